#include "shell/boot/mainloop.h"

#include <cstdio>
#include <cstring>

#include "platform/core/sys.h"
#include "platform/core/timer.h"
#include "platform/file/filesys.h"
#include "shell/boot/boot.h"
#include "shell/boot/config.h"
#include "shell/boot/loader_link.h"
#include "shell/boot/settings_check.h"
#include "audio/game/interface.h"
#include "competition/interface.h"
#include "database/holders.h"
#include "database/query.h"
#include "database/rows.h"
#include "gui/interface.h"
#include "match/interface.h"
#include "online/interface.h"
#include "presentation/interface.h"
#include "scene/frontend/player_view.h"
#include "scene/interface.h"
#include "screens/interface.h"
#include "shell/input/input_system.h"
#include "shell/language/modes.h"
#include "foundation/system/allocator.h"
#include "foundation/system/debugstats.h"
#include "foundation/system/fileio.h"
#include "foundation/system/mainloop_access.h"
#include "shell/tasks/display.h"
#include "shell/tasks/match_report.h"
#include "shell/tasks/matchframe.h"
#include "shell/tasks/matchsetup.h"
#include "shell/tasks/tasks.h"
#include "foundation/tunables/game_keys.h"
#include "foundation/tunables/mirelin.h"

namespace {

bool g_feRunning = false;
bool g_feQuit = false;
bool g_readyToRender = false;
bool g_onlineFrontEndUp = false;
int g_exitCode = 0;
int g_entryCount = 0;

Mirelin& tunables() { return Mirelin::Instance(); }

// The game mode, the weather the front end chose (2 night) and the main loop's switches: no front end
// or no match, bitmap fonts off, the title and boot skipped, the UI test input's matches, the online
// front end. (A soak that keeps its weather is kSyncTestSoak, game_keys.h.)
Tunable<int32_t> kWeatherChoice{"OPTIONS/WEATHER_RAW"};
Tunable<int32_t> kSkipTitle{"GUI/SKIP_TITLE"};
Tunable<int32_t> kFastBoot{"RETRO/FAST_BOOT"};
Tunable<int32_t> kSkipFrontEnd{"SKIP_FE"};
Tunable<int32_t> kSkipMatch{"SKIP_BE"};
Tunable<int32_t> kDisableBitmapFonts{"DISABLE_BITMAP_FONTS"};
Tunable<int32_t> kCheatRandomTeams{"CHEAT_RANDOM_TEAMS"};
Tunable<int32_t> kUiGremlins{"VYT_GREMLINS"};
Tunable<int32_t> kUiGremlinsInMatch{"VYT_GREMLINS_BE"};
Tunable<int32_t> kLaunchOnline{"LAUNCH_ZOVO"};

class TaskLoopTasks : public MainLoopTasks {
 public:
  void RunFrontEnd() override {
    TaskTiming timing;
    FE_makeTiming(&timing);
    FrontEndTask task(timing);
    // Nobody watches the menus without a display: they need not wait for the frame timer either.
    task.freeRun = SHELL_isHeadless();
    GameTask::Run(&task);
  }
  int RunMatch() override {
    TaskTiming timing;
    BE_makeTiming(&timing);
    MatchTask task(timing);
    task.forceFullRender = true;
    // With nobody watching, the match need not keep to real time.
    task.freeRun = SHELL_isHeadless();
    MEMLOG_label("BE_RUNLOOP");
    GameTask::Run(&task);
    return BE_getExitCode();
  }
};
TaskLoopTasks g_defaultTasks;
MainLoopTasks* g_tasks = &g_defaultTasks;

// The flags and codes below, as the task loop and the subsystems above it reach them.
class BootMainLoop : public MainLoopAccess {
 public:
  bool FrontEndRunning() override { return FE_isRunning(); }
  void SetFrontEndRunning(bool running) override { FE_setRunning(running); }
  bool FrontEndReadyToRender() override { return FE_isReadyToRender(); }
  void SetFrontEndReadyToRender(bool ready) override { FE_setReadyToRender(ready); }
  void FrontEndPreFrame() override { FE_preFrame(); }
  void FrontEndFrameLimit() override { FE_frameLimiter(); }
  void FrontEndTurnPlayerView() override { FE_turnPlayerView(); }
  int ExitCode() override { return BE_getExitCode(); }
  void SetExitCode(int code) override { BE_setExitCode(code); }
  void RequestExit() override { GAME_requestExit(); }
};
BootMainLoop g_mainLoopAccess;

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Flags and codes

void FE_setRunning(bool running) { g_feRunning = running; }
bool FE_isRunning() { return g_feRunning; }
void FE_requestQuit() {
  g_feRunning = false;
  g_feQuit = true;
}
bool FE_quitRequested() { return g_feQuit; }
void FE_setReadyToRender(bool ready) { g_readyToRender = ready; }
bool FE_isReadyToRender() { return g_readyToRender; }
bool FE_isOnlineFrontEndUp() { return g_onlineFrontEndUp; }

void BE_setExitCode(int code) { g_exitCode = code; }
int BE_getExitCode() { return g_exitCode; }
bool BE_hasExitCode() { return g_exitCode != 0; }
bool BE_didUserQuit() { return g_exitCode != BE_EXIT_CONTINUE; }
bool BE_didForfeit() { return g_exitCode == BE_EXIT_FORFEIT; }

void GAME_requestExit() {
  FE_requestQuit();
  BE_setExitCode(BE_EXIT_TO_SYSTEM);
}

int GAME_entryCount() { return g_entryCount; }
int GAME_getGameMode() { return kGameMode.Get(); }

void MAINLOOP_setTasks(MainLoopTasks* tasks) { g_tasks = tasks != nullptr ? tasks : &g_defaultTasks; }

MainLoopAccess* MAINLOOP_access() { return &g_mainLoopAccess; }

void MAINLOOP_reset() {
  GAME_installLinks();
  g_feRunning = g_feQuit = g_readyToRender = g_onlineFrontEndUp = false;
  g_exitCode = 0;
  g_entryCount = 0;
}

// ---------------------------------------------------------------------------------------------------
// Frame limiter

namespace {
bool g_limiterStarted = false;
uint64_t g_limiterLast = 0;
}  // namespace

void FE_resetFrameLimiter() {
  g_limiterStarted = false;
  g_limiterLast = 0;
}

uint32_t FE_frameLimiterDelay(uint64_t now, uint64_t frequency) {
  if (!g_limiterStarted || frequency == 0) {
    g_limiterStarted = true;
    g_limiterLast = now;
    return 0;
  }
  uint64_t elapsed = now >= g_limiterLast ? now - g_limiterLast : 0;
  uint64_t frame = frequency / 30;
  g_limiterLast = now;
  if (elapsed >= frame) return 0;
  return static_cast<uint32_t>((frame - elapsed) * 1000 / frequency);
}

// The online front end is never available and no session can be lost yet: nothing to run before a
// frame.
void FE_preFrame() {}

// The front end's player view, while it exists, turns by the controlling machine's pads and its mouse.
void FE_turnPlayerView() {
  InputSystem* input = INPUTSYSTEM_get();
  if (!FESCENE_playerViewExists() || input == nullptr) return;
  PlayerViewInput in;
  in.buffered = input->IsInputAvailable();
  const int machine = NetGame_GetControlMachine();
  for (int pad = 0; pad < PlayerViewInput::kPads; ++pad) {
    const LogicalInput* frame = input->GetLogicalInput(pad, machine);
    if (frame == nullptr || !frame->Connected()) continue;
    if (frame->kind == RECORD_MOUSE) {
      in.mouseX = frame->r.mouse.x;
      in.mouseY = frame->r.mouse.y;
      in.mouseHeld = frame->r.mouse.left != 0;
    } else if (RecordIsPadKind(frame->kind)) {
      in.padPresent[pad] = true;
      std::memcpy(in.padValues[pad], frame->r.pad.values, sizeof in.padValues[pad]);
    }
  }
  FESCENE_turnPlayerView(in);
}

void FE_frameLimiter() {
  uint32_t sleep = FE_frameLimiterDelay(SHELL_getPerfCounter(), SHELL_getPerfFrequency());
  if (sleep > 0) {
    THREAD_sleep(sleep);
    g_limiterLast = SHELL_getPerfCounter();
  }
}

// ---------------------------------------------------------------------------------------------------
// Lighting, weather and sides

FE_MATCHLIGHT FE_chooseLightAndWeather(int32_t lightingIn, int32_t weatherRaw, bool duskAllowed, bool connected,
                                       uint32_t r1, uint32_t r2) {
  FE_MATCHLIGHT out{lightingIn, weatherRaw};
  if (weatherRaw != 2) return out;
  if (connected) {
    out.lighting = duskAllowed ? static_cast<int32_t>(r1 & 1) : 0;
  } else {
    out.lighting = duskAllowed ? static_cast<int32_t>(r1 % 3) : static_cast<int32_t>((r1 & 1) * 2);
  }
  out.weather = out.lighting != 0 ? static_cast<int32_t>(r2 & 1) : 0;
  return out;
}

int FE_applySideSelect(const char* text, void (*assign)(int pad, int side, void* user), void* user) {
  if (text == nullptr) return 0;
  int pad = 1;
  for (const char* p = text; *p != '\0' && pad <= 7; ++p) {
    int side;
    if (*p == 'h') side = 0;
    else if (*p == 'a') side = 1;
    else if (*p == '-') side = 2;
    else continue;
    if (assign != nullptr) assign(pad, side, user);
    ++pad;
  }
  return pad - 1;
}

namespace {

void assignPadSide(int pad, int side, void*) {
  if (InputSystem* input = INPUTSYSTEM_get()) input->SetPadSide(pad, input->GetControlMachine(), side);
}

// Dusk is possible at a stadium that has an overcast or a sunset set-up.
bool stadiumAllowsDusk(int32_t stadium) {
  DB::Interface* game = DB::GetGameDb();
  if (game == nullptr) return false;
  DB::ResultSetHandle rows = game->Query("stadiums").Where(DB::EqualsCondition("stadiumid", stadium)).Execute();
  if (rows.GetNumRows() != 1) return false;
  DB::Row row = rows->GetRow(0);
  return row.GetInt("hasovercast") == 1 || row.GetInt("hassunset") == 1;
}

void chooseMatchLight() {
  Mirelin& db = tunables();
  int32_t stadium = kStadium.Get();
  int32_t weather = kSyncTestSoak.Get() != 0 ? 0 : kWeatherChoice.Get();
  int32_t lighting = kLighting.Get();
  if (kPracticeMode.Get() == 0 && stadium != -1 && weather == 2) {
    bool dusk = stadiumAllowsDusk(stadium);
    const uint32_t r1 = static_cast<uint32_t>(SIMRAND_get());
    FE_MATCHLIGHT light = FE_chooseLightAndWeather(lighting, weather, dusk, NetGame_IsConnected(), r1, 0);
    if (light.lighting != 0) {
      const uint32_t r2 = static_cast<uint32_t>(SIMRAND_get());
      light = FE_chooseLightAndWeather(lighting, weather, dusk, NetGame_IsConnected(), r1, r2);
    }
    db.SetInt(kLighting.Key(), light.lighting);
    weather = light.weather;
  }
  db.SetInt("OPTIONS/WEATHER", weather);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Front end

void FE_enter() {
  Mirelin& db = tunables();
  db.SetInt("VYT_FONT_MODE", 1);
  FE_freeFontSlots();
  FE_loadFontSlots();
  MEMLOG_label("FE_ENTER");
  FE_applyDisplay();
  // The speech and the crowd's excitement start at the first entry (later entries find them started).
  Audio::InitDeferred();
  if (kSkipFrontEnd.Get() != 0) GAME_finishResidentLoads();
  DB::OpenFrontEndDatabases();
  if (kSkipFrontEnd.Get() != 0) {
    MATCHASSETS_loadColourTable();
    FE_setRunning(false);
    return;
  }
  FE_setRunning(true);
  db.SetInt(kStadium.Key(), -1);
  Audio::LoadFrontEndSfx();
  GUI_Startup(false);
  SHELL_selectDisplayMode(0);
  db.SetInt(kPlayingSavedHighlights.Key(), 0);
  MATCHASSETS_loadColourTable();
  AUTOEXIT_enterFrontEnd();
  MEMLOG_label("FE_LOADED");
}

bool FE_run() {
  if (kSkipFrontEnd.Get() == 1) return false;
  NetGame_Checkpoint();
  g_tasks->RunFrontEnd();
  return g_feQuit;
}

void FE_leave() {
  MEMLOG_label("FE_LEAVE");
  Audio::UnloadFrontEndSfx();
  if (BOOT_loaderBatchRunning()) BOOT_loaderFreeRequests();
  chooseMatchLight();
  GUI_SubscribeMatchEvents();
  int mode = GAME_getGameMode();
  if (mode != 1 && mode != 2) GuiInitializeQuedra(0);
  if (InputSystem* input = INPUTSYSTEM_get()) input->Reset();
  if (kSkipFrontEnd.Get() != 0) {
    GuiInitializeQuedra(0);
    FE_applySideSelect(kSideSelect.Get(), assignPadSide, nullptr);
  }
  FE_hideCursor();
  if (kSkipFrontEnd.Get() != 0) {
    if (kDisableBitmapFonts.Get() == 0) FE_freeFontSlots();
    return;
  }
  BE_preloadAnimList();
  FE_setRunning(false);
  if (kDisableBitmapFonts.Get() == 0) FE_freeFontSlots();
  GUI_Shutdown();
  FE_setReadyToRender(false);
  MEMLOG_label("FE_LEAVE_COMPLETE");
}

// ---------------------------------------------------------------------------------------------------
// Match

namespace {

// A step of the loading screen; a recording of the sound hears the loading go by at the game's pace.
void loadingStep() {
  LoadingScreen::Update();
  Audio::ServiceLoading();
}

}  // namespace

// The replay recorder's buffer: four frame records and the ring of delta-coded frames behind them.
constexpr int32_t kReplayBufferBytes = 389120;

void BE_enter() {
  Mirelin& db = tunables();
  MEMLOG_label("BE_ENTER");
  db.SetInt("JUST_QUIT_ONLINE", 0);
  BE_preloadAnimList();
  void* animList = BE_finishAnimList(nullptr);
  // The match engine takes the resident images (the body's animation and skeletons) as they are: their
  // reads, queued at start-up, run now whichever way the front end was left, before the match queues
  // its own requests.
  GAME_finishResidentLoads();
  if (kPlayingSavedHighlights.Get() == 0) MATCHASSETS_setupTeams();
  RM_prepareMatch();
  DB::EnterMatchMode();
  GUI_Startup(true);
  BOOT_loaderInitRequests(1999);
  LoadingScreen::Start();
  if (kCheatRandomTeams.Get() != 0) db.SetInt(kSkipFrontEnd.Key(), 1);
  BE_applyDisplay();
  loadingStep();
  MATCHEVENT_registerEngineHandlers();
  // Without a pitch or a ball the match cannot be played, and a run that went on would report one that
  // never was: the run ends here as a failed start.
  if (!BE_initSimulation(animList)) {
    PRINT_alert("BE_enter - the match cannot be played (see above): the game ends\n");
    SYS_exitcode(SHELL_EXIT_FAILED_START);
  }
  // The replay recorder with its highlight store (taken down again by BE_leave).
  BE_initReplayControl(kReplayBufferBytes);
  loadingStep();
  MATCHFLOW_init();
  // The cut-scene player over the resident scripts (a damaged "script.bin" is refused here, with a
  // message, and then no cut-scene plays).
  NIS_create(GAME_residentBuffer(RESIDENT_SCRIPT), GAME_residentSize(RESIDENT_SCRIPT));
  if (kPlayingSavedHighlights.Get() == 0) BE_initMatch(false);
  BE_initMatchInput();
  MATCHASSETS_setupMatch();
  RM_enterMatch();
  RM_resumeSceneRender();
  // Every queued load (the resident match data of the first visit among them) with a small scratch
  // block as read cache; the loading screen moves on between the files.
  System::ZevoAllocator* allocator = System::GlobalAllocator();
  void* scratch = allocator != nullptr ? allocator->Alloc("BE::load scratch", 2048, 0) : nullptr;
  BOOT_loaderRunResidentBatch(scratch, scratch != nullptr ? 2048 : 0);
  if (allocator != nullptr) allocator->Free(scratch);
  RM_loadScene();
  CAMERA_initDebugOverride();
  Audio::LoadMatchAudio(loadingStep);
  Audio::EnterMatch();
  NetGame_Checkpoint();
  LoadingScreen::Stop();
  SHELL_selectDisplayMode(1);
  const int32_t practice = kPracticeMode.Get();
  if (practice != 0 && practice != 1) db.SetInt("PRACTICEMODEFIRSTTIME", 1);
  AUTOEXIT_enterMatch();
  NetGame_Checkpoint();
  Audio::StopLoadingMusic();
  MEMLOG_label("BE_LOADED");
}

bool BE_runLoop() {
  int c = 0;
  do {
    bool skip = GAME_getGameMode() == 5 && !NetGame_IsConnected();
    NetGame_Checkpoint();
    if (c == BE_EXIT_RESTART) BE_initMatch(true);
    do {
      BE_setExitCode(BE_EXIT_RUNNING);
      if (kUiGremlins.Get() != 0 && kUiGremlinsInMatch.Get() == 0) BE_setExitCode(BE_EXIT_QUIT_TO_FE);
      if (kPlayingSavedHighlights.Get() != 0) {
        BE_setFlowState(2);
        REPLAY_reset();
      } else {
        BE_startPeriod();
      }
      c = skip ? 0 : g_tasks->RunMatch();
      REPLAY_stop(0);
    } while (c == BE_EXIT_MATCH_OVER);
  } while (c == BE_EXIT_RESTART);
  return c == BE_EXIT_TO_SYSTEM;
}

void BE_leave() {
  Mirelin& db = tunables();
  MEMLOG_label("BE_LEAVE");
  // The result, while the match's sheets and statistics still hold it.
  MATCHREPORT_print();
  FE_setReadyToRender(false);
  db.SetString(kSideSelect.Key(), "");
  Audio::StopLoadingMusic();
  Audio::LeaveMatch();
  // Every queued file operation has completed once a lowest-priority request has.
  if (FILESYS_isrunning()) FILE_existsat("bwahahahaha", 255);
  BE_shutdownReplayControl();
  BE_releaseMatchObjects();
  BE_releaseAnimList();
  Audio::StopMusic();
  RM_resumeSceneRender();
  MATCHFLOW_shutdown();
  NIS_destroy();
  RM_leaveMatch();
  if (kDdMission.Get() == 1) {
    db.SetInt(kDdMission.Key(), 0);
    db.SetInt("OPTIONS/BALL_TYPE", 0);
  }
  GUI_Shutdown();
}

// ---------------------------------------------------------------------------------------------------
// Main loop

void GAME_initMatchSystems() {
  RMCONFIG_init();
  CAMERA_get();
}
void GAME_shutdownMatchSystems() { CAMERA_freeData(); }

void GAME_shutdown() {
  GAME_shutdownInput();
  NetGame_Term();
  SHELL_removeFocusCallback(GAME_focusCallback);
  FE_freeFontSlots();
}

bool GAME_mainLoopPass() {
  ++g_entryCount;
  PRINT_progress("\n*****\n* Entering Game: %i\n*****\n", g_entryCount);
  FE_enter();
  bool quit = FE_run();
  STATS_stageStart(2);
  FE_leave();
  tunables().SetInt("VYT_FONT_MODE", kDisableBitmapFonts.Get());
  const bool match = !quit && kSkipMatch.Get() == 0;
  if (!quit) MATCH_printSetUp(match);
  if (match) Audio::StartLoadingMusic();
  LoadingScreen::Start();
  loadingStep();
  TOURNAMENT_beforeMatch();
  AiAUDIO_setupmatch();
  if (match) {
    BE_enter();
    RMOD_setUpMatch();
    STATS_stageEnd(2);
    quit = BE_runLoop();
    STATS_stageStart(3);
    BE_leave();
    STATS_stagesClose();
  } else {
    LoadingScreen::Stop();
  }
  TOURNAMENT_afterPass();
  return quit;
}

int GAME_mainLoop() {
  int passes = 0;
  bool quit;
  do {
    quit = GAME_mainLoopPass();
    ++passes;
  } while (!quit);
  return passes;
}

bool GAME_startUp() {
  if (!GAME_boot()) return false;
  STATS_stageStart(1);
  SHELL_applySystemSettings();
  if (!GAME_loadResidentData()) return false;
  GAME_initSystems();
  AICMD_allocBuffer();
  AICMD_open();
  GAME_initMatchSystems();
  return true;
}

int GAME_main() {
  if (!GAME_startUp()) return 0;
  DB::SetAllocFlags(0);
  Audio::Init();
  if (kLaunchOnline.Get() == 1) PRINT_alert("GAME_main - the online front end is not available\n");

  GAME_mainLoop();

  PRINT_progress("****************Exiting Main Loop\n");
  std::fflush(stdout);

  GAME_shutdown();
  GAME_shutdownMatchSystems();
  Audio::Shutdown();
  AICMD_freeBuffer();
  GAME_releaseResidentData();
  SHELL_restoreSystemSettings();
  FONTS_shutdown();
  RM_shutdown();
  SHELL_destroyWindow();
  // Last: the graphics library has given back every block of the pool.
  SGSM_destroySmallObjectPool();
  SYS_exit();
}
