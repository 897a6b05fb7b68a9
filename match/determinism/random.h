// The match's one random generator. Every random decision of the simulation draws from it, and it is
// seeded once per match through the command stream, so that a match replayed from the same commands
// takes the same course on every machine. Game thread only.
//
// Beside it, six shared values change only every 30, 60, 100, 200, 500 or 1000 ticks, so that players
// reading the current value within one period agree.
#pragma once

#include <cstdint>

namespace Animation {
class Sequence;
class SequenceBank;
}  // namespace Animation

// s0..s5 = seed + 65, 114, 67, 97, 68, 101 (32-bit wrap-around, no masking).
void SIMRAND_seed(int32_t seed);
// The next value, 0..65535; also kept as the last value.
int32_t SIMRAND_get();
// a + draw mod (b - a + 1), unsigned; callers pass b >= a. Always consumes one draw.
int32_t SIMRAND_range(int32_t a, int32_t b);
// a + draw x (b - a) / 65535: can reach b exactly.
float SIMRAND_float(float a, float b);
// A normally distributed value by the polar method; second, when given, receives an independent one.
float SIMRAND_gaussian(float mean, float spread, float* second);
// The value of the most recent draw (0 after SIMRAND_clearLast).
int32_t SIMRAND_getLast();
void SIMRAND_clearLast();

// The generator state, for replay checks and tests.
struct SimRandState {
  uint32_t s[6];
};
SimRandState SIMRAND_getState();
void SIMRAND_setState(const SimRandState& state);

// Periodic values: row k changes every kPeriods[k] ticks of the match clock.
struct SimRandPeriodic {
  int32_t period;
  int32_t value;
  int32_t tick;  // match tick of the last draw
};
constexpr int SIMRAND_PERIODIC_ROWS = 6;
extern SimRandPeriodic g_simRandPeriodic[SIMRAND_PERIODIC_ROWS];
// Draws every row at match start, staggering the rows' ticks so that they do not all change together.
void SIMRAND_initPeriodic();
// Redraws each row whose period has passed; once per engine tick, before the update.
void SIMRAND_refreshPeriodic();

// The reservoir choice over a search: first() starts the search and next() continues it, each answering
// a result or 0 when there are no more. The d-th result replaces the choice when d x draw < 65536, so
// each result ends up chosen with about equal chance. out is left unchanged when there is no result.
typedef uint32_t (*SIMRAND_SEARCHFN)(void* context);
void SIMRAND_pickFromSearch(uint32_t* out, SIMRAND_SEARCHFN first, SIMRAND_SEARCHFN next, void* context);

// One of the sequences of the bank search (kind row, category column, mask; exact) chosen uniformly by
// the reservoir choice above. bank null: the match bank. out is left unchanged when nothing is found.
void SIMRAND_pickSequence(Animation::Sequence** out, int32_t row, int32_t column, int32_t mask,
                          Animation::SequenceBank* bank = nullptr);

// Natural logarithm computed by the match itself (not the C library), so that results agree bit for bit
// between machines. x must be positive.
double SIMRAND_log(double x);
