// GST codec: layout, decoder, block coder and the shape front ends.
#include "platform/shape/gst.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/core/sys.h"
#include "platform/memory/mem.h"
#include "platform/shape/shape_internal.h"

using namespace shapeint;

namespace {

// Squares of the differences -256 to 255, stored at difference + 256. GST_initsquares must run
// before colourError is used, as GST_encodeblocks does; until then the zero entries make every
// error 0.
int32_t g_squares[512];

// Blocks handed out by the process-wide allocator carry a 16-byte prefix saying where they came from,
// so that a block taken before the heaps existed is still returned to the right place.
constexpr uint32_t kFromHeap = 0x48454150;    // "HEAP"
constexpr uint32_t kFromSystem = 0x53595354;  // "SYST"
// Larger than the four-byte tag, so that the block keeps up to 16-byte alignment of the allocation
// under it.
constexpr size_t kPrefix = 16;

// Its lifetime does not follow the count: Release never deletes, and the one instance lives until
// destroyDefaultAllocator.
class HeapGstAllocator final : public GST_ALLOCATOR {
 public:
  void* Allocate(size_t size) override {
    if (size > size_t(INT32_MAX) - kPrefix - 64) return nullptr;
    uint8_t* p = nullptr;
    uint32_t from = kFromSystem;
    if (MEM_getheap(0)) {
      p = static_cast<uint8_t*>(MEM_alloc("SHAPEGstAllocator", int32_t(size + kPrefix), MEM_FLAG_TOP));
      from = kFromHeap;
    } else {
      p = static_cast<uint8_t*>(std::malloc(size + kPrefix));
    }
    if (!p) return nullptr;
    memcpy(p, &from, sizeof from);
    return p + kPrefix;
  }
  void Free(void* block) override {
    if (!block) return;
    uint8_t* p = static_cast<uint8_t*>(block) - kPrefix;
    uint32_t from;
    memcpy(&from, p, sizeof from);
    if (from == kFromHeap) MEM_free(p);
    else std::free(p);
  }
  void AddRef() override { ++refs_; }
  void Release() override { --refs_; }
  void Destroy() override {}

