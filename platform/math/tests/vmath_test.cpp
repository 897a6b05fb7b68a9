#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "platform/math/vmath.h"

namespace {

bool sameBits(const void* a, const void* b, size_t n) { return memcmp(a, b, n) == 0; }

Mat44 randomMat44(std::mt19937& rng) {
  std::uniform_real_distribution<float> d(-3.0f, 3.0f);
  Mat44 m;
  for (float& v : m.m) v = d(rng);
  return m;
}

Mat33 randomMat33(std::mt19937& rng) {
  std::uniform_real_distribution<float> d(-3.0f, 3.0f);
  Mat33 m;
  for (float& v : m.m) v = d(rng);
  return m;
}

void expectMat33Near(const Mat33& a, const Mat33& b, float tol) {
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(a.m[i], b.m[i], tol) << "element " << i;
}

// ---------------------------------------------------------------------------------------------------
// Random generator

TEST(MathRand, KnownSequences) {
  struct Case {
    uint32_t seed;
    uint32_t draws[5];
  };
  // Worked from the add-with-carry chain and the 192-bit counter.
  const Case cases[] = {
      {0, {0x559a51ed, 0x274ea7f5, 0xe827f7e0, 0x76b65632, 0x7f1b3feb}},
      {12345, {0x559b7343, 0x27529ca2, 0xe8328458, 0x76ce1240, 0x7f4ab807}},
      {0xFFFFFFFF, {0x559a51e7, 0x274ea7e0, 0xe827f7a8, 0x76b655b4, 0x7f1b3eef}},
  };
  for (const Case& c : cases) {
    MATH_srand(c.seed);
    EXPECT_EQ(MATH_getseed(), c.seed);
    for (uint32_t expected : c.draws) EXPECT_EQ(MATH_rand(), expected) << "seed " << c.seed;
  }
}

TEST(MathRand, SameSeedSameSequence) {
  MATH_srand(0xC0FFEE);
  std::vector<uint32_t> first;
  for (int i = 0; i < 10000; ++i) first.push_back(MATH_rand());
  MATH_srand(0xC0FFEE);
  for (int i = 0; i < 10000; ++i) ASSERT_EQ(MATH_rand(), first[static_cast<size_t>(i)]);
}

// ---------------------------------------------------------------------------------------------------
// Angles in turns

TEST(MathAngles, WorkedValues) {
  EXPECT_EQ(MATH_atan2(1, 0), 0.25f);
  EXPECT_EQ(MATH_atan2(0, -1), 0.5f);
  EXPECT_EQ(MATH_atan2(-0.0f, -1), 0.5f);  // never -0.5
  EXPECT_EQ(MATH_atan2(-1, 0), -0.25f);
  EXPECT_EQ(MATH_atan2(0, 1), 0.0f);
  EXPECT_EQ(MATH_atan2(1, 1), 0.125f);
  EXPECT_EQ(MATH_atan2(-1, -1), -0.375f);
  EXPECT_EQ(MATH_sin(0.25f), 1.0f);
  EXPECT_EQ(MATH_cos(0.0f), 1.0f);
  EXPECT_EQ(MATH_cos(0.5f), -1.0f);
  EXPECT_EQ(MATH_sin(-0.25f), -1.0f);
  EXPECT_EQ(MATH_sin(0.0f), 0.0f);
  EXPECT_EQ(MATH_round(2.5f), 2);
  EXPECT_EQ(MATH_round(3.5f), 4);
  EXPECT_EQ(MATH_round(-2.5f), -2);
  EXPECT_EQ(MATH_round(-2.6f), -3);
  EXPECT_EQ(MATH_sqrt(16.0f), 4.0f);
}

// Far from zero, on both sides, the quadrant of the reduction still picks the right signs and the right
// one of sine and cosine (a wrong quadrant is off by about 1, far beyond the loose bound here).
TEST(MathAngles, QuadrantsHoldForLargeTurnsOfEitherSign) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> d(-1e6f, 1e6f);
  for (int i = 0; i < 4000; ++i) {
    const float t = d(rng);
    const long double x = static_cast<long double>(t) * static_cast<long double>(MATH_TWOPI);
    EXPECT_NEAR(MATH_sin(t), static_cast<float>(sinl(x)), 1e-4f) << t;
    EXPECT_NEAR(MATH_cos(t), static_cast<float>(cosl(x)), 1e-4f) << t;
  }
}

