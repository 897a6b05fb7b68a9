#include <gtest/gtest.h>

#include <cstring>

#include "qvgl/anim/bone_query.h"
#include "qvgl/anim/raw_anim.h"
#include "qvgl/anim/tests/eval_fixture.h"
#include "qvgl/core/alloc.h"

using namespace QvglAnim;
using namespace anim_test;

namespace {

// The own sizes of the query instance and its children: private pose, private matrices, raw animation
// evaluator, pose-to-matrices evaluator.
constexpr uint32_t kOwn[5] = {BonePosEval::kOwnBytes, 16 + 16 * 6, 16 + 64 * 3, 192, 128};

uint32_t PutTree(Image& img) {
  uint32_t total = 0;
  for (uint32_t s : kOwn) total += s;
  uint32_t root = img.Take(40 + 4 * 32, 16);
  img.U8(root, 1);
  img.U16(root + 2, 4);
  img.U32(root + 12, total);
  img.U16(root + 16, static_cast<uint16_t>(kOwn[0]));
  img.U16(root + 30, 4);
  for (uint32_t j = 0; j < 4; ++j) img.U16(root + 32 + 2 * j, 0xFFFF);
  for (uint32_t j = 0; j < 4; ++j) {
    uint32_t b = root + 40 + 32 * j;
    img.U8(b, 1);
    img.U32(b + 12, kOwn[j + 1]);
    img.U16(b + 16, static_cast<uint16_t>(kOwn[j + 1]));
  }
  return root;
}

void SetWord(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

class QvglBoneQuery : public EvalTest {
 protected:
  // The tree reads its information blocks, so it goes before the image that holds them.
  void Release() {
    if (tree == nullptr) return;
    for (uint8_t* e : {tree, anim, toMatrices}) Evaluator::Unload(e);
    ObjectInfo::Free(tree);
    tree = nullptr;
  }
  struct Guard {
    QvglBoneQuery* t;
    ~Guard() { t->Release(); }
  };
  void Build(LinkedImage& li, uint32_t root, const Body& body) {
    const uint8_t* info = li.At(root);
    ASSERT_EQ(ObjectInfo::Create(QvglCore::DataImage::Of(info), info, &tree), 1);
    uint8_t* at = tree;
    uint8_t* objects[5];
    for (int j = 0; j < 5; ++j) {
      objects[j] = at;
      std::memset(at + 8, 0, kOwn[j] - 8);
      at += kOwn[j];
    }
    SetWord(tree + 8, 8);
    SetWord(objects[1] + 12, body.map);  // the private pose reads through the body's map
    std::memcpy(objects[1] + 16, li.At(body.pose + 16), 16 * 6);  // and starts from its bind pose
    anim = objects[3];
    toMatrices = objects[4];
    SetWord(anim + 8, 5);
    SetWord(toMatrices + 8, 5);
    PluginTable* t = Runtime::Get()->Table();
    SetWord(anim + 16, kPluginWordTag | static_cast<uint32_t>(t->IndexOf(BuiltinPlugin(2))));
    SetWord(toMatrices + 16, kPluginWordTag | static_cast<uint32_t>(t->IndexOf(BuiltinPlugin(0))));
    RawAnimEval::Init(nullptr, anim);
    BonePosEval::Init(nullptr, tree);
  }
  void Bind(uint32_t slot, void* value) { Evaluator::GetExternalVariable(tree, slot)->SetData(value); }

  uint8_t* tree = nullptr;
  uint8_t* anim = nullptr;
  uint8_t* toMatrices = nullptr;
};

// A raw clip of two keys moving bone 1 of the chain from (0, 1, 0) to (0, 3, 0).
uint32_t PutClip(Image& img, const Body& body) {
  uint32_t dofs = img.U16s({static_cast<uint16_t>(body.Trans(1))});
  uint32_t at = img.Take(48 + 24, 16);
  img.U32(at + 16, dofs);
  img.U16(at + 20, 2);
  img.U16(at + 24, 1);
  const float v[6] = {0, 1, 0, 0, 3, 0};
  for (int i = 0; i < 6; ++i) img.F32(at + 48 + 4 * i, v[i]);
  return at;
}

TEST_F(QvglBoneQuery, RelativeRecordsAndWhenTheReferenceIsRecomputed) {
  LinkedImage li;
  Body body = MakeBody(li.img, {-1, 0, 1}, {{0, 0, 0}, {0, 1, 0}, {0, 1, 0}});
  uint32_t clip = PutClip(li.img, body), root = PutTree(li.img);
  li.Link();
  Guard guard{this};
  Build(li, root, body);
  float refTime = 0, time = 0;
  const uint16_t bones[2] = {1, 2};
  BonePosQuery query{1, 2, bones};
  Sqt out[2];
  Bind(0, li.At(body.skeleton));
  Bind(1, li.At(clip));
  Bind(2, &refTime);
  Bind(3, &time);
  Bind(4, &query);
  Bind(5, out);

  uint64_t updates = BonePosEval::ReferenceUpdates();
  BonePosEval::Evaluate(tree);
  EXPECT_EQ(BonePosEval::ReferenceUpdates(), updates + 1);
  // At the reference time the reference bone is the identity.
  const float s1[3] = {1, 1, 1}, q1[4] = {0, 0, 0, 1};
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[0].scale[i], s1[i], 1e-6f);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[0].rotation[i], q1[i], 1e-6f);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[0].translation[i], 0.0f, 1e-6f);
  EXPECT_NEAR(out[1].translation[1], 1.0f, 1e-6f);

  // Only the time changes: the children run, the reference stays.
  time = 1.0f;
  BonePosEval::Evaluate(tree);
  EXPECT_EQ(BonePosEval::ReferenceUpdates(), updates + 1);
  EXPECT_NEAR(out[0].translation[1], 2.0f, 1e-6f);
  EXPECT_NEAR(out[1].translation[1], 3.0f, 1e-6f);
  // The reference time changes: the reference is evaluated again.
  refTime = 1.0f;
  BonePosEval::Evaluate(tree);
  EXPECT_EQ(BonePosEval::ReferenceUpdates(), updates + 2);
  EXPECT_NEAR(out[0].translation[1], 0.0f, 1e-6f);
  // A different query object with the same contents sets everything up again.
  BonePosQuery same = query;
  Bind(4, &same);
  BonePosEval::Evaluate(tree);
  EXPECT_EQ(BonePosEval::ReferenceUpdates(), updates + 3);
  // Binding a mirror flag changes what the reference means: it is evaluated again.
  uint8_t mirror = 0;
  Bind(7, &mirror);
  BonePosEval::Evaluate(tree);
  EXPECT_EQ(BonePosEval::ReferenceUpdates(), updates + 4);
  // Not relative: global positions.
  uint8_t no = 0;
  Bind(6, &no);
  BonePosEval::Evaluate(tree);
  EXPECT_NEAR(out[1].translation[1], 4.0f, 1e-6f);
  // A queried bone beyond the skeleton is passed over.
  const uint16_t bad[2] = {40, 2};
  BonePosQuery badQuery{1, 2, bad};
  out[0].translation[1] = -7;
  Bind(4, &badQuery);
  BonePosEval::Evaluate(tree);
  EXPECT_FLOAT_EQ(out[0].translation[1], -7.0f);
  EXPECT_NEAR(out[1].translation[1], 4.0f, 1e-6f);
}

TEST(QvglDecompose, ScaleRotationAndTranslationOfAMatrix) {
  // Half a turn about z, scaled by 2, moved by (1, 2, 3).
  const float m[16] = {-2, 0, 0, 0, 0, -2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};
  float s[4] = {0, 0, 0, 9}, q[4], t[4] = {0, 0, 0, 9};
  DecomposeMatrix(m, s, q, t);
  EXPECT_FLOAT_EQ(s[0], 2.0f);
  EXPECT_FLOAT_EQ(s[2], 2.0f);
  EXPECT_FLOAT_EQ(s[3], 9.0f);  // the fourth float is left as it is
  EXPECT_FLOAT_EQ(t[2], 3.0f);
  EXPECT_FLOAT_EQ(t[3], 9.0f);
  EXPECT_NEAR(q[0], 0.0f, 1e-6f);
  EXPECT_NEAR(q[1], 0.0f, 1e-6f);
}

}  // namespace
