// Display windows and device creation: the window of each mode kind, the choice of display, back-buffer
// and depth-stencil formats, the device with its fall-back to software vertex processing, and the
// known state a freshly opened device is put into.
#include "qvgl/render/display.h"

#include <cstdio>
#include <cstring>

#include "foundation/system/mainloop_access.h"
#include "foundation/system/video_mode.h"
#include "host/os/clock.h"
#include "host/window/window.h"
#include "platform/window/window.h"
#include "qvgl/render/bindings.h"
#include "qvgl/render/buffers.h"
#include "qvgl/render/device_info.h"
#include "qvgl/render/hooks.h"
#include "qvgl/render/render_objects.h"
#include "qvgl/render/system.h"

using namespace host::gfx;

host::gfx::Device* g_d3dDevice = nullptr;
// Wiped and refilled by the three opening methods. CreateDevice stores the driver's version here
// after success, so between opens it describes the device in use.
host::gfx::PresentParameters g_presentParameters = {};
host::Window* g_deviceWindow = nullptr;
host::gfx::GammaRamp g_savedGammaRamp = {};
uint32_t g_frameCounter = 0;
int32_t g_zWriteCache = -2;
int32_t g_currentSet = 0;
RenderMethodStates g_renderMethodStates;

namespace {

bool g_libraryWindow = false;     // the library made g_deviceWindow
bool g_hardwareTransform = false;
bool g_hardwareVertexShaders = false;
// Holds 0 or 1 once set. The unset value equals neither, so the next SetSoftwareVertexProcessing
// call after a reset goes through to the device.
int g_softwareVertexProcessing = -1;  // -1 unset
float g_lodBiasOverride = 0.0f;

// Render states are 32-bit integers, so a float travels as its bit pattern and not as a converted
// number: 1.0f becomes 0x3F800000, where a cast would give 1.
uint32_t float_bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

void sleep_a_millisecond(PCDisplay*) { host::sleep_ms(1); }
void nothing(PCDisplay*) {}
// A device that cannot be reset leaves nothing to draw with: the game is asked to end in order.
void ask_for_exit(PCDisplay*) {
  QVGL::ReportError(0, "The display could not be restored after the device was lost; the game will close.\n");
  SHELL_mainLoop().RequestExit();
}

// The depth and stencil bits of the depth-stencil formats.
void depth_bits_of(Format f, int* depth, int* stencil) {
  // A format that is not listed leaves both outputs as they were, so the caller's request survives
  // unchanged.
  switch (f) {
    case FMT_D16: *depth = 16, *stencil = 0; break;
    case FMT_D15S1: *depth = 15, *stencil = 1; break;
    case FMT_D24X8: *depth = 24, *stencil = 0; break;
    case FMT_D24S8: *depth = 24, *stencil = 8; break;
    case FMT_D24X4S4: *depth = 24, *stencil = 4; break;
    case FMT_D32: *depth = 32, *stencil = 0; break;
    default: break;
  }
}

const Format k32BitFormats[] = {FMT_A8R8G8B8, FMT_X8R8G8B8};
// The order is the order of preference, and it matters twice: searches that fall back from 32 bits
// pass a count of 2 and so see just R5G6B5 and A1R5G5B5, while a 16-bit request searches all five.
const Format k16BitFormats[] = {FMT_R5G6B5, FMT_A1R5G5B5, FMT_X1R5G5B5, FMT_A8R3G3B2, FMT_X4R4G4B4};

}  // namespace

namespace QVGL {

bool HasHardwareTransform() { return g_hardwareTransform; }
bool HasHardwareVertexShaders() { return g_hardwareVertexShaders; }
bool LibraryMadeWindow() { return g_libraryWindow; }

// Counts storage bits, unused ones included: X8R8G8B8 gives 32 and X1R5G5B5 gives 16. Callers that
// compare or store the result must expect 0 for a format outside the list.
int FormatBits(Format format) {
  switch (format) {
    case FMT_R8G8B8: return 24;
    case FMT_A8R8G8B8:
    case FMT_X8R8G8B8: return 32;
    case FMT_R3G3B2:
    case FMT_A8: return 8;
    case FMT_R5G6B5:
    case FMT_X1R5G5B5:
    case FMT_A1R5G5B5:
    case FMT_A4R4G4B4:
    case FMT_A8R3G3B2:
    case FMT_X4R4G4B4: return 16;
    default: return 0;
  }
}

bool SetSoftwareVertexProcessing(bool on) {
  const int value = on ? 1 : 0;
  if (value == g_softwareVertexProcessing) return true;
  // The bindings are forgotten before the switch, so that later draws set their streams and
  // indices again instead of trusting what was bound under the other kind of vertex processing.
  ResetBindingsCache();
  g_softwareVertexProcessing = value;
  return g_d3dDevice && succeeded(g_d3dDevice->SetRenderState(RS_SOFTWAREVERTEXPROCESSING, value));
}

void ForgetSoftwareVertexProcessing() { g_softwareVertexProcessing = -1; }

bool SetLodBiasOverride(float bias) {
  g_lodBiasOverride = bias;
  return true;
}

float GetLodBiasOverride() { return g_lodBiasOverride; }

}  // namespace QVGL

