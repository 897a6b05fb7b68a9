#include "ai/team/attacking_play.h"

#include <cmath>
#include <cstring>

#include "ai/actions/interface.h"
#include "ai/kicks/buttons/pad_geometry.h"
#include "ai/kicks/commands/action_commands.h"
#include "ai/team/brain.h"
#include "ai/team/controller.h"
#include "ai/team/tactic_manager.h"
#include "ai/team/team_sort.h"
#include "match/analysis/difficulty.h"
#include "match/analysis/posana.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/determinism/state_hash.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"

namespace {

// The free-direction scan: opponents within this range close a direction; the shadow radius grows from
// 96 near the goal attacked to 192 near the own goal.
constexpr float kFreeDirRange = 640.0f;
constexpr float kShadowRadius[11] = {1.0f, 1.0f, 0.98f, 0.95f, 0.9f, 0.83f, 0.74f, 0.62f, 0.45f, 0.25f, 0.0f};
constexpr float kPenaltyAreaHalfWidth = 1056.0f;

float clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

}  // namespace

AttackingPlay::AttackingPlay(int32_t team, TacticManager* tactics, VirtualPad* pad)
    : ctx_{}, lastUpdateTick_(-1), pad_(pad), tactics_(tactics), table_{} {
  ctx_.team = team;
  // The snapshots never carry the trailing word of the pool's records.
  ctx_.plan.snapshotA.trailingWord = 0;
  ctx_.plan.snapshotB.trailingWord = 0;
  for (int32_t i = 0; i < CARRIER_STATES; ++i) table_[i] = OwnState(i);
  ClearPlan();
  Begin(nullptr);
}

CarrierState* AttackingPlay::OwnState(int32_t index) {
  switch (index) {
    case CARRIER_STATE_SHOOT: return &shoot_;
    case CARRIER_STATE_PASS: return &pass_;
    case CARRIER_STATE_LONG_BALL: return &longBall_;
    case CARRIER_STATE_DRIBBLE: return &dribble_;
    case CARRIER_STATE_FIRST_TOUCH: return &firstTouch_;
    case CARRIER_STATE_CROSS: return &cross_;
    case CARRIER_STATE_CLEAR: return &clear_;
    default: return nullptr;
  }
}

void AttackingPlay::SetState(int32_t index, CarrierState* state) {
  if (index < 0 || index >= CARRIER_STATES) return;
  table_[index] = state ? state : OwnState(index);
}

void AttackingPlay::Reset() {
  ClearPlan();
  Begin(nullptr);
}

void AttackingPlay::Begin(AiPlayer* carrier) {
  ctx_.firstTouchPending = 0;
  ctx_.kickQueued = 0;
  ctx_.kickStruck = 0;
  ctx_.currentState = CARRIER_STATE_NONE;
  ctx_.carrier = carrier;
  ResetPlan();
  lastUpdateTick_ = -1;
  for (CarrierState* s : table_) s->Reset();
}

void AttackingPlay::Update(AiPlayer* carrier, const AttackContext* attack) {
  tactics_ = TacticManager::Get();
  if (carrier != ctx_.carrier) Begin(carrier);
  if (!carrier || !pad_) return;
  ctx_.tick = g_aiEngine.matchTick;
  RefreshCarrierFlags();
  ++ctx_.difficulty.updateCount;

  if (ctx_.currentState != CARRIER_STATE_NONE && (ctx_.kickQueued || pad_->IsAnyButtonHeld())) {
    // A kick on its way or a button building power: the running behaviour carries on, whatever it
    // scores now.
    ThinkLight(attack);
    CarrierState* s = table_[ctx_.currentState];
    ctx_.stateFailed = s->Evaluate(ctx_, *pad_, true) ? 0 : 1;
    s->Update(ctx_, *pad_);
  } else {
    ThinkFull(attack);
    bool failed[CARRIER_STATES];
    float scores[CARRIER_STATES];
    for (int32_t i = 0; i < CARRIER_STATES; ++i) {
      failed[i] = !table_[i]->Evaluate(ctx_, *pad_, false);
      scores[i] = table_[i]->score;
    }
    const int32_t index = PickState(scores);
    if (index != ctx_.currentState) {
      ctx_.currentState = index;
      if (index != CARRIER_STATE_NONE) table_[index]->Enter(ctx_, *pad_);
    }
    if (ctx_.currentState != CARRIER_STATE_NONE) {
      table_[ctx_.currentState]->Update(ctx_, *pad_);
      ctx_.stateFailed = failed[ctx_.currentState] ? 1 : 0;
    } else {
      ctx_.stateFailed = 0;
    }
  }
  lastUpdateTick_ = ctx_.tick;
}

