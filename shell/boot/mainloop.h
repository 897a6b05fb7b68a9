// The game's main routine: boot, start-up loading, then the front end (menus) and the match in turn
// until the user leaves, and the shutdown. Front end and match meet only through tunables, the match
// engine's team sheets, and the flags and codes kept here.
#pragma once

#include <cstdint>

#include "foundation/system/mainloop_access.h"

// ---------------------------------------------------------------------------------------------------
// Flags and codes

void FE_setRunning(bool running);
bool FE_isRunning();
// Clears the running flag and sets the quit flag: the main loop ends after this front end.
void FE_requestQuit();
bool FE_quitRequested();
void FE_setReadyToRender(bool ready);
bool FE_isReadyToRender();
bool FE_isOnlineFrontEndUp();

// Back-end exit codes: BE_EXIT_* in foundation/system/mainloop_access.h.
void BE_setExitCode(int code);
int BE_getExitCode();
bool BE_hasExitCode();
bool BE_didUserQuit();
bool BE_didForfeit();
// Quit the front end and leave the match with exit code 4.
void GAME_requestExit();
int GAME_entryCount();
// The match engine's game mode ("OPTIONS/GAMEMODE").
int GAME_getGameMode();

// ---------------------------------------------------------------------------------------------------
// What runs a front end and a match. The default runs a FrontEndTask and a MatchTask under
// GameTask::Run; tests install their own.
class MainLoopTasks {
 public:
  virtual ~MainLoopTasks() = default;
  virtual void RunFrontEnd() = 0;
  // Runs one match task; answers the exit code it ended with.
  virtual int RunMatch() = 0;
};
// nullptr restores the default.
void MAINLOOP_setTasks(MainLoopTasks* tasks);
// The flags and codes above as the layers below reach them (installed by GAME_installLinks).
MainLoopAccess* MAINLOOP_access();
// Flags, codes and the entry counter back to their state before the first pass, with the boot's links
// installed (tests).
void MAINLOOP_reset();

// ---------------------------------------------------------------------------------------------------
// Phases

void FE_enter();
bool FE_run();
void FE_leave();
void BE_enter();
// Runs match tasks until one ends with a code other than 1 (again) or 6 (fresh match set-up first);
// true when the match asked to leave the game.
bool BE_runLoop();
void BE_leave();

// One pass of the main loop (front end, then the match unless skipped); true when the loop ends.
bool GAME_mainLoopPass();
// The passes until the loop ends; answers the number of passes.
int GAME_mainLoop();
// Everything before the main loop: the boot, the system settings, the resident match data, the
// systems, the command stream and the match systems; false when the boot failed.
bool GAME_startUp();
// The whole program after the entry point. Returns only when the boot failed (its answer, false);
// otherwise the process ends through the exit list after the shutdown.
int GAME_main();
void GAME_shutdown();
void GAME_initMatchSystems();
void GAME_shutdownMatchSystems();

// ---------------------------------------------------------------------------------------------------
// Steps with their own rules

// What the front-end task runs before each frame, ahead of the frame limiter: the online front end while
// it is up, the lost-connection notice.
void FE_preFrame();
// The front end's 3-D player view turned by pad sticks and mouse, at each front-end logic step.
void FE_turnPlayerView();
// The front end's frame limiter: from the second call on, sleeps until a thirtieth of a second after
// the previous frame.
void FE_frameLimiter();
// The milliseconds it sleeps at a counter value now of a counter of frequency ticks per second (and
// records now as the previous frame); 0 on the first call.
uint32_t FE_frameLimiterDelay(uint64_t now, uint64_t frequency);
void FE_resetFrameLimiter();

// Lighting and weather of the coming match. weatherRaw 2 lets the random bits r1, r2 choose; dusk is
// possible when the stadium allows it. lightingIn is returned unchanged unless weatherRaw is 2.
struct FE_MATCHLIGHT {
  int32_t lighting;
  int32_t weather;
};
FE_MATCHLIGHT FE_chooseLightAndWeather(int32_t lightingIn, int32_t weatherRaw, bool duskAllowed, bool connected,
                                       uint32_t r1, uint32_t r2);
// "SIDE_SELECT": pad i from 1; 'h' home (0), 'a' away (1), '-' no side (2) each move to the next pad;
// any other character is skipped; at most seven pads. Calls assign(pad, side) for each; answers pads.
int FE_applySideSelect(const char* text, void (*assign)(int pad, int side, void* user), void* user);
