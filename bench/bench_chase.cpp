// The ball chase's first-to-ball search: CHASE_firstToBallSearch with a limit of 150 over 40 fixed
// flights (ground passes, driven and lofted balls, a slow roll) with both teams spread over the pitch,
// each player moving. Each iteration starts one flight and predicts it (not timed), then times one
// team's search: the scan of the prediction, the three candidates' interceptions and the record.
// Goal: under 8 microseconds a search on one core.
// bench-deps: zevo_sim
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "ai/defence/interface.h"
#include "bench/match_setup.h"
#include "match/ball/ball.h"
#include "match/players/players.h"

namespace {

struct Flight {
  Vec3 from, velocity;
};
std::vector<Flight> g_flights;

void setUp() {
  static bool done = false;
  if (done) return;
  done = true;
  bench::SetUpBallAndPitch();
  bench::MakeTeams();
  for (int side = 0; side < 2; ++side) {
    // A spread over the side's half and the middle, running at a few speeds in a few directions.
    for (int i = 0; i < 11; ++i) {
      AiPlayer* p = TEAM_getPlayer(side, i);
      const float own = side == 0 ? -1.0f : 1.0f;
      p->actor->position = {-1500.0f + 300.0f * static_cast<float>(i), 0.0f,
                            own * (2700.0f - 240.0f * static_cast<float>(i))};
      const float h = 0.13f * static_cast<float>(i + side * 5) * 6.28318530718f;
      const float speed = static_cast<float>((i * 3 + side) % 7);
      p->actor->velocity = {std::sin(h) * speed, 0.0f, std::cos(h) * speed};
      p->actor->heading = 0.1f * static_cast<float>(i);
    }
  }
  CHASE_matchStart();
  CHASE_init();
  for (int i = 0; i < 40; ++i) {
    const float x0 = -1200.0f + 2400.0f * static_cast<float>(i % 8) / 7.0f;
    const float z0 = -1500.0f + 3000.0f * static_cast<float>(i / 8) / 4.0f;
    const float h = 0.37f * static_cast<float>(i) * 6.28318530718f;
    const float speed = 2.0f + static_cast<float>(i % 6) * 3.0f;
    const float vy = i % 5 == 4 ? 12.0f : i % 3 == 0 ? 4.0f : 0.0f;  // lofted, driven and along the ground
    g_flights.push_back({{x0, 0.0f, z0}, {std::sin(h) * speed, vy, std::cos(h) * speed}});
  }
}

// The search alone is timed (manual time): starting and predicting a flight costs more than it does.
void BM_FirstToBallSearch(benchmark::State& state) {
  setUp();
  size_t i = 0;
  for (auto _ : state) {
    const Flight& f = g_flights[i % g_flights.size()];
    BALL_placeAt(&f.from, false);
    BALL_startFlight(&g_ballSim.ring, f.velocity.x, f.velocity.y, f.velocity.z, 0.0f, 0.0f, -1, BALL_NO_HEADING);
    Vec3 ahead{};
    BALL_getFuturePos(200, true, &ahead);
    float tick = 0.0f;
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(CHASE_firstToBallSearch(static_cast<int32_t>(i & 1), 150.0f, 5.0f, &tick, nullptr,
                                                     nullptr, false));
    const auto end = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(tick);
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    ++i;
  }
}
BENCHMARK(BM_FirstToBallSearch)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
