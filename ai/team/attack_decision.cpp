// The attack decision: the carrier's motion and tempo, the pieces of free space around him, the support
// runs into them by risk level, and the special runs (forward, switch, box slots, through, gap,
// outside).
#include "ai/team/attack_decision.h"

#include <cmath>

#include "ai/actions/interface.h"
#include "ai/kicks/commands/action_commands.h"
#include "ai/team/brain.h"
#include "ai/team/free_directions.h"
#include "ai/team/run_maths.h"
#include "ai/team/run_order.h"
#include "ai/team/strategy.h"
#include "match/analysis/momentum.h"
#include "match/analysis/posana.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/determinism/random.h"
#include "match/determinism/state_hash.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"
#include "match/squads/team_sheet.h"

using runmaths::clampf;
using runmaths::kTargetMargin;
using runmaths::now;
using runmaths::pos;
using runmaths::signOf;

namespace {

// The cell ownership weight: k cells times this curve at k / 2400.
constexpr float kOwnershipCurve[11] = {0.0f, 0.292f, 0.811f, 1.0f, 0.8f, 0.296f, 0.065f, 0.02f, 0.0f, 0.0f, 0.0f};
// Depth tolerance of a piece by runs assigned so far (0, 1, 2 and more) and line type 0..2.
constexpr float kDepthTolerance[3][3] = {{1440.0f, 1120.0f, 800.0f}, {1440.0f, 1120.0f, 800.0f}, {1280.0f, 960.0f, 640.0f}};
// Lateral band of each lane (x in the frame in which lane 0 lies on the positive side).
constexpr float kLaneBand[7][2] = {{240.0f, 2400.0f},  {-240.0f, 2400.0f}, {-640.0f, 1760.0f}, {-1056.0f, 1056.0f},
                                   {-1760.0f, 640.0f}, {-2400.0f, 240.0f}, {-2400.0f, -240.0f}};
// Forward runs: the side of each assigned lane (2 none) and its reach from the offside line.
constexpr int32_t kLaneSide[7] = {0, 0, 0, 2, 1, 1, 1};
// GiveForwardRun and GiveSwitchRun reach this table through IsEligibleRunner, which also wants him
// more than 400 from the line. The middle lane has reach 0, so no distance passes for it.
constexpr float kLaneReach[7] = {6400.0f, 6400.0f, 1600.0f, 0.0f, 1600.0f, 6400.0f, 6400.0f};
// Ticks after a forward run began before the next, by momentum phase.
constexpr int32_t kForwardGate[3] = {300, 240, 180};
// Box slots: spots (x, z from the goal line) of the four-slot and five-slot tables, the gates, the
// search radii.
constexpr float kBoxSpots4[4][2] = {{192.0f, 720.0f}, {-192.0f, 960.0f}, {-320.0f, 1184.0f}, {-1120.0f, 864.0f}};
// Used instead of the four-slot table when boxFlag3 is set. Positive x is the side the ball is on:
// GetBoxSpot mirrors the spots when the ball is at negative x.
constexpr float kBoxSpots5[5][2] = {{304.0f, 368.0f}, {-304.0f, 400.0f}, {0.0f, 560.0f}, {384.0f, 864.0f}, {-384.0f, 864.0f}};
// A slot opens when the box phase clock is past its gate, not at it: with four slots the first
// runner can go at tick 21.
constexpr int32_t kBoxGates4[4] = {20, 30, 40, 50};
constexpr int32_t kBoxGates5[5] = {20, 30, 180, 315, 375};
// Shared by both tables by slot number. FindBoxRunner squares the entry, and a player exactly at
// the reach is not taken.
constexpr float kBoxReach[5] = {1280.0f, 1280.0f, 1920.0f, 2400.0f, 2400.0f};

float distSq(const Vec3& a, const Vec3& b) { return MATH_distSqXZ(&a, &b); }
// Accepts a null player, so loops over the team list can pass entries unchecked. The keeper is
// excluded both by pointer and by role, because either one alone may mark him.
bool isOutfield(const AiTeam* t, const AiPlayer* p) { return p && p->actor && p != t->goalkeeper && p->role != 0; }
// The flag belongs to the ball and not to the player, so it says something about p only together
// with his keeper role.
bool keeperHoldsInHands(const AiPlayer* p) { return p && p->role == 0 && (g_ballSim.ballFlags & 0x20u) != 0; }

const TeamStrategy* attackShape(const AiPlayer* p) { return p && p->team ? p->team->attackStrategy : nullptr; }
// -1 when he has no attack strategy. Tests such as type <= 0 or type < 0 then reject him along
// with the back line, while type == 0 does not match him.
int32_t assignedLineType(const AiPlayer* p) {
  const TeamStrategy* s = attackShape(p);
  return s ? s->GetAssignedLineType(p) : -1;
}
// -2 without a strategy; the callers' range tests on the lane reject it like any other negative
// lane.
int32_t assignedLane(const AiPlayer* p) {
  const TeamStrategy* s = attackShape(p);
  return s ? s->GetAssignedLane(p) : -2;
}
// Without a strategy or a target for him his own position is returned, so distances measured from
// his place in the shape come out as zero rather than as a point across the pitch.
Vec3 strategyTarget(const AiPlayer* p) {
  const TeamStrategy* s = attackShape(p);
  const Vec3* t = s ? s->GetPlayerTarget(p) : nullptr;
  return t ? *t : pos(p);
}
// The opponents' defence line: their defence strategy's members of line type 0.
bool isOpponentDefender(const AiPlayer* q) {
  // The defence strategy is read here, unlike in the helpers above, since these players are
  // defending. A team without one has no defenders for the gap and width searches.
  const TeamStrategy* d = q && q->team ? q->team->defenceStrategy : nullptr;
  return d && q->role != 0 && d->GetAssignedLineType(q) == 0;
}

void clampTarget(Vec3* t) {
  FIELD_clampXZ(&t->x, &t->z, kTargetMargin);
  t->y = 0.0f;
}

// The value of the shared random number that changes every 100 ticks.
int32_t periodic100() {
  for (const SimRandPeriodic& r : g_simRandPeriodic)
    if (r.period == 100) return r.value;
  // With no such number in the table the result is 0, which passes the 75 in 100 test in
  // WantsForwardRun.
  return 0;
}

}  // namespace

// --- set-up --------------------------------------------------------------------------------------------

void AttackDecision::Create(PosAnaGrid* g, RunCallback cb) {
  *this = AttackDecision{};
  grid = g;
  callback = cb;
  // The boxes are computed from the field geometry as it stands now, so the field has to be set up
  // before this call; later changes reach them only through Reset.
  InitTriggerBoxes();
}

void AttackDecision::Reset() {
  // What this tick's begin pass found stays: the carrier, the pieces, the gaps and the sheet's switches.
  const AttackDecision frame = *this;
  *this = AttackDecision{};
  // What is not copied back returns to its default: runs in progress, box phase, pending events
  // and support records. The orders themselves live in the players and are not cleared here.
  grid = frame.grid;
  callback = frame.callback;
  carrier = frame.carrier;
  newCarrier = frame.newCarrier;
  smoothedVelocity = frame.smoothedVelocity;
  tempo = frame.tempo;
  overlapFlag = frame.overlapFlag;
  throughFlag = frame.throughFlag;
  boxFlag3 = frame.boxFlag3;
  pieceCount = frame.pieceCount;
  // Only the live entries are copied, so the count has to be restored before this loop. The gap
  // points below follow the same rule.
  for (int32_t i = 0; i < pieceCount; ++i) pieces[i] = frame.pieces[i];
  gapCount = frame.gapCount;
  gapMaxWeight = frame.gapMaxWeight;
  for (int32_t i = 0; i < gapCount; ++i) gapPoints[i] = frame.gapPoints[i];
  pieceRange = 720.0f;
  InitTriggerBoxes();
}

void AttackDecision::InitTriggerBoxes() {
  const float hw = g_fieldGeometry.halfWidth, hl = g_fieldGeometry.halfLength;
  // The fields are x0, y, z0, width, depth and name. The corner boxes cover the last 1104 before
  // the goal line outside x 1056; the side boxes run from z -1072 up to where the corner boxes
  // begin, and stop 288 short of the touchline.
  const TriggerBox plusZ[4] = {
      {1056.0f, 0.0f, hl - 1104.0f, hw - 1056.0f, 1104.0f, "L_CORNER"},
      {-hw, 0.0f, hl - 1104.0f, hw - 1056.0f, 1104.0f, "R_CORNER"},
      {hw - 288.0f - 1280.0f, 0.0f, -1072.0f, 1280.0f, hl - 32.0f, "L_SIDE_TRIGGER"},
      {288.0f - hw, 0.0f, -1072.0f, 1280.0f, hl - 32.0f, "R_SIDE_TRIGGER"},
  };
  // Turning keeps left and right as the attackers see them: L_CORNER spans x 1056 to halfWidth for
  // +z, and -halfWidth to -1056 for -z. Its near corner becomes the far one, hence the negated x0
  // + width.
  for (int32_t k = 0; k < 4; ++k) {
    const TriggerBox& b = plusZ[k];
    triggerBoxes[k] = b;
    // The same box turned half a turn about the centre spot, for the team attacking -z.
    triggerBoxes[k + 4] = TriggerBox{-(b.x0 + b.width), b.y, -(b.z0 + b.depth), b.width, b.depth, b.name};
  }
}

