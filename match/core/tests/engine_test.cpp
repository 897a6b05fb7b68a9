#include "match/core/engine.h"

#include <gtest/gtest.h>

#include "match/tests/engine_fixture.h"
#include "match/tests/engine_teams_fixture.h"
#include "match/rules/clock.h"
#include "match/ball/ball.h"
#include "match/analysis/momentum.h"
#include "match/analysis/notify.h"
#include "match/players/players.h"
#include "match/analysis/posana.h"
#include "match/determinism/random.h"
#include "match/rules/rules.h"
#include "match/squads/team_sheet.h"
#include "match/players/controllers.h"

namespace {

using aidouble::Ai;
using matchtest::EngineTest;
using matchtest::ScopedTunables;

TEST(EngineInit, RefusesAPitchWithoutSize) {
  ScopedTunables t{};
  t.SetFloat("FIELD_WIDTH", 0.0f);
  t.SetFloat("FIELD_LENGTH", 5600.0f);
  matchtest::Tunables();
  EXPECT_FALSE(AI_init(nullptr, 1, 0, 0, 0, 0, 0, nullptr));
}

TEST_F(EngineTest, InitReadsItsTunablesAndRunsItsSteps) {
  ASSERT_TRUE(AI_init(nullptr, 1, 0, 0, 0, 0, 0, nullptr));
  EXPECT_EQ(g_aiEngine.tickRate, 50);  // "GAME_SPEED" absent
  // The players and, last, the positional grid are made.
  EXPECT_NE(TEAM_getPlayer(0, 0), nullptr);
  EXPECT_NE(POSANA_getEngineGrid(), nullptr);
  EXPECT_EQ(g_fieldGeometry.halfLength, 2800.0f);
  EXPECT_TRUE(AICMD_isOpen());
}

// A second start of the engine finds the two sides as the first did: nothing of the match before (its
// human players, its offside line, its ball carrier) is left in the team records.
TEST_F(EngineTest, ASecondStartClearsTheTeamRecords) {
  AiTeam* team = TEAM_get(1);
  team->humanCount = 2;
  team->offsideFlag = 1;
  team->offsideLine = 900.0f;
  team->onBallPlayer = TEAM_getPlayer(1, 4);
  team->possessionTicks = 300;
  ASSERT_TRUE(AI_init(nullptr, 1, 0, 0, 0, 0, 0, nullptr));
  EXPECT_EQ(team->humanCount, 0);
  EXPECT_EQ(team->offsideFlag, 0);
  EXPECT_EQ(team->offsideLine, 0.0f);
  EXPECT_EQ(team->onBallPlayer, nullptr);
  EXPECT_EQ(team->possessionTicks, 0);
  // The players are made again on the cleared records.
  EXPECT_EQ(team->players[4], &g_aiPlayers[1][4]);
  EXPECT_NE(team->sideCell, nullptr);
}

TEST_F(EngineTest, TickGating) {
  struct Case {
    int32_t engineFlags, practice, matchFlags, amount;
    bool refreshes, updates;
  };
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
    const int32_t values[4] = {};
    ASSERT_TRUE(NOTIFY_setRow(0, 1, 0, 10, values));
    const int frames = AICMD_getStats().executedFrames;
    AI_tick(c.amount, 78643);
    // The notifications count down whenever the periodic values are refreshed.
    EXPECT_EQ(g_notify.rows[0].countdown, c.refreshes ? 9 : 10) << c.engineFlags << "/" << c.practice;
    EXPECT_EQ(AICMD_getStats().executedFrames - frames, c.updates ? 1 : 0) << c.engineFlags << "/" << c.practice;
  }
}

TEST_F(EngineTest, UpdatesBelowOneTickStillExecuteTheirFrame) {
  g_aiEngine.matchFlags = 0;
  AI_update(0x8000, 0);
  EXPECT_EQ(AICMD_getStats().executedFrames, 1);
  EXPECT_EQ(g_aiEngine.matchTick, 0);
  EXPECT_EQ(Ai().handlerUpdates, 0);  // nothing of the tick ran
  AI_update(0x8000, 0);
  EXPECT_EQ(g_aiEngine.matchTick, 1);
  EXPECT_EQ(g_aiEngine.stepTicks, 1);
}

