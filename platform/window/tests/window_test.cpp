#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <vector>

#include "host/input/keys.h"
#include "platform/core/sys.h"
#include "platform/window/window.h"

namespace {

intptr_t keydata(int scan, int repeats = 1, bool alt = false) {
  uint32_t d = static_cast<uint32_t>(repeats) | static_cast<uint32_t>(scan & 0x7F) << 16;
  if (scan & 0x80) d |= host::KEYDATA_EXTENDED;
  if (alt) d |= host::KEYDATA_ALT;
  return static_cast<intptr_t>(d);
}

std::vector<int> drain() {
  std::vector<int> keys;
  for (int k = WINKEY_get(); k != 0; k = WINKEY_get()) keys.push_back(k);
  return keys;
}

// Each test works on a fresh main window made by the test (as the game makes its own) and registered
// with setmainwindow.
class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host::video_init());
    w = host::window_create("platform window test", 0, 0, 640, 480, host::WINDOW_BORDER, winproc, nullptr);
    ASSERT_NE(w, nullptr);
    setmainwindow(w, this, 0);
    WINKEY_init(32);
    WINKEY_clearfilter();
    WINMOUSE_reset();
    winsetrawkeys(false);
    pump();
    drain();
  }
  void TearDown() override {
    setmainwindow(nullptr, nullptr, 0);
    host::window_destroy(w);
    host::video_quit();
  }
  bool send(uint32_t m, uintptr_t wp, intptr_t lp, intptr_t* result = nullptr) {
    return windispatchmessage(w, m, wp, lp, result);
  }
  void pump() {
    while (host::pump_message(false, 0, nullptr) > 0) {}
  }
  WINHANDLE w = nullptr;
};

int handler_a(MAINWINDOW*, WINHANDLE, uint32_t, uintptr_t, intptr_t, intptr_t* result) {
  *result = 11;
  return 1;
}

TEST_F(MainWindow, HandlerTableStaysSortedAndStopsAt128) {
  const int before = winhandlercount();
  ASSERT_LT(before, WIN_MAX_HANDLERS);
  std::vector<uint32_t> added;
  for (uint32_t m = 0x9000; winhandlercount() < WIN_MAX_HANDLERS; m += 3) {
    winsethandler(m, handler_a);
    added.push_back(m);
  }
  winsethandler(0x8000, handler_a);  // the 129th message number is ignored
  EXPECT_EQ(winhandlercount(), WIN_MAX_HANDLERS);
  EXPECT_EQ(wingethandler(0x8000), nullptr);
  // Removing one makes room; the new entry is found by the binary search among the others.
  winsethandler(added[5], nullptr);
  EXPECT_EQ(wingethandler(added[5]), nullptr);
  winsethandler(0x8000, handler_a);
  intptr_t result = 0;
  EXPECT_TRUE(send(0x8000, 0, 0, &result));
  EXPECT_EQ(result, 11);
  for (uint32_t m : added) {
    if (m == added[5]) continue;
    EXPECT_EQ(wingethandler(m), handler_a) << m;
  }
  EXPECT_NE(wingethandler(host::WM_KEYDOWN), nullptr);  // defaults still there
  for (uint32_t m : added) winsethandler(m, nullptr);
  winsethandler(0x8000, nullptr);
  EXPECT_EQ(winhandlercount(), before);
  windisabledispatch();
  EXPECT_FALSE(send(host::WM_POWERBROADCAST, 0, 0, &result));
  winenabledispatch();
}

TEST_F(MainWindow, KeyRepeatsArePushedUpToTheRingSize) {
  EXPECT_TRUE(send(host::WM_KEYDOWN, host::VK_F12, keydata(0x58, 5)));
  std::vector<int> keys = drain();
  ASSERT_EQ(keys.size(), 5u);
  EXPECT_EQ(keys[0], 0x8800 | 0x58 << 16);
  // 40 repeats push 32 keys into a 32-entry ring, which keeps the last 31.
  EXPECT_TRUE(send(host::WM_KEYDOWN, host::VK_LEFT, keydata(0xCB, 40)));
  EXPECT_EQ(drain().size(), 31u);
  // Characters repeat the same way; a zero count still delivers the key once.
  EXPECT_TRUE(send(host::WM_CHAR, 'x', keydata(0x2D, 3)));
  EXPECT_TRUE(send(host::WM_CHAR, 'y', 0));
  EXPECT_EQ(drain(), (std::vector<int>{'x' | 0x2D << 16, 'x' | 0x2D << 16, 'x' | 0x2D << 16, 'y'}));
}

