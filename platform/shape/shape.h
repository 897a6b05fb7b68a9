// Texture shapes: the platform's one image record, its chained records, shape files, pixel formats and
// their converters, creation and conversion, block compression and the swizzled pixel orders.
//
// A shape is a byte image: a 16-byte header, the pixels of every mip level, then further records
// (palette, comment, attachment, name, sub-image table) linked by 24-bit offsets relative to the record
// that holds them. Shapes inside a loaded shape file are used in place and may sit at any byte address,
// so every field is read and written byte-wise through the accessors below; no pointer is ever stored in
// a record.
#pragma once

#include <cstddef>
#include <cstdint>

// The header as bytes. All multi-byte fields are little-endian.
//   +0 type, +1 u24 next offset, +4 i16 width, +6 i16 height, +8 i16 x centre, +10 i16 y centre,
//   +12 u32 flags, +16 pixels (or, with SHAPE_FLAG_PIXELOFFSET, a u32 offset to them).
struct SHAPE {
  uint8_t bytes[16];
};

// Type codes
enum : int {
  SHAPE_TYPE_PACKED = 0x80,   // bit 7 of an image type: pixel data packed in the LZ format
  SHAPE_TYPE_DXT1 = 96,
  SHAPE_TYPE_DXT3 = 97,
  SHAPE_TYPE_DXT5 = 98,
  SHAPE_TYPE_A8 = 100,
  SHAPE_TYPE_LA88 = 101,
  SHAPE_TYPE_ARGB6666 = 102,
  SHAPE_TYPE_YUV422 = 104,
  SHAPE_TYPE_ARGB2101010 = 106,
  SHAPE_TYPE_ARGB4444 = 109,
  SHAPE_TYPE_RGB565 = 120,
  SHAPE_TYPE_PAL4LOW = 121,
  SHAPE_TYPE_PAL4HIGH = 122,
  SHAPE_TYPE_PAL8 = 123,
  SHAPE_TYPE_ARGB8888 = 125,
  SHAPE_TYPE_ARGB1555 = 126,
  SHAPE_TYPE_RGB888 = 127,
  SHAPE_TYPE_PAL_RGB666 = 34,
  SHAPE_TYPE_PAL_RGB888 = 36,
  SHAPE_TYPE_PAL_RGB565 = 41,
  SHAPE_TYPE_PAL_ARGB8888 = 42,
  SHAPE_TYPE_PAL_A8RGB565 = 44,
  SHAPE_TYPE_PAL_ARGB1555 = 45,
  SHAPE_TYPE_PAL_A8RGB555 = 46,
  SHAPE_TYPE_ATTACHMENT = 'i',
  SHAPE_TYPE_N = 'n',
  SHAPE_TYPE_COMMENT = 'o',
  SHAPE_TYPE_NAME = 'p',
  SHAPE_TYPE_SUBIMAGES = '|',
};

// Flags word bits
constexpr uint32_t SHAPE_FLAG_PIXELOFFSET = 0x1000;  // pixel data at the u32 offset stored at +16
constexpr uint32_t SHAPE_FLAG_SWIZZLED = 0x2000;     // pixels in the square-tile order

constexpr int SHAPE_PALETTE_ENTRIES = 256;

// ---------------------------------------------------------------------------------------------------
// Header fields

int SHAPE_type(const SHAPE* s);               // the whole type byte
uint32_t SHAPE_nextoffset(const SHAPE* s);    // 0 = last record
void SHAPE_setnextoffset(SHAPE* s, uint32_t offset);
int SHAPE_width(const SHAPE* s);
int SHAPE_height(const SHAPE* s);
int SHAPE_xcentre(const SHAPE* s);
int SHAPE_ycentre(const SHAPE* s);
uint32_t SHAPE_flags(const SHAPE* s);
void SHAPE_setflags(SHAPE* s, uint32_t flags);
void SHAPE_settype(SHAPE* s, int type);
void SHAPE_setsize(SHAPE* s, int width, int height);
int SHAPE_xpos(const SHAPE* s);               // signed 12-bit, flags bits 0-11
int SHAPE_ypos(const SHAPE* s);               // signed 12-bit, flags bits 16-27
int SHAPE_mipcount(const SHAPE* s);           // levels after the first, flags bits 28-31
bool SHAPE_isswizzled(const SHAPE* s);
const SHAPE* SHAPE_next(const SHAPE* s);      // next record of the chain or null
SHAPE* SHAPE_next(SHAPE* s);

