// A running file system over a fresh temporary folder, with an allocation hook that records what it
// was asked for.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/file/asyncfile.h"
#include "platform/file/filesys.h"

namespace filetest {

using Bytes = std::vector<uint8_t>;

// What the hooks below record. The lock guards the other members, because allocations can come
// from several threads. sizes and tags grow in step, one element per allocation, while live goes
// up and down with the blocks outstanding.
struct AllocLog {
  std::mutex lock;
  std::vector<size_t> sizes;
  std::vector<std::string> tags;
  size_t live = 0;
};
inline AllocLog g_alloc;

inline void* logged_alloc(const char* tag, size_t size, uint32_t) {
  std::lock_guard<std::mutex> hold(g_alloc.lock);
  g_alloc.sizes.push_back(size);
  g_alloc.tags.push_back(tag ? tag : "");
  ++g_alloc.live;
  // malloc(0) may return null, which would look like a failed allocation, so at least one byte is
  // asked for.
  return malloc(size ? size : 1);
}
inline void logged_free(void* p) {
  // A null pointer was never counted, so it must not lower live.
  if (!p) return;
  std::lock_guard<std::mutex> hold(g_alloc.lock);
  --g_alloc.live;
  free(p);
}

// Bytes with a position-dependent pattern, so a misplaced chunk shows.
inline Bytes pattern(size_t n, uint32_t seed = 1) {
  Bytes b(n);
  uint32_t x = seed * 2654435761u;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    b[i] = static_cast<uint8_t>(x >> 24);
  }
  return b;
}

// A latch the worker threads count down (no sleeps in the tests).
class Latch {
 public:
  void arrive() {
    std::lock_guard<std::mutex> hold(m_);
    ++n_;
    cv_.notify_all();
  }
  // Arrivals add up and are never reset, and the test is "at least n", so workers that arrive
  // before the wait starts still count.
  void wait_for_count(int n) {
    std::unique_lock<std::mutex> lk(m_);
    cv_.wait(lk, [&] { return n_ >= n; });
  }
  int count() {
    std::lock_guard<std::mutex> hold(m_);
    return n_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int n_ = 0;
};

class FileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* base = getenv("ZEVO_TEST_TMP");
    std::string tmpl = std::string(base && base[0] ? base : "/tmp");
    mkdir(tmpl.c_str(), 0755);
    tmpl += "/filesXXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    root_ = buf.data();
    if (::testing::internal::InDeathTestChild()) {
      // A death test's child never reaches TearDown: its folder goes when it exits.
      static std::string childRoot;
      childRoot = root_;
      std::atexit([] { std::system(("rm -rf '" + childRoot + "'").c_str()); });
    }
    // The hooks go in and the log is emptied before FILESYS_init, so the first block recorded is
    // the state block and live counts this test's blocks alone.
    FILESYS_sethooks(logged_alloc, logged_free);
    {
      std::lock_guard<std::mutex> hold(g_alloc.lock);
      g_alloc.sizes.clear();
      g_alloc.tags.clear();
      g_alloc.live = 0;
    }
    ASSERT_TRUE(FILESYS_init(0, 0, 0));
    ASSERT_EQ(g_alloc.live, 1u);  // the state block
    ASYNCFILE_init(20, 0);
  }
  // Both layers are shut down before the leak check, since the state block is still live until
  // then. A test must therefore free each buffer it was given, or it fails here.
  void TearDown() override {
    ASYNCFILE_shutdown();
    FILESYS_shutdown();
    EXPECT_EQ(g_alloc.live, 0u) << "blocks leaked by the file system";
    FILESYS_sethooks(nullptr, nullptr);
    std::system(("rm -rf '" + root_ + "'").c_str());
  }

  // The result is an absolute path, so it does not depend on the current folder.
  std::string path(const std::string& name) const { return root_ + "/" + name; }
  // Folders in the name must already exist; a failed write is not reported.
  std::string put(const std::string& name, const Bytes& data) const {
    std::string p = path(name);
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return p;
  }
  std::string put(const std::string& name, const std::string& text) const {
    return put(name, Bytes(text.begin(), text.end()));
  }
  static Bytes bytes_of(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return Bytes(b, b + n);
  }
  size_t largest_allocation() {
    std::lock_guard<std::mutex> hold(g_alloc.lock);
    size_t m = 0;
    // Starts at 1 to leave out the state block, so the result reflects what the test itself
    // caused. With nothing else allocated it is 0.
    for (size_t i = 1; i < g_alloc.sizes.size(); ++i) m = std::max(m, g_alloc.sizes[i]);
    return m;
  }

  std::string root_;
};

}  // namespace filetest
