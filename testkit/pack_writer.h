// Writers of packed data for tests, fuzz seeds and sample data.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace testkit {

// Packs bytes with the product's packer (kind 0x10, or 0x90 above 0xFFFFFF bytes).
std::vector<uint8_t> packBytes(const std::vector<uint8_t>& data);
std::vector<uint8_t> packText(std::string_view text);

// The same command stream under a chosen header kind (0x10, 0x11, 0x90 or 0x91); kinds 0x11 and 0x91
// carry the extra field before the size.
std::vector<uint8_t> packBytesAs(const std::vector<uint8_t>& data, uint8_t kind, uint32_t extra = 0);

// Builds a packed block command by command, for hand-made (also deliberately broken) streams. Nothing
// is checked: the caller chooses every field.
class PackStream {
 public:
  // Header of the given kind announcing size unpacked bytes.
  explicit PackStream(uint32_t size, uint8_t kind = 0x10, uint32_t extra = 0);
  // 2-, 3- or 4-byte back-reference command with its 0-3 literals.
  PackStream& ref2(std::string_view literals, uint32_t length, uint32_t offset);
  PackStream& ref3(std::string_view literals, uint32_t length, uint32_t offset);
  PackStream& ref4(std::string_view literals, uint32_t length, uint32_t offset);
  // Literal run of 4-112 bytes (a multiple of four).
  PackStream& run(std::string_view literals);
  // End command with its 0-3 literals.
  PackStream& end(std::string_view literals = {});
  // Raw bytes.
  PackStream& raw(std::initializer_list<uint8_t> bytes);
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  void lits(std::string_view literals);
  std::vector<uint8_t> bytes_;
};

}  // namespace testkit
