/*
 * Supplies the numeric groundwork of the match: planar distances and headings, line and circle
 * intersections, angle tests, table-driven curves, and the choice of the animation clip whose turn
 * best fits a wanted heading. Most routines are pure functions of their arguments. The exceptions
 * are the heading filter, which keeps its own state and reads the match tick, the curve cache held
 * per thread, the random draw that breaks ties between clips, and the open-space measure, which
 * reads the live ball and both teams. The clip pickers build on each other: a group member is
 * chosen by heading first, then swapped for one of its variants by ball facing or gait phase.
 */
#include "match/core/maths.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "animation/sequence.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"
#include "match/determinism/random.h"

namespace {

// Samples per curve, in the same order as the rows of kSamples. The offsets are summed from these
// counts, so a wrong count shifts the start of every later curve.
constexpr int32_t kCounts[AIMATH_CURVES] = {4,  11, 4,  4,  4,  3,  3,  3,  11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11,
                                            11, 11, 11, 9,  9,  11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11};

// The curves lie end to end with no separators; only kCounts says where one stops. Dropping a
// sample still compiles, because the array is padded with a zero at its end, yet every later curve
// then reads one sample too far along.
constexpr float kSamples[AIMATH_CURVE_SAMPLES] = {
    1.5f, 1.2f, 0.15f, 0.0f,                                                        // 0
    0.9f, 0.91f, 0.92f, 0.95f, 1.0f, 1.05f, 1.07f, 1.08f, 1.1f, 1.15f, 1.2f,        // 1
    1.3f, 1.2f, 1.2f, 1.105f,                                                       // 2
    4.0f, 3.5f, 3.2f, 3.0f,                                                         // 3
    50.0f, 30.5f, 27.5f, 25.0f,                                                     // 4
    0.00694444f, 0.0125f, 0.0208333f,                                               // 5
    64.0f, 46.224f, 32.0f,                                                          // 6
    96.0f, 126.624f, 145.68f,                                                       // 7
    30, 27, 24, 21, 18, 15, 12, 9, 6, 3, 0,                                         // 8
    60, 54, 48, 42, 36, 30, 24, 18, 12, 6, 0,                                       // 9
    20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0,                                          // 10
    30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10,                                     // 11
    15.0f, 13.761f, 12.595f, 11.421f, 10.394f, 9.357f, 8.518f, 7.654f, 7.0f, 6.461f, 6.0f,  // 12
    90, 84, 78, 72, 66, 60, 54, 48, 42, 36, 30,                                     // 13
    120.0f, 116.64f, 110.4f, 102.84f, 93.36f, 84.0f, 74.76f, 68.52f, 63.36f, 61.2f, 60.0f,  // 14
    20.0f, 19.44f, 18.4f, 17.14f, 15.56f, 14.0f, 12.46f, 11.42f, 10.56f, 10.2f, 10.0f,      // 15
    0.5f, 0.604f, 0.693f, 0.777f, 0.841f, 0.894f, 0.935f, 0.97f, 0.988f, 0.995f, 1.0f,      // 16
    8.6f, 8.617f, 8.644f, 8.681f, 8.746f, 8.837f, 8.948f, 9.064f, 9.21f, 9.343f, 9.5f,      // 17
    8.1f, 8.117f, 8.239f, 8.281f, 8.346f, 8.487f, 8.598f, 8.764f, 8.96f, 9.143f, 9.35f,     // 18
    0.0f, 0.296f, 0.485f, 0.62f, 0.732f, 0.823f, 0.889f, 0.932f, 0.963f, 0.985f, 1.0f,      // 19
    0.0f, 0.04f, 0.093f, 0.172f, 0.251f, 0.366f, 0.503f, 0.64f, 0.79f, 0.92f, 1.0f,         // 20
    0.0f, 0.036f, 0.144f, 0.352f, 0.568f, 0.726f, 0.84f, 0.898f, 0.949f, 0.97f, 1.0f,       // 21
    0.0f, 0.0f, 0.0f, 0.0f, 0.1f, 0.12f, 0.16f, 0.2f, 0.5f,                                 // 22
    0.0f, 0.0f, 0.0f, 0.0f, 0.15f, 0.2f, 0.25f, 0.38f, 0.5f,                                // 23
    1.0f, 0.982f, 0.946f, 0.897f, 0.823f, 0.724f, 0.584f, 0.417f, 0.233f, 0.099f, 0.0f,     // 24
    0.0f, 0.302f, 0.45f, 0.546f, 0.642f, 0.719f, 0.782f, 0.847f, 0.905f, 0.952f, 1.0f,      // 25
    1.0f, 1.1f, 1.321f, 1.517f, 1.749f, 2.0f, 2.355f, 3.0f, 4.0f, 5.0f, 7.5f,               // 26
    1.0f, 0.972f, 0.947f, 0.912f, 0.849f, 0.742f, 0.626f, 0.513f, 0.423f, 0.328f, 0.25f,    // 27
    1920.0f, 1724.05f, 1510.78f, 1301.47f, 1119.79f, 957.872f, 827.552f, 720.912f, 640.0f, 560.0f, 480.0f,  // 28
    0.5f, 0.361111f, 0.279886f, 0.245606f, 0.21475f, 0.190753f, 0.169039f, 0.142756f, 0.121044f, 0.0972222f,
    0.0833333f,                                                                     // 29
    0.0f, 0.1f, 0.219f, 0.378f, 0.502f, 0.634f, 0.746f, 0.823f, 0.9f, 0.95f, 1.0f,  // 30
    320, 344, 368, 392, 416, 448, 480, 512, 560, 640, 720,                          // 31
    0.0277778f, 0.0361111f, 0.0472222f, 0.0583333f, 0.0694444f, 0.0805556f, 0.0944444f, 0.111111f, 0.133333f,
    0.159722f, 0.194444f,                                                           // 32
    480, 456, 432, 408, 384, 360, 336, 312, 288, 264, 240,                          // 33
    40.0f, 38.5f, 37.0f, 35.0f, 32.8f, 30.0f, 27.0f, 24.0f, 20.0f, 16.0f, 12.0f,    // 34
    42.0f, 40.0f, 38.0f, 35.5f, 33.0f, 29.0f, 25.0f, 20.0f, 15.0f, 10.0f, 6.0f,     // 35
    288, 276, 192, 156, 144, 132, 120, 108, 96, 72, 48,                             // 36
};

// Running sum of the counts, worked out at compile time: curve 0 starts at 0, curve 1 at 4, curve
// 2 at 4 + 11 = 15.
constexpr std::array<int32_t, AIMATH_CURVES> makeOffsets() {
  std::array<int32_t, AIMATH_CURVES> offsets{};
  int32_t sum = 0;
  for (int i = 0; i < AIMATH_CURVES; ++i) {
    offsets[i] = sum;
    sum += kCounts[i];
  }
  return offsets;
}
constexpr std::array<int32_t, AIMATH_CURVES> kOffsets = makeOffsets();
// The last curve starts at 340 and has 11 samples, which makes 351. This catches a count changed
// without the total, but not two count errors that cancel out.
static_assert(kOffsets[AIMATH_CURVES - 1] + kCounts[AIMATH_CURVES - 1] == AIMATH_CURVE_SAMPLES);

// dx goes first, so a delta along +z is heading 0 and one along +x is a quarter turn, 0.25.
float headingOf(float dx, float dz) { return MATH_atan2(dx, dz); }

}  // namespace

