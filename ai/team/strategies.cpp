// The two team shapes. The attack shape steps up behind the ball, pulls its slots toward the ball and
// toward the players they support, and lets defenders who pushed forward swap with midfielders; the
// defence shape drops to a line set by the ball's distance from the own goal, shuffles toward the ball
// side, and can push its wide players outward for overlapping runs.
#include <algorithm>
#include <initializer_list>
#include <cmath>

#include "ai/team/interface.h"
#include "ai/team/strategy.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/maths.h"
#include "match/determinism/random.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"

namespace {

// Works out where a side's lines and players should stand, with one set of rules for the attack
// shape and another for the defence shape. GetBaseLine picks a reference depth from the restart or
// the ball and limits it by the opponents' most advanced player, the ball or the pitch.
// UpdateTargets then shifts the formation point of each filled slot by curves of the ball's
// distance and stores the result in the slot's target. Reorganise moves nobody itself: it resets
// the assignments or books moves through ScheduleMove, depending on how long possession has
// lasted.
const FieldGeometry& field() { return g_fieldGeometry; }
float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
// Gives 0 for 0, so a slot level with the ball gets no step in either direction.
float signOf(float v) { return v > 0.0f ? 1.0f : v < 0.0f ? -1.0f : 0.0f; }
bool outerLane(int32_t lane) { return lane == 0 || lane == 1 || lane == 5 || lane == 6; }
// Both ends are included: a draw of 65535 gives exactly 1. Each call takes one draw from the
// simulation's generator, so the number and order of calls are part of the result.
float random01() { return static_cast<float>(SIMRAND_get()) / 65535.0f; }
// A missing player or actor counts as standing on the centre spot, so callers can measure
// distances without a null check of their own.
const Vec3& positionOf(const AiPlayer* p) {
  static const Vec3 kNowhere{0.0f, 0.0f, 0.0f};
  return p && p->actor ? p->actor->position : kNowhere;
}

// The attack's pull toward the ball: forward by the ball's distance across (every line type alike),
// sideways by its distance along the pitch.
constexpr StrategyCurveRow kAttackForward[4] = {{0.0f, {0.8f, 0.8f, 0.8f, 0.8f, 0.8f, 0.8f}},
                                                {240.0f, {0.6f, 0.6f, 0.6f, 0.6f, 0.6f, 0.6f}},
                                                {480.0f, {0.4f, 0.4f, 0.4f, 0.4f, 0.4f, 0.4f}},
                                                {1920.0f, {0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f}}};
// Columns are line types 0 to 5. The pull weakens with distance and toward the front lines, from
// 0.45 for type 0 down to 0.08 for type 5.
constexpr StrategyCurveRow kAttackSideways[3] = {{0.0f, {0.45f, 0.3f, 0.2f, 0.18f, 0.15f, 0.12f}},
                                                 {480.0f, {0.35f, 0.2f, 0.15f, 0.15f, 0.12f, 0.1f}},
                                                 {960.0f, {0.2f, 0.1f, 0.1f, 0.1f, 0.1f, 0.08f}}};
// The attack's sideways pull of a line of n near the ball's end: (low, high) by n; lines of six and
// seven take the last row.
constexpr float kAttackSpread[6][2] = {{0.0f, 1.0f}, {0.0f, 2.0f}, {0.2f, 1.75f}, {0.3f, 1.5f}, {0.4f, 1.2f}, {0.5f, 1.0f}};
// Indexed by line type. A lone man has to cover the width by himself, so his sideways pull is
// multiplied: type 4 beside the ball goes from 0.15 to 0.6.
constexpr float kLoneSlotFactor[6] = {1.0f, 1.0f, 1.5f, 2.0f, 4.0f, 1.5f};

constexpr StrategyCurveRow kDefenceSideways[4] = {{0.0f, {0.12f, 0.12f, 0.18f, 0.2f, 0.2f, 0.2f}},
                                                  {240.0f, {0.1f, 0.1f, 0.16f, 0.18f, 0.18f, 0.18f}},
                                                  {480.0f, {0.08f, 0.08f, 0.14f, 0.15f, 0.15f, 0.15f}},
                                                  {720.0f, {0.07f, 0.07f, 0.12f, 0.12f, 0.12f, 0.12f}}};
// Fractions of the gap to the next line. Unlike the attack's curve these grow with the ball's
// distance across, so slots far from the ball's side step up more.
constexpr StrategyCurveRow kDefenceForward[6] = {{0.0f, {0.1f, 0.15f, 0.15f, 0.25f, 0.28f, 0.3f}},
                                                 {320.0f, {0.15f, 0.2f, 0.2f, 0.3f, 0.33f, 0.35f}},
                                                 {640.0f, {0.2f, 0.25f, 0.3f, 0.35f, 0.38f, 0.4f}},
                                                 {960.0f, {0.25f, 0.3f, 0.35f, 0.4f, 0.43f, 0.45f}},
                                                 {1120.0f, {0.3f, 0.35f, 0.4f, 0.45f, 0.48f, 0.5f}},
                                                 {1280.0f, {0.35f, 0.4f, 0.45f, 0.5f, 0.53f, 0.55f}}};
// (p0, p1) of the forward step deep in the opponents' half, by lane, with the ball on the far or the
// near side of the lane.
constexpr float kFarSide[7][2] = {{1, 1}, {1, 1}, {1, -0.75f}, {1, -0.75f}, {1, -0.75f}, {1, 1}, {1, 1}};
constexpr float kNearSide[7][2] = {{1, 1}, {1, 1}, {1, 0.3f}, {1, -0.75f}, {1, 0.3f}, {1, 1}, {1, 1}};

// Kick-off depth offsets by |lane - 3|.
constexpr float kAttackKickOffDepth[3][4] = {{0, 0, 160, 240}, {0, 80, 160, 240}, {0, 80, 240, 320}};
constexpr float kDefenceKickOffDepth[3][4] = {{0, 0, 320, 400}, {0, 0, 480, 560}, {0, 80, 640, 720}};

// Any other value reads row 0, which keeps the three-row mentality tables from being indexed out
// of bounds.
int32_t mentalityIndex(int32_t m) { return m >= 0 && m <= 2 ? m : 0; }

}  // namespace

