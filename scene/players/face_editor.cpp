// The front end's face editor: the whole piece archive in memory, indexed once, and the face composed
// from it at once whenever the user changes a value.
#include <cstdio>

#include "platform/file/bigdir.h"
#include "platform/shape/shape.h"
#include "scene/core/immediate.h"
#include "scene/core/sgr.h"
#include "scene/graph/models.h"
#include "scene/graph/scene_loader.h"
#include "scene/graph/texture_pool.h"
#include "scene/match/match_assets.h"
#include "scene/players/face_textures.h"

namespace {

VisagenTexFE* g_store = nullptr;
const VisagenTexFE::Member kNoMember = {nullptr, 0};

int32_t capacityOf(int32_t piece) {
  return piece == FACE_BROWS || piece == FACE_FACIAL_HAIR ? VisagenTexFE::kHairVariants : VisagenTexFE::kVariants;
}

uint32_t tp01() { return SGSM::FourCC("tp01"); }

}  // namespace

VisagenTexFE* VisagenTexFE::Inst() {
  if (g_store == nullptr) g_store = new VisagenTexFE();
  return g_store;
}

void VisagenTexFE::Destroy() {
  delete g_store;
  g_store = nullptr;
}

VisagenTexFE::~VisagenTexFE() {
  // The head shows its own face page again before the composed face goes.
  RestorePage();
  SHAPE_free(current_);
  if (archive_ != nullptr) SGSM_getSceneFiles()->Release(archive_);
}

void VisagenTexFE::RequestAllFiles() {
  if (archive_ != nullptr) return;
  SGSM_getSceneFiles()->Load("SGSM::SHAPE::FE VISAGEN TEXTURE POOL", kArchive, 4, 0, OnArchive, nullptr);
}

void VisagenTexFE::OnArchive(void* data, int32_t size, int32_t, void*) {
  VisagenTexFE* self = g_store;
  if (self == nullptr || self->archive_ != nullptr || data == nullptr || size <= 0) {
    if (data != nullptr) SGSM_getSceneFiles()->Release(data);
    if (self != nullptr && data == nullptr) SGR_printf("VisagenTexFE: \"%s\" did not arrive\n", kArchive);
    return;
  }
  self->archive_ = data;
  self->archiveSize_ = static_cast<uint32_t>(size);
  self->Index();
}

VisagenTexFE::Member VisagenTexFE::Find(const char* name) const {
  uint32_t size = 0;
  // The directory and the member's place are checked against the archive's size before use.
  const uint8_t* data = BIGFILE_dataptr(archive_, archiveSize_, name, &size);
  return data != nullptr && size > 0 ? Member{data, size} : kNoMember;
}

void VisagenTexFE::Index() {
  char name[64];
  for (int32_t b = 0; b < 4; ++b) {
    FACETEX_baseFile(b, name, sizeof name);
    bases_[b] = Find(name);
  }
  for (int32_t piece = 0; piece < FACETEX_PIECES; ++piece)
    for (int32_t k = 0; k < kTones; ++k) {
      const bool tape = piece == FACE_EAR_TAPE_LEFT || piece == FACE_EAR_TAPE_RIGHT;
      if (tape && k > 0) continue;  // the first tone's ear tapes serve all three
      int32_t count = piece == FACE_AGE ? 1 : FACETEX_countPieces(k, piece);
      if (count > capacityOf(piece)) {
        SGR_printf("VisagenTexFE: piece %d of tone %d counts %d variants; only %d are kept\n", piece, k + 1, count,
                   capacityOf(piece));
        count = capacityOf(piece);
      }
      FaceValues values{};
      values.faceBase = k;  // a base whose tone is k + 1
      for (int32_t v = 0; v < count; ++v) {
        // The age's one file has variant 1; the others take their choice + 1, the ear tapes their choice.
        values.pieces[piece] = tape ? v + 1 : v;
        const int32_t colours = piece == FACE_BROWS || piece == FACE_FACIAL_HAIR ? kColours : 1;
        for (int32_t c = 0; c < colours; ++c) {
          values.browsColour = values.facialHairColour = c;
          if (FACETEX_pieceFile(piece, values, name, sizeof name)) members_[k][piece][v][c] = Find(name);
        }
      }
    }
}

const VisagenTexFE::Member& VisagenTexFE::Piece(int32_t tone, int32_t piece, int32_t variant, int32_t colour) const {
  if (piece == FACE_EAR_TAPE_LEFT || piece == FACE_EAR_TAPE_RIGHT) {
    tone = 1;
    variant -= 1;  // choice 1 is the first variant; choice 0 has none
  }
  if (piece == FACE_AGE) variant = 0;
  if (piece != FACE_BROWS && piece != FACE_FACIAL_HAIR) colour = 0;
  if (tone < 1 || tone > kTones || piece < 0 || piece >= FACETEX_PIECES || variant < 0 || variant >= capacityOf(piece) ||
      colour < 0 || colour >= kColours)
    return kNoMember;
  return members_[tone - 1][piece][variant][colour];
}

bool VisagenTexFE::ComposeFace(SGSM::ModelInstance* instance, const FaceValues& values) {
  if (values.faceBase < 0 || values.faceBase > 3) return false;
  const Member& base = bases_[values.faceBase];
  SHAPE* face = base.data != nullptr ? FACETEX_decodeFirstShape(base.data, base.size) : nullptr;
  if (face == nullptr) return false;
  // The composed face is made once, at the base face's size (again should a base of another size come).
  if (current_ == nullptr || SHAPE_chainsize(current_) != SHAPE_chainsize(face)) {
    if (instance_ != nullptr) RestorePage();
    SHAPE_free(current_);
    current_ = face;
  } else {
    SHAPE_copychain(current_, face);
    SHAPE_free(face);
  }
  const int32_t tone = FACETEX_tone(values.faceBase);
  for (int32_t p = 0; p < FACETEX_PIECES; ++p) {
    const int32_t colour = p == FACE_BROWS ? values.browsColour : values.facialHairColour;
    const Member& m = Piece(tone, p, values.pieces[p], colour);
    if (m.data == nullptr) continue;  // an ear tape of choice 0, or a member the archive lacks
    SHAPE* piece = FACETEX_decodeFirstShape(m.data, m.size);
    FACETEX_applyPiece(current_, piece, p, values);
    SHAPE_free(piece);
  }
  instance_ = instance;
  ApplyPage();
  return true;
}

void VisagenTexFE::RestorePage() {
  if (instance_ == nullptr) return;
  SGSM::TexturePage* page = SGSM_findPageWithTexture(instance_, tp01());
  // Without a face page of its own the slot shows nothing rather than a face about to be freed.
  SGSM_setPartTexture(instance_, tp01(), page != nullptr ? page->image : nullptr);
}

void VisagenTexFE::ApplyPage() {
  // The composed face lies outside the texture pool: it is bound to the slot, never made a page's image,
  // so that compacting the pool cannot move it.
  if (instance_ != nullptr && current_ != nullptr) SGSM_setPartTexture(instance_, tp01(), current_);
}
