// The side's shot state from the press to the release: the power window, the pressure, the aim (the new
// model aims beside the keeper, the old one bends the pressed heading toward the posts), the placed-shot
// roll, the foot and the kick animation's flag word.
#include "ai/kicks/shooting/shot_state.h"

#include <new>

#include "ai/kicks/shooting/shot_common.h"
#include "foundation/system/allocator.h"
#include "match/analysis/stats.h"
#include "match/core/engine_state.h"
#include "match/core/maths.h"
#include "match/squads/team_sheet.h"

using namespace shot;

namespace {

// Records are created by the first ForTeam call for a side, so either entry may be null.
// g_fromAllocator remembers how that side's memory was obtained, because SHOT_releaseStates has to
// return it the same way.
TeamShotState* g_states[2];
bool g_fromAllocator[2];

// The shooter's accuracy: his shot accuracy, or the forced one in the new model.
float readAccuracy(const AiPlayer* p) {
  float a = AiPlayer::GetAttributeScaled(p, 15, false);
  if (!OldModel()) SHOT_debugKey(kForcedShootingAccuracy, &a);
  return a;
}

// The pressure on the shooter 0..1 and who presses him, leaving out one player.
float pressureOn(const AiPlayer* shooter, AiPlayer* leaveOut, int32_t* outClass, AiPlayer** outOpponent) {
  // The pressure search skips players whose searchExcluded is set, so the flag is raised only
  // around the query. The earlier value is put back rather than 0, which keeps an exclusion that
  // was already in force.
  const uint8_t kept = leaveOut ? leaveOut->searchExcluded : 0;
  if (leaveOut) leaveOut->searchExcluded = 1;
  int32_t cls = 2;
  AiPlayer* opponent = nullptr;
  const float pressure = AiPlayer::GetOpponentPressure(shooter, 0, &cls, &opponent, -1);
  if (leaveOut) leaveOut->searchExcluded = kept;
  // The nearest opponent presses only when he puts pressure on.
  if (outOpponent) *outOpponent = pressure > 0.0f ? opponent : nullptr;
  if (outClass) *outClass = cls;
  return pressure;
}

}  // namespace

namespace shot {

// A null keeper answers false, so the result of TEAM_opposingKeeper can be passed straight in. The
// ball must also be less than 560 units from him, measured on the ground plane.
bool KeeperCharging(const AiPlayer* keeper) {
  if (!keeper || keeper->actionState.state != 21) return false;
  return DistXZ(BodyOf(keeper), g_ballSim.livePos.x, g_ballSim.livePos.z) < 560.0f;
}

// A missing player or squad entry counts as bit 0. A debug key that is present replaces the stored
// bit in both directions, so a key holding 0 takes the star away.
uint8_t StarBit(const AiPlayer* p, int32_t bit, const Tunable<int32_t>& key) {
  const TeamSheetPlayer* e = p ? p->Entry() : nullptr;
  const int32_t stored = e ? (e->flags >> bit) & 1 : 0;
  return SHOT_debugValue(key, stored) != 0 ? 1 : 0;
}

}  // namespace shot

template <typename T>
bool SHOT_debugKey(const Tunable<T>& key, T* out) {
  if (g_aiEngine.online || !key.Exists()) return false;
  if (out) *out = key.Get();
  return true;
}
// The template's body lives in this file and the header declares these two instances extern. A key
// of another type needs its own line both here and there.
template bool SHOT_debugKey<int32_t>(const Tunable<int32_t>& key, int32_t* out);
template bool SHOT_debugKey<float>(const Tunable<float>& key, float* out);

// ---------------------------------------------------------------------------------------------------
// The record

