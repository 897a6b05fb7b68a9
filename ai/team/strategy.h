// The team shape: every team owns an AttackStrategy (used while it has the ball) and a DefenceStrategy
// (while the other side has it). A strategy puts the outfield players into up to six lines, defence
// (type 0) to front (type 5), spaces the lines in depth from a base line by curves of the ball's
// distance from the own goal, gives every player a slot with a lane (0..6, 3 the centre) and a target
// point on the pitch, and moves players between lines and slots while the ball is in play. The base
// class keeps the lines, slots, depths and scheduled moves; the two derived classes choose the base line,
// the slot targets and the moves. Game thread only; nothing is allocated per tick.
//
// Units: 1/48 yard; the own goal line of side 0 is at z = -halfLength, of side 1 at +halfLength;
// "forward" is away from the own goal.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

class AiPlayer;
struct AiTeam;

constexpr int32_t STRATEGY_LINES = 6;
constexpr int32_t STRATEGY_SLOTS = 7;
constexpr int32_t STRATEGY_PENDING = 10;

// What the strategy is arranging for (from the game state).
enum : int32_t {
  STRATEGY_OPEN_PLAY = 0,
  STRATEGY_KICKOFF = 1,
  STRATEGY_FREEKICK = 2,
  STRATEGY_PENALTY = 3,
  STRATEGY_GOALKICK = 4,
};

struct LineSlot {
  AiPlayer* player;  // may be null
  int32_t lane;      // 0..6, 3 the centre
  Vec3 formationPoint;
  Vec3 target;
};

struct SlotSet {
  int32_t slotCount;     // slots in use
  int32_t plannedCount;  // membership once the pending moves are done
  int32_t ballSideSlot;  // the slot whose formation point lies nearest the predicted ball across the pitch
  LineSlot slots[STRATEGY_SLOTS];
};

struct StrategyLine {
  int32_t index;  // position in activeLines; -1 when the line is empty
  float depth;    // forward offset from the base line
  float depthFraction;
  float gapToNext;  // depth of the next line minus this one; 320 for the last line
  float spacing;    // across the pitch between neighbouring slots
  int32_t type;     // 0..5
  SlotSet current;   // where each member plays now
  SlotSet assigned;  // the place each member is given
  int32_t memberCount;
};

struct PendingLineMove {
  bool active;
  int32_t delay;  // ticks
  int32_t kind;   // 0 move the assigned line, 1 both lines, 2 swap two players' slots
  AiPlayer* player;
  StrategyLine* fromLine;
  AiPlayer* otherPlayer;  // kind 2 only
  StrategyLine* toLine;
};

// One row of a strategy curve: x (pitch units, or a fraction of the pitch length for the depth curves)
// and a value for each line type.
struct StrategyCurveRow {
  float x;
  float v[STRATEGY_LINES];
};

// The value of a column at x: the first row's below it, the last row's at or beyond the last x, else
// linear between the two rows around x.
float STRATEGY_sampleCurve(float x, const StrategyCurveRow* rows, int32_t column, int32_t count);
// Where the ball will be played ticks from now: out of play the restart spot; in play the last toucher
// run on at his speed, or the free ball rolled on at its speed.
void STRATEGY_predictBallPoint(Vec3* out, float ticks);
// d x (1 + 2 |angle| (w - 1)).
float STRATEGY_angleWeightedDistance(float d, float angle, float w);
// Whether a role (1..31) plays in a line of the type (0..5); never for the goalkeeper (role 0) or a role
// off the pitch.
bool STRATEGY_isRoleInLineType(int32_t role, int32_t type);
int32_t STRATEGY_roleColumn(int32_t role);
int32_t STRATEGY_roleWideFlag(int32_t role);
// The lane of slot k in a line of n (lines of seven take lanes 0..6).
int32_t STRATEGY_laneOf(int32_t n, int32_t k, bool wide);
// The across-the-pitch stretch of a wide player in an outer lane.
float STRATEGY_wideStretch(int32_t wideFlag, int32_t type, int32_t n);

class TeamStrategy {
 public:
  virtual ~TeamStrategy() = default;
  // The final target of every slot from its formation point.
  virtual void UpdateTargets() = 0;
  // Z of the deepest line.
  virtual float GetBaseLine() = 0;
  // Which players change line or slot (in play only).
  virtual void Reorganise() = 0;
  // Whether the smoothed base line is held goal-side of the ball in open play.
  virtual bool KeepsBaseLineBehindBall() const { return false; }

  // Both strategies of a team start again for its current players (a period start, a substitution, a
  // change of line-up); nothing for a team without strategies.
  static void Init(int32_t team);
  void Init(AiTeam* team);
  void Update();
  // The update the team brain runs before a restart: home lines and slots, restart layout.
  void Reinit();

