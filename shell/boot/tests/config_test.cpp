// The tunable files against the command line, the bound variables, the language table and the
// controller-data copy.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>
#include <time.h>

#include <fstream>
#include <sstream>

#include "shell/boot/boot.h"
#include "shell/boot/config.h"
#include "foundation/system/tunable.h"
#include "shell/language/language.h"
#include "shell/boot/tests/boot_fixture.h"
#include "testkit/big_writer.h"

namespace {

std::string archive(const std::string& member, const std::string& text) {
  std::vector<uint8_t> bytes = testkit::BigWriter().add(member, text).build();
  return std::string(bytes.begin(), bytes.end());
}

using BootConfig = GlobalTunables;

// Registry and first command line, archives, config.dat, loose files, second command line: the
// command line wins over every file, and each later file over the earlier ones.
TEST_F(BootConfig, CommandLineWinsOverEveryTunableFile) {
  files.files["data\\cmn\\ini.big"] = archive("a.ini", "SPEED = 1\nFROM_ARCHIVE = 1\nLATER = 1\n");
  files.files["data\\cmn\\ini_pc.big"] = archive("pc.ini", "LATER = 2\n");
  files.files["config.dat"] = archive("config.ini", "LATER = 3\nNOT_INI = 0\n");
  files.files["common.ini"] = "LATER = 4\n";
  files.files["user.ini"] = "SPEED = 5\nQA_TOOLS_ENABLED = 1\n[OPTIONS]\nGAME_SPEED = 2\n";
  files.files["stars.ini"] = "[TEAM]\n7 = 4\n";
  db().SetInt("REGISTRY_ONLY", 7);
  db().SetInt("LATER", 9);  // a registry value any file overrides

  const char* arguments[] = {"-SPEED=9", "options/game_speed=3", "FLAG", "=broken", "--x"};
  SHELL_setArguments(5, arguments);
  SHELL_applyCommandLine(false);
  SHELL_loadTunableFiles();
  EXPECT_EQ(db().GetInt("SPEED"), 5);  // between the passes the file has it
  SHELL_applyCommandLine(false);

  EXPECT_EQ(db().GetInt("SPEED"), 9);
  EXPECT_EQ(db().GetInt("OPTIONS/GAME_SPEED"), 3);
  EXPECT_EQ(db().GetInt("FLAG"), 1);
  EXPECT_FALSE(db().Exists("-X"));  // malformed arguments set nothing
  EXPECT_EQ(db().GetInt("LATER"), 4);
  EXPECT_EQ(db().GetInt("REGISTRY_ONLY"), 7);
  EXPECT_EQ(db().GetInt("FROM_ARCHIVE"), 1);
  EXPECT_EQ(db().GetInt("QA_TOOLS_ENABLED"), 0);  // whatever user.ini said
  EXPECT_EQ(db().GetInt("STARS/TEAM/7"), 4);
  EXPECT_FALSE(db().Exists("TEAM/7"));
  SHELL_setArguments(0, nullptr);
}

// The switches the game declares for load exist as 0 once the files are in, unless a file set them;
// nothing else is created.
TEST_F(BootConfig, DeclaredSwitchesExistAfterTheFiles) {
  files.files["player.ini"] = "STADIUM = 7\n";
  db().Remove("DEMO_VAR");
  GAME_loadConfig();
  EXPECT_TRUE(db().Exists("DEMO_VAR"));
  EXPECT_EQ(db().GetInt("DEMO_VAR"), 0);
  EXPECT_EQ(db().GetInt("STADIUM"), 7);
  EXPECT_FALSE(db().Exists("HOME_TEAM"));
  db().SetInt("DEMO_VAR", 1);
  EXPECT_EQ(GAME_demoFlag(), 1);
  EXPECT_STREQ(SHELL_getTitle(), SHELL_DEMO_TITLE);
  db().SetInt("DEMO_VAR", 0);
  EXPECT_STREQ(SHELL_getTitle(), SHELL_PRODUCT_TITLE);
}

// Over every declaration linked into the boot: one declaration a key, and keys as the database holds
// them (upper case), so that each can be found at all.
TEST(BootTunables, EveryDeclaredKeyIsDeclaredOnceInUpperCase) {
  EXPECT_EQ(TUNABLES_reportDuplicates(), 0);
  int count = 0;
  for (const TunableDeclaration* d = TUNABLES_first(); d != nullptr; d = d->Next(), ++count) {
    for (const char* c = d->Key(); *c != '\0'; ++c) EXPECT_FALSE(*c >= 'a' && *c <= 'z') << d->Key();
  }
  EXPECT_GT(count, 50);
}

TEST(BootLanguage, SystemLanguageTable) {
  struct Case {
    uint32_t primary, sub;
    bool titleMode;
    const char* code;
  } cases[] = {
      {9, 1, false, "eng"},  {12, 2, false, "fre"}, {7, 1, false, "ger"},  {22, 1, false, "brp"},
      {22, 2, false, "por"}, {22, 3, false, "eng"}, {10, 1, false, "spa"}, {10, 3, true, "mex"},
      {12, 1, true, "fre"},  {14, 1, false, "hun"}, {8, 1, false, "grk"},  {4, 1, false, "eng"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(SHELL_languageCodeFor(c.primary | (c.sub << 10), c.titleMode), c.code)
        << c.primary << "/" << c.sub << " title mode " << c.titleMode;
  }
  // The locale names of this system give those ids.
  EXPECT_STREQ(SHELL_languageCodeFor(SHELL_languageIdFromLocale("pt_BR.UTF-8"), false), "brp");
  EXPECT_STREQ(SHELL_languageCodeFor(SHELL_languageIdFromLocale("pt_PT.UTF-8"), false), "por");
  EXPECT_STREQ(SHELL_languageCodeFor(SHELL_languageIdFromLocale("pt_AO"), false), "eng");
  EXPECT_STREQ(SHELL_languageCodeFor(SHELL_languageIdFromLocale("de_AT.UTF-8@euro"), false), "ger");
  EXPECT_STREQ(SHELL_languageCodeFor(SHELL_languageIdFromLocale("es_MX"), true), "mex");
  EXPECT_STREQ(SHELL_languageCodeFor(SHELL_languageIdFromLocale("zz_ZZ"), false), "eng");
  EXPECT_STREQ(SHELL_languageCodeFor(SHELL_languageIdFromLocale(""), false), "eng");
}

TEST(BootLanguage, AvailableLanguagesAreSplitAndCut) {
  Language& language = Language::Instance();
  language.LoadAvailableFrom("eng, fre,\tgerman\nita");
  ASSERT_EQ(language.GetAvailableCount(), 4);
  EXPECT_STREQ(language.GetFirstAvailable(), "eng");
  EXPECT_STREQ(language.GetNextAvailable(), "fre");
  EXPECT_STREQ(language.GetNextAvailable(), "ger");
  EXPECT_STREQ(language.GetNextAvailable(), "ita");
  EXPECT_STREQ(language.GetNextAvailable(), "");
  EXPECT_TRUE(language.IsAvailable("ger"));
  EXPECT_FALSE(language.IsAvailable("german"));
  std::string many;
  for (int i = 0; i < 20; ++i) many += "l" + std::to_string(10 + i) + " ";
  language.LoadAvailableFrom(many.c_str());
  EXPECT_EQ(language.GetAvailableCount(), Language::kMaxAvailable);
  language.LoadAvailableFrom(nullptr);
  EXPECT_EQ(language.GetAvailableCount(), 0);
  // No database: texts are placeholders, never a failure.
  language.Close();
  EXPECT_STREQ(language.GetText(1234).c_str(), "$1234 not found");
}

void setModified(const std::string& path, time_t seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(BootControllerData, NewerInstalledFileReplacesTheCopy) {
  TempFolder folder;
  folder.write("installed.dat", "new settings");
  folder.write("copy.dat", "user settings");
  setModified(folder.file("installed.dat"), 2000000000);
  setModified(folder.file("copy.dat"), 1000000000);
  EXPECT_TRUE(GAME_refreshControllerData(folder.file("installed.dat").c_str(), folder.file("copy.dat").c_str()));
  EXPECT_EQ(contents(folder.file("copy.dat")), "new settings");

  // An older installed file leaves the copy alone (a read-only copy is made writable).
  folder.write("installed.dat", "old settings");
  setModified(folder.file("installed.dat"), 1000000000);
  setModified(folder.file("copy.dat"), 2000000000);
  chmod(folder.file("copy.dat").c_str(), 0444);
  EXPECT_TRUE(GAME_refreshControllerData(folder.file("installed.dat").c_str(), folder.file("copy.dat").c_str()));
  EXPECT_EQ(contents(folder.file("copy.dat")), "new settings");
  struct stat st;
  ASSERT_EQ(stat(folder.file("copy.dat").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & 0200, 0u);

  // A missing copy is made; a missing installed file copies nothing.
  EXPECT_TRUE(GAME_refreshControllerData(folder.file("installed.dat").c_str(), folder.file("fresh.dat").c_str()));
  EXPECT_EQ(contents(folder.file("fresh.dat")), "old settings");
  EXPECT_FALSE(GAME_refreshControllerData(folder.file("absent.dat").c_str(), folder.file("other.dat").c_str()));
  EXPECT_FALSE(std::ifstream(folder.file("other.dat")).good());
}

// Links in the save folder lead elsewhere: the copy in a link's place is refused, a target's mode is
// never changed, and a link in place of the temporary file is never written through.
TEST(BootControllerData, LinksInTheSaveFolderAreNeverFollowed) {
  TempFolder folder;
  folder.write("installed.dat", "new settings");
  folder.write("elsewhere.dat", "not ours");
  chmod(folder.file("elsewhere.dat").c_str(), 0400);
  setModified(folder.file("installed.dat"), 1000000000);
  setModified(folder.file("elsewhere.dat"), 2000000000);
  ASSERT_EQ(symlink(folder.file("elsewhere.dat").c_str(), folder.file("copy.dat").c_str()), 0);
  EXPECT_FALSE(GAME_refreshControllerData(folder.file("installed.dat").c_str(), folder.file("copy.dat").c_str()));
  struct stat st;
  ASSERT_EQ(stat(folder.file("elsewhere.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0400u);

  // The temporary file's name taken by a link: the link goes, the copy is made, the target stays.
  chmod(folder.file("elsewhere.dat").c_str(), 0644);
  ASSERT_EQ(symlink(folder.file("elsewhere.dat").c_str(), folder.file("fresh.dat.tmp").c_str()), 0);
  EXPECT_TRUE(GAME_refreshControllerData(folder.file("installed.dat").c_str(), folder.file("fresh.dat").c_str()));
  EXPECT_EQ(contents(folder.file("fresh.dat")), "new settings");
  EXPECT_EQ(contents(folder.file("elsewhere.dat")), "not ours");
  EXPECT_FALSE(folder.has("fresh.dat.tmp"));
}

}  // namespace