// k is one of the first four boxes, whichever way the team attacks; the turned copy four places on
// is chosen here. The edges are strict, so a player exactly on a border is outside.
bool AttackDecision::IsInTriggerBox(int32_t k, const AiPlayer* p) const {
  if (!p || !p->team || k < 0 || k > 3) return false;
  const TriggerBox& b = triggerBoxes[k + (p->team->side == 1 ? 4 : 0)];
  const Vec3& at = pos(p);
  return b.x0 < at.x && at.x < b.x0 + b.width && b.z0 < at.z && at.z < b.z0 + b.depth;
}

// The carrier's team comes first, because during the begin pass the stored team index can still be
// that of the previous side.
AiTeam* AttackDecision::Team() const { return carrier ? carrier->team : TEAM_get(team); }
// Multiplying a z by this sign makes larger values mean nearer the attacked goal for both teams,
// which is how depths are compared throughout.
float AttackDecision::AttackSign() const {
  const AiTeam* t = Team();
  return t && t->side == 1 ? -1.0f : 1.0f;
}
float AttackDecision::GoalLineZ() const { return AttackSign() * g_fieldGeometry.halfLength; }
float AttackDecision::OffsideLine() const {
  const AiTeam* t = Team();
  // The goal line is the starting value and is what callers get when there is no team to ask
  // about.
  float z = GoalLineZ();
  if (t) TEAM_getOffsideLine(t->index, &z);
  return z;
}
// A phase outside 0..2 is held at the nearest end. The higher the momentum, the shorter the wait:
// 300, 240, then 180 ticks.
int32_t AttackDecision::ForwardGate() const { return kForwardGate[momentumPhase < 0 ? 0 : momentumPhase > 2 ? 2 : momentumPhase]; }

// --- the tick ----------------------------------------------------------------------------------------

void AttackDecision::BeginFrame() {
  AiPlayer* lt = g_ballSim.lastToucher;
  // A tick on which nobody is the last toucher (the ball just left a dribbler's feet, a pass let go)
  // changes no carrier: the one kept is what his next touch is compared with, so that he does not
  // come back as a new carrier with his motion history cleared.
  newCarrier = 0;
  // Pieces, gaps and switches of the last tick with a toucher also stay as they were; Update does
  // nothing on such a tick, because the carrier no longer matches the last toucher.
  if (!lt || !lt->team) return;
  if (lt != carrier) {
    // Velocity is smoothed over many ticks, so without this the new carrier would start with the
    // previous man's direction and tempo.
    smoothedVelocity = Vec3{0.0f, 0.0f, 0.0f};
    tempo = 0.0f;
    newCarrier = 1;
  }
  // Has to precede the two searches below, which take the team from the carrier. They also read
  // progress, speedFactor and goalwardMotion, which still hold the values of the last Update.
  carrier = lt;
  BuildFreeDirPieces();
  FindGapPoints();
  const TeamSheet* sheet = TEAMSHEET_get(lt->team->index);
  // A team without a sheet plays with all three switches off.
  overlapFlag = sheet && sheet->tacticSwitches[1] == 1;
  throughFlag = sheet && sheet->tacticSwitches[2] == 1;
  boxFlag3 = sheet && sheet->tacticSwitches[3] == 1;
}

// Measures the carrier and the space first, then offers each kind of run in turn. The order
// matters: a forward run given here sets flags that block switch, outside and through runs in the
// same tick, and the outside run must see the pass event before the through run uses it up.
void AttackDecision::Update() {
  // The carrier kept through a tick without a last toucher is no carrier on that tick.
  if (!carrier || carrier != g_ballSim.lastToucher || !carrier->actor || g_aiEngine.gameState != AI_GS_IN_PLAY ||
      SETPIECE_isFreeKickUntouched() || !TEAM_hasPossession(carrier->team))
    return;
  // A keeper in the middle of his distribution move (a throw, roll or punt) is no carrier to run for:
  // nobody runs until his move is over. An outfield last toucher while a keeper holds the ball in his
  // hands is none either.
  const AiPlayer* h = g_ballSim.holder;
  if ((carrier->role != 0 && h && h->role == 0 && (g_ballSim.ballFlags & 0x20u) != 0) ||
      carrier->actionState.state == ACTIONSTATE_KEEPER_DISTRIBUTE)
    return;
  if (carrier->team->index == team) {
    ++ticksSameTeam;
  } else {
    // The team index is stored after the reset, which would otherwise wipe it and make every later
    // tick look like a change of possession.
    Reset();
    team = carrier->team->index;
  }
  momentumPhase = g_momentum.level[team & 1];
  // Phase 0 gives -1, phase 1 gives 0 and phase 2 gives 1.
  momentumSign = momentumPhase < 1 ? -1 : momentumPhase > 1 ? 1 : 0;
  UpdateCarrierMotion();
  CountCellOwnership();
  // Without a usable grid, pressure and support keep their earlier values.
  if (grid && grid->bins) grid->Evaluate(&pressure, &support);
  spaceAhead = IsSpaceAhead(128.0f, 192.0f);
  spaceAheadWide = IsSpaceAhead(96.0f, 224.0f);
  option = ATTACK_OPTION_NONE;
  // For the first ticks after the ball is won only the measurements above are kept up to date; no
  // run is given, cancelled or collected.
  if (ticksSameTeam < 20) return;

  // Has to come before all the decisions below, because the active flags they test are rebuilt
  // here from the orders the players still hold.
  const int32_t c = CollectActiveRuns();
  riskLevel = RiskLevel(support, pressure, tempo, carrier->team->humanCount, c);
  AssignSupportRuns(riskLevel);
  if (WantsForwardRun()) {
    // The option records what was wanted, even if no suitable runner is then found. When several
    // runs are wanted in one tick, the last one stays.
    option = ATTACK_OPTION_FORWARD;
    GiveForwardRun();
  }
  if (WantsGapRun()) {
    option = ATTACK_OPTION_GAP;
    GiveGapRun();
  }
  UpdateBoxPhase();
  if (boxPhase && CountBoxSlots() != ATTACK_BOX_SLOTS) {
    option = ATTACK_OPTION_BOX;
    FillBoxSlots();
  }
  // A switch is considered only on the tick the ball reaches a new man; there is no second chance
  // later in his possession.
  if (newCarrier && WantsSwitchRun()) {
    option = ATTACK_OPTION_SWITCH;
    GiveSwitchRun();
  }
  // Must stand before the through run. Both read throughEvent, and WantsThroughRun clears it even
  // when it refuses, while WantsOutsideRun clears it only when it accepts.
  if (WantsOutsideRun()) {
    option = ATTACK_OPTION_OUTSIDE;
    GiveOutsideRun();
  }
  if (WantsThroughRun()) {
    option = ATTACK_OPTION_THROUGH;
    GiveThroughRun();
  }
}

// The result is the number of support runs wanted, from 1 to 3. Support 0.6, pressure 0.3 and
// tempo 0.4 give 3.6, cut to 3; with one human and no active run that is 3 - 1 - 0 + 2 = 4, held
// at 3. Two active runs bring it down to 2.
int32_t AttackDecision::RiskLevel(float support, float pressure, float tempo, int32_t humans, int32_t activeRuns) {
  int32_t base = static_cast<int32_t>((support - pressure) * 10.0f + tempo * 1.5f);
  if (base < 0) base = 0;
  // A team with no human counts as having one, so both cases ask for the same number of runs.
  const int32_t r = base - (humans > 1 ? humans : 1) - activeRuns + 2;
  return r < 1 ? 1 : r > 3 ? 3 : r;
}

void AttackDecision::UpdateCarrierMotion() {
  const float hl = g_fieldGeometry.halfLength;
  const Vec3& at = pos(carrier);
  const float g = GoalLineZ();
  // 1 on the attacked goal line, 0 on the halfway line and -1 on his own goal line, so it is
  // negative in his own half.
  progress = 1.0f - std::fabs(g - at.z) / hl;
  const Vec3& v = carrier->actor->velocity;
  // Each tick takes a twentieth of the new velocity. After a sudden change to a steady run about
  // 64 percent of it shows after 20 ticks.
  smoothedVelocity.x = 0.95f * smoothedVelocity.x + 0.05f * v.x;
  smoothedVelocity.y = 0.0f;
  smoothedVelocity.z = 0.95f * smoothedVelocity.z + 0.05f * v.z;
  velocityHeading = MATH_atan2(smoothedVelocity.x, smoothedVelocity.z);
  speed = std::sqrt(smoothedVelocity.x * smoothedVelocity.x + smoothedVelocity.z * smoothedVelocity.z);
  // The lower bound keeps the division for goalwardMotion below from being by zero when he stands
  // still.
  speedFactor = clampf(speed / 9.5f, 0.0001f, 1.0f);
  const float dx = -at.x, dz = g - at.z;
  goalDistance = std::sqrt(dx * dx + dz * dz);
  if (goalDistance < 16.0f) goalDistance = 16.0f;
  // The cosine between his motion and the direction to goal, as long as his speed is at most 9.5.
  // At 4.75 straight at goal speedFactor is 0.5, and 4.75 / (0.5 * 9.5) = 1. Faster than 9.5 it
  // can pass 1.
  goalwardMotion = (dx * smoothedVelocity.x + dz * smoothedVelocity.z) / goalDistance / (speedFactor * 9.5f);
  if (g_ballSim.holder != carrier) {
    tempo = 0.95f * tempo;
  } else {
    // Tempo grows while he holds the ball slowly or moves away from goal, and decays when he
    // drives at it. Standing still gives m near 0 and adds 0.02 a tick, so the 0.65 a forward run
    // needs takes 33 ticks from zero. Between 0.3 and 0.4 it holds.
    const float m = (goalwardMotion + 1.0f) * 0.5f * speedFactor;
    if (m < 0.3f) tempo += 0.02f;
    if (m > 0.4f) tempo = 0.95f * tempo;
  }
  tempo = clampf(tempo, 0.0f, 1.0f);
}

