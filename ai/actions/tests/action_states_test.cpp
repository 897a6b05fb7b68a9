#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "ai/actions/interface.h"
#include "match/core/engine_state.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"

namespace {

// A player with a body and no team: the stand-in rows do nothing for him, so the tests set the copied
// update and exit functions themselves where they need to see them run.
class ActionStates : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(&g_aiEngine, 0, sizeof g_aiEngine);
    g_aiEngine.matchTick = 100;
    g_aiEngine.gameState = AI_GS_IN_PLAY;
    body = std::make_unique<PlayerBody>();
    player = std::make_unique<AiPlayer>();
    std::memset(body.get(), 0, sizeof *body);
    std::memset(static_cast<void*>(player.get()), 0, sizeof *player);
    body->maxSpeed = 9.0f;
    body->position = {10.0f, 0.0f, 20.0f};
    player->actor = body.get();
    player->role = 4;
    player->timedCallbackTick = -1;
    calls = 0;
    seenState = -1;
  }
  std::unique_ptr<PlayerBody> body;
  std::unique_ptr<AiPlayer> player;
  static inline int calls = 0;
  static inline int32_t seenState = -1;
};

TEST_F(ActionStates, EveryRowHasAnUpdate) {
  for (int32_t s = 0; s < ACTIONSTATE_COUNT; ++s) EXPECT_NE(AI::s_actionStateTable[s].update, nullptr) << s;
}

TEST_F(ActionStates, EnteringFillsTheBlockAndTheRowCopies) {
  AiPlayer* p = player.get();
  p->actionState.state = ACTIONSTATE_PLAY;
  g_aiEngine.matchTick = 250;
  AiPlayer::SetActionState(p, ACTIONSTATE_DRIBBLE, false, 7, -3);
  EXPECT_EQ(p->actionState.previousState, ACTIONSTATE_PLAY);
  EXPECT_EQ(p->actionState.state, ACTIONSTATE_DRIBBLE);
  EXPECT_EQ(p->actionState.startTick, 250);
  EXPECT_EQ(p->actionState.argA, 7);
  EXPECT_EQ(p->actionState.argB, -3);
  EXPECT_EQ(p->stateUpdateFn, &DRIBBLE_update);
  EXPECT_EQ(p->stateExitFn, &DRIBBLE_exit);
  EXPECT_FALSE(p->bodyBallOff);  // 0x0a04
  EXPECT_FALSE(p->playerCollision);
  EXPECT_EQ(body->desiredSpeed, 7.0f);  // the top speed, capped at 7
  EXPECT_EQ(body->headingSnap, 1);
  EXPECT_EQ(body->moveTarget.x, 10.0f);
  EXPECT_EQ(body->moveTarget.z, 20.0f);
  // WINDED (0x0827): the ball passes through him, no player collision; FALLEN (0x08a5) the other way.
  AiPlayer::SetActionState(p, ACTIONSTATE_WINDED, false, 0, 0);
  EXPECT_TRUE(p->bodyBallOff);
  EXPECT_FALSE(p->playerCollision);
  AiPlayer::SetActionState(p, ACTIONSTATE_FALLEN, false, 0, 0);
  EXPECT_FALSE(p->bodyBallOff);
  EXPECT_TRUE(p->playerCollision);
}

TEST_F(ActionStates, ReEntryRunsTheExitFirstAndZeroesTheWorkArea) {
  AiPlayer* p = player.get();
  AiPlayer::SetActionState(p, ACTIONSTATE_TRAP, false, 0, 0);
  p->actionState.phase = 4;
  p->actionState.ticksInState = 30;
  p->scratch[0] = 0xAB;
  p->scratch[ACTION_SCRATCH_BYTES - 1] = 0xCD;
  p->restartPending = true;
  p->remainingMoveTicks = 12;
  p->setPieceStep = 2;
  p->headLookOverride = true;
  // The exit sees the old block and work area unchanged.
  p->stateExitFn = [](AiPlayer* q) {
    ++calls;
    seenState = q->actionState.phase == 4 && q->scratch[0] == 0xAB ? q->actionState.state : -2;
  };
  g_aiEngine.matchTick = 400;
  AiPlayer::SetActionState(p, ACTIONSTATE_TRAP, false, 0, 0);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seenState, ACTIONSTATE_TRAP);
  EXPECT_EQ(p->actionState.previousState, ACTIONSTATE_TRAP);
  EXPECT_EQ(p->actionState.phase, 0);
  EXPECT_EQ(p->actionState.ticksInState, 0);
  EXPECT_EQ(p->actionState.startTick, 400);
  EXPECT_EQ(p->scratch[0], 0);
  EXPECT_EQ(p->scratch[ACTION_SCRATCH_BYTES - 1], 0);
  EXPECT_FALSE(p->restartPending);
  EXPECT_EQ(p->remainingMoveTicks, 0);
  EXPECT_EQ(p->setPieceStep, 0);
  EXPECT_FALSE(p->headLookOverride);
}

