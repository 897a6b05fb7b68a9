/*
 * Keeps the home and away sheets of a match in one static object and carries them from set-up
 * through restarts to release. Loading resets both sheets, has them filled through
 * GameDataInterface and then saves a snapshot of the values a match changes. A restart copies that
 * snapshot back without the database, so a sheet must have been reset before it is restored. In
 * between, the sheets answer who is on the pitch, who kicks next in a shoot-out and who can
 * replace a captain or kick taker. Players are referred to by id, since sorting moves the entries.
 */
#include "match/squads/team_sheet.h"

#include <cstring>

#include "database/computed.h"
#include "database/holders.h"
#include "match/squads/game_data.h"
#include "match/players/players.h"
#include "match/rules/rules.h"
#include "match/analysis/stats.h"
#include "platform/core/sys.h"

namespace {

// Line and lane place a code on a coarse grid, which lets two positions be compared by distance.
struct PositionCode {
  const char* name;
  int8_t line;
  int8_t lane;
};
// The index is the position code, so the order of rows must not change: code 16 is "RCM",
// midfield, lane 1. The last two rows have a null name, which POSITION_name passes on.
const PositionCode kPositions[POSITION_CODES] = {
    {"GK", 0, 2},   {"SW", 1, 2},   {"RWB", 1, 0},  {"RB", 1, 0},   {"RCB", 1, 1},  {"CB", 1, 2},
    {"LCB", 1, 3},  {"LB", 1, 4},   {"LWB", 1, 4},  {"RDM", 2, 0},  {"RCDM", 2, 1}, {"CDM", 2, 2},
    {"LCDM", 2, 3}, {"LDM", 2, 4},  {"RWM", 2, 0},  {"RM", 2, 0},   {"RCM", 2, 1},  {"CM", 2, 2},
    {"LCM", 2, 3},  {"LM", 2, 4},   {"LWM", 2, 4},  {"RAM", 2, 0},  {"RCAM", 2, 1}, {"CAM", 2, 2},
    {"LCAM", 2, 3}, {"LAM", 2, 4},  {"RF", 3, 1},   {"CF", 3, 2},   {"LF", 3, 3},   {"RS", 3, 1},
    {"ST", 3, 2},   {"LS", 3, 3},   {"SUB1", -1, -1}, {"SUB2", -1, -1}, {nullptr, -1, -1}, {nullptr, -1, -1}};

// The home and away sheets side by side, with the state of their use.
struct MatchTeams {
  int32_t state = 0;
  int32_t matchValue = 0;
  TeamSheet sheets[2];
};
// The object is built on the first call and lives until the program ends, so pointers to the
// sheets stay valid throughout.
MatchTeams& matchTeams() {
  static MatchTeams teams;
  return teams;
}

// Pairs of switch index and value. Entries 4 and 5 share switch 4 with the values 2 and 1, so
// turning one on replaces the other.
const QuickTactic kQuickTacticDefaults[8] = {{0, 1}, {3, 1}, {2, 1}, {1, 1}, {4, 2}, {4, 1}, {6, 1}, {5, 1}};


}  // namespace

const char* POSITION_name(int32_t code) { return code >= 0 && code < POSITION_CODES ? kPositions[code].name : nullptr; }
int32_t POSITION_line(int32_t code) { return code >= 0 && code < POSITION_CODES ? kPositions[code].line : -1; }
int32_t POSITION_lane(int32_t code) { return code >= 0 && code < POSITION_CODES ? kPositions[code].lane : -1; }

// ---------------------------------------------------------------------------------------------------
// Entries

TeamSheetPlayer::TeamSheetPlayer()
    : playerId(0), slot(POSITION_SUB2), savedSlot(POSITION_SUB2), preferredPosition(0), side(0), assetId(0),
      originalName(0), noStarHead(0), superstar(0), jerseyNumber(0), unusedWord(0), accessoryColor{},
      accessoryId{}, legType(0), shoeColor(0), sleeveLength(0), faceType(0), hairType(0), lowMedHairType(0),
      hairColor(0), facialHairStyle(0), bodySize(0), firstCounters{}, goals(0), competitionGoals(0),
      secondCounters{}, foulsSuffered(0), yellowCard(0), secondYellow(0), thirdCounters{}, transferDone(0),
      weight(0), height(0), age(0), flags(0), leftFooted(0), suspended(0), substituted(0),
      substitutionPending(0), offPitch(0), started(0), injured(0), injurySeverity(0), sendingOffTime(0),
      fatigue(0), morale(0), injuryKind(0), savedFatigue(0), savedMorale(0), savedRedCard(0), savedInjured(0),
      carriedBooking(0), baseAttributes{}, matchAttributes{}, markingTarget(0), savedMarkingTarget(0), style(0),
      styleRating(0), celebration(0) {}

