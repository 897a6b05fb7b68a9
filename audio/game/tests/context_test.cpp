/*
 * Checks the context that AiAUDIO_setupmatch writes to g_aiAudioContext for the audio of a match.
 * The inputs are the team ids on the two sheets, the rows of a small teamglobes table built in
 * memory and, when set, a match setup host and the audio links. The fixture puts teams 1 and 2 on
 * the sheets; a test that changes an input must run AiAUDIO_setupmatch again before the context
 * shows it.
 */
#include "audio/game/links.h"
#include "audio/game/tests/audio_fixture.h"
#include "audio/game/tournament_context.h"
#include "database/match_squads.h"
#include "database/tests/gamedb_fixture.h"
#include "match/squads/team_sheet.h"
#include "testkit/db_writer.h"

namespace audiotest {
namespace {

// A competition that is running a tie in region 4: the home team has played the first leg, which it
// won 2-1.
class TieHost : public DB::MatchSetupHost {
 public:
  int32_t Random() override { return 0; }
  void CreateEntry(int32_t, int32_t, int32_t) override {}
  bool TournamentRunning() override { return true; }
  int32_t TournamentRegion() override { return region; }
  int32_t TournamentStage() override { return stage; }
  int32_t region = 4, stage = 1;
};

class ContextTest : public AudioTest {
 protected:
  void SetUp() override {
    AudioTest::SetUp();
    testkit::DbTable globes("teamglobes");
    // Rows follow the column order, so team 3 has zone 5, bank 11 and tier 5. Teams 1 and 2 are
    // equal in all three, and team 4 has no row.
    globes.Int("teamid").Packed("zorvantazoneid", 0, 9).Packed("crowd_bankid", 0, 99).Packed("crowd_tierrating", 0, 9);
    globes.Row({1, 3, 5, 4}).Row({2, 3, 5, 4}).Row({3, 5, 11, 5}).Row({6, 2, 3, 2});
    ASSERT_NO_FATAL_FAILURE(db_.Open(testkit::DbImageWriter().Add(globes).Build()));
    Teams(1, 2);
  }
  void TearDown() override {
    // The tie test registers a host and links that are its own locals, already destroyed here, so
    // both pointers must go before another setup can follow them.
    DB::GetMatchDataProvider()->SetHost(nullptr);
    AUDIO_setLinks(nullptr);
    AudioTest::TearDown();
  }
  static void Teams(int32_t home, int32_t away) {
    TEAMSHEET_get(0)->teamId = home;
    TEAMSHEET_get(1)->teamId = away;
  }
  dbtest::GameDbFile db_;
};

TEST_F(ContextTest, AFriendlySplitsTheCrowdByZone) {
  AiAUDIO_setupmatch();
  const AiAudioTournamentContext& c = g_aiAudioContext;
  EXPECT_EQ(c.gameMode, 0);
  EXPECT_EQ(c.matchType, 0);
  EXPECT_EQ(c.cupType, 0);
  EXPECT_EQ(c.zone[0], 3);
  EXPECT_EQ(c.crowdBank[0], 5);
  EXPECT_EQ(c.crowdTier[1], 4);
  EXPECT_EQ(c.homeCrowdShare, 70);
  Teams(1, 3);
  AiAUDIO_setupmatch();
  EXPECT_EQ(g_aiAudioContext.homeCrowdShare, 95);
  EXPECT_EQ(g_aiAudioContext.crowdBank[1], 11);
  // A team without a row keeps zeros.
  Teams(4, 1);
  AiAUDIO_setupmatch();
  // Team 1 left zone 3 and bank 5 in this slot, so the zeros also show that a setup clears old
  // values.
  EXPECT_EQ(g_aiAudioContext.zone[0], 0);
  EXPECT_EQ(g_aiAudioContext.crowdBank[0], 0);
}

TEST_F(ContextTest, TheSecondLegOfATieKnowsTheFirstLeg) {
  TieHost host;
  DB::GetMatchDataProvider()->SetHost(&host);
  AudioLinks links;
  links.gamesPlayed = [](int32_t team) { return team == 1 ? 1 : 0; };
  // Only team 1 against team 2 gets an answer, so the 1 in previousScores[1] can come only from
  // the goals the home team conceded.
  links.goals = [](int32_t team, int32_t opponent, int32_t* scored, int32_t* conceded) {
    *scored = team == 1 && opponent == 2 ? 2 : 0;
    *conceded = team == 1 && opponent == 2 ? 1 : 0;
  };
  AUDIO_setLinks(&links);
  AiAUDIO_setupmatch();
  const AiAudioTournamentContext& c = g_aiAudioContext;
  EXPECT_EQ(c.gameMode, 5);
  EXPECT_EQ(c.matchType, 1);
  EXPECT_EQ(c.cupType, 1);
  EXPECT_EQ(c.leg, 2);
  EXPECT_EQ(c.previousScores[0], 2);
  EXPECT_EQ(c.previousScores[1], 1);
  EXPECT_EQ(c.aggregateScores[0], 2);
  EXPECT_EQ(c.aggregateScores[1], 1);
  EXPECT_EQ(c.firstLegOutcome[0], 1);
  EXPECT_EQ(c.firstLegOutcome[1], -1);
  EXPECT_EQ(c.currentGame[0], 2);
  EXPECT_TRUE(c.decider);
  EXPECT_TRUE(c.important);

  // The final of the finals.
  host.region = 8;
  host.stage = 6;
  AiAUDIO_setupmatch();
  EXPECT_EQ(g_aiAudioContext.gameMode, 9);
  EXPECT_EQ(g_aiAudioContext.cupType, 6);
  EXPECT_TRUE(g_aiAudioContext.finalGame);
  EXPECT_TRUE(g_aiAudioContext.important);
  EXPECT_EQ(g_aiAudioContext.homeCrowdShare, 50);  // equal tiers
  Teams(3, 6);
  AiAUDIO_setupmatch();
  // Tier 5 against tier 2 lifts the even share of 50 to 80.
  EXPECT_EQ(g_aiAudioContext.homeCrowdShare, 80);
  EXPECT_TRUE(g_aiAudioContext.homeSupportLarger);
}

TEST_F(ContextTest, DebugTunablesOverrideTheContext) {
  Mirelin& t = Mirelin::Instance();
  AiAUDIO_setupmatch();
  AiAUDIO_readtournamentdebug();
  EXPECT_EQ(g_aiAudioContext.cupType, 0);
  t.SetInt("AUDIO_TOURNAMENT_DEBUG", 1);
  t.SetInt("AUDIO_CUP_TYPE", 5);
  AiAUDIO_readtournamentdebug();
  EXPECT_EQ(g_aiAudioContext.cupType, 5);
  EXPECT_EQ(g_aiAudioContext.leg, 0);  // absent keys change nothing
  // Mirelin is one shared instance: keys left behind would reach later tests.
  t.Remove("AUDIO_TOURNAMENT_DEBUG");
  t.Remove("AUDIO_CUP_TYPE");
  EXPECT_EQ(AiAUDIO_rivalry(1318, 1337), 0x2);
  EXPECT_EQ(AiAUDIO_rivalry(1337, 1318), 0x2);
  EXPECT_EQ(AiAUDIO_rivalry(1, 2), 0);
}

}  // namespace
}  // namespace audiotest
