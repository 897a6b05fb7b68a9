// A graphics system on the recording device, with a window of the game's for the displays that draw
// into one.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "doubles.h"
#include "host/gfx/recording.h"
#include "host/window/window.h"
#include "qvgl/render/bindings.h"
#include "qvgl/render/buffers.h"
#include "qvgl/render/device_info.h"
#include "qvgl/render/display.h"
#include "qvgl/render/hooks.h"
#include "qvgl/render/render_objects.h"
#include "qvgl/render/system.h"
#include "testkit/golden_image.h"

// The library's reports, kept for the test to read once keep_report is installed as the report hook.
inline std::vector<std::string> g_reports;
inline void keep_report(const char* format, va_list args) {
  char text[1024];
  vsnprintf(text, sizeof(text), format, args);
  g_reports.push_back(text);
}
inline bool reported(const std::string& part) {
  for (const std::string& r : g_reports)
    if (r.find(part) != std::string::npos) return true;
  return false;
}

// The given argument of the last call of an operation.
inline uint32_t last_arg(const host::gfx::RecordingScript& s, host::gfx::Op op, int arg) {
  for (size_t i = s.Log().size(); i-- > 0;)
    if (s.Log()[i].op == op) return s.Log()[i].args[arg];
  return 0xDEADBEEFu;
}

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

// The same with the reports kept, and a display opened on demand.
class ObjectTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    g_reports.clear();
    QVGL::SetReportHook(keep_report);
  }
  void Open() {
    ASSERT_TRUE(MakeSystem());
    OpenDisplay();
    ASSERT_TRUE(opened);
  }
};

// A 64 x 64 display of 32-bit colour with depth and stencil on the OpenGL device offscreen (EGL, Mesa's
// llvmpipe), the reports kept; without an offscreen context the test skips.
class OffscreenRenderTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    if (!host::gfx::offscreen_available())
      GTEST_SKIP() << "no offscreen OpenGL 3.3 core context (EGL surfaceless with Mesa): skipped";
    g_reports.clear();
    QVGL::SetReportHook(keep_report);
    host::gfx::set_backend(host::gfx::Backend::GlOffscreen);
    ASSERT_TRUE(MakeSystem());
    display = system->CreateDisplay();
    display->SetSize(64, 64);
    display->SetColourBits(32);
    display->SetDepthBits(24);
    display->SetStencilBits(8);
    display->SetExternalWindow(&window);
    display->SetModeKind(3);
    ASSERT_TRUE(display->Open());
  }
  // What the display shows, or an empty image when its screenshot is not width x height.
  testkit::Image Grab(int width, int height) {
    testkit::Image image;
    size_t size = 0;
    auto* pixels = static_cast<uint32_t*>(display->Screenshot(&size));
    if (!pixels) return image;
    if (size == static_cast<size_t>(width) * height * 4) {
      image.width = width;
      image.height = height;
      image.argb.assign(pixels, pixels + width * height);
    }
    QVGL::Free(pixels, size);
    return image;
  }
  PCDisplay* display = nullptr;
};
