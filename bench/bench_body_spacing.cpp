// The think pass of the tick for all 22 players: each one's separation from the other bodies and then
// his obstacle pass, as TEAM_runPlayerThink runs them. The players crowd a corner of the pitch (some in
// touch with each other, some running, a few off the pitch beside a board of the collision mesh and
// in a goal) so that every branch is taken: neighbours found and pushed, sidestep and bump tests, the
// net panels and the mesh's edges. Each iteration puts the bodies back (not timed) and times one pass
// of both teams. Goal: under 15 microseconds a tick on one core.
// bench-deps: zevo_sim testkit_base
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "ai/defence/interface.h"
#include "bench/match_setup.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/players/players.h"
#include "testkit/body_skeleton.h"
#include "testkit/collision_writer.h"

namespace {

struct Body {
  Vec3 position, velocity;
  float heading;
};
std::vector<Body> g_bodies;

void setUp() {
  static bool done = false;
  if (done) return;
  done = true;
  bench::SetUpBallAndPitch();
  bench::MakeTeams();
  testkit::setBodyBindPose();
  const FieldGeometry& f = g_fieldGeometry;
  // Boards along both touch lines and behind both goals, as a stadium's mesh has them.
  const float w = f.halfWidth, l = f.halfLength;
  const std::vector<uint8_t> image = testkit::writeCollisionFile({
      testkit::collisionBox({w + 150.0f, 0.0f, -l}, {w + 170.0f, 30.0f, l}),
      testkit::collisionBox({-w - 170.0f, 0.0f, -l}, {-w - 150.0f, 30.0f, l}),
      testkit::collisionBox({-w, 0.0f, l + 230.0f}, {w, 30.0f, l + 250.0f}),
      testkit::collisionBox({-w, 0.0f, -l - 250.0f}, {w, 30.0f, -l - 230.0f}),
  });
  FIELD_loadCollisionImage(image.data(), image.size());
  SPACING_resetAll();
  ENV_buildStaticSegments();
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  g_ballSim.livePos = {w - 300.0f, 0.0f, l - 400.0f};
  for (int side = 0; side < 2; ++side)
    for (int i = 0; i < TEAM_PLAYERS; ++i) {
      AiPlayer* p = TEAM_getPlayer(side, i);
      p->playerCollision = true;
      p->actor->locomotionOn = 1;
      const int k = side * TEAM_PLAYERS + i;
      const float a = static_cast<float>(k) * 0.37f * 6.28318530718f;
      Body b;
      if (k % 7 == 3) {
        b.position = {w + 120.0f, 0.0f, -400.0f + 60.0f * static_cast<float>(k)};  // beside a board
      } else if (k % 7 == 5) {
        b.position = {40.0f * static_cast<float>(k % 3) - 40.0f, 0.0f, l + 60.0f};  // in a goal
      } else {
        b.position = {w - 300.0f + std::sin(a) * 25.0f * static_cast<float>(k % 5),
                      0.0f, l - 400.0f + std::cos(a) * 25.0f * static_cast<float>(k % 5)};
      }
      const float speed = static_cast<float>(k % 4) * 2.5f;
      b.velocity = {std::sin(a) * speed, 0.0f, std::cos(a) * speed};
      b.heading = std::atan2(b.velocity.x, b.velocity.z) / 6.28318530718f;
      g_bodies.push_back(b);
    }
}

void place() {
  for (int side = 0; side < 2; ++side)
    for (int i = 0; i < TEAM_PLAYERS; ++i) {
      AiPlayer* p = TEAM_getPlayer(side, i);
      const Body& b = g_bodies[static_cast<size_t>(side * TEAM_PLAYERS + i)];
      p->actor->position = b.position;
      p->actor->velocity = b.velocity;
      p->actor->heading = b.heading;
      p->actionState.state = ACTIONSTATE_PLAY;
    }
}

void BM_BodySpacingPass(benchmark::State& state) {
  setUp();
  for (auto _ : state) {
    place();
    // Every pass runs (none skipped for a far neighbour seen a few ticks ago).
    g_aiEngine.matchTick += 10;
    const auto start = std::chrono::steady_clock::now();
    for (int side = 0; side < 2; ++side)
      for (int i = 0; i < TEAM_PLAYERS; ++i) {
        AiPlayer* p = TEAM_getPlayer(side, i);
        PLAYER_separateFromOthers(p);
        ENV_collidePlayer(p);
      }
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}
BENCHMARK(BM_BodySpacingPass)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
