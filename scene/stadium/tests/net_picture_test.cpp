// The goal net drawn on the offscreen OpenGL device: nothing while it rests, the cloth at whichever goal
// the camera faces once the ball hits it; skipped where no offscreen context can be made.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/match_events.h"
#include "match/tests/match_fixture.h"
#include "qvgl/render/display.h"
#include "scene/core/tests/offscreen_fixture.h"
#include "scene/match/assets_links.h"
#include "scene/match/render_data.h"
#include "scene/stadium/net.h"
#include "testkit/golden_image.h"

namespace net_picture_test {

constexpr uint32_t kClear = 0xFF000000u;
constexpr float kGoal = 2640.0f - 4.8f;

// A camera at `eye` looking at `target`, y up.
Mat44 LookAt(const float eye[3], const float target[3]) {
  float f[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
  auto normalise = [](float* v) {
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int i = 0; i < 3; ++i) v[i] /= l;
  };
  normalise(f);
  float r[3] = {-f[2], 0.0f, f[0]};
  normalise(r);
  const float u[3] = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2], r[0] * f[1] - r[1] * f[0]};
  auto dot = [](const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  return {{r[0], u[0], -f[0], 0, r[1], u[1], -f[1], 0, r[2], u[2], -f[2], 0, -dot(r, eye), -dot(u, eye), dot(f, eye), 1}};
}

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
  // One frame of the module seen from eye, looking at target; the pixels that are not the clear colour.
  int32_t DrawnPixels(const float eye[3], const float target[3], const char* save) {
    SGR_setClearColour(0.0f, 0.0f, 0.0f);
    SGR_setPerspective(45.0f, 20.0f, 30000.0f);
    SGR_setViewMatrix(LookAt(eye, target));
    SGR_beginFrame(true);
    RMNet_update(nullptr, nullptr);
    SGR_endFrame();
    testkit::Image picture;
    size_t size = 0;
    auto* pixels = static_cast<uint32_t*>(SGR_getDisplay()->Screenshot(&size));
    if (!pixels) return -1;
    picture.width = static_cast<int>(SGR_getScreenWidth());
    picture.height = static_cast<int>(SGR_getScreenHeight());
    if (size == static_cast<size_t>(picture.width) * picture.height * 4)
      picture.argb.assign(pixels, pixels + picture.width * picture.height);
    QVGL::Free(pixels, size);
    if (save && std::getenv("NET_PICTURE_DIR")) testkit::WritePng(std::string(std::getenv("NET_PICTURE_DIR")) + "/" + save, picture);
    int32_t drawn = 0;
    for (uint32_t p : picture.argb) drawn += (p | 0xFF000000u) != kClear;
    return drawn;
  }
};

TEST_F(NetPictureTest, TheClothIsDrawnAtBothGoalsOnlyAfterAHit) {
  const float frontPlus[3] = {150.0f, 160.0f, kGoal - 420.0f}, goalPlus[3] = {0.0f, 60.0f, kGoal + 60.0f};
  const float frontMinus[3] = {-150.0f, 160.0f, -kGoal + 420.0f}, goalMinus[3] = {0.0f, 60.0f, -kGoal - 60.0f};
  EXPECT_EQ(DrawnPixels(frontPlus, goalPlus, "rest.png"), 0);
  // The ball in the back of the net at +z.
  g_matchRenderData.ballPosition[0] = 10.0f, g_matchRenderData.ballPosition[1] = 60.0f;
  g_matchRenderData.ballPosition[2] = kGoal + 125.0f;
  NetImpactPayload hit{};
  hit.zone = 1;
  RMNet_onNetHit(MEV_NET_IMPACT, &hit);
  for (int32_t t = 0; t < 5; ++t) {
    g_aiEngine.matchTick += 3;
    DrawnPixels(frontPlus, goalPlus, nullptr);
  }
  g_aiEngine.matchTick += 3;
  const int32_t plus = DrawnPixels(frontPlus, goalPlus, "plus.png");
  g_aiEngine.matchTick += 3;
  const int32_t minus = DrawnPixels(frontMinus, goalMinus, "minus.png");
  // The net fills a good part of a 320 x 240 picture from 420 units in front of it.
  EXPECT_GT(plus, 320 * 240 / 10);
  EXPECT_GT(minus, 320 * 240 / 10);
}

}  // namespace net_picture_test
