// Shape records: header fields, kinds and sizes, pixel addressing, the chain and shape files.
#include <cstdio>
#include <cstring>

#include "platform/shape/shape.h"
#include "platform/file/lz.h"
#include "platform/shape/shape_internal.h"

using namespace shapeint;

namespace {

// Reads, sizes, copies and checks records that begin with a type byte and a 24-bit link and may be
// chained one after another. Fields are decoded from the raw bytes on each call, so no state is
// kept apart from the constant table of pixel depths. Sizing rests on that table and on
// SHAPE_imagebytes; chain copies and the checks use the same sizes, so a change to one affects the
// others. The accessors and searches trust offsets and lengths as they find them, so data from
// outside has to pass SHAPE_checkfile or SHAPE_checkchain before anything else walks it.
inline const uint8_t* B(const SHAPE* s) { return reinterpret_cast<const uint8_t*>(s); }

// Bits per pixel of every 7-bit type code; 0 = not a pixel type.
struct BitsTable {
  // Codes left out of the pairs stay 0, which is how the rest of the file recognises a type
  // without pixels.
  uint8_t bits[128] = {};
  constexpr BitsTable() {
    const int pairs[][2] = {
        {1, 4},   {2, 8},   {3, 15},  {4, 24},  {5, 32},  {6, 16},  {8, 8},   {9, 8},   {10, 8},  {11, 8},
        {12, 8},  {13, 8},  {14, 8},  {15, 8},  {16, 4},  {17, 8},  {18, 8},  {19, 16}, {20, 16}, {21, 15},
        {22, 32}, {24, 4},  {25, 8},  {26, 16}, {28, 12}, {30, 4},  {32, 15}, {33, 32}, {34, 24}, {36, 24},
        {41, 16}, {42, 32}, {44, 32}, {45, 15}, {46, 32}, {48, 16}, {49, 16}, {50, 15}, {51, 32}, {56, 32},
        {57, 15}, {64, 4},  {65, 8},  {66, 15}, {67, 24}, {88, 4},  {89, 8},  {90, 15}, {91, 16}, {92, 16},
        {93, 24}, {94, 32}, {96, 4},  {97, 8},  {98, 8},  {100, 8}, {101, 16}, {102, 24}, {103, 16},
        {104, 16}, {106, 32}, {108, 12}, {109, 16}, {120, 16}, {121, 4}, {122, 4}, {123, 8}, {125, 32},
        {126, 15}, {127, 24}};
    for (const auto& p : pairs) bits[p[0]] = uint8_t(p[1]);
  }
};
constexpr BitsTable kBits;

// Entry count of a swizzled ' ' or '!' palette used for sizing.
int adjustedPaletteCount(int count) {
  // Works on the low five bits: 16 to 23 are raised to 24, and 8 to 15 move up by 8. So 20 entries
  // size as 24, 12 size as 20, and 30 or 256 stay as they are.
  if (count & 16) {
    if ((count & 31) < 24) count = (count & ~31) | 24;
  } else if ((count & 31) > 7) {
    count += 8;
  }
  return count;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Header fields

int SHAPE_type(const SHAPE* s) { return B(s)[0]; }
// The type byte and the link share the first 32-bit word, so the shift drops the type and leaves
// 24 bits.
uint32_t SHAPE_nextoffset(const SHAPE* s) { return rd32(B(s)) >> 8; }
// Writes the three link bytes one by one so that the type in byte 0 survives. Bits of the offset
// above the 24th are lost.
void SHAPE_setnextoffset(SHAPE* s, uint32_t offset) {
  s->bytes[1] = uint8_t(offset);
  s->bytes[2] = uint8_t(offset >> 8);
  s->bytes[3] = uint8_t(offset >> 16);
}
int SHAPE_width(const SHAPE* s) { return int16_t(rd16(B(s) + 4)); }
int SHAPE_height(const SHAPE* s) { return int16_t(rd16(B(s) + 6)); }
int SHAPE_xcentre(const SHAPE* s) { return int16_t(rd16(B(s) + 8)); }
int SHAPE_ycentre(const SHAPE* s) { return int16_t(rd16(B(s) + 10)); }
uint32_t SHAPE_flags(const SHAPE* s) { return rd32(B(s) + 12); }
void SHAPE_setflags(SHAPE* s, uint32_t flags) { wr32(s->bytes + 12, flags); }
void SHAPE_settype(SHAPE* s, int type) { s->bytes[0] = uint8_t(type); }
void SHAPE_setsize(SHAPE* s, int width, int height) {
  wr16(s->bytes + 4, uint16_t(width));
  wr16(s->bytes + 6, uint16_t(height));
}
// The position is a signed 12-bit field: 0x7FF reads as 2047, 0x800 as -2048 and 0xFFF as -1.
int SHAPE_xpos(const SHAPE* s) {
  const int v = int(SHAPE_flags(s) & 0xFFF);
  return v >= 0x800 ? v - 0x1000 : v;
}
// Same signed 12-bit form as the x position, held in bits 16 to 27 of the flags word.
int SHAPE_ypos(const SHAPE* s) {
  const int v = int((SHAPE_flags(s) >> 16) & 0xFFF);
  return v >= 0x800 ? v - 0x1000 : v;
}
// The top four bits give 0 to 15 levels beyond the full-size one. They share a word with the
// positions and flag bits, so code that calls SHAPE_setflags must carry them over.
int SHAPE_mipcount(const SHAPE* s) { return int(SHAPE_flags(s) >> 28); }
bool SHAPE_isswizzled(const SHAPE* s) { return (SHAPE_flags(s) & SHAPE_FLAG_SWIZZLED) != 0; }

// The link counts from the start of this record, not of the file, and 0 ends the chain. Being
// unsigned, it can only lead forward.
const SHAPE* SHAPE_next(const SHAPE* s) {
  const uint32_t n = SHAPE_nextoffset(s);
  return n ? reinterpret_cast<const SHAPE*>(B(s) + n) : nullptr;
}
SHAPE* SHAPE_next(SHAPE* s) { return const_cast<SHAPE*>(SHAPE_next(static_cast<const SHAPE*>(s))); }

// ---------------------------------------------------------------------------------------------------
// Kinds and bits

int SHAPE_typebitsperpixel(int type) { return kBits.bits[type & 0x7F]; }
int SHAPE_bitsperpixel(const SHAPE* s) { return SHAPE_typebitsperpixel(SHAPE_type(s)); }

// Compares the whole code, so the caller has to strip the 0x80 bit first: 42 is a palette type,
// 170 (42 with 0x80) is not.
bool SHAPE_ispalettetype(int type) {
  switch (type) {
    case 32: case 33: case 34: case 36: case 41: case 42: case 44: case 45: case 46: case 48: case 49:
    case 50: case 51: case 56:
      return true;
    default:
      return false;
  }
}
bool SHAPE_ispalette(const SHAPE* s) { return SHAPE_ispalettetype(SHAPE_type(s)); }
bool SHAPE_isgsttype(int type) { return type >= 8 && type <= 15; }
bool SHAPE_isdxttype(int type) { return type >= 96 && type <= 98; }

// These codes have no entry in the bits table, so SHAPE_isknownkind has to accept them by name.
static bool isSpecialKind(int type) {
  return type == 'i' || type == 'n' || type == 'o' || type == 'p' || type == '|';
}
bool SHAPE_isimagetype(int type) {
  return SHAPE_typebitsperpixel(type) != 0 && !SHAPE_ispalettetype(type) && !isSpecialKind(type);
}
bool SHAPE_isknownkind(const SHAPE* s) {
  return SHAPE_bitsperpixel(s) != 0 || isSpecialKind(SHAPE_type(s));
}

// ---------------------------------------------------------------------------------------------------
// Sizes

uint8_t* SHAPE_pixels(const SHAPE* s) {
  uint8_t* b = const_cast<uint8_t*>(B(s));
  // With the flag set, the word after the header holds the distance from the record's start to its
  // pixels; otherwise the pixels begin there themselves.
  if (SHAPE_flags(s) & SHAPE_FLAG_PIXELOFFSET) return b + rd32(b + 16);
  return b + 16;
}

// Rows are rounded up to whole bytes: five 4-bit pixels take 20 bits and so 3 bytes. The product
// is formed in 64 bits before the division.
int SHAPE_pitch(const SHAPE* s) {
  if (SHAPE_type(s) == 123) return SHAPE_width(s);
  const int bits = storedBits(SHAPE_bitsperpixel(s));
  return int((int64_t(SHAPE_width(s)) * bits + 7) / 8);
}

// Returns the 16 header bytes plus the pixels of the base image and `levels` smaller ones, or 0
// when there is nothing to store. Callers that want the pixels alone must subtract 16, after
// testing for 0.
uint64_t SHAPE_imagebytes(int type, int width, int height, int levels, bool swizzled) {
  const int t = type & 0x7F;
  const int bits = storedBits(SHAPE_typebitsperpixel(t));
  if (width < 0 || height < 0 || levels < 0) return 0;
  // Swizzled palettes of these two types take more room than their entry count suggests, so 12
  // entries are sized as 20.
  if ((t == 32 || t == 33) && swizzled) {
    const uint64_t sum = uint64_t(adjustedPaletteCount(width)) * bits / 8;
    return sum ? sum + 16 : 0;
  }
  uint64_t sum = 0;
  for (int i = 0; i <= levels; ++i) {
    // The shift is capped because shifting an int by its full width is undefined; 30 already
    // brings the largest int down to 1.
    int64_t w = width >> (i > 30 ? 30 : i), h = height >> (i > 30 ? 30 : i);
    // A side never shrinks below one pixel, so an 8x2 image continues as 4x1, 2x1 and 1x1, and
    // further levels each count as 1x1 again.
    if (w < 1) w = 1;
    if (h < 1) h = 1;
    // These types are stored in 4x4 blocks, so a 5x5 level occupies the space of 8x8: four blocks.
    if (SHAPE_isdxttype(t)) {
      w = (w + 3) & ~int64_t(3);
      h = (h + 3) & ~int64_t(3);
    }
    if (SHAPE_isgsttype(t)) {
      sum += SHAPE_gstdatasize(t, int(w), int(h));
    } else {
      sum += uint64_t(h) * uint64_t((w * bits + 7) / 8);
    }
  }
  return sum ? sum + 16 : 0;
}

uint64_t SHAPE_imagesize(int width, int height, int bitsOrFormat, int levels) {
  // The header holds signed 16-bit sizes: anything wider would read back negative.
  if (width < 1 || width > 32767 || height < 1 || height > 32767) return 0;
  // Both sides may pass the range test and still be refused here: 32767 x 32767 is about 1.07
  // billion pixels.
  if (int64_t(width) * height > 1000000000) return 0;
  // A `bitsOrFormat` of 0 stands for 32 bits.
  const int type = SHAPE_typeforbits(bitsOrFormat ? bitsOrFormat : 32);
  if (!type || levels < 0) return 0;
  const int bits = storedBits(SHAPE_typebitsperpixel(type));
  uint64_t sum = 0;
  int w = width, h = height;
  for (int i = 0; i <= levels; ++i) {
    sum += uint64_t(h) * uint64_t((int64_t(w) * bits + 7) / 8);
    // Stops after the 1x1 level, unlike SHAPE_imagebytes, and adds no header. A 32-bit 4x2 image
    // with two levels gives 32 + 8 + 4 = 44 bytes, and asking for nine levels gives the same.
    if (w == 1 && h == 1) break;
    if (w > 1) w >>= 1;
    if (h > 1) h >>= 1;
  }
  return sum;
}

// Size of a record whose fields have been checked (or come from this library). With `available` the
// packed stream is scanned within it; a malformed stream sizes as 0.
static uint64_t recordSize(const SHAPE* s, size_t available) {
  const int type = SHAPE_type(s);
  const uint8_t* b = B(s);
  switch (type) {
    case 'i': {
      // Without bit 0x10 the record is a bare header. SHAPE_findattachment tests the same bit, so
      // the two must agree.
      if (!(rd16(b + 6) & 0x10)) return 16;
      const uint32_t size = rd16(b + 4);
      // A stored size of 0 means 64 bytes, making the record 80 bytes long.
      return 16 + (size ? size : 64);
    }
    case 'o': return 8 + uint64_t(rd32(b + 4));
    // Four header bytes, the text and its terminator: "abc" makes 8 bytes. The search for the
    // terminator stops at `available`.
    case 'p': return 5 + strnlen(reinterpret_cast<const char*>(b + 4), available > 4 ? available - 4 : 0);
    case '|': return 8 + 8 * uint64_t(rd32(b + 4));
    // Has no bytes of its own as far as sizing goes, so SHAPE_copychain leaves it out of a copy.
    case 'n': return 0;
    default: break;
  }
  if (!SHAPE_typebitsperpixel(type)) return 0;
  // A packed record does not store its length, so the stream has to be scanned to find its end.
  if (type & 0x80) {
    size_t packed = 0;
    if (available < 16) return 0;
    const int64_t unpacked = PACK_scan(b + 16, available - 16, &packed);
    return unpacked > 0 ? 16 + packed : 0;
  }
  const bool swz = (SHAPE_flags(s) & SHAPE_FLAG_SWIZZLED) != 0;
  // A palette is always sized as one row without smaller levels, whatever its height field holds.
  if (SHAPE_ispalettetype(type)) return SHAPE_imagebytes(type, SHAPE_width(s), 1, 0, swz);
  return SHAPE_imagebytes(type, SHAPE_width(s), SHAPE_height(s), SHAPE_mipcount(s), swz);
}

// The limit is so large that it bounds nothing, so the scans for a name's end or a packed stream's
// end rely on the record being well formed.
uint64_t SHAPE_recordsize(const SHAPE* s) { return recordSize(s, SIZE_MAX / 4); }

// Padding goes between records but not after the last. SHAPE_copychain places records by the same
// rule, so this is the room its destination needs; `first` must not be null.
uint64_t SHAPE_chainsize(const SHAPE* first) {
  uint64_t size = SHAPE_recordsize(first);
  for (const SHAPE* r = SHAPE_next(first); r; r = SHAPE_next(r)) size = round16(size) + SHAPE_recordsize(r);
  return size;
}

uint32_t SHAPE_copychain(SHAPE* dest, const SHAPE* first) {
  uint8_t* base = reinterpret_cast<uint8_t*>(dest);
  uint64_t pos = 0;
  uint8_t* prev = nullptr;
  uint32_t lastNext = 0;
  bool firstRecord = true;
  for (const SHAPE* r = first; r; r = SHAPE_next(r)) {
    lastNext = SHAPE_nextoffset(r);
    const uint64_t size = SHAPE_recordsize(r);
    // The rounding comes before the test for an empty record because SHAPE_chainsize rounds for
    // those as well; skipping it would let the two drift apart.
    if (!firstRecord) pos = round16(pos);
    firstRecord = false;
    // A record without bytes has nothing to link: clearing its link would write past what was counted.
    if (size == 0) continue;
    uint8_t* at = base + pos;
    const int type = SHAPE_type(r);
    if (SHAPE_typebitsperpixel(type) && !(type & 0x80) && (SHAPE_flags(r) & SHAPE_FLAG_PIXELOFFSET) && size >= 16) {
      // A copy holds its pixels right after its header.
      memcpy(at, B(r), 16);
      memcpy(at + 16, SHAPE_pixels(r), size_t(size - 16));
      // Without clearing the flag, SHAPE_pixels would take the first four pixel bytes of the copy
      // for an offset.
      SHAPE_setflags(reinterpret_cast<SHAPE*>(at), SHAPE_flags(r) & ~SHAPE_FLAG_PIXELOFFSET);
    } else {
      memcpy(at, B(r), size_t(size));
    }
    SHAPE* copy = reinterpret_cast<SHAPE*>(at);
    // The copied link still describes the source's spacing. It is cleared here and set when the
    // next non-empty record has been placed, so the last copy ends the chain and empty records are
    // bypassed.
    SHAPE_setnextoffset(copy, 0);
    if (prev) SHAPE_setnextoffset(reinterpret_cast<SHAPE*>(prev), uint32_t(at - prev));
    if (SHAPE_type(copy) == 'i' && size > 20) {
      // Overwrites the start of the copied data with a text holding the record's stored size. The
      // length passed to snprintf keeps it inside the record.
      snprintf(reinterpret_cast<char*>(at + 16), size_t(size - 16), "QVGL%d", rd16(at + 4));
    }
    prev = at;
    pos += size;
  }
  return lastNext;
}

void shapeint::attachChain(SHAPE* dest, uint64_t at, const SHAPE* rest) {
  // A chain that sizes to 0 copies nothing, so linking to it would leave `dest` pointing at bytes
  // that were never written.
  if (!rest || !at || SHAPE_chainsize(rest) == 0) {
    SHAPE_setnextoffset(dest, 0);
    return;
  }
  // The caller must have reserved SHAPE_chainsize(rest) bytes from `at` on, and `at` has to fit
  // the 24-bit link.
  SHAPE_copychain(reinterpret_cast<SHAPE*>(reinterpret_cast<uint8_t*>(dest) + at), rest);
  SHAPE_setnextoffset(dest, uint32_t(at));
}

// ---------------------------------------------------------------------------------------------------
// Pixel addressing

uint64_t SHAPE_pixelbitoffset(const SHAPE* s, int x, int y, int level) {
  const int type = SHAPE_type(s) & 0x7F;
  // Offsets are counted in bits because two 4-bit pixels share a byte.
  int64_t bits = storedBits(SHAPE_bitsperpixel(s));
  int64_t w = SHAPE_width(s), h = SHAPE_height(s);
  if (SHAPE_isdxttype(type)) {
    w = (w + 3) / 4;
    h = (h + 3) / 4;
    // From here on the unit is a 4x4 block instead of a pixel: type 96 uses 8 bytes a block, the
    // other two use 16.
    bits = type == 96 ? 64 : 128;
    x /= 4;
    y /= 4;
  }
  uint64_t offset = 0;
  // Skips the larger levels stored ahead of the wanted one. In a 32-bit 8x8 image, pixel (1, 0) of
  // level 1 lies at 8 * 256 + 32 = 2080 bits, or byte 260.
  for (int i = 0; i < level; ++i) {
    offset += uint64_t(h) * uint64_t((bits * w + 7) & ~int64_t(7));
    if (w > 1) w >>= 1;
    if (h > 1) h >>= 1;
  }
  if (SHAPE_flags(s) & SHAPE_FLAG_SWIZZLED)
    return offset + SHAPE_swizzleaddress(x, y, int(w), int(h), int(bits));
  return offset + uint64_t(x) * bits + uint64_t((bits * w + 7) & ~int64_t(7)) * uint64_t(y);
}

// Does no range check, unlike SHAPE_getpixel. For 4-bit types two neighbouring pixels yield the
// same address, and the caller has to pick the half.
uint8_t* SHAPE_pixeladdr(const SHAPE* s, int x, int y, int level) {
  return SHAPE_pixels(s) + SHAPE_pixelbitoffset(s, x, y, level) / 8;
}

// Whether (x, y, level) lies inside the shape; swizzled non-square-friendly sizes may send a pixel past
// its level, so those are refused too.
static bool pixelInside(const SHAPE* s, int x, int y, int level) {
  // Packed and GST records hold no addressable pixels.
  const int type = SHAPE_type(s);
  if (!SHAPE_typebitsperpixel(type) || (type & 0x80) || SHAPE_isgsttype(type)) return false;
  if (level < 0 || level > SHAPE_mipcount(s) || x < 0 || y < 0) return false;
  int w = SHAPE_width(s), h = SHAPE_height(s);
  // Halves the sides the way SHAPE_pixelbitoffset does, so the test applies to the level that is
  // addressed.
  for (int i = 0; i < level; ++i) {
    if (w > 1) w >>= 1;
    if (h > 1) h >>= 1;
  }
  if (x >= w || y >= h) return false;
  // Swizzled blocks of odd block counts have no defined place inside their level.
  if (SHAPE_isswizzled(s) && SHAPE_isdxttype(type)) return false;
  if (SHAPE_isswizzled(s)) {
    const int bits = storedBits(SHAPE_bitsperpixel(s));
    const uint64_t index = bits ? SHAPE_swizzleaddress(x, y, w, h, bits) / uint64_t(bits) : 0;
    // In a 3x2 level, pixel (2, 1) gets swizzled index 6 although the indices end at 5, so it is
    // refused.
    if (index >= uint64_t(w) * uint64_t(h)) return false;
  }
  return true;
}

uint32_t SHAPE_readpixelbytes(const void* p, int count) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  switch (count) {
    case 1: return b[0];
    case 2: return rd16(b);
    case 3: return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16);
    case 4: return rd32(b);
    default: return 0;
  }
}

