/*
 * Produces sound data at several levels: tagged headers, sample banks, raw and nibble-coded sample
 * blocks, module tables, bit streams and chunked stream files. TagWriter output describes the
 * samples in both banks and streams, where the enclosing writer adds the closing 255. Multi-byte
 * values inside tags are big-endian, whereas table offsets and chunk sizes are little-endian, so
 * the two kinds of helper cannot be swapped.
 */
#include "testkit/sound_writer.h"

#include <cstddef>

namespace testkit {

// Writes the tag, a length byte and the value with its high byte first: field(132, 22050, 2) gives
// 132, 2, 0x56, 0x22. The length must not exceed 8, the width of the value; a shorter one keeps
// just the low bytes.
TagWriter& TagWriter::field(int tag, int64_t value, int length) {
  bytes_.push_back(uint8_t(tag));
  bytes_.push_back(uint8_t(length));
  for (int i = length - 1; i >= 0; --i) bytes_.push_back(uint8_t(uint64_t(value) >> (8 * i)));
  return *this;
}

TagWriter& TagWriter::data(int tag, const std::vector<uint8_t>& b) {
  bytes_.push_back(uint8_t(tag));
  // The length byte 255 announces a four-byte length, so 255 bytes of data already need the long
  // form. A size of 300 is written as 255, 0, 0, 1, 44.
  if (b.size() < 255) {
    bytes_.push_back(uint8_t(b.size()));
  } else {
    bytes_.push_back(255);
    for (int i = 3; i >= 0; --i) bytes_.push_back(uint8_t(b.size() >> (8 * i)));
  }
  bytes_.insert(bytes_.end(), b.begin(), b.end());
  return *this;
}

TagWriter& TagWriter::marker(int tag) {
  bytes_.push_back(uint8_t(tag));
  return *this;
}

TagWriter& TagWriter::raw(std::initializer_list<uint8_t> b) {
  bytes_.insert(bytes_.end(), b);
  return *this;
}

namespace {
// Overwrites four bytes that must already exist; it does not grow the vector.
void put32(std::vector<uint8_t>& out, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
}
// Indexed by the channel's position within its region.
const int kDataTags[6] = {136, 137, 148, 149, 162, 163};

// The header of one sample with the given data offsets.
std::vector<uint8_t> header(const BankSample& s, const std::vector<uint32_t>& offsets, std::size_t* used) {
  TagWriter w;
  std::size_t k = 0;
  for (std::size_t r = 0; r < s.regions.size(); ++r) {
    const BankRegion& region = s.regions[r];
    for (uint8_t b : region.tags.bytes()) w.raw({b});
    for (std::size_t c = 0; c < region.channels.size() && c < 6; ++c) w.field(kDataTags[c], offsets[k++], 4);
    // 254 separates regions and 255 closes the header of the sample.
    w.marker(r + 1 < s.regions.size() ? 254 : 255);
  }
  *used = k;
  return w.bytes();
}
}  // namespace

std::vector<uint8_t> writeSampleBank(const std::vector<BankSample>& samples) {
  // Headers do not change size with their offsets, so lay out once with zeros, then for real.
  std::vector<uint32_t> zeros(64 * samples.size() + 64, 0);
  std::size_t headerBytes = 0;
  for (const BankSample& s : samples) {
    // A sample without regions gets no header. Its table slot stays 0, so the numbering of the
    // later samples does not shift.
    if (s.regions.empty()) continue;
    std::size_t used;
    headerBytes += 4 + header(s, zeros, &used).size();
  }
  std::size_t table = 20 + 4 * samples.size();
  // Rounds up to a multiple of 16. The channel data starts here, and the offsets below are worked
  // out from it before any header is written.
  std::size_t dataStart = (table + headerBytes + 15) & ~std::size_t(15);
  std::vector<uint32_t> offsets;
  std::vector<uint8_t> data;
  for (const BankSample& s : samples)
    for (const BankRegion& r : s.regions)
      for (const std::vector<uint8_t>& ch : r.channels) {
        // Offsets count from the start of the bank. Padding after each channel keeps the next one
        // on a multiple of 4.
        offsets.push_back(uint32_t(dataStart + data.size()));
        data.insert(data.end(), ch.begin(), ch.end());
        while (data.size() % 4) data.push_back(0);
      }
  std::vector<uint8_t> out(table, 0);
  out[6] = uint8_t(samples.size());
  out[7] = uint8_t(samples.size() >> 8);
  std::size_t k = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (samples[i].regions.empty()) continue;
    // The slot holds the distance from itself to the four zero bytes ahead of the header. In a
    // bank of one sample the slot is at 20 and the table ends at 24, so it holds 4.
    put32(out, 20 + 4 * i, uint32_t(out.size() - (20 + 4 * i)));
    // header() counts channels from 0, so it is handed the offsets that earlier samples have not
    // used; k then moves on by the number it took.
    std::vector<uint32_t> mine(offsets.begin() + long(k), offsets.end());
    std::size_t used;
    std::vector<uint8_t> h = header(samples[i], mine, &used);
    k += used;
    out.insert(out.end(), 4, 0);
    out.insert(out.end(), h.begin(), h.end());
  }
  out.resize(dataStart, 0);
  out.insert(out.end(), data.begin(), data.end());
  // The two fields add up to the size of the whole bank, with the odd byte in the second: 101
  // splits into 50 and 51.
  put32(out, 8, uint32_t(out.size() / 2));
  put32(out, 12, uint32_t(out.size() - out.size() / 2));
  return out;
}