 private:
  int refs_ = 0;
};

HeapGstAllocator* g_defaultAllocator = nullptr;
// The allocator in use, not owned through this pointer; it may be the default one above or one
// installed by a caller.
GST_ALLOCATOR* g_allocator = nullptr;

void destroyDefaultAllocator() {
  if (g_allocator == g_defaultAllocator) g_allocator = nullptr;
  if (g_defaultAllocator) {
    g_defaultAllocator->Destroy();
    delete g_defaultAllocator;
    g_defaultAllocator = nullptr;
  }
}

// Both front ends install the process-wide allocator before they code.
void setUpAllocator() {
  if (!g_allocator) GST_setallocator(SHAPE_gstallocator());
}

// One base byte per block, padded to a multiple of 16: 10 blocks take 16 bytes.
inline uint64_t baseAreaBytes(int variant, int w, int h) { return round16(SHAPE_gstblocks(variant, w, h)); }

// Sum of squared differences over the four channels, at most 4 * 255 * 255 = 260100, so the total
// for a 16-pixel block still fits an int.
inline int colourError(const uint8_t* a, const uint8_t* b) {
  return g_squares[int(a[0]) - int(b[0]) + 256] + g_squares[int(a[1]) - int(b[1]) + 256] +
         g_squares[int(a[2]) - int(b[2]) + 256] + g_squares[int(a[3]) - int(b[3]) + 256];
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Variants and sizes

void GST_blockparams(int v, int* bw, int* bh, int* b) {
  // The low two bits give the block width and bit 2 the offset size: 14 is 4 x 2 pixels with 2-bit
  // offsets, 8 is 1 x 2 with 1-bit offsets. Other numbers leave the outputs untouched, so callers
  // preset them to 4, 2 and 2.
  if (v < 8 || v > 15) return;
  if (bw) *bw = 1 << (v & 3);
  if (bh) *bh = 2;
  if (b) *b = (v & 4) ? 2 : 1;
}

bool SHAPE_gstblockparams(int type, int* bw, int* bh, int* b) {
  static const uint8_t kTable[8][3] = {{1, 2, 1}, {2, 2, 1}, {4, 2, 1}, {8, 2, 1},
                                       {1, 2, 2}, {2, 2, 2}, {4, 2, 2}, {8, 2, 2}};
  if (type < 8 || type > 15) return false;
  if (bw) *bw = kTable[type - 8][0];
  if (bh) *bh = kTable[type - 8][1];
  if (b) *b = kTable[type - 8][2];
  return true;
}

int SHAPE_gstvariant(int type) { return type; }

uint64_t SHAPE_gstblocks(int variant, int width, int height) {
  if (width < 1 || height < 1) return 0;
  int bw = 4, bh = 2, b = 2;
  GST_blockparams(variant, &bw, &bh, &b);
  return uint64_t(width / bw) * uint64_t(height / bh);
}

uint64_t SHAPE_gstdatasize(int variant, int width, int height) {
  if (width < 1 || height < 1) return 0;
  int bw = 4, bh = 2, b = 2;
  GST_blockparams(variant, &bw, &bh, &b);
  // Padded base area, then the offsets: variant 14 at 32 x 8 has 8 * 4 = 32 base bytes and 256 * 2
  // / 8 = 64 offset bytes, 96 in all.
  return baseAreaBytes(variant, width, height) + uint64_t(width) * uint64_t(height) * uint64_t(b) / 8;
}

static bool isPow2(int v) { return v > 0 && (v & (v - 1)) == 0; }

bool GST_sizefits(int variant, int width, int height, bool swizzled) {
  if (variant < 8 || variant > 15 || width < 1 || height < 2) return false;
  int bw = 4, bh = 2, b = 2;
  GST_blockparams(variant, &bw, &bh, &b);
  const int perByte = 8 / b;
  // The width must also fill whole bytes, because the decoder starts each plain row of offsets at
  // a byte boundary: with 1-bit offsets it is a multiple of 8 even for blocks 1 pixel wide.
  if (width % bw || width % perByte || height % bh) return false;
  if (swizzled && (!isPow2(width) || !isPow2(height) || width < 32 || height < 8)) return false;
  return true;
}

// Records of a chain after its images and palettes: the first record that is neither, and everything
// that follows it (which is what gets copied).
static const SHAPE* firstOtherRecord(const SHAPE* s) {
  for (const SHAPE* r = SHAPE_next(s); r; r = SHAPE_next(r)) {
    const int t = SHAPE_type(r);
    if (!SHAPE_isimagetype(t & 0x7F) && !SHAPE_ispalettetype(t)) return r;
  }
  return nullptr;
}

uint64_t SHAPE_gstsize(const SHAPE* source, int variant, int paletteType) {
  if (!source) return 0;
  const uint64_t data = SHAPE_gstdatasize(variant, SHAPE_width(source), SHAPE_height(source));
  if (!data) return 0;
  const int bits = storedBits(SHAPE_typebitsperpixel(paletteType));
  // An image record and a palette record with 16-byte headers, then the tail. Variant 14 at 32 x 8
  // with 32-bit entries needs 16 + 96 = 112 and 16 + 1024 = 1040 bytes, 1152 without a tail. Room
  // is kept for 256 palette entries whatever the image uses.
  uint64_t size = round16(16 + data) + round16(16 + 256 * uint64_t(bits) / 8);
  for (const SHAPE* r = firstOtherRecord(source); r; r = SHAPE_next(r)) size += round16(SHAPE_recordsize(r));
  return size;
}

// ---------------------------------------------------------------------------------------------------
// Scratch allocation

GST_ALLOCATOR* SHAPE_gstallocator() {
  // Created on first use and registered for deletion at exit; the caller must not delete it.
  if (!g_defaultAllocator) {
    g_defaultAllocator = new HeapGstAllocator;
    SYS_atexit(destroyDefaultAllocator);
  }
  return g_defaultAllocator;
}

// No reference is taken, so the object must outlive its use. GST_free goes to whatever allocator
// is current, so a switch while blocks are out would return them to the wrong one. Null makes the
// next GST_alloc install the default again.
void GST_setallocator(GST_ALLOCATOR* allocator) { g_allocator = allocator; }

void* GST_alloc(size_t size) {
  if (!g_allocator) setUpAllocator();
  return g_allocator ? g_allocator->Allocate(size ? size : 1) : nullptr;
}

void GST_free(void* block) {
  if (block && g_allocator) g_allocator->Free(block);
}

// ---------------------------------------------------------------------------------------------------
// Decoding

bool GST_decode(uint8_t* out, size_t outSize, const uint8_t* data, size_t dataSize, int variant, int w, int h,
                bool swizzled) {
  if (!out || !data || !GST_sizefits(variant, w, h, swizzled)) return false;
  if (outSize < uint64_t(w) * uint64_t(h) || dataSize < SHAPE_gstdatasize(variant, w, h)) return false;
  int bw = 4, bh = 2, b = 2;
  GST_blockparams(variant, &bw, &bh, &b);
  const uint64_t baseBytes = baseAreaBytes(variant, w, h);
  const uint8_t* bases = data;
  const uint8_t* offsets = data + baseBytes;
  const uint64_t offsetBytes = uint64_t(w) * uint64_t(h) * uint64_t(b) / 8;
  const int W = w / bw;
  const uint32_t mask = (1u << b) - 1;
  if (!swizzled) {
    const int rowBytes = w * b / 8;
    for (int y = 0; y < h; ++y) {
      const uint8_t* rowBases = bases + uint64_t(y / bh) * uint64_t(W);
      const uint8_t* rowOffsets = offsets + uint64_t(y) * uint64_t(rowBytes);
      uint8_t* o = out + uint64_t(y) * uint64_t(w);
      for (int x = 0; x < w; ++x) {
        const int bit = x * b;
        // Offsets lie low bits first: with 4-pixel blocks and 2-bit offsets, x = 5 is bit 10, so
        // byte 1 shifted by 2, and its base is entry 1 of the row. The sum wraps at 8 bits: base
        // 254 with offset 3 is index 1.
        const uint32_t off = (rowOffsets[bit >> 3] >> (bit & 7)) & mask;
        o[x] = uint8_t(rowBases[x / bw] + off);
      }
    }
    return true;
  }
  for (int y = 0; y < h; ++y) {
    uint8_t* o = out + uint64_t(y) * uint64_t(w);
    for (int x = 0; x < w; ++x) {
      // The base address is asked for with the block's top left pixel, so all pixels of a block
      // get the same one. It counts bytes, while the offset address counts bits and is split into
      // byte and shift. A false return from here can leave out partly written.
      const uint32_t ba = GST_swizzlebaseaddress(x - x % bw, y - y % bh, w, bw, bh);
      const uint32_t at = b == 2 ? GST_swizzlebit2(x, y, w) : GST_swizzlebit1(x, y, w);
      // The orders are permutations for the sizes accepted above; an address outside would be a fault.
      if (ba >= baseBytes || (at >> 3) >= offsetBytes) return false;
      const uint32_t off = (offsets[at >> 3] >> (at & 7)) & mask;
      o[x] = uint8_t(bases[ba] + off);
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------------
// Block coding

void GST_initsquares() {
  for (int d = -256; d < 256; ++d) g_squares[d + 256] = d * d;
}

const int32_t* GST_squares() { return g_squares; }

void GST_assigndeltas(const uint8_t* px, int count, const uint8_t* palette, int base, int entries, uint8_t* offsets) {
  for (int i = 0; i < count; ++i) {
    int best = 0x7FFFFFFF, bestOffset = 0;
    for (int k = 0; k < entries; ++k) {
      // The wrap at 256 matches the 8-bit sum in GST_decode. On equal errors the later entry wins,
      // because the comparison is <=.
      const int e = colourError(px + 4 * i, palette + 4 * ((base + k) & 255));
      if (e <= best) {
        best = e;
        bestOffset = k;
      }
    }
    offsets[i] = uint8_t(bestOffset);
  }
}

namespace {

// Chooses the base of one block and writes its pixels' offsets into the plane.
int chooseBase(const GST_IMAGEDESC* src, int x, int y, int bw, int bh, int g, const uint8_t* palette, int n,
               int preset, uint8_t* plane) {
  uint8_t px[8 * 2 * 4];
  for (int r = 0; r < bh; ++r)
    memcpy(px + r * bw * 4, src->pixels + int64_t(y + r) * src->pitch + int64_t(x) * 4, size_t(bw) * 4);
  const int count = bw * bh;
  int base = 0;
  if (preset >= 0) {
    base = preset;
  } else {
    int best = 0x7FFFFFFF;
    // Blocks in every second 8-pixel column, below the first block row, try only every g-th base.
    // With g = 4 and 256 entries that is 64 candidates instead of 253, at the price of a possibly
    // larger error.
    const int step = ((x & 8) && y != 0) ? g : 1;
    // Only groups lying wholly inside the n entries are tried, so a searched base never wraps.
    // With n below g nothing is tried and base stays 0.
    for (int k = 0; k + g <= n; k += step) {
      int error = 0;
      // Stops adding once the candidate can't beat the best so far; on a tie the earlier base
      // stays.
      for (int i = 0; i < count && error < best; ++i) {
        int nearest = 0x7FFFFFFF;
        for (int e = 0; e < g; ++e) {
          const int d = colourError(px + 4 * i, palette + 4 * (k + e));
          if (d < nearest) nearest = d;
        }
        error += nearest;
      }
      if (error < best) {
        best = error;
        base = k;
        if (error == 0) break;
      }
    }
  }
  uint8_t offsets[16];
  // The search only kept error sums, so the offsets are worked out here for the chosen base. The
  // plane has no row padding and is addressed by width, not by pitch.
  GST_assigndeltas(px, count, palette, base, g, offsets);
  for (int r = 0; r < bh; ++r)
    memcpy(plane + int64_t(y + r) * src->width + x, offsets + r * bw, size_t(bw));
  return base;
}

}  // namespace

bool GST_encodeblocks(const GST_IMAGEDESC* src, int variant, const uint8_t* palette, int n, uint8_t* data,
                      bool usePreset, bool swizzle) {
  if (!src || !src->pixels || !palette || !data || src->bits != 32) return false;
  const int w = src->width, h = src->height;
  if (!GST_sizefits(variant, w, h, swizzle) || int64_t(src->pitch) < int64_t(w) * 4) return false;
  if (n > 256) n = 256;
  int bw = 4, bh = 2, b = 2;
  GST_blockparams(variant, &bw, &bh, &b);
  const int g = 1 << b;
  // A preset base is taken as it stands and its entries wrap at 256, as the decoder adds them; a
  // shorter palette is widened with zero entries so that every entry a base can reach is readable.
  uint8_t full[256 * 4] = {};
  memcpy(full, palette, size_t(n > 0 ? n : 0) * 4);
  palette = full;
  GST_initsquares();
  const uint64_t blocks = SHAPE_gstblocks(variant, w, h);
  const uint64_t pixels = uint64_t(w) * uint64_t(h);
  uint8_t* scratch = static_cast<uint8_t*>(GST_alloc(blocks + pixels));
  if (!scratch) return false;
  uint8_t* bases = scratch;
  uint8_t* plane = scratch + blocks;
  uint64_t k = 0;
  for (int y = 0; y < h; y += bh)
    for (int x = 0; x < w; x += bw, ++k) {
      // The builder left one preset base per block in the data area; it is read before being replaced.
      const int preset = usePreset ? data[k] : -1;
      // Kept in scratch because data still holds the presets of later blocks; data is not written
      // until the loop is over.
      bases[k] = uint8_t(chooseBase(src, x, y, bw, bh, g, palette, n, preset, plane));
    }

  // Pack: bases, then the offset plane two or one bits per pixel, low bits first.
  const uint64_t baseBytes = baseAreaBytes(variant, w, h);
  const uint64_t packedBytes = pixels * uint64_t(b) / 8;
  uint8_t* packed = static_cast<uint8_t*>(GST_alloc(packedBytes));
  if (!packed) {
    GST_free(scratch);
    return false;
  }
  memset(packed, 0, packedBytes);
  for (uint64_t i = 0; i < pixels; ++i) {
    const uint64_t bit = i * uint64_t(b);
    // With 2-bit offsets pixel 5 goes to byte 1 at shift 2, where GST_decode reads it. Each plane
    // value is below 1 << b, so it can't spill into its neighbour. Rows need no padding, since
    // GST_sizefits asks for whole bytes per row.
    packed[bit >> 3] = uint8_t(packed[bit >> 3] | (plane[i] << (bit & 7)));
  }
  memset(data, 0, baseBytes);
  if (swizzle) {
    GST_swizzlebases(bases, data, baseBytes, w, h, bw, bh);
    memset(data + baseBytes, 0, packedBytes);
    if (b == 2) GST_swizzleplane2(packed, data + baseBytes, packedBytes, w, h);
    else GST_swizzleplane1(packed, data + baseBytes, packedBytes, w, h);
  } else {
    memcpy(data, bases, blocks);
    memcpy(data + baseBytes, packed, packedBytes);
  }
  GST_free(packed);
  GST_free(scratch);
  return true;
}

bool GST_encode(const GST_IMAGEDESC* src, int variant, uint8_t* paletteOut, int* paletteCount, uint8_t* data,
                int quality, bool swizzle) {
  if (!src || !paletteOut || !data) return false;
  if (!GST_sizefits(variant, src->width, src->height, swizzle)) return false;
  int bw = 4, bh = 2, b = 2;
  GST_blockparams(variant, &bw, &bh, &b);
  int count = paletteCount && *paletteCount > 0 ? *paletteCount : 256;
  if (count > 256) count = 256;
  // Below 75 the palette builder leaves a base per block in data and GST_encodeblocks takes it
  // over; from 75 on each block searches the palette itself. In the first case data is both input
  // and output of the second step.
  const bool preset = quality < 75;
  if (!GST_buildpalette(src->width, bw, paletteOut, &count, preset ? data : nullptr, src->pixels, src->pitch,
                        src->height, src->bits, 0, bh, b, quality))
    return false;
  if (paletteCount) *paletteCount = count;
  return GST_encodeblocks(src, variant, paletteOut, count, data, preset, swizzle);
}

// ---------------------------------------------------------------------------------------------------
// Shapes

SHAPE* SHAPE_gstcreate(int variant, const SHAPE* source, int paletteType, uint32_t memFlags) {
  if (!source) return nullptr;
  const int w = SHAPE_width(source), h = SHAPE_height(source);
  const int palBits = storedBits(SHAPE_typebitsperpixel(paletteType));
  if (!SHAPE_ispalettetype(paletteType) || !palBits || !GST_sizefits(variant, w, h, false)) return nullptr;
  const uint64_t size = SHAPE_gstsize(source, variant, paletteType);
  const uint64_t data = SHAPE_gstdatasize(variant, w, h);
  const uint64_t palAt = round16(16 + data);
  const uint64_t palSize = 16 + 256 * uint64_t(palBits) / 8;
  // Records are linked by the offset to the next one, which must stay within kMaxLink; the total
  // must fit the int32_t range.
  if (!size || palAt > kMaxLink || round16(palSize) > kMaxLink || size > uint64_t(INT32_MAX))
    return nullptr;
  char name[48];
  snprintf(name, sizeof name, "GST%dx%dx%d", w, h, variant);
  uint8_t* p = static_cast<uint8_t*>(SHAPE_allocalign(name, size_t(size), 0, 16, memFlags));
  if (!p) return nullptr;
  memset(p, 0, size_t(palAt + palSize));
  SHAPE* s = reinterpret_cast<SHAPE*>(p);
  // Takes over the source's 16-byte header for its position and centre; type, size, flags and next
  // offset are then replaced, because they describe the source's own layout.
  memcpy(p, source, 16);
  SHAPE_settype(s, variant);
  SHAPE_setsize(s, w, h);
  // Position and centre stay; the data lies after the header, in plain order, with one level.
  SHAPE_setflags(s, SHAPE_flags(source) & ~(SHAPE_FLAG_PIXELOFFSET | SHAPE_FLAG_SWIZZLED | 0xF0000000u));
  SHAPE_setnextoffset(s, uint32_t(palAt));
  SHAPE* pal = reinterpret_cast<SHAPE*>(p + palAt);
  SHAPE_settype(pal, paletteType);
  SHAPE_setsize(pal, 256, 1);
  const SHAPE* rest = firstOtherRecord(source);
  // Palettes directly behind the source image are not carried over; the new palette record holds
  // zero entries until GST_encode fills it.
  attachChain(pal, rest ? round16(palSize) : 0, rest);
  return s;
}

SHAPE* SHAPE_gstdecode(const SHAPE* s) {
  if (!s) return nullptr;
  const int variant = SHAPE_type(s), w = SHAPE_width(s), h = SHAPE_height(s);
  const bool swizzled = SHAPE_isswizzled(s);
  if (!GST_sizefits(variant, w, h, swizzled)) {
    PRINT_alert("SHAPE_gstdecode - a %dx%d image cannot be GST type %d%s\n", w, h, variant,
                swizzled ? " (swizzled)" : "");
    return nullptr;
  }
  const SHAPE* palRecord = SHAPE_findpalette(s);
  if (!palRecord) {
    PRINT_alert("SHAPE_gstdecode - GST shape without a palette\n");
    return nullptr;
  }
  const uint64_t imageSize = round16(16 + uint64_t(w) * uint64_t(h) * 4);
  const SHAPE* rest = SHAPE_next(s);
  const uint64_t restSize = rest ? SHAPE_chainsize(rest) : 0;
  uint64_t size = imageSize + round16(restSize);
  // SHAPE_init gets the same arguments below, so the block must be at least as large as SHAPE_size
  // says, even when the sum above is smaller.
  const uint64_t initSize = SHAPE_size(w, h, 32, 0, 0, 0, 64);
  if (size < initSize) size = initSize;
  if (size > uint64_t(INT32_MAX) || (restSize && imageSize > kMaxLink)) {
    PRINT_alert("SHAPE_gstdecode - %dx%d image too large\n", w, h);
    return nullptr;
  }
  SHAPE* out = static_cast<SHAPE*>(SHAPE_alloc("gstdecode", size_t(size), 0));
  if (!out) return nullptr;
  SHAPE_init(out, w, h, 32, 0, 0, 0, 64);
  // The pixels are written row after row further down, so the shape must not be marked swizzled.
  SHAPE_setflags(out, SHAPE_flags(out) & ~SHAPE_FLAG_SWIZZLED);
  const size_t pixels = size_t(w) * size_t(h);
  uint8_t* indices = static_cast<uint8_t*>(SHAPE_alloc("temp-gstdecode", pixels, MEM_FLAG_TOP));
  if (!indices) {
    SHAPE_freeblock(out);
    return nullptr;
  }
  setUpAllocator();
  if (!GST_decode(indices, pixels, SHAPE_pixels(s), SHAPE_gstdatasize(variant, w, h), variant, w, h, swizzled)) {
    SHAPE_freeblock(indices);
    SHAPE_freeblock(out);
    return nullptr;
  }
  // Entries past a short palette read as transparent black.
  uint32_t table[256] = {};
  const uint32_t* palette = SHAPE_getpalette(s, table);
  uint8_t* o = SHAPE_pixels(out);
  for (size_t i = 0; i < pixels; ++i) wr32(o + 4 * i, palette[indices[i]]);
  SHAPE_freeblock(indices);
  // Everything behind the source image follows the result, including any palette record there.
  if (rest && restSize) attachChain(out, imageSize, rest);
  return out;
}

SHAPE* SHAPE_gstencode(const SHAPE* s, int variant, int quality, uint32_t memFlags) {
  if (!s) return nullptr;
  const int w = SHAPE_width(s), h = SHAPE_height(s);
  if (!GST_sizefits(variant, w, h, false)) {
    PRINT_alert("SHAPE_gstencode - a %dx%d image cannot be GST type %d\n", w, h, variant);
    return nullptr;
  }
  SHAPE* converted = nullptr;
  const SHAPE* src = s;
  if (SHAPE_type(s) != SHAPE_TYPE_ARGB8888 || SHAPE_isswizzled(s)) {
    converted = SHAPE_converttype(s, SHAPE_TYPE_ARGB8888, true, 0, 0);
    if (!converted) return nullptr;
    src = converted;
  }
  SHAPE* g = SHAPE_gstcreate(variant, src, SHAPE_TYPE_PAL_ARGB8888, memFlags);
  if (g) {
    const GST_IMAGEDESC desc = {SHAPE_pixels(src), SHAPE_pitch(src), w, h, 32, 0};
    setUpAllocator();
    int count = 256;
    // SHAPE_gstcreate puts the palette straight after the image, so the next record is the one to
    // fill.
    SHAPE* pal = SHAPE_next(g);
    if (!GST_encode(&desc, variant, SHAPE_pixels(pal), &count, SHAPE_pixels(g), quality, false)) {
      PRINT_alert("SHAPE_gstencode - GST encoding of a %dx%d image failed\n", w, h);
      SHAPE_freeblock(g);
      g = nullptr;
    }
  }
  // desc points into the converted copy, so it is freed only after the encoding.
  if (converted) SHAPE_free(converted);
  return g;
}
