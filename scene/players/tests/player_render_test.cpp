// The player render set-up on the recording device: the rim scale by distance, the close-up levels and
// their restore, the light cache, the posing budget of distant players, body types and head fall-backs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "match/tests/match_fixture.h"
#include "scene/core/tests/fixture.h"
#include "scene/graph/lighting.h"
#include "scene/graph/models.h"
#include "scene/match/assets_links.h"
#include "scene/match/match_assets.h"
#include "scene/match/render_data.h"
#include "scene/players/player_links.h"
#include "scene/players/player_render.h"
#include "scene/players/player_state.h"

namespace player_render_test {

class PlayerRenderTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    Start();
    std::memset(&g_matchRenderData, 0, sizeof g_matchRenderData);
    g_rmPlayer = RMPlayerState{};
    MATCHASSETS_setLinks(nullptr);
    MATCHASSETS_setPoseHook(nullptr);
    RMPlayer_setLinks(nullptr);
  }
  void TearDown() override {
    MATCHASSETS_setLinks(nullptr);
    MATCHASSETS_setPoseHook(nullptr);
    SGR_deleteAllObjects();
    g_rmPlayer = RMPlayerState{};
    SceneTest::TearDown();
  }
  // A person's instance with the body levels in group 0, the head levels in group 1 and the head's
  // highest pair in group 2, at the render data's current values, set up as the scene sets it up.
  SGSM::ModelInstance* Person(int32_t record) {
    SGSM::ModelInstance* instance = SGSM_createModelInstance("p000");
    const float* lod = RMPlayer_lodValues();
    for (int32_t l = 0; l < 4; ++l) SGSM_setLodEntry(instance, 0, l, lod[2 * l], lod[2 * l + 1]);
    for (int32_t l = 0; l < 3; ++l) SGSM_setLodEntry(instance, 1, l, lod[8 + 2 * l], lod[9 + 2 * l]);
    SGSM_setLodEntry(instance, 2, 0, lod[8], lod[9]);
    RMPlayer_initInstance(instance, &g_matchRenderData.looks[record]);
    return instance;
  }
  static void Defaults() {
    const float defaults[18] = {-1.0f, 1.0f,  1.2f, 0.5f, 0.6f, 0.25f, 0.3f,  0.0f,  -1.0f,
                                0.7f,  0.9f,  0.25f, 0.3f, 0.0f, -1.0f, -1.0f, -0.8f, 0.0f};
    std::memcpy(RMPlayer_lodValues(), defaults, sizeof defaults);
  }
};

TEST_F(PlayerRenderTest, TheRimScaleFallsWithDistanceToItsFloor) {
  PlayerLook& look = g_matchRenderData.looks[0];
  float* camera = g_matchRenderData.cameraView;
  camera[9] = 2.0f * std::atan(0.5f);  // tan(half the lens) = 0.5
  const float d = 1.7f;
  struct Case {
    float distance;  // along x, from the person to the camera
    float expected;
  } cases[] = {
      {0.0f, d},                                       // the camera at the person: d unchanged
      {270.0f, d},                                     // q = 13.5 / 135 = 0.1 = a: d
      {135.0f, d + (0.2f - 0.1f) * (0.3f - d) * 4.0f},  // q = 0.2
      {27.0f, 0.3f},                                   // q = 1.0: below the floor c
  };
  for (const Case& c : cases) {
    look.position[0] = 100.0f, look.position[2] = -40.0f;
    camera[0] = 100.0f + c.distance, camera[1] = 500.0f, camera[2] = -40.0f;
    EXPECT_FLOAT_EQ(RMPlayer_rimScaleForDistance(&look, 0.1f, 4.0f, 0.3f, d), c.expected) << c.distance;
  }
}

// With the camera at the person the draw gives the stadium's irradiance scale as the light block's
// intensity, unchanged.
TEST_F(PlayerRenderTest, AtTheCameraTheLightBlockTakesTheIrradianceScale) {
  SGSM::ModelInstance* instance = Person(3);
  PlayerLook& look = g_matchRenderData.looks[3];
  look.position[0] = 50.0f, look.position[2] = 60.0f;
  g_matchRenderData.cameraView[0] = 50.0f, g_matchRenderData.cameraView[2] = 60.0f;
  g_matchRenderData.cameraView[9] = 0.8f;
  g_rmPlayer.people[3].active = true;
  RMPlayer_draw(instance, &look);
  EXPECT_EQ(instance->irradianceIntensity, LIGHTING_getIrradianceScale());
  EXPECT_EQ(RMPlayer_getCounters().drawn, 1);
}

