// Placeholder until the timer thread lands: a clock that never ticks and an empty task table.
#include "platform/core/timer.h"

int TIMER_init(int frequency) { return frequency == 0 ? 100 : frequency; }
void TIMER_stop() {}
int32_t TIMER_get() { return 0; }
int TIMER_frequency() { return 0; }
int32_t TIMER_delta() { return 0; }
void TIMER_reset() {}
void TIMER_setalarm(int32_t) {}
bool TIMER_alarmdue() { return true; }
int32_t TIMER_wait(int32_t) { return 0; }
int32_t TIMER_waitalarm() { return 0; }
void TIMER_hold() {}
void TIMER_release() {}
void SYNCTASK_init() {}
void SYNCTASK_add(SYNCTASK_FN, int, int) {}
void SYNCTASK_remove(SYNCTASK_FN) {}
int SYNCTASK_run(int) { return 0; }
int SYNCTASK_runfor(int32_t) { return 0; }
