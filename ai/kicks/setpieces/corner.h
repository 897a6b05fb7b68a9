// The taker of a corner and of an indirect free kick (action state 45, FREEKICK_WAIT): he stands at his
// run-up point, aims, chooses a lofted ball, a driven ball or a short pass (or, at a free kick, calls a
// team-mate to lay the ball off and becomes the direct free-kick taker), walks to the run-up and strikes
// the ball at his kick clip's contact tick; the set-piece runners time their runs to it. Distances in
// 1/48 yard, headings in turns, times in ticks. Game thread only.
#pragma once

#include <cstdint>

#include "ai/actions/states/set_piece_support.h"
#include "platform/math/vmath.h"

class AiPlayer;

// Clip names of the state (the global sequence bank); variant 1 of each is the left-footed taker's.
inline constexpr const char* FREEKICK_WAIT_STAND_CLIP = "SP_FREE_KICK_STAND_LOOP";
inline constexpr const char* FREEKICK_WAIT_LOFTED_CLIP = "SP_FREE_KICK_ISF_FINESSE";
inline constexpr const char* FREEKICK_WAIT_SHORT_CLIP = "SP_FREE_KICK_ISF_SHORT";
inline constexpr const char* FREEKICK_WAIT_POWER_CLIP = "SP_FREE_KICK_ISF_POWER";

// Kick kinds.
enum : int32_t {
  FREEKICK_WAIT_LOFTED = 1,
  FREEKICK_WAIT_SHORT = 2,
  FREEKICK_WAIT_DRIVEN = 4,
};

// The state's view of the work area. The set pieces' shared view comes first, so that the kick serial
// and the aim heading lie where the ball states' services read them. Players are kept as their place in
// the team (-1 none), never as addresses: the work area is part of the hashed match state.
struct FreeKickWaitScratch {
  SetPieceView view;      // kickSerial; view.aimHeading is the aim from the ball
  uint32_t kickSequence;  // the chosen kick clip, CARRIER_sequenceRef (0 none)
  Vec3 runUpPoint;        // where the kick clip starts
  float runUpHeading;     // the body's heading at the kick clip's start
  Vec3 passTarget;
  int32_t flightTicks;
  float spin;
  uint8_t decided;
  uint8_t partnerAvailable;
  uint8_t footFlag;       // the preferred-foot byte: the clips are mirrored (variant 1 stands)
  int32_t kickKind;
  float power;
  float goalHeading;      // from the ball to the centre of the goal of the ball's end
  int32_t receiver;       // team place of a short pass's receiver, -1 none
  int32_t contactTick;    // the kick clip's contact tick counted from its start
};
inline FreeKickWaitScratch* FREEKICK_WAIT_scratch(AiPlayer* p) { return reinterpret_cast<FreeKickWaitScratch*>(p->scratch); }

// The restart set-up's entry; the row's update is FREEKICK_waitUpdate (ai/actions/interface.h).
void FREEKICK_WAIT_enter(AiPlayer* player);
// The kick choices (the computer's decision and the set-play buttons); each does nothing once a kick
// is decided. Power 0..1.
void FREEKICK_WAIT_chooseLofted(AiPlayer* taker, float power);
void FREEKICK_WAIT_chooseDriven(AiPlayer* taker, float power);
void FREEKICK_WAIT_chooseShort(AiPlayer* taker);
// In state 45 and aiming (phase 1): the buttons' context.
bool FREEKICK_isWaitingTaker(const AiPlayer* player);
// The run-up point and heading from the kick clip's contact and ball-direction events and the goal
// heading; the body is sent towards it.
void FREEKICK_WAIT_walkToRunUp(AiPlayer* taker);
// The human's aim limits: at a corner within the window about the goal-area line's centre, else within
// a twelfth of a turn of the goal heading. Answers the limited, wrapped aim.
float FREEKICK_WAIT_limitAim(float aim, float goalHeading, const Vec3* ball, bool corner);
// The computer's kick: its kind (0 lofted, 1 driven, 2 short), the heading and the power fraction.
void FREEKICK_WAIT_pickCpuKick(AiPlayer* taker, int32_t setPlayKind, int32_t* outKind, float* outHeading,
                               float* outFraction);
// The lowest (X > 0, Z > 0 and X < 0, Z < 0) or highest aim a driven corner may take so that it does
// not start out over the goal line; the aim unchanged elsewhere.
float FREEKICK_WAIT_clampCornerAim(float aim, const Vec3* ball);
// The set-play kind of the current restart (0 corner, 1 direct, 2 indirect free kick).
int32_t FREEKICK_setPlayKind();
