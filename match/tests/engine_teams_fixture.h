// The engine over the real match with both sheets filled (eleven plain players a side, ids
// 100 * (side + 1) + i, sheet slots 0..10) and the ball's tunables set: a match start brings two
// teams and a working ball onto the pitch.
#pragma once

#include "match/squads/team_sheet.h"
#include "match/tests/ball_fixture.h"
#include "match/tests/engine_fixture.h"

namespace matchtest {

class EngineWithTeamsTest : public EngineTest {
 protected:
  void SetUp() override {
    balltest::SetBallTunables(tunables_);
    for (int side = 0; side < 2; ++side) {
      TeamSheet* sheet = TEAMSHEET_get(side);
      for (TeamSheetPlayer& e : sheet->players) e = TeamSheetPlayer();
      sheet->playerCount = 11;
      for (int i = 0; i < 11; ++i) {
        sheet->players[i].playerId = 100 * (side + 1) + i;
        sheet->players[i].slot = i;
      }
    }
    EngineTest::SetUp();
  }
};

}  // namespace matchtest
