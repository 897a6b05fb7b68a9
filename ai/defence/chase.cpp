// The ball chase: each team's first-to-ball search with its record, the contests over who touches the
// ball next, loose balls after a touch or a contact move, the reaction delay, the team-mate nearest a
// distribution point and the human's player switch.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "ai/actions/instances/trap_instance.h"
#include "ai/actions/interface.h"
#include "ai/actions/states/action_queries.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/actions/states/open_play.h"
#include "ai/defence/chase.h"
#include "ai/defence/keeper_record.h"
#include "ai/kicks/interface.h"
#include "ai/defence/defence_keys.h"
#include "foundation/system/tunable.h"
#include "match/analysis/difficulty.h"
#include "match/analysis/posana.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/determinism/random.h"
#include "match/determinism/state_hash.h"
#include "match/players/controllers.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"
#include "match/analysis/stats.h"
#include "match/squads/team_sheet.h"

ChaseRecord g_chaseRecords[2];
ChaseLevels g_chaseLevels;

namespace {

// The team-mates' head start over the opponents for a keeper's distribution point (x 48) (the wing
// beyond which the switch's nearest-angle choice looks at every player is kWingX, defence_keys.h).
Tunable<float> kTeammateAdvantage{"FORCE_TEAMMATE_ADVANTAGE"};

constexpr int32_t kAgeLevels[4] = {4, 7, 12, 15};
constexpr float kMarginLevels[4] = {0.0f, 5.0f, 10.0f, 15.0f};
constexpr int32_t kDefaultAgeLevel = 1;
constexpr float kMaxLimit = 200.0f;
constexpr float kHighBall = 112.0f;
constexpr float kReach = 80.0f;
constexpr int32_t kExamined = 3;

// The last switch to an interceptor: its tick, the last toucher then and the stick's direction then.
struct InterceptCall {
  int32_t tick;
  AiPlayer* toucher;
  float stick;
};
InterceptCall g_call;
// The flight each team's opponents have already settled by taking the ball.
int32_t g_settledFlight[2];

int32_t now() { return g_aiEngine.matchTick; }
const Vec3& ball() { return g_ballSim.livePos; }
int32_t stateOf(const AiPlayer* p) { return p->actionState.state; }
const Vec3& pos(const AiPlayer* p) { return p->actor->position; }
float distSq(const Vec3& a, const Vec3& b) { return MATH_distSqXZ(&a, &b); }
float dist(const Vec3& a, const Vec3& b) { return std::sqrt(distSq(a, b)); }
bool usable(const AiPlayer* p) { return p != nullptr && p->team != nullptr && p->actor != nullptr; }
int32_t teamOf(const AiPlayer* p) { return p->team->index & 1; }
float speedFactor(const AiPlayer* p) { return AiPlayer::GetSpeedFactor(p); }
int32_t goals(int32_t team) {
  const TeamSheet* s = TEAMSHEET_get(team);
  return s != nullptr ? s->stats[STAT_GOALS] : 0;
}

// The intended receiver of the pass the ball is on, or none.
AiPlayer* passReceiver() {
  LastKickRecord kick{0, -1, nullptr};
  if (!ACTION_getLastKickRecord(&kick) || kick.flightSerial != g_ballSim.flightSerial) return nullptr;
  return kick.target;
}

// The kind of the kick the current flight was recorded with; -1 without one.
int32_t recordedKickKind() {
  LastKickRecord kick{0, -1, nullptr};
  if (!ACTION_getLastKickRecord(&kick) || kick.flightSerial != g_ballSim.flightSerial) return -1;
  return kick.kind;
}

bool padInput(const AiPlayer* p, int32_t input) {
  return p->controller != nullptr && PAD_getMappedButtonValue(p->controller, input) != 0;
}

// The point's side of the half-way line is the half the player attacks.
bool inAttackedHalf(const AiPlayer* p, const Vec3& at) { return at.z * AiPlayer::GetAttackDirSign(p) > 0.0f; }

// The player's time to the ball at his speed factor with reach 80, with the point and tick.
float interceptTime(const AiPlayer* p, float speed, float* outTick, Vec3* outPoint) {
  float time = FLT_MAX;
  CHASE_interceptBall(p, speed, kReach, outPoint, outTick, &time, false, nullptr);
  return time;
}

struct Candidate {
  AiPlayer* player;
  int32_t reachTick;  // -1 while not reached
  float reachDistSq;  // to the ball at his reach tick
};

// Everyone the search may pick: outfield players out of JOSTLE, 41 and WALL.
int32_t gatherCandidates(AiTeam* t, Candidate* out) {
  int32_t n = 0;
  for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
    AiPlayer* p = t->players[i];
    if (!usable(p) || p == t->goalkeeper || p->role == 0) continue;
    const int32_t s = stateOf(p);
    if (s == ACTIONSTATE_JOSTLE || s == ACTIONSTATE_UNUSED41 || s == ACTIONSTATE_WALL) continue;
    out[n++] = {p, -1, 0.0f};
  }
  return n;
}

