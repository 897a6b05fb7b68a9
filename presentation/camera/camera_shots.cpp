// The shot stage: turns the bounded point into the shot view, mostly by evaluating named records of the
// camera data and choosing between them, blending them or mirroring them by the side of the pitch or the
// team in possession; the rest are built in (throw-in, orbit, subject follow, cut-scene, presentation
// cameras around a goal, fly-over). The user's height and zoom levels modify the result in play, at
// throw-ins and in the walk camera.
#include <cmath>

#include "foundation/system/tunable.h"
#include "match/core/event_bus.h"
#include "match/core/match_events.h"
#include "presentation/camera/camera_data.h"
#include "presentation/camera/camera_host.h"
#include "presentation/camera/camera_internal.h"

namespace camera_detail {

namespace {

// Bound on first use and created as 0 when absent, so the levels change nothing unless configured.
Tunable<float> kHeightModifier{"CAMERA_HEIGHT_MODIFIER", 0.0f, TunableFlags::kCreatedAtLoad};
Tunable<float> kZoomModifier{"CAMERA_ZOOM_MODIFIER", 0.0f, TunableFlags::kCreatedAtLoad};

// Keeps a view together with its cull value, so that mirroring, blending and the take step in
// UpdateShot carry both as one.
struct Evaluated {
  CameraView view;
  int32_t cull;
};

// Looks the record up by name on each call. Without camera data the result is a default view and
// the missing-cull marker. The number from Find is handed on unchecked, so an unknown name is left
// to Evaluate and CullValue.
Evaluated record(const char* name, const Vec3& p) {
  CameraData* data = Data();
  if (data == nullptr) return {CameraView{}, CameraData::kMissingCull};
  const int32_t n = data->Find(name);
  return {data->Evaluate(n, p), data->CullValue(n)};
}

// Reflects a record across the plane z = 0. A point at z 500 is evaluated at -500, and an eye the
// record puts at z -900 comes back at 900. Roll changes sign because a reflection swaps left and
// right; the angles are derived again because eye and target have moved.
Evaluated mirrored(const char* name, const Vec3& p) {
  Evaluated e = record(name, {p.x, p.y, -p.z});
  e.view.eyeZ = -e.view.eyeZ, e.view.targetZ = -e.view.targetZ, e.view.roll = -e.view.roll;
  e.view.DeriveAngles();
  return e;
}

// Gives the record a half turn about the vertical axis by negating both x and z. This is a
// rotation and not a reflection, so roll keeps its sign, unlike in mirrored.
Evaluated turned(const char* name, const Vec3& p) {
  Evaluated e = record(name, {-p.x, p.y, -p.z});
  e.view.eyeX = -e.view.eyeX, e.view.eyeZ = -e.view.eyeZ;
  e.view.targetX = -e.view.targetX, e.view.targetZ = -e.view.targetZ;
  e.view.DeriveAngles();
  return e;
}

// A weight of 0 gives a and 1 gives b. The mixed cull value is cut towards zero: -100 and -151 at
// 0.5 make -125.5, stored as -125.
Evaluated blend(const Evaluated& a, const Evaluated& b, float w) {
  const float u = 1.0f - w;
  return {BlendViews(a.view, b.view, w), static_cast<int32_t>(u * static_cast<float>(a.cull) + w * static_cast<float>(b.cull))};
}

// Moves a weight in thousandths towards a goal by a speed per update; snaps on the first frame.
int32_t moveWeight(int32_t weight, int32_t goal, int32_t speed, bool snap) {
  if (snap) return goal;
  // A negative speed would push the weight away from its goal, so it counts as 0 and the weight
  // stays where it is.
  if (speed < 0) speed = 0;
  // The step may not pass the goal: 980 moving by 50 towards 1000 stops at 1000, so the weight
  // does not swing around it.
  if (weight < goal) weight = weight + speed > goal ? goal : weight + speed;
  else if (weight > goal) weight = weight - speed < goal ? goal : weight - speed;
  return weight < 0 ? 0 : weight > 1000 ? 1000 : weight;
}

// The team in possession's attacking direction (the replay frame's while a replay is the source).
void updatePossession(CameraSettings& s) {
  CameraHost& h = Host();
  int32_t direction = -1;
  // A non-zero first parameter selects the replay as the source here, in the same way as FocusBall
  // does for the ball.
  if (s.params[0] != 0) {
    direction = h.ReplayPossessionDirection();
  } else {
    AiPlayer* p = h.BallHolder() != nullptr ? h.BallHolder() : h.LastKicker();
    if (p != nullptr) direction = h.PlayerTeamDirection(p);
  }
  // A negative direction means that no team was found. The last known direction then stays, so the
  // shot does not change sides for want of an answer.
  if (direction >= 0) s.possessionDirection = direction;
}

// Kind 4's result (and the waypoint of a two-leg blend).
Evaluated mirrorShot(CameraSettings& s, const char* name, const Vec3& p) {
  // Weight 1000 is the plain record and 0 its mirror image; 250 is a quarter plain and three
  // quarters mirrored. The weight is read here and not moved, so a caller that wants it to advance
  // must run moveWeight first.
  const int32_t w = s.possessionWeight;
  if (w >= 1000) return record(name, p);
  if (w <= 0) return mirrored(name, p);
  const Evaluated m = mirrored(name, p), u = record(name, p);
  return blend(m, u, static_cast<float>(w) * 0.001f);
}

// The lens of a throw-in seen from the side in the schemes that show it wide.
void throwInLens(CameraSettings& s, CameraView& v) {
  // Overwrites the lens with 45 degrees (pi / 4). It has to run after the view is taken from a
  // record, since taking a view replaces the lens as well.
  const int32_t k = s.scheme;
  if (Host().GameState() == 1 && (k == 1 || k == 2 || k == 8 || k == 9)) v.lens = 0.7853982f;
}

float smoothWeight(float w) { return w * w * (3.0f - 2.0f * w); }

// Passes from the first record to the second on the clock. Delay and length are in tenths: with 20
// and 30 the first record holds until 2.0, the halfway mix comes at 3.5 and the second record
// stands from 5.0 on. SetShot sets the start time.
Evaluated timed(CameraSettings& s, const Vec3& p) {
  const float t = s.clock - s.timedStart;
  const float delay = static_cast<float>(s.params[6]) * 0.1f;
  const float length = static_cast<float>(s.params[7]) * 0.1f;
  float w = 0.0f;
  // A length of zero turns the change into a jump at the end of the delay, and avoids dividing by
  // zero.
  if (t >= delay) w = length > 0.0f ? (t - delay) / length : 1.0f;
  if (w > 1.0f) w = 1.0f;
  w = smoothWeight(w);
  // The exact comparisons work because the weight is set to 0 or capped at 1 and the easing
  // returns both unchanged. Outside the transition a single record is evaluated.
  Evaluated e = w == 0.0f ? record(s.firstName, p) : w == 1.0f ? record(s.secondName, p)
                                                               : blend(record(s.firstName, p), record(s.secondName, p), w);
  if (Host().GameState() == 3) e.view.farPlane = 85000.0f;
  return e;
}

// Follows the point with one record, plain or mirrored, until the view's pitch comes close to
// three quarters of a turn, then repeats that same view until SetShot clears the lock.
void lockedShot(CameraSettings& s, const Vec3& p, CameraView& out) {
  CameraHost& h = Host();
  if (s.shotLocked) {
    out = s.lockedView;
    return;
  }
  // The side is decided once per shot. Deciding it on each update would flip the view when the
  // replay ball crosses z = 0. A known highlight goal end takes precedence over the ball.
  if (!s.sideDecided) {
    int32_t goalEnd = 0;
    s.chosenSide = h.HighlightGoalEnd(&goalEnd) ? goalEnd == 1 : h.ReplayBallPosition().z >= 0.0f;
    s.sideDecided = true;
  }
  const Evaluated e = s.chosenSide ? record(s.firstName, p) : mirrored(s.firstName, p);
  s.workingCull = e.cull;
  out = e.view;
  // Above a height of 80 the target rises by 60 percent of the excess, so a point at 180 lifts it
  // by 60. At exactly 80 nothing is added, so the change starts without a step.
  if (p.y > 80.0f) {
    out.targetY += (p.y - 80.0f) * 0.6f;
    out.DeriveAngles();
  }
  // The remainder keeps the sign of the pitch, so negative values are moved up a full turn before
  // the test: -1.571 becomes 4.712, the middle of the window of 0.15 radians either way.
  float pitch = std::fmod(out.pitch, kCameraTwoPi);
  if (pitch < 0.0f) pitch += kCameraTwoPi;
  if (pitch > 4.562389f && pitch < 4.862389f) {
    // The view stored is the one shown in this update, so freezing causes no jump.
    s.lockedView = out;
    s.shotLocked = true;
  }
}

void chooseSubject(CameraSettings& s) {
  CameraHost& h = Host();
  int32_t k = s.params[8];
  if (k > 11) k = 2;
  s.subjectKind = k;
  // Kinds 10 and 11 borrow the player lookup of 3 and 4, while subjectKind keeps the original
  // number because the framing in subjectFollow depends on it.
  const int32_t choice = k == 10 ? 3 : k == 11 ? 4 : k;
  s.subject = nullptr;
  s.subjectIsBody = false;
  // The fixed point is what the shot aims at when the choice yields no player.
  s.subjectPt = s.subjectPoint;
  switch (choice) {
    case 0: break;
    case 2:
      // The last kicker comes first, then the holder, then the previous holder; if all are missing
      // the subject stays null.
      s.subject = h.LastKicker() ? h.LastKicker() : h.BallHolder() ? h.BallHolder() : h.PreviousHolder();
      break;
    case 7: s.subject = s.subjectBody; break;
    case 8: case 9: break;
    default: s.subject = h.SubjectPlayer(choice); break;
  }
  s.subjectIsBody = s.subject != nullptr;
  if (s.subject != nullptr && (k == 2 || k == 5 || k == 6 || k == 10)) h.ClearPitchFor(s.subject);
  const int32_t frames = s.subject != nullptr ? h.PlayerClipFrames(s.subject) : 0;
  // Without a subject or a clip the shot counts as 15 frames long, so it still comes to an end and
  // the half length stays above zero.
  s.clipLength = frames > 0 ? frames : 15;
  s.frameCounter = 0;
  s.framing = 0.0f;
}

// Bends the existing shot view towards the subject. The eye is not touched, and target and lens
// are mixed into the values left by the last update, so a partial weight accumulates from update
// to update.
void subjectFollow(CameraSettings& s, CameraView& v) {
  CameraHost& h = Host();
  const int32_t k = s.subjectKind;
  float w, height = 80.0f, size;
  Vec3 point = s.subjectPt;
  bool useBodyHeight = false;
  if (k == 5) {
    w = 1.0f, size = 128.0f;
    if (s.subject) point = h.PlayerBone(s.subject, 1);
  } else if (k == 2 || k == 6 || k == 10) {
    w = 1.0f, height = 85.6f, size = 112.0f;
    if (s.subject) point = h.PlayerBone(s.subject, 5);
    // The frame closes in over the second half of the clip.
    const int32_t half = s.clipLength / 2;
    // With a clip of 30 frames the framed size stays 112 up to frame 15 and then shrinks evenly to
    // 88 at frame 30. The counter stops once the shot is done, so the shrinking stops too.
    if (half > 0 && s.frameCounter > half)
      size -= 24.0f * static_cast<float>(s.frameCounter - half) / static_cast<float>(half);
  } else if (k == 0) {
    // The weight grows by 0.006 per update and so needs about 167 updates to reach full framing;
    // the remaining kinds below use 0.003 and take twice as long.
    s.framing = s.framing + 0.006f > 1.0f ? 1.0f : s.framing + 0.006f;
    w = s.framing, size = 560.0f, useBodyHeight = true;
  } else {
    s.framing = s.framing + 0.003f > 1.0f ? 1.0f : s.framing + 0.003f;
    w = s.framing, size = 400.0f, useBodyHeight = true;
  }
  if (useBodyHeight && s.subjectIsBody && s.subject) {
    point = h.PlayerPosition(s.subject);
    point.y = height;
  }
  // These kinds use full weight from the first update, so the view jumps to the subject and must
  // be reported as a cut.
  if (s.firstShot && (k == 5 || k == 2 || k == 6 || k == 10)) h.NoteCameraCut();
  v.targetX = v.targetX * (1.0f - w) + point.x * w;
  v.targetY = v.targetY * (1.0f - w) + point.y * w;
  v.targetZ = v.targetZ * (1.0f - w) + point.z * w;
  const float d = v.EyeTargetDistance();
  // The lens is the angle under which the wanted size appears at this distance: 112 units at 560
  // away gives 2 * atan(0.1), about 0.2 radians. At distance zero the old lens stays.
  if (d > 0.0f) v.lens = 2.0f * std::atan(size * 0.5f / d) * w + v.lens * (1.0f - w);
  const CameraView& out = s.output;
  v.nearPlane = out.nearPlane, v.farPlane = out.farPlane;
  if (d - 80.0f < v.nearPlane) v.nearPlane = d - 80.0f;
  // The cull value moves from the one saved by SetShot to -190 along with the framing weight.
  s.workingCull = static_cast<int32_t>(static_cast<float>(s.subjectSnapshotCull) * (1.0f - w) - 190.0f * w);
  v.DeriveAngles();
  // The shake draws random numbers, so an update with no time step leaves it out.
  if (s.lastStep > 0.0f) ApplyShake(v, 2.0f, s.firstMotion);
  // The shot ends with the clip, or after 600 updates if the clip is longer. The flag lets the
  // event for kind 5 fire once per shot.
  if (!s.subjectDone && (s.frameCounter >= s.clipLength || s.frameCounter >= 600)) {
    s.subjectDone = true;
    if (k == 5) MATCHEVENT_fire(MEV_STOPPAGE_SCENE_OVER, nullptr);
  }
  if (!s.subjectDone) ++s.frameCounter;
}

// An auxiliary view stands at the point and looks 800 units outwards; where it aims becomes the
// eye, and the point becomes the target. The two angles and the lens come from parameters in
// 65536ths of a turn.
void orbit(CameraSettings& s, const Vec3& p, CameraView& v) {
  CameraHost& h = Host();
  CameraView aux;
  aux.eyeX = p.x, aux.eyeY = Clamp(p.y, 40.0f, 7200.0f), aux.eyeZ = p.z;
  aux.heading = static_cast<float>(s.params[18]) * kCameraAngle16 + kCameraPi;
  aux.pitch = -static_cast<float>(s.params[19]) * kCameraAngle16 + kCameraPi;
  // The floor lies just above pi / 2, so after pi is subtracted the pitch cannot go below about
  // -1.56. The orbit stops just short of the vertical instead of tipping over it.
  if (aux.pitch < 1.58f) aux.pitch = 1.58f;
  aux.AimAt(800.0f);
  v.targetX = p.x, v.targetY = p.y > 40.0f ? p.y : 40.0f, v.targetZ = p.z;
  v.eyeX = aux.targetX, v.eyeY = aux.targetY, v.eyeZ = aux.targetZ;
  v.heading = aux.heading - kCameraPi;
  v.pitch = aux.pitch - kCameraPi;
  v.lens = static_cast<float>(s.params[20]) * kCameraAngle16;
  v.farPlane = 85000.0f;
  // Near a line the 800 units can reach far outside, so the eye is held within 32 units beyond the
  // pitch.
  const float w = h.PitchHalfWidth() + 32.0f, l = h.PitchHalfLength() + 32.0f;
  v.eyeX = Clamp(v.eyeX, -w, w);
  v.eyeZ = Clamp(v.eyeZ, -l, l);
}

void cutsceneShot(CameraSettings& s, CameraView& v) {
  CameraHost& h = Host();
  float c[8];
  int32_t nearValue = 0;
  // With no cut-scene shot to read, eye, target and lens stay as they were in the last update.
  if (!h.CutsceneShot(c, &nearValue)) return;
  v.eyeX = c[0], v.eyeY = c[1], v.eyeZ = c[2];
  v.targetX = c[3], v.targetY = c[4], v.targetZ = c[5];
  v.lens = c[6];
  // The roll arrives in degrees and is stored in radians.
  v.roll = c[7] * 0.01745329f;
  v.nearPlane = static_cast<float>(nearValue);
  v.farPlane = 85000.0f;
  v.DeriveAngles();
  s.workingCull = h.PublishedCullValue();
}

float fixToFloat(int32_t f) { return static_cast<float>(f) / 65536.0f; }

void presentation(CameraSettings& s, int32_t kind, const Vec3& p, CameraView& v) {
  CameraHost& h = Host();
  // The sign selects the goal. With it, e * (l + 720) lies 720 units behind that goal line and e *
  // (l - 1120) lies 1120 units in front of it, whichever end is in use.
  const float e = h.ChoreographyGoalEnd() != 0 ? 1.0f : -1.0f;
  const float l = h.PitchHalfLength(), wd = h.PitchHalfWidth();
  // This flag is fixed by SetShot when the shot starts, so a focus that crosses the middle does
  // not move the camera to the other side.
  const bool end = s.goalEndFlag == 1;
  const int32_t mode = h.ChoreographyMode();
  const bool modeFlip = mode == 8 || mode == 9 || mode == 10;
  // The point is the default target; the cases below replace just the parts they need.
  v.targetX = p.x, v.targetY = p.y, v.targetZ = p.z;
  v.roll = 0.0f;
  switch (kind) {
    case 17:
      v.eyeX = 0.0f, v.eyeY = 288.0f, v.eyeZ = e * (l + 720.0f), v.lens = 0.2792527f;
      break;
    case 18:
      // The eye takes the side opposite to the point, so the view runs diagonally across the goal.
      v.eyeX = p.x > 0.0f ? -528.0f : 528.0f, v.eyeY = 240.0f, v.eyeZ = e * (l + 384.0f), v.lens = 0.2967060f;
      break;
    case 19:
      v.eyeX = 0.0f, v.eyeY = 128.0f, v.eyeZ = e * (l - 1120.0f);
      v.targetX = 0.0f, v.targetY = 80.0f, v.targetZ = e * l, v.lens = 0.5235988f;
      break;
    case 20:
      v.eyeX = p.x > 0.0f ? -112.0f : 112.0f, v.eyeY = 32.0f, v.eyeZ = e * (l + 104.0f);
      v.targetY = p.y * 1.01f, v.lens = 0.5235988f;
      break;
    case 21:
      v.eyeX = 0.0f, v.eyeY = 1440.0f, v.eyeZ = e * (l - 576.0f);
      v.targetX = 0.0f, v.targetY = 0.0f, v.targetZ = e * (l - 576.0f), v.lens = 0.6981317f;
      break;
    case 22: {
      // The eye stands 96 units from the point, on the far side from the target behind the goal.
      v.targetX = 0.0f, v.targetY = p.y, v.targetZ = e * (l + 240.0f), v.lens = 0.4014257f;
      float dx = p.x - v.targetX, dz = p.z - v.targetZ;
      const float n = std::sqrt(dx * dx + dz * dz);
      // If the point lies exactly on the target there is no direction to normalise, and the eye is
      // put on the pitch side instead.
      if (n > 0.0f) dx /= n, dz /= n;
      else dx = 0.0f, dz = -e;
      v.eyeX = p.x + 96.0f * dx, v.eyeY = p.y, v.eyeZ = p.z + 96.0f * dz;
      break;
    }
    case 23:
      v.eyeX = end ? p.x + 272.0f : p.x - 272.0f, v.eyeY = 64.0f, v.eyeZ = p.z;
      v.targetY = p.y + 48.0f, v.lens = 0.4014257f;
      break;
    case 24: {
      float o = 272.0f;
      // The two reversals cancel out: a mode of 9 at the negative end gives +272 again, while
      // either one alone gives -272.
      if (modeFlip) o = -o;
      if (e < 0.0f) o = -o;
      v.eyeX = p.x, v.eyeY = 32.0f, v.eyeZ = p.z - o;
      v.targetY = p.y + 48.0f, v.lens = 0.4014257f;
      break;
    }
    case 25:
      v.eyeX = end ? p.x + 208.0f : p.x - 208.0f, v.eyeY = 32.0f, v.eyeZ = e > 0.0f ? p.z + 208.0f : p.z - 208.0f;
      v.targetY = p.y + 48.0f, v.lens = 0.4014257f;
      break;
    case 26: {
      v.targetX = 0.0f, v.targetY = p.y + 48.0f, v.targetZ = e * (l + 240.0f), v.lens = 0.4014257f;
      v.eyeX = p.x, v.eyeY = p.y + 48.0f, v.eyeZ = p.z;
      const float dx = v.targetX - v.eyeX, dz = v.targetZ - v.eyeZ, n = std::sqrt(dx * dx + dz * dz);
      // Moves the eye 272 units back along the line from the target through the point, so point
      // and goal stay lined up in the view.
      if (n > 0.0f) v.eyeX -= 272.0f * dx / n, v.eyeZ -= 272.0f * dz / n;
      break;
    }
    case 27:
    case 28:
      v.eyeX = end ? wd + 224.0f : -(wd + 224.0f), v.eyeY = kind == 27 ? 320.0f : 800.0f, v.eyeZ = 320.0f * e;
      v.lens = kind == 27 ? 0.2617994f : 0.1047198f;
      break;
    case 29: {
      float sgn = 1.0f;
      if (modeFlip) sgn = -sgn;
      if (e < 0.0f) sgn = -sgn;
      const float bz = sgn * (l + 240.0f), bx = 0.0f;
      // The angle points from the focus to a spot 240 units behind a goal line. Sine and cosine
      // then put the eye on that side of the focus, 96 units out in x and 112 in z.
      const int32_t theta = FIX_atan2(static_cast<int32_t>(bz - p.z), static_cast<int32_t>(bx - p.x));
      v.eyeX = p.x + 96.0f * fixToFloat(FIX_cos(theta)), v.eyeY = 32.0f;
      v.eyeZ = p.z + 112.0f * fixToFloat(FIX_sin(theta));
      v.lens = 0.2443461f;
      break;
    }
    case 30: {
      const int32_t phi = s.orbitAngle & 0xFFFF;
      v.eyeX = p.x + 496.0f * fixToFloat(FIX_cos(phi)), v.eyeY = 128.0f;
      v.eyeZ = p.z + 496.0f * fixToFloat(FIX_sin(phi));
      v.targetY = p.y + 48.0f, v.lens = 0.3665192f;
      // A step of 182 out of 65536 is close to one degree, so a full circle takes about 360
      // updates. The mask wraps the angle.
      s.orbitAngle = (s.orbitAngle + 182) & 0xFFFF;
      break;
    }
    default:
      break;
  }
  v.DeriveAngles();
}

void throwIn(CameraSettings& s, Vec3 p, bool mirror, CameraView& v) {
  CameraHost& h = Host();
  AiPlayer* taker = h.RestartTaker();
  if (taker == nullptr) return;
  // Returning here leaves last update's view standing until the restart reaches the awaited state.
  if (s.focusKind == 15 && h.RestartStateWord() != 2) return;
  Vec3 t = h.PlayerPosition(taker);
  // The caller has already negated the x of the point, so the taker and the line must be negated
  // too or the geometry would mix both sides.
  if (mirror) t.x = -t.x;
  const bool d = h.PlayerTeamDirection(taker) == 1;
  const float a = d ? 0.2f : -0.2f, ca = std::cos(a), sa = std::sin(a);
  // Turns the aimed point about the taker by 0.2 radians, with the sign set by the side his team
  // attacks.
  const float qx = t.x + (p.x - t.x) * ca + (p.z - t.z) * sa;
  const float qz = t.z + (p.z - t.z) * ca - (p.x - t.x) * sa;
  float lineX = h.RestartPoint().x;
  if (mirror) lineX = -lineX;
  const float lambda = lineX - t.x;
  float g = qz - t.z;
  if (d) g = -g;
  const float dd = std::sqrt(g * g + lambda * lambda);
  // Runs from 1 down to 0 as the counter reaches its limit. It shifts the eye while the shot
  // settles: with 20 of 80 counted it is 0.75, which adds 18 units in x.
  const float u = 1.0f - static_cast<float>(s.throwCounter) / static_cast<float>(s.throwLimit);
  if (s.throwCounter < s.throwLimit) ++s.throwCounter;
  v.targetX = qx, v.targetY = 88.0f, v.targetZ = qz;
  v.lens = 0.9075712f;
  // The angle follows the share of the distance that runs along the line. With g 30 and lambda 40,
  // dd is 50, phi is 0.6 * pi / 2 = 0.94 and the radius 120 + 16 * 0.6 = 129.6; a positive phi is
  // then cut to 0.57.
  float phi = dd > 0.0f ? (g / dd) * kCameraPi * 0.5f : 0.0f;
  const float r = phi >= 0.0f && dd > 0.0f ? 120.0f + 16.0f * std::fabs(g) / dd : 120.0f;
  if (phi > 0.0f) phi *= 0.6f;
  const float x = t.x + r * std::cos(phi);
  float sn = std::sin(phi);
  if (!d) sn = -sn;
  const float z = t.z + r * sn;
  v.eyeX = x + 24.0f * u, v.eyeY = 86.4f - 8.0f * u, v.eyeZ = d ? z + 24.0f * u - 24.0f : z + 24.0f * u + 24.0f;
  v.DeriveAngles();
  s.workingCull = -120;
}

void heightAndZoom(CameraSettings& s, const Vec3& p, CameraView& v) {
  MatchCamera* cam = Camera();
  if (cam == nullptr) return;
  const int32_t sit = s.situation;
  if (!(sit == 0 || sit == 2 || sit == 3 || sit == 33)) return;
  bool changed = false;
  // Level 5 is neutral. At level 8 with a modifier of 1 an eye at 700 rises by 700 / 7 * 0.2 * 3 =
  // 60.
  const float h = static_cast<float>(cam->heightLevel - 5);
  if (std::fabs(h) > 0.0001f) {
    changed = true;
    const float m = kHeightModifier.Get();
    v.eyeY += v.eyeY / 7.0f * 0.2f * h * m;
    v.targetY += v.targetY / 7.0f * 0.2f * h * m;
  }
  if (sit != 3) {
    // Level 3 is neutral and higher levels give a negative weight: level 10 gives -1, which
    // narrows the lens to 75 percent at a modifier of 1.
    const float w = static_cast<float>(cam->zoomLevel - 3) * (-1.0f / 7.0f);
    if (std::fabs(w) > 0.0001f) {
      changed = true;
      const float m = kZoomModifier.Get();
      v.lens += v.lens * 0.25f * w * m;
      // Zooming in also draws the target towards the point; at -1 with a modifier of 1 it lands on
      // it.
      if (w < 0.0f && w >= -1.0f) {
        const int32_t k = s.scheme;
        // The eye moves along one axis by the same amount as the target. This must come before the
        // target changes, because the shift is measured from the old target.
        if (k == 1 || k == 7 || k == 8) v.eyeX -= (p.x - v.targetX) * w * m;
        else if (k >= 2 && k <= 9) v.eyeZ -= (p.z - v.targetZ) * w * m;
        v.targetX -= (p.x - v.targetX) * w * m;
        v.targetY -= (p.y - v.targetY) * w * m;
        v.targetZ -= (p.z - v.targetZ) * w * m;
      }
    }
  }
  if (changed) v.DeriveAngles();
}

}  // namespace

CameraView EvaluateMirrorShot(CameraSettings& s, const char* name, const Vec3& point) {
  return mirrorShot(s, name, point).view;
}

// Prepares the state a kind needs at its start and then stores the kind and its record names. The
// names are kept as pointers, so the strings must outlive the shot.
void SetShot(CameraSettings& s, int32_t blend, int32_t kind, const char* first, const char* second) {
  CameraHost& h = Host();
  s.firstShot = true;
  switch (kind) {
    case 3: case 4:
      updatePossession(s);
      s.possessionWeight = s.possessionDirection == 1 ? 1000 : 0;
      break;
    case 8: case 11:
      s.timedStart = s.clock;
      break;
    case 10:
      // Setting kind 10 again in this game state lets the running transition go on. The test needs
      // the previous kind, so it must come before shotKind is replaced.
      if (!(s.shotKind == 10 && h.GameState() == 3)) s.timedStart = s.clock;
      break;
    case 12: {
      const int32_t w = s.params[24];
      s.touchlineWeight = w < 0 ? 0 : w > 1000 ? 1000 : w;
      break;
    }
    case 13:
      s.shotLocked = false;
      s.sideDecided = false;
      break;
    case 14:
      chooseSubject(s);
      s.subjectDone = false;
      // Saved before the new shot writes its own cull value, as the starting end of the mix in
      // subjectFollow.
      s.subjectSnapshotCull = s.workingCull;
      break;
    case 15:
      s.params[18] = static_cast<int32_t>((s.output.heading + kCameraPi) * 65536.0f / kCameraTwoPi);
      s.params[19] = static_cast<int32_t>(s.output.pitch * (-65536.0f / kCameraTwoPi));
      break;
    case 23: case 25: case 27: case 28:
      s.goalEndFlag = h.ChoreographyFocus().x < 0.0f ? 1 : 0;
      break;
    case 30: {
      const Vec3 f = h.ChoreographyFocus();
      // Starts the circle at the bearing the current eye has from the focus, so the orbit takes
      // over from where the camera stands.
      s.orbitAngle = FIX_atan2(static_cast<int32_t>(s.output.eyeZ - f.z), static_cast<int32_t>(s.output.eyeX - f.x)) & 0xFFFF;
      break;
    }
    case 33:
      s.flyAngle = kCameraPi * 0.5f;
      break;
    default:
      break;
  }
  if (!(blend == CAMERA_KEEP && s.shotKind == kind && s.firstName == first && s.secondName == second)) {
    s.shotKind = kind, s.firstName = first, s.secondName = second;
  }
  // Restarts the settling of the throw-in view, except when the caller asks to keep what is
  // running.
  if ((kind == 31 || kind == 32) && blend != CAMERA_KEEP) {
    s.throwCounter = 0;
    s.throwLimit = 80;
  }
}

// Builds shotView from boundedPoint, so it has to follow UpdateBound. The view persists between
// updates: a kind that writes nothing shows the last one, with the near and far planes reset.
void UpdateShot(CameraSettings& s) {
  CameraHost& h = Host();
  h.SetStepperTickRate(h.MatchTickRate() << 16);
  CameraView& v = s.shotView;
  v.nearPlane = 25.0f;
  v.farPlane = 85000.0f;
  const Vec3 p = s.boundedPoint;
  auto take = [&](const Evaluated& e) {
    v = e.view;
    s.workingCull = e.cull;
  };
  switch (s.shotKind) {
    case 1:
      v.targetX = p.x, v.targetY = p.y, v.targetZ = p.z;
      v.eyeX = p.x, v.eyeY = h.PitchHalfWidth() * 2.0f / 3.0f, v.eyeZ = p.z;
      v.lens = 0.3926991f, v.roll = 0.0f;
      v.DeriveAngles();
      break;
    case 2:
      take(record(s.firstName, p));
      break;
    case 3:
      updatePossession(s);
      s.possessionWeight = moveWeight(s.possessionWeight, s.possessionDirection == 1 ? 1000 : 0, s.params[21], s.firstShot);
      if (s.possessionWeight >= 1000) take(record(s.firstName, p));
      else if (s.possessionWeight <= 0) take(record(s.secondName, p));
      else take(blend(record(s.secondName, p), record(s.firstName, p), static_cast<float>(s.possessionWeight) * 0.001f));
      break;
    case 4:
      updatePossession(s);
      s.possessionWeight = moveWeight(s.possessionWeight, s.possessionDirection == 1 ? 1000 : 0, s.params[21], s.firstShot);
      take(mirrorShot(s, s.firstName, p));
      // During the swing the record's own lens stays; the override applies once the weight rests
      // at either end.
      if (s.possessionWeight >= 1000 || s.possessionWeight <= 0) throwInLens(s, v);
      break;
    case 5: {
      if (AiPlayer* taker = h.RestartTaker()) {
        const int32_t d = h.PlayerTeamDirection(taker);
        if (d >= 0) s.possessionDirection = d;
      }
      take(s.possessionDirection == 1 ? record(s.firstName, p) : mirrored(s.firstName, p));
      throwInLens(s, v);
      break;
    }
    case 6:
      s.halfWeight = moveWeight(s.halfWeight, p.z >= 0.0f ? 1000 : 0, s.params[22], s.firstShot);
      if (s.halfWeight >= 1000) take(record(s.firstName, p));
      else if (s.halfWeight <= 0) take(record(s.secondName, p));
      else take(blend(record(s.secondName, p), record(s.firstName, p), static_cast<float>(s.halfWeight) * 0.001f));
      break;
    case 7:
      // Same scheme as kind 6 with the halves exchanged, and with the mirrored first record in
      // place of a second one.
      s.halfWeight = moveWeight(s.halfWeight, p.z <= 0.0f ? 1000 : 0, s.params[22], s.firstShot);
      if (s.halfWeight >= 1000) take(record(s.firstName, p));
      else if (s.halfWeight <= 0) take(mirrored(s.firstName, p));
      else take(blend(mirrored(s.firstName, p), record(s.firstName, p), static_cast<float>(s.halfWeight) * 0.001f));
      break;
    case 8:
      // The records are evaluated on the positive half and the result is reflected back, so one
      // pair of records serves both ends.
      if (p.z <= 0.0f) {
        Evaluated e = timed(s, {p.x, p.y, -p.z});
        e.view.eyeZ = -e.view.eyeZ, e.view.targetZ = -e.view.targetZ;
        e.view.DeriveAngles();
        take(e);
      } else {
        take(timed(s, p));
      }
      break;
    case 9: {
      AiPlayer* taker = h.RestartTaker();
      if (taker == nullptr) break;
      const char* name = h.PlayerFootFlag(taker) != 0 ? s.firstName : s.secondName;
      take(h.PlayerTeamDirection(taker) == 1 ? turned(name, p) : record(name, p));
      break;
    }
    case 10:
      take(timed(s, p));
      break;
    case 11: {
      take(timed(s, p));
      // Only the target is reversed. The eye stays in place and looks towards the other end.
      if (s.possessionDirection != 1) {
        v.targetX = -v.targetX, v.targetZ = -v.targetZ;
        v.DeriveAngles();
      }
      break;
    }
    case 12: {
      const Vec3 ball = FocusBall(s);
      // Within 224 units of a touchline the weight drops to 0 at once. Away from it the weight
      // climbs by 10 per update, so reaching 1000 takes 100 updates.
      if (std::fabs(ball.x) < h.PitchHalfWidth() - 224.0f) {
        int32_t goal = s.params[24];
        goal = goal < 0 ? 0 : goal > 1000 ? 1000 : goal;
        s.touchlineWeight = moveWeight(s.touchlineWeight, goal, 10, false);
      } else {
        s.touchlineWeight = 0;
      }
      const int32_t w = s.touchlineWeight;
      take(w <= 0 ? record(s.firstName, p)
                  : w >= 1000 ? record(s.secondName, p)
                              : blend(record(s.firstName, p), record(s.secondName, p), static_cast<float>(w) * 0.001f));
      break;
    }
    case 13:
      lockedShot(s, p, v);
      break;
    case 14:
      subjectFollow(s, v);
      break;
    case 15:
      orbit(s, p, v);
      break;
    case 16:
      cutsceneShot(s, v);
      break;
    case 17: case 18: case 19: case 20: case 21: case 22: case 23: case 24: case 25: case 26: case 27: case 28:
    case 29: case 30:
      presentation(s, s.shotKind, p, v);
      break;
    case 31:
      throwIn(s, p, false, v);
      break;
    case 32:
      // Tested before the branch as well: if throwIn returned early for this reason, the negations
      // below would flip the old view on each update.
      if (s.focusKind == 15 && h.RestartStateWord() != 2) break;
      if (p.x < 0.0f) {
        throwIn(s, {-p.x, p.y, p.z}, true, v);
        v.eyeX = -v.eyeX, v.targetX = -v.targetX;
        v.DeriveAngles();
      } else {
        throwIn(s, p, false, v);
      }
      break;
    case 33: {
      // One turn takes 6000 updates. The sine turns it into a share from 0 to 1 that sweeps the
      // target from x -2100 to 1000 and back while the eye stands still.
      s.flyAngle += 0.0010471976f;
      if (s.flyAngle >= kCameraTwoPi) s.flyAngle -= kCameraTwoPi;
      const float c = (std::sin(s.flyAngle) + 1.0f) * 0.5f;
      v.eyeX = 1600.0f, v.eyeY = 500.0f, v.eyeZ = -2000.0f;
      v.targetX = c * 3100.0f - 2100.0f, v.targetY = 400.0f, v.targetZ = c * 1200.0f + 1100.0f;
      v.lens = 0.7f, v.roll = 0.0f;
      v.DeriveAngles();
      break;
    }
    case 34:
      break;
    default:
      v.eyeX = v.eyeY = v.eyeZ = v.targetX = v.targetY = v.targetZ = 0.0f;
      v.lens = 0.3926991f, v.roll = 0.0f, v.heading = 0.0f, v.pitch = 0.0f;
      break;
  }
  // Runs last because it adjusts the finished view of whichever kind was chosen.
  heightAndZoom(s, p, v);
}

}  // namespace camera_detail
