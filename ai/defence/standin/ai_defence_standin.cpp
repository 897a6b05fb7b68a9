// Stand-in of goalkeeping and defending until they exist. The goalkeeper stands on a short arc between
// the ball and the middle of his goal, plays the save his record plans for each shot, gathers a slow ball
// within his reach, holds a caught ball a moment and gives it to a team-mate. Each side's first player
// to a loose ball runs to where the chase says he meets it; the free ball stays at its holder's feet,
// and a player who reaches a slow enough ball takes it (a fast one runs on past him).
#include <cmath>
#include <cstring>

#include "ai/actions/interface.h"
#include "ai/defence/interface.h"
#include "ai/actions/standin/standin.h"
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
constexpr float kKeeperReach = 52.0f;  // standing, without a dive

struct KeeperRecord {
  int32_t holdUntil;    // tick at which a held ball goes on
  int32_t saveSerial;   // the flight he last tried to save
  int32_t loggedPlan;   // the flight whose save plan was last logged
};
KeeperRecord g_keepers[2];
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

// The keeper's place on his arc, or the point where a shot at his goal will cross his line.
Vec3 keeperPlace(const AiPlayer* k) {
  const float gz = ownGoalZ(k);
  const Vec3 goal{0.0f, 0.0f, gz};
  const Vec3 b = ball();
  const float d = distXZ(goal, b);
  const float r = std::fmin(std::fmax(d * 0.1f, 20.0f), 170.0f);
  Vec3 place{0.0f, 0.0f, gz};
  if (d > 1.0f) place = {goal.x + (b.x - goal.x) / d * r, 0.0f, goal.z + (b.z - goal.z) / d * r};
  // A ball on its way into the goal: stand where it crosses the line he guards.
  const Vec3& v = g_ballSim.velocity;
  if (!g_ballSim.holder && (v.z * (gz > 0.0f ? 1.0f : -1.0f)) > 6.0f) {
    Vec3 f = b;
    for (int32_t t = 3; t <= 60; t += 3) {
      BALL_getFuturePos(t, true, &f);
      if (std::fabs(f.z) >= std::fabs(place.z)) break;
    }
    if (std::fabs(f.x) < field().goalHalfWidth + 60.0f) place.x = f.x;
  }
  return place;
}

void distribute(AiPlayer* k) {
  AiTeam* t = k->team;
  AiPlayer* best = nullptr;
  float bestScore = -1e9f;
  for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
    AiPlayer* q = t->players[i];
    if (!usable(q) || q == k) continue;
    const float d = distXZ(*k->Position(), *q->Position());
    const AiPlayer* o = PLAYER_findNearestOpponent(q);
    const float free = o ? distXZ(*o->Position(), *q->Position()) : 600.0f;
    const float score = std::fmin(free, 500.0f) - std::fabs(d - 700.0f) * 0.4f + SIMRAND_float(0.0f, 150.0f);
    if (d < 1800.0f && score > bestScore) {
      bestScore = score;
      best = q;
    }
  }
  // A pass along the ground to where the team-mate stands, else a long clearance upfield; both struck at
  // once, at the pace of a firm pass.
  if (best && bestScore > 80.0f) {
    const Vec3 at = *best->Position();
    AiPlayer::KickToPointNow(k, &at, static_cast<int32_t>(distXZ(ball(), at) / 16.0f) + 1, 2);
    return;
  }
  const float dir = AiPlayer::GetAttackDirSign(k);
  Vec3 target{SIMRAND_float(-field().halfWidth * 0.8f, field().halfWidth * 0.8f), 0.0f,
              ball().z + dir * SIMRAND_float(1400.0f, 2000.0f)};
  FIELD_clampToPitch(&target);
  AiPlayer::KickToPointNow(k, &target, static_cast<int32_t>(distXZ(ball(), target) / 20.0f) + 1, 15);
}

