/*
 * Tests the calls that load a whole file into memory: plain, packed, many at once, archive
 * directories and archive members. The loud loaders end the program when a file is missing or
 * damaged, so they are run in a child process by EXPECT_EXIT, while their quiet twins return null
 * or 0. Buffers handed back belong to the caller and must go through FILESYS_free, or the
 * fixture's leak check fails. The allocation log shows how much memory a load asked for, which the
 * returned buffer alone cannot tell. The last two tests cover loads from several threads at once
 * and the file system's parameters and current folder.
 */
#include "platform/file/fileload.h"

#include <gtest/gtest.h>

#include <thread>

#include "file_fixture.h"
#include "platform/core/sys.h"
#include "platform/file/bigdir.h"
#include "platform/file/lowfile.h"
#include "testkit/big_writer.h"
#include "testkit/pack_writer.h"

namespace fileload_test {

using namespace filetest;
using testkit::BigWriter;

TEST_F(FileSystemTest, LoadSizeRoundsRawBuffersButReportsTheFileSize) {
  Bytes data = pattern(3000);
  put("l.bin", data);
  uint32_t size = 0;
  void* b = FILE_loadsize(path("l.bin").c_str(), &size, FILELOAD_RAW);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(size, 3000u);
  // With FILELOAD_RAW the 3000 bytes are rounded up to 4096, while the size reported above stays
  // 3000.
  EXPECT_EQ(largest_allocation(), 4096u);
  EXPECT_EQ(g_alloc.tags.back(), path("l.bin"));  // the name is the allocation's tag
  EXPECT_TRUE(bytes_of(b, 3000) == data);
  // The 4096 - 3000 = 1096 bytes of padding must be zero, not left over from the heap.
  EXPECT_TRUE(bytes_of(static_cast<char*>(b) + 3000, 1096) == Bytes(1096, 0));
  FILESYS_free(b);

  // The file was written as "l.bin"; names are matched without regard to case.
  b = FILE_load(path("L.BIN").c_str(), 0);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(bytes_of(b, 3000) == data);
  FILESYS_free(b);
  EXPECT_EQ(FILE_size(path("l.bin").c_str()), 3000u);
  EXPECT_EQ(FILE_sizequiet(path("none.bin").c_str()), 0u);
  EXPECT_EQ(FILE_loadquiet(path("none.bin").c_str(), 0), nullptr);
  EXPECT_EQ(FILE_loadsizequiet(path("none.bin").c_str(), &size, 0), nullptr);
  // size still held 3000 from the first load, so a 0 here shows that a failed load clears it.
  EXPECT_EQ(size, 0u);
}

TEST_F(FileSystemTest, LoudLoadersStopTheProgramOnAMissingFile) {
  std::string missing = path("none.bin");
  // The exit happens in a child process, so the test itself goes on. The empty pattern accepts
  // whatever the child prints.
  EXPECT_EXIT(FILE_load(missing.c_str(), 0), ::testing::ExitedWithCode(SYS_ERROR_EXITCODE), "");
  EXPECT_EXIT(FILE_size(missing.c_str()), ::testing::ExitedWithCode(SYS_ERROR_EXITCODE), "");
  EXPECT_EXIT(FILE_loadpack(missing.c_str(), 0), ::testing::ExitedWithCode(SYS_ERROR_EXITCODE), "");
  EXPECT_EXIT(FILE_unpacksize(missing.c_str()), ::testing::ExitedWithCode(SYS_ERROR_EXITCODE), "");
}

TEST_F(FileSystemTest, LoadAtSaveAndLoadMany) {
  Bytes data = pattern(5000);
  EXPECT_TRUE(FILE_save(path("s.bin").c_str(), data.data(), 5000));
  Bytes buf(6000, 0);
  // The last argument caps the bytes loaded. A cap of 0 means the whole file, so the buffer must
  // then be large enough for it.
  EXPECT_EQ(FILE_loadat(path("s.bin").c_str(), buf.data(), 100), 100u);
  EXPECT_EQ(FILE_loadat(path("s.bin").c_str(), buf.data(), 0), 5000u);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), buf.begin()));
  EXPECT_EQ(FILE_loadatquiet(path("none").c_str(), buf.data(), 0), 0u);
  EXPECT_FALSE(FILE_save(path("no/such/folder/x.bin").c_str(), data.data(), 10));

  put("m1.bin", "one");
  put("m2.bin", "two");
  std::string n1 = path("m1.bin"), n2 = path("missing.bin"), n3 = path("m2.bin");
  const char* names[] = {n1.c_str(), n2.c_str(), n3.c_str()};
  void* results[3] = {};
  // One missing file makes the call return false, but the others are still loaded and have to be
  // freed one by one. The failed slot is null.
  EXPECT_FALSE(FILE_loadmany(3, names, results, 0));
  ASSERT_NE(results[0], nullptr);
  EXPECT_EQ(results[1], nullptr);
  ASSERT_NE(results[2], nullptr);
  EXPECT_EQ(std::string(static_cast<char*>(results[2]), 3), "two");
  FILESYS_free(results[0]);
  FILESYS_free(results[2]);
  const char* two[] = {n1.c_str(), n3.c_str()};
  EXPECT_TRUE(FILE_loadmanyquiet(2, two, results, 0));
  FILESYS_free(results[0]);
  FILESYS_free(results[1]);
  // A count of zero is reported as failure, not as an empty success.
  EXPECT_FALSE(FILE_loadmany(0, two, results, 0));
}

