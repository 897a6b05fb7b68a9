// Stand-in of the computer carrier's behaviours until they are built: the carrier's decision, run by the
// stand-in dribble behaviour (carrier_states_standin.cpp).
// In play he shoots when in range, crosses from the wing near the goal line, passes to a free team-mate
// further up (square or back to an unmarked one once closed down or on the ball a while), clears when
// pressed deep in his own half, and otherwise dribbles towards the goal he attacks, stepping round an
// opponent in the way. The way he dribbles goes out through his side's pad stick; every kick goes out
// as one of his kick requests. A kick that waits for its button's release (a shot, a pass, a lob, a
// high cross) is released once the power it wants has built up, as a held button would: the play lets
// go of the button on its tick whatever the dribble plays meanwhile (a turn or skill move), as a
// human's pad is read every tick.
#include <cmath>

#include "ai/actions/states/carrier_state.h"
#include "ai/kicks/interface.h"
#include "ai/team/interface.h"
#include "ai/team/standin/carrier_standin.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/determinism/random.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"

namespace {

constexpr int32_t kDecisionTicks = 6;
// A pass's lane: an opponent within this of it takes the ball as it goes by, and the reach grows with
// the way along it that he has to run while the ball travels.
constexpr float kLaneReach = 45.0f;
constexpr float kLaneReachGrowth = 0.3f;
// After this long on the ball without a pass forward the carrier looks for a team-mate square or
// behind him to keep the ball, as a footballer does when nothing opens up ahead; after the second he
// takes any safe one.
constexpr int32_t kPatientTicks = 60;
constexpr int32_t kRecycleTicks = 120;
// A receiver with an opponent this close is marked: the ball to him would be taken.
constexpr float kMarkedDistance = 90.0f;
// An opponent this near the ball reaches it at the strike.
constexpr float kBallContested = 48.0f;
constexpr float kTwoPi = 6.28318530718f;

int32_t g_nextDecision[2][TEAM_PLAYERS];

// A first press waiting for its release: the kind, the heading and power it is released with, and when.
struct PendingRelease {
  uint8_t waiting;
  int32_t kind;
  float heading, power;
  int32_t dueTick;
};
PendingRelease g_pending[2][TEAM_PLAYERS];

int32_t now() { return g_aiEngine.matchTick; }
float distXZ(const Vec3& a, const Vec3& b) { return std::sqrt(MATH_distSqXZ(&a, &b)); }
bool isKeeper(const AiPlayer* p) { return p->team && p == p->team->goalkeeper; }
float headingTo(const Vec3& a, const Vec3& b) {
  float h = std::atan2(b.x - a.x, b.z - a.z) / kTwoPi;
  return h >= 0.5f ? h - 1.0f : h;
}
// A pass's or cross's power for its length: 240 to 2040 units.
float powerFor(float d) {
  const float p = (d - 240.0f) / 1800.0f;
  return p < 0.0f ? 0.0f : p > 1.0f ? 1.0f : p;
}
// A lob's: the user lob's 480 to 2880 units.
float lobPowerFor(float d) {
  const float p = (d - 480.0f) / 2400.0f;
  return p < 0.0f ? 0.0f : p > 1.0f ? 1.0f : p;
}

// The ticks a button is held for the power (the power-up's rate: a shot's 30, any other kick's 25); a
// pass or a lob goes by the press's second tick and follows the button afterwards.
int32_t holdTicks(int32_t kind, float power) {
  if (kind == ACTIONCMD_PASS || kind == ACTIONCMD_LOB) return 1;
  const float rate = kind == ACTIONCMD_SHOT ? 30.0f : 25.0f;
  const int32_t t = static_cast<int32_t>(power * 65536.0f / (rate * 150.0f) + 0.999f);
  return t < 1 ? 1 : t;
}

// After a first press the kick waits for its release, unless the command armed it at once.
bool afterPress(AiPlayer* p, bool issued, int32_t kind, float heading, float power) {
  if (!issued) return false;
  const ActionCommandSlot* slot = ActionCommandSlot::Get(p);
  if (slot && !ActionCommandSlot::IsArmed(slot)) {
    g_pending[p->team->index & 1][p->index] = {1, kind, heading, power, now() + holdTicks(kind, power)};
  }
  return true;
}

// The release of a waiting press, when it is due; false while it waits.
bool release(AiPlayer* p, PendingRelease& r) {
  const ActionCommandSlot* slot = ActionCommandSlot::Get(p);
  if (!slot || !slot->active || slot->kind != r.kind || r.dueTick > now() + 100) {
    r.waiting = 0;  // the press was lost (the ball, a reset, a new match)
    return false;
  }
  if (now() < r.dueTick) return true;
  r.waiting = 0;
  switch (r.kind) {
    case ACTIONCMD_SHOT: AiPlayer::RequestShot(p, r.heading, r.power, 0.0f, 0, true); break;
    case ACTIONCMD_PASS: AiPlayer::RequestCommand1(p, r.heading, r.power, 0, true); break;
    case ACTIONCMD_LOB: AiPlayer::RequestCommand10(p, r.heading, r.power, true); break;
    case ACTIONCMD_CROSS: AiPlayer::RequestCommand4(p, r.heading, r.power, 0.0f, true); break;
    case ACTIONCMD_CROSS + 2: AiPlayer::RequestCommand6(p, r.heading, r.power, 0.0f, true); break;
    default: break;
  }
  return true;
}

// Whether an opponent at q can reach the lane a-b before the ball does: the ball (about 20 a tick)
// reaches the point level with him after along / 20 ticks, in which he runs about 6 a tick, so his
// reach grows by 0.3 of the way along. An opponent behind the ball's start (closing the kicker down
// from behind or beside) is not in its way.
bool blocksLane(const Vec3& a, const Vec3& b, const Vec3& q) {
  const float dx = b.x - a.x, dz = b.z - a.z;
  const float len = std::sqrt(dx * dx + dz * dz);
  if (len <= 0.0f) return false;
  const float along = ((q.x - a.x) * dx + (q.z - a.z) * dz) / len;
  if (along <= 0.0f || along > len + kLaneReach) return false;
  const float across = std::fabs((q.x - a.x) * dz - (q.z - a.z) * dx) / len;
  const float reach = kLaneReach + kLaneReachGrowth * (along < len ? along : len);
  return across < reach;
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
    if (q && q->actor && blocksLane(from, to, *q->Position())) return false;
  }
  return true;
}

