// The front end's two 3-D scenes of the sample, started, loaded and drawn through the front-end scene
// protocol as the screens drive them: the player view of a database player of the sample's game database
// and the globe, each on the offscreen OpenGL device (a software rasteriser where there is no card) and
// compared with a small golden image; skipped where no offscreen context can be made.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "database/tests/gamedb_fixture.h"
#include "platform/file/filesys.h"
#include "sample/tests/sample_bytes.h"
#include "scene/core/sgr.h"
#include "scene/core/tests/offscreen_fixture.h"
#include "scene/frontend/frontend_scene.h"
#include "scene/frontend/globe.h"
#include "scene/frontend/player_view.h"
#include "scene/graph/models.h"
#include "scene/graph/scene_loader.h"
#include "scene/graph/tests/scene_files_double.h"
#include "scene/match/loading_screen.h"
#include "scene/match/render_data.h"
#include "scene/players/player_links.h"
#include "testkit/golden_image.h"

namespace frontend_picture_test {

namespace fs = std::filesystem;
const fs::path kRoot = ZEVO_SAMPLE_ROOT;

using sample_tests::bytesOf;

class FrontEndPictureTest : public OffscreenSceneTest {
 protected:
  void SetUp() override {
    OffscreenSceneTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    SGR_setVideoMode(320, 240, 32, 32, 24, 1);
    package = bytesOf(kRoot / "data/qvglrm.big");
    ASSERT_FALSE(package.empty());
    ASSERT_TRUE(SGR_takeRenderMethodPackage(package.data(), static_cast<uint32_t>(package.size()), nullptr));
    files.fetch = [](const std::string& name) { return bytesOf(kRoot / name); };
    SGSM_setSceneFiles(&files);
    LoadingScreen::UseFile(nullptr, 0);
    RMPlayerLinks links;
    links.frontEndRunning = [] { return true; };
    RMPlayer_setLinks(&links);
    std::memset(&g_matchRenderData, 0, sizeof g_matchRenderData);
  }
  void TearDown() override {
    if (!IsSkipped()) {
      RMPlayer_setLinks(nullptr);
      SGSM_setSceneFiles(nullptr);
      SGR_freeRenderMethodPackage();
    }
    OffscreenSceneTest::TearDown();
  }
  // Frames until the scene is set up, then a drawn frame's picture.
  testkit::Image Draw(GUI::FrontEndScene* scene) {
    for (int i = 0; i < 10 && !scene->IsReady(); ++i) scene->Frame();
    EXPECT_TRUE(scene->IsReady());
    SGR_setClearColour(0.2f, 0.2f, 0.3f);
    SGR_beginFrame(true);
    scene->Frame();
    SGR_endFrame();
    return Picture();
  }

  std::vector<uint8_t> package;
  scenetest::MemoryFiles files;
};

TEST_F(FrontEndPictureTest, ThePlayerViewOfADatabasePlayerMatchesTheGoldenImage) {
  dbtest::GameDbFile game;
  ASSERT_NO_FATAL_FAILURE(game.Open(bytesOf(kRoot / "data/cmn/zevo.db")));
  // The animation system reads its type description and flag image through the file system, from the
  // game's folder.
  const fs::path before = fs::current_path();
  fs::current_path(kRoot);
  int32_t motion = 0;
  ASSERT_TRUE(BIGFILE_open("data\\cmn\\be\\motion.big", 0, 100, &motion));
  GUI::VisagenPlayer* view = GUI::VisagenPlayer::Instance();
  view->StartWith(105, 1);
  const testkit::Image picture = Draw(view);
  EXPECT_TRUE(view->IsDatabasePlayer());
  view->Stop();
  BIGFILE_close(motion, 100);
  fs::current_path(before);
  ASSERT_FALSE(picture.argb.empty());
  const testkit::GoldenResult r = testkit::CompareGolden(picture, std::string(ZEVO_GOLDEN_DIR) + "/frontend_player.png");
  EXPECT_TRUE(r.ok) << r.message;
}

TEST_F(FrontEndPictureTest, TheGlobeMatchesTheGoldenImage) {
  GUI::FrontEndGlobe* globe = GUI::FrontEndGlobe::Instance();
  globe->Start();
  GLOBE_selectContinent(3);
  GLOBE_advance(5.0f);
  const testkit::Image picture = Draw(globe);
  globe->Stop();
  ASSERT_FALSE(picture.argb.empty());
  const testkit::GoldenResult r = testkit::CompareGolden(picture, std::string(ZEVO_GOLDEN_DIR) + "/frontend_globe.png");
  EXPECT_TRUE(r.ok) << r.message;
}

}  // namespace frontend_picture_test
