/*
 * Tests how the shell picks and applies display settings, follows the window focus, and reads the
 * locale. Most tests set a machine or some tunables, call one shell routine, and then read the
 * result from the tunables or from the shared TASKS_standIns record. Both are global, as are the
 * shell's focus flag and callback table, so the fixtures put the state they touch back for the
 * next test. FocusTest adds scripted hooks in place of a real window, so that losing and regaining
 * focus takes a known number of messages.
 */
#include <cstdlib>
#include <cstring>

#include "fixture.h"
#include "host/window/window.h"
#include "platform/input/input.h"
#include "platform/window/window.h"

namespace taskstest {
namespace {

class DisplayTest : public TasksTest {
 protected:
  void SetUp() override {
    TasksTest::SetUp();
    SHELL_probeDisplay();
  }
  void TearDown() override {
    // Some tests end with the focus marked as lost, and later tests would otherwise start in that
    // state.
    SHELL_setFocusLost(false);
    // Applying a display opens the input devices, the keyboard and the mouse: closed again, so that
    // a later test opens them over its own input backend.
    KEYBOARD_shutdown();
    MOUSE_shutdown();
    INPUT_shutdown();
    TasksTest::TearDown();
  }
  // Describes the machine a test pretends to run on. The probe comes first and the given figures
  // are written over its results, so that they decide the outcome and not those of the host.
  static void machine(int videoMB, uint32_t mhz, bool highEnd, bool lowEnd, uint32_t physicalMB) {
    SHELL_probeDisplay();
    SHELL_displayCaps()->videoMemoryMB = videoMB;
    SHELL_displayCaps()->highEnd = highEnd;
    SHELL_displayCaps()->lowEnd = lowEnd;
    SHELL_setMachine(mhz, physicalMB);
  }
};

TEST_F(DisplayTest, ResolutionAndQualityFromTheMachine) {
  struct Case {
    int videoMB;
    uint32_t mhz;
    bool highEnd, lowEnd;
    uint32_t physicalMB;
    int row, quality;
    // Indexed by display mode row up to SHELL_DISPLAYMODES, so a longer mode table needs more
    // entries here.
    uint8_t available[5];
  };
  // Rows are meant to be read in pairs that differ in one figure, which ties a result to its rule:
  // 128 MB at 2000 MHz gives quality 2 with the high-end flag and 1 without it.
  const Case cases[] = {
      {64, 1200, false, false, 512, 1, 1, {1, 1, 1, 1, 1}},  // 800x600, quality 1
      {16, 1200, false, false, 512, 0, 0, {1, 0, 0, 0, 0}},  // only 640x480
      {32, 2000, true, false, 512, 0, 0, {1, 1, 1, 0, 0}},   // 32 MB: 480 lines, no big modes
      {128, 2000, true, false, 512, 1, 2, {1, 1, 1, 1, 1}},  // a fast high-end card stays at 600
      {128, 2000, false, false, 512, 1, 1, {1, 1, 1, 1, 1}}, // 2 only for high-end
      {128, 650, false, false, 512, 0, 0, {1, 1, 1, 1, 1}},  // slow processor: 480 lines
      {128, 650, true, false, 512, 1, 0, {1, 1, 1, 1, 1}},   // high-end keeps 600 lines
      {128, 1300, true, false, 512, 1, 1, {1, 1, 1, 1, 1}},  // 1300 MHz is not above 1300
      {128, 2000, true, true, 512, 0, 0, {1, 0, 0, 0, 0}},   // the low-end flag
      {128, 2000, true, false, 64, 1, 2, {1, 1, 0, 0, 0}},   // little physical memory
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.videoMB << " MB, " << c.mhz << " MHz, high " << c.highEnd << ", low "
                                    << c.lowEnd << ", " << c.physicalMB << " MB");
    machine(c.videoMB, c.mhz, c.highEnd, c.lowEnd, c.physicalMB);
    SHELL_chooseDefaultResolution();
    SHELL_chooseQuality();
    EXPECT_EQ(c.row, Mirelin::Instance().GetInt("OPTIONS/RESOLUTION"));
    // The chosen row has to be stored as the default as well as the current setting.
    EXPECT_EQ(c.row, Mirelin::Instance().GetInt("OPTIONS/DEFAULTRESOLUTION"));
    EXPECT_EQ(c.quality, Mirelin::Instance().GetInt("OPTIONS/QUALITY"));
    for (int i = 0; i < SHELL_DISPLAYMODES; ++i) EXPECT_EQ(c.available[i], SHELL_displayModes()[i].available) << i;
  }
}

// The same machine gets quality 2 and row 1 in the table of the test above, so the 0 and 3
// expected here can only come from the two tunables.
TEST_F(DisplayTest, TunablesOverrideQualityAndResolution) {
  machine(128, 2000, true, false, 512);
  Mirelin::Instance().SetInt("RENDER_QUALITY", 0);
  Mirelin::Instance().SetString("RESOLUTION", "1280x1024x32");
  SHELL_chooseQuality();
  EXPECT_EQ(0, Mirelin::Instance().GetInt("OPTIONS/QUALITY"));
  EXPECT_EQ(3, Mirelin::Instance().GetInt("OPTIONS/RESOLUTION"));

  // Texts that are not a size, or sizes no display has, are left alone.
  for (const char* bad : {"1280x1024", "1280x1024x32x", "-640x480x32", "99999x480x32", "99999999999x480x32", "640x480x7", "x"}) {
    // The texts break different rules of SHELL_parseResolution: a missing depth, trailing text, a
    // sign, a width of five digits above 16384, a number of more than five digits, an unknown
    // depth, and no number at all.
    SCOPED_TRACE(bad);
    // Set again for each text, so that one wrongly accepted cannot hide behind the result of the
    // one before.
    Mirelin::Instance().SetInt("OPTIONS/RESOLUTION", 1);
    Mirelin::Instance().SetString("RESOLUTION", bad);
    SHELL_chooseQuality();
    EXPECT_EQ(1, Mirelin::Instance().GetInt("OPTIONS/RESOLUTION"));
  }
}

// The level is 4 plus the quality held to 0..2, so 9 ends at 6 and -4 at 4. MatchTask::SkipFrame
// computes the same sum to notice a changed option, so the two have to stay in step.
TEST_F(DisplayTest, QualityPicksTheRenderConfiguration) {
  struct Case {
    int quality, level;
  } cases[] = {{0, 4}, {1, 5}, {2, 6}, {9, 6}, {-4, 4}};
  for (const Case& c : cases) {
    Mirelin::Instance().SetInt("OPTIONS/QUALITY", c.quality);
    SHELL_applyQuality();
    EXPECT_EQ(c.level, TASKS_standIns().rmMode) << c.quality;
  }
  SHELL_displayCaps()->playerShadows = 0;
  SHELL_applyQuality();
  // The fallback of 1 makes the check fail if the key was never written.
  EXPECT_EQ(0, Mirelin::Instance().GetIntOr("RMCONFIG_DATA/PLAYERSHADOW_ENABLED", 1));
}

// Slot 1 is the match and slot 0 the front end. 1280x1024 is not 4:3, since 1280 * 3 is 3840 and
// 1024 * 4 is 4096, so the front end gets 1024x768, where both products are 3072.
TEST_F(DisplayTest, AFiveByFourModeRunsTheFrontEndAtTheWidestFourByThree) {
  Mirelin::Instance().SetInt("OPTIONS/RESOLUTION", 3);  // 1280x1024
  SHELL_selectDisplayMode(1);
  int w = 0, h = 0, d = 0;
  SHELL_getVideoMode(1, &w, &h, &d);
  EXPECT_EQ(1280, w);
  EXPECT_EQ(1024, h);
  EXPECT_EQ(32, d);
  SHELL_getVideoMode(0, &w, &h, &d);
  EXPECT_EQ(1024, w);
  EXPECT_EQ(768, h);
  // The mode set is the match's, because slot 1 was the one selected.
  EXPECT_EQ(1280, TASKS_standIns().videoWidth);
  EXPECT_EQ(1280, SHELL_currentMode()->width);

  // An unavailable row falls to the nearest lower available one; a row outside the table as well.
  SHELL_displayModes()[3].available = 0;
  SHELL_displayModes()[2].available = 0;
  // With rows 3 and 2 gone, the setting of 3 steps down to row 1, which is 800 wide, and the row
  // in use is written back to the option.
  SHELL_selectDisplayMode(0);
  EXPECT_EQ(1, Mirelin::Instance().GetInt("OPTIONS/RESOLUTION"));
  EXPECT_EQ(800, TASKS_standIns().videoWidth);
  Mirelin::Instance().SetInt("OPTIONS/RESOLUTION", 77);
  SHELL_selectDisplayMode(0);
  EXPECT_EQ(4, Mirelin::Instance().GetInt("OPTIONS/RESOLUTION"));
  // Nothing lies below a negative row, so it ends at the first one.
  Mirelin::Instance().SetInt("OPTIONS/RESOLUTION", -2);
  SHELL_selectDisplayMode(0);
  EXPECT_EQ(0, Mirelin::Instance().GetInt("OPTIONS/RESOLUTION"));

  // "RESOLUTION" sets the match's mode directly.
  Mirelin::Instance().SetString("RESOLUTION", "1366x768x32");
  SHELL_selectDisplayMode(1);
  SHELL_getVideoMode(1, &w, &h, &d);
  EXPECT_EQ(1366, w);
  EXPECT_EQ(768, h);
}

// Mode 3 forces vertical sync on for the match, and modes 1 and 2 keep it off even with a capable
// card. With the mode unset, the card needs both its flag and enough memory: 128 MB will do and 24
// MB will not.
TEST_F(DisplayTest, VerticalSyncByModeAndCard) {
  struct Case {
    int mode;  // -1: unset
    int videoMB;
    bool cardVsync;
    int slot;
    bool on;
  } cases[] = {
      {3, 128, false, 1, true},   // forced on even without the card's flag
      {3, 128, true, 0, false},   // the front end never uses it
      {1, 128, true, 1, false},  {2, 128, true, 1, false},
      {-1, 128, true, 1, true},  {-1, 24, true, 1, false},
      {-1, 128, false, 1, false}, {0, 26, true, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.videoMB << " " << c.cardVsync << " slot " << c.slot);
    // An unset mode is tested by removing the key, which also clears the value left by the
    // previous row.
    if (c.mode < 0)
      Mirelin::Instance().Remove("VSYNC_MODE");
    else
      Mirelin::Instance().SetInt("VSYNC_MODE", c.mode);
    SHELL_displayCaps()->videoMemoryMB = c.videoMB;
    SHELL_displayCaps()->vsync = c.cardVsync;
    SHELL_applyDisplay(c.slot);
    EXPECT_EQ(c.on, SHELL_vsyncOn());
    EXPECT_EQ(c.on ? 1 : 0, TASKS_standIns().vsync);
    EXPECT_EQ(c.on ? 1 : 0, TASKS_standIns().tripleBuffering);
  }
}

// Adding a, b and a again makes three entries, as equal callbacks are not merged. Each removal
// takes one entry and returns the count left, and removing a callback that is not registered
// leaves the count as it was.
TEST_F(DisplayTest, FocusCallbacksAppendAndRemoveTheFirstEqual) {
  struct F {
    static void a(int, int) {}
    static void b(int, int) {}
  };
  // Callbacks may already be registered, so counts are taken relative to this one, and the test
  // has to end on it again.
  const int base = SHELL_focusCallbackCount();
  EXPECT_TRUE(SHELL_addFocusCallback(F::a));
  EXPECT_TRUE(SHELL_addFocusCallback(F::b));
  EXPECT_TRUE(SHELL_addFocusCallback(F::a));
  EXPECT_EQ(base + 2, SHELL_removeFocusCallback(F::a));
  EXPECT_EQ(base + 1, SHELL_removeFocusCallback(F::a));
  EXPECT_EQ(base, SHELL_removeFocusCallback(F::b));
  EXPECT_EQ(base, SHELL_removeFocusCallback(F::b));
  while (SHELL_focusCallbackCount() < SHELL_FOCUSCALLBACKS) ASSERT_TRUE(SHELL_addFocusCallback(F::a));
  // A full table refuses the callback and answers false.
  EXPECT_FALSE(SHELL_addFocusCallback(F::b));  // full
  while (SHELL_focusCallbackCount() > base) SHELL_removeFocusCallback(F::a);
}

// The window goes to the background for two messages and comes back.
int g_inactiveFor = 0;
int g_messages = 0;
int g_lostCalls = 0, g_regainedCalls = 0;
// The scripted window counts as active once the countdown has reached zero.
bool scriptedActive() { return g_inactiveFor == 0; }
// Each wait stands for one handled message and brings the window one step nearer to being active;
// without the countdown the focus task would wait for ever. The result 1 lets the waiting go on,
// unlike the -1 of endedWait.
int scriptedWait() {
  ++g_messages;
  if (g_inactiveFor > 0) --g_inactiveFor;
  return 1;
}
// A nonzero first argument reports the loss of focus, zero its return.
void countingCallback(int lost, int) { (lost ? g_lostCalls : g_regainedCalls) += 1; }

class FocusTest : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    // Cleared before the hooks go in, so that each test starts with an active window and empty
    // counts.
    g_inactiveFor = g_messages = g_lostCalls = g_regainedCalls = 0;
    SHELL_setFocusHooks(scriptedActive, scriptedWait);
    SHELL_addFocusCallback(countingCallback);
  }
  void TearDown() override {
    SHELL_removeFocusCallback(countingCallback);
    DisplayTest::TearDown();
  }
};

