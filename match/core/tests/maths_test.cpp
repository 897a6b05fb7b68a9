#include "match/core/maths.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "match/core/engine_state.h"
#include "match/core/geometry.h"

namespace {

TEST(MatchMaths, ResponseCurves) {
  EXPECT_NEAR(AIMATH_evalCurve(16, 0.5f), 0.894f, 1e-6f);
  EXPECT_NEAR(AIMATH_evalCurve(16, 0.95f), 0.9975f, 1e-5f);
  EXPECT_FLOAT_EQ(AIMATH_evalCurve(16, 1.0f), 1.0f);
  EXPECT_FLOAT_EQ(AIMATH_evalCurve(0, 0.0f), 1.5f);
  EXPECT_FLOAT_EQ(AIMATH_evalCurve(36, 1.0f), 48.0f);
  EXPECT_NEAR(AIMATH_evalCurve(5, 0.25f), (0.00694444f + 0.0125f) / 2, 1e-7f);  // three samples
  // Every curve's first and last samples, checked through the running offsets.
  EXPECT_FLOAT_EQ(AIMATH_evalCurve(22, 1.0f), 0.5f);
  EXPECT_FLOAT_EQ(AIMATH_evalCurve(23, 0.0f), 0.0f);
  EXPECT_FLOAT_EQ(AIMATH_evalCurve(28, 0.0f), 1920.0f);
  // Outside the domain the ends hold; an unknown curve answers 0.
  EXPECT_FLOAT_EQ(AIMATH_evalCurve(16, -3.0f), 0.5f);
  EXPECT_FLOAT_EQ(AIMATH_evalCurve(16, 7.0f), 1.0f);
  EXPECT_FLOAT_EQ(AIMATH_evalCurve(16, NAN), 0.5f);
  EXPECT_EQ(AIMATH_evalCurve(37, 0.5f), 0.0f);
  EXPECT_EQ(AIMATH_evalCurve(-1, 0.5f), 0.0f);
}

// Curve values are kept by curve and the bits of x: asked curve by curve, then point by point (each x of
// every curve in a row, where a slot shared by two curves would hand one the other's value), then again,
// every answer is the same bits. Far more keys than slots, with -0 and NaN among the points.
TEST(MatchMaths, CurveValuesAskedInAnyOrderAreTheSameBits) {
  std::vector<float> xs{-0.0f, 0.0f, 1.0f, NAN, -0.25f, 1.5f};
  for (int i = 0; i < 200; ++i) xs.push_back(static_cast<float>(i) / 199.0f);
  const size_t n = xs.size();
  std::vector<uint32_t> byCurve(AIMATH_CURVES * n), byPoint(AIMATH_CURVES * n), again(AIMATH_CURVES * n);
  for (int c = 0; c < AIMATH_CURVES; ++c)
    for (size_t i = 0; i < n; ++i) byCurve[c * n + i] = std::bit_cast<uint32_t>(AIMATH_evalCurve(c, xs[i]));
  for (size_t i = 0; i < n; ++i)
    for (int c = AIMATH_CURVES - 1; c >= 0; --c) byPoint[c * n + i] = std::bit_cast<uint32_t>(AIMATH_evalCurve(c, xs[i]));
  for (int c = 0; c < AIMATH_CURVES; ++c)
    for (size_t i = n; i-- > 0;) again[c * n + i] = std::bit_cast<uint32_t>(AIMATH_evalCurve(c, xs[i]));
  EXPECT_EQ(byCurve, byPoint);
  EXPECT_EQ(byCurve, again);
  // Known samples still answer through the kept values.
  EXPECT_FLOAT_EQ(AIMATH_evalCurve(16, 1.0f), 1.0f);
  EXPECT_FLOAT_EQ(AIMATH_evalCurve(0, 0.0f), 1.5f);
  EXPECT_FLOAT_EQ(AIMATH_evalCurve(28, 0.0f), 1920.0f);
}

TEST(MatchMaths, DirectionFilterSettles) {
  g_aiEngine.matchTick = 100;
  DirectionFilter f;
  f.Reset();
  f.Update(0.01f);
  EXPECT_EQ(f.settled, 1);
  EXPECT_EQ(f.count, 0);

  f.Reset();
  f.Update(0.2f);
  EXPECT_EQ(f.settled, 0);
  EXPECT_EQ(f.count, 1);
  EXPECT_EQ(f.budget, 4);
  EXPECT_FALSE(f.IsStable());
  for (int i = 2; i <= 5; ++i) f.Update(0.2f * i);
  EXPECT_EQ(f.budget, 0);
  EXPECT_EQ(f.settled, 0);
  f.Update(0.2f * 6);  // a sixth large change counts as small
  EXPECT_EQ(f.settled, 1);
  EXPECT_EQ(f.budget, 5);

  f.Update(0.9f);
  EXPECT_FALSE(f.IsStable());
  g_aiEngine.matchTick = 102;  // not fed during the last tick
  EXPECT_TRUE(f.IsStable());
  g_aiEngine.matchTick = 0;
}

TEST(MatchMaths, AnglesInTurns) {
  struct Case {
    float in, wrap, halfTurn;
  };
  const Case cases[] = {{0.3f, 0.3f, -0.2f}, {-0.25f, -0.25f, -0.25f}, {0.5f, -0.5f, 0.0f},
                        {-0.5f, -0.5f, 0.0f}, {1.25f, 0.25f, -0.25f}, {-0.75f, 0.25f, -0.25f}};
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(ANGLE_wrap(c.in), c.wrap) << c.in;
    EXPECT_FLOAT_EQ(ANGLE_wrapHalfTurn(c.in), c.halfTurn) << c.in;
  }
  EXPECT_FLOAT_EQ(ANGLE_absWrap(0.5f), 0.5f);
  EXPECT_FLOAT_EQ(ANGLE_absWrap(-0.7f), 0.3f);

