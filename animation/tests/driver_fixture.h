// A pose driver over small images built by the testkit writers, in a temporary game folder holding the
// flag image and the motion archive with the type description. The graphs' evaluator is a kind of
// this test's own: it records what it was run with and writes a pattern into the output pose that
// tells which time it saw (float i of the pose becomes 1000 x time + i).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "animation/part_eval.h"
#include "animation/pose_driver.h"
#include "platform/core/sys.h"
#include "platform/file/filesys.h"
#include "platform/memory/mem.h"
#include "qvgl/anim/evaluator.h"
#include "qvgl/anim/plugins.h"
#include "qvgl/core/object_info.h"
#include "qvgl/core/string.h"
#include "testkit/anim_image_writer.h"
#include "testkit/big_writer.h"
#include "testkit/object_image_writer.h"
#include "testkit/temp_folder.h"

namespace driver_test {

struct Seen {
  uint8_t* instance = nullptr;
  float time = -1.0f;
  int mirror = -1;
  const void* animation = nullptr;
  int calls = 0;
  // How many floats of the pose the evaluator writes (an animation carries only some channels).
  uint32_t writes = ~0u;
};
inline Seen g_seen;

inline void RecordingEvaluate(uint8_t* instance) {
  const float* time = static_cast<const float*>(QvglAnim::ParameterValue(instance, 0));
  uint8_t* pose = static_cast<uint8_t*>(QvglAnim::ParameterValue(instance, 1));
  const uint8_t* mirror = static_cast<const uint8_t*>(QvglAnim::ParameterValue(instance, 3));
  g_seen.instance = instance;
  g_seen.time = time ? *time : -1.0f;
  g_seen.mirror = mirror ? *mirror : -1;
  g_seen.animation = QvglAnim::ParameterValue(instance, 2);
  ++g_seen.calls;
  if (pose == nullptr || time == nullptr) return;
  float* f = reinterpret_cast<float*>(pose + 16);
  const uint32_t floats = QvglCore::Load16(QvglAnim::ObjectInfo::InfoOf(pose) + 12) / 4u - 4u;
  for (uint32_t i = 0; i < floats && i < g_seen.writes; ++i) f[i] = 1000.0f * *time + static_cast<float>(i);
}

inline QvglAnim::EvalPlugin* RecordingPlugin() {
  static QvglAnim::ParamDesc params[4];
  static QvglAnim::EvalPlugin plugin;
  static bool ready = false;
  if (!ready) {
    params[0] = {&QvglAnim::Names::Text("float"), &QvglAnim::Names::Text("time")};
    params[1] = {&QvglAnim::Names::Text("QvglAnim::Pose_0"), &QvglAnim::Names::Text("pose")};
    params[2] = {&QvglAnim::Names::Text("QvglAnim::Animation_0"), &QvglAnim::Names::Text("animation")};
    params[3] = {&QvglAnim::Names::Text("bool"), &QvglAnim::Names::Text("mirror")};
    plugin.typeName = QvglAnim::Names::Text("Test::RecordingEval_0");
    plugin.init = nullptr;
    plugin.cleanup = nullptr;
    plugin.evaluate = RecordingEvaluate;
    plugin.paramCount = 4;
    plugin.params = params;
    ready = true;
  }
  return &plugin;
}

inline testkit::AnimEvaluatorSpec RecordingSpec() {
  testkit::AnimEvaluatorSpec s;
  s.type = "Test::RecordingEval_0";
  s.params = {{"time", "float"}, {"pose", "QvglAnim::Pose_0"}, {"animation", "QvglAnim::Animation_0"}, {"mirror", "bool"}};
  s.stateBytes = 16;
  return s;
}

// Body: the spine, arms and legs of the driver's parent table, one unit apart; the face under the head
// and the fingers under the hands. The root stands 50 above the ground.
inline std::vector<testkit::AnimJoint> BodyJoints() {
  std::vector<testkit::AnimJoint> joints(51);
  for (int j = 0; j < 51; ++j) {
    testkit::AnimJoint& a = joints[static_cast<size_t>(j)];
    a.parent = j < 26 ? Animation::BodyParent(j) : (j <= 40 ? 5 : (j <= 45 ? 11 : 17));
    a.translation[0] = 0.1f * static_cast<float>(j % 5);
    a.translation[1] = j == 0 ? 50.0f : 1.0f;
    a.translation[2] = -0.2f * static_cast<float>(j % 3);
  }
  return joints;
}

inline std::vector<testkit::AnimJoint> FlagJoints() {
  std::vector<testkit::AnimJoint> joints(14);
  for (int j = 0; j < 14; ++j) {
    joints[static_cast<size_t>(j)].parent = j - 1;
    joints[static_cast<size_t>(j)].translation[0] = j == 0 ? 0.0f : 8.0f;
  }
  return joints;
}

class Driver : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    PRINT_init();
    THREAD_init();
    if (MEM_getheap(0) == nullptr) MEM_initdefault();
  }

  void SetUp() override {
    ASSERT_NE(getcwd(cwd_, sizeof cwd_), nullptr);
    folder_ = std::make_unique<testkit::TempFolder>("posedrv");
    WriteGameFiles(true, true);
    ASSERT_TRUE(OpenGameFolder());
    const auto joints = BodyJoints();
    body_ = std::make_unique<testkit::AlignedBytes>(
        testkit::buildBodyAnimImage(joints, RecordingSpec(), {{"WALK", 3, 0.25f, true, 0, 10, 4}}));
    skeleton_ = std::make_unique<testkit::AlignedBytes>(testkit::buildSkeletonImage(joints, ".Skeleton"));
    skin_ = std::make_unique<testkit::AlignedBytes>(testkit::buildSkeletonImage(joints, ".SkinSkeleton"));
    plugins_[0] = RecordingPlugin();
    config_.animationImage = body_->data();
    config_.animationSize = static_cast<uint32_t>(body_->size());
    config_.skeletonImage = skeleton_->data();
    config_.skeletonSize = static_cast<uint32_t>(skeleton_->size());
    config_.skinSkeletonImage = skin_->data();
    config_.skinSkeletonSize = static_cast<uint32_t>(skin_->size());
    config_.extraPlugins = plugins_;
    config_.extraPluginCount = 1;
    g_seen = Seen{};
  }

  void TearDown() override {
    Animation::PoseDriver::Destroy();
    ANIM_destroyRenderBuffers();
    CloseGameFolder();
  }

  // Runs the file system in the game folder with the motion archive open, as the boot leaves it.
  bool OpenGameFolder() {
    if (chdir(folder_->path().c_str()) != 0 || !FILESYS_init(0, 0, 0)) return false;
    return BIGFILE_open("data\\cmn\\be\\motion.big", 0, 100, &archive_);
  }
  void CloseGameFolder() {
    if (archive_ != 0) BIGFILE_close(archive_, 100);
    archive_ = 0;
    FILESYS_shutdown();
    EXPECT_EQ(chdir(cwd_), 0);
  }

  void WriteGameFiles(bool flag, bool types) {
    const std::string flagImage = [] {
      const auto bytes = testkit::buildFlagImage(FlagJoints(), 101, RecordingSpec());
      return std::string(bytes.begin(), bytes.end());
    }();
    if (flag) folder_->write("data/cmn/be/flag.ebo", flagImage);
    testkit::BigWriter big;
    big.add("anmstruc.txt", types ? testkit::animTypeText() : std::string("Broken { i32 a[ ; }"));
    const auto archive = big.build();
    folder_->write("data/cmn/be/motion.big", std::string(archive.begin(), archive.end()));
  }

  Animation::PoseDriver* Create() {
    int32_t status = 0;
    Animation::PoseDriver* d = Animation::PoseDriver::Create(config_, &status);
    EXPECT_EQ(status, 1) << static_cast<int>(Animation::PoseDriver::FailedStep());
    return d;
  }

  char cwd_[4096] = {};
  int32_t archive_ = 0;
  std::unique_ptr<testkit::TempFolder> folder_;
  std::unique_ptr<testkit::AlignedBytes> body_, skeleton_, skin_;
  QvglAnim::EvalPlugin* plugins_[1] = {};
  Animation::DriverConfig config_;
};

}  // namespace driver_test
