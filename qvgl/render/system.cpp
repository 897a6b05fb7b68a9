/*
 * Starts and stops the graphics library and keeps the process-wide state that other code reads:
 * the driver, the current and drawing displays, the processor flags and the published constant
 * blocks. Constructing a QvglSystem reads the processor; Init then registers types, publishes
 * names, makes the driver and captures a capability record, and Shutdown takes all this back.
 * Displays form a singly linked list headed in the system object, and the two display globals
 * point at displays without owning them. DestroyDisplay keeps the list and the globals in step, so
 * Shutdown ends the displays through it.
 */
#include "qvgl/render/system.h"

#include <cstring>

#include "host/os/cpu.h"
#include "platform/core/cpu.h"
#include "qvgl/render/device_info.h"
#include "qvgl/render/display.h"
#include "qvgl/render/hooks.h"
#include "qvgl/render/render_objects.h"
#include "qvgl/render/symbols.h"

host::gfx::Driver* g_direct3D = nullptr;
float g_identityMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

namespace QVGL::RenderMethodConstants {
float gReflectionConstants[4] = {1.0f, -1.0f, 1.0f, 1.0f};
float gSkinningConstants[4] = {1.0f, 2.0f, 3.0f, 4.0f};
float gZeroOneTwoThree[4] = {0.0f, 1.0f, 2.0f, 3.0f};
float gShadowColour[4] = {1.0f, 0.01f, 0.01f, 0.01f};
float gShadowProjectionMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
float gEnvMapConstants[4] = {1.0f, 0.25f, 0.5f, 0.75f};
float gScreenInfo[4] = {0.0f, 0.0f, 0.0f, 0.0f};
float gFogParameters[4] = {0.0f, 0.0f, 0.0f, 0.0f};
}  // namespace QVGL::RenderMethodConstants

namespace {

QvglSystem* g_system = nullptr;
PCDisplay* g_currentDisplay = nullptr;
PCDisplay* g_drawingDisplay = nullptr;
bool g_sse = false;
bool g_3dnow = false;

struct Published {
  const char* name;
  float* block;
};
// Init publishes from this table and Shutdown removes by it, so a block added here is also taken
// back. The pool gets the address of the array itself: a later write to gFogParameters reaches
// whoever bound the name, without publishing again.
const Published kConstants[8] = {
    {"&QVGL::RenderMethodConstants::gReflectionConstants", QVGL::RenderMethodConstants::gReflectionConstants},
    {"&QVGL::RenderMethodConstants::gSkinningConstants", QVGL::RenderMethodConstants::gSkinningConstants},
    {"&QVGL::RenderMethodConstants::gZeroOneTwoThree", QVGL::RenderMethodConstants::gZeroOneTwoThree},
    {"&QVGL::RenderMethodConstants::gShadowColour", QVGL::RenderMethodConstants::gShadowColour},
    {"&QVGL::RenderMethodConstants::gShadowProjectionMatrix", QVGL::RenderMethodConstants::gShadowProjectionMatrix},
    {"&QVGL::RenderMethodConstants::gEnvMapConstants", QVGL::RenderMethodConstants::gEnvMapConstants},
    {"&QVGL::RenderMethodConstants::gScreenInfo", QVGL::RenderMethodConstants::gScreenInfo},
    {"&QVGL::RenderMethodConstants::gFogParameters", QVGL::RenderMethodConstants::gFogParameters},
};

// The registered functions in the registries' forms. A load-time constructor answers the live object
// of the image: its twin.
void* constructTar(void* object, DynamicLoader* loader, const char*) { return TAR::ConstructLoaded(object, loader); }
void destroyTar(void* object) { TAR::DestroyLoaded(object); }
void* constructRenderMethod(void* object, DynamicLoader* loader, const char* name) {
  return RenderMethod::ConstructLoaded(object, loader, name);
}
void destroyRenderMethod(void* object) { RenderMethod::DestroyLoaded(object); }
void* constructModel(void* object, DynamicLoader* loader, const char* name) {
  return Model::ConstructLoaded(object, loader, name);
}
void destroyModel(void* object) { Model::DestroyLoaded(object); }
void* createGeoPrimState(const char* text, DynamicLoader* loader, uint32_t* extra, bool* needsRelease, const char*) {
  return GeoPrimState::CreateFromText(text, loader, extra, needsRelease);
}
void freeGeoPrimState(void* object, uint32_t) { GeoPrimState::Free(static_cast<GeoPrimState*>(object)); }
void* createTars(const char* text, DynamicLoader* loader, uint32_t* count, bool* needsRelease, const char*) {
  return TAR::CreateFromText(text, loader, count, needsRelease);
}
// The count is the extra word createTars gave the loader: an array of 4 comes back here with 4.
void destroyTars(void* object, uint32_t count) { TAR::DestroyArray(static_cast<TAR*>(object), count); }

// The registry stores one function form. The cast checks nothing, so a function must match the
// form its registry's users cast back to before they call it.
template <typename F>
TypeFunction asType(F f) {
  return reinterpret_cast<TypeFunction>(f);
}

// What the processor has, whatever the environment forces.
void readProcessor() {
  uint32_t regs[4] = {};
  bool sse = false, k3d = false;
  if (host::cpuid_available()) {
    host::cpuid(1, regs);
    sse = (regs[3] >> 25) & 1;
    // The extended leaf that reports 3DNow! may be asked for only when the processor says it goes
    // that far.
    host::cpuid(0x80000000u, regs);
    if (regs[0] >= 0x80000001u) {
      host::cpuid(0x80000001u, regs);
      k3d = (regs[3] >> 31) & 1;
    }
  }
  // Both sides must agree: the platform flag can switch a feature off, but cannot switch on one
  // the processor lacks.
  g_sse = sse && CPU_flags.sse != 0;
  g_3dnow = k3d && CPU_flags.k3d != 0;
}

}  // namespace