void AttackDecision::CountCellOwnership() {
  for (float& w : cellWeights) w = 0.0f;
  if (!grid || !grid->bins) return;
  int32_t cells[11] = {};
  for (int32_t i = 0; i < grid->dirCount; ++i) {
    // Each direction cell is credited to one team-mate by index. An index outside 0..10 is
    // skipped, so not every cell has to be owned.
    const int32_t k = grid->bins[i].nearestOwnIdx;
    if (k >= 0 && k < 11) ++cells[k];
  }
  for (int32_t k = 0; k < 11; ++k) {
    const float n = static_cast<float>(cells[k]);
    // The curve is 0 at both ends of its table, so a large count does not by itself mean a large
    // weight. Counts above 2400 are read at the end of the curve.
    cellWeights[k] = n * AIMATH_sampleCurve(clampf(n / 2400.0f, 0.0f, 1.0f), kOwnershipCurve, 11);
  }
}

bool AttackDecision::IsSpaceAhead(float a, float b) const {
  if (!grid || !grid->bins || grid->dirCount <= 0) return false;
  // This test ignores direction: an opponent close behind the carrier also means no space.
  if (grid->nearestOpponentDist < a) return false;
  const int32_t n = grid->dirCount;
  // The middle cell is straight ahead, so this covers the quarter circle in front. With 72 cells
  // it runs from 27 to 44, 18 of them, and one cell with a man nearer than b is enough to fail.
  for (int32_t i = n / 2 - n / 8; i <= n / 2 + n / 8 - 1; ++i)
    if (grid->bins[(i % n + n) % n].nearestOtherDist < b) return false;
  return true;
}

void AttackDecision::BuildFreeDirPieces() {
  pieceCount = 0;
  if (!grid || !grid->bins) return;
  const int32_t n = grid->dirCount;
  FreeDirInterval runs[ATTACK_MAX_PIECES];
  // Without a carrier there is no team to search for, and the piece list stays empty.
  const int32_t count = carrier && carrier->team ? FREEDIR_rawRuns(runs, ATTACK_MAX_PIECES, carrier->team->index, pieceRange, *grid) : 0;
  for (int32_t r = 0; r < count; ++r) {
    // A free run is cut into pieces of at most four cells: ten cells become 4, 4 and 2. Once the
    // table is full the remaining cells are dropped.
    for (int32_t done = 0; done < runs[r].count && pieceCount < ATTACK_MAX_PIECES; done += 4) {
      AI::FreeDirInfo& p = pieces[pieceCount++];
      p = AI::FreeDirInfo{};
      p.count = runs[r].count - done < 4 ? runs[r].count - done : 4;
      p.first = (runs[r].first + done) % n;
      // Cells wrap round the circle: with 72 cells, a piece of four starting at 70 ends at 1. Walk
      // a piece by first and count, since last can be smaller than first.
      p.last = (p.first + p.count - 1) % n;
    }
  }
}

// --- gaps between the defenders ------------------------------------------------------------------------

void AttackDecision::AddGapPoint(const Vec3& point, float weight) {
  for (int32_t i = 0; i < gapCount; ++i) {
    GapPoint& g = gapPoints[i];
    // Points closer than 240 in x become one gap: the position is halved between the two and the
    // weights are summed. Only x is compared, which is enough because FindGapPoints puts them all
    // at the same z.
    if (std::fabs(g.point.x - point.x) < 240.0f) {
      g.point.x = 0.5f * (g.point.x + point.x);
      g.point.z = 0.5f * (g.point.z + point.z);
      g.weight += weight;
      if (g.weight > gapMaxWeight) gapMaxWeight = g.weight;
      return;
    }
  }
  // A full table drops the new gap without raising the maximum weight, so the maximum belongs to a
  // stored gap.
  if (gapCount >= ATTACK_GAP_POINTS) return;
  gapPoints[gapCount++] = GapPoint{point, weight, 0};
  if (weight > gapMaxWeight) gapMaxWeight = weight;
}

void AttackDecision::FindGapPoints() {
  gapCount = 0;
  gapMaxWeight = 0.0f;
  const AiTeam* t = Team();
  if (!t || !t->opponent) return;
  const float hw = g_fieldGeometry.halfWidth, hl = g_fieldGeometry.halfLength;
  // Gaps lie 144 on the attackers' side of the offside line.
  const float L = OffsideLine() - AttackSign() * 144.0f;
  // No gaps are looked for when the line is within 560 of either goal line. The count is already
  // zero, so the gap and through runs simply find none.
  if (std::fabs(L) > hl - 560.0f) return;
  // Two places more than a team has players, for the touchline points added below.
  Vec3 points[TEAM_PLAYERS + 2];
  int32_t n = 0;
  const AiTeam* o = t->opponent;
  for (int32_t i = 0; i < TEAM_countedPlayers(o); ++i) {
    const AiPlayer* q = o->players[i];
    if (isOutfield(o, q) && isOpponentDefender(q) && std::fabs(pos(q).x) < hw) points[n++] = pos(q);
  }
  // The touchlines act as two more defenders standing on the line, so the space outside the last
  // man is also a gap, and there is at least one pair even with no defenders.
  points[n++] = Vec3{-hw, 0.0f, L};
  points[n++] = Vec3{hw, 0.0f, L};
  // By x, descending (a stable insertion sort).
  for (int32_t i = 1; i < n; ++i)
    for (int32_t j = i; j > 0 && points[j - 1].x < points[j].x; --j) {
      const Vec3 s = points[j];
      points[j] = points[j - 1];
      points[j - 1] = s;
    }
  for (int32_t i = 0; i + 1 < n; ++i) {
    const Vec3& a = points[i];
    const Vec3& b = points[i + 1];
    // The lower bound of 48 keeps the divisor below from being zero when both men stand exactly on
    // the line.
    const float da = clampf(std::fabs(a.z - L), 48.0f, 480.0f), db = clampf(std::fabs(b.z - L), 48.0f, 480.0f);
    // The point moves toward the man who is farther off the line. With one at x 400, 48 off, and
    // one at x -200, 240 off, it is (19200 - 48000) / 288 = -100.
    const float x = (da * a.x + db * b.x) / (da + db);
    const float span = std::fabs(a.x - b.x) < 560.0f ? std::fabs(a.x - b.x) : 560.0f;
    // Wide gaps lose weight as the carrier nears goal. In that example, with progress 0.5, the
    // factor is 0.96875, and 0.96875 * 288 * 560 * 0.5 = 78120, since the span of 600 is capped at
    // 560. A gap run needs 90000.
    const float w = (1.0f - progress * std::fabs(x) * 0.000625f) * (da + db) * span * 0.5f;
    AddGapPoint(Vec3{x, 0.0f, L}, w);
  }
  // Gaps the carrier himself runs into, or a team-mate already runs to, are taken.
  if (carrier) {
    const Vec3& c = pos(carrier);
    const float dl = std::fabs(c.z - L);
    if (dl < 480.0f || (speedFactor > 0.4f && goalwardMotion > 0.3f && dl < 720.0f))
      for (int32_t i = 0; i < gapCount; ++i)
        if (std::fabs(gapPoints[i].point.x - c.x) < 480.0f) gapPoints[i].used = 1;
  }
  for (int32_t k = 0; k < TEAM_countedPlayers(t); ++k) {
    const RunOrder* r = RUNORDER_get(t->players[k]);
    // Only orders that end near the line's depth can take a gap. The kind of run does not matter,
    // so a support run aimed there takes it too.
    if (!r || std::fabs(r->target.z - L) >= 320.0f) continue;
    for (int32_t i = 0; i < gapCount; ++i)
      if (std::fabs(gapPoints[i].point.x - r->target.x) < 480.0f) gapPoints[i].used = 1;
  }
}

// --- runs in progress ----------------------------------------------------------------------------------

