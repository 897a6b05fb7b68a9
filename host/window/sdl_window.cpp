/*
 * Puts SDL2 windows behind a message interface in the Win32 style. pump_message takes one SDL
 * event from the queue, turns it into WM_ messages and hands them to the window's proc, or to
 * window_default_proc when none is set. Posted messages travel through the same queue, while
 * send_message calls the proc at once. Live windows stand in g_windows, and the window functions
 * look a pointer up there before using it. Video use is counted, with one use held per window, so
 * video_init and video_quit must pair up. The last part is separate from SDL and keeps a per-user
 * lock file for a single running instance.
 */
#include <SDL2/SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "host/input/devices.h"
#include "host/input/keys.h"
#include "host/window/window.h"

namespace host {

struct Window {
  SDL_Window* sdl;
  // SDL's id for the window. Events carry this and not a pointer, so find_id searches by it.
  uint32_t id;
  // Null sends the window's messages to window_default_proc.
  WindowProc proc;
  void* userData;
  // Own copy of the title, cut to 255 bytes; window_find compares against this and not against
  // SDL's.
  char title[256];
};

namespace {

// Guards the window list and the count of video uses. It is let go before a window proc is called,
// so a proc runs without it.
std::recursive_mutex g_lock;
std::vector<Window*> g_windows;
int g_videoUses = 0;
bool g_headless = false;
uint32_t g_messageEvent = 0;  // SDL user event type of posted messages
uint8_t g_lastScan = 0;       // scan code of the last key down, given to the characters it typed
bool g_cursorShown = true;
// Count and last target of cursor_warp, kept even when no pointer was moved.
int g_warps = 0, g_warpX = 0, g_warpY = 0;
// Open descriptor that carries the instance lock; -1 while this process holds none.
int g_lockFd = -1;

// Null when no live window has the id. SDL ids start at 1, so the 0 that post_message stores for
// "no window" finds nothing either.
Window* find_id(uint32_t id) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  for (Window* w : g_windows)
    if (w->id == id) return w;
  return nullptr;
}

// Checks for null only: the caller must know that the window is still alive. The proc may destroy
// the window, so w must be checked with window_exists before it is used again.
intptr_t deliver(Window* w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (!w) return 0;
  WindowProc proc = w->proc;
  return proc ? proc(w, message, wParam, lParam) : window_default_proc(w, message, wParam, lParam);
}

// Buttons come from the caller, but Shift and Ctrl are read from SDL's state at the time of the
// call, not from the event.
uint32_t mk_flags(uint32_t buttons) {
  uint32_t mk = 0;
  if (buttons & SDL_BUTTON_LMASK) mk |= MK_LBUTTON;
  if (buttons & SDL_BUTTON_RMASK) mk |= MK_RBUTTON;
  if (buttons & SDL_BUTTON_MMASK) mk |= MK_MBUTTON;
  const SDL_Keymod mods = SDL_GetModState();
  if (mods & KMOD_SHIFT) mk |= MK_SHIFT;
  if (mods & KMOD_CTRL) mk |= MK_CONTROL;
  return mk;
}

// Characters that SDL's text input does not report but a key press types.
uint32_t control_char(uint8_t vk, SDL_Keymod mods, SDL_Keycode sym) {
  switch (vk) {
    case VK_RETURN: return 0x0D;
    case VK_BACK: return 0x08;
    case VK_TAB: return 0x09;
    case VK_ESCAPE: return 0x1B;
    default: break;
  }
  // Ctrl with a letter types its control code: Ctrl+C gives 'c' - 'a' + 1 = 3. Ctrl together with
  // Alt is left out, since that pair can stand for AltGr, which types ordinary characters.
  if ((mods & KMOD_CTRL) && !(mods & KMOD_ALT) && sym >= 'a' && sym <= 'z') return static_cast<uint32_t>(sym - 'a' + 1);
  return 0;
}

// Sends the key message first and then, for a press, the character that control_char finds for it.
// Printable characters come separately, through deliver_text.
void deliver_key(const SDL_KeyboardEvent& k, bool down) {
  Window* w = find_id(k.windowID);
  if (!w) return;
  const uint8_t scan = scancode_from_sdl(k.keysym.scancode);
  const SDL_Keymod mods = static_cast<SDL_Keymod>(k.keysym.mod);
  const uint8_t vk = vk_from_scancode(scan, mods & KMOD_NUM);
  const bool alt = (mods & KMOD_ALT) != 0;
  // Low word is a repeat count of 1, bits 16 to 22 the scan code without its top bit, which
  // becomes the extended flag. The up arrow, 0xC8, gives 0x48 in those bits plus KEYDATA_EXTENDED.
  uint32_t data = 1u | static_cast<uint32_t>(scan & 0x7F) << 16;
  if (scan & 0x80) data |= KEYDATA_EXTENDED;
  if (alt) data |= KEYDATA_ALT;
  uint32_t message;
  if (down) {
    if (k.repeat) data |= KEYDATA_PREVIOUS;
    // Alt and F10 count as system keys by themselves, so testing vk as well keeps them so whatever
    // modifiers the event reports.
    message = (alt || vk == VK_MENU || vk == VK_F10) ? WM_SYSKEYDOWN : WM_KEYDOWN;
    g_lastScan = scan;
  } else {
    // A released key was down before, so both flags are set on every release.
    data |= KEYDATA_PREVIOUS | KEYDATA_UP;
    message = (alt || vk == VK_MENU || vk == VK_F10) ? WM_SYSKEYUP : WM_KEYUP;
  }
  deliver(w, message, vk, static_cast<intptr_t>(data));
  if (down) {
    uint32_t ch = control_char(vk, mods, k.keysym.sym);
    // The key message may have made the proc destroy the window, so w is looked up again before
    // the character is sent.
    if (ch && window_exists(w)) deliver(w, alt ? WM_SYSCHAR : WM_CHAR, ch, static_cast<intptr_t>(data));
  }
}

// Decodes the UTF-8 text and sends one WM_CHAR per UTF-16 unit. The event has no key of its own,
// so the scan code of the last key down is used.
void deliver_text(const SDL_TextInputEvent& t) {
  Window* w = find_id(t.windowID);
  if (!w) return;
  const intptr_t data = static_cast<intptr_t>(1u | static_cast<uint32_t>(g_lastScan & 0x7F) << 16);
  const unsigned char* s = reinterpret_cast<const unsigned char*>(t.text);
  size_t n = strnlen(t.text, sizeof(t.text));
  size_t i = 0;
  while (i < n) {
    uint32_t c = s[i];
    // The lead byte tells the length: 0xC3 >> 5 is 6, so two bytes. A stray continuation byte
    // gives 0 and ends the loop, as does a sequence that runs past the end of the text.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > n) break;  // malformed text: drop the rest
    if (len > 1) {
      // Keeps the payload bits of the lead byte, then adds six bits per following byte. For C3 A9
      // the mask is 0x1F, leaving 3, and 3 << 6 | 0x29 is 0xE9.
      c &= 0x7Fu >> len;
      bool bad = false;
      for (size_t j = 1; j < len; ++j) {
        if ((s[i + j] & 0xC0) != 0x80) bad = true;
        c = c << 6 | (s[i + j] & 0x3F);
      }
      if (bad) break;
    }
    i += len;
    if (c >= 0x10000) {  // two UTF-16 units
      // Splits the remaining 20 bits into two halves of ten: 0x1F600 becomes 0xF600, whose halves
      // 0x3D and 0x200 give 0xD83D and 0xDE00.
      c -= 0x10000;
      deliver(w, WM_CHAR, 0xD800 + (c >> 10), data);
      deliver(w, WM_CHAR, 0xDC00 + (c & 0x3FF), data);
    } else {
      deliver(w, WM_CHAR, c, data);
    }
    // A handler may destroy the window on any character; the rest of the text then has nowhere to
    // go.
    if (!window_exists(w)) return;
  }
}

// One SDL event can become two messages. Gaining focus tells the application before the window,
// and losing it runs in the reverse order.
void deliver_window_event(const SDL_WindowEvent& e) {
  Window* w = find_id(e.windowID);
  if (!w) return;
  switch (e.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      deliver(w, WM_ACTIVATEAPP, 1, 0);
      // The high word of wParam tells whether the window is minimized, the low word whether it
      // becomes active.
      deliver(w, WM_ACTIVATE, WA_ACTIVE | (window_minimized(w) ? 1u << 16 : 0u), 0);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      deliver(w, WM_ACTIVATE, WA_INACTIVE, 0);
      deliver(w, WM_ACTIVATEAPP, 0, 0);
      break;
    case SDL_WINDOWEVENT_MINIMIZED:
      deliver(w, WM_SIZE, SIZE_MINIMIZED, 0);
      deliver(w, WM_ACTIVATE, WA_INACTIVE | 1u << 16, 0);
      break;
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED:
    // SDL reports SIZE_CHANGED for every change of size, whether by the user or by a call, so its
    // RESIZED event needs no case: handling both would send WM_SIZE twice. The size is asked from
    // the window, since MAXIMIZED and RESTORED carry none.
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
      int cw = 0, ch = 0;
      window_client_size(w, &cw, &ch);
      deliver(w, WM_SIZE, e.event == SDL_WINDOWEVENT_MAXIMIZED ? SIZE_MAXIMIZED : SIZE_RESTORED, make_lparam(cw, ch));
      break;
    }
    case SDL_WINDOWEVENT_MOVED:
      deliver(w, WM_MOVE, 0, make_lparam(e.data1, e.data2));
      break;
    case SDL_WINDOWEVENT_EXPOSED:
      deliver(w, WM_PAINT, 0, 0);
      break;
    case SDL_WINDOWEVENT_CLOSE:
      deliver(w, WM_CLOSE, 0, 0);
      break;
    default:
      break;
  }
}

