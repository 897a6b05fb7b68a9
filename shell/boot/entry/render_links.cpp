// The game's links of the render manager: the match flow's idle state, the front end's overlay, the pause
// of a user-defined scene, the game counter, whether the machine counts as slow and the HUD's scene
// callbacks; and the HUD's own: the pause menu, the highlight reel, the online side and notice, the camera
// scheme, a highlight clip playing; and the engine's notification key of a player, the HUD's slot, and
// whether a cut-scene plays; and
// the screen transitions' and the loading box's; the front end's 3-D scenes'.
#include "gui/interface.h"
#include "match/interface.h"
#include "online/interface.h"
#include "presentation/flow/match_flow.h"
#include "presentation/camera/match_camera.h"
#include "presentation/interface.h"
#include "scene/frontend/frontend_scene.h"
#include "scene/hud/hud.h"
#include "scene/interface.h"
#include "screens/interface.h"
#include "shell/boot/mainloop.h"
#include "shell/tasks/display.h"
#include "shell/tasks/gametask.h"
#include "shell/tasks/matchframe.h"
#include "vyt/runtime.h"

// The screen transitions' and the loading box's links: the slow machine, the front end's overlay input,
// the user-interface runtime's movie loader (a movie transition shows its movie only while the runtime
// runs), the transitions' clock and the front end's picture under the loading box. The ball highlight's
// followed actor is not installed: no cut-scene's ball track follows a player yet, so the highlighted
// ball is only lowered.
namespace {

// The transitions count their frames on the game clock in milliseconds: the system's clock while the
// game keeps real time, and the frame timer's own time while it runs free of it (headless), so that a
// headless run's pictures do not depend on the machine's speed. The clock wraps every 15 seconds and
// starts again at 0 with each task; the count goes on across both.
int32_t gameClockMilliseconds() {
  static double total = 0.0;
  static float last = 0.0f;
  const GameClock* clock = GameClock::Instance();
  if (clock == nullptr) return static_cast<int32_t>(static_cast<int64_t>(total) & 0x7FFFFFFF);
  const float now = clock->Now();
  float step = now - last;
  if (step < 0.0f) step = step + GameClock::kWrapPeriod < 1.0f ? step + GameClock::kWrapPeriod : 0.0f;
  total += static_cast<double>(step) * 1000.0;
  last = now;
  return static_cast<int32_t>(static_cast<int64_t>(total) & 0x7FFFFFFF);
}

void installTransitionLinks() {
  TransitionLinks transitions;
  transitions.slowMachine = [] { return SHELL_processorMHz() < 1000; };
  transitions.overlayInput = GUI_IsOverlayInput;
  transitions.loadMovie = [](const char* name) {
    if (!VytIsRunning()) return false;
    VytLoadMovie(name, "_level0");
    return true;
  };
  TRANSITION_setLinks(&transitions);
  TransitionClock clock;
  clock.ticks = gameClockMilliseconds;
  clock.ticksPerSecond = [] { return 1000; };
  TRANSITION_setClock(&clock);
  LoadingScreenLinks loading;
  loading.renderFrontEnd = [] { GUI_Render(false); };
  LoadingScreen::SetLinks(&loading);
}

}  // namespace

void GAME_installRenderLinks() {
  installTransitionLinks();
  RenderManagerLinks links;
  links.flowIdle = MATCHFLOW_isIdle;
  links.drawUserInterface = [] { GUI_Render(false); };
  // A user-defined scene pauses the match, for the given number of match frames when a timer is set
  // (negative: until the player resumes).
  links.pauseMatch = [](int32_t timer) {
    BE_pause();
    BE_setPauseTimer(timer);
  };
  links.gameCounter = [] { return static_cast<int32_t>(GAME_entryCount()); };
  links.slowMachine = [] { return SHELL_processorMHz() < 1000; };
  links.sceneCallback = HUD_findSceneCallback;
  RM_setLinks(&links);

  HudLinks hud;
  hud.pauseMenuUp = GUI_IsPauseMenuUp;
  hud.highlightReelOn = MATCHFLOW_isHighlightReelOn;
  hud.localSide = [] { return OnlineState_HasEnteredOnline() ? MATCHFLOW_getOnline().localMachine : -1; };
  hud.message = [](const char** text) {
    const MatchFlowOnline& online = MATCHFLOW_getOnline();
    *text = online.noticeText;
    return online.noticeVisible;
  };
  hud.cameraScheme = CAMERA_getScheme;
  hud.highlightPlaying = REPLAY_isHighlightPlaying;
  HUD_setLinks(&hud);
  // The rows of the engine's notifications name their players by the HUD's slots.
  AI_setPlayerKeyHook(HUD_playerKey);
  // The bodies' obstacle pass rests while a cut-scene moves them.
  AI_setCutsceneHook(NIS_isPlaying);
  // The front end's 3-D scenes start the camera from the player's options.
  FrontEndSceneLinks frontEnd;
  frontEnd.applyCameraOptions = CAMERA_applyOptions;
  FESCENE_setLinks(&frontEnd);
}

