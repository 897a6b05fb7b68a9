/*
 * Builds a match's set-up from the game database and, separately, turns player statistics into a
 * form rating. PrepareMatch comes first: it settles teams, stadium and lighting and stores the
 * bench size that the team sheets read. SetUpTeamSheet then fills one side, lends its sorted squad
 * to SetUpPlayer while the host creates entries, and records the side's league and globe ids.
 * FinishMatchSetUp needs those ids from both sides to choose a referee. Choices also travel
 * through the tunables, which are read and written along the way.
 */
#include "database/match_squads.h"

#include <cstdio>
#include <cstring>

#include "database/computed.h"
#include "database/holders.h"
#include "foundation/tunables/game_keys.h"
#include "foundation/tunables/mirelin.h"
#include "platform/core/sys.h"
#include "platform/math/vmath.h"

namespace DB {
namespace {

Mirelin& tunables() { return Mirelin::Instance(); }

Tunable<int32_t> kSoakAllTeamsStadiums{"SUPER_SOAK_ALL_TEAMS_STADIUMS"};
Tunable<int32_t> kSoakHomeTeamIndex{"SUPER_SOAK_HOME_TEAM_INDEX"};
Tunable<int32_t> kZone{"OPTIONS/ZONE"};
Tunable<int32_t> kBallType{"OPTIONS/BALL_TYPE"};
Tunable<int32_t> kSmallStadiumCapacity{"SMALL_STADIUM_MAXCAPACITY", 0, "stadiums below this capacity count as small"};
// A formation that replaces the team's own for the next match.
Tunable<int32_t> kHomeFormation{"HOME_FORMATION"};
Tunable<int32_t> kAwayFormation{"AWAY_FORMATION"};
// The rising score thresholds of the form ratings, as a list ("10, 20, ...").
Tunable<const char*> kGoalieFormList{"PLAYER/GOALIE_FORM_"};
Tunable<const char*> kPlayerFormList{"PLAYER/PLAYER_FORM_"};

Interface* gameDb() {
  Interface* db = GetGameDb();
  return db && db->IsOpen() ? db : nullptr;
}

// A column that may be null in the row (an optional join without a match): 0 then.
int32_t intOrZero(const Row& row, const char* column) { return row.IsNull(column) ? 0 : row.GetInt(column); }

// Clamping comes before the narrowing: 130 becomes 100, where a bare cast to int8_t would give
// -126.
int8_t clampAttribute(int32_t v) { return static_cast<int8_t>(v > 100 ? 100 : v < 0 ? 0 : v); }

// The attribute columns of a squad row in sheet order; null marks the constant 75. Handling and
// goalkeeper positioning sit in 32 and 33, the other way round from the attribute-name table.
const char* const kAttributeColumns[kSquadAttributes] = {
    "_*overall",          "_VATacceleration", "_VATaggression", nullptr,           "_VATbalance",
    "_VATballcontrol",    "_VATcrossing",     "_VATdribbling",  "_VATheading",     "_VATlongballs",
    "_VATmarking",        "_VATpace",         "_VATpassing",    "_VATreflexes",    "_VATrushing",
    "_VATshotaccuracy",   "_VATshotpower",    "_VATstamina",    "_VATstrength",    "_VATtackling",
    nullptr,              "_form",            "_VATleadership", nullptr,           nullptr,
    nullptr,              nullptr,            nullptr,          nullptr,           "_VATinjuryprone",
    nullptr,              "_VATplayercomposure", "_VAThandling", "_VATgkpositioning", "_VATcreativity",
    "_VATanticipation",   "_VATlongshotaccuracy"};

// The league level of a team's first league link, 1 for a league without a country, at most 3; 0 when
// the team has none.
int32_t leagueLevel(Interface& db, int32_t team) {
  ResultSetHandle rs = db.Query("leagueteamlinks").Join("leagues").Where(EqualsCondition("teamid", team)).Execute();
  if (rs.GetNumRows() == 0) return 0;
  Row row = rs->GetRow(0);
  int32_t level = row.GetInt("countryid") == 0 ? 1 : row.GetInt("level");
  return level > 3 ? 3 : level;
}

bool stageCounts(int32_t status) {
  return status == 1 || status == 2 || status == 3 || status == 4 || status == 7 || status == 8;
}

// Soak tests pick their own teams; only the first case changes the match being set up.
void soakTeams(Interface& db, MatchSetupHost& host, int32_t* home, int32_t* away) {
  // The cases run in order and later ones overwrite the team tunables of earlier ones, so the
  // mission case at the end wins when several are switched on.
  Mirelin& t = tunables();
  if (kSoakAllTeamsStadiums.Get() != 0) {
    ResultSetHandle rs = db.Query("leagueteamlinks").Where(LessCondition("leagueid", 400)).Execute();
    const int32_t rows = rs.GetNumRows();
    if (rows > 0) {
      // The sort gives the rows a fixed order, so that stepping the index from match to match
      // walks through the links one by one.
      rs->SortBy("teamid");
      int32_t i = kSoakHomeTeamIndex.Get();
      if (i < 0 || i >= rows) i = 0;
      // The index is kept as a cursor for the next match. With 3 rows it runs 0, 1, 2; the stored
      // 3 is then out of range and starts again at 0.
      t.SetInt(kSoakHomeTeamIndex.Key(), i + 1);
      *home = rs->GetRow(i).GetInt("teamid");
      *away = rs->GetRow(static_cast<int32_t>(static_cast<uint32_t>(host.Random()) % static_cast<uint32_t>(rows)))
                  .GetInt("teamid");
      t.SetInt(kHomeTeam.Key(), *home);
      t.SetInt(kAwayTeam.Key(), *away);
    }
  }
  if (kSuperSoakRandomTeams.Get() != 0) {
    int32_t h = kHomeTeam.Get(), a = kAwayTeam.Get();
    host.RandomTeams(&h, &a);
    t.SetInt(kHomeTeam.Key(), h);
    t.SetInt(kAwayTeam.Key(), a);
  }
  if (int32_t h = kSuperSoakHomeTeam.Get()) t.SetInt(kHomeTeam.Key(), h);
  if (int32_t a = kSuperSoakAwayTeam.Get()) t.SetInt(kAwayTeam.Key(), a);
  if (kDdMission.Get() == 1) {
    t.SetInt(kHomeTeam.Key(), host.ProfileTeam());
    t.SetInt(kAwayTeam.Key(), 111205);
    t.SetInt(kStadium.Key(), 103);
    t.SetInt(kLighting.Key(), 2);
    t.SetInt("OPTIONS/WEATHER_RAW", 1);
  }
}

}  // namespace

// The single provider is built on the first call and lives until the program ends; the free
// functions here reach the host through it.
MatchDataProvider* GetMatchDataProvider() {
  static MatchDataProvider provider;
  return &provider;
}

int32_t GetBenchSize() {
  MatchSetupHost* host = GetMatchDataProvider()->Host();
  const int32_t mode = host ? host->GameMode() : 0;
  if (mode == 0 || mode == 6) return kZone.Get() == 8 ? 12 : 7;
  if (mode == 1) return host->TournamentRegion() == 8 ? 12 : 7;
  return 7;
}

// The result runs from 0 to 2. In a tournament it is 0 when both teams' stages count, 1 for one
// team and 2 for none; otherwise league levels decide, with 2 as the answer when they cannot be
// had.
int32_t GetMatchCategory(int32_t homeTeam, int32_t awayTeam) {
  MatchSetupHost* host = GetMatchDataProvider()->Host();
  if (host && host->TournamentRunning()) {
    const bool h = stageCounts(host->StageStatus(homeTeam, 0));
    const bool a = stageCounts(host->StageStatus(awayTeam, 0));
    return h && a ? 0 : h || a ? 1 : 2;
  }
  if (host && host->PartySetUp()) return 2;
  Interface* db = gameDb();
  if (!db) return 2;
  const int32_t h = leagueLevel(*db, homeTeam);
  const int32_t a = leagueLevel(*db, awayTeam);
  // Rows: home level 1..3; columns: away level 1..3.
  static const int32_t kCategory[3][3] = {{2, 1, 0}, {1, 1, 0}, {1, 0, 0}};
  // Level 0 would index before the table. The table is not symmetric: home level 1 against away
  // level 3 gives 0, the reverse gives 1.
  if (h < 1 || a < 1) return 2;
  return kCategory[h - 1][a - 1];
}

void MatchDataProvider::PrepareMatch(int32_t* homeTeam, int32_t* awayTeam) {
  // A fresh start: an early return below leaves no values, league ids or globe ids of the previous
  // match behind.
  values_ = MatchSetupValues{};
  leagueId_[0] = leagueId_[1] = 0;
  globeId_[0] = globeId_[1] = 0;
  Interface* db = gameDb();
  if (!host_ || !db || !homeTeam || !awayTeam) return;
  Mirelin& t = tunables();
  // Stored now because SetUpTeamSheet and SetUpPlayer take the bench from values_, not from
  // GetBenchSize.
  values_.benchSize = GetBenchSize();
  values_.category = GetMatchCategory(*homeTeam, *awayTeam);
  // Soak tests may replace both teams through the pointers, so this has to precede the look-ups by
  // home team below.
  soakTeams(*db, *host_, homeTeam, awayTeam);

  // Stadium: the home team's own unless one was chosen; practice has two grounds of its own.
  int32_t stadium = kStadium.Get();
  ResultSetHandle homeRow = db->Query("teams").Where(EqualsCondition("teamid", *homeTeam)).Execute();
  const bool homeKnown = homeRow.GetNumRows() == 1;
  // -1 stands for no chosen stadium. The link is looked up by the team's asset id, not by its team
  // id.
  if (stadium == -1 && homeRow.GetNumRows() > 0) {
    const int32_t asset = homeRow->GetRow(0).GetInt("assetid");
    ResultSetHandle links = db->Query("teamstadiumlinks").Where(EqualsCondition("teamid", asset)).Execute();
    if (kPracticeMode.Get() != 0) {
      stadium = 38 + static_cast<int32_t>(MATH_rand() & 1u);
    } else if (links.GetNumRows() > 0) {
      stadium = links->GetRow(0).GetInt("stadiumid");
    }
    // Without a practice mode or a link this stays -1, and the capacity below comes from the
    // default unless exactly one stadium row matches.
    t.SetInt(kStadium.Key(), stadium);
  }
  if (kPracticeMode.Get() > 0) {
    // One draw sets both: ground 38 goes with lighting 0 and ground 39 with lighting 1. This
    // overrides a stadium chosen earlier.
    const int32_t r = static_cast<int32_t>(MATH_rand() & 1u);
    stadium = 38 + r;
    t.SetInt(kStadium.Key(), stadium);
    t.SetInt(kLighting.Key(), r);
  }
  values_.stadiumId = stadium;

  values_.ballType = kBallType.Get();
  if (homeRow.GetNumRows() > 0) values_.adboardId = homeRow->GetRow(0).GetInt("adboardid");

  ResultSetHandle stadiumRow = db->Query("stadiums").Where(EqualsCondition("stadiumid", stadium)).Execute();
  const bool oneStadium = stadiumRow.GetNumRows() == 1;
  values_.capacity = oneStadium ? stadiumRow->GetRow(0).GetInt("capacity") : kDefaultStadiumCapacity;
  values_.smallStadium = values_.capacity < kSmallStadiumCapacity.Get() ? 1 : 0;
  if (homeKnown) {
    ResultSetHandle links = db->Query("teamstadiumlinks").Where(EqualsCondition("teamid", *homeTeam)).Execute();
    values_.homeStadium = links.GetNumRows() > 0 && links->GetRow(0).GetInt("stadiumid") == stadium ? 1 : 0;
  }
  // Dusk light needs a stadium that has it.
  const bool dusk = oneStadium && (stadiumRow->GetRow(0).GetInt("hasovercast") == 1 ||
                                   stadiumRow->GetRow(0).GetInt("hassunset") == 1);
  // Lighting 1 is the dusk setting; it falls back to 0 and the weather is reset with it, even
  // where the practice draw gave 1.
  if (!dusk && kLighting.Get() == 1) {
    t.SetInt("OPTIONS/WEATHER_RAW", 2);
    t.SetInt("OPTIONS/WEATHER", 0);
    t.SetInt(kLighting.Key(), 0);
  }
  values_.stadiumName = GetStadiumName(stadium);
  values_.tournamentFriendly = host_->TournamentRunning() && host_->NextMatchFriendly() ? 1 : 0;
  if (!host_->OnlineConnected()) t.SetInt("TIEMODE", 3);
}

bool MatchDataProvider::SetUpTeamSheet(SquadTeamData* out, int32_t team, int32_t side) {
  if (!out) return false;
  *out = SquadTeamData{};
  // Set before the checks, so a refused call still leaves a sheet that names the team and reports
  // it short of players.
  out->teamId = team;
  out->shortOfPlayers = 1;
  Interface* db = gameDb();
  if (!host_ || !db || (side != 0 && side != 1)) return false;
  const int32_t bench = values_.benchSize;
  // This runs before the squad is read, so that positions it may change are in the rows sorted
  // below.
  host_->AutoSelectLineup(team, bench);

  ResultSetHandle squad = db->Query("teamplayerlinks")
                              .JoinOptional("players", "playerstats", "playerwrite", "dna")
                              .Where(EqualsCondition("teamid", team))
                              .Execute();
  // SetUpPlayer relies on this order: rows 0 to 10 are the first eleven, then comes the bench,
  // then the rest.
  if (squad) squad->SortBy("position");
  out->injuredCount = db->Query("teamplayerlinks")
                          .Join("playerstats")
                          .Where(AndCondition(EqualsCondition("teamid", team), GreaterCondition("injurydaysout", 0)))
                          .Count();
  out->suspendedCount = db->Query("teamplayerlinks")
                            .Join("playerstats")
                            .Where(AndCondition(EqualsCondition("teamid", team), GreaterCondition("_red", 0)))
                            .Count();
  const int32_t available =
      db->Query("teamplayerlinks")
          .JoinOptional("players", "playerstats", "playerwrite")
          .Where(AndCondition(AndCondition(EqualsCondition("teamid", team), EqualsCondition("_red", 0)),
                              EqualsCondition("_injury", 0)))
          .Count();
  // The eleven plus the bench must be exceeded: with a bench of 7, 18 available players are still
  // short and 19 are not.
  out->shortOfPlayers = bench + 11 >= available ? 1 : 0;

  // A squad longer than the sheet is cut at the sheet's size.
  int32_t rows = squad.GetNumRows();
  const int32_t capacity = host_->SheetCapacity();
  if (rows > capacity) {
    PRINT_alert("Match set-up: team %d has %d players; the sheet takes the first %d\n", team, rows, capacity);
    rows = capacity;
  }
  // Lent to SetUpPlayer for the CreateEntry calls and released right after; once it is released,
  // SetUpPlayer finds no squad and returns false.
  squad_ = squad;
  squadSide_ = side;
  for (int32_t i = 0; i < rows; ++i) host_->CreateEntry(side, i, squad->GetRow(i).GetInt("playerid"));
  squad_ = ResultSetHandle();
  squadSide_ = -1;
  out->playerCount = rows;

  ResultSetHandle teamRows = db->Query("teams").Join("teamwrite").Where(EqualsCondition("teamid", team)).Execute();
  ResultSetHandle plain = db->Query("teams").Where(EqualsCondition("teamid", team)).Execute();
  if (plain.GetNumRows() > 0) out->assetId = plain->GetRow(0).GetInt("assetid");
  // The asset id has to be known first, since the league link is found by it rather than by the
  // team id.
  ResultSetHandle league = db->Query("leagueteamlinks").Where(EqualsCondition("teamid", out->assetId)).Execute();
  out->leagueId = league.GetNumRows() > 0 ? league->GetRow(0).GetInt("leagueid") : 0;
  // A database without the team's written settings still names the team from its own row.
  const ResultSetHandle& teamRow = teamRows.GetNumRows() > 0 ? teamRows : plain;
  if (teamRow.GetNumRows() > 0) {
    Row row = teamRow->GetRow(0);
    out->name = row.GetString("_teamname10");
    out->shortName = row.GetString("_teamname5");
    out->speechCountry = row.GetInt("speechcountryid");
    out->genericBanner = row.GetInt("genericbanner") == 0 ? 1 : 0;
    out->rowTeamId = row.GetInt("teamid");
    out->chemistry = row.GetInt("_teamchemistry");
    out->captain = row.GetInt("captain");
    out->formation = row.GetInt("formationid");
    out->mentality = row.GetInt("teammentality") - 1;
    out->defenceTactic = row.GetInt("defensetactic1");
    out->attackTactic = row.GetInt("attacktactic1");
    static const char* const kTactics[6] = {"attacktactic1",  "attacktactic2",  "attacktactic3",
                                            "attacktactic4",  "defensetactic1", "defensetactic2"};
    for (int32_t k = 0; k < 6; ++k) out->tacticIds[k] = row.GetInt(kTactics[k]);
    out->transfersIn = intOrZero(row, "numtransfersin");
  }
  ResultSetHandle globe = db->Query("teamglobes").Where(EqualsCondition("teamid", team)).Execute();
  if (globe.GetNumRows() > 0) out->globeId = globe->GetRow(0).GetInt("globeid");
  out->ballType = kBallType.Get();
  out->ratingHalf = GetTeamRatingLevel(team) / 2;
  ResultSetHandle write = db->Query("teamwrite").Where(EqualsCondition("teamid", team)).Execute();
  if (write.GetNumRows() > 0) {
    Row row = write->GetRow(0);
    out->takers[0] = row.GetInt("leftcornerkicktakerid");
    out->takers[1] = row.GetInt("rightcornerkicktakerid");
    out->takers[2] = row.GetInt("kicktakerid");
    out->takers[3] = row.GetInt("penaltytakerid");
  }
  const Tunable<int32_t>& formation = side == 0 ? kHomeFormation : kAwayFormation;
  // Testing for existence rather than for a non-zero value lets formation 0 be forced too; it
  // follows the row read so that it wins.
  if (formation.Exists()) out->formation = formation.Get();
  // Kept per side until FinishMatchSetUp compares the two teams for the referee.
  leagueId_[side] = out->leagueId;
  globeId_[side] = out->globeId;
  return true;
}

bool MatchDataProvider::SetUpPlayer(int32_t index, int32_t side, int32_t playerId, SquadPlayerData* out) {
  // The index is a row of the sorted squad. On refusal the caller's data is left untouched.
  if (!out || !squad_ || index < 0 || index >= squad_.GetNumRows()) return false;
  *out = SquadPlayerData{};
  Row row = squad_->GetRow(index);
  out->playerId = playerId;
  out->side = side;
  out->morale = row.GetInt("_morale");
  out->fatigue = row.GetInt("_fatigue");
  out->transferDone = intOrZero(row, "transferdone");
  out->preferredPosition = row.GetInt("preferredposition1");
  const int32_t bench = values_.benchSize;
  int32_t slot = row.GetInt("position");
  // Slots 32 and 33 mark bench and remainder, so a starter holding one gets the preferred position
  // instead. With a bench of 7, rows 11 to 17 get 32 and rows from 18 on get 33.
  if (index < 11) {
    if (slot > 31) slot = out->preferredPosition;
  } else {
    slot = index < bench + 11 ? 32 : 33;
  }
  out->slot = slot;
  out->jerseyNumber = row.GetInt("jerseynumber");
  if (Interface* db = gameDb()) {
    ResultSetHandle player = db->Query("players").Where(EqualsCondition("playerid", playerId)).Execute();
    if (player.GetNumRows() > 0) out->assetId = player->GetRow(0).GetInt("assetid");
  }
  out->name = row.GetString("_name");
  out->fullName = row.GetString("_fullname");
  out->surname = row.GetString("surname");
  out->originalName = row.GetInt("originalname") != 0 ? 1 : 0;
  // The column may be missing from the file or null in an unmatched optional join; both leave face
  // at its default.
  if (row.HasColumn("dna") && !row.IsNull("dna")) out->face = row.GetString("dna");
  out->leftFooted = row.GetInt("preferredfoot") == 1 ? 1 : 0;
  out->disableStarHead = row.GetInt("disablestarhead") != 0 ? 1 : 0;
  out->superstar = row.GetInt("superstarplayer") != 0 ? 1 : 0;
  char column[32];
  for (int32_t k = 0; k < 5; ++k) {
    std::snprintf(column, sizeof column, "accessorycolor%d", k + 1);
    out->accessoryColor[k] = row.GetInt(column);
    std::snprintf(column, sizeof column, "accessoryid%d", k + 1);
    out->accessoryId[k] = row.GetInt(column);
  }
  out->legType = row.GetInt("legtypeid");
  out->shoeColor = row.GetInt("shoecolor");
  out->sleeveLength = row.GetInt("sleevelength");
  out->weight = row.GetInt("weight");
  out->height = row.GetInt("height");
  out->age = row.GetInt("_age");
  out->faceType = row.GetInt("facetypeid");
  out->hairType = row.GetInt("hairtypeid");
  out->lowMedHairType = row.GetInt("lowmedhairtypeid");
  out->hairColor = row.GetInt("haircolorid");
  out->facialHairStyle = row.GetInt("facialhairstyleid");
  out->bodySize = row.GetInt("bodysizecode");
  for (int32_t k = 0; k < kSquadAttributes; ++k)
    out->attributes[k] = clampAttribute(kAttributeColumns[k] ? row.GetInt(kAttributeColumns[k]) : 75);
  // A database without the column has no stars; bits the match does not know are dropped.
  if (row.HasColumn("starabilities")) out->starAbilities = static_cast<uint8_t>(intOrZero(row, "starabilities") & kStarAbilityAll);
  out->goals = intOrZero(row, "goals");
  out->celebration = row.GetInt("celebration");

  CompetitionPlayerStats stats;
  // In game mode 1 the competition's own record, when it loads, replaces the fatigue and transfer
  // flag taken from the row, so this must come after them.
  if (host_ && host_->GameMode() == 1 && host_->LoadPlayerStats(playerId, &stats)) {
    out->fromCompetition = true;
    out->fatigue = stats.fatigue;
    out->injuryType = stats.injuryType;
    out->injured = stats.injuryType != 0 ? 1 : 0;
    out->competitionGoals = stats.goals;
    out->transferDone = stats.appearances == 0 ? 1 : 0;
    out->suspended = stats.suspended > 0 ? 1 : 0;
    // An odd count sets the flag: 1 or 3 cards give 1, 2 cards give 0.
    out->yellowCard = (stats.yellowCards & 1) != 0 ? 1 : 0;
  }
  return true;
}

// The result is the host's profile flag, not a sign of success: false can also follow a complete
// set-up.
bool MatchDataProvider::FinishMatchSetUp(int32_t homeTeam, int32_t awayTeam) {
  Interface* db = gameDb();
  if (!host_ || !db) return false;
  // Needs at least one row, since the remainder divides by the row count; the callers below test
  // that. The unsigned casts keep the index from going negative.
  auto randomRow = [&](const ResultSetHandle& rs) {
    return rs->GetRow(static_cast<int32_t>(static_cast<uint32_t>(host_->Random()) %
                                           static_cast<uint32_t>(rs.GetNumRows())));
  };
  // -1 means none yet. The search goes from the shared country to international referees, then to
  // the first row of the table, and stays at -1 when that is empty too.
  int32_t referee = -1;
  // Club teams of one country get a referee of that country; national teams an international one.
  if (leagueId_[0] != 78 && leagueId_[1] != 78 && globeId_[0] == globeId_[1]) {
    ResultSetHandle rs = db->Query("refereecountrylinks").Where(EqualsCondition("countryid", globeId_[0])).Execute();
    if (rs.GetNumRows() > 0) referee = randomRow(rs).GetInt("refereeid");
  }
  if (referee < 0) {
    ResultSetHandle rs = db->Query("referees").Where(EqualsCondition("isinternationalreferee", 1)).Execute();
    if (rs.GetNumRows() > 0) {
      referee = randomRow(rs).GetInt("refereeid");
    } else {
      ResultSetHandle all = db->Query("referees").Execute();
      if (all.GetNumRows() > 0) referee = all->GetRow(0).GetInt("refereeid");
    }
  }
  if (kDemoVar.Get() != 0) referee = 12;
  values_.refereeId = referee;
  if (referee >= 0) {
    ResultSetHandle rs = db->Query("referees").Where(EqualsCondition("refereeid", referee)).Execute();
    if (rs.GetNumRows() > 0) {
      Row row = rs->GetRow(0);
      values_.refereeHeadId = row.GetInt("refereeheadid");
      values_.refereeName = row.GetString("firstname");
      values_.refereeName.Append(" ");
      Text surname = row.GetString("surname");
      values_.refereeName.Append(surname.c_str(), surname.size());
    }
  }
  const int32_t teams[2] = {homeTeam, awayTeam};
  for (int32_t s = 0; s < 2; ++s)
    for (int32_t k = 0; k < 3; ++k) values_.stageStatus[s][k] = host_->StageStatus(teams[s], k);
  values_.final = host_->TournamentRegion() == 8 && host_->TournamentStage() == 6 ? 1 : 0;
  values_.profileFlag = host_->ProfileFlagClear() ? 1 : 0;
  return values_.profileFlag != 0;
}

// ---------------------------------------------------------------------------------------------------
// Form rating

namespace {

// The form score's constants: F[0..7] minutes thresholds, F[4..13] what the third statistic adds
// (its index overlaps the thresholds), F[9] the kick bonus threshold, F[10] the penalty for a large
// gap between the first two statistics, F[11] the bonus for the seventh.
constexpr int32_t kForm[14] = {10, 20, 30, 45, 60, 75, 85, 90, 2, 20, 10, 5, 8, 12};

// The factor for the half length: 2, 4, 6, 8 and 10 minutes; shorter halves count as 2 minutes,
// longer ones as 10.
float halfFactor(int32_t halfSeconds) {
  static const float kFactor[5] = {2.0f, 1.5f, 1.0f, 0.8f, 0.6f};
  // Rounds down to whole two-minute steps: 300 seconds give i = 2 and a factor of 1.5, 360 seconds
  // give 3 and 1.0.
  int32_t i = halfSeconds / 120;
  if (i < 1) i = 1;
  if (i > 5) i = 5;
  return kFactor[i - 1];
}

// Drops the fraction towards zero, so a count of 7 at factor 0.8 scores as 5.
int32_t trunc(float x) { return static_cast<int32_t>(x); }

}  // namespace

// Statistics multiplied by k are scaled so that short and long halves compare. Slot 0 has its own
// formula, and both end at a floor of 1, which GetPlayerFormRating depends on.
int32_t GetPlayerFormScore(const FormStats& s) {
  const float k = halfFactor(s.halfSeconds);
  const int32_t* st = s.stat;  // st[n - 1] is stat n
  if (s.slot == 0) {
    const int32_t b = trunc(st[11] * k);
    // With 6 in st[11] at factor 1.0, 0 in st[12] and sheetFlag 0, the score is 25 + 24 + 20 + 20
    // = 89.
    int32_t v = 25 - 5 * st[12] + 4 * b;
    if (b > 10) v += 20;
    if (st[12] == 0) v += 20;
    if (s.sheetFlag == 0) v += 20;
    return v < 1 ? 1 : v;
  }
  int32_t v = s.started ? 10 : 30;
  if (s.minutes > kForm[7]) {
    v += 40;
  } else {
    static const int32_t kMinutes[8] = {15, 20, 25, 30, 40, 0, -5, -125};
    // The index stops at the first threshold the minutes do not exceed: 40 passes 10, 20 and 30,
    // stops at 45 and adds kMinutes[3], which is 30.
    int32_t i = 0;
    while (i < 7 && s.minutes > kForm[i]) ++i;
    v += kMinutes[i];
  }
  v += st[2] >= 0 && st[2] < 9 ? kForm[4 + st[2]] : kForm[13];
  static const int32_t kStat4[4] = {0, -5, -125, -200};
  v += st[3] >= 4 || st[3] < 0 ? -250 : kStat4[st[3]];
  const int32_t b = trunc(st[4] * k);
  v += b;
  if (b > kForm[9]) v += 5;
  const int32_t a = trunc(st[0] * k);
  v += 2 * a + (a > 15 ? 5 : 0);
  const int32_t c = trunc(st[1] * k);
  v += 5 * c + (c > 15 ? 10 : 0);
  // The gap is taken from the unscaled statistics: 20 against 3 costs 17, plus 10 for a gap above
  // 15. A negative gap raises the score.
  v -= st[0] - st[1];
  if (st[0] - st[1] > 15) v -= kForm[10];
  v += 3 * st[9] + (st[9] > 15 ? 5 : 0);
  v += st[6] + (st[6] > 15 ? kForm[11] : 0);
  // The eighth and ninth statistics beyond their tables count as their last entries.
  static const int32_t kStat9[7] = {0, 35, 120, 240, 360, 480, 600};
  static const int32_t kStat8[2] = {0, 5};
  const int32_t s9 = st[8] < 0 ? 0 : st[8] > 6 ? 6 : st[8];
  const int32_t s8 = st[7] < 0 ? 0 : st[7] > 1 ? 1 : st[7];
  const int32_t f = trunc(st[5] * k);
  v += 3 * f - kStat9[s9] - kStat8[s8] + (f > 60 ? 10 : 0);
  v += 5 * st[10] + (st[10] > 15 ? 10 : 0);
  if (s.sheetFlag == 0) v += 25;
  return v < 1 ? 1 : v;
}

float GetPlayerFormRating(const FormStats& s) {
  const int32_t score = GetPlayerFormScore(s);
  const char* key = (s.slot == 0 ? kGoalieFormList : kPlayerFormList).Key();
  int32_t list[9];
  for (int32_t i = 0; i < 9; ++i) list[i] = tunables().GetListInt(key, i, -1, nullptr);
  // A list that does not rise strictly from a positive first element is refused.
  bool valid = list[0] > 0;
  for (int32_t i = 1; i < 9 && valid; ++i)
    if (list[i] != -1 && list[i] <= list[i - 1]) valid = false;
  // -1 may fill only the tail: 10, -1, 30 is refused, because interpolation would otherwise start
  // from -1.
  for (int32_t i = 1; i < 9 && valid; ++i)
    if (list[i - 1] == -1 && list[i] != -1) valid = false;
  // With no thresholds left, no element reaches a score of at least 1, so level stays 100 and the
  // rating is 5.0. A list that does not exist ends here without the message.
  if (!valid) {
    if ((s.slot == 0 ? kGoalieFormList : kPlayerFormList).Exists()) PRINT_alert("Form rating: the list %s does not rise strictly; ignored\n", key);
    for (int32_t& e : list) e = -1;
  }
  int32_t level = 100;
  int32_t previous = 0;
  for (int32_t i = 1; i <= 9; ++i) {
    const int32_t e = list[i - 1];
    if (e >= score) {
      // Linear between neighbouring thresholds: with 10, 20, 30 and a score of 25, i is 3 and
      // level is 30 + 5 * 10 / 10 = 35, a rating of 1.75. The strict rise keeps the divisor above
      // zero.
      level = 10 * i + (score - previous) * 10 / (e - previous);
      break;
    }
    previous = e;
  }
  return static_cast<float>(level) * 0.05f;
}

}  // namespace DB