TeamShotState* TeamShotState::ForTeam(int32_t team) {
  // When allocation fails the entry stays null, so the caller gets null and the next call tries
  // again. Callers must check the result.
  if (team < 0 || team > 1) return nullptr;
  if (g_states[team] != nullptr) return g_states[team];
  void* mem = nullptr;
  g_fromAllocator[team] = System::GlobalAllocator() != nullptr;
  if (g_fromAllocator[team])
    mem = System::AllocTagged("", "TeamShotState", sizeof(TeamShotState), 0, 16, 0);
  else
    mem = ::operator new(sizeof(TeamShotState), std::align_val_t{16}, std::nothrow);
  if (mem == nullptr) return nullptr;
  g_states[team] = new (mem) TeamShotState{};
  // The value-initialised record is all zeros, and Reset adds the defaults that are not zero, such
  // as the power window.
  g_states[team]->Reset();
  return g_states[team];
}

void SHOT_releaseStates() {
  for (int32_t team = 0; team < 2; ++team) {
    TeamShotState* s = g_states[team];
    if (s == nullptr) continue;
    // The entry is cleared before the record is destroyed, so a later ForTeam builds a new one.
    // Pointers to the record that callers kept are dead from here on.
    g_states[team] = nullptr;
    s->~TeamShotState();
    if (g_fromAllocator[team]) {
      if (System::ZevoAllocator* a = System::GlobalAllocator()) a->Free(s);
    } else {
      ::operator delete(s, std::align_val_t{16});
    }
  }
}

// Goes through ForTeam and therefore creates records that do not exist yet, whereas
// SHOT_clearPressTiming touches only existing ones.
void SHOT_resetStates() {
  for (int32_t team = 0; team < 2; ++team)
    if (TeamShotState* s = TeamShotState::ForTeam(team)) s->Reset();
}

void SHOT_clearPressTiming() {
  for (TeamShotState* s : g_states)
    if (s) s->ClearPressTiming();
}

void TeamShotState::Reset() {
  *this = TeamShotState{};
  pressureClass = 2;
  commandValue = 1.0f;
  windowStart = 0.45f;
  windowLow = 0.45f;
  windowHigh = 0.8f;
  powerUpTicks = 30;
}

// ---------------------------------------------------------------------------------------------------
// Press, release and tracking

void TeamShotState::MeasurePressure() {
  // The first query must come first, because its opponent is the one left out of the second. With
  // nobody pressing, the second query is skipped and pressure2 and pressingOpponent2 stay at zero
  // and null.
  pressure = pressureOn(shooter, nullptr, &pressureClass, &pressingOpponent);
  pressure2 = 0.0f;
  pressingOpponent2 = nullptr;
  if (pressingOpponent) pressure2 = pressureOn(shooter, pressingOpponent, nullptr, &pressingOpponent2);
}

namespace {
// 58 ticks for a first-time shot at a fast or lifted ball, else 30.
int32_t powerUpTicksFor(bool immediateShot) {
  const bool fast = BallSpeedXZ() > 10.0f || g_ballSim.livePos.y > 8.0f;
  return immediateShot && fast ? 58 : 30;
}
}  // namespace

void TeamShotState::BeginPowerUp(AiPlayer* p, float heading, bool setPlayShot) {
  shooter = p;
  aimedHeading = ANGLE_wrap(heading);
  setPlay = setPlayShot ? 1 : 0;
  accuracy = readAccuracy(p);
  shooterPos = BodyOf(p);
  MeasurePressure();
  // The window hangs down from windowHigh, and m is its width. With accuracy 0.8 and pressure 0.5
  // the top is 0.88 and the width 0.24 - 0.05 = 0.19. From 2160 units out the width loses another
  // 0.000138889 * 720 = 0.1, which leaves 0.09 and a low bound of 0.79. The distance loss stops
  // growing at 2880 units, where it is 0.2.
  windowHigh = accuracy * 0.1f + 0.8f;
  float m = accuracy * 0.3f - pressure * 0.1f;
  const float r = DistXZ(shooterPos, 0.0f, GoalZ(p));
  if (r > 2880.0f)
    m -= 0.000138889f * 1440.0f;
  else if (r > 1440.0f)
    m -= 0.000138889f * (r - 1440.0f);
  // Keeps the window at least 0.05 wide however poor, pressed or distant the shooter is.
  if (m < 0.05f) m = 0.05f;
  windowLow = windowHigh - m;
  windowStart = 0.45f;
  // A pressed shot powers up over 30 ticks; the release of a first-time one decides again.
  powerUpTicks = 30;
}

