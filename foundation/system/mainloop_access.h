// The main loop's flags and codes as the layers below the boot see them: the task loop, the debug
// statistics' automatic exit and the subsystems that start the match or end it. The boot owns the
// flags and installs its access (SHELL_setMainLoop); until one is installed the front end is not
// running and not ready to render, no exit code is set, and every request is ignored.
#pragma once

// Back-end exit codes.
enum {
  BE_EXIT_RUNNING = 0,
  BE_EXIT_MATCH_OVER = 1,   // the match task runs again
  BE_EXIT_CONTINUE = 2,     // the post-match "continue"
  BE_EXIT_QUIT_TO_FE = 3,
  BE_EXIT_TO_SYSTEM = 4,    // the main loop ends
  BE_EXIT_RESTART = 6,      // a fresh match set-up first
  BE_EXIT_FORFEIT = 7,
};

class MainLoopAccess {
 public:
  virtual bool FrontEndRunning() = 0;
  // False is what the start-game call does: the front-end task ends and the match follows.
  virtual void SetFrontEndRunning(bool running) = 0;
  virtual bool FrontEndReadyToRender() = 0;
  virtual void SetFrontEndReadyToRender(bool ready) = 0;
  // What the front-end task runs before each frame, ahead of the frame limit: the online front end
  // while it is up, the lost-connection notice.
  virtual void FrontEndPreFrame() = 0;
  // Sleeps until a thirtieth of a second after the previous front-end frame.
  virtual void FrontEndFrameLimit() = 0;
  // The front end's 3-D player view turned by pad sticks and mouse, at each front-end logic step.
  virtual void FrontEndTurnPlayerView() = 0;
  // The back-end exit code (BE_EXIT_*): BE_EXIT_RUNNING while the match runs.
  virtual int ExitCode() = 0;
  virtual void SetExitCode(int code) = 0;
  // Quit the front end and leave the match for the system.
  virtual void RequestExit() = 0;
  virtual ~MainLoopAccess() = default;
};

// nullptr restores the empty access.
void SHELL_setMainLoop(MainLoopAccess* access);
MainLoopAccess& SHELL_mainLoop();
