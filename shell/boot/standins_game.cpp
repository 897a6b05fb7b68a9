// STAND-INS of the front-end framework, the match engine, the match presentation, the game audio, the
// scene renderer, the competitions, the online session and the database holders: the least the boot
// and the main loop rely on. Delete each group once its subsystem exists.
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/core/sys.h"
#include "platform/math/vmath.h"
#include "database/holders.h"
#include "shell/language/language.h"
#include "shell/boot/mainloop.h"
#include "shell/boot/neighbours.h"
#include "shell/boot/standin_game.h"
#include "foundation/system/fileio.h"
#include "shell/tasks/services.h"
#include "foundation/tunables/mirelin.h"

namespace {
int32_t g_feSteps = 0;
int32_t g_matchTicks = 0;
int g_padSides[8] = {2, 2, 2, 2, 2, 2, 2, 2};
uint32_t g_simrand = 1;
DB::Text g_stadiumName("?");
}  // namespace

// ---------------------------------------------------------------------------------------------------
// Front end: counts logic steps and starts the match after a set number.

void STANDIN_frontEndEnter() {
  g_feSteps = 0;
  PRINT_alert("Front end (stand-in): menus are not built yet; the match starts after %d frames\n",
              Mirelin::Instance().GetIntOr("STANDIN_FE_FRAMES", 50));
}

int32_t STANDIN_frontEndSteps() { return g_feSteps; }

void GUI_Update(int) {
  ++g_feSteps;
  FE_setReadyToRender(true);
  Mirelin& db = Mirelin::Instance();
  if (FE_isRunning() && g_feSteps >= db.GetIntOr("STANDIN_FE_FRAMES", 50)) {
    // What the set-up screens store: the teams, and the home team's stadium.
    int32_t home = db.GetIntOr("HOME_TEAM", 1);
    db.SetInt("HOME_TEAM", home);
    db.SetInt("AWAY_TEAM", db.GetIntOr("AWAY_TEAM", 2));
    int32_t stadium = 1;
    if (DB::Interface* game = STANDIN_gameDb()) {
      DB::ResultSetHandle rows = game->Query("teams").Where(DB::EqualsCondition("teamid", home)).Execute();
      if (rows.GetNumRows() == 1) stadium = rows->GetRow(0).GetInt("stadiumid");
      // The game database is closed during the match: its name is read now.
      DB::ResultSetHandle named = game->Query("stadiums").Where(DB::EqualsCondition("stadiumid", stadium)).Execute();
      g_stadiumName = named.GetNumRows() == 1 ? named->GetRow(0).GetString("stadiumname") : DB::Text("?");
    }
    db.SetInt("STADIUM", stadium);
    FE_setRunning(false);  // what the start-game script call does
  }
}

void GUI_Startup(int) {}
void GUI_Shutdown() {}
void GUI_InitializeQuedra(int) {}
void TOURNAMENT_beforeMatch() {}
void TOURNAMENT_afterPass() {}

void STANDIN_setPadSide(int pad, int side) {
  if (pad >= 1 && pad <= 7) g_padSides[pad] = side;
}
int STANDIN_padSide(int pad) { return pad >= 1 && pad <= 7 ? g_padSides[pad] : 2; }

// ---------------------------------------------------------------------------------------------------
// Match engine: counts ticks and leaves the back end after a set number.

namespace {

// A team's localised name (text 30,000,002 + 10 x team id).
System::STRING teamName(int32_t team) { return Language::Instance().GetText(30000002 + 10 * team); }

}  // namespace

void STANDIN_matchEnter() {
  g_matchTicks = 0;
  Mirelin& db = Mirelin::Instance();
  DB::Text stadium(g_stadiumName);
  if (DB::Interface* game = STANDIN_gameDb()) {
    DB::ResultSetHandle rows =
        game->Query("stadiums").Where(DB::EqualsCondition("stadiumid", db.GetIntOr("STADIUM", -1))).Execute();
    if (rows.GetNumRows() == 1) stadium = rows->GetRow(0).GetString("stadiumname");
  }
  PRINT_alert("Match (stand-in): the match engine is not built yet; %d ticks of %s against %s at %s, lighting %d, "
              "weather %d\n",
              db.GetIntOr("STANDIN_MATCH_TICKS", 150), teamName(db.GetIntOr("HOME_TEAM", 0)).c_str(),
              teamName(db.GetIntOr("AWAY_TEAM", 0)).c_str(), stadium.c_str(), db.GetIntOr("LIGHTING", 0),
              db.GetIntOr("OPTIONS/WEATHER", 0));
}

int32_t STANDIN_matchTicks() { return g_matchTicks; }

void AI_tick(int32_t, int32_t) {
  ++g_matchTicks;
  if (!BE_hasExitCode() && g_matchTicks >= Mirelin::Instance().GetIntOr("STANDIN_MATCH_TICKS", 150)) {
    PRINT_alert("Match (stand-in): full time after %d ticks\n", g_matchTicks);
    BE_setExitCode(BE_EXIT_CONTINUE);
  }
}

void SIMRAND_seed(uint32_t seed) { g_simrand = seed != 0 ? seed : 1; }
uint32_t SIMRAND_get() {
  // xorshift32: the match engine's own generator takes its place.
  g_simrand ^= g_simrand << 13;
  g_simrand ^= g_simrand >> 17;
  g_simrand ^= g_simrand << 5;
  return g_simrand;
}
void AICMD_allocBuffer() {}
void AICMD_open() {}
void AICMD_freeBuffer() {}
void MATCHEVENT_prepareMatch() {}
void GK_loadSaveTable() {}

// ---------------------------------------------------------------------------------------------------
// Presentation, audio, scene, online

void CAMERA_init() {}
void CAMERA_shutdown() {}
void REPLAY_reset() {}
namespace Audio {
void Init() {}
void InitDeferred() {}
void Shutdown() {}
void PrepareCrowd() {}
void EnterMatch() {}
void LeaveMatch() {}
void StopMusic() {}
}  // namespace Audio
void SGR_setMemoryBudget(int32_t) {}
void SGR_setWindowed(int) {}
void SGR_init() {}
void SGR_shutdown() {}
void SGSM_createSystemPools() {}
void SGSM_freeSystemPools() {}
void PRESSETTINGS_init() {}
void RM_init() {}
void RM_shutdown() {}
void FONTS_init() {}
void FONTS_reset() {}
void FONTS_setSlot(const char*, int) {}
void FONTS_commit() {}
void FONTS_releaseAll() {}
void KITCOLOURS_load() {}
void RM_prepareMatch() {}
void RM_enterMatch() {}
void RM_resumeSceneRender() {}
void RM_loadScene() {}
void RM_leaveMatch() {}
void RMOD_setUpMatch() {}
void MATCHASSETS_setUpKits() {}
void MATCHASSETS_setUpWorld() {}
namespace LoadingScreen {
void Start() {}
void Update() {}
void Stop() {}
}  // namespace LoadingScreen
void NetGame_Init() {}
void NetGame_Term() {}
void NetGame_Checkpoint() {}

DB::Interface* STANDIN_gameDb() { return DB::GetGameDb(); }

bool STANDIN_stadiumAllowsDusk(int32_t stadium) {
  DB::Interface* game = DB::GetGameDb();
  if (game == nullptr) return false;
  DB::ResultSetHandle rows = game->Query("stadiums").Where(DB::EqualsCondition("stadiumid", stadium)).Execute();
  if (rows.GetNumRows() != 1) return false;
  DB::Row row = rows->GetRow(0);
  return row.GetInt("hasovercast") == 1 || row.GetInt("hassunset") == 1;
}