// --- attack: base line -------------------------------------------------------------------------------

float AttackStrategy::GetBaseLine() {
  // OwnSign points from halfway to the own goal, so adding it moves a line back. Take halfLength
  // 2000 and the own goal at z 2000. A limited line r of 500 stays. At -100 it is past halfway and
  // becomes 0. At 1000 it is within 1136 of the goal, so the unlimited v is used if it is that
  // close too, otherwise 1136, which is 864 out from goal.
  const float l = field().halfLength;
  const float g = OwnGoalZ();
  const float sign = OwnSign();
  const float v = reinitialising ? GetRestartReference(g) : GetPlayReference(g);
  float r = reinitialising ? GetRestartReference(g) : LimitByOpponentForward(g, v);
  r = clampf(r, -(l - 336.0f), l - 336.0f);
  float result;
  if (std::fabs(r - g) < l - 864.0f)
    result = std::fabs(v - g) < l - 864.0f ? v : sign * (l - 864.0f);
  else
    result = std::fabs(r - g) > l ? 0.0f : r;
  return clampf(result, -(l - 336.0f), l - 336.0f);
}

// Normally the line trails the ball by a distance that grows until the ball reaches halfway. For
// mentality 0 that is 320 with the ball on the own goal line, 640 midway through the own half and
// 960 from halfway on.
float AttackStrategy::GetPlayReference(float g) const {
  const int32_t gs = g_aiEngine.gameState;
  if (gs == AI_GS_FREEKICK || gs == AI_GS_GOALKICK || gs == AI_GS_PENALTY) return GetRestartReference(g);
  const float l = field().halfLength;
  const float sign = OwnSign();
  if (keeperHasBall) return 0.3f * l * sign;
  static constexpr float kRange[3][2] = {{320.0f, 960.0f}, {0.0f, 320.0f}, {640.0f, 1200.0f}};
  const float* ab = kRange[mentalityIndex(mentality)];
  const float ballZ = g_ballSim.livePos.z;
  const float m = clampf(std::fabs(ballZ - g) / l, 0.0f, 1.0f);
  return ballZ + sign * (ab[0] + m * (ab[1] - ab[0]));
}

// Finds the opponents' slot target nearest our goal. It reads where they are meant to go, not
// where they stand, which suits a restart while players are still walking into place. With no
// target at all the answer is 0, the halfway line.
float AttackStrategy::GetOpponentFrontTarget(float g) const {
  const AiTeam* o = team ? team->opponent : nullptr;
  if (!o || !o->attackStrategy) return 0.0f;
  bool any = false;
  float best = 0.0f;
  for (int32_t i = 1; i < TEAM_countedPlayers(o); ++i) {
    const Vec3* t = o->attackStrategy->GetPlayerTarget(o->players[i]);
    if (!t) continue;
    // The flag is needed because 0 is a valid depth and can't mark an empty result.
    if (!any || std::fabs(t->z - g) < std::fabs(best - g)) best = t->z;
    any = true;
  }
  return any ? best : 0.0f;
}

float AttackStrategy::GetRestartReference(float g) const {
  const float z = GetOpponentFrontTarget(g);
  return z + OwnSign() * (situation == STRATEGY_PENALTY ? 144.0f : 480.0f);
}

