/*
 * Tests processor identification, clock measurement and the memory copy and fill routines.
 * Identification runs against a described processor: the tests fill globals that stand behind fake
 * CPUID and environment functions, and the fixture restores the real detection afterwards. The
 * clock tests feed scripted counter readings in the same way, so their results are exact numbers.
 * The memory tests run the routines over many lengths and alignments and compare whole buffers
 * with memcpy, memmove or a plain byte-by-byte fill. Globals and the streaming threshold are
 * shared by the process, so tests reset what they change.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/core/cpu.h"
#include "platform/core/memfast.h"

namespace {

// ---------------------------------------------------------------------------------------------------
// Identification over a described processor

struct FakeCpu {
  const char* vendor;
  uint32_t signature;
  uint32_t features;     // leaf 1 EDX
  uint32_t extHighest;   // leaf 0x80000000 EAX
  uint32_t extFeatures;  // leaf 0x80000001 EDX
  uint32_t highest = 1;
};
FakeCpu g_fake;
std::map<std::string, std::string> g_env;

void fake_cpuid(uint32_t leaf, uint32_t r[4]) {
  r[0] = r[1] = r[2] = r[3] = 0;
  if (leaf == 0) {
    r[0] = g_fake.highest;
    // CPUID returns the vendor text in the order EBX, EDX, ECX while r runs from EAX to EDX, so
    // the middle four characters go to r[3]. The vendor string must have at least 12 characters.
    memcpy(&r[1], g_fake.vendor, 4);
    memcpy(&r[3], g_fake.vendor + 4, 4);
    memcpy(&r[2], g_fake.vendor + 8, 4);
  } else if (leaf == 1) {
    r[0] = g_fake.signature;
    r[3] = g_fake.features;
  } else if (leaf == 0x80000000u) {
    r[0] = g_fake.extHighest;
  } else if (leaf == 0x80000001u) {
    r[3] = g_fake.extFeatures;
  }
}

const char* fake_getenv(const char* name) {
  auto it = g_env.find(name);
  return it == g_env.end() ? nullptr : it->second.c_str();
}

constexpr uint32_t TSC = 1u << 4, CMOV = 1u << 15, MMX = 1u << 23, SSE = 1u << 25, SSE2 = 1u << 26;
constexpr uint32_t K3D = 1u << 31, MOVNT_EXT = 1u << 22;

void detect(const FakeCpu& cpu, int processors = 1) {
  // The CPUID callback takes no context argument, so the description has to be in g_fake before
  // CPU_detectwith calls it.
  g_fake = cpu;
  CPU_PROBE probe{true, false, processors, fake_cpuid, fake_getenv};
  CPU_detectwith(&probe);
}

class CpuTest : public testing::Test {
 protected:
  void TearDown() override {
    g_env.clear();
    CPU_detect();  // the real flags again for the other tests
  }
};

TEST_F(CpuTest, NamesFollowVendorAndFeatures) {
  struct Case {
    FakeCpu cpu;
    int processors;
    const char* name;
  };
  // The signature holds the stepping in bits 0 to 3, the model in 4 to 7 and the family in 8 to
  // 11, so 0x0670 is family 6, model 7. The AthlonXP and AthlonMP rows differ only in the
  // processor count. The row after them keeps the K3D bit set but reports no leaf 0x80000001, so
  // the bit must go unread.
  const Case cases[] = {
      {{"GenuineIntel", 0x0540, TSC, 0, 0}, 1, "Pentium"},
      {{"GenuineIntel", 0x0610, TSC | CMOV, 0, 0}, 1, "PentiumPro"},
      {{"GenuineIntel", 0x0630, TSC | MMX, 0, 0}, 1, "Pentium2"},
      {{"GenuineIntel", 0x0670, MMX | SSE, 0, 0}, 1, "Pentium3"},
      {{"GenuineIntel", 0x0F24, MMX | SSE | SSE2, 0, 0}, 1, "Pentium4"},
      {{"GenuineIntel", 0x0540, SSE2, 0, 0}, 1, "Pentium4"},  // SSE2 whatever else
      {{"AuthenticAMD", 0x0560, MMX, 0x80000001u, 0}, 1, "K6"},
      {{"AuthenticAMD", 0x0580, MMX, 0x80000001u, K3D}, 1, "K6-2"},
      {{"AuthenticAMD", 0x0640, MMX, 0x80000001u, K3D | MOVNT_EXT}, 1, "Athlon"},
      {{"AuthenticAMD", 0x0660, MMX | SSE, 0x80000001u, K3D}, 1, "AthlonXP"},
      {{"AuthenticAMD", 0x0660, MMX | SSE, 0x80000001u, K3D}, 2, "AthlonMP"},
      {{"AuthenticAMD", 0x0660, MMX | SSE, 0x80000000u, K3D}, 1, "K6"},  // no extended leaf to read
      {{"CyrixInstead", 0x0520, 0, 0, 0}, 1, "Cyrix"},
      {{"CentaurHauls", 0x0540, MMX, 0, 0}, 1, "WinChip"},
  };
  for (const Case& c : cases) {
    detect(c.cpu, c.processors);
    EXPECT_STREQ(CPU_name(), c.name) << c.cpu.vendor << " " << std::hex << c.cpu.signature;
  }
}

TEST_F(CpuTest, SignatureFlagsAndEnvironmentOverrides) {
  // 0x0F2A splits into family 15, model 2 and stepping 10. The five feature bits are summed below,
  // so a single missing flag makes the total 4.
  detect({"GenuineIntel", 0x0F2A, TSC | CMOV | MMX | SSE | SSE2, 0, 0}, 4);
  EXPECT_STREQ(CPU_flags.vendor, "GenuineIntel");
  EXPECT_EQ(CPU_flags.family, 15);
  EXPECT_EQ(CPU_flags.model, 2);
  EXPECT_EQ(CPU_flags.stepping, 10);
  EXPECT_EQ(CPU_flags.p6, 1);
  EXPECT_EQ(CPU_flags.processors, 4);
  EXPECT_EQ(CPU_flags.tsc + CPU_flags.cmov + CPU_flags.mmx + CPU_flags.sse + CPU_flags.sse2, 5);
  EXPECT_EQ(CPU_flags.movnt, 1);  // SSE brings non-temporal stores
  EXPECT_EQ(MEM_copyroutine(), MEM_MMXNT);
  EXPECT_EQ(MEM_clearroutine(), MEM_SSE);

  // With both features overridden to off, the copy falls back from MEM_MMXNT to MEM_MMX and the
  // clear from MEM_SSE to MEM_MMX.
  g_env = {{"ISSSE", "0"}, {"ISMOVNT", "0"}};
  detect({"GenuineIntel", 0x0F2A, TSC | CMOV | MMX | SSE | SSE2, 0, 0});
  EXPECT_EQ(MEM_copyroutine(), MEM_MMX);
  EXPECT_EQ(MEM_clearroutine(), MEM_MMX);
  // Overrides work in both directions: ISK3D set to 1 turns on a flag this Intel description does
  // not report, while the zeros remove flags it does.
  g_env = {{"ISMMX", "0"}, {"ISSSE", "0"}, {"ISMOVNT", "0"}, {"ISK3D", "1"}, {"ISSSE2", "0"}};
  detect({"GenuineIntel", 0x0F2A, MMX | SSE | SSE2, 0, 0});
  EXPECT_EQ(MEM_copyroutine(), MEM_PLAIN);
  EXPECT_EQ(CPU_flags.k3d, 1);
  EXPECT_EQ(CPU_flags.sse2, 0);

  // Highest leaf 0: the vendor only.
  FakeCpu bare{"GenuineIntel", 0x0F2A, MMX, 0, 0};
  // The described MMX bit sits in leaf 1, above the highest leaf, so it must stay out of the
  // flags. Even the intel flag stays 0 although the vendor text is filled in.
  bare.highest = 0;
  detect(bare);
  EXPECT_EQ(CPU_flags.intel, 0);
  EXPECT_EQ(CPU_flags.mmx, 0);
  EXPECT_STREQ(CPU_flags.vendor, "GenuineIntel");
}

TEST_F(CpuTest, NoCpuidLeavesFamilyZero) {
  CPU_PROBE probe{false, false, 1, fake_cpuid, fake_getenv};
  CPU_detectwith(&probe);
  EXPECT_EQ(CPU_flags.family, 0);
  EXPECT_STREQ(CPU_name(), "Pentium");
  // Without CPUID the division test is what tells a Cyrix apart; the same probe was named
  // "Pentium" a moment before.
  probe.cyrixDivision = true;
  CPU_detectwith(&probe);
  EXPECT_STREQ(CPU_name(), "Cyrix");
  EXPECT_EQ(MEM_copyroutine(), MEM_PLAIN);
}

// ---------------------------------------------------------------------------------------------------
// Clock

uint64_t g_counter = 0;
// Advances on each read, so simulated time passes without any real waiting.
uint64_t fake_counter() { return g_counter += 1000; }
std::vector<uint32_t> g_cycles;
size_t g_cycleRead = 0;
// Each round reads the cycle counter twice; the difference is the round's length.
uint64_t fake_tsc() {
  static uint64_t base = 0;
  size_t round = g_cycleRead / 2;
  bool second = g_cycleRead % 2;
  ++g_cycleRead;
  // Even reads return the start of a round and odd reads its end. With lengths 10 and 900 from
  // base 0 the readings are 0, 10, 17, 917; the extra 7 keeps time between rounds from being
  // mistaken for part of one. base lives on between runs, which is harmless as only differences
  // count, but g_cycleRead must be reset with each new list.
  if (!second) return base;
  uint64_t end = base + g_cycles[round];
  base = end + 7;
  return end;
}

TEST(CpuClock, MeasureKeepsTheSecondSmallestOfTheLastFourRounds) {
  // The first round, 10, falls outside the last four. Of 900, 700, 800 and 650 the smallest is
  // 650, so 700 is the answer.
  g_cycles = {10, 900, 700, 800, 650};
  g_cycleRead = 0;
  EXPECT_EQ(CPU_measurewith(fake_counter, 1000000, fake_tsc), 700u);
  // Of the last four, 500 is both the smallest and the second smallest; skipping the duplicate
  // would give 900.
  g_cycles = {1, 500, 500, 900, 900};  // equal values count twice
  g_cycleRead = 0;
  EXPECT_EQ(CPU_measurewith(fake_counter, 1000000, fake_tsc), 500u);
}

uint32_t no_mhz() { return 0; }
uint32_t mhz_2400() { return 2400; }
uint32_t measured() { return 1000000000u; }  // cycles in 200 ms: a 5 GHz processor

TEST(CpuClock, IdentifyTakesTheSystemRateOrFiveTimesTheMeasurement) {
  // The two sources disagree on purpose: 2400 MHz gives 2400000000, while the measurement would
  // give five times 1000000000. The result shows which source was taken.
  CPU_setclocksources(mhz_2400, measured);
  EXPECT_EQ(CPU_identify(), 2400000000u);
  EXPECT_EQ(CPU_getinfo()->clock, 2400000000ull);
  // Identification is kept after the first call, so the new sources count only because installing
  // them starts it afresh.
  CPU_setclocksources(no_mhz, measured);
  EXPECT_EQ(CPU_identify(), 0xFFFFFFFFu);  // 5 GHz saturates the 32-bit value
  EXPECT_EQ(CPU_clock64(), 5000000000ull);
  EXPECT_EQ(CPU_identify(), 0xFFFFFFFFu);  // once only
  EXPECT_GT(CPU_getinfo()->processors, 0);
  EXPECT_STREQ(CPU_getinfo()->name, CPU_name());
  CPU_setclocksources(no_mhz, no_mhz);
  EXPECT_EQ(CPU_identify(), 0u);
  EXPECT_EQ(CPU_getinfo()->processors, 0);  // no clock: the record is cleared
  CPU_setclocksources(nullptr, nullptr);
}

TEST(CpuClock, RealMeasurementIsPlausible) {
  uint32_t cycles = CPU_measureclock();
  // Between 50 MHz and 20 GHz over a fifth of a second.
  EXPECT_GT(cycles, 10000000u);
  EXPECT_LT(cycles, 4000000000u);
  EXPECT_NE(CPU_rdtsc(), 0u);
}

// ---------------------------------------------------------------------------------------------------
// Memory routines

const MEM_ROUTINE kRoutines[] = {MEM_PLAIN, MEM_MMX, MEM_MMXNT, MEM_SSE};

// The fill's bytes, written out as the rule says: an odd head address takes the value's low byte, a
// 2-aligned one its low half-word, then whole words (each byte the value's byte at the address's place
// in its word), then a low half-word and a low byte for a short tail.
void reference_fill(uint8_t* d, uint32_t v, size_t n) {
  // Holds the value's bytes in memory order, so on a little-endian machine 0x11223344 becomes 44
  // 33 22 11 and b[0] is the low byte.
  uint8_t b[4];
  memcpy(b, &v, 4);
  size_t i = 0;
  if ((reinterpret_cast<uintptr_t>(d) & 1) && n >= 1) d[i++] = b[0];
  // Tests the address after the optional head byte, since that byte may have moved an odd start
  // onto a 2-aligned one.
  if ((reinterpret_cast<uintptr_t>(d + i) & 2) && n - i >= 2) {
    d[i] = b[0];
    d[i + 1] = b[1];
    i += 2;
  }
  for (; n - i >= 4; i += 4)
    for (int k = 0; k < 4; ++k) d[i + k] = b[k];
  // The tail restarts at the low byte: seven bytes of 0x11223344 from a 4-aligned address are 44
  // 33 22 11, then 44 33, then 44.
  if (n - i >= 2) {
    d[i] = b[0];
    d[i + 1] = b[1];
    i += 2;
  }
  if (n - i) d[i] = b[0];
}

// Runs a check under the cached threshold and under a tiny one, so that the streaming paths meet
// every alignment on small buffers too.
template <typename F>
void with_thresholds(F check) {
  // A threshold of 0 selects the cached default, and the reset after the loop relies on the same
  // meaning. A failed ASSERT inside check returns only from the lambda, so that reset still runs.
  for (size_t threshold : {size_t{0}, size_t{48}}) {
    MEM_setstreamthreshold(threshold);
    check(threshold);
  }
  MEM_setstreamthreshold(0);
}

TEST(MemFast, EveryRoutineCopiesTheSameBytes) {
  std::mt19937 rng(7);
  std::vector<uint8_t> src(600), ref(640), got(640);
  for (auto& b : src) b = static_cast<uint8_t>(rng());
  with_thresholds([&](size_t threshold) {
    for (size_t n : {0, 1, 3, 7, 8, 15, 16, 31, 33, 64, 127, 129, 500}) {
      for (size_t so = 0; so < 5; ++so) {
        for (size_t doff = 0; doff < 17; doff += 3) {
          // The whole buffer is filled with a marker and compared as a whole, so a byte written
          // before or after the target range also fails the test.
          std::fill(ref.begin(), ref.end(), 0xEE);
          memcpy(ref.data() + doff, src.data() + so, n);
          for (MEM_ROUTINE r : kRoutines) {
            std::fill(got.begin(), got.end(), 0xEE);
            MEM_copywith(r, got.data() + doff, src.data() + so, n);
            ASSERT_EQ(got, ref) << "routine " << r << " n " << n << " src+" << so << " dst+" << doff
                                << " threshold " << threshold;
          }
        }
      }
    }
  });
}

TEST(MemFast, EveryRoutineFillsTheSameBytes) {
  std::vector<uint8_t> ref(300), got(300);
  with_thresholds([&](size_t threshold) {
    for (uint32_t value : {0u, 0xFFFFFFFFu, 0x5A5A5A5Au, 0x11223344u}) {
      for (size_t n : {0, 1, 2, 3, 5, 7, 16, 37, 64, 200}) {
        for (size_t off = 0; off < 19; ++off) {
          std::fill(ref.begin(), ref.end(), 0xEE);
          reference_fill(ref.data() + off, value, n);
          // Holds for values made of four equal bytes, such as 0x5A5A5A5A, where the fill must
          // match memset. This checks the reference itself; 0x11223344 gives 0x44444444 here and
          // is left out.
          if ((value & 0xFF) * 0x01010101u == value) {
            std::vector<uint8_t> bytefill(300, 0xEE);
            memset(bytefill.data() + off, static_cast<int>(value & 0xFF), n);
            ASSERT_EQ(ref, bytefill) << std::hex << value << std::dec << " n " << n << " +" << off;
          }
          for (MEM_ROUTINE r : kRoutines) {
            std::fill(got.begin(), got.end(), 0xEE);
            MEM_setwith(r, got.data() + off, value, n);
            ASSERT_EQ(got, ref) << "routine " << r << " value " << std::hex << value << std::dec << " n " << n
                                << " +" << off << " threshold " << threshold;
          }
        }
      }
    }
  });
}

TEST(MemFast, StreamingStartsAtTheLastLevelCache) {
  MEM_setstreamthreshold(0);
  EXPECT_GE(MEM_streamthreshold(), size_t{1} << 20);  // never below a megabyte, whatever is reported
  MEM_setstreamthreshold(4096);
  EXPECT_EQ(MEM_streamthreshold(), 4096u);
  MEM_setstreamthreshold(0);
}

// Large buffers take the non-temporal stores; the bytes must not change.
TEST(MemFast, LargeBuffersStreamTheSameBytes) {
  constexpr size_t kBig = 300 * 1024 + 13;
  // Well below kBig, which is 307213 bytes, so the size is past the threshold on every machine
  // whatever its cache.
  MEM_setstreamthreshold(128 * 1024);
  std::vector<uint8_t> src(kBig + 16), ref(kBig + 32), got(kBig + 32);
  std::mt19937 rng(11);
  for (auto& b : src) b = static_cast<uint8_t>(rng());
  for (size_t off : {0, 3, 8}) {
    std::fill(ref.begin(), ref.end(), 0xEE);
    memcpy(ref.data() + off, src.data() + 5, kBig);
    for (MEM_ROUTINE r : kRoutines) {
      std::fill(got.begin(), got.end(), 0xEE);
      MEM_copywith(r, got.data() + off, src.data() + 5, kBig);
      ASSERT_EQ(got, ref) << "copy routine " << r << " +" << off;
    }
    std::fill(ref.begin(), ref.end(), 0xEE);
    reference_fill(ref.data() + off, 0x01020304u, kBig);
    for (MEM_ROUTINE r : kRoutines) {
      std::fill(got.begin(), got.end(), 0xEE);
      MEM_setwith(r, got.data() + off, 0x01020304u, kBig);
      ASSERT_EQ(got, ref) << "fill routine " << r << " +" << off;
    }
  }
  // Overlapping, downwards, through the streaming routine.
  std::vector<uint8_t> buf(src.begin(), src.end()), want(src.begin(), src.end());
  memmove(want.data(), want.data() + 9, kBig);
  // The destination lies 9 bytes below the source, so a forward copy must read each source byte
  // before overwriting it, also when it streams.
  MEM_copywith(MEM_SSE, buf.data(), buf.data() + 9, kBig);
  EXPECT_EQ(buf, want);
  MEM_setstreamthreshold(0);
}

TEST(MemFast, PatternFillKeepsWordPositionsFromTheFirstAlignedAddress) {
  alignas(16) uint8_t buf[16];
  memset(buf, 0, sizeof buf);
  MEM_set(buf + 1, 0x44332211u, 11);  // head: low byte at 1, low half at 2..3; words 4..11
  // A plain repeat from offset 1 would put 0x22 at offset 2. Instead the half-word there begins
  // again with the low byte, and so does each whole word from offset 4.
  const uint8_t want[16] = {0, 0x11, 0x11, 0x22, 0x11, 0x22, 0x33, 0x44, 0x11, 0x22, 0x33, 0x44, 0, 0, 0, 0};
  EXPECT_EQ(memcmp(buf, want, 16), 0);
}

TEST(MemFast, SevenBytesAtAnOddAddress) {
  alignas(16) uint8_t buf[16];
  memset(buf, 0, sizeof buf);
  // The head takes one byte at 1 and two at 2, and one word at 4 completes the seven, so there is
  // no tail.
  MEM_set(buf + 1, 0xFFFFFFFFu, 7);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(buf[i], (i >= 1 && i < 8) ? 0xFF : 0) << i;
  // Clears offsets 2 to 4 only; the 0xFF bytes at 1 and 5 show that neither neighbour is touched.
  MEM_clear(buf + 2, 3);
  EXPECT_EQ(buf[1], 0xFF);
  EXPECT_EQ(buf[2] | buf[3] | buf[4], 0);
  EXPECT_EQ(buf[5], 0xFF);
}

TEST(MemFast, MoveHandlesOverlapBothWays) {
  for (MEM_ROUTINE r : kRoutines) {
    (void)r;
    uint8_t up[16];
    for (int i = 0; i < 16; ++i) up[i] = static_cast<uint8_t>(i);
    // Copying forwards byte by byte would spread the 0 at offset 0 over the whole range. Offsets 1
    // to 10 must receive 0 to 9, and 11 onwards must stay.
    MEM_move(up + 1, up, 10);  // dst = src + 1
    const uint8_t wantUp[16] = {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15};
    EXPECT_EQ(memcmp(up, wantUp, 16), 0);
  }
  // Downwards through the copy, across all routines and long enough for the block loops.
  std::vector<uint8_t> buf(300), ref(300);
  for (MEM_ROUTINE r : kRoutines) {
    // Multiplying by 7 gives 256 different bytes before the sequence repeats, so data shifted by a
    // few places cannot look right.
    for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<uint8_t>(i * 7);
    ref = buf;
    memmove(ref.data() + 3, ref.data() + 20, 250);
    MEM_copywith(r, buf.data() + 3, buf.data() + 20, 250);
    EXPECT_EQ(buf, ref) << "routine " << r;
  }
  for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<uint8_t>(i * 7);
  ref = buf;
  memmove(ref.data() + 40, ref.data() + 2, 250);
  // The upward case goes through MEM_move, not MEM_copywith: the destination starts 38 bytes above
  // the source, inside the 250 bytes being moved.
  MEM_move(buf.data() + 40, buf.data() + 2, 250);
  EXPECT_EQ(buf, ref);
}

}  // namespace
