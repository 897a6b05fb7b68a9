// A headless match between two computer teams, on the sample data built into <build>/game: the game
// boots in-process with its own start-up code (settings, database, resident match data, the engine's
// installed hooks), goes through the front end to the match entry as the main loop does, and then the
// engine ticks as fast as one core allows.
//
//   BM_TeamBrain       one AIManager::Update (possession, both shapes, duties and the movement orders of
//                      the 20 outfield players) in open play, on the match the ticks above reached
//                      (goal: under 40 us).
//   BM_MatchTick       engine ticks per second; "realtime_x" is match seconds per real second at the
//                      engine's tick rate (goal: 500 or more), "match_90min_s" the wall seconds a
//                      90-minute match takes; "updates" is the share of ticks that ran a whole engine
//                      update and "state" the game state at the end. The tick calls each part of the
//                      simulation by name, so a sampling profiler splits its time by routine.
//
// The computer teams play through the player AI as far as it is built (its stand-ins for the rest); the
// benchmark plays period after period and match after match, so the ticks measured are those of a match
// in progress, stoppages and all. "realtime_goal" shows the goal beside realtime_x.
// bench-deps: zevo_game_libs
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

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

void BM_MatchTick(benchmark::State& state) {
  // A benchmark that cannot run fails: no figures and a success would pass for a measurement.
  if (!enterMatch()) {
    std::fprintf(stderr, "bench_match: the game did not boot on the sample data\n");
    std::exit(1);
  }
  const int32_t rate = tickRate();
  const int32_t sixtieths = (60 << 16) / rate;
  g_updates = 0;
  for (auto _ : state) tick(sixtieths);
  state.SetItemsProcessed(state.iterations());
  const double ticks = static_cast<double>(state.iterations());
  // The share of ticks that ran a whole update (a tick before a period starts runs none).
  state.counters["updates"] = static_cast<double>(g_updates) / (ticks > 0 ? ticks : 1.0);
  state.counters["state"] = g_aiEngine.gameState;
  state.counters["realtime_x"] = benchmark::Counter(ticks / rate, benchmark::Counter::kIsRate);
  state.counters["match_90min_s"] =
      benchmark::Counter(ticks / (90.0 * 60.0 * rate), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["tick_rate"] = rate;
  state.counters["realtime_goal"] = 500;  // the goal for realtime_x, on one core
}
BENCHMARK(BM_MatchTick)->MinTime(2.0)->Unit(benchmark::kMicrosecond);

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
