/*
 * Changes the ten coefficients in place, channel by channel; a change of axes treats the quadratic
 * part as a symmetric 3x3 matrix and the linear part as a vector.
 */
#include "qvgl/render/light_coefficients.h"

void LightCoefficients::Clear() {
  for (auto& q : c)
    for (float& v : q) v = 0.0f;
}

void LightCoefficients::Scale(float intensity, uint32_t argb) {
  constexpr float kInv255 = 0.003921569f;
  const float factor[4] = {intensity * static_cast<float>((argb >> 16) & 0xFF) * kInv255,
                           intensity * static_cast<float>((argb >> 8) & 0xFF) * kInv255,
                           intensity * static_cast<float>(argb & 0xFF) * kInv255,
                           intensity * static_cast<float>(argb >> 24) * kInv255};
  for (auto& q : c)
    for (int ch = 0; ch < 4; ++ch) q[ch] *= factor[ch];
}

void LightCoefficients::Rotate(const float m[16]) {
  const float r[3][3] = {{m[0], m[1], m[2]}, {m[4], m[5], m[6]}, {m[8], m[9], m[10]}};
  for (int ch = 0; ch < 4; ++ch) {
    // Cross terms are halved because x y occurs twice in n S n^T: a kXY of 4 is stored as 2 and 2.
    const float s[3][3] = {{c[kXX][ch], 0.5f * c[kXY][ch], 0.5f * c[kXZ][ch]},
                           {0.5f * c[kXY][ch], c[kYY][ch], 0.5f * c[kYZ][ch]},
                           {0.5f * c[kXZ][ch], 0.5f * c[kYZ][ch], c[kZZ][ch]}};
    const float l[3] = {c[kX][ch], c[kY][ch], c[kZ][ch]};
    // a S b for rows a and b.
    auto form = [&](const float* a, const float* b) {
      float sum = 0.0f;
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) sum += a[i] * s[i][j] * b[j];
      return sum;
    };
    auto dot = [&](const float* a) { return a[0] * l[0] + a[1] * l[1] + a[2] * l[2]; };
    // Doubling undoes the halving. The order is that of the enum from kXX to kZ, and s and l are
    // copies, so writing back disturbs nothing; kConstant has no direction and stays.
    const float out[9] = {form(r[0], r[0]), form(r[1], r[1]), form(r[2], r[2]),
                          2.0f * form(r[0], r[1]), 2.0f * form(r[0], r[2]), 2.0f * form(r[1], r[2]),
                          dot(r[0]), dot(r[1]), dot(r[2])};
    for (int k = 0; k < 9; ++k) c[kXX + k][ch] = out[k];
  }
}
