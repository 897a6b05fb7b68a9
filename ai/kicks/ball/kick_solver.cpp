// The kick solver's closed forms, Lambert-W tables, deflection and flight-table launch velocities.
#include "ai/kicks/ball/kick_solver.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "ai/kicks/interface.h"
#include "match/ball/ball.h"
#include "match/core/geometry.h"
#include "foundation/system/tunable.h"
#include "match/determinism/random.h"

BallFlightConstants g_ballFlightConstants{};

// How strongly a spinning ball's spin bends a deflection, and how much spin a glancing contact makes.
Tunable<float> kSpinEffectMultiplier{"SPIN_EFFECT_MULTIPLIER"};
Tunable<float> kSpinCreationMultiplier{"SPIN_CREATION_MULTIPLIER"};

namespace {

constexpr double kE = 2.718281828459045;
constexpr int kLambertPoints = 512;
// One entry more than the points: the last is the branch point -1/e itself, so the entry before it has
// a neighbour to interpolate towards.
float g_w0[kLambertPoints + 1];
float g_wm1[kLambertPoints + 1];
bool g_lambertBuilt = false;

const BallFlightConstants& k() { return g_ballFlightConstants; }

// Halley's iteration for w e^w = x from a start on the wanted branch.
double solveW(double x, double w) {
  for (int i = 0; i < 40; ++i) {
    const double ew = KICK_exp(w);
    const double f = w * ew - x;
    const double w1 = w + 1.0;
    if (w1 > -1e-9 && w1 < 1e-9) break;
    const double step = f / (ew * w1 - (w + 2.0) * f / (2.0 * w1));
    w -= step;
    if (step > -1e-15 && step < 1e-15) break;
  }
  return w;
}

void buildLambert() {
  for (int i = 0; i <= kLambertPoints; ++i) {
    const double x = -static_cast<double>(i + kLambertPoints) / (1024.0 * kE);
    // Near the branch point both branches start from the series in p = sqrt(2 (e x + 1)).
    double q = 2.0 * (kE * x + 1.0);
    if (q < 0.0) q = 0.0;
    const double p = std::sqrt(q);  // correctly rounded everywhere
    if (i == kLambertPoints || p == 0.0) {
      g_w0[i] = g_wm1[i] = -1.0f;
      continue;
    }
    const double s = -1.0 - p * p / 3.0;
    g_w0[i] = static_cast<float>(solveW(x, s + p + 11.0 / 72.0 * p * p * p));
    g_wm1[i] = static_cast<float>(solveW(x, s - p - 11.0 / 72.0 * p * p * p));
  }
  g_lambertBuilt = true;
}

bool lookupW(const float* table, float x, float* out) {
  if (!g_lambertBuilt) buildLambert();
  const double pos = -static_cast<double>(x) * kE * 1024.0;
  const double fromStart = pos - kLambertPoints;
  if (!(fromStart >= 0.0) || fromStart > kLambertPoints) return false;
  const int i = static_cast<int>(fromStart);
  const float f = static_cast<float>(fromStart - i);
  *out = i >= kLambertPoints ? table[kLambertPoints] : table[i] + f * (table[i + 1] - table[i]);
  return true;
}

float distXZ(const Vec3* a, const Vec3* b) {
  const float dx = b->x - a->x, dz = b->z - a->z;
  return MATH_sqrt(dx * dx + dz * dz);
}

Vec3 along(float heading, float speed, float vy) {
  return {MATH_sin(heading) * speed, vy, MATH_cos(heading) * speed};
}

float wrap01(float h) {
  while (h < 0.0f) h += 1.0f;
  while (h >= 1.0f) h -= 1.0f;
  return h;
}

}  // namespace

