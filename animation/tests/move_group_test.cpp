#include <gtest/gtest.h>

#include <cmath>

#include "animation/canned_instance.h"
#include "animation/move_group.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "animation/sequence_channel.h"
#include "animation/tests/bank_fixture.h"
#include "platform/memory/mem.h"
#include "testkit/sequence_bank_writer.h"

using namespace Animation;

namespace {

// Forward gait: walk (given speed 2 over a natural 1: rate scale 2, 20-tick cycle), run (natural 4,
// 16 ticks), sprint (stated 6, 10 ticks); it travels straight ahead. Side gait: natural 1 and 3,
// 20 ticks each, travelling a quarter turn to the right, so its key sits at 0.75.
testkit::BankImage Gaits() {
  testkit::BankImage img;
  img.sequences = {testkit::bankClip("walk", 20, 0.0f, 20.0f), testkit::bankClip("run", 16, 0.0f, 64.0f),
                   testkit::bankClip("sprint", 10, 0.0f, 60.0f), testkit::bankClip("side_slow", 20, 20.0f, 0.0f),
                   testkit::bankClip("side_fast", 20, 60.0f, 0.0f), testkit::bankClip("lead", 10, 0.0f, 0.0f)};
  img.sequences[2].events = {testkit::bankIntEvent(39, 0, {6})};
  img.sequences[5].motion.targetKind = 6;
  img.sequences[5].motion.targetIndex = 8;
  img.sequences[5].motion.phase = 0.875f;
  img.sequences[5].motion.startSpeed = 2.5f;
  img.sequences.push_back(testkit::bankSpeedBlend("fwd", {{0, 0.0f, 2.0f}, {1, 0.0f, -1.0f}, {2, 0.25f, -1.0f}}));
  img.sequences.push_back(testkit::bankSpeedBlend("side", {{3, 0.0f, -1.0f}, {4, 0.5f, -1.0f}}));
  testkit::BankMoveKey fwd;
  fwd.index = 6;
  fwd.maxSpeed = 3.5f;
  fwd.threshold[0] = 1.0f;
  fwd.threshold[1] = 2.0f;
  fwd.threshold[2] = 3.0f;
  fwd.phase[0] = 0.1f;
  fwd.phase[1] = 0.9f;  // the phase goes the short way round, through 0
  fwd.phase[2] = 0.5f;
  testkit::BankMoveKey side;
  side.index = 7;
  side.maxSpeed = -1.0f;
  img.sequences.push_back(testkit::bankMoveGroup("move", {side, fwd}));
  img.sequences.push_back(testkit::bankMoveGroup("move_one", {fwd}));
  return img;
}

class MoveGroupTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (MEM_getheap(0) == nullptr) MEM_initdefault();
  }
  void SetUp() override {
    const char* error = nullptr;
    bank = bank_fixture::Open(8, Gaits(), &error);
    ASSERT_NE(bank, nullptr) << error;
    fwd = static_cast<SpeedBlendSequence*>(bank->At(6));
    side = static_cast<SpeedBlendSequence*>(bank->At(7));
    move = static_cast<MoveGroupSequence*>(bank->At(8));
  }
  void TearDown() override {
    bank_fixture::End(bank);
  }
  SequenceBank* bank = nullptr;
  SpeedBlendSequence *fwd = nullptr, *side = nullptr;
  MoveGroupSequence* move = nullptr;
};