void TeamShotState::NotePressTiming() {
  const int32_t a = g_ballSim.bestContactTick;
  // Without a positive contact tick there is nothing to compare with, and presses after the third
  // are ignored until ClearPressTiming.
  if (a <= 0 || pressCount >= 3) return;
  const int32_t age = g_ballSim.flightAge;
  const int32_t off = age > a ? age - a : a - age;
  const int32_t kept = pressSample > a ? pressSample - a : a - pressSample;
  // The first press is stored unconditionally, since a pressSample of 0 is not yet a sample. With
  // a contact tick of 20, presses at ages 12, 18 and 25 leave 18, being 2 ticks off. On a tie the
  // earlier press stays.
  if (pressCount == 0 || off < kept) pressSample = age;
  pressCount += 1;
}

void TeamShotState::ClearPressTiming() {
  pressCount = 0;
  pressSample = 0;
}

void TeamShotState::Release(AiPlayer* p, float heading, float anim, bool immediateShot, bool setPlayShot,
                            float extra) {
  shooter = p;
  aimedHeading = ANGLE_wrap(heading);
  accuracy = readAccuracy(p);
  powerAttr = AiPlayer::GetAttributeScaled(p, 16, false);
  if (!OldModel()) SHOT_debugKey(kForcedShootingPowerAttr, &powerAttr);
  longShotAttr = AiPlayer::GetAttributeScaled(p, 36, false);
  animValue = anim;
  moveHeading = MoveHeadingOf(p);
  shooterPos = BodyOf(p);
  facingAtRelease = FacingOf(p);
  commandValue = extra;
  immediate = immediateShot ? 1 : 0;
  // Only raises the flag, so a set play noted at the press survives a release that passes false.
  // Track, by contrast, overwrites it.
  if (setPlayShot) setPlay = 1;
  starFinisher = StarBit(p, 1, kShotForceStarFinish);
  starHeader = StarBit(p, 6, kShotForceStarHeader);
  starLongShot = StarBit(p, 2, kShotForceStarLongShot);
  aimX = 0.0f;
  aimError = 0.0f;
  shotFlightSerial = 0;
  highBall = 0;
  powerUpTicks = powerUpTicksFor(immediateShot);
  // A first-time shot at a high ball is a header or a high volley: it is aimed with the head.
  if (immediateShot && BallHigh()) {
    starFinisher = 0;
    highBall = 1;
    // Replaces the accuracy read above, a forced one included. It has to happen before Reaim,
    // because the old aim model shapes its aim with accuracy.
    accuracy = AiPlayer::GetAttributeScaled(p, 8, false) * 0.7f;
  }
  // The order from here matters: the old aim model reads pressure, RollPlaced reads the distances
  // Reaim computes, and ChooseFoot needs the aim point, the facing and the placed result.
  MeasurePressure();
  aimPointX = 0.0f;
  aimPointZ = GoalZ(p);
  Reaim(aimedHeading, immediateShot);
  if (setPlay) {
    placedShot = 0;
  } else {
    placedShot = RollPlaced() ? 1 : 0;
    // The forced aims cancel the placed shot after the roll, so the match's generator advances
    // just as it would without the keys.
    if (SHOT_debugValue(kShotForceHitPost, 0) != 0 || SHOT_debugValue(kShotForceWide, 0) != 0) placedShot = 0;
  }
  // Compares the direction the ball comes from with the aim. A ball travelling at heading 0.4
  // against an aim of 0 gives 0.4 - 0.5 - 0 = -0.1 turn; one coming straight back along the aim
  // gives 0.
  volleyOffset = immediateShot ? ANGLE_wrap(g_ballSim.heading - 0.5f - aimHeading) : 0.0f;
  ChooseFoot(placedShot != 0, immediateShot);
}

