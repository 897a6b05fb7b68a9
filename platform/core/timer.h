// Game time as timer ticks (100 per second by default), waits, the alarm, the delta clock and the
// periodic task table run cooperatively by SYNCTASK_run.
#pragma once

#include <cstdint>

int TIMER_init(int frequency);
void TIMER_stop();
int32_t TIMER_get();
int TIMER_frequency();
int32_t TIMER_delta();
void TIMER_reset();
void TIMER_setalarm(int32_t n);
bool TIMER_alarmdue();
int32_t TIMER_wait(int32_t n);
int32_t TIMER_waitalarm();
void TIMER_hold();
void TIMER_release();

typedef int (*SYNCTASK_FN)(int argument, int lateness);

void SYNCTASK_init();
void SYNCTASK_add(SYNCTASK_FN fn, int period, int delay);
void SYNCTASK_remove(SYNCTASK_FN fn);
int SYNCTASK_run(int argument);
int SYNCTASK_runfor(int32_t n);
