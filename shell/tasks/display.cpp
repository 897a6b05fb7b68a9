/*
 * Picks resolution and render quality from the machine's abilities, applies them to the renderer
 * and input, and looks after the main window, its cursor and its focus. Probing fills the mode
 * table and capability record; the choosers turn those into option tunables;
 * SHELL_selectDisplayMode turns the resolution option into video slots, and SHELL_applyDisplay
 * puts one slot into effect. Probe before SHELL_applySystemSettings, since its choices read the
 * probed state. That call also registers the focus task, which holds up its caller while the game
 * is inactive and tells the registered callbacks about each change.
 */
#include "shell/tasks/display.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "foundation/system/video_mode.h"
#include "foundation/tunables/game_keys.h"
#include "host/os/clock.h"
#include "host/os/memory.h"
#include "host/window/window.h"
#include "platform/core/cpu.h"
#include "platform/core/sys.h"
#include "platform/core/timer.h"
#include "platform/file/asyncfile.h"
#include "platform/input/input.h"
#include "platform/memory/mem.h"
#include "platform/window/window.h"
#include "shell/language/language.h"
#include "shell/tasks/matchframe.h"
#include "audio/game/interface.h"
#include "audio/lib/interface.h"
#include "gui/interface.h"
#include "match/interface.h"
#include "online/interface.h"
#include "presentation/interface.h"
#include "scene/interface.h"
#include "screens/interface.h"
#include "foundation/tunables/mirelin.h"
#include "foundation/system/debugstats.h"
#include "foundation/system/mainloop_access.h"

namespace {

constexpr const char* kWindowTitle = "Zevo Football";

SHELL_DISPLAYMODE g_modes[SHELL_DISPLAYMODES];
SHELL_DISPLAYCAPS g_caps;

// Slot 0 is the one FE_applyDisplay applies and slot 1 the one BE_applyDisplay reads.
// SHELL_selectDisplayMode rewrites both; slot 2 keeps its 800x600.
SHELL_VIDEOMODE g_slots[SHELL_VIDEOSLOTS] = {
    {640, 480, 32, 2, 1}, {640, 480, 32, 2, 1}, {800, 600, 32, 2, 1}};
SHELL_VIDEOMODE g_current = {640, 480, 32, 2, 1};
bool g_vsync = false;

// Zero in either forced value means that the real machine is measured; see SHELL_setMachine.
uint32_t g_forcedMHz = 0;
uint32_t g_forcedPhysicalMB = 0;

// Entries 0 to g_focusCount - 1 are in use, in the order they were added; removal closes the gap
// so that this stays true.
SHELL_FOCUSFN g_focusCallbacks[SHELL_FOCUSCALLBACKS];
int g_focusCount = 0;
bool g_focusLost = false;
// The last cursor state asked for. It is stored even without a window, so that applyCursor can put
// it into effect later.
int g_cursorShown = 0;
bool g_gameCursor = false;
bool g_firstDisplay = true;
// Kept for comparison only and not dereferenced, so it may outlive the window it points to.
void* g_lastShown = nullptr;
host::Window* g_window = nullptr;
int g_matchEntries = 0;

SHELL_FOCUSQUERY g_focusQuery = nullptr;
SHELL_MESSAGEWAIT g_messageWait = nullptr;

char g_locale[256];

Mirelin& tunables() { return Mirelin::Instance(); }

// A resolution "<width>x<height>x<depth>", a forced render quality, the vertical sync (3 on, 1 and 2
// off), the gamma option, the resolution option, and the render and focus switches.
Tunable<const char*> kResolution{"RESOLUTION"};
Tunable<int32_t> kRenderQuality{"RENDER_QUALITY"};
Tunable<int32_t> kVsyncMode{"VSYNC_MODE"};
Tunable<int32_t> kGammaOption{"OPTIONS/GAMMA"};
Tunable<int32_t> kResolutionOption{"OPTIONS/RESOLUTION"};
Tunable<int32_t> kNoLossFocus{"NOLOSSFOCUS", 0, "the game runs on when its window loses the focus"};
Tunable<int32_t> kHalfSizeTextures{"HALFSIZE_TEXTURES"};
Tunable<int32_t> kForceDirectionalLights{"LIGHTS/FORCE_DIRECTIONAL"};
Tunable<int32_t> kBakedLighting{"RMCONFIG_DATA/BAKED_LIGHTING"};

// Clears every availability flag along with the capabilities, so whoever calls this must mark rows
// available again before a mode is chosen. Until then the searches fall back to row 0.
void initTable() {
  static const int32_t sizes[SHELL_DISPLAYMODES][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 1024}, {1600, 1200}};
  for (int i = 0; i < SHELL_DISPLAYMODES; ++i) g_modes[i] = {0, 0, sizes[i][0], sizes[i][1], 32};
  g_caps = {};
  g_caps.videoMemoryMB = 32;
}

