/*
 * Scores one attacking option, a runner and the point he could be played to, with seven
 * independent ratings held in a reusable record. Prepare points the record's table at its own
 * rating objects, ActivateRating switches kinds on, and EvaluateRatings hands the same
 * OptionContext to the active ones in kind order. Each evaluation zeroes its weight and score
 * first, so one that returns early counts as not applying. The ratings share no results; they read
 * the context, the option grid and the pitch geometry, and turn distances and angles into scores
 * through small sampled curves. Copies carry the values across but point the table at the copy's
 * own objects.
 */
#include "ai/team/tactic_instance.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "ai/kicks/buttons/pad_geometry.h"
#include "ai/team/free_directions.h"
#include "match/analysis/posana.h"
#include "match/ball/field.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/determinism/state_hash.h"
#include "match/players/players.h"
#include "match/squads/team_sheet.h"

namespace {

// At 48 units to the yard this is 22 yards, half the width of the penalty area.
constexpr float kPenaltyAreaHalfWidth = 1056.0f;
constexpr float kGoalHalfWidth = 201.408f;
constexpr float kSupportRadius = 1120.0f;
constexpr float kGoalPathRange = 640.0f;
constexpr float kOpennessRange = 560.0f;

// The ratings' response curves, 11 samples each over [0, 1].
constexpr float kForwardMateDistance[11] = {1.0f, 1.0f, 0.8f, 0.7f, 0.5f, 0.4f, 0.25f, 0.15f, 0.08f, 0.04f, 0.0f};
// Four samples instead of eleven. The input is the gap between defender and mate divided by 800,
// so a gap of 800 or more ends on the last sample, 0.
constexpr float kForwardMateDefender[4] = {1.0f, 0.8f, 0.2f, 0.0f};
constexpr float kWingDepth[11] = {1.0f, 1.0f, 1.0f, 0.9f, 0.8f, 0.7f, 0.6f, 0.4f, 0.2f, 0.1f, 0.0f};
// The peak lies at 0.8 to 0.9 of the half width and drops a little on the touchline itself, while
// the middle of the pitch scores 0.
constexpr float kWingWidth[11] = {0.0f, 0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.6f, 0.8f, 1.0f, 1.0f, 0.8f};
constexpr float kGoalAngleDistance[11] = {1.0f, 1.0f, 0.8f, 0.6f, 0.4f, 0.2f, 0.16f, 0.12f, 0.08f, 0.04f, 0.0f};
constexpr float kOwnHalfDepth[11] = {0.0f, 0.0f, 0.05f, 0.1f, 0.15f, 0.25f, 0.3f, 0.6f, 0.8f, 1.0f, 1.0f};
constexpr float kGoalPathDistance[11] = {1.0f, 1.0f, 0.9f, 0.8f, 0.6f, 0.4f, 0.3f, 0.2f, 0.1f, 0.0f, 0.0f};

// The sample count is taken from the array's type, so curves of four and eleven samples go through
// the same call. Input outside 0..1 is clamped and takes the end sample, which lets callers pass
// distances longer than their reference length.
template <int32_t N>
float curve(float x, const float (&samples)[N]) {
  return AIMATH_sampleCurve(std::clamp(x, 0.0f, 1.0f), samples, N);
}

Vec3 unsetVec() {
  const float u = TACTIC_unsetFloat();
  return Vec3{u, u, u};
}

RatedPlayer unsetEntry() {
  const float u = TACTIC_unsetFloat();
  return RatedPlayer{nullptr, u, u, u};
}

// A null player or one without a sheet entry has no traits, so callers can test bits without
// checking first.
int32_t traitBits(const AiPlayer* p) {
  const TeamSheetPlayer* e = p ? p->Entry() : nullptr;
  return e ? e->flags : 0;
}

// The Z of the goal line the runner's team attacks, and of its own.
float attackedGoalZ(const AiPlayer* runner) {
  // Side 1 attacks the goal line at index 0 and every other runner the one at index 1; a runner
  // without a team is treated as side 0.
  const int32_t end = runner->team && runner->team->side == 1 ? 0 : 1;
  return g_fieldGeometry.goalLineZ[end];
}
float ownGoalZ(const AiPlayer* runner) { return g_fieldGeometry.goalLineZ[runner->team && runner->team->side == 1 ? 1 : 0]; }

// Tests that the point and the attacked goal have the same sign of z. A point exactly on the
// halfway line gives 0 and passes, and it passes the own-half test of the depth rating as well.
bool inAttackingHalf(const OptionContext& c) { return c.runner && attackedGoalZ(c.runner) * c.point.z >= 0.0f; }

float distXZ(const Vec3* a, const Vec3* b) { return MATH_sqrt(MATH_distSqXZ(a, b)); }

float headingTo(const Vec3& from, const Vec3& to) {
  float d = 0.0f, h = 0.0f;
  MATH_distAndHeadingXZ(&from, &to, &d, &h);
  return h;
}

// The view of the option grid in which the runner's side is recorded.
int32_t ownViewOf(const PosAnaGrid& grid, const AiPlayer* runner) {
  // View 0 holds the team the grid was built for and view 1 the other team. A runner without a
  // team falls back to view 0.
  return runner && runner->team && runner->team->index != grid.team ? 1 : 0;
}

// The goal attacked from the point's side: its centre, the two points at x = +-halfWidth on its line in
// the order the ratings take them, and the base heading.
void goalFrame(const AiPlayer* runner, float halfWidth, Vec3* centre, Vec3* first, Vec3* second, float* base) {
  // Headings are in turns, so a base of 0.5 faces the goal at negative z and 0 the one at positive
  // z. The x signs swap with the end, which keeps first and second on the same hand as seen by the
  // attacker.
  const float g = attackedGoalZ(runner);
  const bool sideZero = g < 0.0f;  // the attacked goal belongs to side index 0
  *centre = Vec3{0.0f, 0.0f, g};
  *first = Vec3{sideZero ? halfWidth : -halfWidth, 0.0f, g};
  *second = Vec3{sideZero ? -halfWidth : halfWidth, 0.0f, g};
  *base = sideZero ? 0.5f : 0.0f;
}

// For a score in 0..1 the square root lifts middling values and leaves 0 and 1 alone: 0.25 becomes
// 0.5. A trait therefore never makes an option out of a score of 0.
void sqrtWith(float* score, bool trait) {
  if (trait) *score = std::sqrt(std::max(*score, 0.0f));
}

}  // namespace