  EXPECT_TRUE(AIMATH_isAngleBetween(0.0f, -0.1f, 0.1f));
  EXPECT_FALSE(AIMATH_isAngleBetween(0.5f, -0.1f, 0.1f));
  EXPECT_TRUE(AIMATH_isAngleBetween(0.49f, 0.45f, -0.45f));  // across the wrap
  EXPECT_TRUE(AIMATH_isAngleBetweenTol(0.12f, -0.1f, 0.1f, 0.03f));
  EXPECT_FALSE(AIMATH_isAngleBetweenTol(0.12f, -0.1f, 0.1f, 0.01f));
  EXPECT_FLOAT_EQ(AIMATH_stepAngle(0.0f, 0.1f, 0.2f), 0.1f);
  EXPECT_FLOAT_EQ(AIMATH_stepAngle(0.45f, -0.45f, 0.02f), 0.47f);  // the short way, not wrapped
  EXPECT_FLOAT_EQ(AIMATH_approachAngle(0.45f, -0.45f, 0.2f), -0.45f);
}

TEST(MatchMaths, GroundPlaneRoutines) {
  const Vec3 from = {0, 5, 0}, to = {3, -2, 4};
  float d3[3], d4[4];
  MATH_deltaAndDistXZ(&from, &to, d3);
  EXPECT_FLOAT_EQ(d3[0], 5.0f);
  MATH_deltaAndApproxDistXZ(&from, &to, d3);
  EXPECT_FLOAT_EQ(d3[0], 5.5f);
  MATH_deltaDistHeadingXZ(&from, &to, d4);
  EXPECT_NEAR(d4[3], std::atan2(3.0, 4.0) / (2 * M_PI), 1e-6);

  Vec3 p;
  MATH_pointAtHeading(&from, 10.0f, 0.25f, &p);  // a quarter turn points along +x
  EXPECT_NEAR(p.x, 10.0f, 1e-5f);
  EXPECT_NEAR(p.z, 0.0f, 1e-5f);
  EXPECT_EQ(p.y, 5.0f);

  // Tangents from a point on the circle touch at that point; from inside there are none.
  const Vec3 q = {0, 0, 0}, onCircle = {10, 0, 0}, inside = {3, 0, 0}, outside = {20, 0, 0};
  Vec3 t1, t2;
  ASSERT_TRUE(MATH_circleTangentPoints(&onCircle, &q, 10.0f, &t1, &t2));
  EXPECT_NEAR(t1.x, 10.0f, 1e-4f);
  EXPECT_NEAR(t2.z, 0.0f, 1e-4f);
  EXPECT_FALSE(MATH_circleTangentPoints(&inside, &q, 10.0f, &t1, &t2));
  ASSERT_TRUE(MATH_circleTangentPoints(&outside, &q, 10.0f, &t1, &t2));
  EXPECT_NEAR(t1.x * t1.x + t1.z * t1.z, 100.0f, 1e-3f);  // on the circle
  EXPECT_NEAR((t1.x - 20) * t1.x + t1.z * t1.z, 0.0f, 1e-3f);  // and at a right angle to the radius

  float a, b;
  const Vec3 s0 = {-20, 0, 0}, s1 = {20, 0, 0}, miss0 = {-20, 0, 50}, miss1 = {20, 0, 50};
  ASSERT_TRUE(MATH_segmentCircleParams(&s0, &s1, &q, 10.0f, &a, &b));
  EXPECT_FLOAT_EQ(a, 0.25f);
  EXPECT_FLOAT_EQ(b, 0.75f);
  EXPECT_FALSE(MATH_segmentCircleParams(&miss0, &miss1, &q, 10.0f, &a, &b));
  a = b = 9;
  EXPECT_FALSE(MATH_segmentCircleParams(&s0, &s0, &q, 10.0f, &a, &b));
  EXPECT_EQ(a, 0.0f);
  EXPECT_EQ(b, 0.0f);

  // Crossing segments, and segments that only share an end point.
  const Vec3 A = {0, 0, 0}, B = {10, 0, 10}, E = {0, 0, 10}, F = {10, 0, 0}, G = {10, 0, 10}, H = {20, 0, 0};
  EXPECT_TRUE(AIMATH_segmentsCrossX(&A, &B, &E, &F));
  EXPECT_FALSE(AIMATH_segmentsCrossX(&A, &B, &G, &H));
  EXPECT_FALSE(AIMATH_segmentsCrossX(&A, &E, &F, &B));  // vertical segments

  // Within, beyond both ends, a falling range, and a range of no width (a step at b).
  const struct {
    float a, b, c, want;
  } remaps[] = {{5, 0, 10, 150}, {50, 0, 10, 200}, {-5, 0, 10, 100}, {2, 10, 0, 180},
                {7, 7, 7, 100}, {8, 7, 7, 200}, {6, 7, 7, 100}};
  for (const auto& r : remaps)
    EXPECT_FLOAT_EQ(AIMATH_remapClamped(r.a, r.b, r.c, 100, 200), r.want) << r.a << " in " << r.b << ".." << r.c;
  EXPECT_FLOAT_EQ(AIMATH_cosBetweenXZ(&A, &B), 0.0f);
  float t, dist;
  AIMATH_projectOntoLine(&s0, &s1, &to, &t, &dist);
  EXPECT_FLOAT_EQ(t, 23.0f / 40.0f);
  EXPECT_FLOAT_EQ(dist, 4.0f);
}