// Fills the table during static initialisation, so its sizes are valid before any probe. It must
// stay below g_modes and g_caps, because objects in one source file are constructed in order of
// definition.
struct TableInit {
  TableInit() { initTable(); }
} g_tableInit;

// Compares by cross-multiplying to stay in integers: 1024x768 gives 3072 on both sides, while
// 1280x1024 gives 3840 against 4096 and is rejected.
bool isFourThree(const SHELL_DISPLAYMODE& m) { return m.width * 3 == m.height * 4; }

bool readResolution(int* width, int* height, int* depth) {
  return SHELL_parseResolution(kResolution.Get(), width, height, depth);
}

void setSlot(int slot, const SHELL_DISPLAYMODE& m) {
  g_slots[slot].width = m.width;
  g_slots[slot].height = m.height;
  g_slots[slot].bitsPerPixel = m.bitsPerPixel;
}

void applyCursor() { SHELL_showCursor(g_cursorShown); }

// A missing window counts as active; otherwise SHELL_focusTask would treat a run without a window
// as lost focus.
bool defaultIsActive() {
  if (!g_window || !host::window_exists(g_window)) return true;  // nothing to wait for
  return winisactive() || host::window_has_focus(g_window);
}

// Returns -1 when the window is gone or the pump reports an end, which makes SHELL_focusTask leave
// its loop; 1 means look at the focus again.
int defaultWaitMessage() {
  if (!g_window || !host::window_exists(g_window)) return -1;
  int code = 0;
  return host::pump_message(true, 100, &code) < 0 ? -1 : 1;
}

// Skipped when a message-wait hook is installed, as the hook then takes the place of the window's
// own pump. The limit of 256 keeps a steady stream of messages from holding up the caller for
// good.
void drainMessages() {
  if (!g_window || g_messageWait) return;
  int code = 0;
  for (int i = 0; i < 256 && host::pump_message(false, 0, &code) > 0; ++i) {
  }
}

void callFocus(int lost) {
  // A callback may remove itself; walk a copy.
  SHELL_FOCUSFN copy[SHELL_FOCUSCALLBACKS];
  // The count is taken with the copy: a callback removed during the walk is still called this
  // time, and one added during it waits for the next change.
  const int n = g_focusCount;
  std::memcpy(copy, g_focusCallbacks, sizeof(copy));
  for (int i = 0; i < n; ++i)
    if (copy[i]) copy[i](lost, 0);
}

// Runs while g_focusLost is still true, so callbacks that ask SHELL_isFocusLost during the regain
// see true. The window is restored before the callbacks run, and the cursor is put back after
// them.
void focusRegained() {
  if (g_window && host::window_exists(g_window)) {
    host::window_restore(g_window);
    host::window_raise(g_window);
  }
  callFocus(0);
  Audio::OnFocusGained();
  applyCursor();
  // A match in play pauses when the user comes back to it.
  if (!SHELL_mainLoop().FrontEndRunning() && !FE_isLoadingScreenUp() && !GUI_IsOverlayInput() && BE_getFlowState() == 0 &&
      SHELL_mainLoop().ExitCode() == BE_EXIT_RUNNING && !GUI_IsPauseMenuUp() && !NIS_isPlaying()) {
    PauseMenuPayload payload{};
    MATCHEVENT_fire(MEV_MENU_OPEN, &payload);
  }
}

// The window layer's own focus callback.
void windowFocusCallback(int lost, int) {
  if (!g_window || !host::window_exists(g_window)) return;
  MAINWINDOW* record = getmainwindowrecord();
  if (lost) {
    // A full-screen game gets out of the way; a windowed one stays where it is.
    if (record && record->fullScreen) host::window_minimize(g_window);
    WINMOUSE_reset();
  } else {
    host::window_raise(g_window);
    applyCursor();
  }
}

