// What the rest of the game calls in the player actions: the action state each player is in, which the
// match orders through AiPlayer::SetActionState, and the end of a player's time on the ball when play
// stops.
#pragma once

#include <cstdint>

class AiPlayer;

// Action states the match and the other subsystems refer to by number.
enum : int32_t {
  ACTION_STATE_STAND = 0,
  ACTION_STATE_FACE_BALL = 1,
  ACTION_STATE_PLAY = 3,
  ACTION_STATE_KICKOFF_TAKER = 8,
  ACTION_STATE_KICKOFF_PARTNER = 9,
  ACTION_STATE_THROW_IN = 10,
  ACTION_STATE_PENALTY_TAKER = 11,
  ACTION_STATE_SHOOTOUT_TAKER = 12,
  ACTION_STATE_KEEPER_PLAY = 13,
  ACTION_STATE_IDLE_WALK = 27,
  ACTION_STATE_DRIBBLE = 28,
  ACTION_STATE_TRAP = 29,
  ACTION_STATE_TACKLE = 38,
  ACTION_STATE_RESTART_WITH_BALL = 42,
  ACTION_STATE_WALL = 46,
};

// Enters an action state: the previous state, the state, phase 0, the start tick and the arguments; a
// goalkeeper asked to play plays as a goalkeeper.
void ACTION_setState(AiPlayer* p, int32_t state, int32_t a, int32_t b, int32_t c, int32_t d);
// Ends the player's dribble or trap when play stops.
void ACTION_releaseBallState(AiPlayer* p);
// Whether the player takes a restart (a kick-off, throw-in, penalty, goal kick or set-piece kick).
bool ACTION_isRestartTaker(const AiPlayer* p);
// Forgets every player's decisions (match start).
void ACTION_matchStart();
