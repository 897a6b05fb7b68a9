// Small routines that the whole match simulation shares: a filter that decides when a changing heading
// has settled, ground-plane (XZ) distances, headings and intersections, angle tests in turns, curve
// sampling with the 37 attribute response curves. Positions are pitch units with y up; headings are
// turns (0 along +z, heading of (dx, dz) = atan2(dx, dz) in turns).
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

class AiPlayer;
namespace Animation {
class Sequence;
}

// Decides when a heading that is being fed tick by tick has settled: one small change after a large one
// settles it, and at most five large changes in a row are taken as real turns.
struct DirectionFilter {
  float heading;
  int32_t count;
  int32_t budget;
  int32_t settled;
  int32_t lastTick;  // match tick of the last update or reset

  void Reset();
  void Update(float heading);
  // Settled, or not fed during the last tick.
  bool IsStable() const;
};

// out = (XZ distance, dx, dz) from from to to.
void MATH_deltaAndDistXZ(const Vec3* from, const Vec3* to, float out[3]);
// out = (|dx| + |dz| - 0.5 x min(|dx|, |dz|), dx, dz).
void MATH_deltaAndApproxDistXZ(const Vec3* from, const Vec3* to, float out[3]);
// MATH_deltaAndApproxDistXZ plus the heading of (dx, dz).
void MATH_deltaDistHeadingXZ(const Vec3* from, const Vec3* to, float out[4]);
// Inline: the positional grids ask it for every player they place, every tick.
inline void MATH_distAndHeadingXZ(const Vec3* from, const Vec3* to, float* outDist, float* outHeading) {
  const float dx = to->x - from->x, dz = to->z - from->z;
  if (outDist) *outDist = MATH_sqrt(dx * dx + dz * dz);
  if (outHeading) *outHeading = MATH_atan2(dx, dz);
}
void MATH_sinCos(float radians, float* outSin, float* outCos);
// origin moved distance along heading (y kept).
void MATH_pointAtHeading(const Vec3* origin, float distance, float heading, Vec3* out);
// {a, a sin(heading), a cos(heading), 1024}.
void MATH_polarRecord(float a, float heading, float out[4]);
// Where the tangents from P touch the circle of centre Q and radius r (XZ, y = 0); false when P lies
// inside.
bool MATH_circleTangentPoints(const Vec3* p, const Vec3* q, float r, Vec3* out1, Vec3* out2);
// t1 <= t2 at which A + t (B - A) is at distance r from Q (XZ); false when the line misses the circle,
// and false with both 0 when A and B (nearly) coincide.
bool MATH_segmentCircleParams(const Vec3* a, const Vec3* b, const Vec3* q, float r, float* outT1, float* outT2);

bool AIMATH_isWithin(float a, float b, float tol);
float AIMATH_cosBetweenXZ(const Vec3* u, const Vec3* v);
// Whether segments A-B and E-F cross at an x strictly inside both; false for parallel ones and for a
// segment with equal x at both ends.
bool AIMATH_segmentsCrossX(const Vec3* a, const Vec3* b, const Vec3* e, const Vec3* f);
void AIMATH_closestPointClamped(Vec3* out, const Vec3* a, const Vec3* b, const Vec3* p);
// t of the projection of P on line A-B (A and B must differ) and P's XZ distance from it.
void AIMATH_projectOntoLine(const Vec3* a, const Vec3* b, const Vec3* p, float* outT, float* outDist);
void VEC3_lerp(const Vec3* p, const Vec3* q, float t, Vec3* out);
void AIMATH_quadBezier(const Vec3* p0, const Vec3* p1, const Vec3* p2, float t, Vec3* out);
// d + (e - d) x clamp((a - b) / (c - b), 0, 1).
float AIMATH_remapClamped(float a, float b, float c, float d, float e);
// a lies below b by more than margin (b - margin > a).
bool MATH_isClearlyLess(float a, float b, float margin);
// a lies below b by more than margin, or within margin of it.
bool MATH_isLessOrClose(float a, float b, float margin);

// x reduced modulo half a turn into [-0.25, 0.25): directions half a turn apart are the same line.
float ANGLE_wrapHalfTurn(float x);
// a lies on the shorter arc from b to c.
bool AIMATH_isAngleBetween(float a, float b, float c);
bool AIMATH_isAngleBetweenTol(float a, float b, float c, float tol);
// b when step exceeds the distance, else a moved step toward b (not wrapped).
float AIMATH_stepAngle(float a, float b, float step);

// Response curves: curve i has AIMATH_curveCount(i) samples spaced evenly over x in [0, 1].
constexpr int AIMATH_CURVES = 37;
constexpr int AIMATH_CURVE_SAMPLES = 351;
// Linear interpolation of n samples at x (clamped to [0, 1]; n >= 1).
float AIMATH_sampleCurve(float x, const float* samples, int32_t n);
// A curve outside 0..36 answers 0.
float AIMATH_evalCurve(int32_t curve, float x);
int32_t AIMATH_curveCount(int32_t curve);

// The variant of seq's group whose motion heading lies nearest heading (directions half a turn apart
// count as the same line); equally near variants are chosen among with equal chance. seq itself when
// the group has no canned variant; null for null.
Animation::Sequence* SEQ_pickVariantByAngle(Animation::Sequence* seq, float heading);

// The difference of two orientations (a - b) reduced into [-0.25, 0.25): opposite directions, and gait
// phases half a stride apart (the other foot), count as the same.
float SEQ_headingDifference(float a, float b);
// Two variants can stand in for each other: the same sequence, or clips whose whole turn, start
// move-turn and end move-turn each differ by less than 5 degrees. False when either is null.
bool SEQ_areVariantsCompatible(const Animation::Sequence* a, const Animation::Sequence* b);
// Of seq and its compatible variants, the one whose start gait phase lies nearest phase (seq on ties);
// null for null.
Animation::Sequence* SEQ_pickCompatibleVariantByAngle(Animation::Sequence* seq, float phase);
// For a player about to play seq with the body at heading offset: a variant of seq that ends facing
// the ball when the phase-matched compatible variant (phase = heading) would not, else that one.
// Without a player the phase-matched choice alone.
Animation::Sequence* SEQ_pickVariantForBall(Animation::Sequence* seq, float heading, const AiPlayer* p, float offset);
// The member of a group (kind 7) whose heading change plus motion end heading lies nearest heading
// turned by the group's root heading: first among the members carrying every bit of mask (a mask of
// -1 skips this) when one comes within 23 degrees, else among those without flag 0x1000000. The
// winner's variant is then refined by SEQ_pickVariantForBall (with p) or by gait phase arg (without).
// Null for a null or empty group, or one with no candidate.
Animation::Sequence* SEQ_pickVariantByHeading(Animation::Sequence* group, float heading, float arg, int32_t mask,
                                              const AiPlayer* p, float offset);

// How much nearer p and q will be after one more step of their bodies (3-D): positive when they close in.
float AIMATH_closingDistance(const AiPlayer* p, const AiPlayer* q);
// How open heading a is from the ball: 1 less, for each player within radius of the ball whose
// direction from the ball lies within a quarter turn of a, cos(2 pi u)^12 with u that angle (at least
// tol). May go below 0.
float AIMATH_openSpace(float a, float radius, float tol);
