// Stand-in of the scene renderer, the render manager, the match assets and the in-game fonts until
// they exist. With a display the graphics library starts and opens its display in the main window at
// the shell's video mode, and each match frame is cleared and presented; nothing else is drawn yet.
// Without a display nothing of the graphics library starts, unless "GFX_OFFSCREEN" asks for frames
// drawn offscreen (where an offscreen OpenGL context can be had). The video mode goes to the window
// through the resize callback, as the renderer's own mode change would, and the window title reaches
// the window.
#include "database/holders.h"
#include "database/query.h"
#include "foundation/system/tunable.h"
#include "foundation/tunables/game_keys.h"
#include "host/gfx/device.h"
#include "host/window/window.h"
#include "platform/core/sys.h"
#include "platform/window/window.h"
#include "qvgl/render/device_info.h"
#include "qvgl/render/display.h"
#include "qvgl/render/hooks.h"
#include "qvgl/render/system.h"
#include "scene/interface.h"

namespace {
// Frames drawn offscreen without a display, where an offscreen OpenGL context can be had.
Tunable<int32_t> kGfxOffscreen{"GFX_OFFSCREEN", 0, TunableRange<int32_t>{0, 1}};
// Our drivers name no adapter; a machine's corrections can be asked for by id.
Tunable<int32_t> kGfxAdapterId{"GFX_ADAPTER_ID"};
SGR_RESIZEFN g_resize = nullptr;
int g_windowed = 0;  // the "WINDOWED" setting, handed over by the boot before SGR_init
// The weather the world view forces on a match; without it the options' weather holds.
Tunable<int32_t> kForcedWeather{"WV_WEATHER"};
struct VideoMode {
  int width, height, depth, windowed;
};
VideoMode g_mode = {0, 0, 0, 0};
int g_rmMode = 0;
int32_t g_pitchWear = 0;

// The graphics library, when it runs.
host::Window* g_mainWindow = nullptr;
QvglSystem* g_graphics = nullptr;
PCDisplay* g_display = nullptr;
bool g_displayOpen = false;
bool g_vsync = false;
uint32_t g_framesShown = 0;

void stopGraphics() {
  if (g_graphics) {
    PRINT_printf(PRINT_CH_SYSTEM, "SGR_shutdown - %u frames presented\n", g_framesShown);
    g_graphics->Shutdown();
    QVGL::Delete(g_graphics);
  }
  g_graphics = nullptr;
  g_display = nullptr;
  g_displayOpen = false;
  host::gfx::set_backend(host::gfx::Backend::None);
}
}  // namespace

// ---------------------------------------------------------------------------------------------------
// Start-up and shutdown

void SGR_setMemoryBudget(int32_t) {}
void SGR_setWindowed(int windowed) { g_windowed = windowed; }
void SGR_init() {
  const bool offscreen = kGfxOffscreen.Get() != 0;
  if (host::video_headless() && !offscreen) return;  // headless runs make no device at all
  if (offscreen && !host::gfx::offscreen_available()) {
    PRINT_alert("SGR_init - no offscreen OpenGL 3.3 context here: nothing is drawn\n");
    return;
  }
  host::gfx::set_backend(offscreen ? host::gfx::Backend::GlOffscreen : host::gfx::Backend::GlWindow);
  // Our drivers name no adapter; a machine's corrections can be asked for by id.
  QVGL::SetAdapterIdOverride(static_cast<uint32_t>(kGfxAdapterId.Get()));
  g_graphics = QVGL::New<QvglSystem>(nullptr);
  if (!g_graphics) return;
  g_graphics->SetVertexBufferSlots(10000);
  g_graphics->SetIndexBufferSlots(1000);
  if (g_windowed != 0) g_graphics->SetProbeWindowed();
  if (!g_graphics->Init()) {
    PRINT_alert("SGR_init - the graphics device cannot start: nothing is drawn\n");
    stopGraphics();
  }
}
void SGR_shutdown() { stopGraphics(); }
void SGSM_createSystemPools() {}
void SGSM_freeSystemPools() {}
void PRESSETTINGS_init() {}
void RM_init() {}
void RM_shutdown() {}
void FONTS_init() {}
void FONTS_reset() {}
void FONTS_setSlot(const char*, int) {}
void FONTS_commit() {}
void FONTS_releaseAll() {}

// ---------------------------------------------------------------------------------------------------
// Window and display

