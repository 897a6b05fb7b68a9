/*
 * Builds a command recording in one growing memory block and reads one back in place. The writer
 * keeps the header's totals up to date as frames are appended, and its first error stops further
 * frames until Clear. The reader walks the whole file once in Open, then Next steps through the
 * same bytes with only light bounds checks, so Open must succeed first. Both sides go through the
 * same byte-wise helpers, which keeps the layout independent of the host's byte order and
 * alignment.
 */
#include "match/determinism/command_record.h"

#include <cstdlib>
#include <cstring>

#include "match/determinism/command_stream.h"

namespace {

constexpr uint8_t kMagic[4] = {'Z', 'C', 'M', 'R'};

uint16_t read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t read32(const uint8_t* p) {
  // Each byte is widened to unsigned before shifting; a top byte of 0x80 or more would otherwise
  // shift into the sign bit of an int.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
void write16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void write32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Whether count commands fill exactly size bytes, each header and payload inside the frame.
bool commandsFill(const uint8_t* frame, int32_t count, int32_t size) {
  int32_t at = 0;
  for (int32_t i = 0; i < count; ++i) {
    // A size of 0 means the command does not fit the bytes left. Reaching the end with commands
    // still to count gives 0 as well, so a count that is too high fails here and one that is too
    // low fails the final comparison.
    const int32_t bytes = at < size ? AICMD_commandSize(frame + at, size - at) : 0;
    if (bytes == 0) return false;
    at += bytes;
  }
  return at == size;
}

}  // namespace

const char* CMDRECORD_errorText(CmdRecordError error) {
  switch (error) {
    case CMDRECORD_OK: return "no error";
    case CMDRECORD_TOO_SHORT: return "shorter than its header";
    case CMDRECORD_BAD_MAGIC: return "not a command recording";
    case CMDRECORD_BAD_VERSION: return "a version this game cannot read";
    case CMDRECORD_BAD_HEADER: return "a damaged header";
    case CMDRECORD_BAD_LENGTH: return "its length differs from its header";
    case CMDRECORD_BAD_FRAME: return "a frame runs past the file or is too large";
    case CMDRECORD_BAD_COMMANDS: return "a frame's commands do not fit its bytes";
    case CMDRECORD_BAD_COUNT: return "a frame count that differs from its frames";
    case CMDRECORD_TOO_LARGE: return "too large";
    case CMDRECORD_NO_MEMORY: return "out of memory";
  }
  // Reached only by a value outside the enumerators, as each of them returns above.
  return "unknown error";
}

// ---------------------------------------------------------------------------------------------------
// Writer

CommandRecordWriter::CommandRecordWriter() { Clear(); }
CommandRecordWriter::~CommandRecordWriter() { std::free(data_); }

void CommandRecordWriter::Clear() {
  size_ = 0;
  frames_ = 0;
  error_ = CMDRECORD_OK;
  // Reserve measures from size_, so size_ is zeroed first. The block from earlier use is kept and
  // reused. If the allocation fails, size_ stays 0 and the error makes Add refuse.
  if (!Reserve(CMDRECORD_HEADER_SIZE)) return;
  std::memcpy(data_, kMagic, 4);
  write16(data_ + 4, CMDRECORD_VERSION);
  write16(data_ + 6, CMDRECORD_HEADER_SIZE);
  write32(data_ + 8, 0);
  write32(data_ + 12, 0);
  write32(data_ + 16, 0);
  write32(data_ + 20, 0);
  size_ = CMDRECORD_HEADER_SIZE;
}

void CommandRecordWriter::SetSeed(int32_t seed) {
  if (data_ == nullptr || size_ < CMDRECORD_HEADER_SIZE) return;
  write32(data_ + 16, 1);
  write32(data_ + 20, static_cast<uint32_t>(seed));
}

bool CommandRecordWriter::Reserve(uint32_t more) {
  // size_ never exceeds the limit, so this subtraction cannot wrap and the sum below cannot
  // overflow.
  if (more > CMDRECORD_MAX_BYTES - size_) {
    error_ = CMDRECORD_TOO_LARGE;
    return false;
  }
  const uint32_t need = size_ + more;
  if (need <= capacity_) return true;
  // Capacity doubles from 4096 up to the limit: a need of 5000 bytes gives 8192.
  uint32_t grown = capacity_ < 4096 ? 4096 : capacity_;
  while (grown < need) grown = grown > CMDRECORD_MAX_BYTES / 2 ? CMDRECORD_MAX_BYTES : grown * 2;
  void* bigger = std::realloc(data_, grown);
  // A failed realloc leaves the old block valid, so data_ is kept and the frames already stored
  // stay readable.
  if (bigger == nullptr) {
    error_ = CMDRECORD_NO_MEMORY;
    return false;
  }
  data_ = static_cast<uint8_t*>(bigger);
  capacity_ = grown;
  return true;
}

bool CommandRecordWriter::Add(const uint8_t* frame, int32_t count, int32_t size) {
  if (error_ != CMDRECORD_OK) return false;
  // Every command takes at least one byte, so count can't exceed size. An empty frame (0, 0) is
  // valid and still stores its four-byte record header.
  if (size < 0 || size >= AICMD_FRAMESIZE || count < 0 || count > size || (size > 0 && frame == nullptr)) {
    error_ = CMDRECORD_BAD_FRAME;
    return false;
  }
  if (!Reserve(4 + static_cast<uint32_t>(size))) return false;
  write16(data_ + size_, static_cast<uint32_t>(count));
  write16(data_ + size_ + 2, static_cast<uint32_t>(size));
  if (size > 0) std::memcpy(data_ + size_ + 4, frame, static_cast<size_t>(size));
  size_ += 4 + static_cast<uint32_t>(size);
  ++frames_;
  // Rewriting the totals after each frame makes Data() a complete file at any moment. A 10-byte
  // frame added to an empty recording moves size_ from 24 to 38 and stores 14 here.
  write32(data_ + 8, frames_);
  write32(data_ + 12, size_ - CMDRECORD_HEADER_SIZE);
  return true;
}

// ---------------------------------------------------------------------------------------------------
// Reader

CmdRecordError CommandRecordReader::Open(const uint8_t* data, size_t size) {
  data_ = nullptr;
  size_ = at_ = 0;
  frames_ = read_ = 0;
  error_ = CMDRECORD_TOO_SHORT;
  hasSeed_ = false;
  seed_ = 0;
  // Only the shorter header is required here, enough for the fields both versions share; the full
  // length is checked once the version is known.
  if (data == nullptr || size < CMDRECORD_HEADER_SIZE_V1) return error_;
  if (std::memcmp(data, kMagic, 4) != 0) return error_ = CMDRECORD_BAD_MAGIC;
  const uint32_t version = read16(data + 4);
  if (version != CMDRECORD_VERSION && version != CMDRECORD_VERSION_V1) return error_ = CMDRECORD_BAD_VERSION;
  const size_t header = version == CMDRECORD_VERSION ? CMDRECORD_HEADER_SIZE : CMDRECORD_HEADER_SIZE_V1;
  if (read16(data + 6) != header) return error_ = CMDRECORD_BAD_HEADER;
  if (size < header) return error_ = CMDRECORD_TOO_SHORT;
  const uint32_t frames = read32(data + 8);
  const uint32_t bytes = read32(data + 12);
  if (bytes != size - header) return error_ = CMDRECORD_BAD_LENGTH;
  if (version == CMDRECORD_VERSION) {
    const uint32_t flags = read32(data + 16);
    // Unknown flag bits are refused rather than ignored.
    if ((flags & ~1u) != 0) return error_ = CMDRECORD_BAD_HEADER;
    hasSeed_ = (flags & 1u) != 0;
    seed_ = hasSeed_ ? static_cast<int32_t>(read32(data + 20)) : 0;
  }
  size_t at = header;
  uint32_t seen = 0;
  while (at < size) {
    if (size - at < 4) return error_ = CMDRECORD_BAD_FRAME;
    const int32_t count = read16(data + at);
    const int32_t length = read16(data + at + 2);
    // At least four bytes remain here, so the subtraction cannot wrap. With 20 bytes left, a
    // length of 16 fits and 17 is refused.
    if (length >= AICMD_FRAMESIZE || static_cast<size_t>(length) > size - at - 4) return error_ = CMDRECORD_BAD_FRAME;
    if (!commandsFill(data + at + 4, count, length)) return error_ = CMDRECORD_BAD_COMMANDS;
    at += 4 + static_cast<size_t>(length);
    ++seen;
  }
  if (seen != frames) return error_ = CMDRECORD_BAD_COUNT;
  // The data pointer and frame count are set only after every check has passed, so Next has
  // nothing to hand out after a failed Open.
  data_ = data;
  size_ = size;
  at_ = header;
  frames_ = frames;
  return error_ = CMDRECORD_OK;
}

bool CommandRecordReader::Next(const uint8_t** frame, int32_t* count, int32_t* size) {
  if (error_ != CMDRECORD_OK || read_ >= frames_ || at_ + 4 > size_) return false;
  *count = read16(data_ + at_);
  *size = read16(data_ + at_ + 2);
  *frame = data_ + at_ + 4;
  // The frame handed out points into the caller's data, not a copy; only the read position moves
  // on, past the record header and the frame's bytes.
  at_ += 4 + static_cast<size_t>(*size);
  ++read_;
  return true;
}
