#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>

#include "animation/sequence_bank.h"
#include "animation/sequence_channel.h"
#include "animation/sequence_instance.h"
#include "platform/memory/mem.h"

using namespace Animation;

namespace {

// Moves its root along x at a fixed speed; remembers how it was started.
class Walker : public SequenceInstance {
 public:
  explicit Walker(float speed, const SequenceBank* bank = nullptr) : m_speed(speed), m_bank(bank) {}
  // The root moves along x whatever the heading is, so expected positions are simply start plus
  // speed times ticks.
  void Advance(float dt) override {
    m_rootState[0] += m_speed * dt;
    m_time += dt;
  }
  // Takes over the given root and heading unchanged and counts the call, which lets a test tell a
  // cut that restarts the instance from one that leaves it running.
  void Start(const float rootState[3], float heading) override {
    SetRootState(rootState);
    m_heading = heading;
    ++starts;
  }
  Sequence* GetSequence() const override { return nullptr; }
  float Speed() const override { return m_speed; }
  float MoveDirection() const override { return m_heading; }
  float GetTime() const override { return m_time; }
  // Both handles carry the speed cut to a whole number, so a forwarded answer shows which instance
  // gave it: 5.0 comes back as 5.
  bool GetHandles(uint32_t* primary, uint32_t* secondary) const override {
    *primary = *secondary = static_cast<uint32_t>(m_speed);
    return true;
  }
  int32_t Kind() const override { return 1; }
  uint32_t TypeId() const override { return 7; }
  void WriteState(uint8_t**, int32_t*) override {}
  // Compares addresses only and never reads the bank, so tests may pass made-up pointers. A walker
  // built without a bank matches only null.
  bool UsesBank(const SequenceBank* bank) const override { return bank == m_bank; }
  int starts = 0;