// ---------------------------------------------------------------------------------------------------
// Display

Display::~Display() {
  while (mViewPorts) DestroyViewPort(mViewPorts);
}

ViewPort* Display::CreateViewPort() {
  // The cast is valid because the object is a PCDisplay. Another class derived from Display could
  // not use this method as it stands.
  auto* display = static_cast<PCDisplay*>(this);
  ViewPort* v = QVGL::New<ViewPort>(nullptr, display);
  if (!v) {
    QVGL::ReportError(0, "Display::CreateViewPort - no memory for a viewport\n");
    return nullptr;
  }
  v->mNext = mViewPorts;
  mViewPorts = v;
  return v;
}

void Display::DestroyViewPort(ViewPort* viewport) {
  // Walks the links rather than the viewports, so removing the head and removing one from the
  // middle are the same assignment. A null or foreign viewport ends the walk at the null link, and
  // nothing is freed.
  ViewPort** link = &mViewPorts;
  while (*link && *link != viewport) link = &(*link)->mNext;
  if (!*link) {
    QVGL::ReportError(0, "Display::DestroyViewPort - the viewport is not this display's\n");
    return;
  }
  *link = viewport->mNext;
  // Must happen before the delete, or GetCurrentViewPort would hand out a freed viewport.
  if (mCurrentViewPort == viewport) mCurrentViewPort = nullptr;
  QVGL::Delete(viewport);
}

// The three callbacks get working defaults here, so a game that sets none still has something to
// call: a short sleep while the device is lost, nothing after a restore, and an orderly exit when
// a reset fails.
PCDisplay::PCDisplay(QvglSystem* owner)
    : mLostDeviceWait(sleep_a_millisecond), mDeviceRestored(nothing), mResetFailed(ask_for_exit), mOwner(owner) {
  // A failed allocation is tolerated: the name stays null and the opening methods use the literal
  // title instead.
  mWindowName = static_cast<char*>(QVGL::Alloc(256, "Window Name"));
  if (mWindowName) snprintf(mWindowName, 256, "QVGL PC");
}

// Tears down in the reverse order of dependence: render-method statics and the two surfaces first,
// then the buffers, the device, the window the device drew into, and last the window system.
PCDisplay::~PCDisplay() {
  RenderMethod::DestroyStatics();
  if (mDepthStencilSurface) mDepthStencilSurface->Release();
  if (mBackBufferSurface) mBackBufferSurface->Release();
  mDepthStencilSurface = mBackBufferSurface = nullptr;
  // The device goes with the display that opened it.
  if (mOwnsDevice && g_d3dDevice) {
    // The buffers belong to the device, so they go while it still exists.
    BufferManager::Destroy();
    g_d3dDevice->Release();
    g_d3dDevice = nullptr;
  }
  if (mClassRegistered) {
    if (g_libraryWindow && g_deviceWindow && host::window_exists(g_deviceWindow)) {
      // The platform must stop referring to the window before it is destroyed. If the main window
      // is another one by now, it is left alone.
      if (getmainwindow() == g_deviceWindow) setmainwindow(nullptr, nullptr, 0);
      host::window_destroy(g_deviceWindow);
      g_deviceWindow = nullptr;
      g_libraryWindow = false;
    }
    // Balances the one successful host::video_init that mClassRegistered stands for, so it must
    // stay inside this condition.
    host::video_quit();
  }
  QVGL::Free(mWindowName, 256);
}

void PCDisplay::SetSize(float width, float height) {
  mWidth = static_cast<int>(width);
  mHeight = static_cast<int>(height);
}

// ChooseFullScreenFormats reads the requested value. Opening may rewrite both fields with what was
// obtained, so a request for 24 reads back as 32 after a 32-bit format was chosen.
void PCDisplay::SetColourBits(int bits) {
  mRequestedColourBits = bits;
  mColourBits = bits;
}

// The previous kind moves just on a real change. From the initial kind 0, setting 1 gives previous
// 0 and kind 1, and setting 1 again keeps previous 0, so ChangeModeKind can still tell that the
// old window has to go.
void PCDisplay::SetModeKind(int kind) {
  if (kind != mModeKind) mPreviousModeKind = mModeKind;
  mModeKind = kind;
}

void PCDisplay::SetSwapEffect(int index) {
  mSwapEffect = index;
  // The presentation values start at 1 where the index starts at 0, so index 0 is stored as 1.
  // Opening clears the structure and derives this field again from mSwapEffect.
  g_presentParameters.SwapEffect = static_cast<uint32_t>(index + 1);
}

