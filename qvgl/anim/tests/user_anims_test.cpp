/*
 * Checks the three evaluators that animate plain values: morph weights, user-delta tracks and user
 * attributes. Each test builds its records in a linked image, binds arrays with their lengths to
 * an instance, evaluates, and compares the arrays with interpolated or copied values. Repeated
 * evaluations of one instance show when cached keys and constants are kept or reloaded, and short
 * arrays show where writing stops.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "qvgl/anim/tests/eval_fixture.h"
#include "qvgl/anim/user_anims.h"

using namespace QvglAnim;
using namespace anim_test;

namespace {

class QvglUserAnims : public EvalTest {};

// Gives the bit pattern of a float, since integer words are stored unconverted in float arrays.
uint32_t Word(float f) {
  uint32_t w;
  std::memcpy(&w, &f, 4);
  return w;
}

TEST_F(QvglUserAnims, MorphWeightsFollowChannelOrderAndStopAtTheArray) {
  LinkedImage li;
  // The DOF table says 40, 50, 60; weights are written by channel number all the same.
  uint32_t g = li.img.DeltaF1Keys({40, 50, 60}, {{0, 1, 2}, {2, 3, 4}, {4, 5, 6}});
  uint32_t anim = li.img.Take(20, 4);
  li.img.U16(anim + 10, 2);
  li.img.U32(anim + 12, li.img.KeyTimes(false, {}));
  li.img.U32(anim + 16, g);
  li.Link();
  float values[4] = {-1, -1, -1, -1};
  FloatArray weights{values, 4};
  float time = 0.5f;
  // Three parameter slots end at byte 84, so this asks for the rest of the state plus 16 bytes for
  // each of three channels.
  Instance inst(3, MorphDeltaAnimEval::kStorageAt - 84 + 16 * 3);
  inst.Bind(0, &time);
  inst.Bind(1, &weights);
  inst.Bind(2, li.At(anim));
  MorphDeltaAnimEval::Init(nullptr, inst.get());
  MorphDeltaAnimEval::Evaluate(inst.get());
  // Halfway between the rows {0, 1, 2} and {2, 3, 4}.
  EXPECT_FLOAT_EQ(values[0], 1.0f);
  EXPECT_FLOAT_EQ(values[1], 2.0f);
  EXPECT_FLOAT_EQ(values[2], 3.0f);
  EXPECT_FLOAT_EQ(values[3], -1.0f);
  // Same clip, later time: the caches move on.
  time = 1.75f;
  MorphDeltaAnimEval::Evaluate(inst.get());
  // Frame 1.75 gives 4 + 0.75 * 2 for channel 2.
  EXPECT_FLOAT_EQ(values[2], 5.5f);
  // An array of two takes two weights.
  weights.count = 2;
  values[2] = -1;
  MorphDeltaAnimEval::Evaluate(inst.get());
  EXPECT_FLOAT_EQ(values[1], 4.5f);
  EXPECT_FLOAT_EQ(values[2], -1.0f);
  // An instance without room for three channels writes nothing.
  Instance small(3, MorphDeltaAnimEval::kStorageAt - 84 + 16 * 2);
  small.Bind(0, &time);
  small.Bind(1, &weights);
  small.Bind(2, li.At(anim));
  MorphDeltaAnimEval::Init(nullptr, small.get());
  values[0] = -1;
  MorphDeltaAnimEval::Evaluate(small.get());
  EXPECT_FLOAT_EQ(values[0], -1.0f);
}

TEST_F(QvglUserAnims, UserDeltaReloadsConstantsForANewClipAndStoresTheUserWord) {
  LinkedImage li;
  // Builds a 36-byte record with an animated rotation at words 8 to 11, an animated float at word
  // 4, a constant at word 6 and the user word.
  auto clip = [&](float constant, uint32_t userWord) {
    uint32_t at = li.img.Take(36, 4);
    li.img.U16(at + 10, 1);
    li.img.U32(at + 12, li.img.KeyTimes(false, {}));
    li.img.U32(at + 16, li.img.DeltaQKeys({8}, {{{0, 0, 0, 1}}, {{0, 0.6f, 0, 0.8f}}}));
    li.img.U32(at + 20, li.img.DeltaF1Keys({4}, {{2}, {4}}));
    li.img.U32(at + 28, li.img.ConstFloats({6}, {constant}));
    li.img.U32(at + 32, userWord);
    return at;
  };
  uint32_t first = clip(5.0f, 0xABCD), second = clip(9.0f, 0x1234);
  li.Link();
  float values[12] = {};
  UserObject user{values, 12};
  float time = 0.5f;
  Instance inst(3, UserDeltaAnimEval::InstanceSize(2, 4) - 84);
  inst.Bind(0, &time);
  inst.Bind(1, &user);
  inst.Bind(2, li.At(first));
  // Init reads the capacities only from data that lies in an image, so they get an image of their
  // own: 2 rotations and 4 floats.
  LinkedImage init;
  uint32_t data = init.img.Take(12, 4);
  init.img.U16(data + 8, 2);
  init.img.U16(data + 10, 4);
  init.Link();
  UserDeltaAnimEval::Init(init.At(data), inst.get());
  UserDeltaAnimEval::Evaluate(inst.get());
  EXPECT_FLOAT_EQ(values[4], 3.0f);
  EXPECT_FLOAT_EQ(values[6], 5.0f);
  // Word 9 is the quaternion's y, blended linearly and not normalised.
  EXPECT_NEAR(values[9], 0.5f * Q12(0.6f) + 0.5f * Q12(0), 1e-6f);
  EXPECT_EQ(Word(values[3]), 0xABCDu);
  // The time stays at 0.5, so the keys match and only the changed clip pointer can cause the
  // constant to be reloaded.
  inst.Bind(2, li.At(second));
  UserDeltaAnimEval::Evaluate(inst.get());
  EXPECT_FLOAT_EQ(values[6], 9.0f);
  EXPECT_EQ(Word(values[3]), 0x1234u);
  time = 1.0f;
  UserDeltaAnimEval::Evaluate(inst.get());
  EXPECT_FLOAT_EQ(values[4], 4.0f);
  EXPECT_FLOAT_EQ(values[6], 9.0f);

  // A user object too short for a channel's DOF leaves that channel out.
  float few[5] = {};
  UserObject shortUser{few, 5};
  inst.Bind(1, &shortUser);
  UserDeltaAnimEval::Evaluate(inst.get());
  // Word 4 fits in five words; the constant at 6 and the rotation from 8 do not.
  EXPECT_FLOAT_EQ(few[4], 4.0f);
  EXPECT_EQ(Word(few[3]), 0x1234u);
}

TEST_F(QvglUserAnims, UserAttributesCopyWordsThenTheUserWord) {
  LinkedImage li;
  // Information block with a data block only: two floats, no B words, one D word.
  uint32_t info = li.img.Take(16 + 24 + 6 * 3, 16);
  li.img.U8(info, 4);
  uint32_t block = info + 16;
  li.img.U16(block + 10, 2);
  li.img.U16(block + 14, 1);
  li.img.U32(block + 20, 0x77);
  li.img.F32(block + 24, 1.5f);
  li.img.F32(block + 28, 2.5f);
  li.img.U32(block + 32, 42);
  // Targets follow the values in the same order: 1.5 goes to word 0, 2.5 to word 3 and 42 to word
  // 50.
  li.img.U16(block + 36, 0);
  li.img.U16(block + 38, 3);   // overwritten by the user word
  li.img.U16(block + 40, 50);  // past the user object: left out
  uint32_t anim = li.img.Take(12, 4);
  li.img.U32(anim + 4, info);
  li.Link();
  float values[6] = {};
  UserObject user{values, 6};
  Instance inst(2, 0);
  inst.Bind(0, &user);
  inst.Bind(1, li.At(anim));
  UserAttributeEval::Evaluate(inst.get());
  EXPECT_FLOAT_EQ(values[0], 1.5f);
  EXPECT_EQ(Word(values[3]), 0x77u);
  for (int i : {1, 2, 4, 5}) EXPECT_FLOAT_EQ(values[i], 0.0f) << i;
}

}  // namespace