// The steps' costs: with a clock that moves by one at every read, each step of an update is charged
// exactly one (the laps chain, none is lost or counted twice); an update below a tick charges nothing;
// without a clock nothing is read or added; clearing starts the sums again.
int64_t g_fakeClock = 0;
int64_t FakeClock() { return ++g_fakeClock; }

TEST_F(EngineTest, EachStepOfAnUpdateIsChargedItsClockLap) {
  g_aiEngine.matchFlags = 0;
  g_fakeClock = 0;
  AI_clearStepCosts();
  AI_setStepClock(FakeClock);
  AI_update(0x10000, 0);
  AI_update(0x10000, 0);
  AI_update(0x8000, 0);  // below a tick: no steps run
  for (int32_t s = 0; s < AI_STEP_COUNT; ++s) EXPECT_EQ(AI_stepCost(s), 2) << AI_stepName(s);
  EXPECT_EQ(g_fakeClock, 2 * (AI_STEP_COUNT + 1));
  AI_setStepClock(nullptr);
  AI_update(0x10000, 0);
  EXPECT_EQ(g_fakeClock, 2 * (AI_STEP_COUNT + 1));
  EXPECT_EQ(AI_stepCost(AI_STEP_ACTIONS), 2);
  AI_clearStepCosts();
  EXPECT_EQ(AI_stepCost(AI_STEP_ACTIONS), 0);
  EXPECT_STREQ(AI_stepName(AI_STEP_ACTIONS), "actions");
  EXPECT_STREQ(AI_stepName(AI_STEP_COUNT), "");
  EXPECT_EQ(AI_stepCost(-1), 0);
}

TEST_F(EngineTest, SixtiethsAddUpAtFiftyTicksASecond) {
  g_aiEngine.matchFlags = 0;
  EXPECT_EQ((60 * 65536) / MATCH_getTickRate(), 78643);
  int sum = 0;
  for (int i = 0; i < 50; ++i) {
    AI_tick(0x10000, 78643);
    sum += g_aiEngine.stepSixtieths;
  }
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
  const Case cases[] = {{-1, -1, 50}, {-1, 0, 46}, {-1, 1, 50}, {-1, 2, 54}, {-1, 3, 58}, {60, 7, 60}, {0, -1, 1}};
  for (const Case& c : cases) {
    ScopedTunables t{};
    if (c.gameSpeed >= 0) t.Set("GAME_SPEED", c.gameSpeed);
    if (c.option >= 0) t.Set("OPTIONS/GAME_SPEED", c.option);
    EXPECT_EQ(MATCH_getTickRate(), c.rate) << c.gameSpeed << "/" << c.option;
  }
}

// A seed whose stoppage-time draw mod 100 is r: the draw that follows the kick-off's set-up.
int32_t seedFor(int r) {
  for (int32_t seed = 0;; ++seed) {
    SIMRAND_seed(seed);
    MATCH_setupKickOff();
    if (SIMRAND_get() % 100 == r) return seed;
  }
}

TEST_F(EngineTest, APeriodStartClearsTheDecidedMark) {
  // The idle state before the kick-off counts as decided; once play starts the result is open again,
  // so that half time is not presented as the end of the match.
  AI_matchStart();
  EXPECT_NE(g_aiEngine.matchFlags & AI_MF_DECIDED, 0);
  g_aiEngine.clock.nextPeriod = 0;
  AI_halfStart();
  EXPECT_EQ(g_aiEngine.matchFlags & AI_MF_DECIDED, 0);
}

TEST_F(EngineTest, MatchStartLeavesMomentumOnOnlyForOne) {
  const struct {
    int value, enabled;
  } cases[] = {{1, 1}, {0, 0}, {2, 0}, {-1, 0}};
  for (const auto& c : cases) {
    tunables_.Set("MOMENTUM_ENABLED", c.value);
    AI_matchStart();
    EXPECT_EQ(kMomentumEnabled.Get(), c.enabled) << c.value;
  }
}

