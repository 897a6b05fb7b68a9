// The renderer core on the offscreen OpenGL device, in a hidden window of the game's, for the picture
// tests; skipped where no offscreen context (or no display on it) can be made.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "foundation/system/allocator.h"
#include "foundation/system/tunable_access.h"
#include "host/gfx/device.h"
#include "host/window/window.h"
#include "qvgl/render/display.h"
#include "qvgl/render/hooks.h"
#include "scene/core/immediate.h"
#include "scene/core/sgr.h"
#include "testkit/golden_image.h"

class OffscreenSceneTest : public testing::Test {
 protected:
  // Asks for the offscreen device in a window.
  class Settings : public TunableReader {
   public:
    bool ReadInt(const char* key, int32_t* out) override {
      if (std::strcmp(key, "GFX_OFFSCREEN") != 0 && std::strcmp(key, "WINDOWED") != 0) return false;
      *out = 1;
      return true;
    }
    bool ReadFloat(const char*, float*) override { return false; }
    bool ReadString(const char*, const char**) override { return false; }
  };

  void SetUp() override {
    if (!host::gfx::offscreen_available()) GTEST_SKIP() << "no offscreen OpenGL 3.3 core context: skipped";
    ASSERT_TRUE(System::RealMemory::Create(16 << 20));
    // The reader in place (the tunables store of the run, when one was made) comes back at the end.
    previousReader = SHELL_tunableReader();
    SHELL_setTunableReader(&settings);
    ASSERT_TRUE(host::video_init());
    window = host::window_create("game", 0, 0, 640, 480, host::WINDOW_HIDDEN, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    SGR_resetCardCaps();
    SGR_setMainWindow(window);
    SGR_init();
    if (!SGR_getDisplay()) GTEST_SKIP() << "the renderer made no offscreen display here: skipped";
  }
  void TearDown() override {
    SGR_shutdown();
    SGR_clearDebugText();
    SGR_setMainWindow(nullptr);
    QVGL::SetMallocHook(nullptr);
    QVGL::SetFreeHook(nullptr);
    QVGL::SetReportHook(nullptr);
    if (window && host::window_exists(window)) host::window_destroy(window);
    host::video_quit();
    if (SHELL_tunableReader() == &settings) SHELL_setTunableReader(previousReader);
  }

  // The last frame's pixels; empty when the display gives none of the screen's size.
  static testkit::Image Picture() {
    testkit::Image picture;
    size_t size = 0;
    auto* pixels = static_cast<uint32_t*>(SGR_getDisplay()->Screenshot(&size));
    if (!pixels) return picture;
    picture.width = static_cast<int>(SGR_getScreenWidth());
    picture.height = static_cast<int>(SGR_getScreenHeight());
    if (size == static_cast<size_t>(picture.width) * picture.height * 4)
      picture.argb.assign(pixels, pixels + picture.width * picture.height);
    QVGL::Free(pixels, size);
    return picture;
  }
  // The view matrix of a camera at eye looking at target, the world's y up (rows: the camera's right, up
  // and backward axes as columns, then the translation).
  static Mat44 LookAt(const float eye[3], const float target[3]) {
    float f[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    auto normalise = [](float* v) {
      const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
      for (int i = 0; i < 3; ++i) v[i] /= l;
    };
    normalise(f);
    float r[3] = {-f[2], 0.0f, f[0]};  // f x (0, 1, 0)
    normalise(r);
    const float u[3] = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2], r[0] * f[1] - r[1] * f[0]};
    auto dot = [](const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    return {{r[0], u[0], -f[0], 0, r[1], u[1], -f[1], 0, r[2], u[2], -f[2], 0, -dot(r, eye), -dot(u, eye), dot(f, eye), 1}};
  }

  Settings settings;
  TunableReader* previousReader = nullptr;
  host::Window* window = nullptr;
};
