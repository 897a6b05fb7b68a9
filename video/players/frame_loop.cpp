#include "video/players/frame_loop.h"

#include "host/os/clock.h"
#include "platform/core/sys.h"
#include "scene/interface.h"

namespace {
// A frame in 60ths of a second, kept in thousandths of a millisecond so that no rounding builds up.
constexpr uint32_t kFrameMicros = 16667;
}  // namespace

void VIDEO_drawEmptyFrames(int count) {
  for (int i = 0; i < count; ++i) {
    SGR_beginFrame(true);
    SGR_endFrame();
  }
}

VideoFramePacer::VideoFramePacer() : next_(host::clock_ms() * 1000u + kFrameMicros) {}

void VideoFramePacer::Wait() {
  const uint32_t now = host::clock_ms() * 1000u;
  if (!SGR_getDisplay() && int32_t(next_ - now) > 0) THREAD_sleep((next_ - now) / 1000u);
  next_ += kFrameMicros;
  // A loop that fell more than a frame behind starts again from now.
  if (int32_t(host::clock_ms() * 1000u - next_) > int32_t(kFrameMicros)) next_ = host::clock_ms() * 1000u + kFrameMicros;
}