bool PCDisplay::RegisterWindowClass() {
  // One use of the window system per display, however often it is opened; the destructor gives
  // back exactly one.
  if (mClassRegistered) return true;
  // The window system holds one use per registered class; a first failure is tried once more.
  if (!host::video_init() && !host::video_init()) {
    QVGL::ReportError(0, "PCDisplay - the window class cannot be registered\n");
    return false;
  }
  mClassRegistered = true;
  return true;
}

// Decides whether the current window can be reused. After a change of kind g_deviceWindow is null,
// which tells OpenFullScreen and OpenWindowed to create a new one; with the same kind it stays and
// they just place it again. Making the two kinds equal at the end keeps a repeated Open from
// dropping the window.
void PCDisplay::ChangeModeKind() {
  if (mModeKind != mPreviousModeKind && g_deviceWindow) {
    // A window the library made goes; one of the game's stays the game's.
    if ((mPreviousModeKind == 0 || mPreviousModeKind == 1) && g_libraryWindow && host::window_exists(g_deviceWindow))
      host::window_destroy(g_deviceWindow);
    g_deviceWindow = nullptr;
    g_libraryWindow = false;
  }
  mPreviousModeKind = mModeKind;
}

intptr_t PCDisplay::WindowProc(host::Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // Messages sent while the window is still being created take the default path, because
  // g_deviceWindow is assigned after host::window_create returns.
  if (g_libraryWindow && window == g_deviceWindow) {
    intptr_t result = 0;
    if (windispatchmessage(window, message, wParam, lParam, &result)) return result;
  }
  return host::window_default_proc(window, message, wParam, lParam);
}

// Opens by mode kind, then brings the device to a known state. It also serves a second opening:
// the kind's method resets an existing device instead of making one. False means that no usable
// device came out of it, and none of the state below has been touched.
bool PCDisplay::Open() {
  bool opened = false;
  switch (mModeKind) {
    case 0: opened = OpenFullScreen(); break;
    case 1: opened = OpenWindowed(); break;
    case 2: opened = OpenInWindow(false, false); break;
    case 3: opened = OpenInWindow(true, false); break;
    default: break;
  }
  if (!opened || !g_d3dDevice) return false;

  // The device has just been made or reset, so no TAR may still count as bound to a stage.
  for (TAR*& binding : g_textureStageBindings) binding = nullptr;
  DeviceInfo* info = QVGL::GetDeviceInfo();
  g_d3dDevice->GetGammaRamp(&g_savedGammaRamp);
  Caps caps;
  // The captured record is preferred because its capabilities carry the corrections for known
  // adapters; the device's own answer is the substitute when there is no record.
  if (info) caps = info->caps;
  else g_d3dDevice->GetDeviceCaps(&caps);
  ApplyRenderStates();
  const bool fogTable = (caps.RasterCaps & PRASTERCAPS_FOGTABLE) != 0;
  const bool fogVertex = (caps.RasterCaps & PRASTERCAPS_FOGVERTEX) != 0;
  Device* d = g_d3dDevice;
  d->SetRenderState(RS_FOGENABLE, mFogEnable);
  if (fogTable) d->SetRenderState(RS_FOGTABLEMODE, mFogTableMode);
  if (fogVertex) d->SetRenderState(RS_FOGVERTEXMODE, mFogVertexMode);
  d->SetRenderState(RS_FOGSTART, float_bits(mFogStart));
  d->SetRenderState(RS_FOGEND, float_bits(mFogEnd));
  // The render-method values are written after the display's, so they decide the fog switch and
  // both modes. Range and density come from the display's own fields.
  d->SetRenderState(RS_FOGENABLE, static_cast<uint32_t>(g_renderMethodStates.fogEnable));
  if (fogTable) d->SetRenderState(RS_FOGTABLEMODE, g_renderMethodStates.fogTableMode);
  if (fogVertex) d->SetRenderState(RS_FOGVERTEXMODE, g_renderMethodStates.fogVertexMode);
  d->SetRenderState(RS_FOGSTART, float_bits(mFogStart));
  d->SetRenderState(RS_FOGEND, float_bits(mFogEnd));
  d->SetRenderState(RS_FOGDENSITY, float_bits(mFogDensity));
  d->SetRenderState(RS_FOGCOLOR, 0xFFFFFFFFu);
  d->SetRenderState(RS_NORMALIZENORMALS, 1);
  EnableLights(caps);

  g_shellVideoMode.width = mWidth;
  g_shellVideoMode.height = mHeight;
  // The depth buffer is cleared just when one was asked for, since Direct3D rejects a depth clear
  // without a depth buffer. 1.0 is the far end of the depth range, so the first draws pass a
  // less-than test.
  d->Clear(0, nullptr, CLEAR_TARGET | (mDepthBits > 0 ? CLEAR_ZBUFFER : 0u), 0xFF000000u, 1.0f, 0);
  host::sleep_ms(0);
  // Shows the black frame at once. The device may already be lost at this point, and it has to be
  // recovered before the set-up below uses it.
  if (d->Present(nullptr, nullptr, nullptr, nullptr) == ERR_DEVICELOST) HandleLostDevice();

  // Runs once per display and not before a device exists; a later Open skips it.
  if (mFirstOpen) {
    RenderMethod::PrepareStatics();
    mFirstOpen = false;
  }
  // The game's own window keeps its screen rectangle; just a library window gets one that matches
  // the back buffer.
  if (g_libraryWindow) setscreenrect(0, 0, mWidth, mHeight);
  mBackBufferIndex = 1;
  BufferManager::Create(mOwner ? mOwner->GetVertexBufferSlots() : 255, mOwner ? mOwner->GetIndexBufferSlots() : 255);
  // Comes last because the states above went straight to the device, past the caches. A cache left
  // as it was could skip a needed call on the grounds that the value was already set.
  InvalidateCaches();
  return true;
}

