// The loading box: its file, its animation on the timer and its drawing.
#include "scene/match/loading_screen.h"

#include <cstring>

#include "foundation/system/fileio.h"
#include "foundation/system/mainloop_access.h"
#include "foundation/system/string.h"
#include "foundation/tunables/game_keys.h"
#include "platform/core/sys.h"
#include "platform/core/timer.h"
#include "platform/shape/shape.h"
#include "scene/core/immediate.h"
#include "scene/core/sgr.h"
#include "scene/match/fonts.h"
#include "shell/language/language.h"

namespace {

LoadingBox g_box;
// Set by the first load attempt, whether it succeeds or not, so a missing file is looked for and
// reported once. UseFile sets it too, so images given by a caller are not replaced by a later
// first use.
bool g_fileTried = false;
void* g_file = nullptr;  // the loaded file, when the box loaded it itself
LoadingScreenLinks g_links;
int32_t (*g_ticks)() = nullptr;

int32_t now() { return g_ticks ? g_ticks() : TIMER_get(); }

// Compares the four raw bytes of each entry's id with the name, so the name must have at least
// four characters. Without a match the entry at the fallback position is taken, and null when the
// file has too few entries.
const SHAPE* entryNamed(const void* file, const char* name, uint32_t fallback) {
  const uint32_t count = SHAPE_getentrycount(file);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t id = 0;
    SHAPE_getentryname(file, i, &id);
    if (std::memcmp(&id, name, 4) == 0) return SHAPE_getentry(file, i);
  }
  return fallback < count ? SHAPE_getentry(file, fallback) : nullptr;
}

// The box's images point into the loaded block, so the block is kept after success and freed only
// when UseFile refuses it, by which time UseFile has cleared both image pointers.
void loadFile() {
  if (g_fileTried) return;
  g_fileTried = true;
  uint32_t size = 0;
  g_file = FILEIO_loadEx("LoadingScreen", LoadingScreen::kFile, 0, &size, false, 16, 0);
  if (!g_file) {
    PRINT_alert("LoadingScreen: %s is missing; no loading box is drawn\n", LoadingScreen::kFile);
    return;
  }
  if (!LoadingScreen::UseFile(g_file, size)) {
    FILEIO_free(g_file);
    g_file = nullptr;
  }
}

// Draws one rectangle with whatever texture is set, so the texture must be chosen before the call.
// The corners run top left, top right, bottom left, bottom right, the order a two-triangle strip
// needs.
void begin(float x, float y, float width, float height, uint32_t colour) {
  SGR_begin(3);  // a strip
  SGR_setColour(colour);
  const float corners[4][4] = {{0, 0, x, y}, {1, 0, x + width, y}, {0, 1, x, y + height}, {1, 1, x + width, y + height}};
  for (const float* c : corners) {
    SGR_setUVValues(c[0], c[1]);
    SGR_vertexValues(c[2], c[3], 0.0f, 1.0f);
  }
  SGR_end();
}

void drawImage(const SHAPE* image, float x, float y, float width, float height) {
  SGR_setTexture(const_cast<SHAPE*>(image));
  begin(x, y, width, height, 0xFFFFFFFFu);
}

// The localised word beside the picture as 16-bit text.
void drawText(float x, float y, float scaleX, float scaleY) {
  const char* text = Language_GetTextOr(LoadingScreen::kTextId, "Loading");
  uint16_t wide[64];
  int32_t n = 0;
  // Stops at 63 units to leave room for the closing zero. A character above 0xFFFF does not fit
  // one 16-bit unit and becomes a question mark.
  while (*text && n < 63) {
    const uint32_t c = System::STRING::DecodeUtf8(&text);
    wide[n++] = static_cast<uint16_t>(c > 0xFFFF ? '?' : c);
  }
  wide[n] = 0;
  // FONTS_drawScaled uses the current slot, so the default one is selected first; it stays current
  // after the box is drawn.
  FONTS_selectSlot(FONTS_DEFAULT_SLOT);
  FONTS_drawScaled(static_cast<int32_t>(x), static_cast<int32_t>(y), 0xFFEFF3F5u, wide, scaleX, scaleY);
}

void draw(bool ownFrame) {
  LoadingBox& b = g_box;
  const float sx = SGR_getScreenWidth() / 640.0f, sy = SGR_getScreenHeight() / 480.0f;
  const float pw = b.widescreen ? 0.75f : 1.0f, ph = b.widescreen ? 0.875f : 1.0f;
  const float pictureWidth = static_cast<float>(SHAPE_width(b.picture));
  const float pictureHeight = static_cast<float>(SHAPE_height(b.picture));
  const float left = (b.x - static_cast<float>(b.textWidth)) * sx * pw;
  const float baseline = b.y * sy;
  const float top = baseline - pictureHeight * sy;
  SGR_set2D(true);
  SGR_setDepthTest(0);
  // In a frame of its own the box gets a black plate behind it, 15 canvas units wider than the
  // picture; the null texture keeps an earlier image off it.
  if (ownFrame) {
    SGR_setTexture(nullptr);
    begin(left, top, (pictureWidth + 15.0f) * sx * pw, pictureHeight * sy, 0xFF000000u);
  }
  drawImage(b.picture, left, top, pictureWidth * sx * pw, pictureHeight * sy);
  const float lineHeight = static_cast<float>(FONTS_getLineHeight(FONTS_DEFAULT_SLOT));
  drawText(left + (pictureWidth - 48.0f) * sx * ph, baseline - lineHeight * sy, sx * pw * 0.95f, sy * 0.95f);
  const float tileWidth = static_cast<float>(SHAPE_width(b.tile)), tileHeight = static_cast<float>(SHAPE_height(b.tile));
  int32_t tiles = 0;
  for (int32_t k = 0; k < LoadingScreen::kTiles; ++k) {
    // An own frame shows each tile after the first one frame later.
    const int32_t threshold = 5 * k + (ownFrame && k >= 1 ? 1 : 0);
    // In a frame that was already open, animation frame 0 shows no tile, frame 1 the first, frame
    // 6 the second and frame 21 all five.
    if (b.frame <= threshold) continue;
    // Neighbouring tiles overlap by one canvas unit, as each step is the tile width less one.
    drawImage(b.tile, left + static_cast<float>(k) * (tileWidth - 1.0f) * sx * pw, baseline - tileHeight * sy,
              tileWidth * sx * pw, tileHeight * sy);
    ++tiles;
  }
  SGR_setDepthTest(1);
  b.tilesDrawn = tiles;
  b.ownFrame = ownFrame;
}

