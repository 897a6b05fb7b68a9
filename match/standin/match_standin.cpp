// Stand-in of the match engine until it exists: no simulation. The match runs "STANDIN_MATCH_TICKS"
// ticks (default 150) and then leaves the back end with exit code 2, as the post-match "continue"
// would. The event bus, the command stream's controller records and the random generator do the least
// their callers rely on. Delete each routine here as the match engine builds it.
#include <cstring>

#include "database/holders.h"
#include "database/query.h"
#include "database/rows.h"
#include "foundation/system/mainloop_access.h"
#include "foundation/tunables/mirelin.h"
#include "match/interface.h"
#include "platform/core/sys.h"
#include "shell/language/language.h"

namespace {

AiMatchState g_matchState;
int32_t g_ticks = 0;
uint32_t g_simrand = 1;
DB::Text g_stadiumName("?");

constexpr int kEvents = 194;
constexpr int kHandlers = 7;
MATCHEVENT_HANDLER g_handlers[kEvents][kHandlers];
uint8_t g_payload[100];
int32_t g_payloadSize[kEvents];

uint8_t g_controllers[AICMD_CONTROLLERS][CONTROLLER_RECORD_BYTES];

Mirelin& tunables() { return Mirelin::Instance(); }

// A team's localised name (text 30,000,002 + 10 x team id).
System::STRING teamName(int32_t team) { return Language::Instance().GetText(30000002 + 10 * team); }

}  // namespace

AiMatchState& AI_getMatchState() { return g_matchState; }

// The game database is closed during the match: the stadium's name is read while the teams are set up.
void MATCH_loadTeams(const MatchTeamIds&) {
  g_stadiumName = DB::Text("?");
  DB::Interface* game = DB::GetGameDb();
  if (game == nullptr) return;
  DB::ResultSetHandle named =
      game->Query("stadiums").Where(DB::EqualsCondition("stadiumid", tunables().GetIntOr("STADIUM", -1))).Execute();
  if (named.GetNumRows() == 1) g_stadiumName = named->GetRow(0).GetString("stadiumname");
}

void AI_setCallbacks(AI_CALLBACK, AI_CALLBACK, AI_CALLBACK) {}

void AI_init(const AiInitObjects*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, void*) {
  g_ticks = 0;
  Mirelin& db = tunables();
  PRINT_alert("Match (stand-in): the match engine is not built yet; %d ticks of %s against %s at %s, lighting %d, "
              "weather %d\n",
              db.GetIntOr("STANDIN_MATCH_TICKS", 150), teamName(db.GetIntOr("HOME_TEAM", 0)).c_str(),
              teamName(db.GetIntOr("AWAY_TEAM", 0)).c_str(), g_stadiumName.c_str(), db.GetIntOr("LIGHTING", 0),
              db.GetIntOr("OPTIONS/WEATHER", 0));
}

void AI_matchStart() {}
void AI_restart() {}
void AI_reset() {}
void AI_halfStart() {}

int MATCH_getTickRate() {
  int rate = tunables().GetIntOr("GAME_SPEED", 50);
  switch (tunables().GetIntOr("OPTIONS/GAME_SPEED", 1)) {
    case 0: rate -= 4; break;
    case 2: rate += 4; break;
    case 3: rate += 8; break;
    default: break;
  }
  return rate;
}

void AI_tick(int32_t, int32_t) {
  ++g_ticks;
  MainLoopAccess& loop = SHELL_mainLoop();
  if (loop.ExitCode() == BE_EXIT_RUNNING && g_ticks >= tunables().GetIntOr("STANDIN_MATCH_TICKS", 150)) {
    PRINT_alert("Match (stand-in): full time after %d ticks\n", g_ticks);
    loop.SetExitCode(BE_EXIT_CONTINUE);
  }
}

void AI_setTacticsEnabled(int) {}
void AI_stepTacticsIdle() {}

// ---------------------------------------------------------------------------------------------------
// Event bus: up to seven handlers per event, called in registration order over one payload buffer.

int32_t MATCHEVENT_register(int32_t id, int32_t payloadSize, MATCHEVENT_HANDLER handler) {
  if (id < 0 || id >= kEvents || !handler) return 0;
  for (MATCHEVENT_HANDLER& h : g_handlers[id]) {
    if (h == handler || !h) {
      h = handler;
      if (payloadSize > g_payloadSize[id]) g_payloadSize[id] = payloadSize >= 100 ? 100 : payloadSize;
      return 1;
    }
  }
  return 0;
}

void MATCHEVENT_fire(int32_t id, void* payload) {
  if (id < 0 || id >= kEvents) return;
  if (payload && g_payloadSize[id] > 0) std::memcpy(g_payload, payload, static_cast<size_t>(g_payloadSize[id]));
  for (MATCHEVENT_HANDLER h : g_handlers[id]) {
    if (!h) break;
    h(id, payload || g_payloadSize[id] == 0 ? payload : g_payload);
  }
}

void MATCHEVENT_clearAll() {
  std::memset(g_handlers, 0, sizeof(g_handlers));
  std::memset(g_payloadSize, 0, sizeof(g_payloadSize));
}

void MATCHEVENT_prepareMatch() {}

// ---------------------------------------------------------------------------------------------------
// Command stream: nothing executes the commands yet.

void AICMD_allocBuffer() {}
void AICMD_open() {}
void AICMD_freeBuffer() {}
void AICMD_add(uint8_t, const void*, uint16_t) {}

// The stand-in controller keeps its input block at the start of its command block, so the command a
// tick sends carries the converted input.
uint8_t* CONTROLLER_get(int number) {
  return number >= 0 && number < AICMD_CONTROLLERS ? g_controllers[number] : nullptr;
}
uint8_t* CONTROLLER_getInputBlock(int number) {
  return number >= 0 && number < AICMD_CONTROLLERS ? g_controllers[number] + 8 : nullptr;
}

// ---------------------------------------------------------------------------------------------------
// Team sheets and the random generator

TeamSheet* TEAMSHEET_get(int) { return nullptr; }
void TEAMSHEET_reset(TeamSheet*) {}

void SIMRAND_seed(int32_t seed) { g_simrand = seed != 0 ? static_cast<uint32_t>(seed) : 1; }
int32_t SIMRAND_get() {
  // xorshift32: the match engine's own generator takes its place.
  g_simrand ^= g_simrand << 13;
  g_simrand ^= g_simrand >> 17;
  g_simrand ^= g_simrand << 5;
  return static_cast<int32_t>(g_simrand & 0xFFFF);
}
