// The display's frames: the begin and end of each frame with the message pump and the present, the
// lost device and its reset (which also serves changes of resolution), the display-level render
// states, copies of the back buffer, and the end of a display.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/gfx/formats.h"
#include "host/os/clock.h"
#include "host/window/window.h"
#include "platform/window/window.h"
#include "qvgl/render/bindings.h"
#include "qvgl/render/buffers.h"
#include "qvgl/render/device_info.h"
#include "qvgl/render/display.h"
#include "qvgl/render/hooks.h"
#include "qvgl/render/render_objects.h"
#include "qvgl/render/system.h"

using namespace host::gfx;

namespace {

// At most this many waiting messages are handled in one frame, so that a flood cannot hold it.
constexpr int kMessagesPerFrame = 256;

}  // namespace

// The display is made current before the messages are pumped, so handlers that run inside the pump
// find this display and not an earlier one.
int PCDisplay::BeginFrame() {
  QVGL::SetCurrentDisplay(this);
  QVGL::ClearDrawStatistics();
  int code = 0;
  // Pumping stops at the first result of zero or less, or at the limit; messages still waiting
  // then are left for a later call.
  for (int i = 0; i < kMessagesPerFrame && host::pump_message(false, 0, &code) > 0; ++i) {
  }
  return 0;
}

// The index steps through one more position than mBackBufferCount: with a count of 2 it runs 0, 1,
// 2, 0. It advances even without a device, and PresentUntilFirstBuffer relies on the same cycle.
void PCDisplay::EndFrame() {
  Profiler::EndFrame();
  host::sleep_ms(0);
  // Four null arguments present the whole back buffer to the device's own window. Of the possible
  // failures, just the lost device is acted on here.
  if (g_d3dDevice && g_d3dDevice->Present(nullptr, nullptr, nullptr, nullptr) == ERR_DEVICELOST) HandleLostDevice();
  mBackBufferIndex = (mBackBufferIndex + 1) % (mBackBufferCount + 1);
  ++g_frameCounter;
}

void PCDisplay::GetSize(float* width, float* height) {
  if (width) *width = static_cast<float>(static_cast<uint32_t>(mWidth));
  if (height) *height = static_cast<float>(static_cast<uint32_t>(mHeight));
}

// With a count of 2 and the index at 1, two presents bring it through 2 back to 0. The guard ends
// the loop after count + 2 presents, should the index never reach 0.
void PCDisplay::PresentUntilFirstBuffer() {
  // Each present shows the next of the back buffers; the first one is current again at index 0.
  for (int guard = 0; mBackBufferIndex != 0 && guard <= mBackBufferCount + 1; ++guard) {
    if (g_d3dDevice) g_d3dDevice->Present(nullptr, nullptr, nullptr, nullptr);
    mBackBufferIndex = (mBackBufferIndex + 1) % (mBackBufferCount + 1);
  }
}

// Blocks while the device stays lost, because a device cannot be reset until its cooperative level
// has moved on from that state. The wait callback and one pump per turn keep the window's messages
// moving. If the level comes back as OK there is nothing to reset, and neither the caches nor the
// callbacks are touched.
void PCDisplay::HandleLostDevice() {
  if (!g_d3dDevice) return;
  Result level = g_d3dDevice->TestCooperativeLevel();
  while (level == ERR_DEVICELOST) {
    mLostDeviceWait(this);
    int code = 0;
    host::pump_message(false, 0, &code);
    level = g_d3dDevice->TestCooperativeLevel();
  }
  if (level == OK) return;
  QVGL::ForgetSoftwareVertexProcessing();
  // A reset that fails is tried once more before the game is told.
  if (failed(Reset()) && failed(Reset())) mResetFailed(this);
  // A reset puts the device's states back to their defaults, so values remembered from before it
  // no longer describe the device. This comes before mDeviceRestored, whose handler may start
  // setting states again.
  InvalidateCaches();
  mDeviceRestored(this);
}

// A device refuses to reset while references to its back buffer, depth surface or default-pool
// resources are still held. The two pointers are cleared because a failed Reset leaves them
// released, and the next attempt runs through here again before anything is restored.
void PCDisplay::ReleaseDeviceObjects() {
  BufferManager::ReleaseDeviceBuffers();
  if (mBackBufferSurface) mBackBufferSurface->Release();
  if (mDepthStencilSurface) mDepthStencilSurface->Release();
  mBackBufferSurface = mDepthStencilSurface = nullptr;
  TAR::ReleaseScreenTextures();
  VertexShader::ReleaseAll();
  PixelShader::ReleaseAll();
}

// The counterpart of ReleaseDeviceObjects, run once a reset has succeeded. The surface getters add
// a reference, which ReleaseDeviceObjects later gives back; the depth surface is asked for only
// when the device created one itself.
void PCDisplay::RestoreDeviceObjects() {
  BufferManager::RestoreDeviceBuffers();
  g_d3dDevice->GetBackBuffer(0, BACKBUFFER_TYPE_MONO, &mBackBufferSurface);
  if (g_presentParameters.EnableAutoDepthStencil) g_d3dDevice->GetDepthStencilSurface(&mDepthStencilSurface);
  VertexShader::RestoreAll();
  PixelShader::RestoreAll();
  TAR::RestoreScreenTextures();
}