// Our own trigonometry agrees with the reference to within one unit in the last place of a float.
TEST(MathAngles, AgreesWithReference) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> d(-4.0f, 4.0f);
  for (int i = 0; i < 20000; ++i) {
    float t = d(rng);
    long double x = static_cast<long double>(t) * static_cast<long double>(MATH_TWOPI);
    float s = MATH_sin(t), c = MATH_cos(t);
    EXPECT_NEAR(s, static_cast<float>(sinl(x)), 1.2e-7f) << t;
    EXPECT_NEAR(c, static_cast<float>(cosl(x)), 1.2e-7f) << t;
    float ss, cc;
    MATH_sincos(&t, &ss, &cc);
    EXPECT_EQ(ss, s);
    EXPECT_EQ(cc, c);
    if (std::fabs(cosl(x)) > 0.05L) {
      EXPECT_NEAR(MATH_tan(t), static_cast<float>(tanl(x)), 4e-6f * (1 + std::fabs(tanl(x))));
    }
    float y = d(rng), xx = d(rng);
    float a = MATH_atan2(y, xx);
    EXPECT_NEAR(a, static_cast<float>(atan2l(y, xx) / static_cast<long double>(MATH_TWOPI)), 6e-8f);
    EXPECT_GT(a, -0.5f);
    EXPECT_LE(a, 0.5f);
  }
}

// Headings asked again come from the kept slots: every answer must be the one the same two arguments
// gave the first time, bit for bit, whatever was asked in between. The grid shares each y among many x
// and each x among many y (a key missing either argument answers another pair's heading), is larger than
// the kept slots (pairs evict one another), and holds both zeros (their headings differ in sign only).
TEST(MathAngles, HeadingsAskedAgainAreTheFirstAnswers) {
  EXPECT_EQ(std::bit_cast<uint32_t>(MATH_atan2(0.0f, 0.0f)), 0u);
  EXPECT_EQ(std::bit_cast<uint32_t>(MATH_atan2(-0.0f, 1.0f)), 0x80000000u);
  EXPECT_EQ(std::bit_cast<uint32_t>(MATH_atan2(0.0f, 1.0f)), 0u);
  std::vector<float> values{0.0f, -0.0f, 1.0f, -1.0f, 1e-30f, -3e20f};
  for (int i = 0; i < 34; ++i) values.push_back(static_cast<float>(i * 37 % 101) * 0.73f - 30.0f);
  struct Asked {
    float y, x, first;
  };
  std::vector<Asked> asked;
  for (float y : values)
    for (float x : values) asked.push_back({y, x, MATH_atan2(y, x)});
  std::mt19937 rng(5);
  for (int pass = 0; pass < 3; ++pass) {
    std::shuffle(asked.begin(), asked.end(), rng);
    for (const Asked& a : asked) {
      const float again = MATH_atan2(a.y, a.x);
      EXPECT_TRUE(sameBits(&again, &a.first, sizeof again)) << a.y << " " << a.x;
    }
  }
}

// Sines and cosines asked again come from their kept slots too: the same bits as the first answer, with
// +0 (a slot never written) answered (+0, 1) and -0 kept apart from it, over more angles than slots;
// each first answer is the one computed afresh.
TEST(MathAngles, SinesAndCosinesAskedAgainAreTheFirstAnswers) {
  float s = -1.0f, c = -1.0f;
  const float zero = 0.0f;
  MATH_sincos(&zero, &s, &c);
  EXPECT_EQ(std::bit_cast<uint32_t>(s), 0u);
  EXPECT_EQ(c, 1.0f);
  std::vector<float> angles{0.0f, -0.0f, 0.25f, -0.5f, 1e-30f, 3e20f};
  for (int i = 0; i < 600; ++i) angles.push_back(static_cast<float>(i * 389 % 1201) * 0.00173f - 1.0f);
  struct Asked {
    float t, s, c;
  };
  std::vector<Asked> asked;
  for (float t : angles) {
    MATH_sincos(&t, &s, &c);
    const float freshS = MATH_sin(t), freshC = MATH_cos(t);
    EXPECT_TRUE(sameBits(&s, &freshS, sizeof s)) << t;
    EXPECT_TRUE(sameBits(&c, &freshC, sizeof c)) << t;
    asked.push_back({t, s, c});
  }
  std::mt19937 rng(9);
  for (int pass = 0; pass < 3; ++pass) {
    std::shuffle(asked.begin(), asked.end(), rng);
    for (const Asked& a : asked) {
      MATH_sincos(&a.t, &s, &c);
      EXPECT_TRUE(sameBits(&s, &a.s, sizeof s)) << a.t;
      EXPECT_TRUE(sameBits(&c, &a.c, sizeof c)) << a.t;
    }
  }
}