// The filter starts out settled at heading 0. A first Update 10 degrees or more away from 0
// therefore counts as a large change and spends one of the budget of five.
void DirectionFilter::Reset() {
  heading = 0.0f;
  count = 1;
  budget = 5;
  settled = 1;
  lastTick = g_aiEngine.matchTick;
}

// A change under 10 degrees (0.0277778 turns) uses up count, which a large change has set back to
// 1, so one small change is enough to settle. Five large changes in a row take budget from 5 to 0;
// the sixth update then takes the first branch whatever its size, settles the filter and refills
// the budget.
void DirectionFilter::Update(float h) {
  settled = 0;
  // The change is measured against the previous heading fed in, not the last settled one, so a
  // slow steady turn of a few degrees a tick counts as settled throughout.
  const float d = ANGLE_wrap(h - heading);
  if (std::fabs(d) < 0.0277778f || budget < 1) {
    const int32_t before = count;
    --count;
    if (before <= 1) {
      settled = 1;
      budget = 5;
    }
  } else {
    count = 1;
    --budget;
  }
  lastTick = g_aiEngine.matchTick;
  heading = h;
}

bool DirectionFilter::IsStable() const {
  // Widened to 64 bits so the subtraction cannot overflow. After an update at tick 100, tick 101
  // gives a gap of -1 and settled still decides; at tick 102 the gap is -2 and the old unsettled
  // state no longer counts.
  const int64_t gap = static_cast<int64_t>(lastTick) - g_aiEngine.matchTick;
  return settled != 0 || gap > 1 || gap < -1;
}