// ---------------------------------------------------------------------------------------------------
// Kinds, bits and sizes

int SHAPE_typebitsperpixel(int type);         // of the low 7 bits; 0 = not a pixel type
int SHAPE_bitsperpixel(const SHAPE* s);
bool SHAPE_ispalettetype(int type);
bool SHAPE_ispalette(const SHAPE* s);
bool SHAPE_isgsttype(int type);
bool SHAPE_isimagetype(int type);
bool SHAPE_isknownkind(const SHAPE* s);
bool SHAPE_isdxttype(int type);                // 96, 97, 98

uint8_t* SHAPE_pixels(const SHAPE* s);
int SHAPE_pitch(const SHAPE* s);
// Bytes of an image or palette record of these values, header included; 0 when there are no pixels.
uint64_t SHAPE_imagebytes(int type, int width, int height, int levels, bool swizzled);
uint64_t SHAPE_recordsize(const SHAPE* s);
uint64_t SHAPE_chainsize(const SHAPE* first);
// Copies the chain starting at first into dest (which holds SHAPE_chainsize bytes); records of size 0
// are left out. Returns the last source record's next offset.
uint32_t SHAPE_copychain(SHAPE* dest, const SHAPE* first);
// Pixel bytes (without header) of a new shape of these values, or 0 when the values are invalid.
uint64_t SHAPE_imagesize(int width, int height, int bitsOrFormat, int levels);

// Bit offset of pixel (x, y) of a level from the start of the pixel data (no range check).
uint64_t SHAPE_pixelbitoffset(const SHAPE* s, int x, int y, int level);
uint8_t* SHAPE_pixeladdr(const SHAPE* s, int x, int y, int level);
uint32_t SHAPE_getpixel(const SHAPE* s, int x, int y, int level);
void SHAPE_setpixel(SHAPE* s, int x, int y, int level, uint32_t value);
uint32_t SHAPE_readpixelbytes(const void* p, int count);
void SHAPE_writepixelbytes(void* p, int count, uint32_t value);

// ---------------------------------------------------------------------------------------------------
// Chain searches (each starts at the record itself)

const SHAPE* SHAPE_findpalette(const SHAPE* s);
const uint8_t* SHAPE_findsubimages(const SHAPE* s);
const uint8_t* SHAPE_findcomment(const SHAPE* s);
uint8_t* SHAPE_findattachment(const SHAPE* s);
const char* SHAPE_findname(const SHAPE* s);

// ---------------------------------------------------------------------------------------------------
// Shape files (".fsh"): "SHPI", u32 file size, u32 entry count, 4-char directory id, then per entry a
// 4-char name and a u32 offset of its shape record from the file start.

// Checks a whole shape file against its size before anything reads it: the directory, every entry's
// chain (record headers, pixel areas, packed streams, palettes, names, tables, link offsets). Returns
// true when every record lies within the file; otherwise writes a reason into message (when given).
bool SHAPE_checkfile(const void* file, size_t size, char* message, size_t messageSize);
// The same for one chain that has `available` bytes from its first record on.
bool SHAPE_checkchain(const SHAPE* first, size_t available, char* message, size_t messageSize);

uint32_t SHAPE_getentrycount(const void* file);
SHAPE* SHAPE_getentry(const void* file, uint32_t index);
uint32_t* SHAPE_getentryname(const void* file, uint32_t index, uint32_t* out);

// ---------------------------------------------------------------------------------------------------
// Pixel formats and converters

typedef void (*SHAPE_ROWCONVERTER)(void* dest, const void* src, int count);

