// Bodies kept apart. Every player's think of each tick runs PLAYER_separateFromOthers: it finds the
// players around him, pushes overlapping bodies apart, makes a running player sidestep a body on a
// collision course, and turns a run into an opponent's back into a bump that may unbalance either player
// or be a foul. KICK_steerAroundPlayers turns a kick's heading out of a lane that bodies close.
//
// Radii and distances in pitch units, headings in turns (0 along +z). Game thread only.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

class AiPlayer;
class StateHasher;

// What the separation and the obstacle pass keep for a player between ticks.
struct BodySpacingRecord {
  float radius;             // 18 after a reset
  int32_t passTick;         // the tick of his last separation pass (-1 none)
  int32_t overlapTick;      // the tick of his last overlap (-1 none)
  int32_t overlapCount;
  float nearestDistance;    // to the nearest other body at his last pass
  int32_t avoidLockoutTick; // no sidestep or bump before it
  int32_t envLockoutTick;   // no obstacle reaction before it
};

// The player's record (null for a player outside the two teams' lists).
BodySpacingRecord* SPACING_record(const AiPlayer* p);
// Every record to its start (match start and period start).
void SPACING_resetAll();
void SPACING_hashRecords(StateHasher& h);

// The per-tick pass of one player.
void PLAYER_separateFromOthers(AiPlayer* p);
// Appends to players (and distances, when given) every other body of both teams within radius (XZ)
// while count stays below capacity, and returns the distance to the nearest other body (the pitch
// length when there is none).
float PLAYER_findNeighbours(const AiPlayer* p, float radius, AiPlayer** players, float* distances, int32_t* count,
                            int32_t capacity);

bool AVOID_shouldSidestep(AiPlayer* p, AiPlayer* other);
void AVOID_startSidestep(AiPlayer* p, AiPlayer* other);
bool JOSTLE_canBumpFromBehind(AiPlayer* p, AiPlayer* other);
void JOSTLE_bumpFromBehind(AiPlayer* p, AiPlayer* other);
// The bump of the strength (0 none, 1 light to 3 hard) that the contact rules gave: either may stumble; a
// dribbler bumped lightly or shielding keeps the ball, else he loses it, and a hard bump into his back
// is a foul.
void JOSTLE_applyBump(AiPlayer* p, AiPlayer* other, int32_t strength);
// Plays the stumble of cell (1, 17) with the flag mask that best falls toward the other, as a fall.
void JOSTLE_playStumble(AiPlayer* p, AiPlayer* other, uint32_t mask);

// The kick's heading is turned (by at most 4/36 turn) to the openest lane when its own is crowded; its
// horizontal speed and vertical component stay.
void KICK_steerAroundPlayers(Vec3* velocity);

// For the play log: player-ticks counted, and those with two collidable upright bodies nearer than 18.
struct SpacingCounts {
  int64_t playerTicks;
  int64_t closeTicks;
  int32_t sidesteps;
  int32_t bumps;
  int32_t envReactions;
  int64_t inObstacleTicks;   // player-ticks ending within half his margin of a net panel or a board
  int64_t keeperBallOutTicks;  // ticks a goalkeeper ends holding the ball outside his area
};
const SpacingCounts& SPACING_counts();
void SPACING_clearCounts();
// Counts this tick's player-ticks and close pairs (after every body's think pass).
void SPACING_countTick();
void SPACING_noteEnvReaction();
