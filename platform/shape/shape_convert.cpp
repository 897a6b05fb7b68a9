// Shape allocation hooks, creation, and conversion between types, sizes, mip chains and orders.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/core/sys.h"
#include "platform/shape/shape.h"
#include "platform/shape/shape_internal.h"
#include "platform/file/lz.h"

using namespace shapeint;

// ---------------------------------------------------------------------------------------------------
// Allocation hooks

namespace {

// Stand-in hooks over malloc until the game installs its heaps. The block remembers where malloc put
// it just below the address it hands out.
void* standinAllocAlign(const char*, size_t size, size_t alignment, size_t alignOffset, uint32_t) {
  // Callers may pass 0 for "no wish", as SHAPE_create does; anything under 16 becomes 16. The
  // power-of-two test that follows is needed because the rounding below works with a bit mask.
  if (alignment < 16) alignment = 16;
  if (alignment & (alignment - 1)) return nullptr;
  alignOffset %= alignment;
  // Rounding up moves the address by at most alignment - 1 bytes, and the saved pointer needs its
  // own room in front. The offset costs nothing extra, since it is added before the rounding and
  // taken off again afterwards.
  const size_t extra = alignment + sizeof(void*);
  if (size > SIZE_MAX - extra) return nullptr;
  uint8_t* raw = static_cast<uint8_t*>(malloc(size + extra));
  if (!raw) return nullptr;
  // The address that gets aligned is block + alignOffset, not the block itself. With raw at
  // 0x1000, alignment 128, offset 16 and 8-byte pointers, p is 0x1018, rounds up to 0x1080, and
  // the block becomes 0x1070. The pixels at +16 then sit on a 128-byte boundary and the raw
  // pointer is kept at 0x1068.
  uintptr_t p = reinterpret_cast<uintptr_t>(raw) + sizeof(void*) + alignOffset;
  p = (p + alignment - 1) & ~uintptr_t(alignment - 1);
  uint8_t* block = reinterpret_cast<uint8_t*>(p - alignOffset);
  memcpy(block - sizeof(void*), &raw, sizeof(void*));
  memset(block, 0, size);
  return block;
}
void* standinAlloc(const char* name, size_t size, uint32_t flags) { return standinAllocAlign(name, size, 16, 0, flags); }
void standinFree(void* block) {
  if (!block) return;
  void* raw;
  // Copied bytewise because an arbitrary alignOffset can leave the block, and so the slot below
  // it, off a pointer boundary. Only blocks from standinAllocAlign have this slot.
  memcpy(&raw, static_cast<uint8_t*>(block) - sizeof(void*), sizeof(void*));
  free(raw);
}

// The three hooks form one set: a block is released through whatever free hook is installed at
// that moment, not the one that was in force when it was allocated. Shapes alive across a switch
// therefore reach the new hook.
SHAPE_ALLOCFN gAlloc = standinAlloc;
SHAPE_ALLOCALIGNFN gAllocAlign = standinAllocAlign;
SHAPE_FREEFN gFree = standinFree;

constexpr uint32_t kTempFlags = 1024;

// Size 0 is how the size routines report failure, so it is refused here and callers need just one
// null check. The upper limit also keeps the 64-bit size from being cut short by the cast to
// size_t. Alignment 128 with offset 16 asks for aligned pixels rather than an aligned header.
SHAPE* allocShape(const char* name, uint64_t size) {
  if (size == 0 || size > SIZE_MAX / 2) return nullptr;
  return static_cast<SHAPE*>(SHAPE_allocalign(name, size_t(size), 128, 16, kTempFlags));
}

// Levels a record's pixels hold: palettes are one row without levels.
int levelsOf(const SHAPE* s) { return SHAPE_ispalettetype(SHAPE_type(s)) ? 0 : SHAPE_mipcount(s); }
// A palette counts as one row whatever height its header states, so every size and loop in this
// file goes through here and not through SHAPE_height.
int heightOf(const SHAPE* s) { return SHAPE_ispalettetype(SHAPE_type(s)) ? 1 : SHAPE_height(s); }

// The count lives in the top four flag bits, so levels must be 0 to 15; higher bits would be
// shifted out. The low 28 bits, which hold the position and the other flags, are kept.
void setMipcount(SHAPE* s, int levels) {
  SHAPE_setflags(s, (SHAPE_flags(s) & 0x0FFFFFFFu) | (uint32_t(levels) << 28));
}

// Size of the record `header` describes plus the further records of `src`, with room for the link.
// 0 when the link cannot be expressed.
uint64_t sizeWithChain(const SHAPE* header, const SHAPE* src, uint64_t* chainAt) {
  // The header passed in may describe a record that does not exist yet, which lets callers size a
  // result before allocating it. The further records are always taken from src.
  const uint64_t head = SHAPE_recordsize(header);
  const SHAPE* rest = SHAPE_next(src);
  if (!rest) {
    *chainAt = 0;
    return head;
  }
  // The link is a 24-bit field, so a large record cannot carry further records. Without a chain
  // the limit does not apply, and *chainAt = 0 stands for "nothing to link".
  const uint64_t at = round16(head);
  if (at > kMaxLink) return 0;
  *chainAt = at;
  return at + SHAPE_chainsize(rest);
}

// Copies the further records of src to `at` bytes into dest and links them.
void appendChain(SHAPE* dest, const SHAPE* src, uint64_t at) { attachChain(dest, at, SHAPE_next(src)); }

// Replaces *owned by next, freeing what it held.
void replace(SHAPE** owned, SHAPE* next) {
  // The comparison keeps a shape from being freed when it is handed back as its own replacement.
  // Passing null as next simply drops the temporary, which is how the failure paths clean up.
  if (*owned && *owned != next) SHAPE_free(*owned);
  *owned = next;
}

// Runs op on the unpacked form of a packed record: pixel operations never read an LZ stream as pixels.
SHAPE* onUnpacked(const SHAPE* s, SHAPE* (*op)(const SHAPE*)) {
  // The op must return a new shape and not its argument, because the unpacked copy is freed right
  // after the call. The routines used here keep to this by returning a duplicate even when there
  // is nothing to change.
  SHAPE* plain = SHAPE_unpack(s);
  if (!plain) return nullptr;
  SHAPE* r = op(plain);
  SHAPE_free(plain);
  return r;
}

}  // namespace

