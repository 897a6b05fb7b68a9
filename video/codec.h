// The movie's video codecs: one codec object per movie behind the CODEC interface, fed by a codec
// driver that creates it from the first video chunk, and the pooled FRAME records that hold decoded
// pictures until the display gives them back.
#pragma once

#include <cstdint>

#include "platform/shape/shape.h"

// Chunk identifiers, read big-endian from the first four bytes of a chunk.
constexpr uint32_t CHUNK_ID(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 | uint8_t(d);
}
constexpr uint32_t CHUNK_JVX_KEY = CHUNK_ID('J', 'V', 'X', 'k');
constexpr uint32_t CHUNK_JVX_REF = CHUNK_ID('J', 'V', 'X', 'm');
constexpr uint32_t CHUNK_JVX_DISPOSABLE = CHUNK_ID('J', 'V', 'X', 'e');
constexpr uint32_t CHUNK_VP6_HEADER = CHUNK_ID('M', 'V', 'h', 'd');
constexpr uint32_t CHUNK_VP6_FRAME = CHUNK_ID('M', 'V', '0', 'F');
constexpr uint32_t CHUNK_VP6_KEY = CHUNK_ID('M', 'V', '0', 'K');

// The identifier of a chunk of at least four bytes.
inline uint32_t CHUNK_idof(const uint8_t* chunk) {
  return uint32_t(chunk[0]) << 24 | uint32_t(chunk[1]) << 16 | uint32_t(chunk[2]) << 8 | chunk[3];
}

// One video chunk handed to a codec: the chunk itself (the owner's handle, given back on release), its
// payload and the payload's size in bytes. Codecs read only [payload, payload + size).
struct CHUNK_SLOT {
  const void* chunk;
  const uint8_t* payload;
  uint32_t size;
};

enum : int { FRAME_KIND_JVX = 1, FRAME_KIND_VP6 = 3 };

// A decoded picture, planar YUV 4:2:0. The shape header carries type 0x6C and the size; the planes are
// given as pointer and stride (a VP6 picture lies in the decoder's memory, a JVX picture follows its
// shape header). Valid until the frame is released.
struct FRAME {
  int kind;
  SHAPE* shape;
  FRAME* next;
  FRAME* prev;
  int refCount;
  uint8_t* plane[3];   // Y, U, V
  int stride[3];
  int width, height;
  void* picture;       // the decoder's picture behind a VP6 frame
  int bottomUp;        // the decoder stored the picture bottom row first (the display flips it)
};

constexpr int SHAPE_TYPE_YUV420 = 0x6C;

// A codec's frames: a free list and a used list, both circular with their heads in the pool.
class FRAME_POOL {
 public:
  FRAME_POOL();
  // Adds a new frame to the free list.
  void Add(FRAME* frame);
  // Moves the first free frame to the end of the used list with the count given; null when none is free.
  FRAME* Take(int refCount);
  // Lowers the count; at 0 the frame goes back to the end of the free list (answers true). A frame that
  // is not in use is ignored, so a second release cannot corrupt the lists.
  bool Release(FRAME* frame);
  bool Empty() const;  // no frame at all
  int FreeCount() const;
  // Unlinks every frame (free and used) and hands each to fn.
  void Clear(void (*fn)(FRAME* frame, void* user), void* user);

 private:
  FRAME free_;
  FRAME used_;
};

class CODEC_DRIVER;

constexpr int CODEC_ACCEPTED = 2;

class CODEC {
 public:
  virtual ~CODEC() {}
  // Remembers the driver and resets the count of chunks read; CODEC_ACCEPTED when the codec takes the
  // stream.
  virtual int Open(CODEC_DRIVER* driver, CHUNK_SLOT* first) = 0;
  // Frame n, or null at the end of the stream.
  virtual FRAME* GetFrame(int n) = 0;
  // Video chunks taken from the driver so far.
  virtual int FramesRead() = 0;
  virtual float FrameRate() = 0;
  virtual void ReleaseFrame(FRAME* frame) = 0;
};

// The owner's chunk source: next fills a slot (false at the end of the video), release gives a chunk
// back. The next-chunk callback may attach a codec to the driver when it has none.
typedef bool (*CODEC_NEXTCHUNK)(void* user, CHUNK_SLOT** slot);
typedef void (*CODEC_RELEASECHUNK)(void* user, CHUNK_SLOT* slot);

class CODEC_DRIVER {
 public:
  CODEC_DRIVER(void* user, CODEC_NEXTCHUNK next, CODEC_RELEASECHUNK release, int framesInFlight);
  virtual ~CODEC_DRIVER();

  // Reads the first chunk when there is no codec yet (which creates the codec); null without one.
  FRAME* GetFrame(int n);
  int FramesRead();
  float FrameRate();
  void ReleaseFrame(FRAME* frame);

  // For codecs: the pending first chunk once, then the owner's next chunk; null at the end.
  CHUNK_SLOT* NextChunk();
  void ReleaseChunk(CHUNK_SLOT* slot);
  // Takes ownership of codec (allocated with AV_new) and opens it on the slot; a codec that does not
  // accept is destroyed. True when accepted.
  bool Attach(CODEC* codec, CHUNK_SLOT* slot);

  CODEC* Codec() const { return codec_; }
  int FramesInFlight() const { return framesInFlight_; }

 private:
  CHUNK_SLOT* pending_ = nullptr;
  void* user_;
  CODEC_NEXTCHUNK next_;
  CODEC_RELEASECHUNK release_;
  int framesInFlight_;
  CODEC* codec_ = nullptr;
  bool tried_ = false;  // the first chunk was asked for
};

// Frees a codec made with AV_new.
void CODEC_destroy(CODEC* codec);
