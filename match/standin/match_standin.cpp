// Stand-in of the parts of the match engine not built yet: the match set-up of the two teams, the team
// sheets and the human controllers' records. The set-up prints what the match would be; the sheets
// are absent and the controllers' records are plain storage. Delete each routine here as the match
// engine builds it.
#include <cstdint>

#include "database/holders.h"
#include "database/query.h"
#include "database/rows.h"
#include "foundation/tunables/mirelin.h"
#include "match/interface.h"
#include "platform/core/sys.h"
#include "shell/language/language.h"

namespace {

uint8_t g_controllers[AICMD_CONTROLLERS][CONTROLLER_RECORD_BYTES];

Mirelin& tunables() { return Mirelin::Instance(); }

// A team's localised name (text 30,000,002 + 10 x team id); "?" for an id whose text id does not exist.
System::STRING teamName(int32_t team) {
  const int64_t text = 30000002 + 10 * static_cast<int64_t>(team);
  if (text < 0 || text > INT32_MAX) return System::STRING("?");
  return Language::Instance().GetText(static_cast<int32_t>(text));
}

}  // namespace

// The game database is closed during the match: the stadium's name is read while the teams are set up.
void MATCH_loadTeams(const MatchTeamIds& ids) {
  DB::Text stadium("?");
  if (DB::Interface* game = DB::GetGameDb()) {
    DB::ResultSetHandle named =
        game->Query("stadiums").Where(DB::EqualsCondition("stadiumid", tunables().GetIntOr("STADIUM", -1))).Execute();
    if (named.GetNumRows() == 1) stadium = named->GetRow(0).GetString("stadiumname");
  }
  Mirelin& db = tunables();
  PRINT_alert("Match set-up (stand-in): no teams or players yet; %s against %s at %s, lighting %d, weather %d\n",
              teamName(ids.homeTeamId).c_str(), teamName(ids.awayTeamId).c_str(), stadium.c_str(),
              db.GetIntOr("LIGHTING", 0), db.GetIntOr("OPTIONS/WEATHER", 0));
}

void MATCH_restartTeams() {}

TeamSheet* TEAMSHEET_get(int) { return nullptr; }
void TEAMSHEET_reset(TeamSheet*) {}

// The stand-in controller keeps its input block at the start of its command block, so the command a
// tick sends carries the converted input.
uint8_t* CONTROLLER_get(int number) {
  return number >= 0 && number < AICMD_CONTROLLERS ? g_controllers[number] : nullptr;
}
uint8_t* CONTROLLER_getInputBlock(int number) {
  return number >= 0 && number < AICMD_CONTROLLERS ? g_controllers[number] + 8 : nullptr;
}
