// The team shape's lines and slots: membership from the players' roles, the depths of the lines, the
// base line's smoothing, the formation points of the slots, the scheduled moves between lines and
// slots, and the defender picks.
#include "ai/team/strategy.h"

#include <algorithm>
#include <cmath>

#include "ai/team/interface.h"
#include "match/analysis/posana.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/maths.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"
#include "match/squads/team_sheet.h"

namespace {

const FieldGeometry& field() { return g_fieldGeometry; }
float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
bool inPlay() { return g_aiEngine.gameState == AI_GS_IN_PLAY; }

// Roles 0..31: column inside the line and wide flag.
constexpr int8_t kRoleColumn[32] = {3, 3, 0, 1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 0, 1,
                                    2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 2, 3, 4, 2, 3, 4};
constexpr int8_t kRoleWide[32] = {0, 0, 2, 1, 0, 0, 0, 1, 2, 1, 0, 0, 0, 1, 2, 1,
                                  0, 0, 0, 1, 2, 1, 0, 0, 0, 1, 1, 0, 1, 1, 0, 1};

// Row n - 1 serves a line of n members and gives the lane, 0 at one side to 6 at the other with 3
// in the centre, for each slot. The zeros that fill the short rows are not lanes: STRATEGY_laneOf
// refuses k >= n before it reads.
constexpr int8_t kStandardLanes[6][6] = {
    {3}, {2, 4}, {2, 3, 4}, {1, 2, 4, 5}, {0, 2, 3, 4, 6}, {1, 2, 3, 4, 5, 3}};
// Differs from the standard table in the rows for two and three members, which put the outside
// players in lanes 1 and 5. That makes them outer lanes, so the stretch and the forward push of
// ComputeFormationPoint reach them.
constexpr int8_t kWideLanes[6][6] = {
    {3}, {1, 5}, {1, 3, 5}, {1, 2, 4, 5}, {0, 2, 3, 4, 6}, {1, 2, 3, 4, 5, 3}};

// Depth curves: rows at 0, 0.25, 0.5, 0.75 and 1.0 of the pitch length (the ball's distance from the
// own goal); one value per line type. By mentality: normal, attacking, defensive.
constexpr StrategyCurveRow kDepthWith[3][5] = {
    {{0.0f, {0, 0.15f, 0.2f, 0.45f, 0.75f, 1}},
     {0.25f, {0, 0.2f, 0.3f, 0.5f, 0.75f, 1}},
     {0.5f, {0, 0.25f, 0.45f, 0.6f, 0.8f, 1}},
     {0.75f, {0, 0.45f, 0.6f, 0.7f, 0.85f, 1}},
     {1.0f, {0, 0.5f, 0.7f, 0.8f, 0.9f, 1}}},
    {{0.0f, {0, 0.2f, 0.3f, 0.5f, 0.75f, 1}},
     {0.25f, {0, 0.3f, 0.4f, 0.55f, 0.75f, 1}},
     {0.5f, {0, 0.3f, 0.5f, 0.65f, 0.8f, 1}},
     {0.75f, {0, 0.5f, 0.7f, 0.8f, 0.85f, 1}},
     {1.0f, {0, 0.5f, 0.8f, 0.85f, 0.9f, 1}}},
    {{0.0f, {0, 0.1f, 0.15f, 0.4f, 0.75f, 1}},
     {0.25f, {0, 0.15f, 0.25f, 0.45f, 0.75f, 1}},
     {0.5f, {0, 0.2f, 0.35f, 0.55f, 0.8f, 1}},
     {0.75f, {0, 0.35f, 0.5f, 0.65f, 0.85f, 1}},
     {1.0f, {0, 0.45f, 0.65f, 0.75f, 0.9f, 1}}}};
constexpr StrategyCurveRow kDepthQuickAttack[5] = {{0.0f, {0, 0.2f, 0.3f, 0.5f, 0.75f, 1}},
                                                   {0.25f, {0, 0.3f, 0.4f, 0.55f, 0.75f, 1}},
                                                   {0.5f, {0, 0.4f, 0.6f, 0.7f, 0.85f, 1}},
                                                   {0.75f, {0, 0.45f, 0.7f, 0.8f, 0.9f, 1}},
                                                   {1.0f, {0, 0.5f, 0.75f, 0.9f, 0.95f, 1}}};
// Depths need not rise with the line type: in the 1.0 rows type 3 has 0.4 and type 2 has 0.5. Code
// that walks the lines must not take them as sorted by depth when the team is without the ball.
constexpr StrategyCurveRow kDepthWithout[3][5] = {
    {{0.0f, {0, 0.2f, 0.3f, 0.7f, 0.8f, 1}},
     {0.25f, {0, 0.2f, 0.3f, 0.7f, 0.8f, 1}},
     {0.5f, {0, 0.3f, 0.4f, 0.45f, 0.75f, 0.9f}},
     {0.75f, {0, 0.3f, 0.4f, 0.45f, 0.7f, 0.8f}},
     {1.0f, {0, 0.4f, 0.5f, 0.4f, 0.7f, 0.8f}}},
    {{0.0f, {0, 0.2f, 0.3f, 0.7f, 0.8f, 1}},
     {0.25f, {0, 0.2f, 0.35f, 0.7f, 0.8f, 1}},
     {0.5f, {0, 0.3f, 0.45f, 0.6f, 0.75f, 0.9f}},
     {0.75f, {0, 0.4f, 0.5f, 0.5f, 0.7f, 0.8f}},
     {1.0f, {0, 0.4f, 0.55f, 0.4f, 0.7f, 0.8f}}},
    {{0.0f, {0, 0.2f, 0.25f, 0.7f, 0.8f, 1}},
     {0.25f, {0, 0.2f, 0.3f, 0.7f, 0.8f, 1}},
     {0.5f, {0, 0.25f, 0.35f, 0.45f, 0.75f, 0.9f}},
     {0.75f, {0, 0.3f, 0.4f, 0.45f, 0.7f, 0.8f}},
     {1.0f, {0, 0.4f, 0.5f, 0.4f, 0.7f, 0.8f}}}};
// With a single row STRATEGY_sampleCurve returns that row for whatever ball position it is given,
// so the shape here is fixed.
constexpr StrategyCurveRow kDepthKickOff[1] = {{0.0f, {0, 0.4f, 0.6f, 0.7f, 0.9f, 1}}};
constexpr StrategyCurveRow kDepthFreeKick[1] = {{0.0f, {0, 0.2f, 0.3f, 0.5f, 0.7f, 0.85f}}};

bool outerLane(int32_t lane) { return lane == 0 || lane == 1 || lane == 5 || lane == 6; }

}  // namespace

