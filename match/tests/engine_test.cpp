/*
 * Drives the match engine through its start-up, ticks and restarts, and checks the arithmetic and
 * gating inside them. All tests but the first use a fixture whose hooks log the steps the engine
 * asks for and supply the answers to its queries. The engine state is global, so a test writes
 * g_aiEngine or the hook values directly, clears the step log where only the next call matters,
 * makes the call and reads both back. Amounts of time are 16.16 fixed point: 0x10000 is one tick.
 */
#include "match/engine.h"

#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "match/clock.h"
#include "match/random.h"

namespace {

using matchtest::EngineTest;
using matchtest::Hooks;
using matchtest::ScopedTunables;

// Only the width is zero while the length is 5600, so a single missing dimension is enough for
// AI_init to fail.
TEST(EngineInit, RefusesAPitchWithoutSize) {
  ScopedTunables t{};
  t.SetFloat("FIELD_WIDTH", 0.0f);
  t.SetFloat("FIELD_LENGTH", 5600.0f);
  matchtest::Tunables();
  AI_setEngineHooks(nullptr);
  EXPECT_FALSE(AI_init(nullptr, 1, 0, 0, 0, 0, 0, nullptr));
}

TEST_F(EngineTest, InitReadsItsTunablesAndRunsItsSteps) {
  Hooks().steps.clear();
  ASSERT_TRUE(AI_init(nullptr, 1, 0, 0, 0, 0, 0, nullptr));
  EXPECT_EQ(g_aiEngine.tickRate, 50);  // "GAME_SPEED" absent
  EXPECT_EQ(Hooks().steps.front().first, AI_STEP_ANIM_INIT);
  EXPECT_EQ(Hooks().steps.back().first, AI_STEP_INIT_PASS_TABLE);
  EXPECT_EQ(g_fieldGeometry.halfLength, 2800.0f);
  EXPECT_TRUE(AICMD_isOpen());
}

TEST_F(EngineTest, TickGating) {
  struct Case {
    int32_t engineFlags, practice, matchFlags, amount;
    bool refreshes, updates;
  };
  // A paused engine does nothing unless the pause is a drill's and a practice mode is on; either
  // of the two alone is not enough. A match that is not running, or an amount of 0xFF (255/65536
  // of a tick), still sends the notify step but executes no frame.
  const Case cases[] = {
      {AI_EF_PAUSED, 0, 0, 0x10000, false, false},
      {AI_EF_PAUSED | AI_EF_DRILL_PAUSE, 0, 0, 0x10000, false, false},
      {AI_EF_PAUSED | AI_EF_DRILL_PAUSE, 5, 0, 0x10000, true, true},
      {AI_EF_PAUSED, 5, 0, 0x10000, false, false},
      {0, 0, AI_MF_NOT_RUNNING, 0x10000, true, false},
      {0, 0, 0, 0xFF, true, false},
      {0, 0, 0, 0x10000, true, true},
  };
  for (const Case& c : cases) {
    g_aiEngine.engineFlags = c.engineFlags;
    g_aiEngine.practiceMode = c.practice;
    g_aiEngine.matchFlags = c.matchFlags;
    Hooks().steps.clear();
    const int frames = AICMD_getStats().executedFrames;
    AI_tick(c.amount, 78643);
    EXPECT_EQ(Hooks().Count(AI_STEP_NOTIFY_TICK), c.refreshes ? 1 : 0) << c.engineFlags << "/" << c.practice;
    EXPECT_EQ(AICMD_getStats().executedFrames - frames, c.updates ? 1 : 0) << c.engineFlags << "/" << c.practice;
  }
}

TEST_F(EngineTest, UpdatesBelowOneTickStillExecuteTheirFrame) {
  g_aiEngine.matchFlags = 0;
  // Half a tick: the first call executes its frame but leaves matchTick at 0, and the second
  // brings the carried fraction to 0x10000, one whole tick.
  AI_update(0x8000, 0);
  EXPECT_EQ(AICMD_getStats().executedFrames, 1);
  EXPECT_EQ(g_aiEngine.matchTick, 0);
  EXPECT_EQ(Hooks().Count(AI_STEP_BALL_UPDATE), 0);
  AI_update(0x8000, 0);
  EXPECT_EQ(g_aiEngine.matchTick, 1);
  EXPECT_EQ(g_aiEngine.stepTicks, 1);
}

TEST_F(EngineTest, SixtiethsAddUpAtFiftyTicksASecond) {
  g_aiEngine.matchFlags = 0;
  EXPECT_EQ((60 * 65536) / MATCH_getTickRate(), 78643);
  int sum = 0;
  for (int i = 0; i < 50; ++i) {
    AI_tick(0x10000, 78643);
    sum += g_aiEngine.stepSixtieths;
  }
  // 78643 is 60 * 65536 / 50 with the fraction .2 lost. Fifty of them make 3932150, ten short of
  // 60 * 65536, so a carry that only truncated from zero would give 59 here.
  EXPECT_EQ(sum, 60);
  for (int i = 0; i < 2950; ++i) {
    AI_tick(0x10000, 78643);
    sum += g_aiEngine.stepSixtieths;
  }
  EXPECT_EQ(sum, 3600);  // no drift over a minute
}

TEST_F(EngineTest, TickRateFromTheSpeedOption) {
  struct Case {
    int gameSpeed;  // -1: absent
    int option;     // -1: absent
    int rate;
  };
  // With no GAME_SPEED, the option raises the rate from 46 in steps of four. GAME_SPEED wins over
  // the option, and its 0 becomes 1, so a caller can still divide by the rate.
  const Case cases[] = {{-1, -1, 50}, {-1, 0, 46}, {-1, 1, 50}, {-1, 2, 54}, {-1, 3, 58}, {60, 7, 60}, {0, -1, 1}};
  for (const Case& c : cases) {
    ScopedTunables t{};
    if (c.gameSpeed >= 0) t.Set("GAME_SPEED", c.gameSpeed);
    if (c.option >= 0) t.Set("OPTIONS/GAME_SPEED", c.option);
    EXPECT_EQ(MATCH_getTickRate(), c.rate) << c.gameSpeed << "/" << c.option;
  }
}

// A seed whose first draw mod 100 is r.
int32_t seedFor(int r) {
  // The search leaves the generator one draw on, so the caller has to seed it again with the
  // result. An r of 100 or more would never match.
  for (int32_t seed = 0;; ++seed) {
    SIMRAND_seed(seed);
    if (SIMRAND_get() % 100 == r) return seed;
  }
}

TEST_F(EngineTest, StoppageTimeDraws) {
  AI_matchStart();
  struct Case {
    int period, draw, minutes;
  };
  // The draws sit on the limits: in period 0, 30 still gives one minute and 31 two, 95 gives three
  // and 96 four.
  const Case cases[] = {{0, 30, 1}, {0, 31, 2}, {0, 95, 3}, {0, 96, 4}, {0, 99, 4}, {2, 95, 2}, {2, 96, 3}, {1, 0, 1}};
  for (const Case& c : cases) {
    g_aiEngine.clock.nextPeriod = c.period;
    SIMRAND_seed(seedFor(c.draw));
    AI_halfStart();
    EXPECT_EQ(g_aiEngine.clock.stoppageSeconds, c.minutes * 60) << c.period << " r=" << c.draw;
  }
  for (int p = 0; p < 4; ++p) {
    for (int s = 0; s < 200; ++s) {
      g_aiEngine.clock.nextPeriod = p;
      SIMRAND_seed(s);
      AI_halfStart();
      EXPECT_GE(g_aiEngine.clock.stoppageSeconds, 60);
      EXPECT_LE(g_aiEngine.clock.stoppageSeconds, 240);
    }
  }
  g_matchPeriods[6] = {0, 4, 0, 0, 1};
  g_aiEngine.clock.nextPeriod = 6;
  Hooks().steps.clear();
  AI_halfStart();
  EXPECT_EQ(g_aiEngine.clock.stoppageSeconds, 0);
  EXPECT_EQ(g_aiEngine.gameState, AI_GS_SHOOTOUT_KICK);
  // The shoot-out period sets the shoot-out up, as the shoot-out situation does.
  bool shootoutStarted = false;
  for (const auto& s : Hooks().steps) shootoutStarted |= s.first == AI_STEP_SHOOTOUT_START;
  EXPECT_TRUE(shootoutStarted);
  EXPECT_EQ(g_aiEngine.clock.nextPeriod, 6);  // a shoot-out period is not left by a period start
  g_aiEngine.clock.nextPeriod = 7;
  const int32_t before = g_aiEngine.clock.currentPeriod;
  AI_halfStart();  // no such period: refused
  EXPECT_EQ(g_aiEngine.clock.currentPeriod, before);
}

TEST_F(EngineTest, CameraFocusAndHoldingCounters) {
  AI_matchStart();
  AI_halfStart();
  StartPlay();
  auto& h = Hooks();
  h.ints[AI_Q_HOLDER_TEAM] = 1;
  h.hasHolder = true;
  h.floats[AI_QF_HOLDER_ANIM_VALUE] = 50000.0f;
  struct Case {
    float height;
    bool focusWasHolder;
    bool focusIsHolder;
  };
  // Two limits keep the focus from flickering between ball and holder. A ball at 48 moves the
  // focus to the holder and one at 200 takes it away, but at 100 it stays where it was, so that
  // height appears with both starting points.
  const Case cases[] = {{30, false, true}, {100, false, false}, {100, true, true}, {200, true, false}, {48, false, true},
                        {160, true, true}};
  for (const Case& c : cases) {
    h.floats[AI_QF_BALL_HEIGHT] = c.height;
    g_aiEngine.cameraFocus = c.focusWasHolder ? &h.holder : &g_aiEngine.ballFallback;
    Ticks(1);
    EXPECT_EQ(g_aiEngine.cameraFocus == &h.holder, c.focusIsHolder) << c.height;
  }
  // Six cases ran one tick each with a holder whose value of 50000 counts as slow. The 200000 that
  // follows clears only the slow counter; holdingTicks goes on to 7.
  EXPECT_EQ(g_aiEngine.holdingTicks, 6);
  EXPECT_EQ(g_aiEngine.slowHoldingTicks, 6);
  h.floats[AI_QF_HOLDER_ANIM_VALUE] = 200000.0f;
  Ticks(1);
  EXPECT_EQ(g_aiEngine.slowHoldingTicks, 0);
  EXPECT_EQ(g_aiEngine.lastHolderTeam, 1);
  // A goalkeeper holding for a team with its goalkeeper link does not count.
  h.ints[AI_Q_HOLDER_KEEPER_LINKED] = 1;
  Ticks(3);
  EXPECT_EQ(g_aiEngine.holdingTicks, 7);
  h.hasHolder = false;
  h.ints[AI_Q_HOLDER_TEAM] = -1;
  Ticks(1);
  EXPECT_EQ(g_aiEngine.cameraFocus, &g_aiEngine.ballFallback);
  EXPECT_EQ(g_aiEngine.possessionTeam, 2);
}

TEST_F(EngineTest, RestartSetUps) {
  AI_matchStart();
  AI_halfStart();  // period 0: team 0 attacks +z (side 1)
  const FieldGeometry& f = g_fieldGeometry;
  Hooks().steps.clear();
  MATCH_setupCorner(0, 1);
  EXPECT_EQ(g_aiEngine.gameState, AI_GS_CORNER);
  EXPECT_EQ(g_aiEngine.restartState, AI_GS_CORNER);
  EXPECT_EQ(g_aiEngine.restartSpot.x, -f.halfWidth);
  EXPECT_EQ(g_aiEngine.restartSpot.z, -f.halfLength);
  EXPECT_EQ(Hooks().Count(AI_STEP_CORNER_COUNT), 1);
  MATCH_setupCorner(1, 0);
  EXPECT_EQ(g_aiEngine.restartSpot.x, f.halfWidth);
  EXPECT_EQ(g_aiEngine.restartSpot.z, f.halfLength);

  const Vec3 line = {1800.0f, 0.0f, 100.0f};
  // Dirty values put in beforehand, so that the zeros checked below come from the set-up itself.
  g_aiEngine.holdingTicks = 40;
  g_aiEngine.engineFlags |= AI_EF_SETUP | AI_EF_PERIOD_ENDED;
  MATCH_setupThrowInAt(1, &line);
  EXPECT_EQ(g_aiEngine.gameState, AI_GS_THROWIN);
  EXPECT_EQ(g_aiEngine.ballFallback.z, 100.0f);
  EXPECT_EQ(g_aiEngine.restartSpot.x, 1800.0f);
  EXPECT_EQ(g_aiEngine.holdingTicks, 0);
  EXPECT_EQ(g_aiEngine.engineFlags & (AI_EF_SETUP | AI_EF_PERIOD_ENDED), 0);
  EXPECT_EQ(g_aiEngine.setPieceRestartPending, 1);
  EXPECT_EQ(g_aiEngine.restartSide, g_aiEngine.teamSide[1]);

  MATCH_setupGoalKick(0);
  EXPECT_EQ(g_aiEngine.restartSpot.z, f.halfLength);
  // An invalid team has to be refused before anything changes: no step is logged and the goal
  // kick's state stays.
  Hooks().steps.clear();
  MATCH_setupGoalKick(2);  // no such team
  MATCH_setupThrowInAt(-1, &line);
  EXPECT_TRUE(Hooks().steps.empty());
  EXPECT_EQ(g_aiEngine.gameState, AI_GS_GOALKICK);
}

TEST_F(EngineTest, HooksSeeTheSimulationOrder) {
  AI_matchStart();
  AI_halfStart();
  StartPlay();
  Hooks().steps.clear();
  bool ballHookRan = false;
  static bool* flag = &ballHookRan;
  // The ball hook returns true, and the engine then leaves out both of its own ball steps. The key
  // hook turns team 1, id 7 into 1 * 100 + 7 = 107.
  AI_setHooks([] { return *flag = true; }, nullptr, [](int32_t team, int32_t id) { return team * 100 + id; });
  Ticks(1);
  EXPECT_TRUE(ballHookRan);
  EXPECT_EQ(Hooks().Count(AI_STEP_BALL_UPDATE), 0);           // the ball hook took the ball step
  EXPECT_EQ(Hooks().Count(AI_STEP_BALL_UPDATE_CONTACTS), 0);  // and its contacts
  EXPECT_EQ(AI_playerKey(1, 7), 107);
  std::vector<int32_t> order;
  for (const auto& s : Hooks().steps) order.push_back(s.first);
  // The whole list is compared, so an added, dropped or swapped step fails. Entries in pairs show
  // that a team stage runs twice before the next stage begins.
  const std::vector<int32_t> expected = {
      AI_STEP_NOTIFY_TICK, AI_STEP_ADVANCE_ACTORS, AI_STEP_CONTROL_UPDATE_ALL, AI_STEP_FOUL_TOLERANCE_DECAY,
      AI_STEP_STOPPAGE_HANDLER, AI_STEP_REFEREE_UPDATE, AI_STEP_MOMENTUM_UPDATE, AI_STEP_LINESMEN_UPDATE,
      AI_STEP_POSANA_FEED, AI_STEP_TACTICS, AI_STEP_SETPLAY_STATE_UPDATE, AI_STEP_DIFFICULTY_UPDATE,
      AI_STEP_LOOSEBALL_UPDATE, AI_STEP_TEAM_UPDATE, AI_STEP_TEAM_UPDATE, AI_STEP_AIMANAGER_UPDATE,
      AI_STEP_CHASE_UPDATE, AI_STEP_TEAM_UPDATE_MOVEMENT, AI_STEP_TEAM_UPDATE_MOVEMENT, AI_STEP_TEAM_RUN_BRAINS,
      AI_STEP_TEAM_RUN_BRAINS, AI_STEP_TEAM_RUN_THINK, AI_STEP_TEAM_RUN_THINK, AI_STEP_HANDLE_INJURIES,
      AI_STEP_PAD_NOTIFICATIONS, AI_STEP_STATS_TERRITORY, AI_STEP_BALL_HOLD_TIMERS, AI_STEP_TEAM_HUD_STATE};
  EXPECT_EQ(order, expected);
}

TEST_F(EngineTest, DrillPauseFiresItsEvent) {
  static int fired = 0;
  // The handler captures nothing, so its counter is static and would keep its count if the test
  // ran again in the same process.
  fired = 0;
  MATCHEVENT_register(MEV_PAUSED_FOR_DRILL, 0, [](int32_t, void*) { ++fired; });
  AI_pauseForDrill();
  EXPECT_EQ(fired, 1);
  EXPECT_TRUE(g_aiEngine.engineFlags & AI_EF_DRILL_PAUSE);
  AI_resumeFromDrill();
  EXPECT_FALSE(g_aiEngine.engineFlags & AI_EF_DRILL_PAUSE);
}

}  // namespace
