// Stand-in of the player actions until they exist: one routine for every action state not built yet. In
// play everybody in a state not built yet goes back to PLAY (which follows the team AI's orders); at a
// restart the players take their restart places.
#include <cmath>
#include <cstring>

#include "ai/actions/interface.h"
#include "ai/actions/moves/contact_moves.h"
#include "ai/actions/states/action_queries.h"
#include "ai/actions/standin/standin.h"
#include "ai/actions/states/dribble_plan.h"
#include "ai/actions/states/dribble_state.h"
#include "ai/actions/states/jostle.h"
#include "ai/actions/states/open_play.h"
#include "ai/actions/states/trap_state.h"
#include "ai/actions/states/wall.h"
#include "ai/defence/interface.h"
#include "ai/kicks/interface.h"
#include "ai/team/interface.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/ball/field.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"
#include "match/determinism/random.h"
#include "match/setpieces/restart.h"
#include "platform/core/sys.h"

namespace {

int32_t stateOf(const AiPlayer* p) { return p->actionState.state; }
int32_t now() { return g_aiEngine.matchTick; }
float distXZ(const Vec3& a, const Vec3& b) { return std::sqrt(MATH_distSqXZ(&a, &b)); }
bool inPlay() { return g_aiEngine.gameState == AI_GS_IN_PLAY || g_aiEngine.gameState == AI_GS_LATE_PLAY; }

void runTo(AiPlayer* p, Vec3 at, float speed) {
  at.y = 0.0f;
  FIELD_clampToPitch(&at);
  AiPlayer::SetMoveTarget(p, &at);
  AiPlayer::SetDesiredSpeed(p, speed);
}

void update(AiPlayer* p) {
  if (!p || !p->team || !p->actor) return;
  const int32_t state = stateOf(p);
  if (inPlay()) {
    // Everybody not on the ball plays on in PLAY.
    if (state != ACTIONSTATE_KEEPER_PLAY) {
      AiPlayer::SetActionState(p, ACTIONSTATE_PLAY, false, 0, 0);
      return;
    }
    GK_playUpdate(p);
    return;
  }
  if (state == ACTIONSTATE_KEEPER_PLAY) {
    GK_playUpdate(p);
    return;
  }
  if (state >= 44 && state <= 47) {
    if (const RestartStep* s = RESTART_getPlayerSlot(p)) {
      runTo(p, s->position, distXZ(*p->Position(), s->position) > 200.0f ? p->actor->maxSpeed : 3.0f);
      return;
    }
  }
  PLAYER_standInAction(p);
}

}  // namespace

void ACTIONSTANDIN_update(AiPlayer* p) { update(p); }

// Every row of the player actions runs the one stand-in until its state is built; the exits do nothing.

void ACTION_matchStart() {
  TRAP_resetSides();
  JOSTLE_matchStart();
  // A touch the last match scheduled would otherwise be taken for one of this match's.
  g_scheduledTouch = ScheduledTouch{0, {}, 0, {}, -1};
  WALL_matchStart();
}

// The stand-in's animations carry no ball: the ball is never placed along a body.
bool ACTION_carrierSequence(AiPlayer*, BallCarrierSequence*) { return false; }
bool ACTION_animationCarriesBall(AiPlayer*) { return false; }
bool ACTION_bodyPointToWorld(AiPlayer*, const Vec3*, int32_t, Vec3*, Quat*) { return false; }

// A support run keeps its target.
bool RUN_pickSupportTarget(AiPlayer*, Vec3*) { return false; }
bool RUN_pickSupportHeading(AiPlayer*, float*) { return false; }

// Until the contact moves exist the plan is the chase's earliest meeting with the ball at a foot's
// height (60) within the horizon, at the player's top speed.
bool CONTACTPLAN_build(AiPlayer* p, int32_t, bool flag) {
  if (!p || !p->actor) return false;
  PlayerContactRecord& c = p->contact;
  if (c.planTick == now()) return c.planValid != 0;
  c.planTick = now();
  c.planValid = 0;
  Vec3 point{};
  float tick = 0.0f;
  if (!CHASE_interceptBall(p, p->actor->maxSpeed, 60.0f, &point, &tick, nullptr, false, nullptr)) return false;
  if (tick > (flag ? 100.0f : 40.0f)) return false;
  c.planValid = 1;
  c.planContactTick = now() + static_cast<int32_t>(tick);
  c.planContactPoint = point;
  return true;
}


// The body's steering and timed moves are left to its own locomotion.
bool ACTION_isDribbleFast(const AiPlayer*) { return false; }
bool ACTION_isDribbleControlled(const AiPlayer*) { return false; }
int32_t CONTROL_onSwitched(HumanController*) { return 0; }
void MOVEGROUP_timedEnd(AiPlayer*) {}
