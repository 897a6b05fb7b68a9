// The crowd's flags of the sample drawn on the offscreen OpenGL device (a software rasteriser where there
// is no card): the small flags as the scene sets them up, skinned flag models posed by the pose driver's
// flag animation through their own callbacks, three in the home team's cloth and two in the away team's,
// and the giant flag in the home team's cloth from its object's first page; each compared with a small
// golden image. Skipped where no offscreen context can be made.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <string>
#include <vector>

#include "animation/anim_system.h"
#include "match/core/engine_state.h"
#include "platform/file/filesys.h"
#include "platform/math/vmath.h"
#include "sample/tests/sample_bytes.h"
#include "scene/core/sgr.h"
#include "scene/core/tests/offscreen_fixture.h"
#include "scene/effects/effects.h"
#include "scene/effects/giant_flag.h"
#include "scene/effects/small_flags.h"
#include "scene/effects/tags.h"
#include "scene/graph/models.h"
#include "scene/graph/texture_pool.h"
#include "scene/match/assets_links.h"
#include "scene/match/render_data.h"
#include "testkit/golden_image.h"
#include "testkit/object_image_writer.h"

namespace crowd_flags_picture_test {

namespace fs = std::filesystem;
const fs::path kRoot = ZEVO_SAMPLE_ROOT;

using sample_tests::bytesOf;
using sample_tests::code;

// Home team 1, away team 4: their flags' pictures differ.
constexpr int kHomeTeam = 1, kAwayTeam = 4;

class CrowdFlagsPictureTest : public OffscreenSceneTest {
 protected:
  void SetUp() override {
    OffscreenSceneTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    SGR_setVideoMode(320, 240, 32, 32, 24, 1);
    package = bytesOf(kRoot / "data/qvglrm.big");
    ASSERT_FALSE(package.empty());
    ASSERT_TRUE(SGR_takeRenderMethodPackage(package.data(), static_cast<uint32_t>(package.size()), nullptr));
    SGSM_createTexturePool(1);
    std::memset(&g_matchRenderData, 0, sizeof g_matchRenderData);
    MATCHASSETS_setLinks(nullptr);
    g_aiEngine.matchTick = 300;
  }
  void TearDown() override {
    if (!IsSkipped()) {
      SmallFlags_setAnimation(nullptr);
      GiantFlag_release();
      GiantFlag_setVisible(false);
      TAG_releaseAll();
      SGR_deleteAllObjects();
      SGR_freeRenderMethodPackage();
      SGSM_destroyTexturePool();
      ANIM_shutdown();
      if (startedFiles) FILESYS_shutdown();
    }
    OffscreenSceneTest::TearDown();
  }

  // The pose driver of the match, made from the sample's images in the game's folder (it reads the flag's
  // animation from there).
  void StartAnimation() {
    testkit::AlignedBytes& animation = images.emplace_back(bytesOf(kRoot / "fe_anims.ebo"));
    testkit::AlignedBytes& skeleton = images.emplace_back(bytesOf(kRoot / "skl.ebo"));
    testkit::AlignedBytes& skin = images.emplace_back(bytesOf(kRoot / "skin_skl.ebo"));
    AnimConfig config;
    config.animationImage = animation.data();
    config.animationSize = static_cast<uint32_t>(animation.size());
    config.skeletonImage = skeleton.data();
    config.skeletonSize = static_cast<uint32_t>(skeleton.size());
    config.skinSkeletonImage = skin.data();
    config.skinSkeletonSize = static_cast<uint32_t>(skin.size());
    if (!FILESYS_isrunning()) {
      ASSERT_TRUE(FILESYS_init(0, 0, 0));
      startedFiles = true;
    }
    const fs::path before = fs::current_path();
    fs::current_path(kRoot);
    int32_t motion = 0;
    ASSERT_TRUE(BIGFILE_open("data\\cmn\\be\\motion.big", 0, 100, &motion));
    const bool started = ANIM_init(config);
    BIGFILE_close(motion, 100);
    fs::current_path(before);
    ASSERT_TRUE(started);
  }

