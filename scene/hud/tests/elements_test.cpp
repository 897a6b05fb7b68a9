// The row-driven elements over the recording device: name bars and the power bar, the radar, prompts,
// the tactics indicators, the replay indicator, the on-pitch markers and the player key of the rows.
#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

#include "hud_fixture.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine.h"
#include "match/squads/team_sheet.h"
#include "match/tests/doubles/ai_doubles.h"
#include "scene/hud/elements.h"
#include "scene/match/match_assets.h"
#include "scene/match/scene_calls.h"

namespace {

using hudtest::HudTest;

int32_t bits(float f) { return std::bit_cast<int32_t>(f); }

// Two teams of eleven on the pitch (ids 100.. and 200..), their sheets' names "H0".."H10" and "A0"..
class ElementsTest : public HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    aidouble::Reset();
    FIELD_init(3456.0f, 5280.0f, 0, 0);
    g_ballSim.livePos = {0, 0, 0};
    g_ballSim.holder = nullptr;
    ASSERT_TRUE(AI_createTeams());
    for (int side = 0; side < 2; ++side) {
      TeamSheet* sheet = TEAMSHEET_get(side);
      for (int i = 0; i < SHEET_PLAYERS; ++i) sheet->players[i] = TeamSheetPlayer();
      for (int i = 0; i < 11; ++i) {
        TeamSheetPlayer& e = sheet->players[i];
        e.playerId = 100 * (side + 1) + i;
        e.slot = i == 0 ? 0 : 3 + i;
        e.surname = (std::string(side == 0 ? "H" : "A") + std::to_string(i)).c_str();
      }
      sheet->playerCount = 11;
      TEAM_setupFromSheet(side, 11);
    }
    TEAM_get(0)->side = 1;
    TEAM_get(1)->side = 0;
    for (int t = 0; t < 2; ++t)
      for (int i = 0; i < 11; ++i) TEAM_getPlayer(t, i)->actor->position = {0, 0, t == 0 ? -100.0f : 100.0f};
  }
  void TearDown() override {
    AI_destroyTeams();
    aidouble::Reset();
    HudTest::TearDown();
  }
  static void ValuesRow(int32_t index, int32_t slot, int32_t kind, std::initializer_list<int32_t> v,
                        int32_t countdown = 30) {
    int32_t values[4] = {};
    int k = 0;
    for (int32_t x : v) values[k++] = x;
    ASSERT_TRUE(NOTIFY_setRow(index, slot, kind, countdown, values));
  }
  // The triangles pending in the batch, after the element drew into an empty one.
  static int32_t Pending() { return RM2D_pendingTriangles(); }
};

TEST_F(ElementsTest, RowsNameThePlayersByTheirSlots) {
  const struct {
    int32_t team, id, key;
  } cases[] = {{0, 100, 0}, {0, 110, 10}, {1, 203, 14}, {1, 100, -1}, {2, 100, -1}, {-1, 100, -1}};
  for (const auto& c : cases) EXPECT_EQ(HUD_playerKey(c.team, c.id), c.key) << c.team << " " << c.id;
  // Installed as the engine's hook, a player's rows are accepted under his slot.
  AI_setPlayerKeyHook(HUD_playerKey);
  const int32_t values[4] = {};
  ASSERT_TRUE(NOTIFY_add(TEAM_getPlayer(1, 2), 0, 1, values));
  EXPECT_EQ(g_notify.rows[0].key, 13);
  AI_setPlayerKeyHook(nullptr);
  EXPECT_FALSE(NOTIFY_add(TEAM_getPlayer(1, 2), 0, 1, values));
}

