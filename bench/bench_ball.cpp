// The ball's flight prediction: one kick predicted over the whole 480-tick ring per iteration, with
// bounces, rolling, hops and the collision step without players.
// bench-deps: zevo_sim
#include <benchmark/benchmark.h>

#include "foundation/tunables/mirelin.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/ball/field.h"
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
  };
  for (const auto& kv : floats) db.SetFloat(kv.first, kv.second);
  FIELD_init(3600.0f, 5600.0f, 0, 0);
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  SIMRAND_seed(1);
  BALL_calculateTables();
}

void BM_PredictFullRing(benchmark::State& state) {
  setUp();
  const Vec3 spot = {-400.0f, 0.0f, -1200.0f};
  int i = 0;
  for (auto _ : state) {
    BALL_placeAt(&spot, false);
    const float vy = 4.0f + static_cast<float>(i++ & 7) * 0.5f;
    BALL_startFlight(&g_ballSim.ring, 2.0f, vy, 14.0f, 0.01f, 0.2f, BALL_RING_SIZE, BALL_NO_HEADING);
    benchmark::DoNotOptimize(g_ballSim.ring.aheadCount);
  }
}
BENCHMARK(BM_PredictFullRing);

}  // namespace
