#include <cmath>
#include <cstring>
#include <string>

#include "fixture.h"
#include "qvgl/render/symbols.h"
#include "qvgl/render/viewport.h"
#include "scene/core/safe_frame.h"

using host::gfx::Op;

namespace {

TEST_F(SceneTest, StartUpOpensTheDisplayBlackAndSelectsTheMainViewport) {
  Start();
  // Three black presents after the reset, so every buffer of the swap chain starts black.
  EXPECT_EQ(script.Count(Op::Clear, 0u, host::gfx::CLEAR_TARGET, 0), 3u);
  EXPECT_GE(script.Count(Op::Present), 3u);
  EXPECT_EQ(SGR_getCurrentViewportIndex(), 0);
  EXPECT_NE(SGR_getViewport(1), nullptr);
  EXPECT_EQ(SGR_getClearFlags(), 3);  // no stencil asked of the recording card's probe
  EXPECT_EQ(SGR_getVideoMemory(), 64);
  EXPECT_STREQ(SGR_logLine(0), "SGR: Initialized");
  // A mode change with the same values does nothing; a new size resets the display.
  size_t mark = script.Mark();
  SGR_setVideoMode(640, 480, 32, 32, SGR_getDepthBits(), 0);
  EXPECT_EQ(script.Count(Op::Reset, mark) + script.Count(Op::Present, mark), 0u);
  SGR_setVideoMode(800, 600, 32, 32, 24, 0);
  EXPECT_EQ(script.Count(Op::Clear, 0u, host::gfx::CLEAR_TARGET, mark), 3u);
  EXPECT_GE(script.Count(Op::Present, mark), 3u);
  EXPECT_EQ(SGR_getScreenWidth(), 800.0f);
}

TEST_F(SceneTest, AFrameOpensOnceAndIsPresentedOnlyWhenOpen) {
  Start();
  size_t mark = script.Mark();
  EXPECT_EQ(SGR_endFrame(), 0);  // nothing open: nothing presented
  EXPECT_EQ(script.Count(Op::Present, mark), 0u);
  SGR_beginFrame(true);
  SGR_beginFrame(true);
  EXPECT_EQ(script.Count(Op::BeginScene, mark), 1u);
  EXPECT_EQ(script.Count(Op::Clear, mark), 1u);
  EXPECT_TRUE(SGR_isFrameOpen());
  EXPECT_EQ(SGR_endFrame(), 1);
  EXPECT_EQ(script.Count(Op::Present, mark), 1u);
  EXPECT_FALSE(SGR_isFrameOpen());
  EXPECT_EQ(SGR_endFrame(), 0);
  EXPECT_EQ(script.Count(Op::Present, mark), 1u);
}

TEST_F(SceneTest, SwitchingToTheProjectionInUseTouchesNothing) {
  Start();
  SGR_beginFrame(false);
  ASSERT_EQ(SGR_getProjectionMode(), 2);
  size_t mark = script.Mark();
  SGR_set2D(false);
  EXPECT_EQ(script.Count(Op::EndScene, mark) + script.Count(Op::BeginScene, mark), 0u);
  // A real switch ends and begins the viewport around the change.
  SGR_set2D(true);
  EXPECT_EQ(SGR_getProjectionMode(), 1);
  EXPECT_EQ(script.Count(Op::EndScene, mark), 1u);
  EXPECT_EQ(script.Count(Op::BeginScene, mark), 1u);
  EXPECT_EQ(SGR_getViewport(0)->GetProjectionKind(), 1);
  SGR_endFrame();
}

TEST_F(SceneTest, WidescreenWidensTheFieldOfViewAndKeepsTheMainAspect) {
  Start();
  SGR_setWidescreen(1);
  SGR_setPerspective(22.5f, 20.0f, 17500.0f);
  float fov = 0, n = 0, f = 0;
  SGR_getPerspective(&fov, &n, &f);
  EXPECT_NEAR(fov, 29.71f, 0.01f);
  for (float width : {640.0f, 1024.0f, 800.0f}) {
    SGR_setVideoMode(width, width * 0.75f, 32, 32, 24, 0);
    EXPECT_FLOAT_EQ(SGR_getAspectRatio(), 1.7777778f) << width;
  }
  // The second viewport at half the screen's width counts its pixels as non-square.
  SGR_setViewportRect(1, 400.0f, 600.0f, 0.0f, 0.0f);
  SGR_selectViewport(1);
  EXPECT_NEAR(SGR_getAspectRatio(), (400.0f / 600.0f) * (4.0f / 3.0f) / (800.0f / 600.0f) * (4.0f / 3.0f), 1e-5f);
  SGR_selectViewport(0);
  SGR_setWidescreen(0);
  SGR_setPerspective(22.5f, 20.0f, 17500.0f);
  SGR_getPerspective(&fov, &n, &f);
  EXPECT_FLOAT_EQ(fov, 22.5f);
  // The perspective copy: m23 = -1 and the depth terms of near and far.
  SGR_beginFrame(false);
  Mat44 p;
  SGR_getPerspectiveMatrix(&p);
  EXPECT_EQ(p.m[11], -1.0f);
  EXPECT_NEAR(p.m[10], -(17500.0f + 20.0f) / (17500.0f - 20.0f), 1e-6f);
  EXPECT_NEAR(SGR_getProjectionScale(), 800.0f * 0.5f / std::tan(22.5f * 3.14159265f / 360.0f), 0.01f);
  SGR_endFrame();
}

TEST_F(SceneTest, ReadingThePerspectiveOutsideAFrameWarnsAndCopies) {
  Start();
  SGR_setPerspective(45.0f, 10.0f, 1000.0f);
  Mat44 p = {};
  SGR_getPerspectiveMatrix(&p);
  EXPECT_STREQ(SGR_logLine(0), "warning: attempting to read perspective matrix outside begin/end frame pair");
  EXPECT_EQ(p.m[11], -1.0f);
}

TEST_F(SceneTest, TheViewMatrixPublishesItsThirdColumn) {
  Start();
  Mat44 m = {{1, 0, 0, 0, 0, 1, 0, 0, 0.25f, 0.5f, 0.75f, 0, 0, 0, 0, 1}};
  SGR_setViewMatrix(m);
  bool found = false;
  const float* v = static_cast<const float*>(QVGL::FindSymbol("ViewVector", &found));
  ASSERT_TRUE(found);
  EXPECT_EQ(v[0], 0.25f);
  EXPECT_EQ(v[1], 0.5f);
  EXPECT_EQ(v[2], 0.75f);
  EXPECT_EQ(v[3], 1.0f);
  // The skinning matrices are published for the skinned render methods.
  EXPECT_NE(QVGL::FindSymbol("QVGLAnimationBuffer", &found), nullptr);
}

TEST_F(SceneTest, WithoutADeviceEverythingKeepsItsStateAndDrawsNothing) {
  host::gfx::use_recording(nullptr);
  SGR_init();
  EXPECT_EQ(SGR_getDisplay(), nullptr);
  EXPECT_TRUE(SGR_isInitialised());
  SGR_beginFrame(true);
  EXPECT_EQ(SGR_endFrame(), 1);
  SGR_setVideoMode(1280, 960, 32, 32, 24, 0);
  EXPECT_EQ(SGR_getScreenWidth(), 1280.0f);
  host::gfx::use_recording(&script);
}

TEST(SafeFrame, ScalesTheBaseToTheBackBuffer) {
  struct Case {
    float w, h;
    float frame[4];
  } cases[] = {{640, 480, {32, 24, 576, 432}}, {1280, 960, {64, 48, 1152, 864}}, {800, 600, {40, 30, 720, 540}}};
  for (const Case& c : cases) {
    SGR_setVideoMode(c.w, c.h, 32, 32, 24, 0);  // no display: the size is only kept
    RM_updateSafeFrame();
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(RM_getSafeFrame()[i], c.frame[i], 0.01f) << c.w << " " << i;
    EXPECT_EQ(RM_getSafeFrameBase()[2], 576.0f);
  }
  SGR_shutdown();  // back to the first display settings
}

TEST_F(SceneTest, TheFrameTimerMeasuresTheLastFrame) {
  static uint64_t now = 0;
  SGR_setClock([] { return now; });
  now = 1000000;
  Start();
  SGR_beginFrame(false);
  now += 20000;  // 20 ms
  SGR_endFrame();
  EXPECT_NEAR(SGR_getLastFrameTime(), 0.02f, 1e-6f);
  SGR_beginFrame(false);
  now += 10000;
  SGR_endFrame();
  EXPECT_NEAR(SGR_getFrameTimer().framesPerSecond, 50.0f, 1e-3f);  // the previous frame's rate
  SGR_setClock(nullptr);
}

}  // namespace

namespace {

TEST_F(SceneTest, TheOverlayShowsSixtyUntilTheIndicatorRuns) {
  Start();
  SGR_clearDebugText();
  for (int i = 0; i < 30; ++i) {
    SGR_drawPerformanceOverlay();
    EXPECT_STREQ(SGR_queuedLine(0), "PC fps:60.00");
    SGR_clearDebugText();
  }
}

TEST_F(SceneTest, AFadeCoversTheScreenAtTheFrameEnd) {
  Start();
  SGR_beginFrame(false);
  SGR_setFade(-0.5f);
  size_t mark = script.Mark();
  SGR_endFrame();
  EXPECT_EQ(script.Count(Op::DrawPrimitiveUP, mark), 1u);
  EXPECT_EQ(SGR_getProjectionMode(), 2);  // back to 3-D afterwards
  // Below an alpha of 3 nothing is drawn.
  SGR_beginFrame(false);
  SGR_setFade(0.01f);
  mark = script.Mark();
  SGR_endFrame();
  EXPECT_EQ(script.Count(Op::DrawPrimitiveUP, mark), 0u);
  SGR_setFade(0.0f);
}

}  // namespace
