// Sequence data sets and the steered turn: which variants a unique-only set keeps, the stable order,
// the turn choice's trigger, filters and tie rules, and the per-tick correction that lands a turn clip
// on the wanted facing.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ai/actions/moves/sequence_data.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "animation/sequence_instance.h"
#include "match/tests/match_fixture.h"
#include "testkit/sequence_bank_writer.h"

using Animation::Sequence;
using Animation::SequenceBank;

namespace {

// A turn clip of the turn data set's cell: 20 ticks, turning by `turn` (1/16384 turn), starting on the
// motion record startMotion, ending at endSpeed on endMoveTurn.
testkit::BankSequence TurnClip(const char* name, uint16_t startMotion, int16_t turn, float endSpeed,
                               float endMoveTurn, uint16_t category = TURN_DATASET_COLUMN,
                               uint32_t flags = TURN_DATASET_FLAGS) {
  testkit::BankSequence s = testkit::bankClip(name, 20, 0.0f, 40.0f);
  s.category = category;
  s.flags = flags;
  s.motionIndex = startMotion;
  s.segments[0].headingOffset = turn;
  s.motion.targetKind = 6;
  s.motion.startSpeed = endSpeed;
  s.motion.headingOffset = endMoveTurn;
  s.motion.blendTicks = 6;
  s.motion.blendCurve = 2;
  return s;
}

class TurnData : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(matchtest::GameHeap()); }
  void SetUp() override {
    Animation::g_sequenceBankRegistry.Reset();
    Animation::SequenceInstanceMemPool::Create(4);
    testkit::BankImage img;
    img.motions = {testkit::bankMoveStart(4.0f, 0.0f, 0.0f), testkit::bankMoveStart(4.0f, 0.0f, 0.25f),
                   testkit::bankMoveStart(2.0f, 0.0f, 0.0f)};
    // Bank order: a padding clip in column 0, then column 1: h (head, a quarter turn to the left),
    // p (h's variant on the other foot), m (h's mirror whose end move-turn lies 10 degrees off), an
    // unflagged clip, and k (a slower quarter turn to the right, alone in its group).
    img.sequences = {TurnClip("pad", 0, 0, 5.0f, 0.0f, 0, 0),
                     TurnClip("h", 0, 4096, 5.0f, 0.0f),
                     TurnClip("p", 1, 4096, 5.0f, 0.0f),
                     TurnClip("m", 0, 4096, 5.0f, 10.0f / 360.0f),
                     TurnClip("plain", 0, 4096, 5.0f, 0.0f, TURN_DATASET_COLUMN, 0),
                     TurnClip("k", 2, -4096, 5.0f, 0.0f)};
    img.roots = {{0, 0xFFFF, 0, 0, 0, 0, 0}, {1, 2, 1, 0, 0, 0, 0}, {2, 3, 1, 0, 0, 0, 0},
                 {3, 0xFFFF, 1, 0, 0, 0, 0}, {4, 0xFFFF, 4, 0, 0, 0, 0}, {5, 0xFFFF, 5, 0, 0, 0, 0}};
    const std::vector<uint8_t> image = testkit::writeSequenceBank(img);
    bank = SequenceBank::LoadFromImage(image.data(), image.size(), nullptr);
    ASSERT_NE(bank, nullptr);
    Animation::g_globalSequenceBank = bank;
  }
  void TearDown() override {
    TURN_destroyDataSet();
    Animation::SequenceInstanceMemPool::Destroy();
    Animation::g_globalSequenceBank = nullptr;
    SequenceBank::Delete(bank);
    Animation::g_sequenceBankRegistry.Reset();
  }
  Sequence* S(int i) const { return bank->At(i); }
  SequenceBank* bank = nullptr;
};

TEST_F(TurnData, UniqueOnlyKeepsTheHeadAndTheVariantsThatCannotStandInForIt) {
  SequenceDataSet* all = SEQDATASET_create(TURN_DATASET_COLUMN, TURN_DATASET_FLAGS, false, nullptr);
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(all->count, 4);  // the unflagged clip and the other column stay out
  SEQDATASET_destroy(&all);
  EXPECT_EQ(all, nullptr);

  TURN_createDataSet();
  ASSERT_NE(g_turnDataSet, nullptr);
  // p differs from h only by gait phase: one entry; m's end move-turn lies 10 degrees off: its own.
  // Sorted by start speed, equal speeds in bank order.
  ASSERT_EQ(g_turnDataSet->count, 3);
  EXPECT_EQ(g_turnDataSet->GetEntry(0)->sequence, S(5));
  EXPECT_EQ(g_turnDataSet->GetEntry(1)->sequence, S(1));
  EXPECT_EQ(g_turnDataSet->GetEntry(2)->sequence, S(3));
  const SequenceDataSet::Entry& h = *g_turnDataSet->GetEntry(1);
  EXPECT_FLOAT_EQ(h.startSpeed, 4.0f);
  EXPECT_FLOAT_EQ(h.endSpeed, 5.0f);
  EXPECT_NEAR(h.headingChange, 0.25f, 1e-5f);
  EXPECT_NEAR(g_turnDataSet->GetEntry(2)->endMoveTurn, 10.0f / 360.0f, 1e-6f);
  EXPECT_NEAR(h.displacementDistance, 40.0f, 1e-3f);

  // Nothing in the cell: no set, nothing allocated.
  EXPECT_EQ(SEQDATASET_create(7, TURN_DATASET_FLAGS, true, nullptr), nullptr);
}

