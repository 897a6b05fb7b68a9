/*
 * Parses the crowd intensity table, looks up its cells by minute and goal difference, and works
 * out an excitement value of at most 200, with no state kept between calls.
 */
#include "presentation/replay/crowd_intensity.h"

void CROWD_parseIntensity(const char* text, size_t size, CrowdIntensityTable* table) {
  for (auto& row : table->cell)
    for (uint8_t& c : row) c = 0;
  int32_t n = 0;
  for (size_t i = 0; text && i < size && n < 63; ++i) {
    if (text[i] < '0' || text[i] > '9') continue;
    // Digits run down the seven rows of a column before the next column starts, so the ninth digit
    // (n = 8) lands in row 1, column 1.
    table->cell[n % 7][n / 7] = static_cast<uint8_t>(text[i] - '0');
    ++n;
  }
}

int32_t CROWD_intensityAt(const CrowdIntensityTable& table, int32_t minute, int32_t goalDifference, bool bigCrowd) {
  int32_t row = minute / 15;
  if (row < 0) row = 0;
  if (row > 6) row = 6;
  int32_t column = goalDifference < -4 ? -4 : goalDifference > 4 ? 4 : goalDifference;
  return table.cell[row][column + 4] + (bigCrowd ? 1 : 0);
}

int32_t CROWD_excitementFor(int32_t goals, int32_t otherGoals, int32_t extraGoals, uint32_t logKinds) {
  const int32_t g = goals + extraGoals, o = otherGoals;
  int32_t value;
  if (g + o == 1) {
    value = 80;  // the first goal of the match
  } else if (g == o) {
    value = 2 * g + 40;
  } else if (g == o + 1) {
    value = 2 * g + 70;
  } else if (g + 1 == o && o > 2) {
    value = 2 * g + 50;
  } else {
    value = 2 * g + 20;
  }
  const struct {
    int32_t kind, bonus;
  } bonuses[] = {{17, 5}, {2, 10}, {9, 5}, {18, 5}, {19, 5}};
  for (const auto& b : bonuses)
    if (logKinds & (1u << b.kind)) value += b.bonus;
  // Bonuses are halved too. Without any, 1-1 and one extra goal count as 2-1, which gives 74 and
  // returns 37.
  if (extraGoals != 0) value /= 2;
  return value > 200 ? 200 : value;
}
