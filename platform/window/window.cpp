/*
 * Runs the program's one main window and turns its platform messages into state the game can poll.
 * Messages enter through winproc, pass the system-key filter, and go to a handler found in a
 * sorted table; a handler that returns 1 ends the message, otherwise the platform's default
 * procedure gets it. The default handlers fill the key ring, the held-key table and the mouse
 * position, which the WINKEY and WINMOUSE functions read. The main-window record is shared by
 * nearly all of this: openmainwindow or setmainwindow fills it, winpump drains the queue for an
 * owned window, and winrelease empties it.
 */
#include "platform/window/window.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>

#include "host/input/keys.h"
#include "host/os/files.h"
#include "platform/core/sys.h"
#include "platform/core/timer.h"

namespace {

// The message is signed so that INT_MAX can mark an entry for removal: it sorts behind the real
// messages and then falls off the end.
struct HandlerEntry {
  int32_t message;
  WINHANDLER handler;
};

// A code of 0 means the key has not been translated yet; winkey_take then works out the character
// from scan when the key is read.
struct WINKEY {
  uint8_t scan;
  uint8_t pad;
  uint16_t code;
};

// A non-zero own field marks a window made by openmainwindow. winpump and winrelease act only on
// such a window and leave one adopted through setmainwindow alone.
MAINWINDOW g_record = {};
// Held while a handler runs, and handlers take it again (on_mouse calls WINMOUSE_update), so the
// same thread must be able to lock it twice.
MUTEX g_windowLock;
std::atomic<bool> g_windowLockReady{false};
std::atomic<uint8_t> g_active{0};
// Windows made and not yet released; each one stands for a host::video_init that winrelease has to
// balance with a video_quit.
int g_classUses = 0;
char g_className[260] = {};
bool g_haveModule = false;      // the counterpart of a recorded module instance
bool g_handlersReady = false;
std::atomic<uint8_t> g_dispatchEnabled{1};
WINCHANGEDHOOK g_changedHook = nullptr;
// Goes up on each size or move message and each paint of a windowed main window, so a caller can
// compare counts instead of setting a hook.
std::atomic<int> g_changedCount{0};
WINQUITHOOK g_quitHook = nullptr;
// Indexed by a 7-bit scan code, so it needs 128 entries. Only the pointer is kept: the table must
// outlive its use here.
const uint8_t* g_remap = nullptr;
bool g_rawKeys = false;
bool g_destroyRequested = false;
bool g_activated = false;

// The first g_handlerCount entries stay sorted by message, because find_handler searches them by
// halving.
HandlerEntry g_handlers[WIN_MAX_HANDLERS];
int g_handlerCount = 0;

// Key ring and held keys.
MUTEX g_keyLock;
std::atomic<bool> g_keyLockReady{false};
// g_head is the next slot to write and g_tail the next to read. Equal indices mean empty, so a
// ring of size n holds n - 1 keys.
WINKEY g_ring[WINKEY_RING];
int g_ringSize = WINKEY_RING;
int g_head = 0, g_tail = 0;
// Indexed by scan code after remapping, 1 while the key is down.
uint8_t g_held[128];

// Passes a key-state table with nothing pressed, so the character is the one the key gives without
// Shift or other modifiers.
int translate_default(int scan) {
  static const uint8_t kNoKeys[256] = {};
  return static_cast<int>(host::key_to_char(static_cast<uint8_t>(scan), kNoKeys));
}
std::atomic<WINKEY_TRANSLATOR> g_translator{translate_default};

// Mouse.
int g_mouseX = 0, g_mouseY = 0, g_mouseButtons = 0;
// Inclusive limits for the mouse position.
int g_clipMinX = 0, g_clipMinY = 0, g_clipMaxX = 0, g_clipMaxY = 0;

// Key filter and hooks.
std::atomic<WINKEY_FILTER> g_filter{nullptr};
std::atomic<uint8_t> g_altCombinations{1};
bool g_hooksInstalled = false;
uint8_t g_blockedUp[128];  // keys whose release the hooks swallow

// Screen saver memory.
bool g_saverSaved = false;
bool g_saverWasAllowed = true;

void window_lock_init() {
  if (!g_windowLockReady.load()) {
    MUTEX_init(&g_windowLock);
    g_windowLockReady = true;
  }
}

// Safe to reach from several threads at once: the one that wins the exchange builds the mutex, and
// the others yield until the ready flag shows it can be used.
void key_lock_init() {
  static std::atomic<bool> starting{false};
  if (g_keyLockReady.load()) return;
  bool expected = false;
  if (starting.compare_exchange_strong(expected, true)) {
    MUTEX_init(&g_keyLock);
    g_keyLockReady = true;
  } else {
    while (!g_keyLockReady.load()) THREAD_sleep(0);
  }
}

// Has to run after every change to a message number or to the set of entries, or find_handler
// misses handlers that are there.
void sort_handlers() {
  std::stable_sort(g_handlers, g_handlers + g_handlerCount,
                   [](const HandlerEntry& a, const HandlerEntry& b) { return a.message < b.message; });
}

// Binary search giving the index, or -1. With messages 2, 5 and 16, a search for 16 tries index 1,
// moves lo to 2 and finds it there. An empty table starts with hi = -1 and skips the loop.
int find_handler(uint32_t message) {
  const int32_t m = static_cast<int32_t>(message);
  int lo = 0, hi = g_handlerCount - 1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    if (g_handlers[mid].message == m) return mid;
    if (g_handlers[mid].message < m)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return -1;
}

// While openmainwindow is still creating a window the record does not hold its handle yet, so
// messages sent during creation fail this test.
bool is_main(WINHANDLE hwnd) { return hwnd != nullptr && hwnd == g_record.hwnd; }

// The scan code sits in bits 16 to 22: an lParam of 0x001E0001 gives 0x1E. The remapped value is
// masked as well, which keeps it a valid index into the 128 held-key entries.
int scan_of(intptr_t lParam) {
  int scan = static_cast<int>((static_cast<uintptr_t>(lParam) >> 16) & 0x7F);
  if (g_remap) scan = g_remap[scan] & 0x7F;
  return scan;
}

// Keys whose repeat count arrives in the message; a count of 0 still means one key.
int repeats_of(intptr_t lParam) {
  int n = static_cast<int>(static_cast<uintptr_t>(lParam) & 0xFFFF);
  if (n < 1) n = 1;
  // Pushing more keys than the ring has slots would only overwrite the earlier ones.
  return std::min(n, g_ringSize);
}

// The keyboard is grabbed only in full screen, but the installed flag is set in either mode, and
// hook_blocks swallows nothing without it.
void install_hooks() {
  if (g_hooksInstalled) return;
  g_hooksInstalled = true;
  // A release still marked from an earlier installation would otherwise swallow an unrelated
  // key-up later.
  std::memset(g_blockedUp, 0, sizeof(g_blockedUp));
  if (g_record.fullScreen) host::window_grab_keyboard(g_record.hwnd, true);
}

// Needs the handle still in the record to let the keyboard go, so winrelease calls this before
// clearing it.
void remove_hooks() {
  if (!g_hooksInstalled) return;
  g_hooksInstalled = false;
  host::window_grab_keyboard(g_record.hwnd, false);
}

// The system-key filter: classifies the key and asks the filter whether to swallow it. Returns true
// when the key message must not reach the game.
bool hook_blocks(uint32_t message, uintptr_t vk, intptr_t lParam) {
  const bool down = message == host::WM_KEYDOWN || message == host::WM_SYSKEYDOWN;
  const bool up = message == host::WM_KEYUP || message == host::WM_SYSKEYUP;
  if (!down && !up) return false;
  WINKEY_FILTER filter = g_filter.load();
  if (!g_hooksInstalled || !filter || !g_active.load()) return false;
  // The raw scan code, without g_remap, so a press and its release meet at the same entry even if
  // the table is changed in between.
  const int scan = static_cast<int>((static_cast<uintptr_t>(lParam) >> 16) & 0x7F);
  if (up) {
    if (g_blockedUp[scan]) {
      // The mark serves for one release; the next ordinary press and release of this key pass
      // through.
      g_blockedUp[scan] = 0;
      return true;
    }
    return false;
  }
  const bool alt = (static_cast<uintptr_t>(lParam) & host::KEYDATA_ALT) != 0;
  // Alt comes from the message itself, but Ctrl from the held-key table that on_keydown fills, so
  // an earlier Ctrl press must have got through to it.
  const bool ctrl = g_held[host::KEY_LCONTROL] != 0;
  // -1 means the key is not classified; 0 is a real value, used for keys that count without a
  // modifier.
  int modifier = -1, key = -1;
  // Alt+Tab reaches the filter as (0x38, 0x0F) and Ctrl+Escape as (0x1D, 0x01), both as scan
  // codes. The single keys in the last branch are passed as virtual-key codes with modifier 0.
  if (g_altCombinations.load() && alt) {
    if (vk == host::VK_TAB) {
      modifier = 0x38, key = 0x0F;
    } else if (vk == host::VK_ESCAPE) {
      modifier = 0x38, key = 0x01;
    } else if (vk == host::VK_SPACE && ctrl) {
      modifier = 0x38, key = 0x39;
    }
  } else if (ctrl) {
    if (vk == host::VK_ESCAPE) modifier = 0x1D, key = 0x01;
  } else if (vk == host::VK_LWIN || vk == host::VK_RWIN || vk == host::VK_APPS || vk == host::VK_SNAPSHOT) {
    modifier = 0, key = static_cast<int>(vk);
  }
  if (modifier < 0) return false;
  g_blockedUp[scan] = 1;  // the release of a classified key never reaches the game
  return filter(modifier, key) != 0;
}

// ---------------------------------------------------------------------------------------------------
// Default handlers

int on_create(MAINWINDOW* r, WINHANDLE, uint32_t, uintptr_t, intptr_t, intptr_t*) {
  // Arrives from inside host::window_create, so openmainwindow must have stored fullScreen in the
  // record before making the window.
  if (r->fullScreen) install_hooks();
  return 0;
}

int on_activateapp(MAINWINDOW*, WINHANDLE, uint32_t, uintptr_t wParam, intptr_t, intptr_t*) {
  g_active = wParam == 1 ? 1 : 0;
  return 0;
}

int on_activate(MAINWINDOW*, WINHANDLE hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t* result) {
  if (!is_main(hwnd)) return 0;
  // The low word says the window is being activated and the high word that it is minimized. A
  // wParam of 0x00010001, active but minimized, therefore takes the branch for losing activation.
  if (host::lo_word(wParam) != 0 && host::hi_word(wParam) == 0) {
    *result = host::window_default_proc(hwnd, message, wParam, lParam);
    g_activated = true;
    if (g_filter.load()) install_hooks();
  } else {
    g_activated = false;
    if (g_filter.load()) remove_hooks();
    host::cursor_show(true);
    // Releases that happen while another window has the keyboard do not arrive here, so keys left
    // marked would seem held for good.
    std::memset(g_held, 0, sizeof(g_held));
    *result = host::window_default_proc(hwnd, message, wParam, lParam);
  }
  return 1;
}

// Only the origin is refreshed; the recorded width and height stay as they were last set.
// Returning 0 lets the default procedure see the message too.
int on_sizemove(MAINWINDOW* r, WINHANDLE hwnd, uint32_t, uintptr_t, intptr_t, intptr_t*) {
  if (!is_main(hwnd) || r->fullScreen) return 0;
  host::window_client_origin(hwnd, &r->x, &r->y);
  ++g_changedCount;
  if (g_changedHook) g_changedHook();
  return 0;
}

// Only asks for the quit. Returning 1 keeps the message from the default procedure, so the window
// stays up while winpump deals with the quit.
int on_close(MAINWINDOW*, WINHANDLE hwnd, uint32_t, uintptr_t, intptr_t, intptr_t* result) {
  if (!is_main(hwnd)) return 0;
  host::post_quit(0);
  *result = 0;
  return 1;
}

// winrelease clears the record before it destroys the window, so this test succeeds only when the
// main window is destroyed some other way.
int on_destroy(MAINWINDOW*, WINHANDLE hwnd, uint32_t, uintptr_t, intptr_t, intptr_t*) {
  if (is_main(hwnd)) remove_hooks();
  return 0;
}

int on_paint(MAINWINDOW* r, WINHANDLE hwnd, uint32_t, uintptr_t, intptr_t, intptr_t* result) {
  if (!is_main(hwnd)) return 0;
  if (r->fullScreen) {
    host::window_raise(hwnd);
    THREAD_callcreatehook(1);
    THREAD_callcreatehook(0);
  } else {
    ++g_changedCount;
    if (g_changedHook) g_changedHook();
  }
  *result = 1;
  return 1;
}

// A non-zero result tells the system the background is already erased, so nothing is painted over
// the full-screen picture.
int on_erasebkgnd(MAINWINDOW* r, WINHANDLE hwnd, uint32_t, uintptr_t, intptr_t, intptr_t* result) {
  if (!is_main(hwnd) || !r->fullScreen) return 0;
  *result = 1;
  return 1;
}

int on_settingchange(MAINWINDOW* r, WINHANDLE hwnd, uint32_t, uintptr_t, intptr_t, intptr_t* result) {
  if (!is_main(hwnd) || !r->fullScreen) return 0;
  // A settings change may have switched the screen saver back on, so it is turned off again. The
  // message still goes on to the default procedure.
  SYS_setsaver(0);
  *result = 0;
  return 0;
}

// Close, minimize, maximize and restore keep their default action. In full screen the other
// commands, such as the one that starts the screen saver, stop here.
int on_syscommand(MAINWINDOW* r, WINHANDLE hwnd, uint32_t, uintptr_t wParam, intptr_t, intptr_t* result) {
  if (!is_main(hwnd)) return 0;
  switch (wParam) {
    case host::SC_CLOSE:
    case host::SC_MINIMIZE:
    case host::SC_MAXIMIZE:
    case host::SC_RESTORE:
      return 0;
    default:
      if (!r->fullScreen) return 0;
      *result = 0;
      return 1;
  }
}

int on_closerequest(MAINWINDOW*, WINHANDLE hwnd, uint32_t, uintptr_t, intptr_t, intptr_t* result) {
  if (!is_main(hwnd)) return 0;
  // Only leaves a note: winpump releases the window after this message has been handled, not from
  // inside its own handler.
  g_destroyRequested = true;
  *result = 0;
  return 1;
}

int on_char(MAINWINDOW*, WINHANDLE hwnd, uint32_t, uintptr_t wParam, intptr_t lParam, intptr_t* result) {
  if (!is_main(hwnd)) return 0;
  const int repeats = repeats_of(lParam);
  const uint8_t scan = static_cast<uint8_t>(scan_of(lParam));
  for (int i = 0; i < repeats; ++i) WINKEY_push(static_cast<uint16_t>(wParam), scan);
  *result = 0;
  return 1;
}

int on_keydown(MAINWINDOW*, WINHANDLE hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t* result) {
  if (!is_main(hwnd)) return 0;
  const int scan = scan_of(lParam);
  g_held[scan] = 1;
  // Raw mode pushes the key once, whatever its repeat count, with code 0 so that the translator
  // picks the character on reading.
  if (g_rawKeys) {
    WINKEY_push(0, static_cast<uint8_t>(scan));
    *result = 0;
    return 1;
  }
  // F1, for example, gives 0x3B00 here, and with scan code 0x3B WINKEY_get later returns 0x3B3B00.
  const int code = WINKEY_translate(message, wParam);
  if (code == 0) return 0;  // the character follows as WM_CHAR
  const int repeats = repeats_of(lParam);
  for (int i = 0; i < repeats; ++i) WINKEY_push(static_cast<uint16_t>(code), static_cast<uint8_t>(scan));
  *result = 0;
  return 1;
}

int on_keyup(MAINWINDOW*, WINHANDLE hwnd, uint32_t, uintptr_t, intptr_t lParam, intptr_t*) {
  if (!is_main(hwnd)) return 0;
  const int scan = scan_of(lParam);
  // Letting go of either Shift clears both, so neither stays marked if the other's release went
  // unreported.
  if (scan == host::KEY_LSHIFT || scan == host::KEY_RSHIFT) {
    g_held[host::KEY_LSHIFT] = 0;
    g_held[host::KEY_RSHIFT] = 0;
  } else {
    g_held[scan] = 0;
  }
  return 0;
}

int on_mouse(MAINWINDOW*, WINHANDLE hwnd, uint32_t, uintptr_t wParam, intptr_t lParam, intptr_t*) {
  if (!is_main(hwnd)) return 0;
  // Rebuilt from the state in wParam on each message rather than tracked: left and middle together
  // give 1 + 4 = 5.
  int buttons = 0;
  if (wParam & host::MK_LBUTTON) buttons |= 1;
  if (wParam & host::MK_RBUTTON) buttons |= 2;
  if (wParam & host::MK_MBUTTON) buttons |= 4;
  // The words are signed: a captured mouse left of or above the window reports negative points.
  const int x = static_cast<int16_t>(host::lo_word(static_cast<uintptr_t>(lParam)));
  const int y = static_cast<int16_t>(host::hi_word(static_cast<uintptr_t>(lParam)));
  WINMOUSE_update(x, y, buttons);
  return 0;
}

int on_powerbroadcast(MAINWINDOW*, WINHANDLE, uint32_t, uintptr_t, intptr_t, intptr_t* result) {
  *result = host::BROADCAST_QUERY_DENY;
  return 1;
}

// Runs its body once, so handlers a caller sets afterwards survive later window openings. One set
// before the first openmainwindow or setmainwindow is replaced if its message is in this list.
void install_default_handlers() {
  if (g_handlersReady) return;
  g_handlersReady = true;
  winsethandler(host::WM_CREATE, on_create);
  winsethandler(host::WM_ACTIVATEAPP, on_activateapp);
  winsethandler(host::WM_ACTIVATE, on_activate);
  winsethandler(host::WM_SIZE, on_sizemove);
  winsethandler(host::WM_MOVE, on_sizemove);
  winsethandler(host::WM_CLOSE, on_close);
  winsethandler(host::WM_DESTROY, on_destroy);
  winsethandler(host::WM_PAINT, on_paint);
  winsethandler(host::WM_ERASEBKGND, on_erasebkgnd);
  winsethandler(host::WM_SETTINGCHANGE, on_settingchange);
  winsethandler(host::WM_SYSCOMMAND, on_syscommand);
  winsethandler(WIN_MSG_CLOSEREQUEST, on_closerequest);
  winsethandler(host::WM_CHAR, on_char);
  winsethandler(host::WM_KEYDOWN, on_keydown);
  winsethandler(host::WM_SYSKEYDOWN, on_keydown);
  winsethandler(host::WM_KEYUP, on_keyup);
  winsethandler(host::WM_SYSKEYUP, on_keyup);
  // One handler serves all of these because each message carries the full button state, not just
  // the button that changed.
  const uint32_t mouse[] = {host::WM_LBUTTONDOWN, host::WM_MBUTTONDOWN, host::WM_RBUTTONDOWN, host::WM_LBUTTONDBLCLK,
                            host::WM_MBUTTONDBLCLK, host::WM_RBUTTONDBLCLK, host::WM_LBUTTONUP, host::WM_MBUTTONUP,
                            host::WM_RBUTTONUP, host::WM_MOUSEMOVE};
  for (uint32_t m : mouse) winsethandler(m, on_mouse);
  winsethandler(host::WM_POWERBROADCAST, on_powerbroadcast);
}

// Scheduled by winpump when no quit hook is set. It takes itself off first so that it is no longer
// registered while the exit runs.
int quit_task(int, int) {
  SYNCTASK_remove(quit_task);
  SYS_exit();
}

// A name already stored by winsingleinstance is kept, so that call has to come before the first
// openmainwindow to have a say. Longer paths are cut to 259 characters.
void class_name_default() {
  if (g_className[0]) return;
  char path[260];
  if (host::executable_path(path, sizeof path)) {
    std::snprintf(g_className, sizeof(g_className), "%s", path);
  } else {
    std::snprintf(g_className, sizeof(g_className), "DUVO application");
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Dispatch

bool windispatchmessage(WINHANDLE hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t* result) {
  if (!g_dispatchEnabled.load()) return false;
  window_lock_init();
  MutexLock lock(&g_windowLock);
  intptr_t scratch = 0;
  if (!result) result = &scratch;
  // The filter runs before the table lookup, so a swallowed press neither marks the key as held
  // nor enters the ring.
  if (is_main(hwnd) && hook_blocks(message, wParam, lParam)) {
    *result = 0;
    return true;
  }
  const int i = find_handler(message);
  if (i < 0) return false;
  // Only a return of exactly 1 counts as handled; with anything else winproc drops the handler's
  // result and uses the default procedure's.
  return g_handlers[i].handler(&g_record, hwnd, message, wParam, lParam, result) == 1;
}

intptr_t winproc(WINHANDLE hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  intptr_t result = 0;
  if (windispatchmessage(hwnd, message, wParam, lParam, &result)) return result;
  return host::window_default_proc(hwnd, message, wParam, lParam);
}

int winsethandler(uint32_t message, WINHANDLER handler) {
  window_lock_init();
  MutexLock lock(&g_windowLock);
  const int i = find_handler(message);
  if (!handler) {
    if (i >= 0) {
      // Removal moves the entry to the end and then shortens the table: 2, 5, 16 without 5 becomes
      // 2, 16, INT_MAX with a count of 2. The sort must come before the decrement, as it covers
      // only g_handlerCount entries.
      g_handlers[i].message = INT_MAX;
      sort_handlers();
      --g_handlerCount;
    }
    return 1;
  }
  if (i >= 0) {
    g_handlers[i].handler = handler;
    return 1;
  }
  if (g_handlerCount >= WIN_MAX_HANDLERS) return 1;
  g_handlers[g_handlerCount++] = {static_cast<int32_t>(message), handler};
  sort_handlers();
  return 1;
}

WINHANDLER wingethandler(uint32_t message) {
  window_lock_init();
  MutexLock lock(&g_windowLock);
  const int i = find_handler(message);
  return i >= 0 ? g_handlers[i].handler : nullptr;
}

int winhandlercount() { return g_handlerCount; }

void winenabledispatch() { g_dispatchEnabled = 1; }
void windisabledispatch() { g_dispatchEnabled = 0; }

// Takes lParam before wParam, the reverse of the handlers' order, and ignores the last argument.
// Without a main window the message is dropped.
void winpostmessage(uint32_t message, intptr_t lParam, uintptr_t wParam, int) {
  // Both forms queue: the receiver may run on another thread, and queued delivery keeps the order.
  if (g_record.hwnd) host::post_message(g_record.hwnd, message, wParam, lParam);
}

// ---------------------------------------------------------------------------------------------------
// Window

void setmainwindow(WINHANDLE hwnd, void* userData, int fullScreen) {
  window_lock_init();
  PRINT_printf(PRINT_CH_SYSTEM, "setmainwindow\n");
  install_default_handlers();
  // Must come before the record is overwritten, or the handle of a window made here would be lost
  // and never destroyed.
  winrelease();
  g_record.hwnd = hwnd;
  g_record.userData = userData;
  g_record.fullScreen = fullScreen;
  g_record.own = 0;
  if (hwnd) host::window_client_size(hwnd, &g_record.width, &g_record.height);
  g_active = 1;
  g_haveModule = true;
}

WINHANDLE openmainwindow(int width, int height, int fullScreen) {
  window_lock_init();
  class_name_default();
  // The video system plays the part of the window class: every platform window holds one use.
  if (!host::video_init()) SYS_error("openmainwindow - FAILED WINDOWS CALL REGISTERCLASS (%d)\n", 0);
  g_haveModule = true;
  install_default_handlers();
  // A window of the other mode is only re-centred at the new size, as callers expect.
  if (g_record.hwnd && g_record.own && g_record.fullScreen != fullScreen) {
    // No new window is made on this path, so the use taken by video_init above is given back.
    host::video_quit();
    wincentre(width, height);
    return g_record.hwnd;
  }
  // The use taken above keeps the video system up while the old window gives back its own.
  winrelease();
  g_record.width = width;
  g_record.height = height;
  // Has to be set before window_create, because on_create reads it while the window is being made.
  g_record.fullScreen = fullScreen;
  // Limits set for the previous window must not hold the mouse in the new one; full screen then
  // runs without a clip.
  WINMOUSE_reset();
  int desktopW = width, desktopH = height;
  host::desktop_size(&desktopW, &desktopH);
  const uint32_t flags = fullScreen ? host::WINDOW_FULLSCREEN : host::WINDOW_BORDER;
  WINHANDLE w = fullScreen ? host::window_create(g_className, 0, 0, desktopW, desktopH, flags, winproc, nullptr)
                           : host::window_create(g_className, host::WINDOW_CENTRED, host::WINDOW_CENTRED, width,
                                                 height, flags, winproc, nullptr);
  if (!w) {
    host::video_quit();
    return nullptr;
  }
  ++g_classUses;
  g_record.hwnd = w;
  g_record.userData = w;
  g_record.own = 1;
  g_destroyRequested = false;
  // Replaces the requested size with the client area the window really got.
  host::window_client_size(w, &g_record.width, &g_record.height);
  if (fullScreen) {
    host::cursor_show(false);
    host::window_raise(w);
    g_record.x = g_record.y = 0;
    // The hooks went in while the window was being made, before it was the main window.
    if (g_hooksInstalled) host::window_grab_keyboard(w, true);
  } else {
    host::window_client_origin(w, &g_record.x, &g_record.y);
  }
  // Lock keys start off so typed text is not shifted, unless keys are remapped.
  if (!g_remap) {
    KEYLOCK_set(0, 0);
    KEYLOCK_set(1, 0);
    KEYLOCK_set(2, 0);
  }
  g_active = 1;
  SYS_setsaver(0);
  if (!fullScreen) {
    host::window_raise(w);
    wincentre(width, height);
    WINMOUSE_setclip(0, 0, width, height);
  }
  return w;
}

// Handles what is queued without waiting. True means the same window is still the main one; an
// adopted window, or none, gives false at once.
bool winpump() {
  WINHANDLE w = g_record.hwnd;
  if (!w || !g_record.own) return false;
  int code = 0;
  for (;;) {
    const int r = host::pump_message(false, 0, &code);
    if (r == 0) break;
    if (r < 0) {
      // A negative return is the quit. Without a hook the exit is left to a task, and this loop
      // goes on draining messages.
      if (g_quitHook)
        g_quitHook();
      else
        SYNCTASK_add(quit_task, 1, 10);
    }
    // Set by on_closerequest during the pump_message call above.
    if (g_destroyRequested) {
      winrelease();
      return false;
    }
    if (!host::window_exists(w)) {
      g_record.hwnd = nullptr;
      return false;
    }
    // Checked after each message, as any of them may have changed activation: an active window
    // hides the cursor that on_activate showed, and an inactive one is raised unless it is
    // minimized.
    if (g_record.fullScreen) {
      if (g_active.load())
        host::cursor_show(false);
      else if (!host::window_minimized(w))
        host::window_raise(w);
    }
  }
  // A handler may have released or replaced the window while its messages were being handled.
  return g_record.hwnd == w;
}

void winrelease() {
  if (!g_record.hwnd || !g_record.own) return;
  SYS_restoresaver();
  remove_hooks();
  WINHANDLE w = g_record.hwnd;
  // Cleared before the window is destroyed, so messages sent during destruction no longer count as
  // the main window's and getmainwindow cannot return a dying handle.
  g_record.hwnd = nullptr;
  g_record.userData = nullptr;
  g_record.own = 0;
  g_destroyRequested = false;
  host::window_destroy(w);
  if (g_classUses > 0) {
    host::video_quit();
    if (--g_classUses == 0) g_haveModule = false;
  }
}

// Changes the record only; the window itself is not moved or resized.
void setscreenrect(int x, int y, int width, int height) {
  g_record.x = x;
  g_record.y = y;
  g_record.width = width;
  g_record.height = height;
}

void winplace(int x, int y, int width, int height) {
  WINHANDLE w = g_record.hwnd;
  if (!w) return;
  int cw = 0, ch = 0;
  host::window_client_size(w, &cw, &ch);
  // A zero in either dimension keeps both at the current client size.
  if (width == 0 || height == 0) {
    width = cw;
    height = ch;
  }
  // A zero in either coordinate centres both in the work area. In a 1920 x 1040 area at the
  // origin, an 800 x 600 window goes to (560, 220).
  if (x == 0 || y == 0) {
    int ax = 0, ay = 0, aw = width, ah = height;
    host::desktop_work_area(&ax, &ay, &aw, &ah);
    x = ax + (aw - width) / 2;
    y = ay + (ah - height) / 2;
  }
  host::window_place(w, x, y, width, height);
  // The size is read back, since the system may grant another one; the position is recorded as it
  // was asked for.
  host::window_client_size(w, &g_record.width, &g_record.height);
  g_record.x = x;
  g_record.y = y;
}

void wincentre(int width, int height) {
  int sw = width, sh = height;
  host::desktop_size(&sw, &sh);
  width = std::min(width, sw);
  height = std::min(height, sh);
  int x = (sw - width) / 2;
  // On a 3840 x 1080 desktop a 640-wide window gets x = (1920 - 640) / 2 = 640, where plain
  // centring would give 1600 and straddle the two screens.
  if (sw > 2 * sh) x = (sw / 2 - width) / 2;  // two screens side by side: the left one
  int y = (sh - height) / 2;
  // A coordinate that ends up as 0, as for a window as wide as the desktop, makes winplace centre
  // in the work area instead.
  winplace(std::max(x, 0), std::max(y, 0), width, height);
}

WINHANDLE getmainwindow() { return g_record.hwnd; }
void* getmainwindowdata() { return g_record.userData; }
MAINWINDOW* getmainwindowrecord() { return &g_record; }
bool winisactive() { return g_active.load() && g_record.hwnd; }
bool winhasclass() { return g_haveModule; }

// True only when another copy is running and exitIfRunning is false; having the lock, or being
// unable to make one, gives false.
bool winsingleinstance(const char* name, bool exitIfRunning) {
  if (!g_className[0] && name) std::snprintf(g_className, sizeof(g_className), "%s", name);
  const int taken = host::single_instance_lock(name);
  if (taken < 0) {
    // Without a lock a second copy would not be stopped; this copy runs all the same.
    PRINT_alert("winsingleinstance - no lock for %s could be made in a folder private to this user: a second "
                "copy will not be stopped\n", name ? name : "");
  }
  if (taken != 0) return false;
  // Another instance holds the lock. Its window belongs to another process, which the window
  // layer cannot bring forward; the user sees the running game where it is.
  PRINT_printf(PRINT_CH_SYSTEM, "winsingleinstance - %s is already running\n", name ? name : "");
  if (exitIfRunning) SYS_exit();
  return true;
}

void winsetchangedhook(WINCHANGEDHOOK hook) { g_changedHook = hook; }
int winchangedcount() { return g_changedCount.load(); }
void winsetquithook(WINQUITHOOK hook) { g_quitHook = hook; }
void winsetremap(const uint8_t* table) { g_remap = table; }
void winsetrawkeys(bool on) { g_rawKeys = on; }
bool winhooksinstalled() { return g_hooksInstalled; }

// ---------------------------------------------------------------------------------------------------
// Keys

void WINKEY_init(int size) {
  key_lock_init();
  MutexLock lock(&g_keyLock);
  g_ringSize = std::clamp(size, 1, WINKEY_RING);
  // Old indices could lie beyond a smaller ring, so both go back to 0 and waiting keys are
  // dropped.
  g_head = g_tail = 0;
}

void WINKEY_push(uint16_t code, uint8_t scan) {
  key_lock_init();
  MutexLock lock(&g_keyLock);
  g_ring[g_head] = {static_cast<uint8_t>(scan & 0x7F), 0, code};
  g_head = (g_head + 1) % g_ringSize;
  // With size 4, tail 0 and head 3, the new key fills slot 3, head wraps to 0 and meets tail, and
  // tail moves to 1: the three newest keys remain.
  if (g_head == g_tail) g_tail = (g_tail + 1) % g_ringSize;  // full: the oldest key goes
}

namespace {
// Returns the next key that types something, or 0. The translator is called with the key lock
// held.
int winkey_take(bool remove) {
  key_lock_init();
  MutexLock lock(&g_keyLock);
  WINKEY_TRANSLATOR translate = g_translator.load();
  while (g_tail != g_head) {
    const WINKEY e = g_ring[g_tail];
    int code = e.code;
    if (code == 0) code = translate ? translate(e.scan) : 0;
    // Dropped even when only peeking, so the key WINKEY_peek reports is the one WINKEY_get takes
    // next if nothing is pushed in between.
    if (code == 0) {  // a key that types nothing
      g_tail = (g_tail + 1) % g_ringSize;
      continue;
    }
    if (remove) g_tail = (g_tail + 1) % g_ringSize;
    // Character in the low word, scan code above it: a key with scan 0x1E and code 0x41 comes back
    // as 0x1E0041.
    return (code & 0xFFFF) | static_cast<int>(e.scan) << 16;
  }
  return 0;
}
}  // namespace

int WINKEY_get() { return winkey_take(true); }
int WINKEY_peek() { return winkey_take(false); }

// Codes for keys that type no character, with the low byte 0. The numpad digits give the same
// codes as the navigation keys, and 0 means the key is not one of these.
int WINKEY_translate(uint32_t message, uintptr_t vk) {
  if (message != host::WM_KEYDOWN && message != host::WM_SYSKEYDOWN) return 0;
  switch (vk) {
    case host::VK_PRIOR:
    case host::VK_NUMPAD9: return 0x4900;
    case host::VK_NEXT:
    case host::VK_NUMPAD3: return 0x5100;
    case host::VK_END:
    case host::VK_NUMPAD1: return 0x4F00;
    case host::VK_HOME:
    case host::VK_NUMPAD7: return 0x4700;
    case host::VK_LEFT:
    case host::VK_NUMPAD4: return 0x4B00;
    case host::VK_UP:
    case host::VK_NUMPAD8: return 0x4800;
    case host::VK_RIGHT:
    case host::VK_NUMPAD6: return 0x4D00;
    case host::VK_DOWN:
    case host::VK_NUMPAD2: return 0x5000;
    case host::VK_INSERT:
    case host::VK_NUMPAD0: return 0x5200;
    case host::VK_DELETE: return 0x5300;
    case host::VK_NUMPAD5: return 0x4C00;
    case host::VK_F11: return 0x8700;
    case host::VK_F12: return 0x8800;
    default: break;
  }
  // F1 to F10 run on in steps of 0x100, so F5 is 0x3B00 + 4 * 0x100 = 0x3F00. F11 and F12 do not
  // continue the run and have their own cases.
  if (vk >= host::VK_F1 && vk <= host::VK_F10) return 0x3B00 + static_cast<int>(vk - host::VK_F1) * 0x100;
  return 0;
}

// Does not install the hooks: that happens when a full-screen window is created or the main window
// is next activated. The Alt setting is stored first, so it is in place once the filter can be
// seen.
void WINKEY_setfilter(int altCombinations, WINKEY_FILTER filter) {
  g_altCombinations = altCombinations ? 1 : 0;
  g_filter = filter;
}

void WINKEY_clearfilter() { g_filter = nullptr; }
void WINKEY_settranslator(WINKEY_TRANSLATOR translator) { g_translator = translator ? translator : translate_default; }
bool WINKEY_isheld(int scan) { return scan >= 0 && scan < 128 && g_held[scan]; }

// ---------------------------------------------------------------------------------------------------
// Mouse

namespace {
// An all-zero rectangle is no clip: before the limits are set the mouse must not be pinned to (0, 0).
bool clip_set() { return g_clipMinX | g_clipMinY | g_clipMaxX | g_clipMaxY; }
// std::clamp needs its upper limit to be no lower than its lower one. Taking the larger of the two
// keeps that true for a reversed clip, which then pins the point to the minimum.
void clamp_point(int* x, int* y) {
  if (!clip_set()) return;
  *x = std::clamp(*x, g_clipMinX, std::max(g_clipMinX, g_clipMaxX));
  *y = std::clamp(*y, g_clipMinY, std::max(g_clipMinY, g_clipMaxY));
}
}  // namespace

void WINMOUSE_update(int x, int y, int buttons) {
  int cx = x, cy = y;
  clamp_point(&cx, &cy);
  window_lock_init();
  MutexLock lock(&g_windowLock);
  g_mouseButtons = buttons;
  // The pointer is moved only if the clip changed the point: with a maximum of 640, x = 700 is
  // stored as 640 and the pointer is pulled back there.
  if ((cx != x || cy != y) && g_record.hwnd) host::cursor_warp(g_record.hwnd, cx, cy);
  g_mouseX = cx;
  g_mouseY = cy;
}

void WINMOUSE_setpos(int x, int y) {
  clamp_point(&x, &y);
  window_lock_init();
  MutexLock lock(&g_windowLock);
  g_mouseX = x;
  g_mouseY = y;
  const bool offMain = !THREAD_iscurrent(nullptr);
  // The calls with 1 and 0 are a pair around the warp; an early return between them would leave
  // the first unmatched.
  if (offMain) THREAD_callcreatehook(1);
  if (g_record.hwnd) host::cursor_warp(g_record.hwnd, x, y);
  if (offMain) THREAD_callcreatehook(0);
}

// Reads all three values under one lock, so they belong to the same update. Any pointer may be
// null.
void WINMOUSE_get(int* buttons, int* x, int* y) {
  window_lock_init();
  MutexLock lock(&g_windowLock);
  if (buttons) *buttons = g_mouseButtons;
  if (x) *x = g_mouseX;
  if (y) *y = g_mouseY;
}

void WINMOUSE_setclip(int minX, int minY, int maxX, int maxY) {
  g_clipMinX = minX;
  g_clipMinY = minY;
  g_clipMaxX = maxX;
  g_clipMaxY = maxY;
  int b = 0, x = 0, y = 0;
  WINMOUSE_get(&b, &x, &y);
  // Runs the present position through the new limits, so a pointer outside them is pulled in at
  // once and not at the next mouse message.
  WINMOUSE_update(x, y, b);
}

void WINMOUSE_reset() { g_clipMinX = g_clipMinY = g_clipMaxX = g_clipMaxY = 0; }

// ---------------------------------------------------------------------------------------------------
// Lock keys and the screen saver

void KEYLOCK_set(int kind, int on) {
  if (kind < 0 || kind > 2) return;
  // Touches the lock key only when its state differs from the one wanted.
  if (host::keylock_state(kind) != (on != 0)) host::keylock_set(kind, on != 0);
}

void KEYLOCK_numoff() { KEYLOCK_set(1, 0); }

void SYS_setsaver(int on) {
  // The user's setting is remembered once, before the first change made here; saving it again
  // later would record our own value instead.
  if (!g_saverSaved) {
    g_saverWasAllowed = host::screensaver_allowed();
    g_saverSaved = true;
  }
  if (host::screensaver_allowed() != (on != 0)) host::screensaver_allow(on != 0);
}

// The saved state is kept after restoring, so opening and releasing another window returns to the
// same original setting. Does nothing if SYS_setsaver was never called.
void SYS_restoresaver() {
  if (!g_saverSaved) return;
  host::screensaver_allow(g_saverWasAllowed);
}