TEST_F(FileSystemTest, LoadPackUnpacksPackedFilesAndPassesOthers) {
  Bytes plain = pattern(10000, 2);
  // The pattern hardly repeats, so every third byte is made the same to give the packer matches to
  // find.
  for (size_t i = 0; i < plain.size(); i += 3) plain[i] = 'a';  // something to pack
  put("plain.bin", plain);
  put("packed.bin", testkit::packBytes(plain));
  put("packed91.bin", testkit::packBytesAs(plain, 0x91, 77));

  uint32_t size = 0;
  void* b = FILE_loadpack(path("plain.bin").c_str(), 0, &size);
  ASSERT_NE(b, nullptr);
  // A file that is not packed comes back as it is, with its own size, so callers need not know
  // which kind they have.
  EXPECT_EQ(size, plain.size());
  EXPECT_TRUE(bytes_of(b, size) == plain);
  FILESYS_free(b);
  for (const char* name : {"packed.bin", "packed91.bin"}) {
    b = FILE_loadpack(path(name).c_str(), 0, &size);
    ASSERT_NE(b, nullptr) << name;
    EXPECT_EQ(size, plain.size());
    EXPECT_TRUE(bytes_of(b, size) == plain) << name;
    FILESYS_free(b);
  }
  EXPECT_EQ(FILE_unpacksize(path("packed.bin").c_str()), plain.size());
  // 0 means "not packed" here. A missing file does not give 0 but ends the program, as the test of
  // the loud loaders shows.
  EXPECT_EQ(FILE_unpacksize(path("plain.bin").c_str()), 0u);

  Bytes out(600, 0);
  Bytes small = pattern(500, 8);
  put("small.pk", testkit::packBytes(small));
  // The cap counts unpacked bytes: 100 of the 500 are produced and the rest is dropped.
  EXPECT_EQ(FILE_loadpackat(path("small.pk").c_str(), out.data(), 100), 100u);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 100, small.begin()));
  EXPECT_EQ(FILE_loadpackat(path("small.pk").c_str(), out.data(), 0), 500u);
  EXPECT_TRUE(std::equal(small.begin(), small.end(), out.begin()));
}