TEST(MathAngles, TablesMatchTheirDefinitions) {
  const int32_t* s = FIX_sinetable();
  for (int i = 0; i <= 256; ++i)
    EXPECT_EQ(s[i], static_cast<int32_t>(floorl(65536.0L * sinl(i * 3.141592653589793238462643L / 512.0L)))) << i;
  const int32_t* a = FIX_atantable();
  for (int i = 0; i <= 256; ++i)
    EXPECT_EQ(a[i], static_cast<int32_t>(roundl(atanl(i / 256.0L) * 32768.0L / 3.141592653589793238462643L))) << i;
  EXPECT_EQ(a[256], 8192);
  EXPECT_EQ(a[257], 8192);
}

TEST(FixedPoint, WorkedValues) {
  EXPECT_EQ(FIX_atan2(0, 0), 8192);
  EXPECT_EQ(FIX_atan2(5, 5), 8192);
  EXPECT_EQ(FIX_atan2(0, -5), 32768);
  EXPECT_EQ(FIX_atan2(-3, 0), -16384);
  EXPECT_EQ(FIX_atan2(3, 0), 16384);
  EXPECT_EQ(FIX_atan2(0, 7), 0);
  EXPECT_EQ(FIX_atan2(-5, -5), -24576);
  EXPECT_EQ(FIX_sintab(256), 65536);
  EXPECT_EQ(FIX_sintab(512), 0);
  EXPECT_EQ(FIX_sintab(768), -65536);
  EXPECT_EQ(FIX_sintab(0), 0);
  EXPECT_EQ(FIX_sintab(1024 + 256), 65536);
  EXPECT_EQ(FIX_costab(0), 65536);
  EXPECT_EQ(FIX_costab(512), -65536);
  EXPECT_EQ(FIX_sin(16384), 65536);
  EXPECT_EQ(FIX_cos(0), 65536);
  EXPECT_EQ(FIX_cos(32768), -65536);
  EXPECT_EQ(FIX_div(1, 2), 32768);
  EXPECT_EQ(FIX_div(-7, 2), -229376);
  EXPECT_EQ(FIX_div(10, 3), 218453);
  EXPECT_EQ(FIX_div16(65536 * 3, 65536 * 2), 98304);
  EXPECT_EQ(FIX_div16(-65536, 4 * 65536), -16384);
}

TEST(FixedPoint, SinCosTableAgreeAndTrackTheCurve) {
  for (int a = -2048; a <= 2048; ++a) {
    int32_t s, c;
    FIX_sincostab(a, &s, &c);
    EXPECT_EQ(s, FIX_sintab(a)) << a;
    EXPECT_EQ(c, FIX_costab(a)) << a;
  }
  for (int a = -70000; a <= 70000; a += 37) {
    double ref = std::sin(a * 2 * M_PI / 65536.0) * 65536.0;
    EXPECT_NEAR(FIX_sin(a), ref, 16) << a;
    EXPECT_NEAR(FIX_cos(a), std::cos(a * 2 * M_PI / 65536.0) * 65536.0, 16) << a;
  }
  for (int y = -300; y <= 300; y += 7)
    for (int x = -300; x <= 300; x += 11) {
      if (x == 0 && y == 0) continue;
      double ref = std::atan2(y, x) / (2 * M_PI) * 65536.0;
      EXPECT_NEAR(FIX_atan2(y, x), ref, 2.0) << y << "," << x;
    }
  // Extreme inputs stay defined.
  EXPECT_EQ(FIX_atan2(INT32_MIN, 0), -16384);
  EXPECT_EQ(FIX_atan2(0, INT32_MIN), 32768);
}

