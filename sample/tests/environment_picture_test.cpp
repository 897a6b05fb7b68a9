// The generated stadium drawn through the scene's model instances with the render-method package and
// the generated textures, on the offscreen OpenGL device (a software rasteriser where there is no card),
// from a broadcast camera and from behind a goal, the grass shells over the pitch in the grass module's
// blade texture, and the stadium's culling from inside the ground, each compared with a small golden
// image; skipped where no offscreen context can be made.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <string>
#include <vector>

#include "platform/math/vmath.h"
#include "qvgl/render/display.h"
#include "sample/tests/sample_bytes.h"
#include "scene/core/sgr.h"
#include "scene/core/tests/offscreen_fixture.h"
#include "scene/graph/models.h"
#include "scene/graph/texture_pool.h"
#include "scene/stadium/grass.h"
#include "scene/stadium/stadium.h"
#include "testkit/golden_image.h"

namespace environment_picture_test {

namespace fs = std::filesystem;
const fs::path kRoot = ZEVO_SAMPLE_ROOT;

using sample_tests::bytesOf;
using sample_tests::code;

// The offscreen device's settings with a few keys of the test's.
class KeyReader : public TunableReader {
 public:
  KeyReader(std::initializer_list<std::pair<const char*, int32_t>> keys) : keys_(keys) {}
  bool ReadInt(const char* key, int32_t* out) override {
    if (std::strcmp(key, "GFX_OFFSCREEN") == 0 || std::strcmp(key, "WINDOWED") == 0) return *out = 1, true;
    for (const auto& [k, v] : keys_)
      if (std::strcmp(key, k) == 0) return *out = v, true;
    return false;
  }
  bool ReadFloat(const char*, float*) override { return false; }
  bool ReadString(const char*, const char**) override { return false; }

 private:
  std::vector<std::pair<const char*, int32_t>> keys_;
};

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
    if (IsSkipped()) return OffscreenSceneTest::TearDown();
    RMGrass_release(grass, nullptr);
    STADIUM_resetCullGroups();
    if (previousReader) SHELL_setTunableReader(previousReader);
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

  // Reads the keys given until the end of the test.
  void UseKeys(KeyReader* reader) {
    if (!previousReader) previousReader = SHELL_tunableReader();
    SHELL_setTunableReader(reader);
  }

  // One frame of every instance's layer 2 from the camera; `beforeDraw` runs once the frame has begun.
  testkit::Image Frame(const float eye[3], const float target[3], void (*beforeDraw)(ModelInstance* stadium) = nullptr) {
    SGR_setClearColour(0.6f, 0.6f, 1.0f);
    SGR_setPerspective(45.0f, 20.0f, 30000.0f);
    SGR_setViewMatrix(LookAt(eye, target));
    SGR_beginFrame(true);
    if (beforeDraw) beforeDraw(stadium);
    for (ModelInstance* i : instances) {
      SGSM_updateInstanceLod(i);
      SGSM_drawInstanceLayer(i, 2);
    }
    SGR_endFrame();
    return Picture();
  }

  // The pitch (type 0, layout 0, no wear) and the grass shells over it, which the grass module's start
  // gives its blade texture (or hides).
  void PitchWithGrass() {
    Instance("ptch", "data/pitch.o", 1, {"data/pitch_0_0.fsh", "data/pwear_0.fsh"});
    grass = Instance("gras", "data/grass.o", 1, {});
    MATH_srand(90);
    RMGrass_init(grass, nullptr);
  }

  // Stadium 1 (pitch type 0, layout 0, no wear) with a goal, the crowd in its idle frames and the
  // boards' first variant, drawn from the camera.
  testkit::Image Draw(const float eye[3], const float target[3]) {
    const float goal = 2520.0f - 4.8f;
    goalPlus = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, goal, 1}};
    goalMinus = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -goal, 1}};
    Instance("ptch", "data/pitch.o", 1, {"data/pitch_0_0.fsh", "data/pwear_0.fsh"});
    stadium = Instance("stad", "data/stadium_1.o", 2, {"data/boards.fsh"});
    SGSM_setPartTexture(stadium, code("brd0"), Page("ltr0"));
    Instance("glpz", "data/goal_p_0.o", 2, {"data/nett_0.fsh"}, &goalPlus);
    Instance("glmz", "data/goal_m_0.o", 2, {"data/nett_0.fsh"}, &goalMinus);
    for (int stand = 0; stand < 4; ++stand) {
      const std::string s = std::to_string(stand);
      ModelInstance* crowd = Instance("crwd", "data/crowd_1_" + s + ".o", 1, {"data/crowd_" + s + ".fsh"});
      for (int slot = 0; slot < 4; ++slot)
        SGSM_setPartTexture(crowd, code(("crw" + std::to_string(slot)).c_str()), Page(("id0" + std::to_string(slot)).c_str()));
    }
    return Frame(eye, target);
  }

  std::vector<uint8_t> package;
  std::list<std::vector<uint8_t>> objects;
  std::vector<SGSM::TexturePageList*> lists;
  std::vector<ModelInstance*> instances;
  Mat44 goalPlus{}, goalMinus{};
  ModelInstance* stadium = nullptr;
  ModelInstance* grass = nullptr;
  TunableReader* previousReader = nullptr;
};

