// The renderer core over the recording device, in a hidden window of the game's.
#pragma once

#include <gtest/gtest.h>

#include "host/gfx/recording.h"
#include "host/window/window.h"
#include "platform/memory/mem.h"
#include "qvgl/render/hooks.h"
#include "scene/core/constants.h"
#include "scene/core/immediate.h"
#include "scene/core/sgr.h"

class SceneTest : public testing::Test {
 protected:
  void SetUp() override {
    // The skinning matrices come from the game's heap.
    if (MEM_getheap(0) == nullptr) {
      MEM_initdefault();
      madeHeap = true;
    }
    host::gfx::use_recording(&script);
    ASSERT_TRUE(host::video_init());
    window = host::window_create("game", 0, 0, 640, 480, host::WINDOW_HIDDEN, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    SGR_resetCardCaps();
    SGR_setMainWindow(window);
  }
  void TearDown() override {
    SGR_shutdown();
    SGR_clearDebugText();
    SGR_setDebugFlags(0);
    SGR_setMainWindow(nullptr);
    QVGL::SetMallocHook(nullptr);
    QVGL::SetFreeHook(nullptr);
    QVGL::SetReportHook(nullptr);
    host::gfx::use_recording(nullptr);
    if (window && host::window_exists(window)) host::window_destroy(window);
    host::video_quit();
    EXPECT_EQ(script.devicesAlive, 0);
    if (madeHeap) MEM_exit();
  }
  // The renderer started and its display open at 640 x 480.
  void Start() {
    SGR_init();
    ASSERT_NE(SGR_getDisplay(), nullptr);
    ASSERT_TRUE(SGR_isInitialised());
  }

  host::gfx::RecordingScript script;
  host::Window* window = nullptr;
  bool madeHeap = false;
};
