// The tick's body-ball pass, CONTACT_updateBallContacts, with all 22 players standing around the ball
// (within 90 of it, in the skeleton's bind pose) while it rolls, bounces or flies through them. Each
// iteration starts one of 24 fixed flights among them and steps it a tick (not timed), then times the
// pass: every player's reach test, the capsule sweeps of those near enough, and a deflection when one
// meets it. Goal: under 20 microseconds a tick on one core.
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
#include "testkit/body_skeleton.h"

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
  testkit::setBodyBindPose();
  // Two rings around the centre spot, each player facing a different way.
  for (int side = 0; side < 2; ++side)
    for (int i = 0; i < 11; ++i) {
      AiPlayer* p = TEAM_getPlayer(side, i);
      const float a = static_cast<float>(side * 11 + i) / 22.0f * 6.28318530718f;
      const float r = side == 0 ? 40.0f : 85.0f;
      p->actor->position = {std::sin(a) * r, 0.0f, std::cos(a) * r};
      p->actor->velocity = {0.0f, 0.0f, 0.0f};
      p->actor->heading = 0.07f * static_cast<float>(i + side * 3);
    }
  CONTACT_matchStart();
  for (int i = 0; i < 24; ++i) {
    const float h = 0.29f * static_cast<float>(i) * 6.28318530718f;
    const float speed = 3.0f + static_cast<float>(i % 6) * 6.0f;
    const float vy = i % 4 == 3 ? 6.0f : 0.0f;
    const Vec3 from{std::sin(h) * -100.0f, i % 4 == 3 ? 20.0f : 0.0f, std::cos(h) * -100.0f};
    g_flights.push_back({from, {std::sin(h) * speed, vy, std::cos(h) * speed}});
  }
}

void BM_BodyBallPass(benchmark::State& state) {
  setUp();
  size_t i = 0;
  int64_t touches = 0;
  for (auto _ : state) {
    const Flight& f = g_flights[i++ % g_flights.size()];
    BALL_placeAt(&f.from, false);
    BALL_startFlight(&g_ballSim.ring, f.velocity.x, f.velocity.y, f.velocity.z, 0.0f, 0.0f, -1, BALL_NO_HEADING);
    // Part way to the players so that some of the passes meet a body.
    for (int t = 0; t < 4; ++t) {
      ++g_aiEngine.matchTick;
      BALL_update(1);
    }
    const auto start = std::chrono::steady_clock::now();
    const bool touched = CONTACT_updateBallContacts();
    const auto end = std::chrono::steady_clock::now();
    touches += touched ? 1 : 0;
    benchmark::DoNotOptimize(touched);
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  state.counters["touched"] = benchmark::Counter(static_cast<double>(touches), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_BodyBallPass)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
