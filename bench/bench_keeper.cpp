// The goalkeeper's reaction to a kick at goal: GK_reactToKick over 50 fixed shots (low and high, at the
// posts, wide, over the bar, chips) against a full save table spread round the keeper. Each iteration
// kicks one shot (not timed) and times the reaction: the judgement, the marking pass, the per-tick search
// and the steered re-launch. Goal: under 150 microseconds a reaction on one core.
// bench-deps: zevo_sim
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "ai/defence/interface.h"
#include "bench/match_setup.h"
#include "match/ball/ball.h"
#include "match/players/players.h"
#include "testkit/savetable_writer.h"

namespace {

struct Shot {
  Vec3 from, velocity;
};
std::vector<Shot> g_shots;

void setUp() {
  static bool done = false;
  if (done) return;
  done = true;
  bench::SetUpBallAndPitch();
  bench::MakeTeams();
  TEAM_getPlayer(0, 0)->actor->position = {0.0f, 0.0f, -2780.0f};
  // Saves spread round a keeper facing the pitch: headings to either side, near and far, low and high.
  std::vector<std::vector<testkit::SaveTableRecord>> groups(SAVE_GROUPS);
  for (int g = 0; g < SAVE_GROUPS; ++g) {
    for (int i = 0; i < SaveGroupCounts[g]; ++i) {
      testkit::SaveTableRecord r;
      r.contactHeading = r.endHeading = -0.3f + 0.6f * static_cast<float>((i * 37 + g * 11) % 101) / 100.0f;
      r.contactDistance = r.endDistance = 20.0f + static_cast<float>((i * 53 + g * 7) % 240);
      r.contactHeight = 6.0f + static_cast<float>((i * 29 + g * 3) % 220);
      r.kind = static_cast<uint8_t>(i % 3 == 0 ? 1 : i % 7 == 0 ? 2 : 0);
      r.sequence = static_cast<uint16_t>(24 + (i + g) % 200);
      groups[g].push_back(r);
    }
  }
  const std::vector<uint8_t> image = testkit::saveTableImage(groups, SaveGroupCounts, SAVE_GROUPS, {});
  GK_installSaveTable(image.data(), image.size(), nullptr, 0);
  GK_resetAll();
  // 50 shots from the edge of the area and beyond at the goal at z = -2800.
  for (int i = 0; i < 50; ++i) {
    const float x0 = -600.0f + 1200.0f * static_cast<float>(i % 10) / 9.0f;
    const float z0 = -2800.0f + 500.0f + 150.0f * static_cast<float>(i / 10);
    const float aimX = -300.0f + 600.0f * static_cast<float>((i * 7) % 11) / 10.0f;  // posts and wide
    const float speed = 16.0f + static_cast<float>(i % 5) * 3.0f;
    const float dx = aimX - x0, dz = -2800.0f - z0, d = std::sqrt(dx * dx + dz * dz);
    const float vy = i % 6 == 5 ? 9.0f : static_cast<float>(i % 4) * 1.5f;  // chips, lofted and low
    g_shots.push_back({{x0, 0.0f, z0}, {dx / d * speed, vy, dz / d * speed}});
  }
}

void BM_ReactToKick(benchmark::State& state) {
  setUp();
  AiPlayer* kicker = TEAM_getPlayer(1, 9);
  size_t i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const Shot& s = g_shots[i++ % g_shots.size()];
    kicker->actor->position = s.from;
    BALL_placeAt(&s.from, false);
    BALL_startFlight(&g_ballSim.ring, s.velocity.x, s.velocity.y, s.velocity.z, 0.0f, 0.0f, -1, BALL_NO_HEADING);
    g_ballSim.lastToucher = g_ballSim.kicker = kicker;
    state.ResumeTiming();
    GK_reactToKick(kicker, 0.0f, GK_KICK_SHOT, 0.0f, 1.0f);
    benchmark::DoNotOptimize(g_goalkeepers.records[0].contactTick);
  }
}
BENCHMARK(BM_ReactToKick)->Unit(benchmark::kMicrosecond);

}  // namespace
