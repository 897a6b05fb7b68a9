// Stand-in of the player actions until they exist: one routine for every action state not built yet. In
// play everybody in a state not built yet goes back to PLAY (which follows the team AI's orders). At
// a restart its taker goes to the ball, waits a moment and takes it; the others take their restart
// places.
#include <cmath>
#include <cstring>

#include "ai/actions/interface.h"
#include "ai/actions/moves/contact_moves.h"
#include "ai/actions/states/action_queries.h"
#include "ai/actions/standin/standin.h"
#include "ai/actions/states/dribble_plan.h"
#include "ai/actions/states/dribble_state.h"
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

constexpr int32_t kRestartWait = 35;    // ticks a taker waits at the ball
constexpr int32_t kRestartGiveUp = 120; // a taker who cannot get to the ball in this time is put there

int32_t g_arrived[2][TEAM_PLAYERS];  // tick a taker reached the ball, -1 not yet

int32_t now() { return g_aiEngine.matchTick; }
const Vec3& ball() { return g_ballSim.livePos; }
int32_t side(const AiPlayer* p) { return p->team->index & 1; }
int32_t slot(const AiPlayer* p) { return p->index >= 0 && p->index < TEAM_PLAYERS ? p->index : 0; }
int32_t stateOf(const AiPlayer* p) { return p->actionState.state; }
float distXZ(const Vec3& a, const Vec3& b) { return std::sqrt(MATH_distSqXZ(&a, &b)); }
bool inPlay() { return g_aiEngine.gameState == AI_GS_IN_PLAY || g_aiEngine.gameState == AI_GS_LATE_PLAY; }

void runTo(AiPlayer* p, Vec3 at, float speed) {
  at.y = 0.0f;
  FIELD_clampToPitch(&at);
  AiPlayer::SetMoveTarget(p, &at);
  AiPlayer::SetDesiredSpeed(p, speed);
}

// The restart's taker goes behind the ball, waits for the others and takes it.
void takeRestart(AiPlayer* p) {
  int32_t& arrived = g_arrived[side(p)][slot(p)];
  const float dir = AiPlayer::GetAttackDirSign(p);
  const int32_t state = g_aiEngine.gameState;
  Vec3 stand = ball();
  if (state != AI_GS_THROWIN) stand.z -= dir * 20.0f;
  stand.y = 0.0f;
  const float d = distXZ(*p->Position(), stand);
  if (arrived < 0) {
    if (d > 24.0f && now() - p->actionState.startTick < kRestartGiveUp) {
      AiPlayer::SetMoveTarget(p, &stand);
      AiPlayer::SetDesiredSpeed(p, d > 200.0f ? p->actor->maxSpeed : 3.0f);
      return;
    }
    if (d > 24.0f) AiPlayer::PlaceAt(p, &stand);
    arrived = now();
  }
  AiPlayer::SetMoveTarget(p, p->Position());
  AiPlayer::SetDesiredSpeed(p, 0.0f);
  const int32_t wait = state == AI_GS_PENALTY || state == AI_GS_SHOOTOUT_KICK ? 2 * kRestartWait : kRestartWait;
  if (SITUATION_getActive() != 0 || now() - arrived < wait) return;
  if (state > AI_GS_SHOOTOUT_KICK) return;
  arrived = -1;
  KICK_takeRestart(p);
}

void update(AiPlayer* p) {
  if (!p || !p->team || !p->actor) return;
  // A taker who has just entered his state has not reached the ball yet.
  if (p->actionState.phase == 0) {
    p->actionState.phase = 1;
    g_arrived[side(p)][slot(p)] = -1;
  }
  const int32_t state = stateOf(p);
  if (inPlay()) {
    // Everybody not on the ball plays on in PLAY.
    if (state != ACTIONSTATE_KEEPER_PLAY) {
      AiPlayer::SetActionState(p, ACTIONSTATE_PLAY, false, 0, 0);
      return;
    }
    GK_think(p);
    return;
  }
  if (ACTION_isRestartTaker(p)) {
    takeRestart(p);
    return;
  }
  if (state == ACTIONSTATE_KEEPER_PLAY) {
    GK_think(p);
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
void ANIMTEST_update(AiPlayer* p) { update(p); }
void JOSTLE_update(AiPlayer* p) { update(p); }
void JOSTLE_exit(AiPlayer*) {}

void ACTION_matchStart() {
  TRAP_resetSides();
  // A touch the last match scheduled would otherwise be taken for one of this match's.
  g_scheduledTouch = ScheduledTouch{0, {}, 0, {}, -1};
  WALL_matchStart();
  for (auto& row : g_arrived)
    for (int32_t& t : row) t = -1;
}

// The stand-in's animations carry no ball: the ball is never placed along a body.
bool ACTION_carrierSequence(AiPlayer*, BallCarrierSequence*) { return false; }
bool ACTION_animationCarriesBall(AiPlayer*) { return false; }
bool ACTION_bodyPointToWorld(AiPlayer*, const Vec3*, int32_t, Vec3*, Quat*) { return false; }

// The later states' tests that PLAY and RUN_TO_POINT ask, until they are built: nobody idles in TRAP,
// and a support run keeps its target.
bool JOSTLE_isBehindCarrier(const AiPlayer*, const AiPlayer*) { return false; }
int32_t JOSTLE_getBin(const AiPlayer*, const AiPlayer*) { return -1; }

// The skill moves' choosers are not built: they choose no move, and the fake shot is never tried.
void SKILL_chooseAutoMove(AiPlayer*) {}
void SKILL_updateStickInput(AiPlayer*, float) {}
bool SKILL_pickByDirection(AiPlayer*, float, bool, int32_t) { return false; }
Animation::Sequence* SKILL_pickWhileSprinting(AiPlayer*, float) { return nullptr; }
bool SKILL_tryFakeShot(AiPlayer*, float) { return false; }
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

// The contests of the later states the trap asks about answer no.
bool JOSTLE_start(AiPlayer*, AiPlayer*) { return false; }

// The stand-in contests nothing, and the body's steering and timed moves are left to its own locomotion.
bool ACTION_isContestingBall(const AiPlayer*) { return false; }
bool ACTION_isDribbleFast(const AiPlayer*) { return false; }
bool ACTION_isDribbleControlled(const AiPlayer*) { return false; }
int32_t CONTROL_onSwitched(HumanController*) { return 0; }
void MOVEGROUP_timedEnd(AiPlayer*) {}
