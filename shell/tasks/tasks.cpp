/*
 * Fills in the hooks of the front-end and match tasks, mostly by handing on to the main loop, the
 * GUI, the renderer or the match frame. The front end lasts until the main loop says it has
 * stopped running, the match until an exit code is set. Entry, leaving and cut-scenes share one
 * flag, forceFullRender, through which they ask a later render to draw everything.
 */
#include "shell/tasks/tasks.h"

#include "platform/core/timer.h"
#include "shell/tasks/display.h"
#include "shell/tasks/matchframe.h"
#include "audio/game/interface.h"
#include "gui/interface.h"
#include "match/interface.h"
#include "online/interface.h"
#include "presentation/interface.h"
#include "scene/interface.h"
#include "screens/interface.h"
#include "foundation/tunables/mirelin.h"
#include "foundation/system/debugstats.h"
#include "foundation/system/mainloop_access.h"

namespace {

bool cutSceneHoldsMatch() { return NIS_isPlaying() || !NIS_isMatchRestored(); }

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Front end

bool FrontEndTask::IsDone() { return !SHELL_mainLoop().FrontEndRunning(); }

// The automatic exit is tested here as well as after a render: a front end that ends in its first
// logic step never renders, and a run of such front ends would otherwise never end.
bool FrontEndTask::SkipFrame() {
  MainLoopAccess& loop = SHELL_mainLoop();
  loop.FrontEndPreFrame();
  AUTOEXIT_frame();
  if (!FreeRunning()) loop.FrontEndFrameLimit();
  GUI_FrameStep();
  return false;
}

// A network session overrides freeRun, so the frame limit applies again as soon as one is
// connected.
bool FrontEndTask::FreeRunning() { return freeRun && !NetGame_IsConnected(); }

void FrontEndTask::BeginStep() { SHELL_mainLoop().FrontEndTurnPlayerView(); }
void FrontEndTask::SimStep() { GUI_Update(-1); }

void FrontEndTask::Render() {
  if (SHELL_mainLoop().FrontEndReadyToRender()) GUI_Render(true);
}

void FrontEndTask::PostRender() {
  Audio::Service(1);
  SYNCTASK_run(0);
  AUTOEXIT_frame();
}

// ---------------------------------------------------------------------------------------------------
// Match

bool MatchTask::IsDone() { return SHELL_mainLoop().ExitCode() != BE_EXIT_RUNNING; }

void MatchTask::Enter() {
  stepped = false;
  forceFullRender = true;
  SCENE_matchStarts();
  if (OnlineState_Get().enteredFlow && !NetGame_IsConnected()) Mirelin::Instance().SetInt("IS_DISCONNECTED", 1);
}

bool MatchTask::SkipFrame() {
  int32_t quality = kQualityOption.Get();
  // Clamped before the comparison because SHELL_applyQuality settles on levels 4 to 6: an option
  // of 9 gives 6, whereas an unclamped 13 would never match and the quality would be applied again
  // on every pass.
  if (quality < 0) quality = 0;
  if (quality > 2) quality = 2;
  if (RM_getQualityLevel() != 4 + quality) SHELL_applyQuality();
  return false;
}

void MatchTask::Leave() {
  forceFullRender = true;
  BE_applyFlowRequests();
}

void MatchTask::BeginStep() { BE_hotKeys(); }

void MatchTask::SimStep() {
  stepped = true;
  SYNCTASK_run(0);
  BE_matchFrame();
}

void MatchTask::PreRender() {
  RM_clearFrameFlag(0);
  GUI_PrepareRender();
  MATCHASSETS_update();
}

void MatchTask::Render() {
  // Returns before forceFullRender is touched, so a full render that is due stays due until the
  // focus is back.
  if (SHELL_isFocusLost()) return;
  const bool cut = cutSceneHoldsMatch();
  const bool full = cut || forceFullRender;
  // Stays set during a cut-scene, so the first render after it is a full one too; the render after
  // that is the first that can be partial.
  forceFullRender = cut;
  RM_renderFrame(full ? 1 : 0);
}

void MatchTask::PostRender() { BE_postRender(); }

bool MatchTask::SkipRender() {
  return NetGame_IsConnected() && (NIS_isPlaying() || AI_getMatchState().state == AI_GS_FREEKICK);
}

bool MatchTask::DropBacklog() { return GUI_IsPauseMenuUp(); }

bool MatchTask::FreeRunning() { return freeRun && !NetGame_IsConnected(); }
