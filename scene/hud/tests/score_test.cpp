// The score display and its styles, the added-time sign, the shoot-out tally and the results ticker.
#include <string>

#include "hud_fixture.h"

namespace {

using hudtest::HudTest;

// The absolute top-left corner of each piece of a layout, as NODE_draw places them (no repeats).
void corners(HudLayout& layout, const HudLayoutPiece* table, float out[][2]) {
  for (int32_t i = 0; i < layout.Count(); ++i) {
    const RM2D::PictureNode* n = layout.Piece(i);
    const int8_t parent = table[i].parent;
    out[i][0] = n->x + (parent >= 0 ? out[parent][0] : 0.0f);
    out[i][1] = n->y + (parent >= 0 ? out[parent][1] : 0.0f);
  }
}

// The widest x the pending batch reaches, in canvas units of a 640-wide screen.
float pendingRight() {
  float right = 0;
  for (int32_t v = 0; v < RM2D_pendingTriangles() * 3; ++v) right = std::max(right, RM2D_pendingPositions()[4 * v]);
  return right;
}

TEST_F(HudTest, EveryStyleFindsItsPiecesAndItsFiveTexts) {
  // Each style's pieces by name; the generic style's panels come from the zone.
  const std::vector<std::vector<std::string>> names = {
      {"gen1", "eur1", "eur2", "gen2", "gen3", "gen4", "gen5", "gen6", "gen7", "gen8"},
      {"bra1", "br1a", "bra2", "bra3", "bra4", "bra5", "bra7", "bra9", "br11", "bra6", "bra8", "br10", "br12"},
      {"eng1", "eng2", "eng3", "eng4", "eng5", "eng6", "eng7"},
      {"fr01", "fr02", "fr03", "fr04", "fr05", "fr06", "fr07", "fr11", "fr08", "fr09", "fr10", "fr12"},
      {"ger1", "ger2", "ger3", "ger4", "ger5", "ger6", "ger7"},
      {"ita1", "ita2", "ita3", "ita4", "ita5", "ita6", "ita7", "ita8"},
      {"spa1", "spa2", "spa3", "spa4", "spa5", "spa6", "spa7"},
      {"usa1", "usa2", "usa3", "usa4", "usa5", "usa6", "usa7", "usa8"},
      {"root", "top1", "top2", "mid1", "mid2", "mid3", "bot1", "bot2", "bot3"}};
  for (int style = 0; style < SCORE_STYLES; ++style) {
    std::vector<uint8_t> table;
    for (size_t i = 0; i < names[style].size(); ++i) {
      table.resize(table.size() + 24, 0);
      testkit::putLe32(table, table.size() - 24, RM2D_code(names[style][i].c_str()));
      testkit::putLe32(table, table.size() - 8, 10);
      testkit::putLe32(table, table.size() - 4, 10);
    }
    std::vector<uint8_t> bytes = testkit::ShapeBuilder(125, 64, 64).subimages(table).build();
    RM2D::Sheet* page = RM2D_createSheet("test", reinterpret_cast<SHAPE*>(bytes.data()));
    ScoreDisplayStyle* s = GUMBY_createStyle(style, 3, page);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->layout.Count(), static_cast<int32_t>(names[style].size())) << style;
    std::vector<HudTextCallback> seen;
    for (int32_t i = 0; i < s->layout.Count(); ++i) {
      EXPECT_NE(s->layout.Piece(i)->region, nullptr) << style << " " << names[style][i];
      if (HudTextNode* t = s->layout.Text(i)) seen.push_back(t->callback);
    }
    EXPECT_EQ(seen.size(), 5u) << style;
    for (HudTextCallback c : {GUMBY_drawClock, GUMBY_drawHomeName, GUMBY_drawAwayName, GUMBY_drawHomeScore,
                              GUMBY_drawAwayScore})
      EXPECT_NE(std::find(seen.begin(), seen.end(), c), seen.end()) << style;
    delete s;
    RM2D_destroySheet(page);
  }
  EXPECT_EQ(GUMBY_createStyle(9, 0, nullptr), nullptr);
  EXPECT_EQ(GUMBY_createStyle(-1, 0, nullptr), nullptr);
}

