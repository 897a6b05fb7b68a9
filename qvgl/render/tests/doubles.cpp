#include "doubles.h"

#include "qvgl/render/display.h"
#include "qvgl/render/render_objects.h"
#include "qvgl/render/symbols.h"

SeamCalls& seams() {
  static SeamCalls calls;
  return calls;
}

void reset_seams() { seams() = SeamCalls(); }

SymbolPool g_symbolPool;
TypeRegistry g_loadTypeRegistry;
TypeRegistry g_runtimeTypeRegistry;
TAR* g_textureStageBindings[8] = {};

const char* SymbolPool::Add(const char* name, void*) {
  seams().published.push_back(name);
  return name;
}
void* SymbolPool::Find(const char*, bool* found) const {
  if (found) *found = false;
  return nullptr;
}
void SymbolPool::Remove(const char* name) { seams().removed.push_back(name); }
void SymbolPool::Clear() {}
void SymbolPool::Destroy() { ++seams().poolDestroyed; }

void TypeRegistry::Register(const char* type, TypeFunction, TypeFunction) {
  seams().registered.push_back(std::string(this == &g_loadTypeRegistry ? "load:" : "runtime:") + type);
}
void TypeRegistry::Unregister(const char* type) {
  seams().unregistered.push_back(std::string(this == &g_loadTypeRegistry ? "load:" : "runtime:") + type);
}
TypeFunction TypeRegistry::FindConstructor(const char*) const { return nullptr; }
TypeFunction TypeRegistry::FindDestructor(const char*) const { return nullptr; }
void TypeRegistry::Destroy() { ++seams().registriesDestroyed; }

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