int32_t TeamSheetPlayer::GetBaseAttribute(int32_t i) const {
  return i >= 0 && i < SHEET_ATTRIBUTES ? baseAttributes[i] : 0;
}
// The value is stored in a signed byte, so it must lie in -128..127 to be read back unchanged.
void TeamSheetPlayer::SetBaseAttribute(int32_t i, int32_t v) {
  if (i >= 0 && i < SHEET_ATTRIBUTES) baseAttributes[i] = static_cast<int8_t>(v);
}
int32_t TeamSheetPlayer::GetMatchAttribute(int32_t i) const {
  return i >= 0 && i < SHEET_ATTRIBUTES ? matchAttributes[i] : 0;
}
void TeamSheetPlayer::SetMatchAttribute(int32_t i, int32_t v) {
  if (i >= 0 && i < SHEET_ATTRIBUTES) matchAttributes[i] = static_cast<int8_t>(v);
}

void TeamSheetPlayer::Load(int32_t index, int32_t sideOfSheet, int32_t id) {
  playerId = id;
  side = sideOfSheet;
  GameDataInterface::Get().FillSheetPlayer(index, sideOfSheet, id);
  // The snapshot has to come first: RestartReset copies slot, fatigue, morale and the other saved
  // values back, and would otherwise overwrite the entry with older ones.
  SaveMatchStart();
  RestartReset();
}

// The preferred position's line selects a range of styles, and the best score in that range wins.
// A midfielder with attributes 19 and 18 at 70 and 60, 6 and 7 at 65 and 64, and 9 and 12 at 80
// and 64 scores 60, 64 and 64 for styles 3, 4 and 5, and gets style 5 rated 64.
void TeamSheetPlayer::ComputeStyle() {
  // The two base attributes each style rests on, for styles 1..7.
  static const int32_t kStyleAttributes[8][2] = {{0, 0},  {19, 10}, {6, 11}, {19, 18},
                                                 {6, 7},  {9, 12},  {15, 16}, {5, 8}};
  int32_t first = 0, last = -1;
  switch (POSITION_line(preferredPosition)) {
    case 1: first = 1, last = 2; break;
    case 2: first = 3, last = 5; break;
    case 3: first = 6, last = 7; break;
    default: break;
  }
  // No range was set: goalkeepers and codes without a line get style 0 with a fixed rating of 50.
  if (last < 0) {
    style = 0;
    styleRating = 50;
    return;
  }
  style = 0;
  styleRating = 0;
  for (int32_t s = first; s <= last; ++s) {
    const int32_t a = baseAttributes[kStyleAttributes[s][0]];
    const int32_t b = baseAttributes[kStyleAttributes[s][1]];
    // The weaker of the two attributes counts, so one high value cannot carry a style alone.
    const int32_t score = a < b ? a : b;
    // The later style wins a tie.
    if (score >= styleRating) {
      style = s;
      styleRating = score;
    }
  }
}

// Copies the values that a restart cannot simply set to zero. A later call replaces the earlier
// snapshot.
void TeamSheetPlayer::SaveMatchStart() {
  savedSlot = slot;
  savedFatigue = fatigue;
  savedMorale = morale;
  savedRedCard = thirdCounters[0];
  savedInjured = injured;
  savedMarkingTarget = markingTarget;
}