void TeamShotState::Track(float heading, float power, bool immediateShot, bool setPlayShot, float extra) {
  (void)power;  // the power matters from the release on, through the flag word and the kick
  if (!shooter) return;
  shooterPos = BodyOf(shooter);
  setPlay = setPlayShot ? 1 : 0;
  immediate = immediateShot ? 1 : 0;
  commandValue = extra;
  // Pressure, aim and foot are refreshed here, but the attributes, the stars and the placed-shot
  // roll stay as they were. Rolling again on each call would draw more random numbers and let the
  // shot change its kind.
  MeasurePressure();
  aimedHeading = ANGLE_wrap(heading);
  Reaim(aimedHeading, immediateShot);
  if (setPlay) placedShot = 0;
  volleyOffset = immediateShot ? ANGLE_wrap(g_ballSim.heading - 0.5f - aimHeading) : 0.0f;
  ChooseFoot(placedShot != 0, immediateShot);
}

void TeamShotState::Reaim(float heading, bool immediateShot) {
  const Vec3& ball = g_ballSim.livePos;
  // A first-time shot is aimed from the shooter's body, any other from the ball.
  const Vec3 from = immediateShot ? shooterPos : ball;
  if (OldModel()) {
    aimHeading = AimHeading(heading, immediateShot);
  } else {
    // The new model reads aimedHeading instead of the heading parameter, so callers must store the
    // heading there before calling.
    AimNewModel(from);
  }
  facing = FacingOf(shooter);
  // Set after the aim, so OldAimRoom, which runs inside AimHeading, works with the value of the
  // previous Reaim. Moving this line up would change the old model's aim.
  aimOffFacing = Abs(ANGLE_wrap(aimHeading - facing));
  aimDistance = DistXZ(shooterPos, aimPointX, aimPointZ);
  goalDistance = DistXZ(shooterPos, 0.0f, GoalZ(shooter));
}

// ---------------------------------------------------------------------------------------------------
// The aim rules

void TeamShotState::AimNewModel(const Vec3& from) {
  const float goalZ = GoalZ(shooter);
  const float gw = kGoalHalfWidth;
  const Vec3& ball = g_ballSim.livePos;
  aimPointZ = goalZ;
  const float hLeft = HeadingXZ(from.x, from.z, -gw, goalZ);
  const float hRight = HeadingXZ(from.x, from.z, gw, goalZ);
  if (Abs(goalZ - ball.z) < 48.0f && Abs(ball.x) < gw) {
    // On the line between the posts: straight in.
    aimPointX = aimX = ball.x;
    // Puts the aim point beyond the ball, away from the pitch's middle: a ball at z 2500 gives
    // 2750. When the ball itself is the starting point, aiming at its own z would leave no
    // direction to take a heading from.
    aimPointZ = 1.1f * ball.z;
    aimHeading = HeadingXZ(from.x, from.z, aimPointX, aimPointZ);
    return;
  }
  float x = 0.0f;
  if (const AiPlayer* keeper = TEAM_opposingKeeper(shooter)) {
    const Vec3 k = BodyOf(keeper);
    const float hKeeper = HeadingXZ(from.x, from.z, k.x, k.z);
    const float gapLeft = Abs(ANGLE_wrap(hLeft - hKeeper)), gapRight = Abs(ANGLE_wrap(hRight - hKeeper));
    float post;
    // When the keeper covers one post, the other is taken whatever the player pressed: gaps of
    // 0.10 turn on the left and 0.01 on the right choose the left post. Otherwise the post nearer
    // the aimed heading wins.
    if (gapLeft > 5.0f * gapRight) {
      post = -gw;
    } else if (gapRight > 5.0f * gapLeft) {
      post = gw;
    } else {
      post = Abs(ANGLE_wrap(hLeft - aimedHeading)) < Abs(ANGLE_wrap(hRight - aimedHeading)) ? -gw : gw;
    }
    // Between the posts as seen from the ball: the keeper's heading lies between the two posts'.
    const float span = ANGLE_wrap(hRight - hLeft);
    const float at = ANGLE_wrap(hKeeper - hLeft);
    // The span's sign depends on which goal is attacked, so both directions are tested: 0.03 lies
    // inside a span of 0.08, and -0.03 inside one of -0.08.
    const bool between = span >= 0.0f ? at >= 0.0f && at <= span : at <= 0.0f && at >= span;
    const bool upPitch = Abs(goalZ - k.z) > Abs(goalZ - ball.z);
    // The aim goes three quarters of the way from the keeper to the chosen post: a keeper at x 40
    // gives 10 + 0.75 * post. If he is farther from the line than the ball, wide of the goal or
    // outside the post headings, x stays 0, the goal's middle.
    if (!upPitch && Abs(k.x) <= gw && between) x = k.x + 0.75f * (post - k.x);
  }
  aimPointX = aimX = x;
  aimHeading = HeadingXZ(from.x, from.z, aimPointX, aimPointZ);
}

