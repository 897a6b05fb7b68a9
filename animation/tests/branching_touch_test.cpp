#include <gtest/gtest.h>

#include <vector>

#include "animation/branching_touch.h"
#include "animation/canned_instance.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "animation/sequence_channel.h"
#include "animation/tests/bank_fixture.h"
#include "platform/memory/mem.h"
#include "testkit/sequence_bank_writer.h"

using namespace Animation;

namespace {

enum { kRun, kLeft, kRight, kRightWide, kBack };

// A 40-tick run (1 a tick ahead) that may turn off left or right at tick 10, or back at tick 20.
testkit::BankImage Touches() {
  testkit::BankImage img;
  auto record = [](uint16_t at, uint16_t target, uint16_t blend) {
    testkit::BankMotion m;
    m.linkTicks = at;
    m.targetIndex = target;
    m.blendTicks = blend;
    return m;
  };
  img.motions = {record(10, kLeft, 4), record(10, kRight, 4), record(10, kRightWide, 4), record(20, kBack, 6)};
  testkit::BankSequence run = testkit::bankClip("run", 40, 0.0f, 40.0f);
  run.links = {{3, 0}, {1, 3}};
  auto turn = [](const char* name, float dx, float heading, float window, uint32_t flags) {
    testkit::BankSequence s = testkit::bankClip(name, 20, dx, 0.0f);
    s.category = 2;
    s.flags = flags;
    s.events = {testkit::bankFloatEvent(21, 0, {heading, window, window})};
    return s;
  };
  img.sequences = {run, turn("left", -20.0f, -0.25f, 0.1f, 1), turn("right", 20.0f, 0.25f, 0.1f, 1),
                   turn("right_wide", 20.0f, 0.25f, 0.2f, 4), turn("back", 0.0f, 0.5f, 0.1f, 1)};
  return img;
}

class BranchingTouchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (MEM_getheap(0) == nullptr) MEM_initdefault();
  }
  void SetUp() override {
    const char* error = nullptr;
    bank = bank_fixture::Open(16, Touches(), &error);
    ASSERT_NE(bank, nullptr) << error;
  }
  void TearDown() override {
    bank_fixture::End(bank);
  }
  CannedSequence* Clip(int i) { return static_cast<CannedSequence*>(bank->At(i)); }
  BranchingTouch* Touch(InstanceRef* ref, float wanted) {
    EXPECT_TRUE(SEQ_makeInstance<BranchingTouch>(ref, Clip(kRun), bank, nullptr));
    auto* t = static_cast<BranchingTouch*>(ref->Get());
    t->SetWantedHeading(wanted);
    const float origin[3] = {0, 0, 0};
    t->Start(origin, 0.0f);
    return t;
  }
  SequenceBank* bank = nullptr;
};

TEST_F(BranchingTouchTest, AStepOverABranchPointSplitsAtIt) {
  InstanceRef ref;
  BranchingTouch* t = Touch(&ref, 0.25f);
  t->Advance(8.0f);
  EXPECT_EQ(t->GetSequence(), Clip(kRun));
  EXPECT_FLOAT_EQ(t->GetRootState()[2], 8.0f);
  t->Advance(4.0f);  // over tick 10: the right turn fits, the left does not
  EXPECT_EQ(t->GetSequence(), Clip(kRight));
  EXPECT_FLOAT_EQ(t->GetTime(), 2.0f);
  EXPECT_FLOAT_EQ(t->TimeLeft(), 18.0f);
  const SequenceChannel* ch = t->Channel();
  EXPECT_EQ(ch->Current().instance->GetSequence(), Clip(kRight));
  EXPECT_EQ(ch->Previous().instance->GetSequence(), Clip(kRun));
  EXPECT_FLOAT_EQ(ch->Current().weight, 0.5f);  // two of the four blend ticks
  EXPECT_FLOAT_EQ(ch->Current().instance->GetTime(), 2.0f);
  EXPECT_FLOAT_EQ(ch->Previous().instance->GetTime(), 12.0f);
}