void SHAPE_setallocator(SHAPE_ALLOCFN alloc, SHAPE_ALLOCALIGNFN allocAlign, SHAPE_FREEFN freeFn) {
  gAlloc = alloc;
  gAllocAlign = allocAlign;
  gFree = freeFn;
}
void SHAPE_getallocator(SHAPE_ALLOCFN* alloc, SHAPE_ALLOCALIGNFN* allocAlign, SHAPE_FREEFN* freeFn) {
  if (alloc) *alloc = gAlloc;
  if (allocAlign) *allocAlign = gAllocAlign;
  if (freeFn) *freeFn = gFree;
}
void* SHAPE_alloc(const char* name, size_t size, uint32_t memFlags) {
  return gAlloc ? gAlloc(name, size, memFlags) : nullptr;
}
void* SHAPE_allocalign(const char* name, size_t size, size_t alignment, size_t alignOffset, uint32_t memFlags) {
  return gAllocAlign ? gAllocAlign(name, size, alignment, alignOffset, memFlags) : nullptr;
}
void SHAPE_freeblock(void* block) {
  // Null is filtered out here, so an installed hook is not called with it.
  if (gFree && block) gFree(block);
}

// ---------------------------------------------------------------------------------------------------
// Creation

uint64_t SHAPE_size(int width, int height, int bitsOrFormat, int paletteBits, int levels, int commentSize,
                    int attachmentSize) {
  // SHAPE_init applies the same default; the two must agree, as the block sized here is filled
  // there.
  if (!bitsOrFormat) bitsOrFormat = 32;
  const uint64_t image = SHAPE_imagesize(width, height, bitsOrFormat, levels);
  if (!image) return 0;
  // The attachment size is stored in a 16-bit field, hence the 0xFFFF limit.
  if (commentSize < 0 || attachmentSize < 0 || attachmentSize > 0xFFFF) return 0;
  const int bits = SHAPE_typebitsperpixel(SHAPE_typeforbits(bitsOrFormat));
  uint64_t size = 16 + image;
  const bool further = commentSize > 0 || attachmentSize > 0;
  // Deeper formats ignore paletteBits. With 256 pixel bytes and a 32-bit palette of 256 entries,
  // the palette starts at 16 + 256 = 272 and the total is 272 + 16 + 1024 = 1312. The limit is
  // checked on the palette's start because the image's 24-bit link has to reach it.
  if (bits <= 8 && paletteBits) {
    const int palType = SHAPE_palettetypeforbits(paletteBits);
    if (!palType) return 0;
    const int entries = bits == 4 ? 16 : 256;
    size = round16(size);
    if (size > kMaxLink) return 0;
    size += 16 + uint64_t(entries) * (storedBits(SHAPE_typebitsperpixel(palType)) / 8);
  } else if (further && size > kMaxLink) {
    // Without a palette the image record links straight to the comment or attachment, so its own
    // size is the link offset. With a palette that link comes from the palette record instead.
    return 0;
  }
  // A comment record has an 8-byte header and an attachment a 16-byte one. Neither is padded, so
  // SHAPE_init has to place them back to back to stay within this total.
  if (commentSize > 0) size += uint64_t(commentSize) + 8;
  if (attachmentSize > 0) size += uint64_t(attachmentSize) + 16;
  return size;
}

