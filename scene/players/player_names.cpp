// The shirt names and numbers: three textures per player, drawn from the record's shirt name and jersey
// number, and the six name and number slots of the kit model assigned from the kit's placement flags.
#include "database/frontend_access.h"
#include "foundation/system/string.h"
#include "foundation/system/tunable.h"
#include "platform/shape/shape.h"
#include "scene/graph/models.h"
#include "scene/graph/texture_pool.h"
#include "scene/match/fonts.h"
#include "scene/match/match_assets.h"
#include "scene/match/render_data.h"
#include "scene/match/scene_calls.h"
#include "scene/players/kit_decals.h"
#include "scene/players/kit_numbers.h"

namespace {

// Read when a page is made, so a change does not reach pages that already exist.
Tunable<int32_t> kNoNameMipmaps{"PLAYER_MIPMAP_NAMES_DISABLED", 0, "1: the shirt name and number textures without mip-maps"};

constexpr int32_t kPlayers = 22;
constexpr int32_t kNameSize = 25;  // the shirt font's size
// The number pages are filled with this colour whatever the kit; the kit's own number colour ids
// only decide whether a number is drawn.
constexpr uint32_t kNumberColourId = 1;

// Indexed by record. The instance kept in each entry tells whether its pages still belong to the
// person now in that record.
PlayerNameTextures g_textures[kPlayers] = {};

enum NameSlot { kTopName, kLowName, kBackNumber, kFrontNumber, kRightNumber, kLeftNumber, kNameSlots };
// In the order of NameSlot, which indexes it; a new slot needs its tag at the same place.
constexpr char kSlotTags[kNameSlots][5] = {"Tnme", "Lnme", "bnmb", "fnmb", "rnmb", "lnmb"};

// The record is the look's distance from the start of the render data's looks; null or a look
// outside the active records gives -1.
int32_t recordOf(const PlayerLook* look) {
  if (look == nullptr) return -1;
  const intptr_t i = look - g_matchRenderData.looks;
  return i >= 0 && i < MATCHRENDER_ACTIVE ? static_cast<int32_t>(i) : -1;
}

bool isPlayer(const PlayerLook* look) { return look != nullptr && (look->side == 0 || look->side == 1); }

// A kit index out of range falls back to kit 0, so the reference is valid for any non-null look.
const KitRecord& kitOf(const PlayerLook* look) {
  const int32_t k = look->kitIndex >= 0 && look->kitIndex < KIT_COUNT ? look->kitIndex : 0;
  return g_matchRenderData.kits[k];
}

SHAPE* imageOf(const SGSM::TexturePage* page) { return page != nullptr ? page->image : nullptr; }

SGSM::TexturePage* makePage(int32_t width, int32_t height, uint32_t colour) {
  const int32_t levels = kNoNameMipmaps.Get() != 0 ? 0 : -1;
  SGSM::TexturePage* page =
      SGSM_createFontPage(nullptr, width, height, colour, SHAPE_TYPE_ARGB4444, levels, SGSM::FourCC("plr"));
  if (page != nullptr) SGSM_clearShape(page->image, colour);
  return page;
}

// A null texture leaves the slot with whatever it had, so a missing blank page changes nothing on
// the model.
void assign(SGSM::ModelInstance* instance, int32_t slot, SHAPE* texture) {
  if (texture != nullptr) SGSM_setPartTexture(instance, SGSM::FourCC(kSlotTags[slot]), texture);
}

// Draws the upper-case shirt name into the name texture, centred, in the kit's name colour.
void drawName(SHAPE* target, const PlayerLook* look, uint32_t colour) {
  const System::STRING name(look->surname);
  const System::WSTRING upper = DB::FrontEnd().ToUpperWide(name.ToWide());
  // An empty name leaves the texture as the caller cleared it.
  if (upper.Length() == 0) return;
  // The front end's string renderer when one is installed, else the in-game bitmap font.
  if (!SGSM_drawTextToShape(target, upper.Text(), kNameSize, -1, -1, -8, -2, colour, 1))
    FONTS_renderStringToImage(target, upper.Text(), 0, 0, colour);
}

// The number of a kind into its texture with the kit slot's digits, when the kit gives it a colour.
void drawNumber(SHAPE* target, int32_t kind, SGSM::ModelInstance* instance, const PlayerLook* look) {
  KitNumbers* numbers = KitNumbers::Instance();
  const int32_t slot = look->kitIndex;
  if (numbers == nullptr || target == nullptr) return;
  // The digits are held only for this one composition: each successful load is matched by the
  // release below, also when nothing could be composed. A failed load returns before it and leaves
  // the texture untouched.
  if (!numbers->LoadDigits(kind, slot, instance, kind == KitNumbers::kJersey ? 'J' : 'S')) return;
  if (numbers->ComposeNumber(target, kind, look)) SGSM_generateMipmaps(target);
  numbers->ReleaseDigits(kind, slot);
}

}  // namespace

const PlayerNameTextures* PlayerNames_get(int32_t record) {
  return record >= 0 && record < kPlayers ? &g_textures[record] : nullptr;
}

// 255 for an 8-bit image, 0 for any other depth or for null; the 16-bit ARGB4444 pages made here
// give 0.
uint32_t PlayerNames_fillValue(const SHAPE* target) {
  return target != nullptr && SHAPE_bitsperpixel(target) == 8 ? 255u : 0u;
}

// Clears the stored instances too, so the next creation for a record makes new pages instead of
// refilling old ones.
void PlayerNames_reset() {
  for (PlayerNameTextures& t : g_textures) t = PlayerNameTextures{};
}

