// The engine over the real match: a match start brings both sheets onto the pitch and the kick-off ball
// moves with the ticks.
#include <gtest/gtest.h>

#include <cmath>

#include "animation/match_actor.h"
#include "match/tests/ball_fixture.h"
#include "match/tests/bodies_fixture.h"
#include "match/tests/engine_teams_fixture.h"
#include "match/interface.h"
#include "match/players/body_links.h"
#include "match/players/players.h"
#include "platform/memory/mem.h"

namespace {

using RealMatch = matchtest::EngineWithTeamsTest;

TEST_F(RealMatch, PlayersAndBallAnswerTheEngine) {
  AI_matchStart();
  AI_halfStart();
  for (int t = 0; t < 2; ++t) {
    ASSERT_EQ(TEAM_get(t)->playerCount, 11);
  }
  EXPECT_EQ(aidouble::Ai().commandResets, 1);  // the period start empties every command slot
  // The ball was set up at match start and placed on the centre spot for the kick-off.
  EXPECT_LT(g_ballSim.gravity, 0.0f);
  EXPECT_EQ(g_aiEngine.cameraFocus, &g_ballSim.livePos);
  EXPECT_EQ(g_ballSim.livePos.z, 0.0f);

  StartPlay();
  BALL_startFlight(&g_ballSim.ring, 0.0f, 5.0f, 10.0f, 0.0f, 0.0f, -1, BALL_NO_HEADING);
  Ticks(20);
  EXPECT_EQ(g_ballSim.flightAge, 20);
  EXPECT_GT(g_ballSim.livePos.z, 150.0f);
}

// The referee hears of a touch due soon by a player whose side has its offside line active (its most
// advanced player beyond the last defender), once the ball has flown more than 30 ticks.
TEST_F(RealMatch, ATouchDueSoonOnASideWithItsOffsideLineActiveAsksForTheOffsideCheck) {
  tunables_.Set("OFFSIDES_OFF", 0);
  AI_matchStart();
  AI_halfStart();
  StartPlay();
  static int asked = 0;
  static int32_t dueIn = 0;
  MATCHEVENT_register(MEV_BALL_TO_RECEIVER, 0, [](int32_t, void*) { ++asked; });
  // Team 0's forward stands beyond every defender of team 1 (dir: the way team 0 attacks).
  const float dir = TEAM_get(0)->side == 1 ? -1.0f : 1.0f;
  AiPlayer* forward = TEAM_getPlayer(0, 9);
  forward->actor->position = {0.0f, 0.0f, dir * 2500.0f};
  for (int i = 0; i < 11; ++i)
    if (AiPlayer* d = TEAM_getPlayer(1, i)) d->actor->position = {-1000.0f + 150.0f * i, 0.0f, dir * 2000.0f};
  TEAM_getPlayer(1, 0)->actor->position = {0.0f, 0.0f, dir * 2790.0f};  // the keeper is no defender
  static AiPlayer* toucher = nullptr;
  toucher = forward;
  aidouble::Ai().scheduledTouch = [](AiPlayer** p, int32_t* tick, Vec3*) {
    if (p) *p = toucher;
    if (tick) *tick = g_aiEngine.matchTick + dueIn;
    return true;
  };
  const struct {
    const char* name;
    int32_t due, flightAge;
    bool onside;
    int expected;
  } cases[] = {
      {"due in 10, flown 40", 10, 40, false, 1},
      {"due in 25", 25, 40, false, 0},
      {"flown only 30", 10, 30, false, 0},
      {"the line not active", 10, 40, true, 0},
  };
  for (const auto& c : cases) {
    // A tick with no touch due lets the team analysis find the forward where he now stands.
    forward->actor->position.z = dir * (c.onside ? 1500.0f : 2500.0f);
    dueIn = 100;
    Ticks(1);
    asked = 0;
    dueIn = c.due;
    // The tick's ball step ages the flight by one before the referee looks.
    g_ballSim.flightAge = c.flightAge - 1;
    Ticks(1);
    EXPECT_EQ(asked, c.expected) << c.name;
  }
}

// The player AI is called by name: a match start makes it forget an earlier match, after the teams are
// built from the sheets.
TEST_F(RealMatch, MatchStartResetsThePlayerAi) {
  aidouble::Ai().activeHandler = SITUATION_PERIOD_END;
  AI_matchStart();
  EXPECT_EQ(TEAM_get(0)->playerCount, 11);
  EXPECT_EQ(aidouble::Ai().matchStarts, 1);
  EXPECT_EQ(aidouble::Ai().activeHandler, 0);  // no stoppage handler is left running
  EXPECT_EQ(aidouble::Ai().keeperResets, 2);   // with the goalkeepers' reset and the AI's own
}

// With a bank in, every player made by the engine is an animated body, and the ticks step it: the
// stand-in actions send the players to their places and their bodies walk there by their clips.
class AnimatedMatch : public RealMatch {
 protected:
  void SetUp() override {
    // The engine's own start-up finds no animation images; the test's bank is linked after it and the
    // players are made again as animated bodies.
    RealMatch::SetUp();
    ASSERT_TRUE(matchtest::GameHeap());
    testkit::BankImage img;
    bodytest::AddWalkingGroups(img, {"PLAYER_WALK_MG"});
    const char* error = nullptr;
    Animation::SequenceBank* bank = bank_fixture::Open(256, img, &error);
    ASSERT_NE(bank, nullptr) << (error ? error : "");
    Animation::g_globalSequenceBank = bank;
    MATCH_linkBodies(true);
    ASSERT_TRUE(AI_createTeams());
  }
  void TearDown() override {
    // The engine's release frees the bodies, unlinks them and shuts the animation down with its bank
    // and instance pool.
    matchtest::EngineTest::TearDown();
    EXPECT_EQ(Animation::g_globalSequenceBank, nullptr);
    Animation::g_sequenceBankRegistry.Reset();
  }
};

TEST_F(AnimatedMatch, BodiesAreSteppedByTheTicks) {
  AI_matchStart();
  AI_halfStart();
  StartPlay();
  AiPlayer* p = TEAM_getPlayer(0, 9);
  ASSERT_NE(p->actor->anim, nullptr);
  auto* actor = static_cast<Animation::MatchActor*>(p->actor->anim);
  const Vec3 start = p->actor->position;
  Ticks(60);
  const Vec3& now = p->actor->position;
  EXPECT_FLOAT_EQ(now.x, actor->Position()[0]);
  EXPECT_FLOAT_EQ(now.z, actor->Position()[2]);
  EXPECT_GT(std::fabs(now.x - start.x) + std::fabs(now.z - start.z), 10.0f);
}

}  // namespace
