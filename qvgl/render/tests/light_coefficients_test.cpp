// Quadratic lighting coefficients: the value at a normal survives a rotation of the axes, and scaling
// follows the colour's channels.
#include <gtest/gtest.h>

#include <cmath>

#include "qvgl/render/light_coefficients.h"

namespace {

// Evaluates one channel of the quadratic at (x, y, z): the constant, then the squares, the cross
// terms xy, xz and yz, and the linear terms. The rotation test calls it on both sets, so a
// coefficient that Rotate moves to the wrong index shows up as a different value.
float valueAt(const LightCoefficients& k, int ch, float x, float y, float z) {
  const float (&c)[LightCoefficients::kCount][4] = k.c;
  return c[0][ch] + c[1][ch] * x * x + c[2][ch] * y * y + c[3][ch] * z * z + c[4][ch] * x * y + c[5][ch] * x * z +
         c[6][ch] * y * z + c[7][ch] * x + c[8][ch] * y + c[9][ch] * z;
}

// Neighbouring terms differ by 0.1 and neighbouring channels by 0.05, so a mix-up between either
// changes a value: c[1][3] is 0.2 - 0.15 = 0.05.
LightCoefficients sample() {
  LightCoefficients k;
  for (int i = 0; i < LightCoefficients::kCount; ++i)
    for (int ch = 0; ch < 4; ++ch) k.c[i][ch] = 0.1f * static_cast<float>(i + 1) - 0.05f * static_cast<float>(ch);
  return k;
}

TEST(LightCoefficientsTest, RotationByTheIdentityChangesNothingAndSwappingAxesMovesTheTerms) {
  LightCoefficients k = sample();
  const LightCoefficients before = k;
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  k.Rotate(identity);
  for (int i = 0; i < LightCoefficients::kCount; ++i)
    for (int ch = 0; ch < 4; ++ch) EXPECT_FLOAT_EQ(k.c[i][ch], before.c[i][ch]);

  LightCoefficients x;
  x.Clear();
  for (int ch = 0; ch < 4; ++ch) x.c[LightCoefficients::kX][ch] = 1.0f;
  // The first row makes the new x axis the old y and the second makes the new y the old x, so
  // light that grew along x must end up wholly in the y term.
  const float swap[16] = {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  x.Rotate(swap);
  for (int i = 0; i < LightCoefficients::kCount; ++i)
    for (int ch = 0; ch < 4; ++ch) EXPECT_FLOAT_EQ(x.c[i][ch], i == LightCoefficients::kY ? 1.0f : 0.0f);
}

TEST(LightCoefficientsTest, ARotatedSetGivesTheSameLightAtTheRotatedNormal) {
  LightCoefficients k = sample();
  const LightCoefficients before = k;
  // 30 degrees about z: rows are the new axes in old coordinates.
  const float co = std::cos(0.5235988f), si = std::sin(0.5235988f);
  const float r[16] = {co, si, 0, 0, -si, co, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  k.Rotate(r);
  // A unit vector (0.2304 + 0.36 + 0.4096 = 1) with three different non-zero components, so that
  // every term takes part in the comparison.
  const float n[3] = {0.48f, 0.6f, 0.64f};
  // The normal in the new axes: its components along the rows.
  const float m[3] = {r[0] * n[0] + r[1] * n[1] + r[2] * n[2], r[4] * n[0] + r[5] * n[1] + r[6] * n[2],
                      r[8] * n[0] + r[9] * n[1] + r[10] * n[2]};
  for (int ch = 0; ch < 4; ++ch)
    EXPECT_NEAR(valueAt(k, ch, m[0], m[1], m[2]), valueAt(before, ch, n[0], n[1], n[2]), 1e-5f);
}

TEST(LightCoefficientsTest, ScalingFollowsEachChannelOfTheColour) {
  LightCoefficients k = sample();
  const LightCoefficients before = k;
  // The colour bytes 0x80 scale by 2 x 128 / 255, about 1.004, while alpha 0xFF leaves the fourth
  // channel at exactly 2.
  k.Scale(2.0f, 0xFF808080u);
  for (int i = 0; i < LightCoefficients::kCount; ++i) {
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(k.c[i][ch], before.c[i][ch] * 2.0f * 128.0f / 255.0f, 1e-6f);
    EXPECT_NEAR(k.c[i][3], before.c[i][3] * 2.0f, 1e-6f);
  }
  k.Clear();
  for (auto& q : k.c)
    for (float v : q) EXPECT_EQ(v, 0.0f);
}

}  // namespace