// Keeps the line goal side of the opponents' foremost player and returns whichever of the two
// depths is nearer our goal, so the limit can drop the line but not raise it. With mentality 0 and
// v at halfway the margin is the full 640. Without such a player, or with v within 864 of either
// goal line, v passes unchanged.
float AttackStrategy::LimitByOpponentForward(float g, float v) const {
  const float l = field().halfLength;
  const AiPlayer* most = team && team->opponent ? team->opponent->mostAdvanced : nullptr;
  if (std::fabs(v) > l - 864.0f || !most || !most->actor) return v;
  static constexpr float kRange[3][2] = {{160.0f, 640.0f}, {0.0f, 400.0f}, {320.0f, 960.0f}};
  const float* ab = kRange[mentalityIndex(mentality)];
  const float m = clampf(std::fabs(v - g) / l, 0.0f, 1.0f);
  const float ret = most->actor->position.z + OwnSign() * (ab[0] + m * (ab[1] - ab[0]));
  return std::fabs(ret - g) <= std::fabs(v - g) ? ret : v;
}

// --- attack: targets ---------------------------------------------------------------------------------

void AttackStrategy::UpdateTargets() {
  // The ball point is predicted once, so all slots steer by the same point in this update.
  Vec3 b;
  STRATEGY_predictBallPoint(&b, 15.0f);
  for (int32_t i = 0; i < lineCount; ++i) {
    StrategyLine* l = activeLines[i];
    l->current.ballSideSlot = FindBallSideSlot(l->current, b.x);
    l->assigned.ballSideSlot = FindBallSideSlot(l->assigned, b.x);
  }
  for (int32_t i = 0; i < lineCount; ++i) {
    StrategyLine* l = activeLines[i];
    // A player changing line has a slot in both sets, so both need a target. Empty slots are
    // skipped and keep their old one.
    for (SlotSet* set : {&l->current, &l->assigned}) {
      for (int32_t k = 0; k < set->slotCount && k < STRATEGY_SLOTS; ++k) {
        LineSlot& slot = set->slots[k];
        if (!slot.player) continue;
        if (situation == STRATEGY_KICKOFF)
          PlaceForKickOff(l, &slot);
        else
          slot.target = ComputeSlotTarget(l, slot, b);
      }
    }
  }
}

// Mixes two independent answers. Weight 1 follows the supported player and ignores the formation,
// weight 0 does the reverse. With weight 0.75, a support z of 400 and a pulled z of 0 give 300.
Vec3 AttackStrategy::ComputeSlotTarget(const StrategyLine* line, const LineSlot& slot, const Vec3& b) const {
  const AiPlayer* p = slot.player;
  const Vec3 s = GetSupportPoint(p);
  const Vec3 pulled = ComputeBallPull(p, line, slot.formationPoint, b);
  const float a = GetSupportWeight(p);
  return {a * s.x + (1.0f - a) * pulled.x, 0.0f, a * s.z + (1.0f - a) * pulled.z};
}

// Aims at a point ahead of the supported player along his run, drawn 20% toward the middle of the
// pitch and shifted by the difference between the two velocities. It then drops toward our goal by
// (2 - attribute) * 160: 160 for a scaled attribute of 1, 320 for 0.
Vec3 AttackStrategy::GetSupportPoint(const AiPlayer* p) const {
  const TeamAiBlock& t = p->teamAi;
  const AiPlayer* q = t.supported;
  if ((t.mode != 3 && t.mode != 5) || !q || !q->actor) return {0.0f, 0.0f, 0.0f};
  const Vec3 qp = q->actor->position;
  Vec3 ahead;
  const float qs = PLAYER_bodySpeed(q), qh = PLAYER_bodyMoveHeading(q);
  MATH_pointAtHeading(&qp, 8.0f * qs, qh, &ahead);
  Vec3 qv, pv;
  const Vec3 zero{0.0f, 0.0f, 0.0f};
  // Projecting from the origin by speed and heading turns each player's motion into a velocity
  // vector that can be subtracted.
  MATH_pointAtHeading(&zero, qs, qh, &qv);
  MATH_pointAtHeading(&zero, PLAYER_bodySpeed(p), PLAYER_bodyMoveHeading(p), &pv);
  const float rx = qv.x - pv.x, rz = qv.z - pv.z;
  const float a10 = AiPlayer::GetAttributeScaled(p, 10, false);
  Vec3 s{0.8f * ahead.x + rx, 0.0f, ahead.z + rz + OwnSign() * (2.0f - a10) * 160.0f};
  const float g = OwnGoalZ();
  // Support must not drag a player behind his own base line.
  if (std::fabs(s.z - g) < std::fabs(baseLineZ - g)) s.z = baseLineZ;
  return s;
}

// Supporting the man he also marks overrides everything. Otherwise the weight fades as he strays
// from his target: 480 away the falloff is 0.5, giving 0.5 for a ball player, 0.375 for another
// team-mate and 0.15 in length mode 1.
float AttackStrategy::GetSupportWeight(const AiPlayer* p) const {
  const TeamAiBlock& t = p->teamAi;
  const AiPlayer* q = t.supported;
  if ((t.mode != 3 && t.mode != 5) || !q) return 0.0f;
  if (q == t.markedPlayer) return 1.0f;
  const float f = GetTargetFalloff(p);
  if (lengthMode == 1) return 0.3f * f;
  return IsBallPlayer(q) ? f : 0.75f * f;
}