TEST_F(EngineTest, StoppageTimeDraws) {
  AI_matchStart();
  struct Case {
    int period, draw, minutes;
  };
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
  AI_halfStart();
  EXPECT_EQ(g_aiEngine.clock.stoppageSeconds, 0);
  // The shoot-out's set-up waits at the period start for its first kick.
  EXPECT_EQ(g_aiEngine.restartState, AI_GS_SHOOTOUT_KICK);
  EXPECT_EQ(g_aiEngine.gameState, AI_GS_PERIOD_START);
  // The shoot-out period sets the shoot-out up, as the shoot-out situation does.
  EXPECT_TRUE(RULES_isShootoutInProgress());
  EXPECT_EQ(g_aiEngine.clock.nextPeriod, 6);  // a shoot-out period is not left by a period start
  g_aiEngine.clock.nextPeriod = 7;
  const int32_t before = g_aiEngine.clock.currentPeriod;
  AI_halfStart();  // no such period: refused
  EXPECT_EQ(g_aiEngine.clock.currentPeriod, before);
}

using EngineWithTeams = matchtest::EngineWithTeamsTest;

TEST_F(EngineWithTeams, CameraFocusAndHoldingCounters) {
  AI_matchStart();
  AI_halfStart();
  StartPlay();
  // The kick-off ball rests on the centre spot: its step predicts nothing and leaves it at the height the
  // test gives it.
  AiPlayer* holder = TEAM_getPlayer(1, 3);
  ASSERT_NE(holder, nullptr);
  g_ballSim.holder = holder;
  struct Case {
    float height;
    bool focusWasHolder;
    bool focusIsHolder;
  };
  const Case cases[] = {{30, false, true}, {100, false, false}, {100, true, true}, {200, true, false}, {48, false, true},
                        {160, true, true}};
  for (const Case& c : cases) {
    g_ballSim.livePos.y = c.height;
    g_aiEngine.cameraFocus = c.focusWasHolder ? holder->Position() : &g_ballSim.livePos;
    Ticks(1);
    EXPECT_EQ(g_aiEngine.cameraFocus == holder->Position(), c.focusIsHolder) << c.height;
  }
  // The test bodies play no clip: every held tick is a slow one.
  EXPECT_EQ(g_aiEngine.holdingTicks, 6);
  EXPECT_EQ(g_aiEngine.slowHoldingTicks, 6);
  EXPECT_EQ(g_aiEngine.lastHolderTeam, 1);
  EXPECT_EQ(g_aiEngine.possessionTeam, 1);
  EXPECT_EQ(g_aiEngine.possessionPlayer, holder->index);
  g_ballSim.holder = nullptr;
  Ticks(1);
  EXPECT_EQ(g_aiEngine.cameraFocus, &g_ballSim.livePos);
  EXPECT_EQ(g_aiEngine.possessionTeam, 2);
}

TEST_F(EngineWithTeams, HoldingCountersAndPossessionOwner) {
  AI_matchStart();
  AI_halfStart();
  StartPlay();
  AiPlayer* keeper = TEAM_get(0)->goalkeeper;
  ASSERT_NE(keeper, nullptr);
  AiPlayer* outfield = TEAM_getPlayer(0, 5);
  AiPlayer* receiver = TEAM_getPlayer(1, 8);
  struct Case {
    AiPlayer* holder;
    AiPlayer* receiver;
    int32_t held;  // holding ticks added by the tick
    int32_t owner, ownerIndex;
  };
  const Case cases[] = {
      {outfield, nullptr, 1, 0, outfield->index},
      {keeper, nullptr, 0, 0, keeper->index},     // the linked keeper's time on the ball is not holding
      {nullptr, receiver, 0, 1, receiver->index}, // the ball on its way to the designated receiver
      {outfield, receiver, 1, 0, outfield->index},
      {nullptr, nullptr, 0, 2, -1},
  };
  for (const Case& c : cases) {
    g_ballSim.holder = c.holder;
    g_aiEngine.designatedReceiver = c.receiver;
    const int32_t before = g_aiEngine.holdingTicks;
    Ticks(1);
    EXPECT_EQ(g_aiEngine.holdingTicks - before, c.held);
    EXPECT_EQ(g_aiEngine.possessionTeam, c.owner);
    EXPECT_EQ(g_aiEngine.possessionPlayer, c.ownerIndex);
  }
  g_ballSim.holder = nullptr;
  g_aiEngine.designatedReceiver = nullptr;
}

