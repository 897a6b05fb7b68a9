// Double of the scene renderer and render manager. The video mode goes to the window through the
// resize callback, as the renderer's own mode change would.
#include <cstring>

#include "host/window/window.h"
#include "platform/window/window.h"
#include "shell/input/tests/doubles/standins.h"
#include "foundation/system/string.h"
#include "foundation/tunables/mirelin.h"


namespace {
// Stands in for the renderer by keeping its settings in the shared state, where tests and the
// matching getters read them. Only two paths reach beyond that state: a changed video mode calls
// the registered resize callback, and a title goes to the main window. RM_renderFrame draws
// nothing but counts the frame and runs the test's hook. The callback must be registered before
// the mode is set, since a mode set earlier is not reported again.
SGR_RESIZEFN g_resize = nullptr;

SGR_CardCaps g_card;
SGR_VideoModeEntry g_cardModes[SGR_VIDEO_MODES];
}  // namespace

// No card is probed: the shell offers what it offers without one.
void SGR_probeGraphicsCard() {}
// Only the card's record returns to its defaults; the table of video modes keeps its entries.
void SGR_resetCardCaps() { g_card = SGR_CardCaps{}; }
bool SGR_wasCardProbed() { return false; }
const SGR_CardCaps& SGR_getCardCaps() { return g_card; }
SGR_VideoModeEntry* SGR_getVideoModes() { return g_cardModes; }
int32_t SGR_getProbedVideoMemory() { return 32; }

void SGR_setMainWindow(void*) {}
void SGR_setResizeCallback(SGR_RESIZEFN callback) { g_resize = callback; }
void SGR_setVideoMode(float widthF, float heightF, int32_t depth, int32_t, int32_t, int32_t windowed) {
  const int width = static_cast<int>(widthF), height = static_cast<int>(heightF);
  TASKS_StandIns& s = TASKS_standIns();
  // Asking for the mode already in use neither counts as a change nor calls the callback. After a
  // reset the stored mode is all zero, so the first real size gets through.
  if (s.videoWidth == width && s.videoHeight == height && s.videoDepth == depth && s.videoWindowed == windowed) return;
  s.videoWidth = width;
  s.videoHeight = height;
  s.videoDepth = depth;
  s.videoWindowed = windowed;
  ++s.videoModeChanges;
  // The new mode is stored before this call, so a callback that asks for the same mode again
  // returns at the check above instead of recursing.
  if (g_resize) g_resize(width, height, windowed);
}
void SGR_refreshViewport() {}
void SGR_setWindowTitle(const uint16_t* title) {
  WINHANDLE w = getmainwindow();
  // Without a main window or a title the call does nothing, and the title is not kept for later.
  if (!w || !title) return;
  char text[256];
  System::EncodeUtf8Text(title, text, sizeof text);
  host::window_set_title(w, text);
}
// Flipping is the display's vertical sync.
void SGR_setSwapEffect(int32_t mode) { TASKS_standIns().vsync = mode == 1 ? 1 : 0; }
void SGR_setTripleBuffering(int flag) { TASKS_standIns().tripleBuffering = flag; }
void SGR_setBakedLighting(int on) { TASKS_standIns().bakedLighting = on; }
void SGR_setHalfSizeTextures(int on) { TASKS_standIns().halfSizeTextures = on; }
void SGR_forceDirectionalLighting(int force) { TASKS_standIns().directionalLighting = force; }
void SGR_setDisplayCallback(SGR_DISPLAYFN) {}
bool SGR_hasHardwareShadows() { return TASKS_standIns().hardwareShadows; }
void SGR_startStep() {}
void RM_setQualityLevel(int32_t level) { TASKS_standIns().rmMode = level; }
int32_t RM_getQualityLevel() { return TASKS_standIns().rmMode; }
void RM_refresh() {}
void RM_renderFrame(int full) {
  TASKS_StandIns& s = TASKS_standIns();
  ++s.renders;
  s.lastRenderFull = full;
  // The hook runs last, so it already sees this frame's count and full flag.
  if (s.onRender) s.onRender();
}
void RM_clearFrameFlag(int) {}
bool SCREENSHOT_wantsQuit() { return false; }
void MATCHASSETS_update() {}
void SCENE_matchStarts() {}
bool SCENE_testMatchOverlay() { return TASKS_standIns().overlayHoldsFrame; }
int MATCHASSETS_getLightingSet() {
  static const int kSets[4] = {1, 0, 3, 4};
  const int lighting = Mirelin::Instance().GetIntOr("LIGHTING", 0);
  // LIGHTING 0 to 3 picks 1, 0, 3 or 4 from the table, so 2 gives 3. A missing value counts as 0,
  // and both that and a value outside the range give set 1.
  return lighting >= 0 && lighting < 4 ? kSets[lighting] : 1;
}
void SCENE_resetForMatch() { ++TASKS_standIns().sceneResets; }
void SCENE_startMatch() { ++TASKS_standIns().sceneStarts; }

// No front-end player view exists.
bool FESCENE_playerViewExists() { return false; }
void FESCENE_turnPlayerView(const PlayerViewInput&) {}
