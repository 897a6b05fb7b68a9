// The script classes "Color" (class 26), a handle on the colour transform of one clip, level root or
// text field, and "Sound" (class 21), a handle on one exported sound of a movie that the host plays.
#pragma once

#include <cstdint>

#include "vyt/value.h"

struct VytCIH;
struct VytMovieData;

struct VytScriptColour final : VytObject {
  VytScriptColour() : VytObject(8, kVytScriptColour) {}
  ~VytScriptColour() override;
  // A Color for the value: a defined clip (13), text field (15) or level root (18), else no target.
  static VytScriptColour* Create(VytValue* target);
  VytValue* GetNativeMember(const QVStringC& name) override;
  void Free() override { VytDeleteCollectable(this); }
  VytCIH* target = nullptr;  // counted
};

struct VytSound final : VytObject {
  VytSound() : VytObject(8, kVytSound) {}
  ~VytSound() override;
  // A Sound for the movie of the clip it is made in (found up the clip's parents).
  static VytSound* Create(VytValue* clip);
  VytValue* GetNativeMember(const QVStringC& name) override;
  void Free() override { VytDeleteCollectable(this); }
  VytMovieData* movie = nullptr;  // counted
  void* sound = nullptr;          // the host's record of the attached sound
  const char* name = nullptr;     // its export name, owned by the movie
};

namespace VytColourSoundCache {
void Release();
void Mark();
}  // namespace VytColourSoundCache
