// A headless match between two computer teams, on the sample data built into <build>/game: the game
// boots in-process with its own start-up code (settings, database, resident match data, the engine's
// installed hooks), goes through the front end to the match entry as the main loop does, and then the
// engine ticks as fast as one core allows.
//
//   BM_TeamBrain       one AIManager::Update (possession, both shapes, duties and the movement orders of
//                      the 20 outfield players) in open play, on the match the ticks above reached
//                      (goal: under 40 us).
//   BM_MatchTick       the CPU time of one engine tick (goal: about 40 us, which is 500 times real time),
//                      measured over nine stretches of 9000 ticks that follow one warmed-up start
//                      (see playStretch), each timed by the thread's CPU time. Read "us_per_tick" of the "_mean" row (bench/README.md says why and how);
//                      "realtime_x" is match seconds per CPU second at the engine's tick rate, "updates"
//                      the share of ticks that ran a whole engine update and "state" the game state at
//                      the end; "us_actions", "us_movement" and the other "us_" counters split the
//                      tick by the engine update's steps (the player actions with their kicks and
//                      goalkeeping, the movement with the bodies' animation, ...). The tick calls each part
//                      of the simulation by name, so a sampling profiler splits its time by routine.
//
// The computer teams play through the player AI as far as it is built (its stand-ins for the rest);
// stoppages and restarts inside the stretch are played as the match flow plays them. "realtime_goal" shows
// the goal beside realtime_x.
// bench-deps: zevo_game_libs
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <time.h>

#include "ai/team/interface.h"
#include "match/ball/ball.h"
#include "match/interface.h"
#include "platform/file/filesys.h"
#include "presentation/interface.h"
#include "shell/boot/boot.h"
#include "shell/boot/config.h"
#include "shell/boot/mainloop.h"
#include "shell/tasks/display.h"
#include "shell/tasks/matchframe.h"
#include "shell/tasks/matchsetup.h"