TEST_F(ElementsTest, NameBarsFollowTheirTeamsOptionAndShowTheRightIcons) {
  StartHud();
  const struct {
    int32_t away;                // "OPTIONS/AWAY_PLAYER_NAMEBAR"
    int32_t slot;
    float card, injury, sub;
    bool drawn;
    bool card_;
    int32_t icon;
  } cases[] = {{1, 3, 1, 0, 0, true, true, 0},  {1, 3, 0, 1, 1, true, false, 1}, {1, 14, 0, 0, 1, true, false, 2},
               {0, 14, 0, 1, 0, false, false, 0}, {0, 3, 0, 1, 0, true, false, 1}};
  for (const auto& c : cases) {
    matchtest::ScopedTunables option{{"OPTIONS/AWAY_PLAYER_NAMEBAR", c.away}};
    NOTIFY_reset();
    ValuesRow(0, c.slot, HUDROW_NAME_BAR, {bits(0.5f), bits(c.card), bits(c.injury), bits(c.sub)});
    NAMEBAR_draw(g_notify.rows[0]);
    const NameBarDrawn& d = NAMEBAR_lastDrawn();
    EXPECT_EQ(d.drawn, c.drawn) << c.away << " " << c.slot;
    if (!c.drawn) continue;
    EXPECT_EQ(d.card, c.card_) << c.slot;
    EXPECT_EQ(d.icon, c.icon) << c.slot;
    // The row's player's name, on his side's corner (home on the left here).
    ASSERT_NE(d.name, nullptr);
    EXPECT_STREQ(d.name->Text(), c.slot == 3 ? "H3" : "A3");
    EXPECT_FLOAT_EQ(d.x, c.slot < 11 ? 32.0f : 608.0f - 180.0f);
    EXPECT_FLOAT_EQ(d.y, 456.0f - 30.0f);
  }
  // Through the pass: with the option off the away row's bar is not drawn.
  matchtest::ScopedTunables off{{"OPTIONS/AWAY_PLAYER_NAMEBAR", 0}};
  NOTIFY_reset();
  Row(0, 14, HUDROW_NAME_BAR);
  HUD_render();
  EXPECT_FALSE(NAMEBAR_lastDrawn().drawn);
}

TEST_F(ElementsTest, ThePowerBarShowsByModeOrByPower) {
  StartHud();
  TeamKickDisplay* hud = HUD_getTeamKickDisplay(0);
  const struct {
    int32_t state, mode, humans;
    float power;
    bool bar;
    float fill;
    bool band;
  } cases[] = {
      {AI_GS_IN_PLAY, 1, 1, 0.5f, true, 60.0f, false},
      {AI_GS_IN_PLAY, 0, 1, 0.5f, false, 0.0f, false},
      {AI_GS_IN_PLAY, 1, 0, 0.5f, false, 0.0f, false},
      // Where the power itself shows the bar, a trace of power is an empty bar and none no bar.
      {AI_GS_LATE_PLAY, 0, 0, 0.001f, true, 0.0f, false},
      {AI_GS_LATE_PLAY, 1, 1, 0.0f, false, 0.0f, false},
      {AI_GS_PENALTY, 1, 1, 0.25f, true, 30.0f, true},
      {AI_GS_SHOOTOUT_KICK, 1, 1, 0.001f, true, 0.0f, true},
      // A free kick under way shows no kind 2 bar.
      {AI_GS_FREEKICK, 2, 1, 0.5f, false, 0.0f, false},
  };
  for (const auto& c : cases) {
    NOTIFY_reset();  // (which clears the kick display too)
    g_aiEngine.gameState = c.state;
    g_aiEngine.setPieceWords[0] = 1;
    hud->displayKind = c.mode;
    hud->hasHumans = c.humans;
    hud->power = c.power;
    hud->visibility = 1.0f;
    Row(0, 0, HUDROW_NAME_BAR);
    NAMEBAR_draw(g_notify.rows[0]);
    const NameBarDrawn& d = NAMEBAR_lastDrawn();
    ASSERT_TRUE(d.drawn);
    EXPECT_EQ(d.powerBar, c.bar) << c.state << " " << c.mode << " " << c.power;
    EXPECT_FLOAT_EQ(d.fill, c.fill) << c.state << " " << c.mode << " " << c.power;
    EXPECT_EQ(d.band, c.band) << c.state << " " << c.mode;
  }
}

