// The HUD over the recording device: the renderer started at 640 x 480 with the overlay's batch, the
// in-game fonts, a clean engine record and notification table, the HUD's pages as scene pages made from
// small sheets, and a font engine whose text is 7 units a character.
#pragma once

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "match/analysis/notify.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/players/players.h"
#include "match/rules/rules.h"
#include "match/tests/match_fixture.h"
#include "scene/core/safe_frame.h"
#include "scene/core/tests/fixture.h"
#include "scene/graph/models.h"
#include "scene/graph/texture_pool.h"
#include "scene/hud/hud.h"
#include "scene/hud/score.h"
#include "scene/hud/text.h"
#include "scene/match/assets_links.h"
#include "scene/match/fonts.h"
#include "scene/match/render_data.h"
#include "scene/match/score_text.h"
#include "testkit/bytes.h"
#include "testkit/shape_writer.h"

namespace hudtest {

struct Piece {
  const char* name;
  int width, height;
};

// A sheet whose sub-image table names each piece, packed in one row after the white texel "_tu_".
inline std::vector<uint8_t> Sheet(std::initializer_list<Piece> pieces) {
  std::vector<uint8_t> table;
  int x = 0, height = 4;
  auto add = [&](const char* name, int w, int h) {
    const size_t at = table.size();
    table.resize(at + 24, 0);
    testkit::putLe32(table, at, RM2D_code(name));
    testkit::putLe32(table, at + 8, static_cast<uint32_t>(x));
    testkit::putLe32(table, at + 16, static_cast<uint32_t>(w));
    testkit::putLe32(table, at + 20, static_cast<uint32_t>(h));
    x += w + 1;
    height = std::max(height, h);
  };
  add("_tu_", 4, 4);
  for (const Piece& p : pieces) add(p.name, p.width, p.height);
  int width = 1;
  while (width < x) width *= 2;
  int h = 1;
  while (h < height) h *= 2;
  return testkit::ShapeBuilder(125, width, h).subimages(table).build();
}

// A scene object's instance holding pages by code.
class ScenePages {
 public:
  void Add(const char* code, std::vector<uint8_t> shape) {
    shapes_.push_back(std::make_unique<std::vector<uint8_t>>(std::move(shape)));
    pages_.push_back(std::make_unique<SGSM::TexturePage>());
    pages_.back()->image = reinterpret_cast<SHAPE*>(shapes_.back()->data());
    pages_.back()->code = RM2D_code(code);
    instance_.pages[instance_.pageCount++] = pages_.back().get();
  }
  SGSM::ModelInstance* Instance() { return &instance_; }