TEST_F(HudTest, TheGenericStylePlacesTheZonesPanelsBetweenTheFirstPieces) {
  const struct {
    int32_t zone;
    float gen2;  // x of "gen2"
  } cases[] = {{0, 8}, {7, 8}, {3, 8 + 56 + 18}};
  for (const auto& c : cases) {
    GUMBY_sceneRelease();
    hudtest::ScenePages scene;
    scene.Add("gmby", hudtest::ScoreSheet());
    g_matchRenderData.scoreStyle = 0;
    g_matchRenderData.homeZone = c.zone;
    GUMBY_sceneInit(scene.Instance());
    ScoreDisplayStyle* s = GUMBY_getStyle();
    ASSERT_NE(s, nullptr);
    float at[HUD_LAYOUT_PIECES][2];
    HudLayoutPiece table[HUD_LAYOUT_PIECES];
    for (int32_t i = 0; i < s->layout.Count(); ++i) table[i].parent = i == 0 ? -1 : (i == 9 ? 1 : i - 1);
    corners(s->layout, table, at);
    EXPECT_FLOAT_EQ(at[3][0], c.gen2) << c.zone;
    // The clock sits at the centre of panel A: with no panels, on the right edge of "gen1".
    const HudTextNode* clock = s->layout.Text(1);
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(clock->callback, GUMBY_drawClock);
    EXPECT_FLOAT_EQ(at[1][0] + clock->x, c.zone == 3 ? 8 + 28 : 8) << c.zone;
    // "gen8" hangs below panel A.
    EXPECT_FLOAT_EQ(at[9][0], 8);
    EXPECT_FLOAT_EQ(at[9][1], c.zone == 3 ? 22 : 0);
    EXPECT_FLOAT_EQ(s->Width(), c.gen2 + 46 + 30 + 4 + 30 + 46 + 8) << c.zone;
  }
}

TEST_F(HudTest, APieceTheScorePageLacksIsAnEmptyNode) {
  hudtest::ScenePages scene;
  scene.Add("gmby", hudtest::Sheet({{"gen1", 8, 22}, {"gen2", 46, 22}, {"gen4", 4, 22}}));
  GUMBY_sceneInit(scene.Instance());
  ScoreDisplayStyle* s = GUMBY_getStyle();
  ASSERT_NE(s, nullptr);
  const RM2D::PictureNode* gen3 = s->layout.Piece(4);
  EXPECT_EQ(gen3->region, nullptr);
  EXPECT_FLOAT_EQ(gen3->width, 0);
  // "gen4" follows "gen2" directly, and the box draws what there is.
  EXPECT_FLOAT_EQ(s->layout.Piece(5)->x, 0);
  EXPECT_FLOAT_EQ(s->Width(), 8 + 46 + 4);
  HUD_updateAnchors();
  GUMBY_render();
  EXPECT_GT(RM2D_pendingTriangles(), 0);
  // No page at all: every piece empty, nothing drawn.
  GUMBY_sceneInit(nullptr);
  ASSERT_NE(GUMBY_getStyle(), nullptr);
  EXPECT_FLOAT_EQ(GUMBY_getStyle()->Width(), 0);
}

TEST_F(HudTest, TheScoreBoxFollowsItsPageWhenThePoolMovesIt) {
  StartHud();
  SGSM::TexturePage* page = SGSM_findPageWithTexture(pages.Instance(), RM2D_code("gmby"));
  ASSERT_NE(page, nullptr);
  // The pool compacts: the page's image moves and its old place is written over.
  SHAPE* before = page->image;
  const size_t bytes = static_cast<size_t>(SHAPE_chainsize(before));
  std::vector<uint8_t> moved(bytes), saved(bytes);
  std::memcpy(moved.data(), before, bytes);
  std::memcpy(saved.data(), before, bytes);
  std::memset(before, 0, bytes);
  page->image = reinterpret_cast<SHAPE*>(moved.data());
  HUD_updateAnchors();
  RM2D_flush();
  GUMBY_render();
  ASSERT_NE(RM2D_currentSheet(), nullptr);
  EXPECT_EQ(RM2D_currentSheet()->shape, page->image);
  EXPECT_GT(RM2D_pendingTriangles(), 0);
  RM2D_flush();
  std::memcpy(before, saved.data(), bytes);
  page->image = before;
}

