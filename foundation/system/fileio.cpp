/*
 * Turns file names into full paths and moves whole files between disk and memory. A relative name
 * is tried as it stands, then under three base paths: install folder, CD drive and save folder.
 * SHELL_resolveDataPaths fills these, so it has to run before names are looked up. Loads come in
 * two halves joined by a FILEIO_LOAD: the start opens the file and queues the read, the finish
 * waits, closes and unpacks if asked. Saves go through a temporary file that is renamed over the
 * target.
 */
#include "foundation/system/fileio.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <strings.h>

#include "host/os/files.h"
#include "platform/core/sys.h"
#include "platform/core/timer.h"
#include "platform/file/fileload.h"
#include "platform/file/filesys.h"
#include "platform/file/lowfile.h"
#include "platform/file/lz.h"
#include "platform/memory/mem.h"
#include "foundation/system/allocator.h"
#include "foundation/system/tunable.h"

namespace {

Tunable<const char*> kLanguage{"LANGUAGE", nullptr, "the message language's code, before the text language answers"};
Tunable<int32_t> kSkipInstallErrors{"SKIP_INSTALL_ERRORS"};

constexpr int kPriority = FILEPRI_ASYNC;

// Index 0 is the install folder, 1 the CD drive, 2 the save folder. The entries carry a trailing
// separator, because joined puts a name straight behind them.
char g_paths[3][SHELL_PATHSIZE];
bool g_resolved = false;
// Empty until SHELL_getSaveFolder has worked it out; g_saveLock guards it together with
// g_saveFolderRefused.
char g_saveFolder[SHELL_PATHSIZE];
std::mutex g_saveLock;
bool g_saveFolderRefused = false;  // the save folder could not be made up; said once
std::atomic<SHELL_TITLEFN> g_titleProvider{nullptr};

// Copies the whole text or nothing: a buffer of 4 takes "abc", while "abcd" leaves it empty and
// answers false. A cut path could name a different file, so callers treat false as failure. The
// text must not be null.
bool copyText(char* out, size_t size, const char* text) {
  if (out == nullptr || size == 0) return false;
  size_t n = std::strlen(text);
  if (n >= size) {
    out[0] = '\0';
    return false;
  }
  std::memcpy(out, text, n + 1);
  return true;
}

// Appends '/' unless the text already ends in a separator; false when it does not fit.
bool withSeparator(char* path, size_t size) {
  size_t n = std::strlen(path);
  if (n > 0 && (path[n - 1] == '/' || path[n - 1] == '\\')) return true;
  // Two more bytes are needed, for the separator and the terminator: a path of 6 characters needs
  // a buffer of 8.
  if (n + 2 > size) return false;
  path[n] = '/';
  path[n + 1] = '\0';
  return true;
}

// The first test keeps an empty name from being read past its terminator.
bool hasDrive(const char* name) { return name[0] != '\0' && name[1] == ':'; }

// A title is used as one folder name: nothing that could climb out of the documents folder.
bool safeFolderName(const char* name) {
  if (name == nullptr || name[0] == '\0') return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  for (const char* p = name; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\' || *p == ':') return false;
  }
  return std::strlen(name) < 256;
}

// Gives a block back to the global allocator when there is one, otherwise to MEM_free. Null is
// accepted, so error paths need no check of their own.
void freeBlock(void* block) {
  if (block == nullptr) return;
  System::ZevoAllocator* a = System::GlobalAllocator();
  if (a != nullptr)
    a->Free(block);
  else
    MEM_free(block);
}

// A size of 0 is raised to 1 and a null tag becomes an empty one before the request reaches the
// allocator.
void* allocBlock(const char* tag, const char* name, uint32_t size, uint32_t flags, int32_t align, int32_t alignOffset) {
  return System::AllocTagged(tag != nullptr ? tag : "", name, size != 0 ? size : 1, flags, align, alignOffset);
}

// Reads XDG_DOCUMENTS_DIR from the user's user-dirs.dirs file, opened only when it is a plain file (a
// pipe in its place would hold start-up up) and read up to 64 KB.
bool documentsFromUserDirs(const char* home, char* out, size_t size) {
  char file[SHELL_PATHSIZE];
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // XDG_CONFIG_HOME counts only as an absolute path; unset or relative, it gives way to .config
  // under the home folder.
  int n = (config != nullptr && config[0] == '/') ? std::snprintf(file, sizeof file, "%s/user-dirs.dirs", config)
                                                  : std::snprintf(file, sizeof file, "%s/.config/user-dirs.dirs", home);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof file) return false;
  const int fd = host::file_open(file, host::OPEN_READ);
  if (fd < 0) return false;
  std::string text(64 * 1024, '\0');
  const int64_t got = host::file_pread(fd, text.data(), text.size(), 0);
  host::file_close(fd);
  if (got <= 0) return false;
  // The parser gets the number of bytes really read, so the unused rest of the 64 KB is not
  // searched.
  return SHELL_parseUserDirs(text.data(), static_cast<size_t>(got), home, out, size);
}

}  // namespace

