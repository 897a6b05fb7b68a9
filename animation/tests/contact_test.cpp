#include <gtest/gtest.h>

#include <cmath>

#include "animation/canned_instance.h"
#include "animation/contact.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "animation/sequence_channel.h"
#include "animation/tests/bank_fixture.h"
#include "platform/memory/mem.h"
#include "testkit/sequence_bank_writer.h"

using namespace Animation;
using testkit::bankFloatEvent;

namespace {

enum {
  kLowA, kLowB, kHighA, kHighB, kEarly, kLate, kNoTouch, kTouchAtZero,
  kPoleLow, kPoleHigh, kTop, kBlended, kBlendedAtZero,
};

// Two poles of 20-tick moves travelling straight ahead: the low one for contact values 1 and 3
// (0.5 and 1.5 a tick) facing 0, the high one for 2 and 6 facing a quarter turn right (travelling
// sideways, 0.5 and 1.5 a tick). Three 30-tick touches: at ticks 10 and 20 (1 and 2 a tick forward)
// and one without a contact; one touching at tick 0.
testkit::BankImage Contacts() {
  testkit::BankImage img;
  auto member = [](const char* name, float dx, float dz, float value, float heading) {
    testkit::BankSequence s = testkit::bankClip(name, 20, dx, dz);
    s.events = {bankFloatEvent(42, 0, {value}), bankFloatEvent(21, 0, {heading, 0.1f, 0.1f})};
    return s;
  };
  img.sequences = {member("low_a", 0.0f, 10.0f, 1.0f, 0.0f), member("low_b", 0.0f, 30.0f, 3.0f, 0.0f),
                   member("high_a", 10.0f, 0.0f, 2.0f, 0.25f), member("high_b", 30.0f, 0.0f, 6.0f, 0.25f)};
  auto touch = [](const char* name, float dz, uint16_t tick, float y, uint32_t x, uint32_t z) {
    testkit::BankSequence s = testkit::bankClip(name, 30, 0.0f, dz, 2);
    s.events = {testkit::bankIntEvent(27, tick, {testkit::bankFloatBits(y), x, z})};
    return s;
  };
  img.sequences.push_back(touch("early", 30.0f, 10, 1.0f, 100, 200));
  img.sequences.push_back(touch("late", 60.0f, 20, 3.0f, 300, 400));
  img.sequences.push_back(testkit::bankClip("no_touch", 30, 0.0f, 0.0f));
  img.sequences.back().motion.targetKind = 6;
  img.sequences.back().motion.targetIndex = 999;
  img.sequences.back().motion.startSpeed = 1.5f;
  img.sequences.back().motion.phase = 0.5f;
  img.sequences.back().motion.headingOffset = 0.1f;
  img.sequences.push_back(touch("touch_at_zero", 30.0f, 0, 0.0f, 0, 0));
  img.sequences.push_back(testkit::bankGroup("pole_low", 3, {kLowA, kLowB}));
  img.sequences.push_back(testkit::bankGroup("pole_high", 3, {kHighA, kHighB}));
  img.sequences.push_back(testkit::bankGroup("top", 3, {kPoleLow, kPoleHigh}));
  img.sequences.push_back(testkit::bankGroup("blended", 4, {kNoTouch, kEarly, kLate}));
  img.sequences.push_back(testkit::bankGroup("blended_at_zero", 4, {kTouchAtZero}));
  return img;
}

class ContactTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (MEM_getheap(0) == nullptr) MEM_initdefault();
  }
  void SetUp() override {
    const char* error = nullptr;
    bank = bank_fixture::Open(8, Contacts(), &error);
    ASSERT_NE(bank, nullptr) << error;
    low = static_cast<ContactPoleSequence*>(bank->At(kPoleLow));
    high = static_cast<ContactPoleSequence*>(bank->At(kPoleHigh));
    top = static_cast<ContactPoleSequence*>(bank->At(kTop));
    blended = static_cast<BlendedContactSequence*>(bank->At(kBlended));
  }
  void TearDown() override {
    bank_fixture::End(bank);
  }
  Sequence* At(int i) { return bank->At(i); }
  SequenceBank* bank = nullptr;
  ContactPoleSequence *low = nullptr, *high = nullptr, *top = nullptr;
  BlendedContactSequence* blended = nullptr;
};

