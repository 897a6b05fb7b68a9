// The game's main window as the platform keeps it: one main-window record, a sorted table of message
// handlers the window procedure dispatches to, default handlers that turn window messages into
// platform state (the key ring, the held-key table, the mouse with its clip rectangle, the active
// flag), the system-key filter, screen-saver control and the single-instance check.
//
// On Linux the window is an SDL2 window of the window host layer; "keyboard hooks" filter the system
// key combinations that reach the game's own window (with the keyboard grabbed in full screen), since
// nothing can intercept keys for the whole desktop.
#pragma once

#include <cstdint>

#include "host/window/window.h"

typedef host::Window* WINHANDLE;

struct MAINWINDOW {
  int32_t width, height;   // client size
  int32_t reserved;
  WINHANDLE hwnd;          // null when none
  void* userData;
  int32_t fullScreen;
  int32_t x, y;            // client origin on the screen (0, 0 in full screen)
  uint8_t own;             // 1 when the platform created the window
};

// A message handler: returns 1 when it handled the message (the window procedure then returns
// *result); anything else lets default processing run as well.
typedef int (*WINHANDLER)(MAINWINDOW* record, WINHANDLE hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam,
                          intptr_t* result);
typedef void (*WINCHANGEDHOOK)();
typedef void (*WINQUITHOOK)();
// The system-key filter: non-zero blocks the key combination (modifier scan code, key).
typedef int (*WINKEY_FILTER)(int modifier, int key);
// Key-code-to-character translation used for ring entries that hold only a scan code.
typedef int (*WINKEY_TRANSLATOR)(int scan);

constexpr int WIN_MAX_HANDLERS = 128;
constexpr uint32_t WIN_MSG_CLOSEREQUEST = 0x466;  // platform close request for its own window
constexpr int WINKEY_RING = 32;

// Dispatch
bool windispatchmessage(WINHANDLE hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t* result);
intptr_t winproc(WINHANDLE hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam);
int winsethandler(uint32_t message, WINHANDLER handler);
WINHANDLER wingethandler(uint32_t message);
int winhandlercount();
void winenabledispatch();
void windisabledispatch();
void winpostmessage(uint32_t message, intptr_t lParam, uintptr_t wParam, int notify);

// Window
void setmainwindow(WINHANDLE hwnd, void* userData, int fullScreen);
// Creates and owns a window on the calling thread (SDL keeps video on one thread); winpump runs its
// message loop. Returns null on failure.
WINHANDLE openmainwindow(int width, int height, int fullScreen);
// Delivers the pending messages of a platform-created window; false once it is gone.
bool winpump();
void winrelease();
void winplace(int x, int y, int width, int height);
// The screen rectangle the game draws in (the graphics library gives its display's after it opened a
// device in a window of its own): the main-window record takes it, the window itself does not move.
void setscreenrect(int x, int y, int width, int height);
void wincentre(int width, int height);
WINHANDLE getmainwindow();
void* getmainwindowdata();
MAINWINDOW* getmainwindowrecord();
bool winisactive();
bool winhasclass();
bool winsingleinstance(const char* name, bool exitIfRunning);
void winsetchangedhook(WINCHANGEDHOOK hook);
int winchangedcount();
void winsetquithook(WINQUITHOOK hook);
// A 128-entry scan-code remap table (null: none) and raw-key mode (keys pushed as scan codes only).
void winsetremap(const uint8_t* table);
void winsetrawkeys(bool on);
bool winhooksinstalled();

// Keys
void WINKEY_init(int size);
void WINKEY_push(uint16_t code, uint8_t scan);
int WINKEY_get();
int WINKEY_peek();
int WINKEY_translate(uint32_t message, uintptr_t virtualKey);
void WINKEY_setfilter(int altCombinations, WINKEY_FILTER filter);
void WINKEY_clearfilter();
void WINKEY_settranslator(WINKEY_TRANSLATOR translator);
bool WINKEY_isheld(int scan);

// Mouse
void WINMOUSE_update(int x, int y, int buttons);
void WINMOUSE_setpos(int x, int y);
void WINMOUSE_get(int* buttons, int* x, int* y);
void WINMOUSE_setclip(int minX, int minY, int maxX, int maxY);
void WINMOUSE_reset();

// Lock keys and the screen saver
void KEYLOCK_set(int kind, int on);
void KEYLOCK_numoff();
void SYS_setsaver(int on);
void SYS_restoresaver();