// --- shared routines -------------------------------------------------------------------------------

float STRATEGY_sampleCurve(float x, const StrategyCurveRow* rows, int32_t column, int32_t count) {
  // The rows must be in rising order of x. Bad arguments give 0, a depth level with the base line,
  // instead of a read outside the table.
  if (!rows || count < 1 || column < 0 || column >= STRATEGY_LINES) return 0.0f;
  // Outside the table's range the end rows hold, so nothing is extrapolated.
  if (x < rows[0].x) return rows[0].v[column];
  if (x >= rows[count - 1].x) return rows[count - 1].v[column];
  for (int32_t i = 0; i + 1 < count; ++i) {
    const StrategyCurveRow& a = rows[i];
    const StrategyCurveRow& b = rows[i + 1];
    if (x >= a.x && x < b.x) {
      // The test above needs a.x <= x < b.x, so the divisor is above zero even if two rows share
      // an x. For x = 0.6 between rows 0.5 and 0.75, t is 0.4, and values 0.25 and 0.45 give 0.33.
      const float t = (x - a.x) / (b.x - a.x);
      return a.v[column] + (b.v[column] - a.v[column]) * t;
    }
  }
  return rows[count - 1].v[column];
}

// Projects in a straight line with no slowing down. After a touch it follows the last toucher's
// body speed and heading, not the ball's, so a dribble is predicted by the runner; the ball's own
// motion serves when there is no toucher with an actor.
void STRATEGY_predictBallPoint(Vec3* out, float ticks) {
  if (!out) return;
  if (!inPlay()) {
    *out = g_aiEngine.restartSpot;
    return;
  }
  const AiPlayer* t = g_ballSim.lastToucher;
  if (t && t->actor) {
    const Vec3 from = t->actor->position;
    MATH_pointAtHeading(&from, ticks * PLAYER_bodySpeed(t), PLAYER_bodyMoveHeading(t), out);
  } else {
    const Vec3 from = g_ballSim.livePos;
    MATH_pointAtHeading(&from, ticks * g_ballSim.speedXZ, g_ballSim.heading, out);
  }
}

// Makes a candidate at a large angle count as farther away. With w = 1 the angle has no effect; at
// an angle of 0.5 the distance is multiplied by exactly w, so 100 with w = 3 becomes 300.
float STRATEGY_angleWeightedDistance(float d, float angle, float w) {
  return d * (1.0f + 2.0f * std::fabs(angle) * (w - 1.0f));
}

bool STRATEGY_isRoleInLineType(int32_t role, int32_t type) {
  // The first role of each line type 0..5, and the end of the last.
  static constexpr int32_t kFirstRole[STRATEGY_LINES + 1] = {1, 9, 14, 21, 26, 29, 32};
  // The check also keeps kFirstRole[type + 1] inside the table. Each type owns a half-open range,
  // for example 9..13 for type 1, and role 0 belongs to none.
  if (type < 0 || type >= STRATEGY_LINES) return false;
  return role >= kFirstRole[type] && role < kFirstRole[type + 1];
}

// A role outside the table counts as a central one: column 3 and, in the next function, no wide
// flag.
int32_t STRATEGY_roleColumn(int32_t role) { return role >= 0 && role < 32 ? kRoleColumn[role] : 3; }
int32_t STRATEGY_roleWideFlag(int32_t role) { return role >= 0 && role < 32 ? kRoleWide[role] : 0; }

// Turns slot k of n into a lane. Seven slots map straight to lanes 0..6; an impossible count or
// slot falls back to the centre lane 3, so the result can be used without a further check.
int32_t STRATEGY_laneOf(int32_t n, int32_t k, bool wide) {
  if (n >= 7) return k >= 0 && k < 7 ? k : 3;
  if (n < 1 || k < 0 || k >= n) return 3;
  return wide ? kWideLanes[n - 1][k] : kStandardLanes[n - 1][k];
}

// Factor for a wide player's distance from the line's centre. The fewer share the line, the larger
// it is: two type 1 members 720 apart stand at 360 either side, and a factor of 3 takes them to
// 1080.
float STRATEGY_wideStretch(int32_t wideFlag, int32_t type, int32_t n) {
  if (wideFlag == 0) return 1.0f;
  switch (type) {
    case 1: return n == 2 ? 3.0f : n == 3 ? 1.5f : 1.0f;
    case 2: return n == 2 ? (wideFlag == 2 ? 3.5f : 3.0f) : n == 3 ? 1.5f : n == 4 ? 1.2f : 1.0f;
    case 3:
    case 4: return n == 2 ? 3.2f : n == 3 ? 2.0f : 1.0f;
    case 5: return n == 3 ? 2.0f : 1.0f;
    default: return 1.0f;
  }
}

// --- TeamStrategy ------------------------------------------------------------------------------------

float TeamStrategy::OwnSign() const { return team && team->side == 1 ? 1.0f : -1.0f; }
// Side 1 defends the goal at positive z, so moving upfield means subtracting OwnSign() times a
// distance. The same sign rule runs through the base line, zone and formation code.
float TeamStrategy::OwnGoalZ() const { return OwnSign() * field().halfLength; }

// While play is stopped the shape is laid out around the restart spot, wherever the ball itself
// happens to be.
float TeamStrategy::BallZ() const { return inPlay() ? g_ballSim.livePos.z : g_aiEngine.restartSpot.z; }

// The index counts the lines that have members and is not a line type. The -1 stored for a player
// without a line gives null here, and callers use that as their test.
StrategyLine* TeamStrategy::ActiveLine(int32_t index) const {
  return index >= 0 && index < lineCount ? activeLines[index] : nullptr;
}

void TeamStrategy::Init(int32_t teamIndex) {
  AiTeam* t = TEAM_get(teamIndex);
  if (!t) return;
  if (t->attackStrategy) t->attackStrategy->Init(t);
  if (t->defenceStrategy) t->defenceStrategy->Init(t);
}