int SHAPE_typeclass(int type);                 // 0..11, or -1 when the type cannot be converted
int SHAPE_typeforbits(int bitsOrFormat);       // 4 -> 121, 8 -> 123, 565 -> 120, ... ; 0 for none
int SHAPE_palettetypeforbits(int bits);        // 15 -> 45, 16 -> 41, 18 -> 34, 24 -> 36, 32 -> 42
int SHAPE_viatype(int sourceType, int targetType);  // the next type on the way, 0 when there is none
// Direct row converter between two types (by their classes); null when the pair has none.
SHAPE_ROWCONVERTER SHAPE_rowconverter(int sourceType, int targetType, bool opaque);

const uint32_t* SHAPE_getpalette(const SHAPE* s, uint32_t* table);
void SHAPE_alpharamp(uint32_t* table);
// Direct converter for a shape into a type (preparing the palettes for palettised sources); null when
// the conversion must pass through another type.
SHAPE_ROWCONVERTER SHAPE_getconverter(const SHAPE* s, int targetType, bool opaque);
// Palette preparation for converting palettised source s (count entries used) to targetType.
void SHAPE_preparepalette(const SHAPE* s, int targetType, int count);
int SHAPE_nearestindex(const uint32_t* palette, uint32_t colour);
int SHAPE_quantize(uint32_t colour);

extern uint32_t SHAPE_defaultpalette[SHAPE_PALETTE_ENTRIES];
extern const uint32_t* SHAPE_currentpalette;
extern uint32_t SHAPE_scratchpalette[SHAPE_PALETTE_ENTRIES];  // also read as 256 16-bit entries
extern const uint8_t* SHAPE_inversetable;                      // 32768 bytes when installed

// YUV 4:2:2 rows. `phase` is 0 when the row starts on a whole group and 2 when it starts in the middle
// of one (then the two bytes before src are read). `end` bounds what may be read or written after the
// row: a trailing odd pixel touches the rest of its group only when it lies before end.
void SHAPE_yuvdecoderow(uint32_t* dest, const uint8_t* src, int count, int phase, const uint8_t* end);
void SHAPE_yuvencoderow(uint8_t* dest, const uint32_t* src, int count, int phase, uint8_t* end);

// ---------------------------------------------------------------------------------------------------
// Allocation hooks, creation and conversion

typedef void* (*SHAPE_ALLOCFN)(const char* name, size_t size, uint32_t memFlags);
typedef void* (*SHAPE_ALLOCALIGNFN)(const char* name, size_t size, size_t alignment, size_t alignOffset,
                                    uint32_t memFlags);
typedef void (*SHAPE_FREEFN)(void* block);

// Installs the three hooks together. An empty slot does nothing (allocations through it give null).
// Until the game installs its heaps, a malloc-based set is in place.
void SHAPE_setallocator(SHAPE_ALLOCFN alloc, SHAPE_ALLOCALIGNFN allocAlign, SHAPE_FREEFN free);
// The hooks in force (any pointer may be null).
void SHAPE_getallocator(SHAPE_ALLOCFN* alloc, SHAPE_ALLOCALIGNFN* allocAlign, SHAPE_FREEFN* free);
void* SHAPE_alloc(const char* name, size_t size, uint32_t memFlags);
void* SHAPE_allocalign(const char* name, size_t size, size_t alignment, size_t alignOffset, uint32_t memFlags);
void SHAPE_freeblock(void* block);

uint64_t SHAPE_size(int width, int height, int bitsOrFormat, int paletteBits, int levels, int commentSize,
                    int attachmentSize);
void SHAPE_init(void* block, int width, int height, int bitsOrFormat, int paletteBits, int levels,
                int commentSize, int attachmentSize);
SHAPE* SHAPE_create(int width, int height, int bitsOrFormat, int paletteBits, int levels, uint32_t memFlags,
                    int commentSize, int attachmentSize);
void SHAPE_free(SHAPE* s);
SHAPE* SHAPE_duplicate(const SHAPE* s);

