// What the rest of the game calls in the team AI: the per-tick team brain (possession, duties and
// movement orders, the tackle decision), the team shapes and the places they give the players, each
// player's top speed (AiPlayer::GetSpeedFactor, declared with the player), the computer side's virtual
// pad, controllers and team manager.
#pragma once

#include <cstdint>

#include "ai/team/ball_height_search.h"
#include "ai/team/brain.h"
#include "ai/team/set_play.h"
#include "ai/team/strategy.h"

class AiPlayer;
struct AiTeam;
class StateHasher;

// The player's place in the shape of his side's attack (attack) or defence strategy: false when the
// strategy gives him none (the goalkeeper, a player without a line).
bool TEAMAI_strategyTarget(AiPlayer* p, bool attack, Vec3* out);

// The team brain's and the team shapes' records for the match's state hash (players as team x 11 +
// place).
void TEAMAI_hashRecords(StateHasher& h);

// The computer side's virtual pad: the direction its stick points (false when neutral).
class VirtualPad {
 public:
  static bool GetStickDirection(int32_t side, float* outHeading);
  // How far the stick is pushed, 0..1, and the pad flag a computer player reads as pad input 11.
  static float GetStickMagnitude(int32_t side);
  static bool GetPadFlag(int32_t side);
  // Ticks the stick has been neutral.
  static int32_t GetNeutralTicks(int32_t side);
};

// The computer's ball carrier: what he does next. A kick goes out as one of his kick requests; otherwise
// the heading and speed he dribbles at (false: he keeps his own input).
bool TEAMAI_carrierStep(AiPlayer* p, float* outHeading, float* outSpeed);

// The player is on a run the team's attacking play ordered (his run flag).
bool TEAMAI_isOnRun(const AiPlayer* p);

// The directions (turns) the positional analysis keeps free for the ball carrier, up to max of them
// into out, in its order; the count.
int32_t TEAMAI_freeDirections(const AiPlayer* carrier, float* out, int32_t max);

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
// The side's values derived from its players' attributes, refreshed after a momentum level change.
void TEAMAI_refreshSide(int32_t side);