// ---------------------------------------------------------------------------------------------------
// Vectors

TEST(Vec3Ops, ResultsAndAliasing) {
  Vec3 a[2] = {{1, 2, 3}, {9, 9, 9}};
  Vec3 b = {4, 5, 6};
  Vec3 out;
  EXPECT_EQ(VEC3_add(a, &b, &out), a + 1);
  EXPECT_EQ(out.x, 5.0f);
  EXPECT_EQ(VEC3_sub(a, &b, &out), a + 1);
  EXPECT_EQ(out.z, -3.0f);
  EXPECT_EQ(VEC3_cross(a, &b, &out), a + 1);
  EXPECT_EQ(out.x, -3.0f);
  EXPECT_EQ(out.y, 6.0f);
  EXPECT_EQ(out.z, -3.0f);
  // The output may be either input.
  Vec3 c = a[0], d = b;
  VEC3_cross(&c, &d, &c);
  EXPECT_TRUE(sameBits(&c, &out, sizeof out));
  c = a[0];
  VEC3_cross(&c, &d, &d);
  EXPECT_TRUE(sameBits(&d, &out, sizeof out));
  EXPECT_EQ(VEC3_dot(&a[0], &b), 32.0f);
  Vec3 e = {3, 4, 0};
  EXPECT_EQ(VEC3_length(&e), 5.0f);
  EXPECT_EQ(VEC3_distance(&b, &a[0]), std::sqrt(27.0f));
  VEC3_setlength(&e, 10, &e);
  EXPECT_FLOAT_EQ(e.x, 6.0f);
  EXPECT_FLOAT_EQ(e.y, 8.0f);
  Vec3 x = {1, 0, 0}, y = {0, 2, 0};
  VEC3_normalcross(&x, &y, &x);
  EXPECT_EQ(x.z, 1.0f);
  Vec3 p = {1, 0, 0}, q = {0, 1, 0};
  EXPECT_FLOAT_EQ(VEC3_angle(&p, &q), 0.25f);
  EXPECT_EQ(VEC3_angle(&p, &p), 0.0f);  // cosine rounding just above 1 still gives 0
  Vec3 odd = {0.1f, 0.7f, 0.3f};
  EXPECT_FALSE(std::isnan(VEC3_angle(&odd, &odd)));
  Vec3 neg = {-0.1f, -0.7f, -0.3f};
  EXPECT_FLOAT_EQ(VEC3_angle(&odd, &neg), 0.5f);
}

TEST(Vec3Ops, ArraysWithSharedOperand) {
  Vec3 arr[3] = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
  // b is the first element of the output array: every element still adds the original b.
  VEC3_addarray(3, arr, &arr[0], arr);
  EXPECT_EQ(arr[0].x, 2.0f);
  EXPECT_EQ(arr[1].x, 3.0f);
  EXPECT_EQ(arr[2].x, 4.0f);
  VEC3_subarray(3, arr, &arr[0], arr);
  EXPECT_EQ(arr[0].x, 0.0f);
  EXPECT_EQ(arr[2].x, 2.0f);
  VEC3_scalearray(3, arr, 2, arr);
  EXPECT_EQ(arr[2].y, 4.0f);
  float dots[3];
  Vec3 one = {1, 1, 1};
  VEC3_dotarray(3, arr, &one, dots);
  EXPECT_EQ(dots[1], 6.0f);
}

