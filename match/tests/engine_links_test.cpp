// The game's own hooks: one installation puts the players and the ball behind the engine, so a match
// start brings both sheets onto the pitch and the kick-off ball moves with the ticks.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "animation/match_actor.h"
#include "animation/sequence_bank.h"
#include "animation/sequence_instance.h"
#include "ball_fixture.h"
#include "engine_fixture.h"
#include "match/ai_hooks.h"
#include "match/interface.h"
#include "match/body_links.h"
#include "match/players.h"
#include "testkit/sequence_bank_writer.h"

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

// The player AI above the match: it hears every step after the match's own parts have taken theirs, and
// answers only the queries that the match leaves open.
struct AiRecord {
  std::vector<std::pair<int32_t, int32_t>> steps;
  int32_t playersWhenBuilt = -1;
};
AiRecord g_ai;
void AiStep(int32_t step, int32_t a, int32_t) {
  g_ai.steps.push_back({step, a});
  if (step == AI_STEP_BUILD_TEAMS) g_ai.playersWhenBuilt = TEAM_get(0)->playerCount;
}
bool AiQuery(int32_t query, int32_t, int32_t* out) {
  if (query != AI_Q_STOPPAGE_HANDLER && query != AI_Q_TEAM_HAS_PLAYERS) return false;
  *out = query == AI_Q_STOPPAGE_HANDLER ? 7 : 99;
  return true;
}

TEST_F(InstalledHooks, ThePlayerAiTakesTheStepsAndTheQueriesTheMatchLeavesOpen) {
  struct Uninstall {
    ~Uninstall() { MATCH_setAiHooks(nullptr); }
  } uninstall;
  g_ai = AiRecord{};
  static const MatchAiHooks ai = {AiStep, AiQuery};
  MATCH_setAiHooks(&ai);
  AI_matchStart();
  EXPECT_EQ(g_ai.playersWhenBuilt, 11);
  g_ai.steps.clear();
  AI_runStep(AI_STEP_SITUATION_HANDLER, 6);
  ASSERT_EQ(g_ai.steps.size(), 1u);
  EXPECT_EQ(g_ai.steps[0], (std::pair<int32_t, int32_t>{AI_STEP_SITUATION_HANDLER, 6}));
  EXPECT_EQ(AI_queryInt(AI_Q_STOPPAGE_HANDLER), 7);
  EXPECT_EQ(AI_queryInt(AI_Q_TEAM_HAS_PLAYERS, 0), 1);  // the players answer this one themselves

  MATCH_setAiHooks(nullptr);
  AI_runStep(AI_STEP_SITUATION_HANDLER, 6);
  EXPECT_EQ(g_ai.steps.size(), 1u);
  EXPECT_EQ(AI_queryInt(AI_Q_STOPPAGE_HANDLER), AI_defaultQueryInt(AI_Q_STOPPAGE_HANDLER));
}

// With a bank in, every player made by the engine is an animated body, and the ticks step it: the
// stand-in actions send the players to their places and their bodies walk there by their clips.
class AnimatedMatch : public InstalledHooks {
 protected:
  void SetUp() override {
    ASSERT_TRUE(matchtest::GameHeap());
    Animation::g_sequenceBankRegistry.Reset();
    Animation::SequenceInstanceMemPool::Create(256);
    testkit::BankImage img;
    img.sequences = {testkit::bankClip("walk", 20, 0.0f, 20.0f),
                     testkit::bankSpeedBlend("walk_blend", {{0, 0.0f, -1.0f}})};
    testkit::BankMoveKey walk;
    walk.index = 1;
    walk.maxSpeed = -1.0f;
    img.sequences.push_back(testkit::bankMoveGroup("PLAYER_WALK_MG", {walk}));
    const auto bytes = testkit::writeSequenceBank(img);
    Animation::SequenceBank* bank = Animation::SequenceBank::LoadFromImage(bytes.data(), bytes.size(), nullptr);
    ASSERT_NE(bank, nullptr);
    Animation::g_globalSequenceBank = bank;
    MATCH_linkBodies(true);
    InstalledHooks::SetUp();
  }
  void TearDown() override {
    // The engine's release frees the bodies, unlinks them and shuts the animation down with its bank
    // and instance pool.
    InstalledHooks::TearDown();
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