AiPlayer* bestPass(AiPlayer* p, bool pressed, int32_t held, float* outScore) {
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
    // Forward only while he is free and fresh on the ball; square or back once closed down or kept.
    if (!pressed && held <= kPatientTicks && gain < 150.0f) continue;
    if (gain < -800.0f) continue;
    if (!laneClear(p, from, at)) continue;
    const float marker = nearestOpponentDistance(p, at);
    if (!pressed && marker < kMarkedDistance) continue;
    const float free = std::fmin(marker, 250.0f);
    // Ground lost counts half: a ball back to a free man keeps possession.
    const float progress = gain >= 0.0f ? gain : gain * 0.5f;
    const float score = progress + free - d * 0.1f + SIMRAND_float(0.0f, 80.0f);
    if (score > bestScore) {
      bestScore = score;
      best = q;
    }
  }
  *outScore = bestScore;
  return best;
}

// A kick request for the carrier; true when one was issued.
bool decideKick(AiPlayer* p) {
  const float dir = AiPlayer::GetAttackDirSign(p);
  const FieldGeometry& f = g_fieldGeometry;
  const Vec3 at = *p->Position();
  const Vec3& ball = g_ballSim.livePos;
  const Vec3 goal{0.0f, 0.0f, dir * f.halfLength};
  const float toGoal = distXZ(at, goal);
  const float pressure = nearestOpponentDistance(p, at);
  const int32_t r = SIMRAND_range(0, 99);
  if (toGoal < 1000.0f && std::fabs(at.x) < 800.0f) {
    const int32_t odds = toGoal < 450.0f ? 45 : toGoal < 750.0f ? 18 : 5;
    if (r < odds) {
      const Vec3 aim{SIMRAND_float(-0.8f, 0.8f) * f.goalHalfWidth, 0.0f, goal.z};
      const float h = headingTo(ball, aim), power = SIMRAND_float(0.7f, 1.0f);
      return afterPress(p, AiPlayer::RequestShot(p, h, power, 0.0f, 0, false), ACTIONCMD_SHOT, h, power);
    }
  }
  const float toLine = f.halfLength - at.z * dir;
  if (std::fabs(at.x) > 750.0f && toLine < 1400.0f && r < 40) {
    const Vec3 aim{SIMRAND_float(-300.0f, 300.0f), 0.0f, dir * (f.halfLength - SIMRAND_float(200.0f, 650.0f))};
    const float h = headingTo(ball, aim), power = powerFor(distXZ(ball, aim));
    // From near the goal line a high, a low or a ground cross; from deeper their early forms.
    const int32_t pick = SIMRAND_range(0, 2);
    if (toLine < 900.0f) {
      if (pick == 0) return afterPress(p, AiPlayer::RequestCommand4(p, h, power, 0.0f, false), ACTIONCMD_CROSS, h, power);
      if (pick == 1) return AiPlayer::RequestCommand5(p, h, power, 0.0f);
      return AiPlayer::RequestCommand8(p, h, power, 0.0f);
    }
    if (pick == 0) return afterPress(p, AiPlayer::RequestCommand6(p, h, power, 0.0f, false), ACTIONCMD_CROSS + 2, h, power);
    if (pick == 1) return AiPlayer::RequestCommand7(p, h, power, 0.0f);
    return AiPlayer::RequestCommand9(p, h, power, 0.0f);
  }
  const bool pressed = pressure < 110.0f;
  const int32_t held = now() - g_ballSim.gainTick;
  float score = 0.0f;
  // An opponent within reach of the ball takes it as it leaves the foot: the carrier first dribbles
  // clear of him.
  const bool ballContested = nearestOpponentDistance(p, ball) < kBallContested;
  AiPlayer* mate = ballContested ? nullptr : bestPass(p, pressed, held, &score);
  // A pressed carrier takes his best option; a free one a clear ball forward, then, the longer he
  // keeps it, a safer one.
  const float threshold = pressed ? -1e8f : held > kRecycleTicks ? -300.0f : held > kPatientTicks ? 100.0f : 330.0f;
  if (mate && score > threshold) {
    const Vec3 to = *mate->Position();
    const float d = distXZ(ball, to);
    const float h = headingTo(ball, to);
    if (d > 1100.0f) {
      const float power = lobPowerFor(d);
      return afterPress(p, AiPlayer::RequestCommand10(p, h, power, false), ACTIONCMD_LOB, h, power);
    }
    return afterPress(p, AiPlayer::RequestCommand1(p, h, powerFor(d), 0, false), ACTIONCMD_PASS, h, powerFor(d));
  }
  if (pressed && toGoal > f.halfLength * 1.6f && SIMRAND_range(0, 99) < 25) {
    const Vec3 aim{at.x * 1.2f, 0.0f, at.z + dir * 1400.0f};
    return AiPlayer::RequestCommand12(p, headingTo(ball, aim));
  }
  return false;
}

