// One HUD pass over the recording device inside an open frame: the score display (generic style with a
// zone's panels), the message line, the results ticker and a notification row of every kind the HUD
// reads (name bars of both sides, prompts, the panel, added time, the ignored kind, the distance, both
// tactics indicators, and the rows the on-pitch indicators draw), with the deferred text drawn through
// the bitmap fonts, as the game draws it. The goal is under 0.5 ms a pass.
// bench-deps: scene_hud scene_match scene_standin zevo_sim testkit_shape host_window
// bench-options: -fno-rtti
#include <benchmark/benchmark.h>

#include <cstring>
#include <iterator>
#include <vector>

#include "foundation/system/allocator.h"
#include "foundation/tunables/mirelin.h"
#include "host/gfx/recording.h"
#include "host/window/window.h"
#include "match/analysis/notify.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/players/players.h"
#include "scene/core/safe_frame.h"
#include "scene/core/sgr.h"
#include "scene/graph/models.h"
#include "scene/graph/texture_pool.h"
#include "scene/hud/hud.h"
#include "scene/hud/score.h"
#include "scene/match/fonts.h"
#include "scene/match/render_data.h"
#include "scene/match/score_text.h"
#include "testkit/bytes.h"
#include "testkit/shape_writer.h"

namespace {

// A sheet naming each picture (all 24 x 20) in one row after the white texel.
std::vector<uint8_t> sheet(std::initializer_list<const char*> names) {
  std::vector<uint8_t> table(24, 0);
  testkit::putLe32(table, 0, RM2D_code("_tu_"));
  testkit::putLe32(table, 16, 4);
  testkit::putLe32(table, 20, 4);
  uint32_t x = 5;
  for (const char* name : names) {
    table.resize(table.size() + 24, 0);
    testkit::putLe32(table, table.size() - 24, RM2D_code(name));
    testkit::putLe32(table, table.size() - 16, x);
    testkit::putLe32(table, table.size() - 8, 24);
    testkit::putLe32(table, table.size() - 4, 20);
    x += 25;
  }
  return testkit::ShapeBuilder(125, 1024, 32).subimages(table).build();
}

struct Hud {
  host::gfx::RecordingScript script;
  host::Window* window = nullptr;
  alignas(8) char tunables[Mirelin::GlobalBlockBytes()];
  std::vector<uint8_t> pages[3];
  SGSM::TexturePage page[3];
  SGSM::ModelInstance instance;

  bool Make() {
    System::RealMemory::Create(64 << 20);
    Mirelin::Instance().InitInPlace(Mirelin::kGlobalMaxKeys, tunables, sizeof tunables, nullptr, 0, nullptr);
    host::gfx::use_recording(&script);
    if (!host::video_init()) return false;
    window = host::window_create("bench", 0, 0, 640, 480, host::WINDOW_HIDDEN, nullptr, nullptr);
    SGR_setMainWindow(window);
    SGR_init();
    RM2D_init();
    FONTS_init();
    RM_updateSafeFrame();
    pages[0] = sheet({"pbox", "pb_s", "pb_m"});
    pages[1] = sheet({"gen1", "gen2", "gen3", "gen4", "gen5", "gen6", "gen7", "gen8", "eur1", "eur2", "ext1", "ext2",
                      "ext3", "ext4"});
    pages[2] = sheet({"top1", "top2", "top4", "mid1", "mid2", "mid4", "mid5", "mid6", "bot1", "bot2", "bot4", "bot5",
                      "bot6"});
    const char* codes[3] = {"indc", "gmby", "scre"};
    for (int i = 0; i < 3; ++i) {
      page[i].image = reinterpret_cast<SHAPE*>(pages[i].data());
      page[i].code = RM2D_code(codes[i]);
      instance.pages[instance.pageCount++] = &page[i];
    }
    for (int side = 0; side < 2; ++side) {
      TeamSheet* s = TEAMSHEET_get(side);
      s->shortName = side ? "AWY" : "HOM";
      s->longName = side ? "Away Rovers" : "Home United";
    }
    std::memset(&g_matchRenderData, 0, sizeof g_matchRenderData);
    g_matchRenderData.homeZone = 3;
    g_matchRenderData.timeShown = 1;
    g_matchRenderData.radarShown = 1;
    g_matchRenderData.clock[0] = 67 * 60 + 12;
    g_matchRenderData.sides[0].goals = 2;
    g_matchRenderData.sides[1].goals = 1;
    SCORETEXT_init();
    SCORETEXT_updateClock();
    g_aiEngine.gameState = 9;
    g_aiEngine.clock.stoppageSeconds = 180;
    TEAM_get(0)->side = 1;
    TEAM_get(1)->side = 0;
    HudLinks links;
    links.message = [](const char** text) {
      *text = "Paused by the other player";
      return true;
    };
    links.otherMatchList = [] { return true; };
    links.otherResult = [](const uint8_t*, int32_t out[6]) {
      out[0] = 2, out[1] = 2, out[2] = 1, out[3] = 2;
      return true;
    };
    links.teamName = [](int32_t id) { return id == 1 ? "Northern Lights" : "Southern Cross"; };
    HUD_setLinks(&links);
    HUD_sceneInit(&instance);
    GUMBY_sceneInit(&instance);
    SCOREPOPUP_sceneInit(&instance);
    OtherResultsPayload results{};
    results.count = 4;
    MATCHEVENT_fire(MEV_OTHER_RESULTS, &results);
    NOTIFY_reset();
    const int32_t values[4] = {0, 0, 0, 0};
    const int32_t rows[][2] = {{3, 0},   {14, 0},  {3, 1},   {14, 2},  {-1, 4},  {-1, 5},  {-1, 6},  {-1, 7},
                               {-1, 8},  {-1, 9},  {-1, 10}, {-1, 11}, {-1, 12}, {-1, 13}, {-1, 14}, {-1, 15}};
    for (int i = 0; i < static_cast<int>(std::size(rows)); ++i) NOTIFY_setRow(i, rows[i][0], rows[i][1], 30000, values);
    SGR_beginFrame(false);
    return true;
  }
};

void BM_HudPass(benchmark::State& state) {
  static Hud hud;
  static const bool made = hud.Make();
  if (!made) {
    state.SkipWithError("no device");
    return;
  }
  size_t draws = 0, passes = 0;
  for (auto _ : state) {
    HUD_sceneRender();
    draws += hud.script.Count(host::gfx::Op::DrawPrimitiveUP) + hud.script.Count(host::gfx::Op::DrawIndexedPrimitiveUP);
    ++passes;
    // Keep the ticker running and the log from growing: neither is part of the pass.
    if (!SCOREPOPUP_isRunning()) {
      OtherResultsPayload results{};
      results.count = 4;
      MATCHEVENT_fire(MEV_OTHER_RESULTS, &results);
    }
    hud.script.ClearLog();
  }
  // What a pass drew: the device's draw calls, and whether the score display and the ticker were among it.
  const HudPassStats& stats = HUD_getPassStats();
  state.counters["draws/pass"] = passes ? static_cast<double>(draws) / static_cast<double>(passes) : 0.0;
  state.counters["score"] = stats.score;
  state.counters["ticker"] = stats.ticker;
  state.counters["rows drawn"] = stats.promptRows + stats.panelRows + stats.distanceRows + stats.toggleRows +
                                 stats.compassRows + (stats.nameBarRows[0] >= 0) + (stats.nameBarRows[1] >= 0);
}
BENCHMARK(BM_HudPass)->Unit(benchmark::kMicrosecond);

}  // namespace
