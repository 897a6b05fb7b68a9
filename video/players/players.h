// The game's three ways of showing a movie, all on the game thread over AV::Movie and the frame display:
// the menu video player that front-end screens load, play, pause and draw; the stadium intro, a
// full-screen video player run as a step of the match-entry presentation sequence; and the full-screen
// player with subtitles that takes over the frame loop until the movie ends or is skipped. Movies play
// their sound through the game audio's movie stream (silently with "AUDIO" 0).
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/system/tunable.h"
#include "presentation/flow/match_flow.h"
#include "video/movie.h"

class TextureBatch;

namespace AV {
class FrameDisplay;
}

// The longest movie name a player takes (a longer one is refused, not cut).
constexpr size_t VIDEO_MAX_NAME = 256;
constexpr float VIDEO_TIME_OFFSET = 33.0f;

// The movie memory hooks of the front-end players (the global allocator, tag "GUI::VIDEO::<tag>"),
// installed whenever the global allocator differs from the one installed last; and those of the
// full-screen player (the platform heap, tag "GUI::VIDEO <tag>"), installed once when the graphics start.
void VIDEO_installFrontEndHooks();
void VIDEO_installFullScreenHooks();

namespace GUI::VIDEO {

class VideoPlayer {
 public:
  // Null when the name is too long or the memory hooks give nothing. A player is created paused; one
  // whose movie gives no first frame has no picture and reports ended after its first update.
  static VideoPlayer* Create(const char* name, bool withSound, uint32_t bufferSize = AV::MOVIE_BUFFER_MENU);
  static void Destroy(VideoPlayer* player);
  static int LiveCount();

  void Play();
  void Pause();
  bool IsPaused() const { return paused_; }
  void SetPlaySpeed(float speed);
  float PlaySpeed() const { return speed_; }
  // Fetches the frame the movie says is due; with none left the player has ended.
  void Update();
  // Scales the picture to the rectangle and draws it: a newly fetched frame, else the texture again.
  void Draw(float x, float y, float width, float height);
  bool IsEnded() const { return ended_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  AV::Movie* Movie() const { return movie_; }
  AV::FrameDisplay* Display() const { return display_; }

  VideoPlayer() = default;
  ~VideoPlayer();
  VideoPlayer(const VideoPlayer&) = delete;
  VideoPlayer& operator=(const VideoPlayer&) = delete;

 private:
  AV::Movie* movie_ = nullptr;
  FRAME* frame_ = nullptr;
  AV::FrameDisplay* display_ = nullptr;
  TextureBatch* batch_ = nullptr;
  bool drawn_ = false;
  bool paused_ = true;
  bool ended_ = false;
  int width_ = 0, height_ = 0;
  float speed_ = 1.0f;
};

}  // namespace GUI::VIDEO

// ---------------------------------------------------------------------------------------------------
// The stadium intro

// What the intro asks of the layers above it.
class IntroHost {
 public:
  virtual ~IntroHost() = default;
  virtual bool Online() = 0;
  // The region of the current tournament stage, 8 the finals.
  virtual int32_t TournamentRegion() = 0;
  virtual bool Quitting() = 0;
  // The input system's skip test: buffered input, its update, any button down on a local device, the
  // end of the buffered frame.
  virtual bool InputAvailable() = 0;
  virtual void UpdateInput() = 0;
  virtual bool AnyButtonDown() = 0;
  virtual void EndInputFrame() = 0;
};

constexpr int32_t VIDEO_FINALS_REGION = 8;
// Frames of the intro before a button may skip it.
constexpr int32_t VIDEO_INTRO_NO_SKIP_FRAMES = 20;

// "alocale/zvi<stadium><w or s><6 or 5>.vp6": w on a 16:9 display, 6 unless the display runs at 50 Hz;
// the other digit when that file does not exist. False (and out empty) when neither exists.
bool VIDEO_introFileName(char* out, size_t size, int32_t stadium, bool widescreen, float frameRate,
                         bool (*exists)(const char* name));
// One call of the match-entry step: 1 when the intro is over (at once online, outside the finals without
// "FORCEZVINTRO" 1, or without an intro file). The first call pauses the game audio for the video; the
// second plays the whole intro in its own frame loop and returns 1.
int32_t VIDEO_stadiumIntroStep(FlowStepState* state, IntroHost& host);
// The frames the last intro ran and whether a button skipped it.
int32_t VIDEO_introFrames();
bool VIDEO_introSkipped();

// ---------------------------------------------------------------------------------------------------
// The full-screen player

namespace SGSM {

struct FullScreenMovie;
typedef bool (*VIDEO_SKIPFN)();

// Null when the name is too long or there is no memory. The subtitle table text and the string table
// (a message table of 16-bit strings) are copied; either may be missing.
FullScreenMovie* VIDEO_load(const char* name, bool withSound, const char* subtitles, size_t subtitlesSize,
                            const void* strings, size_t stringsSize, uint32_t pauseAfterEndMs);
// Plays the movie to its end (then waits the pause) or until the skip test fires. layout 0 and 1 fill the
// screen (narrower with the widescreen option), 2 and 3 letterbox; the bars take barColour.
void VIDEO_play(FullScreenMovie* movie, VIDEO_SKIPFN skip, int32_t layout, uint32_t barColour);
void VIDEO_unload(FullScreenMovie* movie);
// Asks the playing movie's loop to stop (heeded only with a skip test).
void VIDEO_requestStop();
// The movie that VIDEO_play is playing, null outside it.
FullScreenMovie* VIDEO_current();
AV::Movie* VIDEO_movie(FullScreenMovie* movie);

}  // namespace SGSM

// The full-screen layout: where the picture goes and the bars around it.
struct VideoLayout {
  float left, top;       // the bars' sizes
  float scaleX, scaleY;  // the picture's scale
};
VideoLayout VIDEO_layout(int32_t layout, bool widescreenOption, float screenWidth, float screenHeight,
                         float pictureWidth, float pictureHeight);
