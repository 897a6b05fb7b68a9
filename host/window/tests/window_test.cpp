/*
 * Checks the window layer from outside by pushing hand-made SDL events and reading back what
 * reaches the window proc. The proc, record, appends each message to g_msgs, which the fixture
 * empties once its window has settled, so a test can compare exact counts and order. Two further
 * tests cover the single-instance lock, using the real file system and, in one of them, changed
 * environment variables.
 */
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/window/window.h"

namespace {

struct Msg {
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};
std::vector<Msg> g_msgs;

// Stores the message before passing it on, so it is in the log even when the default handling
// destroys the window.
intptr_t record(host::Window* w, uint32_t m, uintptr_t wp, intptr_t lp) {
  g_msgs.push_back({m, wp, lp});
  if (m == host::WM_CLOSE) return 0;  // keep the window
  return host::window_default_proc(w, m, wp, lp);
}

// Holds a video use of its own besides the window's, so SDL stays up when a test destroys a
// window.
class HostWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host::video_init());
    g_msgs.clear();
    w = host::window_create("host window test", 10, 10, 320, 200, host::WINDOW_BORDER, record, nullptr);
    ASSERT_NE(w, nullptr);
    // Creating a window can queue events of its own; they are used up here so that they do not
    // upset the counts in the tests.
    while (host::pump_message(false, 0, nullptr) > 0) {}
    g_msgs.clear();
  }
  void TearDown() override {
    // Runs even when SetUp failed: a null window is ignored, and so is a video_quit with no use
    // left.
    host::window_destroy(w);
    host::video_quit();
  }
  uint32_t id() { return host::window_sdl_id(w); }
  void pumpAll() {
    while (host::pump_message(false, 0, nullptr) > 0) {}
  }
  host::Window* w = nullptr;
};

TEST_F(HostWindow, CreateSendsCreateAndDestroySendsDestroy) {
  std::vector<Msg> seen;
  g_msgs.clear();
  host::Window* other = host::window_create("second", 0, 0, 10, 10, 0, record, nullptr);
  ASSERT_NE(other, nullptr);
  ASSERT_FALSE(g_msgs.empty());
  // No pump is needed, because window_create and window_destroy call the proc directly.
  EXPECT_EQ(g_msgs.front().message, host::WM_CREATE);
  host::window_destroy(other);
  EXPECT_EQ(g_msgs.back().message, host::WM_DESTROY);
  EXPECT_FALSE(host::window_exists(other));
}

// Three events give four messages: Return down yields a key message and a character, its release
// one message, and the arrow only a key message because it types nothing.
TEST_F(HostWindow, KeysBecomeKeyMessagesWithScanCodesAndTypedControlCharacters) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_KEYDOWN;
  e.key.windowID = id();
  e.key.keysym.scancode = SDL_SCANCODE_RETURN;
  e.key.keysym.sym = SDLK_RETURN;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  e.type = SDL_KEYUP;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  e.key.keysym.scancode = SDL_SCANCODE_UP;
  e.key.keysym.sym = SDLK_UP;
  e.type = SDL_KEYDOWN;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  pumpAll();
  ASSERT_EQ(g_msgs.size(), 4u);
  EXPECT_EQ(g_msgs[0].message, host::WM_KEYDOWN);
  EXPECT_EQ(g_msgs[0].wParam, 0x0Du);
  // The whole value for Return is 0x001C0001: scan code 0x1C above a repeat count of 1.
  EXPECT_EQ((g_msgs[0].lParam >> 16) & 0x7F, 0x1C);
  EXPECT_EQ(g_msgs[0].lParam & 0xFFFF, 1);
  EXPECT_EQ(g_msgs[1].message, host::WM_CHAR);
  EXPECT_EQ(g_msgs[1].wParam, 0x0Du);
  EXPECT_EQ(g_msgs[2].message, host::WM_KEYUP);
  EXPECT_NE(g_msgs[2].lParam & static_cast<intptr_t>(host::KEYDATA_UP), 0);
  EXPECT_EQ(g_msgs[3].message, host::WM_KEYDOWN);
  EXPECT_EQ((g_msgs[3].lParam >> 16) & 0x7F, 0x48);  // up arrow: 0xC8 without bit 7 ...
  EXPECT_NE(g_msgs[3].lParam & static_cast<intptr_t>(host::KEYDATA_EXTENDED), 0);  // ... plus the extended flag
}

TEST_F(HostWindow, TextInputBecomesCharactersAndBadUtf8IsDropped) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_TEXTINPUT;
  e.text.windowID = id();
  // One, two and four bytes: 'a', 0xE9, and 0x1F600, which needs a pair of UTF-16 units.
  std::strcpy(e.text.text, "a\xC3\xA9\xF0\x9F\x98\x80");
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  // 0xE2 announces three bytes and only two are there, so this event adds no character.
  std::strcpy(e.text.text, "\xE2\x82");  // cut short
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  pumpAll();
  std::vector<uintptr_t> chars;
  for (const Msg& m : g_msgs)
    if (m.message == host::WM_CHAR) chars.push_back(m.wParam);
  EXPECT_EQ(chars, (std::vector<uintptr_t>{'a', 0xE9, 0xD83D, 0xDE00}));
}