// Counters of the match go to zero, while slot, fatigue, morale, injured and marking target come
// from the last SaveMatchStart. Season totals such as goals are left alone. On an entry never
// saved, the slot would become the constructor's POSITION_SUB2, outside the match squad.
void TeamSheetPlayer::RestartReset() {
  std::memset(firstCounters, 0, sizeof firstCounters);
  std::memset(secondCounters, 0, sizeof secondCounters);
  std::memset(thirdCounters, 0, sizeof thirdCounters);
  yellowCard = 0;
  secondYellow = 0;
  foulsSuffered = 0;
  injuryKind = 0;
  injurySeverity = 0;
  sendingOffTime = 0;
  substituted = 0;
  substitutionPending = 0;
  offPitch = 0;
  slot = savedSlot;
  fatigue = savedFatigue;
  morale = savedMorale;
  injured = savedInjured;
  markingTarget = savedMarkingTarget;
}

// ---------------------------------------------------------------------------------------------------
// Sheets

TeamSheetPlayer* TeamSheet::GetPlayer(int32_t index) {
  // The limit is the array's size, not the player count, so an entry beyond the squad can be
  // returned.
  return index >= 0 && index < SHEET_PLAYERS ? &players[index] : nullptr;
}

TeamSheetPlayer* TeamSheet::FindPlayerById(int32_t id) {
  const int32_t i = IndexOfPlayer(id);
  return i >= 0 ? &players[i] : nullptr;
}

// Searches the first Count() entries, so leftovers behind the squad are not found. With a repeated
// id the first entry wins.
int32_t TeamSheet::IndexOfPlayer(int32_t id) const {
  const int32_t count = Count();
  for (int32_t i = 0; i < count; ++i)
    if (players[i].playerId == id) return i;
  return -1;
}

// Clears the match values and sets defaults before the fill, so that whatever the fill writes
// stands. The snapshot is taken last, because it must hold the filled squad and settings for a
// later restart.
void TeamSheet::Reset(bool isHome, int32_t team) {
  std::memset(stats, 0, sizeof stats);
  outcome = 1;
  forfeited = 0;
  teamId = team;
  userSide = 0;
  competitionWordA = 0;
  competitionCounter = 0;
  std::memset(wordsAfterChemistry, 0, sizeof wordsAfterChemistry);
  wordAfterTransfers = 0;
  shootoutCount = 0;
  for (int32_t& id : shootoutOrder) id = -1;
  std::memset(competitionWordsB, 0, sizeof competitionWordsB);
  std::memset(tacticSwitches, 0, sizeof tacticSwitches);
  std::memcpy(quickTactics, kQuickTacticDefaults, sizeof quickTactics);
  flagWord = 1;
  GameDataInterface::Get().FillTeamSheet(this, team, isHome ? 0 : 1);
  SaveMatchStart();
}

void TeamSheet::SaveMatchStart() {
  // This order is shared with RestoreMatchStart, which reads the values back by index: 0..4 are
  // the settings and 5..9 the kick takers. A change here needs the same change there and in the
  // array's size.
  const int32_t settings[10] = {formationId,   mentality,     defenceTactic, attackTactic,  zeroWord,
                                kickTakers[0], kickTakers[1], kickTakers[2], kickTakers[3], kickTakers[4]};
  std::memcpy(savedSettings, settings, sizeof savedSettings);
  std::memcpy(savedTacticSwitches, tacticSwitches, sizeof savedTacticSwitches);
  for (TeamSheetPlayer& p : players) p.SaveMatchStart();
}

// Undoes a match from the snapshot alone, with no database access. Entries keep their present
// array order; each one takes back its own saved slot.
void TeamSheet::RestoreMatchStart() {
  forfeited = 0;
  formationId = savedSettings[0];
  mentality = savedSettings[1];
  defenceTactic = savedSettings[2];
  attackTactic = savedSettings[3];
  zeroWord = savedSettings[4];
  std::memcpy(kickTakers, savedSettings + 5, sizeof kickTakers);
  std::memcpy(tacticSwitches, savedTacticSwitches, sizeof tacticSwitches);
  std::memset(stats, 0, sizeof stats);
  outcome = 1;
  for (TeamSheetPlayer& p : players) p.RestartReset();
}

