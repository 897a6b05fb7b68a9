#include "doubles.h"

#include "qvgl/render/display.h"
#include "qvgl/render/render_objects.h"

SeamCalls& seams() {
  static SeamCalls calls;
  return calls;
}

void reset_seams() { seams() = SeamCalls(); }

TAR* g_textureStageBindings[8] = {};

void TextureStageBlock::Apply() const { seams().stageBlocksApplied.push_back(this); }
void TextureStageBlock::Reset() { ++seams().stageBlockResets; }

int RenderMethod::Construct(void*, DynamicLoader*, const char*) { return 0; }
void RenderMethod::Destroy(void*) {}
void RenderMethod::PrepareStatics() { ++seams().staticsPrepared; }
void RenderMethod::DestroyStatics() { ++seams().staticsDestroyed; }

void Model::Construct(void*) {}

void Profiler::EndFrame() { ++seams().profilerSamples; }
