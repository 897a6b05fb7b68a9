// Created-player faces in a match: the composition arithmetic, the 23 face slots, the loads of the base
// face and the pieces through the scene's files, and the face page that replaces the head's "tp01".
#include "scene/players/face_textures.h"

#include <cstdio>
#include <cstring>

#include "platform/shape/draw.h"
#include "platform/shape/shape.h"
#include "scene/core/immediate.h"
#include "scene/core/sgr.h"
#include "scene/graph/models.h"
#include "scene/graph/scene_loader.h"
#include "scene/graph/texture_pool.h"
#include "scene/match/frame_calls.h"
#include "scene/match/render_data.h"
#include "scene/match/scene_calls.h"

namespace {

constexpr int32_t kPieceX = 102;  // pieces store their x less this
constexpr int32_t kBase = -1;     // the request context's piece for the base face

FaceSlot* g_slots = nullptr;

// Skin shade offsets of each tone at shade 0 and at shade 15 (1/255 units).
constexpr float kShadeLow[3] = {-10.0f, -35.0f, -20.0f};
constexpr float kShadeHigh[3] = {45.0f, 55.0f, 40.0f};

uint32_t tp01() { return SGSM::FourCC("tp01"); }

uint8_t channel(uint32_t c, int shift) { return static_cast<uint8_t>(c >> shift); }

// The request context: person and piece (the base face as -1) in one word, never 0.
void* contextOf(int32_t person, int32_t piece) {
  return reinterpret_cast<void*>(static_cast<intptr_t>(1 + person * 16 + (piece + 1)));
}

void freePieces(FaceSlot& slot) {
  for (SHAPE*& p : slot.pieces) {
    SHAPE_free(p);
    p = nullptr;
  }
}

// The face page of the instance that the scene or an earlier face gave it.
SGSM::TexturePage* facePage(SGSM::ModelInstance* instance) {
  if (instance == nullptr) return nullptr;
  for (int32_t i = 0; i < instance->pageCount; ++i)
    if (instance->pages[i]->code == tp01()) return instance->pages[i];
  return nullptr;
}

// The composed face in the form the card takes: 1555 when DXT1 must be converted anyway, else DXT1;
// halved with half-size textures when it has mip levels to lose.
SHAPE* cardForm(const SHAPE* face) {
  SHAPE* out = SGSM_getConversionFlag(SGR_CONVERT_DXT1) ? SHAPE_convert(face, SHAPE_TYPE_ARGB1555) : SHAPE_dxtpack(face, 1, 0);
  if (out != nullptr && SGSM_getHalfSizeTextures() && (SHAPE_type(out) & 0x7F) != SHAPE_TYPE_DXT1 && SHAPE_mipcount(out) > 0) {
    if (SHAPE* half = SHAPE_halfsize(out)) {
      SHAPE_free(out);
      out = half;
    }
  }
  return out;
}

// A new page in the pool holding the chain; null (nothing taken) when the pool has no room.
SGSM::TexturePage* newFacePage(const SHAPE* chain) {
  SGSM::TexturePage* page = SGSM_newPage(tp01(), SGSM::FourCC("plr"));
  if (page == nullptr) return nullptr;
  SHAPE* copy = SGSM_copyShapeToPool(chain);
  if (copy == nullptr) {
    page->inUse = false;
    page->references = 0;
    return nullptr;
  }
  page->image = copy;
  page->block = reinterpret_cast<uint8_t*>(copy);
  page->imageBytes = static_cast<size_t>(SGSM_getTexturePool()->cursor - page->block);
  return page;
}

void finishFace(int32_t person) {
  FaceSlot& slot = g_slots[person];
  const PlayerLook* look = MATCHASSETS_look(person);
  if (slot.image == nullptr || look == nullptr) {
    // No base face: the person keeps the face page it has.
    freePieces(slot);
    slot.needsFace = 0;
    return;
  }
  const FaceValues values = FACETEX_valuesOf(*look);
  for (int32_t p = 0; p < FACETEX_PIECES; ++p)
    if (slot.pieces[p] != nullptr) FACETEX_applyPiece(slot.image, slot.pieces[p], p, values);
  freePieces(slot);
  SHAPE* card = cardForm(slot.image);
  SHAPE_free(slot.image);
  slot.image = nullptr;
  if (card == nullptr) {
    slot.needsFace = 0;
    return;
  }
  if (!slot.keepOldPage) FACETEX_releaseOldFace(RMPlayer_getInstance(person), person);
  SGSM_detachAllTextures();
  SGSM::TexturePage* page = nullptr;
  if (slot.reusable != nullptr && SGSM_reusePageImage(slot.reusable, card)) {
    page = slot.reusable;
    page->references = 1;
  } else if ((page = newFacePage(card)) != nullptr && slot.reusable != nullptr) {
    // The old block is too small for the new face: it goes back to the pool.
    if (--slot.reusable->references <= 0) SGSM_freePage(slot.reusable);
  }
  if (page != nullptr) slot.reusable = nullptr;
  SGSM_reattachAllTextures();
  SHAPE_free(card);
  if (page == nullptr) {
    SGR_printf("FACETEX: no room in the texture pool for the face of person %d; the old face stays\n", person);
    slot.needsFace = 0;
    return;
  }
  slot.page = page;
}

void onFaceFile(void* data, int32_t size, int32_t, void* context) {
  const intptr_t c = reinterpret_cast<intptr_t>(context) - 1;
  const int32_t person = static_cast<int32_t>(c / 16), piece = static_cast<int32_t>(c % 16) - 1;
  SHAPE* image = data != nullptr && size > 0 ? FACETEX_decodeFirstShape(data, static_cast<size_t>(size)) : nullptr;
  if (data != nullptr) SGSM_getSceneFiles()->Release(data);
  // Slots destroyed while the file was on its way take nothing.
  if (g_slots == nullptr || person < 0 || person >= FACETEX_SLOTS || piece < kBase || piece >= FACETEX_PIECES) {
    SHAPE_free(image);
    return;
  }
  FaceSlot& slot = g_slots[person];
  if (piece == kBase) {
    SHAPE_free(slot.image);
    slot.image = image;
    slot.baseDone = true;
  } else {
    SHAPE_free(slot.pieces[piece]);
    slot.pieces[piece] = image;
    ++slot.loaded;
  }
  if (slot.baseDone && slot.loaded == slot.expected) finishFace(person);
}

// Requests the base face and the chosen pieces of a person; false when nothing could be requested.
bool requestFace(const PlayerLook& look, int32_t person, bool keepOldPage) {
  FaceSlot& slot = g_slots[person];
  SGSM::SceneFiles* files = SGSM_getSceneFiles();
  SHAPE_free(slot.image);
  slot.image = nullptr;
  freePieces(slot);
  slot.loaded = slot.expected = 0;
  slot.baseDone = false;
  slot.keepOldPage = keepOldPage;
  const FaceValues values = FACETEX_valuesOf(look);
  char name[64];
  FACETEX_baseFile(values.faceBase, name, sizeof name);
  // Every piece is counted before the first request goes out, so that no completion finishes early.
  bool asked[FACETEX_PIECES] = {};
  for (int32_t p = 0; p < FACETEX_PIECES; ++p) {
    char piece[64];
    asked[p] = FACETEX_pieceFile(p, values, piece, sizeof piece);
    slot.expected += asked[p] ? 1 : 0;
  }
  if (files->Load("FACETEX", name, 4, 256, onFaceFile, contextOf(person, kBase)) == 0) {
    slot.expected = 0;
    return false;
  }
  for (int32_t p = 0; p < FACETEX_PIECES; ++p) {
    if (!asked[p]) continue;
    FACETEX_pieceFile(p, values, name, sizeof name);
    // A request the files refuse counts as a piece that did not arrive.
    if (files->Load("FACETEX", name, 4, 256, onFaceFile, contextOf(person, p)) == 0) --slot.expected;
  }
  return true;
}

}  // namespace

