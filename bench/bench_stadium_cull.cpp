// The stadium's per-frame culling over the recording device: the camera box compared with the current
// viewport and the ten groups' boxes tested against the frustum, each group full (19 parts) and spread
// round the pitch, with the view turning a little every frame and the lens widening past its margin now
// and then so that the frustum is rebuilt. The goal is under 20 microseconds a frame.
// bench-deps: zevo_game_libs host_window
// bench-options: -fno-rtti
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "foundation/system/allocator.h"
#include "host/gfx/recording.h"
#include "host/window/window.h"
#include "qvgl/render/viewport.h"
#include "scene/core/sgr.h"
#include "scene/stadium/stadium.h"

namespace {

struct Stadium {
  host::gfx::RecordingScript script;
  host::Window* window = nullptr;
  uint8_t records[STADIUM_CULL_GROUPS][STADIUM_CULL_PARTS][4] = {};

  bool Make() {
    System::RealMemory::Create(16 << 20);
    host::gfx::use_recording(&script);
    if (!host::video_init()) return false;
    window = host::window_create("bench", 0, 0, 640, 480, host::WINDOW_HIDDEN, nullptr, nullptr);
    SGR_setMainWindow(window);
    SGR_init();
    if (!SGR_getDisplay()) return false;
    STADIUM_resetCullGroups();
    STADIUM_resetCameraBox();
    for (int g = 0; g < STADIUM_CULL_GROUPS; ++g) {
      const float turn = 6.2831853f * static_cast<float>(g) / STADIUM_CULL_GROUPS;
      const std::string name = std::string("part_STDCULL") + kStadiumCullGroupNames[g];
      for (int p = 0; p < STADIUM_CULL_PARTS; ++p) {
        const float x = 4000.0f * std::sin(turn) + 40.0f * static_cast<float>(p), z = 6000.0f * std::cos(turn);
        const float lo[3] = {x - 300.0f, 0.0f, z - 300.0f}, hi[3] = {x + 300.0f, 1500.0f, z + 300.0f};
        STADIUM_addCullPart(name.c_str(), records[g][p], lo, hi);
      }
    }
    SGR_setPerspective(40.0f, 50.0f, 30000.0f);
    return true;
  }
};

void BM_StadiumCullingFrame(benchmark::State& state) {
  static Stadium stadium;
  static const bool made = stadium.Make();
  if (!made) {
    state.SkipWithError("no recording device");
    return;
  }
  int frame = 0;
  for (auto _ : state) {
    // The camera turns slowly over the pitch; every 200th frame the lens widens beyond its margin.
    const float heading = 0.002f * static_cast<float>(frame);
    Mat44 view;
    Vec4 eye = {0.0f, -1200.0f, 0.0f, 1.0f};
    view = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    MAT44_rotatey(&view, heading, &view);
    MAT44_translate(&view, &eye, &view);
    SGR_setViewMatrix(view);
    if (frame % 200 == 0) SGR_setPerspective(frame % 400 == 0 ? 40.0f : 50.0f, 50.0f, 30000.0f);
    STADIUM_updateCulling();
    benchmark::DoNotOptimize(stadium.records[0][0][2]);
    ++frame;
  }
}
BENCHMARK(BM_StadiumCullingFrame);

}  // namespace