TEST_F(EngineWithTeams, AFormationChosenOnTheSheetAndAControllerChangeTakeEffectAtTheNextTick) {
  AI_matchStart();
  AI_halfStart();
  StartPlay();
  TEAMSHEET_get(1)->formationId = TEAM_get(1)->formationId + 3;
  Ticks(1);
  EXPECT_EQ(TEAM_get(1)->formationId, TEAMSHEET_get(1)->formationId);
  EXPECT_EQ(TEAM_get(0)->formationId, TEAMSHEET_get(0)->formationId);

  g_rules.foul.offenderController = CONTROLLER_get(1);
  g_rules.foul.victimController = CONTROLLER_get(2);
  Ticks(1);
  EXPECT_EQ(g_rules.foul.offenderController, CONTROLLER_get(1));  // no change, no clearing
  g_aiEngine.engineFlags |= AI_EF_CONTROLLERS_CHANGED;
  Ticks(1);
  EXPECT_EQ(g_rules.foul.offenderController, nullptr);
  EXPECT_EQ(g_rules.foul.victimController, nullptr);
  EXPECT_FALSE(g_aiEngine.engineFlags & AI_EF_CONTROLLERS_CHANGED);
}

TEST_F(EngineTest, RestartSetUps) {
  AI_matchStart();
  AI_halfStart();  // period 0: team 0 attacks +z (side 1)
  const FieldGeometry& f = g_fieldGeometry;
  MATCH_setupCorner(0, 1);
  EXPECT_EQ(g_aiEngine.gameState, AI_GS_CORNER);
  EXPECT_EQ(g_aiEngine.restartState, AI_GS_CORNER);
  EXPECT_EQ(g_aiEngine.restartSpot.x, -f.halfWidth);
  EXPECT_EQ(g_aiEngine.restartSpot.z, -f.halfLength);
  MATCH_setupCorner(1, 0);
  EXPECT_EQ(g_aiEngine.restartSpot.x, f.halfWidth);
  EXPECT_EQ(g_aiEngine.restartSpot.z, f.halfLength);

  const Vec3 line = {1800.0f, 0.0f, 100.0f};
  g_aiEngine.holdingTicks = 40;
  g_aiEngine.engineFlags |= AI_EF_SETUP | AI_EF_PERIOD_ENDED;
  MATCH_setupThrowInAt(1, &line);
  EXPECT_EQ(g_aiEngine.gameState, AI_GS_THROWIN);
  EXPECT_EQ(g_aiEngine.ballFallback.z, 100.0f);
  EXPECT_EQ(g_aiEngine.restartSpot.x, 1800.0f);
  EXPECT_EQ(Ai().handlersStarted.back(), SITUATION_RESTART_SETUP);  // the throw-in's set-up
  EXPECT_EQ(g_aiEngine.holdingTicks, 0);
  EXPECT_EQ(g_aiEngine.engineFlags & (AI_EF_SETUP | AI_EF_PERIOD_ENDED), 0);
  EXPECT_EQ(g_aiEngine.setPieceRestartPending, 1);
  EXPECT_EQ(g_aiEngine.restartSide, g_aiEngine.teamSide[1]);

  MATCH_setupGoalKick(0);
  EXPECT_EQ(g_aiEngine.restartSpot.z, f.halfLength);
  const size_t started = Ai().handlersStarted.size();
  MATCH_setupGoalKick(2);  // no such team
  MATCH_setupThrowInAt(-1, &line);
  EXPECT_EQ(Ai().handlersStarted.size(), started);
  EXPECT_EQ(g_aiEngine.gameState, AI_GS_GOALKICK);
}