TEST_F(MainWindow, RingDropsItsOldestKeyAndSizeCanBeSmaller) {
  for (int i = 1; i <= 32; ++i) WINKEY_push(static_cast<uint16_t>(i), 0);
  std::vector<int> keys = drain();
  ASSERT_EQ(keys.size(), 31u);
  EXPECT_EQ(keys.front(), 2);
  EXPECT_EQ(keys.back(), 32);
  WINKEY_init(4);
  for (int i = 1; i <= 6; ++i) WINKEY_push(static_cast<uint16_t>(i), 0);
  EXPECT_EQ(drain(), (std::vector<int>{4, 5, 6}));
  WINKEY_init(0);  // clamped to one entry, which can never hold a key
  WINKEY_push('q', 0);
  EXPECT_EQ(WINKEY_get(), 0);
  WINKEY_init(32);
}

TEST_F(MainWindow, ScanOnlyEntriesTranslateOrAreSkipped) {
  WINKEY_push(0, 0x3F);  // F5 types nothing: dropped
  WINKEY_push(0, 0x1E);  // A
  EXPECT_EQ(WINKEY_peek(), 'a' | 0x1E << 16);
  EXPECT_EQ(WINKEY_peek(), 'a' | 0x1E << 16);  // peek keeps it
  EXPECT_EQ(WINKEY_get(), 'a' | 0x1E << 16);
  EXPECT_EQ(WINKEY_get(), 0);
  winsetrawkeys(true);
  EXPECT_TRUE(send(host::WM_KEYDOWN, 'B', keydata(0x30)));
  winsetrawkeys(false);
  EXPECT_EQ(WINKEY_get(), 'b' | 0x30 << 16);
}

TEST_F(MainWindow, LettersAreLeftForTheCharacterMessage) {
  EXPECT_FALSE(send(host::WM_KEYDOWN, 'A', keydata(0x1E)));
  EXPECT_EQ(WINKEY_get(), 0);
  EXPECT_TRUE(WINKEY_isheld(0x1E));
  EXPECT_EQ(WINKEY_translate(host::WM_KEYUP, host::VK_F12), 0);
  EXPECT_EQ(WINKEY_translate(host::WM_SYSKEYDOWN, host::VK_F1 + 4), 0x3F00);
  EXPECT_EQ(WINKEY_translate(host::WM_KEYDOWN, host::VK_NUMPAD5), 0x4C00);
}

TEST_F(MainWindow, ReleasingEitherShiftClearsBoth) {
  send(host::WM_KEYDOWN, host::VK_SHIFT, keydata(0x2A));
  send(host::WM_KEYDOWN, host::VK_SHIFT, keydata(0x36));
  send(host::WM_KEYDOWN, 'Q', keydata(0x10));
  send(host::WM_KEYUP, host::VK_SHIFT, keydata(0x36));
  EXPECT_FALSE(WINKEY_isheld(0x2A));
  EXPECT_FALSE(WINKEY_isheld(0x36));
  EXPECT_TRUE(WINKEY_isheld(0x10));
  // Losing activation forgets every held key.
  send(host::WM_ACTIVATE, host::WA_INACTIVE, 0);
  EXPECT_FALSE(WINKEY_isheld(0x10));
}

