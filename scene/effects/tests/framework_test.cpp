// The effect framework: stands by crowd tier, the table of team choices, the effects' clock, the shared
// batch's two modes, the registry, the colours and the projections.
#include <gtest/gtest.h>

#include <cmath>

#include "match/tests/match_fixture.h"
#include <list>
#include <vector>

#include "scene/effects/tests/effects_fixture.h"
#include "scene/graph/models.h"
#include "scene/graph/texture_pool.h"
#include "scene/match/render_manager.h"
#include "testkit/bytes.h"
#include "testkit/shape_writer.h"

namespace framework_test {

using effectstest::EffectsTest;
using effectstest::Replay;
using effectstest::RecordingEffect;
using Effects::RM::SharedDrawArray;

class FrameworkTest : public EffectsTest {};

TEST_F(FrameworkTest, CrowdTiersDecideWhichStandsEachSideFills) {
  struct Case {
    int32_t region, homeTier, awayTier;
    // 0 means the home side wins the comparison, 1 the away side and 2 a tie. In region 8 the
    // lower tier number wins: 1 against 3 gives 0, and 3 against 1 gives 1. In the region 0 case,
    // 3 against 1 still gives 0, so the tiers do not decide there.
    int32_t comparison;
    int32_t ownerA, ownerB;  // C and D are one each, at random
  } cases[] = {
      {8, 1, 1, 2, 0, 1}, {8, 3, 3, 2, 0, 1}, {8, 1, 3, 0, 0, 0}, {8, 3, 1, 1, 1, 1}, {0, 3, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    host.region = c.region;
    ASSERT_NO_FATAL_FAILURE(OpenDb(c.homeTier, c.awayTier));
    EXPECT_EQ(EFFECTS_compareCrowdTiers(), c.comparison) << c.region << " " << c.homeTier << " " << c.awayTier;
    EFFECTS_assignStands();
    const EffectStands& s = EFFECTS_stands();
    // The winner of the comparison owns both A and B, so 0 gives owners 0 and 0, and 1 gives 1 and
    // 1. A tie splits them, A to home and B to away.
    EXPECT_EQ(s.standOwner[0], c.ownerA);
    EXPECT_EQ(s.standOwner[1], c.ownerB);
    if (c.comparison == 2) {
      // Equal tiers: the home side owns A and C.
      EXPECT_EQ(s.standOwner[2], 0);
      EXPECT_EQ(s.standOwner[3], 1);
    } else {
      // Owners are 0 or 1, so a sum of 1 proves that C and D went to different sides without
      // fixing which one the random draw chose.
      EXPECT_EQ(s.standOwner[2] + s.standOwner[3], 1);
    }
    // The per-team lists hold the stands in order, each side between one and three.
    for (int32_t team = 0; team < 2; ++team) {
      EXPECT_GE(s.teamStandCount[team], 1);
      // A tie gives two stands each. Otherwise the winner holds A, B and one of C and D, which
      // makes three, and the other side is left with one.
      EXPECT_LE(s.teamStandCount[team], 3);
      for (int32_t i = 1; i < s.teamStandCount[team]; ++i) EXPECT_LT(s.teamStands[team][i - 1], s.teamStands[team][i]);
      // The stand is drawn at random, so it is asked for 20 times; every answer must be a stand
      // that this team owns.
      for (int32_t i = 0; i < 20; ++i) EXPECT_EQ(s.standOwner[EFFECTS_randomStand(team)], team);
    }
  }
}

TEST_F(FrameworkTest, TheChoiceTableFollowsTheRegionStageAndTheForcedSwitch) {
  struct Case {
    int32_t region, stage;
    bool firstMatch, online;
    int32_t force;
    const char* table;
  } cases[] = {
      {0, 0, false, false, 0, "effects0"}, {8, 1, false, false, 0, "effects1"}, {8, 3, false, false, 0, "effects2"},
      {8, 6, false, false, 0, "effects3"}, {8, 0, false, false, 0, nullptr},    {8, 7, false, false, 0, nullptr},
      {9, 0, false, false, 0, nullptr},    {9, 0, true, false, 0, "effects3"},  {0, 0, false, false, 1, "effects3"},
      {0, 0, false, true, 1, "effects0"},  {9, 0, true, true, 0, nullptr},
  };
  // Region 8 picks its table by stage, and stages 0 and 7 have none. A first match in region 9 and
  // the forced switch both lead to "effects3", but online play cancels both: the forced case falls
  // back to "effects0" and the first match to no table.
  for (const Case& c : cases) {
    host.region = c.region, host.stage = c.stage, host.firstMatch = c.firstMatch, host.online = c.online;
    matchtest::ScopedTunables tunables({{"FORCE_FULL_EFFECTS", c.force}});
    const char* table = EFFECTS_choiceTable();
    // EXPECT_STREQ accepts two null pointers as equal and fails on null against a string, so the
    // cases without a table need no branch here.
    EXPECT_STREQ(table, c.table) << c.region << " " << c.stage << " " << c.firstMatch << c.online << c.force;
    EFFECTS_loadTeamChoices();
    if (c.table == nullptr) {
      // Loading without a table must leave every choice at 0. The first such case, region 8 at
      // stage 0, comes straight after one that used "effects3", so choices kept from that load
      // could show up here.
      for (const char* effect : {"balloons", "confetti", "streamers"})
        for (int32_t team = 0; team < 2; ++team) EXPECT_EQ(EFFECTS_getChoice(effect, team), 0) << effect;
    }
  }
}

TEST_F(FrameworkTest, TeamChoicesComeFromTheTeamsRowsAndDecodeTheirValues) {
  // The match entry's render step reads them while the game database is still open, before the match
  // assets' set-up pass asks for them.
  RM_prepareMatch();
  EXPECT_EQ(EFFECTS_getChoice("balloons", 0), 1);
  EXPECT_EQ(EFFECTS_getChoice("confetti", 0), 2);
  EXPECT_EQ(EFFECTS_getChoice("streamers", 0), 0);
  EXPECT_EQ(EFFECTS_getChoice("balloons", 1), 2);
  EXPECT_EQ(EFFECTS_getChoice("confetti", 1), 1);
  EXPECT_EQ(EFFECTS_getChoice("fireworks", 0), 0);
  // The chance values stay in their ranges; anything unknown is none.
  for (int32_t i = 0; i < 50; ++i) {
    // Values 3, 4 and 5 are decoded with a random part, so one call proves little; 50 draws check
    // the upper bound of 3 and 5 and the lower bound of 4.
    EXPECT_LE(EFFECTS_decodeChoice(3), 1);
    EXPECT_GE(EFFECTS_decodeChoice(4), 1);
    EXPECT_LE(EFFECTS_decodeChoice(5), 2);
  }
  EXPECT_EQ(EFFECTS_decodeChoice(0), 0);
  EXPECT_EQ(EFFECTS_decodeChoice(7), 0);
  EXPECT_EQ(EFFECTS_decodeChoice(-1), 0);
}

TEST_F(FrameworkTest, TheClockGivesNoStepFirstAndSkipsLongJumpsBack) {
  RecordingEffect sun("sunl"), glow("aglw");
  ASSERT_TRUE(Effects::RM::Register(&sun, 0));
  ASSERT_TRUE(Effects::RM::Register(&glow, 1));
  EFFECTS_sceneLoad(EffectsSceneContext{});
  EXPECT_EQ(sun.inits + glow.inits, 2);
  const struct {
    bool replay;
    float clock;
    float dt;
  } frames[] = {{false, 100, 0}, {false, 102, 2}, {true, 90, -12}, {true, 60, 0}, {true, 61, 1}, {false, 104, 43}};
  for (const auto& f : frames) {
    Replay::playing = f.replay;
    // The replay position and the match tick get the same number, so the expected step does not
    // depend on which of the two the clock reads in this frame.
    Replay::position = f.clock;
    g_aiEngine.matchTick = static_cast<int32_t>(f.clock);
    EFFECTS_updateAndDrawFirst();
    EXPECT_FLOAT_EQ(EFFECTS_lastDt(), f.dt) << f.clock;
    // The first callback updates list 1 as well, though it draws only list 0: glow has received
    // its step here while its render count stays 0 until the second callback.
    EXPECT_FLOAT_EQ(glow.dts.back(), f.dt);
  }
  // List 0 draws at the first callback, list 1 at the second.
  EXPECT_EQ(sun.renders, 6);
  EXPECT_EQ(glow.renders, 0);
  EFFECTS_drawSecond();
  EXPECT_EQ(glow.renders, 1);
  EFFECTS_sceneUnload();
  EXPECT_EQ(sun.resets + glow.resets, 2);
}

TEST_F(FrameworkTest, TheCameraSituationSwitchesEffectsThroughTheirUpdate) {
  RecordingEffect glow("aglw");
  Effects::RM::Register(&glow, 1);
  // Nothing calls SetEnabled in this loop; the situation alone turns the effect off for 0, 33 and
  // 34 and on for 1. Situation 1 comes last, so the effect is enabled when the next check starts.
  for (const auto& [situation, on] : {std::pair{0, false}, {33, false}, {34, false}, {1, true}}) {
    Replay::situation = situation;
    EFFECTS_updateAndDrawFirst();
    EXPECT_EQ(glow.enabled, on) << situation;
  }
  glow.alwaysOn = true;
  // The qualified call runs the base class's own SetEnabled, past any override in RecordingEffect.
  // With alwaysOn set, the request to switch off leaves the effect enabled.
  glow.Effect::SetEnabled(false);
  EXPECT_TRUE(glow.enabled);
  EXPECT_TRUE(glow.Effect::IsTeamEnabled(1));
}

TEST_F(FrameworkTest, TheRegistryFindsListZeroFirstAndRefusesASeventeenthEntry) {
  RecordingEffect first("conf"), second("conf"), other("strm");
  ASSERT_TRUE(Effects::RM::Register(&first, 1));
  ASSERT_TRUE(Effects::RM::Register(&second, 0));
  ASSERT_TRUE(Effects::RM::Register(&other, 1));
  // Both effects carry the code "conf". The one in list 0 is found although it was registered
  // later, so the list decides and not the order of registration.
  EXPECT_EQ(Effects::RM::Find(EFFECTS_code("conf")), &second);
  EXPECT_EQ(Effects::RM::Find(EFFECTS_code("fwks")), nullptr);
  // List 1 already holds first and other, so the count starts at 2. The same pointer is entered
  // again and again, which shows that duplicates are accepted and use up room.
  for (int32_t i = 2; i < Effects::RM::kListCapacity; ++i) ASSERT_TRUE(Effects::RM::Register(&other, 1));
  EXPECT_FALSE(Effects::RM::Register(&other, 1));
  // Only lists 0 and 1 exist, so list 2 is refused whatever room is left.
  EXPECT_FALSE(Effects::RM::Register(&other, 2));
  Effects::RM::SetEnabledAll(true);
  EXPECT_TRUE(first.enabled && second.enabled && other.enabled);
}

TEST_F(FrameworkTest, TheBatchDrawsOnlyWholeRectanglesAndFlushesAtFiveHundredTriangles) {
  Effects::RM::DrawArray& d = SharedDrawArray();
  d.Init();
  ASSERT_NE(d.coords, nullptr);
  d.Begin(nullptr);
  d.mode = Effects::RM::DrawArray::kQuadPairs;
  d.vertexCount = 0;
  d.colour = 0xFF102030u;
  d.u = 0.25f, d.v = 0.5f;
  // Emit takes the current colour, u and v, so these must be set before the corner they belong to.
  d.Emit(10, 20, 1);
  d.u = 0.75f, d.v = 1.0f;
  d.Emit(30, 40, 1);
  // The pair's rectangle: A, (Bx, Ay), B and B, (Ax, By), A.
  const float* c = d.coords;
  // Each vertex takes four floats. Vertex 1 mixes the corners, x and u from B (30 and 0.75) and y
  // and v from A (20 and 0.5); vertex 4 is the opposite mix, (10, 40).
  EXPECT_EQ(c[4 * 1 + 0], 30.0f);
  EXPECT_EQ(c[4 * 1 + 1], 20.0f);
  EXPECT_EQ(c[4 * 4 + 0], 10.0f);
  EXPECT_EQ(c[4 * 4 + 1], 40.0f);
  EXPECT_EQ(d.texCoords[4 * 1 + 0], 0.75f);
  EXPECT_EQ(d.texCoords[4 * 1 + 1], 0.5f);
  EXPECT_EQ(d.colours[5], 0xFF102030u);
  EXPECT_EQ(d.triangleCount, 2);
  // An odd last corner draws nothing.
  d.Emit(50, 60, 1);
  EXPECT_EQ(d.triangleCount, 2);
  d.End();
  EXPECT_EQ(d.trianglesDrawn, 2);
  // 260 pairs: the 501st triangle starts a new batch after a flush, and every triangle is drawn.
  d.Begin(nullptr);
  // Counting from zero makes the next Emit a first corner, so the 520 calls form exactly 260
  // pairs.
  d.vertexCount = 0;
  for (int32_t i = 0; i < 520; ++i) d.Emit(static_cast<float>(i), 0, 0);
  // One flush came before this loop, for the first rectangle. The other happens inside it, once
  // 500 triangles are waiting, and leaves 520 - 500 = 20 for End to draw.
  EXPECT_EQ(d.flushes, 2);
  EXPECT_EQ(d.triangleCount, 20);
  d.End();
  EXPECT_EQ(d.trianglesDrawn, 2 + 520);
  // Strip mode: a triangle per vertex after the second, a flush at 1500 vertices.
  d.Begin(nullptr);
  d.mode = Effects::RM::DrawArray::kStrip;
  d.vertexCount = 0;
  for (int32_t i = 0; i < 1500; ++i) d.Emit(0, 0, 0);
  // 1500 strip vertices make 1498 triangles. They are counted before End is called, so the last
  // Emit itself caused the flush and set the vertex count back to 0.
  EXPECT_EQ(d.trianglesDrawn, 522 + 1498);
  EXPECT_EQ(d.vertexCount, 0);
  // A mode that is neither of the two makes Emit add nothing, so the total is unchanged after End.
  d.mode = 7;
  d.Emit(0, 0, 0);
  d.End();
  EXPECT_EQ(d.trianglesDrawn, 522 + 1498);
  d.Release();
  EXPECT_EQ(d.coords, nullptr);
}

TEST_F(FrameworkTest, TeamColoursComeFromTheAssetIndexAndAnIndexOutsideTheTableTakesTheFirstPair) {
  g_matchRenderData.teamEffectAsset[0] = 7;
  g_matchRenderData.teamEffectAsset[1] = 40;
  uint8_t rgba[4];
  EFFECTS_teamColour(rgba, 0, false);
  EXPECT_EQ(rgba[0], 0x87);
  EXPECT_EQ(rgba[1], 0xCE);
  EXPECT_EQ(rgba[2], 0xFA);
  EXPECT_EQ(rgba[3], 0xFF);
  EFFECTS_teamColour(rgba, 5, true);
  EXPECT_EQ(rgba[0], 0xDD);
  // The packed colour has alpha in the top byte, then red, green and blue, whereas
  // EFFECTS_teamColour writes the bytes as red, green, blue, alpha. The flag chooses between the
  // two colours of a pair; -1 and 21 are both outside the table and so show the two halves of the
  // first pair.
  EXPECT_EQ(EFFECTS_colourOfAsset(-1, false), 0xFF2A2A2Au);
  EXPECT_EQ(EFFECTS_colourOfAsset(21, true), 0xFFDD0000u);
}

TEST_F(FrameworkTest, ProjectionsCullBehindTheCameraAndOffTheScreen) {
  EffectCamera& cam = EFFECTS_camera();
  cam.width = 640, cam.height = 480;
  cam.view = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  // A projection that keeps x and y and gives w = -z.
  cam.projection = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -1, 0, 0, 0, 0}};
  const float front[3] = {1, 2, -4}, behind[3] = {0, 0, 5};
  float q[4], n[4];
  EXPECT_TRUE(EFFECTS_toView(q, front));
  EXPECT_FALSE(EFFECTS_toView(q, behind));
  // The call for the point behind the camera used the same q, so it is filled again from the point
  // in front before projecting.
  EFFECTS_toView(q, front);
  EFFECTS_project(n, q);
  // With z = -4, w is 4, so x becomes 1 / 4 and y becomes 2 / 4 with its sign turned, as screen y
  // runs downwards.
  EXPECT_FLOAT_EQ(n[0], 0.25f);
  EXPECT_FLOAT_EQ(n[1], -0.5f);
  EXPECT_FLOAT_EQ(n[3], 1.0f);
  EFFECTS_toScreen(n);
  // The range -1 to 1 is stretched over the screen: (0.25 + 1) * 320 = 400 and (-0.5 + 1) * 240 =
  // 120.
  EXPECT_FLOAT_EQ(n[0], 400.0f);
  EXPECT_FLOAT_EQ(n[1], 120.0f);
  struct Case {
    float ax, ay, bx, by;
    bool on;
  } rects[] = {{-0.5f, 0.5f, 0.5f, -0.5f, true}, {-2, 0, 2, 0.5f, true}, {1.5f, 0, 2, 0.5f, false},
               {-0.5f, -3, 0.5f, -2, false}, {-1, -1, 1, 1, false}};
  // The second rectangle has both its x ends off the screen, at -2 and 2, yet counts as on because
  // it spans the middle. The third lies wholly to the right and the fourth wholly beyond one edge
  // in y.
  for (const Case& r : rects) {
    const float a[4] = {r.ax, r.ay, 0, 1}, b[4] = {r.bx, r.by, 0, 1};
    EXPECT_EQ(EFFECTS_rectOnScreen(a, b), r.on) << r.ax << " " << r.bx;
  }
  cam.eye[0] = 3, cam.eye[1] = 4;
  const float origin[3] = {0, 0, 0};
  // The eye is 3 and 4 away along x and y, a distance of 5; the direction has unit length, so its
  // x is 3 / 5 = 0.6.
  EXPECT_FLOAT_EQ(EFFECTS_distanceToCamera(origin), 5.0f);
  float dir[3];
  EFFECTS_directionToCamera(dir, origin);
  EXPECT_FLOAT_EQ(dir[0], 0.6f);
  // Random points stay inside their quad.
  const float a[3] = {0, 0, 0}, b[3] = {10, 0, 0}, c[3] = {0, 0, 10}, d[3] = {10, 0, 10};
  for (int32_t i = 0; i < 50; ++i) {
    float p[3];
    EFFECTS_randomPointInQuad(p, a, b, c, d);
    EXPECT_TRUE(p[0] >= 0 && p[0] <= 10 && p[2] >= 0 && p[2] <= 10);
  }
}