void TeamStrategy::Init(AiTeam* t) {
  for (StrategyLine& l : lines) l = StrategyLine{};
  for (StrategyLine*& l : activeLines) l = nullptr;
  team = t;
  // The objects are reused, so whatever an earlier team left behind is cleared before the null
  // check below; a null team leaves an empty strategy with no lines.
  keeperHasBall = reinitialising = overlapFlag = quickAttackFlag = holdBackLineFlag = false;
  situation = mentality = lengthMode = 0;
  lineCount = 0;
  ballZoneLine = 0;
  teamLength = 0.0f;
  lateralShift = 0.0f;
  pendingCount = 0;
  for (PendingLineMove& m : pendingMoves) m = PendingLineMove{};
  if (!t) return;
  baseLineZ = GetBaseLine();
  midfieldLineZ = 0.0f;
  for (int32_t type = 0; type < STRATEGY_LINES; ++type) {
    // The next free index is offered to every type but is used up just by a type with members. A
    // team with types 0, 2 and 4 gets indexes 0, 1 and 2, and activeLines has no gaps.
    BuildLine(type, lineCount);
    if (lines[type].index >= 0) activeLines[lineCount++] = &lines[type];
  }
  ResetAssignments();
}

void TeamStrategy::BuildLine(int32_t type, int32_t index) {
  StrategyLine& line = lines[type];
  AiPlayer* members[TEAM_PLAYERS];
  int32_t n = 0;
  for (int32_t i = 0; i < TEAM_countedPlayers(team); ++i) {
    AiPlayer* p = team->players[i];
    if (!p) continue;
    // Role 0 plays outside the lines. Its -1 values make ActiveLine return null, so the target
    // copy and the queries pass this player over.
    if (p->role == 0) {
      TeamAiStrategyFields& s = p->teamAi.strategy;
      s.homeLine = s.homeSlot = s.currentLine = s.currentSlot = s.assignedLine = s.assignedSlot = -1;
      continue;
    }
    if (STRATEGY_isRoleInLineType(p->role, type)) members[n++] = p;
  }
  line.index = -1;
  line.spacing = 720.0f;
  line.type = type;
  // Members by column, left to right; equal columns keep team order.
  std::stable_sort(members, members + n, [](const AiPlayer* a, const AiPlayer* b) {
    return STRATEGY_roleColumn(a->role) < STRATEGY_roleColumn(b->role);
  });
  // A set holds seven slots: any further member of the type plays without a line.
  for (int32_t k = STRATEGY_SLOTS; k < n; ++k) {
    TeamAiStrategyFields& s = members[k]->teamAi.strategy;
    s.homeLine = s.homeSlot = s.currentLine = s.currentSlot = s.assignedLine = s.assignedSlot = -1;
  }
  if (n > STRATEGY_SLOTS) n = STRATEGY_SLOTS;
  line.memberCount = n;
  line.current.slotCount = line.current.plannedCount = n;
  line.current.ballSideSlot = 0;
  if (n < 1) {
    // The index stays -1, which tells Init to leave this type out of activeLines.
    line.assigned = line.current;
    return;
  }
  line.index = index;
  for (int32_t k = 0; k < n; ++k) {
    AiPlayer* p = members[k];
    TeamAiStrategyFields& s = p->teamAi.strategy;
    s.homeLine = s.currentLine = s.assignedLine = index;
    s.homeSlot = s.currentSlot = s.assignedSlot = k;
    s.wideFlag = STRATEGY_roleWideFlag(p->role);
    LineSlot& slot = line.current.slots[k];
    slot.player = p;
    // Type 0 uses the standard lanes even for players whose role is wide.
    slot.lane = STRATEGY_laneOf(n, k, type != 0 && s.wideFlag != 0);
    // Until the first update computes real points, the targets are the spot where the player
    // already stands.
    const Vec3 at = p->actor ? p->actor->position : Vec3{0.0f, 0.0f, 0.0f};
    slot.formationPoint = slot.target = at;
  }
  // The two sets start equal. They differ later when a kind 0 move changes a player's assigned
  // line while he still holds his place in the current one.
  line.assigned = line.current;
}

// Undoes the moves made since BuildLine by sending players back to their home line and slot.
// Pending moves are dropped first, or an old one would fire on the restored lines. Slots past
// memberCount may keep old players, but slotCount stops the loops before them.
void TeamStrategy::ResetAssignments() {
  pendingCount = 0;
  for (PendingLineMove& m : pendingMoves) m = PendingLineMove{};
  for (int32_t i = 0; i < lineCount; ++i) {
    StrategyLine* l = activeLines[i];
    l->current.slotCount = l->current.plannedCount = l->memberCount;
    l->assigned.slotCount = l->assigned.plannedCount = l->memberCount;
  }
  if (!team) return;
  for (int32_t i = 1; i < TEAM_countedPlayers(team); ++i) {
    AiPlayer* p = team->players[i];
    if (!p) continue;
    TeamAiStrategyFields& s = p->teamAi.strategy;
    StrategyLine* l = ActiveLine(s.homeLine);
    if (!l || s.homeSlot < 0 || s.homeSlot >= STRATEGY_SLOTS) continue;
    s.currentLine = s.assignedLine = s.homeLine;
    s.currentSlot = s.assignedSlot = s.homeSlot;
    l->current.slots[s.homeSlot].player = p;
    l->assigned.slots[s.homeSlot].player = p;
  }
}

void TeamStrategy::ReadSheetFlags() {
  const TeamSheet* sheet = team ? TEAMSHEET_get(team->index) : nullptr;
  // Without a sheet the flags keep their previous values.
  if (!sheet) return;
  // Mentality picks the depth table and the push value, so anything outside 0..2 is turned into 0,
  // the normal one.
  mentality = sheet->mentality >= 0 && sheet->mentality <= 2 ? sheet->mentality : 0;
  lengthMode = sheet->tacticSwitches[4];
  holdBackLineFlag = sheet->tacticSwitches[6] != 0;
  if (inPlay()) {
    overlapFlag = sheet->tacticSwitches[1] != 0;
    quickAttackFlag = sheet->tacticSwitches[0] != 0;
  } else {
    overlapFlag = quickAttackFlag = false;
  }
}