int32_t AttackDecision::CollectActiveRuns() {
  // Everything is cleared and found again from the players' orders, so a run that ended or was
  // cancelled elsewhere frees its slot without further bookkeeping.
  forwardRunner = nullptr;
  forwardRunActive = 0;
  throughRunner = nullptr;
  throughRunActive = 0;
  gapRunner = nullptr;
  gapRunActive = 0;
  for (AiPlayer*& b : boxRunners) b = nullptr;
  AiTeam* t = Team();
  if (!t) return 0;
  const float s = AttackSign();
  int32_t count = 0;
  for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
    AiPlayer* p = t->players[i];
    if (!isOutfield(t, p) || p->actionState.state != ACTIONSTATE_PLAY) continue;
    RunOrder* r = RUNORDER_get(p);
    if (!r) continue;
    // Switch, outside and wide runs share the forward runner's slot: while one of them is on, no
    // new forward or switch run starts.
    if (r->kind == RUN_FORWARD || (r->kind >= RUN_SWITCH && r->kind <= RUN_WIDE)) {
      bool overtaken = false;
      for (int32_t j = 0; j < TEAM_countedPlayers(t) && !overtaken; ++j) {
        AiPlayer* q = t->players[j];
        if (!q || !q->actor || q == p || q == g_ballSim.lastToucher) continue;
        Vec3 ahead;
        POSANA_getPlayerPos(&ahead, q, grid ? grid->ticks : 0);
        // A run is pointless once a team-mate other than the last toucher will be beyond its
        // target and within 480 of it sideways. The look ahead uses the grid's ticks, or the
        // present position without a grid.
        overtaken = s * (ahead.z - r->target.z) > 0.0f && std::fabs(ahead.x - r->target.x) < 480.0f;
      }
      if (overtaken) {
        CancelRun(p);
        continue;
      }
      forwardRunner = p;
      forwardRunActive = 1;
      // Renewed on each tick the run is found, so the gate before the next one counts from the
      // last tick it was seen rather than from its start. Through and gap runs do the same.
      forwardRunTick = now();
      forwardRunTarget = r->target;
      ++count;
    } else if (r->kind >= RUN_BOX_FIRST && r->kind <= RUN_BOX_LAST) {
      boxRunners[r->kind - RUN_BOX_FIRST] = p;
      ++count;
    } else if (r->kind == RUN_THROUGH) {
      throughRunner = p;
      throughRunActive = 1;
      throughRunTick = now();
      ++count;
    } else if (r->kind == RUN_GAP) {
      gapRunner = p;
      gapRunActive = 1;
      gapRunTick = now();
      ++count;
    }
  }
  // Support runs are not in this count, which RiskLevel subtracts from the number of them it asks
  // for.
  return count;
}

// The single way a run is started. The callback receives the clamped target, the same one the
// order gets, and it may be absent.
void AttackDecision::GiveRunOrder(AiPlayer* p, int32_t kind, const Vec3& target) {
  if (!p) return;
  Vec3 t = target;
  // A box run finds its own spot: its target stays empty.
  if (kind < RUN_BOX_FIRST || kind > RUN_BOX_LAST) clampTarget(&t);
  p->actionState.phase = 0;
  p->teamRunPlan = 1;
  p->teamRunOrder.Give(p, kind, t, carrier);
  if (callback) callback(p, kind, &t);
}

// Can be called on a player with no run at all, as the support pass does when it thins out its
// list.
void AttackDecision::CancelRun(AiPlayer* p) {
  if (!p) return;
  p->teamRunPlan = 0;
  p->teamRunOrder.Clear();
  // The phase belongs to whatever state he is in; outside PLAY, setting it would disturb an action
  // that has nothing to do with the run.
  if (p->actionState.state == ACTIONSTATE_PLAY) p->actionState.phase = 0;
}

// Returns true when the run is over. The outputs are filled in both branches, except for a null
// player, and each pointer may be null.
bool AttackDecision::GetRunOrderTarget(AiPlayer* p, Vec3* target, Vec3* lookAt, float* speedOut, bool* faceBall) {
  if (!p) return true;
  if (p->teamRunPlan == 1 && p->actionState.state == ACTIONSTATE_PLAY && p->teamRunOrder.Get()) {
    // The starting values are to stay where he is at speed 3, facing the ball. The order's update
    // works on this move.
    RunMove m{pos(p), g_ballSim.livePos, 3.0f, true};
    const bool over = p->teamRunOrder.Update(p, &m);
    // The order goes, but this tick's move is still handed out. On the next call in PLAY he has no
    // order, so he takes the path below and is reported as over again.
    if (over) p->teamRunOrder.Clear();
    m.movePoint.y = m.lookPoint.y = 0.0f;
    if (target) *target = m.movePoint;
    if (lookAt) *lookAt = m.lookPoint;
    if (speedOut) *speedOut = m.speed;
    if (faceBall) *faceBall = m.faceBall;
    return over;
  }
  // Not running an order: he keeps going where he is going, as fast as he is going. Out of PLAY the
  // run waits for him (it starts when he is back in PLAY); only in PLAY without an order is it over.
  const Vec3 t = p->actor ? p->actor->moveTarget : pos(p);
  if (target) *target = t;
  if (lookAt) *lookAt = t;
  if (speedOut) *speedOut = PLAYER_bodySpeed(p);
  if (faceBall) *faceBall = false;
  return p->teamRunPlan != 1 || p->actionState.state == ACTIONSTATE_PLAY;
}

// --- support runs ------------------------------------------------------------------------------------

void AttackDecision::PlacePieceTarget(AI::FreeDirInfo* piece) {
  const int32_t n = grid->dirCount;
  // The middle of the piece in cells, counted from cell centres: first 70 with four cells gives
  // 71.5. From 71 it would be 72.5, which wraps to 0.5 on a grid of 72.
  float centre = static_cast<float>(piece->first) + static_cast<float>(piece->count) * 0.5f - 0.5f;
  if (centre >= static_cast<float>(n)) centre -= static_cast<float>(n);
  const float bx = g_ballSim.livePos.x;
  // The ball's side as the grid sees it: the cell laterals of a team attacking -z are mirrored.
  const float s = signOf(bx) * AttackSign();
  // Largest when the ball is 1120 from the centre line, falling to 0 both in the middle of the
  // pitch and at 2240 out.
  const float w = clampf(1.0f - std::fabs(std::fabs(bx) - 1120.0f) / 1120.0f, 0.0f, 1.0f);
  float least = 3.4e38f;
  for (int32_t k = 0; k < piece->count; ++k) {
    const AI::POSANA::DirInfo& b = grid->bins[(piece->first + k) % n];
    const float lateral = b.sinA;
    // Directions on the ball's side may reach farther, up to 720 + 560 = 1280. With w 0.5 and a
    // lateral of 0.8 the limit is 720 + 224 = 944; on the other side it stays at 720.
    const float reach = lateral * s < 0.0f ? 720.0f : 720.0f + 560.0f * w * std::fabs(lateral);
    const float d = b.nearestOtherDist < reach ? b.nearestOtherDist : reach;
    // The shortest cell decides for the whole piece, so the target is not placed beyond an
    // opponent in one of its cells.
    if (d < least) least = d;
  }
  // Stops 160 short of the obstacle but never nearer than pieceRange: 1000 gives 840, while 800
  // would give 640 and is raised to 720.
  float d = least - 160.0f;
  if (d < pieceRange) d = pieceRange;
  // Half a turn is taken off because the middle cell points along the base heading. On 72 cells, a
  // centre of 54 is 0.75 - 0.5, a quarter turn from it.
  piece->heading = ANGLE_wrap(centre / static_cast<float>(n) - 0.5f + grid->baseHeading);
  piece->distance = d;
  MATH_pointAtHeading(&grid->centre, d, piece->heading, &piece->target);
  piece->target.y = 0.0f;
}

void AttackDecision::FilterPieces() {
  validPieces = 0;
  if (!grid || !grid->bins) return;
  const float s = AttackSign();
  const float off = OffsideLine();
  const int32_t n = grid->dirCount;
  // -1 means no cone, which is different from 0: a cone of 0 still closes the one cell straight
  // ahead.
  int32_t cone = -1;
  if (goalDistance < 1600.0f) {
    const Vec3 goal{0.0f, 0.0f, GoalLineZ()};
    const float toGoal = ANGLE_headingXZ(&grid->centre, &goal);
    const float h = clampf(std::fabs(ANGLE_wrap(grid->baseHeading - toGoal)), 0.0f, 0.25f);
    const float q = clampf(goalDistance * 0.000625f, 0.0f, 1.0f);
    // The cells kept free on each side of straight ahead when close to goal. Facing goal from 800
    // the value is 1.5 * 0.5 * 3.5 = 2.625, so two on each side. It shrinks to 0 as he turns a
    // quarter turn or more away.
    cone = static_cast<int32_t>(MATH_cos(h) * (2.0f - q) * 0.5f * 3.5f);
  }
  for (int32_t i = 0; i < pieceCount; ++i) {
    AI::FreeDirInfo& p = pieces[i];
    p.valid = 1;
    PlacePieceTarget(&p);
    // Up to 320 beyond the offside line is still allowed.
    if (s * (p.target.z - off) > 320.0f) p.valid = 0;
    if (p.valid && forwardRunActive && forwardRunner) {
      // The forward runner's lane, on his side of his target, is his: from his z on toward goal to 240
      // past his target.
      const float side = signOf(forwardRunTarget.x);
      const bool inLane = s * (p.target.z - pos(forwardRunner).z) >= 0.0f && s * (p.target.z - forwardRunTarget.z) <= 240.0f;
      // The lane begins 288 inside the runner's target and is open toward the touchline: for a
      // target at x 1840 every piece beyond x 1552 is his.
      if (side * (p.target.x - (forwardRunTarget.x - side * 288.0f)) > 0.0f && inLane) p.valid = 0;
    }
    if (p.valid && cone >= 0)
      for (int32_t k = 0; k < p.count; ++k) {
        const int32_t c = (p.first + k) % n;
        if (c >= n / 2 - cone && c <= n / 2 + cone) p.valid = 0;
      }
    if (p.valid) ++validPieces;
  }
}

