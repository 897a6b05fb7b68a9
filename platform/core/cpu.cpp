/*
 * Finds out what processor the program runs on and how fast its clock is. CPU_identify does the
 * work once: it fills CPU_flags from CPUID and the environment, takes the clock from the MHz
 * source or, if that gives 0, from a measurement, and copies the result into g_info. CPU_clock64
 * and CPU_getinfo only hand out what it stored, so before the first call they give zeros. The
 * probe and the clock sources can be replaced, which lets the logic run without the real hardware.
 */
#include "platform/core/cpu.h"

#include <cstdlib>
#include <cstring>

#include "host/os/clock.h"
#include "host/os/cpu.h"

CPU_FLAGS CPU_flags;

namespace {

CPU_INFO g_info;
bool g_identified = false;
uint32_t g_clock32 = 0;
uint64_t g_clock64 = 0;
char g_name[16] = "Pentium";
uint32_t (*g_mhzSource)() = nullptr;
uint32_t (*g_measureSource)() = nullptr;

bool vendor_is(const char* v) { return strcmp(CPU_flags.vendor, v) == 0; }

// A variable that is set replaces the detected value, even with text that is no number, which
// strtol turns into 0. An unset one changes nothing.
void apply_env(const CPU_PROBE* probe, const char* name, int32_t* flag) {
  const char* value = probe->getenv ? probe->getenv(name) : nullptr;
  if (value) *flag = static_cast<int32_t>(strtol(value, nullptr, 10));
}

const char* real_getenv(const char* name) { return getenv(name); }

}  // namespace

void CPU_detectwith(const CPU_PROBE* probe) {
  memset(&CPU_flags, 0, sizeof CPU_flags);
  if (!probe->hasCpuid) {
    CPU_flags.cyrix = probe->cyrixDivision ? 1 : 0;
    return;
  }
  CPU_flags.processors = probe->processors;
  uint32_t r[4];
  probe->cpuid(0, r);
  uint32_t highest = r[0];
  // CPUID returns the vendor text in EBX, EDX, ECX order, hence r[1], r[3], r[2]: "Genu", "ineI",
  // "ntel".
  memcpy(CPU_flags.vendor + 0, &r[1], 4);
  memcpy(CPU_flags.vendor + 4, &r[3], 4);
  memcpy(CPU_flags.vendor + 8, &r[2], 4);
  CPU_flags.vendor[12] = 0;
  // Without leaf 1 there is nothing more to ask; the vendor text stays, but no vendor flag is set.
  if (static_cast<int32_t>(highest) <= 0) return;
  CPU_flags.intel = vendor_is("GenuineIntel");
  CPU_flags.amd = vendor_is("AuthenticAMD");
  CPU_flags.cyrix = vendor_is("CyrixInstead");
  CPU_flags.centaur = vendor_is("CentaurHauls");

  probe->cpuid(1, r);
  uint32_t signature = r[0];
  uint32_t features = r[3];
  // Four-bit fields: a signature of 0x0F29 gives family 15, model 2, stepping 9.
  CPU_flags.family = static_cast<int32_t>((signature >> 8) & 15);
  CPU_flags.model = static_cast<int32_t>((signature >> 4) & 15);
  CPU_flags.stepping = static_cast<int32_t>(signature & 15);
  CPU_flags.p6 = CPU_flags.family >= 6;

  probe->cpuid(0x80000000u, r);
  if (CPU_flags.amd && r[0] > 0x80000000u) {
    probe->cpuid(0x80000001u, r);
    CPU_flags.k3d = (r[3] >> 31) & 1;
    CPU_flags.movnt = (r[3] >> 22) & 1;
  }

  CPU_flags.sse2 = (features >> 26) & 1;
  CPU_flags.mmx = (features >> 23) & 1;
  CPU_flags.sse = (features >> 25) & 1;
  CPU_flags.tsc = (features >> 4) & 1;
  CPU_flags.cmov = (features >> 15) & 1;
  // SSE brings the non-temporal moves with it. This comes before the overrides, so ISMOVNT can
  // still clear the flag, while ISSSE=0 leaves it set.
  if (CPU_flags.sse) CPU_flags.movnt = 1;

  apply_env(probe, "ISMMX", &CPU_flags.mmx);
  apply_env(probe, "ISK3D", &CPU_flags.k3d);
  apply_env(probe, "ISSSE", &CPU_flags.sse);
  apply_env(probe, "ISSSE2", &CPU_flags.sse2);
  apply_env(probe, "ISMOVNT", &CPU_flags.movnt);
}

void CPU_detect() {
  CPU_PROBE probe{host::cpuid_available(), false, host::processor_count(), host::cpuid, real_getenv};
  CPU_detectwith(&probe);
}