// Nothing is checked here: the block must hold the SHAPE_size bytes of the very same arguments,
// and that call must have returned non-zero.
void SHAPE_init(void* block, int width, int height, int bitsOrFormat, int paletteBits, int levels,
                int commentSize, int attachmentSize) {
  if (!bitsOrFormat) bitsOrFormat = 32;
  uint8_t* b = static_cast<uint8_t*>(block);
  SHAPE* s = static_cast<SHAPE*>(block);
  const int type = SHAPE_typeforbits(bitsOrFormat);
  const uint64_t image = SHAPE_imagesize(width, height, bitsOrFormat, levels);
  memset(b, 0, size_t(16 + image));
  SHAPE_settype(s, type);
  SHAPE_setsize(s, width, height);
  SHAPE_setflags(s, uint32_t(levels) << 28);
  // From here on p is the first free byte and current is the last record written. Links are
  // relative to the record holding them, so each new record is linked as p - current and then
  // becomes current itself.
  uint8_t* p = b + 16 + image;
  uint8_t* current = b;
  const int bits = SHAPE_typebitsperpixel(type);
  if (bits <= 8 && paletteBits) {
    uint8_t* pal = b + round16(16 + image);
    SHAPE_setnextoffset(s, uint32_t(pal - b));
    memset(pal, 0, 16);
    const int palType = SHAPE_palettetypeforbits(paletteBits);
    SHAPE* ps = reinterpret_cast<SHAPE*>(pal);
    const int entries = bits == 4 ? 16 : 256;
    SHAPE_settype(ps, palType);
    SHAPE_setsize(ps, entries, 1);
    const int per = storedBits(SHAPE_typebitsperpixel(palType)) / 8;
    uint8_t* e = pal + 16;
    // A 32-bit palette starts as an opaque grey ramp with the index in all three colour channels:
    // entry 200 is 0xFFC8C8C8. With 16 entries the ramp is not stretched, so entry 15 is
    // 0xFF0F0F0F. Palettes of other depths start with all bits set.
    if (paletteBits == 32) {
      for (int i = 0; i < entries; ++i) wr32(e + 4 * i, 0xFF000000u | (uint32_t(i) << 16) | (uint32_t(i) << 8) | uint32_t(i));
    } else {
      memset(e, 0xFF, size_t(entries * per));
    }
    p = e + entries * per;
    current = pal;
  }
  if (commentSize > 0) {
    SHAPE_setnextoffset(reinterpret_cast<SHAPE*>(current), uint32_t(p - current));
    // Clearing the header also leaves a next offset of 0, which ends the chain here unless an
    // attachment is added below.
    memset(p, 0, size_t(commentSize) + 8);
    p[0] = 'o';
    wr32(p + 4, uint32_t(commentSize));
    current = p;
    // No rounding takes place, so a 5-byte comment puts the attachment 13 bytes further on,
    // possibly at an odd address. That works because record fields are read and written bytewise.
    p += commentSize + 8;
  }
  if (attachmentSize > 0) {
    SHAPE_setnextoffset(reinterpret_cast<SHAPE*>(current), uint32_t(p - current));
    memset(p, 0, size_t(attachmentSize) + 16);
    p[0] = 'i';
    // The size field reads 0 as 64; any other size is written so the record is never read past its end.
    if (attachmentSize != 64) wr16(p + 4, uint32_t(attachmentSize));
    wr16(p + 6, 0x10);
  }
}

SHAPE* SHAPE_create(int width, int height, int bitsOrFormat, int paletteBits, int levels, uint32_t memFlags,
                    int commentSize, int attachmentSize) {
  const uint64_t size = SHAPE_size(width, height, bitsOrFormat, paletteBits, levels, commentSize, attachmentSize);
  // A size of 0 covers every refused argument, so SHAPE_init below runs only on values that
  // SHAPE_size accepted.
  if (!size || size > SIZE_MAX / 2) return nullptr;
  char name[48];
  snprintf(name, sizeof name, "SHP%dx%dx%d", width, height, bitsOrFormat);
  void* block = SHAPE_allocalign(name, size_t(size), 0, 16, memFlags);
  if (!block) return nullptr;
  SHAPE_init(block, width, height, bitsOrFormat, paletteBits, levels, commentSize, attachmentSize);
  return static_cast<SHAPE*>(block);
}

void SHAPE_free(SHAPE* s) {
  if (!s) return;
  // The type byte is cleared before release, so an old pointer to memory not yet reused reads type
  // 0, which is none of the listed codes. It also means s must be writable and must be the start
  // of an allocated block, not a shape used in place inside a loaded file.
  raw(s)[0] = 0;
  SHAPE_freeblock(s);
}

SHAPE* SHAPE_duplicate(const SHAPE* s) {
  if (!s) return nullptr;
  const char* name = SHAPE_findname(s);
  // The whole chain goes into one block, so a single SHAPE_free releases the copy with its
  // palette, comment and other records.
  SHAPE* d = allocShape(name, SHAPE_chainsize(s));
  if (!d) return nullptr;
  SHAPE_copychain(d, s);
  return d;
}

// ---------------------------------------------------------------------------------------------------
// Unpacking

