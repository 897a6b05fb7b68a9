// The focus, bound and motion stages, the camera effect (the quake) and the shake generator.
#include <cmath>
#include <cstring>

#include "foundation/system/tunable.h"
#include "match/core/event_bus.h"
#include "match/core/match_events.h"
#include "match/determinism/random.h"
#include "presentation/camera/camera_data.h"
#include "presentation/camera/camera_host.h"
#include "presentation/camera/camera_internal.h"

namespace camera_detail {

namespace {

// When it exists, this replaces the box size of bound kind 5, counted in steps of 16 units.
Tunable<int32_t> kOverrideBox{"CAM_OVERRIDE_BOUNDING_BOX", 0};

// Distances from the goal line or the centre axis, at 48 units to the yard: 576 is 12 yards, and
// the goal area is 6 yards deep and 10 yards to each side.
constexpr float kPenaltySpot = 576.0f;
constexpr float kGoalAreaHalfWidth = 480.0f;
constexpr float kGoalAreaDepth = 288.0f;

// A random number in -1..1 from the match's generator.
float randomUnit() { return static_cast<float>(SIMRAND_get() % 2000) * 0.001f - 1.0f; }

// The quake's values, shared by the whole program (one quake at a time).
struct Quake {
  float amplitude = 0.0f;
  // A unit vector that shares the swing out between heading and pitch.
  float directionX = 0.0f, directionY = 0.0f;
} g_quake;

// Within each group of four corners the number goes up by 1 for positive x and by 2 for the
// negative z end. UpdateFocus computes kinds from this order, so the cases cannot be rearranged on
// their own.
Vec3 spot(int32_t kind) {
  CameraHost& h = Host();
  const float w = h.PitchHalfWidth(), l = h.PitchHalfLength();
  switch (kind) {
    case 2: return {0.0f, 0.0f, l - kPenaltySpot};
    case 3: return {0.0f, 0.0f, -(l - kPenaltySpot)};
    case 4: return {-kGoalAreaHalfWidth, 0.0f, l - kGoalAreaDepth};
    case 5: return {kGoalAreaHalfWidth, 0.0f, l - kGoalAreaDepth};
    case 6: return {-kGoalAreaHalfWidth, 0.0f, -(l - kGoalAreaDepth)};
    case 7: return {kGoalAreaHalfWidth, 0.0f, -(l - kGoalAreaDepth)};
    case 8: return {-w, 0.0f, l};
    case 9: return {w, 0.0f, l};
    case 10: return {-w, 0.0f, -l};
    case 11: return {w, 0.0f, -l};
    default: return {0.0f, 0.0f, 0.0f};
  }
}

// Kind 19: the holder when he has the ball at his feet, else the ball. Notes a holder change.
Vec3 holderOrBall(CameraSettings& s, bool* choseBall) {
  CameraHost& h = Host();
  const Vec3 ball = FocusBall(s);
  AiPlayer* holder = h.BallHolder();
  if (holder != s.lastHolderSeen) {
    // Softens the spring when the ball changes hands, including when it becomes loose. The
    // tracking motion then stiffens it again step by step.
    s.stiffness = 2.4f;
    s.lastHolderSeen = holder;
  }
  if (holder != nullptr && !h.BallReceptionInProgress()) {
    const Vec3 p = h.PlayerPosition(holder);
    const float dx = p.x - ball.x, dz = p.z - ball.z;
    // The limit is 320 units squared. Nearer than that the focus is the holder's ground position
    // at the height of the ball; farther away it is the ball itself.
    if (dx * dx + dz * dz < 102400.0f) {
      *choseBall = false;
      return {p.x, ball.y, p.z};
    }
  }
  *choseBall = true;
  return ball;
}

// Shifts the focus ahead along the velocity of whatever was chosen, holder or ball. The offset
// glides from an old velocity to a new one as progress runs from 0 to 1.
void lookAhead(CameraSettings& s, Vec3* point, bool choseBall) {
  CameraHost& h = Host();
  LookAhead& la = s.look;
  AiPlayer* holder = h.BallHolder();
  const Vec3 v3 = choseBall || holder == nullptr ? h.BallVelocity() : h.PlayerVelocity(holder);
  float vx = v3.x, vz = v3.z;
  const float length = std::sqrt(vx * vx + vz * vz);
  // Caps the offset and keeps its direction. A speed of 10 with scale 30 would give 300; with a
  // limit of 200 the velocity is multiplied by 2 / 3.
  if (length * la.scale > la.limit && length > 0.0f) {
    const float k = la.limit / (length * la.scale);
    vx *= k, vz *= k;
  }
  // A noticeable change of velocity starts a new glide from the value reached so far, so the
  // offset does not jump. A quarter of the way from 0 to 8 the new start is 2. The start must be
  // computed before target and progress are overwritten.
  if (std::fabs(vx - la.toX) > 0.2f || std::fabs(vz - la.toZ) > 0.2f) {
    la.fromX = (1.0f - la.progress) * la.fromX + la.progress * la.toX;
    la.fromZ = (1.0f - la.progress) * la.fromZ + la.progress * la.toZ;
    la.toX = vx, la.toZ = vz;
    la.progress = 0.0f;
  }
  const float ox = la.scale * ((1.0f - la.progress) * la.fromX + la.progress * la.toX);
  const float oz = la.scale * ((1.0f - la.progress) * la.fromZ + la.progress * la.toZ);
  if (la.progress < 1.0f) la.progress += la.step;
  if (la.progress >= 1.0f) la.progress = 1.0f;
  point->x += ox;
  point->z += oz;
}

Vec3 takerFocus(CameraSettings& s) {
  // While the hold parameter is set, the point from the last computed update is returned; SetFocus
  // clears the hold.
  if (s.params[26] != 0) return s.heldTakerPoint;
  CameraHost& h = Host();
  const Vec3 ball = FocusBall(s);
  AiPlayer* taker = h.RestartTaker();
  Vec3 p = ball;
  if (taker != nullptr) {
    const Vec3 t = h.PlayerPosition(taker);
    const float dx = t.x - ball.x, dz = t.z - ball.z;
    const float d2 = dx * dx + dz * dz;
    // This is the ball's share. Within 240 units of the taker the focus is midway, beyond 400 it
    // is the ball, and between them the share grows with the squared distance: at 320 it is (1 +
    // 44800 / 102400) / 2, about 0.72.
    const float w = d2 < 57600.0f ? 0.5f : d2 < 160000.0f ? (1.0f + (d2 - 57600.0f) / 102400.0f) * 0.5f : 1.0f;
    p = {(1.0f - w) * t.x + w * ball.x, ball.y, (1.0f - w) * t.z + w * ball.z};
  }
  s.heldTakerPoint = p;
  return p;
}

}  // namespace

// A weight of 0 gives a and 1 gives b. Heading and pitch are derived from the mixed eye and target
// and not mixed themselves, since averaging angles goes wrong where they wrap.
CameraView BlendViews(const CameraView& a, const CameraView& b, float w) {
  CameraView v;
  const float u = 1.0f - w;
  v.eyeX = u * a.eyeX + w * b.eyeX, v.eyeY = u * a.eyeY + w * b.eyeY, v.eyeZ = u * a.eyeZ + w * b.eyeZ;
  v.targetX = u * a.targetX + w * b.targetX, v.targetY = u * a.targetY + w * b.targetY;
  v.targetZ = u * a.targetZ + w * b.targetZ;
  v.lens = u * a.lens + w * b.lens, v.roll = u * a.roll + w * b.roll;
  v.nearPlane = u * a.nearPlane + w * b.nearPlane, v.farPlane = u * a.farPlane + w * b.farPlane;
  v.DeriveAngles();
  return v;
}

float Clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

Vec3 FocusBall(const CameraSettings& s) {
  return s.params[0] != 0 ? Host().ReplayBallPosition() : Host().BallPosition();
}

// ---------------------------------------------------------------------------------------------------
// Focus

void SetFocus(CameraSettings& s, int32_t blend, int32_t kind, int32_t a, int32_t b) {
  s.firstFocus = true;
  if (kind == 15) s.ballOffset = false;
  // One argument carries two values: the upper 16 bits are the scale and the lower 16 the limit.
  // The other argument is the glide length in updates, and zero or less completes the glide in
  // one.
  if (kind == 20) {
    s.look = LookAhead{};
    s.look.step = a > 0 ? 1.0f / static_cast<float>(a) : 1.0f;
    s.look.scale = static_cast<float>(b >> 16);
    s.look.limit = static_cast<float>(b & 0xFFFF);
  }
  if (!(blend == CAMERA_KEEP && s.focusKind == kind && s.focusA == a && s.focusB == b)) {
    s.focusKind = kind, s.focusA = a, s.focusB = b;
  }
  // Frees a held taker focus, so the first update after this call computes a new point.
  s.params[26] = 0;
}

// Computes the focus afresh on each update. The point starts at the centre of the pitch, which is
// also the result for a kind without a case or a holder kind with no player to follow.
void UpdateFocus(CameraSettings& s) {
  CameraHost& h = Host();
  const int32_t kind = s.focusKind;
  Vec3 p = {0.0f, 0.0f, 0.0f};
  bool choseBall = true;
  switch (kind) {
    case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 11:
      p = spot(kind);
      break;
    case 12:
      p = spot(h.BallPosition().z > 0.0f ? 2 : 3);
      break;
    case 13: {
      const Vec3 r = h.RestartPoint();
      // Picks the goal area corner on the restart's side: positive x and negative z give 4 + 1 + 2
      // = 7, the corner at positive x on the negative end.
      p = spot(4 + (r.x > 0.0f ? 1 : 0) + (r.z <= 0.0f ? 2 : 0));
      break;
    }
    case 14: {
      const Vec3 b = h.BallPosition();
      p = spot(8 + (b.x > 0.0f ? 1 : 0) + (b.z <= 0.0f ? 2 : 0));
      break;
    }
    case 15: {
      p = h.BallPosition();
      AiPlayer* taker = h.RestartTaker();
      // Looks 144 units past the ball in the direction the taker's team attacks.
      if (taker != nullptr) p.z += h.PlayerTeamDirection(taker) > 0 ? 144.0f : -144.0f;
      s.ballOffset = true;
      break;
    }
    case 16:
      p = FocusBall(s);
      break;
    case 17: case 18: {
      AiPlayer* who = h.BallHolder() != nullptr ? h.BallHolder() : h.PreviousHolder();
      if (who != nullptr) {
        p = h.PlayerPosition(who);
        // Kind 17 follows the ball's height, while kind 18 keeps the player's own.
        if (kind == 17) p.y = FocusBall(s).y;
      }
      break;
    }
    case 19:
      p = holderOrBall(s, &choseBall);
      break;
    case 20:
      // The choice made here decides whose velocity lookAhead uses, so the two calls must stay in
      // this order.
      p = holderOrBall(s, &choseBall);
      lookAhead(s, &p, choseBall);
      break;
    case 21:
      p = h.ChoreographyFocus();
      break;
    case 22: {
      const Vec3 ball = FocusBall(s);
      AiPlayer* taker = h.RestartTaker();
      p = ball;
      if (taker != nullptr) {
        const Vec3 t = h.PlayerPosition(taker);
        p = {t.x, ball.y, t.z};
      }
      break;
    }
    case 23:
      p = takerFocus(s);
      break;
    case 24: {
      // Nothing sets the followed player yet: without one the camera follows the ball.
      AiPlayer* who = h.PlayerByNumber(s.params[25]);
      p = who != nullptr ? h.PlayerPosition(who) : FocusBall(s);
      break;
    }
    default:
      break;
  }
  s.focusPoint = p;
}

// ---------------------------------------------------------------------------------------------------
// Bound

void SetBound(CameraSettings& s, int32_t blend, int32_t kind, int32_t a) {
  // Marks a fresh start, which makes kind 5 begin its smoothing without a lag.
  s.firstBound = true;
  if (!(blend == CAMERA_KEEP && s.boundKind == kind && s.boundA == a)) s.boundKind = kind, s.boundA = a;
  if (kind == 4 || kind == 5) {
    // Releases an earlier lock and delays the next one: lockOut has to count the 100 down before
    // it may freeze the point again.
    s.locked = false;
    s.lockCountdown = 100;
  }
}

namespace {

bool outsideBox(const Vec3& p, float margin) {
  CameraHost& h = Host();
  return std::fabs(p.x) > h.PitchHalfWidth() + margin || std::fabs(p.z) > h.PitchHalfLength() + margin;
}

Vec3 clampIntoBox(const Vec3& p, float margin) {
  CameraHost& h = Host();
  const float w = h.PitchHalfWidth() + margin, l = h.PitchHalfLength() + margin;
  return {Clamp(p.x, -w, w), p.y, Clamp(p.z, -l, l)};
}

// Passes the focus through until the countdown is over and both focus and ball are outside the
// box. Then it freezes the focus at the nearest place on the edge and returns that until SetBound
// clears the lock.
Vec3 lockOut(CameraSettings& s, const Vec3& f, float margin) {
  if (s.locked) return s.lockedPoint;
  if (s.lockCountdown < 1 && outsideBox(f, margin) && outsideBox(Host().BallPosition(), margin)) {
    s.lockedPoint = clampIntoBox(f, margin);
    s.locked = true;
    return s.lockedPoint;
  }
  if (s.lockCountdown > 0) --s.lockCountdown;
  return f;
}

// Moves the centre k just far enough to keep p within g of it. With g 48 and k 30, a p of 60
// leaves k alone, while a p of 100 pulls it to 52.
float follow(float p, float k, float g) { return p - k > g ? p - g : p - k < -g ? p + g : k; }

}  // namespace

void UpdateBound(CameraSettings& s) {
  const Vec3 f = s.focusPoint;
  const float a = static_cast<float>(s.boundA);
  switch (s.boundKind) {
    case 1:
      s.storedPoint = f;
      s.boundedPoint = s.storedPoint;
      break;
    case 3:
      s.boundedPoint = clampIntoBox(f, a);
      break;
    case 4:
      s.boundedPoint = lockOut(s, f, a);
      break;
    case 5: {
      // The tunable comes first, then the argument in steps of 16, then 48. The value serves both
      // as the margin for the lock and as the half size of the box.
      const float g = kOverrideBox.Exists() ? static_cast<float>(kOverrideBox.Get()) * 16.0f
                      : s.boundA != 0       ? a * 16.0f
                                            : 48.0f;
      const Vec3 p = lockOut(s, f, g);
      s.boxCentre = {follow(p.x, s.boxCentre.x, g), follow(p.y, s.boxCentre.y, g), follow(p.z, s.boxCentre.z, g)};
      if (s.firstBound) {
        s.boxSmoothed = s.boxCentre;
      } else {
        // A fifth of the gap closes on each update, so 100 units of lag become 80 and then 64. The
        // time step plays no part.
        s.boxSmoothed.x = 0.8f * s.boxSmoothed.x + 0.2f * s.boxCentre.x;
        s.boxSmoothed.y = 0.8f * s.boxSmoothed.y + 0.2f * s.boxCentre.y;
        s.boxSmoothed.z = 0.8f * s.boxSmoothed.z + 0.2f * s.boxCentre.z;
      }
      s.boundedPoint = s.boxSmoothed;
      break;
    }
    default:
      s.boundedPoint = f;
      break;
  }
}

// ---------------------------------------------------------------------------------------------------
// Motion

void SetMotion(CameraSettings& s, int32_t blend, int32_t kind, int32_t a, int32_t b) {
  // Starts a motion by resetting the spring, cancelling blends under way and then choosing between
  // a cut and a blend from the view now on screen.
  CameraHost& h = Host();
  s.firstMotion = true;
  if (kind == 1) {
    // The argument is in hundredths, and 0 stands for 0.1. The limits keep the factor above zero,
    // so the view still moves towards the shot, and at most 1, so it does not overshoot.
    float f = a == 0 ? 0.1f : static_cast<float>(a) * 0.01f;
    if (f <= 0.001f) f = 0.001f;
    if (f >= 1.0f) f = 1.0f;
    s.smoothFactor = f;
  }
  if (kind == 3) s.switchStart = s.clock;
  if (kind == 3 || kind == 4) {
    s.yawOffset = s.pitchOffset = 0.0f;
    if (AiPlayer* taker = h.RestartTaker()) {
      // The aim at the start is the reference, so aimFollow turns the view by later changes and
      // not by the absolute aim.
      s.referenceAimHeading = h.AimHeading(taker);
      s.referenceAimElevation = h.AimElevation(taker) - 0.0416667f;
    }
  }
  if (kind >= 2 && kind <= 4) s.stiffness = 10.0f;
  s.oneLeg.remaining = 0.0f;
  s.twoLeg.remaining = 0.0f;
  bool cut = true;
  if (blend == CAMERA_KEEP) {
    // An unchanged motion returns without a cut, but the resets above have already taken effect by
    // then.
    if (s.motionKind == kind && s.motionA == a && s.motionB == b) return;
  } else if (blend == CAMERA_BLEND) {
    s.oneLeg.duration = static_cast<float>(s.params[1]) * 0.1f;
    s.oneLeg.remaining = s.oneLeg.duration;
    s.oneLeg.linear = s.params[2] != 0;
    // The blend starts from the motion view of the last update. Its length is given in tenths, so
    // 50 means 5.0.
    s.oneLeg.snapshot = s.motionView;
    s.oneLeg.snapshotCull = s.workingCull;
    cut = false;
  } else if (blend == CAMERA_BLEND_WAYPOINT) {
    s.twoLeg.duration = static_cast<float>(s.params[4]) * 0.1f;
    s.twoLeg.remaining = s.twoLeg.duration;
    s.twoLeg.linear = s.params[5] != 0;
    s.twoLeg.snapshot = s.motionView;
    s.twoLeg.snapshotCull = s.workingCull;
    // A provisional value: the real split depends on the new shot, so tracking works it out on its
    // first update.
    s.twoLeg.split = 0.5f;
    s.twoLeg.first = true;
    // The waypoint is fixed here from the current bounded point and possession weight, and does
    // not follow the play during the blend.
    s.twoLeg.waypoint = EvaluateMirrorShot(s, s.waypointName, s.boundedPoint);
    cut = false;
  }
  s.motionKind = kind, s.motionA = a, s.motionB = b;
  if (cut) {
    // The flag makes UpdateMotion fire the cut event after the new view has been computed.
    s.cut = true;
    h.NoteCameraCut();
  }
}

namespace {

float blendCurve(float g, bool linear) { return linear ? g : g * g * (3.0f - 2.0f * g); }

// For an eye at 160 or lower, limits the near plane to the distance from a box 160 units outside
// the pitch lines. An eye 12 units outside it gets at most 12; one inside it gets the minimum of
// 5.
void lowEyeNearLimit(CameraView& v) {
  if (v.eyeY > 160.0f) return;
  CameraHost& h = Host();
  const float dx = std::fmax(std::fabs(v.eyeX) - (h.PitchHalfWidth() + 160.0f), 0.0f);
  const float dz = std::fmax(std::fabs(v.eyeZ) - (h.PitchHalfLength() + 160.0f), 0.0f);
  const float r = std::sqrt(dx * dx + dz * dz);
  if (r < v.nearPlane) v.nearPlane = r;
  if (v.nearPlane < 5.0f) v.nearPlane = 5.0f;
}

float horizontalDistance(const CameraView& a, const CameraView& b) {
  const float dx = a.eyeX - b.eyeX, dz = a.eyeZ - b.eyeZ;
  return std::sqrt(dx * dx + dz * dz);
}

// Works in two stages: a running blend first decides the goal view, then a spring moves the output
// towards that goal. The spring therefore also smooths the blend.
CameraView tracking(CameraSettings& s, const CameraView& shot, float dt) {
  CameraHost& h = Host();
  if (s.stiffness < 10.0f) {
    s.stiffness += 0.05f;
    // Counted updates land on 10 (152 from a holder change) despite the float steps.
    if (s.stiffness > 9.999f) s.stiffness = 10.0f;
  }
  const float step = s.stiffness * dt;
  CameraView v = shot;
  int32_t cull = s.workingCull;
  if (s.oneLeg.remaining > 0.0f) {
    CameraOneLegBlend& b = s.oneLeg;
    // The weight belongs to the old view. It starts at 1 and falls to 0 as the remaining time runs
    // out.
    const float g = blendCurve(b.duration > 0.0f ? b.remaining / b.duration : 0.0f, b.linear);
    if (g >= 1.0f) {
      v = b.snapshot;
      cull = b.snapshotCull;
    } else {
      v = BlendViews(shot, b.snapshot, g);
      cull = static_cast<int32_t>((1.0f - g) * static_cast<float>(s.workingCull) + g * static_cast<float>(b.snapshotCull));
    }
    lowEyeNearLimit(v);
    b.remaining -= dt;
    // This kick after this type of restart ends the blend early; the spring absorbs the change of
    // goal.
    if (h.LastRestartType() == 0 && h.BallKickKind() == 1) b.remaining = 0.0f;
  } else if (s.twoLeg.remaining > 0.0f) {
    CameraTwoLegBlend& b = s.twoLeg;
    const float g = blendCurve(b.duration > 0.0f ? b.remaining / b.duration : 0.0f, b.linear);
    if (b.first) {
      const float m = horizontalDistance(b.waypoint, shot), n = horizontalDistance(b.snapshot, b.waypoint);
      // Splits the time by the eye's horizontal path. With 300 units to the waypoint and 100 from
      // there on, the split is 0.25, so the first leg takes the weight from 1 to 0.25. If both are
      // zero the half stays.
      if (n + m > 0.0f) b.split = m / (n + m);
      b.first = false;
    }
    if (g >= 1.0f) {
      v = b.snapshot;
    } else if (g >= b.split) {
      // Each leg is rescaled to its own 0 to 1. At the split both give exactly the waypoint, so
      // the legs join without a jump.
      const float u = b.split < 1.0f ? (g - b.split) / (1.0f - b.split) : 1.0f;
      v = BlendViews(b.waypoint, b.snapshot, u);
    } else {
      v = BlendViews(shot, b.waypoint, b.split > 0.0f ? g / b.split : 1.0f);
    }
    cull = static_cast<int32_t>((1.0f - g) * static_cast<float>(s.workingCull) + g * static_cast<float>(b.snapshotCull));
    lowEyeNearLimit(v);
    b.remaining -= dt;
  }
  // Written back so that the cull value changes together with the view.
  s.workingCull = cull;
  // The spring: nine channels follow their goal along a cubic.
  const float goal[9] = {v.eyeX, v.eyeY, v.eyeZ, v.targetX, v.targetY, v.targetZ, v.nearPlane, v.farPlane, v.lens};
  for (int i = 0; i < 9; ++i) {
    // The first update puts each channel on its goal at rest. When a blend has just begun that
    // goal is the old view, so nothing jumps.
    if (s.firstMotion) {
      s.value[i] = s.previousGoal[i] = goal[i];
      s.goalSlope[i] = s.velocity[i] = 0.0f;
    } else if (step > 0.0f) {
      s.goalSlope[i] = (s.previousGoal[i] - goal[i]) / step;
      s.previousGoal[i] = goal[i];
      const float x = s.value[i], vel = s.velocity[i], d = goal[i] - x, sl = s.goalSlope[i];
      // Coefficients of a cubic that leaves the current value at its current velocity and would
      // meet the goal at time 1 with the given slope. Each update advances it by one step: from
      // rest, 60 units away and with step 0.1, the value moves 1.8 - 0.12 = 1.68.
      const float c2 = 3.0f * d - sl - 2.0f * vel, c3 = vel + sl - 2.0f * d;
      s.value[i] = x + vel * step + c2 * step * step + c3 * step * step * step;
      s.velocity[i] = vel + 2.0f * c2 * step + 3.0f * c3 * step * step;
    }
    s.goal[i] = goal[i];
    // Damping that keeps the spring from building up speed, applied once per update and not scaled
    // by the time step.
    s.velocity[i] *= 0.9f;
  }
  CameraView out;
  // The indices must match the order of the goal array above. Roll is not among the channels and
  // is set to zero.
  out.eyeX = s.value[0], out.eyeY = s.value[1], out.eyeZ = s.value[2];
  out.targetX = s.value[3], out.targetY = s.value[4], out.targetZ = s.value[5];
  out.nearPlane = s.value[6], out.farPlane = s.value[7], out.lens = s.value[8];
  out.roll = 0.0f;
  out.DeriveAngles();
  if ((s.oneLeg.remaining > 0.0f && h.GameState() == 9) || s.shotKind == 8) {
    const float j = 2.0f * std::tan(out.lens * 0.5f) + std::sin(-out.pitch);
    // A view level with or above the horizon has no ground below its near plane to guard against.
    if (j > 0.0f && out.eyeY < out.nearPlane * j) out.nearPlane = out.eyeY / j;
  }
  return out;
}

// Brings a difference in turns into the range from -0.5 up to 0.5, so the camera turns the short
// way: 0.7 becomes -0.3 and -0.6 becomes 0.4.
float wrapTurn(float t) {
  t = std::fmod(t + 0.5f, 1.0f);
  if (t < 0.0f) t += 1.0f;
  return t - 0.5f;
}

void rotateAbout(float* x, float* z, const Vec3& centre, float turns) {
  const float a = turns * kCameraTwoPi, c = std::cos(a), sn = std::sin(a);
  // Both offsets are read first, because x is overwritten before z is computed from them.
  const float dx = *x - centre.x, dz = *z - centre.z;
  *x = centre.x + dx * c - dz * sn;
  *z = centre.z + dx * sn + dz * c;
}

// Adds the taker's aim to the tracking motion. The spring works on the unturned shot and the turn
// is applied to its result, so the turn does not feed back into the spring.
CameraView aimFollow(CameraSettings& s, const CameraView& shot, float dt) {
  CameraHost& h = Host();
  float g = 0.0f, e = 0.0f;
  if (AiPlayer* taker = h.RestartTaker()) {
    if (s.situation == 22) {
      float y = 0.0f;
      // Yaw is counted in turns here: a stick value of 128 gives -0.0785, about 28 degrees.
      if (h.PlayerStickY(taker, &y)) g = y * (-1.0f / 128.0f) * 0.0785398f;
    } else {
      g = wrapTurn(h.AimHeading(taker) - s.referenceAimHeading);
      e = wrapTurn(h.AimElevation(taker) - 0.0416667f - s.referenceAimElevation);
    }
  }
  // Each update closes 4 percent of the gap. Without a taker the goals are zero, so the view
  // drifts back to the plain shot.
  s.yawOffset += (g - s.yawOffset) * 0.04f;
  s.pitchOffset += (e - s.pitchOffset) * 0.04f;
  CameraView v = tracking(s, shot, dt);
  rotateAbout(&v.eyeX, &v.eyeZ, s.boundedPoint, s.yawOffset);
  rotateAbout(&v.targetX, &v.targetZ, s.boundedPoint, s.yawOffset);
  const Vec3 spot = h.RestartPoint();
  const float d1 = std::hypot(v.eyeX - spot.x, v.eyeZ - spot.z), d2 = std::hypot(v.targetX - spot.x, v.targetZ - spot.z);
  const float sn = std::sin(s.pitchOffset * kCameraTwoPi);
  // Tilts the view about the restart point: when the aim rises the eye sinks and the target
  // climbs, each by its own distance. The eye sinks by 62 units at most.
  v.eyeY += std::fmax(-d1 * sn, -62.0f);
  v.targetY += d2 * sn;
  v.DeriveAngles();
  return v;
}

}  // namespace

void UpdateMotion(CameraSettings& s, float dt) {
  const CameraView& shot = s.shotView;
  switch (s.motionKind) {
    case 1:
      if (s.firstMotion) {
        s.smoothed = shot;
      } else {
        // Mixes a fixed share of the shot into the previous result on each update, whatever the
        // time step.
        const float f = s.smoothFactor, u = 1.0f - f;
        CameraView& m = s.smoothed;
        m.eyeX = f * shot.eyeX + u * m.eyeX, m.eyeY = f * shot.eyeY + u * m.eyeY, m.eyeZ = f * shot.eyeZ + u * m.eyeZ;
        m.targetX = f * shot.targetX + u * m.targetX, m.targetY = f * shot.targetY + u * m.targetY;
        m.targetZ = f * shot.targetZ + u * m.targetZ;
        m.nearPlane = f * shot.nearPlane + u * m.nearPlane, m.farPlane = f * shot.farPlane + u * m.farPlane;
        m.lens = f * shot.lens + u * m.lens, m.roll = f * shot.roll + u * m.roll;
      }
      s.smoothed.DeriveAngles();
      s.motionView = s.smoothed;
      break;
    case 2:
      s.motionView = tracking(s, shot, dt);
      break;
    case 3:
      s.motionView = tracking(s, shot, dt);
      // The waiting time is given in sixtieths. The two parameters are set before the call because
      // SetMotion reads them for this blend: a length of 5.0 with the eased curve.
      if (s.clock - s.switchStart >= static_cast<float>(s.motionA) / 60.0f) {
        s.params[1] = 50;
        s.params[2] = 0;
        CAMERA_setSituation(s.motionB, CAMERA_BLEND);
      }
      break;
    case 4:
      s.motionView = aimFollow(s, shot, dt);
      break;
    case 5:
      s.motionView = shot;
      // A paused update draws nothing, so the random stream does not depend on how long a pause lasts.
      if (s.params[15] != 0 && dt > 0.0f) ApplyShake(s.motionView, static_cast<float>(s.params[17]), s.params[16] != 0);
      // The restart request is used up by an update that has a time step; during a pause it stays
      // pending.
      if (dt > 0.0f) s.params[16] = 0;
      break;
    default:
      s.motionView = shot;
      break;
  }
  // Fired after the view is complete and cleared at once, so one cut gives one event.
  if (s.cut) {
    MATCHEVENT_fire(MEV_CAMERA_CUT, nullptr);
    s.cut = false;
  }
}

// ---------------------------------------------------------------------------------------------------
// The quake and the shake

void StopEffect(CameraSettings& s) {
  s.effectKind = 0;
  s.effectDuration = 0.0f;
  s.effectElapsed = 0.0f;
}

// One value sets both length and strength: 2 gives a quake that lasts 2 and has an amplitude of
// 0.36 radians.
void StartEffect(CameraSettings& s, int32_t kind, float value) {
  StopEffect(s);
  s.effectKind = kind;
  s.effectDuration = value;
  s.effectElapsed = 0.0f;
  if (kind == 1) {
    g_quake.amplitude = value * 0.18f;
    float x = randomUnit(), y = randomUnit();
    // Replacing zeros keeps the length above zero for the division that follows.
    if (x == 0.0f) x = 0.1f;
    if (y == 0.0f) y = 0.1f;
    const float length = std::sqrt(x * x + y * y);
    g_quake.directionX = x / length;
    g_quake.directionY = y / length;
  }
}

// StopEffect does not reset the amplitude, so this reports the latest quake even after it has
// ended.
float CAMERA_quakeAmplitude() { return g_quake.amplitude; }

// Turns the finished motion view, so it belongs after UpdateMotion, which rewrites that view on
// each update.
void UpdateEffect(CameraSettings& s, float dt) {
  if (s.effectKind == 0) return;
  // Tested before the division, so a duration of zero stops the effect here.
  if (s.effectElapsed >= s.effectDuration) {
    StopEffect(s);
    return;
  }
  if (s.effectKind == 1) {
    const float e = s.effectElapsed / s.effectDuration;
    // The swing quickens from 1 to 30 while its strength fades to nothing. Halfway through, the
    // phase is 0.5 * 15.5 = 7.75 and the strength half.
    const float frequency = (1.0f - e) * 1.0f + e * 30.0f;
    const float q = std::sin(e * frequency) * (1.0f - e) * g_quake.amplitude;
    CameraView& v = s.motionView;
    // Measured before the angles change, so that the target is placed at the same distance in the
    // new direction.
    const float d = v.EyeTargetDistance();
    v.heading += q * g_quake.directionX;
    v.pitch += q * g_quake.directionY;
    v.AimAt(d);
  }
  s.effectElapsed += dt;
}

namespace {

void shakeChannel(CameraShake::Channel& c) {
  if (c.timer <= 0.0f) {
    // A new segment lasts between 10 and 109 calls, so the division by the period in ApplyShake
    // has a nonzero divisor.
    c.period = c.timer = static_cast<float>(SIMRAND_get() % 100 + 10);
    c.startSpeed = static_cast<float>(SIMRAND_get() % 1000) * 0.00015f;
    // The end speed is a random share of the start speed, so the swing slows down within a
    // segment.
    c.endSpeed = static_cast<float>(SIMRAND_get() % 1000) * 0.001f * c.startSpeed;
    // The new segment begins at the amplitude the last one was heading for, so the strength does
    // not jump between segments.
    c.startAmplitude = c.targetAmplitude;
    c.targetAmplitude = randomUnit();
  } else {
    c.timer -= 1.0f;
  }
}

}  // namespace

// Sways heading and pitch with two independent sine channels. Their state lives in the camera data
// and is shared by all callers, so a new shake should ask for a restart to avoid carrying on an
// earlier one.
void ApplyShake(CameraView& v, float magnitude, bool restart) {
  CameraData* data = Data();
  if (data == nullptr) return;
  CameraShake& sh = data->shake;
  if (restart) {
    // Negative timers make both channels start a new segment below, and the targets drawn here
    // become its starting amplitudes.
    sh.heading.timer = sh.pitch.timer = -1.0f;
    sh.heading.targetAmplitude = randomUnit();
    sh.pitch.targetAmplitude = randomUnit();
  }
  float amplitude[2];
  CameraShake::Channel* channels[2] = {&sh.heading, &sh.pitch};
  for (int i = 0; i < 2; ++i) {
    CameraShake::Channel& c = *channels[i];
    shakeChannel(c);
    const float u = (c.period - c.timer) / c.period;
    c.phase += c.startSpeed + u * (c.endSpeed - c.startSpeed);
    amplitude[i] = c.startAmplitude + u * (c.targetAmplitude - c.startAmplitude);
  }
  // Scaling by the lens keeps the sway in proportion to the field of view: magnitude 2 with a lens
  // of 0.5 allows 0.005 radians.
  const float o = magnitude * v.lens * 0.005f;
  const float d = v.EyeTargetDistance();
  v.heading += std::sin(sh.heading.phase) * amplitude[0] * o;
  v.pitch += std::sin(sh.pitch.phase) * amplitude[1] * o;
  v.AimAt(d);
}

}  // namespace camera_detail
