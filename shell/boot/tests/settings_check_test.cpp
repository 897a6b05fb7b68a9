// The check of the command line's settings: names against the declarations, the families and the keys the
// files define, values against their declared type and range, and the nearest names offered for a typo.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/system/tunable.h"
#include "platform/core/sys.h"
#include "shell/boot/settings_check.h"
#include "shell/boot/tests/boot_fixture.h"

namespace {

std::string g_printed;
int capture(int, const char* text) {
  g_printed += text;
  return 0;
}

class SettingsCheck : public GlobalTunables {
 protected:
  void SetUp() override {
    GlobalTunables::SetUp();
    PRINT_init();
    PRINT_setdevice(PRINT_DEV_CONSOLE, "capture", capture);
    g_printed.clear();
  }
  void TearDown() override {
    PRINT_reset();
    GlobalTunables::TearDown();
  }

  int Check(std::vector<const char*> arguments, std::vector<const char*> fileKeys = {}) {
    fileKeys_ = fileKeys;
    const SHELL_SETTINGSOURCES sources{
        [](const char* key, void* context) {
          for (const char* k : *static_cast<std::vector<const char*>*>(context))
            if (std::string(k) == key) return true;
          return false;
        },
        &fileKeys_, fileKeys_.data(), static_cast<int>(fileKeys_.size())};
    g_printed.clear();
    return SHELL_checkCommandLine(static_cast<int>(arguments.size()), arguments.data(), sources);
  }

