// The attack plan of the computer's ball carrier: what he tries (shoot, cross, advance, pass or keep)
// and where, the relay target of his own run, the secondary kind that holds or releases the plan for
// the moment, and the weights and permissions the behaviours read.
#include <cmath>
#include <cstring>

#include "ai/team/attacking_play.h"
#include "ai/team/brain.h"
#include "ai/team/controller.h"
#include "ai/team/tactic_manager.h"
#include "match/analysis/difficulty.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/determinism/random.h"
#include "match/players/players.h"
#include "match/squads/team_sheet.h"

namespace {

// The difficulty table's slots the plan reads.
enum : int32_t {
  kSlotFreeDir = 12,          // "CPU_MIN_TIME_UPDATING_FREEDIR"
  kSlotDecision = 13,         // "CPU_MIN_TIME_UPDATING_TACTIC"
  kSlotRelay = 14,            // "CPU_MIN_TIME_UPDATING_RELAY_TACTIC"
  kSlotRelease = 15,          // "CPU_MIN_TIME_RELEASE_BALL"
  kSlotJostle = 16,           // "CPU_TIME_START_TO_AVOID_FROM_JOSTLING"
  kSlotSpecialDribble = 17,   // "CPU_FREQUENCY_USING_SPECIEL_DRIBBLE"
  kSlotClearanceLimit = 18,   // "CPU_LIMIT_MARKED_RATING_TO_CLEARANCE"
  kSlotLongShot = 19,         // "CPU_MIN_TIME_UNMARKED_LONG_SHOT"
  kSlotActionError = 20,      // "CPU_ACTION_ERROR_RATE"
  kSlotShotSkill = 22,        // "CPU_SHOT_ACTION_SKILL"
};

constexpr float kGoalHalfWidth = 201.408f;
constexpr float kPitchMargin = 16.0f;
constexpr float kRelayDistance = 400.0f;
constexpr float kThird = 1.0f / 3.0f;
constexpr float kSixth = 1.0f / 6.0f;
constexpr float kTwelfth = 1.0f / 12.0f;
constexpr float kNoOpponent = 4000.0f;

// A NaN fails both comparisons and comes back unchanged, so the clamps do not clean bad input.
float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
float clamp01(float v) { return clampf(v, 0.0f, 1.0f); }
// Dividing by 65535 makes a full 16-bit draw exactly 1.0, so a test of the form draw < 1 can still
// fail.
float draw01() { return static_cast<float>(SIMRAND_get()) / 65535.0f; }
bool phase67(int32_t phase) { return phase == 6 || phase == 7; }

// At least one tick between decisions, however the table reads (0 would re-plan every tick).
int32_t ticksOf(int32_t slot, int32_t team) {
  const int32_t v = DIFFICULTY_getValue(slot, team);
  return v < 1 ? 1 : v;
}
// The table holds whole percentages: 35 becomes 0.35.
float percentOf(int32_t slot, int32_t team) { return static_cast<float>(DIFFICULTY_getValue(slot, team)) * 0.01f; }

// A missing player or sheet entry gives no bits at all, so each trait test simply fails.
int32_t traitsOf(const AiPlayer* p) {
  const TeamSheetPlayer* e = p ? p->Entry() : nullptr;
  return e ? e->flags : 0;
}

// The fallback is static because the result is a reference and must outlive the call. With an
// actor, the caller holds his live position rather than a copy.
const Vec3& positionOf(const AiPlayer* p) {
  static const Vec3 kNowhere{0.0f, 0.0f, 0.0f};
  return p && p->actor ? p->actor->position : kNowhere;
}
// Ground speed only: the vertical part of the velocity is left out.
float speedOf(const AiPlayer* p) {
  if (!p || !p->actor) return 0.0f;
  const Vec3& v = p->actor->velocity;
  return std::sqrt(v.x * v.x + v.z * v.z);
}
// The heading he moves along; his facing while he stands.
float movementHeadingOf(const AiPlayer* p) {
  // Headings are in turns, with x as the sine and z as the cosine: 0 points along +z, 0.25 along
  // +x and 0.5 along -z.
  if (!p || !p->actor) return 0.0f;
  const Vec3& v = p->actor->velocity;
  return v.x != 0.0f || v.z != 0.0f ? MATH_atan2(v.x, v.z) : p->actor->heading;
}

Vec3 pointAt(const Vec3& from, float distance, float heading) {
  Vec3 out{};
  MATH_pointAtHeading(&from, distance, heading, &out);
  out.y = 0.0f;
  return out;
}

void clampToPitch(Vec3* p) {
  FIELD_clampXZ(&p->x, &p->z, kPitchMargin);
  p->y = 0.0f;
}

// The value of the shared random number that changes every 100 ticks.
int32_t periodic100() {
  // The 0 returned when no entry has this period passes the "< 80" test in DecideShot, so a
  // missing entry does not hold shots back.
  for (const SimRandPeriodic& r : g_simRandPeriodic)
    if (r.period == 100) return r.value;
  return 0;
}

}  // namespace

// --- reset ---------------------------------------------------------------------------------------------

void AttackingPlay::ResetPlan() {
  // The target and its descriptors keep their old bytes here; clearing hasTarget and relayActive
  // is what makes them meaningless. Code that reads them must test those flags first.
  AttackPlan& p = ctx_.plan;
  p.primaryKind = p.secondaryKind = PLAN_NONE;
  p.hasTarget = 0;
  p.fromTactic = 0;
  p.follow = 0;
  p.shotAttemptTick = -1;
  p.decisionTick = -1;
  p.relayActive = 0;
  p.relayFromTactic = 0;
  p.relayTick = -1;
  p.relayRequest = 0;
  p.stallCount = 0;
  PlayAnalysis& a = ctx_.analysis;
  a.optionCount = 0;
  a.intervalCount = 0;
  a.freeDirTick = -1;

  CarrierDifficulty& d = ctx_.difficulty;
  const int32_t t = ctx_.team;
  d.level = DIFFICULTY_level();
  d.freeDirInterval = ticksOf(kSlotFreeDir, t);
  d.decisionInterval = ticksOf(kSlotDecision, t);
  d.relayInterval = ticksOf(kSlotRelay, t);
  // SetSecondaryKind compares this count with releaseTicks, so each reset starts the wait before a
  // pass again.
  d.updateCount = 0;
  // Read without the one-tick floor of the intervals above: 0 is a usable value here and means
  // that a pass is not held back.
  d.releaseTicks = DIFFICULTY_getValue(kSlotRelease, t);
  d.jostleAvoidTicks = DIFFICULTY_getValue(kSlotJostle, t);
  d.specialDribbleChance = percentOf(kSlotSpecialDribble, t);
  d.clearanceMarkingLimit = percentOf(kSlotClearanceLimit, t);
  d.longShotTicks = DIFFICULTY_getValue(kSlotLongShot, t);
  d.actionErrorRate = percentOf(kSlotActionError, t);
  d.shotSkill = percentOf(kSlotShotSkill, t);
}

