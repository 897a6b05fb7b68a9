// A kick from the ground at a goal kick or a free kick in the team's own half (action state 42, also the
// state of a restart's fallback taker): the taker gets the ball at his feet, aims at the opposing goal,
// may first wave his players upfield when his team is chasing the game, walks to his run-up point, lets
// the human aim or the computer choose a target (ai/team/distribution.h), and kicks with one of the
// "SP_KICKOFF_DEFFK_" moves. Distances in pitch units, headings in turns. Game thread only.
#pragma once

#include <cstdint>

#include "ai/actions/states/set_piece_support.h"
#include "ai/team/distribution.h"
#include "platform/math/vmath.h"

class AiPlayer;
namespace Animation {
class ActorAnim;
class InstanceRef;
struct NextHandler;
}  // namespace Animation

inline constexpr const char* KEEPER_KICK_STAND_CLIP = "SP_KICKOFF_DEFFK_STAND";
inline constexpr const char* KEEPER_KICK_PASS_CLIP = "SP_KICKOFF_DEFFK_ISF_PASS";
inline constexpr const char* KEEPER_KICK_MEDIUM_CLIP = "SP_KICKOFF_DEFFK_ISF_MED";
inline constexpr const char* KEEPER_KICK_LONG_CLIP = "SP_KICKOFF_DEFFK_ISF_LONG";
inline constexpr const char* KEEPER_WAVE_CLIP = "KEEPER_WAVE_PLAYERS_UPFIELD";
inline constexpr const char* KEEPER_KICK_MOVE_GROUP = "FREEKICK_MG";

// Phases of the state.
enum : int32_t {
  SETPIECEKICK_START = 0,
  SETPIECEKICK_WAVING = 1,
  SETPIECEKICK_AIMING = 2,
  SETPIECEKICK_SETTLING = 3,
  SETPIECEKICK_KICK_MOVE = 4,
  SETPIECEKICK_CONTACT = 5,
  SETPIECEKICK_DONE = 6,
};

// The state's view of the work area: the set pieces' shared view first (its aim is the plan's heading,
// where the ball states' services and the aim display read a taker's aim), sequences as bank references
// (CARRIER_sequenceRef, 0 none) and the plan's receiver as a player reference, never addresses.
struct SetPieceKickScratch {
  SetPieceView view;
  uint32_t kickMove;
  Vec3 runUpPoint;        // where the kick move starts
  float runUpHeading;     // the heading the kick move plays at
  DistributionPlan plan;  // heading: the aim; facing: the aim at the start
  uint8_t mirror;         // the preferred foot: the kick move plays mirrored
  uint8_t waveFlag;       // wave the players upfield first
  int32_t waveEndTick;
  int32_t contactTick;    // the kick move's contact, ticks from its start
};
// The work area of a player in state 42; null in any other state.
SetPieceKickScratch* KEEPER_setPieceKickScratch(AiPlayer* p);

// Enters state 42 for the player with the ball at his feet and runs its first update.
void KEEPER_startSetPieceKick(AiPlayer* p);
// The kick move for the plan: the stand while no target is chosen, the pass for a short plan, the medium
// kick below power 0.33, else the long kick. The mirror is the preferred foot.
void KEEPER_chooseSetPieceKick(AiPlayer* p);
// The run-up point and heading from the kick move's contact event and heading change; the body walks
// there (stops within 16).
void KEEPER_placeRunUp(SetPieceKickScratch* s, AiPlayer* p);
// The human's aim or the computer's choice; true once the target is settled.
bool KEEPER_aimSetPiece(AiPlayer* p);
// The kick move's end: the player plays on (state 3) with his move group.
Animation::InstanceRef* KEEPER_endWaveUpfield(Animation::InstanceRef* result, Animation::ActorAnim* actor,
                                              Animation::InstanceRef* pending, float* heading, float* blendTime,
                                              int32_t* curve, Animation::NextHandler* next, void* player);
