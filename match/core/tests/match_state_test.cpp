// The match state the shell reads: its one flags word takes exactly the engine's two pause flags and
// the match's "not running" flag, and the rest follows the engine's records.
#include <gtest/gtest.h>

#include "match/ball/ball.h"
#include "match/core/engine.h"
#include "match/core/match_state.h"

namespace {

TEST(MatchState, FlagsTakeOnlyThePauseAndNotRunningBits) {
  const AiEngineState saved = g_aiEngine;
  struct Case {
    int32_t engineFlags, matchFlags;
    uint32_t shown;
  };
  const Case cases[] = {
      {0, 0, 0},
      {AI_EF_PAUSED, 0, AI_MS_PAUSED},
      {AI_EF_DRILL_PAUSE, 0, AI_MS_DRILL_PAUSE},
      {0, AI_MF_NOT_RUNNING, AI_MS_NOT_RUNNING},
      // The engine's shoot-out bit and the match's "decided" bit sit where the shell's other flags
      // sit in the other word: neither may show.
      {AI_EF_SHOOTOUT_SCORED, AI_MF_DECIDED | AI_MF_RESERVED40, 0},
      {-1, -1, AI_MS_PAUSED | AI_MS_DRILL_PAUSE | AI_MS_NOT_RUNNING},
  };
  for (const Case& c : cases) {
    g_aiEngine.engineFlags = c.engineFlags;
    g_aiEngine.matchFlags = c.matchFlags;
    EXPECT_EQ(c.shown, AI_getMatchState().flags) << c.engineFlags << " " << c.matchFlags;
  }
  g_aiEngine = saved;
}

TEST(MatchState, StatePracticeBallAndTickComeFromTheEngine) {
  const AiEngineState saved = g_aiEngine;
  const Vec3 ball = g_ballSim.livePos;
  g_aiEngine.gameState = AI_GS_FREEKICK;
  g_aiEngine.practiceMode = 7;
  g_aiEngine.matchTick = 321;
  g_ballSim.livePos = {1.5f, 2.0f, -3.25f};
  AiMatchState& ms = AI_getMatchState();
  ms.humanSide[1] = 1;  // kept for the shell between calls
  ms.state = 0;         // engine fields are read again at the next call
  const AiMatchState& again = AI_getMatchState();
  EXPECT_EQ(AI_GS_FREEKICK, again.state);
  EXPECT_EQ(7, again.practiceMode);
  EXPECT_EQ(321, again.checkInt);
  EXPECT_EQ(1.5f, again.ball[0]);
  EXPECT_EQ(2.0f, again.ball[1]);
  EXPECT_EQ(-3.25f, again.ball[2]);
  EXPECT_EQ(1, again.humanSide[1]);
  ms.humanSide[1] = 0;
  g_aiEngine = saved;
  g_ballSim.livePos = ball;
}

}  // namespace
