// Where tunables come from: the registry (an INI file per user), the command line, .ini members of
// archives and loose .ini files, applied in a fixed order so that the command line wins.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/tunables/mirelin.h"

// The registry key of the game, with the window title in place of %s.
constexpr const char* kRegistryKeyFormat = "Software\\QV SPORTS\\%s";

// The file that stands for the registry: $ZEVO_REGISTRY when set, else
// $XDG_CONFIG_HOME/<title>/registry.ini, else $HOME/.config/<title>/registry.ini. False when no path
// can be made (no environment, a title that is empty or holds a separator or "..", or no room).
bool RegistryFilePath(const char* title, char* out, size_t outSize);

// Copies the values of subKey into the database (prefix and "/" before each name when a prefix is
// given). Text values are stored as strings, dword values as ints, other kinds are skipped. The file
// holds sections named by registry key and "name=value" lines, where value is "text" in double quotes
// (\" and \\ escapes), dword:<hex>, or any other form (skipped):
//
//   [Software\QV SPORTS\Zevo Football]
//   WINDOWED=dword:00000001
//   LANGUAGE="eng"
//
// A value whose name or text does not fit 256 bytes is refused with a message naming its line; the
// lines after it are read. Answers the number of values stored; 0 when the file or the section is
// missing (a file that is not a plain file is refused with a message).
int32_t LoadRegistryTunables(Mirelin& db, const char* subKey, const char* prefix);
// The same over the registry text itself (registryPath names it only in messages).
int32_t LoadRegistryText(Mirelin& db, const char* text, size_t length, const char* subKey, const char* prefix);

// Every argument becomes a key: one leading "-" dropped, the name up to "=" upper-cased; "=value" is
// typed like a tunable-file value, no value stores the int 1. Answers argumentCount.
int32_t ParseCommandLineTunables(Mirelin& db, int argumentCount, const char* const* arguments, const char* prefix);

// Parses every archive member whose name contains ".ini" (no prefix); answers the entries stored. A
// missing archive stores nothing; one that is there but cannot be read, is empty or is not an archive
// is reported with a message and sets *damaged (when given; it is left alone otherwise).
int32_t LoadIniArchive(Mirelin& db, const char* archivePath, bool* damaged = nullptr);

// The one order of the sources; a later source wins over an earlier one. The boot applies it in four
// phases, with its own start-up steps between them:
//   kFirst     the registry, then the command line;
//   kArchives  the .ini members of "data\cmn\ini.big", then of "data\cmn\ini_pc.big";
//   kConfig    the .ini members of "config.dat", then the named files "common.ini", "ai.ini",
//              "stars.ini" (under "STARS/"), "sku.ini", "product.ini", "locale.ini", "career.ini",
//              "player.ini", "situation.ini" and "user.ini", then afterFiles (the game's defaults);
//   kLast      the command line again, so that it wins over every file.
enum class TunablePhase { kFirst, kArchives, kConfig, kLast };

struct TunableLoad {
  const char* windowTitle;  // names the registry key
  int argumentCount;
  const char* const* arguments;
  void (*afterFiles)(Mirelin& db);
};

// The archive of settings that is also read early, for the start-up messages' language.
constexpr const char* kConfigArchive = "config.dat";

// Applies one phase's sources. False when an archive of settings was there but damaged (reported).
bool LoadTunablePhase(Mirelin& db, TunablePhase phase, const TunableLoad& load);
// The four phases in order.
bool LoadTunableSources(Mirelin& db, const TunableLoad& load);
