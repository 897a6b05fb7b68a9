// The number digits and hotspots of the kits: digit sets shared by reference count, the fixed jersey
// rectangles, the shorts rectangles from their files, and the composition of a number.
#include "scene/players/kit_numbers.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/shape/draw.h"
#include "platform/shape/shape.h"
#include "scene/core/immediate.h"
#include "scene/core/sgr.h"
#include "scene/graph/models.h"
#include "scene/graph/scene_loader.h"
#include "scene/graph/texture_pool.h"
#include "scene/match/render_data.h"
#include "scene/match/scene_calls.h"
#include "scene/players/kit_decals.h"

namespace {

KitNumbers* g_numbers = nullptr;

constexpr KitNumbers::Rect kJerseyRects[3] = {{0, 0, 32, 64}, {32, 0, 32, 64}, {16, 0, 32, 64}};
// The size of the number texture each kind's rectangles lie in.
constexpr int32_t kTextureSize[2] = {PLAYERNAMES_NUMBER_SIZE, PLAYERNAMES_SMALL_NUMBER_SIZE};

int32_t kitSlotOf(const PlayerLook* player) {
  return player != nullptr && player->kitIndex >= 0 && player->kitIndex < KitNumbers::kKitSlots ? player->kitIndex : -1;
}

const KitRecord* kitOf(int32_t record) {
  const PlayerLook* look = MATCHASSETS_look(record);
  const int32_t slot = kitSlotOf(look);
  return slot >= 0 ? &g_matchRenderData.kits[slot] : nullptr;
}

void freeDigits(KitNumbers::DigitSet& set) {
  for (SHAPE*& d : set.digits) {
    SHAPE_free(d);
    d = nullptr;
  }
  set.state = KitNumbers::kNotLoaded;
  set.references = 0;
}

// The first shape named `code` of a checked shape file; null when the file lacks it.
const SHAPE* namedEntry(const void* file, int32_t size, const char* code) {
  char why[96];
  if (file == nullptr || size <= 0 || !SHAPE_checkfile(file, static_cast<size_t>(size), why, sizeof why)) return nullptr;
  const uint32_t want = SGSM::FourCC(code);
  for (uint32_t e = 0; e < SHAPE_getentrycount(file); ++e) {
    uint32_t name = 0;
    SHAPE_getentryname(file, e, &name);
    if (__builtin_bswap32(name) == want) return SHAPE_getentry(file, e);
  }
  return nullptr;
}

}  // namespace

KitNumbers::KitNumbers(bool frontEnd) : frontEnd_(frontEnd) {
  for (HotspotBlock& b : blocks_) b = HotspotBlock{kNotLoaded, {}, 0, {}};
  for (DigitSet& d : digits_) d = DigitSet{kNotLoaded, 0, {}};
}

KitNumbers::~KitNumbers() {
  for (DigitSet& d : digits_) freeDigits(d);
  if (fontFile_ != nullptr) SGSM_getSceneFiles()->Release(fontFile_);
}

KitNumbers* KitNumbers::Create(bool frontEnd) {
  if (g_numbers == nullptr) {
    // The players' name textures of an earlier scene went with its texture pool.
    PlayerNames_reset();
    g_numbers = new KitNumbers(frontEnd);
    g_numbers->fontFileRequested_ =
        SGSM_getSceneFiles()->Load("KitNumbers", kNumberFontFile, 4, 0, OnFontFileLoaded, nullptr) != 0;
  }
  return g_numbers;
}

void KitNumbers::Destroy() {
  PlayerNames_reset();
  delete g_numbers;
  g_numbers = nullptr;
}

KitNumbers* KitNumbers::Instance() { return g_numbers; }

void KitNumbers::OnFontFileLoaded(void* data, int32_t size, int32_t, void*) {
  // A file that arrives after its store was destroyed is only given back.
  if (g_numbers == nullptr || g_numbers->fontFile_ != nullptr) {
    if (data != nullptr) SGSM_getSceneFiles()->Release(data);
    return;
  }
  g_numbers->fontFile_ = data;
  g_numbers->fontFileSize_ = data != nullptr ? size : 0;
}

