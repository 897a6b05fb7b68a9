// The library's screen: the window the game draws into, the device, its back-buffer and depth surfaces
// and the display's device settings. The game makes one through QvglSystem::CreateDisplay, sets its
// size and depths and calls Open, which makes or adapts the window, chooses formats, makes (or resets)
// the device and puts it into a known state. Every frame runs BeginFrame, viewports with their draws,
// and EndFrame, which presents, handles a lost device and counts the frame.
//
// Mode kinds: 0 full screen in the library's own window, 1 windowed in the library's own window,
// 2 full screen in a window of the game's, 3 windowed in a window of the game's.
//
// Game thread only; nothing is locked.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/gfx/device.h"

class QvglSystem;
class TAR;
class ViewPort;

// What every display offers; its destructor destroys the display's viewports.
class Display {
 public:
  virtual int BeginFrame() = 0;
  virtual void EndFrame() = 0;
  virtual void GetSize(float* width, float* height) = 0;
  virtual ~Display();

  ViewPort* CreateViewPort();
  // The viewport must be one of this display's; it is unlinked, destroyed and freed.
  void DestroyViewPort(ViewPort* viewport);
  ViewPort* GetCurrentViewPort() const { return mCurrentViewPort; }
  void SetCurrentViewPort(ViewPort* viewport) { mCurrentViewPort = viewport; }
  ViewPort* GetFirstViewPort() const { return mViewPorts; }

 protected:
  ViewPort* mCurrentViewPort = nullptr;
  ViewPort* mViewPorts = nullptr;  // newest first
};

class PCDisplay final : public Display {
 public:
  using Callback = void (*)(PCDisplay* display);

  explicit PCDisplay(QvglSystem* owner);
  ~PCDisplay() override;
  PCDisplay(const PCDisplay&) = delete;
  PCDisplay& operator=(const PCDisplay&) = delete;

  // --- Settings for the next Open (no device call) ------------------------------------------------
  void SetSize(float width, float height);
  void SetColourBits(int bits);
  void SetDepthBits(int bits) { mDepthBits = bits; }
  void SetStencilBits(int bits) { mStencilBits = bits; }
  void SetVSync(bool on) { mVSync = on; }
  void SetBackBufferCount(int count) { mBackBufferCount = count; }
  // Keeps the old kind as the previous kind when it changes.
  void SetModeKind(int kind);
  // The game's window (a pointer to its handle) for kinds 2 and 3.
  void SetExternalWindow(host::Window** window) { mExternalWindow = window; }
  void SetSwapEffect(int index);
  void SetRefreshPolicy(int policy) { mRefreshPolicy = policy; }
  void SetPresentFlags(uint32_t flags) { mPresentFlags = flags; }
  void SetLostDeviceCallback(Callback callback) { mLostDeviceWait = callback; }
  void SetDeviceRestoredCallback(Callback callback) { mDeviceRestored = callback; }
  void SetResetFailedCallback(Callback callback) { mResetFailed = callback; }
  int GetRequestedColourBits() const { return mRequestedColourBits; }
  int GetColourBits() const { return mColourBits; }
  int GetDepthBits() const { return mDepthBits; }
  int GetStencilBits() const { return mStencilBits; }
  host::gfx::Format GetBackBufferFormat() const { return mBackBufferFormat; }
  host::gfx::Format GetAdapterFormat() const { return mAdapterFormat; }
  host::gfx::Format GetDepthStencilFormat() const { return mDepthStencilFormat; }
  int GetMultiSampleType() const { return mMultiSampleType; }
  int GetModeKind() const { return mModeKind; }
  int GetPreviousModeKind() const { return mPreviousModeKind; }
  int GetBackBufferIndex() const { return mBackBufferIndex; }
  int GetBackBufferCount() const { return mBackBufferCount; }
  bool IsRenderTarget() const { return mRenderTarget; }
  void SetRenderTarget(bool on) { mRenderTarget = on; }
  host::gfx::Result GetDeviceResult() const { return mDeviceResult; }