TEST_F(PlayerRenderTest, LeavingTheCloseUpRestoresTheValuesOfMatchEntry) {
  Defaults();
  matchtest::ScopedTunables keys{{"RMCONFIG_DATA/PLAYERSHADOW_ENABLED", 1}};
  keys.SetFloat("RMCONFIG_DATA/PLAYER_LOD_MED_NEAR", 1.5f);
  keys.SetFloat("RMCONFIG_DATA/PLAYERHEAD_LOD_LOW_NEAR", 0.35f);
  keys.SetFloat("RMCONFIG_DATA/PLAYERSHADOW_LOD_LOW_FAR", 0.05f);
  RMPlayer_enterMatch();
  std::vector<float> entry(RMPlayer_lodValues(), RMPlayer_lodValues() + 18);
  EXPECT_EQ(entry[2], 1.5f);
  EXPECT_EQ(entry[12], 0.35f);
  EXPECT_EQ(entry[17], 0.05f);
  SGSM::ModelInstance* instance = Person(5);
  const SGSM::LodGroup before[3] = {instance->lodGroups[0], instance->lodGroups[1], instance->lodGroups[2]};
  EXPECT_EQ(g_rmPlayer.people[5].bodyLod[RMPLAYER_LOD_MED], 1);
  EXPECT_EQ(g_rmPlayer.people[5].headLod[RMPLAYER_LOD_LOW], 2);

  // Situation 23 through the draw turns the close-up levels on.
  MatchAssetsLinks links;
  static int32_t situation;
  situation = 23;
  links.cameraSituation = [] { return situation; };
  MATCHASSETS_setLinks(&links);
  g_rmPlayer.people[5].active = true;
  RMPlayer_draw(instance, &g_matchRenderData.looks[5]);
  EXPECT_FLOAT_EQ(RMPlayer_lodValues()[1], 0.002f);
  EXPECT_FLOAT_EQ(instance->lodGroups[0].entries[1].upper, 0.0025f);
  EXPECT_FLOAT_EQ(instance->lodGroups[1].entries[0].lower, 0.002f);
  EXPECT_FLOAT_EQ(instance->lodGroups[2].entries[0].lower, 0.002f);

  // Any other situation restores exactly what match entry loaded, tunable overrides included.
  situation = 4;
  RMPlayer_draw(instance, &g_matchRenderData.looks[5]);
  EXPECT_EQ(std::vector<float>(RMPlayer_lodValues(), RMPlayer_lodValues() + 18), entry);
  for (int32_t g = 0; g < 3; ++g)
    for (int32_t e = 0; e < before[g].count; ++e) {
      EXPECT_EQ(instance->lodGroups[g].entries[e].upper, before[g].entries[e].upper) << g << " " << e;
      EXPECT_EQ(instance->lodGroups[g].entries[e].lower, before[g].entries[e].lower) << g << " " << e;
    }
}

TEST_F(PlayerRenderTest, TheLightCacheRecomputesEverySecondDrawAndBeyondItsRoomEveryDraw) {
  const float at[3] = {0.0f, 0.0f, 0.0f};
  std::vector<SGSM::ModelInstance*> people;
  for (int32_t i = 0; i < RMPLAYER_PEOPLE + 1; ++i) people.push_back(SGSM_createModelInstance("p000"));
  RMPlayerLightCache& cache = g_rmPlayer.lightCache;
  for (int32_t i = 0; i < RMPLAYER_PEOPLE; ++i) RMPlayer_setCachedLight(people[static_cast<size_t>(i)], at, 0.5f);
  EXPECT_EQ(cache.computed, RMPLAYER_PEOPLE);
  // A cached person: the kept block once, then a new one.
  RMPlayer_setCachedLight(people[0], at, 0.5f);
  EXPECT_EQ(cache.computed, RMPLAYER_PEOPLE);
  RMPlayer_setCachedLight(people[0], at, 0.5f);
  EXPECT_EQ(cache.computed, RMPLAYER_PEOPLE + 1);
  // The 24th instance: a fresh block at every draw, with the intensity given.
  RMPlayer_setCachedLight(people.back(), at, 0.25f);
  RMPlayer_setCachedLight(people.back(), at, 0.25f);
  EXPECT_EQ(cache.computed, RMPLAYER_PEOPLE + 3);
  EXPECT_EQ(people.back()->irradianceIntensity, 0.25f);
  // Another camera scheme forgets every kept block.
  RMPlayerLinks links;
  links.cameraScheme = [] { return 7; };
  RMPlayer_setLinks(&links);
  RMPlayer_setCachedLight(people[1], at, 0.5f);
  EXPECT_EQ(cache.computed, RMPLAYER_PEOPLE + 4);
}

// Four distant players out of focus: after a frame that poses them all, each is posed on every other
// frame, half of them each frame.
TEST_F(PlayerRenderTest, DistantPlayersOutOfFocusArePosedEveryOtherFrame) {
  Defaults();
  MATCHASSETS_setPoseHook([](int32_t, void*, int32_t) {});
  std::vector<SGSM::ModelInstance*> people;
  for (int32_t r = 0; r < 4; ++r) {
    people.push_back(Person(r));
    people.back()->lodGroups[0].current = RMPLAYER_LOD_SLOW;
    g_matchRenderData.looks[r].position[0] = 5000.0f;  // far from the ball's screen position
  }
  std::vector<std::string> frames;
  for (int32_t frame = 0; frame < 5; ++frame) {
    RMPlayer_beginFrame();
    g_rmPlayer.focusRadius = 0.0f;
    std::string posed;
    for (int32_t r = 0; r < 4; ++r) {
      g_rmPlayer.people[r].active = true;
      RMPlayer_draw(people[static_cast<size_t>(r)], &g_matchRenderData.looks[r]);
      posed += g_rmPlayer.people[r].animated ? 'x' : '.';
    }
    frames.push_back(posed);
  }
  EXPECT_EQ(frames, (std::vector<std::string>{"xxxx", "..xx", "xx..", "..xx", "xx.."}));
  // Online every player is posed every frame.
  g_rmPlayer.online = true;
  EXPECT_TRUE(RMPlayer_shouldAnimate(&g_matchRenderData.looks[0], 0, RMPLAYER_LOD_SLOW));
}