void AttackingPlay::ClearPlan() {
  // The all-ones fill turns floats into NaN and signed integers into -1. Pointers inside the
  // descriptors become non-null rubbish, so a null test on them cannot stand in for the hasTarget
  // or relayActive test.
  ctx_.analysis.intervalCount = 0;
  // Unset until a decision describes them: read only while the plan has a target (the relay's while
  // the relay is active).
  std::memset(&ctx_.plan.primary, 0xff, sizeof ctx_.plan.primary);
  std::memset(&ctx_.plan.freeSpace, 0xff, sizeof ctx_.plan.freeSpace);
  std::memset(&ctx_.plan.relay, 0xff, sizeof ctx_.plan.relay);
  std::memset(&ctx_.inputs, 0xff, sizeof ctx_.inputs);
  ResetPlan();
}

// --- the choice ----------------------------------------------------------------------------------------

const OptionResult* AttackingPlay::TeamOption() const {
  // Takes the first entry of this team rather than comparing scores, so it is the best one only as
  // long as the list is ordered best first. The result points into the analysis and goes stale
  // when the options are rewritten.
  const PlayAnalysis& a = ctx_.analysis;
  for (int32_t i = 0; i < a.optionCount; ++i)
    if (a.options[i].record && a.options[i].record->context.team == ctx_.team) return &a.options[i];
  return nullptr;
}

const OptionResult* AttackingPlay::FindOption(int32_t serial) const {
  // Matching is by serial because the plan holds a copied snapshot, whose address says nothing
  // about the record it came from.
  const PlayAnalysis& a = ctx_.analysis;
  for (int32_t i = 0; i < a.optionCount; ++i)
    if (a.options[i].record && a.options[i].record->serial == serial) return &a.options[i];
  return nullptr;
}

void AttackingPlay::FollowOption(const OptionResult& option, int32_t kind) {
  // The option must have a record. hasTarget is not raised here: ChoosePlan does that once the
  // decision has come back as true. Only a pass sets follow, which lets DecidePassOrKeep stay with
  // it on later ticks.
  AttackPlan& p = ctx_.plan;
  p.primaryKind = kind;
  p.fromTactic = 1;
  p.snapshotA.CopySnapshot(*option.record);
  p.target = option.record->context.point;
  p.desire = option.score;
  p.follow = kind == PLAN_PASS ? 1 : 0;
  p.decisionTick = ctx_.tick;
}

void AttackingPlay::ChoosePlan() {
  AttackPlan& p = ctx_.plan;
  const PlayAnalysis& a = ctx_.analysis;
  p.shotWindow = -1;
  // The context restarted this tick: the old target means nothing now.
  if (a.attack && a.attack->phaseTick == ctx_.tick) p.hasTarget = 0;

  // The order is the priority, since the chain stops at the first that commits. DecideShot updates
  // its window, long-shot count and attempt tick even when it declines, so moving it behind
  // another choice would change its timing.
  bool decided = DecideShot() || DecideCross() || DecideAdvance();
  if (!decided) {
    // With an interval of 30 and a decision at tick 100, ticks 101 to 129 count as recent and tick
    // 130 does not.
    bool recentlyDecided = ctx_.tick - p.decisionTick < ctx_.difficulty.decisionInterval;
    bool freeToDecide = true;
    if (ctx_.difficulty.level == 0) {
      // The easiest side re-thinks only while its carrier runs across the pitch.
      if (std::fabs(0.25f - std::fabs(movementHeadingOf(ctx_.carrier))) < 0.125f)
        recentlyDecided = false;
      else
        freeToDecide = false;
    }
    // A carrier without a target decides at once, unless the easiest level has withdrawn that;
    // then he too waits for the interval to run out.
    if ((!p.hasTarget && freeToDecide) || !recentlyDecided) decided = DecidePassOrKeep();
  }
  if (!decided && !p.hasTarget) return;
  // Without a grid nothing can be described, so a fresh decision leaves before hasTarget is
  // raised.
  if (!a.grid) return;
  if (decided) {
    // A shot is left alone because its target lies on the goal line itself, and the pitch margin
    // could shift it.
    if (p.primaryKind != PLAN_SHOOT) clampToPitch(&p.target);
    p.hasTarget = 1;
  }
  // The descriptor is measured from the grid's origin, which moves with the carrier every tick: a
  // target kept between decisions (up to "CPU_MIN_TIME_UPDATING_TACTIC" ticks) is described again
  // from where he stands now. Described only at the decision, its heading, distance and the turn he
  // still owes it stayed those of the spot where he decided, so the pass, long ball and shot aimed
  // from that old spot and the pass waited for a turn he had already made.
  Describe(&p.primary, p.target);
  // Starts as a copy of the primary description, which MoveIntoFreeSpace then adjusts. The shifted
  // point is thrown away, so p.target stays the spot that was chosen; ComputeStateInputs reads
  // only the free interval from this descriptor.
  p.freeSpace = p.primary;
  Vec3 moved = p.target;
  MoveIntoFreeSpace(&moved, &p.freeSpace);
}

