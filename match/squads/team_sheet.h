// Team sheets: one side's squad for a match: the team's identity and settings, up to 50 players with
// their line-up slots, attributes and appearance, the captain, the kick takers, the penalty shoot-out
// order, the tactic switches and the per-match statistics. There are exactly two, fixed for the life of
// the program: home (side 0) and away (side 1). The records hold no pointers; every cross-reference is
// a player id or a position code. Game thread only.
#pragma once

#include <cstdint>

#include "foundation/system/string.h"

// Position codes: 0 "GK" .. 31 "LS" on the pitch, 32 "SUB1" on the bench, 33 "SUB2" not in the
// match squad.
constexpr int32_t POSITION_CODES = 36;
constexpr int32_t POSITION_SUB1 = 32;
constexpr int32_t POSITION_SUB2 = 33;
// Name, line (0 goalkeeper, 1 defence, 2 midfield, 3 attack) and lane (0 right .. 4 left) of a code;
// null and -1 outside the table (codes 32..35 have line and lane -1).
const char* POSITION_name(int32_t code);
int32_t POSITION_line(int32_t code);
int32_t POSITION_lane(int32_t code);

constexpr int32_t SHEET_ATTRIBUTES = 37;
constexpr int32_t SHEET_PLAYERS = 50;
constexpr int32_t SHEET_TEAM_STATS = 24;
constexpr int32_t SHEET_TACTIC_SWITCHES = 7;

struct TeamSheetPlayer {
  System::STRING name;
  int32_t playerId;  // 0 = none
  int32_t slot;
  int32_t savedSlot;
  int32_t preferredPosition;
  int32_t side;
  int32_t assetId;
  System::STRING fullName;
  System::STRING surname;
  System::STRING face;
  uint8_t originalName, noStarHead, superstar;
  int32_t jerseyNumber;
  int32_t unusedWord;
  int32_t accessoryColor[5];
  int32_t accessoryId[5];
  int32_t legType, shoeColor, sleeveLength, faceType, hairType, lowMedHairType, hairColor, facialHairStyle,
      bodySize;
  // minutes played, shots, shots on target, goals in this match
  int32_t firstCounters[4];
  int32_t goals;            // season total kept by the database
  int32_t competitionGoals;
  // own goals, shoot-out goals, passes attempted, passes completed, fouls committed
  int32_t secondCounters[5];
  int32_t foulsSuffered;
  int32_t yellowCard;
  int32_t secondYellow;
  // red card, tackles attempted, tackles won, one further, goals conceded, balls received, offsides,
  // one further
  int32_t thirdCounters[8];
  int32_t transferDone;
  int32_t weight, height, age;
  int32_t flags;
  uint8_t leftFooted;
  uint8_t suspended;
  uint8_t substituted;
  uint8_t substitutionPending;
  uint8_t offPitch;
  uint8_t started;
  uint8_t injured;
  int32_t injurySeverity;
  int32_t sendingOffTime;
  int32_t fatigue;
  int32_t morale;
  int32_t injuryKind;
  int32_t savedFatigue, savedMorale, savedRedCard;
  uint8_t savedInjured;
  uint8_t carriedBooking;
  int8_t baseAttributes[SHEET_ATTRIBUTES];
  int8_t matchAttributes[SHEET_ATTRIBUTES];
  int32_t markingTarget;
  int32_t savedMarkingTarget;
  int32_t style;
  int32_t styleRating;
  int32_t celebration;

  TeamSheetPlayer();
  TeamSheetPlayer(const TeamSheetPlayer& other) = default;
  TeamSheetPlayer& operator=(const TeamSheetPlayer& other) = default;
  void CopyFrom(const TeamSheetPlayer& other) { *this = other; }

  // i in 0..36; an index outside reads 0 and writes nothing.
  int32_t GetBaseAttribute(int32_t i) const;
  void SetBaseAttribute(int32_t i, int32_t v);
  int32_t GetMatchAttribute(int32_t i) const;
  void SetMatchAttribute(int32_t i, int32_t v);

  // Sets player id and side and fills the entry from row index of the squad being set up.
  void Load(int32_t index, int32_t side, int32_t playerId);
  // Style 0..7 and its rating from the preferred position's line and the base attributes.
  void ComputeStyle();
  void SaveMatchStart();
  // Back to the match start: per-match counters and flags cleared, saved values restored.
  void RestartReset();
};

struct QuickTactic {
  int32_t switchIndex;
  int32_t value;
};

struct TeamSheet {
  int32_t leagueId;
  int32_t teamId;
  int32_t assetId;
  int32_t globeId;
  System::STRING longName;
  System::STRING shortName;
  TeamSheetPlayer players[SHEET_PLAYERS];
  int32_t captain;
  int32_t injuredCount;
  int32_t suspendedCount;
  int32_t playerCount;
  int32_t speechCountry;
  int32_t rowTeamId;
  int32_t bannerFlag;
  int32_t ballType;
  uint8_t shortSquad;
  uint8_t forfeited;
  int32_t ratingHalf;
  int32_t competitionWordA;
  int32_t competitionCounter;
  int32_t chemistry;
  int32_t wordsAfterChemistry[3];
  int32_t transfersIn;
  int32_t wordAfterTransfers;
  int32_t competitionWordsB[9];
  int32_t earlierLegGoals;
  uint8_t userSide;
  int32_t stats[SHEET_TEAM_STATS];
  int32_t outcome;  // 1 at reset; 0 won, 1 lost, 2 drawn after the match
  int32_t formationId;
  int32_t mentality;
  int32_t defenceTactic;
  int32_t attackTactic;
  int32_t zeroWord;
  int32_t kickTakers[5];  // left corner, right corner, free kick, penalty, a fifth
  int32_t shootoutCount;
  int32_t shootoutOrder[11];
  int32_t savedSettings[10];
  int32_t tacticSwitches[SHEET_TACTIC_SWITCHES];
  int32_t savedTacticSwitches[SHEET_TACTIC_SWITCHES];
  QuickTactic quickTactics[8];
  int32_t flagWord;  // 1 once the sheet was reset; read by the form rating

