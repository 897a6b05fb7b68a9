// The state of one running action block as the action handlers see it, shared by the interpreter's
// handlers and the clip, target and host actions.
#pragma once

#include <cstdint>

#include "vyt/image_check.h"
#include "vyt/movie_image.h"
#include "vyt/value.h"

struct VytActionFrame {
  const VytMovieImage* movie;
  uint32_t pos;
  VytValue* target;
  VytValue* tellTarget;  // counted
  uint32_t withEnd;
  VytValue* superValue;  // resolved on first use (what "super" named when the block started)
  bool superResolved;
  bool stop;
  uint32_t limit;  // actions start before this offset (the end of a bounded block, else the image size)
};

using VytActionHandler = void (*)(VytActionFrame&);

// Reads the next aligned field of the action at the cursor and moves past it.
inline uint32_t VytTakeActionField(VytActionFrame& f) {
  uint32_t at = (f.pos + 3u) & ~3u;
  f.pos = at + 4;
  return VytReadU32(f.movie->base + at);
}

// Replaces the tell-target (one reference) and ends a With block.
void VytSetTellTarget(VytActionFrame& f, VytValue* object);

// Fills the handler slots of the clip, target and host actions.
void VytInstallClipActions(VytActionHandler* at);
