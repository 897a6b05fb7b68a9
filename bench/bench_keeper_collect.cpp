// One goalkeeper's collection planning: GK_planCollect from his play state over 24 fixed flights into
// his area (rolling balls, driven balls and crosses from the wings), the keeper placed on his line. Each
// iteration starts one flight and predicts it (not timed), clears his record, then times the planning:
// the scan of the predicted flight and the 85 collection moves tried at each tick.
// Goal: under 25 microseconds a tick on one core.
// bench-deps: zevo_sim
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "ai/defence/interface.h"
#include "bench/match_setup.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/players/players.h"

namespace {

struct Flight {
  Vec3 from, velocity;
};
std::vector<Flight> g_flights;
AiPlayer* g_keeper = nullptr;

void setUp() {
  static bool done = false;
  if (done) return;
  done = true;
  bench::SetUpBallAndPitch();
  bench::MakeTeams();
  Mirelin::Instance().SetInt("CHARGE_STRIP_BOX_WIDTH", 75);
  Mirelin::Instance().SetInt("CHARGE_STRIP_BOX_LENGTH", 45);
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  g_keeper = TEAM_getPlayer(0, 0);
  g_keeper->role = 0;
  g_keeper->team->goalkeeper = g_keeper;
  g_keeper->actor->position = {0.0f, 0.0f, -2700.0f};
  g_keeper->actor->maxSpeed = 9.5f;
  for (int side = 0; side < 2; ++side)
    for (int i = side == 0 ? 1 : 0; i < 11; ++i)
      TEAM_getPlayer(side, i)->actor->position = {-1500.0f + 300.0f * static_cast<float>(i), 0.0f,
                                                  side == 0 ? -800.0f : -1600.0f};
  for (int i = 0; i < 24; ++i) {
    const float x0 = -1400.0f + 2800.0f * static_cast<float>(i % 6) / 5.0f;
    const float z0 = -1500.0f - 100.0f * static_cast<float>(i / 6);
    // Aimed at a point in the goal area, rolling, driven or lofted.
    const float tx = -300.0f + 120.0f * static_cast<float>(i % 5), tz = -2550.0f;
    const float d = std::hypot(tx - x0, tz - z0);
    const float speed = 10.0f + static_cast<float>(i % 4) * 4.0f;
    const float vy = i % 3 == 0 ? 8.0f : i % 3 == 1 ? 3.0f : 0.0f;
    g_flights.push_back({{x0, 6.75f, z0}, {(tx - x0) / d * speed, vy, (tz - z0) / d * speed}});
  }
}

void BM_KeeperPlanCollect(benchmark::State& state) {
  setUp();
  size_t i = 0;
  for (auto _ : state) {
    const Flight& f = g_flights[i % g_flights.size()];
    BALL_placeAt(&f.from, false);
    BALL_startFlight(&g_ballSim.ring, f.velocity.x, f.velocity.y, f.velocity.z, 0.0f, 0.0f, -1, BALL_NO_HEADING);
    Vec3 ahead{};
    BALL_getFuturePos(120, true, &ahead);
    GK_resetAll();
    const auto start = std::chrono::steady_clock::now();
    GK_planCollect(g_keeper, 1);
    const auto end = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(GK_getCollectPlanned(g_keeper));
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    ++i;
  }
}
BENCHMARK(BM_KeeperPlanCollect)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
