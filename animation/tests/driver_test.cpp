#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "animation/tests/driver_fixture.h"
#include "qvgl/core/variables.h"

using namespace Animation;
using driver_test::Driver;
using driver_test::g_seen;

namespace {

bool IsIdentity(const float* m, float tolerance = 1e-4f) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (std::fabs(m[4 * r + c] - (r == c ? 1.0f : 0.0f)) > tolerance) return false;
  return true;
}

}  // namespace

TEST_F(Driver, GraphsBindEveryEvaluatorToItsGraph) {
  ASSERT_TRUE(ANIM_createRenderBuffers());
  PoseDriver* d = Create();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(PoseDriver::Instance(), d);
  EXPECT_EQ(PoseDriver::Create(config_), d);  // a second create gives the same driver

  // 178 body evaluators share the graph's pose, time and mirror; each has its own animation.
  std::vector<uint8_t*> evaluators = {d->FaceEvaluator(), d->HandEvaluatorL(), d->HandEvaluatorR()};
  for (int i = 0; i < kEvaluatorSlots; ++i) evaluators.push_back(d->Slot(i)->evaluator);
  ASSERT_EQ(evaluators.size(), 178u);
  const void* pose = QvglAnim::ParameterValue(evaluators[0], 1);
  ASSERT_NE(pose, nullptr);
  EXPECT_EQ(static_cast<const uint8_t*>(pose) + 16, reinterpret_cast<const uint8_t*>(d->OutputPose()));
  for (uint8_t* e : evaluators) {
    ASSERT_NE(e, nullptr);
    EXPECT_NE(QvglAnim::ParameterValue(e, 0), nullptr);
    EXPECT_EQ(QvglAnim::ParameterValue(e, 0), QvglAnim::ParameterValue(evaluators[0], 0));
    EXPECT_EQ(QvglAnim::ParameterValue(e, 1), pose);
    EXPECT_NE(QvglAnim::ParameterValue(e, 3), nullptr);
    EXPECT_EQ(QvglAnim::ParameterValue(e, 2), nullptr);  // no animation until a slot is taken
  }
  // The flag evaluator has its own pose and its animation.
  EXPECT_NE(QvglAnim::ParameterValue(d->FlagEvaluator(), 1), pose);
  EXPECT_NE(QvglAnim::ParameterValue(d->FlagEvaluator(), 2), nullptr);

  // The bind-pose table came from the built pose; pool poses and the pose buffer hold it.
  EXPECT_EQ(BindPoseEntry(0)[5], 50.0f);
  EXPECT_EQ(BindPoseEntry(30)[5], 1.0f);
  EXPECT_EQ(BindPoseEntry(7)[4], 0.1f * 2);
  Pose* p = d->Pools()->AllocPose();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->joints[7].translation[0], BindPoseEntry(7)[4]);
  EXPECT_EQ(p->joints[50].rotation[3], 1.0f);
  d->Pools()->FreePose(p);
  EXPECT_EQ(ANIM_getPoseBuffer()->joints[0].translation[1], 50.0f);
}

TEST_F(Driver, EvaluatorPoolIsLastInFirstOutAndRunsDry) {
  PoseDriver* d = Create();
  ASSERT_NE(d, nullptr);
  const AnimationPair walk = d->FindAnimationPair("WALK", true);
  EvaluatorSlot* a = d->TakeEvaluator(walk.animation);
  EvaluatorSlot* b = d->TakeEvaluator(walk.animation);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(QvglAnim::ParameterValue(a->evaluator, 2), walk.animation);
  d->GiveEvaluator(a);
  d->GiveEvaluator(b);
  EXPECT_EQ(QvglAnim::ParameterValue(a->evaluator, 2), nullptr);
  EXPECT_EQ(d->TakeEvaluator(walk.animation), b);

  std::vector<EvaluatorSlot*> taken;
  while (EvaluatorSlot* s = d->TakeEvaluator(walk.animation)) taken.push_back(s);
  EXPECT_EQ(taken.size(), static_cast<size_t>(kEvaluatorSlots - 1));
  EXPECT_EQ(d->FreeEvaluatorCount(), 0);
  // An empty pool makes no animation leaf.
  EXPECT_EQ(POSE_makeLeaf(nullptr, 1, walk, 0), nullptr);
  d->GiveEvaluator(taken.back());
  EXPECT_NE(POSE_makeLeaf(nullptr, 1, walk, 0), nullptr);
}