  // The player count kept to 0..50, for loops over the entries.
  int32_t Count() const { return playerCount < 0 ? 0 : playerCount > SHEET_PLAYERS ? SHEET_PLAYERS : playerCount; }
  // Index 0..49; null outside.
  TeamSheetPlayer* GetPlayer(int32_t index);
  // The entry of a player among the first player-count entries; null when the id is not in the sheet
  // (never another player's entry, so a write through it cannot land on the wrong man).
  TeamSheetPlayer* FindPlayerById(int32_t id);
  TeamSheetPlayer* FindPlayerOrNull(int32_t id) { return FindPlayerById(id); }
  int32_t IndexOfPlayer(int32_t id) const;

  // Prepares the sheet for a new match and has it filled for the team from the game database.
  void Reset(bool isHome, int32_t team);
  void SaveMatchStart();
  void RestoreMatchStart();

  int32_t BuildShootoutOrder();
  // Takes out of an order chosen earlier everybody who can no longer kick (sent off, substituted, gone
  // from the sheet), keeping the others' order; the count left.
  int32_t DropUnavailableShootoutKickers();
  // True for a player who is on the pitch for this sheet's side.
  bool IsOnPitch(int32_t id) const;
  int32_t GetShootoutKicker(int32_t i) const;
  void SetShootoutKicker(int32_t i, int32_t id);
  // The id at n modulo the count; -1 when the order is empty.
  int32_t NextShootoutKicker(int32_t n) const;

  // Tactic ids 0..9 to a switch (7: none) and a value; ids outside give no switch.
  static void MapTacticId(int32_t tacticId, int32_t* switchIndex, int32_t* value);
  void SortBySlot();
  // Toggles quick tactic k (0..7) between its value and 0.
  void ToggleQuickTactic(int32_t k);
};

// Starts a match set-up for two teams (called by the front end's match set-up): both sheets are filled
// from the game database and the referee is chosen.
struct MatchTeamIds {
  int32_t homeTeamId;
  int32_t awayTeamId;
  int32_t matchValue;
};
void MATCH_loadTeams(const MatchTeamIds& ids);
// The log's line for the match set up last: its teams, stadium, squads and referee when it is played,
// or that it is skipped. Printed by the main loop, which knows whether the match is played.
void MATCH_printSetUp(bool played);
// A match restarted from the beginning: the sheets go back to their state at match start.
void MATCH_restartTeams();

// The two sheets, home first; null for any other side.
TeamSheet* TEAMSHEET_get(int side);
// Whether the side's team has forfeited the match (false for a side that is not 0 or 1).
bool TEAMSHEET_isForfeited(int side);
// The team a sheet was last set up for, filled again from the game database; without an open game
// database (the match side runs with it closed) the sheet keeps its squad and returns to its match
// start. None (nothing happens) for a null sheet.
void TEAMSHEET_reset(TeamSheet* sheet);
// The best available outfield player of a side's sheet for a position code (on the pitch, or on the
// bench when fromBench), by line and lane distance with the overall breaking ties; -1 when none.
int32_t TEAMSHEET_pickPlayer(int32_t team, int32_t positionCode, bool fromBench);
// A captain or kick taker who has no entry, is not on the pitch or is off it is picked again.
void TEAMSHEET_validateCaptain(int32_t team);
void TEAMSHEET_validateKickTakers(int32_t team);

// The sheets' state: 0 constructed, 2 loaded for a match, 1 in use by the teams on the pitch, 3 released.
int32_t MATCH_getSheetsState();
void MATCH_setSheetsState(int32_t state);
// The match value the front end passed with the last set-up.
int32_t MATCH_getMatchValue();
void MATCH_unloadTeams();

// The line-up pass (match/squads/lineup.cpp). The automatic selection of a team's stored line-up before its
// sheet is filled (the team's squad rows in the game database; nothing without an open database).
void LINEUP_autoSelect(int32_t teamId, int32_t benchSize);
// The rebuild of a side's line-up: during a match its players on the pitch take their new roles;
// otherwise the sheet is re-sorted by slot.
void LINEUP_rebuildForMatch(int32_t side);

// The squad rows of a team in the game database keep three rules after every change the front end
// makes: no two players of a team share a jersey number, the captain starts, and the kick takers are
// outfield starters. Without an open game database these do nothing.
constexpr int32_t SQUAD_READ_MAX = 64;
struct SquadColumns {
  int32_t playerId[SQUAD_READ_MAX];
  int32_t position[SQUAD_READ_MAX];
  int32_t preferredPosition[SQUAD_READ_MAX];
  int32_t jerseyNumber[SQUAD_READ_MAX];
  int32_t count;
};
namespace DB {
class ResultSet;
}
// Reads player id, "position", "preferredposition1" and "jerseynumber" of every row; a result with
// more rows than the arrays hold is cut at SQUAD_READ_MAX.
void TEAMSHEET_readSquadColumns(const DB::ResultSet* result, SquadColumns* out);
void TEAMSHEET_makeJerseyNumbersUnique(int32_t teamId);
// At most one invalid kick taker is replaced per call.
void TEAMSHEET_validateDbKickTakers(int32_t teamId);
void TEAMSHEET_validateDbCaptain(int32_t teamId);
