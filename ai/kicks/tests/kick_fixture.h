// The ball with its flight tables rebuilt under the sample's speed limits (32 across, 20 up), and, for
// the kicks that weigh the players, the two teams of eleven far from the play: team 0 (attacking +z)
// on z = -2600, team 1 on +2600, everybody standing and facing +z.
#pragma once

#include <gtest/gtest.h>

#include "ai/kicks/ball/kick_solver.h"
#include "match/tests/ball_fixture.h"

namespace kicktest {

class FlightTables : public balltest::BallTest {
 protected:
  void SetUp() override {
    BallTest::SetUp();
    tunables_.Set("REBUILD_BALL_TABLES", 1);
    tunables_.SetFloat("MAX_BALL_VELOCITY_XZ", 32.0f);
    tunables_.SetFloat("MAX_BALL_VELOCITY_Y", 20.0f);
    ASSERT_TRUE(BALL_calculateTables());
    ASSERT_TRUE(g_ballFlightConstants.valid);
  }
};

class TwoSides : public FlightTables {
 protected:
  void SetUp() override {
    FlightTables::SetUp();
    balltest::MakeTeams();
    for (int32_t t = 0; t < 2; ++t)
      for (int32_t i = 0; i < TEAM_PLAYERS; ++i)
        Place(TEAM_getPlayer(t, i), {-1500.0f + 300.0f * static_cast<float>(i), 0.0f, t == 0 ? -2600.0f : 2600.0f});
  }
  void TearDown() override {
    AI_destroyTeams();
    BallTest::TearDown();
  }
  static void Place(AiPlayer* p, Vec3 at) {
    p->actor->position = at;
    p->actor->heading = 0.0f;
    p->actor->velocity = {};
  }
};

}  // namespace kicktest