// Finds the first line that yields a usable documents folder. With home "/home/u", the line
// XDG_DOCUMENTS_DIR="$HOME/Papers" gives "/home/u/Papers". The text is bounded by length and needs
// no terminator. When no line fits, out is left empty.
bool SHELL_parseUserDirs(const char* text, size_t length, const char* home, char* out, size_t size) {
  if (text == nullptr || home == nullptr || out == nullptr || size == 0) return false;
  static const char kKey[] = "XDG_DOCUMENTS_DIR=\"";
  for (size_t pos = 0; pos < length;) {
    const char* line = text + pos;
    const char* lineEnd = static_cast<const char*>(std::memchr(line, '\n', length - pos));
    if (lineEnd == nullptr) lineEnd = text + length;
    // Moved on before any of the continues below, so a skipped line cannot be read twice. After a
    // last line without a newline, pos is length + 1, which ends the loop.
    pos = static_cast<size_t>(lineEnd - text) + 1;
    const char* p = line;
    while (p < lineEnd && (*p == ' ' || *p == '\t')) ++p;
    // The length test comes first so that the comparison stays inside the line. The key includes
    // the opening quote, so p then stands on the value's first character.
    if (static_cast<size_t>(lineEnd - p) < sizeof kKey - 1 || std::memcmp(p, kKey, sizeof kKey - 1) != 0) continue;
    p += sizeof kKey - 1;
    const char* end = static_cast<const char*>(std::memchr(p, '"', static_cast<size_t>(lineEnd - p)));
    if (end == nullptr) continue;
    std::string_view value(p, static_cast<size_t>(end - p));
    // A zero byte inside the value would make the formatting below stop early and give a shortened
    // path.
    if (value.find('\0') != std::string_view::npos) continue;
    int w;
    if (value.substr(0, 5) == "$HOME") {
      w = std::snprintf(out, size, "%s%.*s", home, static_cast<int>(value.size() - 5), value.data() + 5);
    } else if (!value.empty() && value[0] == '/') {
      w = std::snprintf(out, size, "%.*s", static_cast<int>(value.size()), value.data());
    } else {
      // A value that is neither under $HOME nor absolute is passed over, and the search goes on
      // with the next line.
      continue;
    }
    // A result that does not fit is not accepted in its cut form; later lines still get their
    // chance.
    if (w > 0 && static_cast<size_t>(w) < size) return true;
  }
  out[0] = '\0';
  return false;
}

// ---------------------------------------------------------------------------------------------------
// Titles

const char* SHELL_builtInTitle(const char* languageCode) {
  static const struct {
    const char* code;
    const char* title;
  } kTitles[] = {
      {"eng", "Zevo Football"}, {"fre", "Zevo Football"}, {"ger", "Zevo Fussball"}, {"ita", "Zevo Calcio"},
      {"spa", "Zevo Futbol"},   {"mex", "Zevo Futbol"},   {"swe", "Zevo Fotboll"},  {"dut", "Zevo Voetbal"},
      {"por", "Zevo Futebol"},  {"bra", "Zevo Futebol"},  {"brp", "Zevo Futebol"},  {"pol", "Zevo Pilka Nozna"},
      {"hun", "Zevo Labdarugas"},
  };
  if (languageCode != nullptr) {
    for (const auto& row : kTitles) {
      // Case does not matter here: "GER" finds the same row as "ger".
      if (strcasecmp(row.code, languageCode) == 0) return row.title;
    }
  }
  // The first row also serves as the answer for a null or unknown code, so the result is never
  // null.
  return kTitles[0].title;
}

