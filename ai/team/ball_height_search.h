// A resumable search over the ball's predicted flight for the samples at which it passes through a
// height, going up or coming down, one crossing per call. One search for the whole program: callers do
// not interleave two. Game thread only.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

class BallHeightSearch {
 public:
  // Starts a search for the height from the live ball; false (and no search) when nothing is predicted.
  static bool Begin(float height);
  // The next crossing: the nearer of the two samples around it, its tick ahead of the live ball (0 the
  // live ball) and its event flags. False when no search runs, when the prediction ends first (later
  // calls fail again), or for a sample no longer in the prediction.
  static bool Next(Vec3* outPoint, int32_t* outTick, uint32_t* outFlags);

 private:
  float m_height = 0.0f;
  int32_t m_cursor = 0;
  Vec3 m_previous{};
  uint32_t m_previousFlags = 0;
  int32_t m_done = 1;
};