void MATH_deltaAndDistXZ(const Vec3* from, const Vec3* to, float out[3]) {
  const float dx = to->x - from->x, dz = to->z - from->z;
  out[0] = MATH_sqrt(dx * dx + dz * dz);
  out[1] = dx;
  out[2] = dz;
}

void MATH_deltaAndApproxDistXZ(const Vec3* from, const Vec3* to, float out[3]) {
  const float dx = to->x - from->x, dz = to->z - from->z;
  out[0] = MATH_approxDist2D(dx, dz);
  out[1] = dx;
  out[2] = dz;
}

void MATH_deltaDistHeadingXZ(const Vec3* from, const Vec3* to, float out[4]) {
  MATH_deltaAndApproxDistXZ(from, to, out);
  out[3] = headingOf(out[1], out[2]);
}

// MATH_sincos takes turns, hence the conversion; the other routines here pass their headings to it
// directly.
void MATH_sinCos(float radians, float* outSin, float* outCos) {
  const float turns = radians * MATH_INVTWOPI;
  MATH_sincos(&turns, outSin, outCos);
}

void MATH_pointAtHeading(const Vec3* origin, float distance, float heading, Vec3* out) {
  float s, c;
  MATH_sincos(&heading, &s, &c);
  *out = {origin->x + s * distance, origin->y, origin->z + c * distance};
}

void MATH_polarRecord(float a, float heading, float out[4]) {
  float s, c;
  MATH_sincos(&heading, &s, &c);
  out[0] = a;
  out[1] = a * s;
  out[2] = a * c;
  out[3] = 1024.0f;
}

// With P at (5, 0), Q at the origin and r = 3: d2 = 25, along = 0.36 and across = 3 x 4 / 25 =
// 0.48, so the points are (1.8, 2.4) and (1.8, -2.4), both 3 from Q.
bool MATH_circleTangentPoints(const Vec3* p, const Vec3* q, float r, Vec3* out1, Vec3* out2) {
  const float dx = p->x - q->x, dz = p->z - q->z;
  const float d2 = dx * dx + dz * dz;
  // The zero test covers P on Q with r = 0, which would divide by zero below. P exactly on the
  // circle passes, and both points then equal P. On false the outputs are left unwritten.
  if (r * r > d2 || d2 == 0.0f) return false;
  // From Q: r^2 / d along QP, and r sqrt(d^2 - r^2) / d across it.
  const float along = r * r / d2;
  const float across = r * MATH_sqrt(d2 - r * r) / d2;
  const float bx = q->x + along * dx, bz = q->z + along * dz;
  *out1 = {bx - across * dz, 0.0f, bz + across * dx};
  *out2 = {bx + across * dz, 0.0f, bz - across * dx};
  return true;
}

// Solves aa t^2 + bb t + cc = 0 for the squared distance to Q. For A (0, 0), B (10, 0), Q (5, 0)
// and r = 3 the terms are 100, -100 and 16, disc is 3600, and t is 0.2 and 0.8. The values are not
// limited to 0..1, so a caller interested in the segment alone must check that range.
bool MATH_segmentCircleParams(const Vec3* a, const Vec3* b, const Vec3* q, float r, float* outT1, float* outT2) {
  const float dx = b->x - a->x, dz = b->z - a->z;
  const float aa = dx * dx + dz * dz;
  if (aa < 0.001f) {
    *outT1 = *outT2 = 0.0f;
    return false;
  }
  const float fx = a->x - q->x, fz = a->z - q->z;
  const float bb = 2.0f * (dx * fx + dz * fz);
  const float cc = fx * fx + fz * fz - r * r;
  const float disc = bb * bb - 4.0f * aa * cc;
  // A line that misses the circle leaves both outputs as they were, unlike the coinciding ends
  // above, which set them to 0.
  if (disc < 0.0f) return false;
  const float sq = MATH_sqrt(disc);
  *outT1 = (-bb - sq) / (2.0f * aa);
  *outT2 = (-bb + sq) / (2.0f * aa);
  return true;
}

