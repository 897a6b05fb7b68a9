// The goalkeeper's reaction to a kick at goal: GK_reactToKick over 50 fixed shots (low and high, at the
// posts, wide, over the bar, chips) against a full save table spread round the keeper. Each iteration
// kicks one shot (not timed) and times the reaction: the judgement, the marking pass, the per-tick search
// and the steered re-launch. Goal: under 150 microseconds a reaction on one core.
// bench-deps: zevo_sim
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "ai/defence/interface.h"
#include "foundation/tunables/mirelin.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/determinism/random.h"
#include "match/players/players.h"
#include "match/squads/team_sheet.h"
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
  Mirelin& db = Mirelin::Instance();
  alignas(8) static char block[Mirelin::GlobalBlockBytes()];
  if (!db.IsInitialised()) db.InitInPlace(Mirelin::kGlobalMaxKeys, block, sizeof block, nullptr, 0, nullptr);
  const std::pair<const char*, float> floats[] = {
      {"BALL_GRAVITY", -0.2f},          {"BALL_AIR_RESISTANCE_XZ", 0.005f},     {"BALL_AIR_RESISTANCE_Y", 0.004f},
      {"BUMPY_GROUND_MAX_VEL_UP", 0.5f}, {"BUMPY_GROUND_MIN_XZ_VEL", 2.0f},     {"BALL_BOUNCE_COEFF_XZ", 0.8f},
      {"BALL_ROLLING_COEFF", 0.985f},   {"BALL_BOUNCE_DAMPING", 4.0f},          {"BALL_L_BOUNCE_DAMPING", 0.5f},
      {"BALL_NL_BOUNCE_DAMPING_SPEED", 3.0f}, {"SHOT_BEST_CONTACT_RANGE_RATE", 0.1f},
      {"PRETTY_PASS_INC_Y_VELOCITY", 0.25f}, {"PRETTY_PASS_MAX_Y_VELOCITY", 10.0f},
  };
  for (const auto& kv : floats) db.SetFloat(kv.first, kv.second);
  db.SetInt("REBUILD_BALL_TABLES", 1);
  FIELD_init(3600.0f, 5600.0f, -1, 0);
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  g_aiEngine.teamSide[1] = 1;
  SIMRAND_seed(1);
  BALL_calculateTables();
  for (int side = 0; side < 2; ++side) {
    TeamSheet* sheet = TEAMSHEET_get(side);
    sheet->playerCount = 11;
    for (int i = 0; i < 11; ++i) {
      sheet->players[i].playerId = 100 * (side + 1) + i;
      sheet->players[i].slot = i;
    }
  }
  AI_createTeams();
  for (int side = 0; side < 2; ++side) {
    TEAM_setupFromSheet(side, 11);
    TEAM_setSide(side, side);
  }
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
