// Computed columns and the rating, date and name functions they rest on.
#include "database/computed.h"

#include <cstring>

#include "database/frontend_access.h"
#include "database/holders.h"
#include "platform/core/timer.h"
#include "foundation/system/string.h"
#include "foundation/system/tunable.h"

namespace DB {

// ---------------------------------------------------------------------------------------------------
// Attributes and positions

namespace {

// The position of a name in this list is the attribute number that PositionWeight carries and
// GetAttributeName looks up. The Attribute values below index into it, so inserting or moving a
// name here without renumbering them makes the ratings read the wrong column.
const char* const kAttributeNames[kAttributeCount] = {
    "_overall",          "_VATacceleration",   "_VATaggression",      "_VATawareness",
    "_VATbalance",       "_VATballcontrol",    "_VATcrossing",        "_VATdribbling",
    "_VATheading",       "_VATlongballs",      "_VATmarking",         "_VATpace",
    "_VATpassing",       "_VATreflexes",       "_VATrushing",         "_VATshotaccuracy",
    "_VATshotpower",     "_VATstamina",        "_VATstrength",        "_VATtackling",
    "_VATthrowing",      "_form",              "_VATleadership",      "_VATclinicalfinisher",
    "_VATspeedking",     "_VATreckless",       "_VATballwinner",      "_VATworkrate",
    "_VATdiver",         "_VATinjuryprone",    "_VATgreed",           "_VATplayercomposure",
    "_VATgkpositioning", "_VAThandling",       "_VATcreativity",      "_VATanticipation",
    "_VATlongshotaccuracy",
};

// The values are positions in kAttributeNames, for instance kPace = 11 for "_VATpace". Only the
// attributes that a weight row uses are listed, hence the gaps.
enum Attribute : int32_t {
  kBallControl = 5,
  kCrossing = 6,
  kDribbling = 7,
  kHeading = 8,
  kLongBalls = 9,
  kMarking = 10,
  kPace = 11,
  kPassing = 12,
  kReflexes = 13,
  kRushing = 14,
  kShotAccuracy = 15,
  kShotPower = 16,
  kStrength = 18,
  kTackling = 19,
  kGkPositioning = 32,
  kHandling = 33,
};

#define W(a, w) PositionWeight{a, w}
// Attribute -1 has no name, so GetPositionOverall skips the entry. It fills rows with fewer than
// five attributes and answers lookups outside the table.
constexpr PositionWeight kNone{-1, 0.0f};
// The weights of this row and of the rows below each add up to 1, which keeps a rating on the same
// scale as the attributes it is made from. An edit should keep that sum. Rushing is read here but
// at weight 0 adds nothing.
constexpr PositionWeight kGoalkeeper[5] = {W(kGkPositioning, 0.3f), W(kReflexes, 0.4f), W(kHandling, 0.3f),
                                           W(kRushing, 0.0f), kNone};
constexpr PositionWeight kSweeper[5] = {W(kTackling, 0.3f), W(kMarking, 0.3f), W(kHeading, 0.1f), W(kPassing, 0.1f),
                                        W(kBallControl, 0.2f)};
constexpr PositionWeight kWideBack[5] = {W(kTackling, 0.3f), W(kMarking, 0.3f), W(kBallControl, 0.2f),
                                         W(kPassing, 0.1f), W(kCrossing, 0.1f)};
constexpr PositionWeight kWingBack[5] = {W(kTackling, 0.3f), W(kMarking, 0.3f), W(kHeading, 0.1f),
                                         W(kBallControl, 0.2f), W(kPassing, 0.1f)};
constexpr PositionWeight kCentreBack[5] = {W(kTackling, 0.3f), W(kMarking, 0.3f), W(kHeading, 0.2f),
                                           W(kBallControl, 0.1f), W(kStrength, 0.1f)};
constexpr PositionWeight kDefensiveMid[5] = {W(kBallControl, 0.2f), W(kDribbling, 0.1f), W(kPassing, 0.3f),
                                             W(kHeading, 0.1f), W(kTackling, 0.3f)};
constexpr PositionWeight kWideMid[5] = {W(kBallControl, 0.2f), W(kDribbling, 0.2f), W(kPassing, 0.2f),
                                        W(kCrossing, 0.3f), W(kPace, 0.1f)};
constexpr PositionWeight kCentreMid[5] = {W(kBallControl, 0.3f), W(kDribbling, 0.1f), W(kLongBalls, 0.1f),
                                          W(kPassing, 0.3f), W(kTackling, 0.2f)};
constexpr PositionWeight kAttackingMid[5] = {W(kBallControl, 0.2f), W(kDribbling, 0.2f), W(kLongBalls, 0.1f),
                                             W(kPassing, 0.3f), W(kShotAccuracy, 0.2f)};
constexpr PositionWeight kForward[5] = {W(kBallControl, 0.2f), W(kDribbling, 0.1f), W(kShotAccuracy, 0.3f),
                                        W(kShotPower, 0.3f), W(kPace, 0.1f)};
#undef W

}  // namespace

// An array cannot be initialised from another array, so each row is copied element by element. All
// five entries must therefore exist in each source row, with kNone as filler.
#define ROW(r) {r[0], r[1], r[2], r[3], r[4]}
// The row number is the position number. The order has to agree with the ranges in
// GetPositionGroup: 0 goalkeeper, 1 to 8 defence, 9 to 25 midfield, 26 to 31 attack.
const PositionWeight PositionWeights[kPositionCount][kWeightsPerPosition] = {
    ROW(kGoalkeeper),                                                                     // 0
    ROW(kSweeper),                                                                        // 1
    ROW(kWideBack),      ROW(kWingBack),      ROW(kCentreBack),    ROW(kCentreBack),      // 2 .. 5
    ROW(kCentreBack),    ROW(kWingBack),      ROW(kWideBack),                             // 6 .. 8
    ROW(kDefensiveMid),  ROW(kDefensiveMid),  ROW(kDefensiveMid),  ROW(kDefensiveMid),    // 9 .. 12
    ROW(kDefensiveMid),  ROW(kWideMid),                                                   // 13, 14
    ROW(kCentreMid),     ROW(kCentreMid),     ROW(kCentreMid),     ROW(kCentreMid),       // 15 .. 18
    ROW(kCentreMid),     ROW(kWideMid),                                                   // 19, 20
    ROW(kAttackingMid),  ROW(kAttackingMid),  ROW(kAttackingMid),  ROW(kAttackingMid),    // 21 .. 24
    ROW(kAttackingMid),                                                                   // 25
    ROW(kForward),       ROW(kForward),       ROW(kForward),       ROW(kForward),         // 26 .. 29
    ROW(kForward),       ROW(kForward),                                                   // 30, 31
};
#undef ROW

const char* GetAttributeName(int32_t index) {
  return index >= 0 && index < kAttributeCount ? kAttributeNames[index] : nullptr;
}

// Out-of-range arguments give kNone, so a caller must be ready for attribute -1 before using it as
// an index.
PositionWeight GetPositionWeight(int32_t position, int32_t k) {
  if (position < 0 || position >= kPositionCount || k < 0 || k >= kWeightsPerPosition) return kNone;
  return PositionWeights[position][k];
}

int32_t GetPositionGroup(int32_t p) {
  if (p == 0) return kGroupGoalkeeper;
  if (p >= 1 && p <= 8) return kGroupDefence;
  if (p >= 9 && p <= 25) return kGroupMidfield;
  if (p >= 26 && p <= 31) return kGroupAttack;
  return kGroupOther;
}

namespace {

// Upper-cases ASCII letters of src into out (outSize bytes); false when it does not fit.
bool AppendUpper(char* out, size_t outSize, size_t* used, const char* src) {
  for (; *src; ++src) {
    // One byte is held back for the terminator, so a 160-byte buffer takes at most 159 characters.
    // On failure the characters copied so far stay counted in used and no new terminator is
    // written, so the caller has to drop or rewind the buffer.
    if (*used + 1 >= outSize) return false;
    char c = *src;
    out[(*used)++] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  }
  out[*used] = 0;
  return true;
}

// How a career factor moves an attribute: whether it does at all, and by how much at each of the
// factor's five levels.
TunableStem<int32_t> kCareerAffects{"CAREER/*_AFFECTS_*"};
TunableStem<int32_t> kCareerAttributeLevel{"CAREER/*_ATTRIB_*"};

}  // namespace

// Works out the points that one career factor adds to or takes from one attribute. Two tunables
// decide it: for "_morale" and "_VATpace" the switch is "CAREER/MORALE_AFFECTS__VATPACE", where
// the second underscore belongs to the attribute name, and the amount is "CAREER/MORALE_ATTRIB_"
// followed by a level from 1 to 5. The factor's leading underscore is required, because it is cut
// off when the key is built.
int32_t GetCareerAttributeEffect(const Row& row, const char* factor, const char* attribute) {
  if (!factor || factor[0] != '_' || !attribute) return 0;
  // Keys that do not fit the buffer name no tunable, so they have no effect.
  char key[160];
  size_t used = 0;
  key[0] = 0;
  if (!AppendUpper(key, sizeof key, &used, "CAREER/") || !AppendUpper(key, sizeof key, &used, factor + 1)) return 0;
  // Remembers where "CAREER/" plus the factor ends, so that the second key can be built on the
  // same beginning.
  size_t stem = used;
  if (!AppendUpper(key, sizeof key, &used, "_AFFECTS_") || !AppendUpper(key, sizeof key, &used, attribute)) return 0;
  if (kCareerAffects.Get(key) == 0) return 0;  // a key built from the factor and the attribute

  // The factor is read only after the switch is found to be on. A row with no stored morale gets
  // 75 from the "_morale" rule, which falls in level 4.
  int32_t f = row.GetInt(factor);
  char level;
  int32_t fallback;
  // The levels are 91 and up, 71 to 90, 51 to 70, 26 to 50, and 25 or less. Each has its own
  // built-in step from +2 down to -2, used when no tunable gives another.
  if (f >= 91) {
    level = '5';
    fallback = 2;
  } else if (f >= 71) {
    level = '4';
    fallback = 1;
  } else if (f >= 51) {
    level = '3';
    fallback = 0;
  } else if (f >= 26) {
    level = '2';
    fallback = -1;
  } else {
    level = '1';
    fallback = -2;
  }
  // Cuts the key back to its stem, dropping the "_AFFECTS_" part before the level part is added.
  used = stem;
  key[used] = 0;
  // The level digit and the terminator still need two bytes after the text. If they do not fit,
  // the built-in step stands.
  if (!AppendUpper(key, sizeof key, &used, "_ATTRIB_") || used + 2 > sizeof key) return fallback;
  key[used++] = level;
  key[used] = 0;
  // Starts at the built-in step, so that this is the result when the lookup leaves value alone.
  int32_t value = fallback;
  kCareerAttributeLevel.GetIf(key, &value);  // a key built from the factor and the level
  return value;
}

// Rates a player at a position as the weighted sum of up to five attributes. A forward with ball
// control 70, dribbling 60, shot accuracy 85, shot power 80 and pace 90 gets 14 + 6 + 25.5 + 24 +
// 9 = 78.5, returned as 78. An unknown position gives 0.
int32_t GetPositionOverall(const Row& row, int32_t position, bool withCareerEffects) {
  if (position < 0 || position >= kPositionCount) return 0;
  float sum = 0.0f;
  for (int32_t k = 0; k < kWeightsPerPosition; ++k) {
    const PositionWeight& entry = PositionWeights[position][k];
    const char* name = GetAttributeName(entry.attribute);
    if (!name) continue;
    // ComputeInt holds the "_VAT" attributes to 10 to 99, but the career steps are added after
    // that, so v itself may leave the range. Only the finished sum is capped.
    int32_t v = row.GetInt(name);
    if (withCareerEffects) {
      v += GetCareerAttributeEffect(row, "_morale", name);
      v += GetCareerAttributeEffect(row, "_fatigue", name);
    }
    // Single precision at every step, as the ratings were tuned.
    float product = static_cast<float>(v) * entry.weight;
    // The sum depends on the order of the entries in a weight row, since each addition rounds.
    // Reordering a row can move a rating that lies close to a whole number.
    sum = product + sum;
  }
  // Written as a negation so that a sum that is not a number also ends here, before the conversion
  // to int. Large career penalties can make the sum zero or negative.
  if (!(sum > 0.0f)) return 0;
  if (sum >= 99.0f) return 99;
  // Truncates instead of rounding, so 78.9 is still 78.
  return static_cast<int32_t>(sum);
}

// The plain average of "_overall", without career effects, over the team's links with a position
// below 32. It is cut to a whole number: 70, 71 and 73 give 71. A closed database gives 0.
int32_t GetTeamOverall(int32_t team) {
  Interface* db = GetGameDb();
  if (!db || !db->IsOpen()) return 0;
  ResultSetHandle rs = db->Query("teamplayerlinks")
                           .JoinOptional("players", "playerwrite", "playerstats")
                           .Where(AndCondition(EqualsCondition("teamid", team), LessCondition("position", 32)))
                           .Execute();
  int32_t rows = rs.GetNumRows();
  // Also keeps the average below from dividing by zero.
  if (rows == 0) return 0;
  int64_t total = 0;
  for (int32_t i = 0; i < rows; ++i) total += rs->GetRow(i).GetInt("_overall");
  return static_cast<int32_t>(total / rows);
}

// Maps a rating to a level from 1 to 10, one step for each bound reached. A rating of 72 reaches
// 45, 50, 55, 60, 65 and 70, which makes level 7; 44 stays at level 1 and 85 gives level 10. A
// team without players rates 0 and so has level 1.
int32_t GetTeamRatingLevelOf(int32_t o) {
  static const int32_t kBounds[] = {45, 50, 55, 60, 65, 70, 75, 80, 85};
  int32_t level = 1;
  for (int32_t b : kBounds)
    if (o >= b) ++level;
  return level;
}

int32_t GetTeamRatingLevel(int32_t team) { return GetTeamRatingLevelOf(GetTeamOverall(team)); }

// The same count as for teams, but with bounds ten higher: a rating of 72 is level 5 here, against
// 7 for a team.
int32_t GetPlayerRatingLevel(int32_t o) {
  static const int32_t kBounds[] = {55, 60, 65, 70, 75, 80, 85, 90, 95};
  int32_t level = 1;
  for (int32_t b : kBounds)
    if (o >= b) ++level;
  return level;
}

// ---------------------------------------------------------------------------------------------------
// Day numbers (integer division truncating toward zero, in 64 bits so that no stored date overflows)

namespace {
// Shifts Julian day numbers so that day 1 is 15 October 1582, the first day of the Gregorian
// calendar. Stored dates are counted from here, and both conversions must use the same value.
constexpr int64_t kJulianOffset = 2299160;
}

// Turns a Gregorian date into a day number. 1 January 2000 has Julian day 2451545 and so becomes
// 152385. Month and day are not checked; a day past the end of its month runs on into the next
// one, so 29 February of a common year becomes 1 March.
Date::Date(int32_t year, int32_t month, int32_t day) {
  int64_t y = year, m = month, d = day;
  // This is -1 for January and February and 0 for the other months, which counts those two as the
  // end of the previous year and puts the leap day last. It depends on division truncating toward
  // zero: (3 - 14) / 12 must give 0.
  int64_t a = (m - 14) / 12;
  int64_t jd = d - 32075 + 1461 * (y + 4800 + a) / 4 + 367 * (m - 2 - a * 12) / 12 - 3 * ((y + 4900 + a) / 100) / 4;
  day_ = static_cast<int32_t>(jd - kJulianOffset);
}

// The inverse of the constructor. It takes off whole centuries, then years, then months of a year
// that starts in March. Any of the three pointers may be null when the caller does not need that
// part.
void Date::GetYearMonthDay(int32_t* year, int32_t* month, int32_t* day) const {
  int64_t l = static_cast<int64_t>(day_) + kJulianOffset + 68569;
  // 400 Gregorian years have 146097 days, so n counts centuries. For day 152385, l starts at
  // 2520114 and n is 68; the later steps give i = 99 and j = 11, and the result is 1 January 2000.
  int64_t n = 4 * l / 146097;
  l = l - (146097 * n + 3) / 4;
  int64_t i = 4000 * (l + 1) / 1461001;
  l = l - 1461 * i / 4 + 31;
  int64_t j = 80 * l / 2447;
  int64_t d = l - 2447 * j / 80;
  // Here l is reused as a carry: 1 when j is 11 or 12, meaning January or February, which belong
  // to the following calendar year. The month and year lines below both need it.
  l = j / 11;
  int64_t m = j + 2 - 12 * l;
  int64_t y = 100 * (n - 49) + i + l;
  if (year) *year = static_cast<int32_t>(y);
  if (month) *month = static_cast<int32_t>(m);
  if (day) *day = static_cast<int32_t>(d);
}

// Today is a constant, not the system clock. Age counts from the same constant, so ages do not
// change from one run to the next.
Date GetToday() { return Date(kTodayDayNumber); }

// ---------------------------------------------------------------------------------------------------
// Localised names

Text GetLocalisedText(int64_t textId) {
  // The id is computed in 64 bits by the callers, because ten times a large team or league number
  // can pass the 32-bit range. Such an id gives an empty text instead of wrapping round to some
  // other one.
  if (textId < INT32_MIN || textId > INT32_MAX) return Text();
  System::STRING s = System::GetLocalText(static_cast<int32_t>(textId));
  return Text(s.c_str(), static_cast<size_t>(s.Length()));
}

// Team texts are spaced ten apart: team 5 has its short name at 30000051 and its full name at
// 30000052.
Text GetTeamShortName(int32_t team) { return GetLocalisedText(30000001 + 10 * static_cast<int64_t>(team)); }
Text GetTeamName(int32_t team) { return GetLocalisedText(30000002 + 10 * static_cast<int64_t>(team)); }
// Unlike the team, region and league texts these ids go up by one, so team 5 reads 140005.
Text GetNationName(int32_t team) { return GetLocalisedText(140000 + static_cast<int64_t>(team)); }
Text GetRegionName(int32_t region) { return GetLocalisedText(40000000 + 10 * static_cast<int64_t>(region)); }
Text GetLeagueShortName(int32_t league) { return GetLocalisedText(10000002 + 10 * static_cast<int64_t>(league)); }

namespace {

// One stadium number with its usual and its alternative text. Where both ids are the same, the two
// name functions give the same answer.
struct StadiumText {
  int32_t stadium;
  int32_t text;
  int32_t alternative;
};
const StadiumText kStadiumTexts[] = {
    {9, 720008, 720007},     {30, 720014, 720013},   {41, 720012, 720011},   {131, 720026, 720026},
    {133, 720028, 720028},   {134, 720016, 720015},  {135, 720006, 720006},  {136, 720020, 720019},
    {137, 720024, 720023},   {138, 720010, 720009},  {139, 720022, 720022},
};

// Special cases come first, then the table, then a general text. The alternative flag matters only
// for stadiums in the table.
Text StadiumName(int32_t stadium, bool alternative) {
  if (stadium == 132) {
    Text name = GetLocalisedText(720017);
    name.Append(" : ");
    name.Append(GetLocalisedText(720018).c_str());
    return name;
  }
  // These stadiums have regular ids, ten apart: 142 reads 20001420.
  if (stadium >= 142 && stadium <= 153) return GetLocalisedText(20000000 + 10 * static_cast<int64_t>(stadium));
  for (const StadiumText& s : kStadiumTexts)
    if (s.stadium == stadium) return GetLocalisedText(alternative ? s.alternative : s.text);
  // Stadiums known to none of the cases above share this one text.
  return GetLocalisedText(8305);
}

// The first row of a game-database table whose int column equals value; false when there is none.
bool FirstRow(const char* table, const char* column, int32_t value, ResultSetHandle* out) {
  // A database that is missing or closed counts as having no row, so the lookups below fall back
  // to their empty values. The query sets no order, so the column should identify a single row if
  // the choice matters.
  Interface* db = GetGameDb();
  if (!db || !db->IsOpen()) return false;
  *out = db->Query(table).Where(EqualsCondition(column, value)).Execute();
  return out->GetNumRows() > 0;
}

Text FirstText(const char* table, const char* column, int32_t value, const char* read) {
  ResultSetHandle rs;
  if (!FirstRow(table, column, value, &rs)) return Text();
  return rs->GetRow(0).GetString(read);
}

// The 0 returned for a missing row cannot be told apart from a stored 0, which also holds for
// GetTeamStadiumId and GetTeamOpponent.
int32_t FirstInt(const char* table, const char* column, int32_t value, const char* read) {
  ResultSetHandle rs;
  if (!FirstRow(table, column, value, &rs)) return 0;
  return rs->GetRow(0).GetInt(read);
}

}  // namespace

Text GetStadiumName(int32_t stadium) { return StadiumName(stadium, false); }
Text GetStadiumNameAlt(int32_t stadium) { return StadiumName(stadium, true); }

Text GetPlayerName(int32_t player) { return FirstText("playerwrite", "playerid", player, "_name"); }
Text GetPlayerSurname(int32_t player) { return FirstText("playerwrite", "playerid", player, "surname"); }
Text GetPlayerFullName(int32_t player) { return FirstText("playerwrite", "playerid", player, "_fullname"); }
// The column is computed by GetLeagueShortName, but going through the table means that a league
// without a row gives an empty text.
Text GetLeagueName15(int32_t league) { return FirstText("leagues", "leagueid", league, "_leaguename15"); }
int32_t GetTeamStadiumId(int32_t team) { return FirstInt("teamstadiumlinks", "teamid", team, "stadiumid"); }
int32_t GetTeamOpponent(int32_t team) { return FirstInt("teams", "teamid", team, "opponent"); }

// ---------------------------------------------------------------------------------------------------
// Formatted texts

namespace {
Text ToText(const System::STRING& s) { return Text(s.c_str(), static_cast<size_t>(s.Length())); }
System::STRING LocalText(int64_t textId) {
  if (textId < INT32_MIN || textId > INT32_MAX) return System::STRING();
  return System::GetLocalText(static_cast<int32_t>(textId));
}
}  // namespace

// Text 147 is the pattern and texts 149 to 160 are the month names, since 148 + m starts at 149
// for January. The arguments go in as month name, day, year, and the localised pattern has to
// expect that order.
Text FormatLongDate(int32_t dayNumber) {
  int32_t y, m, d;
  Date(dayNumber).GetYearMonthDay(&y, &m, &d);
  System::STRING month = LocalText(148 + static_cast<int64_t>(m));
  System::TextFormat format(LocalText(147));
  format.ArgText(month.c_str()).ArgInt(d).ArgInt(y);
  return ToText(format.Result());
}

// Text 148 is the pattern here, directly before the month names. All three arguments are numbers:
// month, day, year.
Text FormatShortDate(int32_t dayNumber) {
  int32_t y, m, d;
  Date(dayNumber).GetYearMonthDay(&y, &m, &d);
  System::TextFormat format(LocalText(148));
  format.ArgInt(m).ArgInt(d).ArgInt(y);
  return ToText(format.Result());
}

// Each group has a block of 1000 message ids: group 3, index 12 reads text 50003012.
Text FormatMessage(int32_t group, int32_t index, const char* const* texts, int32_t textCount) {
  System::TextFormat format(LocalText(50000000 + 1000 * static_cast<int64_t>(group) + index));
  // Five arguments are passed whatever the caller supplied, with empty texts for the missing ones,
  // so a pattern may use up to five. Texts after the fifth are ignored.
  for (int32_t k = 0; k < 5; ++k) {
    const char* t = texts && k < textCount && texts[k] ? texts[k] : "";
    format.ArgText(t);
  }
  return ToText(format.Result());
}

// ---------------------------------------------------------------------------------------------------
// The computed columns

namespace {

int32_t g_syncTaskCounter = 0;

// For columns that a row may lack altogether, for instance because the query did not join their
// table. OrDefault checks only for null, so rules for such columns test HasColumn before calling
// it.
bool HasValue(const Row& row, const char* column) { return row.HasColumn(column) && !row.IsNull(column); }
int32_t OrDefault(const Row& row, const char* column, int32_t fallback) {
  return row.IsNull(column) ? fallback : row.GetInt(column);
}
// Keeps attributes to two digits: 0 becomes 10 and 150 becomes 99.
int32_t Clamp10To99(int32_t v) { return v <= 9 ? 10 : v >= 100 ? 99 : v; }

int32_t ClampedAttribute(const Row& row, const char* attribute) {
  // A leading '*' is dropped, so "_VAT*pace" gives the same value as "_VATpace".
  if (attribute[0] == '*') ++attribute;
  return Clamp10To99(row.GetInt(attribute));
}

// Ranking key: goal difference in bits 10 .. 20 (offset 1024), points from bit 21, goals for below.
int32_t RankingKey(int32_t points, int32_t goalsFor, int32_t goalsAgainst) {
  // Unsigned, so that negative differences and the shifts stay well defined. With 7 points and
  // goals 5 to 3 the key is 7 << 21 | 1026 << 10 | 5 = 15730693. Points thus outweigh goal
  // difference, which outweighs goals scored. The parts keep to their own bits only while the
  // difference lies in -1024 to 1023 and the goals stay below 1024.
  uint32_t diff = static_cast<uint32_t>(goalsFor) - static_cast<uint32_t>(goalsAgainst) + 1024u;
  uint32_t key = (diff << 10) | (static_cast<uint32_t>(points) << 21) | static_cast<uint32_t>(goalsFor);
  return static_cast<int32_t>(key);
}

// Moves the birth year by the row's offset and keeps month and day. Someone born on 29 February
// lands on 1 March if the new year is a common one.
int32_t RebornBirthDate(const Row& row) {
  int32_t y, m, d;
  Date(row.GetInt("birthdate")).GetYearMonthDay(&y, &m, &d);
  int64_t year = static_cast<int64_t>(y) + row.GetInt("reincarnationoffset");
  // A shifted year that does not fit 32 bits is dropped in favour of the original year.
  if (year < INT32_MIN || year > INT32_MAX) year = y;
  return Date(static_cast<int32_t>(year), m, d).DayNumber();
}

// Divides the days lived by the average year length and cuts off the fraction, so the age can
// change a day away from the birthday: 6574 days give 17.998, hence 17.
int32_t Age(const Row& row) {
  const float kPerDay = 1.0f / 365.25f;
  int64_t days = static_cast<int64_t>(kTodayDayNumber) - RebornBirthDate(row);
  float years = static_cast<float>(days) * kPerDay;
  return static_cast<int32_t>(years);  // |days| < 2^33, so years stays far inside the int range
}

int32_t OverallInGroup(const Row& row, int32_t group, int32_t otherwise) {
  int32_t p = row.GetInt("preferredposition1");
  return GetPositionOverall(row, GetPositionGroup(p) == group ? p : otherwise, false);
}

int32_t LeagueOf(const Row& row) { return FrontEnd().TeamLeague(row.GetInt("teamid")); }

// A player counts as locked only if "unlockables" lists him under labelid and the active profile
// (99) has not unlocked that entry's id. Players not listed, and a closed database, give 1.
int32_t UnlockedSearchPlayer(const Row& row) {
  Interface* db = GetGameDb();
  if (!db || !db->IsOpen()) return 1;
  ResultSetHandle rs = db->Query("unlockables").Where(EqualsCondition("labelid", row.GetInt("playerid"))).Execute();
  if (rs.GetNumRows() == 0) return 1;
  return FrontEnd().IsUnlocked(rs->GetRow(0).GetInt("id"), 99) ? 1 : 0;
}

// Whether the row's surname holds the text, both upper-cased as the front end shows them.
int32_t NameIs(const Row& row, const char* text) {
  Text surname = row.GetString("surname");
  if (surname.empty() || !text || !text[0]) return 0;
  System::WSTRING hay = FrontEnd().ToUpperWide(System::STRING(surname.c_str()).ToWide());
  System::WSTRING needle = FrontEnd().ToUpperWide(System::STRING(text).ToWide());
  const uint16_t* h = hay.Text();
  const uint16_t* p = needle.Text();
  int32_t hn = hay.Length(), pn = needle.Length();
  // The conversion is checked again, because an empty needle would otherwise match at the first
  // position.
  if (pn == 0 || hn == 0) return 0;
  // Tries each start that leaves room for the whole text, which also keeps h[start + k] inside the
  // surname. A text longer than the surname never enters the loop.
  for (int32_t start = 0; start + pn <= hn; ++start) {
    int32_t k = 0;
    while (k < pn && h[start + k] == p[k]) ++k;
    if (k == pn) return 1;
  }
  return 0;
}

// Shared by the rules whose value is a constant 0 here. The row is not read.
int32_t Zero(const Row&) { return 0; }

// The function is a plain pointer, so a lambda in the table must not capture anything.
struct IntRule {
  const char* name;
  int32_t (*compute)(const Row&);
};

// Searched from the top for an exact name. Names that ComputeInt handles earlier, "_overall" and
// those starting with "_VAT" or "_nameis_", do not get this far. "_*overall" is a literal name,
// and differs from "_overall" in counting morale and fatigue.
const IntRule kIntRules[] = {
    {"_*overall", [](const Row& r) { return GetPositionOverall(r, r.GetInt("preferredposition1"), true); }},
    {"_ranking",
     [](const Row& r) {
       int32_t points = 3 * r.GetInt("num_wins") + r.GetInt("num_draws");
       return RankingKey(points, r.GetInt("num_goals_for"), r.GetInt("num_goals_against"));
     }},
    {"_prestige_from_team_id", [](const Row& r) { return GetTeamRatingLevel(r.GetInt("team_id")); }},
    {"_aggregate_ranking",
     [](const Row& r) {
       // Orders by goals first and then by wins, which have the lowest two bits: 4 goals and 1 win
       // give 17. Wins stay out of the goals only up to 3.
       return static_cast<int32_t>((static_cast<uint32_t>(r.GetInt("num_goals_for")) << 2) |
                                   static_cast<uint32_t>(r.GetInt("num_wins")));
     }},
    {"_num_points", [](const Row& r) { return 3 * r.GetInt("num_wins") + r.GetInt("num_draws"); }},
    {"_offense", [](const Row& r) { return OverallInGroup(r, kGroupAttack, 30); }},
    {"_midfield", [](const Row& r) { return OverallInGroup(r, kGroupMidfield, 17); }},
    {"_defense", [](const Row& r) { return OverallInGroup(r, kGroupDefence, 5); }},
    {"_totalgamesplayed",
     [](const Row& r) { return r.GetInt("num_losses") + r.GetInt("num_draws") + r.GetInt("num_wins"); }},
    {"_baseage", Age},
    {"_age", Age},
    {"_rebornbirthdate", RebornBirthDate},
    {"_contractstatus", Zero},
    {"_eosAge", Zero},
    {"_price", Zero},
    {"_teamknowledge", Zero},
    {"_gamesplayedatposition", Zero},
    {"_is_current_tournament_team", Zero},
    {"_isRentedPlayer", Zero},
    {"_transferstatus", [](const Row&) { return -1; }},
    {"_loanedListEntryExists", [](const Row& r) { return HasValue(r, "oldteamid") ? 1 : 0; }},
    {"_playerStatsEntryExists", [](const Row& r) { return HasValue(r, "appearances") ? 1 : 0; }},
    {"_extraInfoExists", [](const Row& r) { return HasValue(r, "wage") ? 1 : 0; }},
    {"_isBuyAttempt",
     [](const Row& r) { return r.HasColumn("is_buy_attempt") ? OrDefault(r, "is_buy_attempt", 0) : 0; }},
    {"_istransferlisted", [](const Row& r) { return HasValue(r, "is_loan") ? 1 : 0; }},
    {"_league", LeagueOf},
    {"_zone", [](const Row& r) { return FrontEnd().TeamZone(r.GetInt("teamid")); }},
    {"_validSearchLeague",
     [](const Row& r) {
       int32_t league = LeagueOf(r);
       return league == 78 || league == 2000 || league == 2028 ? 0 : 1;
     }},
    {"_validSearchTeam", [](const Row& r) { return r.GetInt("teamid") > 0 ? 1 : 0; }},
    {"_unlockedSearchPlayer", UnlockedSearchPlayer},
    {"_fatigue", [](const Row& r) { return OrDefault(r, "fatigue", 10); }},
    {"_morale", [](const Row& r) { return OrDefault(r, "morale", 75); }},
    {"_form", [](const Row& r) { return r.HasColumn("form") ? OrDefault(r, "form", 75) : 75; }},
    {"_red", [](const Row& r) { return OrDefault(r, "redcards", 0); }},
    {"_yellow", [](const Row& r) { return OrDefault(r, "yellowcards", 0); }},
    {"_injury", [](const Row& r) { return OrDefault(r, "injurydaysout", 0); }},
    {"_allappearances",
     [](const Row& r) {
       // A null appearances column marks a row without statistics, so the cup columns are read
       // only when it has a value. The "_allgoals" rule uses the same test.
       return HasValue(r, "appearances") ? r.GetInt("appearances") + r.GetInt("appearancescup") : 0;
     }},
    {"_allgoals",
     [](const Row& r) { return HasValue(r, "appearances") ? r.GetInt("goals") + r.GetInt("goalscup") : 0; }},
    {"_num_goals_diff", [](const Row& r) { return r.GetInt("num_goals_for") - r.GetInt("num_goals_against"); }},
    {"_teamchemistry", [](const Row& r) { return r.GetInt("teamchemistry"); }},
    // No home or away statistics exist: their counts are 0 and their ranking keys those of an empty record.
    {"_num_home_wins", Zero},
    {"_num_home_draws", Zero},
    {"_num_home_losses", Zero},
    {"_home_goals_for", Zero},
    {"_home_goals_against", Zero},
    {"_home_goals_diff", Zero},
    {"_home_games_played", Zero},
    {"_home_points", Zero},
    {"_num_away_wins", Zero},
    {"_num_away_draws", Zero},
    {"_num_away_losses", Zero},
    {"_away_goals_for", Zero},
    {"_away_goals_against", Zero},
    {"_away_goals_diff", Zero},
    {"_away_games_played", Zero},
    {"_away_points", Zero},
    {"_home_ranking", [](const Row&) { return RankingKey(0, 0, 0); }},
    {"_away_ranking", [](const Row&) { return RankingKey(0, 0, 0); }},
    {"_isLoanedPlayer", [](const Row& r) { return r.GetInt("oldteamid") != 0 ? 1 : 0; }},
    {"_isRetiringPlayer", [](const Row& r) { return r.GetInt("retirementage") < 1 ? 1 : 0; }},
};

bool StartsWith(const char* s, const char* prefix, size_t length) { return strncmp(s, prefix, length) == 0; }

// The single entry for integer columns, also used by the float and text versions so that they
// agree with it. The prefixes are tested before the table because such names carry an argument:
// "_nameis_smith" searches the surname for "smith". An unknown name gives 0.
int32_t ComputeInt(const char* name, const Row& row) {
  if (!name) return 0;
  if (StartsWith(name, "_nameis_", 8)) return NameIs(row, name + 8);
  if (strcmp(name, "_overall") == 0) return GetPositionOverall(row, row.GetInt("preferredposition1"), false);
  if (StartsWith(name, "_VAT", 4)) return ClampedAttribute(row, name + 4);
  for (const IntRule& rule : kIntRules)
    if (strcmp(name, rule.name) == 0) return rule.compute(row);
  return 0;
}

float ComputeFloat(const char* name, const Row& row) {
  if (!name) return 0.0f;
  if (strcmp(name, "_average_goals") == 0) {
    int32_t goals = ComputeInt("_allgoals", row);
    int32_t appearances = ComputeInt("_allappearances", row);
    // Avoids dividing by zero when there are no appearances, and covers rows without statistics,
    // where both counts are 0.
    if (goals == 0 || appearances == 0) return 0.0f;
    return static_cast<float>(goals) / static_cast<float>(appearances);
  }
  if (strcmp(name, "_sync_task") == 0) {
    // Keeps the periodic tasks running during a long search that evaluates this per row.
    if (g_syncTaskCounter > 1000) {
      // Runs once the counter has passed 1000: first on the 1002nd evaluation, then on every
      // 1001st after it, because the counter goes on from 1 after a reset.
      SYNCTASK_run(0);
      g_syncTaskCounter = 0;
    }
    ++g_syncTaskCounter;
    return 1.0f;
  }
  return 0.0f;
}

// A display name: the first character of the first name (one whole UTF-8 sequence), ". ", the surname.
Text ShortName(const Row& row) {
  Text first = row.GetString("firstname");
  Text surname = row.GetString("surname");
  if (first.empty()) return surname;
  unsigned char lead = static_cast<unsigned char>(first.c_str()[0]);
  // The lead byte tells how long the character is: "É" starts with 0xC3 and takes 2 bytes. Cutting
  // after one byte would leave broken UTF-8. A stray continuation byte counts as 1.
  size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  // Protects against a first name that ends in the middle of a character.
  if (n > first.size()) n = first.size();
  Text out(first.c_str(), n);
  out.Append(". ");
  out.Append(surname.c_str(), surname.size());
  return out;
}

Text FullName(const Row& row) {
  Text first = row.GetString("firstname");
  Text surname = row.GetString("surname");
  Text out = first;
  if (!first.empty() && System::CompareText(first.c_str(), "0") != 0) out.Append(' ');
  out.Append(surname.c_str(), surname.size());
  return out;
}

// Only the columns named here have a text form. Other integer columns give an empty text, even
// though ComputeInt knows them.
Text ComputeText(const char* name, const Row& row) {
  if (!name) return Text();
  if (strcmp(name, "_teamname15") == 0) return GetTeamName(row.GetInt("teamid"));
  if (strcmp(name, "_teamname5") == 0) return GetTeamShortName(row.GetInt("teamid"));
  if (strcmp(name, "_teamname10") == 0) return GetNationName(row.GetInt("teamid"));
  if (strcmp(name, "_leaguename") == 0)
    return GetLocalisedText(10000000 + 10 * static_cast<int64_t>(row.GetInt("leagueid")));
  if (strcmp(name, "_leaguename15") == 0) return GetLeagueShortName(row.GetInt("leagueid"));
  if (strcmp(name, "_stadiumname") == 0) return GetStadiumName(row.GetInt("stadiumid"));
  if (strcmp(name, "_overall") == 0 || strcmp(name, "_totalgamesplayed") == 0 || strcmp(name, "_age") == 0)
    return IntToText(ComputeInt(name, row));
  if (StartsWith(name, "_VAT", 4)) return IntToText(ClampedAttribute(row, name + 4));
  if (strcmp(name, "_name") == 0) return ShortName(row);
  if (strcmp(name, "_fullname") == 0) return FullName(row);
  return Text();
}

// Passes the row layer's virtual calls to the functions above. It holds no state, so one instance
// can serve all rows.
class ComputedColumnSet : public ComputedColumns {
 public:
  int32_t GetInt(const char* name, const Row& row) override { return ComputeInt(name, row); }
  float GetFloat(const char* name, const Row& row) override { return ComputeFloat(name, row); }
  Text GetText(const char* name, const Row& row) override { return ComputeText(name, row); }
};

// Must stay above g_installed: objects in one source file are initialised in order, so this one is
// ready before its address is registered.
ComputedColumnSet g_columns;

// Any program that links the computed columns reads them from the start; InstallComputedColumns says
// so explicitly for programs that reach them only through rows.
const bool g_installed = (SetComputedColumns(&g_columns), true);

}  // namespace

int32_t GetSyncTaskCounter() { return g_syncTaskCounter; }

void InstallComputedColumns() {
  (void)g_installed;
  // Registers the same object again, so calling this more than once, or after the start-up
  // registration, changes nothing.
  SetComputedColumns(&g_columns);
}

}  // namespace DB
