// The pass evaluator on eleven against eleven: Begin, ChooseReceiver and ComputeTarget for a ground
// pass and for a through ball, from the ball carrier in the middle of his half with his team-mates and
// the opponents spread over the pitch, running in a few directions. Goal: each under 50 microseconds.
// bench-deps: zevo_sim
#include <benchmark/benchmark.h>

#include <cmath>

#include "ai/kicks/interface.h"
#include "ai/kicks/passing/pass_types.h"
#include "bench/match_setup.h"
#include "match/ball/ball.h"
#include "match/players/players.h"

namespace {

AiPlayer* g_carrier = nullptr;

void setUp() {
  static bool done = false;
  if (done) return;
  done = true;
  bench::SetUpBallAndPitch();
  bench::MakeTeams();
  PassTypeTable::Init();
  for (int side = 0; side < 2; ++side) {
    for (int i = 0; i < 11; ++i) {
      AiPlayer* p = TEAM_getPlayer(side, i);
      const float own = side == 0 ? -1.0f : 1.0f;
      // Team 0 spread from its goal into the opponents' half, team 1 in between them.
      p->actor->position = {-1400.0f + 280.0f * static_cast<float>(i), 0.0f,
                            own * (2500.0f - 420.0f * static_cast<float>(i)) + (side == 1 ? 150.0f : 0.0f)};
      const float h = 0.13f * static_cast<float>(i + side * 5) * 6.28318530718f;
      const float speed = static_cast<float>((i * 3 + side) % 7);
      p->actor->velocity = {std::sin(h) * speed, 0.0f, std::cos(h) * speed};
      p->actor->heading = side == 0 ? 0.05f * static_cast<float>(i % 3) : 0.5f;
    }
  }
  g_carrier = TEAM_getPlayer(0, 5);
  g_carrier->actor->position = {100.0f, 0.0f, -400.0f};
  g_ballSim.livePos = {100.0f, 0.0f, -380.0f};
}

void evaluate(benchmark::State& state, int32_t kind) {
  setUp();
  PassEvaluator* e = PassEvaluator::ForTeam(0);
  int32_t n = 0;
  for (auto _ : state) {
    // A few aims up the pitch in turn.
    const float aim = -0.06f + 0.03f * static_cast<float>(n++ % 5);
    e->Begin(kind, g_carrier, aim, 0.5f, 0);
    AiPlayer* fallback = nullptr;
    AiPlayer* r = e->ChooseReceiver(&fallback);
    Vec3 target{};
    int32_t ticks = 0;
    e->ComputeTarget(&target, &ticks, nullptr, aim, 0);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(target);
    benchmark::DoNotOptimize(ticks);
  }
}

void BM_GroundPass(benchmark::State& state) { evaluate(state, PASS_GROUND); }
void BM_ThroughBall(benchmark::State& state) { evaluate(state, PASS_THROUGH); }

}  // namespace

BENCHMARK(BM_GroundPass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ThroughBall)->Unit(benchmark::kMicrosecond);