double KICK_exp(double x) {
  if (x > 700.0) x = 700.0;
  if (x < -700.0) return 0.0;
  // x = k ln2 + r with |r| <= ln2 / 2; e^r by its series, then scaled by 2^k in the exponent bits.
  constexpr double kLn2Hi = 6.93147180369123816490e-01, kLn2Lo = 1.90821492927058770002e-10;
  constexpr double kInvLn2 = 1.44269504088896338700e+00;
  const double kd = x * kInvLn2;
  const int kk = static_cast<int>(kd < 0.0 ? kd - 0.5 : kd + 0.5);
  const double r = (x - kk * kLn2Hi) - kk * kLn2Lo;
  double term = 1.0, sum = 1.0;
  for (int n = 1; n <= 18; ++n) {
    term *= r / n;
    sum += term;
  }
  uint64_t bits = std::bit_cast<uint64_t>(sum);
  bits += static_cast<uint64_t>(static_cast<int64_t>(kk)) << 52;
  return std::bit_cast<double>(bits);
}

double KICK_log(double x) { return SIMRAND_log(x); }

bool KICK_lambertW0(float x, float* out) { return lookupW(g_w0, x, out); }
bool KICK_lambertWm1(float x, float* out) { return lookupW(g_wm1, x, out); }

void BALL_setFlightConstants(float kY, float g, float kXZ) {
  BallFlightConstants& c = g_ballFlightConstants;
  c = BallFlightConstants{};
  // The ball refuses to start a match on such values; the solutions then keep to their fallbacks.
  if (!(kY > 0.0f && kY < 1.0f && kXZ > 0.0f && kXZ < 1.0f && g != 0.0f)) return;
  c.kY = kY;
  c.g = g;
  c.L = static_cast<float>(KICK_log(1.0 - kY));
  c.invL = 1.0f / c.L;
  c.gOverKY = g / kY;
  c.kYOverG = kY / g;
  c.invKY = 1.0f / kY;
  c.gOverKY2 = g / (kY * kY);
  c.invG = 1.0f / g;
  c.Q = static_cast<float>(KICK_exp(KICK_log(1.0 - kY) / kY));
  c.qLOverKY = c.Q * c.L / kY;
  c.negQLOverG = -c.Q * c.L / g;
  c.negKYLOverG = -kY * c.L / g;
  c.kXZ = kXZ;
  c.M = static_cast<float>(KICK_log(1.0 - kXZ));
  c.invM = 1.0f / c.M;
  c.invKXZ = 1.0f / kXZ;
  c.valid = true;
}

float BALL_speedForDistanceInTime(float d, float t) {
  if (t < 0.5f || !k().valid) return 15.0f;
  return k().kXZ * d / static_cast<float>(1.0 - KICK_exp(static_cast<double>(t) * k().M));
}

float BALL_vyForHeightChange(float h0, float h1, float t) {
  if (t < 0.5f || !k().valid) return 15.0f;
  const BallFlightConstants& c = k();
  return ((h1 - h0) * c.kY - t * c.g) / static_cast<float>(1.0 - KICK_exp(static_cast<double>(t) * c.L)) + c.gOverKY;
}

float BALL_vyForApexTime(float t) {
  if (!k().valid) return 0.0f;
  return static_cast<float>(1.0 - KICK_exp(-static_cast<double>(t) * k().L)) * k().gOverKY;
}

float BALL_timeToApexHeight(float h0, float apex) {
  const BallFlightConstants& c = k();
  if (!c.valid) return -1.0f;
  const float x = static_cast<float>(KICK_exp(static_cast<double>(apex - h0) * c.negKYLOverG)) * c.qLOverKY;
  // The rise ends ahead of the launch on the lower branch; the upper one gives the time in the past at
  // which a ball on the same curve would have stood at h0.
  float w = 0.0f;
  if (!KICK_lambertWm1(x, &w)) return -1.0f;
  return c.invL * w + c.kYOverG * (apex - h0) - c.invKY;
}

bool BALL_timesToHeight(float h0, float h1, float vy, float* descending, float* ascending) {
  const BallFlightConstants& c = k();
  if (!c.valid) return false;
  // h1 - h0 = t g/kY + B (1 - e^(tL)) with B = (vy - g/kY) / kY; with D = h1 - h0 - B the times are
  // D kY/g - W(X) / L, X = -L B e^(L D kY/g) kY/g.
  const float cInf = c.gOverKY;
  const float b = (vy - cInf) * c.invKY;
  const float d = h1 - h0 - b;
  const float x = static_cast<float>(-static_cast<double>(c.L) * b * KICK_exp(static_cast<double>(c.L) * d / cInf) / cInf);
  float w0 = 0.0f, wm1 = 0.0f;
  if (!KICK_lambertW0(x, &w0) || !KICK_lambertWm1(x, &wm1)) return false;
  if (descending) *descending = d / cInf - w0 * c.invL;
  if (ascending) *ascending = d / cInf - wm1 * c.invL;
  return true;
}