TEST_F(MoveGroupTest, SpeedBlendsTakeTheirSpeedsAndRatesFromTheLoops) {
  const SpeedBlendEntry* e = fwd->entries;
  EXPECT_FLOAT_EQ(e[0].speed, 2.0f);
  EXPECT_FLOAT_EQ(e[0].rateScale, 2.0f);  // played twice as fast as it walks
  EXPECT_FLOAT_EQ(e[0].cycleTicks, 20.0f);
  EXPECT_FLOAT_EQ(e[1].speed, 4.0f);
  EXPECT_FLOAT_EQ(e[1].rateScale, 1.0f);
  EXPECT_FLOAT_EQ(e[2].speed, 6.0f);
  EXPECT_FLOAT_EQ(fwd->travelAngle, 0.0f);
  EXPECT_FLOAT_EQ(side->travelAngle, 0.25f);
  EXPECT_FLOAT_EQ(fwd->GetMinSpeed(), 2.0f);
  EXPECT_FLOAT_EQ(fwd->GetMaxSpeed(), 6.0f);

  struct Case {
    float speed;
    int lower, upper;
    float weight, cycleTicks;
  } cases[] = {
      {3.0f, 0, 1, 0.5f, 1.0f / (0.5f * 0.1f + 0.5f / 16.0f)},
      {3.5f, 0, 1, 0.75f, 1.0f / (0.25f * 0.1f + 0.75f / 16.0f)},  // inside the bracket: kept
      {5.0f, 1, 2, 0.5f, 1.0f / (0.5f / 16.0f + 0.5f * 0.1f)},
      {1.0f, 1, 2, 0.0f, 16.0f},  // below the slowest: the top pair, weight 0
      {9.0f, 1, 2, 1.0f, 10.0f},
  };
  for (const Case& k : cases) {
    EXPECT_FLOAT_EQ(fwd->GetCycleTicks(k.speed), k.cycleTicks) << k.speed;
    EXPECT_EQ(fwd->lower, k.lower) << k.speed;
    EXPECT_EQ(fwd->upper, k.upper) << k.speed;
    EXPECT_FLOAT_EQ(fwd->weight, k.weight) << k.speed;
  }
}

TEST_F(MoveGroupTest, KeysBlendByDirectionOfTravelAndCapTheSpeed) {
  ASSERT_EQ(move->keyCount, 3);
  EXPECT_EQ(move->keys[0].sequence, fwd);
  EXPECT_FLOAT_EQ(move->keys[1].travelKey, 0.75f);
  EXPECT_FLOAT_EQ(move->keys[2].travelKey, 1.0f);
  struct Case {
    float angle;
    float weight, minSpeed, maxSpeed;
  } cases[] = {
      {0.0f, 0.0f, 2.0f, 3.5f},       // straight ahead: the key's own cap below the gait's top
      {-0.25f, 1.0f, 1.0f, 3.0f},     // to the side: no cap, the gait's top
      {-0.125f, 0.5f, 1.5f, 3.25f},   // between side and the closing copy of forward
      {0.375f, 0.5f, 1.5f, 3.25f},    // the other way round: (0.375, 0.75)
  };
  for (const Case& k : cases) {
    EXPECT_FLOAT_EQ(move->GetMinSpeed(k.angle), k.minSpeed) << k.angle;
    EXPECT_FLOAT_EQ(move->GetMaxSpeed(k.angle), k.maxSpeed) << k.angle;
    EXPECT_FLOAT_EQ(move->weight, k.weight) << k.angle;
  }
  // Key phases: between thresholds the short way round, clamped outside them.
  move->currentSpeed = 1.5f;
  move->SelectKeys(0.0f);
  EXPECT_NEAR(move->phaseOffsetLower, 0.1f - 0.1f, 1e-6f);  // halfway from 0.1 to 0.9 through 0
  move->currentSpeed = 0.5f;
  move->SelectKeys(0.0f);
  EXPECT_FLOAT_EQ(move->phaseOffsetLower, 0.1f);
  move->currentSpeed = 2.5f;
  move->SelectKeys(0.0f);
  EXPECT_NEAR(move->phaseOffsetLower, 0.9f - 0.2f, 1e-6f);  // halfway from 0.9 to 0.5
  // The speed queries move the bracket without taking phases: the phases asked for next are the new
  // bracket's, not the ones kept for the old bracket at the same speed.
  move->currentSpeed = 0.5f;
  move->SelectKeys(-0.125f);
  const float sideLower = move->phaseOffsetLower, sideUpper = move->phaseOffsetUpper;
  move->SelectKeys(0.0f);
  const float fwdLower = move->phaseOffsetLower, fwdUpper = move->phaseOffsetUpper;
  ASSERT_NE(sideLower, fwdLower);
  move->GetMinSpeed(-0.125f);
  move->SelectKeys(-0.125f);
  EXPECT_EQ(move->phaseOffsetLower, sideLower);
  EXPECT_EQ(move->phaseOffsetUpper, sideUpper);
  move->GetCycleTicks(0.0f, 0.5f);
  move->SelectKeys(0.0f);
  EXPECT_EQ(move->phaseOffsetLower, fwdLower);
  EXPECT_EQ(move->phaseOffsetUpper, fwdUpper);
  // One real key blends with its own closing copy.
  auto* one = static_cast<MoveGroupSequence*>(bank->At(9));
  ASSERT_EQ(one->keyCount, 2);
  EXPECT_FLOAT_EQ(one->GetMinSpeed(0.3f), 2.0f);
  EXPECT_FLOAT_EQ(one->weight, 0.3f);
  EXPECT_EQ(one->upper, 1);
}

