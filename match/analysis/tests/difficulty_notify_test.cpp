// The difficulty table, the timed notifications and the kick display.
#include <cstdio>

#include "match/ball/ball.h"
#include "match/analysis/difficulty.h"
#include "match/core/engine.h"
#include "match/analysis/notify.h"
#include "match/determinism/random.h"
#include "match/tests/rules_fixture.h"

namespace {

using rulestest::Player;

class Difficulty : public rulestest::RulesTest {
 protected:
  void SetUp() override {
    RulesTest::SetUp();
    TEAM_get(0)->humanCount = 1;
    TEAM_get(1)->humanCount = 0;
  }
  void TearDown() override {
    RulesTest::TearDown();
  }
  // Row r of slot key to v.
  void Row(matchtest::ScopedTunables& keys, const char* prefix, const char* key, int v) {
    std::snprintf(names_[used_], sizeof names_[used_], "%s/%s", prefix, key);
    keys.Set(names_[used_++], v);
  }
  char names_[16][96];
  int used_ = 0;
};

TEST_F(Difficulty, InterpolatesTowardTheNextHarderRowByTheTeamFactor) {
  matchtest::ScopedTunables keys{{"OPTIONS/DIFFICULTY_LEVEL", 3}};
  Row(keys, "CPUWC", "CPU_Z_RATE", 10);
  Row(keys, "CPUPF", "CPU_Z_RATE", 15);
  Row(keys, "USERWC", "CPU_Z_RATE", 40);
  Row(keys, "USERPF", "CPU_Z_RATE", 50);
  DIFFICULTY_init();
  DIFFICULTY_setTeamFactor(1, 0.5f);
  EXPECT_EQ(DIFFICULTY_getValue(25, 1), 12);  // 12.5 truncated
  EXPECT_EQ(DIFFICULTY_getValue(25, 0), 10);
  DIFFICULTY_setTeamFactor(1, 7.0f);  // kept to 1
  EXPECT_EQ(DIFFICULTY_getValue(25, 1), 15);
  EXPECT_EQ(DIFFICULTY_getValue(29, 1), 0);  // no such slot

  keys.Set("OPTIONS/DIFFICULTY_LEVEL", 4);  // the hardest row leans nowhere
  EXPECT_EQ(DIFFICULTY_getValue(25, 1), 15);

  // Humans on both sides read the user rows; computer against computer reads the computer rows.
  keys.Set("OPTIONS/DIFFICULTY_LEVEL", 3);
  TEAM_get(1)->humanCount = 2;
  EXPECT_EQ(DIFFICULTY_getValue(25, 1), 50);
  EXPECT_EQ(DIFFICULTY_getRaw(25), 40);
  TEAM_get(0)->humanCount = TEAM_get(1)->humanCount = 0;
  EXPECT_EQ(DIFFICULTY_getRaw(25), 10);
}

TEST_F(Difficulty, PerfectLevelTestSwitchHoldsTheHardestRowUntilRestored) {
  matchtest::ScopedTunables keys{{"OPTIONS/DIFFICULTY_LEVEL", 1}, {"TEST_PERFECT_LEVEL", 1}};
  Row(keys, "CPUPF", "CPU_GOALIE_SKILL", 99);
  DIFFICULTY_init();
  EXPECT_EQ(DIFFICULTY_getValue(0, 1), 99);
  DIFFICULTY_matchStart();
  EXPECT_EQ(matchtest::Tunables().GetInt("OPTIONS/DIFFICULTY_LEVEL"), 4);
  DIFFICULTY_restoreLevelOption();
  EXPECT_EQ(matchtest::Tunables().GetInt("OPTIONS/DIFFICULTY_LEVEL"), 1);
}

TEST_F(Difficulty, LeadScaleAndInterceptSkillHaveNoKeys) {
  matchtest::ScopedTunables keys{{"OPTIONS/DIFFICULTY_LEVEL", 4}};
  // Keys that look like theirs load nothing: both slots stay 0, so the lead scale sits at its floor.
  Row(keys, "CPUPF", "CPU_LEAD_SCALE_PERCENT", 80);
  Row(keys, "CPUPF", "CPU_INTERCEPT_SKILL", 7);
  DIFFICULTY_init();
  EXPECT_EQ(DIFFICULTY_getValue(DIFF_INTERCEPT_SKILL, 1), 0);
  EXPECT_EQ(DIFFICULTY_getValue(DIFF_LEAD_SCALE, 1), 0);
  EXPECT_FLOAT_EQ(DIFFICULTY_getLeadScaledValue(Player(1, 3)), 0.2f);
  // With a value put in the table: level score 80% x 0.75; two up: x 0.3, clamped to 0.2 .. 0.9.
  g_difficulty.rows[4][DIFF_LEAD_SCALE] = 80;
  EXPECT_FLOAT_EQ(DIFFICULTY_getLeadScaledValue(Player(1, 3)), 0.6f);
  TEAMSHEET_get(1)->stats[STAT_GOALS] = 2;
  EXPECT_FLOAT_EQ(DIFFICULTY_getLeadScaledValue(Player(1, 3)), 0.24f);
  TEAMSHEET_get(1)->stats[STAT_GOALS] = 4;
  EXPECT_FLOAT_EQ(DIFFICULTY_getLeadScaledValue(Player(1, 3)), 0.2f);
  TEAMSHEET_get(1)->stats[STAT_GOALS] = 0;
  TEAMSHEET_get(0)->stats[STAT_GOALS] = 1;  // trailing: unscaled
  EXPECT_FLOAT_EQ(DIFFICULTY_getLeadScaledValue(Player(1, 3)), 0.8f);
}

AiPlayer* g_target = nullptr;
int32_t g_serial = 0;

TEST_F(Difficulty, PassReactionGradesOncePerFlight) {
  matchtest::ScopedTunables keys{{"OPTIONS/DIFFICULTY_LEVEL", 4}};
  Row(keys, "CPUPF", "CPU_INTERCEPT_SKILL", 5);  // not a key: the computer's skill stays 0
  Row(keys, "CPUPF", "HUMAN_INTERCEPT_SKILL", 2);
  DIFFICULTY_init();
  aidouble::Ai().lastKick = [](LastKickRecord* out) {
    *out = {0, g_serial, g_target};
    return true;
  };
  const aidouble::AiDouble& ai = aidouble::Ai();
  g_aiEngine.matchTick = 1;
  g_ballSim.kicker = Player(1, 4);
  g_ballSim.flightSerial = g_serial = 8;

  // The computer's pass (skill 0) against the human side (2), level score: d = -2, grade 0.
  g_target = Player(1, 6);
  DIFFICULTY_update();
  EXPECT_EQ(ai.ageLevel, 0);
  EXPECT_EQ(ai.marginLevel, 0);
  DIFFICULTY_update();  // the same flight is not graded twice
  EXPECT_EQ(ai.interceptCalls, 1);

  // The human side's pass: d = 2 with s = 0, grade 2.
  g_ballSim.flightSerial = g_serial = 9;
  g_target = Player(0, 6);
  DIFFICULTY_update();
  EXPECT_EQ(ai.ageLevel, 2);
  EXPECT_EQ(ai.marginLevel, 2);
  // A record of another flight is not this flight's: nothing graded.
  g_ballSim.flightSerial = 10;
  DIFFICULTY_update();
  EXPECT_EQ(ai.interceptCalls, 2);

  // Two computer sides: both skills 0, the default grade 1; the opponent attacking all out has one
  // point more, d = -1: grade 0.
  TEAM_get(0)->humanCount = 0;
  const struct {
    int opponentAttitude, grade;
  } cases[] = {{2, 1}, {4, 0}};
  for (const auto& c : cases) {
    aidouble::Ai().attitude[0] = c.opponentAttitude;
    g_ballSim.flightSerial = g_serial = g_serial + 1;
    g_target = Player(1, 6);
    DIFFICULTY_update();
    EXPECT_EQ(ai.ageLevel, c.grade) << c.opponentAttitude;
  }
}

TEST_F(Difficulty, CloseDownDiceRunEvery2000TicksFromTickZero) {
  matchtest::ScopedTunables keys{{"OPTIONS/DIFFICULTY_LEVEL", 4}};
  Row(keys, "CPUPF", "CPU_GOOD_CLOSEDOWN_PERCENT", 101);
  DIFFICULTY_init();
  SIMRAND_seed(3);
  g_aiEngine.matchTick = 0;
  DIFFICULTY_update();
  EXPECT_TRUE(DIFFICULTY_getCloseDownFlag(0));
  EXPECT_TRUE(DIFFICULTY_getCloseDownFlag(1));
  Row(keys, "CPUPF", "CPU_GOOD_CLOSEDOWN_PERCENT", 0);
  DIFFICULTY_loadRows();
  g_aiEngine.matchTick = 1999;
  DIFFICULTY_update();
  EXPECT_TRUE(DIFFICULTY_getCloseDownFlag(1));
  g_aiEngine.matchTick = 2000;
  DIFFICULTY_update();
  EXPECT_FALSE(DIFFICULTY_getCloseDownFlag(1));
  EXPECT_FALSE(DIFFICULTY_getCloseDownFlag(2));
}

// ---------------------------------------------------------------------------------------------------
// Notifications

class Notify : public rulestest::RulesTest {
 protected:
  void SetUp() override {
    RulesTest::SetUp();
    // Players of team 0 have keys 0..10, team 1 none.
    AI_setPlayerKeyHook([](int32_t team, int32_t id) { return team == 0 ? id % 1000 : -1; });
    NOTIFY_reset();
  }
  void TearDown() override {
    AI_setPlayerKeyHook(nullptr);
    RulesTest::TearDown();
  }
};

TEST_F(Notify, RowsAreReusedLowestFirstAndDieByCountdown) {
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(NOTIFY_add(Player(0, i), 3, 90, nullptr));
  ASSERT_TRUE(NOTIFY_cancel(Player(0, 2), 3));
  EXPECT_FALSE(NOTIFY_cancel(Player(0, 2), 3));
  ASSERT_TRUE(NOTIFY_add(nullptr, 4, 1, nullptr));
  EXPECT_EQ(g_notify.rows[2].key, -1);
  EXPECT_EQ(g_notify.rowCount, 6);

  // A row of one tick lives for the rest of this tick and dies at the next countdown.
  EXPECT_TRUE(NOTIFY_isShowing(-1, 4));
  NOTIFY_tick();
  EXPECT_FALSE(NOTIFY_isShowing(-1, 4));

  // The display walks the live rows and marks them; a countdown step makes them unread again.
  NOTIFY_rewind();
  int shown = 0;
  while (Notification* r = NOTIFY_nextUnread()) {
    NOTIFY_markRead(r);
    ++shown;
  }
  EXPECT_EQ(shown, 5);
  EXPECT_FALSE(NOTIFY_isShowing(0, 3));
  NOTIFY_tick();
  EXPECT_TRUE(NOTIFY_isShowing(0, 3));

  // A player without a key can post nothing.
  EXPECT_FALSE(NOTIFY_add(Player(1, 1), 3, 90, nullptr));
  EXPECT_FALSE(NOTIFY_refresh(Player(1, 1), 3, 90, nullptr));
}

TEST_F(Notify, RefreshExtendsAShorterRowAndWritesASecondBesideALongerOne) {
  const int32_t v[4] = {1, 2, 3, 4};
  ASSERT_TRUE(NOTIFY_refresh(Player(0, 5), 12, 100, v));
  EXPECT_EQ(g_notify.rowCount, 1);
  NOTIFY_tick();
  ASSERT_TRUE(NOTIFY_refresh(Player(0, 5), 12, 100, nullptr));
  EXPECT_EQ(g_notify.rows[0].countdown, 100);
  EXPECT_EQ(g_notify.rows[0].values[3], 4);  // values kept
  EXPECT_EQ(g_notify.rowCount, 1);
  ASSERT_TRUE(NOTIFY_refresh(Player(0, 5), 12, 50, nullptr));
  EXPECT_EQ(g_notify.rowCount, 2);
  EXPECT_EQ(g_notify.rows[1].countdown, 50);
}

TEST_F(Notify, AFullTableDropsAndCountsWhatItDrops) {
  for (int i = 0; i < NOTIFY_ROWS; ++i) ASSERT_TRUE(NOTIFY_setRow(i, 1, 0, 10, nullptr));
  EXPECT_FALSE(NOTIFY_setRow(NOTIFY_ROWS, 1, 0, 10, nullptr));
  EXPECT_FALSE(NOTIFY_add(nullptr, 9, 400, nullptr));
  EXPECT_FALSE(NOTIFY_refresh(nullptr, 9, 400, nullptr));
  EXPECT_EQ(NOTIFY_droppedCount(), 2);
  NOTIFY_reset();
  EXPECT_EQ(NOTIFY_droppedCount(), 0);
  EXPECT_TRUE(NOTIFY_add(nullptr, 9, 400, nullptr));
}

TEST_F(Notify, KickBarShowsWhilePowerRisesAndFadesWhenItStops) {
  float* power = aidouble::Ai().kickPower;
  aidouble::Ai().kickKind[0] = 2;
  TeamKickDisplay* d = HUD_getTeamKickDisplay(0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(HUD_getTeamKickDisplay(2), nullptr);
  for (float p : {0.2f, 0.4f}) {
    power[0] = p;
    AI_updateTeamHudState();
    EXPECT_FLOAT_EQ(d->power, p);
    EXPECT_FLOAT_EQ(d->visibility, 1.0f);
    EXPECT_EQ(d->displayKind, 2);
  }
  AI_updateTeamHudState();  // the same power again: fades
  EXPECT_FLOAT_EQ(d->visibility, 0.99f);

  // In a penalty a power of exactly 0.001 keeps the bar up, with the sweet spot as its zone.
  g_aiEngine.gameState = AI_GS_PENALTY;
  PENALTY_setSweetSpot(0.3f, 0.1f);
  power[0] = 0.001f;
  AI_updateTeamHudState();
  AI_updateTeamHudState();
  EXPECT_FLOAT_EQ(d->visibility, 1.0f);
  EXPECT_FLOAT_EQ(d->zoneStart, 0.3f);
  EXPECT_FLOAT_EQ(d->zoneWidth, 0.1f);
}

// At a corner the taking side's bar is the corner bar with no zone, whatever kind of kick fills it; the
// other side's bar follows its own kick kind.
TEST_F(Notify, ACornerShowsTheCornerBarForTheTakingSide) {
  g_aiEngine.gameState = AI_GS_CORNER;
  aidouble::Ai().setPieceSide = 0;
  struct Case {
    int32_t team, kind, wantDisplay;
  } cases[] = {{0, 1, 2}, {0, 4, 2}, {1, 1, 3}};
  for (const Case& c : cases) {
    aidouble::Ai().kickPower[c.team] = 0.0f;
    AI_updateTeamHudState();  // no power this tick, so the next one rises
    TeamKickDisplay* d = HUD_getTeamKickDisplay(c.team);
    d->zoneStart = 0.5f;
    d->zoneWidth = 0.2f;
    aidouble::Ai().kickKind[c.team] = c.kind;
    aidouble::Ai().kickPower[c.team] = 0.3f;
    AI_updateTeamHudState();
    EXPECT_FLOAT_EQ(d->visibility, 1.0f) << c.team << " " << c.kind;
    EXPECT_EQ(d->displayKind, c.wantDisplay) << c.team << " " << c.kind;
    EXPECT_FLOAT_EQ(d->marker, 0.0f) << c.team << " " << c.kind;
    EXPECT_FLOAT_EQ(d->zoneWidth, c.team == 0 ? 0.0f : 0.2f) << c.team << " " << c.kind;
  }
  aidouble::Ai().kickPower[0] = aidouble::Ai().kickPower[1] = 0.0f;
}

TEST_F(Notify, AResetKeepsThePowerZonesInputModeAndSweetSpotAndClearsTheRest) {
  TeamKickDisplay* d = HUD_getTeamKickDisplay(1);
  d->zoneStart = 0.25f;
  d->zoneWidth = 0.5f;
  d->power = 0.75f;
  d->visibility = 1.0f;
  d->rangeOn = 1;
  PENALTY_setSweetSpot(0.3f, 0.1f);
  KICK_setInputModeSpecial();
  HUD_getPresentationBlock()[43] = 7;
  HUD_getSetPieceBlockA()[0] = HUD_getSetPieceBlockB()[31] = HUD_getSharedBlock()[63] = 9;
  AI_getAwayPromptList()->texts[2] = 10241;
  AI_getAwayPromptList()->buttons[2] = 3;
  TEAM_get(1)->humanCount = 1;

  NOTIFY_reset();
  EXPECT_EQ(HUD_getTeamKickDisplay(1), d);  // the record stays where the HUD holds it
  EXPECT_FLOAT_EQ(d->zoneStart, 0.25f);
  EXPECT_FLOAT_EQ(d->zoneWidth, 0.5f);
  EXPECT_FLOAT_EQ(d->power, 0.0f);
  EXPECT_FLOAT_EQ(d->visibility, 0.0f);
  EXPECT_EQ(d->rangeOn, 0);
  EXPECT_EQ(d->hasHumans, 1);
  EXPECT_FLOAT_EQ(PENALTY_getSweetSpotStart(), 0.3f);
  EXPECT_FLOAT_EQ(PENALTY_getSweetSpotWidth(), 0.1f);
  EXPECT_EQ(KICK_getInputMode(), 2);
  EXPECT_EQ(HUD_getPresentationBlock()[43], 0);
  EXPECT_EQ(HUD_getSetPieceBlockA()[0] + HUD_getSetPieceBlockB()[31] + HUD_getSharedBlock()[63], 0);
  EXPECT_EQ(AI_getAwayPromptList()->texts[2], -1);
  EXPECT_EQ(AI_getAwayPromptList()->buttons[2], 0);
  KICK_setInputModeComputer();
  PENALTY_setSweetSpot(0.0f, 0.0f);
  d->zoneStart = d->zoneWidth = 0.0f;
}

TEST_F(Notify, ShootingRangeComesOnAt35YardsAndStaysUntil38) {
  TEAM_get(0)->humanCount = 1;
  NOTIFY_reset();
  TeamKickDisplay* d = HUD_getTeamKickDisplay(0);
  const float line = g_fieldGeometry.halfLength;  // team 0 attacks +z
  g_ballSim.holder = Player(0, 9);
  struct Step {
    float fromLine;
    int32_t on;
  } steps[] = {{1700, 0}, {1600, 1}, {1800, 1}, {1824, 0}, {1600, 1}};
  for (const Step& s : steps) {
    rulestest::Place(0, 9, 0.0f, line - s.fromLine);
    AI_updateTeamHudState();
    EXPECT_EQ(d->rangeOn, s.on) << s.fromLine;
    EXPECT_EQ(d->displayKind, s.on);
  }
  EXPECT_GT(d->rangeFade, 0.0f);
  g_ballSim.holder = Player(1, 9);  // lost the ball
  AI_updateTeamHudState();
  EXPECT_EQ(d->rangeOn, 0);
}

}  // namespace