// The order matters: the base line needs teamLength from UpdateLineDepths, the formation points
// need both, UpdateTargets follows them, and the copy to the players reads the slot targets last.
void TeamStrategy::Update() {
  if (!team) return;
  reinitialising = false;
  switch (g_aiEngine.gameState) {
    case AI_GS_KICKOFF: situation = STRATEGY_KICKOFF; break;
    case AI_GS_FREEKICK: situation = STRATEGY_FREEKICK; break;
    case AI_GS_PENALTY: situation = STRATEGY_PENALTY; break;
    case AI_GS_GOALKICK: situation = STRATEGY_GOALKICK; break;
    default: situation = STRATEGY_OPEN_PLAY; break;
  }
  ReadSheetFlags();
  UpdateLineDepths();
  UpdateBaseLine();
  const AiPlayer* h = g_ballSim.holder;
  // Refreshed after UpdateBaseLine, whose ball limit therefore works with the value from the
  // previous update.
  keeperHasBall = h && h->team && h == h->team->goalkeeper && (g_ballSim.ballFlags & 0x20u) != 0;
  // Delays count down just while the ball is in play, so a stoppage freezes a scheduled move.
  // Running the moves before UpdateSlotTargets gives regrouped slots their new points in the same
  // update.
  if (inPlay()) {
    Reorganise();
    RunPendingMoves();
  }
  UpdateSlotTargets();
  UpdateTargets();
  CopyTargetsToPlayers();
}

// Lays the shape out afresh for a restart. The reinitialising flag makes UpdateBaseLine drop its
// smoothing when a team has possession, so the line jumps to its aim; the next Update clears the
// flag.
void TeamStrategy::Reinit() {
  if (!team) return;
  reinitialising = true;
  // The coming restart counts as well as the present state, so the shape is right before the game
  // state changes over. The earlier tests win when the two disagree.
  const int32_t a = g_aiEngine.gameState, b = g_aiEngine.restartState;
  if (a == AI_GS_KICKOFF || b == AI_GS_KICKOFF)
    situation = STRATEGY_KICKOFF;
  else if (a == AI_GS_FREEKICK || b == AI_GS_FREEKICK)
    situation = STRATEGY_FREEKICK;
  else if (a == AI_GS_PENALTY || b == AI_GS_PENALTY)
    situation = STRATEGY_PENALTY;
  else if (a == AI_GS_GOALKICK || b == AI_GS_GOALKICK)
    situation = STRATEGY_GOALKICK;
  else
    situation = STRATEGY_OPEN_PLAY;
  ResetAssignments();
  ReadSheetFlags();
  UpdateLineDepths();
  UpdateBaseLine();
  UpdateSlotTargets();
  UpdateTargets();
  CopyTargetsToPlayers();
}

float TeamStrategy::GetTeamLength(float z) const {
  const float hl = field().halfLength;
  float l;
  if (situation == STRATEGY_KICKOFF) {
    l = 0.7f;
  } else {
    const float d = std::fabs(z - OwnGoalZ());
    // Full length while the ball is in the own half, then growing to 1.2 at the far goal line:
    // 2400 units become 2880 there.
    l = d <= hl ? 1.0f : 1.0f + 0.2f * (d - hl) / hl;
    if (lengthMode == 2) {
      const AiPlayer* h = g_ballSim.holder;
      l *= (!h || h->controller) ? 0.85f : 0.75f;
    }
    // Unsigned subtraction keeps the elapsed ticks right even if the tick counter wraps round.
    const uint32_t t = static_cast<uint32_t>(g_aiEngine.matchTick) - static_cast<uint32_t>(g_aiEngine.stateChangeTick);
    // Opens the team up gradually from its kick-off length over 100 ticks. With l = 1 the factor
    // is 0.7 at tick 0, 0.85 at tick 50 and about 1 at the end, so the lines do not jump.
    if (inPlay() && g_aiEngine.previousGameState == AI_GS_KICKOFF && t < 100u)
      l = 0.7f + (l - 0.7f) * static_cast<float>(t) * 0.01f;
  }
  l *= 2400.0f;
  const AiPlayer* toucher = g_ballSim.lastToucher;
  if (toucher && toucher->team && toucher->actor) {
    const float tz = toucher->actor->position.z;
    // This is the own half of the toucher's team, which may be the opponent. When it holds, a
    // shape of three lines is lengthened more than one of four: 2400 becomes 2760 or 2520.
    const bool ownHalf = toucher->team->side == 1 ? tz >= 0.0f : tz < 0.0f;
    if (ownHalf) {
      if (lineCount == 3) l *= 1.15f;
      else if (lineCount == 4) l *= 1.05f;
    }
  }
  return l;
}

// Gives a line's depth as a share of the team length, from how far the ball is from the own goal:
// f is 0 there and 1 at the far goal line. Set pieces override possession and mentality. The team
// must be set.
float TeamStrategy::GetDepthFraction(int32_t type, float z) const {
  const float pitch = 2.0f * field().halfLength;
  const float f = pitch > 0.0f ? std::fabs(z - OwnGoalZ()) / pitch : 0.0f;
  if (situation == STRATEGY_KICKOFF) return STRATEGY_sampleCurve(f, kDepthKickOff, type, 1);
  if (situation == STRATEGY_FREEKICK || situation == STRATEGY_PENALTY)
    return STRATEGY_sampleCurve(f, kDepthFreeKick, type, 1);
  const int32_t m = mentality >= 0 && mentality <= 2 ? mentality : 0;
  if (team->possessionState == POSSESSION_NOBODY) {
    const float with = STRATEGY_sampleCurve(f, kDepthWith[m], type, 5);
    const float without = STRATEGY_sampleCurve(f, kDepthWithout[m], type, 5);
    // With a loose ball the two shapes are blended by where it lies: without possession up to a
    // quarter of the pitch, with possession beyond three quarters. At f = 0.4, w is 0.3, so the
    // defending shape weighs 0.7.
    const float w = f < 0.25f ? 0.0f : f > 0.75f ? 1.0f : (f - 0.25f) * 2.0f;
    return (1.0f - w) * without + w * with;
  }
  if (TEAM_hasPossession(team)) {
    if (quickAttackFlag && TEAM_getPossessionTime() < 500) return STRATEGY_sampleCurve(f, kDepthQuickAttack, type, 5);
    return STRATEGY_sampleCurve(f, kDepthWith[m], type, 5);
  }
  return STRATEGY_sampleCurve(f, kDepthWithout[m], type, 5);
}