  // The target of the player's assigned slot; null for a null player or one without a line.
  const Vec3* GetPlayerTarget(const AiPlayer* p) const;
  // -2 for a null player or one without a line.
  int32_t GetAssignedLane(const AiPlayer* p) const;
  int32_t GetCurrentLane(const AiPlayer* p) const;
  // -1 for none.
  int32_t GetAssignedLineType(const AiPlayer* p) const;
  int32_t GetCurrentLineType(const AiPlayer* p) const;
  bool IsChangingLine(const AiPlayer* p) const;
  // The line whose depth band holds the point.
  int32_t GetZoneLine(const Vec3& p) const;
  // The new pending count, or 0 when the move is refused (nine already pending).
  int32_t ScheduleMove(StrategyLine* from, StrategyLine* to, AiPlayer* player, AiPlayer* other, int32_t kind,
                       int32_t delay);
  bool IsMovePending(const AiPlayer* p) const;
  bool CanAcceptPlayer(const StrategyLine* line) const;
  bool CanReleasePlayer(const StrategyLine* line) const;
  float GetTeamLength(float z) const;
  float GetDepthFraction(int32_t type, float z) const;
  StrategyLine* ActiveLine(int32_t index) const;

  // -1 for side 0, +1 for side 1 (the side of the own goal line).
  float OwnSign() const;
  float OwnGoalZ() const;

  AiTeam* team = nullptr;
  float baseLineZ = 0.0f;
  float lateralShift = 0.0f;
  float teamLength = 0.0f;
  float midfieldLineZ = 0.0f;
  int32_t lineCount = 0;
  int32_t ballZoneLine = 0;
  bool keeperHasBall = false;
  bool reinitialising = false;
  bool overlapFlag = false;
  bool quickAttackFlag = false;
  bool holdBackLineFlag = false;
  int32_t lengthMode = 0;
  int32_t situation = STRATEGY_OPEN_PLAY;
  int32_t mentality = 0;
  StrategyLine lines[STRATEGY_LINES] = {};
  StrategyLine* activeLines[STRATEGY_LINES] = {};
  int32_t pendingCount = 0;
  PendingLineMove pendingMoves[STRATEGY_PENDING] = {};

 protected:
  void BuildLine(int32_t type, int32_t index);
  void ResetAssignments();
  void ReadSheetFlags();
  void UpdateLineDepths();
  void UpdateBaseLine();
  void UpdateSlotTargets();
  void ComputeFormationPoint(StrategyLine* line, SlotSet* set, int32_t k, float lineZ);
  void CopyTargetsToPlayers();
  void RunPendingMoves();
  void RegroupLines(StrategyLine* a, StrategyLine* b, bool both);
  void SwapSlots(AiPlayer* a, AiPlayer* b);
  // The first slot, by index, whose formation point lies nearest x across the pitch; -1 for none.
  static int32_t FindBallSideSlot(const SlotSet& set, float x);
  float BallZ() const;
};

class AttackStrategy : public TeamStrategy {
 public:
  void UpdateTargets() override;
  float GetBaseLine() override;
  void Reorganise() override;

  float GetPlayReference(float g) const;
  float GetRestartReference(float g) const;
  float GetOpponentFrontTarget(float g) const;
  float LimitByOpponentForward(float g, float v) const;
  Vec3 ComputeSlotTarget(const StrategyLine* line, const LineSlot& slot, const Vec3& b) const;
  Vec3 GetSupportPoint(const AiPlayer* p) const;
  float GetSupportWeight(const AiPlayer* p) const;
  float GetTargetFalloff(const AiPlayer* p) const;
  static bool IsBallPlayer(const AiPlayer* q);
  Vec3 ComputeBallPull(const AiPlayer* p, const StrategyLine* line, const Vec3& p1, const Vec3& b) const;
  float GetForwardFactor(const AiPlayer* p, const StrategyLine* line, float dx) const;
  float GetSidewaysFactor(const StrategyLine* line, const Vec3& b, float dz) const;
  float GetForwardStep(const StrategyLine* line, float c, float dz) const;
  float GetCloseSupportBlend(float x) const;
  void PlaceForKickOff(const StrategyLine* line, LineSlot* slot) const;
  void SwapDriftedDefenders();
  void DriftFirstLine();
};

class DefenceStrategy : public TeamStrategy {
 public:
  void UpdateTargets() override;
  float GetBaseLine() override;
  void Reorganise() override;
  bool KeepsBaseLineBehindBall() const override { return true; }

  float GetPlayReference(float g) const;
  float GetRestartReference(float g) const;
  void UpdateSetTargets(StrategyLine* line, SlotSet* set, const Vec3& b);
  float GetLateralFactor(float dx, float a) const;
  float GetOverlapShift(const StrategyLine* line, const LineSlot& slot, float x, float z, const Vec3& b) const;
  void MoveHolderToBallSide(AiPlayer* h);
  void MoveHolderToBallLine(AiPlayer* h);
  bool CanJoinBallLine(const AiPlayer* h) const;
  bool CanChangeHomeLine(const AiPlayer* h) const;
  void ReturnToCurrentLine();

  // The first, second and third defenders against the ball, from the team brain's grid records.
  AiPlayer* PickFirstDefender() const;
  AiPlayer* PickSecondDefender() const;
  AiPlayer* PickThirdDefender() const;
};

// The team's two strategies, made once for the life of the program with the team (its attack and
// defence strategy fields point at them); nothing for a record that is not one of the two teams.
void STRATEGY_create(AiTeam* team);
