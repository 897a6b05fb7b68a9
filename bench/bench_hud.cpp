// One HUD pass over the recording device inside an open frame, the on-pitch indicators first as the scene
// calls them: the score display (generic style with a zone's panels), the message line, the results
// ticker, the radar with two teams of eleven and the ball, and a notification row of every kind the HUD
// reads (name bars of both sides with their icons and a power bar, two-entry prompts, the panel, added
// time, the ignored kind, the distance, both tactics indicators, markers of both styles, one held at the
// edge, the aim wedge), with the deferred text drawn through the bitmap fonts, as the game draws it. The
// goal is under 0.5 ms a pass.
// bench-deps: scene_hud scene_match scene_players zevo_sim testkit_shape host_window
// bench-options: -fno-rtti
#include <benchmark/benchmark.h>

#include <bit>
#include <cstring>
#include <iterator>
#include <vector>

#include "bench/match_setup.h"
#include "bench/recording_renderer.h"
#include "match/analysis/notify.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/players/players.h"
#include "scene/core/safe_frame.h"
#include "scene/core/sgr.h"
#include "scene/graph/models.h"
#include "scene/graph/texture_pool.h"
#include "scene/hud/elements.h"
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
  bench::RecordingRenderer renderer;
  std::vector<uint8_t> pages[3];
  SGSM::TexturePage page[3];
  SGSM::ModelInstance instance;

  bool Make() {
    if (!renderer.Open()) return false;
    RM2D_init();
    FONTS_init();
    RM_updateSafeFrame();
    pages[0] = sheet({"pbox", "pb_s", "pb_m", "pnb1", "pnb2", "card", "injr", "psub", "rpit", "rdot", "rrng", "rh_2",
                      "but1", "but2", "but3", "but4", "but8", "setp", "tact", "tctc", "tctt", "advt", "watr", "rply",
                      "ind1", "ind2"});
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
    bench::SetUpBallAndPitch();
    bench::MakeTeams();
    for (int side = 0; side < 2; ++side)
      for (int i = 0; i < 11; ++i) {
        AiPlayer* p = TEAM_getPlayer(side, i);
        if (p && p->actor) p->actor->position = {-1500.0f + 300.0f * i, 0.0f, (side ? 1.0f : -1.0f) * (200.0f * i)};
      }
    std::memset(&g_matchRenderData, 0, sizeof g_matchRenderData);
    for (PlayerLook& look : g_matchRenderData.looks) look.verticalScale = 1.0f;
    g_matchRenderData.kits[KIT_HOME].jerseyColour[0] = 3;
    g_matchRenderData.kits[KIT_AWAY].jerseyColour[0] = 41;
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
    for (PromptList* list : {AI_getHomePromptList(), AI_getAwayPromptList()}) {
      list->texts[0] = AI_getPromptText(0), list->buttons[0] = 9;
      list->texts[1] = AI_getPromptText(1), list->buttons[1] = 7;
    }
    TeamKickDisplay* kick = HUD_getTeamKickDisplay(0);
    kick->visibility = 1.0f, kick->power = 0.6f, kick->displayKind = 1, kick->hasHumans = 1;
    auto f = [](float v) { return std::bit_cast<int32_t>(v); };
    // Rows: slot, kind and values (name bars: level, card, injury, substitution; markers: controller; the
    // wedge: angle, x, y, z; the panel: fade lengths; the tactics: team).
    const struct {
      int32_t slot, kind, values[4];
    } rows[] = {{3, 0, {f(0.8f), f(1), 0, 0}}, {14, 0, {f(0.4f), 0, f(1), 0}}, {3, 1, {f(0), 0, 0, 0}},
                {14, 2, {f(25), 0, 0, 0}},     {21, 2, {f(1), 0, 0, 0}},        {-1, 4, {400, 0, 0, 0}},
                {4, 5, {}},                    {15, 6, {}},                     {-1, 7, {f(30), f(20), 0, 0}},
                {-1, 8, {f(0.1f), 0, 0, 1500}}, {-1, 9, {}},                    {-1, 10, {}},
                {-1, 11, {1, 0, 0, 0}},        {-1, 12, {0, 0, 0, 0}},          {-1, 13, {1, 0, 0, 0}},
                {-1, 14, {0, 0, 0, 0}},        {-1, 15, {1, 0, 0, 0}}};
    for (int i = 0; i < static_cast<int>(std::size(rows)); ++i)
      NOTIFY_setRow(i, rows[i].slot, rows[i].kind, 30000, rows[i].values);
    // One marker far off to the side, held at the edge.
    TEAM_getPlayer(1, 10)->actor->position = {90000.0f, 0.0f, 0.0f};
    int32_t mentality[3] = {1, 0, 2};
    MATCHEVENT_fire(MEV_MENTALITY, mentality);
    SGR_beginFrame(false);
    float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1500, -3000, 1};
    Mat44 m;
    std::memcpy(&m, view, sizeof view);
    SGR_setViewMatrix(m);
    SGR_setPerspective(35.0f, 20.0f, 50000.0f);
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
    INDICATOR_renderLines();
    host::gfx::RecordingScript& script = hud.renderer.script;
    draws += script.Count(host::gfx::Op::DrawPrimitiveUP) + script.Count(host::gfx::Op::DrawIndexedPrimitiveUP);
    ++passes;
    // Keep the ticker running and the log from growing: neither is part of the pass.
    if (!SCOREPOPUP_isRunning()) {
      OtherResultsPayload results{};
      results.count = 4;
      MATCHEVENT_fire(MEV_OTHER_RESULTS, &results);
    }
    script.ClearLog();
  }
  // What a pass drew: the device's draw calls, and whether the score display and the ticker were among it.
  const HudPassStats& stats = HUD_getPassStats();
  state.counters["draws/pass"] = passes ? static_cast<double>(draws) / static_cast<double>(passes) : 0.0;
  state.counters["score"] = stats.score;
  state.counters["ticker"] = stats.ticker;
  state.counters["rows drawn"] = stats.promptRows + stats.panelRows + stats.distanceRows + stats.toggleRows +
                                 stats.compassRows + (stats.nameBarRows[0] >= 0) + (stats.nameBarRows[1] >= 0);
  state.counters["radar dots"] = RADAR_lastDrawn().dots;
}
BENCHMARK(BM_HudPass)->Unit(benchmark::kMicrosecond);

}  // namespace
