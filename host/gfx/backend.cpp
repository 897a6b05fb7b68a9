/*
 * Keeps the chosen back-end in a global and passes requests for a driver or the video memory size
 * to that back-end's code. The choice starts as None, which yields no driver, so set_backend has
 * to come before create_driver.
 */
#include "host/gfx/device.h"
#include "host/gfx/gl_internal.h"

namespace host::gfx {

namespace detail {
Driver* create_recording_driver();
bool recording_video_memory(uint32_t* bytes);
}  // namespace detail

namespace {
Backend g_backend = Backend::None;
int g_offscreenAvailable = -1;  // unknown until asked
}  // namespace

void set_backend(Backend b) { g_backend = b; }
Backend backend() { return g_backend; }

Driver* create_driver() {
  switch (g_backend) {
    case Backend::Recording: return detail::create_recording_driver();
    case Backend::GlWindow: return detail::create_gl_driver(false);
    case Backend::GlOffscreen: return detail::create_gl_driver(true);
    default: return nullptr;
  }
}

bool video_memory(uint32_t* bytes) {
  if (!bytes) return false;
  *bytes = 0;
  switch (g_backend) {
    case Backend::Recording: return detail::recording_video_memory(bytes);
    case Backend::GlWindow: return detail::gl_video_memory(false, bytes);
    case Backend::GlOffscreen: return detail::gl_video_memory(true, bytes);
    default: return false;
  }
}

bool offscreen_available() {
  // Tried once by making a context and dropping it, whichever back-end is chosen. A failure is
  // remembered as well, so later calls cost nothing.
  if (g_offscreenAvailable < 0) {
    detail::GlContext* c = detail::create_offscreen_context();
    g_offscreenAvailable = c != nullptr;
    delete c;
  }
  return g_offscreenAvailable == 1;
}

}  // namespace host::gfx
