/*
 * Builds a data folder of BIG archives, one member table per archive and a single table over them
 * all, in memory or on disk. Calls to archive and add gather members in order, with packing done
 * at once. Offsets are not stored: layout works them out afresh each time, and the archive image,
 * its member table and record all take them from there, so they agree as long as the builder is
 * not changed between the calls. The alignment therefore applies to members added before it was
 * set as well.
 */
#include "testkit/fat_writer.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "foundation/system/runtime.h"
#include "testkit/bytes.h"
#include "testkit/pack_writer.h"

namespace testkit {

namespace {

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  // Folders along the path first.
  std::error_code ignored;
  // The error code is dropped on purpose: if a folder could not be made, opening the file below
  // fails and throws.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) throw std::runtime_error("FatWriter: cannot write " + path);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("FatWriter: cannot write " + path);
}

}  // namespace

void fatNameHash(const std::string& name, uint32_t seed, uint32_t* h1, uint32_t* h2) {
  System::HashKey key = System::NameHash(name.c_str(), seed);
  *h1 = key.h1;
  *h2 = key.h2;
}

// Words here are little-endian, while the member tables and BIG headers are big-endian. Entries
// are written in the order given, unsorted and unchecked.
std::vector<uint8_t> buildFatImage(const std::vector<std::string>& archiveNames, const std::vector<FatEntry>& entries,
                                   int namePadding) {
  std::vector<uint8_t> out = {'Z', 'F', 'A', 'T', 1, 0, 0, 0};
  appendLe32(out, static_cast<uint32_t>(archiveNames.size()));
  for (const std::string& n : archiveNames) {
    // Zero bytes end a name, so a name holding one would be cut short and an empty one would look
    // like padding.
    if (n.empty() || n.find('\0') != std::string::npos) throw std::invalid_argument("FatWriter: archive name");
    out.insert(out.end(), n.begin(), n.end());
    // The leading 1 is the terminator, so it stays even when the padding is negative: padding 3
    // gives four zeros, padding -1 gives one.
    out.insert(out.end(), 1 + static_cast<size_t>(namePadding < 0 ? 0 : namePadding), 0);
  }
  out.insert(out.end(), {'E', 'N', 'T', 'S'});
  // Matches the bytes each entry takes below: four 4-byte words, two single bytes and two zero
  // bytes. Change them together.
  appendLe32(out, 20);
  appendLe32(out, static_cast<uint32_t>(entries.size()));
  for (const FatEntry& e : entries) {
    appendLe32(out, e.h1);
    appendLe32(out, e.h2);
    appendLe32(out, e.index);
    appendLe32(out, e.size);
    out.push_back(e.archive);
    out.push_back(e.packed);
    out.push_back(0);
    out.push_back(0);
  }
  return out;
}

std::vector<uint8_t> buildBh(const std::vector<BhRecord>& records) {
  // Sized up front because putBe writes in place; record 2, for example, fills bytes 32 to 39.
  std::vector<uint8_t> out(16 + 8 * records.size(), 0);
  out[0] = 'B';
  out[1] = 'H';
  putBe(out, 8, static_cast<uint32_t>(records.size()), 4);
  for (size_t i = 0; i < records.size(); ++i) {
    putBe(out, 16 + 8 * i, records[i].offset, 4);
    putBe(out, 20 + 8 * i, records[i].storedSize, 4);
  }
  return out;
}

FatWriter& FatWriter::archive(std::string name) {
  // The length test comes first so that size() - 4 cannot wrap. writeTo relies on this ending when
  // it cuts four characters to form the ".bh" name.
  if (name.size() < 4 || name.compare(name.size() - 4, 4, ".big") != 0)
    throw std::invalid_argument("FatWriter: archive names end in .big");
  archives_.push_back({std::move(name), {}});
  return *this;
}

FatWriter& FatWriter::add(std::string member, std::vector<uint8_t> data, bool pack) {
  if (archives_.empty()) throw std::logic_error("FatWriter: add before archive");
  Member m;
  m.name = std::move(member);
  // Taken before the data is packed or moved away, since the file table lists the unpacked size.
  m.size = static_cast<uint32_t>(data.size());
  m.packed = pack;
  m.stored = pack ? packBytes(data) : std::move(data);
  // An offset set by at() is used up by one member. It also survives a call to archive(), in which
  // case it applies to the new archive's first member.
  m.minOffset = pendingOffset_;
  pendingOffset_ = 0;
  archives_.back().members.push_back(std::move(m));
  return *this;
}

FatWriter& FatWriter::add(std::string member, const std::string& text, bool pack) {
  return add(std::move(member), std::vector<uint8_t>(text.begin(), text.end()), pack);
}

FatWriter& FatWriter::align(uint32_t alignment) {
  // layout divides by the alignment, so zero is refused; other values need not be powers of two.
  if (alignment == 0) throw std::invalid_argument("FatWriter: alignment");
  alignment_ = alignment;
  return *this;
}

