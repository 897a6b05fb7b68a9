// The attack decision: every tick of open play it decides which team-mates of the ball carrier (the
// last toucher) make runs and where to. It cuts the directions the grid around the carrier finds free
// into pieces of space, sends up to a risk-dependent number of team-mates into them (support runs),
// and starts the special runs: forward on the flank, a switch to the far side after a change of
// carrier, box runs in up to five slots when the ball is near the opponents' goal, a through run, a
// run into a gap between the defenders and a run outside the last defender. A run is a run order in the
// runner's record (ai/team/run_order.h); this object only keeps which runs are active and when they
// began. The team brain owns the one decision. Game thread only.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

class AiPlayer;
struct AiTeam;
class PosAnaGrid;
class StateHasher;

namespace AI {
// A piece of free space around the carrier: grid cells first..last (count of them), its target point
// and the heading and distance of that point from the grid's origin.
struct FreeDirInfo {
  int32_t first;
  int32_t last;
  int32_t count;
  uint8_t valid;
  Vec3 target;
  float heading;
  float distance;
};
}  // namespace AI

// Options the decision starts (the last of a tick is kept).
enum : int32_t {
  ATTACK_OPTION_NONE = 0,
  ATTACK_OPTION_FORWARD = 1,
  ATTACK_OPTION_SWITCH = 2,
  ATTACK_OPTION_BOX = 3,
  ATTACK_OPTION_THROUGH = 4,
  ATTACK_OPTION_GAP = 5,
  ATTACK_OPTION_OUTSIDE = 6,
};

constexpr int32_t ATTACK_BOX_SLOTS = 5;
constexpr int32_t ATTACK_GAP_POINTS = 10;
constexpr int32_t ATTACK_TRIGGER_BOXES = 8;
constexpr int32_t ATTACK_MAX_PIECES = 64;

// A box of the attacking end: inside when x0 < x < x0 + width and z0 < z < z0 + depth.
struct TriggerBox {
  float x0, y, z0, width, depth;
  const char* name;
};

struct GapPoint {
  Vec3 point;
  float weight;
  uint8_t used;
};

// What the decision keeps of a team-mate's support run: the piece he was sent to.
struct SupportRecord {
  Vec3 pieceTarget;
  int32_t cellCount;
  float weight;  // his cell ownership weight
};

// Trigger boxes of an attacking end: 0 L_CORNER, 1 R_CORNER, 2 L_SIDE_TRIGGER, 3 R_SIDE_TRIGGER.
enum : int32_t { TRIGGER_L_CORNER = 0, TRIGGER_R_CORNER = 1, TRIGGER_L_SIDE = 2, TRIGGER_R_SIDE = 3 };

class AttackDecision {
 public:
  typedef int32_t (*RunCallback)(AiPlayer* player, int32_t kind, const Vec3* target);

  AiPlayer* carrier = nullptr;
  uint8_t newCarrier = 0;
  int32_t option = ATTACK_OPTION_NONE;
  int32_t team = -1;
  int32_t ticksSameTeam = 0;
  int32_t momentumSign = 0;
  float progress = 0.0f;
  float goalwardMotion = 0.0f;
  float goalDistance = 16.0f;
  float speedFactor = 0.0001f;
  float speed = 0.0f;
  Vec3 smoothedVelocity{};
  uint8_t spaceAhead = 0;
  uint8_t spaceAheadWide = 0;
  float velocityHeading = 0.0f;
  // Grid sums around the carrier: opponents pressing him, team-mates supporting him.
  float pressure = 0.0f;
  float support = 0.0f;
  float tempo = 0.0f;
  int32_t momentumPhase = 1;

  AiPlayer* forwardRunner = nullptr;
  uint8_t forwardRunActive = 0;
  int32_t forwardRunTick = -100000;
  int32_t forwardRunSide = 2;  // 0 right, 1 left, 2 none
  Vec3 forwardRunTarget{};
  float forwardRunWeight = 0.0f;

  uint8_t overlapFlag = 0;
  uint8_t overlapRelaxed = 0;

  uint8_t boxPhase = 0;
  int32_t boxPhaseStart = 0;
  int32_t boxPhaseEnd = -100000;
  int32_t boxPhasePreviousStart = -100000;
  int32_t boxPhaseSide = 0;  // 0 the right corner, 1 the left
  uint8_t boxFlag3 = 0;
  uint8_t boxEvent = 0;
  uint8_t boxHeld = 0;
  uint8_t boxSwitch = 0;  // the ball went across to the other side of the pitch since the phase began
  AiPlayer* boxRunners[ATTACK_BOX_SLOTS] = {};

  AiPlayer* throughRunner = nullptr;
  uint8_t throughRunActive = 0;
  int32_t throughRunTick = -100000;
  uint8_t throughFlag = 0;
  uint8_t throughEvent = 0;

  SupportRecord runRecords[11] = {};
  int32_t riskLevel = 1;
  float pieceRange = 720.0f;
  AI::FreeDirInfo pieces[ATTACK_MAX_PIECES] = {};  // at most one per grid direction
  int32_t pieceCount = 0;
  int32_t validPieces = 0;

