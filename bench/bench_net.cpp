// The goal net's cloth: one step of the game's net (a Verlet step and 6 relaxation passes over its 548
// constraints) with the ball pushing a particle, as each frame of a hit runs it. The goal is under 60 µs.
// bench-deps: zevo_game_libs
#include <benchmark/benchmark.h>

#include "foundation/system/allocator.h"
#include "scene/stadium/net.h"

namespace {

void BM_NetStep(benchmark::State& state) {
  if (!System::RealMemory::Create(16 << 20)) {
    state.SkipWithError("no heap");
    return;
  }
  NetMesh mesh;
  NetCloth cloth;
  if (!mesh.Build(NetShape::Standard()) ||
      !cloth.Init(mesh.vertexCount, mesh.positions, mesh.constraintCount, mesh.constraints, mesh.movable, 9.8f)) {
    state.SkipWithError("the net was not built");
    return;
  }
  // The ball in the back of the net, near the middle of the back wall.
  const Vec3 ball{10.0f, 60.0f, 125.0f};
  int32_t frame = 0;
  for (auto _ : state) {
    if (++frame % 300 == 0) cloth.Reset();
    const int32_t i = cloth.Push(ball, 6.75f, 67.5f);
    if (i != -1) cloth.Hold(i);
    cloth.Step(1.0f / 60.0f, 6, 0.86f);
    benchmark::DoNotOptimize(cloth.Current());
  }
  cloth.Free();
  mesh.Free();
}
BENCHMARK(BM_NetStep)->Unit(benchmark::kMicrosecond);

}  // namespace

