// The live ball along its ring: out of play, contacts, frame hits, goals, bounces, drill restarts,
// the ring reset and the ball's orientation.
#include <cmath>
#include <utility>
#include <vector>

#include "match/ball/ball_players.h"
#include "match/tests/ball_fixture.h"
#include "match/core/engine.h"
#include "match/players/controllers.h"

namespace {

using balltest::At;
using balltest::BallTest;
using balltest::CountFired;
using balltest::Fired;
using balltest::LastFired;

TEST_F(BallTest, TouchLineCrossingPutsTheBallOutOncePerEntry) {
  balltest::LoadSideBoard();
  for (float z : {300.0f, -300.0f}) {
    Fired().clear();
    Kick({1700, 0, z}, {20, 0, 0});
    int outEntries = 0, firstOutTick = -1, backInTick = -1;
    for (int i = 0; i < 200; ++i) {
      Ticks(1);
      const bool out = (g_ballSim.currentFlags & BALL_EF_OUT) != 0;
      outEntries += out;
      if (out && firstOutTick < 0) {
        firstOutTick = i;
        EXPECT_TRUE(g_ballSim.ballFlags & BALL_BF_OUT);
        EXPECT_EQ(g_ballSim.outPoint.x, g_ballSim.livePos.x);
        EXPECT_EQ(g_ballSim.outPoint.z, z > 0 ? z + 1.0f : z - 1.0f);
        const balltest::FiredEvent* e = LastFired(MEV_BALL_OUT_OF_PLAY);
        ASSERT_NE(e, nullptr);
        // Nobody had it: the event names the first team's keeper, or nobody while no teams are made.
        EXPECT_EQ(At<AiPlayer*>(*e, 0), ballplayers::teamKeeper(0));
        EXPECT_EQ(At<Vec3>(*e, 24).x, g_ballSim.livePos.x);
      }
      if (!out && firstOutTick >= 0 && backInTick < 0) {
        backInTick = i;
        // The boards sent it back: the flag clears on the first entry without it.
        EXPECT_FALSE(g_ballSim.ballFlags & BALL_BF_OUT);
      }
    }
    EXPECT_GE(firstOutTick, 0);
    EXPECT_GE(backInTick, 0);
    EXPECT_EQ(CountFired(MEV_BALL_OUT_OF_PLAY), outEntries);
    EXPECT_GE(g_ballSim.ring.eventTick[BALL_EV_STADIUM], 0);
  }
}

TEST_F(BallTest, OutOfPlayOnlyCountsWhilePlayRuns) {
  // While play runs, a ball gone out also ends both sides' loss references.
  balltest::MakeTeams();
  for (int32_t state : {AI_GS_IN_PLAY, AI_GS_STOPPAGE}) {
    Fired().clear();
    g_aiEngine.gameState = state;
    TEAM_get(0)->lossPlayer = TEAM_getPlayer(0, 5);
    TEAM_get(1)->lossPlayer = TEAM_getPlayer(1, 5);
    Kick({1790, 0, 0}, {10, 0, 0});
    Ticks(5);
    const bool running = state == AI_GS_IN_PLAY;
    EXPECT_EQ(CountFired(MEV_BALL_OUT_OF_PLAY) > 0, running) << state;
    EXPECT_EQ((g_ballSim.ballFlags & BALL_BF_OUT) != 0, running) << state;
    EXPECT_EQ(TEAM_get(0)->lossPlayer == nullptr, running) << state;
    EXPECT_EQ(TEAM_get(1)->lossPlayer == nullptr, running) << state;
  }
  AI_destroyTeams();
}

TEST_F(BallTest, RingResetsWhenThePredictionRunsOut) {
  Kick({0, 0, 0}, {0, 0, 0});
  BALL_startFlight(&g_ballSim.ring, 0, 0, 5, 0, 0, 5, BALL_NO_HEADING);
  BallPredictRing& r = g_ballSim.ring;
  ASSERT_EQ(r.aheadCount, 5);
  for (int i = 0; i < 5; ++i) BALL_advance(&g_ballSim, 1);
  EXPECT_EQ(r.aheadCount, 0);
  EXPECT_EQ(r.startSlot, 5);
  const Vec3 last = g_ballSim.livePos;
  BALL_advance(&g_ballSim, 1);
  EXPECT_EQ(r.lastSlot, -1);
  EXPECT_EQ(r.startSlot, 0);
  EXPECT_EQ(r.aheadCount, 0);
  EXPECT_EQ(r.freeEntries, BALL_RING_SIZE);
  EXPECT_EQ(g_ballSim.livePos.z, last.z);  // nothing predicted: the ball stays
  EXPECT_EQ(g_ballSim.flightAge, 6);
}

TEST_F(BallTest, ContactReleasesTheHolderAndFiresOnce) {
  struct Case {
    uint32_t flags;
    int32_t kind, mode;
  } cases[] = {
      {0x10000, 1, 1},
      {0x40000 | 0x800000, 3, 1},              // the lowest kind wins
      {0x100000 | BALL_EF_NET_MODE, 5, 2},     // the net holds the ball
  };
  AiPlayer holderObject{};  // a holder on no team
  AiPlayer* holder = &holderObject;
  for (const Case& c : cases) {
    Fired().clear();
    Kick({0, 0, 0}, {0, 0, 3});
    g_ballSim.holder = holder;
    // The contact flags on the next two predicted ticks, as a collision would leave them.
    for (int32_t ahead = 0; ahead < 2; ++ahead)
      g_ballSim.ring.entries[BALL_ringIndex(&g_ballSim.ring, ahead)].flags |= c.flags;
    Ticks(2);
    EXPECT_EQ(g_ballSim.contactKind, c.kind);
    EXPECT_EQ(g_ballSim.contactMode, c.mode);
    Ticks(1);
    EXPECT_EQ(CountFired(MEV_NET_IMPACT), 1) << c.flags;
    EXPECT_EQ(CountFired(MEV_BALL_HIT_NET), 1);
    EXPECT_EQ(CountFired(MEV_BALL_RELEASED), 1);  // released once
    EXPECT_EQ(g_ballSim.holder, nullptr);
    EXPECT_EQ(g_ballSim.prevHolder, holder);
    EXPECT_EQ(At<int32_t>(*LastFired(MEV_NET_IMPACT), 24), c.kind);
    Ticks(1);  // the contact is over
    EXPECT_EQ(g_ballSim.contactMode, 0);
    EXPECT_EQ(g_ballSim.contactKind, 0);
  }
}

TEST_F(BallTest, PostHitFiresTheFrameEvent) {
  g_aiEngine.possessionTeam = 1;
  Kick({206, 60, 2600}, {0, 1, 20});  // straight at the post
  Ticks(20);
  ASSERT_EQ(CountFired(MEV_BALL_HIT_POST), 1);
  EXPECT_EQ(CountFired(MEV_BALL_HIT_BAR), 0);
  const balltest::FiredEvent& e = *LastFired(MEV_BALL_HIT_POST);
  EXPECT_GT(At<float>(e, 0), 19.0f);  // the speed before this tick's step
  EXPECT_EQ(At<int32_t>(e, 16), 1);   // the team in possession
  EXPECT_EQ(At<int32_t>(e, 20), g_aiEngine.teamSide[1]);
  EXPECT_EQ(g_ballSim.kickStyle, 0x40);  // hit the frame and did not score
  EXPECT_LT(g_ballSim.velocity.z, 0.0f);  // it came back off the post
  Kick({0, 135, 2600}, {0, 1.0f, 20});
  Ticks(20);
  EXPECT_EQ(CountFired(MEV_BALL_HIT_BAR), 1);  // the bar
}

TEST_F(BallTest, FrameRumbleReachesThePadsThatSteerAPlayer) {
  // The pulses the pads were given: {pad, strength}.
  static std::vector<std::pair<int32_t, int32_t>> pulses;
  CONTROL_setVibrateHook([](int32_t pad, int32_t kind, float, int32_t ticks) {
    pulses.emplace_back(pad, kind);
    EXPECT_EQ(ticks, 15);
  });
  balltest::MakeTeams();
  CONTROL_initAll();
  // Pads 0 and 3 steer a player each; pad 1 steers nobody.
  CONTROLLER_setPlayer(CONTROLLER_get(0), TEAM_getPlayer(0, 4));
  CONTROLLER_setPlayer(CONTROLLER_get(3), TEAM_getPlayer(1, 6));
  struct Case {
    int32_t state;
    float speed;
    int32_t age;
    int32_t strength;  // 0: none
  } cases[] = {
      {AI_GS_IN_PLAY, 26, 0, 5},   {AI_GS_IN_PLAY, 16, 0, 4},  {AI_GS_IN_PLAY, 10, 30, 0},
      {AI_GS_IN_PLAY, 10, 31, 3},  {AI_GS_LATE_PLAY, 3, 40, 2}, {AI_GS_SHOOTOUT_KICK, 26, 0, 5},
      {AI_GS_STOPPAGE, 26, 0, 0},  {AI_GS_CORNER, 26, 0, 0},
  };
  for (const Case& c : cases) {
    pulses.clear();
    g_aiEngine.gameState = c.state;
    g_ballSim.speedXZ = c.speed;
    g_ballSim.flightAge = c.age;
    BALL_frameRumble();
    if (c.strength == 0) {
      EXPECT_TRUE(pulses.empty()) << c.state << " " << c.speed;
    } else {
      const std::vector<std::pair<int32_t, int32_t>> expected = {{0, c.strength}, {3, c.strength}};
      EXPECT_EQ(pulses, expected) << c.state << " " << c.speed;
    }
  }
  CONTROL_setVibrateHook(nullptr);
  CONTROL_initAll();
  AI_destroyTeams();
}

TEST_F(BallTest, GoalGoesOutIntoTheNet) {
  Kick({0, 20, 2600}, {0, 1, 12});
  Ticks(40);
  EXPECT_GE(g_ballSim.ring.eventTick[BALL_EV_GOAL], 0);
  EXPECT_TRUE(g_ballSim.ballFlags & BALL_BF_OUT);
  EXPECT_TRUE(g_ballSim.ballFlags & BALL_BF_OUT_AFTER_GOAL);
  EXPECT_TRUE(g_ballSim.ballFlags & BALL_BF_NET);
  EXPECT_EQ(CountFired(MEV_BALL_NET_CONTACT), 1);
  EXPECT_GE(CountFired(MEV_BALL_OUT_OF_PLAY), 1);
  EXPECT_LT(g_ballSim.livePos.z, 2800.0f + 120.0f + 40.0f);  // held by the net, 120 deep
  // Placed for the kick-off and later kicked wide over the goal line: out, and no goal this time.
  const Vec3 centre{0, 0, 0};
  BALL_placeAt(&centre, false);
  EXPECT_FALSE(g_ballSim.ballFlags & (BALL_BF_OUT | BALL_BF_OUT_AFTER_GOAL));
  Kick({600, 0, 2600}, {0, 1, 12});
  Ticks(40);
  EXPECT_TRUE(g_ballSim.ballFlags & BALL_BF_OUT);
  EXPECT_FALSE(g_ballSim.ballFlags & BALL_BF_OUT_AFTER_GOAL);
}

TEST_F(BallTest, BounceEventsAndLandingMark) {
  Kick({0, 0, 0}, {0, 6, 8});
  const int32_t landing = BALL_getLandingTick(1);
  Ticks(landing + 1);
  EXPECT_EQ(CountFired(MEV_BALL_BOUNCE_SOUND), 1);
  EXPECT_EQ(CountFired(MEV_BALL_BOUNCE), 1);
  EXPECT_EQ(g_ballSim.bounceCount, 1);
  EXPECT_EQ(At<Vec3>(*LastFired(MEV_BALL_BOUNCE_SOUND), 40).z, g_ballSim.livePos.z);
  EXPECT_EQ(At<Vec3>(*LastFired(MEV_BALL_BOUNCE), 12).z, g_ballSim.livePos.z);
  // Past the first bounce the mark follows the ball.
  Ticks(1);
  EXPECT_EQ(g_ballSim.landingPos1.z, g_ballSim.livePos.z);
}

TEST_F(BallTest, CornerDrillRestartsOnABounceInFrontOfTheBox) {
  g_aiEngine.practiceMode = 5;
  struct Case {
    float z;
    int32_t sinceRestart;
    int expected;
  } cases[] = {{0.0f, 500, 1}, {2300.0f, 500, 0}, {0.0f, 100, 0}};
  for (const Case& c : cases) {
    g_aiEngine.restartDrillFlag = 0;  // set once the drill's corner is awarded
    g_aiEngine.matchTick = 1000;
    g_aiEngine.drillRestartTick = 1000 - c.sinceRestart;
    Kick({0, 60, c.z}, {0, -1, 0.5f});
    Ticks(30);
    EXPECT_EQ(g_aiEngine.restartDrillFlag, c.expected) << c.z << " " << c.sinceRestart;
  }
  g_aiEngine.restartDrillFlag = 0;
  g_aiEngine.practiceMode = 0;
}

TEST_F(BallTest, RollingBallTurnsAboutTheAxisAcrossItsPath) {
  Kick({0, 0, 0}, {0, 0, 6});
  Ticks(40);
  const Quat& q = g_ballSim.orientation;
  EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-5f);
  EXPECT_GT(std::fabs(q.x), 0.1f);
  EXPECT_NEAR(q.y, 0.0f, 1e-5f);
  EXPECT_NEAR(q.z, 0.0f, 1e-5f);
  // A held ball stops turning.
  g_ballSim.ballFlags |= BALL_BF_HOLD;
  const Quat before = g_ballSim.orientation;
  Ticks(5);
  EXPECT_EQ(g_ballSim.orientation.x, before.x);
}

