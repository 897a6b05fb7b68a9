// Start-up rules: the heap by physical memory, the command-line forms, start-up messages, message-box
// answers and the soak switches.
#include <gtest/gtest.h>

#include <cstring>

#include "shell/boot/boot.h"
#include "shell/boot/tests/boot_fixture.h"

namespace {

// The limit lies between 70 and 71 MB: 70 still gives the 51 MB heap, 71 gives 75 MB. The extremes
// 0 and 0xFFFFFFFF must land on the same two sizes, so the largest count may not be taken for a
// negative one.
TEST(BootMemory, HeapSizeByPhysicalMemory) {
  constexpr int32_t kMB = 1048576;
  SHELL_HEAPBUDGET small = SHELL_heapBudget(70);
  EXPECT_EQ(small.heapBytes, 51 * kMB);
  EXPECT_EQ(small.rendererBytes, 6 * kMB);
  EXPECT_TRUE(small.halfSizeTextures);
  SHELL_HEAPBUDGET normal = SHELL_heapBudget(71);
  EXPECT_EQ(normal.heapBytes, 75 * kMB);
  EXPECT_EQ(normal.rendererBytes, 18 * kMB);
  EXPECT_FALSE(normal.halfSizeTextures);
  EXPECT_EQ(SHELL_heapBudget(0).heapBytes, 51 * kMB);
  EXPECT_EQ(SHELL_heapBudget(0xFFFFFFFFu).heapBytes, 75 * kMB);
  EXPECT_GT(SHELL_getPhysicalMemoryMB(), 0u);
  EXPECT_TRUE(SHELL_checkVirtualMemory(280));
}

TEST(BootCommandLine, ArgumentForms) {
  struct Case {
    const char* argument;
    bool ok;
  } cases[] = {
      {"-SKIP_FE", true},         {"SKIP_FE=1", true},      {"-resolution=1024x768x32", true},
      {"OPTIONS/WEATHER=2", true}, {"-CD DRIVE=/games", true}, {"-A.B=\"text, with = signs\"", true},
      {"", false},                {"-", false},             {"=1", false},
      {"--double", false},        {"-/LEADING", false},     {"-BAD*CHAR=1", false},
      {"-KEY\n=1", false},        {"-a=\xff", true},
  };
  for (const Case& c : cases) {
    // Cleared for each case, since a reason must be set exactly when the argument is refused and
    // one left from an earlier case would hide a mistake.
    const char* why = nullptr;
    EXPECT_EQ(SHELL_checkArgument(c.argument, &why), c.ok) << "\"" << c.argument << "\"";
    EXPECT_EQ(why == nullptr, c.ok) << c.argument;
  }
  EXPECT_FALSE(SHELL_checkArgument(nullptr, nullptr));
  // A name of kKeyBuffer characters needs one more byte for its terminator, so this is the
  // shortest name that cannot fit; the value below is tested at the same edge.
  std::string longName(Mirelin::kKeyBuffer, 'K');
  EXPECT_FALSE(SHELL_checkArgument(longName.c_str(), nullptr));
  std::string longValue = "K=" + std::string(Mirelin::kValueBuffer, 'v');
  EXPECT_FALSE(SHELL_checkArgument(longValue.c_str(), nullptr));

  // The null entry checks that a gap in the list is skipped and does not end it: three of the six
  // survive, in their old order.
  const char* arguments[] = {"-A=1", "--bad", "B", nullptr, "=x", "-C=3"};
  const char* kept[8];
  ASSERT_EQ(SHELL_filterArguments(6, arguments, kept, 8, true), 3);
  EXPECT_STREQ(kept[0], "-A=1");
  EXPECT_STREQ(kept[1], "B");
  EXPECT_STREQ(kept[2], "-C=3");
  EXPECT_EQ(SHELL_filterArguments(6, arguments, kept, 2, false), 2);  // never past the room given
}

TEST(BootMessages, PlaceholdersAndNumbersWithoutFormatting) {
  char out[128];
  // {1} and the second %d both give 280, while the first %d takes the number passed in. Using {1}
  // does not use up a %d, and a third %d stays as text.
  SHELL_formatStartupMessage("{0} %d needs {1} MB, %d here", "Zevo Football", 2027, out, sizeof out);
  EXPECT_STREQ(out, "Zevo Football 2027 needs 280 MB, 280 here");
  // A text from a data file is never a format: other conversions stay as they are.
  SHELL_formatStartupMessage("%s %n %x %d %d %d 100%", "T", 2027, out, sizeof out);
  EXPECT_STREQ(out, "%s %n %x 2027 280 %d 100%");
  SHELL_formatStartupMessage("{0}{0}{0}", "abcdefghij", 1, out, 16);
  EXPECT_STREQ(out, "abcdefghijabcde");  // cut at the buffer, always terminated
  SHELL_formatStartupMessage(nullptr, "T", 1, out, sizeof out);
  EXPECT_STREQ(out, "");
}

TEST(BootMessages, BoxAnswersAndExitRules) {
  // Nobody answers the box: the button that does not go on.
  EXPECT_EQ(SHELL_messageBoxAnswer(0), 0);
  EXPECT_EQ(SHELL_messageBoxAnswer(1), 3);
  EXPECT_EQ(SHELL_messageBoxAnswer(3), 4);
  EXPECT_EQ(SHELL_messageBoxAnswer(4), 6);
  // The first number is the answer, the second the rule: 3 ends the program under rule 1, 4 under
  // rule 2, 0 under rule 3 and 6 under rule 4.
  EXPECT_TRUE(SHELL_messageBoxEnds(3, 1));
  EXPECT_TRUE(SHELL_messageBoxEnds(4, 2));
  EXPECT_FALSE(SHELL_messageBoxEnds(1, 2));
  EXPECT_TRUE(SHELL_messageBoxEnds(0, 3));
  EXPECT_TRUE(SHELL_messageBoxEnds(6, 4));
  EXPECT_FALSE(SHELL_messageBoxEnds(5, 4));
  EXPECT_FALSE(SHELL_messageBoxEnds(4, 0));
  // An OK box that returns goes on; one whose rule ends the program ends it with a failure code.
  EXPECT_EQ(SHELL_messageBox("Caption", "text", 1, 0), 3);
  // The exit happens in a child process, so the test program itself goes on.
  EXPECT_EXIT(SHELL_messageBox("Caption", "text", 9, 0), ::testing::ExitedWithCode(1), "");
}

using BootSoak = GlobalTunables;

// The three passes share one database, so keys set by an earlier pass are still there in the next.
TEST_F(BootSoak, LoopingAndNeverendingGames) {
  db().SetInt("SOAK_LOOPING", 1);
  SHELL_applySoakSettings(db());
  EXPECT_EQ(db().GetInt("SUPER_SOAK"), 1);
  EXPECT_EQ(db().GetInt("AUTO_BUTTON_PRESSES"), 1);
  EXPECT_EQ(db().GetInt("SUPER_SOAK_ALL_TEAMS_STADIUMS"), 1);
  EXPECT_STREQ(db().GetString("SIDE_SELECT"), "--");

  // The first pass created this key, so it has to go before the second can show that a chosen home
  // team keeps it from being set. The side "h" must survive too: "--" is only filled in where no
  // side was given.
  db().Remove("SUPER_SOAK_ALL_TEAMS_STADIUMS");
  db().SetInt("SUPER_SOAK_HOME_TEAM", 5);
  db().SetString("SIDE_SELECT", "h");
  SHELL_applySoakSettings(db());
  EXPECT_FALSE(db().Exists("SUPER_SOAK_ALL_TEAMS_STADIUMS"));
  EXPECT_STREQ(db().GetString("SIDE_SELECT"), "h");

  // Looping is switched off so that the keys checked below come from the neverending switch; no
  // earlier pass is expected to set them.
  db().SetInt("SOAK_LOOPING", 0);
  db().SetInt("SOAK_NEVERENDING_GAME", 1);
  SHELL_applySoakSettings(db());
  EXPECT_EQ(db().GetInt("SKIP_FE"), 1);
  EXPECT_EQ(db().GetInt("STADIUM_MODEL"), 107);
  EXPECT_EQ(db().GetInt("HOME_TEAM"), 1);
  EXPECT_EQ(db().GetInt("AWAY_TEAM"), 11);
  EXPECT_EQ(db().GetInt("NEVERENDING_GAME"), 1);
}

}  // namespace