float TACTIC_unsetFloat() {
  const uint32_t bits = 0xFFFFFFFFu;
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// Compares bits because a not-a-number value is unequal even to itself. Other not-a-number
// patterns do not count as unset.
bool TACTIC_isUnset(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits == 0xFFFFFFFFu;
}

// --- kind 0 -----------------------------------------------------------------------------------------

void SupportRating::Reset() {
  // -1 means not evaluated yet; Evaluate sets 0 at once, so 0 means evaluated with nobody found.
  count = -1;
  for (RatedPlayer& e : entries) e = unsetEntry();
}

void SupportRating::Evaluate(const OptionContext& c) {
  count = 0;
  weight = score = 0.0f;
  if (!c.runner || !c.grid || !c.grid->bins) return;
  const PosAnaGrid& grid = *c.grid;
  struct Keep {
    const PosAnaGrid* grid;
    const AiPlayer* runner;
  } keep{&grid, c.runner};
  // Team-mates on cells the runner's side holds alone or contests.
  auto filter = [](const PosAnaPlayerInfo* r, void* data) {
    const Keep& k = *static_cast<const Keep*>(data);
    if (r->player == k.runner || r->bin < 0 || r->bin >= k.grid->dirCount) return false;
    const int32_t state = k.grid->bins[r->bin].state;
    return state == 2 || state == 3;
  };
  PlayerListEntry list[PLAYERLIST_MAX];
  // The filter gets the grid and runner through the data pointer, as a lambda without captures
  // can't hold them. Its range check on the bin must come before the lookup of the cell's state,
  // and the loop below relies on it when it indexes bins again.
  const int32_t n = FREEDIR_playersWithin(list, grid, ownViewOf(grid, c.runner), kSupportRadius, filter, &keep);
  for (int32_t i = 0; i < n && count < 5; ++i) {
    const PosAnaPlayerInfo* r = list[i].record;
    entries[count++] = RatedPlayer{r->player, r->heading, r->distance, grid.bins[r->bin].frontWeight};
  }
  if (count > 0) {
    // The weight says only that there is support; the score says how much, 0.2 a man, so three
    // mates give 0.6 and five give 1.
    weight = 1.0f;
    score = static_cast<float>(count) * 0.2f;
  }
}

// --- kind 1 -----------------------------------------------------------------------------------------

void ForwardMateRating::Reset() {
  // Distances and headings start at FLT_MAX, which compares as farther than any real distance,
  // while positions get the unset mark.
  goalCentre = firstCorner = secondCorner = unsetVec();
  goalDistance = baseHeading = firstCornerHeading = secondCornerHeading = defenderDistance = FLT_MAX;
  defenderPosition = unsetVec();
  farthestDistance = FLT_MAX;
  farthestIndex = -1;
  farthestPosition = unsetVec();
  count = 0;
  for (RatedPlayer& e : entries) e = unsetEntry();
}

void ForwardMateRating::Evaluate(const OptionContext& c) {
  count = 0;
  weight = score = 0.0f;
  if (!inAttackingHalf(c) || !c.grid || !c.grid->bins) return;
  const PosAnaGrid& grid = *c.grid;
  goalFrame(c.runner, kPenaltyAreaHalfWidth, &goalCentre, &firstCorner, &secondCorner, &baseHeading);
  // This distance is also the search radius below, so only mates nearer to the point than the goal
  // centre are considered.
  goalDistance = distXZ(&c.point, &goalCentre);
  const float g = goalCentre.z;

  // The opposing side's deepest player, while he stands in front of the goal line.
  const AiTeam* opp = c.runner->team ? c.runner->team->opponent : nullptr;
  const AiPlayer* deepest = opp ? opp->lastDefender : nullptr;
  // With no such defender the goal centre stands in for him, so the gap to the mate can still be
  // computed.
  if (deepest && deepest->actor && std::fabs(deepest->actor->position.z) < std::fabs(g)) {
    defenderPosition = deepest->actor->position;
    defenderDistance = distXZ(&c.point, &defenderPosition);
  } else {
    defenderDistance = goalDistance;
    defenderPosition = goalCentre;
  }

  firstCornerHeading = headingTo(c.point, firstCorner);
  secondCornerHeading = headingTo(c.point, secondCorner);
  const int32_t a = grid.GetBinOfHeading(firstCornerHeading), b = grid.GetBinOfHeading(secondCornerHeading);
  const int32_t view = ownViewOf(grid, c.runner);
  int32_t idx[11];
  // The two corners' bins may come in either order, hence the min and max. The count is capped at
  // 11 to match the size of idx.
  const int32_t found = std::min(grid.PlayersInSector(idx, view, std::min(a, b), std::max(a, b), goalDistance), 11);
  farthestIndex = -1;
  // Stays not-a-number while nobody is kept; the return on a count of 0 comes before any
  // arithmetic on it.
  farthestDistance = TACTIC_unsetFloat();
  for (int32_t k = 0; k < found; ++k) {
    const PosAnaPlayerInfo& r = grid.players[view][idx[k]];
    if (r.player == c.runner) continue;
    // Adding the grid's base heading turns the relative heading into one on the pitch, which the
    // projection of farthestPosition needs.
    const RatedPlayer entry{r.player, r.relativeHeading + grid.baseHeading, r.distance, 0.0f};
    if (count < 3) {
      entries[count++] = entry;
    } else {
      // Three are kept: a newcomer takes the place of the first kept one nearer than he is.
      int32_t slot = -1;
      // A kept player gives way only to one farther than himself, so the farthest of all those
      // seen is still among the three, and he alone decides the score.
      for (int32_t s = 0; s < 3 && slot < 0; ++s)
        if (entries[s].distance < entry.distance) slot = s;
      if (slot < 0) continue;
      entries[slot] = entry;
    }
    farthestIndex = 0;
    for (int32_t s = 1; s < count; ++s)
      if (entries[s].distance > entries[farthestIndex].distance) farthestIndex = s;
    farthestDistance = entries[farthestIndex].distance;
  }
  if (count == 0) return;
  MATH_pointAtHeading(&c.point, farthestDistance, entries[farthestIndex].heading, &farthestPosition);
  // Mates half a pitch length away or more get 0 from the distance curve. A half length of 0 is
  // read as a fraction of 1, which avoids the division and gives 0 too.
  const float h = g_fieldGeometry.halfLength;
  const float c1 = curve(h > 0.0f ? farthestDistance / h : 1.0f, kForwardMateDistance);
  // Positive when the defender is farther from the point than the mate. With the defender at 900
  // and the mate at 500 the gap is 400 and the curve is read at 0.5; a mate level with the
  // defender or beyond him gets the full 1.
  const float k = defenderDistance - farthestDistance;
  const float c2 = k <= 0.0f ? 1.0f : curve(k * 0.00125f, kForwardMateDefender);
  score = c1 * c2;
  sqrtWith(&score, (traitBits(c.runner) & 16) != 0);
  weight = 1.0f;
}

// --- kind 2 -----------------------------------------------------------------------------------------

void WingRating::Evaluate(const OptionContext& c) {
  weight = score = 0.0f;
  if (!inAttackingHalf(c)) return;
  const float g = attackedGoalZ(c.runner);
  const float w = g_fieldGeometry.halfWidth;
  // Dividing by the signed goal z makes this 0 on the goal line and 1 at halfway for either end: g
  // = -2500 with z = -2000 gives 0.2, as does 2500 with 2000.
  const float c1 = curve(g != 0.0f ? (g - c.point.z) / g : 1.0f, kWingDepth);
  const float c2 = curve(w > 0.0f ? std::fabs(c.point.x) / w : 0.0f, kWingWidth);
  // Places that pass neither cross test still count, at half the score.
  const float z = TEAMAI_isCrossPosition(c.runner, &c.point) || TEAMAI_isWideCrossPosition(c.runner, &c.point) ? 1.0f : 0.5f;
  score = z * c1 * c2;
  sqrtWith(&score, (traitBits(c.runner) & 8) != 0);
  weight = 1.0f;
}

// --- kind 3 -----------------------------------------------------------------------------------------

void GoalAngleRating::Reset() {
  goalCentre = firstPost = secondPost = unsetVec();
  goalDistance = baseHeading = firstPostHeading = secondPostHeading = FLT_MAX;
}

void GoalAngleRating::Evaluate(const OptionContext& c) {
  weight = score = 0.0f;
  if (!inAttackingHalf(c)) {
    // A pooled record goes from option to option: the goal distance and base heading of an earlier
    // option in the attacking half would otherwise stand for this one, and the shooting phase and the
    // cross ranking read them as this option's own.
    Reset();
    return;
  }
  goalFrame(c.runner, kGoalHalfWidth, &goalCentre, &firstPost, &secondPost, &baseHeading);
  goalDistance = distXZ(&c.point, &goalCentre);
  firstPostHeading = headingTo(c.point, firstPost);
  secondPostHeading = headingTo(c.point, secondPost);
  const float h = g_fieldGeometry.halfLength;
  const float k = curve(h > 0.0f ? goalDistance / h : 1.0f, kGoalAngleDistance);
  // The angle the mouth covers: the smaller turn between the posts, whichever side the goal is on.
  const float a = ANGLE_absWrap(firstPostHeading - secondPostHeading);
  // Three straight pieces that meet at 5 and 15 degrees: the first climbs to 0.6, the second to
  // 0.95, and the last is nearly flat, so a wider view of goal adds little. An angle of 10 degrees
  // (1/36 turn) gives 0.175 + 0.6 = 0.775 before the distance factor.
  if (a < 1.0f / 72.0f) {
    score = a * 43.2f * k;
  } else if (a < 1.0f / 24.0f) {
    score = ((a - 1.0f / 72.0f) * 12.6f + 0.6f) * k;
  } else {
    score = ((a - 1.0f / 24.0f) * 0.05217391f + 0.95f) * k;
  }
  // Either of the two flag bits is enough for the lift.
  sqrtWith(&score, (traitBits(c.runner) & 6) != 0);
  weight = 1.0f;
}

// --- kind 4 -----------------------------------------------------------------------------------------

void OwnHalfDepthRating::Evaluate(const OptionContext& c) {
  weight = score = 0.0f;
  // The sign test is the reverse of the attacking-half one: the point must lie on the side of the
  // runner's own goal.
  if (!c.runner || ownGoalZ(c.runner) * c.point.z < 0.0f) return;
  const float h = g_fieldGeometry.halfLength;
  score = curve(h > 0.0f ? std::fabs(c.point.z) / h : 1.0f, kOwnHalfDepth);
  weight = 1.0f;
}

// --- kind 5 -----------------------------------------------------------------------------------------

void GoalPathRating::Reset() { goalwardHeading = FLT_MAX; }

// A blocked path still gets weight 1 with score 0, which sets it apart from an option the rating
// does not apply to, where the weight is 0 as well. The check on dirCount keeps the middle
// direction a valid index.
void GoalPathRating::Evaluate(const OptionContext& c) {
  weight = score = 0.0f;
  if (!inAttackingHalf(c) || !c.grid || !c.grid->bins || c.grid->dirCount <= 0) return;
  const PosAnaGrid& grid = *c.grid;
  // Only the direction straight along the grid's facing is looked at.
  const int32_t m = grid.dirCount / 2;
  int32_t first = m, last = m;
  const int32_t view = FREEDIR_opponentView(grid, c.runner->team ? c.runner->team->index : c.team);
  // The opponents' view decides which span test runs, because the grid may have been built for
  // either team.
  const int32_t run =
      view == 1 ? grid.OpenSpanOther(m, kGoalPathRange, &first, &last) : grid.OpenSpanOwn(m, kGoalPathRange, &first, &last);
  float f = 0.0f;
  if (run > 0) {
    goalwardHeading = grid.GetDirectionAngle(m);
    f = 1.0f;
  } else {
    goalwardHeading = -0.5f;
  }
  const Vec3 goal{0.0f, 0.0f, attackedGoalZ(c.runner)};
  const float h = g_fieldGeometry.halfLength;
  score = f * curve(h > 0.0f ? distXZ(&c.point, &goal) / h : 1.0f, kGoalPathDistance);
  sqrtWith(&score, (traitBits(c.runner) & 1) != 0);
  weight = 1.0f;
}

// --- kind 6 -----------------------------------------------------------------------------------------

void OpennessRating::Reset() { openness = centreHeading = leftHeading = rightHeading = FLT_MAX; }

// The free share goes into the weight while the score stays at 1, the reverse of the other
// ratings, so weight times score equals the openness.
void OpennessRating::Evaluate(const OptionContext& c) {
  const float facing = c.grid ? c.grid->baseHeading : c.gridFacing;
  if (c.opponentCount == 0 || !c.opponents[0].opponent || !c.grid || !c.grid->bins) {
    weight = score = 1.0f;
    centreHeading = leftHeading = rightHeading = facing;
    return;
  }
  const PosAnaGrid& grid = *c.grid;
  FreeDirInterval runs[FREEDIR_MAX];
  const int32_t n = FREEDIR_rawRuns(runs, FREEDIR_MAX, c.team, kOpennessRange, grid);
  int32_t total = 0, longest = -1;
  for (int32_t i = 0; i < n; ++i) {
    total += runs[i].count;
    // The strict comparison keeps the earlier of two runs of equal length.
    if (longest < 0 || runs[i].count > runs[longest].count) longest = i;
  }
  // One thirty-second for each free direction: 24 free directions give 0.75.
  openness = static_cast<float>(total) * 0.03125f;
  // A run of a single direction has no width to find a middle in, so the headings fall back to the
  // grid's facing.
  if (longest >= 0 && runs[longest].first != runs[longest].last) {
    centreHeading = FREEDIR_intervalCentre(runs[longest].first, runs[longest].last, grid, &leftHeading, &rightHeading);
  } else {
    centreHeading = leftHeading = rightHeading = facing;
  }
  weight = openness;
  score = 1.0f;
}

// --- the record -------------------------------------------------------------------------------------

TacticRating* TacticInstance::own(int32_t kind) {
  switch (kind) {
    case RATING_SUPPORT: return &support;
    case RATING_FORWARD_MATE: return &forwardMate;
    case RATING_WING: return &wing;
    case RATING_GOAL_ANGLE: return &goalAngle;
    case RATING_OWN_HALF_DEPTH: return &ownHalfDepth;
    case RATING_GOAL_PATH: return &goalPath;
    case RATING_OPENNESS: return &openness;
    default: return nullptr;
  }
}

// The table has to be filled before the loop that resets through it. Weight, score and active are
// left as they were, since no Reset touches them.
void TacticInstance::Prepare() {
  for (int32_t k = 0; k < RATING_KINDS; ++k) ratings[k] = own(k);
  prepared = 1;
  for (TacticRating* r : ratings) r->Reset();
}

// Old entries stay in the opponents array, and the count of 0 is what hides them. The ratings, id
// and serial are untouched.
void TacticInstance::Clear() {
  context.team = -1;
  context.point = Vec3{0.0f, 0.0f, 0.0f};
  context.arrivalTicks = 0.0f;
  context.runner = nullptr;
  context.opponentCount = 0;
  context.grid = nullptr;
  for (float& v : components) v = TACTIC_unsetFloat();
}

// Null for a kind out of range, and also for any kind before Prepare or a copy has filled the
// table, so callers must check.
TacticRating* TacticInstance::GetRating(int32_t kind) {
  return kind >= 0 && kind < RATING_KINDS ? ratings[kind] : nullptr;
}

const TacticRating* TacticInstance::GetRating(int32_t kind) const {
  return kind >= 0 && kind < RATING_KINDS ? ratings[kind] : nullptr;
}

// Does nothing before Prepare, as the table is still empty then.
void TacticInstance::ActivateRating(int32_t kind) {
  if (TacticRating* r = GetRating(kind)) r->active = 1;
}

// An inactive rating is skipped entirely, so its weight and score remain from whatever was
// evaluated or copied last.
void TacticInstance::EvaluateRatings(const OptionContext& c) {
  for (TacticRating* r : ratings)
    if (r && r->active) r->Evaluate(c);
}

void TacticInstance::CopyFrom(const TacticInstance& other) {
  prepared = other.prepared;
  support = other.support;
  forwardMate = other.forwardMate;
  wing = other.wing;
  goalAngle = other.goalAngle;
  ownHalfDepth = other.ownHalfDepth;
  goalPath = other.goalPath;
  openness = other.openness;
  // Taking over the other record's pointers would make this one read and change ratings it does
  // not own, so the table is rebuilt from its own members.
  for (int32_t k = 0; k < RATING_KINDS; ++k) ratings[k] = own(k);
}

void TacticInstance::CopySnapshot(const TacticInstance& other) {
  CopyFrom(other);
  // A shallow copy: the runner, opponents and grid remain the same objects as in the source, so
  // later changes to the grid show through the snapshot.
  context = other.context;
  for (int32_t i = 0; i < TACTIC_COMPONENTS; ++i) components[i] = other.components[i];
  id = other.id;
  serial = other.serial;
}

float TacticInstance::Score(int32_t kind) const {
  const TacticRating* r = GetRating(kind);
  return r ? r->score : 0.0f;
}

// Field order is part of the result, so moving or adding a line changes every hash. Of each rating
// only weight, score and active go in, not its headings, distances or kept players.
void TacticInstance::Hash(StateHasher& h) const {
  h.U8(prepared);
  h.I32(id);
  h.I32(serial);
  h.I32(context.team);
  h.Vec(context.point);
  h.F32(context.ballDistance);
  h.F32(context.ballHeading);
  h.F32(context.arrivalTicks);
  h.Player(context.runner);
  h.F32(context.runnerDistance);
  h.F32(context.runnerHeading);
  h.F32(context.gridFacing);
  h.I32(context.opponentCount);
  // The second bound keeps the loop inside the array even if the count is larger than its five
  // places.
  for (int32_t i = 0; i < context.opponentCount && i < OPTION_OPPONENTS; ++i) {
    h.Player(context.opponents[i].opponent);
    h.F32(context.opponents[i].distance);
  }
  for (float v : components) h.F32(v);
  for (int32_t k = 0; k < RATING_KINDS; ++k) {
    const TacticRating* r = GetRating(k);
    if (!r) continue;
    h.F32(r->weight);
    h.F32(r->score);
    h.U8(r->active);
  }
}