// Sends the values that the setters kept while no device existed. It bypasses g_zWriteCache, so
// InvalidateCaches must follow before cached z-writes are used again.
void PCDisplay::ApplyRenderStates() {
  Device* d = g_d3dDevice;
  d->SetRenderState(RS_DITHERENABLE, mDitherEnable);
  d->SetRenderState(RS_ZWRITEENABLE, static_cast<uint32_t>(mZWriteEnable));
  d->SetRenderState(RS_CULLMODE, mCullMode);
  d->SetRenderState(RS_STENCILZFAIL, mStencilZFail);
  d->SetRenderState(RS_STENCILPASS, mStencilPass);
  d->SetRenderState(RS_STENCILFAIL, mStencilFail);
  d->SetRenderState(RS_STENCILFUNC, mStencilFunc);
  d->SetRenderState(RS_STENCILREF, mStencilRef);
  d->SetRenderState(RS_STENCILMASK, mStencilMask);
  d->SetRenderState(RS_STENCILWRITEMASK, mStencilWriteMask);
  d->SetRenderState(RS_STENCILENABLE, mStencilEnable);
  d->SetRenderState(RS_ALPHABLENDENABLE, 1);
  d->SetRenderState(RS_ZENABLE, mDepthEnable);
}

void PCDisplay::EnableLights(const Caps& caps) {
  Device* d = g_d3dDevice;
  // Never more than 16 lights are touched, whatever the device reports. With a limit of 8, lights
  // 0 to 2 go on and 3 to 7 off; with a limit of 2, both go on.
  const uint32_t lights = caps.MaxActiveLights < 16 ? caps.MaxActiveLights : 16;
  for (uint32_t i = 0; i < lights; ++i) d->LightEnable(i, i < 3);
  d->SetRenderState(RS_LIGHTING, static_cast<uint32_t>(g_renderMethodStates.lighting));
  // White ambient and zero for the rest: ambient light passes through unscaled, while diffuse,
  // specular and emissive add nothing.
  Material m = {};
  m.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
  d->SetMaterial(&m);
  d->SetRenderState(RS_AMBIENT, g_renderMethodStates.ambient);
}

void PCDisplay::InvalidateCaches() {
  TAR::ResetStageCaches();
  GeoPrimState::ResetCache();
  QVGL::ResetBindingsCache();
  TextureStageBlock::Reset();
  QVGL::ResetPixelShaderBinding();
  QVGL::ForgetSoftwareVertexProcessing();
  // The unset mark makes the next z-write setting reach the device even if it repeats the old
  // value.
  g_zWriteCache = -2;
  g_frameCounter = 0;
}

// The order matters: the window must exist before FillPresentParameters stores it, and the formats
// must be chosen before the device is made or reset with them.
bool PCDisplay::OpenFullScreen() {
  if (!RegisterWindowClass()) return false;
  ChangeModeKind();
  int w = 640, h = 480;
  // The window covers the whole desktop, while the back buffer takes its size from mWidth and
  // mHeight. The initial 640 by 480 stands if the call leaves the values alone.
  host::desktop_size(&w, &h);
  if (g_deviceWindow) {
    host::window_place(g_deviceWindow, 0, 0, w, h);
  } else {
    g_deviceWindow = host::window_create(mWindowName ? mWindowName : "QVGL PC", 0, 0, w, h, host::WINDOW_FULLSCREEN,
                                         WindowProc, this);
    if (!g_deviceWindow) {
      QVGL::ReportError(0, "PCDisplay::OpenFullScreen - no window\n");
      return false;
    }
    host::window_raise(g_deviceWindow);
    setmainwindow(g_deviceWindow, nullptr, 1);
    g_libraryWindow = true;
  }
  // Clears what an earlier opening left, such as a windowed flag or refresh rate. The format
  // choice and FillPresentParameters therefore have to come after it.
  std::memset(&g_presentParameters, 0, sizeof(g_presentParameters));
  if (!ChooseFullScreenFormats(false)) return false;
  FillPresentParameters();
  // An existing device is kept and reset to the new parameters; a device is created just when
  // there is none.
  const Result r = g_d3dDevice ? Reset() : CreateDevice(false);
  return succeeded(r) && g_d3dDevice;
}

