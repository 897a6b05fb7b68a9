#include <gtest/gtest.h>

#include <functional>

#include <cmath>
#include <cstring>

#include "animation/actor_anim.h"
#include "animation/canned_instance.h"
#include "animation/contact.h"
#include "animation/move_group.h"
#include "animation/part_eval.h"
#include "animation/pose_handle.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "animation/tests/bank_fixture.h"
#include "animation/tests/driver_fixture.h"
#include "testkit/sequence_bank_writer.h"

using namespace Animation;

namespace {

// Clips over the driver's test animations: WALK's root moves (-2, 5) a tick facing 0; the default
// animation stands facing a quarter turn.
class CannedSample : public driver_test::Driver {
 protected:
  void SetUp() override {
    Driver::SetUp();
    d = Create();
    ASSERT_NE(d, nullptr);
    bank_fixture::Begin(8);
    testkit::BankImage img;
    // 0: WALK for 24 ticks fading out over the last 4 into the default animation from tick 20,
    // with an arm layer over ticks 0-30.
    testkit::BankSequence s;
    s.name = "walk_stop";
    testkit::BankSegment walk;
    walk.anim = "WALK";
    walk.lengthTicks = 24;
    walk.animEndAndBlend = 24;
    walk.blendOutLow = 4;
    walk.flags = 3;  // linear fade
    testkit::BankSegment stand;
    stand.anim = "AAAAAA";
    stand.startTick = 20;
    stand.lengthTicks = 20;
    stand.animEndAndBlend = 20;
    s.segments = {walk, stand};
    s.layerClips.push_back({"WALK", 4, 0, 0, 30, 0.5f});
    img.sequences.push_back(s);
    // 1: WALK alone for 10 ticks.
    img.sequences.push_back(testkit::bankClip("walk", 10, 0.0f, 0.0f, 0, "WALK"));
    img.sequences.back().tracks.clear();
    // 2: standing for 20 ticks. 1 and 2 make a pole (contact values 1 and 3) and a blended contact
    // (touching at ticks 4 and 8).
    img.sequences.push_back(testkit::bankClip("stand", 20, 0.0f, 0.0f, 0, "AAAAAA"));
    img.sequences[1].events = {testkit::bankFloatEvent(42, 0, {1.0f}), testkit::bankIntEvent(27, 4, {0, 0, 0})};
    img.sequences[2].events = {testkit::bankFloatEvent(42, 0, {3.0f}), testkit::bankIntEvent(27, 8, {0, 0, 0})};
    img.sequences.push_back(testkit::bankGroup("pole", 3, {1, 2}));
    img.sequences.push_back(testkit::bankGroup("touch", 4, {1, 2}));
    // 5, 6: a speed blend of one loop (nothing to blend) and a move group of it.
    img.sequences.push_back(testkit::bankSpeedBlend("one_loop", {{1, 0.0f, -1.0f}}));
    testkit::BankMoveKey key;
    key.index = 5;
    img.sequences.push_back(testkit::bankMoveGroup("move", {key}));
    // 7: three walking segments turning between them, the second mirrored and leading over its start
    // for longer than it plays alone (the third starts at 13, within the lead).
    testkit::BankSequence turns;
    turns.name = "walk_turns";
    for (int i = 0; i < 3; ++i) {
      static const int16_t kStarts[3] = {0, 12, 13};
      testkit::BankSegment g;
      g.anim = "WALK";
      g.startTick = kStarts[i];
      g.lengthTicks = 14;
      g.animEndAndBlend = 14;
      g.blendOutLow = 2;
      g.headingOffset = static_cast<int16_t>(i == 1 ? -3000 : 1500);
      if (i == 1) {
        g.flags = 0x30;
        g.animStartTicks = 3;
      }
      turns.segments.push_back(g);
    }
    img.sequences.push_back(turns);
    // 8: standing and walking blended by speed (0 and 1); 9: the pole (no clip of its own to sample) and
    // walking; 10: a move group of 8 and the lone loop 5.
    img.sequences.push_back(testkit::bankSpeedBlend("stand_walk", {{2, 0.0f, 0.0f}, {1, 0.0f, 1.0f}}));
    img.sequences.push_back(testkit::bankSpeedBlend("pole_walk", {{3, 0.0f, 0.0f}, {1, 0.0f, 1.0f}}));
    testkit::BankMoveKey both, lone;
    both.index = 8;
    both.maxSpeed = 1.0f;
    lone.index = 5;
    lone.maxSpeed = 1.0f;
    img.sequences.push_back(testkit::bankMoveGroup("stand_walk_move", {both, lone}));
    const char* error = nullptr;
    bank = bank_fixture::Load(img, &error);
    ASSERT_NE(bank, nullptr) << error;
  }
  void TearDown() override {
    bank_fixture::End(bank);
    Driver::TearDown();
  }
  CannedSequence* Clip(int i) { return static_cast<CannedSequence*>(bank->At(i)); }
  // Clip i played on the actor from startTime at the heading, and the actor one tick into it.
  void PlayAndStep(ActorAnim& actor, int i, float startTime, bool mirror, float heading) {
    InstanceRef ref;
    ASSERT_TRUE(SEQ_makeInstance<CannedSequenceInstance>(&ref, Clip(i), 1.0f, startTime, mirror));
    actor.Play(ref, heading, 0.0f, nullptr, nullptr, 0, 0, 0);
    actor.Update(1.0f, false);
  }
  PoseDriver* d = nullptr;
  SequenceBank* bank = nullptr;
};

TEST_F(CannedSample, RootMotionComesFromTheRootAnimation) {
  float x, y, z;
  Clip(1)->GetRootOffsetAt(4.0f, false, &x, &y, &z);
  EXPECT_FLOAT_EQ(x, -8.0f);
  EXPECT_FLOAT_EQ(z, 20.0f);
  Clip(1)->GetRootOffsetAt(4.0f, true, &x, &y, &z);
  EXPECT_FLOAT_EQ(x, 8.0f);
  // The walk's natural speed over its cycle sets the loop's speed (its animation stops moving at its
  // last key).
  auto* loop = static_cast<SpeedBlendSequence*>(bank->At(5));
  Clip(1)->GetRootOffsetAt(10.0f, false, &x, &y, &z);
  EXPECT_EQ(z, 20.0f);
  EXPECT_FLOAT_EQ(loop->entries[0].speed, std::sqrt(x * x + z * z) / 10.0f);
  EXPECT_NEAR(loop->travelAngle, std::atan2(-2.0f, 5.0f) / 6.2831853f, 1e-6f);
}

// The memo keeps a few root samples keyed by root track, side and time: two tracks asked in turn at the
// same times (one moving and facing 0, one standing a quarter turn round), each side, give each track's own
// floats, as the driver gives them.
TEST_F(CannedSample, TheMemosRootSamplesAreEachTracksOwn) {
  const CannedSequence* c = Clip(0);
  ASSERT_EQ(c->segmentCount, 2);
  const CannedSegment& walk = c->segments[0];
  const CannedSegment& stand = c->segments[1];
  ASSERT_NE(walk.anim.root, stand.anim.root);
  RootSampleMemo memo;
  for (int round = 0; round < 2; ++round)
    for (float t : {0.0f, 3.5f, 3.5f, 7.0f, 0.0f})
      for (bool mirror : {false, true})
        for (const CannedSegment* g : {&walk, &stand}) {
          EXPECT_EQ(memo.SegmentFacing(*g, mirror, t), d->RootFacingAt(g->anim.root, mirror, t)) << t;
          float x = 0, z = 0, ex = 0, ez = 0;
          memo.SegmentPosition(*g, mirror, t, &x, &z);
          d->RootOffsetAt(g->anim.root, mirror, t, &ex, &ez);
          EXPECT_EQ(x, ex) << t << " " << mirror;
          EXPECT_EQ(z, ez) << t << " " << mirror;
        }
  // The two tracks do differ where they are asked, so a mixed-up answer would show.
  EXPECT_NE(d->RootFacingAt(walk.anim.root, false, 3.5f), d->RootFacingAt(stand.anim.root, false, 3.5f));
  float wx = 0, wz = 0, sx = 0, sz = 0;
  d->RootOffsetAt(walk.anim.root, false, 3.5f, &wx, &wz);
  d->RootOffsetAt(stand.anim.root, false, 3.5f, &sx, &sz);
  EXPECT_NE(wz, sz);
}

// A playing instance's memo keeps the walk over the segments behind it: its answers must stay the clip's
// own floats, bit for bit, in every segment, inside a lead over a segment's start and mirrored.
TEST_F(CannedSample, TheMemoWalksWholeSegmentsAsTheClipDoes) {
  const CannedSequence* c = Clip(7);
  ASSERT_EQ(c->segmentCount, 3);
  for (bool mirror : {false, true}) {
    RootSampleMemo memo;
    for (float t = 0.0f; t < 45.0f; t += 0.625f) {
      float x = 0, z = 0, ex = 0, ey = 0, ez = 0;
      memo.RootOffsetAt(*c, t, mirror, &x, &z);
      c->GetRootOffsetAt(t, mirror, &ex, &ey, &ez);
      EXPECT_EQ(x, ex) << t << " " << mirror;
      EXPECT_EQ(z, ez) << t << " " << mirror;
      EXPECT_EQ(memo.HeadingAt(*c, t, mirror), c->GetHeadingAt(t, mirror)) << t << " " << mirror;
    }
    // Asked back inside an earlier segment after a later one, as a new step of a replayed clip may.
    for (float t : {30.0f, 14.0f, 3.0f, 26.0f}) {
      float x = 0, z = 0, ex = 0, ey = 0, ez = 0;
      memo.RootOffsetAt(*c, t, mirror, &x, &z);
      c->GetRootOffsetAt(t, mirror, &ex, &ey, &ez);
      EXPECT_EQ(x, ex) << t;
      EXPECT_EQ(z, ez) << t;
    }
  }
  // The clip does move and turn, so the comparison above has something to compare.
  float x, y, z;
  c->GetRootOffsetAt(40.0f, false, &x, &y, &z);
  EXPECT_GT(std::fabs(x) + std::fabs(z), 10.0f);
  EXPECT_NE(c->GetHeadingAt(30.0f, false), c->GetHeadingAt(5.0f, false));
}

TEST_F(CannedSample, TheFadingSegmentBlendsUnderTheNextOne) {
  PoseHandle* h = POSE_allocHandle(nullptr, 3);
  const uint32_t freeHandles = d->Pools()->List()->FreeCount(PoseLists::HandleClass());
  Clip(0)->Sample(0.1f, false, 23.0f, h, nullptr, true);
  ASSERT_NE(h->parts[0], nullptr);
  ASSERT_EQ(h->parts[0]->kind, kNodeBlend);
  // A quarter of the fade left: the linear curve gives the walk 0.25 and the next segment 0.75.
  EXPECT_FLOAT_EQ(h->parts[0]->blend.weight, 0.75f);
  EXPECT_EQ(h->parts[0]->blend.first->anim.time, 23.0f);
  EXPECT_EQ(h->parts[0]->blend.second->anim.time, 3.0f);
  EXPECT_FLOAT_EQ(h->parts[0]->blend.first->anim.heading, 0.1f);
  EXPECT_EQ(d->Pools()->List()->FreeCount(PoseLists::HandleClass()), freeHandles);
  // The arm layer plays at half rate; the face and the other hand go back to their defaults.
  ASSERT_NE(h->parts[2], nullptr);
  EXPECT_EQ(h->parts[2]->kind, kNodeStatic);
  EXPECT_FLOAT_EQ(h->parts[2]->still.time, 11.5f);
  EXPECT_EQ(h->parts[1]->kind, kNodeDefaultPart);
  EXPECT_EQ(h->parts[3]->kind, kNodeDefaultPart);
  POSE_freeHandle(nullptr, h);

  // At the previous segment's end nothing blends; mirrored, the layer goes to the other hand.
  h = POSE_allocHandle(nullptr, 3);
  Clip(0)->Sample(0.0f, true, 24.0f, h, nullptr, true);
  ASSERT_NE(h->parts[0], nullptr);
  EXPECT_EQ(h->parts[0]->kind, kNodeAnimation);
  EXPECT_EQ(h->parts[0]->anim.time, 4.0f);
  EXPECT_EQ(h->parts[0]->anim.mirror, 1);
  ASSERT_NE(h->parts[3], nullptr);
  EXPECT_EQ(h->parts[3]->kind, kNodeStatic);
  EXPECT_EQ(h->parts[2]->kind, kNodeDefaultPart);
  POSE_freeHandle(nullptr, h);
}

TEST_F(CannedSample, AnInstanceSamplesFromItsStartHeading) {
  InstanceRef ref;
  ASSERT_TRUE(SEQ_makeInstance<CannedSequenceInstance>(&ref, Clip(1), 1.0f, 2.0f, false));
  const float origin[3] = {0, 0, 0};
  ref->Start(origin, 0.3f);
  ref->Advance(3.0f);
  PoseHandle* h = POSE_allocHandle(nullptr, 3);
  ref->Sample(h, nullptr, 0);
  ASSERT_NE(h->parts[0], nullptr);
  EXPECT_EQ(h->parts[0]->anim.time, 5.0f);
  EXPECT_FLOAT_EQ(h->parts[0]->anim.heading, 0.3f);
  EXPECT_EQ(h->parts[2], nullptr);  // no layers asked for
  POSE_freeHandle(nullptr, h);
}

// The world pose samples the body alone: it must be the body of the whole sample (layers and all), and
// it follows the clip's joint curves from tick to tick.
TEST_F(CannedSample, TheWorldPoseIsTheWholeSamplesBodyAndFollowsTheClip) {
  ActorAnim actor(nullptr, 3);
  InstanceRef ref;
  ASSERT_TRUE(SEQ_makeInstance<CannedSequenceInstance>(&ref, Clip(0), 1.0f, 0.0f, false));
  actor.Play(ref, 0.2f, 0.0f, nullptr, nullptr, 0, 0, 0);
  float before[26 * 16];
  for (int tick = 0; tick < 3; ++tick) {
    actor.Update(2.0f, false);
    // By hand: the sample with its layers, evaluated for the body, at the actor's place.
    Pose* pose = POSE_allocPose(nullptr);
    ASSERT_NE(pose, nullptr);
    POSE_evaluate(nullptr, actor.Sample(1), pose, false, 0.05f);
    float expect[26 * 16];
    const Vec3 at = {actor.Position()[0], actor.Position()[1], actor.Position()[2]};
    POSE_worldMatrices(pose, &at, expect);
    POSE_freePose(nullptr, pose);
    actor.ReleaseSample();
    const float* world = actor.GetWorldPose();
    EXPECT_EQ(std::memcmp(world, expect, sizeof expect), 0) << tick;
    // The walk's curves move the knee (joint 19) between ticks.
    if (tick > 0) EXPECT_NE(std::memcmp(world + 16 * 19, before + 16 * 19, 64), 0) << tick;
    std::memcpy(before, world, sizeof before);
  }
}

// The world pose of a tick by hand: the sample (with its layers, or of the body alone as the tick's world
// pose samples it with flags 0) evaluated for the body at the actor's place.
void WholeWorldPose(ActorAnim& actor, float out[26 * 16], int32_t flags = 1) {
  Pose* pose = POSE_allocPose(nullptr);
  ASSERT_NE(pose, nullptr);
  POSE_evaluate(nullptr, actor.Sample(flags), pose, false, 0.05f);
  const Vec3 at = {actor.Position()[0], actor.Position()[1], actor.Position()[2]};
  POSE_worldMatrices(pose, &at, out);
  POSE_freePose(nullptr, pose);
  actor.ReleaseSample();
}

// A reader of a few joints gets them without the rest; the rest asked for later in the tick, and last
// tick's pose asked for in the next, are bit for bit that tick's whole pose (a mirrored clip fading into
// another, so that blends are evaluated too).
TEST_F(CannedSample, AFewJointsNowAndTheWholePoseLaterAreTheTicksOwnPose) {
  ActorAnim actor(nullptr, 3);
  InstanceRef ref;
  ASSERT_TRUE(SEQ_makeInstance<CannedSequenceInstance>(&ref, Clip(0), 1.0f, 0.0f, true));
  actor.Play(ref, 0.2f, 0.0f, nullptr, nullptr, 0, 0, 0);
  float expect[26 * 16], last[26 * 16];
  for (int tick = 0; tick < 14; ++tick) {
    actor.Update(2.0f, false);
    WholeWorldPose(actor, expect);
    if (tick > 0 && tick % 2 == 0) {
      const float* previous = actor.GetPreviousWorldPose();
      ASSERT_NE(previous, nullptr);
      EXPECT_EQ(std::memcmp(previous, last, sizeof last), 0) << tick;
    }
    EXPECT_EQ(std::memcmp(actor.GetWorldJoints(3), expect, 4 * 64), 0) << tick;
    if (tick % 3 == 0) EXPECT_EQ(std::memcmp(actor.GetWorldPose(), expect, sizeof expect), 0) << tick;
    std::memcpy(last, expect, sizeof last);
  }
}

// Last tick's pose is evaluated with the animation it was sampled with, although the evaluator that
// played it has since been given to another animation.
TEST_F(CannedSample, LastTicksPoseKeepsItsAnimationWhenItsEvaluatorPlaysAnother) {
  ActorAnim actor(nullptr, 3);
  PlayAndStep(actor, 1, 0.0f, false, 0.0f);
  float expect[26 * 16];
  WholeWorldPose(actor, expect);
  actor.GetWorldJoints(0);
  actor.Update(1.0f, false);
  actor.HandleCache()->Clear();  // its leaves go, their evaluators back to the pool
  const AnimationPair walk = d->FindAnimationPair("WALK", false), stand = d->FindAnimationPair("AAAAAA", false);
  EvaluatorSlot* taken[4];
  for (EvaluatorSlot*& slot : taken) slot = d->TakeEvaluator(stand.animation);
  driver_test::g_seen = driver_test::Seen{};
  const float* previous = actor.GetPreviousWorldPose();
  ASSERT_NE(previous, nullptr);
  EXPECT_EQ(std::memcmp(previous, expect, sizeof expect), 0);
  EXPECT_EQ(driver_test::g_seen.animation, walk.animation);
  for (EvaluatorSlot* slot : taken) d->GiveEvaluator(slot);
}

// Before images go (a cut-scene's, or the driver's), every pose sampled and not yet evaluated whole is
// evaluated: read afterwards, this tick's and last tick's poses need no evaluator and are theirs.
TEST_F(CannedSample, SettlingEvaluatesTheSampledPosesBeforeTheirAnimationsGo) {
  ActorAnim actor(nullptr, 3);
  InstanceRef ref;
  ASSERT_TRUE(SEQ_makeInstance<CannedSequenceInstance>(&ref, Clip(1), 1.0f, 0.0f, false));
  actor.Play(ref, 0.0f, 0.0f, nullptr, nullptr, 0, 0, 0);
  float before[26 * 16], now[26 * 16];
  actor.Update(1.0f, false);
  WholeWorldPose(actor, before);
  actor.GetWorldJoints(0);
  actor.Update(1.0f, false);
  WholeWorldPose(actor, now);
  actor.GetWorldJoints(3);
  ActorAnim::SettleSampledPoses();
  const int calls = driver_test::g_seen.calls;
  EXPECT_EQ(std::memcmp(actor.GetWorldPose(), now, sizeof now), 0);
  EXPECT_EQ(std::memcmp(actor.GetPreviousWorldPose(), before, sizeof before), 0);
  EXPECT_EQ(driver_test::g_seen.calls, calls);
}

// A body asked for in a tick and read only in the next, as last tick's pose (its instances have moved on
// and the body was sampled again meanwhile, taking its cached leaves), is the pose the tick's own sample
// gives: for the kinds whose sample waits for a reader (a mirrored clip fading between its segments, a
// move group between its keys and between its loops' speeds, a channel fading from one into the other)
// and for a kind sampled at once (a blended contact).
TEST_F(CannedSample, ABodyAskedForAndReadOnlyNextTickIsThatTicksOwn) {
  auto* group = static_cast<MoveGroupSequence*>(bank->At(10));
  ASSERT_GE(group->keyCount, 2);
  const float between = 0.5f * (group->keys[0].travelKey + group->keys[1].travelKey);
  auto moveGroup = [&](InstanceRef* ref) {
    // The angle between heading and travel is minus the heading offset.
    return SEQ_makeInstance<MoveGroupInstance>(ref, group, -between, 0.5f, 0.3f);
  };
  struct Case {
    const char* name;
    std::function<void(ActorAnim&, int tick)> play;  // before the tick's update
  };
  const Case cases[] = {
      {"a mirrored clip over its fade",
       [&](ActorAnim& a, int tick) {
         InstanceRef ref;
         if (tick == 0 && SEQ_makeInstance<CannedSequenceInstance>(&ref, Clip(0), 1.0f, 16.0f, true))
           a.Play(ref, 0.2f, 0.0f, nullptr, nullptr, 0, 0, 0);
       }},
      {"a move group between its keys, driven",
       [&](ActorAnim& a, int tick) {
         InstanceRef ref;
         if (tick == 0 && moveGroup(&ref)) a.Play(ref, 0.1f, 0.0f, nullptr, nullptr, 0, 0, 0);
         // Its owner sets its phase and turns its facing every tick (the angle to the keys follows).
         auto* m = static_cast<MoveGroupInstance*>(a.Channel()->Current().instance.Get());
         m->SetPhase(0.1f * static_cast<float>(tick));
         m->SetFacing(0.1f + 0.01f * static_cast<float>(tick));
       }},
      {"a channel fading from a move group into a clip",
       [&](ActorAnim& a, int tick) {
         InstanceRef ref;
         if (tick == 0 && moveGroup(&ref)) a.Play(ref, 0.1f, 0.0f, nullptr, nullptr, 0, 0, 0);
         if (tick == 2 && SEQ_makeInstance<CannedSequenceInstance>(&ref, Clip(7), 1.0f, 0.0f, false))
           a.Play(ref, -0.3f, 6.0f, nullptr, nullptr, 0, 1, 0);
       }},
      {"a blended contact",
       [&](ActorAnim& a, int tick) {
         InstanceRef ref;
         if (tick == 0 &&
             SEQ_makeInstance<BlendedContactInstance>(&ref, static_cast<BlendedContactSequence*>(bank->At(4)), 6, false))
           a.Play(ref, 0.0f, 0.0f, nullptr, nullptr, 0, 0, 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ActorAnim actor(nullptr, 3);
    float expect[26 * 16], last[26 * 16];
    for (int tick = 0; tick < 9; ++tick) {
      c.play(actor, tick);
      actor.Update(1.0f, false);
      WholeWorldPose(actor, expect, 0);
      if (tick > 0) {
        const float* previous = actor.GetPreviousWorldPose();
        ASSERT_NE(previous, nullptr) << tick;
        EXPECT_EQ(std::memcmp(previous, last, sizeof last), 0) << tick;
      }
      // Every other tick a few of this tick's joints are read at once as well.
      if (tick % 2 == 1) EXPECT_EQ(std::memcmp(actor.GetWorldJoints(3), expect, 4 * 64), 0) << tick;
      else actor.SampleThisTick();
      std::memcpy(last, expect, sizeof last);
    }
  }
}

// A body asked for and not yet read plays its bank's sequences: it is built before the bank goes, and
// read afterwards it is the tick's own pose, with nothing left to evaluate.
TEST_F(CannedSample, ABodyNotYetReadIsBuiltBeforeItsBankGoes) {
  ActorAnim actor(nullptr, 3);
  PlayAndStep(actor, 0, 20.0f, false, 0.2f);
  float expect[26 * 16];
  WholeWorldPose(actor, expect, 0);
  actor.SampleThisTick();
  bank->Unload();
  const int calls = driver_test::g_seen.calls;
  EXPECT_EQ(std::memcmp(actor.GetWorldPose(), expect, sizeof expect), 0);
  EXPECT_EQ(driver_test::g_seen.calls, calls);
}

TEST_F(CannedSample, AMoveGroupOfOneLoopStandsInTheDefaultPoseTurned) {
  InstanceRef ref;
  ASSERT_TRUE(SEQ_makeInstance<MoveGroupInstance>(&ref, static_cast<MoveGroupSequence*>(bank->At(6)), 0.0f, 0.5f,
                                                  0.0f));
  const float origin[3] = {0, 0, 0};
  ref->Start(origin, 0.2f);
  PoseHandle* h = POSE_allocHandle(nullptr, 3);
  ref->Sample(h, nullptr, 0);
  // The move group's turn to the facing on top of the loop's own quarter turn back.
  ASSERT_NE(h->parts[0], nullptr);
  ASSERT_EQ(h->parts[0]->kind, kNodeTurned);
  EXPECT_FLOAT_EQ(h->parts[0]->turned.angle, 0.2f);
  ASSERT_EQ(h->parts[0]->turned.child->kind, kNodeBlend);
  POSE_freeHandle(nullptr, h);
}

// Sampled for the body alone into an empty handle, a speed blend or move group at a weight that leaves a
// side out samples the kept side only, and the pose is the one the blend of both sides gives (a handle
// already holding a part takes that way), bit for bit, at either tolerance. A kept side that gives no body
// gives way to the other side.
TEST_F(CannedSample, ASideOfWeightZeroIsNotSampledAndThePoseIsTheBlendsOfBoth) {
  auto both = [&](const std::function<void(PoseHandle*)>& sample) {
    PoseHandle* h = POSE_allocHandle(nullptr, 3);
    PoseHandle* ref = POSE_allocHandle(nullptr, 3);
    ASSERT_NE(POSE_resetPart(nullptr, ref, 2), nullptr);  // not empty: both sides are sampled and blended
    sample(h);
    sample(ref);
    for (float tolerance : {0.05f, 0.0f}) {
      Pose a, b;
      POSE_setBindPose(&a);
      POSE_setBindPose(&b);
      POSE_evaluate(nullptr, h, &a, false, tolerance);
      POSE_evaluate(nullptr, ref, &b, false, tolerance);
      EXPECT_EQ(std::memcmp(a.joints, b.joints, sizeof(Joint) * kBodyJoints), 0) << "tolerance " << tolerance;
    }
    POSE_freeHandle(nullptr, h);
    POSE_freeHandle(nullptr, ref);
  };
  auto* blend = static_cast<SpeedBlendSequence*>(bank->At(8));
  for (float speed : {0.0f, 1.0f, 1.5f, 0.25f}) {
    SCOPED_TRACE(testing::Message() << "speed " << speed);
    blend->SelectBracket(speed);
    both([&](PoseHandle* h) { blend->Sample(h, 0.3f, nullptr, 0); });
  }
  // At speed 0 the pole (which samples nothing) is the side kept: the walk stands in.
  auto* pole = static_cast<SpeedBlendSequence*>(bank->At(9));
  pole->SelectBracket(0.0f);
  PoseHandle* h = POSE_allocHandle(nullptr, 3);
  pole->Sample(h, 0.3f, nullptr, 0);
  ASSERT_NE(h->parts[0], nullptr);
  ASSERT_EQ(h->parts[0]->kind, kNodeTurned);
  ASSERT_EQ(h->parts[0]->turned.child->kind, kNodeAnimation);
  EXPECT_EQ(h->parts[0]->turned.child->anim.rootAnimation, d->FindAnimationPair("WALK", true).root);
  POSE_freeHandle(nullptr, h);

  auto* group = static_cast<MoveGroupSequence*>(bank->At(10));
  ASSERT_GE(group->keyCount, 2);
  const float onKey = group->keys[0].travelKey, between = 0.5f * (group->keys[0].travelKey + group->keys[1].travelKey);
  for (float angle : {onKey, between}) {
    SCOPED_TRACE(testing::Message() << "angle " << angle);
    group->SelectKeys(angle);
    const bool keyed = group->weight <= 0.0f || group->weight >= 1.0f;
    EXPECT_EQ(keyed, angle == onKey);
    both([&](PoseHandle* hh) { group->SampleAt(0.1f, hh, 0.5f, 0.3f, angle, nullptr, 0); });
  }
}

TEST_F(CannedSample, PolesAndBlendedContactsBlendTheirTwoMembers) {
  // Halfway between the contact values: both at the same time, half each.
  PoseHandle* h = POSE_allocHandle(nullptr, 3);
  static_cast<ContactPoleSequence*>(bank->At(3))->Sample(2.0f, 0.1f, false, 4.0f, h, nullptr, 0);
  ASSERT_NE(h->parts[0], nullptr);
  ASSERT_EQ(h->parts[0]->kind, kNodeBlend);
  EXPECT_FLOAT_EQ(h->parts[0]->blend.weight, 0.5f);
  EXPECT_EQ(h->parts[0]->blend.first->anim.time, 4.0f);
  EXPECT_EQ(h->parts[0]->blend.second->anim.time, 4.0f);
  POSE_freeHandle(nullptr, h);
  // Halfway between the touches, at tick 6: each member is read where its own touch falls at 6.
  h = POSE_allocHandle(nullptr, 3);
  static_cast<BlendedContactSequence*>(bank->At(4))->Sample(6, 0.0f, false, 6.0f, h, nullptr, 0);
  ASSERT_NE(h->parts[0], nullptr);
  ASSERT_EQ(h->parts[0]->kind, kNodeBlend);
  EXPECT_FLOAT_EQ(h->parts[0]->blend.weight, 0.5f);
  EXPECT_FLOAT_EQ(h->parts[0]->blend.first->anim.time, 4.0f);
  EXPECT_FLOAT_EQ(h->parts[0]->blend.second->anim.time, 8.0f);
  POSE_freeHandle(nullptr, h);
}

}  // namespace
