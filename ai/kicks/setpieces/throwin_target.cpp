// The throw-in's ring search: where exactly a throw to the chosen receiver goes, and how long it flies.
// Candidate points ahead of him on three rings are weighed against the opponents near the throw's line
// (who gets there first, who stands in the line, how useful the point is going forward); a special
// throw (a pressed or long one, or one turned away) scores differently and may turn away from danger.
// Also the kick log the search consults.
#include <cmath>
#include <cstring>

#include "ai/actions/interface.h"
#include "ai/actions/states/open_play.h"
#include "ai/defence/chase.h"
#include "ai/kicks/ball/kick_solver.h"
#include "ai/kicks/setpieces/throwin.h"
#include "animation/match_actor.h"
#include "foundation/system/tunable.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"

// The three rings' radii ahead of the receiver, in feet (x 16 in pitch units).
Tunable<int32_t> kLeadRing0{"THROUGHPASS_LEADING_DIST_LV0"};
Tunable<int32_t> kLeadRing1{"THROUGHPASS_LEADING_DIST_LV1"};
// This ring also sets how far markThreats continues the throw's line beyond the receiver, so a
// larger value lengthens that line and lets opponents farther from it count as threats.
Tunable<int32_t> kLeadRing2{"THROUGHPASS_LEADING_DIST_LV2"};

// Static storage starts zeroed, so every record is invalid and KICKLOG_CountRecent gives 0 even
// before KICKLOG_reset has run.
KickLog g_kickLog;

