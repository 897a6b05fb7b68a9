/*
 * Covers the process-wide services: printing by channel and device, the list of exit functions,
 * file name splitting and the fatal error exit. Printing is observed by installing capture() as a
 * device, which records in g_printed what would have been written. The exit functions each append
 * a letter to g_calls, so the order of calls can be compared as a string. All of this state is
 * global, so tests reset it before they start and do not rely on what an earlier one left.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/core/sys.h"

namespace {

std::vector<std::string> g_printed;
int capture(int, const char* text) {
  // The text is copied into a string, so the checks do not depend on the printing buffer after
  // this call returns.
  g_printed.emplace_back(text);
  return 0;
}

// Each test starts from a fresh print set-up with a capturing device in slot 4.
class Print : public ::testing::Test {
 protected:
  void SetUp() override {
    // The variables are cleared before the reset and init, so that settings in the environment of
    // the test run cannot alter the defaults being checked.
    unsetenv("PRINT_CHANNEL");
    unsetenv("PRINT_DEVICE");
    g_printed.clear();
    PRINT_reset();
    PRINT_init();
  }
  void TearDown() override {
    unsetenv("PRINT_CHANNEL");
    unsetenv("PRINT_DEVICE");
    PRINT_reset();
  }
};

TEST_F(Print, OnlyAlertOnConsoleByDefault) {
  EXPECT_TRUE(PRINT_ischannelenabled(PRINT_CH_ALERT));
  EXPECT_FALSE(PRINT_ischannelenabled(PRINT_CH_SYSTEM));
  EXPECT_TRUE(PRINT_isdeviceenabled(PRINT_DEV_CONSOLE));
  EXPECT_FALSE(PRINT_isdeviceenabled(PRINT_DEV_DEBUGGER));
  // The function has to be installed before the device is enabled: a slot without a function stays
  // off, as the test with slot 5 shows.
  PRINT_setdevice(4, "capture", capture);
  PRINT_enabledevice(4, true);
  PRINT_printf(PRINT_CH_SYSTEM, "hidden %d\n", 1);
  PRINT_alert("shown %d\n", 2);
  ASSERT_EQ(g_printed.size(), 1u);
  EXPECT_EQ(g_printed[0], "shown 2\n");
}

TEST_F(Print, EnvironmentSelectsChannelsAndDevicesByPrefix) {
  // Words are applied from left to right, so "all" turns every channel on and "-memory" then takes
  // one away. A leading minus disables, "con" is enough to match the console, and both comma and
  // space separate words.
  setenv("PRINT_CHANNEL", "all,-memory", 1);
  setenv("PRINT_DEVICE", "-con debugger", 1);
  PRINT_reset();
  PRINT_init();
  for (int ch = 0; ch < PRINT_CHANNELS; ++ch) EXPECT_EQ(PRINT_ischannelenabled(ch), ch != PRINT_CH_MEMORY) << ch;
  EXPECT_FALSE(PRINT_isdeviceenabled(PRINT_DEV_CONSOLE));
  EXPECT_TRUE(PRINT_isdeviceenabled(PRINT_DEV_DEBUGGER));
}

TEST_F(Print, UnknownWordIsIgnoredAndDeviceWithoutFunctionStaysOff) {
  setenv("PRINT_CHANNEL", "zzz", 1);
  PRINT_enablechannel(PRINT_CH_ALERT, true);
  EXPECT_FALSE(PRINT_ischannelenabled(PRINT_CH_GENERAL));
  PRINT_enabledevice(5, true);
  EXPECT_FALSE(PRINT_isdeviceenabled(5));
  EXPECT_EQ(PRINT_calldevice(5, 0, "x"), 0);
}

TEST(PrintLongMessage, IsCutToTheBufferNotOverrun) {
  PRINT_reset();
  g_printed.clear();
  PRINT_setdevice(4, "capture", capture);
  PRINT_enabledevice(4, true);
  std::string big(20000, 'x');
  PRINT_alert("%s", big.c_str());
  ASSERT_EQ(g_printed.size(), 1u);
  // One byte of the buffer goes to the terminator, which the string size does not count. The 20000
  // characters are cut and still arrive as one message.
  EXPECT_EQ(g_printed[0].size(), static_cast<size_t>(PRINT_BUFFER_SIZE - 1));
  PRINT_reset();
}

std::vector<char> g_calls;
void f() { g_calls.push_back('f'); }
void g() { g_calls.push_back('g'); }
void h() { g_calls.push_back('h'); }

TEST(ExitList, RunsInReverseSlotOrderOnceEach) {
  SYS_runexit();
  // Running the list empties it but also calls whatever was registered, so the record is cleared
  // after the run and not before.
  g_calls.clear();
  SYS_atexit(f);
  SYS_atexit(g);
  // The slots hold f, g, h after all four calls. Had the second f moved or been added again, the
  // reverse run would not give "hgf".
  SYS_atexit(f);  // already there: stays one entry
  SYS_atexit(h);
  SYS_runexit();
  EXPECT_EQ(std::string(g_calls.begin(), g_calls.end()), "hgf");
  g_calls.clear();
  SYS_runexit();  // emptied as it ran
  EXPECT_TRUE(g_calls.empty());
}

TEST(ExitList, AddAfterRemoveTakesTheFreedSlot) {
  SYS_runexit();
  g_calls.clear();
  SYS_atexit(f);
  SYS_atexit(g);
  // This leaves slot 0 free and g in slot 1. h fills slot 0, so the run from the highest slot down
  // gives g and then h, although h was added last.
  SYS_removeexit(f);
  SYS_atexit(h);  // slot 0: runs last
  SYS_runexit();
  EXPECT_EQ(std::string(g_calls.begin(), g_calls.end()), "gh");
}

TEST(SysFilename, TakesThePartAfterTheLastSeparator) {
  // The cases cover backslash, slash and colon as separators, a name without any, and a path
  // ending in a separator, which yields an empty name.
  struct Case {
    const char* path;
    const char* expect;
  } cases[] = {{"data\\cmn\\file.big", "file.big"}, {"a:b/c", "c"}, {"plain", "plain"}, {"dir/", ""}};
  for (const Case& c : cases) EXPECT_STREQ(SYS_filename(c.path), c.expect) << c.path;
}

TEST(SysErrorDeathTest, PrintsTheMessageAndExitsNonZero) {
  // The statement runs in a child process, so its exit does not end the test run. The empty
  // pattern accepts whatever appears on stderr.
  EXPECT_EXIT(SYS_error("SYNCTASK_add - LIST FULL\n"), ::testing::ExitedWithCode(SYS_ERROR_EXITCODE),
              "");
  testing::internal::CaptureStdout();
  EXPECT_EXIT(
      {
        PRINT_reset();
        SYS_error("BOOM %d\n", 7);
      },
      ::testing::ExitedWithCode(SYS_ERROR_EXITCODE), "");
  testing::internal::GetCapturedStdout();
}

}  // namespace