void gather(AiPlayer* k) {
  BallSim& b = g_ballSim;
  KeeperRecord& r = g_keepers[side(k)];
  if (b.holder || r.saveSerial == b.flightSerial || !inPlay()) return;
  if (!FIELD_inTeamPenaltyArea(k->team->side, &b.livePos, -48.0f)) return;
  if (b.kicker && b.kicker->team == k->team && b.flightAge < 20) return;  // a back pass is played, not saved
  // A slow ball he simply gathers once it is within his standing reach; shots are planned saves.
  if (BALL_getSpeed() > 8.0f || distXZ(*k->Position(), ball()) > kKeeperReach || ball().y > 240.0f) return;
  r.saveSerial = b.flightSerial;
  if (!chance(0.97f)) return;
  take(k, true);
  r.holdUntil = now() + SIMRAND_range(40, 90);
}

void pushWide(AiPlayer* k) {
  const float away = ownGoalZ(k) > 0.0f ? -1.0f : 1.0f;
  const float wide = ball().x < 0.0f ? -1.0f : 1.0f;
  const Vec3 v{wide * SIMRAND_float(7.0f, 13.0f), SIMRAND_float(2.0f, 6.0f), away * SIMRAND_float(1.0f, 5.0f)};
  kickAway(k, v);
}

// A flight his reaction to its kick did not see to the end (a long ball, a touch on the way) is looked at
// again once it comes into his area toward his goal, as the keeper's states will ask.
void recheckFlight(AiPlayer* k) {
  const BallSim& b = g_ballSim;
  if (b.holder || !inPlay() || GK_getConsideredFlight(k) == b.flightSerial || BALL_getSpeed() < 8.0f) return;
  if (!FIELD_inTeamPenaltyArea(k->team->side, &b.livePos, 0.0f) || b.velocity.z * ownGoalZ(k) <= 0.0f) return;
  GK_setConsideredFlight(k, b.flightSerial);
  // The kicker decides which keeper answers: anyone of the other side will do when nobody touched it.
  AiPlayer* kicker = b.lastToucher ? b.lastToucher : b.kicker ? b.kicker : k->team->opponent->players[0];
  if (GK_getPlanFlight(k) == b.flightSerial || !kicker) return;
  GK_reactToKick(kicker, 0.0f, GK_KICK_SHOT, 0.0f, 1.0f);
}

// The save plan in his record, played plainly until the keeper's save states exist: he holds his place
// until the save starts, then goes for the contact point, and at the contact tick catches the ball (kind
// 0), pushes it wide (1) or lets it go (a miss or a reaction). True while the plan has him.
bool playSavePlan(AiPlayer* k) {
  BallSim& b = g_ballSim;
  KeeperRecord& r = g_keepers[side(k)];
  if (!GK_getSavePlanned(k)) return false;
  if (GK_getPlanFlight(k) != b.flightSerial || b.holder || !inPlay()) {
    GK_setSavePlanned(k, 0);
    return false;
  }
  const Vec3 at = *GK_getContactPoint(k);
  // The plan was made in the kick's tick, the one before this.
  if (r.loggedPlan != b.flightSerial) {
    r.loggedPlan = b.flightSerial;
    if (kStandinPlayLog.Get() >= 2)
      PRINT_progress("Play (stand-in) %d: keeper %d/%d plans %s kind %d group %d lead %d, contact at %d at %.0f %.0f %.0f\n",
                     now() - 1, side(k), k->index, GK_getSaveSequence(k) ? GK_getSaveSequence(k) : "-",
                     GK_getSaveKind(k), GK_getContactTick(k) - GK_getSaveStartTick(k),
                     GK_getSaveStartTick(k) - (now() - 1), GK_getContactTick(k), at.x, at.y, at.z);
  }
  // A deflection meets the ball the tick it arrives, one before the plan's contact tick.
  const int32_t contactTick = GK_getContactTick(k) - (GK_getSaveKind(k) == GK_KIND_DEFLECT ? 1 : 0);
  if (now() < GK_getSaveStartTick(k)) {
    AiPlayer::SetMoveTarget(k, GK_getSaveOrigin(k));
    AiPlayer::SetDesiredSpeed(k, 0.0f);
    return true;
  }
  if (now() < contactTick) {
    const Vec3 to{at.x, 0.0f, at.z};
    AiPlayer::SetMoveTarget(k, &to);
    AiPlayer::SetDesiredSpeed(k, distXZ(*k->Position(), to) / static_cast<float>(contactTick - now()));
    return true;
  }
  GK_setSavePlanned(k, 0);
  r.saveSerial = b.flightSerial;
  if (kStandinPlayLog.Get() >= 2)
    PRINT_progress("Play (stand-in) %d: keeper %d/%d at the contact, the ball %.1f from its point\n", now(), side(k),
                   k->index, std::sqrt((ball().x - at.x) * (ball().x - at.x) + (ball().y - at.y) * (ball().y - at.y) +
                                       (ball().z - at.z) * (ball().z - at.z)));
  if (GK_getSaveKind(k) == GK_KIND_CATCH) {
    take(k, true);
    r.holdUntil = now() + SIMRAND_range(40, 90);
  } else if (GK_getSaveKind(k) == GK_KIND_DEFLECT) {
    pushWide(k);
  }
  return true;
}

}  // namespace

