// The top-down debug view of the match that the render manager draws in place of the scene when no scene
// could be loaded (RM_drawFallbackView, frame_calls.h): the pitch's lines, the players (the home side
// red, the away side blue), the ball and the clock in the debug font, drawn with the immediate batches
// over the whole screen in 2-D. Capture reads the running match; Draw takes any state, so that a test can
// draw a fixed one.
//
// Game thread only.
#pragma once

#include <cstdint>

struct DebugViewState {
  static constexpr int32_t kPlayers = 22;
  float halfWidth = 0, halfLength = 0;  // the pitch: x across, z along
  struct Player {
    float x, z;
    int32_t team;
  } players[kPlayers] = {};
  int32_t playerCount = 0;
  float ball[3] = {0, 0, 0};  // x, height, z
  int32_t clockSeconds = 0;
  int32_t score[2] = {0, 0};
};

// The running match's state; false when no match is running (nothing to draw).
bool DEBUGVIEW_capture(DebugViewState* out);
// Draws the view into the open frame (nothing without a device).
void DEBUGVIEW_draw(const DebugViewState& state);
