// A whole match frame as the main loop draws it: the game boots in-process on the sample data built into
// <build>/game (as bench_match does), enters the match through the front end, and the match task steps
// the match to the moment measured; each iteration then draws that moment again, the match task's render
// steps (the frame flag, the user interface's preparation, the match assets' update and the render
// manager's frame: the previous frame presented, the scene, the people, the effects, the transitions and
// the HUD drawn) at 1280 x 720.
//
//   BM_Frame/kickoff, BM_Frame/open_play     on Mesa's software renderer, offscreen through EGL, with
//                                            LP_NUM_THREADS=3 (goal: under 50 ms a frame)
//   BM_FrameCpu/kickoff, BM_FrameCpu/open_play   the CPU side alone: the same frame against the
//                                            recording device, which draws nothing (goal: under 3 ms);
//                                            "draw_calls" and "triangles" count the device's draws of
//                                            one frame
//
// The device is chosen once per boot, so the process runs the recording device's benchmarks in a child
// process first and the software renderer's after it ("ZEVO_FRAME_DEVICE=gl" or "=recording" runs one
// kind alone). The moment "kickoff" is the kick-off after the walk-out, "open_play" three seconds into
// open play. A software frame is timed from one presented frame to the next with the renderer's queue
// kept full, so a frame's cost is its share of the steady stream.
// bench-deps: zevo_game_libs
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/gfx/device.h"
#include "host/gfx/recording.h"
#include "match/interface.h"
#include "platform/file/filesys.h"
#include "presentation/interface.h"
#include "scene/core/sgr.h"
#include "shell/boot/boot.h"
#include "shell/boot/mainloop.h"
#include "shell/tasks/gametask.h"
#include "shell/tasks/matchsetup.h"
#include "shell/tasks/tasks.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720;

bool g_recording = false;
host::gfx::RecordingScript g_script;
MatchTask* g_task = nullptr;
int32_t g_moment = -1;  // 0 kick-off, 1 open play: the moment the match stands at

// Boots the game once and enters the match with its task; false when the sample data is not there, the
// game does not start or (for the software renderer) no offscreen device could be made.
bool enterMatch() {
  static bool tried = false, ready = false;
  if (tried) return ready;
  tried = true;
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  setenv("ZEVO_REGISTRY", "/tmp/zevo_bench_registry.ini", 0);
  setenv("ZEVO_DOCUMENTS", "/tmp/zevo_bench_documents", 0);
  static char lockFolder[] = "/tmp/zevo_bench_lock.XXXXXX";
  if (mkdtemp(lockFolder) == nullptr) {
    std::fprintf(stderr, "bench_frame: no private lock folder could be made\n");
    return false;
  }
  setenv("XDG_RUNTIME_DIR", lockFolder, 1);
  setdirectory(ZEVO_GAME_DIR);
  if (g_recording) host::gfx::use_recording(&g_script);
  static const char* const kArguments[] = {"-SIMRAND_SEED=1", "-DO_NOT_CREATE_SAVE_FOLDER=1", "-STANDIN_FE_FRAMES=1",
                                           "-AUDIO=0", "-SGR_DISABLE_PERFORMANCE_STATS=1", "-GFX_OFFSCREEN=1"};
  SHELL_setArguments(g_recording ? 5 : 6, kArguments);
  if (!GAME_startUp()) {
    std::fprintf(stderr, "bench_frame: the game did not start on the sample data in %s (see above)\n", ZEVO_GAME_DIR);
    return false;
  }
  const host::gfx::Backend wanted = g_recording ? host::gfx::Backend::Recording : host::gfx::Backend::GlOffscreen;
  if (host::gfx::backend() != wanted) {
    std::fprintf(stderr, "bench_frame: no %s device\n", g_recording ? "recording" : "offscreen OpenGL 3.3");
    return false;
  }
  FE_enter();
  FE_run();
  FE_leave();
  BE_enter();
  BE_startPeriod();
  SGR_setVideoMode(static_cast<float>(kWidth), static_cast<float>(kHeight), 32, 32, 24, 1);
  SGR_resetViewportsToScreen();
  static TaskTiming timing;
  BE_makeTiming(&timing);
  static MatchTask task(timing);
  task.freeRun = true;
  task.Enter();
  g_task = &task;
  ready = true;
  return true;
}