SHAPE* SHAPE_unpack(const SHAPE* s) {
  // Each successful path returns a new shape, even when the input was not packed, so the caller
  // owns the result in every case and the input is left alone.
  if (!s) return nullptr;
  const int type = SHAPE_type(s);
  if (type & 0x80) {
    // The result's header is built on the stack first, because its size has to be known before the
    // allocation. The offset flag is dropped since the decoded pixels directly follow the header.
    SHAPE header = *s;
    SHAPE_settype(&header, type & 0x7F);
    SHAPE_setflags(&header, SHAPE_flags(s) & ~SHAPE_FLAG_PIXELOFFSET);
    if (SHAPE_ispalettetype(type & 0x7F)) SHAPE_setsize(&header, SHAPE_width(s), 1);
    uint64_t chainAt;
    const uint64_t size = sizeWithChain(&header, s, &chainAt);
    const uint64_t image = SHAPE_recordsize(&header);
    // Apart from catching a record without pixels, the test against 16 keeps image - 16 below from
    // wrapping around.
    if (!size || image < 16) return nullptr;
    SHAPE* d = allocShape("unShp", size);
    if (!d) return nullptr;
    *d = header;
    // The packed stream sits at +16 whatever the pixel-offset flag says; a chain that was checked has
    // its end within the stream's scanned length.
    memset(raw(d) + 16, 0, size_t(image - 16));
    // The output is bounded by the pixel area of the new record. Bytes the stream does not produce
    // keep the zeros written above, and a negative result discards the new shape.
    if (PACK_decode(raw(d) + 16, size_t(image - 16), raw(s) + 16, SIZE_MAX / 4, nullptr) < 0) {
      SHAPE_freeblock(d);
      return nullptr;
    }
    appendChain(d, s, chainAt);
    return d;
  }
  // A packed record takes the branch above and returns there, so block-compressed data inside it
  // comes back still compressed: 0xE0 unpacks to 96, and only a second call decodes that.
  // SHAPE_converttype loops twice for this reason.
  if (SHAPE_isdxttype(type)) return dxtUnpack(s);
  return SHAPE_duplicate(s);
}

// ---------------------------------------------------------------------------------------------------
// Conversion

namespace {

// One pass: s into type v with routine r.
SHAPE* convertPass(const SHAPE* s, int v, SHAPE_ROWCONVERTER r, int levelMode) {
  const int bitsS = SHAPE_bitsperpixel(s), bitsV = SHAPE_typebitsperpixel(v);
  // Size, centre, position and the remaining flags carry over from the source; only the type, link
  // and pixel-offset flag are reset. The swizzled flag would carry over too, so the caller has to
  // pass a linear shape.
  SHAPE header = *s;
  SHAPE_settype(&header, v);
  SHAPE_setnextoffset(&header, 0);
  SHAPE_setflags(&header, SHAPE_flags(s) & ~SHAPE_FLAG_PIXELOFFSET);
  const int height = heightOf(s);
  int levels = levelsOf(s);
  // This applies to palette records. The new type may be an ordinary image type, for which height
  // and level count do matter, so the header is set to the one row and no levels that are really
  // converted.
  if (levels != SHAPE_mipcount(s) || height != SHAPE_height(s)) {
    setMipcount(&header, levels);
    SHAPE_setsize(&header, SHAPE_width(s), height);
  }
  // Mode 0 keeps the first level only; the other modes keep the levels that exist. Building
  // missing ones is left to SHAPE_converttype.
  if (levelMode == 0 && levels > 0) {
    setMipcount(&header, 0);
    levels = 0;
  }
  uint64_t chainAt;
  const uint64_t size = sizeWithChain(&header, s, &chainAt);
  if (!size || SHAPE_recordsize(&header) < 16) return nullptr;
  char name[32];
  snprintf(name, sizeof name, "%dto%d", bitsS, bitsV);
  SHAPE* d = allocShape(name, size);
  if (!d) return nullptr;
  *d = header;
  const uint8_t* src = SHAPE_pixels(s);
  uint8_t* dst = raw(d) + 16;
  int w = SHAPE_width(s), h = height;
  if (v == 104 || SHAPE_type(s) == 104) {
    // YUV groups run across rows: a level is one run of pixels whose group phase continues from the
    // previous level, bounded by the end of the pixel data.
    const uint8_t* srcEnd = src + (SHAPE_recordsize(s) - 16);
    uint8_t* dstEnd = dst + (SHAPE_recordsize(&header) - 16);
    uint64_t srcOff = 0, dstOff = 0;
    for (int i = 0; i <= levels; ++i) {
      const int count = w * h;
      // The routine r is not used in this branch: YUV to YUV is a plain copy of two bytes per
      // pixel, and the other two cases call the YUV row functions.
      if (v == 104 && SHAPE_type(s) == 104) {
        memcpy(dst + dstOff, src + srcOff, size_t(count) * 2);
      } else if (v == 104) {
        // Two pixels share a 4-byte group, so bit 1 of the offset tells whether a level starts in
        // mid-group. A 5 x 3 level holds 15 pixels or 30 bytes, and 30 & 2 = 2, so the next level
        // begins with the second half of a group.
        SHAPE_yuvencoderow(dst + dstOff, reinterpret_cast<const uint32_t*>(src + srcOff), count, int(dstOff & 2), dstEnd);
      } else {
        SHAPE_yuvdecoderow(reinterpret_cast<uint32_t*>(dst + dstOff), src + srcOff, count, int(srcOff & 2), srcEnd);
      }
      srcOff += uint64_t(count) * uint64_t(storedBits(bitsS) / 8);
      dstOff += uint64_t(count) * uint64_t(storedBits(bitsV) / 8);
      w = halve(w);
      h = halve(h);
    }
  } else {
    for (int i = 0; i <= levels; ++i) {
      // Every row takes a whole number of bytes, so the converter is called row by row and each
      // side advances by its own row size.
      const uint64_t rs = rowBytes(w, bitsS), rd = rowBytes(w, bitsV);
      for (int y = 0; y < h; ++y) {
        r(dst, src, w);
        src += rs;
        dst += rd;
      }
      w = halve(w);
      h = halve(h);
    }
  }
  // All further records come along, so a palette stays in the chain even after the pixels have
  // become direct colour.
  appendChain(d, s, chainAt);
  return d;
}

}  // namespace

