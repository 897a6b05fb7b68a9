// What the rest of the game calls in the team AI: the per-tick team brain, the places the team strategy
// gives its players, and each player's top speed.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

class AiPlayer;

class AIManager {
 public:
  // The per-tick team brain: who of each team goes for the ball.
  static void Update();
  // Forgets both teams' decisions (match start).
  static void MatchStart();
  // The player of a team sent for the ball this tick (null: nobody).
  static AiPlayer* GetChaser(int32_t team);
};

class TeamStrategy {
 public:
  // The player's place in his team's shape, shifted with the ball; attack: his team has the ball.
  static bool GetPlayerTarget(AiPlayer* p, bool attack, Vec3* out);
};

// The computer side's virtual pad: the direction its stick points (false when neutral).
class VirtualPad {
 public:
  static bool GetStickDirection(int32_t side, float* outHeading);
  // How far the stick is pushed, 0..1, and the pad flag a computer player reads as pad input 11.
  static float GetStickMagnitude(int32_t side);
  static bool GetPadFlag(int32_t side);
};

// The player's top speed in pitch units per tick, from his pace and his fatigue.
float TEAMAI_getSpeedFactor(AiPlayer* p);
// The player is on a run the team's attacking play ordered (his run flag).
bool TEAMAI_isOnRun(const AiPlayer* p);

// The action-state row the team AI owns (AI::s_actionStateTable): 31 PHASE_MOVE, positioning with the
// phase move group.
void PHASEMOVE_update(AiPlayer* p);
void PHASEMOVE_exit(AiPlayer* p);