TEST_F(Driver, LookupsFallBackToTheDefaultAnimationWithoutAPrefix) {
  PoseDriver* d = Create();
  ASSERT_NE(d, nullptr);
  const AnimationPair fallback = d->FindAnimationPair("NOSUCH", true);
  const AnimationPair standing = d->FindAnimationPair("AAAAAA", true);
  ASSERT_NE(standing.animation, nullptr);
  ASSERT_NE(standing.root, nullptr);
  EXPECT_NE(standing.animation, standing.root);
  EXPECT_EQ(fallback.animation, standing.animation);
  EXPECT_EQ(fallback.root, standing.root);
  const AnimationPair walk = d->FindAnimationPair("WALK", false);
  EXPECT_NE(walk.animation, standing.animation);
  EXPECT_EQ(walk.root, nullptr);
  // A prefixed lookup never falls back.
  EXPECT_EQ(d->FindSymbol("", "NoMatricesObject", nullptr, nullptr, "QvglAnim::ObjectInfo_0"), nullptr);
  EXPECT_NE(d->FindSymbol("", "MatricesObject", nullptr, nullptr, "QvglAnim::ObjectInfo_0"), nullptr);
}

TEST_F(Driver, PartEvaluationSamplesAtHalfTheTickTime) {
  PoseDriver* d = Create();
  ASSERT_NE(d, nullptr);
  Pose pose;
  POSE_setBindPose(&pose);
  const AnimationPair walk = d->FindAnimationPair("WALK", true);
  EvaluatorSlot* slot = d->TakeEvaluator(walk.animation);
  d->EvaluateBody(slot, walk.root, 0.0f, false, 10.0f, &pose);
  EXPECT_EQ(g_seen.time, 5.0f);
  EXPECT_EQ(g_seen.instance, slot->evaluator);
  EXPECT_EQ(g_seen.animation, walk.animation);
  EXPECT_EQ(g_seen.mirror, 0);
  // Joint 1's rotation is floats 8-11; joint 0's first float becomes 1; other translations keep the bind.
  EXPECT_EQ(pose.joints[1].rotation[0], 5008.0f);
  EXPECT_EQ(pose.joints[25].rotation[3], 5000.0f + 8 + 4 * 24 + 3);
  EXPECT_EQ(pose.joints[0].scale[0], 1.0f);
  EXPECT_EQ(pose.joints[3].translation[1], 1.0f);
  EXPECT_EQ(pose.joints[30].rotation[0], BindPoseEntry(30)[0]);  // the body copies no face rows

  d->EvaluateFace(walk.animation, 4.0f, false, &pose);
  EXPECT_EQ(g_seen.instance, d->FaceEvaluator());
  EXPECT_EQ(pose.joints[26].rotation[0], 2108.0f);
  EXPECT_EQ(pose.joints[40].translation[2], 2000.0f + 168 + 56 + 2);

  // The right hand plays the left hand's poses mirrored: its evaluator runs with the flag inverted.
  d->EvaluateHandL(walk.animation, 2.0f, true, &pose);
  EXPECT_EQ(g_seen.instance, d->HandEvaluatorL());
  EXPECT_EQ(g_seen.mirror, 1);
  EXPECT_EQ(pose.joints[41].rotation[0], 1228.0f);
  d->EvaluateHandR(walk.animation, 2.0f, true, &pose);
  EXPECT_EQ(g_seen.instance, d->HandEvaluatorR());
  EXPECT_EQ(g_seen.mirror, 0);
  EXPECT_EQ(pose.joints[46].rotation[0], 1248.0f);

  const float before = pose.joints[5].rotation[0];
  d->EvaluatePart(d->FaceEvaluator(), 1.0f, false, &pose, 7);  // no such part: evaluated, nothing copied
  EXPECT_EQ(pose.joints[5].rotation[0], before);
}