const char* CPU_name() {
  const CPU_FLAGS& f = CPU_flags;
  // Later matches overwrite earlier ones, so the most specific name wins. The buffer is shared:
  // the next call changes the text behind a pointer returned earlier.
  strcpy(g_name, "Pentium");
  if (f.intel) {
    if (f.p6) strcpy(g_name, "PentiumPro");
    if (f.p6 && f.mmx) strcpy(g_name, "Pentium2");
    if (f.p6 && f.mmx && f.sse) strcpy(g_name, "Pentium3");
    if (f.sse2) strcpy(g_name, "Pentium4");
  } else if (f.amd) {
    strcpy(g_name, "K6");
    if (f.k3d) strcpy(g_name, "K6-2");
    if (f.k3d && f.p6) strcpy(g_name, "Athlon");
    if (f.k3d && f.p6 && f.sse) strcpy(g_name, f.processors > 1 ? "AthlonMP" : "AthlonXP");
  } else if (f.cyrix) {
    strcpy(g_name, "Cyrix");
  } else if (f.centaur) {
    strcpy(g_name, "WinChip");
  }
  return g_name;
}

uint64_t CPU_rdtsc() { return host::rdtsc(); }

uint32_t CPU_registrymhz() { return g_mhzSource ? g_mhzSource() : host::cpu_mhz(); }

// Returns the TSC ticks in a fifth of a second, not in a second; CPU_identify multiplies by 5. At
// 3 GHz a round gives 600000000. The unsigned difference of the low 32 bits stays right when they
// wrap once.
uint32_t CPU_measurewith(uint64_t (*counter)(), uint64_t counterHz, uint64_t (*tsc)()) {
  uint64_t ticks = counterHz / 5;
  uint32_t rounds[5];
  for (uint32_t& round : rounds) {
    uint64_t start = counter();
    uint64_t now = start;
    for (int reads = 0; now == start && reads < 1000000; ++reads) now = counter();
    uint32_t before = static_cast<uint32_t>(tsc());
    while (counter() - now < ticks) {
    }
    round = static_cast<uint32_t>(tsc()) - before;
  }
  // The first round only warms up. Of the other four the second smallest is kept, so that one round
  // cut short cannot pull the result down.
  uint32_t smallest = 0, second = 0;
  bool haveSmallest = false, haveSecond = false;
  // Rounds of 600, 598, 590 and 601 end with smallest 590 and second 598, and 598 is returned.
  for (int i = 1; i < 5; ++i) {
    uint32_t v = rounds[i];
    if (!haveSmallest || v < smallest) {
      if (haveSmallest) {
        second = smallest;
        haveSecond = true;
      }
      smallest = v;
      haveSmallest = true;
    } else if (!haveSecond || v < second) {
      second = v;
      haveSecond = true;
    }
  }
  return haveSecond ? second : smallest;
}

uint32_t CPU_measureclock() {
  if (g_measureSource) return g_measureSource();
  return CPU_measurewith(host::clock_ns, 1000000000ull, host::rdtsc);
}

void CPU_setclocksources(uint32_t (*registryMhz)(), uint32_t (*measure)()) {
  g_mhzSource = registryMhz;
  g_measureSource = measure;
  // Makes the next CPU_identify start over with the new sources; a null source means the host's
  // own.
  g_identified = false;
}

uint32_t CPU_identify() {
  if (g_identified) return g_clock32;
  g_identified = true;
  CPU_detect();
  uint64_t hz = static_cast<uint64_t>(CPU_registrymhz()) * 1000000ull;
  if (hz == 0) hz = static_cast<uint64_t>(CPU_measureclock()) * 5ull;
  g_clock64 = hz;
  // The 32-bit clock stops at its maximum: 5 GHz reads as 4294967295 here and in full in
  // g_clock64.
  g_clock32 = hz > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(hz);
  memset(&g_info, 0, sizeof g_info);
  // With no clock found, g_info stays all zero, although CPU_flags is filled.
  if (g_clock32 != 0) {
    const CPU_FLAGS& f = CPU_flags;
    g_info.clock = hz;
    strncpy(g_info.name, CPU_name(), sizeof g_info.name - 1);
    g_info.processors = f.processors;
    memcpy(g_info.vendor, f.vendor, sizeof f.vendor);
    g_info.family = f.family;
    g_info.model = f.model;
    g_info.stepping = f.stepping;
    g_info.p6 = f.p6;
    g_info.intel = f.intel;
    g_info.amd = f.amd;
    g_info.cyrix = f.cyrix;
    g_info.centaur = f.centaur;
    g_info.tsc = f.tsc;
    g_info.cmov = f.cmov;
    g_info.movnt = f.movnt;
    g_info.mmx = f.mmx;
    g_info.sse = f.sse;
    g_info.sse2 = f.sse2;
    g_info.k3d = f.k3d;
  }
  return g_clock32;
}

uint64_t CPU_clock64() { return g_clock64; }

const CPU_INFO* CPU_getinfo() { return &g_info; }
