/*
 * Scales the 640 x 480 safe rectangle to the screen size, so RM_updateSafeFrame has to run again
 * after a size change.
 */
#include "scene/core/safe_frame.h"

#include "scene/core/sgr.h"

namespace {
float g_base[4] = {32.0f, 24.0f, 576.0f, 432.0f};
float g_safe[4] = {32.0f, 24.0f, 576.0f, 432.0f};
}  // namespace

void RM_updateSafeFrame() {
  g_base[0] = 32.0f;
  g_base[1] = 24.0f;
  g_base[2] = 576.0f;
  g_base[3] = 432.0f;
  // The factor is 1/640: width 1280 gives 2.
  const float sx = SGR_getScreenWidth() * 0.0015625f;
  const float sy = SGR_getScreenHeight() * 0.00208333f;
  g_safe[0] = 32.0f * sx;
  g_safe[1] = 24.0f * sy;
  g_safe[2] = 576.0f * sx;
  g_safe[3] = 432.0f * sy;
}

const float* RM_getSafeFrame() { return g_safe; }
const float* RM_getSafeFrameBase() { return g_base; }
