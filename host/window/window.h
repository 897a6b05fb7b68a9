// The window layer: SDL2 windows that deliver classic window messages to a window procedure.
//
// SDL events are turned into messages with the usual numbers and packing (key messages carry the
// repeat count in lParam bits 0-15, the scan code in bits 16-22, the extended-key flag in bit 24 and
// the Alt flag in bit 29; mouse messages carry the client point in lParam and the MK_ flags in wParam;
// typed text arrives as WM_CHAR). With no display (DISPLAY and WAYLAND_DISPLAY unset) or with
// SDL_VIDEODRIVER=dummy, SDL's dummy video driver is used and everything works without a screen.
#pragma once

#include <cstdint>

namespace host {

// Message numbers.
enum : uint32_t {
  WM_NULL = 0x0000, WM_CREATE = 0x0001, WM_DESTROY = 0x0002, WM_MOVE = 0x0003, WM_SIZE = 0x0005,
  WM_ACTIVATE = 0x0006, WM_PAINT = 0x000F, WM_CLOSE = 0x0010, WM_QUIT = 0x0012, WM_ERASEBKGND = 0x0014,
  WM_SETTINGCHANGE = 0x001A, WM_ACTIVATEAPP = 0x001C, WM_KEYDOWN = 0x0100, WM_KEYUP = 0x0101,
  WM_CHAR = 0x0102, WM_SYSKEYDOWN = 0x0104, WM_SYSKEYUP = 0x0105, WM_SYSCHAR = 0x0106,
  WM_SYSCOMMAND = 0x0112, WM_MOUSEMOVE = 0x0200, WM_LBUTTONDOWN = 0x0201, WM_LBUTTONUP = 0x0202,
  WM_LBUTTONDBLCLK = 0x0203, WM_RBUTTONDOWN = 0x0204, WM_RBUTTONUP = 0x0205, WM_RBUTTONDBLCLK = 0x0206,
  WM_MBUTTONDOWN = 0x0207, WM_MBUTTONUP = 0x0208, WM_MBUTTONDBLCLK = 0x0209, WM_MOUSEWHEEL = 0x020A,
  WM_POWERBROADCAST = 0x0218, WM_USER = 0x0400,
};
enum : uint32_t { MK_LBUTTON = 0x1, MK_RBUTTON = 0x2, MK_SHIFT = 0x4, MK_CONTROL = 0x8, MK_MBUTTON = 0x10 };
enum : uint32_t { SC_MINIMIZE = 0xF020, SC_MAXIMIZE = 0xF030, SC_CLOSE = 0xF060, SC_RESTORE = 0xF120 };
enum : uint32_t { WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2 };
enum : uint32_t { SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2 };
constexpr intptr_t BROADCAST_QUERY_DENY = 0x424D5144;

constexpr uint32_t KEYDATA_EXTENDED = 1u << 24;
constexpr uint32_t KEYDATA_ALT = 1u << 29;
constexpr uint32_t KEYDATA_PREVIOUS = 1u << 30;
constexpr uint32_t KEYDATA_UP = 1u << 31;

inline uint32_t lo_word(uintptr_t v) { return static_cast<uint32_t>(v & 0xFFFF); }
inline uint32_t hi_word(uintptr_t v) { return static_cast<uint32_t>((v >> 16) & 0xFFFF); }
inline intptr_t make_lparam(int lo, int hi) {
  return static_cast<intptr_t>((static_cast<uint32_t>(lo) & 0xFFFF) | (static_cast<uint32_t>(hi) & 0xFFFF) << 16);
}

struct Window;

// The window procedure: the return value is the message's result.
typedef intptr_t (*WindowProc)(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Starts SDL video (idempotent, counted). Picks the dummy driver when there is no display.
bool video_init();
void video_quit();
bool video_headless();

enum : uint32_t {
  WINDOW_FULLSCREEN = 0x1,  // a borderless window covering the desktop
  WINDOW_BORDER = 0x2,      // caption and frame
  WINDOW_HIDDEN = 0x4,
  WINDOW_RESIZABLE = 0x8,
};

// Creates a window whose client area is width x height at client position (x, y) (centred when x or
// y is WINDOW_CENTRED). The procedure gets WM_CREATE before this returns. Null on failure.
constexpr int WINDOW_CENTRED = -0x7FFF;
Window* window_create(const char* title, int x, int y, int width, int height, uint32_t flags,
                      WindowProc proc, void* userData);
// Sends WM_DESTROY and destroys the window.
void window_destroy(Window* window);
bool window_exists(Window* window);
void* window_userdata(Window* window);
void window_set_proc(Window* window, WindowProc proc);
// The default processing of a message nobody handled.
intptr_t window_default_proc(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

bool window_client_size(Window* window, int* width, int* height);
bool window_client_origin(Window* window, int* x, int* y);
// Moves the client area to (x, y) and sizes it.
void window_place(Window* window, int x, int y, int width, int height);
void window_raise(Window* window);
void window_minimize(Window* window);
void window_restore(Window* window);
bool window_minimized(Window* window);
bool window_has_focus(Window* window);
void window_set_title(Window* window, const char* title);
// Grabs the keyboard (system key combinations come to the window) while on.
void window_grab_keyboard(Window* window, bool on);
// Finds a window of this process by title.
Window* window_find(const char* title);

// Desktop size and the usable work area.
bool desktop_size(int* width, int* height);
bool desktop_work_area(int* x, int* y, int* width, int* height);

// Cursor: visibility, position relative to a window's client area.
void cursor_show(bool show);
bool cursor_visible();
void cursor_warp(Window* window, int x, int y);
bool cursor_position(Window* window, int* x, int* y);

// Screen saver and display power-off (one setting under SDL).
void screensaver_allow(bool on);
bool screensaver_allowed();

// Lock-key states as the window layer knows them (0 caps, 1 num, 2 scroll).
bool keylock_state(int kind);
void keylock_set(int kind, bool on);

// Messages: posted ones queue behind pending events; sent ones call the procedure at once.
bool post_message(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
intptr_t send_message(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
void post_quit(int code);

// Takes the next event off the queue and delivers it as messages to its window's procedure (one
// event can make several messages). Returns 1 when something was delivered, 0 when the queue was
// empty (or, with wait, after timeoutMs), -1 when a quit message was taken (the code in *quitCode).
int pump_message(bool wait, int timeoutMs, int* quitCode);

// Single instance: takes an exclusive lock file named after the name (non-alphanumeric characters
// replaced) in a folder private to the user: $XDG_RUNTIME_DIR when it is one, else "zevo-football"
// under $XDG_CACHE_HOME (or ~/.cache), made when missing. 1 taken, 0 held by another process, -1 error
// (no private folder, or the file cannot be made).
int single_instance_lock(const char* name);
void single_instance_unlock();

}  // namespace host

namespace host {
// The lock file single_instance_lock uses for a name (for tests and diagnostics).
bool single_instance_path(const char* name, char* path, int size);
// The last point the cursor was warped to and how many warps there were (the dummy driver has no
// cursor to look at).
int cursor_warps(int* x, int* y);
// SDL's id of the window (0 when none), for code that pushes SDL events at it.
uint32_t window_sdl_id(Window* window);
}  // namespace host
