#include "foundation/system/filetable.h"

#include <cctype>
#include <cstring>

#include "platform/memory/mem.h"

namespace System {

namespace {

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// An archive name is a path below the data folder: nothing absolute, no drive and no way up.
bool SafeArchiveName(const char* name) {
  if (name[0] == '\0' || name[0] == '/' || name[0] == '\\' || std::strchr(name, ':') != nullptr) return false;
  const char* segment = name;
  for (const char* p = name;; ++p) {
    if (*p == '/' || *p == '\\' || *p == '\0') {
      if (p - segment == 2 && segment[0] == '.' && segment[1] == '.') return false;
      if (*p == '\0') return true;
      segment = p + 1;
    }
  }
}

}  // namespace

FAT::~FAT() { Clear(); }

void FAT::Clear() {
  table_.Destroy();
  MEM_free(archiveNames_);
  MEM_free(entries_);
  MEM_free(raw_);
  archiveNames_ = nullptr;
  entries_ = nullptr;
  raw_ = nullptr;
  rawSize_ = 0;
  archiveCount_ = 0;
  entryCount_ = 0;
  for (bool& u : usable_) u = false;
}

bool FAT::Parse(void* raw, size_t rawSize) {
  Clear();
  raw_ = static_cast<uint8_t*>(raw);
  rawSize_ = raw != nullptr ? rawSize : 0;
  const uint8_t* p = raw_;
  const size_t n = rawSize_;
  if (n < 12) {
    PRINT_alert("System::FAT - table of %zu bytes is too short\n", n);
    Clear();
    return false;
  }
  // The table starts with its tag: anything else in its place (another file, a damaged start) is not
  // read as a table of names.
  if (std::memcmp(p, "ZFAT", 4) != 0) {
    PRINT_alert("System::FAT - the table does not start with its tag \"ZFAT\"\n");
    Clear();
    return false;
  }
  uint32_t names = le32(p + 8);
  // Every name takes at least two bytes (a character and its terminator).
  if (names > 256 || static_cast<uint64_t>(names) * 2 > n - 12) {
    PRINT_alert("System::FAT - bad archive count %u\n", names);
    Clear();
    return false;
  }
  if (names != 0) {
    archiveNames_ = static_cast<const char**>(MEM_alloc("System::FAT::bigfilenames", static_cast<int32_t>(names * sizeof(char*)), 0));
    if (archiveNames_ == nullptr) {
      Clear();
      return false;
    }
  }
  size_t at = 12;
  for (uint32_t i = 0; i < names; ++i) {
    while (at < n && p[at] == 0) ++at;
    const void* end = at < n ? std::memchr(p + at, 0, n - at) : nullptr;
    if (end == nullptr) {
      PRINT_alert("System::FAT - archive name %u runs past the table\n", i);
      Clear();
      return false;
    }
    archiveNames_[i] = reinterpret_cast<const char*>(p + at);
    usable_[i] = SafeArchiveName(archiveNames_[i]);
    at = static_cast<size_t>(static_cast<const uint8_t*>(end) - p) + 1;
  }
  archiveCount_ = names;
  while (at < n && p[at] == 0) ++at;
  if (at >= n || n - at < 12) {
    PRINT_alert("System::FAT - entry header missing\n");
    Clear();
    return false;
  }
  uint32_t count = le32(p + at + 8);
  at += 12;
  if (static_cast<uint64_t>(count) * kEntryBytes > n - at) {
    PRINT_alert("System::FAT - %u entries do not fit the table\n", count);
    Clear();
    return false;
  }
  PRINT_printf(PRINT_CH_SYSTEM, "Fatentry size: %i\n", static_cast<int>(kEntryBytes));
  // A table larger than the usual capacity keeps every member rather than dropping the surplus.
  uint32_t capacity = count > kCapacity ? count : kCapacity;
  if (!table_.Init(kBuckets, capacity, kSeed)) {
    Clear();
    return false;
  }
  if (count != 0) {
    entries_ = static_cast<FatEntry*>(MEM_alloc("System::FAT::entries", static_cast<int32_t>(count * sizeof(FatEntry)), 0));
    if (entries_ == nullptr) {
      Clear();
      return false;
    }
  }
  uint32_t kept = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = p + at + static_cast<size_t>(i) * kEntryBytes;
    FatEntry entry{le32(e), le32(e + 4), le32(e + 8), le32(e + 12), e[16], e[17]};
    if (entry.archive >= archiveCount_ || !usable_[entry.archive]) {
      PRINT_alert("System::FAT - entry %u names archive %u of %u, or one outside the data folder; left out\n", i,
                  entry.archive, archiveCount_);
      continue;
    }
    // Sizes beyond what a buffer of the loader can hold (the packed slack included) are refused.
    if (entry.size > 0x7FFFFFFFu - 16u) {
      PRINT_alert("System::FAT - entry %u has size %u; left out\n", i, entry.size);
      continue;
    }
    entries_[kept] = entry;
    table_.Insert(HashKey{entry.h1, static_cast<uint8_t>(entry.h2)}, &entries_[kept]);
    ++kept;
  }
  entryCount_ = kept;
  return true;
}

const FatEntry* FAT::Find(const char* name) const {
  const FatEntry* e = static_cast<const FatEntry*>(table_.FindName(name));
  lastLookupFlag_ = e != nullptr;
  return e;
}

}  // namespace System
