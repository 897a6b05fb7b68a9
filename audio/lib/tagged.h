// Reader of the tagged headers that describe samples and streams: a byte stream of numbered fields,
// each optional with a default. Every length is checked against the region the reader was given, so a
// damaged header ends with an error instead of a read past its end.
#pragma once

#include <cstdint>

namespace snd {

enum : int {
  TAG_PAD = 252,
  TAG_MARK = 253,
  TAG_REGION_END = 254,
  TAG_END = 255,
};

struct TagReader {
  const uint8_t* pos;
  const uint8_t* end;
  bool error;  // a field ran past the end of the region
};

struct TagField {
  int tag;
  int32_t value;        // values of at most 4 bytes, big-endian; lengths 1 to 3 sign-extended
  const uint8_t* data;  // first value byte
  uint32_t length;
};

void tag_begin(TagReader* reader, const uint8_t* data, uint32_t bytes);
// Reads the next field. False at the end tag, at the end of the data, or on an error (reader->error).
// Markers 253 and 254 come back as fields without a value.
bool tag_next(TagReader* reader, TagField* field);
// The address a self-relative field designates, or null when it or `need` bytes from it lie outside
// [lo, hi).
const uint8_t* tag_selfrelative(const TagField& field, const uint8_t* lo, const uint8_t* hi, uint32_t need);

struct SetupBlock {
  const uint8_t* data;
  uint16_t length;
};

struct EnvelopeSegment {
  int32_t ticks;  // negative: for ever
  int32_t level;  // 0 to 127
};

struct SampleRegion {
  uint8_t velLow, velHigh, keyLow, keyHigh;
  uint8_t priority;
  uint8_t rootKey;
  int8_t voiceValue;
  uint8_t envelopeSegments;
  uint8_t bendRange;
  uint8_t pan, panRange;
  uint8_t volume, volumeRange;
  int16_t fineTune;
  int16_t pitchRange;
  const uint8_t* volumeCurve;  // 128 entries, null when none
  uint8_t regionValue;
  uint8_t eventCount;
  const uint8_t* bendCurve;
  const uint8_t* envelope;  // segments of {i32 ticks, i32 level}, little-endian; null: level 127 for ever
  uint32_t loopData[6];
  uint8_t startLevel;
  const uint8_t* volumeMod;
  uint8_t volumeModLength, volumeModRandom;
  const uint8_t* pitchMod;
  uint8_t pitchModLength;
  int16_t pitchModDepth;
  uint8_t pitchModRandomStart;
  int16_t commonPitchRange;
  uint8_t regionValue2;
  uint8_t option;
  uint8_t channels;
  uint16_t rate;
  uint32_t length;
  int32_t loopStart, loopEnd;
  uint32_t dataOffset[6];
  const uint8_t* block;
  uint32_t blockLength;
  uint16_t flags;
  SetupBlock setup[6];
  int16_t panOffset[6];
  uint8_t format;
};

enum RegionResult { REGION_LAST, REGION_MORE, REGION_BAD };

void region_defaults(SampleRegion* region);
// Reads one region of a sample header. Self-relative fields must point inside [lo, hi).
RegionResult region_read(TagReader* reader, SampleRegion* region, const uint8_t* lo, const uint8_t* hi);

struct StreamHeader {
  uint16_t rate;
  uint8_t channels;
  uint8_t format;
  uint16_t flags;
  uint8_t priority;
  uint8_t bendRange;
  uint8_t value;
  uint8_t option;
  uint8_t volume;
  uint8_t pan;
  uint32_t length;
  uint32_t dataOffset[6];
  SetupBlock setup[6];
  int16_t panOffset[6];
  bool gstr;
};

// Reads a stream header ("PT" or "GSTR"); false when it is neither or is damaged.
bool stream_header_read(const uint8_t* data, uint32_t bytes, StreamHeader* header);

// Channel index of a per-channel tag in {t0..t5}, or -1.
int tag_channel(int tag, const int (&tags)[6]);

// Average bytes per frame and channel of a sample format, times 256 (0 for unknown formats).
int format_factor(int format);

}  // namespace snd