// A countdown of 2 takes two waits, between one lost and one regained call. Audio is paused and
// resumed once, the session is closed, and the menu event fires once on return. That event depends
// on the front end not running and the pause menu being down.
TEST_F(FocusTest, SwitchingAwayDuringPlayPausesTheMatchOnReturn) {
  TASKS_standIns().connected = true;
  g_inactiveFor = 2;
  SHELL_focusTask(0, 0);
  EXPECT_EQ(2, g_messages);
  EXPECT_EQ(1, g_lostCalls);
  EXPECT_EQ(1, g_regainedCalls);
  EXPECT_EQ(1, TASKS_standIns().audioPauses);
  EXPECT_EQ(1, TASKS_standIns().audioResumes);
  EXPECT_EQ(1, TASKS_standIns().netCloses);
  EXPECT_EQ(1, TASKS_standIns().eventsFired[MEV_MENU_OPEN]);
  EXPECT_FALSE(SHELL_isFocusLost());

  // Active: nothing happens.
  SHELL_focusTask(0, 0);
  EXPECT_EQ(1, g_lostCalls);
  EXPECT_EQ(1, TASKS_standIns().eventsFired[MEV_MENU_OPEN]);
}

// The two conditions that hold back the menu event are tried one at a time, so feRunning is
// cleared before pauseMenuUp is set.
TEST_F(FocusTest, TheFrontEndAndAPausedMatchDoNotOpenThePauseMenu) {
  TASKS_standIns().feRunning = true;
  g_inactiveFor = 1;
  SHELL_focusTask(0, 0);
  // Shows that the focus did come back; without a return, the zero events below would prove
  // nothing.
  EXPECT_EQ(1, g_regainedCalls);
  EXPECT_EQ(0, TASKS_standIns().eventsFired[MEV_MENU_OPEN]);

  TASKS_standIns().feRunning = false;
  TASKS_standIns().pauseMenuUp = true;
  g_inactiveFor = 1;
  SHELL_focusTask(0, 0);
  EXPECT_EQ(0, TASKS_standIns().eventsFired[MEV_MENU_OPEN]);
}