TEST_F(ActionStates, OnlyAGoalkeeperAskedToPlayIsMapped) {
  AiPlayer* p = player.get();
  p->role = 0;
  p->actionState.state = ACTIONSTATE_IDLE_WALK;
  AiPlayer::SetActionState(p, ACTIONSTATE_PLAY, false, 0, 0);
  EXPECT_EQ(p->actionState.state, ACTIONSTATE_KEEPER_PLAY);
  EXPECT_EQ(p->actionState.previousState, ACTIONSTATE_IDLE_WALK);
  EXPECT_EQ(body->headingSnap, 0);
  p->role = 5;
  AiPlayer::SetActionState(p, ACTIONSTATE_KEEPER_PLAY, false, 0, 0);
  EXPECT_EQ(p->actionState.state, ACTIONSTATE_KEEPER_PLAY);
  AiPlayer::SetActionState(p, ACTIONSTATE_PLAY, false, 0, 0);
  EXPECT_EQ(p->actionState.state, ACTIONSTATE_PLAY);
}

TEST_F(ActionStates, AStateOutsideTheTableIsRefused) {
  AiPlayer* p = player.get();
  AiPlayer::SetActionState(p, ACTIONSTATE_WALL, false, 1, 2);
  p->scratch[5] = 9;
  for (int32_t bad : {-1, int32_t{ACTIONSTATE_COUNT}, 1000}) {
    AiPlayer::SetActionState(p, bad, true, 0, 0);
    EXPECT_EQ(p->actionState.state, ACTIONSTATE_WALL) << bad;
    EXPECT_EQ(p->scratch[5], 9) << bad;
  }
  p->actionState.state = 77;
  EXPECT_EQ(ACTION_stateFlags(p), 0u);
  EXPECT_EQ(ACTION_stateFlags(nullptr), 0u);
}

// The state tick: the update, a due timed callback, then the acceleration limit unless the row (looked
// up after the update) keeps its own.
TEST_F(ActionStates, TheStateTickResetsTheAccelerationUnlessTheRowOwnsIt) {
  AiPlayer* p = player.get();
  auto fast = [](AiPlayer* q) { q->actor->acceleration = 0.9f; };
  AiPlayer::SetActionState(p, ACTIONSTATE_STAND, false, 0, 0);  // 0x0080
  p->stateUpdateFn = fast;
  PLAYER_runActionState(p);
  EXPECT_FLOAT_EQ(body->acceleration, 0.4f);
  AiPlayer::SetActionState(p, ACTIONSTATE_PLAY, false, 0, 0);  // 0x0088
  p->stateUpdateFn = fast;
  PLAYER_runActionState(p);
  EXPECT_FLOAT_EQ(body->acceleration, 0.9f);
  // An update that leaves PLAY for STAND has the limit back at 0.4 in the same tick.
  p->stateUpdateFn = [](AiPlayer* q) {
    q->actor->acceleration = 0.9f;
    AiPlayer::SetActionState(q, ACTIONSTATE_STAND, false, 0, 0);
    q->stateUpdateFn = nullptr;
  };
  PLAYER_runActionState(p);
  EXPECT_FLOAT_EQ(body->acceleration, 0.4f);
}

TEST_F(ActionStates, UnderTheDrillPauseOnlyTimedCallbacksRun) {
  AiPlayer* p = player.get();
  AiPlayer::SetActionState(p, ACTIONSTATE_STAND, false, 0, 0);
  p->stateUpdateFn = [](AiPlayer*) { calls += 100; };
  // The callback reschedules itself: the slot is cleared before the call, so the new one survives.
  AiPlayer::SetTimedCallback(p, [](AiPlayer* q) {
    ++calls;
    AiPlayer::SetTimedCallback(q, [](AiPlayer*) {}, 5);
  }, 0);
  g_aiEngine.engineFlags = AI_EF_DRILL_PAUSE;
  PLAYER_runActionState(p);
  EXPECT_EQ(calls, 1);
  ASSERT_NE(p->timedCallback, nullptr);
  EXPECT_EQ(p->timedCallbackTick, g_aiEngine.matchTick + 5);
  // Not yet due: nothing runs.
  PLAYER_runActionState(p);
  EXPECT_EQ(calls, 1);
  g_aiEngine.engineFlags = 0;
  PLAYER_runActionState(p);
  EXPECT_EQ(calls, 101);
}

TEST_F(ActionStates, RunNowRunsTheNewUpdateInsideTheCall) {
  AiPlayer* p = player.get();
  // The stand-in rows do nothing for a player without a team, so count through the exit of a row
  // whose update is run: entering STAND with runNow must not run the old row's update.
  p->stateUpdateFn = [](AiPlayer*) { calls += 100; };
  AiPlayer::SetActionState(p, ACTIONSTATE_STAND, true, 0, 0);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(p->stateUpdateFn, &STAND_update);
}

}  // namespace
