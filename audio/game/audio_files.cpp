// The audio folder's archives through the shell's whole-file loads.
#include "audio/game/audio_files.h"

#include <cstdio>
#include <cstring>

#include "foundation/system/fileio.h"

namespace Audio {

namespace {

constexpr const char* kFolder = "data\\audio";

// An archive member is found by the archive's name as it was opened, and the shell opens an archive by
// its resolved path: the archive part of a member path is resolved the same way before the load.
bool resolvedMember(const char* path, char* out, size_t size) {
  // Only the part before the bar is a file system path; the member name after it must reach the
  // loader unchanged.
  const char* bar = std::strchr(path, '|');
  if (!bar) {
    if (std::strlen(path) >= size) return false;
    std::strcpy(out, path);
    FILEIO_resolvePath(out, size);
    return true;
  }
  size_t archive = size_t(bar - path);
  if (archive >= size) return false;
  std::memcpy(out, path, archive);
  out[archive] = 0;
  FILEIO_resolvePath(out, size);
  // Resolving can change the archive part's length, so the room for the member is measured again.
  // The copied tail starts at the bar itself, and >= keeps a byte for the terminator.
  size_t used = std::strlen(out);
  if (used + std::strlen(bar) >= size) return false;
  std::strcpy(out + used, bar);
  return true;
}

class ShellFiles : public AudioFiles {
 public:
  int32_t OpenArchive(const char* path) override { return FILEIO_open(path, 0); }
  bool CloseArchive(int32_t handle) override { return FILEIO_close(handle); }
  bool Exists(const char* path) override {
    char full[SHELL_PATHSIZE];
    return resolvedMember(path, full, sizeof full) && FILEIO_exists(full);
  }
  void* Load(const char* path, uint32_t allocFlags, uint32_t* size) override {
    char full[SHELL_PATHSIZE];
    // Cleared first so that a refused path also reports size 0.
    if (size) *size = 0;
    if (!resolvedMember(path, full, sizeof full)) return nullptr;
    return FILEIO_loadEx("Audio", full, allocFlags, size, false, 16, 0);
  }
  void Free(void* block) override { FILEIO_free(block); }
  bool Resolve(char* path, size_t size) override {
    char full[SHELL_PATHSIZE];
    // Resolved in a separate buffer, so the caller's path is untouched when the result does not
    // fit.
    if (!resolvedMember(path, full, sizeof full) || std::strlen(full) >= size) return false;
    std::strcpy(path, full);
    return true;
  }
};

ShellFiles g_shellFiles;
// Never null: SetFiles puts the shell's object back when given null, so Files can dereference it
// unchecked.
AudioFiles* g_files = &g_shellFiles;

// snprintf returns the length the full text needs, or a negative value on error. With 128 bytes,
// 127 characters fit and 128 are refused, since the terminator needs the last byte.
bool fits(int written, size_t size) { return written > 0 && size_t(written) < size; }

}  // namespace

// Only the pointer is kept, so the caller's object must live until it is replaced.
void SetFiles(AudioFiles* files) { g_files = files ? files : &g_shellFiles; }
AudioFiles& Files() { return *g_files; }

bool ArchivePath(const char* archive, char* out, size_t size) {
  if (size == 0) return false;
  out[0] = 0;
  if (!archive || !archive[0]) return false;
  if (!fits(std::snprintf(out, size, "%s\\%s", kFolder, archive), size)) {
    // A failed format leaves cut text in the buffer; it is emptied so that it cannot pass for
    // another file's path.
    out[0] = 0;
    return false;
  }
  return true;
}

bool MemberPath(const char* archive, const char* member, char* out, size_t size) {
  if (size == 0) return false;
  out[0] = 0;
  if (!archive || !archive[0] || !member || !member[0]) return false;
  if (!fits(std::snprintf(out, size, "%s\\%s|%s", kFolder, archive, member), size)) {
    out[0] = 0;
    return false;
  }
  return true;
}

}  // namespace Audio