namespace {

constexpr int32_t kMaxCandidates = 75;
// Ten yards. A receiver nearer than this gets a plain throw, and a lead point nearer than this to
// the ball adds the extra first candidate in THROWIN_FindTarget.
constexpr float kNear = 480.0f;
constexpr float kSixth = 1.0f / 6.0f;

int32_t now() { return g_aiEngine.matchTick; }
const FieldGeometry& field() { return g_fieldGeometry; }
float distXZ(const Vec3& a, const Vec3& b) { return std::sqrt(MATH_distSqXZ(&a, &b)); }
float headingXZ(const Vec3& from, const Vec3& to) { return ANGLE_headingXZ(&from, &to); }
Vec3 along(const Vec3& from, float distance, float heading) {
  Vec3 out{};
  MATH_pointAtHeading(&from, distance, heading, &out);
  out.y = 0.0f;
  return out;
}
float lerp(float a, float b, float t) { return a + (b - a) * t; }
float facingOf(const AiPlayer* p) { return p->actor != nullptr ? p->actor->heading : 0.0f; }
float attackSign(const AiPlayer* p) { return AiPlayer::GetAttackDirSign(p); }

// Linear between the rows' breakpoints, flat beyond the ends.
struct SpeedRow {
  float distance, low, high;
};
// Read for kind 4 by the receiver's distance to the point; kThrowRows serves the other kinds by
// the throw's length. FindTarget gives all its candidates kind 4, so this table sets the speeds of
// the whole ring search.
constexpr SpeedRow kReceiverRows[] = {{320, 10, 18}, {560, 14, 22}, {800, 16, 28}, {1120, 18, 33}};
constexpr SpeedRow kThrowRows[] = {{400, 10, 14}, {800, 14, 17}, {1200, 17, 20}, {1600, 20, 25}};

// The rows must rise strictly in distance, since the interpolation divides by the gap between
// neighbours. In kReceiverRows a distance of 680 lies halfway between 560 and 800, which gives low
// 15 and high 25.
template <size_t N>
void rangeOf(const SpeedRow (&rows)[N], float d, float* low, float* high) {
  if (d <= rows[0].distance) {
    *low = rows[0].low;
    *high = rows[0].high;
    return;
  }
  for (size_t i = 1; i < N; ++i) {
    if (d <= rows[i].distance) {
      const float t = (d - rows[i - 1].distance) / (rows[i].distance - rows[i - 1].distance);
      *low = lerp(rows[i - 1].low, rows[i].low, t);
      *high = lerp(rows[i - 1].high, rows[i].high, t);
      return;
    }
  }
  *low = rows[N - 1].low;
  *high = rows[N - 1].high;
}

// Only the length matters for the time, so the way is laid along +z from the origin. The result is
// the ball's rolling time, used here as the measure of a throw's duration.
float ticksAt(float distance, float speed) {
  const Vec3 from{0.0f, 0.0f, 0.0f}, to{0.0f, 0.0f, distance};
  return BALL_rollTimeForDistance(&from, &to, speed);
}

// The slot of a player in his side's list, -1 when he is not in it.
int32_t slotOf(const AiPlayer* p) {
  // The slot must be the index into the team's player list, because predictPlaces uses it to read
  // the array filled by TEAM_predictPositions.
  const AiTeam* t = p != nullptr ? p->team : nullptr;
  for (int32_t i = 0; t != nullptr && i < TEAM_countedPlayers(t) && i < TEAM_PLAYERS; ++i)
    if (t->players[i] == p) return i;
  return -1;
}

// Everything one search keeps.
struct Search {
  // Lives for one THROWIN_FindTarget call only, so raw player pointers are fine here. The weigh
  // member is given pointers to marked and markedAhead of this same object, so a copy made after
  // that set-up would still point into the first one.
  AiPlayer* thrower;
  AiPlayer* receiver;
  // R is the receiver's position or the caller's override, K the ball's live position; both are
  // flattened to the ground so that distances and headings stay in the XZ plane.
  Vec3 R, K;
  float passing;
  bool special, contested;
  // The arrays marked, shares, markedAhead and markedStretched run in parallel: index k is the
  // same opponent in each, and only the first markedCount entries count.
  AiPlayer* marked[TEAM_PLAYERS];
  int32_t markedCount;
  // Starts at zero and is handed to the evaluation of each valid candidate; the opponent with the
  // largest share afterwards is taken as the main threat.
  float shares[TEAM_PLAYERS];
  CandidateSearch weigh;
  // Where the players will be, predicted once for every candidate: the receiver 8 ticks ahead (0 for a
  // special throw) and stretched by his stopping way; each marked opponent as far ahead as the
  // evaluation sees him, and stretched (the special throw's most threatening one).
  Vec3 receiverAhead, receiverStretched;
  Vec3 markedAhead[TEAM_PLAYERS], markedStretched[TEAM_PLAYERS];
};

// The search's predictions of the receiver's and the opponents' places (TEAM_predictPositions).
void predictPlaces(Search* s) {
  // Needs the marked list, so markThreats must have run first. Each predicted place falls back to
  // the player's current position when he has no slot or the prediction returned too few points.
  Vec3 points[TEAM_PLAYERS];
  const AiTeam* own = s->receiver->team;
  const int32_t slot = slotOf(s->receiver);
  // Must agree with weigh.aheadTicks in THROWIN_FindTarget, which tells the evaluation how far
  // ahead these places were taken.
  const int32_t ahead = s->special ? 0 : 8;
  s->receiverAhead = s->receiverStretched = *s->receiver->Position();
  if (own != nullptr && slot >= 0) {
    if (TEAM_predictPositions(own->index, ahead, false, points) > slot) s->receiverAhead = points[slot];
    if (TEAM_predictPositions(own->index, 8, true, points) > slot) s->receiverStretched = points[slot];
  }
  s->receiverAhead.y = s->receiverStretched.y = 0.0f;
  const AiTeam* them = s->thrower->team != nullptr ? s->thrower->team->opponent : nullptr;
  if (them == nullptr || s->markedCount == 0) return;
  Vec3 stretched[TEAM_PLAYERS];
  const int32_t n = TEAM_predictPositions(them->index, ahead, false, points);
  const int32_t m = TEAM_predictPositions(them->index, 8, true, stretched);
  for (int32_t k = 0; k < s->markedCount; ++k) {
    const int32_t i = slotOf(s->marked[k]);
    s->markedAhead[k] = i >= 0 && i < n ? points[i] : *s->marked[k]->Position();
    s->markedStretched[k] = i >= 0 && i < m ? stretched[i] : *s->marked[k]->Position();
    s->markedStretched[k].y = 0.0f;
  }
}

// The opponents who threaten the throw: near the line from the thrower to the receiver, continued
// LV2 x 16 beyond him.
void markThreats(Search* s) {
  // Projects each opponent onto the line from the thrower through the receiver and keeps those
  // whose distance to it is at most two thirds of its length: on a line of 1200, up to 800 to
  // either side. The goalkeeper counts as well.
  s->markedCount = 0;
  const AiTeam* them = s->thrower->team != nullptr ? s->thrower->team->opponent : nullptr;
  if (them == nullptr) return;
  const Vec3 a = *s->thrower->Position();
  const float reach = static_cast<float>(kLeadRing2.Get()) * 16.0f;
  const Vec3 b = along(s->R, reach, headingXZ(a, s->R));
  const float dx = b.x - a.x, dz = b.z - a.z;
  const float lenSq = dx * dx + dz * dz;
  const float L = std::sqrt(lenSq);
  for (int32_t i = 0; i < TEAM_countedPlayers(them); ++i) {
    AiPlayer* o = them->players[i];
    if (o == nullptr || o->actor == nullptr) continue;
    const Vec3& p = *o->Position();
    // t is the share of the way along the line, 0 at the thrower and 1 at the far end. A line of
    // no length gives -1, which avoids the division and leads to the plain distance test below.
    const float t = lenSq > 0.0f ? ((p.x - a.x) * dx + (p.z - a.z) * dz) / lenSq : -1.0f;
    bool marked = false;
    if (t >= 0.0f && t <= 1.0f) {
      const Vec3 foot{a.x + t * dx, 0.0f, a.z + t * dz};
      marked = distXZ(p, foot) <= L * (2.0f / 3.0f);
    } else {
      // Outside the line's ends the distance to the thrower counts. A player past the far end is
      // more than the full length away from him and so never passes; in effect this admits
      // opponents behind the thrower.
      marked = distXZ(p, a) <= L * (2.0f / 3.0f);
    }
    if (marked) s->marked[s->markedCount++] = o;
  }
}

// The receiver's arrival at the candidate and the candidate's factors; false (invalid) when even the
// slow throw would be there no later than he.
void evaluate(Search* s, ThrowCandidate* c) {
  // Works out the receiver's arrival first, since the throw's times are judged against it. The
  // arrival is stored even when the candidate turns out invalid, but the factors are filled only
  // for a valid one.
  AiPlayer* r = s->receiver;
  const float v = PLAYER_bodySpeed(r);
  const float moveHeading = PLAYER_bodyMoveHeading(r);
  Vec3 P0 = s->receiverAhead;
  // When the point lies more than a quarter turn off his movement he must first stop, so his run
  // is measured from where his momentum carries him.
  if (std::fabs(ANGLE_wrap(headingXZ(*r->Position(), c->target) - moveHeading)) > 0.25f) P0 = s->receiverStretched;
  float d = 0.0f, h = 0.0f;
  MATH_distAndHeadingXZ(&P0, &c->target, &d, &h);
  float run = 0.0f;
  if (s->special) {
    run = CHASE_timeToReachTurnAround(r, d, h, 9.0f);
  } else if (THROWIN_FacingAway(r, &c->target)) {
    run = CHASE_timeToReachFacing(r, d, h, 9.0f);
  } else {
    run = THROWIN_TurnRunTime(r, d, h, 9.0f, 8);
  }
  float T = run + 2.0f;
  // Close to the point compared with his speed he cannot simply run onto it, so a minimum time
  // applies. At speed 8 this holds for points nearer than 80, and T is at least (8 + 8.5) x 2.5 =
  // 41.25 ticks.
  if (d < 1.25f * v * v) T = std::fmax(T, (v + 8.5f) * 2.5f);
  c->arrival = T;
  const float throwDistance = distXZ(s->K, c->target);
  const float slow = THROWIN_SlowTicks(c->kind, d, throwDistance, s->passing, s->special);
  // Strictly greater: if even the slowest throw arrives in the same tick as the receiver or
  // earlier, he cannot meet it and the point is dropped.
  c->valid = slow > T ? 1 : 0;
  if (c->valid == 0) return;
  // The ball is never assumed to arrive before the receiver: the quick throw's time is raised to
  // his arrival when he is the later one.
  const float U = std::fmax(THROWIN_FastTicks(c->kind, d, throwDistance, s->passing, s->special, s->contested), T);
  THROWIN_EvaluateCandidate(&s->weigh, U, c, s->shares);
}

// A special throw turns away from its most threatening opponent, or a little to the side whose nearest
// opponent is farther; the receiver's time grows for a turned or long throw.
void adjustSpecial(Search* s, int32_t threat, Vec3* target, float* arrival) {
  // Changes only the direction from the ball; the length of the throw stays. The result is not
  // evaluated again, so the caller measures its distances afterwards.
  const Vec3& K = s->K;
  const float d = distXZ(K, *target);
  const float h = headingXZ(K, *target);
  if (threat >= 0) {
    const Vec3& P = s->markedStretched[threat];
    const float dx = target->x - K.x, dz = target->z - K.z;
    const float lenSq = dx * dx + dz * dz;
    const float t = lenSq > 0.0f ? ((P.x - K.x) * dx + (P.z - K.z) * dz) / lenSq : 0.0f;
    const float off = ANGLE_wrap(headingXZ(K, P) - h);
    // The threat counts only if he stands between a tenth of the way and a fifth beyond the
    // target, more than 96 from the ball and within about 20 degrees of the line. The throw then
    // turns by half his offset to the other side: at +0.04 turn it goes to -0.02, leaving 0.06
    // between them.
    if (t > 0.1f && t < 1.2f && t * std::sqrt(lenSq) > 96.0f && std::fabs(off) < 0.0556f) {
      *target = along(K, d, ANGLE_wrap(h - off * 0.5f));
      *arrival *= 1.3f;
      return;
    }
  }
  const int32_t side = s->thrower->team != nullptr ? s->thrower->team->index : 0;
  // After two or more first-time kicks in a row by this side within 300 ticks the throw is turned
  // by 20 degrees instead of 10.
  const float turn = KICKLOG_CountRecent(side, 300) > 1 ? 0.05556f : 0.02778f;
  const Vec3 left = along(K, d, ANGLE_wrap(h + turn)), right = along(K, d, ANGLE_wrap(h - turn));
  const int32_t them = side ^ 1;
  float dl = 0.0f, dr = 0.0f;
  // A side without any opponent leaves its distance meaningless, so the choice below tests these
  // flags before comparing; with a flag missing or equal distances the left point is taken.
  const bool hasLeft = TEAM_nearestPlayerTo(them, &left, &dl) != nullptr;
  const bool hasRight = TEAM_nearestPlayerTo(them, &right, &dr) != nullptr;
  *target = (!hasLeft || !hasRight || dl >= dr) ? left : right;
  if (d > 1440.0f) *arrival *= 1.3f;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Throw types and speeds

int32_t THROWIN_TypeChance(const AiPlayer* thrower) {
  // Adding the id lets different throwers change their chance at different ticks. For tick 4510
  // and id 20, 4530 / 30 = 151, which gives 51.
  const int32_t id = thrower != nullptr ? thrower->playerId : 0;
  const int32_t c = ((now() + id) / 30) % 100;
  // The remainder of a negative sum is negative in C++, so it is moved back into 0..99.
  return c < 0 ? c + 100 : c;
}

// The first matching test wins, so the order of the tests sets their priority. They all share one
// chance c instead of drawing anew, so in an unchanged situation the answer holds until c changes.
int32_t THROWIN_ChooseThrowType(AiPlayer* thrower, const AiPlayer* receiver) {
  if (thrower == nullptr || receiver == nullptr) return 0;
  const int32_t c = THROWIN_TypeChance(thrower);
  const Vec3& T = *thrower->Position();
  const Vec3& R = *receiver->Position();
  const float d = distXZ(T, R);
  if (d < kNear) return 0;
  const auto percent = [](float x) { return static_cast<int32_t>(x * 100.0f); };
  // The chance of type 1 grows with distance: at 1200, halfway from 480 to 1920, it is about 40
  // percent.
  if (g_ballSim.holder != thrower && c < percent(AIMATH_remapClamped(d, 480.0f, 1920.0f, 0.0f, 0.8f))) return 1;
  const float toReceiver = headingXZ(T, R);
  const float t = std::fabs(ANGLE_wrap(toReceiver - facingOf(thrower)));
  // Starts at 30 percent once the receiver is more than 60 degrees off the thrower's facing and
  // reaches 80 percent at 120 degrees; at 90 degrees it is about 55.
  if (t > kSixth && c < percent(AIMATH_remapClamped(t, kSixth, 2.0f * kSixth, 0.3f, 0.8f))) return 5;
  if (d > 1440.0f && c < percent(AIMATH_remapClamped(d, 1440.0f, 2880.0f, 0.1f, 0.8f))) return 4;
  if (AiPlayer::IsContestingBall(thrower)) return 2;
  const int32_t them = thrower->team != nullptr ? thrower->team->index ^ 1 : 1;
  float od = 0.0f;
  if (const AiPlayer* o = TEAM_nearestPlayerTo(them, &T, &od)) {
    const float off = std::fabs(ANGLE_wrap(headingXZ(T, *o->Position()) - toReceiver));
    // The nearer the opponent, the likelier type 2: 80 percent at no distance, 40 at 144, none at
    // 288. He must also stand within 60 degrees of the direction to the receiver.
    if (od <= 288.0f && off <= kSixth && c < percent(AIMATH_remapClamped(od, 0.0f, 288.0f, 0.8f, 0.0f))) return 2;
  }
  return 0;
}

void THROWIN_SpeedRange(int32_t kind, float distance, float* low, float* high) {
  if (kind == 4) rangeOf(kReceiverRows, distance, low, high);
  else rangeOf(kThrowRows, distance, low, high);
}

float THROWIN_FastTicks(int32_t kind, float rangeDistance, float throwDistance, float passing, bool special,
                        bool contested) {
  float low = 0.0f, high = 0.0f;
  THROWIN_SpeedRange(kind, rangeDistance, &low, &high);
  // e is the share of the speed range given up from the top, so a weaker passer's quickest throw
  // is slower. With passing 0.8 at range distance 800, kind 4, the range 16..28 gives 28 - 0.02 x
  // 12 = 27.76; a contested ball lowers it to 26.56.
  float e = special ? 0.1f : (1.0f - passing) * 0.1f;
  if (contested) e += 0.1f;
  float ticks = ticksAt(throwDistance, high - e * (high - low));
  // Taking the longer time caps the speed of kind 1 at 20 - 5e, however high the table goes.
  if (kind == 1) ticks = std::fmax(ticks, ticksAt(throwDistance, 20.0f - 5.0f * e));
  return ticks;
}

float THROWIN_SlowTicks(int32_t kind, float rangeDistance, float throwDistance, float passing, bool special) {
  float low = 0.0f, high = 0.0f;
  THROWIN_SpeedRange(kind, rangeDistance, &low, &high);
  // Here e is counted up from the bottom of the range, so a better passer can also throw more
  // slowly. Together with the quick throw this widens his choice of times, and more candidates
  // stay valid in evaluate.
  const float e = special ? 0.3f : (1.0f - passing) * 0.2f;
  float ticks = ticksAt(throwDistance, low + e * (high - low));
  if (kind == 1) ticks = std::fmax(ticks, ticksAt(throwDistance, 5.0f * e + 15.0f));
  return ticks;
}

float THROWIN_ScoreCandidate(const ThrowCandidate* c, int32_t, bool special, bool alternative) {
  const float base = 0.2f * (c->value + c->margin) + 0.3f * c->line;
  if (!special) return base + 0.4f * c->interception;
  // The interception term peaks at the wanted value and falls off to both sides: with 0.3 wanted,
  // a factor of 0.3 adds 1.0 and a factor of 0.9 only 0.4.
  return base + (1.0f - std::fabs(c->interception - (alternative ? 0.4f : 0.3f)));
}

// ---------------------------------------------------------------------------------------------------
// Arrival times

bool THROWIN_FacingAway(const AiPlayer* player, const Vec3* point) {
  if (player == nullptr || point == nullptr) return false;
  // A playing clip counts as facing away whatever the direction of the point.
  if (const Animation::MatchActor* a = ACTION_actor(player); a != nullptr && a->inClip != 0) return true;
  return std::fabs(ANGLE_wrap(headingXZ(*player->Position(), *point) - facingOf(player))) > 1.0f / 3.0f;
}

float THROWIN_TurnRunTime(const AiPlayer* player, float distance, float heading, float topSpeed, int32_t n) {
  // Speed and turn are first carried n ticks on, with 0.4 of speed gained and 0.02 turn made per
  // tick. At speed 4 and n = 8 this gives 7.2, and a way 0.4 turn off still leaves 0.24, more than
  // 1/8. Braking from 7.2 to 0.8 takes 16 ticks and the turn 15, so 31 ticks are added to the run
  // from 0.8.
  float v = std::fmin(PLAYER_bodySpeed(player) + 0.4f * static_cast<float>(n), topSpeed);
  const float t = std::fmax(0.0f, std::fabs(ANGLE_wrap(PLAYER_bodyMoveHeading(player) - heading)) - 0.02f * static_cast<float>(n));
  float braking = 0.0f, turning = 0.0f;
  if (t > 0.125f) {
    while (v > 1.0f) {
      v -= 0.4f;
      braking += 1.0f;
    }
    turning = 15.0f;
  }
  return CHASE_timeToCover(v, distance, topSpeed) + braking + turning;
}

// ---------------------------------------------------------------------------------------------------
// The search

bool THROWIN_FindTarget(AiPlayer* thrower, AiPlayer* receiver, Vec3* outTarget, int32_t* outTicks, bool useGivenType,
                        uint8_t* type, int32_t, const Vec3* receiverOverride) {
  // On a false return outTarget and outTicks are left as they were. From this guard *type is
  // untouched as well, while the later false return has already written it.
  if (thrower == nullptr || receiver == nullptr || receiver->actor == nullptr || thrower->team == nullptr) return false;
  const FieldGeometry& f = field();
  Search s{};
  s.thrower = thrower;
  s.receiver = receiver;
  s.R = receiverOverride != nullptr ? *receiverOverride : *receiver->Position();
  s.R.y = 0.0f;
  s.K = g_ballSim.livePos;
  s.K.y = 0.0f;
  s.passing = AiPlayer::GetAttributeScaled(thrower, 12, false);
  // A given type counts only when the flag is set and the pointer is not null; otherwise it is
  // chosen here. Either way just the distinction between plain and special survives, since the
  // candidates all carry kind 4.
  s.special = useGivenType && type != nullptr ? *type != 0 : THROWIN_ChooseThrowType(thrower, receiver) != 0;
  s.contested = AiPlayer::IsContestingBall(thrower);
  const float h0 = headingXZ(s.K, s.R);
  const float sign = attackSign(receiver);
  const float attackHeading = sign > 0.0f ? 0.0f : 0.5f;

  // The receiver's lead point and the offside line.
  const float speed = PLAYER_bodySpeed(receiver);
  // He is led for 0.055 ticks per unit of distance from the ball, at most 20 ticks, a cap reached
  // at about 364. At distance 240 and speed 5 that is 13.2 ticks, or 66 units along his movement.
  const Vec3 A = along(s.R, std::fmin(distXZ(s.R, s.K) * 0.055f, 20.0f) * speed, PLAYER_bodyMoveHeading(receiver));
  const bool near = distXZ(A, s.K) < kNear;
  float offsideLine = 0.0f;  // as sign x z: the halfway line at least
  if (const AiTeam* them = thrower->team->opponent) {
    for (int32_t i = 0; i < TEAM_countedPlayers(them); ++i) {
      const AiPlayer* o = them->players[i];
      if (o == nullptr || o->actor == nullptr || o == them->goalkeeper) continue;
      // Multiplying by sign makes larger values mean nearer the attacked goal for either side, so
      // one maximum finds the deepest outfield opponent.
      offsideLine = std::fmax(offsideLine, sign * o->Position()->z);
    }
  }
  // The rings' centre: halfway to the lead point for a receiver moving faster than 5, otherwise
  // his own spot.
  const Vec3 Q = speed > 5.0f ? Vec3{(s.R.x + A.x) * 0.5f, 0.0f, (s.R.z + A.z) * 0.5f} : s.R;

  ThrowCandidate candidates[kMaxCandidates + 1] = {};
  int32_t count = 0;
  const auto add = [&](const Vec3& p) {
    if (count >= kMaxCandidates + 1) return;
    ThrowCandidate& c = candidates[count++];
    c.target = p;
    c.kind = 4;
  };
  bool nearFirst = false;
  if (near) {
    // A point 96 infield and 288 upfield of the lead point. It skips the ring filters and must be
    // added first, because index 0 is the fallback when no candidate is valid.
    const float awayX = thrower->Position()->x >= 0.0f ? -96.0f : 96.0f;
    add(Vec3{A.x + awayX, 0.0f, A.z + 288.0f * sign});
    nearFirst = true;
  }
  // Skill sets how finely the rings are sampled: passing 0.53 gives 0.73, hence 14, 18 and 14
  // steps around the full turn, before the filters below remove most directions.
  const float ring = (s.passing + 0.2f);
  const int32_t counts[3] = {static_cast<int32_t>(ring * 20.0f), static_cast<int32_t>(ring * 25.0f),
                             static_cast<int32_t>(ring * 20.0f)};
  float radii[3] = {static_cast<float>(kLeadRing0.Get()) * 16.0f, static_cast<float>(kLeadRing1.Get()) * 16.0f,
                    static_cast<float>(kLeadRing2.Get()) * 16.0f};
  // With the receiver less than 1264 from the goal line he attacks, short fixed radii replace the
  // tunable ones.
  if (sign * s.R.z > f.halfLength - 864.0f - 400.0f) {
    radii[0] = 240.0f;
    radii[1] = 320.0f;
    radii[2] = 400.0f;
  }
  for (int32_t i = 0; i < 3; ++i) {
    const int32_t n = counts[i];
    for (int32_t k = 0; k < n; ++k) {
      const float theta = ANGLE_wrap(h0 - static_cast<float>(k) / static_cast<float>(n));
      // Leaves out directions within 15 degrees of straight on from the ball through the receiver;
      // the next test keeps only those within 45 degrees of straight upfield.
      if (std::fabs(ANGLE_wrap(theta - h0)) < 0.04167f) continue;
      if (std::fabs(ANGLE_wrap(theta - attackHeading)) > 0.125f) continue;
      const Vec3 P = along(Q, radii[i], theta);
      if (sign * (P.z - s.R.z) < 0.0f) continue;
      if (!FIELD_isInsideMargin(&P, 160.0f)) continue;
      // Only the inner ring is checked against the offside line, and only a strip of 96 beyond it
      // is dropped; points deeper than that stay.
      if (i == 0) {
        const float beyond = sign * P.z - offsideLine;
        if (beyond > 0.0f && beyond < 96.0f) continue;
      }
      if (distXZ(P, s.K) < 240.0f) continue;
      add(P);
    }
  }
  // Reached only when the rings gave nothing and the lead point was not near. These three points
  // pass no filter, so evaluate alone decides whether they can be used.
  if (count == 0) {
    // Towards the penalty spot of the goal the side attacks.
    const Vec3 spot{0.0f, 0.0f, sign * (f.halfLength - 576.0f)};
    const float toSpot = headingXZ(s.R, spot);
    for (float d : {240.0f, 480.0f, 720.0f}) add(along(s.R, d, toSpot));
  }

  // The order matters: the threats are listed, then their places predicted, then both handed to
  // weigh before the first evaluate call.
  markThreats(&s);
  predictPlaces(&s);
  s.weigh.kickPoint = s.K;
  s.weigh.receiver = receiver;
  s.weigh.opponents = s.marked;
  s.weigh.opponentCount = s.markedCount;
  s.weigh.aheadTicks = s.special ? 0 : 8;
  s.weigh.opponentsAhead = s.markedAhead;
  s.weigh.interceptionLow = -10.0f;
  s.weigh.limitByBallTicks = true;
  {
    const Vec3& r = *receiver->Position();
    // Depth alone is asked for when the receiver is within 960 of the touch line on the thrower's
    // side and in the last third of the pitch: z runs from -halfLength to +halfLength, so that
    // third begins at a third of halfLength.
    const bool wideOnThrowSide = (r.x >= 0.0f) == (thrower->Position()->x >= 0.0f) && std::fabs(r.x) > f.halfWidth - 960.0f;
    s.weigh.depthOnly = wideOnThrowSide && sign * r.z > f.halfLength * 2.0f / 6.0f;
  }
  for (int32_t i = 0; i < count; ++i) evaluate(&s, &candidates[i]);

  // Nobody threatens the line: the interception factor becomes how far the point lies from the way to
  // the opponent who came nearest to it.
  int32_t valid = 0;
  float meanInterception = 0.0f;
  for (int32_t i = 0; i < count; ++i)
    if (candidates[i].valid != 0) {
      ++valid;
      meanInterception += candidates[i].interception;
    }
  int32_t threat = -1;
  // Also needed by adjustSpecial below. With equal shares the first opponent in the list stays,
  // and with anyone marked there is always a threat, even at share 0.
  for (int32_t i = 0; i < s.markedCount; ++i)
    if (threat < 0 || s.shares[i] > s.shares[threat]) threat = i;
  if (valid > 0 && meanInterception / static_cast<float>(valid) < 0.1f && threat >= 0) {
    // His place as the evaluation saw him (8 ticks ahead, where he stands for a special throw).
    const float toThreat = headingXZ(s.K, s.markedAhead[threat]);
    // The new factor reaches 1 at an eighth of a turn away from him; 0.05 turn gives 0.4.
    for (int32_t i = 0; i < count; ++i)
      if (candidates[i].valid != 0)
        candidates[i].interception = std::fmin(1.0f, 8.0f * std::fabs(ANGLE_wrap(headingXZ(s.K, candidates[i].target) - toThreat)));
  }

  int32_t winner = -1;
  float best = 0.0f;
  for (int32_t i = 0; i < count; ++i) {
    if (candidates[i].valid == 0) continue;
    const float score = THROWIN_ScoreCandidate(&candidates[i], 4, s.special, false);
    // On equal scores the later candidate wins, which between rings means the outer one.
    if (winner < 0 || score >= best) {
      winner = i;
      best = score;
    }
  }
  if (type != nullptr) *type = s.special ? 1 : 0;
  if (winner < 0 && !nearFirst) return false;
  // Without a winner this takes the near point at index 0 although it was found invalid; the test
  // above made sure it exists.
  ThrowCandidate chosen = candidates[winner >= 0 ? winner : 0];
  if (s.special) adjustSpecial(&s, threat, &chosen.target, &chosen.arrival);
  const float throwDistance = distXZ(s.K, chosen.target);
  const float runDistance = distXZ(s.R, chosen.target);
  float ticks = 0.0f;
  if (winner >= 0) {
    // The flight lasts at least until the receiver's arrival, which adjustSpecial may have
    // lengthened. The fallback below has no usable arrival and takes the slow throw's time
    // instead, at least 5 ticks.
    ticks = std::fmax(THROWIN_FastTicks(4, runDistance, throwDistance, s.passing, s.special, s.contested), chosen.arrival);
  } else {
    ticks = std::fmax(THROWIN_SlowTicks(4, runDistance, throwDistance, s.passing, s.special), 5.0f);
  }
  *outTarget = chosen.target;
  *outTicks = static_cast<int32_t>(ticks);
  return true;
}

// ---------------------------------------------------------------------------------------------------
// The kick log

void KICKLOG_Record(AiPlayer* player, int32_t value) {
  if (player == nullptr) return;
  KickLog& log = g_kickLog;
  // The log is a ring: the mask keeps the index in 0..31, and once it is full each new kick
  // overwrites the oldest.
  const int32_t at = log.writeIndex & 31;
  KickLogRecord& r = log.records[at];
  r.player = player->index;
  r.side = player->team != nullptr ? player->team->index : 0;
  r.tick = now();
  r.value = value;
  // Counts as first time when his touch count is still zero at the moment of recording.
  r.firstTime = AiPlayer::GetTouchCount(player) < 1 ? 1 : 0;
  r.valid = 1;
  log.writeIndex = (at + 1) & 31;
}

int32_t KICKLOG_CountRecent(int32_t side, int32_t window) {
  const KickLog& log = g_kickLog;
  int32_t count = 0;
  // Goes back over at most 31 records. The mask also wraps below zero: with writeIndex 0 the
  // newest record is at -1 & 31 = 31.
  for (int32_t back = 1; back < 32; ++back) {
    const KickLogRecord& r = log.records[(log.writeIndex - back) & 31];
    // Records lie in time order, so the first one that is empty or too old ends the search.
    if (r.valid == 0 || now() - r.tick > window) break;
    // The other side's kicks are passed over without ending the run; only a kick of this side that
    // was not first time does that. First-time, opponent, first-time, not first-time, read from
    // the newest, counts 2.
    if (r.side != side) continue;
    if (r.firstTime == 0) break;
    ++count;
  }
  return count;
}

void KICKLOG_reset() { std::memset(&g_kickLog, 0, sizeof g_kickLog); }
