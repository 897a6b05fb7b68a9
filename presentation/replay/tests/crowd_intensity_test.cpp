#include "presentation/replay/crowd_intensity.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CrowdIntensity, SeparatorsDoNotMatterAndMissingDigitsLeaveZero) {
  std::string digits;
  for (int i = 0; i < 63; ++i) digits += static_cast<char>('0' + (i * 7) % 10);
  std::string spaced, lines, commas;
  for (size_t i = 0; i < digits.size(); ++i) {
    spaced += digits[i], spaced += ' ';
    lines += digits[i], lines += (i % 7 == 6) ? "\r\n" : "";
    commas += digits[i], commas += ", ";
  }
  CrowdIntensityTable a, b, c, d;
  CROWD_parseIntensity(digits.data(), digits.size(), &a);
  CROWD_parseIntensity(spaced.data(), spaced.size(), &b);
  CROWD_parseIntensity(lines.data(), lines.size(), &c);
  CROWD_parseIntensity(commas.data(), commas.size(), &d);
  EXPECT_EQ(0, memcmp(&a, &b, sizeof a));
  EXPECT_EQ(0, memcmp(&a, &c, sizeof a));
  EXPECT_EQ(0, memcmp(&a, &d, sizeof a));
  // Column-wise: digit 8 is column 1, row 1.
  EXPECT_EQ(a.cell[1][1], (8 * 7) % 10);
  const std::string few = "9 8 7";
  CrowdIntensityTable e;
  CROWD_parseIntensity(few.data(), few.size(), &e);
  EXPECT_EQ(e.cell[0][0], 9);
  EXPECT_EQ(e.cell[2][0], 7);
  EXPECT_EQ(e.cell[3][0], 0);
  EXPECT_EQ(e.cell[6][8], 0);
}

TEST(CrowdIntensity, CellsByMinuteAndClampedDifference) {
  CrowdIntensityTable t = {};
  t.cell[6][0] = 3;
  t.cell[2][8] = 5;
  EXPECT_EQ(CROWD_intensityAt(t, 120, -9, false), 3);
  EXPECT_EQ(CROWD_intensityAt(t, 30, 7, true), 6);
}

TEST(CrowdExcitement, FirstGoalAndTheCap) {
  struct Case {
    int32_t goals, other, extra;
    uint32_t kinds;
    int32_t value;
  } cases[] = {
      {1, 0, 0, 0, 80},   {0, 0, 1, 0, 40},         {2, 2, 0, 0, 44},  {3, 2, 0, 0, 76},
      {2, 3, 0, 0, 54},   {1, 2, 0, 0, 22},         {2, 2, 0, (1u << 2) | (1u << 19), 59},
      {90, 0, 0, 0, 200}, {95, 94, 0, 0xffffffffu, 200},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CROWD_excitementFor(c.goals, c.other, c.extra, c.kinds), c.value) << c.goals << "-" << c.other;
}

}  // namespace