TEST_F(FileSystemTest, DamagedPackedFilesGiveNothing) {
  Bytes plain(4000, 'z');
  Bytes packed = testkit::packBytes(plain);
  // Losing the last three bytes leaves the header whole, so the damage only shows once unpacking
  // runs out of input.
  Bytes truncated(packed.begin(), packed.end() - 3);
  Bytes otherKind = packed;
  otherKind[0] = 0x30;  // sized by the header family, not decodable here
  // A header announcing 200 MB over a few bytes: refused before anything that size is allocated.
  Bytes liar = {0x90, 0xFB, 0x0C, 0x80, 0x00, 0x00, 0xFC};
  Bytes lies16 = testkit::PackStream(0xFFFFFF).ref4("a", 1028, 1).end().bytes();  // says more than it makes
  struct {
    const char* name;
    const Bytes* data;
  } cases[] = {{"trunc.pk", &truncated}, {"kind30.pk", &otherKind}, {"liar.pk", &liar}, {"lies16.pk", &lies16}};
  // Larger than the 4000 plain bytes, so a refusal cannot be put down to lack of room.
  Bytes out(5000);
  for (auto& c : cases) {
    put(c.name, *c.data);
    EXPECT_EQ(FILE_loadpackquiet(path(c.name).c_str(), 0), nullptr) << c.name;
    EXPECT_EQ(FILE_loadpackatquiet(path(c.name).c_str(), out.data(), 0), 0u) << c.name;
  }
  // The bound is 20,971,520 bytes. It leaves room for the 0xFFFFFF = 16,777,215 bytes that
  // lies16.pk announces, but not for the 200 MB of liar.pk.
  EXPECT_LT(largest_allocation(), 20u * 1024u * 1024u);
  EXPECT_EXIT(FILE_loadpack(path("trunc.pk").c_str(), 0), ::testing::ExitedWithCode(SYS_ERROR_EXITCODE), "");
  EXPECT_EXIT(FILE_loadpackat(path("trunc.pk").c_str(), out.data(), 0), ::testing::ExitedWithCode(SYS_ERROR_EXITCODE),
              "");
}

TEST_F(FileSystemTest, LoadDirectoryReadsTheWholeDirectory) {
  // Enough long names that the directory ends past the first 2704 bytes.
  BigWriter w;
  for (int i = 0; i < 60; ++i) w.add("folder/with/a/long/name/member" + std::to_string(i) + ".dat", pattern(300, i));
  Bytes archive = w.build();
  uint32_t dirEnd = BigWriter::directoryEnd(archive);
  // Without this the test could pass while never reading past the first FILELOAD_DIRHEAD bytes.
  ASSERT_GT(dirEnd, FILELOAD_DIRHEAD);
  put("dir.big", archive);
  void* image = FILE_loaddirectory(path("dir.big").c_str(), 0);
  ASSERT_NE(image, nullptr);
  // The buffer is exactly as long as the directory, so the member data is not loaded along with
  // it.
  EXPECT_EQ(largest_allocation(), dirEnd);
  EXPECT_TRUE(bytes_of(image, dirEnd) == Bytes(archive.begin(), archive.begin() + dirEnd));
  EXPECT_EQ(BIGFILE_count(image, dirEnd), 60u);
  FILESYS_free(image);

  put("small.big", BigWriter().add("a", "a").build());
  image = FILE_loaddirectoryquiet(path("small.big").c_str(), 0);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(BIGFILE_count(image, FILELOAD_DIRHEAD), 1u);
  FILESYS_free(image);

  // A directory end past the file, a file that is no archive, and a missing one.
  Bytes cut(archive.begin(), archive.begin() + dirEnd - 1);
  put("cut.big", cut);
  put("text.big", "just some text");
  // Unlike FILE_load, the loud form here returns null for a missing or damaged file and does not
  // end the program.
  for (const char* name : {"cut.big", "text.big", "none.big"})
    EXPECT_EQ(FILE_loaddirectory(path(name).c_str(), 0), nullptr) << name;
}

TEST_F(FileSystemTest, LoadersReachArchiveMembers) {
  Bytes member = pattern(70000, 6);
  put("pack.big", BigWriter().add("inner.bin", member).add("inner.pk", testkit::packBytes(member)).build());
  int32_t a;
  // Members can only be found while their archive is open, so this comes before the loads.
  ASSERT_TRUE(BIGFILE_open(path("pack.big").c_str(), 0, 100, &a));
  uint32_t size;
  // Names the archive and the member, split by "|"; the member name ignores case. The load further
  // down gives only the member name and finds it through the open archive.
  void* b = FILE_loadsize((path("pack.big") + "|INNER.BIN").c_str(), &size, FILELOAD_CACHE);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(bytes_of(b, size) == member);
  FILESYS_free(b);
  b = FILE_loadpack("inner.pk", 0, &size);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(bytes_of(b, size) == member);
  FILESYS_free(b);
  EXPECT_TRUE(BIGFILE_close(a, 100));
}

}  // namespace

