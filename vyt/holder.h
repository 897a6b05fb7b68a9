// Character instance holders as far as the runtime core needs them: the level holders that movies are
// loaded into, with the movie instance of a loaded movie. The display side adds its own fields and
// operations to these.
#pragma once

#include <cstdint>

#include "vyt/qvstring.h"
#include "vyt/value.h"

struct VytMovieData;

// The movie-instance part of a holder that keeps a loaded movie (class 18).
struct VytMovieInstance {
  VytMovieData* movie = nullptr;  // counted
  uint32_t movieRecord = 0;       // offset of the movie record in the image
  uint32_t remainder = 0;         // milliseconds carried to the next advance
  int32_t currentFrame = -1;
  uint32_t flags = 0;             // bit 24: the first frame is still to be placed
  VytNativeHash members{8};       // the clip's variables
};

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

  int32_t Level() const { return static_cast<int32_t>(number << 15) >> 15; }
  void SetLevel(int32_t n) { number = (number & ~0x1FFFFu) | (static_cast<uint32_t>(n) & 0x1FFFFu); }
  // Drops the movie instance (its variables and its movie reference) and becomes an empty holder.
  void Empty();
  // Gives the holder a new movie instance for the movie (class 18, first frame pending).
  bool TakeMovie(VytMovieData* movie);

  VytNativeHash* GetMemberHash() override { return instance ? &instance->members : nullptr; }
  bool HasMemberHash() override { return instance != nullptr; }
  bool IsCollectable() override { return true; }
  void MarkChildren() override;
  void DropReferences() override { Empty(); }
  void ReleaseMembers() override;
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