TEST_F(ContactTest, APoleBlendsTheTwoMembersAroundTheValue) {
  struct Case {
    float value;
    int lower, upper;
    float fraction;
    int nearest;
  } cases[] = {
      {2.0f, kLowA, kLowB, 0.5f, kLowA},
      {2.6f, kLowA, kLowB, 0.8f, kLowB},
      {1.0f, kLowA, kLowA, 0.0f, kLowA},   // on a member: that member alone
      {-5.0f, kLowA, kLowA, 0.0f, kLowA},  // kept inside the pole's range
      {9.0f, kLowB, kLowB, 0.0f, kLowB},
  };
  for (const Case& k : cases) {
    Sequence *lower, *upper;
    float fraction;
    low->FindBracket(k.value, &lower, &upper, &fraction);
    EXPECT_EQ(lower, At(k.lower)) << k.value;
    EXPECT_EQ(upper, At(k.upper)) << k.value;
    EXPECT_FLOAT_EQ(fraction, k.fraction) << k.value;
    EXPECT_EQ(low->NearestMember(k.value), At(k.nearest)) << k.value;
  }
  float x, y, z, distance, direction;
  low->GetRootOffsetAt(2.0f, 10.0f, false, &x, &y, &z);
  EXPECT_NEAR(x, 0.0f, 1e-5f);
  EXPECT_FLOAT_EQ(z, 10.0f);
  high->GetDisplacement(4.0f, 0.0f, 10.0f, 0.0f, true, &distance, &direction);
  EXPECT_FLOAT_EQ(distance, 10.0f);
  EXPECT_NEAR(direction, -0.25f, 1e-6f);
  EXPECT_FLOAT_EQ(low->GetEndTime(), 20.0f);
}

TEST_F(ContactTest, TheTopLevelPicksThePoleByValueThenHeading) {
  EXPECT_FLOAT_EQ(top->GetMinPole(), 1.0f);
  EXPECT_FLOAT_EQ(top->GetMaxPole(), 6.0f);
  EXPECT_FLOAT_EQ(top->GetMinLowHeading(), -0.1f);
  EXPECT_FLOAT_EQ(top->GetMaxHighHeading(), 0.35f);
  struct Case {
    float value, heading;
    ContactPoleSequence* pole;
    bool ok;
  } cases[] = {
      {2.5f, 0.25f, high, true},    // both hold the value: the nearer heading
      {2.5f, 0.0f, low, true},
      {2.5f, 0.125f, high, false},  // equal heading differences: the later pole (outside both windows)
      {2.5f, 0.5f, high, false},    // the nearer heading, but outside its window
      {-3.0f, 0.0f, low, true},     // below every pole: the nearest minimum, still within 5
      {-10.0f, 0.0f, low, false},   // more than 5 below the lowest
      {13.9f, 0.25f, high, true},   // within 8 above the highest
      {14.5f, 0.25f, high, false},
  };
  for (const Case& k : cases) {
    bool ok = !k.ok;
    EXPECT_EQ(top->FindPole(k.value, k.heading, &ok), k.pole) << k.value << " " << k.heading;
    EXPECT_EQ(ok, k.ok) << k.value << " " << k.heading;
  }
  EXPECT_EQ(top->FindPoleMember(2.5f, 0.25f, nullptr), At(kHighA));
}

