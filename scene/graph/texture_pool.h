// The texture pool and texture pages. Scene objects load shape files (".fsh") whose shapes name, in
// their "TXLY" comment, the page they belong to: composite pages (shapes copied into one page image at
// their positions, with an optional mip chain), whole-file pages (a copy of the file's shape chain) and
// in-place pages (the loaded file itself). Pages that list the same shapes with the same content ids
// are shared by reference count. Page images live in one compacting pool: freeing a page moves every
// image above it down and relocates the scene draw arrays' shapes, so no pointer into the pool goes
// stale.
//
// Shape files are outside data: each is checked whole before it is read, and "TXLY" fields are parsed
// strictly (a bad field skips the shape with a warning). Every table is bounded (350 pages, 200 lists,
// 64 pages a list, 32 shapes a page, 64 cached and 256 temporary conversions); a page build that runs
// out of pool reports the owner's tag and leaves that group without the page.
//
// Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

class TAR;
struct SHAPE;
namespace SGSM {
struct ModelInstance;
struct PartModel;
}

namespace SGSM {

constexpr int kMaxPages = 350;
constexpr int kMaxPageLists = 200;
constexpr int kMaxPagesPerList = 64;
constexpr int kMaxPageEntries = 32;
constexpr int kMaxCachedConversions = 64;
constexpr int kMaxTemporaryConversions = 256;
constexpr size_t kFrontEndPoolBytes = 2097152;
constexpr size_t kMatchPoolBytes = 16462643;

struct TexturePage {
  SHAPE* image = nullptr;
  uint32_t code = 0;
  struct Entry {
    uint32_t name;
    uint32_t contentId;
  } entries[kMaxPageEntries] = {};
  int32_t entryCount = 0;
  TAR* texture = nullptr;
  int32_t references = 0;
  uint32_t owner = 0;
  int32_t mode = 0;
  size_t imageBytes = 0;  // bytes of the pool the image takes (from its block's start)
  uint8_t* block = nullptr;  // where the image's pool block starts
  bool ownsPoolMemory = false;
  bool inUse = false;
};

struct TexturePageList {
  TexturePage* pages[kMaxPagesPerList] = {};
  int32_t count = 0;
  uint32_t tag = 0;
};

struct TexturePool {
  uint8_t* start = nullptr;
  uint8_t* end = nullptr;
  uint8_t* cursor = nullptr;
  size_t used = 0;
  size_t size = 0;
};

// A loaded shape file handed to a page build.
struct LoadedShapeFile {
  void* data;
  size_t size;
};

// A parsed "TXLY" comment.
struct PageLayout {
  uint32_t code;
  int32_t mode;
  int32_t mipmaps;
  int32_t width, height;
  uint32_t contentId;
};

}  // namespace SGSM

// --- The pool ----------------------------------------------------------------------------------------

void SGSM_createTexturePool(int32_t sizeClass);
// The same with a size of one's own (tests).
void SGSM_createTexturePoolOfSize(size_t bytes);
void SGSM_destroyTexturePool();
const SGSM::TexturePool* SGSM_getTexturePool();
void SGSM_resetTexturePages();
void* SGSM_allocFromPool(size_t size, size_t alignment, size_t offset);
SHAPE* SGSM_allocShape(int width, int height, int type, int mipLevels);
SHAPE* SGSM_copyShapeToPool(const SHAPE* chain);
void SGSM_generateMipmaps(SHAPE* shape);

// --- Pages -------------------------------------------------------------------------------------------

// Parses a "TXLY" comment strictly; false (with a warning naming the shape) for any bad field.
bool SGSM_parsePageLayout(const char* comment, size_t length, SGSM::PageLayout* out);
SGSM::TexturePageList* SGSM_buildTexturePage(uint32_t listTag, uint32_t owner, int32_t fileCount,
                                            const SGSM::LoadedShapeFile* files);
