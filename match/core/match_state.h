// The match state as the game shell reads it between ticks: the game state, the three state flags it
// acts on, the practice mode and the ball position for the online check value. Game thread only.
#pragma once

#include <cstdint>

struct AiMatchState {
  int32_t state;             // the engine's game state (AI_GS_*)
  // AI_MS_* below: 0x10 the match flow has paused the simulation (no input, no game time); 0x20 the
  // match is over or its first period has not started; 0x40 a practice drill holds play.
  uint32_t flags;
  int32_t gameMode;          // kept for the front end; the engine does not read it
  uint8_t computerControl[2];
  uint8_t humanSide[2];
  int32_t practiceMode;
  float ball[3];             // summed, with checkInt, into the online check value
  int32_t checkInt;          // the match tick
};

enum : uint32_t { AI_MS_PAUSED = 0x10, AI_MS_NOT_RUNNING = 0x20, AI_MS_DRILL_PAUSE = 0x40 };

// The state, refreshed from the engine at each call: state, flags, practiceMode, ball and checkInt
// come from the engine's records (writing them changes nothing); gameMode and the two teams' control
// and human-side bytes are kept here for the shell until the teams own them.
AiMatchState& AI_getMatchState();
