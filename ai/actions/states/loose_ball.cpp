// The loose-ball step and the ball states' services to the set pieces.
#include <algorithm>
#include <cmath>

#include "ai/actions/states/action_queries.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/actions/states/open_play.h"
#include "ai/actions/states/set_piece_support.h"
#include "ai/actions/states/trap_state.h"
#include "ai/defence/interface.h"
#include "ai/kicks/ball/kick_solver.h"
#include "animation/sequence.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/players/players.h"
#include "match/setpieces/restart.h"

// Answers questions about a restart (who takes it, where he aims, who can receive a lay-off, where
// the kick should go) and, in open play, gives a player control of a ball his side does not have
// at its feet. SETPIECE_adjustKickTarget takes a point and tick from SETPIECE_pointAtHeight, then
// asks SETPIECE_predictRunnerPos where the players will be by then. The helpers share g_aiEngine,
// g_ballSim and the players' set-piece views. This variable keeps the recorded kick's flight
// serial, which is compared with the ball's current one.
int32_t g_freeKickTouchSerial = -1;

namespace {

// Distance covered per tick, as SETPIECE_predictRunnerPos multiplies it by a tick count.
constexpr float kRunnerSpeed = 7.0f;

int32_t now() { return g_aiEngine.matchTick; }
int32_t stateOf(const AiPlayer* p) { return p->actionState.state; }
float distXZ(const Vec3& a, const Vec3& b) { return MATH_sqrt((b.x - a.x) * (b.x - a.x) + (b.z - a.z) * (b.z - a.z)); }
// Headings count from +z towards +x, the convention along() uses too, so walking the distance
// along this heading leads from a to b.
float headingTo(const Vec3& a, const Vec3& b) { return MATH_atan2(b.x - a.x, b.z - a.z); }
Vec3 along(const Vec3& from, float distance, float h) {
  return {from.x + MATH_sin(h) * distance, from.y, from.z + MATH_cos(h) * distance};
}

// Every player of both sides on the pitch, in side and squad order.
template <class Fn>
void forEachPlayer(Fn fn) {
  for (int32_t side = 0; side < 2; ++side) {
    AiTeam* t = TEAM_get(side);
    if (t == nullptr) continue;
    for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i)
      if (AiPlayer* p = t->players[i]; p != nullptr && p->actor != nullptr) fn(p, side);
  }
}

// Out of the set pieces' searches: excluded, injured, or in a state the searches skip.
bool unavailable(const AiPlayer* p) {
  return p->searchExcluded != 0 || p->injured != 0 || (ACTION_stateFlags(p) & ACTIONFLAG_NOT_AVAILABLE) != 0;
}

const Vec3& restartSpot() { return g_aiEngine.restartSpot; }
// The mask keeps the result 0 or 1, so it can be compared with a side index even if restartTeam is
// -1, which reads as side 1.
int32_t restartSide() { return g_aiEngine.restartTeam & 1; }

}  // namespace

void SETPIECE_resetKickSerial() { g_freeKickTouchSerial = -1; }

// Only players in states 43 to 47 have their view written; the global is set whether or not there
// are such players.
void SETPIECE_recordKickSerial(int32_t serial) {
  forEachPlayer([serial](AiPlayer* p, int32_t) {
    if (stateOf(p) >= 43 && stateOf(p) <= 47) SETPIECE_view(p)->kickSerial = serial;
  });
  g_freeKickTouchSerial = serial;
}

int32_t SETPIECE_getKickSerial() { return g_freeKickTouchSerial; }

bool SETPIECE_isFreeKickUntouched() { return g_ballSim.flightSerial == g_freeKickTouchSerial; }

bool SETPIECE_anyPlayerWaiting() {
  bool waiting = false;
  forEachPlayer([&waiting](AiPlayer* p, int32_t) { waiting = waiting || (stateOf(p) >= 45 && stateOf(p) <= 47); });
  return waiting;
}

void SETPIECE_placeAtSlot(AiPlayer* p, const Vec3* point) {
  if (p == nullptr || p->actor == nullptr || point == nullptr) return;
  AiPlayer::PlaceAt(p, point);
  AiPlayer::SetDesiredSpeed(p, std::min(0.0f, p->actor->maxSpeed));
  BODY_setMoveTarget(p->actor, point, 1);
  ACTION_facePoint(p, &g_ballSim.livePos);
}