void SGSM_updateTexturePage(SGSM::TexturePageList* list, int32_t fileCount, const SGSM::LoadedShapeFile* files,
                            SGSM::ModelInstance* instance);
SGSM::TexturePage* SGSM_getPageTexture(SGSM::TexturePageList* list, uint32_t code);
SGSM::TexturePage* SGSM_getPage(SGSM::TexturePageList* list, int32_t index);
int32_t SGSM_getPageCount(const SGSM::TexturePageList* list);
SGSM::TexturePage* SGSM_newPage(uint32_t code, uint32_t owner);
void SGSM_freePage(SGSM::TexturePage* page);
int32_t SGSM_getFreePageCount();
// Copies a shape chain over the image of a page that owns its pool block, when the block holds it (the
// page's texture is made again on its next use); false, nothing changed, when it does not fit.
bool SGSM_reusePageImage(SGSM::TexturePage* page, const SHAPE* chain);
// The page's texture, made on first use.
TAR* SGSM_getPageTAR(SGSM::TexturePage* page);
// A page of code "font" with an empty image of the type: 123 and 121 get an alpha ramp in the colour as
// their palette; 48, 49 and 50 get 8-bit indices (type 2) into a 64 x 4 palette of type 50 holding the
// colour at 4 bits a channel with a 3-bit alpha rising with the entry. Null, the page left free, when the
// type is unknown or the pool has no room.
SGSM::TexturePage* SGSM_createFontPage(SGSM::TexturePageList* list, int width, int height, uint32_t colour, int type,
                                       int mipLevels, uint32_t owner);
SGSM::TexturePage* SGSM_createFontPage4444(SGSM::TexturePageList* list, int width, int height, uint32_t colour,
                                           int mipLevels, uint32_t owner);
// A named rectangle of the shape's sub-image table (24-byte records: the name as a four-character code,
// first character in the high byte, a word not read, x, y, width, height); false, with a warning naming
// the page, when the table has none of that name.
bool SGSM_findSubImage(SHAPE* const* shape, const char* name, int* x, int* y, int* width, int* height);
void SGSM_getShapeSize(SHAPE* const* shape, int* width, int* height);
void SGSM_clearShape(SHAPE* shape, uint32_t colour);

// --- Instances and conversion settings ---------------------------------------------------------------

void SGSM_attachInstancePages(SGSM::ModelInstance* instance);
void SGSM_detachInstanceTextures(SGSM::ModelInstance* instance);
void SGSM_detachAllTextures();
void SGSM_reattachAllTextures();
void SGSM_unbindInstanceTexture(SGSM::ModelInstance* instance, SHAPE* texture);
void SGSM_setPartMipBias(SGSM::PartModel* part, float bias);
void SGSM_requestPageScreenGrab();

// Bits SGR_CONVERT_DXT1/3/5 of scene/core/sgr.h.
void SGSM_setConversionFlag(uint32_t flag, bool on);
bool SGSM_getConversionFlag(uint32_t flag);
void SGSM_setHalfSizeTextures(bool on);
bool SGSM_getHalfSizeTextures();
// The shell's half-size switch (non-zero: on), the same setting.
void SGR_setHalfSizeTextures(int on);
void SGSM_set32BitConversion(bool on);

// The front end's string renderer: rasterises UTF-16 text at a size into 8-bit coverage values (one per
// pixel, rows of `pitch` bytes) and reports the extent drawn. Installed by the front end.
typedef bool (*SGSM_STRINGRENDERFN)(const uint16_t* text, int size, uint8_t* buffer, int pitch, int width, int height,
                                    int x, int y, int* drawnWidth, int* drawnHeight);
void SGSM_setStringRenderer(SGSM_STRINGRENDERFN renderer);
// Renders text into a shape (types 1, 24, 121, 123 and others through the converter); false without a
// string renderer or a shape.
bool SGSM_drawTextToShape(SHAPE* shape, const uint16_t* text, int size, int x, int y, int marginX, int marginY,
                          uint32_t colour, int fit);