bool PCDisplay::OpenWindowed() {
  if (!RegisterWindowClass()) return false;
  ChangeModeKind();
  if (g_deviceWindow) {
    host::window_place(g_deviceWindow, 0, 0, mWidth, mHeight);
    host::window_restore(g_deviceWindow);
  } else {
    // A new window is centred, whereas a reused one is moved to the top left corner and restored
    // in case it was minimised.
    g_deviceWindow = host::window_create(mWindowName ? mWindowName : "QVGL PC", host::WINDOW_CENTRED,
                                         host::WINDOW_CENTRED, mWidth, mHeight, host::WINDOW_BORDER, WindowProc, this);
    if (!g_deviceWindow) {
      QVGL::ReportError(0, "PCDisplay::OpenWindowed - no window\n");
      return false;
    }
    host::window_raise(g_deviceWindow);
    setmainwindow(g_deviceWindow, nullptr, 0);
    g_libraryWindow = true;
  }
  std::memset(&g_presentParameters, 0, sizeof(g_presentParameters));
  if (!ChooseWindowedFormats()) return false;
  FillPresentParameters();
  const Result r = g_d3dDevice ? Reset() : CreateDevice(false);
  return succeeded(r) && g_d3dDevice;
}

bool PCDisplay::OpenInWindow(bool windowed, bool probe) {
  // The game's handle is read through the pointer at this moment, so the game may replace its
  // window between openings but must have one ready now.
  if (!mExternalWindow || !*mExternalWindow) return false;
  // A window the library made for kind 0 or 1 stays open: the display only moves to the game's.
  mPreviousModeKind = mModeKind;
  g_deviceWindow = *mExternalWindow;
  // Marks the window as the game's, which keeps the destructor and ChangeModeKind from destroying
  // it and WindowProc from routing its messages.
  g_libraryWindow = false;
  std::memset(&g_presentParameters, 0, sizeof(g_presentParameters));
  if (!(windowed ? ChooseWindowedFormats() : ChooseFullScreenFormats(probe))) return false;
  g_presentParameters.BackBufferCount = static_cast<uint32_t>(mBackBufferCount);
  g_presentParameters.BackBufferWidth = static_cast<uint32_t>(mWidth);
  g_presentParameters.BackBufferHeight = static_cast<uint32_t>(mHeight);
  g_presentParameters.SwapEffect = static_cast<uint32_t>(mSwapEffect + 1);
  g_presentParameters.MultiSampleType = static_cast<uint32_t>(mMultiSampleType);
  const Result r = g_d3dDevice ? Reset() : CreateDevice(probe);
  return succeeded(r) && g_d3dDevice;
}

void PCDisplay::FillPresentParameters() {
  g_presentParameters.BackBufferCount = static_cast<uint32_t>(mBackBufferCount);
  g_presentParameters.BackBufferWidth = static_cast<uint32_t>(mWidth);
  g_presentParameters.BackBufferHeight = static_cast<uint32_t>(mHeight);
  g_presentParameters.DeviceWindow = g_deviceWindow;
  g_presentParameters.SwapEffect = static_cast<uint32_t>(mSwapEffect + 1);
  g_presentParameters.MultiSampleType = static_cast<uint32_t>(mMultiSampleType);
}

