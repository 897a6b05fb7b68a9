// The walk over the ball's prediction ring for the crossings of a height.
#include "ai/team/ball_height_search.h"

#include <cmath>

#include "match/ball/ball.h"

namespace {

BallHeightSearch g_search;

}  // namespace

bool BallHeightSearch::Begin(float height) {
  BallHeightSearch& s = g_search;
  s.m_done = 1;
  const BallPredictRing& ring = g_ballSim.ring;
  if (ring.aheadCount <= 0) return false;
  s.m_height = height;
  // A start slot outside the ring (a ring never filled) would be read as a sample: no search then.
  if (ring.startSlot < 0 || ring.startSlot >= BALL_RING_SIZE) return false;
  s.m_cursor = ring.startSlot;
  s.m_previous = g_ballSim.livePos;
  s.m_previousFlags = 0;
  s.m_done = 0;
  return true;
}

bool BallHeightSearch::Next(Vec3* outPoint, int32_t* outTick, uint32_t* outFlags) {
  BallHeightSearch& s = g_search;
  if (s.m_done) return false;
  const BallPredictRing& ring = g_ballSim.ring;
  for (int32_t steps = 0;; ++steps) {
    const BallRingEntry& e = ring.entries[s.m_cursor];
    const float d = e.y - s.m_height;
    const float p = s.m_previous.y - s.m_height;
    if ((d >= 0.0f && p < 0.0f) || (d <= 0.0f && p > 0.0f)) {
      const int32_t tick = BALL_ringOffsetOfSlot(&ring, s.m_cursor);
      Vec3 point{e.x, e.y, e.z};
      uint32_t flags = e.flags;
      int32_t at = tick;
      if (std::fabs(d) > std::fabs(p)) {
        point = s.m_previous;
        flags = s.m_previousFlags;
        at = tick - 1;
      }
      // A slot beyond the prediction has no tick (-1), and the sample before it none either.
      if (tick < 0) at = -1;
      if (outPoint) *outPoint = point;
      if (outTick) *outTick = at;
      if (outFlags) *outFlags = flags;
      s.m_previous = {e.x, e.y, e.z};
      s.m_previousFlags = e.flags;
      return at >= 0;
    }
    s.m_previous = {e.x, e.y, e.z};
    s.m_previousFlags = e.flags;
    if (s.m_cursor == ring.lastSlot || steps > BALL_RING_SIZE) return false;
    s.m_cursor = s.m_cursor + 1 < BALL_RING_SIZE ? s.m_cursor + 1 : 0;
  }
}