// Returns a new shape of the target type, or null: for a null input, a source or target that no
// converter reaches (reported on the alert channel), bad packed data, or a failed allocation.
SHAPE* SHAPE_converttype(const SHAPE* s, int targetType, bool opaque, int swizzleMode, int levelMode);
SHAPE* SHAPE_convert(const SHAPE* s, int targetType);
SHAPE* SHAPE_convertbits(const SHAPE* s, int bitsOrFormat);
SHAPE* SHAPE_unpack(const SHAPE* s);
SHAPE* SHAPE_halfsize(const SHAPE* s);
SHAPE* SHAPE_buildmips(const SHAPE* s, int levels);
SHAPE* SHAPE_makemips(const SHAPE* s);
SHAPE* SHAPE_unswizzle(const SHAPE* s);
SHAPE* SHAPE_swizzle(const SHAPE* s);
void SHAPE_swizzleinto(SHAPE* dest, const SHAPE* src);

// ---------------------------------------------------------------------------------------------------
// Block compression (types 96, 97, 98; kinds 1, 3, 5)


uint32_t SHAPE_dxtexpand565(uint16_t c);
void SHAPE_dxtdecodecolour(uint8_t* dest, int stride, const uint8_t* block);
void SHAPE_dxtdecodealpha(uint8_t* dest, int stride, const uint8_t* block, int kind);
bool SHAPE_dxthasalpha(const uint8_t* blocks, size_t count, int kind);
// Decodes a level of width x height pixels into rows of width x 4 bytes.
void SHAPE_dxtdecodeimage(uint8_t* dest, int height, const uint8_t* blocks, int kind, int width);
SHAPE* SHAPE_dxtpack(const SHAPE* s, int kind, int quality);
void SHAPE_dxtencodeimage(const uint8_t* src, uint8_t* blocks, int width, int height, int kind, int quality);
void SHAPE_dxtencodeblock(const uint8_t* src, uint8_t* block, int stride, int blockWidth, int blockHeight,
                          int kind, uint32_t spreadLimit, int countLimit, uint32_t errorLimit);

// ---------------------------------------------------------------------------------------------------
// Swizzled orders and small routines

uint64_t SHAPE_swizzleaddress(int x, int y, int width, int height, int bits);
bool SHAPE_swizzle32(void* dest, const void* src, int width, int height);
bool SHAPE_swizzle16(void* dest, const void* src, int width, int height);
bool SHAPE_swizzle8(void* dest, const void* src, int width, int height);
bool SHAPE_swizzle4(void* dest, const void* src, int width, int height);
bool SHAPE_unswizzle32(void* dest, const void* src, int width, int height);
bool SHAPE_unswizzle16(void* dest, const void* src, int width, int height);
bool SHAPE_unswizzle8(void* dest, const void* src, int width, int height);
bool SHAPE_unswizzle4(void* dest, const void* src, int width, int height);

uint32_t GST_swizzlebit1(int x, int y, int width);
uint32_t GST_swizzlebit2(int x, int y, int width);
uint32_t GST_swizzlebaseaddress(int x, int y, int width, int blockWidth, int blockHeight);
// The destinations are bounded by destSize: an address past it (narrow or low images) is skipped.
void GST_swizzlebases(const uint8_t* bases, uint8_t* dest, size_t destSize, int width, int height,
                      int blockWidth, int blockHeight);
void GST_swizzleplane2(const uint8_t* packed, uint8_t* dest, size_t destSize, int width, int height);
void GST_swizzleplane1(const uint8_t* packed, uint8_t* dest, size_t destSize, int width, int height);

uint32_t SHAPE_packpixel(int type, uint32_t argb);
int SHAPE_ilog2(uint32_t n);

// GST codec entry points used by the conversion (see shape_gst*.cpp).
uint64_t SHAPE_gstdatasize(int variant, int width, int height);
SHAPE* SHAPE_gstdecode(const SHAPE* s);
SHAPE* SHAPE_gstencode(const SHAPE* s, int variant, int quality, uint32_t memFlags);
