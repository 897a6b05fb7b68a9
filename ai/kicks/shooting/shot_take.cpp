// The shot at ball contact: the contact roll, the last re-aim, the speed, the bend and the direction
// error, then the launch by the rule of its kind (header, set-play shot, ordinary shot), the keeper's
// reaction and the statistics.
#include <cmath>
#include <cstdio>

#include "ai/defence/interface.h"
#include "ai/kicks/interface.h"
#include "ai/kicks/shooting/shot_common.h"
#include "ai/kicks/shooting/shot_state.h"
#include "ai/kicks/stoppages/situations.h"
#include "ai/defence/body_contact.h"
#include "match/analysis/difficulty.h"
#include "match/analysis/stats.h"
#include "match/core/maths.h"
#include "match/squads/team_sheet.h"

using namespace shot;

// A press within this many ticks of the ball's best contact tick strikes at half power; up to the
// better range the power slides from there toward 0.2 (early) or 0.8 (late).
Tunable<int32_t> kBestContactRange{"SHOT_BEST_CONTACT_RANGE", 0, TunableRange<int32_t>{0, 60}};
Tunable<int32_t> kBetterContactRange{"SHOT_BETTER_CONTACT_RANGE", 0, TunableRange<int32_t>{0, 120}};
// A star long shooter's shots from beyond the penalty area fly this much harder (never less than 1.08).
Tunable<float> kStarShotSpeed{"STAR_PLAYER_SHOT_SPEED_MODIFIER", 1.08f, TunableRange<float>{1.0f, 2.0f}};
// A star header's direction and elevation errors are scaled by this, his header's speed by the other.
Tunable<float> kStarHeaderError{"STAR_PLAYER_HEADER_SHOT_ERROR_MODIFIER", 0.15f, TunableRange<float>{0.0f, 1.0f}};
Tunable<float> kStarHeaderSpeed{"STAR_PLAYER_HEADER_SHOT_SPEED_MODIFIER", 1.15f, TunableRange<float>{1.0f, 2.0f}};

