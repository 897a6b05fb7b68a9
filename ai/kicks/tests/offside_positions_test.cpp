// The offside positions noted as the ball leaves a player: who is noted, and when nothing is.
#include <gtest/gtest.h>

#include "ai/actions/interface.h"
#include "ai/kicks/interface.h"
#include "ai/kicks/stoppages/situations.h"
#include "match/rules/rules.h"
#include "match/tests/ball_fixture.h"

namespace {

using balltest::PlacePlayer;

// Team 0 (side 0) attacks +z; team 1's last defender holds the line at z = 1000.
class OffsidePositions : public balltest::BallTest {
 protected:
  void SetUp() override {
    BallTest::SetUp();
    balltest::MakeTeams();
    SwitchOffside(true);
    // No throw-in's offside exemption left running by an earlier test.
    SITUATION_resetHandlers();
    MATCHEVENT_register(MEV_OFFSIDE_POSITIONS, 0, [](int32_t which, void*) { balltest::Fired().push_back({which, {}}); });
    for (int side = 0; side < 2; ++side)
      for (int i = 0; i < 11; ++i) PlacePlayer(TEAM_getPlayer(side, i), {-1500.0f + 100.0f * i, 0.0f, side == 0 ? -500.0f : 1500.0f});
    AiTeam* defence = TEAM_get(1);
    defence->lastDefender = TEAM_getPlayer(1, 2);
    defence->offsideLine = 1000.0f;
    passer_ = TEAM_getPlayer(0, 6);
    PlacePlayer(passer_, {0.0f, 0.0f, 400.0f});
    const Vec3 ball{0.0f, 0.0f, 420.0f};
    BALL_placeAt(&ball, false);
    // The attackers' player nearest the ball (as the team analysis last found him), in the other half.
    TEAM_get(0)->nearestToBall = TEAM_getPlayer(0, 8);
    PlacePlayer(TEAM_getPlayer(0, 8), {200.0f, 0.0f, 500.0f});
    RULES_clearOffsideRecords();
  }
  void TearDown() override {
    RULES_clearOffsideRecords();
    AI_destroyTeams();
    BallTest::TearDown();
  }
  static int32_t Noted() {
    int32_t n = 0;
    while (n < OFFSIDE_RECORDS && g_rules.offside[n].receiver) ++n;
    return n;
  }