// Pass 1 wants a team-mate no nearer the goal line than the spot and on the wanted side of it,
// pass 2 drops the side and pass 3 drops the depth. The nearest man of the first pass that finds
// one wins, even if a later pass would offer a closer one.
AiPlayer* SETPIECE_findLayoffPartner(AiPlayer* taker) {
  if (taker == nullptr || taker->team == nullptr) return nullptr;
  const Vec3& s = restartSpot();
  const bool footLeft = AiPlayer::GetPreferredFoot(taker) == 1;
  AiTeam* t = taker->team;
  for (int32_t pass = 1; pass <= 3; ++pass) {
    AiPlayer* best = nullptr;
    float bestDist = 0.0f;
    for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
      AiPlayer* q = t->players[i];
      if (q == nullptr || q == taker || q->actor == nullptr || q->role == 0 || unavailable(q)) continue;
      const Vec3& at = *q->Position();
      if (pass != 3 && std::fabs(at.z) > std::fabs(s.z)) continue;
      // For a spot at negative z and a taker whose foot is not 1, this keeps players with x at or
      // above the spot's. Either the other foot or the other half flips the side, and both
      // together restore it.
      if (pass != 2 && !(((s.z < 0.0f) != footLeft) != (at.x < s.x))) continue;
      const float d = distXZ(at, s);
      if (best == nullptr || d < bestDist) {
        best = q;
        bestDist = d;
      }
    }
    if (best != nullptr) return best;
  }
  return nullptr;
}

void SETPIECE_predictRunnerPos(AiPlayer* p, int32_t ticks, Vec3* out) {
  *out = *p->Position();
  if (stateOf(p) != ACTIONSTATE_SETPIECE_POSITION) return;
  const SetPieceView* v = SETPIECE_view(p);
  // Before the run starts, only the ticks after its start count. At tick 100 with a start at 110,
  // a look 30 ticks ahead gives 20 ticks of running, or 140 units; a look 10 ahead gives 0 and
  // leaves him where he stands.
  const int32_t r = now() >= v->runStartTick ? ticks : now() + ticks - v->runStartTick;
  if (r <= 0) return;
  const float d = distXZ(*out, v->finalPoint);
  // Capped at the remaining distance, so the prediction never runs past finalPoint.
  const float step = std::min(d, kRunnerSpeed * static_cast<float>(r));
  if (d > 0.0f) *out = along(*out, step, headingTo(*out, v->finalPoint));
}

// Finds where a flight of the given ticks comes down through a height, treating the path as a
// parabola symmetric about its midpoint. With an apex of 128, a height of 96 and 1000 units to
// cover, the root is 0.5, so the point lies 500 + 250 = 750 units along, and a 40-tick flight gets
// there at tick 30.
void SETPIECE_pointAtHeight(const Vec3* from, const Vec3* to, int32_t ticks, float height, Vec3* outPoint,
                            int32_t* outTicks) {
  const float c = distXZ(*from, *to);
  const float e = BALL_apexHeightFor(0.0f, 0.0f, static_cast<float>(ticks));
  // Keeps the root below from going negative: a height above the apex yields the midpoint of the
  // flight.
  height = std::min(height, e);
  const float g = c * 0.5f;
  const float h = e > 0.0f ? g * MATH_sqrt((e - height) / e) : 0.0f;
  if (outPoint != nullptr) {
    *outPoint = along(*from, g + h, headingTo(*from, *to));
    outPoint->y = height;
  }
  if (outTicks != nullptr) *outTicks = c > 0.0f ? static_cast<int32_t>((g + h) / c * static_cast<float>(ticks)) : 0;
}

