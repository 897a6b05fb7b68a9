// Stand-in of the player actions until they exist: one routine for every action state not built yet. In
// play the player on the ball dribbles towards the goal he attacks, passes to a free team-mate further
// up or shoots when in range; everybody else goes back to PLAY (which follows the team AI's orders). At
// a restart its taker goes to the ball, waits a moment and takes it; the others take their restart
// places.
#include <cmath>
#include <cstring>

#include "ai/actions/interface.h"
#include "ai/actions/moves/contact_moves.h"
#include "ai/actions/standin/standin.h"
#include "ai/actions/states/open_play.h"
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

constexpr int32_t kDecisionTicks = 6;
constexpr int32_t kRestartWait = 35;    // ticks a taker waits at the ball
constexpr int32_t kRestartGiveUp = 120; // a taker who cannot get to the ball in this time is put there

int32_t g_nextDecision[2][TEAM_PLAYERS];
int32_t g_arrived[2][TEAM_PLAYERS];  // tick a taker reached the ball, -1 not yet

int32_t now() { return g_aiEngine.matchTick; }
const Vec3& ball() { return g_ballSim.livePos; }
const FieldGeometry& field() { return g_fieldGeometry; }
int32_t side(const AiPlayer* p) { return p->team->index & 1; }
int32_t slot(const AiPlayer* p) { return p->index >= 0 && p->index < TEAM_PLAYERS ? p->index : 0; }
int32_t stateOf(const AiPlayer* p) { return p->actionState.state; }
bool isKeeper(const AiPlayer* p) { return p->team && p == p->team->goalkeeper; }
float distXZ(const Vec3& a, const Vec3& b) { return std::sqrt(MATH_distSqXZ(&a, &b)); }
bool inPlay() { return g_aiEngine.gameState == AI_GS_IN_PLAY || g_aiEngine.gameState == AI_GS_LATE_PLAY; }

void runTo(AiPlayer* p, Vec3 at, float speed) {
  at.y = 0.0f;
  FIELD_clampToPitch(&at);
  AiPlayer::SetMoveTarget(p, &at);
  AiPlayer::SetDesiredSpeed(p, speed);
}

// Distance from q to the segment a-b.
float distToSegment(const Vec3& a, const Vec3& b, const Vec3& q) {
  const float dx = b.x - a.x, dz = b.z - a.z;
  const float l2 = dx * dx + dz * dz;
  float t = l2 > 0.0f ? ((q.x - a.x) * dx + (q.z - a.z) * dz) / l2 : 0.0f;
  t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
  const Vec3 c{a.x + t * dx, 0.0f, a.z + t * dz};
  return distXZ(c, q);
}

float nearestOpponentDistance(const AiPlayer* p, const Vec3& at) {
  float d = 1e9f;
  if (p->team->opponent && TEAM_findNearestPlayer(&at, p->team->opponent->index, SKIP_NOBODY, &d)) return d;
  return 1e9f;
}

bool laneClear(const AiPlayer* p, const Vec3& from, const Vec3& to) {
  const AiTeam* o = p->team->opponent;
  if (!o) return true;
  for (int32_t i = 0; i < TEAM_countedPlayers(o); ++i) {
    const AiPlayer* q = o->players[i];
    if (q && q->actor && distToSegment(from, to, *q->Position()) < 55.0f) return false;
  }
  return true;
}

AiPlayer* bestPass(AiPlayer* p, bool pressed, float* outScore) {
  const float dir = AiPlayer::GetAttackDirSign(p);
  const Vec3 from = *p->Position();
  AiPlayer* best = nullptr;
  float bestScore = -1e9f;
  const AiTeam* t = p->team;
  for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
    AiPlayer* q = t->players[i];
    if (!q || q == p || !q->actor || isKeeper(q)) continue;
    const Vec3 at = *q->Position();
    const float d = distXZ(from, at);
    if (d < 150.0f || d > 1900.0f) continue;
    if (AiPlayer::GetOffsideDistance(q) > 0.0f) continue;
    const float gain = (at.z - from.z) * dir;
    if (!pressed && gain < 150.0f) continue;
    if (!laneClear(p, from, at)) continue;
    const float free = std::fmin(nearestOpponentDistance(p, at), 250.0f);
    const float score = gain + free - d * 0.1f + SIMRAND_float(0.0f, 80.0f);
    if (score > bestScore) {
      bestScore = score;
      best = q;
    }
  }
  *outScore = bestScore;
  return best;
}