std::vector<uint8_t> pcm16(const std::vector<int16_t>& s) {
  std::vector<uint8_t> out;
  for (int16_t v : s) {
    out.push_back(uint8_t(uint16_t(v)));
    out.push_back(uint8_t(uint16_t(v) >> 8));
  }
  return out;
}

std::vector<uint8_t> pcm8(const std::vector<int8_t>& s) {
  std::vector<uint8_t> out;
  for (int8_t v : s) out.push_back(uint8_t(v));
  return out;
}

// One byte for filter and shift, then 28 nibbles in 14 bytes, the earlier of each pair in the high
// half. Filter 1, shift 4 and nibbles 1, -2 start with 0x14, 0x1E. Missing nibbles are zero and
// extra ones are dropped.
std::vector<uint8_t> xaBlock(int filter, int shift, const std::vector<int>& nibbles) {
  std::vector<uint8_t> out(15, 0);
  out[0] = uint8_t((filter << 4) | (shift & 15));
  for (std::size_t i = 0; i < 28 && i < nibbles.size(); ++i) {
    uint8_t n = uint8_t(nibbles[i] & 15);
    out[1 + i / 2] |= (i & 1) ? n : uint8_t(n << 4);
  }
  return out;
}

// The block always has 61 bytes: the 0xEE lead byte, two big-endian words for s1 and s2, and 28
// big-endian samples, filled with zeros if fewer are given.
std::vector<uint8_t> xaRawBlock(int16_t s1, int16_t s2, const std::vector<int16_t>& samples) {
  std::vector<uint8_t> out{0xEE};
  auto be = [&out](int16_t v) {
    out.push_back(uint8_t(uint16_t(v) >> 8));
    out.push_back(uint8_t(uint16_t(v)));
  };
  be(s1);
  be(s2);
  for (std::size_t i = 0; i < 28; ++i) be(i < samples.size() ? samples[i] : 0);
  return out;
}

