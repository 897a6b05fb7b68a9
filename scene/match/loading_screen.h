// The loading box: a picture, the localised word of text 5102 beside it and a bar of animation tiles
// that grows by one tile every five animation frames, drawn while the game loads for a long time. The
// loading code calls LoadingScreen::Update from inside its own loops, so the box keeps moving while the
// main loop is blocked. Its images come from "data/gui/loading/loading.fsh", a shape file holding the
// picture ("pict") and the tile ("anim"); the number of its entries is the picture kind, and only kinds 1
// and 2 with both images are drawn. A file that is missing or damaged leaves the box undrawn.
//
// The front end's picture under a frame of its own comes from above the scene through LoadingScreenLinks,
// which the boot installs; until then an own frame holds the box alone. The clock is the platform timer
// unless a test gives its own.
//
// Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct SHAPE;

// The process-wide loading box.
struct LoadingBox {
  int32_t active = 0;
  int32_t holdTime = 0;  // timer ticks still to show after a stop; nothing sets it yet
  float x = 0.0f, y = 0.0f;  // in the 640 x 480 canvas
  int32_t lastTicks = 0;
  int32_t accumulated = 0;
  int32_t started = 0;  // 1 on start and stop
  const SHAPE* picture = nullptr;
  const SHAPE* tile = nullptr;
  int32_t frame = 0;
  int32_t frameCount = 24;
  int32_t frameTime = 2;
  int32_t pictureKind = 0;
  bool widescreen = false;
  int32_t textWidth = 0;
  // What the last Update drew: the tiles of the bar (-1 when it drew nothing), and whether into a frame
  // of its own.
  int32_t tilesDrawn = -1;
  bool ownFrame = false;
};

struct LoadingScreenLinks {
  // Draws the front end's picture into the open frame; called under the box in a frame of its own while
  // the front end runs.
  void (*renderFrontEnd)() = nullptr;
};

namespace LoadingScreen {
constexpr const char* kFile = "data/gui/loading/loading.fsh";
constexpr int32_t kTextId = 5102;
constexpr int32_t kTiles = 5;

// The box, its file loaded on first use.
LoadingBox& Instance();
// Active from animation frame 0, the box at (456, 56); the front end's at (507, 55).
void Start();
void StartFrontEnd();
void Stop();
// Advances the animation by the ticks since the last update and draws the box (into the open frame, or
// into a frame of its own that it presents); nothing when it is neither active nor holding.
void Update();
// The images from a whole shape file held by the caller for as long as the box uses it; false (and no
// images) when the file is damaged or lacks them. Also how the box takes its file at first use.
bool UseFile(const void* file, size_t size);
void SetLinks(const LoadingScreenLinks* links);
// The ticks it counts on; null returns to the platform timer.
void SetClock(int32_t (*ticks)());
}  // namespace LoadingScreen

// Whether the loading box is up (active).
bool FE_isLoadingScreenUp();
