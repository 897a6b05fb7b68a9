// Writers of the sound library's tagged sample headers and sample banks, for tests and fuzz seeds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

// A tagged header built field by field. Values are written big-endian in the length given; nothing is
// checked, so broken headers can be made on purpose.
class TagWriter {
 public:
  TagWriter& field(int tag, int64_t value, int length = 4);
  TagWriter& data(int tag, const std::vector<uint8_t>& bytes);  // length 255 form above 254 bytes
  TagWriter& marker(int tag);                                    // 252, 253, 254 or 255
  TagWriter& raw(std::initializer_list<uint8_t> bytes);
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// One region of a sample: its tags without data offsets, and the data of each channel. The bank writer
// adds the per-channel data offsets (from the bank's start) and the region and header ends.
struct BankRegion {
  TagWriter tags;
  std::vector<std::vector<uint8_t>> channels;
};

struct BankSample {
  std::vector<BankRegion> regions;  // empty: the sample's table entry is 0 (absent)
};

// A sample bank image: sample count at 6, two sizes at 8 and 12, the offset table from 20, each entry
// four unread bytes and the tagged header, then the sample data.
std::vector<uint8_t> writeSampleBank(const std::vector<BankSample>& samples);

// Sample data helpers.
std::vector<uint8_t> pcm16(const std::vector<int16_t>& samples);
std::vector<uint8_t> pcm8(const std::vector<int8_t>& samples);
// One 15-byte XA block: header (filter << 4 | shift) and 28 nibbles, high nibble first.
std::vector<uint8_t> xaBlock(int filter, int shift, const std::vector<int>& nibbles);
// A raw XA block: 0xEE, s1, s2 and 28 samples, big-endian.
std::vector<uint8_t> xaRawBlock(int16_t s1, int16_t s2, const std::vector<int16_t>& samples);

// A registry module image: header, function and event records (12 bytes), variable records (16
// bytes), then the names, which the records give as offsets from the image's start.
struct VoksItem {
  uint16_t id;
  std::string name;
  int32_t value = 0;  // variables: the initial value
};
std::vector<uint8_t> writeVoksModule(uint16_t moduleId, const std::vector<VoksItem>& functions,
                                     const std::vector<VoksItem>& events, const std::vector<VoksItem>& variables);

// Stream files: chunks {4-byte id, 32-bit size including the 8 header bytes, payload}. A section is
// a "SCHl" header chunk ("PT", two unused bytes, the tags, the end tag) and its "SCDl" data blocks
// {frames, one offset per channel from the end of the offset table, the data}; "SCEl" ends the file.
struct StreamBlock {
  uint32_t frames;
  std::vector<std::vector<uint8_t>> channels;
};
struct StreamSection {
  TagWriter header;
  std::vector<StreamBlock> blocks;
};
std::vector<uint8_t> writeStreamFile(const std::vector<StreamSection>& sections, bool end = true);
// A PCM 16-bit section of `channels` channels at `rate`, in blocks of `perBlock` frames, each channel
// holding the value `value + channel` throughout.
StreamSection pcmStreamSection(int rate, int channels, int frames, int perBlock, int16_t value);

// Bits least significant first, as the speech codec reads them.
class BitWriter {
 public:
  BitWriter& bits(uint32_t value, int count);    // the value's low bit first
  BitWriter& code(const char* firstBitFirst);     // e.g. "1101"
  std::vector<uint8_t> bytes() const;

 private:
  std::vector<uint8_t> bytes_;
  int used_ = 0;
};

}  // namespace testkit
