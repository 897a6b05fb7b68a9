// The match camera's per-tick update in the in-play broadcast set-up (look-ahead focus, moving box,
// possession mirror shot over a grid record, tracking spring), with the ball moving across the pitch.
// Goal: under 2 microseconds per update.
// bench-deps: zevo_sim presentation_camera testkit_base
// bench-options: -fno-rtti
#include <benchmark/benchmark.h>

#include <vector>

#include "foundation/tunables/mirelin.h"
#include "platform/memory/mem.h"
#include "presentation/camera/camera_data.h"
#include "presentation/camera/camera_host.h"
#include "presentation/camera/match_camera.h"
#include "testkit/camera_data_writer.h"

namespace {

// Stands in for the match as the camera's source of ball data: the timed loop writes `ball` before
// each update, while the velocity stays constant.
class MovingBallHost : public CameraHost {
 public:
  Vec3 ball = {0, 0, 0};
  Vec3 BallPosition() override { return ball; }
  Vec3 BallVelocity() override { return {6.0f, 0.0f, -9.0f}; }
};

MovingBallHost g_host;
// At file scope so that the bytes handed to Parse outlive setUp.
std::vector<uint8_t> g_file;

void setUp() {
  // The library may call the benchmark function several times while it settles the iteration
  // count, so the set-up must run only once.
  static bool done = false;
  if (done) return;
  done = true;
  if (!MEM_getheap(0)) MEM_initdefault();
  Mirelin& db = Mirelin::Instance();
  // Static because the database is initialised inside this memory and is used after setUp returns.
  alignas(8) static char block[Mirelin::GlobalBlockBytes()];
  if (!db.IsInitialised()) db.InitInPlace(Mirelin::kGlobalMaxKeys, block, sizeof block, nullptr, 0, nullptr);
  testkit::CameraRecordDef grid;
  grid.name = "Broadcast Pos";
  grid.kind = 2;
  const float xs[] = {-1680, 0, 1680}, zs[] = {-2640, 0, 2640};
  grid.grid.xs.assign(xs, xs + 3);
  grid.grid.zs.assign(zs, zs + 3);
  // Nine cells, x varying fastest: the cell for xs[col], zs[row] lands at index row * 3 + col.
  for (float z : zs)
    for (float x : xs) {
      testkit::CameraCellDef c;
      // The first and third values depend on the cell: x = -1680, z = -2640 gives -1100 and 792.
      const int32_t v[10] = {static_cast<int32_t>(-2780 - x), 1000, static_cast<int32_t>(-0.3f * z), 0, 20, 0, 0, 6258, 25,
                             30000};
      for (int i = 0; i < 10; ++i) c.v[i] = v[i];
      grid.grid.cells.push_back(c);
    }
  g_file = testkit::writeCameraFile({grid});
  CAMERA_setHost(&g_host);
  CameraData* data = CAMERADATA_create();
  data->Clear();
  data->Parse(g_file.data(), g_file.size(), "camera.dat");
  db.SetInt("OPTIONS/CAMERA", 0);
  CAMERA_create();
  CAMERA_applyOptions();
  CAMERA_setSituation(0, 0);
}

void BM_CameraUpdateBroadcast(benchmark::State& state) {
  setUp();
  int i = 0;
  for (auto _ : state) {
    // Wraps every 600 updates: x runs from -1500 to 1495 and z from 2400 to -2392, then the ball
    // jumps back to the start.
    const float t = static_cast<float>(i++ % 600);
    g_host.ball = {-1500.0f + t * 5.0f, 0.0f, 2400.0f - t * 8.0f};
    CAMERA_update(1.0f / 60.0f);
    benchmark::DoNotOptimize(CAMERA_getView());
  }
}
BENCHMARK(BM_CameraUpdateBroadcast);

}  // namespace