TEST(MatchGeometry, LinesMatricesAndQuaternions) {
  EXPECT_FLOAT_EQ(MATH_approxDist2D(3, 4), 5.5f);
  EXPECT_EQ(AIMATH_clampInt(15, 0, 10), 10);
  EXPECT_FLOAT_EQ(MOVE_speedBlendFactor(6.0f), 0.15f);

  const Vec3 a = {0, 0, 0}, b = {10, 0, 0}, c = {0, 0, 5}, d = {10, 0, 5}, e = {5, 0, -5}, f = {5, 0, 5};
  Vec3 out = {7, 7, 7};
  EXPECT_FALSE(AIMATH_lineIntersection(&a, &b, &c, &d, &out));
  EXPECT_EQ(out.x, 7.0f);  // parallel: out untouched
  ASSERT_TRUE(AIMATH_lineIntersection(&a, &b, &e, &f, &out));
  EXPECT_FLOAT_EQ(out.x, 5.0f);
  EXPECT_FLOAT_EQ(out.z, 0.0f);
  const Vec3 far0 = {20, 0, -5}, far1 = {20, 0, 5};
  EXPECT_FALSE(AIMATH_segmentIntersection(&a, &b, &far0, &far1, &out));

  float gap = 0;
  const Vec3 p = {0, 0, 10}, q = {3, 0, 4};
  EXPECT_TRUE(AIMATH_isBeyond(1, &p, &q, 0, &gap));
  EXPECT_FLOAT_EQ(gap, 6.0f);
  EXPECT_FALSE(AIMATH_isBeyond(0, &p, &q, 0, nullptr));
  EXPECT_TRUE(AIMATH_isBeyond(1, &p, &q, 2, &gap));
  EXPECT_FLOAT_EQ(gap, 3.0f);
  EXPECT_FALSE(AIMATH_isBeyond(1, &p, &q, 4, nullptr));

  AIMATH_closestPointOnSegment(&out, &a, &b, &f);
  EXPECT_FLOAT_EQ(out.x, 5.0f);
  AIMATH_closestPointOnSegment(&out, &a, &b, &far0);
  EXPECT_FLOAT_EQ(out.x, 10.0f);

  // Translate then invert: a point round-trips.
  Matrix4 m = Matrix4::Identity();
  m.RotateAxisAngle(90.0f, 0, 1, 0);
  m.Translate(5, 6, 7);
  Matrix4 inv = m;
  ASSERT_TRUE(inv.InvertAffine());
  Matrix4 prod = inv;
  prod.PreMultiply(m);  // m x inverse
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(prod.m[i], i % 5 == 0 ? 1.0f : 0.0f, 1e-5f) << i;
  Matrix4 flat = Matrix4::Identity();
  flat.Scale(1, 0, 1);
  EXPECT_FALSE(flat.InvertAffine());

  Quat qa, qb, r;
  const Vec3 up = {0, 1, 0};
  QUAT_fromAxisAngle(&up, 0.25f, &qa);
  qb = {-qa.x, -qa.y, -qa.z, -qa.w};
  QUAT_nlerp(0.5f, &qa, &qb, &r);  // q and -q are one rotation: the shorter path stays at q
  EXPECT_NEAR(r.y, qa.y, 1e-6f);
  EXPECT_NEAR(r.w, qa.w, 1e-6f);
  Matrix4 rm;
  QUAT_toMatrix(&rm, &qa);
  EXPECT_NEAR(rm.m[2], -1.0f, 1e-6f);  // +x turns a quarter about y onto -z
  QUAT_identity(&r);
  EXPECT_EQ(r.w, 1.0f);
}

}  // namespace
