// The scene renderer core: the game's thin layer over the graphics library. It probes the graphics card
// once and turns what it finds into capability flags and the video-mode table, owns the one display,
// the video mode, two viewports and the current one, the projection (2-D screen or 3-D perspective),
// the view matrix, the open frame, the frame timer, the fade and performance overlays and the
// safe-frame outline, and publishes the renderer-wide shader constants by name.
//
// Every drawing of the scene happens between SGR_beginFrame and SGR_endFrame; the render manager ends
// the frame the previous render step opened and opens the next, so a frame is presented one step late.
// Without a display (headless, no offscreen device asked for) nothing is made and nothing is drawn:
// every call keeps its state and draws nothing.
//
// Game thread only.
#pragma once

#include <cstdint>
#include <cstring>

#include "host/gfx/types.h"
#include "platform/math/vmath.h"

class PCDisplay;
class QvglSystem;
class ViewPort;
struct DeviceInfo;

// The platform's matrix and the device's have one layout (row vectors, translation in row 3).
inline host::gfx::Matrix SGR_toDevice(const Mat44& m) {
  host::gfx::Matrix out;
  std::memcpy(&out, &m, sizeof out);
  return out;
}
inline Mat44 SGR_fromDevice(const host::gfx::Matrix& m) {
  Mat44 out;
  std::memcpy(&out, &m, sizeof out);
  return out;
}

// What the graphics-card probe found (SGR_probeGraphicsCard).
struct SGR_CardCaps {
  bool usableAdapter = true;
  bool shaders = true;
  bool stencil = false;
  bool dxt1Textures = false;  // never set: DXT1 textures are always converted
  bool dxt3Textures = false;
  bool dxt5Textures = false;
  bool argb32Textures = false;
  bool vendorNotIdentified = false;
  bool fogAllowed = true;
  bool tripleBufferingAllowed = true;
  bool lowEnd = false;
  bool playerShadowsAllowed = true;
  bool halfSizeTextures = false;
};

// Shape formats that the texture store converts before making textures (bit per kind).
enum : uint32_t {
  SGR_CONVERT_DXT1 = 1u << 0,
  SGR_CONVERT_DXT3 = 1u << 1,
  SGR_CONVERT_DXT5 = 1u << 2,
  SGR_CONVERT_ARGB32 = 1u << 3,
};

// One entry of the video-mode table: ten entries, the first five 640x480 .. 1600x1200 at depth 32.
struct SGR_VideoModeEntry {
  uint8_t available;
  uint8_t excluded;
  int32_t width, height, depth;
};
constexpr int SGR_VIDEO_MODES = 10;

// A row of the card quirk table: keyword tokens (comma-separated, all must occur in the lower-cased
// adapter description) and what a match does.
struct SGR_CardQuirk {
  const char* keywords;
  uint8_t noTripleBuffering, lowEnd, noShadows, noFog, halfSize;
  uint8_t excludedCount;
  uint8_t excluded[10];
};
extern const SGR_CardQuirk kSgrCardQuirks[35];

// --- Probe and start-up ------------------------------------------------------------------------------

// Capability flags and the video-mode table from a temporary graphics system; before the window exists.
void SGR_probeGraphicsCard();
// Steps after the adapter record is had: the quirk table over the description (empty: no row
// matches), then vendor, shaders, stencil, formats and modes. A null or empty record marks the adapter
// unusable and changes nothing else.
void SGR_applyDeviceInfo(const DeviceInfo* info, const char* description);
const SGR_CardCaps& SGR_getCardCaps();
// Whether the last probe had an adapter record to judge (false headless: the flags keep their first
// values); the video memory it measured in megabytes (32 when unknown).
bool SGR_wasCardProbed();
int32_t SGR_getProbedVideoMemory();
uint32_t SGR_getConversionMask();
SGR_VideoModeEntry* SGR_getVideoModes();
// Capabilities and the mode table back to their first values.
void SGR_resetCardCaps();
// Whether the player's hard shadows are drawn by the hardware: a card with stencil whose quirks allow
// player shadows (false until a probe found both).
bool SGR_hasHardwareShadows();

void SGR_init();
// The scene renderer's step of the shell's system settings, at the start of the run. The renderer has
// nothing to set there: everything it needs is set by SGR_init and the display settings.
void SGR_startStep();
void SGR_shutdown();
bool SGR_isInitialised();