const SHAPE* KitNumbers::FindSheet(SGSM::ModelInstance* instance, char fontChar) const {
  const char code[5] = {fontChar, 'N', 'u', 'm', 0};
  // A page that kept its sub-image table (a whole-file or in-place page) serves as it is.
  if (SGSM::TexturePage* page = SGSM_findPageWithTexture(instance, SGSM::FourCC(code)))
    if (page->image != nullptr && SHAPE_findsubimages(page->image) != nullptr) return page->image;
  return namedEntry(fontFile_, fontFileSize_, code);
}

namespace {

// Whether a shape's first level is a plain run of rows of 32-bit pixels that SHAPE_getpixel and
// SHAPE_setpixel read and write as they stand.
bool plainRows32(const SHAPE* s) {
  const int type = SHAPE_type(s);
  return SHAPE_bitsperpixel(s) == 32 && (type & 0x80) == 0 && !SHAPE_isgsttype(type) && !SHAPE_isswizzled(s);
}

// The w x h pixels at (x, y) of the sheet into the digit, which is w x h: row by row when both hold plain
// 32-bit rows (the bytes the pixel reads and writes would move), else pixel by pixel. The digits are cut
// again each time the names are drawn, so the copy is on the cut-scenes' path.
void copyDigit(const SHAPE* sheet, int32_t x, int32_t y, int32_t w, int32_t h, SHAPE* digit) {
  if (plainRows32(sheet) && plainRows32(digit)) {
    for (int32_t row = 0; row < h; ++row)
      std::memcpy(SHAPE_pixeladdr(digit, 0, row, 0), SHAPE_pixeladdr(sheet, x, y + row, 0), static_cast<size_t>(w) * 4);
    return;
  }
  for (int32_t row = 0; row < h; ++row)
    for (int32_t col = 0; col < w; ++col) SHAPE_setpixel(digit, col, row, 0, SHAPE_getpixel(sheet, x + col, y + row, 0));
}

}  // namespace

bool KitNumbers::LoadDigits(int32_t kind, int32_t slot, SGSM::ModelInstance* instance, char fontChar) {
  if (kind < 0 || kind > 1 || slot < 0 || slot >= kKitSlots) return false;
  DigitSet& set = digits_[Index(kind, slot)];
  if (set.state == kReady) {
    ++set.references;
    return true;
  }
  SHAPE* sheet = const_cast<SHAPE*>(FindSheet(instance, fontChar));
  if (sheet == nullptr) return false;
  // Every digit is read as 32-bit pixels; a sheet of another type is converted once.
  SHAPE* wide = (SHAPE_type(sheet) & 0x7F) == SHAPE_TYPE_ARGB8888 ? nullptr : SHAPE_convert(sheet, SHAPE_TYPE_ARGB8888);
  const SHAPE* pixels = wide != nullptr ? wide : sheet;
  bool whole = (SHAPE_type(pixels) & 0x7F) == SHAPE_TYPE_ARGB8888;
  for (int32_t d = 0; d < 10 && whole; ++d) {
    const char name[5] = {fontChar, 'n', 'u', static_cast<char>('0' + d), 0};
    int x = 0, y = 0, w = 0, h = 0;
    // A sub-image must lie wholly inside its sheet.
    whole = SGSM_findSubImage(&sheet, name, &x, &y, &w, &h) && x >= 0 && y >= 0 && w > 0 && h > 0 &&
            x + w <= SHAPE_width(pixels) && y + h <= SHAPE_height(pixels);
    SHAPE* digit = whole ? SHAPE_create(w, h, 32, 0, 0, 0, 0, 0) : nullptr;
    if (digit == nullptr) {
      whole = false;
      break;
    }
    copyDigit(pixels, x, y, w, h, digit);
    set.digits[d] = digit;
  }
  SHAPE_free(wide);
  if (!whole) {
    SGR_printf("KitNumbers: the number font '%c' has no ten whole digits\n", fontChar);
    freeDigits(set);
    return false;
  }
  set.state = kReady;
  set.references = 1;
  return true;
}