TEST_F(ContactTest, AContactPoleInstancePlaysTheChosenPole) {
  InstanceRef ref;
  ASSERT_TRUE(SEQ_makeInstance<ContactPoleInstance>(&ref, top, 2.0f, 0.0f, 1.0f, 0.0f, false));
  auto* p = static_cast<ContactPoleInstance*>(ref.Get());
  EXPECT_EQ(p->Pole(), low);
  const float origin[3] = {0, 0, 0};
  p->Start(origin, 0.25f);
  EXPECT_FLOAT_EQ(p->Speed(), 1.0f);  // halfway between 0.5 and 1.5 a tick
  EXPECT_FLOAT_EQ(p->MoveDirection(), 0.25f);
  p->Advance(10.0f);
  EXPECT_NEAR(p->GetRootState()[0], 10.0f, 1e-4f);
  EXPECT_FLOAT_EQ(p->TimeLeft(), 10.0f);
  uint32_t primary = 0, secondary = 0;
  EXPECT_TRUE(p->GetHandles(&primary, &secondary));
  EXPECT_EQ(primary, top->Handle());
  EXPECT_EQ(secondary, At(kLowA)->Handle());
  // Past the end the last speed is kept.
  p->Advance(15.0f);
  EXPECT_FLOAT_EQ(p->Speed(), 1.0f);
  p->SetRate(0.0f);
  EXPECT_EQ(p->Rate(), 1.0f);

  // Without a follow-on the move starts again from 0 with the same choice.
  InstanceRef next;
  p->Successor(&next);
  ASSERT_TRUE(next);
  ASSERT_EQ(next->TypeId(), ContactPoleInstance::StaticTypeId());
  EXPECT_EQ(next->GetTime(), 0.0f);
  EXPECT_EQ(static_cast<ContactPoleInstance*>(next.Get())->Pole(), low);

  p->Retarget(5.0f, 0.25f);
  EXPECT_EQ(p->Pole(), high);

  // The channel continues it from where it is.
  InstanceRef holder;
  ASSERT_TRUE(SEQ_makeInstance<SequenceChannel>(&holder, nullptr));
  auto* ch = static_cast<SequenceChannel*>(holder.Get());
  ch->Play(ref, 0.0f, 0.0f, 0, 0);  // starts it again
  ch->Advance(3.0f);
  ch->Successor(&next);
  ASSERT_TRUE(next);
  ASSERT_NE(next.Get(), ref.Get());
  auto* c = static_cast<ContactPoleInstance*>(next.Get());
  EXPECT_EQ(c->StartTime(), 3.0f);
  EXPECT_EQ(c->ContactValue(), 5.0f);
  EXPECT_EQ(c->Pole(), high);
}

TEST_F(ContactTest, ACompositeInstancePlaysOnePoleMirrored) {
  InstanceRef ref;
  ASSERT_TRUE(SEQ_makeInstance<CompositeSequenceInstance>(&ref, high, 4.0f, 1.0f, -3.0f, true));
  auto* c = static_cast<CompositeSequenceInstance*>(ref.Get());
  const float origin[3] = {0, 0, 0};
  c->Start(origin, 0.0f);
  EXPECT_EQ(c->GetTime(), 0.0f);
  EXPECT_FLOAT_EQ(c->Speed(), 1.0f);
  c->Advance(5.0f);
  EXPECT_NEAR(c->GetRootState()[0], -5.0f, 1e-4f);  // mirrored: to the left
  EXPECT_FLOAT_EQ(c->MoveDirection(), -0.25f);
  EXPECT_EQ(c->BlendCurve(), 0);
  InstanceRef next;
  c->Successor(&next);
  ASSERT_TRUE(next);
  ASSERT_EQ(next->TypeId(), CompositeSequenceInstance::StaticTypeId());
  EXPECT_TRUE(static_cast<CompositeSequenceInstance*>(next.Get())->Mirror());
}

