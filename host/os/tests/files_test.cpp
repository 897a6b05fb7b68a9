/*
 * Runs the host file calls against a real folder tree on disk and checks both their answers and
 * what the system then holds. The tests name files as a game would, with backslashes and any
 * letter case, while the stored names have a fixed mixed case. Failing calls are followed at once
 * by a look at last_error, before another call can change it. Links, pipes and modes are made with
 * plain system calls, so the layer is tested against things it did not create.
 */
#include "host/os/files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// gtest builds a new fixture object for each test, so each one gets its own tree under root_ and
// cannot see files another left behind. The tests depend on the exact letter case of the names
// stored here.
class HostFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = getenv("ZEVO_TEST_TMP");
    std::string tmpl = std::string(base && base[0] ? base : "/tmp");
    // The result is not looked at, as the folder usually exists already; if it cannot be used,
    // mkdtemp below fails and stops the test.
    mkdir(tmpl.c_str(), 0755);
    tmpl += "/hostfilesXXXXXX";
    // mkdtemp writes the chosen name over the XXXXXX in place, so it needs a writable buffer that
    // ends with a null.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    root_ = buf.data();
    mkdir((root_ + "/Data").c_str(), 0755);
    mkdir((root_ + "/Data/Cmn").c_str(), 0755);
    write(root_ + "/Data/Cmn/Ini.BIG", "big");
    write(root_ + "/Data/Cmn/a.txt", "a");
    write(root_ + "/Data/Cmn/b.TXT", "bb");
  }
  // rm removes symbolic links themselves and does not follow them, so the links some tests make
  // need no care of their own.
  void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }
  // The temporary stream closes at the end of the statement, so the text is in the file before the
  // next line runs.
  static void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

  std::string root_;
};

// The first three cases must come back in the stored spelling, without drive letter, backslashes
// or doubled slashes. The last one has no match: "data" still becomes "Data", the part from
// "missing" on stays as typed, and out is filled although the answer is false.
TEST_F(HostFiles, ResolverTurnsGameNamesIntoStoredPaths) {
  char out[host::HOST_PATH_MAX];
  struct Case {
    std::string name;
    bool exists;
    std::string expect;
  } cases[] = {
      {root_ + "\\data\\cmn\\ini.big", true, root_ + "/Data/Cmn/Ini.BIG"},
      {"C:" + root_ + "\\DATA\\CMN\\INI.BIG", true, root_ + "/Data/Cmn/Ini.BIG"},
      {root_ + "//Data///Cmn/a.txt", true, root_ + "/Data/Cmn/a.txt"},
      {root_ + "\\data\\missing\\x.bin", false, root_ + "/Data/missing/x.bin"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::resolve_path(c.name.c_str(), out, sizeof(out)), c.exists) << c.name;
    EXPECT_EQ(std::string(out), c.expect) << c.name;
  }
  EXPECT_FALSE(host::resolve_path("", out, sizeof(out)));
  // Eight bytes cannot hold the path; out must then be empty, not a path cut short.
  EXPECT_FALSE(host::resolve_path((root_ + "/Data/Cmn/Ini.BIG").c_str(), out, 8));
  EXPECT_STREQ(out, "");
}

TEST_F(HostFiles, RelativeNamesResolveFromTheCurrentFolder) {
  char cwd[host::HOST_PATH_MAX];
  // The current folder belongs to the whole process, so it is kept here and set back before
  // TearDown deletes the tree.
  ASSERT_TRUE(host::current_directory(cwd, sizeof(cwd)));
  ASSERT_TRUE(host::set_current_directory(root_.c_str()));
  char out[host::HOST_PATH_MAX];
  EXPECT_TRUE(host::resolve_path("data\\cmn\\ini.big", out, sizeof(out)));
  // A relative name stays relative: the letter case is corrected, but no folder is put in front.
  EXPECT_STREQ(out, "Data/Cmn/Ini.BIG");
  int fd = host::file_open("DATA\\CMN\\B.txt", host::OPEN_READ);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(host::file_size(fd), 2);
  host::file_close(fd);
  ASSERT_TRUE(host::set_current_directory(cwd));
}