float SHOT_projectToGoalLine(float x, float z, float a) {
  const FieldGeometry& g = g_fieldGeometry;
  const float lineZ = Abs(a) <= 0.25f ? g.halfLength : -g.halfLength;
  if (Abs(Abs(a) - 0.25f) < 0.001f) a = a < 0.0f ? -0.251f : 0.251f;
  // At 0.125 turn, 45 degrees, a start 400 units short of the positive line crosses it 400 units
  // toward positive x.
  const float x0 = x + (lineZ - z) * MATH_tan(a);
  return Clamp(x0, -g.halfWidth, g.halfWidth);
}

float TeamShotState::OldAimRoom(float d, bool immediateShot) const {
  const FieldGeometry& g = g_fieldGeometry;
  const float gw = kGoalHalfWidth;
  const float e = Clamp(Abs(d), 48.0f, 2400.0f);
  const float c = Clamp(AIMATH_evalCurve(24, (e - 48.0f) / 2352.0f) + 0.1f * longShotAttr, 0.0f, 1.0f);
  float r0 = c * accuracy * (1.0f - aimOffFacing) * (1.0f - 0.25f * pressure);
  const float goalZ = GoalZ(shooter);
  // Beyond 1440 units the room shrinks to a fifth, and a first-time shot from there does not get
  // the doubling that a closer one gets.
  if (DistXZ(shooterPos, 0.0f, goalZ) > 1440.0f)
    r0 *= 0.2f;
  else if (immediateShot)
    r0 *= 2.0f;
  if (r0 < 0.0f) r0 = 0.0f;
  // Blends from 0.75 of the goal's half width at r0 = 0 to 2.5 * 402.816 = 1007.04 at r0 = 1. The
  // doubling above can carry r0, and so the room, past that.
  const float r1 = 0.75f * gw + r0 * (2.5f * 402.816f - 0.75f * gw);
  // The keeper: the opponent nearest the centre of the goal line.
  const AiPlayer* keeper = nullptr;
  float best = 0.0f;
  if (shooter && shooter->team && shooter->team->opponent) {
    const AiTeam* o = shooter->team->opponent;
    for (int32_t i = 0; i < o->playerCount && i < TEAM_PLAYERS; ++i) {
      const AiPlayer* q = o->players[i];
      if (!q) continue;
      const float dq = DistXZ(BodyOf(q), 0.0f, goalZ);
      if (!keeper || dq < best) {
        keeper = q;
        best = dq;
      }
    }
  }
  if (!keeper) return 0.95f * g.halfWidth;
  const Vec3 k = BodyOf(keeper);
  const float hCentre = HeadingXZ(shooterPos.x, shooterPos.z, 0.0f, goalZ);
  const float off = Abs(ANGLE_wrap(HeadingXZ(shooterPos.x, shooterPos.z, k.x, k.z) - hCentre));
  const float left = Abs(ANGLE_wrap(HeadingXZ(shooterPos.x, shooterPos.z, -gw, goalZ) - hCentre));
  const float right = Abs(ANGLE_wrap(HeadingXZ(shooterPos.x, shooterPos.z, gw, goalZ) - hCentre));
  // Seen from an angle the two posts lie at different angles from the centre, so the keeper must
  // be outside both. He then leaves the goal open, and nearly the whole width counts as on target,
  // as with no opponent at all.
  return off > left && off > right ? 0.95f * g.halfWidth : r1;
}