void SETPIECE_adjustKickTarget(AiPlayer* taker, int32_t ticks, Vec3* target) {
  if (taker == nullptr || target == nullptr) return;
  const Vec3& ball = g_ballSim.livePos;
  Vec3 p{};
  int32_t t = 0;
  SETPIECE_pointAtHeight(&ball, target, ticks, 96.0f, &p, &t);
  // Players are measured from a point 48 units beyond where the ball drops to 96, not from the
  // target itself.
  const Vec3 q = along(p, 48.0f, headingTo(ball, p));
  AiPlayer* nearest[2] = {nullptr, nullptr};
  float nearestDist[2] = {0.0f, 0.0f};
  Vec3 nearestAt[2] = {};
  forEachPlayer([&](AiPlayer* r, int32_t side) {
    Vec3 at{};
    SETPIECE_predictRunnerPos(r, t, &at);
    // Slot 0 is the restarting side's nearest player, slot 1 the other side's.
    const int32_t k = side == restartSide() ? 0 : 1;
    const float d = distXZ(at, q);
    if (nearest[k] == nullptr || d < nearestDist[k]) {
      nearest[k] = r;
      nearestDist[k] = d;
      nearestAt[k] = at;
    }
  });
  int32_t k = 0;
  float limit = 0.0f;
  // The rating decides whom the kick drifts towards: 0 pulls it to the nearest opponent, 1 leaves
  // it alone, and the others pull it to the taker's own side, with a longer reach for higher
  // ratings.
  switch (AiPlayer::GetAttributeRating(taker, 6)) {
    case 0: k = 1, limit = 144.0f; break;
    case 1: return;
    case 2: limit = 144.0f; break;
    default: limit = AiPlayer::GetAttributeRating(taker, 12) == 3 ? 288.0f : 192.0f; break;
  }
  if (nearest[k] == nullptr) return;
  // The target shifts by the player's distance from q, up to the limit: with a limit of 144, a man
  // 100 away moves it 100 and a man 200 away moves it 144.
  const float move = std::min(nearestDist[k], limit);
  const float y = target->y;
  *target = along(*target, move, headingTo(q, nearestAt[k]));
  target->y = y;
}

AiPlayer* SETPIECE_getTaker() {
  if (g_aiEngine.restartTaker != nullptr) return g_aiEngine.restartTaker;
  AiPlayer* found = nullptr;
  forEachPlayer([&found](AiPlayer* p, int32_t) {
    const int32_t s = stateOf(p);
    if (found == nullptr && (s == 42 || s == 43 || s == 45)) found = p;
  });
  return found;
}

namespace {
// Must list the same states as the search in SETPIECE_getTaker. A restartTaker in some other state
// fails this test, and the aim getters then return 0, as they do when there is no taker.
bool aims(const AiPlayer* p) {
  const int32_t s = p != nullptr ? stateOf(p) : -1;
  return s == 42 || s == 43 || s == 45;
}
}  // namespace

float SETPIECE_getTakerAimHeading(AiPlayer* p) {
  if (p == nullptr) p = SETPIECE_getTaker();
  return aims(p) ? SETPIECE_view(p)->aimHeading : 0.0f;
}

float SETPIECE_getTakerAimElevation(AiPlayer* p) {
  if (p == nullptr) p = SETPIECE_getTaker();
  return aims(p) ? SETPIECE_view(p)->aimElevation : 0.0f;
}

// Fails when the clip or either of its two events is absent, leaving outTarget untouched and
// outTicks at 0; SETPIECE_getKickSpot relies on that to keep its default.
bool SETPIECE_layoffTarget(AiPlayer* partner, Vec3* outTarget, int32_t* outTicks) {
  if (outTicks != nullptr) *outTicks = 0;
  if (partner == nullptr) return false;
  const SetPieceView* v = SETPIECE_view(partner);
  const Animation::Sequence* clip = CARRIER_sequence(v->layoffSequence);
  const Animation::SequenceEvent* touch = clip != nullptr ? clip->FindEvent(28) : nullptr;
  const Animation::SequenceEvent* direction = clip != nullptr ? clip->FindEvent(21) : nullptr;
  if (touch == nullptr || direction == nullptr) return false;
  const RestartStep* slot = RESTART_getPlayerSlot(partner);
  const Vec3 from = slot != nullptr ? slot->position : *partner->Position();
  const Vec3 goal{0.0f, 0.0f, AiPlayer::GetAttackDirSign(partner) * g_fieldGeometry.halfLength};
  const float s = v->footFlag ? -0.25f : 0.25f;
  const float h = ANGLE_wrap(headingTo(from, goal) - direction->Float(0) + s);
  // The heading was worked out from the partner's slot, but the distance is laid off from
  // layoffSpot. The cast reads the event value as unsigned 16 bits, so the distance cannot be
  // negative.
  if (outTarget != nullptr) *outTarget = along(v->layoffSpot, static_cast<float>(static_cast<uint16_t>(touch->v[3])), h);
  if (outTicks != nullptr) *outTicks = touch->Int(0) - touch->tick;
  return true;
}

