// What the core's files share.
#pragma once

#include <cstdint>

#include "qvgl/render/geoprim_state.h"
#include "scene/core/sgr.h"

class TAR;

namespace sgr_detail {

// Picks the graphics back-end for this run: a test's recording device stays; headless runs make none
// unless "GFX_OFFSCREEN" asks for offscreen frames; otherwise the window's OpenGL. False for none.
bool ChooseBackend();
bool Windowed();
// Draws the fade overlay (end of frame).
void DrawFade();
// The perspective matrix copy, read without the outside-a-frame warning.
const host::gfx::Matrix& PerspectiveMatrix();

// What a scene draw array borrows of the immediate state for its draw.
struct ImmediateSave {
  GeoPrimState state;
  TAR* texture;
  int32_t address;
  uint32_t colour;
  float u, v;
  host::gfx::Matrix world;
};
ImmediateSave SaveImmediate();
void RestoreImmediate(const ImmediateSave& saved);
// The texture of the following primitives (null: none) with its address mode as stored (3 clamp, 1 wrap).
void SetImmediateTexture(TAR* texture, int32_t address);

}  // namespace sgr_detail
