/*
 * Reads the monotonic clock, sleeps on it, and adds small helpers for wall time and debugger
 * support. Readings pass through one atomic function pointer: while it is set, its value replaces
 * the system clock in both the nanosecond and the millisecond reading. The sleeps and the
 * resolution query go straight to the system, so a replaced clock changes the time that is read
 * but not how long a thread really waits.
 */
#include "host/os/clock.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <ctime>
#include <unistd.h>

namespace host {

namespace {
std::atomic<ClockSource> g_source{nullptr};

uint64_t real_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}
}  // namespace

uint64_t clock_ns() {
  ClockSource s = g_source.load(std::memory_order_acquire);
  return s ? s() : real_ns();
}

uint32_t clock_ms() { return static_cast<uint32_t>(clock_ns() / 1000000ull); }

ClockSource set_clock_source(ClockSource source) { return g_source.exchange(source); }

void sleep_ms(uint32_t ms) {
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000l)};
  // nanosleep stores the unslept remainder back into ts, so a signal resumes the wait instead of
  // starting it over.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void sleep_until_ns(uint64_t ns) {
  timespec ts{static_cast<time_t>(ns / 1000000000ull), static_cast<long>(ns % 1000000000ull)};
  // The deadline is absolute, so a retry after a signal reuses ts unchanged. This call returns the
  // error number itself and does not set errno.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

bool sleep_for_ns(uint64_t ns) {
  // Uses real_ns() because the wait below runs on the system clock; a deadline taken from an
  // injected clock would be on another scale.
  uint64_t target = real_ns() + ns;
  timespec ts{static_cast<time_t>(target / 1000000000ull), static_cast<long>(target % 1000000000ull)};
  for (;;) {
    int rc = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
    if (rc == 0) return true;
    if (rc != EINTR) return false;
  }
}

bool clock_resolution_ns(uint64_t* ns) {
  timespec ts;
  if (clock_getres(CLOCK_MONOTONIC, &ts) != 0) return false;
  if (ns) *ns = static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
  return true;
}

void debug_output(const char* text) {
  if (text) {
    fputs(text, stderr);
    fflush(stderr);
  }
}

bool debugger_present() {
  FILE* f = fopen("/proc/self/status", "r");
  if (!f) return false;
  char line[256];
  bool traced = false;
  while (fgets(line, sizeof line, f)) {
    if (strncmp(line, "TracerPid:", 10) == 0) {
      // atoi skips the blank after the colon; the kernel gives 0 here when nothing traces the
      // process.
      traced = atoi(line + 10) != 0;
      break;
    }
  }
  fclose(f);
  return traced;
}

void debug_break() { raise(SIGTRAP); }

bool wall_time_utc(char* out, size_t size) {
  if (out == nullptr || size == 0) return false;
  out[0] = '\0';
  const std::time_t now = std::time(nullptr);
  std::tm utc;
  if (now == static_cast<std::time_t>(-1) || gmtime_r(&now, &utc) == nullptr) return false;
  return std::strftime(out, size, "%Y-%m-%dT%H:%M:%SZ", &utc) > 0;
}

}  // namespace host