void SHELL_setTitleProvider(SHELL_TITLEFN provider) { g_titleProvider.store(provider); }

// The provider's title is taken only if it can serve as a single folder name, since
// SHELL_getSaveFolder builds the save path from it. A title such as "A/B" is refused and the
// built-in one is used.
const char* SHELL_getLocalisedTitleText() {
  SHELL_TITLEFN provider = g_titleProvider.load();
  const char* title = provider != nullptr ? provider() : nullptr;
  if (safeFolderName(title)) return title;
  // Before the text language answers (or when its title is unusable): the built-in title of the
  // message language, the tunable "LANGUAGE".
  return SHELL_builtInTitle(kLanguage.Get());
}

// ---------------------------------------------------------------------------------------------------
// Folders

bool SHELL_shortPath(const char* longPath, char* out, size_t size) {
  if (longPath == nullptr) return false;
  return copyText(out, size, longPath);
}

// Makes every missing folder along the path by cutting the buffer at each separator in turn. For
// "/a/b" the cut at index 2 makes "/a", and the terminator at index 4, treated as a separator,
// makes "/a/b".
bool SHELL_createDirectories(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  char buffer[SHELL_PATHSIZE];
  if (!copyText(buffer, sizeof buffer, path)) return false;
  size_t n = std::strlen(buffer);
  bool ok = true;
  for (size_t i = 0; i <= n; ++i) {
    char c = buffer[i];
    if (c != '/' && c != '\\' && c != '\0') continue;
    if (i == 0) continue;  // the root
    buffer[i] = '\0';
    // A drive prefix ("C:") names no folder.
    const char* last = std::strrchr(buffer, '/');
    const char* segment = last != nullptr ? last + 1 : buffer;
    // An empty segment comes from a doubled or trailing separator and needs no folder.
    if (std::strchr(segment, ':') == nullptr && segment[0] != '\0' && !host::dir_exists(buffer)) {
      // The second look covers a folder that someone else made between the first look and the
      // attempt; that counts as success.
      if (!host::dir_create(buffer) && !host::dir_exists(buffer)) ok = false;
    }
    // Puts the separator back so the next round sees the longer path. A backslash becomes '/',
    // which is what the strrchr above looks for. At the end of the text the next line restores the
    // terminator.
    buffer[i] = '/';
    if (c == '\0') buffer[i] = '\0';
  }
  return ok && host::dir_exists(path);
}

// The first source that applies wins: ZEVO_DOCUMENTS, an absolute XDG_DOCUMENTS_DIR, the user-dirs
// file, then "Documents" under HOME. If one of the two variables applies but is too long for out,
// the answer is false and the later sources are not tried.
bool SHELL_getDocumentsFolder(char* out, size_t size) {
  const char* forced = std::getenv("ZEVO_DOCUMENTS");
  if (forced != nullptr && forced[0] != '\0') return copyText(out, size, forced);
  const char* xdg = std::getenv("XDG_DOCUMENTS_DIR");
  if (xdg != nullptr && xdg[0] == '/') return copyText(out, size, xdg);
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return false;
  if (documentsFromUserDirs(home, out, size)) return true;
  int n = std::snprintf(out, size, "%s/Documents", home);
  return n > 0 && static_cast<size_t>(n) < size;
}

