/*
 * Checks the reader of a binary message table held in memory: one block of entries per column,
 * with ids that are either positions or looked up in a sorted index. Most tests build an image
 * with write_msgtable, hand it to MSGTABLE_prepare and then query it with MSGTABLE_find and
 * MSGTABLE_info. The others damage single fields or lay out the bytes by hand to pin down what
 * prepare must refuse and what later calls must leave untouched. A prepared table points into the
 * caller's bytes, so the vector has to outlive it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/msgtable.h"
#include "platform/core/wstr.h"
#include "testkit/msgtable_writer.h"

namespace {

using testkit::MsgTableLayout;
using testkit::write_msgtable;

// The extra byte keeps the terminator inside the entry, which lets find_text treat the stored
// bytes as a C string.
std::string text(const char* s) { return std::string(s, strlen(s) + 1); }

MsgTableLayout two_languages() {
  MsgTableLayout layout;
  layout.columns = {{text("yes"), text("no"), text("cancel")}, {text("oui"), text("non"), text("annuler")}};
  return layout;
}

const char* find_text(const MSGTABLE& t, int id) { return reinterpret_cast<const char*>(MSGTABLE_find(&t, id)); }

TEST(MsgTable, PositionalIdsAndColumns) {
  auto file = write_msgtable(two_languages());
  MSGTABLE t;
  ASSERT_TRUE(MSGTABLE_prepare(&t, file.data(), file.size()));
  EXPECT_EQ(MSGTABLE_info(&t, MSGTABLE_INFO_COLUMNS), 2u);
  EXPECT_EQ(MSGTABLE_info(&t, MSGTABLE_INFO_ENTRIES), 3u);
  EXPECT_EQ(MSGTABLE_info(&t, MSGTABLE_INFO_INDEXED), 0u);
  EXPECT_EQ(MSGTABLE_info(&t, 9), 0u);
  EXPECT_STREQ(find_text(t, 1), "no");
  EXPECT_EQ(MSGTABLE_find(&t, 3), nullptr);  // id equal to the entry count
  EXPECT_EQ(MSGTABLE_find(&t, -1), nullptr);
  MSGTABLE_setcolumn(&t, 0, 1);
  EXPECT_EQ(MSGTABLE_info(&t, MSGTABLE_INFO_COLUMN), 1u);
  size_t available = 0;
  const uint8_t* e = MSGTABLE_find(&t, 2, &available);
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(e), "annuler");
  // The available size runs to the end of the whole file, not to the end of the entry, so it is a
  // bound for reading and not the length of the text.
  EXPECT_EQ(available, file.data() + file.size() - e);
  // Unknown modes and columns the table lacks change nothing.
  MSGTABLE_setcolumn(&t, 1, 0);
  // Columns count from 0, so with two of them 2 is the first invalid number. Column 1 must still
  // be current after all three calls.
  MSGTABLE_setcolumn(&t, 0, 2);
  MSGTABLE_setcolumn(&t, 0, -1);
  EXPECT_EQ(MSGTABLE_info(&t, MSGTABLE_INFO_COLUMN), 1u);
}

TEST(MsgTable, IdIndexIsSearchedAsUnsigned16Bit) {
  MsgTableLayout layout;
  layout.columns = {{text("a"), text("b"), text("c")}};
  layout.indexed = true;
  // Each pair is an id and an entry number, in ascending id order. 0x8000 would be negative as a
  // signed 16-bit value and break that order, so finding it shows an unsigned comparison. 0xFFFF
  // names entry 7 where only 0 to 2 exist.
  layout.ids = {{5, 2}, {100, 0}, {0x8000, 1}, {0xFFFF, 7}};
  auto file = write_msgtable(layout);
  MSGTABLE t;
  ASSERT_TRUE(MSGTABLE_prepare(&t, file.data(), file.size()));
  EXPECT_EQ(MSGTABLE_info(&t, MSGTABLE_INFO_INDEXED), 1u);
  EXPECT_STREQ(find_text(t, 5), "c");
  EXPECT_STREQ(find_text(t, 100), "a");
  EXPECT_STREQ(find_text(t, 0x8000), "b");
  EXPECT_EQ(MSGTABLE_find(&t, 6), nullptr);
  EXPECT_EQ(MSGTABLE_find(&t, 0xFFFF), nullptr);  // in the index, but past the entries
  EXPECT_STREQ(find_text(t, 0x10005), "c");       // the id is taken as 16 bits
}

// Every way of pointing outside the file is refused up front.
TEST(MsgTable, BadFilesAreRefused) {
  auto good = write_msgtable(two_languages());
  MsgTableLayout indexedLayout;
  indexedLayout.columns = {{text("a")}};
  indexedLayout.indexed = true;
  indexedLayout.ids = {{1, 0}, {2, 0}};
  auto indexed = write_msgtable(indexedLayout);

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // The bytes are taken by value, so each case damages its own copy and the original image stays
  // good for the next one.
  auto patch32 = [](std::vector<uint8_t> b, size_t at, uint32_t v) {
    MEM_writele(v, 4, b.data() + at);
    return b;
  };
  auto patch16 = [](std::vector<uint8_t> b, size_t at, uint32_t v) {
    MEM_writele(v, 2, b.data() + at);
    return b;
  };
  // The header holds the offset of column 0 at byte 16. Within that block the entry count is at 12
  // and the entry offsets start at 16, which is where the cases below aim.
  uint32_t block0 = MEM_readle(good.data() + 16, 4);
  uint32_t index = MEM_readle(indexed.data() + 4, 4);
  // Several values are chosen to wrap in 32-bit arithmetic: 0x40000000 entries of 4 bytes come to
  // exactly 2^32, which is 0, and a column offset of 0xFFFFFFF0 plus 16 is 0 as well. A bounds
  // check done in 32 bits would let them through.
  std::vector<Case> cases = {
      {"empty", {}},
      {"short header", std::vector<uint8_t>(good.begin(), good.begin() + 15)},
      {"no columns", patch16(good, 12, 0)},
      {"too many columns", patch16(good, 12, 0xFFFF)},
      {"current column", patch16(good, 14, 2)},
      {"column offset", patch32(good, 16, 0xFFFFFFF0u)},
      {"entry count", patch32(good, block0 + 12, 0x40000000u)},
      {"entry offset", patch32(good, block0 + 16, static_cast<uint32_t>(good.size()))},
      {"index offset", patch32(indexed, 4, 0xFFFFFFFFu)},
      {"index count", patch32(indexed, index + 8, 0x3FFFFFFFu)},
      {"index order", patch16(indexed, index + 16, 9)},
      {"truncated", std::vector<uint8_t>(good.begin(), good.end() - 1)},
  };
  // The truncated file cuts the last entry's terminator only; its start is still inside. Cut deeper.
  cases.back().bytes.resize(good.size() - 8);
  for (auto& c : cases) {
    MSGTABLE t;
    EXPECT_FALSE(MSGTABLE_prepare(&t, c.bytes.data(), c.bytes.size())) << c.what;
    // A refused table must still be usable as an empty one, so a caller that queries it after a
    // failure gets null and 0.
    EXPECT_EQ(MSGTABLE_find(&t, 0), nullptr) << c.what;
    EXPECT_EQ(MSGTABLE_info(&t, MSGTABLE_INFO_COLUMNS), 0u) << c.what;
  }
}

// A column block may overlap the header, so that the header's current-column field doubles as part of
// an entry count. Switching columns must not change what was checked: the image is never written.
TEST(MsgTable, SwitchingColumnsLeavesTheImageAlone) {
  std::vector<uint8_t> file(48, 0);
  // Bytes 12 to 15 become 02 00 00 00, which reads as the count 2 for column 0. If selecting
  // column 1 stored a 1 in bytes 14 and 15, the same field would read 0x00010002, or 65538
  // entries, long after the check.
  MEM_writele(2, 2, file.data() + 12);   // two columns, current column 0
  MEM_writele(0, 4, file.data() + 16);   // column 0 starts at the file start: its count is bytes 12..15
  MEM_writele(24, 4, file.data() + 20);  // column 1 at 24
  MEM_writele(1, 4, file.data() + 36);   // column 1: one entry
  // Entry offsets count from the start of their own block: 24 + 20 = 44. The text and its
  // terminator then fill bytes 44 to 47, the very end of the image.
  MEM_writele(20, 4, file.data() + 40);  // at 44
  memcpy(file.data() + 44, "hi!", 4);
  std::vector<uint8_t> before = file;
  MSGTABLE t;
  ASSERT_TRUE(MSGTABLE_prepare(&t, file.data(), file.size()));
  EXPECT_EQ(MSGTABLE_info(&t, MSGTABLE_INFO_ENTRIES), 2u);
  MSGTABLE_setcolumn(&t, 0, 1);
  EXPECT_EQ(file, before);
  EXPECT_STREQ(find_text(t, 0), "hi!");
  // Id 1 exists in column 0 but not here, so the entry count has to follow the selected column.
  EXPECT_EQ(MSGTABLE_find(&t, 1), nullptr);
  MSGTABLE_setcolumn(&t, 0, 0);
  EXPECT_EQ(MSGTABLE_info(&t, MSGTABLE_INFO_ENTRIES), 2u);
}

TEST(MsgTable, LoadsFromAFile) {
  const char* base = getenv("ZEVO_TEST_TMP");
  std::string dir = std::string(base ? base : "/tmp");
  // The result is ignored because the directory usually exists already; mkdtemp below fails if it
  // is still unusable.
  mkdir(dir.c_str(), 0755);
  std::string tmpl = dir + "/msgtableXXXXXX";
  // mkdtemp writes the final name over the X characters in tmpl itself, so the file path can only
  // be built after this call.
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  std::string path = tmpl + "/subs.dat";
  auto file = write_msgtable(two_languages());
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(file.data(), 1, file.size(), f);
  fclose(f);

  MSGTABLE t;
  ASSERT_TRUE(MSGTABLE_load(&t, path.c_str()));
  EXPECT_STREQ(find_text(t, 0), "yes");
  MSGTABLE_free(&t);
  EXPECT_EQ(MSGTABLE_find(&t, 0), nullptr);
  EXPECT_FALSE(MSGTABLE_load(&t, (tmpl + "/missing.dat").c_str()));

  // Seven bytes cannot hold even the 16-byte header, so loading must fail although the file opens
  // and reads normally.
  f = fopen(path.c_str(), "wb");
  fwrite("garbage", 1, 7, f);
  fclose(f);
  EXPECT_FALSE(MSGTABLE_load(&t, path.c_str()));
  // rmdir removes only an empty directory, so the file has to go first.
  unlink(path.c_str());
  rmdir(tmpl.c_str());
}

}  // namespace
