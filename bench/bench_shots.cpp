// The shot at ball contact: SHOT_take over 40 fixed shots from the area and beyond (straight, angled,
// first time), each prepared untimed (the press and the release of the side's shot state) and timed
// from the contact roll to the launch, the keeper's reaction and the statistics. The keeper's save
// table is empty, so his reaction is the judgement without a planned save.
// bench-deps: zevo_sim
#include <benchmark/benchmark.h>

#include <vector>

#include "ai/defence/interface.h"
#include "ai/kicks/interface.h"
#include "bench/match_setup.h"
#include "match/ball/ball.h"
#include "match/players/players.h"

namespace {

struct ShotSpot {
  Vec3 from;
  float heading;
  bool firstTime;
};
std::vector<ShotSpot> g_spots;

void setUp() {
  static bool done = false;
  if (done) return;
  done = true;
  bench::SetUpBallAndPitch();
  bench::MakeTeams();
  TEAM_getPlayer(0, 0)->actor->position = {0.0f, 0.0f, -2780.0f};
  GK_resetAll();
  // Team 1 attacks the goal at z = -2800 (heading 0.5).
  for (int i = 0; i < 40; ++i) {
    const float x = -700.0f + 1400.0f * static_cast<float>(i % 8) / 7.0f;
    const float z = -2800.0f + 500.0f + 250.0f * static_cast<float>(i / 8);
    g_spots.push_back({{x, 0.0f, z}, 0.5f + 0.02f * static_cast<float>(i % 5 - 2), i % 3 == 0});
  }
}

void BM_ShotTake(benchmark::State& state) {
  setUp();
  AiPlayer* shooter = TEAM_getPlayer(1, 9);
  TeamShotState* shot = TeamShotState::ForTeam(1);
  size_t i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const ShotSpot& s = g_spots[i++ % g_spots.size()];
    shooter->actor->position = s.from;
    shooter->actor->heading = s.heading;
    BALL_placeAt(&s.from, false);
    shot->BeginPowerUp(shooter, s.heading, false);
    shot->Release(shooter, s.heading, 0.0f, s.firstTime, false, 0.0f);
    state.ResumeTiming();
    benchmark::DoNotOptimize(SHOT_take(shooter, s.heading, s.firstTime ? 0x8 : 0, 0.7f, s.heading, 0));
  }
}
BENCHMARK(BM_ShotTake)->Unit(benchmark::kMicrosecond);

}  // namespace