TEST(HvecOps, HomogeneousPoints) {
  Vec4 a[3] = {{2, 4, 6, 2}, {1, 1, 1, 1}, {3, 3, 3, 1}};
  Vec4 b = {2, 2, 2, 2};
  Vec4 out[3];
  HVEC_addarray(3, a, &b, out);
  // k = a.w / b.w: the points (1,2,3) + (1,1,1), kept at a's w.
  EXPECT_EQ(out[0].x, 4.0f);
  EXPECT_EQ(out[0].w, 2.0f);
  EXPECT_EQ(out[1].x, 2.0f);
  EXPECT_EQ(out[2].z, 4.0f);
  HVEC_subarray(3, a, &b, out);
  EXPECT_EQ(out[0].y, 2.0f);
  EXPECT_EQ(out[2].y, 2.0f);
  HVEC_scalearray(1, a, 3, out);
  EXPECT_EQ(out[0].z, 18.0f);
  EXPECT_EQ(out[0].w, 2.0f);
  Vec4 p = {0, 3, 4, 2};
  EXPECT_EQ(HVEC_length(&p), 2.5f);
  HVEC_normalize(&p, &p);
  EXPECT_FLOAT_EQ(HVEC_length(&p), 1.0f);
  EXPECT_EQ(p.w, 2.0f);
  Vec4 q = {0, 3, 4, 1};
  HVEC_setlength(&q, 10, &q);
  EXPECT_FLOAT_EQ(q.y, 6.0f);
  Vec4 u = {2, 0, 0, 2}, v = {0, 3, 0, 3};
  EXPECT_EQ(HVEC_dot(&u, &v), 0.0f);
  Vec4 c;
  HVEC_cross(&u, &v, &c);
  EXPECT_EQ(c.z, 6.0f);
  EXPECT_EQ(c.w, 6.0f);
  HVEC_normalcross(&u, &v, &u);
  EXPECT_FLOAT_EQ(u.z / u.w, 1.0f);
  Vec4 e1 = {1, 0, 0, 1}, e2 = {0, 5, 0, 5};
  EXPECT_FLOAT_EQ(HVEC_angle(&e1, &e2), 0.25f);
  Vec4 f1 = {3, 0, 0, 1}, f2 = {0, 8, 0, 2};
  EXPECT_FLOAT_EQ(HVEC_distance(&f1, &f2), 5.0f);
}

// ---------------------------------------------------------------------------------------------------
// Matrices

TEST(Mat44Ops, MultiplyWithAliasedOutput) {
  std::mt19937 rng(3);
  for (int i = 0; i < 50; ++i) {
    Mat44 a = randomMat44(rng), b = randomMat44(rng), ref;
    MAT44_mul(&a, &b, &ref);
    Mat44 x = a;
    MAT44_mul(&x, &b, &x);
    EXPECT_TRUE(sameBits(&x, &ref, sizeof ref));
    Mat44 y = b;
    MAT44_mul(&a, &y, &y);
    EXPECT_TRUE(sameBits(&y, &ref, sizeof ref));
    Mat44 sq, z = a;
    MAT44_mul(&a, &a, &sq);
    MAT44_mul(&z, &z, &z);
    EXPECT_TRUE(sameBits(&z, &sq, sizeof sq));
  }
  Mat44 a = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
  Mat44 id = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  Mat44 r;
  MAT44_mul(&a, &id, &r);
  EXPECT_TRUE(sameBits(&r, &a, sizeof a));
  MAT44_mul(&a, &a, &r);
  EXPECT_EQ(r.m[0], 90.0f);
  EXPECT_EQ(r.m[15], 600.0f);
}

TEST(Mat44Ops, TransformsAndRowOperations) {
  // Row vectors: the translation is row 3.
  Mat44 t = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1}};
  Vec3 p = {1, 2, 3};
  Vec3 o3;
  MAT44_transformpoint(&p, &t, &o3);
  EXPECT_EQ(o3.x, 11.0f);
  EXPECT_EQ(o3.z, 33.0f);
  Vec4 o4;
  MAT44_transformpoint4(&p, &t, &o4);
  EXPECT_EQ(o4.w, 1.0f);
  EXPECT_EQ(o4.y, 22.0f);
  Vec4 v = {1, 2, 3, 0};
  MAT44_transformvec4(&v, &t, &v);  // a direction ignores the translation
  EXPECT_EQ(v.x, 1.0f);
  EXPECT_EQ(v.w, 0.0f);
  Vec4 w = {1, 2, 3, 2};
  MAT44_transformvec4to3(&w, &t, &o3);
  EXPECT_EQ(o3.x, 21.0f);
  Mat44 m = {{1, 2, 3, 1, 4, 5, 6, 0, 7, 8, 9, 2, 0, 0, 0, 1}};
  Vec4 d = {1, 2, 3, 4};
  Mat44 r;
  MAT44_translate(&m, &d, &r);
  EXPECT_EQ(r.m[0], 2.0f);  // x + v.x * w
  EXPECT_EQ(r.m[3], 4.0f);  // w * v.w
  EXPECT_EQ(r.m[4], 4.0f);  // w = 0: unchanged
  EXPECT_EQ(r.m[10], 15.0f);
  MAT44_scale(&m, &d, &m);
  EXPECT_EQ(m.m[6], 18.0f);
  EXPECT_EQ(m.m[11], 8.0f);
  Mat44 z = {{0, 0, 1, 1, 0, 0, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0}};
  MAT44_zremap(&z, 2, 10, &z);
  EXPECT_EQ(z.m[2], 12.0f);
  EXPECT_EQ(z.m[6], 34.0f);
  Mat44 tr;
  MAT44_transpose(&t, &tr);
  EXPECT_EQ(tr.m[3], 10.0f);
  MAT44_transpose(&t, &t);
  EXPECT_TRUE(sameBits(&t, &tr, sizeof t));
}

