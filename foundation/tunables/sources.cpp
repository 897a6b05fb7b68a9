/*
 * Fills a tunables database from a registry text file, the command line, .ini members of archives
 * and loose .ini files. LoadTunableSources runs the phases in order, and LoadTunablePhase walks
 * kLoadOrder and hands each row of its phase to the loader for that kind. On the registry route a
 * sub-key yields a title, the title a path, and the file read from it goes to LoadRegistryText for
 * parsing. The loaders share no state but the database, where a later set replaces an earlier one,
 * so the order of calls decides which source wins.
 */
#include "foundation/tunables/sources.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "host/os/files.h"
#include "platform/core/sys.h"

namespace {

// Plain ASCII arithmetic ('a' is 97, 'A' is 65), so the result does not depend on the locale and
// bytes outside a-z pass unchanged.
inline char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
inline char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Counts the terminator, so a composed key or a text value holds at most 255 characters.
constexpr size_t kRegistryBuffer = 256;
constexpr size_t kRegistryFileLimit = 1 << 20;

// Compares without regard to ASCII case. The first name is a slice of the file text with no
// terminator, hence its explicit length.
bool SameKeyName(const char* a, size_t aLength, const char* b) {
  size_t bLength = std::strlen(b);
  if (aLength != bLength) return false;
  for (size_t i = 0; i < aLength; ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// Moves the caller's own pointers and leaves the text untouched. '\r' counts as blank so that CRLF
// lines parse like LF ones; a range of blanks ends with begin == end.
void Trim(const char*& begin, const char*& end) {
  while (begin < end && (*begin == ' ' || *begin == '\t' || *begin == '\r')) ++begin;
  while (end > begin && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r')) --end;
}

}  // namespace

// The path in out is usable only when the answer is true: snprintf cuts a path that does not fit,
// and the length tests turn that into false.
bool RegistryFilePath(const char* title, char* out, size_t outSize) {
  if (out == nullptr || outSize == 0) return false;
  out[0] = '\0';
  const char* overridePath = std::getenv("ZEVO_REGISTRY");
  // The override is a whole file path, so the title is not even looked at, and a null or odd title
  // does no harm here. An empty variable counts as unset.
  if (overridePath != nullptr && overridePath[0] != '\0') {
    int n = std::snprintf(out, outSize, "%s", overridePath);
    return n > 0 && static_cast<size_t>(n) < outSize;
  }
  // The title names a folder: refuse anything that could leave the configuration folder.
  if (title == nullptr || title[0] == '\0' || std::strchr(title, '/') != nullptr ||
      std::strchr(title, '\\') != nullptr || std::strstr(title, "..") != nullptr) {
    return false;
  }
  int n;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  // A relative XDG_CONFIG_HOME is passed over in favour of HOME. With HOME=/home/u and the title
  // Game the path becomes /home/u/.config/Game/registry.ini.
  if (config != nullptr && config[0] == '/') {
    n = std::snprintf(out, outSize, "%s/%s/registry.ini", config, title);
  } else if (home != nullptr && home[0] != '\0') {
    n = std::snprintf(out, outSize, "%s/.config/%s/registry.ini", home, title);
  } else {
    return false;
  }
  return n > 0 && static_cast<size_t>(n) < outSize;
}

// Works through the text line by line within length, so no terminator is needed. inSection carries
// the state between lines: a heading switches it, and name lines count only while it is true, so a
// section that appears twice is read both times.
int32_t LoadRegistryText(Mirelin& db, const char* text, size_t length, const char* subKey, const char* prefix) {
  if (text == nullptr || subKey == nullptr) return 0;
  int32_t stored = 0;
  bool inSection = false;
  size_t pos = 0;
  int lineNumber = 0;
  while (pos < length) {
    ++lineNumber;
    const char* line = text + pos;
    const char* lineEnd = static_cast<const char*>(std::memchr(line, '\n', length - pos));
    if (lineEnd == nullptr) lineEnd = text + length;
    // Steps past the newline. On a last line without one this gives length + 1, which still ends
    // the loop.
    pos = static_cast<size_t>(lineEnd - text) + 1;
    const char* begin = line;
    const char* end = lineEnd;
    Trim(begin, end);
    if (begin == end || *begin == ';' || *begin == '#') continue;
    if (*begin == '[') {
      // A heading without its "]" closes the current section, so the lines below it are not taken
      // for values of the section before.
      if (end[-1] != ']') {
        inSection = false;
        continue;
      }
      // The first character is "[" and the last is "]", so the line has at least two characters
      // and the subtraction cannot go below zero; "[]" gives an empty name.
      inSection = SameKeyName(begin + 1, static_cast<size_t>(end - begin - 2), subKey);
      continue;
    }
    if (!inSection) continue;
    // The first "=" splits the line, so a value may hold more of them: A="x=y" stores x=y under A.
    const char* equals = static_cast<const char*>(std::memchr(begin, '=', static_cast<size_t>(end - begin)));
    if (equals == nullptr) continue;
    const char* nameBegin = begin;
    const char* nameEnd = equals;
    Trim(nameBegin, nameEnd);
    if (nameEnd - nameBegin >= 2 && *nameBegin == '"' && nameEnd[-1] == '"') {
      ++nameBegin;
      --nameEnd;
    }
    const char* dataBegin = equals + 1;
    const char* dataEnd = end;
    Trim(dataBegin, dataEnd);

    // The key: prefix, "/", the value name, all within 256 bytes. A name or value that does not fit is
    // refused with its line named, and the lines after it are still read.
    char key[kRegistryBuffer];
    size_t k = 0;
    if (prefix != nullptr && prefix[0] != '\0') {
      int n = std::snprintf(key, sizeof key, "%s/", prefix);
      if (n < 0 || static_cast<size_t>(n) >= sizeof key) {
        PRINT_alert("LoadRegistryText - the prefix %s is too long, no value is read\n", prefix);
        // The prefix is the same for every line, so no later value could fit either; a name that
        // is too long costs only its own line.
        break;
      }
      k = static_cast<size_t>(n);
    }
    size_t nameLength = static_cast<size_t>(nameEnd - nameBegin);
    if (nameLength == 0) continue;
    if (k + nameLength >= sizeof key) {
      PRINT_alert("LoadRegistryText - line %d: the value name is too long, the value is not read\n", lineNumber);
      continue;
    }
    std::memcpy(key + k, nameBegin, nameLength);
    key[k + nameLength] = '\0';
    // Keys are stored in upper case, prefix included: prefix "stars" and name "speed" make
    // STARS/SPEED.
    for (char* c = key; *c != '\0'; ++c) *c = Upper(*c);

    size_t dataLength = static_cast<size_t>(dataEnd - dataBegin);
    if (dataLength >= 6 && std::strncmp(dataBegin, "dword:", 6) == 0) {
      const char* digits = dataBegin + 6;
      size_t count = dataLength - 6;
      // Eight hex digits fill 32 bits exactly, so v cannot overflow below. dword:1F gives 31 and
      // dword:FFFFFFFF is stored as -1.
      if (count == 0 || count > 8) continue;  // not a dword: skipped like any other kind
      uint32_t v = 0;
      bool ok = true;
      for (size_t i = 0; i < count; ++i) {
        char c = digits[i];
        uint32_t d;
        if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
        else {
          ok = false;
          break;
        }
        v = v * 16 + d;
      }
      if (!ok) continue;
      db.SetInt(key, static_cast<int32_t>(v));
      ++stored;
    } else if (dataLength >= 2 && *dataBegin == '"' && dataEnd[-1] == '"') {
      char value[kRegistryBuffer];
      size_t w = 0;
      bool fits = true;
      for (const char* c = dataBegin + 1; c < dataEnd - 1; ++c) {
        char ch = *c;
        // A backslash yields the character after it unchanged, so \" gives a quote and \n gives a
        // plain n. One standing right before the closing quote has nothing to escape and is kept.
        if (ch == '\\' && c + 1 < dataEnd - 1) ch = *++c;
        if (w + 1 >= sizeof value) {
          fits = false;
          break;
        }
        value[w++] = ch;
      }
      if (!fits) {
        PRINT_alert("LoadRegistryText - line %d: the text of %s is too long, it is not read\n", lineNumber, key);
        continue;
      }
      value[w] = '\0';
      db.SetString(key, value);
      ++stored;
    }
  }
  return stored;
}

int32_t LoadRegistryTunables(Mirelin& db, const char* subKey, const char* prefix) {
  if (subKey == nullptr) return 0;
  // The title is the last part of the key: A\B\Game gives Game. A key ending in a backslash gives
  // an empty title, which RegistryFilePath refuses unless the override is set.
  const char* title = std::strrchr(subKey, '\\');
  title = title != nullptr ? title + 1 : subKey;
  char path[1024];
  if (!RegistryFilePath(title, path, sizeof path)) return 0;
  // Opened only when it is a plain file: a pipe in its place would hold start-up up for ever.
  const int file = host::file_open(path, host::OPEN_READ);
  if (file < 0) {
    // Only these two errors are reported; any other failure to open, such as a missing file, just
    // means no registry values.
    if (host::last_error() == host::ERR_NOT_A_FILE || host::last_error() == host::ERR_ACCESS_DENIED)
      PRINT_alert("LoadRegistryTunables - %s is not a plain file, not read\n", path);
    return 0;
  }
  // One byte more than the limit, so that a file over 1048576 bytes shows itself by filling it and
  // is refused whole rather than parsed in part.
  char* text = new (std::nothrow) char[kRegistryFileLimit + 1];
  if (text == nullptr) {
    host::file_close(file);
    return 0;
  }
  const int64_t got = host::file_pread(file, text, kRegistryFileLimit + 1, 0);
  host::file_close(file);
  // A failed read counts as an empty file: the parser's loop does not run and 0 is answered.
  const size_t length = got > 0 ? static_cast<size_t>(got) : 0;
  int32_t stored = 0;
  if (length > kRegistryFileLimit) {
    PRINT_alert("LoadRegistryTunables - %s is larger than %zu bytes, not read\n", path, kRegistryFileLimit);
  } else {
    stored = LoadRegistryText(db, text, length, subKey, prefix);
  }
  delete[] text;
  return stored;
}

int32_t ParseCommandLineTunables(Mirelin& db, int argumentCount, const char* const* arguments, const char* prefix) {
  if (arguments == nullptr) return argumentCount;
  for (int a = 0; a < argumentCount; ++a) {
    const char* argument = arguments[a];
    if (argument == nullptr) continue;
    // Only one dash is dropped: "-speed=50" sets SPEED from the text 50, "-windowed" sets WINDOWED
    // to 1, and "--x" makes the key -X. A lone "-" leaves no name and is skipped.
    if (*argument == '-') ++argument;
    char key[Mirelin::kKeyBuffer];
    size_t k = 0;
    if (prefix != nullptr && prefix[0] != '\0') {
      int n = std::snprintf(key, sizeof key, "%s/", prefix);
      if (n < 0 || static_cast<size_t>(n) >= sizeof key) continue;
      k = static_cast<size_t>(n);
    }
    const char* equals = std::strchr(argument, '=');
    size_t nameLength = equals != nullptr ? static_cast<size_t>(equals - argument) : std::strlen(argument);
    if (nameLength == 0) continue;
    if (k + nameLength >= sizeof key) continue;  // too long for a key: ignored, never cut
    for (size_t i = 0; i < nameLength; ++i) key[k + i] = Upper(argument[i]);
    key[k + nameLength] = '\0';
    if (equals != nullptr) {
      db.ParseValue(key, equals + 1);
    } else {
      db.SetInt(key, 1);
    }
  }
  return argumentCount;
}

// The image belongs to this function from the load on, so each way out after it must hand the
// image back through Free. damaged is only ever set to true, which lets one flag gather the
// results of several archives.
int32_t LoadIniArchive(Mirelin& db, const char* archivePath, bool* damaged) {
  MirelinFileInterface* files = db.Files();
  if (files == nullptr || archivePath == nullptr || !db.IsInitialised()) return 0;
  if (!files->Exists(archivePath)) return 0;
  size_t size = 0;
  MirelinRequest request{16, 1, 1, "System", 0x100};
  void* image = files->LoadWithSize("System", archivePath, request, &size);
  if (image == nullptr || size == 0) {
    PRINT_alert("LoadIniArchive - %s is empty or cannot be read: its settings are missing\n", SYS_displaypath(archivePath));
    if (image != nullptr) files->Free(image);
    if (damaged != nullptr) *damaged = true;
    return 0;
  }
  const char* bytes = static_cast<const char*>(image);
  int32_t stored = 0;
  uint32_t count = files->ArchiveCount(image, size);
  if (count == 0) {
    PRINT_alert("LoadIniArchive - %s is damaged (not an archive of settings): its settings are missing\n", SYS_displaypath(archivePath));
    files->Free(image);
    if (damaged != nullptr) *damaged = true;
    return 0;
  }
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t offset = 0;
    uint32_t memberSize = 0;
    const char* name = files->ArchiveEntry(image, size, i, &offset, &memberSize);
    if (name == nullptr) break;
    // The name and the member's bytes must lie inside the image.
    if (name < bytes || name >= bytes + size) continue;
    size_t room = static_cast<size_t>(bytes + size - name);
    size_t nameLength = strnlen(name, room);
    // No terminator before the end of the image: strstr and the message below would read past it,
    // so this test must come first.
    if (nameLength == room) continue;
    // Matches anywhere in the name and with regard to case: a.ini.bak is parsed, GAME.INI is not.
    if (std::strstr(name, ".ini") == nullptr) continue;
    // Compares with the room left instead of adding, since the sum of two 32-bit values could
    // wrap. In a 100-byte image, offset 90 with size 20 is refused because only 10 bytes remain.
    if (offset > size || memberSize > size - offset) {
      PRINT_alert("LoadIniArchive - member %s of %s lies outside the archive, skipped\n", name, SYS_displaypath(archivePath));
      continue;
    }
    stored += db.ParseText(bytes + offset, memberSize, nullptr);
  }
  files->Free(image);
  return stored;
}

namespace {

enum class SourceKind { kRegistry, kCommandLine, kArchive, kFile, kAfterFiles };

// name is used by the archive and file rows and prefix by the file rows alone; the other kinds
// take their input from TunableLoad.
struct Source {
  TunablePhase phase;
  SourceKind kind;
  const char* name;
  const char* prefix;
};

// Within a phase the rows run from top to bottom, so moving one changes which source wins: a key
// in both common.ini and user.ini keeps the value from user.ini. The command line stands twice,
// first so that its values are there while the files load, and last to override them.
const Source kLoadOrder[] = {
    {TunablePhase::kFirst, SourceKind::kRegistry, nullptr, nullptr},
    {TunablePhase::kFirst, SourceKind::kCommandLine, nullptr, nullptr},
    {TunablePhase::kArchives, SourceKind::kArchive, "data\\cmn\\ini.big", nullptr},
    {TunablePhase::kArchives, SourceKind::kArchive, "data\\cmn\\ini_pc.big", nullptr},
    {TunablePhase::kConfig, SourceKind::kArchive, kConfigArchive, nullptr},
    {TunablePhase::kConfig, SourceKind::kFile, "common.ini", nullptr},
    {TunablePhase::kConfig, SourceKind::kFile, "ai.ini", nullptr},
    {TunablePhase::kConfig, SourceKind::kFile, "stars.ini", "stars"},
    {TunablePhase::kConfig, SourceKind::kFile, "sku.ini", nullptr},
    {TunablePhase::kConfig, SourceKind::kFile, "product.ini", nullptr},
    {TunablePhase::kConfig, SourceKind::kFile, "locale.ini", nullptr},
    {TunablePhase::kConfig, SourceKind::kFile, "career.ini", nullptr},
    {TunablePhase::kConfig, SourceKind::kFile, "player.ini", nullptr},
    {TunablePhase::kConfig, SourceKind::kFile, "situation.ini", nullptr},
    {TunablePhase::kConfig, SourceKind::kFile, "user.ini", nullptr},
    {TunablePhase::kConfig, SourceKind::kAfterFiles, nullptr, nullptr},
    {TunablePhase::kLast, SourceKind::kCommandLine, nullptr, nullptr},
};

}  // namespace

bool LoadTunablePhase(Mirelin& db, TunablePhase phase, const TunableLoad& load) {
  bool damaged = false;
  for (const Source& source : kLoadOrder) {
    if (source.phase != phase) continue;
    switch (source.kind) {
      case SourceKind::kRegistry: {
        char subKey[512];
        std::snprintf(subKey, sizeof subKey, kRegistryKeyFormat, load.windowTitle != nullptr ? load.windowTitle : "");
        LoadRegistryTunables(db, subKey, nullptr);
        break;
      }
      case SourceKind::kCommandLine:
        ParseCommandLineTunables(db, load.argumentCount, load.arguments, nullptr);
        break;
      case SourceKind::kArchive:
        // A damaged archive does not stop the phase; the rows after it still run and the flag is
        // answered at the end.
        LoadIniArchive(db, source.name, &damaged);
        break;
      case SourceKind::kFile:
        db.LoadFile(source.name, source.prefix);
        break;
      case SourceKind::kAfterFiles:
        if (load.afterFiles != nullptr) load.afterFiles(db);
        break;
    }
  }
  return !damaged;
}

bool LoadTunableSources(Mirelin& db, const TunableLoad& load) {
  bool ok = true;
  // The call stands left of && so that every phase runs even after one has answered false.
  for (TunablePhase phase : {TunablePhase::kFirst, TunablePhase::kArchives, TunablePhase::kConfig, TunablePhase::kLast})
    ok = LoadTunablePhase(db, phase, load) && ok;
  return ok;
}
