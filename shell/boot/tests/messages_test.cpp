// Start-up messages from the text database, and the built-in texts when there is none.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/core/sys.h"
#include "platform/file/filesys.h"
#include "shell/boot/boot.h"
#include "shell/boot/config.h"
#include "shell/language/language.h"
#include "foundation/system/allocator.h"
#include "shell/boot/tests/boot_fixture.h"
#include "testkit/db_writer.h"

namespace {

class StartupMessages : public GlobalTunables {
 protected:
  void SetUp() override {
    GlobalTunables::SetUp();
    PRINT_init();
    THREAD_init();
    // The language database's buffers come from the game's heap.
    if (!System::RealMemory::IsCreated()) {
      ASSERT_TRUE(System::RealMemory::Create(32 << 20));
    }
    ASSERT_NE(getcwd(cwd_, sizeof cwd_), nullptr);
    ASSERT_EQ(chdir(folder_.path().c_str()), 0);
    ASSERT_TRUE(FILESYS_init(0, 0, 0));
    testkit::DbTable texts("language");
    texts.Int("textid").Text("string");
    texts.Row({99, "Zevo Fussball"}).Row({9432, "{0} needs {1} MB (%d, %d, %s)."}).Row({9431, ""});
    std::vector<uint8_t> image = testkit::DbImageWriter().Add(texts).Build();
    folder_.write("data/cmn/fe/ger.db", std::string(image.begin(), image.end()));
  }
  void TearDown() override {
    Language::Instance().Close();
    FILESYS_shutdown();
    EXPECT_EQ(chdir(cwd_), 0);
    GlobalTunables::TearDown();
  }
  TempFolder folder_;
  char cwd_[4096];
};

TEST_F(StartupMessages, TextsFromTheLanguageDatabase) {
  Language::Instance().Set("ger");
  EXPECT_STREQ(Language::Instance().GetText(99).c_str(), "Zevo Fussball");
  EXPECT_STREQ(Language::Instance().GetText(9431).c_str(), "$9431 is empty");
  EXPECT_STREQ(Language::Instance().GetText(5).c_str(), "$5 not found");
  EXPECT_STREQ(SHELL_getLocalisedTitleName(), "Zevo Fussball");
  EXPECT_STREQ(SHELL_startupMessageText(3, "ger"), "Zevo Fussball needs 280 MB (2027, 280, %s).");
  // A message the database lacks comes from the built-in table of the language.
  EXPECT_STREQ(SHELL_startupMessageText(2, "ger"),
               "Zevo Football 2027 konnte nicht starten. Bitte installieren Sie das Spiel neu.");
}

TEST_F(StartupMessages, BuiltInTextsWithoutADatabase) {
  Language::Instance().Set("xxx");  // no such database: every text a placeholder
  EXPECT_STREQ(SHELL_startupMessageText(0, "fre"), "Zevo Football 2027 n'a pas pu demarrer. Veuillez reinstaller le jeu.");
  // Unknown codes take the first row; indexes outside 0..5 count as 0.
  EXPECT_STREQ(SHELL_startupMessageText(42, "zzz"), "Zevo Football 2027 could not start. Please reinstall the game.");
  EXPECT_STREQ(SHELL_startupMessageText(-1, "eng"), SHELL_startupMessageText(0, "eng"));
}

TEST_F(StartupMessages, MessageLanguage) {
  // No language offered and no list: the system's language.
  EXPECT_FALSE(db().Exists("AVAILABLE_LANGS"));
  Language::Instance().LoadAvailableFrom(nullptr);
  EXPECT_STREQ(SHELL_getMessageLanguage(), SHELL_getSystemLanguageCode());
  // A list without the system's language: the default text language.
  db().SetString("AVAILABLE_LANGS", "zzz");
  db().SetString("OPTIONS/DEFAULT_TEXT_LANGUAGE", "fre");
  db().SetString("DB_NAME", "absent.db");
  EXPECT_TRUE(SHELL_isLanguageAvailable("zzz"));
  EXPECT_FALSE(SHELL_isLanguageAvailable("eng"));
  // The early set-up offers "zzz" now, which becomes the language.
  EXPECT_STREQ(SHELL_getMessageLanguage(), "zzz");
  Language::Instance().LoadAvailableFrom(nullptr);
}

}  // namespace
