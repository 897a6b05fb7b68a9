#include <gtest/gtest.h>
#include <cmath>

#include "qvgl/anim/blend.h"
#include "qvgl/anim/raw_anim.h"
#include "qvgl/anim/root_motion.h"
#include "qvgl/anim/tests/eval_fixture.h"

using namespace QvglAnim;
using namespace anim_test;

namespace {

class QvglBlend : public EvalTest {};

// Two bones: rotations at DOF 0 and 4, translations at 8 and 12.
TEST_F(QvglBlend, PosesSumByWeightOverTheMaskOnly) {
  LinkedImage li;
  Body body = MakeBody(li.img, {-1, 0}, {{0, 0, 0}, {0, 0, 0}});
  uint32_t a = MakePose(li.img, body), b = MakePose(li.img, body);
  // Rotation of bone 0, translation of bone 0 (x, y, z); bone 1 is outside the mask.
  uint32_t mask = li.img.Mask({{{0, 1, 0}}, {{8, 1, 7}}});
  li.Link();
  float* pa = li.F(a + 16);
  float* pb = li.F(b + 16);
  const float q[4] = {0, 0.6f, 0, 0.8f};
  for (int c = 0; c < 4; ++c) {
    pa[c] = q[c];
    pb[c] = -q[c];  // the same rotation from the other hemisphere
  }
  for (int c = 0; c < 4; ++c) {
    pa[8 + c] = 4.0f;
    pb[8 + c] = 8.0f;
  }
  float* out = li.F(body.pose + 16);
  out[4] = 0.25f;
  out[12] = 3.0f;
  uint16_t count = 2;
  void* poses[2] = {li.At(a), li.At(b)};
  float weights[2] = {0.25f, 0.75f};
  Instance inst(5, 0);
  inst.Bind(0, &count);
  inst.Bind(1, poses);
  inst.Bind(2, weights);
  inst.Bind(3, li.At(body.pose));
  inst.Bind(4, li.At(mask));
  BlendPosesEval::Evaluate(inst.get());
  for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(out[c], 0.25f * q[c] + 0.75f * q[c]) << c;  // not cancelled
  for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(out[8 + c], 0.25f * 4 + 0.75f * 8) << c;
  EXPECT_FLOAT_EQ(out[11], 1.0f);  // the fourth float keeps its reset value
  EXPECT_FLOAT_EQ(out[4], 0.25f);  // outside the mask
  EXPECT_FLOAT_EQ(out[12], 3.0f);

  // No poses: the masked DOFs keep their reset values.
  count = 0;
  BlendPosesEval::Evaluate(inst.get());
  EXPECT_FLOAT_EQ(out[3], 0.0f);
  EXPECT_FLOAT_EQ(out[8], 0.0f);
  EXPECT_FLOAT_EQ(out[11], 1.0f);
}

// A raw clip of one key: rotation of bone 0 and translation of bone 0.
uint32_t OneKeyClip(Image& img, float x) {
  uint32_t dofs = img.U16s({0, 8});
  uint32_t at = img.Take(48 + 28, 16);
  img.U32(at + 16, dofs);
  img.U16(at + 20, 1);
  img.U16(at + 22, 1);
  img.U16(at + 24, 1);
  const float v[7] = {0, 0, 0, 1, x, 0, 0};
  for (int i = 0; i < 7; ++i) img.F32(at + 48 + 4 * i, v[i]);
  return at;
}

TEST_F(QvglBlend, AnimsEvaluateEachChildAndSumTheirPoses) {
  LinkedImage li;
  Body body = MakeBody(li.img, {-1, 0}, {{0, 0, 0}, {0, 0, 0}});
  uint32_t pa = MakePose(li.img, body), pb = MakePose(li.img, body);
  uint32_t clipA = OneKeyClip(li.img, 2.0f), clipB = OneKeyClip(li.img, 6.0f);
  // The map's default mask stands in when no mask is bound.
  uint32_t mask = li.img.Mask({{{0, 2, 0}}, {{8, 2, 7}}});
  li.img.U32(body.map + 24, mask);
  li.Link();
  float time = 0.0f;
  Instance childA(5, 64), childB(5, 64);
  childA.Bind(1, li.At(pa));
  childA.Bind(2, li.At(clipA));
  childB.Bind(1, li.At(pb));
  childB.Bind(2, li.At(clipB));
  for (Instance* c : {&childA, &childB}) {
    c->Bind(0, &time);
    RawAnimEval::Init(nullptr, c->get());
    // As built, the instance runs the raw kind.
    uint32_t word = kPluginWordTag | static_cast<uint32_t>(Runtime::Get()->Table()->IndexOf(BuiltinPlugin(2)));
    std::memcpy(c->get() + 16, &word, 4);
  }
  uint16_t count = 2;
  uint8_t* children[2] = {childA.get(), childB.get()};
  float weights[2] = {0.5f, 0.5f};
  Instance blend(5, 0);
  blend.Bind(0, &count);
  blend.Bind(1, children);
  blend.Bind(2, weights);
  blend.Bind(3, li.At(body.pose));
  BlendAnimsEval::Evaluate(blend.get());
  const float* out = li.F(body.pose + 16);
  EXPECT_FLOAT_EQ(out[3], 1.0f);
  EXPECT_FLOAT_EQ(out[8], 4.0f);
  EXPECT_FLOAT_EQ(out[7], 0.0f);  // bone 1's rotation: reset, and no child writes it

  // A graph that leads back into the blend stops instead of recursing for ever.
  uint32_t word = kPluginWordTag | static_cast<uint32_t>(Runtime::Get()->Table()->IndexOf(BuiltinPlugin(11)));
  std::memcpy(blend.get() + 16, &word, 4);
  children[1] = blend.get();
  blend.Bind(1, children);
  BlendAnimsEval::Evaluate(blend.get());
  EXPECT_TRUE(std::isfinite(out[8]));
}

}  // namespace