// Mouse events that SDL makes up from touches are skipped, and so are buttons other than left,
// right and middle. Only the second click of a run is a double click; a third, with clicks at 3,
// is a plain press again.
void deliver_mouse_button(const SDL_MouseButtonEvent& b, bool down) {
  Window* w = find_id(b.windowID);
  if (!w || b.which == SDL_TOUCH_MOUSEID) return;
  uint32_t message;
  switch (b.button) {
    case SDL_BUTTON_LEFT: message = down ? (b.clicks == 2 ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN) : WM_LBUTTONUP; break;
    case SDL_BUTTON_RIGHT: message = down ? (b.clicks == 2 ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN) : WM_RBUTTONUP; break;
    case SDL_BUTTON_MIDDLE: message = down ? (b.clicks == 2 ? WM_MBUTTONDBLCLK : WM_MBUTTONDOWN) : WM_MBUTTONUP; break;
    default: return;
  }
  // The flags describe the buttons after this change, as SDL's state does by now.
  uint32_t buttons = SDL_GetMouseState(nullptr, nullptr);
  const uint32_t mask = SDL_BUTTON(b.button);
  // Forces this button's own bit to match the event. When press and release are both queued, SDL's
  // state may already show the button up while the press is being delivered.
  buttons = down ? (buttons | mask) : (buttons & ~mask);
  deliver(w, message, mk_flags(buttons), make_lparam(b.x, b.y));
}

}  // namespace

