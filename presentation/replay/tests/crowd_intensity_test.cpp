#include "presentation/replay/crowd_intensity.h"

#include "presentation/replay/replay_host.h"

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

namespace {

// The match's values through the host: the clock's quarter hour picks the row, each side its own goal
// difference (clamped to four), and a big crowd adds one.
TEST(CrowdIntensity, TheMatchsCellForEachSideAndItsLevels) {
  struct Match : ReplayHost {
    int32_t minutes = 0, goals[2] = {0, 0}, crowd = 0;
    int32_t ClockMinutes() override { return minutes; }
    int32_t Goals(int32_t side) override { return goals[side]; }
    int32_t CrowdSizeClass() override { return crowd; }
  } match;
  REPLAY_setHost(&match);
  // Cell (row r, difference d) holds (r + d + 4) % 10, written column by column as the file is.
  std::string text;
  for (int32_t column = 0; column < 9; ++column)
    for (int32_t row = 0; row < 7; ++row) text += static_cast<char>('0' + (row + column) % 10);
  CROWD_setIntensityText(text.data(), text.size());
  struct Case {
    int32_t minutes, home, away, crowd;
    float side0, side1;
  } cases[] = {
      {0, 0, 0, 0, 4.0f, 4.0f},     // row 0, difference 0
      {44, 2, 0, 0, 8.0f, 4.0f},    // row 2: +2 and -2
      {120, 9, 0, 0, 4.0f, 6.0f},   // row 6 from minute 90 on; +9 and -9 count as +4 and -4
      {15, 1, 1, 2, 6.0f, 6.0f},    // row 1, level, a big crowd adds one
  };
  for (const Case& c : cases) {
    match.minutes = c.minutes, match.goals[0] = c.home, match.goals[1] = c.away, match.crowd = c.crowd;
    EXPECT_FLOAT_EQ(CROWD_getIntensity(0), c.side0) << c.minutes;
    EXPECT_FLOAT_EQ(CROWD_getIntensity(1), c.side1) << c.minutes;
    EXPECT_FLOAT_EQ(CROWD_getOverallIntensity(), 0.5f * (c.side0 + c.side1)) << c.minutes;
    EXPECT_EQ(CROWD_getOverallLevel(), static_cast<int32_t>(0.5f * (c.side0 + c.side1) + 0.5f)) << c.minutes;
  }
  REPLAY_setHost(nullptr);
}

}  // namespace