  // --- Opening -------------------------------------------------------------------------------------
  bool Open();
  // Whether the game may offer a resolution: a display format and the exact depth-stencil format.
  bool IsModeSupported(int adapter, int colourBits, int depthBits, int stencilBits, bool windowed);
  bool OpenFullScreen();
  bool OpenWindowed();
  bool OpenInWindow(bool windowed, bool probe);
  bool ChooseFullScreenFormats(bool probe);
  bool ChooseWindowedFormats();
  // The first usable depth-stencil format for the bits, which it then rewrites to the format's own;
  // FMT_UNKNOWN when none fits.
  host::gfx::Format ChooseDepthStencilFormat(int adapter, host::gfx::DevType type, int* depthBits, int* stencilBits);
  host::gfx::Result CreateDevice(bool probe);
  void UpdateHardwareTransformFlag();
  void UpdateHardwareVertexShaderFlag();

  // --- Frames --------------------------------------------------------------------------------------
  int BeginFrame() override;
  void EndFrame() override;
  void GetSize(float* width, float* height) override;
  void HandleLostDevice();
  host::gfx::Result Reset();
  void PresentUntilFirstBuffer();

  // --- Display render states (kept, and set at once when a device exists) --------------------------
  bool SetStencilZFail(uint32_t op);
  bool SetStencilPass(uint32_t op);
  bool SetStencilFail(uint32_t op);
  bool SetStencilFunc(uint32_t func);
  bool SetStencilRef(uint32_t ref);
  bool SetStencilMask(uint32_t mask);
  bool SetStencilWriteMask(uint32_t mask);
  bool SetStencilEnable(uint32_t on);
  void SetZWriteEnable(int on);
  int GetZWriteEnable() const { return mZWriteEnable; }
  int GetWidth() const { return mWidth; }
  int GetHeight() const { return mHeight; }
  bool SetColourWriteMask(uint32_t mask);
  void SetCullMode(uint32_t mode) { mCullMode = mode; }
  void SetDitherEnable(bool on) { mDitherEnable = on; }
  void SetDepthEnable(bool on) { mDepthEnable = on; }
  void SetFogEnable(bool on) { mFogEnable = on; }
  void SetFogTableMode(uint32_t mode) { mFogTableMode = mode; }
  void SetFogVertexMode(uint32_t mode) { mFogVertexMode = mode; }
  void SetFogRange(float start, float end) { mFogStart = start, mFogEnd = end; }
  void SetFogDensity(float density) { mFogDensity = density; }
  bool GetFogEnable() const { return mFogEnable; }
  float GetFogStart() const { return mFogStart; }
  float GetFogEnd() const { return mFogEnd; }
  uint32_t GetFogTableMode() const { return mFogTableMode; }
  uint32_t GetFogVertexMode() const { return mFogVertexMode; }
  float GetFogDensity() const { return mFogDensity; }

  // --- Copies of the back buffer ---------------------------------------------------------------------
  // Rows of width x bytes-per-pixel bytes (2 up to 16 colour bits, 3 to 24, else 4) into destination.
  bool CopyToMemory(void* destination);
  // A block of the allocation hook (tag "Image Buffer") the caller owns, null on failure;
  // the block's size in bytes goes to size when given.
  void* Screenshot(size_t* size = nullptr);
  // A rectangle of the back buffer (clipped to the display) into level 0 of the TAR's texture.
  bool CopyToTexture(int x, int y, int width, int height, TAR* tar);

  // --- The system's display list ---------------------------------------------------------------------
  PCDisplay* GetNextDisplay() const { return mNextDisplay; }
  void SetNextDisplay(PCDisplay* next) { mNextDisplay = next; }
  PCDisplay** NextDisplayLink() { return &mNextDisplay; }

