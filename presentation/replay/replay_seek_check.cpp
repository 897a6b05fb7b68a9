// "DEBUG_REPLAY_SEEK_CHECK=<ticks>": the game checks its own replays on the live match. It records the
// given number of ticks, keeping the ball and player positions the host reads each recorded tick, then
// plays the ring, seeks to every recorded tick forwards and then backwards, compares the sampled
// positions with the kept ones within the packing precision, prints one result line and ends the run
// through the main loop (exit code 0 when everything matched, 1 otherwise). Without the setting nothing
// here runs.
#include <cmath>
#include <vector>

#include "foundation/system/mainloop_access.h"
#include "foundation/system/tunable.h"
#include "platform/core/sys.h"
#include "presentation/replay/replay.h"
#include "presentation/replay/replay_host.h"
#include "presentation/replay/replay_manager.h"

namespace {

Tunable<int32_t> kReplaySeekCheck{"DEBUG_REPLAY_SEEK_CHECK"};

// A quarter unit; heights of actors keep 1/30000 up to the 16-bit limit, beyond which they saturate.
constexpr float kPrecision = 0.25f;
constexpr float kActorHeightLimit = 32767.0f / 30000.0f;
constexpr int32_t kCheckPlaybackId = 0x5eec;

// Run from the exit list once the game has shut down: the rest of the list still runs, then the
// process ends with the failure code.
void endAsFailed() { SYS_exitcode(1); }

struct KeptTick {
  int32_t tick;
  // The previous tick's recording also holds this tick's state: a discontinuity was stored there.
  bool jumpedFrom = false;
  float ball[3];
  bool present[REPLAY_ACTORS];
  float actors[REPLAY_ACTORS][3];
};

struct SeekCheck {
  std::vector<KeptTick> kept;
  int32_t lastTick = -1;
  int32_t lastFrames = 0;
  bool done = false;
};

SeekCheck& check() {
  static SeekCheck c;
  return c;
}

void keep(SeekCheck& c) {
  ReplayHost& h = REPLAY_host();
  KeptTick k{};
  k.tick = REPLAY_getLastRecordedTick();
  float rotation[4];
  h.Ball(k.ball, rotation);
  const int32_t counts[2] = {h.SideCount(0), h.SideCount(1)};
  for (int32_t i = 0; i < REPLAY_ACTORS; ++i) {
    const bool slot = i == 22 || (i < 11 ? i < counts[0] : i - 11 < counts[1]);
    k.present[i] = slot && h.ActorPosition(i, k.actors[i]) && std::fabs(k.actors[i][0]) <= 32000.0f &&
                   std::fabs(k.actors[i][2]) <= 32000.0f;
  }
  c.kept.push_back(k);
}

float error3(const float* sampled, const float* kept, bool actor) {
  float worst = 0.0f;
  for (int32_t a = 0; a < 3; ++a) {
    float want = kept[a];
    if (actor && a == 1) want = std::fmax(-kActorHeightLimit - 1.0f / 30000.0f, std::fmin(kActorHeightLimit, want));
    const float e = std::fabs(sampled[a] - want);
    worst = std::fmax(worst, std::isnan(e) ? 1.0e30f : e);
  }
  return worst;
}

// The largest difference between the sample and a kept tick.
float sampleError(const ReplaySample& s, const KeptTick& k) {
  float worst = error3(s.ballPosition, k.ball, false);
  for (int32_t i = 0; i < REPLAY_ACTORS; ++i) {
    if (!k.present[i]) continue;
    const float* p = i == 22 ? s.refereePosition : i < 11 ? s.homePositions[i] : s.awayPositions[i - 11];
    worst = std::fmax(worst, error3(p, k.actors[i], true));
  }
  return worst;
}

void runCheck(SeekCheck& c) {
  const size_t n = c.kept.size();
  int32_t mismatches = 0, clamped = 0;
  float largest = 0.0f;
  int32_t firstBad = -1;
  bool lost = REPLAY_manager() && REPLAY_manager()->OldestTick() > static_cast<float>(static_cast<uint32_t>(c.kept[0].tick));
  REPLAY_play(kCheckPlaybackId);
  for (int32_t pass = 0; pass < 2; ++pass) {
    for (size_t j = 0; j < n; ++j) {
      const size_t at = pass == 0 ? j : n - 1 - j;
      const KeptTick& k = c.kept[at];
      if (REPLAY_seek(static_cast<float>(static_cast<uint32_t>(k.tick)))) ++clamped;
      const ReplaySample* s = REPLAY_sample();
      float e = s ? sampleError(*s, k) : 1.0e30f;
      // At a tick where a jump was stored, the recording holds both states.
      if (s && at + 1 < n && c.kept[at + 1].jumpedFrom) e = std::fmin(e, sampleError(*s, c.kept[at + 1]));
      largest = std::fmax(largest, e);
      if (e > kPrecision) {
        ++mismatches;
        if (firstBad < 0) firstBad = k.tick;
      }
    }
  }
  REPLAY_stop(kCheckPlaybackId);
  const bool good = mismatches == 0 && clamped == 0 && !lost;
  PRINT_progress("Replay seek check: %d ticks (%d to %d) forwards and backwards: %s: %d mismatches, %d clamped, "
                 "largest difference %.3f%s\n",
                 static_cast<int32_t>(n), c.kept.front().tick, c.kept.back().tick, good ? "passed" : "FAILED",
                 mismatches, clamped, static_cast<double>(largest), lost ? ", the ring lost its oldest ticks" : "");
  if (firstBad >= 0) PRINT_progress("Replay seek check: first mismatch at tick %d\n", firstBad);
  // The run ends through the main loop, so that the match and the services shut down as they always do.
  if (!good) SYS_atexit(endAsFailed);
  SHELL_mainLoop().SetExitCode(BE_EXIT_TO_SYSTEM);
}

}  // namespace

void REPLAY_seekCheckAfterTick() {
  const int32_t wanted = kReplaySeekCheck.Get();
  if (wanted <= 0 || !REPLAY_isOn()) return;
  SeekCheck& c = check();
  if (c.done || !REPLAY_isRecording()) return;
  const int32_t frames = REPLAY_getFrameCount();
  // The ring was reset: start again. (A full ring drops its oldest frames, which the check reports.)
  if (frames < c.lastFrames && frames <= 2) {
    if (!c.kept.empty()) PRINT_progress("Replay seek check: the recording was reset at tick %d; starting again\n", c.kept.back().tick);
    c.kept.clear();
  }
  const int32_t tick = REPLAY_getLastRecordedTick();
  if (tick == c.lastTick && frames == c.lastFrames) return;
  // A jump is stored as two ring frames; after a hold (ticks left out) it is stored too, though a full
  // ring may have dropped a frame for it.
  const bool jump = !c.kept.empty() && (frames - c.lastFrames >= 2 || tick - c.kept.back().tick > 1);
  const bool repeat = !c.kept.empty() && tick == c.kept.back().tick;
  c.lastTick = tick;
  c.lastFrames = frames;
  // A tick recorded again (the match paused) keeps the state it had.
  if (repeat) return;
  keep(c);
  c.kept.back().jumpedFrom = jump;
  if (static_cast<int32_t>(c.kept.size()) >= wanted) {
    c.done = true;
    runCheck(c);
  }
}
