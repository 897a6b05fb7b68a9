// The game's links of the render manager: the match flow's idle state, the front end's overlay, the pause
// of a user-defined scene, the game counter, and whether the machine counts as slow.
#include "gui/interface.h"
#include "presentation/interface.h"
#include "scene/interface.h"
#include "shell/boot/mainloop.h"
#include "shell/tasks/display.h"
#include "shell/tasks/matchframe.h"

void GAME_installRenderLinks() {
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
  RM_setLinks(&links);
}
