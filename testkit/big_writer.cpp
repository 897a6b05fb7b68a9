/*
 * Packs named members into an archive: header, big-endian directory, optional trailer, then the
 * aligned data. The setters validate and collect, and build does the layout in one go, first
 * sizing the directory, then placing the members, then writing. It changes nothing in the writer,
 * so it can be called again after more members are added.
 */
#include "testkit/big_writer.h"

#include <stdexcept>

#include "testkit/bytes.h"

namespace testkit {

namespace {
// The early answer for eight bytes avoids a shift by 64, which is undefined.
bool fits(uint64_t value, int width) { return width >= 8 || value < (uint64_t{1} << (8 * width)); }
}  // namespace

BigWriter::BigWriter(Form form, char version) : form_(form), version_(version) {
  // The version character matters to the Big form only, where a digit is also the byte width of
  // the offsets.
  if (form == Form::Big && version != 'F' && (version < '1' || version > '8'))
    throw std::invalid_argument("BigWriter: version character");
}

BigWriter& BigWriter::add(std::string name, std::vector<uint8_t> data) {
  // Names end at a zero byte in the directory, so one inside would cut the name short.
  if (name.find('\0') != std::string::npos) throw std::invalid_argument("BigWriter: name with a zero byte");
  members_.push_back({std::move(name), std::move(data)});
  return *this;
}

BigWriter& BigWriter::add(std::string name, std::string_view text) {
  return add(std::move(name), std::vector<uint8_t>(text.begin(), text.end()));
}

BigWriter& BigWriter::trailer(char letter, int version, uint32_t value) {
  if (!((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z')) || version < 0 || version > 999)
    throw std::invalid_argument("BigWriter: trailer");
  // A second call replaces the first trailer.
  trailer_ = Trailer{letter, version, value};
  return *this;
}

BigWriter& BigWriter::align(uint32_t alignment) {
  if (alignment == 0) throw std::invalid_argument("BigWriter: alignment");
  alignment_ = alignment;
  return *this;
}

std::vector<uint8_t> BigWriter::build() const {
  const bool big = form_ == Form::Big;
  const int ow = big ? (version_ == 'F' ? 4 : version_ - '0') : 3;
  // Sizes are as wide as offsets but never above four bytes: version '2' uses 2 and 2, version '6'
  // uses 6 and 4.
  const int sw = big ? (ow < 4 ? ow : 4) : 3;
  const size_t first = big ? 16 : 6;
  size_t dirEnd = first;
  for (const Member& m : members_) dirEnd += ow + sw + m.name.size() + 1;
  if (trailer_) dirEnd += 8;

  std::vector<uint64_t> offsets;
  uint64_t pos = dirEnd;
  for (const Member& m : members_) {
    // Rounds up by division, so the alignment need not be a power of two: with 64, a directory
    // ending at 30 puts the first member at 64.
    pos = (pos + alignment_ - 1) / alignment_ * alignment_;
    offsets.push_back(pos);
    pos += m.data.size();
  }
  const uint64_t total = pos;
  // The Big header stores the total in four bytes.
  if (total > 0xFFFFFFFFull) throw std::runtime_error("BigWriter: archive too large");

  std::vector<uint8_t> out(total, 0);
  if (big) {
    out[0] = 'B'; out[1] = 'I'; out[2] = 'G'; out[3] = static_cast<uint8_t>(version_);
    putBe(out, 4, total, 4);
    putBe(out, 8, members_.size(), 4);
    putBe(out, 12, dirEnd, 4);
  } else {
    if (dirEnd - 4 > 0xFFFF || members_.size() > 0xFFFF) throw std::runtime_error("BigWriter: compact directory too large");
    out[0] = 0xC0; out[1] = 0xFB;
    putBe(out, 2, dirEnd - 4, 2);
    putBe(out, 4, members_.size(), 2);
  }
  size_t at = first;
  for (size_t i = 0; i < members_.size(); ++i) {
    const Member& m = members_[i];
    // Narrow forms run out sooner than the total check: three-byte fields stop below 16 MiB.
    if (!fits(offsets[i], ow) || !fits(m.data.size(), sw)) throw std::runtime_error("BigWriter: field too narrow");
    putBe(out, at, offsets[i], ow);
    putBe(out, at + ow, m.data.size(), sw);
    at += ow + sw;
    for (char c : m.name) out[at++] = static_cast<uint8_t>(c);
    out[at++] = 0;
    std::copy(m.data.begin(), m.data.end(), out.begin() + offsets[i]);
  }
  if (trailer_) {
    out[at] = static_cast<uint8_t>(trailer_->letter);
    // Always three digits, so version 42 becomes 042.
    out[at + 1] = static_cast<uint8_t>('0' + trailer_->version / 100);
    out[at + 2] = static_cast<uint8_t>('0' + trailer_->version / 10 % 10);
    out[at + 3] = static_cast<uint8_t>('0' + trailer_->version % 10);
    putBe(out, at + 4, trailer_->value, 4);
  }
  return out;
}

uint32_t BigWriter::directoryEnd(const std::vector<uint8_t>& archive) {
  if (archive.size() >= 16 && archive[0] == 'B' && archive[1] == 'I' && archive[2] == 'G')
    return (uint32_t{archive[12]} << 24) | (uint32_t{archive[13]} << 16) | (uint32_t{archive[14]} << 8) | archive[15];
  if (archive.size() >= 6 && archive[0] == 0xC0 && archive[1] == 0xFB)
    return ((uint32_t{archive[2]} << 8) | archive[3]) + 4;
  return 0;
}

}  // namespace testkit
