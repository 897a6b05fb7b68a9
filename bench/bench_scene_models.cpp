// The scene's model instances over the recording device: one frame's LOD update and layer drawing of
// 120 instances of four parts each (two LOD levels in one group, two layers), placed at sizes that
// change their LOD entry now and then, as the players, flags and stadium pieces of a match are. The
// parts' models carry a light block and a computation index, so the lighting kind is applied at every
// draw. The goal is under 0.3 ms a frame.
// bench-deps: scene_graph testkit_base host_window
// bench-options: -fno-rtti
#include <benchmark/benchmark.h>

#include <list>
#include <vector>

#include "foundation/system/allocator.h"
#include "host/gfx/recording.h"
#include "host/window/window.h"
#include "scene/core/sgr.h"
#include "scene/graph/models.h"
#include "scene/graph/tests/model_objects.h"

namespace {

struct Scene {
  host::gfx::RecordingScript script;
  host::Window* window = nullptr;
  std::list<std::vector<uint8_t>> objects;
  std::vector<ModelInstance*> instances;
  std::vector<Mat44> matrices;

  bool Make() {
    System::RealMemory::Create(32 << 20);
    host::gfx::use_recording(&script);
    if (!host::video_init()) return false;
    window = host::window_create("bench", 0, 0, 640, 480, host::WINDOW_HIDDEN, nullptr, nullptr);
    SGR_setMainWindow(window);
    SGR_init();
    const char* names[4] = {"head", "body", "legs", "shad"};
    for (int p = 0; p < 4; ++p)
      objects.push_back(scenetest::modelObject(names[p], 1.0f, {{"Light", "l0", 112}, {"ComputationIndex", "ci", 4}}));
    matrices.resize(120);
    for (int i = 0; i < 120; ++i) {
      ModelInstance* instance = SGSM_createModelInstance("play");
      int p = 0;
      for (std::vector<uint8_t>& o : objects) {
        PartModel* part = SGSM_addPartModel(instance, 0, p < 2 ? 7 : 5, o.data(), o.data(),
                                            static_cast<uint32_t>(o.size()), nullptr, names[p], 0);
        SGSM_setPartLodValues(part, p % 2 ? 40.0f : -1.0f, p % 2 ? 0.0f : 40.0f);
        ++p;
      }
      SGSM_setLodEntry(instance, 0, 0, -1.0f, 40.0f);
      SGSM_setLodEntry(instance, 0, 1, 40.0f, 0.0f);
      SGSM_setInstanceBounds(instance, {0, 0, 0}, 0.0f);
      SGSM_sortInstanceParts(instance);
      matrices[static_cast<size_t>(i)] = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
      SGSM_setInstanceMatrix(instance, &matrices[static_cast<size_t>(i)]);
      instances.push_back(instance);
    }
    return true;
  }
};

Scene& scene() {
  static Scene s;
  static const bool made = s.Make();
  (void)made;
  return s;
}

void BM_LodAndLayersOf120Instances(benchmark::State& state) {
  Scene& s = scene();
  const float scale = SGR_getProjectionScale();
  int frame = 0;
  for (auto _ : state) {
    ++frame;
    for (size_t i = 0; i < s.instances.size(); ++i) {
      // Sizes from 20 to 60: about half the instances on each LOD level, some crossing each frame.
      const float size = 20.0f + static_cast<float>((i * 7 + static_cast<size_t>(frame)) % 40);
      s.matrices[i].m[14] = -scale / size;
      SGSM_updateInstanceLod(s.instances[i]);
    }
    int drawn = 0;
    for (ModelInstance* instance : s.instances) {
      drawn += SGSM_drawInstanceLayer(instance, 5);
      drawn += SGSM_drawInstanceLayer(instance, 7);
    }
    benchmark::DoNotOptimize(drawn);
  }
  state.SetItemsProcessed(state.iterations() * 120);
}
BENCHMARK(BM_LodAndLayersOf120Instances)->Unit(benchmark::kMicrosecond);

}  // namespace
