// The set-up the goalkeeper tests share: team 0's keeper on his goal line, 20 in front of the middle of
// it, facing up the pitch, with every keeper record cleared and the match's keeper switches read.
#pragma once

#include <gtest/gtest.h>

#include "ai/defence/interface.h"
#include "ai/defence/keeper_internal.h"
#include "match/ball/field.h"
#include "match/players/players.h"
#include "match/tests/ball_fixture.h"

namespace keepertest {

class KeeperOnHisLine : public balltest::BallTest {
 protected:
  void SetUp() override {
    BallTest::SetUp();
    balltest::MakeTeams();
    keeper_ = TEAM_getPlayer(0, 0);
    ASSERT_NE(keeper_, nullptr);
    keeper_->actor->position = {0.0f, 0.0f, -g_fieldGeometry.halfLength + 20.0f};
    keeper_->actor->heading = 0.0f;
    GK_resetAll();
    GK_readSwitches();
  }
  void TearDown() override {
    GK_resetAll();
    AI_destroyTeams();
    BallTest::TearDown();
  }
  AiPlayer* keeper_ = nullptr;
};

}  // namespace keepertest