void SHAPE_writepixelbytes(void* p, int count, uint32_t value) {
  uint8_t* b = static_cast<uint8_t*>(p);
  switch (count) {
    case 1: b[0] = uint8_t(value); break;
    case 2: wr16(b, uint16_t(value)); break;
    case 3: b[0] = uint8_t(value); b[1] = uint8_t(value >> 8); b[2] = uint8_t(value >> 16); break;
    case 4: wr32(b, value); break;
    default: break;
  }
}

uint32_t SHAPE_getpixel(const SHAPE* s, int x, int y, int level) {
  // A position that is refused reads as 0, which a caller cannot tell from a stored 0.
  if (!pixelInside(s, x, y, level)) return 0;
  const int bits = storedBits(SHAPE_bitsperpixel(s));
  const uint64_t bit = SHAPE_pixelbitoffset(s, x, y, level);
  const uint8_t* p = SHAPE_pixels(s) + bit / 8;
  // The first pixel of a byte is its low half: 0x21 holds 1, then 2.
  if (bits == 4) return (bit & 4) ? (p[0] >> 4) : (p[0] & 15);
  return SHAPE_readpixelbytes(p, bits / 8);
}

void SHAPE_setpixel(SHAPE* s, int x, int y, int level, uint32_t value) {
  if (!pixelInside(s, x, y, level)) return;
  const int bits = storedBits(SHAPE_bitsperpixel(s));
  const uint64_t bit = SHAPE_pixelbitoffset(s, x, y, level);
  uint8_t* p = SHAPE_pixels(s) + bit / 8;
  if (bits == 4) {
    // Only one half of the byte changes, so the neighbouring pixel is kept.
    if (bit & 4) p[0] = uint8_t((p[0] & 0x0F) | ((value & 15) << 4));
    else p[0] = uint8_t((p[0] & 0xF0) | (value & 15));
    return;
  }
  SHAPE_writepixelbytes(p, bits / 8, value);
}