TEST_F(MainWindow, MouseIsClippedAndTheCursorMovedToTheClampedPoint) {
  const int warps = host::cursor_warps(nullptr, nullptr);
  send(host::WM_MOUSEMOVE, 0, host::make_lparam(300, 200));  // no clip yet: taken as it is
  int b = -1, x = -1, y = -1;
  WINMOUSE_get(&b, &x, &y);
  EXPECT_EQ(x, 300);
  EXPECT_EQ(y, 200);
  EXPECT_EQ(host::cursor_warps(nullptr, nullptr), warps);
  WINMOUSE_setclip(0, 0, 640, 480);
  send(host::WM_MOUSEMOVE, host::MK_LBUTTON | host::MK_MBUTTON, host::make_lparam(700, 100));
  WINMOUSE_get(&b, &x, &y);
  EXPECT_EQ(x, 640);
  EXPECT_EQ(y, 100);
  EXPECT_EQ(b, 1 | 4);
  int wx = 0, wy = 0;
  EXPECT_EQ(host::cursor_warps(&wx, &wy), warps + 1);
  EXPECT_EQ(wx, 640);
  EXPECT_EQ(wy, 100);
  // Points left of the window arrive as negative words and clamp to the left edge.
  send(host::WM_MOUSEMOVE, 0, host::make_lparam(-5, 10));
  WINMOUSE_get(nullptr, &x, nullptr);
  EXPECT_EQ(x, 0);
  WINMOUSE_get(nullptr, nullptr, nullptr);
}

TEST_F(MainWindow, SystemMessagesAndSuspend) {
  intptr_t result = 0;
  EXPECT_TRUE(send(host::WM_POWERBROADCAST, 0, 0, &result));
  EXPECT_EQ(result, host::BROADCAST_QUERY_DENY);
  send(host::WM_ACTIVATEAPP, 0, 0);
  EXPECT_FALSE(winisactive());
  send(host::WM_ACTIVATEAPP, 1, 0);
  EXPECT_TRUE(winisactive());
  EXPECT_FALSE(send(host::WM_SYSCOMMAND, 0xF100, 0));  // windowed: passes on
  EXPECT_FALSE(send(host::WM_ERASEBKGND, 0, 0));
  const int changed = winchangedcount();
  EXPECT_TRUE(send(host::WM_PAINT, 0, 0, &result));
  EXPECT_EQ(winchangedcount(), changed + 1);
  // Closing asks the loop to quit and keeps the window.
  EXPECT_TRUE(send(host::WM_CLOSE, 0, 0));
  int code = -1;
  EXPECT_EQ(host::pump_message(false, 0, &code), -1);
  EXPECT_TRUE(host::window_exists(w));
}

int g_filterCalls = 0;
int g_lastModifier = -1, g_lastKey = -1;
int block_all(int modifier, int key) {
  ++g_filterCalls;
  g_lastModifier = modifier;
  g_lastKey = key;
  return 1;
}

TEST_F(MainWindow, SystemKeyFilterSwallowsClassifiedKeysAndTheirRelease) {
  WINKEY_setfilter(1, block_all);
  send(host::WM_ACTIVATEAPP, 1, 0);
  send(host::WM_ACTIVATE, host::WA_ACTIVE, 0);
  ASSERT_TRUE(winhooksinstalled());
  g_filterCalls = 0;
  EXPECT_TRUE(send(host::WM_SYSKEYDOWN, host::VK_TAB, keydata(0x0F, 1, true)));  // Alt+Tab
  EXPECT_EQ(g_filterCalls, 1);
  EXPECT_EQ(g_lastModifier, 0x38);
  EXPECT_EQ(g_lastKey, 0x0F);
  EXPECT_FALSE(WINKEY_isheld(0x0F));  // never reached the game
  EXPECT_TRUE(send(host::WM_SYSKEYUP, host::VK_TAB, keydata(0x0F, 1, true)));
  EXPECT_EQ(g_filterCalls, 1);  // the release is swallowed without asking
  EXPECT_TRUE(send(host::WM_KEYDOWN, host::VK_LWIN, keydata(0xDB)));
  EXPECT_EQ(g_lastModifier, 0);
  EXPECT_EQ(g_lastKey, host::VK_LWIN);
  // Ctrl+Escape; plain Escape is not classified.
  send(host::WM_KEYDOWN, host::VK_CONTROL, keydata(0x1D));
  EXPECT_TRUE(send(host::WM_KEYDOWN, host::VK_ESCAPE, keydata(0x01)));
  EXPECT_EQ(g_lastModifier, 0x1D);
  send(host::WM_KEYUP, host::VK_CONTROL, keydata(0x1D));
  send(host::WM_KEYUP, host::VK_ESCAPE, keydata(0x01));
  g_filterCalls = 0;
  send(host::WM_KEYDOWN, host::VK_ESCAPE, keydata(0x01));
  EXPECT_EQ(g_filterCalls, 0);
  // Deactivation removes the hooks.
  send(host::WM_ACTIVATE, host::WA_INACTIVE, 0);
  EXPECT_FALSE(winhooksinstalled());
  WINKEY_clearfilter();
}