// The scan step: finer while the ball is near.
int32_t scanStep(int32_t u) { return u < 20 ? 1 : u < 40 ? 5 : u < 100 ? 10 : u < 300 ? 25 : 50; }

// The adjustment of a candidate's interception by what he is doing.
float adjustment(AiPlayer* p, int32_t reachTick, float extra) {
  float d = 0.0f;
  const int32_t s = stateOf(p);
  if (s == ACTIONSTATE_TRAP) {
    // The receiver's bonus, less the time his trap still needs to its touch.
    int32_t tick = 0;
    d = extra;
    if (AiPlayer::GetScheduledTouch(p, &tick, nullptr)) d -= static_cast<float>(std::max(tick - now(), 0));
  }
  if (s == ACTIONSTATE_TACKLE) {
    // A tackler reaches the ball only once his tackle has played out.
    d -= std::clamp(ACTION_committedTimeLeft(p), 0.0f, 1000.0f);
  }
  if (s == ACTIONSTATE_CONTACT35 && (p == g_ballSim.lastToucher || p == g_ballSim.kicker))
    d = static_cast<float>(reachTick + 10);
  // So does any player with a committed move still running (a reaction, a fall, a release).
  if (p->remainingMoveTicks > 0) d -= static_cast<float>(p->remainingMoveTicks);
  if (p == passReceiver()) d = static_cast<float>(reachTick + 20);
  return d;
}

AiPlayer* searchFallback(Candidate* c, int32_t n) {
  // Where the ball lands: 200 ticks ahead without a landing, with one now or one 200 or more away.
  const int32_t landing = BALL_getLandingTick(0);
  int32_t ahead = landing >= 0 ? landing - g_ballSim.flightAge : -1;
  if (ahead <= 0 || ahead >= 200) ahead = 200;
  Vec3 at = ball();
  BALL_getFuturePos(ahead, true, &at);
  AiPlayer* best = nullptr;
  float bestSq = FLT_MAX;
  for (int32_t i = 0; i < n; ++i) {
    const float d = distSq(pos(c[i].player), at);
    if (d < bestSq) {
      bestSq = d;
      best = c[i].player;
    }
  }
  return best;
}

// The players of both sides a distribution point is contested by may not be winded, tackling or in
// the wall.
bool mayRunForPoint(const AiPlayer* p) {
  const int32_t s = stateOf(p);
  return s != ACTIONSTATE_WINDED && s != ACTIONSTATE_TACKLE && s != ACTIONSTATE_WALL;
}

// The grid record of a player for the switch: his distance from the ball and his bearing from it
// relative to the grid's heading.
bool gridInfo(PosAnaGrid* g, const AiPlayer* p, float* outB, float* outA) {
  const PosAnaPlayerInfo* r = g->GetOwnPlayerInfo(p);
  if (r == nullptr) return false;
  *outB = r->distance;
  *outA = r->relativeHeading;
  return true;
}

float angleTerm(float a) { return std::fmin(2.0f * std::fabs(a), 1.0f); }
float switchScore(float b, float a) { return b * AIMATH_evalCurve(26, angleTerm(a)); }
bool outOfPosition(float b, float a, float level) {
  return std::fabs(a) > AIMATH_evalCurve(29, level) ||
         b > AIMATH_evalCurve(28, level) * AIMATH_evalCurve(27, angleTerm(a));
}

// The pad input 9 was pressed or the player made an input a moment ago.
bool padInput9Recent(const AiPlayer* p) { return padInput(p, 9) || now() - p->lastInputTick < 15; }

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Levels and lifetime