// Rotating a matrix's rows by a quarter turn about each axis.
TEST(Mat44Ops, Rotations) {
  Mat44 id = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  Mat44 r;
  MAT44_rotatez(&id, 0.25f, &r);  // row 0 (x axis) goes to +y with rows (c, s, 0)
  EXPECT_NEAR(r.m[0], 0, 1e-7);
  EXPECT_EQ(r.m[1], 1.0f);
  EXPECT_EQ(r.m[4], -1.0f);
  EXPECT_EQ(r.m[15], 1.0f);
  MAT44_rotatex(&id, 0.25f, &r);
  EXPECT_EQ(r.m[6], 1.0f);
  EXPECT_EQ(r.m[9], -1.0f);
  MAT44_rotatey(&id, 0.25f, &r);
  EXPECT_EQ(r.m[2], -1.0f);
  EXPECT_EQ(r.m[8], 1.0f);
  // Agrees with multiplying by the 3x3 rotation.
  std::mt19937 rng(11);
  Mat44 m = randomMat44(rng);
  Mat33 rx;
  MAT33_rotx(&rx, 0.1f);
  Mat44 full = {{rx.m[0], rx.m[1], rx.m[2], 0, rx.m[3], rx.m[4], rx.m[5], 0, rx.m[6], rx.m[7], rx.m[8], 0, 0, 0, 0, 1}};
  Mat44 viaMul;
  MAT44_mul(&m, &full, &viaMul);
  MAT44_rotatex(&m, 0.1f, &m);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.m[i], viaMul.m[i], 1e-6f);
}

TEST(Mat33Ops, MultiplyAndRotateWithAliasing) {
  std::mt19937 rng(5);
  for (int i = 0; i < 50; ++i) {
    Mat33 a = randomMat33(rng), b = randomMat33(rng), ref;
    MAT33_mul(&a, &b, &ref);
    Mat33 x = a;
    MAT33_mul(&x, &b, &x);
    EXPECT_TRUE(sameBits(&x, &ref, sizeof ref));
    Mat33 y = b;
    MAT33_mul(&a, &y, &y);
    EXPECT_TRUE(sameBits(&y, &ref, sizeof ref));
    // rotate = R(t) x m, in place as well.
    Mat33 r, viaMul, in = a;
    MAT33_roty(&r, 0.3f);
    MAT33_mul(&r, &a, &viaMul);
    MAT33_rotatey(&in, 0.3f, &in);
    expectMat33Near(in, viaMul, 1e-5f);
    MAT33_rotz(&r, -0.2f);
    MAT33_mul(&r, &a, &viaMul);
    in = a;
    MAT33_rotatez(&in, -0.2f, &in);
    expectMat33Near(in, viaMul, 1e-5f);
    MAT33_rotx(&r, 0.7f);
    MAT33_mul(&r, &a, &viaMul);
    in = a;
    MAT33_rotatex(&in, 0.7f, &in);
    expectMat33Near(in, viaMul, 1e-5f);
  }
  Mat33 m = {{1, 2, 3, 4, 5, 6, 7, 8, 9}};
  Vec3 k = {1, 10, 100};
  MAT33_scalerows(&m, &k, &m);
  EXPECT_EQ(m.m[3], 40.0f);
  EXPECT_EQ(m.m[8], 900.0f);
  MAT33_transpose(&m, &m);
  EXPECT_EQ(m.m[1], 40.0f);
  EXPECT_EQ(m.m[6], 3.0f);
}