// ---------------------------------------------------------------------------------------------------
// Chain searches

const SHAPE* SHAPE_findpalette(const SHAPE* s) {
  for (const SHAPE* r = s; r; r = SHAPE_next(r))
    if (SHAPE_ispalette(r)) return r;
  return nullptr;
}
// Starts with `s` itself and returns the first record whose whole type byte matches, so later
// records of the same kind are not reached.
static const SHAPE* findKind(const SHAPE* s, int type) {
  for (const SHAPE* r = s; r; r = SHAPE_next(r))
    if (SHAPE_type(r) == type) return r;
  return nullptr;
}
// Points at the first 8-byte entry, past the header. The entry count is the 32-bit word 4 bytes
// before it.
const uint8_t* SHAPE_findsubimages(const SHAPE* s) {
  const SHAPE* r = findKind(s, '|');
  return r ? B(r) + 8 : nullptr;
}
const uint8_t* SHAPE_findcomment(const SHAPE* s) {
  const SHAPE* r = findKind(s, 'o');
  return r ? B(r) + 8 : nullptr;
}
uint8_t* SHAPE_findattachment(const SHAPE* s) {
  const SHAPE* r = findKind(s, 'i');
  if (!r || !(rd16(B(r) + 6) & 0x10)) return nullptr;
  return const_cast<uint8_t*>(B(r)) + 16;
}
// The text starts at byte 4, since this kind has only the type and link ahead of it.
const char* SHAPE_findname(const SHAPE* s) {
  const SHAPE* r = findKind(s, 'p');
  return r ? reinterpret_cast<const char*>(B(r) + 4) : nullptr;
}