void TeamStrategy::UpdateLineDepths() {
  const float z = BallZ();
  teamLength = GetTeamLength(z);
  for (int32_t i = 0; i < lineCount; ++i) {
    StrategyLine* l = activeLines[i];
    l->depthFraction = GetDepthFraction(l->type, z);
    l->depth = l->depthFraction * teamLength;
  }
  // A second loop, because a gap needs the depth of the following line. The last line has none and
  // gets a fixed 320, which scales the push of its outer players.
  for (int32_t i = 0; i < lineCount; ++i)
    activeLines[i]->gapToNext = i + 1 < lineCount ? activeLines[i + 1]->depth - activeLines[i]->depth : 320.0f;
}

void TeamStrategy::UpdateBaseLine() {
  const float hl = field().halfLength;
  const float sign = OwnSign();
  const float g = OwnGoalZ();
  const float ballZ = BallZ();
  if (situation == STRATEGY_KICKOFF) {
    baseLineZ = (teamLength + 96.0f) * sign;
  } else {
    const float r = GetBaseLine();
    if (team->possessionState == POSSESSION_NOBODY) {
      // With a loose ball in the far half the line stays almost at the stored one: stored 1000 and
      // aim 800 give 999. In the own half the weight is 0 and the line goes straight to its aim.
      const float w = std::fabs(ballZ - g) > hl ? 0.995f : 0.0f;
      baseLineZ = r * (1.0f - w) + w * team->storedBaseLine;
    } else {
      float h;
      const uint32_t t = static_cast<uint32_t>(g_aiEngine.matchTick) - static_cast<uint32_t>(g_aiEngine.stateChangeTick);
      // h is the share of the old line kept at each update: 0.999 barely moves just after a
      // kick-off, 0 jumps to the aim on a change of possession or a reinitialisation, and 0.975
      // closes the gap faster than 0.99.
      if (inPlay() && g_aiEngine.previousGameState == AI_GS_KICKOFF && t < 100u)
        h = 0.999f;
      else if (TEAM_getPossessionTime() == 0 || reinitialising)
        h = 0.0f;
      else if (quickAttackFlag || TEAM_getPossessionTime() > 99)
        h = 0.975f;
      else
        h = 0.99f;
      baseLineZ = r * (1.0f - h) + h * baseLineZ;
    }
    // The defence's line is never beyond the ball in open play. Its aim already stops at the ball, but
    // the smoothing lags it: with the carrier running at goal it would trail beyond him by about forty
    // ticks of his run, and the back line would stand level with or behind the ball.
    if (KeepsBaseLineBehindBall() && inPlay() && situation == STRATEGY_OPEN_PLAY && !keeperHasBall &&
        std::fabs(baseLineZ - g) > std::fabs(ballZ - g))
      baseLineZ = ballZ;
    // Remembered for the next loose ball. It is kept on the team, so the attack and defence
    // strategies of one team share it, and it is taken before the pitch limits below are applied.
    if (team->possessionState != POSSESSION_NOBODY) team->storedBaseLine = baseLineZ;
  }
  const Vec3 ball{g_ballSim.livePos.x, 0.0f, ballZ};
  // The zone is found with the line as it is before the limits below. The defender picks compare
  // it with the candidates' lines.
  ballZoneLine = GetZoneLine(ball);
  const float far = hl - 288.0f;
  if (team->side == 1) {
    if (std::fabs(baseLineZ - teamLength) > far) baseLineZ = teamLength - far;
  } else {
    if (std::fabs(baseLineZ + teamLength) > far) baseLineZ = far - teamLength;
  }
  baseLineZ = clampf(baseLineZ, -(hl - 336.0f), hl - 336.0f);
  // Worked out from the type 2 curve even when the team has no line of that type, so it gives a
  // midfield depth for every shape.
  midfieldLineZ = baseLineZ + GetDepthFraction(2, ballZ) * teamLength * -sign;
}

int32_t TeamStrategy::GetZoneLine(const Vec3& p) const {
  const float g = OwnGoalZ();
  const float d = std::fabs(p.z - g);
  if (d < std::fabs(baseLineZ - g)) return 0;
  for (int32_t i = 0; i + 1 < lineCount; ++i) {
    const float zi = std::fabs(baseLineZ - OwnSign() * activeLines[i]->depth - g);
    const float zn = std::fabs(baseLineZ - OwnSign() * activeLines[i + 1]->depth - g);
    if (zi <= d && d < zn) return i;
  }
  return lineCount - 1;
}

void TeamStrategy::UpdateSlotTargets() {
  const FieldGeometry& f = field();
  const Vec3& ball = g_ballSim.livePos;
  const float bx = inPlay() ? ball.x : g_aiEngine.restartSpot.x;
  const float bz = BallZ();
  // Is 1 while the ball is in the middle half of the pitch's length and falls to 0 at either goal
  // line.
  const float o = clampf((f.halfLength - std::fabs(bz)) / (0.5f * f.halfLength), 0.0f, 1.0f);
  const float sx = bx > 0.0f ? 1.0f : bx < 0.0f ? -1.0f : 0.0f;
  // Slides the whole shape towards the ball's side: up to 480 with the ball on the touchline in
  // midfield, but just 80 at a goal line, where the centre must stay covered. A ball halfway to
  // the touchline in midfield gives 240.
  lateralShift = (std::fabs(bx) / f.halfWidth) * (80.0f + o * 400.0f) * sx;
  for (int32_t i = 0; i < lineCount; ++i) {
    StrategyLine* l = activeLines[i];
    const float lineZ = baseLineZ - OwnSign() * l->depth;
    // Both sets need points, because a player who is changing lines stands in the current set of
    // one and the assigned set of another.
    for (int32_t k = 0; k < l->current.slotCount && k < STRATEGY_SLOTS; ++k) ComputeFormationPoint(l, &l->current, k, lineZ);
    for (int32_t k = 0; k < l->assigned.slotCount && k < STRATEGY_SLOTS; ++k) ComputeFormationPoint(l, &l->assigned, k, lineZ);
  }
}