bool AIMATH_isWithin(float a, float b, float tol) { return std::fabs(a - b) < tol; }

float AIMATH_cosBetweenXZ(const Vec3* u, const Vec3* v) {
  const float lu = MATH_sqrt(u->x * u->x + u->z * u->z), lv = MATH_sqrt(v->x * v->x + v->z * v->z);
  // A vector of no length has no direction; the answer is 0, the same as for perpendicular
  // vectors.
  if (lu == 0.0f || lv == 0.0f) return 0.0f;
  return (u->x * v->x + u->z * v->z) / (lu * lv);
}

// Each segment is written as z = slope x + intercept and the two are solved for x. A (0, 0) to B
// (2, 2) and E (0, 2) to F (2, 0) have slopes 1 and -1 and meet at x = 1. Meeting exactly at an
// end does not count.
bool AIMATH_segmentsCrossX(const Vec3* a, const Vec3* b, const Vec3* e, const Vec3* f) {
  if (b->x == a->x || f->x == e->x) return false;
  const float m = (b->z - a->z) / (b->x - a->x);
  const float o = (f->z - e->z) / (f->x - e->x);
  if (m == o) return false;
  const float x = ((e->z - o * e->x) - (a->z - m * a->x)) / (m - o);
  auto strictlyBetween = [](float v, float e0, float e1) { return v > std::min(e0, e1) && v < std::max(e0, e1); };
  return strictlyBetween(x, a->x, b->x) && strictlyBetween(x, e->x, f->x);
}

// Each axis is clamped separately. For a foot on the line A-B but past one end, both axes clamp to
// that same end, so the result stays on the segment.
void AIMATH_closestPointClamped(Vec3* out, const Vec3* a, const Vec3* b, const Vec3* p) {
  Vec3 foot;
  AIMATH_perpendicularFoot(&foot, a, b, p);
  foot.x = std::clamp(foot.x, std::min(a->x, b->x), std::max(a->x, b->x));
  foot.z = std::clamp(foot.z, std::min(a->z, b->z), std::max(a->z, b->z));
  foot.y = 0.0f;
  *out = foot;
}

// t is not clamped: below 0 or above 1 the projection lies past an end, and the distance is to the
// endless line, not the segment. Either output may be null.
void AIMATH_projectOntoLine(const Vec3* a, const Vec3* b, const Vec3* p, float* outT, float* outDist) {
  const float dx = b->x - a->x, dz = b->z - a->z;
  const float len2 = dx * dx + dz * dz;
  // Coinciding ends are a caller's mistake; answer the distance to A rather than divide by zero.
  const float t = len2 > 0.0f ? ((p->x - a->x) * dx + (p->z - a->z) * dz) / len2 : 0.0f;
  const float fx = a->x + t * dx - p->x, fz = a->z + t * dz - p->z;
  if (outT) *outT = t;
  if (outDist) *outDist = MATH_sqrt(fx * fx + fz * fz);
}

void VEC3_lerp(const Vec3* p, const Vec3* q, float t, Vec3* out) {
  const float u = 1.0f - t;
  *out = {u * p->x + t * q->x, u * p->y + t * q->y, u * p->z + t * q->z};
}

// The weights add up to 1; at t = 0.5 they are 0.25, 0.5 and 0.25. The curve starts at p0 and ends
// at p2, while p1 only pulls it sideways.
void AIMATH_quadBezier(const Vec3* p0, const Vec3* p1, const Vec3* p2, float t, Vec3* out) {
  const float u = 1.0f - t;
  const float k0 = u * u, k1 = 2.0f * t * u, k2 = t * t;
  *out = {k0 * p0->x + k1 * p1->x + k2 * p2->x, k0 * p0->y + k1 * p1->y + k2 * p2->y,
          k0 * p0->z + k1 * p1->z + k2 * p2->z};
}

