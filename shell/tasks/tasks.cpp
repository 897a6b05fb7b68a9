#include "shell/tasks/tasks.h"

#include "platform/core/timer.h"
#include "shell/tasks/display.h"
#include "shell/tasks/matchframe.h"
#include "shell/tasks/services.h"
#include "foundation/tunables/mirelin.h"

namespace {

bool cutSceneHoldsMatch() { return NIS_isPlaying() || !NIS_isMatchRestored(); }

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Front end

bool FrontEndTask::IsDone() { return !FE_isRunning(); }

bool FrontEndTask::SkipFrame() {
  FE_preFrame();
  FE_frameLimiter();
  GUI_FrameStep();
  return false;
}

void FrontEndTask::BeginStep() { FE_turnPlayerView(); }
void FrontEndTask::SimStep() { GUI_Update(-1); }

void FrontEndTask::Render() {
  if (FE_isReadyToRender()) GUI_Render(0);
}

void FrontEndTask::PostRender() {
  Audio::Service(1);
  SYNCTASK_run(0);
  AUTOEXIT_frame();
}

// ---------------------------------------------------------------------------------------------------
// Match

bool MatchTask::IsDone() { return BE_hasExitCode(); }

void MatchTask::Enter() {
  stepped = false;
  forceFullRender = true;
  SCENE_matchStarts();
  if (OnlineState_Get().enteredFlow && !NetGame_IsConnected()) Mirelin::Instance().SetInt("IS_DISCONNECTED", 1);
}

bool MatchTask::SkipFrame() {
  int32_t quality = Mirelin::Instance().GetIntOr("OPTIONS/QUALITY", 0);
  if (quality < 0) quality = 0;
  if (quality > 2) quality = 2;
  if (RMCONFIG_getMode() != 4 + quality) SHELL_applyQuality();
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
  MATCHASSETS_preRender();
}

void MatchTask::Render() {
  if (SHELL_isFocusLost()) return;
  const bool cut = cutSceneHoldsMatch();
  const bool full = cut || forceFullRender;
  forceFullRender = cut;
  RM_renderFrame(full ? 1 : 0);
}

void MatchTask::PostRender() { BE_postRender(); }

bool MatchTask::SkipRender() { return NetGame_IsConnected() && (NIS_isPlaying() || AI_getMatchState().state == 5); }

bool MatchTask::DropBacklog() { return GUI_IsPauseMenuUp(); }