// The window stays inactive throughout, yet no message is waited for and no callback runs.
TEST_F(FocusTest, NoLossFocusKeepsRunningInTheBackground) {
  Mirelin::Instance().SetInt("NOLOSSFOCUS", 1);
  g_inactiveFor = 3;
  SHELL_focusTask(0, 0);
  EXPECT_EQ(0, g_messages);
  EXPECT_EQ(0, g_lostCalls);
  EXPECT_FALSE(SHELL_isFocusLost());
}

int endedWait() { return -1; }

// endedWait does not count down g_inactiveFor, so the window never becomes active and only the -1
// can end the pass. The focus stays lost and no regained call is made.
TEST_F(FocusTest, AnEndedMessageLoopEndsThePassWithTheFocusStillLost) {
  SHELL_setFocusHooks(scriptedActive, endedWait);
  g_inactiveFor = 1;
  SHELL_focusTask(0, 0);
  EXPECT_TRUE(SHELL_isFocusLost());
  EXPECT_EQ(1, g_lostCalls);
  EXPECT_EQ(0, g_regainedCalls);
  // Timer ticks give no input frames meanwhile.
  TaskTiming t;
  FE_makeTiming(&t);
  // A task that never finishes and draws nothing; only its frame timer is used.
  struct Idle : GameTask {
    using GameTask::GameTask;
    bool IsDone() override { return false; }
    void Render() override {}
  } task(t);
  GameClock::Instance()->Reset();
  EXPECT_EQ(0, task.frameTimer->Process());
  EXPECT_EQ(0, standInInput().polls);
}