// Taking the current ticks here keeps the time before the start out of the first update. The text
// is measured at each start, so a changed language gives the right left edge.
void start(float x, float y) {
  LoadingBox& b = LoadingScreen::Instance();
  b.active = 1;
  b.started = 1;
  b.frame = 0;
  b.frameCount = 24;
  b.frameTime = 2;
  b.x = x;
  b.y = y;
  b.lastTicks = now();
  b.accumulated = 0;
  // Read at each start, so that an option changed in the front end holds for the next box.
  b.widescreen = kWidescreenOption.Get() != 0;
  b.textWidth = static_cast<int32_t>(FONTS_measure(FONTS_DEFAULT_SLOT, Language_GetTextOr(LoadingScreen::kTextId, "Loading")));
}

}  // namespace

namespace LoadingScreen {

LoadingBox& Instance() {
  loadFile();
  return g_box;
}

// The old images are dropped before the check, so a refusal leaves nothing to draw. The new ones
// point into the caller's block and are not copied.
bool UseFile(const void* file, size_t size) {
  g_fileTried = true;
  g_box.picture = g_box.tile = nullptr;
  g_box.pictureKind = 0;
  char why[160] = {};
  if (!file || !SHAPE_checkfile(file, size, why, sizeof why)) {
    PRINT_alert("LoadingScreen: %s is refused (%s); no loading box is drawn\n", kFile, file ? why : "no file");
    return false;
  }
  const SHAPE* picture = entryNamed(file, "pict", 0);
  const SHAPE* tile = entryNamed(file, "anim", 1);
  if (!picture || !tile) {
    PRINT_alert("LoadingScreen: %s lacks its picture or its tile; no loading box is drawn\n", kFile);
    return false;
  }
  g_box.picture = picture;
  g_box.tile = tile;
  // A file with more than two entries is accepted here, but Update does not draw its kind.
  g_box.pictureKind = static_cast<int32_t>(SHAPE_getentrycount(file));
  return true;
}

void SetLinks(const LoadingScreenLinks* links) { g_links = links ? *links : LoadingScreenLinks{}; }
void SetClock(int32_t (*ticks)()) { g_ticks = ticks; }

void Start() { start(456.0f, 56.0f); }
void StartFrontEnd() { start(507.0f, 55.0f); }

void Stop() {
  LoadingBox& b = Instance();
  b.active = 0;
  b.started = 1;
  b.frame = 0;
}

void Update() {
  LoadingBox& b = Instance();
  b.tilesDrawn = -1;
  if (!b.picture || !b.tile || (b.pictureKind != 1 && b.pictureKind != 2)) return;
  if (!b.active && b.holdTime <= 0) return;
  const int32_t t = now();
  // Subtracting as unsigned keeps the difference right when the tick counter wraps: from
  // 0x7FFFFFFE to 0x80000002 it is 4.
  const int32_t delta = static_cast<int32_t>(static_cast<uint32_t>(t) - static_cast<uint32_t>(b.lastTicks));
  b.lastTicks = t;
  b.accumulated += delta;
  if (b.holdTime > 0) b.holdTime -= delta;
  // A frame lasts its frame time: two ticks a frame, five frames a tile, so the bar grows a tile every
  // ten ticks while the box is updated every tick.
  if (b.accumulated >= b.frameTime && b.frame < b.frameCount) {
    // The surplus is dropped, so a call after a stall of ten ticks moves the animation on by one
    // frame, not five.
    b.accumulated = 0;
    b.frame = (b.frame + 1) % 24;
  }
  const bool frontEnd = SHELL_mainLoop().FrontEndRunning();
  if (SGR_getDisplay()) {
    // An open frame belongs to the caller, who also ends it. Otherwise a frame is opened here, and
    // the front end's picture is drawn before the box so that the box lies on top.
    if (SGR_isFrameOpen()) {
      draw(false);
    } else {
      SGR_beginFrame(true);
      if (frontEnd && g_links.renderFrontEnd) g_links.renderFrontEnd();
      draw(true);
      SGR_endFrame();
    }
  }
  if (frontEnd) SYNCTASK_run(0);
}

}  // namespace LoadingScreen

// Reads the box directly instead of through Instance, so asking does not load the file.
bool FE_isLoadingScreenUp() { return g_box.active != 0; }
