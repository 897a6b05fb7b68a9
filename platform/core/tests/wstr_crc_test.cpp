/*
 * Pins down the wide-string helpers, the little-endian byte access and the two CRC routines with
 * fixed expected values. The string tests build inputs through W, which widens a literal with
 * WSTR_fromascii, so a fault there shows up in many of them at once. A vector returned by W lives
 * until the end of the full expression, which lets its data() go straight into a call.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/core/crc.h"
#include "platform/core/wstr.h"

namespace {

// The extra unit holds the terminator, so an empty literal gives a vector of one zero unit, and
// data() still points to a valid empty string.
std::vector<WCHAR16> W(const char* s) {
  std::vector<WCHAR16> out(strlen(s) + 1);
  WSTR_fromascii(out.data(), s);
  return out;
}

TEST(Wstr, LengthIndexAndFind) {
  auto s = W("hello world");
  EXPECT_EQ(WSTR_len(s.data()), 11u);
  EXPECT_EQ(WSTR_indexof(s.data(), 'o'), 4u);
  EXPECT_EQ(WSTR_indexof(s.data(), 'z'), WSTR_NOTFOUND);
  // The terminator does not count as a match, so a search for 0 fails instead of returning 11.
  EXPECT_EQ(WSTR_indexof(s.data(), 0), WSTR_NOTFOUND);
  EXPECT_EQ(WSTR_find(s.data(), W("world").data()), 6u);
  EXPECT_EQ(WSTR_find(s.data(), W("").data()), 0u);
  EXPECT_EQ(WSTR_find(s.data(), W("worlds").data()), WSTR_NOTFOUND);
  EXPECT_EQ(WSTR_find(W("ab").data(), W("abc").data()), WSTR_NOTFOUND);
}

TEST(Wstr, CompareAsUnsignedUnits) {
  EXPECT_EQ(WSTR_cmp(W("abc").data(), W("abc").data()), 0);
  EXPECT_EQ(WSTR_cmp(W("abc").data(), W("abd").data()), -1);
  // The result is the difference of the first units that differ: here the terminator against 'c',
  // 0 - 99 = -99.
  EXPECT_EQ(WSTR_cmp(W("ab").data(), W("abc").data()), -'c');
  EXPECT_EQ(WSTR_ncmp(W("abX").data(), W("abY").data(), 2), 0);
  const WCHAR16 high[] = {0xFFFF, 0};
  const WCHAR16 low[] = {0x0001, 0};
  // 0xFFFF - 0x0001 = 0xFFFE; units read as signed 16-bit values would give -1 - 1 = -2 and
  // reverse the order.
  EXPECT_EQ(WSTR_cmp(high, low), 0xFFFE);
}

TEST(Wstr, CopyStopsAtNAndReturnsTheSourcePosition) {
  auto src = W("abcdef");
  WCHAR16 dst[8];
  for (auto& u : dst) u = 0x7777;
  EXPECT_EQ(WSTR_copyn(dst, src.data(), 3), src.data() + 3);
  EXPECT_EQ(WSTR_cmp(dst, W("abc").data()), 0);
  EXPECT_EQ(dst[4], 0x7777);  // exactly 4 units written
  EXPECT_EQ(WSTR_copyn(dst, src.data(), 0), src.data());
  EXPECT_EQ(dst[0], 0);
  EXPECT_EQ(WSTR_cpy(dst, src.data()), src.data() + 6);
  EXPECT_EQ(WSTR_cmp(dst, src.data()), 0);
  // High bytes widen as unsigned values.
  EXPECT_EQ(WSTR_fromascii(dst, "\xE9"), 1u);
  EXPECT_EQ(dst[0], 0xE9);
}

TEST(Wstr, FormatReplacesOnlyPercentOneAndTwo) {
  WCHAR16 out[64];
  WSTR_format2(out, W("x%1y%3z%2%").data(), W("A").data(), W("B").data());
  EXPECT_EQ(WSTR_cmp(out, W("xAy%3zB%").data()), 0);
  WSTR_format2(out, W("%1%1%2").data(), W("ab").data(), W("").data());
  EXPECT_EQ(WSTR_cmp(out, W("abab").data()), 0);
  // With one string, a stray %2 is copied as it stands rather than read from a missing string.
  WSTR_format1(out, W("[%1] %2").data(), W("Q").data());
  EXPECT_EQ(WSTR_cmp(out, W("[Q] %2").data()), 0);
}

TEST(MemLe, ReadAndWriteOneToFourBytes) {
  const uint8_t bytes[] = {0x78, 0x56, 0x34, 0x12};
  EXPECT_EQ(MEM_readle(bytes, 1), 0x78u);
  EXPECT_EQ(MEM_readle(bytes, 2), 0x5678u);
  EXPECT_EQ(MEM_readle(bytes, 3), 0x345678u);
  EXPECT_EQ(MEM_readle(bytes, 4), 0x12345678u);
  // Sizes outside 1 to 4 read as 0, and the write of size 7 below leaves the buffer untouched.
  EXPECT_EQ(MEM_readle(bytes, 0), 0u);
  EXPECT_EQ(MEM_readle(bytes, 5), 0u);
  uint8_t out[5] = {9, 9, 9, 9, 9};
  MEM_writele(0xAABBCCDD, 3, out);
  EXPECT_EQ(out[0], 0xDD);
  EXPECT_EQ(out[2], 0xBB);
  EXPECT_EQ(out[3], 9);
  MEM_writele(1, 7, out);
  EXPECT_EQ(out[0], 0xDD);
}

TEST(Crc, Crc16CheckValuesAndContinuation) {
  const char* digits = "123456789";
  EXPECT_EQ(CRC_update(digits, 9, 0), 0xBB3Du);  // CRC-16/ARC
  EXPECT_EQ(CRC_update(digits, 0, 0x1234), 0x1234u);
  // In pieces, from the callers' seed, and only the low 16 bits of the seed count.
  uint32_t whole = CRC_update(digits, 9, CRC_SEED);
  EXPECT_EQ(CRC_update(digits + 4, 5, CRC_update(digits, 4, CRC_SEED)), whole);
  EXPECT_EQ(CRC_update(digits, 9, 0xABCD0000u | CRC_SEED), whole);
  EXPECT_EQ(CRC_table16[1], 0xC0C1u);
  EXPECT_EQ(CRC_table16[255], 0x4040u);
}

TEST(Crc, Crc32BlockWorkedValues) {
  EXPECT_EQ(CRC32_block("abc", 3), 0u);
  // Input shorter than four bytes gives 0, and exactly four bytes come back as one big-endian
  // value, 'a' (0x61) on top.
  EXPECT_EQ(CRC32_block("abcd", 4), 0x61626364u);
  // Data followed by four zero bytes gives CRC-32/BZIP2 of the data.
  const uint8_t padded[13] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', 0, 0, 0, 0};
  EXPECT_EQ(CRC32_block(padded, 13), 0xFC891918u);
  EXPECT_EQ(CRC_table32[1], 0x04C11DB7u);
  EXPECT_EQ(CRC_table32[255], 0xB1F740B4u);
}

}  // namespace
