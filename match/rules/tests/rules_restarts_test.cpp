// The ball going out of play: goals and their credit, the throw-in and free-kick laws, corners, goal
// kicks and throw-ins, advantage against a following ball event, and the golden goal.
#include <cstring>

#include "match/tests/rules_fixture.h"

namespace {

using rulestest::Fired;
using rulestest::Place;
using rulestest::Player;
using rulestest::WasFired;

class BallOut : public rulestest::RulesTest {
 protected:
  void SetUp() override {
    rulestest::RulesTest::SetUp();
    RULES_registerHandlers();
  }
  // The ball goes out over the +z goal line (team 1 defends it), in the goal or wide of it.
  void OutOverPlusZ(bool inGoal, float x = 0.0f) {
    g_ballSim.outPoint = {x, 50.0f, g_fieldGeometry.halfLength + 20.0f};
    g_ballSim.ballFlags = inGoal ? static_cast<uint32_t>(BALL_BF_OUT_AFTER_GOAL) : 0u;
    uint8_t payload[76] = {};
    MATCHEVENT_fire(MEV_BALL_OUT_OF_PLAY, payload);
  }
  int32_t GoalsOf(int side) { return TEAMSHEET_get(side)->stats[STAT_GOALS]; }
};

TEST_F(BallOut, UntouchedShotIsCreditedToTheKicker) {
  g_ballSim.kicker = Player(0, 9);
  g_ballSim.lastToucher = Player(0, 9);
  g_ballSim.lastTeamToucher[0] = Player(0, 9);
  OutOverPlusZ(true);
  EXPECT_TRUE(WasFired(MEV_GOAL_DETECTED));
  EXPECT_TRUE(WasFired(MEV_GOAL_IN_PLAY));
  EXPECT_EQ(g_aiEngine.scorer, Player(0, 9));
  EXPECT_EQ(g_aiEngine.ownGoalScorer, nullptr);
  EXPECT_EQ(GoalsOf(0), 1);
  EXPECT_EQ(g_aiEngine.restartState, AI_GS_KICKOFF);
  EXPECT_EQ(g_aiEngine.restartTeam, 1);  // the conceding side kicks off
  const GoalEntry* g = STATS_getLastGoal();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->scorerId, 9);
  EXPECT_EQ(g->flags & GOAL_OWN, 0);
  EXPECT_EQ(Player(1, 0)->Entry()->thirdCounters[4], 1);  // the goalkeeper conceded it
}

TEST_F(BallOut, SaveDeflectedInByADefenderIsHisOwnGoal) {
  // Team 0's shot, saved by team 1's goalkeeper, then deflected in by team 1's defender.
  g_ballSim.lastTeamToucher[0] = Player(0, 9);
  g_ballSim.kicker = TEAM_get(1)->goalkeeper;
  g_ballSim.kickKind = 1;
  g_ballSim.lastToucher = Player(1, 3);
  OutOverPlusZ(true);
  EXPECT_EQ(g_aiEngine.ownGoalScorer, Player(1, 3));
  EXPECT_EQ(GoalsOf(0), 1);
  EXPECT_EQ(GoalsOf(1), 0);
  EXPECT_EQ(Player(1, 3)->Entry()->secondCounters[0], 1);
  EXPECT_EQ(g_aiEngine.restartTeam, 1);
  const GoalEntry* g = STATS_getLastGoal();
  ASSERT_NE(g, nullptr);
  EXPECT_NE(g->flags & GOAL_OWN, 0);
  EXPECT_EQ(g->kind, 7);
  // The entry carries the defender's side and is found under the side it counts for: the momentum,
  // the cut-scenes and the match report all treat it as team 0's goal.
  EXPECT_NE(g->flags & GOAL_SIDE1, 0);
  EXPECT_EQ(GOAL_creditedSide(g), 0);
  EXPECT_EQ(STATS_findGoal(1, 0, 0), g);
  EXPECT_EQ(STATS_findGoal(1, 1, 0), nullptr);
}

