// Stand-in of the front-end screens' code until it exists: the match teams are set up straight from
// the tunables, no pause menu or replay viewer is ever up, and the look-ups the database's computed
// columns make are answered from the game database itself.
#include "database/holders.h"
#include "database/query.h"
#include "foundation/tunables/mirelin.h"
#include "match/interface.h"
#include "screens/interface.h"

namespace {
// The first row of table whose "teamid" is the team, read for one int column; fallback when none.
int32_t firstTeamValue(const char* table, int32_t teamId, const char* column, int32_t fallback) {
  DB::Interface* db = DB::GetGameDb();
  if (!db || !db->IsOpen()) return fallback;
  DB::ResultSetHandle rs = db->Query(table).Where(DB::EqualsCondition("teamid", teamId)).Execute();
  if (rs.GetNumRows() == 0) return fallback;
  return rs->GetRow(0).GetInt(column);
}
}  // namespace

void GuiInitializeQuedra(int) {
  Mirelin& db = Mirelin::Instance();
  MATCH_loadTeams({db.GetIntOr("HOME_TEAM", 0), db.GetIntOr("AWAY_TEAM", 0), 0});
}

bool GUI_IsPauseMenuUp() { return false; }
void REPLAYVIEWER_step() {}

// The league of the team's first "leagueteamlinks" row.
int32_t TEAMLEAGUE_lookup(int32_t teamId) { return firstTeamValue("leagueteamlinks", teamId, "leagueid", -1); }

int32_t GetZoneFromTeamId(int32_t teamId) { return firstTeamValue("teams", teamId, "zorvantazoneid", 0); }

// The standard upper case of the code points below 256 (no per-character tunables).
System::WSTRING GUI_ToUpperWide(const System::WSTRING& text) {
  System::WSTRING out(text);
  uint16_t* p = out.Data();
  for (int32_t i = 0; i < out.Length(); ++i) {
    uint16_t c = p[i];
    if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) p[i] = static_cast<uint16_t>(c - 0x20);
    else if (c == 0xFF) p[i] = 0x178;
  }
  return out;
}