namespace {


bool g_ready = false;

// Boots the game once and enters the match side; false (and the benchmark fails) when the sample data
// is not there or the game does not start.
bool enterMatch() {
  static bool tried = false;
  if (tried) return g_ready;
  tried = true;
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  setenv("ZEVO_REGISTRY", "/tmp/zevo_bench_registry.ini", 0);
  setenv("ZEVO_DOCUMENTS", "/tmp/zevo_bench_documents", 0);
  // A lock folder of its own: a game running beside the benchmark holds the user's lock, and the boot
  // would end this process as a second copy of the game.
  static char lockFolder[] = "/tmp/zevo_bench_lock.XXXXXX";
  if (mkdtemp(lockFolder) == nullptr) {
    std::fprintf(stderr, "bench_match: no private lock folder could be made\n");
    return false;
  }
  setenv("XDG_RUNTIME_DIR", lockFolder, 1);
  setdirectory(ZEVO_GAME_DIR);
  static const char* const kArguments[] = {"-SIMRAND_SEED=1", "-DO_NOT_CREATE_SAVE_FOLDER=1", "-STANDIN_FE_FRAMES=1",
                                           "-AUDIO=0"};
  SHELL_setArguments(4, kArguments);
  if (!GAME_startUp()) {
    std::fprintf(stderr, "bench_match: the game did not start on the sample data in %s (see above)\n", ZEVO_GAME_DIR);
    return false;
  }
  // The front end picks the two teams and asks for the match, as in the main loop.
  FE_enter();
  FE_run();
  FE_leave();
  BE_enter();
  BE_startPeriod();
  g_ready = true;
  return true;
}

int32_t tickRate() {
  const int32_t r = MATCH_getTickRate();
  return r < 1 ? 1 : r;
}

// One engine tick as the frame stepper gives it, after the match flow's and the cut-scene player's frame
// (the flow's sequences resume play after each stoppage, a kick-off after its walk-out); a period or match
// that ended starts the next one at once, without the period's presentation and menu, so that the ticks
// measured are ticks of a match in progress.
int64_t g_updates = 0;  // ticks that ran a whole engine update

void tick(int32_t sixtieths) {
  MATCHFLOW_update();
  // The cut-scene player's frame, as the match frame runs it: a kick-off waits for its walk-out to end.
  NIS_update();
  const int32_t before = g_aiEngine.matchTick;
  AI_tick(0x10000, sixtieths);
  if (g_aiEngine.matchTick != before) ++g_updates;
  const AiMatchState& ms = AI_getMatchState();
  const bool over = ms.state >= AI_GS_DRAW && ms.state <= AI_GS_FORFEIT;
  if (ms.state == AI_GS_PERIOD_OVER || over || (ms.flags & AI_MS_NOT_RUNNING)) {
    MATCHFLOW_clearQueues();
    if (ms.state != AI_GS_PERIOD_OVER) BE_initMatch(true);
    BE_startPeriod();
  }
}

// The stretches BM_MatchTick measures: kWarmUpTicks from the match entry played once, untimed (the walk-out,
// the kick-off and the first minute, so that open play has formed and the pools and caches have filled);
// then every repetition plays the next kMeasuredTicks (three match minutes at 50 ticks a second, stoppages
// included) and times them by the ticking thread's CPU time. The repetitions follow one another, so each
// times other play of the same match; they are played in this process because the match's file and
// asset requests are served by the game's own threads, which a forked copy would not have.
constexpr int32_t kWarmUpTicks = 3000;
constexpr int32_t kMeasuredTicks = 9000;
constexpr int32_t kRepetitions = 9;

struct StretchResult {
  int64_t cpuNanoseconds;   // the ticking thread's CPU time over the timed ticks
  int64_t stepNanoseconds[AI_STEP_COUNT];  // the wall time of the engine update's steps
  int64_t wallNanoseconds;  // the wall time over them (it also counts the waits for a core)
  int64_t updates;          // ticks that ran a whole engine update
  int32_t gameState;
};

int64_t nanoseconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The steps' clock: the monotonic clock is read without a system call (the thread's CPU clock costs one,
// which at 8 reads an update would weigh on the figure it splits), so the split is by wall time.
int64_t monotonicNanoseconds() { return nanoseconds(CLOCK_MONOTONIC); }

StretchResult playStretch(int32_t sixtieths) {
  g_updates = 0;
  StretchResult r{};
  AI_clearStepCosts();
  const int64_t wall0 = nanoseconds(CLOCK_MONOTONIC), cpu0 = nanoseconds(CLOCK_THREAD_CPUTIME_ID);
  for (int32_t i = 0; i < kMeasuredTicks; ++i) tick(sixtieths);
  r.cpuNanoseconds = nanoseconds(CLOCK_THREAD_CPUTIME_ID) - cpu0;
  r.wallNanoseconds = nanoseconds(CLOCK_MONOTONIC) - wall0;
  r.updates = g_updates;
  r.gameState = g_aiEngine.gameState;
  for (int32_t s = 0; s < AI_STEP_COUNT; ++s) r.stepNanoseconds[s] = AI_stepCost(s);
  return r;
}

bool g_warmedUp = false;

void BM_MatchTick(benchmark::State& state) {
  // A benchmark that cannot run fails: no figures and a success would pass for a measurement.
  if (!enterMatch()) {
    std::fprintf(stderr, "bench_match: the game did not boot on the sample data\n");
    std::exit(1);
  }
  const int32_t rate = tickRate();
  const int32_t sixtieths = (60 << 16) / rate;
  if (!g_warmedUp) {
    for (int32_t i = 0; i < kWarmUpTicks; ++i) tick(sixtieths);
    g_warmedUp = true;
  }
  AI_setStepClock(monotonicNanoseconds);
  StretchResult r{};
  for (auto _ : state) {
    r = playStretch(sixtieths);
    state.SetIterationTime(static_cast<double>(r.cpuNanoseconds) * 1e-9);
  }
  const double ticks = kMeasuredTicks;
  const double cpuSeconds = static_cast<double>(r.cpuNanoseconds) * 1e-9;
  state.counters["us_per_tick"] = cpuSeconds * 1e6 / ticks;
  state.counters["wall_us_per_tick"] = static_cast<double>(r.wallNanoseconds) * 1e-3 / ticks;
  state.counters["realtime_x"] = cpuSeconds > 0.0 ? ticks / rate / cpuSeconds : 0.0;
  state.counters["realtime_goal"] = 500;  // the goal for realtime_x, on one core
  // The share of ticks that ran a whole update (a tick before a period starts runs none).
  state.counters["updates"] = static_cast<double>(r.updates) / ticks;
  state.counters["state"] = r.gameState;
  state.counters["tick_rate"] = rate;
  // Each step of the engine update, in us a tick by the wall clock (on a quiet machine they add up to a
  // little less than us_per_tick: the match flow's and cut-scene player's frames are outside the steps).
  for (int32_t s = 0; s < AI_STEP_COUNT; ++s)
    state.counters[std::string("us_") + AI_stepName(s)] = static_cast<double>(r.stepNanoseconds[s]) * 1e-3 / ticks;
}

// The cheapest and the dearest stretch of play, beside the mean and median.
double minimum(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }
double maximum(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); }

// One iteration a repetition, its time the CPU time of the whole stretch (UseManualTime). Only the
// aggregates are printed.
BENCHMARK(BM_MatchTick)
    ->Iterations(1)
    ->Repetitions(kRepetitions)
    ->UseManualTime()
    ->ComputeStatistics("min", minimum)
    ->ComputeStatistics("max", maximum)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

void BM_TeamBrain(benchmark::State& state) {
  if (!enterMatch()) {
    std::fprintf(stderr, "bench_match: the game did not boot on the sample data\n");
    std::exit(1);
  }
  const int32_t sixtieths = (60 << 16) / tickRate();
  // Into open play that has run a few seconds, so that both shapes and the duties have formed. The match
  // is played on as the frame stepper plays it (a ball out of play is restarted by the match flow) until
  // such a moment comes: forcing the state would leave the measurement at the mercy of the next throw-in.
  constexpr int32_t kSettledTicks = 150, kMaxTicks = 200000;
  int32_t ticks = 0;
  while (ticks < kMaxTicks && !(g_aiEngine.gameState == AI_GS_IN_PLAY &&
                                g_aiEngine.matchTick - g_aiEngine.stateChangeTick >= kSettledTicks)) {
    tick(sixtieths);
    ++ticks;
  }
  if (ticks >= kMaxTicks) {
    std::fprintf(stderr, "bench_match: no open play of %d ticks in %d ticks (state %d)\n", kSettledTicks, kMaxTicks,
                 g_aiEngine.gameState);
    std::exit(1);
  }
  for (auto _ : state) AIManager::Update();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TeamBrain)->MinTime(1.0)->Unit(benchmark::kMicrosecond);

}  // namespace
