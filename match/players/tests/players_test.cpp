// The players and teams on the pitch: attributes under fatigue and injury, the searches and their ties,
// kick takers, the period reset, headings, mark targets, offside distance and move groups by height.
#include "match/players/body_links.h"
#include "match/players/players.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "match/ball/ball.h"
#include "match/players/controllers.h"
#include "match/core/engine_state.h"
#include "match/ball/field.h"
#include "match/rules/officials.h"
#include "match/tests/match_fixture.h"

namespace players_test {

// A sheet of count starters (ids 1000 x side + i, slot i) put on the pitch, each body placed by the test.
void SetUpTeam(int side, int count) {
  TeamSheet* sheet = TEAMSHEET_get(side);
  for (int i = 0; i < SHEET_PLAYERS; ++i) sheet->players[i] = TeamSheetPlayer();
  for (int i = 0; i < count; ++i) {
    TeamSheetPlayer& e = sheet->players[i];
    e.playerId = 1000 * side + i;
    e.slot = i;
    e.height = 180;
    std::memset(e.matchAttributes, 50, sizeof e.matchAttributes);
  }
  sheet->playerCount = count;
  std::memset(sheet->kickTakers, 0, sizeof sheet->kickTakers);
  TEAM_setupFromSheet(side, count);
}

void Place(int team, int index, float x, float z) {
  const Vec3 at{x, 0.0f, z};
  AiPlayer::PlaceAt(TEAM_getPlayer(team, index), &at);
}

class Players : public ::testing::Test {
 protected:
  void SetUp() override {
    matchtest::Tunables();
    MATCH_linkBodies(false);
    g_aiEngine.clock.currentPeriod = 0;
    // Another test of this program may have left a practice mode, in which a side without humans never
    // holds a restart back.
    g_aiEngine.practiceMode = 0;
    g_ballSim.livePos = {0.0f, 0.0f, 0.0f};
    g_ballSim.holder = nullptr;
    FIELD_init(3456.0f, 5280.0f, 0, 0);
    ASSERT_TRUE(AI_createTeams());
    SetUpTeam(0, 11);
    SetUpTeam(1, 11);
    TEAM_setSide(0, 0);
    TEAM_setSide(1, 1);
    // The teams outlive a test, and so do the human counts an earlier one gave them.
    TEAM_get(0)->humanCount = TEAM_get(1)->humanCount = 0;
    // Spread everyone out of each other's way.
    for (int t = 0; t < 2; ++t)
      for (int i = 0; i < 11; ++i) Place(t, i, 100.0f * i, 1000.0f + 10.0f * t);
  }
  void TearDown() override {
    AI_destroyTeams();
    MATCH_linkBodies(false);
  }
};

TEST_F(Players, AttributesUnderFatigueAndInjury) {
  AiPlayer* p = TEAM_getPlayer(0, 3);
  TeamSheetPlayer* e = p->Entry();
  ASSERT_NE(e, nullptr);
  e->SetMatchAttribute(11, 60);  // pace: scaled
  e->SetMatchAttribute(4, 40);   // balance: scaled
  e->SetMatchAttribute(17, 60);  // stamina: never scaled
  p->injured = 1;
  EXPECT_EQ(AiPlayer::GetAttribute(p, 11, false), 10);
  EXPECT_EQ(AiPlayer::GetAttribute(p, 4, false), 0);
  EXPECT_EQ(AiPlayer::GetAttribute(p, 17, false), 60);
  EXPECT_EQ(AiPlayer::GetAttribute(p, 11, true), 60);
  p->injured = 0;
  p->fatigueFactor = 0.5f;
  EXPECT_EQ(AiPlayer::GetAttribute(p, 11, false), 30);
  EXPECT_FLOAT_EQ(AiPlayer::GetAttributeScaled(p, 11, false), 0.3f);
  EXPECT_EQ(AiPlayer::GetAttribute(p, 37, false), 0);  // outside the table

  g_moveGroups.attributeEx = 80;
  g_moveGroups.attributeGood = 60;
  g_moveGroups.attributeAvg = 40;
  p->fatigueFactor = 1.0f;
  const int ratings[][2] = {{85, 3}, {60, 2}, {59, 1}, {39, 0}};
  for (const auto& r : ratings) {
    e->SetMatchAttribute(12, r[0]);
    EXPECT_EQ(AiPlayer::GetAttributeRating(p, 12), r[1]) << r[0];
  }
}

TEST_F(Players, SearchesKeepTheFirstOfEqualPlayers) {
  // Players 2 and 5 stand at the same distance from the point; 2 is earlier in the list.
  Place(0, 2, 500.0f, 0.0f);
  Place(0, 5, -500.0f, 0.0f);
  const Vec3 point{0.0f, 0.0f, 0.0f};
  float dist = 0.0f;
  EXPECT_EQ(TEAM_findNearestPlayer(&point, 0, SKIP_NOBODY, &dist), TEAM_getPlayer(0, 2));
  EXPECT_FLOAT_EQ(dist, 500.0f);
  // Skipped by role, injury or exclusion in turn.
  TEAM_getPlayer(0, 2)->injured = 1;
  EXPECT_EQ(TEAM_findNearestPlayer(&point, 0, SKIP_NOBODY, nullptr), TEAM_getPlayer(0, 5));
  EXPECT_EQ(TEAM_findNearestPlayerAny(&point, 0, SKIP_NOBODY, nullptr), TEAM_getPlayer(0, 2));
  EXPECT_EQ(TEAM_findNearestPlayerAny(&point, 0, 2, nullptr), TEAM_getPlayer(0, 5));
  TEAM_getPlayer(0, 5)->searchExcluded = 1;
  EXPECT_EQ(TEAM_findNearestPlayer(&point, 0, SKIP_NOBODY, nullptr), TEAM_getPlayer(0, 0));
  // A human-controlled player is not free; the goalkeeper is not outfield.
  HumanController* human = reinterpret_cast<HumanController*>(&dist);
  TEAM_getPlayer(0, 0)->controller = human;
  EXPECT_EQ(TEAM_findNearestFree(&point, 0, SKIP_NOBODY), TEAM_getPlayer(0, 1));
  EXPECT_EQ(TEAM_findHumanPlayer(0), TEAM_getPlayer(0, 0));
  EXPECT_EQ(TEAM_findNearestFreeExcept(&point, 0, SKIP_NOBODY, 0, false), TEAM_getPlayer(0, 0));
  TEAM_getPlayer(0, 0)->controller = nullptr;
  EXPECT_EQ(TEAM_findNearestFreeOutfield(&point, 0, SKIP_NOBODY), TEAM_getPlayer(0, 1));
}

TEST_F(Players, SearchOverNobodyAnswersNullAndTheBoundsRoot) {
  for (int i = 0; i < 11; ++i) TEAM_getPlayer(1, i)->searchExcluded = 1;
  const Vec3 point{0.0f, 0.0f, 0.0f};
  float dist = 0.0f;
  EXPECT_EQ(TEAM_findNearestPlayer(&point, 1, SKIP_NOBODY, &dist), nullptr);
  EXPECT_FLOAT_EQ(dist, std::sqrt(1e15f));
  EXPECT_EQ(TEAM_findNearestToBall(1, SKIP_NOBODY), nullptr);
  EXPECT_EQ(TEAM_findNearestPlayer(&point, 2, SKIP_NOBODY, nullptr), nullptr);  // no such team
}

TEST_F(Players, GoalSideTestOfOnePlayerAgreesWithTheSearch) {
  const auto is = [](int i) { return TEAM_isGoalSideDefender(0, TEAM_getPlayer(0, i), 0); };
  // The ball at the centre spot; team 0 defends the goal at -z. Player 1 stands nearest but beyond the ball
  // from his goal and far enough for the heading test to count; player 2, further, is goal-side of it.
  Place(0, 1, 0.0f, 150.0f);
  Place(0, 2, 0.0f, -300.0f);
  EXPECT_FALSE(is(1));
  EXPECT_TRUE(is(2));
  EXPECT_EQ(TEAM_findGoalSideDefender(0, 0), TEAM_getPlayer(0, 2));
  // Within 96 the heading does not matter; injury and the skipped role rule a player out on his own.
  Place(0, 1, 0.0f, 90.0f);
  EXPECT_TRUE(is(1));
  EXPECT_FALSE(is(2));
  TEAM_getPlayer(0, 1)->injured = 1;
  EXPECT_FALSE(is(1));
  EXPECT_TRUE(is(2));
  EXPECT_FALSE(is(0));  // the keeper, role 0, skipped
  EXPECT_FALSE(TEAM_isGoalSideDefender(0, nullptr, 0));
  EXPECT_FALSE(TEAM_isGoalSideDefender(0, TEAM_getPlayer(1, 2), 0));  // not one of the team's
  TEAM_getPlayer(0, 1)->injured = 0;
  // Two at the same distance: the search keeps the first, so the later one is not the answer.
  Place(0, 3, 50.0f, 0.0f);
  Place(0, 7, -50.0f, 0.0f);
  EXPECT_EQ(TEAM_findGoalSideDefender(0, 0), TEAM_getPlayer(0, 3));
  EXPECT_TRUE(is(3));
  EXPECT_FALSE(is(7));
  Place(0, 3, 0.0f, 1500.0f);
  // Over a spread of ball positions, with ties and an excluded player among them: the search answers the
  // first of the nearest outfield players who are within 96 of the ball or see it within a sixth of a turn
  // of the goal's heading to it, and the test answers a player exactly when the search does.
  Place(0, 5, 650.0f, -900.0f);
  Place(0, 6, 550.0f, -900.0f);
  Place(0, 9, 300.0f, -200.0f);
  TEAM_getPlayer(0, 8)->searchExcluded = 1;
  // 5 and 6 equally near a ball at (600, -600), both goal-side: the first is the answer, the second when
  // the first is hurt.
  g_ballSim.livePos = {600.0f, 0.0f, -600.0f};
  EXPECT_EQ(TEAM_findGoalSideDefender(0, 0), TEAM_getPlayer(0, 5));
  TEAM_getPlayer(0, 5)->injured = 1;
  EXPECT_EQ(TEAM_findGoalSideDefender(0, 0), TEAM_getPlayer(0, 6));
  EXPECT_TRUE(is(6));
  TEAM_getPlayer(0, 5)->injured = 0;
  const auto reference = [] {
    const Vec3 b = g_ballSim.livePos;
    const float goal = ANGLE_headingXZ(&g_fieldGeometry.goalCentre[TEAM_get(0)->side == 1 ? 1 : 0], &b);
    const AiPlayer* best = nullptr;
    float bestD = 0.0f;
    for (int i = 0; i < 11; ++i) {
      const AiPlayer* q = TEAM_getPlayer(0, i);
      if (q->role == 0 || q->searchExcluded || q->injured) continue;
      const float d = std::hypot(q->Position()->x - b.x, q->Position()->z - b.z);
      const float off = ANGLE_wrap(ANGLE_headingXZ(q->Position(), &b) - goal);
      if (d > 96.0f && std::fabs(off) > 1.0f / 6.0f) continue;
      if (!best || d < bestD) {
        best = q;
        bestD = d;
      }
    }
    return best;
  };
  for (float bx : {-1200.0f, 0.0f, 600.0f, 900.0f})
    for (float bz : {-2400.0f, -600.0f, -200.0f, 0.0f, 200.0f, 1000.0f, 2500.0f}) {
      g_ballSim.livePos = {bx, 0.0f, bz};
      const AiPlayer* found = TEAM_findGoalSideDefender(0, 0);
      EXPECT_EQ(found, reference()) << bx << "," << bz;
      for (int i = 0; i < 11; ++i)
        EXPECT_EQ(is(i), found == TEAM_getPlayer(0, i)) << bx << "," << bz << " player " << i;
    }
}

TEST_F(Players, TenPlayersAreSearchedOverTen) {
  // After a sending-off the team counts ten: the eleventh record is never found.
  AiTeam* team = TEAM_get(0);
  Place(0, 10, 0.0f, 0.0f);
  team->playerCount = 10;
  const Vec3 point{0.0f, 0.0f, 0.0f};
  EXPECT_NE(TEAM_findNearestPlayer(&point, 0, SKIP_NOBODY, nullptr), TEAM_getPlayer(0, 10));
  EXPECT_EQ(TEAM_indexOfPlayerId(0, 10), -1);
  EXPECT_EQ(TEAM_findPlayerById(0, 10), TEAM_getPlayer(0, 10));  // over all eleven records
}

TEST_F(Players, KickTakerOffThePitchIsTheLastCountedPlayer) {
  TeamSheet* sheet = TEAMSHEET_get(1);
  sheet->kickTakers[3] = 1004;
  sheet->kickTakers[0] = 5555;
  EXPECT_EQ(TEAM_getKickTaker(1, 3), TEAM_getPlayer(1, 4));
  EXPECT_EQ(TEAM_getKickTaker(1, 0), TEAM_getPlayer(1, 10));
}

// A team has a restart taker still to place while one of its players has his set-up mark (set by the
// action states of the players still taking their places); the team's flags set or clear them all,
// and outside an ordinary match a team without humans never holds a restart back.
TEST_F(Players, ARestartWaitsForAPlayerStillTakingHisPlace) {
  EXPECT_FALSE(TEAM_hasRestartTaker(0));
  TEAM_getPlayer(0, 7)->restartPending = true;
  EXPECT_TRUE(TEAM_hasRestartTaker(0));
  EXPECT_FALSE(TEAM_hasRestartTaker(1));
  TEAM_setRestartTakerFlags(0, false);
  EXPECT_FALSE(TEAM_hasRestartTaker(0));
  TEAM_setRestartTakerFlags(1, true);
  EXPECT_TRUE(TEAM_getPlayer(1, 0)->restartPending && TEAM_getPlayer(1, 10)->restartPending);
  EXPECT_TRUE(TEAM_hasRestartTaker(1));
  g_aiEngine.practiceMode = 5;
  EXPECT_FALSE(TEAM_hasRestartTaker(1));
  TEAM_get(1)->humanCount = 1;
  EXPECT_TRUE(TEAM_hasRestartTaker(1));
  TEAM_get(1)->humanCount = 0;
  g_aiEngine.practiceMode = 0;
}

TEST_F(Players, PeriodStartGivesTeamZeroPossession) {
  TEAM_setSide(1, 0);
  TEAM_setSide(0, 1);
  EXPECT_EQ(TEAM_get(0)->possessionState, 1);
  EXPECT_EQ(TEAM_get(1)->possessionState, 2);
  EXPECT_EQ(TEAM_get(0)->actionWord, -1);
  EXPECT_EQ(*TEAM_get(0)->sideCell, 1);
  EXPECT_EQ(TEAM_get(0)->onBallPlayer, TEAM_getPlayer(0, 0));
  // Early periods put everyone at the side's bench point, facing the ball.
  const Vec3& bench = g_fieldGeometry.benchPoints[1];
  EXPECT_FLOAT_EQ(TEAM_getPlayer(0, 4)->Position()->x, bench.x);
  EXPECT_FLOAT_EQ(TEAM_getPlayer(0, 4)->Position()->z, bench.z);
  EXPECT_TRUE(TEAM0_isInOwnHalf(10.0f));
  EXPECT_FALSE(TEAM0_isInOwnHalf(-10.0f));
}

TEST_F(Players, HeadingsMarksAndOffside) {
  AiPlayer* p = TEAM_getPlayer(0, 6);
  Place(0, 6, 0.0f, 0.0f);
  EXPECT_EQ(AiPlayer::GetHeadingToBall(p), 0.0f);  // at the ball's spot
  g_ballSim.livePos = {100.0f, 0.0f, 0.0f};
  EXPECT_NEAR(AiPlayer::GetHeadingToBall(p), 0.25f, 1e-6f);
  // The heading kept from the last question answers only the same offsets: the ball moving, the player
  // moving, or both moving by the same step (same offsets, same heading) give the heading of the moment.
  const struct {
    Vec3 ball, player;
  } moves[] = {{{100.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}}, {{0.0f, 0.0f, -100.0f}, {0.0f, 0.0f, 0.0f}},
               {{0.0f, 0.0f, -100.0f}, {-100.0f, 0.0f, -100.0f}}, {{100.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 100.0f}},
               {{-0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}}, {{3.0f, 0.0f, 4.0f}, {3.0f, 0.0f, 4.0f}}};
  for (const auto& m : moves) {
    g_ballSim.livePos = m.ball;
    p->actor->position = m.player;
    const Vec3 b = m.ball;
    const float expected = b.x - m.player.x == 0.0f && b.z - m.player.z == 0.0f ? 0.0f : ANGLE_headingXZ(&m.player, &b);
    EXPECT_EQ(AiPlayer::GetHeadingToBall(p), expected) << m.ball.x << "," << m.ball.z << " from " << m.player.x << ","
                                                      << m.player.z;
  }
  g_ballSim.livePos = {100.0f, 0.0f, 0.0f};
  p->actor->position = {0.0f, 0.0f, 0.0f};

  for (int i = 0; i < 11; ++i) EXPECT_EQ(AiPlayer::AddMarkTarget(p, TEAM_getPlayer(1, i)), i);
  EXPECT_EQ(AiPlayer::AddMarkTarget(p, TEAM_getPlayer(0, 1)), 11);
  EXPECT_EQ(p->markTargets[10], TEAM_getPlayer(1, 10));
  EXPECT_TRUE(AiPlayer::HasForeignMarkTarget(p));
  AiPlayer::RemoveMarkTarget(p, TEAM_getPlayer(1, 3));
  EXPECT_EQ(p->markTargets[3], nullptr);

  // Side 1 defends +z: a player at z = 10 is in his own half.
  AiPlayer* q = TEAM_getPlayer(1, 6);
  Place(1, 6, 0.0f, 10.0f);
  TEAM_get(0)->lastDefender = TEAM_getPlayer(0, 1);
  EXPECT_EQ(AiPlayer::GetOffsideDistance(q), -1600.0f);
  // Beyond team 0's line at z = -1000 by 200 units.
  Place(1, 6, 0.0f, -1200.0f);
  TEAM_get(0)->offsideLine = -1000.0f;
  EXPECT_NEAR(AiPlayer::GetOffsideDistance(q), 200.0f, 1e-3f);
}

TEST_F(Players, RunningMoveGroupByHeight) {
  // The bank's three running move groups, short, middle and long.
  g_moveGroups.phaseShort = 1;
  g_moveGroups.phase = 2;
  g_moveGroups.phaseLong = 3;
  const int heights[][2] = {{170, 1}, {175, 2}, {189, 2}, {190, 3}};
  AiPlayer* p = TEAM_getPlayer(0, 2);
  for (const auto& h : heights) {
    p->Entry()->height = h[0];
    AiPlayer::Reset(p, nullptr, 0, false);
    EXPECT_EQ(p->phaseMoveGroup, h[1]) << h[0];
    EXPECT_EQ(p->actor->locomotionGroup, h[1]);
  }
  // The reset values the rest of the match relies on.
  EXPECT_EQ(p->timedCallbackTick, -1);
  EXPECT_EQ(p->kickTicks[0], -1000);
  EXPECT_EQ(p->contactStrength, 100);
  EXPECT_EQ(p->keeperSwitches[14], 1);
  float range = 0.0f;
  std::memcpy(&range, &p->defenceBlock[2], sizeof range);
  EXPECT_FLOAT_EQ(range, 18.0f);
}

TEST_F(Players, OutfieldTouchFlagFollowsTheBall) {
  AiTeam* home = TEAM_get(0);
  AiTeam* away = TEAM_get(1);
  AiPlayer* keeper = home->goalkeeper;
  ASSERT_EQ(keeper, TEAM_getPlayer(0, 0));
  g_ballSim.prevHolder = nullptr;
  g_ballSim.kickKind = 0;
  away->outfieldTouchFlag = 1;
  home->outfieldTouchFlag = 1;
  // A loose ball gained by the goalkeeper: his team's flag drops, the opponents' too.
  TEAM_updatePlayerOnBall(keeper, true);
  EXPECT_EQ(home->outfieldTouchFlag, 0);
  EXPECT_EQ(away->outfieldTouchFlag, 0);
  // Released after holding it long enough in his state, the flag is set.
  keeper->actionState.ticksInState = 51;
  TEAM_updatePlayerOnBall(keeper, false);
  EXPECT_EQ(home->outfieldTouchFlag, 1);
  // A kick of a kind with bit 0x8 clears both.
  away->outfieldTouchFlag = 1;
  g_ballSim.kickKind = 0x8;
  TEAM_updatePlayerOnBall(TEAM_getPlayer(0, 4), false);
  EXPECT_EQ(home->outfieldTouchFlag, 0);
  EXPECT_EQ(away->outfieldTouchFlag, 0);
  g_ballSim.kickKind = 0;
  // An outfield player gaining it from someone sets it.
  g_ballSim.prevHolder = TEAM_getPlayer(1, 3);
  TEAM_updatePlayerOnBall(TEAM_getPlayer(0, 4), true);
  EXPECT_EQ(home->outfieldTouchFlag, 1);
  g_ballSim.prevHolder = nullptr;
}

// A human's player goes where the stick of his controller points: value 0 of the input along the
// camera's heading, 240 units out, kept on the pitch; a neutral stick leaves him where he is.
TEST_F(Players, StickTargetFollowsTheControllerInput) {
  CONTROL_initAll();
  AiPlayer* p = TEAM_getPlayer(0, 5);
  HumanController* slot = CONTROLLER_get(4);
  p->controller = slot;
  CONTROLLER_setPlayer(slot, p);
  const float halfWidth = g_fieldGeometry.halfWidth;
  struct Case {
    int16_t stick0, stick1, yaw;
    float x, z;                     // where the player stands
    float targetX, targetZ;
  } cases[] = {
      {127, 0, 0, 0.0f, 0.0f, 0.0f, 240.0f},
      {0, 0, 0, 300.0f, -50.0f, 300.0f, -50.0f},
      {127, 0, 256, 0.0f, 0.0f, 240.0f, 0.0f},  // a quarter turn of camera
      {127, 0, 256, halfWidth - 100.0f, 0.0f, halfWidth - 16.0f, 0.0f},
  };
  for (const Case& c : cases) {
    Place(0, 5, c.x, c.z);
    ControllerInput in{};
    in.stick[0] = c.stick0;
    in.stick[1] = c.stick1;
    in.cameraYaw = c.yaw;
    in.deviceKind = 4;
    ControllerCommand command;
    CONTROLLER_buildCommand(4, in, &command);
    CONTROLLER_receiveInput(4, command);
    CONTROL_updateSlot(slot);
    Vec3 target{};
    AiPlayer::GetStickTarget(p, &target);
    EXPECT_NEAR(target.x, c.targetX, 0.01f) << c.stick0 << " " << c.yaw;
    EXPECT_NEAR(target.z, c.targetZ, 0.01f) << c.stick0 << " " << c.yaw;
  }
  CONTROLLER_setPlayer(slot, nullptr);
  p->controller = nullptr;
}

TEST_F(Players, BodyCacheFlushReachesThePlayersAndTheOfficials) {
  ASSERT_TRUE(REFEREE_create());
  ASSERT_TRUE(LINESMEN_create());
  TEAM_flushBodyCaches();
  for (int t = 0; t < 2; ++t)
    for (int i = 0; i < 11; ++i) EXPECT_EQ(TEAM_getPlayer(t, i)->actor->cacheFlushes, 1) << t << " " << i;
  EXPECT_EQ(g_referee.body->cacheFlushes, 1);
  EXPECT_EQ(g_linesmen[0].body->cacheFlushes, 1);
  EXPECT_EQ(g_linesmen[1].body->cacheFlushes, 1);
  LINESMEN_destroy();
  REFEREE_destroy();
}

TEST_F(Players, BodyCreationFailureIsReported) {
  // Animated bodies without a sequence bank: no animation can be made for them.
  AI_destroyTeams();
  MATCH_linkBodies(true);
  EXPECT_FALSE(AI_createTeams());
  MATCH_linkBodies(false);
  ASSERT_TRUE(AI_createTeams());
}

}  // namespace