void onBall(AiPlayer* p) {
  const float dir = AiPlayer::GetAttackDirSign(p);
  const FieldGeometry& f = field();
  const Vec3 at = *p->Position();
  const Vec3 goal{0.0f, 0.0f, dir * f.halfLength};
  const float toGoal = distXZ(at, goal);
  const float pressure = nearestOpponentDistance(p, at);
  int32_t& next = g_nextDecision[side(p)][slot(p)];
  // A player who has just got the ball takes a touch before he looks up, unless he is closed down.
  const bool settled = now() - g_ballSim.gainTick >= 12 || pressure < 70.0f;
  if (settled && now() >= next) {
    next = now() + kDecisionTicks;
    const int32_t r = SIMRAND_range(0, 99);
    if (toGoal < 1000.0f && std::fabs(at.x) < 800.0f) {
      const int32_t odds = toGoal < 450.0f ? 45 : toGoal < 750.0f ? 18 : 5;
      if (r < odds) {
        KICK_shoot(p);
        return;
      }
    }
    // From the wing near the goal line the ball goes into the middle.
    const float toLine = f.halfLength - at.z * dir;
    if (std::fabs(at.x) > 750.0f && toLine < 900.0f && r < 40) {
      KICK_cross(p);
      return;
    }
    const bool pressed = pressure < 110.0f;
    const int32_t held = now() - g_ballSim.gainTick;
    float score = 0.0f;
    AiPlayer* mate = bestPass(p, pressed, &score);
    const float threshold = pressed ? 0.0f : held > 100 ? 100.0f : 330.0f;
    if (mate && score > threshold) {
      KICK_pass(p, mate);
      return;
    }
    if (pressed && toGoal > f.halfLength * 1.6f && SIMRAND_range(0, 99) < 25) {
      KICK_clear(p);
      return;
    }
  }
  // Dribble on towards goal, stepping round an opponent in the way; a wide player keeps to his wing
  // until he nears the goal line.
  Vec3 aim{goal.x - at.x, 0.0f, goal.z - at.z};
  if (std::fabs(at.x) > 600.0f && f.halfLength - at.z * dir > 1000.0f) aim = {0.0f, 0.0f, dir};
  const float l = std::fmax(std::sqrt(aim.x * aim.x + aim.z * aim.z), 1.0f);
  aim = {aim.x / l, 0.0f, aim.z / l};
  Vec3 target{at.x + aim.x * 220.0f, 0.0f, at.z + aim.z * 220.0f};
  if (const AiPlayer* o = PLAYER_findNearestOpponent(p)) {
    const Vec3 op = *o->Position();
    const float ahead = (op.x - at.x) * aim.x + (op.z - at.z) * aim.z;
    if (ahead > 0.0f && distXZ(op, at) < 220.0f) {
      const float across = (op.x - at.x) * aim.z - (op.z - at.z) * aim.x;
      const float s = across > 0.0f ? -1.0f : 1.0f;
      target.x += aim.z * s * 160.0f;
      target.z -= aim.x * s * 160.0f;
    }
  }
  target.x = std::fmax(std::fmin(target.x, f.halfWidth - 40.0f), -(f.halfWidth - 40.0f));
  target.z = std::fmax(std::fmin(target.z, f.halfLength - 60.0f), -(f.halfLength - 60.0f));
  runTo(p, target, p->actor->maxSpeed * 0.75f);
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
    // The kick-off taker lines up at the ball with everybody else.
    const bool placed = state == AI_GS_KICKOFF;
    if (d > 24.0f && !placed && now() - p->actionState.startTick < kRestartGiveUp) {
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

// A human's outfield player in play goes where his stick points, on or off the ball; this stand-in reads
// no action buttons, so he neither passes nor shoots.
void steerByStick(AiPlayer* p) {
  Vec3 target;
  AiPlayer::GetStickTarget(p, &target);
  runTo(p, target, distXZ(target, *p->Position()) > 1.0f ? p->actor->maxSpeed : 0.0f);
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
    // The ball carrier dribbles until he loses the ball; everybody else plays on in PLAY.
    if (state == ACTIONSTATE_DRIBBLE && g_ballSim.holder == p) {
      if (p->controller)
        steerByStick(p);
      else
        onBall(p);
      return;
    }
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
void DOWNHOLD_update(AiPlayer* p) { update(p); }
void SCRIPTEDANIM_update(AiPlayer* p) { update(p); }
void FALLEN_update(AiPlayer* p) { update(p); }
void KICKOFF_takerUpdate(AiPlayer* p) { update(p); }
void KICKOFF_partnerUpdate(AiPlayer* p) { update(p); }
void THROWIN_update(AiPlayer* p) { update(p); }
void PENALTY_takerUpdate(AiPlayer* p) { update(p); }
void PENALTY_keeperUpdate(AiPlayer* p) { update(p); }
void IDLEWALK_update(AiPlayer* p) { update(p); }
void DRIBBLE_update(AiPlayer* p) { update(p); }
void TRAP_update(AiPlayer* p) { update(p); }
void ANIMTEST_update(AiPlayer* p) { update(p); }
void BLOCK_update(AiPlayer* p) { update(p); }
void JOSTLE_update(AiPlayer* p) { update(p); }
void FREEKICK_takerUpdate(AiPlayer* p) { update(p); }
void FREEKICK_footOnBallUpdate(AiPlayer* p) { update(p); }
void FREEKICK_waitUpdate(AiPlayer* p) { update(p); }
void WALL_update(AiPlayer* p) { update(p); }
void SETPIECE_positionUpdate(AiPlayer* p) { update(p); }
void WALLCHARGER_update(AiPlayer* p) { update(p); }
void DRIBBLE_exit(AiPlayer*) {}
void TRAP_exit(AiPlayer*) {}
void BLOCK_exit(AiPlayer*) {}
void JOSTLE_exit(AiPlayer*) {}
void WALL_exit(AiPlayer*) {}
void SETPIECE_positionExit(AiPlayer*) {}
void WALLCHARGER_exit(AiPlayer*) {}

// The ball states are not built: a player told to give the ball up lets it go and plays on.
void AiPlayer::GiveUpBall(AiPlayer* p, int32_t) {
  if (!p) return;
  const int32_t state = stateOf(p);
  if (state != ACTIONSTATE_DRIBBLE && state != ACTIONSTATE_TRAP) return;
  if (g_ballSim.holder == p) BALL_release(p, false);
  AiPlayer::SetActionState(p, ACTIONSTATE_PLAY, false, 0, 0);
}

void ACTION_releaseBallState(AiPlayer* p) {
  if (!p) return;
  if (g_ballSim.holder == p) BALL_release(p, false);
  AiPlayer::SetActionState(p, ACTIONSTATE_IDLE_WALK, false, 0, 0);
}

bool ACTION_isRestartTaker(const AiPlayer* p) {
  if (!p) return false;
  switch (stateOf(p)) {
    case ACTIONSTATE_KICKOFF_TAKER:
    case ACTIONSTATE_THROW_IN:
    case ACTIONSTATE_PENALTY_TAKER_B:
    case ACTIONSTATE_PENALTY_TAKER:
    case ACTIONSTATE_KEEPER_WAVE_UPFIELD:
    case 43:
    case 45: return true;
    default: return false;
  }
}

void ACTION_matchStart() {
  std::memset(g_nextDecision, 0, sizeof g_nextDecision);
  for (auto& row : g_arrived)
    for (int32_t& t : row) t = -1;
}

// The stand-in's dribble counts no touches, and its animations carry no ball: the ball is never placed
// along a body.
int32_t ACTION_touchCount(const AiPlayer*) { return 0; }
bool ACTION_carrierSequence(AiPlayer*, BallCarrierSequence*) { return false; }
bool ACTION_animationCarriesBall(AiPlayer*) { return false; }
bool ACTION_bodyPointToWorld(AiPlayer*, const Vec3*, int32_t, Vec3*, Quat*) { return false; }

// The later states' tests that PLAY and RUN_TO_POINT ask, until they are built: a tackle opportunity is
// an opponent carrier within reach, nobody is sent to block, nobody idles in TRAP, and a support run
// keeps its target.
bool BLOCK_canReachTackle(AiPlayer* p) {
  const AiPlayer* h = g_ballSim.holder;
  return h && h->team != p->team && h->actor && distXZ(*h->Position(), *p->Position()) < 64.0f;
}
bool BLOCK_canTackleFrom(AiPlayer* p, AiPlayer* carrier) {
  return carrier && carrier->actor && distXZ(*carrier->Position(), *p->Position()) < 70.0f;
}
bool BLOCK_shouldEnter(AiPlayer*) { return false; }
bool JOSTLE_isBehindCarrier(const AiPlayer*, const AiPlayer*) { return false; }
bool TRAP_isIdleInTrap(AiPlayer*) { return false; }
bool RUN_pickSupportTarget(AiPlayer*, Vec3*) { return false; }
bool RUN_pickSupportHeading(AiPlayer*, float*) { return false; }

// Taking the ball: the stand-in's dribble.
void AiPlayer::GainBallControl(AiPlayer* p, int32_t) {
  if (p) AiPlayer::SetActionState(p, ACTIONSTATE_DRIBBLE, false, 0, 0);
}

// The trap moves' reach test is not built: no contact move meets the ball yet.
bool CONTACTMOVE_canReach(AiPlayer*, const ContactMoveChoice*, bool, float* outHeight) {
  if (outHeight != nullptr) *outHeight = 0.0f;
  return false;
}

// The stand-in contests nothing, and the body's steering and timed moves are left to its own locomotion.
bool ACTION_isContestingBall(const AiPlayer*) { return false; }
bool ACTION_isDribbleFast(const AiPlayer*) { return false; }
bool ACTION_isDribbleControlled(const AiPlayer*) { return false; }
int32_t CONTROL_onSwitched(HumanController*) { return 0; }
void MOVEGROUP_steer(AiPlayer*, float, float, bool) {}
void MOVEGROUP_timedEnd(AiPlayer*) {}
void ACTION_setHeadTarget(AiPlayer*, const Vec3*, bool, float, float) {}
void ACTION_slideBody(AiPlayer*, float, float, float, int32_t) {}
