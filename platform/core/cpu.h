// Processor identification: vendor, family, feature flags, number of processors and clock rate. The
// feature flags choose among the fast memory routines and the point-array kernels, and can be forced
// from the environment ("ISMMX", "ISK3D", "ISSSE", "ISSSE2", "ISMOVNT", read as decimal integers).
#pragma once

#include <cstdint>

// The flags every fast path tests; all 0 until CPU_detect or CPU_identify ran, so that the plain
// routines are taken before detection.
struct CPU_FLAGS {
  int32_t family, model, stepping;
  int32_t p6;  // family 6 or above
  int32_t intel, amd, cyrix, centaur;
  int32_t processors;
  int32_t tsc, cmov, mmx, sse, sse2;
  int32_t movnt;  // non-temporal stores
  int32_t k3d;    // 3DNow!
  char vendor[13];
};
extern CPU_FLAGS CPU_flags;

struct CPU_INFO {
  uint64_t clock;  // Hz
  char name[16];
  int32_t processors;
  char vendor[16];
  int32_t family, model, stepping;
  int32_t p6;
  int32_t intel, amd, cyrix, centaur;
  int32_t tsc, cmov, movnt, mmx, sse, sse2, k3d;
};

// Detects the processor and its clock once; later calls return the stored clock (Hz, saturated to 32
// bits).
uint32_t CPU_identify();
// Detection of the flags only (no clock, no record).
void CPU_detect();
const CPU_INFO* CPU_getinfo();
// "Pentium", "PentiumPro", "Pentium2", "Pentium3", "Pentium4", "K6", "K6-2", "Athlon", "AthlonXP",
// "AthlonMP", "Cyrix" or "WinChip", from the flags.
const char* CPU_name();
uint64_t CPU_rdtsc();
// The clock rate in MHz that the system reports; 0 when it reports none.
uint32_t CPU_registrymhz();
// Processor cycles in a fifth of a second, measured against the monotonic clock (takes a second).
uint32_t CPU_measureclock();
// The 64-bit clock rate found by CPU_identify.
uint64_t CPU_clock64();

// What detection reads, so that other processors can be described. CPU_detect uses the real one.
struct CPU_PROBE {
  bool hasCpuid;
  bool cyrixDivision;  // without CPUID: 5 / 2 left the arithmetic flags unchanged
  int processors;
  void (*cpuid)(uint32_t leaf, uint32_t regs[4]);
  const char* (*getenv)(const char* name);
};
void CPU_detectwith(const CPU_PROBE* probe);
// The measurement of CPU_measureclock over given counters: counter() runs at counterHz, tsc() is the
// cycle counter.
uint32_t CPU_measurewith(uint64_t (*counter)(), uint64_t counterHz, uint64_t (*tsc)());
// Replaces the two clock sources of CPU_identify (nullptr restores either) and forgets what
// CPU_identify found, so that it runs again.
void CPU_setclocksources(uint32_t (*registryMhz)(), uint32_t (*measure)());