bool AttackingPlay::DecideShot() {
  AttackPlan& p = ctx_.plan;
  const PlayAnalysis& a = ctx_.analysis;
  const ShotWindowAnalysis& s = a.shots;
  AiPlayer* carrier = ctx_.carrier;
  if (!s.valid || !a.grid) return false;
  int32_t best = -1;
  // The widest window without a blocker wins, and of equal widths the earlier one stays. The
  // second bound keeps the loop inside the array whatever count says.
  for (int32_t i = 0; i < s.count && i < SHOTWINDOW_MAX; ++i)
    if (!s.windows[i].blocker && (best < 0 || s.windows[i].width > s.windows[best].width)) best = i;
  if (best < 0) return false;
  p.shotWindow = best;
  const ShotWindow& w = s.windows[best];
  const float width = w.width;
  const float d = s.goalDistance;
  const AttackContext* attack = a.attack;
  const float pressure = attack ? attack->pressure : 0.0f;

  float desire = 0.0f;
  if (d < 576.0f) {
    // Close in, only the width counts: 0.02 of a turn gives 0.72, and 1/36 of a turn (10 degrees)
    // or more gives at least 1.
    desire = width * 36.0f;
  } else if (d < 1080.0f) {
    // The outer average keeps this band at 0.5 or more, so it clears the 0.4 test below on
    // distance alone. A window of 7 degrees fills the width term: at 828 units the result is (1 x
    // 0.5 + 1) x 0.5 = 0.75.
    desire = (clamp01(width * 51.42857f) * (1.0f - clamp01((d - 288.0f) / 1080.0f)) + 1.0f) * 0.5f;
  } else if (d < 1944.0f) {
    // Heading of the goal he attacks: half a turn when it lies at negative z, 0 otherwise.
    const float attackHeading = a.targetGoalLineZ < 0.0f ? 0.5f : 0.0f;
    const bool unmarked = !a.clearRun && ANGLE_absWrap(a.grid->baseHeading - attackHeading) <= 0.1388889f &&
                          pressure < 0.3f && d < 1728.0f && attack && attack->holdingTicks > 30 &&
                          (!a.nearestOpponent || a.nearestOpponent->distance > 320.0f);
    // Counts unbroken ticks of being unmarked in this distance band; one tick that fails any
    // condition starts it from 0 again.
    p.longShotTicks = unmarked ? p.longShotTicks + 1 : 0;
    if (unmarked && p.longShotTicks > ctx_.difficulty.longShotTicks) {
      // At 1296 units the distance factor is 1 - 216 / 864 = 0.75, so a window of 0.02 gives 0.02
      // x 36 x 0.75 = 0.54.
      desire = clamp01(width * 36.0f * (1.0f - (d - 1080.0f) / 864.0f));
    } else if (pressure < 0.5f) {
      // An opponent within 80 units brings this to 0, one at 200 gives 0.5, and from 320 on he no
      // longer matters.
      const float n = a.nearestOpponent ? clamp01((a.nearestOpponent->distance - 80.0f) * 0.004166667f) : 1.0f;
      // The distance factor is 0.59 at 1080 units and falls under 0.4 past about 1454. Beyond
      // that, only a finisher's square root can still lift this branch over the threshold.
      desire = (1.0f - pressure) * n * clamp01(width * 36.0f) * (1.0f - clamp01((d - 288.0f) / 1944.0f));
    }
  }
  const int32_t traits = traitsOf(carrier);
  // The trait that counts depends on range: bit 2 close in, either bit in the middle band, bit 4
  // from far out. The square root then lifts a desire below 1, such as 0.36 to 0.6.
  const bool finisher = d < 576.0f ? (traits & 2) != 0 : d < 1080.0f ? (traits & 6) != 0 : (traits & 4) != 0;
  if (desire > 0.0f && finisher) desire = std::sqrt(desire);

  const OptionResult* team = TeamOption();
  // Written as a negated comparison so that a NaN desire is refused as well.
  if (!(desire > 0.4f)) return false;
  // Against a team option scoring under 0.8, shared values of 80 to 99 (modulo 100) refuse the
  // shot. The refusal lasts until the shared number changes, rather than being drawn again each
  // tick.
  if (team && !(team->score >= 0.8f) && !(periodic100() % 100 < 80)) return false;
  if (team && team->record->context.runner != carrier && team->record->context.ballDistance <= 800.0f &&
      d <= 1120.0f && team->score > 0.7f && desire < 0.7f)
    return false;  // a team-mate better placed
  const int32_t elapsed = ctx_.tick - p.shotAttemptTick;
  // The same number serves two ends: how long a started shot may go on, and how much of the
  // 60-tick wait is saved before the next attempt. A desire of 0.5 gives 30 for both.
  const int32_t window = static_cast<int32_t>(60.0f * desire);
  // A shot already chosen is renewed without another draw. At a desire of 0.5, 29 ticks after the
  // attempt still renews it and 30 ticks after returns false, leaving the choice to the other
  // decisions.
  if (p.primaryKind == PLAN_SHOOT) {
    if (elapsed >= window) return false;
  } else {
    // One draw an attempt, and the next attempt only 60 - trunc(60 x desire) ticks after it, whether
    // this one commits or not: the desire is the chance of a shot in that time. A draw every tick
    // once the wait had passed made any desire above 0.4 a shot within a few ticks.
    if (elapsed <= 60 - window) return false;
    p.shotAttemptTick = ctx_.tick;
    if (!(draw01() < desire)) return false;
  }

  // Committed: at the window's centre, or at the edge farther from the keeper.
  p.desire = clamp01(desire);
  const Vec3& o = s.origin;
  float aim = w.centre;
  if (a.opposingKeeper) {
    float k = 0.0f;
    MATH_distAndHeadingXZ(&o, &a.opposingKeeper->position, nullptr, &k);
    // Both edges are compared by their angle from the keeper as seen from the shot's origin; a tie
    // goes to the from edge.
    aim = ANGLE_absWrap(w.to - k) > ANGLE_absWrap(w.from - k) ? w.to : w.from;
  }
  const float sx = MATH_sin(aim), cz = MATH_cos(aim);
  const float z0 = a.targetGoalLineZ;
  float x = o.x;
  // Runs the aim line on to the goal line. From x 100, z 900 towards a line at z 1000, an aim of
  // 0.125 gives x = 200, which the clamp below brings back to 185.408. The guard avoids dividing
  // by nearly zero when he aims along the goal line.
  if (std::fabs(cz) > 1e-4f) x = o.x + sx * (z0 - o.z) / cz;
  p.primaryKind = PLAN_SHOOT;
  p.target = Vec3{clampf(x, -(kGoalHalfWidth - 16.0f), kGoalHalfWidth - 16.0f), 0.0f, z0};
  p.fromTactic = 0;
  p.follow = 0;
  p.decisionTick = ctx_.tick;
  return true;
}

bool AttackingPlay::DecideCross() {
  AttackPlan& p = ctx_.plan;
  const PlayAnalysis& a = ctx_.analysis;
  if (!a.attackingZone && !a.wideAttackingZone) return false;
  const int32_t n = OPTION_rankCrossOptions(crossOptions_, ctx_.OptionView());
  if (n <= 0 || !crossOptions_[0].record) return false;
  const OptionResult& best = crossOptions_[0];
  const FieldGeometry& f = g_fieldGeometry;
  // The carrier's width counts for a half to the full score: 0.5 up to 480 units from the middle,
  // 1 at the touchline. Midway between them the factor is 0.75, so a score of 0.8 gives 0.6.
  float desire = (clamp01((std::fabs(positionOf(ctx_.carrier).x) - 480.0f) / (f.halfWidth - 480.0f)) + 1.0f) * 0.5f *
                 best.score;
  // The receiving point must lie within 864 units of a goal line. The absolute value does not tell
  // which end; the zone test at the top has to do that.
  if (!(std::fabs(best.record->context.point.z) > f.halfLength - 864.0f)) desire = 0.0f;
  if (desire > 0.0f && (traitsOf(ctx_.carrier) & 8) != 0) desire = std::sqrt(desire);
  if (!(desire > 0.5f)) return false;
  FollowOption(best, PLAN_CROSS);
  // FollowOption has just stored the option's raw score as the desire, so the cross's own value
  // must be written after it.
  p.desire = desire;
  return true;
}