// Full weight within 240 of the target, none beyond 720, linear between. A player without a target
// gets 0.
float AttackStrategy::GetTargetFalloff(const AiPlayer* p) const {
  const Vec3* t = GetPlayerTarget(p);
  if (!t) return 0.0f;
  const float d = std::sqrt(MATH_distSqXZ(&positionOf(p), t));
  if (d < 240.0f) return 1.0f;
  if (d > 720.0f) return 0.0f;
  return 1.0f - (d - 240.0f) / 480.0f;
}

// The last toucher counts once he is no longer the holder, so a man still on the ball doesn't
// qualify through his touch.
bool AttackStrategy::IsBallPlayer(const AiPlayer* q) {
  if (!q) return false;
  if (g_ballSim.lastToucher == q && g_ballSim.holder != q) return true;
  if (q->actionState.state == 3 && RUNORDER_get(q) != nullptr) return true;
  return AIManager::IsThreatFlagged(q) != 0;
}

// Each line of distance from the ball's zone line costs a quarter of the pull, and the central
// lanes of the first line keep a quarter of what is left. A sampled 0.6 two lines away becomes
// 0.3, and 0.075 for a central defender.
float AttackStrategy::GetForwardFactor(const AiPlayer* p, const StrategyLine* line, float dx) const {
  float c = STRATEGY_sampleCurve(std::fabs(dx), kAttackForward, line->type, 4);
  if (line->index != ballZoneLine) c *= 1.0f - 0.25f * static_cast<float>(std::abs(ballZoneLine - line->index));
  const int32_t lane = GetAssignedLane(p);
  if (GetAssignedLineType(p) == 0 && lane >= 2 && lane <= 4) c *= 0.25f;
  // A line far from the ball is not pulled backward.
  return c < 0.0f ? 0.0f : c;
}

// With the ball near our own end the pull also depends on how central it is. For a line of three
// it is scaled by 1.5 with the ball in the middle, 1.25 at 528 across, 1 at 1056 and 0.3 on the
// touchline. The final cap of 1 stops a slot overshooting the ball sideways.
float AttackStrategy::GetSidewaysFactor(const StrategyLine* line, const Vec3& b, float dz) const {
  const FieldGeometry& f = field();
  float d = STRATEGY_sampleCurve(std::fabs(dz), kAttackSideways, line->type, 3);
  if (line->assigned.slotCount == 1) d *= kLoneSlotFactor[line->type];
  if (std::fabs(b.z - OwnGoalZ()) < 0.6f * f.halfLength) {
    const int32_t n = std::clamp(line->assigned.slotCount, 0, 5);
    const float lo = kAttackSpread[n][0], hi = kAttackSpread[n][1];
    const float bx = std::fabs(b.x);
    if (bx < 1056.0f)
      d *= 1.0f + (hi - 1.0f) * (1056.0f - bx) / 1056.0f;
    else if (f.halfWidth > 1056.0f)
      d *= 1.0f - (bx - 1056.0f) / (f.halfWidth - 1056.0f) * (1.0f - lo);
  }
  return d > 1.0f ? 1.0f : d;
}

// Limiting the step to |dz| stops a slot from passing the ball. A factor of 0.6 and a gap of 400
// give 240, but only 100 if the ball is 100 away, and 30 if the first line is also held back.
float AttackStrategy::GetForwardStep(const StrategyLine* line, float c, float dz) const {
  if (situation == STRATEGY_PENALTY) return 0.0f;
  float e = std::fmin(c * line->gapToNext, std::fabs(dz));
  if (line->type == 0 && holdBackLineFlag) e *= 0.3f;
  return e;
}

// Returns the share of his own target a close supporter keeps; the rest goes to the ball. Being
// near the ball lowers it by up to 0.1.
float AttackStrategy::GetCloseSupportBlend(float x) const {
  const float base = lengthMode == 2 ? 0.6f : lengthMode == 1 ? 0.85f : 0.8f;
  return 0.1f * clampf(x, 0.0f, 1.0f) + base;
}

// The step takes the sign of dz, so a slot ahead of the ball is drawn back and one behind it
// forward. Close support is applied last, to the pulled point: at or beyond the radius in the
// default length mode he keeps 0.9 and moves a tenth of the way to the ball.
Vec3 AttackStrategy::ComputeBallPull(const AiPlayer* p, const StrategyLine* line, const Vec3& p1, const Vec3& b) const {
  const float dx = b.x - p1.x, dz = b.z - p1.z;
  const float c = GetForwardFactor(p, line, dx);
  const float d = GetSidewaysFactor(line, b, dz);
  const float e = GetForwardStep(line, c, dz);
  Vec3 out{p1.x + d * dx, 0.0f, p1.z + e * signOf(dz)};
  const TeamAiBlock& t = p->teamAi;
  if (t.closeSupport && t.closeSupportRadius > 0.0f) {
    const float h = std::sqrt(MATH_distSqXZ(&out, &b));
    const float l = GetCloseSupportBlend(h / t.closeSupportRadius);
    out.x = (1.0f - l) * b.x + l * out.x;
    out.z = (1.0f - l) * b.z + l * out.z;
  }
  return out;
}

