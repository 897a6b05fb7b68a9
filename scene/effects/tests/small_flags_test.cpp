// The small crowd flags: placement by the stands' owners and each side's limit, the shown percentage,
// the goal that lowers the beaten side's flags, the animation on the match and replay clocks, the scene
// bindings that reach the flag records, and, with the pose driver over a flag image, a flag waving
// through a loop of frames and lit once the stadium's lighting is there.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "animation/pose_driver.h"
#include "match/rules/rules.h"
#include "match/tests/match_fixture.h"
#include "platform/file/filesys.h"
#include "scene/effects/tests/effects_fixture.h"
#include "scene/graph/lighting.h"
#include "scene/graph/models.h"
#include "scene/match/render_manager.h"
#include "testkit/anim_image_writer.h"
#include "testkit/big_writer.h"
#include "testkit/temp_folder.h"

namespace small_flags_test {

using effectstest::EffectsTest;
using effectstest::Replay;

class SmallFlagsTest : public EffectsTest {
 protected:
  void SetUp() override {
    EffectsTest::SetUp();
    std::string body;
    // Ten points in each lit stand, four in shaded stand A.
    const char letters[4] = {'A', 'B', 'C', 'D'};
    for (int32_t s = 0; s < 4; ++s) {
      body += std::string("PoleFlagLit") + letters[s] + " 10 Position\n";
      for (int32_t p = 0; p < 10; ++p) body += std::to_string(100 * s + p) + " 5 7\n";
    }
    body += "PoleFlagShadA 4 Position\n";
    for (int32_t p = 0; p < 4; ++p) body += "900 5 7\n";
    ASSERT_TRUE(Tags(File(5, body)));
  }
  void TearDown() override {
    SmallFlags_setAnimation(nullptr);
    EffectsTest::TearDown();
  }
  static int32_t ShownCount() {
    int32_t n = 0;
    for (int32_t i = 0; i < 2 * SMALLFLAGS_PER_GROUP; ++i) n += SmallFlags_record(i)->shown;
    return n;
  }
  static void Goal(bool homeScored, bool ownGoal) {
    GoalRecord goal{};
    goal.scorerIsHome = homeScored ? 1 : 0;
    goal.ownGoal = ownGoal ? 1 : 0;
    MATCHEVENT_fire(MEV_GOAL, &goal);
  }
};

TEST_F(SmallFlagsTest, FlagsFillTheOwnersStandsUpToEachSidesLimit) {
  SmallFlags_place();
  // Home owns A and C: ten lit in A, then five of C's ten; the shaded ones find the group full.
  EXPECT_EQ(SmallFlags_placedCount(0), 15);
  EXPECT_EQ(SmallFlags_placedCount(1), 5);
  EXPECT_EQ(SmallFlags_record(10)->position[0], 200.0f);
  EXPECT_EQ(SmallFlags_record(15)->position[0], 100.0f);
  EXPECT_EQ(SmallFlags_record(15)->team, 1);
  EXPECT_EQ(SmallFlags_record(20)->shown, 0);
  EXPECT_FLOAT_EQ(SmallFlags_record(0)->brightness, 128.0f / 255.0f);
  EXPECT_EQ(SmallFlags_record(0)->ones[4], 1.0f);
  // With the owners changed the home side has only stand D.
  const int32_t allAway[4] = {1, 1, 1, 0};
  EFFECTS_setStandOwners(allAway);
  SmallFlags_place();
  EXPECT_EQ(SmallFlags_placedCount(0), 10);
  EXPECT_EQ(SmallFlags_record(0)->position[0], 300.0f);
  EXPECT_EQ(SmallFlags_placedCount(1), 5);
}

TEST_F(SmallFlagsTest, WithThePercentageAbsentNoFlagShows) {
  SmallFlags_place();
  matchtest::Tunables().Remove("RMCONFIG_DATA/SMALLFLAG_ENABLED_PERCENTAGE");
  SmallFlags_enterMatch();
  EXPECT_EQ(*SmallFlags_percentage(), 0);
  EXPECT_EQ(ShownCount(), 0);
  // The quality change re-applies a percentage: all placed flags at 100.
  *SmallFlags_percentage() = 100;
  SmallFlags_choose();
  EXPECT_EQ(ShownCount(), 20);
  matchtest::Tunables().Remove("RMCONFIG_DATA/SMALLFLAG_ENABLED_PERCENTAGE");
}

TEST_F(SmallFlagsTest, AGoalLowersTheBeatenSidesFlagsUntilPlayGoesOn) {
  SmallFlags_place();
  SmallFlags_enterMatch();
  SmallFlags_setGroup(0, 1);
  SmallFlags_setGroup(1, 1);
  Goal(false, false);
  EXPECT_EQ(SmallFlags_hiddenTeam(), 0);
  EXPECT_EQ(SmallFlags_group(0), 0);
  EXPECT_EQ(SmallFlags_group(1), 1);
  // The per-frame update keeps the beaten side's group down.
  SmallFlags_initInstance(nullptr, SmallFlags_record(16));
  SmallFlags_setGroup(0, 0);
  SmallFlags_drawInstance(nullptr, SmallFlags_record(0));
  EXPECT_EQ(SmallFlags_group(0), 0);
  // An own goal changes nothing; the next kick-off's set-up shows both again.
  Goal(true, true);
  EXPECT_EQ(SmallFlags_hiddenTeam(), 0);
  MATCHEVENT_fire(MEV_PERIOD_SETUP, nullptr);
  EXPECT_EQ(SmallFlags_hiddenTeam(), -1);
  EXPECT_EQ(SmallFlags_group(0) + SmallFlags_group(1), 2);
  Goal(true, false);
  EXPECT_EQ(SmallFlags_group(1), 0);
}

TEST_F(SmallFlagsTest, AnimationsRunOnTheClockAndBackwardsInAReplayWrappingBelowZero) {
  SmallFlagsAnimation animation;
  animation.frameCount = [](SGSM::ModelInstance*) { return 20; };
  animation.setFrame = [](SGSM::ModelInstance*, float) {};
  SmallFlags_setAnimation(&animation);
  SmallFlags_place();
  g_aiEngine.matchTick = 100;
  SmallFlags_enterMatch();
  SmallFlagRecord* r = SmallFlags_record(0);
  SmallFlags_initInstance(nullptr, r);
  const int32_t v = r->variant;
  const float speeds[3] = {0.3f, 0.5666667f, 0.8333334f};
  // Placed at a random frame, the matrix at the flag's place.
  const float start = SmallFlags_variantFrame(v);
  EXPECT_GE(start, 0.0f);
  EXPECT_LT(start, 20.0f);
  EXPECT_EQ(r->matrix[12], 0.0f);
  EXPECT_EQ(r->matrix[13], 5.0f);
  g_aiEngine.matchTick = 110;
  SmallFlags_drawInstance(nullptr, r);
  float expected = start + 10 * speeds[v];
  if (expected > 20.0f) expected -= 20.0f;
  EXPECT_NEAR(SmallFlags_variantFrame(v), expected, 1e-4f);
  // A replay running back six ticks a frame: the frame moves back, wrapping below 0 at least once.
  Replay::playing = true;
  bool wrapped = false;
  for (int32_t i = 1; i <= 20; ++i) {
    Replay::position = 110.0f - 6.0f * static_cast<float>(i);
    SmallFlags_drawInstance(nullptr, r);
    expected -= 6 * speeds[v];
    if (expected < 0.0f) {
      expected += 20.0f;
      wrapped = true;
    }
    ASSERT_NEAR(SmallFlags_variantFrame(v), expected, 1e-3f) << i;
  }
  EXPECT_TRUE(wrapped);
  // A jump of more than the whole animation steps nothing.
  Replay::position = 500.0f;
  SmallFlags_drawInstance(nullptr, r);
  EXPECT_NEAR(SmallFlags_variantFrame(v), expected, 1e-4f);
}

// The scene's flag objects reach the records through the binding table: entry i of each group of 20 is
// record i (the home side's 15, then the away side's first 5), as its shown word, matrix and record.
TEST_F(SmallFlagsTest, TheSceneBindingsReachEachFlagsShownWordMatrixAndRecord) {
  for (int32_t i = 0; i < 20; ++i) {
    SmallFlagRecord* r = SmallFlags_record(i);
    EXPECT_EQ(RM_getSceneBinding(109 + i).variable, &r->shown) << i;
    EXPECT_EQ(RM_getSceneBinding(129 + i).variable, r->matrix) << i;
    EXPECT_EQ(RM_getSceneBinding(149 + i).variable, r) << i;
  }
  EXPECT_EQ(RM_getSceneBinding(169).variable, &g_matchRenderData.flagsShared[0]);
  EXPECT_EQ(RM_getSceneBinding(170).variable, &g_matchRenderData.flagsShared[1]);
  for (int32_t i : {171, 172}) {
    EXPECT_EQ(RM_getSceneBinding(i).kind, SGSM::kBindingCallback) << i;
    EXPECT_NE(RM_getSceneBinding(i).callback, nullptr) << i;
  }
  // The scene's init callback places the record it is handed.
  SmallFlags_place();
  RM_getSceneBinding(171).callback(nullptr, RM_getSceneBinding(149 + 16).variable);
  EXPECT_EQ(SmallFlags_record(16)->matrix[12], 101.0f);
}

// The pose driver over a flag image of 101 frames in a game folder of its own, the motion archive open as
// the boot leaves it.
class SmallFlagsPoseTest : public SmallFlagsTest {
 protected:
  void SetUp() override {
    SmallFlagsTest::SetUp();
    std::vector<testkit::AnimJoint> joints(14);
    for (int32_t j = 0; j < 14; ++j) {
      joints[static_cast<size_t>(j)].parent = j - 1;
      joints[static_cast<size_t>(j)].translation[0] = j == 0 ? 0.0f : 1.5f;
    }
    const std::vector<uint8_t> flag = testkit::buildFlagImage(joints, 101, testkit::AnimEvaluatorSpec());
    folder_.write("data/cmn/be/flag.ebo", std::string(flag.begin(), flag.end()));
    testkit::BigWriter big;
    big.add("anmstruc.txt", testkit::animTypeText());
    const std::vector<uint8_t> archive = big.build();
    folder_.write("data/cmn/be/motion.big", std::string(archive.begin(), archive.end()));
    // The file system runs already (the database's file is open through it).
    current_ = std::make_unique<testkit::CurrentFolder>(folder_.path());
    ASSERT_TRUE(BIGFILE_open("data\\cmn\\be\\motion.big", 0, 100, &archive_));
    Animation::DriverConfig config;
    config.bodies = 0;
    int32_t status = 0;
    ASSERT_NE(Animation::PoseDriver::Create(config, &status), nullptr) << status;
    LIGHTING_release();
  }
  void TearDown() override {
    SGR_deleteAllObjects();
    Animation::PoseDriver::Destroy();
    if (archive_ != 0) BIGFILE_close(archive_, 100);
    current_.reset();
    LIGHTING_clearCoefficients();
    LIGHTING_release();
    SmallFlagsTest::TearDown();
  }

