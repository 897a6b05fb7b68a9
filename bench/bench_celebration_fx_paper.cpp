// The paper and the fireworks of a celebration at their full counts over the recording device inside an
// open frame, each one update and one render as the scene's effect callbacks run them: every ribbon of
// the stands (128 confetti strips and 128 streamers in each of the four stands), the 400 flakes before the
// camera, and the fireworks with all 25 sky slots burning beside the stands' flares and the roof's volley.
// The goal is under 1 ms for everything together.
// bench-deps: scene_effects scene_players scene_match zevo_sim testkit_shape host_window
// bench-options: -fno-rtti
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bench/recording_renderer.h"
#include "scene/core/overlay.h"
#include "scene/core/sgr.h"
#include "scene/effects/camera_confetti.h"
#include "scene/effects/effects.h"
#include "scene/effects/fireworks.h"
#include "scene/effects/strips.h"
#include "scene/effects/tags.h"
#include "scene/match/render_data.h"
#include "scene/match/render_manager.h"
#include "testkit/bytes.h"
#include "testkit/shape_writer.h"

namespace {

using Effects::RM::CameraConfetti;
using Effects::RM::Fireworks;
using Effects::RM::StandStrips;

std::vector<uint8_t> atlas(std::initializer_list<const char*> images) {
  std::vector<uint8_t> table;
  uint32_t x = 0;
  for (const char* image : images) {
    table.resize(table.size() + 24, 0);
    const size_t at = table.size() - 24;
    testkit::putLe32(table, at, EFFECTS_code(image));
    testkit::putLe32(table, at + 8, x);
    testkit::putLe32(table, at + 16, 16);
    testkit::putLe32(table, at + 20, 16);
    x += 16;
  }
  return testkit::ShapeBuilder(125, 64, 16).subimages(table).build();
}

// 128 points along each stand of a 4000 x 6000 ground, the stands 1000 high.
std::string standTags(const char* base, float height) {
  std::string out;
  const char letters[4] = {'A', 'B', 'C', 'D'};
  for (int stand = 0; stand < 4; ++stand) {
    out += std::string(base) + letters[stand] + " 128 Position\n";
    for (int i = 0; i < 128; ++i) {
      const float along = -1.0f + 2.0f * static_cast<float>(i) / 127.0f;
      const float x = stand < 2 ? along * 2000.0f : (stand == 2 ? -2500.0f : 2500.0f);
      const float z = stand < 2 ? (stand == 0 ? -3500.0f : 3500.0f) : along * 3000.0f;
      out += std::to_string(x) + " " + std::to_string(height) + " " + std::to_string(z) + "\n";
    }
  }
  return out;
}

struct Celebration {
  bench::RecordingRenderer renderer;
  std::vector<uint8_t> sheets[4];