bool AttackingPlay::DecideAdvance() {
  AttackPlan& p = ctx_.plan;
  const PlayAnalysis& a = ctx_.analysis;
  AiPlayer* carrier = ctx_.carrier;
  if (!carrier || !carrier->actor || !a.grid) return false;
  const FieldGeometry& f = g_fieldGeometry;
  const float length = 2.0f * f.halfLength;
  const Vec3& at = positionOf(carrier);
  const float absZ = std::fabs(at.z);

  // 1. Only from deep in his own half.
  const int32_t kind = AIManager::GetPlayerGroupKind(carrier);
  const int32_t lane = AIManager::GetPlayerSlotValue(carrier);
  // The depth he must be behind, in half lengths from the middle: 0.6 as a rule, 0.33 for group
  // kind 0 in lanes 2 to 4, and 0.47 for that kind in the other lanes. A smaller number means he
  // may clear from farther upfield.
  float line = f.halfLength - length * 0.2f;
  if (kind == 0) {
    line = lane >= 2 && lane <= 4 ? f.halfLength - length / 3.0f
                                  : f.halfLength - (length * 0.2f + length / 3.0f) * 0.5f;
  }
  // Positions with the same sign as his own goal line are in his own half; the product is negative
  // or zero elsewhere.
  if (at.z * a.ownGoalLineZ <= 0.0f || absZ < line) return false;

  // 2, 3. Forced out of his end.
  const float t = 1.0f - (absZ - line) / (f.halfLength - line);
  const float nearest = a.nearestOpponent ? a.nearestOpponent->distance : kNoOpponent;
  // Falls in a straight line from 1 at 800 units to 0 at contact. With t, which runs from 1 at the
  // line to 0 at the goal line, it sets how much frustration is needed below: 0.5 for both gives
  // 7.5.
  const float n = clamp01(nearest * 0.00125f);
  const float pressure = a.attack ? a.attack->pressure : 0.0f;
  // A keeper (role 0) in front of his own goal clears once an opponent is within 800 units. With
  // no opponent known the distance is 4000, so he does not.
  bool advance = carrier->role == 0 && std::fabs(a.ownGoalLineZ - at.z) <= 864.0f && std::fabs(at.x) <= 480.0f &&
                 nearest <= 800.0f;
  advance = advance || (a.frustration > n * t * 30.0f && p.hasTarget && p.primary.interval.count == 0);
  advance = advance || t * pressure > ctx_.difficulty.clearanceMarkingLimit;

  // 4. Or his target asks for it.
  if (!advance && p.hasTarget) {
    const int32_t phase = ctx_.AttackPhase();
    if (FIELD_inGoalArea(&p.target)) {
      advance = true;
    } else if (phase67(phase)) {
      // A far, central target with fewer than four free directions around it is not worth playing
      // to in these phases.
      if (p.primary.distance > 800.0f && p.primary.interval.count < 4 && std::fabs(p.target.x) < 480.0f) {
        advance = true;
      } else if (p.fromTactic) {
        // The snapshot is read instead of the live tactic: a target that is deep, or meant for a
        // runner of group kind 0, is given up when two or more opponents are within 400 units of
        // that runner.
        const OptionContext& o = p.snapshotA.context;
        const bool deep = std::fabs(a.ownGoalLineZ - o.point.z) <= length * 0.2f ||
                          (o.runner && AIManager::GetPlayerGroupKind(o.runner) == 0);
        int32_t close = 0;
        for (int32_t i = 0; i < o.opponentCount && i < OPTION_OPPONENTS; ++i)
          if (o.opponents[i].runnerDistance <= 400.0f) ++close;
        advance = deep && o.opponentCount >= 2 && close >= 2;
      }
    }
    if (!advance) {
      const OptionResult* team = TeamOption();
      // The team's leading option is a ball to its own keeper while the ball is above 80 units and
      // the target is in a penalty area: he clears instead.
      advance = team && team->record->context.runner && team->record->context.runner->role == 0 &&
                g_ballSim.livePos.y > 80.0f && FIELD_inPenaltyArea(&p.target);
    }
  }
  if (!advance) return false;

  // 5. Where to: the free direction at (or nearest) his facing, far up the pitch. Every other choice
  // needs an interval as well, so none is left when this one finds none.
  const PosAnaGrid& g = *a.grid;
  int32_t dir = 0;
  if (!FREEDIR_directionOrNearestEdge(g.GetBinOfHeading(g.baseHeading), g.dirCount, a.intervals, a.intervalCount,
                                      &dir))
    return false;
  p.primaryKind = PLAN_ADVANCE;
  // The length grows with his depth, so straight upfield the point lands 960 units past halfway
  // wherever he starts. ChoosePlan clamps it when the direction takes it off the pitch.
  p.target = pointAt(at, absZ + 960.0f, g.GetDirectionAngle(dir));
  p.fromTactic = 0;
  p.desire = 1.0f;
  p.follow = 0;
  p.decisionTick = ctx_.tick;
  return true;
}

// Returns true on each path, so once it is asked, ChoosePlan goes on to raise hasTarget even when
// the result is only to keep the ball where he stands.
bool AttackingPlay::DecidePassOrKeep() {
  AttackPlan& p = ctx_.plan;
  const PlayAnalysis& a = ctx_.analysis;
  const OptionCarrierContext view = ctx_.OptionView();

  // 1. Following the best pass.
  if (p.hasTarget && p.follow) {
    // The plan may be null here, and IsStale then still checks that the followed tactic is alive.
    // With no pass left, target and follow are dropped and control falls through to the fresh
    // choice below.
    const OptionResult* best = OPTION_bestPassOption(view, a.options, a.optionCount);
    if (!IsStale(best) && RefreshTactic()) {
      // still the one
    } else if (!best) {
      p.hasTarget = 0;
      p.follow = 0;
    } else {
      FollowOption(*best, PLAN_PASS);
    }
    if (p.hasTarget && p.follow) return true;
  }

  // 2. Fresh: the tactic it follows, else the team's best option.
  const OptionResult* team = TeamOption();
  bool refreshed = false;
  // The plan is judged against the team's best option: a keep on his own run (or a pass) chosen when
  // it led is dropped once it is old or another option clearly leads. Judged against nothing, a plan
  // whose tactic still lived was refreshed for ever, and the stale test's own-run rule never ran.
  if (!IsStale(team) && p.fromTactic) refreshed = RefreshTactic();
  // A refresh leaves decisionTick alone, so the plan goes on ageing for the 200-tick limit in
  // IsStale. The fallback keep returns false and leaves it alone too, so standing still does not
  // start a new interval.
  if (!refreshed && KeepOrPass(team)) p.decisionTick = ctx_.tick;

  // 3, 4. A pass when he should.
  if (team && ShouldPass()) {
    const OptionResult* best = OPTION_bestPassOption(ctx_.OptionView(), a.options, a.optionCount);
    if (best) {
      // Saved before FollowOption overwrites the target.
      p.previousTarget = p.target;
      MATH_distAndHeadingXZ(&positionOf(ctx_.carrier), &p.target, &p.previousDistance, &p.previousHeading);
      FollowOption(*best, PLAN_PASS);
      return true;
    }
  }
  // Without follow, step 1 is skipped next time and the plan is judged against the leading option
  // again. ComputeRelayRequest also needs follow to be off before it asks for a relay.
  p.follow = 0;
  return true;
}

