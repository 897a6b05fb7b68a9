// Program entry of the game.
#include "platform/core/sys.h"
#include "platform/core/timer.h"

// Printing is set up before the first message; no return follows because SYS_exit ends the
// process.
int main(int, char**) {
  THREAD_init();
  PRINT_init();
  PRINT_alert("Zevo Football starting\n");
  int frequency = TIMER_init(0);
  PRINT_alert("Timer running at %d ticks per second\n", frequency);
  PRINT_alert("Zevo Football stopped\n");
  SYS_exit();
}
