// Penalty kicks: the result model, the save modes, the keeper's reaction and where the ball goes, and the
// taker's state from his placing to the kick (without an animation bank: the clips' defaults).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "ai/actions/tests/two_teams_fixture.h"
#include "ai/defence/body_contact.h"
#include "ai/kicks/setpieces/penalty.h"
#include "ai/kicks/interface.h"
#include "match/analysis/notify.h"
#include "match/players/controllers.h"
#include "match/setpieces/restart.h"

namespace {

// The sample's penalty tunables that shape the thresholds.
class Penalty : public TwoTeams {
 protected:
  void SetUp() override {
    TwoTeams::SetUp();
    keys.SetFloat("PK_SWEETSPOTMINPULSEPERIOD", 40.0f);
    keys.SetFloat("PK_SWEETSPOTMAXPULSEPERIOD", 100.0f);
    keys.SetFloat("PK_SWEETSPOTBESTVALUE", 0.95f);
    keys.SetFloat("PK_SWEETSPOTWORSTVALUE", 0.85f);
    keys.SetFloat("PK_UNSTOPPABLE_ATTRIBUTES_MIN", 0.2f);
    keys.SetFloat("PK_UNSTOPPABLE_ATTRIBUTES_MAX", 1.2f);
    keys.SetFloat("PK_COMPOSITE_ATTRIBUTES_MIN", 0.05f);
    keys.SetFloat("PK_COMPOSITE_ATTRIBUTES_MAX", 0.15f);
    keys.SetFloat("PK_POWERTHRESHOLD_FINESSE_BLOCKABLE", 0.3f);
    keys.SetFloat("PK_POWERTHRESHOLD_FINESSE_UNSTOPPABLE", 0.7f);
    keys.SetFloat("PK_POWERTHRESHOLD_FINESSE_WILD", 0.95f);
    keys.SetFloat("PK_BALLSPEED_DRIVENHIGH_SLOW", 28.0f);
    keys.SetFloat("PK_BALLSPEED_DRIVENHIGH_FAST", 20.0f);
    keys.SetFloat("PK_OUTOFFPOST_CHANCE", 0.5f);
    keys.SetFloat("PK_INOFFPOST_CHANCE", 0.5f);
    g_aiEngine.gameState = AI_GS_PENALTY;
    g_aiEngine.restartState = AI_GS_PENALTY;
    g_aiEngine.restartTeam = 0;
    g_aiEngine.engineFlags = AI_EF_SETUP;
    // Team 0 attacks the +Z goal: the spot 576 in front of it, the keeper on his line.
    g_ballSim.livePos = {0.0f, 0.0f, g_fieldGeometry.halfLength - 576.0f};
    taker = TEAM_getPlayer(0, 9);
    keeper = TEAM_getPlayer(1, 0);
    keeper->actor->position = {0.0f, 0.0f, g_fieldGeometry.halfLength - 40.0f};
    keeper->actionState.state = ACTIONSTATE_KEEPER_PLAY;
    Enter(taker, ACTIONSTATE_PENALTY_TAKER_B);
    g_penalty = PenaltyState{};
  }
  void TearDown() override {
    taker->controller = nullptr;
    TEAM_get(0)->humanCount = 0;
    TwoTeams::TearDown();
  }
  // As the restart set-up enters it: with its first word 1.
  static void Enter(AiPlayer* p, int32_t state) {
    p->actionState = PlayerActionState{p->actionState.state, state, 0, 0, g_aiEngine.matchTick, 1, 0};
    std::memset(p->scratch, 0, sizeof p->scratch);
  }
  // One tick of the taker as the team step and the state tick run it.
  void Step() {
    PENALTY_takerUpdate(taker);
    ++taker->actionState.ticksInState;
    ++g_aiEngine.matchTick;
  }
  // A reaction for the kick as decided, from a keeper standing at x on the line of the end.
  int32_t React(int32_t aim, int32_t guess, int32_t resultClass, int32_t kind, float x = 0.0f, float z = 2600.0f) {
    g_penalty.aimZone = aim;
    g_penalty.guessedZone = guess;
    g_penalty.decidedClass = resultClass;
    g_penalty.kickKind = kind;
    g_penalty.resultValue = 0.5f;
    g_penalty.keeperStart = {x, 0.0f, z};
    g_penalty.keeperHeading = z > 0.0f ? 0.5f : 0.0f;
    g_penalty.keeperStartTick = g_aiEngine.matchTick;
    g_ballSim.livePos.z = z > 0.0f ? 2064.0f : -2064.0f;
    PENALTY_chooseKeeperReaction(nullptr);
    return g_penalty.celebrationMode;
  }
  matchtest::ScopedTunables keys{};
  AiPlayer* taker = nullptr;
  AiPlayer* keeper = nullptr;
};

TEST_F(Penalty, SaveModesByAimDiveAndClass) {
  // Draws that depend on the keeper's reach never come off with reach 0; with d and c both 0 the
  // final draw always gives a plain save.
  struct Case {
    int32_t aim, dive, resultClass, kind;
    int32_t mode, classAfter, diveAfter;
  };
  constexpr int32_t F = PENALTY_KICK_FINESSE, D = PENALTY_KICK_DRIVEN, C = PENALTY_KICK_CHIP;
  const Case cases[] = {
      // Blockable: saved where the keeper went (same zone or same side), a goal elsewhere.
      {0, 0, 0, D, PENALTY_SAVE, 0, 0},
      {0, 1, 0, D, PENALTY_SAVE, 0, 1},
      {4, 3, 0, F, PENALTY_SAVE, 0, 3},
      {0, 2, 0, D, PENALTY_SAVE_GOAL, 0, 2},
      {2, 3, 0, D, PENALTY_SAVE_GOAL, 0, 3},
      {1, 4, 0, D, PENALTY_SAVE_GOAL, 0, 4},
      // Reachable: a goal unless he went to that very zone.
      {0, 1, 1, D, PENALTY_SAVE_GOAL, 1, 1},
      {2, 0, 1, D, PENALTY_SAVE_GOAL, 1, 0},
      {3, 0, 1, C, PENALTY_SAVE_GOAL, 1, 0},
      // Unstoppable: a goal, but a chip he dives next to is caught where it goes (and becomes reachable).
      {0, 3, 2, D, PENALTY_SAVE_GOAL, 2, 3},
      {0, 2, 2, D, PENALTY_SAVE_GOAL, 2, 2},
      {0, 1, 2, D, PENALTY_SAVE_GOAL, 2, 1},
      {0, 1, 2, C, PENALTY_SAVE_CHIP_CAUGHT, 1, 0},
      {3, 4, 2, C, PENALTY_SAVE_CHIP_CAUGHT, 1, 3},
      {3, 3, 2, D, PENALTY_SAVE_GOAL, 2, 3},
      {3, 3, 2, C, PENALTY_SAVE, 1, 3},
      // Wild: always wild.
      {0, 0, 3, D, PENALTY_SAVE_WILD, 3, 0},
      {2, 2, 3, C, PENALTY_SAVE_WILD, 3, 2},
  };
  for (const Case& c : cases) {
    g_penalty = PenaltyState{};
    g_penalty.kickKind = c.kind;
    g_penalty.keeperReach = 0.0f;
    g_penalty.resultClass = c.resultClass;
    g_penalty.diveZone = c.dive;
    EXPECT_EQ(PENALTY_decideSaveMode(c.aim, c.dive, c.resultClass), c.mode) << c.aim << c.dive << c.resultClass << c.kind;
    EXPECT_EQ(g_penalty.resultClass, c.classAfter) << c.aim << c.dive << c.resultClass << c.kind;
    EXPECT_EQ(g_penalty.diveZone, c.diveAfter) << c.aim << c.dive << c.resultClass << c.kind;
  }
}

TEST_F(Penalty, AnUnstoppableFinesseIntoTheKeepersZoneIsSometimesReached) {
  // Top zone 3, finesse: e = 0.1 x 2, so about one in five becomes reachable (then saved in one of three
  // ways: scattered 0.2, rebound 0.3, else plain); the rest are goals.
  int32_t goals = 0, saves = 0, scattered = 0, rebounds = 0;
  constexpr int32_t kDraws = 4000;
  for (int32_t i = 0; i < kDraws; ++i) {
    g_penalty = PenaltyState{};
    g_penalty.kickKind = PENALTY_KICK_FINESSE;
    g_penalty.keeperReach = 1.0f;
    g_penalty.resultClass = PENALTY_RESULT_UNSTOPPABLE;
    const int32_t mode = PENALTY_decideSaveMode(3, 3, PENALTY_RESULT_UNSTOPPABLE);
    if (mode == PENALTY_SAVE_GOAL) {
      ++goals;
      EXPECT_EQ(g_penalty.resultClass, PENALTY_RESULT_UNSTOPPABLE);
      continue;
    }
    EXPECT_EQ(g_penalty.resultClass, PENALTY_RESULT_REACHABLE);
    if (mode == PENALTY_SAVE) ++saves;
    else if (mode == PENALTY_SAVE_SCATTERED) ++scattered;
    else if (mode == PENALTY_SAVE_REBOUND) ++rebounds;
  }
  EXPECT_NEAR(goals / static_cast<double>(kDraws), 0.8, 0.03);
  const double reached = kDraws - goals;
  EXPECT_NEAR(scattered / reached, 0.2, 0.06);
  EXPECT_NEAR(rebounds / reached, 0.3, 0.06);
  EXPECT_EQ(saves + scattered + rebounds, kDraws - goals);
}

TEST_F(Penalty, ForcedResultAndHumanPower) {
  g_penalty.blockableThreshold = 0.2f;
  g_penalty.unstoppableThreshold = 0.6f;
  g_penalty.wildThreshold = 0.9f;
  // With "PK_RESULT" every penalty has that class, a human's or a computer's.
  for (int32_t forced = 0; forced < 4; ++forced) {
    matchtest::ScopedTunables force({{"PK_RESULT", forced}});
    EXPECT_EQ(PENALTY_decideResult(taker, keeper), forced);
    HumanController pad{};
    taker->controller = &pad;
    EXPECT_EQ(PENALTY_decideResult(taker, keeper), forced);
    taker->controller = nullptr;
  }
  // A human's power against the thresholds; it is the result value.
  HumanController pad{};
  taker->controller = &pad;
  const std::pair<float, int32_t> powers[] = {{0.001f, 0}, {0.19f, 0}, {0.2f, 1}, {0.59f, 1}, {0.6f, 2}, {0.95f, 3}};
  for (const auto& [power, resultClass] : powers) {
    POWERUP_setPower(0, power);
    EXPECT_EQ(PENALTY_decideResult(taker, keeper), resultClass) << power;
    EXPECT_FLOAT_EQ(g_penalty.resultValue, power);
  }
}

TEST_F(Penalty, WithoutAPositiveUnstoppableThresholdNothingIsFoldedBack) {
  // The fold-back of a value above T3 divides by T2: with T2 at or below 0 it is skipped, so every such
  // value is a blockable kick halfway between T1 and T2 (never a division by zero or a sign flip).
  for (const float t2 : {0.0f, -0.2f}) {
    g_penalty.blockableThreshold = t2 - 0.3f;
    g_penalty.unstoppableThreshold = t2;
    g_penalty.wildThreshold = 0.05f;
    const float halfway = (t2 + g_penalty.blockableThreshold) * 0.5f;
    int32_t high = 0;
    for (int32_t i = 0; i < 2000; ++i) {
      const int32_t c = PENALTY_decideResult(taker, keeper);
      ASSERT_TRUE(std::isfinite(g_penalty.resultValue)) << t2;
      ASSERT_NE(c, PENALTY_RESULT_REACHABLE) << t2;  // nothing lies between T1 and T2 <= 0 once clamped
      if (c == PENALTY_RESULT_BLOCKABLE && g_penalty.resultValue == halfway) ++high;
      if (c == PENALTY_RESULT_UNSTOPPABLE) EXPECT_LT(g_penalty.resultValue, 0.05f) << t2;
    }
    EXPECT_GT(high, 10) << t2;
  }
}

TEST_F(Penalty, AKeeperWhoSteppedAsideAndDivesTheOtherWay) {
  keys.SetFloat("PK_SAVESPEED_MULTIPLIER", 1.0f);
  g_penalty.keeperReach = 0.0f;
  struct Case {
    float x, z;
    int32_t aim, guess, resultClass, classAfter;
  };
  const Case cases[] = {
      // At the -Z end x is his offset; at the +Z end it is negated.
      {80.0f, -2600.0f, 0, 0, 0, 2},   // stepped to +x, dives to the negative side where the ball goes
      {80.0f, -2600.0f, 1, 0, 1, 2},
      {80.0f, -2600.0f, 3, 3, 1, 0},   // dives to the side he stepped to: one class lower
      {80.0f, -2600.0f, 3, 3, 0, 0},   // not below blockable
      {60.0f, -2600.0f, 0, 0, 0, 0},   // 64 or less is no step
      {-80.0f, 2600.0f, 0, 0, 0, 2},   // the same step seen from the other end
      {-80.0f, -2600.0f, 4, 3, 0, 2},
      {80.0f, -2600.0f, 0, 0, 3, 3},   // a wild kick stays wild
  };
  for (const Case& c : cases) {
    g_penalty = PenaltyState{};
    React(c.aim, c.guess, c.resultClass, PENALTY_KICK_DRIVEN, c.x, c.z);
    EXPECT_EQ(g_penalty.resultClass, c.classAfter) << c.x << " " << c.z << " " << c.aim << c.guess << c.resultClass;
  }
  // Blockable in his zone becomes unstoppable there: with no reach left, a goal.
  g_penalty = PenaltyState{};
  EXPECT_EQ(React(0, 0, 0, PENALTY_KICK_DRIVEN, 80.0f, -2600.0f), PENALTY_SAVE_GOAL);
}

TEST_F(Penalty, AWildKickNeverScores) {
  const float hw = g_fieldGeometry.goalHalfWidth, gh = g_fieldGeometry.goalHeight;
  for (const float z : {2600.0f, -2600.0f})
    for (const int32_t kind : {PENALTY_KICK_FINESSE, PENALTY_KICK_DRIVEN, PENALTY_KICK_CHIP})
      for (int32_t aim = 0; aim < 5; ++aim)
        for (int32_t i = 0; i < 40; ++i) {
          g_penalty = PenaltyState{};
          ASSERT_EQ(React(aim, i % 5, PENALTY_RESULT_WILD, kind, 0.0f, z), PENALTY_SAVE_WILD);
          const Vec3& t = g_penalty.ballTarget;
          // Wide of a post, over the bar, or against the frame.
          EXPECT_TRUE(std::fabs(t.x) >= hw || t.y >= gh - 6.4f) << aim << " " << t.x << " " << t.y;
          EXPECT_EQ(t.z, z > 0.0f ? g_fieldGeometry.halfLength : -g_fieldGeometry.halfLength);
          // Wide on the aim's side of the goal, as the taker sees it.
          if (aim != PENALTY_ZONE_CENTRE && std::fabs(t.x) >= hw)
            EXPECT_EQ(t.x * (z > 0.0f ? 1.0f : -1.0f) > 0.0f, aim >= 3) << aim;
          EXPECT_GE(g_penalty.arrivalTick, g_penalty.keeperStartTick + g_penalty.flightTicks + 74);
        }
}

TEST_F(Penalty, AGoalInAnotherZoneLandsInsideTheAimedBox) {
  keys.SetFloat("PK_INOFFPOST_CHANCE", 0.0f);
  const float hw = g_fieldGeometry.goalHalfWidth, gh = g_fieldGeometry.goalHeight;
  for (int32_t aim = 0; aim < 5; ++aim)
    for (int32_t i = 0; i < 40; ++i) {
      g_penalty = PenaltyState{};
      const int32_t guess = aim <= 1 ? 4 : aim >= 3 ? 0 : 1;
      ASSERT_EQ(React(aim, guess, PENALTY_RESULT_REACHABLE, PENALTY_KICK_DRIVEN), PENALTY_SAVE_GOAL);
      const Vec3& t = g_penalty.ballTarget;
      EXPECT_LT(std::fabs(t.x), 0.9f * hw + 1e-3f) << aim;
      EXPECT_GE(t.y, 0.1f * gh - 1e-3f) << aim;
      EXPECT_LE(t.y, 0.9f * gh + 1e-3f) << aim;
      if (aim != PENALTY_ZONE_CENTRE) EXPECT_EQ(t.x > 0.0f, aim >= 3) << aim;
    }
}

TEST_F(Penalty, StickZonesAndKickClips) {
  struct Stick {
    float magnitude;
    bool direction;
    float angle;
    int32_t kind, zone;
  };
  constexpr int32_t D = PENALTY_KICK_DRIVEN, C = PENALTY_KICK_CHIP;
  const Stick sticks[] = {
      {0.4f, true, 0.1f, D, 2},  {1.0f, false, 0.1f, D, 2}, {1.0f, true, 0.02f, D, 2}, {1.0f, true, 0.48f, D, 2},
      {1.0f, true, 0.1f, D, 0},  {1.0f, true, 0.3f, D, 1},  {1.0f, true, -0.1f, D, 3}, {1.0f, true, -0.3f, D, 4},
      // A chip is read as top left or top right, never low.
      {1.0f, true, 0.3f, C, 0},  {1.0f, true, -0.3f, C, 3},
  };
  for (const Stick& s : sticks)
    EXPECT_EQ(PENALTY_zoneForStick(s.magnitude, s.direction, s.angle, s.kind), s.zone) << s.angle << " " << s.kind;
  // The left-footed clips; a right-footed taker plays them mirrored; the centre goes to the foot's side.
  struct Row {
    int32_t aim;
    bool leftFoot;
    const char* name;
    bool mirror;
  };
  const Row rows[] = {
      {0, true, "PK2_LF_DRIVEN_LEFT", false},  {1, false, "PK2_LF_DRIVEN_RIGHT", true},
      {3, true, "PK2_LF_DRIVEN_RIGHT", false}, {4, false, "PK2_LF_DRIVEN_LEFT", true},
      {2, true, "PK2_LF_DRIVEN_LEFT", false},  {2, false, "PK2_LF_DRIVEN_LEFT", true},
  };
  for (const Row& r : rows) {
    bool mirror = !r.mirror;
    EXPECT_STREQ(PENALTY_kickClip(1, PENALTY_KICK_DRIVEN, r.aim, r.leftFoot, &mirror), r.name) << r.aim << r.leftFoot;
    EXPECT_EQ(mirror, r.mirror) << r.aim << r.leftFoot;
  }
}

TEST_F(Penalty, AComputerTakerNeverChipsLow) {
  std::set<int32_t> chipZones, otherZones;
  for (int32_t kick = 0; kick < 150; ++kick) {
    Enter(taker, ACTIONSTATE_PENALTY_TAKER_B);
    for (int32_t t = 0; t < 10 && taker->actionState.phase < 5; ++t) Step();
    ASSERT_EQ(taker->actionState.phase, 5);
    taker->actionState.ticksInState = 360;  // the computer's wait at the ball has run out
    Step();
    ASSERT_GE(taker->actionState.phase, 6);
    (g_penalty.kickKind == PENALTY_KICK_CHIP ? chipZones : otherZones).insert(g_penalty.aimZone);
  }
  EXPECT_EQ(chipZones, (std::set<int32_t>{0, 2, 3}));
  EXPECT_EQ(otherZones, (std::set<int32_t>{0, 1, 2, 3, 4}));
}

TEST_F(Penalty, TheTakerIsPlacedForHisRunUpAndWaits) {
  Step();
  // Without the clip a short run-up 120 back from the spot, the ball given to him, event-free checks
  // aside: he becomes the restart taker and the stoppage waits for him.
  EXPECT_EQ(g_ballSim.holder, taker);
  EXPECT_EQ(g_aiEngine.restartTaker, taker);
  EXPECT_NEAR(std::sqrt(MATH_distSqXZ(taker->Position(), &g_ballSim.livePos)), 120.0f, 1e-2f);
  EXPECT_LT(taker->Position()->z, g_ballSim.livePos.z);
  EXPECT_EQ(g_setPieceRestart.restartReady, 0);
  // Facing the ball he reaches phase 5, where the restart may be taken.
  Step();
  EXPECT_EQ(taker->actionState.phase, 5);
  EXPECT_EQ(g_setPieceRestart.restartReady, 1);
  // Outside the penalty's states an outfield taker plays on.
  g_aiEngine.gameState = AI_GS_STOPPAGE;
  g_aiEngine.restartState = AI_GS_THROWIN;
  Step();
  EXPECT_EQ(taker->actionState.state, ACTIONSTATE_PLAY);
}

TEST_F(Penalty, AHumanWhoNeverPressesShootsABlockableKickInTime) {
  struct Case {
    bool engineSetUp;
    int32_t wait;
  };
  const Case cases[] = {{true, 500}, {false, 1500}};
  for (const Case& c : cases) {
    HumanController pad{};
    taker->controller = &pad;
    TEAM_get(0)->humanCount = 1;
    g_aiEngine.engineFlags = c.engineSetUp ? AI_EF_SETUP : 0;
    Enter(taker, ACTIONSTATE_PENALTY_TAKER_B);
    int32_t atBall = -1, kicked = -1;
    for (int32_t t = 0; t < 3000 && kicked < 0; ++t) {
      Step();
      if (atBall < 0 && taker->actionState.phase >= 4) atBall = g_aiEngine.matchTick;
      if (taker->actionState.phase >= 7) kicked = g_aiEngine.matchTick;
    }
    ASSERT_GE(kicked, 0) << c.wait;
    EXPECT_EQ(kicked - atBall, c.wait + 1) << c.wait;
    EXPECT_LT(POWERUP_getPower(0), 0.01f);
    EXPECT_EQ(g_penalty.decidedClass, PENALTY_RESULT_BLOCKABLE) << c.wait;
    EXPECT_EQ(g_penalty.aimZone, PENALTY_ZONE_CENTRE);
    // The keeper is in his state and has decided where the ball goes.
    EXPECT_EQ(keeper->actionState.state, ACTIONSTATE_PENALTY_KEEPER);
    EXPECT_EQ(g_penalty.reactionChosen, 1);
  }
}

// The pulses a pad was given: {pad, tick, kind, duration}.
struct Pulse {
  int32_t pad, tick, kind, duration;
};
std::vector<Pulse> g_pulses;

TEST_F(Penalty, UnderPressureBothHumansPadsPulseOnceASecond) {
  CONTROL_setVibrateHook([](int32_t pad, int32_t kind, float, int32_t duration) {
    g_pulses.push_back({pad, g_aiEngine.matchTick, kind, duration});
  });
  HumanController takerPad{}, keeperPad{};
  takerPad.index = 0;
  keeperPad.index = 1;
  taker->controller = &takerPad;
  keeper->controller = &keeperPad;
  TEAM_get(0)->humanCount = 1;
  // Level in extra time is a pressure kick; early in the first half it is not.
  struct Case {
    int32_t period, seconds;
    bool pressure;
  };
  const Case cases[] = {{2, 10, true}, {0, 10, false}};
  for (const Case& c : cases) {
    g_pulses.clear();
    g_aiEngine.clock.currentPeriod = c.period;
    g_aiEngine.clock.periodSeconds = c.seconds;
    g_aiEngine.clock.periodLength = 45 * 60;
    g_aiEngine.matchTick = 1000;
    Enter(taker, ACTIONSTATE_PENALTY_TAKER_B);
    for (int32_t t = 0; t < 120; ++t) Step();
    if (!c.pressure) {
      EXPECT_TRUE(g_pulses.empty()) << c.period;
      continue;
    }
    // Ticks 1000, 1050 and 1100, each to the taker's pad and the keeper's.
    EXPECT_EQ(g_pulses.size(), 6u);
    for (size_t i = 0; i < g_pulses.size() && i < 6; ++i) {
      EXPECT_EQ(g_pulses[i].tick, 1000 + 50 * static_cast<int32_t>(i / 2));
      EXPECT_EQ(g_pulses[i].pad, static_cast<int32_t>(i % 2));
      EXPECT_EQ(g_pulses[i].kind, 3);
      EXPECT_EQ(g_pulses[i].duration, 10);
    }
  }
  keeper->controller = nullptr;
  CONTROL_setVibrateHook(nullptr);
}

TEST_F(Penalty, AComputerPowersUpToItsResult) {
  for (const float rate : {0.0f, 15.0f}) {
    matchtest::ScopedTunables r{};
    r.SetFloat("PK_POWERUP_RATE", rate);
    Enter(taker, ACTIONSTATE_PENALTY_TAKER_B);
    for (int32_t t = 0; t < 10 && taker->actionState.phase < 5; ++t) Step();
    taker->actionState.ticksInState = 360;
    int32_t ticks = 0;
    while (taker->actionState.phase <= 6 && ticks < 200) {
      Step();
      ++ticks;
    }
    // Without a rate the power goes to the result at once (the curve would never climb); with one it
    // climbs for some ticks first.
    ASSERT_GE(taker->actionState.phase, 7) << rate;
    EXPECT_FLOAT_EQ(POWERUP_getPower(0), g_penalty.resultValue) << rate;
    if (rate == 0.0f) EXPECT_EQ(ticks, 1);
    else if (g_penalty.resultValue > 0.1f) EXPECT_GT(ticks, 1);
  }
}

TEST_F(Penalty, TheSweetSpotSetsTheDisplayedThresholds) {
  Step();
  const PenaltyState& s = g_penalty;
  EXPECT_FLOAT_EQ(s.wildThreshold, s.sweetValue);
  EXPECT_LT(s.blockableThreshold, s.unstoppableThreshold);
  EXPECT_LT(s.unstoppableThreshold, s.wildThreshold);
  EXPECT_GE(s.sweetValue, 0.85f);
  EXPECT_LE(s.sweetValue, 0.95f);
  EXPECT_FLOAT_EQ(PENALTY_getSweetSpotStart(), s.unstoppableThreshold);
  EXPECT_FLOAT_EQ(PENALTY_getSweetSpotWidth(), s.wildThreshold - s.unstoppableThreshold);
  // A rattled taker's pulse goes on from where it was, at the faster period.
  for (int32_t i = 0; i < 30; ++i) Step();
  const float before = s.sweetValue;
  PENALTY_setKickerComposure(0.0f);
  EXPECT_EQ(PENALTY_getKickerComposure(), 0.0f);
  Step();
  EXPECT_NEAR(s.sweetValue, before, 0.02f);
  EXPECT_FLOAT_EQ(s.pulsePeriod, 40.0f);
  PENALTY_setKeeperReach(3.0f);
  EXPECT_EQ(PENALTY_getKeeperReach(), 1.0f);
}

}  // namespace