bool PCDisplay::ChooseFullScreenFormats(bool probe) {
  Driver* driver = g_direct3D;
  if (!driver) return false;
  const uint32_t adapter = static_cast<uint32_t>(mAdapterOrdinal);
  // Tries pairs with the display format in the outer loop and takes the first the driver accepts.
  // For 32 bits the order is A8R8G8B8 with itself, A8R8G8B8 with X8R8G8B8, then X8R8G8B8 with each
  // in turn.
  auto find_pair = [&](const Format* list, int count, Format* display, Format* back) {
    for (int i = 0; i < count; ++i)
      for (int k = 0; k < count; ++k) {
        mDeviceType = DEVTYPE_HAL;
        if (driver->CheckDeviceType(adapter, DEVTYPE_HAL, list[i], list[k], 0) == OK) {
          *display = list[i];
          *back = list[k];
          return true;
        }
      }
    return false;
  };
  Format display = FMT_UNKNOWN, back = FMT_UNKNOWN;
  bool found;
  if (mRequestedColourBits > 16) {
    found = find_pair(k32BitFormats, 2, &display, &back);
    // Without a 32-bit mode, the first two 16-bit formats (never X1R5G5B5 here).
    if (!found && find_pair(k16BitFormats, 2, &display, &back)) {
      found = true;
      // Both values are lowered so that the display reports what it got, and a later Open asks for
      // 16 bits straight away.
      mRequestedColourBits = mColourBits = 16;
    }
  } else {
    found = find_pair(k16BitFormats, 5, &display, &back);
  }
  if (!found) {
    QVGL::ReportError(0, "PCDisplay - no full-screen format for %d colour bits\n", mRequestedColourBits);
    return false;
  }
  mAdapterFormat = display;
  mBackBufferFormat = back;
  g_presentParameters.Windowed = 0;
  g_presentParameters.BackBufferFormat = back;

  uint32_t refresh = 0;
  // A full-screen record describes this kind of device best; the last record of either kind is the
  // substitute, and it may be null too.
  DeviceInfo* record = QVGL::GetCaptureMark(false);
  if (!record) record = QVGL::GetLastDeviceInfo();
  // Policy 1 takes the lowest rate and policy 2 the highest, from the first mode that matches size
  // and format. Other policies, a probe or no match leave 0, which asks for the default rate.
  if (!probe && record && (mRefreshPolicy == 1 || mRefreshPolicy == 2)) {
    for (int i = 0; i < record->modeCount; ++i) {
      const DeviceModeEntry& e = record->modes[i];
      if (e.width == static_cast<uint32_t>(mWidth) && e.height == static_cast<uint32_t>(mHeight) && e.format == back) {
        refresh = mRefreshPolicy == 1 ? e.lowestRefresh : e.highestRefresh;
        break;
      }
    }
  }
  g_presentParameters.FullScreen_RefreshRateInHz = refresh;
  // Without a record there are no capabilities to consult, so one present per refresh is requested
  // untested. With one, vsync off gives immediate presents if the device has them and otherwise
  // once per refresh; the opening fails when once per refresh is needed but not offered.
  if (probe || !record) {
    g_presentParameters.FullScreen_PresentationInterval = PRESENT_INTERVAL_ONE;
  } else if (!mVSync && (record->caps.PresentationIntervals & PRESENT_INTERVAL_IMMEDIATE)) {
    g_presentParameters.FullScreen_PresentationInterval = PRESENT_INTERVAL_IMMEDIATE;
  } else if (!(record->caps.PresentationIntervals & PRESENT_INTERVAL_ONE)) {
    QVGL::ReportError(0, "PCDisplay - the device cannot present once per refresh\n");
    return false;
  } else {
    g_presentParameters.FullScreen_PresentationInterval = PRESENT_INTERVAL_ONE;
  }
  return true;
}

bool PCDisplay::ChooseWindowedFormats() {
  if (!g_direct3D) return false;
  DisplayMode desktop;
  if (failed(g_direct3D->GetAdapterDisplayMode(static_cast<uint32_t>(mAdapterOrdinal), &desktop))) return false;
  // A window shares the desktop's format, so the requested colour depth is replaced, not searched
  // for.
  g_presentParameters.Windowed = 1;
  // Must be set before the call to ChooseDepthStencilFormat below, which tests candidates against
  // mAdapterFormat.
  mAdapterFormat = desktop.Format;
  mBackBufferFormat = desktop.Format;
  g_presentParameters.BackBufferFormat = desktop.Format;
  const int desktopBits = QVGL::FormatBits(desktop.Format);
  int depth = mDepthBits, stencil = mStencilBits;
  // A request that adds up to the desktop's bits is kept if a format fits: 24 + 8 on a 32-bit
  // desktop can give D24S8. Otherwise the depth request becomes the desktop's bits: 16 + 0 on that
  // desktop turns into 32 + 0, which CreateDevice then resolves.
  if (desktopBits == mDepthBits + mStencilBits &&
      ChooseDepthStencilFormat(mAdapterOrdinal, DEVTYPE_HAL, &depth, &stencil) != FMT_UNKNOWN) {
    mDepthBits = depth;
    mStencilBits = stencil;
  } else {
    mDepthBits = desktopBits;
  }
  mColourBits = mRequestedColourBits = desktopBits;
  // Direct3D demands a rate of 0 and the default interval for a windowed device.
  g_presentParameters.FullScreen_RefreshRateInHz = 0;
  g_presentParameters.FullScreen_PresentationInterval = PRESENT_INTERVAL_DEFAULT;
  return true;
}