// One pass of the match task, as the main loop runs it: a step of the match, then its frame.
void stepAndDraw() {
  g_task->BeginStep();
  g_task->SimStep();
  g_task->PreRender();
  g_task->Render();
  g_task->PostRender();
  if (g_recording) g_script.ClearLog();
}

// The match task's frame alone: the moment drawn again.
void draw() {
  g_task->PreRender();
  g_task->Render();
}

// Steps the match to the moment; false (with a message) when it does not come.
bool reach(int32_t moment) {
  if (g_moment >= moment) return true;
  constexpr int32_t kMaxPasses = 60000, kSettledTicks = 150;
  for (int32_t pass = 0; pass < kMaxPasses; ++pass) {
    const bool there = moment == 0 ? g_aiEngine.gameState == AI_GS_KICKOFF && !NIS_isPlaying() && pass > 0
                                   : g_aiEngine.gameState == AI_GS_IN_PLAY &&
                                         g_aiEngine.matchTick - g_aiEngine.stateChangeTick >= kSettledTicks;
    if (there) {
      g_moment = moment;
      return true;
    }
    stepAndDraw();
  }
  std::fprintf(stderr, "bench_frame: the %s did not come in %d passes (state %d)\n",
               moment == 0 ? "kick-off" : "open play", kMaxPasses, g_aiEngine.gameState);
  return false;
}

bool isTriangles(uint32_t type) { return type >= 4 && type <= 6; }  // list, strip, fan

void BM_Frame(benchmark::State& state) {
  const int32_t moment = static_cast<int32_t>(state.range(0));
  if (!enterMatch() || !reach(moment)) {
    state.SkipWithError("the match could not be reached");
    return;
  }
  for (int i = 0; i < 30; ++i) draw();  // warmed up: caches, buffers and the renderer's queue
  if (g_recording) {
    // One frame's draws, from the device's log.
    g_script.ClearLog();
    draw();
    double calls = 0, triangles = 0;
    for (const host::gfx::RecordedCall& c : g_script.Log()) {
      uint32_t primitives = 0;
      switch (c.op) {
        case host::gfx::Op::DrawPrimitive: primitives = c.args[2]; break;
        case host::gfx::Op::DrawIndexedPrimitive: primitives = c.args[4]; break;
        case host::gfx::Op::DrawPrimitiveUP: primitives = c.args[1]; break;
        case host::gfx::Op::DrawIndexedPrimitiveUP: primitives = c.args[3]; break;
        default: continue;
      }
      calls += 1;
      if (isTriangles(c.args[0])) triangles += primitives;
    }
    state.counters["draw_calls"] = calls;
    state.counters["triangles"] = triangles;
  }
  for (auto _ : state) {
    draw();
    if (g_recording) g_script.ClearLog();
  }
  state.counters["goal_ms"] = g_recording ? 3 : 50;
  state.counters["state"] = g_aiEngine.gameState;
  state.SetLabel(std::to_string(kWidth) + "x" + std::to_string(kHeight) + (g_recording ? " recording device" : " llvmpipe"));
}

int run(int argc, char** argv, bool recording) {
  g_recording = recording;
  benchmark::RegisterBenchmark(recording ? "BM_FrameCpu/kickoff" : "BM_Frame/kickoff", BM_Frame)
      ->Arg(0)
      ->Unit(benchmark::kMillisecond)
      ->MinTime(recording ? 1.0 : 3.0);
  benchmark::RegisterBenchmark(recording ? "BM_FrameCpu/open_play" : "BM_Frame/open_play", BM_Frame)
      ->Arg(1)
      ->Unit(benchmark::kMillisecond)
      ->MinTime(recording ? 1.0 : 3.0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The game's exit list would tear down what the benchmarks still hold: leave at once.
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("LP_NUM_THREADS", "3", 0);
  const char* only = std::getenv("ZEVO_FRAME_DEVICE");
  if (only != nullptr) return run(argc, argv, std::strcmp(only, "recording") == 0);
  std::fflush(stdout);
  const pid_t child = fork();
  if (child < 0) {
    std::perror("bench_frame: fork");
    return 1;
  }
  if (child == 0) return run(argc, argv, true);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "bench_frame: the recording device's run failed\n");
  return run(argc, argv, false);
}