TEST(Mat33Ops, EulerRoundTripAndPacking) {
  Mat33 id = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  float x, y, z;
  MAT33_toeuler(&id, &x, &y, &z);
  EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(y, 0.0f);
  EXPECT_EQ(z, 0.0f);
  uint32_t packed = 123;
  EXPECT_EQ(MAT33_packangles(&id, &packed), 0u);
  EXPECT_EQ(packed, 0u);
  // fromeuler is Rz x Ry x Rx; toeuler gives the angles back in [0, 1).
  const float angles[][3] = {{0.1f, 0.05f, 0.2f}, {0.9f, 0.2f, 0.6f}, {0.3f, 0.95f, 0.01f}, {0.5f, 0.1f, 0.75f}};
  for (const auto& a : angles) {
    Mat33 m, ref, rz, ry, rx, tmp;
    MAT33_fromeuler(a[0], a[1], a[2], &m);
    MAT33_rotz(&rz, a[2]);
    MAT33_roty(&ry, a[1]);
    MAT33_rotx(&rx, a[0]);
    MAT33_mul(&rz, &ry, &tmp);
    MAT33_mul(&tmp, &rx, &ref);
    expectMat33Near(m, ref, 1e-6f);
    MAT33_toeuler(&m, &x, &y, &z);
    EXPECT_NEAR(x, a[0], 2e-6f);
    EXPECT_NEAR(y, a[1], 2e-6f);
    EXPECT_NEAR(z, a[2], 2e-6f);
    // Pack and unpack keep the rotation to the packing's resolution.
    Mat33 back;
    MAT33_unpackangles(MAT33_packangles(&m, nullptr), &back);
    expectMat33Near(back, m, 0.01f);
  }
  // Straight up or down (|m6| = 1, even a hair above through rounding) takes the d = 0 branch.
  Mat33 up;
  MAT33_roty(&up, 0.25f);
  up.m[6] = 1.0000001f;
  MAT33_toeuler(&up, &x, &y, &z);
  EXPECT_FALSE(std::isnan(x) || std::isnan(y) || std::isnan(z));
  EXPECT_EQ(y, 0.25f);
  // A full-turn x angle loses its top bit; y and z are masked.
  EXPECT_EQ(MAT33_packangles(&id, nullptr) >> 21, 0u);
}

TEST(Mat33Ops, UnpackConstants) {
  Mat33 m, ref;
  MAT33_unpackangles((1024u << 21) | (512u << 10) | 256u, &m);
  MAT33_fromeuler(1024 * std::bit_cast<float>(0x39FFFFF7u), 512 * std::bit_cast<float>(0x39FFFFF7u),
                  256 * std::bit_cast<float>(0x3A7FFFF7u), &ref);
  EXPECT_TRUE(sameBits(&m, &ref, sizeof m));
}

TEST(Mat33Ops, AxisAngle) {
  Vec3 zero = {0, 0, 0};
  Mat33 m;
  MAT33_axisangle(&zero, 0, &m);  // t = 0 is the identity whatever the axis
  Mat33 id = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  EXPECT_TRUE(sameBits(&m, &id, sizeof m));
  Vec3 zAxis = {0, 0, 5};
  Mat33 rz;
  MAT33_axisangle(&zAxis, 0.1f, &m);
  MAT33_rotz(&rz, 0.1f);
  expectMat33Near(m, rz, 1e-6f);
  Vec3 xAxis = {2, 0, 0};
  Mat33 rx;
  MAT33_axisangle(&xAxis, -0.3f, &m);
  MAT33_rotx(&rx, -0.3f);
  expectMat33Near(m, rx, 1e-6f);
}

// ---------------------------------------------------------------------------------------------------
// Quaternions

