// What the display, the graphics system and the effects call in the library's objects: the render-state
// record (GeoPrimState), textures (TAR), viewports, and, declared here as far as they are used until
// their own code exists, the texture-stage block and the per-draw texture bindings of the render-method
// programs, render methods, models (model.h) and the frame profiler.
#pragma once

#include <cstdint>

#include "host/gfx/device.h"
#include "qvgl/render/geoprim_state.h"
#include "qvgl/render/model.h"
#include "qvgl/render/profiler.h"
#include "qvgl/render/rendermethod.h"
#include "qvgl/render/tar.h"
#include "qvgl/render/viewport.h"

class DynamicLoader;
class PCDisplay;

// The eight texture bindings the render-method programs fill per draw (effects bind them to stages).
extern TAR* g_textureStageBindings[8];

// Texture-stage states for eight stages, as effect descriptions store them (137 words, used as they
// stand): per stage the colour operation and its arguments 0, 1 and 2, the alpha operation and its
// arguments 0, 1 and 2, the result argument, the four bump-environment matrix entries, the coordinate
// index, the bump luminance scale and offset and the texture-transform flags; then the highest stage in
// use.
class TextureStageBlock {
 public:
  static constexpr int kStages = 8;
  static constexpr int kStatesPerStage = 17;
  enum : int {
    kColourOp = 0, kColourArg0 = 1, kColourArg1 = 2, kColourArg2 = 3,
    kAlphaOp = 4, kAlphaArg0 = 5, kAlphaArg1 = 6, kAlphaArg2 = 7, kResultArg = 8,
  };

  uint32_t states[kStages][kStatesPerStage];
  uint32_t highestStage;

  // Sets what differs from the device's cache, for stages 0 to the highest (nothing while a pixel
  // shader is bound).
  void Apply() const;
  // The device's texture-stage cache back to the device defaults, applied in full.
  static void Reset();
  // The device's defaults: stage 0 modulates the texture's colour and selects its alpha, the others
  // are off; coordinate index = stage.
  static TextureStageBlock Defaults();
};
static_assert(sizeof(TextureStageBlock) == 137 * 4);

