/*
 * Assembles object images and string table blocks as raw bytes, and provides aligned memory to
 * hold them. A build registers the names, appends sections, type table, imports, exports and
 * strings, and fills in the 96-byte header last, when the offsets are known. Section data
 * positions are noted on the way, because import slots and exports point back into that data.
 * Registered strings outlive a build, so offsets returned by str stay the same in later ones.
 */
#include "testkit/object_image_writer.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace testkit {

// Checking the field's last byte with at() is enough to throw when the field would run past the
// end.
void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) { std::memcpy(&b.at(at + 1) - 1, &v, 2); }
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(&b.at(at + 3) - 3, &v, 4); }
uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, &b.at(at + 3) - 3, 4);
  return v;
}
void append32(std::vector<uint8_t>& b, uint32_t v) {
  b.resize(b.size() + 4);
  put32(b, b.size() - 4, v);
}
void appendF32(std::vector<uint8_t>& b, float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  append32(b, u);
}

// Offsets start at 4 and stay even: "ab" takes 3 bytes with its zero, padded to 4, so the next
// text starts at 8. An odd asset id, which can stand in the same field as a name offset, therefore
// never equals one.
uint32_t EboBuilder::str(const std::string& text) {
  for (size_t i = 0; i < m_strings.size(); ++i)
    if (m_strings[i] == text) return m_offsets[i];
  m_strings.push_back(text);
  m_offsets.push_back(m_bytes);
  uint32_t len = static_cast<uint32_t>(text.size()) + 1;
  m_bytes += len + (len & 1);
  return m_offsets.back();
}

namespace {
void padTo(std::vector<uint8_t>& b, size_t a) {
  while (b.size() % a) b.push_back(0xDF);
}
}  // namespace

std::vector<uint8_t> EboBuilder::build() {
  // Names first, so that the string table is complete before it is written.
  std::vector<std::string> types;
  for (const EboSection& s : sections)
    for (const EboItem& it : s.items) {
      bool known = false;
      for (const std::string& t : types) known = known || t == it.type;
      if (!known) types.push_back(it.type);
    }
  for (const std::string& t : types) str(t);
  for (const EboImport& im : imports) {
    str(im.name);
    if (!im.assetName.empty()) str(im.assetName);
  }
  for (const EboExport& ex : exports) {
    str(ex.name);
    if (!ex.assetName.empty()) str(ex.assetName);
  }

  std::vector<uint8_t> out(96, 0);
  m_dataAt.clear();
  for (const EboSection& s : sections) {
    size_t start = out.size();
    out.resize(start + 20 + 16 * s.items.size(), 0);
    // Data starts on a 16-byte boundary of the image. With one item in the first section the
    // records end at 132, so the data goes to 144.
    padTo(out, 16);
    size_t data = out.size();
    m_dataAt.push_back(static_cast<uint32_t>(data));
    out.insert(out.end(), s.data.begin(), s.data.end());
    padTo(out, 4);
    put16(out, start, s.flags);
    put16(out, start + 2, static_cast<uint16_t>(s.items.size()));
    put32(out, start + 4, 20);
    put32(out, start + 8, s.valueA);
    put32(out, start + 12, s.valueB);
    put32(out, start + 16, static_cast<uint32_t>(out.size() - start));
    for (size_t i = 0; i < s.items.size(); ++i) {
      const EboItem& it = s.items[i];
      size_t rec = start + 20 + 16 * i;
      uint16_t ti = 0;
      while (types[ti] != it.type) ++ti;
      put16(out, rec, it.flags);
      put16(out, rec + 2, ti);
      put32(out, rec + 4, static_cast<uint32_t>(it.count));
      put32(out, rec + 8, static_cast<uint32_t>(it.stride));
      // Relative to this record, not to the section: data at 144 and a record at 116 store 28 for
      // an item at 0.
      put32(out, rec + 12, static_cast<uint32_t>(data + it.at - rec));
    }
  }
  size_t typeAt = out.size();
  for (const std::string& t : types) append32(out, str(t));
  size_t importAt = out.size();
  // Records are reserved as one block so that they stay 24 bytes apart while the slot lists grow
  // behind them.
  out.resize(importAt + 24 * imports.size(), 0);
  for (size_t i = 0; i < imports.size(); ++i) {
    const EboImport& im = imports[i];
    size_t rec = importAt + 24 * i;
    put32(out, rec + 8, str(im.name));
    put32(out, rec + 12, im.assetName.empty() ? im.assetId : str(im.assetName));
    put32(out, rec + 16, static_cast<uint32_t>(out.size() - rec));
    put32(out, rec + 20, static_cast<uint32_t>(im.slots.size()));
    // Measured from the import record, not from the slot word. The data lies before the record, so
    // the difference wraps: place 144 and record 200 give 0xFFFFFFC8, which is -56.
    for (const EboSlot& sl : im.slots) append32(out, static_cast<uint32_t>(m_dataAt.at(sl.section) + sl.at - rec));
  }
  size_t exportAt = out.size();
  for (const EboExport& ex : exports) {
    size_t rec = out.size();
    append32(out, str(ex.name));
    append32(out, ex.assetName.empty() ? ex.assetId : str(ex.assetName));
    append32(out, static_cast<uint32_t>(m_dataAt.at(ex.data.section) + ex.data.at - rec));
  }
  size_t stringAt = out.size();
  if (!external) {
    out.resize(stringAt + m_bytes, 0);
    for (size_t i = 0; i < m_strings.size(); ++i)
      std::memcpy(&out[stringAt + m_offsets[i]], m_strings[i].c_str(), m_strings[i].size() + 1);
  }
  put32(out, 0, 0x004F4245);
  put32(out, 4, 17);
  put32(out, 8, static_cast<uint32_t>(out.size()));
  // Setting swapped changes only these two fields; the others are written the same way and section
  // data is copied as given.
  put16(out, 12, swapped ? 1 : 0);
  put16(out, 14, swapped ? 1 : 0);
  put32(out, 16, 96);
  put32(out, 20, static_cast<uint32_t>(typeAt));
  put32(out, 24, static_cast<uint32_t>(importAt));
  put32(out, 28, static_cast<uint32_t>(exportAt));
  put32(out, 32, external ? externalId : static_cast<uint32_t>(stringAt));
  put16(out, 36, static_cast<uint16_t>(sections.size()));
  put16(out, 38, static_cast<uint16_t>(types.size()));
  put16(out, 40, static_cast<uint16_t>(imports.size()));
  put16(out, 42, static_cast<uint16_t>(exports.size()));
  put16(out, 44, external ? 0 : static_cast<uint16_t>(m_strings.size()));
  return out;
}

