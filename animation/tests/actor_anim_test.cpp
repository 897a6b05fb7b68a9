/*
 * Drives an ActorAnim through Play, Step, Update and Cut with stub clips and checks which instance
 * it ends up playing. A clip moves its root x by the time it is advanced, so the root position and
 * the advanced count show how a step was shared between clips. A test links clips through next,
 * may install LoggingHandler with a HandlerLog as its object, steps past a clip's end and reads
 * the actor and its channel back. The clips live in the global instance pool, which the fixture
 * creates before each test and destroys after it.
 */
#include <gtest/gtest.h>

#include "animation/actor_anim.h"
#include "animation/sequence_channel.h"
#include "platform/memory/mem.h"

using namespace Animation;

namespace {

// A clip of a fixed length that walks its root along x; it can name what follows it.
class Clip : public SequenceInstance {
 public:
  Clip(float length, int id) : m_length(length), m_id(id) {}
  void Advance(float dt) override {
    m_time += dt;
    m_rootState[0] += dt;
    advanced += dt;
  }
  // Leaves m_time and advanced alone, so both count over the clip's whole life and not from its
  // latest start.
  void Start(const float rootState[3], float heading) override {
    SetRootState(rootState);
    m_heading = heading;
  }
  void Successor(InstanceRef* out) override { *out = next; }
  // Differs from the blend times given to Play (0 and 7) and by the handler (5), so a weight rate
  // of 1/3 can only come from here.
  float BlendOut() const override { return 3.0f; }
  int32_t BlendCurve() const override { return 2; }
  Sequence* GetSequence() const override { return nullptr; }
  float Speed() const override { return 1.0f; }
  float MoveDirection() const override { return m_heading; }
  float GetTime() const override { return m_time; }
  float TimeLeft() const override { return m_length - m_time; }
  bool GetHandles(uint32_t*, uint32_t*) const override { return false; }
  int32_t Kind() const override { return 1; }
  uint32_t TypeId() const override { return 99; }
  void WriteState(uint8_t**, int32_t*) override {}
  bool UsesBank(const SequenceBank*) const override { return false; }

  InstanceRef next;
  float advanced = 0.0f;
  int Id() const { return m_id; }

 private:
  float m_length;
  int m_id;
  float m_time = 0.0f;
};
// Runs during static initialisation, so the size is registered before any SetUp creates the pool.
const size_t kClipSize = SEQ_registerInstanceSize(sizeof(Clip));

class ActorAnimTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (MEM_getheap(0) == nullptr) MEM_initdefault();
  }
  void SetUp() override {
    // Sixteen blocks leave room to spare: the largest test makes six clips.
    SequenceInstanceMemPool::Create(16);
    ASSERT_NE(g_sequenceInstancePool, nullptr);
  }
  // References held by a test's locals are gone by now, because the test body ends before TearDown
  // runs.
  void TearDown() override { SequenceInstanceMemPool::Destroy(); }
  InstanceRef MakeClip(float length, int id) {
    InstanceRef r;
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value; on
    // failure the caller still gets r.
    EXPECT_TRUE(SEQ_makeInstance<Clip>(&r, length, id));
    return r;
  }
  // Unchecked cast, valid only for references that came from MakeClip.
  static Clip* AsClip(const InstanceRef& r) { return static_cast<Clip*>(r.Get()); }
};

struct HandlerLog {
  int calls = 0;
  // Sampled during the call, since the actor clears the state again before Step returns.
  bool inHandlerSeen = false;
  InstanceRef answer;    // returned when set
  InstanceRef deferred;  // played from inside the handler when set
  TransitionHandler nextHandler = nullptr;
};

InstanceRef* LoggingHandler(InstanceRef* result, ActorAnim* actor, InstanceRef*, float* heading, float* blendTime,
                            int32_t*, NextHandler* next, void* object) {
  HandlerLog* log = static_cast<HandlerLog*>(object);
  ++log->calls;
  log->inHandlerSeen = actor->InHandler();
  // Heading 0.25 and blend time 7 differ from the answer's -0.25 and 5, so a test can tell which
  // request the actor took.
  if (log->deferred) actor->Play(log->deferred, 0.25f, 7.0f, nullptr, object, 42, 1, 1);
  // Without an answer, result, heading and blendTime stay as the caller passed them, which leaves
  // the choice to the actor.
  if (log->answer) {
    *result = log->answer;
    *heading = -0.25f;
    *blendTime = 5.0f;
  }
  next->handler = log->nextHandler;
  return result;
}