namespace QVGL {

QvglSystem* GetSystem() { return g_system; }
PCDisplay* GetCurrentDisplay() { return g_currentDisplay; }
PCDisplay* GetDrawingDisplay() { return g_drawingDisplay; }
void SetCurrentDisplay(PCDisplay* display) {
  g_currentDisplay = display;
  g_drawingDisplay = display;
}
bool HasSSE() { return g_sse; }
bool Has3DNow() { return g_3dnow; }

}  // namespace QVGL

// CPU_identify has to run before readProcessor, which combines its own findings with CPU_flags.
QvglSystem::QvglSystem() : mSelf(this) {
  g_system = this;
  g_currentDisplay = nullptr;
  CPU_identify();
  readProcessor();
}

// On false the types and names registered so far stay in place, and Shutdown takes them back. The
// pool does not check for duplicates, so a second Init needs a Shutdown before it.
bool QvglSystem::Init() {
  mInitialised = true;
  // Elements 0, 5, 10 and 15 are the diagonal of a 4 x 4 matrix.
  for (int i = 0; i < 16; ++i) g_identityMatrix[i] = (i % 5 == 0) ? 1.0f : 0.0f;
  g_system = this;
  g_loadTypeRegistry.Register("QVGL::TAR", asType(constructTar), asType(destroyTar));
  g_loadTypeRegistry.Register("RenderMethod", asType(constructRenderMethod), asType(destroyRenderMethod));
  g_loadTypeRegistry.Register("Model", asType(constructModel), asType(destroyModel));
  g_runtimeTypeRegistry.Register("QVGL::GeoPrimState", asType(createGeoPrimState), asType(freeGeoPrimState));
  g_runtimeTypeRegistry.Register("QVGL::TAR", asType(createTars), asType(destroyTars));
  ViewPort::PublishMatrices();
  for (const Published& c : kConstants) g_symbolPool.Add(c.name, c.block);
  g_direct3D = host::gfx::create_driver();
  if (!g_direct3D) {
    QVGL::ReportError(0, "QvglSystem::Init - no graphics driver\n");
    return false;
  }
  return QVGL::GetDeviceInfo() != nullptr;
}

int QvglSystem::Shutdown() {
  for (const Published& c : kConstants) g_symbolPool.Remove(c.name);
  g_loadTypeRegistry.Unregister("QVGL::TAR");
  g_loadTypeRegistry.Unregister("RenderMethod");
  g_loadTypeRegistry.Unregister("Model");
  g_runtimeTypeRegistry.Unregister("QVGL::TAR");
  g_runtimeTypeRegistry.Unregister("QVGL::GeoPrimState");
  g_symbolPool.Destroy();
  g_loadTypeRegistry.Destroy();
  g_runtimeTypeRegistry.Destroy();
  while (mDisplays) DestroyDisplay(mDisplays);
  // The loop above ends because DestroyDisplay unlinks the head each time. The displays go while
  // the driver still exists.
  g_currentDisplay = nullptr;
  g_drawingDisplay = nullptr;
  int result = 0;
  if (g_direct3D) {
    result = static_cast<int>(g_direct3D->Release());
    g_direct3D = nullptr;
  }
  // With the record forgotten, a later Init has to capture a new one.
  QVGL::ForgetDeviceInfo();
  mInitialised = false;
  return result;
}

PCDisplay* QvglSystem::CreateDisplay() {
  PCDisplay* display = QVGL::New<PCDisplay>(nullptr, this);
  if (!display) {
    QVGL::ReportError(0, "QvglSystem::CreateDisplay - no memory for a display\n");
    return nullptr;
  }
  display->SetNextDisplay(mDisplays);
  mDisplays = display;
  QVGL::SetCurrentDisplay(display);
  return display;
}

// Walks the addresses of the links, so the head needs no special case: in A, B, C, removing B
// makes A's link point to C. A display that is not in the list leaves the list as it is.
void QvglSystem::UnlinkDisplay(PCDisplay* display) {
  PCDisplay** link = &mDisplays;
  while (*link && *link != display) link = (*link)->NextDisplayLink();
  if (*link) *link = display->GetNextDisplay();
  display->SetNextDisplay(nullptr);
}

// The display is unlinked first, so the search below cannot choose it again, and both globals are
// moved off it before it is deleted. The drawing display gets no successor.
void QvglSystem::DestroyDisplay(PCDisplay* display) {
  if (!display) return;
  UnlinkDisplay(display);
  if (g_drawingDisplay == display) g_drawingDisplay = nullptr;
  if (g_currentDisplay == display) {
    g_currentDisplay = nullptr;
    for (PCDisplay* d = mDisplays; d; d = d->GetNextDisplay())
      if (!d->IsRenderTarget()) {
        g_currentDisplay = d;
        break;
      }
  }
  QVGL::Delete(display);
}