TEST_F(ContactTest, BlendedContactKeysBracketTheWantedTick) {
  int32_t lo = 0, hi = 0;
  blended->GetTickRange(&lo, &hi);
  EXPECT_EQ(lo, 10);
  EXPECT_EQ(hi, 20);
  Sequence *lower = nullptr, *upper = nullptr;
  EXPECT_FLOAT_EQ(blended->GetBlend(15, &lower, &upper), 0.5f);
  EXPECT_EQ(lower, At(kEarly));
  EXPECT_EQ(upper, At(kLate));
  EXPECT_EQ(blended->GetBlend(10, &lower, &upper), 0.0f);  // on a key: that key alone
  EXPECT_EQ(lower, At(kEarly));
  EXPECT_EQ(upper, At(kEarly));
  lower = upper = nullptr;
  EXPECT_EQ(blended->GetBlend(5, &lower, &upper), 0.0f);  // no key below: nothing chosen
  EXPECT_EQ(lower, nullptr);
  EXPECT_EQ(blended->GetNearestMember(16), At(kLate));
  float x, y, z;
  ASSERT_TRUE(blended->SampleContactPoint(15, &x, &y, &z));
  EXPECT_FLOAT_EQ(x, 200.0f);
  EXPECT_FLOAT_EQ(y, 2.0f);
  EXPECT_FLOAT_EQ(z, 300.0f);
  EXPECT_FALSE(blended->SampleContactPoint(25, &x, &y, &z));
  // Each member runs warped so that both touch at tick 15: the early one has covered 10 ticks, the
  // late one 20.
  blended->GetRootOffsetAt(15, 15.0f, false, &x, &y, &z);
  EXPECT_FLOAT_EQ(z, 0.5f * 10.0f + 0.5f * 40.0f);
  // Heading changes are not warped.
  EXPECT_EQ(blended->GetHeadingChange(15, 0.0f, 10.0f, false), 0.0f);
  EXPECT_FLOAT_EQ(blended->GetTargetStartSpeed(), 1.5f);
  EXPECT_FLOAT_EQ(blended->GetTargetPhase(), 0.5f);
  EXPECT_FLOAT_EQ(blended->GetTargetHeadingOffset(), 0.1f);
}

TEST_F(ContactTest, ABlendedContactInstanceKeepsItsTickInRangeAndNeverDividesByZero) {
  struct Case {
    int32_t asked, kept;
    int nearest;
    float timeLeft;
  } cases[] = {
      {3, 10, kEarly, 28.0f},                   // below the range: the earliest touch, unwarped
      {50, 20, kLate, 28.0f},                   // above: the latest
      {15, 15, kEarly, 28.0f / (10.0f / 15.0f)},  // the early touch played at 2/3 speed
  };
  for (const Case& k : cases) {
    InstanceRef ref;
    ASSERT_TRUE(SEQ_makeInstance<BlendedContactInstance>(&ref, blended, k.asked, false));
    auto* b = static_cast<BlendedContactInstance*>(ref.Get());
    EXPECT_EQ(b->ContactTick(), k.kept);
    EXPECT_EQ(b->NearestMember(), At(k.nearest));
    EXPECT_FLOAT_EQ(b->TimeLeft(), k.timeLeft) << k.asked;
    EXPECT_EQ(b->BlendOut(), 2.0f);
  }
  InstanceRef ref;
  ASSERT_TRUE(SEQ_makeInstance<BlendedContactInstance>(&ref, blended, 15, true));
  const float origin[3] = {0, 0, 0};
  ref->Start(origin, 0.0f);
  EXPECT_FLOAT_EQ(ref->Speed(), 0.5f * (10.0f / 15.0f) + 0.5f * (20.0f / 15.0f) * 2.0f);
  ref->Advance(15.0f);
  EXPECT_FLOAT_EQ(ref->GetRootState()[2], 25.0f);
  InstanceRef next;
  ref->Successor(&next);  // the nearest member loops, mirrored as this one
  ASSERT_TRUE(next);
  ASSERT_EQ(next->TypeId(), CannedSequenceInstance::StaticTypeId());
  EXPECT_EQ(next->GetSequence(), At(kEarly));
  EXPECT_TRUE(static_cast<CannedSequenceInstance*>(next.Get())->Mirror());

  // A touch at tick 0: nothing is warped by a division by zero.
  auto* atZero = static_cast<BlendedContactSequence*>(At(kBlendedAtZero));
  ASSERT_TRUE(SEQ_makeInstance<BlendedContactInstance>(&ref, atZero, 5, false));
  EXPECT_EQ(static_cast<BlendedContactInstance*>(ref.Get())->ContactTick(), 0);
  EXPECT_EQ(ref->TimeLeft(), 0.0f);
  ref->Start(origin, 0.0f);
  ref->Advance(4.0f);
  EXPECT_FLOAT_EQ(ref->GetRootState()[2], 4.0f);
  EXPECT_TRUE(std::isfinite(ref->Speed()));
}

}  // namespace
