// The play-phase record following possession, kick and restart events.
#include <cstring>
#include <memory>

#include "match/analysis/match_facts.h"
#include "match/analysis/stats.h"
#include "match/tests/ball_fixture.h"

namespace {

// Players 2 and 4 of team 0 and player 6 of team 1; the sheets' first eleven are in the match squad.
AiPlayer* player(int i) {
  static const int kTeam[3] = {0, 0, 1}, kIndex[3] = {2, 4, 6};
  return TEAM_getPlayer(kTeam[i], kIndex[i]);
}

class PlayPhase : public balltest::BallTest {
 protected:
  void SetUp() override {
    BallTest::SetUp();
    balltest::MakeTeams();
    PLAYPHASE_resetTouches();
    MATCHEVENT_clearAll();
    PLAYPHASE_register();
  }
  void TearDown() override {
    AI_destroyTeams();
    BallTest::TearDown();
  }
  // Fires id with an event record naming a player, a kick kind and a value (the side word).
  static void Fire(MatchEventId id, AiPlayer* p, int32_t kind = 0, int32_t value = 0) {
    MatchEventRecord record{};
    record.player = p;
    record.flags = kind;
    record.side = value;
    MATCHEVENT_fire(id, &record);
  }
};

TEST_F(PlayPhase, PassingChains) {
  PlayPhaseRecord& r = g_playPhase;
  Fire(MEV_BALL_STRUCK, player(0), 0x2);  // a pass from player 0
  EXPECT_EQ(r.lastKicker, player(0));
  EXPECT_EQ(r.chainOpen, 1);
  Fire(MEV_BALL_STRUCK, player(1), 0x2);  // his team mate plays it on
  EXPECT_EQ(r.chainCount, 1);
  EXPECT_EQ(r.chainValue, 0);
  Fire(MEV_LOW_BALL_TOUCH, player(0), 0x2, 77);  // and back to the first
  EXPECT_EQ(r.chainCount, 2);
  EXPECT_EQ(r.chainValue, 77);
  Fire(MEV_BALL_STRUCK, player(2), 4);  // the other side: no chain, kick kind 4 seen
  EXPECT_EQ(r.chainCount, 2);
  EXPECT_EQ(r.kickKind4Seen, 1);
  Fire(MEV_POSSESSION_CHANGED, player(2));
  EXPECT_EQ(r.chainCount, 0);
}

TEST_F(PlayPhase, ShortRecordsAreReadNoFurtherThanTheirSize) {
  // Records exactly as long as their registered sizes: a read past one is caught.
  const int32_t first = 1;
  auto word = std::make_unique<int32_t[]>(1);
  std::memcpy(word.get(), &first, 4);
  g_playPhase.lastKicker = player(0);
  MATCHEVENT_fire(MEV_KICKOFF_TAKEN, word.get());
  EXPECT_EQ(g_playPhase.lastKicker, nullptr);  // reset for the restart
  auto period = std::make_unique<int32_t[]>(4);
  MATCHEVENT_fire(MEV_PERIOD_ENDED, period.get());
  MATCHEVENT_fire(MEV_KEEPER_DISTRIBUTES, nullptr);
  EXPECT_EQ(g_playPhase.phase, 9);
}

TEST_F(PlayPhase, BallPlayerAndPhases) {
  PlayPhaseRecord& r = g_playPhase;
  Fire(MEV_FREE_KICK_TAKEN, nullptr);
  EXPECT_EQ(r.phase, 3);
  Fire(MEV_BALL_GAINED, player(1));
  EXPECT_EQ(r.ballPlayer, player(1));
  EXPECT_EQ(r.phase, 0);  // open play once someone has it during play
  EXPECT_EQ(r.previousPhase, 3);
  r.phase = 10;
  Fire(MEV_BALL_GAINED, player(2));
  EXPECT_EQ(r.phase, 11);
  EXPECT_EQ(r.previousBallPlayer, player(1));
  Fire(MEV_BALL_RELEASED, player(1));  // not the ball player: nothing
  EXPECT_EQ(r.ballPlayer, player(2));
  Fire(MEV_BALL_RELEASED, player(2));
  EXPECT_EQ(r.ballPlayer, nullptr);
  EXPECT_EQ(r.lastBallPlayer, player(2));
}

TEST_F(PlayPhase, TouchesAndTheBestPlayer) {
  PlayPhaseRecord& r = g_playPhase;
  r.touches[0][4].touched = 1;  // left from an earlier move
  Fire(MEV_BALL_TOUCHED, player(0));
  EXPECT_EQ(r.touches[0][4].touched, 0);
  EXPECT_EQ(r.touches[0][2].touched, 1);
  EXPECT_EQ(r.touchCount, 1);
  Fire(MEV_BALL_TOUCHED, player(2));
  EXPECT_EQ(r.touchCount, 2);
  EXPECT_EQ(r.touches[1][6].touched, 1);
  Fire(MEV_FOUL_DECISION, nullptr);
  EXPECT_EQ(r.touchCount, 0);
  EXPECT_EQ(r.touchesStarted, 0);

  r.touches[0][3] = {5, 5, 0};
  r.touches[1][9] = {2, 8, 0};   // ties with 0/3: the later one wins
  r.touches[1][20] = {50, 0, 0}; // not in the match squad
  int32_t team = 0, index = 0;
  PLAYPHASE_bestPlayer(&team, &index);
  EXPECT_EQ(team, 1);
  EXPECT_EQ(index, 9);
}

TEST_F(PlayPhase, SavesAndShotsOnTarget) {
  // A save counts for the keeper's side on its sheet.
  AiPlayer* keeper = TEAM_getPlayer(1, 0);
  const int32_t saves = TEAMSHEET_get(1)->stats[STAT_SAVES];
  Fire(MEV_KEEPER_SAVE, keeper, 2);
  Fire(MEV_KEEPER_SAVE, nullptr, 2);  // nobody named: nothing counted
  EXPECT_EQ(TEAMSHEET_get(1)->stats[STAT_SAVES], saves + 1);
  EXPECT_EQ(TEAMSHEET_get(0)->stats[STAT_SAVES], 0);

  // Shots on target: the keeper facing them carries the mark while the flag lasts; the count runs on
  // until it is cleared or play restarts.
  g_ballSim.kicker = player(0);
  BALL_markOnTarget();
  BALL_markOnTarget();
  EXPECT_EQ(MATCH_getShotOnTargetCount(), 2);
  EXPECT_TRUE(PLAYER_hasShotOnTarget(TEAM_getPlayer(1, 0)));
  EXPECT_FALSE(PLAYER_hasShotOnTarget(TEAM_getPlayer(0, 0)));
  Fire(MEV_BALL_GAINED, player(2));  // a new holder clears the flag, not the count
  EXPECT_FALSE(PLAYER_hasShotOnTarget(TEAM_getPlayer(1, 0)));
  EXPECT_EQ(MATCH_getShotOnTargetCount(), 2);
  PLAYPHASE_resetForRestart();
  EXPECT_EQ(MATCH_getShotOnTargetCount(), 0);
  BALL_markOnTarget();
  MATCH_clearShotOnTarget();
  EXPECT_EQ(MATCH_getShotOnTargetCount(), 0);
  EXPECT_EQ(g_playPhase.kickKind4Seen, 0);
}

}  // namespace