  // The pages of the files, tagged `tag`, attached to the instance.
  void AttachPages(SGSM::ModelInstance* instance, const char* tag, const std::vector<std::string>& textures) {
    std::vector<SGSM::LoadedShapeFile> files;
    for (const std::string& t : textures) {
      std::vector<uint8_t>& shapes = objects.emplace_back(bytesOf(kRoot / t));
      ASSERT_FALSE(shapes.empty()) << t;
      files.push_back({shapes.data(), shapes.size()});
    }
    SGSM::TexturePageList* list = SGSM_buildTexturePage(code(tag), code(tag), static_cast<int32_t>(files.size()), files.data());
    ASSERT_NE(list, nullptr);
    for (int32_t i = 0; i < SGSM_getPageCount(list); ++i) SGSM_attachTexturePage(instance, SGSM_getPage(list, i));
  }

  // A small-flag object as the match scene makes it: the flag model at the record's matrix, round its
  // pole and cloth, in its side's flag, set up by the flags' own callback.
  SGSM::ModelInstance* SmallFlag(SmallFlagRecord* record, int team) {
    std::vector<uint8_t>& model = objects.emplace_back(bytesOf(kRoot / "data/flag.o"));
    EXPECT_FALSE(model.empty());
    SGSM::ModelInstance* instance = SGSM_createModelInstance("sflg");
    SGSM_setInstanceBounds(instance, {26.0f, -50.0f, 0.0f}, 70.0f);
    SGSM_setInstanceMatrix(instance, reinterpret_cast<const Mat44*>(record->matrix));
    SGSM::PartModel* part = SGSM_addPartModel(instance, 0, 2, model.data(), model.data(),
                                              static_cast<uint32_t>(model.size()), nullptr, "data/flag.o", 1);
    EXPECT_NE(part, nullptr);
    if (part) SGSM_setPartMatrixSource(part, reinterpret_cast<const Mat44*>(record->matrix));
    AttachPages(instance, "sflg", {"data/effects/gflag_" + std::to_string(team) + ".fsh"});
    SGSM_sortInstanceParts(instance);
    SmallFlags_initInstance(instance, record);
    return instance;
  }

  static void BeginFrame(const float eye[3], const float target[3]) {
    for (int i = 0; i < 3; ++i) g_matchRenderData.cameraView[i] = eye[i];
    SGR_setClearColour(0.2f, 0.2f, 0.3f);
    SGR_setPerspective(45.0f, 20.0f, 30000.0f);
    SGR_setViewMatrix(LookAt(eye, target));
    SGR_beginFrame(true);
  }
  static int32_t Differing(const testkit::Image& p, int x0, int x1) {
    const uint32_t background = p.At(0, 0);
    int32_t n = 0;
    for (int y = 0; y < p.height; ++y)
      for (int x = x0; x < x1; ++x) n += p.At(x, y) != background;
    return n;
  }