// The first use starts SDL and later ones only raise the count. Each successful call needs one
// video_quit.
bool video_init() {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  if (g_videoUses > 0) {
    ++g_videoUses;
    return true;
  }
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Without this SDL queues SDL_QUIT when the last window closes, and pump_message would report
  // that as the end of the program. Here the answer to WM_CLOSE decides.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  const bool noDisplay = !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY");
  // With no display server announced the dummy driver is asked for at once, unless the environment
  // names a driver.
  if ((!driver || !*driver) && noDisplay) SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    // A display that cannot be opened still leaves the game runnable without a screen.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return false;
  }
  const char* current = SDL_GetCurrentVideoDriver();
  // Asks SDL which driver really started, so a dummy driver chosen through the environment counts
  // as headless too.
  g_headless = current && std::strcmp(current, "dummy") == 0;
  // The event type is registered once and kept over later stops and starts of video.
  if (g_messageEvent == 0) g_messageEvent = SDL_RegisterEvents(1);
  g_videoUses = 1;
  return g_messageEvent != static_cast<uint32_t>(-1);
}

void video_quit() {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  if (g_videoUses <= 0) return;
  if (--g_videoUses == 0) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

bool video_headless() { return g_headless; }

// Takes one video use for the window, which window_destroy gives back. A width or height of zero
// or less becomes 1.
Window* window_create(const char* title, int x, int y, int width, int height, uint32_t flags, WindowProc proc,
                      void* userData) {
  if (!video_init()) return nullptr;
  uint32_t sdlFlags = SDL_WINDOW_OPENGL;
  if (flags & WINDOW_FULLSCREEN) sdlFlags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  // Fullscreen windows are not marked borderless as well; that flag is for plain windows without
  // WINDOW_BORDER.
  if (!(flags & WINDOW_BORDER) && !(flags & WINDOW_FULLSCREEN)) sdlFlags |= SDL_WINDOW_BORDERLESS;
  if (flags & WINDOW_HIDDEN) sdlFlags |= SDL_WINDOW_HIDDEN;
  if (flags & WINDOW_RESIZABLE) sdlFlags |= SDL_WINDOW_RESIZABLE;
  if (width <= 0) width = 1;
  if (height <= 0) height = 1;
  const int px = x == WINDOW_CENTRED ? static_cast<int>(SDL_WINDOWPOS_CENTERED) : x;
  const int py = y == WINDOW_CENTRED ? static_cast<int>(SDL_WINDOWPOS_CENTERED) : y;
  SDL_Window* sdl = SDL_CreateWindow(title ? title : "", px, py, width, height, sdlFlags);
  if (!sdl && (sdlFlags & SDL_WINDOW_OPENGL)) {
    // Without an OpenGL-capable display a plain window still serves input and messages.
    sdl = SDL_CreateWindow(title ? title : "", px, py, width, height, sdlFlags & ~SDL_WINDOW_OPENGL);
  }
  if (!sdl) {
    // Gives back the use taken above, since no window will exist to hold it.
    video_quit();
    return nullptr;
  }
  Window* w = new Window{sdl, SDL_GetWindowID(sdl), proc, userData, {}};
  std::snprintf(w->title, sizeof(w->title), "%s", title ? title : "");
  {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    g_windows.push_back(w);
  }
  // Sent only once the window is in the list, so the proc can already use the other window
  // functions on it.
  deliver(w, WM_CREATE, 0, 0);
  return w;
}

void window_destroy(Window* w) {
  if (!window_exists(w)) return;
  // The proc gets WM_DESTROY while the window is still listed and its user data can still be read.
  // After it the window leaves the list, and only then is it freed.
  deliver(w, WM_DESTROY, 0, 0);
  {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    for (size_t i = 0; i < g_windows.size(); ++i)
      if (g_windows[i] == w) {
        g_windows.erase(g_windows.begin() + static_cast<long>(i));
        break;
      }
  }
  SDL_DestroyWindow(w->sdl);
  delete w;
  video_quit();
}

// Compares the pointer with the list without following it, so it can be asked about a window that
// has already been freed.
bool window_exists(Window* w) {
  if (!w) return false;
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  for (Window* x : g_windows)
    if (x == w) return true;
  return false;
}

uint32_t window_sdl_id(Window* w) { return window_exists(w) ? w->id : 0; }

void* window_userdata(Window* w) { return window_exists(w) ? w->userData : nullptr; }

void window_set_proc(Window* w, WindowProc proc) {
  if (window_exists(w)) w->proc = proc;
}

// What happens to messages a proc does not handle itself: WM_CLOSE destroys the window, so w may
// be gone on return, and system commands act on it. The rest are ignored with a result of 0.
intptr_t window_default_proc(Window* w, uint32_t message, uintptr_t wParam, intptr_t) {
  switch (message) {
    case WM_CLOSE:
      window_destroy(w);
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits are not part of the command, so 0xF032 is matched as 0xF030.
      switch (wParam & 0xFFF0) {
        case SC_MINIMIZE: window_minimize(w); break;
        case SC_RESTORE: window_restore(w); break;
        case SC_MAXIMIZE:
          if (window_exists(w)) SDL_MaximizeWindow(w->sdl);
          break;
        // Goes back through the window's own proc, which can thus refuse to close.
        case SC_CLOSE: send_message(w, WM_CLOSE, 0, 0); break;
        default: break;
      }
      return 0;
    default:
      return 0;
  }
}

bool window_client_size(Window* w, int* width, int* height) {
  if (!window_exists(w)) return false;
  int cw = 0, ch = 0;
  SDL_GetWindowSize(w->sdl, &cw, &ch);
  if (width) *width = cw;
  if (height) *height = ch;
  return true;
}

bool window_client_origin(Window* w, int* x, int* y) {
  if (!window_exists(w)) return false;
  int cx = 0, cy = 0;
  SDL_GetWindowPosition(w->sdl, &cx, &cy);
  if (x) *x = cx;
  if (y) *y = cy;
  return true;
}

// Moves the window in any case, but resizes it only when both sizes are positive, so zeros mean
// "move only".
void window_place(Window* w, int x, int y, int width, int height) {
  if (!window_exists(w)) return;
  if (width > 0 && height > 0) SDL_SetWindowSize(w->sdl, width, height);
  SDL_SetWindowPosition(w->sdl, x, y);
}

void window_raise(Window* w) {
  if (window_exists(w)) SDL_RaiseWindow(w->sdl);
}
void window_minimize(Window* w) {
  if (window_exists(w)) SDL_MinimizeWindow(w->sdl);
}
void window_restore(Window* w) {
  if (window_exists(w)) SDL_RestoreWindow(w->sdl);
}
bool window_minimized(Window* w) {
  return window_exists(w) && (SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_MINIMIZED);
}
bool window_has_focus(Window* w) {
  return window_exists(w) && (SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_INPUT_FOCUS);
}
void window_set_title(Window* w, const char* title) {
  if (!window_exists(w)) return;
  std::snprintf(w->title, sizeof(w->title), "%s", title ? title : "");
  SDL_SetWindowTitle(w->sdl, w->title);
}
void window_grab_keyboard(Window* w, bool on) {
  if (!window_exists(w)) return;
  SDL_SetHint(SDL_HINT_GRAB_KEYBOARD, on ? "1" : "0");
  SDL_SetWindowKeyboardGrab(w->sdl, on ? SDL_TRUE : SDL_FALSE);
}
// First exact match in order of creation. Stored titles end at 255 bytes, so a longer one is never
// found.
Window* window_find(const char* title) {
  if (!title) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  for (Window* w : g_windows)
    if (std::strcmp(w->title, title) == 0) return w;
  return nullptr;
}

// Takes a video use just for the question, so it also works before any window exists. On failure
// the outputs are left untouched.
bool desktop_size(int* width, int* height) {
  if (!video_init()) return false;
  SDL_DisplayMode mode;
  bool ok = SDL_GetDesktopDisplayMode(0, &mode) == 0;
  if (ok) {
    if (width) *width = mode.w;
    if (height) *height = mode.h;
  }
  video_quit();
  return ok;
}

bool desktop_work_area(int* x, int* y, int* width, int* height) {
  if (!video_init()) return false;
  SDL_Rect r;
  bool ok = SDL_GetDisplayUsableBounds(0, &r) == 0;
  if (ok) {
    if (x) *x = r.x;
    if (y) *y = r.y;
    if (width) *width = r.w;
    if (height) *height = r.h;
  }
  video_quit();
  return ok;
}

// The wish is recorded even when video is not running, and cursor_visible reports that record; SDL
// is told only while video is in use.
void cursor_show(bool show) {
  g_cursorShown = show;
  if (g_videoUses > 0) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}
bool cursor_visible() { return g_cursorShown; }

void cursor_warp(Window* w, int x, int y) {
  ++g_warps;
  g_warpX = x;
  g_warpY = y;
  // The dummy driver has no pointer; warping it would only feed motion back into the queue.
  if (!g_headless && window_exists(w)) SDL_WarpMouseInWindow(w->sdl, x, y);
}

int cursor_warps(int* x, int* y) {
  if (x) *x = g_warpX;
  if (y) *y = g_warpY;
  return g_warps;
}

// Screen position less the window's origin: a pointer at 500,300 over a window at 100,50 gives
// 400,250. The result is negative, or larger than the window, when the pointer is outside it.
bool cursor_position(Window* w, int* x, int* y) {
  if (!window_exists(w)) return false;
  int gx = 0, gy = 0, wx = 0, wy = 0;
  SDL_GetGlobalMouseState(&gx, &gy);
  SDL_GetWindowPosition(w->sdl, &wx, &wy);
  if (x) *x = gx - wx;
  if (y) *y = gy - wy;
  return true;
}

void screensaver_allow(bool on) {
  if (on)
    SDL_EnableScreenSaver();
  else
    SDL_DisableScreenSaver();
}
bool screensaver_allowed() { return SDL_IsScreenSaverEnabled() == SDL_TRUE; }

bool keylock_state(int kind) {
  const SDL_Keymod mods = SDL_GetModState();
  switch (kind) {
    case 0: return mods & KMOD_CAPS;
    case 1: return mods & KMOD_NUM;
    case 2: return mods & KMOD_SCROLL;
    default: return false;
  }
}

// Changes SDL's idea of the modifiers only, not the keyboard or its lights. Kinds are numbered as
// in keylock_state, and others are ignored.
void keylock_set(int kind, bool on) {
  const SDL_Keymod bit = kind == 0 ? KMOD_CAPS : kind == 1 ? KMOD_NUM : kind == 2 ? KMOD_SCROLL : KMOD_NONE;
  if (bit == KMOD_NONE) return;
  int mods = SDL_GetModState();
  mods = on ? (mods | bit) : (mods & ~bit);
  SDL_SetModState(static_cast<SDL_Keymod>(mods));
}

// Queues the message for a later pump_message. False when video was never started or SDL does not
// take the event.
bool post_message(Window* w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (g_messageEvent == 0 || g_messageEvent == static_cast<uint32_t>(-1)) return false;
  SDL_Event e;
  SDL_zero(e);
  e.type = g_messageEvent;
  // The id is stored and not the pointer, so a message whose window is destroyed before it is
  // pumped finds no window and is dropped.
  e.user.windowID = window_exists(w) ? w->id : 0;
  e.user.code = static_cast<int32_t>(message);
  e.user.data1 = reinterpret_cast<void*>(wParam);
  e.user.data2 = reinterpret_cast<void*>(lParam);
  return SDL_PushEvent(&e) == 1;
}

intptr_t send_message(Window* w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return window_exists(w) ? deliver(w, message, wParam, lParam) : 0;
}

void post_quit(int code) { post_message(nullptr, WM_QUIT, static_cast<uintptr_t>(code), 0); }

// Handles at most one event. Returns 0 when none came, 1 when one was taken, even if it led to no
// message, and -1 for a quit, which goes to the caller and not to a proc.
int pump_message(bool wait, int timeoutMs, int* quitCode) {
  if (g_videoUses <= 0) return 0;
  SDL_Event e;
  int got = wait ? SDL_WaitEventTimeout(&e, timeoutMs) : SDL_PollEvent(&e);
  if (!got) return 0;
  // Input tracking sees each event first, including those that no window receives.
  input_observe_event(&e);
  if (e.type == g_messageEvent) {
    const uint32_t message = static_cast<uint32_t>(e.user.code);
    if (message == WM_QUIT) {
      if (quitCode) *quitCode = static_cast<int>(reinterpret_cast<uintptr_t>(e.user.data1));
      return -1;
    }
    deliver(find_id(e.user.windowID), message, reinterpret_cast<uintptr_t>(e.user.data1),
            reinterpret_cast<intptr_t>(e.user.data2));
    return 1;
  }
  switch (e.type) {
    case SDL_QUIT:
      if (quitCode) *quitCode = 0;
      return -1;
    case SDL_KEYDOWN: deliver_key(e.key, true); break;
    case SDL_KEYUP: deliver_key(e.key, false); break;
    case SDL_TEXTINPUT: deliver_text(e.text); break;
    case SDL_MOUSEMOTION:
      if (e.motion.which != SDL_TOUCH_MOUSEID)
        deliver(find_id(e.motion.windowID), WM_MOUSEMOVE, mk_flags(e.motion.state), make_lparam(e.motion.x, e.motion.y));
      break;
    case SDL_MOUSEBUTTONDOWN: deliver_mouse_button(e.button, true); break;
    case SDL_MOUSEBUTTONUP: deliver_mouse_button(e.button, false); break;
    case SDL_MOUSEWHEEL: {
      Window* w = find_id(e.wheel.windowID);
      int notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
      int gx = 0, gy = 0;
      const uint32_t buttons = SDL_GetGlobalMouseState(&gx, &gy);
      // The high word holds 120 per notch as a signed 16-bit value: one notch back is -120, stored
      // as 0xFF88. Unlike the other mouse messages, this one carries screen coordinates.
      const uintptr_t wParam = (static_cast<uintptr_t>(static_cast<uint16_t>(notches * 120)) << 16) | mk_flags(buttons);
      deliver(w, WM_MOUSEWHEEL, wParam, make_lparam(gx, gy));
      break;
    }
    case SDL_WINDOWEVENT: deliver_window_event(e.window); break;
    default: break;
  }
  return 1;
}

namespace {

// A folder only this user can enter: a directory of ours with no access for anyone else, made so when
// it is missing. A folder that others may enter (or replace) is refused: a lock there could be taken or
// removed by another user.
bool private_folder(const char* path) {
  struct stat st;
  // lstat does not follow links, so a symbolic link in place of the folder fails the directory
  // test below.
  if (::lstat(path, &st) != 0) {
    if (errno != ENOENT || ::mkdir(path, 0700) != 0) return false;
    if (::lstat(path, &st) != 0) return false;
  }
  // Any permission bit for group or others refuses the folder: 0755 & 077 leaves 055, while 0700
  // leaves 0.
  return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

// The user's runtime folder, or else a folder of the game's own under the user's cache folder; never a
// shared temporary folder.
bool lock_folder(char* out, size_t size) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A relative or empty value is passed over, as is one that does not fit or is not private; the
  // cache folder is tried next.
  if (runtime != nullptr && runtime[0] == '/') {
    const int n = std::snprintf(out, size, "%s", runtime);
    if (n > 0 && static_cast<size_t>(n) < size && private_folder(out)) return true;
  }
  char cache[512];
  const char* xdgCache = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  int n = -1;
  if (xdgCache != nullptr && xdgCache[0] == '/') n = std::snprintf(cache, sizeof cache, "%s", xdgCache);
  else if (home != nullptr && home[0] == '/') n = std::snprintf(cache, sizeof cache, "%s/.cache", home);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof cache) return false;
  struct stat st;
  // The cache folder may be a link and need not be private, because only the game's folder inside
  // it is checked. Just the last level is created, so its parent must exist.
  if (::stat(cache, &st) != 0 && (errno != ENOENT || ::mkdir(cache, 0700) != 0)) return false;
  n = std::snprintf(out, size, "%s/zevo-football", cache);
  return n > 0 && static_cast<size_t>(n) < size && private_folder(out);
}

}  // namespace

