// The cast's joint curves: the resident shots' curve image is linked with the pose driver before any
// shot's bank is read, so a clip finds the curve its actor plays by name; the player lets it go when it
// goes.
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

}  // namespace