void SETPIECE_getKickSpot(Vec3* out) {
  *out = restartSpot();
  bool found = false;
  forEachPlayer([&](AiPlayer* p, int32_t side) {
    if (found || side != restartSide() || stateOf(p) != 44 || !SETPIECE_view(p)->hasLayoffEvent) return;
    // A partner whose clip gives no target leaves the restart spot in out, and the search goes on
    // to the next player.
    found = SETPIECE_layoffTarget(p, out, nullptr);
  });
}

// ---------------------------------------------------------------------------------------------------
// The loose ball

namespace {

// The side's set-piece runner who meets the falling ball: the "early" one (arriving from 10 ticks
// before the landing to 20 after) unless a "late" one, there 10 or more before, is 20 ticks better.
AiPlayer* runnerForLandingBall(AiTeam* t, int32_t b, const Vec3& landing) {
  AiPlayer *early = nullptr, *late = nullptr;
  float earlyD = 0.0f, lateD = 0.0f;
  for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
    AiPlayer* p = t->players[i];
    if (p == nullptr || p->actor == nullptr || stateOf(p) != ACTIONSTATE_SETPIECE_POSITION) continue;
    // A run at 9.5 a tick must arrive before the landing.
    if (distXZ(*p->Position(), landing) * 2.0f / 19.0f > static_cast<float>(b)) continue;
    Vec3 meet{};
    float tick = 0.0f;
    CHASE_interceptBall(p, 7.0f, 48.0f, &meet, &tick, nullptr, true, nullptr);
    // A post guard is considered only if he meets the ball within 144 units of where he stands.
    if (SETPIECE_view(p)->postGuard && distXZ(meet, *p->Position()) > 144.0f) continue;
    // Negative means he is there before the landing. With 30 ticks to go, a meeting at tick 25
    // gives -5 and counts as early, one at 18 gives -12 and counts as late, and one at 50 gives 20
    // and is dropped.
    const float d = tick - static_cast<float>(b);
    if (d > -10.0f && d < 20.0f) {
      if (early == nullptr || d < earlyD) early = p, earlyD = d;
    } else if (d <= -10.0f) {
      if (late == nullptr || d < lateD) late = p, lateD = d;
    }
  }
  // An early man at 15 loses to a late one at -12, 27 ticks apart, but an early man at 5 keeps the
  // ball, being only 17 behind.
  if (early != nullptr && late != nullptr && earlyD - lateD > 20.0f) return late;
  return early != nullptr ? early : late;
}

}  // namespace

void LOOSEBALL_update() {
  const BallSim& ball = g_ballSim;
  if ((ball.ballFlags & BALL_BF_PLACED) != 0 || g_aiEngine.gameState != AI_GS_IN_PLAY) return;
  for (int32_t side = 0; side < 2; ++side) {
    AiTeam* t = TEAM_get(side);
    if (t == nullptr || TEAM_getPlayerWithBallAtFeet(t) != nullptr) continue;
    // A ball an opponent holds is not loose, however long since his last touch: the defenders win it
    // by closing him down and tackling, never by being handed control of it.
    if (ball.holder != nullptr && ball.holder->team != t) continue;
    // Nor is a flight the side let run (a receiver stepping out of its way, a team-mate leaving it to
    // his keeper): its first to the ball is most often the very player who let it go, and handed it he
    // would be sent into TRAP and out again every tick until somebody touches it.
    if (g_trapSides[side].releasedBallSerial == ball.flightSerial) continue;
    // Ticks left until the landing, 0 once it is past: a landing at tick 60 of a flight aged 45
    // leaves 15.
    const int32_t b = std::max(BALL_getLandingTick(0) - ball.flightAge, 0);
    Vec3 landing = ball.livePos;
    BALL_getFuturePos(b, true, &landing);
    AiPlayer* taker = runnerForLandingBall(t, b, landing);
    // Set-piece runners have first claim; the general chase is asked only once the flight is over
    // 25 ticks old.
    if (taker == nullptr && ball.flightAge > 25) {
      float tick = 0.0f;
      AiPlayer* first = CHASE_firstToLooseBall(150.0f, &tick, side);
      if (first != nullptr && tick <= 150.0f) taker = first;
    }
    if (taker != nullptr) AiPlayer::GainBallControl(taker, 0);
  }
}