 private:
  SGSM::ModelInstance instance_;
  std::vector<std::unique_ptr<std::vector<uint8_t>>> shapes_;
  std::vector<std::unique_ptr<SGSM::TexturePage>> pages_;
};

// The indicator page: the shoot-out boxes and every element's pictures; and a score page holding the generic style with a zone's panels,
// the finals style and the added-time signs.
inline std::vector<uint8_t> IndicatorSheet() {
  return Sheet({{"pbox", 12, 22}, {"pb_s", 12, 22}, {"pb_m", 12, 22}, {"pnb1", 180, 30}, {"pnb2", 136, 12},
                {"card", 10, 14}, {"injr", 14, 14}, {"psub", 14, 14}, {"rpit", 120, 78}, {"rdot", 7, 7},
                {"rrng", 11, 11}, {"rh_2", 6, 6}, {"but1", 18, 18}, {"but2", 18, 18}, {"but3", 18, 18},
                {"but4", 18, 18}, {"but8", 18, 18}, {"setp", 64, 22}, {"tact", 14, 14}, {"tctc", 30, 30},
                {"tctt", 30, 30}, {"advt", 96, 22}, {"watr", 40, 40}, {"rply", 10, 10}, {"ind1", 16, 12},
                {"ind2", 16, 12}});
}
inline std::vector<uint8_t> ScoreSheet() {
  return Sheet({{"gen1", 8, 22}, {"gen2", 46, 22}, {"gen3", 30, 22}, {"gen4", 4, 22}, {"gen5", 30, 22},
                {"gen6", 46, 22}, {"gen7", 8, 22}, {"gen8", 56, 6}, {"eur1", 56, 22}, {"eur2", 18, 22},
                {"root", 8, 22}, {"top1", 56, 22}, {"top2", 8, 22}, {"mid1", 56, 22}, {"mid2", 30, 22},
                {"mid3", 8, 22}, {"bot1", 56, 22}, {"bot2", 30, 22}, {"bot3", 8, 22}, {"ext1", 40, 18},
                {"ext2", 40, 18}, {"ext3", 40, 18}, {"ext4", 40, 18}});
}

struct EngineDouble {
  static int& Renders() {
    static int n = 0;
    return n;
  }
  static int Length(const uint16_t* text) {
    int n = 0;
    while (text[n]) ++n;
    return n;
  }
  static bool Measure(const uint16_t* text, int32_t size, int32_t, int32_t* w, int32_t* h) {
    *w = 7 * Length(text);
    *h = size + 2;
    return true;
  }
  static bool Render(const uint16_t* text, int32_t size, int32_t, uint8_t* pixels, int32_t pitch, int32_t boxWidth,
                     int32_t boxHeight, int32_t* w, int32_t* h) {
    ++Renders();
    Measure(text, size, 0, w, h);
    for (int y = 0; y < std::min(*h, boxHeight); ++y)
      std::memset(pixels + y * pitch, 0xFF, 2 * std::min(*w, boxWidth));
    return *w > 0;
  }
  static HudFontEngine Engine() {
    HudFontEngine e;
    e.measure = Measure;
    e.render = Render;
    return e;
  }
};

class HudTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    Start();
    RM2D_init();
    FONTS_init();
    RM_updateSafeFrame();
    // Every test starts on a 4:3 screen with its anchors: a widescreen test leaves both behind.
    SGR_setWidescreen(0);
    HUD_updateAnchors();
    SGR_beginFrame(false);
    std::memset(&g_matchRenderData, 0, sizeof g_matchRenderData);
    g_aiEngine = AiEngineState{};
    g_aiEngine.gameState = 9;
    std::memset(&g_rules.shootout, 0, sizeof g_rules.shootout);
    g_rules.refereeMode = 0;
    TEAM_get(0)->side = 1;  // home attacks towards -z: shown on the left
    TEAM_get(1)->side = 0;
    NOTIFY_reset();
    MATCHEVENT_clearAll();
    MATCHASSETS_setLinks(nullptr);
    HUD_setLinks(nullptr);
    HUD_setFontEngine(nullptr);
    EngineDouble::Renders() = 0;
    for (int side = 0; side < 2; ++side) {
      TeamSheet* sheet = TEAMSHEET_get(side);
      sheet->playerCount = 0;
      sheet->shortName = side == 0 ? "HOM" : "AWY";
      sheet->longName = side == 0 ? "Home United" : "Away Rovers";
    }
    SCORETEXT_init();
  }
  void TearDown() override {
    SCOREPOPUP_sceneRelease();
    GUMBY_sceneRelease();
    HUD_sceneRelease();
    INDICATOR_clearSidePages();
    HUD_setFontEngine(nullptr);
    HUD_setLinks(nullptr);
    MATCHASSETS_setLinks(nullptr);
    NOTIFY_reset();
    MATCHEVENT_clearAll();
    SGR_endFrame();
    FONTS_shutdown();
    RM2D_release();
    SGRDA_destroyAll();
    SceneTest::TearDown();
  }
  // The HUD and its score display as the match scene sets them up.
  void StartHud(int32_t style = 0, int32_t zone = 0) {
    pages.Add("indc", IndicatorSheet());
    pages.Add("gmby", ScoreSheet());
    g_matchRenderData.scoreStyle = style;
    g_matchRenderData.homeZone = zone;
    HUD_sceneInit(pages.Instance());
    GUMBY_sceneInit(pages.Instance());
  }
  // A live row: the slot is team x 11 + index (-1 none).
  static void Row(int32_t index, int32_t slot, int32_t kind, int32_t countdown = 30) {
    const int32_t values[4] = {0, 0, 0, 0};
    ASSERT_TRUE(NOTIFY_setRow(index, slot, kind, countdown, values));
  }

  matchtest::ScopedTunables tunables{{"OPTIONS/VISUALINDICATORS", 1}, {"VYT_FONT_MODE", 0}};
  ScenePages pages;
};

}  // namespace hudtest