 private:
  float m_speed;
  const SequenceBank* m_bank;
  float m_time = 0.0f;
};
// Runs during static initialisation, before any SetUp creates a pool, so the block size can take
// this type into account. A new instance type built in these tests needs the same registration.
const size_t kWalkerSize = SEQ_registerInstanceSize(sizeof(Walker));

class InstanceTest : public ::testing::Test {
 protected:
  // Heap 0 is set up only when absent, because other suites in the same process may already have
  // done it.
  static void SetUpTestSuite() {
    if (MEM_getheap(0) == nullptr) MEM_initdefault();
  }
  void SetUp() override {
    SequenceInstanceMemPool::Create(6);
    ASSERT_NE(g_sequenceInstancePool, nullptr);
  }
  void TearDown() override { SequenceInstanceMemPool::Destroy(); }
  // The local reference is handed to the caller, so a fresh walker has a count of one. EXPECT is
  // used because gtest's ASSERT macros need a function returning void.
  InstanceRef Walk(float speed, const SequenceBank* bank = nullptr) {
    InstanceRef r;
    EXPECT_TRUE(SEQ_makeInstance<Walker>(&r, speed, bank));
    return r;
  }
  // The returned pointer owns nothing: it stays valid only while the caller's holder keeps its
  // reference.
  SequenceChannel* Channel(InstanceRef* holder) {
    EXPECT_TRUE(SEQ_makeInstance<SequenceChannel>(holder, nullptr));
    return static_cast<SequenceChannel*>(holder->Get());
  }
};

TEST_F(InstanceTest, ReferencesShareAnInstanceAndTheLastOneFreesItsBlock) {
  EXPECT_GE(g_sequenceInstancePool->BlockSize(), kWalkerSize);
  EXPECT_GE(g_sequenceInstancePool->BlockSize(), sizeof(SequenceChannel));
  InstanceRef a = Walk(1.0f);
  SequenceInstance* block = a.Get();
  InstanceRef b = a;
  EXPECT_EQ(block->RefCount(), 2);
  a.Reset();
  EXPECT_EQ(block->RefCount(), 1);
  // Two references still cost one block: 6 - 1 = 5. The block returns only when the count reaches
  // zero.
  EXPECT_EQ(g_sequenceInstancePool->FreeCount(), 5u);
  b.Reset();
  EXPECT_EQ(g_sequenceInstancePool->FreeCount(), 6u);
  InstanceRef c = Walk(2.0f);
  EXPECT_EQ(c.Get(), block);  // last freed, first reused
}

TEST_F(InstanceTest, AnEmptyPoolAnswersNullAndStaysWhole) {
  InstanceRef held[6];
  for (InstanceRef& r : held) r = Walk(1.0f);
  InstanceRef none;
  // Six walkers fill the pool, so the seventh request must fail and leave its reference empty
  // rather than hand out a block in use.
  EXPECT_FALSE(SEQ_makeInstance<Walker>(&none, 1.0f, nullptr));
  EXPECT_FALSE(none);
  EXPECT_EQ(g_sequenceInstancePool->FreeCount(), 0u);
  held[3].Reset();
  EXPECT_TRUE(SEQ_makeInstance<Walker>(&none, 1.0f, nullptr));
  // With no pool at all nothing is built either.
  SequenceInstanceMemPool::Destroy();
  // Placement new overwrites the references without running their destructors, which would
  // otherwise release instances in memory that is gone. A new pool is made at the end so that
  // TearDown has one to destroy, as after the other tests.
  for (InstanceRef& r : held) new (&r) InstanceRef();  // their blocks went with the pool
  new (&none) InstanceRef();
  EXPECT_FALSE(SEQ_makeInstance<Walker>(&none, 1.0f, nullptr));
  SequenceInstanceMemPool::Create(6);
}

TEST_F(InstanceTest, TypeIdsAreTheNamesDjb2) {
  EXPECT_EQ(SEQ_typeHash("SequenceChannel"), 0xB432A977u);
  EXPECT_EQ(SEQ_typeHash(""), 5381u * 33u);
  EXPECT_EQ(SequenceChannel::StaticTypeId(), 0xB432A977u);
  EXPECT_EQ(SequenceChannel::StaticTypeId(), 0xB432A977u);
  // The compile-time hash is the same function, bytes past 0x7F included.
  static_assert(SEQ_typeHashOf("SequenceChannel") == 0xB432A977u);
  // The last name holds bytes that are negative where char is signed, so the two versions agree
  // only if they widen such bytes the same way.
  for (const char* name : {"", "CannedSequenceInstance", "MoveGroupInstance", "\xC3\xA9t\xC3\xA9"})
    EXPECT_EQ(SEQ_typeHashOf(name), SEQ_typeHash(name)) << name;
}

// The curves give the weight left to the outgoing side, falling to 0 at x = 1. Values between
// samples 0.05 apart are linear: curve 0 at 0.025 is halfway between 1 and 0.996917, giving
// 0.9984585. Inputs below 0 and NaN give the value at 0, and inputs above 1 give 0.
TEST(BlendCurve, Values) {
  struct Case {
    int curve;
    float x, want;
  } cases[] = {
      {0, 0.0f, 1.0f},        {1, 0.0f, 0.982014f},  {2, 0.0f, 1.0f},          {3, 0.0f, 1.0f},
      {3, 0.25f, 0.75f},      {1, 0.5f, 0.5f},       {0, 0.025f, 0.9984585f},  {2, 0.96f, 0.8f * 0.003083f},
      {0, 0.99f, 0.2f * 0.078459f},
      {0, 1.0f, 0.0f},        {1, 1.0f, 0.0f},       {2, 1.0f, 0.0f},          {3, 1.0f, 0.0f},
      {1, 2.0f, 0.0f},        {0, -0.5f, 1.0f},      {1, std::nanf(""), 0.982014f},
  };
  for (const Case& c : cases) EXPECT_NEAR(BLEND_curve(c.curve, c.x), c.want, 1e-6f) << c.curve << " " << c.x;
}

TEST_F(InstanceTest, PlayOnAnEmptyChannelOrWithoutBlendIsInAtOnce) {
  InstanceRef holder;
  SequenceChannel* ch = Channel(&holder);
  const float root[3] = {10.0f, 0.0f, 5.0f};
  ch->Start(root, 0.1f);
  InstanceRef first = Walk(1.0f);
  // The blend of 8 ticks has no effect because nothing is there to fade from. The heading wraps
  // with a period of 1, so 1.25 becomes 0.25.
  ch->Play(first, 1.25f, 8.0f, 0, 0);
  EXPECT_FLOAT_EQ(ch->TargetHeading(), 0.25f);
  EXPECT_FLOAT_EQ(ch->Current().weight, 1.0f);
  EXPECT_FLOAT_EQ(first->GetRootState()[0], 10.0f);  // started at the channel's root
  EXPECT_FLOAT_EQ(first->GetHeading(), 0.25f);
  EXPECT_EQ(ch->TimeLeft(), 0.0f);

  InstanceRef second = Walk(2.0f);
  ch->Play(second, 0.0f, 6.0f, 0, 0);  // a real cross-fade
  EXPECT_FLOAT_EQ(ch->Current().weight, 0.0f);
  EXPECT_EQ(ch->Previous().instance.Get(), first.Get());
  InstanceRef third = Walk(3.0f);
  ch->Play(third, 0.0f, 0.0f, 0, 0);  // no blend: the fading instance goes at once
  EXPECT_FLOAT_EQ(ch->Current().weight, 1.0f);
  EXPECT_FALSE(ch->Previous().instance);
  EXPECT_EQ(ch->Current().instance.Get(), third.Get());
  // A count of one means only the test's own reference is left, so the channel let go of both the
  // fading and the replaced instance.
  EXPECT_EQ(first->RefCount(), 1);
  EXPECT_EQ(second->RefCount(), 1);
}

TEST_F(InstanceTest, AQuickSecondPlayReplacesTheIncomingAndKeepsTheFadingInstance) {
  InstanceRef holder;
  SequenceChannel* ch = Channel(&holder);
  InstanceRef a = Walk(1.0f), b = Walk(2.0f), c = Walk(3.0f);
  ch->Play(a, 0.0f, 0.0f, 0, 0);
  ch->Play(b, 0.0f, 10.0f, 3, 0);
  ch->Advance(3.0f);  // b is 0.3 in
  EXPECT_NEAR(ch->Current().weight, 0.3f, 1e-6f);
  // At weight 0.3 the incoming instance is dropped and the older one goes on fading; the new blend
  // starts again from 0 over 4 ticks.
  ch->Play(c, 0.0f, 4.0f, 3, 0);
  EXPECT_EQ(ch->Current().instance.Get(), c.Get());
  EXPECT_EQ(ch->Previous().instance.Get(), a.Get());
  EXPECT_EQ(b->RefCount(), 1);  // only the test holds it now
  EXPECT_FLOAT_EQ(ch->GetBlendTicks(), 4.0f);
  InstanceRef dominant;
  ch->GetDominantInstance(&dominant);
  EXPECT_EQ(dominant.Get(), a.Get());

  ch->Advance(2.0f);  // weight 0.5: the incoming instance dominates
  ch->GetDominantInstance(&dominant);
  EXPECT_EQ(dominant.Get(), c.Get());
  // Two of the 4 ticks have passed. Setting the time left to 5 then stretches the rest of the
  // fade, so it ends after 5 more ticks.
  EXPECT_FLOAT_EQ(ch->BlendTimeLeft(), 2.0f);
  ch->SetBlendTimeLeft(5.0f);
  EXPECT_FLOAT_EQ(ch->BlendTimeLeft(), 5.0f);
  ch->Advance(5.0f);
  EXPECT_FLOAT_EQ(ch->Current().weight, 1.0f);
  EXPECT_FALSE(ch->Previous().instance);
  EXPECT_EQ(ch->Previous().weight, 0.0f);
  EXPECT_EQ(a->RefCount(), 1);
  // A play when the current instance is mostly in moves it to the fading slot.
  ch->Play(b, 0.0f, 4.0f, 0, 0);
  EXPECT_EQ(ch->Previous().instance.Get(), c.Get());
}

TEST_F(InstanceTest, RootFollowsTheCurrentInstanceOrACrossFade) {
  InstanceRef holder;
  SequenceChannel* ch = Channel(&holder);
  InstanceRef still = Walk(0.0f), mover = Walk(10.0f);
  const float root[3] = {100.0f, 0.0f, 0.0f};
  ch->Start(root, 0.0f);
  ch->Play(still, 0.0f, 0.0f, 0, 1);
  ch->Play(mover, 0.0f, 4.0f, 3, 1);
  // Mode 1 at weight 0 on curve 3 keeps exactly the previous root.
  ch->Advance(0.0f);
  EXPECT_EQ(ch->GetRootState()[0], 100.0f);
  // At weight 0.5 on curve 3 the root is halfway, and both instances take it.
  ch->Advance(2.0f);
  // The mover has gone 10 * 2 to 120 while the other stayed at 100, so equal weights give 110.
  // Writing that back to both keeps them from drifting apart.
  EXPECT_FLOAT_EQ(ch->GetRootState()[0], 0.5f * 120.0f + 0.5f * 100.0f);
  EXPECT_FLOAT_EQ(mover->GetRootState()[0], 110.0f);
  EXPECT_FLOAT_EQ(still->GetRootState()[0], 110.0f);
  // Mode 0 takes the current instance's root.
  InstanceRef other = Walk(1.0f);
  ch->Play(other, 0.0f, 10.0f, 3, 0);
  ch->Advance(1.0f);
  EXPECT_FLOAT_EQ(ch->GetRootState()[0], other->GetRootState()[0]);
}

TEST_F(InstanceTest, HeadingsBanksAndForwardedQueries) {
  InstanceRef holder;
  SequenceChannel* ch = Channel(&holder);
  EXPECT_EQ(ch->GetSequence(), nullptr);
  uint32_t p = 0, s = 0;
  EXPECT_FALSE(ch->GetHandles(&p, &s));
  EXPECT_EQ(ch->Kind(), -1);
  SequenceBank* bankA = reinterpret_cast<SequenceBank*>(0x10);
  SequenceBank* bankB = reinterpret_cast<SequenceBank*>(0x20);
  EXPECT_TRUE(ch->UsesBank(bankA));  // nothing plays
  InstanceRef a = Walk(4.0f, bankA), b = Walk(5.0f, bankB);
  ch->Play(a, 0.1f, 0.0f, 0, 0);
  ch->Play(b, 0.3f, 10.0f, 0, 0);
  // During a fade a bank counts as used only if both slots use it; here each slot has a different
  // one, so both answers are false until the fade ends.
  EXPECT_FALSE(ch->UsesBank(bankA));
  EXPECT_FALSE(ch->UsesBank(bankB));
  EXPECT_TRUE(ch->GetHandles(&p, &s));
  EXPECT_EQ(p, 5u);
  EXPECT_FLOAT_EQ(ch->Speed(), 5.0f);
  ch->SetHeading(0.45f);  // the fading instance keeps its difference of -0.2, wrapped
  EXPECT_FLOAT_EQ(b->GetHeading(), 0.45f);
  // The difference is 0.1 - 0.3 = -0.2, so the new heading is 0.45 - 0.2 = 0.25.
  EXPECT_FLOAT_EQ(a->GetHeading(), 0.25f);
  ch->Advance(10.0f);
  EXPECT_TRUE(ch->UsesBank(bankB));
  InstanceRef next;
  ch->Successor(&next);
  EXPECT_EQ(next.Get(), b.Get());

  // Cut replaces the current instance only; keeping the heading takes the instance's own.
  InstanceRef c = Walk(6.0f);
  c->SetHeading(-0.3f);
  ch->Cut(c, true);
  EXPECT_FLOAT_EQ(ch->GetHeading(), -0.3f);
  EXPECT_EQ(static_cast<Walker*>(c.Get())->starts, 0);
  InstanceRef d = Walk(7.0f);
  // Without keeping the heading, the instance is started and takes the channel's, which is still
  // -0.3 from the cut before.
  ch->Cut(d, false);
  EXPECT_EQ(static_cast<Walker*>(d.Get())->starts, 1);
  EXPECT_FLOAT_EQ(d->GetHeading(), -0.3f);

  uint8_t buffer[64] = {};
  uint8_t* cursor = buffer;
  int32_t bytes = 0;
  ch->Prefix()[1] = 2.5f;
  ch->WriteStateWithPrefix(&cursor, &bytes);
  EXPECT_EQ(bytes, 12 + 12);  // the prefix, then a channel record around an instance that writes nothing
  EXPECT_EQ(cursor, buffer + bytes);
  float second;
  // The second prefix float sits at byte 4; memcpy reads it without treating the byte buffer as a
  // float array.
  std::memcpy(&second, buffer + 4, 4);
  EXPECT_EQ(second, 2.5f);
}

TEST_F(InstanceTest, DroppingTheChannelReleasesBothSlots) {
  InstanceRef a = Walk(1.0f), b = Walk(2.0f);
  {
    InstanceRef holder;
    SequenceChannel* ch = Channel(&holder);
    ch->Play(a, 0.0f, 0.0f, 0, 0);
    ch->Play(b, 0.0f, 5.0f, 0, 0);
    EXPECT_EQ(a->RefCount(), 2);
    EXPECT_EQ(b->RefCount(), 2);
  }
  EXPECT_EQ(a->RefCount(), 1);
  EXPECT_EQ(b->RefCount(), 1);
  // Three of the 6 blocks were taken; the channel's own came back, leaving the two walkers the
  // test still holds.
  EXPECT_EQ(g_sequenceInstancePool->FreeCount(), 4u);
}

}  // namespace
