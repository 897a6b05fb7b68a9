/*
 * Opens scalable faces from memory with FreeType and answers their metrics, names and rendered
 * glyphs. SelectFace and SetTransform only record what is wanted and clear sizeSet; the next
 * LineMetrics, or Glyph on a cache miss, calls Apply to hand it to FreeType. Glyph copies each new
 * bitmap into the cache, because FreeType reuses the face's one glyph slot at the next load. After
 * CloseAll no face is current, so SelectFace has to come before further glyphs.
 */
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H

#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#include "host/font/font.h"

namespace host {

namespace {

// glyph.coverage points into bitmap, so it is set only once the entry sits in the map; a copied
// entry would still point at the bytes of the first.
struct CachedGlyph {
  FontGlyph glyph;
  std::vector<uint8_t> bitmap;
};

using GlyphKey = std::tuple<int, int32_t, int32_t, int32_t, int32_t, uint32_t>;

}  // namespace

struct FreeTypeFontEngine::State {
  FT_Library library = nullptr;
  std::vector<FT_Face> faces;
  int current = -1;
  int32_t xx = 12 << 16, xy = 0, yx = 0, yy = 12 << 16;
  // True once the current face has been given the current transform.
  bool sizeSet = false;
  // A std::map keeps its entries in place when others are added, so a returned glyph pointer lasts
  // until a flush.
  std::map<GlyphKey, CachedGlyph> cache;
  uint32_t cacheBytes = 0, budget = 0;

  FT_Face Face() const { return current >= 0 && current < static_cast<int>(faces.size()) ? faces[current] : nullptr; }