TEST_F(TurnData, SteeredTurnCorrectsEvenlyAndEndsOnTheWantedFacing) {
  TURN_createDataSet();
  ASSERT_NE(g_turnDataSet, nullptr);
  const SequenceDataSet::Entry& e = *g_turnDataSet->GetEntry(1);
  Animation::InstanceRef ref;
  ASSERT_TRUE((Animation::SEQ_makeInstance<SteeredTurnInstance>(&ref, Animation::SEQ_asCanned(e.sequence), e, 0.2f)));
  auto* turn = static_cast<SteeredTurnInstance*>(ref.Get());
  EXPECT_EQ(turn->TypeId(), Animation::CannedSequenceInstance::StaticTypeId());
  EXPECT_FLOAT_EQ(SEQINST_getBlendTime(turn), 6.0f);
  EXPECT_EQ(SEQINST_getBlendParam(turn), 2);
  const float root[3] = {0.0f, 0.0f, 0.0f};
  turn->Start(root, 0.0f);
  // The clip turns 0.25, the body must turn 0.2: 0.05 over the clip's 20 ticks.
  EXPECT_NEAR(turn->TurnCorrection(), 0.0025f, 1e-6f);
  for (int i = 0; i < 20; ++i) turn->Advance(1.0f);
  EXPECT_NEAR(turn->GetHeading(), 0.2f, 1e-4f);
}

// A set written by hand: the choice reads only the entries' numbers.
SequenceDataSet::Entry E(float startSpeed, float endSpeed, float headingChange, float endMoveTurn = 0.0f,
                         float startMoveTurn = 0.0f) {
  SequenceDataSet::Entry e{};
  e.startSpeed = startSpeed;
  e.endSpeed = endSpeed;
  e.headingChange = headingChange;
  e.endMoveTurn = endMoveTurn;
  e.startMoveTurn = startMoveTurn;
  return e;
}

int32_t Choose(std::vector<SequenceDataSet::Entry> entries, float speed, float wantedFacing, float facing = 0.0f,
               float moveTurn = 0.0f, float wantedMoveHeading = 999.0f) {
  SequenceDataSet set{entries.data(), static_cast<int32_t>(entries.size())};
  TurnQuery q = TURN_standardQuery(wantedFacing, wantedMoveHeading == 999.0f ? wantedFacing : wantedMoveHeading, 5.0f);
  q.facing = facing;
  q.moveTurn = moveTurn;
  q.speed = speed;
  return TURN_chooseEntry(&set, q);
}

TEST(TurnChoice, TriggerFiltersAndTies) {
  const float quarter = 0.25f;
  // Within 40 degrees on both the facing and the move-turn: no turn, however good a clip would be.
  EXPECT_EQ(Choose({E(4.0f, 5.0f, 0.1f)}, 4.0f, 0.1f), -1);
  EXPECT_EQ(Choose({E(4.0f, 5.0f, quarter)}, 4.0f, quarter), 0);
  // A move-turn change beyond 40 degrees triggers even with the facing kept.
  EXPECT_EQ(Choose({E(4.0f, 5.0f, 0.0f, 0.125f)}, 4.0f, 0.0f, 0.0f, 0.0f, 0.125f), 0);
  struct Case {
    const char* what;
    std::vector<SequenceDataSet::Entry> entries;
    int32_t want;
  };
  const Case cases[] = {
      {"start speed out of tolerance", {E(6.5f, 5.0f, quarter)}, -1},
      {"end speed out of tolerance", {E(4.0f, 9.5f, quarter)}, -1},
      {"heading change out of tolerance", {E(4.0f, 5.0f, 0.35f)}, -1},
      {"start move-turn out of tolerance", {E(4.0f, 5.0f, quarter, 0.0f, 0.1f)}, -1},
      {"better on both angles", {E(4.0f, 5.0f, 0.28f, 0.04f), E(4.0f, 5.0f, 0.25f, 0.0f)}, 1},
      {"better on one angle only stays", {E(4.0f, 5.0f, 0.28f, 0.0f), E(4.0f, 5.0f, 0.25f, 0.0f)}, 0},
      {"tie: start speed closer by more than 0.25", {E(5.0f, 5.0f, quarter), E(4.2f, 5.0f, quarter)}, 1},
      {"tie: start speed closer by 0.25 or less", {E(4.3f, 5.0f, quarter), E(4.1f, 5.0f, quarter)}, 0},
      {"tie on start speed: end speed closer", {E(4.1f, 6.0f, quarter), E(4.0f, 5.1f, quarter)}, 1},
      {"tie on both speeds: table order", {E(4.1f, 5.2f, quarter), E(4.0f, 5.0f, quarter)}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Choose(c.entries, 4.0f, quarter), c.want) << c.what;
  EXPECT_EQ(TURN_chooseEntry(nullptr, TURN_standardQuery(quarter, quarter, 5.0f)), -1);
}

}  // namespace
