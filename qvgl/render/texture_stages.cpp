// The texture-stage block and the device's texture-stage cache: a block is applied by setting only the
// states that differ from what the device was last given.
#include "qvgl/render/bindings.h"
#include "qvgl/render/device_info.h"
#include "qvgl/render/display.h"
#include "qvgl/render/render_objects.h"
#include "qvgl/render/tar.h"

using namespace host::gfx;

TAR* g_textureStageBindings[8] = {};

namespace {

// The device state of each of a stage's 17 entries, in the block's order.
constexpr TextureStageState kStates[TextureStageBlock::kStatesPerStage] = {
    TSS_COLOROP,      TSS_COLORARG0,    TSS_COLORARG1,    TSS_COLORARG2,   TSS_ALPHAOP,      TSS_ALPHAARG0,
    TSS_ALPHAARG1,    TSS_ALPHAARG2,    TSS_RESULTARG,    TSS_BUMPENVMAT00, TSS_BUMPENVMAT01, TSS_BUMPENVMAT10,
    TSS_BUMPENVMAT11, TSS_TEXCOORDINDEX, TSS_BUMPENVLSCALE, TSS_BUMPENVLOFFSET, TSS_TEXTURETRANSFORMFLAGS,
};
constexpr int kCoordIndex = 13, kTransformFlags = 16;

TextureStageBlock g_stageCache;

void setState(uint32_t stage, int entry, uint32_t value) {
  if (g_stageCache.states[stage][entry] == value) return;
  g_stageCache.states[stage][entry] = value;
  if (g_d3dDevice) g_d3dDevice->SetTextureStageState(stage, kStates[entry], value);
}

}  // namespace

TextureStageBlock TextureStageBlock::Defaults() {
  TextureStageBlock b;
  for (uint32_t s = 0; s < kStages; ++s) {
    uint32_t* t = b.states[s];
    for (int i = 0; i < kStatesPerStage; ++i) t[i] = 0;
    t[kColourOp] = s == 0 ? TOP_MODULATE : TOP_DISABLE;
    t[kColourArg0] = TA_CURRENT;
    t[kColourArg1] = TA_TEXTURE;
    t[kColourArg2] = TA_CURRENT;
    t[kAlphaOp] = s == 0 ? TOP_SELECTARG1 : TOP_DISABLE;
    t[kAlphaArg0] = TA_CURRENT;
    t[kAlphaArg1] = TA_TEXTURE;
    t[kAlphaArg2] = TA_CURRENT;
    t[kResultArg] = TA_CURRENT;
    t[kCoordIndex] = s;
  }
  b.highestStage = 0;
  return b;
}

void TextureStageBlock::Apply() const {
  if (QVGL::GetPixelShader() != 0 || !g_d3dDevice) return;
  const uint32_t highest = highestStage < kStages ? highestStage : kStages - 1;
  for (uint32_t s = 0; s <= highest; ++s) {
    const uint32_t* t = states[s];
    const bool diffuseOnly = (t[kColourOp] == TOP_SELECTARG1 && t[kColourArg1] == TA_DIFFUSE) ||
                             (t[kColourOp] == TOP_SELECTARG2 && t[kColourArg2] == TA_DIFFUSE);
    const bool changed = g_stageCache.states[s][kColourOp] != t[kColourOp];
    for (int i = 0; i < kStatesPerStage; ++i) setState(s, i, t[i]);
    // The texture records remember what each stage holds and skip binding it again: the stage is
    // emptied through them, or the next record of the texture it held would not be bound and its draw
    // would show no texture at all.
    if (diffuseOnly && changed) {
      if (TAR::StageTexture(s) != nullptr) TAR::UnbindStage(s);
      else g_d3dDevice->SetTexture(s, nullptr);
    }
  }
  for (uint32_t s = highest + 1; s < kStages; ++s) {
    setState(s, kColourOp, TOP_DISABLE);
    setState(s, kAlphaOp, TOP_DISABLE);
    setState(s, kTransformFlags, 0);
    setState(s, kCoordIndex, s);
  }
}

void TextureStageBlock::Reset() {
  g_stageCache = Defaults();
  if (!g_d3dDevice) return;
  DeviceInfo* info = QVGL::GetDeviceInfo();
  const uint32_t stages = info && info->caps.MaxTextureBlendStages < kStages ? info->caps.MaxTextureBlendStages : kStages;
  for (uint32_t s = 0; s < stages; ++s)
    for (int i = 0; i < kStatesPerStage; ++i) g_d3dDevice->SetTextureStageState(s, kStates[i], g_stageCache.states[s][i]);
}