float AIMATH_remapClamped(float a, float b, float c, float d, float e) {
  // A range of no width is a step at b; a right on it (0 / 0) stays at d, where a range shrinking onto
  // it would leave it, instead of handing the caller a NaN to turn into ticks.
  const float q = (a - b) / (c - b);
  // q == q fails only for NaN. A descending range works too: a = 8, b = 10, c = 6 gives -2 / -4 =
  // 0.5.
  const float t = q == q ? std::clamp(q, 0.0f, 1.0f) : 0.0f;
  return d + (e - d) * t;
}

float ANGLE_wrapHalfTurn(float x) {
  // Truncation leaves a value strictly between -0.5 and 0.5, so one further half-turn step is
  // enough. 0.7 becomes 0.2, and 0.4 becomes -0.1.
  float c = x - std::trunc(2.0f * x) * 0.5f;
  if (c >= 0.25f) c -= 0.5f;
  else if (c < -0.25f) c += 0.5f;
  return c;
}

// Compares the three pairwise gaps: b to c must be at least as wide as a to b and a to c. For b =
// 0 and c = 0.2, a = 0.1 passes and a = 0.3 fails; a equal to either end passes.
bool AIMATH_isAngleBetween(float a, float b, float c) {
  const float e = std::fabs(ANGLE_wrap(c - b));
  const float h = std::fabs(ANGLE_wrap(b - a));
  const float o = std::fabs(ANGLE_wrap(c - a));
  return e >= h && e >= o;
}

bool AIMATH_isAngleBetweenTol(float a, float b, float c, float tol) {
  const float f = std::fabs(ANGLE_wrap(c - b));
  return std::fabs(ANGLE_wrap(b - a)) <= f + tol && std::fabs(ANGLE_wrap(c - a)) <= f + tol;
}

// The wrapped difference picks the shorter way round. From 0.98 toward 0.1 with step 0.05 the
// difference is 0.12, and the answer is 1.03, which callers needing a reduced heading must wrap.
float AIMATH_stepAngle(float a, float b, float step) {
  const float d = ANGLE_wrap(b - a);
  if (step > std::fabs(d)) return b;
  return d > 0.0f ? a + step : a - step;
}

// Four samples 1.5, 1.2, 0.15, 0 at x = 0.5: span is 3, k is 1 and frac is 0.5, so the answer is
// halfway from 1.2 to 0.15, 0.675.
float AIMATH_sampleCurve(float x, const float* s, int32_t n) {
  if (!s || n < 1) return 0.0f;
  if (n == 1) return s[0];
  // Outside [0, 1] (or NaN) the index would leave the curve: clamp to its ends.
  if (!(x >= 0.0f)) x = 0.0f;
  if (x > 1.0f) x = 1.0f;
  const float span = static_cast<float>(n - 1);
  const int32_t k = std::min(static_cast<int32_t>(span * x), n - 1);
  const float frac = span * (x - static_cast<float>(k) / span);
  // At x = 1, k is already the last index; holding k + 1 to n - 1 keeps the read inside the curve.
  return s[k] + frac * (s[std::min(k + 1, n - 1)] - s[k]);
}

namespace {

// The last curve values worked out, by curve and the bits of x. A player's speed and fatigue curves are
// asked several times a tick of the same pace or stamina, and the value is a pure function of the fixed
// table and those bits, so a slot whose key matches holds the very float a fresh sample gives. The curve
// is kept plus one, so a zeroed slot matches nothing. Per thread, so a second thread never reads a
// half-written slot.
struct KeptCurveValue {
  uint32_t curvePlusOne, x;
  float value;
};
constexpr int kKeptCurveBits = 8;
thread_local KeptCurveValue t_keptCurveValues[1u << kKeptCurveBits];

}  // namespace

