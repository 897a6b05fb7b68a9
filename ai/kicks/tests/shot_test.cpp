// The shot model: the aim, the placed-shot roll, the power-up, the contact, the launch rules and the
// shot-on-goal estimates. Team 0 attacks the goal at z = +2800; its player 9 shoots from in front of it.
#include <gtest/gtest.h>

#include <cmath>

#include "ai/defence/interface.h"
#include "ai/kicks/interface.h"
#include "ai/kicks/tests/kick_fixture.h"
#include "match/analysis/difficulty.h"
#include "match/analysis/stats.h"
#include "match/core/engine_state.h"
#include "match/rules/clock.h"

namespace {

class Shot : public kicktest::TwoSides {
 protected:
  void SetUp() override {
    TwoSides::SetUp();
    GK_resetAll();
    SHOT_releaseStates();
    shooter_ = TEAM_getPlayer(0, 9);
    keeper_ = TEAM_getPlayer(1, 0);
    ASSERT_NE(shooter_, nullptr);
    ASSERT_NE(keeper_, nullptr);
    state_ = TeamShotState::ForTeam(0);
    ASSERT_NE(state_, nullptr);
    SetAccuracy(60);
    // The keeper far off his goal unless a test puts him in it.
    Place(keeper_, {-1500.0f, 0.0f, 0.0f});
  }
  void TearDown() override {
    SHOT_releaseStates();
    GK_resetAll();
    TwoSides::TearDown();
  }
  void SetAccuracy(int32_t v) {
    for (int32_t i : {8, 15, 16, 36}) shooter_->Entry()->SetMatchAttribute(i, v);
  }
  // The shooter and the ball at (x, goal line - depth), facing the goal.
  void StandAt(float x, float depth) {
    const Vec3 at{x, 0.0f, g_fieldGeometry.halfLength - depth};
    Place(shooter_, at);
    BALL_placeAt(&at, false);
  }
  void Prepare(float heading, bool immediate = false, bool setPlay = false) {
    state_->BeginPowerUp(shooter_, heading, setPlay);
    state_->Release(shooter_, heading, 0.0f, immediate, setPlay, 0.0f);
  }
  AiPlayer* shooter_ = nullptr;
  AiPlayer* keeper_ = nullptr;
  TeamShotState* state_ = nullptr;
};

float headingOf(const Vec3& v) { return MATH_atan2(v.x, v.z); }

TEST_F(Shot, NewModelAimsBesideAKeeperInGoalAndAtTheMiddleOtherwise) {
  const float gw = 201.408f;
  const float line = g_fieldGeometry.halfLength;
  const struct {
    Vec3 keeper;
    float aimedHeading;
    float aimX;
  } cases[] = {
      {{50.0f, 0.0f, line - 20.0f}, -0.02f, 50.0f + 0.75f * (-gw - 50.0f)},  // toward the post he leaves open
      {{50.0f, 0.0f, line - 20.0f}, 0.02f, 50.0f + 0.75f * (gw - 50.0f)},
      {{50.0f, 0.0f, line - 900.0f}, -0.02f, 0.0f},  // further up the pitch than the ball
      {{300.0f, 0.0f, line - 20.0f}, -0.02f, 0.0f},  // outside the posts
  };
  for (const auto& c : cases) {
    Place(keeper_, c.keeper);
    StandAt(0.0f, 800.0f);
    Prepare(c.aimedHeading);
    EXPECT_NEAR(state_->GetAimX(), c.aimX, 0.01f) << c.keeper.x << ", " << c.keeper.z;
    EXPECT_NEAR(state_->GetAimHeading(), MATH_atan2(c.aimX, 800.0f), 1e-4f);
  }
}

TEST_F(Shot, PlacedShotRollByDistance) {
  const struct {
    float depth;
    bool immediate;
    int32_t placedOf20;  // 20 releases
  } cases[] = {{1000.0f, true, 0}, {800.0f, true, 20}, {800.0f, false, 20}, {2400.0f, false, 0}};
  for (const auto& c : cases) {
    int32_t placed = 0;
    for (int32_t i = 0; i < 20; ++i) {
      StandAt(100.0f, c.depth);
      Prepare(0.0f, c.immediate);
      placed += state_->placedShot;
    }
    EXPECT_EQ(placed, c.placedOf20) << c.depth << (c.immediate ? " first time" : "");
  }
}

TEST_F(Shot, OldModelForcedWideGoesOutsideThePostOnTheAimsSide) {
  tunables_.Set("OLD_SHOOTING_MODEL", 1);
  tunables_.Set("SHOT_FORCE_WIDE", 1);
  StandAt(0.0f, 800.0f);
  Prepare(0.01f);
  EXPECT_FLOAT_EQ(state_->aimPointX, 201.408f + 150.0f);
  EXPECT_EQ(state_->placedShot, 0);
  Prepare(-0.01f);
  EXPECT_FLOAT_EQ(state_->aimPointX, -(201.408f + 150.0f));
  // Online the key reads as absent: the old rule's own aim, within the pitch.
  g_aiEngine.online = 1;
  Prepare(0.01f);
  g_aiEngine.online = 0;
  EXPECT_LT(state_->aimPointX, 201.408f + 150.0f);
}

TEST_F(Shot, PowerUpTicks) {
  StandAt(0.0f, 800.0f);
  g_ballSim.velocity = {0.0f, 0.0f, -12.0f};
  Prepare(0.0f, true);
  EXPECT_EQ(state_->GetPowerUpTicks(shooter_), 58);
  Prepare(0.0f, false);
  EXPECT_EQ(state_->GetPowerUpTicks(shooter_), 30);
  EXPECT_EQ(state_->GetPowerUpTicks(TEAM_getPlayer(0, 5)), 30);
  g_ballSim.velocity = {};
  Prepare(0.0f, true);
  EXPECT_EQ(state_->GetPowerUpTicks(shooter_), 30);
  Prepare(0.0f, false, true);
  EXPECT_EQ(state_->GetPowerUpTicks(TEAM_getPlayer(0, 5)), 58);
}

TEST_F(Shot, ContactQualityFollowsThePressAgainstTheBestContactTick) {
  tunables_.Set("SHOT_BEST_CONTACT_RANGE", 2);
  tunables_.Set("SHOT_BETTER_CONTACT_RANGE", 6);
  const struct {
    int32_t pressAge;
    float power;
  } cases[] = {
      {41, 0.5f},    // within the best range
      {38, 0.5f},
      {36, 0.35f},   // 4 early: half way through the better range
      {45, 0.725f},  // 5 late
      {10, 0.01f},   // far too early
      {50, 0.9f},    // 10 late of the 20 to the landing
  };
  for (const auto& c : cases) {
    g_ballSim.bestContactTick = 40;
    g_ballSim.landingTick1 = 60;
    state_->pressCount = 1;
    state_->pressSample = c.pressAge;
    float power = 0.93f;
    state_->ContactQuality(&power);
    EXPECT_NEAR(power, c.power, 1e-5f) << c.pressAge;
  }
  // A ball with no best contact tick (rolling) leaves the power.
  g_ballSim.bestContactTick = 0;
  float power = 0.93f;
  state_->ContactQuality(&power);
  EXPECT_FLOAT_EQ(power, 0.93f);
}

TEST_F(Shot, TheBallComingDownForgetsThePressTiming) {
  // A ball in the air keeps the press; its bounce clears it.
  Kick({0.0f, 0.0f, 0.0f}, {0.0f, 3.0f, 4.0f});
  state_->pressCount = 2;
  state_->pressSample = 9;
  int32_t t = 0;
  for (; t < 100 && !(g_ballSim.currentFlags & BALL_EF_BOUNCE); ++t) {
    ASSERT_EQ(state_->pressCount, 2) << t;
    Ticks(1);
  }
  ASSERT_LT(t, 100);
  EXPECT_EQ(state_->pressCount, 0);
  EXPECT_EQ(state_->pressSample, 0);
  // So does a ball rolling on the ground.
  Kick({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 4.0f});
  state_->pressCount = 1;
  state_->pressSample = 3;
  Ticks(1);
  ASSERT_TRUE(g_ballSim.currentFlags & BALL_EF_GROUND);
  EXPECT_EQ(state_->pressCount, 0);
}

TEST_F(Shot, UnpressuredPowerJustAboveTheWindowIsStruckAtItsLowEnd) {
  StandAt(0.0f, 1000.0f);
  Prepare(0.0f);
  state_->windowLow = 0.5f;
  state_->windowHigh = 0.9f;
  state_->ReaimAtContact(0.0f, 0, 0.5f + 0.1f * 0.4f, 0.0f, 0.0f);
  EXPECT_FLOAT_EQ(state_->contactPower, 0.5f);
  state_->ReaimAtContact(0.0f, 0, 0.5f + 0.3f * 0.4f, 0.0f, 0.0f);
  EXPECT_FLOAT_EQ(state_->contactPower, 0.62f);
  state_->windowHigh = 0.65f;  // a window of 0.15 keeps the power
  state_->ReaimAtContact(0.0f, 0, 0.51f, 0.0f, 0.0f);
  EXPECT_FLOAT_EQ(state_->contactPower, 0.51f);
}

TEST_F(Shot, SetPlayShotFromAfarIsHeldNearTheGoalsMiddle) {
  StandAt(0.0f, 1000.0f);
  Prepare(0.0f, false, true);
  for (float off : {0.02f, -0.02f}) {
    state_->aimHeading = off;
    state_->aimDistance = 1000.0f;
    Vec3 v{};
    state_->SetPlayVelocity(0.5f, &v);
    EXPECT_NEAR(headingOf(v), off > 0.0f ? 1.0f / 180.0f : -1.0f / 180.0f, 1e-5f);
  }
}

// The shooter's star bits come from his sheet entry's flag word; the debug keys override them.
TEST_F(Shot, StarBitsAreReadFromTheSheetEntry) {
  const struct {
    int32_t flags;
    const char* forceKey;  // set to 0 when given
    uint8_t finisher, header, longShot;
  } cases[] = {
      {0, nullptr, 0, 0, 0},
      {0x2, nullptr, 1, 0, 0},
      {0x40, nullptr, 0, 1, 0},
      {0x4, nullptr, 0, 0, 1},
      {0x10, nullptr, 0, 0, 0},  // the star passer is no shooting star
      {0x46, "SHOT_FORCE_STAR_FINISH", 0, 1, 1},  // last: the key stays set to the test's end
  };
  StandAt(0.0f, 800.0f);
  for (const auto& c : cases) {
    shooter_->Entry()->flags = c.flags;
    if (c.forceKey) tunables_.Set(c.forceKey, 0);
    Prepare(0.0f);
    EXPECT_EQ(state_->starFinisher, c.finisher) << c.flags;
    EXPECT_EQ(state_->starHeader, c.header) << c.flags;
    EXPECT_EQ(state_->starLongShot, c.longShot) << c.flags;
  }
}

TEST_F(Shot, StarLongShooterHitsHarder) {
  StandAt(0.0f, 1000.0f);
  Prepare(0.0f);
  const auto factor = [this](int32_t star) {
    state_->starLongShot = static_cast<uint8_t>(star);
    SIMRAND_seed(5);
    return state_->SpeedFactor(0, false, 0.7f);
  };
  const float plain = factor(0), star = factor(1);
  EXPECT_GE(star / plain, 1.08f);
  EXPECT_NEAR(star / plain, 1.08f * (1.0f + 0.000416667f * (state_->aimDistance - 864.0f)), 1e-4f);
}

TEST_F(Shot, HeaderSpeedStaysInItsBandWhateverTheCross) {
  StandAt(0.0f, 200.0f);
  Prepare(0.0f);
  g_ballSim.lastToucher = nullptr;  // the shooter's own head decides up or down
  for (float incoming : {2.0f, 12.0f, 35.0f}) {
    for (int32_t seed = 1; seed <= 5; ++seed) {
      SIMRAND_seed(seed);
      g_ballSim.livePos.y = 80.0f;
      g_ballSim.velocity = {incoming, -1.0f, 0.0f};
      state_->highBall = 0;
      state_->starHeader = 0;
      Vec3 v{};
      bool override = false;
      state_->HeaderVelocity(0.0f, 0.0f, &v, &override);
      BALL_clearPhysicsOverride();
      EXPECT_TRUE(override);
      const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
      EXPECT_GE(speed, 19.0f - 1e-3f) << incoming;
      EXPECT_LE(speed, 23.0f + 1e-3f) << incoming;
      EXPECT_LT(v.y, 0.0f + 23.0f * MATH_sin(1.0f / 36.0f)) << incoming;
    }
  }
}

TEST_F(Shot, SteepHeaderIsFlattenedAndSpedUp) {
  float elevation = 1.0f / 12.0f, speed = 20.0f;
  SHOT_flattenHeader(&elevation, &speed);
  EXPECT_FLOAT_EQ(elevation, 1.0f / 18.0f);
  EXPECT_NEAR(speed, 22.0f, 1e-4f);
  elevation = 1.0f / 40.0f;
  SHOT_flattenHeader(&elevation, &speed);
  EXPECT_FLOAT_EQ(elevation, 1.0f / 40.0f);
}

// The real shot misses: poor, pressed shooters put fewer on target, and only the perfect switch puts
// every one there.
TEST_F(Shot, ShotsAreNotAllOnTarget) {
  const auto onTarget = [this](int32_t accuracy, bool pressed, int32_t n) {
    SetAccuracy(accuracy);
    Place(TEAM_getPlayer(1, 4), pressed ? Vec3{0.0f, 0.0f, g_fieldGeometry.halfLength - 720.0f}
                                        : Vec3{1500.0f, 0.0f, 0.0f});
    TeamSheet* sheet = TEAMSHEET_get(0);
    sheet->stats[STAT_SHOTS] = sheet->stats[STAT_SHOTS_ON_TARGET] = 0;
    for (int32_t i = 0; i < n; ++i) {
      StandAt(0.0f, 800.0f);
      Prepare(0.0f);
      state_->SetStickHeading(0.1f);
      EXPECT_TRUE(SHOT_take(shooter_, 0.0f, 0, 0.5f, 0.0f, 0));
      EXPECT_EQ(state_->shooter, nullptr);
    }
    EXPECT_EQ(sheet->stats[STAT_SHOTS], n);
    return sheet->stats[STAT_SHOTS_ON_TARGET];
  };
  const int32_t good = onTarget(95, false, 60);
  const int32_t poor = onTarget(10, true, 60);
  EXPECT_LT(poor, good);
  EXPECT_LT(poor, 60);
  EXPECT_GT(poor, 0);
  tunables_.Set("PERFECT_SHOT_EVERY_TIME", 1);
  EXPECT_EQ(onTarget(10, true, 20), 20);
  // Without a prepared shooter nothing is kicked.
  EXPECT_FALSE(SHOT_take(shooter_, 0.0f, 0, 0.5f, 0.0f, 0));
}

// The direction error goes the way the stick points off the aim, even when the shooter turned away to
// the other side and the aim-change roll makes the error sum negative.
TEST_F(Shot, DirectionErrorFollowsTheStickSide) {
  SetAccuracy(10);
  tunables_.SetFloat("FORCED_SHOOTING_DICE_ROLL", 0.9f);
  const struct {
    float facing;  // at the release and at contact, against an aim straight up the pitch
    float stick;
  } cases[] = {{0.0f, 0.02f}, {0.0f, -0.02f}, {-0.2f, 0.02f}, {-0.2f, -0.02f}};
  for (const auto& c : cases) {
    StandAt(0.0f, 800.0f);
    Prepare(0.0f);
    state_->aimHeading = 0.0f;
    state_->facingAtRelease = c.facing;
    shooter_->actor->heading = c.facing;
    state_->pressure = state_->pressure2 = 0.0f;
    state_->pressingOpponent = nullptr;
    state_->SetStickHeading(c.stick);
    state_->ComputeAimError(0);
    EXPECT_NE(state_->aimError, 0.0f) << c.facing << " " << c.stick;
    EXPECT_EQ(state_->aimError > 0.0f, c.stick > 0.0f) << c.facing << " " << c.stick;
  }
}

TEST_F(Shot, SaveChanceStaysAPercentage) {
  const DifficultyBlock kept = g_difficulty;
  for (int32_t base : {0, 100000}) {
    for (auto& row : g_difficulty.rows) row[0] = row[27] = base;
    for (bool preparedShot : {false, true}) {
      if (preparedShot) {
        StandAt(300.0f, 100.0f);
        Prepare(0.0f);
      }
      const int32_t c = SHOT_saveChance(keeper_);
      EXPECT_GE(c, 1);
      EXPECT_LE(c, 99);
      EXPECT_EQ(c, base == 0 ? 1 : 99);
    }
  }
  g_difficulty = kept;
}

TEST_F(Shot, NoSecondGoalFromTheSpotOfARecentOneExceptInPractice) {
  const Vec3 spot{100.0f, 0.0f, g_fieldGeometry.halfLength - 300.0f};
  BALL_placeAt(&spot, false);
  MatchStats& m = g_matchStats;
  const int32_t keptCount = m.goalCount;
  int32_t shown = 0;
  MATCH_getClock(&shown, nullptr);
  m.goalCount = 1;
  m.goals[0] = GoalEntry{};
  m.goals[0].position = g_aiEngine.clock.currentPeriod & 1 ? Vec3{-spot.x, 0.0f, -spot.z} : spot;
  m.goals[0].clock = static_cast<int16_t>(shown);
  EXPECT_TRUE(SHOT_nearEarlierGoal());
  g_aiEngine.practiceMode = 1;
  EXPECT_FALSE(SHOT_nearEarlierGoal());
  g_aiEngine.practiceMode = 0;
  m.goalCount = keptCount;
}

}  // namespace