// A close request only asks the main loop to exit; the message still goes on to the dispatcher
// and, if not handled there, to the default procedure. Deactivating the application (wParam 0)
// closes a connected network game at once, without waiting for the focus task.
intptr_t shellWindowProc(host::Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == host::WM_CLOSE) SHELL_mainLoop().RequestExit();
  if (message == host::WM_ACTIVATEAPP && wParam == 0 && NetGame_IsConnected()) NetGame_Close();
  intptr_t result = 0;
  if (windispatchmessage(window, message, wParam, lParam, &result)) return result;
  return host::window_default_proc(window, message, wParam, lParam);
}

void resizeCallback(int width, int height, int windowed) {
  if (!g_window) return;
  (void)windowed;  // the style stays as created; full screen covers the desktop
  host::window_place(g_window, 0, 0, width, height);
  host::window_raise(g_window);
  applyCursor();
}

}  // namespace

// Registered through SYS_atexit by SHELL_applySystemSettings. File work is shut down before any
// heap is destroyed, and heap 0 is left out because the loop starts at 1.
void SHELL_exitCallback() {
  g_focusLost = true;
  ASYNCFILE_shutdown();
  // A heap record that another slot also names (or that owns its memory) is left to the heap module's
  // own exit: destroying it here would clear a record still in use.
  for (int i = 1; i <= 15; ++i) {
    MEM_HEAP* heap = MEM_getheap(i);
    if (!heap || heap->ownMemory) continue;
    bool shared = false;
    // Compares the record with every other slot, heap 0 included, and stops at the first match.
    for (int j = 0; j < MEM_MAXHEAPS && !shared; ++j) shared = j != i && MEM_getheap(j) == heap;
    if (!shared) MEM_destroyheap(i);
  }
  WINMOUSE_reset();
}

// ---------------------------------------------------------------------------------------------------
// Table and machine

SHELL_DISPLAYMODE* SHELL_displayModes() { return g_modes; }
SHELL_DISPLAYCAPS* SHELL_displayCaps() { return &g_caps; }
// Offers every row regardless of the hardware and resets the capabilities to their defaults, with
// 32 MB of video memory.
void SHELL_resetDisplayTable() {
  initTable();
  for (SHELL_DISPLAYMODE& m : g_modes) m.available = 1;
}

// The table is reset first so that nothing from an earlier probe survives, including limits set by
// SHELL_maskModesByMemory.
void SHELL_probeDisplay() {
  initTable();
  SGR_resetCardCaps();
  SGR_probeGraphicsCard();
  if (!SGR_wasCardProbed()) {
    // No card to judge (no display): every row is offered and the video memory is a fixed figure.
    for (SHELL_DISPLAYMODE& m : g_modes) m.available = m.excluded ? 0 : 1;
    g_caps.usable3d = 1;
    g_caps.highEnd = 1;
    g_caps.videoMemoryMB = SHELL_STANDIN_VIDEO_MB;
    g_caps.vsync = 1;
    g_caps.playerShadows = 1;
    return;
  }
  const SGR_CardCaps& card = SGR_getCardCaps();
  const SGR_VideoModeEntry* rows = SGR_getVideoModes();
  // Rows are matched by index, not by size, so the renderer's mode list must have the same order
  // as g_modes and at least as many entries.
  for (int i = 0; i < SHELL_DISPLAYMODES; ++i) {
    g_modes[i].available = rows[i].available;
    g_modes[i].excluded = rows[i].excluded;
  }
  g_caps.usable3d = card.usableAdapter ? 1 : 0;
  g_caps.highEnd = card.shaders ? 1 : 0;
  g_caps.videoMemoryMB = SGR_getProbedVideoMemory();
  g_caps.vsync = card.tripleBufferingAllowed ? 1 : 0;
  g_caps.lowEnd = card.lowEnd ? 1 : 0;
  g_caps.playerShadows = card.playerShadowsAllowed ? 1 : 0;
  g_caps.halfSizeTextures = card.halfSizeTextures ? 1 : 0;
}

// Both CPU calls are treated as Hz and divided down to MHz; CPU_identify is used only when
// CPU_clock64 gives 0.
uint32_t SHELL_processorMHz() {
  if (g_forcedMHz) return g_forcedMHz;
  return static_cast<uint32_t>(CPU_clock64() ? CPU_clock64() / 1000000u : CPU_identify() / 1000000u);
}

uint32_t SHELL_physicalMemoryMB() {
  if (g_forcedPhysicalMB) return g_forcedPhysicalMB;
  const uint64_t mb = host::physical_memory() / (1024u * 1024u);
  return mb > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(mb);
}

