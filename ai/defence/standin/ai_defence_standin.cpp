// Stand-in of the defending not built yet: the contact states, the release state, the separation and
// environment steps, the contact move that meets the ball and the marking data sets.
#include "ai/actions/interface.h"
#include "ai/actions/standin/standin.h"
#include "ai/defence/interface.h"

// The stand-in keeps a deflected ball as it leaves the body.
void BALL_adjustDeflectedLaunch(const Vec3* in, Vec3* out) {
  if (in && out) *out = *in;
}

// The goalkeeping and defending rows of the action-state table run the player actions' stand-in until
// their states are built.
void RELEASEBALL_update(AiPlayer* p) { ACTIONSTANDIN_update(p); }
void CONTACT_state35Update(AiPlayer* p) { ACTIONSTANDIN_update(p); }
void CONTACT_state36Update(AiPlayer* p) { ACTIONSTANDIN_update(p); }
void CONTACT_state37Update(AiPlayer* p) { ACTIONSTANDIN_update(p); }
// Nobody jostles or steers round the others.
void AVOID_jostleStep(AiPlayer*) {}
void AVOID_environmentStep(AiPlayer*) {}

// No contact move meets the ball yet: a post guard never clears off the line.
bool CONTACT_pickBallContactMove(AiPlayer*, bool, bool, bool) { return false; }
void MARKING_buildDataSets() {}
void MARKING_freeDataSets() {}
void MARKING_tellCarrierTouch(AiPlayer*, int32_t, const Vec3*) {}
void MARKING_tellCarrierMove(AiPlayer*, int32_t, float, float) {}