  testkit::TempFolder folder_{"smallflags"};
  std::unique_ptr<testkit::CurrentFolder> current_;
  int32_t archive_ = 0;
};

TEST_F(SmallFlagsPoseTest, AFlagWavesThroughAFrameLoopAndIsLitOnceTheLightingIsThere) {
  SmallFlags_place();
  g_aiEngine.matchTick = 0;
  SmallFlags_enterMatch();
  SmallFlagRecord* r = SmallFlags_record(0);
  ModelInstance* instance = SGSM_createModelInstance("sflg");
  ASSERT_NE(instance, nullptr);
  SGSM_setInstanceBounds(instance, {0, 0, 0}, -1.0f);
  SGSM_setInstanceVisible(instance, 1);
  SmallFlags_initInstance(instance, r);
  const float* palette = static_cast<const float*>(SGSM_getInstanceUserValue(instance));
  ASSERT_NE(palette, nullptr);
  Animation::PoseDriver* driver = Animation::PoseDriver::Instance();
  // Frame by frame the variant's palette is the flag's pose at the frame applied, and the wave moves on.
  std::vector<std::vector<float>> seen;
  for (int32_t tick = 1; tick <= 12; ++tick) {
    g_aiEngine.matchTick = tick;
    const float frame = SmallFlags_variantFrame(r->variant);
    SmallFlags_drawInstance(instance, r);
    float expected[14 * 16];
    driver->FlagMatrices(frame, expected);
    ASSERT_EQ(std::memcmp(palette, expected, sizeof expected), 0) << tick;
    seen.emplace_back(palette, palette + 14 * 16);
    EXPECT_NE(SmallFlags_variantFrame(r->variant), frame) << tick;
  }
  EXPECT_NE(seen.front(), seen.back());
  // No light reached it while the stadium's lighting was missing; then the light at the flag, scaled by
  // the lit stand's brightness, once.
  EXPECT_EQ(instance->irradianceIntensity, 0.0f);
  float ones[10][4];
  for (auto& v : ones)
    for (float& c : v) c = 1.0f;
  LIGHTING_setCoefficients(ones, false, 0.0f);
  LIGHTING_loadFor(1, 0, 0);
  SmallFlags_drawInstance(instance, r);
  EXPECT_EQ(instance->irradianceIntensity, 1.0f);
  // The frozen light's ten colour vectors (x, y, z of each) were all 1.
  EXPECT_FLOAT_EQ(instance->irradiance[0], r->brightness);
  EXPECT_FLOAT_EQ(instance->irradiance[9 * 4 + 2], r->brightness);
}

}  // namespace small_flags_test
