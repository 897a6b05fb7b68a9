// A headless match between two computer teams, on the sample data built into <build>/game: the game
// boots in-process with its own start-up code (settings, database, resident match data, the engine's
// installed hooks), goes through the front end to the match entry as the main loop does, and then the
// engine ticks as fast as one core allows.
//
//   BM_MatchTick       engine ticks per second; "realtime_x" is match seconds per real second at the
//                      engine's tick rate (goal: 500 or more), "match_90min_s" the wall seconds a
//                      90-minute match takes; "updates" is the share of ticks that ran a whole engine
//                      update and "state" the game state at the end.
//   BM_MatchTickSteps  the same ticks with every engine step timed: each step's own time per tick in
//                      microseconds ("us_<step>", time spent in nested steps counted with them), and
//                      "us_engine" for the engine's own part (command frame, clock, game states) with
//                      the timing's own cost, which "us_tick" against BM_MatchTick's time shows.
//
// The computer teams play through the player AI's stand-ins; the benchmark plays period after period and
// match after match, so the ticks measured are those of a match in progress, stoppages and all.
// bench-deps: zevo_game_libs
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "match/engine_hooks.h"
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

using Clock = std::chrono::steady_clock;

bool g_ready = false;

// Boots the game once and enters the match side; false (and the benchmarks skip) when the sample data
// is not there.
bool enterMatch() {
  static bool tried = false;
  if (tried) return g_ready;
  tried = true;
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  setenv("ZEVO_REGISTRY", "/tmp/zevo_bench_registry.ini", 0);
  setenv("ZEVO_DOCUMENTS", "/tmp/zevo_bench_documents", 0);
  setdirectory(ZEVO_GAME_DIR);
  static const char* const kArguments[] = {"-SIMRAND_SEED=1", "-DO_NOT_CREATE_SAVE_FOLDER=1", "-STANDIN_FE_FRAMES=1",
                                           "-AUDIO=0"};
  SHELL_setArguments(4, kArguments);
  if (!GAME_startUp()) return false;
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

// One engine tick as the frame stepper gives it, after the match flow's frame (its sequences resume play
// after each stoppage); a period or match that ended starts the next one at once, without the period's
// presentation and menu, so that the ticks measured are ticks of a match in progress.
int64_t g_updates = 0;  // ticks that ran a whole engine update

void tick(int32_t sixtieths) {
  MATCHFLOW_update();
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
  if (!enterMatch()) return state.SkipWithError("the game did not boot on the sample data");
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
}
BENCHMARK(BM_MatchTick)->MinTime(2.0)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------------------------------
// Steps

AiEngineHooks g_inner{};
double g_selfNs[AI_STEP_COUNT];
int64_t g_calls[AI_STEP_COUNT];
struct Open {
  Clock::time_point start;
  double childNs;
};
Open g_stack[64];
int g_depth = 0;

void timedStep(int32_t step, int32_t a, int32_t b) {
  if (g_depth >= 64 || !g_inner.step) {
    if (g_inner.step) g_inner.step(step, a, b);
    return;
  }
  Open& open = g_stack[g_depth++];
  open.childNs = 0.0;
  open.start = Clock::now();
  g_inner.step(step, a, b);
  const double elapsed = std::chrono::duration<double, std::nano>(Clock::now() - open.start).count();
  --g_depth;
  if (step >= 0 && step < AI_STEP_COUNT) {
    g_selfNs[step] += elapsed - open.childNs;
    ++g_calls[step];
  }
  if (g_depth > 0) g_stack[g_depth - 1].childNs += elapsed;
}

const char* stepName(int32_t step) {
  switch (step) {
    case AI_STEP_NOTIFY_TICK: return "notify";
    case AI_STEP_ADVANCE_ACTORS: return "advance_actors";
    case AI_STEP_CONTROL_UPDATE_ALL: return "controllers";
    case AI_STEP_BALL_UPDATE: return "ball";
    case AI_STEP_FOUL_TOLERANCE_DECAY: return "foul_tolerance";
    case AI_STEP_STOPPAGE_HANDLER: return "stoppage";
    case AI_STEP_REFEREE_UPDATE: return "referee";
    case AI_STEP_MOMENTUM_UPDATE: return "momentum";
    case AI_STEP_LINESMEN_UPDATE: return "linesmen";
    case AI_STEP_POSANA_FEED: return "posana";
    case AI_STEP_TACTICS: return "tactics";
    case AI_STEP_SETPLAY_STATE_UPDATE: return "setplay";
    case AI_STEP_DIFFICULTY_UPDATE: return "difficulty";
    case AI_STEP_LOOSEBALL_UPDATE: return "loose_ball";
    case AI_STEP_TEAM_UPDATE: return "team_update";
    case AI_STEP_AIMANAGER_UPDATE: return "ai_manager";
    case AI_STEP_CHASE_UPDATE: return "chase";
    case AI_STEP_TEAM_UPDATE_MOVEMENT: return "team_movement";
    case AI_STEP_TEAM_RUN_BRAINS: return "team_brains";
    case AI_STEP_TEAM_RUN_THINK: return "team_think";
    case AI_STEP_IMMINENT_TOUCH: return "imminent_touch";
    case AI_STEP_BALL_UPDATE_CONTACTS: return "ball_contacts";
    case AI_STEP_HANDLE_INJURIES: return "injuries";
    case AI_STEP_PAD_NOTIFICATIONS: return "pad_notifications";
    case AI_STEP_LINEUP_REBUILD: return "lineup";
    case AI_STEP_CONTROLLERS_CHANGED: return "controllers_changed";
    case AI_STEP_STATS_TERRITORY: return "stats_territory";
    case AI_STEP_BALL_HOLD_TIMERS: return "ball_hold_timers";
    case AI_STEP_TEAM_HUD_STATE: return "team_hud";
    case AI_STEP_STAMINA_ALL: return "stamina";
    default: return nullptr;
  }
}

void BM_MatchTickSteps(benchmark::State& state) {
  if (!enterMatch()) return state.SkipWithError("the game did not boot on the sample data");
  const int32_t rate = tickRate();
  const int32_t sixtieths = (60 << 16) / rate;
  g_inner = AI_getEngineHooks();
  AiEngineHooks timed = g_inner;
  timed.step = timedStep;
  AI_setEngineHooks(&timed);
  for (double& ns : g_selfNs) ns = 0.0;
  for (int64_t& n : g_calls) n = 0;
  double tickNs = 0.0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    tick(sixtieths);
    tickNs += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  }
  AI_setEngineHooks(&g_inner);
  const double ticks = static_cast<double>(state.iterations());
  if (ticks == 0) return;
  double stepsNs = 0.0;
  for (int32_t step = 0; step < AI_STEP_COUNT; ++step) {
    stepsNs += g_selfNs[step];
    if (g_calls[step] == 0) continue;
    const char* name = stepName(step);
    const std::string key = name != nullptr ? std::string("us_") + name : "us_step" + std::to_string(step);
    state.counters[key] = g_selfNs[step] / ticks / 1000.0;
  }
  state.counters["us_engine"] = (tickNs - stepsNs) / ticks / 1000.0;
  state.counters["us_tick"] = tickNs / ticks / 1000.0;
}
BENCHMARK(BM_MatchTickSteps)->MinTime(2.0)->Unit(benchmark::kMicrosecond);

}  // namespace