// Each candidate must both exist as a depth-stencil surface and match the adapter format. The
// result may exceed the request: 15 + 1 without D15S1 can end as D24S8, with the bits rewritten to
// 24 and 8. On failure the caller's bits stay as they were.
Format PCDisplay::ChooseDepthStencilFormat(int adapter, DevType type, int* depthBits, int* stencilBits) {
  Driver* driver = g_direct3D;
  if (!driver) return FMT_UNKNOWN;
  const uint32_t a = static_cast<uint32_t>(adapter);
  auto exists = [&](Format f) {
    return driver->CheckDeviceFormat(a, type, mAdapterFormat, USAGE_DEPTHSTENCIL, RTYPE_SURFACE, f) == OK;
  };
  auto matches = [&](Format f) { return driver->CheckDepthStencilMatch(a, type, mAdapterFormat, mAdapterFormat, f) == OK; };
  auto take = [&](Format f) {
    depth_bits_of(f, depthBits, stencilBits);
    return f;
  };
  const int depth = *depthBits, stencil = *stencilBits;
  if (depth <= 16 && stencil == 0 && exists(FMT_D16) && matches(FMT_D16)) return take(FMT_D16);
  if (depth <= 15 && stencil <= 1 && exists(FMT_D15S1) && matches(FMT_D15S1)) return take(FMT_D15S1);
  if (depth <= 24 && stencil == 0 && exists(FMT_D24X8) && matches(FMT_D24X8)) return take(FMT_D24X8);
  if (depth <= 24 && stencil <= 8 && exists(FMT_D24S8) && matches(FMT_D24S8)) return take(FMT_D24S8);
  if (depth <= 24 && stencil <= 4 && exists(FMT_D24X4S4)) {
    if (matches(FMT_D24X4S4)) return take(FMT_D24X4S4);
    if (exists(FMT_D16) && matches(FMT_D16)) return take(FMT_D16);
  }
  if (depth > 32) return FMT_UNKNOWN;
  // Reached with 25 to 32 depth bits, or when the tests above found nothing. The first format that
  // exists decides; if it does not match, the search ends without trying the rest.
  for (Format f : {FMT_D32, FMT_D24S8, FMT_D24X4S4, FMT_D24X8})
    if (exists(f)) return matches(f) ? take(f) : FMT_UNKNOWN;
  return FMT_UNKNOWN;
}

Result PCDisplay::CreateDevice(bool probe) {
  if (!g_deviceWindow || !g_direct3D) return E_FAIL;
  // Fills in the fields that depend on the present flags and depth request, and stores the bits
  // really obtained. A depth request of 0 means no automatic depth buffer.
  auto prepare = [&]() {
    g_presentParameters.Flags = mPresentFlags;
    if (mDepthBits > 0) {
      mDeviceType = DEVTYPE_HAL;
      int depth = mDepthBits, stencil = mStencilBits;
      const Format f = ChooseDepthStencilFormat(mAdapterOrdinal, DEVTYPE_HAL, &depth, &stencil);
      // Without a depth format that fits, no device: a stale format would not match this display.
      if (f == FMT_UNKNOWN) return false;
      mDepthBits = depth;
      mStencilBits = stencil;
      mDepthStencilFormat = f;
      g_presentParameters.EnableAutoDepthStencil = 1;
      g_presentParameters.AutoDepthStencilFormat = f;
    } else {
      g_presentParameters.EnableAutoDepthStencil = 0;
    }
    return true;
  };
  if (!prepare()) {
    QVGL::ReportError(0, "PCDisplay::CreateDevice - no depth-stencil format for %d depth and %d stencil bits\n",
                      mDepthBits, mStencilBits);
    mDeviceResult = E_FAIL;
    return E_FAIL;
  }
  Device* device = nullptr;
  // The driver may write into the parameters, so it gets a copy. The shared structure changes just
  // on success, and the second attempt starts from unaltered values.
  PresentParameters parameters = g_presentParameters;
  Result r = g_direct3D->CreateDevice(static_cast<uint32_t>(mAdapterOrdinal), DEVTYPE_HAL, g_deviceWindow,
                                      CREATE_MIXED_VERTEXPROCESSING, &parameters, &device);
  if (failed(r)) {
    // The second attempt gives up hardware vertex processing, with the depth format chosen anew
    // and a fresh copy of the parameters.
    if (!prepare()) return mDeviceResult = E_FAIL;
    parameters = g_presentParameters;
    r = g_direct3D->CreateDevice(static_cast<uint32_t>(mAdapterOrdinal), DEVTYPE_HAL, g_deviceWindow,
                                 CREATE_SOFTWARE_VERTEXPROCESSING, &parameters, &device);
  }
  mDeviceResult = r;
  if (failed(r) || !device) {
    QVGL::ReportError(0, "PCDisplay::CreateDevice - no device (0x%x)\n", static_cast<uint32_t>(r));
    // Success without a device is turned into a failure, so callers can rely on the result alone.
    return failed(r) ? r : E_FAIL;
  }
  g_presentParameters = parameters;
  g_d3dDevice = device;
  mOwnsDevice = true;
  // Both surfaces come with a reference that this display holds and its destructor releases.
  device->GetBackBuffer(0, BACKBUFFER_TYPE_MONO, &mBackBufferSurface);
  if (g_presentParameters.EnableAutoDepthStencil) device->GetDepthStencilSurface(&mDepthStencilSurface);
  mColourBits = QVGL::FormatBits(g_presentParameters.BackBufferFormat);
  mRequestedColourBits = mColourBits;
  char message[256];
  // Must precede UpdateHardwareVertexShaderFlag, which reads the adapter id from this mark. A
  // failed capture stores null, and the id then counts as 0.
  QVGL::SetCaptureMark(mModeKind == 1 || mModeKind == 3, DeviceInfo::Capture(device, message, sizeof(message)));
  // A probe's device is temporary, so it leaves the library's hardware flags alone.
  if (!probe) {
    UpdateHardwareVertexShaderFlag();
    UpdateHardwareTransformFlag();
  }
  return r;
}

