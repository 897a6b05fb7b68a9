#include "match/rules/clock.h"

#include <gtest/gtest.h>

#include <cstring>

#include "ai/defence/interface.h"
#include "match/tests/engine_fixture.h"
#include "match/tests/engine_teams_fixture.h"
#include "match/ball/ball.h"
#include "match/players/controllers.h"
#include "match/determinism/random.h"
#include "match/rules/rules.h"
#include "match/analysis/stats.h"
#include "match/squads/team_sheet.h"

namespace {

using matchtest::EngineTest;
using matchtest::ScopedTunables;

// A flight age that counts as long ago.
constexpr int32_t kLongAgo = 0x3FFFFFFF;

int32_t Shown() {
  int32_t shown = 0, added = 0;
  MATCH_getClock(&shown, &added);
  return shown;
}
int32_t Added() {
  int32_t shown = 0, added = 0;
  MATCH_getClock(&shown, &added);
  return added;
}

// The stoppage handler of a period's end: presents nothing and sets the end-of-period state at once.
void EndPeriodsAtOnce(int32_t handler) {
  if (handler == 7) RULES_setStateFromPeriodEnd();
}

TEST_F(EngineTest, PeriodTables) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, int>> keys;
    int32_t minutes[7];
    int32_t kinds[7];
    int32_t lengths[7];
  };
  const Case cases[] = {
      {"plain", {}, {45, 45, 15, 15, 0, 0, 0}, {0, 1, 1, 1, 4, 4, 4}, {240, 240, 80, 80, 0, 0, 0}},
      {"extra time, then penalties", {{"TIEMODE", 7}}, {45, 45, 15, 15, 0, 0, 0}, {0, 2, 2, 2, 4, 4, 4},
       {240, 240, 80, 80, 0, 0, 0}},
      // What the match set-up writes for every match not played online: a draw goes to extra time and
      // then penalties, whatever the settings file says.
      {"the set-up's tie mode", {{"TIEMODE", 3}}, {45, 45, 15, 15, 0, 0, 0}, {0, 2, 0, 2, 4, 4, 4},
       {240, 240, 80, 80, 0, 0, 0}},
      {"penalties at once", {{"TIEMODE", 2}}, {45, 45, 15, 15, 0, 0, 0}, {0, 2, 4, 4, 4, 4, 4},
       {240, 240, 80, 80, 0, 0, 0}},
      {"golden goal", {{"TIEMODE", 6}, {"OPTIONS/LEAGUEFINALGAME", 1}}, {45, 45, 15, 15, 0, 0, 0},
       {0, 2, 3, 3, 3, 3, 4}, {240, 240, 80, 80, 0, 0, 0}},
      {"league", {{"OPTIONS/LEAGUEGAME", 1}, {"TIEMODE", 1}}, {45, 45, 5, 5, 10, 10, 0}, {0, 2, 0, 2, 4, 4, 4},
       {240, 240, 26, 26, 53, 53, 0}},
      {"short halves", {{"HALF_SECONDS", 3}}, {45, 45, 15, 15, 0, 0, 0}, {0, 1, 1, 1, 4, 4, 4},
       {5, 5, 5, 5, 0, 5, 5}},
      {"half seconds of 1", {{"HALF_SECONDS", 1}}, {45, 45, 15, 15, 0, 0, 0}, {0, 1, 1, 1, 4, 4, 4},
       {240, 240, 80, 80, 0, 0, 0}},
      {"negative half length", {{"OPTIONS/HALF_LENGTH", -3}}, {45, 45, 15, 15, 0, 0, 0}, {0, 1, 1, 1, 4, 4, 4},
       {0, 0, 0, 0, 0, 0, 0}},
      // A settings file's half of twelve hours (the command line refuses it) is kept to a real half.
      {"half length beyond a real half", {{"OPTIONS/HALF_LENGTH", 2147483647}}, {45, 45, 15, 15, 0, 0, 0},
       {0, 1, 1, 1, 4, 4, 4}, {2700, 2700, 900, 900, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::memset(g_matchPeriods, 0, sizeof(g_matchPeriods));
    ScopedTunables t{};
    for (const auto& kv : c.keys) t.Set(kv.first, kv.second);
    MATCH_setupPeriods(0);
    for (int row = 0; row < 7; ++row) {
      EXPECT_EQ(g_matchPeriods[row].minutes, c.minutes[row]) << c.name << " row " << row;
      EXPECT_EQ(g_matchPeriods[row].kind, c.kinds[row]) << c.name << " row " << row;
      EXPECT_EQ(g_matchPeriods[row].length, c.lengths[row]) << c.name << " row " << row;
    }
    EXPECT_EQ(g_matchPeriods[0].side, 1);
    EXPECT_EQ(g_matchPeriods[1].side, 0);
    EXPECT_EQ(g_matchPeriods[0].coin + g_matchPeriods[1].coin, 1);
  }
  // Choosing the shoot-out straight after normal time hides extra time on the clock.
  g_aiEngine.clock.nextPeriod = 1;
  MATCH_setPeriod(4);
  EXPECT_EQ(g_matchPeriods[2].minutes, 0);
  EXPECT_EQ(g_aiEngine.clock.nextPeriod, 4);
  MATCH_setPeriod(9);
  EXPECT_EQ(g_aiEngine.clock.nextPeriod, 4);
}

TEST_F(EngineTest, ShownClockScalesAndShowsAddedTime) {
  AI_matchStart();
  AI_halfStart();
  StartPlay();
  EXPECT_EQ(g_aiEngine.clock.periodLength, 240);
  Ticks(120 * 50);
  EXPECT_EQ(g_aiEngine.clock.periodSeconds, 120);
  EXPECT_EQ(Shown(), 1350);  // 22:30
  EXPECT_EQ(Added(), 0);
  EXPECT_EQ(MATCH_getClockMinutes(), 22);
  Ticks(130 * 50);  // 250 s: past the half's length, play still on
  EXPECT_EQ(g_aiEngine.gameState, AI_GS_IN_PLAY);
  EXPECT_TRUE(g_aiEngine.matchFlags & AI_MF_TIME_UP);
  EXPECT_EQ(Shown(), 2700);  // 45:00
  EXPECT_EQ(Added(), 112);   // and the stoppage time counts up beside it
}

TEST_F(EngineTest, ClockWaitsAndTurboSeconds) {
  AI_matchStart();
  AI_halfStart();
  Ticks(200);  // waiting for the kick-off: the clock does not run
  EXPECT_EQ(g_aiEngine.clock.periodSeconds, 0);
  StartPlay();
  tunables_.Set("UNLOCKABLES/TURBO_MODE", 1);
  Ticks(69);
  EXPECT_EQ(g_aiEngine.clock.periodSeconds, 0);
  Ticks(1);
  EXPECT_EQ(g_aiEngine.clock.periodSeconds, 1);
  Ticks(50);
  EXPECT_EQ(g_aiEngine.clock.periodSeconds, 2);
  // With the stopping clock the ball being dead stops it.
  tunables_.Set("OPTIONS/CLOCK", 1);
  g_aiEngine.matchFlags |= AI_MF_STOPPAGE;
  Ticks(500);
  EXPECT_EQ(g_aiEngine.clock.periodSeconds, 2);
}

TEST_F(EngineTest, StoppingClockEndsThePeriodAtOnce) {
  tunables_.Set("OPTIONS/CLOCK", 1);
  MATCHEVENT_registerEngineHandlers();
  aidouble::Ai().onHandlerStart = EndPeriodsAtOnce;
  AI_matchStart();
  AI_halfStart();
  StartPlay();
  Ticks(240 * 50);
  EXPECT_EQ(g_aiEngine.clock.periodSeconds, 240);
  EXPECT_EQ(g_aiEngine.gameState, AI_GS_PERIOD_OVER);  // no play-on tests
}

TEST_F(EngineTest, MustPlayOn) {
  AI_matchStart();
  AI_halfStart();
  const int32_t L = g_aiEngine.clock.periodLength;
  struct Case {
    const char* name;
    int32_t state, before, elapsed, seconds, age, practice;
    float z;
    bool playOn;
  };
  const Case cases[] = {
      {"ball dead", AI_GS_STOPPAGE, AI_GS_IN_PLAY, 1000, L + 200, kLongAgo, 0, 0, true},
      {"free practice", AI_GS_STOPPAGE, AI_GS_IN_PLAY, 1000, L + 200, kLongAgo, 4, 0, false},
      {"corner being played", AI_GS_IN_PLAY, AI_GS_CORNER, 400, L + 30, kLongAgo, 0, 0, true},
      {"corner long gone", AI_GS_IN_PLAY, AI_GS_CORNER, 501, L + 30, kLongAgo, 0, 0, false},
      {"throw-in in midfield", AI_GS_IN_PLAY, AI_GS_THROWIN, 100, L + 5, 0, 0, 0, false},
      {"throw-in near goal", AI_GS_IN_PLAY, AI_GS_THROWIN, 100, L + 5, 0, 0, 2500, true},
      {"first ten seconds", AI_GS_IN_PLAY, AI_GS_PERIOD_START, 2000, L + 10, kLongAgo, 0, 0, true},
      {"ball just kicked", AI_GS_IN_PLAY, AI_GS_PERIOD_START, 2000, L + 11, 10, 0, 0, true},
      {"ball idle", AI_GS_IN_PLAY, AI_GS_PERIOD_START, 2000, L + 11, 251, 0, 0, false},
      {"far too long", AI_GS_IN_PLAY, AI_GS_PERIOD_START, 2000, L + 120, 10, 0, 0, false},
  };
  for (const Case& c : cases) {
    g_aiEngine.gameState = c.state;
    g_aiEngine.previousGameState = c.before;
    g_aiEngine.matchTick = 10000;
    g_aiEngine.stateChangeTick = 10000 - c.elapsed;
    g_aiEngine.clock.periodSeconds = c.seconds;
    g_aiEngine.practiceMode = c.practice;
    g_ballSim.livePos.z = c.z;
    g_ballSim.flightAge = c.age;
    EXPECT_EQ(RULES_mustPlayOn(), c.playOn) << c.name;
  }
  g_aiEngine.practiceMode = 0;
}

// Both sheets on the pitch, so that a player can hold the ball past the end of the period.
using HeldBallAtTheEnd = matchtest::EngineWithTeamsTest;

// Past the first ten seconds of stoppage time the whistle waits on where the holder stands and how long
// he has had the ball: in a penalty area play goes on, dawdling in his own half or third ends the period.
TEST_F(HeldBallAtTheEnd, WhereTheHolderStandsDecides) {
  AI_matchStart();
  AI_halfStart();
  StartPlay();
  AiPlayer* holder = TEAM_getPlayer(0, 6);
  AiPlayer* opponent = TEAM_getPlayer(1, 6);
  ASSERT_NE(holder->actor, nullptr);
  ASSERT_NE(opponent->actor, nullptr);
  // own > 0: that far into the holder's own half; own < 0: into the half he attacks.
  const float ownSign = TEAM_get(0)->side == 1 ? 1.0f : -1.0f;
  struct Case {
    const char* name;
    float own;
    int32_t holding;
    bool opponentScripted;
    bool playOn;
  };
  // The pitch is 5600 long: the middle third ends 933 from the halfway line, the penalty areas 1936 out.
  const Case cases[] = {
      {"in the opponents' penalty area", -2300.0f, 500, false, true},
      {"in his own penalty area", 2300.0f, 500, false, true},
      {"in the opponents' half", -600.0f, 500, false, true},
      {"just received in his own half", 600.0f, 99, false, true},
      {"long on the ball in his own half", 600.0f, 100, false, false},
      {"just received in his own third", 1500.0f, 49, false, true},
      {"a while in his own third", 1500.0f, 50, false, false},
      {"an opponent plays a scripted clip", 600.0f, 100, true, true},
  };
  for (const Case& c : cases) {
    g_aiEngine.previousGameState = AI_GS_PERIOD_START;
    g_aiEngine.stateChangeTick = g_aiEngine.matchTick - 2000;
    g_aiEngine.clock.periodSeconds = g_aiEngine.clock.periodLength + 11;
    g_aiEngine.holdingTicks = c.holding;
    holder->actor->position = {0.0f, 0.0f, ownSign * c.own};
    g_ballSim.holder = holder;
    g_ballSim.livePos = holder->actor->position;
    g_ballSim.flightAge = 10;
    g_ballSim.ballFlags = 0;
    opponent->actionState.state = c.opponentScripted ? 5 : 0;
    EXPECT_EQ(RULES_mustPlayOn(), c.playOn) << c.name;
  }
  opponent->actionState.state = 0;
  g_ballSim.holder = nullptr;
}

// The period ends with a ball carried in a player's hands: a goalkeeper lets it go before the period-end
// state (the next period's ball reset would take it without releasing him); nobody else is touched.
TEST_F(HeldBallAtTheEnd, AGoalkeeperLetsGoOfTheBallAtTheWhistle) {
  AI_matchStart();
  AI_halfStart();
  AiPlayer* keeper = TEAM_get(1)->goalkeeper;
  AiPlayer* outfield = TEAM_getPlayer(0, 6);
  ASSERT_NE(keeper, nullptr);
  ASSERT_NE(keeper, outfield);
  struct Case {
    const char* name;
    AiPlayer* holder;
    bool inHisHands;  // his animation carries the ball
    bool letsGo;
  };
  const Case cases[] = {
      {"a goalkeeper with the ball in his hands", keeper, true, true},
      {"a goalkeeper with the ball at his feet", keeper, false, false},
      {"an outfield player's carried ball", outfield, true, false},
  };
  for (const Case& c : cases) {
    aidouble::Reset();
    g_ballSim = BallSim{};
    g_aiEngine.gameState = AI_GS_STOPPAGE;
    g_aiEngine.periodEndState = AI_GS_PERIOD_OVER;
    BALL_giveToPlayer(c.holder, c.inHisHands);
    if (c.inHisHands) {
      g_ballSim.animHolder = c.holder;
      g_ballSim.ballFlags |= BALL_BF_ANIM_HELD;
    }
    aidouble::Ai().keeperHolding = c.holder == keeper ? keeper : nullptr;
    RULES_setStateFromPeriodEnd();
    EXPECT_EQ(g_aiEngine.gameState, AI_GS_PERIOD_OVER) << c.name;
    EXPECT_EQ(g_ballSim.holder, c.letsGo ? nullptr : c.holder) << c.name;
    EXPECT_EQ(g_ballSim.animHolder, c.letsGo || !c.inHisHands ? nullptr : c.holder) << c.name;
    EXPECT_EQ(GK_isHoldingBall(keeper), c.holder == keeper && !c.letsGo) << c.name;
    EXPECT_EQ(aidouble::Ai().keeperCalls, c.letsGo ? 1 : 0) << c.name;  // back to his goalkeeping
    if (c.letsGo) {
      EXPECT_EQ(g_ballSim.prevHolder, keeper) << c.name;
      EXPECT_EQ(g_ballSim.ballFlags & (BALL_BF_HOLD | BALL_BF_ANIM_HELD), 0u) << c.name;
    }
  }
  g_ballSim = BallSim{};
}

TEST_F(EngineTest, PeriodResults) {
  struct Case {
    int32_t kind, home, away, forfeit0, forfeit1;
    PeriodResult expected;
  };
  const Case cases[] = {
      {0, 1, 0, 0, 0, {1, AI_GS_PERIOD_OVER, 2}}, {1, 1, 1, 0, 0, {2, AI_GS_DRAW, 2}},
      {2, 1, 1, 0, 0, {1, AI_GS_PERIOD_OVER, 2}}, {2, 2, 1, 0, 0, {2, AI_GS_WON, 0}},
      {1, 0, 3, 0, 0, {2, AI_GS_WON, 1}},         {1, 5, 0, 1, 0, {2, AI_GS_FORFEIT, 1}},
      {0, 0, 0, 0, 1, {2, AI_GS_FORFEIT, 0}},
  };
  TeamSheet* home = TEAMSHEET_get(0);
  TeamSheet* away = TEAMSHEET_get(1);
  const int32_t goals[2] = {home->stats[STAT_GOALS], away->stats[STAT_GOALS]};
  const uint8_t forfeited[2] = {home->forfeited, away->forfeited};
  for (const Case& c : cases) {
    home->stats[STAT_GOALS] = c.home;
    away->stats[STAT_GOALS] = c.away;
    home->forfeited = static_cast<uint8_t>(c.forfeit0);
    away->forfeited = static_cast<uint8_t>(c.forfeit1);
    g_aiEngine.clock.periodKind = c.kind;
    PeriodResult r;
    RULES_periodResult(&r);
    EXPECT_EQ(r.kind, c.expected.kind) << c.kind << " " << c.home << "-" << c.away;
    EXPECT_EQ(r.state, c.expected.state) << c.kind << " " << c.home << "-" << c.away;
    EXPECT_EQ(r.winner, c.expected.winner) << c.kind << " " << c.home << "-" << c.away;
  }
  home->stats[STAT_GOALS] = goals[0];
  away->stats[STAT_GOALS] = goals[1];
  home->forfeited = forfeited[0];
  away->forfeited = forfeited[1];
  EXPECT_EQ(RULES_compareScores(1, 1), 2);
  EXPECT_EQ(RULES_compareScores(0, 1), 1);
  EXPECT_EQ(RULES_compareScores(2, 1), 0);
}

// A whole match: seed and controller input through the command stream, every period played to its
// end, with a team brain that draws from the generator and reads the input the way the real one will.
struct MatchDigest {
  SimRandState random;
  int32_t tick, state, matchSeconds, periods, stoppage[7], morale[2], category;
  Vec3 ball;
  uint32_t inputParity;
  uint8_t input[96];
  SimRandPeriodic periodic[SIMRAND_PERIODIC_ROWS];
  bool operator==(const MatchDigest& o) const { return std::memcmp(this, &o, sizeof(*this)) == 0; }
};

MatchDigest PlayWholeMatch(int32_t seed) {
  MatchDigest d;
  std::memset(&d, 0, sizeof(d));
  aidouble::Ai().onHandlerStart = EndPeriodsAtOnce;
  // The team brain wanders the resting ball about, steered by controller 0's first byte.
  aidouble::Ai().onManagerUpdate = [] {
    g_ballSim.livePos.x += SIMRAND_float(-4.0f, 4.0f) + reinterpret_cast<const uint8_t*>(CONTROLLER_get(0)->frames)[0] * 0.01f;
    g_ballSim.livePos.z += SIMRAND_float(-4.0f, 4.0f);
  };
  MATCHEVENT_registerEngineHandlers();
  AICMD_add(CMD_OPTIONS_RANDOMSEED, &seed, 4);
  AICMD_add(CMD_END_FRAME, nullptr, 0);
  AI_matchStart();
  d.category = g_aiEngine.matchCategory;
  d.morale[0] = g_aiEngine.morale[0];
  d.morale[1] = g_aiEngine.morale[1];
  uint8_t input[96] = {};
  // The match starts in the idle end-of-match state; each period ends in 14 while another follows.
  for (int guard = 0; guard < 10 && (guard == 0 || g_aiEngine.gameState == AI_GS_PERIOD_OVER); ++guard) {
    AI_halfStart();
    d.stoppage[g_aiEngine.clock.currentPeriod] = g_aiEngine.clock.stoppageSeconds;
    ++d.periods;
    EngineTest::StartPlay();
    for (int i = 0; i < 400 * 50 && g_aiEngine.gameState == AI_GS_IN_PLAY; ++i) {
      input[0] = static_cast<uint8_t>(i * 7);
      AICMD_add(0, input, 96);
      EngineTest::Ticks(1);
    }
  }
  d.random = SIMRAND_getState();
  d.tick = g_aiEngine.matchTick;
  d.state = g_aiEngine.gameState;
  d.matchSeconds = g_aiEngine.clock.matchSeconds;
  d.ball = g_ballSim.livePos;
  d.inputParity = static_cast<uint32_t>(CONTROLLER_get(0)->currentFrame);
  std::memcpy(d.input, CONTROLLER_get(0)->frames, 96);
  std::memcpy(d.periodic, g_simRandPeriodic, sizeof(d.periodic));
  return d;
}

TEST_F(EngineTest, AWholeMatchReplaysExactly) {
  const MatchDigest first = PlayWholeMatch(1234);
  EXPECT_EQ(first.state, AI_GS_DRAW);  // two halves of a plain match, level at the end
  EXPECT_EQ(first.periods, 2);
  EXPECT_GE(first.matchSeconds, 480);
  EXPECT_EQ(Shown(), 90 * 60);

  ASSERT_TRUE(AI_init(nullptr, 1, 0, 0, 0, 0, 0, nullptr));
  MATCHEVENT_clearAll();
  g_ballSim.livePos = {0, 0, 0};
  const MatchDigest second = PlayWholeMatch(1234);
  EXPECT_TRUE(first == second);

  ASSERT_TRUE(AI_init(nullptr, 1, 0, 0, 0, 0, 0, nullptr));
  MATCHEVENT_clearAll();
  const MatchDigest other = PlayWholeMatch(99);
  EXPECT_FALSE(first.random.s[0] == other.random.s[0] && first.ball.x == other.ball.x);
}

}  // namespace