// The effects object's pages reach the effects as atlases by their codes, whatever order they arrived
// in; the confetti and streamer sheets serve both teams' groups.
TEST_F(FrameworkTest, TheSceneObjectsPagesBecomeTheAtlasGroupsByTheirCodes) {
  ModelInstance* object = SGSM_createModelInstance("efct");
  ASSERT_NE(object, nullptr);
  std::list<std::vector<uint8_t>> images;
  std::vector<SGSM::TexturePage*> pages;
  for (const char* key : {"lght", "strm", "fwks", "blns", "conf", "lbcf", "bbal"}) {
    std::vector<uint8_t> table(24, 0);
    testkit::putLe32(table, 0, EFFECTS_code(key));
    testkit::putLe32(table, 16, 8);
    testkit::putLe32(table, 20, 8);
    images.push_back(testkit::ShapeBuilder(125, 16, 16).subimages(table).build());
    SGSM::TexturePage* page = SGSM_newPage(EFFECTS_code(key), EFFECTS_code("efct"));
    ASSERT_NE(page, nullptr);
    // The page only points into the bytes held by images, which must therefore outlive its use. A
    // std::list does not move its elements when more are added.
    page->image = reinterpret_cast<SHAPE*>(images.back().data());
    SGSM_attachTexturePage(object, page);
    pages.push_back(page);
  }
  EFFECTS_findSceneCallback("EFFECTS_sceneLoad")(object, nullptr);
  // Six of the seven pages become eight atlases, because "conf" and "strm" each appear in both
  // group 2 and group 3.
  const int32_t counts[EFFECTS_ATLAS_GROUPS] = {1, 1, 2, 2, 1, 1};
  for (int32_t g = 0; g < EFFECTS_ATLAS_GROUPS; ++g) EXPECT_EQ(EFFECTS_atlasCount(g), counts[g]) << g;
  const struct {
    int32_t group;
    const char* key;
    // The index of the page in the order the keys were attached above, for example 3 for "blns".
    // It differs from the group order on purpose, so a match by position would fail.
    int32_t page;
  } found[] = {{0, "blns", 3}, {1, "lbcf", 5}, {2, "conf", 4}, {2, "strm", 1},
               {3, "conf", 4}, {3, "strm", 1}, {4, "fwks", 2}, {5, "lght", 0}};
  for (const auto& f : found) {
    const EffectAtlas* atlas = EFFECTS_findAtlas(f.group, EFFECTS_code(f.key));
    ASSERT_NE(atlas, nullptr) << f.group << " " << f.key;
    // The atlas refers to the page's own image, checked by pointer, so the pages have to stay
    // alive until the scene is unloaded.
    EXPECT_EQ(atlas->texture, pages[static_cast<size_t>(f.page)]->image) << f.key;
    EXPECT_NE(atlas->sheet, nullptr) << f.key;
  }
  // The beach ball's page is no atlas.
  EXPECT_EQ(EFFECTS_findAtlas(0, EFFECTS_code("bbal")), nullptr);
  EFFECTS_sceneUnload();
  for (int32_t g = 0; g < EFFECTS_ATLAS_GROUPS; ++g) EXPECT_EQ(EFFECTS_atlasCount(g), 0);
  for (SGSM::TexturePage* page : pages) {
    // The pixels belong to images, so the page lets go of them before it is freed.
    page->image = nullptr;
    SGSM_freePage(page);
  }
  SGR_deleteAllObjects();
}

}  // namespace framework_test