// Projects the heading onto the goal line, then remaps the distance ax from the goal's middle.
// Inside OldAimRoom's r it is drawn toward the goal; outside, it is placed wide of the post. The
// side is put back through x0's sign, and the result is the heading from the kick point to the
// adjusted aim point.
float TeamShotState::AimHeading(float a, bool immediateShot) {
  const FieldGeometry& g = g_fieldGeometry;
  const float lh = g.halfLength, wh = g.halfWidth, lf = g.length, gw = kGoalHalfWidth;
  const float acc = accuracy;
  a = ANGLE_wrap(a);
  const Vec3& ball = g_ballSim.livePos;
  float px = immediateShot ? shooterPos.x : ball.x;
  // Holding z at least 16 units short of either goal line leaves the projection some depth to work
  // with.
  float pz = Clamp(immediateShot ? shooterPos.z : ball.z, -(lh - 16.0f), lh - 16.0f);
  // At least 1/360 turn toward the goal line of P's half.
  if (a == 0.25f) a = 0.2527778f;
  if (a == -0.25f) a = -0.2527778f;
  if (pz > 0.0f && Abs(a) >= 0.25f) a = a < 0.0f ? -0.2472222f : 0.2472222f;
  if (pz < 0.0f && Abs(a) < 0.25f && a != 0.0f) a = a < 0.0f ? -0.2527778f : 0.2527778f;
  const float x0 = SHOT_projectToGoalLine(px, pz, a);
  const float ax = Abs(x0);
  const Vec3 p{px, 0.0f, pz};
  const float d = FIELD_distanceToGoal(&p);
  const float r = OldAimRoom(d, immediateShot);
  const float goalZ = GoalZ(shooter);
  float x;
  if (ax < r) {
    const float dd = DistXZ(BodyOf(shooter), 0.0f, goalZ);
    const float b = gw * (immediateShot ? 0.5f : 0.86f);
    const float gf = dd <= 576.0f ? 1.0f : (lf - (dd + 576.0f)) / lf;
    const float m = b * gf;
    if (m <= 0.0f) {
      x = ax;
    } else if (ax > m) {
      // Squeezes the stretch from m to r into m to b, so that a press well outside the post still
      // ends inside it. With m 100, b 160 and r 500, an ax of 300 becomes 100 + 200 * 60 / 400 =
      // 130.
      x = r > m ? m + (ax - m) * (b - m) / (r - m) : ax;
    } else if (dd < 864.0f) {
      const float q = ax / m;
      const float c = AIMATH_evalCurve(25, q);
      // Accuracy decides how much of the curve applies: 0 leaves ax as it is, 1 uses the curve
      // alone. With q 0.5, a curve value of 0.7 and accuracy 0.5, x is 0.6 of m.
      x = m * (q + (c - q) * acc);
    } else {
      x = ax;
    }
  } else {
    const float t = ax < wh ? ax : wh;
    const float k = 402.816f * (2.0f - acc) - 402.816f * Abs(shooterPos.z) / lf;
    const float extra = d >= 1440.0f ? 0.1333333f * (d - 1440.0f) : 0.0f;
    // The miss starts at the post when ax equals r and widens by up to k at the touchline. A
    // better accuracy makes k smaller, and past 1440 units the distance adds more: 750 units
    // beyond it add 100. The wh > r test avoids a division by zero.
    x = gw + extra + (wh > r ? k * (t - r) / (wh - r) : 0.0f);
  }
  // Limits how far a press outside the post is pulled in, by mirroring it at the post. A press 20
  // units outside that was moved to 50 inside ends 20 inside.
  if (ax > gw && x < gw && x < 2.0f * gw - ax) x = 2.0f * gw - ax;
  x = x0 > 0.0f ? x : x0 < 0.0f ? -x : 0.0f;
  aimPointX = x;
  // The forced aims replace only aimPointX, on the side already chosen, with x = 0 counted as the
  // positive side. Wide wins when both keys are set.
  if (SHOT_debugValue(kShotForceWide, 0) != 0) {
    const float wide = gw + static_cast<float>(SHOT_debugValue(kShotForceWideX, 150));
    aimPointX = x < 0.0f ? -wide : wide;
  } else if (SHOT_debugValue(kShotForceHitPost, 0) != 0) {
    aimPointX = x < 0.0f ? -gw : gw;
  }
  aimPointZ = goalZ;
  // For a wide press from within 384 units of a goal line, on the side being aimed at, the target
  // moves behind the line, by up to 96 units when the shooter stands on it.
  if (ax > r && Abs(shooterPos.z) > lh - 384.0f && shooterPos.x * aimPointX > 0.0f)
    aimPointZ = Sign(goalZ) * (lh + 96.0f * Abs(shooterPos.z) / lh);
  return ANGLE_wrap(HeadingXZ(px, pz, aimPointX, aimPointZ));
}