// Returns whether an option was taken. The option's runner decides the kind: his own run is a
// keep, anyone else's a pass.
bool AttackingPlay::KeepOrPass(const OptionResult* option) {
  AttackPlan& p = ctx_.plan;
  if (option && option->record) {
    p.fromTactic = 1;
    p.snapshotA.CopySnapshot(*option->record);
    p.target = option->record->context.point;
    p.desire = option->score;
    p.primaryKind = option->record->context.runner == ctx_.carrier ? PLAN_KEEP : PLAN_PASS;
    return true;
  }
  p.fromTactic = 0;
  // With no option the target is his own spot at a middling desire of 0.5, so a better option
  // replaces it easily.
  p.target = positionOf(ctx_.carrier);
  p.desire = 0.5f;
  p.primaryKind = PLAN_KEEP;
  return false;
}

bool AttackingPlay::IsStale(const OptionResult* best) const {
  const AttackPlan& p = ctx_.plan;
  // The tests go from certain to comparative: no target, tactic gone, runner no longer matching
  // the kind, and only then age and score. The first three count even when there is nothing to
  // compare with.
  if (!p.hasTarget) return true;
  if (p.fromTactic) {
    const TacticInstance* live = nullptr;
    if (tactics_)
      for (const TacticNode* node = tactics_->pool.activeHead; node && !live; node = node->next)
        if (node->tactic && node->tactic->record && node->tactic->record->serial == p.snapshotA.serial)
          live = node->tactic->record;
    if (!live) return true;
    // The live record is asked, since its runner may have changed after the snapshot: a keep must
    // still be his own run and a pass someone else's.
    const bool own = live->context.runner == ctx_.carrier;
    if (PLAN_isKeepKind(p.primaryKind) != own) return true;
  }
  if (!best || !best->record) return false;
  if (ctx_.tick - p.decisionTick > 200) return true;
  // His own run is harder to dislodge: the rival must lie more than 45 degrees away and score over
  // a tenth more. A desire of 0.7 holds against 0.75 and yields to 0.78.
  if (PLAN_isKeepKind(p.primaryKind) && p.fromTactic && p.snapshotA.context.runner == ctx_.carrier)
    return ANGLE_absWrap(best->record->context.ballHeading - p.primary.heading) > 0.125f &&
           p.desire * 1.1f < best->score;
  return p.desire < best->score;
}

// Updates the snapshot, score and point of the same tactic without touching the kind, follow or
// decisionTick. When it returns false the plan is unchanged.
bool AttackingPlay::RefreshTactic() {
  AttackPlan& p = ctx_.plan;
  if (!p.fromTactic) return false;
  const OptionResult* o = FindOption(p.snapshotA.serial);
  if (!o || !o->record) return false;
  const bool own = o->record->context.runner == ctx_.carrier;
  if (PLAN_isKeepKind(p.primaryKind) != own) return false;
  p.snapshotA.CopySnapshot(*o->record);
  p.desire = o->score;
  p.target = o->record->context.point;
  return true;
}

bool AttackingPlay::ShouldPass() const {
  const PlayAnalysis& a = ctx_.analysis;
  const AttackPlan& p = ctx_.plan;
  if (ctx_.firstTouchPending || phase67(ctx_.AttackPhase())) return false;
  const float length = 2.0f * g_fieldGeometry.halfLength;
  // The bar is the share of the pitch still ahead of him: 0.5 at halfway, 0.25 midway in the
  // attacking half. The same frustration therefore brings a pass sooner near goal.
  if (a.frustration > std::fabs(a.targetGoalLineZ - positionOf(ctx_.carrier).z) / length) return true;
  if (!p.hasTarget) return false;
  // ChoosePlan describes the target after the decision, so this distance still comes from the
  // previous description. The weight needed falls from 1 at 1600 units to 0.5 at 2400 and 0 at
  // 3200.
  const float d = p.primary.distance;
  return d > 1600.0f && a.smoothedPassWeight > 1.0f - std::fmin((d - 1600.0f) * 0.000625f, 1.0f);
}

// --- the relay -----------------------------------------------------------------------------------------

void AttackingPlay::ComputeRelayRequest() {
  AttackPlan& p = ctx_.plan;
  const PlayAnalysis& a = ctx_.analysis;
  p.relayRequest = 0;
  if (p.primaryKind != PLAN_PASS || !p.fromTactic || p.follow || !a.grid || !a.attack) return;
  const FieldGeometry& f = g_fieldGeometry;
  const Vec3& at = positionOf(ctx_.carrier);
  // Never in his own defensive third.
  if (at.z * a.ownGoalLineZ > 0.0f && std::fabs(at.z) >= f.halfLength - 2.0f * f.halfLength / 3.0f) return;
  // Only a NaN differs from itself; an unset urgency is read as 0 here.
  const float urgency = a.attack->urgency == a.attack->urgency ? a.attack->urgency : 0.0f;
  // The more urgent the play, the less time he has for a relay: at an urgency of 0.4 the request
  // ends after 210 ticks of holding.
  if (!(static_cast<float>(a.attack->holdingTicks) < (1.0f - urgency) * 350.0f)) return;

  const OptionContext& o = p.snapshotA.context;
  const OptionOpponent* marker = nullptr;
  float d = 0.0f;
  for (int32_t i = 0; i < o.opponentCount && i < OPTION_OPPONENTS; ++i) {
    const AiPlayer* q = o.opponents[i].opponent;
    if (!q || !q->actor) continue;
    float dist = 0.0f, heading = 0.0f;
    MATH_distAndHeadingXZ(&a.grid->centre, &q->actor->position, &dist, &heading);
    // Keeps only opponents within 110 degrees of the pass heading; the nearest of them to the
    // grid's centre becomes the marker.
    if (ANGLE_absWrap(heading - o.ballHeading) > 0.3055556f) continue;
    if (!marker || dist < d) {
      marker = &o.opponents[i];
      d = dist;
    }
  }
  if (!marker) return;
  // Shrinks from 1600 units by 1/240 for each stall: 800 at 120 stalls, and the floor of 320 from
  // 192 on.
  const float lim = std::fmax((1.0f - static_cast<float>(a.stallCount) * 0.004166667f) * 1600.0f, 320.0f);
  if (!(d > 240.0f && d < (1.0f - urgency) * lim)) return;
  float r = 0.0f, k = 0.0f;
  if (urgency >= 0.3f) {
    // In urgent play the receiver must be at least roughly as far off as the marker, by a ratio
    // over 0.8. A marker distance of 0 gives a ratio of 0 and so no request, instead of a division
    // by zero.
    r = marker->distance > 0.0f ? o.runnerDistance / marker->distance : 0.0f;
    k = 0.8f;
  } else {
    r = (a.nearestOpponent ? a.nearestOpponent->distance : kNoOpponent) / d;
    k = 0.5f;
  }
  if (r > k) p.relayRequest = 1;
}

