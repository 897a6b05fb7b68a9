/*
 * Runs background loads and reads on real files and checks what each request hands back. A request
 * gives a handle, is waited for by a callback on a latch, a polled status or the release itself,
 * and ends by release or cancel, after which its status is -1. A buffer that a load allocated
 * belongs to the test after release and goes to FILESYS_free; a buffer the test passed in stays
 * its own.
 */
#include "platform/file/asyncfile.h"

#include <gtest/gtest.h>

#include "file_fixture.h"
#include "platform/core/sys.h"
#include "platform/file/lowfile.h"

namespace {

using namespace filetest;

void* release_data(uint32_t request, uint32_t* size) {
  void* buffer = nullptr;
  EXPECT_EQ(ASYNCFILE_release(request, &buffer, size), 1);
  return buffer;
}

Latch* g_latch = nullptr;
uint32_t g_lastRequest = 0;
// Stores the handle before arriving, so a test woken by the latch reads the right one. g_latch
// must point at a live latch before the callback is installed, because the call may come at once
// and the pointer is not checked.
void on_done(uint32_t request) {
  g_lastRequest = request;
  g_latch->arrive();
}

TEST_F(FileSystemTest, BackgroundLoadsOfSeveralMegabytes) {
  // 2.5 MB: three reads; 2 MB: three reads, the last empty; 5 MB + 7 bytes.
  for (size_t size : {size_t(2621440), size_t(2097152), size_t(5 * 1048576 + 7), size_t(0), size_t(1)}) {
    Bytes data = pattern(size, static_cast<uint32_t>(size));
    put("load.bin", data);
    uint32_t r = ASYNCFILE_load(path("load.bin").c_str(), 0);
    ASSERT_GE(r, 256u);
    Latch latch;
    g_latch = &latch;
    ASYNCFILE_setcallback(r, on_done);
    latch.wait_for_count(1);
    EXPECT_EQ(g_lastRequest, r);
    EXPECT_EQ(ASYNCFILE_status(r), 1);
    uint32_t got = 0;
    void* buffer = release_data(r, &got);
    ASSERT_EQ(got, size);
    EXPECT_TRUE(bytes_of(buffer, got) == data) << size;
    FILESYS_free(buffer);
    EXPECT_EQ(ASYNCFILE_status(r), -1);
    g_latch = nullptr;
  }
  EXPECT_EQ(FILE_openfilecount(), 0);
}

TEST_F(FileSystemTest, LoadAtAndReadIntoTheCallersBuffer) {
  Bytes data = pattern(1500000, 4);
  put("at.bin", data);
  Bytes buf(1200000, 0);
  // The file has 1500000 bytes and the buffer 1200000, so the load stops at the buffer's size and
  // reports 1200000.
  uint32_t r = ASYNCFILE_loadat(path("at.bin").c_str(), buf.data(), static_cast<uint32_t>(buf.size()));
  uint32_t got = 0;
  EXPECT_EQ(release_data(r, &got), buf.data());
  EXPECT_EQ(got, buf.size());
  EXPECT_TRUE(std::equal(buf.begin(), buf.end(), data.begin()));

  int32_t f;
  ASSERT_TRUE(FILE_open(path("at.bin").c_str(), FILEMODE_READ, 100, &f));
  Bytes part(100000);
  r = ASYNCFILE_read(f, 1000000, part.data(), 100000);
  EXPECT_EQ(release_data(r, &got), part.data());
  EXPECT_EQ(got, 100000u);
  EXPECT_TRUE(std::equal(part.begin(), part.end(), data.begin() + 1000000));
  EXPECT_TRUE(FILE_close(f, 100));
}

TEST_F(FileSystemTest, MissingFileFinishesWithNothing) {
  uint32_t r = ASYNCFILE_load(path("absent.bin").c_str(), 0);
  Latch latch;
  g_latch = &latch;
  ASYNCFILE_setcallback(r, on_done);
  latch.wait_for_count(1);
  EXPECT_EQ(ASYNCFILE_status(r), 1);
  // Start values other than null and 0 show that the release writes both outputs even when nothing
  // was read.
  void* buffer = reinterpret_cast<void*>(1);
  uint32_t size = 9;
  EXPECT_EQ(ASYNCFILE_release(r, &buffer, &size), 1);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(size, 0u);

  Bytes buf(10);
  r = ASYNCFILE_loadat(path("absent.bin").c_str(), buf.data(), 10);
  EXPECT_EQ(ASYNCFILE_release(r, &buffer, &size), 1);
  EXPECT_EQ(size, 0u);
  g_latch = nullptr;
}

TEST_F(FileSystemTest, CallbackAfterTheEndRunsAtOnceAndOnlyOnce) {
  put("cb.bin", "callback");
  uint32_t r = ASYNCFILE_load(path("cb.bin").c_str(), 0);
  uint32_t size;
  // Wait through a first callback, then install one on the finished request.
  Latch first;
  g_latch = &first;
  ASYNCFILE_setcallback(r, on_done);
  first.wait_for_count(1);
  // A request takes one callback, even after that one has run. The failing call runs in the death
  // test's child process, so the request stays usable here and is released below.
  EXPECT_EXIT(ASYNCFILE_setcallback(r, on_done), ::testing::ExitedWithCode(SYS_ERROR_EXITCODE), "");
  void* b = release_data(r, &size);
  FILESYS_free(b);

  uint32_t r2 = ASYNCFILE_load(path("cb.bin").c_str(), 0);
  // Polls rather than installing a callback, because the request's only one is needed below, after
  // the end.
  while (ASYNCFILE_status(r2) == 0) {
    uint32_t marker = FILE_queuemarker(3, 101, 0);  // waits behind the request's own operations
    FILESYS_waitop(marker);
    FILESYS_completeop(marker);
  }
  Latch late;
  g_latch = &late;
  ASYNCFILE_setcallback(r2, on_done);
  EXPECT_EQ(late.count(), 1);  // called on this thread before returning
  b = release_data(r2, &size);
  EXPECT_EQ(size, 8u);
  FILESYS_free(b);
  // The old handle stays unknown after its record is reused.
  for (int i = 0; i < 19; ++i) ASYNCFILE_load(path("cb.bin").c_str(), 0);  // left to the shutdown
  EXPECT_EQ(ASYNCFILE_status(r), -1);
  EXPECT_EQ(ASYNCFILE_status(r2), -1);
  g_latch = nullptr;
}

struct Section {
  std::function<void()> body;
};
// Adapts a lambda to the plain function pointer that FILESYS_atomic takes; arg is the Section on
// the test's stack.
intptr_t run_section(int, void* arg) {
  static_cast<Section*>(arg)->body();
  return 0;
}

TEST_F(FileSystemTest, CancellingARunningLoadFreesEverything) {
  put("cancel.bin", pattern(3 * 1048576));
  uint32_t r = 0;
  // Device 3 holds the open back while the section runs, so the request is surely under way.
  Section s{[&] {
    r = ASYNCFILE_load(path("cancel.bin").c_str(), 0);
    EXPECT_EQ(ASYNCFILE_status(r), 0);
    EXPECT_EQ(ASYNCFILE_cancel(r), 1);
    EXPECT_EQ(ASYNCFILE_status(r), -1);  // freed by its own steps
    EXPECT_EQ(ASYNCFILE_cancel(r), -1);
  }};
  FILESYS_atomic(run_section, 3, 10, &s);

  // A load cancelled while reading closes its file and frees its buffer.
  r = ASYNCFILE_load(path("cancel.bin").c_str(), 0);
  ASYNCFILE_cancel(r);
  void* buffer = reinterpret_cast<void*>(1);
  uint32_t size = 5;
  // The cancel already gave up the handle, so the release returns -1, yet it still clears both
  // outputs.
  EXPECT_EQ(ASYNCFILE_release(r, &buffer, &size), -1);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(size, 0u);
  // Shutdown (in TearDown) waits for it and checks that nothing leaked.
}

TEST_F(FileSystemTest, PoolLimits) {
  // Init is refused while the module runs. The shutdown below must come before the next check, or
  // 257 would exit for that reason and not for exceeding the limit of 256.
  EXPECT_EXIT(ASYNCFILE_init(20, 0), ::testing::ExitedWithCode(SYS_ERROR_EXITCODE), "");
  ASYNCFILE_shutdown();
  EXPECT_EXIT(ASYNCFILE_init(257, 0), ::testing::ExitedWithCode(SYS_ERROR_EXITCODE), "");
  ASYNCFILE_init(256, 0);
  ASYNCFILE_shutdown();
  ASYNCFILE_init(1, 0);
  put("one.bin", "1");
  uint32_t r = ASYNCFILE_load(path("one.bin").c_str(), 0);
  // The single record stays taken until its request is released, so a second load ends the process
  // instead of waiting.
  EXPECT_EXIT(ASYNCFILE_load(path("one.bin").c_str(), 0), ::testing::ExitedWithCode(SYS_ERROR_EXITCODE), "");
  uint32_t size;
  FILESYS_free(release_data(r, &size));
}

}  // namespace
