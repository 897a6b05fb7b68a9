// Monotonic time for the platform layer. Tests may replace the clock with their own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

// Milliseconds since an arbitrary start (the counterpart of a tick count), wrapping at 2^32.
uint32_t clock_ms();
// Nanoseconds of the monotonic clock.
uint64_t clock_ns();
// Sleeps the calling thread.
void sleep_ms(uint32_t ms);
void sleep_until_ns(uint64_t monotonicNs);
// Sleeps to the absolute monotonic deadline "now + ns" (clock_nanosleep with TIMER_ABSTIME on the real
// clock, not the injected one). False when the system refuses the wait.
bool sleep_for_ns(uint64_t ns);
// The resolution of the real monotonic clock; false when the system has no such clock.
bool clock_resolution_ns(uint64_t* ns);

// An injected clock: while set, clock_ms() and clock_ns() return what it says (nanoseconds).
typedef uint64_t (*ClockSource)();
ClockSource set_clock_source(ClockSource source);

// The wall-clock time now in UTC as "YYYY-MM-DDTHH:MM:SSZ" (always terminated within size); false when
// the system gives no time or it does not fit.
bool wall_time_utc(char* out, size_t size);

// Writes text to the debugger-style output (standard error on Linux).
void debug_output(const char* text);
// True when a tracer (debugger) is attached to the process.
bool debugger_present();
// Stops the process in the attached debugger (a trap; with no debugger the process ends).
void debug_break();

}  // namespace host