void AttackingPlay::DecideRelay() {
  AttackPlan& p = ctx_.plan;
  const PlayAnalysis& a = ctx_.analysis;
  // Cleared on each call, so a relay lasts only as long as every call finds it again.
  p.relayActive = 0;
  p.relayFromTactic = 0;
  if (!a.grid || !ctx_.carrier) return;
  const PosAnaGrid& g = *a.grid;
  const int32_t n = g.dirCount;
  const Vec3& at = positionOf(ctx_.carrier);
  ComputeRelayRequest();

  if (!p.relayRequest) {
    const OptionResult* own = OPTION_bestOwnRunOption(ctx_.OptionView(), a.options, a.optionCount);
    if (own && own->record) {
      p.relayFromTactic = 1;
      p.snapshotB.CopySnapshot(*own->record);
      p.relayPoint = own->record->context.point;
      p.relayActive = 1;
    } else if (p.hasTarget) {
      int32_t dir = 0;
      // Without a run of his own to follow, he takes the free direction at or nearest the one of
      // his main target.
      if (FREEDIR_directionOrNearestEdge(p.primary.cell, n, a.intervals, a.intervalCount, &dir)) {
        p.relayPoint = pointAt(at, kRelayDistance, g.GetDirectionAngle(dir));
        p.relayActive = 1;
      }
    }
  } else if (p.hasTarget) {
    // Turn away from the marker: a quarter turn to either side, whichever is free.
    const float right = ANGLE_wrap(p.primary.heading + 0.25f), left = ANGLE_wrap(p.primary.heading - 0.25f);
    bool found = true;
    float heading = right;
    // The right side is tried first and so wins when both are free.
    if (FREEDIR_intervalContaining(g.GetBinOfHeading(right), a.intervals, a.intervalCount, n)) {
      heading = right;
    } else if (FREEDIR_intervalContaining(g.GetBinOfHeading(left), a.intervals, a.intervalCount, n)) {
      heading = left;
    } else {
      // With both sides closed he settles for the free edge nearest the left turn, but only while
      // the first touch is still to come. Otherwise there is no relay this time.
      int32_t edge = 0;
      found = ctx_.firstTouchPending &&
              FREEDIR_nearestEdge(g.GetBinOfHeading(left), n, a.intervals, a.intervalCount, &edge) != nullptr;
      if (found) heading = g.GetDirectionAngle(edge);
    }
    if (found) {
      p.relayPoint = pointAt(at, kRelayDistance, heading);
      p.relayActive = 1;
    }
  }
  if (p.relayActive) p.relayTick = ctx_.tick;

  // A defender running with him stride for stride: after a while he turns away.
  const PosAnaPlayerInfo* near = a.nearestOpponent;
  bool stalled = false;
  if (near && near->player && !a.clearRun && speedOf(ctx_.carrier) > 5.75f && near->distance < 96.0f &&
      ANGLE_absWrap(movementHeadingOf(ctx_.carrier) - movementHeadingOf(near->player)) < kTwelfth)
    ++p.stallCount;
  else
    p.stallCount = 0;
  if (p.stallCount > ctx_.difficulty.jostleAvoidTicks && near) {
    const float move = movementHeadingOf(ctx_.carrier);
    const float side = ANGLE_wrap(near->heading - move) > 0.0f ? 1.0f : -1.0f;
    // Steps a quarter of the directions from his movement bin, against the opponent's side. With
    // 36 directions and an opponent on the positive side that is 9 bins down, folded back into the
    // ring.
    const int32_t cell = FREEDIR_fold(g.GetBinOfHeading(move) - static_cast<int32_t>(side) * (n / 4), n);
    float heading = 0.0f;
    if (FREEDIR_intervalContaining(cell, a.intervals, a.intervalCount, n)) {
      heading = g.GetDirectionAngle(cell);
    } else {
      float dist = 0.0f;
      // The quarter turn is closed, so he runs along the line from the opponent through himself,
      // straight away from him.
      MATH_distAndHeadingXZ(&near->position, &at, &dist, &heading);
    }
    p.secondaryKind = PLAN_KEEP;
    p.relayActive = 1;
    p.relayFromTactic = 0;
    p.relayPoint = pointAt(at, kRelayDistance, heading);
    p.relayTick = ctx_.tick;
    stalled = true;
  }

  if (p.relayActive) {
    // Clamped before it is described, so the descriptor matches the point that is kept.
    // MoveIntoFreeSpace then changes only the descriptor, while relayPoint stays where it is.
    clampToPitch(&p.relayPoint);
    Describe(&p.relay, p.relayPoint);
    Vec3 moved = p.relayPoint;
    MoveIntoFreeSpace(&moved, &p.relay);
    // A keep plan takes over the turn as its own target. fromTactic must be off, or the next
    // RefreshTactic would pull the target back to the old run, and the descriptor is copied so
    // that it agrees with the new point.
    if (stalled && PLAN_isKeepKind(p.primaryKind)) {
      p.target = p.relayPoint;
      p.fromTactic = 0;
      p.primary = p.relay;
      p.hasTarget = 1;
    }
  }
}

// --- the secondary kind --------------------------------------------------------------------------------

