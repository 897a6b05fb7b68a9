// Stand-in of the front-end framework and screens, until they exist.
#include "shell/tasks/standins.h"

// Update, render and step requests are counted in the shared TASKS_standIns record, and the
// questions about overlay input, the pause menu and the loading screen are answered from it.
#define STANDIN __attribute__((weak))

STANDIN void GUI_Update(int) {
  TASKS_StandIns& s = TASKS_standIns();
  ++s.guiUpdates;
  // Runs after the count, so the hook sees its own update included.
  if (s.onGuiUpdate) s.onGuiUpdate();
}
STANDIN void GUI_Render(int) { ++TASKS_standIns().guiRenders; }
STANDIN void GUI_FrameStep() { ++TASKS_standIns().guiFrameSteps; }
STANDIN bool GUI_IsOverlayInput() { return TASKS_standIns().overlayInput; }
STANDIN bool GUI_IsPauseMenuUp() { return TASKS_standIns().pauseMenuUp; }
STANDIN void GUI_PrepareRender() {}
STANDIN void REPLAYVIEWER_step() { ++TASKS_standIns().replayViewerSteps; }
STANDIN void FE_preFrame() {}
STANDIN void FE_turnPlayerView() {}
STANDIN bool FE_isLoadingScreenUp() { return TASKS_standIns().loadingScreenUp; }
