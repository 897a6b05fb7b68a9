// Boot configuration: the tunable files after the archives, the keys the game's options and switches
// start from, the resident match data, the per-run systems the main loop needs before the first front end, and the
// choice of the text language.
#pragma once

#include <cstddef>

#include <cstdint>

class Mirelin;

// ---------------------------------------------------------------------------------------------------
// Tunable files

// The configuration phase of the tunables' load order (foundation/tunables/sources.h: "config.dat",
// then the named .ini files), then GAME_settleConfig. False when "config.dat" is there but damaged
// (reported); the rest is read all the same.
bool GAME_loadConfig();
// After the files: every key declared to exist from now on is created as 0 when no file set it (the
// options and switches the game binds), and "QA_TOOLS_ENABLED" is forced to 0.
void GAME_settleConfig(Mirelin& db);
// The demo build's flag ("DEMO_VAR").
int32_t GAME_demoFlag();

int MIRELIN_setInt(const char* key, int32_t value);
int MIRELIN_setString(const char* key, const char* text);
int32_t GAME_getPatchVersion();

// ---------------------------------------------------------------------------------------------------
// Resident match data

enum {
  RESIDENT_AI,
  RESIDENT_SKELETON,
  RESIDENT_SKIN_SKELETON,
  RESIDENT_CAMKICK,
  RESIDENT_SCRIPT,
  RESIDENT_SETPLAYS,
  RESIDENT_SETPLAYS_BIG,
  RESIDENT_FILES,
};
struct GAME_RESIDENTFILE {
  const char* name;
  const char* tag;
  int32_t align;  // 0: none
  // Loaded when present, but nothing in the game reads it: its absence is normal and not reported.
  bool optional = false;
};
extern const GAME_RESIDENTFILE GAME_residentFiles[RESIDENT_FILES];

// Opens the motion archive, loads the keepers' save table and queues the resident files (a file of size 0
// or missing is reported, unless it is optional, and its buffer stays null). False when the save table
// cannot be used: the start stops.
bool GAME_loadResidentData();
// Runs queued resident loads to the end.
void GAME_finishResidentLoads();
// Frees the buffers, closes the motion archive, closes the databases and the scene-graph memory.
void GAME_releaseResidentData();
// A resident buffer once loaded (null when the file was missing or empty) and its size.
void* GAME_residentBuffer(int index);
uint32_t GAME_residentSize(int index);
bool GAME_residentLoadsQueued();
int32_t GAME_motionArchive();  // 0 when not open

// The animation list "data\cmn\be\animlist.bin": read started while the front end winds down (false
// when the file cannot be read; reported), finished at match entry, kept for the simulation set-up
// and freed when the match is left.
bool BE_preloadAnimList();
void* BE_finishAnimList(uint32_t* size);
void BE_releaseAnimList();

// ---------------------------------------------------------------------------------------------------
// Per-run systems, language

void GAME_initSystems();
// The change-list number of "data/cl.bin": decimal text (an optional sign) at the start of size bytes;
// false when there is none or it does not fit 32 bits.
bool GAME_parseChangeList(const char* text, size_t size, int32_t* number);
// Deletes the device poller and the input consumer, releases the controller configuration and shuts
// the input devices down.
void GAME_shutdownInput();
// The focus callback the per-run systems register (it does nothing; the focus handling is the
// display's).
void GAME_focusCallback(int lost, int unused);
// Copies the installed controller data into the save folder when the copy is missing or older.
// Answers false when nothing could be copied (not reported to the user; the copy that exists is used).
bool GAME_refreshControllerData(const char* installed, const char* copy);
void GAME_selectTextLanguage();
// The language the user forced ("TEXT_LANGUAGE_OVERRIDE"), or null.
const char* GAME_textLanguageOverride();

// The three-letter language code of the user's language: the system's language id (primary language
// in the low 10 bits, sub-language above) through the table; "eng" when nothing matches.
const char* SHELL_getSystemLanguageCode();
const char* SHELL_languageCodeFor(uint32_t languageId, bool titleMode);
// The user's language id as the system would give it, from the locale environment (LC_ALL,
// LC_MESSAGES, LANG); English when it cannot be told.
uint32_t SHELL_systemLanguageId();
uint32_t SHELL_languageIdFromLocale(const char* locale);

void FE_loadFontSlots();
void FE_freeFontSlots();
int32_t FE_fontSlot(int index);