void TeamStrategy::ComputeFormationPoint(StrategyLine* line, SlotSet* set, int32_t k, float lineZ) {
  if (k < 0 || k >= STRATEGY_SLOTS) return;
  LineSlot& slot = set->slots[k];
  const AiPlayer* p = slot.player;
  if (!p) return;
  const FieldGeometry& f = field();
  const int32_t n = set->slotCount;
  const int32_t wide = p->teamAi.strategy.wideFlag;
  // Worked out anew at each call, since a move changes both the slot numbers and the count.
  slot.lane = STRATEGY_laneOf(n, k, line->type != 0 && wide != 0);
  float x = 0.0f;
  if (n != 1) {
    // Centres the slots on the line: four of them 720 apart give -1080, -360, 360 and 1080. Side 1
    // faces the other way, so its order is mirrored and slot 0 stays on the same flank as seen by
    // the team.
    x = (static_cast<float>(k) * line->spacing - static_cast<float>(n - 1) * line->spacing * 0.5f) *
        (team->side == 1 ? -1.0f : 1.0f);
  }
  // The stretch comes before the lateral shift, so that it widens the line about its own centre
  // and does not multiply the shift.
  if (wide != 0 && line->type != 0 && outerLane(slot.lane)) x *= STRATEGY_wideStretch(wide, line->type, n);
  x += lateralShift;
  float z = lineZ;
  if (TEAM_hasPossession(team) && outerLane(slot.lane)) {
    static constexpr float kPush[3] = {0.1f, 0.3f, 0.0f};
    // With possession the outer players step up by a share of the gap to the next line: 0.1 for
    // normal, 0.3 for attacking and none for defensive mentality. The gap makes the step fit the
    // present depths.
    const float push = situation == STRATEGY_PENALTY && line->type == 0 ? 0.9f : kPush[mentality >= 0 && mentality <= 2 ? mentality : 0];
    z -= OwnSign() * push * line->gapToNext;
  }
  // The push and the shift can carry a point off the pitch, so the limits come last.
  z = clampf(z, -(f.halfLength - 240.0f), f.halfLength - 240.0f);
  x = clampf(x, -f.halfWidth, f.halfWidth);
  slot.formationPoint = {x, 0.0f, z};
}

void TeamStrategy::CopyTargetsToPlayers() {
  for (int32_t i = 1; i < TEAM_countedPlayers(team); ++i) {
    AiPlayer* p = team->players[i];
    if (!p) continue;
    const TeamAiStrategyFields& s = p->teamAi.strategy;
    // A player between two lines keeps the target of his current slot here, while GetPlayerTarget
    // already answers with his assigned one. A player without a line keeps the position he had.
    const bool same = s.assignedLine == s.currentLine;
    const StrategyLine* l = ActiveLine(same ? s.assignedLine : s.currentLine);
    const int32_t k = same ? s.assignedSlot : s.currentSlot;
    if (!l || k < 0 || k >= STRATEGY_SLOTS) continue;
    p->teamAi.strategyPosition = same ? l->assigned.slots[k].target : l->current.slots[k].target;
  }
}

// Picks the slot whose formation point is nearest in x, so the points must be computed first.
// Equal distances go to the lower slot, and an empty set gives -1.
int32_t TeamStrategy::FindBallSideSlot(const SlotSet& set, float x) {
  int32_t best = -1;
  float bestD = 0.0f;
  for (int32_t k = 0; k < set.slotCount && k < STRATEGY_SLOTS; ++k) {
    const float d = std::fabs(set.slots[k].formationPoint.x - x);
    if (best < 0 || d < bestD) {
      best = k;
      bestD = d;
    }
  }
  return best;
}

// --- queries -----------------------------------------------------------------------------------------

const Vec3* TeamStrategy::GetPlayerTarget(const AiPlayer* p) const {
  if (!p) return nullptr;
  const TeamAiStrategyFields& s = p->teamAi.strategy;
  const StrategyLine* l = ActiveLine(s.assignedLine);
  if (!l || s.assignedSlot < 0 || s.assignedSlot >= STRATEGY_SLOTS) return nullptr;
  // Points into the strategy's own slot, so what it shows changes with the next update; copy it to
  // keep it.
  return &l->assigned.slots[s.assignedSlot].target;
}

int32_t TeamStrategy::GetAssignedLane(const AiPlayer* p) const {
  // Uses -2 for a player without a slot, which cannot be mistaken for a lane 0..6.
  if (!p) return -2;
  const TeamAiStrategyFields& s = p->teamAi.strategy;
  const StrategyLine* l = ActiveLine(s.assignedLine);
  if (!l || s.assignedSlot < 0 || s.assignedSlot >= STRATEGY_SLOTS) return -2;
  return l->assigned.slots[s.assignedSlot].lane;
}

int32_t TeamStrategy::GetCurrentLane(const AiPlayer* p) const {
  if (!p) return -2;
  const TeamAiStrategyFields& s = p->teamAi.strategy;
  const StrategyLine* l = ActiveLine(s.currentLine);
  if (!l || s.currentSlot < 0 || s.currentSlot >= STRATEGY_SLOTS) return -2;
  return l->current.slots[s.currentSlot].lane;
}

int32_t TeamStrategy::GetAssignedLineType(const AiPlayer* p) const {
  const StrategyLine* l = p ? ActiveLine(p->teamAi.strategy.assignedLine) : nullptr;
  return l ? l->type : -1;
}

int32_t TeamStrategy::GetCurrentLineType(const AiPlayer* p) const {
  const StrategyLine* l = p ? ActiveLine(p->teamAi.strategy.currentLine) : nullptr;
  return l ? l->type : -1;
}

bool TeamStrategy::IsChangingLine(const AiPlayer* p) const {
  return p && p->teamAi.strategy.assignedLine != p->teamAi.strategy.currentLine;
}