int32_t Differing(const testkit::Image& a, const testkit::Image& b) {
  int32_t n = 0;
  for (size_t i = 0; i < a.argb.size() && i < b.argb.size(); ++i) n += a.argb[i] != b.argb[i];
  return n;
}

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

TEST_F(EnvironmentPictureTest, TheGrassShellsLieOverThePitchInTheBladeTexture) {
  // An eighth of the window: the blades are noise, which a picture file does not shrink.
  SGR_setVideoMode(160, 120, 32, 32, 24, 1);
  const float eye[3] = {-260.0f, 90.0f, -500.0f}, target[3] = {0.0f, 0.0f, 200.0f};
  // Switched off, the grass model is hidden: the picture is the pitch's alone.
  KeyReader off({{"RMGRASS_ENABLED", 0}});
  UseKeys(&off);
  PitchWithGrass();
  ASSERT_FALSE(RMGrass_state().built);
  const testkit::Image bare = Frame(eye, target);
  ASSERT_FALSE(bare.argb.empty());
  SGSM_setInstanceVisible(grass, 0);
  EXPECT_EQ(Differing(Frame(eye, target), bare), 0);

  KeyReader on({{"RMGRASS_ENABLED", 1}});
  UseKeys(&on);
  RMGrass_init(grass, nullptr);
  ASSERT_TRUE(RMGrass_state().built);
  const testkit::Image shells = Frame(eye, target);
  // The blades cover much of the pitch in front of the camera.
  EXPECT_GT(Differing(shells, bare), 160 * 120 / 4);
  const testkit::GoldenResult r = testkit::CompareGolden(shells, std::string(ZEVO_GOLDEN_DIR) + "/pitch_grass.png");
  EXPECT_TRUE(r.ok) << r.message;
}

// Every group passes the box test; the cut-scenes' group stays hidden, as in play.
bool Everywhere(const float*, const float*) { return true; }

TEST_F(EnvironmentPictureTest, TheStandBehindTheCameraIsCulledAndNothingInViewGoes) {
  // Near the goal at -z, looking up the pitch: the south stand (C, behind the -z goal) and its corners
  // lie behind the camera.
  const float eye[3] = {0.0f, 500.0f, -2300.0f}, target[3] = {0.0f, 200.0f, 1000.0f};
  ASSERT_FALSE(Draw(eye, target).argb.empty());
  const testkit::Image full = Frame(eye, target, [](ModelInstance* s) {
    STADIUM_initHook(s, nullptr);
    STADIUM_updateGroupVisibility(0, Everywhere);
  });
  const testkit::Image culled = Frame(eye, target, [](ModelInstance* s) {
    STADIUM_initHook(s, nullptr);
    STADIUM_updateCulling();
  });
  auto shown = [](int group) {
    const StadiumCullGroup& g = STADIUM_cullGroup(group);
    int n = 0;
    for (int32_t i = 0; i < g.count; ++i) n += g.parts[i][2];
    return n;
  };
  const int south = 5, north = 4, southEast = 2, southWest = 3;
  ASSERT_GT(STADIUM_cullGroup(south).count, 0);
  EXPECT_EQ(shown(south), 0);
  EXPECT_EQ(shown(southEast), 0);
  EXPECT_EQ(shown(southWest), 0);
  EXPECT_EQ(shown(north), STADIUM_cullGroup(north).count);
  // What the culling took away was out of sight.
  EXPECT_EQ(Differing(culled, full), 0);
  const testkit::GoldenResult r = testkit::CompareGolden(culled, std::string(ZEVO_GOLDEN_DIR) + "/stadium_culled.png");
  EXPECT_TRUE(r.ok) << r.message;
}

}  // namespace environment_picture_test