// The steps run in a fixed order: unpack, decode, unswizzle, convert row by row, build mips,
// compress, swizzle. Mips come before compression because the halving routine has no filter for
// block-compressed types and refuses GST ones. The input itself is neither changed nor freed.
SHAPE* SHAPE_converttype(const SHAPE* s0, int target, bool opaque, int swizzleMode, int levelMode) {
  if (!s0) return nullptr;
  if (!SHAPE_typebitsperpixel(SHAPE_type(s0))) {
    PRINT_alert("SHAPE_converttype - record of type $%02x holds no pixels\n", SHAPE_type(s0));
    return nullptr;
  }
  const SHAPE* s = s0;
  SHAPE* owned = nullptr;  // the current temporary, when s is not the input
  // The count is the width of the palette record found in the input's chain. Type 100 is given 256
  // when its chain has no palette.
  int paletteCount = 0;
  if (const SHAPE* p = SHAPE_findpalette(s0)) paletteCount = SHAPE_width(p);
  else if (SHAPE_type(s0) == 100) paletteCount = 256;

  // A packed record may unpack into a block-compressed one; both steps are taken.
  for (int i = 0; i < 2 && ((SHAPE_type(s) & 0x80) || SHAPE_isdxttype(SHAPE_type(s))); ++i) {
    SHAPE* t = SHAPE_unpack(s);
    if (!t) {
      replace(&owned, nullptr);
      PRINT_alert("SHAPE_converttype - packed shape of type $%02x could not be unpacked\n", SHAPE_type(s0));
      return nullptr;
    }
    replace(&owned, t);
    s = t;
    // Ownership of the temporary passes to the caller. The swizzle and level modes are handled
    // further down, so they play no part in this return.
    if (SHAPE_type(t) == target) return t;
  }
  if (SHAPE_isgsttype(SHAPE_type(s))) {
    SHAPE* t = SHAPE_gstdecode(s);
    if (!t) {
      replace(&owned, nullptr);
      PRINT_alert("SHAPE_converttype - GST shape of type $%02x could not be decoded\n", SHAPE_type(s0));
      return nullptr;
    }
    replace(&owned, t);
    s = t;
    if (SHAPE_type(t) == target) return t;
  }
  bool wasSwizzled = false;
  if (SHAPE_isswizzled(s)) {
    // The row converters expect pixels in plain row order, so the swizzled order is undone first
    // and remembered for swizzle mode -1.
    SHAPE* t = SHAPE_unswizzle(s);
    if (!t) {
      replace(&owned, nullptr);
      return nullptr;
    }
    replace(&owned, t);
    s = t;
    wasSwizzled = true;
  }
  const bool hadLevels = levelsOf(s) >= 1;
  // Compressed targets are reached through 32-bit ARGB (125); the encoders at the end do the last
  // step.
  const int working = ((target & 0x80) || SHAPE_isdxttype(target) || SHAPE_isgsttype(target)) ? 125 : target;
  // Some pairs have no direct converter and go through other types, one per pass; the limit of 10
  // ends a route that would not arrive. At least one pass is made even if the type already
  // matches, so after the loop owned is a new shape and not null.
  for (int pass = 0; pass < 10; ++pass) {
    const int v = SHAPE_viatype(SHAPE_type(s), working);
    const SHAPE_ROWCONVERTER r = v ? SHAPE_rowconverter(SHAPE_type(s), v, opaque) : nullptr;
    if (!v || !r) {
      // Shapes come from files: a type no converter reaches fails the request, not the program.
      PRINT_alert("SHAPE_converttype - UNABLE TO CONVERT TO TARGET SHAPE TYPE.\nInitial shape type ($%02x). "
                  "Target shape type ($%02x)\n", SHAPE_type(s0), target);
      replace(&owned, nullptr);
      return nullptr;
    }
    const int bitsS = SHAPE_bitsperpixel(s), bitsV = SHAPE_typebitsperpixel(v);
    // A row converter takes no palette argument, so the palette has to be prepared before each
    // pass that leaves an indexed format. Without a known count the full range is used: 16 entries
    // for 4 bits, 256 for 8.
    if (bitsS <= 8 && bitsV > 8) SHAPE_preparepalette(s, v, paletteCount ? paletteCount : 1 << bitsS);
    SHAPE* t = convertPass(s, v, r, levelMode);
    if (!t) {
      replace(&owned, nullptr);
      return nullptr;
    }
    replace(&owned, t);
    s = t;
    if (SHAPE_type(s) == working) break;
  }
  SHAPE* result = owned;
  if (levelMode == 1 && !hadLevels) {
    // A type that cannot be halved keeps its single level.
    if (SHAPE* m = SHAPE_makemips(result)) replace(&result, m);
  }
  if (SHAPE_isgsttype(target)) {
    SHAPE* g = SHAPE_gstencode(result, target, 0, 0);
    // The uncompressed shape is no longer needed whether or not the encoding worked, so it is
    // freed before the result is tested.
    SHAPE_free(result);
    if (!g) {
      PRINT_alert("SHAPE_converttype - GST encoding to type $%02x failed\n", target);
      return nullptr;
    }
    result = g;
  }
  if ((target & 0x80) || SHAPE_isdxttype(target)) {
    const int kind = target == 97 ? 3 : target == 98 ? 5 : 1;
    SHAPE* d = SHAPE_dxtpack(result, kind, 100);
    SHAPE_free(result);
    if (!d) return nullptr;
    result = d;
  }
  const int rt = SHAPE_type(result);
  // Mode 1 asks for the swizzled order, -1 restores the order the input had, and other values
  // leave the result linear. Block-compressed, YUV and GST results are left as they are.
  if ((swizzleMode == 1 || (swizzleMode == -1 && wasSwizzled)) && !SHAPE_isswizzled(result) &&
      !SHAPE_isdxttype(rt) && rt != 104 && !SHAPE_isgsttype(rt)) {
    SHAPE* z = SHAPE_swizzle(result);
    SHAPE_free(result);
    result = z;
  }
  return result;
}