// Builds folder/name.uid.lock; path can be used only when the result is true. Names that differ
// only in replaced characters share a lock: "a b" and "a-b" both become "a_b". So do names with
// the same first 127 bytes.
bool single_instance_path(const char* name, char* path, int size) {
  if (!name || !*name || !path || size <= 0) return false;
  path[0] = '\0';
  char dir[512];
  if (!lock_folder(dir, sizeof dir)) return false;
  // The name becomes part of a file name: keep letters and digits only, so that no name can point
  // the lock anywhere else.
  char safe[128];
  size_t n = 0;
  for (const char* p = name; *p && n + 1 < sizeof(safe); ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    safe[n++] = ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) ? static_cast<char>(c) : '_';
  }
  safe[n] = 0;
  int len = std::snprintf(path, static_cast<size_t>(size), "%s/%s.%u.lock", dir, safe, static_cast<unsigned>(getuid()));
  return len > 0 && len < size;
}

// Returns 1 when this process holds the lock, 0 when another holder has it and -1 when it could
// not be tried. A lock already held gives 1 whatever name is passed.
int single_instance_lock(const char* name) {
  if (g_lockFd >= 0) return 1;
  char path[512];
  if (!single_instance_path(name, path, sizeof(path))) return -1;
  // Close-on-exec keeps a started program from inheriting the descriptor and, with it, the lock.
  int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first because close may change errno.
    int err = errno;
    ::close(fd);
    return err == EWOULDBLOCK ? 0 : -1;
  }
  g_lockFd = fd;
  return 1;
}

// Closing the descriptor releases the lock, as the end of the process would. The file stays, which
// does no harm: the lock counts, not the file. Removing it could let two processes lock two
// different files of the same name.
void single_instance_unlock() {
  if (g_lockFd < 0) return;
  ::close(g_lockFd);
  g_lockFd = -1;
}

}  // namespace host
