// The wall charger against the sample's generated clips: which wall end he takes, where he waits, the
// other end when his spot would be on the wall, and how he goes at the kick (a short pass chased at
// once, the run against a layoff 7 ticks after the notice). The charger's body is animated.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "ai/actions/states/carrier_state.h"
#include "ai/actions/tests/two_teams_fixture.h"
#include "ai/kicks/setpieces/wall_charger.h"
#include "animation/match_actor.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/setpieces/restart.h"
#include "match/tests/bodies_fixture.h"

#ifdef ZEVO_SAMPLE_ROOT
namespace {

class WallCharger : public TwoTeams {
 protected:
  void SetUp() override {
    TwoTeams::SetUp();
    std::ifstream in(ZEVO_SAMPLE_ROOT "/data/cmn/be/animlist.bin", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ASSERT_TRUE(bodies.Open(bytes, 32));
    RESTART_reset();
    g_aiEngine.gameState = AI_GS_FREEKICK;
    g_aiEngine.restartTeam = 0;
    Setup({0.0f, 0.0f, 1700.0f}, {0.0f, 0.0f, 1900.0f}, 60.0f);
    charger = TEAM_getPlayer(1, 8);
    charger->actor->position = {10.0f, 0.0f, 2150.0f};
    ASSERT_NE(bodies.Animate(charger), nullptr);
  }
  void TearDown() override {
    if (charger != nullptr && charger->actor->anim != nullptr)
      AiPlayer::SetActionState(charger, ACTIONSTATE_PLAY, false, 0, 0);
    bodies.Close();
    TwoTeams::TearDown();
  }
  // The ball and a wall centred at `centre` running along X, `half` each side.
  static void Setup(Vec3 ball, Vec3 centre, float half) {
    g_ballSim.livePos = g_aiEngine.restartSpot = ball;
    g_setPieceRestart.wall[1] = centre;
    g_setPieceRestart.wall[0] = g_setPieceRestart.wall[2] = {centre.x + half, 0.0f, centre.z};
    g_setPieceRestart.wall[3] = {centre.x - half, 0.0f, centre.z};
  }
  void Step() {
    WALLCHARGER_update(charger);
    ++charger->actionState.ticksInState;
    ++g_aiEngine.matchTick;
  }
  Animation::MatchActor* Body() { return bodytest::Actor(charger); }

  std::vector<uint8_t> bytes;
  bodytest::AnimatedBodies bodies;
  AiPlayer* charger = nullptr;
};

TEST_F(WallCharger, HeTakesTheWallEndOnTheSideAwayFromTheGoalMirroredInTheOtherHalf) {
  const struct {
    Vec3 ball;
    Vec3 wall;
    float goalZ;
    int32_t side;
  } cases[] = {
      {{300.0f, 0.0f, 1700.0f}, {200.0f, 0.0f, 1900.0f}, 2640.0f, -1},
      {{-300.0f, 0.0f, 1700.0f}, {-200.0f, 0.0f, 1900.0f}, 2640.0f, 1},
      {{300.0f, 0.0f, -1700.0f}, {200.0f, 0.0f, -1900.0f}, -2640.0f, -1},
      // A central free kick, the wall in line with the goal: the end away from the goal side, not a draw.
      {{0.0f, 0.0f, 1700.0f}, {0.0f, 0.0f, 1900.0f}, 2640.0f, -1},
      {{0.0f, 0.0f, -1700.0f}, {0.0f, 0.0f, -1900.0f}, -2640.0f, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(WALLCHARGER_sideOf(c.ball, c.wall, {0.0f, 0.0f, c.goalZ}), c.side);
  // With the wall a unit from the ball, k is the goal's X: one threshold splits the sides, and only k
  // exactly at it leaves no side.
  const struct {
    float goalX;
    int32_t side;
  } thresholds[] = {{0.002f, 1}, {0.001f, 0}, {0.0005f, -1}, {-0.0005f, -1}, {-0.002f, -1}};
  for (const auto& t : thresholds)
    EXPECT_EQ(WALLCHARGER_sideOf({0.0f, 0.0f, 1000.0f}, {0.0f, 0.0f, 999.0f}, {t.goalX, 0.0f, 2640.0f}), t.side) << t.goalX;
}

TEST_F(WallCharger, HeWaitsOnTheCircleOf480AnEightyUnitChordPastTheEnd) {
  const float past = std::asin(1.0f / 12.0f) / 3.14159265f;  // about 0.0266 turn
  for (const float z : {1700.0f, -1700.0f}) {
    const float dir = z > 0.0f ? 1.0f : -1.0f;
    Setup({0.0f, 0.0f, z}, {0.0f, 0.0f, z + dir * 200.0f}, 60.0f);
    const Vec3& ball = g_ballSim.livePos;
    const float toCentre = ANGLE_headingXZ(&ball, &g_setPieceRestart.wall[1]);
    for (const int32_t wanted : {1, -1}) {
      int32_t side = wanted;
      Vec3 spot{};
      WALLCHARGER_targetPast(&side, &spot);
      EXPECT_EQ(side, wanted);
      const Vec3& end = wanted > 0 ? g_setPieceRestart.wall[2] : g_setPieceRestart.wall[3];
      const float toEnd = ANGLE_headingXZ(&ball, &end);
      const float toSpot = ANGLE_headingXZ(&ball, &spot);
      EXPECT_NEAR(std::sqrt(MATH_distSqXZ(&ball, &spot)), 480.0f, 0.05f) << z << " side " << wanted;
      EXPECT_NEAR(std::fabs(ANGLE_wrap(toSpot - toEnd)), past, 1e-4f) << z << " side " << wanted;
      // Past the end: farther round from the centre's direction than the end itself.
      EXPECT_GT(std::fabs(ANGLE_wrap(toSpot - toCentre)), std::fabs(ANGLE_wrap(toEnd - toCentre))) << z;
      EXPECT_EQ(spot.y, 0.0f);
    }
  }
  // A side of 0 is drawn.
  int32_t side = 0;
  Vec3 spot{};
  WALLCHARGER_targetPast(&side, &spot);
  EXPECT_TRUE(side == 1 || side == -1);
}

TEST_F(WallCharger, ASpotThatWouldBeOnTheWallSendsHimRoundTheOtherEnd) {
  // A wall 600 away and 1400 wide: the spot past either end lies within its half-length of its centre.
  Setup({100.0f, 0.0f, 1300.0f}, {0.0f, 0.0f, 1900.0f}, 700.0f);
  int32_t first = WALLCHARGER_getSide();
  ASSERT_NE(first, 0);
  Vec3 spot{};
  WALLCHARGER_targetPast(&first, &spot);
  ASSERT_LT(MATH_distSqXZ(&spot, &g_setPieceRestart.wall[1]), 700.0f * 700.0f);
  AiPlayer::SetActionState(charger, ACTIONSTATE_WALL_CHARGER, false, 0, 0);
  WALLCHARGER_chooseTarget(charger);
  EXPECT_EQ(WALLCHARGER_view(charger)->side, -first);
  // A narrow wall keeps the side.
  Setup({100.0f, 0.0f, 1300.0f}, {0.0f, 0.0f, 1900.0f}, 60.0f);
  WALLCHARGER_chooseTarget(charger);
  EXPECT_EQ(WALLCHARGER_view(charger)->side, WALLCHARGER_getSide());
}

TEST_F(WallCharger, HeRunsToHisSpotAndWaitsThereWhenStopped) {
  Setup({100.0f, 0.0f, 1700.0f}, {0.0f, 0.0f, 1900.0f}, 60.0f);
  WALLCHARGER_start(charger);
  WallChargerScratch* c = WALLCHARGER_view(charger);
  ASSERT_EQ(charger->actionState.state, ACTIONSTATE_WALL_CHARGER);
  Animation::Sequence* run = bodies.bank->FindByName("SP_WALL_BULLET_MAN");
  ASSERT_NE(run, nullptr);
  bool variant = false;
  for (int32_t n = 0; n < run->GetVariantCount(); ++n) variant = variant || c->runSequence == CARRIER_sequenceRef(run->GetVariant(n));
  EXPECT_TRUE(variant);
  EXPECT_EQ(c->runMirrored, c->side < 0 ? 1 : 0);
  EXPECT_EQ(c->kickKind, 0);
  EXPECT_FLOAT_EQ(g_chargerSlot.x, c->chargerSpot.x);
  EXPECT_FLOAT_EQ(g_chargerSlot.z, c->chargerSpot.z);
  // On his way, 500 from the spot: speed 8, aimed at the spot.
  charger->actor->position = {c->chargerSpot.x + 500.0f, 0.0f, c->chargerSpot.z};
  Step();
  EXPECT_EQ(charger->actionState.phase, 0);
  EXPECT_FLOAT_EQ(charger->actor->desiredSpeed, 8.0f);
  EXPECT_FLOAT_EQ(charger->actor->moveTarget.x, c->chargerSpot.x);
  // There and still: he waits where he stopped.
  charger->actor->position = {c->chargerSpot.x + 20.0f, 0.0f, c->chargerSpot.z};
  Body()->speed = 0.0f;
  Step();
  EXPECT_EQ(charger->actionState.phase, 1);
  EXPECT_FLOAT_EQ(c->chargerSpot.x, charger->actor->position.x);
}

TEST_F(WallCharger, AShortPassIsChasedAtOnceAndALayoffRunStartsSevenTicksAfterTheNotice) {
  Setup({100.0f, 0.0f, 1700.0f}, {0.0f, 0.0f, 1900.0f}, 60.0f);
  AiPlayer* kicker = TEAM_getPlayer(0, 9);
  g_ballSim.kicker = kicker;
  // A short pass from the taker.
  WALLCHARGER_start(charger);
  charger->actionState.phase = 1;
  WALLCHARGER_onKick(charger, 2);
  Step();
  EXPECT_EQ(charger->actionState.phase, 3);
  EXPECT_FLOAT_EQ(charger->actor->moveTarget.x, g_ballSim.livePos.x);
  EXPECT_FLOAT_EQ(charger->actor->moveTarget.z, g_ballSim.livePos.z);
  // A notice after the run started changes nothing.
  WALLCHARGER_onKick(charger, 4);
  EXPECT_EQ(WALLCHARGER_view(charger)->kickKind, 2);

  // Against a layoff (the kicker is the foot-on-ball partner) he waits 7 ticks, then plays his run.
  kicker->actionState.state = ACTIONSTATE_FREEKICK_FOOT_ON_BALL;
  WALLCHARGER_start(charger);
  charger->actionState.phase = 1;
  WALLCHARGER_onKick(charger, 2);
  int32_t ticks = 0;
  while (charger->actionState.phase == 2 && ticks < 20) {
    Step();
    ++ticks;
  }
  EXPECT_EQ(ticks, 8);  // the update at the notice's tick and six more wait; the run starts at the seventh
  EXPECT_EQ(charger->actionState.phase, 3);
  EXPECT_EQ(CARRIER_sequenceRef(Body()->GetCurrentSequence()), WALLCHARGER_view(charger)->runSequence);
  EXPECT_EQ(Body()->IsCannedMirrored(), WALLCHARGER_view(charger)->runMirrored != 0);
}

TEST_F(WallCharger, HePlaysOnAfterHisRunOrWhenHisSideHasTheBall) {
  WALLCHARGER_start(charger);
  WALLCHARGER_onKick(charger, 4);
  Step();
  ASSERT_EQ(charger->actionState.phase, 3);
  g_ballSim.holder = TEAM_getPlayer(1, 3);
  Step();
  EXPECT_EQ(charger->actionState.state, ACTIONSTATE_PLAY);
  g_ballSim.holder = nullptr;
  // Without a notice, a free kick that is over sends him at the ball in play, and to PLAY otherwise.
  WALLCHARGER_start(charger);
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  Step();
  EXPECT_EQ(charger->actionState.phase, 3);
  g_aiEngine.gameState = AI_GS_FREEKICK;
  WALLCHARGER_start(charger);
  g_aiEngine.gameState = AI_GS_STOPPAGE;
  Step();
  EXPECT_EQ(charger->actionState.state, ACTIONSTATE_PLAY);
}

}  // namespace
#endif