TEST_F(PlayerRenderTest, BodyTypeLinesOutsideTheirRangesChangeNothing) {
  RMPlayer_resetBodyTypes();
  std::vector<float> before[RMPLAYER_BODY_TYPES];
  for (int32_t t = 0; t < RMPLAYER_BODY_TYPES; ++t)
    before[t].assign(RMPlayer_bodyType(t), RMPlayer_bodyType(t) + RMPLAYER_BONES * 16);
  const char* ignored[] = {"1 2 1.5 1.5", "5 2 1.5 1.5 1.5", "-1 2 1.5 1.5 1.5", "1 51 1.5 1.5 1.5",
                           "1 -1 1.5 1.5 1.5", "one 2 1.5 1.5 1.5", ""};
  for (const char* line : ignored) {
    RMPlayer_applyBodyTypes(line, std::strlen(line));
    for (int32_t t = 0; t < RMPLAYER_BODY_TYPES; ++t)
      EXPECT_EQ(std::vector<float>(RMPlayer_bodyType(t), RMPlayer_bodyType(t) + RMPLAYER_BONES * 16), before[t])
          << "\"" << line << "\" changed body type " << t;
  }
  // A good line scales its bone's columns, whatever surrounds it; the last line needs no line feed.
  const std::string text = "# scales\n2 7 2.0 3.0 0.5\n\n4 50 2 2 2";
  RMPlayer_applyBodyTypes(text.data(), text.size());
  const float* bone = RMPlayer_bodyType(2) + 16 * 7;
  const float* was = before[2].data() + 16 * 7;
  for (int32_t row = 0; row < 4; ++row) {
    EXPECT_FLOAT_EQ(bone[4 * row + 0], was[4 * row + 0] * 2.0f);
    EXPECT_FLOAT_EQ(bone[4 * row + 1], was[4 * row + 1] * 3.0f);
    EXPECT_FLOAT_EQ(bone[4 * row + 2], was[4 * row + 2] * 0.5f);
    EXPECT_FLOAT_EQ(bone[4 * row + 3], was[4 * row + 3]);
  }
  EXPECT_FLOAT_EQ(RMPlayer_bodyType(4)[16 * 50], before[4][16 * 50] * 2.0f);
  EXPECT_EQ(RMPlayer_bodyType(5), nullptr);
}

TEST_F(PlayerRenderTest, ForcedFallbackHeadsReplaceTheRequestedOnesButNeverACreatedFace) {
  struct Case {
    uint8_t starHeadDisabled, createdFace;
    bool fallsBack;
  } cases[] = {{0, 0, false}, {1, 0, true}, {1, 1, false}};
  for (const Case& c : cases) {
    PlayerLook& look = g_matchRenderData.looks[7];
    for (int32_t w = 0; w < 7; ++w) look.head[w] = 100 + w, look.fallbackHead[w] = -w;
    look.headAssetsInUse = 1;
    look.starHeadDisabled = c.starHeadDisabled;
    look.createdFace = c.createdFace;
    RMPlayer_checkAssetFallbacks(nullptr);
    EXPECT_EQ(look.head[0], c.fallsBack ? 0 : 100);
    EXPECT_EQ(look.head[6], c.fallsBack ? -6 : 106);
    EXPECT_EQ(look.headAssetsInUse, c.fallsBack ? 0 : 1);
  }
}

TEST_F(PlayerRenderTest, TheProjectionMapsClipSpaceOntoTheScreen) {
  g_rmPlayer.halfWidth = 320.0f, g_rmPlayer.halfHeight = 240.0f;
  float out[4];
  const float centre[3] = {0.0f, 0.0f, 0.5f}, corner[3] = {-1.0f, 1.0f, 0.5f};
  RMPlayer_projectToScreen(centre, out);
  EXPECT_FLOAT_EQ(out[0], 320.0f);
  EXPECT_FLOAT_EQ(out[1], 240.0f);
  EXPECT_FLOAT_EQ(out[3], 1.0f);
  RMPlayer_projectToScreen(corner, out);
  EXPECT_FLOAT_EQ(out[0], 0.0f);
  EXPECT_FLOAT_EQ(out[1], 0.0f);
  // A point in the camera's plane (w = 0) lands far off the screen, never divided by zero.
  g_rmPlayer.viewProjection.m[15] = 0.0f;
  RMPlayer_projectToScreen(centre, out);
  EXPECT_LT(out[0], -1000.0f);
}

}  // namespace player_render_test
