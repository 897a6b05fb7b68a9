// The match camera as a whole: options, the settings stack, parameters, events, the final clamps, and
// the random draws of the quake and shake.
#include <cmath>

#include "presentation/camera/tests/camera_fixture.h"

namespace {

using CameraOptions = CameraFixture;

// CAMERA_SCHEME takes precedence over the player's options: both levels come out at 5 although the
// options ask for 100 and 0.
TEST_F(CameraOptions, FixedSchemeIgnoresTheLevelOptions) {
  Mirelin& db = cameraTunables();
  db.SetInt("CAMERA_SCHEME", 12);
  db.SetInt("OPTIONS/CAMERA_HEIGHT", 100);
  db.SetInt("OPTIONS/CAMERA_ZOOM", 0);
  CAMERA_applyOptions();
  EXPECT_EQ(0, CAMERA_getScheme());
  EXPECT_EQ(5, CAMERA_getHeight());
  EXPECT_EQ(5, CAMERA_getZoom());
}

TEST_F(CameraOptions, SchemeAndLevelsFromTheOptions) {
  Mirelin& db = cameraTunables();
  struct Case {
    int32_t scheme, option, level;
  };
  // Options run from 0 to 100 and are rounded to the nearest ten for levels 0 to 10: 49 gives 5, 9
  // gives 1, and -5 is held at 0. A scheme outside 0..8 falls back to 0.
  for (const Case c : {Case{4, 100, 10}, Case{12, -5, 0}, Case{-1, 49, 5}, Case{8, 9, 1}}) {
    db.SetInt("OPTIONS/CAMERA", c.scheme);
    db.SetInt("OPTIONS/CAMERA_HEIGHT", c.option);
    db.SetInt("OPTIONS/CAMERA_ZOOM", c.option);
    CAMERA_applyOptions();
    EXPECT_EQ(c.scheme >= 0 && c.scheme <= 8 ? c.scheme : 0, CAMERA_getScheme()) << c.scheme;
    EXPECT_EQ(c.level, CAMERA_getHeight()) << c.option;
    EXPECT_EQ(c.level, CAMERA_getZoom()) << c.option;
  }
  // The direct setters take levels, not percentages, and clamp to the same 0..10.
  CAMERA_setHeight(40);
  CAMERA_setZoom(-3);
  EXPECT_EQ(10, CAMERA_getHeight());
  EXPECT_EQ(0, CAMERA_getZoom());
}

TEST_F(CameraOptions, ResetParametersAndTheirRange) {
  struct Case {
    int index, value;
  } defaults[] = {{1, 50}, {4, 50}, {6, 10}, {7, 50}, {9, 5}, {12, 2}, {19, 8192}, {20, 11000}, {21, 10}, {22, 10}, {23, -2}};
  for (const Case& c : defaults) EXPECT_EQ(c.value, CAMERA_getParam(c.index)) << c.index;
  // Valid indices are 0 to 26. Outside them a write is refused and a read gives 0.
  EXPECT_FALSE(CAMERA_setParam(27, 1));
  EXPECT_FALSE(CAMERA_setParam(-1, 1));
  EXPECT_EQ(0, CAMERA_getParam(27));
  // The transition speed reaches parameters 21 and 22 when the options are applied, not when the
  // tunable changes.
  cameraTunables().SetInt("CAM_TRANSITION_SPEED", 25);
  CAMERA_applyOptions();
  EXPECT_EQ(25, CAMERA_getParam(21));
  EXPECT_EQ(25, CAMERA_getParam(22));
  // Adds to parameters 18, 19 and 20 and clamps the results: 8192 - 20000 is raised to 1000, and
  // 11000 + 20000 is cut to 16384.
  CAMERA_adjustOrbit(100, -20000, 20000);
  EXPECT_EQ(100, CAMERA_getParam(18));
  EXPECT_EQ(1000, CAMERA_getParam(19));
  EXPECT_EQ(16384, CAMERA_getParam(20));
}

// A push saves the whole settings block. The test then changes a parameter, the situation and the
// effect, and the pop has to bring back all three.
TEST_F(CameraOptions, OneDeepSettingsStack) {
  EXPECT_FALSE(CAMERA_popSettings()) << "nothing pushed";
  CAMERA_setSituation(29, CAMERA_CUT);
  ASSERT_TRUE(CAMERA_pushSettings());
  // Refusing the second push protects the saved copy from being overwritten by newer settings.
  EXPECT_FALSE(CAMERA_pushSettings()) << "a second push is refused";
  CAMERA_setParam(0, 1);
  CAMERA_setSituation(32, CAMERA_CUT);
  int32_t payload[2] = {5, 2000};
  MATCHEVENT_fire(MEV_CAMERA_EFFECT_START, payload);
  EXPECT_EQ(1, settings().effectKind);
  ASSERT_TRUE(CAMERA_popSettings());
  EXPECT_EQ(29, CAMERA_getSituation());
  EXPECT_EQ(0, CAMERA_getParam(0));
  EXPECT_EQ(0, settings().effectKind);
}

TEST_F(CameraOptions, EventsSelectSituationsAndRunTheQuake) {
  MATCHEVENT_fire(MEV_PENALTY_SETUP, nullptr);
  EXPECT_EQ(23, CAMERA_getSituation());
  MATCHEVENT_fire(MEV_SET_PIECE_KICK_MOVE, nullptr);
  // Parameter 26 is the hold that freezes the taker focus.
  EXPECT_EQ(1, CAMERA_getParam(26));
  MATCHEVENT_fire(MEV_SET_PIECE_CONTACT_SOON, nullptr);
  EXPECT_EQ(0, CAMERA_getSituation());
  int32_t other[2] = {4, 2000};
  MATCHEVENT_fire(MEV_CAMERA_EFFECT_START, other);
  EXPECT_EQ(0, settings().effectKind) << "only kind 5 quakes";
  // The payload is the effect kind and its duration in milliseconds, so 2000 becomes 2.0 s.
  int32_t quake[2] = {5, 2000};
  MATCHEVENT_fire(MEV_CAMERA_EFFECT_START, quake);
  EXPECT_EQ(1, settings().effectKind);
  EXPECT_FLOAT_EQ(2.0f, settings().effectDuration);
  EXPECT_FLOAT_EQ(0.36f, camera_detail::CAMERA_quakeAmplitude());
  run(60);
  EXPECT_NEAR(1.0f, settings().effectElapsed, 1e-4);
  int32_t stop[1] = {5};
  MATCHEVENT_fire(MEV_CAMERA_EFFECT_STOP, stop);
  EXPECT_EQ(0, settings().effectKind);
  // A quake ends by itself once its time is up.
  MATCHEVENT_fire(MEV_CAMERA_EFFECT_START, quake);
  // 122 updates are 2.03 s, just past the duration.
  run(122);
  EXPECT_EQ(0, settings().effectKind);
}

// The record has lens 0, near plane 1 and far plane 3. The lens is raised to 0.0001 and the near
// plane to 5; the far plane would then lie in front of the near one, so it moves to 6, one unit
// beyond.
TEST_F(CameraOptions, FinalClampsRepairADegenerateShot) {
  custom(0, 0, 0, 2, "Bad", nullptr, 0);
  run(1);
  const CameraView& v = *CAMERA_getCameraView();
  EXPECT_FLOAT_EQ(0.0001f, v.lens);
  EXPECT_FLOAT_EQ(5.0f, v.nearPlane);
  EXPECT_FLOAT_EQ(6.0f, v.farPlane);
  const float* f = CAMERA_getView();
  // The float view carries the heading at index 10.
  EXPECT_FLOAT_EQ(v.heading, f[10]);
}

TEST_F(CameraOptions, CrowdNetsFollowTheSchemeAndTheReplay) {
  cameraTunables().SetInt("OPTIONS/CAMERA", 1);
  CAMERA_applyOptions();
  EXPECT_EQ(0, host.CrowdNetsSetting()) << "scheme 1 hides them";
  // Taken after the options have been applied, so the later comparison counts just the request
  // made by switching to situation 32.
  const int32_t refreshes = host.refreshes;
  CAMERA_setSituation(32, CAMERA_CUT);
  EXPECT_EQ(1, host.CrowdNetsSetting()) << "a replay always shows them";
  EXPECT_EQ(refreshes + 1, host.refreshes);
  CAMERA_setScheme(0);
  CAMERA_setSituation(0, CAMERA_CUT);
  EXPECT_EQ(1, host.CrowdNetsSetting());
  // Scheme 0 showed the nets a moment ago, so the change comes from the replay alone.
  host.replaying = true;
  CAMERA_setSituation(0, CAMERA_CUT);
  EXPECT_EQ(0, host.CrowdNetsSetting()) << "hidden while a replay plays back outside situation 32";
}

// A zero time step must leave the simulation's random state untouched, or pausing would change the
// draws that follow. Shake and quake are both set up, so either one drawing during the pause would
// show in the comparison.
TEST_F(CameraOptions, PausedUpdatesEvaluateButDrawNothing) {
  custom(16, 0, 0, 2, "P1", nullptr, 5);
  CAMERA_setParam(15, 1);
  CAMERA_setParam(16, 1);
  CAMERA_setParam(17, 10);
  int32_t quake[2] = {5, 3000};
  MATCHEVENT_fire(MEV_CAMERA_EFFECT_START, quake);
  const float clock = settings().clock;
  const SimRandState before = SIMRAND_getState();
  host.ball = {400, 0, 0};
  // Five updates with dt 0: the clock stands still while the stages still run.
  run(5, 0.0f);
  SimRandState after = SIMRAND_getState();
  EXPECT_EQ(0, std::memcmp(&before, &after, sizeof before)) << "a pause draws nothing";
  EXPECT_FLOAT_EQ(clock, settings().clock);
  EXPECT_FLOAT_EQ(-3000.0f, settings().shotView.eyeX) << "the shot is still evaluated";
  run(1);
  after = SIMRAND_getState();
  EXPECT_NE(0, std::memcmp(&before, &after, sizeof before)) << "a running shake draws";
  // Parameter 16 asks for a restart of the shake and is cleared once that has been acted on.
  EXPECT_EQ(0, CAMERA_getParam(16)) << "the restart is taken once";
}

// The second trace starts from the state the first one left behind, so equal results also show
// that reseeding, applying the options and cutting bring back the whole starting state.
TEST_F(CameraOptions, SameInputsGiveTheSameViews) {
  auto trace = [&]() {
    SIMRAND_seed(3);
    CAMERA_applyOptions();
    CAMERA_setSituation(0, CAMERA_CUT);
    CAMERA_setParam(15, 1);
    std::vector<float> out;
    for (int i = 0; i < 200; ++i) {
      // The ball's path depends on the loop index alone, which makes the inputs of both traces
      // identical.
      host.ball = {static_cast<float>(i * 7), 0, static_cast<float>(-i * 11)};
      host.ballVelocity = {7, 0, -11};
      CAMERA_update(1.0f / 60.0f);
      const float* v = CAMERA_getView();
      // Twelve floats per update over 200 updates make 2400 values for each trace.
      out.insert(out.end(), v, v + 12);
    }
    return out;
  };
  const std::vector<float> a = trace(), b = trace();
  // Compares exactly, without a tolerance, since repeatable means the same floats.
  EXPECT_EQ(a, b);
}

}  // namespace