 public:
  void SwitchOffside(bool on) { tunables_.Set("OFFSIDES_OFF", on ? 0 : 1); }
  AiPlayer* passer_ = nullptr;
};

TEST_F(OffsidePositions, TeamMatesBeyondTheLineAreNotedWithTheirDistance) {
  PlacePlayer(TEAM_getPlayer(0, 9), {100.0f, 0.0f, 1100.0f});   // 100 beyond
  PlacePlayer(TEAM_getPlayer(0, 10), {-100.0f, 0.0f, 990.0f});  // 10 short: still noted
  PlacePlayer(TEAM_getPlayer(0, 7), {-300.0f, 0.0f, 970.0f});   // 30 short: not
  RULES_recordOffsidePositions(passer_);
  ASSERT_EQ(Noted(), 2);
  EXPECT_EQ(g_rules.offside[0].receiver, TEAM_getPlayer(0, 9));
  EXPECT_FLOAT_EQ(g_rules.offside[0].distance, 100.0f);
  EXPECT_FLOAT_EQ(g_rules.offside[0].position.z, 1100.0f);
  EXPECT_EQ(g_rules.offside[1].receiver, TEAM_getPlayer(0, 10));
  EXPECT_FLOAT_EQ(g_rules.offside[1].distance, -10.0f);
  EXPECT_EQ(TEAM_get(0)->offsideFlag, 1);
  EXPECT_EQ(balltest::CountFired(MEV_OFFSIDE_POSITIONS), 1);

  // The next release starts the list again.
  PlacePlayer(TEAM_getPlayer(0, 9), {100.0f, 0.0f, 900.0f});
  RULES_recordOffsidePositions(passer_);
  EXPECT_EQ(Noted(), 1);
  EXPECT_EQ(g_rules.offside[0].receiver, TEAM_getPlayer(0, 10));
}

TEST_F(OffsidePositions, NothingIsNotedWhenThePlayDoesNotAllowIt) {
  const struct {
    const char* name;
    void (*arrange)(OffsidePositions* t);
  } cases[] = {
      {"offside switched off", [](OffsidePositions* t) { t->SwitchOffside(false); }},
      {"a penalty", [](OffsidePositions*) { g_aiEngine.gameState = AI_GS_PENALTY; }},
      {"a shoot-out kick", [](OffsidePositions*) { g_aiEngine.gameState = AI_GS_SHOOTOUT_KICK; }},
      {"no player nearest the ball", [](OffsidePositions*) { TEAM_get(0)->nearestToBall = nullptr; }},
      {"the nearest in his own half", [](OffsidePositions*) { PlacePlayer(TEAM_getPlayer(0, 8), {0.0f, 0.0f, -50.0f}); }},
      {"the nearest taking a throw-in",
       [](OffsidePositions*) { TEAM_getPlayer(0, 8)->actionState.state = ACTIONSTATE_THROW_IN; }},
  };
  for (const auto& c : cases) {
    SetUp();
    PlacePlayer(TEAM_getPlayer(0, 9), {100.0f, 0.0f, 1100.0f});
    // A list left from an earlier pass is emptied whatever happens.
    g_rules.offside[0] = {50.0f, {0.0f, 0.0f, 0.0f}, TEAM_getPlayer(0, 3)};
    c.arrange(this);
    RULES_recordOffsidePositions(passer_);
    EXPECT_EQ(Noted(), 0) << c.name;
    EXPECT_EQ(balltest::CountFired(MEV_OFFSIDE_POSITIONS), 0) << c.name;
    TearDown();
  }
  SetUp();
}

// At an ordinary pass the team analysis has the passer himself as his side's player nearest the ball.
TEST_F(OffsidePositions, APassFromTheNearestPlayerNotesTeamMatesBeyondTheLine) {
  TEAM_get(0)->nearestToBall = passer_;
  PlacePlayer(TEAM_getPlayer(0, 9), {100.0f, 0.0f, 1100.0f});
  RULES_recordOffsidePositions(passer_);
  ASSERT_EQ(Noted(), 1);
  EXPECT_EQ(g_rules.offside[0].receiver, TEAM_getPlayer(0, 9));
  EXPECT_EQ(TEAM_get(0)->offsideFlag, 1);

  // From his own half he notes nobody.
  PlacePlayer(passer_, {0.0f, 0.0f, -100.0f});
  RULES_recordOffsidePositions(passer_);
  EXPECT_EQ(Noted(), 0);
}

TEST_F(OffsidePositions, TheBallHolderIsNeverNoted) {
  AiPlayer* holder = TEAM_getPlayer(0, 9);
  PlacePlayer(holder, {100.0f, 0.0f, 1100.0f});
  BALL_giveToPlayer(holder, false);
  RULES_recordOffsidePositions(passer_);
  EXPECT_EQ(Noted(), 0);
  EXPECT_EQ(balltest::CountFired(MEV_OFFSIDE_POSITIONS), 0);
}

// A release that notes nobody leaves the attackers' line inactive, so no touch of theirs is judged.
TEST_F(OffsidePositions, TheLineIsActiveOnlyWhenSomebodyWasNoted) {
  RULES_recordOffsidePositions(passer_);
  ASSERT_EQ(Noted(), 0);
  EXPECT_EQ(TEAM_get(0)->offsideFlag, 0);

  PlacePlayer(TEAM_getPlayer(0, 9), {100.0f, 0.0f, 1100.0f});
  RULES_recordOffsidePositions(passer_);
  ASSERT_EQ(Noted(), 1);
  EXPECT_EQ(TEAM_get(0)->offsideFlag, 1);

  // The next release with nobody beyond the line drops it again.
  PlacePlayer(TEAM_getPlayer(0, 9), {100.0f, 0.0f, 800.0f});
  RULES_recordOffsidePositions(passer_);
  EXPECT_EQ(Noted(), 0);
  EXPECT_EQ(TEAM_get(0)->offsideFlag, 0);
}

TEST_F(OffsidePositions, NothingIsNotedForFiftyTicksAfterAThrowInsReceiverSettles) {
  SITUATION_resetHandlers();
  g_aiEngine.stepTicks = 1;
  PlacePlayer(TEAM_getPlayer(0, 9), {100.0f, 0.0f, 1100.0f});
  RULES_startThrowInOffsideExemption();
  for (int tick = 0; tick < THROWIN_OFFSIDE_EXEMPTION_TICKS; ++tick) {
    RULES_recordOffsidePositions(passer_);
    ASSERT_EQ(Noted(), 0) << tick;
    SITUATION_update();
  }
  RULES_recordOffsidePositions(passer_);
  EXPECT_EQ(Noted(), 1);
}

}  // namespace
