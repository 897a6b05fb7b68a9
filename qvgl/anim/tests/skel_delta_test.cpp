#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "qvgl/anim/skel_delta.h"
#include "qvgl/anim/tests/eval_fixture.h"

using namespace QvglAnim;
using namespace anim_test;

namespace {

using Q = std::array<float, 4>;

struct DeltaClip {
  uint16_t lastFrame = 3;
  uint32_t times = 0, rot = 0, trans = 0, other = 0, constRot = 0, constTrans = 0, constOther = 0;
};

uint32_t PutClip(Image& img, const DeltaClip& c) {
  uint32_t at = img.Take(40, 4);
  img.U16(at + 10, c.lastFrame);
  const uint32_t fields[7] = {c.times, c.rot, c.trans, c.other, c.constRot, c.constTrans, c.constOther};
  for (uint32_t i = 0; i < 7; ++i) img.U32(at + 12 + 4 * i, fields[i]);
  return at;
}

class QvglSkelDelta : public EvalTest {
 protected:
  // Bones 0 (left, mirrors onto 1), 1 and 2 (centre); rotations at 0, 4, 8, translations at 12, 16, 20.
  void Build(LinkedImage& li) {
    body = MakeBody(li.img, {-1, 0, 0}, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, false, {4, 0, 8, 16, 12, 20});
  }
  void Bind(Instance& inst, LinkedImage& li, uint32_t clip) {
    inst.Bind(0, &time);
    inst.Bind(1, li.At(body.pose));
    inst.Bind(2, li.At(clip));
    inst.Bind(3, &mirror);
  }
  // Capacities R, T, O, M.
  void Init(Instance& inst, uint16_t r = 4, uint16_t t = 6, uint16_t o = 2, uint16_t m = 16) {
    alignas(4) uint8_t data[16] = {};
    const uint16_t caps[4] = {m, r, t, o};
    std::memcpy(data + 8, caps, 8);
    // Init data lives in loaded images; one outside an image leaves the capacities 0.
    LinkedImage init;
    uint32_t at = init.img.Take(16, 4);
    std::memcpy(init.img.At(at), data, 16);
    init.Link();
    SkelDeltaAnimEval::Init(init.At(at), inst.get());
  }
  static uint32_t Size(uint32_t r = 4, uint32_t t = 6, uint32_t o = 2, uint32_t m = 16) {
    return SkelDeltaAnimEval::InstanceSize(r, t, o, m) - 124;
  }
  const float* Pose(LinkedImage& li) { return li.F(body.pose + 16); }