TEST_F(HudTest, OnTheRightTheBoxEndsAtTheRightAnchorWhateverItsWidth) {
  matchtest::ScopedTunables right{{"OPTIONS/TIMEDISPLAY_LOCATION", 1}};
  // The finals style's lower rows are wider than its top row; the generic one is a single row.
  for (int32_t style : {0, 8}) {
    for (int wide : {0, 1}) {
      GUMBY_sceneRelease();
      hudtest::ScenePages scene;
      scene.Add("gmby", hudtest::ScoreSheet());
      g_matchRenderData.scoreStyle = style;
      GUMBY_sceneInit(scene.Instance());
      SGR_setWidescreen(wide);
      HUD_updateAnchors();
      RM2D_flush();
      ASSERT_TRUE(HUD_pushCanvas());
      GUMBY_render();
      // 608 of 640 canvas units is the safe frame's right edge on the 640-pixel screen in both modes.
      EXPECT_NEAR(pendingRight(), 608.0f, 0.01f) << style << " " << wide;
      RM2D_popTransform();
      float x, y;
      GUMBY_getPosition(&x, &y);
      EXPECT_FLOAT_EQ(x + GUMBY_getStyle()->Width(), HUD_getAnchors().right);
      EXPECT_FLOAT_EQ(y, 24);
    }
  }
  SGR_setWidescreen(0);
  EXPECT_EQ(GUMBY_getStyle()->Width(), 8 + 56 + 30 + 8);
  EXPECT_EQ(GUMBY_getStyle()->Height(), 66);
}

TEST_F(HudTest, AThirdMinuteDigitMovesTheColonRightByHalfTheExtraWidth) {
  StartHud();
  g_matchRenderData.timeShown = 1;
  float colon[3];
  const int32_t seconds[3] = {9 * 60 + 5, 99 * 60 + 5, 100 * 60 + 5};
  for (int i = 0; i < 3; ++i) {
    g_matchRenderData.clock[0] = seconds[i];
    SCORETEXT_updateClock();
    GUMBY_drawClock(0xFFDDDDDDu);
    ASSERT_EQ(HUD_queuedTexts(), 3);
    const uint16_t* text;
    float y;
    ASSERT_TRUE(HUD_getQueuedText(0, &colon[i], &y, nullptr, &text));
    EXPECT_EQ(text[0], ':');
    EXPECT_FLOAT_EQ(y, -FONTS_getLineHeight(HUD_FONT_SLOT) * 0.5f);
    HUD_flushText();
  }
  const float w0 = FONTS_measure(HUD_FONT_SLOT, "0"), w00 = FONTS_measure(HUD_FONT_SLOT, "00"),
              w100 = FONTS_measure(HUD_FONT_SLOT, "100");
  EXPECT_FLOAT_EQ(colon[2] - colon[1], (w100 - w00) * 0.5f);
  EXPECT_FLOAT_EQ(colon[0] - colon[1], (w0 - w00) * 0.5f);
  // Four minute digits or none: no clock.
  SCORETEXT_init();
  GUMBY_drawClock(0xFFDDDDDDu);
  EXPECT_EQ(HUD_queuedTexts(), 0);
}