TEST_F(Driver, RootFacingTurnsTheBodyByTheHeading) {
  PoseDriver* d = Create();
  ASSERT_NE(d, nullptr);
  const AnimationPair standing = d->FindAnimationPair("AAAAAA", true);
  const AnimationPair walk = d->FindAnimationPair("WALK", true);
  // The default root faces a quarter turn, which is heading 0; WALK's root faces 0.
  EXPECT_NEAR(d->RootFacingAt(standing.root, false, 3.0f), 0.25f, 1e-4f);
  EXPECT_NEAR(d->RootFacingAt(standing.root, true, 3.0f), -0.25f, 1e-4f);
  // WALK's root moves (10, 4) per key (the track's first and second coordinates). At tick 3 the
  // runtime samples 1.5: (15, 6). The offset's z is the first coordinate; its x the second, negated
  // unless mirrored.
  float x = 0, z = 0, mx = 0, mz = 0;
  d->RootOffsetAt(walk.root, false, 3.0f, &x, &z);
  d->RootOffsetAt(walk.root, true, 3.0f, &mx, &mz);
  EXPECT_FLOAT_EQ(z, 15.0f);
  EXPECT_FLOAT_EQ(x, -6.0f);
  EXPECT_EQ(mz, z);
  EXPECT_EQ(mx, -x);

  // The recording evaluator writes a root rotation that is not a unit quaternion; turn a copy of it.
  Pose pose;
  POSE_setBindPose(&pose);
  EvaluatorSlot* slot = d->TakeEvaluator(walk.animation);
  d->EvaluateBody(slot, walk.root, 0.1f, false, 0.0f, &pose);
  Pose expect;
  POSE_setBindPose(&expect);
  for (int k = 0; k < 4; ++k) expect.joints[0].rotation[k] = static_cast<float>(k);
  for (int k = 0; k < 3; ++k) expect.joints[0].translation[k] = static_cast<float>(4 + k);
  POSE_turnRoot(&expect, -0.25f + 0.1f);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(pose.joints[0].rotation[k], expect.joints[0].rotation[k], 1e-5f);
  EXPECT_NEAR(pose.joints[0].translation[0], expect.joints[0].translation[0], 1e-5f);
}

// Every body shares the output pose: a joint that the animation evaluated now lacks must come out at
// its rest pose, not as the last evaluation (of another body) left it.
TEST_F(Driver, AJointTheAnimationLacksComesOutAtRest) {
  PoseDriver* d = Create();
  ASSERT_NE(d, nullptr);
  const AnimationPair walk = d->FindAnimationPair("WALK", true);
  EvaluatorSlot* slot = d->TakeEvaluator(walk.animation);
  Pose pose;
  POSE_setBindPose(&pose);
  d->EvaluateBody(slot, walk.root, 0.0f, false, 10.0f, &pose);
  ASSERT_EQ(pose.joints[1].rotation[0], 5008.0f);
  g_seen.writes = 8;  // the root's rotation and translation only
  Pose next;
  POSE_setBindPose(&next);
  d->EvaluateBody(slot, walk.root, 0.0f, false, 4.0f, &next);
  EXPECT_EQ(g_seen.time, 2.0f);
  for (int j = 1; j < kBodyJoints; ++j)
    for (int k = 0; k < 4; ++k) EXPECT_EQ(next.joints[j].rotation[k], BindPoseEntry(j)[k]) << j << " " << k;
}

TEST_F(Driver, WorldAndSkinningMatrices) {
  PoseDriver* d = Create();
  ASSERT_NE(d, nullptr);
  Pose pose;
  POSE_setBindPose(&pose);
  const Vec3 at = {100, 0, 200};
  float world[26 * 16];
  EXPECT_EQ(POSE_worldMatrices(&pose, &at, world), 26);
  EXPECT_EQ(world[12], 100.0f + BindPoseEntry(0)[4]);
  EXPECT_EQ(world[13], BindPoseEntry(0)[5]);
  EXPECT_EQ(world[14], 200.0f + BindPoseEntry(0)[6]);
  // The head sits five unit steps above the root.
  EXPECT_FLOAT_EQ(world[16 * 5 + 13], 55.0f);

  // The bind pose skins to identities, and with only the body evaluated the face and hands come from
  // the bind table whatever the pose holds there.
  for (int j = 26; j < kPoseJoints; ++j) pose.joints[j].rotation[0] = 7.0f;
  ASSERT_NE(d->InverseBindMatrices(), nullptr);
  float skin[51 * 16];
  d->SkinMatrices(&pose, skin, 26, 51, d->InverseBindMatrices());
  for (int j = 0; j < kPoseJoints; ++j) EXPECT_TRUE(IsIdentity(skin + 16 * j)) << j;

  // Stored transposed: a root moved by (1, 2, 3) puts its offset in the fourth column.
  pose.joints[0].translation[0] += 1;
  pose.joints[0].translation[1] += 2;
  pose.joints[0].translation[2] += 3;
  d->SkinMatrices(&pose, skin, 26, 51, d->InverseBindMatrices());
  EXPECT_NEAR(skin[3], 1.0f, 1e-4f);
  EXPECT_NEAR(skin[7], 2.0f, 1e-4f);
  EXPECT_NEAR(skin[11], 3.0f, 1e-4f);
  EXPECT_NEAR(skin[16 * 9 + 7], 2.0f, 1e-4f);  // children follow the root
  EXPECT_EQ(skin[12], 0.0f);
}