TEST_F(DisplayTest, BelgianLocalesSwitchTheSpecialKits) {
  const char* saved = std::getenv("LANG");
  // Copied because the pointer from getenv may no longer be valid once setenv has changed the
  // variable.
  std::string keep = saved ? saved : "";
  // Both take precedence over LANG in the usual locale lookup and would hide the values set below.
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  // The region decides, not the language: nl_BE switches the kits on and nl_NL leaves them off.
  struct Case {
    const char* lang;
    const char* number;
    int kits;
  } cases[] = {{"fr_BE.UTF-8", "0000080c", 1}, {"nl_BE", "00000813", 1}, {"nl_NL.UTF-8", "00000413", 0},
               {"C", nullptr, 0}, {"", nullptr, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    setenv("LANG", c.lang, 1);
    const char* locale = SHELL_readLocale();
    if (c.number)
      EXPECT_STREQ(c.number, locale);
    else
      EXPECT_EQ(nullptr, locale);
    SHELL_setLocaleKits();
    EXPECT_EQ(c.kits, Mirelin::Instance().GetInt("SPECIAL_BELGIUM_KITS"));
  }
  if (saved)
    setenv("LANG", keep.c_str(), 1);
  else
    unsetenv("LANG");
}

// The machine is that of the first row in the resolution table, hence row 1 and quality 1. Having
// no output device turns AUDIO off, and the fallback of 1 tells a written 0 from a missing key.
// The one focus callback that applying adds has to be gone after restoring.
TEST_F(DisplayTest, SystemSettingsChooseAndRestore) {
  machine(64, 1200, false, false, 512);
  TASKS_standIns().outputDevices = 0;
  const int base = SHELL_focusCallbackCount();
  SHELL_applySystemSettings();
  EXPECT_EQ(1, Mirelin::Instance().GetInt("OPTIONS/RESOLUTION"));
  EXPECT_EQ(1, Mirelin::Instance().GetInt("OPTIONS/QUALITY"));
  EXPECT_EQ(0, Mirelin::Instance().GetIntOr("AUDIO", 1));
  EXPECT_EQ(base + 1, SHELL_focusCallbackCount());
  SHELL_restoreSystemSettings();
  EXPECT_EQ(base, SHELL_focusCallbackCount());
}

// The front end goes first, so that the 0 after the match entry is a real change. FE_hideCursor
// then runs on a cursor already hidden and has to leave it so.
TEST_F(DisplayTest, MatchEntryHidesTheCursorAndFrontEndShowsIt) {
  FE_applyDisplay();
  EXPECT_EQ(1, SHELL_isCursorShown());
  BE_applyDisplay();
  EXPECT_EQ(0, SHELL_isCursorShown());
  FE_hideCursor();
  EXPECT_EQ(0, SHELL_isCursorShown());
}

}  // namespace
}  // namespace taskstest

