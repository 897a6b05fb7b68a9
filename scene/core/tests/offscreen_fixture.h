// The renderer core on the offscreen OpenGL device, in a hidden window of the game's, for the picture
// tests; skipped where no offscreen context (or no display on it) can be made.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "foundation/system/allocator.h"
#include "foundation/system/tunable_access.h"
#include "host/gfx/device.h"
#include "host/window/window.h"
#include "qvgl/render/hooks.h"
#include "scene/core/immediate.h"
#include "scene/core/sgr.h"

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

  Settings settings;
  TunableReader* previousReader = nullptr;
  host::Window* window = nullptr;
};
