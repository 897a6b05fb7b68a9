// The save commentary: when a save is remarked at all, its words, penalty saves, and the save rating the
// trigger hands to the match.
#include "audio/game/tests/director_fixture.h"

#include "audio/game/triggers.h"
#include "match/analysis/match_facts.h"
#include "match/rules/rules.h"
#include "match/analysis/stats.h"

namespace audiotest {
namespace {

// Puts the match in play at tick 5000 with English commentary, then lets each test stage a shot
// and a save and read what was said from Sink. Timing tests move matchTick by hand, so the gaps
// between saves are exact.
class SaveTest : public DirectorTest {
 protected:
  void SetUp() override {
    DirectorTest::SetUp();
    g_aiEngine.gameState = AI_GS_IN_PLAY;
    g_aiEngine.clock.periodSeconds = 1000;
    g_aiEngine.matchTick = 5000;
    g_playPhase = PlayPhaseRecord{};
    // The ring is filled with -1 because 0 is itself a tick number.
    for (int16_t& t : g_ballSim.ring.eventTick) t = -1;
    g_ballSim.ring.bounceListCount = 0;
    AiAUDIO_setlanguage("eng");
  }
  void TearDown() override {
    AiAUDIO_setlanguage(nullptr);
    DirectorTest::TearDown();
  }
  // A shot from the edge of the area at team 1's keeper, who then parries (kind 0) or holds it.
  static void Shot() {
    // Both players are placed first, since the ball's position is copied from the shooter. The
    // ball is then loose, and the shooter becomes its previous holder only after the strike has
    // been reported.
    Place(0, 9, 100.0f, 1900.0f);
    Place(1, 0, 0.0f, 2550.0f);
    g_ballSim.livePos = P(0, 9)->actor->position;
    g_ballSim.holder = nullptr;
    AiAUDIO_onballstruck(P(0, 9), 0x4);
    g_ballSim.prevHolder = P(0, 9);
  }
  // The holder is set before the trigger runs: the keeper for a held ball, nobody for a parry.
  static void Save(int32_t kind, int32_t hold, bool held) {
    g_ballSim.holder = held ? P(1, 0) : nullptr;
    AiAUDIO_onsave(P(1, 0), kind, hold, 0);
  }
  static int32_t PointsA(const AiPlayer* p) { return g_playPhase.touches[p->team->index][p->sheetIndex].a; }
  static int32_t PointsB(const AiPlayer* p) { return g_playPhase.touches[p->team->index][p->sheetIndex].b; }
};

TEST_F(SaveTest, AShotSaveIsRatedOnceAndSaid) {
  Shot();
  Save(0, 0, false);
  EXPECT_EQ(PointsB(P(1, 0)), 4) << "the match's save rating, once";
  EXPECT_EQ(PointsA(P(0, 9)), 3);
  ASSERT_FALSE(Codes().empty()) << Describe(Sink());
  EXPECT_EQ(Codes()[0], 21);
  EXPECT_EQ(Sink()[0].args[2] & 0x20000000, 0x20000000) << Describe(Sink());
  EXPECT_EQ(g_aiAudio.lastSaveTick, 5000);
  EXPECT_EQ(g_aiAudio.lastSaveTeam, 1);
  EXPECT_EQ(g_aiAudio.teams[1].saves, 1);
}

TEST_F(SaveTest, SavesAreSilentAfterAGoalUntilTheKickOffAndWithin150TicksOfTheLast) {
  // Team 0 counts as the last scorer until the kick-off sets the value to 2, which is neither
  // team. The save silenced by the goal does not start the 150 tick wait, as the next one is
  // spoken at the same tick.
  g_aiAudio.lastScoringTeam = 0;
  Shot();
  Save(0, 0, false);
  EXPECT_TRUE(Sink().empty()) << Describe(Sink());
  EXPECT_EQ(g_aiAudio.teams[1].saves, 1) << "the tally counts every save";
  Fire(MEV_KICKOFF_TAKEN);
  EXPECT_EQ(g_aiAudio.lastScoringTeam, 2);
  Sink().clear();
  Shot();
  Save(0, 0, false);
  EXPECT_FALSE(Sink().empty());
  Sink().clear();
  // The save at tick 5149 is silent and the one at 5150 is spoken. A silent save therefore must
  // not restart the wait, or the second would come just one tick after it.
  g_aiEngine.matchTick += 149;
  Shot();
  Save(0, 0, false);
  EXPECT_TRUE(Sink().empty()) << Describe(Sink());
  g_aiEngine.matchTick += 1;
  Shot();
  Save(0, 0, false);
  EXPECT_FALSE(Sink().empty());
}

TEST_F(SaveTest, AHeldSaveSendsTheWordOneOnlyInEnglish) {
  for (const char* language : {"eng", "fre"}) {
    // Running SetUp again restores the clock, the phase and the ball ring for each language. It
    // also selects English, so the language under test has to be set after it.
    SetUp();
    AiAUDIO_setlanguage(language);
    Shot();
    Save(2, 2, true);
    ASSERT_FALSE(Sink().empty()) << language;
    ASSERT_EQ(Sink()[0].code, 21) << Describe(Sink());
    EXPECT_EQ(Sink()[0].args[1] & 1, std::string(language) == "eng" ? 1 : 0) << language << ": " << Describe(Sink());
  }
}

TEST_F(SaveTest, APenaltySaveIsSaidByItsKindButNotWithin50TicksOfTheLastSave) {
  g_aiEngine.restartState = AI_GS_PENALTY;
  Shot();
  Save(3, 0, false);
  EXPECT_EQ(Sink(), (std::vector<Said>{{-1, {1498}}, {16, {2, 2048}}})) << Describe(Sink());
  EXPECT_EQ(PointsB(P(1, 0)), 10);
  Sink().clear();
  // At tick 5049 the trigger answers false and says nothing; at 5050, 50 ticks after the first
  // save, it answers true. The refused call leaves the wait as it was.
  g_aiEngine.matchTick += 49;
  EXPECT_FALSE(AiAUDIO_penaltysave(0, 3, P(1, 0)));
  EXPECT_TRUE(Sink().empty()) << Describe(Sink());
  g_aiEngine.matchTick += 1;
  EXPECT_TRUE(AiAUDIO_penaltysave(1, 9, P(1, 0)));
  EXPECT_EQ(Sink(), (std::vector<Said>{{-1, {1501}}, {16, {2, 0x4000}}})) << Describe(Sink());
}



TEST_F(SaveTest, SavesInARowFollowTheSaveTallyOnTheKeepersSheet) {
  // The second save in a row (the sheet's tally one more than at the first) within 350 ticks.
  TEAMSHEET_get(1)->stats[STAT_SAVES] = 1;
  Shot();
  Save(0, 1, false);
  EXPECT_EQ(g_aiAudio.lastSaveTally, 1);
  // The second save comes 200 ticks later, inside the 350, and the tally has gone from 1 to 2. The
  // result is 1, because the counter holds the repeats and not the saves themselves.
  g_aiEngine.matchTick += 200;
  TEAMSHEET_get(1)->stats[STAT_SAVES] = 2;
  Shot();
  Save(0, 1, false);
  EXPECT_EQ(g_aiAudio.consecutiveSaves, 1);
  EXPECT_EQ(g_aiAudio.lastSaveTally, 2);
  // A tally that did not move (the match counted no save) is no save in a row.
  g_aiEngine.matchTick += 200;
  Shot();
  Save(0, 1, false);
  EXPECT_EQ(g_aiAudio.consecutiveSaves, 1);
}

TEST_F(SaveTest, TheKeeperTestedAgainAfterAFreeKickNeedsTwoShotsOnTargetAtHim) {
  struct Case {
    int32_t marks;
    std::vector<Said> said;
  };
  const Case cases[] = {
      {1, {{-1, {847}}, {1, {1, 4096, 0, 0, 0}}}},
      {2, {{-1, {848}}, {1, {1, 8192, 0, 0, 0}}}},
  };
  for (const Case& k : cases) {
    SetUp();
    Place(1, 0, 0.0f, 2550.0f);
    g_ballSim.kicker = P(0, 9);
    g_aiAudio.kicker = nullptr;  // no shot flag of its own: only the free kick speaks for it
    g_playPhase.previousPhase = 3;
    for (int i = 0; i < k.marks; ++i) BALL_markOnTarget();
    // The mark is answered for the keeper who faces the shot, not for the player who kicked it.
    EXPECT_TRUE(PLAYER_hasShotOnTarget(P(1, 0)));
    EXPECT_FALSE(PLAYER_hasShotOnTarget(P(0, 9)));
    // Emptied here so that the comparison sees only what the keeper's event says.
    Sink().clear();
    AiAUDIO_onkeeperevent(P(1, 0), 1);
    EXPECT_EQ(Sink(), k.said) << k.marks << ": " << Describe(Sink());
    EXPECT_EQ(MATCH_getShotOnTargetCount(), 0) << "the keeper's event clears the count";
    EXPECT_FALSE(PLAYER_hasShotOnTarget(P(1, 0)));
  }
}

}  // namespace
}  // namespace audiotest