TEST_F(HudTest, AddedTimeChoosesOneSignAMinuteAtMostFour) {
  StartHud();
  const struct {
    int32_t seconds;
    const char* sign;  // null: none
  } cases[] = {{7 * 60, "ext4"}, {2 * 60 + 59, "ext2"}, {60, "ext1"}, {30, nullptr}};
  for (const auto& c : cases) {
    GUMBY_sceneInit(pages.Instance());  // no sign chosen yet
    g_aiEngine.clock.stoppageSeconds = c.seconds;
    GUMBY_updateAddedTime(true);
    EXPECT_TRUE(GUMBY_isAddedTimeShown());
    const RM2D::Region* sign = GUMBY_getAddedTimeSign();
    if (c.sign) {
      ASSERT_NE(sign, nullptr) << c.seconds;
      EXPECT_EQ(sign->name, RM2D_code(c.sign)) << c.seconds;
    } else {
      EXPECT_EQ(sign, nullptr) << c.seconds;
    }
  }
  // The sign goes with its row and is chosen afresh when the row comes back.
  GUMBY_updateAddedTime(false);
  EXPECT_FALSE(GUMBY_isAddedTimeShown());
  g_aiEngine.clock.stoppageSeconds = 3 * 60;
  GUMBY_updateAddedTime(true);
  EXPECT_EQ(GUMBY_getAddedTimeSign()->name, RM2D_code("ext3"));
  g_aiEngine.clock.stoppageSeconds = 60;
  GUMBY_updateAddedTime(true);  // no change of the flag: the same sign
  EXPECT_EQ(GUMBY_getAddedTimeSign()->name, RM2D_code("ext3"));
  // The pass sets it from a kind-9 row and draws it from the next frame, under the box.
  GUMBY_updateAddedTime(false);
  g_matchRenderData.timeShown = 1;
  Row(0, -1, HUDROW_ADDED_TIME);
  HUD_render();
  EXPECT_TRUE(GUMBY_isAddedTimeShown());
  EXPECT_EQ(GUMBY_getAddedTimeSign()->name, RM2D_code("ext1"));
}

TEST_F(HudTest, TheShootoutTallyShowsEachSidesFiveKicksAndGoals) {
  StartHud();
  g_rules.refereeMode = 2;
  // The rules' marks: 2 scored, 1 missed, 3 still to come, 0 none yet.
  const int32_t marks[2][5] = {{2, 2, 1, 2, 2}, {1, 3, 0, 2, 1}};
  std::memcpy(g_rules.shootout.marks, marks, sizeof marks);
  const ShootoutHudRecord r = HUD_getShootoutRecord();
  EXPECT_EQ(r.active, 1);
  const int32_t expected[2][5] = {{1, 1, 2, 1, 1}, {2, 0, 0, 1, 2}};
  for (int side = 0; side < 2; ++side)
    for (int k = 0; k < 5; ++k) EXPECT_EQ(r.kicks[side][k], expected[side][k]) << side << k;
  HUD_updateAnchors();
  // With the indicator page current every quad of the tally goes into one batch.
  RM2D_setRegionTexture(RM2D_getRegion(INDICATOR_getPage(), 0));
  HUD_drawShootout(r);
  // Each side's short name and its count of goals.
  ASSERT_EQ(HUD_queuedShapes(), 2);
  ASSERT_EQ(HUD_queuedTexts(), 2);
  const uint16_t* text;
  ASSERT_TRUE(HUD_getQueuedText(0, nullptr, nullptr, nullptr, &text));
  EXPECT_EQ(text[0], '4');
  ASSERT_TRUE(HUD_getQueuedText(1, nullptr, nullptr, nullptr, &text));
  EXPECT_EQ(text[0], '1');
  // Two panels and ten boxes, two triangles each.
  EXPECT_EQ(RM2D_pendingTriangles(), 24);
  HUD_flushText();
  // The pass draws the tally in place of the score.
  g_matchRenderData.timeShown = 1;
  HUD_render();
  EXPECT_TRUE(HUD_getPassStats().shootout);
  EXPECT_FALSE(HUD_getPassStats().score);
}

TEST_F(HudTest, TheMessageLineIsCentredBetweenTopAndBottom) {
  StartHud();
  HudLinks links;
  links.message = [](const char** text) {
    *text = "Not in possession";
    return true;
  };
  HUD_setLinks(&links);
  HUD_updateAnchors();
  HUD_drawMessage();
  float x, y;
  uint32_t colour;
  ASSERT_TRUE(HUD_getQueuedText(0, &x, &y, &colour, nullptr));
  EXPECT_FLOAT_EQ(x, 320 - FONTS_measure(HUD_FONT_SLOT, "Not in possession") * 0.5f);
  EXPECT_FLOAT_EQ(y, 246);
  EXPECT_EQ(colour, 0xFF000000u);
  HUD_flushText();
}

