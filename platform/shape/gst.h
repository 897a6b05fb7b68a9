// GST compressed textures: an 8-bit palettised image stored as one base palette index per block of
// pixels plus a 1-bit or 2-bit offset per pixel, so that every block draws on 2 or 4 consecutive entries
// of a 256-entry palette. A GST shape is a SHAPE record of type 8..15 followed by a 256-entry palette
// record of type 42 and the non-image records of the shape it was made from.
//
// Type v: block width 1 << (v & 3), block height 2, offset bits 2 when v & 4, else 1.
// Data: the base bytes (block rows top to bottom, blocks left to right), padded to 16 bytes, then the
// offsets of all pixels in row order, packed from the least significant bits. With flag 0x2000 both
// areas use the column-interleaved orders of the swizzle routines.
//
// The codec is bounded: widths and heights that the layout cannot describe are refused, never decoded
// past the data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/shape/shape.h"

// A 32-bit source image for the encoder: rows of 4-byte pixels in B, G, R, A byte order.
struct GST_IMAGEDESC {
  const uint8_t* pixels;
  int32_t pitch;
  int32_t width;
  int32_t height;
  int32_t bits;  // 32
  int32_t zero;
};

// Scratch allocator of the codec. The process-wide one takes its blocks from the memory heaps
// ("SHAPEGstAllocator", top of heap 0), or from the C library while no heap 0 exists.
class GST_ALLOCATOR {
 public:
  virtual void* Allocate(size_t size) = 0;
  virtual void Free(void* block) = 0;
  virtual void AddRef() = 0;
  virtual void Release() = 0;
  virtual void Destroy() = 0;
  virtual ~GST_ALLOCATOR() = default;
};

// One colour class of the palette builder: its run of 2 or 4 palette entries.
struct GST_CLASS {
  int32_t settledCount;
  uint8_t settled[4][4];  // B, G, R, A
  int32_t newCount;
  uint8_t fresh[4][4];
  float errorSum;
  int32_t blockCount;
  int32_t largestError;
  int32_t largestX, largestY;
};

// A quantiser cluster: its centre, its points (contiguous, first..last) and its squared error.
struct GST_CLUSTER {
  uint8_t centre[8];
  int32_t first;
  int32_t last;
  float sse;
};

constexpr int GST_MAXCLASSES = 128;

// ---------------------------------------------------------------------------------------------------
// Variants and sizes

// (bw, bh, b) of a variant; a code outside 8..15 leaves the caller's values.
void GST_blockparams(int variant, int* blockWidth, int* blockHeight, int* offsetBits);
// The same answered by table; false for a code outside 8..15.
bool SHAPE_gstblockparams(int type, int* blockWidth, int* blockHeight, int* offsetBits);
int SHAPE_gstvariant(int type);
uint64_t SHAPE_gstblocks(int variant, int width, int height);
// Whether an image of this size can be coded in the variant (width a multiple of the block width and
// of the pixels per offset byte, even height; swizzled: powers of two of at least 32 x 8).
bool GST_sizefits(int variant, int width, int height, bool swizzled);
// Bytes of a whole GST allocation for a source shape (header, data, palette record, copied records).
uint64_t SHAPE_gstsize(const SHAPE* source, int variant, int paletteType);

// ---------------------------------------------------------------------------------------------------
// Scratch allocation

GST_ALLOCATOR* SHAPE_gstallocator();
void GST_setallocator(GST_ALLOCATOR* allocator);
void* GST_alloc(size_t size);
void GST_free(void* block);

// ---------------------------------------------------------------------------------------------------
// Decoding and encoding

// Writes width x height palette indices, row by row. dataSize bounds what is read; false when the size
// does not fit the variant or the data is too short.
bool GST_decode(uint8_t* indices, size_t indicesSize, const uint8_t* data, size_t dataSize, int variant,
                int width, int height, bool swizzled);

// Builds the palette (count in: most entries, 0 = 256; out: entries built) and codes the image into
// data (SHAPE_gstdatasize bytes). False when the image cannot be coded.
bool GST_encode(const GST_IMAGEDESC* source, int variant, uint8_t* paletteOut, int* paletteCount, uint8_t* data,
                int quality, bool swizzle);
bool GST_encodeblocks(const GST_IMAGEDESC* source, int variant, const uint8_t* palette, int paletteCount,
                      uint8_t* data, bool usePresetBases, bool swizzle);

// Squared-difference table: entry d + 256 = d * d for d in -256..255.
void GST_initsquares();
const int32_t* GST_squares();

// Offsets of one block's pixels (bw x bh, rows of 4-byte B, G, R, A pixels) against the g entries from
// base, nearest by the four channels (the higher offset on equal errors).
void GST_assigndeltas(const uint8_t* blockPixels, int count, const uint8_t* palette, int base, int entries,
                      uint8_t* offsets);

// Palette builder (gstpal.cpp).
bool GST_buildpalette(int width, int blockWidth, uint8_t* paletteOut, int* paletteCount, uint8_t* presetBases,
                      const uint8_t* pixels, int pitch, int height, int bitsPerPixel, int zero, int blockHeight,
                      int offsetBits, int quality);
// Splitting quantisers over points of 3, 4 or 6 byte channels placed `stride` bytes apart. The points
// (and their entries of indices, when given) are reordered so that every cluster's points are
// contiguous; labels (when given) receive each point's cluster. Returns the clusters made.
int GST_quantize3(uint8_t* points, uint8_t* labels, int32_t* indices, int stride, int count, GST_CLUSTER* clusters,
                  int wanted);
int GST_quantize4(uint8_t* points, uint8_t* labels, int32_t* indices, int stride, int count, GST_CLUSTER* clusters,
                  int wanted);
int GST_quantize6(uint8_t* points, uint8_t* labels, int32_t* indices, int stride, int count, GST_CLUSTER* clusters,
                  int wanted);

// ---------------------------------------------------------------------------------------------------
// Shapes

// A GST shape for the source's size with empty data, the palette record header and the source's
// non-image records copied behind it; null when the size does not fit or allocation fails.
SHAPE* SHAPE_gstcreate(int variant, const SHAPE* source, int paletteType, uint32_t memFlags);