// Both short forms pass opaque as true, keep the swizzle state of the input and keep existing mip
// levels without building new ones.
SHAPE* SHAPE_convert(const SHAPE* s, int type) { return SHAPE_converttype(s, type, true, -1, -1); }
SHAPE* SHAPE_convertbits(const SHAPE* s, int bitsOrFormat) {
  return SHAPE_converttype(s, SHAPE_typeforbits(bitsOrFormat), true, -1, -1);
}

// ---------------------------------------------------------------------------------------------------
// Halving and mip chains

SHAPE* SHAPE_halfsize(const SHAPE* s) {
  if (!s) return nullptr;
  // GST levels are not laid out as rows of pixels: they are neither filtered nor stepped through.
  if (!SHAPE_typebitsperpixel(SHAPE_type(s)) || SHAPE_isgsttype(SHAPE_type(s))) return nullptr;
  if (SHAPE_type(s) & 0x80) return onUnpacked(s, SHAPE_halfsize);
  const int type = SHAPE_type(s) & 0x7F;
  const int levels = levelsOf(s);
  int filter;  // 0 none, 1 nibble pick, 2 byte pick, 3 three-byte pick, 4 average
  switch (type) {
    case 121: filter = 1; break;
    case 123: filter = 2; break;
    case 127: case 102: filter = 3; break;
    case 126: case 125: case 120: case 109: case 101: filter = 4; break;
    default: filter = 0; break;
  }
  // A type without a filter can still be halved when it has stored levels, since the next level is
  // then copied instead of computed.
  if (!filter && levels == 0) return nullptr;
  // The filters need neighbouring pixels in row order, hence the detour through a linear copy.
  // With stored levels this is not needed: each level is swizzled by itself, so its bytes can be
  // copied as they are.
  if (SHAPE_isswizzled(s) && levels == 0) {
    SHAPE* linear = SHAPE_unswizzle(s);
    if (!linear) return nullptr;
    SHAPE* half = SHAPE_halfsize(linear);
    SHAPE_free(linear);
    if (!half) return nullptr;
    SHAPE* z = SHAPE_swizzle(half);
    SHAPE_free(half);
    return z;
  }
  const int w = SHAPE_width(s), h = heightOf(s);
  SHAPE header = *s;
  SHAPE_setflags(&header, SHAPE_flags(s) & ~SHAPE_FLAG_PIXELOFFSET);
  // Plain division drops an odd last column or row: 5 x 3 becomes 2 x 1. A side of 1 becomes 0
  // here, unlike in the stored-level case below.
  int nw = w / 2, nh = h / 2;
  if (levels > 0) {
    // The next level is the halved image; sides of 1 stay 1 as the level layout keeps them.
    nw = halve(w);
    nh = halve(h);
    setMipcount(&header, levels - 1);
  }
  SHAPE_setsize(&header, nw, nh);
  SHAPE_setnextoffset(&header, 0);
  const uint64_t rec = SHAPE_recordsize(&header);
  if (rec < 16) return nullptr;
  const SHAPE* rest = SHAPE_next(s);
  const uint64_t restSize = rest ? SHAPE_chainsize(rest) : 0;
  // The further records are attached directly at rec, without the rounding used by sizeWithChain,
  // so the limit and the allocation both use the plain record size.
  if (rest && rec > kMaxLink) return nullptr;
  SHAPE* d = allocShape("halfsized", rec + restSize);
  if (!d) return nullptr;
  *d = header;
  uint8_t* out = raw(d) + 16;
  const uint8_t* in = SHAPE_pixels(s);
  const int bits = SHAPE_typebitsperpixel(type);
  memset(out, 0, size_t(rec - 16));
  if (levels > 0) {
    // Block-compressed levels occupy whole 4 x 4 blocks, so both sides are rounded up first. At 4
    // bits per pixel a 10 x 6 level counts as 12 x 8, which is 8 rows of 6 bytes or 48 bytes.
    const uint64_t level0 = uint64_t(SHAPE_isdxttype(type) ? ((h + 3) & ~3) : h) *
                            rowBytes(SHAPE_isdxttype(type) ? ((w + 3) & ~3) : w, bits);
    // The new record is sized for the remaining levels, so this one copy moves all of them, not
    // just the next.
    memcpy(out, in + level0, size_t(rec - 16));
  } else if (nh > 0) {
    const uint64_t rs = rowBytes(w, bits), rd = rowBytes(nw, bits);
    for (int y = 0; y < nh; ++y) {
      const uint8_t* r0 = in + uint64_t(2 * y) * rs;
      const uint8_t* r1 = r0 + rs;
      uint8_t* o = out + uint64_t(y) * rd;
      switch (filter) {
        case 1:
          // Indices cannot be averaged, so pixels are picked. Output byte k joins the low nibbles
          // of source bytes 2k and 2k + 1: byte 3 is made from bytes 6 and 7. Past the end of the
          // source row the nibble is 0.
          for (uint64_t k = 0; k < rd; ++k) {
            const uint8_t lo = (2 * k < rs) ? (r0[2 * k] & 15) : 0;
            const uint8_t hi = (2 * k + 1 < rs) ? (r0[2 * k + 1] & 15) : 0;
            o[k] = uint8_t(lo | (hi << 4));
          }
          break;
        case 2:
          // Averaging two palette indices would name an unrelated colour, so the upper left pixel
          // of each 2 x 2 group is taken.
          for (int x = 0; x < nw; ++x) o[x] = r0[2 * x];
          break;
        case 3:
          for (int x = 0; x < nw; ++x) memcpy(o + 3 * x, r0 + 6 * x, 3);
          break;
        default: {
          const int bpp = storedBits(bits) / 8;
          for (int x = 0; x < nw; ++x) {
            uint32_t p[4] = {SHAPE_readpixelbytes(r0 + 2 * x * bpp, bpp), SHAPE_readpixelbytes(r0 + (2 * x + 1) * bpp, bpp),
                             SHAPE_readpixelbytes(r1 + 2 * x * bpp, bpp), SHAPE_readpixelbytes(r1 + (2 * x + 1) * bpp, bpp)};
            uint32_t v = 0;
            // Each channel is summed by itself, so no carry can spill into its neighbour. The
            // division rounds down: 10, 11, 11 and 11 give 43 / 4 = 10.
            auto avg = [&](int shift, uint32_t mask) {
              uint32_t sum = 0;
              for (uint32_t q : p) sum += (q >> shift) & mask;
              v |= (sum / 4) << shift;
            };
            switch (type) {
              case 125: avg(0, 255); avg(8, 255); avg(16, 255); avg(24, 255); break;
              case 120: avg(0, 31); avg(5, 63); avg(11, 31); break;
              case 126:
                avg(0, 31); avg(5, 31); avg(10, 31);
                // One bit cannot hold an average; it stays set only when all four source pixels
                // have it set.
                if (p[0] & p[1] & p[2] & p[3] & 0x8000) v |= 0x8000;
                break;
              case 109: avg(0, 15); avg(4, 15); avg(8, 15); avg(12, 15); break;
              default: avg(0, 255); avg(8, 255); break;  // 101
            }
            SHAPE_writepixelbytes(o + x * bpp, bpp, v);
          }
          break;
        }
      }
    }
  }
  attachChain(d, rec, rest);
  return d;
}

