#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "qvgl/core/math.h"

using namespace QvglCore;

TEST(QvglRandom, StartWordsGiveTheKnownSequence) {
  const uint32_t start[6] = {0xF22D0E56u, 0x883126E9u, 0xC624DD2Fu, 0x0702C49Cu, 0x9E353F7Du, 0x6FDF3B64u};
  QvglMath_SetRandomState(start);
  EXPECT_EQ(QvglMath_Random(), 0x559A51EDu);
  EXPECT_EQ(QvglMath_Random(), 0x274EA7F5u);
  EXPECT_EQ(QvglMath_Random(), 0xE827F7E0u);
}

TEST(QvglRandom, CounterWrapCarriesIntoTheNextWord) {
  const uint32_t s[6] = {1, 2, 3, 4, 5, 0xFFFFFFFFu};
  QvglMath_SetRandomState(s);
  EXPECT_EQ(QvglMath_Random(), 15u);
  uint32_t after[6];
  QvglMath_GetRandomState(after);
  const uint32_t want[6] = {15, 14, 12, 9, 5, 0};  // s4 took 4 from the sum, then 1 from the wrap
  EXPECT_EQ(std::memcmp(after, want, sizeof want), 0);
}

TEST(QvglRandom, FreshRunsDoNotRepeat) {
  // Left unseeded, two runs would draw the same tournaments; each run starts from its own seed.
  QvglMath_ForgetSeed();
  uint32_t first = QvglMath_Random();
  QvglMath_ForgetSeed();
  uint32_t second = QvglMath_Random();
  EXPECT_NE(first, 0x559A51EDu);
  EXPECT_NE(first, second);
}

TEST(QvglRandom, SeedRepeatsAndDifferentSeedsDiffer) {
  QvglMath_SeedRandom(42);
  uint32_t a[4];
  for (uint32_t& v : a) v = QvglMath_Random();
  QvglMath_SeedRandom(42);
  for (uint32_t v : a) EXPECT_EQ(QvglMath_Random(), v);
  QvglMath_SeedRandom(43);
  EXPECT_NE(QvglMath_Random(), a[0]);
}

namespace {
void ExpectNear(const float* a, const float* b, int n, float eps = 1e-5f) {
  for (int i = 0; i < n; ++i) EXPECT_NEAR(a[i], b[i], eps) << "element " << i;
}
}  // namespace

TEST(QvglMath, MatrixToQuatBranches) {
  struct Case {
    const char* what;
    float diag[3];
    float quat[4];
  } cases[] = {
      {"identity", {1, 1, 1}, {0, 0, 0, 1}},
      {"half turn about x", {1, -1, -1}, {1, 0, 0, 0}},
      {"half turn about y", {-1, 1, -1}, {0, 1, 0, 0}},
      {"half turn about z", {-1, -1, 1}, {0, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    float m[16] = {c.diag[0], 0, 0, 0, 0, c.diag[1], 0, 0, 0, 0, c.diag[2], 0, 0, 0, 0, 1};
    float q[4];
    MatrixToQuat(m, q);
    SCOPED_TRACE(c.what);
    ExpectNear(q, c.quat, 4);
  }
}

TEST(QvglMath, QuatMatrixRoundTripWithScaleAndTranslation) {
  float q[4] = {0.1825742f, 0.3651484f, 0.5477226f, 0.7302967f};  // normalised (1, 2, 3, 4)
  float m[16];
  QuatToMatrix(q, m);
  float back[4];
  MatrixToQuat(m, back);
  ExpectNear(back, q, 4);
  EXPECT_NEAR(Determinant44(m), 1.0f, 1e-5f);

  // Row vectors: x axis (1, 0, 0) turned by the quaternion is row 0.
  float s[3] = {2, 3, 4}, t[3] = {5, 6, 7};
  float st[16];
  ScaleQuatTransToMatrix(s, q, t, st);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(st[r * 4 + c], m[r * 4 + c] * s[r], 1e-6f);
  EXPECT_EQ(st[12], 5);
  EXPECT_EQ(st[14], 7);
  EXPECT_EQ(st[15], 1);

  float inv[16], prod[16] = {};
  EXPECT_NEAR(Inverse44(st, inv), 24.0f, 1e-3f);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      for (int k = 0; k < 4; ++k) prod[r * 4 + c] += st[r * 4 + k] * inv[k * 4 + c];
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  ExpectNear(prod, identity, 16, 1e-4f);
}

TEST(QvglMath, SingularInverseLeavesTheOutput) {
  float m[16] = {1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1};
  float out[16];
  for (float& v : out) v = 9;
  EXPECT_EQ(Inverse44(m, out), 0.0f);
  for (float v : out) EXPECT_EQ(v, 9);
}

TEST(QvglMath, AliasingSafeProducts) {
  float a[3] = {1, 0, 0}, b[3] = {0, 1, 0};
  Cross(a, b, a);
  EXPECT_EQ(a[2], 1);
  EXPECT_EQ(a[0], 0);
  // Quarter turn about z twice is a half turn.
  float h = std::sqrt(0.5f);
  float q[4] = {0, 0, h, h};
  QuatMul(q, q, q);
  const float half[4] = {0, 0, 1, 0};
  ExpectNear(q, half, 4);
  float m[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  Transpose44(m, m);
  EXPECT_EQ(m[1], 4);
  EXPECT_EQ(m[4], 1);
  EXPECT_EQ(m[15], 15);
}