// The keeper's reaction may wait (his body held in a distraction) until after the kick's contact, where
// the taker waits for it: the ball still flies its flight from the foot. Counted from the kick clip's
// start, it arrived before it was struck and crossed the eleven yards in a tick.
TEST_F(Penalty, AReactionThatComesAfterTheKicksContactKeepsTheBallsFlight) {
  keys.SetFloat("PK_BALLSPEED_FINESSEHIGH_SLOW", 40.0f);
  keys.SetFloat("PK_BALLSPEED_FINESSEHIGH_FAST", 40.0f);
  const int32_t clipStart = g_aiEngine.matchTick;
  g_aiEngine.restartTaker = taker;
  taker->actionState.phase = 8;
  taker->actionState.argA = clipStart + 24;  // the kick's contact
  g_penalty.aimZone = 0;
  g_penalty.kickKind = PENALTY_KICK_FINESSE;
  g_penalty.resultValue = 0.5f;
  g_penalty.decidedClass = 1;
  keeper->actionState = PlayerActionState{ACTIONSTATE_KEEPER_PLAY, ACTIONSTATE_PENALTY_KEEPER, 1, 0, clipStart, 0, 0};
  g_penalty.keeperStartTick = clipStart;
  for (const int32_t late : {0, 200}) {
    SCOPED_TRACE(late);
    g_aiEngine.matchTick = clipStart + 10 + late;
    g_penalty.keeperStartTick = clipStart;
    keeper->actionState.phase = 1;
    PENALTY_keeperUpdate(keeper);
    ASSERT_EQ(g_penalty.reactionChosen, 1);
    // Struck at the contact, or now when that has passed; the ball arrives the flight (40) and the
    // dive's save tick after the clip's start, less the kick's 24 ticks to its contact, after the strike.
    const int32_t strike = std::max(g_aiEngine.matchTick, clipStart + 24);
    EXPECT_EQ(g_penalty.arrivalTick - strike, 40 + g_penalty.saveEvent.contactTick - 24);
    EXPECT_GT(g_penalty.arrivalTick - strike, 10);
  }
}