// The path is worked out once and kept, so a title that changes later does not move the folder
// until SHELL_clearDataPaths. The answer is an empty string, not null, when there is no folder.
// The title provider runs while g_saveLock is held; it must not call back into this function,
// because the mutex is not recursive.
const char* SHELL_getSaveFolder() {
  std::lock_guard<std::mutex> hold(g_saveLock);
  if (g_saveFolder[0] == '\0' && !g_saveFolderRefused) {
    char documents[SHELL_PATHSIZE];
    bool tooLong = false;
    if (SHELL_getDocumentsFolder(documents, sizeof documents)) {
      char folder[SHELL_PATHSIZE];
      int n = std::snprintf(folder, sizeof folder, "%s/%s", documents, SHELL_getLocalisedTitleText());
      if (n > 0 && static_cast<size_t>(n) < sizeof folder)
        SHELL_shortPath(folder, g_saveFolder, sizeof g_saveFolder);
      else
        tooLong = true;
    } else {
      // SHELL_getDocumentsFolder answers a plain false, so the variable is measured again here to
      // tell a path that is too long from one that is unknown.
      const char* forced = std::getenv("ZEVO_DOCUMENTS");
      tooLong = forced != nullptr && std::strlen(forced) >= sizeof documents;
    }
    if (g_saveFolder[0] == '\0') {
      // Said once: without a save folder there is no place for saves, the controller data's copy and the
      // reports, and nothing is written elsewhere in their place.
      g_saveFolderRefused = true;
      if (tooLong)
        PRINT_alert("SHELL_getSaveFolder - the documents folder's path is too long (a path holds at most %zu "
                    "characters): there is no save folder and nothing is saved\n",
                    SHELL_PATHSIZE - 1);
      else
        PRINT_alert("SHELL_getSaveFolder - no documents folder is known: there is no save folder and nothing is saved\n");
    }
  }
  // Runs on every call, not just the first, so a folder deleted meanwhile is made again. A failure
  // is reported, but the path is still returned.
  if (g_saveFolder[0] != '\0' && kDoNotCreateSaveFolder.Get() == 0) {
    if (!SHELL_createDirectories(g_saveFolder))
      PRINT_alert("SHELL_getSaveFolder - cannot create %s\n", g_saveFolder);
  }
  return g_saveFolder;
}

// Answers a static buffer that the next call rewrites, so copy the text to keep it. It is empty
// when there is no save folder or the longer path does not fit.
const char* SHELL_getUserFolder() {
  static char user[SHELL_PATHSIZE];
  const char* save = SHELL_getSaveFolder();
  user[0] = '\0';
  if (save[0] == '\0') return user;
  int n = std::snprintf(user, sizeof user, "%s/user", save);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof user) {
    user[0] = '\0';
    return user;
  }
  if (kDoNotCreateSaveFolder.Get() == 0 && !SHELL_createDirectories(user))
    PRINT_alert("SHELL_getUserFolder - cannot create %s\n", user);
  return user;
}

// ---------------------------------------------------------------------------------------------------
// Data paths

void SHELL_resolveDataPaths() {
  g_resolved = true;
  char cwd[SHELL_PATHSIZE];
  if (!host::current_directory(cwd, sizeof cwd)) cwd[0] = '\0';
  // All three paths start as the current folder, so one that SHELL_readInstallPaths does not
  // replace still points somewhere.
  for (auto& path : g_paths) {
    SHELL_shortPath(cwd, path, sizeof path);
    withSeparator(path, sizeof path);
  }
  SHELL_readInstallPaths();
  // Entered last, after the current folder was read above. From here on, relative names are looked
  // up from the install folder.
  if (g_paths[0][0] != '\0' && !host::set_current_directory(g_paths[0]))
    PRINT_alert("SHELL_resolveDataPaths - cannot enter %s\n", g_paths[0]);
}

