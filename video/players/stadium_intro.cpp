// The stadium intro: a full-screen video player shown as a step of the match-entry sequence.
#include <cstdio>
#include <cstring>

#include "audio/game/interface.h"
#include "foundation/system/fileio.h"
#include "foundation/tunables/game_keys.h"
#include "host/os/clock.h"
#include "platform/core/sys.h"
#include "scene/interface.h"
#include "video/players/frame_loop.h"
#include "video/players/players.h"

namespace {

Tunable<int32_t> kForceIntro{"FORCEZVINTRO", 0, "the stadium intro plays outside the tournament finals too"};

int32_t g_frames = 0;  // counts frames from the intro's start; -1 once skipped
bool g_skipped = false;
GUI::VIDEO::VideoPlayer* g_player = nullptr;

bool introExists(const char* name) {
  char path[VIDEO_MAX_NAME + 1];
  if (std::strlen(name) > VIDEO_MAX_NAME) return false;
  std::memcpy(path, name, std::strlen(name) + 1);
  FILEIO_resolvePath(path, sizeof path);
  return FILEIO_exists(path);
}

bool skipTest(IntroHost& host) {
  if (g_frames >= 0) ++g_frames;
  bool skip = false;
  while (host.InputAvailable()) {
    host.UpdateInput();
    if (g_frames > VIDEO_INTRO_NO_SKIP_FRAMES && host.AnyButtonDown()) {
      skip = true;
      g_frames = -1;
    }
    host.EndInputFrame();
  }
  return skip;
}

}  // namespace

bool VIDEO_introFileName(char* out, size_t size, int32_t stadium, bool widescreen, float frameRate,
                         bool (*exists)(const char* name)) {
  const char digits[2] = {frameRate != 50.0f ? '6' : '5', frameRate != 50.0f ? '5' : '6'};
  for (char digit : digits) {
    const int n = std::snprintf(out, size, "alocale/%s%d%s%c.%s", "zvi", stadium, widescreen ? "w" : "s", digit, "vp6");
    if (n > 0 && size_t(n) < size && exists && exists(out)) return true;
  }
  if (size) out[0] = '\0';
  return false;
}

int32_t VIDEO_introFrames() { return g_frames; }
bool VIDEO_introSkipped() { return g_skipped; }

int32_t VIDEO_stadiumIntroStep(FlowStepState* state, IntroHost& host) {
  if (host.Online()) return 1;
  if (host.TournamentRegion() != VIDEO_FINALS_REGION && kForceIntro.Get() != 1) return 1;
  char name[VIDEO_MAX_NAME + 1];
  if (!VIDEO_introFileName(name, sizeof name, kStadium.Get(), SGR_isWidescreen(), SGR_getFrameRate(), introExists))
    return 1;
  if (state->phase == 0) {
    Audio::PauseForVideo();
    state->phase = 1;
    return 0;
  }
  VIDEO_drawEmptyFrames(3);
  VIDEO_installFrontEndHooks();
  if (g_player) GUI::VIDEO::VideoPlayer::Destroy(g_player);
  g_frames = 0;
  g_skipped = false;
  // A recording hears a 60th of a second of sound per service below, however long the frame took: the
  // movie keeps to the recording's time, not the system's, or a slow machine would end the movie (on the
  // system time) before its length of sound was recorded. Live, the recording clock is null.
  AV::MOVIE_setclocksource(Audio::RecordingClock());
  g_player = GUI::VIDEO::VideoPlayer::Create(name, true, AV::MOVIE_BUFFER_MENU);
  AV::MOVIE_setclocksource(nullptr);
  if (g_player) {
    PRINT_progress("Stadium intro: %s\n", name);
    g_player->Play();
    VideoFramePacer pacer;
    while (!g_player->IsEnded() && !host.Quitting()) {
      Audio::Service(0);
      SGR_beginFrame(true);
      SGR_set2D(true);
      g_player->Draw(0.0f, 0.0f, SGR_getScreenWidth(), SGR_getScreenHeight());
      g_player->Update();
      SGR_endFrame();
      pacer.Wait();
      if (skipTest(host)) {
        g_skipped = true;
        break;
      }
    }
    const AV::Movie* movie = g_player->Movie();
    PRINT_progress("Stadium intro: %d frames in %d ms, %s%s\n", movie ? movie->FramesRead() : 0,
                   movie ? movie->MovieTime() : 0, movie && movie->AudioSync() ? "with its sound" : "silent",
                   g_skipped ? ", skipped" : "");
    GUI::VIDEO::VideoPlayer::Destroy(g_player);
    g_player = nullptr;
  }
  VIDEO_drawEmptyFrames(3);
  Audio::ResumeAfterVideo();
  Audio::ResetState();
  return 1;
}
