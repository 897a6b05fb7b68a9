// The crowd intensity table ("intensty.txt") and the goal excitement that rates highlights.
#pragma once

#include <cstddef>
#include <cstdint>

// Rows: match minute / 15 (the last for minute 90 on); columns: goal difference -4 to +4 from the
// side's point of view.
struct CrowdIntensityTable {
  uint8_t cell[7][9];
};

// Reads the table from text: every character that is not a digit is skipped; the digits fill column 0
// rows 0 to 6, then column 1, and so on (63 digits; cells without a digit stay 0).
void CROWD_parseIntensity(const char* text, size_t size, CrowdIntensityTable* table);
// The cell for a minute and a goal difference, plus 1 in front of a big crowd.
int32_t CROWD_intensityAt(const CrowdIntensityTable& table, int32_t minute, int32_t goalDifference, bool bigCrowd);
// The excitement of a goal: goals and otherGoals of the two sides, extraGoals counted to the first;
// logKinds has bit k set when the match event log holds an entry of kind k. At most 200.
int32_t CROWD_excitementFor(int32_t goals, int32_t otherGoals, int32_t extraGoals, uint32_t logKinds);

// ---- The match's table ("intensty.txt", loaded at back-end enter) and values of the running match
// Queues the load of "intensty.txt"; the table is all 0 until it has arrived (or when it is missing).
void CROWD_loadIntensity();
// Parses text into the match's table (what the load's completion does).
void CROWD_setIntensityText(const char* text, size_t size);
// The side's cell for the clock minute and its goal difference, plus 1 in front of a big crowd.
float CROWD_getIntensity(int32_t side);
float CROWD_getOverallIntensity();
int32_t CROWD_getIntensityLevel(int32_t side);
int32_t CROWD_getOverallLevel();
int32_t CROWD_getExcitement(int32_t side, int32_t extraGoals);
