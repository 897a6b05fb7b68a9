// A graphics system on the recording device, with a window of the game's for the displays that draw
// into one.
#pragma once

#include <gtest/gtest.h>

#include "doubles.h"
#include "host/gfx/recording.h"
#include "host/window/window.h"
#include "qvgl/render/bindings.h"
#include "qvgl/render/buffers.h"
#include "qvgl/render/device_info.h"
#include "qvgl/render/display.h"
#include "qvgl/render/hooks.h"
#include "qvgl/render/system.h"

class RenderTest : public testing::Test {
 protected:
  void SetUp() override {
    reset_seams();
    host::gfx::use_recording(&script);
    ASSERT_TRUE(host::video_init());
    window = host::window_create("game", 0, 0, 640, 480, host::WINDOW_HIDDEN, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override {
    if (system) {
      system->Shutdown();
      QVGL::Delete(system);
    }
    QVGL::SetAdapterIdOverride(0);
    QVGL::SetMallocHook(nullptr);
    QVGL::SetFreeHook(nullptr);
    QVGL::SetReportHook(nullptr);
    host::gfx::use_recording(nullptr);
    if (window && host::window_exists(window)) host::window_destroy(window);
    host::video_quit();
    EXPECT_EQ(script.devicesAlive, 0);
  }
  // The system, probing a windowed device unless told otherwise.
  bool MakeSystem(bool probeWindowed = true) {
    system = QVGL::New<QvglSystem>(nullptr);
    system->SetVertexBufferSlots(16);
    system->SetIndexBufferSlots(8);
    if (probeWindowed) system->SetProbeWindowed();
    return system->Init();
  }
  // A display of the kind (2 or 3: in the game's window) opened at 640 x 480.
  PCDisplay* OpenDisplay(int kind = 3, int colourBits = 32, int depthBits = 16, int stencilBits = 0) {
    PCDisplay* d = system->CreateDisplay();
    d->SetSize(640, 480);
    d->SetColourBits(colourBits);
    d->SetDepthBits(depthBits);
    d->SetStencilBits(stencilBits);
    d->SetExternalWindow(&window);
    d->SetModeKind(kind);
    opened = d->Open();
    return d;
  }

  host::gfx::RecordingScript script;
  QvglSystem* system = nullptr;
  host::Window* window = nullptr;
  bool opened = false;
};