// Runs on the reinitialising update alone. Drawing new random offsets on later updates would make
// the players' targets jump about while they wait.
void AttackStrategy::PlaceForKickOff(const StrategyLine* line, LineSlot* slot) const {
  if (!reinitialising) return;
  const FieldGeometry& f = field();
  const float g = OwnGoalZ();
  Vec3 p = slot->formationPoint;
  p.z += random01() * 240.0f;
  const int32_t group = line->type <= 1 ? 0 : line->type == 2 ? 1 : 2;
  const int32_t off = std::min(std::abs(slot->lane - 3), 3);
  p.z -= OwnSign() * kAttackKickOffDepth[group][off];
  static constexpr float kAcross[3] = {0.0f, 160.0f, -160.0f};
  // The draw is taken even where the table holds 0, so a slot uses two draws whatever its line
  // type.
  p.x += kAcross[line->type % 3] * (1.0f + random01());
  // More than halfLength - 48 from our goal means at or over halfway, so the slot goes back to 48
  // inside our half.
  if (std::fabs(p.z - g) > f.halfLength - 48.0f) p.z = OwnSign() * 48.0f;
  p.x = clampf(p.x, -f.halfWidth, f.halfWidth);
  p.y = 0.0f;
  slot->target = p;
}

// --- attack: reorganisation --------------------------------------------------------------------------

void AttackStrategy::Reorganise() {
  // Time 1 gives a single chance to swap at the start of a possession. From 2 to 50 nothing
  // changes, which lets the players settle before single drifts are booked.
  const int32_t t = TEAM_getPossessionTime();
  if (keeperHasBall || t == 0)
    ResetAssignments();
  else if (t == 1)
    SwapDriftedDefenders();
  else if (t > 50)
    DriftFirstLine();
}

// Pairs first-line players standing in another line's zone with players of line types 1 and 2. In
// squad order each takes the free partner nearest to the target he is leaving, so an earlier
// candidate can take a later one's best match. Fewer than two partners means no swaps at all.
void AttackStrategy::SwapDriftedDefenders() {
  AiPlayer* candidates[TEAM_PLAYERS];
  AiPlayer* partners[TEAM_PLAYERS];
  int32_t nc = 0, np = 0;
  for (int32_t i = 1; i < TEAM_countedPlayers(team); ++i) {
    AiPlayer* p = team->players[i];
    if (!p) continue;
    const int32_t type = GetAssignedLineType(p);
    const StrategyLine* l = ActiveLine(p->teamAi.strategy.assignedLine);
    if (type == 0) {
      const int32_t z = GetZoneLine(positionOf(p));
      if (z >= 0 && z != p->teamAi.strategy.assignedLine) candidates[nc++] = p;
    } else if ((type == 1 || type == 2) && l && l->assigned.plannedCount > 1) {
      partners[np++] = p;
    }
  }
  if (nc < 1 || np < 2) return;
  bool taken[TEAM_PLAYERS] = {};
  for (int32_t c = 0; c < nc; ++c) {
    AiPlayer* cand = candidates[c];
    if (IsMovePending(cand)) continue;
    const Vec3* at = GetPlayerTarget(cand);
    if (!at) continue;
    int32_t best = -1;
    float bestD = 0.0f;
    for (int32_t j = 0; j < np; ++j) {
      // Stops one partner being promised to two candidates.
      if (taken[j] || IsMovePending(partners[j])) continue;
      const float d = MATH_distSqXZ(&positionOf(partners[j]), at);
      if (best < 0 || d < bestD) {
        best = j;
        bestD = d;
      }
    }
    if (best < 0) continue;
    ScheduleMove(ActiveLine(cand->teamAi.strategy.assignedLine), ActiveLine(partners[best]->teamAi.strategy.assignedLine),
                 cand, partners[best], 2, 1);
    taken[best] = true;
  }
}

// Here a player moves alone, so the line he leaves and the line he joins must both agree to the
// new head count.
void AttackStrategy::DriftFirstLine() {
  for (int32_t i = 1; i < TEAM_countedPlayers(team); ++i) {
    AiPlayer* p = team->players[i];
    if (!p) continue;
    const TeamAiStrategyFields& s = p->teamAi.strategy;
    if (s.currentLine != 0 || IsMovePending(p)) continue;
    const int32_t z = GetZoneLine(positionOf(p));
    // A negative zone means he stands in no line's zone, so there is nowhere to send him.
    if (z < 0 || z == s.assignedLine) continue;
    StrategyLine* from = ActiveLine(s.assignedLine);
    StrategyLine* to = ActiveLine(z);
    if (CanReleasePlayer(from) && CanAcceptPlayer(to)) ScheduleMove(from, to, p, nullptr, 0, 1);
  }
}

// --- defence: base line ------------------------------------------------------------------------------

