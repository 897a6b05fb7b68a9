// The simulation random generator: six 16-bit words combined by add-with-carry, stepped by a 96-bit
// counter. Seeding stores full 32-bit sums; the first draw after seeding uses them as stored, and every
// later word is below 65536.
#include "match/determinism/random.h"

#include <bit>
#include <cstring>

#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "match/core/engine_state.h"
#include "platform/math/vmath.h"

namespace {

// These starting words stay in use until SIMRAND_seed or SIMRAND_setState replaces them. s5 is the
// low end of the counter and s0 the high end; SIMRAND_get overwrites s0 to s4 with its partial
// sums, so the state cannot be rebuilt from a count of draws alone.
uint32_t g_s[6] = {0xAFE5, 0xF527, 0xD2F5, 0x56B7, 0x0ACD, 0x1638};
int32_t g_last = 0;

// Entry k is the length in match ticks of row k. SIMRAND_initPeriodic divides by it, so no entry
// may be 0.
constexpr int32_t kPeriods[SIMRAND_PERIODIC_ROWS] = {30, 60, 100, 200, 500, 1000};

inline uint32_t low(uint32_t v) { return v & 0xFFFFu; }

}  // namespace

SimRandPeriodic g_simRandPeriodic[SIMRAND_PERIODIC_ROWS];

void SIMRAND_seed(int32_t seed) {
  const uint32_t s = static_cast<uint32_t>(seed);
  g_s[0] = s + 65u;
  g_s[1] = s + 114u;
  g_s[2] = s + 67u;
  g_s[3] = s + 97u;
  g_s[4] = s + 68u;
  g_s[5] = s + 101u;
}

// The words are added from s5 up to s0, each partial sum replacing the word just added, and the
// last one is the draw. After seed 0 the words are 65, 114, 67, 97, 68, 101; the sums run 169,
// 266, 333, 447, 512, so 512 is returned and s5 becomes 102.
int32_t SIMRAND_get() {
  uint32_t t = g_s[5] + g_s[4];
  uint32_t carry = t >> 16;
  uint32_t r = low(t);
  g_s[4] = r;
  for (int k = 3; k >= 0; --k) {
    t = g_s[k] + carry + r;
    carry = t >> 16;
    r = low(t);
    g_s[k] = r;
  }
  // The counter over s0:s1:...:s5, s5 lowest.
  g_s[5] = low(g_s[5] + 1);
  // The carry moves up one word only when the word below has wrapped to 0. When it reaches s0, the
  // draw is raised with it, so the returned value still equals s0.
  if (g_s[5] == 0) {
    g_s[4] = low(g_s[4] + 1);
    if (g_s[4] == 0) {
      g_s[3] = low(g_s[3] + 1);
      if (g_s[3] == 0) {
        g_s[2] = low(g_s[2] + 1);
        if (g_s[2] == 0) {
          g_s[1] = low(g_s[1] + 1);
          if (g_s[1] == 0) {
            g_s[0] = low(g_s[0] + 1);
            r = low(r + 1);
          }
        }
      }
    }
  }
  g_last = static_cast<int32_t>(r & 0x7FFFFFFFu);
  return g_last;
}

// With a = 5 and b = 8 the span is 4, and a draw of 1003 gives 1003 mod 4 = 3, so 8. The
// arithmetic is unsigned because b - a may not fit in a signed 32-bit value.
int32_t SIMRAND_range(int32_t a, int32_t b) {
  const uint32_t span = static_cast<uint32_t>(b) - static_cast<uint32_t>(a) + 1u;
  const uint32_t draw = static_cast<uint32_t>(SIMRAND_get());
  // A span of 0 (the whole 32-bit range) cannot divide: the draw itself is then the offset.
  const uint32_t offset = span == 0 ? draw : draw % span;
  return static_cast<int32_t>(static_cast<uint32_t>(a) + offset);
}

float SIMRAND_float(float a, float b) {
  const float r = static_cast<float>(SIMRAND_get());
  return a + r * (b - a) * 1.52590219e-05f;
}

// Each pair of draws is scaled to a point in the square from -1 to 1 and thrown away unless it
// lies in the unit circle. The number of draws consumed therefore varies, but always in pairs, and
// does not depend on whether second is given.
float SIMRAND_gaussian(float mean, float spread, float* second) {
  float x, y, s;
  do {
    x = static_cast<float>(SIMRAND_get()) * 3.05180438e-05f - 1.0f;
    y = static_cast<float>(SIMRAND_get()) * 3.05180438e-05f - 1.0f;
    s = y * y + x * x;
  } while (s > 1.0f || s == 0.0f);
  // s is above 0 and at most 1 here, so its logarithm is not positive and the root below is taken
  // of a value that is not negative.
  const float ln = static_cast<float>(SIMRAND_log(s));
  const float f = MATH_sqrt(ln * -2.0f / s);
  if (second) *second = mean + spread * (y * f);
  return mean + spread * (x * f);
}

int32_t SIMRAND_getLast() { return g_last; }
void SIMRAND_clearLast() { g_last = 0; }

// The last value is not part of the state: after SIMRAND_setState, SIMRAND_getLast still answers
// the draw made before it.
SimRandState SIMRAND_getState() {
  SimRandState state;
  std::memcpy(state.s, g_s, sizeof(g_s));
  return state;
}