  // The window procedure of a window the library made: to the platform's handlers, else the default.
  static intptr_t WindowProc(host::Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

  host::gfx::Surface* GetBackBufferSurface() const { return mBackBufferSurface; }
  host::gfx::Surface* GetDepthStencilSurface() const { return mDepthStencilSurface; }

 private:
  bool FindDisplayFormat(int adapter, int colourBits, bool windowed, host::gfx::Format* format);
  host::gfx::Format FindDepthFormat(int adapter, host::gfx::Format displayFormat, int depthBits, int stencilBits);
  void ChangeModeKind();
  bool RegisterWindowClass();
  void FillPresentParameters();
  void ApplyRenderStates();
  void EnableLights(const host::gfx::Caps& caps);
  void InvalidateCaches();
  void ReleaseDeviceObjects();
  void RestoreDeviceObjects();
  bool SetDisplayState(host::gfx::RenderState state, uint32_t value);

  bool mRenderTarget = false;
  host::gfx::Result mDeviceResult = 0;
  PCDisplay* mNextDisplay = nullptr;
  host::gfx::Format mAdapterFormat = host::gfx::FMT_UNKNOWN;
  host::gfx::Format mBackBufferFormat = host::gfx::FMT_UNKNOWN;
  host::gfx::Format mDepthStencilFormat = host::gfx::FMT_UNKNOWN;
  int mMultiSampleType = 0;
  int mSwapEffect = 0;  // 0 discard, 1 flip, 2 copy, 3 copy with vertical sync
  int mWidth = 0, mHeight = 0;
  int mRequestedColourBits = 0, mColourBits = 0;
  int mStencilBits = 0, mDepthBits = 0;
  int mBackBufferCount = 1;
  bool mVSync = true;
  uint32_t mCullMode = 3;
  bool mDitherEnable = false;
  bool mDepthEnable = true;
  uint32_t mStencilZFail = 1, mStencilPass = 1, mStencilFail = 1;
  uint32_t mStencilFunc = 8;
  uint32_t mStencilRef = 0;
  uint32_t mStencilMask = 0xFFFFFFFFu, mStencilWriteMask = 0xFFFFFFFFu;
  bool mStencilEnable = false;
  uint32_t mColourWriteMask = 15;
  int mZWriteEnable = 1;
  bool mFogEnable = false;
  uint32_t mFogTableMode = 0, mFogVertexMode = 0;
  float mFogStart = 0.0f, mFogEnd = 1.0f, mFogDensity = 1.0f;
  int mBackBufferIndex = 1;
  int mAdapterOrdinal = 0;
  int mRefreshPolicy = 0;
  int mModeKind = 0;
  int mPreviousModeKind = -1;
  host::Window** mExternalWindow = nullptr;
  host::gfx::DevType mDeviceType = host::gfx::DEVTYPE_HAL;
  bool mFirstOpen = true;
  bool mOwnsDevice = false;  // this display made g_d3dDevice
  uint32_t mPresentFlags = 0;
  char* mWindowName = nullptr;  // 256 characters: the window's title and its class name
  bool mClassRegistered = false;
  Callback mLostDeviceWait;
  Callback mDeviceRestored;
  Callback mResetFailed;
  host::gfx::Surface* mBackBufferSurface = nullptr;
  host::gfx::Surface* mDepthStencilSurface = nullptr;
  QvglSystem* mOwner;
};

// --- The device and its library-wide state ------------------------------------------------------------

extern host::gfx::Device* g_d3dDevice;
extern host::gfx::PresentParameters g_presentParameters;
extern host::Window* g_deviceWindow;
extern host::gfx::GammaRamp g_savedGammaRamp;
// Frames presented since the device was opened or last restored.
extern uint32_t g_frameCounter;
// The buffer set that per-set data uses during a draw.
extern int32_t g_currentSet;
// The z-write value the device holds, shared with the render-state records; -2 when unset.
extern int32_t g_zWriteCache;

// What the render-method programs keep device-wide and a device open or reset sets again.
struct RenderMethodStates {
  int lighting = 0;
  uint32_t ambient = 0;
  int fogEnable = 0;
  uint32_t fogTableMode = 0, fogVertexMode = 0;
};
extern RenderMethodStates g_renderMethodStates;

namespace QVGL {

// The hardware can transform and light; the hardware can run vertex shaders.
bool HasHardwareTransform();
bool HasHardwareVertexShaders();
// Bits per pixel of the colour formats the display uses; 0 for others.
int FormatBits(host::gfx::Format format);
// Switches software vertex processing (a change forgets the stream, index and texture-factor
// bindings); false when the device refused.
bool SetSoftwareVertexProcessing(bool on);
// Marks the cached software-vertex-processing state unset.
void ForgetSoftwareVertexProcessing();
bool SetLodBiasOverride(float bias);
float GetLodBiasOverride();
// Whether the library made the device window (its procedure then routes to the platform's handlers).
bool LibraryMadeWindow();

}  // namespace QVGL