void CHASE_setAgeLevel(int32_t level) { g_chaseLevels.flightAge = kAgeLevels[std::clamp(level, 0, 3)]; }
void CHASE_resetAgeLevel() { g_chaseLevels.flightAge = kAgeLevels[kDefaultAgeLevel]; }
void CHASE_setMarginLevel(int32_t level) { g_chaseLevels.margin = kMarginLevels[std::clamp(level, 0, 3)]; }
void CHASE_resetMarginLevel() { g_chaseLevels.margin = kMarginLevels[kDefaultAgeLevel]; }

void CHASE_matchStart() {
  for (ChaseRecord& r : g_chaseRecords) r = ChaseRecord{-1, 0.0f, 0, 0, {0.0f, 0.0f, 0.0f}, nullptr, 0};
  CHASE_resetAgeLevel();
  CHASE_resetMarginLevel();
  g_settledFlight[0] = g_settledFlight[1] = -1;
}

void CHASE_init() { g_call = InterceptCall{-1000, nullptr, 0.0f}; }

void CHASE_hashRecords(StateHasher& h) {
  for (const ChaseRecord& r : g_chaseRecords) {
    h.I32(r.tick);
    h.F32(r.limit);
    h.I32(r.interceptionTick);
    h.I32(r.interceptionTime);
    h.Vec(r.point);
    h.Player(r.winner);
    h.U8(r.flag);
  }
  h.I32(g_chaseLevels.flightAge);
  h.F32(g_chaseLevels.margin);
  h.I32(g_call.tick);
  h.Player(g_call.toucher);
  h.F32(g_call.stick);
  h.I32(g_settledFlight[0]);
  h.I32(g_settledFlight[1]);
}

// ---------------------------------------------------------------------------------------------------
// The first-to-ball search

AiPlayer* CHASE_firstToBallSearch(int32_t team, float limit, float extra, float* outTick, float* outTime,
                                  Vec3* outPoint, bool fallback) {
  AiTeam* t = TEAM_get(team);
  if (t == nullptr) return nullptr;
  ChaseRecord& rec = g_chaseRecords[team & 1];
  // The record answers only within its own tick and for a limit not above its word, which nothing
  // raises above its match-start 0: a search with a positive limit is always made afresh.
  if (limit <= rec.limit && rec.tick == now()) {
    if (outTick) *outTick = static_cast<float>(rec.interceptionTick);
    if (outTime) *outTime = static_cast<float>(rec.interceptionTime);
    if (outPoint) *outPoint = rec.point;
    return rec.winner;
  }
  if (limit > kMaxLimit) limit = kMaxLimit;
  Candidate c[TEAM_PLAYERS];
  const int32_t n = gatherCandidates(t, c);
  int32_t reached = 0;
  if (limit > 0.0f) {
    for (int32_t u = 0; static_cast<float>(u) < limit && reached < kExamined; u += scanStep(u)) {
      Vec3 at{};
      if (BALL_getFuturePos(u, true, &at) == 0) {
        // The prediction of a ball that came to rest ends there: it lies at that point for every later
        // tick (without this a ball lying still was reached only by a player within 48 of it).
        if (!g_ballSim.ring.atRest) break;
        BALL_getFuturePos(g_ballSim.ring.aheadCount, false, &at);
      }
      if (at.y > kHighBall) continue;
      const float r = static_cast<float>(u) * 9.5f + 48.0f;
      for (int32_t i = 0; i < n; ++i) {
        if (c[i].reachTick >= 0) continue;
        const float d = distSq(pos(c[i].player), at);
        if (d < r * r) {
          c[i].reachTick = u;
          c[i].reachDistSq = d;
          ++reached;
        }
      }
    }
  }
  if (reached == 0) {
    AiPlayer* nearest = fallback ? searchFallback(c, n) : nullptr;
    if (outTick) *outTick = FLT_MAX;
    if (outTime) *outTime = FLT_MAX;
    return nearest;
  }
  // The reached, in reach order (then nearer first); the order of the team breaks what is left.
  std::stable_sort(c, c + n, [](const Candidate& a, const Candidate& b) {
    if ((a.reachTick < 0) != (b.reachTick < 0)) return b.reachTick < 0;
    if (a.reachTick != b.reachTick) return a.reachTick < b.reachTick;
    return a.reachDistSq < b.reachDistSq;
  });
  AiPlayer* winner = nullptr;
  float bestTime = FLT_MAX, bestTick = FLT_MAX, bestSq = FLT_MAX;
  Vec3 bestPoint{};
  for (int32_t i = 0; i < std::min(n, kExamined); ++i) {
    if (c[i].reachTick < 0) continue;
    AiPlayer* p = c[i].player;
    const float d = adjustment(p, c[i].reachTick, extra);
    float tick = 0.0f;
    Vec3 point{};
    const float time = interceptTime(p, speedFactor(p), &tick, &point) - d;
    tick -= d;
    const bool better = time < bestTime || (time == bestTime && tick < bestTick) ||
                        (time == bestTime && tick == bestTick && c[i].reachDistSq < bestSq);
    if (!better) continue;
    winner = p;
    bestTime = time;
    bestTick = tick;
    bestSq = c[i].reachDistSq;
    bestPoint = point;
  }
  rec.tick = now();
  rec.interceptionTick = static_cast<int32_t>(bestTick);
  rec.interceptionTime = static_cast<int32_t>(bestTime);
  rec.point = bestPoint;
  rec.winner = winner;
  rec.flag = 0;
  TEAM_setBallArrivalTick(team, now() + rec.interceptionTick);
  if (outTick) *outTick = bestTick;
  if (outTime) *outTime = bestTime;
  if (outPoint) *outPoint = bestPoint;
  return winner;
}