// ---------------------------------------------------------------------------------------------------
// Shape files

uint32_t SHAPE_getentrycount(const void* file) { return rd32(static_cast<const uint8_t*>(file) + 8); }

SHAPE* SHAPE_getentry(const void* file, uint32_t index) {
  const uint8_t* f = static_cast<const uint8_t*>(file);
  if (index >= SHAPE_getentrycount(file)) return nullptr;
  // The directory starts at byte 16 with 8 bytes an entry, a name word and then an offset from the
  // file's start. Entry 2 therefore keeps its offset at byte 36.
  return reinterpret_cast<SHAPE*>(const_cast<uint8_t*>(f) + rd32(f + 20 + 8 * uint64_t(index)));
}

uint32_t* SHAPE_getentryname(const void* file, uint32_t index, uint32_t* out) {
  const uint8_t* f = static_cast<const uint8_t*>(file);
  *out = index < SHAPE_getentrycount(file) ? rd32(f + 16 + 8 * uint64_t(index)) : 0;
  return out;
}

namespace {

// Links may be as short as one byte, so without a cap a large file could make the check walk a
// huge number of records.
constexpr int kMaxChainRecords = 1024;

bool fail(char* message, size_t messageSize, const char* format, uint64_t a, uint64_t b = 0) {
  // Both values are passed as unsigned long long, so each format must use %llu; a second value the
  // format does not use is ignored.
  if (message && messageSize) snprintf(message, messageSize, format, (unsigned long long)a, (unsigned long long)b);
  return false;
}

}  // namespace

