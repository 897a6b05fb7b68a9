// Computed columns: names beginning with "_" that a row computes instead of reading a table (ratings
// for a position, attribute values clamped to the display range, morale, fatigue and form with their
// defaults, display names, ages, league points and ranking keys), and the functions they rest on: the
// position weight table, rating levels, day numbers and the localised names by text id.
//
// InstallComputedColumns hands the provider to the rows (DB::SetComputedColumns); before that every
// computed name reads as 0, 0.0 or the empty text.
#pragma once

#include <cstdint>

#include "database/rows.h"

namespace DB {

void InstallComputedColumns();

// ---------------------------------------------------------------------------------------------------
// Attributes and the position weight table

constexpr int32_t kAttributeCount = 37;
// The computed column name of an attribute index ("_overall", "_VATacceleration", ...); null outside.
const char* GetAttributeName(int32_t index);

constexpr int32_t kPositionCount = 32;
constexpr int32_t kWeightsPerPosition = 5;
struct PositionWeight {
  int32_t attribute;  // index into the attribute names, -1 = no entry
  float weight;
};
extern const PositionWeight PositionWeights[kPositionCount][kWeightsPerPosition];
// Entry k of a position's row; {-1, 0} outside the table.
PositionWeight GetPositionWeight(int32_t position, int32_t k);

enum PositionGroup : int32_t {
  kGroupGoalkeeper = 0,
  kGroupDefence = 1,
  kGroupMidfield = 2,
  kGroupAttack = 3,
  kGroupOther = 4,
};
int32_t GetPositionGroup(int32_t position);

// A player's rating at a position (0 .. 99) from the weighted clamped attributes; with career effects
// morale and fatigue move each attribute by the tunables' amounts. Positions outside 0 .. 31 rate 0.
int32_t GetPositionOverall(const Row& row, int32_t position, bool withCareerEffects);
// What a factor ("_morale" or "_fatigue") of the row adds to an attribute ("_VATpace").
int32_t GetCareerAttributeEffect(const Row& row, const char* factor, const char* attribute);

// Average "_overall" of a team's squad (positions below 32) in the game database; 0 without players.
int32_t GetTeamOverall(int32_t team);
int32_t GetTeamRatingLevel(int32_t team);          // 1 .. 10
int32_t GetTeamRatingLevelOf(int32_t teamOverall);  // the same from an overall already known
int32_t GetPlayerRatingLevel(int32_t overall);      // 1 .. 10

// ---------------------------------------------------------------------------------------------------
// Day numbers: the Julian day number minus 2,299,160 (15 October 1582 is day 1).

class Date {
 public:
  Date() = default;
  explicit Date(int32_t dayNumber) : day_(dayNumber) {}
  Date(int32_t year, int32_t month, int32_t day);
  void GetYearMonthDay(int32_t* year, int32_t* month, int32_t* day) const;
  int32_t DayNumber() const { return day_; }

 private:
  int32_t day_ = 0;
};

constexpr int32_t kTodayDayNumber = 154455;  // 1 September 2005, the game's fixed current date
Date GetToday();

// ---------------------------------------------------------------------------------------------------
// Localised names by text id (through the text language; empty when the language has no such text)

Text GetLocalisedText(int64_t textId);  // the empty text for ids outside the 32-bit range
Text GetTeamShortName(int32_t team);
Text GetTeamName(int32_t team);
Text GetNationName(int32_t team);
Text GetRegionName(int32_t region);
Text GetLeagueShortName(int32_t league);
Text GetStadiumName(int32_t stadium);
Text GetStadiumNameAlt(int32_t stadium);

// Names from the game database (first row found; empty or 0 when none).
Text GetPlayerName(int32_t player);
Text GetPlayerSurname(int32_t player);
Text GetPlayerFullName(int32_t player);
Text GetLeagueName15(int32_t league);
int32_t GetTeamStadiumId(int32_t team);
int32_t GetTeamOpponent(int32_t team);

// Formatted texts: placeholders filled in order.
Text FormatLongDate(int32_t dayNumber);
Text FormatShortDate(int32_t dayNumber);
// texts: up to five texts (null entries and a null array count as empty).
Text FormatMessage(int32_t group, int32_t index, const char* const* texts, int32_t textCount);

// The "_sync_task" counter (process-wide): how many evaluations since the periodic tasks last ran.
int32_t GetSyncTaskCounter();

}  // namespace DB