SHAPE* SHAPE_buildmips(const SHAPE* s0, int n) {
  if (!s0 || !SHAPE_typebitsperpixel(SHAPE_type(s0)) || SHAPE_isgsttype(SHAPE_type(s0))) return nullptr;
  // onUnpacked accepts only operations without further arguments, so its steps are repeated here
  // to pass n along.
  if (SHAPE_type(s0) & 0x80) {
    SHAPE* plain = SHAPE_unpack(s0);
    if (!plain) return nullptr;
    SHAPE* r = SHAPE_buildmips(plain, n);
    SHAPE_free(plain);
    return r;
  }
  const SHAPE* s = s0;
  SHAPE* linear = nullptr;
  if (SHAPE_isswizzled(s0)) {
    linear = SHAPE_unswizzle(s0);
    if (!linear) return nullptr;
    s = linear;
  }
  const int w = SHAPE_width(s), h = heightOf(s);
  // The chain stops when the shorter side reaches 1: 64 x 16 allows 4 levels, the last being 4 x
  // 1. Sides are signed 16-bit values, so the limit is at most 14 and fits the 4-bit level field.
  const int limit = SHAPE_ilog2(uint32_t(w < h ? w : h));
  if (n > limit) n = limit;
  if (n < 0) n = 0;
  SHAPE header = *s;
  SHAPE_setflags(&header, SHAPE_flags(s) & ~SHAPE_FLAG_PIXELOFFSET);
  setMipcount(&header, n);
  SHAPE_setnextoffset(&header, 0);
  uint64_t chainAt;
  const uint64_t size = sizeWithChain(&header, s, &chainAt);
  SHAPE* d = size ? allocShape("mipped", size) : nullptr;
  if (!d) {
    SHAPE_free(linear);
    return nullptr;
  }
  *d = header;
  const int bits = SHAPE_bitsperpixel(s);
  uint64_t at = 16;
  uint64_t level = uint64_t(h) * rowBytes(w, bits);
  memcpy(raw(d) + at, SHAPE_pixels(s), size_t(level));
  at += level;
  const SHAPE* prev = s;
  SHAPE* prevOwned = nullptr;
  for (int i = 0; i < n; ++i) {
    // Levels already stored in the source are reused: SHAPE_halfsize copies the next stored level
    // while there is one and filters only after they run out. Its result may hold several levels,
    // but just the first is copied below.
    SHAPE* half = SHAPE_halfsize(prev);
    // The previous level is freed only after the next has been made from it. In the first round
    // prevOwned is null, because prev is then the source itself.
    SHAPE_free(prevOwned);
    prevOwned = nullptr;
    if (!half) {
      SHAPE_free(d);
      SHAPE_free(linear);
      return nullptr;
    }
    level = uint64_t(SHAPE_height(half)) * rowBytes(SHAPE_width(half), bits);
    memcpy(raw(d) + at, SHAPE_pixels(half), size_t(level));
    at += level;
    prev = prevOwned = half;
  }
  SHAPE_free(prevOwned);
  // s may be the linear copy, so its further records must be copied before that copy is freed.
  appendChain(d, s, chainAt);
  SHAPE_free(linear);
  // d was built from the linear copy and has the swizzled flag clear, so SHAPE_swizzle really
  // reorders the pixels here.
  if (SHAPE_isswizzled(s0)) {
    SHAPE* z = SHAPE_swizzle(d);
    SHAPE_free(d);
    return z;
  }
  return d;
}

