/*
 * Checks MirelinGameFiles against real files on disk: a loose .ini file and an archive are written
 * to a fresh temporary folder, then loaded through the file system between FILESYS_init and
 * FILESYS_shutdown.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/file/filesys.h"
#include "foundation/tunables/game_files.h"
#include "foundation/tunables/sources.h"
#include "foundation/tunables/tests/fixtures.h"
#include "testkit/big_writer.h"

namespace {

// The program's file interface over the running file system.
TEST(GameFiles, LoadsFilesAndArchivesThroughTheFileSystem) {
  const char* base = std::getenv("ZEVO_TEST_TMP");
  std::string dir = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp");
  // The result is ignored because the folder may already exist; if it cannot be used, mkdtemp
  // fails below.
  mkdir(dir.c_str(), 0755);
  dir += "/tunablesXXXXXX";
  // mkdtemp writes the final name over the X characters, so it needs a writable, terminated copy.
  std::vector<char> name(dir.begin(), dir.end());
  name.push_back('\0');
  ASSERT_NE(mkdtemp(name.data()), nullptr);
  dir = name.data();
  {
    std::ofstream(dir + "/user.ini") << "\xEF\xBB\xBF[OPTIONS]\nVIBRATION = 0\n";
    std::vector<uint8_t> archive = testkit::BigWriter().add("game.ini", "GAME_SPEED = 50\n").build();
    std::ofstream(dir + "/ini.big", std::ios::binary)
        .write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
  }
  ASSERT_TRUE(FILESYS_init(0, 0, 0));
  {
    TestDb t(64, 16 * 1024, &MirelinGameFiles::Instance());
    EXPECT_EQ(t.db.LoadFile((dir + "/user.ini").c_str(), nullptr), 1);
    EXPECT_EQ(t.db.GetInt("OPTIONS/VIBRATION"), 0);
    // GetInt also answers 0 for an absent key, so only this line proves that the value was stored.
    EXPECT_TRUE(t.db.Exists("OPTIONS/VIBRATION"));
    EXPECT_EQ(LoadIniArchive(t.db, (dir + "/ini.big").c_str()), 1);
    EXPECT_EQ(t.db.GetInt("GAME_SPEED"), 50);
    EXPECT_EQ(t.db.LoadFile((dir + "/absent.ini").c_str(), nullptr), 0);
  }
  FILESYS_shutdown();
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
