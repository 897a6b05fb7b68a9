// The incident description, read from the match's own state: each stoppage the engine can be in gives
// its side, pitch end and kind.
#include "presentation/replay/incident.h"

#include <gtest/gtest.h>

#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/players/players.h"
#include "match/rules/rules.h"

namespace {

struct Engine : ::testing::Test {
  AiTeam teams[2] = {};
  AiPlayer home{}, away{};
  void SetUp() override {
    g_aiEngine = AiEngineState{};
    g_rules.foul = CurrentFoul{};
    g_rules.shootout = ShootoutState{};
    g_rules.setPiecePlayer = nullptr;
    teams[0].index = 0, teams[1].index = 1;
    home.team = &teams[0], away.team = &teams[1];
    g_aiEngine.teamSide[0] = 1, g_aiEngine.teamSide[1] = 0;
    g_ballSim.livePos = {0.0f, 0.0f, -300.0f};
  }
  void TearDown() override {
    g_aiEngine = AiEngineState{};
    g_rules.foul = CurrentFoul{};
    g_rules.shootout = ShootoutState{};
  }
};

TEST_F(Engine, EachStoppageGivesItsSideEndAndKind) {
  struct Case {
    const char* what;
    int32_t state, restartState, periodKind, restartTeam;
    int32_t side, flag, kind;
  } cases[] = {
      {"corner to side 1", AI_GS_CORNER, 0, 0, 1, 1, 0, 3},                    // side 1 attacks +z (0)
      {"corner while the ball is dead", AI_GS_STOPPAGE, AI_GS_CORNER, 0, 0, 0, 1, 3},
      {"goal kick to side 0", AI_GS_GOALKICK, 0, 0, 0, 1, 1, 2},               // the other side's incident
      {"shoot-out kick", AI_GS_SHOOTOUT_KICK, 0, 0, 0, 1, 0, 6},               // the away kicker, ball at -z
      {"any state in a shoot-out period", AI_GS_IN_PLAY, 0, 4, 0, 1, 0, 6},
      {"foul by side 1 at +z", AI_GS_SETPIECE_A, 0, 0, 0, 1, 1, 0},
      {"offside of side 1", AI_GS_SETPIECE_B, 0, 0, 0, 1, 0, 1},
      {"goal by side 0", AI_GS_SETPIECE_C, 0, 0, 1, 0, 1, 5},
      {"in play, ball at -z", AI_GS_IN_PLAY, 0, 0, 0, 0, 0, 2},                // side 0's end is not -z here
  };
  for (const Case& c : cases) {
    g_aiEngine.gameState = c.state;
    g_aiEngine.restartState = c.restartState;
    g_aiEngine.clock.periodKind = c.periodKind;
    g_aiEngine.restartTeam = c.restartTeam;
    g_rules.shootout.kicker = &away;
    g_rules.foul.offender = &away;
    g_rules.foul.position = {0.0f, 0.0f, 800.0f};
    g_aiEngine.scorer = &home;
    int32_t side = -1, flag = -1, kind = -1;
    MATCH_describeIncident(&side, &flag, &kind);
    EXPECT_EQ(side, c.side) << c.what;
    EXPECT_EQ(flag, c.flag) << c.what;
    EXPECT_EQ(kind, c.kind) << c.what;
  }
}

TEST_F(Engine, AnOwnGoalIsTheOtherSidesAndMissingPlayersFallBackToTheRestart) {
  g_aiEngine.gameState = AI_GS_SETPIECE_C;
  g_aiEngine.ownGoalScorer = &away;
  int32_t side = -1, flag = -1, kind = -1;
  MATCH_describeIncident(&side, &flag, &kind);
  EXPECT_EQ(side, 0);
  EXPECT_EQ(kind, 5);
  // A foul whistle with nobody recorded: the side that does not restart.
  g_aiEngine.gameState = AI_GS_SETPIECE_A;
  g_aiEngine.restartTeam = 1;
  MATCH_describeIncident(&side, &flag, &kind);
  EXPECT_EQ(side, 0);
  EXPECT_EQ(kind, 0);
}

}  // namespace