float AIMATH_evalCurve(int32_t curve, float x) {
  // Must come before the lookup, since curve indexes kOffsets and kCounts below.
  if (curve < 0 || curve >= AIMATH_CURVES) return 0.0f;
  const uint32_t key = static_cast<uint32_t>(curve) + 1u, xb = std::bit_cast<uint32_t>(x);
  // The top 8 bits of the mixed product pick one of 256 slots. Two keys may share a slot; the
  // later one overwrites the earlier, which costs a fresh sample but cannot give a wrong value,
  // because curve and x are both compared.
  const uint32_t slot = ((xb * 0x9E3779B1u + key) * 0x85EBCA77u) >> (32 - kKeptCurveBits);
  KeptCurveValue& k = t_keptCurveValues[slot];
  if (k.curvePlusOne == key && k.x == xb) return k.value;
  const float v = AIMATH_sampleCurve(x, kSamples + kOffsets[curve], kCounts[curve]);
  k = KeptCurveValue{key, xb, v};
  return v;
}

int32_t AIMATH_curveCount(int32_t curve) { return curve >= 0 && curve < AIMATH_CURVES ? kCounts[curve] : 0; }

Animation::Sequence* SEQ_pickVariantByAngle(Animation::Sequence* seq, float heading) {
  if (!seq) return nullptr;
  Animation::Sequence* answer = seq;
  float best = 3.4028235e38f;
  int32_t ties = 0;
  const int32_t n = seq->GetVariantCount();
  for (int32_t i = 0; i < n; ++i) {
    Animation::Sequence* v = seq->GetVariant(i);
    if (!v) continue;
    const float c = std::fabs(ANGLE_wrapHalfTurn(v->motion.endHeading - heading));
    if (std::fabs(c - best) < 0.001f) {
      // The k-th of k equally near variants replaces the answer with chance 1 / k, so each is as likely.
      ++ties;
      if (static_cast<float>(SIMRAND_get()) / 65535.0f < 1.0f / static_cast<float>(ties)) {
        answer = v;
        best = c;
      }
    } else if (c < best) {
      answer = v;
      ties = 1;
      best = c;
    }
  }
  return answer;
}

namespace {

// The move-group values a motion target carries (speed, gait phase, move-turn), or null.
const Animation::MoveGroupMotionTarget* MoveValues(const Animation::MotionTarget* t) {
  // The kind must be 6 before the cast is valid. Where this gives null, the readers below answer
  // 0, so a sequence without such values counts as having no move-turn and phase 0.
  return t != nullptr && t->GetKind() == 6 ? static_cast<const Animation::MoveGroupMotionTarget*>(t) : nullptr;
}

// Start values come from the linked motion record, end values from the sequence's own one.
float StartMoveTurn(const Animation::Sequence* s) {
  const auto* m = MoveValues(s->GetMotionData());
  return m != nullptr ? m->HeadingOffset() : 0.0f;
}

float StartPhase(const Animation::Sequence* s) {
  const auto* m = MoveValues(s->GetMotionData());
  return m != nullptr ? m->Phase() : 0.0f;
}

float EndMoveTurn(const Animation::Sequence* s) {
  const auto* m = MoveValues(s->GetMotionTarget());
  return m != nullptr ? m->HeadingOffset() : 0.0f;
}

// Only a canned clip turns the body by itself.
const Animation::CannedSequence* AsCanned(const Animation::Sequence* s) {
  return s->GetKind() == 1 ? static_cast<const Animation::CannedSequence*>(s) : nullptr;
}

// Heading change over the clip from 0 to its end; other kinds of sequence count as not turning.
float WholeTurn(const Animation::Sequence* s) {
  const auto* c = AsCanned(s);
  return c != nullptr ? c->GetHeadingChange(0.0f, c->SequenceEnd(), false) : 0.0f;
}

float EndFacing(const Animation::Sequence* s) {
  const auto* c = AsCanned(s);
  return c != nullptr ? c->GetHeadingAt(c->GetEndTime(), false) : 0.0f;
}

}  // namespace

bool MATH_isClearlyLess(float a, float b, float margin) { return b - margin > a; }
bool MATH_isLessOrClose(float a, float b, float margin) { return b - margin > a || std::fabs(a - b) < margin; }

