// SGSM_drawScene of the generated match scene ("data/BEscene.cs" of the sample data, bound through the
// render manager's resolver, its models and textures loaded from the sample's files) over the recording
// device, from a broadcast camera, inside an open frame: one frame's show checks, LOD updates and render-slot walk with every
// part drawn. The goal is under 1.5 ms a frame.
// bench-deps: zevo_game_libs host_window
// bench-options: -fno-rtti
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/system/allocator.h"
#include "host/gfx/recording.h"
#include "host/window/window.h"
#include "scene/core/sgr.h"
#include "scene/graph/models.h"
#include "scene/graph/scene_loader.h"
#include "scene/graph/tests/scene_files_double.h"
#include "scene/graph/texture_pool.h"
#include "scene/match/render_manager.h"

namespace {

std::vector<uint8_t> bytesOf(const std::string& name) {
  std::ifstream in(std::string(ZEVO_GAME_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}


struct MatchScene {
  host::gfx::RecordingScript script;
  host::Window* window = nullptr;
  scenetest::MemoryFiles files;
  std::vector<uint8_t> package, image;
  SGSM::Scene* scene = nullptr;

  bool Make() {
    System::RealMemory::Create(64 << 20);
    host::gfx::use_recording(&script);
    if (!host::video_init()) return false;
    window = host::window_create("bench", 0, 0, 640, 480, host::WINDOW_HIDDEN, nullptr, nullptr);
    SGR_setMainWindow(window);
    SGR_init();
    package = bytesOf("data/qvglrm.big");
    if (!SGR_takeRenderMethodPackage(package.data(), static_cast<uint32_t>(package.size()), nullptr)) return false;
    SGSM_createTexturePool(1);
    files.fetch = bytesOf;
    SGSM_setSceneFiles(&files);
    image = bytesOf("data/BEscene.cs");
    scene = SGSM_loadScene(image.data(), static_cast<uint32_t>(image.size()), RM_getSceneBinding);
    if (!scene) return false;
    SGSM_requestSceneFiles(scene);
    files.RunPass();
    SGSM_initScene(scene);
    // The broadcast camera over the halfway line.
    const float eye[3] = {0.0f, 1100.0f, 3600.0f};
    float view[16];
    RM_viewMatrix(eye, -0.3f, 0.0f, 0.0f, view);
    Mat44 m;
    std::copy(view, view + 16, m.m);
    SGR_setViewMatrix(m);
    SGR_setPerspective(35.0f, 20.0f, 50000.0f);
    return true;
  }
};

MatchScene& matchScene() {
  static MatchScene s;
  static const bool made = s.Make();
  if (!made) std::fprintf(stderr, "the sample's match scene could not be loaded from %s\n", ZEVO_GAME_DIR);
  return s;
}

void BM_DrawTheMatchScene(benchmark::State& state) {
  MatchScene& s = matchScene();
  if (!s.scene) {
    state.SkipWithError("no scene");
    return;
  }
  // One open frame, as the render manager's frame has it when the scene is drawn.
  SGR_beginFrame(true);
  for (auto _ : state) SGSM_drawScene(s.scene);
  SGR_endFrame();
  state.counters["slots"] = static_cast<double>(SGSM_getRenderSlotCount(s.scene));
  state.counters["active objects"] = static_cast<double>(SGSM_getSceneStats(s.scene).activeObjects);
}
BENCHMARK(BM_DrawTheMatchScene)->Unit(benchmark::kMicrosecond);

}  // namespace