Vec3 AttackDecision::GetRunStartPoint(const AiPlayer* p, float f) const {
  const int32_t idx = p->index >= 0 && p->index < 11 ? p->index : 0;
  // Shares the start point between where he is and his place in the shape. A weight of 0.8 with f
  // at 1.6 gives the midpoint; a weight of f or more starts from his own position.
  const float e = f > 0.0f ? clampf(cellWeights[idx] / f, 0.0f, 1.0f) : 1.0f;
  const Vec3& at = pos(p);
  const Vec3 st = strategyTarget(p);
  Vec3 point{e * at.x + (1.0f - e) * st.x, 0.0f, e * at.z + (1.0f - e) * st.z};
  // The start is moved 20 along his motion, which favours pieces he is already running toward. A
  // man standing still has no heading and is left out.
  if (p->actor && (p->actor->velocity.x != 0.0f || p->actor->velocity.z != 0.0f)) {
    const float h = MATH_atan2(p->actor->velocity.x, p->actor->velocity.z);
    MATH_pointAtHeading(&point, 20.0f, h, &point);
  }
  return point;
}

bool AttackDecision::IsPieceSuitable(const AiPlayer* p, const AI::FreeDirInfo& piece, int32_t assigned) const {
  const int32_t type = assignedLineType(p);
  const int32_t lane = assignedLane(p);
  if (type < 0 || lane < 0 || lane > 6) return false;
  // Depth is judged from his place in the shape, not from where he stands. Later runs and higher
  // line types are held tighter: for the third run a man of line type 1 is allowed 960.
  const float tol = kDepthTolerance[assigned < 2 ? assigned : 2][type < 2 ? type : 2];
  if (std::fabs(piece.target.z - strategyTarget(p).z) > tol) return false;
  // Lane 0 lies at -x for the team attacking +z, at +x for the other.
  const float x = -AttackSign() * piece.target.x;
  return kLaneBand[lane][0] < x && x < kLaneBand[lane][1];
}

AI::FreeDirInfo* AttackDecision::FindNearestPiece(const AiPlayer* p, const Vec3& from, int32_t assigned) {
  AI::FreeDirInfo* best = nullptr;
  float bestD = 0.0f;
  for (int32_t i = 0; i < pieceCount; ++i) {
    AI::FreeDirInfo& piece = pieces[i];
    if (!piece.valid || !IsPieceSuitable(p, piece, assigned)) continue;
    const float d = distSq(from, piece.target);
    // Squared distances are enough for comparing. On a tie the earlier piece stays, which keeps
    // the choice repeatable.
    if (!best || d < bestD) {
      best = &piece;
      bestD = d;
    }
  }
  return best;
}

void AttackDecision::GiveSupportRun(AiPlayer* p, AI::FreeDirInfo* piece) {
  const int32_t idx = p->index >= 0 && p->index < 11 ? p->index : 0;
  SupportRecord& rec = runRecords[idx];
  // A player on another kind of run has no support order here and gets a fresh one, which replaces
  // what he had.
  SupportRun* s = p->teamRunPlan == 1 ? p->teamRunOrder.AsSupport() : nullptr;
  if (!s) {
    GiveRunOrder(p, RUN_SUPPORT, piece->target);
  } else {
    // A runner already on a support run drifts to the new piece, so that his run does not jump.
    Vec3 t{0.05f * rec.pieceTarget.x + 0.95f * piece->target.x, 0.0f, 0.05f * rec.pieceTarget.z + 0.95f * piece->target.z};
    clampTarget(&t);
    s->SetTarget(t);
    // Unlike a new order, which starts at phase 0, the run in progress is not begun again.
    p->actionState.phase = 1;
  }
  // Stored only after the blend above has read the previous piece. The record keeps the piece's
  // own target, not the blended one: old x 1000 and new x 1200 send him to 1190 but record 1200.
  rec.pieceTarget = piece->target;
  rec.cellCount = piece->count;
  rec.weight = cellWeights[idx];
}

void AttackDecision::AssignSupportRuns(int32_t r) {
  // Nothing is changed while the carrier's kick is already queued, or in the first 30 ticks of a
  // ball played into the box.
  if (r <= 0 || !carrier || AiPlayer::IsKickQueued(carrier) || (boxEvent && g_ballSim.flightAge < 30)) return;
  AiTeam* t = carrier->team;
  pieceRange = 720.0f;
  FilterPieces();
  // FilterPieces has just counted the usable pieces; there cannot be more runs than places to run
  // to.
  if (r > validPieces) r = validPieces;
  // Higher tempo and a carrier farther from goal raise f, which makes the start points lean toward
  // the shape. On the halfway line it is 1.6 at tempo 0 and 6.4 at tempo 1.
  const float f = ((1.0f - progress) * 1.5f + 0.1f) * (tempo * 3.0f + 1.0f);

  struct Entry {
    AiPlayer* p;
    float key;
  };
  Entry list[TEAM_PLAYERS];
  int32_t n = 0;
  bool handled[TEAM_PLAYERS] = {};
  for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
    AiPlayer* p = t->players[i];
    const RunOrder* o = RUNORDER_get(p);
    if (!o || o->kind != RUN_SUPPORT || o->IsOver(p)) continue;
    const Vec3 st = strategyTarget(p);
    // Existing runs are ordered by how far their targets pull the man from his place in the shape,
    // the smallest first. Those at the end of the list are the ones cancelled when fewer runs are
    // wanted.
    Entry e{p, distSq(st, o->target)};
    int32_t j = n++;
    for (; j > 0 && list[j - 1].key > e.key; --j) list[j] = list[j - 1];
    list[j] = e;
  }
  int32_t assigned = 0, walked = 0;
  for (; walked < n && assigned < r; ++walked) {
    AiPlayer* p = list[walked].p;
    handled[p->index >= 0 && p->index < 11 ? p->index : 0] = true;
    const SupportRun* s = p->teamRunOrder.AsSupport();
    const float w = s ? s->distanceSq : 0.0f;
    const float key = list[walked].key;
    // A run is planned anew only when its distanceSq is under 160 squared. If its target is 640 or
    // more from his place in the shape, he must also be more than 960 from the ball.
    const bool replan = (key < 640.0f * 640.0f && w < 25600.0f) ||
                        (key >= 640.0f * 640.0f && w < 25600.0f && AiPlayer::GetDistanceToBall(p) > 960.0f);
    if (!replan) {
      ++assigned;
      continue;
    }
    AI::FreeDirInfo* piece = FindNearestPiece(p, GetRunStartPoint(p, f), assigned);
    if (!piece) {
      CancelRun(p);
      continue;
    }
    GiveSupportRun(p, piece);
    // A used piece is closed at once, so two runners are not sent to the same space.
    piece->valid = 0;
    ++assigned;
  }
  if (assigned >= r) {
    // The number wanted has been met, so the remaining support runners go back to their places.
    for (; walked < n; ++walked) CancelRun(list[walked].p);
    return;
  }
  for (; walked < n; ++walked) handled[list[walked].p->index >= 0 && list[walked].p->index < 11 ? list[walked].p->index : 0] = true;

  // Fresh runners near the point the carrier is heading for.
  Vec3 d;
  MATH_pointAtHeading(&pos(carrier), 960.0f * speedFactor, velocityHeading, &d);
  if (goalDistance < 1600.0f) {
    // Near goal the meeting point is drawn toward the goal's centre: halfway at a distance of 800,
    // nearly all the way close in.
    const float k = 1.0f - goalDistance * 0.000625f;
    d.x += (0.0f - d.x) * k;
    d.z += (GoalLineZ() - d.z) * k;
  }
  const bool carrierOutfield = carrier->role != 0;
  const bool carrierInBackLine = assignedLineType(carrier) == 0;
  n = 0;
  for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
    AiPlayer* p = t->players[i];
    if (!isOutfield(t, p) || p == carrier || p->controller || p->actionState.state != ACTIONSTATE_PLAY) continue;
    if (handled[p->index >= 0 && p->index < 11 ? p->index : 0]) continue;
    const RunOrder* o = RUNORDER_get(p);
    if (o && !o->IsOver(p)) continue;
    const float key = distSq(pos(p), d);
    // Farther than 1440 from that point he is not considered at all.
    if (key > 1440.0f * 1440.0f) continue;
    const int32_t lane = assignedLane(p);
    // When a defender has the ball the central men of the back line stay behind him; the outer
    // lanes may still go.
    if (carrierOutfield && assignedLineType(p) == 0 && lane >= 2 && lane <= 4 && carrierInBackLine) continue;
    int32_t j = n++;
    for (; j > 0 && list[j - 1].key > key; --j) list[j] = list[j - 1];
    list[j] = Entry{p, key};
  }
  for (int32_t i = 0; i < n && assigned < r; ++i) {
    AiPlayer* p = list[i].p;
    AI::FreeDirInfo* piece = FindNearestPiece(p, GetRunStartPoint(p, f), assigned);
    // One man without a suitable piece does not end the search, since the next may have another
    // lane and depth.
    if (!piece) continue;
    GiveSupportRun(p, piece);
    piece->valid = 0;
    ++assigned;
  }
}

// --- forward and switch runs ---------------------------------------------------------------------------