TEST_F(BranchingTouchTest, ALinkAtTheStepsStartFiresAndOneAtItsEndWaits) {
  InstanceRef ref;
  BranchingTouch* t = Touch(&ref, 0.25f);
  t->Advance(10.0f);
  EXPECT_EQ(t->GetSequence(), Clip(kRun));
  EXPECT_EQ(t->GetTime(), 10.0f);
  t->Advance(1.0f);
  EXPECT_EQ(t->GetSequence(), Clip(kRight));  // the first fitting alternative in link order
  EXPECT_EQ(t->GetTime(), 1.0f);

  // Nothing fits straight ahead: the run plays on past both links.
  BranchingTouch* ahead = Touch(&ref, 0.0f);
  ahead->Advance(30.0f);
  EXPECT_EQ(ahead->GetSequence(), Clip(kRun));
  EXPECT_FLOAT_EQ(ahead->GetRootState()[2], 30.0f);
}

TEST_F(BranchingTouchTest, BranchTargetsAreFoundBySectorThenNearestHeading) {
  struct Case {
    float heading;
    int32_t category;
    uint32_t mask;
    int expect;  // -1: none
  } cases[] = {
      {0.25f, 2, 0, kRight},       // same sector: the first in link order
      {0.26f, 2, 4, kRightWide},   // the flag mask leaves only the wide one
      {0.1f, 2, 0, kRight},        // no sector matches: the nearest heading
      {-0.3f, 2, 0, kLeft},
      {0.25f, 3, 0, -1},
  };
  for (const Case& k : cases) {
    CannedSequence* c = BranchingTouch::FindBranchTarget(Clip(kRun), bank, k.heading, k.category, k.mask);
    EXPECT_EQ(c, k.expect < 0 ? nullptr : Clip(k.expect)) << k.heading;
  }
  struct Unit {
    float x, unit;
  } units[] = {{-0.25f, 0.75f}, {1.25f, 0.25f}, {0.99995f, 0.0f}, {-1.0f, 0.0f}, {0.5f, 0.5f}};
  for (const Unit& u : units) EXPECT_FLOAT_EQ(ANGLE_toUnit(u.x), u.unit) << u.x;
}

TEST_F(BranchingTouchTest, TheTouchRecordsAndContinuesAsItsChannel) {
  InstanceRef ref;
  BranchingTouch* t = Touch(&ref, 0.0f);
  t->Advance(5.0f);
  std::vector<uint8_t> bytes(128);
  uint8_t* cursor = bytes.data();
  int32_t count = 0;
  t->WriteState(&cursor, &count);
  EXPECT_EQ(count, 12 + 16);  // a channel record around the run's
  EXPECT_TRUE(t->UsesBank(bank));
  uint32_t primary = 0, secondary = 0;
  EXPECT_TRUE(t->GetHandles(&primary, &secondary));
  EXPECT_EQ(primary, Clip(kRun)->Handle());
  EXPECT_FLOAT_EQ(t->Speed(), 1.0f);

  InstanceRef next;
  t->Successor(&next);  // no follow-on: the run again from its start
  ASSERT_TRUE(next);
  EXPECT_EQ(next->GetSequence(), Clip(kRun));
  EXPECT_EQ(next->GetTime(), 0.0f);

  InstanceRef holder;
  ASSERT_TRUE(SEQ_makeInstance<SequenceChannel>(&holder, nullptr));
  auto* ch = static_cast<SequenceChannel*>(holder.Get());
  ch->Cut(ref, true);
  ch->Successor(&next);  // the channel goes on with the move the touch plays, from where it is
  ASSERT_TRUE(next);
  ASSERT_EQ(next->TypeId(), CannedSequenceInstance::StaticTypeId());
  EXPECT_EQ(static_cast<CannedSequenceInstance*>(next.Get())->StartTime(), 5.0f);

  // No block for the channel: the touch plays nothing and breaks nothing.
  std::vector<InstanceRef> hold;
  for (InstanceRef h; SEQ_makeInstance<CannedSequenceInstance>(&h, Clip(kRun), 1.0f, 0.0f, false);) hold.push_back(h);
  hold.pop_back();  // one block: the touch's own
  InstanceRef starved;
  ASSERT_TRUE(SEQ_makeInstance<BranchingTouch>(&starved, Clip(kRun), bank, nullptr));
  EXPECT_EQ(static_cast<BranchingTouch*>(starved.Get())->Channel(), nullptr);
  const float origin[3] = {0, 0, 0};
  starved->Start(origin, 0.0f);
  starved->Advance(3.0f);
  EXPECT_EQ(starved->GetTime(), 3.0f);
  EXPECT_EQ(starved->Speed(), 0.0f);
}

}  // namespace
