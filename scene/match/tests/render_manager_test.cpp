// The render manager on the recording device: clip distances and the view from the camera block, the
// frame skipped while the flow is idle, the pause events, the resolver over the binding table, the
// user-defined scene name, and a match entered and left with a good scene and with a refused one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/match_events.h"
#include "match/tests/match_fixture.h"
#include "scene/core/safe_frame.h"
#include "scene/core/tests/fixture.h"
#include "scene/graph/tests/scene_files_double.h"
#include "scene/match/frame_calls.h"
#include "scene/match/render_data.h"
#include "scene/match/render_manager.h"
#include "scene/match/scene_bindings.h"
#include "scene/match/score_text.h"
#include "testkit/scene_writer.h"

namespace render_manager_test {

TEST(RenderManagerClip, ClipDistancesFollowTheFieldOfViewAndTheDepthBuffer) {
  struct Case {
    float fov, cameraNear, cameraFar;
    int32_t depthBits;
    float nearZ, farZ;
  } cases[] = {
      {0.5f, 1.0f, 50000.0f, 24, 10.0f, 50000.0f},     // 5 / 0.5 beats the camera's near
      {0.5f, 60000.0f, 50000.0f, 24, 5.0f, 100000.0f},  // near beyond far: the defaults
      {2.0f, 1.0f, 200000.0f, 24, 5.0f, 100000.0f},     // at least 5, far at most 100000
      {0.5f, 1.0f, 50000.0f, 16, 40.0f, 50000.0f},      // a 16-bit depth buffer: near at least 40
      {0.5f, 60000.0f, 50000.0f, 16, 40.0f, 100000.0f},
      {0.05f, 200.0f, 50000.0f, 16, 200.0f, 50000.0f},
  };
  for (const Case& c : cases) {
    float n, f;
    RM_clipDistances(c.fov, c.cameraNear, c.cameraFar, c.depthBits, &n, &f);
    EXPECT_FLOAT_EQ(n, c.nearZ) << c.fov << " " << c.cameraNear << " " << c.depthBits;
    EXPECT_FLOAT_EQ(f, c.farZ) << c.fov << " " << c.cameraNear << " " << c.depthBits;
  }
}

// A camera looking at the origin from 10 units away sees it straight ahead, 10 units down the view's -z,
// whichever way it faces (the camera's heading is the direction from the target to the eye).
TEST(RenderManagerClip, TheViewPutsTheTargetStraightAhead) {
  struct Case {
    float eye[3];
  } cases[] = {{{0, 0, 10}}, {{10, 0, 0}}, {{-6, 8, 0}}, {{0, 6, -8}}};
  for (const Case& c : cases) {
    const float dx = c.eye[0], dy = c.eye[1], dz = c.eye[2];
    const float heading = std::atan2(dx, dz), pitch = std::atan2(-dy, std::sqrt(dx * dx + dz * dz));
    float m[16];
    RM_viewMatrix(c.eye, pitch, heading, 0.0f, m);
    // The origin, as a row vector times the view.
    EXPECT_NEAR(m[12], 0.0f, 1e-4f);
    EXPECT_NEAR(m[13], 0.0f, 1e-4f);
    EXPECT_NEAR(m[14], -10.0f, 1e-4f);
  }
}

TEST(RenderManagerScene, UserDefinedScenesStayInsideData) {
  EXPECT_TRUE(RM_isAcceptableSceneName("data/BEscene.cs"));
  EXPECT_TRUE(RM_isAcceptableSceneName("data/test/night.cs"));
  for (const char* bad : {"", "BEscene.cs", "/etc/passwd", "data/../config.dat", "data/", "data\\BEscene.cs",
                          "../data/BEscene.cs", "data//x.cs", "DATA/x.cs"})
    EXPECT_FALSE(RM_isAcceptableSceneName(bad)) << bad;
  EXPECT_FALSE(RM_isAcceptableSceneName(nullptr));
}

TEST(RenderManagerScene, TheResolverAnswersWhatTheBindingTableRecords) {
  EXPECT_EQ(RM_getSceneBinding(-1).kind, SGSM::kBindingNone);
  EXPECT_EQ(RM_getSceneBinding(1943).kind, SGSM::kBindingNone);
  EXPECT_EQ(RM_getSceneBinding(1913).kind, SGSM::kBindingNone);  // deliberately no entry
  const SGSM::SceneBindingTarget pitchDetail = RM_getSceneBinding(5);
  EXPECT_EQ(pitchDetail.kind, SGSM::kBindingVariable);
  EXPECT_EQ(pitchDetail.variable, &g_matchRenderData.renderSwitches[0]);
  const SGSM::SceneBindingTarget perspective = RM_getSceneBinding(258);
  EXPECT_EQ(perspective.kind, SGSM::kBindingCallback);
  EXPECT_EQ(perspective.callback, RM_setCameraPerspective);
  EXPECT_EQ(RM_getSceneBinding(259).callback, RM_setCameraPerspectiveFull);
  // A module's variable binds the module's own word (the boards' handles); a callback that is not built
  // yet keeps its kind and binds nothing.
  EXPECT_EQ(RM_getSceneBinding(1903).kind, SGSM::kBindingVariable);
  EXPECT_EQ(RM_getSceneBinding(1906).variable, STADIUM_findSceneVariable("board_variable_3"));
  EXPECT_NE(RM_getSceneBinding(1906).variable, nullptr);
  EXPECT_EQ(RM_getSceneBinding(177).kind, SGSM::kBindingCallback);
  EXPECT_NE(RM_getSceneBinding(1907).variable, nullptr);  // a word the scene may fill
  // The score texts' callbacks are the scene's own; a module above answers through the links.
  EXPECT_EQ(RM_getSceneBinding(240).callback, SCORETEXT_findSceneCallback("SCORETEXT_init"));
  EXPECT_EQ(RM_getSceneBinding(210).callback, nullptr);
  static SGSM::SceneCallback hudInit = [](void*, void*) {};
  RenderManagerLinks links;
  links.sceneCallback = [](const char* name) { return std::strcmp(name, "HUD_sceneInit") == 0 ? hudInit : nullptr; };
  RM_setLinks(&links);
  EXPECT_EQ(RM_getSceneBinding(210).callback, hudInit);
  EXPECT_EQ(RM_getSceneBinding(211).callback, nullptr);
  RM_setLinks(nullptr);
}

// --- Frames and matches ------------------------------------------------------------------------------

using Files = scenetest::MemoryFiles;

bool g_idle = false, g_slow = false;
int g_overlays = 0;

class RenderManagerTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    Start();
    matchtest::Tunables();
    SGSM_setSceneFiles(&files);
    RenderManagerLinks links;
    links.flowIdle = [] { return g_idle; };
    links.slowMachine = [] { return g_slow; };
    links.drawUserInterface = [] { ++g_overlays; };
    RM_setLinks(&links);
    g_idle = g_slow = false;
    g_overlays = 0;
    g_aiEngine.gameState = 0;  // no ball in play, whatever an earlier test left: the user interface is drawn
    float* cam = g_matchRenderData.cameraView;
    const float view[12] = {0, 500, 3000, 0, 0, 0, 0, -0.16f, 0, 0.5f, 1.0f, 50000.0f};
    std::memcpy(cam, view, sizeof view);
  }
  void TearDown() override {
    RM_setLinks(nullptr);
    SGSM_setSceneFiles(nullptr);
    matchtest::Tunables().Shutdown();
    SceneTest::TearDown();
  }
  // Enters a match whose scene file is `scene`, lets it arrive and loads it.
  void Enter(const std::vector<uint8_t>& scene) {
    files.disk["data/BEscene.cs"] = scene;
    RM_enterMatch();
    files.Run();
    RM_loadScene();
  }
  Files files;
};