// ---------------------------------------------------------------------------------------------------
// Placed shot, foot and flag word

bool TeamShotState::RollPlaced() {
  // The certain answers come before the draw, so they use no random number: closer than 864 units
  // a low ball is a placed shot, and a first-time shot beyond 960 is not.
  if (BallHigh()) return false;
  const float d = goalDistance;
  if (immediate && d > 960.0f) return false;
  if (d < 864.0f) return true;
  const AiPlayer* keeper = TEAM_opposingKeeper(shooter);
  int32_t chance = KeeperCharging(keeper) ? 50 : 30;
  // Replaces the keeper-based chance instead of adding to it, so a charging keeper makes no
  // difference for a star finisher.
  if (starFinisher) chance = 70;
  const float outside = Abs(aimX) - kGoalHalfWidth;
  if (outside > 0.0f && outside <= 96.0f) chance += 10;
  const bool nearLine = Abs(GoalZ(shooter) - shooterPos.z) < 1120.0f;
  // The limit is longer near the goal line, so at 1500 units a shot from within 1120 units of the
  // line can still be placed while one from farther upfield cannot.
  if (d >= (nearLine ? 1664.0f : 1344.0f)) return false;
  return SIMRAND_range(0, 100) < chance;
}

// The limits are 3 and 10 degrees in turns. Below 3 the preferred foot strikes, from there to 10
// the foot on the aim's side does without being locked, and beyond that it is locked. A placed
// shot locks its foot at any angle.
void TeamShotState::ChooseFoot(bool placed, bool immediateShot) {
  const uint8_t preferred = AiPlayer::GetPreferredFoot(shooter) != 0 ? 1 : 0;  // 1: the left foot
  const float d = ANGLE_wrap(HeadingXZ(shooterPos.x, shooterPos.z, aimPointX, aimPointZ) - facing);
  const uint8_t toward = d > 0.0f ? 1 : 0;
  const float ad = Abs(d);
  if (placed) {
    sideLocked = 1;
    kickSide = ad < 0.0083333f ? preferred : toward;
  } else if (ad < 0.0083333f) {
    kickSide = preferred;
    sideLocked = 0;
  } else if (ad < 0.0277778f) {
    kickSide = toward;
    sideLocked = 0;
  } else {
    kickSide = toward;
    sideLocked = 1;
  }
  // Facing the ball's line, a first-time shot takes it with the foot on the side it comes from.
  if (immediateShot && Abs(ANGLE_wrap(facing - g_ballSim.heading)) < 0.25f) {
    // The attack direction's sign makes the test the same at both ends. A ball moving outward from
    // its own side gives foot 0, one moving back toward the middle gives 1, and this overrides the
    // choice made above.
    const float s = AiPlayer::GetAttackDirSign(shooter);
    const bool comesAcross = g_ballSim.velocity.x * s > 0.0f;
    const bool onLeftHalf = g_ballSim.livePos.x * s > 0.0f;
    kickSide = comesAcross != onLeftHalf ? 1 : 0;
    sideLocked = 1;
  }
}

