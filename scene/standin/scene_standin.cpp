// Stand-in of the scene renderer, the render manager, the match assets and the in-game fonts until
// they exist: nothing is drawn. The video mode goes to the window through the resize callback, as the
// renderer's own mode change would, and the window title reaches the window.
#include "foundation/tunables/mirelin.h"
#include "host/window/window.h"
#include "platform/window/window.h"
#include "scene/interface.h"

namespace {
SGR_RESIZEFN g_resize = nullptr;
struct VideoMode {
  int width, height, depth, windowed;
};
VideoMode g_mode = {0, 0, 0, 0};
int g_rmMode = 0;
int32_t g_pitchWear = 0;
}  // namespace

// ---------------------------------------------------------------------------------------------------
// Start-up and shutdown

void SGR_setMemoryBudget(int32_t) {}
void SGR_setWindowed(int) {}
void SGR_init() {}
void SGR_shutdown() {}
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

void SGR_setMainWindow(void*) {}
void SGR_setResizeCallback(SGR_RESIZEFN callback) { g_resize = callback; }
void SGR_setVideoMode(int width, int height, int depth, int, int, int windowed) {
  if (g_mode.width == width && g_mode.height == height && g_mode.depth == depth && g_mode.windowed == windowed) return;
  g_mode = {width, height, depth, windowed};
  if (g_resize) g_resize(width, height, windowed);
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
void SGR_setVSync(int) {}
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

// ---------------------------------------------------------------------------------------------------
// Frames and the loading screen

void RM_renderFrame(int) {}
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
  const int lighting = Mirelin::Instance().GetIntOr("LIGHTING", 0);
  return lighting >= 0 && lighting < 4 ? kSets[lighting] : 1;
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
