// The stored form of a recorded match: the command frames in the order they executed, enough to play
// the match again from its first frame (which carries the seed). Little-endian throughout.
//
//   header, 24 bytes: "ZCMR", version (uint16, 2), header size (uint16, 24), frame count (uint32),
//                     bytes of frame records after the header (uint32), seed flags (uint32, bit 0: the
//                     run's fixed seed is known), the run's seed (int32, "SIMRAND_SEED")
//                     (version 1, still read: the first 16 bytes only, with header size 16 and no seed)
//   per frame:        command count (uint16), frame bytes (uint16), then the frame bytes as the
//                     command stream packs them (match/determinism/command_stream.h)
//
// A file read back is outside input: the reader checks the whole file before it hands out a frame
// (sizes, counts, every command's header and payload inside its frame, no bytes left over), so that a
// frame it gives the command stream executes exactly as recorded.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t CMDRECORD_HEADER_SIZE = 24;
constexpr uint16_t CMDRECORD_VERSION = 2;
// The first version's header: no seed.
constexpr uint32_t CMDRECORD_HEADER_SIZE_V1 = 16;
constexpr uint16_t CMDRECORD_VERSION_V1 = 1;
// A recording larger than this is cut off there (two hours of match with every controller's input
// fits many times over).
constexpr uint32_t CMDRECORD_MAX_BYTES = 512u << 20;

enum CmdRecordError : int32_t {
  CMDRECORD_OK,
  CMDRECORD_TOO_SHORT,      // shorter than the header
  CMDRECORD_BAD_MAGIC,
  CMDRECORD_BAD_VERSION,
  CMDRECORD_BAD_HEADER,     // header size
  CMDRECORD_BAD_LENGTH,     // the frame bytes the header gives are not what follows it
  CMDRECORD_BAD_FRAME,      // a frame record runs past the data, or is larger than a frame can be
  CMDRECORD_BAD_COMMANDS,   // a frame's commands do not fill its bytes exactly
  CMDRECORD_BAD_COUNT,      // the frame records are not as many as the header gives
  CMDRECORD_TOO_LARGE,      // the writer reached CMDRECORD_MAX_BYTES
  CMDRECORD_NO_MEMORY,
};
const char* CMDRECORD_errorText(CmdRecordError error);

// Collects frames in memory; Data() is the whole file, header included. Not copyable.
class CommandRecordWriter {
 public:
  CommandRecordWriter();
  ~CommandRecordWriter();
  CommandRecordWriter(const CommandRecordWriter&) = delete;
  CommandRecordWriter& operator=(const CommandRecordWriter&) = delete;

  // Appends one frame. A frame larger than a command frame, or one past the size limit or out of memory,
  // is not stored and the writer keeps the error; later frames are refused too, so the recording stays
  // a true prefix of the match.
  bool Add(const uint8_t* frame, int32_t count, int32_t size);
  // The seed the run was played with (the team set-up before the first frame draws from it too), kept
  // in the header; Clear forgets it.
  void SetSeed(int32_t seed);
  const uint8_t* Data() const { return data_; }
  uint32_t Size() const { return size_; }
  uint32_t FrameCount() const { return frames_; }
  CmdRecordError Error() const { return error_; }
  void Clear();

 private:
  bool Reserve(uint32_t more);
  uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t capacity_ = 0;
  uint32_t frames_ = 0;
  CmdRecordError error_ = CMDRECORD_OK;
};

// Reads frames out of a whole file held by the caller (kept valid while the reader is used).
class CommandRecordReader {
 public:
  // Checks the whole file; on failure nothing can be read and Error() says why.
  CmdRecordError Open(const uint8_t* data, size_t size);
  // The next frame, in recorded order; false after the last.
  bool Next(const uint8_t** frame, int32_t* count, int32_t* size);
  uint32_t FrameCount() const { return frames_; }
  uint32_t FramesRead() const { return read_; }
  // Whether the recording names the seed it was made with (not in the first version), and the seed.
  bool HasSeed() const { return hasSeed_; }
  int32_t Seed() const { return seed_; }
  CmdRecordError Error() const { return error_; }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t at_ = 0;
  uint32_t frames_ = 0;
  uint32_t read_ = 0;
  bool hasSeed_ = false;
  int32_t seed_ = 0;
  CmdRecordError error_ = CMDRECORD_TOO_SHORT;
};
