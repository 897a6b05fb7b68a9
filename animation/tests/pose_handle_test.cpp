#include <cstring>

#include "animation/pose_handle.h"
#include "animation/tests/driver_fixture.h"

using namespace Animation;
using driver_test::g_seen;

namespace {

class Handles : public driver_test::Driver {
 protected:
  void SetUp() override {
    Driver::SetUp();
    d = Create();
    ASSERT_NE(d, nullptr);
    walk = d->FindAnimationPair("WALK", true);
    stand = d->FindAnimationPair("AAAAAA", true);
    ASSERT_TRUE(list.Create(nullptr));
    ASSERT_TRUE(other.Create(nullptr));
  }
  void TearDown() override {
    list.Destroy();
    other.Destroy();
    Driver::TearDown();
  }
  // A handle whose body plays an animation at a tick time.
  PoseHandle* Playing(const AnimationPair& anim, float time) {
    PoseHandle* h = POSE_allocHandle(nullptr, 3);
    PoseNode* leaf = POSE_makeLeaf(nullptr, 1, anim, 0);
    POSE_setPart(nullptr, h, 1, leaf, 0.0f, false, time);
    POSE_releaseNode(nullptr, leaf);  // the handle holds it now
    return h;
  }
  PoseDriver* d = nullptr;
  AnimationPair walk, stand;
  ActorAnimHandleList list, other;
};

}  // namespace

TEST_F(Handles, BlendToleranceSkipsANearlyFinishedBlend) {
  Pose pose;
  POSE_setBindPose(&pose);
  for (float tolerance : {0.05f, 0.0f}) {
    SCOPED_TRACE(tolerance);
    PoseHandle* a = Playing(walk, 2.0f);
    PoseHandle* b = Playing(stand, 4.0f);
    POSE_blend(nullptr, a, b, 0.97f);
    EXPECT_EQ(b->parts[0], nullptr);
    ASSERT_EQ(a->parts[0]->kind, kNodeBlend);
    EXPECT_EQ(a->parts[0]->blend.lastJoint, 25);
    g_seen = driver_test::Seen{};
    EXPECT_EQ(POSE_evaluate(nullptr, a, &pose, true, tolerance), 3u);
    if (tolerance > 0.0f) {
      EXPECT_EQ(g_seen.calls, 1);
      EXPECT_EQ(g_seen.time, 2.0f);  // the second child alone, at half its tick time
      EXPECT_EQ(pose.joints[1].rotation[0], 2008.0f);
    } else {
      EXPECT_EQ(g_seen.calls, 2);
      EXPECT_NE(pose.joints[1].rotation[0], 2008.0f);
    }
    const int32_t before = d->FreeEvaluatorCount();
    POSE_freeHandle(nullptr, a);
    POSE_freeHandle(nullptr, b);
    EXPECT_EQ(d->FreeEvaluatorCount(), before + 2);  // both leaves gave their evaluators back
  }
}