bool AttackingPlay::ReadyToGo() const {
  const AttackPlan& p = ctx_.plan;
  const PlayAnalysis& a = ctx_.analysis;
  const float d = p.primary.distance;
  // Short targets need no preparation; the tests below apply from 960 units on.
  if (d < 960.0f) return true;
  // Grows from 0.2 at 960 units to 1 at 2880. At 1680 it is 0.5, which allows 110 degrees off the
  // target and asks for a speed of 4.25; at the far end it is 60 degrees and 7.
  const float k = clamp01((d - 480.0f) * 0.0004166667f);
  const AiPlayer* c = ctx_.carrier;
  const float facing = c && c->actor ? c->actor->heading : 0.0f;
  return a.touchPoint.y <= 32.0f && g_ballSim.livePos.y <= 48.0f &&
         ANGLE_absWrap(facing - p.primary.heading) <= (1.0f - k) * 0.2777778f + 0.1666667f &&
         speedOf(c) >= k * 5.5f + 1.5f;
}

// The numbered rules run in order and each may overwrite the one before, so the last that applies
// wins. Moving one changes its priority.
void AttackingPlay::SetSecondaryKind() {
  AttackPlan& p = ctx_.plan;
  const PlayAnalysis& a = ctx_.analysis;
  const int32_t A = p.primaryKind;
  const int32_t phase = ctx_.AttackPhase();
  int32_t B = PLAN_NONE;

  // 1. While the first touch is still to come.
  if (ctx_.firstTouchPending) {
    const bool relayWide = p.relayActive && p.relay.interval.count >= 4;
    if (a.longTouchAhead || PLAN_isKeepKind(A)) {
      B = PLAN_HOLD;
    } else if (A == PLAN_ADVANCE) {
      B = PLAN_ADVANCE;
    } else if (A == PLAN_PASS || A == PLAN_CROSS || A == PLAN_SHOOT) {
      const bool noneNear = !a.nearestOpponent || a.nearestOpponent->distance > 800.0f;
      const bool blocked = p.hasTarget && p.primary.interval.count == 0;
      if (phase67(phase) && !(relayWide && noneNear)) {
        B = A;
      } else if (!blocked || !relayWide) {
        // A touch less than 7 ticks away is waited for, before readiness is even considered.
        if (a.hasTouch && a.touchTick - ctx_.tick < 7)
          B = PLAN_HOLD;
        else if (!p.hasTarget || !ReadyToGo())
          B = PLAN_HOLD;
        else if (A == PLAN_SHOOT && a.clearRun && p.primary.distance > 1120.0f)
          B = PLAN_HOLD;
        else
          B = A;
      } else {
        // His line is blocked but there is wide room for the relay, so he holds. The exception is
        // a shot from under 864 units when the relay would turn him more than 120 degrees away
        // from his facing.
        const bool shootNow = A == PLAN_SHOOT && p.primary.distance < 864.0f && a.grid &&
                              ANGLE_absWrap(p.relay.heading - a.grid->baseHeading) > kThird;
        B = shootNow ? A : PLAN_HOLD;
      }
    }
  }
  // 2. Under pressure in a clearing phase: now.
  if (phase67(phase) && a.attack && a.attack->pressure > 0.5f) B = A;
  // 3. A kick that would carry him off the pitch.
  if (!PLAN_isKeepKind(A) && A != PLAN_SHOOT && p.hasTarget && a.grid) {
    // Looks ahead along the kick by eight times his speed: at a speed of 6, that is 48 units from
    // the grid's centre.
    const Vec3 ahead = pointAt(a.grid->centre, 8.0f * speedOf(ctx_.carrier), p.primary.heading);
    if (!FIELD_isOnPitch(&ahead, 0.0f)) B = ctx_.firstTouchPending ? A : PLAN_KEEP;
  }
  // 4. A pass waits until he has had the ball a while.
  if (A == PLAN_PASS && ctx_.difficulty.updateCount < ctx_.difficulty.releaseTicks)
    B = ctx_.firstTouchPending ? PLAN_HOLD : PLAN_KEEP;
  // 5. The keeper out of his area and the ball central, well in the attacking half: shoot.
  const FieldGeometry& f = g_fieldGeometry;
  const Vec3& at = positionOf(ctx_.carrier);
  // Multiplying z by this makes the attacking half positive for both directions of play.
  const float attackSign = a.targetGoalLineZ < 0.0f ? -1.0f : 1.0f;
  const AiPlayer* keeper = a.opposingKeeper ? a.opposingKeeper->player : nullptr;
  if (keeper && keeper->actor && at.z * attackSign > 2.0f * f.halfLength / 6.0f &&
      std::fabs(g_ballSim.livePos.x) < 1056.0f) {
    const int32_t end = a.targetGoalLineZ < 0.0f ? 0 : 1;
    if (!FIELD_inTeamPenaltyArea(end, &keeper->actor->position, 0.0f)) B = PLAN_SHOOT;
  }
  p.secondaryKind = B;
}

// --- the state inputs ----------------------------------------------------------------------------------

