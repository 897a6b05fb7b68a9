// The game audio's files: the archives of the audio folder and their members, behind one small class
// so that tests can hand the audio layer archives held in memory. The default goes through the shell's
// whole-file loads (foundation/system/fileio.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace Audio {

// Paths the Parts format into fixed buffers: an archive or member path fits 128 bytes, a stream file's
// path 1024. A path that does not fit is refused (never cut, which could name another file).
constexpr size_t kPathSize = 128;
constexpr size_t kLongPathSize = 1024;

class AudioFiles {
 public:
  virtual ~AudioFiles() = default;
  // An archive by path: a handle above 0, or 0 when it cannot be opened.
  virtual int32_t OpenArchive(const char* path) = 0;
  virtual bool CloseArchive(int32_t handle) = 0;
  // "archive|member" paths.
  virtual bool Exists(const char* path) = 0;
  // A whole member in a new block (null when it cannot be loaded) and its size.
  virtual void* Load(const char* path, uint32_t allocFlags, uint32_t* size) = 0;
  virtual void Free(void* block) = 0;
  // A path made into the one the file system opens (install folder in front, and so on), in place;
  // false when the result does not fit.
  virtual bool Resolve(char* path, size_t size) = 0;
};

// The files in use; null returns to the shell's.
void SetFiles(AudioFiles* files);
AudioFiles& Files();

// "data\audio\<name>" into out (kPathSize); false (out empty) when it does not fit or name is empty.
bool ArchivePath(const char* archive, char* out, size_t size);
// "data\audio\<archive>|<member>"; the same refusals.
bool MemberPath(const char* archive, const char* member, char* out, size_t size);

}  // namespace Audio