AiPlayer* CHASE_findFirstToBall(float limit, float* outTick, int32_t team) {
  return CHASE_firstToBallSearch(team, limit, 5.0f, outTick, nullptr, nullptr, true);
}

AiPlayer* CHASE_firstToLooseBall(float limit, float* outTick, int32_t side) {
  float tick0 = FLT_MAX, tick1 = FLT_MAX;
  AiPlayer* a = side != 1 ? CHASE_firstToBallSearch(0, limit, 5.0f, &tick0, nullptr, nullptr, false) : nullptr;
  AiPlayer* b = side != 0 ? CHASE_firstToBallSearch(1, limit, 5.0f, &tick1, nullptr, nullptr, false) : nullptr;
  const bool first = a != nullptr && (b == nullptr || tick0 < tick1);
  if (outTick) *outTick = first ? tick0 : b != nullptr ? tick1 : FLT_MAX;
  return first ? a : b;
}

// ---------------------------------------------------------------------------------------------------
// Who touches next and who takes it from him

AiPlayer* CHASE_nextToucher(bool* outScheduled, float* outTime, float* outTick, Vec3* outPoint) {
  AiPlayer* p = nullptr;
  int32_t tick = 0;
  Vec3 point{};
  if (BALL_getScheduledTouch(&p, &tick, &point) && p != nullptr) {
    if (outScheduled) *outScheduled = true;
    if (outTime) *outTime = static_cast<float>(tick - now());
    if (outTick) *outTick = static_cast<float>(tick - now());
    if (outPoint) *outPoint = point;
    return p;
  }
  if (outScheduled) *outScheduled = false;
  AiPlayer* best = nullptr;
  float bestTime = 10000.0f, bestTick = 10000.0f;
  Vec3 bestPoint = ball();
  for (int32_t team = 0; team < 2; ++team) {
    AiPlayer* c = TEAM_getPlayerWithBallAtFeet(TEAM_get(team));
    if (!usable(c)) continue;
    float t = 0.0f;
    Vec3 at{};
    const float time = interceptTime(c, speedFactor(c), &t, &at);
    if (time < bestTime) {
      best = c;
      bestTime = time;
      bestTick = t;
      bestPoint = at;
    }
  }
  if (outTime) *outTime = bestTime;
  if (outTick) *outTick = bestTick;
  if (outPoint) *outPoint = bestPoint;
  return best;
}

AiPlayer* CHASE_findInterceptor(int32_t team) {
  bool scheduled = false;
  float t = 0.0f, toucherTick = 0.0f;
  Vec3 point{};
  AiPlayer* toucher = CHASE_nextToucher(&scheduled, &t, &toucherTick, &point);
  float i = 0.0f, j = 0.0f;
  AiPlayer* interceptor = CHASE_firstToBallSearch(team, t, 5.0f, &i, &j, nullptr, false);
  if (interceptor == nullptr) return nullptr;
  bool wins = toucher == nullptr || toucher == interceptor;
  if (!wins && toucher->team == interceptor->team) {
    wins = CHASE_mateTakesOver(toucher, t, i);
  } else if (!wins) {
    if (scheduled) {
      // A scheduled toucher is timed again a little slower.
      float tick = 0.0f;
      Vec3 at{};
      const float again = interceptTime(toucher, speedFactor(toucher) - 1.0f, &tick, &at);
      if (again < t) {
        t = again;
        point = at;
      }
    }
    wins = CHASE_interceptorBeatsToucher(interceptor, i, j, toucher, t, &point);
  }
  if (!wins) return nullptr;
  // Not when his own keeper is about to take it.
  const AiPlayer* keeper = interceptor->team->goalkeeper;
  if (keeper != nullptr) {
    const int32_t ahead = GK_getContactTick(keeper) - now();
    if (ahead >= 1 && ahead <= 11) return nullptr;
  }
  return interceptor;
}

