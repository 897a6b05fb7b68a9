// The direct free kick's FINESSE solve: the search for the lowest flight over a wall of four 10 yards
// out, each trial predicted on a copy of the ball, from 24 spots 18 to 35 yards from goal at curves
// across the "SHORT" range. Aimed at under 2 ms a solve (a taker solves twice when he decides).
// bench-deps: zevo_sim
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "ai/actions/interface.h"
#include "ai/kicks/interface.h"
#include "ai/kicks/setpieces/freekick.h"
#include "bench/match_setup.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/core/maths.h"
#include "match/players/players.h"
#include "match/setpieces/restart.h"

namespace {

struct Spot {
  Vec3 ball;
  float curve;
};
std::vector<Spot> g_spots;

void setUp() {
  static bool done = false;
  if (done) return;
  done = true;
  bench::SetUpBallAndPitch();
  Mirelin& db = Mirelin::Instance();
  db.SetFloat("MAX_BALL_VELOCITY_XZ", 32.0f);
  db.SetFloat("MAX_BALL_VELOCITY_Y", 20.0f);
  BALL_calculateTables();
  BALL_loadPhysicsTunables();
  bench::MakeTeams();
  // Team 0 attacks the goal at z = +2800.
  for (int i = 0; i < 24; ++i) {
    const float yards = 18.0f + 17.0f * static_cast<float>(i % 6) / 5.0f;
    const float x = -500.0f + 1000.0f * static_cast<float>(i / 6) / 3.0f;
    g_spots.push_back({{x, 0.0f, 2800.0f - yards * 48.0f}, 0.02f + 0.18f * static_cast<float>(i % 4) / 3.0f});
  }
}

// The taker's scratch for a FINESSE shot at the far corner from the spot, and the wall across the line
// from the ball to the goal centre 10 yards out.
void prepare(AiPlayer* taker, const Spot& s) {
  BALL_placeAt(&s.ball, false);
  taker->actor->position = {s.ball.x, 0.0f, s.ball.z - 24.0f};
  taker->actionState.state = ACTIONSTATE_FREEKICK_TAKER;
  std::memset(taker->scratch, 0, sizeof taker->scratch);
  FreeKickScratch* k = FREEKICK_view(taker);
  k->shotStyle = FREEKICK_STYLE_FINESSE;
  k->kickType = FREEKICK_TYPE_SHORT;
  k->curve = s.curve;
  k->shared.footFlag = 1;
  k->spinRoll = 0.005f;
  k->powerBandLow = k->powerBandHigh = 0.5f;
  k->aimPoint = {s.ball.x > 0.0f ? -180.0f : 180.0f, 120.0f, 2800.0f};
  const Vec3 goal{0.0f, 0.0f, 2800.0f};
  const float h = MATH_atan2(goal.x - s.ball.x, goal.z - s.ball.z);
  Vec3 centre{};
  MATH_pointAtHeading(&s.ball, 480.0f, h, &centre);
  MATH_pointAtHeading(&centre, 60.0f, h + 0.25f, &g_setPieceRestart.wall[2]);
  MATH_pointAtHeading(&centre, -60.0f, h + 0.25f, &g_setPieceRestart.wall[3]);
  g_aiEngine.engineFlags |= AI_EF_RESTART_PAIRED;
}

void BM_FinesseSolve(benchmark::State& state) {
  setUp();
  AiPlayer* taker = TEAM_getPlayer(0, 9);
  size_t i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    prepare(taker, g_spots[i++ % g_spots.size()]);
    state.ResumeTiming();
    Vec3 v{};
    DFK_solveStrike(taker, 0.5f, &v, false);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_FinesseSolve)->Unit(benchmark::kMicrosecond);

}  // namespace
