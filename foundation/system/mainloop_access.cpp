/*
 * Holds the installed main loop access in one atomic pointer and hands callers a reference, with a
 * do-nothing object standing in for null.
 */
#include "foundation/system/mainloop_access.h"

#include <atomic>

namespace {

class NoMainLoop : public MainLoopAccess {
 public:
  bool FrontEndRunning() override { return false; }
  void SetFrontEndRunning(bool) override {}
  bool FrontEndReadyToRender() override { return false; }
  void SetFrontEndReadyToRender(bool) override {}
  void FrontEndPreFrame() override {}
  void FrontEndFrameLimit() override {}
  void FrontEndTurnPlayerView() override {}
  int ExitCode() override { return 0; }
  void SetExitCode(int) override {}
  void RequestExit() override {}
};
NoMainLoop g_none;
std::atomic<MainLoopAccess*> g_access{nullptr};

}  // namespace

// Stores only the address, so the caller's object must outlive its use here.
void SHELL_setMainLoop(MainLoopAccess* access) { g_access.store(access); }

MainLoopAccess& SHELL_mainLoop() {
  // A single load serves both the test and the dereference, so a concurrent reset to null cannot
  // fall between them.
  MainLoopAccess* a = g_access.load();
  return a != nullptr ? *a : g_none;
}
