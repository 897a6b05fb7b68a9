// The ball kicks: a launched kick with its prediction over the flight time and the re-aim when it
// misses, the exact launch's search, and the closed forms the passes solve with (the time to an apex
// and the times to a height).
// bench-deps: zevo_sim
#include <benchmark/benchmark.h>

#include "ai/kicks/interface.h"
#include "foundation/tunables/mirelin.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/determinism/random.h"

namespace {

void setUp() {
  static bool done = false;
  if (done) return;
  done = true;
  Mirelin& db = Mirelin::Instance();
  alignas(8) static char block[Mirelin::GlobalBlockBytes()];
  if (!db.IsInitialised()) db.InitInPlace(Mirelin::kGlobalMaxKeys, block, sizeof block, nullptr, 0, nullptr);
  const std::pair<const char*, float> floats[] = {
      {"BALL_GRAVITY", -0.2f},          {"BALL_AIR_RESISTANCE_XZ", 0.005f},     {"BALL_AIR_RESISTANCE_Y", 0.004f},
      {"BUMPY_GROUND_MAX_VEL_UP", 0.5f}, {"BUMPY_GROUND_MIN_XZ_VEL", 2.0f},     {"BALL_BOUNCE_COEFF_XZ", 0.8f},
      {"BALL_ROLLING_COEFF", 0.985f},   {"BALL_BOUNCE_DAMPING", 4.0f},          {"BALL_L_BOUNCE_DAMPING", 0.5f},
      {"BALL_NL_BOUNCE_DAMPING_SPEED", 3.0f}, {"SHOT_BEST_CONTACT_RANGE_RATE", 0.1f},
      {"PRETTY_PASS_INC_Y_VELOCITY", 0.25f}, {"PRETTY_PASS_MAX_Y_VELOCITY", 10.0f},
      {"MAX_BALL_VELOCITY_XZ", 32.0f},  {"MAX_BALL_VELOCITY_Y", 20.0f},         {"AUTO_BACKSPIN_MULTIPLIER", 0.5f},
  };
  for (const auto& kv : floats) db.SetFloat(kv.first, kv.second);
  db.SetInt("REBUILD_BALL_TABLES", 1);
  FIELD_init(3600.0f, 5600.0f, 0, 0);
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  SIMRAND_seed(1);
  BALL_calculateTables();
}

void BM_LaunchKickWithPrediction(benchmark::State& state) {
  setUp();
  const Vec3 spot = {-400.0f, 0.0f, -1200.0f};
  int i = 0;
  for (auto _ : state) {
    BALL_placeAt(&spot, false);
    const Vec3 target{200.0f + static_cast<float>(i & 7) * 40.0f, 0.0f, 400.0f};
    BALL_launchKick(nullptr, &target, 50 + (i++ & 15), 0.02f, 1, false, true);
    benchmark::DoNotOptimize(g_ballSim.ring.aheadCount);
  }
}
BENCHMARK(BM_LaunchKickWithPrediction);

void BM_SolveExactLaunch(benchmark::State& state) {
  setUp();
  const Vec3 from = {-400.0f, 0.0f, -1200.0f};
  int i = 0;
  for (auto _ : state) {
    const Vec3 target{200.0f + static_cast<float>(i & 7) * 40.0f, 0.0f, 400.0f};
    Vec3 v{};
    benchmark::DoNotOptimize(BALL_solveExactLaunch(&from, &target, 40 + (i++ & 31), &v));
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_SolveExactLaunch);

void BM_FlightTimeOverApex(benchmark::State& state) {
  setUp();
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(BALL_flightTimeOverApex(0.0f, 100.0f + static_cast<float>(i++ & 63), 20.0f));
  }
}
BENCHMARK(BM_FlightTimeOverApex);

}  // namespace