FatWriter& FatWriter::at(uint32_t offset) {
  pendingOffset_ = offset;
  return *this;
}

FatWriter& FatWriter::namePadding(int zeros) {
  namePadding_ = zeros;
  return *this;
}

// A "BIG" archive with 4-byte offsets and sizes, members placed in order.
void FatWriter::layout(size_t a, std::vector<uint8_t>* image, std::vector<BhRecord>* records) const {
  const Archive& ar = archives_.at(a);
  size_t dirEnd = 16;
  // A directory entry is offset and size (8 bytes), the name and its terminator. One member
  // "a.txt" gives 16 + 8 + 5 + 1 = 30.
  for (const Member& m : ar.members) dirEnd += 8 + m.name.size() + 1;
  std::vector<BhRecord> recs;
  uint64_t pos = dirEnd;
  for (const Member& m : ar.members) {
    // Rounds up to a multiple: with alignment 16, position 30 becomes 32.
    pos = (pos + alignment_ - 1) / alignment_ * alignment_;
    // Applied after the rounding, so an offset from at() is kept exactly even when it is no
    // multiple of the alignment. One that lies behind the current position has no effect.
    if (pos < m.minOffset) pos = m.minOffset;
    recs.push_back({static_cast<uint32_t>(pos), static_cast<uint32_t>(m.stored.size())});
    pos += m.stored.size();
  }
  // pos is 64-bit so that this test can see an overflow; it runs before the image is allocated and
  // before any narrowed offset is handed out.
  if (pos > 0xFFFFFFFFull) throw std::runtime_error("FatWriter: archive too large");
  if (image != nullptr) {
    std::vector<uint8_t>& out = *image;
    // The zero fill supplies the padding between members.
    out.assign(pos, 0);
    out[0] = 'B'; out[1] = 'I'; out[2] = 'G'; out[3] = 'F';
    putBe(out, 4, static_cast<uint32_t>(pos), 4);
    putBe(out, 8, static_cast<uint32_t>(ar.members.size()), 4);
    putBe(out, 12, static_cast<uint32_t>(dirEnd), 4);
    size_t at = 16;
    for (size_t i = 0; i < ar.members.size(); ++i) {
      putBe(out, at, recs[i].offset, 4);
      putBe(out, at + 4, recs[i].storedSize, 4);
      at += 8;
      for (char c : ar.members[i].name) out[at++] = static_cast<uint8_t>(c);
      out[at++] = 0;
      std::copy(ar.members[i].stored.begin(), ar.members[i].stored.end(), out.begin() + recs[i].offset);
    }
  }
  if (records != nullptr) *records = recs;
}

std::vector<uint8_t> FatWriter::archiveImage(size_t archive) const {
  std::vector<uint8_t> image;
  layout(archive, &image, nullptr);
  return image;
}

std::vector<uint8_t> FatWriter::bhImage(size_t archive) const {
  std::vector<BhRecord> recs;
  layout(archive, nullptr, &recs);
  return buildBh(recs);
}

// Archives are searched in the order they were added, so of several members with the same name the
// first is returned.
BhRecord FatWriter::record(const std::string& member) const {
  for (size_t a = 0; a < archives_.size(); ++a) {
    std::vector<BhRecord> recs;
    layout(a, nullptr, &recs);
    for (size_t i = 0; i < archives_[a].members.size(); ++i)
      if (archives_[a].members[i].name == member) return recs[i];
  }
  throw std::invalid_argument("FatWriter: no member " + member);
}

std::vector<uint8_t> FatWriter::fatImage() const {
  // An entry holds its archive number in one byte, 0 to 255.
  if (archives_.size() > 256) throw std::runtime_error("FatWriter: more than 256 archives");
  std::vector<std::string> names;
  std::vector<FatEntry> entries;
  for (size_t a = 0; a < archives_.size(); ++a) {
    names.push_back(archives_[a].name);
    for (size_t i = 0; i < archives_[a].members.size(); ++i) {
      const Member& m = archives_[a].members[i];
      FatEntry e;
      fatNameHash(m.name, kFatSeed, &e.h1, &e.h2);
      // Members keep their order in layout, so this position is also the number of the member's
      // record in the ".bh" table.
      e.index = static_cast<uint32_t>(i);
      e.size = m.size;
      e.archive = static_cast<uint8_t>(a);
      e.packed = m.packed ? 1 : 0;
      entries.push_back(e);
    }
  }
  return buildFatImage(names, entries, namePadding_);
}

void FatWriter::writeTo(const std::string& root) const {
  for (size_t a = 0; a < archives_.size(); ++a) {
    std::string path = root + "/data/" + archives_[a].name;
    writeFile(path, archiveImage(a));
    // "cmn/first.big" becomes "cmn/first.bh".
    writeFile(path.substr(0, path.size() - 4) + ".bh", bhImage(a));
  }
  writeFile(root + "/data/zevo.fat", fatImage());
}

}  // namespace testkit