namespace taskstest {
namespace {

TEST_F(DisplayTest, TheWindowClosesThroughTheGameAndFollowsTheVideoMode) {
  // Set before the window is created, so that its client area can be compared with the size of row
  // 1, 800x600.
  Mirelin::Instance().SetInt("WINDOWED", 1);
  SHELL_createWindow();
  WINHANDLE w = getmainwindow();
  ASSERT_NE(nullptr, w);
  Mirelin::Instance().SetInt("OPTIONS/RESOLUTION", 1);
  SHELL_selectDisplayMode(0);
  int cw = 0, ch = 0;
  host::window_client_size(w, &cw, &ch);
  EXPECT_EQ(800, cw);
  EXPECT_EQ(600, ch);
  // Closing the window has to arrive at GAME_requestExit, which counts the request and sets exit
  // code 4.
  host::send_message(w, host::WM_CLOSE, 0, 0);
  EXPECT_EQ(1, TASKS_standIns().exitRequests);
  EXPECT_EQ(4, TASKS_standIns().exitCode);
  SHELL_focusTask(0, 0);  // the window's pending messages are taken; an active window changes nothing
  SHELL_destroyWindow();
  EXPECT_EQ(nullptr, getmainwindow());
}

}  // namespace
}  // namespace taskstest

#include "platform/memory/mem.h"

