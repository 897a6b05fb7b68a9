// Writer of the archive file table ("data/zevo.fat") and of the archives' ".bh" member tables, with a
// builder that lays out a whole data folder (archives, member tables and the table) for tests, fuzz
// seeds and sample data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

// Seed of the table's member-name hash.
constexpr uint32_t kFatSeed = 142434;

// The name hash of the table (the runtime's own; its known values are pinned by the runtime's tests).
void fatNameHash(const std::string& name, uint32_t seed, uint32_t* h1, uint32_t* h2);

struct FatEntry {
  uint32_t h1 = 0;
  uint32_t h2 = 0;
  uint32_t index = 0;   // member's record in its archive's ".bh" table
  uint32_t size = 0;    // unpacked size
  uint8_t archive = 0;  // index into the archive names
  uint8_t packed = 0;
};

// The table image: 8 header bytes, the archive names (each followed by 1 + namePadding zero bytes),
// the entry header (first byte 'E') and the 20-byte entries.
std::vector<uint8_t> buildFatImage(const std::vector<std::string>& archiveNames, const std::vector<FatEntry>& entries,
                                   int namePadding = 0);

// A ".bh" member table: 16 header bytes (count at +8, big-endian) and one {offset, stored size}
// big-endian record per member.
struct BhRecord {
  uint32_t offset;
  uint32_t storedSize;
};
std::vector<uint8_t> buildBh(const std::vector<BhRecord>& records);

// A data folder: archives (BIG files) with their member tables and the table over them.
class FatWriter {
 public:
  // Starts an archive; name is relative to "data/" and ends in ".big" (e.g. "cmn/first.big").
  FatWriter& archive(std::string name);
  // Adds a member to the current archive; packed members are stored packed and listed as packed.
  FatWriter& add(std::string member, std::vector<uint8_t> data, bool pack = false);
  FatWriter& add(std::string member, const std::string& text, bool pack = false);
  // Member data of the archives starts at multiples of alignment.
  FatWriter& align(uint32_t alignment);
  // Places the next member (of the current archive) at this offset at least (padding before it).
  FatWriter& at(uint32_t offset);
  FatWriter& namePadding(int zeros);

  // Writes <root>/data/<archive>, its ".bh" beside it and <root>/data/zevo.fat. Throws on I/O errors.
  void writeTo(const std::string& root) const;
  std::vector<uint8_t> fatImage() const;
  // The archive's bytes and member table.
  std::vector<uint8_t> archiveImage(size_t archive) const;
  std::vector<uint8_t> bhImage(size_t archive) const;
  // Where a member's bytes lie in its archive.
  BhRecord record(const std::string& member) const;

 private:
  struct Member {
    std::string name;
    std::vector<uint8_t> stored;
    uint32_t size;
    bool packed;
    uint32_t minOffset;
  };
  struct Archive {
    std::string name;
    std::vector<Member> members;
  };
  void layout(size_t archive, std::vector<uint8_t>* image, std::vector<BhRecord>* records) const;
  std::vector<Archive> archives_;
  uint32_t alignment_ = 1;
  uint32_t pendingOffset_ = 0;
  int namePadding_ = 0;
};

}  // namespace testkit