// Overrides the measured machine for the choosers. Passing 0 for either value goes back to
// measuring that one.
void SHELL_setMachine(uint32_t processorMHz, uint32_t physicalMemoryMB) {
  g_forcedMHz = processorMHz;
  g_forcedPhysicalMB = physicalMemoryMB;
}

// Only takes rows away, so a repeated call is harmless but more memory does not bring a row back
// without a new probe. Under 17 MB of video memory, or on a low-end card, just row 0 can remain;
// from 17 to 32 MB the rows 1280x1024 and 1600x1200 go. Returns the physical memory in MB.
uint32_t SHELL_maskModesByMemory() {
  const int32_t v = g_caps.videoMemoryMB;
  if (v < 17 || g_caps.lowEnd) {
    for (int i = 1; i < SHELL_DISPLAYMODES; ++i) g_modes[i].available = 0;
  } else if (v <= 32) {
    g_modes[3].available = 0;
    g_modes[4].available = 0;
  }
  const uint32_t p = SHELL_physicalMemoryMB();
  // Small main memory limits the table separately from the card: at 64 MB, at most 640x480 and
  // 800x600 are left even with plenty of video memory.
  if (p <= 70)
    for (int i = 2; i < SHELL_DISPLAYMODES; ++i) g_modes[i].available = 0;
  return p;
}

// Searches from the largest row down, so the first fit is the best one. Row 0 is the fallback even
// if it is not marked available, which gives callers a valid index in every case.
int SHELL_bestModeForHeight(int height) {
  for (int i = SHELL_DISPLAYMODES - 1; i >= 0; --i)
    if (g_modes[i].available == 1 && g_modes[i].bitsPerPixel == 32 && g_modes[i].height <= height) return i;
  return 0;
}

void SHELL_chooseDefaultResolution() {
  // Must come before the search below, which trusts the available flags.
  SHELL_maskModesByMemory();
  int h = 600;
  if (!g_caps.highEnd && SHELL_processorMHz() < 700) h = 480;
  if (g_caps.videoMemoryMB <= 32)
    h = 480;
  else if (g_caps.videoMemoryMB <= 64 && h > 600)
    h = 600;
  if (g_caps.lowEnd) h = 480;
  // With 128 MB of video memory and a high-end card h stays 600 and the search gives row 1,
  // 800x600, if it is available. With 32 MB h drops to 480 and the result is row 0.
  const int row = SHELL_bestModeForHeight(h);
  tunables().SetInt(kResolutionOption.Key(), row);
  tunables().SetInt("OPTIONS/DEFAULTRESOLUTION", row);
}

// Level 0 is for a processor up to 700 MHz, up to 32 MB of video memory or a low-end card; level 2
// needs more than 1300 MHz and a high-end card. For example, 1400 MHz with 64 MB but no highEnd
// starts at 2 and ends at 1.
void SHELL_chooseQuality() {
  const uint32_t mhz = SHELL_processorMHz();
  int32_t q;
  if (mhz < 701 || g_caps.videoMemoryMB < 33 || g_caps.lowEnd)
    q = 0;
  else
    q = mhz > 1300 ? 2 : 1;
  if (q == 2 && !g_caps.highEnd) q = 1;
  // A forced quality replaces the computed one without a range check here; SHELL_applyQuality
  // clamps it when it is used.
  if (kRenderQuality.Exists()) q = kRenderQuality.Get();
  int w = 0, h = 0, d = 0;
  // A RESOLUTION that matches a row replaces the row stored by SHELL_chooseDefaultResolution, so
  // this function has to run after that one. A size outside the table leaves the option alone.
  if (readResolution(&w, &h, &d)) {
    for (int i = 0; i < SHELL_DISPLAYMODES; ++i)
      if (g_modes[i].width == w && g_modes[i].height == h && g_modes[i].bitsPerPixel == d)
        tunables().SetInt(kResolutionOption.Key(), i);
  }
  tunables().SetInt(kQualityOption.Key(), q);
}

void SHELL_applyQuality() {
  (void)kGammaOption.Get();
  int32_t q = kQualityOption.Get();
  // The quality picks one of three render configurations; anything else would name a configuration
  // that does not exist.
  if (q < 0) q = 0;
  if (q > 2) q = 2;
  // Qualities 0 to 2 map to renderer levels 4 to 6.
  RM_setQualityLevel(4 + q);
  if (!g_caps.playerShadows) tunables().SetInt("RMCONFIG_DATA/PLAYERSHADOW_ENABLED", 0);
}

// ---------------------------------------------------------------------------------------------------
// Slots