  // Applies the transform to the current face: the vertical scale becomes the pixel size (72 dots per
  // inch, so points are pixels) and the rest a matrix relative to it.
  void Apply() {
    FT_Face f = Face();
    if (!f || sizeSet) return;
    sizeSet = true;
    int32_t height = yy > 64 ? yy : 64;  // at least 1/1024 pixel: FreeType refuses a zero size
    // From 16.16 to the 26.6 that FreeType takes: 12 pixels are 786432, and shifted by 10 they are
    // 768, or 12 * 64. The zero width means the same as the height.
    FT_Set_Char_Size(f, 0, height >> 10, 72, 72);
    FT_Matrix m;
    // Widened to 64 bits because the shift would overflow 32. With xx at 24 pixels and a height of
    // 12 the result is 0x20000, twice as wide as high.
    m.xx = static_cast<FT_Fixed>((static_cast<int64_t>(xx) << 16) / height);
    m.xy = static_cast<FT_Fixed>((static_cast<int64_t>(xy) << 16) / height);
    m.yx = static_cast<FT_Fixed>((static_cast<int64_t>(yx) << 16) / height);
    // The character size already carries the vertical scale.
    m.yy = 0x10000;
    FT_Set_Transform(f, &m, nullptr);
  }
};

FreeTypeFontEngine::FreeTypeFontEngine(uint32_t glyphCacheBytes) : s_(new State) {
  s_->budget = glyphCacheBytes;
  // A failed start leaves a null library, and OpenFace then refuses every font.
  if (FT_Init_FreeType(&s_->library) != 0) s_->library = nullptr;
}

FreeTypeFontEngine::~FreeTypeFontEngine() {
  // Faces go before the library, since FT_Done_FreeType destroys those still open and would leave
  // their handles dangling.
  CloseAll();
  if (s_->library) FT_Done_FreeType(s_->library);
  delete s_;
}

// Adds the face without making it current. A refusal leaves the list of faces as it was.
int FreeTypeFontEngine::OpenFace(const void* data, size_t size, char* error, size_t errorSize) {
  auto fail = [&](const char* what, int code) {
    if (error && errorSize) std::snprintf(error, errorSize, "font refused: %s (error %d)", what, code);
    return -1;
  };
  if (!s_->library) return fail("no font engine", 0);
  if (!data || size == 0) return fail("no data", 0);
  if (size > 0x7FFFFFFF) return fail("too large", 0);
  FT_Face face = nullptr;
  FT_Error e = FT_New_Memory_Face(s_->library, static_cast<const FT_Byte*>(data), static_cast<FT_Long>(size), 0, &face);
  if (e != 0) {
    // Null unless FreeType was built with its error texts.
    const char* why = FT_Error_String(e);
    return fail(why ? why : "not a font FreeType can read", e);
  }
  if (!FT_IS_SCALABLE(face)) {
    // The face is not in the list yet, so CloseAll would never release it.
    FT_Done_Face(face);
    return fail("not a scalable face", 0);
  }
  FT_Select_Charmap(face, FT_ENCODING_UNICODE);
  s_->faces.push_back(face);
  return static_cast<int>(s_->faces.size()) - 1;
}

void FreeTypeFontEngine::CloseAll() {
  // Cache keys hold the face index, and indices start from 0 again after this: a glyph left behind
  // would be answered for another font.
  FlushGlyphs();
  for (FT_Face f : s_->faces) FT_Done_Face(f);
  s_->faces.clear();
  s_->current = -1;
}

uint32_t FreeTypeFontEngine::CachedGlyphBytes() const { return s_->cacheBytes; }

int FreeTypeFontEngine::FaceCount() const { return static_cast<int>(s_->faces.size()); }

bool FreeTypeFontEngine::SelectFace(int face) {
  if (face < 0 || face >= FaceCount()) return false;
  if (face != s_->current) {
    s_->current = face;
    // FreeType keeps the size and matrix per face, so the newly chosen one needs them applied.
    s_->sizeSet = false;
  }
  return true;
}

void FreeTypeFontEngine::SetTransform(int32_t xx, int32_t xy, int32_t yx, int32_t yy) {
  if (xx == s_->xx && xy == s_->xy && yx == s_->yx && yy == s_->yy) return;
  s_->xx = xx;
  s_->xy = xy;
  s_->yx = yx;
  s_->yy = yy;
  // The cached glyphs can stay, as the transform is part of their key; going back to an earlier
  // size finds them again.
  s_->sizeSet = false;
}

void FreeTypeFontEngine::LineMetrics(int32_t* ascender, int32_t* descender, int32_t* lineGap) {
  s_->Apply();
  FT_Face f = s_->Face();
  int32_t a = 0, d = 0, g = 0;
  if (f && f->size) {
    const FT_Size_Metrics& m = f->size->metrics;
    a = static_cast<int32_t>(m.ascender) << 10;
    d = static_cast<int32_t>(m.descender) << 10;
    // The descender is negative, so the subtraction gives the full extent: a height of 30 with 22
    // above and 7 below leaves a gap of 1 pixel.
    g = static_cast<int32_t>(m.height - (m.ascender - m.descender)) << 10;
    if (g < 0) g = 0;
  }
  if (ascender) *ascender = a;
  if (descender) *descender = d;
  if (lineGap) *lineGap = g;
}

const FontGlyph* FreeTypeFontEngine::Glyph(uint32_t code) {
  FT_Face f = s_->Face();
  if (!f) return nullptr;
  GlyphKey key{s_->current, s_->xx, s_->xy, s_->yx, s_->yy, code};
  auto it = s_->cache.find(key);
  if (it != s_->cache.end()) return &it->second.glyph;
  s_->Apply();
  // Outlines only, rendered as 8-bit anti-aliased coverage.
  if (FT_Load_Char(f, code, FT_LOAD_RENDER | FT_LOAD_NO_BITMAP) != 0) return nullptr;
  FT_GlyphSlot slot = f->glyph;
  const FT_Bitmap& b = slot->bitmap;
  CachedGlyph g;
  g.glyph.advanceX = static_cast<int32_t>(slot->advance.x) << 10;
  g.glyph.advanceY = static_cast<int32_t>(slot->advance.y) << 10;
  // FreeType gives the bearings in whole pixels; 64 units make one in 26.6.
  g.glyph.left = slot->bitmap_left * 64;
  g.glyph.top = slot->bitmap_top * 64;
  // A space has no bitmap: its size stays zero, but it is cached with its advance.
  if (b.pixel_mode == FT_PIXEL_MODE_GRAY && b.width > 0 && b.rows > 0 && b.buffer) {
    g.glyph.width = static_cast<int32_t>(b.width);
    g.glyph.height = static_cast<int32_t>(b.rows);
    g.bitmap.resize(static_cast<size_t>(b.width) * b.rows);
    for (unsigned r = 0; r < b.rows; ++r) {
      // A negative pitch means rows stored bottom up: with 3 rows and a pitch of -8, the top row
      // starts at byte 16. Copying row by row also drops padding.
      const uint8_t* src = b.pitch >= 0 ? b.buffer + static_cast<ptrdiff_t>(r) * b.pitch
                                        : b.buffer + static_cast<ptrdiff_t>(b.rows - 1 - r) * -b.pitch;
      std::memcpy(g.bitmap.data() + static_cast<size_t>(r) * b.width, src, b.width);
    }
  }
  uint32_t bytes = static_cast<uint32_t>(g.bitmap.size() + sizeof(CachedGlyph));
  // Flushed before the insertion, so the new glyph survives. One larger than the whole budget is
  // still kept, and the total then exceeds the budget.
  if (s_->cacheBytes + bytes > s_->budget) FlushGlyphs();
  auto& slotRef = s_->cache[key];
  slotRef = std::move(g);
  slotRef.glyph.coverage = slotRef.bitmap.empty() ? nullptr : slotRef.bitmap.data();
  s_->cacheBytes += bytes;
  return &slotRef.glyph;
}

void FreeTypeFontEngine::FlushGlyphs() {
  s_->cache.clear();
  s_->cacheBytes = 0;
}

int FreeTypeFontEngine::FaceName(int face, uint16_t* out, int capacity, int language) {
  if (!out || capacity <= 0) return 0;
  out[0] = 0;
  if (face < 0 || face >= FaceCount()) return 0;
  FT_Face f = s_->faces[face];
  FT_UInt n = FT_Get_Sfnt_Name_Count(f);
  for (FT_UInt i = 0; i < n; ++i) {
    FT_SfntName name;
    if (FT_Get_Sfnt_Name(f, i, &name) != 0) continue;
    if (name.platform_id != TT_PLATFORM_MICROSOFT || name.encoding_id != TT_MS_ID_UNICODE_CS ||
        name.language_id != static_cast<FT_UShort>(language) || name.name_id != TT_NAME_ID_FULL_NAME)
      continue;
    // The length is in bytes, two to a unit. A capacity of 4 leaves room for 3 units and the zero.
    int units = static_cast<int>(name.string_len / 2);
    if (units > capacity - 1) units = capacity - 1;
    for (int k = 0; k < units; ++k)
      out[k] = static_cast<uint16_t>((name.string[2 * k] << 8) | name.string[2 * k + 1]);  // big-endian
    out[units] = 0;
    return units;
  }
  return 0;
}

}  // namespace host