TEST_F(BallOut, ThrowInStraightIntoGoalIsNoGoal) {
  // Into the opponents' goal: no goal, and a goal kick for them.
  g_aiEngine.previousGameState = AI_GS_THROWIN;
  g_rules.setPiecePlayer = Player(0, 7);
  g_ballSim.kicker = Player(0, 7);
  OutOverPlusZ(true);
  EXPECT_TRUE(WasFired(MEV_THROW_IN_INTO_GOAL));
  EXPECT_FALSE(WasFired(MEV_GOAL_DETECTED));
  EXPECT_TRUE(WasFired(MEV_OUT_FOR_GOAL_KICK));
  EXPECT_EQ(g_aiEngine.restartState, AI_GS_GOALKICK);
  EXPECT_EQ(g_aiEngine.restartTeam, 1);
  EXPECT_EQ(GoalsOf(0), 0);

  // Into the thrower's own goal: a corner for the opponents.
  Fired().clear();
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  g_aiEngine.previousGameState = AI_GS_THROWIN;
  g_rules.setPiecePlayer = Player(1, 7);
  g_ballSim.kicker = Player(1, 7);
  OutOverPlusZ(true);
  EXPECT_TRUE(WasFired(MEV_THROW_IN_INTO_GOAL));
  EXPECT_TRUE(WasFired(MEV_OUT_FOR_CORNER));
  EXPECT_EQ(g_aiEngine.restartState, AI_GS_CORNER);
  EXPECT_EQ(g_aiEngine.restartTeam, 0);
  EXPECT_EQ(GoalsOf(1) + GoalsOf(0), 0);
}

// A goal kick announces its kind as an event of its own (the presentation picks its scene by it), never
// as a presentation cue.
TEST_F(BallOut, GoalKickAnnouncesItsKind) {
  const struct {
    float x;
    bool afterSetPiece;
    MatchEventId kind;
  } cases[] = {
      {300.0f, false, MEV_GOAL_KICK_NEAR_MISS},
      {900.0f, false, MEV_GOAL_KICK},
      {300.0f, true, MEV_GOAL_KICK_AFTER_SET_PIECE},
  };
  for (const auto& c : cases) {
    Fired().clear();
    g_aiEngine.gameState = AI_GS_IN_PLAY;
    g_rules.setPiecePlayer = c.afterSetPiece ? Player(0, 7) : nullptr;
    g_ballSim.kicker = Player(0, 9);
    OutOverPlusZ(false, c.x);
    EXPECT_EQ(g_aiEngine.restartState, AI_GS_GOALKICK) << c.x;
    EXPECT_TRUE(WasFired(c.kind)) << c.x;
    EXPECT_TRUE(WasFired(MEV_GOAL_KICK_SIGNALLED)) << c.x;
    EXPECT_FALSE(WasFired(MEV_CUE)) << c.x;
  }
}

TEST_F(BallOut, FreeKickIntoOwnGoalIsACorner) {
  g_aiEngine.previousGameState = AI_GS_FREEKICK;
  g_aiEngine.restartTaker = Player(1, 6);
  g_ballSim.kicker = Player(1, 6);
  g_ballSim.lastToucher = Player(1, 6);
  OutOverPlusZ(true);
  EXPECT_FALSE(WasFired(MEV_GOAL_DETECTED));
  EXPECT_TRUE(WasFired(MEV_OUT_FOR_CORNER));
  EXPECT_EQ(g_aiEngine.restartState, AI_GS_CORNER);
  EXPECT_EQ(g_aiEngine.restartTeam, 0);
  EXPECT_EQ(TEAMSHEET_get(0)->stats[STAT_CORNERS], 1);
  EXPECT_EQ(GoalsOf(1) + GoalsOf(0), 0);
}

