// The generated stadium drawn through the scene's model instances with the render-method package and
// the generated textures, on the offscreen OpenGL device (a software rasteriser where there is no card),
// from a broadcast camera and from behind a goal, each compared with a small golden image; skipped where
// no offscreen context can be made.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <string>
#include <vector>

#include "qvgl/render/display.h"
#include "sample/tests/sample_bytes.h"
#include "scene/core/sgr.h"
#include "scene/core/tests/offscreen_fixture.h"
#include "scene/graph/models.h"
#include "scene/graph/texture_pool.h"
#include "testkit/golden_image.h"

namespace environment_picture_test {

namespace fs = std::filesystem;
const fs::path kRoot = ZEVO_SAMPLE_ROOT;

using sample_tests::bytesOf;
using sample_tests::code;

class EnvironmentPictureTest : public OffscreenSceneTest {
 protected:
  void SetUp() override {
    OffscreenSceneTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Small pictures: a quarter of the window.
    SGR_setVideoMode(320, 240, 32, 32, 24, 1);
    package = bytesOf(kRoot / "data/qvglrm.big");
    ASSERT_FALSE(package.empty());
    ASSERT_TRUE(SGR_takeRenderMethodPackage(package.data(), static_cast<uint32_t>(package.size()), nullptr));
    SGSM_createTexturePool(1);
  }
  void TearDown() override {
    SGR_deleteAllObjects();
    SGR_freeRenderMethodPackage();
    SGSM_destroyTexturePool();
    OffscreenSceneTest::TearDown();
  }

  // An instance of the object's models, one part per model, with the pages of its texture files.
  ModelInstance* Instance(const char* tag, const std::string& object, int parts, const std::vector<std::string>& textures,
                          const Mat44* matrix = nullptr) {
    std::vector<uint8_t>& bytes = objects.emplace_back(bytesOf(kRoot / object));
    EXPECT_FALSE(bytes.empty()) << object;
    ModelInstance* instance = SGSM_createModelInstance(tag);
    for (int i = 0; i < parts; ++i) {
      PartModel* p = SGSM_addPartModel(instance, 0, 2, bytes.data(), bytes.data(), static_cast<uint32_t>(bytes.size()),
                                       nullptr, object.c_str(), 1);
      EXPECT_NE(p, nullptr) << object;
      if (p && matrix) SGSM_setPartMatrixSource(p, matrix);
    }
    std::vector<SGSM::LoadedShapeFile> files;
    for (const std::string& t : textures) {
      std::vector<uint8_t>& shapes = objects.emplace_back(bytesOf(kRoot / t));
      files.push_back({shapes.data(), shapes.size()});
    }
    if (!files.empty()) {
      SGSM::TexturePageList* list = SGSM_buildTexturePage(code("test"), code("test"), static_cast<int32_t>(files.size()),
                                                          files.data());
      for (int32_t i = 0; i < SGSM_getPageCount(list); ++i) SGSM_attachTexturePage(instance, SGSM_getPage(list, i));
      lists.push_back(list);
    }
    SGSM_sortInstanceParts(instance);
    instances.push_back(instance);
    return instance;
  }
  SHAPE* Page(const char* c) {
    for (SGSM::TexturePageList* list : lists)
      if (SGSM::TexturePage* page = SGSM_getPageTexture(list, code(c))) return page->image;
    return nullptr;
  }

  // Stadium 1 (pitch type 0, layout 0, no wear) with a goal, the crowd in its idle frames and the
  // boards' first variant, drawn from the camera.
  testkit::Image Draw(const float eye[3], const float target[3]) {
    const float goal = 2520.0f - 4.8f;
    goalPlus = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, goal, 1}};
    goalMinus = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -goal, 1}};
    Instance("ptch", "data/pitch.o", 1, {"data/pitch_0_0.fsh", "data/pwear_0.fsh"});
    ModelInstance* stadium = Instance("stad", "data/stadium_1.o", 2, {"data/boards.fsh"});
    SGSM_setPartTexture(stadium, code("brd0"), Page("ltr0"));
    Instance("glpz", "data/goal_p_0.o", 2, {"data/nett_0.fsh"}, &goalPlus);
    Instance("glmz", "data/goal_m_0.o", 2, {"data/nett_0.fsh"}, &goalMinus);
    for (int stand = 0; stand < 4; ++stand) {
      const std::string s = std::to_string(stand);
      ModelInstance* crowd = Instance("crwd", "data/crowd_1_" + s + ".o", 1, {"data/crowd_" + s + ".fsh"});
      for (int slot = 0; slot < 4; ++slot)
        SGSM_setPartTexture(crowd, code(("crw" + std::to_string(slot)).c_str()), Page(("id0" + std::to_string(slot)).c_str()));
    }
    SGR_setClearColour(0.6f, 0.6f, 1.0f);
    SGR_setPerspective(45.0f, 20.0f, 30000.0f);
    SGR_setViewMatrix(LookAt(eye, target));
    SGR_beginFrame(true);
    for (ModelInstance* i : instances) {
      SGSM_updateInstanceLod(i);
      SGSM_drawInstanceLayer(i, 2);
    }
    SGR_endFrame();
    return Picture();
  }

  std::vector<uint8_t> package;
  std::list<std::vector<uint8_t>> objects;
  std::vector<SGSM::TexturePageList*> lists;
  std::vector<ModelInstance*> instances;
  Mat44 goalPlus{}, goalMinus{};
};

TEST_F(EnvironmentPictureTest, TheStadiumFromTheBroadcastCameraMatchesTheGoldenImage) {
  const float eye[3] = {-3800.0f, 2400.0f, 0.0f}, target[3] = {0.0f, 0.0f, 0.0f};
  const testkit::Image picture = Draw(eye, target);
  ASSERT_FALSE(picture.argb.empty());
  // The centre circle's middle lies on the grass, green above all.
  const uint32_t centre = picture.At(picture.width / 2, picture.height / 2);
  EXPECT_GT((centre >> 8) & 0xFF, (centre >> 16) & 0xFF);
  EXPECT_GT((centre >> 8) & 0xFF, centre & 0xFF);
  const testkit::GoldenResult r =
      testkit::CompareGolden(picture, std::string(ZEVO_GOLDEN_DIR) + "/stadium_broadcast.png");
  EXPECT_TRUE(r.ok) << r.message;
}

TEST_F(EnvironmentPictureTest, TheStadiumFromBehindAGoalMatchesTheGoldenImage) {
  const float eye[3] = {300.0f, 600.0f, -3300.0f}, target[3] = {0.0f, 80.0f, 0.0f};
  const testkit::Image picture = Draw(eye, target);
  ASSERT_FALSE(picture.argb.empty());
  const testkit::GoldenResult r = testkit::CompareGolden(picture, std::string(ZEVO_GOLDEN_DIR) + "/stadium_goal.png");
  EXPECT_TRUE(r.ok) << r.message;
}

}  // namespace environment_picture_test
