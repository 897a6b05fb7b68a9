/*
 * Hands out random words from a global table of 624 that is filled from the seed, remixed whenever
 * it runs out, and scrambled word by word on the way out.
 */
#include "vyt/random.h"

namespace {

constexpr int kN = 624;
constexpr int kM = 397;

uint32_t g_state[kN];
int g_left = 0;   // words left before the next regeneration
int g_next = 0;   // read position
bool g_seeded = false;

void regenerate() {
  auto mix = [](uint32_t upper, uint32_t lower, uint32_t far) {
    uint32_t y = (upper & 0x80000000u) | (lower & 0x7FFFFFFFu);
    return far ^ (y >> 1) ^ ((y & 1u) ? 0x9908B0DFu : 0u);
  };
  int k = 0;
  for (; k < kN - kM; ++k) g_state[k] = mix(g_state[k], g_state[k + 1], g_state[k + kM]);
  for (; k < kN - 1; ++k) g_state[k] = mix(g_state[k], g_state[k + 1], g_state[k + kM - kN]);
  g_state[kN - 1] = mix(g_state[kN - 1], g_state[0], g_state[kM - 1]);
  // One less than the table size, because the draw that triggers the remix takes word 0 itself
  // without lowering the count: 1 + 623 draws use all 624 words.
  g_left = kN - 1;
  g_next = 0;
}

}  // namespace

void VytSeedRandom(uint32_t seed) {
  uint32_t x = seed | 1u;
  g_state[0] = x;
  for (int i = 1; i < kN; ++i) {
    x *= 69069u;
    g_state[i] = x;
  }
  g_left = 0;
  g_seeded = true;
}

uint32_t VytRandom() {
  if (!g_seeded) VytSeedRandom(4357);
  uint32_t y;
  if (g_left == 0) {
    regenerate();
    y = g_state[g_next++];
  } else {
    --g_left;
    y = g_state[g_next++];
  }
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  y ^= y >> 18;
  return y;
}
