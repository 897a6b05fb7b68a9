#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

#include "vyt/random.h"

namespace {

// A standard-library MT19937 put into the state that the 69069 seeding makes, as the reference.
std::mt19937 reference(uint32_t seed) {
  std::ostringstream words;
  uint32_t x = seed | 1u;
  for (int i = 0; i < 624; ++i) {
    words << x << ' ';
    x *= 69069u;
  }
  std::mt19937 engine;
  std::ostringstream probe;
  probe << engine;
  // The library's text form is the 624 words, optionally followed by its read position.
  const std::string text = probe.str();
  bool withPosition = std::count(text.begin(), text.end(), ' ') >= 624;
  if (withPosition) words << 624;
  std::istringstream in(words.str());
  in >> engine;
  return engine;
}

TEST(RandomTest, MatchesAnIndependentMt19937) {
  for (uint32_t seed : {4357u, 1u, 0xDEADBEEFu}) {
    std::mt19937 ref = reference(seed);
    VytSeedRandom(seed);
    // Past the first and second regenerations (outputs 1 and 625).
    for (int i = 0; i < 1300; ++i) ASSERT_EQ(VytRandom(), ref()) << "seed " << seed << " output " << i;
  }
}

TEST(RandomTest, EvenSeedEqualsTheNextOddSeed) {
  VytSeedRandom(1000);
  uint32_t a[5];
  for (auto& v : a) v = VytRandom();
  VytSeedRandom(1001);
  for (auto v : a) EXPECT_EQ(VytRandom(), v);
}

}  // namespace
