// Doubles of the renderer's objects the device side and the effects call and that are not built yet:
// they count what they were asked.
#pragma once

#include <vector>

class TextureStageBlock;

struct SeamCalls {
  int stageBlockResets = 0;
  std::vector<const TextureStageBlock*> stageBlocksApplied;
  int staticsPrepared = 0, staticsDestroyed = 0;
  int profilerSamples = 0;
};

SeamCalls& seams();
void reset_seams();