TEST_F(Driver, FlagMatricesSkinTheFlagsBindPose) {
  PoseDriver* d = Create();
  ASSERT_NE(d, nullptr);
  float out[14 * 16];
  d->FlagMatrices(37.0f, out);
  EXPECT_EQ(g_seen.instance, d->FlagEvaluator());
  EXPECT_EQ(g_seen.time, 37.0f);  // not halved
  EXPECT_EQ(g_seen.mirror, 0);
  EXPECT_EQ(PoseDriver::FlagFrameCount(), 101);
  // The recording evaluator wrote no unit rotations; bone 0's matrix is built from floats 0-3.
  EXPECT_TRUE(std::isfinite(out[0]));
}

TEST_F(Driver, ExtraImagesComeAndGo) {
  PoseDriver* d = Create();
  ASSERT_NE(d, nullptr);
  const auto joints = driver_test::BodyJoints();
  testkit::AlignedBytes clip1(testkit::buildClipImage(joints, {{"SCENE1", 2, 0.0f, false, 0}}));
  testkit::AlignedBytes clip2(testkit::buildClipImage(joints, {{"SCENE2", 2, 0.0f, false, 0}}));
  const void* standing = d->FindAnimationPair("AAAAAA", false).animation;
  EXPECT_EQ(d->FindAnimationPair("SCENE1", false).animation, standing);
  ASSERT_TRUE(d->AddAnimEbo(clip1.data(), static_cast<uint32_t>(clip1.size())));
  ASSERT_TRUE(d->AddAnimEbo(clip2.data(), static_cast<uint32_t>(clip2.size())));
  EXPECT_NE(d->FindAnimationPair("SCENE1", false).animation, standing);

  // Removing an image that is not held relinks the held ones; they stay found.
  int other = 0;
  d->RemoveAnimEbo(&other);
  EXPECT_NE(d->FindAnimationPair("SCENE1", false).animation, standing);
  EXPECT_NE(d->FindAnimationPair("SCENE2", false).animation, standing);
  Pose scratch;
  POSE_setBindPose(&scratch);
  d->EvaluateFace(d->FindAnimationPair("SCENE1", false).animation, 0.0f, false, &scratch);
  d->RemoveAnimEbo(clip1.data());
  EXPECT_EQ(d->FindAnimationPair("SCENE1", false).animation, standing);
  EXPECT_NE(d->FindAnimationPair("SCENE2", false).animation, standing);
  EXPECT_EQ(QvglAnim::ParameterValue(d->FaceEvaluator(), 2), nullptr);  // the face let go of it
  EXPECT_EQ(d->ExtraImage(0), nullptr);
  EXPECT_EQ(d->ExtraImage(1), clip2.data());

  // Four at most.
  testkit::AlignedBytes more[3] = {testkit::AlignedBytes(testkit::buildClipImage(joints, {{"X1", 2, 0, false, 0}})),
                                   testkit::AlignedBytes(testkit::buildClipImage(joints, {{"X2", 2, 0, false, 0}})),
                                   testkit::AlignedBytes(testkit::buildClipImage(joints, {{"X3", 2, 0, false, 0}}))};
  EXPECT_TRUE(d->AddAnimEbo(more[0].data(), static_cast<uint32_t>(more[0].size())));
  EXPECT_TRUE(d->AddAnimEbo(more[1].data(), static_cast<uint32_t>(more[1].size())));
  EXPECT_TRUE(d->AddAnimEbo(more[2].data(), static_cast<uint32_t>(more[2].size())));
  int fifth = 0;
  EXPECT_FALSE(d->AddAnimEbo(&fifth, 4));
  PoseDriver::Destroy();  // releases the extra images before they go
}

