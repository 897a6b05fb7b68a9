/*
 * Produces packed blocks either by running the packer over real data or by writing commands one at
 * a time through PackStream. For a chosen header kind, packBytesAs keeps the packer's commands and
 * replaces the header, using the same putHeader as PackStream. The command methods return the
 * stream itself, so a block can be chained from the constructor to the end command.
 */
#include "testkit/pack_writer.h"

#include <stdexcept>

#include "platform/file/lz.h"
#include "testkit/bytes.h"

namespace testkit {

std::vector<uint8_t> packBytes(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out(PACK_bound(data.size()));
  // The buffer starts at the packer's bound and is cut to the count returned; zero is taken as
  // failure.
  const size_t n = PACK_compress(data.data(), data.size(), out.data(), out.size(), true);
  if (n == 0) throw std::runtime_error("packBytes: the packer failed");
  out.resize(n);
  return out;
}

std::vector<uint8_t> packText(std::string_view text) {
  return packBytes(std::vector<uint8_t>(text.begin(), text.end()));
}

namespace {
// The high bit of kind widens the fields from 3 to 4 bytes, and bit 0 puts extra before the size.
// Kind 0x91 makes a header of 2 + 4 + 4 = 10 bytes.
void putHeader(std::vector<uint8_t>& out, uint8_t kind, uint32_t size, uint32_t extra) {
  const int width = (kind & 0x80) ? 4 : 3;
  out.push_back(kind);
  out.push_back(0xFB);
  if (kind & 1) appendBe(out, extra, width);
  appendBe(out, size, width);
}
}  // namespace

std::vector<uint8_t> packBytesAs(const std::vector<uint8_t>& data, uint8_t kind, uint32_t extra) {
  if ((kind & 0xFE) != 0x10 && (kind & 0xFE) != 0x90) throw std::invalid_argument("packBytesAs: kind");
  if (!(kind & 0x80) && data.size() > 0xFFFFFF) throw std::invalid_argument("packBytesAs: too big for kind");
  const std::vector<uint8_t> packed = packBytes(data);
  // Skips the packer's own header: two bytes plus a size of 4 or 3 bytes.
  const size_t streamAt = packed[0] == 0x90 ? 6 : 5;
  std::vector<uint8_t> out;
  putHeader(out, kind, static_cast<uint32_t>(data.size()), extra);
  out.insert(out.end(), packed.begin() + streamAt, packed.end());
  return out;
}

PackStream::PackStream(uint32_t size, uint8_t kind, uint32_t extra) { putHeader(bytes_, kind, size, extra); }

void PackStream::lits(std::string_view literals) { bytes_.insert(bytes_.end(), literals.begin(), literals.end()); }

// Lengths 3 to 10 and offsets 1 to 1024 fit; larger values lose their high bits. The command
// counts literals in two bits while lits appends them all, so four literals are announced as none.
PackStream& PackStream::ref2(std::string_view literals, uint32_t length, uint32_t offset) {
  const uint32_t o = offset - 1, l = length - 3, n = static_cast<uint32_t>(literals.size());
  bytes_.push_back(static_cast<uint8_t>(((o >> 3) & 0x60) | ((l & 7) << 2) | (n & 3)));
  bytes_.push_back(static_cast<uint8_t>(o));
  lits(literals);
  return *this;
}

// Here lengths 4 to 67 and offsets 1 to 16384 fit.
PackStream& PackStream::ref3(std::string_view literals, uint32_t length, uint32_t offset) {
  const uint32_t o = offset - 1, l = length - 4, n = static_cast<uint32_t>(literals.size());
  bytes_.push_back(static_cast<uint8_t>(0x80 | (l & 0x3F)));
  bytes_.push_back(static_cast<uint8_t>(((n & 3) << 6) | ((o >> 8) & 0x3F)));
  bytes_.push_back(static_cast<uint8_t>(o));
  lits(literals);
  return *this;
}

// Lengths 5 to 1028 and offsets 1 to 131072 fit. Length 300 is stored as 295: its bit 8 goes into
// the first byte and the low byte, 0x27, goes last.
PackStream& PackStream::ref4(std::string_view literals, uint32_t length, uint32_t offset) {
  const uint32_t o = offset - 1, l = length - 5, n = static_cast<uint32_t>(literals.size());
  bytes_.push_back(static_cast<uint8_t>(0xC0 | ((o >> 12) & 0x10) | ((l >> 6) & 0x0C) | (n & 3)));
  bytes_.push_back(static_cast<uint8_t>(o >> 8));
  bytes_.push_back(static_cast<uint8_t>(o));
  bytes_.push_back(static_cast<uint8_t>(l));
  lits(literals);
  return *this;
}

PackStream& PackStream::run(std::string_view literals) {
  // Four literals give 0xE0 and 112 give 0xFB; one step more would be 0xFC, an end command.
  bytes_.push_back(static_cast<uint8_t>(0xE0 + (((literals.size() - 4) >> 2) & 0x1F)));
  lits(literals);
  return *this;
}

PackStream& PackStream::end(std::string_view literals) {
  bytes_.push_back(static_cast<uint8_t>(0xFC + (literals.size() & 3)));
  lits(literals);
  return *this;
}

PackStream& PackStream::raw(std::initializer_list<uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

}  // namespace testkit
