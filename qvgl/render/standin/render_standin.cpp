// Stand-in of the renderer's objects until they are built: nothing is kept, loaded or drawn.
#include "qvgl/render/display.h"
#include "qvgl/render/render_objects.h"

TAR* g_textureStageBindings[8] = {};

void GeoPrimState::ResetCache() {}
GeoPrimState* GeoPrimState::CreateFromText(const char*, DynamicLoader*, uint32_t*, bool* needsRelease) {
  if (needsRelease) *needsRelease = false;
  return nullptr;
}
void GeoPrimState::Free(GeoPrimState*) {}

bool TAR::GetSurfaceLevel(uint32_t, host::gfx::Surface** surface) {
  if (surface) *surface = nullptr;
  return false;
}
void TAR::ResetStageCaches() {}
void TAR::ReleaseScreenTextures() {}
void TAR::RestoreScreenTextures() {}
void TAR::ConstructLoaded(void*, DynamicLoader*) {}
void TAR::DestroyLoaded(void*) {}
TAR* TAR::CreateFromText(const char*, DynamicLoader*, uint32_t* count, bool* needsRelease) {
  if (count) *count = 0;
  if (needsRelease) *needsRelease = false;
  return nullptr;
}
void TAR::DestroyArray(TAR*, uint32_t) {}

void TextureStageBlock::Reset() {}

ViewPort::ViewPort(PCDisplay*) {}
ViewPort::~ViewPort() {}
void ViewPort::PublishMatrices() {}

int RenderMethod::Construct(void*, DynamicLoader*, const char*) { return 0; }
void RenderMethod::Destroy(void*) {}
void RenderMethod::PrepareStatics() {}
void RenderMethod::DestroyStatics() {}

void Model::Construct(void*) {}

void Profiler::EndFrame() {}
