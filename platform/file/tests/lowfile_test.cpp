/*
 * Exercises the low-level file calls, whose handles are negative numbers with record 0 as -1, and
 * whose failures leave a code in host::last_error(). The tests place a file through the fixture or
 * hand over a block of memory, open it, then compare returned byte counts with FILE_tell and
 * FILE_info. Closing matters: the record table is limited, and some checks expect record 0 to be
 * free again.
 */
#include "platform/file/lowfile.h"

#include <gtest/gtest.h>

#include "file_fixture.h"
#include "host/os/files.h"

namespace lowfile_test {

using namespace filetest;

TEST_F(FileSystemTest, LowOpenOfAMissingFileLeavesNoRecord) {
  // Starts at a value that is neither 0 nor a handle, so the check for 0 proves that the failed
  // open wrote to it.
  int32_t h = 77;
  EXPECT_FALSE(FILE_lowopen(path("nothing.bin").c_str(), FILEMODE_READ, &h));
  EXPECT_EQ(h, 0);
  EXPECT_EQ(host::last_error(), host::ERR_FILE_NOT_FOUND);
  EXPECT_EQ(FILE_openfilecount(), 0);
}

TEST_F(FileSystemTest, ReadsAreClampedUnlessRaw) {
  Bytes data = pattern(100);
  put("h.bin", data);
  char buf[200];
  for (uint32_t mode : {FILEMODE_READ, FILEMODE_RAWREAD, FILEMODE_READ | FILEMODE_MAP}) {
    int32_t h;
    ASSERT_TRUE(FILE_lowopen(path("h.bin").c_str(), mode, &h)) << mode;
    EXPECT_EQ(h, -1);  // record 0
    // From 90 in a file of 100 bytes, a read of 100 can return only the last 10.
    EXPECT_TRUE(FILE_seek(h, 90));
    EXPECT_EQ(FILE_lowread(h, buf, 100), 10u) << mode;
    EXPECT_EQ(Bytes(buf, buf + 10), Bytes(data.begin() + 90, data.end()));
    EXPECT_EQ(FILE_tell(h), 100u);
    EXPECT_TRUE(FILE_seek(h, 5000));  // beyond the end: clamped
    EXPECT_EQ(FILE_tell(h), 100u);
    EXPECT_EQ(FILE_lowread(h, buf, 10), 0u);
    EXPECT_TRUE(FILE_lowclose(h));
  }
}

TEST_F(FileSystemTest, InvalidHandlesSetErrorSix) {
  int32_t h;
  put("i.bin", "x");
  ASSERT_TRUE(FILE_lowopen(path("i.bin").c_str(), FILEMODE_READ, &h));
  char c;
  // 0 and 5 are not negative, -65 lies one past the last of 64 records (-1 to -64), and -2 is in
  // range but names a record nobody opened.
  for (int32_t bad : {0, 5, -65, -2}) {
    host::set_last_error(0);
    EXPECT_EQ(FILE_lowread(bad, &c, 1), 0u) << bad;
    EXPECT_EQ(host::last_error(), host::ERR_INVALID_HANDLE) << bad;
    EXPECT_FALSE(FILE_lowclose(bad));
  }
  EXPECT_EQ(FILE_lowread(-1, &c, 1), 1u);
  EXPECT_TRUE(FILE_lowclose(-1));
  EXPECT_FALSE(FILE_lowclose(-1));
}

TEST_F(FileSystemTest, WritesPastTheEndStartAtTheEnd) {
  put("w.bin", pattern(100));
  int32_t h;
  ASSERT_TRUE(FILE_lowopen(path("w.bin").c_str(), 0, &h));
  // Seeking to 200 in a 100-byte file must not leave a gap: the four bytes land at 100, so the
  // size becomes 104 and not 204.
  EXPECT_TRUE(FILE_seek(h, 200));
  EXPECT_EQ(FILE_lowwrite(h, "abcd", 4), 4u);
  uint32_t size;
  ASSERT_TRUE(FILE_info(h, nullptr, &size));
  EXPECT_EQ(size, 104u);
  EXPECT_TRUE(FILE_seek(h, 100));
  char buf[4];
  EXPECT_EQ(FILE_lowread(h, buf, 4), 4u);
  EXPECT_EQ(std::string(buf, 4), "abcd");
  EXPECT_TRUE(FILE_lowsetend(h, 50));
  ASSERT_TRUE(FILE_info(h, nullptr, &size));
  EXPECT_EQ(size, 50u);
  EXPECT_EQ(FILE_tell(h), 50u);
  EXPECT_TRUE(FILE_lowclose(h));
}

TEST_F(FileSystemTest, MemoryFilesReadInChunksAndRefuseWrites) {
  Bytes data = pattern(20000, 3);
  int32_t h;
  ASSERT_TRUE(FILE_openmemory(data.data(), static_cast<uint32_t>(data.size()), 4, &h));
  EXPECT_TRUE(FILE_isnowin32(h));
  EXPECT_EQ(FILE_device(h), 4);
  Bytes back(25000);
  EXPECT_EQ(FILE_lowread(h, back.data(), 25000), 20000u);  // three chunks, clamped at the end
  back.resize(20000);
  EXPECT_TRUE(back == data);
  // Back to the start, so that the refused write cannot be put down to standing at the end.
  EXPECT_TRUE(FILE_seek(h, 0));
  EXPECT_EQ(FILE_lowwrite(h, "zz", 2), 0u);
  EXPECT_EQ(host::last_error(), host::ERR_ACCESS_DENIED);
  EXPECT_EQ(data[0], pattern(20000, 3)[0]);
  EXPECT_FALSE(FILE_lowsetend(h, 10));
  EXPECT_TRUE(FILE_lowclose(h));
}

TEST_F(FileSystemTest, TableFullAndPathHelpers) {
  put("t.bin", "t");
  std::vector<int32_t> open;
  int32_t h;
  while (FILE_lowopen(path("t.bin").c_str(), FILEMODE_READ, &h)) open.push_back(h);
  // The loop ends when the 65th open fails, with 64 handles held.
  EXPECT_EQ(open.size(), 64u);
  EXPECT_EQ(host::last_error(), host::ERR_TOO_MANY_OPEN_FILES);
  for (int32_t f : open) FILE_lowclose(f);

  char out[FILE_MAXPATH + 1];
  FILE_volumeroot("\\\\server\\share\\dir\\file", out);
  EXPECT_STREQ(out, "\\\\server\\share\\");
  FILE_volumeroot("c:\\games\\x", out);
  EXPECT_STREQ(out, "c:\\");
  EXPECT_EQ(FILE_drivenumber("d:\\x"), 4);
  EXPECT_EQ(FILE_drivenumber("a|b"), 0);

  // Asks with the wrong case and a backslash; the answer carries the name as it is on disk and a
  // forward slash.
  ASSERT_TRUE(FILE_fullpathcase((root_ + "\\T.BIN").c_str(), out, sizeof(out)));
  EXPECT_EQ(std::string(out), root_ + "/t.bin");
}

}  // namespace