std::vector<uint8_t> writeVoksModule(uint16_t moduleId, const std::vector<VoksItem>& functions,
                                     const std::vector<VoksItem>& events, const std::vector<VoksItem>& variables) {
  // The record area gets its final size first, so names can be appended behind it while records
  // are filled in. A single function has its record at 40 and its name at 52.
  std::size_t records = 0x28 + 12 * (functions.size() + events.size()) + 16 * variables.size();
  std::vector<uint8_t> out(records, 0);
  auto p16 = [&out](std::size_t at, uint16_t v) {
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
  };
  p16(0x0A, uint16_t(functions.size()));
  p16(0x0C, uint16_t(events.size()));
  p16(0x0E, uint16_t(variables.size()));
  p16(0x10, moduleId);
  std::size_t at = 0x28;
  auto name = [&out](const std::string& n) {
    uint32_t off = uint32_t(out.size());
    out.insert(out.end(), n.begin(), n.end());
    out.push_back(0);
    return off;
  };
  for (const auto* list : {&functions, &events}) {
    for (const VoksItem& item : *list) {
      put32(out, at + 4, name(item.name));
      p16(at + 8, item.id);
      at += 12;
    }
  }
  // Variable records are 16 bytes: the value takes offset 4, which moves the name offset to 8 and
  // the id to 12.
  for (const VoksItem& item : variables) {
    put32(out, at + 4, uint32_t(item.value));
    put32(out, at + 8, name(item.name));
    p16(at + 12, item.id);
    at += 16;
  }
  return out;
}

// Fills each byte from its lowest bit and takes the value's lowest bit first. bits(5, 3) then
// bits(1, 1) leaves 0x0D. The count must not exceed 32.
BitWriter& BitWriter::bits(uint32_t value, int count) {
  for (int i = 0; i < count; ++i) {
    if (used_ % 8 == 0) bytes_.push_back(0);
    if ((value >> i) & 1) bytes_.back() |= uint8_t(1 << (used_ % 8));
    ++used_;
  }
  return *this;
}

// The leftmost character goes out first, so code("110") gives 0x03 where bits(6, 3) would give
// 0x06.
BitWriter& BitWriter::code(const char* s) {
  for (; *s; ++s) bits(*s == '1' ? 1 : 0, 1);
  return *this;
}

std::vector<uint8_t> BitWriter::bytes() const { return bytes_; }

namespace {
void chunk(std::vector<uint8_t>& out, const char* id, const std::vector<uint8_t>& payload) {
  out.insert(out.end(), id, id + 4);
  // The size includes the eight bytes of id and size, so an empty chunk stores 8.
  uint32_t size = uint32_t(payload.size() + 8);
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(size >> (8 * i)));
  out.insert(out.end(), payload.begin(), payload.end());
}
void le32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
}  // namespace

std::vector<uint8_t> writeStreamFile(const std::vector<StreamSection>& sections, bool end) {
  std::vector<uint8_t> out;
  for (const StreamSection& s : sections) {
    std::vector<uint8_t> header = {'P', 'T', 0, 0};
    header.insert(header.end(), s.header.bytes().begin(), s.header.bytes().end());
    header.push_back(255);
    chunk(out, "SCHl", header);
    for (const StreamBlock& b : s.blocks) {
      std::vector<uint8_t> payload;
      le32(payload, b.frames);
      uint32_t at = 0;
      for (const auto& c : b.channels) {
        // Offsets count from the end of the offset table, so the first is 0. Two channels of 100
        // bytes give 0 and 100.
        le32(payload, at);
        at += uint32_t(c.size());
      }
      for (const auto& c : b.channels) payload.insert(payload.end(), c.begin(), c.end());
      while (payload.size() % 4) payload.push_back(0);
      chunk(out, "SCDl", payload);
    }
  }
  // Passing false for end leaves the stream without its closing chunk.
  if (end) chunk(out, "SCEl", {});
  return out;
}

StreamSection pcmStreamSection(int rate, int channels, int frames, int perBlock, int16_t value) {
  StreamSection s;
  s.header.field(160, 8, 1).field(130, channels, 1).field(132, rate, 2).field(133, frames, 4);
  for (int done = 0; done < frames; done += perBlock) {
    // The last block takes what is left: 1000 frames at 400 per block give 400, 400 and 200.
    // perBlock must be above zero or the loop would not advance.
    int n = frames - done < perBlock ? frames - done : perBlock;
    StreamBlock b;
    b.frames = uint32_t(n);
    // Each channel holds one constant level, value + c, so channels can be told apart after
    // decoding.
    for (int c = 0; c < channels; ++c) b.channels.push_back(pcm16(std::vector<int16_t>(size_t(n), int16_t(value + c))));
    s.blocks.push_back(b);
  }
  return s;
}

}  // namespace testkit
