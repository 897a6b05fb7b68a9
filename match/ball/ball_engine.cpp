// What the period clock asks of the ball's prediction.
#include "match/ball/ball.h"

bool BALL_goesOutNextTick() {
  int32_t flags = 0;
  return BALL_getPredictedAhead(1, false, nullptr, &flags) == 2 && (flags & BALL_EF_OUT);
}

bool BALL_isHeadingForGoal() { return BALL_willCrossGoalLine() || BALL_willEnterPenaltyArea() || BALL_willTouchNet(); }

bool BALL_isBouncePredicted() { return BALL_getFirstBounceEntry() != nullptr; }
