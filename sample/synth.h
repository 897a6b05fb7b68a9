// The sample generators' arithmetic of their own (no library's rounding may change a byte), the small
// filters their synthesisers share and the stream-file form of a sound.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "testkit/sound_writer.h"

namespace sample {

// ---------------------------------------------------------------------------------------------------
// Arithmetic of our own, so that no library's rounding changes a byte.

inline constexpr double kPi = 3.14159265358979323846;

// sin(2 pi t) for t in turns.
inline double sinTurns(double t) {
  t -= std::floor(t);
  double x = t < 0.5 ? t : t - 1.0;  // -0.5..0.5
  x *= 2.0 * kPi;
  // Reduce to -pi/2..pi/2.
  if (x > kPi / 2) x = kPi - x;
  if (x < -kPi / 2) x = -kPi - x;
  const double x2 = x * x;
  return x * (1.0 - x2 / 6.0 * (1.0 - x2 / 20.0 * (1.0 - x2 / 42.0 * (1.0 - x2 / 72.0 * (1.0 - x2 / 110.0)))));
}
inline double cosTurns(double t) { return sinTurns(t + 0.25); }

// e^-x for x >= 0.
inline double expNeg(double x) {
  if (x <= 0.0) return 1.0;
  int halvings = 0;
  while (x > 0.5) {
    x *= 0.5;
    ++halvings;
  }
  double term = 1.0, sum = 1.0;
  for (int k = 1; k < 14; ++k) {
    term *= -x / k;
    sum += term;
  }
  for (int i = 0; i < halvings; ++i) sum *= sum;
  return sum;
}

inline double dbToGain(double db) { return std::pow(10.0, db / 20.0); }
inline double gainToDb(double g) { return g > 0.0 ? 20.0 * std::log10(g) : -200.0; }

struct Rng {
  uint32_t s;
  explicit Rng(uint32_t seed) : s(seed * 2654435761u + 0x9E3779B9u) {}
  uint32_t next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  }
  double uni() { return double(next() >> 8) / 16777216.0; }  // 0..1
  double bi() { return uni() * 2.0 - 1.0; }                   // -1..1
};

// A two-pole resonator (band-pass) of centre f and bandwidth bw at rate r.
struct Resonator {
  double a1 = 0, a2 = 0, gain = 0, y1 = 0, y2 = 0;
  void set(double f, double bw, double rate) {
    const double r = expNeg(kPi * bw / rate);
    a1 = 2.0 * r * cosTurns(f / rate);
    a2 = -r * r;
    gain = 1.0 - r;
  }
  double step(double x) {
    const double y = gain * x + a1 * y1 + a2 * y2;
    y2 = y1;
    y1 = y;
    return y;
  }
};

struct OnePole {
  double a = 0, y = 0;
  void set(double f, double rate) { a = 1.0 - expNeg(2.0 * kPi * f / rate); }
  double step(double x) { return y += a * (x - y); }
};

// Vowel formants (F1, F2): ah, oh, oo, ee.
inline constexpr double kVowels[4][2] = {{750, 1200}, {500, 850}, {320, 800}, {300, 2300}};
inline int vowelIndex(double v) { return std::clamp(int(v), 0, 3); }

// A sound in the sound library's stream form: one section of 16-bit blocks.
inline testkit::StreamSection streamSection(const std::vector<int16_t>& pcm, int rate) {
  testkit::StreamSection s;
  s.header.field(160, 8, 1).field(130, 1, 1).field(132, rate, 2).field(133, int64_t(pcm.size()), 4);
  constexpr size_t kBlock = 2048;
  for (size_t at = 0; at < pcm.size(); at += kBlock) {
    const size_t n = std::min(kBlock, pcm.size() - at);
    testkit::StreamBlock b;
    b.frames = uint32_t(n);
    b.channels.push_back(testkit::pcm16(std::vector<int16_t>(pcm.begin() + long(at), pcm.begin() + long(at + n))));
    s.blocks.push_back(b);
  }
  return s;
}

}  // namespace sample
