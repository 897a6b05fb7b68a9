// A running file system and global allocator over a fresh temporary folder, with tunables from a map.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/file/asyncfile.h"
#include "platform/file/filesys.h"
#include "platform/memory/mem.h"
#include "foundation/system/allocator.h"
#include "foundation/system/fileio.h"
#include "foundation/system/tunable_access.h"

namespace systest {

using Bytes = std::vector<uint8_t>;

// Gives each test a running file system, asynchronous file service and tunable store over a folder
// of its own. SetUp makes the heap once per process, creates the folder, installs the in-memory
// store as the tunable reader and then starts the file services; TearDown stops them, removes the
// reader and deletes the folder. ResolvePaths feeds the data folders through that same store. Put,
// Read and Exists go through the standard library and the operating system, not the file system
// under test.
class MapTunables : public TunableReader {
 public:
  bool ReadInt(const char* key, int32_t* out) override {
    auto it = ints_.find(key);
    if (it != ints_.end()) *out = it->second;
    // A key held as text exists but has no number: the answer is true and *out keeps what the
    // caller put there.
    return it != ints_.end() || texts_.count(key) != 0;
  }
  bool ReadFloat(const char* key, float* out) override {
    // Starts at 0 because ReadInt leaves v alone for a text key, which therefore reads as 0.0 and
    // present.
    int32_t v = 0;
    if (!ReadInt(key, &v)) return false;
    *out = static_cast<float>(v);
    return true;
  }
  bool ReadString(const char* key, const char** out) override {
    auto it = texts_.find(key);
    // The pointer leads into the map's own string, so it holds only until this key is set again or
    // Clear runs.
    if (it != texts_.end()) *out = it->second.c_str();
    else if (ints_.count(key) != 0) *out = nullptr;
    return it != texts_.end() || ints_.count(key) != 0;
  }
  // Each set is a change of the store, as the tunables database's are.
  void SetInt(const std::string& key, int32_t value) {
    ints_[key] = value;
    TUNABLES_noteChange();
  }
  void SetText(const std::string& key, const std::string& text) {
    texts_[key] = text;
    TUNABLES_noteChange();
  }
  void Clear() {
    ints_.clear();
    texts_.clear();
    TUNABLES_noteChange();
  }

 private:
  std::map<std::string, int32_t> ints_;
  std::map<std::string, std::string> texts_;
};

// The global allocator over a default heap of our size. Another test environment of this executable
// may have made a smaller default heap already: it is taken down first (it holds no blocks yet).
inline void EnsureHeap() {
  static bool made = false;
  if (!made) {
    if (MEM_HEAP* heap = MEM_getheap(0)) {
      // Fetched before the destroy call because it is a field of the heap itself; the memory may
      // go back only once the heap no longer uses it.
      void* own = heap->ownMemory;
      MEM_destroyheap(0);
      free(own);
    }
    ASSERT_TRUE(System::RealMemory::Create(96 << 20));
    made = true;
  }
}

inline Bytes Pattern(size_t n, uint32_t seed) {
  Bytes b(n);
  // Repeatable bytes: the same n and seed give the same data. The 32-bit arithmetic wraps, and the
  // top byte is taken because the low bits of such a generator repeat after short periods. Seed 0
  // starts x at 1, the first step gives 1015568748, and the first byte is 60.
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    b[i] = static_cast<uint8_t>(x >> 24);
  }
  return b;
}

class SystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EnsureHeap();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // ResolvePaths changes the current folder of the whole process, so TearDown needs this to go
    // back.
    oldCwd_ = cwd;
    const char* base = getenv("ZEVO_TEST_TMP");
    std::string tmpl = std::string(base && base[0] ? base : "/tmp");
    mkdir(tmpl.c_str(), 0755);
    tmpl += "/systemXXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    // mkdtemp overwrites the six X's in place, so it needs a writable, terminated copy.
    buf.push_back(0);
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    root_ = buf.data();
    setenv("ZEVO_DOCUMENTS", (root_ + "/docs").c_str(), 1);
    SHELL_setTunableReader(&tunables_);
    SHELL_clearDataPaths();
    ASSERT_TRUE(FILESYS_init(0, 0, 0));
    ASYNCFILE_init(20, 0);
  }
  void TearDown() override {
    ASYNCFILE_shutdown();
    FILESYS_shutdown();
    // The reader is a plain pointer to a member of this fixture, so it must be taken away before
    // the fixture dies.
    SHELL_setTunableReader(nullptr);
    SHELL_clearDataPaths();
    unsetenv("ZEVO_DOCUMENTS");
    // Leaves the temporary folder before it is deleted, since the install folder inside it may be
    // current.
    if (chdir(oldCwd_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << oldCwd_;
    std::system(("rm -rf '" + root_ + "'").c_str());
  }

  // Install, disc and save folders under the temporary folder; the install folder becomes current.
  void ResolvePaths() {
    mkdir((root_ + "/install").c_str(), 0755);
    mkdir((root_ + "/disc").c_str(), 0755);
    tunables_.SetText("INSTALL DIR", root_ + "/install");
    tunables_.SetText("CD DRIVE", root_ + "/disc");
    SHELL_resolveDataPaths();
  }

  std::string Put(const std::string& relative, const Bytes& data) const {
    std::string p = root_ + "/" + relative;
    // Makes each missing parent in turn: "a/b/c.txt" creates a, then a/b. The mkdir result is
    // ignored because a parent may exist already.
    for (size_t i = root_.size() + 1; i < p.size(); ++i)
      if (p[i] == '/') mkdir(p.substr(0, i).c_str(), 0755);
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return p;
  }
  std::string Put(const std::string& relative, const std::string& text) const {
    return Put(relative, Bytes(text.begin(), text.end()));
  }
  // A file that cannot be opened reads as empty; Exists tells it from an empty one.
  static Bytes Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }
  static bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
  }

  MapTunables tunables_;
  std::string root_;
  std::string oldCwd_;
};

}  // namespace systest
