// Program entry and boot: everything the game brings up, in a fixed order, before its first frame.
// The tunables database exists before anything reads a setting, the heap before anything allocates;
// the registry and the command line go into the tunables before the tunable files, and the command
// line once more after them so that it wins; the window opens once the video settings are known.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/system/tunable.h"

// The pads' sides for a match started without the front end (see FE_applySideSelect).
inline Tunable<const char*> kSideSelect{"SIDE_SELECT"};

class Mirelin;

// The program's arguments (without the program name), kept for both command-line passes.
void SHELL_setArguments(int count, const char* const* arguments);
// The arguments kept, in *arguments; answers their count.
int SHELL_getArguments(const char* const** arguments);

// The boot's side of the interfaces that the layers below it own: the main loop's flags for the task
// loop and the subsystems, the database's front-end look-ups, the language refresh and the resident
// match data for the simulation set-up. GAME_boot starts with it.
void GAME_installLinks();
bool GAME_boot();
void SHELL_startup();
void SHELL_initMachine();
void SHELL_initMemory();
bool SHELL_openMainWindow();
bool SHELL_probeSystem();
bool SHELL_checkDisplayDevice();

// The window title (the product's, or the demo title while "DEMO_VAR" is set) and its year.
const char* SHELL_getTitle();
int SHELL_getTitleYear();
constexpr const char* SHELL_PRODUCT_TITLE = "Zevo Football";
constexpr const char* SHELL_DEMO_TITLE = "Zevo Football Demo";
constexpr int SHELL_TITLE_YEAR = 2027;

// Memory: the main heap and the renderer's budget by physical memory (1 MB = 1,048,576 bytes).
struct SHELL_HEAPBUDGET {
  int32_t heapBytes;
  int32_t rendererBytes;
  bool halfSizeTextures;
};
SHELL_HEAPBUDGET SHELL_heapBudget(uint32_t physicalMB);
uint32_t SHELL_getPhysicalMemoryMB();
uint64_t SHELL_physicalMemoryBytes();
bool SHELL_checkVirtualMemory(int megabytes);

// Filled once when the window is opened.
struct SHELL_SYSTEMINFO {
  uint32_t processorMHz;
  int32_t simdLevel;  // 1 first vector extension, 2 second, 0 none
  int32_t cycleTimer;
  int32_t constant4;
  uint32_t physicalMB;
};
const SHELL_SYSTEMINFO* SHELL_systemInfo();

// The language of the start-up messages: the text language once it has languages (set up early from
// "config.dat" when needed), else the system's language when this installation offers it, else
// "OPTIONS/DEFAULT_TEXT_LANGUAGE".
const char* SHELL_getMessageLanguage();
void SHELL_prepareMessageLanguage();
// Whether "AVAILABLE_LANGS" lists code.
bool SHELL_isLanguageAvailable(const char* code);

// Start-up messages: 0 install error, 2 colour depth, 3 virtual memory, 4 no 3-D device, 5 display
// layers too old (any other index counts as 0).
const char* SHELL_startupMessageText(int index, const char* languageCode);
// Fills "{0}" with the title and "{1}" with 280, then the first two "%d" with the year and 280. Any
// other '%' is copied as it stands: the text comes from a data file and is never a format.
void SHELL_formatStartupMessage(const char* text, const char* title, int year, char* out, size_t size);

// Message boxes. Styles 0..5: abort/retry/ignore, OK, OK/cancel, retry/cancel, yes/no,
// yes/no/cancel. Answers: abort 0, retry 1, ignore 2, OK 3, cancel 4, yes 5, no 6. Exit rules: 1
// always ends the program, 2 on cancel, 3 on abort, 4 on no.
//
// The box is printed on the alert channel; there is no one to click it, so it answers the button that
// does not go on (abort, OK, cancel or no).
int SHELL_messageBox(const char* caption, const char* text, int style, int exitRule);
int SHELL_messageBoxAnswer(int style);
bool SHELL_messageBoxEnds(int answer, int exitRule);

// The localised product title for the message language (text 99, else the built-in title).
const char* SHELL_getLocalisedTitleName();

// Command line: one argument is "[-]KEY[=VALUE]". A malformed argument (no key, a key of other
// characters than letters, digits, '_', '/', '.' and ' ', a key or value too long for the tunables)
// is reported and left out; every other argument sets its tunable.
bool SHELL_checkArgument(const char* argument, const char** why);
// The well-formed arguments, in order, into out (at most capacity); answers their count. Reports the
// others when report is true.
int SHELL_filterArguments(int count, const char* const* arguments, const char** out, int capacity, bool report);
void SHELL_applyCommandLine(bool report);
// The tunable files between the two command-line passes: every .ini of "data\cmn\ini.big" and
// "data\cmn\ini_pc.big", then "config.dat", the named files and the bound variables. False when one of
// the archives is there but damaged (each is reported): the game cannot start a match on what is left.
bool SHELL_loadTunableFiles();

// The soak switches that the boot derives from "SOAK_LOOPING" and "SOAK_NEVERENDING_GAME".
void SHELL_applySoakSettings(Mirelin& db);
