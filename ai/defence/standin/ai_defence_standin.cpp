// Stand-in of the defending not built yet. Each side's first player to a loose ball runs to where the
// chase says he meets it; the free ball stays at its holder's feet, and a player who reaches a slow
// enough ball takes it (a fast one runs on past him).
#include <cmath>
#include <cstring>

#include "ai/actions/interface.h"
#include "ai/defence/interface.h"
#include "ai/defence/keeper_states.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/actions/states/receive_runs.h"
#include "ai/kicks/interface.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/ball/field.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"
#include "match/determinism/random.h"
#include "match/rules/rules.h"
#include "match/analysis/stats.h"
#include "platform/core/sys.h"
#include "foundation/tunables/game_keys.h"

namespace {

constexpr float kTwoPi = 6.28318530718f;
constexpr float kReach = 34.0f;        // a player's reach for the ball at his feet

int32_t g_triedSerial[2][TEAM_PLAYERS];   // the flight a player last failed to control

int32_t now() { return g_aiEngine.matchTick; }
const Vec3& ball() { return g_ballSim.livePos; }
const FieldGeometry& field() { return g_fieldGeometry; }
int32_t side(const AiPlayer* p) { return p->team->index & 1; }
int32_t slot(const AiPlayer* p) { return p->index >= 0 && p->index < TEAM_PLAYERS ? p->index : 0; }
float distXZ(const Vec3& a, const Vec3& b) { return std::sqrt(MATH_distSqXZ(&a, &b)); }
float attribute(const AiPlayer* p, int32_t i) { return static_cast<float>(AiPlayer::GetAttribute(p, i, false)); }
bool chance(float p) { return static_cast<float>(SIMRAND_get()) < p * 65536.0f; }
bool inPlay() { return g_aiEngine.gameState == AI_GS_IN_PLAY || g_aiEngine.gameState == AI_GS_LATE_PLAY; }
float ownGoalZ(const AiPlayer* p) { return -AiPlayer::GetAttackDirSign(p) * field().halfLength; }

bool usable(const AiPlayer* p) { return p && p->team && p->actor; }

// The point in front of the player where the ball sits while he has it.
Vec3 feet(const AiPlayer* p, bool keeper) {
  const PlayerBody* b = p->actor;
  float h = b->heading;
  const float v2 = b->velocity.x * b->velocity.x + b->velocity.z * b->velocity.z;
  if (v2 > 1.0f) h = MATH_atan2(b->velocity.x, b->velocity.z);
  if (keeper) {
    // In his hands, on the pitch side of him: never behind him over his own line.
    const float out = p->team && p->team->side == 1 ? -1.0f : 1.0f;
    return {b->position.x, 90.0f, b->position.z + out * 14.0f};
  }
  return {b->position.x + std::sin(h * kTwoPi) * 18.0f, g_ballSim.radius, b->position.z + std::cos(h * kTwoPi) * 18.0f};
}

void take(AiPlayer* p, bool keeper) {
  // The ball is given first: giving it reads the kick that brought it (a pass counts by its kind), and
  // the touch clears that kind.
  BALL_giveToPlayer(p, keeper);
  BALL_registerTouch(p, 0);
  const Vec3 at = feet(p, keeper);
  BALL_placeAt(&at, true);
}

// A touch off a body or a keeper's hands: whoever held the ball lets go and the ball flies off.
void kickAway(AiPlayer* p, const Vec3& v) {
  if (AiPlayer* h = g_ballSim.holder) BALL_release(h, true);
  BALL_kickWithVelocity(p, &v, 0.0f, 0.0f, 0, 0);
}

// A touch that sends the ball off at a new angle and pace.
void deflect(AiPlayer* p, float speed, float awayFromZ) {
  const Vec3& v = g_ballSim.velocity;
  float vx = -v.x * 0.3f + SIMRAND_float(-speed, speed) * 0.6f;
  float vz = (ball().z > awayFromZ ? 1.0f : -1.0f) * SIMRAND_float(speed * 0.3f, speed);
  const Vec3 out{vx, SIMRAND_float(1.0f, 5.0f), vz};
  kickAway(p, out);
  GK_reactToKick(p, 0.0f, GK_KICK_SHOT, 0.0f, 1.0f);
}


}  // namespace

void DEFENCE_resetMatch() {
  for (auto& row : g_triedSerial)
    for (int32_t& s : row) s = -1;
}

