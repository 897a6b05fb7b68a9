// The game's own hooks: one installation puts the players and the ball behind the engine, so a match
// start brings both sheets onto the pitch and the kick-off ball moves with the ticks.
#include <gtest/gtest.h>

#include "ball_fixture.h"
#include "engine_fixture.h"
#include "match/interface.h"
#include "match/players.h"

namespace {

class InstalledHooks : public matchtest::EngineTest {
 protected:
  void SetUp() override {
    balltest::SetBallTunables(tunables_);
    g_ballSim = BallSim{};
    BALL_setHooks(nullptr);
    for (int side = 0; side < 2; ++side) {
      TeamSheet* sheet = TEAMSHEET_get(side);
      for (TeamSheetPlayer& e : sheet->players) e = TeamSheetPlayer();
      sheet->playerCount = 11;
      for (int i = 0; i < 11; ++i) {
        sheet->players[i].playerId = 100 * (side + 1) + i;
        sheet->players[i].slot = i;
      }
    }
    matchtest::EngineTest::SetUp();
    MATCH_installHooks();  // after the fixture's recording hooks: the game's own replace them
    // The players are made at engine set-up, which ran before; the game installs first.
    AI_runStep(AI_STEP_CREATE_PLAYERS);
  }
  void TearDown() override {
    matchtest::EngineTest::TearDown();
    BALL_setHooks(nullptr);
    AICMD_setHooks(nullptr);
  }
};

TEST_F(InstalledHooks, PlayersAndBallAnswerTheEngine) {
  AI_matchStart();
  AI_halfStart();
  for (int t = 0; t < 2; ++t) {
    ASSERT_EQ(TEAM_get(t)->playerCount, 11);
    EXPECT_EQ(AI_queryInt(AI_Q_TEAM_HAS_PLAYERS, t), 1);
    EXPECT_EQ(AI_queryInt(AI_Q_SHEET_TEAM_ID, t), TEAMSHEET_get(t)->teamId);
  }
  // The ball was set up at match start and placed on the centre spot for the kick-off.
  EXPECT_LT(g_ballSim.gravity, 0.0f);
  EXPECT_EQ(g_aiEngine.cameraFocus, &g_ballSim.livePos);
  EXPECT_EQ(AI_queryPoint(AI_QP_BALL_POSITION)->z, 0.0f);

  StartPlay();
  BALL_startFlight(&g_ballSim.ring, 0.0f, 5.0f, 10.0f, 0.0f, 0.0f, -1, BALL_NO_HEADING);
  Ticks(20);
  EXPECT_EQ(AI_queryInt(AI_Q_BALL_FLIGHT_AGE), 20);
  EXPECT_GT(g_ballSim.livePos.z, 150.0f);
  EXPECT_EQ(AI_queryFloat(AI_QF_BALL_HEIGHT), g_ballSim.livePos.y);
  // The ball asks the players for what it needs of them.
  EXPECT_EQ(BALL_getHooks().teamGoalkeeper(1), TEAM_get(1)->goalkeeper);
  // A query neither part answers keeps its neutral value.
  EXPECT_EQ(AI_queryInt(AI_Q_SITUATION_PERIOD), AI_defaultQueryInt(AI_Q_SITUATION_PERIOD));
}

}  // namespace