// With 10 ticks left, a step of 10 does not cross: the first part is 0 and the remainder is the
// whole step. A step of 12.5 crosses and splits into 10 up to the end and 2.5 after it.
TEST_F(ActorAnimTest, SplitsAStepOnlyWhenThePendingInstanceEndsStrictlyInsideIt) {
  ActorAnim actor(nullptr, 0);
  ASSERT_NE(actor.Channel(), nullptr);
  actor.Play(MakeClip(10.0f, 1), 0.0f, 0.0f, nullptr, nullptr, 0, 0, 0);
  struct Case {
    float dt;
    bool crosses;
    float first, rest;
  } cases[] = {{10.0f, false, 0.0f, 10.0f}, {4.0f, false, 0.0f, 4.0f}, {12.5f, true, 10.0f, 2.5f}};
  for (const Case& c : cases) {
    actor.SplitStep(c.dt);
    EXPECT_EQ(actor.CrossesEnd(), c.crosses) << c.dt;
    EXPECT_FLOAT_EQ(actor.FirstStep(), c.first) << c.dt;
    EXPECT_FLOAT_EQ(actor.Remainder(), c.rest) << c.dt;
  }
}

TEST_F(ActorAnimTest, StepStartsTheSuccessorExactlyAtTheEndAndCarriesTheRootAcross) {
  ActorAnim actor(nullptr, 0);
  InstanceRef first = MakeClip(2.0f, 1);
  InstanceRef second = MakeClip(100.0f, 2);
  AsClip(first)->next = second;
  actor.Play(first, 0.1f, 0.0f, nullptr, nullptr, 0, 0, 0);
  // Two ticks finish the first clip and the third goes to its successor.
  actor.Step(3.0f);
  EXPECT_EQ(actor.Pending().Get(), second.Get());
  // The successor started at the clip's end (root x = 2) and played the one tick left.
  EXPECT_FLOAT_EQ(AsClip(second)->advanced, 1.0f);
  // The successor blends in over the ended clip's blend-out with its curve.
  EXPECT_FLOAT_EQ(actor.Channel()->Current().weightRate, 1.0f / 3.0f);
  EXPECT_EQ(actor.Channel()->Current().curve, 2);
  EXPECT_FLOAT_EQ(actor.Position()[0], 3.0f);
}

// A clip of length 0 has no time left, so any positive step crosses its end with an empty first
// part.
TEST_F(ActorAnimTest, AZeroStepAtTheEndRunsTheTransitionWithoutAdvancing) {
  ActorAnim actor(nullptr, 0);
  InstanceRef first = MakeClip(0.0f, 1);
  InstanceRef second = MakeClip(5.0f, 2);
  AsClip(first)->next = second;
  actor.Play(first, 0.0f, 0.0f, nullptr, nullptr, 0, 0, 0);
  actor.SplitStep(1.0f);
  ASSERT_TRUE(actor.CrossesEnd());
  EXPECT_FLOAT_EQ(actor.FirstStep(), 0.0f);
  // Only the empty first part is played, so the successor becomes pending before it has received
  // any time.
  actor.Update(actor.FirstStep(), true);
  EXPECT_EQ(actor.Pending().Get(), second.Get());
  EXPECT_FLOAT_EQ(AsClip(first)->advanced, 0.0f);
  EXPECT_FLOAT_EQ(AsClip(second)->advanced, 0.0f);
}

TEST_F(ActorAnimTest, AHandlersAnswerWinsOverItsOwnPlayAndADeferredPlayLosesItsRootMode) {
  ActorAnim actor(nullptr, 0);
  HandlerLog log;
  InstanceRef first = MakeClip(1.0f, 1);
  InstanceRef fallback = MakeClip(50.0f, 9);
  AsClip(first)->next = fallback;
  log.answer = MakeClip(50.0f, 2);
  log.deferred = MakeClip(50.0f, 3);
  actor.Play(first, 0.0f, 0.0f, LoggingHandler, &log, 0, 0, 0);
  actor.Step(2.0f);
  EXPECT_EQ(log.calls, 1);
  EXPECT_TRUE(log.inHandlerSeen);
  EXPECT_FALSE(actor.InHandler());
  EXPECT_EQ(actor.Pending().Get(), log.answer.Get());
  EXPECT_FLOAT_EQ(actor.GetTargetHeading(), -0.25f);
  // The answer's blend time of 5 applies, neither the deferred Play's 7 nor the clip's own
  // blend-out of 3.
  EXPECT_FLOAT_EQ(actor.Channel()->Current().weightRate, 1.0f / 5.0f);
  // log.nextHandler is null, so the handler uninstalls itself after one call.
  EXPECT_EQ(actor.Handler(), nullptr);

  // Now the handler only plays: its request is taken, without the root mode it asked for.
  HandlerLog second;
  second.deferred = MakeClip(50.0f, 4);
  // Set so that the null handler checked below must come from the deferred Play and not from this
  // field.
  second.nextHandler = LoggingHandler;
  InstanceRef third = MakeClip(1.0f, 5);
  AsClip(third)->next = fallback;
  actor.Play(third, 0.0f, 0.0f, LoggingHandler, &second, 0, 0, 0);
  actor.Step(2.0f);
  EXPECT_EQ(actor.Pending().Get(), second.deferred.Get());
  EXPECT_EQ(actor.Channel()->Current().rootMode, 0);
  EXPECT_EQ(actor.Channel()->Current().curve, 1);
  EXPECT_FLOAT_EQ(actor.GetTargetHeading(), 0.25f);
  EXPECT_EQ(actor.UserData(), 42u);
  EXPECT_EQ(actor.Handler(), nullptr);  // the deferred Play named no handler
}