TEST_F(Driver, AFailedStepIsReportedAndNothingIsLeft) {
  struct Case {
    const char* what;
    bool flag, types;
    bool dropPose;
    bool cutSkeleton;
    DriverStep step;
  } cases[] = {
      {"no flag image", false, true, false, false, DriverStep::kFlagImage},
      {"broken type text", true, false, false, false, DriverStep::kTypeText},
      {"no Pose object", true, true, true, false, DriverStep::kObject},
      {"skeleton image cut short", true, true, false, true, DriverStep::kImage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CloseGameFolder();
    folder_ = std::make_unique<testkit::TempFolder>("posedrv");
    WriteGameFiles(c.flag, c.types);
    ASSERT_TRUE(OpenGameFolder());
    std::unique_ptr<testkit::AlignedBytes> clipsOnly;
    DriverConfig config = config_;
    if (c.dropPose) {
      clipsOnly = std::make_unique<testkit::AlignedBytes>(
          testkit::buildClipImage(driver_test::BodyJoints(), {{"AAAAAA", 2, 0, true, 16384}}));
      config.animationImage = clipsOnly->data();
      config.animationSize = static_cast<uint32_t>(clipsOnly->size());
    }
    if (c.cutSkeleton) config.skeletonSize = 200;  // less than the image says it holds
    int32_t status = 1;
    EXPECT_EQ(PoseDriver::Create(config, &status), nullptr);
    EXPECT_NE(status, 1);
    EXPECT_EQ(PoseDriver::Instance(), nullptr);
    EXPECT_EQ(PoseDriver::FailedStep(), c.step);
    EXPECT_EQ(QvglCore::GetRegistry(), nullptr);
  }
  // A good set-up afterwards works.
  CloseGameFolder();
  folder_ = std::make_unique<testkit::TempFolder>("posedrv");
  WriteGameFiles(true, true);
  ASSERT_TRUE(OpenGameFolder());
  EXPECT_NE(Create(), nullptr);
  EXPECT_EQ(PoseDriver::FailedStep(), DriverStep::kNone);
}

// A driver on the bundled sample data: the boot's resident files and the flag and motion archive of the
// game folder, with the runtime's own raw-animation evaluator. Null (and a failure) when it cannot start.
class SampleDriver {
 public:
  SampleDriver() {
    PRINT_init();
    THREAD_init();
    if (MEM_getheap(0) == nullptr) MEM_initdefault();
    if (getcwd(m_cwd, sizeof m_cwd) == nullptr || chdir(ZEVO_SAMPLE_ROOT) != 0 || !FILESYS_init(0, 0, 0) ||
        !BIGFILE_open("data\\cmn\\be\\motion.big", 0, 100, &m_archive)) {
      ADD_FAILURE() << "the sample's game folder " << ZEVO_SAMPLE_ROOT << " cannot be opened";
      return;
    }
    m_body = Load("ai.ebo");
    m_skeleton = Load("skl.ebo");
    m_skin = Load("skin_skl.ebo");
    DriverConfig config;
    config.animationImage = m_body->data();
    config.animationSize = static_cast<uint32_t>(m_body->size());
    config.skeletonImage = m_skeleton->data();
    config.skeletonSize = static_cast<uint32_t>(m_skeleton->size());
    config.skinSkeletonImage = m_skin->data();
    config.skinSkeletonSize = static_cast<uint32_t>(m_skin->size());
    int32_t status = 0;
    driver = PoseDriver::Create(config, &status);
    if (driver == nullptr)
      ADD_FAILURE() << static_cast<int>(PoseDriver::FailedStep()) << " " << PoseDriver::FailedResult();
  }
  ~SampleDriver() {
    if (driver != nullptr) PoseDriver::Destroy();
    if (m_archive != 0) BIGFILE_close(m_archive, 100);
    FILESYS_shutdown();
    if (chdir(m_cwd) != 0) ADD_FAILURE() << "cannot go back to " << m_cwd;
  }
  PoseDriver* driver = nullptr;

 private:
  static std::unique_ptr<testkit::AlignedBytes> Load(const char* name) {
    std::ifstream in(name, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return std::make_unique<testkit::AlignedBytes>(bytes);
  }
  char m_cwd[4096] = {};
  int32_t m_archive = 0;
  std::unique_ptr<testkit::AlignedBytes> m_body, m_skeleton, m_skin;
};

TEST(SampleAnimation, ADriverStartsOnTheSampleData) {
  SampleDriver sample;
  PoseDriver* d = sample.driver;
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->BodySkeleton().BoneCount(), 51u);
  EXPECT_EQ(d->FreeEvaluatorCount(), kEvaluatorSlots);
  // Chest at 72 and head at 86 above the ground, from the bind pose.
  Pose pose;
  POSE_setBindPose(&pose);
  const Vec3 origin = {0, 0, 0};
  float world[26 * 16];
  POSE_worldMatrices(&pose, &origin, world);
  EXPECT_FLOAT_EQ(world[16 * 3 + 13], 72.0f);
  EXPECT_FLOAT_EQ(world[16 * 5 + 13], 86.0f);
  // Its raw evaluator runs on the default animation; the skinning of the bind pose is the identity.
  const AnimationPair standing = d->FindAnimationPair("NOT_IN_THE_SAMPLE", true);
  EvaluatorSlot* slot = d->TakeEvaluator(standing.animation);
  ASSERT_NE(slot, nullptr);
  for (int j = 0; j < kBodyJoints; ++j) pose.joints[j].rotation[0] = 0.5f;  // overwritten by the evaluation
  d->EvaluateBody(slot, standing.root, 0.0f, false, 1.0f, &pose);
  float skinning[51 * 16];
  d->SkinMatrices(&pose, skinning, 26, 51, d->InverseBindMatrices());
  for (int j = 0; j < kPoseJoints; ++j) EXPECT_TRUE(IsIdentity(skinning + 16 * j)) << j;
  // The flag waves: its tip has turned away from the bind pose, and its matrices stay rigid.
  float flag[14 * 16];
  d->FlagMatrices(3.0f, flag);
  const float* tip = flag + 16 * 13;
  EXPECT_FALSE(IsIdentity(tip, 0.01f));
  for (int c = 0; c < 3; ++c)
    EXPECT_NEAR(tip[c] * tip[c] + tip[4 + c] * tip[4 + c] + tip[8 + c] * tip[8 + c], 1.0f, 1e-3f) << c;
}

// The sample's body has its sides along x (the evaluators mirror through z): a mirrored clip must still
// face forward, standing with its toes and face ahead of the body as the plain clip does, and be the plain
// clip's mirror image, each left joint where the right one was with x negated, standing, lunging and
// sliding.
TEST(SampleAnimation, AMirroredClipFacesForwardAsTheMirrorImageOfThePlainOne) {
  SampleDriver sample;
  PoseDriver* d = sample.driver;
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->LateralAxisIsX());
  struct Case {
    const char* clip;
    float time;
    bool standing;  // the bind pose: toes and face straight ahead
  };
  for (const Case& c : {Case{"NOT_IN_THE_SAMPLE", 1.0f, true}, Case{"TACKLE_LUNGE", 35.0f, false},
                        Case{"TACKLE_SLIDE", 40.0f, false}}) {
    const AnimationPair clip = d->FindAnimationPair(c.clip, true);
    float world[2][kBodyJoints * 16];
    for (int mirrored = 0; mirrored < 2; ++mirrored) {
      EvaluatorSlot* slot = d->TakeEvaluator(clip.animation);
      ASSERT_NE(slot, nullptr);
      Pose pose;
      POSE_setBindPose(&pose);
      d->EvaluateBody(slot, clip.root, 0.0f, mirrored != 0, c.time, &pose);
      d->GiveEvaluator(slot);
      const Vec3 origin = {0, 0, 0};
      POSE_worldMatrices(&pose, &origin, world[mirrored]);
      const float* w = world[mirrored];
      // Heading 0 is +z: standing, each toe lies ahead of its ankle, and the head's own z axis points ahead.
      if (!c.standing) continue;
      for (int toe : {21, 25})
        EXPECT_GT(w[16 * toe + 14] - w[16 * (toe - 1) + 14], 2.0f) << c.clip << (mirrored ? " mirrored" : "") << " toe " << toe;
      EXPECT_GT(w[16 * 5 + 10], 0.3f) << c.clip << (mirrored ? " mirrored" : "") << " the face looks back";
    }
    // Left and right exchanged with x negated; the joints of the middle are their own pair.
    static constexpr int kPair[kBodyJoints] = {0,  1,  2,  3,  4,  5,  12, 13, 14, 15, 16, 17, 6,
                                               7,  8,  9,  10, 11, 22, 23, 24, 25, 18, 19, 20, 21};
    for (int j = 0; j < kBodyJoints; ++j) {
      const float* m = world[1] + 16 * j;
      const float* p = world[0] + 16 * kPair[j];
      EXPECT_NEAR(m[12], -p[12], 1e-3f) << c.clip << " joint " << j;
      EXPECT_NEAR(m[13], p[13], 1e-3f) << c.clip << " joint " << j;
      EXPECT_NEAR(m[14], p[14], 1e-3f) << c.clip << " joint " << j;
    }
  }
}
