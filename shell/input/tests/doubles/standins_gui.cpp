// Doubles of the front-end framework and screens.
#include "shell/input/tests/doubles/standins.h"


// Counts the front end's update, render and step calls in the shared state and answers its queries
// from flags a test sets; the update hook runs after its count is raised.
void GUI_Update(int) {
  TASKS_StandIns& s = TASKS_standIns();
  ++s.guiUpdates;
  if (s.onGuiUpdate) s.onGuiUpdate();
}
void GUI_Render(bool) { ++TASKS_standIns().guiRenders; }
void GUI_FrameStep() { ++TASKS_standIns().guiFrameSteps; }
bool GUI_IsOverlayInput() { return TASKS_standIns().overlayInput; }
bool GUI_IsPauseMenuUp() { return TASKS_standIns().pauseMenuUp; }
void GUI_SubscribeMatchEvents() {}
void GUI_PrepareRender() {}
void REPLAYVIEWER_step() { ++TASKS_standIns().replayViewerSteps; }
bool FE_isLoadingScreenUp() { return TASKS_standIns().loadingScreenUp; }