void KitNumbers::ReleaseDigits(int32_t kind, int32_t slot) {
  if (kind < 0 || kind > 1 || slot < 0 || slot >= kKitSlots) return;
  DigitSet& set = digits_[Index(kind, slot)];
  if (set.state != kReady) return;
  if (--set.references <= 0) freeDigits(set);
}

bool KitNumbers::ComposeNumber(SHAPE* target, int32_t kind, const PlayerLook* player) {
  const int32_t slot = kitSlotOf(player);
  if (target == nullptr || slot < 0 || kind < 0 || kind > 1) return false;
  const DigitSet& set = digits_[Index(kind, slot)];
  const HotspotBlock& block = blocks_[Index(kind, slot)];
  if (set.state != kReady || block.state != kReady) return false;
  const int32_t n = player->jerseyNumber;
  if (n < 0 || n > 99) return false;
  const int32_t tw = SHAPE_width(target), th = SHAPE_height(target);
  // The texture starts clear: the digits carry the number's shape in their alpha.
  const uint32_t clear = PlayerNames_fillValue(target) * 0x01010101u;
  for (int32_t y = 0; y < th; ++y)
    for (int32_t x = 0; x < tw; ++x) SHAPE_setpixel(target, x, y, 0, clear);
  struct Placed {
    int32_t digit, rect;
  };
  const Placed two[2] = {{n / 10, 0}, {n % 10, 1}}, one[1] = {{n, 2}};
  const Placed* placed = n >= 10 ? two : one;
  const int32_t count = n >= 10 ? 2 : 1;
  const DRAW_CONTEXT saved = *DRAW_context();
  if (!DRAW_settarget(target)) return false;
  for (int32_t i = 0; i < count; ++i) {
    const Rect& r = block.rects[placed[i].rect];
    // A rectangle outside the texture (from a damaged hotspot file) is not drawn.
    if (r.x < 0 || r.y < 0 || r.width <= 0 || r.height <= 0 || r.x + r.width > tw || r.y + r.height > th) continue;
    const SHAPE* digit = set.digits[placed[i].digit];
    if (SHAPE_width(digit) == r.width && SHAPE_height(digit) == r.height)
      DRAW_blit(&DRAW_copyset, r.x, r.y, digit, 0, 0, r.width, r.height);
    else
      DRAW_drawscaled(digit, r.x, r.y, r.width, r.height);
  }
  DRAW_flush();
  DRAW_restore(&saved);
  return true;
}

void KitNumbers::SetJerseyHotspots(const PlayerLook* player) {
  const int32_t slot = kitSlotOf(player);
  if (slot < 0) return;
  HotspotBlock& block = blocks_[Index(kJersey, slot)];
  for (int32_t i = 0; i < 3; ++i) block.rects[i] = kJerseyRects[i];
  block.state = kReady;
}

void KitNumbers::QueueShorts(int32_t index, const PlayerLook* player, int32_t hotspotId) {
  const int32_t slot = kitSlotOf(player);
  if (slot < 0) return;
  const int32_t b = Index(kShorts, slot);
  HotspotBlock& block = blocks_[b];
  if (block.state == kNotLoaded && hotspotId > 0) {
    char name[48];
    std::snprintf(name, sizeof name, kShortsHotspotFormat, hotspotId);
    block.state = kLoading;
    void* context = reinterpret_cast<void*>(static_cast<intptr_t>(b));
    if (SGSM_getSceneFiles()->Load("KitNumbers", name, 4, 0, OnHotspotsLoaded, context) == 0) block.state = kNotLoaded;
  }
  if (frontEnd_) block.queueLength = 0;
  if (block.queueLength < kQueue) block.queue[block.queueLength++] = index;
}