bool CHASE_mateTakesOver(AiPlayer* toucher, float t, float i) {
  if (!usable(toucher)) return false;
  if (CARRIER_onBall(toucher) && CARRIER_state(toucher)->shielding) return false;
  // Nor while his trap move plays: the touch it is bringing him is his.
  if (TRAP_asInstance(ACTION_playing(toucher)) != nullptr) return false;
  if (g_ballSim.flightAge < g_chaseLevels.flightAge) return false;
  if (t <= 20.0f) return false;
  if (toucher == passReceiver()) t -= 120.0f;
  const bool kind4 = recordedKickKind() == 4 && g_ballSim.kicker != nullptr && g_ballSim.kicker == g_ballSim.lastToucher;
  return t > i + (kind4 ? 30.0f : 20.0f);
}

bool CHASE_interceptorBeatsToucher(AiPlayer* in, float i, float j, AiPlayer* toucher, float t, const Vec3* point) {
  if (!usable(in) || !usable(toucher)) return false;
  const int32_t age = g_ballSim.flightAge;
  int32_t g = g_chaseLevels.flightAge;
  if (in->stamina < 0.25f)
    g += 6;
  else if (in->stamina < 0.5f)
    g += 3;
  if (AiPlayer::GetAttributeRating(in, 26) == 3 && age < g &&
      std::fabs(ANGLE_wrap(AiPlayer::GetHeadingToBall(in) - in->actor->heading)) < 0.375f &&
      SIMRAND_range(0, 100) < 10)
    g = 1;
  if (age <= g) return false;
  if (point != nullptr && FIELD_inPenaltyArea(point)) return true;
  if (std::fmax(ball().y, BALL_getPeakHeight()) > kHighBall) {
    if (j <= t && j - i > 15.0f) return true;
    if (t - i > 0.0f && t - i < 15.0f) return false;
    if (j - 5.0f > t) return false;
  }
  if (i > t) return false;
  float m = g_chaseLevels.margin;
  const float inToBall = AiPlayer::GetHeadingToBall(in), toucherToBall = AiPlayer::GetHeadingToBall(toucher);
  const float between = ANGLE_wrap(inToBall - toucherToBall);
  if (std::fabs(between) > 0.25f &&
      AiPlayer::GetDistanceToBall(toucher) * std::fabs(MATH_sin(between)) < 32.0f)
    m += 15.0f;
  const float off = std::fabs(ANGLE_wrap(inToBall - in->actor->heading));
  if (off > 0.375f) m += (off - 0.375f) * 40.0f + 5.0f;
  if ((recordedKickKind() == 2 || BALL_getFlightKickType() == 4) && inAttackedHalf(toucher, pos(toucher))) m += 5.0f;
  const float ownGoalZ = -AiPlayer::GetAttackDirSign(in) * g_fieldGeometry.halfLength;
  if (!inAttackedHalf(in, pos(in)) && std::fabs(pos(toucher).z - ownGoalZ) < std::fabs(pos(in).z - ownGoalZ) && m > 5.0f)
    m = 5.0f;
  if (goals(teamOf(in)) < goals(1 - teamOf(in))) m *= 0.5f;
  if (i + m <= t) return true;
  if (i > 20.0f || ball().y >= 32.0f || point == nullptr) return false;
  // A near, low ball: he runs on as he moves and may get a foot to it earlier on the way.
  const float speed = PLAYER_bodySpeed(in), heading = PLAYER_bodyMoveHeading(in);
  const float pointSq = distSq(ball(), *point);
  for (int32_t k = 2; k <= 18; k += 2) {
    Vec3 at{}, b{};
    MATH_pointAtHeading(&pos(in), speed * static_cast<float>(k), heading, &at);
    BALL_getFuturePos(k, true, &b);
    if (distSq(at, b) <= 48.0f * 48.0f && distSq(ball(), b) < pointSq) return true;
  }
  return false;
}