FaceValues FACETEX_valuesOf(const PlayerLook& look) {
  FaceValues v{};
  for (int32_t p = 0; p < FACETEX_PIECES; ++p) v.pieces[p] = look.facePieces[p];
  v.facialHairColour = look.facialHairColour;
  v.browsColour = look.browsColour;
  v.faceBase = look.faceBase;
  v.skinShade = look.skinShade;
  return v;
}

int32_t FACETEX_tone(int32_t faceBase) { return ((faceBase % 3) + 3) % 3 + 1; }

float FACETEX_skinShadeOffset(int32_t tone, int32_t shade) {
  const int32_t t = tone >= 1 && tone <= 3 ? tone - 1 : 0;
  const int32_t s = shade < 0 ? 0 : shade > 15 ? 15 : shade;
  return kShadeLow[t] + (kShadeHigh[t] - kShadeLow[t]) * static_cast<float>(s) * (1.0f / 15.0f);
}

int32_t FACETEX_ageStrength(int32_t faceBase, int32_t ageChoice) {
  return ageChoice * 100 / (faceBase == 1 ? 30 : 15);
}

void FACETEX_baseFile(int32_t faceBase, char* out, size_t size) {
  std::snprintf(out, size, "00_morphbaseface_%d.fsh", faceBase + 1);
}