int SHELL_applyDisplay(int slot) {
  if (slot < 0 || slot >= SHELL_VIDEOSLOTS) slot = 0;
  // Input is stopped before the mode changes and started again at the end. The first call skips
  // the stop, because this function has not yet started anything.
  if (!g_firstDisplay) {
    KEYBOARD_shutdown();
    MOUSE_shutdown();
  }
  bool vsync = false;
  // Slot 0 runs without vertical sync whatever the tunable says. For the others, an unset or
  // unknown mode turns it on only if the card allows it and has more than 25 MB.
  if (slot != 0) {
    switch (kVsyncMode.Get()) {
      case 3:
        vsync = true;
        break;
      case 1:
      case 2:
        vsync = false;
        break;
      default:
        vsync = g_caps.videoMemoryMB > 25 && g_caps.vsync;
        break;
    }
  }
  g_vsync = vsync;
  // Vertical sync is the display's flipping swap effect, with a second back buffer.
  SGR_setSwapEffect(vsync ? 1 : 0);
  SGR_setTripleBuffering(vsync ? 1 : 0);
  const SHELL_VIDEOMODE& m = g_slots[slot];
  g_shellVideoMode = {m.width, m.height, m.bitsPerPixel};
  SGR_setVideoMode(static_cast<float>(m.width), static_cast<float>(m.height), m.bitsPerPixel, m.bitsPerPixel, 24,
                   kWindowed.Get());
  SGR_refreshViewport();
  tunables().SetInt("RMCONFIG_DATA/PLAYERSHADOW_REPLACEHARDWITHSOFT", SGR_hasHardwareShadows() ? 0 : 1);
  RM_refresh();
  applyCursor();
  g_current = m;
  INPUT_init();
  MOUSE_init();
  // The mouse range follows the new mode, which is why it is set again on every change and after
  // MOUSE_init.
  MOUSE_setlimits(0, 0, 0, m.width, m.height, 0x3C000);
  KEYBOARD_init();
  g_firstDisplay = false;
  return 1;
}

// Turns the resolution option into slots 1 and 0, then applies the requested slot. The row
// actually used is written back to the option, so a setting the machine cannot show is replaced,
// not just ignored.
void SHELL_selectDisplayMode(int slot) {
  int n = kResolutionOption.Get();
  // The option comes from the user's settings: a row outside the table falls back like an
  // unavailable one.
  if (n >= SHELL_DISPLAYMODES) n = SHELL_DISPLAYMODES - 1;
  if (n < 0) n = 0;
  while (n > 0 && g_modes[n].available != 1) --n;
  tunables().SetInt(kResolutionOption.Key(), n);
  setSlot(1, g_modes[n]);
  int w = 0, h = 0, d = 0;
  // An explicit RESOLUTION overrides slot 1 only, and need not be in the table; slot 0 still comes
  // from the chosen row.
  if (readResolution(&w, &h, &d)) {
    g_slots[1].width = w;
    g_slots[1].height = h;
    g_slots[1].bitsPerPixel = d;
  }
  // Slot 0 must have a 4:3 shape. If the option is 1280x1024, the loop below takes the widest
  // available 4:3 row that is no wider, normally 1024x768, and ends at 640x480 if none qualifies.
  if (isFourThree(g_modes[n])) {
    setSlot(0, g_modes[n]);
  } else {
    int best = 0;
    for (int i = 0; i < SHELL_DISPLAYMODES; ++i) {
      const SHELL_DISPLAYMODE& r = g_modes[i];
      if (r.available == 1 && r.bitsPerPixel == 32 && isFourThree(r) && r.width <= g_modes[n].width &&
          r.width > g_modes[best].width)
        best = i;
    }
    setSlot(0, g_modes[best]);
  }
  SHELL_applyDisplay(slot);
}

void SHELL_setDesktopMode(int slot) {
  // The desktop's mode is never changed on Linux: a full-screen window covers the desktop at its own
  // size, and the renderer scales. Only the window follows the slot.
  if (slot < 0 || slot >= SHELL_VIDEOSLOTS || !g_window || kWindowed.Get() == 0) return;
  host::window_place(g_window, 0, 0, g_slots[slot].width, g_slots[slot].height);
}