  std::vector<uint8_t> package;
  std::list<std::vector<uint8_t>> objects;
  std::list<testkit::AlignedBytes> images;
  bool startedFiles = false;
};

TEST_F(CrowdFlagsPictureTest, TheSmallFlagsWaveInTheirTeamsClothAndMatchTheGoldenImage) {
  ASSERT_NO_FATAL_FAILURE(StartAnimation());
  // Stand A is the home side's, stand B the away side's: three home poles and two away ones in a row.
  const int32_t owners[4] = {0, 1, 0, 1};
  EFFECTS_setStandOwners(owners);
  const std::string tags =
      "2\nPoleFlagLitA 3 Position\n-240 0 0\n-120 0 0\n0 0 0\nPoleFlagLitB 2 Position\n120 0 0\n240 0 0\n";
  ASSERT_TRUE(TAG_parse(tags.data(), tags.size()));
  SmallFlags_place();
  ASSERT_EQ(SmallFlags_placedCount(0), 3);
  ASSERT_EQ(SmallFlags_placedCount(1), 2);
  // The variants and first frames are drawn from the effects' generator: a fixed seed gives one picture.
  MATH_srand(147);
  std::vector<std::pair<SGSM::ModelInstance*, SmallFlagRecord*>> flags;
  for (int index : {0, 1, 2, 15, 16}) {
    SmallFlagRecord* record = SmallFlags_record(index);
    flags.emplace_back(SmallFlag(record, index < 15 ? kHomeTeam : kAwayTeam), record);
  }
  EXPECT_EQ(SmallFlags_group(0), 1);
  EXPECT_EQ(SmallFlags_group(1), 1);
  const float eye[3] = {26.0f, -45.0f, 700.0f}, target[3] = {26.0f, -45.0f, 0.0f};
  testkit::Image frames[2];
  for (int f = 0; f < 2; ++f) {
    // Each frame's callbacks pose the variants at the clock's frame, then the parts draw.
    g_aiEngine.matchTick += 7;
    BeginFrame(eye, target);
    for (auto& [instance, record] : flags) {
      SmallFlags_drawInstance(instance, record);
      SGSM_updateInstanceLod(instance);
      EXPECT_EQ(SGSM_drawInstanceLayer(instance, 2), 1);
    }
    SGR_endFrame();
    frames[f] = Picture();
    ASSERT_FALSE(frames[f].argb.empty());
  }
  // Every pole and cloth is drawn: each flag's column of the picture holds it (67 pixels apart).
  for (int i = 0; i < 5; ++i) {
    const int x0 = 12 + 67 * i;
    EXPECT_GT(Differing(frames[1], x0, x0 + 28), 60) << "flag " << i;
  }
  // The cloth waves: the second frame differs from the first.
  EXPECT_NE(frames[0].argb, frames[1].argb);
  const testkit::GoldenResult r = testkit::CompareGolden(frames[1], std::string(ZEVO_GOLDEN_DIR) + "/crowd_small_flags.png");
  EXPECT_TRUE(r.ok) << r.message;
}

TEST_F(CrowdFlagsPictureTest, TheGiantFlagWearsTheHomeTeamsClothFromItsObjectsPage) {
  const int32_t owners[4] = {0, 1, 1, 1};
  EFFECTS_setStandOwners(owners);
  const std::string tags =
      "4\nGiantFlagLitATL 1 Position\n-200 360 0\nGiantFlagLitATR 1 Position\n200 360 0\n"
      "GiantFlagLitABL 1 Position\n-200 120 0\nGiantFlagLitABR 1 Position\n200 120 0\n";
  ASSERT_TRUE(TAG_parse(tags.data(), tags.size()));
  // The module's object with its two groups' pages, the home and the away team's flags, as the scene
  // gives it.
  SGSM::ModelInstance* object = SGSM_createModelInstance("gflg");
  for (int team : {kHomeTeam, kAwayTeam})
    ASSERT_NO_FATAL_FAILURE(AttachPages(object, "gflg", {"data/effects/gflag_" + std::to_string(team) + ".fsh"}));
  ASSERT_NE(SGSM_getInstancePage(object, 1), nullptr);
  MATH_srand(145);
  GiantFlag_init(object);
  ASSERT_EQ(GiantFlag_slotCount(), 1);
  GiantFlag_setVisible(true);
  const float eye[3] = {0.0f, 240.0f, 900.0f}, target[3] = {0.0f, 240.0f, 0.0f};
  testkit::Image picture;
  for (int f = 0; f < 2; ++f) {  // the second frame ripples the flag's parity
    BeginFrame(eye, target);
    GiantFlag_update();
    SGR_endFrame();
    picture = Picture();
  }
  ASSERT_FALSE(picture.argb.empty());
  // The sheet's middle shows the cloth's colours, not the grey of an untextured sheet.
  const uint32_t middle = picture.At(160, 120);
  const int r = static_cast<int>(middle >> 16 & 0xFF), g = static_cast<int>(middle >> 8 & 0xFF), b = static_cast<int>(middle & 0xFF);
  EXPECT_FALSE(r == g && g == b) << std::hex << middle;
  const testkit::GoldenResult result =
      testkit::CompareGolden(picture, std::string(ZEVO_GOLDEN_DIR) + "/crowd_giant_flag.png");
  EXPECT_TRUE(result.ok) << result.message;
}

}  // namespace crowd_flags_picture_test
