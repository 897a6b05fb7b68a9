// The engine's steps and queries that the ball answers, for the game's hook dispatcher.
#include "match/ball.h"
#include "match/engine.h"

// Returns true when the step belongs to the ball and has been run. False tells the dispatcher that
// the ball does not handle it.
bool BALL_handleStep(int32_t step, int32_t, int32_t) {
  BallSim& b = g_ballSim;
  switch (step) {
    case AI_STEP_BALL_TABLES:
      BALL_calculateTables();
      return true;
    case AI_STEP_BALL_RESET_FOR_PERIOD:
      BALL_resetForPeriod();
      return true;
    case AI_STEP_BALL_UPDATE:
      BALL_update(g_aiEngine.stepTicks);
      return true;
    case AI_STEP_BALL_UPDATE_CONTACTS:
      BALL_updateContacts();
      return true;
    case AI_STEP_BALL_HOLD_TIMERS:
      BALL_updateHoldTimers();
      return true;
    case AI_STEP_BALL_RELEASE_HOLDER:
      BALL_releaseWithEvent(b.holder);
      return true;
    case AI_STEP_BALL_PLACE:
      // The spot is read from the engine's ballPlacement, so a restart must have stored it there
      // first, as placeBall does.
      BALL_placeAt(AI_getBallPlacement(), false);
      return true;
    default:
      return false;
  }
}

// Writes the answer only when it returns true; for an unknown query *out keeps its old value.
bool BALL_answerQueryInt(int32_t query, int32_t, int32_t* out) {
  const BallSim& b = g_ballSim;
  const BallHooks& h = BALL_getHooks();
  switch (query) {
    // -1 means that nobody holds the ball. A holder whose team hook is not installed reads as team
    // 0.
    case AI_Q_HOLDER_TEAM:
      *out = b.holder ? (h.teamOf ? h.teamOf(b.holder) : 0) : -1;
      return true;
    case AI_Q_HOLDER_PLAYER_ID:
      *out = b.holder ? (h.indexOf ? h.indexOf(b.holder) : 0) : -1;
      return true;
    case AI_Q_BALL_FLAGS:
      *out = static_cast<int32_t>(b.ballFlags);
      return true;
    case AI_Q_BALL_FLIGHT_AGE:
      *out = b.flightAge;
      return true;
    // Looks one tick ahead. The call stands left of the &&, so flags is filled in before its
    // BALL_EF_OUT bit is tested.
    case AI_Q_BALL_OUT_NEXT_TICK: {
      int32_t flags = 0;
      *out = BALL_getPredictedAhead(1, false, nullptr, &flags) == 2 && (flags & BALL_EF_OUT) ? 1 : 0;
      return true;
    }
    // One positive prediction is enough, and those after it are then not evaluated.
    case AI_Q_BALL_HEADING_FOR_GOAL:
      *out = BALL_willCrossGoalLine() || BALL_willEnterPenaltyArea() || BALL_willTouchNet() ? 1 : 0;
      return true;
    case AI_Q_BALL_BOUNCE_PREDICTED:
      *out = BALL_getFirstBounceEntry() != nullptr ? 1 : 0;
      return true;
    case AI_Q_LAST_TOUCHER_EXISTS:
      *out = b.lastToucher != nullptr ? 1 : 0;
      return true;
    default:
      return false;
  }
}

bool BALL_answerQueryFloat(int32_t query, int32_t, float* out) {
  if (query != AI_QF_BALL_HEIGHT) return false;
  *out = g_ballSim.livePos.y;
  return true;
}

// Hands out the address of the live position, not a copy, so what the caller reads through it
// moves with the ball.
bool BALL_answerQueryPoint(int32_t query, int32_t, const Vec3** out) {
  if (query != AI_QP_BALL_POSITION) return false;
  *out = &g_ballSim.livePos;
  return true;
}
