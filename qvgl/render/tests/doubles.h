// Doubles of the renderer's objects the device side and the effects call and that are not built yet:
// they count what they were asked.
#pragma once

#include <vector>

class TextureStageBlock;

struct SeamCalls {};

SeamCalls& seams();
void reset_seams();
