// What the rest of the game calls in shooting, passing and set pieces: the stoppage handlers that the
// rules start and step, the touch and kick that every player's contact with the ball goes through, and
// the kicks the player actions ask for.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

class AiPlayer;
struct BallRetarget;

// Stoppage handlers 1..17 (0: none). Starting one runs it once at once; the rules' step then runs the
// active one each tick until it ends itself.
void SITUATION_start(int32_t n);
void SITUATION_update();
// The handler started last while it runs; 0 when none runs.
int32_t SITUATION_getActive();
// Forgets any handler and every count of the set pieces (match start).
void SITUATION_resetHandlers();
// Whether the free kick taken last is still untouched by anyone but its taker.
bool SITUATION_freeKickUntouched();

// Kind bits of a kick.
enum : int32_t {
  KICK_KIND_PASS = 0x2,    // counted as a pass attempt
  KICK_KIND_SHOT = 0x4,
  KICK_KIND_CLEAR = 0x8,
  KICK_KIND_RESTART = 0x10,
};

// Records a touch of the ball: the team's last toucher and the player's touch statistics.
void BALL_registerTouch(AiPlayer* p, int32_t kind);
// The player kicks the ball: the touch is registered, a holder lets go, and the flight starts.
void BALL_kickWithVelocity(AiPlayer* p, const Vec3* velocity, float sideSpin, float backSpin, int32_t flags);

// Recomputes the kick solver's closed-form constants of vertical motion and rolling; the ball calls it
// whenever its coefficients change (physics or bounce tunables loaded, an override set).
void BALL_rebuildVerticalTables(float airResistanceY, float gravity, float rollingLoss);
// Re-aims a timed kick after its first bounce, ticksLeft before its target tick: the ball's integrator
// calls it with the flight's place and velocity, which it may change.
void BALL_retargetAfterBounce(Vec3* pos, BallRetarget* record, int32_t flag, int32_t ticksLeft, Vec3* vel);

// The kicks of the player actions. A pass goes to where the receiver will be; a shot aims into the goal
// the player attacks; a clearance goes long and high upfield.
void KICK_pass(AiPlayer* from, AiPlayer* to);
void KICK_shoot(AiPlayer* p);
void KICK_clear(AiPlayer* p);
// A lofted ball from the wing into the goal area.
void KICK_cross(AiPlayer* p);
// The restart's taker takes it: the kick his restart asks for, then play restarts.
void KICK_takeRestart(AiPlayer* taker);