// The releases that are due, on every tick of play: a press left waiting through a skill move or a
// turn would be lost when the move hands the ball back to control, and with it the pass.
void releaseDue(AiTeam* team) {
  if (!team || g_aiEngine.gameState != AI_GS_IN_PLAY) return;
  for (int32_t i = 0; i < TEAM_countedPlayers(team); ++i) {
    AiPlayer* p = team->players[i];
    if (!p || !p->actor || p->controller || p->index < 0 || p->index >= TEAM_PLAYERS) continue;
    PendingRelease& r = g_pending[team->index & 1][p->index];
    if (r.waiting && now() >= r.dueTick) release(p, r);
  }
}

// The carrier's step: a kick request, or the heading and speed he dribbles at (false: he keeps his own
// input).
bool carrierStep(AiPlayer* p, float* outHeading, float* outSpeed) {
  if (!p || !p->team || !p->actor) return false;
  if (g_aiEngine.gameState != AI_GS_IN_PLAY) return false;
  const int32_t side = p->team->index & 1;
  const int32_t slot = p->index >= 0 && p->index < TEAM_PLAYERS ? p->index : 0;
  int32_t& next = g_nextDecision[side][slot];
  if (next > now() + kDecisionTicks) next = 0;  // a new match
  const Vec3 at = *p->Position();
  const float pressure = nearestOpponentDistance(p, at);
  // A player who has just got the ball takes a touch before he looks up, unless he is closed down.
  const bool settled = now() - g_ballSim.gainTick >= 12 || pressure < 70.0f;
  // While a kick is pressed, waits for its release or has just been asked for, the carrier turns the
  // way it goes: a strike needs the body facing the kick, and the dribble would otherwise run on the
  // way it last went (often back towards his own goal after a turn to receive).
  PendingRelease& waiting = g_pending[side][slot];
  const float waitingHeading = waiting.heading;
  if (waiting.waiting && release(p, waiting)) {
    *outHeading = waitingHeading;
    *outSpeed = 7.0f;
    return true;
  }
  if (settled && now() >= next && !AiPlayer::IsKickQueued(p)) {
    next = now() + kDecisionTicks;
    if (decideKick(p)) {
      const ActionCommandSlot* s = ActionCommandSlot::Get(p);
      if (!s || !s->active) return false;
      *outHeading = s->order.aimHeading;
      *outSpeed = 7.0f;
      return true;
    }
  }
  const float dir = AiPlayer::GetAttackDirSign(p);
  const FieldGeometry& f = g_fieldGeometry;
  const Vec3 goal{0.0f, 0.0f, dir * f.halfLength};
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
  *outHeading = headingTo(at, target);
  *outSpeed = 7.0f;
  return true;
}

}  // namespace

// The carrier decides while he dribbles freely (not while a turn holds his heading, a strike plays or a
// skill move runs); the way he goes is his pad's stick, pushed all the way.
void STANDIN_carrierUpdate(int32_t team, AiPlayer* carrier, VirtualPad* pad) {
  releaseDue(TEAM_get(team));
  if (!carrier || carrier->controller || !pad || carrier->actionState.state != ACTIONSTATE_DRIBBLE) return;
  if (carrier->actionState.phase > 1 || CARRIER_state(carrier)->turnLock) return;
  float heading = 0.0f, speed = 0.0f;
  if (carrierStep(carrier, &heading, &speed)) pad->SetStick(heading, speed / 7.0f);
}