float SEQ_headingDifference(float a, float b) {
  // The outer reduction is needed because two reduced values can still lie nearly half a turn
  // apart: 0.24 and -0.24 differ by 0.48, which becomes -0.02.
  return ANGLE_wrapHalfTurn(ANGLE_wrapHalfTurn(a) - ANGLE_wrapHalfTurn(b));
}

bool SEQ_areVariantsCompatible(const Animation::Sequence* a, const Animation::Sequence* b) {
  if (!a || !b) return false;
  if (a->Handle() == b->Handle()) return true;
  constexpr float kLimit = 1.0f / 72.0f;
  // Differences are wrapped before the limit is applied, so whole turns of 0.495 and -0.495 are
  // 0.01 apart and match.
  return std::fabs(ANGLE_wrap(WholeTurn(a) - WholeTurn(b))) < kLimit &&
         std::fabs(ANGLE_wrap(StartMoveTurn(a) - StartMoveTurn(b))) < kLimit &&
         std::fabs(ANGLE_wrap(EndMoveTurn(a) - EndMoveTurn(b))) < kLimit;
}

// seq's own score is the one to beat and the comparison is strict, so among equals seq stays, then
// the earliest variant. No random draw is made here.
Animation::Sequence* SEQ_pickCompatibleVariantByAngle(Animation::Sequence* seq, float phase) {
  if (!seq) return nullptr;
  Animation::Sequence* best = seq;
  float bestScore = std::fabs(SEQ_headingDifference(StartPhase(seq), phase));
  const int32_t n = seq->GetVariantCount();
  for (int32_t i = 0; i < n; ++i) {
    Animation::Sequence* v = seq->GetVariant(i);
    if (!v || !SEQ_areVariantsCompatible(v, seq)) continue;
    const float score = std::fabs(SEQ_headingDifference(StartPhase(v), phase));
    if (score < bestScore) {
      best = v;
      bestScore = score;
    }
  }
  return best;
}

// One pass runs two searches: facing takes the variant ending nearest the ball's direction,
// matched the compatible one nearest in phase. If facing ends 0.1 turns off the ball, it is chosen
// when matched ends 0.3 off, but not when matched ends 0.2 off.
Animation::Sequence* SEQ_pickVariantForBall(Animation::Sequence* seq, float heading, const AiPlayer* p, float offset) {
  if (!seq) return nullptr;
  if (!p) return SEQ_pickCompatibleVariantByAngle(seq, heading);
  const float toBall = AiPlayer::GetHeadingToBall(p);
  const auto ballMiss = [&](const Animation::Sequence* s) {
    return std::fabs(ANGLE_wrap(EndFacing(s) + offset - toBall));
  };
  // Both searches start from seq with the widest bound, so any variant nearer than that wins.
  Animation::Sequence* facing = seq;
  // A phase miss is at most 0.25, below the 0.5 bound, so the first compatible variant replaces
  // seq even if seq itself is nearer in phase. The search without a player differs in this.
  Animation::Sequence* matched = seq;
  float facingScore = 0.5f, matchedScore = 0.5f;
  const int32_t n = seq->GetVariantCount();
  for (int32_t i = 0; i < n; ++i) {
    Animation::Sequence* v = seq->GetVariant(i);
    if (!v) continue;
    const float miss = ballMiss(v);
    if (miss < facingScore) {
      facing = v;
      facingScore = miss;
    }
    // Checked only after the facing search, so a variant that is not compatible with seq can still
    // be returned for facing the ball.
    if (!SEQ_areVariantsCompatible(v, seq)) continue;
    const float phaseMiss = std::fabs(SEQ_headingDifference(StartPhase(v), heading));
    if (phaseMiss < matchedScore) {
      matched = v;
      matchedScore = phaseMiss;
    }
  }
  // Facing the ball matters only when the phase-matched clip would leave the player looking away.
  return ballMiss(facing) < 0.25f && !(ballMiss(matched) < 0.25f) ? facing : matched;
}

