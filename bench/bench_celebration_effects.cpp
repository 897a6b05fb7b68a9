// One frame of the celebration effects over the recording device inside an open frame, as the stadium
// scene calls them (the update with the first draw list, then the second list): the glows, floodlights,
// pin lights (always on here), the sun and the camera flashes over tags laid out as a stadium's, and the
// balloons at their full count, a thousand a side, every one in view. The goal is under 1 ms a frame.
// bench-deps: scene_effects scene_match scene_players zevo_sim testkit_shape host_window
// bench-options: -fno-rtti
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/recording_renderer.h"
#include "match/core/engine_state.h"
#include "scene/core/overlay.h"
#include "scene/core/sgr.h"
#include "scene/effects/balloons.h"
#include "scene/effects/effects.h"
#include "scene/effects/glows.h"
#include "scene/effects/tags.h"
#include "scene/match/assets_links.h"
#include "scene/match/render_data.h"
#include "testkit/shape_writer.h"

namespace {

// A sheet naming each picture (all 16 x 16) in one row.
std::vector<uint8_t> sheet(std::initializer_list<const char*> names) {
  return testkit::ShapeBuilder(125, 128, 16).subimages(testkit::subImageRow(names, 16, 16)).build();
}

std::string point(float x, float y, float z) {
  return std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + "\n";
}

// Tags of a stadium seen from its side: twelve points in each glow, lamp and pin-light tag (the lamps
// aimed near the camera, so that they flare), the sun ahead and four flash areas.
std::string stadiumTags() {
  std::string body;
  int32_t count = 0;
  for (char stand : std::string("ABCD")) {
    const float y = 1200.0f + 100.0f * static_cast<float>(stand - 'A');
    for (const char* base : {"AtmosGlow", "PinLight"}) {
      body += base + std::string(1, stand) + " 12 Position\n";
      for (int32_t i = 0; i < 12; ++i) body += point(-3000.0f + 500.0f * static_cast<float>(i), y, -4000.0f);
      ++count;
    }
    body += "LightGlow" + std::string(1, stand) + " 12 Position Direction\n";
    for (int32_t i = 0; i < 12; ++i) {
      const std::string p = point(-3000.0f + 500.0f * static_cast<float>(i), 1500.0f, -4000.0f);
      body += p.substr(0, p.size() - 1) + " 0 -0.3 0.95\n";
    }
    ++count;
  }
  body += "Sun 1 Position\n" + point(0, 8000, -60000);
  ++count;
  const char* corners[4] = {"TL", "TR", "BL", "BR"};
  for (int32_t c = 0; c < 4; ++c) {
    body += std::string("CamFlash") + corners[c] + " 4 Position\n";
    for (int32_t k = 0; k < 4; ++k)
      body += point(-3000.0f + 1500.0f * static_cast<float>(k) + (c % 2 ? 1000.0f : 0.0f), c < 2 ? 600.0f : 200.0f,
                    -3500.0f);
    ++count;
  }
  return std::to_string(count) + "\n" + body;
}

struct Stage {
  bench::RecordingRenderer renderer;
  std::vector<uint8_t> light, balloon;

  bool Make() {
    if (!renderer.Open()) return false;
    if (SGR_getDisplay() == nullptr) return false;
    std::memset(&g_matchRenderData, 0, sizeof g_matchRenderData);
    g_matchRenderData.teamEffectAsset[0] = 1;
    g_matchRenderData.teamEffectAsset[1] = 8;
    // A live camera situation, so that the lights are on.
    MatchAssetsLinks links;
    links.cameraSituation = [] { return 1; };
    MATCHASSETS_setLinks(&links);
    const std::string tags = stadiumTags();
    if (!TAG_parse(tags.data(), tags.size())) return false;
    EFFECTS_matchEnter();
    light = sheet({"atms", "glwl", "glwc", "pinl", "sunl", "sunb", "flsh"});
    balloon = sheet({"blns"});
    const EffectsSceneObject lightObject{EFFECTS_code("lght"), reinterpret_cast<SHAPE*>(light.data())};
    const EffectsSceneObject balloonObject{EFFECTS_code("blns"), reinterpret_cast<SHAPE*>(balloon.data())};
    EffectsSceneContext context;
    context.groupCount = 6;
    context.groups[0] = &balloonObject;
    context.objectCounts[0] = 1;
    context.groups[5] = &lightObject;
    context.objectCounts[5] = 1;
    // The camera at (0, 800, 3000) looking down -z.
    SGR_beginFrame(false);
    SGR_setViewMatrix(Mat44{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -800, -3000, 1}});
    SGR_setPerspective(60.0f, 20.0f, 100000.0f);
    g_matchRenderData.cameraView[1] = 800.0f;
    g_matchRenderData.cameraView[2] = 3000.0f;
    EFFECTS_sceneLoad(context);
    Effects::RM::PinLightEffect().alwaysOn = true;
    // Every balloon in the air in front of the camera, floating without lift so that none leaves.
    Effects::RM::Balloons& b = Effects::RM::BalloonsEffect();
    b.SetKindEnabled(0, true);
    for (int32_t team = 0; team < 2; ++team) {
      b.teams[team].maxBalloons = Effects::RM::Balloons::kPerTeam;
      for (int32_t i = 0; i < Effects::RM::Balloons::kPerTeam; ++i) {
        Effects::RM::Balloons::Balloon& o = b.teams[team].balloons[i];
        o = Effects::RM::Balloons::Balloon{};
        o.x = -2000.0f + 100.0f * static_cast<float>(i % 40);
        o.y = 300.0f + 60.0f * static_cast<float>(i / 40);
        o.z = team ? -500.0f : -1000.0f;
        o.colour[0] = 0xDD, o.colour[3] = 0xFF;
        o.age = 1.0f;
      }
    }
    return true;
  }
};

// The stage, made on first use; null when no device could be made.
Stage* stage() {
  static Stage fx;
  static const bool made = fx.Make();
  return made ? &fx : nullptr;
}

void BM_CelebrationEffectsFrame(benchmark::State& state) {
  Stage* fx = stage();
  if (fx == nullptr) return state.SkipWithError("no device");
  Effects::RM::DrawArray& d = Effects::RM::SharedDrawArray();
  const int32_t before = d.trianglesDrawn;
  size_t frames = 0;
  for (auto _ : state) {
    ++g_aiEngine.matchTick;
    EFFECTS_updateAndDrawFirst();
    EFFECTS_drawSecond();
    ++frames;
    // Keep the device's log from growing: it is not part of the frame.
    fx->renderer.script.ClearLog();
  }
  const Effects::RM::Balloons& b = Effects::RM::BalloonsEffect();
  state.counters["balloons"] = b.Living(0) + b.Living(1);
  state.counters["triangles/frame"] =
      frames ? static_cast<double>(d.trianglesDrawn - before) / static_cast<double>(frames) : 0.0;
}
BENCHMARK(BM_CelebrationEffectsFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
