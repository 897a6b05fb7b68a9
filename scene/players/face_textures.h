// Created-player faces: a created player's face texture is composed at run time from a morph base face
// and up to eleven facial pieces chosen by the person's face values, and installed as the texture page
// "tp01" of the person's head. In a match the pieces are loaded one file each through the scene's files
// (FACETEX_*); the front end's face editor holds the whole piece archive in memory and recomposes at
// once whenever a value changes (VisagenTexFE).
//
// Piece files and the archive are outside data: each file is checked whole before its first shape is
// read. A piece that does not arrive is left out; a base face that does not arrive leaves the person's
// old face page as it was. The editor's member table holds at most 12 variants of a piece per tone (14
// for brows and facial hair): variants a "facialpiecescount" row counts beyond that are refused with a
// warning.
//
// Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct PlayerLook;
struct SHAPE;
namespace SGSM {
struct ModelInstance;
struct TexturePage;
}  // namespace SGSM

constexpr int32_t FACETEX_PIECES = 11;
constexpr int32_t FACETEX_SLOTS = 23;
enum FacePiece : int32_t {
  FACE_MOUTH = 0,
  FACE_CHEEKS,
  FACE_NOSE,
  FACE_FOREHEAD,
  FACE_EARS,
  FACE_AGE,
  FACE_BROWS,
  FACE_FACIAL_HAIR,
  FACE_EYES,
  FACE_EAR_TAPE_LEFT,
  FACE_EAR_TAPE_RIGHT,
};

// The created-face values of a person.
struct FaceValues {
  int32_t pieces[FACETEX_PIECES];
  int32_t facialHairColour;
  int32_t browsColour;
  int32_t faceBase;  // 0..3
  int32_t skinShade;  // 0..15
};
FaceValues FACETEX_valuesOf(const PlayerLook& look);

// ---------------------------------------------------------------------------------------------------
// Composition (shared by the match and the editor)

// The tone of a face base: (base mod 3) + 1.
int32_t FACETEX_tone(int32_t faceBase);
// The value added to every pixel's HSV value for the skin shade, in 1/255 units.
float FACETEX_skinShadeOffset(int32_t tone, int32_t shade);
// The age piece's blend strength in percent.
int32_t FACETEX_ageStrength(int32_t faceBase, int32_t ageChoice);
// The base face's file name, and a piece's (false when the piece is not asked for: an ear tape of
// choice 0).
void FACETEX_baseFile(int32_t faceBase, char* out, size_t size);
bool FACETEX_pieceFile(int32_t piece, const FaceValues& values, char* out, size_t size);
// Applies a loaded piece (any image type) to a 32-bit face: the eyes shift the face's value by the skin
// shade first, the age blends at its strength, the others are drawn with their alpha; each at its
// stored position, x + 102.
void FACETEX_applyPiece(SHAPE* face, const SHAPE* piece, int32_t pieceIndex, const FaceValues& values);
// The first shape of a shape file as a new 32-bit image (SHAPE_free it); null for a file that does not
// pass the shape check or has no image.
SHAPE* FACETEX_decodeFirstShape(const void* file, size_t size);

// ---------------------------------------------------------------------------------------------------
// Match face slots

struct FaceSlot {
  SHAPE* image;                      // the face being composed
  SHAPE* pieces[FACETEX_PIECES];     // the pieces arrived so far
  SGSM::TexturePage* reusable;       // the old face page, its pool block kept for the new face
  SGSM::TexturePage* page;           // the finished face page, until installed
  int32_t loaded, expected;
  bool baseDone;
  bool keepOldPage;
  uint8_t needsFace;
};

// The 23 slots (null before RM_createFaceTextureState, which makes them all needing a face).
FaceSlot* FACETEX_getSlots();
void FACETEX_markNeedsFace(int32_t person);
// Requests the base face and pieces of one person and runs the scene's files until all have arrived.
void FACETEX_composeFace(const PlayerLook* look, int32_t person);
// Requests every person that needs a face, without waiting; keepOldPages: the old faces stay installed
// until the new ones are.
void FACETEX_composeAll(const PlayerLook* looks, bool keepOldPages);
void FACETEX_releaseOldFace(SGSM::ModelInstance* instance, int32_t person);
void FACETEX_installFace(SGSM::ModelInstance* instance, const PlayerLook* look, int32_t person);
void FACETEX_freeFaces();
void FACETEX_destroySlots();

// ---------------------------------------------------------------------------------------------------
// The front end's face editor

class VisagenTexFE {
 public:
  static constexpr const char* kArchive = "visagenFE.big";
  static constexpr int32_t kTones = 3;
  static constexpr int32_t kVariants = 12;
  static constexpr int32_t kHairVariants = 14;  // brows and facial hair
  static constexpr int32_t kColours = 4;

  struct Member {
    const uint8_t* data;
    uint32_t size;
  };

  static VisagenTexFE* Inst();
  static void Destroy();
  // Loads the archive through the scene's files; indexed when it arrives.
  void RequestAllFiles();
  bool Loaded() const { return archive_ != nullptr; }
  // Composes the face at once and binds it to the instance's "tp01" slot; false without a base face.
  bool ComposeFace(SGSM::ModelInstance* instance, const FaceValues& values);
  // The head's "tp01" slot back to its face page's own image, or to the composed face.
  void RestorePage();
  void ApplyPage();

  const Member& Base(int32_t faceBase) const { return bases_[faceBase]; }
  const Member& Piece(int32_t tone, int32_t piece, int32_t variant, int32_t colour) const;
  const SHAPE* Current() const { return current_; }

 private:
  VisagenTexFE() = default;
  ~VisagenTexFE();
  static void OnArchive(void* data, int32_t size, int32_t request, void* user);
  void Index();
  Member Find(const char* name) const;

  void* archive_ = nullptr;
  uint32_t archiveSize_ = 0;
  Member bases_[4] = {};
  // [tone][piece][variant][colour]: colours only for brows and facial hair (others use colour 0).
  Member members_[kTones][FACETEX_PIECES][kHairVariants][kColours] = {};
  SHAPE* current_ = nullptr;
  SGSM::ModelInstance* instance_ = nullptr;
};
