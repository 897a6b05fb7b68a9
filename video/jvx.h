// The JVX video codec: 16 x 16 macroblocks of planar YUV 4:2:0 pictures; key frames code every 8 x 8
// block with a DCT, predicted frames copy whole-pixel displaced blocks of the reference picture with a
// brightness offset per block or code them like key frames.
//
// Frame chunk, little-endian: +0 id ("JVXk" key, "JVXm" predicted reference, "JVXe" predicted
// disposable), +4 u32 chunk size with header, +12 u32 frame duration in ms as 16.16 (first chunk),
// +16 u16 width, +18 u16 height (first chunk; multiples of 16), +21 u8 quantiser, +24 bitstream of 16-bit
// little-endian words read from their top bit.
#pragma once

#include <cstdint>

#include "video/codec.h"

constexpr int JVX_HEADER_SIZE = 24;
constexpr int JVX_MAX_SIZE = 4096;  // largest width or height taken

// Coefficient codes (without their sign bit), the escape and the end of block.
struct JVX_CODE {
  uint16_t bits;
  uint8_t length;
  uint8_t run;
  uint8_t level;
};
const JVX_CODE* JVX_codes(int* count);
constexpr uint32_t JVX_EOB_BITS = 0x2, JVX_EOB_LENGTH = 2;      // 10
constexpr uint32_t JVX_ESCAPE_BITS = 0x1, JVX_ESCAPE_LENGTH = 6;  // 000001, then level:10, run:6

// Stored coefficient index (column x 8 + row) of each zig-zag position.
const uint8_t* JVX_scanorder();
// Dequantisation factors for quantiser q (16.16 units per level, index 0 is 65536).
void JVX_dequant(int q, int32_t out[64]);
// The inverse transform of 16.16 prescaled coefficients (stored order) into the integer part of each
// sample, centred on 0, in raster order (row x 8 + column).
void JVX_idct(const int64_t in[64], int32_t out[64]);

// Decodes one small value from the top of a bit string (for tests): the value, and the bits used.
int JVX_readsmall(uint32_t topBits, int* used);

class JVX_CODEC_INTERNAL : public CODEC {
 public:
  JVX_CODEC_INTERNAL();
  ~JVX_CODEC_INTERNAL() override;
  int Open(CODEC_DRIVER* driver, CHUNK_SLOT* first) override;
  FRAME* GetFrame(int n) override;
  int FramesRead() override { return chunksRead_; }
  float FrameRate() override { return frameRate_; }
  void ReleaseFrame(FRAME* frame) override { pool_.Release(frame); }

  // Counts of frames refused as corrupt and of chunks passed over to reach a key frame.
  int CorruptFrames() const { return corrupt_; }
  int SkippedChunks() const { return skipped_; }

 private:
  FRAME* CreateIorP();
  FRAME* CreateB();
  bool ReadFirstChunk(const CHUNK_SLOT* slot);
  CHUNK_SLOT* Take();
  bool Decode(const CHUNK_SLOT* slot, uint32_t id, FRAME* out);
  void DropReference();

  float frameRate_ = 0.0f;
  uint32_t duration_ = 0;
  bool firstChunk_ = true;
  bool broken_ = false;  // the first chunk was unusable: the stream gives no frames
  int width_ = 0, height_ = 0;
  FRAME* reference_ = nullptr;
  int chunksRead_ = 0;
  FRAME_POOL pool_;
  CODEC_DRIVER* driver_ = nullptr;
  int corrupt_ = 0, skipped_ = 0;
};
