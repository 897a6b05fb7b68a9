/*
 * Checks how data names become paths and how files are loaded and saved, using real folders laid
 * out under the fixture's root_. Tests that load by relative name call ResolvePaths() first,
 * because the lookup goes through the install, disc and save folders it settles; the save tests
 * pass full paths and need no such step. The resolved paths and the title provider are state kept
 * behind the SHELL_ functions, so a test that changes settings midway calls SHELL_clearDataPaths()
 * before it asks again. Expected failures are part of the contract: false, null or zero comes
 * back, except for a broken installation, which ends the process.
 */
#include "foundation/system/fileio.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/core/sys.h"
#include "system_fixture.h"
#include "testkit/pack_writer.h"

namespace {

using namespace systest;

class FileIoTest : public SystemTest {};

TEST_F(FileIoTest, NamesResolveInstallThenDiscThenSaveFolder) {
  ResolvePaths();
  // Index 0 is the install folder, 1 the disc and 2 the save folder. The answers end in a slash,
  // so a relative name can be appended directly, as save + "user/profile.sav" is below.
  const std::string save = std::string(SHELL_getDataPath(2));
  EXPECT_EQ(save, root_ + "/docs/Zevo Football/");
  EXPECT_EQ(std::string(SHELL_getDataPath(0)), root_ + "/install/");
  EXPECT_EQ(std::string(SHELL_getDataPath(1)), root_ + "/disc/");

  Put("install/data/both.txt", "install");
  Put("disc/data/both.txt", "disc");
  Put("disc/data/disc_only.txt", "disc");
  Put("docs/Zevo Football/user/profile.sav", "save");

  // The install folder is the working folder now, so a name under it exists as given.
  char name[SHELL_PATHSIZE];
  std::strcpy(name, "data/both.txt");
  FILEIO_resolvePath(name, sizeof name);
  EXPECT_STREQ(name, "data/both.txt");

  char out[SHELL_PATHSIZE];
  // Both folders hold this name, so the result shows the order of the search: the install copy
  // hides the one on the disc.
  EXPECT_TRUE(SHELL_findDataFile(out, sizeof out, "data/both.txt"));
  EXPECT_EQ(std::string(out), root_ + "/install/data/both.txt");
  EXPECT_TRUE(SHELL_resolveFile(out, sizeof out, "data/disc_only.txt"));
  EXPECT_EQ(std::string(out), root_ + "/disc/data/disc_only.txt");
  EXPECT_TRUE(SHELL_resolveFile(out, sizeof out, "user/profile.sav"));
  EXPECT_EQ(std::string(out), save + "user/profile.sav");
  // Not anywhere: the save folder's candidate, answered false.
  EXPECT_FALSE(SHELL_resolveFile(out, sizeof out, "user/new.sav"));
  EXPECT_EQ(std::string(out), save + "user/new.sav");

  // Archive members, drive letters and absolute names are never prefixed.
  for (const char* kept : {"data/cmn/ini.big|common.ini", "C:\\data\\x.big", "/etc/hostname-none"}) {
    std::strcpy(name, kept);
    FILEIO_resolvePath(name, sizeof name);
    EXPECT_STREQ(name, kept);
  }
  // A short caller buffer keeps a terminated prefix.
  char tiny[8] = "zz.bin";
  FILEIO_resolvePath(tiny, sizeof tiny);
  EXPECT_EQ(std::strlen(tiny), 7u);

  EXPECT_TRUE(FILEIO_exists("user/profile.sav"));
  // The 4 bytes are the word "disc", so the size goes through the same folder search as a load.
  EXPECT_EQ(FILEIO_size("data/disc_only.txt"), 4u);
  EXPECT_FALSE(FILEIO_exists("nowhere.txt"));
  EXPECT_EQ(FILEIO_size("nowhere.txt"), 0u);
  EXPECT_EQ(FILEIO_load("T", "nowhere.txt", 0, false, 0, 0), nullptr);
}

TEST_F(FileIoTest, WithoutInstallDirTheWorkingFolderIsUsed) {
  // With this switch on, unset folders are tolerated: install and disc both fall back to the
  // working folder, which stays unchanged. Without it the same call ends the process, as the next
  // test shows.
  tunables_.SetInt("SKIP_INSTALL_ERRORS", 1);
  SHELL_resolveDataPaths();
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(std::string(SHELL_getDataPath(0)), oldCwd_ + "/");
  EXPECT_EQ(std::string(SHELL_getDataPath(1)), oldCwd_ + "/");
  EXPECT_EQ(std::string(cwd), oldCwd_);
  // Only 0 to 2 name a folder; an index past them gets an empty text and not null, so the result
  // can still be used as a string.
  EXPECT_STREQ(SHELL_getDataPath(3), "");
}

TEST_F(FileIoTest, MissingDiscPathIsABrokenInstallation) {
  // EXPECT_EXIT runs the call in a child process, so the exit is observed by its code without
  // ending the test run.
  EXPECT_EXIT(SHELL_resolveDataPaths(), ::testing::ExitedWithCode(SYS_ERROR_EXITCODE), "");
}

TEST_F(FileIoTest, LoadIntoReadsAtMostTheBufferAndAnswersTheFileSize) {
  ResolvePaths();
  Bytes data = Pattern(300, 3);
  Put("install/three.bin", data);
  uint8_t buffer[300] = {};
  // The fill makes an overrun visible: 256 bytes may be written, so byte 256 must still be 0xEE
  // afterwards.
  std::memset(buffer, 0xEE, sizeof buffer);
  // The answer is the file's size, 300, and not the 256 bytes copied. A caller finds out about a
  // cut read by comparing the answer with its buffer size.
  EXPECT_EQ(FILEIO_loadInto("three.bin", buffer, 256), 300u);
  EXPECT_EQ(Bytes(buffer, buffer + 256), Bytes(data.begin(), data.begin() + 256));
  EXPECT_EQ(buffer[256], 0xEE);
}

TEST_F(FileIoTest, PackedFilesUnpackIntoNewOrCallerBuffers) {
  ResolvePaths();
  Bytes plain = Pattern(5000, 4);
  for (size_t i = 0; i < plain.size(); i += 7) plain[i] = 'a';  // something to pack
  Put("install/packed.bin", testkit::packBytes(plain));
  Put("install/plain.bin", plain);

  uint32_t size = 0;
  void* got = FILEIO_loadEx("Test", "packed.bin", 0, &size, true, 16, 0);
  ASSERT_NE(got, nullptr);
  // The size reported is the unpacked one, 5000, not that of the packed file on disk.
  EXPECT_EQ(size, plain.size());
  EXPECT_EQ(Bytes(static_cast<uint8_t*>(got), static_cast<uint8_t*>(got) + size), plain);
  FILEIO_free(got);

  // Data that is not packed is handed over as it is.
  got = FILEIO_loadEx("Test", "plain.bin", 0, &size, true, 0, 0);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(size, plain.size());
  EXPECT_EQ(std::memcmp(got, plain.data(), plain.size()), 0);
  FILEIO_free(got);

  // A caller's buffer that is too small is left as it was; the unpacked size is still reported.
  Bytes small(100, 0x5A);
  FILEIO_LOAD load;
  size = 0;
  // The caller's own buffer comes back even though nothing was written to it, so a non-null result
  // does not prove success here. The caller has to compare the reported 5000 with its 100 bytes.
  void* result = FILEIO_loadWhole(&load, "Test", "packed.bin", 0, &size, small.data(), 100, true, 0, 0);
  EXPECT_EQ(result, small.data());
  EXPECT_EQ(size, plain.size());
  EXPECT_EQ(small, Bytes(100, 0x5A));

  // Corrupt packed data is refused rather than handed out half-made.
  Bytes broken = testkit::packBytes(plain);
  // Half a packed stream ends before its data does, so unpacking cannot complete. The null answer
  // also means there is no block for the caller to free.
  broken.resize(broken.size() / 2);
  Put("install/broken.bin", broken);
  EXPECT_EQ(FILEIO_load("Test", "broken.bin", 0, true, 0, 0), nullptr);
}

TEST_F(FileIoTest, StartedLoadsFinishLater) {
  ResolvePaths();
  Bytes data = Pattern(70000, 5);
  Put("install/anim.lst", data);
  FILEIO_LOAD load;
  uint32_t size = 0;
  // The size is already known when the start returns, before the data is asked for. The load
  // record must stay alive until FILEIO_loadFinish(), which hands over the block that the caller
  // then frees.
  ASSERT_TRUE(FILEIO_loadStart(&load, "Test", "anim.lst", 0, &size, nullptr, 0, false, 0, 0));
  EXPECT_EQ(size, data.size());
  void* got = FILEIO_loadFinish(&load);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(std::memcmp(got, data.data(), data.size()), 0);
  FILEIO_free(got);
  // The block is handed over by the first finish only; a second one answers null, so the same
  // memory cannot be freed twice through it.
  EXPECT_EQ(FILEIO_loadFinish(&load), nullptr);  // finished once
  EXPECT_FALSE(FILEIO_loadStart(&load, "Test", "missing.lst", 0, &size, nullptr, 0, false, 0, 0));
}

TEST_F(FileIoTest, SaveReplacesTheFileThroughATemporaryOne) {
  std::string path = root_ + "/profile.sav";
  // The old text is longer than the new one on purpose: writing over it in place without
  // shortening the file would leave a tail behind "new".
  Put("profile.sav", "old contents that are longer");
  const char text[] = "new";
  ASSERT_TRUE(FILEIO_save(path.c_str(), text, 3));
  EXPECT_EQ(Read(path), Bytes({'n', 'e', 'w'}));
  // The temporary file is the save's path with ".tmp~" added, and after a successful save it must
  // be gone.
  EXPECT_FALSE(Exists(path + ".tmp~"));
  // A folder that does not exist: nothing is written and the failure is reported.
  std::string bad = root_ + "/no/such/folder/x.sav";
  EXPECT_FALSE(FILEIO_save(bad.c_str(), text, 3));
  EXPECT_FALSE(Exists(bad));
  EXPECT_FALSE(FILEIO_save("", text, 3));
}

// Links in the saves folder lead elsewhere: a link in place of the save is refused with the target
// untouched, and one in place of the temporary file is removed, never written through.
TEST_F(FileIoTest, SaveNeverWritesThroughALink) {
  Put("elsewhere.dat", "not ours");
  const std::string target = root_ + "/elsewhere.dat", save = root_ + "/settings.dat";
  ASSERT_EQ(symlink(target.c_str(), save.c_str()), 0);
  EXPECT_FALSE(FILEIO_save(save.c_str(), "new", 3));
  // The refused save left the link in place, so it is removed here to let the second half test a
  // link at the temporary name alone.
  ASSERT_EQ(unlink(save.c_str()), 0);
  ASSERT_EQ(symlink(target.c_str(), (save + ".tmp~").c_str()), 0);
  EXPECT_TRUE(FILEIO_save(save.c_str(), "new", 3));
  EXPECT_EQ(Read(save), Bytes({'n', 'e', 'w'}));
  EXPECT_FALSE(Exists(save + ".tmp~"));
  // Read after both saves, so one comparison covers the refused write and the one that replaced
  // the temporary link.
  const Bytes untouched = Read(target);
  EXPECT_EQ(std::string(untouched.begin(), untouched.end()), "not ours");
}

TEST_F(FileIoTest, SaveFolderIsMadeUnderTheDocumentsFolder) {
  // Asking for the folder also creates it, unless DO_NOT_CREATE_SAVE_FOLDER is set; then only the
  // path is worked out, as the check further down shows.
  const char* folder = SHELL_getSaveFolder();
  EXPECT_EQ(std::string(folder), root_ + "/docs/Zevo Football");
  EXPECT_TRUE(Exists(folder));
  EXPECT_EQ(std::string(SHELL_getUserFolder()), root_ + "/docs/Zevo Football/user");
  EXPECT_TRUE(Exists(root_ + "/docs/Zevo Football/user"));

  // The language picks the built-in title; a title that could leave the folder is never used.
  SHELL_clearDataPaths();
  tunables_.SetText("LANGUAGE", "ger");
  tunables_.SetInt("DO_NOT_CREATE_SAVE_FOLDER", 1);
  EXPECT_EQ(std::string(SHELL_getSaveFolder()), root_ + "/docs/Zevo Fussball");
  EXPECT_FALSE(Exists(root_ + "/docs/Zevo Fussball"));
  SHELL_clearDataPaths();
  // The provider's title holds "..", so the built-in one is used instead. The language is still
  // "ger", hence the German folder name and not the default.
  SHELL_setTitleProvider([]() -> const char* { return "../../escape"; });
  EXPECT_EQ(std::string(SHELL_getSaveFolder()), root_ + "/docs/Zevo Fussball");
  // The provider outlives the test, so it is taken out again before other tests ask for a save
  // folder.
  SHELL_setTitleProvider(nullptr);
  // An unknown language code gets the default title.
  EXPECT_STREQ(SHELL_builtInTitle("xyz"), "Zevo Football");
}

TEST_F(FileIoTest, DocumentsFolderComesFromUserDirs) {
  // These variables would answer before the user-dirs file is read, so they have to be out of the
  // way.
  unsetenv("ZEVO_DOCUMENTS");
  unsetenv("XDG_DOCUMENTS_DIR");
  std::string home = root_ + "/home";
  Put("home/.config/user-dirs.dirs", "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
  const char* oldHome = getenv("HOME");
  // The text is copied because a later setenv() may invalidate the pointer that getenv() returned.
  std::string savedHome = oldHome ? oldHome : "";
  const char* oldConfig = getenv("XDG_CONFIG_HOME");
  std::string savedConfig = oldConfig ? oldConfig : "";
  setenv("HOME", home.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  char out[SHELL_PATHSIZE];
  EXPECT_TRUE(SHELL_getDocumentsFolder(out, sizeof out));
  // The comment and the desktop line are passed over, and $HOME in the value is replaced by the
  // HOME set above.
  EXPECT_EQ(std::string(out), home + "/Papers");
  std::remove((home + "/.config/user-dirs.dirs").c_str());
  EXPECT_TRUE(SHELL_getDocumentsFolder(out, sizeof out));
  // With the file gone, the answer falls back to Documents under HOME.
  EXPECT_EQ(std::string(out), home + "/Documents");
  setenv("HOME", savedHome.c_str(), 1);
  if (oldConfig) setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
}

TEST_F(FileIoTest, CreateDirectoriesMakesEveryLevel) {
  // The mixed separators are deliberate: the backslash must split b and c into two levels and not
  // become part of a folder name.
  std::string deep = root_ + "/a/b\\c/d";
  EXPECT_TRUE(SHELL_createDirectories(deep.c_str()));
  EXPECT_TRUE(Exists(root_ + "/a/b/c/d"));
  EXPECT_TRUE(SHELL_createDirectories(deep.c_str()));  // already there
  EXPECT_FALSE(SHELL_createDirectories(""));
}

}  // namespace
