// Momentum: each side's morale during a match as one of three levels (0 low, 1 neutral, 2 high). A
// low side plays its affected attributes 5 below the players' base values, a high side 5 above. The
// levels are drawn at match start from the sides' morale and the match category, then moved by the
// game's incidents (goals by timing and score line, comebacks, red cards, injuries, shots on target)
// through a table of causes with a direction, a chance by morale class and match category, and a time
// window; a high level fades after 15 minutes without a goal. The statistics feed the incidents as
// cues. Game thread only.
#pragma once

#include <cstdint>

#include "foundation/system/tunable.h"

class AiPlayer;

constexpr int32_t MOMENTUM_CAUSES = 21;

// Whether momentum moves at all (the match start makes it 0 or 1).
inline Tunable<int32_t> kMomentumEnabled{"MOMENTUM_ENABLED"};

class Momentum {
 public:
  int32_t teamCategory[2];
  int32_t matchCategory;
  int32_t level[2];
  float returnFactor[2];
  int32_t lastChange[2];
  int32_t clock;
  int32_t firstGoalIndex;
  int32_t pace[2][11];

  static int32_t TeamCategory(int32_t morale);
  static int32_t MatchCategory(int32_t v);
  static void SetEnabled(bool flag);
  static void Start(int32_t matchCategory, int32_t category0, int32_t category1);
  static void PeriodStart();
  static void Update();
  // 0 goal, 1 injury, 2 red card, 3 shot; each reads the newest entry of its statistics list.
  static void OnCue(int32_t kind, int32_t side);
  static void TryCause(int32_t cause, int32_t side);
  static void SetLevel(int32_t side, int32_t level);
  static void ApplyToTeam(int32_t side, int32_t level);
  static void ApplyToPlayer(AiPlayer* p, int32_t level);
  static bool WithinMinutes(int32_t later, int32_t earlier, int32_t cause);
};
extern Momentum g_momentum;

