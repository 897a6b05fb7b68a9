// The goalkeeper facing a penalty taker (action state 26): he chooses the way he will dive, stays on his
// goal line and plays distracting moves that wear down the taker's composure; a human keeper plays them
// with his second stick and two pad inputs and can disturb the taker's controller. Game thread only.
#pragma once

#include <cstdint>

class AiPlayer;

// The ten distraction moves (ComposureMoves, the bank's names in this order): 3 to 8 are major, the
// others minor.
enum : int32_t { COMPOSURE_MOVES = 10, COMPOSURE_NONE = -1 };
bool KEEPER_isMajorComposureMove(int32_t move);

// The keeper's wishes for one tick: lateral -1, 0, +1 (x direction), vertical +1 down (crouch), -1 up
// (jump), the arm wave, and a move chosen outright (-1 none).
struct ComposureWish {
  int32_t lateral;
  int32_t vertical;
  bool wave;
  int32_t direct;
};
// A computer keeper's wishes: with the movement chance a step or a crouch or jump (never a step further
// out once he stands more than 24 to the -q side), then with the arm-and-leg chance a wave or crazy legs.
ComposureWish KEEPER_computerComposureWish(int32_t q, float lateral);
// The move the wishes ask for (COMPOSURE_NONE: none this tick); q is the sign of his goal line's z and
// lateral his position's x times q.
int32_t KEEPER_composureMove(const ComposureWish& wish, int32_t q, float lateral);

// The transition from the current composure move h (COMPOSURE_NONE: none playing) with timeLeft ticks
// to go into the move l: false when l may not start yet; else the start time and blend.
bool KEEPER_composureTransition(int32_t l, int32_t h, float timeLeft, float* startTime, float* blend);

// The taker's composure lost per major and minor move: (1 - m^n) / n of the modifier and cross-count
// tunables (0 when the count is not above 0).
float KEEPER_composureDecrement(bool major);

// Disturbs the penalty taker's controller when the human keeper's signal (pad input 8) allows it.
void KEEPER_penaltyDistract(AiPlayer* keeper);
