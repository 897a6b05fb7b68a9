// The sample's player body and head skinned by the pose driver's matrices and drawn on the offscreen
// OpenGL device (a software rasteriser where there is no card), with the left elbow, the left knee and
// the neck each turned by a known angle: the drawn forearm and shin lie along their turned bones and keep
// their length, the head stays on the turned neck, and the side view matches a small golden image.
// Skipped where no offscreen context can be made.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <list>
#include <string>
#include <vector>

#include "animation/anim_system.h"
#include "animation/part_eval.h"
#include "animation/pose_driver.h"
#include "platform/file/filesys.h"
#include "sample/tests/sample_bytes.h"
#include "scene/core/sgr.h"
#include "scene/core/tests/offscreen_fixture.h"
#include "scene/graph/models.h"
#include "scene/graph/texture_pool.h"
#include "testkit/golden_image.h"
#include "testkit/object_image_writer.h"

namespace body_skin_picture_test {

namespace fs = std::filesystem;
const fs::path kRoot = ZEVO_SAMPLE_ROOT;

using sample_tests::bytesOf;

// Joints of the sample skeleton (anim/body.csv).
constexpr int kNeck = 4, kHead = 5, kElbowL = 8, kWristL = 9, kHandL = 11, kKneeL = 19, kAnkleL = 20;
constexpr int kWidth = 320, kHeight = 240;
constexpr float kFieldOfView = 30.0f;

struct V3 {
  float x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }

// A turn of `turns` about one axis (0 x, 1 y, 2 z) as the pose's quaternion.
void SetTurn(Animation::Joint& j, int axis, float turns) {
  const float h = turns * 3.14159265f;
  for (float& c : j.rotation) c = 0.0f;
  j.rotation[axis] = std::sin(h);
  j.rotation[3] = std::cos(h);
}

class BodySkinPictureTest : public OffscreenSceneTest {
 protected:
  void SetUp() override {
    OffscreenSceneTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    SGR_setVideoMode(kWidth, kHeight, 32, 32, 24, 1);
    package = bytesOf(kRoot / "data/qvglrm.big");
    ASSERT_FALSE(package.empty());
    ASSERT_TRUE(SGR_takeRenderMethodPackage(package.data(), static_cast<uint32_t>(package.size()), nullptr));
    SGSM_createTexturePool(1);
    ASSERT_NO_FATAL_FAILURE(StartAnimation());
  }
  void TearDown() override {
    if (!IsSkipped()) {
      SGR_deleteAllObjects();
      SGR_freeRenderMethodPackage();
      SGSM_destroyTexturePool();
      ANIM_shutdown();
      if (startedFiles) FILESYS_shutdown();
    }
    OffscreenSceneTest::TearDown();
  }

  // The pose driver of the match with the sample's skeletons.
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
    ASSERT_NE(Animation::PoseDriver::Instance(), nullptr);
    ASSERT_NE(Animation::PoseDriver::Instance()->InverseBindMatrices(), nullptr);
  }

  // The body's nearest model and the first head, both reading the palette of 51 matrices.
  SGSM::ModelInstance* Person() {
    SGSM::ModelInstance* instance = SGSM_createModelInstance("plyr");
    for (const char* file : {"data/players/body.o", "data/players/head_0.o"}) {
      std::vector<uint8_t>& model = objects.emplace_back(bytesOf(kRoot / file));
      EXPECT_FALSE(model.empty()) << file;
      SGSM::PartModel* part = SGSM_addPartModel(instance, 0, 2, model.data(), model.data(),
                                                static_cast<uint32_t>(model.size()), nullptr, file, 1);
      EXPECT_NE(part, nullptr) << file;
      if (part) SGSM_setPartMatrixCount(part, Animation::kPoseJoints);
    }
    SGSM_setInstanceBounds(instance, {0.0f, 50.0f, 0.0f}, 60.0f);
    SGSM_setInstanceUserValue(instance, palette);
    SGSM_sortInstanceParts(instance);
    return instance;
  }

  // The pose's skinning matrices into the palette and the joints' world places for the checks.
  void Skin(const Animation::Pose& pose) {
    Animation::PoseDriver* driver = Animation::PoseDriver::Instance();
    driver->SkinMatrices(&pose, palette, Animation::kPoseJoints, Animation::kPoseJoints, driver->InverseBindMatrices());
    SGSM_forgetPalette();
    const Vec3 origin = {0.0f, 0.0f, 0.0f};
    POSE_worldMatrices(&pose, &origin, world);
  }
  V3 Joint(int j) const { return {world[16 * j + 12], world[16 * j + 13], world[16 * j + 14]}; }

  testkit::Image Draw(SGSM::ModelInstance* instance, V3 eye, V3 target) {
    eye_ = eye, target_ = target;
    const float e[3] = {eye.x, eye.y, eye.z}, t[3] = {target.x, target.y, target.z};
    SGR_setClearColour(0.2f, 0.2f, 0.3f);
    SGR_setPerspective(kFieldOfView, 20.0f, 5000.0f);
    SGR_setViewMatrix(LookAt(e, t));
    SGR_beginFrame(true);
    SGSM_updateInstanceLod(instance);
    EXPECT_GE(SGSM_drawInstanceLayer(instance, 2), 1);
    SGR_endFrame();
    return Picture();
  }

