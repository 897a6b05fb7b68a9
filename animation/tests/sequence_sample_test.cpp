#include <gtest/gtest.h>

#include "animation/pose_handle.h"
#include "animation/sequence_channel.h"
#include "animation/sequence_instance.h"
#include "animation/tests/driver_fixture.h"

using namespace Animation;

namespace {

// Poses its body with one animation at a fixed time.
class Posing : public SequenceInstance {
 public:
  Posing(const AnimationPair& anim, float time) : m_anim(anim), m_time(time) {}
  void Sample(PoseHandle* handle, ActorAnimHandleList*, int32_t) override {
    PoseNode* leaf = POSE_makeLeaf(nullptr, 1, m_anim, 0);
    POSE_setPart(nullptr, handle, 1, leaf, 0.0f, false, m_time);
    // Drops only the local reference; the handle keeps its own, since the test reads the node
    // through the handle afterwards.
    POSE_releaseNode(nullptr, leaf);
    ++samples;
  }
  void Advance(float) override {}
  void Start(const float rootState[3], float heading) override {
    SetRootState(rootState);
    m_heading = heading;
  }
  Sequence* GetSequence() const override { return nullptr; }
  float Speed() const override { return 0.0f; }
  float MoveDirection() const override { return 0.0f; }
  bool GetHandles(uint32_t*, uint32_t*) const override { return false; }
  int32_t Kind() const override { return 1; }
  uint32_t TypeId() const override { return 9; }
  void WriteState(uint8_t**, int32_t*) override {}
  bool UsesBank(const SequenceBank*) const override { return true; }
  int samples = 0;

 private:
  AnimationPair m_anim;
  float m_time;
};
// Registered at static initialisation, ahead of the pool that SetUp creates.
const size_t kPosingSize = SEQ_registerInstanceSize(sizeof(Posing));

class ChannelSample : public driver_test::Driver {
 protected:
  void SetUp() override {
    Driver::SetUp();
    d = Create();
    ASSERT_NE(d, nullptr);
    SequenceInstanceMemPool::Create(8);
  }
  // Undoes SetUp in reverse, with the instance pool going before the driver. The test's local
  // references have already been released by then.
  void TearDown() override {
    SequenceInstanceMemPool::Destroy();
    Driver::TearDown();
  }
  PoseDriver* d = nullptr;
};

TEST_F(ChannelSample, AFadeBlendsThePreviousPoseInByTheCurve) {
  InstanceRef holder, walk, stand;
  ASSERT_TRUE(SEQ_makeInstance<SequenceChannel>(&holder, nullptr));
  ASSERT_TRUE(SEQ_makeInstance<Posing>(&walk, d->FindAnimationPair("WALK", true), 2.0f));
  ASSERT_TRUE(SEQ_makeInstance<Posing>(&stand, d->FindAnimationPair("AAAAAA", true), 4.0f));
  auto* ch = static_cast<SequenceChannel*>(holder.Get());
  ch->Play(stand, 0.0f, 0.0f, 0, 0);
  ch->Play(walk, 0.0f, 8.0f, 3, 0);
  ch->Advance(2.0f);  // a quarter in: curve 3 gives 0.25 at 0.75, so the previous pose weighs 0.75

  // Counted before the test takes its own handle, so the later match proves that both this one and
  // the channel's temporary one were returned.
  const uint32_t freeHandles = d->Pools()->List()->FreeCount(PoseLists::HandleClass());
  PoseHandle* h = POSE_allocHandle(nullptr, 3);
  ch->Sample(h, nullptr, 0);
  ASSERT_NE(h->parts[0], nullptr);
  ASSERT_EQ(h->parts[0]->kind, kNodeBlend);
  EXPECT_FLOAT_EQ(h->parts[0]->blend.weight, 0.75f);
  // The current instance is the first child and the fading one the second, and the blend weight is
  // the second child's share. The times 2 and 4 tell them apart.
  EXPECT_EQ(h->parts[0]->blend.first->anim.time, 2.0f);
  EXPECT_EQ(h->parts[0]->blend.second->anim.time, 4.0f);
  POSE_freeHandle(nullptr, h);
  EXPECT_EQ(d->Pools()->List()->FreeCount(PoseLists::HandleClass()), freeHandles);  // the temporary handle went back

  // Once the fade is over only the current instance samples.
  ch->Advance(6.0f);
  h = POSE_allocHandle(nullptr, 3);
  ch->Sample(h, nullptr, 0);
  ASSERT_NE(h->parts[0], nullptr);
  EXPECT_EQ(h->parts[0]->kind, kNodeAnimation);
  // The first Sample reached both instances and the second, after 2 + 6 = 8 ticks, only the
  // current one, hence counts of 2 and 1.
  EXPECT_EQ(static_cast<Posing*>(walk.Get())->samples, 2);
  EXPECT_EQ(static_cast<Posing*>(stand.Get())->samples, 1);
  POSE_freeHandle(nullptr, h);
}

}  // namespace