// Replaces the starting paths with the configured ones. The save path is set first, so it holds
// even when "CD DRIVE" is missing; in that case the function ends before the install folder is
// read.
bool SHELL_readInstallPaths() {
  const char* save = SHELL_getSaveFolder();
  if (save[0] != '\0') {
    copyText(g_paths[2], sizeof g_paths[2], save);
    withSeparator(g_paths[2], sizeof g_paths[2]);
  }
  const char* cd = kCdDrive.Get();
  if (cd == nullptr) {
    if (kSkipInstallErrors.Get() == 0)
      SYS_error("SHELL_readInstallPaths - the installation is broken (\"CD DRIVE\" is not set)\n");
    return false;
  }
  char path[SHELL_PATHSIZE];
  // Built in a local buffer first, so g_paths keeps its earlier value when the text or its
  // separator does not fit.
  if (copyText(path, sizeof path, cd) && withSeparator(path, sizeof path)) copyText(g_paths[1], sizeof g_paths[1], path);
  const char* install = kInstallDir.Get();
  if (install != nullptr && copyText(path, sizeof path, install) && withSeparator(path, sizeof path))
    copyText(g_paths[0], sizeof g_paths[0], path);
  return true;
}

// An index outside 0 to 2 gives an empty string, so the result can be used without a null check.
const char* SHELL_getDataPath(int index) { return index >= 0 && index < 3 ? g_paths[index] : ""; }
bool SHELL_dataPathsResolved() { return g_resolved; }

// Also forgets the save folder and its refusal, so the next SHELL_getSaveFolder works the path out
// afresh and may report a failure again.
void SHELL_clearDataPaths() {
  g_resolved = false;
  for (auto& path : g_paths) path[0] = '\0';
  std::lock_guard<std::mutex> hold(g_saveLock);
  g_saveFolder[0] = '\0';
  g_saveFolderRefused = false;
}

namespace {

// Base path + name into out; true when it fits.
bool joined(char* out, size_t size, const char* base, const char* name) {
  // Adds no separator of its own; the base has to end in one.
  int n = std::snprintf(out, size, "%s%s", base, name);
  return n > 0 && static_cast<size_t>(n) < size;
}

}  // namespace

// Looks under the install folder, then the CD drive, then the save folder. If the file is nowhere,
// the answer is false but out still holds the save folder's path, which FILEIO_resolvePath goes on
// to use.
bool SHELL_findDataFile(char* out, size_t outSize, const char* name) {
  if (out == nullptr || outSize == 0) return false;
  out[0] = '\0';
  if (name == nullptr) return false;
  // A full path is handed back without checking that the file exists; true means here that it
  // fitted.
  if (hasDrive(name) || name[0] == '/') return copyText(out, outSize, name);
  for (int i = 0; i < 2; ++i) {
    if (g_paths[i][0] != '\0' && joined(out, outSize, g_paths[i], name) && FILE_exists(out)) return true;
  }
  if (!joined(out, outSize, g_paths[2], name)) {
    out[0] = '\0';
    return false;
  }
  return FILE_exists(out);
}

bool SHELL_resolveFile(char* out, size_t outSize, const char* name) {
  if (out == nullptr || outSize == 0) return false;
  out[0] = '\0';
  if (name == nullptr || name[0] == '\0') return false;
  // A name holding '|' is passed through unchanged, and one that already exists as given is not
  // searched for under the base paths.
  if (std::strchr(name, '|') != nullptr || FILE_exists(name)) return copyText(out, outSize, name);
  return SHELL_findDataFile(out, outSize, name);
}

void FILEIO_resolvePath(char* path, size_t size) {
  if (path == nullptr || size == 0) return;
  // Forces a terminator into the caller's buffer before it is read as text.
  path[size - 1] = '\0';
  char resolved[SHELL_PATHSIZE + 8];
  // The result is ignored on purpose: for a file that is not found, out may still hold its place
  // under the save folder, and that path is taken. Only an empty out means there is nothing to
  // use.
  SHELL_resolveFile(resolved, sizeof resolved, path);
  if (resolved[0] == '\0') return;  // nothing that fits: the name stays as it was
  std::snprintf(path, size, "%s", resolved);
}

bool FILEIO_exists(const char* path) {
  if (path == nullptr) return false;
  char resolved[SHELL_PATHSIZE];
  // Works on a copy, because FILEIO_resolvePath rewrites its argument in place.
  if (!copyText(resolved, sizeof resolved, path)) return false;
  FILEIO_resolvePath(resolved, sizeof resolved);
  return FILE_exists(resolved);
}