void DEFENCE_resetMatch() {
  std::memset(g_keepers, 0, sizeof g_keepers);
  for (KeeperRecord& r : g_keepers) r.saveSerial = r.loggedPlan = -1;
  for (auto& row : g_triedSerial)
    for (int32_t& s : row) s = -1;
}

bool GK_hasBall(const AiPlayer* keeper) { return keeper && g_ballSim.holder == keeper; }

// The stand-in's keeper watches every flight himself (tryKeeperSave): a kick tells him nothing more,
// and his record keeps no flags.
uint8_t GK_getRecordFlag(const AiPlayer*) { return 0; }

// Without the goalkeeping the keeper is in play whenever the ball is and he is on the pitch.
bool GK_isKeeperInPlay(const AiTeam* team) { return team && team->goalkeeper && inPlay(); }

void GK_think(AiPlayer* k) {
  if (!usable(k)) return;
  if (!inPlay()) {
    PLAYER_standInAction(k);
    return;
  }
  KeeperRecord& r = g_keepers[side(k)];
  if (GK_hasBall(k)) {
    AiPlayer::SetMoveTarget(k, k->Position());
    AiPlayer::SetDesiredSpeed(k, 0.0f);
    if (now() >= r.holdUntil) distribute(k);
    return;
  }
  if (playSavePlan(k)) return;
  recheckFlight(k);
  if (playSavePlan(k)) return;
  // Between plans he faces the ball: the save table's headings are his.
  GK_setSaveHeading(k, ANGLE_headingXZ(k->Position(), &ball()));
  gather(k);
  if (GK_hasBall(k)) return;
  Vec3 place = keeperPlace(k);
  // A loose ball in his area that he reaches first is his.
  const BallSim& b = g_ballSim;
  if (!b.holder && BALL_getSpeed() < 12.0f && FIELD_inTeamPenaltyArea(k->team->side, &b.livePos, 0.0f)) {
    AiPlayer* mate = TEAM_findNearestPlayer(&b.livePos, side(k), 0, nullptr);
    AiPlayer* opp = TEAM_findNearestPlayer(&b.livePos, side(k) ^ 1, SKIP_NOBODY, nullptr);
    const float dk = distXZ(*k->Position(), ball());
    const bool first = (!mate || distXZ(*mate->Position(), ball()) > dk) &&
                       (!opp || distXZ(*opp->Position(), ball()) > dk * 0.8f);
    if (first) place = {ball().x, 0.0f, ball().z};
  }
  AiPlayer::SetMoveTarget(k, &place);
  AiPlayer::SetDesiredSpeed(k, distXZ(*k->Position(), place) > 60.0f ? k->actor->maxSpeed : 3.0f);
}

void GK_takeGoalKick(AiPlayer* keeper) { RESTART_startWithBall(keeper); }

void GK_takeStoppagePosition(AiPlayer* keeper) {
  if (!keeper) return;
  if (ACTION_isRestartTaker(keeper) && !inPlay()) return;
  if (keeper->actionState.state != ACTIONSTATE_KEEPER_PLAY)
    AiPlayer::SetActionState(keeper, ACTIONSTATE_KEEPER_PLAY, false, 0, 0);
}

void GK_resumePlay(AiPlayer* keeper) {
  if (keeper && keeper->actionState.state != ACTIONSTATE_KEEPER_PLAY)
    AiPlayer::SetActionState(keeper, ACTIONSTATE_KEEPER_PLAY, false, 0, 0);
}