TEST_F(BallTest, PeriodResetPlacesTheBall) {
  Kick({300, 0, 300}, {3, 0, 3});
  Ticks(10);
  g_ballSim.holder = reinterpret_cast<AiPlayer*>(0x40);
  g_aiEngine.clock.periodKind = 4;  // shoot-out: back to the centre spot
  BALL_resetForPeriod();
  EXPECT_EQ(g_ballSim.livePos.x, 0.0f);
  EXPECT_EQ(g_ballSim.holder, nullptr);
  EXPECT_EQ(g_ballSim.teamInPossession, -1);
  EXPECT_EQ(g_ballSim.orientation.w, 1.0f);
  g_aiEngine.clock.periodKind = 0;
  Kick({300, 0, 300}, {1, 0, 0.5f});  // too slow to hop
  Ticks(10);
  const float x = g_ballSim.livePos.x;
  BALL_resetForPeriod();
  EXPECT_EQ(g_ballSim.livePos.x, x);  // where it lies
  EXPECT_EQ(g_ballSim.ring.atRest, 1);
}

}  // namespace

TEST_F(BallTest, BallOverTheBarOntoTheRoofIsOutNotAGoal) {
  // Dropped from above the bar at the goal mouth: a slow ball drops under the bar and scores; one lifted
  // a little goes over it onto the net's roof, where the roof used to let it sink into the net later in
  // the flight. The prediction is extended far past the crossing, as the keeper's reach search does.
  struct Case {
    Vec3 from, v;
    bool goal;
  } cases[] = {
      {{0, 170, 2700}, {0, 0, 4}, true},
      {{0, 170, 2700}, {0, 2, 4}, false},
      {{0, 170, 2740}, {0, 2, 4}, false},
      {{0, 170, 2740}, {0, 4, 2}, false},
  };
  for (const Case& c : cases) {
    g_aiEngine.gameState = AI_GS_IN_PLAY;
    Kick(c.from, c.v);
    Vec3 far{};
    BALL_getFuturePos(300, true, &far);
    const BallPredictRing& r = g_ballSim.ring;
    ASSERT_GE(r.eventTick[BALL_EV_OUT], 0) << c.v.y;
    EXPECT_EQ(r.eventTick[BALL_EV_GOAL] >= 0, c.goal) << c.from.z << " " << c.v.y;
    for (int i = 0; i < 300 && !(g_ballSim.ballFlags & BALL_BF_OUT); ++i) Ticks(1);
    EXPECT_TRUE(g_ballSim.ballFlags & BALL_BF_OUT);
    EXPECT_EQ((g_ballSim.ballFlags & BALL_BF_OUT_AFTER_GOAL) != 0, c.goal) << c.from.z << " " << c.v.y;
  }
}
