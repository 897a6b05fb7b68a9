// The receiver's runs onto the ball, the ways into TRAP that bring him there: the run steered onto the
// ball (PlayerTargeting), and the prescribed runs (PlayerPrescription) that bring him to the exact spot
// and moment of a standing trap for a ball in the air, or of a trap along the ground. The trap state
// then schedules the touch from the run and plays the trap move (TRAP_chooseMove, TRAP_startMove).
// Times in ticks, headings in turns, distances in 1/48 yard. Game thread only.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

class AiPlayer;
namespace Animation {
class InstanceRef;
class SequenceInstance;
}  // namespace Animation

// The run onto the ball (receiveKind 1, phase 0): during a pass of kind 2 with the player within 1/24
// turn of the line from the ball to the pass's target, a PlayerTargeting run, with the fixed meeting
// tick now + ticks when ticks > 0; otherwise a prescribed receive of the trap state, and when none fits,
// the PlayerTargeting run. Without a body to play it or a free instance nothing starts: the next tick
// tries again.
void TRAP_startTargetedRun(AiPlayer* player, int32_t ticks);
// The PlayerTargeting run alone, played with a 6-tick blend: the player enters TRAP, phase 0,
// receiveKind 1. from, when a move group, gives the run's start speed and stride phase (else the body's).
// False when nothing could be played.
bool TRAP_playTargetingRun(AiPlayer* player, int32_t targetTick, const Animation::SequenceInstance* from);
// AiPlayer::EnterTrap for a receive start whose run the body already plays: entering TRAP again hands
// the carrier animation over (the body's locomotion restarts), which would end the run just begun, so
// the run is played again over it.
void TRAP_enterKeepingRun(AiPlayer* player);
// The trap state's prescribed receives for the ball ticks from now (along the ground or for a standing
// trap); false when none fits.
bool TRAP_startReceive(AiPlayer* player, int32_t ticks, int32_t start);

// What the trap state asks of the run the body plays: its meeting point, the ticks to it, whether its
// time changed at the last recomputation and whether it keeps a fixed meeting tick (false when the body
// plays no run onto the ball); dropping the fixed tick; its top speed; the sprint; facing the ball.
bool TARGETING_getPlan(AiPlayer* player, Vec3* target, float* ticks, bool* scheduleInBlock, bool* fixedTick);
void TARGETING_dropFixedTick(AiPlayer* player);
void TARGETING_setSpeed(AiPlayer* player, float speed);
void TARGETING_setSprint(AiPlayer* player, bool on);
void TARGETING_faceBall(AiPlayer* player);

// A prescribed run of the player's running group to point, arriving at speed along heading, facing along
// it, in ticks (<= 0: as fast as it can), played on the body with a 6-tick blend: its duration, or a
// negative value when it has no solution, the player no animated body or the pool no block (nothing is
// played then).
float TRAP_createPrescribedRun(AiPlayer* player, const Vec3* point, float speed, float heading, float ticks);
// The end speed of a run covering distance in ticks from startSpeed at a constant acceleration of 0.4
// or -0.4 per tick, within 0..9; 8 when no such run fits.
float TRAP_solveRunSpeed(float startSpeed, float distance, float ticks);
