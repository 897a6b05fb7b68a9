// The full-screen player: a movie with subtitles that takes over the frame loop until it ends or the
// caller's skip test fires.
#include <cstring>
#include <new>

#include "foundation/tunables/game_keys.h"
#include "platform/core/msgtable.h"
#include "platform/core/sys.h"
#include "platform/text/text.h"
#include "qvgl/render/draw_array.h"
#include "scene/interface.h"
#include "video/avmem.h"
#include "video/display.h"
#include "video/players/frame_loop.h"
#include "video/players/players.h"
#include "video/subtitles.h"

namespace {

// The range matches what Movie::SetVolume takes; VIDEO_play applies it only when the audio option
// is not 0.
Tunable<int32_t> kVideoVolume{"VIDEO_VOLUME", 127, TunableRange<int32_t>{0, 127}};

constexpr float kTextScale = 1.4f;
constexpr int kPixelFormat = 2;
constexpr uint32_t kBlack = 0x00000000u, kWhite = 0x00FFFFFFu;

bool g_stop = false;
SGSM::FullScreenMovie* g_current = nullptr;

// Returns null for null or empty data as well as for a failed allocation. The caller owns the copy
// and frees it with AV_free.
void* copyOf(const void* data, size_t size, const char* tag) {
  if (!data || size == 0) return nullptr;
  void* copy = AV_alloc(tag, size, 16);
  if (copy) std::memcpy(copy, data, size);
  return copy;
}

// The row's text outlined: four times in black around it, then in white, each with the row's alpha.
void drawOutlined(AV::SubtitleDisplay& subtitles, TextureBatch* batch, const AV::SubtitleRow& row) {
  // Works on a copy, because the same table row is drawn again each frame and must keep its
  // position and colour.
  AV::SubtitleRow copy = row;
  const int offsets[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
  // Just the low byte of the constant is used, one value for all three channels: 0 here, 255 for
  // white below.
  copy.r = copy.g = copy.b = uint8_t(kBlack);
  for (const auto& o : offsets) {
    copy.x = row.x + o[0];
    copy.y = row.y + o[1];
    subtitles.DrawRow(batch, &copy);
  }
  copy.x = row.x;
  copy.y = row.y;
  copy.r = copy.g = copy.b = uint8_t(kWhite);
  subtitles.DrawRow(batch, &copy);
}

// The game's font 9: the in-game fonts keep the platform's built-in default font in that slot.
TEXT_FONT* subtitleFont() {
  if (!TEXT_defaultfont()) TEXT_initbuiltinfont();
  return TEXT_defaultfont();
}

}  // namespace

namespace SGSM {

struct FullScreenMovie {
  FullScreenMovie(const char* name, bool withSound)
      : movie(name, AV::MOVIE_BUFFER_FULLSCREEN, AV::MOVIE_STREAM_FILE, !withSound) {}
  AV::Movie movie;
  // Both blocks are owned copies, freed by VIDEO_unload; a null pointer goes with size 0.
  char* subtitles = nullptr;
  size_t subtitlesSize = 0;
  void* strings = nullptr;
  size_t stringsSize = 0;
  uint32_t pauseAfterEnd = 0;
};

FullScreenMovie* VIDEO_load(const char* name, bool withSound, const char* subtitles, size_t subtitlesSize,
                            const void* strings, size_t stringsSize, uint32_t pauseAfterEndMs) {
  if (!name || std::strlen(name) > VIDEO_MAX_NAME) return nullptr;
  // Must come before the movie is constructed, since a Movie built without allocation hooks stays
  // empty.
  VIDEO_installFullScreenHooks();
  FullScreenMovie* m = AV_new<FullScreenMovie>("SGSM::VIDEO_load", name, withSound);
  if (!m) return nullptr;
  m->subtitles = static_cast<char*>(copyOf(subtitles, subtitlesSize, "SGSM::VIDEO_subtitles"));
  // A failed copy does not fail the load: pointer and size are both zero and the movie plays
  // without subtitles.
  m->subtitlesSize = m->subtitles ? subtitlesSize : 0;
  m->strings = copyOf(strings, stringsSize, "SGSM::VIDEO_strings");
  m->stringsSize = m->strings ? stringsSize : 0;
  m->pauseAfterEnd = pauseAfterEndMs;
  return m;
}

void VIDEO_unload(FullScreenMovie* movie) {
  if (!movie) return;
  AV_free(movie->subtitles);
  AV_free(movie->strings);
  AV_delete(movie);
}

// VIDEO_play clears the flag when it starts, so a request made before playback is lost. The loop
// reads it once per pass, after the frame is shown.
void VIDEO_requestStop() { g_stop = true; }
FullScreenMovie* VIDEO_current() { return g_current; }
AV::Movie* VIDEO_movie(FullScreenMovie* movie) { return movie ? &movie->movie : nullptr; }

// Blocks until the movie is over. Each pass draws the picture, subtitle and bars, then fetches the
// next frame if it is due, so a fetched frame appears on the following pass.
void VIDEO_play(FullScreenMovie* m, VIDEO_SKIPFN skip, int32_t layout, uint32_t barColour) {
  if (!m) return;
  g_stop = false;
  g_current = m;
  const float screenWidth = SGR_getScreenWidth(), screenHeight = SGR_getScreenHeight();
  // The subtitles: every row in the lower part of the screen, its box narrowed by the text scale.
  AV::SubtitleDisplay* subtitles = AV_new<AV::SubtitleDisplay>("SGSM::VIDEO_subtitledisplay");
  AV::SubtitleTable* table = m->subtitles ? AV::SUBTITLE_parse(m->subtitles, m->subtitlesSize) : nullptr;
  // The horizontal text scale: 1.4, or 1.05 on a widescreen display. The row width of 540 then
  // becomes 385 or 514, which this scale brings back to about 540 of a 640-unit screen.
  const float k = kTextScale * (SGR_isWidescreen() ? 0.75f : 1.0f);
  for (int32_t i = 0; table && i < table->count; ++i) {
    table->rows[i].x = 50;
    table->rows[i].y = 0;
    table->rows[i].width = int32_t(540.0f / k);
  }
  MSGTABLE strings{};
  // The table is attached only when its strings are usable; otherwise CurrentSubtitle gives null
  // and no text is drawn.
  if (subtitles && table && m->strings && MSGTABLE_prepare(&strings, m->strings, m->stringsSize)) {
    subtitles->SetUp(&strings, true, subtitleFont(), nullptr, 0, table);
    m->movie.SetSubtitles(table);
  }
  TextureBatch* batch = AV_new<TextureBatch>("SGSM::VIDEO_batch");
  if (batch && !batch->Init()) {
    AV_delete(batch);
    batch = nullptr;
  }
  SGR_set2D(false);
  SGR_set2D(true);
  FRAME* pending = m->movie.Start(1, int(VIDEO_TIME_OFFSET));
  if (kAudioOption.Get() != 0) m->movie.SetVolume(kVideoVolume.Get());
  // Start has set the clock running; it is held while the display and layout are built, so that
  // setup time does not count as movie time.
  m->movie.Pause();
  AV::FrameDisplay* display = nullptr;
  VideoLayout bars = {0, 0, 1, 1};
  bool ended = false;
  if (pending) {
    display = AV::FrameDisplay::Create(m->movie.Driver(), pending, SGR_getViewport(SGR_getCurrentViewportIndex()),
                                       SGR_getDisplay(), batch, kPixelFormat);
    bars = VIDEO_layout(layout, kWidescreenOption.Get() != 0, screenWidth, screenHeight, float(pending->width),
                        float(pending->height));
    if (display) {
      display->SetPosition(bars.left, bars.top, 0.0f);
      display->SetScale(bars.scaleX, bars.scaleY);
    } else {
      // A picture the renderer cannot hold ends the movie.
      m->movie.ReleaseFrame(pending);
      pending = nullptr;
      ended = true;
    }
    if (subtitles) {
      // Text units are those of a 640 by 480 screen. With every row at y 0, the offset puts the
      // text 76% of the way down: 547 on a 720-line screen.
      subtitles->SetScale(screenWidth * k / 640.0f, screenHeight * kTextScale / 480.0f);
      subtitles->SetOffset(0.0f, screenHeight * 0.76f);
    }
  }
  m->movie.Resume();
  VideoFramePacer pacer;
  while (!ended) {
    SGR_set2D(true);
    SGR_beginFrame(true);
    if (display) {
      if (pending) {
        display->DrawNewFrame(pending);
        // The loop gives up the frame once drawn; just a frame that was never drawn is released by
        // this function.
        pending = nullptr;
      } else {
        display->DrawAgain();
      }
    }
    if (const AV::SubtitleRow* row = m->movie.CurrentSubtitle(); row && subtitles) drawOutlined(*subtitles, batch, *row);
    SGR_begin2D();
    if (bars.top > 0.0f) {
      SGR_fillRect(0.0f, 0.0f, screenWidth, bars.top, barColour);
      SGR_fillRect(0.0f, screenHeight - bars.top, screenWidth, bars.top, barColour);
    }
    // A zero or negative margin means the picture reaches or passes that edge, so no bar is
    // needed.
    if (bars.left > 0.0f) {
      SGR_fillRect(0.0f, 0.0f, bars.left, screenHeight, barColour);
      SGR_fillRect(screenWidth - bars.left, 0.0f, bars.left, screenHeight, barColour);
    }
    SGR_end2D();
    SGR_endFrame();
    // A movie without a codec is never due: asking for its next frame tells it has none.
    if (!display || m->movie.IsFrameDue()) {
      // DueFrame holds what IsFrameDue has just stored, so the test must come first. With a
      // display, pending is empty by now and no undrawn frame is overwritten.
      FRAME* next = m->movie.FetchFrame(m->movie.DueFrame());
      if (next && display) {
        pending = next;
      } else {
        if (next) m->movie.ReleaseFrame(next);
        ended = !next;
      }
    }
    pacer.Wait();
    // Without a skip test a stop request is ignored too. Breaking here also passes over the
    // closing pause.
    if (skip && (g_stop || skip())) break;
    if (ended && m->pauseAfterEnd) THREAD_sleep(m->pauseAfterEnd);
  }
  // A skip can come between fetching a frame and drawing it; that frame still has to go back to
  // its codec.
  if (pending) m->movie.ReleaseFrame(pending);
  g_current = nullptr;
  VIDEO_drawEmptyFrames(2);
  if (subtitles) subtitles->Release();
  AV_delete(subtitles);
  AV::SUBTITLE_free(table);
  // The movie outlives this call and must not keep a pointer to the freed table.
  m->movie.SetSubtitles(nullptr);
  AV::FrameDisplay::Destroy(display);
  AV_delete(batch);
}

}  // namespace SGSM

// With the widescreen option off every layout fills the screen. With it on, at 1280 by 720, layout
// 0 or 1 leaves side bars of 160; layout 2 fills the width and has top -120, the picture running
// past the top and bottom; layout 3 goes halfway, with side bars of 80 and top -60.
VideoLayout VIDEO_layout(int32_t layout, bool widescreenOption, float screenWidth, float screenHeight,
                         float pictureWidth, float pictureHeight) {
  float fx = widescreenOption ? 0.75f : 1.0f, fy = 1.0f;
  if (layout == 2) {
    fy = 1.0f / fx;
    fx = 1.0f;
  } else if (layout == 3) {
    fy = (1.0f / fx - 1.0f) * 0.5f + 1.0f;
    fx = (fx - 1.0f) * 0.5f + 1.0f;
  }
  VideoLayout out;
  out.left = screenWidth * (1.0f - fx) * 0.5f;
  out.top = screenHeight * (1.0f - fy) * 0.5f;
  // A picture without a size gets scale 1 instead of a division by zero.
  out.scaleX = pictureWidth > 0 ? screenWidth * fx / pictureWidth : 1.0f;
  out.scaleY = pictureHeight > 0 ? screenHeight * fy / pictureHeight : 1.0f;
  return out;
}