SHAPE* SHAPE_makemips(const SHAPE* s) {
  if (!s) return nullptr;
  const int w = SHAPE_width(s), h = heightOf(s);
  // Asks for the longest chain the shorter side allows.
  return SHAPE_buildmips(s, SHAPE_ilog2(uint32_t(w < h ? w : h)));
}

// ---------------------------------------------------------------------------------------------------
// Swizzling

namespace {

typedef bool (*LEVELFN)(void* dest, const void* src, int width, int height);

// Rewrites every level of copy from src through fn; false at the first depth without a routine.
bool eachLevel(SHAPE* copy, const SHAPE* src, LEVELFN f32, LEVELFN f16, LEVELFN f8) {
  // Routines exist for 8, 16 and 32 bits, with 15 sharing the 16-bit one. Other depths, such as 4
  // or 24 bits, return false with the copy's pixels untouched.
  const int bits = SHAPE_bitsperpixel(src);
  LEVELFN fn = bits == 32 ? f32 : (bits == 15 || bits == 16) ? f16 : bits == 8 ? f8 : nullptr;
  if (!fn) return false;
  int w = SHAPE_width(src), h = heightOf(src);
  const uint8_t* in = SHAPE_pixels(src);
  // All sizes are taken from src, so copy must have the same type, size and levels. The two must
  // be separate buffers, since pixels are moved to new places while src is still being read.
  uint8_t* out = SHAPE_pixels(copy);
  for (int i = 0; i <= levelsOf(src); ++i) {
    fn(out, in, w, h);
    const uint64_t n = uint64_t(h) * rowBytes(w, bits);
    in += n;
    // Reordering does not change the size of a level, so both sides advance by the same amount.
    out += n;
    w = halve(w);
    h = halve(h);
  }
  return true;
}

}  // namespace

SHAPE* SHAPE_unswizzle(const SHAPE* s) {
  if (!s || !SHAPE_typebitsperpixel(SHAPE_type(s))) return nullptr;
  if (SHAPE_type(s) & 0x80) return onUnpacked(s, SHAPE_unswizzle);
  SHAPE* d = SHAPE_duplicate(s);
  // A failed allocation and an already linear shape both end here; the second returns a plain
  // copy.
  if (!d || !SHAPE_isswizzled(d)) return d;
  // The flag is cleared even for depths that eachLevel has no routine for. This matches
  // SHAPE_swizzleinto, which sets the flag on such shapes while leaving their pixels in row order,
  // so the round trip stays consistent.
  SHAPE_setflags(d, SHAPE_flags(d) & ~SHAPE_FLAG_SWIZZLED);
  const int type = SHAPE_type(s);
  if (!(type & 0x80) && !SHAPE_isdxttype(type) && !SHAPE_isgsttype(type))
    eachLevel(d, s, SHAPE_unswizzle32, SHAPE_unswizzle16, SHAPE_unswizzle8);
  return d;
}

SHAPE* SHAPE_swizzle(const SHAPE* s) {
  if (!s || !SHAPE_typebitsperpixel(SHAPE_type(s))) return nullptr;
  if (SHAPE_type(s) & 0x80) return onUnpacked(s, SHAPE_swizzle);
  SHAPE* d = SHAPE_duplicate(s);
  if (!d || SHAPE_isswizzled(d)) return d;
  // d already has the layout of s, as SHAPE_swizzleinto requires; s stays unchanged as the source
  // of the pixels.
  SHAPE_swizzleinto(d, s);
  return d;
}

// dest must already be a shape with the same type, size and levels as src and its own pixel
// memory. Only its pixels and the swizzled flag are written; the rest of its header and its chain
// stay as they were.
void SHAPE_swizzleinto(SHAPE* dest, const SHAPE* src) {
  const int type = SHAPE_type(src);
  if (!(type & 0x80) && !SHAPE_isdxttype(type) && !SHAPE_isgsttype(type))
    eachLevel(dest, src, SHAPE_swizzle32, SHAPE_swizzle16, SHAPE_swizzle8);
  SHAPE_setflags(dest, SHAPE_flags(dest) | SHAPE_FLAG_SWIZZLED);
}