TEST(QuatOps, MatrixRoundTripOnEveryBranch) {
  // Rotations chosen so that each branch of the conversion is taken: positive trace, and the largest
  // diagonal element in each of the three places.
  const float euler[][3] = {{0.02f, 0.03f, 0.01f}, {0.5f, 0.0f, 0.0f}, {0.0f, 0.5f, 0.0f},
                            {0.0f, 0.0f, 0.5f},    {0.4f, 0.1f, 0.45f}, {0.1f, 0.45f, 0.4f}};
  for (const auto& e : euler) {
    Mat33 m, back;
    MAT33_fromeuler(e[0], e[1], e[2], &m);
    Quat q;
    MAT33_toquat(&m, &q);
    EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-5f);
    QUAT_tomat33(&q, &back);
    expectMat33Near(back, m, 2e-5f);
  }
  // Half a turn about x: only the x root is non-zero and every other component is exactly 0.
  Mat33 flip = {{1, 0, 0, 0, -1, 0, 0, 0, -1}};
  Quat q;
  MAT33_toquat(&flip, &q);
  EXPECT_EQ(q.x, 1.0f);
  EXPECT_EQ(q.y, 0.0f);
  EXPECT_EQ(q.z, 0.0f);
  EXPECT_EQ(q.w, 0.0f);
  // A degenerate matrix (all zero) takes the x branch with a zero root and a zero factor.
  Mat33 zero = {};
  MAT33_toquat(&zero, &q);
  EXPECT_EQ(q.x, 0.5f);
  EXPECT_EQ(q.w, 0.0f);
  EXPECT_EQ(q.y, 0.0f);
}

TEST(QuatOps, FromEulerHalfAngles) {
  const float r = std::sqrt(0.5f);
  struct Case {
    float x, y, z;
    Quat q;
  };
  // A quarter turn about one axis; w carries the opposite sign of the usual form.
  const Case cases[] = {{0, 0, 0, {0, 0, 0, -1}},
                        {0.25f, 0, 0, {r, 0, 0, -r}},
                        {0, 0.25f, 0, {0, r, 0, -r}},
                        {0, 0, 0.25f, {0, 0, r, -r}},
                        {0.5f, 0, 0, {1, 0, 0, 0}}};
  for (const Case& c : cases) {
    Quat q;
    QUAT_fromeuler(c.x, c.y, c.z, &q);
    EXPECT_NEAR(q.x, c.q.x, 1e-7f);
    EXPECT_NEAR(q.y, c.q.y, 1e-7f);
    EXPECT_NEAR(q.z, c.q.z, 1e-7f);
    EXPECT_NEAR(q.w, c.q.w, 1e-7f);
  }
  // A mixed rotation is a unit quaternion whose matrix is orthonormal.
  Quat q;
  QUAT_fromeuler(0.1f, 0.2f, 0.3f, &q);
  EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-6f);
  Mat33 m, mt, prod;
  QUAT_tomat33(&q, &m);
  MAT33_transpose(&m, &mt);
  MAT33_mul(&m, &mt, &prod);
  Mat33 id = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  expectMat33Near(prod, id, 1e-6f);
  float x, y, z;
  QUAT_toeuler(&q, &x, &y, &z);
  float mx, my, mz;
  MAT33_toeuler(&m, &mx, &my, &mz);
  EXPECT_EQ(x, mx);
  EXPECT_EQ(y, my);
  EXPECT_EQ(z, mz);
}

// ---------------------------------------------------------------------------------------------------
// Sort

TEST(SortPairs, DescendingAndValuesFollow) {
  std::mt19937 rng(9);
  for (int n : {0, 1, 2, 5, 13, 14, 100, 1000}) {
    std::vector<int32_t> keys(static_cast<size_t>(n)), values(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      keys[static_cast<size_t>(i)] = static_cast<int32_t>(rng() % 50) - 25;
      values[static_cast<size_t>(i)] = i;
    }
    const std::vector<int32_t> original = keys;
    EXPECT_EQ(SORT_pairsdescending(n, keys.data(), values.data()), n);
    std::vector<bool> seen(static_cast<size_t>(n));
    for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
      size_t from = static_cast<size_t>(values[i]);
      EXPECT_EQ(keys[i], original[from]) << n;  // the value moved with its key
      EXPECT_FALSE(seen[from]);
      seen[from] = true;
      if (i > 0) {
        EXPECT_GE(keys[i - 1], keys[i]) << n;
      }
    }
  }
  // With a single pass (n < 5: gap 1 only) equal keys keep their order.
  int32_t k[4] = {1, 3, 1, 3}, v[4] = {10, 30, 11, 31};
  SORT_pairsdescending(4, k, v);
  EXPECT_EQ(v[0], 30);
  EXPECT_EQ(v[1], 31);
  EXPECT_EQ(v[2], 10);
  EXPECT_EQ(v[3], 11);
}

}  // namespace