void SIMRAND_setState(const SimRandState& state) { std::memcpy(g_s, state.s, sizeof(g_s)); }

void SIMRAND_initPeriodic() {
  std::memset(g_simRandPeriodic, 0, sizeof(g_simRandPeriodic));
  for (int k = 0; k < SIMRAND_PERIODIC_ROWS; ++k) {
    SimRandPeriodic& row = g_simRandPeriodic[k];
    row.period = kPeriods[k];
    row.value = SIMRAND_get();
    // The row is dated back by 0 to period - 1 ticks. At match tick 0 with period 30, a draw of
    // 512 gives 512 mod 30 = 2, so tick is -2 and the first change comes at tick 28.
    row.tick = g_aiEngine.matchTick - SIMRAND_get() % row.period;
  }
}

void SIMRAND_refreshPeriodic() {
  const int32_t now = g_aiEngine.matchTick;
  for (SimRandPeriodic& row : g_simRandPeriodic) {
    // 64-bit sum: a row drawn near the end of the int32 range must not wrap into the past.
    if (static_cast<int64_t>(now) >= static_cast<int64_t>(row.tick) + row.period) {
      // A due row takes one draw however late the call comes. Rows share the generator, so their
      // order decides which row gets which draw.
      row.value = SIMRAND_get();
      row.tick = now;
    }
  }
}

// The first result is always taken, since a draw is at most 65535. The third is taken for draws up
// to 21845, about one in three. One draw is spent per result, taken or not, and the 64-bit product
// cannot wrap on a long search.
void SIMRAND_pickFromSearch(uint32_t* out, SIMRAND_SEARCHFN first, SIMRAND_SEARCHFN next, void* context) {
  if (!out || !first || !next) return;
  uint32_t d = 1;
  for (uint32_t result = first(context); result != 0; result = next(context), ++d) {
    const uint32_t r = static_cast<uint32_t>(SIMRAND_get());
    if (static_cast<uint64_t>(d) * r < 65536u) *out = result;
  }
}

void SIMRAND_pickSequence(Animation::Sequence** out, int32_t row, int32_t column, int32_t mask,
                          Animation::SequenceBank* bank) {
  if (!out) return;
  // The fallback is looked up at call time; without a bank the function returns before drawing,
  // leaving the generator as it was.
  if (!bank) bank = Animation::g_globalSequenceBank;
  if (!bank) return;
  uint32_t d = 1;
  for (Animation::Sequence* s = bank->FindFirst(row, column, mask, true); s; s = bank->FindNext(), ++d) {
    const uint32_t r = static_cast<uint32_t>(SIMRAND_get());
    if (static_cast<uint64_t>(d) * r < 65536u) *out = s;
  }
}

double SIMRAND_log(double x) {
  // x = m x 2^k with m in [sqrt(2)/2, sqrt(2)); ln(m) = 2 atanh(f / (2 + f)) by a minimax series.
  if (!(x > 0.0)) return x == 0.0 ? -1.0 / 0.0 : (x - x) / 0.0;
  // Infinity must leave here, because the exponent split below would treat it as an ordinary
  // number.
  if (x == 1.0 / 0.0) return x;
  constexpr double kLn2Hi = 6.93147180369123816490e-01, kLn2Lo = 1.90821492927058770002e-10;
  constexpr double Lg1 = 6.666666666666735130e-01, Lg2 = 3.999999999940941908e-01, Lg3 = 2.857142874366239149e-01,
                   Lg4 = 2.222219843214978396e-01, Lg5 = 1.818357216161805012e-01, Lg6 = 1.531383769920937332e-01,
                   Lg7 = 1.479819860511658591e-01;
  uint64_t bits = std::bit_cast<uint64_t>(x);
  int k = 0;
  if ((bits >> 52) == 0) {  // subnormal: scale up first
    x *= 18014398509481984.0;  // 2^54
    bits = std::bit_cast<uint64_t>(x);
    k = -54;
  }
  k += static_cast<int>(bits >> 52) - 1023;
  double m = std::bit_cast<double>((bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull);
  // Keeps m close to 1, where the series is accurate. For x = 3, k is 1 and m is 1.5, which become
  // 2 and 0.75: ln 3 = 2 ln 2 + ln 0.75.
  if (m > 1.4142135623730951) {
    m *= 0.5;
    ++k;
  }
  const double f = m - 1.0;
  const double s = f / (2.0 + f);
  const double z = s * s;
  const double w = z * z;
  // The even and odd terms are summed apart. Regrouping them could change the last bits of the
  // result, and with them the course of a match.
  const double t1 = w * (Lg2 + w * (Lg4 + w * Lg6));
  const double t2 = z * (Lg1 + w * (Lg3 + w * (Lg5 + w * Lg7)));
  const double R = t2 + t1;
  const double hfsq = 0.5 * f * f;
  const double dk = k;
  // ln 2 is split in two: the high part times k is exact, and the small low part joins the small
  // terms first so that its bits are not lost.
  return dk * kLn2Hi - ((hfsq - (s * (hfsq + R) + dk * kLn2Lo)) - f);
}
