// Game time as timer ticks (100 per second by default), waits, the alarm, the delta clock, the periodic
// task table run cooperatively by SYNCTASK_run, and the secondary timer.
//
// Ticks come from two threads: a firing thread that sleeps to absolute deadlines of the monotonic
// clock, re-armed at each firing from an exact 16.16 millisecond accumulator (so the average rate never
// drifts), and the timer thread that the firings wake, which advances the tick counters and calls the
// tick callbacks. Firings that arrive while the timer thread is busy collapse into one.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------------------------------
// Timer

// Starts (or restarts) the timer; 0 means 100 ticks per second. Returns the frequency running. Bad
// frequencies and a timer that cannot be started are fatal (SYS_error).
int TIMER_init(int frequency);
// Stops the firing and the timer thread; the frequency becomes 0 and the counters stand still.
void TIMER_stop();
int32_t TIMER_get();
// The frequency running, 0 while stopped.
int TIMER_frequency();
int32_t TIMER_delta();
void TIMER_reset();
void TIMER_setalarm(int32_t n);
bool TIMER_alarmdue();
// Busy waits that run the periodic tasks. They also return when the timer is not running, since the
// ticks would never reach the end; the result is then negative (the ticks still missing).
int32_t TIMER_wait(int32_t n);
int32_t TIMER_waitalarm();
void TIMER_hold();
void TIMER_release();

// The tick count that only the periodic tasks use; never reset.
int32_t TIMER_taskclock();
// How many times the schedule fell more than a second behind and was restarted.
uint32_t TIMER_resyncs();

// Tick callbacks, called by the timer thread on every tick in slot order.
constexpr int TIMER_CALLBACK_SLOTS = 8;
typedef void (*TIMER_CALLBACK)();
// Installs fn (nullptr empties the slot); false for a slot outside 0..7.
bool TIMER_setcallback(int slot, TIMER_CALLBACK fn);

// The schedule of the firings. period is in milliseconds as unsigned 16.16 fixed point; nextDue is a
// time of the millisecond clock (host::clock_ms), which wraps at 2^32.
struct TIMER_SCHEDULE {
  uint32_t period;
  uint32_t fraction;  // 16-bit fractional milliseconds carried from period to period
  uint32_t nextDue;
  uint32_t resyncs;
};

// (1000 × 65536) / frequency.
uint32_t TIMER_period(int frequency);
// One firing: moves nextDue on by one period, carrying the fraction, and returns the millisecond time
// at which the next firing is to happen: now + delay, delay = nextDue - now - 1, at least 1. A late
// schedule thus fires again 1 ms from now and catches up one tick per millisecond; when delay falls
// below -1000 (a second or more behind) the schedule restarts from now + 1 and counts a resync.
uint32_t TIMER_schedulestep(TIMER_SCHEDULE* schedule, uint32_t now);

// How the firing thread waits for a firing: blocks until the millisecond clock reaches dueMs (or the
// timer is stopping) and returns true, or returns false when the wait cannot be armed, which stops the
// timer. Tests install their own to drive firings by hand; nullptr restores the monotonic-clock sleep.
typedef bool (*TIMER_ARMFN)(uint32_t dueMs);
TIMER_ARMFN TIMER_setarmhook(TIMER_ARMFN fn);
// True while the timer runs (a stop request clears it); an arm hook polls this to return early.
bool TIMER_running();

// ---------------------------------------------------------------------------------------------------
// Periodic tasks

typedef int (*SYNCTASK_FN)(int argument, int lateness);

constexpr int SYNCTASK_SLOTS = 16;

void SYNCTASK_init();
// period -1: every run; period 0: once per tick. Fatal when all 16 slots are in use.
void SYNCTASK_add(SYNCTASK_FN fn, int period, int delay);
void SYNCTASK_remove(SYNCTASK_FN fn);
int SYNCTASK_run(int argument);
int SYNCTASK_runfor(int32_t n);

// ---------------------------------------------------------------------------------------------------
// Secondary timer: up to 8 callbacks run once per tick on their own thread, under a lock.

constexpr int WINTIMER_SLOTS = 8;
typedef void (*WINTIMER_FN)();

void wininittimer();
void wintimer_add(WINTIMER_FN fn);
void wintimer_remove(WINTIMER_FN fn);
void wintimer_stop();
void wintimer_signal();
