// The focus, bound, motion and shot stages, and the situation set-ups of the schemes.
#include <cmath>
#include <cstring>

#include "presentation/camera/tests/camera_fixture.h"

namespace {

using CameraStages = CameraFixture;

// With kinds 12 and 14 the sign of the ball's z picks the end, and kind 14 also takes the
// touchline from the sign of x. Kind 16 is the ball itself and kind 0 the origin.
TEST_F(CameraStages, FocusSpotsAndCorners) {
  struct Case {
    int32_t kind;
    Vec3 ball;
    Vec3 expected;
  };
  const float w = host.PitchHalfWidth(), l = host.PitchHalfLength();
  const Case cases[] = {
      {12, {100, 0, 0}, {0, 0, -(l - 576)}},   // on the halfway line: the -z spot
      {12, {100, 0, 1}, {0, 0, l - 576}},
      {14, {10, 0, 0}, {w, 0, -l}},           // z <= 0 counts as the -z end
      {14, {-10, 0, 5}, {-w, 0, l}},
      {16, {1, 2, 3}, {1, 2, 3}},
      {0, {1, 2, 3}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    host.ball = c.ball;
    // A cut with bound 0 and no records leaves the focus stage as the part under test.
    custom(c.kind, 0, 0, 34, nullptr, nullptr, 0);
    run(1);
    EXPECT_FLOAT_EQ(c.expected.x, settings().focusPoint.x) << c.kind;
    EXPECT_FLOAT_EQ(c.expected.z, settings().focusPoint.z) << c.kind;
  }
}

// The slide is worked out on squared distances. At 320 the fraction is (102400 - 57600) / (160000
// - 57600) = 0.4375, the ball's weight (1 + 0.4375) / 2 = 0.71875, and the point 320 * 0.28125 =
// 90. The ball's weight is one half at 240 and one at 400, so the point does not jump at either
// limit.
TEST_F(CameraStages, TakerFocusWeightsAndHold) {
  host.taker = fakePlayer(0);
  host.ball = {0, 0, 0};
  struct Case {
    float takerX, expectedX;
  };
  // Within 240 the point is halfway; from 240 to 400 it slides to the ball; beyond, the ball.
  for (const Case c : {Case{200, 100}, Case{320, 320 * (1 - (1 + (102400.0f - 57600) / 102400) * 0.5f)}, Case{500, 0}}) {
    host.positions[host.taker] = {c.takerX, 0, 0};
    custom(23, 0, 0, 34, nullptr, nullptr, 0);
    run(1);
    EXPECT_NEAR(c.expectedX, settings().focusPoint.x, 1e-3) << c.takerX;
  }
  // Parameter 26 freezes the point. The last case left it at 0, and a taker at 200 would otherwise
  // move it to 100.
  CAMERA_setParam(26, 1);
  host.positions[host.taker] = {200, 0, 0};
  run(1);
  EXPECT_NEAR(0, settings().focusPoint.x, 1e-3) << "held: the last point stays";
}

TEST_F(CameraStages, LookAheadIsClampedAndIgnoresSmallChanges) {
  host.ballVelocity = {100, 0, 0};
  // The last focus argument packs two numbers: its low 16 bits hold 350, the limit the offset is
  // clamped to, and the upper half holds 20. The 60 before it is the blend's length in updates.
  settings().SetCustomSituation(CAMERA_CUT, 20, 60, 20 << 16 | 350, 0, 0, 0, 34, nullptr, nullptr, 0, 0, 0);
  run(61);
  EXPECT_NEAR(350.0f, settings().focusPoint.x, 1e-3) << "the offset is clamped to the limit after its 60 updates";
  // A restarted blend would bring progress below 1, so a value still at 1 shows that the small
  // change in z was ignored.
  host.ballVelocity = {100, 0, 0.1f};
  run(1);
  EXPECT_FLOAT_EQ(1.0f, settings().look.progress) << "a change below 0.2 keeps the blend";
}

// Bound kind 4 lets the point leave the pitch for a while, then locks it at the edge. The lock
// holds even when the ball returns to the centre; setting the bound up again is what releases it.
TEST_F(CameraStages, LockOutWaitsAHundredUpdates) {
  host.ball = {5000, 0, 0};
  custom(16, 4, 0, 34, nullptr, nullptr, 0);
  run(100);
  EXPECT_FALSE(settings().locked) << "not on the 100th update";
  // Before the lock the bounded point follows the ball outside the pitch unchanged.
  EXPECT_FLOAT_EQ(5000, settings().boundedPoint.x);
  run(1);
  EXPECT_TRUE(settings().locked) << "on the 101st";
  EXPECT_FLOAT_EQ(host.PitchHalfWidth(), settings().boundedPoint.x);
  host.ball = {0, 0, 0};
  run(1);
  EXPECT_FLOAT_EQ(host.PitchHalfWidth(), settings().boundedPoint.x) << "locked until the bound is set again";
}

// The box is dragged just far enough to keep the ball on its edge, so after a jump from 0 to 1000
// its centre stops one half-size short: 952, 984 and 968 for the three cases.
TEST_F(CameraStages, MovingBoxSizes) {
  struct Case {
    int32_t argument, overrideBox;
    float box;
  };
  for (const Case c : {Case{0, -1, 48}, Case{1, -1, 16}, Case{1, 2, 32}}) {
    // The override stays set once written, so the case that uses it has to be last.
    if (c.overrideBox >= 0) cameraTunables().SetInt("CAM_OVERRIDE_BOUNDING_BOX", c.overrideBox);
    // The first update after the cut centres the box on the ball at 0, which gives the jump a
    // known start.
    host.ball = {0, 0, 0};
    custom(16, 5, c.argument, 34, nullptr, nullptr, 0);
    run(1);
    host.ball = {1000, 0, 0};
    run(1);
    EXPECT_FLOAT_EQ(1000 - c.box, settings().boxCentre.x) << c.argument;
  }
}

// The blended goal (before the spring) at the moment a 5 s blend from P1 to P2 is halfway through.
float blendAtHalfway(int32_t curve) {
  CameraSettings& s = *CAMERA_getSettings();
  // Cuts to P1 and runs ten seconds, so that the blend begins from a settled view.
  s.SetCustomSituation(CAMERA_CUT, 0, 0, 0, 0, 0, 0, 2, "P1", nullptr, 2, 0, 0);
  for (int i = 0; i < 600; ++i) CAMERA_update(1.0f / 60.0f);
  // Parameter 1 is in tenths of a second, so 50 means 5 s or 300 updates. It is set before the
  // blended set-up that uses it.
  CAMERA_setParam(1, 50);
  CAMERA_setParam(2, curve);
  s.SetCustomSituation(CAMERA_BLEND, 0, 0, 0, 0, 0, 0, 2, "P2", nullptr, 2, 0, 0);
  // The first update starts the blend at 0, so 151 updates put it 150 of 300 steps along. On the
  // linear curve one step is 4 units, so being one update off would miss the tolerance of 0.5.
  for (int i = 0; i < 151; ++i) CAMERA_update(1.0f / 60.0f);
  return s.goal[2];  // eye z: 0 in P1, 1200 in P2
}

// Both curves pass through the midpoint: smoothstep gives 3 * 0.25 - 2 * 0.125 = 0.5 there. The
// test therefore checks the timing and not which curve is in use.
TEST_F(CameraStages, OneLegBlendIsHalfwayAtHalfTime) {
  EXPECT_NEAR(600.0f, blendAtHalfway(0), 0.5f) << "smoothstep";
  EXPECT_NEAR(600.0f, blendAtHalfway(1), 0.5f) << "linear";
}

TEST_F(CameraStages, StiffnessRecoversAfterAHolderChange) {
  custom(19, 0, 0, 34, nullptr, nullptr, 2);
  run(2);
  EXPECT_FLOAT_EQ(10.0f, settings().stiffness);
  // Going from no holder to a player counts as a change and drops the stiffness below a quarter of
  // its full 10.
  host.holder = fakePlayer(1);
  run(1);
  EXPECT_LT(settings().stiffness, 2.5f);
  run(150);
  EXPECT_LT(settings().stiffness, 10.0f) << "151 updates";
  run(1);
  EXPECT_FLOAT_EQ(10.0f, settings().stiffness) << "152 updates";
}

TEST_F(CameraStages, SpringMovesASixthPerUpdate) {
  custom(0, 0, 0, 2, "P1", nullptr, 2);
  run(1);
  EXPECT_FLOAT_EQ(0.0f, settings().value[2]) << "starts at the shot";
  custom(0, 0, 0, 2, "P2", nullptr, 2, CAMERA_KEEP);
  // Cleared so that this update runs the spring; with the flag set the value would start at the
  // shot, as it did for P1.
  settings().firstMotion = false;
  run(1);
  // From rest, the goal 1200 away with slope s = (0 - 1200) / h: x = x + c2 h^2 + c3 h^3 with h = 1/6.
  const float h = 10.0f / 60.0f, d = 1200.0f, sl = -d / h;
  const float c2 = 3 * d - sl, c3 = sl - 2 * d;
  // With the numbers put in: sl = -7200, c2 = 10800 and c3 = -9600, so the step is 300 - 44.44 =
  // 255.56 of the 1200.
  EXPECT_NEAR(c2 * h * h + c3 * h * h * h, settings().value[2], 0.05f);
}

// ---- Shots

TEST_F(CameraStages, PossessionSideMovesInAHundredUpdates) {
  // The weight runs from 0, the second record, to 1000, the first, according to the holder's
  // direction. It moves 10 per update, so 99 updates reach 990 and the next one arrives.
  host.holder = fakePlayer(0);
  host.directions[host.holder] = 0;
  custom(0, 0, 0, 3, "P1", "P2", 0);
  run(1);
  EXPECT_EQ(0, settings().possessionWeight) << "snaps on the first frame";
  EXPECT_FLOAT_EQ(1200.0f, settings().shotView.eyeZ) << "the second record";
  host.directions[host.holder] = 1;
  run(99);
  EXPECT_EQ(990, settings().possessionWeight);
  run(1);
  EXPECT_EQ(1000, settings().possessionWeight);
  EXPECT_FLOAT_EQ(0.0f, settings().shotView.eyeZ) << "the first record after 100 updates";
  // The same kinds again, but as a cut: the weight takes its end value at once instead of counting
  // down from 1000.
  custom(0, 0, 0, 3, "P1", "P2", 0);
  host.directions[host.holder] = 0;
  run(1);
  EXPECT_EQ(0, settings().possessionWeight) << "setting the kind again jumps";
}

TEST_F(CameraStages, MirrorShotHalfway) {
  host.holder = fakePlayer(0);
  host.directions[host.holder] = 1;
  custom(0, 0, 0, 4, "P2", nullptr, 0);
  run(1);
  EXPECT_FLOAT_EQ(1200.0f, settings().shotView.eyeZ);
  // Puts the weight halfway by hand, so that the view is 0.5 * 1200 + 0.5 * -1200 = 0 in eye z.
  settings().possessionWeight = 500;
  host.directions[host.holder] = 2;  // towards neither end: the weight stays
  // Brings the stored direction in line with the host's, so the update sees no change of direction
  // that could move the weight; parameter 21 at 0 takes away its step too.
  settings().possessionDirection = 2;
  CAMERA_setParam(21, 0);
  run(1);
  EXPECT_NEAR(0.0f, settings().shotView.eyeZ, 1e-3) << "halfway between the shot and its mirror image";
  EXPECT_FLOAT_EQ(0.0f, settings().shotView.roll);
}

TEST_F(CameraStages, TimedShotHoldsBlendsAndArrives) {
  custom(0, 0, 0, 10, "P1", "P2", 0);
  // Parameters 6 and 7 are the hold and the blend in tenths of a second: 0.5 s and then 2.5 s.
  CAMERA_setParam(6, 5);
  CAMERA_setParam(7, 25);
  struct Step {
    int updates;
    float eyeZ;
  };
  // Held for 0.5 s, halfway at 1.75 s, arrived at 3.0 s.
  for (const Step st : {Step{29, 0.0f}, Step{76, 600.0f}, Step{75, 1200.0f}}) {
    run(st.updates);
    EXPECT_NEAR(st.eyeZ, settings().shotView.eyeZ, 2.0f) << settings().clock - settings().timedStart;
  }
}

// Level 3 is the unzoomed baseline. Level 5 is two steps above it, so the target moves 2/7 of the
// way to the bounded point and the lens narrows by a quarter of that share, 1/14. Scheme 4 also
// shifts the eye along z by as much as the target.
TEST_F(CameraStages, ZoomNarrowsTheLensAndMovesTheTarget) {
  cameraTunables().SetFloat("CAMERA_ZOOM_MODIFIER", 1.0f);
  // Off centre in both x and z, so that a shift of the target shows on each axis.
  host.ball = {300, 0, 600};
  // The order matters: applying the options sets the zoom level from its own tunable, so
  // CAMERA_setZoom has to follow it, and the cut then starts the situation afresh under the new
  // scheme.
  auto shotAt = [&](int32_t scheme, int32_t zoom) {
    cameraTunables().SetInt("OPTIONS/CAMERA", scheme);
    CAMERA_applyOptions();
    CAMERA_setZoom(zoom);
    CAMERA_setSituation(0, CAMERA_CUT);
    run(1);
    return std::make_pair(settings().shotView, settings().boundedPoint);
  };
  for (int32_t scheme : {0, 4}) {
    const auto [plain, p] = shotAt(scheme, 3);
    const CameraView zoomed = shotAt(scheme, 5).first;
    EXPECT_NEAR(plain.lens * (1.0f - 1.0f / 14.0f), zoomed.lens, 1e-5) << scheme;
    EXPECT_NEAR(plain.targetX + (p.x - plain.targetX) * 2.0f / 7.0f, zoomed.targetX, 1e-3) << scheme;
    EXPECT_NEAR(plain.targetZ + (p.z - plain.targetZ) * 2.0f / 7.0f, zoomed.targetZ, 1e-3) << scheme;
    EXPECT_FLOAT_EQ(plain.eyeX, zoomed.eyeX) << scheme;
    const float eyeMove = scheme == 4 ? (p.z - plain.targetZ) * 2.0f / 7.0f : 0.0f;
    EXPECT_NEAR(plain.eyeZ + eyeMove, zoomed.eyeZ, 1e-3) << scheme;
  }
  cameraTunables().SetInt("OPTIONS/CAMERA", 0);
  shotAt(0, 3);
  // Compares levels 9 and 3 within the same situation; equal lenses mean the level is ignored
  // there.
  CAMERA_setSituation(3, CAMERA_CUT);
  CAMERA_setZoom(9);
  run(1);
  const CameraView throwIn = settings().shotView;
  CAMERA_setZoom(3);
  run(1);
  EXPECT_FLOAT_EQ(settings().shotView.lens, throwIn.lens) << "no zoom in situation 3";
}

// ---- Set-ups

TEST_F(CameraStages, ThrowInsUseEachSchemesOwnShot) {
  // Schemes 0 to 8 bring a shot of their own, while 9 to 12 share kind 31. The kinds are filled in
  // by CAMERA_setSituation itself, so no update is needed before reading them.
  for (int32_t scheme = 0; scheme <= 12; ++scheme) {
    CAMERA_setScheme(scheme);
    CAMERA_setSituation(2, CAMERA_CUT);
    const bool own = scheme <= 8;
    EXPECT_EQ(own, settings().shotKind != 31) << scheme;
    EXPECT_EQ(15, settings().focusKind) << scheme;
  }
}

TEST_F(CameraStages, ActionSchemeUsesASmallBox) {
  CAMERA_setScheme(3);
  CAMERA_setSituation(0, CAMERA_CUT);
  EXPECT_EQ(5, settings().boundKind);
  // Bound argument 1 selects the half-size of 16 that the last expectation subtracts.
  EXPECT_EQ(1, settings().boundA);
  host.ball = {0, 0, 0};
  run(1);
  host.ball = {800, 0, 0};
  run(1);
  EXPECT_FLOAT_EQ(800 - 16, settings().boxCentre.x);
}

TEST_F(CameraStages, SituationRecipes) {
  CAMERA_setScheme(0);
  // Situation 30 overwrites parameter 1 with 2 tenths of a second, and the blend takes its
  // duration from that.
  CAMERA_setSituation(30, CAMERA_BLEND);
  EXPECT_EQ(2, CAMERA_getParam(1)) << "a 0.2 s blend";
  EXPECT_NEAR(0.2f, settings().oneLeg.duration, 1e-6);
  CAMERA_setSituation(24, CAMERA_CUT);
  EXPECT_EQ(120, CAMERA_getParam(7));
  // The fixture's file has no record of this name; the set-up stores it all the same.
  EXPECT_STREQ("Penalty Zoom New", settings().secondName);
  // An unknown number changes nothing but the stored situation, so the names from situation 24 are
  // still in place.
  CAMERA_setSituation(40, CAMERA_CUT);
  EXPECT_EQ(40, CAMERA_getSituation()) << "stored, nothing set up";
  EXPECT_STREQ("Penalty Zoom New", settings().secondName);
}

TEST_F(CameraStages, WalkCameraPassesThroughTheSchemesWaypoint) {
  CAMERA_setScheme(0);
  CAMERA_setSituation(0, CAMERA_CUT);
  // Gives the blend a running view to leave from.
  run(30);
  CAMERA_setSituation(33, CAMERA_BLEND_WAYPOINT);
  EXPECT_STREQ("Mid Walk Cam Broad", settings().waypointName);
  EXPECT_STREQ("Walk Cam Broad", settings().firstName);
  EXPECT_FLOAT_EQ(1234.0f, settings().twoLeg.waypoint.eyeX);
  // The scheme's records have their eye at x = -3000 and the walk camera ends at -800, so a direct
  // path would stay about 2000 short of 1234. Coming within 30 is possible just by way of the
  // waypoint.
  float nearest = 1e9f;
  for (int i = 0; i < 300; ++i) {
    run(1);
    // Samples the goal after each update, because the path touches the waypoint in passing and
    // ends elsewhere.
    nearest = std::fmin(nearest, std::fabs(settings().goal[0] - 1234.0f));
  }
  EXPECT_LT(nearest, 30.0f) << "the path reaches the waypoint";
}

TEST_F(CameraStages, CustomSetupSkipsKindsOutOfRange) {
  custom(16, 3, 48, 2, "P1", nullptr, 2);
  // Bound 0 and motion 0 are valid kinds and replace the earlier ones. Shot 40 is outside 0..34,
  // so that stage is skipped together with its record name, and P1 stays.
  settings().SetCustomSituation(CAMERA_CUT, 12, 0, 0, 0, 0, 0, 40, "P2", nullptr, 0, 0, 0);
  // 26 is the situation number reported after a custom set-up.
  EXPECT_EQ(26, CAMERA_getSituation());
  EXPECT_EQ(12, settings().focusKind);
  EXPECT_EQ(0, settings().boundKind);
  EXPECT_EQ(0, settings().motionKind);
  EXPECT_EQ(2, settings().shotKind) << "shot kind 40 leaves the shot as it was";
  EXPECT_STREQ("P1", settings().firstName);
}

TEST_F(CameraStages, EyeNeverGoesBelowTheGround) {
  custom(0, 0, 0, 34, nullptr, nullptr, 0);
  // Written straight into the shot's view; the lift to 0.0001 shows in the final camera view.
  settings().shotView.eyeY = -5;
  run(1);
  EXPECT_FLOAT_EQ(0.0001f, CAMERA_getCameraView()->eyeY);
}

// ---- Debug cameras

TEST_F(CameraStages, FreeCameraFliesWithTheKeys) {
  cameraTunables().SetInt("ALLOW_DEBUG_FREE_CAM", 1);
  CAMERA_setScheme(9);
  run(1);
  EXPECT_EQ(1, host.paused);
  // Holds down a single key for one update and returns the distance the eye travelled. The high
  // bit 0x80 marks a key as down, as in a Windows key state array.
  auto moved = [&](int key) {
    std::memset(host.keys, 0, sizeof host.keys);
    host.keys[key] = 0x80;
    // A copy, since the pointer leads to the live view that the next update overwrites.
    const CameraView before = *CAMERA_getCameraView();
    run(1);
    const CameraView& after = *CAMERA_getCameraView();
    return std::sqrt((after.eyeX - before.eyeX) * (after.eyeX - before.eyeX) +
                     (after.eyeY - before.eyeY) * (after.eyeY - before.eyeY) +
                     (after.eyeZ - before.eyeZ) * (after.eyeZ - before.eyeZ));
  };
  EXPECT_FLOAT_EQ(0.0f, moved(0x26)) << "no window: it stands still";
  host.active = true;
  EXPECT_NEAR(5.1f, moved(0x26), 1e-3) << "up arrow";
  EXPECT_NEAR(1.0f, moved('W'), 1e-4) << "W alone";
  EXPECT_NEAR(5.0f, moved('X'), 1e-4) << "X rises";
  CAMERA_setScheme(0);
  EXPECT_EQ(0, host.paused) << "leaving the scheme unpauses";
}

TEST_F(CameraStages, DebugOverrideFromTunables) {
  Mirelin& db = cameraTunables();
  // The override takes effect at exactly 1. With 2 the pitch keeps its default and the debug
  // camera tunable is not written.
  db.SetInt("CAMERA/OVERRIDE", 2);
  db.SetFloat("CAMERA/PITCH", 30.0f);
  CAMERA_initDebugOverride();
  EXPECT_FLOAT_EQ(15.56f, CAMERA_getDebugOverride().pitch) << "2 has no effect";
  EXPECT_EQ(0u, host.setInts.count("USE_DEBUG_CAMERA"));
  db.SetInt("CAMERA/OVERRIDE", 1);
  CAMERA_initDebugOverride();
  EXPECT_FLOAT_EQ(30.0f, CAMERA_getDebugOverride().pitch);
  EXPECT_EQ(1, host.setInts["USE_DEBUG_CAMERA"]);
  // CAMERA/OVERRIDE is still 1 here, so this checks which of the two takes precedence: the pitch
  // goes to 90 and not to the tunable's 30.
  db.SetInt("PITCH_SHADOW_CAPTURE", 1);
  CAMERA_initDebugOverride();
  EXPECT_FLOAT_EQ(90.0f, CAMERA_getDebugOverride().pitch) << "the shadow capture wins";
  EXPECT_FLOAT_EQ(3400.0f, CAMERA_getDebugOverride().y);
  float lens = 0, nearPlane = 0;
  // An output that is not wanted may be null.
  CAMERA_getOverrideLens(&lens, &nearPlane, nullptr);
  EXPECT_NEAR(M_PI / 2, lens, 1e-5);
  float m[16];
  // With all angles at zero the position appears negated in the translation elements: x = 1 gives
  // -1 at index 12 and z = 3 gives -3 at index 14.
  CAMERA_viewMatrixFromAngles(0, 0, 0, {1, 2, 3}, m);
  EXPECT_FLOAT_EQ(-1, m[12]);
  EXPECT_FLOAT_EQ(-3, m[14]);
}

}  // namespace

namespace {

using CameraShots = CameraFixture;

TEST_F(CameraShots, TouchlineShotKeepsTheFirstRecordNearTheLine) {
  // Sets the weight's goal to its full 1000, so a weight still at 0 comes from the ball being near
  // the line.
  CAMERA_setParam(24, 1000);
  host.ball = {host.PitchHalfWidth() - 100, 0, 0};
  custom(16, 0, 0, 12, "P1", "P2", 0);
  run(20);
  EXPECT_EQ(0, settings().touchlineWeight);
  EXPECT_FLOAT_EQ(0.0f, settings().shotView.eyeZ) << "the first record only";
  host.ball = {0, 0, 0};
  run(10);
  // The weight counts in thousandths: ten updates of 10 each make 100.
  EXPECT_EQ(100, settings().touchlineWeight) << "0.01 per update towards parameter 24";
}

// Without a subject the shot lasts 15 frames; with one it lasts as long as the clip, capped at
// 600.
TEST_F(CameraShots, SubjectFollowEndsWithItsClipOrAt600Frames) {
  struct Case {
    int32_t clip, doneAt;
  };
  for (const Case c : {Case{0, 15}, Case{40, 40}, Case{1000, 600}}) {
    AiPlayer* subject = fakePlayer(3);
    host.subjects[5] = subject;
    host.clipFrames[subject] = c.clip;
    // Parameter 8 picks the subject kind. The host knows just kind 5, so 0 yields no player.
    CAMERA_setParam(8, c.clip == 0 ? 0 : 5);
    custom(0, 0, 0, 14, nullptr, nullptr, 2);
    run(c.doneAt);
    EXPECT_FALSE(settings().subjectDone) << c.clip;
    // The update after the last counted frame sets the flag and leaves the counter where it is.
    run(1);
    EXPECT_TRUE(settings().subjectDone) << c.clip;
    EXPECT_EQ(c.doneAt, settings().frameCounter) << "the counter stops with the shot";
  }
}

TEST_F(CameraShots, ThrowInCameraRisesToItsHeight) {
  host.taker = fakePlayer(2);
  // Taker, restart point and ball share one spot on the -x touchline.
  host.positions[host.taker] = {-host.PitchHalfWidth(), 0, 100};
  host.directions[host.taker] = 1;
  host.restartPoint = {-host.PitchHalfWidth(), 0, 100};
  host.ball = {-host.PitchHalfWidth(), 0, 100};
  custom(16, 0, 0, 31, nullptr, nullptr, 0);
  run(1);
  EXPECT_FLOAT_EQ(78.4f, settings().shotView.eyeY) << "starts 8 lower";
  EXPECT_FLOAT_EQ(88.0f, settings().shotView.targetY);
  EXPECT_EQ(-120, settings().workingCull);
  run(80);
  EXPECT_FLOAT_EQ(86.4f, settings().shotView.eyeY) << "at its height after 80 frames";
  // Losing the taker in mid-shot must not move the view, so the last one is kept.
  host.taker = nullptr;
  const CameraView kept = settings().shotView;
  run(1);
  EXPECT_FLOAT_EQ(kept.eyeX, settings().shotView.eyeX) << "without a taker the view stays";
}

TEST_F(CameraShots, BuiltInShots) {
  // The orbit keeps its eye over the pitch's margin.
  host.ball = {host.PitchHalfWidth() + 500, 0, 0};
  custom(16, 0, 0, 15, nullptr, nullptr, 0);
  // Angles here are in units of 1/65536 turn, so 16384 is a quarter turn and 8192 an eighth. The
  // lens expectation converts the default 11000 of parameter 20 in the same way, to about 1.05
  // radians.
  CAMERA_setParam(18, 16384);
  CAMERA_setParam(19, 8192);
  run(1);
  EXPECT_LE(std::fabs(settings().shotView.eyeX), host.PitchHalfWidth() + 32);
  EXPECT_NEAR(11000 * 2 * M_PI / 65536, settings().shotView.lens, 1e-5);
  // The fly-over starts at a quarter turn and sweeps its target.
  custom(0, 0, 0, 33, nullptr, nullptr, 0);
  run(1);
  EXPECT_NEAR(1000.0f, settings().shotView.targetX, 0.01f);
  EXPECT_NEAR(2300.0f, settings().shotView.targetZ, 0.01f);
  // Straight down over the point.
  custom(16, 0, 0, 1, nullptr, nullptr, 0);
  run(1);
  EXPECT_FLOAT_EQ(host.PitchHalfWidth() * 2 / 3, settings().shotView.eyeY);
  EXPECT_FLOAT_EQ(settings().shotView.targetX, settings().shotView.eyeX);
  // A kind outside 0..34 (through the shot stage directly) gives the origin view.
  settings().shotKind = 50;
  run(1);
  EXPECT_FLOAT_EQ(0.0f, settings().shotView.eyeY);
  EXPECT_NEAR(M_PI / 8, settings().shotView.lens, 1e-6);
}

TEST_F(CameraShots, WideThrowInLensInSideSchemes) {
  host.holder = fakePlayer(0);
  host.directions[host.holder] = 1;
  // In game state 1, scheme 1 replaces the record's lens of 0.5 with a quarter of pi, while scheme
  // 0 keeps it.
  host.gameState = 1;
  for (int32_t scheme : {0, 1}) {
    CAMERA_setScheme(scheme);
    custom(0, 0, 0, 4, "P1", nullptr, 0);
    run(1);
    EXPECT_FLOAT_EQ(scheme == 1 ? 0.7853982f : 0.5f, settings().shotView.lens) << scheme;
  }
}

}  // namespace