// The handler runs but neither answers nor plays, so the clip's own successor is used, and the
// user data and handler object given to Play survive the transition.
TEST_F(ActorAnimTest, WithoutAnAnswerTheDefaultTransitionPlaysTheSuccessor) {
  ActorAnim actor(nullptr, 0);
  HandlerLog log;
  InstanceRef first = MakeClip(1.0f, 1);
  InstanceRef fallback = MakeClip(50.0f, 9);
  AsClip(first)->next = fallback;
  actor.Play(first, 0.0f, 0.0f, LoggingHandler, &log, 7, 0, 0);
  actor.Step(1.5f);
  EXPECT_EQ(log.calls, 1);
  EXPECT_EQ(actor.Pending().Get(), fallback.Get());
  EXPECT_EQ(actor.UserData(), 7u);
  EXPECT_EQ(actor.HandlerObject(), &log);
}

TEST_F(ActorAnimTest, WorldPoseIsCachedForATickAndTheLastTicksIsKeptOnlyWhenAskedFor) {
  ActorAnim actor(nullptr, 0);
  actor.Play(MakeClip(100.0f, 1), 0.0f, 0.0f, nullptr, nullptr, 0, 0, 0);
  // The first call builds the pose for this tick; the second must return the same pointer.
  const float* a = actor.GetWorldPose();
  EXPECT_EQ(actor.GetWorldPose(), a);
  EXPECT_EQ(actor.GetPreviousWorldPose(), nullptr);
  actor.Update(1.0f, false);
  ASSERT_NE(actor.GetPreviousWorldPose(), nullptr);
  // This tick's pose does not overwrite last tick's.
  EXPECT_NE(actor.GetPreviousWorldPose(), actor.GetWorldPose());
  actor.Update(1.0f, false);
  EXPECT_NE(actor.GetPreviousWorldPose(), nullptr);
  // GetPreviousWorldPose alone does not count as a request, so the tick now ending has no pose to
  // keep.
  actor.Update(1.0f, false);  // the last tick asked for nothing
  EXPECT_EQ(actor.GetPreviousWorldPose(), nullptr);
}

TEST_F(ActorAnimTest, CutAndSetPositionKeepTheChannelAndTheRootInStep) {
  ActorAnim actor(nullptr, 0);
  const float root[3] = {4.0f, 0.0f, -2.0f};
  actor.SetPosition(root);
  EXPECT_FLOAT_EQ(actor.Channel()->GetRootState()[2], -2.0f);
  actor.SetHeading(0.75f);
  // Headings wrap by whole units: 0.75 - 1 = -0.25.
  EXPECT_FLOAT_EQ(actor.GetHeading(), -0.25f);
  InstanceRef clip = MakeClip(10.0f, 1);
  HandlerLog log;
  actor.Cut(clip, LoggingHandler, &log, 5, false);
  EXPECT_EQ(actor.Pending().Get(), clip.Get());
  EXPECT_EQ(actor.Channel()->Current().instance.Get(), clip.Get());
  // Cut starts the clip from the actor's present root, so the x of 4 set above reaches it through
  // Start.
  EXPECT_FLOAT_EQ(clip->GetRootState()[0], 4.0f);
  EXPECT_EQ(actor.Handler(), LoggingHandler);
  EXPECT_EQ(actor.UserData(), 5u);
}

TEST_F(ActorAnimTest, DestroyingTheActorReturnsEveryInstanceBlock) {
  // Taken before any clip exists, so the count must return to exactly this value.
  const uint32_t before = g_sequenceInstancePool->FreeCount();
  {
    ActorAnim actor(nullptr, 0);
    InstanceRef clip = MakeClip(1.0f, 1);
    AsClip(clip)->next = MakeClip(5.0f, 2);
    actor.Play(clip, 0.0f, 0.0f, nullptr, nullptr, 0, 0, 0);
    // Drops the test's own reference, so that only the actor and its channel keep the clip alive.
    clip.Reset();
    actor.Step(2.0f);
  }
  EXPECT_EQ(g_sequenceInstancePool->FreeCount(), before);
}

}  // namespace