TEST_F(RenderManagerTest, AnIdleFlowSkipsTheFrameAndTheNextPresentsTheOneOpenBefore) {
  Enter({});
  EXPECT_EQ(RM_getCurrentScene(), nullptr);  // an empty file: no picture, the match runs on
  RM_renderFrame(0);
  const uint32_t presented = SGR_getFramesPresented();
  EXPECT_TRUE(SGR_isFrameOpen());
  float fov, nearZ, farZ;
  SGR_getPerspective(&fov, &nearZ, &farZ);
  EXPECT_FLOAT_EQ(nearZ, SGR_getDepthBits() < 24 ? 40.0f : 10.0f);
  EXPECT_FLOAT_EQ(farZ, 50000.0f);
  g_idle = true;
  RM_renderFrame(0);
  RM_renderFrame(0);
  EXPECT_EQ(SGR_getFramesPresented(), presented);
  EXPECT_TRUE(SGR_isFrameOpen());
  g_idle = false;
  RM_renderFrame(0);
  EXPECT_EQ(SGR_getFramesPresented(), presented + 1);
  EXPECT_GE(g_overlays, 1);  // the ball is not in play: the user interface is drawn
  RM_leaveMatch();
  EXPECT_FALSE(SGR_isFrameOpen());
}

TEST_F(RenderManagerTest, WithoutASceneTheFrameDrawsTheTopDownViewOfARunningMatch) {
  Enter({});
  ASSERT_EQ(RM_getCurrentScene(), nullptr);
  const FieldGeometry saved = g_fieldGeometry;
  // No pitch yet (no match running): nothing of the view; a pitch: its grass, lines and markers.
  g_fieldGeometry.halfLength = g_fieldGeometry.halfWidth = 0.0f;
  size_t mark = script.Mark();
  RM_renderFrame(0);
  const size_t without = script.Count(host::gfx::Op::DrawPrimitiveUP, mark);
  g_fieldGeometry.halfLength = 2520.0f;
  g_fieldGeometry.halfWidth = 1632.0f;
  mark = script.Mark();
  RM_renderFrame(0);
  EXPECT_GT(script.Count(host::gfx::Op::DrawPrimitiveUP, mark), without + 10);
  g_fieldGeometry = saved;
  RM_leaveMatch();
}