namespace taskstest {
namespace {

// Slot 3 has a heap to itself, while slots 4 and 20 name one heap between them. The exit step may
// destroy the first but has to leave the shared one usable, and it also marks the focus as lost.
TEST_F(DisplayTest, ExitDestroysOnlyHeapsNoOtherSlotNames) {
  alignas(16) static char single[4096];
  alignas(16) static char shared[4096];
  ASSERT_GT(MEM_createheap(3, "single", single, sizeof(single), 16, 16, 0, false, false, true), 0);
  ASSERT_GT(MEM_createheap(4, "shared", shared, sizeof(shared), 16, 16, 0, false, false, true), 0);
  // The same name and memory as slot 4, so that slot 20 refers to that heap and not to a second
  // one, as the next check requires.
  ASSERT_GT(MEM_createheap(20, "shared", shared, sizeof(shared), 16, 16, 0, false, false, true), 0);
  ASSERT_EQ(MEM_getheap(4), MEM_getheap(20));
  SHELL_exitCallback();
  EXPECT_TRUE(SHELL_isFocusLost());
  EXPECT_EQ(nullptr, MEM_getheap(3));
  ASSERT_NE(nullptr, MEM_getheap(4));  // still named by slot 20: its record stays intact
  EXPECT_NE(nullptr, MEM_alloc("after exit step", 64, 4));
  // The exit step left this heap in place, so the test destroys it and then clears the table,
  // where slot 20 was still naming it.
  MEM_destroyheap(4);
  MEM_clearheaptable();
}

}  // namespace
}  // namespace taskstest