uint32_t FILEIO_size(const char* path) {
  if (path == nullptr) return 0;
  char resolved[SHELL_PATHSIZE];
  // A path that does not fit answers 0, the same as a null path.
  if (!copyText(resolved, sizeof resolved, path)) return 0;
  FILEIO_resolvePath(resolved, sizeof resolved);
  return FILE_sizequiet(resolved);
}

// ---------------------------------------------------------------------------------------------------
// Whole-file loads

bool FILEIO_loadStart(FILEIO_LOAD* load, const char* tag, const char* path, uint32_t allocFlags, uint32_t* outSize,
                      void* callerBuffer, uint32_t callerSize, bool unpack, int32_t align, int32_t alignOffset) {
  // After a true answer FILEIO_loadFinish has to follow, since it closes the file and settles who
  // owns the buffer. Until then the load, outSize and any caller's buffer must stay valid. After a
  // false answer nothing is left open or allocated.
  if (load == nullptr || path == nullptr) return false;
  *load = FILEIO_LOAD();
  if (!copyText(load->path, sizeof load->path, path)) return false;
  FILEIO_resolvePath(load->path, sizeof load->path);
  int32_t file = 0;
  if (!FILE_open(load->path, FILEMODE_READ, kPriority, &file)) return false;
  uint32_t size = FILE_handlesize(file, kPriority);
  // An empty file counts as a failed load.
  if (size == 0) {
    FILE_close(file, kPriority);
    return false;
  }
  // This is the size on disk; FILEIO_loadFinish overwrites it with the unpacked size when the data
  // turns out to be packed.
  if (outSize != nullptr) *outSize = size;
  uint32_t readSize = size;
  void* buffer;
  if (unpack) {
    // The file is read into a temporary block that FILEIO_loadFinish frees. It gets the opposite
    // of the caller's 0x100 flag: 0 becomes 0x100, and 0x100 becomes 0. The caller's flags,
    // alignment and tag are kept in the load for the final block.
    buffer = allocBlock(tag, load->path, size, (allocFlags & 0x100) ? 0 : 0x100, 0, 0);
  } else if (callerBuffer != nullptr) {
    buffer = callerBuffer;
    // A file of 1000 bytes with a buffer of 600 reads 600, while outSize still says 1000, so the
    // caller can tell that the data was cut.
    if (readSize > callerSize) readSize = callerSize;
  } else {
    buffer = allocBlock(tag, load->path, size, allocFlags, align, alignOffset);
  }
  if (buffer == nullptr) {
    FILE_close(file, kPriority);
    return false;
  }
  load->file = file;
  load->fileSize = size;
  load->readSize = readSize;
  load->readBuffer = buffer;
  load->tag = tag;
  load->allocFlags = allocFlags;
  load->outSize = outSize;
  load->callerBuffer = callerBuffer;
  load->callerSize = callerSize;
  load->unpack = unpack;
  load->align = align;
  load->alignOffset = alignOffset;
  load->readOp = readSize != 0 ? FILE_queueread(file, 0, buffer, readSize, kPriority, 0) : 0;
  // With bytes to read, an operation of 0 means the read could not be queued. The block is freed
  // only if it was allocated here, and the cleared load makes a later FILEIO_loadFinish answer
  // null.
  if (readSize != 0 && load->readOp == 0) {
    if (buffer != callerBuffer) freeBlock(buffer);
    FILE_close(file, kPriority);
    *load = FILEIO_LOAD();
    return false;
  }
  return true;
}