void AttackingPlay::RefreshCarrierFlags() {
  AiPlayer* p = ctx_.carrier;
  ctx_.firstTouchPending = ctx_.OnBall() && AiPlayer::GetTouchCount(p) != 0 ? 0 : 1;
  ctx_.kickQueued = p && AiPlayer::IsKickQueued(p) ? 1 : 0;
  ctx_.kickStruck = ctx_.kickQueued && AiPlayer::HasStruckBall(p) ? 1 : 0;
  const ActionCommandSlot* slot = p ? ActionCommandSlot::Get(p) : nullptr;
  ctx_.commandKind = slot && slot->active ? slot->kind : CARRIER_COMMAND_IDLE;
}

int32_t AttackingPlay::PickState(const float scores[CARRIER_STATES]) {
  struct Entry {
    int32_t index;
    float score;
  };
  Entry entries[CARRIER_STATES];
  for (int32_t i = 0; i < CARRIER_STATES; ++i) entries[i] = Entry{i, scores[i]};
  // Highest first; scores less than 0.001 apart compare equal and keep the order the sort leaves them in.
  TEAMAI_sort(entries, CARRIER_STATES, [](const Entry& a, const Entry& b) {
    const float d = (b.score - a.score) * 1000.0f;
    if (d != d) return 0;
    if (d >= 2147483647.0f) return INT32_MAX;
    if (d <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(d);
  });
  return entries[0].score == 0.0f ? CARRIER_STATE_NONE : entries[0].index;
}

void AttackingPlay::ThinkFull(const AttackContext* attack) {
  Analyse(attack);
  ChoosePlan();
  const AttackPlan& plan = ctx_.plan;
  if (!plan.relayActive || ctx_.tick - plan.relayTick >= ctx_.difficulty.relayInterval) DecideRelay();
  SetSecondaryKind();
  ComputeStateInputs();
}

void AttackingPlay::ThinkLight(const AttackContext* attack) {
  Analyse(attack);
  AttackPlan& plan = ctx_.plan;
  if (plan.hasTarget && RefreshTactic()) Describe(&plan.primary, plan.target);
  if (!plan.relayActive || ctx_.tick - plan.relayTick >= ctx_.difficulty.relayInterval) DecideRelay();
  ComputeStateInputs();
}

float AttackingPlay::CarrierFacing() const {
  const AiPlayer* p = ctx_.carrier;
  return p && p->actor ? p->actor->heading : 0.0f;
}

void AttackingPlay::Describe(TargetDescriptor* out, const Vec3& target) const {
  const PlayAnalysis& a = ctx_.analysis;
  if (!a.grid) return;
  FREEDIR_describeTarget(out, target, a.grid->centre, a.touchPoint, CarrierFacing(), *a.grid, a.opponentView,
                         a.intervals, a.intervalCount);
}

void AttackingPlay::MoveIntoFreeSpace(Vec3* target, TargetDescriptor* desc) const {
  const PlayAnalysis& a = ctx_.analysis;
  if (!a.grid) return;
  FREEDIR_moveIntoFreeSpace(target, desc, a.grid->centre, a.touchPoint, CarrierFacing(), *a.grid, a.opponentView,
                            a.intervals, a.intervalCount);
}

void AttackingPlay::Analyse(const AttackContext* attack) {
  PlayAnalysis& a = ctx_.analysis;
  AiPlayer* carrier = ctx_.carrier;
  const AiTeam* team = carrier ? carrier->team : TEAM_get(ctx_.team);
  const FieldGeometry& f = g_fieldGeometry;
  const float length = 2.0f * f.halfLength;
  const int32_t side = team ? team->side & 1 : ctx_.team & 1;
  const int32_t now = ctx_.tick;

  // 1. The lines.
  float offside = 0.0f;
  TEAM_getOffsideLine(ctx_.team, &offside);
  a.offsideZ = offside;
  a.ownGoalLineZ = f.goalLineZ[side];
  a.targetGoalLineZ = f.goalLineZ[side ^ 1];
  a.longTouchAhead = 0;

  // 2, 3. The carrier's next touch; a touch scheduled for someone while ours is still to come stands in.
  const Vec3 at = carrier && carrier->actor ? carrier->actor->position : g_ballSim.livePos;
  int32_t touchTick = 0;
  Vec3 touchPoint{};
  bool hasTouch = carrier && AiPlayer::GetScheduledTouch(carrier, &touchTick, &touchPoint);
  if (!hasTouch) {
    AiPlayer* pending = nullptr;
    int32_t pendingTick = 0;
    Vec3 pendingPoint{};
    if (BALL_getScheduledTouch(&pending, &pendingTick, &pendingPoint) && pending && a.touchTick >= now) {
      touchTick = pendingTick;
      touchPoint = pendingPoint;
      hasTouch = true;
    }
  }
  a.hasTouch = hasTouch ? 1 : 0;
  if (hasTouch) {
    a.touchTick = touchTick;
    a.touchPoint = touchPoint;
    MATH_distAndHeadingXZ(&at, &touchPoint, &a.touchDistance, &a.touchHeading);
    a.longTouchAhead = BALL_getPeakHeight() <= 64.0f && touchTick - now > 30 && a.touchDistance > 128.0f ? 1 : 0;
  } else {
    // Measured from the carrier himself.
    a.touchTick = 0;
    a.touchPoint = at;
    a.touchDistance = 0.0f;
    a.touchHeading = CarrierFacing();
  }

  // 4. Progress toward the goal attacked.
  a.progress = 1.0f - clamp01(std::fabs(a.targetGoalLineZ - a.touchPoint.z) * (1.0f / length));
  a.lastToucher = g_ballSim.lastToucher;
  a.attack = attack;

  // 5, 6. The cross positions (the kick buttons' own tests) and the own goal as seen from the touch.
  a.attackingZone = TEAMAI_isCrossPosition(carrier, &a.touchPoint) ? 1 : 0;
  a.wideAttackingZone = TEAMAI_isWideCrossPosition(carrier, &a.touchPoint) ? 1 : 0;
  const Vec3 ownGoal{0.0f, 0.0f, a.ownGoalLineZ};
  MATH_distAndHeadingXZ(&a.touchPoint, &ownGoal, &a.ownGoalDistance, &a.ownGoalHeading);

  // 7. The grid and its views.
  const PosAnaGrid* grid = AIManager::Instance()->grid;
  a.grid = grid && grid->dirCount > 0 && grid->bins ? grid : nullptr;
  a.ownView = grid && grid->team == ctx_.team ? 0 : 1;
  a.opponentView = 1 - a.ownView;
  a.clearRun = 0;
  a.openSpaceAhead = 0;
  if (!a.grid) {
    a.intervalCount = 0;
    a.nearbyCount = 0;
    a.byDepthCount = 0;
    a.optionCount = 0;
    a.nearestOpponent = a.opposingKeeper = nullptr;
  } else {
    const PosAnaGrid& g = *a.grid;
    const int32_t n = g.dirCount;

    // 8. The free directions, at most once per interval.
    if (a.freeDirTick == -1 || now - a.freeDirTick > ctx_.difficulty.freeDirInterval) {
      const float radius = (AIMATH_sampleCurve(a.progress, kShadowRadius, 11) + 1.0f) * 96.0f;
      a.intervalCount = FREEDIR_scan(a.intervals, ctx_.team, kFreeDirRange, radius, g);
      a.freeDirTick = now;
    }

    // 9. A clear run and open space straight ahead.
    int32_t dir = 0;
    const FreeDirInterval* ahead = FREEDIR_directionOrNearestEdge(n / 2, n, a.intervals, a.intervalCount, &dir);
    if (ahead && std::abs(FREEDIR_circularDiff(n / 2, dir, n)) * 12 < n) {
      const AiPlayer* deepest = team && team->opponent ? team->opponent->lastDefender : nullptr;
      const float deepestZ = deepest && deepest->actor ? deepest->actor->position.z : a.targetGoalLineZ;
      const float depth =
          std::fabs(deepestZ - a.targetGoalLineZ) - std::fabs(a.touchPoint.z - a.targetGoalLineZ);
      const float attackHeading = side == 1 ? 0.5f : 0.0f;
      if (depth > -48.0f) {
        a.clearRun = 1;
      } else if (team && TEAM_hasPossession(const_cast<AiTeam*>(team)) && team->mostAdvanced == carrier &&
                 std::fabs(a.touchPoint.z) > f.halfLength / 3.0f && std::fabs(a.touchPoint.x) < kPenaltyAreaHalfWidth) {
        a.clearRun = 1;
      } else if (depth > -320.0f && ahead->count * 6 >= n &&
                 ANGLE_absWrap(g.baseHeading - attackHeading) <= 0.1527778f) {
        a.clearRun = 1;
      }
      if (ahead->count > 12) {
        const PosAnaPlayerInfo* near = FREEDIR_nearestInSector(g.baseHeading, a.opponentView, g, 4);
        a.openSpaceAhead = !near || near->distance > 800.0f ? 1 : 0;
      }
      // Last, past the last defender in the box. Only with the way ahead open, as the other clauses:
      // the situation query's clear run on goal (true for nearly any central carrier within 1,200 of
      // the goal line) made every carrier near the box a runner on goal.
      if (carrier && AiPlayer::PassesLastDefenderTest(carrier)) a.clearRun = 1;
    }

    // 10. The players around.
    a.nearbyCount = FREEDIR_playersWithin(a.nearby, g, a.opponentView, CARRIER_NEARBY_RADIUS, nullptr, nullptr);
    a.nearestOpponent = a.nearbyCount > 0 ? a.nearby[0].record : nullptr;
    a.opposingKeeper = nullptr;
    for (const PosAnaPlayerInfo& r : g.players[a.opponentView])
      if (r.player && r.player->role == 0) a.opposingKeeper = &r;
    a.byDepthCount = FREEDIR_playersByDepth(a.byDepth, ctx_.team, g, 2, nullptr, nullptr);

    // 12. The goal mouth, before the options: the shooting phase's scorer weighs each option by how much
    // farther from goal it lies than the carrier, and reads the carrier's distance from here. Measured
    // after the options, it was the previous think's, which for a new carrier is another player's on
    // another part of the pitch (or none at all at the start of a match).
    AnalyseShotWindows();

    // 11. The options, once enough of the dynamic tactics have been evaluated.
    a.optionCount = 0;
    if (tactics_) {
      int32_t active = 0, evaluated = 0;
      for (const DynamicSlot& slot : tactics_->dynamicSlots) {
        if (!slot.inUse) continue;
        const TacticNode* node = tactics_->pool.FindActive(slot.id);
        if (!node) continue;
        ++active;
        if (node->lastEvaluation != -1) ++evaluated;
      }
      if (active > 0 && static_cast<float>(evaluated) >= 0.6f * static_cast<float>(active))
        a.optionCount = OPTION_scorePhaseOptions(a.options, ctx_.OptionView());
    }
  }

  // 13. The slow measures.
  a.frustration = clamp01(a.frustration + (ctx_.stateFailed ? 0.01f : -0.005f));
  a.stallCount = ctx_.plan.relayRequest ? a.stallCount + 1 : (a.stallCount > 0 ? a.stallCount - 1 : 0);
  const float target = ctx_.plan.hasTarget ? ctx_.inputs.passWeight : 0.0f;
  if (target == target) a.smoothedPassWeight += (target - a.smoothedPassWeight) * 0.1f;
}

void AttackingPlay::AnalyseShotWindows() {
  PlayAnalysis& a = ctx_.analysis;
  a.shots.grid = a.grid;
  // The windows are measured from where the carrier will strike: the grid is centred on the ball's
  // last toucher, which is the carrier himself (his scheduled touch, or his feet while he holds the
  // ball) except while he goes to a ball that someone else touched last; then from his own touch.
  a.shots.origin = a.grid->owner == ctx_.carrier ? a.grid->centre : a.touchPoint;
  a.shots.opponentView = a.opponentView;
  a.shots.targetGoalLineZ = a.targetGoalLineZ;
  a.shots.ownGoalLineZ = a.ownGoalLineZ;
  FREEDIR_shotWindows(&a.shots);
}

void AttackingPlay::Hash(StateHasher& h) const {
  const CarrierContext& c = ctx_;
  h.I32(c.team);
  h.I32(c.tick);
  h.I32(c.currentState);
  h.U8(c.stateFailed);
  h.U8(c.firstTouchPending);
  h.U8(c.kickQueued);
  h.I32(c.commandKind);
  h.U8(c.kickStruck);
  h.Player(c.carrier);
  h.I32(lastUpdateTick_);

  const AttackPlan& p = c.plan;
  h.I32(p.primaryKind);
  h.I32(p.secondaryKind);
  h.U8(p.hasTarget);
  h.U8(p.fromTactic);
  p.snapshotA.Hash(h);
  h.Vec(p.target);
  h.F32(p.desire);
  h.U8(p.follow);
  h.I32(p.decisionTick);
  h.I32(p.shotAttemptTick);
  h.Vec(p.previousTarget);
  h.F32(p.previousDistance);
  h.F32(p.previousHeading);
  h.I32(p.shotWindow);
  h.I32(p.longShotTicks);
  h.U8(p.relayActive);
  h.U8(p.relayFromTactic);
  p.snapshotB.Hash(h);
  h.Vec(p.relayPoint);
  h.I32(p.relayTick);
  h.U8(p.relayRequest);
  h.I32(p.stallCount);
  // The descriptors as far as they are values (their grid records are the grid's).
  for (const TargetDescriptor* d : {&p.primary, &p.freeSpace, &p.relay}) {
    h.F32(d->distance);
    h.F32(d->heading);
    h.F32(d->refHeading);
    h.I32(d->cell);
    h.I32(d->interval.count);
    h.I32(d->interval.first);
    h.I32(d->interval.last);
  }

  const StateInputs& in = c.inputs;
  h.F32(in.blockedPath);
  h.F32(in.pressure);
  h.F32(in.passWeight);
  h.F32(in.longWeight);
  h.U8(in.useRelay);
  h.F32(in.turnSide);
  h.U8(in.dribbleAllowed);
  h.U8(in.sprintAllowed);
  h.U8(in.holdAllowed);
  h.U8(in.clearanceZone);

  const PlayAnalysis& a = c.analysis;
  h.U8(a.attackingZone);
  h.U8(a.wideAttackingZone);
  h.U8(a.longTouchAhead);
  h.U8(a.clearRun);
  h.U8(a.openSpaceAhead);
  h.U8(a.hasTouch);
  h.I32(a.touchTick);
  h.Vec(a.touchPoint);
  h.F32(a.progress);
  h.I32(a.optionCount);
  for (int32_t i = 0; i < a.optionCount && i < TACTIC_RECORDS_MAX; ++i) {
    h.F32(a.options[i].score);
    h.I32(a.options[i].record ? a.options[i].record->serial : -1);
  }
  h.I32(a.nearbyCount);
  for (int32_t i = 0; i < a.nearbyCount && i < PLAYERLIST_MAX; ++i)
    h.Player(a.nearby[i].record ? a.nearby[i].record->player : nullptr);
  h.F32(a.frustration);
  h.I32(a.stallCount);
  h.F32(a.smoothedPassWeight);
  h.I32(a.freeDirTick);
  h.I32(a.intervalCount);
  for (int32_t i = 0; i < a.intervalCount && i < FREEDIR_MAX; ++i) {
    h.I32(a.intervals[i].count);
    h.I32(a.intervals[i].first);
    h.I32(a.intervals[i].last);
  }
  h.U8(a.shots.valid);
  h.I32(a.shots.count);

  const CarrierDifficulty& d = c.difficulty;
  h.I32(d.level);
  h.I32(d.updateCount);
  for (const CarrierState* s : table_) s->Hash(h);
}