TEST_F(MoveGroupTest, ThePhaseTableAddsUpTheCyclesOverSpeed) {
  // Up to the slowest walk the forward gait cycles in 16 ticks (the top pair at weight 0).
  EXPECT_EQ(move->phaseTable[0], 0.0f);
  EXPECT_FLOAT_EQ(move->phaseTable[1], 1.0f / 16.0f);
  EXPECT_FLOAT_EQ(move->GetPhaseShift(0.2f, 0.0f), 0.5f / 16.0f);
  EXPECT_FLOAT_EQ(move->GetPhaseShift(0.0f, 100.0f), move->GetPhaseShift(0.0f, 3.5f));  // kept to the top speed
  EXPECT_GE(move->phaseCount, 11);  // up to the top speed and two steps beyond
  for (int i = 0; i < move->phaseCount; ++i) {
    EXPECT_GE(move->phaseTable[i], 0.0f);
    EXPECT_LT(move->phaseTable[i], 1.0f);
  }
}

TEST_F(MoveGroupTest, AnInstanceMovesAlongItsTravelAndCyclesAtTheLoopsRate) {
  InstanceRef ref;
  ASSERT_TRUE(SEQ_makeInstance<MoveGroupInstance>(&ref, move, 0.25f, 10.0f, 0.0f));
  auto* m = static_cast<MoveGroupInstance*>(ref.Get());
  const float origin[3] = {1.0f, 2.0f, 3.0f};
  m->Start(origin, 0.1f);
  EXPECT_FLOAT_EQ(m->TravelDirection(), 0.35f);
  EXPECT_FLOAT_EQ(m->ShownDirection(), 0.35f);
  EXPECT_FLOAT_EQ(m->Speed(), 3.0f);  // travelling sideways: the side gait's top
  m->Advance(2.0f);
  EXPECT_FLOAT_EQ(m->Phase(), 0.1f);  // 20-tick cycle
  EXPECT_FLOAT_EQ(m->GetTime(), 2.0f);
  const float* root = m->GetRootState();
  EXPECT_NEAR(root[0], 1.0f + std::sin(0.35f * 6.2831853f) * 6.0f, 1e-4f);
  EXPECT_EQ(root[1], 2.0f);
  EXPECT_NEAR(root[2], 3.0f + std::cos(0.35f * 6.2831853f) * 6.0f, 1e-4f);
  EXPECT_EQ(m->TimeLeft(), 3.4028235e38f);
  EXPECT_EQ(m->Kind(), 6);

  // Exactly 1.0 holds for the tick; past it the cycle wraps.
  m->SetPhase(0.9f);
  m->Advance(2.0f);
  EXPECT_FLOAT_EQ(m->Phase(), 1.0f);
  m->Advance(2.0f);
  EXPECT_NEAR(m->Phase(), 0.1f, 1e-6f);

  // Facing the travel, the forward gait caps the speed; a speed set is kept inside it too.
  m->SetHeading(0.35f);
  m->SetSpeed(0.5f);
  EXPECT_FLOAT_EQ(m->Speed(), 2.0f);
  m->SetSpeed(9.0f);
  EXPECT_FLOAT_EQ(m->Speed(), 3.5f);
  EXPECT_EQ(m->GetFacing(), 0.35f);
  InstanceRef next;
  m->Successor(&next);
  EXPECT_FALSE(next);
}

