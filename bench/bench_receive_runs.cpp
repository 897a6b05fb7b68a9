// The receiver's runs over the sample bank's locomotion group: planning a prescribed run (the four arc
// combinations, the speed profile in a given time and the stride sum; goal under 10 microseconds) and
// one advance of the run onto a rolling ball (the meeting kept up to date and the steering; goal under
// 5 microseconds).
// bench-deps: zevo_game_libs
#include <benchmark/benchmark.h>

#include <cstring>

#include "ai/actions/instances/prescription.h"
#include "ai/actions/instances/targeting.h"
#include "animation/sequence_bank.h"
#include "bench/sample_bank.h"
#include "foundation/tunables/mirelin.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/players/players.h"

namespace {

// Sets up one shared match world on top of the sample bank and times two run operations against
// it. The world finds the bank's locomotion group and prepares the tunables, engine state, field,
// teams and ball physics. Both benchmarks take it from world() and skip with an error when the
// group is null, so the group doubles as the sign that setup finished.
struct RunWorld : bench::SampleBank {
  Animation::MoveGroupSequence* group = nullptr;
  RunWorld() : bench::SampleBank(64) {
    if (bank == nullptr) return;
    Animation::Sequence* s = bank->FindByName("PHASE_MOVEGROUP");
    // The downcast is unchecked, so the kind is tested first; another kind leaves the group null.
    if (s != nullptr && s->GetKind() == 6) group = static_cast<Animation::MoveGroupSequence*>(s);
    Mirelin& t = Mirelin::Instance();
    // Static, because the tunables are initialised inside this block and go on using it after the
    // constructor returns.
    alignas(8) static char block[Mirelin::GlobalBlockBytes()];
    if (!t.IsInitialised()) t.InitInPlace(Mirelin::kGlobalMaxKeys, block, sizeof block, nullptr, 0, nullptr);
    // Clears the whole engine state, so it must come before the two fields set below.
    std::memset(&g_aiEngine, 0, sizeof g_aiEngine);
    g_aiEngine.gameState = AI_GS_IN_PLAY;
    g_aiEngine.matchTick = 1000;
    FIELD_init(3456.0f, 5280.0f, 0, 0);
    AI_createTeams();
    g_ballSim.gravity = -0.2f;
    g_ballSim.airResistanceXZ = 0.005f;
    g_ballSim.airResistanceY = 0.004f;
    g_ballSim.rollingCoeff = 0.985f;
  }
};

RunWorld& world() {
  // Built on the first call and then shared, so changes one benchmark makes remain for the next.
  static RunWorld w;
  return w;
}

void BM_PlayerPrescriptionPlan(benchmark::State& state) {
  RunWorld& w = world();
  if (w.group == nullptr) {
    state.SkipWithError("no sample bank with a locomotion group (build the sample data first)");
    return;
  }
  PlayerPrescription run(w.group, w.bank, nullptr);
  const PrescriptionPose from{0.1f, 0.05f, 0.3f, 5.5f}, to{-0.4f, -0.45f, 0.0f, 2.0f};
  float d = 600.0f;
  for (auto _ : state) {
    // Steps the distance through 600 to 901 and wraps (900 gives 901, then 600), so consecutive
    // plans never get the same input.
    d = d > 900.0f ? 600.0f : d + 1.0f;
    benchmark::DoNotOptimize(run.Plan(from, to, d, 0.2f, 180.0f, 0));
  }
}
BENCHMARK(BM_PlayerPrescriptionPlan);

void BM_PlayerTargetingAdvance(benchmark::State& state) {
  RunWorld& w = world();
  if (w.group == nullptr) {
    state.SkipWithError("no sample bank with a locomotion group (build the sample data first)");
    return;
  }
  AiPlayer* p = TEAM_getPlayer(0, 6);
  p->actor->maxSpeed = 9.0f;
  p->phaseMoveGroup = w.group->index;
  Animation::InstanceRef made;
  int32_t n = 0;
  for (auto _ : state) {
    // True at iterations 0, 100, 200 and so on: the first pass creates the instance before any
    // Advance, and each later one restarts the run, with the setup kept out of the timing.
    if (n++ % 100 == 0) {
      state.PauseTiming();
      const Vec3 at{0.0f, 0.0f, 600.0f};
      BALL_placeAt(&at, false);
      BALL_startFlight(&g_ballSim.ring, 2.0f, 0.0f, -6.0f, 0.0f, 0.0f, -1, BALL_NO_HEADING);
      p->actor->position = {-300.0f, 0.0f, 0.0f};
      Animation::SEQ_makeInstance<PlayerTargeting>(&made, p, 3.0f, 0.0f, 0.0f, 0u, 0);
      // Same point as the actor's position above, so run and actor start together.
      const float root[3] = {-300.0f, 0.0f, 0.0f};
      made->Start(root, 0.1f);
      state.ResumeTiming();
    }
    made->Advance(1.0f);
    benchmark::DoNotOptimize(made->GetRootState());
  }
}
BENCHMARK(BM_PlayerTargetingAdvance);

}  // namespace