// A bad slot reads slot 0 here, whereas SHELL_setScreenSize ignores it. Null output pointers are
// skipped, so callers can ask for just the values they need.
void SHELL_getVideoMode(int slot, int* width, int* height, int* bitsPerPixel) {
  if (slot < 0 || slot >= SHELL_VIDEOSLOTS) slot = 0;
  if (width) *width = g_slots[slot].width;
  if (height) *height = g_slots[slot].height;
  if (bitsPerPixel) *bitsPerPixel = g_slots[slot].bitsPerPixel;
}

// Changes only the size in the window record; neither the real window nor the renderer is touched.
void SHELL_setScreenSize(int slot) {
  if (slot < 0 || slot >= SHELL_VIDEOSLOTS) return;
  MAINWINDOW* record = getmainwindowrecord();
  if (!record) return;
  record->width = g_slots[slot].width;
  record->height = g_slots[slot].height;
}

const SHELL_VIDEOMODE* SHELL_currentMode() { return &g_current; }
bool SHELL_vsyncOn() { return g_vsync; }

// ---------------------------------------------------------------------------------------------------
// Window and cursor

void SHELL_createWindow() {
  // Repeated calls keep a window that still exists; one that has disappeared is created afresh.
  if (g_window && host::window_exists(g_window)) return;
  if (!host::video_init()) SYS_error("SHELL_createWindow - no video\n");
  int w = 640, h = 480;
  host::desktop_size(&w, &h);
  // A windowed game takes its size from g_current, so a mode applied earlier decides it; without
  // one it is 640x480. Full screen takes the desktop's size and leaves the slot out of it.
  const bool windowed = kWindowed.Get() != 0;
  g_window = host::window_create(kWindowTitle, windowed ? host::WINDOW_CENTRED : 0,
                                 windowed ? host::WINDOW_CENTRED : 0, windowed ? g_current.width : w,
                                 windowed ? g_current.height : h,
                                 windowed ? host::WINDOW_BORDER : host::WINDOW_FULLSCREEN, shellWindowProc, nullptr);
  if (!g_window) SYS_error("SHELL_createWindow - cannot create the window\n");
  setmainwindow(g_window, nullptr, windowed ? 0 : 1);
  winenabledispatch();
  // The renderer gets the window only after the window layer has it and dispatch is on.
  SGR_setMainWindow(g_window);
  SGR_setResizeCallback(resizeCallback);
  host::window_raise(g_window);
}

void SHELL_destroyWindow() {
  if (!g_window) return;
  // Dispatch is turned off and the main window record cleared before the window is destroyed, so
  // that messages arriving meanwhile are not dispatched for a window on its way out.
  windisabledispatch();
  setmainwindow(nullptr, nullptr, 0);
  if (host::window_exists(g_window)) host::window_destroy(g_window);
  g_window = nullptr;
  // Balances the video_init in SHELL_createWindow; the early return above keeps a second call from
  // closing video twice.
  host::video_quit();
}

void SHELL_showCursor(int show) {
  // Stored before the window check, so a request made early is not lost.
  g_cursorShown = show ? 1 : 0;
  if (!g_window || !host::window_exists(g_window)) return;
  host::cursor_show(show != 0);
  if (show) {
    int w = 0, h = 0;
    host::window_client_size(g_window, &w, &h);
    // Each request to show the cursor also moves it to a tenth of the client size, (80, 60) in an
    // 800x600 window. That includes the calls made through applyCursor after a mode change or a
    // regained focus.
    host::cursor_warp(g_window, w / 10, h / 10);
  }
}

int SHELL_isCursorShown() { return g_cursorShown; }
void SHELL_setGameCursor() { g_gameCursor = true; }
void SHELL_clearCursor() { g_gameCursor = false; }

// Null stands for the main window. Only the latest window is remembered, so showing A, then B,
// then A restores A twice.
void SHELL_showWindowOnce(void* window) {
  host::Window* w = static_cast<host::Window*>(window ? window : g_window);
  if (!w || w == g_lastShown) return;
  if (host::window_exists(w)) host::window_restore(w);
  g_lastShown = w;
}

// ---------------------------------------------------------------------------------------------------
// Focus

bool SHELL_addFocusCallback(SHELL_FOCUSFN fn) {
  if (!fn || g_focusCount >= SHELL_FOCUSCALLBACKS) return false;
  g_focusCallbacks[g_focusCount++] = fn;
  return true;
}

int SHELL_removeFocusCallback(SHELL_FOCUSFN fn) {
  for (int i = 0; i < g_focusCount; ++i) {
    if (g_focusCallbacks[i] == fn) {
      // Shifts the later entries down instead of swapping in the last one, which preserves the
      // calling order.
      for (int j = i; j + 1 < g_focusCount; ++j) g_focusCallbacks[j] = g_focusCallbacks[j + 1];
      g_focusCallbacks[--g_focusCount] = nullptr;
      break;
    }
  }
  return g_focusCount;
}