namespace fileload_test {

using namespace filetest;

TEST_F(FileSystemTest, LoadersAndRequestsFromSeveralThreadsAtOnce) {
  // Other threads wait on the device's completion signal rather than polling as the main thread does.
  std::vector<Bytes> contents;
  for (int i = 0; i < 4; ++i) {
    // The lengths differ by 1000 bytes and the seeds by one, so a thread that received another's
    // file would fail the comparison.
    contents.push_back(pattern(1500000 + 1000 * i, 20 + i));
    put("t" + std::to_string(i) + ".bin", contents.back());
  }
  // Each thread writes only its own element, so no lock is needed. It is a vector of int because
  // elements of vector<bool> share bytes.
  std::vector<int> ok(4, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) {
    // i is captured by value because the loop goes on changing it. contents is captured by
    // reference and is complete before the first thread starts.
    threads.emplace_back([&, i] {
      for (int round = 0; round < 3; ++round) {
        uint32_t size = 0;
        void* b = FILE_loadsizequiet(path("t" + std::to_string(i) + ".bin").c_str(), &size, 0);
        if (b && bytes_of(b, size) == contents[i]) ++ok[i];
        FILESYS_free(b);
      }
    });
  }
  uint32_t r = ASYNCFILE_load(path("t3.bin").c_str(), 0);
  void* buffer = nullptr;
  uint32_t size = 0;
  // Called right after the request with nothing waiting in between, so the release itself must see
  // the load through. The buffer then belongs to the caller.
  EXPECT_EQ(ASYNCFILE_release(r, &buffer, &size), 1);
  EXPECT_TRUE(bytes_of(buffer, size) == contents[3]);
  FILESYS_free(buffer);
  for (std::thread& t : threads) t.join();
  // Read only after the joins. The fourth stays 0 because no thread used it; t3.bin went through
  // the request above.
  EXPECT_EQ(ok, (std::vector<int>{3, 3, 3, 0}));
}

TEST_F(FileSystemTest, ParametersAndCurrentFolder) {
  // The arrays are writable and longer than their text because setparams edits them in place: it
  // raises the drive letter to upper case and ends the root, but not the source, with a backslash.
  char root[32] = "c:/cache";
  char source[32] = "d:\\source";
  FILESYS_PARAMS p{};
  p.size = sizeof(p);
  p.rootDirectory = root;
  p.sourceDirectory = source;
  p.cacheLimit = 12345;
  EXPECT_TRUE(FILESYS_setparams(&p));
  EXPECT_STREQ(root, "C:/cache\\");
  EXPECT_STREQ(source, "D:\\source");
  FILESYS_PARAMS back{};
  back.size = sizeof(back);
  EXPECT_TRUE(FILESYS_getparams(&back));
  EXPECT_EQ(back.cacheLimit, 12345u);
  // Compares pointers, not text: the file system keeps the caller's pointer, so the array must
  // outlive its use.
  EXPECT_EQ(back.rootDirectory, root);
  // A caller's shorter copy gets only its part.
  FILESYS_PARAMS part{};
  // Only the first 8 bytes may be written. cacheLimit lies beyond them, so its 99 must survive.
  part.size = 8;
  part.cacheLimit = 99;
  EXPECT_TRUE(FILESYS_getparams(&part));
  EXPECT_EQ(part.size, 8u);
  EXPECT_EQ(part.cacheLimit, 99u);
  FILESYS_sethooks(logged_alloc, logged_free);  // setparams replaced the hooks too
  p = FILESYS_PARAMS{};
  p.size = sizeof(p);
  // The state block came from logged_alloc, so logged_free must be back in place before TearDown
  // releases it and counts the live blocks. The folders are null this time, in place of pointers
  // to this test's local arrays.
  p.allocate = logged_alloc;
  p.release = logged_free;
  FILESYS_setparams(&p);

  char before[512], now[512];
  getdirectory(before);
  setdirectory((root_ + "\\").c_str());
  getdirectory(now);
  EXPECT_EQ(std::string(now), root_);
  // The current folder is put back before TearDown deletes the folder it now points to.
  setdirectory(before);
  EXPECT_EXIT(setdirectory((root_ + "/no/such").c_str()), ::testing::ExitedWithCode(SYS_ERROR_EXITCODE), "");
}

}  // namespace
