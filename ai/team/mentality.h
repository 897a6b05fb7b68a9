// A computer side's approach to the score and the clock. The CPU team manager (interface.h) keeps each
// side's attitude (0 shut the game down .. 4 all out), makes the computer's substitutions and sets the
// side's difficulty factor; the team mentality, one per side and owned by its team controller, turns
// the attitude into the team sheet's mentality word and, while the side is not doing well, re-draws
// its seven directional-tactic slots. Sides with a human player keep what the user set. Game thread
// only.
#pragma once

#include <cstdint>

class StateHasher;

// The tables the two layers play by, sampled piecewise-linearly over 0..1.
extern const float kMentalityFallingCurve[11];
extern const float kMentalityCentralCurve[11];
extern const float kMentalityTimeCurve[10];
// Urgency by goal difference (own - opponent) -4..4.
float MENTALITY_urgencyForDifference(int32_t difference);

class TeamMentality {
 public:
  explicit TeamMentality(int32_t team);

  // At every period start: strength ratios and factors; after the first period a side that is not a
  // user side re-draws its slots when behind, and takes the mentality word of its attitude.
  void ResetForHalf();
  // The periodic update at a dead-ball stoppage of a computer side.
  void Update();

  void ComputeStrengthRatios();
  float ComputeUrgency() const;
  float ComputeCentralPlay() const;
  float ComputeTimeFactor() const;
  bool IsChangeDue() const;
  bool IsBehind() const;
  // The mentality word for the attitude: 2 defensive, 1 attacking (late in the match), 0 normal.
  int32_t GetLevel() const;
  void RedrawTacticSlots();
  float GetSlotThreshold(int32_t slot) const;
  int32_t DrawLengthMode() const;
  int32_t DrawOffsideFlag() const;

  void Hash(StateHasher& h) const;

  int32_t team;
  float strengthRatio;
  float attackRatio;
  int32_t lastChangeSecond;
  int32_t lastChangeClock;
  float urgency;
  float centralPlay;
  float timeFactor;

 private:
  void Refresh();
  void RedrawAndStamp();
};

// The manager's record of a side.
constexpr int32_t CPU_SUB_REASONS = 11;
struct CpuTeamRecord {
  uint8_t midfielderSubDone;
  uint8_t forwardSubDone;
  uint8_t defenderSubDone;
  uint8_t reasonFlag[CPU_SUB_REASONS];
  int32_t reasonTick[CPU_SUB_REASONS];
  int32_t reasonCode;
};
// Substitution kinds and reason slots.
enum : int32_t { CPUSUB_DEFENDER = 1, CPUSUB_MIDFIELDER = 2, CPUSUB_FORWARD = 3 };
enum : int32_t {
  CPUREASON_BOOKED = 1,
  CPUREASON_SERIOUS_FOUL = 2,
  CPUREASON_OPPONENT_SUBBED = 3,
  CPUREASON_INJURY = 4,
  CPUREASON_TIRED = 5,
  CPUREASON_SUBSTITUTED = 6,
};

// The manager's inner steps, open to the tests (side 0 or 1; any other side does nothing or answers
// false / 0).
const CpuTeamRecord* CPUMANAGER_record(int32_t side);
int32_t CPUMANAGER_getStrength(int32_t side);
// The match fraction: elapsed game seconds / (2 x half length), unclamped (0 with no half length).
float CPUMANAGER_matchFraction();
bool CPUMANAGER_makeSubstitution(int32_t side, int32_t difference, int32_t kind);
int32_t CPUMANAGER_getSubScore(int32_t side, int32_t playerIndex);
bool CPUMANAGER_rollAllOut(int32_t side, int32_t difference);
bool CPUMANAGER_rollShutDown(int32_t side, int32_t difference, float m);
bool CPUMANAGER_opponentSubbedRecently(int32_t side);
bool CPUMANAGER_recentSeriousFoul(int32_t side);
void CPUMANAGER_noteSubReasons(int32_t side, int32_t playerIndex);
void CPUMANAGER_pickSubReason(int32_t side);
void CPUMANAGER_raiseReason(int32_t side, int32_t slot);
void CPUMANAGER_setAttitude(int32_t side, int32_t attitude);
// The attitude the score and the clock call for (step 4 of the update), from the old attitude.
int32_t CPUMANAGER_chooseAttitude(int32_t side, int32_t old, int32_t difference, float m);
void CPUMANAGER_hashRecords(StateHasher& h);
