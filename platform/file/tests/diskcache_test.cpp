/*
 * Runs the disk cache against a throwaway folder holding a cache root and a separate source
 * folder. The fixture starts the file system with both limits at zero, so a test raises the limits
 * with setLimits before it calls FCACHE_init and expects copies. Files then enter the cache from
 * memory, by streaming from the source folder, or through the queue, and the tests read the
 * results back from disk. The index file links one run to the next: FCACHE_shutdown writes it and
 * FCACHE_init checks it. The piece hook is global, as is the list of pieces it records, so the
 * order in which they are set and cleared matters.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/core/sys.h"
#include "platform/file/diskcache.h"
#include "platform/file/filesys.h"
#include "platform/file/lowfile.h"
#include "platform/core/crc.h"
#include "testkit/save_writer.h"

namespace diskcache_test {

using testkit::Bytes;

// The same n and seed give the same bytes, so a test can rebuild the expected contents instead of
// keeping them. Each byte is the top eight bits of a 32-bit state that wraps on overflow.
Bytes pattern(size_t n, uint32_t seed) {
  Bytes b(n);
  uint32_t x = seed * 2654435761u + 7;
  for (auto& v : b) {
    x = x * 1664525u + 1013904223u;
    v = uint8_t(x >> 24);
  }
  return b;
}

class DiskCache : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = getenv("ZEVO_TEST_TMP");
    std::string t = std::string(base && base[0] ? base : "/tmp");
    mkdir(t.c_str(), 0755);
    t += "/cacheXXXXXX";
    std::vector<char> buf(t.begin(), t.end());
    // mkdtemp rewrites the X characters in place, so it needs a writable buffer that ends in a
    // zero byte.
    buf.push_back(0);
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    top_ = buf.data();
    mkdir((top_ + "/cache").c_str(), 0755);
    mkdir((top_ + "/source").c_str(), 0755);
    ASSERT_TRUE(FILESYS_init(0, 0, 0));
    // This must follow FILESYS_init, because it reads the current parameters and writes them back
    // changed.
    setLimits(0, 0);
  }
  void TearDown() override {
    // The hook goes first so that no later test inherits it, then the cache is closed before the
    // file system under it, and the folder is removed once both are down.
    FCACHE_setpiecehook(nullptr);
    FCACHE_shutdown();
    FILESYS_shutdown();
    std::system(("rm -rf '" + top_ + "'").c_str());
  }
  // Reads the current parameters first, so that fields other than the two folders and two limits
  // keep their values. The file system holds on to the folder pointers, which is why the texts
  // live in the fixture's arrays and not in locals. It can be called again in the middle of a test
  // to change the limits.
  void setLimits(uint64_t limit, uint64_t reserve) {
    snprintf(root_, sizeof root_, "%s/cache/", top_.c_str());
    snprintf(source_, sizeof source_, "%s/source", top_.c_str());
    FILESYS_PARAMS p{};
    p.size = sizeof p;
    FILESYS_getparams(&p);
    p.rootDirectory = root_;
    p.sourceDirectory = source_;
    p.cacheLimit = limit;
    p.freeSpaceReserve = reserve;
    FILESYS_setparams(&p);
  }
  // A file that cannot be opened gives an empty vector, the same as an empty file.
  Bytes read(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }
  void write(const std::string& p, const Bytes& b) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  }
  bool exists(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
  }

  std::string top_;
  char root_[512];
  char source_[512];
};

TEST_F(DiskCache, LimitZeroTouchesNothing) {
  Bytes data = pattern(100, 1);
  // Refused both before FCACHE_init and after it: a limit of zero turns caching off even when the
  // cache has started.
  EXPECT_FALSE(CacheDataFile("data\\a.bin", data.data(), 100, FILEPRI_CACHE));
  EXPECT_FALSE(exists(top_ + "/cache/data"));
  ASSERT_TRUE(FCACHE_init());
  EXPECT_FALSE(CacheDataFile("data\\a.bin", data.data(), 100, FILEPRI_CACHE));
  write(top_ + "/source/b.bin", data);
  EXPECT_FALSE(CacheDataFile("b.bin", nullptr, 0, FILEPRI_CACHE));
  EXPECT_FALSE(exists(top_ + "/cache/data"));
  EXPECT_FALSE(exists(top_ + "/cache/C_TMP00_.DAT"));
  EXPECT_EQ(FCACHE_iscached("data\\a.bin"), 0);
}

TEST_F(DiskCache, CopiesAreFoundAndRedirected) {
  setLimits(1 << 30, 0);
  ASSERT_TRUE(FCACHE_init());
  Bytes data = pattern(5000, 2);
  EXPECT_TRUE(CacheDataFile("Data\\Cmn\\a.bin", data.data(), uint32_t(data.size()), FILEPRI_CACHE));
  EXPECT_EQ(read(top_ + "/cache/Data/Cmn/a.bin"), data);
  // Case, slash direction and a leading ".\" make no difference to a lookup. A leading slash, a
  // drive prefix or a ".." step makes the name count as not cached, even where the path would lead
  // back to the same file.
  struct Case {
    const char* name;
    int cached;
  } cases[] = {{"Data\\Cmn\\a.bin", 1}, {".\\Data\\Cmn\\a.bin", 1}, {"data/cmn/A.BIN", 1},
               {"/Data/Cmn/a.bin", 0},  {"\\Data\\Cmn\\a.bin", 0},  {"C:Data\\Cmn\\a.bin", 0},
               {"Data\\..\\Data\\Cmn\\a.bin", 0}, {"Data\\Cmn\\b.bin", 0}, {"", 0}};
  for (auto& c : cases) EXPECT_EQ(FCACHE_iscached(c.name), c.cached) << c.name;
  EXPECT_EQ(FCACHE_total(), 5000u);
  // The size given here is 1 and not 5000, yet the call succeeds, because the name already has its
  // entry.
  EXPECT_TRUE(CacheDataFile("Data\\Cmn\\a.bin", data.data(), 1, FILEPRI_CACHE)) << "already cached";

  // Names that would leave the root are refused.
  for (const char* bad : {"..\\escape.bin", "Data\\..\\..\\escape.bin", "/tmp/escape.bin", ""})
    EXPECT_FALSE(CacheDataFile(bad, data.data(), 10, FILEPRI_CACHE)) << bad;
  EXPECT_FALSE(exists(top_ + "/escape.bin"));

  // The low-level open reads the copy of a cached relative name.
  int32_t f;
  ASSERT_TRUE(FILE_open("Data\\Cmn\\a.bin", FILEMODE_READ, FILEPRI_ASYNC, &f));
  Bytes back(5000);
  EXPECT_EQ(FILE_read(f, 0, back.data(), 5000, FILEPRI_ASYNC), 5000u);
  FILE_close(f, FILEPRI_ASYNC);
  EXPECT_EQ(back, data);
}

TEST_F(DiskCache, IndexIsWrittenAndCheckedAtStartUp) {
  setLimits(1 << 30, 0);
  ASSERT_TRUE(FCACHE_init());
  Bytes a = pattern(300, 3), b = pattern(40, 4);
  EXPECT_TRUE(CacheDataFile("zz.bin", a.data(), 300, FILEPRI_CACHE));
  EXPECT_TRUE(CacheDataFile("AA.bin", b.data(), 40, FILEPRI_CACHE));
  // The file does not exist, so the call fails, but the name still gets an entry with its cached
  // flag at 0, as the index below shows.
  EXPECT_FALSE(FCACHE_addfile("missing.bin"));
  FCACHE_shutdown();
  Bytes index = read(top_ + "/cache/cache.dat");
  // 340 is 300 + 40, the sizes of the two files present; the missing one adds nothing.
  Bytes want = testkit::cacheIndex({{"AA.bin", 1}, {"missing.bin", 0}, {"zz.bin", 1}}, 340);
  EXPECT_EQ(index, want) << "entries sorted ignoring case, with the total and the CRC-32";

  ASSERT_TRUE(FCACHE_init());
  EXPECT_EQ(FCACHE_iscached("aa.BIN"), 1);
  EXPECT_EQ(FCACHE_iscached("missing.bin"), 0);
  EXPECT_EQ(FCACHE_entrycount(), 3);
  FCACHE_shutdown();

  struct Bad {
    const char* what;
    Bytes image;
  };
  std::vector<Bad> bad;
  {
    Bytes x = want;
    // The first entry starts at offset 296. Flipping the low bit of its fourth character turns
    // "AA.bin" into "AA.cin", which still sorts before "missing.bin", so the order check cannot
    // catch it and the CRC has to.
    x[296 + 3] ^= 1;
    bad.push_back({"entry CRC", x});
  }
  {
    Bytes x = want;
    testkit::putU32(x, 12, 1000);
    bad.push_back({"count beyond the file", x});
  }
  {
    Bytes x = want;
    // 100 bytes end before offset 296, where the first entry would start.
    x.resize(100);
    bad.push_back({"short", x});
  }
  bad.push_back({"unsorted", testkit::cacheIndex({{"b", 1}, {"a", 1}}, 0)});
  {
    Bytes x = testkit::cacheIndex({{"a", 1}}, 0);
    // All 260 name bytes are filled, leaving no terminator. The CRC is then recomputed over the
    // 261-byte entry, so the image gets past that check and is refused for the name alone.
    memset(&x[296], 'x', 260);
    testkit::putU32(x, 8, CRC32_block(&x[296], 261));
    bad.push_back({"unterminated name", x});
  }
  for (auto& c : bad) {
    SCOPED_TRACE(c.what);
    // The image has to be put in place between a shutdown and the next start, since shutdown
    // writes cache.dat itself. A bad index does not make FCACHE_init fail; the cache starts with
    // no entries.
    write(top_ + "/cache/cache.dat", c.image);
    ASSERT_TRUE(FCACHE_init());
    EXPECT_EQ(FCACHE_entrycount(), 0);
    EXPECT_EQ(FCACHE_iscached("AA.bin"), 0);
    FCACHE_shutdown();
  }
}

// Returning true from the hook stops the copy. The count is the bytes copied so far, so this lets
// three whole pieces through and stops there.
bool stopAtThree(const char*, uint64_t copied) { return copied >= 3u * FCACHE_PIECE; }
std::vector<uint64_t> g_pieces;
bool recordPieces(const char*, uint64_t copied) {
  g_pieces.push_back(copied);
  return false;
}

TEST_F(DiskCache, InterruptedCopyResumes) {
  setLimits(1ull << 32, 0);
  ASSERT_TRUE(FCACHE_init());
  // Five whole pieces and a short sixth, so the stop after three leaves both full pieces and a
  // partial one to resume.
  Bytes data = pattern(5 * FCACHE_PIECE + 1234, 5);
  mkdir((top_ + "/source/movies").c_str(), 0755);
  write(top_ + "/source/movies/intro.vid", data);

  FCACHE_setpiecehook(stopAtThree);
  EXPECT_FALSE(FCACHE_cachefilestream("movies\\intro.vid", FILEPRI_CACHE));
  Bytes temp = read(top_ + "/cache/C_TMP00_.DAT");
  ASSERT_EQ(temp.size(), 3u * FCACHE_PIECE);
  EXPECT_TRUE(std::equal(temp.begin(), temp.end(), data.begin()));
  EXPECT_FALSE(exists(top_ + "/cache/movies/intro.vid"));
  FCACHE_shutdown();
  Bytes index = read(top_ + "/cache/cache.dat");
  // The checks below index up to offset 289, so a shorter file must end the test here.
  ASSERT_GE(index.size(), 296u);
  // The record of the unfinished copy sits ahead of the entries: the length at 24, the name at 28,
  // and at 288 a 16-bit CRC of the temporary file, low byte first.
  EXPECT_EQ(testkit::getU32(index, 24), 3u * FCACHE_PIECE);
  EXPECT_STREQ(reinterpret_cast<const char*>(&index[28]), "movies\\intro.vid");
  EXPECT_EQ(index[288] | (index[289] << 8), CRC_update(temp.data(), temp.size(), 0xFBEA));

  ASSERT_TRUE(FCACHE_init());
  g_pieces.clear();
  FCACHE_setpiecehook(recordPieces);
  EXPECT_TRUE(FCACHE_cachefilestream("movies\\intro.vid", FILEPRI_CACHE));
  ASSERT_FALSE(g_pieces.empty());
  // The hook reports the total after a piece, so a copy resumed behind three pieces first reports
  // four; one that started over would report one.
  EXPECT_EQ(g_pieces.front(), 4u * FCACHE_PIECE) << "the copy went on from 3 MB";
  EXPECT_EQ(read(top_ + "/cache/movies/intro.vid"), data);
  EXPECT_EQ(FCACHE_iscached("movies\\intro.vid"), 1);
  EXPECT_EQ(FCACHE_total(), data.size());

  // A temporary file that does not match its record starts over.
  FCACHE_setpiecehook(stopAtThree);
  write(top_ + "/source/other.bin", data);
  EXPECT_FALSE(FCACHE_cachefilestream("other.bin", FILEPRI_CACHE));
  Bytes damaged = read(top_ + "/cache/C_TMP00_.DAT");
  // The length still matches the record, so only the CRC can show the damage.
  damaged[10] ^= 1;
  write(top_ + "/cache/C_TMP00_.DAT", damaged);
  g_pieces.clear();
  FCACHE_setpiecehook(recordPieces);
  EXPECT_TRUE(FCACHE_cachefilestream("other.bin", FILEPRI_CACHE));
  EXPECT_EQ(g_pieces.front(), 1u * FCACHE_PIECE);
  EXPECT_EQ(read(top_ + "/cache/other.bin"), data);
}

TEST_F(DiskCache, LimitsAreKept) {
  setLimits(1000, 0);
  ASSERT_TRUE(FCACHE_init());
  Bytes data = pattern(600, 6);
  EXPECT_TRUE(CacheDataFile("one.bin", data.data(), 600, FILEPRI_CACHE));
  EXPECT_FALSE(CacheDataFile("two.bin", data.data(), 600, FILEPRI_CACHE)) << "1200 would pass the limit";
  EXPECT_FALSE(exists(top_ + "/cache/two.bin"));
  // The limit is now far above what is needed, which leaves the reserve of 2^63 - 1 bytes as the
  // only ground for refusal.
  setLimits(1ull << 40, ~0ull >> 1);
  EXPECT_FALSE(CacheDataFile("three.bin", data.data(), 600, FILEPRI_CACHE)) << "the reserve is never met";
}

TEST_F(DiskCache, WriterCopiesQueuedFiles) {
  setLimits(1ull << 32, 0);
  ASSERT_TRUE(FCACHE_init());
  write(top_ + "/source/a.bin", pattern(3000, 7));
  write(top_ + "/source/b.bin", pattern(2000, 8));
  write(top_ + "/source/low.bin", pattern(10, 9));
  write(top_ + "/cache/here.bin", pattern(77, 10));
  std::string list = "x,5,a.bin\r\nx,9,b.bin\r\nx,1,low.bin\r\nx,5,here.bin\r\nx,7,..\\up.bin\r\ngarbage\r\n";
  write(top_ + "/list.txt", Bytes(list.begin(), list.end()));
  int queued = FCACHE_queuelist((top_ + "/list.txt").c_str());
  EXPECT_EQ(queued, 2);
  EXPECT_EQ(FCACHE_iscached("here.bin"), 1) << "a file already in the root is entered";
  // The copies finish some time after the queue call returns. The number of rounds is bounded, so
  // a stuck copy fails the checks below instead of hanging the test.
  for (int i = 0; i < 5000 && !(FCACHE_iscached("a.bin") && FCACHE_iscached("b.bin")); ++i) THREAD_sleep(1);
  EXPECT_EQ(FCACHE_iscached("a.bin"), 1);
  EXPECT_EQ(FCACHE_iscached("b.bin"), 1);
  EXPECT_EQ(FCACHE_iscached("low.bin"), 0);
  EXPECT_EQ(read(top_ + "/cache/b.bin"), pattern(2000, 8));
  // here.bin counts too, although it was only entered and not copied: 3000 + 2000 + 77 = 5077.
  EXPECT_EQ(FCACHE_total(), 3000u + 2000u + 77u);

  FCACHE_FILE files[1] = {};
  strcpy(files[0].name, "low.bin");
  files[0].priority = 0;
  files[0].readPriority = FILEPRI_CACHE;
  // Files queued directly are accepted even at priority 0, below the priority that kept low.bin
  // out when it came from the list.
  EXPECT_EQ(FCACHE_queuefiles(files, 1), 1);
  for (int i = 0; i < 5000 && !FCACHE_iscached("low.bin"); ++i) THREAD_sleep(1);
  EXPECT_EQ(FCACHE_iscached("low.bin"), 1);
}

}  // namespace