bool FACETEX_pieceFile(int32_t piece, const FaceValues& v, char* out, size_t size) {
  static constexpr const char* kNames[9] = {"mouth", "cheeks", "nose", "forehead", "ears", "age", nullptr, nullptr, "eyes"};
  const int32_t number = piece + 1, tone = FACETEX_tone(v.faceBase);
  const int32_t choice = piece >= 0 && piece < FACETEX_PIECES ? v.pieces[piece] : 0;
  switch (piece) {
    case FACE_AGE: std::snprintf(out, size, "%02d_age_%d_%04d.fsh", number, tone, 1); return true;
    case FACE_BROWS:
      std::snprintf(out, size, "%02d_brows%d_%d_%04d.fsh", number, choice + 1, tone, v.browsColour + 1);
      return true;
    case FACE_FACIAL_HAIR:
      std::snprintf(out, size, "%02d_facial_hair%d_%d_%04d.fsh", number, choice + 1, tone, v.facialHairColour + 1);
      return true;
    case FACE_EAR_TAPE_LEFT:
    case FACE_EAR_TAPE_RIGHT:
      if (choice == 0) return false;
      std::snprintf(out, size, piece == FACE_EAR_TAPE_LEFT ? "%02d_eartapeleft_1_%04d.fsh" : "%02d_eartaperight_1_%04d.fsh",
                    number, choice);
      return true;
    default:
      if (piece < 0 || piece >= FACETEX_PIECES) return false;
      std::snprintf(out, size, "%02d_%s_%d_%04d.fsh", number, kNames[piece], tone, choice + 1);
      return true;
  }
}

SHAPE* FACETEX_decodeFirstShape(const void* file, size_t size) {
  char why[96];
  if (file == nullptr || !SHAPE_checkfile(file, size, why, sizeof why)) {
    if (file != nullptr) SGR_printf("FACETEX: a face file is refused (%s)\n", why);
    return nullptr;
  }
  const SHAPE* first = SHAPE_getentrycount(file) > 0 ? SHAPE_getentry(file, 0) : nullptr;
  if (first == nullptr || !SHAPE_isimagetype(SHAPE_type(first) & 0x7F)) return nullptr;
  SHAPE* image = (SHAPE_type(first) & 0xFF) == SHAPE_TYPE_ARGB8888 ? SHAPE_duplicate(first) : SHAPE_convert(first, SHAPE_TYPE_ARGB8888);
  // The piece's place on the face travels in its position word.
  if (image != nullptr) SHAPE_setflags(image, (SHAPE_flags(image) & ~0x0FFF0FFFu) | (SHAPE_flags(first) & 0x0FFF0FFFu));
  return image;
}

void FACETEX_applyPiece(SHAPE* face, const SHAPE* piece, int32_t pieceIndex, const FaceValues& values) {
  if (face == nullptr || piece == nullptr || (SHAPE_type(face) & 0x7F) != SHAPE_TYPE_ARGB8888 ||
      (SHAPE_type(piece) & 0x7F) != SHAPE_TYPE_ARGB8888)
    return;
  if (pieceIndex == FACE_EYES) {
    const DRAW_CONTEXT saved = *DRAW_context();
    DRAW_adjusthsv(face, 0.0f, 0.0f, FACETEX_skinShadeOffset(FACETEX_tone(values.faceBase), values.skinShade));
    DRAW_restore(&saved);
  }
  const int32_t strength = pieceIndex == FACE_AGE ? FACETEX_ageStrength(values.faceBase, values.pieces[FACE_AGE]) : 100;
  if (pieceIndex == FACE_AGE && strength < 1) return;
  const int32_t x0 = SHAPE_xpos(piece) + kPieceX, y0 = SHAPE_ypos(piece);
  const int32_t fw = SHAPE_width(face), fh = SHAPE_height(face);
  for (int32_t y = 0; y < SHAPE_height(piece); ++y) {
    const int32_t fy = y0 + y;
    if (fy < 0 || fy >= fh) continue;
    for (int32_t x = 0; x < SHAPE_width(piece); ++x) {
      const int32_t fx = x0 + x;
      if (fx < 0 || fx >= fw) continue;
      const uint32_t p = SHAPE_getpixel(piece, x, y, 0);
      const uint32_t a = p >> 24;
      if (a == 0) continue;
      const uint32_t f = SHAPE_getpixel(face, fx, fy, 0);
      uint32_t out = 0;
      if (pieceIndex == FACE_AGE) {
        const uint32_t s = static_cast<uint32_t>(strength > 100 ? 100 : strength);
        out = 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8)
          out |= ((s * channel(p, shift) + (100 - s) * channel(f, shift)) / 100) << shift;
      } else {
        const uint32_t fa = f >> 24;
        out = (a + fa * (255 - a) / 255) << 24;
        for (int shift = 0; shift < 24; shift += 8)
          out |= ((channel(p, shift) * a + channel(f, shift) * (255 - a) + 127) / 255) << shift;
      }
      SHAPE_setpixel(face, fx, fy, 0, out);
    }
  }
}

