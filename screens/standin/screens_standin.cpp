// Stand-in of the front-end screens' code until it exists: the match teams are set up straight from
// the tunables, no replay viewer is ever up, and the look-ups the database's computed columns make are
// answered from the game database itself.
//
// The back-end menus are answered as a player pressing "continue" would answer them, after
// "STANDIN_MENU_FRAMES" logic frames: a period menu is closed (GuiResumeGame) and the match task's run
// ends (back-end exit code 1), so that the main loop starts the next period; at full time, and for the
// match-end, quit and drop menus, the match is left (exit code 2); any other menu is only closed.
//
// Two guards keep a run from hanging while the players' actions are stand-ins: a match whose clock has
// not moved for a minute of match time (nobody takes the kick-off, a stoppage that never ends) is left,
// and "STANDIN_MATCH_TICKS", when above 0, leaves the match after that many engine ticks.
#include <cstring>

#include "database/holders.h"
#include "database/query.h"
#include "foundation/system/mainloop_access.h"
#include "foundation/system/tunable.h"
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

// ---------------------------------------------------------------------------------------------------
// Back-end menus

namespace {

constexpr int32_t kStallSeconds = 60;

// The last back-end menu event and how long its menu has been up.
struct PauseState {
  bool menuUp;
  PauseMenuPayload menu;
  int32_t frames;
  bool announced;  // the match has been told how its menus are answered
};
PauseState g_pause{};

// Where the match clock stands, and the engine tick at which it last moved.
struct ClockWatch {
  int32_t period = -1;
  int32_t seconds = -1;
  int32_t secondTicks = -1;
  int32_t movedAt = 0;
};
ClockWatch g_watch;

Tunable<int32_t> kMenuFrames{"STANDIN_MENU_FRAMES", 0, "logic frames a back-end menu stays up before it is continued"};
Tunable<int32_t> kMatchTicks{"STANDIN_MATCH_TICKS", 0, "engine ticks after which the match is left (0: played out)"};

// The match's result stands: the last period has ended and the engine is in a match-over state.
bool fullTime() {
  const AiEngineState& e = g_aiEngine;
  return e.matchTick > 0 && e.gameState >= AI_GS_DRAW && e.gameState <= AI_GS_FORFEIT;
}

// True once the clock has stood still for kStallSeconds of match time.
bool clockStalled() {
  const AiEngineState& e = g_aiEngine;
  ClockWatch& w = g_watch;
  if (e.matchTick < w.movedAt || e.clock.currentPeriod != w.period || e.clock.periodSeconds != w.seconds ||
      e.clock.secondTicks != w.secondTicks) {
    w.period = e.clock.currentPeriod;
    w.seconds = e.clock.periodSeconds;
    w.secondTicks = e.clock.secondTicks;
    w.movedAt = e.matchTick;
    return false;
  }
  const int32_t rate = e.tickRate > 0 ? e.tickRate : 50;
  return e.matchTick - w.movedAt >= kStallSeconds * rate;
}

void leaveMatch(const char* why) {
  PRINT_progress("Match (stand-in): leaving after %d ticks: %s\n", g_aiEngine.matchTick, why);
  SHELL_mainLoop().SetExitCode(BE_EXIT_CONTINUE);
}

// "Continue" on the open menu.
void answerMenu() {
  const int32_t kind = g_pause.menu.kind;
  const bool over = fullTime();
  GuiResumeGame();
  if (kind == 5 && !over) {
    PRINT_progress("Match (stand-in): end of period %d after %d ticks\n", g_aiEngine.clock.currentPeriod + 1,
                g_aiEngine.matchTick);
    SHELL_mainLoop().SetExitCode(BE_EXIT_MATCH_OVER);
  } else if (kind == 5 || kind == 6) {
    leaveMatch("full time");
  } else if (kind == 1 || kind == 2) {
    leaveMatch(kind == 1 ? "quit" : "the other player is gone");
  }
}

void onPauseEvent(int32_t id, void* payload) {
  PauseMenuPayload menu{};
  if (payload) std::memcpy(&menu, payload, sizeof menu);
  // Only the kinds a menu has are kept; anything else reads as an ordinary pause.
  if (menu.kind < 0 || menu.kind > 6) menu.kind = 0;
  g_pause.menu = menu;
  g_pause.menuUp = id == MEV_MENU_OPEN;
  g_pause.frames = 0;
}

}  // namespace

void GUI_SubscribeMatchEvents() {
  MATCHEVENT_register(MEV_MENU_OPEN, sizeof(PauseMenuPayload), onPauseEvent);
  MATCHEVENT_register(MEV_MENU_CLOSE, sizeof(PauseMenuPayload), onPauseEvent);
  g_pause = PauseState{};
  g_watch = ClockWatch{};
}

bool GUI_IsPauseMenuUp() { return g_pause.menuUp; }

void GUI_ClosePauseMenu() {
  PauseMenuPayload close{g_pause.menu.kind, 0, 0, 0, g_pause.menu.resume};
  MATCHEVENT_fire(MEV_MENU_CLOSE, &close);
}

void GuiResumeGame() {
  if (g_pause.menu.resume != 0) MATCHEVENT_fire(MEV_RESUME_PLAY, nullptr);
  GUI_ClosePauseMenu();
}

// The screens' step in every back-end frame: the open menu is continued once its frames have passed,
// and the guards leave a match that does not move.
void REPLAYVIEWER_step() {
  MainLoopAccess& loop = SHELL_mainLoop();
  if (loop.ExitCode() != BE_EXIT_RUNNING) return;
  if (!g_pause.announced) {
    g_pause.announced = true;
    const int32_t cap = kMatchTicks.Get();
    if (cap > 0)
      PRINT_progress("Match (stand-in): no pause screens yet; menus are continued, the match ends at full time or after %d ticks\n",
                  cap);
    else
      PRINT_progress("Match (stand-in): no pause screens yet; menus are continued and the match is played to full time\n");
  }
  if (g_pause.menuUp) {
    g_pause.frames += 1;
    if (g_pause.frames > kMenuFrames.Get()) answerMenu();
    return;
  }
  const int32_t cap = kMatchTicks.Get();
  if (cap > 0 && g_aiEngine.matchTick >= cap) leaveMatch("STANDIN_MATCH_TICKS reached");
  else if (clockStalled()) leaveMatch("the clock has not moved for a minute of play");
}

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