// The taker's follow-up starts when his kick clip ends, often before the ball arrives, and writes his
// celebration into the shared mode word; the keeper still plays the outcome staged at the strike, and
// no body meets the ball on its way unless the save is the scattered one left to his body.
TEST_F(Penalty, TheKeeperPlaysTheStagedOutcomeWhateverTheTakersFollowUp) {
  struct Case {
    int32_t saveMode, takerFollowUp;
    bool played, contactsHeld;
  } cases[] = {{PENALTY_SAVE_GOAL, PENALTY_FOLLOW_SAVED, false, true},
               {PENALTY_SAVE_WILD, PENALTY_FOLLOW_SAVED, false, true},
               {PENALTY_SAVE, PENALTY_FOLLOW_SCORED, true, true},
               {PENALTY_SAVE_REBOUND, PENALTY_FOLLOW_SCORED, true, true},
               {PENALTY_SAVE_SCATTERED, PENALTY_FOLLOW_SAVED, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.saveMode);
    g_penalty = PenaltyState{};
    g_penalty.saveMode = c.saveMode;
    g_penalty.celebrationMode = c.takerFollowUp;
    g_penalty.kickDone = 1;
    g_penalty.diveStarted = 1;
    g_penalty.keeperDecided = 1;
    g_penalty.aimZone = 0;
    g_penalty.saveEvent.rebound = {0.0f, 2.0f, 8.0f};
    g_penalty.arrivalTick = g_aiEngine.matchTick + 5;
    keeper->actionState = PlayerActionState{ACTIONSTATE_KEEPER_PLAY, ACTIONSTATE_PENALTY_KEEPER, 3, 0, 0, 0, 0};
    // In flight: contacts are held through the arrival tick.
    PENALTY_keeperUpdate(keeper);
    EXPECT_EQ(g_bodyContact.suspendUntil > g_penalty.arrivalTick, c.contactsHeld);
    g_bodyContact.suspendUntil = 0;
    EXPECT_EQ(g_penalty.ballPlayed, 0);
    // At the arrival tick.
    g_aiEngine.matchTick = g_penalty.arrivalTick;
    PENALTY_keeperUpdate(keeper);
    EXPECT_EQ(g_penalty.ballPlayed != 0, c.played);
    g_ballSim.holder = nullptr;
    g_bodyContact.suspendUntil = 0;
  }
}
