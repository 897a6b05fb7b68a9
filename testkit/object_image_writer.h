// Byte-level builder of object images (".ebo") and external string tables, written apart from the
// product's own image writer so that tests can check one against the other and can lay out damaged
// images on purpose. Item data is given as raw bytes per section, already in the order the image
// declares (swapped when `swapped` is set); strings are referred to by the offsets `str` returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

struct EboItem {
  std::string type;
  int32_t count = 1;
  int32_t stride = 0;
  uint32_t at = 0;  // offset of the first instance in the section's data
  uint16_t flags = 0;
};

struct EboSection {
  uint32_t valueA = 0;
  uint32_t valueB = 0;
  uint16_t flags = 0;
  std::vector<uint8_t> data;
  std::vector<EboItem> items;
};

struct EboSlot {
  int section = 0;
  uint32_t at = 0;  // offset in the section's data
};

struct EboImport {
  std::string name;
  uint32_t assetId = 0;  // odd id, or 0
  std::string assetName;
  std::vector<EboSlot> slots;
};

struct EboExport {
  std::string name;
  uint32_t assetId = 0;
  std::string assetName;
  EboSlot data;
};

class EboBuilder {
 public:
  std::vector<EboSection> sections;
  std::vector<EboImport> imports;
  std::vector<EboExport> exports;
  bool swapped = false;
  bool external = false;        // no embedded table; the header names table `externalId`
  uint32_t externalId = 0;

  // Offset of a text in the embedded string table; added when new.
  uint32_t str(const std::string& text);
  std::vector<uint8_t> build();
  // Where section s's data starts in the last image built.
  uint32_t dataOffset(int section) const { return m_dataAt.at(static_cast<size_t>(section)); }

  // Offsets of header fields, for tests that damage an image.
  static constexpr uint32_t kSizeField = 8;
  static constexpr uint32_t kTypeTableField = 20;
  static constexpr uint32_t kImportTableField = 24;
  static constexpr uint32_t kExportTableField = 28;
  static constexpr uint32_t kStringTableField = 32;

 private:
  std::vector<std::string> m_strings;
  std::vector<uint32_t> m_offsets;
  uint32_t m_bytes = 4;
  std::vector<uint32_t> m_dataAt;
};

// An external string table block: 26 header bytes with count, size and identifier, then the packed
// entries. offsets receives each text's character offset.
std::vector<uint8_t> buildStringTable(uint32_t identifier, const std::vector<std::string>& texts,
                                      std::vector<uint32_t>* offsets);

// Little-endian field helpers.
void put16(std::vector<uint8_t>& b, size_t at, uint16_t v);
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v);
uint32_t get32(const std::vector<uint8_t>& b, size_t at);
void append32(std::vector<uint8_t>& b, uint32_t v);
void appendF32(std::vector<uint8_t>& b, float v);

// Heap memory aligned to 128 bytes (object images must start there), freed with the object.
class AlignedBytes {
 public:
  explicit AlignedBytes(const std::vector<uint8_t>& bytes, size_t extra = 0, size_t misalign = 0);
  explicit AlignedBytes(size_t size);
  ~AlignedBytes();
  AlignedBytes(const AlignedBytes&) = delete;
  AlignedBytes& operator=(const AlignedBytes&) = delete;
  uint8_t* data() { return m_data; }
  size_t size() const { return m_size; }
  std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(m_data, m_data + m_size); }

 private:
  uint8_t* m_raw = nullptr;
  uint8_t* m_data = nullptr;
  size_t m_size = 0;
};

}  // namespace testkit