// A weight that leaves a side out at any tolerance (0 or less, 1 or more) keeps the other side alone in
// the blend's place and gives the dropped side's evaluator back; the pose is bit for bit the one a blend
// node of that weight evaluates to. A side without the part still gives way to the other side's.
TEST_F(Handles, AWeightOutsideTheOpenRangeKeepsOneSideAsTheBlendNodeWould) {
  const struct {
    float weight;
    bool second;
  } cases[] = {{-0.25f, false}, {0.0f, false}, {-0.0f, false}, {1.0f, true}, {1.25f, true}};
  for (const auto& c : cases)
    for (float tolerance : {0.05f, 0.0f}) {
      SCOPED_TRACE(testing::Message() << "weight " << c.weight << " tolerance " << tolerance);
      // The blend node a blend of any weight made before: evaluated for the expected pose.
      PoseHandle* nodeA = Playing(walk, 2.0f);
      PoseHandle* nodeB = Playing(stand, 4.0f);
      PoseNode* blend = d->Pools()->AllocNode();
      ASSERT_NE(blend, nullptr);
      blend->kind = kNodeBlend;
      blend->blend.weight = c.weight;
      blend->blend.first = nodeA->parts[0];
      blend->blend.second = nodeB->parts[0];
      PartJoints(0, &blend->blend.firstJoint, &blend->blend.lastJoint);
      nodeA->parts[0] = blend;
      nodeB->parts[0] = nullptr;
      Pose expect;
      POSE_setBindPose(&expect);
      POSE_evaluate(nullptr, nodeA, &expect, true, tolerance);

      PoseHandle* a = Playing(walk, 2.0f);
      PoseHandle* b = Playing(stand, 4.0f);
      PoseNode* kept = c.second ? b->parts[0] : a->parts[0];
      const int32_t before = d->FreeEvaluatorCount();
      POSE_blend(nullptr, a, b, c.weight);
      EXPECT_EQ(a->parts[0], kept);
      EXPECT_EQ(b->parts[0], nullptr);
      EXPECT_EQ(d->FreeEvaluatorCount(), before + 1);  // the dropped side's leaf gave its evaluator back
      Pose pose;
      POSE_setBindPose(&pose);
      POSE_evaluate(nullptr, a, &pose, true, tolerance);
      EXPECT_EQ(std::memcmp(&pose, &expect, sizeof pose), 0);
      POSE_freeHandle(nullptr, a);
      POSE_freeHandle(nullptr, b);
      POSE_freeHandle(nullptr, nodeA);
      POSE_freeHandle(nullptr, nodeB);
    }
  // The first side has no body: the second's is taken whatever the weight.
  PoseHandle* a = POSE_allocHandle(nullptr, 3);
  PoseHandle* b = Playing(stand, 4.0f);
  PoseNode* theirs = b->parts[0];
  POSE_blend(nullptr, a, b, 0.0f);
  EXPECT_EQ(a->parts[0], theirs);
  POSE_freeHandle(nullptr, a);
  POSE_freeHandle(nullptr, b);
}

TEST_F(Handles, CacheHandsAnEntryOutOncePerUpdate) {
  AnimHandleCache* body = list.GetCache(1);
  PoseNode* first = body->GetNode(walk, 0);
  ASSERT_NE(first, nullptr);
  // The same actor asking again in the same update gets a second leaf; another actor its own.
  PoseNode* second = body->GetNode(walk, 0);
  EXPECT_NE(second, first);
  PoseNode* theirs = other.GetCache(1)->GetNode(walk, 0);
  EXPECT_NE(theirs, first);
  EXPECT_NE(theirs, second);
  list.Age();
  // After an update both entries hit once each; a third request builds again.
  PoseNode* hit = body->GetNode(walk, 0);
  PoseNode* hit2 = body->GetNode(walk, 0);
  EXPECT_EQ(hit, first);
  EXPECT_EQ(hit2, second);
  PoseNode* third = body->GetNode(walk, 0);
  EXPECT_NE(third, first);
  EXPECT_NE(third, second);
}

TEST_F(Handles, FaceEntriesExpireBodyEntriesDoNot) {
  const AnimationPair face = d->FindAnimationPair("FACEDFLT", false);
  ASSERT_NE(list.GetCache(2)->GetNode(face, 0), nullptr);
  ASSERT_NE(list.GetCache(1)->GetNode(walk, 0), nullptr);
  const int32_t takenByBody = d->FreeEvaluatorCount();
  for (int i = 0; i < 20; ++i) list.Age();
  EXPECT_NE(list.GetCache(2)->At(0).node, nullptr);  // 20 updates old: kept
  list.Age();
  EXPECT_EQ(list.GetCache(2)->At(0).node, nullptr);  // 21: dropped
  for (int i = 0; i < 100; ++i) list.Age();
  EXPECT_NE(list.GetCache(1)->At(0).node, nullptr);
  EXPECT_EQ(d->FreeEvaluatorCount(), takenByBody);
  list.Clear();
  EXPECT_EQ(d->FreeEvaluatorCount(), takenByBody + 1);
}

