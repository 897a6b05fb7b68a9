/*
 * Converts between quaternions and row-vector matrices, and runs a six-word pseudo-random
 * generator. The matrix builders share one routine that takes null for a part left out, and
 * inverse and determinant share the 3x3 minors. Results are worked out in locals before they are
 * written, so an output may overlap an input. The generator's state and seeded flag are statics
 * without a lock, shared by drawing, seeding, saving and restoring.
 */
#include "qvgl/core/math.h"

#include <cmath>
#include <cstring>

#include "host/os/cpu.h"

namespace QvglCore {

// q must have unit length, as nothing here normalises it. With z = w = 0.7071 and x = y = 0 the
// first row comes out as about (0, 1, 0), so the x axis turns onto y.
void ScaleQuatToMatrixImpl(const float* s, const float q[4], const float* t, float out[16]) {
  float x = q[0], y = q[1], z = q[2], w = q[3];
  float m[16] = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0,
                 2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0,
                 2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0,
                 0, 0, 0, 1};
  // Scaling whole rows makes the scale act before the rotation on a row vector; the translation
  // row is left alone.
  if (s != nullptr)
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) m[r * 4 + c] *= s[r];
  if (t != nullptr) {
    m[12] = t[0];
    m[13] = t[1];
    m[14] = t[2];
  }
  std::memcpy(out, m, sizeof m);
}

void QuatToMatrix(const float q[4], float out[16]) { ScaleQuatToMatrixImpl(nullptr, q, nullptr, out); }
void QuatTransToMatrix(const float q[4], const float t[3], float out[16]) { ScaleQuatToMatrixImpl(nullptr, q, t, out); }
void ScaleQuatToMatrix(const float s[3], const float q[4], float out[16]) { ScaleQuatToMatrixImpl(s, q, nullptr, out); }
float* ScaleQuatTransToMatrix(const float s[3], const float q[4], const float t[3], float out[16]) {
  ScaleQuatToMatrixImpl(s, q, t, out);
  return out;
}

// Expects a pure rotation in the upper 3x3, since scale is not taken out first.
void MatrixToQuat(const float m[16], float out[4]) {
  float t = m[0] + m[5] + m[10];
  float x, y, z, w;
  if (t >= 0) {
    float r = std::sqrt(t + 1);
    w = r / 2;
    float f = 0.5f / r;
    x = f * (m[6] - m[9]);
    y = f * (m[8] - m[2]);
    z = f * (m[1] - m[4]);
  } else {
    // With a negative trace w is small, so the root is taken from the largest diagonal element,
    // which keeps r above 1. A half turn about x has the diagonal 1, -1, -1: t is -1, i is 0, r is
    // 2 and x is 1.
    float larger = m[5] > m[0] ? m[5] : m[0];
    int i = m[10] > larger ? 2 : (m[5] > m[0] ? 1 : 0);
    if (i == 0) {
      float r = std::sqrt(m[0] - (m[5] + m[10]) + 1);
      x = r / 2;
      float f = 0.5f / r;
      y = f * (m[4] + m[1]);
      z = f * (m[8] + m[2]);
      w = f * (m[6] - m[9]);
    } else if (i == 1) {
      float r = std::sqrt(1 + (m[5] - (m[0] + m[10])));
      y = r / 2;
      float f = 0.5f / r;
      z = f * (m[9] + m[6]);
      x = f * (m[4] + m[1]);
      w = f * (m[8] - m[2]);
    } else {
      float r = std::sqrt(1 + (m[10] - (m[5] + m[0])));
      z = r / 2;
      float f = 0.5f / r;
      x = f * (m[8] + m[2]);
      y = f * (m[9] + m[6]);
      w = f * (m[1] - m[4]);
    }
  }
  out[0] = x;
  out[1] = y;
  out[2] = z;
  out[3] = w;
}

float* Transpose44(const float m[16], float out[16]) {
  float t[16];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) t[c * 4 + r] = m[r * 4 + c];
  std::memcpy(out, t, sizeof t);
  return out;
}

namespace {

// The 3x3 minor of m without row r and column c.
float Minor(const float m[16], int r, int c) {
  float a[9];
  int k = 0;
  for (int i = 0; i < 4; ++i) {
    if (i == r) continue;
    for (int j = 0; j < 4; ++j) {
      if (j == c) continue;
      a[k++] = m[i * 4 + j];
    }
  }
  return a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) + a[2] * (a[3] * a[7] - a[4] * a[6]);
}

}  // namespace

