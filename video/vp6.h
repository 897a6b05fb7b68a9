// The VP6 codec of the movies: a "MVhd" header chunk (+12 u16 width, +14 u16 height, +24 u32 rate,
// +28 u16 scale) followed by "MV0K" key and "MV0F" frame chunks whose payload after the 8-byte chunk
// header is one compressed picture. The decoder itself sits behind a small operations table: the host's
// libavcodec adapter by default, a fake in tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/video/video.h"
#include "video/codec.h"

constexpr int VP6_HEADER_SIZE = 30;
constexpr int VP6_MAX_SIZE = 4096;
constexpr int VP6_MAX_BEHIND = 16;  // frames behind before jumping to the next key frame

struct VP6_DECODER_OPS {
  void* (*open)(int width, int height);  // null on failure
  void (*close)(void* decoder);
  // host::VIDEO_PICTURE, VIDEO_NEED_MORE or VIDEO_ERROR, as host::video_decode.
  int (*decode)(void* decoder, const uint8_t* data, size_t size, host::VideoPicture* out);
  void (*release)(void* decoder, host::VideoPicture* picture);
  void (*flush)(void* decoder);
};

// Replaces the decoder used by codecs created afterwards; null restores libavcodec's. Answers the old.
const VP6_DECODER_OPS* VP6_setdecoder(const VP6_DECODER_OPS* ops);

class VP6_CODEC_INTERNAL : public CODEC {
 public:
  VP6_CODEC_INTERNAL();
  ~VP6_CODEC_INTERNAL() override;
  int Open(CODEC_DRIVER* driver, CHUNK_SLOT* first) override;
  FRAME* GetFrame(int n) override;
  int FramesRead() override { return chunksRead_; }
  float FrameRate() override { return frameRate_; }
  void ReleaseFrame(FRAME* frame) override;

  int Skips() const { return skips_; }          // jumps to a key frame for being far behind
  int LastSkip() const { return lastSkip_; }    // chunks read at the last jump, -1 before any
  int DecodeErrors() const { return errors_; }

 private:
  CHUNK_SLOT* Take();
  bool ReadHeader(const CHUNK_SLOT* slot);
  FRAME* GetFrameFromList();

  const VP6_DECODER_OPS* ops_;
  void* decoder_ = nullptr;
  bool headerExpected_ = true;
  bool failed_ = false;
  bool needKey_ = false;
  float frameRate_ = 0.0f;
  int width_ = 0, height_ = 0;
  int chunksRead_ = 0;
  int skips_ = 0, lastSkip_ = -1, errors_ = 0;
  FRAME_POOL pool_;
  CODEC_DRIVER* driver_ = nullptr;
};