bool AttackDecision::IsAvailableForRun(const AiPlayer* p, bool strict) const {
  if (!p || p == carrier || p->controller || !p->actor) return false;
  if (carrier && keeperHoldsInHands(carrier)) return false;
  const RunOrder* o = RUNORDER_get(p);
  const int32_t st = p->actionState.state;
  if (!strict) return st == ACTIONSTATE_PLAY && (!o || o->kind == RUN_SUPPORT);
  // State 2 counts as available only under the strict test, used for the box. FillBoxSlots puts
  // such a player into PLAY before giving him the order.
  if (st == 2) return true;
  if (st != ACTIONSTATE_PLAY) return false;
  if (!o) return true;
  const int32_t k = o->kind;
  // The box may take a man off any of these runs. A gap run or another box slot is left alone.
  return k == RUN_SUPPORT || k == RUN_FORWARD || k == RUN_THROUGH || k == RUN_SWITCH || k == RUN_OUTSIDE || k == RUN_WIDE;
}

namespace {
// The forward weight of the grid cell a player stands in (1 straight ahead of the carrier, 0 behind).
float gridClearance(PosAnaGrid* g, const AiPlayer* p) {
  const PosAnaPlayerInfo* r = g ? g->GetOwnPlayerInfo(p) : nullptr;
  // A player the grid does not know counts as not in front, so callers that test this value also
  // look at his distance, which is then huge.
  if (!r || r->bin < 0 || r->bin >= g->dirCount) return 0.0f;
  return g->bins[r->bin].frontWeight;
}
float gridDistance(PosAnaGrid* g, const AiPlayer* p) {
  const PosAnaPlayerInfo* r = g ? g->GetOwnPlayerInfo(p) : nullptr;
  return r ? r->distance : 3.4e38f;
}
float gridAngle(PosAnaGrid* g, const AiPlayer* p) {
  const PosAnaPlayerInfo* r = g ? g->GetOwnPlayerInfo(p) : nullptr;
  // Half a turn, directly behind, for a player the grid does not know; the gap run's angle test
  // then rejects him.
  return r ? r->relativeHeading : 0.5f;
}
}  // namespace

bool AttackDecision::IsEligibleRunner(const AiPlayer* p, float width, bool sideTest) const {
  if (!p || p == carrier) return false;
  const TeamStrategy* s = attackShape(p);
  // During the shortened wait only men now standing in the back line's outer lanes may go. The
  // current line and lane are used here, while the tests below use the assigned ones.
  if (overlapRelaxed) {
    const int32_t cl = s ? s->GetCurrentLane(p) : -1;
    if (!s || s->GetCurrentLineType(p) != 0 || !(cl == 0 || cl == 1 || cl == 5 || cl == 6)) return false;
  }
  const int32_t lane = assignedLane(p);
  if (lane < 0 || lane > 6) return false;
  // With the side test his lane must belong to the carrier's flank; without it any lane but the
  // middle one will do.
  if (sideTest ? kLaneSide[lane] != forwardRunSide : kLaneSide[lane] == 2) return false;
  if (!IsAvailableForRun(p, false)) return false;
  const float d = std::fabs(pos(p).z - OffsideLine());
  return d < kLaneReach[lane] && d > 400.0f && std::fabs(pos(p).x) > width;
}

bool AttackDecision::WantsForwardRun() {
  if (forwardRunActive || throughRunActive) return false;
  overlapRelaxed = 0;
  const int32_t t = now() - forwardRunTick;
  // Before the gate is over a run is possible only with the overlap switch and after 60 ticks, and
  // it is then limited to the outer backs. The depth condition below is skipped in that case.
  if (t <= ForwardGate()) {
    if (!(overlapFlag && t > 60)) return false;
    overlapRelaxed = 1;
  } else {
    const float depth = AttackSign() * pos(carrier).z;
    if (!(depth > 1600.0f && depth < g_fieldGeometry.halfLength * 2.0f / 3.0f)) return false;
  }
  // Side 1 selects lanes 4 to 6 and side 0 lanes 0 to 2, the same flank as the box the carrier is
  // in. 2 means he is in neither, and the weight becomes 0.
  forwardRunSide = IsInTriggerBox(TRIGGER_L_SIDE, carrier) ? 1 : IsInTriggerBox(TRIGGER_R_SIDE, carrier) ? 0 : 2;
  forwardRunWeight = forwardRunSide == 2 ? 0.0f : tempo;
  // The number is shared and changes every 100 ticks, so a refusal lasts until it is drawn again
  // rather than being retried each tick.
  return forwardRunWeight > 0.65f && periodic100() % 100 < 75;
}

// The x sign of a forward-run side (1 left, 0 right) for the carrier's team.
namespace {
// Left is at positive x for the team attacking +z and at negative x for the other.
float sideSign(int32_t side, float attackSign) { return (side == 1 ? 1.0f : -1.0f) * attackSign; }
}  // namespace

bool AttackDecision::IsRunnerAhead() const {
  const AiTeam* t = Team();
  if (!t || forwardRunSide == 2) return false;
  const float ss = sideSign(forwardRunSide, AttackSign());
  const Vec3& c = pos(carrier);
  for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
    const AiPlayer* q = t->players[i];
    if (!isOutfield(t, q) || q == carrier) continue;
    // In front of him and already as wide as he is toward the run's side: the flank is taken.
    if (gridClearance(grid, q) >= 0.7f && ss * (pos(q).x - c.x) >= 0.0f) return true;
  }
  return false;
}

Vec3 AttackDecision::SetForwardRunTarget() const {
  const float ax = clampf(std::fabs(pos(carrier).x), 848.0f, 1488.0f);
  // The wider the carrier, the wider the run: his 848 to 1488 from the centre line maps to 1840 to
  // 2128. At 1168 the target is 1840 + 320 * 0.45 = 1984.
  const float x = sideSign(forwardRunSide, AttackSign()) * (1840.0f + (ax - 848.0f) * 288.0f / 640.0f);
  return Vec3{x, 0.0f, OffsideLine()};
}

void AttackDecision::GiveForwardRun() {
  if (IsRunnerAhead()) return;
  AiTeam* t = Team();
  const float s = AttackSign();
  AiPlayer* best = nullptr;
  for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
    AiPlayer* p = t->players[i];
    if (!isOutfield(t, p) || !IsEligibleRunner(p, 640.0f, true)) continue;
    // He must be near the carrier but not in front of him, so that he overtakes from beside or
    // behind.
    if (gridClearance(grid, p) >= 0.7f || gridDistance(grid, p) >= 960.0f) continue;
    if (!best || s * pos(p).z > s * pos(best).z) best = p;
  }
  if (!best) return;
  const Vec3 target = SetForwardRunTarget();
  GiveRunOrder(best, RUN_FORWARD, target);
  forwardRunner = best;
  forwardRunActive = 1;
  forwardRunTick = now();
  // The order's target is kept, because it has been clamped to the pitch and FilterPieces measures
  // the runner's lane from it.
  forwardRunTarget = RUNORDER_get(best) ? RUNORDER_get(best)->target : target;
}

bool AttackDecision::WantsSwitchRun() {
  if (forwardRunActive || throughRunActive) return false;
  overlapRelaxed = 0;
  const int32_t t = now() - forwardRunTick;
  if (t <= ForwardGate()) {
    if (!(overlapFlag && t > 60)) return false;
    overlapRelaxed = 1;
  }
  const AiPlayer* prev = g_ballSim.prevHolder;
  // The ball must have come from a man who is out wide now; his present position is used, not the
  // one he passed from.
  if (!prev || !prev->actor || std::fabs(pos(prev).x) < 1120.0f) return false;
  return AttackSign() * g_ballSim.livePos.z > -g_fieldGeometry.halfLength / 3.0f;
}

bool AttackDecision::IsBehindBallRunner(const AiPlayer* p) const {
  const Vec3& at = pos(p);
  const float bz = g_ballSim.livePos.z;
  // He must be at least 480 nearer the attacked goal than the ball. The first test only bites for
  // men more than 2400 from the line: with the ball at z 0 and the line at 3100, a man at 500
  // fails, since 0.2 * 2600 = 520.
  return 0.2f * std::fabs(at.z - OffsideLine()) < std::fabs(at.z - bz) && AttackSign() * (at.z - bz) >= 480.0f;
}

Vec3 AttackDecision::SetWideTarget(const AiPlayer* p) const {
  const AiTeam* t = Team();
  const float hw = g_fieldGeometry.halfWidth;
  const float side = signOf(pos(p).x);
  float e = 0.0f;
  if (t && t->opponent)
    for (int32_t i = 0; i < TEAM_countedPlayers(t->opponent); ++i) {
      const AiPlayer* q = t->opponent->players[i];
      if (!isOutfield(t->opponent, q) || !isOpponentDefender(q)) continue;
      // Finds the widest defender on the runner's side. With none there e stays 0, the middle of
      // the pitch.
      if (side * pos(q).x > side * e) e = pos(q).x;
    }
  // Two thirds of the way from that defender to the touchline: with him at 900 and a half width of
  // 2100 the target is 300 + 1400 = 1700.
  const float x = side < 0.0f ? e / 3.0f - 2.0f / 3.0f * hw : e / 3.0f + 2.0f / 3.0f * hw;
  return Vec3{x, 0.0f, OffsideLine()};
}

void AttackDecision::GiveSwitchRun() {
  const AiPlayer* prev = g_ballSim.prevHolder;
  AiTeam* t = Team();
  // The previous holder may be an opponent when the ball has just been won, and then there is no
  // play to switch.
  if (!prev || !t || prev->team != t) return;
  const float s = AttackSign();
  AiPlayer* best = nullptr;
  for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
    AiPlayer* p = t->players[i];
    if (!isOutfield(t, p) || pos(p).x * pos(prev).x >= 0.0f) continue;
    if (!IsEligibleRunner(p, 320.0f, false) || !IsBehindBallRunner(p)) continue;
    if (!best || s * pos(p).z > s * pos(best).z) best = p;
  }
  // The forward flags are not set here; CollectActiveRuns picks the order up on the next tick.
  if (best) GiveRunOrder(best, RUN_SWITCH, SetWideTarget(best));
}

