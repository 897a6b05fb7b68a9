// Opens a test image as the game database through its holder: the image is written to a temporary file,
// which the holder reads through the platform file system (started here when it is not running).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "database/holders.h"
#include "platform/file/filesys.h"
#include "platform/memory/mem.h"

namespace dbtest {

// The string classes, the tunables and the holders draw from the default heap; another test file of this
// executable may have made it already.
inline void EnsureDefaultHeap() {
  if (!MEM_getheap(0)) {
    ASSERT_NE(MEM_init(32 << 20), 0);
  }
}

class GameDbFile {
 public:
  GameDbFile() = default;
  // Call as ASSERT_NO_FATAL_FAILURE(file.Open(image)).
  void Open(const std::vector<uint8_t>& image) {
    EnsureDefaultHeap();
    if (!FILESYS_isrunning()) {
      ASSERT_TRUE(FILESYS_init(0, 0, 0));
      startedFiles_ = true;
    }
    const char* base = getenv("ZEVO_TEST_TMP");
    std::string dir = base && base[0] ? base : "/tmp";
    std::string pattern = dir + "/gamedbXXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    int fd = mkstemp(name.data());
    if (fd < 0) {
      // The test folder may not exist yet.
      pattern = "/tmp/gamedbXXXXXX";
      name.assign(pattern.begin(), pattern.end());
      name.push_back(0);
      fd = mkstemp(name.data());
    }
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, image.data(), image.size()), static_cast<ssize_t>(image.size()));
    close(fd);
    path_ = name.data();
    DB::GetGameDatabase().SetPath(path_.c_str());
    if (!DB::GetGameDatabase().IsOpen()) DB::GetGameDatabase().Open(0, 0x80000, -1);
    ASSERT_NE(DB::GetGameDb(), nullptr);
  }
  ~GameDbFile() {
    DB::GetGameDatabase().Close();
    if (!path_.empty()) unlink(path_.c_str());
    if (startedFiles_) FILESYS_shutdown();
  }
  GameDbFile(const GameDbFile&) = delete;
  GameDbFile& operator=(const GameDbFile&) = delete;

  DB::Interface& Db() { return *DB::GetGameDb(); }

 private:
  std::string path_;
  bool startedFiles_ = false;
};

}  // namespace dbtest