TEST_F(Handles, StaticPartsMergeAndHandsFollowTheMirror) {
  const AnimationPair face = d->FindAnimationPair("FACEDFLT", false);
  PoseHandle* a = POSE_allocHandle(nullptr, 0);
  PoseHandle* b = POSE_allocHandle(nullptr, 0);
  PoseNode* fa = POSE_makeLeaf(nullptr, 2, face, 0);
  PoseNode* fb = POSE_makeLeaf(nullptr, 2, face, 0);
  POSE_setPart(nullptr, a, 2, fa, 0, false, 1.0f);
  POSE_setPart(nullptr, b, 2, fb, 0, false, 1.0005f);
  POSE_blend(nullptr, a, b, 0.5f);
  EXPECT_EQ(a->parts[1], fa);  // one node kept, no blend built
  EXPECT_EQ(b->parts[1], nullptr);

  // Flag 4 takes the first hand slot unmirrored and the second mirrored; flag 8 the other way round.
  PoseNode* h4 = POSE_makeLeaf(nullptr, 4, face, 0);
  PoseNode* h8 = POSE_makeLeaf(nullptr, 8, face, 0);
  POSE_setPart(nullptr, a, 4, h4, 0, true, 0.0f);
  POSE_setPart(nullptr, a, 8, h8, 0, true, 0.0f);
  EXPECT_EQ(a->parts[3], h4);
  EXPECT_EQ(a->parts[2], h8);

  // A flag-8 pose mirrored fills the right hand (46-50) with its evaluator's output.
  Pose pose;
  POSE_setBindPose(&pose);
  POSE_evaluate(nullptr, a, &pose, true, 0.0f);
  EXPECT_EQ(g_seen.instance, d->HandEvaluatorL());  // slot 3 (flag 4 mirrored) is evaluated last
  EXPECT_EQ(pose.joints[46].rotation[0], 248.0f);
  EXPECT_EQ(pose.joints[41].rotation[0], 228.0f);

  // Only the first part when not all are asked for; face and hands then take their defaults.
  POSE_setPart(nullptr, a, 1, POSE_makeLeaf(nullptr, 1, walk, 0), 0, false, 0.0f);
  POSE_evaluate(nullptr, a, &pose, false, 0.0f);
  EXPECT_EQ(pose.joints[41].rotation[0], BindPoseEntry(41)[0]);
  EXPECT_EQ(pose.joints[30].rotation[0], BindPoseEntry(30)[0]);
  POSE_freeHandle(nullptr, a);
  POSE_freeHandle(nullptr, b);
}

TEST_F(Handles, TurnedAndDefaultParts) {
  PoseHandle* h = POSE_allocHandle(nullptr, 0);
  EXPECT_EQ(POSE_turnBody(nullptr, h, 0.25f), nullptr);  // nothing to turn
  ASSERT_NE(POSE_resetPart(nullptr, h, 0), nullptr);
  PoseNode* turned = POSE_turnBody(nullptr, h, 0.5f);
  ASSERT_NE(turned, nullptr);
  EXPECT_EQ(h->parts[0], turned);
  Pose pose;
  POSE_setBindPose(&pose);
  pose.joints[3].rotation[0] = 5.0f;
  POSE_evaluate(nullptr, h, &pose, true, 0.0f);
  EXPECT_EQ(pose.joints[3].rotation[0], BindPoseEntry(3)[0]);
  // Half a turn about y moves the root's x and z to the other side.
  EXPECT_NEAR(pose.joints[0].translation[0], -BindPoseEntry(0)[4], 1e-5f);
  POSE_freeHandle(nullptr, h);
}

TEST_F(Handles, ALeafSetTwiceIsHeldOnce) {
  const int32_t free = d->FreeEvaluatorCount();
  PoseHandle* h = POSE_allocHandle(nullptr, 0);
  PoseNode* leaf = POSE_makeLeaf(nullptr, 1, walk, 0);
  POSE_setPart(nullptr, h, 1, leaf, 0, false, 1.0f);
  POSE_setPart(nullptr, h, 1, leaf, 0, false, 2.0f);
  EXPECT_EQ(leaf->anim.time, 2.0f);
  POSE_releaseNode(nullptr, leaf);
  EXPECT_EQ(d->FreeEvaluatorCount(), free - 1);
  POSE_freeHandle(nullptr, h);
  EXPECT_EQ(d->FreeEvaluatorCount(), free);
}