// --- box runs ------------------------------------------------------------------------------------------

bool AttackDecision::GetBoxPhaseSide(int32_t* side) const {
  // Ball and carrier must both be down there for the phase to begin. Ending it depends mostly on
  // the ball.
  if (AttackSign() * g_ballSim.livePos.z <= g_fieldGeometry.halfLength - 1104.0f) return false;
  if (IsInTriggerBox(TRIGGER_L_CORNER, carrier)) {
    *side = 1;
    return true;
  }
  if (IsInTriggerBox(TRIGGER_R_CORNER, carrier)) {
    *side = 0;
    return true;
  }
  return false;
}

bool AttackDecision::IsBoxPhaseOver() {
  const Vec3& b = g_ballSim.livePos;
  // A ball that has come inside the corner boxes' edge ends the phase at any depth.
  if (std::fabs(b.x) < 1056.0f) return true;
  if (AttackSign() * b.z > g_fieldGeometry.halfLength - 1104.0f) return false;
  // A ball pulled back out of the corner area keeps the phase alive if it was played into the box,
  // or if the carrier still has space and is moving toward goal.
  if (boxEvent || (spaceAheadWide && goalwardMotion > 0.0f)) {
    boxHeld = 1;
    return false;
  }
  return true;
}

void AttackDecision::UpdateBoxPhase() {
  if (!boxPhase) {
    int32_t side = 0;
    if (!GetBoxPhaseSide(&side)) return;
    boxPhase = 1;
    // The old start has to be saved before it is overwritten; FillBoxSlots works out the length of
    // the last phase from it.
    boxPhasePreviousStart = boxPhaseStart;
    boxPhaseStart = now();
    boxPhaseSide = side;
    boxHeld = 0;
    boxSwitch = 0;
    return;
  }
  if (!IsBoxPhaseOver()) return;
  // A ball played into the box as the phase ends sends the near-post runners on to the far post.
  boxSwitch = boxEvent;
  boxPhase = 0;
  boxEvent = 0;
  boxPhaseEnd = now();
  // This only empties the slots. The players keep their orders, and the next collection lists
  // again those still running.
  for (AiPlayer*& r : boxRunners) r = nullptr;
}

int32_t AttackDecision::CountBoxSlots() const {
  int32_t n = 0;
  for (const AiPlayer* r : boxRunners) n += r ? 1 : 0;
  return n;
}

Vec3 AttackDecision::GetBoxSpot(int32_t slot) const {
  const int32_t k = slot < 0 ? 0 : slot;
  const float* spot = boxFlag3 ? kBoxSpots5[k > 4 ? 4 : k] : kBoxSpots4[k > 3 ? 3 : k];
  const float mirror = g_ballSim.livePos.x < 0.0f ? -1.0f : 1.0f;
  // In the four-slot table with the ball at negative x and an attack toward +z, slot 0 is at x
  // -192, 720 before the goal line.
  Vec3 v{mirror * spot[0], 0.0f, GoalLineZ() - AttackSign() * spot[1]};
  return v;
}

bool AttackDecision::IsBoxSlotCandidate(int32_t slot, const Vec3& at) const {
  if (boxFlag3) return true;
  const float cs = signOf(pos(carrier).x);
  const float far = -cs * at.x;  // how far onto the other side of the pitch from the carrier
  switch (slot) {
    case 0:
    // On the carrier's side the allowed depth shrinks with width: at x 1000 it is about 1892. On
    // the other side there is no limit.
    case 1: return far > 0.0f || std::fabs(at.z) <= 3200.0f - 1.307692f * std::fabs(at.x);
    // Slot 2 is for men no more than 480 past the centre line on the far side; slot 3 takes those
    // beyond that.
    case 2: return far <= 480.0f && AttackSign() * at.z <= 2400.0f;
    case 3: return far > 480.0f;
    default: return true;
  }
}

AiPlayer* AttackDecision::FindBoxRunner(int32_t slot) const {
  const AiTeam* t = Team();
  if (!t) return nullptr;
  const Vec3 spot = GetBoxSpot(slot);
  const float reach = kBoxReach[slot < 0 ? 0 : slot > 4 ? 4 : slot];
  AiPlayer* best = nullptr;
  float bestD = reach * reach;
  for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
    AiPlayer* p = t->players[i];
    if (!isOutfield(t, p)) continue;
    const int32_t type = assignedLineType(p);
    // The back line, and players without a strategy, do not fill the box.
    if (type <= 0 || !IsBoxSlotCandidate(slot, pos(p)) || !IsAvailableForRun(p, true)) continue;
    const float d = distSq(pos(p), spot);
    if (d < bestD) {
      best = p;
      bestD = d;
    }
  }
  return best;
}

void AttackDecision::FillBoxSlots() {
  if (boxEvent && g_ballSim.flightAge < 30) return;
  int32_t t = now() - boxPhaseStart;
  // A new phase soon after the last carries its length over, so the gates need not be waited for
  // again. If the last one took 40 ticks, then at tick 5 of the new one t is 40, past the gates of
  // slots 0 and 1 but not of slot 2 at 40.
  if (now() - boxPhaseEnd < 300) {
    const int32_t previous = boxPhaseEnd - boxPhasePreviousStart;
    if (previous > t) t = previous;
  }
  const int32_t slots = boxFlag3 ? 5 : 4;
  int32_t k = 0;
  while (k < slots && boxRunners[k]) ++k;
  if (k >= slots) return;
  // One slot at most is filled per tick, and the first empty one comes first. While it waits for
  // its gate or finds no man, the later slots wait too.
  if (t <= (boxFlag3 ? kBoxGates5[k] : kBoxGates4[k])) return;
  AiPlayer* p = FindBoxRunner(k);
  if (!p) return;
  // Run orders are followed only in PLAY, so he is moved there before he gets one.
  if (p->actionState.state == 2) AiPlayer::SetActionState(p, ACTIONSTATE_PLAY, false, 0, 0);
  GiveRunOrder(p, RUN_BOX_FIRST + k, Vec3{0.0f, 0.0f, 0.0f});
  boxRunners[k] = p;
}

// --- through, gap and outside runs ---------------------------------------------------------------------

bool AttackDecision::IsDeepOutfielder(const AiPlayer* p) const {
  // Deep: not yet 1520 past the halfway line toward the attacked goal, or in the back line. A pass
  // between two players short of that is no signal for a run behind the defence.
  return !(AttackSign() * pos(p).z > 1520.0f && assignedLineType(p) != 0);
}

bool AttackDecision::WantsThroughRun() {
  if (!throughFlag || !throughEvent) return false;
  // The event is spent here whether or not the run follows, so one pass is considered once. With
  // the switch off it is left alone.
  throughEvent = 0;
  if (throughRunActive || forwardRunActive) return false;
  if (std::fabs(g_ballSim.livePos.z - OffsideLine()) < 640.0f) return false;
  const AiPlayer* lt = g_ballSim.lastToucher;
  const AiPlayer* prev = g_ballSim.prevHolder;
  if (lt && prev && lt != prev && lt->team == prev->team && (IsDeepOutfielder(lt) || IsDeepOutfielder(prev))) return false;
  return true;
}

AiPlayer* AttackDecision::FindThroughRunner() const {
  const AiTeam* t = Team();
  if (!t) return nullptr;
  AiPlayer* best = nullptr;
  float bestD = 0.0f;
  for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
    AiPlayer* p = t->players[i];
    if (!isOutfield(t, p) || p == g_ballSim.lastToucher || p == g_ballSim.prevHolder) continue;
    const int32_t lane = assignedLane(p);
    // Central backs stay at home; a back in an outer lane may go.
    if (assignedLineType(p) == 0 && lane >= 2 && lane <= 4) continue;
    if (std::fabs(pos(p).z) >= 2720.0f || !IsAvailableForRun(p, false)) continue;
    const float gd = gridDistance(grid, p);
    // He must be at least 800 from the carrier and not in front of him. Of those the nearest is
    // chosen.
    if (gridClearance(grid, p) >= 0.7f || gd < 800.0f) continue;
    if (!best || gd < bestD) {
      best = p;
      bestD = gd;
    }
  }
  return best;
}

Vec3 AttackDecision::SetThroughRunTarget(const AiPlayer* runner) {
  const Vec3& at = pos(runner);
  const Vec3& b = g_ballSim.livePos;
  const float off = OffsideLine();
  const float depth = std::fabs(at.z - off);
  const float dx = at.x - b.x;
  // By default he runs in line with the ball, which is also the result for depths from 1760 to
  // 2400 when he is within 1040 of it sideways.
  float x = b.x;
  if (depth > 2400.0f || std::fabs(dx) > 1040.0f) {
    x = at.x;
  } else if (depth < 1760.0f && std::fabs(dx) < 1120.0f) {
    // Close to the line he keeps part of his sideways distance, at most a third of his depth: 900
    // deep and 500 to the side gives the ball's x plus 300 on his side.
    const float shift = depth / 3.0f < std::fabs(dx) ? depth / 3.0f : std::fabs(dx);
    x = b.x + signOf(dx) * shift;
  }
  if (gapMaxWeight > 80000.0f) {
    GapPoint* best = nullptr;
    for (int32_t i = 0; i < gapCount; ++i) {
      GapPoint& g = gapPoints[i];
      // The run bends only to a free gap within 480 of the line already chosen, and the nearest
      // such gap wins over a heavier one.
      if (g.used || std::fabs(g.point.x - x) >= 480.0f) continue;
      if (!best || std::fabs(g.point.x - x) < std::fabs(best->point.x - x)) best = &g;
    }
    if (best) {
      x = best->point.x;
      best->used = 1;
    }
  }
  return Vec3{x, 0.0f, off};
}