int32_t TeamShotState::GetShotFlags(float power, bool immediateShot) {
  if (!shooter) return 0;
  immediate = immediateShot ? 1 : 0;
  // Too much power turns a placed shot into an ordinary one for this word: with windowHigh 0.88, a
  // power of 0.9 loses it unless the shot is first-time. placedShot itself is unchanged.
  const bool placed = placedShot != 0 && (immediateShot || power < windowHigh);
  ChooseFoot(placed, immediateShot);
  // The bits of w belong to the kick animation and differ from the SHOT_FLAG values used in
  // speedClass: 0x10 here is the left foot, there the preferred one.
  int32_t w = kickSide == 1 ? 0x10 : 0x20;
  w += sideLocked ? 0x80 : 0x100;
  if (setPlay)
    w += 6;
  else if (placed)
    w |= 0x40;
  const int32_t preferred = AiPlayer::GetPreferredFoot(shooter);
  int32_t speedClass = immediateShot ? SHOT_FLAG_VOLLEY : 0;
  if ((kickSide == 1 && preferred != 0) || (kickSide == 0 && preferred == 0)) speedClass += SHOT_FLAG_PREFERRED;
  const float factor = SpeedFactor(speedClass, placed, power);
  const float speed = ShotSpeed(placed, power, factor, aimDistance);
  if (!placed && !setPlay && pressure == 0.0f) {
    bool hard;
    if (GetPlayerAnimValue(shooter) < 2.0f) {
      hard = speed > 30.0f && aimDistance > 544.0f;
    } else {
      const FieldGeometry& g = g_fieldGeometry;
      // At the higher anim value the shooter must be more than 992 units (864 + 128) from the goal
      // line, or more than 1056 off the centre line.
      hard = speed > 31.0f && (Abs(shooterPos.z) < g.halfLength - 864.0f - 128.0f || Abs(shooterPos.x) > 1056.0f);
    }
    if (hard) w |= 0x8;
  }
  bool soft = placed;
  // Below the window's start a hard kick is withdrawn. With power 0.3 at 900 units, a left foot
  // that is not locked gives 0x110, and 0x4 and 0x40 make it 0x154.
  if (power < windowStart) {
    w = (w & ~0x8) | 0x4;
    if (!setPlay && aimDistance < 960.0f) {
      w |= 0x40;
      soft = true;
    }
  }
  if (soft) {
    if (aimDistance < 864.0f) w |= 0x4;
    if (KeeperCharging(TEAM_opposingKeeper(shooter))) w |= 0x4;
  }
  return w;
}

int32_t TeamShotState::GetPowerUpTicks(const AiPlayer* p) const {
  if (setPlay) return 58;
  return p != nullptr && p == shooter ? powerUpTicks : 30;
}

float TeamShotState::GetPowerWindow(float* low, float* high) const {
  // Either pointer may be null when the caller wants only the width, which is 0.35 after Reset.
  if (low) *low = windowLow;
  if (high) *high = windowHigh;
  return windowHigh - windowLow;
}
