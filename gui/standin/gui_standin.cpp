// Stand-in of the front-end framework until it exists: no menus. The front end runs
// "STANDIN_FE_FRAMES" logic steps (default 50) and then starts the match as the start-game script call
// would, with the teams and the home team's stadium that the set-up screens would store. The menu music
// starts as the title screen's script starts it.
#include "audio/game/interface.h"
#include "database/holders.h"
#include "database/query.h"
#include "foundation/system/mainloop_access.h"
#include "foundation/tunables/game_keys.h"
#include "foundation/tunables/mirelin.h"
#include "gui/interface.h"
#include "platform/core/sys.h"
#include "shell/language/console_texts.h"
#include "shell/language/language.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
int32_t g_steps = 0;
// Up to ten minutes of front end at 50 frames a second: the automatic exit waits for the paced front end,
// so a longer one would keep a headless run going for hours. The command line refuses more; a settings
// file's value is kept inside.
constexpr int32_t kMaxFrontEndFrames = 30000;
Tunable<int32_t> kFrontEndFrames{"STANDIN_FE_FRAMES", 50, TunableRange<int32_t>{0, kMaxFrontEndFrames}};
int32_t frontEndFrames() { return std::clamp(kFrontEndFrames.Get(), 0, kMaxFrontEndFrames); }
}  // namespace

void GUI_Startup(bool inMatch) {
  if (inMatch) return;
  g_steps = 0;
  Audio::StartMusic(1);
  char frames[16], line[256];
  std::snprintf(frames, sizeof frames, "%d", static_cast<int>(frontEndFrames()));
  const char* args[] = {frames};
  Language_Format(CONSOLE_TEXT_FRONT_END_STANDIN, "Front end (stand-in): menus are not built yet; the match starts after {0} frames",
                  line, sizeof line, args, 1);
  PRINT_progress("%s\n", line);
}

void GUI_Shutdown() {}

void GUI_Update(int) {
  ++g_steps;
  MainLoopAccess& loop = SHELL_mainLoop();
  loop.SetFrontEndReadyToRender(true);
  if (!loop.FrontEndRunning() || g_steps < frontEndFrames()) return;
  Mirelin& db = Mirelin::Instance();
  // Teams 1 and 2 unless the set-up chose others.
  int32_t home = kHomeTeam.Exists() ? kHomeTeam.Get() : 1;
  db.SetInt(kHomeTeam.Key(), home);
  db.SetInt(kAwayTeam.Key(), kAwayTeam.Exists() ? kAwayTeam.Get() : 2);
  int32_t stadium = 1;
  if (DB::Interface* game = DB::GetGameDb()) {
    DB::ResultSetHandle rows = game->Query("teams").Where(DB::EqualsCondition("teamid", home)).Execute();
    if (rows.GetNumRows() == 1) stadium = rows->GetRow(0).GetInt("stadiumid");
  }
  db.SetInt(kStadium.Key(), stadium);
  loop.SetFrontEndRunning(false);
}

void GUI_Render(bool) {}
void GUI_FrameStep() {}
void GUI_PrepareRender() {}
bool GUI_IsOverlayInput() { return false; }
void GUI_SetOverlayInput(bool) {}
void GUI_SetOnlineClientMouse(bool) {}
// There are no front-end texts to refresh yet.
void GUI_RefreshLanguageTexts() {}

namespace {
struct DrawingHook {
  const char* name;
  GuiDrawingHook draw;
};
constexpr int kDrawingHooks = 11;
DrawingHook g_drawingHooks[kDrawingHooks];
int g_drawingHookCount = 0;
}  // namespace

bool GUI_AddDrawingHook(const char* name, GuiDrawingHook draw) {
  if (!name) return false;
  for (int i = 0; i < g_drawingHookCount; ++i)
    if (std::strcmp(g_drawingHooks[i].name, name) == 0) {
      g_drawingHooks[i].draw = draw;
      return true;
    }
  if (g_drawingHookCount >= kDrawingHooks) return false;
  g_drawingHooks[g_drawingHookCount++] = {name, draw};
  return true;
}

GuiDrawingHook GUI_FindDrawingHook(const char* name) {
  for (int i = 0; name && i < g_drawingHookCount; ++i)
    if (std::strcmp(g_drawingHooks[i].name, name) == 0) return g_drawingHooks[i].draw;
  return nullptr;
}