  bool Make() {
    if (!renderer.Open()) return false;
    RM2D_init();
    std::memset(&g_matchRenderData, 0, sizeof g_matchRenderData);
    g_matchRenderData.teamEffectAsset[0] = 7;
    g_matchRenderData.teamEffectAsset[1] = 9;
    const int32_t owners[4] = {0, 1, 0, 1};
    EFFECTS_setStandOwners(owners);
    const std::string tags = standTags("Confetti", 900.0f) + standTags("Streamers", 700.0f) +
                             "FireworkFlare 8 Position\n" + [] {
                               std::string s;
                               for (int i = 0; i < 8; ++i) s += std::to_string(-1750 + 500 * i) + " 1000 -3500\n";
                               return s;
                             }() + "FireworkRoof 8 Position\n" + [] {
                               std::string s;
                               for (int i = 0; i < 8; ++i) s += std::to_string(-1750 + 500 * i) + " 1800 3500\n";
                               return s;
                             }() + "FireworkSkyTL 1 Position\n-3000 4000 -5000\nFireworkSkyBR 1 Position\n3000 3000 0\n";
    if (!TAG_parse(("12\n" + tags).data(), tags.size() + 3)) return false;
    Effects::RM::SharedDrawArray().Init();
    sheets[0] = atlas({"lbcf"});
    sheets[1] = atlas({"conf"});
    sheets[2] = atlas({"strm"});
    sheets[3] = atlas({"sprk", "smke"});
    auto shape = [this](int i) { return reinterpret_cast<SHAPE*>(sheets[i].data()); };
    EFFECTS_addAtlas(1, {EFFECTS_code("lbcf"), shape(0)});
    for (int group : {2, 3}) {
      EFFECTS_addAtlas(group, {EFFECTS_code("conf"), shape(1)});
      EFFECTS_addAtlas(group, {EFFECTS_code("strm"), shape(2)});
    }
    EFFECTS_addAtlas(4, {EFFECTS_code("fwks"), shape(3)});
    Effects::RM::RegisterBuiltIns();
    EFFECTS_sceneLoad(EffectsSceneContext{});

    // Everything on at its fullest: both teams' paper, 50 flakes in each of the eight groups, every kind
    // of fireworks with the sky slots fired.
    for (StandStrips* e : {static_cast<StandStrips*>(&Effects::RM::ConfettiEffect()),
                           static_cast<StandStrips*>(&Effects::RM::StreamersEffect())}) {
      e->SetEnabled(true);
      e->teamChoice[0] = e->teamChoice[1] = 2;
    }
    CameraConfetti& flakes = Effects::RM::CameraConfettiEffect();
    flakes.SetEnabled(true);
    for (int32_t& n : flakes.groupCount) n = CameraConfetti::kFlakesPerGroup;
    Fireworks& fireworks = Effects::RM::FireworksEffect();
    fireworks.SetEnabled(true);
    fireworks.Step(2.8f);

    SGR_beginFrame(false);
    // The broadcast camera behind the touchline, looking over the pitch at a stand.
    const float eye[3] = {0.0f, 1500.0f, 5000.0f};
    const float heading = 0.0f, pitch = -0.15f;
    for (int k = 0; k < 3; ++k) g_matchRenderData.cameraView[k] = eye[k];
    g_matchRenderData.cameraView[6] = heading;
    g_matchRenderData.cameraView[7] = pitch;
    Mat44 view;
    RM_viewMatrix(eye, pitch, heading, 0.0f, view.m);
    SGR_setViewMatrix(view);
    SGR_setPerspective(40.0f, 20.0f, 50000.0f);
    EFFECTS_snapshotCamera();
    return true;
  }
};

Celebration& celebration(benchmark::State& state) {
  static Celebration c;
  static const bool made = c.Make();
  if (!made) state.SkipWithError("no device");
  return c;
}

template <typename F>
void run(benchmark::State& state, F pass) {
  host::gfx::RecordingScript& script = celebration(state).renderer.script;
  size_t draws = 0, passes = 0;
  for (auto _ : state) {
    pass();
    draws += script.Count(host::gfx::Op::DrawPrimitiveUP) + script.Count(host::gfx::Op::DrawIndexedPrimitiveUP) +
             script.Count(host::gfx::Op::DrawPrimitive);
    ++passes;
    script.ClearLog();
  }
  state.counters["draws/pass"] = passes ? static_cast<double>(draws) / static_cast<double>(passes) : 0.0;
}

void BM_PaperStrips(benchmark::State& state) {
  StandStrips& confetti = Effects::RM::ConfettiEffect();
  StandStrips& streamers = Effects::RM::StreamersEffect();
  run(state, [&] {
    for (StandStrips* e : {&confetti, &streamers}) {
      e->Update(1.0f);
      e->Render();
    }
  });
  state.counters["strips"] = confetti.stripsDrawn + streamers.stripsDrawn;
}
BENCHMARK(BM_PaperStrips)->Unit(benchmark::kMicrosecond);

void BM_CameraConfetti(benchmark::State& state) {
  CameraConfetti& flakes = Effects::RM::CameraConfettiEffect();
  run(state, [&] {
    flakes.Update(1.0f);
    flakes.Render();
  });
  state.counters["flakes"] = flakes.flakesDrawn;
}
BENCHMARK(BM_CameraConfetti)->Unit(benchmark::kMicrosecond);

void BM_Fireworks(benchmark::State& state) {
  Fireworks& fireworks = Effects::RM::FireworksEffect();
  run(state, [&] {
    // A roof volley runs once per command: keep it burning.
    fireworks.roofOn = true;
    fireworks.Step(1.0f / 60.0f);
    fireworks.Render();
  });
  state.counters["sprites"] = fireworks.spritesDrawn;
}
BENCHMARK(BM_Fireworks)->Unit(benchmark::kMicrosecond);

// All of it in one pass: the goal of under 1 ms is for this one.
void BM_PaperAndFireworks(benchmark::State& state) {
  StandStrips& confetti = Effects::RM::ConfettiEffect();
  StandStrips& streamers = Effects::RM::StreamersEffect();
  CameraConfetti& flakes = Effects::RM::CameraConfettiEffect();
  Fireworks& fireworks = Effects::RM::FireworksEffect();
  run(state, [&] {
    fireworks.roofOn = true;
    for (Effects::RM::Effect* e : {static_cast<Effects::RM::Effect*>(&confetti), static_cast<Effects::RM::Effect*>(&flakes),
                                   static_cast<Effects::RM::Effect*>(&streamers)})
      e->Update(1.0f);
    fireworks.Step(1.0f / 60.0f);
    for (Effects::RM::Effect* e : {static_cast<Effects::RM::Effect*>(&confetti), static_cast<Effects::RM::Effect*>(&flakes),
                                   static_cast<Effects::RM::Effect*>(&streamers), static_cast<Effects::RM::Effect*>(&fireworks)})
      e->Render();
  });
}
BENCHMARK(BM_PaperAndFireworks)->Unit(benchmark::kMicrosecond);

}  // namespace