TEST_F(ElementsTest, ALineUpChangeRenamesTheRecordsBar) {
  StartHud();
  NAMEBAR_setName(13, "Substitute");
  EXPECT_STREQ(HUD_getShapes().nameBars[1][2]->Text(), "Substitute");
  EXPECT_STREQ(HUD_getShapes().nameBars[0][2]->Text(), "H2");
  NAMEBAR_setName(22, "Ref");  // the referee's record has no bar
  NAMEBAR_setName(-1, "x");
}

TEST_F(ElementsTest, TheRadarsTeamColoursAvoidAClash) {
  const struct {
    int32_t home, away, awaySecond;
    int32_t homeClass, awayClass;
  } cases[] = {{3, 9, 9, 1, 2},   {3, 4, 9, 1, 2},   {3, 4, 5, 1, 0},  {1, 27, 49, 0, 8},
               {0, 65, 2, 8, 0},  {41, 56, 64, 5, 0}, {26, 31, 35, 6, 7}};
  for (const auto& c : cases) {
    g_matchRenderData.kits[KIT_HOME].jerseyColour[0] = c.home;
    g_matchRenderData.kits[KIT_AWAY].jerseyColour[0] = c.away;
    g_matchRenderData.kits[KIT_AWAY].jerseyColour[1] = c.awaySecond;
    RADAR_chooseColours();
    EXPECT_EQ(RADAR_getColourClass(0), c.homeClass) << c.home << " " << c.away << " " << c.awaySecond;
    EXPECT_EQ(RADAR_getColourClass(1), c.awayClass) << c.home << " " << c.away << " " << c.awaySecond;
  }
  EXPECT_EQ(RADAR_classColour(8), 0xFF7D7D7Du);
}

TEST_F(ElementsTest, TheRadarDrawsPlayersAnywhereButTheBallOnlyOverTheMap) {
  StartHud();
  TEAM_getPlayer(0, 4)->actor->position = {5000.0f, 0, 0};  // far beyond a touchline
  const struct {
    Vec3 ball;
    bool marker;
  } cases[] = {{{0, 0, 0}, true}, {{1700, 0, 2600}, true}, {{1900, 0, 0}, false}, {{0, 0, -2800}, false}};
  for (const auto& c : cases) {
    g_ballSim.livePos = c.ball;
    RM2D_resetBatch();
    RADAR_render();
    EXPECT_EQ(RADAR_lastDrawn().dots, 22);
    EXPECT_EQ(RADAR_lastDrawn().ball, c.marker) << c.ball.x << " " << c.ball.z;
    // The pitch, the dots and the ball all lie below the canvas's middle, around its centre.
    for (int32_t v = 0; v < Pending() * 3; ++v) {
      EXPECT_GT(RM2D_pendingPositions()[4 * v + 1], 240.0f);
      EXPECT_LT(RM2D_pendingPositions()[4 * v + 1], 456.0f);
    }
  }
  // "OPTIONS/RADAR" 1 shows the pitch see-through, 2 opaque.
  for (int option : {1, 2}) {
    matchtest::ScopedTunables radar{{"OPTIONS/RADAR", option}};
    RADAR_render();
    EXPECT_EQ(RADAR_lastDrawn().pitchColour >> 24, option == 1 ? 0xFFu * 75 / 256 : 0xFFu) << option;
  }
}