float BALL_apexHeightFor(float h0, float h1, float t) {
  const BallFlightConstants& c = k();
  const float v0 = BALL_vyForHeightChange(h0, h1, t);
  if (!c.valid || v0 <= 0.0f) return h0 > h1 ? h0 : h1;
  // The vertical speed reaches 0 when (1 - kY)^ta = c / (c - v0), c = g / kY.
  const float cInf = c.gOverKY;
  const float ratio = cInf / (cInf - v0);
  const float ta = static_cast<float>(KICK_log(ratio)) * c.invL;
  return h0 + ta * cInf + (v0 - cInf) * (1.0f - ratio) * c.invKY;
}

float BALL_rollTimeForDistance(const Vec3* from, const Vec3* to, float speed) {
  const BallFlightConstants& c = k();
  const float d = distXZ(from, to);
  const float arg = 1.0f - d * (1.0f - 1.0f / (1.0f - c.kXZ)) / speed;
  if (!c.valid || !(speed > 0.0f) || !(arg > 0.0f)) return static_cast<float>(BALL_CARRY_ENTRIES - 1);
  return static_cast<float>(KICK_log(arg) / KICK_log(1.0 / (1.0 - c.kXZ))) + 0.5f;
}

float BALL_flightTimeOverApex(float h0, float apex, float h1) {
  if (apex < h0 + 4.0f) apex = h0 + 4.0f;
  const float ta = BALL_timeToApexHeight(h0, apex);
  if (ta < 0.0f) return -1.0f;
  float down = 0.0f, up = 0.0f;
  if (!BALL_timesToHeight(h0, h1, BALL_vyForApexTime(ta), &down, &up)) return -1.0f;
  return (down < 0.0f && up > 0.0f ? up : down) + 0.5f;
}

int32_t BALL_solveKick(const Vec3* from, const Vec3* to, float height) {
  const float t = BALL_flightTimeOverApex(from->y, height, to->y);
  if (!(t >= 1.0f)) return 60;
  return static_cast<int32_t>(t);
}

bool BALL_groundLaunchVelocity(const Vec3* from, const Vec3* to, float time, float limit, Vec3* out) {
  float speed = BALL_speedForDistanceInTime(distXZ(from, to), time);
  bool capped = false;
  if (speed > limit) {
    speed = 35.0f;
    capped = true;
  }
  *out = along(MATH_atan2(to->x - from->x, to->z - from->z), speed, 0.0f);
  return capped;
}

bool BALL_apexLaunchVelocity(const Vec3* from, const Vec3* to, float curl, float apex, bool descending,
                             float maxXZ, float maxY, Vec3* out) {
  *out = {0.0f, 0.0f, 0.0f};
  if (apex < from->y + 4.0f) apex = from->y + 4.0f;
  const float ta = BALL_timeToApexHeight(from->y, apex);
  if (ta < 0.0f) return true;
  float vy = BALL_vyForApexTime(ta);
  float down = 0.0f, up = 0.0f;
  if (!BALL_timesToHeight(from->y, to->y, vy, &down, &up)) return true;
  const float time = !descending && down < 0.0f && up > 0.0f ? up : down;
  const float tf = time + 0.5f;
  if (!(tf >= 0.0f && tf < static_cast<float>(BALL_CARRY_ENTRIES))) return true;
  const int32_t t = static_cast<int32_t>(tf);
  float vh = g_ballTables.carry[t] / 65536.0f * distXZ(from, to);
  bool capped = false;
  const float limit = maxXZ * maxXZ + maxY * maxY, size = vh * vh + vy * vy;
  if (size > limit) {
    const float s = MATH_sqrt(limit / size);
    vh *= s;
    vy *= s;
    capped = true;
  }
  if (vy > maxY || vy < -maxY) {
    vy = vy > 0.0f ? maxY : -maxY;
    capped = true;
  }
  const float heading = MATH_atan2(to->x - from->x, to->z - from->z) - g_ballTables.curl[t] / 65536.0f * curl;
  *out = along(heading, vh, vy);
  return capped;
}

