// Stand-in of the front-end screens' code until it exists: the match teams are set up straight from
// the tunables, no pause menu or replay viewer is ever up, and the look-ups the database's computed
// columns make are answered from the game database itself.
#include "database/holders.h"
#include "database/query.h"
#include "foundation/tunables/game_keys.h"
#include "match/interface.h"
#include "platform/core/sys.h"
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

// A team id from the tunables, which anyone can set: one that no database could hold is reported and
// read as no team, so that nothing computes with it.
int32_t teamTunable(const Tunable<int32_t>& key) {
  constexpr int32_t kMaxTeamId = 1000000;
  const int32_t id = key.Get();
  if (id >= 0 && id <= kMaxTeamId) return id;
  PRINT_alert("GuiInitializeQuedra - %s %d is not a team id (0 to %d): no team is set up\n", key.Key(), id, kMaxTeamId);
  return 0;
}

void GuiInitializeQuedra(int) { MATCH_loadTeams({teamTunable(kHomeTeam), teamTunable(kAwayTeam), 0}); }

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