void CHASE_opponentTakesLooseBall(AiPlayer* p) {
  if (!usable(p) || p->team->opponent == nullptr) return;
  AiTeam* them = p->team->opponent;
  const int32_t side = them->index & 1;
  if (g_settledFlight[side] == g_ballSim.flightSerial) return;
  int32_t delay = 2;
  if (them->humanCount <= 0) {
    const int32_t level = DIFFICULTY_level();
    if (level <= 1)
      delay = 5;
    else if (level == 2)
      delay = 4;
  }
  if (g_ballSim.flightAge < delay + g_chaseLevels.flightAge || TEAM_getPlayerWithBallAtFeet(them) != nullptr) return;
  int32_t tick = 0;
  if (!BALL_getScheduledTouch(nullptr, &tick, nullptr)) return;
  const float t = static_cast<float>(tick - now());
  if (t <= 19.0f) return;
  float i = 0.0f;
  AiPlayer* in = CHASE_firstToBallSearch(them->index, t, 5.0f, &i, nullptr, nullptr, false);
  if (in == nullptr || !(i + 10.0f < t)) return;
  if (!(t > 39.0f || i >= 40.0f || stateOf(in) != ACTIONSTATE_BLOCK) || stateOf(in) == ACTIONSTATE_CONTACT35) return;
  g_settledFlight[side] = g_ballSim.flightSerial;
  AiPlayer::GainBallControl(in, 0);
}

bool CHASE_contactPlayerKeepsBall(AiPlayer* p, bool late) {
  if (!usable(p)) return false;
  const float time = interceptTime(p, speedFactor(p), nullptr, nullptr);
  const float extra = late ? 25.0f : 0.0f;
  if (TEAM_getPlayerWithBallAtFeet(p->team) != nullptr) return false;
  AiTeam* them = p->team->opponent;
  if (them != nullptr && TEAM_getPlayerWithBallAtFeet(them) != nullptr) {
    if (g_ballSim.holder != nullptr) return false;
    float touch = 0.0f;
    return !(CHASE_carrierTouchTime(them->index, &touch) && touch + 10.0f + extra < time);
  }
  float tick = FLT_MAX;
  AiPlayer* w = CHASE_firstToLooseBall(150.0f, &tick, -1);
  if (w == nullptr) return true;
  if (time > tick + 15.0f + extra) {
    if (stateOf(w) == ACTIONSTATE_PLAY || stateOf(w) == ACTIONSTATE_BLOCK) AiPlayer::GainBallControl(w, 0);
    return false;
  }
  return true;
}

bool CHASE_carrierTouchTime(int32_t team, float* outTime) {
  AiPlayer* c = TEAM_getPlayerWithBallAtFeet(TEAM_get(team));
  int32_t tick = 0;
  if (c == nullptr || !AiPlayer::GetScheduledTouch(c, &tick, nullptr)) return false;
  if (outTime) *outTime = static_cast<float>(tick - now());
  return true;
}

float CHASE_timeToBall(const AiPlayer* p) {
  return usable(p) ? interceptTime(p, speedFactor(p), nullptr, nullptr) : FLT_MAX;
}

int32_t CHASE_reactionDelay(const AiPlayer* p) {
  if (!usable(p)) return 0;
  const BallSim& b = g_ballSim;
  const float a = std::fabs(ANGLE_wrap(AiPlayer::GetHeadingToBall(p) - p->actor->heading));
  const float d = AiPlayer::GetDistanceToBall(p);
  float v = a >= 0.25f ? 20.0f * (a - 0.25f) / 0.25f : 0.0f;
  if (d >= 96.0f) v += std::clamp((d - 96.0f) / 320.0f, 0.0f, 1.0f) * 30.0f;
  v += (1.0f - AiPlayer::GetAttributeScaled(p, 35, false)) * 10.0f;
  const bool inOwnArea = FIELD_inTeamPenaltyArea(p->team->side, &ball(), 0.0f);
  if (b.kicker != nullptr && stateOf(b.kicker) == ACTIONSTATE_CONTACT35 && !inOwnArea) {
    if (d > 288.0f)
      v = std::fmax(v, 15.0f);
    else if (d > 144.0f)
      v = std::fmax(v, 12.0f);
  }
  int32_t r = std::min(static_cast<int32_t>(v) + 5, 20);
  if (b.lastToucher == nullptr && b.recordedFlightSerial == b.flightSerial) {
    const int32_t kind = b.recordedKickType;
    const bool towardHisHalf = b.velocity.z * pos(p).z > 0.0f;
    const bool mateKicked = b.kicker != nullptr && b.kicker->team == p->team;
    if (towardHisHalf || mateKicked || kind == 3) r = std::min(r, 8);
    if (kind == 7) r = std::min(r, 2);
  }
  if (b.kicker != nullptr && b.kicker->team == p->team && b.kicker == p->team->goalkeeper && inOwnArea) r = 0;
  return r;
}