// Collects up to eleven players on the pitch, goalkeeper included, and sorts their indices by
// match attribute 15. Values 60, 75 and 60 at indices 0, 1 and 2 give the order 1, 0, 2. Unused
// places become -1.
int32_t TeamSheet::BuildShootoutOrder() {
  int32_t chosen[11];
  int32_t n = 0;
  const int32_t count = Count();
  for (int32_t i = 0; i < count && n < 11; ++i)
    if (players[i].slot < POSITION_SUB1 && !players[i].offPitch) chosen[n++] = i;
  // Best shot accuracy first; an insertion sort keeps equal players in entry order.
  for (int32_t i = 1; i < n; ++i) {
    const int32_t e = chosen[i];
    int32_t j = i;
    // The strict comparison stops at an equal value, which is what keeps equal players in entry
    // order.
    while (j > 0 && players[chosen[j - 1]].matchAttributes[15] < players[e].matchAttributes[15]) {
      chosen[j] = chosen[j - 1];
      --j;
    }
    chosen[j] = e;
  }
  for (int32_t i = 0; i < 11; ++i) shootoutOrder[i] = i < n ? players[chosen[i]].playerId : -1;
  shootoutCount = n;
  return n;
}

// Closes the gaps in place: kept never runs ahead of i, so no id is overwritten before it is read.
// An order 7, 9, 4 whose 9 has left the pitch becomes 7, 4, -1 with a count of 2.
int32_t TeamSheet::DropUnavailableShootoutKickers() {
  const int32_t count = shootoutCount < 0 ? 0 : shootoutCount > 11 ? 11 : shootoutCount;
  int32_t kept = 0;
  for (int32_t i = 0; i < count; ++i)
    if (IsOnPitch(shootoutOrder[i])) shootoutOrder[kept++] = shootoutOrder[i];
  for (int32_t i = kept; i < 11; ++i) shootoutOrder[i] = -1;
  shootoutCount = kept;
  return kept;
}

bool TeamSheet::IsOnPitch(int32_t id) const {
  const int32_t i = IndexOfPlayer(id);
  // Both tests are needed, because offPitch is kept apart from the slot and a player marked off
  // may still hold a pitch slot.
  return i >= 0 && players[i].slot < POSITION_SUB1 && !players[i].offPitch;
}

int32_t TeamSheet::GetShootoutKicker(int32_t i) const { return i >= 0 && i < 11 ? shootoutOrder[i] : -1; }
// The count is not changed, so an id written at or beyond shootoutCount is not reached by
// NextShootoutKicker.
void TeamSheet::SetShootoutKicker(int32_t i, int32_t id) {
  if (i >= 0 && i < 11) shootoutOrder[i] = id;
}
int32_t TeamSheet::NextShootoutKicker(int32_t n) const {
  if (shootoutCount <= 0 || shootoutCount > 11) return -1;
  const int32_t i = n % shootoutCount;
  // A C++ remainder keeps the sign of n, hence the correction: with five kickers, n = 12 gives
  // place 2 and n = -1 gives -1, then place 4.
  return shootoutOrder[i < 0 ? i + shootoutCount : i];
}

// Ids 5 and 7 both map to switch 4, with values 1 and 2. The result 7 lies one past the last
// switch, so callers must test for it before indexing. Either output pointer may be null.
void TeamSheet::MapTacticId(int32_t tacticId, int32_t* switchIndex, int32_t* value) {
  static const int32_t kSwitch[10] = {7, 0, 1, 2, 3, 4, 5, 4, 6, 7};
  static const int32_t kValue[10] = {0, 1, 1, 1, 1, 1, 1, 2, 1, 0};
  const bool known = tacticId >= 0 && tacticId < 10;
  if (switchIndex) *switchIndex = known ? kSwitch[tacticId] : 7;
  if (value) *value = known ? kValue[tacticId] : 0;
}

// Swaps whole entries, so the saved values travel with their player, but a pointer or index taken
// earlier may now mean someone else. Players with equal slots can change their relative order:
// slots 3, 3, 1 swap the first with the last.
void TeamSheet::SortBySlot() {
  const int32_t count = Count();
  for (int32_t i = 0; i + 1 < count; ++i)
    for (int32_t j = i + 1; j < count; ++j)
      if (players[j].slot < players[i].slot) {
        TeamSheetPlayer t(players[i]);
        players[i] = players[j];
        players[j] = t;
      }
}

