// Program entry: the arguments (each sets a tunable) and the game main. Processor pinning, COM and the
// online front end's type library have no part here.
#include "platform/core/sys.h"
#include "shell/boot/boot.h"
#include "shell/boot/mainloop.h"

int main(int argc, char** argv) {
  SHELL_setArguments(argc > 0 ? argc - 1 : 0, argc > 0 ? argv + 1 : nullptr);
  // GAME_main returns only when the boot could not go on: a failed start, ended through the exit list
  // so that the service threads stop first.
  GAME_main();
  SYS_exitcode(SYS_ERROR_EXITCODE);
}