// The stand-in's keeper watches every flight himself (tryKeeperSave): a kick tells him nothing more,
// and his record keeps no flags.
uint8_t GK_getRecordFlag(const AiPlayer*) { return 0; }

// Without the goalkeeping the keeper is in play whenever the ball is and he is on the pitch.
bool GK_isKeeperInPlay(const AiTeam* team) { return team && team->goalkeeper && inPlay(); }


void LOOSEBALL_standInChase() {
  for (int32_t team = 0; team < 2; ++team) {
    float tick = 0.0f;
    AiPlayer* first = CHASE_findFirstToBall(150.0f, &tick, team);
    if (first && tick <= 150.0f) TEAM_setBallArrivalTick(team, now() + static_cast<int32_t>(tick));
    // While nobody holds the ball, the team's first player to it runs onto it (the receiver's run of
    // the trap state); a human's player is left to his stick.
    AiTeam* t = TEAM_get(team);
    if (!t || g_ballSim.holder) continue;
    AiPlayer* p = t->firstToBall && t->firstToBall != t->goalkeeper ? t->firstToBall : first;
    if (!usable(p) || p == t->goalkeeper || p->controller || CARRIER_onBall(p)) continue;
    TRAP_startTargetedRun(p, 0);
  }
}

void CHASE_updateCarrierPursuit(AiPlayer*) {}

void BALL_handleFreeBall() {
  BallSim& b = g_ballSim;
  if (!inPlay()) return;
  if (AiPlayer* h = b.holder) {
    // A dribbler's (or a trap's first) touches roll the ball: it is his without being held to his feet.
    if (!usable(h) || DRIBBLE_isTouching(h) || TRAP_isTouching(h)) return;
    const Vec3 at = feet(h, h == h->team->goalkeeper);
    BALL_placeAt(&at, true);
    return;
  }
  // A receiver whose trap move is under way meets the ball with its first touch.
  AiPlayer* toucher = nullptr;
  int32_t touchTick = 0;
  if (BALL_getScheduledTouch(&toucher, &touchTick, nullptr) && toucher != nullptr &&
      toucher->actionState.state == ACTIONSTATE_TRAP && TRAP_isTouching(toucher))
    return;
  const float speed = BALL_getSpeed();
  const float y = ball().y;
  AiPlayer* best = nullptr;
  float bestDist = 1e9f;
  for (int32_t team = 0; team < 2; ++team) {
    AiTeam* t = TEAM_get(team);
    if (!t) continue;
    for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
      AiPlayer* p = t->players[i];
      if (!usable(p) || p == t->goalkeeper) continue;
      if (b.kicker == p && b.flightAge < 10) continue;
      if (g_triedSerial[team][slot(p)] == b.flightSerial) continue;
      const float d = distXZ(*p->Position(), ball());
      if (d < kReach + 6.0f && y < 115.0f && d < bestDist) {
        best = p;
        bestDist = d;
      }
    }
  }
  if (!best) return;
  const int32_t team = side(best);
  const float control = attribute(best, 5) / 100.0f;
  if (y > 70.0f) {
    // A header: at goal when near it, else away from his own goal.
    g_triedSerial[team][slot(best)] = b.flightSerial;
    const float toGoal = std::fabs(AiPlayer::GetAttackDirSign(best) * field().halfLength - ball().z);
    if (toGoal < 700.0f && std::fabs(ball().x) < 700.0f && chance(0.4f)) {
      // At goal: somewhere in the mouth, firmly.
      const Vec3 target{SIMRAND_float(-field().goalHalfWidth, field().goalHalfWidth), 0.0f,
                        AiPlayer::GetAttackDirSign(best) * field().halfLength};
      STATS_recordShotAt(team, best->index, &ball(), true);
      if (AiPlayer* h = g_ballSim.holder) BALL_release(h, true);
      BALL_launchKick(best, &target, static_cast<int32_t>(distXZ(ball(), target) / 18.0f) + 1, 0.0f, KICK_KIND_SHOT,
                      false, false);
    } else {
      deflect(best, 11.0f, ownGoalZ(best));
    }
    return;
  }
  if (speed < 15.0f || chance(0.25f + control * 0.55f - (speed - 15.0f) * 0.03f)) {
    take(best, false);
    return;
  }
  // A ball he fails to control runs on; where it meets his body the body-ball pass has deflected it.
  g_triedSerial[team][slot(best)] = b.flightSerial;
}