void TeamSheet::ToggleQuickTactic(int32_t k) {
  if (k < 0 || k >= 8) return;
  const QuickTactic& q = quickTactics[k];
  if (q.switchIndex < 0 || q.switchIndex >= SHEET_TACTIC_SWITCHES) return;
  int32_t& s = tacticSwitches[q.switchIndex];
  // Any other value is replaced rather than cleared: with switch 4 at 2, toggling the entry of
  // value 1 sets 1, and toggling it again sets 0.
  s = s == q.value ? 0 : q.value;
}

// ---------------------------------------------------------------------------------------------------
// The two sheets and their special players

TeamSheet* TEAMSHEET_get(int side) { return side == 0 || side == 1 ? &matchTeams().sheets[side] : nullptr; }

// Beside the sheets rather than with the player: the simulation asks it dozens of times a tick, and here
// the sheet lookup folds into it.
TeamSheetPlayer* AiPlayer::Entry() const {
  // Null comes back for a player without a team, a side other than 0 or 1, or a sheet index
  // outside 0..49.
  if (!team) return nullptr;
  TeamSheet* sheet = TEAMSHEET_get(team->index);
  return sheet ? sheet->GetPlayer(sheetIndex) : nullptr;
}

bool TEAMSHEET_isForfeited(int side) {
  const TeamSheet* s = TEAMSHEET_get(side);
  return s && s->forfeited != 0;
}

void TEAMSHEET_reset(TeamSheet* sheet) {
  if (!sheet) return;
  // The match side closes the game database before it starts the match: a sheet that cannot be filled
  // again keeps the squad of its set-up and goes back to the state it had then.
  if (DB::GetGameDb() == nullptr) {
    sheet->RestoreMatchStart();
    return;
  }
  // Home or away is decided by address, so a sheet that is not the home one is filled as side 1.
  sheet->Reset(sheet == TEAMSHEET_get(0), sheet->teamId);
}

// Lowest score wins: four times the line distance plus the lane distance, less a thousandth of
// match attribute 0. For "ST" a "CF" at 70 scores -0.070, another "ST" at 80 scores -0.080 and
// wins, and a "CAM" at 90 scores 3.910. The attribute is a signed byte, so its share stays below
// one lane step and merely breaks ties. On an equal score the earlier entry stays.
int32_t TEAMSHEET_pickPlayer(int32_t team, int32_t positionCode, bool fromBench) {
  TeamSheet* sheet = TEAMSHEET_get(team);
  if (!sheet) return -1;
  const int32_t line = POSITION_line(positionCode);
  const int32_t lane = POSITION_lane(positionCode);
  const int32_t count = sheet->Count();
  float best = 100000.0f;
  int32_t id = -1;
  for (int32_t i = 0; i < count; ++i) {
    const TeamSheetPlayer& p = sheet->players[i];
    // Drops players outside the match squad, those substituted or about to be, those off the
    // pitch, and anyone whose preferred position is goalkeeper, wherever he plays now.
    if (p.slot > POSITION_SUB1 || p.substituted || p.substitutionPending || p.offPitch || p.preferredPosition == 0)
      continue;
    // Bench players have exactly POSITION_SUB1, so this keeps either the bench or the pitch, not
    // both.
    if (fromBench != (p.slot == POSITION_SUB1)) continue;
    const int32_t dl = POSITION_line(p.preferredPosition) - line;
    const int32_t dn = POSITION_lane(p.preferredPosition) - lane;
    const float score = static_cast<float>(4 * (dl < 0 ? -dl : dl) + (dn < 0 ? -dn : dn)) -
                        0.001f * static_cast<float>(p.matchAttributes[0]);
    if (score < best) {
      best = score;
      id = p.playerId;
    }
  }
  return id;
}

namespace {
// A missing id gives a null entry and counts as unable to play, so -1 from an earlier failed pick
// is tried again.
bool canPlay(TeamSheet* sheet, int32_t id) {
  const TeamSheetPlayer* p = sheet->FindPlayerById(id);
  return p && p->slot < POSITION_SUB1 && !p->offPitch;
}
}  // namespace

