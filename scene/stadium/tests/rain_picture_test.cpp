// The rain on the offscreen OpenGL device: a wet match under an open sky draws its drops from a camera on
// the stand, a dry one draws nothing; skipped where no offscreen context can be made.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "match/core/engine_state.h"
#include "match/tests/match_fixture.h"
#include "platform/math/vmath.h"
#include "scene/core/tests/offscreen_fixture.h"
#include "scene/match/render_data.h"
#include "scene/stadium/rain.h"
#include "testkit/golden_image.h"

namespace rain_picture_test {

class RainPictureTest : public OffscreenSceneTest {
 protected:
  void SetUp() override {
    OffscreenSceneTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    SGR_setVideoMode(320, 240, 32, 32, 24, 1);
    std::memset(&g_matchRenderData, 0, sizeof g_matchRenderData);
    const float size[2] = {3360.0f, 5280.0f};
    std::memcpy(g_matchRenderData.pitchGeometry, size, sizeof size);
    g_aiEngine.matchTick = 0;
  }
  void TearDown() override {
    if (!IsSkipped()) RMRain_release(nullptr, nullptr);
    OffscreenSceneTest::TearDown();
  }
  // The scene's start with the high-quality configuration's rain, then four frames two ticks apart
  // (the drops come in fifty a frame); the last frame's picture.
  testkit::Image RainFrames() {
    matchtest::ScopedTunables t({{"RMCONFIG_DATA/RMRAIN_ENABLED", 1},
                                 {"RMCONFIG_DATA/RMRAIN_NUM_DROPS", 3000},
                                 {"RMCONFIG_DATA/RMRAIN_REGIONS_X", 4},
                                 {"RMCONFIG_DATA/RMRAIN_REGIONS_Y", 2},
                                 {"RMCONFIG_DATA/RMRAIN_REGIONS_Z", 4}});
    MATH_srand(90);
    RMRain_bind(nullptr, nullptr);
    const float eye[3] = {-2200.0f, 700.0f, -300.0f}, target[3] = {0.0f, 300.0f, 0.0f};
    for (int32_t frame = 0; frame < 4; ++frame) {
      g_aiEngine.matchTick += 2;
      SGR_setClearColour(0.0f, 0.0f, 0.0f);
      SGR_setPerspective(45.0f, 20.0f, 30000.0f);
      SGR_setViewMatrix(LookAt(eye, target));
      SGR_beginFrame(true);
      RMRain_update(nullptr, nullptr);
      SGR_endFrame();
    }
    return Picture();
  }
  static int32_t Lit(const testkit::Image& picture) {
    int32_t lit = 0;
    for (uint32_t p : picture.argb) lit += (p & 0x00FFFFFFu) != 0;
    return lit;
  }
};

TEST_F(RainPictureTest, AWetMatchShowsRainAndADryOneNone) {
  g_matchRenderData.weather = 0;
  const testkit::Image dry = RainFrames();
  ASSERT_FALSE(dry.argb.empty());
  EXPECT_EQ(RMRain_instance().built, 0);
  EXPECT_EQ(Lit(dry), 0);
  RMRain_release(nullptr, nullptr);

  g_matchRenderData.weather = 1;
  const testkit::Image wet = RainFrames();
  ASSERT_EQ(RMRain_instance().active, 150);  // a twentieth of the 3,000 drops
  // Short faint streaks all over the picture, without filling it.
  const int32_t lit = Lit(wet);
  EXPECT_GT(lit, 320 * 240 / 50);
  EXPECT_LT(lit, 320 * 240 / 2);
  const testkit::GoldenResult r = testkit::CompareGolden(wet, std::string(ZEVO_GOLDEN_DIR) + "/rain.png");
  EXPECT_TRUE(r.ok) << r.message;
}

}  // namespace rain_picture_test