void AttackingPlay::ComputeStateInputs() {
  const AttackPlan& p = ctx_.plan;
  const PlayAnalysis& a = ctx_.analysis;
  StateInputs& in = ctx_.inputs;
  // Both kinds feed the permissions below, so SetSecondaryKind has to run before this, or B is the
  // one from an earlier call.
  const int32_t A = p.primaryKind, B = p.secondaryKind;
  const bool keep = PLAN_isKeepKind(A);
  const bool target = p.hasTarget != 0;
  const PosAnaPlayerInfo* nearest = a.nearestOpponent;
  const float facing = CarrierFacing();

  // 1. An opponent on the line of the target.
  in.blockedPath = 1.0f;
  if (!keep && target && nearest && nearest->distance <= 400.0f) {
    const float diff = ANGLE_absWrap(nearest->heading - p.primary.heading);
    if (diff <= 0.125f) in.blockedPath = 1.0f - diff * 8.0f;
  }

  // 2. Pressure against the turn to the target (no turn without one).
  const float pressure = a.attack ? a.attack->pressure : 0.0f;
  const float v = target ? p.primary.facingDiff : 0.0f;
  if (pressure <= 0.5f) {
    // Runs from 1 when he already faces the target to 0 at a turn of 110 degrees, and stays there.
    in.pressure = v <= 0.3055556f ? (0.3055556f - v) * 3.2727273f : 0.0f;
  } else {
    // Here the scale spans the whole half turn: 1 facing the target, 0.5 at a quarter turn, 0 when
    // it is right behind him.
    in.pressure = (0.5f - v) * 2.0f;
    if (ctx_.carrier && AiPlayer::IsSprinting(ctx_.carrier) && v > 0.3055556f) in.pressure *= 0.5f;
  }

  // 3. Short pass against long ball.
  in.passWeight = in.longWeight = 0.0f;
  if (!keep && target && a.grid) {
    const PosAnaGrid& g = *a.grid;
    if (A == PLAN_CROSS) {
      const PosAnaPlayerInfo* o = p.primary.nearOpponent5;
      if (!o) {
        in.passWeight = 1.0f;
      } else {
        const Vec3& ball = g_ballSim.livePos;
        float d = 0.0f, toOpponent = 0.0f, toTarget = 0.0f;
        MATH_distAndHeadingXZ(&ball, &o->position, &d, &toOpponent);
        MATH_distAndHeadingXZ(&ball, &p.target, &d, &toTarget);
        // An opponent within 10 degrees of the line to the target rules out the low ball, and from
        // 40 degrees on he leaves it free. At 25 degrees the two weights are 0.5 each.
        in.passWeight = clamp01((ANGLE_absWrap(toOpponent - toTarget) - 0.02777778f) * 12.0f);
      }
      in.longWeight = 1.0f - in.passWeight;
    } else {
      const AI::POSANA::DirInfo* cell = p.primary.cellInfo;
      // With no cell the state tests below are skipped and only the free interval decides.
      const float c = cell ? cell->nearestDist : 0.0f;
      const float d = p.primary.distance;
      if (cell && cell->state == 3) {
        if (d - 320.0f <= c) {
          in.passWeight = in.longWeight = 0.3f;
        } else {
          in.passWeight = 0.1f;
          in.longWeight = 0.5f;
        }
      } else if (cell && cell->state == 1 && d + 160.0f > c) {
        in.passWeight = 0.1f;
        in.longWeight = 0.9f;
      } else if (p.primary.interval.count == 0) {
        in.passWeight = 1.0f;
        in.longWeight = 0.0f;
      } else {
        in.passWeight = 0.4f;
        if (p.primary.nearOpponent3 && p.primary.nearOpponent3->distance < 240.0f) {
          in.longWeight = 0.1f;
        } else {
          int32_t edge = 0;
          if (!FREEDIR_nearestEdge(p.primary.cell, g.dirCount, a.intervals, a.intervalCount, &edge)) {
            in.longWeight = 1.0f - in.passWeight;
          } else {
            const float off = ANGLE_absWrap(g.GetDirectionAngle(p.primary.cell) - g.GetDirectionAngle(edge));
            // The farther the target's direction lies from the nearest free edge, the more the
            // long ball counts: 0.05 of a turn gives 0.45, and 40 degrees gives the full 1.
            in.longWeight = off > 0.1111111f ? 1.0f : off * 9.0f;
          }
        }
      }
    }
  }

  // 4. Whether the relay steers.
  in.useRelay = 0;
  if (p.relayActive) {
    if (p.relayRequest) {
      in.useRelay = 1;
    } else if (p.relay.interval.count > 0 && target) {
      // Without a request the relay steers only when the main line is closed. For a shot that
      // takes an opponent near the line: crowded means no free space, with a keeper counting only
      // inside 240 units, and a keeper within 480 counts if the relay is wide and at most 135
      // degrees off.
      const PosAnaPlayerInfo* o = p.primary.nearOpponent3;
      if (A == PLAN_SHOOT) {
        if (o) {
          const bool keeper = o->player && o->player->role == 0;
          const bool crowded = p.freeSpace.interval.count == 0 && (!keeper || o->distance < 240.0f);
          const bool keeperInWay = ANGLE_absWrap(p.relay.heading - p.primary.heading) <= 0.375f &&
                                   p.relay.interval.count > 3 && keeper && o->distance < 480.0f;
          in.useRelay = crowded || keeperInWay ? 1 : 0;
        }
      } else {
        in.useRelay = p.freeSpace.interval.count == 0 ? 1 : 0;
      }
    }
  }

  // 5. The side he turns to.
  const float steer = in.useRelay ? p.relay.heading : target ? p.primary.heading : facing;
  // There is no neutral value: a target dead ahead gives -1.
  in.turnSide = ANGLE_wrap(steer - facing) > 0.0f ? 1.0f : -1.0f;

  // 6. The permissions.
  const float urgency = a.attack && a.attack->urgency == a.attack->urgency ? a.attack->urgency : 0.0f;
  const bool U = urgency >= 0.4f;
  const bool P = a.progress > 0.4f;
  // Starts as his facing, so without a pad the stick test below works on the way he is turned.
  float stick = facing;
  if (pad_) pad_->GetStickDirection(&stick);
  const bool D = a.progress < 0.1f && (ANGLE_absWrap(steer - a.ownGoalHeading) <= kSixth ||
                                       ANGLE_absWrap(stick - a.ownGoalHeading) <= 0.25f);
  const float gridFacing = a.grid ? a.grid->baseHeading : facing;
  const int32_t line = ctx_.carrier ? AIManager::GetPlayerGroupKind(ctx_.carrier) : 0;
  const bool K = (line >= 3 && a.progress > 0.45f) || a.progress > 0.7f ||
                 (ANGLE_absWrap(steer - a.ownGoalHeading) > 0.25f && ANGLE_absWrap(steer - gridFacing) <= kSixth);
  // Within 1.2 goal half-widths of his own goal, about 242 units, sprinting is ruled out below.
  const bool N = a.ownGoalDistance < 1.2f * kGoalHalfWidth;
  // The first branch that matches decides all three permissions, so a keep or shot is settled
  // before urgency is looked at.
  if (A == PLAN_KEEP_OTHER || B == PLAN_KEEP_OTHER) {
    in.holdAllowed = 1;
    in.dribbleAllowed = 1;
    in.sprintAllowed = 0;
  } else if (A == PLAN_KEEP || A == PLAN_HOLD || A == PLAN_SHOOT || B == PLAN_SHOOT) {
    if (in.useRelay) {
      in.holdAllowed = P;
      in.dribbleAllowed = 1;
      in.sprintAllowed = 0;
    } else {
      // K alone takes the dribble away, and D gives it back: a carrier heading for his own goal at
      // his own end may dribble but not sprint.
      in.dribbleAllowed = !K || D;
      in.sprintAllowed = !D && !N;
      in.holdAllowed = 0;
    }
  } else if (U) {
    in.holdAllowed = P;
    in.dribbleAllowed = 1;
    in.sprintAllowed = 0;
  } else {
    in.dribbleAllowed = !K || D;
    in.sprintAllowed = 0;
    // Holding takes both progress past 0.4 and a steering line within 110 degrees of the grid's
    // facing.
    in.holdAllowed = P && ANGLE_absWrap(steer - gridFacing) <= 0.3055556f;
  }
  in.clearanceZone = (A == PLAN_ADVANCE || B == PLAN_ADVANCE) && a.progress < 0.2f ? 1 : 0;
}