void PCDisplay::UpdateHardwareTransformFlag() {
  Caps caps;
  g_hardwareTransform = g_d3dDevice && succeeded(g_d3dDevice->GetDeviceCaps(&caps)) &&
                        (caps.DevCaps & DEVCAPS_HWRASTERIZATION) && (caps.DevCaps & DEVCAPS_HWTRANSFORMANDLIGHT);
}

void PCDisplay::UpdateHardwareVertexShaderFlag() {
  Caps caps;
  g_hardwareVertexShaders = false;
  if (!g_d3dDevice || failed(g_d3dDevice->GetDeviceCaps(&caps))) return;
  const uint32_t needed = DEVCAPS_HWRASTERIZATION | DEVCAPS_HWTRANSFORMANDLIGHT | DEVCAPS_PUREDEVICE;
  if ((caps.DevCaps & needed) != needed) return;
  const DeviceInfo* info = QVGL::GetCaptureMark(mModeKind == 1 || mModeKind == 3);
  const uint32_t id = info ? info->adapterId : 0;
  // The ids combine vendor and device, so 0x10DE0171 is vendor 0x10DE, device 0x0171. These
  // adapters are reported without hardware vertex shaders even when their capabilities claim them.
  for (uint32_t slow : {0x10DE0171u, 0x53339102u, 0x10024C57u, 0x10025157u, 0x104A0010u, 0x10390330u})
    if (id == slow) return;
  // The major version sits in bits 8 to 15: 0xFFFE0101 gives 1, and a version of 0 means no vertex
  // shaders.
  g_hardwareVertexShaders = ((caps.VertexShaderVersion >> 8) & 0xFF) != 0;
}

bool PCDisplay::FindDisplayFormat(int adapter, int colourBits, bool windowed, Format* format) {
  if (windowed) {
    DisplayMode desktop;
    if (failed(g_direct3D->GetAdapterDisplayMode(static_cast<uint32_t>(adapter), &desktop))) return false;
    *format = desktop.Format;
    mBackBufferFormat = desktop.Format;
    return true;
  }
  // Asks for the same format on screen and in the back buffer, which is stricter than the pairs
  // ChooseFullScreenFormats accepts.
  auto find = [&](const Format* list, int count) {
    for (int i = 0; i < count; ++i)
      if (g_direct3D->CheckDeviceType(static_cast<uint32_t>(adapter), DEVTYPE_HAL, list[i], list[i], 0) == OK) {
        *format = list[i];
        return true;
      }
    return false;
  };
  if (colourBits > 16) return find(k32BitFormats, 2) || find(k16BitFormats, 2);
  return find(k16BitFormats, 5);
}

// Exact, unlike ChooseDepthStencilFormat: 16 + 8 has no format and fails instead of growing to
// D24S8. With 32 depth bits the stencil request is not looked at.
Format PCDisplay::FindDepthFormat(int adapter, Format display, int depthBits, int stencilBits) {
  Format f = FMT_UNKNOWN;
  if (depthBits == 16 && stencilBits == 0) f = FMT_D16;
  else if (depthBits == 15 && stencilBits == 1) f = FMT_D15S1;
  else if (depthBits == 24 && stencilBits == 0) f = FMT_D24X8;
  else if (depthBits == 24 && stencilBits == 8) f = FMT_D24S8;
  else if (depthBits == 24 && stencilBits == 4) f = FMT_D24X4S4;
  else if (depthBits == 32) f = FMT_D32;
  if (f == FMT_UNKNOWN) return f;
  const uint32_t a = static_cast<uint32_t>(adapter);
  if (g_direct3D->CheckDeviceFormat(a, DEVTYPE_HAL, display, USAGE_DEPTHSTENCIL, RTYPE_SURFACE, f) != OK ||
      g_direct3D->CheckDepthStencilMatch(a, DEVTYPE_HAL, display, display, f) != OK)
    return FMT_UNKNOWN;
  return f;
}

bool PCDisplay::IsModeSupported(int adapter, int colourBits, int depthBits, int stencilBits, bool windowed) {
  // Both helpers use the driver without a test of their own, so this check has to stay in front of
  // them.
  if (!g_direct3D) return false;
  Format display = FMT_UNKNOWN;
  if (!FindDisplayFormat(adapter, colourBits, windowed, &display)) return false;
  return FindDepthFormat(adapter, display, depthBits, stencilBits) != FMT_UNKNOWN;
}
