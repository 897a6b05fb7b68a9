// Program entry: the arguments (each sets a tunable) and the game main. Processor pinning, COM and the
// online front end's type library have no part here.
#include "platform/core/sys.h"
#include "shell/boot/boot.h"
#include "shell/boot/mainloop.h"
#include "shell/boot/settings_check.h"

int main(int argc, char** argv) {
  const int count = argc > 0 ? argc - 1 : 0;
  const char* const* arguments = argc > 0 ? argv + 1 : nullptr;
  if (SHELL_wantsUsage(count, arguments)) {
    SHELL_printUsage();
    return 0;
  }
  SHELL_setArguments(count, arguments);
  // GAME_main returns only when the boot could not go on: a failed start, ended through the exit list
  // so that the service threads stop first, with the code that says why.
  GAME_main();
  SYS_exitcode(SHELL_startFailureCode());
}