  std::vector<const char*> fileKeys_;
  Tunable<int32_t> seed_{"TEST_CHECK_SEED"};
  Tunable<int32_t> length_{"TEST_CHECK_HALF_SECONDS", 0, TunableRange<int32_t>{0, 2700}};
  Tunable<float> scale_{"TEST_CHECK_SCALE", 1.0f, TunableRange<float>{0.0f, 2.0f, true}};
  Tunable<const char*> file_{"TEST_CHECK_FILE"};
  TunableStem<int32_t> pads_{"TEST_CHECK_PAD*"};
  TunableStem<int32_t> anything_{"*_TEST_CHECK_LEVEL"};
};

TEST_F(SettingsCheck, ValuesSuitTheirDeclaration) {
  struct Case {
    const TunableDeclaration* d;
    const char* value;  // null: given without "="
    bool ok;
    const char* why;
  } cases[] = {
      {&seed_, "7", true, ""},
      {&seed_, " -0x1F ", true, ""},
      {&seed_, nullptr, true, ""},  // a bare switch is 1
      {&seed_, "banana", false, "not a whole number"},
      {&seed_, "1.5", false, "not a whole number"},
      {&seed_, "", false, "not a whole number"},
      {&seed_, "2147483648", false, "too large for a whole number of 32 bits"},
      {&seed_, "-2147483648", true, ""},
      {&length_, "-5", false, "out of its range, 0 to 2700"},
      {&length_, "2700", true, ""},
      {&scale_, "0", false, "out of its range, above 0 to 2"},
      {&scale_, "0.5", true, ""},
      {&scale_, "1e3", false, "not a number"},
      {&file_, "", true, ""},
      {&file_, nullptr, false, "it needs a value (\"=text\")"},
  };
  for (const Case& c : cases) {
    char why[160];
    EXPECT_EQ(SHELL_checkSettingValue(*c.d, c.value, why, sizeof why), c.ok) << c.d->Key() << "=" << (c.value ? c.value : "");
    EXPECT_STREQ(why, c.why) << c.d->Key() << "=" << (c.value ? c.value : "");
  }
}

TEST_F(SettingsCheck, NearestNamesAreTyposOfTheKey) {
  EXPECT_EQ(SHELL_nameDistance("SIMRAND_SED", "SIMRAND_SEED"), 1);
  EXPECT_EQ(SHELL_nameDistance("half_secnods", "HALF_SECONDS"), 1);  // a swap counts one
  EXPECT_EQ(SHELL_nameDistance("", "ABC"), 3);
  const char* names[] = {"STANDIN_MENU_FRAMES", "STANDIN_FE_FRAMES", "AUDIO", "STANDIN_FE_FRAMES", "SKIP_BE"};
  const char* out[3];
  ASSERT_EQ(SHELL_nearestNames("STANDIN_FE_FRAME", names, 5, out, 3), 2);
  EXPECT_STREQ(out[0], "STANDIN_FE_FRAMES");  // nearest first, each name once
  EXPECT_STREQ(out[1], "STANDIN_MENU_FRAMES");
  EXPECT_EQ(SHELL_nearestNames("NO_SUCH_SETTING", names, 5, out, 3), 0);
  ASSERT_EQ(SHELL_nearestNames("SKIP_BF", names, 5, out, 1), 1);
  EXPECT_STREQ(out[0], "SKIP_BE");
}

TEST_F(SettingsCheck, EveryArgumentIsCheckedAndEachRefusalSaysWhy) {
  // Declared keys in any case, a key of a declared family, a key a settings file defines.
  EXPECT_EQ(Check({"-TEST_CHECK_SEED=7", "test_check_half_seconds=30", "-TEST_CHECK_PAD3=1", "-FILE_ONLY_KEY=2"},
                  {"FILE_ONLY_KEY"}),
            0)
      << g_printed;
  EXPECT_EQ(g_printed, "");

  EXPECT_EQ(Check({"-TEST_CHECK_SED=7", "-TEST_CHECK_SEED=banana", "-TEST_CHECK_HALF_SECONDS=-5", "--help-me",
                   "-NO_SUCH_SETTING", "-NO_SUCH_SETTING=2", "-FILE_ONLY_KY"},
                  {"FILE_ONLY_KEY"}),
            6);
  for (const char* line : {
           "Command line: unknown setting TEST_CHECK_SED; did you mean TEST_CHECK_SEED?\n",
           "Command line: TEST_CHECK_SEED=banana is refused: not a whole number\n",
           "Command line: TEST_CHECK_HALF_SECONDS=-5 is refused: out of its range, 0 to 2700\n",
           "Command line: \"--help-me\" is refused: not of the form [-]SETTING[=VALUE]\n",
           "Command line: unknown setting NO_SUCH_SETTING (no known setting has a name near it)\n",
           "Command line: unknown setting FILE_ONLY_KY; did you mean FILE_ONLY_KEY?\n",
       })
    EXPECT_NE(g_printed.find(line), std::string::npos) << line << g_printed;
  // A repeated unknown name is reported once.
  EXPECT_EQ(g_printed.find("NO_SUCH_SETTING ("), g_printed.rfind("NO_SUCH_SETTING ("));

  // A family that begins with its run-time part would take any name: it proves none.
  EXPECT_EQ(Check({"-SOME_TEST_CHECK_LEVEL=1"}), 1) << g_printed;
}

// The settings files keep their tolerance: a declared setting of the wrong kind or out of range gets a
// warning line and keeps its value; one the command line names is checked there instead.
TEST_F(SettingsCheck, FileSettingsOfTheWrongKindOrRangeAreWarnedOf) {
  db().SetInt("TEST_CHECK_HALF_SECONDS", 5000);
  db().SetString("TEST_CHECK_SEED", "seven");
  db().SetFloat("TEST_CHECK_SCALE", 1.5f);
  db().SetString("TEST_CHECK_FILE", "a.txt");
  const char* commandLine[] = {"-test_check_seed=7"};
  g_printed.clear();
  EXPECT_EQ(SHELL_warnFileSettings(1, commandLine), 1) << g_printed;
  EXPECT_NE(g_printed.find("Settings: TEST_CHECK_HALF_SECONDS = 5000, from a settings file, is out of its range, 0 to "
                           "2700; it is kept as it stands\n"),
            std::string::npos)
      << g_printed;
  EXPECT_EQ(db().GetInt("TEST_CHECK_HALF_SECONDS"), 5000);
  g_printed.clear();
  EXPECT_EQ(SHELL_warnFileSettings(0, nullptr), 2) << g_printed;
  EXPECT_NE(g_printed.find("TEST_CHECK_SEED = "), std::string::npos) << g_printed;
  EXPECT_NE(g_printed.find("is not a whole number"), std::string::npos) << g_printed;
}

// One damaged letter in a file's key sets nothing the game reads: the key it nearly is gets named. Keys
// further off, and keys of a declared family, are data of their own and pass quietly.
TEST_F(SettingsCheck, AFileKeyOneLetterFromADeclaredOneIsWarnedOf) {
  db().SetInt("TEST_CHECK_SEEX", 7);             // one letter off, and the declared key is not set
  db().SetInt("TEST_CHECK_HALF_SECONDS", 90);
  db().SetInt("TEST_CHECK_HALF_SECONDZ", 95);    // one letter off a key that is set
  db().SetInt("TEST_CHECK_SCALE_MORE", 1);       // longer: not a damaged byte
  db().SetInt("TEST_CHECK_PAD3", 1);             // a family's key
  db().SetInt("TEST_CHECK_XYZW", 1);             // several letters off
  g_printed.clear();
  EXPECT_EQ(SHELL_warnMisspelledFileKeys(), 2) << g_printed;
  EXPECT_NE(g_printed.find("TEST_CHECK_SEEX, from a settings file, is no known setting; is it a damaged TEST_CHECK_SEED? "
                           "That setting is not set"),
            std::string::npos)
      << g_printed;
  EXPECT_NE(g_printed.find("is it a damaged TEST_CHECK_HALF_SECONDS?\n"), std::string::npos) << g_printed;
}

TEST_F(SettingsCheck, TheUsageIsAskedForInTheUsualWays) {
  for (const char* word : {"--help", "-help", "-h", "-?", "help", "--HELP"}) {
    const char* arguments[] = {"-SKIP_BE", word};
    EXPECT_TRUE(SHELL_wantsUsage(2, arguments)) << word;
  }
  for (const char* word : {"-HELPER=1", "-SKIP_BE", "--helpme"}) {
    const char* arguments[] = {word};
    EXPECT_FALSE(SHELL_wantsUsage(1, arguments)) << word;
  }
}

}  // namespace