void KitNumbers::QueuePlayer(int32_t index) {
  const PlayerLook* look = MATCHASSETS_look(index);
  const KitRecord* kit = kitOf(index);
  if (look == nullptr || kit == nullptr) return;
  if (kit->shortsNumberColourId != 0 && kit->shortsNumberHotspot != 0) QueueShorts(index, look, kit->shortsNumberHotspot);
  if (kit->jerseyNumberColourId != 0) SetJerseyHotspots(look);
}

void KitNumbers::QueueAll() {
  for (int32_t i = 0; i < MATCHRENDER_ACTIVE; ++i) QueuePlayer(i);
  HotspotBlock* first = nullptr;
  for (int32_t s = 0; s < kKitSlots && first == nullptr; ++s)
    if (blocks_[Index(kShorts, s)].queueLength > 0) first = &blocks_[Index(kShorts, s)];
  if (first == nullptr) {
    // No kit names a hotspot: everyone follows hotspot 1 (record 0 asks for it).
    QueueShorts(0, MATCHASSETS_look(0), 1);
    const int32_t slot = kitSlotOf(MATCHASSETS_look(0));
    if (slot < 0) return;
    HotspotBlock& block = blocks_[Index(kShorts, slot)];
    for (int32_t i = 1; i < MATCHRENDER_ACTIVE && block.queueLength < kQueue; ++i) block.queue[block.queueLength++] = i;
    return;
  }
  for (int32_t i = 0; i < MATCHRENDER_ACTIVE && first->queueLength < kQueue; ++i) {
    const KitRecord* kit = kitOf(i);
    if (kit != nullptr && kit->shortsNumberHotspot == 0) first->queue[first->queueLength++] = i;
  }
}

void KitNumbers::OnHotspotsLoaded(void* data, int32_t size, int32_t, void* context) {
  const intptr_t b = reinterpret_cast<intptr_t>(context);
  KitNumbers* self = g_numbers;
  if (self == nullptr || b < 0 || b >= kBlocks) {
    if (data != nullptr) SGSM_getSceneFiles()->Release(data);
    return;
  }
  HotspotBlock& block = self->blocks_[b];
  const SHAPE* shapes[3] = {};
  char why[96] = "";
  const bool checked =
      data != nullptr && size > 0 && SHAPE_checkfile(data, static_cast<size_t>(size), why, sizeof why) && SHAPE_getentrycount(data) >= 3;
  for (uint32_t i = 0; checked && i < 3; ++i) shapes[i] = SHAPE_getentry(data, i);
  if (!checked || shapes[0] == nullptr || shapes[1] == nullptr || shapes[2] == nullptr) {
    if (data != nullptr) SGR_printf("KitNumbers: a shorts hotspot file is refused (%s)\n", why[0] ? why : "fewer than three shapes");
    if (data != nullptr) SGSM_getSceneFiles()->Release(data);
    block.state = kNotLoaded;
    return;
  }
  const int32_t limit = kTextureSize[kShorts];
  for (int32_t i = 0; i < 3; ++i) {
    Rect r{SHAPE_xpos(shapes[i]), SHAPE_ypos(shapes[i]), SHAPE_width(shapes[i]), SHAPE_height(shapes[i])};
    if (r.x < 0 || r.y < 0 || r.width <= 0 || r.height <= 0 || r.x + r.width > limit || r.y + r.height > limit)
      SGR_printf("KitNumbers: shorts hotspot %d (%d,%d %dx%d) leaves the number texture; it is not drawn\n", i, r.x, r.y,
                 r.width, r.height);
    block.rects[i] = r;
  }
  SGSM_getSceneFiles()->Release(data);
  block.state = kReady;
  for (int32_t q = 0; q < block.queueLength; ++q) {
    const int32_t index = block.queue[q];
    PlayerNames_createTextures(RMPlayer_getInstance(index), MATCHASSETS_look(index));
    PlayerNames_render(index, -1);
  }
}