// Releases what blocks a reset, chooses formats, and tries the reset up to twice before restoring
// the objects. A failure return leaves the device objects released, so they come back only with a
// later call that succeeds.
Result PCDisplay::Reset() {
  if (!g_d3dDevice) return E_FAIL;
  ReleaseDeviceObjects();
  // The formats and the depth buffer for the present parameters; the second time round a windowed
  // depth takes the whole back-buffer depth.
  auto choose = [&](bool retry) {
    g_presentParameters.Flags = mPresentFlags;
    if (g_presentParameters.Windowed) {
      if (!ChooseWindowedFormats()) return false;
      // With a 32-bit back buffer and 8 stencil bits, the first round asks for 24 depth bits and
      // the retry for 32. Full-screen modes keep the depth already set.
      mDepthBits = QVGL::FormatBits(g_presentParameters.BackBufferFormat) - (retry ? 0 : mStencilBits);
    } else if (!ChooseFullScreenFormats(false)) {
      return false;
    }
    g_presentParameters.BackBufferWidth = static_cast<uint32_t>(mWidth);
    g_presentParameters.BackBufferHeight = static_cast<uint32_t>(mHeight);
    g_presentParameters.BackBufferCount = static_cast<uint32_t>(mBackBufferCount);
    if (mDepthBits > 0) {
      // The chooser may alter both numbers, so it works on copies; the members change only once a
      // usable format is found.
      int depth = mDepthBits, stencil = mStencilBits;
      const Format f = ChooseDepthStencilFormat(mAdapterOrdinal, DEVTYPE_HAL, &depth, &stencil);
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
  if (!choose(false)) {
    QVGL::ReportError(0, "PCDisplay::Reset - no formats for the display\n");
    return E_FAIL;
  }
  // The device may write into the structure it is given, so it gets a copy, which becomes the
  // global set only after a successful reset.
  PresentParameters parameters = g_presentParameters;
  Result r = g_d3dDevice->Reset(&parameters);
  if (failed(r)) {
    if (g_deviceWindow) {
      host::window_minimize(g_deviceWindow);
      host::window_restore(g_deviceWindow);
      host::window_raise(g_deviceWindow);
    }
    host::sleep_ms(1);
    const Result level = g_d3dDevice->TestCooperativeLevel();
    // The second try is made only for a device that reports it can be reset now.
    if (level != ERR_DEVICENOTRESET) return level;
    if (!choose(true)) return E_FAIL;
    parameters = g_presentParameters;
    r = g_d3dDevice->Reset(&parameters);
    if (failed(r)) {
      QVGL::ReportError(0, "PCDisplay::Reset - the device refused the reset (0x%x)\n", static_cast<uint32_t>(r));
      return r;
    }
  }
  g_presentParameters = parameters;
  if (g_deviceWindow) {
    host::window_raise(g_deviceWindow);
    host::window_restore(g_deviceWindow);
  }
  host::cursor_show(false);
  char message[256];
  QVGL::SetCaptureMark(mModeKind == 1 || mModeKind == 3, DeviceInfo::Capture(g_d3dDevice, message, sizeof(message)));
  UpdateHardwareVertexShaderFlag();
  UpdateHardwareTransformFlag();
  RestoreDeviceObjects();
  Caps caps;
  g_d3dDevice->GetDeviceCaps(&caps);
  EnableLights(caps);
  return OK;
}

// Reports success even without a device. The setters below store their value in a member first, so
// the setting is remembered in that case too.
bool PCDisplay::SetDisplayState(RenderState state, uint32_t value) {
  if (g_d3dDevice) g_d3dDevice->SetRenderState(state, value);
  return true;
}

bool PCDisplay::SetStencilZFail(uint32_t op) { return SetDisplayState(RS_STENCILZFAIL, mStencilZFail = op); }
bool PCDisplay::SetStencilPass(uint32_t op) { return SetDisplayState(RS_STENCILPASS, mStencilPass = op); }
bool PCDisplay::SetStencilFail(uint32_t op) { return SetDisplayState(RS_STENCILFAIL, mStencilFail = op); }
bool PCDisplay::SetStencilFunc(uint32_t func) { return SetDisplayState(RS_STENCILFUNC, mStencilFunc = func); }
bool PCDisplay::SetStencilRef(uint32_t ref) { return SetDisplayState(RS_STENCILREF, mStencilRef = ref); }
bool PCDisplay::SetStencilMask(uint32_t mask) { return SetDisplayState(RS_STENCILMASK, mStencilMask = mask); }
bool PCDisplay::SetStencilWriteMask(uint32_t mask) {
  return SetDisplayState(RS_STENCILWRITEMASK, mStencilWriteMask = mask);
}
bool PCDisplay::SetStencilEnable(uint32_t on) {
  // Just the low byte counts: 0x100 is off, while 0x101 is on and reaches the device as 1.
  mStencilEnable = (on & 0xFF) != 0;
  return SetDisplayState(RS_STENCILENABLE, on & 0xFF);
}

void PCDisplay::SetZWriteEnable(int on) {
  mZWriteEnable = on;
  // The device call is skipped when the cache already holds the value, so code that changes this
  // render state by another route must keep g_zWriteCache in step.
  if (g_zWriteCache == on) return;
  g_zWriteCache = on;
  if (g_d3dDevice) g_d3dDevice->SetRenderState(RS_ZWRITEENABLE, static_cast<uint32_t>(on));
}

// The mask is recorded even when the device lacks the capability; false tells the caller that it
// was not applied.
bool PCDisplay::SetColourWriteMask(uint32_t mask) {
  mColourWriteMask = mask;
  Caps caps;
  if (!g_d3dDevice || failed(g_d3dDevice->GetDeviceCaps(&caps)) ||
      !(caps.PrimitiveMiscCaps & PMISCCAPS_COLORWRITEENABLE))
    return false;
  g_d3dDevice->SetRenderState(RS_COLORWRITEENABLE, mask);
  return true;
}

// The destination must hold width times height times the bytes per pixel of the back buffer, since
// no size is passed to check against. Screenshot computes exactly that amount.
bool PCDisplay::CopyToMemory(void* destination) {
  if (!destination || !g_d3dDevice) return false;
  Surface* back = nullptr;
  if (failed(g_d3dDevice->GetBackBuffer(0, BACKBUFFER_TYPE_MONO, &back)) || !back) return false;
  SurfaceDesc desc;
  back->GetDesc(&desc);
  LockedRect locked;
  const Rect whole = {0, 0, static_cast<int32_t>(desc.Width), static_cast<int32_t>(desc.Height)};
  // A back buffer can be locked only if it was created lockable, so this failure can occur on a
  // healthy device.
  if (failed(back->LockRect(&locked, &whole, LOCK_READONLY))) {
    back->Release();
    return false;
  }
  // Rows as wide as the surface's own pixels, so that no row is read past its end.
  const size_t row = static_cast<size_t>(desc.Width) * (format_bits(desc.Format) / 8);
  // The surface's pitch may be larger than a row of pixels. At 640 pixels of 32 bits, rows land
  // 2560 bytes apart in the destination, while the source advances by its pitch.
  for (uint32_t y = 0; y < desc.Height; ++y)
    std::memcpy(static_cast<uint8_t*>(destination) + y * row, static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, row);
  back->UnlockRect();
  back->Release();
  return true;
}

// The caller owns the returned block and needs the reported size to free it, as QVGL::Free takes
// the byte count. The size is zeroed first, so a null result comes with 0.
void* PCDisplay::Screenshot(size_t* size) {
  if (size) *size = 0;
  if (!g_d3dDevice) return nullptr;
  Surface* back = nullptr;
  if (failed(g_d3dDevice->GetBackBuffer(0, BACKBUFFER_TYPE_MONO, &back)) || !back) return nullptr;
  SurfaceDesc desc;
  back->GetDesc(&desc);
  back->Release();
  // The block is sized from the back buffer itself, whatever size the display was last given.
  const size_t bytes = static_cast<size_t>(desc.Width) * desc.Height * (format_bits(desc.Format) / 8);
  void* block = QVGL::Alloc(bytes, "Image Buffer");
  if (!block) return nullptr;
  if (!CopyToMemory(block)) {
    QVGL::Free(block, bytes);
    return nullptr;
  }
  if (size) *size = bytes;
  return block;
}

// The rectangle is clipped to the display, and what remains goes to the texture's top left corner:
// x of -10 with a width of 100 copies from column 0 up to 89 and places it at 0. A rectangle
// clipped to nothing counts as success.
bool PCDisplay::CopyToTexture(int x, int y, int width, int height, TAR* tar) {
  if (!g_d3dDevice || !tar) return false;
  Surface* back = nullptr;
  if (failed(g_d3dDevice->GetBackBuffer(0, BACKBUFFER_TYPE_MONO, &back)) || !back) return false;
  Surface* level = nullptr;
  if (!tar->GetSurfaceLevel(0, &level) || !level) {
    back->Release();
    return false;
  }
  const int right = std::min(std::max(x + width, 0), mWidth - 1);
  const int bottom = std::min(std::max(y + height, 0), mHeight - 1);
  const int left = std::max(x, 0), top = std::max(y, 0);
  bool ok = true;
  if (left < right && top < bottom) {
    const Rect r = {left, top, right, bottom};
    const Point origin = {0, 0};
    // CopyRects converts no pixel formats, so a texture whose format differs from the back
    // buffer's makes this fail.
    ok = succeeded(g_d3dDevice->CopyRects(back, &r, 1, level, &origin));
  }
  level->Release();
  back->Release();
  return ok;
}
