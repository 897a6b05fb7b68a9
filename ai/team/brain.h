// The team brain: one object that runs the collective part of the match AI once a tick. It decides
// which side attacks, updates the attacking side's AttackStrategy and the defending side's
// DefenceStrategy, gives every defending outfield player a duty (his zone, first, second or third
// defender, marking an attacker, stepping up as a line), and writes a movement order (where to go,
// where to look, how fast) for every outfield player of both sides, which PLAY follows. It holds the
// engine's positional-analysis grid and the ball-carrier decision. Game thread only.
#pragma once

#include <cstdint>

#include "ai/team/tactic_manager.h"
#include "ai/team/attack_decision.h"
#include "platform/math/vmath.h"

class AiPlayer;
struct AiTeam;
class PosAnaGrid;

// Duties of a defending player.
enum : int32_t {
  DUTY_ZONE = 0,
  DUTY_FIRST = 1,
  DUTY_SECOND = 2,
  DUTY_MARK = 3,
  DUTY_THIRD = 4,
  DUTY_STEP_UP = 6,
};

// Positioning kinds of a movement order (speed and gaze rules).
enum : int32_t {
  POSKIND_NORMAL = 0,
  POSKIND_QUICK_BREAK = 1,
  POSKIND_KEEPER_HOLDS = 2,
  POSKIND_ONSIDE = 3,
  POSKIND_MARKING = 4,
  POSKIND_REACTING = 5,
  POSKIND_RECOVERING = 6,
  POSKIND_PRESSING = 7,
  POSKIND_CLOSING = 8,
};

// One dangerous attacker of the threat table.
struct ThreatEntry {
  AiPlayer* attacker;
  AiPlayer* nearestFree;     // nearest free defender who can take him
  AiPlayer* assignedMarker;  // the defender whose man-marking assignment he is
  AiPlayer* secondFree;
  uint8_t tacticFlag;        // the tactic manager sees him as a threat
  float nearestDistance;     // squared; the largest finite float when none
};
constexpr int32_t THREAT_ENTRIES = 11;

// A movement order.
struct TeamOrder {
  Vec3 target;
  Vec3 lookAt;
  float speed;
  float turn;
  uint8_t valid;
};

class AIManager {
 public:
  AiTeam* attackingTeam = nullptr;
  AiTeam* defendingTeam = nullptr;
  AiPlayer* firstCandidate = nullptr;
  AiPlayer* secondCandidate = nullptr;
  AiPlayer* thirdCandidate = nullptr;
  float attackingOffsideLine = 0.0f;
  float defendingOffsideLine = 0.0f;
  float attackerDepth = 0.0f;
  float attackingGoalLine = 0.0f;
  float defendingGoalLine = 0.0f;
  int32_t pressState = 0;  // 0, 1 (a second defender is called) or 3 (the call's last tick)
  int32_t firstCount = 0;
  int32_t secondCount = 0;
  int32_t thirdCount = 0;
  int32_t lastTackleDecision = 0;
  uint8_t attackingTactic0 = 0;
  int32_t defendingTactic4 = 0;
  uint8_t defendingTactic6 = 0;
  uint8_t defendingTactic5 = 0;
  uint8_t stepUpActive = 0;
  int32_t stepUpStart = -1;
  int32_t threatCount = 0;
  ThreatEntry threats[THREAT_ENTRIES] = {};
  PosAnaGrid* grid = nullptr;
  AttackDecision attackDecision;

  // The single brain (made on first use, with the engine's grid); never null.
  static AIManager* Instance();
  static void Destroy();
  static void Update();
  static void MatchReset();
  static void RestartReset();
  static void RefreshPlayerParameters(int32_t team);
  static int32_t GetPlayerGroupKind(const AiPlayer* p);
  static int32_t GetPlayerSlotValue(const AiPlayer* p);
  // Match event 85: bit 1 of the third word is the box event, bit 2 the through event.
  static void OnMatchEvent(int32_t id, const void* payload);
  // The block state asks before a standing tackle on the carrier.
  static bool ShouldTackle(AiPlayer* d, AiPlayer* a, bool humanCheck);
  static uint8_t IsThreatFlagged(const AiPlayer* attacker);
  // Whether the player presses the ball (duties 1 and 2).
  static bool IsPressingDefender(const AiPlayer* p);

  // --- the brain's steps (public for the tests) ---
  void AnalysePossession();
  void PickDefenderCandidates();
  void SetUpPlayer(AiPlayer* p);
  void ClearThreats();

  // Duties.
  bool IsInMarkArea(const AiPlayer* d, const AiPlayer* a, bool nearHome, bool checkView) const;
  bool IsInView(const AiPlayer* d, const AiPlayer* a) const;
  void BuildThreatTable();
  void UpdateStepUp();
  void AssignPlayerModes();
  int32_t NextDuty(AiPlayer* p);
  bool IsSecondDefender(const AiPlayer* p) const;
  bool CanCallSecondDefender(const AiPlayer* p) const;
  bool ShouldReleaseFirstDefender(const AiPlayer* p) const;
  bool IsThirdDefender(const AiPlayer* p) const;
  bool IsDangerousCarrier(const AiPlayer* o) const;
  bool ShouldReleaseThirdDefender(const AiPlayer* p) const;
  bool TakeMarkTarget(AiPlayer* p);
  bool ShouldReleaseMark(const AiPlayer* p) const;
  bool ShouldStepUp(const AiPlayer* p) const;
  bool IsTackleWorthwhile(AiPlayer* d, AiPlayer* a);
  const ThreatEntry* FindThreat(const AiPlayer* attacker) const;

  // Movement orders.
  void UpdateAttackingOrders();
  void UpdateDefendingOrders();
  int32_t ChoosePositioningKind(AiPlayer* p);
  bool IsCatchingUp(const AiPlayer* p) const;
  bool IsBehindPlay(const AiPlayer* p) const;
  float GetOrderSpeed(AiPlayer* p);
  void GetLookAtPoint(AiPlayer* p, float speed, Vec3* out);
  void MakeZonalOrder(AiPlayer* p, TeamOrder* o);
  void MakePressOrder(AiPlayer* p, TeamOrder* o);
  void MakeStepUpOrder(AiPlayer* p, TeamOrder* o);
  void MakeHoldOrder(AiPlayer* p, TeamOrder* o);
  void KeepOnside(AiPlayer* p, float line, float goal);
  static void AvoidCarrierLane(AiPlayer* p, Vec3* target, float* speed);
};

// The ball owner: the last toucher, or the last kicker while a kicked ball is untouched since.
AiPlayer* TEAMAI_ballOwner();
// The owner is a goalkeeper holding the ball in his hands.
bool TEAMAI_keeperHolds();
// The player's turn response, 0.1 + 0.15 x attribute 1.
float TEAMAI_turnResponse(const AiPlayer* p);
