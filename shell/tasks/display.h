// The game's window and everything around it: the display-mode table and the choice of resolution and
// render quality from the machine's processor speed and video memory, vertical sync, the system
// settings switched off while the game runs, the cursor, what happens when the window loses and
// regains the focus, the start-up probe of the display layers, the locale switch for special kits,
// and the front end's and the match's display set-up. Drawing is the scene renderer's; this hands it
// the mode and the window.
#pragma once

#include <cstdint>

#include "foundation/system/tunable.h"
#include "foundation/tunables/game_keys.h"

// The render quality chosen (0..2); the window switch "WINDOWED" is kWindowed of game_keys.h.
inline Tunable<int32_t> kQualityOption{"OPTIONS/QUALITY"};

// ---------------------------------------------------------------------------------------------------
// Display modes and capabilities

struct SHELL_DISPLAYMODE {
  uint8_t available;
  uint8_t excluded;
  int32_t width, height, bitsPerPixel;
};
constexpr int SHELL_DISPLAYMODES = 5;  // 640x480, 800x600, 1024x768, 1280x1024, 1600x1200

// The "RESOLUTION" setting: "<width>x<height>x<depth>", nothing after it but blanks. Sizes outside what
// any display could show (above 16384, or 0) and depths other than 16, 24 and 32 are refused.
bool SHELL_parseResolution(const char* text, int* width, int* height, int* depth);

// Filled by the display start-up of the scene renderer.
struct SHELL_DISPLAYCAPS {
  uint8_t usable3d;
  uint8_t highEnd;
  int32_t videoMemoryMB;  // 32 until known
  uint8_t vsync;
  uint8_t lowEnd;
  uint8_t playerShadows;
  uint8_t halfSizeTextures;
  uint8_t bakedLighting;
};

SHELL_DISPLAYMODE* SHELL_displayModes();  // the five rows
SHELL_DISPLAYCAPS* SHELL_displayCaps();
// Every row available, nothing excluded, the capabilities as a display would report before start-up.
void SHELL_resetDisplayTable();
// Fills the table and the capabilities as the renderer's display start-up does. Until the renderer
// exists, every row the desktop can hold is offered and the video memory is a fixed stand-in figure
// (SHELL_STANDIN_VIDEO_MB).
void SHELL_probeDisplay();
constexpr int32_t SHELL_STANDIN_VIDEO_MB = 128;

// The machine: processor clock in MHz (from the processor identification) and physical memory in MB.
// Tests may force either; 0 restores the measured value.
uint32_t SHELL_processorMHz();
uint32_t SHELL_physicalMemoryMB();
void SHELL_setMachine(uint32_t processorMHz, uint32_t physicalMemoryMB);

// Marks rows unavailable that the video or physical memory cannot carry; answers physical memory MB.
uint32_t SHELL_maskModesByMemory();
// The highest available 32-bit row not taller than height; 0 when none.
int SHELL_bestModeForHeight(int height);
void SHELL_chooseDefaultResolution();
void SHELL_chooseQuality();
void SHELL_applyQuality();

// ---------------------------------------------------------------------------------------------------
// Video-mode slots: 0 front end (always 4:3), 1 match, 2 online front end (800x600)

struct SHELL_VIDEOMODE {
  int32_t width, height, bitsPerPixel, w3, w4;
};
constexpr int SHELL_VIDEOSLOTS = 3;

int SHELL_applyDisplay(int slot);
void SHELL_selectDisplayMode(int slot);
void SHELL_setDesktopMode(int slot);
void SHELL_getVideoMode(int slot, int* width, int* height, int* bitsPerPixel);
void SHELL_setScreenSize(int slot);
const SHELL_VIDEOMODE* SHELL_currentMode();
// The vertical-sync choice of the last SHELL_applyDisplay.
bool SHELL_vsyncOn();

// ---------------------------------------------------------------------------------------------------
// Window, cursor and focus

void SHELL_createWindow();
void SHELL_destroyWindow();
void SHELL_showCursor(int show);
int SHELL_isCursorShown();
void SHELL_setGameCursor();
void SHELL_clearCursor();
void SHELL_showWindowOnce(void* window);

typedef void (*SHELL_FOCUSFN)(int lost, int unused);
constexpr int SHELL_FOCUSCALLBACKS = 32;
// Appends a focus callback (false when all 32 are taken); removes the first equal entry and answers
// how many remain.
bool SHELL_addFocusCallback(SHELL_FOCUSFN fn);
int SHELL_removeFocusCallback(SHELL_FOCUSFN fn);
int SHELL_focusCallbackCount();

// The periodic task that holds the game while its window is in the background.
int SHELL_focusTask(int argument, int lateness);
bool SHELL_isFocusLost();
void SHELL_setFocusLost(bool lost);
// True when the game runs without a display (the window layer's dummy driver): nobody watches.
bool SHELL_isHeadless();

// How the focus task sees the window: whether it is active or in the foreground, and a wait for the
// next window message (answers -1 when the message loop has ended). The defaults ask the window layer;
// tests give their own (nullptr restores the default).
typedef bool (*SHELL_FOCUSQUERY)();
typedef int (*SHELL_MESSAGEWAIT)();
void SHELL_setFocusHooks(SHELL_FOCUSQUERY isActive, SHELL_MESSAGEWAIT waitMessage);

// ---------------------------------------------------------------------------------------------------
// System settings, probe, locale, task display set-up

void SHELL_applySystemSettings();
void SHELL_restoreSystemSettings();
// Run from the exit list: marks the focus lost, stops the file workers, destroys heaps 1 to 15.
void SHELL_exitCallback();
// The display layers the game needs: 2049 when all are there, else the level of the first missing one.
int SHELL_probeDirectX();
uint64_t SHELL_getPerfFrequency();
uint64_t SHELL_getPerfCounter();
// The user's locale as an 8-digit locale number ("0000080c"), or null when it cannot be told.
const char* SHELL_readLocale();
void SHELL_setLocaleKits();

void FE_applyDisplay();
void BE_applyDisplay();
void FE_hideCursor();