bool BALL_solveDeflection(const Vec3* position, const Vec3* velocity, float spin, const BallDeflectRequest* request,
                          Vec3* outVelocity, float* outSpin, float rotation, float speedFactor, bool mirror,
                          bool headingMode, float heading, float extraRotation) {
  (void)position;
  const BallDeflectRequest& r = *request;
  const float speed = speedFactor * r.surfaceSpeed;
  Vec3 n = r.normal, u = r.surfaceDir;
  if (mirror) {
    n.x = -n.x;
    u.x = -u.x;
  }
  // Turned about the vertical by -rotation turns (the normal once more by the extra rotation).
  auto turn = [](Vec3 v, float t) {
    const float c = MATH_cos(t), s = MATH_sin(t);
    return Vec3{v.x * c + v.z * s, v.y, -v.x * s + v.z * c};
  };
  u = turn(u, -rotation);
  n = turn(turn(n, -rotation), -extraRotation);
  const Vec3 U{u.x * speed, u.y * speed, u.z * speed};
  const float R = g_ballSim.radius;
  const Vec3 cOff{-R * n.x, -R * n.y, -R * n.z};
  const float w = spin * 10.0f * kSpinEffectMultiplier.Get() * r.retention;
  const Vec3& v = *velocity;
  const Vec3 rel{v.x - U.x + w * cOff.z, v.y - U.y, v.z - U.z - w * cOff.x};
  const float vn = rel.x * n.x + rel.y * n.y + rel.z * n.z;
  if (vn > 0.0f) return false;
  const Vec3 wt{rel.x - vn * n.x, rel.y - vn * n.y, rel.z - vn * n.z};
  const float e1 = (1.0f + r.restitution) * vn, keep = 1.0f - r.retention;
  Vec3 out{v.x - e1 * n.x - keep * wt.x, v.y - e1 * n.y - keep * wt.y, v.z - e1 * n.z - keep * wt.z};
  if (headingMode || r.forceHeading) {
    const float want = headingMode ? heading : r.heading;
    const float h = MATH_sqrt(out.x * out.x + out.z * out.z);
    out.x = MATH_sin(want) * h;
    out.z = MATH_cos(want) * h;
  }
  float s = spin - (cOff.z * wt.x - cOff.x * wt.z) * keep * kSpinCreationMultiplier.Get() * 0.0015f;
  s = s < -0.04f ? -0.04f : s > 0.04f ? 0.04f : s;
  *outVelocity = out;
  *outSpin = s;
  return true;
}

// ---------------------------------------------------------------------------------------------------
// Launch velocities from the flight tables

int32_t BALL_tableLaunchVelocity(const Vec3* from, const Vec3* to, float curl, int32_t time, Vec3* out) {
  if (time < 0 || time >= BALL_CARRY_ENTRIES) {
    *out = {0.0f, 0.0f, 0.0f};
    return 1;
  }
  const float vh = g_ballTables.carry[time] / 65536.0f * distXZ(from, to);
  const float vy = BALL_vyForHeightChange(from->y, to->y, static_cast<float>(time));
  const float heading = wrap01(MATH_atan2(to->x - from->x, to->z - from->z) - g_ballTables.curl[time] / 65536.0f * curl);
  *out = along(heading, vh, vy);
  return 0;
}