  Body body;
  float time = 0;
  uint8_t mirror = 0;
};

const Q kA = {0.1f, 0.2f, 0.3f, 0.9f}, kB = {0.3f, 0.2f, 0.1f, 0.9f}, kC = {0, 0.6f, 0, 0.8f};

TEST_F(QvglSkelDelta, InterpolatesEveryGroupAndDecodesOneRowPerKeyWhilePlaying) {
  LinkedImage li;
  Build(li);
  DeltaClip c;
  c.times = li.img.KeyTimes(false, {});
  c.rot = li.img.DeltaQKeys({0}, {{kA}, {kB}, {kA}, {kB}});
  c.trans = li.img.DeltaF1Keys({12, 13, 14}, {{1, 2, 3}, {3, 2, 1}, {5, 5, 5}, {7, 7, 7}});
  c.other = li.img.DeltaF1Keys({23}, {{10}, {20}, {30}, {40}});
  c.constRot = li.img.ConstQuats({8}, {kC});
  c.constTrans = li.img.ConstFloats({20, 21, 22}, {4, 5, 6});
  uint32_t clip = PutClip(li.img, c);
  li.Link();
  Instance inst(5, Size());
  Bind(inst, li, clip);
  Init(inst);

  time = 0.5f;
  SkelDeltaAnimEval::Evaluate(inst.get());
  const float* p = Pose(li);
  EXPECT_NEAR(p[0], Q12(0.1f) + 0.5f * (Q12(0.3f) - Q12(0.1f)), 1e-6f);
  EXPECT_NEAR(p[3], Q12(0.9f), 1e-6f);
  EXPECT_FLOAT_EQ(p[12], 2.0f);
  EXPECT_FLOAT_EQ(p[14], 2.0f);
  EXPECT_FLOAT_EQ(p[23], 15.0f);
  EXPECT_NEAR(p[9], Q12(0.6f), 1e-6f);
  EXPECT_FLOAT_EQ(p[21], 5.0f);

  // The same keys again decode nothing; the next key decodes one row per group.
  uint64_t rows = SkelDeltaAnimEval::RowsDecoded();
  time = 0.75f;
  SkelDeltaAnimEval::Evaluate(inst.get());
  EXPECT_EQ(SkelDeltaAnimEval::RowsDecoded(), rows);
  EXPECT_FLOAT_EQ(p[12], 2.5f);
  time = 1.5f;
  SkelDeltaAnimEval::Evaluate(inst.get());
  EXPECT_EQ(SkelDeltaAnimEval::RowsDecoded(), rows + 3);
  EXPECT_FLOAT_EQ(p[12], 4.0f);
  EXPECT_FLOAT_EQ(p[23], 25.0f);

  // Mirrored, without a mask: rotations and translations go to their mirror vectors.
  mirror = 1;
  time = 0.0f;
  SkelDeltaAnimEval::Evaluate(inst.get());
  EXPECT_NEAR(p[4], -Q12(0.1f), 1e-6f);
  EXPECT_NEAR(p[6], Q12(0.3f), 1e-6f);
  EXPECT_FLOAT_EQ(p[16], 1.0f);
  EXPECT_FLOAT_EQ(p[18], -3.0f);
  EXPECT_FLOAT_EQ(p[22], -6.0f);  // a constant centre translation: z negated
  EXPECT_FLOAT_EQ(p[23], 10.0f);  // other channels are never mirrored
}

TEST_F(QvglSkelDelta, LoopSeamTakesTheShortWayRound) {
  LinkedImage li;
  Build(li);
  DeltaClip c;
  c.lastFrame = 3;
  c.times = li.img.KeyTimes(true, {});
  const Q neg = {-kC[0], -kC[1], -kC[2], -kC[3]};
  c.rot = li.img.DeltaQKeys({0}, {{kC}, {kC}, {kC}, {neg}});
  uint32_t clip = PutClip(li.img, c);
  li.Link();
  Instance inst(5, Size());
  Bind(inst, li, clip);
  Init(inst);
  time = 3.5f;
  SkelDeltaAnimEval::Evaluate(inst.get());
  const float* p = Pose(li);
  EXPECT_NEAR(p[1], -Q12(0.6f), 1e-6f);
  EXPECT_NEAR(p[3], -Q12(0.8f), 1e-3f);
}

TEST_F(QvglSkelDelta, MaskSelectionIsRebuiltWhenOnlyTheMirrorFlagChanges) {
  LinkedImage li;
  Build(li);
  DeltaClip c;
  c.times = li.img.KeyTimes(false, {});
  c.rot = li.img.DeltaQKeys({0, 4}, {{kA, kB}, {kA, kB}, {kA, kB}, {kA, kB}});
  c.constRot = li.img.ConstQuats({8}, {kC});
  uint32_t clip = PutClip(li.img, c);
  // Unmirrored list 0 selects bone 0 only; the mirrored list 5 bones 1 and 2.
  uint32_t mask = li.img.Mask({{{0, 1, 0}}, {}, {}, {}, {}, {{4, 2, 0}}, {}});
  li.Link();
  Instance inst(5, Size());
  Bind(inst, li, clip);
  inst.Bind(4, li.At(mask));
  Init(inst);
  time = 0.5f;
  SkelDeltaAnimEval::Evaluate(inst.get());
  EXPECT_EQ(SkelDeltaAnimEval::SelectedCount(inst.get(), SkelDeltaAnim::kRot), 1u);
  EXPECT_EQ(SkelDeltaAnimEval::SelectedCount(inst.get(), SkelDeltaAnim::kConstRot), 0u);
  const float* p = Pose(li);
  EXPECT_NEAR(p[0], Q12(0.1f), 1e-6f);
  EXPECT_FLOAT_EQ(p[4], 0.0f);

  // Same clip, same mask, same flag: nothing is decoded again.
  uint64_t rows = SkelDeltaAnimEval::RowsDecoded();
  SkelDeltaAnimEval::Evaluate(inst.get());
  EXPECT_EQ(SkelDeltaAnimEval::RowsDecoded(), rows);

  // Only the mirror flag changes: the selection comes from list 5 and both keys are decoded afresh.
  mirror = 1;
  SkelDeltaAnimEval::Evaluate(inst.get());
  EXPECT_EQ(SkelDeltaAnimEval::SelectedCount(inst.get(), SkelDeltaAnim::kRot), 1u);
  EXPECT_EQ(SkelDeltaAnimEval::SelectedCount(inst.get(), SkelDeltaAnim::kConstRot), 1u);
  EXPECT_EQ(SkelDeltaAnimEval::RowsDecoded(), rows + 2);
  EXPECT_NEAR(p[0], -Q12(0.3f), 1e-6f);  // bone 1's channel, mirrored onto bone 0
  EXPECT_NEAR(p[9], -Q12(0.6f), 1e-6f);  // the constant centre rotation, mirrored onto itself
}

TEST_F(QvglSkelDelta, ConstantsOnlyAndCachesTooSmall) {
  LinkedImage li;
  Build(li);
  DeltaClip c;
  c.times = li.img.KeyTimes(false, {});
  c.constOther = li.img.ConstFloats({23}, {7.5f});
  uint32_t clip = PutClip(li.img, c);
  DeltaClip big;
  big.times = c.times;
  big.rot = li.img.DeltaQKeys({0, 4, 8}, {{kA, kA, kA}});
  big.constRot = li.img.ConstQuats({8}, {kC});
  uint32_t bigClip = PutClip(li.img, big);
  li.Link();
  Instance inst(5, Size());
  Bind(inst, li, clip);
  Init(inst);
  float* p = li.F(body.pose + 16);
  uint64_t rows = SkelDeltaAnimEval::RowsDecoded();
  for (float t : {0.0f, 1.5f}) {
    time = t;
    p[23] = 0;
    SkelDeltaAnimEval::Evaluate(inst.get());
    EXPECT_FLOAT_EQ(p[23], 7.5f);
  }
  EXPECT_EQ(SkelDeltaAnimEval::RowsDecoded(), rows);

  // Four rotation channels in all do not fit a capacity of 3: nothing is written.
  Init(inst, 3);
  inst.Bind(2, li.At(bigClip));
  p[0] = 9;
  SkelDeltaAnimEval::Evaluate(inst.get());
  EXPECT_FLOAT_EQ(p[0], 9.0f);
  // Capacities larger than the instance are not trusted either.
  Instance small(5, Size(1, 1, 1, 1));
  Bind(small, li, bigClip);
  Init(small);
  SkelDeltaAnimEval::Evaluate(small.get());
  EXPECT_FLOAT_EQ(p[0], 9.0f);
}

}  // namespace