TEST_F(BallOut, WideOfGoalIsGoalKickOrCornerByWhoTouchedLast) {
  g_ballSim.kicker = Player(0, 9);  // attacker over the opponents' line
  OutOverPlusZ(false, 800.0f);
  EXPECT_EQ(g_aiEngine.restartState, AI_GS_GOALKICK);
  EXPECT_EQ(g_aiEngine.restartTeam, 1);
  EXPECT_EQ(TEAMSHEET_get(1)->stats[STAT_GOAL_KICKS], 1);

  g_aiEngine.gameState = AI_GS_IN_PLAY;
  g_ballSim.kicker = Player(1, 2);  // defender over his own line
  OutOverPlusZ(false, 800.0f);
  EXPECT_EQ(g_aiEngine.restartState, AI_GS_CORNER);
  EXPECT_EQ(g_aiEngine.restartTeam, 0);
}

// After a penalty the ball goes out over the goal line by who touched it last, the kick itself as well
// as the play after it: saved or deflected over by the defenders is a corner, wide off an attacker a goal
// kick (never a corner to the defenders at their own end).
TEST_F(BallOut, AfterAPenaltyTheGoalLineGoesByWhoTouchedLast) {
  struct Case {
    const char* name;
    int team, index;  // who touched the ball last
    bool takerStillOnTheKick;
    int32_t restartState, restartTeam;
  };
  const Case cases[] = {
      {"the keeper saves it over", 1, 0, true, AI_GS_CORNER, 0},
      {"a defender deflects it over", 1, 3, true, AI_GS_CORNER, 0},
      {"the taker puts it wide", 0, 9, true, AI_GS_GOALKICK, 1},
      {"a later shot goes wide", 0, 7, false, AI_GS_GOALKICK, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_aiEngine.gameState = AI_GS_IN_PLAY;
    g_aiEngine.previousGameState = AI_GS_PENALTY;  // the kick was taken: play is on
    g_aiEngine.restartTaker = c.takerStillOnTheKick ? Player(0, 9) : nullptr;
    g_ballSim.kicker = Player(c.team, c.index);
    OutOverPlusZ(false, 800.0f);
    EXPECT_EQ(g_aiEngine.restartState, c.restartState);
    EXPECT_EQ(g_aiEngine.restartTeam, c.restartTeam);
  }
}

// The penalty taker's restart ends with the ball going out, before the goal is written to the list:
// the goal still knows who took the kick.
TEST_F(BallOut, PenaltyGoalIsListedAsOneOnlyForItsTaker) {
  struct Case {
    const char* name;
    int32_t previousState;
    int scorerIndex;  // team 0's player who put the ball in
    bool penalty;
  };
  const Case cases[] = {
      {"the taker scores from the spot", AI_GS_PENALTY, 9, true},
      {"a team-mate scores the rebound", AI_GS_PENALTY, 7, false},
      {"the same player scores after a free kick", AI_GS_FREEKICK, 9, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_aiEngine.gameState = AI_GS_IN_PLAY;
    g_aiEngine.previousGameState = c.previousState;
    g_aiEngine.restartTaker = Player(0, 9);
    g_ballSim.kicker = Player(0, c.scorerIndex);
    g_ballSim.lastToucher = Player(0, c.scorerIndex);
    g_ballSim.lastTeamToucher[0] = Player(0, c.scorerIndex);
    OutOverPlusZ(true);
    const GoalEntry* g = STATS_getLastGoal();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->scorerId, c.scorerIndex);
    EXPECT_EQ((g->flags & GOAL_PENALTY) != 0, c.penalty);
    EXPECT_EQ(g_aiEngine.restartTaker, nullptr);  // the restart is over
  }
}

TEST_F(BallOut, OverTheTouchlineIsAThrowIn) {
  g_ballSim.kicker = Player(0, 4);
  g_ballSim.outPoint = {g_fieldGeometry.halfWidth + 30.0f, 0.0f, 100.0f};
  uint8_t payload[76] = {};
  MATCHEVENT_fire(MEV_BALL_OUT_OF_PLAY, payload);
  EXPECT_TRUE(WasFired(MEV_OUT_FOR_THROW_IN));
  EXPECT_EQ(g_aiEngine.restartState, AI_GS_THROWIN);
  EXPECT_EQ(g_aiEngine.restartTeam, 1);
  EXPECT_EQ(g_rules.refereeSignal[0], 1);
}

// The officials take the referee's signals as full event records whose spot is the referee's position.
TEST_F(BallOut, RefereeSignalsCarryAFullPayload) {
  static Vec3 seen;
  for (MatchEventId id : {MEV_THROW_IN_SIGNALLED, MEV_GOAL_KICK_SIGNALLED})
    MATCHEVENT_register(id, MATCHEVENT_RECORD_SIZE, [](int32_t, void* payload) {
      seen = static_cast<const MatchEventRecord*>(payload)->spot;
    });
  seen = {1.0f, 2.0f, 3.0f};
  g_ballSim.kicker = Player(0, 4);
  g_ballSim.outPoint = {g_fieldGeometry.halfWidth + 30.0f, 0.0f, 100.0f};
  uint8_t payload[76] = {};
  MATCHEVENT_fire(MEV_BALL_OUT_OF_PLAY, payload);
  ASSERT_TRUE(WasFired(MEV_THROW_IN_SIGNALLED));
  const Vec3* ref = REFEREE_position();
  const Vec3 expected = ref ? *ref : Vec3{0.0f, 0.0f, 0.0f};
  EXPECT_EQ(seen.x, expected.x);
  EXPECT_EQ(seen.z, expected.z);
}

TEST_F(BallOut, DuringAdvantageTheFouledSidesGoalStands) {
  g_rules.foul.advantagePending = 1;
  g_rules.foul.victim = Player(0, 9);
  g_rules.foul.offender = Player(1, 4);
  g_ballSim.kicker = Player(0, 9);
  g_ballSim.lastTeamToucher[0] = Player(0, 9);
  OutOverPlusZ(true);
  EXPECT_EQ(GoalsOf(0), 1);
  EXPECT_EQ(g_rules.foul.advantagePending, 0);
  EXPECT_EQ(g_aiEngine.restartState, AI_GS_KICKOFF);
}

TEST_F(BallOut, DuringAdvantageAnyOtherBallEventPunishesTheFoul) {
  g_rules.foul.advantagePending = 1;
  g_rules.foul.victim = Player(0, 9);
  g_rules.foul.offender = Player(1, 4);
  g_ballSim.kicker = Player(0, 9);
  OutOverPlusZ(false, 800.0f);  // a goal kick would follow, but the foul comes first
  EXPECT_EQ(g_aiEngine.restartState, AI_GS_FREEKICK);
  EXPECT_EQ(g_aiEngine.restartTeam, 0);
  EXPECT_EQ(g_rules.foul.advantagePending, 0);
  EXPECT_EQ(TEAMSHEET_get(1)->stats[STAT_FOULS], 1);
}

TEST_F(BallOut, GoldenGoalEndsTheMatchWhenTheOfficialsAreReady) {
  g_aiEngine.clock.periodKind = 3;
  g_ballSim.kicker = Player(0, 9);
  g_ballSim.lastTeamToucher[0] = Player(0, 9);
  OutOverPlusZ(true);
  EXPECT_EQ(g_aiEngine.refereePhase, 9);
  EXPECT_FALSE(g_aiEngine.matchFlags & AI_MF_DECIDED);
  MATCHEVENT_fire(MEV_OFFICIALS_READY, nullptr);
  EXPECT_TRUE(g_aiEngine.matchFlags & AI_MF_DECIDED);
  EXPECT_EQ(g_aiEngine.refereePhase, 8);
}

TEST_F(BallOut, RestartTakenPutsTheBallInPlay) {
  g_aiEngine.gameState = AI_GS_STOPPAGE;
  g_aiEngine.matchFlags = AI_MF_STOPPAGE | AI_MF_SETPIECE;
  g_aiEngine.restartTeam = 1;
  MATCHEVENT_fire(MEV_RESTART_TAKEN, nullptr);
  EXPECT_EQ(g_aiEngine.gameState, AI_GS_IN_PLAY);
  EXPECT_EQ(g_aiEngine.matchFlags & (AI_MF_STOPPAGE | AI_MF_SETPIECE), 0);
  EXPECT_TRUE(WasFired(MEV_PLAY_RESTARTED));
}

}  // namespace