TEST_F(RenderManagerTest, ADisplayChangeScalesTheSafeFrameToTheNewScreen) {
  SGR_setVideoMode(800, 600, 32, 32, 24, 1);
  RM_refresh();
  const float* safe = RM_getSafeFrame();
  EXPECT_NEAR(safe[0], 40.0f, 0.01f);
  EXPECT_NEAR(safe[2], 720.0f, 0.01f);
  EXPECT_NEAR(safe[3], 540.0f, 0.01f);
  SGR_setVideoMode(640, 480, 32, 32, 24, 1);
  RM_refresh();
  EXPECT_NEAR(RM_getSafeFrame()[2], 576.0f, 0.01f);
}

TEST_F(RenderManagerTest, ThePauseMenuHidesTheSceneOnlyOnASlowMachine) {
  for (bool slow : {false, true}) {
    g_slow = slow;
    RM_onPauseEvent(MEV_MENU_OPEN);
    EXPECT_EQ(RM_isSceneSuspended(), slow);
    RM_onPauseEvent(MEV_MENU_CLOSE);
    EXPECT_FALSE(RM_isSceneSuspended());
  }
}

TEST_F(RenderManagerTest, ARefusedSceneLeavesTheMatchWithoutAPictureAndAGoodOneIsDrawn) {
  // An object whose draw callback is the render manager's own perspective (binding 258), shown while the
  // pitch detail switch (binding 5) is on.
  testkit::SceneSpec s;
  testkit::SceneObjectSpec& o = s.objects.emplace_back();
  o.name = "persp";
  o.draw = 258;
  o.drawLayer = 1;
  o.show = 5;
  s.hooks = {{0, 0}};
  std::vector<uint8_t> good = testkit::writeScene(s);
  std::vector<uint8_t> bad = good;
  bad.resize(100);
  Enter(bad);
  EXPECT_EQ(RM_getCurrentScene(), nullptr);
  RM_renderFrame(0);
  RM_renderFrame(0);
  RM_leaveMatch();

  matchtest::Tunables().SetInt("RMCONFIG_DATA/PITCH_DETAIL_RENDER", 1);
  Enter(good);
  ASSERT_NE(RM_getCurrentScene(), nullptr);
  EXPECT_EQ(g_matchRenderData.renderSwitches[0], 1);
  // The draw callback sets the perspective with near 20.
  RM_renderFrame(0);
  float fov, nearZ, farZ;
  SGR_getPerspective(&fov, &nearZ, &farZ);
  EXPECT_FLOAT_EQ(nearZ, 20.0f);
  // The switch off: the object is hidden and the frame's own clip distances stand.
  matchtest::Tunables().SetInt("RMCONFIG_DATA/PITCH_DETAIL_RENDER", 0);
  RM_renderFrame(0);
  SGR_getPerspective(&fov, &nearZ, &farZ);
  EXPECT_NE(nearZ, 20.0f);
  RM_leaveMatch();
  EXPECT_EQ(RM_getCurrentScene(), nullptr);
  EXPECT_GE(files.released, 1);  // the scene file went back to the loader
}

}  // namespace render_manager_test
