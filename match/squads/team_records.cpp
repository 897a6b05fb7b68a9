/*
 * Repairs a team's squad rows in the game database so that jersey numbers don't clash and the
 * captain and kick takers come from the starters. Each repair takes a team id, fetches the open
 * database through one helper, reads what it needs and writes corrections back with a separate
 * update query. Nothing is kept between calls, so the rows themselves are the sole state. Squad
 * rows can also be copied into fixed-size column arrays, which the jersey repair walks after
 * sorting.
 */
#include <cstring>

#include "database/holders.h"
#include "database/query.h"
#include "platform/core/sys.h"
#include "match/squads/team_sheet.h"

namespace {

// Null stands both for no database and for a closed one, so callers need a single test.
DB::Interface* gameDb() {
  DB::Interface* db = DB::GetGameDb();
  return db && db->IsOpen() ? db : nullptr;
}

// The squad with every player's joins, for sorting by the computed overall.
DB::QueryHandle squadQuery(DB::Interface& db) {
  return db.Query("teamplayerlinks").JoinOptional("players", "playerstats", "playerwrite");
}

// Outfield starters: "position" below 32 and above 0.
DB::AndCondition outfieldStarters(int32_t teamId) {
  // The bounds leave codes 1..31: 0 is the goalkeeper and 32 the first code off the pitch.
  return DB::AndCondition(DB::AndCondition(DB::EqualsCondition("teamid", teamId), DB::LessCondition("position", 32)),
                          DB::GreaterCondition("position", 0));
}

}  // namespace

void TEAMSHEET_readSquadColumns(const DB::ResultSet* result, SquadColumns* out) {
  if (!out) return;
  // Zeroed before the result is looked at, so a null result leaves an empty set rather than an old
  // count.
  out->count = 0;
  if (!result) return;
  int32_t rows = result->GetNumRows();
  if (rows > SQUAD_READ_MAX) {
    PRINT_alert("Squad read: %d rows, only the first %d are read\n", rows, SQUAD_READ_MAX);
    rows = SQUAD_READ_MAX;
  }
  for (int32_t i = 0; i < rows; ++i) {
    DB::Row row = result->GetRow(i);
    out->playerId[i] = row.GetInt("playerid");
    out->position[i] = row.GetInt("position");
    out->preferredPosition[i] = row.GetInt("preferredposition1");
    out->jerseyNumber[i] = row.GetInt("jerseynumber");
  }
  out->count = rows;
}

void TEAMSHEET_makeJerseyNumbersUnique(int32_t teamId) {
  DB::Interface* db = gameDb();
  if (!db) return;
  DB::ResultSetHandle squad = squadQuery(*db).Where(DB::EqualsCondition("teamid", teamId)).Execute();
  if (!squad) return;
  squad->SortBy("_overall");
  SquadColumns cols;
  TEAMSHEET_readSquadColumns(squad.Get(), &cols);
  // Asks the database afresh on each call, because cols is a snapshot that does not show the
  // numbers already changed by this loop.
  auto holders = [&](int32_t number) {
    return db->Query("teamplayerlinks")
        .Where(DB::AndCondition(DB::EqualsCondition("teamid", teamId), DB::EqualsCondition("jerseynumber", number)))
        .Count();
  };
  // Lowest overall first: of two players sharing a number, the weaker one moves.
  for (int32_t i = 0; i < cols.count; ++i) {
    const int32_t number = cols.jerseyNumber[i];
    // Of three players on 9 the first two move; when the third is reached he is the sole holder
    // and keeps it.
    if (holders(number) <= 1) continue;
    int32_t next = number;
    for (int32_t tries = 0; tries < 100; ++tries) {
      // Wraps within 0..99 and skips 0 and 1, so 2..99 can be given out: after 99 come 0 and 1,
      // both passed over, then 2. A hundred steps visit every number in that range once.
      next = (next + 1) % 100;
      if (next < 2) continue;
      if (holders(next) == 0) break;
    }
    if (next < 2 || holders(next) != 0) continue;  // every number taken
    db->Query("teamplayerlinks")
        .Where(DB::AndCondition(DB::EqualsCondition("teamid", teamId), DB::EqualsCondition("playerid", cols.playerId[i])))
        .Update(DB::IntFieldSetter("jerseynumber", next));
  }
}

// Takes the columns in order and replaces the first taker who is not an outfield starter by the
// starter with the highest shot accuracy. It then returns, so a second invalid column waits for
// another call.
void TEAMSHEET_validateDbKickTakers(int32_t teamId) {
  DB::Interface* db = gameDb();
  if (!db) return;
  DB::ResultSetHandle write = db->Query("teamwrite").Where(DB::EqualsCondition("teamid", teamId)).Execute();
  if (write.GetNumRows() == 0) return;
  static const char* const kTakers[4] = {"leftcornerkicktakerid", "rightcornerkicktakerid", "penaltytakerid",
                                         "kicktakerid"};
  DB::Row row = write->GetRow(0);
  for (const char* column : kTakers) {
    const int32_t id = row.GetInt(column);
    const int32_t count = db->Query("teamplayerlinks")
                              .Where(DB::AndCondition(outfieldStarters(teamId), DB::EqualsCondition("playerid", id)))
                              .Count();
    if (count != 0) continue;
    DB::ResultSetHandle starters = db->Query("teamplayerlinks").Join("players").Where(outfieldStarters(teamId)).Execute();
    if (starters.GetNumRows() > 0) {
      DB::ResultSet::SortKey key{"shotaccuracy", -1};
      starters->Sort(&key, 1);
      const int32_t best = starters->GetRow(0).GetInt("playerid");
      db->Query("teamwrite").Where(DB::EqualsCondition("teamid", teamId)).Update(DB::IntFieldSetter(column, best));
    }
    return;
  }
}

// Keeps a captain whose position is below 32, otherwise stores the starter with the highest
// overall. Unlike the kick takers' test there is no lower bound, so a goalkeeper may stay captain
// or be chosen.
void TEAMSHEET_validateDbCaptain(int32_t teamId) {
  DB::Interface* db = gameDb();
  if (!db) return;
  DB::ResultSetHandle write = db->Query("teamwrite").Where(DB::EqualsCondition("teamid", teamId)).Execute();
  if (write.GetNumRows() == 0) return;
  const int32_t captain = write->GetRow(0).GetInt("captain");
  DB::AndCondition starters(DB::EqualsCondition("teamid", teamId), DB::LessCondition("position", 32));
  const int32_t count =
      db->Query("teamplayerlinks").Where(DB::AndCondition(starters, DB::EqualsCondition("playerid", captain))).Count();
  if (count != 0) return;
  DB::ResultSetHandle squad = squadQuery(*db).Where(starters).Execute();
  if (squad.GetNumRows() == 0) return;
  DB::ResultSet::SortKey key{"_overall", -1};
  squad->Sort(&key, 1);
  const int32_t best = squad->GetRow(0).GetInt("playerid");
  db->Query("teamwrite").Where(DB::EqualsCondition("teamid", teamId)).Update(DB::IntFieldSetter("captain", best));
}
