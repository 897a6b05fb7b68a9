// The HUD pass: its anchors, which elements the rows and switches let it draw, replays and the pause.
#include "hud_fixture.h"

namespace {

using hudtest::HudTest;

TEST(HudAnchors, FromTheSafeFrameWithTheXValuesWidenedInWidescreen) {
  // The four values are left, top, width and height. The right edge is 32 + 576 = 608, the bottom
  // 24 + 432 = 456 and the centre 32 + 576 / 2 = 320.
  const float base[4] = {32, 24, 576, 432};
  const HudAnchors a = HUD_computeAnchors(base, false);
  const float expected[7] = {32, 24, 320, 608, 456, 33, 83};
  const float got[7] = {a.left, a.top, a.centre, a.right, a.bottom, a.topBand, a.upperBottom};
  for (int i = 0; i < 7; ++i) EXPECT_FLOAT_EQ(got[i], expected[i]) << i;
  // Widescreen multiplies the x anchors by 4/3, so the right edge goes from 608 to about 810.67,
  // while top and bottom keep their values.
  const HudAnchors w = HUD_computeAnchors(base, true);
  EXPECT_FLOAT_EQ(w.left, 32 * 1.3333334f);
  EXPECT_FLOAT_EQ(w.centre, 320 * 1.3333334f);
  EXPECT_FLOAT_EQ(w.right, 608 * 1.3333334f);
  EXPECT_FLOAT_EQ(w.top, 24);
  EXPECT_FLOAT_EQ(w.bottom, 456);
}

TEST_F(HudTest, VisualIndicatorsOffLeaveOnlyTheFixedElements) {
  StartHud();
  g_matchRenderData.timeShown = 1;
  g_matchRenderData.radarShown = 1;
  // Static storage lets the lambda below use the text without a capture.
  static const char* notice = "Paused";
  HudLinks links;
  links.message = [](const char** text) {
    *text = notice;
    return true;
  };
  HUD_setLinks(&links);
  // Slot 0 is team 0 and slot 12 is 1 x 11 + 1, so team 1. The four rows after them have no player
  // and cover one prompt, one panel, one toggle and one compass row.
  Row(0, 0, HUDROW_NAME_BAR);
  Row(1, 12, HUDROW_NAME_BAR);
  Row(2, -1, HUDROW_PROMPT_HOME);
  Row(3, -1, HUDROW_ADVANTAGE);
  Row(4, -1, HUDROW_TOGGLE_FIRST);
  Row(5, -1, HUDROW_COMPASS_LAST);
  for (int on : {0, 1}) {
    // This overrides the fixture's setting of 1 for a single turn of the loop, so the same six
    // rows are rendered with the option off and then on.
    matchtest::ScopedTunables option{{"OPTIONS/VISUALINDICATORS", on}};
    HUD_render();
    const HudPassStats& s = HUD_getPassStats();
    EXPECT_TRUE(s.message && s.score && s.radar) << on;
    EXPECT_FALSE(s.replayIndicator || s.shootout) << on;
    // nameBarRows holds the number of the row drawn at the left (0) and at the right (1), or -1
    // for none. The fixture puts home on the left, hence row 0 there.
    EXPECT_EQ(s.nameBarRows[0], on ? 0 : -1);
    EXPECT_EQ(s.nameBarRows[1], on ? 1 : -1);
    EXPECT_EQ(s.promptRows + s.panelRows + s.toggleRows + s.compassRows, on ? 4 : 0);
  }
}

TEST_F(HudTest, ReplaysAndThePauseMenuLeaveOnlyTheReplayIndicator) {
  StartHud();
  g_matchRenderData.timeShown = 1;
  Row(0, 0, HUDROW_NAME_BAR);
  // These are static so that the captureless lambdas can read them and the loop can change them
  // between renders.
  static bool replay, pause, reel;
  MatchAssetsLinks assets;
  assets.replayPlaying = [] { return replay; };
  MATCHASSETS_setLinks(&assets);
  HudLinks links;
  links.pauseMenuUp = [] { return pause; };
  links.highlightReelOn = [] { return reel; };
  HUD_setLinks(&links);
  // In these cases the indicator shows when the reel is on, or when a replay plays without the
  // pause menu. The rest needs neither replay nor pause, so the reel alone (last case) leaves
  // score and name bar in place.
  const struct {
    bool replay, pause, reel, indicator, rest;
  } cases[] = {{false, false, false, false, true}, {true, false, false, true, false},
               {true, true, false, false, false}, {false, true, false, false, false},
               {false, true, true, true, false}, {false, false, true, true, true}};
  for (const auto& c : cases) {
    replay = c.replay, pause = c.pause, reel = c.reel;
    HUD_render();
    const HudPassStats& s = HUD_getPassStats();
    EXPECT_EQ(s.replayIndicator, c.indicator) << c.replay << c.pause << c.reel;
    EXPECT_EQ(s.score, c.rest) << c.replay << c.pause << c.reel;
    EXPECT_EQ(s.nameBarRows[0], c.rest ? 0 : -1) << c.replay << c.pause << c.reel;
  }
}

TEST_F(HudTest, OnlyTheFirstNameBarRowOfASideIsDrawn) {
  StartHud();
  // Rows 0 and 2 are home players, row 1 an away player; row 3 has no player.
  Row(0, 3, HUDROW_NAME_BAR);
  Row(1, 15, HUDROW_NAME_BAR);
  // Slot 7 is below 11, so this is a second home row. The left bar must still report row 0, the
  // lower row number.
  Row(2, 7, HUDROW_NAME_BAR);
  Row(3, -1, HUDROW_NAME_BAR);
  HUD_render();
  EXPECT_EQ(HUD_getPassStats().nameBarRows[0], 0);
  EXPECT_EQ(HUD_getPassStats().nameBarRows[1], 1);
  // Sides follow the direction of attack: swapped ends put the home side on the right.
  TEAM_get(0)->side = 0;
  TEAM_get(1)->side = 1;
  HUD_render();
  EXPECT_EQ(HUD_getPassStats().nameBarRows[1], 0);
  EXPECT_EQ(HUD_getPassStats().nameBarRows[0], 1);
  // In game state 6 the team is its side.
  g_aiEngine.gameState = 6;
  // The ends are still swapped here, yet home's row 0 returns to index 0, because this state
  // ignores the direction of attack.
  HUD_render();
  EXPECT_EQ(HUD_getPassStats().nameBarRows[0], 0);
}

TEST_F(HudTest, AKindTenRowChangesNothing) {
  StartHud();
  g_matchRenderData.timeShown = 1;
  Row(0, 0, HUDROW_NAME_BAR);
  HUD_render();  // the first pass renders what the later ones reuse
  size_t mark = script.Mark();
  HUD_render();
  // The number of device log entries one settled pass adds is the baseline for the pass with the
  // extra row.
  const size_t without = script.Log().size() - mark;
  // This is a copy, not a reference, so that it keeps this pass's figures through the next
  // HUD_render.
  const HudPassStats before = HUD_getPassStats();
  Row(1, -1, HUDROW_IGNORED);
  mark = script.Mark();
  HUD_render();
  EXPECT_EQ(script.Log().size() - mark, without);
  const HudPassStats& after = HUD_getPassStats();
  EXPECT_EQ(after.nameBarRows[0], before.nameBarRows[0]);
  EXPECT_EQ(after.score, before.score);
  EXPECT_EQ(after.promptRows + after.panelRows + after.distanceRows, 0);
}

TEST_F(HudTest, ThePanelHidesBehindAddedTimeDistanceAndCutScenes) {
  StartHud();
  static bool cut;
  MatchAssetsLinks assets;
  assets.cutScenePlaying = [] { return cut; };
  MATCHASSETS_setLinks(&assets);
  const struct {
    int32_t otherKind;  // -1 none
    bool cut;
    int32_t panels;
  } cases[] = {{-1, false, 1}, {HUDROW_ADDED_TIME, false, 0}, {HUDROW_DISTANCE, false, 0}, {-1, true, 0}};
  for (const auto& c : cases) {
    // Without the reset, row 1 would survive from the case before, and the last case would find
    // its panel hidden by the distance row instead of the cut scene.
    NOTIFY_reset();
    cut = c.cut;
    Row(0, -1, HUDROW_ADVANTAGE);
    if (c.otherKind >= 0) Row(1, -1, c.otherKind);
    HUD_render();
    EXPECT_EQ(HUD_getPassStats().panelRows, c.panels) << c.otherKind << " " << c.cut;
  }
}

TEST_F(HudTest, OnlineOnlyTheSideAwardedTheRestartSeesItsPrompts) {
  StartHud();
  static int32_t local;
  HudLinks links;
  links.localSide = [] { return local; };
  HUD_setLinks(&links);
  Row(0, -1, HUDROW_PROMPT_HOME);
  Row(1, -1, HUDROW_PROMPT_AWAY);
  g_aiEngine.restartTeam = 1;
  // With the restart given to team 1, only local side 0 loses the prompts. Both rows go or stay
  // together, whichever side they name, and the values -1 and 2 filter nothing.
  const struct {
    int32_t local, rows;
  } cases[] = {{-1, 2}, {0, 0}, {1, 2}, {2, 2}};
  for (const auto& c : cases) {
    local = c.local;
    HUD_render();
    EXPECT_EQ(HUD_getPassStats().promptRows, c.rows) << c.local;
  }
}

TEST_F(HudTest, TacticsRowsShowOnlyOutsideCutScenesInTheirStates) {
  StartHud();
  Row(0, -1, HUDROW_TOGGLE_FIRST);
  Row(1, -1, HUDROW_COMPASS_FIRST);
  // The two rows stay in the table throughout, so a change in the counts comes from the game state
  // alone. States 4 and 6 come last, after passes that did draw the rows.
  for (int32_t state : {0, 3, 5, 9, 4, 6}) {
    g_aiEngine.gameState = state;
    HUD_render();
    const bool shown = state != 4 && state != 6;
    EXPECT_EQ(HUD_getPassStats().toggleRows, shown ? 1 : 0) << state;
    EXPECT_EQ(HUD_getPassStats().compassRows, shown ? 1 : 0) << state;
  }
}

TEST_F(HudTest, TheSceneReachesTheHudThroughItsBindingNames) {
  for (const char* name : {"HUD_sceneInit", "HUD_sceneRender", "HUD_sceneRelease", "INDICATOR_setSidePage",
                           "INDICATOR_clearSidePages", "GUMBY_sceneInit", "GUMBY_sceneRelease",
                           "SCOREPOPUP_sceneInit", "SCOREPOPUP_sceneRelease"})
    EXPECT_NE(HUD_findSceneCallback(name), nullptr) << name;
  EXPECT_EQ(HUD_findSceneCallback("RM_setCameraPerspective"), nullptr);
  EXPECT_EQ(HUD_findSceneCallback(nullptr), nullptr);
  // The side pages: side 1 from a word holding 1, side 0 without one; before or after the HUD starts.
  hudtest::ScenePages side0, side1;
  side0.Add("sid0", hudtest::Sheet({{"ind1", 16, 12}}));
  side1.Add("sid1", hudtest::Sheet({{"ind1", 16, 12}}));
  const int32_t one = 1;
  // Setting side 1 before HUD_sceneInit checks that starting the HUD keeps a side page that is
  // already there.
  HUD_findSceneCallback("INDICATOR_setSidePage")(side1.Instance(), const_cast<int32_t*>(&one));
  // StartHud was not called, so this instance holds no pages and the start has to cope with that.
  HUD_findSceneCallback("HUD_sceneInit")(pages.Instance(), nullptr);
  EXPECT_EQ(INDICATOR_getPage(), nullptr);  // the instance has no 'indc' page yet
  EXPECT_NE(INDICATOR_getSidePage(1), nullptr);
  EXPECT_EQ(INDICATOR_getSidePage(0), nullptr);
  HUD_findSceneCallback("INDICATOR_setSidePage")(side0.Instance(), nullptr);
  EXPECT_NE(INDICATOR_getSidePage(0), nullptr);
  // side0 and side1 own the sheets and are destroyed when the test body ends, before TearDown
  // runs, so the side pages are dropped while their memory still exists.
  HUD_findSceneCallback("INDICATOR_clearSidePages")(nullptr, nullptr);
  EXPECT_EQ(INDICATOR_getSidePage(0), nullptr);
  EXPECT_EQ(INDICATOR_getSidePage(1), nullptr);
}

}  // namespace
