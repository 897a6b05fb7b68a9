// A scripted positional grid of 32 cells over the real engine's players: cell i at heading i / 32 - 0.5
// (the grid faces +z from its centre), every cell empty until a test blocks it or puts a player in it.
#pragma once

#include <gtest/gtest.h>

#include "ai/team/tests/team_fixture.h"
#include "match/analysis/posana.h"
#include "match/core/maths.h"

namespace teamtest {

constexpr int32_t kN = 32;
constexpr float kFar = 5000.0f;

class ScriptedGridTest : public TeamBrainTest {
 protected:
  void SetUp() override {
    TeamBrainTest::SetUp();
    ASSERT_TRUE(grid.Init(POSANA_getPlayerPos, kN, 0.2f, 0.005f, "TEST", 144.0f));
    grid.team = 0;
    grid.centre = Vec3{0.0f, 0.0f, 0.0f};
    grid.baseHeading = 0.0f;
    for (int32_t i = 0; i < kN; ++i) {
      AI::POSANA::DirInfo& b = grid.bins[i];
      b.state = 0;
      b.nearestOtherDist = b.nearestOwnDist = b.nearestDist = kFar;
      b.nearestOtherIdx = b.nearestOwnIdx = b.nearestIdx = -1;
    }
    for (auto& view : grid.players)
      for (PosAnaPlayerInfo& r : view) r = PosAnaPlayerInfo{nullptr, {}, 0.0f, 0.0f, 0.0f, -1, 0.0f};
  }
  void TearDown() override {
    grid.Free();
    TeamBrainTest::TearDown();
  }
  void Block(int32_t cell, float d = 100.0f) { grid.bins[cell].nearestOtherDist = d; }
  // Player k of the view stands at dist along cell's heading from the centre, facing facing; he is
  // recorded as the nearest of his view in that cell (and blocks it for view 1).
  const PosAnaPlayerInfo* Put(int32_t view, int32_t k, int32_t cell, float dist, float facing) {
    AiPlayer* p = P(view == 1 ? 1 : 0, k);
    Vec3 at{};
    MATH_pointAtHeading(&grid.centre, dist, grid.GetDirectionAngle(cell), &at);
    Place(p, at.x, at.z);
    p->actor->heading = facing;
    PosAnaPlayerInfo& r = grid.players[view][k];
    r = PosAnaPlayerInfo{p, at, grid.GetDirectionAngle(cell), grid.GetBinAngle(cell), dist, cell, 1.0f};
    AI::POSANA::DirInfo& b = grid.bins[cell];
    if (view == 1) {
      b.nearestOtherDist = dist;
      b.nearestOtherIdx = k;
    } else {
      b.nearestOwnDist = dist;
      b.nearestOwnIdx = k;
    }
    return &r;
  }

  PosAnaGrid grid{};
};

}  // namespace teamtest