TEST_F(HostFiles, OpenCreatesReadsWritesAndReportsErrors) {
  std::string name = root_ + "\\DATA\\new.bin";
  EXPECT_EQ(host::file_open(name.c_str(), host::OPEN_READ), -1);
  EXPECT_EQ(host::last_error(), host::ERR_FILE_NOT_FOUND);
  int fd = host::file_open(name.c_str(), host::OPEN_READ | host::OPEN_WRITE | host::OPEN_CREATE | host::OPEN_TRUNCATE);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(host::file_pwrite(fd, "hello", 5, 0), 5);
  char buf[8] = {};
  // Asking for 8 bytes from offset 1 of a 5-byte file gives the 4 that are left. buf starts
  // zeroed, so "ello" is terminated.
  EXPECT_EQ(host::file_pread(fd, buf, 8, 1), 4);
  EXPECT_STREQ(buf, "ello");
  EXPECT_TRUE(host::file_truncate(fd, 2));
  EXPECT_EQ(host::file_size(fd), 2);
  host::file_close(fd);
  EXPECT_TRUE(host::file_exists((root_ + "/Data/NEW.BIN").c_str()));
  // The file from the steps above still exists, which is what makes the exclusive creation fail.
  EXPECT_EQ(host::file_open(name.c_str(), host::OPEN_READ | host::OPEN_WRITE | host::OPEN_CREATE | host::OPEN_EXCLUSIVE), -1);
  EXPECT_EQ(host::last_error(), host::ERR_FILE_EXISTS);
  EXPECT_EQ(host::file_open((root_ + "/data").c_str(), host::OPEN_READ), -1);  // a folder is no file
  EXPECT_TRUE(host::file_delete(name.c_str()));
  EXPECT_FALSE(host::file_exists(name.c_str()));
}

// A pipe in a file's place is refused at once (a blocking open would wait for a writer for ever), and
// nothing is written or created through a link; reading through one is allowed.
TEST_F(HostFiles, OnlyPlainFilesOpenAndWritesNeverFollowALink) {
  const std::string pipe = root_ + "/pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  // The casts make all elements int, which the braced list needs for its type to be deduced.
  for (int flags : {int(host::OPEN_READ), int(host::OPEN_WRITE), host::OPEN_READ | host::OPEN_WRITE}) {
    EXPECT_EQ(host::file_open(pipe.c_str(), flags), -1) << flags;
    EXPECT_EQ(host::last_error(), host::ERR_NOT_A_FILE) << flags;
  }
  // A character device opens without waiting, yet it is refused too, as it is not a plain file.
  EXPECT_EQ(host::file_open("/dev/null", host::OPEN_READ), -1);
  EXPECT_EQ(host::file_open((root_ + "/Data").c_str(), host::OPEN_READ), -1);
  // A folder answers access denied, not the error the pipe gave.
  EXPECT_EQ(host::last_error(), host::ERR_ACCESS_DENIED);

  const std::string target = root_ + "/Data/Cmn/a.txt", link = root_ + "/link";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  int fd = host::file_open(link.c_str(), host::OPEN_READ);
  EXPECT_GE(fd, 0);
  host::file_close(fd);
  // The second set of flags would empty the target if the link were followed, which the check of
  // its text below would show.
  for (int flags : {int(host::OPEN_WRITE), host::OPEN_WRITE | host::OPEN_CREATE | host::OPEN_TRUNCATE,
                    host::OPEN_READ | host::OPEN_WRITE}) {
    EXPECT_EQ(host::file_open(link.c_str(), flags), -1) << flags;
    EXPECT_EQ(host::last_error(), host::ERR_NOT_A_FILE) << flags;
  }
  std::ifstream in(target);
  // The extra parentheses around the first argument keep this from being read as the declaration
  // of a function.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "a");  // the target is untouched
  // A dangling link is not a way to create a file elsewhere either.
  const std::string dangling = root_ + "/dangling";
  ASSERT_EQ(symlink((root_ + "/elsewhere").c_str(), dangling.c_str()), 0);
  EXPECT_EQ(host::file_open(dangling.c_str(), host::OPEN_WRITE | host::OPEN_CREATE), -1);
  // Looked up with the plain system call, so the answer does not depend on the layer under test.
  EXPECT_NE(access((root_ + "/elsewhere").c_str(), F_OK), 0);
}

TEST_F(HostFiles, MappingGivesTheFileBytes) {
  int fd = host::file_open((root_ + "/data/cmn/ini.big").c_str(), host::OPEN_READ);
  ASSERT_GE(fd, 0);
  void* v = host::file_map(fd, 3, false);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(memcmp(v, "big", 3), 0);
  host::file_unmap(v, 3);
  // An empty mapping is refused, as mmap itself does with a length of zero.
  EXPECT_EQ(host::file_map(fd, 0, false), nullptr);
  host::file_close(fd);
}

