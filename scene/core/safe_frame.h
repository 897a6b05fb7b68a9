// The TV-safe frame that the HUD and the on-pitch indicators keep inside: a base rectangle in 640 x 480
// units (32, 24, 576, 432) and the same scaled to the back buffer. Each is {x, y, width, height}.
#pragma once

void RM_updateSafeFrame();
const float* RM_getSafeFrame();
const float* RM_getSafeFrameBase();
