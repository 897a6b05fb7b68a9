// An engine started over the test tunables: the real match, with the player AI's doubles (which record
// what the engine asked of the AI).
#pragma once

#include <gtest/gtest.h>

#include "match/ball/ball.h"
#include "match/determinism/command_stream.h"
#include "match/core/engine.h"
#include "match/core/event_bus.h"
#include "match/ball/field.h"
#include "match/squads/team_sheet.h"
#include "match/tests/doubles/ai_doubles.h"
#include "match/tests/match_fixture.h"

namespace matchtest {

class EngineTest : public ::testing::Test {
 protected:
  // The sheets as a new process has them (other tests leave squads, scores and forfeits behind); a
  // derived fixture fills them in its SetUp.
  EngineTest() {
    for (int side = 0; side < 2; ++side) *TEAMSHEET_get(side) = TeamSheet{};
  }
  void SetUp() override {
    aidouble::Reset();
    // An earlier test's ball may still name players that lived in its own fixture.
    g_ballSim = BallSim{};
    for (int side = 0; side < 2; ++side) ClearSheetResults(side);
    tunables_.SetFloat("FIELD_WIDTH", 3600.0f);
    tunables_.SetFloat("FIELD_LENGTH", 5600.0f);
    tunables_.Set("OPTIONS/HALF_LENGTH", 4);
    MATCHEVENT_clearAll();
    AICMD_close();
    ASSERT_TRUE(AI_init(nullptr, 1, 0, 0, 0, 0, 0, nullptr));
  }
  void TearDown() override {
    AI_reset();
    MATCHEVENT_clearAll();
    aidouble::Reset();
    AI_setPlayerKeyHook(nullptr);
  }


 public:
  // Plays the part of the rules when a restart is taken: the ball is live and the clock runs.
  static void StartPlay() {
    MATCH_setGameState(AI_GS_IN_PLAY, 0);
    g_aiEngine.matchFlags &= ~(AI_MF_STOPPAGE | AI_MF_SETPIECE);
  }
  static void Ticks(int n) {
    const int32_t sixtieths = (60 * 65536) / MATCH_getTickRate();
    for (int i = 0; i < n; ++i) AI_tick(0x10000, sixtieths);
  }


 protected:
  ScopedTunables tunables_{};
};

}  // namespace matchtest