void* FILEIO_loadFinish(FILEIO_LOAD* load) {
  // The file handle doubles as the mark of a load in progress. It is set to 0 below, so finishing
  // the same load twice gives null the second time.
  if (load == nullptr || load->file == 0) return nullptr;
  // True when the block was allocated by FILEIO_loadStart, which includes any load that unpacks,
  // even into a caller's buffer.
  bool ownRead = load->readBuffer != load->callerBuffer;
  uint32_t got = 0;
  if (load->readOp != 0) {
    int status = FILESYS_waitop(load->readOp);
    got = static_cast<uint32_t>(FILESYS_completeop(load->readOp));
    // Bytes from an operation that did not end as done are not counted, which makes the check
    // below fail the load.
    if (status != FILEOP_DONE) got = 0;
  }
  bool closed = FILE_close(load->file, kPriority);
  load->file = 0;
  // A short read or a failed close gives up the whole load; no partial data is returned.
  if (got < load->readSize || !closed) {
    if (ownRead) freeBlock(load->readBuffer);
    return nullptr;
  }
  if (!load->unpack) return load->readBuffer;

  void* data = load->readBuffer;
  uint32_t size = load->fileSize;
  void* result = nullptr;
  uint32_t unpacked = PACK_unpackedsize(data, size);
  // Unpacking was asked for, but the file is not packed: its bytes are copied as they are, cut to
  // the caller's buffer if there is one.
  if (unpacked == 0 || !PACK_ispacked(data, size)) {
    if (load->callerBuffer != nullptr) {
      result = load->callerBuffer;
      std::memcpy(result, data, size < load->callerSize ? size : load->callerSize);
    } else {
      result = allocBlock(load->tag, load->path, size, load->allocFlags, load->align, load->alignOffset);
      if (result != nullptr) std::memcpy(result, data, size);
    }
  } else if (unpacked > FILELOAD_MAXUNPACKED) {
    // The announced size comes from the file itself, so it is held against the limit before any
    // memory is requested for it. The result stays null.
    PRINT_alert("FILEIO_load - %s announces %u unpacked bytes\n", SYS_displaypath(load->path), unpacked);
  } else {
    // Reported before the fit is checked. A caller's buffer that is too small is still returned,
    // so the caller must compare this size with its own to know whether the data arrived.
    if (load->outSize != nullptr) *load->outSize = unpacked;
    if (load->callerBuffer != nullptr) {
      result = load->callerBuffer;
      // A caller's buffer too small for the data is left as it was.
      if (load->callerSize >= unpacked && PACK_unpack(data, size, result, unpacked) != unpacked) {
        PRINT_alert("FILEIO_load - %s is corrupt packed data\n", SYS_displaypath(load->path));
        result = nullptr;
      }
    } else {
      result = allocBlock(load->tag, load->path, unpacked, load->allocFlags, load->align, load->alignOffset);
      if (result != nullptr && PACK_unpack(data, size, result, unpacked) != unpacked) {
        PRINT_alert("FILEIO_load - %s is corrupt packed data\n", SYS_displaypath(load->path));
        freeBlock(result);
        result = nullptr;
      }
    }
  }
  // Always the temporary block of packed or raw bytes, never the caller's buffer, as loads without
  // unpacking returned earlier.
  freeBlock(data);
  return result;
}

void* FILEIO_loadWhole(FILEIO_LOAD* load, const char* tag, const char* path, uint32_t allocFlags, uint32_t* outSize,
                       void* callerBuffer, uint32_t callerSize, bool unpack, int32_t align, int32_t alignOffset) {
  if (!FILEIO_loadStart(load, tag, path, allocFlags, outSize, callerBuffer, callerSize, unpack, align, alignOffset))
    return nullptr;
  return FILEIO_loadFinish(load);
}

// The result is a fresh block for the caller to release with FILEIO_free, or null on failure.
void* FILEIO_load(const char* tag, const char* path, uint32_t allocFlags, bool unpack, int32_t align,
                  int32_t alignOffset) {
  FILEIO_LOAD load;
  return FILEIO_loadWhole(&load, tag, path, allocFlags, nullptr, nullptr, 0, unpack, align, alignOffset);
}

void* FILEIO_loadEx(const char* tag, const char* path, uint32_t allocFlags, uint32_t* outSize, bool unpack,
                    int32_t align, int32_t alignOffset) {
  FILEIO_LOAD load;
  return FILEIO_loadWhole(&load, tag, path, allocFlags, outSize, nullptr, 0, unpack, align, alignOffset);
}

