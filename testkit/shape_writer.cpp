/*
 * Builds texture shapes as chains of records and packs such chains into a shape file.
 * ShapeBuilder's setters store image settings or append finished records whose link bytes are
 * still open; build() then lays out the image record, aligns the others behind it and fills in the
 * links. The bytes it returns are what ShapeFileWriter::add expects as a chain. Both build()
 * methods are const, so a writer can be built repeatedly or extended between builds.
 */
#include "testkit/shape_writer.h"

#include <cstring>
#include <stdexcept>

#include "platform/shape/shape.h"
#include "testkit/bytes.h"
#include "testkit/pack_writer.h"

namespace testkit {

namespace {

size_t round16(size_t v) { return (v + 15) & ~size_t(15); }

}  // namespace

// Bytes 4 to 7 of an entry stay zero. An entry is three 8-byte units, so the table meets the size
// check in ShapeBuilder::subimages.
std::vector<uint8_t> subImageTable(const std::vector<SubImage>& images) {
  std::vector<uint8_t> table(images.size() * 24, 0);
  for (size_t i = 0; i < images.size(); ++i) {
    const SubImage& r = images[i];
    uint32_t code = 0;
    // Stops at the terminator, leaving the low bytes of a short name zero. "ball" gives
    // 0x62616C6C, which lies in the file as 6C 6C 61 62.
    for (int c = 0; c < 4 && r.name[c] != '\0'; ++c) code |= uint32_t(uint8_t(r.name[c])) << (24 - 8 * c);
    putLe32(table, i * 24, code);
    putLe32(table, i * 24 + 8, r.x);
    putLe32(table, i * 24 + 12, r.y);
    putLe32(table, i * 24 + 16, r.width);
    putLe32(table, i * 24 + 20, r.height);
  }
  return table;
}

std::vector<uint8_t> subImageRow(std::initializer_list<const char*> names, uint32_t width, uint32_t height) {
  std::vector<SubImage> images;
  uint32_t x = 0;
  for (const char* name : names) {
    images.push_back({name, x, 0, width, height});
    x += width;
  }
  return subImageTable(images);
}

ShapeBuilder::ShapeBuilder(int type, int width, int height, int mipLevels)
    : type_(type), width_(width), height_(height), levels_(mipLevels) {}

ShapeBuilder& ShapeBuilder::pixels(std::vector<uint8_t> data) { pixels_ = std::move(data); return *this; }
ShapeBuilder& ShapeBuilder::centre(int x, int y) { cx_ = x; cy_ = y; return *this; }
// Clears the top four bits, where build() puts the mip count.
ShapeBuilder& ShapeBuilder::flags(uint32_t bits) { flags_ = bits & 0x0FFFFFFFu; return *this; }
// gap_ starts at -1 for "no offset", so a gap of 0 still produces an offset field and its flag.
ShapeBuilder& ShapeBuilder::pixelOffset(uint32_t gap) { gap_ = gap; return *this; }
ShapeBuilder& ShapeBuilder::packed() { packed_ = true; return *this; }

// Bytes 1 to 3 are left zero for the link that build() fills in. The count is stored as given and
// is not compared with the size of entries.
ShapeBuilder& ShapeBuilder::palette(int type, int count, std::vector<uint8_t> entries) {
  std::vector<uint8_t> r(16, 0);
  r[0] = uint8_t(type);
  putLe16(r, 4, uint32_t(count));
  putLe16(r, 6, 1);
  r.insert(r.end(), entries.begin(), entries.end());
  records_.push_back(std::move(r));
  return *this;
}

ShapeBuilder& ShapeBuilder::attachment(uint16_t sizeField, std::string text) {
  // A size field of 0 is written as 0 but still gets a body of 64 bytes. Text is cut to the body
  // size or padded with zeros.
  const size_t size = sizeField ? sizeField : 64;
  std::vector<uint8_t> r(16 + size, 0);
  r[0] = 'i';
  putLe16(r, 4, sizeField);
  putLe16(r, 6, 0x10);
  memcpy(r.data() + 16, text.data(), std::min(text.size(), size));
  records_.push_back(std::move(r));
  return *this;
}

ShapeBuilder& ShapeBuilder::comment(std::string text) {
  std::vector<uint8_t> r(8, 0);
  r[0] = 'o';
  putLe32(r, 4, uint32_t(text.size()));
  r.insert(r.end(), text.begin(), text.end());
  records_.push_back(std::move(r));
  return *this;
}

ShapeBuilder& ShapeBuilder::name(std::string text) {
  std::vector<uint8_t> r(4, 0);
  r[0] = 'p';
  r.insert(r.end(), text.begin(), text.end());
  r.push_back(0);
  records_.push_back(std::move(r));
  return *this;
}

ShapeBuilder& ShapeBuilder::subimages(std::vector<uint8_t> units) {
  if (units.size() % 8) throw std::runtime_error("sub-image units are 8 bytes each");
  std::vector<uint8_t> r(8, 0);
  r[0] = '|';
  putLe32(r, 4, uint32_t(units.size() / 8));
  r.insert(r.end(), units.begin(), units.end());
  records_.push_back(std::move(r));
  return *this;
}

ShapeBuilder& ShapeBuilder::raw(std::vector<uint8_t> record) {
  // build() writes the link into bytes 1 to 3, so a record needs at least four bytes.
  if (record.size() < 4) record.resize(4, 0);
  records_.push_back(std::move(record));
  return *this;
}

uint64_t ShapeBuilder::pixelBytes() const {
  const uint64_t n = SHAPE_imagebytes(type_ & 0x7F, width_, height_, levels_, (flags_ & SHAPE_FLAG_SWIZZLED) != 0);
  // Takes off the 16 bytes of the image header. A result of 0 is passed on as it is, because
  // subtracting would wrap the unsigned value.
  return n ? n - 16 : 0;
}

std::vector<uint8_t> ShapeBuilder::build() const {
  std::vector<uint8_t> px = pixels_;
  // Pads short pixel data with zeros and also cuts data that is too long.
  px.resize(size_t(pixelBytes()), 0);
  // Room for the header, a pixel gap and the pixels from the start: growing the 16-byte header in
  // place is what the compiler's bounds check cannot follow.
  std::vector<uint8_t> out;
  out.reserve(20 + size_t(gap_ > 0 ? gap_ : 0) + px.size() + 16);
  out.resize(16, 0);
  out[0] = uint8_t(packed_ ? (type_ | 0x80) : type_);
  putLe16(out, 4, uint32_t(width_));
  putLe16(out, 6, uint32_t(height_));
  putLe16(out, 8, uint32_t(cx_));
  putLe16(out, 10, uint32_t(cy_));
  uint32_t fl = flags_ | (uint32_t(levels_) << 28);
  // Packing takes precedence: a gap set with pixelOffset() is then ignored, and its flag is not
  // set.
  if (packed_) {
    const std::vector<uint8_t> p = packBytes(px);
    out.insert(out.end(), p.begin(), p.end());
  } else if (gap_ >= 0) {
    fl |= SHAPE_FLAG_PIXELOFFSET;
    out.resize(20 + size_t(gap_), 0xEE);
    // The offset counts from the start of the image record and follows the 16-byte header. A gap
    // of 12 puts the pixels at 20 + 12 = 32.
    putLe32(out, 16, uint32_t(out.size()));
    out.insert(out.end(), px.begin(), px.end());
  } else {
    out.insert(out.end(), px.begin(), px.end());
  }
  // Written only now because the gap branch may have added a flag.
  putLe32(out, 12, fl);
  size_t prev = 0;
  for (const auto& r : records_) {
    const size_t at = round16(out.size());
    out.resize(at, 0);
    out.insert(out.end(), r.begin(), r.end());
    // The link is the distance from the previous record's start, stored there as 24 bits, low byte
    // first. With 64 pixel bytes behind the header the first record lands at 80 and the image's
    // link is 80.
    const uint32_t link = uint32_t(at - prev);
    out[prev + 1] = uint8_t(link);
    out[prev + 2] = uint8_t(link >> 8);
    out[prev + 3] = uint8_t(link >> 16);
    // Clears whatever link a raw record brought along. The last record keeps the zero, which ends
    // the chain.
    out[at + 1] = out[at + 2] = out[at + 3] = 0;
    prev = at;
  }
  return out;
}

// Resizing pads a short id with spaces and cuts a long one, so the four-byte copy in build() stays
// in bounds; add() treats names the same way.
ShapeFileWriter::ShapeFileWriter(std::string directoryId) : dir_(std::move(directoryId)) { dir_.resize(4, ' '); }

ShapeFileWriter& ShapeFileWriter::add(std::string name, std::vector<uint8_t> chain) {
  name.resize(4, ' ');
  entries_.emplace_back(std::move(name), std::move(chain));
  return *this;
}

std::vector<uint8_t> ShapeFileWriter::build() const {
  std::vector<uint8_t> out(16 + 8 * entries_.size(), 0);
  memcpy(out.data(), "SHPI", 4);
  putLe32(out, 8, uint32_t(entries_.size()));
  memcpy(out.data() + 12, dir_.data(), 4);
  for (size_t i = 0; i < entries_.size(); ++i) {
    // Starting each chain on a multiple of 16 keeps its records aligned within the file too. With
    // two entries the directory ends at 32, where the first chain begins; if that has 100 bytes,
    // the second starts at 144.
    const size_t at = round16(out.size());
    out.resize(at, 0);
    memcpy(out.data() + 16 + 8 * i, entries_[i].first.data(), 4);
    putLe32(out, 20 + 8 * i, uint32_t(at));
    out.insert(out.end(), entries_[i].second.begin(), entries_[i].second.end());
  }
  putLe32(out, 4, uint32_t(out.size()));
  return out;
}

}  // namespace testkit