float DefenceStrategy::GetBaseLine() {
  // Maps the reference's distance from our goal, as a share of the full pitch, to a line between o
  // out from goal and 480 past halfway. With halfLength 2000 and a reference at halfway, the share
  // is 0.5 and the line stands 160 + 0.5 * 2320 = 1320 out.
  const float l = field().halfLength;
  const float g = OwnGoalZ();
  const float sign = OwnSign();
  const float c = reinitialising ? GetRestartReference(g) : GetPlayReference(g);
  const float m = clampf(std::fabs(c - g) / (2.0f * l), 0.0f, 1.0f);
  float o = 160.0f;
  const AiPlayer* most = team && team->opponent ? team->opponent->mostAdvanced : nullptr;
  if (!reinitialising && most && most->actor) {
    const float d = std::fabs(most->actor->position.z - g);
    // An opponent closer than 160 to our goal line pulls the minimum back with him.
    if (d < 160.0f) o = d;
  }
  float result = g - sign * (o + m * (l + 480.0f - o));
  if (situation == STRATEGY_OPEN_PLAY && !keeperHasBall) {
    const float ballZ = g_ballSim.livePos.z;
    // In open play the line may not stand ahead of the ball.
    if (std::fabs(result - g) > std::fabs(ballZ - g)) result = ballZ;
  }
  return result;
}

// The result is an input to GetBaseLine's mapping, not the line itself. In play it follows the
// last toucher, so during a pass the line keeps to the passer rather than the moving ball.
float DefenceStrategy::GetPlayReference(float g) const {
  const float l = field().halfLength;
  const float sign = OwnSign();
  const Vec3& spot = g_aiEngine.restartSpot;
  switch (situation) {
    case STRATEGY_FREEKICK: return spot.z - sign * 480.0f;
    case STRATEGY_GOALKICK: return -sign * 0.2f * l;
    case STRATEGY_PENALTY: return spot.z - sign * 1440.0f;
    default: break;
  }
  if (keeperHasBall) return sign * 0.1f * l;
  static constexpr float kForward[3] = {720.0f, 1440.0f, 0.0f};
  const AiPlayer* t = g_ballSim.lastToucher;
  const float z = t && t->actor ? t->actor->position.z : g_ballSim.livePos.z;
  (void)g;
  return z - sign * kForward[mentalityIndex(mentality)];
}

// Chooses by the engine's restart state, whereas GetPlayReference goes by the strategy's own
// situation.
float DefenceStrategy::GetRestartReference(float) const {
  const float l = field().halfLength;
  const float sign = OwnSign();
  const Vec3& spot = g_aiEngine.restartSpot;
  switch (g_aiEngine.restartState) {
    case AI_GS_GOALKICK: return -sign * 0.2f * l;
    case AI_GS_PENALTY: return spot.z - sign * 1440.0f;
    default: return spot.z - sign * 480.0f;
  }
}

// --- defence: targets --------------------------------------------------------------------------------

void DefenceStrategy::UpdateTargets() {
  // A negative ball-side slot is raised to 0 here, so the first line can count slots away from it.
  // That is why this pass runs before the targets.
  Vec3 b;
  STRATEGY_predictBallPoint(&b, 15.0f);
  for (int32_t i = 0; i < lineCount; ++i) {
    StrategyLine* l = activeLines[i];
    l->current.ballSideSlot = std::max(FindBallSideSlot(l->current, b.x), 0);
    l->assigned.ballSideSlot = std::max(FindBallSideSlot(l->assigned, b.x), 0);
  }
  for (int32_t i = 0; i < lineCount; ++i) {
    StrategyLine* l = activeLines[i];
    UpdateSetTargets(l, &l->current, b);
    UpdateSetTargets(l, &l->assigned, b);
  }
}

// Returns the finished sideways shift, with dx already multiplied in. The shift fades as the ball
// nears the opponents' goal: full up to 1.5 half lengths from ours, 60% at 1.625 and 20% from
// 1.75.
float DefenceStrategy::GetLateralFactor(float dx, float a) const {
  const float l = field().halfLength;
  const float f = std::fabs(BallZ() - OwnGoalZ());
  if (f < 0.75f * 2.0f * l) return dx * a;
  if (f > 0.875f * 2.0f * l) return dx * a * 0.2f;
  return dx * a * (1.0f - (f - 1.5f * l) * 0.8f / (0.25f * l));
}