AiPlayer* CHASE_nearestToPoint(const AiPlayer* keeper, const Vec3* point, int32_t, bool advantage) {
  if (!usable(keeper) || point == nullptr || !FIELD_isOnPitch(point, 160.0f)) return nullptr;
  Vec3 at = *point;
  FIELD_clampXZ(&at.x, &at.z, 96.0f);
  const float length = 2.0f * g_fieldGeometry.halfLength;
  float bestSq = 2.0f * length * length;
  AiPlayer* best = nullptr;
  const AiTeam* t = keeper->team;
  for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
    AiPlayer* q = t->players[i];
    if (!usable(q) || q == keeper || !mayRunForPoint(q)) continue;
    const float d = distSq(pos(q), at);
    if (d < bestSq) {
      bestSq = d;
      best = q;
    }
  }
  // An opponent has to be nearer than the head start the team-mates are given.
  const float head = advantage ? kTeammateAdvantage.Get() * 48.0f : 0.0f;
  const AiTeam* them = t->opponent;
  for (int32_t i = 0; them != nullptr && i < TEAM_countedPlayers(them); ++i) {
    AiPlayer* q = them->players[i];
    if (!usable(q) || q == them->goalkeeper || q->role == 0 || !mayRunForPoint(q)) continue;
    const float d = dist(pos(q), at) + head;
    if (d * d < bestSq) {
      bestSq = d * d;
      best = q;
    }
  }
  return best;
}

// ---------------------------------------------------------------------------------------------------
// The human's player switch