int SHELL_focusCallbackCount() { return g_focusCount; }
bool SHELL_isFocusLost() { return g_focusLost; }
void SHELL_setFocusLost(bool lost) { g_focusLost = lost; }
bool SHELL_isHeadless() { return host::video_headless(); }

// Replaces the focus test and the message wait used by SHELL_focusTask; null for either brings
// back the window-based default.
void SHELL_setFocusHooks(SHELL_FOCUSQUERY isActive, SHELL_MESSAGEWAIT waitMessage) {
  g_focusQuery = isActive;
  g_messageWait = waitMessage;
}

// Blocks inside the loop while the game is inactive, so whatever runs its tasks stands still until
// the focus returns or the wait reports -1. With NOLOSSFOCUS set it does nothing, not even drain
// messages.
int SHELL_focusTask(int, int) {
  if (kNoLossFocus.Get() != 0) return 0;
  drainMessages();
  SHELL_FOCUSQUERY isActive = g_focusQuery ? g_focusQuery : defaultIsActive;
  SHELL_MESSAGEWAIT wait = g_messageWait ? g_messageWait : defaultWaitMessage;
  while (!isActive()) {
    // The flag makes the loss work run once per loss, however often the loop turns or the task is
    // called again. It is set after the callbacks, so they still see it as false.
    if (!g_focusLost) {
      callFocus(1);
      Audio::OnFocusLost();
      g_focusLost = true;
      PRINT_printf(PRINT_CH_SYSTEM, "FOCUS LOST..\n");
      if (NetGame_IsConnected()) NetGame_Close();
    }
    // A message loop that has ended (or a window that is gone) ends this pass; the next one looks again.
    if (wait() == -1) return 0;
    PRINT_printf(PRINT_CH_SYSTEM, "Not FOREGROUND WINDOW!!\n");
  }
  if (g_focusLost) {
    focusRegained();
    g_focusLost = false;
    PRINT_printf(PRINT_CH_SYSTEM, "FOCUS GAINED..\n");
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------------
// System settings

namespace {
int runTasks(int argument) { return SYNCTASK_run(argument); }
}  // namespace

// Start-up set-up, undone in part by SHELL_restoreSystemSettings. SHELL_chooseDefaultResolution
// comes before SHELL_chooseQuality, which may replace its row.
void SHELL_applySystemSettings() {
  SYS_atexit(SHELL_exitCallback);
  SGR_startStep();
  // Text 99 is the title once the language has it ('$' marks a text the language is missing).
  const char* title = Language_GetText(99);
  if (title && title[0] != '\0' && title[0] != '$') {
    uint16_t wide[256];
    size_t n = 0;
    // The title is UTF-8; one 16-bit unit per code point of the basic plane.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(title); *p && n + 1 < 256;) {
      uint32_t c = *p++;
      // Two-byte form: 0xC3 0xA9 gives (3 << 6) | 0x29 = 0xE9. The continuation test also fails on
      // the terminator, so a cut-off sequence cannot run past the end of the text.
      if (c >= 0xC0 && c < 0xE0 && (*p & 0xC0) == 0x80) {
        c = ((c & 0x1F) << 6) | (*p++ & 0x3F);
      } else if (c >= 0xE0 && c < 0xF0 && (p[0] & 0xC0) == 0x80 && (p[1] & 0xC0) == 0x80) {
        // Three-byte form: 0xE2 0x82 0xAC gives 0x2000 | 0x80 | 0x2C = 0x20AC. p[1] is read only
        // once p[0] has proved to be a continuation byte.
        c = ((c & 0x0F) << 12) | ((p[0] & 0x3F) << 6) | (p[1] & 0x3F);
        p += 2;
      } else if (c >= 0x80) {
        // A byte that fits neither form becomes one question mark, and decoding goes on with the
        // next byte.
        c = '?';
      }
      wide[n++] = static_cast<uint16_t>(c);
    }
    // The loop stops at 255 units, which leaves room for this terminator.
    wide[n] = 0;
    SGR_setWindowTitle(wide);
  }
  // Screen saver and display power saving stay off while the game runs.
  SYS_setsaver(0);
  if (g_caps.videoMemoryMB < 16 || g_caps.halfSizeTextures || kHalfSizeTextures.Get() != 0)
    SGR_setHalfSizeTextures(1);
  SGR_setDisplayCallback(runTasks);
  SHELL_chooseDefaultResolution();
  if (kForceDirectionalLights.Get() != 0) SGR_forceDirectionalLighting(1);
  // Without an output device the audio option is forced to 0, whatever the user had stored.
  if (AUDIO_outputDeviceCount() <= 0) tunables().SetInt(kAudioOption.Key(), 0);
  SYNCTASK_add(SHELL_focusTask, -1, 0);
  SHELL_addFocusCallback(windowFocusCallback);
  SHELL_chooseQuality();
}

// Takes back the focus task, its callback and the screen saver setting; the exit callback stays
// registered.
void SHELL_restoreSystemSettings() {
  SYNCTASK_remove(SHELL_focusTask);
  SHELL_removeFocusCallback(windowFocusCallback);
  SYS_restoresaver();
}

int SHELL_probeDirectX() {
  // The layers the game draws, reads and plays through are linked in; what can be missing at run
  // time is a video system to open.
  if (!host::video_init()) {
    PRINT_printf(PRINT_CH_SYSTEM, "Couldn't create DDraw\r\n");
    return 0;
  }
  // The video system is opened just as a test and closed again, so SHELL_createWindow has to open
  // it itself.
  host::video_quit();
  return 2049;
}

// The counter below is in nanoseconds, hence 10^9 ticks per second; the two must change together.
uint64_t SHELL_getPerfFrequency() { return 1000000000u; }
uint64_t SHELL_getPerfCounter() { return host::clock_ns(); }

// Returns the locale number as text, or null when no variable is set or the locale is not in the
// table. The result lies in a static buffer shared by all calls, so callers must not free it.
const char* SHELL_readLocale() {
  static const struct {
    const char* name;  // language_TERRITORY
    const char* number;
  } kLocales[] = {
      {"fr_BE", "0000080c"}, {"nl_BE", "00000813"}, {"en_US", "00000409"}, {"en_GB", "00000809"},
      {"fr_FR", "0000040c"}, {"de_DE", "00000407"}, {"it_IT", "00000410"}, {"es_ES", "00000c0a"},
      {"nl_NL", "00000413"}, {"pt_PT", "00000816"}, {"pt_BR", "00000416"}, {"sv_SE", "0000041d"},
  };
  const char* env = nullptr;
  // The first variable that is not empty decides, even if the table lacks it: with LC_ALL=C and
  // LANG=fr_BE the result is null.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    env = std::getenv(name);
    if (env && env[0]) break;
    env = nullptr;
  }
  if (!env) return nullptr;
  // Only the "ll_TT" head of the value is read.
  char head[6] = {};
  // Cuts fr_BE.UTF-8 down to fr_BE, which matches 0000080c. The sixth byte stays zero and ends the
  // string.
  for (int i = 0; i < 5 && env[i]; ++i) head[i] = env[i];
  for (const auto& l : kLocales) {
    if (std::strcmp(head, l.name) == 0) {
      std::snprintf(g_locale, sizeof(g_locale), "%s", l.number);
      return g_locale;
    }
  }
  return nullptr;
}