// Tests each length before reading the bytes it covers, so it can run on arbitrary data. The
// message is written only on failure and may be null.
bool SHAPE_checkchain(const SHAPE* first, size_t available, char* message, size_t messageSize) {
  const uint8_t* base = B(first);
  uint64_t at = 0;
  for (int n = 0;; ++n) {
    if (n >= kMaxChainRecords) return fail(message, messageSize, "shape chain longer than %llu records", kMaxChainRecords);
    // Cannot wrap: each link is tested against the room left before `at` moves on.
    const uint64_t room = available - at;
    if (room < 4) return fail(message, messageSize, "record at %llu cut short", at);
    const SHAPE* r = reinterpret_cast<const SHAPE*>(base + at);
    const int type = SHAPE_type(r);
    const uint8_t* b = B(r);
    // The smallest header differs by kind; demanding 16 bytes of each would reject a short name or
    // comment at the end of a file.
    uint64_t header = 16;
    switch (type) {
      case 'n': header = 4; break;
      case 'o': case '|': header = 8; break;
      case 'p':
        if (room < 5 || !memchr(b + 4, 0, size_t(room - 4)))
          return fail(message, messageSize, "name record at %llu not terminated", at);
        header = 5;
        break;
      default: break;
    }
    if (room < header) return fail(message, messageSize, "record at %llu cut short", at);
    if (!SHAPE_isknownkind(r)) return fail(message, messageSize, "record at %llu has unknown type %llu", at, type);
    const bool picture = SHAPE_typebitsperpixel(type) != 0;
    if (picture) {
      const int w = SHAPE_width(r), h = SHAPE_height(r);
      if (SHAPE_ispalettetype(type & 0x7F)) {
        if (w < 1 || w > SHAPE_PALETTE_ENTRIES)
          return fail(message, messageSize, "palette at %llu has %llu entries", at, uint64_t(int64_t(w)));
        if (h > 1 || SHAPE_mipcount(r) != 0)
          return fail(message, messageSize, "palette at %llu is not a single row", at);
      } else if (w < 1 || h < 1) {
        return fail(message, messageSize, "image at %llu has no pixels", at);
      }
      if (type & 0x80) {
        size_t packed = 0;
        const int64_t unpacked = room >= 16 ? PACK_scan(b + 16, size_t(room - 16), &packed) : int64_t(PACK_ERR_TRUNCATED);
        if (unpacked < 0)
          return fail(message, messageSize, "packed pixels of record at %llu are damaged", at);
        const uint64_t bytes = SHAPE_imagebytes(type & 0x7F, w, SHAPE_ispalettetype(type & 0x7F) ? 1 : h,
                                                SHAPE_ispalettetype(type & 0x7F) ? 0 : SHAPE_mipcount(r),
                                                SHAPE_isswizzled(r));
        // SHAPE_imagebytes counts the header, so 16 is taken off before comparing. A stream may
        // unpack to less than the image, but not to more.
        if (uint64_t(unpacked) > (bytes ? bytes - 16 : 0))
          return fail(message, messageSize, "packed pixels of record at %llu unpack past the image", at);
      } else if (SHAPE_flags(r) & SHAPE_FLAG_PIXELOFFSET) {
        if (room < 20) return fail(message, messageSize, "record at %llu cut short", at);
        const uint64_t off = rd32(b + 16);
        const uint64_t bytes = SHAPE_imagebytes(type, w, SHAPE_ispalettetype(type) ? 1 : h,
                                                SHAPE_ispalettetype(type) ? 0 : SHAPE_mipcount(r),
                                                SHAPE_isswizzled(r));
        const uint64_t pixels = bytes ? bytes - 16 : 0;
        // The order matters: `room - off` would wrap if `off` were not already known to be within
        // the room. An offset below 16 would place pixels inside the header.
        if (off < 16 || off > room || pixels > room - off)
          return fail(message, messageSize, "pixel data of record at %llu lies outside the file", at);
      }
    }
    const uint64_t size = recordSize(r, size_t(room));
    // Packed records are exempt because a stream that unpacks to nothing sizes as 0; records
    // without pixels may do so too.
    if (picture && size == 0 && !(type & 0x80))
      return fail(message, messageSize, "record at %llu has no pixels", at);
    if (size > room) return fail(message, messageSize, "record at %llu needs %llu bytes", at, size);
    const uint32_t next = SHAPE_nextoffset(r);
    if (!next) return true;
    if (next >= room) return fail(message, messageSize, "link of record at %llu leads outside the file", at);
    at += next;
  }
}

bool SHAPE_checkfile(const void* file, size_t size, char* message, size_t messageSize) {
  const uint8_t* f = static_cast<const uint8_t*>(file);
  if (!f || size < 16) return fail(message, messageSize, "shape file of %llu bytes is too short", size);
  const uint64_t count = rd32(f + 8);
  // The count is widened to 64 bits first, so a huge value cannot wrap the product and slip under
  // the size.
  if (16 + 8 * count > size)
    return fail(message, messageSize, "directory of %llu entries does not fit in %llu bytes", count, size);
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t off = rd32(f + 20 + 8 * i);
    if (off >= size) return fail(message, messageSize, "entry %llu lies outside the file", i);
    // Each chain may use the bytes up to the end of the file. Positions in its messages count from
    // the entry's first record, not from the file's start.
    if (!SHAPE_checkchain(reinterpret_cast<const SHAPE*>(f + off), size_t(size - off), message, messageSize))
      return false;
  }
  return true;
}
