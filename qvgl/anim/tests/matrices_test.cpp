/*
 * Checks the matrix product and the two evaluators that turn bone transforms into global or
 * skinning matrices. The skeletons are chains of pure translations, so each expected result is a
 * sum along the chain. SkelMatricesEval rewrites its matrix array in place, which is why the tests
 * refill it before each run, while PoseToMatricesEval reads a pose and writes the matrices
 * separately. Mode and mask are bound inputs that select the work and the bones.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "qvgl/anim/matrices.h"
#include "qvgl/anim/tests/eval_fixture.h"

using namespace QvglAnim;
using namespace anim_test;

namespace {

// The offset sits in elements 12 to 14, so points are row vectors and in a product the left matrix
// applies first.
void Translation(float* m, float x, float y, float z) {
  const float t[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
  std::memcpy(m, t, 64);
}

void ExpectTranslation(const float* m, float x, float y, float z, const char* what) {
  float t[16];
  Translation(t, x, y, z);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], t[i], 1e-5f) << what << " element " << i;
}

TEST(QvglMatrices, MultiplyMayWriteOverEitherInput) {
  float a[16], b[16];
  Translation(a, 1, 2, 3);
  Translation(b, 10, 0, 0);
  b[0] = 2;  // scale x by 2, then move
  float out[16];
  // a moves by (1, 2, 3), then b doubles x and adds 10, so x ends at 1 * 2 + 10 = 12. The opposite
  // order would give 21.
  MatrixMultiply(a, b, out);
  // (1, 2, 3) scaled in x, then moved.
  EXPECT_FLOAT_EQ(out[0], 2);
  EXPECT_FLOAT_EQ(out[12], 12);
  EXPECT_FLOAT_EQ(out[13], 2);
  EXPECT_FLOAT_EQ(out[14], 3);
  MatrixMultiply(a, b, a);
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(a[i], out[i]);
  // The call above replaced a with the product, so it is rebuilt before b becomes the output.
  Translation(a, 1, 2, 3);
  MatrixMultiply(a, b, b);
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(b[i], out[i]);
}

class QvglSkelMatrices : public EvalTest {};

TEST_F(QvglSkelMatrices, ConcatenationAndInverseBindByModeAndMask) {
  LinkedImage li;
  Body body = MakeBody(li.img, {-1, 0, 1, 2}, {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}});
  // The entry {1, 2, 0} in list 3 starts at bone 1 and covers two bones.
  uint32_t mask = li.img.Mask({{}, {}, {}, {{1, 2, 0}}});
  li.Link();

  float m[4][16];
  uint32_t mode = 0;
  Instance inst(4, 0);
  inst.Bind(0, m);
  inst.Bind(1, li.At(body.skeleton));
  inst.Bind(2, &mode);
  auto locals = [&]() {
    for (auto& x : m) Translation(x, 0, 1, 0);
  };

  locals();
  SkelMatricesEval::Evaluate(inst.get());
  for (int i = 0; i < 4; ++i) ExpectTranslation(m[i], 0, static_cast<float>(i + 1), 0, "global");

  // The mask's list 3 selects bones 1 and 2: bone 3 keeps its local matrix.
  locals();
  inst.Bind(3, li.At(mask));
  SkelMatricesEval::Evaluate(inst.get());
  // Bone 0 is outside the mask, but as a root its local matrix is already global, so bone 1 still
  // gets 1 + 1 = 2.
  ExpectTranslation(m[1], 0, 2, 0, "masked bone 1");
  ExpectTranslation(m[2], 0, 3, 0, "masked bone 2");
  ExpectTranslation(m[3], 0, 1, 0, "bone outside the mask");
  inst.Bind(3, nullptr);

  // Concatenated and then inverse bind: the bind pose gives identities.
  locals();
  // Bone 3 concatenates to y = 4 and its inverse bind moves it by -4. With mode 1 the local 1 is
  // not concatenated first, hence 1 - 4 = -3 below.
  mode = 2;
  SkelMatricesEval::Evaluate(inst.get());
  for (int i = 0; i < 4; ++i) ExpectTranslation(m[i], 0, 0, 0, "skinning");

  // Inverse bind only; other modes do nothing.
  locals();
  mode = 1;
  SkelMatricesEval::Evaluate(inst.get());
  ExpectTranslation(m[3], 0, -3, 0, "inverse bind only");
  locals();
  mode = 7;
  SkelMatricesEval::Evaluate(inst.get());
  ExpectTranslation(m[3], 0, 1, 0, "unknown mode");
}

TEST_F(QvglSkelMatrices, ModesThatNeedInverseBindLeaveSkeletonsWithoutIt) {
  LinkedImage li;
  Body body = MakeBody(li.img, {-1, 0}, {{0, 1, 0}, {0, 1, 0}}, false);
  li.Link();
  float m[2][16];
  for (auto& x : m) Translation(x, 0, 1, 0);
  uint32_t mode = 2;
  Instance inst(4, 0);
  inst.Bind(0, m);
  inst.Bind(1, li.At(body.skeleton));
  inst.Bind(2, &mode);
  SkelMatricesEval::Evaluate(inst.get());
  // Concatenation alone would have put bone 1 at y = 2; staying at 1 shows that the mode is
  // skipped as a whole, not half applied.
  ExpectTranslation(m[1], 0, 1, 0, "untouched");
}

class QvglPoseToMatrices : public EvalTest {};

TEST_F(QvglPoseToMatrices, LocalGlobalAndSkinningMatricesOfThePose) {
  LinkedImage li;
  Body body = MakeBody(li.img, {-1, 0, 1}, {{0, 0, 0}, {0, 1, 0}, {0, 1, 0}});
  uint32_t mask = li.img.Mask({{}, {}, {}, {{2, 1, 0}}, {{0, 2, 1}}});
  li.Link();
  float m[3][16];
  uint32_t mode = 0;
  Instance inst(5, 0);
  inst.Bind(0, li.At(body.pose));
  inst.Bind(1, m);
  inst.Bind(2, li.At(body.skeleton));
  inst.Bind(3, &mode);

  // Modes 0 and 3 both have to give the local matrices.
  for (uint32_t local : {0u, 3u}) {
    mode = local;
    PoseToMatricesEval::Evaluate(inst.get());
    ExpectTranslation(m[2], 0, 1, 0, "local");
  }
  mode = kPoseToGlobal;
  PoseToMatricesEval::Evaluate(inst.get());
  ExpectTranslation(m[2], 0, 2, 0, "global");
  mode = kPoseToSkinning;
  PoseToMatricesEval::Evaluate(inst.get());
  for (int i = 0; i < 3; ++i) ExpectTranslation(m[i], 0, 0, 0, "bind pose skinned");

  // A bent pose through a mask that rebuilds bone 2 only: bones 0 and 1 keep what they held.
  float* pose = li.F(body.pose + 16);
  pose[body.Trans(2) + 0] = 5.0f;
  mode = kPoseToGlobal;
  // The filler makes a stray write visible.
  for (auto& x : m) Translation(x, 9, 9, 9);
  Translation(m[1], 0, 1, 0);  // bone 2's parent, up to date
  inst.Bind(4, li.At(mask));
  PoseToMatricesEval::Evaluate(inst.get());
  ExpectTranslation(m[0], 9, 9, 9, "outside the mask");
  // Bone 2's local (5, 1, 0) is added to the parent matrix already in the array, (0, 1, 0). With
  // the filler left in m[1] it would be (14, 10, 9).
  ExpectTranslation(m[2], 5, 2, 0, "masked bone");
}

}  // namespace
