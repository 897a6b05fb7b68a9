// The tallies of restarts, crosses and fouls that the match keeps for outside measurement.
#include "match/analysis/tallies.h"

#include "match/analysis/stats.h"
#include "match/ball/ball.h"
#include "match/squads/team_sheet.h"
#include "match/setpieces/restart.h"
#include "match/tests/rules_fixture.h"

namespace {

using rulestest::Player;

class Tallies : public rulestest::RulesTest {
 protected:
  void SetUp() override {
    RulesTest::SetUp();
    STATS_clearMatch();
    g_setPieceRestart.setPlay = nullptr;
  }
};

TEST_F(Tallies, RestartsByKindAndSide) {
  struct Case {
    int32_t state, side, decision, kind;  // kind -1: nothing tallied
  } cases[] = {
      {AI_GS_KICKOFF, 0, 0, TALLY_KICKOFF},
      {AI_GS_THROWIN, 1, 0, TALLY_THROW_IN},
      {AI_GS_PENALTY, 1, 0, TALLY_PENALTY},
      {AI_GS_FREEKICK, 0, 1, TALLY_DIRECT_FREE_KICK},    // after a foul
      {AI_GS_FREEKICK, 1, 7, TALLY_INDIRECT_FREE_KICK},  // after offside
      {AI_GS_SHOOTOUT_KICK, 0, 0, TALLY_SHOOTOUT_KICK},
      {AI_GS_IN_PLAY, 0, 0, -1},  // not a restart
  };
  for (const Case& c : cases) {
    STATS_clearMatch();
    g_aiEngine.gameState = c.state;
    g_aiEngine.restartTeam = c.side;
    g_rules.foul.decision = c.decision;
    TALLY_currentRestartTaken();
    int32_t total = 0;
    for (const auto& side : g_matchTallies.restarts)
      for (int32_t n : side) total += n;
    EXPECT_EQ(total, c.kind < 0 ? 0 : 1) << c.state;
    if (c.kind >= 0) EXPECT_EQ(g_matchTallies.restarts[c.side][c.kind], 1) << c.state;
  }
  // A side or state out of range is ignored, not written beyond the record.
  STATS_clearMatch();
  TALLY_restartTaken(AI_GS_CORNER, 2, false);
  TALLY_restartTaken(-1, 0, false);
  TALLY_restartTaken(AI_GS_STOPPAGE, 1, false);
  EXPECT_EQ(g_matchTallies.restarts[0][TALLY_CORNER] + g_matchTallies.restarts[1][TALLY_CORNER], 0);
}

TEST_F(Tallies, CrossesArePassesAndLoftedBallsFromWideIntoTheBox) {
  const float half = g_fieldGeometry.halfLength;
  const float wide = g_fieldGeometry.penaltyAreaHalfWidth + 100.0f;
  AiPlayer* winger = Player(0, 7);
  const int32_t end = winger->team->side == 1 ? -1 : 1;  // the end team 0 attacks
  struct Case {
    float x, z;
    int32_t flags, state, boxTick;
    bool cross;
  } cases[] = {
      {wide, end * (half - 300.0f), 0x2, AI_GS_IN_PLAY, 20, true},
      {wide, end * (half - 300.0f), 0x1, AI_GS_IN_PLAY, 20, true},     // lofted: the crosses' own class
      {wide, end * (half - 300.0f), 0x9, AI_GS_IN_PLAY, 20, true},     // headed on from wide
      {100.0f, end * (half - 300.0f), 0x2, AI_GS_IN_PLAY, 20, false},  // struck from inside the box's width
      {wide, 0.0f, 0x2, AI_GS_IN_PLAY, 20, false},                     // from midfield
      {wide, end * (half - 300.0f), 0x2, AI_GS_IN_PLAY, -1, false},    // its flight misses the box
      {wide, end * (half - 300.0f), 0x4, AI_GS_IN_PLAY, 20, false},    // a shot
      {wide, end * (half - 300.0f), 0x200, AI_GS_IN_PLAY, 20, false},  // a keeper's distribution
      {wide, end * (half - 300.0f), 0x2, AI_GS_CORNER, 20, false},     // a restart kick
  };
  for (const Case& c : cases) {
    STATS_clearMatch();
    g_aiEngine.gameState = c.state;
    g_ballSim.livePos = {c.x, 0.0f, c.z};
    g_ballSim.ring.eventTick[BALL_EV_PENALTY_AREA] = static_cast<int16_t>(c.boxTick);
    TALLY_ballStruck(winger, c.flags);
    EXPECT_EQ(g_matchTallies.crosses[0], c.cross ? 1 : 0) << c.x << " " << c.z << " " << c.flags;
    EXPECT_EQ(g_matchTallies.crosses[1], 0);
  }
  TALLY_ballStruck(nullptr, 0x2);
}

// Every foul the referee calls is one foul, counted at the call, whatever becomes of the advantage; a
// foul waved on is none. The team sheet, which records only punished fouls, is shown beside it.
TEST_F(Tallies, FoulsAreCountedWhenCalledWhateverBecomesOfTheAdvantage) {
  RULES_registerHandlers();  // event 58 reaches the rules, as in the match
  enum Then { kNothing, kAdvantageRunsOut, kBallGoesOut, kFouledSideScores, kSecondFoul };
  struct Case {
    const char* what;
    bool red, wavedOn;
    Then then;
    int32_t fouls, sheetFouls;
  } cases[] = {
      {"sent off, punished at once", true, false, kNothing, 1, 1},
      {"advantage played and run out", false, false, kAdvantageRunsOut, 1, 0},
      {"advantage taken back when the ball goes out", false, false, kBallGoesOut, 1, 1},
      {"advantage ends in the fouled side's goal", false, false, kFouledSideScores, 1, 0},
      {"a second foul ends the advantage", false, false, kSecondFoul, 2, 1},
      {"waved on", false, true, kNothing, 0, 0},
  };
  for (const Case& c : cases) {
    matchtest::ScopedTunables keys{{"OPTIONS/BOOKINGS", 0}, {"DEBUG_RED_CARD", c.red ? 1 : 0}};
    STATS_clearMatch();
    g_rules = RulesState{};
    g_aiEngine.gameState = AI_GS_IN_PLAY;
    g_aiEngine.matchFlags = 0;
    const int32_t sheetBefore = TEAMSHEET_get(1)->stats[STAT_FOULS];
    // Team 1's players foul team 0's in midfield, where no card or penalty follows by itself.
    FoulRecord f{};
    f.offender = Player(1, 5);
    f.victim = Player(0, 9);
    f.severity = c.wavedOn ? 0.1f : 0.2f;
    f.foulType = 1;
    f.flagA = c.wavedOn ? 1 : 0;
    RULES_onFoul(&f);
    RulesRecord r{};
    switch (c.then) {
      case kNothing: break;
      case kAdvantageRunsOut: g_rules.foul.advantagePending = 0; break;  // the handler plays on
      case kBallGoesOut:
        r.team = 0;
        MATCHEVENT_fire(MEV_OUT_FOR_THROW_IN, &r);
        break;
      case kFouledSideScores:
        r.side = 0;
        MATCHEVENT_fire(MEV_GOAL_DETECTED, &r);
        break;
      case kSecondFoul: {
        FoulRecord second = f;
        second.offender = Player(1, 6);
        second.victim = Player(0, 8);
        RULES_onFoul(&second);
        break;
      }
    }
    EXPECT_EQ(g_matchTallies.fouls[1], c.fouls) << c.what;
    EXPECT_EQ(g_matchTallies.fouls[0], 0) << c.what;
    EXPECT_EQ(TEAMSHEET_get(1)->stats[STAT_FOULS] - sheetBefore, c.sheetFouls) << c.what;
    EXPECT_EQ(g_rules.foul.advantagePending, 0) << c.what;
  }
  // A foul with nobody to charge it to is not counted.
  STATS_clearMatch();
  TALLY_foulCalled(nullptr);
  EXPECT_EQ(g_matchTallies.fouls[0] + g_matchTallies.fouls[1], 0);
}

}  // namespace
