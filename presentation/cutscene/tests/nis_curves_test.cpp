// The cast's joint curves: the resident shots' curve image is linked with the pose driver before any
// shot's bank is read, so a clip finds the curve its actor plays by name; the player lets it go when it
// goes.
#include <cmath>

#include "animation/cine_ball.h"
#include "animation/pose_math.h"
#include "animation/sequence.h"
#include "animation/state_record.h"
#include "animation/tests/driver_fixture.h"
#include "presentation/cutscene/tests/cutscene_fixture.h"

namespace {

class NisCurvesTest : public driver_test::Driver {
 protected:
  void SetUp() override {
    driver_test::Driver::SetUp();
    Mirelin& db = Mirelin::Instance();
    alignas(8) static char block[Mirelin::GlobalBlockBytes()];
    if (!db.IsInitialised()) db.InitInPlace(Mirelin::kGlobalMaxKeys, block, sizeof block, nullptr, 0, nullptr);
    NIS_setHost(&match);
  }
  void TearDown() override {
    NIS_destroy();
    NIS_setHost(nullptr);
    driver_test::Driver::TearDown();
  }
  ScriptedCutsceneMatch match;
};

TEST_F(NisCurvesTest, TheResidentCurvesAreLinkedBeforeTheShotsAndLetGoWithThePlayer) {
  Animation::PoseDriver* d = Create();
  ASSERT_NE(d, nullptr);
  const void* standing = d->FindAnimationPair("AAAAAA", false).animation;
  testkit::ShotDef shot;
  shot.name = "Cheer";
  shot.actors = {{.sideRule = 1, .castKind = 2, .curve = "NIS_CHEER"}, {.sideRule = 2, .castKind = 2}};
  match.plmotion = testkit::BigWriter()
                       .align(128)
                       .add("Cheer.viv", testkit::writeShotArchive(shot))
                       .add(NIS_CURVES_MEMBER, testkit::buildClipImage(driver_test::BodyJoints(), {{"NIS_CHEER", 2, 0.0f, true, 0}}))
                       .build();
  testkit::ScriptDef script;
  script.name = "C";
  script.situation = 4;
  script.roots = {testkit::ScriptNodeDef::shotLeaf("Cheer", 0, 50, 1)};
  const std::vector<uint8_t> file = testkit::writeScriptFile({script});
  NIS_create(file.data(), file.size());
  NIS_matchStart();
  ASSERT_TRUE(NIS_start(ScriptLibrary_getEntry(0)));
  NIS_update();
  ASSERT_TRUE(NIS_advance(false));
  NIS_update();
  int32_t count = 0;
  const NisActor* actors = NIS_getActors(&count);
  ASSERT_EQ(count, 2);
  const void* cheer = d->FindAnimationPair("NIS_CHEER", false).animation;
  EXPECT_NE(cheer, standing);
  EXPECT_EQ(static_cast<const Animation::CannedSequence*>(actors[0].clip)->segments[0].anim.animation, cheer);
  EXPECT_EQ(static_cast<const Animation::CannedSequence*>(actors[1].clip)->segments[0].anim.animation, standing)
      << "an actor without a curve stands in the bind pose";
  // What is drawn of him plays the curve: the record the recorder keeps poses him with it.
  match.tick += 20;
  NIS_update();
  uint8_t record[64];
  const int32_t bytes = NIS_writeDrivenState(0, record, sizeof record);
  ASSERT_GT(bytes, 0);
  Animation::Pose pose;
  POSE_setBindPose(&pose);
  driver_test::g_seen = driver_test::Seen{};
  EXPECT_TRUE(Animation::STATE_replaySample(&pose, 0, Animation::StateRecord{record, static_cast<size_t>(bytes)}, nullptr,
                                            0.0f, nullptr, nullptr, true, 0.0f));
  EXPECT_EQ(driver_test::g_seen.animation, cheer);
  NIS_destroy();
  EXPECT_EQ(d->FindAnimationPair("NIS_CHEER", false).animation, standing);
}

// A ball the shot puts in its carrier's hand goes where his drawn hand goes: he walks with it, the hand's
// joint frame (posed as the recorder poses him) carries it, and it hangs its radius below the hand.
TEST_F(NisCurvesTest, ABallInTheCarriersHandGoesWithHisDrawnHand) {
  ASSERT_NE(Create(), nullptr);
  testkit::ShotDef shot;
  shot.name = "Carry";
  shot.actors = {{.sideRule = 1, .castKind = 2, .dz = 200.0f}};
  shot.ballOwner = 0;
  // In the left hand from frame 0 to 90, half a unit along the hand's x.
  shot.ballItems = {{.type = 57, .tick = 0, .values = {90, 512, 0, 0}}};
  match.plmotion = testkit::BigWriter().align(128).add("Carry.viv", testkit::writeShotArchive(shot)).build();
  testkit::ScriptDef script;
  script.name = "C";
  script.situation = 4;  // no scene flip
  script.roots = {testkit::ScriptNodeDef::shotLeaf("Carry", 0, 100, 1)};
  const std::vector<uint8_t> file = testkit::writeScriptFile({script});
  NIS_create(file.data(), file.size());
  NIS_matchStart();
  ASSERT_TRUE(NIS_start(ScriptLibrary_getEntry(0)));
  NIS_update();
  ASSERT_TRUE(NIS_advance(false));
  NIS_update();
  // The hand as the bind pose holds it over the actor's drawn place.
  auto handAt = [](const float place[3]) {
    Animation::Pose bind;
    POSE_setBindPose(&bind);
    const Vec3 root = {place[0], place[1], place[2]}, offset = {0.5f, 0.0f, 0.0f};
    Vec3 hand{};
    EXPECT_TRUE(POSE_jointTransform(&bind, 11, &root, &offset, &hand, nullptr));
    return hand;
  };
  const int32_t start = match.tick;
  // The test's evaluator first fills the pose with numbers no hand has (a curve may hold any floats): the
  // ball stays where it lay, at its track's root, never beyond numbers.
  match.tick = start + 10;
  NIS_update();
  float lying[3], spin[4];
  ASSERT_TRUE(NIS_getDrivenBall(lying, spin));
  EXPECT_EQ(lying[0], 0.0f);
  EXPECT_EQ(lying[2], 0.0f);
  // Then it writes none of the pose: the carrier stands in the bind pose.
  driver_test::g_seen = driver_test::Seen{};
  driver_test::g_seen.writes = 0;
  float lastZ = 0.0f;
  for (int32_t frame : {20, 60}) {
    match.tick = start + frame;
    NIS_update();
    float actor[3], heading = 0.0f, ball[3], rotation[4];
    ASSERT_TRUE(NIS_getDrivenActor(0, actor, &heading));
    ASSERT_TRUE(NIS_getDrivenBall(ball, rotation));
    const Vec3 hand = handAt(actor);
    EXPECT_NEAR(ball[0], hand.x, 0.01f) << frame;
    EXPECT_NEAR(ball[1], hand.y - Animation::kCineBallRadius, 0.01f) << frame;
    EXPECT_NEAR(ball[2], hand.z, 0.01f) << frame;
    EXPECT_GT(ball[2], lastZ) << "the ball walks with him";
    lastZ = ball[2];
  }
}

}  // namespace
