// What the rest of the game calls in the team AI: the per-tick team brain, the places the team strategy
// gives its players, and each player's top speed.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

class AiPlayer;
struct AiTeam;

class AIManager {
 public:
  // The per-tick team brain: who of each team goes for the ball.
  static void Update();
  // Forgets both teams' decisions (match start).
  static void MatchStart();
  // The player of a team sent for the ball this tick (null: nobody).
  static AiPlayer* GetChaser(int32_t team);
  // The side's values derived from the players' attributes, refreshed after a momentum level change.
  static void RefreshSide(int32_t side);
};

class TeamStrategy {
 public:
  // The player's place in his team's shape, shifted with the ball; attack: his team has the ball.
  static bool GetPlayerTarget(AiPlayer* p, bool attack, Vec3* out);
  // The team's attack and defence strategies start again for its current players (a period start, a
  // swap, a substitution, a removal or a change of line-up).
  static void Init(int32_t team);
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

// Each team's controller (its virtual pad, attacking play and mentality): made with the team, shut down
// before the team is freed, set up for a match, reset at each period start, its mentality reviewed, and
// its per-tick update after the team's analysis.
class TeamController {
 public:
  static void Create(AiTeam* team);
  static void Shutdown(AiTeam* team);
  static void SetupMatch(AiTeam* team);
  static void Reset(AiTeam* team);
  static void ReviewMentality(AiTeam* team);
  static void Update(AiTeam* team);
};

// The computer team manager of a team without humans: its state (4: an injured player's substitute is
// asked for), its per-tick step and its difficulty step.
void CPUMANAGER_setState(AiTeam* team, int32_t state);
void CPUMANAGER_update(AiTeam* team);
void CPUMANAGER_updateDifficulty(AiTeam* team);
// A player's score as the candidate for a suggested substitution: the lower the better; 1000000 and
// above: not a candidate.
float CPUMANAGER_getSubstitutionScore(int32_t team, int32_t playerId);

// The team AI's attitude of a team, 0..4 (4 the most attacking).
int32_t TEAMAI_getAttitude(int32_t team);