void RESTART_startWithBall(AiPlayer* p) {
  if (!usable(p)) return;
  ++p->team->restartControlCount;
  BALL_giveToPlayer(p, true);
  MatchEventRecord record{};
  record.player = p;
  MATCHEVENT_fire(MEV_SET_PIECE_STARTED, &record);
  AiPlayer::SetActionState(p, ACTIONSTATE_KEEPER_WAVE_UPFIELD, false, 0, 0);
}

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

// The goalkeeping and defending rows of the action-state table run the player actions' stand-in until
// their states are built.
void GK_playUpdate(AiPlayer* p) { ACTIONSTANDIN_update(p); }
void GK_state14Update(AiPlayer* p) { ACTIONSTANDIN_update(p); }
void GK_state15Update(AiPlayer* p) { ACTIONSTANDIN_update(p); }
void GK_state16Update(AiPlayer* p) { ACTIONSTANDIN_update(p); }
void GK_state17Update(AiPlayer* p) { ACTIONSTANDIN_update(p); }
void GK_withBallUpdate(AiPlayer* p) { ACTIONSTANDIN_update(p); }
void GK_chargeUpdate(AiPlayer* p) { ACTIONSTANDIN_update(p); }
void GK_distributeUpdate(AiPlayer* p) { ACTIONSTANDIN_update(p); }
void GK_state23Update(AiPlayer* p) { ACTIONSTANDIN_update(p); }
void GK_state24Update(AiPlayer* p) { ACTIONSTANDIN_update(p); }
void GK_penaltyComposureUpdate(AiPlayer* p) { ACTIONSTANDIN_update(p); }
void RELEASEBALL_update(AiPlayer* p) { ACTIONSTANDIN_update(p); }
void CONTACT_state35Update(AiPlayer* p) { ACTIONSTANDIN_update(p); }
void CONTACT_state36Update(AiPlayer* p) { ACTIONSTANDIN_update(p); }
void CONTACT_state37Update(AiPlayer* p) { ACTIONSTANDIN_update(p); }
namespace {

// The goal kick until the keeper's restart states exist: the taker goes behind the ball, waits for the
// others and plays it to his best-placed team-mate (lofted when far), else clears it upfield; the error
// of the kick grows with its distance and shrinks with his passing.
constexpr int32_t kGoalKickWait = 35;     // ticks at the ball before the kick
constexpr int32_t kGoalKickGiveUp = 120;  // a taker who cannot get to the ball in this time is put there

void goalKickStrike(AiPlayer* p, const Vec3& v, int32_t kind) {
  if (g_ballSim.holder) BALL_release(g_ballSim.holder, true);
  BALL_kickWithVelocity(p, &v, 0.0f, 0.0f, 0, kind);
  GK_reactToKick(p, 0.0f, GK_KICK_DEAD_BALL, 0.0f, 1.0f);
  MatchEventRecord r{};
  r.player = p;
  r.flags = kind;
  r.side = p->team ? p->team->index : 0;
  r.position = *p->Position();
  r.ballPosition = g_ballSim.livePos;
  MATCHEVENT_fire(MEV_BALL_STRUCK, &r);
}

void goalKickLaunch(AiPlayer* p, Vec3 target, float skill, int32_t kind, bool lofted) {
  const Vec3 from = ball();
  float d = std::fmax(distXZ(from, target), 1.0f);
  const float error = (1.0f - std::fmin(skill, 100.0f) / 120.0f) * d * 0.18f;
  target.x += SIMRAND_float(-error, error);
  target.z += SIMRAND_float(-error, error);
  d = std::fmax(distXZ(from, target), 1.0f);
  const float ux = (target.x - from.x) / d, uz = (target.z - from.z) / d;
  Vec3 v{};
  if (lofted) {
    const float vy = std::fmin(4.0f + d * 0.004f, 11.0f);
    const float xz = std::fmin(d / (vy * 10.0f * 0.9f) + 1.0f, 28.0f);
    v = {ux * xz, vy, uz * xz};
  } else {
    const float xz = std::fmin(std::fmax(d * 0.018f + 4.0f, 8.0f), 24.0f);
    v = {ux * xz, 0.0f, uz * xz};
  }
  goalKickStrike(p, v, kind);
}

void takeGoalKick(AiPlayer* taker) {
  AiTeam* t = taker->team;
  g_aiEngine.restartTaker = taker;
  g_rules.setPiecePlayer = taker;
  MATCHEVENT_fire(MEV_RUN_UP_REACHED, nullptr);
  AiPlayer* best = nullptr;
  float bestScore = -1e9f;
  const float dir = AiPlayer::GetAttackDirSign(taker);
  for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
    AiPlayer* q = t->players[i];
    if (!usable(q) || q == taker || q == t->goalkeeper) continue;
    const float d = distXZ(ball(), *q->Position());
    float score = -std::fabs(d - 900.0f) + (q->Position()->z - ball().z) * dir * 0.5f;
    const AiPlayer* o = PLAYER_findNearestOpponent(q);
    score += std::fmin(o ? distXZ(*o->Position(), *q->Position()) : 0.0f, 400.0f) * 0.8f + SIMRAND_float(0.0f, 120.0f);
    if (score > bestScore) {
      bestScore = score;
      best = q;
    }
  }
  if (best) {
    const Vec3 at = *best->Position();
    const float d = distXZ(ball(), at);
    // Lead the receiver by where he runs in the time the ball takes.
    const float lead = d / 16.0f * 0.7f;
    Vec3 target{at.x + best->actor->velocity.x * lead, 0.0f, at.z + best->actor->velocity.z * lead};
    FIELD_clampToPitch(&target);
    const bool lofted = d > 1300.0f;
    goalKickLaunch(taker, target, attribute(taker, lofted ? 9 : 12), KICK_KIND_PASS, lofted);
    g_ballSim.kickKind |= KICK_KIND_RESTART;
  } else {
    Vec3 target{SIMRAND_float(-field().halfWidth * 1.05f, field().halfWidth * 1.05f), 0.0f,
                ball().z + dir * SIMRAND_float(1400.0f, 2000.0f)};
    target.z = std::fmax(std::fmin(target.z, field().halfLength - 100.0f), -(field().halfLength - 100.0f));
    goalKickLaunch(taker, target, attribute(taker, 9), KICK_KIND_CLEAR, true);
  }
  MATCHEVENT_fire(MEV_RESTART_TAKEN, nullptr);
}