TEST_F(ElementsTest, APromptListOfTwoEntriesEndsSixteenUnitsAboveItsLine) {
  StartHud();
  float width = 0, height = 0;
  PROMPT_getRowSize(&width, &height);
  EXPECT_FLOAT_EQ(height, 22.0f);  // "setp", the tallest
  for (int slot : {4, 15}) {
    NOTIFY_reset();  // (which empties the lists too)
    PromptList* list = AI_getHomePromptList();
    list->texts[0] = AI_getPromptText(0);
    list->buttons[0] = 7;
    list->texts[2] = AI_getPromptText(3);
    list->buttons[2] = 99;  // an unknown button: its row without a button
    Row(0, slot, HUDROW_PROMPT_HOME);
    RM2D_resetBatch();
    PROMPT_draw(g_notify.rows[0]);
    float top = 1e9f, bottom = -1e9f, left = 1e9f;
    for (int32_t v = 0; v < Pending() * 3; ++v) {
      top = std::min(top, RM2D_pendingPositions()[4 * v + 1]);
      bottom = std::max(bottom, RM2D_pendingPositions()[4 * v + 1]);
      left = std::min(left, RM2D_pendingPositions()[4 * v]);
    }
    // Two backdrops of four triangles and one button of two.
    EXPECT_EQ(Pending(), 10) << slot;
    EXPECT_FLOAT_EQ(top, 373.0f - 16.0f - 2 * (height + 4.0f)) << slot;
    EXPECT_FLOAT_EQ(bottom, 373.0f - 16.0f - 4.0f) << slot;
    EXPECT_FLOAT_EQ(left, slot < 11 ? 32.0f + 16.0f : 608.0f - width - 16.0f) << slot;
  }
}

TEST_F(ElementsTest, TheTacticsIndicatorsShowOnlyWithTheirOptionAtOne) {
  StartHud();
  for (int option : {1, 2, 0}) {
    matchtest::ScopedTunables tactics{{"OPTIONS/TACTICSINDICATOR", option}};
    NOTIFY_reset();
    ValuesRow(0, -1, HUDROW_COMPASS_FIRST, {0}, 100);
    ValuesRow(1, -1, HUDROW_TOGGLE_FIRST, {1}, 100);
    int32_t payload[3] = {1, 0, 2};
    TOGGLE_onEvent(MEV_MENTALITY, payload);
    RM2D_resetBatch();
    COMPASS_draw(g_notify.rows[0]);
    TOGGLE_draw(g_notify.rows[1]);
    // Four arrows and the toggle's two boxes, two triangles each.
    EXPECT_EQ(Pending(), option == 1 ? 12 : 0) << option;
  }
  // A row of 20 ticks fades out over its whole life.
  NOTIFY_reset();
  ValuesRow(0, -1, HUDROW_COMPASS_FIRST, {0}, 20);
  COMPASS_draw(g_notify.rows[0]);
  EXPECT_EQ(COMPASS_getBox(0, 0)->fadeOutStart, -1);
  EXPECT_EQ(COMPASS_getBox(0, 0)->Alpha(), 19 * 128 / 20);
}

TEST_F(ElementsTest, AHighlightClipShowsTheMinuteBeforeAPeriodsEnd) {
  StartHud();
  static bool highlight;
  static int32_t seconds;
  HudLinks links;
  links.highlightPlaying = [] { return highlight; };
  links.highlightClipSeconds = [] { return seconds; };
  HUD_setLinks(&links);
  const struct {
    bool highlight;
    int32_t seconds, minuteText;
  } cases[] = {{true, 5400, 10101 + 89}, {true, 5399, 10101 + 89}, {true, 5460, 10101 + 91},
               {true, 2700, 10101 + 44}, {true, 7200, 10101 + 119}, {false, 5400, -1}};
  for (const auto& c : cases) {
    highlight = c.highlight;
    seconds = c.seconds;
    REPLAYIND_draw();
    EXPECT_EQ(REPLAYIND_lastDrawn().minuteText, c.minuteText) << c.seconds;
  }
}

TEST(ReplayIndicator, TheSignShowsInTheSecondHalfOfEachPeriod) {
  const struct {
    int64_t ticks;
    bool shown;
  } cases[] = {{0, false}, {74, false}, {75, true}, {149, true}, {150, false}, {225, true}, {1499, true}};
  for (const auto& c : cases) EXPECT_EQ(REPLAYIND_signShown(c.ticks, 100), c.shown) << c.ticks;
}

// The marker frame of a 640 x 480 viewport seen through a plain perspective (x / -z, y / -z).
void plainFrame() {
  IndicatorFrame& f = INDICATOR_getFrame();
  f.left = 64;
  f.top = 24;
  f.right = 576;
  f.bottom = 456;
  f.viewportWidth = 640;
  f.viewportHeight = 480;
  f.view = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  f.projection = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -1, 0, 0, 0, 0}};
  f.blink = 0.5f;
}