std::vector<uint8_t> buildStringTable(uint32_t identifier, const std::vector<std::string>& texts,
                                      std::vector<uint32_t>* offsets) {
  std::vector<uint8_t> b(26, 0);
  size_t h = 26;  // header of the next entry
  for (const std::string& t : texts) {
    size_t chars = h + 8;
    if (b.size() < chars) b.resize(chars, 0);
    b.resize(chars);
    b.insert(b.end(), t.begin(), t.end());
    b.push_back(0);
    if (offsets) offsets->push_back(static_cast<uint32_t>(chars));
    size_t e = b.size();
    // The next 8-byte header overlaps the tail of this text, and texts always start at even
    // offsets. From a start at 34, "ab" ends at 37 and the next text starts at 42; "abc" ends at
    // 38 and the next starts at 44.
    h = (e % 2 == 0) ? e - 2 : e - 3;
  }
  put32(b, 0, static_cast<uint32_t>(texts.size()));
  put32(b, 4, static_cast<uint32_t>(b.size()));
  put32(b, 12, 0xFFFFFFFF);
  put32(b, 16, identifier);
  return b;
}

// The delegated constructor allocates room for all three parts. Only m_data moves, so m_raw
// remains the pointer to free, and the extra bytes after the copy stay zero.
AlignedBytes::AlignedBytes(const std::vector<uint8_t>& bytes, size_t extra, size_t misalign)
    : AlignedBytes(bytes.size() + extra + misalign) {
  m_data += misalign;
  m_size = bytes.size() + extra;
  std::memcpy(m_data, bytes.data(), bytes.size());
}

AlignedBytes::AlignedBytes(size_t size) : m_size(size) {
  // aligned_alloc wants a multiple of the alignment. This rounding also leaves at least one spare
  // byte: 0 gives 128 and 128 gives 256.
  m_raw = static_cast<uint8_t*>(std::aligned_alloc(128, (size + 128) / 128 * 128));
  if (m_raw == nullptr) throw std::bad_alloc();
  std::memset(m_raw, 0, (size + 128) / 128 * 128);
  m_data = m_raw;
}

AlignedBytes::~AlignedBytes() { std::free(m_raw); }

}  // namespace testkit
