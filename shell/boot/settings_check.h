// What the game says to a user at the door: the usage text, the check of the settings the command line
// gives (a typo or a bad value stops the start instead of playing some other match), the check of the
// team ids and text language that the settings name, and the exit codes a start that stops ends with.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/system/tunable.h"

// Exit codes: 0 a run that ended as asked; 1 a start that failed (damaged data, no database, no
// display); 2 settings refused (an unknown name, a bad value, a team or language the data does not
// have); 3 another copy of the game is running.
constexpr int SHELL_EXIT_FAILED_START = 1;
constexpr int SHELL_EXIT_BAD_SETTINGS = 2;
constexpr int SHELL_EXIT_ALREADY_RUNNING = 3;

// The exit code a failed start ends with (GAME_boot answering false): 1 unless the boot named another.
int SHELL_startFailureCode();
void SHELL_setStartFailureCode(int code);

// Whether an argument asks for the usage: "--help", "-help", "-h", "-?" or "help" (any case).
bool SHELL_wantsUsage(int count, const char* const* arguments);
// The usage on standard output: how settings are given, the common ones with their meaning and range,
// where the settings files live, the environment and the exit codes.
void SHELL_printUsage();

// Whether value (the text after "=", null when the argument had none, which sets the int 1) suits the
// declared setting d: a whole number that fits 32 bits for an int, a number for a float (as the settings
// parser reads them: decimal or 0x hexadecimal, a point for a fraction), any text for a text (which
// needs "="); and within d's declared range. On false, why holds the reason.
bool SHELL_checkSettingValue(const TunableDeclaration& d, const char* value, char* why, size_t size);

// The edit distance between two names, letters compared without case (an insertion, a removal, a change
// or two neighbours swapped count one each).
int SHELL_nameDistance(const char* a, const char* b);

// Up to max names of the list nearest to key (closest first, then in name order), only those near
// enough to be a typo of it; answers how many were put in out.
int SHELL_nearestNames(const char* key, const char* const* names, int count, const char** out, int max);

// Where the check looks a name up beyond the declarations: whether a settings file or the game's
// defaults define the key, and the names to offer for a typo besides the declared keys.
struct SHELL_SETTINGSOURCES {
  bool (*definedByFiles)(const char* key, void* context);
  void* context;
  const char* const* otherNames;
  int otherNameCount;
};

// Checks every command-line argument: its form, its name (a declared key, a key of a declared family
// such as "OPTIONS/VIBRATION*", or a key the settings files define) and, for a declared key, its value.
// Each refusal is reported on the alert channel (an unknown name with its nearest known names); answers
// the number of refused arguments.
int SHELL_checkCommandLine(int count, const char* const* arguments, const SHELL_SETTINGSOURCES& sources);

// The declared settings that the settings files (not the command line) set to a value of the wrong kind
// or out of range: each gets a warning line, and keeps its value as before. commandLine names the keys the
// command line set (checked there). Answers the number of warnings.
int SHELL_warnFileSettings(int count, const char* const* commandLine);

// The keys the settings files set that no declaration knows but that differ from a declared key by one
// letter (a damaged byte in a settings archive, a typing slip in a file): each gets a warning naming the
// key it nearly is, whose value the file then fails to set. Answers the number of warnings.
int SHELL_warnMisspelledFileKeys();

// The boot's checks, run once the settings files are in (SHELL_checkSettings), once the game database is
// open (SHELL_checkSettingsAgainstData: the teams, and the language against the languages the game lists)
// and once the text language is chosen (SHELL_checkTextLanguage: its texts can be read). False when the
// start must stop; the exit code is then SHELL_EXIT_BAD_SETTINGS.
bool SHELL_checkSettings();
bool SHELL_checkSettingsAgainstData();
bool SHELL_checkTextLanguage();
// Notes, while the settings files load, which command-line keys a file or the game's defaults define.
void SHELL_beginNotingFileKeys();
void SHELL_endNotingFileKeys();