// Picks a member by where it leaves the motion heading, then hands it on for variant choice, with
// arg as the phase wanted there.
Animation::Sequence* SEQ_pickVariantByHeading(Animation::Sequence* group, float heading, float arg, int32_t mask,
                                              const AiPlayer* p, float offset) {
  if (!group || group->GetKind() != 7) return nullptr;
  const auto* g = static_cast<const Animation::SequenceGroup*>(group);
  if (g->memberCount == 0) return nullptr;
  const float wanted = ANGLE_wrap(heading + group->GetRootHeading());
  // Shared by both searches: the nearest member that take accepts, the earliest on equal misses,
  // or null when none is accepted.
  const auto nearest = [&](auto take, float* bestMiss) {
    Animation::Sequence* best = nullptr;
    *bestMiss = 3.4028235e38f;
    for (int32_t i = 0; i < g->memberCount; ++i) {
      Animation::Sequence* s = g->members[i];
      if (!s || !take(s)) continue;
      const float miss = std::fabs(ANGLE_wrap(WholeTurn(s) + s->motion.endHeading - wanted));
      if (miss < *bestMiss) {
        best = s;
        *bestMiss = miss;
      }
    }
    return best;
  };
  Animation::Sequence* winner = nullptr;
  float miss = 0.0f;
  // A mask of 0 does not skip this search: every member carries no required bits, so those flagged
  // 0x1000000 compete here as well.
  if (mask != -1) {
    const uint32_t bits = static_cast<uint32_t>(mask);
    winner = nearest([bits](const Animation::Sequence* s) { return (s->flags & bits) == bits; }, &miss);
    if (winner && miss > 0.0638889f) winner = nullptr;
  }
  // This search has no limit on the miss: the nearest unflagged member is taken however far off it
  // is.
  if (!winner) winner = nearest([](const Animation::Sequence* s) { return (s->flags & 0x1000000u) == 0; }, &miss);
  if (!winner) return nullptr;
  return p ? SEQ_pickVariantForBall(winner, arg, p, offset) : SEQ_pickCompatibleVariantByAngle(winner, arg);
}

// Two players 10 apart, each moving 0.5 straight at the other, give 10 - 9 = 1. A missing player
// or actor gives 0, the same as an unchanged distance.
float AIMATH_closingDistance(const AiPlayer* p, const AiPlayer* q) {
  if (!p || !q || !p->actor || !q->actor) return 0.0f;
  const Vec3 pp = p->actor->position, qp = q->actor->position;
  Vec3 pn, qn;
  MATH_pointAtHeading(&pp, PLAYER_bodySpeed(p), PLAYER_bodyMoveHeading(p), &pn);
  MATH_pointAtHeading(&qp, PLAYER_bodySpeed(q), PLAYER_bodyMoveHeading(q), &qn);
  const auto len = [](const Vec3& a, const Vec3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
  };
  return len(pp, qp) - len(pn, qn);
}

float AIMATH_openSpace(float a, float radius, float tol) {
  float open = 1.0f;
  const Vec3& ball = g_ballSim.livePos;
  const float r2 = radius * radius;
  for (int32_t team = 0; team < 2; ++team) {
    const AiTeam* t = TEAM_get(team);
    if (!t) continue;
    // Every player counts, the goalkeeper included: he closes a shot as much as anybody.
    const int32_t n = TEAM_countedPlayers(t);
    for (int32_t i = 0; i < n; ++i) {
      const AiPlayer* p = t->players[i];
      if (!p || !p->actor) continue;
      const Vec3& at = p->actor->position;
      if (MATH_distSqXZ(&ball, &at) > r2) continue;
      // tol is a floor on the angle, so a player exactly on the line counts as tol away from it. A
      // tol of 0.25 or more would leave out every player.
      const float u = std::max(std::fabs(ANGLE_wrap(ANGLE_headingXZ(&ball, &at) - a)), tol);
      // Beyond a quarter turn the cosine is negative, but its twelfth power is positive again, so
      // without this test players behind the ball would reduce the openness too.
      if (u < 0.25f) {
        const float c = MATH_cos(u);
        float c12 = c * c;       // c^2
        c12 = c12 * c12 * c12;   // c^6
        // A player 30 degrees off the line has a squared cosine of 0.75 and takes away 0.75^6,
        // about 0.18; at 45 degrees it is only about 0.016.
        open -= c12 * c12;
      }
    }
  }
  return open;
}
