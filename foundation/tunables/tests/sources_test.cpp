/*
 * Each tunable source is fed small made-up input, and the resulting keys are read back from a
 * fresh TestDb. Command-line arguments and registry text go straight to their parsers, while
 * archives are built in memory and served by MemoryFiles under the path the loader asks for. The
 * last test runs all sources through one load call and uses overlapping keys to show which source
 * wins. Environment variables and the capture text in g_printed outlive a single test, so the
 * tests that use them reset them.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/tunables/sources.h"
#include "platform/core/sys.h"
#include "foundation/tunables/tests/fixtures.h"
#include "testkit/big_writer.h"

namespace sources_test {

// Builds the string from a byte range, so zero bytes inside the archive are kept.
std::string Archive(const std::vector<std::pair<std::string, std::string>>& members) {
  testkit::BigWriter writer;
  for (const auto& m : members) writer.add(m.first, m.second);
  std::vector<uint8_t> bytes = writer.build();
  return std::string(bytes.begin(), bytes.end());
}

TEST(CommandLine, EveryArgumentBecomesAKey) {
  TestDb t;
  const char* args[] = {"zevo", "-windowed", "--double", "-speed=0x10", "-name=abc", "-f=1.5", "x=-3",
                        "-", "=5", nullptr};
  // The result equals the argument count passed in, not the number of keys stored: the bare "-",
  // "=5" and the closing null pointer are included in the 10.
  EXPECT_EQ(ParseCommandLineTunables(t.db, 10, args, nullptr), 10);
  EXPECT_EQ(t.db.GetInt("ZEVO"), 1);
  EXPECT_EQ(t.db.GetInt("WINDOWED"), 1);
  EXPECT_EQ(t.db.GetInt("-DOUBLE"), 1);  // only the first dash is dropped
  EXPECT_EQ(t.db.GetInt("SPEED"), 16);
  EXPECT_STREQ(t.db.GetString("NAME"), "abc");
  EXPECT_FLOAT_EQ(t.db.GetFloat("F"), 1.5f);
  EXPECT_EQ(t.db.GetInt("X"), -3);
  // Both "-" and "=5" leave an empty name, which must not become a key.
  EXPECT_FALSE(t.db.Exists(""));

  const char* prefixed[] = {"-a=2"};
  ParseCommandLineTunables(t.db, 1, prefixed, "cmd");
  EXPECT_EQ(t.db.GetInt("CMD/A"), 2);
  std::string longArg = "-" + std::string(300, 'k') + "=1";
  const char* tooLong[] = {longArg.c_str()};
  ParseCommandLineTunables(t.db, 1, tooLong, nullptr);
  // Looks for the first 255 letters in upper case, since keys are stored that way: an overlong
  // name must be dropped, not cut to fit.
  EXPECT_FALSE(t.db.Exists(std::string(255, 'K').c_str()));
}

std::string g_printed;
int CapturePrint(int, const char* text) {
  g_printed += text;
  return 0;
}

TEST(Registry, TypedValuesFromTheRegistryFile) {
  TestDb t;
  const char* text =
      "; settings\n"
      "[Software\\QV SPORTS\\Other]\n"
      "NOTMINE=dword:1\n"
      "[software\\qv sports\\Zevo Football]\r\n"
      "Windowed=dword:00000001\r\n"
      "Language=\"e\\\"ng\"\n"
      "Blob=hex:01,02\n"
      "Bad=dword:xyz\n"
      "\"Quoted Name\"=dword:ff\n";
  // Three values count: Windowed, Language and Quoted Name. The hex blob, the malformed dword and
  // the value under the other section do not. The section matches despite its different case and
  // the \r\n line ends.
  EXPECT_EQ(LoadRegistryText(t.db, text, std::strlen(text), "Software\\QV SPORTS\\Zevo Football", nullptr), 3);
  EXPECT_EQ(t.db.GetInt("WINDOWED"), 1);
  EXPECT_STREQ(t.db.GetString("LANGUAGE"), "e\"ng");
  EXPECT_FALSE(t.db.Exists("BLOB"));
  EXPECT_FALSE(t.db.Exists("NOTMINE"));
  // Dword digits are hexadecimal without a 0x prefix, so ff reads as 255.
  EXPECT_EQ(t.db.GetInt("QUOTED NAME"), 255);

  // A value whose text or name does not fit 256 bytes is refused with its line named; the rest is read.
  std::string big = "[K]\nA=dword:1\nB=\"" + std::string(300, 'x') + "\"\nC=dword:2\n" + std::string(260, 'N') +
                    "=dword:3\nD=\"d\"\n";
  TestDb u;
  // Must be empty before the load, because CapturePrint only appends.
  g_printed.clear();
  PRINT_setdevice(6, "capture", CapturePrint);
  PRINT_enabledevice(6, true);
  EXPECT_EQ(LoadRegistryText(u.db, big.data(), big.size(), "K", "reg"), 3);
  PRINT_setdevice(6, nullptr, nullptr);
  EXPECT_EQ(u.db.GetInt("REG/A"), 1);
  EXPECT_FALSE(u.db.Exists("REG/B"));
  EXPECT_EQ(u.db.GetInt("REG/C"), 2);
  EXPECT_STREQ(u.db.GetString("REG/D"), "d");
  // Lines count from 1 with the section header included: [K] is 1, A is 2, B is 3, C is 4 and the
  // long name is 5.
  EXPECT_NE(g_printed.find("line 3: the text of REG/B is too long"), std::string::npos) << g_printed;
  EXPECT_NE(g_printed.find("line 5: the value name is too long"), std::string::npos) << g_printed;
}

TEST(Registry, FilePathFromTheEnvironment) {
  char path[512];
  setenv("ZEVO_REGISTRY", "/tmp/x/registry.ini", 1);
  ASSERT_TRUE(RegistryFilePath("Zevo Football", path, sizeof path));
  EXPECT_STREQ(path, "/tmp/x/registry.ini");
  // Removed before the next case, so that the path can only come from XDG_CONFIG_HOME.
  unsetenv("ZEVO_REGISTRY");
  setenv("XDG_CONFIG_HOME", "/cfg", 1);
  ASSERT_TRUE(RegistryFilePath("Zevo Football", path, sizeof path));
  EXPECT_STREQ(path, "/cfg/Zevo Football/registry.ini");
  // The name becomes a directory in the path, so one holding a slash, or an empty one, is refused.
  EXPECT_FALSE(RegistryFilePath("../evil", path, sizeof path));
  EXPECT_FALSE(RegistryFilePath("a/b", path, sizeof path));
  EXPECT_FALSE(RegistryFilePath("", path, sizeof path));
  unsetenv("XDG_CONFIG_HOME");
}

TEST(IniArchive, ParsesEveryIniMember) {
  MemoryFiles files;
  files.files["data\\cmn\\ini.big"] =
      Archive({{"common.ini", "[A]\nB=1\n"}, {"readme.txt", "NOT=1\n"}, {"ai.ini.old", "C=2\n"}});
  TestDb t(64, 16 * 1024, &files);
  // The 2 comes from common.ini and ai.ini.old: ".ini" may stand in the middle of a member name,
  // while readme.txt is passed over.
  EXPECT_EQ(LoadIniArchive(t.db, "data\\cmn\\ini.big"), 2);
  EXPECT_EQ(t.db.GetInt("A/B"), 1);
  EXPECT_EQ(t.db.GetInt("C"), 2);
  EXPECT_FALSE(t.db.Exists("NOT"));
  EXPECT_EQ(LoadIniArchive(t.db, "missing.big"), 0);
  EXPECT_EQ(files.live, 0);
}

TEST(IniArchive, DamagedArchivesAreReadSafely) {
  MemoryFiles files;
  std::string good = Archive({{"one.ini", "A=1\n"}, {"two.ini", "B=2\n"}});
  files.files["cut.big"] = good.substr(0, good.size() - 3);  // the last member runs past the end
  // Every byte after the four-letter tag is 0xFF, so whatever number is read from the header is
  // huge with no data behind it.
  files.files["junk.big"] = "BIGF\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff";
  files.files["empty.big"] = "";
  TestDb t(64, 16 * 1024, &files);
  EXPECT_EQ(LoadIniArchive(t.db, "cut.big"), 1);
  EXPECT_EQ(t.db.GetInt("A"), 1);
  EXPECT_FALSE(t.db.Exists("B"));
  EXPECT_EQ(LoadIniArchive(t.db, "junk.big"), 0);
  EXPECT_EQ(LoadIniArchive(t.db, "empty.big"), 0);
  EXPECT_EQ(files.live, 0);
}

// Registry < archives and .ini files < command line.
TEST(Sources, FixedOrderCommandLineWins) {
  // A writable array, because mkdtemp replaces the X characters in place.
  char dir[] = "/tmp/zevo-tunables-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string registry = std::string(dir) + "/registry.ini";
  {
    // The enclosing block closes the stream, so the text is on disk before the load reads it.
    std::ofstream out(registry);
    out << "[Software\\QV SPORTS\\Zevo Football]\n"
           "FROM_REGISTRY=dword:1\nIN_INI=dword:1\nON_COMMAND=dword:1\n";
  }
  setenv("ZEVO_REGISTRY", registry.c_str(), 1);
  MemoryFiles files;
  // Each value tells its source: 1 registry, 2 archive, 3 user.ini, 4 command line. IN_INI and
  // IN_USER each appear in two neighbouring sources, ON_COMMAND in all four.
  files.files["data\\cmn\\ini.big"] = Archive({{"base.ini", "IN_INI=2\nON_COMMAND=2\nIN_USER=2\n"}});
  files.files["user.ini"] = "IN_USER=3\nON_COMMAND=3\n";
  files.files["stars.ini"] = "[X]\nY=1\n";
  TestDb t(64, 16 * 1024, &files);
  const char* args[] = {"zevo", "-ON_COMMAND=4"};
  // Static, so the lambda can reach it without a capture; reset below because it keeps its value
  // if the test is repeated in one process.
  static int afterFilesCalls;
  afterFilesCalls = 0;
  const TunableLoad load{"Zevo Football", 2, args, [](Mirelin& db) {
                           ++afterFilesCalls;
                           db.SetInt("ON_COMMAND", 99);  // a default set between the files and the last command line
                         }};
  EXPECT_TRUE(LoadTunableSources(t.db, load));
  unsetenv("ZEVO_REGISTRY");
  // The file goes first, since rmdir removes only an empty directory.
  std::remove(registry.c_str());
  rmdir(dir);
  EXPECT_EQ(afterFilesCalls, 1);
  EXPECT_EQ(t.db.GetInt("FROM_REGISTRY"), 1);
  EXPECT_EQ(t.db.GetInt("IN_INI"), 2);
  EXPECT_EQ(t.db.GetInt("IN_USER"), 3);
  // Neither user.ini's 3 nor the callback's 99 survives, so the command line is applied after the
  // callback.
  EXPECT_EQ(t.db.GetInt("ON_COMMAND"), 4);
  // Keys from stars.ini carry a STARS prefix, while those from user.ini and base.ini have none.
  EXPECT_EQ(t.db.GetInt("STARS/X/Y"), 1);
  EXPECT_EQ(files.live, 0);
}

}  // namespace
