// The commentary on missed shots and hits of the goal frame.
#include "audio/game/tests/director_fixture.h"

#include "audio/game/flag_words.h"
#include "audio/game/triggers.h"
#include "match/analysis/match_facts.h"
#include "match/rules/rules.h"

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
    AiAUDIO_setlanguage(nullptr);
    DirectorTest::TearDown();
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

}  // namespace
}  // namespace audiotest
