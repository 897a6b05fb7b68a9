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
// tick now + ticks when ticks > 0; otherwise a prescribed receive, and when none fits, the PlayerTargeting
// run. False when no run could be played (no body, no free instance): the next tick tries again.
bool TRAP_startTargetedRun(AiPlayer* player, int32_t ticks);
// The PlayerTargeting run alone, played with a 6-tick blend: the player enters TRAP, phase 0,
// receiveKind 1. from, when a move group, gives the run's start speed and stride phase (else the body's).
bool TRAP_playTargetingRun(AiPlayer* player, int32_t targetTick, const Animation::SequenceInstance* from);
// A prescribed receive for the ball ticks from now: along the ground when the ball then lies more than
// 4.5 a tick away from the player, else in the air and, when that gives nothing, along the ground.
bool TRAP_startReceive(AiPlayer* player, int32_t ticks, int32_t start);
// A standing trap of "0SP_FOOT_TRAPG" for a low ball (present and apex height below 80): the run to its
// contact root, phase 1, receiveKind 2.
bool TRAP_startAerialReceive(AiPlayer* player, int32_t ticks, int32_t start);
// A run along the ground arriving a lead ahead of a ball at most 8 high: phase 6, receiveKind 3.
bool TRAP_startGroundReceive(AiPlayer* player, int32_t ticks, int32_t start);
// A prescribed run of the player's locomotion group to point, arriving at speed along heading, facing
// along it, in time ticks (time <= 0: as fast as it can); out holds the instance and *outTime its
// duration. False (out empty) when the plan has no solution, the player no body or the pool no block.
bool TRAP_createPrescribedRun(AiPlayer* player, const Vec3* point, float speed, float heading, float time,
                              Animation::InstanceRef* out, float* outTime);
// The end speed of a run covering distance in ticks from startSpeed at a constant acceleration of 0.4
// or -0.4 per tick, within 0..9; 8 when no such run fits.
float TRAP_solveRunSpeed(float startSpeed, float distance, float ticks);