  GapPoint gapPoints[ATTACK_GAP_POINTS] = {};
  int32_t gapCount = 0;
  float gapMaxWeight = 0.0f;
  AiPlayer* gapRunner = nullptr;
  uint8_t gapRunActive = 0;
  int32_t gapRunTick = -100000;

  RunCallback callback = nullptr;
  PosAnaGrid* grid = nullptr;
  TriggerBox triggerBoxes[ATTACK_TRIGGER_BOXES] = {};
  float cellWeights[11] = {};  // each team-mate's cell ownership weight this tick

  // Made by the team brain with its grid and the callback told of every run order.
  void Create(PosAnaGrid* g, RunCallback cb);
  // A new attacking team, or the match start: everything but the grid, the callback and the pieces.
  void Reset();
  void InitTriggerBoxes();
  // Begin-of-tick pass (before the strategies), and the per-tick decision after the attack shape.
  void BeginFrame();
  void Update();

  // The order of a player on a run: target, look-at and speed (and whether he faces the look point);
  // true once the run is over. A player out of PLAY keeps his move target and current speed, and his
  // run goes on until he is back in PLAY.
  bool GetRunOrderTarget(AiPlayer* p, Vec3* target, Vec3* lookAt, float* speed, bool* faceBall = nullptr);
  // How dangerous the carrier is judged: the opponents' pressure around him (a free carrier is the
  // dangerous one), recorded at the last update.
  float GetCarrierThreatValue() const { return pressure; }

  // Support runs allowed, 1..3: more with the grid's support over pressure and with tempo, fewer for
  // each human past the first (a side of computer players counts as one) and each special run going.
  static int32_t RiskLevel(float support, float pressure, float tempo, int32_t humans, int32_t activeRuns);

  // --- the steps (public for the tests) ---
  void BuildFreeDirPieces();
  void FindGapPoints();
  void AddGapPoint(const Vec3& point, float weight);
  void UpdateCarrierMotion();
  void CountCellOwnership();
  bool IsSpaceAhead(float a, float b) const;
  int32_t CollectActiveRuns();
  void AssignSupportRuns(int32_t r);
  void FilterPieces();
  void PlacePieceTarget(AI::FreeDirInfo* piece);
  Vec3 GetRunStartPoint(const AiPlayer* p, float f) const;
  bool IsPieceSuitable(const AiPlayer* p, const AI::FreeDirInfo& piece, int32_t assigned) const;
  AI::FreeDirInfo* FindNearestPiece(const AiPlayer* p, const Vec3& from, int32_t assigned);
  void GiveSupportRun(AiPlayer* p, AI::FreeDirInfo* piece);
  bool WantsForwardRun();
  void GiveForwardRun();
  // A team-mate in front of the carrier already as wide as he is toward the forward run's side.
  bool IsRunnerAhead() const;
  bool IsEligibleRunner(const AiPlayer* p, float width, bool sideTest) const;
  bool IsAvailableForRun(const AiPlayer* p, bool strict) const;
  Vec3 SetForwardRunTarget() const;
  bool WantsSwitchRun();
  void GiveSwitchRun();
  bool IsBehindBallRunner(const AiPlayer* p) const;
  Vec3 SetWideTarget(const AiPlayer* p) const;
  void UpdateBoxPhase();
  bool GetBoxPhaseSide(int32_t* side) const;
  bool IsBoxPhaseOver();
  int32_t CountBoxSlots() const;
  void FillBoxSlots();
  AiPlayer* FindBoxRunner(int32_t slot) const;
  bool IsBoxSlotCandidate(int32_t slot, const Vec3& at) const;
  // The spot of a box slot (z measured from the attacked goal line into the field, x mirrored to the
  // ball's side).
  Vec3 GetBoxSpot(int32_t slot) const;
  bool WantsThroughRun();
  void GiveThroughRun();
  AiPlayer* FindThroughRunner() const;
  Vec3 SetThroughRunTarget(const AiPlayer* runner);
  bool IsDeepOutfielder(const AiPlayer* p) const;
  bool WantsGapRun() const;
  void GiveGapRun();
  bool WantsOutsideRun();
  void GiveOutsideRun();
  int32_t CountDefendersOutside(const AiPlayer* p) const;
  bool IsInTriggerBox(int32_t k, const AiPlayer* p) const;
  void GiveRunOrder(AiPlayer* p, int32_t kind, const Vec3& target);
  void CancelRun(AiPlayer* p);

  // The carrier's team, the goal line it attacks (+1 or -1 times half the length) and its direction.
  AiTeam* Team() const;
  float AttackSign() const;
  float GoalLineZ() const;
  float OffsideLine() const;
  // Gate of forward and switch runs by momentum: the ticks since the last forward run began.
  int32_t ForwardGate() const;

  // The decision's state for the match's state hash.
  void Hash(StateHasher& h) const;
};
