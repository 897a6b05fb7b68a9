// The archive file table: maps every member name of the game's archives to its archive, its record in
// the archive's member table, its unpacked size and whether it is packed. Read whole from
// "data/zevo.fat" at boot; the image is checked before any field of it is used.
//
// Image (integers little-endian): the tag "ZFAT" and 4 bytes not read; the number of archive names N; N zero-terminated
// names, each followed by any number of further zero bytes; at the first non-zero byte after the last
// name an entry header of 12 bytes whose third word is the entry count M; then M entries of 20 bytes:
// h1, h2 (name hash with seed 142434 of the lower-case name), member index, unpacked size, archive
// index (8-bit), packed flag (8-bit), two bytes not read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/system/runtime.h"

namespace System {

struct FatEntry {
  uint32_t h1;
  uint32_t h2;
  uint32_t index;   // record in the archive's member table
  uint32_t size;    // unpacked size
  uint8_t archive;  // index into the archive names
  uint8_t packed;
};

class FAT {
 public:
  static constexpr uint32_t kSeed = 142434;
  static constexpr uint32_t kBuckets = 1024;
  static constexpr uint32_t kCapacity = 16500;
  static constexpr size_t kEntryBytes = 20;

  FAT() = default;
  ~FAT();
  FAT(const FAT&) = delete;
  FAT& operator=(const FAT&) = delete;

  // Takes the image (a heap block, freed by the table) and parses it. False (and an empty table) when
  // the image is malformed; entries naming an archive that does not exist are left out with a message.
  bool Parse(void* raw, size_t rawSize);
  void Clear();

  // The entry of a member name (lower-cased before hashing); null when absent.
  const FatEntry* Find(const char* name) const;
  uint32_t ArchiveCount() const { return archiveCount_; }
  // Null for an index past the names and for a name that would leave the data folder.
  const char* ArchiveName(uint32_t index) const {
    return index < archiveCount_ && usable_[index] ? archiveNames_[index] : nullptr;
  }
  uint32_t EntryCount() const { return entryCount_; }
  bool LastLookupFound() const { return lastLookupFlag_; }

 private:
  Hash table_;
  uint32_t archiveCount_ = 0;
  const char** archiveNames_ = nullptr;
  bool usable_[256] = {};
  FatEntry* entries_ = nullptr;
  uint32_t entryCount_ = 0;
  uint8_t* raw_ = nullptr;
  size_t rawSize_ = 0;
  mutable bool lastLookupFlag_ = false;
};

}  // namespace System