float Determinant44(const float m[16]) {
  float d = 0;
  for (int c = 0; c < 4; ++c) {
    float cof = Minor(m, 0, c);
    d += (c % 2 == 0 ? m[c] : -m[c]) * cof;
  }
  return d;
}

float Inverse44(const float m[16], float out[16]) {
  float d = Determinant44(m);
  // Only an exact zero counts as singular; a tiny determinant still gives a result, with large
  // elements.
  if (d == 0) return 0;
  float inv = 1.0f / d;
  float t[16];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      // For a diagonal of 2, 2, 2, 1 the determinant is 8 and the first cofactor 4, which gives
      // 0.5.
      float cof = Minor(m, r, c);
      if ((r + c) % 2 != 0) cof = -cof;
      t[c * 4 + r] = cof * inv;  // adjugate: the transposed cofactors
    }
  std::memcpy(out, t, sizeof t);
  return d;
}

void Cross(const float a[3], const float b[3], float out[3]) {
  float x = a[1] * b[2] - a[2] * b[1];
  float y = a[2] * b[0] - a[0] * b[2];
  float z = a[0] * b[1] - a[1] * b[0];
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

// In terms of the matrices built above, the product turns a vector by q first and then by p.
void QuatMul(const float p[4], const float q[4], float out[4]) {
  float px = p[0], py = p[1], pz = p[2], pw = p[3];
  float qx = q[0], qy = q[1], qz = q[2], qw = q[3];
  out[0] = pw * qx + px * qw + py * qz - pz * qy;
  out[1] = pw * qy - px * qz + py * qw + pz * qx;
  out[2] = pw * qz + px * qy - py * qx + pz * qw;
  out[3] = pw * qw - px * qx - py * qy - pz * qz;
}

}  // namespace QvglCore

namespace {

constexpr uint32_t kStart[6] = {0xF22D0E56u, 0x883126E9u, 0xC624DD2Fu, 0x0702C49Cu, 0x9E353F7Du, 0x6FDF3B64u};
uint32_t g_state[6] = {kStart[0], kStart[1], kStart[2], kStart[3], kStart[4], kStart[5]};
bool g_seeded = false;

void Seed(uint32_t seed) {
  // Starting over from kStart makes the state depend on the seed alone, not on earlier draws. Seed
  // 1 gives s5 = 0x6FDF3B65 and s4 = 0x9E343F7D.
  std::memcpy(g_state, kStart, sizeof g_state);
  g_state[5] ^= seed;
  g_state[4] ^= (seed << 16) | (seed >> 16);
  g_seeded = true;
}

}  // namespace

uint32_t QvglMath_Random() {
  // Left at its start words every run would draw the same tournaments; a run that must repeat seeds
  // the generator itself.
  if (!g_seeded) {
    uint64_t t = host::rdtsc();
    Seed(static_cast<uint32_t>(t) ^ static_cast<uint32_t>(t >> 32));
  }
  uint32_t* s = g_state;
  uint32_t t = s[4] + s[5];
  // An unsigned sum that wrapped is smaller than its operands: 0xFFFFFFFF + 2 gives 1, so c
  // becomes 1.
  uint32_t c = (t < s[5] || t < s[4]) ? 1 : 0;
  s[4] = t;
  for (int i = 3; i >= 1; --i) {
    uint32_t old = s[i];
    t = old + s[i + 1] + c;
    c = t < old ? 1 : 0;
    s[i] = t;
  }
  s[0] = s[0] + s[1] + c;
  // A counter in s5 carrying upwards keeps the period long.
  if (++s[5] == 0)
    for (int i = 4; i >= 0; --i)
      if (++s[i] != 0) break;
  return s[0];
}

void QvglMath_SeedRandom(uint32_t seed) { Seed(seed); }

void QvglMath_ForgetSeed() {
  std::memcpy(g_state, kStart, sizeof g_state);
  g_seeded = false;
}

void QvglMath_GetRandomState(uint32_t out[6]) { std::memcpy(out, g_state, sizeof g_state); }

void QvglMath_SetRandomState(const uint32_t in[6]) {
  std::memcpy(g_state, in, sizeof g_state);
  // Without the flag the next draw would seed from the cycle counter and lose the restored words.
  g_seeded = true;
}