// Counts planned members, which ScheduleMove adjusts at once, so moves still waiting are included.
// Callers that ask both questions keep a line between one and five members.
bool TeamStrategy::CanAcceptPlayer(const StrategyLine* line) const { return line && line->assigned.plannedCount < 5; }
bool TeamStrategy::CanReleasePlayer(const StrategyLine* line) const { return line && line->assigned.plannedCount > 1; }

// --- pending moves -----------------------------------------------------------------------------------

int32_t TeamStrategy::ScheduleMove(StrategyLine* from, StrategyLine* to, AiPlayer* player, AiPlayer* other,
                                   int32_t kind, int32_t delay) {
  // Accepts at most nine waiting moves. The answer is 0 for a refusal, otherwise the new number of
  // pending moves. The line limits are not tested here, so the caller must ask CanAcceptPlayer and
  // CanReleasePlayer.
  if (pendingCount > 8 || !from || !to || !player) return 0;
  PendingLineMove* m = nullptr;
  for (PendingLineMove& e : pendingMoves)
    if (!e.active) {
      m = &e;
      break;
    }
  if (!m) return 0;
  // Kind 0 changes the assigned line alone, kind 1 both lines at once; kind 2 is a swap, so no
  // count changes. The counts are booked now although the slots change when the delay has run out.
  if (kind == 0 || kind == 1) {
    --from->assigned.plannedCount;
    ++to->assigned.plannedCount;
    if (kind == 1) {
      --from->current.plannedCount;
      ++to->current.plannedCount;
    }
  }
  *m = PendingLineMove{true, delay, kind, player, from, other, to};
  return ++pendingCount;
}

// With nine moves pending the table is shut (ScheduleMove refuses any further move), and the answer is
// no for everyone: a caller that then tries to schedule a move for a player is simply refused.
bool TeamStrategy::IsMovePending(const AiPlayer* p) const {
  if (!p || pendingCount < 1 || pendingCount > 8) return false;
  for (const PendingLineMove& m : pendingMoves)
    if (m.active && (m.player == p || m.otherPlayer == p)) return true;
  return false;
}

void TeamStrategy::RunPendingMoves() {
  if (pendingCount < 1) return;
  for (PendingLineMove& m : pendingMoves) {
    if (!m.active) continue;
    // A delay of 3 runs on the third call, and a delay of 1 or less on the next one.
    if (--m.delay >= 1) continue;
    // The entry is copied and freed before the move is carried out, so the table and its count
    // already agree while the lines change.
    const PendingLineMove done = m;
    m = PendingLineMove{};
    --pendingCount;
    TeamAiStrategyFields& s = done.player->teamAi.strategy;
    switch (done.kind) {
      case 0:
        // The regrouping finds members by this field, so it must be set before the call.
        s.assignedLine = done.toLine->index;
        RegroupLines(done.fromLine, done.toLine, false);
        break;
      case 1:
        s.assignedLine = s.currentLine = done.toLine->index;
        RegroupLines(done.fromLine, done.toLine, true);
        break;
      case 2:
        if (done.otherPlayer) SwapSlots(done.player, done.otherPlayer);
        break;
      default: break;
    }
  }
}

void TeamStrategy::SwapSlots(AiPlayer* a, AiPlayer* b) {
  TeamAiStrategyFields& sa = a->teamAi.strategy;
  TeamAiStrategyFields& sb = b->teamAi.strategy;
  StrategyLine* la = ActiveLine(sa.assignedLine);
  StrategyLine* lb = ActiveLine(sb.assignedLine);
  if (!la || !lb) return;
  auto ok = [](int32_t k) { return k >= 0 && k < STRATEGY_SLOTS; };
  if (!ok(sa.assignedSlot) || !ok(sb.assignedSlot)) return;
  // Within one line the players exchange assigned slots and the current set stays as it is.
  // Between lines both sets change, which counts on each player's current line being his assigned
  // one.
  if (la == lb) {
    LineSlot& x = la->assigned.slots[sa.assignedSlot];
    LineSlot& y = la->assigned.slots[sb.assignedSlot];
    if (!x.player || !y.player) return;
    std::swap(x.player, y.player);
    std::swap(sa.assignedSlot, sb.assignedSlot);
    return;
  }
  // Checked before the first write, so a refused swap leaves nothing half exchanged.
  if (!ok(sa.currentSlot) || !ok(sb.currentSlot)) return;
  std::swap(sa.assignedSlot, sb.assignedSlot);
  std::swap(sa.currentSlot, sb.currentSlot);
  const int32_t ia = la->index, ib = lb->index;
  sa.assignedLine = sa.currentLine = ib;
  sb.assignedLine = sb.currentLine = ia;
  // The slot numbers have just been swapped, so a's fields now hold b's old places and index into
  // b's line.
  lb->assigned.slots[sa.assignedSlot].player = a;
  lb->current.slots[sa.currentSlot].player = a;
  la->assigned.slots[sb.assignedSlot].player = b;
  la->current.slots[sb.currentSlot].player = b;
}

// Rebuilds the slots of two lines from the line fields of the players, so those fields decide who
// belongs where. The lists are gathered in full before any slot is written, because the sort key
// is read from the current sets that are about to change.
void TeamStrategy::RegroupLines(StrategyLine* a, StrategyLine* b, bool both) {
  struct Entry {
    AiPlayer* p;
    int32_t key;
  };
  struct List {
    Entry e[STRATEGY_SLOTS];
    int32_t n = 0;
  };
  List assignedA, assignedB, currentA, currentB;
  for (int32_t i = 1; i < TEAM_countedPlayers(team); ++i) {
    AiPlayer* p = team->players[i];
    if (!p) continue;
    const TeamAiStrategyFields& s = p->teamAi.strategy;
    const int32_t key = GetCurrentLane(p);
    auto add = [&](List& l) {
      if (l.n < STRATEGY_SLOTS) l.e[l.n++] = {p, key};
    };
    if (s.assignedLine == a->index) add(assignedA);
    if (s.assignedLine == b->index) add(assignedB);
    if (both && s.currentLine == a->index) add(currentA);
    if (both && s.currentLine == b->index) add(currentB);
  }
  // A line left without members is not written; the function returns while the slots of both lines
  // are still untouched.
  if (assignedA.n == 0 || assignedB.n == 0) return;
  if (both && (currentA.n == 0 || currentB.n == 0)) return;
  auto renumber = [](List& l, SlotSet& set, bool assigned) {
    // Orders members across the pitch by lane, so keys 2, 4 and 5 become slots 0, 1 and 2. Equal
    // keys keep team order.
    std::stable_sort(l.e, l.e + l.n, [](const Entry& x, const Entry& y) { return x.key < y.key; });
    for (int32_t k = 0; k < STRATEGY_SLOTS; ++k) {
      if (k < l.n) {
        set.slots[k].player = l.e[k].p;
        if (assigned)
          l.e[k].p->teamAi.strategy.assignedSlot = k;
        else
          l.e[k].p->teamAi.strategy.currentSlot = k;
      } else {
        set.slots[k].player = nullptr;
      }
    }
    // The new count takes effect in the next ComputeFormationPoint, which spreads the line again.
    // The planned counts are left alone, as ScheduleMove has already booked them.
    set.slotCount = l.n;
  };
  renumber(assignedA, a->assigned, true);
  renumber(assignedB, b->assigned, true);
  if (both) {
    renumber(currentA, a->current, false);
    renumber(currentB, b->current, false);
  }
}