namespace {

constexpr float kGoalHeight = 136.96f;
// The head joint of the players' skeleton (86 units high standing).
constexpr int32_t kHeadJoint = 5;
constexpr float kTurn360 = 1.0f / 360.0f;

// u^n by products (the same bits in every build).
float pow5(float u) {
  const float u2 = u * u;
  return u2 * u2 * u;
}
float pow20(float u) {
  const float u5 = pow5(u), u10 = u5 * u5;
  return u10 * u10;
}
float pow40(float u) {
  const float u20 = pow20(u);
  return u20 * u20;
}

// The draw of a roll: the forced one when the debug key asks for it.
float roll() {
  const float u = Uniform();
  float forced = 0.0f;
  return SHOT_debugKey(kForcedShootingDiceRoll, &forced) ? forced : u;
}

bool preferredStrikes(const TeamShotState& s) {
  const int32_t preferred = AiPlayer::GetPreferredFoot(s.shooter);
  return (s.kickSide == 1 && preferred != 0) || (s.kickSide == 0 && preferred == 0);
}

// The stick's angle off the facing, counted only on the aim's side of it.
float stickOffFacing(const TeamShotState& s) {
  const float d = ANGLE_wrap(s.stickHeading - s.facing);
  const float aimSide = ANGLE_wrap(HeadingXZ(s.shooterPos.x, s.shooterPos.z, s.aimPointX, s.aimPointZ) - s.facing);
  return d * aimSide > 0.0f ? d : 0.0f;
}

int32_t bendBand(float a) {
  return a < 0.0638889f ? 0 : a < 0.125f ? 1 : a < 0.25f ? 2 : a < 0.375f ? 3 : 4;
}

// The bend curls toward the aim's side of the goal.
bool bendsToAim(const TeamShotState& s, float d) {
  return Sign(d) * AiPlayer::GetAttackDirSign(s.shooter) * s.aimPointX > 0.0f;
}

float clampAbs(float v, float limit) { return Clamp(v, -limit, limit); }

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Contact

void TeamShotState::ContactQuality(float* power) const {
  const int32_t t = BALL_getLandingTick(1);
  const int32_t a = g_ballSim.bestContactTick;
  if (!power || t <= 0 || a <= 0) return;
  const int32_t best = kBestContactRange.Get(), better = kBetterContactRange.Get();
  const int32_t b = pressSample - a;
  const int32_t r = t - a;
  const int32_t e = b < -16 ? -16 : (r < b ? r : b);
  const int32_t m = e < 0 ? -e : e;
  float p;
  if (m <= best) {
    p = 0.5f;
  } else if (m <= better) {
    const float h = static_cast<float>(m - best) / static_cast<float>(better - best);
    p = b < 0 ? 0.5f - 0.3f * h : 0.5f + 0.3f * h;
  } else if (b < 0) {
    p = 0.2f - 0.2f * 0.0625f * static_cast<float>(m);
  } else {
    p = r != 0 ? 0.8f + 0.2f * static_cast<float>(m) / static_cast<float>(r < 0 ? -r : r) : 1.0f;
  }
  *power = Clamp(p, 0.01f, 1.0f);
}

void TeamShotState::ReaimAtContact(float heading, int32_t flags, float power, float kickHeading, float extra) {
  (void)flags;
  shooterPos = BodyOf(shooter);
  commandValue = extra;
  MeasurePressure();
  aimedHeading = ANGLE_wrap(heading);
  Reaim(aimedHeading, immediate != 0);
  if (OldModel()) {
    const Vec3& ball = g_ballSim.livePos;
    const float goalZ = GoalZ(shooter);
    aimX = SHOT_projectToGoalLine(ball.x, ball.z, aimHeading);
    aimHeading = HeadingXZ(ball.x, ball.z, aimX, goalZ);
    const float off = ANGLE_wrap(aimHeading - kickHeading);
    if (Abs(off) > 0.0638889f) {
      aimHeading = ANGLE_wrap(kickHeading + (off > 0.0f ? 0.0638889f : -0.0638889f));
      aimX = SHOT_projectToGoalLine(shooterPos.x, shooterPos.z, aimHeading);
    }
    aimPointX = aimX;
    aimPointZ = goalZ;
  }
  aimDistance = DistXZ(shooterPos, aimPointX, aimPointZ);
  contactPower = power;
  // Unpressed, a power just above the window's low end is struck at it.
  const float window = windowHigh - windowLow;
  if (pressure == 0.0f && window > 0.2f && power >= windowLow && power <= windowLow + 0.2f * window)
    contactPower = windowLow;
}

float TeamShotState::AimChangeAmount() const {
  const float r = Abs(ANGLE_wrap(aimHeading - facingAtRelease));
  const float c = 0.0694444f + 0.0694444f * accuracy;
  if (r <= c) return 0.0f;
  const float k = 0.75f * (1.0f - accuracy) * (1.0f + r - c);
  return k > 1.0f ? 1.0f : k;
}

float TeamShotState::WeakFootAmount() const {
  if (preferredStrikes(*this)) return 0.0f;
  const float k = 0.75f * (1.0f - accuracy) + 0.25f;
  return k > 1.0f ? 1.0f : k;
}

float TeamShotState::SpeedFactor(int32_t flags, bool placed, float power) {
  const float pa = powerAttr, acc = accuracy, o = aimOffFacing;
  const float ballY = g_ballSim.livePos.y;
  float f;
  if (flags & SHOT_FLAG_VOLLEY) {
    f = 1.0f + 0.1f * pa;
    if (animValue > 6.5f && volleyOffset < 0.25f) f *= 1.0f + 0.05f * pa;
    if (ballY < 16.0f)
      f *= 1.0f - Abs(ANGLE_wrap(volleyOffset)) * (BallSpeedXZ() > 10.0f ? 0.3f : 0.2f);
    else
      f *= 0.95f;
    if (ballY > 4.0f) f *= 1.0f + 0.05f * pa;
    if (o > 0.2777778f)
      f *= 1.0f + 0.1f * acc - 0.5f * o;
    else if (o > 0.125f)
      f *= 1.0f + 0.05f * acc - 0.3f * o;
  } else {
    f = o > 0.2777778f ? 1.0f + 0.1f * acc - 0.6f * o : o > 0.125f ? 1.0f + 0.05f * acc - 0.4f * o : 1.0f;
  }
  float result = f * (0.25f * pa + 0.75f);
  if (!(flags & SHOT_FLAG_PREFERRED)) result *= 0.97f;
  if ((flags & SHOT_FLAG_CHIP) && power < windowHigh) result *= 0.05f * acc + 0.7f;
  if (placed) {
    result *= 0.9f;
    if (result < 0.82f) result = 0.82f;
  } else if ((flags & SHOT_FLAG_SOFT) && !((flags & SHOT_FLAG_VOLLEY) && power > windowStart)) {
    result *= 0.7f;
  }
  if (starLongShot && aimDistance > 864.0f) {
    float m = kStarShotSpeed.Get();
    if (m < 1.08f) m = 1.08f;
    result *= m * (1.0f + 0.000416667f * (aimDistance - 864.0f));
  }
  if (!OldModel()) {
    // Two random shortfalls, larger the more the aim turned and for the weak foot.
    const auto shortfall = [](float x) {
      const float u = Uniform();
      return (0.2375f * pow40(u) + 0.1f * u) * (1.0f - x);
    };
    const float a = 1.0f - shortfall(1.0f - AimChangeAmount());
    const float b = 1.0f - shortfall(1.0f - WeakFootAmount());
    result *= (a > 0.95f ? a : 0.95f) * (b > 0.9f ? b : 0.9f);
  }
  return result;
}

float TeamShotState::ShotSpeed(bool placed, float power, float factor, float distance) {
  (void)placed;
  const float c = Clamp(distance, 160.0f, 960.0f);
  const float low = 1.0498687f * ((c / 16.0f - 10.0f) * 0.225f + 16.0f);
  float high = 1.0498687f * ((c / 16.0f - 10.0f) * 0.1875f + 22.0f);
  if (distance > 960.0f && pressure == 0.0f) high *= 1.0f + 0.08f * longShotAttr;
  const float e = Uniform();
  const float p = Clamp(power, 0.0f, 1.0f);
  return factor * (low + (p * (1.0f - pow5(1.0f - e)) + (1.0f - p) * e) * (high - low));
}

// ---------------------------------------------------------------------------------------------------
// Bend and direction error

namespace {
constexpr float kBendUpper[6] = {0.00206f, 0.051498f, 0.061798f, 0.087547f, 0.097847f, 0.102997f};
constexpr float kBendLower[6] = {0.00103f, 0.030899f, 0.041199f, 0.061798f, 0.072098f, 0.077248f};
constexpr float kBendError[5] = {0.00103f, 0.020599f, 0.041199f, 0.051498f, 0.056648f};
}  // namespace

float TeamShotState::BendAngle() {
  const float d = stickOffFacing(*this);
  const float ad = Abs(d);
  const int32_t band = bendBand(ad);
  float w, n;
  if (bendsToAim(*this, d)) {
    w = accuracy > 0.9f ? accuracy : 0.9f;
    n = 1.0f;
  } else {
    const float goalZ = GoalZ(shooter);
    const float a = Abs(ANGLE_wrap(HeadingXZ(0.0f, goalZ, shooterPos.x, shooterPos.z) -
                                   HeadingXZ(0.0f, goalZ, aimPointX, aimPointZ)));
    w = accuracy;
    n = 1.0f - 3.6f * (0.25f - a);
  }
  const auto weight = [w](int32_t k) { return kBendUpper[k] - (1.0f - w) * (kBendUpper[k] - kBendLower[k]); };
  return n * Sign(d) * (weight(band) + 2.0f * ad * (weight(band + 1) - weight(band)));
}

float TeamShotState::BendInaccuracy(float bend) {
  const float d = stickOffFacing(*this);
  const float q = (1.0f - accuracy) * kBendError[bendBand(Abs(d))];
  const float sign = Sign(bend);
  float result = bendsToAim(*this, d) ? bend - q * sign : bend + q * sign;
  // A long shot at the goal curls more, the less accurate and the more pressed the shooter.
  if (Abs(aimPointX) < kGoalHalfWidth + 96.0f && aimDistance > 1440.0f) {
    const float grow = ((aimDistance < 2880.0f ? aimDistance : 2880.0f) - 1440.0f) * 0.0000208333f *
                           (1.0f - 0.5f * accuracy) + 0.03f * pressure;
    result += Sign(result) * grow;
  }
  return Sign(result) != sign ? 0.0f : result;
}

void TeamShotState::ComputeAimError(int32_t flags) {
  const float acc = accuracy;
  const float u1 = roll(), u2 = roll(), u3 = roll(), u4 = roll(), u5 = roll(), u6 = roll();
  // 1. The aim turned from where the shooter faced at the release.
  const float kChange = AimChangeAmount();
  float e1 = 0.0f;
  if (kChange > 0.0f) {
    float t = ANGLE_wrap(FacingOf(shooter) - aimHeading) * kChange * 0.25f;
    if (t > 0.0277778f) t = 0.0277778f;
    e1 = 1.0f / 180.0f + t * u1;
  }
  // 2. Distance.
  float kDist = goalDistance * (1.0f - acc) / g_fieldGeometry.halfLength * (contactPower + 1.0f) *
                ((flags & SHOT_FLAG_VOLLEY) ? 1.25f : 1.0f) * 0.5f;
  if (kDist > 1.0f) kDist = 1.0f;
  const float e2 = u2 < kDist ? 0.0180556f * u2 + kTurn360 : 0.0f;
  // 3. The weak foot.
  const float kFoot = WeakFootAmount();
  const float e3 = kFoot > 0.0f && u3 < kFoot ? u3 / 90.0f + kTurn360 : 0.0f;
  // 4. A high ball.
  float e4 = 0.0f;
  if (g_ballSim.livePos.y > 24.0f * acc + 8.0f) {
    const float k = 1.0f - acc < 1.0f ? 1.0f - acc : 1.0f;
    if (u4 < k) e4 = u4 / 90.0f + kTurn360;
  }
  // 5. Pressure: the keeper alone presses less than an outfield player.
  float kPress = 0.7f * pressure;
  const AiPlayer* keeper = TEAM_opposingKeeper(shooter);
  if (pressingOpponent != nullptr && pressingOpponent == keeper) kPress *= pressure2 > 0.0f ? 0.66f : 0.33f;
  kPress += 0.5f * pressure2;
  if (kPress > 1.0f) kPress = 1.0f;
  const float e5 = u5 < kPress ? u5 / 45.0f + 1.0f / 180.0f : 0.0f;
  // 6. Chance.
  const float h = 0.75f * (1.0f - acc);
  const float e6 = 1.0f - u6 < h ? h / 90.0f + kTurn360 : 0.0f;
  float s = clampAbs(e1, 0.0694444f) + clampAbs(e2, 0.0416667f) + clampAbs(e3, 0.0416667f) +
            clampAbs(e4, 0.0277778f) + clampAbs(e5, 0.0416667f) + clampAbs(e6, 0.0416667f);
  const bool header = (flags & SHOT_FLAG_HEADER) != 0;
  if (header)
    s *= starHeader ? 0.05f : 0.15f;
  else if (aimDistance > 864.0f)
    s *= starLongShot ? 0.11f : 0.4f;
  else if (starFinisher)
    s *= g_ballSim.livePos.y < 24.0f ? 0.15f : 0.3f;
  const float off = ANGLE_wrap(stickHeading - aimHeading);
  const float g = Abs(off) < 0.0416667f ? Abs(off) : 0.0416667f;
  const float i = header ? 9.6f * g + 0.6f : aimDistance <= 864.0f ? 18.0f * g + 0.25f : 14.4f * g + 0.4f;
  // The stick alone gives the side: a shooter turned away can make the sum negative, and that must not
  // send the error against the stick.
  aimError = Abs(s * i) * (off > 0.0f ? 1.0f : -1.0f);
  // The match's stages: wilder early, steadier late.
  const bool star = starFinisher || starHeader || starLongShot;
  if (DIFFICULTY_earlyMatchTest()) aimError *= star ? 1.8f : 1.2f;
  if (DIFFICULTY_goallessTest()) aimError *= star ? 0.9f : 0.7f;
  if (DIFFICULTY_level() == 4 && shooter && shooter->team) {
    const TeamSheet* sheet = TEAMSHEET_get(shooter->team->index);
    if (sheet && sheet->stats[STAT_SHOTS_ON_TARGET] < 1) aimError *= 0.2f;
  }
  // The perfect switch removes the error from the spin as well as from the heading.
  if (SHOT_debugValue(kPerfectShotEveryTime, 0) != 0) aimError = 0.0f;
}

// ---------------------------------------------------------------------------------------------------
// Launch velocities

void TeamShotState::ShotVelocity(float speed, float bend, float power, float heading, int32_t flags, bool placed,
                                 Vec3* out, bool* override) {
  const BallSim& b = g_ballSim;
  const Vec3& ball = b.livePos;
  BALL_setPhysicsOverride(b.airResistanceY * 0.5f, b.airResistanceXZ * 0.1f, -0.18f);
  if (override) *override = true;
  float h = heading;
  float distance = DistXZ(ball, aimPointX, aimPointZ);
  Vec3 aim{aimPointX, 0.0f, aimPointZ};
  if (!OldModel() && SHOT_debugValue(kPerfectShotEveryTime, 0) == 0) {
    h = ANGLE_wrap(heading + aimError);
    // An error that carries the shot past the keeper's line takes it just inside him instead.
    if (const AiPlayer* keeper = TEAM_opposingKeeper(shooter)) {
      const Vec3 k = BodyOf(keeper);
      const float hk = HeadingXZ(ball.x, ball.z, k.x, k.z);
      const float keeperOff = ANGLE_wrap(hk - heading);
      if (Sign(aimError) == Sign(keeperOff) && Abs(aimError) > Abs(keeperOff)) {
        const float toward = -Sign(keeperOff);
        const float step = DistXZ(k, ball.x, ball.z) >= 480.0f ? 1.0f / 180.0f : Abs(aimError) + 1.0f / 180.0f;
        h = ANGLE_wrap(hk + toward * step);
      }
    }
    aim = {ball.x + MATH_sin(h) * distance, 0.0f, ball.z + MATH_cos(h) * distance};
  }
  // The height at the goal by the power against the window.
  const float ws = windowStart, wl = windowLow, wh = windowHigh, acc = accuracy;
  float frac;
  if (power < ws)
    frac = ws > 0.0f ? power / ws * 0.05f : 0.0f;
  else if (power <= wl)
    frac = 0.05f + (wl > ws ? 0.45f * (power - ws) / (wl - ws) : 0.0f);
  else if (power <= wh)
    frac = 0.5f + (wh > wl ? 0.35f * (power - wl) / (wh - wl) : 0.0f);
  else
    frac = ((flags & SHOT_FLAG_VOLLEY) ? 1.15f : 1.1f) +
           (0.04f + 0.16f * (1.0f - acc)) * (wh < 1.0f ? (power - wh) / (1.0f - wh) : 0.0f);
  aim.y = frac * kGoalHeight;
  const int32_t ticks = BALL_timeForDistance(distance, speed);
  Vec3 v{};
  BALL_tableLaunchVelocity(&ball, &aim, bend, ticks, &v);
  const float vh = MATH_length2D(v.x, v.z);
  if ((flags & SHOT_FLAG_CHIP) || aimDistance < 864.0f) {
    // Close shots and chips rise at a fixed elevation for the power.
    float steps;
    if (power < ws)
      steps = 4.0f + std::trunc(ws > 0.0f ? 3.0f * power / ws : 0.0f);
    else if (power <= wl)
      steps = (placed ? 10.0f : 8.0f) + std::trunc(wl > ws ? 4.0f * (power - ws) / (wl - ws) : 0.0f);
    else if (power <= wh)
      steps = 12.0f + std::trunc(wh > wl ? 3.0f * (power - wl) / (wh - wl) : 0.0f);
    else
      steps = 0.0472222f * 360.0f + std::trunc(wh < 1.0f ? 3.0f * (power - wh) / (1.0f - wh) : 0.0f) +
              6.0f * (1.0f - acc);
    v.y = MATH_tan(steps * kTurn360) * vh;
  }
  if (v.y > b.maxVelocityY && b.maxVelocityY > 0.0f) v.y = b.maxVelocityY;
  *out = v;
}

void TeamShotState::SetPlayVelocity(float power, Vec3* out) {
  const float acc = accuracy;
  const float b = Clamp(aimDistance, 480.0f, 1920.0f);
  const float c = (b - 480.0f) * 0.000694444f;
  float elevation = (25.0f - 10.0f * acc) * power / 360.0f + (1.0f - c) * 0.0416667f + acc * 0.0277778f + 0.0138889f;
  float speed = 12.0f * c + 9.0f * power + 11.0f;
  if (power > 0.99f && aimDistance > 816.0f) {
    elevation += 0.0083333f;
    speed *= 1.05f;
  }
  float h = aimHeading;
  if (aimDistance > 816.0f) {
    // From afar a set-play shot goes close to the goal's middle.
    const float centre = HeadingXZ(shooterPos.x, shooterPos.z, 0.0f, GoalZ(shooter));
    const float off = ANGLE_wrap(h - centre);
    if (Abs(off) > 1.0f / 180.0f) h = ANGLE_wrap(centre + (off > 0.0f ? 1.0f : -1.0f) / 180.0f);
  }
  const float ce = MATH_cos(elevation);
  *out = Vec3{ce * MATH_sin(h) * speed, MATH_sin(elevation) * speed, ce * MATH_cos(h) * speed};
}

float SHOT_headerErrorDraw(float p, float s) {
  const float h = p - (s - 10.0f) / 30.0f;
  const float u = Uniform();
  if (h > 0.0f) return h * (0.675f * pow20(u) + 0.1f * u) + (1.0f - h) * u;
  const float v = 1.0f - u;
  return (1.0f + h) * u - h * (1.0f - v * v * v);
}

void SHOT_flattenHeader(float* elevation, float* speed) {
  constexpr float kStep = 1.0f / 36.0f;
  if (*elevation <= kStep) return;
  if (*elevation > 2.0f * kStep) *elevation = 2.0f * kStep;
  *speed *= 1.0f + 3.6f * (*elevation - kStep);
}

void TeamShotState::HeaderVelocity(float power, float heading, Vec3* out, bool* override) {
  const BallSim& bs = g_ballSim;
  const Vec3& ball = bs.livePos;
  BALL_setPhysicsOverride(bs.airResistanceY, bs.airResistanceXZ, bs.gravity);
  if (override) *override = true;
  const float a = ANGLE_wrap(heading);
  const float s = BALL_getSpeed();
  const float travel = bs.heading;
  // 2. How much the marker spoils the header.
  float p = 1.0f;
  if (pressingOpponent) {
    const float h = AiPlayer::GetAttributeScaled(shooter, 8, false);
    const float m = AiPlayer::GetAttributeScaled(pressingOpponent, 10, false);
    const Vec3 o = BodyOf(pressingOpponent);
    const float e = 2.0f * Abs(ANGLE_wrap(a - HeadingXZ(o.x, o.z, shooterPos.x, shooterPos.z)));
    float x = Clamp(m - h, -0.5f, 0.5f) + 0.6f;
    if (x > 1.0f) x = 1.0f;
    p = 1.0f - x * AIMATH_evalCurve(pressure > 0.85f ? 23 : 22, e > 1.0f ? 1.0f : e);
  }
  SHOT_debugKey(kDefaultHeaderPressureFactor, &p);
  // 3., 4. The speed: the incoming ball's, turned and met by the run.
  const float q = Clamp(1.05f - 0.045f * s, -0.3f, 0.66f);
  const float t = Abs(ANGLE_wrap(travel - a)) * 0.5f - 0.125f;
  const float v = GetPlayerAnimValue(shooter);
  const float bb = v > 5.0f ? v / 9.0f * 0.5f : 0.2f;
  const float c = 2.0f * Abs(ANGLE_wrap(travel - moveHeading));
  const float d = c < 0.25f ? -0.08f * (0.25f - c) : (c + 0.5f < 1.0f ? c + 0.5f : 1.0f) * bb;
  const float g = Uniform() < p ? (p > 0.8f ? p : 0.8f) : (4.0f * p < 1.0f ? 4.0f * p : 1.0f);
  float speed = Clamp(g * (1.0f + d + t + q) * s, 19.0f, 23.0f);
  if (highBall) {
    if (power < 0.25f)
      speed *= 1.02f;
    else if (power < 0.8f)
      speed *= 1.05f;
    else
      speed -= 0.05f;
  }
  float r1 = SHOT_headerErrorDraw(p, s);
  const float r2 = SHOT_headerErrorDraw(p, s);
  if (starHeader) {
    r1 *= kStarHeaderError.Get();
    speed *= kStarHeaderSpeed.Get();
  } else {
    r1 *= 0.66f;
  }
  SHOT_debugKey(kHeaderDirectionError, &r1);
  float r2e = r2;
  SHOT_debugKey(kHeaderElevationError, &r2e);
  const float err = travel * stickHeading < 0.0f ? ANGLE_wrap(a - travel) * 0.35f * r1
                                                 : ANGLE_wrap(travel - a) * 0.35f * r1;
  const float h = ANGLE_wrap(a + err);
  // 8. Down or up: a ball below the head is nodded down more often.
  float sigma = 1.0f;
  const AiPlayer* toucher = bs.lastToucher ? bs.lastToucher : shooter;
  const float *pose = nullptr, *unused = nullptr;
  CONTACT_playerPoses(const_cast<AiPlayer*>(toucher), &pose, &unused);
  const float headY = pose ? pose[kHeadJoint * 16 + 13] : 86.0f;
  const int32_t chance = ball.y < headY ? 75 : ball.y <= headY + 12.8f ? 55 : 30;
  if (SIMRAND_range(0, 100) < chance) sigma = -1.0f;
  if (starHeader && SIMRAND_range(0, 100) < 30) sigma = -1.0f;
  float k = 1.0f / 36.0f;
  if (highBall && !(starHeader && sigma > 0.0f)) k = 1.0f / 18.0f;
  const float r2s = starHeader && sigma > 0.0f ? r2e * kStarHeaderError.Get() : r2e;
  const float goalZ = GoalZ(shooter);
  float dist = DistXZ(shooterPos, 0.0f, goalZ);
  if (dist > 864.0f) dist = 864.0f;
  float e = k * sigma * r2s + power / 30.0f + dist * 0.0000257202f;
  if (Abs(GoalZ(toucher) - ball.z) < 288.0f)
    e -= 1.0f / 36.0f;
  else if (sigma < 0.0f)
    e -= Uniform() / 36.0f;
  SHOT_flattenHeader(&e, &speed);
  const float ce = MATH_cos(e);
  *out = Vec3{ce * MATH_sin(h) * speed, MATH_sin(e) * speed, ce * MATH_cos(h) * speed};
}

// ---------------------------------------------------------------------------------------------------
// The shot

namespace {

// A ball near the byline, wide of the area, with the keeper level with it: the aim goes just behind the
// goal line, so that the shot squeezes in at the near post.
void bylineRule(TeamShotState& s) {
  const Vec3& ball = g_ballSim.livePos;
  const float goalZ = GoalZ(s.shooter);
  if (Abs(goalZ - ball.z) >= 96.0f || Abs(ball.x) <= 960.0f) return;
  const AiPlayer* keeper = TEAM_opposingKeeper(s.shooter);
  if (!keeper) return;
  const Vec3 k = BodyOf(keeper);
  if (Abs(k.z - ball.z) > 96.0f || Abs(goalZ - k.z) < Abs(goalZ - ball.z) - 24.0f) return;
  s.aimPointZ = Sign(goalZ) * (g_fieldGeometry.halfLength + 24.0f);
  s.aimHeading = HeadingXZ(ball.x, ball.z, s.aimPointX, s.aimPointZ);
}

// One line a shot for the headless play log (level 2): its kind (o ordinary, v first time, h header, s set
// play), the distance to the goal and x, the pressure (first and second opponent), the power pressed
// and struck, the power window, placed or not, the aim's x, the direction error in degrees, the speed,
// how far the shooter faces off the aim (turns), the keeper's distance and action state, and where the
// ball crosses the goal line (x and height; "-" when it stops short).
void logShot(const TeamShotState& s, const Vec3& from, int32_t flags, float pressed, float speed, bool onTarget) {
  if (!STOPPAGE_playLogLevel(2)) return;
  const float goalZ = GoalZ(s.shooter);
  Vec3 at{}, prev = from;
  bool crosses = false;
  // Read only: the prediction is already extended past these ticks.
  for (int32_t t = 1; t <= 90 && !crosses; ++t) {
    BALL_getFuturePos(t, false, &at);
    if (Abs(at.z) >= Abs(goalZ) && at.z * goalZ > 0.0f) {
      const float f = Abs(at.z - prev.z) > 0.0f ? (Abs(goalZ) - Abs(prev.z)) / Abs(at.z - prev.z) : 0.0f;
      at = {prev.x + (at.x - prev.x) * f, prev.y + (at.y - prev.y) * f, goalZ};
      crosses = true;
    }
    prev = at;
  }
  const char kind = (flags & SHOT_FLAG_HEADER) ? 'h' : s.setPlay ? 's' : (flags & SHOT_FLAG_VOLLEY) ? 'v' : 'o';
  char where[32] = "-";
  if (crosses) std::snprintf(where, sizeof where, "%.0f %.0f", at.x, at.y);
  const AiPlayer* keeper = TEAM_opposingKeeper(s.shooter);
  STOPPAGE_playLog(2, "shot %c d %.0f x %.0f pr %.2f/%.2f pw %.2f>%.2f win %.2f-%.2f pl %d aim %.0f err %.1f sp %.1f "
                      "off %.2f gk %.0f st %d line %s %s",
                   kind, s.goalDistance, from.x, s.pressure, s.pressure2, pressed, s.contactPower, s.windowLow,
                   s.windowHigh, s.placedShot, s.aimPointX, s.aimError * 360.0f, speed, s.aimOffFacing,
                   keeper ? DistXZ(BodyOf(keeper), from.x, from.z) : -1.0f, keeper ? keeper->actionState.state : -1,
                   where, onTarget ? "on" : "off");
}

}  // namespace

bool SHOT_take(AiPlayer* shooter, float aimedHeading, int32_t flags, float power, float kickHeading, int32_t extra) {
  if (!shooter || !shooter->team) return false;
  TeamShotState* s = TeamShotState::ForTeam(shooter->team->index);
  if (!s || !s->shooter) return false;
  if (s->shooter != shooter)
    s->Release(shooter, aimedHeading, GetPlayerAnimValue(shooter), (flags & SHOT_FLAG_VOLLEY) != 0, s->setPlay != 0,
               static_cast<float>(extra));
  const bool header = (flags & SHOT_FLAG_HEADER) != 0;
  const Vec3 kickPos = g_ballSim.livePos;
  const float pressed = power;
  // 1. The ball's height and the finisher's star.
  if ((flags & SHOT_FLAG_VOLLEY) && BallHigh()) s->highBall = 1;
  if (!header) s->starFinisher = StarBit(shooter, 1, kShotForceStarFinish);
  // 2. The contact with a high ball.
  if (s->highBall) {
    if (header) {
      if (SIMRAND_range(0, 100) < (s->starHeader ? 40 : 75))
        s->ContactQuality(&power);
      else
        power += 0.2f;
    } else if (SIMRAND_range(0, 100) < (s->starFinisher || s->starLongShot ? 20 : 66)) {
      s->ContactQuality(&power);
    }
  }
  power = Clamp(power, 0.0f, 1.0f);
  // 3. The last re-aim.
  s->ClearPressTiming();
  s->ReaimAtContact(aimedHeading, flags, power, ANGLE_wrap(kickHeading), static_cast<float>(extra));
  // 4., 5. Placed, speed and bend.
  const bool placed = s->placedShot && ((flags & SHOT_FLAG_VOLLEY) || s->contactPower < s->windowHigh);
  const int32_t speedFlags = flags | (preferredStrikes(*s) ? SHOT_FLAG_PREFERRED : 0);
  const float factor = s->SpeedFactor(speedFlags, placed, s->contactPower);
  const float speed = s->ShotSpeed(placed, s->contactPower, factor, s->aimDistance);
  const float bend = s->BendAngle();
  // 6. The keeper's kind of kick and the direction error.
  const int32_t keeperKind = header ? 8 : GK_KICK_SHOT;
  if (!OldModel()) s->ComputeAimError(flags);
  // 7. The launch.
  Vec3 v{};
  bool override = false;
  if (header) {
    const float spin = g_ballSim.spinSide != 0.0f ? g_ballSim.spinSide * 0.1f : 0.04f;
    const float backspin = g_ballSim.spinBack * 0.25f;
    s->HeaderVelocity(s->contactPower, s->aimHeading, &v, &override);
    BALL_kickWithVelocity(shooter, &v, spin, backspin, 0, KICK_KIND_SHOT);
  } else if (s->setPlay) {
    s->SetPlayVelocity(s->contactPower, &v);
    BALL_kickWithVelocity(shooter, &v, 0.0f, 0.2f, 0, KICK_KIND_SHOT);
  } else {
    const float spin = s->BendInaccuracy(bend) + s->aimError;
    bylineRule(*s);
    s->ShotVelocity(speed, bend, s->contactPower, s->aimHeading, flags, placed, &v, &override);
    BALL_kickWithVelocity(shooter, &v, spin, 0.0f, 0, KICK_KIND_SHOT);
  }
  // 8. On target as the ball leaves the foot, before the keeper's answer steers it.
  Vec3 ahead{};
  BALL_getFuturePos(90, true, &ahead);
  const bool onTarget = g_ballSim.ring.eventTick[BALL_EV_GOAL] >= 0;
  logShot(*s, kickPos, flags, pressed, speed, onTarget);
  const float keeperFlag = s->setPlay && s->aimDistance > 1440.0f ? 1.0f : static_cast<float>(extra);
  GK_reactToKick(shooter, keeperFlag, keeperKind, s->contactPower, 1.0f);
  s->shotFlightSerial = g_ballSim.flightSerial;
  BALL_getFuturePos(90, true, &ahead);
  STATS_recordStruckShot(shooter->team->index, shooter->index, &kickPos, onTarget);
  if (override) BALL_clearPhysicsOverride();
  s->shooter = nullptr;
  return true;
}
