/*
 * Starts and stops the renderer and runs its display, two viewports, projection, frames, fade,
 * overlays and frame timer. SGR_init picks a backend, creates the system and display, opens the
 * device, fills both viewport slots and publishes the renderer's constants. Settings are kept in
 * g_state and g_projection and then pushed to the display or the current viewport, so they persist
 * even when there is no device. A frame runs from SGR_beginFrame to SGR_endFrame, and changes made
 * in between end the active viewport and begin it again. SGR_shutdown withdraws the names and
 * returns the state to its defaults.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "animation/part_eval.h"
#include "foundation/system/allocator.h"
#include "foundation/system/string.h"
#include "foundation/system/tunable.h"
#include "foundation/tunables/game_keys.h"
#include "host/gfx/device.h"
#include "host/window/window.h"
#include "platform/core/sys.h"
#include "platform/text/text.h"
#include "qvgl/render/device_info.h"
#include "qvgl/render/display.h"
#include "qvgl/render/font.h"
#include "qvgl/render/hooks.h"
#include "qvgl/render/symbols.h"
#include "qvgl/render/system.h"
#include "qvgl/render/viewport.h"
#include "scene/core/constants.h"
#include "scene/core/immediate.h"
#include "scene/core/pool.h"
#include "scene/core/safe_frame.h"
#include "scene/core/sgr.h"
#include "scene/core/sgr_internal.h"

namespace {

// Frames drawn offscreen without a display, where an offscreen OpenGL context can be had.
Tunable<int32_t> kGfxOffscreen{"GFX_OFFSCREEN", 0, TunableRange<int32_t>{0, 1}};
// Our drivers name no adapter; a machine's corrections can be asked for by id.
Tunable<int32_t> kGfxAdapterId{"GFX_ADAPTER_ID"};
Tunable<int32_t> kDrawSafeFrame{"DRAW_SAFE_FRAME", 0, "the TV-safe frame is outlined in magenta"};
// Only the value 1 starts the frame count and low-mark tracking in SGR_drawPerformanceOverlay.
Tunable<int32_t> kLowFrameRateIndicator{"DEBUG_LOW_FRAME_RATE_INDICATOR"};
Tunable<int32_t> kOnlineDebug{"ONLINE/DEBUG_ON"};
Tunable<int32_t> kOnlinePing{"ONLINE/DEBUG_PING"};
Tunable<int32_t> kOnlineLatency{"ONLINE/DEBUG_LATENCY"};
Tunable<const char*> kOnlineMyIp{"ONLINE/DEBUG_MY_IP", ""};
Tunable<const char*> kOnlineTheirIp{"ONLINE/DEBUG_THEIR_IP", ""};

constexpr float kFourThirds = 1.3333334f;
constexpr float kSixteenNinths = 1.7777778f;
constexpr float kDefaultGuardBand = 1.2f;

using Matrix = host::gfx::Matrix;

const Matrix kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// SGR_shutdown replaces this whole struct with a fresh one and carries over only the window and
// the two callbacks. A new field therefore falls back to its default on restart unless it is
// copied there too.
struct DisplayState {
  float width = 640.0f, height = 480.0f;
  int32_t displayDepth = 32, backBufferDepth = 32, depthBits = 24;
  int32_t windowed = 0;
  int32_t stencilBits = 0;
  // Bit 1 clears colour, 2 depth and 4 stencil; applyDisplaySettings drops the 4 when there is no
  // stencil buffer.
  int32_t clearFlags = 7;
  float aspect = kFourThirds;
  bool widescreen = false;
  bool frameOpen = false;
  bool initialised = false;
  bool performanceOverlay = false;
  bool bakedLighting = false;
  bool irradianceLighting = true;
  // The sign picks the colour, positive for white and negative for black, and the size is the
  // opacity from 0 to 1.
  float fade = 0.0f;
  int32_t videoMemory = 32;
  host::Window* window = nullptr;
  SGR_RESIZEFN resize = nullptr;
  // Values 0 to 2 are passed to the display, and 1 also turns vertical sync on.
  int32_t swapEffect = 0;
  bool tripleBuffering = false;
  SGR_DISPLAYFN displayCallback = nullptr;
  uint32_t framesPresented = 0;
};

struct ProjectionState {
  // 1 is the flat 2D projection and 2 the perspective one.
  int32_t mode = 2;
  float fieldOfView = 22.5f;
  float nearZ = 20.0f, farZ = 17500.0f;
  // Pixels per unit of width at distance 1, worked out in SGR_setPerspective.
  float scale = 1.0f;
  Matrix view = kIdentity;
  Matrix perspective = kIdentity;
};

DisplayState g_state;
ProjectionState g_projection;
QvglSystem* g_system = nullptr;
PCDisplay* g_pcDisplay = nullptr;
bool g_displayOpen = false;
// The display creates these; an entry stays null when there is no display, so users of a slot
// check it first.
ViewPort* g_viewports[2] = {nullptr, nullptr};
ViewPort* g_currentViewPort = nullptr;
// 2 means that nothing is selected yet. It lets the first SGR_selectViewport(0) through, which
// returns early for the index already current.
int32_t g_currentIndex = 2;
float g_guardBand = kDefaultGuardBand;

// The published constants of the renderer itself.
float g_specularColour[4] = {0.6f, 0.6f, 0.6f, 20.0f};
float g_specularmapColour[4] = {0.75f, 0.75f, 0.75f, 10.0f};
float g_specularConstants[4] = {1.0f, 0.0f, 0.0f, 1.0f};
float g_detailConstants[4] = {0.3f, 0.3f, 1.0f, 1.0f};
float g_envmapColour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
float g_globalAlphaConstants[4] = {0.0f, 0.0f, 250.0f, 0.508f};
float g_viewVector[4] = {0.0f, 0.0f, 0.0f, 1.0f};
float g_shadowColour[4] = {0, 0, 0, 0};
float g_shadowColour2[4] = {0, 0, 0, 0};
float g_fixedZValue[4] = {0.0f, 0.0f, 0.99f, 0.0f};

// The first value, 1000000 cycles a second, matches the microsecond clock; a clock set through
// SGR_setClock has to count in the same unit.
SGR_FrameTimer g_timer = {1000000, 0, 0, 0.0f, 0.0f, 0.0f, 1, 0, {0.0f}};
SGR_CLOCKFN g_clock = nullptr;

// The performance overlay's rate and low mark.
float g_shownRate = 60.0f, g_lowMark = 60.0f, g_lastLow = 60.0f;
int32_t g_overlayFrames = 0;
bool g_renewLow = false;

uint64_t steadyMicroseconds() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}
// Cut to 32 bits, the count wraps after 4294967296 microseconds, about 71 minutes.
// SGR_updateFrameTimer takes the frame in which that happens as zero long.
uint32_t clockNow() { return static_cast<uint32_t>(g_clock ? g_clock() : steadyMicroseconds()); }

uint32_t clearColour(float r, float g, float b) {
  // Adding 0.5 rounds to the nearest step: 0.5 gives 127.5 + 0.5 = 128, or 0x80. Values outside 0
  // to 1 are clamped first, so a channel cannot spill into its neighbour.
  auto channel = [](float v) { return static_cast<uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  return 0xFF000000u | channel(r) << 16 | channel(g) << 8 | channel(b);
}

void setViewportWindow(ViewPort* v, float x, float y, float w, float h) {
  if (v) v->SetWindow(x, y, w, h, 0.0f, 1.0f);
}

// Ends the current viewport inside an open frame, runs the change, and begins it again.
template <typename F>
void aroundCurrentViewport(F change) {
  // Outside an open frame, or with no active viewport, the change runs alone with no End or Begin.
  const bool active = g_state.frameOpen && g_currentViewPort && g_currentViewPort->IsActive();
  if (active) g_currentViewPort->End();
  change();
  if (active) g_currentViewPort->Begin();
}

// Sends the stored projection to the current viewport. The aspect ratio is worked out anew here,
// so a change of window shape or widescreen flag is picked up whenever this runs.
void applyProjectionToViewport() {
  if (!g_currentViewPort) return;
  if (g_projection.mode == 2) {
    g_currentViewPort->SetPerspective(g_projection.fieldOfView, SGR_getAspectRatio(), g_projection.nearZ,
                                      g_projection.farZ);
    g_currentViewPort->SetViewMatrix(g_projection.view);
  } else {
    g_currentViewPort->SetOrthographic(-1000.0f, 1000.0f);
    // Pixel centres fall on integer coordinates.
    Matrix view = kIdentity;
    view.m[3][0] = -0.5f;
    view.m[3][1] = -0.5f;
    g_currentViewPort->SetViewMatrix(view);
  }
}

void applyProjection() { aroundCurrentViewport(applyProjectionToViewport); }

// Step 2 of a mode change: depth buffer, clear flags, window mode, stencil, swap effect, callback.
void applyDisplaySettings() {
  const bool windowed = g_state.windowed != 0;
  if (g_pcDisplay) {
    const SGR_CardCaps& caps = SGR_getCardCaps();
    // A stencil buffer is taken only with a 32-bit back buffer and a display that accepts 24 depth
    // bits with 8 stencil bits.
    if (caps.stencil && g_state.backBufferDepth == 32 &&
        g_pcDisplay->IsModeSupported(0, g_state.backBufferDepth, 24, 8, windowed)) {
      g_state.depthBits = 24;
      g_state.stencilBits = 8;
    } else {
      g_state.stencilBits = 0;
      // Without a stencil, 32 depth bits are tried before 16. If the display accepts 32/32/0,
      // depthBits becomes 32 and the clear flags below become 3.
      if (g_state.backBufferDepth == 32 && g_pcDisplay->IsModeSupported(0, 32, 32, 0, windowed))
        g_state.depthBits = 32;
      else if (g_pcDisplay->IsModeSupported(0, g_state.backBufferDepth, 16, 0, windowed))
        g_state.depthBits = 16;
      // Neither accepted: the previous depth stays.
      g_state.displayDepth = 32;
      g_state.backBufferDepth = 32;
    }
  }
  g_state.clearFlags = g_state.stencilBits > 0 ? 7 : 3;
  if (g_pcDisplay) {
    if (g_state.window) g_pcDisplay->SetExternalWindow(&g_state.window);
    // Bit 1 says windowed and bit 2 says that a window was supplied: a supplied window in windowed
    // mode gives 3, no window in full screen gives 0.
    g_pcDisplay->SetModeKind(g_state.window ? (windowed ? 3 : 2) : (windowed ? 1 : 0));
    g_pcDisplay->SetStencilBits(g_state.stencilBits);
    // An effect outside 0 to 2 leaves the display's own swap effect and vertical sync alone.
    if (g_state.swapEffect >= 0 && g_state.swapEffect <= 2) {
      g_pcDisplay->SetSwapEffect(g_state.swapEffect);
      // Flipping presents once per refresh; discarding and copying present at once.
      g_pcDisplay->SetVSync(g_state.swapEffect == 1);
    }
  }
  // Called even without a display, and before giveDisplaySize and SGR_resetDisplay have run, so
  // the callback must not expect the device to have the new size yet.
  if (g_state.resize) g_state.resize(static_cast<int>(g_state.width), static_cast<int>(g_state.height), g_state.windowed);
}

// Only hands over the numbers; SGR_resetDisplay opens or resets the device with them. It must
// follow applyDisplaySettings, which may change the depths.
void giveDisplaySize() {
  if (!g_pcDisplay) return;
  g_pcDisplay->SetSize(g_state.width, g_state.height);
  g_pcDisplay->SetColourBits(g_state.backBufferDepth);
  g_pcDisplay->SetDepthBits(g_state.depthBits);
}

}  // namespace

namespace sgr_detail {

// Returns true when SGR_init may go on to create the graphics system. On false the backend is None
// and the renderer runs without a display.
bool ChooseBackend() {
  // A recording backend that is already set is kept, whatever the headless and offscreen settings
  // say.
  if (host::gfx::backend() == host::gfx::Backend::Recording) return true;
  const bool offscreen = kGfxOffscreen.Get() != 0;
  if (host::video_headless() && !offscreen) {
    host::gfx::set_backend(host::gfx::Backend::None);
    return false;  // headless runs make no device at all
  }
  if (offscreen && !host::gfx::offscreen_available()) {
    PRINT_alert("SGR - no offscreen OpenGL 3.3 context here: nothing is drawn\n");
    host::gfx::set_backend(host::gfx::Backend::None);
    return false;
  }
  host::gfx::set_backend(offscreen ? host::gfx::Backend::GlOffscreen : host::gfx::Backend::GlWindow);
  // Set here because SGR_init starts the graphics system right after this returns true.
  QVGL::SetAdapterIdOverride(static_cast<uint32_t>(kGfxAdapterId.Get()));
  return true;
}

bool Windowed() { return kWindowed.Get() != 0; }

// The matrix from the last SGR_setPerspective; switching to 2D does not change it.
const host::gfx::Matrix& PerspectiveMatrix() { return g_projection.perspective; }

void DrawFade() {
  const float f = g_state.fade;
  if (f == 0.0f) return;
  // Truncated to 0..255: a fade of -0.5 gives alpha 127 and the colour 0x7F000000, half-opaque
  // black.
  int alpha = static_cast<int>(std::fabs(f) * 255.0f);
  if (alpha > 255) alpha = 255;
  // An alpha of 0, 1 or 2 is not drawn at all.
  if (alpha < 3) return;
  const uint32_t colour = static_cast<uint32_t>(alpha) << 24 | (f > 0.0f ? 0x00FFFFFFu : 0u);
  const int32_t mode = g_projection.mode;
  SGR_set2D(true);
  SGR_setBlendMode(alpha < 254 ? 0 : 3);
  SGR_setDepthTest(0);
  SGR_setTexture(nullptr);
  SGR_begin(2);
  SGR_setColour(colour);
  // One triangle with legs twice the screen size covers everything: the far corner (width, height)
  // lies exactly on its long side.
  SGR_vertexValues(0.0f, 0.0f, 0.0f, 1.0f);
  SGR_vertexValues(2.0f * g_state.width, 0.0f, 0.0f, 1.0f);
  SGR_vertexValues(0.0f, 2.0f * g_state.height, 0.0f, 1.0f);
  SGR_end();
  SGR_setDepthTest(1);
  // Goes back to the projection in use before the fade, so the caller's 2D or perspective mode
  // survives.
  SGR_set2D(mode == 1);
}

}  // namespace sgr_detail

// ---------------------------------------------------------------------------------------------------
// Start-up and shutdown

// The shell's system settings give the renderer a start step; it has nothing to do there, since its
// start-up and the display settings set all there is.
void SGR_startStep() {}

// The order carries the dependencies: backend, system, display, settings, device, viewports, then
// published names. Without a device the later steps still run, with null viewports, so the rest of
// the program can use the same calls.
void SGR_init() {
  g_state.clearFlags = 7;
  // The hooks go in before QVGL::New creates the system below.
  QVGL::SetReportHook(SGR_libraryMessage);
  QVGL::SetMallocHook(SGR_allocHook);
  QVGL::SetFreeHook(SGR_freeHook);
  g_state.windowed = sgr_detail::Windowed() ? 1 : 0;

  if (sgr_detail::ChooseBackend()) {
    g_system = QVGL::New<QvglSystem>("QVGL::system");
    if (g_system) {
      g_system->SetVertexBufferSlots(10000);
      g_system->SetIndexBufferSlots(1000);
      if (g_state.windowed) g_system->SetProbeWindowed();
      if (g_system->Init()) {
        g_pcDisplay = g_system->CreateDisplay();
      } else {
        PRINT_alert("SGR_init - the graphics device cannot start: nothing is drawn\n");
        // A failed start drops the system and leaves g_pcDisplay null, which is what the other
        // functions test before drawing.
        g_system->Shutdown();
        QVGL::Delete(g_system);
        g_system = nullptr;
      }
    }
  }

  // Sets the stored aspect ratio before applyProjection, at the end of this function, uses it.
  SGR_setWidescreen(kWidescreenOption.Get());
  SGR_setSwapEffect(0);
  applyDisplaySettings();
  giveDisplaySize();
  SGR_resetDisplay();

  const uint32_t bytes = g_pcDisplay ? QVGL::GetVideoMemory() : 0;
  // Bytes to whole megabytes: 268435456 becomes 256. Without a display the result is 0.
  g_state.videoMemory = static_cast<int32_t>(bytes >> 20);

  g_currentViewPort = nullptr;
  g_currentIndex = 2;
  g_viewports[0] = g_viewports[1] = nullptr;
  // The two calls fill slots 0 and 1. They come after SGR_resetDisplay, which therefore clears
  // through the device during start-up.
  SGR_createViewport();
  SGR_createViewport();
  SGR_selectViewport(0);

  // Glyphs are drawn by the library only when there is a device to draw them.
  TEXT_sethooks(g_pcDisplay ? QVGL::GetTextHooks() : nullptr);
  TEXT_initbuiltinfont();

  // Each name is given the address of a static array, so writing to the array later needs no new
  // call. A name added here also belongs in the list in SGR_shutdown.
  SGR_publishSymbol("SpecularColour", g_specularColour);
  SGR_publishSymbol("SpecularmapColour", g_specularmapColour);
  SGR_publishSymbol("SpecularConstants", g_specularConstants);
  SGR_publishSymbol("DetailConstants", g_detailConstants);
  SGR_publishSymbol("EnvmapColour", g_envmapColour);
  SGR_publishSymbol("GlobalAlphaConstants", g_globalAlphaConstants);
  SGR_publishSymbol("ViewVector", g_viewVector);
  SGR_publishSymbol("gShadowColour", g_shadowColour);
  SGR_publishSymbol("gShadowColour2", g_shadowColour2);
  SGR_publishSymbol("gFixedZValue", g_fixedZValue);
  // The skinning matrices live as long as the renderer.
  if (ANIM_createRenderBuffers()) SGR_publishSymbol("QVGLAnimationBuffer", ANIM_getSkinBuffer());

  SGR_initShaderConstants();
  SGR_initImmediate();

  // Needs the viewport selected above; without one it does nothing.
  applyProjection();
  g_timer = {1000000, clockNow(), 0, 0.0f, 0.0f, 0.0f, 1, 0, {0.0f}};
  // Both marks start at the present time, so the first frame is measured from the end of start-up.
  g_timer.previousCycles = g_timer.lastCycles;
  SGR_printf("SGR: Initialized\n");
  g_state.initialised = true;
}

// Takes things down before the system they use: drawing helpers, published names, text and screen
// grabs first, then the graphics system. It also works when SGR_init found no device, as g_system
// is then null.
void SGR_shutdown() {
  SGR_immediateOptions() &= ~3u;
  SGR_shutdownImmediate();
  SGR_shutdownPostEffect();
  SGR_withdrawShaderConstants();
  SGRDA_destroyAll();
  SGR_releaseScreenGrab();
  TEXT_releasedefaultfont();
  TEXT_sethooks(nullptr);
  if (g_system) {
    PRINT_printf(PRINT_CH_SYSTEM, "SGR_shutdown - %u frames presented\n", g_state.framesPresented);
    g_system->Shutdown();
    QVGL::Delete(g_system);
  }
  // These names go before ANIM_destroyRenderBuffers, so the animation buffer is no longer
  // published when it is destroyed.
  for (const char* name : {"SpecularColour", "SpecularmapColour", "SpecularConstants", "DetailConstants", "EnvmapColour",
                           "GlobalAlphaConstants", "ViewVector", "gShadowColour", "gShadowColour2", "gFixedZValue",
                           "QVGLAnimationBuffer"})
    QVGL::RemoveSymbol(name);
  ANIM_destroyRenderBuffers();
  g_system = nullptr;
  g_pcDisplay = nullptr;
  g_displayOpen = false;
  // Only the pointers are dropped here; the viewports came from the display.
  g_viewports[0] = g_viewports[1] = nullptr;
  g_currentViewPort = nullptr;
  g_currentIndex = 2;
  // A restart begins from the first display settings; the window and the shell's callbacks stay.
  DisplayState fresh;
  fresh.window = g_state.window;
  fresh.resize = g_state.resize;
  fresh.displayCallback = g_state.displayCallback;
  g_state = fresh;
  g_projection = ProjectionState{};
  // A recording backend survives, so the next SGR_init finds it in ChooseBackend and keeps it.
  if (host::gfx::backend() != host::gfx::Backend::Recording) host::gfx::set_backend(host::gfx::Backend::None);
}

bool SGR_isInitialised() { return g_state.initialised; }
// Returns the published array itself, so a caller that writes to it changes the constant directly.
// Any value other than 1 picks the first colour.
float* SGR_getShadowColour(int which) { return which == 1 ? g_shadowColour2 : g_shadowColour; }
float* SGR_getEnvmapColour() { return g_envmapColour; }
// Only stored; applyDisplaySettings hands it to the display, so set it before SGR_init or before a
// mode change.
void SGR_setMainWindow(void* window) { g_state.window = static_cast<host::Window*>(window); }
void SGR_setResizeCallback(SGR_RESIZEFN callback) { g_state.resize = callback; }
// Null when no device could be started; callers must check.
PCDisplay* SGR_getDisplay() { return g_pcDisplay; }
QvglSystem* SGR_getSystem() { return g_system; }

// ---------------------------------------------------------------------------------------------------
// Display

void SGR_setVideoMode(float width, float height, int32_t displayDepth, int32_t backBufferDepth, int32_t depthBits,
                      int32_t windowed) {
  // Nothing to do when every value matches. A display that exists but failed to open is the
  // exception: the same mode then goes through again and retries the open.
  if (width == g_state.width && height == g_state.height && displayDepth == g_state.displayDepth &&
      backBufferDepth == g_state.backBufferDepth && depthBits == g_state.depthBits && windowed == g_state.windowed &&
      (g_displayOpen || !g_pcDisplay))
    return;
  // Rejected before anything is stored, so the previous mode stays whole.
  if (width <= 0.0f || height <= 0.0f) return;
  g_state.width = width;
  g_state.height = height;
  g_state.displayDepth = displayDepth;
  g_state.backBufferDepth = backBufferDepth;
  g_state.depthBits = depthBits;
  g_state.windowed = windowed;
  // These three steps keep the order used at start-up: choose depths, hand them over, reset the
  // device.
  applyDisplaySettings();
  giveDisplaySize();
  if (g_currentViewPort) {
    float x = 0, y = 0, w = 0, h = 0, n = 0, f = 1;
    g_currentViewPort->GetWindow(&x, &y, &w, &h, &n, &f);
    // Keeps the origin and takes the new size. When the display opens, SGR_resetDisplay then puts
    // viewport 0 back at the origin, so the kept origin matters for viewport 1.
    aroundCurrentViewport([&] { setViewportWindow(g_currentViewPort, x, y, width, height); });
  }
  SGR_resetDisplay();
}

void SGR_resetDisplay() {
  if (!g_pcDisplay) return;
  // The viewport may not stay active across the reset, so it is ended here and begun again after
  // the black frames.
  const bool active = g_state.frameOpen && g_currentViewPort && g_currentViewPort->IsActive();
  if (active) g_currentViewPort->End();
  // The first reset opens the device; later ones reset it with the new settings.
  g_displayOpen = g_pcDisplay->Open();
  if (!g_displayOpen) {
    PRINT_alert("SGR_resetDisplay - the display did not open at %gx%g: nothing is drawn\n", g_state.width, g_state.height);
    return;
  }
  // Reads back the depths the device really got, which may differ from those asked for; an unknown
  // format, reported as 0 bits, counts as 32.
  g_state.displayDepth = QVGL::FormatBits(g_pcDisplay->GetAdapterFormat());
  g_state.backBufferDepth = QVGL::FormatBits(g_pcDisplay->GetBackBufferFormat());
  if (g_state.displayDepth == 0) g_state.displayDepth = 32;
  if (g_state.backBufferDepth == 0) g_state.backBufferDepth = 32;
  ViewPort* main = g_viewports[0];
  if (main) {
    setViewportWindow(main, 0.0f, 0.0f, g_state.width, g_state.height);
    main->SetClearColour(0xFF000000u);
  }
  // Every buffer of the swap chain starts black (before the viewports exist, the device clears).
  for (int i = 0; i < 3; ++i) {
    g_pcDisplay->BeginFrame();
    if (main) {
      main->Begin();
      // Clears colour only; depth and stencil are left to SGR_beginFrame.
      main->Clear(1);
      main->End();
    } else if (g_d3dDevice) {
      g_d3dDevice->Clear(0, nullptr, host::gfx::CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    }
    g_pcDisplay->EndFrame();
  }
  if (active) g_currentViewPort->Begin();
}

void SGR_setWindowTitle(const uint16_t* title) {
  host::Window* w = g_state.window;
  // A window that has already been closed is skipped, as g_state still holds its pointer.
  if (!w || !title || !host::window_exists(w)) return;
  char text[256];
  System::EncodeUtf8Text(title, text, sizeof text);
  host::window_set_title(w, text);
}

float SGR_getScreenWidth() { return g_state.width; }
float SGR_getScreenHeight() { return g_state.height; }
void SGR_setWidescreen(int flag) {
  // Changes the stored aspect only. The wider field of view comes with the next
  // SGR_setPerspective.
  g_state.widescreen = flag != 0;
  g_state.aspect = flag ? kSixteenNinths : kFourThirds;
}
bool SGR_isWidescreen() { return g_state.widescreen; }
int32_t SGR_getDepthBits() { return g_state.depthBits; }
int32_t SGR_getStencilBits() { return g_state.stencilBits; }
int32_t SGR_getClearFlags() { return g_state.clearFlags; }
int32_t SGR_getVideoMemory() { return g_state.videoMemory; }
// A fixed nominal rate; the measured one is framesPerSecond in the frame timer.
float SGR_getFrameRate() { return 60.0f; }
float SGR_getLastFrameTime() { return g_timer.lastDuration; }
void SGR_setTripleBuffering(int flag) {
  g_state.tripleBuffering = flag != 0;
  if (g_pcDisplay) g_pcDisplay->SetBackBufferCount(flag ? 2 : 1);
}
// Any value is stored and reported by SGR_getSwapEffect, but only 0 to 2 reach the display.
void SGR_setSwapEffect(int32_t mode) {
  g_state.swapEffect = mode;
  if (g_pcDisplay && mode >= 0 && mode <= 2) {
    g_pcDisplay->SetSwapEffect(mode);
    g_pcDisplay->SetVSync(mode == 1);
  }
}
int32_t SGR_getSwapEffect() { return g_state.swapEffect; }
void SGR_setBakedLighting(int flag) { g_state.bakedLighting = flag != 0; }
bool SGR_isBakedLighting() { return g_state.bakedLighting; }
// The flag is inverted: forcing directional lighting switches irradiance lighting off.
void SGR_forceDirectionalLighting(int flag) { g_state.irradianceLighting = flag == 0; }
bool SGR_isIrradianceLighting() { return g_state.irradianceLighting; }
void SGR_showPerformanceOverlay(int flag) { g_state.performanceOverlay = flag != 0; }
void SGR_publishSymbol(const char* name, void* address) { QVGL::AddSymbol(name, address); }
void SGR_setDisplayCallback(SGR_DISPLAYFN callback) { g_state.displayCallback = callback; }
SGR_DISPLAYFN SGR_getDisplayCallback() { return g_state.displayCallback; }

// ---------------------------------------------------------------------------------------------------
// Viewports

int32_t SGR_createViewport() {
  int32_t index = 0;
  while (index < 2 && g_viewports[index]) ++index;
  // Both slots are taken.
  if (index == 2) return -1;
  // Without a display the slot stays null but its index is still returned, so a result of 0 or 1
  // does not promise a viewport.
  ViewPort* v = g_pcDisplay ? g_pcDisplay->CreateViewPort() : nullptr;
  g_viewports[index] = v;
  if (v) {
    v->SetClearColour(0xFF000000u);
    setViewportWindow(v, 0.0f, 0.0f, g_state.width, g_state.height);
  }
  return index;
}

void SGR_selectViewport(int32_t index) {
  if (index == g_currentIndex || index < 0 || index > 1) return;
  // The old viewport must end before the pointer moves; the new one begins at the bottom if a
  // frame is open.
  if (g_state.frameOpen && g_currentViewPort && g_currentViewPort->IsActive()) g_currentViewPort->End();
  g_currentViewPort = g_viewports[index];
  g_currentIndex = index;
  // Viewport 0 keeps its origin but always takes the full screen size when selected, so a mode
  // change made while viewport 1 was current reaches it.
  if (index == 0 && g_currentViewPort) {
    float x = 0, y = 0, w = 0, h = 0, n = 0, f = 1;
    g_currentViewPort->GetWindow(&x, &y, &w, &h, &n, &f);
    setViewportWindow(g_currentViewPort, x, y, g_state.width, g_state.height);
  }
  giveDisplaySize();
  if (g_state.frameOpen && g_currentViewPort) g_currentViewPort->Begin();
}

int32_t SGR_getCurrentViewportIndex() { return g_currentIndex; }
ViewPort* SGR_getViewport(int32_t index) { return index >= 0 && index < 2 ? g_viewports[index] : nullptr; }

void SGR_setViewportRect(int32_t index, float width, float height, float x, float y) {
  if (index < 0 || index > 1) return;
  ViewPort* v = g_viewports[index];
  // Viewport 0 stands for the whole screen, so its size is also the video mode: a rectangle of 800
  // by 600 switches the display to 800 by 600. The rectangle is set afterwards because the reset
  // moves viewport 0 to the origin.
  if (index == 0)
    SGR_setVideoMode(width, height, g_state.displayDepth, g_state.backBufferDepth, g_state.depthBits, g_state.windowed);
  if (index == g_currentIndex)
    aroundCurrentViewport([&] { setViewportWindow(v, x, y, width, height); });
  else
    setViewportWindow(v, x, y, width, height);
}

void SGR_getViewportRect(int32_t index, float* x, float* y, float* width, float* height, float* minZ, float* maxZ) {
  // The full screen is the answer for a bad index or an empty slot, and null outputs are skipped.
  float v[6] = {0.0f, 0.0f, g_state.width, g_state.height, 0.0f, 1.0f};
  if (ViewPort* p = SGR_getViewport(index)) p->GetWindow(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
  if (x) *x = v[0];
  if (y) *y = v[1];
  if (width) *width = v[2];
  if (height) *height = v[3];
  if (minZ) *minZ = v[4];
  if (maxZ) *maxZ = v[5];
}

void SGR_resetViewportsToScreen() {
  for (ViewPort* v : g_viewports) setViewportWindow(v, 0.0f, 0.0f, g_state.width, g_state.height);
}

void SGR_setClearColour(float red, float green, float blue) {
  if (g_currentViewPort) g_currentViewPort->SetClearColour(clearColour(red, green, blue));
}

// The library accepts the guard band and ignores it on this platform; the value is kept.
void SGR_setGuardBand(float value) { g_guardBand = value; }
void SGR_resetGuardBand() { SGR_setGuardBand(kDefaultGuardBand); }
float SGR_getGuardBand() { return g_guardBand; }

// ---------------------------------------------------------------------------------------------------
// Frames

void SGR_beginFrame(bool clear) {
  // A second begin before SGR_endFrame is ignored, so frames do not nest.
  if (g_state.frameOpen) return;
  const bool drawing = g_pcDisplay && g_displayOpen;
  if (drawing) g_pcDisplay->BeginFrame();
  if (drawing && g_currentViewPort) g_currentViewPort->Begin();
  // Runs before the clear, and again in SGR_endFrame after the overlays but before the fade is
  // drawn.
  SGR_serviceScreenGrab();
  if (clear && drawing && g_currentViewPort) g_currentViewPort->Clear(static_cast<uint32_t>(g_state.clearFlags));
  SGR_refreshFrameConstants();
  // Set even when nothing can be drawn, so begin and end still pair up and the timer still runs
  // without a display.
  g_state.frameOpen = true;
}

// Returns 1 when it closed a frame and 0 when none was open. Overlays and fade must come before
// the viewport ends, and the fade is last so that it covers them.
int SGR_endFrame() {
  if (!g_state.frameOpen) return 0;
  const bool drawing = g_pcDisplay && g_displayOpen;
  SGR_drawSafeFrame();
  if (g_state.performanceOverlay) SGR_drawPerformanceOverlay();
  SGR_drawDebugText();
  SGR_serviceScreenGrab();
  sgr_detail::DrawFade();
  if (drawing && g_currentViewPort && g_currentViewPort->IsActive()) g_currentViewPort->End();
  if (drawing) {
    g_pcDisplay->EndFrame();
    // Counts only frames handed to an open display.
    ++g_state.framesPresented;
  }
  // Comes after EndFrame, so the time spent presenting is part of the measured frame.
  SGR_updateFrameTimer();
  g_state.frameOpen = false;
  return 1;
}

bool SGR_isFrameOpen() { return g_state.frameOpen; }
uint32_t SGR_getFramesPresented() { return g_state.framesPresented; }

void SGR_clearDepth() {
  // 6 clears depth and stencil, 2 depth alone; the colour stays.
  if (g_currentViewPort && g_pcDisplay && g_displayOpen)
    g_currentViewPort->Clear(g_state.stencilBits > 0 ? 6u : 2u);
}

// ---------------------------------------------------------------------------------------------------
// Projection

void SGR_setPerspective(float fieldOfView, float nearZ, float farZ) {
  g_projection.mode = 2;
  g_projection.nearZ = nearZ;
  g_projection.farZ = farZ;
  if (g_state.widescreen) {
    // The same vertical view on a wider screen.
    const double half = std::tan(static_cast<double>(fieldOfView) * 3.14159265358979323846 / 180.0 * 0.5);
    // Scales the tangent of the half angle by 4/3. For 22.5 degrees, tan(11.25) is 0.1989, which
    // becomes 0.2652, and the field of view comes out at about 29.7 degrees.
    fieldOfView = static_cast<float>(2.0 * std::atan(half * 4.0 / 3.0) * 57.2957763671875);
  }
  // In widescreen this is the widened angle, and SGR_getPerspective returns it. Passing that value
  // back to SGR_setPerspective would widen it again.
  g_projection.fieldOfView = fieldOfView;
  const float a = SGR_getAspectRatio();
  const float h = fieldOfView * 3.14159265f / 180.0f * 0.5f;
  // The field of view is horizontal, so the tangent of its half is divided by the aspect ratio to
  // get the top edge. At 22.5 degrees, near 20 and 4:3, top is 2.98 and right 3.98.
  const float t = nearZ * std::tan(std::atan2(std::sin(h) / a, std::cos(h)));
  const float right = t * a, left = -t * a, top = t, bottom = -t;
  Matrix p = {};
  p.m[0][0] = 2.0f * nearZ / (right - left);
  p.m[1][1] = 2.0f * nearZ / (top - bottom);
  p.m[2][0] = (right + left) / (right - left);
  p.m[2][1] = (top + bottom) / (top - bottom);
  // Maps depth to -1 at the near plane and 1 at the far plane after the divide, looking down
  // negative z. The planes must differ, or this divides by zero.
  p.m[2][2] = -(farZ + nearZ) / (farZ - nearZ);
  p.m[2][3] = -1.0f;
  p.m[3][2] = -2.0f * nearZ * farZ / (farZ - nearZ);
  g_projection.perspective = p;
  // At 640 pixels and 22.5 degrees this is 320 / 0.1989, about 1609.
  g_projection.scale = g_state.width * 0.5f / std::tan(h);
  applyProjection();
}

void SGR_getPerspective(float* fieldOfView, float* nearZ, float* farZ) {
  if (fieldOfView) *fieldOfView = g_projection.fieldOfView;
  if (nearZ) *nearZ = g_projection.nearZ;
  if (farZ) *farZ = g_projection.farZ;
}

void SGR_set2D(bool flag) {
  const int32_t mode = flag ? 1 : 2;
  // An unchanged mode sends nothing to the viewport; use SGR_refreshViewport to force it.
  if (mode == g_projection.mode) return;
  g_projection.mode = mode;
  SGR_refreshViewport();
}

int32_t SGR_getProjectionMode() { return g_projection.mode; }
float SGR_getProjectionScale() { return g_projection.scale; }
void SGR_refreshViewport() { applyProjection(); }

float SGR_getAspectRatio() {
  // Viewport 0 fills the display and so has the stored aspect; the calculation below is for the
  // second viewport.
  if (g_currentIndex == 0 || !g_currentViewPort) return g_state.aspect;
  float x = 0, y = 0, w = 1, h = 1, n = 0, f = 1;
  g_currentViewPort->GetWindow(&x, &y, &w, &h, &n, &f);
  if (h <= 0.0f || g_state.height <= 0.0f) return g_state.aspect;
  // Pixels are treated as non-square: the display itself always has the stored aspect.
  float aspect = (w / h) * kFourThirds / (g_state.width / g_state.height);
  if (g_state.widescreen) aspect *= kFourThirds;
  return aspect;
}

void SGR_setViewMatrix(const Mat44& view) {
  const Matrix m = SGR_toDevice(view);
  g_projection.view = m;
  // In 2D the matrix is only stored; applyProjection sends it when the mode returns to
  // perspective.
  if (g_currentViewPort && g_projection.mode == 2) g_currentViewPort->SetViewMatrix(m);
  // The third row becomes the published view vector, and the half vector is derived from it, so
  // these writes must come before SGR_updateHalfVector.
  g_viewVector[0] = m.m[2][0];
  g_viewVector[1] = m.m[2][1];
  g_viewVector[2] = m.m[2][2];
  SGR_updateHalfVector(g_viewVector);
}

void SGR_getViewMatrix(Mat44* out) {
  if (out) *out = SGR_fromDevice(g_projection.view);
}

void SGR_getPerspectiveMatrix(Mat44* out) {
  // Only a warning: the stored matrix is still copied out.
  if (!g_state.frameOpen) SGR_printf("warning: attempting to read perspective matrix outside begin/end frame pair\n");
  if (out) *out = SGR_fromDevice(g_projection.perspective);
}

void SGR_resetMatrices() {
  // Resets the stored copies only; the viewport keeps its matrices until the projection is next
  // applied.
  g_projection.view = kIdentity;
  g_projection.perspective = kIdentity;
}

bool SGR_isSphereVisible(const host::gfx::Vector3& centre, float radius) {
  // Without a viewport everything counts as visible, so nothing is culled.
  return g_currentViewPort ? g_currentViewPort->IsSphereVisible(centre, radius) : true;
}

// ---------------------------------------------------------------------------------------------------
// Overlays and the frame timer

void SGR_setFade(float fade) { g_state.fade = std::clamp(fade, -1.0f, 1.0f); }
float SGR_getFade() { return g_state.fade; }

void SGR_drawSafeFrame() {
  if (kDrawSafeFrame.Get() == 0) return;
  const float* r = RM_getSafeFrame();
  const int32_t mode = g_projection.mode;
  // SGR_set2D returns early when the mode does not change, so going to perspective first forces
  // the 2D projection to be sent again even if 2D was already on.
  SGR_set2D(false);
  SGR_set2D(true);
  SGR_setDepthTest(0);
  SGR_setTexture(nullptr);
  SGR_setBlendMode(3);
  SGR_begin(1);
  SGR_setColour(0xFFFF00FFu);
  // The frame is x, y, width, height: 32, 24, 576, 432 gives corners at (32, 24) and (608, 456).
  const float x0 = r[0], y0 = r[1], x1 = r[0] + r[2], y1 = r[1] + r[3];
  const float lines[4][4] = {{x0, y0, x1, y0}, {x1, y0, x1, y1}, {x1, y1, x0, y1}, {x0, y1, x0, y0}};
  for (const auto& l : lines) {
    SGR_vertexValues(l[0], l[1], 0.0f, 1.0f);
    SGR_vertexValues(l[2], l[3], 0.0f, 1.0f);
  }
  SGR_end();
  SGR_setDepthTest(1);
  SGR_set2D(mode == 1);
}

void SGR_drawPerformanceOverlay() {
  const float w = g_state.width;
  if (kLowFrameRateIndicator.Get() == 1) {
    if (g_renewLow) {
      // A low mark under 30 is kept as the last low before the newest rate replaces it. A rate of
      // 24 thus shows as low for one period of 25 frames and then becomes the last low.
      if (g_lowMark < 30.0f) g_lastLow = g_lowMark;
      g_lowMark = g_shownRate;
      g_overlayFrames = 0;
      g_renewLow = false;
    }
    ++g_overlayFrames;
  }
  // Takes a new rate once 25 frames are counted; the renewal above follows on the next call and
  // restarts the count.
  if (g_overlayFrames >= 25) {
    g_shownRate = g_timer.framesPerSecond;
    g_renewLow = true;
  }
  SGR_printXY(w - 155.0f, 30.0f, "PC fps:%.2f", g_shownRate);
  if (g_lowMark < 30.0f) SGR_printXY(w - 210.0f, 240.0f, "LOW FRAME RATE: %f", g_lowMark);
  SGR_printXY(w - 210.0f, 270.0f, "LAST LOW: %f", g_lastLow);
  System::ZevoAllocator* heap = System::GlobalAllocator();
  SGR_printXY(w - 155.0f, 75.0f, "free:%d", heap ? heap->TotalFree() : 0);
  SGR_printXY(w - 155.0f, 90.0f, "larg:%d", heap ? heap->LargestFree() : 0);
  if (kOnlineDebug.Get() != 0) {
    SGR_printXY(35.0f, 240.0f, "PING: %u", static_cast<unsigned>(kOnlinePing.Get()));
    SGR_printXY(35.0f, 260.0f, "LATENCY: %i", kOnlineLatency.Get());
    SGR_printXY(35.0f, 280.0f, "MY IP: %s", kOnlineMyIp.Get() ? kOnlineMyIp.Get() : "");
    SGR_printXY(35.0f, 300.0f, "THEIR IP: %s", kOnlineTheirIp.Get() ? kOnlineTheirIp.Get() : "");
  }
}

const SGR_FrameTimer& SGR_getFrameTimer() { return g_timer; }
void SGR_setClock(SGR_CLOCKFN clock) { g_clock = clock; }

void SGR_updateFrameTimer() {
  const uint32_t now = clockNow();
  // A clock that went backwards or wrapped counts as no time, instead of a huge unsigned
  // difference.
  const uint32_t difference = now < g_timer.lastCycles ? 0u : now - g_timer.lastCycles;
  g_timer.previousCycles = g_timer.lastCycles;
  g_timer.lastCycles = now;
  // The previous frame's duration is the only sample.
  g_timer.samples[0] = g_timer.lastDuration;
  g_timer.framesPerSecond = g_timer.samples[0] > 0.0f ? 1.0f / g_timer.samples[0] : 0.0f;
  g_timer.lastDuration = static_cast<float>(difference) / static_cast<float>(g_timer.cyclesPerSecond);
  g_timer.totalSeconds += g_timer.lastDuration;
}