// Makes or refills the three pages of a player's record and blanks its slots; PlayerNames_render
// draws into the pages later. Looks that are not on side 0 or 1, and records from 22 up, get none.
void PlayerNames_createTextures(SGSM::ModelInstance* instance, const PlayerLook* look) {
  const int32_t record = recordOf(look);
  if (instance == nullptr || record < 0 || record >= kPlayers || !isPlayer(look)) return;
  // One missing page is enough to make all three again, so a creation that failed is tried anew at
  // the next call.
  PlayerNameTextures& t = g_textures[record];
  // A person keeps its textures while its instance stays: they are refilled, never made twice.
  if (t.instance != instance || t.name == nullptr || t.number == nullptr || t.smallNumber == nullptr) {
    t = PlayerNameTextures{};
    t.instance = instance;
    t.name = makePage(PLAYERNAMES_NAME_WIDTH, PLAYERNAMES_NAME_HEIGHT, MATCHASSETS_colourIdToArgb(kitOf(look).nameColour));
    t.number = makePage(PLAYERNAMES_NUMBER_SIZE, PLAYERNAMES_NUMBER_SIZE, MATCHASSETS_colourIdToArgb(kNumberColourId));
    t.smallNumber =
        makePage(PLAYERNAMES_SMALL_NUMBER_SIZE, PLAYERNAMES_SMALL_NUMBER_SIZE, MATCHASSETS_colourIdToArgb(kNumberColourId));
  } else {
    // The colour is taken from the look's present kit, so a changed kit index shows here without
    // new pages.
    SGSM_clearShape(t.name->image, MATCHASSETS_colourIdToArgb(kitOf(look).nameColour));
    SGSM_clearShape(t.number->image, MATCHASSETS_colourIdToArgb(kNumberColourId));
    SGSM_clearShape(t.smallNumber->image, MATCHASSETS_colourIdToArgb(kNumberColourId));
  }
  t.blank = imageOf(SGSM_findPageWithTexture(instance, SGSM::FourCC("blnk")));
  // This looks the instance up by record, not from the argument, so the instance must already be
  // registered; RMPlayer_initInstance stores it before it calls here.
  PlayerNames_blankSlots(record);
}

void PlayerNames_blankSlots(int32_t record) {
  SGSM::ModelInstance* instance = RMPlayer_getInstance(record);
  SHAPE* blank = imageOf(SGSM_findPageWithTexture(instance, SGSM::FourCC("blnk")));
  for (int32_t s = 0; s < kNameSlots; ++s) assign(instance, s, blank);
}

// Redraws the name and the numbers the kit allows, then points the six slots at the results.
// Anyone who is not a player, or has no instance, gets blank slots instead.
void PlayerNames_render(int32_t record, int32_t spacing) {
  (void)spacing;  // the string renderer centres the name; it takes no letter spacing
  PlayerLook* look = record >= 0 && record < kPlayers ? MATCHASSETS_look(record) : nullptr;
  SGSM::ModelInstance* instance = RMPlayer_getInstance(record);
  if (!isPlayer(look) || instance == nullptr) {
    PlayerNames_blankSlots(record);
    return;
  }
  // Covers an instance that was replaced, or textures that were reset, since the last creation.
  if (g_textures[record].instance != instance) PlayerNames_createTextures(instance, look);
  const PlayerNameTextures& t = g_textures[record];
  const KitRecord& kit = kitOf(look);
  if (SHAPE* name = imageOf(t.name)) {
    const uint32_t colour = MATCHASSETS_colourIdToArgb(kit.nameColour);
    // Cleared first so that no letters of an earlier name remain; the mip-maps follow the drawing
    // because they are built from the finished image.
    SGSM_clearShape(name, colour);
    drawName(name, look, colour);
    SGSM_generateMipmaps(name);
  }
  // Colour id 0 means the kit has no such number; the shorts also need a hotspot id. Skipping the
  // drawing does not blank the slots, which follow the look's flags below.
  if (kit.jerseyNumberColourId != 0) drawNumber(imageOf(t.number), KitNumbers::kJersey, instance, look);
  if (kit.shortsNumberColourId != 0 && kit.shortsNumberHotspot != 0)
    drawNumber(imageOf(t.smallNumber), KitNumbers::kShorts, instance, look);

  // The blank page may not have been found when the textures were created, so it is looked for
  // again.
  SHAPE* blank = t.blank != nullptr ? t.blank : imageOf(SGSM_findPageWithTexture(instance, SGSM::FourCC("blnk")));
  // A slot shows its page only when its flag is set and the page has an image. With backNumber 1
  // and frontNumber 0, "bnmb" gets the number and "fnmb" the blank.
  auto pick = [&](int32_t flag, const SGSM::TexturePage* page) { return flag != 0 && imageOf(page) ? imageOf(page) : blank; };
  // Both name slots share one page, as do the back and front numbers and the two shorts numbers,
  // so each image is drawn once however many slots show it.
  assign(instance, kTopName, pick(look->nameShown[0], t.name));
  assign(instance, kLowName, pick(look->nameShown[1], t.name));
  assign(instance, kBackNumber, pick(look->backNumber, t.number));
  assign(instance, kFrontNumber, pick(look->frontNumber, t.number));
  assign(instance, kRightNumber, pick(look->shortsNumber[0], t.smallNumber));
  assign(instance, kLeftNumber, pick(look->shortsNumber[1], t.smallNumber));
}