// Returns a share of the way left to the slot's own touchline, which is mirrored for side 1. The
// share falls from 0.95 level with the ball to 0.1 at 1440 away (0.525 at 840), halves when the
// ball is on the other side, and fades to 0 as the ball nears either goal.
float DefenceStrategy::GetOverlapShift(const StrategyLine* line, const LineSlot& slot, float x, float z, const Vec3& b) const {
  const FieldGeometry& f = field();
  const float l = f.halfLength;
  const bool right = slot.lane >= 4;
  const float m = (team->side == 1 ? !right : right) ? f.halfWidth : -f.halfWidth;
  const float ballX = g_ballSim.livePos.x, ballZ = g_ballSim.livePos.z;
  const float gap = std::fabs(z - b.z);
  float s = gap < 240.0f ? 0.95f : gap > 1440.0f ? 0.1f : 0.95f - (gap - 240.0f) / 1200.0f * 0.85f;
  const bool ballOnSide = m * ballX > 0.0f;
  if (!ballOnSide) s *= 0.5f;
  if (std::fabs(ballZ) > 0.75f * l)
    s = 0.0f;
  else if (std::fabs(ballZ) >= 0.5f * l)
    s *= 1.0f - (std::fabs(ballZ) - 0.5f * l) / (0.25f * l);
  if (line->type == 0) {
    const AiPlayer* t = g_ballSim.lastToucher;
    const AiPlayer* most = team->opponent ? team->opponent->mostAdvanced : nullptr;
    if (t && t->team == team && GetAssignedLineType(t) == 0 && ballOnSide && most && most->actor && t->actor) {
      // When a first-line team-mate played the ball on this side, the run needs room between him
      // and the foremost opponent: 480 gives none, 720 half, 960 the full shift.
      const float k = (std::fabs(t->actor->position.z - most->actor->position.z) - 480.0f) / 480.0f;
      s = k < 0.0f ? 0.0f : s * std::fmin(k, 1.0f);
    }
  }
  return s * (m - x);
}

// Handles one set of one line. Type 0 holds fixed offsets around the ball-side slot, while the
// other lines shift by the curves.
void DefenceStrategy::UpdateSetTargets(StrategyLine* line, SlotSet* set, const Vec3& b) {
  const FieldGeometry& f = field();
  const float l = f.halfLength;
  const float g = OwnGoalZ();
  const float sign = OwnSign();
  for (int32_t k = 0; k < set->slotCount && k < STRATEGY_SLOTS; ++k) {
    LineSlot& slot = set->slots[k];
    if (!slot.player) continue;
    const Vec3 p1 = slot.formationPoint;
    if (situation == STRATEGY_KICKOFF) {
      if (!reinitialising) continue;
      Vec3 p = p1;
      p.z += random01() * 240.0f;
      const int32_t group = line->type >= 2 ? 2 : line->type;
      p.z -= sign * kDefenceKickOffDepth[group][std::min(std::abs(slot.lane - 3), 3)];
      static constexpr float kAcross[3] = {0.0f, 240.0f, -240.0f};
      p.x += kAcross[line->type % 3] - random01() * 320.0f;
      if (std::fabs(p.z - g) > l - 48.0f) p.z = sign * 48.0f;
      p.x = clampf(p.x, -f.halfWidth, f.halfWidth);
      p.y = 0.0f;
      slot.target = p;
      continue;
    }
    const float dx = b.x - p1.x, dz = b.z - p1.z;
    float x, z;
    if (line->type == 0) {
      const int32_t j = std::abs(k - line->current.ballSideSlot);
      const bool central = slot.lane >= 2 && slot.lane <= 4;
      // Positive offsets drop toward our goal. Beside the ball-side slot a central lane drops 320
      // and a wide one 160; elsewhere central lanes drop 160 and wide ones step up 160.
      const float offset = central ? (j == 1 ? 320.0f : 160.0f) : (j == 1 ? 160.0f : -160.0f);
      x = p1.x + 0.1f * dx;
      z = p1.z + sign * offset;
    } else {
      float a = STRATEGY_sampleCurve(std::fabs(dz), kDefenceSideways, line->type, 4);
      if (slot.lane == 3 && set->slotCount == 1) a *= kLoneSlotFactor[line->type];
      x = p1.x + GetLateralFactor(dx, a);
      float step = STRATEGY_sampleCurve(std::fabs(dx), kDefenceForward, line->type, 6);
      const float fz = std::fabs(BallZ() - g);
      if (fz > 0.8f * 2.0f * l) {
        const float ballX = g_ballSim.livePos.x;
        const float laneSign = team->side == 1 ? (slot.lane > 3 ? -1.0f : 1.0f) : (slot.lane < 4 ? -1.0f : 1.0f);
        const int32_t lane = std::clamp(slot.lane, 0, 6);
        // Blends the step between 0.8 and 0.9 of the pitch. Lane 2 on the far side keeps 1 at 0.8,
        // 0.125 at 0.85 and -0.75 from 0.9, where the negative step draws it back as cover. The
        // outer lanes stay at 1.
        const float* pp = laneSign * ballX < 0.0f ? kFarSide[lane] : kNearSide[lane];
        if (fz < 0.9f * 2.0f * l)
          step *= pp[0] + (fz - 1.6f * l) / (0.2f * l) * (pp[1] - pp[0]);
        else
          step *= pp[1];
      }
      z = p1.z - sign * step * line->gapToNext;
    }
    // Comes after the ball shift because the overlap is a share of the distance still left from x
    // to the touchline.
    if (overlapFlag && team->possessionState == POSSESSION_OURS && TEAM_getPossessionTime() > 100) {
      const bool everyButCentre = line->type == 2 && (team->formationId == 9 || team->formationId == 10);
      if (everyButCentre ? slot.lane != 3 : outerLane(slot.lane)) x += GetOverlapShift(line, slot, x, z, b);
    }
    if (std::fabs(z) > l - 288.0f) z = signOf(z) * (l - 288.0f);
    slot.target = {x, 0.0f, z};
  }
}