float BALL_launchSpeedFor(const Vec3* target, int32_t time) {
  Vec3 v{};
  BALL_tableLaunchVelocity(&g_ballSim.livePos, target, 0.0f, time, &v);
  return MATH_sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

int32_t BALL_loftedLaunchVelocity(const Vec3* from, const Vec3* to, int32_t time, float curl, bool low, Vec3* out) {
  const float d = distXZ(from, to);
  const float cap = 2.0f * g_ballSim.maxVelocityXZ;
  if ((low && d < 576.0f) || time < 15) {
    BALL_groundLaunchVelocity(from, to, static_cast<float>(time), cap, out);
    return 0;
  }
  if (time > BALL_LOFT_RECORDS) {
    *out = {0.0f, 0.0f, 0.0f};
    return 1;
  }
  const BallLoftRecord& r = g_ballTables.loft[time - 1];
  float heading = MATH_atan2(to->x - from->x, to->z - from->z);
  // The table's backspin probe: a ball with that much curl bends by the probe's deviation.
  if (curl >= 0.13732910f) heading -= r.spunAngle;
  if (curl <= -0.13732910f) heading += r.spunAngle;
  float vh = r.carryX != 0.0f ? d / (r.carryX * (1.0f / 12.0f)) : 10.0f;
  if (vh > cap) vh = cap;
  *out = along(heading, vh, r.launchVy);
  return 0;
}

// ---------------------------------------------------------------------------------------------------
// The exact launch

SolvedLaunch g_solvedLaunch{};

int32_t BALL_exactFlightTicks(float h0, float h1, float vy, int32_t limit) {
  const BallSim& b = g_ballSim;
  const float floor = h1 > 0.0f ? h1 : 0.0f;
  float y = h0, v = vy;
  int32_t bounceTick = -1;
  // The ball's own vertical step: the height moves by the speed, a ball below the ground bounces
  // (once here), then drag and gravity act unless the ball lies dead on the ground.
  for (int32_t n = 1; n <= limit; ++n) {
    const float down = v;
    y += v;
    if (bounceTick < 0) {
      if (y < 0.0f) {
        BALL_reflectBounce(&y, &v);
        bounceTick = n;
      }
    } else if (down <= 0.0f && y <= floor) {
      return n;
    }
    if (y <= 0.0f && (v < 0.0f ? -v : v) <= 0.1f) {
      // A dead bounce: the ball rolls from here, so the flight is over on the next tick.
      if (bounceTick >= 0 && n > bounceTick) return n;
      continue;
    }
    v = v - b.airResistanceY * v + b.gravity;
  }
  return limit + 1;
}

namespace {

// One search from a start speed: double or halve the speed until the flight time crosses the wanted
// one, then bisect; true when a speed flies exactly that long.
bool searchExact(float h0, float h1, int32_t time, float start, float* outVy) {
  const int32_t limit = time + 1;
  auto over = [&](float v) { return BALL_exactFlightTicks(h0, h1, v, limit) - time; };
  float a = start;
  int32_t fa = over(a);
  if (fa == 0) {
    *outVy = a;
    return true;
  }
  float b = a;
  int32_t fb = fa;
  bool bracketed = false;
  for (int32_t i = 0; i < 14; ++i) {
    // Upwards a faster ball flies longer; downwards a faster one lands sooner.
    b = (fa < 0) == (start > 0.0f) ? b * 2.0f : b * 0.5f;
    fb = over(b);
    if (fb == 0) {
      *outVy = b;
      return true;
    }
    if ((fa < 0) != (fb < 0)) {
      bracketed = true;
      break;
    }
  }
  if (!bracketed) return false;
  for (int32_t i = 0; i < 15; ++i) {
    const float m = 0.5f * (a + b);
    const int32_t fm = over(m);
    if (fm == 0) {
      *outVy = m;
      return true;
    }
    if ((fm < 0) == (fa < 0)) {
      a = m;
      fa = fm;
    } else {
      b = m;
      fb = fm;
    }
  }
  return false;
}

}  // namespace

bool BALL_solveExactLaunch(const Vec3* from, const Vec3* target, int32_t time, Vec3* outVelocity) {
  if (!from || !target || !outVelocity || time <= 0 || time >= BALL_CARRY_ENTRIES || !k().valid) return false;
  if (!(g_ballSim.gravity < 0.0f)) return false;
  float vy = 0.0f;
  // From a rising start first; a ball struck downwards (a volley from height) second.
  if (!searchExact(from->y, target->y, time, 1.0f, &vy) && !searchExact(from->y, target->y, time, -1.0f, &vy))
    return false;
  const float vh = BALL_speedForDistanceInTime(distXZ(from, target), static_cast<float>(time));
  *outVelocity = along(MATH_atan2(target->x - from->x, target->z - from->z), vh, vy);
  g_solvedLaunch = {*from, *target, time, g_ballSim.flightSerial + 1, true};
  return true;
}
