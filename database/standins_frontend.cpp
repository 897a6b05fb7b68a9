// STAND-INS for the front-end screens, the profiles and the graphics libraries' random generator, until
// those subsystems exist. Each is a weak definition that the real routine
// replaces; delete this file when they have all landed.
#include "database/db.h"
#include "database/frontend_services.h"
#include "database/holders.h"

#define STANDIN __attribute__((weak))

namespace {
// The first row of table whose "teamid" is the team, read for one int column; fallback when none.
int32_t FirstTeamValue(const char* table, int32_t teamId, const char* column, int32_t fallback) {
  DB::Interface* db = DB::GetGameDb();
  if (!db || !db->IsOpen()) return fallback;
  DB::ResultSetHandle rs = db->Query(table).Where(DB::EqualsCondition("teamid", teamId)).Execute();
  if (rs.GetNumRows() == 0) return fallback;
  return rs->GetRow(0).GetInt(column);
}
}  // namespace

// Stand-in: the league of the team's first "leagueteamlinks" row.
STANDIN int32_t TEAMLEAGUE_lookup(int32_t teamId) { return FirstTeamValue("leagueteamlinks", teamId, "leagueid", -1); }

STANDIN int32_t GetZoneFromTeamId(int32_t teamId) { return FirstTeamValue("teams", teamId, "zorvantazoneid", 0); }

// Stand-in: the standard upper case of the code points below 256 (no per-character tunables).
STANDIN System::WSTRING GUI_ToUpperWide(const System::WSTRING& text) {
  System::WSTRING out(text);
  uint16_t* p = out.Data();
  for (int32_t i = 0; i < out.Length(); ++i) {
    uint16_t c = p[i];
    if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) p[i] = static_cast<uint16_t>(c - 0x20);
    else if (c == 0xFF) p[i] = 0x178;
  }
  return out;
}

// Stand-in: no profile has unlocked anything.
STANDIN bool ProfileManager::IsUnlocked(int32_t, int32_t) { return false; }

// Stand-in: a small linear congruential generator.
STANDIN uint32_t QvglMath_Random() {
  static uint32_t state = 0x2545F491u;
  state = state * 1664525u + 1013904223u;
  return state;
}
