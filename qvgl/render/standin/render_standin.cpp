// Stand-in of the renderer's objects until they are built: nothing is kept, loaded or drawn.
#include "qvgl/render/display.h"
#include "qvgl/render/render_objects.h"
#include "qvgl/render/symbols.h"

SymbolPool g_symbolPool;
TypeRegistry g_loadTypeRegistry;
TypeRegistry g_runtimeTypeRegistry;
TAR* g_textureStageBindings[8] = {};

const char* SymbolPool::Add(const char* name, void*) { return name; }
void* SymbolPool::Find(const char*, bool* found) const {
  if (found) *found = false;
  return nullptr;
}
void SymbolPool::Remove(const char*) {}
void SymbolPool::Clear() {}
void SymbolPool::Destroy() {}

void TypeRegistry::Register(const char*, TypeFunction, TypeFunction) {}
void TypeRegistry::Unregister(const char*) {}
TypeFunction TypeRegistry::FindConstructor(const char*) const { return nullptr; }
TypeFunction TypeRegistry::FindDestructor(const char*) const { return nullptr; }
void TypeRegistry::Destroy() {}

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
