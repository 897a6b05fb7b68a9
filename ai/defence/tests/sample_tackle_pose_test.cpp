// The sample's tackle clips posed through the animation library as the match poses its bodies (the
// generated body image and bank, the runtime's raw-animation evaluator): the slides go down to the ball
// and their capsules meet a ball resting where the clip's contact puts it, which a body standing in the
// bind pose on the same path does not.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "ai/defence/body_contact.h"
#include "animation/part_eval.h"
#include "animation/pose_driver.h"
#include "animation/pose_handle.h"
#include "animation/pose_math.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "animation/tests/bank_fixture.h"
#include "platform/core/sys.h"
#include "platform/file/filesys.h"
#include "platform/memory/mem.h"
#include "testkit/object_image_writer.h"

#ifdef ZEVO_SAMPLE_ROOT

namespace {

using namespace Animation;

constexpr float kBallRadius = 6.75f;

std::unique_ptr<testkit::AlignedBytes> Load(const char* name) {
  std::ifstream in(name, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return std::make_unique<testkit::AlignedBytes>(bytes);
}

class SampleTacklePose : public ::testing::Test {
 protected:
  void SetUp() override {
    PRINT_init();
    THREAD_init();
    if (MEM_getheap(0) == nullptr) MEM_initdefault();
    ASSERT_NE(getcwd(cwd_, sizeof cwd_), nullptr);
    ASSERT_EQ(chdir(ZEVO_SAMPLE_ROOT), 0);
    ASSERT_TRUE(FILESYS_init(0, 0, 0));
    ASSERT_TRUE(BIGFILE_open("data\\cmn\\be\\motion.big", 0, 100, &archive_));
    body_ = Load("ai.ebo");
    skeleton_ = Load("skl.ebo");
    skin_ = Load("skin_skl.ebo");
    DriverConfig config;
    config.animationImage = body_->data();
    config.animationSize = static_cast<uint32_t>(body_->size());
    config.skeletonImage = skeleton_->data();
    config.skeletonSize = static_cast<uint32_t>(skeleton_->size());
    config.skinSkeletonImage = skin_->data();
    config.skinSkeletonSize = static_cast<uint32_t>(skin_->size());
    ASSERT_NE(PoseDriver::Create(config), nullptr);
    // The bank after the driver, so that its clips find their animations.
    std::ifstream in("data/cmn/be/animlist.bin", std::ios::binary);
    bank_bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    bank_fixture::Begin(8);
    const char* error = nullptr;
    bank_ = SequenceBank::LoadFromImage(bank_bytes_.data(), bank_bytes_.size(), nullptr, &error);
    ASSERT_NE(bank_, nullptr) << (error != nullptr ? error : "");
  }
  void TearDown() override {
    bank_fixture::End(bank_);
    PoseDriver::Destroy();
    if (archive_ != 0) BIGFILE_close(archive_, 100);
    FILESYS_shutdown();
    ASSERT_EQ(chdir(cwd_), 0);
  }

  CannedSequence* Clip(const char* name) { return SEQ_asCanned(bank_->FindByName(name)); }

  // The clip's world pose at tick t, its root moved as the clip moves it from the origin facing 0.
  static std::vector<float> PoseAt(const CannedSequence* clip, float t, bool mirror) {
    PoseHandle* handle = POSE_allocHandle(nullptr, 3);
    Pose* pose = POSE_allocPose(nullptr);
    clip->Sample(0.0f, mirror, t, handle, nullptr, false);
    POSE_evaluate(nullptr, handle, pose, false, 0.05f);
    const Vec3 root = RootAt(clip, t, mirror);
    POSE_worldMatrices(pose, &root, WorldScratch());
    POSE_freePose(nullptr, pose);
    POSE_freeHandle(nullptr, handle);
    return std::vector<float>(WorldScratch(), WorldScratch() + CONTACT_POSE_FLOATS);
  }
  // A body standing in the bind pose where the clip's root is at tick t.
  static std::vector<float> BindPoseAt(const CannedSequence* clip, float t, bool mirror) {
    Pose pose;
    POSE_setBindPose(&pose);
    POSE_turnRoot(&pose, 0.0f);
    const Vec3 root = RootAt(clip, t, mirror);
    POSE_worldMatrices(&pose, &root, WorldScratch());
    return std::vector<float>(WorldScratch(), WorldScratch() + CONTACT_POSE_FLOATS);
  }
  static Vec3 RootAt(const CannedSequence* clip, float t, bool mirror) {
    Vec3 at{};
    clip->GetRootOffsetAt(t, mirror, &at.x, &at.y, &at.z);
    at.y = 0.0f;
    return at;
  }
  static float* WorldScratch() {
    static float m[Animation::kBodyJoints * 16];
    return m;
  }
  static Vec3 Joint(const std::vector<float>& pose, int j) {
    return {pose[16 * j + 12], pose[16 * j + 13], pose[16 * j + 14]};
  }
  // Where the clip's contact event puts the ball (resting on the ground), from the clip's start.
  static Vec3 BallAtContact(const CannedSequence* clip, bool mirror, int* tick) {
    const SequenceEvent* e = clip->FindEvent(27);
    EXPECT_NE(e, nullptr);
    if (e == nullptr) return {};
    *tick = e->tick;
    const float heading = (mirror ? -1.0f : 1.0f) * e->Float(0) * 6.2831853f;
    const float distance = static_cast<float>(e->Int(1));
    return {std::sin(heading) * distance, 0.0f, std::cos(heading) * distance};
  }
  // Any capsule of the body, moving from its pose of one tick to the next, meets the resting ball.
  static bool MeetsBall(const std::vector<float>& previous, const std::vector<float>& current, const Vec3& ball) {
    for (int i = 0; i < CONTACT_CAPSULES; ++i) {
      const BodyCapsule& c = kBodyCapsuleTable[i];
      const Vec3 a = Joint(current, c.jointA), b = Joint(current, c.jointB);
      const Vec3 pa = Joint(previous, c.jointA), pb = Joint(previous, c.jointB);
      CapsuleHit hit;
      if (CONTACT_sweepCapsule(&ball, &ball, kBallRadius, &a, &b, &pa, &pb, c.radius, &hit)) return true;
    }
    return false;
  }

  char cwd_[4096] = {};
  int32_t archive_ = 0;
  std::unique_ptr<testkit::AlignedBytes> body_, skeleton_, skin_;
  std::vector<uint8_t> bank_bytes_;
  SequenceBank* bank_ = nullptr;
};

TEST_F(SampleTacklePose, SlidesGoDownToTheBallByTheirContactAndGetUpAtTheirEnd) {
  const std::vector<float> bind = BindPoseAt(Clip("SLIDETACKLE_0L"), 0.0f, false);
  const float standingChest = Joint(bind, 3).y;
  EXPECT_NEAR(standingChest, 72.0f, 0.01f);
  for (const char* name : {"SLIDETACKLE_0L", "SLIDETACKLE_0L_SHORT", "SLIDETACKLE_180L"})
    for (bool mirror : {false, true}) {
      SCOPED_TRACE(testing::Message() << name << (mirror ? " mirrored" : ""));
      const CannedSequence* clip = Clip(name);
      ASSERT_NE(clip, nullptr);
      int contact = 0;
      const Vec3 ball = BallAtContact(clip, mirror, &contact);
      const std::vector<float> at = PoseAt(clip, static_cast<float>(contact), mirror);
      // The chest is down near the ground, and the leading leg stretches along it toward the ball.
      EXPECT_LT(Joint(at, 3).y, standingChest - 30.0f);
      const Vec3 root = RootAt(clip, static_cast<float>(contact), mirror);
      float lowest = 1e9f, farthest = -1e9f;
      for (int j : {19, 20, 23, 24}) {
        lowest = std::min(lowest, Joint(at, j).y);
        farthest = std::max(farthest, Joint(at, j).z - root.z);
      }
      EXPECT_LT(lowest, 16.0f);
      EXPECT_GT(farthest, 0.75f * (ball.z - root.z));
      // No part of the body sinks into the ground.
      for (int j = 0; j < 26; ++j) EXPECT_GT(Joint(at, j).y, -2.0f) << j;
      // At its end the body stands again as its run takes it on.
      const std::vector<float> end = PoseAt(clip, clip->GetEndTime(), mirror);
      EXPECT_NEAR(Joint(end, 3).y, standingChest, 1.0f);
    }
  // A clip no curve names stands in the bind pose throughout.
  const CannedSequence* stand = Clip("DEFAULT_IDLE");
  ASSERT_NE(stand, nullptr);
  EXPECT_NEAR(Joint(PoseAt(stand, 5.0f, false), 3).y, standingChest, 0.01f);
}

TEST_F(SampleTacklePose, ASlidingBodyMeetsARestingBallThatABindPoseOnItsPathMisses) {
  for (const char* name : {"SLIDETACKLE_0L", "SLIDETACKLE_0L_SHORT"})
    for (bool mirror : {false, true}) {
      SCOPED_TRACE(testing::Message() << name << (mirror ? " mirrored" : ""));
      const CannedSequence* clip = Clip(name);
      ASSERT_NE(clip, nullptr);
      int contact = 0;
      const Vec3 ball = BallAtContact(clip, mirror, &contact);
      bool posedMeets = false, bindMeets = false;
      for (int t = 1; t <= contact; ++t) {
        const float now = static_cast<float>(t), before = static_cast<float>(t - 1);
        posedMeets = posedMeets || MeetsBall(PoseAt(clip, before, mirror), PoseAt(clip, now, mirror), ball);
        bindMeets = bindMeets || MeetsBall(BindPoseAt(clip, before, mirror), BindPoseAt(clip, now, mirror), ball);
      }
      EXPECT_TRUE(posedMeets);
      EXPECT_FALSE(bindMeets);
    }
}

}  // namespace

#endif  // ZEVO_SAMPLE_ROOT