// Phase 0 walking to the ball, 1 waiting there (argB: the tick he arrived).
void goalKickUpdate(AiPlayer* p) {
  PlayerActionState& s = p->actionState;
  Vec3 stand = ball();
  stand.z -= AiPlayer::GetAttackDirSign(p) * 20.0f;
  stand.y = 0.0f;
  if (s.phase == 0) {
    const float d = distXZ(*p->Position(), stand);
    if (d > 24.0f && now() - s.startTick < kGoalKickGiveUp) {
      AiPlayer::SetMoveTarget(p, &stand);
      AiPlayer::SetDesiredSpeed(p, d > 200.0f ? p->actor->maxSpeed : 3.0f);
      return;
    }
    if (d > 24.0f) AiPlayer::PlaceAt(p, &stand);
    s.phase = 1;
    s.argB = now();
  }
  AiPlayer::SetMoveTarget(p, p->Position());
  AiPlayer::SetDesiredSpeed(p, 0.0f);
  if (SITUATION_getActive() != 0 || now() - s.argB < kGoalKickWait) return;
  takeGoalKick(p);
}

}  // namespace

void GK_waveUpfieldUpdate(AiPlayer* p) {
  if (usable(p) && g_aiEngine.gameState == AI_GS_GOALKICK) {
    goalKickUpdate(p);
    return;
  }
  ACTIONSTANDIN_update(p);
}

// The stand-in keeper distributes at once: no distribution is ever under way.
int32_t KEEPER_getDistributionStep(const AiPlayer*) { return 0; }

// No contact move meets the ball yet: a post guard never clears off the line.
bool CONTACT_pickBallContactMove(AiPlayer*, bool, bool, bool) { return false; }
void MARKING_buildDataSets() {}
void MARKING_freeDataSets() {}
void MARKING_tellCarrierTouch(AiPlayer*, int32_t, const Vec3*) {}
void MARKING_tellCarrierMove(AiPlayer*, int32_t, float, float) {}
