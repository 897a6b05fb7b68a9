// The compacting texture pool, texture pages built from "TXLY" shapes, mip-maps, conversions, font
// pages and text into shapes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/system/allocator.h"
#include "platform/shape/shape.h"
#include "qvgl/render/hooks.h"
#include "qvgl/render/model.h"
#include "qvgl/render/tar.h"
#include "scene/core/immediate.h"
#include "scene/core/sgr.h"
#include "scene/graph/models.h"
#include "scene/graph/texture_pool.h"

using namespace SGSM;

namespace {

// Builds texture pages in static tables and keeps most of their images in one block of memory that
// fills upward. A build checks the loaded files, groups their shapes by page code, prepares each
// shape, then shares a page with the same contents, reuses the old one or fills a new one. Lists
// hold counted references to pages; freeing a page closes its gap in the pool, so image addresses
// change. Whatever moves or overwrites an image therefore runs between SGSM_detachAllTextures and
// SGSM_reattachAllTextures. A pool must exist before pages with their own images can be built.
TexturePool g_pool;
// Remembers which allocator gave the block, because SGSM_destroyTexturePool must return it to the
// same one.
bool g_poolFromGlobal = false;
TexturePool* g_poolRecord = nullptr;  // null while no pool exists
// Slots are reused in place, so a TexturePage pointer kept after its page is freed may later show
// another page.
TexturePage g_pages[kMaxPages];
TexturePageList g_lists[kMaxPageLists];
int32_t g_listCount = 0;

uint32_t g_convert = 0;
bool g_halfSize = false;
bool g_convert32 = false;

struct CachedConversion {
  uint32_t name, code;
  SHAPE* shape;
};
// Conversions made for in-place pages. Such a page points straight at the converted image, so
// these stay until SGSM_resetTexturePages, unlike g_temporary, which is emptied at the end of each
// build.
CachedConversion g_cache[kMaxCachedConversions];
int32_t g_cacheCount = 0;
SHAPE* g_temporary[kMaxTemporaryConversions];
int32_t g_temporaryCount = 0;

SGSM_STRINGRENDERFN g_stringRenderer = nullptr;

// Gives the bits per pixel and, for the indexed types 121 and 123, the bits per palette entry. A
// result of 0 marks a type SGSM_allocShape refuses; the font types 48 to 50 are not here because
// allocPackedFontImage sizes them itself.
int32_t bitsForType(int type, int* paletteBits) {
  *paletteBits = 0;
  switch (type) {
    case 3: case 19: case 20: case 109: case 120: case 126: return 16;
    case 100: return 8;
    case 121: *paletteBits = 32; return 4;
    case 123: *paletteBits = 32; return 8;
    case 125: return 32;
    default: return 0;
  }
}

// Rounds the base-2 logarithm down, giving the number of levels below the top until the shorter
// side is 1: 64 gives 6, 8 gives 3, and 1 or less gives 0.
int ilog2(int n) {
  int r = 0;
  while (n > 1) n >>= 1, ++r;
  return r;
}

void freeShapeBlock(SHAPE* s) {
  if (s) SHAPE_free(s);
}

void keepTemporary(SHAPE* s) {
  if (!s) return;
  if (g_temporaryCount < kMaxTemporaryConversions) g_temporary[g_temporaryCount++] = s;
  else freeShapeBlock(s);  // never reached with the limits on pages and shapes
}

void freeTemporaries() {
  for (int32_t i = 0; i < g_temporaryCount; ++i) freeShapeBlock(g_temporary[i]);
  g_temporaryCount = 0;
}

SHAPE* cached(uint32_t name, uint32_t code) {
  for (int32_t i = 0; i < g_cacheCount; ++i)
    if (g_cache[i].name == name && g_cache[i].code == code) return g_cache[i].shape;
  return nullptr;
}

// Keeps a conversion of an in-place page, which lives as long as the pages; false (the conversion freed)
// when the cache is full, and the page keeps the loaded shape.
bool keepCached(uint32_t name, uint32_t code, SHAPE* s) {
  if (g_cacheCount < kMaxCachedConversions) {
    g_cache[g_cacheCount++] = {name, code, s};
    return true;
  }
  SGR_printf("warning: the conversion cache is full; an in-place shape stays as loaded\n");
  freeShapeBlock(s);
  return false;
}

void freeCache() {
  for (int32_t i = 0; i < g_cacheCount; ++i) freeShapeBlock(g_cache[i].shape);
  g_cacheCount = 0;
}

uint32_t conversionFlagFor(int type) {
  switch (type) {
    case SHAPE_TYPE_DXT1: return SGR_CONVERT_DXT1;
    case SHAPE_TYPE_DXT3: return SGR_CONVERT_DXT3;
    case SHAPE_TYPE_DXT5: return SGR_CONVERT_DXT5;
    default: return 0;
  }
}

// A strict number: decimal, hexadecimal after "0x", octal after a leading 0; the whole token.
bool parseNumber(const char* token, uint32_t* out) {
  // An empty field is refused here, since strtoull would read it as 0 without complaint.
  if (!*token) return false;
  char* end = nullptr;
  // Base 0 picks the base from the prefix, so "010" is 8 and "017" is 15, while "08" stops at the
  // 8 and fails the end test. A number too long for 64 bits comes back as the largest value and is
  // caught by the 32-bit limit.
  const unsigned long long v = std::strtoull(token, &end, 0);
  if (*end != 0 || token[0] == '-' || token[0] == '+' || v > 0xFFFFFFFFull) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

void shapeName(uint32_t code, char out[5]) { FourCCText(code, out); }

// The prepared image of a taken shape (converted or halved as the settings say); owned elsewhere.
SHAPE* prepare(SHAPE* shape, uint32_t name, const PageLayout& layout) {
  // Each step below replaces the image only when it succeeds, so a failed conversion passes on the
  // image from the step before and the result is never null for a shape that is not null.
  SHAPE* image = shape;
  const int type = SHAPE_type(image) & 0x7F;
  const bool inPlace = layout.mode == 2;
  // Block-compressed shapes go through 32-bit colour to 16-bit 1555. For an in-place page an
  // earlier result is looked up first, so building the same page again does not use another cache
  // entry.
  if (uint32_t flag = conversionFlagFor(type); flag && (g_convert & flag)) {
    SHAPE* done = inPlace ? cached(name, layout.code) : nullptr;
    if (!done) {
      SHAPE* wide = SHAPE_convert(image, SHAPE_TYPE_ARGB8888);
      SHAPE* narrow = wide ? SHAPE_convert(wide, SHAPE_TYPE_ARGB1555) : nullptr;
      freeShapeBlock(wide);
      done = narrow;
      if (done) {
        if (!inPlace) keepTemporary(done);
        else if (!keepCached(name, layout.code, done)) done = nullptr;
      }
    }
    if (done) image = done;
  }
  // An in-place page uses its shape as the whole image, so it is never halved. A DXT1 shape is
  // halved only when it has levels below the top.
  if (g_halfSize && !inPlace) {
    const bool dxt1 = (SHAPE_type(image) & 0x7F) == SHAPE_TYPE_DXT1;
    if (!dxt1 || SHAPE_mipcount(image) > 0) {
      if (SHAPE* half = SHAPE_halfsize(image)) {
        keepTemporary(half);
        image = half;
      }
    }
  }
  // This looks at the type left by the steps above, so a compressed shape already turned into 1555
  // is not converted a second time.
  if (g_convert32 && (SHAPE_type(image) & 0x7F) == SHAPE_TYPE_ARGB8888) {
    // The altered name gives this conversion a cache key of its own, apart from the one the
    // compressed conversion uses for the same shape and page.
    SHAPE* done = inPlace ? cached(name ^ 0x34343434u, layout.code) : nullptr;
    if (!done) {
      done = SHAPE_convert(image, SHAPE_TYPE_ARGB4444);
      if (done) {
        if (!inPlace) keepTemporary(done);
        else if (!keepCached(name ^ 0x34343434u, layout.code, done)) done = nullptr;
      }
    }
    if (done) image = done;
  }
  return image;
}

// One shape gathered for the page being built. The original is the shape in the loaded file and
// the image is what prepare made of it, often the same pointer. Both are null for a shape carried
// over from the old page, whose pixels are already in the old image.
struct Taken {
  uint32_t name, contentId;
  SHAPE* image;
  SHAPE* original;
};

// Copies a shape into the page image at its own position, clipped to the page.
void compose(SHAPE* page, const SHAPE* source) {
  const SHAPE* src = source;
  SHAPE* converted = nullptr;
  if ((SHAPE_type(src) & 0x7F) != (SHAPE_type(page) & 0x7F)) {
    converted = SHAPE_convert(src, SHAPE_type(page) & 0x7F);
    if (!converted) {
      SGR_printf("warning: a shape of type %d does not fit a page of type %d\n", SHAPE_type(src), SHAPE_type(page));
      return;
    }
    src = converted;
  }
  // The position comes from the source as passed in, not from the converted copy, while the size
  // comes from the copy that is actually read.
  const int x0 = SHAPE_xpos(source), y0 = SHAPE_ypos(source);
  const int w = SHAPE_width(src), h = SHAPE_height(src);
  const int pw = SHAPE_width(page), ph = SHAPE_height(page);
  const int bits = SHAPE_bitsperpixel(page);
  for (int y = 0; y < h; ++y) {
    const int ty = y0 + y;
    if (ty < 0 || ty >= ph) continue;
    // Clips the columns to the page. On a page 16 wide, an 8-wide shape at x 12 copies columns 0
    // to 3, and one at x -3 starts at column 3.
    const int from = std::max(0, -x0), to = std::min(w, pw - x0);
    if (from >= to) continue;
    // Rows can be copied as bytes only when a pixel fills whole bytes and both images are stored
    // row by row. Four-bit and swizzled images go pixel by pixel. Either way only the top level is
    // written, so the caller must make the mip levels afterwards.
    if (bits % 8 == 0 && !SHAPE_isswizzled(page) && !SHAPE_isswizzled(src)) {
      std::memcpy(SHAPE_pixeladdr(page, x0 + from, ty, 0), SHAPE_pixeladdr(src, from, y, 0),
                  static_cast<size_t>(to - from) * static_cast<size_t>(bits / 8));
    } else {
      for (int x = from; x < to; ++x) SHAPE_setpixel(page, x0 + x, ty, 0, SHAPE_getpixel(src, x, y, 0));
    }
  }
  freeShapeBlock(converted);
}

// Compares entries position by position, so both sides must be in the same order; buildPages sorts
// new shapes by name for this reason. Equal nonzero content ids are taken as equal pixels without
// looking at them.
bool samePage(const TexturePage& page, uint32_t code, int32_t mode, const Taken* taken, int32_t count) {
  if (!page.inUse || page.code != code || page.mode != mode || page.entryCount != count) return false;
  for (int32_t i = 0; i < count; ++i) {
    const TexturePage::Entry& e = page.entries[i];
    if (e.name != taken[i].name) return false;
    // An id of 0 says nothing about the contents, so the entry matches only when the page's image
    // is this very shape or its prepared form. That can hold for an in-place page, but not for a
    // composite page, which has an image of its own.
    if (e.contentId == 0 || taken[i].contentId == 0) {
      if (taken[i].image != page.image && taken[i].original != page.image) return false;
    } else if (e.contentId != taken[i].contentId) {
      return false;
    }
  }
  return true;
}

TexturePage* findSharedPage(uint32_t code, int32_t mode, const Taken* taken, int32_t count) {
  for (TexturePage& page : g_pages)
    if (samePage(page, code, mode, taken, count)) return &page;
  return nullptr;
}

// The TAR is made from the page's image, so it is dropped whenever that image is replaced or given
// up; SGSM_getPageTAR makes a new one when next asked.
void dropPageTexture(TexturePage* page) {
  if (page->texture) QVGL::Delete(page->texture);
  page->texture = nullptr;
}

// The pool block a shape of bytes takes, with its pixels on a 128-byte boundary.
SHAPE* poolShape(size_t bytes, TexturePage* owner) {
  // The offset of 16 is the shape's header, so it is the pixels behind the header that land on the
  // boundary, not the block itself.
  void* block = SGSM_allocFromPool(bytes, 128, 16);
  if (!block) return nullptr;
  if (owner) {
    owner->block = static_cast<uint8_t*>(block);
    owner->imageBytes = bytes;
  }
  return static_cast<SHAPE*>(block);
}

bool walkOk(const LoadedShapeFile& f) {
  char why[128] = "";
  if (!f.data || !SHAPE_checkfile(f.data, f.size, why, sizeof why)) {
    SGR_printf("warning: shape file refused: %s\n", why[0] ? why : "no data");
    return false;
  }
  return true;
}

bool layoutOf(const SHAPE* shape, uint32_t name, PageLayout* layout) {
  const uint8_t* text = SHAPE_findcomment(shape);
  if (!text) return false;
  uint32_t length = 0;
  // The comment's length is stored in the four bytes before its text. Comments that do not begin
  // with TXLY are passed over in silence; only a malformed TXLY comment is reported.
  std::memcpy(&length, text - 4, 4);
  if (length < 4 || std::memcmp(text, "TXLY", 4) != 0) return false;
  if (!SGSM_parsePageLayout(reinterpret_cast<const char*>(text), length, layout)) {
    char n[5];
    shapeName(name, n);
    SGR_printf("warning: shape '%s' has a bad TXLY comment and is left out\n", n);
    return false;
  }
  return true;
}

// Builds (or, with a list to update, swaps in) every page the files describe.
void buildPages(TexturePageList* list, uint32_t owner, int32_t fileCount, const LoadedShapeFile* files,
                ModelInstance* instance, bool swap) {
  // Page codes already dealt with. Each pass of the outer loop takes the first code not in here,
  // gathers that page's shapes from all the files, and the loop ends when a pass finds no new
  // code.
  uint32_t handled[kMaxPages];
  int32_t handledCount = 0;
  bool validFile[64] = {};
  // At most 64 files are read; later ones are ignored. Each file is checked once before any pass,
  // and a refused file is skipped as a whole while the others still count.
  const int32_t files64 = std::min<int32_t>(fileCount, 64);
  for (int32_t f = 0; f < files64; ++f) validFile[f] = walkOk(files[f]);
  for (;;) {
    PageLayout layout{};
    bool found = false;
    Taken taken[kMaxPageEntries];
    int32_t count = 0;
    const LoadedShapeFile* firstFile = nullptr;
    SHAPE* firstShape = nullptr;
    SHAPE* firstImage = nullptr;
    for (int32_t f = 0; f < files64; ++f) {
      if (!validFile[f]) continue;
      const uint32_t entries = SHAPE_getentrycount(files[f].data);
      for (uint32_t e = 0; e < entries; ++e) {
        SHAPE* shape = SHAPE_getentry(files[f].data, e);
        uint32_t name = 0;
        SHAPE_getentryname(files[f].data, e, &name);
        // The name is read as raw bytes in file order; the swap puts the first character in the
        // high byte, as FourCC does, so names can be compared with codes and sorted
        // alphabetically.
        name = __builtin_bswap32(name);
        PageLayout l{};
        if (!shape || !layoutOf(shape, name, &l)) continue;
        if (!found) {
          if (std::find(handled, handled + handledCount, l.code) != handled + handledCount) continue;
          found = true;
          // The first shape found for a code decides the mode, size and mip flag for the whole
          // page. Later shapes with that code add only their name, content id and image, whatever
          // else their comments say.
          layout = l;
          layout.contentId = 0;
          firstFile = &files[f];
          firstShape = shape;
          // The code is recorded before anything below can fail, so a page that gets no slot or no
          // room is not tried again in the next pass.
          if (handledCount < kMaxPages) handled[handledCount++] = l.code;
        } else if (l.code != layout.code) {
          continue;
        }
        if (count == kMaxPageEntries) {
          char n[5];
          shapeName(layout.code, n);
          SGR_printf("warning: page '%s' holds %d shapes already\n", n, kMaxPageEntries);
          continue;
        }
        // Every shape of the page is prepared as the page's mode says (an in-place page is never halved).
        PageLayout forPage = layout;
        forPage.contentId = l.contentId;
        SHAPE* image = prepare(shape, name, forPage);
        // Remembered apart from the taken array because sorting moves the shapes. With "aaaa" and
        // then "zzzz" in a file, "zzzz" sorts to the front, yet an in-place or whole-file page
        // must still use "aaaa".
        if (shape == firstShape) firstImage = image;
        taken[count++] = {name, l.contentId, image, shape};
      }
    }
    if (!found) break;
    if (count == 0) continue;
    // Names go in descending order so that the same shapes in another file order still match an
    // existing page. The stable sort keeps shapes of equal name in file order.
    std::stable_sort(taken, taken + count, [](const Taken& a, const Taken& b) { return a.name > b.name; });

    TexturePage* old = nullptr;
    int32_t oldIndex = -1;
    if (swap && list) {
      for (int32_t i = 0; i < list->count; ++i)
        if (list->pages[i]->code == layout.code) old = list->pages[i], oldIndex = i;
      if (!old)
        SGR_printf(
            "\nWARNING: Swap semantics is not completely legal between the old page and the new page.\nA new texture "
            "will be created to hold shapes from the texture being swapped in.\n");
    }
    // A swap keeps the old page's shapes that the new files do not bring, in their place: they are listed
    // after the new ones, and their pixels come from the old image (so a composite page carries them only
    // when the old image has the new page's size and type).
    const SHAPE* carriedImage = nullptr;
    if (old && old->mode == layout.mode && layout.mode != 2 && old->image) {
      const int levels = layout.mipmaps ? ilog2(std::min(layout.width, layout.height)) : 0;
      // A whole-file page takes just one shape as its image, so for it the old names are only
      // listed and no size has to match. A composite page must agree in size, type and number of
      // levels, because the old image is either drawn over or copied byte for byte.
      const bool fits = layout.mode == 1 ||
                        (SHAPE_width(old->image) == layout.width && SHAPE_height(old->image) == layout.height &&
                         (SHAPE_type(old->image) & 0x7F) == (SHAPE_type(taken[0].image) & 0x7F) &&
                         SHAPE_mipcount(old->image) == levels);
      if (fits) {
        carriedImage = old->image;
        // Only the names brought by the new files are compared. The fixed bound keeps the entries
        // appended in this loop from being tested against each other.
        const int32_t fresh = count;
        for (int32_t e = 0; e < old->entryCount; ++e) {
          const TexturePage::Entry& kept = old->entries[e];
          bool brought = false;
          for (int32_t i = 0; i < fresh && !brought; ++i) brought = taken[i].name == kept.name;
          if (brought) continue;
          if (count == kMaxPageEntries) break;
          taken[count++] = {kept.name, kept.contentId, nullptr, nullptr};
        }
      } else {
        char n[5];
        shapeName(layout.code, n);
        SGR_printf("warning: page '%s' changes its size or type; the shapes it had are not carried over\n", n);
      }
    }

    // In a swap this can find the old page itself, when the files bring the same names and ids.
    // Its count then goes up here and down again at the end, so it stays as it was.
    TexturePage* page = findSharedPage(layout.code, layout.mode, taken, count);
    // Whether the old page takes the new shapes itself: held by this list alone, it is not needed as it
    // was, so its pool block is used again instead of a new one.
    bool reused = false;
    if (page) {
      ++page->references;
    } else if (old && old->references == 1 && old->mode == layout.mode && layout.mode != 2 && old->ownsPoolMemory &&
               old->block) {
      // The new shapes are drawn straight over the old image and the kept ones are left where they
      // are, so no pool memory is taken. Textures are detached first, and the page's TAR dropped,
      // because the pixels under them change.
      if (layout.mode == 0 && carriedImage == old->image) {
        SGSM_detachAllTextures();
        dropPageTexture(old);
        for (int32_t i = 0; i < count; ++i)
          if (taken[i].image) compose(old->image, taken[i].image);
        SGSM_generateMipmaps(old->image);
        SGSM_reattachAllTextures();
        page = old;
        reused = true;
      } else if (layout.mode == 1) {
        // Detached before the attempt, since a successful one overwrites the image. When the new
        // chain does not fit, the old page is unchanged and a new page is made below.
        SGSM_detachAllTextures();
        if (SGSM_reusePageImage(old, firstImage ? firstImage : firstShape)) {
          page = old;
          reused = true;
        }
        SGSM_reattachAllTextures();
      }
      if (reused) {
        for (int32_t i = 0; i < count; ++i) page->entries[i] = {taken[i].name, taken[i].contentId};
        page->entryCount = count;
      }
    }
    if (!page) {
      page = SGSM_newPage(layout.code, owner);
      if (!page) {
        char tag[5];
        shapeName(owner, tag);
        SGR_printf("error: no free texture page for object '%s'\n", tag);
        continue;
      }
      page->mode = layout.mode;
      // An in-place page points into the loaded file or at its cached conversion and takes nothing
      // from the pool. The file's memory must therefore stay valid, at the same address, for as
      // long as the page is used.
      if (layout.mode == 2) {
        page->ownsPoolMemory = false;
        // The loaded file's first shape of the page, or its kept conversion.
        page->image = firstImage ? firstImage : firstShape;
        (void)firstFile;
      } else if (layout.mode == 1) {
        const SHAPE* chain = firstImage ? firstImage : firstShape;
        const uint64_t bytes = SHAPE_chainsize(chain);
        SHAPE* copy = bytes ? poolShape(bytes, page) : nullptr;
        if (copy) SHAPE_copychain(copy, chain);
        page->image = copy;
      } else {
        // A level count of -1 asks SGSM_allocShape for the full chain, the same number that the
        // check for carried shapes works out: 6 for a page of 256 x 64.
        const int levels = layout.mipmaps ? -1 : 0;
        const int type = SHAPE_type(taken[0].image) & 0x7F;
        page->image = SGSM_allocShape(layout.width, layout.height, type, levels);
        if (page->image) {
          // SGSM_allocShape took the block; the page owns it.
          page->block = reinterpret_cast<uint8_t*>(page->image);
          // The cursor stands just past the block that was allocated a moment ago, so the
          // difference is the block's size. This must be read before anything else is taken from
          // the pool.
          page->imageBytes = g_pool.cursor - page->block;
        }
      }
      // With no image the slot is handed back, so the count of free pages is as before, and the
      // build goes on with the next code.
      if (!page->image) {
        char tag[5], code[5];
        shapeName(owner, tag);
        shapeName(layout.code, code);
        SGR_printf("error: the texture pool has no room for page '%s' of object '%s'\n", code, tag);
        page->inUse = false;
        page->references = 0;
        page->ownsPoolMemory = false;
        continue;
      }
      if (layout.mode == 0) {
        // The old page's image, still in use elsewhere, is copied whole: its kept shapes stay in place.
        if (carriedImage)
          std::memcpy(SHAPE_pixeladdr(page->image, 0, 0, 0), SHAPE_pixeladdr(carriedImage, 0, 0, 0),
                      static_cast<size_t>(SHAPE_imagesize(layout.width, layout.height, SHAPE_bitsperpixel(page->image),
                                                          SHAPE_mipcount(page->image))));
        for (int32_t i = 0; i < count; ++i)
          if (taken[i].image) compose(page->image, taken[i].image);
        SGSM_generateMipmaps(page->image);
      }
      for (int32_t i = 0; i < count; ++i) page->entries[i] = {taken[i].name, taken[i].contentId};
      page->entryCount = count;
    }

    if (!list) continue;
    // The list and the instance are pointed at the new page before the old one can be freed.
    // SGSM_freePage removes the freed page from both, so the other order would take out the entry
    // and shift the ones after it. Freeing may also move the new page's image, which SGSM_freePage
    // corrects.
    if (old) {
      list->pages[oldIndex] = page;
      if (instance)
        for (int32_t i = 0; i < instance->pageCount; ++i)
          if (instance->pages[i] == old) instance->pages[i] = page;
      if (old != page && --old->references <= 0) SGSM_freePage(old);
      else if (old == page && !reused) --page->references;
    } else if (list->count < kMaxPagesPerList) {
      list->pages[list->count++] = page;
      if (swap && instance) SGSM_attachTexturePage(instance, page);
    }
  }
  // Only now are the temporary conversions unused: composite and whole-file pages have copied
  // their pixels, and in-place pages never point at one.
  freeTemporaries();
  if (instance) SGSM_attachInstancePages(instance);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// The pool

void SGSM_createTexturePool(int32_t sizeClass) {
  SGSM_createTexturePoolOfSize(sizeClass == 0 ? kFrontEndPoolBytes : kMatchPoolBytes);
}

void SGSM_createTexturePoolOfSize(size_t bytes) {
  // An existing pool is destroyed first, which also clears all pages and lists, so changing the
  // size gives up everything built so far.
  if (g_poolRecord) SGSM_destroyTexturePool();
  void* block = nullptr;
  g_poolFromGlobal = false;
  if (System::GlobalAllocator())
    block = System::AllocTagged("SGSM::sys-mempool", "sgr memory pool", bytes, 0, 128, 0);
  // Without a block from the global allocator the C library provides one. aligned_alloc is given a
  // multiple of the alignment, so 1000 bytes become 1024, but the pool still ends at the size
  // asked for.
  if (block) g_poolFromGlobal = true;
  else block = std::aligned_alloc(128, (bytes + 127) & ~static_cast<size_t>(127));
  if (!block) {
    SGR_printf("error: the texture pool of %zu bytes cannot be had\n", bytes);
    return;
  }
  g_pool.start = g_pool.cursor = static_cast<uint8_t*>(block);
  g_pool.end = g_pool.start + bytes;
  g_pool.used = 0;
  g_pool.size = bytes;
  g_poolRecord = &g_pool;
}

void SGSM_destroyTexturePool() {
  // Pages go first, because their TARs and cached conversions must be released while the pool
  // memory still exists.
  SGSM_resetTexturePages();
  if (g_pool.start) {
    if (g_poolFromGlobal) System::GlobalAllocator()->Free(g_pool.start);
    else std::free(g_pool.start);
  }
  g_pool = TexturePool{};
  g_poolRecord = nullptr;
}

const TexturePool* SGSM_getTexturePool() { return g_poolRecord; }

// Empties the pool at once, without compacting page by page, and whatever the reference counts
// say. Earlier page and list pointers then refer to blank slots that later builds fill again. This
// is also the only place where page lists are given back.
void SGSM_resetTexturePages() {
  for (TexturePage& page : g_pages) {
    // The TAR has to go before the slot is blanked, or its pointer would be lost.
    dropPageTexture(&page);
    page = TexturePage{};
  }
  for (TexturePageList& list : g_lists) list = TexturePageList{};
  g_listCount = 0;
  g_pool.cursor = g_pool.start;
  g_pool.used = 0;
  SGR_releaseScreenGrab();
  freeCache();
  freeTemporaries();
}

// Hands out memory from the cursor upward so that the address plus the offset is aligned. With the
// cursor at 3, alignment 128 and offset 16, the block starts at 112 and byte 128 is the aligned
// one. Padding counts as used, which keeps the used size equal to the cursor's distance from the
// start.
void* SGSM_allocFromPool(size_t size, size_t alignment, size_t offset) {
  if (!g_poolRecord) return nullptr;
  if (alignment == 0) alignment = 1;
  const uintptr_t cursor = reinterpret_cast<uintptr_t>(g_pool.cursor);
  const uintptr_t misalign = (cursor + offset) % alignment;
  const uintptr_t p = cursor + (misalign ? alignment - misalign : 0);
  // The size is compared with the room that is left, not added to the address, so a huge request
  // cannot wrap round. A refused request changes nothing.
  if (p > reinterpret_cast<uintptr_t>(g_pool.end) || size > reinterpret_cast<uintptr_t>(g_pool.end) - p) return nullptr;
  g_pool.used += (p - cursor) + size;
  g_pool.cursor = reinterpret_cast<uint8_t*>(p + size);
  return reinterpret_cast<void*>(p);
}

SHAPE* SGSM_allocShape(int width, int height, int type, int mipLevels) {
  int paletteBits = 0;
  const int bits = bitsForType(type, &paletteBits);
  if (bits == 0) {
    SGR_printf("error: unknown shape type '%d'\n", type);
    return nullptr;
  }
  if (width <= 0 || height <= 0) return nullptr;
  // A negative count means a full chain, down to where the shorter side is 1: 32 x 8 gets 3
  // levels.
  const int levels = mipLevels < 0 ? ilog2(std::min(width, height)) : mipLevels;
  const uint64_t bytes = SHAPE_size(width, height, bits, paletteBits, levels, 0, 0);
  if (bytes == 0) return nullptr;
  SHAPE* shape = static_cast<SHAPE*>(SGSM_allocFromPool(static_cast<size_t>(bytes), 128, 16));
  if (!shape) return nullptr;
  SHAPE_init(shape, width, height, bits, paletteBits, levels, 0, 0);
  SHAPE_settype(shape, type);
  return shape;
}

// The copy belongs to no page, so compaction does not track it; its space comes back when the pool
// is rewound or reset.
SHAPE* SGSM_copyShapeToPool(const SHAPE* chain) {
  if (!chain) return nullptr;
  const uint64_t bytes = SHAPE_chainsize(chain);
  if (bytes == 0) return nullptr;
  SHAPE* copy = static_cast<SHAPE*>(SGSM_allocFromPool(static_cast<size_t>(bytes), 128, 16));
  if (copy) SHAPE_copychain(copy, chain);
  return copy;
}

// Fills each level from the one above it, so the top level must be complete before the call.
// Swizzled shapes and shapes without lower levels are left alone.
void SGSM_generateMipmaps(SHAPE* shape) {
  if (!shape || SHAPE_isswizzled(shape)) return;
  const int type = SHAPE_type(shape) & 0x7F;
  const int levels = SHAPE_mipcount(shape);
  if (levels == 0) return;
  const bool paletted = type == 2 || type == 25 || type == 123;
  if (paletted) SGR_printf("warning: mipmapping paletted shape, results probably wont be very good\n");
  // Averages one channel of four pixels and puts it back in place, rounding down. Red values 0, 1,
  // 4 and 5 give 10 / 4 = 2. Working channel by channel keeps a carry from spilling into the next
  // one.
  auto average = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d, int shift, uint32_t mask) {
    return ((((a >> shift) & mask) + ((b >> shift) & mask) + ((c >> shift) & mask) + ((d >> shift) & mask)) / 4) << shift;
  };
  int w = SHAPE_width(shape), h = SHAPE_height(shape);
  for (int level = 0; level < levels; ++level) {
    // The shorter side stays at 1 once it gets there while the other goes on halving, and the
    // clamps below then read the single row or column twice.
    const int nw = std::max(1, w >> 1), nh = std::max(1, h >> 1);
    for (int y = 0; y < nh; ++y)
      for (int x = 0; x < nw; ++x) {
        // The 2 x 2 block, clamped inside a level of one row or column; every row is read at the
        // level's own row pitch, so an odd width reads its rows where they are.
        const int x0 = std::min(2 * x, w - 1), x1 = std::min(2 * x + 1, w - 1);
        const int y0 = std::min(2 * y, h - 1), y1 = std::min(2 * y + 1, h - 1);
        const uint32_t a = SHAPE_getpixel(shape, x0, y0, level), b = SHAPE_getpixel(shape, x1, y0, level);
        const uint32_t c = SHAPE_getpixel(shape, x0, y1, level), d = SHAPE_getpixel(shape, x1, y1, level);
        uint32_t v = 0;
        switch (type) {
          case 3: case 126:
            v = average(a, b, c, d, 0, 31) | average(a, b, c, d, 5, 31) | average(a, b, c, d, 10, 31) |
                average(a, b, c, d, 15, 1);
            break;
          case 5: case 22: case 125:
            v = average(a, b, c, d, 0, 255) | average(a, b, c, d, 8, 255) | average(a, b, c, d, 16, 255) |
                average(a, b, c, d, 24, 255);
            break;
          case 109:
            v = average(a, b, c, d, 0, 15) | average(a, b, c, d, 4, 15) | average(a, b, c, d, 8, 15) |
                average(a, b, c, d, 12, 15);
            break;
          case 20: case 120:
            v = average(a, b, c, d, 0, 31) | average(a, b, c, d, 5, 63) | average(a, b, c, d, 11, 31);
            break;
          case 100:
            v = average(a, b, c, d, 0, 255);
            break;
          case 1: case 24: case 121:
            v = average(a, b, c, d, 0, 15);
            break;
          case 2: case 25: case 123:
            // Indices cannot be averaged into a meaningful colour, so the top left pixel of the
            // block stands for all four.
            v = a;
            break;
          default:
            return;
        }
        SHAPE_setpixel(shape, x, y, level + 1, v);
      }
    w = nw, h = nh;
  }
}

// ---------------------------------------------------------------------------------------------------
// Pages

bool SGSM_parsePageLayout(const char* comment, size_t length, PageLayout* out) {
  char text[128];
  if (!comment || length == 0 || length >= sizeof text) return false;
  std::memcpy(text, comment, length);
  text[length] = 0;
  const char* tokens[8];
  int n = 0;
  char* cursor = text;
  for (;;) {
    if (n == 8) return false;
    tokens[n++] = cursor;
    // Cutting at each comma by hand keeps empty fields as empty tokens, which then fail, where
    // strtok would merge neighbouring commas and shift the fields.
    char* comma = std::strchr(cursor, ',');
    if (!comma) break;
    *comma = 0;
    cursor = comma + 1;
  }
  if (n != 7 || std::strcmp(tokens[0], "TXLY") != 0 || std::strlen(tokens[1]) != 4) return false;
  uint32_t mode = 0, mip = 0, width = 0, height = 0, id = 0;
  if (!parseNumber(tokens[2], &mode) || mode > 2 || !parseNumber(tokens[3], &mip) || !parseNumber(tokens[4], &width) ||
      !parseNumber(tokens[5], &height) || !parseNumber(tokens[6], &id))
    return false;
  if (width == 0 || height == 0 || width > 4096 || height > 4096) return false;
  out->code = FourCC(tokens[1]);
  out->mode = static_cast<int32_t>(mode);
  out->mipmaps = mip != 0;
  out->width = static_cast<int32_t>(width);
  out->height = static_cast<int32_t>(height);
  out->contentId = id;
  return true;
}

TexturePageList* SGSM_buildTexturePage(uint32_t listTag, uint32_t owner, int32_t fileCount,
                                       const LoadedShapeFile* files) {
  // Slots are handed out in order and a list with no pages still uses one. Null means that no slot
  // was left; a build that finds nothing returns an empty list.
  if (g_listCount >= kMaxPageLists) {
    SGR_printf("error: all %d texture page lists are in use\n", kMaxPageLists);
    return nullptr;
  }
  TexturePageList* list = &g_lists[g_listCount++];
  *list = TexturePageList{};
  list->tag = listTag;
  buildPages(list, owner, fileCount, files, nullptr, false);
  if (list->count == 0) {
    char tag[5];
    FourCCText(listTag, tag);
    SGR_printf("ERROR: no texture pages created in '%s'\n", tag);
  }
  return list;
}

void SGSM_updateTexturePage(TexturePageList* list, int32_t fileCount, const LoadedShapeFile* files,
                            ModelInstance* instance) {
  if (!list) return;
  // The owner is used for new pages and for messages. It comes from the list's first page, and is
  // 0 when the list is empty.
  uint32_t owner = list->count > 0 ? list->pages[0]->owner : 0;
  buildPages(list, owner, fileCount, files, instance, true);
}

TexturePage* SGSM_getPageTexture(TexturePageList* list, uint32_t code) {
  if (!list) return nullptr;
  for (int32_t i = 0; i < list->count; ++i)
    if (list->pages[i]->code == code) return list->pages[i];
  return nullptr;
}

TexturePage* SGSM_getPage(TexturePageList* list, int32_t index) {
  return list && index >= 0 && index < list->count ? list->pages[index] : nullptr;
}

int32_t SGSM_getPageCount(const TexturePageList* list) { return list ? list->count : 0; }

TexturePage* SGSM_newPage(uint32_t code, uint32_t owner) {
  for (TexturePage& page : g_pages) {
    if (page.inUse) continue;
    page = TexturePage{};
    page.code = code;
    page.owner = owner;
    page.inUse = true;
    // The new page starts with one reference, held by whoever asked for it. It is marked as owning
    // pool memory, but has no block until the caller sets one, and an in-place page clears the
    // mark.
    page.references = 1;
    page.ownsPoolMemory = true;
    return &page;
  }
  return nullptr;
}

int32_t SGSM_getFreePageCount() {
  int32_t n = 0;
  for (const TexturePage& page : g_pages) n += page.inUse ? 0 : 1;
  return n;
}

// Frees the page whatever its reference count, so callers that share pages must count down first.
// Lists and instances drop it, then its pool space is closed up, which can change the image
// address of every page above it.
void SGSM_freePage(TexturePage* page) {
  if (!page || !page->inUse) return;
  page->inUse = false;
  page->references = 0;
  dropPageTexture(page);
  // Lists still naming the page forget it.
  for (int32_t l = 0; l < g_listCount; ++l) {
    TexturePageList& list = g_lists[l];
    int32_t n = 0;
    for (int32_t i = 0; i < list.count; ++i)
      if (list.pages[i] != page) list.pages[n++] = list.pages[i];
    list.count = n;
  }
  for (int32_t i = 0; i < SGSM_getInstanceCount(); ++i) {
    ModelInstance* instance = SGSM_getInstanceAt(i);
    int32_t n = 0;
    for (int32_t p = 0; p < instance->pageCount; ++p)
      if (instance->pages[p] != page) instance->pages[n++] = instance->pages[p];
    instance->pageCount = n;
  }
  // An in-place page has nothing in the pool, so no memory moves.
  if (!page->ownsPoolMemory || !page->block) return;
  uint8_t* freed = page->block;
  // Finds the lowest page block above the freed one. The space up to that block is closed,
  // including padding and anything in between that no page owns.
  TexturePage* above = nullptr;
  for (TexturePage& other : g_pages)
    if (other.inUse && other.ownsPoolMemory && other.block > freed && (!above || other.block < above->block))
      above = &other;
  SGSM_detachAllTextures();
  if (!above) {
    // No page lies above, so the cursor simply goes back to the start of the freed block.
    g_pool.used -= static_cast<size_t>(g_pool.cursor - freed);
    g_pool.cursor = freed;
  } else {
    uint8_t* from = above->block;
    // Blocks of pages are all allocated with the same alignment and offset, so the gap is a
    // multiple of 128 and moved pixels stay aligned. With a freed block at 112 and the next at
    // 1264 the gap is 1152, and a block at 2416 moves to 1264.
    const size_t gap = static_cast<size_t>(from - freed);
    const uint8_t* oldStart = from;
    const uint8_t* oldEnd = g_pool.cursor;
    std::memmove(freed, from, static_cast<size_t>(g_pool.cursor - from));
    g_pool.cursor -= gap;
    g_pool.used -= gap;
    for (TexturePage& other : g_pages)
      if (other.inUse && other.ownsPoolMemory && other.block >= from) {
        other.block -= gap;
        other.image = reinterpret_cast<SHAPE*>(reinterpret_cast<uint8_t*>(other.image) - gap);
      }
    // The draw arrays are given the range as it was before the move, because their pointers still
    // hold old addresses.
    SGRDA_relocateTextures(oldStart, oldEnd, -static_cast<ptrdiff_t>(gap));
    // Textures set on an instance's slots by hand (kit decals, numbers, faces) that lie in the moved
    // part of the pool move with it, or they would be bound again at their old place.
    for (int32_t i = 0; i < SGSM_getInstanceCount(); ++i) {
      ModelInstance* instance = SGSM_getInstanceAt(i);
      for (int32_t t = 0; t < instance->textureCount; ++t) {
        uint8_t* at = reinterpret_cast<uint8_t*>(instance->textures[t].texture);
        if (at >= oldStart && at < oldEnd) instance->textures[t].texture = reinterpret_cast<SHAPE*>(at - gap);
      }
    }
  }
  page->block = nullptr;
  page->image = nullptr;
  SGSM_reattachAllTextures();
}

// Copies a new chain over the page's image if it fits in the block. The recorded block size is
// kept even when the new chain is smaller, so a later chain up to the original size still fits.
// Textures must be detached by the caller.
bool SGSM_reusePageImage(TexturePage* page, const SHAPE* chain) {
  if (!page || !page->inUse || !chain || !page->ownsPoolMemory || !page->block || !page->image) return false;
  const uint64_t bytes = SHAPE_chainsize(chain);
  if (reinterpret_cast<uint8_t*>(page->image) < page->block) return false;
  const size_t room = page->imageBytes - static_cast<size_t>(reinterpret_cast<uint8_t*>(page->image) - page->block);
  if (bytes == 0 || bytes > room) return false;
  dropPageTexture(page);
  SHAPE_copychain(page->image, chain);
  return true;
}

TAR* SGSM_getPageTAR(TexturePage* page) {
  if (!page || !page->image) return nullptr;
  if (!page->texture) page->texture = TAR::CreateFromShape(page->image);
  return page->texture;
}

namespace {

// The font image of types 48 to 50: 8-bit indices (type 2) into a palette record of type 50, 64 x 4
// entries of 16 bits, each the colour at 4 bits a channel (blue in bits 0-3, green 4-7, red 8-11) under a
// 3-bit alpha (bits 12-14) that rises with the entry, 0 for entries 0-31 up to 7 for 224-255. The index
// image keeps a pixel type of its own so that shape readers never take it for a palette.
SHAPE* allocPackedFontImage(int width, int height, uint32_t colour, int mipLevels) {
  if (width <= 0 || height <= 0) return nullptr;
  const int levels = mipLevels < 0 ? ilog2(std::min(width, height)) : mipLevels;
  // The palette is requested at 15 bits an entry, then relabelled below as type 50 and 64 x 4. Its
  // 256 entries of two bytes fill 512 bytes behind the 16-byte header.
  const uint64_t bytes = SHAPE_size(width, height, 8, 15, levels, 0, 0);
  if (bytes == 0) return nullptr;
  SHAPE* shape = static_cast<SHAPE*>(SGSM_allocFromPool(static_cast<size_t>(bytes), 128, 16));
  if (!shape) return nullptr;
  SHAPE_init(shape, width, height, 8, 15, levels, 0, 0);
  SHAPE_settype(shape, 2);
  SHAPE* palette = const_cast<SHAPE*>(SHAPE_findpalette(shape));
  if (!palette || palette == shape) return shape;
  SHAPE_settype(palette, 50);
  SHAPE_setsize(palette, 64, 4);
  // Keeps the high four bits of each colour channel: 0x00336699 becomes 0x369. With the alpha
  // added, entry 32 is 0x1369 and entry 255 is 0x7369.
  const uint32_t rgb = ((colour >> 20) & 0xFu) << 8 | ((colour >> 12) & 0xFu) << 4 | ((colour >> 4) & 0xFu);
  uint8_t* entries = reinterpret_cast<uint8_t*>(palette) + 16;
  for (uint32_t k = 0; k < 256; ++k) {
    const uint16_t value = static_cast<uint16_t>((k >> 5) << 12 | rgb);
    std::memcpy(entries + 2 * k, &value, 2);
  }
  return shape;
}

}  // namespace

TexturePage* SGSM_createFontPage(TexturePageList* list, int width, int height, uint32_t colour, int type,
                                 int mipLevels, uint32_t owner) {
  TexturePage* page = SGSM_newPage(FourCC("font"), owner);
  if (!page) return nullptr;
  const bool packedPalette = type >= 48 && type <= 50;
  page->image = packedPalette ? allocPackedFontImage(width, height, colour, mipLevels)
                              : SGSM_allocShape(width, height, type, mipLevels);
  if (!page->image) {
    // Clearing the mark is enough to free the slot, since SGSM_newPage blanks it before its next
    // use.
    page->inUse = false;
    return nullptr;
  }
  page->block = reinterpret_cast<uint8_t*>(page->image);
  page->imageBytes = static_cast<size_t>(g_pool.cursor - page->block);
  if (type == 123 || type == 121) {
    const SHAPE* palette = SHAPE_findpalette(page->image);
    if (palette && palette != page->image) {
      uint8_t* entries = reinterpret_cast<uint8_t*>(const_cast<SHAPE*>(palette)) + 16;
      const int count = SHAPE_width(palette);
      for (int k = 0; k < count; ++k) {
        // Alpha rises by two for each entry and becomes fully opaque from entry 126: entry 10 has
        // 0x14, entry 125 has 0xFA and entry 126 has 0xFF. All entries share the colour, so the
        // index alone sets how solid a pixel is.
        const uint32_t alpha = 2 * k < 252 ? static_cast<uint32_t>(2 * k) : 255u;
        const uint32_t value = alpha << 24 | (colour & 0x00FFFFFFu);
        std::memcpy(entries + 4 * k, &value, 4);
      }
    }
  }
  if (list && list->count < kMaxPagesPerList) list->pages[list->count++] = page;
  return page;
}

TexturePage* SGSM_createFontPage4444(TexturePageList* list, int width, int height, uint32_t colour, int mipLevels,
                                     uint32_t owner) {
  return SGSM_createFontPage(list, width, height, colour, 109, mipLevels, owner);
}

bool SGSM_findSubImage(SHAPE* const* shape, const char* name, int* x, int* y, int* width, int* height) {
  const SHAPE* s = shape ? *shape : nullptr;
  if (!s || !name) return false;
  // The table's name word is a four-character code, the first character in the high byte, as the
  // overlay's sheets read it (RM2D_findRegion).
  const uint32_t key = FourCC(name);
  if (const uint8_t* table = SHAPE_findsubimages(s)) {
    uint32_t units = 0;
    std::memcpy(&units, table - 4, 4);
    // A record is 24 bytes and the stored count is in units of 8 bytes, three to a record. Two
    // records give 6 units, and a leftover part of a record is not read.
    for (uint32_t r = 0; r + 1 <= units / 3; ++r) {
      const uint8_t* record = table + 24 * static_cast<size_t>(r);
      uint32_t fields[6];
      std::memcpy(fields, record, sizeof fields);
      if (fields[0] != key) continue;
      if (x) *x = static_cast<int32_t>(fields[2]);
      if (y) *y = static_cast<int32_t>(fields[3]);
      if (width) *width = static_cast<int32_t>(fields[4]);
      if (height) *height = static_cast<int32_t>(fields[5]);
      return true;
    }
  }
  char code[5] = "????";
  for (const TexturePage& page : g_pages)
    if (page.inUse && page.image == s) FourCCText(page.code, code);
  SGR_printf("warning: couldn't find shape '%s' in texture '%s'\n", name, code);
  return false;
}

void SGSM_getShapeSize(SHAPE* const* shape, int* width, int* height) {
  const SHAPE* s = shape ? *shape : nullptr;
  if (width) *width = s ? SHAPE_width(s) : 0;
  if (height) *height = s ? SHAPE_height(s) : 0;
}

void SGSM_clearShape(SHAPE* shape, uint32_t colour) {
  if (!shape) return;
  // The colour is used only for type 109, where 0x00336699 becomes 0x0369 with alpha 0. Type 19
  // gets a fixed value and other types are filled with 0. Only the top level is written.
  const int type = SHAPE_type(shape) & 0x7F;
  uint32_t value = 0;
  if (type == 19) value = 0x00FF00FFu;
  else if (type == 109)
    value = ((colour >> 20) & 0xF) << 8 | ((colour >> 12) & 0xF) << 4 | ((colour >> 4) & 0xF);
  for (int y = 0; y < SHAPE_height(shape); ++y)
    for (int x = 0; x < SHAPE_width(shape); ++x) SHAPE_setpixel(shape, x, y, 0, value);
}

// ---------------------------------------------------------------------------------------------------
// Instances, textures and settings

void SGSM_attachInstancePages(ModelInstance* instance) {
  if (!instance) return;
  for (int32_t p = 0; p < instance->pageCount; ++p)
    for (int32_t i = 0; i < instance->partCount; ++i)
      if (instance->parts[i]->enabled) SGSM_bindPageTextures(instance->parts[i], instance->pages[p], nullptr);
  // Textures set by hand are bound after the pages, so they win when a slot has the same name as a
  // page. Parts that are not enabled are skipped in both passes.
  for (int32_t t = 0; t < instance->textureCount; ++t)
    for (int32_t i = 0; i < instance->partCount; ++i) {
      PartModel* part = instance->parts[i];
      if (!part->enabled || !part->model) continue;
      char name[5];
      FourCCText(instance->textures[t].slot, name);
      part->model->SetTexture(name, instance->textures[t].texture);
    }
}

void SGSM_detachInstanceTextures(ModelInstance* instance) {
  if (!instance) return;
  // Clears every part that has a model, enabled or not, so a part disabled since the last attach
  // does not keep an old address.
  for (int32_t i = 0; i < instance->partCount; ++i) {
    PartModel* part = instance->parts[i];
    if (!part->model) continue;
    char name[5];
    for (int32_t p = 0; p < instance->pageCount; ++p) {
      FourCCText(instance->pages[p]->code, name);
      part->model->SetTexture(name, nullptr);
    }
    for (int32_t t = 0; t < instance->textureCount; ++t) {
      FourCCText(instance->textures[t].slot, name);
      part->model->SetTexture(name, nullptr);
    }
  }
}

// Removes bindings that hold image addresses from models, the texture cache and the draw arrays.
// What the instances list is left in place, and SGSM_reattachAllTextures binds again from it.
void SGSM_detachAllTextures() {
  for (int32_t i = 0; i < SGSM_getInstanceCount(); ++i) SGSM_detachInstanceTextures(SGSM_getInstanceAt(i));
  SGR_clearTextureCache();
  SGRDA_detachAllTextures();
}

void SGSM_reattachAllTextures() {
  for (int32_t i = 0; i < SGSM_getInstanceCount(); ++i) SGSM_attachInstancePages(SGSM_getInstanceAt(i));
  SGRDA_reattachAllTextures();
}

// Clears the bindings of one image but leaves it in the instance's pages and texture slots, so the
// next attach binds it again.
void SGSM_unbindInstanceTexture(ModelInstance* instance, SHAPE* texture) {
  if (!instance || !texture) return;
  for (int32_t p = 0; p < instance->pageCount; ++p)
    if (instance->pages[p]->image == texture)
      for (int32_t i = 0; i < instance->partCount; ++i) {
        PartModel* part = instance->parts[i];
        if (!part->model) continue;
        char name[5];
        FourCCText(instance->pages[p]->code, name);
        part->model->SetTexture(name, nullptr);
      }
  for (int32_t t = 0; t < instance->textureCount; ++t)
    if (instance->textures[t].texture == texture)
      for (int32_t i = 0; i < instance->partCount; ++i) {
        PartModel* part = instance->parts[i];
        if (!part->model) continue;
        char name[5];
        FourCCText(instance->textures[t].slot, name);
        part->model->SetTexture(name, nullptr);
      }
}

namespace {
// A live TAR is an object outside the image (no bytes of the image are readable at it).
void setBias(void* data, size_t bytes, void* arg) {
  if (data && bytes == 0) static_cast<TAR*>(data)->SetLodBias(*static_cast<float*>(arg));
}
}  // namespace

void SGSM_setPartMipBias(PartModel* part, float bias) { SGSM_forEachEntry(part, "QVGL::TAR", setBias, &bias); }

void SGSM_requestPageScreenGrab() { SGR_requestScreenGrab(256, 256); }

// The conversion settings are read while a page is being built, so a change affects later builds
// and not the pages that exist.
void SGSM_setConversionFlag(uint32_t flag, bool on) {
  if (on) g_convert |= flag;
  else g_convert &= ~flag;
}
bool SGSM_getConversionFlag(uint32_t flag) { return (g_convert & flag) != 0; }
void SGSM_setHalfSizeTextures(bool on) { g_halfSize = on; }
bool SGSM_getHalfSizeTextures() { return g_halfSize; }
// The shell's switch for the renderer (small video memory, a card quirk or "HALFSIZE_TEXTURES") is the
// texture store's conversion setting.
void SGR_setHalfSizeTextures(int on) { SGSM_setHalfSizeTextures(on != 0); }
void SGSM_set32BitConversion(bool on) { g_convert32 = on; }

// ---------------------------------------------------------------------------------------------------
// Text into shapes

void SGSM_setStringRenderer(SGSM_STRINGRENDERFN renderer) { g_stringRenderer = renderer; }

bool SGSM_drawTextToShape(SHAPE* shape, const uint16_t* text, int size, int x, int y, int marginX, int marginY,
                          uint32_t, int fit) {
  if (!shape || !text || !g_stringRenderer) return false;
  // A size out of range becomes the smallest one and is not clamped to the nearest limit: 500 is
  // drawn at 3.
  if (size < 3 || size > 120) size = 3;
  const int w = SHAPE_width(shape), h = SHAPE_height(shape);
  if (w <= 0 || h <= 0) return false;
  uint8_t* buffer = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(w) * static_cast<size_t>(h), 1));
  if (!buffer) return false;
  // Text is centred only when both coordinates are -1. Text at a given position is drawn once, at
  // the size asked for, even if it does not fit.
  const bool centred = x == -1 && y == -1;
  int drawnW = 0, drawnH = 0;
  for (;;) {
    // Each try starts from an empty buffer, so pixels of a larger size do not show through the
    // smaller one.
    std::memset(buffer, 0, static_cast<size_t>(w) * static_cast<size_t>(h));
    // A first pass measures; centred text is placed from what it measured.
    g_stringRenderer(text, size, buffer, w, w, h, centred ? 0 : x, centred ? 0 : y, &drawnW, &drawnH);
    const bool fits = drawnW <= w - 2 * marginX && drawnH <= h - 2 * marginY;
    // Shrinks one step at a time until width and height both fit, or the size is 3. Four blocks
    // half as wide as the size, on a 32 x 16 shape, go from 20 to 17, which is 32 wide but 17
    // high, and stop at 16.
    if (!centred || fit != 1 || fits || size <= 3) break;
    --size;
  }
  if (centred) {
    // The measuring pass drew at the left edge, so the buffer is cleared and the text drawn again
    // in its place. Only the horizontal position is centred; the top is the margin.
    std::memset(buffer, 0, static_cast<size_t>(w) * static_cast<size_t>(h));
    g_stringRenderer(text, size, buffer, w, w, h, std::max(0, (w - drawnW) / 2), marginY, &drawnW, &drawnH);
  }
  const int type = SHAPE_type(shape) & 0x7F;
  for (int row = 0; row < h; ++row)
    for (int col = 0; col < w; ++col) {
      const uint8_t c = buffer[static_cast<size_t>(row) * static_cast<size_t>(w) + static_cast<size_t>(col)];
      uint32_t v;
      // Turns 8-bit coverage into the shape's own pixels: the high four bits for 4-bit types, the
      // value itself for 8-bit ones, and coverage as alpha over white for 125 and 109. Coverage
      // 0xF0 is stored as 0xF in a type 121 shape. In types not listed any coverage sets all bits.
      switch (type) {
        case 1: case 24: case 121: v = c >> 4; break;
        case 100: case 123: v = c; break;
        case 125: v = static_cast<uint32_t>(c) << 24 | 0x00FFFFFFu; break;
        case 109: v = static_cast<uint32_t>(c >> 4) << 12 | 0x0FFFu; break;
        default: v = c ? 0xFFFFFFFFu : 0u; break;
      }
      SHAPE_setpixel(shape, col, row, 0, v);
    }
  std::free(buffer);
  if (SHAPE_mipcount(shape) > 0 && (type == 123 || type == 121)) {
    // Coverage averages, not sampled indices: mip these as intensities.
    const int original = SHAPE_type(shape);
    // Type 123 is treated as 8-bit intensity for the moment, because SGSM_generateMipmaps would
    // otherwise pick one index from each block. Type 121 is already averaged. The full original
    // type value is put back afterwards.
    SHAPE_settype(shape, type == 123 ? 100 : 121);
    SGSM_generateMipmaps(shape);
    SHAPE_settype(shape, original);
  }
  return true;
}