TEST_F(ElementsTest, MarkersAreHeldAtTheEdgeOfTheFrame) {
  plainFrame();
  // Screen x = (x / -z + 1) x 320; screen y = (1 - y / -z) x 240, and the marker 16 above it.
  const struct {
    Vec3 point;
    bool held;
    float x, y;
  } cases[] = {
      {{0, 0, -1}, false, 320, 224},
      {{-0.75f, 0, -1}, false, 80, 224},  // exactly at left + margin: on screen
      {{0.75f, 0, -1}, true, 560, 224},   // exactly at right - margin: held
      {{3.0f, 0, -1}, true, 560, 240 + (224 - 240) * (560.0f - 320) / (1280 - 320)},
      // Behind the camera: from the bottom of the frame at the x of the mirrored point (480), brought in
      // to the edge's height.
      {{0.5f, 0, 1}, true, 320 + 160 * 200.0f / 216, 440},
  };
  for (const auto& c : cases) {
    float x = 0, y = 0, angle = 0;
    EXPECT_EQ(INDICATOR_placePoint(&x, &y, &angle, c.point, 16.0f), c.held) << c.point.x << " " << c.point.z;
    EXPECT_FLOAT_EQ(x, std::trunc(c.x)) << c.point.x << " " << c.point.z;
    EXPECT_FLOAT_EQ(y, std::trunc(c.y)) << c.point.x << " " << c.point.z;
  }
  float out[2];
  EXPECT_FALSE(INDICATOR_project(out, {0.5f, 0.25f, 1}, false));
  EXPECT_FLOAT_EQ(out[0], 480.0f);
  EXPECT_FLOAT_EQ(out[1], 180.0f);
}

TEST_F(ElementsTest, HeldMarkersBlinkAndColoursFollowTheController) {
  StartHud();
  static bool padOn = true;
  MatchAssetsLinks assets;
  assets.playerPad = [](int32_t, int32_t* slot, bool* local) {
    *slot = 0;
    *local = true;
    return padOn;
  };
  MATCHASSETS_setLinks(&assets);
  plainFrame();
  const struct {
    Vec3 at;  // the player's feet
    int32_t kind;
    float controller;
    bool held;
    uint32_t colour;
    uint32_t alphaScale;
  } cases[] = {
      {{0, -96.8f, -1}, HUDROW_INDICATOR_ALT, 0.0f, false, MATCHASSETS_indicatorColour(10), 256},
      {{0, -96.8f, -1}, HUDROW_INDICATOR_ALT, 24.0f, false, MATCHASSETS_indicatorColour(10), 256},
      {{0, -96.8f, -1}, HUDROW_INDICATOR_ALT, 25.0f, false, MATCHASSETS_indicatorColour(1), 256},
      {{0, -96.8f, -1}, HUDROW_INDICATOR, 0.0f, false, MATCHASSETS_indicatorColour(10) & 0x80FFFFFFu, 256},
      {{9, -96.8f, -1}, HUDROW_INDICATOR_ALT, 0.0f, true, MATCHASSETS_indicatorColour(10), 127},
  };
  g_matchRenderData.looks[5].verticalScale = 1.0f;
  for (const auto& c : cases) {
    TEAM_getPlayer(0, 5)->actor->position = c.at;
    NOTIFY_reset();
    ValuesRow(0, 5, c.kind, {bits(c.controller)});
    INDICATOR_drawPlayer(g_notify.rows[0], c.kind == HUDROW_INDICATOR_ALT);
    const IndicatorMarkerDrawn& m = INDICATOR_lastMarker();
    EXPECT_EQ(m.held, c.held) << c.controller << " " << c.at.x;
    EXPECT_EQ(m.colour, c.colour) << c.controller << " " << c.at.x;
    EXPECT_EQ(m.alphaScale, c.alphaScale) << c.controller << " " << c.at.x;
  }
}

}  // namespace
