// The commentary on missed shots and hits of the goal frame.
#include "audio/game/tests/director_fixture.h"

#include "audio/game/flag_words.h"
#include "audio/game/tournament_context.h"
#include "audio/game/triggers.h"
#include "match/analysis/match_facts.h"
#include "match/rules/rules.h"
#include "match/analysis/stats.h"

namespace audiotest {
namespace {

class MissTest : public DirectorTest {
 protected:
  void SetUp() override {
    DirectorTest::SetUp();
    g_aiEngine.gameState = AI_GS_IN_PLAY;
    g_aiEngine.clock.periodSeconds = 1000;
    g_aiEngine.matchTick = 5000;
    g_playPhase = PlayPhaseRecord{};
    for (int16_t& t : g_ballSim.ring.eventTick) t = -1;
    g_ballSim.ring.bounceListCount = 0;
    AiAUDIO_setlanguage("fre");  // no language branch of its own
  }
  void TearDown() override {
    g_aiAudioContext = AiAudioTournamentContext{};
    AiAUDIO_setlanguage(nullptr);
    DirectorTest::TearDown();
  }
  static void Score(int home, int away) {
    TEAMSHEET_get(0)->stats[STAT_GOALS] = home;
    TEAMSHEET_get(1)->stats[STAT_GOALS] = away;
  }
  // The candidates of a category, in the order they were added.
  static std::vector<Said> Category(int32_t category) {
    std::vector<Said> out;
    for (int i = 0; i < g_aiAudio.phraseCount[category - 1]; ++i) {
      const AiAudioPhrase& p = g_aiAudio.phrases[category - 1][i];
      std::vector<int32_t> args{p.id};
      args.insert(args.end(), p.args, p.args + p.count);
      out.push_back({p.code, args});
    }
    return out;
  }
  // Team 0's player shoots from the edge of the area at the +z goal.
  static void Shoot() {
    Place(0, 9, 300.0f, 2100.0f);
    g_ballSim.livePos = P(0, 9)->actor->position;
    g_ballSim.holder = nullptr;
    AiAUDIO_onballstruck(P(0, 9), 0x4);
    g_ballSim.kicker = P(0, 9);
    g_ballSim.prevHolder = P(0, 9);
    g_ballSim.velocity = {0.0f, 0.0f, 20.0f};
    g_playPhase.kickKind4Seen = 1;
  }
  // The ball goes out over the goal line at (x, height).
  static void Out(float x, float y) {
    g_ballSim.outPoint = {x, y, 2640.0f};
    g_ballSim.livePos = {x, y, 2700.0f};
    Sink().clear();
    AiAUDIO_onballoverline();
  }
  static bool SaidCode(int32_t code) {
    for (int32_t c : Codes())
      if (c == code) return true;
    return false;
  }
};

TEST_F(MissTest, AMissedShotIsCalledButNotAShotThatCrossedBetweenThePostsUnderTheBar) {
  Shoot();
  Out(100.0f, 50.0f);
  EXPECT_FALSE(SaidCode(10)) << Describe(Sink());
  EXPECT_EQ(g_aiAudio.missKind, 999);
  Shoot();
  Out(250.0f, 50.0f);
  EXPECT_TRUE(SaidEvent(10, {0x400, AiAUDIO_timeflags(), AiAUDIO_scoreflags(0)})) << Describe(Sink());
  EXPECT_EQ(g_aiAudio.missKind, 0);
  EXPECT_EQ(g_aiAudio.missRun, 2);
  EXPECT_EQ(g_aiAudio.teams[1].saves, 2) << "the ball out over a team's own line counts in its tally";
}

TEST_F(MissTest, TheMissLineIsDroppedAfterTheNearMissLine) {
  Shoot();
  g_aiAudio.nearMiss = 1;
  Out(250.0f, 50.0f);
  EXPECT_TRUE(Sink().empty()) << Describe(Sink());
}

TEST_F(MissTest, FrameHitsRepeatWithin350TicksAndAreSilentSoonAfterASave) {
  Shoot();
  g_ballSim.livePos = {150.0f, 100.0f, 2600.0f};
  AiAUDIO_onframe63(0);
  EXPECT_TRUE(SaidEvent(10, {256, AiAUDIO_timeflags(), AiAUDIO_scoreflags(0)})) << Describe(Sink());
  Sink().clear();
  g_aiEngine.matchTick += 300;
  Shoot();
  g_ballSim.livePos = {150.0f, 130.0f, 2600.0f};
  AiAUDIO_onframe64(0);
  EXPECT_TRUE(SaidEvent(10, {0x40000, AiAUDIO_timeflags(), AiAUDIO_scoreflags(0)})) << Describe(Sink());
  Sink().clear();
  g_aiEngine.matchTick += 1000;
  g_aiAudio.lastSaveTick = g_aiEngine.matchTick - 50;
  Shoot();
  g_ballSim.livePos = {150.0f, 100.0f, 2600.0f};
  AiAUDIO_onframe63(0);
  EXPECT_TRUE(Sink().empty()) << Describe(Sink());
}

TEST_F(MissTest, AShooterWhoKeepsMissingBigChancesMayHaveHisMissesCounted) {
  int shown = 0;
  for (int i = 0; i < 60; ++i) {
    Shoot();
    g_ballSim.outPoint = {420.0f, 50.0f, 2640.0f};  // well wide: a big chance
    AiAUDIO_playerrecord(P(0, 9))->misses = 3;
    AiAUDIO_clearphrases();
    AiAUDIO_missedshotlines(P(0, 9));
    ASSERT_EQ(g_aiAudio.missKind, 2);
    if (Category(3).empty()) continue;
    ++shown;
    EXPECT_EQ(Category(3), (std::vector<Said>{{48, {809, 4}}})) << "his own count while his team's is small";
    EXPECT_TRUE(Category(2).empty()) << Describe(Category(2));
    EXPECT_EQ(Category(4), (std::vector<Said>{{13, {1400, 1}}})) << "three misses";
    for (const Said& c : Category(5)) EXPECT_EQ(c, (Said{49, {811, 2}}));
  }
  EXPECT_GT(shown, 0);
  EXPECT_LT(shown, 60);
}

TEST_F(MissTest, TheStakesOfAMissFollowTheTieAndTheGroup) {
  AiAudioTournamentContext& t = g_aiAudioContext;
  // A second leg, 1-1 on aggregate before it, the home side a goal down: one goal levels the tie on
  // aggregate and on away goals.
  t = AiAudioTournamentContext{};
  t.matchType = 1;
  t.cupType = 1;
  t.leg = 2;
  t.aggregateScores[0] = t.aggregateScores[1] = 1;
  Score(0, 1);
  g_aiEngine.clock.currentPeriod = 1;
  Shoot();
  g_ballSim.outPoint = {250.0f, 50.0f, 2640.0f};
  AiAUDIO_clearphrases();
  AiAUDIO_missedshotlines(P(0, 9));
  const int32_t team = AiAUDIO_scoreflags(0);
  EXPECT_EQ(Category(5), (std::vector<Said>{{39, {630, 2, 0, 2048, 0, team}}, {39, {632, 2, 0, 8192, 0, team}}}))
      << Describe(Category(5));

  // A group match: a first-stage status of 5 has a line after a frame hit, not after a missed shot.
  t = AiAudioTournamentContext{};
  t.matchType = 1;
  t.cupType = 2;
  t.firstStageStatus[0] = 5;
  Score(1, 1);
  Shoot();
  AiAUDIO_clearphrases();
  AiAUDIO_missedchancelines(P(0, 9));
  const int32_t level = AiAUDIO_scoreflags(0);
  ASSERT_FALSE(Category(5).empty());
  EXPECT_EQ(Category(5).front(), (Said{39, {636, 4, 0, 0x100000, 0, level}})) << Describe(Category(5));
  AiAUDIO_clearphrases();
  AiAUDIO_missedshotlines(P(0, 9));
  for (const Said& c : Category(5)) EXPECT_NE(c.args[0], 636);
}

}  // namespace
}  // namespace audiotest