// --- defender picks ----------------------------------------------------------------------------------

namespace {

struct PickRecord {
  AiPlayer* p;
  float distance;
  float angle;
  int32_t line;
};

// Takes candidates from the current sets, so players without a line are not considered. Without a
// grid, or a grid entry for the player, there is no distance to judge by and he is left out; the
// pick may then be null.
int32_t pickCandidates(const TeamStrategy& s, PickRecord* out) {
  PosAnaGrid* grid = AIManager::Instance()->grid;
  int32_t n = 0;
  for (int32_t i = 0; i < s.lineCount; ++i) {
    const StrategyLine* l = s.activeLines[i];
    for (int32_t k = 0; k < l->current.slotCount && k < STRATEGY_SLOTS; ++k) {
      AiPlayer* p = l->current.slots[k].player;
      if (!p || n >= TEAM_PLAYERS) continue;
      const PosAnaPlayerInfo* r = grid ? grid->GetOwnPlayerInfo(p) : nullptr;
      if (!r) continue;
      out[n++] = {p, r->distance, r->relativeHeading, i};
    }
  }
  return n;
}

AiPlayer* pickByScore(const TeamStrategy& s, bool third) {
  PickRecord c[TEAM_PLAYERS];
  const int32_t n = pickCandidates(s, c);
  // Pool 0 is for lines at most one away from the ball's zone, pool 1 for the rest. A pool 1
  // player is used just when pool 0 is empty, however good his score.
  AiPlayer* best[2] = {nullptr, nullptr};
  float bestScore[2] = {0.0f, 0.0f};
  for (int32_t i = 0; i < n; ++i) {
    const AiPlayer* p = c[i].p;
    // The first defender already goes to the carrier: he is nobody's second or third.
    if (third && (p->teamAi.duty == DUTY_FIRST || p->controller)) continue;
    float w = 30.0f;
    // Close to the ball the angle matters less: the weight is 3 below 144, 10 above 240 and rises
    // evenly between, so 6.5 at 192. At an angle of 0.25 that distance scores 192 * 3.75 = 720.
    // The third defender's fixed 30 punishes angle far more.
    if (!third) w = c[i].distance < 144.0f ? 3.0f : c[i].distance > 240.0f ? 10.0f : 3.0f + (c[i].distance - 144.0f) * 7.0f / 96.0f;
    const float score = STRATEGY_angleWeightedDistance(c[i].distance, std::fabs(c[i].angle), w);
    const int32_t pool = std::abs(c[i].line - s.ballZoneLine) > 1 ? 1 : 0;
    if (!best[pool] || score < bestScore[pool]) {
      best[pool] = c[i].p;
      bestScore[pool] = score;
    }
  }
  return best[0] ? best[0] : best[1];
}

}  // namespace

AiPlayer* DefenceStrategy::PickFirstDefender() const {
  if (!team) return nullptr;
  // With exactly one human on the team the job is his wherever he stands. If no player carries a
  // controller the answer is null, not a computer-run replacement.
  if (team->humanCount == 1) {
    for (int32_t i = 1; i < TEAM_countedPlayers(team); ++i)
      if (team->players[i] && team->players[i]->controller) return team->players[i];
    return nullptr;
  }
  return pickByScore(*this, false);
}

AiPlayer* DefenceStrategy::PickThirdDefender() const { return team ? pickByScore(*this, true) : nullptr; }

AiPlayer* DefenceStrategy::PickSecondDefender() const {
  if (!team) return nullptr;
  PickRecord c[TEAM_PLAYERS];
  const int32_t n = pickCandidates(*this, c);
  AiPlayer* best = nullptr;
  float bestD = 0.0f;
  for (int32_t i = 0; i < n; ++i) {
    // Relies on the first defender's duty having been set already; otherwise the same player could
    // be chosen again. The choice is by distance alone, without angle or zone.
    if (c[i].p->teamAi.duty == DUTY_FIRST || c[i].p->controller) continue;
    if (!best || c[i].distance < bestD) {
      best = c[i].p;
      bestD = c[i].distance;
    }
  }
  return best;
}

// --- the strategies of the two teams -----------------------------------------------------------------

void STRATEGY_create(AiTeam* team) {
  // Static storage, one pair for each team index, so the pointers last for the whole program and
  // the team must not free them. A team that is not one of the two gets none. Init must still run
  // to build the lines.
  static AttackStrategy attack[2];
  static DefenceStrategy defence[2];
  for (int32_t i = 0; i < 2; ++i) {
    if (!team || TEAM_get(i) != team) continue;
    team->attackStrategy = &attack[i];
    team->defenceStrategy = &defence[i];
  }
}

bool TEAMAI_strategyTarget(AiPlayer* p, bool attack, Vec3* out) {
  if (!p || !p->team || !out) return false;
  const TeamStrategy* s = attack ? p->team->attackStrategy : p->team->defenceStrategy;
  // Reads the assigned slot, so a player changing lines gets his new place. When there is no
  // target, out is left as it was and the caller sees false.
  const Vec3* t = s ? s->GetPlayerTarget(p) : nullptr;
  if (!t) return false;
  *out = *t;
  return true;
}
