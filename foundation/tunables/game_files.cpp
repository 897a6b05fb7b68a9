#include "foundation/tunables/game_files.h"

#include <climits>

#include "host/os/files.h"
#include "platform/file/bigdir.h"
#include "platform/file/fileload.h"
#include "platform/file/filesys.h"

MirelinGameFiles& MirelinGameFiles::Instance() {
  static MirelinGameFiles instance;
  return instance;
}

// A folder under a settings file's name counts as there, so that loading it fails and is reported
// rather than the file being taken for absent.
bool MirelinGameFiles::Exists(const char* name) {
  return name != nullptr && (FILE_exists(name) || host::dir_exists(name));
}

// The tag is always "System" (the file system tags blocks with the file name).
void* MirelinGameFiles::Load(const char*, const char* name, const MirelinRequest& request) {
  return FILE_loadquiet(name, request.flags);
}

void* MirelinGameFiles::LoadWithSize(const char*, const char* name, const MirelinRequest& request, size_t* size) {
  uint32_t bytes = 0;
  void* data = FILE_loadsizequiet(name, &bytes, request.flags);
  if (size != nullptr) *size = data != nullptr ? bytes : 0;
  return data;
}

void* MirelinGameFiles::LoadPacked(const char*, const char* name, const MirelinRequest& request) {
  return FILE_loadpackquiet(name, request.flags);
}

void MirelinGameFiles::Free(void* block) { FILESYS_free(block); }

uint32_t MirelinGameFiles::ArchiveCount(const void* image, size_t imageSize) { return BIGFILE_count(image, imageSize); }

const char* MirelinGameFiles::ArchiveEntry(const void* image, size_t imageSize, uint32_t index, uint32_t* offset,
                                           uint32_t* size) {
  if (index > static_cast<uint32_t>(INT_MAX)) return nullptr;
  return BIGFILE_findentry(image, imageSize, nullptr, static_cast<int>(index), offset, size);
}
