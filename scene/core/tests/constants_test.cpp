/*
 * Calls the renderer's setters for fog, specular, rim, sub-surface and highlight, then reads back
 * through c() the shader constants they leave behind. The display is opened before each test, so
 * the setters run on a started renderer. Nothing is drawn: the expected numbers follow by hand
 * from the arguments. Settings stay in the renderer between calls, so the later steps of a test
 * build on the earlier ones.
 */
#include "fixture.h"

namespace {

class ConstantsTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    Start();
  }
  const SGR_ShaderConstants& c() { return SGR_shaderConstants(); }
};

TEST_F(ConstantsTest, LinearFogFromTheFixedRangeAndTheColourSteps) {
  SGR_FogDesc fog = {{255, 0, 0, 255}, {0, 0, 255, 255}, 0.0f, 1.0f, 4.0f, 0.0f, 1.0f, 3};
  SGR_setFog(fog, true);
  EXPECT_TRUE(SGR_isFogOn());
  // Taken as slope and offset, the two values give a line over depth that is 1 at 20 (84980 /
  // 84980) and 0 at 85000.
  EXPECT_FLOAT_EQ(c().fog[0][0], -1.0f / 84980.0f);
  EXPECT_FLOAT_EQ(c().fog[0][1], 85000.0f / 84980.0f);
  EXPECT_EQ(c().fog[0][3], 0.0f);
  // The first colour over 255, then the second minus the first: blue less red is (-1, 0, 1), and
  // the equal alphas leave 0.
  const float p1[4] = {1, 0, 0, 1}, p2[4] = {-1, 0, 1, 0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(c().fog[1][i], p1[i]) << i;
    EXPECT_FLOAT_EQ(c().fog[2][i], p2[i]) << i;
  }
  EXPECT_FLOAT_EQ(c().fog[3][1], 0.25f);
  // Exponential fog: the density factor; a scale of 0 gives 0, not a division.
  fog.mode = 1;
  fog.scale = 0.0f;
  SGR_setFog(fog, true);
  EXPECT_FLOAT_EQ(c().fog[0][3], 0.0002f * 1.442695f);
  EXPECT_EQ(c().fog[3][1], 0.0f);
  SGR_setFog(fog, false);
  EXPECT_EQ(c().fog[0][3], 0.0f);
  // A card the quirks refuse never gets fog.
  SGR_setFogAllowed(false);
  SGR_setFog(fog, true);
  EXPECT_FALSE(SGR_isFogOn());
  SGR_setFogAllowed(true);
}

TEST_F(ConstantsTest, ACameraBoundLightFollowsTheCamera) {
  SGR_SpecularDesc s = {{1, 1, 1, 1}, {0, -1, 0}, 1, {0, 0, 0}};
  SGR_setCameraAngles(0.0f, 0.0f);
  SGR_setSpecular(s, true);
  // While bound to the camera the light ignores the direction (0, -1, 0) given above; with both
  // angles at 0 it lies along +z.
  EXPECT_NEAR(c().specLightVec[0], 0.0f, 1e-6f);
  EXPECT_NEAR(c().specLightVec[1], 0.0f, 1e-6f);
  EXPECT_NEAR(c().specLightVec[2], 1.0f, 1e-6f);
  EXPECT_EQ(c().specLightCol[0], 1.0f);
  const float view[3] = {0, 0, 1};
  SGR_updateHalfVector(view);
  EXPECT_NEAR(c().halfVector[2], 1.0f, 1e-6f);
  EXPECT_EQ(c().halfVector[3], 1.0f);
  // Fixed direction; off gives a black light.
  s.bindToCamera = 0;
  SGR_setSpecular(s, false);
  EXPECT_EQ(c().specLightVec[1], -1.0f);
  EXPECT_EQ(c().specLightVec[3], 1.0f);
  EXPECT_EQ(c().specLightCol[0], 0.0f);
}

TEST_F(ConstantsTest, RimAndSubSurfaceScaleTheirColours) {
  SGR_setRimScale(2.0f);
  const float rim[3] = {0.1f, 0.2f, 0.3f};
  SGR_setRimLight(rim, true);
  EXPECT_FLOAT_EQ(c().rimLightCol[2], 0.6f);
  EXPECT_EQ(c().rimLightCol[3], 1.0f);
  const uint32_t sub[4] = {255, 0, 51, 255};
  SGR_setSubSurface(sub, true);
  EXPECT_FLOAT_EQ(c().subSurfFactor[2], 0.2f);
  SGR_setSubSurface(sub, false);
  EXPECT_EQ(c().subSurfFactor[0], 0.0f);
}

// The last index the hook received; -1 means no call since it was reset.
int g_computation = -1;
void note(void*, int32_t index) { g_computation = index; }

TEST_F(ConstantsTest, AHighlightPulseRisesToAQuarterAndFallsBack) {
  int model = 0;
  SGR_setComputationIndexHook(note);
  SGR_enableHighlight(&model);
  EXPECT_EQ(g_computation, 3);
  g_computation = -1;
  SGR_enableHighlight(&model);  // already on: nothing
  EXPECT_EQ(g_computation, -1);
  SGR_pulseHighlight(0.0f);
  int frames = 0;
  float peak = 0.0f;
  // The limit of 100 makes a pulse that never returns to 0 fail the frame count below instead of
  // hanging the test.
  while (frames < 100) {
    SGR_updateHighlight();
    ++frames;
    peak = std::max(peak, c().highlightAlpha[3]);
    if (c().highlightAlpha[3] == 0.0f) break;
  }
  EXPECT_FLOAT_EQ(peak, 0.25f);
  EXPECT_NEAR(frames, 50, 2);
  SGR_updateHighlight();  // the pulse has stopped
  EXPECT_EQ(c().highlightAlpha[3], 0.0f);
  SGR_disableHighlight(&model);
  EXPECT_EQ(g_computation, 0);
  SGR_setComputationIndexHook(nullptr);
}

}  // namespace
