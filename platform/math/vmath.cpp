// Vector, matrix and quaternion maths, angles in turns, fixed-point trigonometry and the platform random
// generator.
//
// Sine, cosine and arctangent are computed here in double precision (argument reduction by a split
// pi/2 and minimax polynomials) and rounded once to single precision, so a result never depends on the
// system's maths library: two machines running the same build agree bit for bit.
#include "platform/math/vmath.h"

#include <emmintrin.h>

#include <array>
#include <bit>
#include <cmath>

namespace {

// ---------------------------------------------------------------------------------------------------
// Double-precision kernels

constexpr double kPi = 3.14159265358979311600e+00;
constexpr double kPiLo = 1.22464679914735317720e-16;  // pi - kPi
constexpr double kPio2 = 1.57079632679489655800e+00;
constexpr double kInvPio2 = 6.36619772367581382433e-01;
constexpr double kPio2Hi = 1.57079632673412561417e+00;  // first 33 bits of pi/2
constexpr double kPio2Lo = 6.07710050650619224932e-11;  // pi/2 - kPio2Hi

// sin(x) and cos(x) for |x| <= pi/4.
constexpr double kernelSin(double x) {
  constexpr double S1 = -1.66666666666666324348e-01, S2 = 8.33333333332248946124e-03,
                   S3 = -1.98412698298579493134e-04, S4 = 2.75573137070700676789e-06,
                   S5 = -2.50507602534068634195e-08, S6 = 1.58969099521155010221e-10;
  double z = x * x;
  double r = S2 + z * (S3 + z * (S4 + z * (S5 + z * S6)));
  return x + x * z * (S1 + z * r);
}

constexpr double kernelCos(double x) {
  constexpr double C1 = 4.16666666666666019037e-02, C2 = -1.38888888888741095749e-03,
                   C3 = 2.48015872894767294178e-05, C4 = -2.75573143513906633035e-07,
                   C5 = 2.08757232129817482790e-09, C6 = -1.13596475577881948265e-11;
  double z = x * x;
  double r = z * (C1 + z * (C2 + z * (C3 + z * (C4 + z * (C5 + z * C6)))));
  return 1.0 - 0.5 * z + z * r;
}

// The arctangent's breakpoints (high and low parts) and polynomial, at namespace scope so that a call
// reads them where they lie instead of first building copies on its stack.
constexpr double kAtanHi[] = {4.63647609000806093515e-01, 7.85398163397448278999e-01, 9.82793723247329054082e-01,
                              1.57079632679489655800e+00};
constexpr double kAtanLo[] = {2.26987774529616870924e-17, 3.06161699786838301793e-17, 1.39033110312309984516e-17,
                              6.12323399573676603587e-17};
constexpr double kAtanT[] = {3.33333333333329318027e-01,  -1.99999999998764832476e-01, 1.42857142725034663711e-01,
                             -1.11111104054623557880e-01, 9.09088713343650656196e-02,  -7.69187620504482999495e-02,
                             6.66107313738753120669e-02,  -5.83357013379057348645e-02, 4.97687799461593236017e-02,
                             -3.65315727442169155270e-02, 1.62858201153657823623e-02};

// atan(x) for x >= 0 (x may be infinite).
constexpr double atanPositive(double x) {
  if (x >= 7.378697629483821e19) return kAtanHi[3] + kAtanLo[3];  // 2^66: atan is pi/2 to double precision
  int id;
  if (x < 0.4375) {
    if (x < 7.450580596923828e-09) return x;  // 2^-27
    id = -1;
  } else if (x < 1.1875) {
    if (x < 0.6875) {
      id = 0;
      x = (2.0 * x - 1.0) / (2.0 + x);
    } else {
      id = 1;
      x = (x - 1.0) / (x + 1.0);
    }
  } else if (x < 2.4375) {
    id = 2;
    x = (x - 1.5) / (1.0 + 1.5 * x);
  } else {
    id = 3;
    x = -1.0 / x;
  }
  double z = x * x;
  double w = z * z;
  double s1 = z * (kAtanT[0] + w * (kAtanT[2] + w * (kAtanT[4] + w * (kAtanT[6] + w * (kAtanT[8] + w * kAtanT[10])))));
  double s2 = w * (kAtanT[1] + w * (kAtanT[3] + w * (kAtanT[5] + w * (kAtanT[7] + w * kAtanT[9]))));
  if (id < 0) return x - x * (s1 + s2);
  return kAtanHi[id] - ((x * (s1 + s2) - kAtanLo[id]) - x);
}

// atan2 in radians with the usual treatment of zeros, signs and infinities.
double atan2Radians(double y, double x) {
  if (std::isnan(x) || std::isnan(y)) return x + y;
  if (y == 0.0) {
    if (x > 0.0 || (x == 0.0 && !std::signbit(x))) return y;
    return std::copysign(kPi + kPiLo, y);
  }
  if (x == 0.0) return std::copysign(kPio2, y);
  double a;
  if (std::isinf(x) && std::isinf(y))
    a = kPio2 * 0.5;
  else
    a = atanPositive(std::fabs(y) / std::fabs(x));
  if (x < 0.0) a = (kPi - a) + kPiLo;
  return std::copysign(a, y);
}

// Sine and cosine of t turns, with t x 2pi taken with 2pi rounded to single precision (the product of
// two floats is exact in double).
struct SinCos {
  double s, c;
};

SinCos sinCosTurns(float t) {
  double x = static_cast<double>(t) * static_cast<double>(MATH_TWOPI);
  if (!std::isfinite(x)) return {NAN, NAN};
  double fn = std::nearbyint(x * kInvPio2);
  double r = (x - fn * kPio2Hi) - fn * kPio2Lo;
  // fn is a whole number, so fn / 4, its floor, four times that and the difference are all exact: the
  // quadrant in 0..3, as fmod(fn, 4) moved into [0, 4) gives it, without the library call.
  const double q = fn - 4.0 * std::floor(fn * 0.25);
  double s = kernelSin(r);
  double c = kernelCos(r);
  switch (static_cast<int>(q)) {
    case 0: return {s, c};
    case 1: return {c, -s};
    case 2: return {-s, -c};
    default: return {-c, s};
  }
}

// Radians to turns: a division by 2 pi rounded to single precision, in double. (Multiplying by the
// rounded reciprocal instead would give a quarter turn as 0.24999999.)
float radiansToTurns(double rad) { return static_cast<float>(rad / static_cast<double>(MATH_TWOPI)); }

// Angle in turns of a cosine, clamped so that rounding just beyond +-1 still gives an angle.
float acosTurns(float d) {
  double v = d;
  if (v > 1.0) v = 1.0;
  if (v < -1.0) v = -1.0;
  return radiansToTurns(atan2Radians(std::sqrt((1.0 - v) * (1.0 + v)), v));
}

// ---------------------------------------------------------------------------------------------------
// Fixed-point tables

constexpr std::array<int32_t, 257> makeSineTable() {
  std::array<int32_t, 257> t{};
  constexpr double step = kPi / 512.0;
  for (int i = 0; i <= 256; ++i) {
    double v = i <= 128 ? kernelSin(i * step) : kernelCos((256 - i) * step);
    t[static_cast<size_t>(i)] = static_cast<int32_t>(v * 65536.0);  // positive: truncation is floor
  }
  t[0] = 0;
  t[256] = 65536;
  return t;
}

constexpr std::array<int32_t, 258> makeAtanTable() {
  std::array<int32_t, 258> t{};
  for (int i = 0; i <= 256; ++i) {
    double v = atanPositive(i / 256.0) * (32768.0 / kPi);
    t[static_cast<size_t>(i)] = static_cast<int32_t>(v + 0.5);
  }
  t[256] = 8192;
  t[257] = 8192;
  return t;
}

constexpr std::array<int32_t, 257> kSine = makeSineTable();
constexpr std::array<int32_t, 258> kAtan = makeAtanTable();

// ---------------------------------------------------------------------------------------------------
// Random state

MathRandState g_rand = {{0xF22D0E56u, 0x883126E9u, 0xC624DD2Fu, 0x0702C49Cu, 0x9E353F7Du, 0x6FDF3B64u}, 0};

inline float dot3(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross3(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline Vec3 scale3(const Vec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 normalize3(const Vec3& a) { return scale3(a, 1.0f / MATH_sqrt(dot3(a, a))); }

inline Vec4 hnormalize(const Vec4& a) {
  Vec3 v = {a.x, a.y, a.z};
  float k = a.w / MATH_sqrt(dot3(v, v));
  return {a.x * k, a.y * k, a.z * k, a.w};
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Scalars and angles

float MATH_sin(float t) { return static_cast<float>(sinCosTurns(t).s); }
float MATH_cos(float t) { return static_cast<float>(sinCosTurns(t).c); }

float MATH_tan(float t) {
  SinCos sc = sinCosTurns(t);
  return static_cast<float>(sc.s / sc.c);
}

namespace {

// The last sines and cosines worked out, by the bits of their angle, for the same reason as the kept
// headings below: a body's heading is turned into its sine and cosine several times a tick, and again the
// next tick while he keeps it. The cosine is kept with the bits of 1.0 flipped, so that a zeroed slot is
// the angle +0 with its true answer (+0, 1).
struct KeptSinCos {
  uint32_t t;
  float s;
  uint32_t cFlipped;
};
constexpr int kKeptSinCosBits = 8;
constexpr uint32_t kOneBits = 0x3F800000u;
thread_local KeptSinCos t_keptSinCos[1u << kKeptSinCosBits];

}  // namespace

void MATH_sincos(const float* t, float* sinOut, float* cosOut) {
  const uint32_t tb = std::bit_cast<uint32_t>(*t);
  KeptSinCos& k = t_keptSinCos[(tb * 0x9E3779B1u) >> (32 - kKeptSinCosBits)];
  if (k.t != tb) {
    const SinCos sc = sinCosTurns(*t);
    k = KeptSinCos{tb, static_cast<float>(sc.s), std::bit_cast<uint32_t>(static_cast<float>(sc.c)) ^ kOneBits};
  }
  *sinOut = k.s;
  *cosOut = std::bit_cast<float>(k.cFlipped ^ kOneBits);
}

namespace {

// The last headings worked out, by the bits of their two arguments. The simulation asks the same
// heading several times a tick (a body's run heading, the heading between the same two points from
// different queries), and the result is a pure function of those 64 bits, so a slot whose key matches
// both arguments exactly holds the very float a fresh computation gives. Per thread, so that a second
// thread never reads a half-written slot; a zeroed slot is the key (+0, +0), whose heading is +0.
struct KeptHeading {
  uint32_t y, x;
  float turns;
};
constexpr int kKeptHeadingBits = 8;
thread_local KeptHeading t_keptHeadings[1u << kKeptHeadingBits];

// Half a turn backwards is the same direction as half a turn forwards; the result keeps to (-0.5, 0.5].
float atan2Turns(float y, float x) {
  float r = radiansToTurns(atan2Radians(y, x));
  return r == -0.5f ? 0.5f : r;
}

}  // namespace

float MATH_atan2(float y, float x) {
  const uint32_t yb = std::bit_cast<uint32_t>(y), xb = std::bit_cast<uint32_t>(x);
  const uint32_t slot = ((yb * 0x9E3779B1u + xb) * 0x85EBCA77u) >> (32 - kKeptHeadingBits);
  KeptHeading& k = t_keptHeadings[slot];
  if (k.y == yb && k.x == xb) return k.turns;
  const float r = atan2Turns(y, x);
  k = KeptHeading{yb, xb, r};
  return r;
}

int MATH_round(float x) { return _mm_cvtss_si32(_mm_set_ss(x)); }

// ---------------------------------------------------------------------------------------------------
// Fixed point

int32_t FIX_div(int32_t a, int32_t b) {
  int64_t a64 = a, b64 = b;
  return static_cast<int32_t>((a64 / b64) * 65536 + ((a64 % b64) * 65536) / b64);
}

int32_t FIX_div16(int32_t a, int32_t b) { return static_cast<int32_t>((static_cast<int64_t>(a) * 65536) / b); }

int32_t FIX_sintab(int32_t a) {
  int i = a & 255;
  switch ((a >> 8) & 3) {
    case 0: return kSine[static_cast<size_t>(i)];
    case 1: return kSine[static_cast<size_t>(256 - i)];
    case 2: return -kSine[static_cast<size_t>(i)];
    default: return -kSine[static_cast<size_t>(256 - i)];
  }
}

int32_t FIX_costab(int32_t a) { return FIX_sintab(static_cast<int32_t>(static_cast<uint32_t>(a) + 256u)); }

void FIX_sincostab(int32_t a, int32_t* sinOut, int32_t* cosOut) {
  int i = a & 255;
  int32_t lo = kSine[static_cast<size_t>(i)];
  int32_t hi = kSine[static_cast<size_t>(256 - i)];
  switch ((a >> 8) & 3) {
    case 0: *sinOut = lo; *cosOut = hi; break;
    case 1: *sinOut = hi; *cosOut = -lo; break;
    case 2: *sinOut = -lo; *cosOut = -hi; break;
    default: *sinOut = -hi; *cosOut = lo; break;
  }
}

// Table value at a >> 6 plus a first-order correction for the 6 bits below the table step
// (411774 / 512 is about 2 pi x 128).
int32_t FIX_sin(int32_t a) {
  int32_t i = a >> 6;
  int32_t f = ((a & 63) * 411774) >> 9;
  return FIX_sintab(i) + (((FIX_costab(i) >> 2) * f) >> 21);
}

int32_t FIX_cos(int32_t a) {
  int32_t i = a >> 6;
  int32_t f = ((a & 63) * 411774) >> 9;
  return FIX_costab(i) + (((-FIX_sintab(i) >> 2) * f) >> 21);
}

int32_t FIX_atan2(int32_t y, int32_t x) {
  uint32_t ax = x < 0 ? 0u - static_cast<uint32_t>(x) : static_cast<uint32_t>(x);
  uint32_t ay = y < 0 ? 0u - static_cast<uint32_t>(y) : static_cast<uint32_t>(y);
  int octant = (x < 0 ? 2 : 0) | (y < 0 ? 4 : 0);
  int32_t r;
  if (ax == ay) {
    r = 8192;
  } else {
    uint64_t small = ax < ay ? ax : ay;
    uint64_t large = ax < ay ? ay : ax;
    uint64_t q = (small << 32) / large;  // a 0.32 fraction below 1
    size_t j = static_cast<size_t>(q >> 24);
    int32_t frac = static_cast<int32_t>((q >> 8) & 0xFFFF);
    r = kAtan[j] + static_cast<int32_t>((static_cast<int64_t>(kAtan[j + 1] - kAtan[j]) * frac) >> 16);
    if (ax < ay) octant |= 1;
  }
  switch (octant) {
    case 0: return r;
    case 1: return 16384 - r;
    case 2: return 32768 - r;
    case 3: return 16384 + r;
    case 4: return -r;
    case 5: return r - 16384;
    case 6: return r - 32768;
    default: return -r - 16384;
  }
}

const int32_t* FIX_sinetable() { return kSine.data(); }
const int32_t* FIX_atantable() { return kAtan.data(); }

// ---------------------------------------------------------------------------------------------------
// Vec3

const Vec3* VEC3_add(const Vec3* a, const Vec3* b, Vec3* out) {
  *out = {a->x + b->x, a->y + b->y, a->z + b->z};
  return a + 1;
}

const Vec3* VEC3_sub(const Vec3* a, const Vec3* b, Vec3* out) {
  *out = {a->x - b->x, a->y - b->y, a->z - b->z};
  return a + 1;
}

float VEC3_dot(const Vec3* a, const Vec3* b) { return dot3(*a, *b); }

const Vec3* VEC3_cross(const Vec3* a, const Vec3* b, Vec3* out) {
  *out = cross3(*a, *b);
  return a + 1;
}

float VEC3_length(const Vec3* a) { return MATH_sqrt(dot3(*a, *a)); }

float VEC3_distance(const Vec3* a, const Vec3* b) {
  Vec3 d = {b->x - a->x, b->y - a->y, b->z - a->z};
  return MATH_sqrt(dot3(d, d));
}

void VEC3_normalize(const Vec3* a, Vec3* out) { *out = normalize3(*a); }

void VEC3_setlength(const Vec3* a, float s, Vec3* out) { *out = scale3(normalize3(*a), s); }

void VEC3_normalcross(const Vec3* a, const Vec3* b, Vec3* out) { *out = normalize3(cross3(*a, *b)); }

float VEC3_angle(const Vec3* a, const Vec3* b) { return acosTurns(dot3(normalize3(*a), normalize3(*b))); }

void VEC3_addarray(int n, const Vec3* a, const Vec3* b, Vec3* out) {
  Vec3 v = *b;
  for (int i = 0; i < n; ++i) out[i] = {a[i].x + v.x, a[i].y + v.y, a[i].z + v.z};
}

void VEC3_subarray(int n, const Vec3* a, const Vec3* b, Vec3* out) {
  Vec3 v = *b;
  for (int i = 0; i < n; ++i) out[i] = {a[i].x - v.x, a[i].y - v.y, a[i].z - v.z};
}

void VEC3_scalearray(int n, const Vec3* a, float s, Vec3* out) {
  for (int i = 0; i < n; ++i) out[i] = scale3(a[i], s);
}

void VEC3_dotarray(int n, const Vec3* a, const Vec3* b, float* out) {
  Vec3 v = *b;
  for (int i = 0; i < n; ++i) {
    Vec3 ai = a[i];
    out[i] = dot3(ai, v);
  }
}

// ---------------------------------------------------------------------------------------------------
// Homogeneous Vec4

namespace {
// out[i].xyz = a[i].xyz + sign x k x b.xyz with k = a[i].w / b.w, recomputed only when a[i].w changes.
void hvecAddScaled(int n, const Vec4* a, const Vec4* b, float sign, Vec4* out) {
  Vec4 v = *b;
  float lastW = v.w;
  float k = 1.0f;
  for (int i = 0; i < n; ++i) {
    Vec4 ai = a[i];
    if (ai.w != lastW) {
      k = ai.w / v.w;
      lastW = ai.w;
    }
    float kx = k * v.x, ky = k * v.y, kz = k * v.z;
    if (sign > 0)
      out[i] = {ai.x + kx, ai.y + ky, ai.z + kz, ai.w};
    else
      out[i] = {ai.x - kx, ai.y - ky, ai.z - kz, ai.w};
  }
}
}  // namespace

void HVEC_addarray(int n, const Vec4* a, const Vec4* b, Vec4* out) { hvecAddScaled(n, a, b, 1.0f, out); }
void HVEC_subarray(int n, const Vec4* a, const Vec4* b, Vec4* out) { hvecAddScaled(n, a, b, -1.0f, out); }

void HVEC_scalearray(int n, const Vec4* a, float s, Vec4* out) {
  for (int i = 0; i < n; ++i) {
    Vec4 ai = a[i];
    out[i] = {ai.x * s, ai.y * s, ai.z * s, ai.w};
  }
}

void HVEC_cross(const Vec4* a, const Vec4* b, Vec4* out) {
  Vec3 c = cross3({a->x, a->y, a->z}, {b->x, b->y, b->z});
  *out = {c.x, c.y, c.z, a->w * b->w};
}

void HVEC_normalize(const Vec4* a, Vec4* out) { *out = hnormalize(*a); }

void HVEC_setlength(const Vec4* a, float s, Vec4* out) {
  Vec4 v = hnormalize(*a);
  *out = {v.x * s, v.y * s, v.z * s, v.w};
}

void HVEC_normalcross(const Vec4* a, const Vec4* b, Vec4* out) {
  Vec4 c;
  HVEC_cross(a, b, &c);
  *out = hnormalize(c);
}

float HVEC_dot(const Vec4* a, const Vec4* b) { return dot3({a->x, a->y, a->z}, {b->x, b->y, b->z}) / (a->w * b->w); }

float HVEC_length(const Vec4* a) {
  Vec3 v = {a->x, a->y, a->z};
  return MATH_sqrt(dot3(v, v)) / a->w;
}

float HVEC_distance(const Vec4* a, const Vec4* b) {
  Vec4 d;
  HVEC_subarray(1, a, b, &d);
  return HVEC_length(&d);
}

float HVEC_angle(const Vec4* a, const Vec4* b) {
  Vec4 na = hnormalize(*a);
  Vec4 nb = hnormalize(*b);
  return acosTurns(HVEC_dot(&na, &nb));
}

// ---------------------------------------------------------------------------------------------------
// Mat44

void MAT44_mul(const Mat44* a, const Mat44* b, Mat44* out) {
  Mat44 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i * 4 + j] = a->m[i * 4 + 0] * b->m[0 * 4 + j] + a->m[i * 4 + 1] * b->m[1 * 4 + j] +
                       a->m[i * 4 + 2] * b->m[2 * 4 + j] + a->m[i * 4 + 3] * b->m[3 * 4 + j];
  *out = r;
}

void MAT44_transformvec4(const Vec4* v, const Mat44* m, Vec4* out) {
  Vec4 p = *v;
  const float* e = m->m;
  *out = {p.x * e[0] + p.y * e[4] + p.z * e[8] + p.w * e[12], p.x * e[1] + p.y * e[5] + p.z * e[9] + p.w * e[13],
          p.x * e[2] + p.y * e[6] + p.z * e[10] + p.w * e[14], p.x * e[3] + p.y * e[7] + p.z * e[11] + p.w * e[15]};
}

void MAT44_transformpoint(const Vec3* p, const Mat44* m, Vec3* out) {
  Vec3 v = *p;
  const float* e = m->m;
  *out = {v.x * e[0] + v.y * e[4] + v.z * e[8] + e[12], v.x * e[1] + v.y * e[5] + v.z * e[9] + e[13],
          v.x * e[2] + v.y * e[6] + v.z * e[10] + e[14]};
}

void MAT44_transformpoint4(const Vec3* p, const Mat44* m, Vec4* out) {
  Vec3 v = *p;
  const float* e = m->m;
  *out = {v.x * e[0] + v.y * e[4] + v.z * e[8] + e[12], v.x * e[1] + v.y * e[5] + v.z * e[9] + e[13],
          v.x * e[2] + v.y * e[6] + v.z * e[10] + e[14], v.x * e[3] + v.y * e[7] + v.z * e[11] + e[15]};
}

void MAT44_transformvec4to3(const Vec4* v, const Mat44* m, Vec3* out) {
  Vec4 r;
  MAT44_transformvec4(v, m, &r);
  *out = {r.x, r.y, r.z};
}

void MAT44_rotatex(const Mat44* m, float t, Mat44* out) {
  SinCos sc = sinCosTurns(t);
  float s = static_cast<float>(sc.s), c = static_cast<float>(sc.c);
  Mat44 r = *m;
  for (int i = 0; i < 4; ++i) {
    float* row = &r.m[i * 4];
    float y = row[1], z = row[2];
    row[1] = y * c - z * s;
    row[2] = y * s + z * c;
  }
  *out = r;
}

void MAT44_rotatey(const Mat44* m, float t, Mat44* out) {
  SinCos sc = sinCosTurns(t);
  float s = static_cast<float>(sc.s), c = static_cast<float>(sc.c);
  Mat44 r = *m;
  for (int i = 0; i < 4; ++i) {
    float* row = &r.m[i * 4];
    float x = row[0], z = row[2];
    row[0] = x * c + z * s;
    row[2] = z * c - x * s;
  }
  *out = r;
}

void MAT44_rotatez(const Mat44* m, float t, Mat44* out) {
  SinCos sc = sinCosTurns(t);
  float s = static_cast<float>(sc.s), c = static_cast<float>(sc.c);
  Mat44 r = *m;
  for (int i = 0; i < 4; ++i) {
    float* row = &r.m[i * 4];
    float x = row[0], y = row[1];
    row[0] = x * c - y * s;
    row[1] = x * s + y * c;
  }
  *out = r;
}

void MAT44_translate(const Mat44* m, const Vec4* v, Mat44* out) {
  Vec4 d = *v;
  Mat44 r = *m;
  for (int i = 0; i < 4; ++i) {
    float* row = &r.m[i * 4];
    float w = row[3];
    row[0] = row[0] + d.x * w;
    row[1] = row[1] + d.y * w;
    row[2] = row[2] + d.z * w;
    row[3] = w * d.w;
  }
  *out = r;
}

void MAT44_scale(const Mat44* m, const Vec4* v, Mat44* out) {
  Vec4 d = *v;
  Mat44 r = *m;
  for (int i = 0; i < 4; ++i) {
    float* row = &r.m[i * 4];
    row[0] *= d.x;
    row[1] *= d.y;
    row[2] *= d.z;
    row[3] *= d.w;
  }
  *out = r;
}

void MAT44_zremap(const Mat44* m, float a, float b, Mat44* out) {
  Mat44 r = *m;
  for (int i = 0; i < 4; ++i) r.m[i * 4 + 2] = a * r.m[i * 4 + 2] + b * r.m[i * 4 + 3];
  *out = r;
}

void MAT44_transpose(const Mat44* m, Mat44* out) {
  Mat44 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[j * 4 + i] = m->m[i * 4 + j];
  *out = r;
}

// ---------------------------------------------------------------------------------------------------
// Mat33, quaternions and Euler angles

void MAT33_mul(const Mat33* a, const Mat33* b, Mat33* out) {
  Mat33 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      r.m[i * 3 + j] = a->m[i * 3 + 0] * b->m[j] + a->m[i * 3 + 1] * b->m[3 + j] + a->m[i * 3 + 2] * b->m[6 + j];
  *out = r;
}

void MAT33_rotx(Mat33* out, float t) {
  SinCos sc = sinCosTurns(t);
  float s = static_cast<float>(sc.s), c = static_cast<float>(sc.c);
  *out = {{1, 0, 0, 0, c, s, 0, -s, c}};
}

void MAT33_roty(Mat33* out, float t) {
  SinCos sc = sinCosTurns(t);
  float s = static_cast<float>(sc.s), c = static_cast<float>(sc.c);
  *out = {{c, 0, -s, 0, 1, 0, s, 0, c}};
}

void MAT33_rotz(Mat33* out, float t) {
  SinCos sc = sinCosTurns(t);
  float s = static_cast<float>(sc.s), c = static_cast<float>(sc.c);
  *out = {{c, s, 0, -s, c, 0, 0, 0, 1}};
}

// R(t) x m: rows i and j of m are mixed by the rotation's 2x2 block.
void MAT33_rotatex(const Mat33* m, float t, Mat33* out) {
  SinCos sc = sinCosTurns(t);
  float s = static_cast<float>(sc.s), c = static_cast<float>(sc.c);
  Mat33 r = *m;
  for (int j = 0; j < 3; ++j) {
    float m1 = m->m[3 + j], m2 = m->m[6 + j];
    r.m[3 + j] = c * m1 + s * m2;
    r.m[6 + j] = c * m2 - s * m1;
  }
  *out = r;
}

void MAT33_rotatey(const Mat33* m, float t, Mat33* out) {
  SinCos sc = sinCosTurns(t);
  float s = static_cast<float>(sc.s), c = static_cast<float>(sc.c);
  Mat33 r = *m;
  for (int j = 0; j < 3; ++j) {
    float m0 = m->m[j], m2 = m->m[6 + j];
    r.m[j] = c * m0 - s * m2;
    r.m[6 + j] = s * m0 + c * m2;
  }
  *out = r;
}

void MAT33_rotatez(const Mat33* m, float t, Mat33* out) {
  SinCos sc = sinCosTurns(t);
  float s = static_cast<float>(sc.s), c = static_cast<float>(sc.c);
  Mat33 r = *m;
  for (int j = 0; j < 3; ++j) {
    float m0 = m->m[j], m1 = m->m[3 + j];
    r.m[j] = c * m0 + s * m1;
    r.m[3 + j] = c * m1 - s * m0;
  }
  *out = r;
}

void MAT33_fromeuler(float x, float y, float z, Mat33* out) {
  Mat33 r;
  MAT33_rotx(&r, x);
  MAT33_rotatey(&r, y, &r);
  MAT33_rotatez(&r, z, &r);
  *out = r;
}

void MAT33_toeuler(const Mat33* m, float* x, float* y, float* z) {
  const float* e = m->m;
  float c = -e[6];
  // Rounding can put |m6| a hair above 1; that is the d = 0 case, not a square root of a negative.
  float dd = 1.0f - c * c;
  float d = dd > 0.0f ? MATH_sqrt(dd) : 0.0f;
  float h, g, f, ee;
  if (d != 0.0f) {
    h = 1.0f / d;
    g = h * e[3];
    f = h * e[7];
    ee = h * e[8];
    h = h * e[0];
  } else {
    h = 1.0f;
    g = 0.0f;
    f = -e[5];
    ee = e[4];
  }
  float rx = -MATH_atan2(f, ee);
  float ry = -MATH_atan2(c, d);
  float rz = -MATH_atan2(g, h);
  if (rx < 0.0f) rx += 1.0f;
  if (ry < 0.0f) ry += 1.0f;
  if (rz < 0.0f) rz += 1.0f;
  *x = rx;
  *y = ry;
  *z = rz;
}

void MAT33_axisangle(const Vec3* axis, float t, Mat33* out) {
  if (t == 0.0f) {
    *out = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    return;
  }
  Vec3 n = normalize3(*axis);
  SinCos sc = sinCosTurns(t);
  float s = static_cast<float>(sc.s), c = static_cast<float>(sc.c);
  float k = 1.0f - c;
  *out = {{c + k * n.x * n.x, k * n.x * n.y + s * n.z, k * n.x * n.z - s * n.y,  //
           k * n.x * n.y - s * n.z, c + k * n.y * n.y, k * n.y * n.z + s * n.x,  //
           k * n.x * n.z + s * n.y, k * n.y * n.z - s * n.x, c + k * n.z * n.z}};
}

void MAT33_scalerows(const Mat33* m, const Vec3* v, Mat33* out) {
  Vec3 k = *v;
  Mat33 r = *m;
  for (int j = 0; j < 3; ++j) {
    r.m[j] *= k.x;
    r.m[3 + j] *= k.y;
    r.m[6 + j] *= k.z;
  }
  *out = r;
}

void MAT33_transpose(const Mat33* m, Mat33* out) {
  Mat33 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[j * 3 + i] = m->m[i * 3 + j];
  *out = r;
}

uint32_t MAT33_packangles(const Mat33* m, uint32_t* out) {
  float x, y, z;
  MAT33_toeuler(m, &x, &y, &z);
  uint32_t X = static_cast<uint32_t>(MATH_round(x * 2048.0f));
  uint32_t Y = static_cast<uint32_t>(MATH_round(y * 2048.0f));
  uint32_t Z = static_cast<uint32_t>(MATH_round(z * 1024.0f));
  // X is not masked: a full turn rounds to 2048 and its top bit falls off the word.
  uint32_t packed = (((X << 11) | (Y & 0x7FF)) << 10) | (Z & 0x3FF);
  if (out) *out = packed;
  return packed;
}

void MAT33_unpackangles(uint32_t packed, Mat33* out) {
  const float k11 = std::bit_cast<float>(0x39FFFFF7u);  // just below 1/2048
  const float k10 = std::bit_cast<float>(0x3A7FFFF7u);  // just below 1/1024
  float x = static_cast<float>(packed >> 21) * k11;
  float y = static_cast<float>((packed >> 10) & 0x7FF) * k11;
  float z = static_cast<float>(packed & 0x3FF) * k10;
  MAT33_fromeuler(x, y, z, out);
}

void QUAT_tomat33(const Quat* q, Mat33* out) {
  float x = q->x, y = q->y, z = q->z, w = q->w;
  *out = {{1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y - z * w), 2.0f * (x * z + y * w),  //
           2.0f * (x * y + z * w), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z - x * w),  //
           2.0f * (x * z - y * w), 2.0f * (y * z + x * w), 1.0f - 2.0f * (x * x + y * y)}};
}

void QUAT_toeuler(const Quat* q, float* x, float* y, float* z) {
  Mat33 m;
  QUAT_tomat33(q, &m);
  MAT33_toeuler(&m, x, y, z);
}

// Inverse of QUAT_tomat33, from the largest of the trace and the diagonal. Every branch sets its own
// factor k (0 when the root is 0), so no value is read before it is set.
void MAT33_toquat(const Mat33* m, Quat* out) {
  const float* e = m->m;
  float trace = e[0] + e[4] + e[8];
  Quat q;
  if (trace > 0.0f) {
    float s = MATH_sqrt(trace + 1.0f);
    float k = 0.5f / s;
    q.w = s / 2.0f;
    q.x = k * (e[7] - e[5]);
    q.y = k * (e[2] - e[6]);
    q.z = k * (e[3] - e[1]);
  } else {
    float big = e[4] > e[0] ? e[4] : e[0];
    if (e[8] > big) {
      float s = MATH_sqrt(1.0f + e[8] - e[4] - e[0]);
      float k = s != 0.0f ? 0.5f / s : 0.0f;
      q.z = s / 2.0f;
      q.w = k * (e[3] - e[1]);
      q.x = k * (e[6] + e[2]);
      q.y = k * (e[7] + e[5]);
    } else if (e[4] > e[0]) {
      float s = MATH_sqrt(1.0f + e[4] - e[0] - e[8]);
      float k = s != 0.0f ? 0.5f / s : 0.0f;
      q.y = s / 2.0f;
      q.w = k * (e[2] - e[6]);
      q.z = k * (e[7] + e[5]);
      q.x = k * (e[3] + e[1]);
    } else {
      float s = MATH_sqrt(1.0f + e[0] - e[4] - e[8]);
      float k = s != 0.0f ? 0.5f / s : 0.0f;
      q.x = s / 2.0f;
      q.w = k * (e[7] - e[5]);
      q.y = k * (e[3] + e[1]);
      q.z = k * (e[6] + e[2]);
    }
  }
  *out = q;
}

void QUAT_fromeuler(float x, float y, float z, Quat* out) {
  float hx = x * 0.5f, hy = y * 0.5f, hz = z * 0.5f;
  float sx, cx, sy, cy, sz, cz;
  MATH_sincos(&hx, &sx, &cx);
  MATH_sincos(&hy, &sy, &cy);
  MATH_sincos(&hz, &sz, &cz);
  *out = {cz * cy * sx + sz * sy * cx, cz * sy * cx - sz * cy * sx, sz * cy * cx + cz * sy * sx,
          sz * sy * sx - cz * cy * cx};
}

// ---------------------------------------------------------------------------------------------------
// Random generator: a 192-bit add-with-carry chain over six words plus a 192-bit counter.

uint32_t MATH_randfrom(MathRandState* state) {
  uint32_t* w = state->w;
  uint32_t s4 = w[4] + w[5];
  uint32_t c4 = s4 < w[4] ? 1u : 0u;
  w[4] = s4;
  // The carries below compare with the old word only: a carry lost when s + c itself wraps stays lost.
  uint32_t s3 = w[3] + s4 + c4;
  uint32_t c3 = s3 < w[3] ? 1u : 0u;
  w[3] = s3;
  uint32_t s2 = w[2] + s3 + c3;
  uint32_t c2 = s2 < w[2] ? 1u : 0u;
  w[2] = s2;
  uint32_t s1 = w[1] + s2 + c2;
  uint32_t c1 = s1 < w[1] ? 1u : 0u;
  w[1] = s1;
  w[0] = w[0] + s1 + c1;
  for (int i = 5; i >= 0; --i)
    if (++w[i] != 0) break;
  return w[0];
}

void MATH_seedstate(MathRandState* state, uint32_t seed) {
  state->w[0] = seed + 0xF22D0E56u;
  state->w[1] = seed + 0x883126E9u;
  state->w[2] = seed + 0xC624DD2Fu;
  state->w[3] = seed + 0x0702C49Cu;
  state->w[4] = seed + 0x9E353F7Du;
  state->w[5] = seed + 0x6FDF3B64u;
  state->seed = seed;
}

uint32_t MATH_rand() { return MATH_randfrom(&g_rand); }

void MATH_srand(uint32_t seed) { MATH_seedstate(&g_rand, seed); }

uint32_t MATH_getseed() { return g_rand.seed; }

// ---------------------------------------------------------------------------------------------------
// Shell sort with the gaps (3^k - 1) / 2; equal keys keep their order within a pass.

int SORT_pairsdescending(int n, int32_t* keys, int32_t* values) {
  static const int kGaps[] = {797161, 265720, 88573, 29524, 9841, 3280, 1093, 364, 121, 40, 13, 4, 1};
  for (int gap : kGaps) {
    if (gap >= n) continue;
    for (int i = gap; i < n; ++i) {
      int32_t key = keys[i];
      int32_t value = values[i];
      int j = i;
      while (j >= gap && keys[j - gap] < key) {
        keys[j] = keys[j - gap];
        values[j] = values[j - gap];
        j -= gap;
      }
      keys[j] = key;
      values[j] = value;
    }
  }
  return n;
}
