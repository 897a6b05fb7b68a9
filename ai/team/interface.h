// What the rest of the game calls in the team AI: the per-tick team brain (possession, duties and
// movement orders, the tackle decision), the team shapes and the places they give the players, each
// player's top speed (AiPlayer::GetSpeedFactor, declared with the player), each side's controller with
// its virtual pad (controller.h), and the computer team manager.
#pragma once

#include <cstdint>

#include "ai/team/ball_height_search.h"
#include "ai/team/brain.h"
#include "ai/team/controller.h"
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

// The player is on a run the team's attacking play ordered (his run flag).
bool TEAMAI_isOnRun(const AiPlayer* p);

// The directions (turns) the positional analysis keeps free for the ball carrier, up to max of them
// into out, in its order; the count (free_directions.cpp).
int32_t TEAMAI_freeDirections(const AiPlayer* carrier, float* out, int32_t max);

// The computer team manager (ai/team/mentality.h for its inner steps), by side index: each side's
// record reset at match start; per tick for a side without human players its update (attitude with the
// score and the clock, substitutions while "DO_CPU_SUB" is set) and its difficulty factor; the reason
// code of the side's latest substitution (4: the injury handling's substitute).
void CPUMANAGER_resetTeam(int32_t side);
void CPUMANAGER_update(int32_t side);
void CPUMANAGER_updateDifficultyFactor(int32_t side);
void CPUMANAGER_setSubReason(int32_t side, int32_t code);
int32_t CPUMANAGER_getSubReason(int32_t side);
// A player's score (place index in the side) as the one to replace: the lowest goes first.
int32_t CPUMANAGER_getSubScore(int32_t side, int32_t playerIndex);

// The team AI's attitude of a side, 0..4 (4 the most attacking).
int32_t TEAMAI_getAttitude(int32_t side);
// The side's values derived from its players' attributes, refreshed after a momentum level change.
void TEAMAI_refreshSide(int32_t side);