// ---------------------------------------------------------------------------------------------------
// The slots

void RM_createFaceTextureState() {
  if (g_slots != nullptr) return;
  g_slots = new FaceSlot[FACETEX_SLOTS]();
  for (int32_t i = 0; i < FACETEX_SLOTS; ++i) g_slots[i].needsFace = 1;
}

FaceSlot* FACETEX_getSlots() { return g_slots; }

void FACETEX_markNeedsFace(int32_t person) {
  if (g_slots != nullptr && person >= 0 && person < FACETEX_SLOTS) g_slots[person].needsFace = 1;
}

void FACETEX_composeFace(const PlayerLook* look, int32_t person) {
  if (g_slots == nullptr || look == nullptr || person < 0 || person >= FACETEX_SLOTS) return;
  FaceSlot& slot = g_slots[person];
  if (look->createdFace == 0 || slot.needsFace == 0 || slot.page != nullptr) return;
  SGSM::SceneFiles* files = SGSM_getSceneFiles();
  files->BeginPass(20);
  const bool asked = requestFace(*look, person, false);
  files->StartPass();
  files->RunPass();
  files->EndPass();
  if (!asked) slot.needsFace = 0;
}

void FACETEX_composeAll(const PlayerLook* looks, bool keepOldPages) {
  if (g_slots == nullptr || looks == nullptr) return;
  for (int32_t i = 0; i < FACETEX_SLOTS; ++i)
    if (looks[i].createdFace != 0 && g_slots[i].needsFace != 0 && g_slots[i].page == nullptr)
      requestFace(looks[i], i, keepOldPages);
}

void FACETEX_releaseOldFace(SGSM::ModelInstance* instance, int32_t person) {
  if (g_slots == nullptr || person < 0 || person >= FACETEX_SLOTS) return;
  SGSM::TexturePage* page = facePage(instance);
  if (page == nullptr || page == g_slots[person].reusable) return;
  if (page->references == 1) {
    // Only this person shows it: its pool block will take the new face.
    g_slots[person].reusable = page;
    return;
  }
  // Another person still shows it: this one lets go of it.
  --page->references;
  int32_t n = 0;
  for (int32_t i = 0; i < instance->pageCount; ++i)
    if (instance->pages[i] != page) instance->pages[n++] = instance->pages[i];
  instance->pageCount = n;
}

void FACETEX_installFace(SGSM::ModelInstance* instance, const PlayerLook* look, int32_t person) {
  if (g_slots == nullptr || instance == nullptr || look == nullptr || person < 0 || person >= FACETEX_SLOTS) return;
  FaceSlot& slot = g_slots[person];
  if (look->createdFace == 0 || slot.needsFace == 0 || slot.page == nullptr) return;
  SGSM::TexturePage* page = slot.page;
  SGSM::TexturePage* old = facePage(instance);
  if (old != nullptr && old != page) {
    for (int32_t i = 0; i < instance->pageCount; ++i)
      if (instance->pages[i] == old) instance->pages[i] = page;
    if (--old->references <= 0) SGSM_freePage(old);
  } else if (old == nullptr) {
    SGSM_attachTexturePage(instance, page);
  }
  bool named = false;
  for (int32_t e = 0; e < page->entryCount; ++e) named |= page->entries[e].name == tp01();
  if (!named && page->entryCount < SGSM::kMaxPageEntries) page->entries[page->entryCount++] = {tp01(), 0};
  SGSM_setPartTexture(instance, tp01(), page->image);
  slot.page = nullptr;
  slot.needsFace = 0;
}

void FACETEX_freeFaces() {
  if (g_slots == nullptr) return;
  for (int32_t i = 0; i < FACETEX_SLOTS; ++i) {
    FaceSlot& slot = g_slots[i];
    SHAPE_free(slot.image);
    slot.image = nullptr;
    freePieces(slot);
  }
}

void FACETEX_destroySlots() {
  FACETEX_freeFaces();
  delete[] g_slots;
  g_slots = nullptr;
}

// The asset pass's face step of a person: composed (loading at once) and installed on its head.
void FACETEX_pass(int32_t record) {
  const PlayerLook* look = record >= 0 && record < MATCHRENDER_ACTIVE ? MATCHASSETS_look(record) : nullptr;
  if (look == nullptr) return;
  FACETEX_composeFace(look, record);
  FACETEX_installFace(RMPlayer_getInstance(record), look, record);
}