// --- defence: reorganisation -------------------------------------------------------------------------

void DefenceStrategy::Reorganise() {
  // The holder is dealt with before the others, and the goalkeeper is left out because he has no
  // place in a line.
  const int32_t t = TEAM_getPossessionTime();
  if (keeperHasBall || t == 0) {
    ResetAssignments();
    return;
  }
  if (t <= 50) return;
  AiPlayer* h = g_ballSim.holder;
  if (h && h->team == team && h != team->goalkeeper) {
    MoveHolderToBallSide(h);
    MoveHolderToBallLine(h);
  }
  ReturnToCurrentLine();
}

// Trades places inside one line, so source and destination are the same. Both men must be settled,
// with no move pending or line change under way.
void DefenceStrategy::MoveHolderToBallSide(AiPlayer* h) {
  if (IsMovePending(h) || IsChangingLine(h)) return;
  const TeamAiStrategyFields& s = h->teamAi.strategy;
  StrategyLine* l = ActiveLine(s.assignedLine);
  if (!l) return;
  const int32_t side = l->assigned.ballSideSlot;
  if (side < 0 || side >= STRATEGY_SLOTS || side == s.assignedSlot) return;
  AiPlayer* r = l->assigned.slots[side].player;
  if (!r || IsChangingLine(r) || IsMovePending(r)) return;
  ScheduleMove(l, l, h, r, 2, 1);
}

void DefenceStrategy::MoveHolderToBallLine(AiPlayer* h) {
  if (IsMovePending(h) || !CanJoinBallLine(h)) return;
  const int32_t kind = !IsChangingLine(h) && CanChangeHomeLine(h) ? 1 : 0;
  ScheduleMove(ActiveLine(h->teamAi.strategy.assignedLine), ActiveLine(ballZoneLine), h, nullptr, kind, 1);
}

// The holder may join a higher-numbered line, or his home line in either direction. A team-mate of
// that line already in the same lane blocks him, since both would fill one channel.
bool DefenceStrategy::CanJoinBallLine(const AiPlayer* h) const {
  const TeamAiStrategyFields& s = h->teamAi.strategy;
  if (s.assignedLine >= ballZoneLine && ballZoneLine != s.homeLine) return false;
  if (!CanReleasePlayer(ActiveLine(s.assignedLine)) || !CanAcceptPlayer(ActiveLine(ballZoneLine))) return false;
  const int32_t lane = GetCurrentLane(h);
  for (int32_t i = 1; i < TEAM_countedPlayers(team); ++i) {
    const AiPlayer* p = team->players[i];
    if (p && p != h && p->teamAi.strategy.assignedLine == ballZoneLine && GetCurrentLane(p) == lane) return false;
  }
  return true;
}

// A line with a single planned player can't give him up, and one of five or more isn't changed
// either. The new type may not be lower than the home type, and first-line players qualify from
// the outer lanes alone, up to type 2.
bool DefenceStrategy::CanChangeHomeLine(const AiPlayer* h) const {
  const TeamAiStrategyFields& s = h->teamAi.strategy;
  const StrategyLine* a = ActiveLine(s.assignedLine);
  const StrategyLine* home = ActiveLine(s.homeLine);
  const StrategyLine* zone = ActiveLine(ballZoneLine);
  if (!a || !home || !zone) return false;
  if (a->current.plannedCount <= 1 || a->current.plannedCount >= 5) return false;
  const int32_t z = zone->type;
  switch (home->type) {
    case 0: {
      const int32_t lane = GetCurrentLane(h);
      if (lane >= 2 && lane <= 4) return false;
      return z <= 2;
    }
    case 1: return z >= 1 && z <= 3;
    case 2: return z >= 2;
    case 3: return z >= 3;
    case 4: return z >= 4;
    default: return false;
  }
}

// A player still standing in his current line's zone while assigned elsewhere is booked back, if
// both lines allow it, so a change he hasn't carried out doesn't linger.
void DefenceStrategy::ReturnToCurrentLine() {
  for (int32_t i = 1; i < TEAM_countedPlayers(team); ++i) {
    AiPlayer* p = team->players[i];
    if (!p || !IsChangingLine(p) || IsMovePending(p)) continue;
    const TeamAiStrategyFields& s = p->teamAi.strategy;
    if (GetZoneLine(positionOf(p)) != s.currentLine) continue;
    StrategyLine* from = ActiveLine(s.assignedLine);
    StrategyLine* to = ActiveLine(s.currentLine);
    if (CanReleasePlayer(from) && CanAcceptPlayer(to)) ScheduleMove(from, to, p, nullptr, 0, 1);
  }
}