TEST_F(MainWindow, SdlEventsReachTheKeyRingAndMouse) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_KEYDOWN;
  e.key.windowID = host::window_sdl_id(w);
  e.key.keysym.scancode = SDL_SCANCODE_F12;
  e.key.keysym.sym = SDLK_F12;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  SDL_zero(e);
  e.type = SDL_TEXTINPUT;
  e.text.windowID = host::window_sdl_id(w);
  e.text.text[0] = 'z';
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  SDL_zero(e);
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.windowID = host::window_sdl_id(w);
  e.button.button = SDL_BUTTON_RIGHT;
  e.button.x = 12;
  e.button.y = 34;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  pump();
  std::vector<int> keys = drain();
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0], 0x8800 | 0x58 << 16);
  EXPECT_EQ(keys[1] & 0xFFFF, 'z');
  int b = 0, x = 0, y = 0;
  WINMOUSE_get(&b, &x, &y);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(x, 12);
  EXPECT_EQ(y, 34);
}

TEST(PlatformWindow, OpenMainWindowRunsHeadlessAndClosesOnRequest) {
  WINHANDLE w = openmainwindow(320, 240, 0);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(getmainwindow(), w);
  EXPECT_EQ(getmainwindowdata(), w);
  EXPECT_EQ(getmainwindowrecord()->own, 1);
  EXPECT_EQ(getmainwindowrecord()->width, 320);
  EXPECT_TRUE(winhasclass());
  EXPECT_FALSE(host::screensaver_allowed());  // off while the game runs
  EXPECT_TRUE(winpump());
  winpostmessage(WIN_MSG_CLOSEREQUEST, 0, 0, 0);
  EXPECT_FALSE(winpump());
  EXPECT_EQ(getmainwindow(), nullptr);
  EXPECT_FALSE(host::window_exists(w));
}

TEST(PlatformWindow, FullScreenWindowFiltersKeysAndSwallowsSystemCommands) {
  WINHANDLE w = openmainwindow(320, 240, 1);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(winhooksinstalled());  // installed when the window was made
  EXPECT_EQ(getmainwindowrecord()->x, 0);
  EXPECT_EQ(getmainwindowrecord()->fullScreen, 1);
  intptr_t result = -1;
  EXPECT_TRUE(windispatchmessage(w, host::WM_SYSCOMMAND, 0xF100, 0, &result));
  EXPECT_FALSE(windispatchmessage(w, host::WM_SYSCOMMAND, host::SC_MINIMIZE, 0, &result));
  EXPECT_TRUE(windispatchmessage(w, host::WM_ERASEBKGND, 0, 0, &result));
  // A call in the other mode only re-centres the window.
  EXPECT_EQ(openmainwindow(200, 100, 0), w);
  winrelease();
  EXPECT_EQ(getmainwindow(), nullptr);
  EXPECT_FALSE(winhooksinstalled());
  EXPECT_TRUE(host::screensaver_allowed());  // put back
}

TEST(PlatformWindow, SecondInstanceIsDetected) {
  // The first lock is this process's; a second process (a fork) finds it taken. The child leaves with
  // _Exit so that the display libraries' exit-time checks do not run in it.
  ASSERT_FALSE(winsingleinstance("zevo window test instance", true));
  EXPECT_EXIT(
      {
        host::single_instance_unlock();  // the child's copy of our lock is not its own
        std::_Exit(winsingleinstance("zevo window test instance", false) ? 0 : 7);
      },
      ::testing::ExitedWithCode(0), "");
  host::single_instance_unlock();
  EXPECT_FALSE(winsingleinstance("zevo window test instance", false));
  host::single_instance_unlock();
}

}  // namespace