  // Whether the picture shows the body at a world point, looking in a square of 3 pixels round its
  // projection (the last drawn view's).
  bool Covered(const testkit::Image& p, V3 point) const {
    const Mat44 view = LookAt(&eye_.x, &target_.x);
    const float* m = view.m;
    const float x = point.x * m[0] + point.y * m[4] + point.z * m[8] + m[12];
    const float y = point.x * m[1] + point.y * m[5] + point.z * m[9] + m[13];
    const float z = point.x * m[2] + point.y * m[6] + point.z * m[10] + m[14];
    // The field of view is the screen's width; the same scale serves its height.
    const float scale = kWidth * 0.5f / std::tan(kFieldOfView * 3.14159265f / 360.0f);
    const int px = static_cast<int>(std::lround(kWidth * 0.5f + scale * x / -z));
    const int py = static_cast<int>(std::lround(kHeight * 0.5f - scale * y / -z));
    const uint32_t background = p.At(0, 0);
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int qx = px + dx, qy = py + dy;
        if (qx >= 0 && qy >= 0 && qx < p.width && qy < p.height && p.At(qx, qy) != background) return true;
      }
    return false;
  }

  std::vector<uint8_t> package;
  std::list<std::vector<uint8_t>> objects;
  std::list<testkit::AlignedBytes> images;
  bool startedFiles = false;
  float palette[Animation::kPoseJoints * 16] = {};
  float world[Animation::kBodyJoints * 16] = {};
  V3 eye_{}, target_{};
};

TEST_F(BodySkinPictureTest, TurnedJointsKeepTheirLimbsAndTheHeadOnTheNeck) {
  SGSM::ModelInstance* person = Person();
  ASSERT_NE(person, nullptr);
  Animation::Pose pose;
  Animation::PoseDriver::Instance()->SetBindPose(&pose);
  Skin(pose);
  // The bind pose, from the body's left: where the hanging forearm and shin are drawn.
  const V3 side = {400.0f, 50.0f, 0.0f}, middle = {0.0f, 50.0f, 0.0f};
  const testkit::Image bind = Draw(person, side, middle);
  ASSERT_FALSE(bind.argb.empty());
  EXPECT_TRUE(Covered(bind, (Joint(kElbowL) + Joint(kWristL)) * 0.5f));
  EXPECT_TRUE(Covered(bind, (Joint(kKneeL) + Joint(kAnkleL)) * 0.5f));
  // Nothing is drawn where the turned limbs will reach.
  EXPECT_FALSE(Covered(bind, Joint(kElbowL) + V3{0.0f, 0.0f, 12.0f}));
  EXPECT_FALSE(Covered(bind, Joint(kKneeL) + V3{0.0f, 0.0f, -20.0f}));

  // The elbow a quarter turn forward, the knee a quarter turn back, the neck an eighth of a turn to the
  // body's left.
  SetTurn(pose.joints[kElbowL], 0, -0.25f);
  SetTurn(pose.joints[kKneeL], 0, 0.25f);
  SetTurn(pose.joints[kNeck], 2, -0.125f);
  Skin(pose);
  const testkit::Image turned = Draw(person, side, middle);
  ASSERT_FALSE(turned.argb.empty());
  const V3 elbow = Joint(kElbowL), wrist = Joint(kWristL), knee = Joint(kKneeL), ankle = Joint(kAnkleL);
  ASSERT_GT(wrist.z - elbow.z, 10.0f) << "the forearm points forward";
  ASSERT_LT(ankle.z - knee.z, -20.0f) << "the shin points back";
  // Each limb lies along its turned bone, from its joint to its end and no further.
  for (float f : {0.25f, 0.5f, 0.9f}) {
    EXPECT_TRUE(Covered(turned, elbow + (wrist - elbow) * f)) << "forearm at " << f;
    EXPECT_TRUE(Covered(turned, knee + (ankle - knee) * f)) << "shin at " << f;
  }
  const V3 hand = Joint(kHandL);
  EXPECT_FALSE(Covered(turned, elbow + (hand - elbow) * 1.6f)) << "the forearm is drawn longer than its bone";
  EXPECT_FALSE(Covered(turned, knee + (ankle - knee) * 1.5f)) << "the shin is drawn longer than its bone";
  const testkit::GoldenResult r = testkit::CompareGolden(turned, std::string(ZEVO_GOLDEN_DIR) + "/body_turned_joints.png");
  EXPECT_TRUE(r.ok) << r.message;

  // From the front: the head leans with the neck and stays on it.
  const V3 front = {0.0f, 70.0f, 400.0f}, chest = {0.0f, 70.0f, 0.0f};
  const testkit::Image face = Draw(person, front, chest);
  ASSERT_FALSE(face.argb.empty());
  const V3 neck = Joint(kNeck), head = Joint(kHead);
  ASSERT_GT(head.x - neck.x, 3.0f) << "the head joint leans to the body's left";
  const V3 up = (head - neck) * (1.0f / 6.0f);  // the head's own up, a unit long
  const V3 centre = head + up * 4.0f;
  EXPECT_TRUE(Covered(face, (neck + head) * 0.5f)) << "the neck";
  EXPECT_TRUE(Covered(face, centre)) << "the head";
  // The head's place mirrored to the other side of the neck holds nothing, nor the far side of its top.
  EXPECT_FALSE(Covered(face, {2.0f * neck.x - centre.x, centre.y, centre.z})) << "the head is drawn off the neck";
  EXPECT_FALSE(Covered(face, head + up * 14.0f)) << "the head is drawn stretched";
}

}  // namespace body_skin_picture_test