class SteeredMove : public MoveGroupInstance {
 public:
  using MoveGroupInstance::MoveGroupInstance;
  void TurnFor(float ticks) { m_turnTime = ticks; }
};
const size_t kSteeredSize = SEQ_registerInstanceSize(sizeof(SteeredMove));

TEST_F(MoveGroupTest, DuringATurnTheShownDirectionFollowsGradually) {
  InstanceRef ref;
  ASSERT_TRUE(SEQ_makeInstance<SteeredMove>(&ref, move, 0.0f, 2.0f, 0.0f));
  auto* m = static_cast<SteeredMove*>(ref.Get());
  const float origin[3] = {0, 0, 0};
  m->Start(origin, 0.0f);
  m->TurnFor(3.0f);
  m->SetTravelDirection(0.25f);
  EXPECT_EQ(m->ShownDirection(), 0.0f);
  m->Advance(1.0f);
  EXPECT_FLOAT_EQ(m->ShownDirection(), 0.03f);
  m->Advance(2.0f);  // the turn time runs out: the shown direction catches up
  EXPECT_FLOAT_EQ(m->ShownDirection(), 0.25f);
  m->SetTravelDirection(-0.1f);
  EXPECT_FLOAT_EQ(m->ShownDirection(), -0.1f);
}

TEST_F(MoveGroupTest, AMirroredClipHandsOverToTheMoveGroupAQuarterCycleOn) {
  InstanceRef clip, next, again;
  ASSERT_TRUE(SEQ_makeInstance<CannedSequenceInstance>(&clip, static_cast<CannedSequence*>(bank->At(5)), 1.0f, 0.0f,
                                                       true));
  clip->Successor(&next);
  ASSERT_TRUE(next);
  ASSERT_EQ(next->TypeId(), MoveGroupInstance::StaticTypeId());
  auto* m = static_cast<MoveGroupInstance*>(next.Get());
  EXPECT_EQ(m->GetMoveGroup(), move);
  EXPECT_FLOAT_EQ(m->Phase(), 0.125f);  // 0.875 + 0.25, wrapped
  EXPECT_FLOAT_EQ(m->StartSpeed(), 2.5f);
  // The target keeps the shifted phase.
  clip->Successor(&again);
  ASSERT_TRUE(again);
  EXPECT_FLOAT_EQ(again->Phase(), 0.375f);
  // Not mirrored: as stored.
  ASSERT_TRUE(SEQ_makeInstance<CannedSequenceInstance>(&clip, static_cast<CannedSequence*>(bank->At(5)), 1.0f, 0.0f,
                                                       false));
  clip->Successor(&again);
  ASSERT_TRUE(again);
  EXPECT_FLOAT_EQ(again->Phase(), 0.375f);
}

TEST_F(MoveGroupTest, AChannelContinuesAMoveGroupWithItsSpeedPhaseAndTravel) {
  InstanceRef holder, walk, next;
  ASSERT_TRUE(SEQ_makeInstance<SequenceChannel>(&holder, nullptr));
  ASSERT_TRUE(SEQ_makeInstance<MoveGroupInstance>(&walk, move, 0.0f, 2.5f, 0.2f));
  auto* ch = static_cast<SequenceChannel*>(holder.Get());
  ch->Play(walk, 0.1f, 0.0f, 0, 0);
  static_cast<MoveGroupInstance*>(walk.Get())->SetTravelDirection(0.3f);
  ch->Successor(&next);
  ASSERT_TRUE(next);
  ASSERT_NE(next.Get(), walk.Get());
  auto* m = static_cast<MoveGroupInstance*>(next.Get());
  EXPECT_EQ(m->GetMoveGroup(), move);
  EXPECT_FLOAT_EQ(m->HeadingOffset(), SEQ_wrap(0.3f - walk->GetHeading()));
  EXPECT_FLOAT_EQ(m->StartSpeed(), walk->Speed());
  EXPECT_FLOAT_EQ(m->StartPhase(), 0.2f);
}

}  // namespace
