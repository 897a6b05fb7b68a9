/*
 * Answers questions about the processor afresh on each call, keeping no state. On x86 builds CPUID
 * and the counter come from the processor's own instructions; elsewhere CPUID yields zeros and the
 * counter falls back to clock_ns(), so an injected clock shows through there.
 */
#include "host/os/cpu.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/os/clock.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define ZEVO_HOST_X86 1
#endif

namespace host {

bool cpuid_available() {
#ifdef ZEVO_HOST_X86
  return true;
#else
  return false;
#endif
}

void cpuid(uint32_t leaf, uint32_t regs[4]) {
  regs[0] = regs[1] = regs[2] = regs[3] = 0;
#ifdef ZEVO_HOST_X86
  __cpuid_count(leaf, 0, regs[0], regs[1], regs[2], regs[3]);
#else
  (void)leaf;
#endif
}

uint64_t rdtsc() {
#ifdef ZEVO_HOST_X86
  return __rdtsc();
#else
  return clock_ns();
#endif
}

int processor_count() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

uint32_t cpu_mhz() {
  FILE* f = fopen("/proc/cpuinfo", "r");
  if (!f) return 0;
  char line[512];
  uint32_t mhz = 0;
  while (fgets(line, sizeof line, f)) {
    if (strncmp(line, "cpu MHz", 7) != 0) continue;
    const char* colon = strchr(line, ':');
    if (colon) {
      double value = strtod(colon + 1, nullptr);
      // Adding 0.5 rounds to the nearest MHz: 3599.6 becomes 3600. Values outside the bounds leave
      // the result at 0.
      if (value > 0 && value < 1e6) mhz = static_cast<uint32_t>(value + 0.5);
    }
    // The first matching line decides, so later processors' entries are not read.
    break;
  }
  fclose(f);
  return mhz;
}

uint64_t last_level_cache_bytes() {
  long l3 = sysconf(_SC_LEVEL3_CACHE_SIZE);
  if (l3 > 0) return static_cast<uint64_t>(l3);
  long l2 = sysconf(_SC_LEVEL2_CACHE_SIZE);
  if (l2 > 0) return static_cast<uint64_t>(l2);
  return 8ull << 20;
}

}  // namespace host
