// What the display and the graphics system call in the library's objects: the render-state record
// (GeoPrimState) and its cache, the texture-stage block and bindings, textures (TAR), viewports, render
// methods, models and the frame profiler. Each is declared here as far as the device side uses it; the
// objects' own code owns the rest of their declarations.
#pragma once

#include <cstdint>

#include "host/gfx/device.h"

class DynamicLoader;
class PCDisplay;

class GeoPrimState {
 public:
  // Forgets what the device was last given; run when a device is opened or restored.
  static void ResetCache();
  // The run-time constructor of "QVGL::GeoPrimState" texts and its release.
  static GeoPrimState* CreateFromText(const char* text, DynamicLoader* loader, uint32_t* extra, bool* needsRelease);
  static void Free(GeoPrimState* record);
};

class TAR {
 public:
  // Level `level` of the texture, with a reference; false when there is none.
  bool GetSurfaceLevel(uint32_t level, host::gfx::Surface** surface);
  static void ResetStageCaches();
  // Textures in the default pool (screen copies, render targets) go before a reset and come back after.
  static void ReleaseScreenTextures();
  static void RestoreScreenTextures();
  // Registered constructors: a TAR image of a loaded object, and arrays from statement texts.
  static void ConstructLoaded(void* image, DynamicLoader* loader);
  static void DestroyLoaded(void* tar);
  static TAR* CreateFromText(const char* text, DynamicLoader* loader, uint32_t* count, bool* needsRelease);
  static void DestroyArray(TAR* array, uint32_t count);
};

// The eight texture bindings the render-method programs fill per draw.
extern TAR* g_textureStageBindings[8];

class TextureStageBlock {
 public:
  // The device's texture-stage cache back to the device defaults, applied in full.
  static void Reset();
};

class ViewPort {
 public:
  explicit ViewPort(PCDisplay* display);
  ~ViewPort();
  // Adds the six published matrices to the symbol pool.
  static void PublishMatrices();
  ViewPort* mNext = nullptr;  // the display's viewport list
};

class RenderMethod {
 public:
  // The load-time constructor and destructor of "RenderMethod" records; returns the effect's slots.
  static int Construct(void* record, DynamicLoader* loader, const char* name);
  static void Destroy(void* record);
  // On the first device: every static render method picks its programs for the device, then every
  // copy waiting for its parent is completed.
  static void PrepareStatics();
  // When the display goes: the device resources of every static render method.
  static void DestroyStatics();
};

class Model {
 public:
  // The load-time constructor of "Model" records (the destructor does nothing).
  static void Construct(void* model);
};

class Profiler {
 public:
  // One sample per frame, taken before the frame is presented.
  static void EndFrame();
};