void SHELL_setLocaleKits() {
  const char* locale = SHELL_readLocale();
  const bool belgian = locale && (strcasecmp(locale, "0000080c") == 0 || strcasecmp(locale, "00000813") == 0);
  // Written in both cases, so a value left from another locale is reset to 0.
  tunables().SetInt("SPECIAL_BELGIUM_KITS", belgian ? 1 : 0);
}

// ---------------------------------------------------------------------------------------------------
// Task display set-up

void FE_applyDisplay() {
  SHELL_applyDisplay(0);
  // The conditional applies to the whole OR: either the tunable or the capability is enough to
  // turn baked lighting on.
  SGR_setBakedLighting(kBakedLighting.Get() != 0 || g_caps.bakedLighting ? 1 : 0);
  SHELL_setGameCursor();
  SHELL_showCursor(1);
}

// Hides the cursor and gives the window record the size of slot 1, the slot that a RESOLUTION
// tunable can override.
void BE_applyDisplay() {
  ++g_matchEntries;
  int w = 0, h = 0, d = 0;
  SHELL_getVideoMode(1, &w, &h, &d);
  SHELL_setGameCursor();
  SHELL_showCursor(0);
  SHELL_setScreenSize(1);
}

void FE_hideCursor() { SHELL_showCursor(0); }