class TickerTest : public HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    StartHud();
    HudLinks links;
    links.otherMatchList = [] { return true; };
    // Reference byte 0 is the home team id, byte 1 the away one, byte 2 the home goals.
    links.otherResult = [](const uint8_t reference[8], int32_t out[6]) {
      out[0] = reference[2];
      out[1] = 1;
      out[2] = reference[0];
      out[3] = reference[1];
      return true;
    };
    links.teamName = [](int32_t id) { return id == 1 ? "One" : id == 2 ? "Two" : id == 3 ? "Three" : "Other"; };
    HUD_setLinks(&links);
    scene.Add("scre", hudtest::Sheet({{"top1", 10, 8}, {"top2", 12, 8}, {"top4", 10, 8}, {"mid1", 10, 20},
                                      {"mid2", 12, 20}, {"mid4", 10, 20}, {"mid5", 26, 20}, {"mid6", 10, 20},
                                      {"bot1", 10, 20}, {"bot2", 12, 20}, {"bot4", 10, 20}, {"bot5", 26, 20},
                                      {"bot6", 10, 20}}));
    SCOREPOPUP_sceneInit(scene.Instance());
  }
  void Fire(int32_t count) {
    OtherResultsPayload p{};
    const uint8_t refs[4][3] = {{1, 2, 3}, {2, 3, 0}, {3, 1, 5}, {1, 3, 2}};
    for (int i = 0; i < 4; ++i) std::memcpy(p.references[i], refs[i], 3);
    p.count = count;
    MATCHEVENT_fire(MEV_OTHER_RESULTS, &p);
  }
  hudtest::ScenePages scene;
};

TEST_F(TickerTest, ThreeResultsShowForJustOverTenSecondsEachThenTheTickerHides) {
  Fire(3);
  ASSERT_TRUE(SCOREPOPUP_isRunning());
  const char* expected[3][4] = {{"One", "Two", "3", "1"}, {"Two", "Three", "0", "1"}, {"Three", "One", "5", "1"}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(SCOREPOPUP_getIndex(), i);
    for (int t = 0; t < 4; ++t) EXPECT_STREQ(SCOREPOPUP_getText(t), expected[i][t]) << i << t;
    SCOREPOPUP_advance(5.0f);
    SCOREPOPUP_advance(5.0f);
    EXPECT_EQ(SCOREPOPUP_getIndex(), i);  // ten seconds exactly: still shown
    SCOREPOPUP_advance(0.05f);
  }
  EXPECT_FALSE(SCOREPOPUP_isRunning());
}

TEST_F(TickerTest, TheRowsRepeatTheirMiddlePieceEightTimesAndTheCountIsBounded) {
  Fire(9);  // the count comes from outside the match: four records at most
  ASSERT_TRUE(SCOREPOPUP_isRunning());
  for (int i = 0; i < 4; ++i) SCOREPOPUP_advance(10.5f);
  EXPECT_FALSE(SCOREPOPUP_isRunning());
  // Drawn: the top row's 1 + 1 + 8 + 1 pieces and the two lower rows' 1 + 1 + 8 + 1 + 1 + 1 each.
  Fire(1);
  HUD_updateAnchors();
  RM2D_flush();
  SCOREPOPUP_render();
  EXPECT_EQ(RM2D_pendingTriangles(), 2 * (11 + 13 + 13));
  // The names and goals of the two rows.
  EXPECT_EQ(HUD_queuedTexts(), 4);
  HUD_flushText();
  // Without the tournament's list nothing is drawn.
  HudLinks none;
  HUD_setLinks(&none);
  RM2D_flush();
  SCOREPOPUP_render();
  EXPECT_EQ(RM2D_pendingTriangles(), 0);
  EXPECT_TRUE(SCOREPOPUP_isRunning());
}

}  // namespace