// A goalkeeper already captain stays, though the pick itself passes over goalkeepers.
// POSITION_SUB1 has line and lane -1, so a preferred "RB" scores 4 * 2 + 1 = 9 and an "ST" 4 * 4 +
// 3 = 19, before the tie-break. With nobody available the captain becomes -1.
void TEAMSHEET_validateCaptain(int32_t team) {
  TeamSheet* sheet = TEAMSHEET_get(team);
  if (sheet && !canPlay(sheet, sheet->captain)) sheet->captain = TEAMSHEET_pickPlayer(team, POSITION_SUB1, false);
}

void TEAMSHEET_validateKickTakers(int32_t team) {
  TeamSheet* sheet = TEAMSHEET_get(team);
  if (!sheet) return;
  // A separate flag is needed because -1 is also a valid outcome of the search; without it a
  // failed pick would be repeated for each taker.
  bool picked = false;
  int32_t replacement = -1;
  for (int32_t& taker : sheet->kickTakers) {
    if (canPlay(sheet, taker)) continue;
    if (!picked) {
      // Code 30 is "ST" in kPositions, so the player nearest to a central striker is chosen, and
      // he fills all the invalid places.
      replacement = TEAMSHEET_pickPlayer(team, 30, false);
      picked = true;
    }
    taker = replacement;
  }
}

namespace {
// The teams of the match set up last, for its line in the log.
int32_t g_setUpTeams[2] = {0, 0};
}  // namespace

// One line for the log: the teams' own names and the stadium's, as the database spells them.
void MATCH_printSetUp(bool played) {
  const int32_t home = g_setUpTeams[0], away = g_setUpTeams[1];
  if (!played) {
    PRINT_progress("Match skipped: %s against %s is not played (SKIP_BE)\n", DB::GetTeamName(home).c_str(),
                   DB::GetTeamName(away).c_str());
    return;
  }
  const DB::MatchSetupValues& v = DB::GetMatchDataProvider()->Values();
  // The set-up's name is the fallback; the database's spelling replaces it when exactly one row
  // matches and has the column.
  DB::Text stadium = v.stadiumName;
  if (DB::Interface* db = DB::GetGameDb()) {
    DB::ResultSetHandle rs = db->Query("stadiums").Where(DB::EqualsCondition("stadiumid", v.stadiumId)).Execute();
    if (rs.GetNumRows() == 1 && rs->GetRow(0).HasColumn("stadiumname")) stadium = rs->GetRow(0).GetString("stadiumname");
  }
  const TeamSheet* sheets = matchTeams().sheets;
  PRINT_progress("Match set-up: %s against %s at %s (%d and %d players), referee %s\n", DB::GetTeamName(home).c_str(),
              DB::GetTeamName(away).c_str(), stadium.c_str(), sheets[0].playerCount, sheets[1].playerCount,
              v.refereeName.empty() ? "none" : v.refereeName.c_str());
}

int32_t MATCH_getSheetsState() { return matchTeams().state; }
void MATCH_setSheetsState(int32_t state) { matchTeams().state = state; }
int32_t MATCH_getMatchValue() { return matchTeams().matchValue; }

void MATCH_loadTeams(const MatchTeamIds& ids) {
  MatchTeams& teams = matchTeams();
  teams.matchValue = ids.matchValue;
  teams.state = 2;
  int32_t home = ids.homeTeamId, away = ids.awayTeamId;
  GameDataInterface& data = GameDataInterface::Get();
  // Takes the ids by address and may change them, so the steps below use the local copies and not
  // ids.
  data.PrepareTeams(&home, &away);
  teams.sheets[0].Reset(true, home);
  teams.sheets[1].Reset(false, away);
  data.PickReferee(home, away);
  STATS_clearMatch();
  RULES_clearShootout();
  // The log line reads these, so they hold the ids as they stood after preparation.
  g_setUpTeams[0] = home;
  g_setUpTeams[1] = away;
}

// Changes the state alone; the sheets keep their contents and can still be read.
void MATCH_unloadTeams() { matchTeams().state = 3; }

// Statistics and shoot-out are cleared as in MATCH_loadTeams, but the teams, the match value and
// the sheets' state stay as they are.
void MATCH_restartTeams() {
  matchTeams().sheets[0].RestoreMatchStart();
  matchTeams().sheets[1].RestoreMatchStart();
  STATS_clearMatch();
  RULES_clearShootout();
}

