// The ball highlight: what switching it on saves and changes and switching it off puts back, the event's
// values, and the ball placed between two bones (their midpoint while close, out along the first bone's
// z axis when far apart, an orthonormal frame always).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "match/core/event_bus.h"
#include "match/core/match_events.h"
#include "scene/match/ball_highlight.h"
#include "scene/match/match_assets.h"
#include "scene/match/render_data.h"
#include "scene/match/render_manager.h"

namespace ball_highlight_test {

void fire(int32_t value) { MATCHEVENT_fire(MEV_BALL_HIGHLIGHT, &value); }

class BallHighlightTest : public testing::Test {
 protected:
  void SetUp() override {
    MATCHEVENT_clearAll();
    BALL_setHighlight(false);
    MatchRenderData& d = g_matchRenderData;
    d.ballType = 3;
    d.ballWord75 = 75;
    const int32_t lights[4] = {1, 0, 1, 1};
    for (int32_t l = 0; l < 4; ++l) d.ballShadowLights[l] = lights[l];
  }
  void TearDown() override {
    BALL_setHighlight(false);
    BALL_setHighlightLinks(nullptr);
    MATCHEVENT_clearAll();
  }
  static void expectSaved() {
    const MatchRenderData& d = g_matchRenderData;
    EXPECT_EQ(d.ballType, 3);
    EXPECT_EQ(d.ballWord75, 75);
    const int32_t lights[4] = {1, 0, 1, 1};
    for (int32_t l = 0; l < 4; ++l) EXPECT_EQ(d.ballShadowLights[l], lights[l]) << l;
  }
  static void expectHighlighted() {
    const MatchRenderData& d = g_matchRenderData;
    EXPECT_TRUE(BALL_isHighlighted());
    EXPECT_EQ(d.ballType, -1);
    EXPECT_EQ(d.ballWord75, -1);
    for (int32_t l = 0; l < 4; ++l) EXPECT_EQ(d.ballShadowLights[l], 0) << l;
  }
};

// Event 180: 1 switches the highlight on (a second 1 keeps what the first saved), 2 changes nothing, 0
// puts every saved value back. The scene's registration and the stadium lighting's are one handler.
TEST_F(BallHighlightTest, TheEventSavesOnceAndRestoresEverything) {
  BALL_registerHighlightHandler(nullptr, nullptr);
  BALL_registerHighlightEvent(nullptr, nullptr);
  EXPECT_EQ(MATCHEVENT_getDrops().refusedRegistrations, 0);
  fire(1);
  expectHighlighted();
  EXPECT_TRUE(RM_isRefreshRequested());
  fire(1);
  expectHighlighted();
  fire(2);
  expectHighlighted();
  fire(0);
  EXPECT_FALSE(BALL_isHighlighted());
  expectSaved();
  fire(2);
  EXPECT_FALSE(BALL_isHighlighted());
  expectSaved();
}

// Without a followed player the highlighted ball is drawn 2.0 lower; no player carries an unknown serial.
TEST_F(BallHighlightTest, WithoutAFollowedPlayerTheBallIsLowered) {
  g_matchRenderData.ballMatrix[13] = 5.0f;
  BALL_updateHighlight(nullptr, nullptr);
  EXPECT_FLOAT_EQ(g_matchRenderData.ballMatrix[13], 3.0f);
  EXPECT_EQ(BALL_findPlayerSlot(-12345), -1);
}

// Bone 17 at (10, 20, 30) with the identity's axes, bone 11 at a distance along (0.6, 0, 0.8): the ball's
// centre B (the translation less 6 x T plus 3 x S, with T and S read back from rows 1 and 2) is the
// bones' midpoint while they are within 3.5 units and 3.5 units along bone 17's z axis from 13.5 units.
TEST_F(BallHighlightTest, TheBallSitsBetweenTheBonesOrOutAlongTheFirst) {
  struct Case {
    float distance;
    bool near;
  } cases[] = {{0.0f, true}, {2.0f, true}, {3.5f, true}, {13.5f, false}, {40.0f, false}};
  for (const Case& c : cases) {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};
    float n[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 10 + 0.6f * c.distance, 20, 30 + 0.8f * c.distance, 1};
    float out[16];
    BALL_placeBetweenBones(m, n, out);
    float b[3];
    for (int i = 0; i < 3; ++i) b[i] = out[12 + i] + 6.0f * out[4 + i] - 3.0f * out[8 + i];
    const float expected[3] = {c.near ? 10 + 0.3f * c.distance : 10.0f, 20.0f, c.near ? 30 + 0.4f * c.distance : 33.5f};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(b[i], expected[i], 1e-4f) << c.distance << " axis " << i;
    EXPECT_EQ(out[15], 1.0f);
    if (c.distance == 0.0f) continue;  // no direction between one point and itself
    for (int r = 0; r < 3; ++r) {
      EXPECT_EQ(out[4 * r + 3], 0.0f);
      for (int s = 0; s < 3; ++s) {
        const float dot = out[4 * r] * out[4 * s] + out[4 * r + 1] * out[4 * s + 1] + out[4 * r + 2] * out[4 * s + 2];
        EXPECT_NEAR(dot, r == s ? 1.0f : 0.0f, 1e-5f) << c.distance << " rows " << r << " " << s;
      }
    }
  }
}

// Each frame the ball gets the shadow of every light that casts one (lights 0, 2 and 3 here; light 1's
// matrix is left as it was) and, while highlighted, is placed by the highlight too.
TEST_F(BallHighlightTest, TheBallsLightingShadowsItByEachCastingLight) {
  MatchRenderData& d = g_matchRenderData;
  d.night = 0;
  for (int32_t l = 0; l < 4; ++l) {
    const float light[3] = {10.0f * (l + 1), 100.0f, 0.0f};
    for (int32_t k = 0; k < 3; ++k) d.hardLightPosition[l][k] = light[k];
    for (float& v : d.ballShadowMatrices[l]) v = -7.0f;
  }
  const float position[3] = {5.0f, 1.0f, 3.0f};
  for (int32_t k = 0; k < 3; ++k) d.ballPosition[k] = position[k];
  BALL_updateLighting(nullptr, nullptr);
  for (int32_t l : {0, 2, 3}) {
    float expected[16];
    MATCHASSETS_shadowMatrixFromLight(l, position, expected);
    for (int32_t i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(d.ballShadowMatrices[l][i], expected[i]) << l << "," << i;
  }
  EXPECT_EQ(d.ballShadowMatrices[1][0], -7.0f);
  // Highlighted, without a followed player, the ball is drawn lower.
  BALL_registerHighlightEvent(nullptr, nullptr);
  fire(1);
  ASSERT_TRUE(BALL_isHighlighted());
  d.ballMatrix[13] = 5.0f;
  BALL_updateLighting(nullptr, nullptr);
  EXPECT_FLOAT_EQ(d.ballMatrix[13], 3.0f);
}

}  // namespace ball_highlight_test
