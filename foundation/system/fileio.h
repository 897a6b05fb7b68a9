// Install, data and save paths, and the whole-file load and save wrappers the game calls.
//
// Every relative name is tried against three base folders in order: the install folder (tunable
// "INSTALL DIR"), the disc folder (tunable "CD DRIVE"), both the working folder when absent, and the
// user's save folder. Paths are host paths ending in '/'; the file layer's resolver handles '\' and
// letter case.
//
// The save folder is "<documents>/<localised title>": the documents folder is $ZEVO_DOCUMENTS when set,
// else XDG_DOCUMENTS_DIR (environment, then user-dirs.dirs), else ~/Documents.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/system/tunable.h"

// The disc's and the installation's folders (from the registry, else the boot's working folder).
inline Tunable<const char*> kCdDrive{"CD DRIVE"};
inline Tunable<const char*> kInstallDir{"INSTALL DIR"};
// Nothing is made in the save folder: no folders, no copies.
inline Tunable<int32_t> kDoNotCreateSaveFolder{"DO_NOT_CREATE_SAVE_FOLDER"};

constexpr size_t SHELL_PATHSIZE = 1024;

// Boot: reads the working folder into the three paths, reads the install paths, and makes the install
// folder the working folder.
void SHELL_resolveDataPaths();
// Path 2 = the save folder; paths 0 and 1 from "INSTALL DIR" and "CD DRIVE". A missing "CD DRIVE" is a
// broken installation: fatal unless "SKIP_INSTALL_ERRORS" is non-zero; answers false then.
bool SHELL_readInstallPaths();
// Path buffer 0, 1 or 2 (an empty text for any other index).
const char* SHELL_getDataPath(int index);
bool SHELL_dataPathsResolved();
// Forgets the resolved paths and the cached save folder (exit, tests).
void SHELL_clearDataPaths();

// The save folder, created (with the folders above it) unless "DO_NOT_CREATE_SAVE_FOLDER" is non-zero.
// Empty when no documents folder can be found; the next call tries again.
const char* SHELL_getSaveFolder();
// The save folder's "user" folder ("<save folder>/user"), made with it (start-up makes both); empty when
// there is no save folder.
const char* SHELL_getUserFolder();
// The user's documents folder into out; false when none can be found or it does not fit.
bool SHELL_getDocumentsFolder(char* out, size_t size);
// The documents folder named by the text of a user-dirs.dirs file: its line XDG_DOCUMENTS_DIR="$HOME/..."
// (home put in place of $HOME) or an absolute path in double quotes. False when there is none or it
// does not fit size.
bool SHELL_parseUserDirs(const char* text, size_t length, const char* home, char* out, size_t size);

// The title that names the save folder: what the installed provider answers (the boot installs the text
// language's text 99), else a built-in per-language table. A title that could leave the documents
// folder (empty, "." or "..", or holding a separator) is never used: the built-in one replaces it.
typedef const char* (*SHELL_TITLEFN)();
void SHELL_setTitleProvider(SHELL_TITLEFN provider);
const char* SHELL_getLocalisedTitleText();
// The built-in title of a message language code ("eng", "fre", ...), used before the text language
// answers; a code not in the table takes the first row.
const char* SHELL_builtInTitle(const char* languageCode);

// Creates every folder along path (each prefix ending at a separator, and the whole path).
bool SHELL_createDirectories(const char* path);
// Linux has no short names: copies the long path when it fits.
bool SHELL_shortPath(const char* longPath, char* out, size_t size);

// Resolution: a name with '|' or one that exists as given is kept; so are names with a drive letter and
// absolute names; else install path + name when it exists, else disc path + name when it exists, else
// save path + name. FILEIO_resolvePath resolves in place (at most size bytes, always terminated).
void FILEIO_resolvePath(char* path, size_t size);
bool SHELL_resolveFile(char* out, size_t outSize, const char* name);
bool SHELL_findDataFile(char* out, size_t outSize, const char* name);

bool FILEIO_exists(const char* path);
uint32_t FILEIO_size(const char* path);

// Whole-file loads; buffers come from the global allocator (free them with FILEIO_free).
void* FILEIO_load(const char* tag, const char* path, uint32_t allocFlags, bool unpack, int32_t align,
                  int32_t alignOffset);
void* FILEIO_loadEx(const char* tag, const char* path, uint32_t allocFlags, uint32_t* outSize, bool unpack,
                    int32_t align, int32_t alignOffset);
// Reads at most bufferSize bytes; answers the file's size (0 when it cannot be read).
uint32_t FILEIO_loadInto(const char* path, void* buffer, uint32_t bufferSize);
void FILEIO_free(void* buffer);

// A load under way: started, then finished later, so that other work can overlap it.
struct FILEIO_LOAD {
  int32_t file = 0;
  uint32_t readOp = 0;
  uint32_t fileSize = 0;
  uint32_t readSize = 0;
  void* readBuffer = nullptr;
  const char* tag = nullptr;
  char path[SHELL_PATHSIZE] = {};
  uint32_t allocFlags = 0;
  uint32_t* outSize = nullptr;
  void* callerBuffer = nullptr;
  uint32_t callerSize = 0;
  bool unpack = false;
  int32_t align = 0;
  int32_t alignOffset = 0;
};
bool FILEIO_loadStart(FILEIO_LOAD* load, const char* tag, const char* path, uint32_t allocFlags, uint32_t* outSize,
                      void* callerBuffer, uint32_t callerSize, bool unpack, int32_t align, int32_t alignOffset);
void* FILEIO_loadFinish(FILEIO_LOAD* load);
void* FILEIO_loadWhole(FILEIO_LOAD* load, const char* tag, const char* path, uint32_t allocFlags, uint32_t* outSize,
                       void* callerBuffer, uint32_t callerSize, bool unpack, int32_t align, int32_t alignOffset);

// Runs due periodic tasks, then writes the file (no path resolution) through a temporary file renamed
// over the old one, so a failure never leaves half a file. False when it could not be written.
bool FILEIO_save(const char* path, const void* data, uint32_t size);

// Archives by resolved path.
int32_t FILEIO_open(const char* archivePath, uint32_t allocFlags);
bool FILEIO_close(int32_t archive);
void* FILEIO_loadArchiveDirectory(const char* archivePath, uint32_t allocFlags);