// WM_CLOSE is only recorded, so the window is still there to receive the loss of focus that
// follows.
TEST_F(HostWindow, MouseAndWindowEvents) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = id();
  // Wider than the 320 of the window and more than one byte can hold: coordinates must arrive
  // unclamped, here as 0x006402BC.
  e.motion.x = 700;
  e.motion.y = 100;
  e.motion.state = SDL_BUTTON_LMASK;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  SDL_zero(e);
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = id();
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  pumpAll();
  ASSERT_EQ(g_msgs.size(), 4u);
  EXPECT_EQ(g_msgs[0].message, host::WM_MOUSEMOVE);
  EXPECT_EQ(g_msgs[0].wParam & host::MK_LBUTTON, host::MK_LBUTTON);
  EXPECT_EQ(host::lo_word(g_msgs[0].lParam), 700u);
  EXPECT_EQ(host::hi_word(g_msgs[0].lParam), 100u);
  EXPECT_EQ(g_msgs[1].message, host::WM_CLOSE);
  EXPECT_EQ(g_msgs[2].message, host::WM_ACTIVATE);
  EXPECT_EQ(g_msgs[2].wParam, host::WA_INACTIVE);
  EXPECT_EQ(g_msgs[3].message, host::WM_ACTIVATEAPP);
}

TEST_F(HostWindow, PostedMessagesAndQuit) {
  ASSERT_TRUE(host::post_message(w, host::WM_USER + 0x66, 7, 9));
  // Queued behind the posted message, so the first pump must still deliver that message and only
  // the second may report the quit.
  host::post_quit(3);
  int code = -1;
  EXPECT_EQ(host::pump_message(false, 0, &code), 1);
  ASSERT_EQ(g_msgs.size(), 1u);
  EXPECT_EQ(g_msgs[0].message, host::WM_USER + 0x66);
  EXPECT_EQ(g_msgs[0].wParam, 7u);
  EXPECT_EQ(g_msgs[0].lParam, 9);
  EXPECT_EQ(host::pump_message(false, 0, &code), -1);
  EXPECT_EQ(code, 3);
}

TEST(HostSingleInstance, SecondHolderIsRefusedAndNamesStayInTheFolder) {
  char path[512];
  ASSERT_TRUE(host::single_instance_path("../../etc/Zevo Football", path, sizeof(path)));
  // Dots and slashes each become an underscore, giving "______etc_Zevo_Football".
  EXPECT_EQ(std::strstr(path, ".."), nullptr);
  ASSERT_EQ(host::single_instance_lock("zevo single instance test"), 1);
  ASSERT_TRUE(host::single_instance_path("zevo single instance test", path, sizeof(path)));
  // Another holder of the same lock file (a separate open file) is refused.
  int fd = ::open(path, O_RDWR);
  ASSERT_GE(fd, 0);
  // flock belongs to the open file and not to the process, so a second open conflicts even within
  // one process.
  EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
  host::single_instance_unlock();
  // Succeeds only if the unlock really let go; the file itself is still there.
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  ::close(fd);
  ::unlink(path);
}

// The lock lives where only this user can reach it: the runtime folder when it is private, else a folder
// of the game's own made under the cache folder; a runtime folder others may enter is passed over.
TEST(HostSingleInstance, TheLockFolderIsPrivateToTheUser) {
  // mkdtemp fills in the X's and makes the folder with mode 0700, so it passes as a private
  // runtime folder.
  char base[] = "/tmp/zevo_lock_test.XXXXXX";
  ASSERT_NE(mkdtemp(base), nullptr);
  const std::string root = base;
  const char* oldRuntime = std::getenv("XDG_RUNTIME_DIR");
  const char* oldCache = std::getenv("XDG_CACHE_HOME");
  // Copied because setenv may invalidate the pointers that getenv returned.
  const std::string savedRuntime = oldRuntime ? oldRuntime : "", savedCache = oldCache ? oldCache : "";
  char path[512];

  setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
  ASSERT_TRUE(host::single_instance_path("Zevo Football", path, sizeof(path)));
  // rfind from position 0 asks whether the path starts with this text; the user id and ".lock"
  // follow it.
  EXPECT_EQ(std::string(path).rfind(root + "/Zevo_Football.", 0), 0u) << path;

  const std::string shared = root + "/shared", cache = root + "/cache";
  ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
  // mkdir's mode is cut by the umask, so the open permissions are set explicitly.
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  setenv("XDG_RUNTIME_DIR", shared.c_str(), 1);
  setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  ASSERT_TRUE(host::single_instance_path("Zevo Football", path, sizeof(path)));
  // Neither the cache folder nor the one inside it existed before; both were made by the call.
  EXPECT_EQ(std::string(path).rfind(cache + "/zevo-football/Zevo_Football.", 0), 0u) << path;
  struct stat st;
  ASSERT_EQ(::stat((cache + "/zevo-football").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A game folder under the cache that others may enter is not used, nor replaced.
  ASSERT_EQ(::chmod((cache + "/zevo-football").c_str(), 0755), 0);
  EXPECT_FALSE(host::single_instance_path("Zevo Football", path, sizeof(path)));
  // The answer is -1 and not 0: the lock could not be tried, which is different from being held
  // elsewhere. This relies on the process holding no lock, since a held one would give 1.
  EXPECT_EQ(host::single_instance_lock("Zevo Football"), -1);

  // Puts the environment back, unsetting what was not set before, so that later tests in this
  // process are not affected.
  if (oldRuntime) setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1); else unsetenv("XDG_RUNTIME_DIR");
  if (oldCache) setenv("XDG_CACHE_HOME", savedCache.c_str(), 1); else unsetenv("XDG_CACHE_HOME");
  std::system(("rm -rf '" + root + "'").c_str());
}

}  // namespace