bool CHASE_switchHumanPlayer(AiPlayer* p, bool automatic, float level) {
  const BallSim& b = g_ballSim;
  if (!usable(p) || p->controller == nullptr || b.lastToucher == nullptr || b.lastToucher->team == nullptr) return false;
  HumanController* c = p->controller;
  const float toBall = dist(pos(p), ball());
  if (automatic) {
    if (toBall < 128.0f) return false;
    const int32_t attackedEnd = 1 - (b.lastToucher->team->side & 1);
    if (toBall < 192.0f && FIELD_inTeamPenaltyArea(attackedEnd, &ball(), 0.0f) &&
        FIELD_inTeamPenaltyArea(attackedEnd, &pos(p), 0.0f))
      return false;
  }
  const int32_t sinceSwitch = now() - c->switchTick;
  const int32_t sinceCall = now() - g_call.tick;
  int32_t cycle = 0;
  if (automatic) {
    if (sinceSwitch < 75 || sinceCall < 20) return false;
  } else {
    // Presses in quick succession go round 0, 1, 2 (a value another switch left starts it again).
    if (sinceSwitch >= 1 && sinceSwitch < 120 && c->switchValue >= 0 && c->switchValue < 2) cycle = c->switchValue + 1;
    if (sinceCall < 10 && sinceSwitch > 10) return false;
  }
  PosAnaGrid* grid = POSANA_getEngineGrid();
  if (grid == nullptr) return false;
  AiTeam* t = p->team;
  AiPlayer* winner = nullptr;
  AiPlayer* nearestAngle = nullptr;
  AiPlayer* nearestBall = nullptr;
  float winnerScore = FLT_MAX, pScore = FLT_MAX, minA = FLT_MAX, minB = FLT_MAX;
  float winnerA = 0.0f, winnerB = 0.0f, pA = 0.0f, pB = 0.0f;
  const bool wide = std::fabs(ball().x) > kWingX.Get();
  for (int32_t i = 1; i < TEAM_countedPlayers(t); ++i) {
    AiPlayer* q = t->players[i];
    if (!usable(q) || q == t->goalkeeper) continue;
    float qb = 0.0f, qa = 0.0f;
    if (!gridInfo(grid, q, &qb, &qa)) continue;
    const float score = switchScore(qb, qa);
    if (q == p) {
      pScore = score;
      pA = qa;
      pB = qb;
    }
    // The alternates of a manual press: the best-facing player near the ball and the nearest.
    if (q == p || q->controller == nullptr) {
      const bool nearBall = std::fabs(pos(q).x - ball().x) <= 1040.0f && std::fabs(pos(q).z - ball().z) <= 1040.0f;
      if ((nearBall || wide) && std::fabs(qa) < minA) {
        minA = std::fabs(qa);
        nearestAngle = q;
      }
      if (qb < minB) {
        minB = qb;
        nearestBall = q;
      }
    }
    if (!automatic && (q->controller != nullptr || now() - q->controlTick < 20)) continue;
    if (score < winnerScore) {
      winnerScore = score;
      winner = q;
      winnerA = qa;
      winnerB = qb;
    }
  }
  if (winner == nullptr || winner == p) return false;
  if (!automatic) {
    // A press from the nearest player goes to the best-facing one and the other way round (never back
    // to himself: a press always moves the controller).
    if (p == nearestBall && nearestAngle != nullptr && nearestAngle != p)
      winner = nearestAngle;
    else if (p == nearestAngle && nearestBall != nullptr && nearestBall != p)
      winner = nearestBall;
  } else {
    if (t->humanCount > 1) return false;
    const int32_t s = stateOf(p);
    if (s == ACTIONSTATE_DRIBBLE || s == ACTIONSTATE_TRAP || s == ACTIONSTATE_UNUSED40) return false;
    if (padInput9Recent(p)) return false;
    int32_t touch = 0;
    if (BALL_getScheduledTouch(nullptr, &touch, nullptr) && touch - now() > 20 && dist(pos(winner), ball()) > 384.0f)
      return false;
    const AiPlayer* lt = b.lastToucher;
    const bool carried = b.holder == lt || stateOf(lt) == ACTIONSTATE_DRIBBLE;
    const AiTeam* owner = TEAM_getTeamInPossession();
    if (carried && owner != nullptr && owner->possessionTicks > 0 && !outOfPosition(pB, pA, level)) return false;
    if (outOfPosition(winnerB, winnerA, level)) return false;
    if (!(AIMATH_evalCurve(30, level) * pScore > winnerScore)) return false;
  }
  c->switchTick = now();
  float stick = 0.0f;
  if (!CONTROLLER_getStickDirection(c, &stick)) stick = 0.0f;
  const bool wasTrapping = stateOf(p) == ACTIONSTATE_TRAP;
  CONTROL_switchPlayer(p, winner, true, automatic ? 1 : 0, automatic ? -1 : cycle);
  g_call = InterceptCall{now(), b.lastToucher, stick};
  if (wasTrapping)
    AiPlayer::SetActionState(p, ACTIONSTATE_BLOCK, false, 0, 0);
  else if (toBall > 288.0f && stateOf(p) != ACTIONSTATE_PLAY && p != t->goalkeeper)
    AiPlayer::SetActionState(p, ACTIONSTATE_PLAY, false, 0, 0);
  return true;
}

void CHASE_autoSwitchUpdate() {
  if (SETPIECE_isFreeKickUntouched()) return;
  const AiTeam* owner = TEAM_getTeamInPossession();
  if (owner == nullptr || owner->opponent == nullptr) return;
  AiPlayer* human = TEAM_findHumanPlayer(owner->opponent->index);
  if (!usable(human) || human->controller == nullptr || padInput(human, 10)) return;
  const float level = human->controller->autoSwitchLevel;
  if (level > 0.0f) CHASE_switchHumanPlayer(human, true, level);
}

bool CHASE_isRecentInterceptCall(AiPlayer* p) {
  const int32_t since = now() - g_call.tick;
  if (p == nullptr || since < 0 || since > 25) return false;
  float stick = 0.0f;
  if (p->controller != nullptr && CONTROLLER_getStickDirection(p->controller, &stick)) {
    if (std::fabs(ANGLE_wrap(stick - g_call.stick)) <= 0.0611111f) return true;
    g_call = InterceptCall{-1000, nullptr, 0.0f};
    return false;
  }
  return p->controller != nullptr && since < 10;
}