void SGR_setMainWindow(void* window) { g_mainWindow = static_cast<host::Window*>(window); }
void SGR_setResizeCallback(SGR_RESIZEFN callback) { g_resize = callback; }
void SGR_setVideoMode(int width, int height, int depth, int, int zDepth, int windowed) {
  if (g_mode.width == width && g_mode.height == height && g_mode.depth == depth && g_mode.windowed == windowed) return;
  g_mode = {width, height, depth, windowed};
  if (g_resize) g_resize(width, height, windowed);
  if (!g_graphics || !g_mainWindow || width <= 0 || height <= 0) return;
  if (!g_display) g_display = g_graphics->CreateDisplay();
  if (!g_display) return;
  g_display->SetSize(static_cast<float>(width), static_cast<float>(height));
  g_display->SetColourBits(depth);
  g_display->SetDepthBits(zDepth);
  g_display->SetStencilBits(0);
  g_display->SetVSync(g_vsync);
  g_display->SetExternalWindow(&g_mainWindow);
  g_display->SetModeKind(windowed ? 3 : 2);
  g_displayOpen = g_display->Open();
  if (!g_displayOpen) PRINT_alert("SGR_setVideoMode - the display did not open at %dx%d: nothing is drawn\n", width, height);
}
void SGR_refreshViewport() {}
void SGR_setWindowTitle(const uint16_t* title) {
  WINHANDLE w = getmainwindow();
  if (!w || !title) return;
  char text[256];
  size_t n = 0;
  for (const uint16_t* p = title; *p && n + 3 < sizeof(text); ++p) {
    const uint16_t c = *p;
    if (c < 0x80) {
      text[n++] = static_cast<char>(c);
    } else if (c < 0x800) {
      text[n++] = static_cast<char>(0xC0 | (c >> 6));
      text[n++] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      text[n++] = static_cast<char>(0xE0 | (c >> 12));
      text[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      text[n++] = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  text[n] = 0;
  host::window_set_title(w, text);
}
void SGR_setVSync(int on) { g_vsync = on != 0; }
void SGR_setStyle(int) {}
int SGR_setBakedLighting(int on) { return on; }
void SGR_setHalfSizeTextures(int) {}
void SGR_setDirectionalLighting(int) {}
void SGR_setTaskPump(SGR_TASKPUMP) {}
bool SGR_hasHardwareShadows() { return false; }
void SGR_startStep() {}
void RMCONFIG_setMode(int level) { g_rmMode = level; }
int RMCONFIG_getMode() { return g_rmMode; }
void RM_refresh() {}
void RM_requestAssetRefresh() {}

// ---------------------------------------------------------------------------------------------------
// Frames and the loading screen

void RM_renderFrame(int) {
  if (!g_displayOpen || !g_d3dDevice) return;
  g_display->BeginFrame();
  const uint32_t depth = g_display->GetDepthBits() > 0 ? host::gfx::CLEAR_ZBUFFER : 0u;
  g_d3dDevice->Clear(0, nullptr, host::gfx::CLEAR_TARGET | depth, 0xFF183018u, 1.0f, 0);
  g_display->EndFrame();
  ++g_framesShown;
}
void RM_clearFrameFlag(int) {}
namespace LoadingScreen {
void Start() {}
void Update() {}
void Stop() {}
}  // namespace LoadingScreen
bool FE_isLoadingScreenUp() { return false; }

// ---------------------------------------------------------------------------------------------------
// Match cycle

void RM_prepareMatch() {}
void MATCHASSETS_setUpKits() {}
void MATCHASSETS_setUpWorld() {}
void KITCOLOURS_load() {}
void RMOD_setUpMatch() {}
void RM_enterMatch() {}
void RM_resumeSceneRender() {}
void RM_loadScene() {}
void RM_leaveMatch() {}
void MATCHASSETS_preRender() {}
int MATCHASSETS_getLightingSet() {
  static const int kSets[4] = {1, 0, 3, 4};
  const int lighting = kLighting.Get();
  return lighting >= 0 && lighting < 4 ? kSets[lighting] : 1;
}
bool MATCHASSETS_hasRetractableRoof() {
  DB::Interface* game = DB::GetGameDb();
  if (!game) return false;
  const int32_t stadium = kStadium.Get();
  DB::ResultSetHandle rows = game->Query("stadiums").Where(DB::EqualsCondition("stadiumid", stadium)).Execute();
  return rows.GetNumRows() == 1 && rows->GetRow(0).GetInt("hasretractableroof") == 1;
}
bool MATCHASSETS_isRaining() {
  // The world view's forced weather wins over the options' weather.
  const int32_t weather = kForcedWeather.Exists() ? kForcedWeather.Get() : kWeatherOption.Get();
  return weather == 1 && !MATCHASSETS_hasRetractableRoof();
}
void SCENE_resetForMatch() {}
void SCENE_startMatch() {}
void SCENE_matchStarts() {}
bool SCENE_testMatchOverlay() { return false; }

// ---------------------------------------------------------------------------------------------------
// What the match flow drives: no transition runs, the pool is empty, the wear level is only kept.

void TRANSITION_start(int32_t, int32_t, bool) {}
void TRANSITION_end() {}
void STADIUM_resetTextureVariant() {}
void STADIUM_advanceTextureVariant() {}
void RM_beginAssetLoad() {}
void RM_endAssetLoad() {}
int32_t SGSM_getFreePageCount() { return 350; }
int32_t MATCHASSETS_getPitchWear() { return g_pitchWear; }
void MATCHASSETS_setPitchWear(int32_t level) { g_pitchWear = level; }
int32_t MATCHASSETS_getStadiumModel() { return 0; }
