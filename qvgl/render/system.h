// The one object of the graphics library: it keeps the displays and which one is current, makes the
// device driver, registers the library's loadable types, publishes its constant blocks by name and
// runs the capability probe before the game opens its display.
//
//   QVGL::SetMallocHook(...); QVGL::SetFreeHook(...);
//   QvglSystem* system = QVGL::New<QvglSystem>(nullptr);
//   system->SetVertexBufferSlots(10000); system->SetIndexBufferSlots(1000);
//   if (windowed) system->SetProbeWindowed();
//   system->Init(); PCDisplay* display = system->CreateDisplay(); ... display->Open();
//   ... system->Shutdown(); QVGL::Delete(system);
//
// Game thread only; nothing is locked.
#pragma once

#include <cstdint>

#include "host/gfx/device.h"

class PCDisplay;

class QvglSystem {
 public:
  QvglSystem();
  QvglSystem(const QvglSystem&) = delete;
  QvglSystem& operator=(const QvglSystem&) = delete;

  // Types registered, constants published, the driver made and a capability record captured (by a
  // probe device when none exists yet). False without a driver or without any device.
  bool Init();
  // Takes back the names and types, destroys every display and releases the driver; returns what the
  // driver's release returned.
  int Shutdown();

  // A new display, first in the list, made current and drawing; null when no memory can be had.
  PCDisplay* CreateDisplay();
  // Unlinks and destroys a display; when it was current, the first on-screen display left becomes
  // current.
  void DestroyDisplay(PCDisplay* display);

  // Taken when a device is opened; set them before.
  void SetVertexBufferSlots(int n) { mVertexBufferSlots = n; }
  int GetVertexBufferSlots() const { return mVertexBufferSlots; }
  void SetIndexBufferSlots(int n) { mIndexBufferSlots = n; }
  int GetIndexBufferSlots() const { return mIndexBufferSlots; }
  int GetFontGlyphCapacity() const { return mFontGlyphCapacity; }
  // The capability probe makes a windowed device rather than a full-screen one.
  void SetProbeWindowed() { mProbeWindowed = true; }
  bool GetProbeWindowed() const { return mProbeWindowed; }

  bool IsInitialised() const { return mInitialised; }
  // The display list, newest first (linked through PCDisplay::GetNextDisplay).
  PCDisplay* GetFirstDisplay() const { return mDisplays; }

 private:
  void UnlinkDisplay(PCDisplay* display);

  QvglSystem* mSelf;
  int mVertexBufferSlots = 255;
  int mIndexBufferSlots = 255;
  int mFontGlyphCapacity = 1024;
  bool mProbeWindowed = false;
  PCDisplay* mDisplays = nullptr;
  bool mInitialised = false;
};

namespace QVGL {

QvglSystem* GetSystem();
PCDisplay* GetCurrentDisplay();
// The display whose frame is being drawn.
PCDisplay* GetDrawingDisplay();
// Makes the display current and drawing.
void SetCurrentDisplay(PCDisplay* display);

// The processor's SSE and 3DNow! as the library may use them: the platform's flags (which the
// environment can force), but never a form the processor itself lacks.
bool HasSSE();
bool Has3DNow();

}  // namespace QVGL

extern host::gfx::Driver* g_direct3D;
extern float g_identityMatrix[16];

// The constant blocks published in the symbol pool under "&QVGL::RenderMethodConstants::<name>".
namespace QVGL::RenderMethodConstants {
extern float gReflectionConstants[4];
extern float gSkinningConstants[4];
extern float gZeroOneTwoThree[4];
extern float gShadowColour[4];
extern float gShadowProjectionMatrix[16];
extern float gEnvMapConstants[4];
extern float gScreenInfo[4];
extern float gFogParameters[4];
}  // namespace QVGL::RenderMethodConstants