// The pending shot marker as the match flow sees it: armed by the restart, still there when looked
// at, gone when the kicker takes it, when its time runs out, or at a restart that is no set piece.
TEST_F(EngineTest, ThePendingShotMarkerCanBeLookedAtWithoutTakingIt) {
  AI_matchStart();
  AI_halfStart();
  const struct {
    int32_t restart, marker;
  } kCases[] = {{AI_GS_FREEKICK, 1}, {AI_GS_CORNER, 2}, {AI_GS_THROWIN, 3}, {AI_GS_GOALKICK, 0}, {AI_GS_KICKOFF, 0}};
  for (const auto& c : kCases) {
    g_aiEngine.matchTick = 3000;
    MATCH_setGameState(c.restart, 1);
    EXPECT_EQ(MATCH_pendingShotMarker(), c.marker) << c.restart;  // before the kick
    EXPECT_EQ(MATCH_pendingShotMarker(), c.marker) << c.restart;  // looking leaves it
    MATCH_setGameState(AI_GS_IN_PLAY, 1);
    g_aiEngine.matchTick = 3000 + MATCH_SHOT_MARKER_TICKS;
    EXPECT_EQ(MATCH_pendingShotMarker(), c.marker) << c.restart;  // its last tick
    g_aiEngine.matchTick = 3001 + MATCH_SHOT_MARKER_TICKS;
    EXPECT_EQ(MATCH_pendingShotMarker(), 0) << c.restart;
  }
  // Taken by the kicker of its side: gone.
  AiPlayer* kicker = TEAM_getPlayer(0, 6);
  ASSERT_NE(kicker, nullptr);
  kicker->team = TEAM_get(0);  // the engine alone links no teams
  ASSERT_NE(kicker->team, nullptr);
  g_aiEngine.matchTick = 3000;
  MATCH_setGameState(AI_GS_FREEKICK, kicker->team->index);
  MATCH_setGameState(AI_GS_IN_PLAY, kicker->team->index);
  EXPECT_EQ(MATCH_takePendingShotMarker(kicker), 1);
  EXPECT_EQ(MATCH_pendingShotMarker(), 0);
}

TEST_F(EngineTest, ATickRunsTheAiOnce) {
  AI_matchStart();
  AI_halfStart();
  StartPlay();
  AI_setPlayerKeyHook([](int32_t team, int32_t id) { return team * 100 + id; });
  Ticks(1);
  EXPECT_EQ(AI_playerKey(1, 7), 107);
  // In play the stoppage handler, the team brain, the ball chase and the free ball's two passes (the
  // bodies against it, then its handler) each run once.
  EXPECT_EQ(Ai().handlerUpdates, 1);
  EXPECT_EQ(Ai().managerUpdates, 1);
  EXPECT_EQ(Ai().chaseUpdates, 1);
  EXPECT_EQ(Ai().bodyContactPasses, 1);
  EXPECT_EQ(Ai().freeBallSteps, 1);
}

TEST_F(EngineTest, TheTeamBrainRunsInPlayAndBeforeEveryRestartButAFreeKick) {
  AI_matchStart();
  AI_halfStart();
  struct Case {
    int32_t state;
    bool brain;
  };
  const Case cases[] = {{AI_GS_KICKOFF, true},   {AI_GS_THROWIN, true},  {AI_GS_CORNER, true},
                        {AI_GS_GOALKICK, true},  {AI_GS_PENALTY, true},  {AI_GS_FREEKICK, false},
                        {AI_GS_SHOOTOUT_KICK, false}, {AI_GS_STOPPAGE, false}, {AI_GS_IN_PLAY, true}};
  for (const Case& c : cases) {
    g_aiEngine.gameState = c.state;
    const int32_t before = Ai().managerUpdates;
    Ticks(1);
    EXPECT_EQ(Ai().managerUpdates - before, c.brain ? 1 : 0) << "state " << c.state;
  }
}

TEST_F(EngineTest, TheLooseBallStepRunsOnlyWhileASetKickIsUntouched) {
  AI_matchStart();
  AI_halfStart();
  StartPlay();
  for (const bool untouched : {false, true, false}) {
    Ai().freeKickUntouched = untouched;
    const int32_t before = Ai().looseBallSteps;
    Ticks(1);
    EXPECT_EQ(Ai().looseBallSteps - before, untouched ? 1 : 0) << untouched;
  }
}

TEST_F(EngineTest, DrillPauseFiresItsEvent) {
  static int fired = 0;
  fired = 0;
  MATCHEVENT_register(MEV_PAUSED_FOR_DRILL, 0, [](int32_t, void*) { ++fired; });
  AI_pauseForDrill();
  EXPECT_EQ(fired, 1);
  EXPECT_TRUE(g_aiEngine.engineFlags & AI_EF_DRILL_PAUSE);
  AI_resumeFromDrill();
  EXPECT_FALSE(g_aiEngine.engineFlags & AI_EF_DRILL_PAUSE);
}

}  // namespace