TEST_F(HostFiles, FoldersAndSearchWithWildcards) {
  std::string sub = root_ + "\\data\\Saves";
  EXPECT_TRUE(host::dir_create(sub.c_str()));
  // The spelling differs from the folder just made in letter case alone, so it must count as the
  // same folder and not become a second one.
  EXPECT_FALSE(host::dir_create((root_ + "/DATA/SAVES").c_str()));
  EXPECT_EQ(host::last_error(), host::ERR_ALREADY_EXISTS);
  EXPECT_TRUE(host::dir_exists((root_ + "/data/saves").c_str()));
  // A private folder is open to its owner alone.
  const std::string run = root_ + "/run";
  EXPECT_TRUE(host::dir_create_private(run.c_str()));
  struct stat st {};
  ASSERT_EQ(stat(run.c_str(), &st), 0);
  // st_mode also carries the file type, so the mask keeps the permission bits alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A folder that is already there is a failure here, not a success.
  EXPECT_FALSE(host::dir_create_private(run.c_str()));

  host::FindData fd;
  // A set, because the system promises no order for the entries of a folder.
  std::set<std::string> names;
  // find_first already fills fd with the first match, so the loop uses it before asking find_next;
  // a plain while loop would lose one name.
  host::DirSearch* s = host::find_first((root_ + "\\data\\cmn\\*.txt").c_str(), &fd);
  ASSERT_NE(s, nullptr);
  do {
    names.insert(fd.name);
    EXPECT_FALSE(fd.directory);
  } while (host::find_next(s, &fd));
  host::find_close(s);
  EXPECT_EQ(names, (std::set<std::string>{"a.txt", "b.TXT"}));
  // No match and no such folder both answer null, so there is no search to close.
  EXPECT_EQ(host::find_first((root_ + "/data/cmn/*.none").c_str(), &fd), nullptr);
  EXPECT_EQ(host::find_first((root_ + "/nowhere/*").c_str(), &fd), nullptr);
  EXPECT_TRUE(host::dir_remove(sub.c_str()));
  EXPECT_GT(host::disk_free(root_.c_str()), 0u);
}

TEST_F(HostFiles, StatusTellsPlainFilesFromFoldersAndAttributesChange) {
  host::FileStatus st{};
  std::string file = root_ + "/Data/Cmn/b.TXT";
  ASSERT_TRUE(host::file_status(file.c_str(), &st));
  EXPECT_TRUE(st.regular);
  EXPECT_EQ(st.size, 2u);
  EXPECT_GT(st.modified, 0);
  ASSERT_TRUE(host::file_status((root_ + "/Data").c_str(), &st));
  EXPECT_FALSE(st.regular);
  // Paths are taken as written: the status call does not resolve letter case.
  EXPECT_FALSE(host::file_status((root_ + "/data/cmn/b.txt").c_str(), &st));
  EXPECT_EQ(host::last_error(), host::ERR_FILE_NOT_FOUND);

  // Read-only for everyone; giving the owner's write bit back makes 0444 into 0644, and group and
  // others gain nothing.
  chmod(file.c_str(), 0444);
  ASSERT_TRUE(host::file_make_writable(file.c_str()));
  struct stat raw;
  ASSERT_EQ(stat(file.c_str(), &raw), 0);
  EXPECT_EQ(raw.st_mode & 0777, 0644u);

  int fd = host::file_open(file.c_str(), host::OPEN_READ | host::OPEN_WRITE);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(host::file_is_regular(fd));
  EXPECT_TRUE(host::file_sync(fd));
  host::file_close(fd);

  uint64_t available = 0, total = 0;
  EXPECT_TRUE(host::volume_blocks(root_.c_str(), &available, &total));
  EXPECT_GT(total, 0u);
  EXPECT_LE(available, total);
  EXPECT_FALSE(host::volume_blocks((root_ + "/missing").c_str(), &available, &total));
}

// Two names of one file, however spelt, are known as one; a missing file by the place it would take.
TEST_F(HostFiles, SameFileSeesThroughSpellingsAndLinks) {
  const std::string cmn = root_ + "/Data/Cmn";
  ASSERT_EQ(symlink((cmn + "/a.txt").c_str(), (root_ + "/link.txt").c_str()), 0);
  struct Case {
    std::string a, b;
    bool same;
  };
  // The pairs with new.txt name a file that does not exist: they match when folder and name agree
  // after "./" is taken out. An empty name matches nothing.
  const Case cases[] = {
      {cmn + "/a.txt", cmn + "/a.txt", true},
      {cmn + "/a.txt", root_ + "/data/cmn/A.TXT", true},
      {cmn + "/a.txt", cmn + "/../Cmn/./a.txt", true},
      {cmn + "/a.txt", root_ + "/link.txt", true},
      {cmn + "/a.txt", cmn + "/b.TXT", false},
      {cmn + "/new.txt", root_ + "/Data/./Cmn/new.txt", true},
      {cmn + "/new.txt", cmn + "/other.txt", false},
      {cmn + "/new.txt", cmn + "/a.txt", false},
      {"", cmn + "/a.txt", false},
  };
  for (const Case& c : cases) EXPECT_EQ(host::same_file(c.a.c_str(), c.b.c_str()), c.same) << c.a << " | " << c.b;
}

// The pattern must use up the whole name: "*a*b" fits "xxaxxb" but not "xxaxxbc", where a "c" is
// left over. A "?" takes exactly one character, so "a?c" fails on "ac", while a "*" may take none.
TEST(HostWildcard, MatchesLikeTheDesignsSearches) {
  struct {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*", "anything", true},      {"*.sav", "PROFILE.SAV", true}, {"*.sav", "profile.sa", false},
      {"a?c", "abc", true},         {"a?c", "ac", false},           {"*a*b", "xxaxxb", true},
      {"*a*b", "xxaxxbc", false},   {"", "", true},                 {"**", "", true},
  };
  for (auto& c : cases) EXPECT_EQ(host::wildcard_match(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

}  // namespace
