// Stand-in of the renderer's objects until they are built: nothing is kept, loaded or drawn.
#include "qvgl/render/display.h"
#include "qvgl/render/render_objects.h"

TAR* g_textureStageBindings[8] = {};

void TextureStageBlock::Apply() const {}
void TextureStageBlock::Reset() {}

int RenderMethod::Construct(void*, DynamicLoader*, const char*) { return 0; }
void RenderMethod::Destroy(void*) {}
void RenderMethod::PrepareStatics() {}
void RenderMethod::DestroyStatics() {}

void Model::Construct(void*) {}

void Profiler::EndFrame() {}