uint32_t FILEIO_loadInto(const char* path, void* buffer, uint32_t bufferSize) {
  // Without this check FILEIO_loadStart would take null as a request to allocate, and the block
  // would be lost because just the size is returned.
  if (buffer == nullptr) return 0;
  FILEIO_LOAD load;
  uint32_t size = 0;
  void* got = FILEIO_loadWhole(&load, "FILE", path, 0, &size, buffer, bufferSize, false, 16, 0);
  // The size of the file, not of the bytes copied: it can be larger than bufferSize, which tells
  // the caller that the end is missing.
  return got != nullptr ? size : 0;
}

void FILEIO_free(void* buffer) { freeBlock(buffer); }

// ---------------------------------------------------------------------------------------------------
// Saving and archives

bool FILEIO_save(const char* path, const void* data, uint32_t size) {
  SYNCTASK_run(0);
  // Null data is allowed with size 0, which saves an empty file.
  if (path == nullptr || path[0] == '\0' || (data == nullptr && size != 0)) return false;
  char temporary[SHELL_PATHSIZE];
  // Written beside the target, so "a.sav" goes through "a.sav.tmp~". The old file stays whole
  // until the new one is complete and closed.
  int n = std::snprintf(temporary, sizeof temporary, "%s.tmp~", path);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof temporary) return false;
  // A link in the file's place would be replaced by the rename; the user put it there, so say so.
  char resolved[SHELL_PATHSIZE];
  if (copyText(resolved, sizeof resolved, path)) {
    FILEIO_resolvePath(resolved, sizeof resolved);
    char hostPath[host::HOST_PATH_MAX];
    host::resolve_path(resolved, hostPath, sizeof hostPath);
    if (host::path_is_link(hostPath)) {
      PRINT_alert("FILEIO_save - %s is a link, not a file: it is not replaced\n", path);
      return false;
    }
  }
  // The temporary file is made afresh and exclusively: a left-over one, or a link in its place, is
  // removed first, and anything that appears there in between makes the save fail rather than be
  // written through.
  FILE_delete(temporary, kPriority);
  int32_t file = 0;
  bool written = FILE_open(temporary, FILEMODE_CREATENEW, kPriority, &file);
  if (written && size != 0) written = FILE_write(file, 0, data, size, kPriority) == size;
  // Closing can report a failure that the write did not, so the target is replaced only after a
  // good close.
  if (file != 0 && !FILE_close(file, kPriority)) written = false;
  if (!written) {
    // A handle of 0 means this call did not make the file, so there is nothing of its own to
    // remove.
    if (file != 0) FILE_delete(temporary, kPriority);
    return false;
  }
  if (!host::file_rename(temporary, path)) {
    PRINT_alert("FILEIO_save - cannot replace %s\n", path);
    FILE_delete(temporary, kPriority);
    return false;
  }
  return true;
}

int32_t FILEIO_open(const char* archivePath, uint32_t allocFlags) {
  if (archivePath == nullptr) return 0;
  char resolved[SHELL_PATHSIZE];
  if (!copyText(resolved, sizeof resolved, archivePath)) return 0;
  FILEIO_resolvePath(resolved, sizeof resolved);
  int32_t archive = 0;
  // 0 stands for no archive, whether the path was unusable or the open failed; any other value is
  // to be closed with FILEIO_close.
  return BIGFILE_open(resolved, allocFlags, kPriority, &archive) ? archive : 0;
}

bool FILEIO_close(int32_t archive) { return BIGFILE_close(archive, kPriority); }

// Finds the archive by the same search as FILEIO_open, but hands back its directory and gives no
// archive handle to close.
void* FILEIO_loadArchiveDirectory(const char* archivePath, uint32_t allocFlags) {
  if (archivePath == nullptr) return nullptr;
  char resolved[SHELL_PATHSIZE];
  if (!copyText(resolved, sizeof resolved, archivePath)) return nullptr;
  FILEIO_resolvePath(resolved, sizeof resolved);
  return FILE_loaddirectoryquiet(resolved, allocFlags);
}