// The game's main window (a host::Window*) and the routine told of every applied mode.
typedef void (*SGR_RESIZEFN)(int width, int height, int windowed);
void SGR_setMainWindow(void* window);
void SGR_setResizeCallback(SGR_RESIZEFN callback);

// --- Display -----------------------------------------------------------------------------------------

void SGR_setVideoMode(float width, float height, int32_t displayDepth, int32_t backBufferDepth, int32_t depthBits,
                      int32_t windowed);
void SGR_resetDisplay();
void SGR_setWindowTitle(const uint16_t* title);
float SGR_getScreenWidth();
float SGR_getScreenHeight();
void SGR_setWidescreen(int flag);
bool SGR_isWidescreen();
float SGR_getAspectRatio();
int32_t SGR_getDepthBits();
int32_t SGR_getStencilBits();
int32_t SGR_getClearFlags();
int32_t SGR_getVideoMemory();
float SGR_getFrameRate();
float SGR_getLastFrameTime();
void SGR_setTripleBuffering(int flag);
void SGR_setSwapEffect(int32_t mode);
int32_t SGR_getSwapEffect();
void SGR_setBakedLighting(int flag);
bool SGR_isBakedLighting();
void SGR_forceDirectionalLighting(int flag);
bool SGR_isIrradianceLighting();
void SGR_showPerformanceOverlay(int flag);
void SGR_publishSymbol(const char* name, void* address);
// The published "gShadowColour" (0) and "gShadowColour2" (1), and "EnvmapColour": four floats each.
float* SGR_getShadowColour(int which);
float* SGR_getEnvmapColour();
// The routine the display keeps in the library's device (the shell's due periodic tasks).
typedef int (*SGR_DISPLAYFN)(int argument);
void SGR_setDisplayCallback(SGR_DISPLAYFN callback);
SGR_DISPLAYFN SGR_getDisplayCallback();
// The display and the graphics system, null without a device.
PCDisplay* SGR_getDisplay();
QvglSystem* SGR_getSystem();

// --- Viewports ---------------------------------------------------------------------------------------

int32_t SGR_createViewport();
void SGR_selectViewport(int32_t index);
int32_t SGR_getCurrentViewportIndex();
ViewPort* SGR_getViewport(int32_t index);
void SGR_setViewportRect(int32_t index, float width, float height, float x, float y);
void SGR_getViewportRect(int32_t index, float* x, float* y, float* width, float* height, float* minZ, float* maxZ);
void SGR_resetViewportsToScreen();
void SGR_setClearColour(float red, float green, float blue);
void SGR_setGuardBand(float value);
void SGR_resetGuardBand();
float SGR_getGuardBand();

// --- Frames ------------------------------------------------------------------------------------------

void SGR_beginFrame(bool clear);
// 0 when no frame was open (nothing is presented), else 1.
int SGR_endFrame();
bool SGR_isFrameOpen();
void SGR_clearDepth();
// Frames presented by SGR_endFrame since start-up.
uint32_t SGR_getFramesPresented();

// --- Projection --------------------------------------------------------------------------------------

void SGR_setPerspective(float fieldOfView, float nearZ, float farZ);
void SGR_getPerspective(float* fieldOfView, float* nearZ, float* farZ);
void SGR_set2D(bool flag);
int32_t SGR_getProjectionMode();  // 1 2-D, 2 3-D
float SGR_getProjectionScale();
void SGR_refreshViewport();
void SGR_setViewMatrix(const Mat44& m);
void SGR_getViewMatrix(Mat44* out);
void SGR_getPerspectiveMatrix(Mat44* out);
void SGR_resetMatrices();
bool SGR_isSphereVisible(const host::gfx::Vector3& centre, float radius);

// --- Overlays ----------------------------------------------------------------------------------------

void SGR_setFade(float fade);
float SGR_getFade();
void SGR_drawSafeFrame();
void SGR_drawPerformanceOverlay();

// --- Frame timer -------------------------------------------------------------------------------------

struct SGR_FrameTimer {
  int64_t cyclesPerSecond;
  uint32_t lastCycles, previousCycles;
  float lastDuration, totalSeconds, framesPerSecond;
  int32_t sampleCount, sampleIndex;
  float samples[1];
};
const SGR_FrameTimer& SGR_getFrameTimer();
// The frame timer's clock: the steady clock in nanoseconds unless a test gives its own (null restores).
typedef uint64_t (*SGR_CLOCKFN)();
void SGR_setClock(SGR_CLOCKFN clock);
void SGR_updateFrameTimer();
