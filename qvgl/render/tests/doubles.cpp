#include "doubles.h"

#include "qvgl/render/display.h"
#include "qvgl/render/render_objects.h"

SeamCalls& seams() {
  static SeamCalls calls;
  return calls;
}

void reset_seams() { seams() = SeamCalls(); }

TAR* g_textureStageBindings[8] = {};

void GeoPrimState::ResetCache() { ++seams().geoPrimCacheResets; }
GeoPrimState* GeoPrimState::CreateFromText(const char*, DynamicLoader*, uint32_t*, bool*) { return nullptr; }
void GeoPrimState::Free(GeoPrimState*) {}

bool TAR::GetSurfaceLevel(uint32_t level, host::gfx::Surface** surface) {
  *surface = nullptr;
  return seams().tarTexture && host::gfx::succeeded(seams().tarTexture->GetSurfaceLevel(level, surface));
}
void TAR::ResetStageCaches() { ++seams().stageCacheResets; }
void TAR::ReleaseScreenTextures() { ++seams().screenReleases; }
void TAR::RestoreScreenTextures() { ++seams().screenRestores; }
void TAR::ConstructLoaded(void*, DynamicLoader*) {}
void TAR::DestroyLoaded(void*) {}
TAR* TAR::CreateFromText(const char*, DynamicLoader*, uint32_t*, bool*) { return nullptr; }
void TAR::DestroyArray(TAR*, uint32_t) {}

void TextureStageBlock::Reset() { ++seams().stageBlockResets; }

ViewPort::ViewPort(PCDisplay*) { ++seams().viewportsMade; }
ViewPort::~ViewPort() { ++seams().viewportsGone; }
void ViewPort::PublishMatrices() { ++seams().matricesPublished; }

int RenderMethod::Construct(void*, DynamicLoader*, const char*) { return 0; }
void RenderMethod::Destroy(void*) {}
void RenderMethod::PrepareStatics() { ++seams().staticsPrepared; }
void RenderMethod::DestroyStatics() { ++seams().staticsDestroyed; }

void Model::Construct(void*) {}

void Profiler::EndFrame() { ++seams().profilerSamples; }
