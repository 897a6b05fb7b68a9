// The program's file interface for the tunables database: loose files and archives through the file
// system, archive directories through the archive-directory reader. One process-wide object, built on
// first use; the file system must be running before it is used.
#pragma once

#include "foundation/tunables/mirelin.h"

class MirelinGameFiles : public MirelinFileInterface {
 public:
  static MirelinGameFiles& Instance();

  bool Exists(const char* name) override;
  void* Load(const char* tag, const char* name, const MirelinRequest& request) override;
  void* LoadWithSize(const char* tag, const char* name, const MirelinRequest& request, size_t* size) override;
  void* LoadPacked(const char* tag, const char* name, const MirelinRequest& request) override;
  void Free(void* block) override;
  uint32_t ArchiveCount(const void* image, size_t imageSize) override;
  const char* ArchiveEntry(const void* image, size_t imageSize, uint32_t index, uint32_t* offset,
                           uint32_t* size) override;
};
