// The graphics device layer's costs: calls on the recording device (what every unit test of the
// renderer pays), and frames of the OpenGL device offscreen (EGL, Mesa's llvmpipe): a clear and a
// present, and a clear, 100 pre-transformed triangles and a present.
// bench-deps: host_gfx
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "host/gfx/device.h"
#include "host/gfx/recording.h"

using namespace host::gfx;

namespace {

// Times device calls through a driver and device made afresh in each benchmark and released at its
// end. The backend is chosen first, because create_driver() follows that choice, and it is cleared
// again after the release so that the next benchmark starts from none. This vertex is the layout
// that FVF_XYZRHW | FVF_DIFFUSE describes: four floats, then a 32-bit colour. Its field order must
// match those flags, and its size is passed as the stride of the user-pointer draws.
struct Vertex {
  float x, y, z, rhw;
  uint32_t colour;
};

Device* make_device(Driver* driver, uint32_t width, uint32_t height) {
  PresentParameters p = {};
  p.BackBufferWidth = width;
  p.BackBufferHeight = height;
  p.BackBufferFormat = FMT_X8R8G8B8;
  p.BackBufferCount = 1;
  p.SwapEffect = SWAPEFFECT_DISCARD;
  p.Windowed = 1;
  p.DeviceWindow = reinterpret_cast<host::Window*>(0x1000);
  p.EnableAutoDepthStencil = 1;
  p.AutoDepthStencilFormat = FMT_D24S8;
  Device* device = nullptr;
  driver->CreateDevice(0, DEVTYPE_HAL, p.DeviceWindow, CREATE_MIXED_VERTEXPROCESSING, &p, &device);
  return device;
}

// A mix of what a draw costs: two states, a texture stage state, a stream and a user-pointer draw.
void BM_RecordingDeviceCalls(benchmark::State& state) {
  RecordingScript script;
  use_recording(&script);
  Driver* driver = create_driver();
  Device* device = make_device(driver, 64, 64);
  const Vertex tri[3] = {{0, 0, 0, 1, 0xFFFFFFFFu}, {10, 0, 0, 1, 0xFFFFFFFFu}, {0, 10, 0, 1, 0xFFFFFFFFu}};
  device->SetVertexShader(FVF_XYZRHW | FVF_DIFFUSE);
  device->BeginScene();
  uint32_t i = 0;
  for (auto _ : state) {
    // The low two bits of i drive the two states, so passes 0 to 3 set 0/0, 1/0, 0/1 and 1/1, and
    // the first state changes on every pass.
    device->SetRenderState(RS_ZWRITEENABLE, i & 1);
    device->SetRenderState(RS_ALPHABLENDENABLE, (i >> 1) & 1);
    device->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    device->DrawPrimitiveUP(PT_TRIANGLELIST, 1, tri, sizeof(Vertex));
    // The log is emptied every 4096 passes, outside the timing, so that it does not grow with the
    // iteration count.
    if ((++i & 4095) == 0) {
      state.PauseTiming();
      script.ClearLog();
      state.ResumeTiming();
    }
  }
  device->EndScene();
  // Four items a pass: two render states, one texture stage state and one draw.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 4);
  device->Release();
  driver->Release();
  // script is a local, so it is detached here, after device and driver are released and before it
  // goes out of scope.
  use_recording(nullptr);
}
BENCHMARK(BM_RecordingDeviceCalls);

void BM_GlOffscreenClearPresent(benchmark::State& state) {
  if (!offscreen_available()) {
    state.SkipWithError("no offscreen OpenGL context");
    return;
  }
  set_backend(Backend::GlOffscreen);
  Driver* driver = create_driver();
  Device* device = make_device(driver, 640, 480);
  uint32_t colour = 0xFF000000u;
  for (auto _ : state) {
    // The colour goes up by one each frame, so successive clears differ.
    device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, colour++, 1.0f, 0);
    device->Present(nullptr, nullptr, nullptr, nullptr);
  }
  // What is still queued is drawn before the figure is taken.
  Surface* back = nullptr;
  device->GetBackBuffer(0, BACKBUFFER_TYPE_MONO, &back);
  LockedRect lr;
  back->LockRect(&lr, nullptr, LOCK_READONLY);
  back->UnlockRect();
  back->Release();
  device->Release();
  driver->Release();
  set_backend(Backend::None);
}
BENCHMARK(BM_GlOffscreenClearPresent)->Unit(benchmark::kMicrosecond);

void BM_GlOffscreenGouraudFrame(benchmark::State& state) {
  if (!offscreen_available()) {
    state.SkipWithError("no offscreen OpenGL context");
    return;
  }
  set_backend(Backend::GlOffscreen);
  Driver* driver = create_driver();
  Device* device = make_device(driver, 640, 480);
  Vertex triangles[300];
  // Fills a grid of 10 by 10 cells, each 64 x 48, which covers the 640 x 480 target. Triangle 37
  // falls in column 7, row 3, with corners (448, 144), (508, 144) and (448, 188); the sides of 60
  // and 44 leave a gap of 4 to the next cell.
  for (int t = 0; t < 100; ++t) {
    const float x = static_cast<float>((t % 10) * 64), y = static_cast<float>((t / 10) * 48);
    triangles[t * 3] = {x, y, 0.5f, 1, 0xFFFF0000u};
    triangles[t * 3 + 1] = {x + 60, y, 0.5f, 1, 0xFF00FF00u};
    triangles[t * 3 + 2] = {x, y + 44, 0.5f, 1, 0xFF0000FFu};
  }
  device->SetVertexShader(FVF_XYZRHW | FVF_DIFFUSE);
  device->SetRenderState(RS_LIGHTING, 0);
  // Selecting the diffuse argument alone takes the colour straight from the vertices, so no
  // texture has to be bound.
  device->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
  device->SetTextureStageState(0, TSS_COLORARG1, TA_DIFFUSE);
  for (auto _ : state) {
    // Depth is reset to 1.0 each frame, which leaves the triangles at 0.5 nearer than the cleared
    // buffer.
    device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    device->BeginScene();
    device->DrawPrimitiveUP(PT_TRIANGLELIST, 100, triangles, sizeof(Vertex));
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
  }
  Surface* back = nullptr;
  device->GetBackBuffer(0, BACKBUFFER_TYPE_MONO, &back);
  LockedRect lr;
  back->LockRect(&lr, nullptr, LOCK_READONLY);
  back->UnlockRect();
  back->Release();
  device->Release();
  driver->Release();
  set_backend(Backend::None);
}
BENCHMARK(BM_GlOffscreenGouraudFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
