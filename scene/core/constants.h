// The renderer-wide constants the scene's render methods read by name: fog, the specular light, the rim
// light, the sub-surface factor, the face editor's highlight alpha and the post-effect matrices. They are
// published once at start-up; the descriptions the scene effects and the front end hand in become the
// four-component values the render methods expect, and the ones that follow the camera or animate are
// refreshed at every frame begin.
//
// Game thread only.
#pragma once

#include <cstdint>

struct SGR_FogDesc {
  uint32_t colour1[4];  // r, g, b, a 0..255
  uint32_t colour2[4];
  float startFraction, endFraction;
  float scale;
  float unused;
  float density;
  int32_t mode;  // 1 exponential, 2 exponential squared, 3 linear
};

struct SGR_SpecularDesc {
  float colour[4];
  float direction[3];
  uint32_t bindToCamera;  // the low byte counts
  float cameraOffset[3];
};

// The published values, for tests and the scene's own readers.
struct SGR_ShaderConstants {
  float fog[4][4];
  float specLightVec[4], specLightCol[4], halfVector[4];
  float rimLightCol[4];
  float subSurfFactor[4];
  float highlightAlpha[4];
  float postFx[4][4];
  float combo[3][4];
};
SGR_ShaderConstants& SGR_shaderConstants();

void SGR_initShaderConstants();
void SGR_setFogAllowed(bool flag);
void SGR_setFog(const SGR_FogDesc& fog, bool on);
void SGR_reapplyFog();
bool SGR_isFogOn();
void SGR_setSpecular(const SGR_SpecularDesc& specular, bool on);
void SGR_reapplySpecular();
void SGR_updateHalfVector(const float viewVector[3]);
void SGR_setRimLight(const float colour[3], bool on);
void SGR_setRimScale(float scale);
void SGR_setSubSurface(const uint32_t colour[4], bool on);
void SGR_reapplySubSurface();
// The camera's heading and pitch (radians) that a camera-bound specular light follows; the match
// assets copy them from the match camera's view every frame.
void SGR_setCameraAngles(float heading, float pitch);

// The face editor's highlight: the model's render-method computation index goes to 3 and back to 0
// through the hook the model instances install (nothing without one).
typedef void (*SGR_COMPUTATIONFN)(void* model, int32_t index);
void SGR_setComputationIndexHook(SGR_COMPUTATIONFN hook);
void SGR_enableHighlight(void* model);
void SGR_disableHighlight(void* model);
void SGR_pulseHighlight(float startAlpha);
void SGR_updateHighlight();
bool SGR_isHighlightEnabled();

// The post-effect stage: created at start-up (publishing its seven matrices); no pass is drawn.
void SGR_applyPostEffect();
void SGR_shutdownPostEffect();
// Takes the published names back out of the pool (the renderer's shutdown, so that a restart publishes once).
void SGR_withdrawShaderConstants();

// Applied at every frame begin: specular, sub-surface, highlight.
void SGR_refreshFrameConstants();
