// The goal net drawn on the offscreen OpenGL device: nothing while it rests, the cloth at whichever goal
// the camera faces once the ball hits it, and the back of the net bulging where a ball pushes through it;
// skipped where no offscreen context can be made.
#include <gtest/gtest.h>

#include <cstring>

#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/match_events.h"
#include "scene/core/tests/offscreen_fixture.h"
#include "scene/match/render_data.h"
#include "scene/stadium/net.h"
#include "testkit/golden_image.h"

namespace net_picture_test {

constexpr uint32_t kClear = 0xFF000000u;
constexpr float kGoal = 2640.0f - 4.8f;

class NetPictureTest : public OffscreenSceneTest {
 protected:
  void SetUp() override {
    OffscreenSceneTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    SGR_setVideoMode(320, 240, 32, 32, 24, 1);
    std::memset(&g_matchRenderData, 0, sizeof g_matchRenderData);
    g_matchRenderData.goalEnds[0].staticNet = g_matchRenderData.goalEnds[1].staticNet = 1;
    g_fieldGeometry.halfLength = 2640.0f;
    g_fieldGeometry.goalConstants[3] = 9.6f;
    g_ballSim.radius = 6.75f;
    g_aiEngine.matchTick = 100;
    RMNet_init(nullptr, nullptr);
    ASSERT_TRUE(RMNet_state().built);
  }
  void TearDown() override {
    if (!IsSkipped()) RMNet_release(nullptr, nullptr);
    OffscreenSceneTest::TearDown();
  }
  // One frame of the module seen from eye, looking at target.
  testkit::Image Frame(const float eye[3], const float target[3]) {
    SGR_setClearColour(0.0f, 0.0f, 0.0f);
    SGR_setPerspective(45.0f, 20.0f, 30000.0f);
    SGR_setViewMatrix(LookAt(eye, target));
    SGR_beginFrame(true);
    RMNet_update(nullptr, nullptr);
    SGR_endFrame();
    return Picture();
  }
  static bool Drawn(uint32_t pixel) { return (pixel | 0xFF000000u) != kClear; }
  // The pixels of a frame that are not the clear colour.
  int32_t DrawnPixels(const float eye[3], const float target[3]) {
    const testkit::Image picture = Frame(eye, target);
    if (picture.argb.empty()) return -1;
    int32_t drawn = 0;
    for (uint32_t p : picture.argb) drawn += Drawn(p);
    return drawn;
  }
  // A hit at the +z goal, then ten frames three ticks apart with the ball (in the net's frame, 60 up and
  // 10 across) at each depth given; the last frame seen from the side of the goal.
  testkit::Image SideViewAfterHit(float firstDepth, float depthStep) {
    NetImpactPayload hit{};
    hit.zone = 1;
    RMNet_onNetHit(MEV_NET_IMPACT, &hit);
    const float eye[3] = {520.0f, 80.0f, kGoal + 80.0f}, target[3] = {0.0f, 70.0f, kGoal + 80.0f};
    testkit::Image picture;
    for (int32_t frame = 0; frame < 10; ++frame) {
      g_matchRenderData.ballPosition[0] = 10.0f, g_matchRenderData.ballPosition[1] = 60.0f;
      g_matchRenderData.ballPosition[2] = kGoal + firstDepth + depthStep * static_cast<float>(frame);
      g_aiEngine.matchTick += 3;
      picture = Frame(eye, target);
    }
    return picture;
  }
};

TEST_F(NetPictureTest, TheClothIsDrawnAtBothGoalsOnlyAfterAHit) {
  const float frontPlus[3] = {150.0f, 160.0f, kGoal - 420.0f}, goalPlus[3] = {0.0f, 60.0f, kGoal + 60.0f};
  const float frontMinus[3] = {-150.0f, 160.0f, -kGoal + 420.0f}, goalMinus[3] = {0.0f, 60.0f, -kGoal - 60.0f};
  EXPECT_EQ(DrawnPixels(frontPlus, goalPlus), 0);
  // The ball in the back of the net at +z.
  g_matchRenderData.ballPosition[0] = 10.0f, g_matchRenderData.ballPosition[1] = 60.0f;
  g_matchRenderData.ballPosition[2] = kGoal + 125.0f;
  NetImpactPayload hit{};
  hit.zone = 1;
  RMNet_onNetHit(MEV_NET_IMPACT, &hit);
  for (int32_t t = 0; t < 5; ++t) {
    g_aiEngine.matchTick += 3;
    DrawnPixels(frontPlus, goalPlus);
  }
  g_aiEngine.matchTick += 3;
  const int32_t plus = DrawnPixels(frontPlus, goalPlus);
  g_aiEngine.matchTick += 3;
  const int32_t minus = DrawnPixels(frontMinus, goalMinus);
  // The net fills a good part of a 320 x 240 picture from 420 units in front of it.
  EXPECT_GT(plus, 320 * 240 / 10);
  EXPECT_GT(minus, 320 * 240 / 10);
}

TEST_F(NetPictureTest, ABallPushedThroughTheBackBulgesTheClothOutwards) {
  // The same hit with the ball far out on the pitch leaves the cloth at rest.
  g_ballSim.radius = 11.0f;
  const testkit::Image rest = SideViewAfterHit(-2000.0f, 0.0f);
  ASSERT_FALSE(rest.argb.empty());
  RMNet_release(nullptr, nullptr);
  RMNet_init(nullptr, nullptr);
  ASSERT_TRUE(RMNet_state().built);
  // Into the back of the net (128 deep) and on through it.
  const testkit::Image pushed = SideViewAfterHit(110.0f, 5.0f);
  int32_t restDrawn = 0, beyond = 0;
  for (size_t i = 0; i < rest.argb.size(); ++i) {
    restDrawn += Drawn(rest.argb[i]);
    beyond += Drawn(pushed.argb[i]) && !Drawn(rest.argb[i]);
  }
  EXPECT_GT(restDrawn, 320 * 240 / 10);
  // The bulge shows where the resting net left the picture clear.
  EXPECT_GT(beyond, 150);
  const testkit::GoldenResult r = testkit::CompareGolden(pushed, std::string(ZEVO_GOLDEN_DIR) + "/net_bulge.png");
  EXPECT_TRUE(r.ok) << r.message;
}

}  // namespace net_picture_test
