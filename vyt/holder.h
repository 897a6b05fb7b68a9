// Character instance holders as far as the runtime core needs them: the level holders that movies are
// loaded into, with the movie instance of a loaded movie. The display side adds its own fields and
// operations to these.
#pragma once

#include <cstdint>

#include "vyt/movie_image.h"
#include "vyt/qvstring.h"
#include "vyt/value.h"

struct VytMovieData;
struct VytCIH;

// A depth-ordered list of instances (ascending depth through the next links).
struct VytItemList {
  VytCIH* first = nullptr;
};

// The instance data of a holder: the loaded movie of a level root (class 18), and for every placed
// character its definition, mask depth, variables and the fields of its kind. One record serves every
// kind; the kinds below name it, and placement makes the one that fits the character.
struct VytMovieInstance {
  VytMovieInstance() = default;
  VytMovieInstance(const VytMovieInstance&) = delete;
  VytMovieInstance& operator=(const VytMovieInstance&) = delete;
  virtual ~VytMovieInstance() = default;

  VytMovieData* movie = nullptr;  // counted; level roots only
  uint32_t movieRecord = 0;       // offset of the movie record in the image
  uint32_t remainder = 0;         // milliseconds carried to the next advance
  int32_t currentFrame = -1;
  uint32_t flags = 0;             // bits 0-23 handler mask, 24 load pending, 25 playing, 26-27 "_type" cache
  VytNativeHash members{8};       // the clip's variables

  VytCharRef character;           // the definition (no owner: none, or an empty clip's own)
  int32_t clipDepth = -1;         // -1: not a mask
  int32_t creationFrame = -1;
  bool emptied = false;           // the variables were emptied at teardown
  // Sprites and level roots: children; buttons: the characters of the current state.
  VytItemList children;
  const VytMovieImage* clipActionsImage = nullptr;
  uint32_t clipActions = 0;       // image offset of the clip-action record {count, rows}, 0: none
  int32_t frameTag = 0;
  bool emptyClip = false;         // made empty by a script: stays on frame 0
  // Buttons.
  uint32_t handlerMask = 0;
  uint32_t buttonState = 0;       // 0 not shown yet, 1 up, 2 over, 4 down
  // Morph shapes.
  float ratio = 0;
  // Text fields: the text-field code's own record.
  void* text = nullptr;
};

// The instance data of each kind of placed character (the level root of a loaded movie is the whole
// record above). The kinds add no fields of their own, so one size fits them all.
struct VytShapeInstance final : VytMovieInstance {};
struct VytStaticTextInstance final : VytMovieInstance {};
struct VytMorphInstance final : VytMovieInstance {};    // ratio: 0 the start shape, 1 the end shape
struct VytButtonInstance final : VytMovieInstance {};   // handler mask, state, the state's characters
struct VytSpriteInstance final : VytMovieInstance {};   // frame, flags, clip actions, children
static_assert(sizeof(VytSpriteInstance) == sizeof(VytMovieInstance) &&
                  sizeof(VytButtonInstance) == sizeof(VytMovieInstance) &&
                  sizeof(VytMorphInstance) == sizeof(VytMovieInstance) &&
                  sizeof(VytShapeInstance) == sizeof(VytMovieInstance) &&
                  sizeof(VytStaticTextInstance) == sizeof(VytMovieInstance),
              "instance data is allocated and freed at the size of the shared record");

struct VytCIH : VytValue {
  VytCIH(uint32_t classIndex, VytCIH* parent);
  ~VytCIH() override;

  QVStringC name;
  VytCIH* parent = nullptr;  // counted; none at the root of a level
  VytCIH* prev = nullptr;
  VytCIH* next = nullptr;
  uint32_t number = 0;  // low 17 bits, signed: the level number of a level root, else the depth
  uint32_t state = 0;   // low 16 bits: script functions defined by this holder's movie; bits 18-19
  VytMovieInstance* instance = nullptr;
  float matrix[6] = {1, 0, 0, 1, 0, 0};                // a, b, c, d, tx, ty
  float colour[8] = {1, 1, 1, 1, 0, 0, 0, 0};          // multipliers a r g b, offsets a r g b
  bool hasRotation = false;                            // a script set the rotation below
  float rotation = 0;

  int32_t Depth() const { return Level(); }
  void SetDepth(int32_t d) { SetLevel(d); }
  int32_t CreationFrame() const { return static_cast<int32_t>(number << 1) >> 18; }
  void SetCreationFrame(int32_t f) { number = (number & 0x8001FFFFu) | ((static_cast<uint32_t>(f) & 0x3FFFu) << 17); }

  int32_t Level() const { return static_cast<int32_t>(number << 15) >> 15; }
  void SetLevel(int32_t n) { number = (number & ~0x1FFFFu) | (static_cast<uint32_t>(n) & 0x1FFFFu); }
  // Drops the movie instance (its variables and its movie reference) and becomes an empty holder.
  void Empty();
  // Gives the holder a new movie instance for the movie (class 18, first frame pending).
  bool TakeMovie(VytMovieData* movie);

  // Only clips keep variables: a button's members live in its parent, other kinds have none.
  bool KeepsVariables() const {
    return instance && (getVtblIndex() == kVytCIHSprite || getVtblIndex() == kVytCIHMovie);
  }
  // The holder's own forms of the value operations (the overrides below forward to them).
  VytNativeHash* GetVariables() { return KeepsVariables() ? &instance->members : nullptr; }
  bool HasVariables() { return KeepsVariables(); }
  void DestroyChildren() { Empty(); }  // the instance data goes, with its child or state list
  void ReleaseContents();              // drops the parent reference
  void GcMark();                       // the parent, the variables and the children

  // Display operations (display.cpp, clip_methods.cpp).
  void GotoFrame(int32_t frame);  // 0-based; nothing outside the timeline or at the current frame
  void AdvanceFrame();
  bool DispatchClipEvent(uint32_t mask, uint32_t word, bool handlers);  // true when anything ran or queued
  void SetButtonState(uint32_t state);  // 1 up, 2 over, 4 down
  void Unregister(bool dispatchUnload);
  void RemoveFromParent();
  bool IsAncestor(const VytCIH* other) const;  // this holder lies on other's parent chain
  VytCIH* GetLevelRoot();                      // the first level root or level holder up the parents
  void ApplyRegisteredClass();                 // prototype links and the registered class of a clip

  VytValue* GetNativeMember(const QVStringC& name) override;
  bool SetNativeMember(const QVStringC& name, VytValue* v) override;
  VytNativeHash* GetMemberHash() override { return GetVariables(); }
  bool HasMemberHash() override { return HasVariables(); }
  bool IsCollectable() override { return true; }
  void MarkChildren() override { GcMark(); }
  void DropReferences() override { DestroyChildren(); }
  void ReleaseMembers() override { ReleaseContents(); }
  void Free() override { VytDeleteCollectable(this); }
};

VytCIH* VytNewHolder(uint32_t classIndex, VytCIH* parent);

namespace VytPseudoDisplayList {
// The holder class of a character type: shape 12, sprite 13, button 14, text 15, anything else 3.
inline uint32_t CharTypeToVytVFT(uint32_t type) {
  switch (type) {
    case 1: return kVytCIHShape;
    case 5: return kVytCIHSprite;
    case 4: return kVytCIHButton;
    case 2: return kVytCIHText;
    default: return kVytNone;
  }
}
}  // namespace VytPseudoDisplayList
