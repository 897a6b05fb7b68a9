// The processor as the system shows it: CPUID, the time-stamp counter, the processor count and the
// clock rate the system reports.
#pragma once

#include <cstdint>

namespace host {

// True when the CPUID instruction exists (always on x86-64; never on other processors).
bool cpuid_available();
// regs receives EAX, EBX, ECX, EDX of CPUID leaf (all 0 without CPUID).
void cpuid(uint32_t leaf, uint32_t regs[4]);
// The time-stamp counter; the monotonic clock in nanoseconds on processors without one.
uint64_t rdtsc();
// Processors online (at least 1).
int processor_count();
// The clock rate in MHz that the system reports ("cpu MHz" of /proc/cpuinfo), 0 when it gives none.
uint32_t cpu_mhz();
// Bytes of the largest cache the system reports (level 3, else level 2), 8 MiB when it reports none.
uint64_t last_level_cache_bytes();

}  // namespace host