void AttackDecision::GiveThroughRun() {
  AiPlayer* lt = g_ballSim.lastToucher;
  AiPlayer* prev = g_ballSim.prevHolder;
  if (!lt || !prev || prev->team != lt->team) return;
  const ActionCommandSlot* slot = ActionCommandSlot::Get(prev);
  // The previous holder's command must have been a pass; a ball that changed feet in another way
  // starts no through run.
  if (!slot || slot->kind != ACTIONCMD_PASS) return;
  AiPlayer* runner = FindThroughRunner();
  if (!runner) return;
  // A runner far behind the line and far out wide cannot make it.
  if (std::fabs(pos(runner).z - OffsideLine()) > 2240.0f && std::fabs(pos(runner).x - g_ballSim.livePos.x) > 1040.0f) return;
  GiveRunOrder(runner, RUN_THROUGH, SetThroughRunTarget(runner));
  throughRunner = runner;
  throughRunActive = 1;
  throughRunTick = now();
}

bool AttackDecision::WantsGapRun() const {
  // The maximum weight also counts gaps already taken, so GiveGapRun may still find nothing to
  // use.
  return !gapRunActive && spaceAhead && gapMaxWeight >= 90000.0f &&
         std::fabs(g_ballSim.livePos.z - OffsideLine()) >= 320.0f && now() > 5;
}

void AttackDecision::GiveGapRun() {
  const Vec3& c = pos(carrier);
  const float off = OffsideLine();
  float reach = std::fabs(c.z - off) + 640.0f;
  if (reach > 1600.0f) reach = 1600.0f;
  const Vec3 goal{0.0f, 0.0f, GoalLineZ()};
  GapPoint* best = nullptr;
  float bestScore = 0.0f;
  for (int32_t i = 0; i < gapCount; ++i) {
    GapPoint& g = gapPoints[i];
    if (g.used || distSq(g.point, c) > reach * reach) continue;
    const float d2 = distSq(g.point, goal);
    // Weight over squared distance to goal favours gaps near goal: 100000 at 1000 scores 0.1,
    // ahead of 120000 at 1200 with about 0.083. The floor of 1 keeps the division defined.
    const float score = g.weight / (d2 > 1.0f ? d2 : 1.0f);
    if (!best || score > bestScore) {
      best = &g;
      bestScore = score;
    }
  }
  if (!best) return;
  AiTeam* t = Team();
  AiPlayer* runner = nullptr;
  float runnerD = 0.0f;
  for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
    AiPlayer* p = t->players[i];
    if (!isOutfield(t, p) || !IsAvailableForRun(p, false)) continue;
    const float gd = gridDistance(grid, p);
    // Either within 320 in any direction, or within 1280 and no more than 110 degrees off the
    // carrier's heading, which is 0.3055556 of a turn.
    if (!(gd < 320.0f || (gd < 1280.0f && std::fabs(gridAngle(grid, p)) < 0.3055556f))) continue;
    const float d2 = distSq(pos(p), best->point);
    // A man already at the gap, or almost level with it, would have no run to make.
    if (d2 <= 416.0f * 416.0f || std::fabs(pos(p).z - best->point.z) <= 256.0f) continue;
    // The runner must be nearer the gap than the carrier, or he would be running behind the ball.
    if (d2 >= distSq(c, best->point)) continue;
    if (!runner || d2 < runnerD) {
      runner = p;
      runnerD = d2;
    }
  }
  if (!runner) return;
  // Marked only once a runner is certain, so a gap nobody can reach stays open for the through run
  // later in this tick.
  best->used = 1;
  GiveRunOrder(runner, RUN_GAP, best->point);
  gapRunner = runner;
  gapRunActive = 1;
  gapRunTick = now();
}

int32_t AttackDecision::CountDefendersOutside(const AiPlayer* p) const {
  const AiTeam* t = p && p->team ? p->team->opponent : nullptr;
  if (!t) return 0;
  const float side = signOf(pos(p).x);
  int32_t n = 0;
  for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
    const AiPlayer* q = t->players[i];
    // A defender level with him is not outside him.
    if (isOutfield(t, q) && isOpponentDefender(q) && side * pos(q).x > std::fabs(pos(p).x)) ++n;
  }
  return n;
}

bool AttackDecision::WantsOutsideRun() {
  if (!throughEvent || forwardRunActive) return false;
  const AiPlayer* lt = g_ballSim.lastToucher;
  const AiPlayer* prev = g_ballSim.prevHolder;
  if (!lt || !prev || lt == prev || lt->team != prev->team) return false;
  // The receiver must be within 960 of the line with at most one defender between him and the
  // touchline. On a refusal the event is left for WantsThroughRun.
  if (std::fabs(pos(lt).z - OffsideLine()) >= 960.0f || CountDefendersOutside(lt) >= 2) return false;
  throughEvent = 0;
  return true;
}

void AttackDecision::GiveOutsideRun() {
  if (keeperHoldsInHands(carrier)) return;
  AiTeam* t = Team();
  const float off = OffsideLine();
  const float reach = std::fabs(off - pos(carrier).z) + 560.0f;
  const float side = signOf(pos(carrier).x);
  AiPlayer* best = nullptr;
  for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
    AiPlayer* p = t->players[i];
    if (!isOutfield(t, p) || p == carrier || p->controller || p->actionState.state != ACTIONSTATE_PLAY) continue;
    const RunOrder* o = RUNORDER_get(p);
    // An outside run in progress may be given again with a new target; any other order has to be
    // over first.
    if (o && o->kind != RUN_OUTSIDE && !o->IsOver(p)) continue;
    const float d = std::fabs(pos(p).z - off);
    if (d <= 320.0f || d >= reach) continue;
    // The widest man on the carrier's side is preferred, but nobody is excluded for being on the
    // other side.
    if (!best || side * pos(p).x > side * pos(best).x) best = p;
  }
  if (best) GiveRunOrder(best, RUN_OUTSIDE, SetWideTarget(best));
}

// --- state hash ----------------------------------------------------------------------------------------

void AttackDecision::Hash(StateHasher& h) const {
  // Values go in one fixed order, and the hash is comparable only between runs that feed the same
  // fields in that order.
  h.Player(carrier);
  h.U8(newCarrier);
  h.I32(option);
  h.I32(team);
  h.I32(ticksSameTeam);
  h.I32(momentumSign);
  h.F32(progress);
  h.F32(goalwardMotion);
  h.F32(goalDistance);
  h.F32(speedFactor);
  h.F32(speed);
  h.Vec(smoothedVelocity);
  h.U8(spaceAhead);
  h.U8(spaceAheadWide);
  h.F32(velocityHeading);
  h.F32(pressure);
  h.F32(support);
  h.F32(tempo);
  h.I32(momentumPhase);
  h.Player(forwardRunner);
  h.U8(forwardRunActive);
  h.I32(forwardRunTick);
  h.I32(forwardRunSide);
  h.Vec(forwardRunTarget);
  h.F32(forwardRunWeight);
  h.U8(overlapFlag);
  h.U8(overlapRelaxed);
  h.U8(boxPhase);
  h.I32(boxPhaseStart);
  h.I32(boxPhaseEnd);
  h.I32(boxPhasePreviousStart);
  h.I32(boxPhaseSide);
  h.U8(boxFlag3);
  h.U8(boxEvent);
  h.U8(boxHeld);
  h.U8(boxSwitch);
  for (const AiPlayer* r : boxRunners) h.Player(r);
  h.Player(throughRunner);
  h.U8(throughRunActive);
  h.I32(throughRunTick);
  h.U8(throughFlag);
  h.U8(throughEvent);
  for (const SupportRecord& r : runRecords) {
    h.Vec(r.pieceTarget);
    h.I32(r.cellCount);
    h.F32(r.weight);
  }
  h.I32(riskLevel);
  h.F32(pieceRange);
  h.I32(pieceCount);
  h.I32(validPieces);
  // Only the live entries count; places past the count can hold remains of earlier ticks, which
  // have no effect on play and must not change the hash. The gaps below are treated the same way.
  for (int32_t i = 0; i < pieceCount; ++i) {
    const AI::FreeDirInfo& p = pieces[i];
    h.I32(p.first);
    h.I32(p.last);
    h.I32(p.count);
    h.U8(p.valid);
    h.Vec(p.target);
  }
  h.I32(gapCount);
  h.F32(gapMaxWeight);
  for (int32_t i = 0; i < gapCount; ++i) {
    h.Vec(gapPoints[i].point);
    h.F32(gapPoints[i].weight);
    h.U8(gapPoints[i].used);
  }
  h.Player(gapRunner);
  h.U8(gapRunActive);
  h.I32(gapRunTick);
  h.F32s(cellWeights);
}
