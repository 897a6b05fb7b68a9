// The player render set-up of one frame over the recording device: the frame's projection, the
// visibility pass and the draw of the 23 people (their screen positions, planar shadow matrices,
// posing through a pose hook, the pose driver's 51 skinning matrices of a body type into each record's
// bone block, the ankles, the rim scale and the light cache). The pose driver stands on a skeleton the
// testkit writes. The goal is under 1.5 ms a frame.
// bench-deps: scene_players scene_match zevo_sim testkit_anim testkit_base host_window
// bench-options: -fno-rtti
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "animation/pose_driver.h"
#include "foundation/system/allocator.h"
#include "host/gfx/recording.h"
#include "host/window/window.h"
#include "platform/file/filesys.h"
#include "scene/core/sgr.h"
#include "scene/graph/models.h"
#include "scene/match/match_assets.h"
#include "scene/match/render_data.h"
#include "scene/players/player_render.h"
#include "scene/players/player_state.h"
#include "testkit/anim_image_writer.h"
#include "testkit/big_writer.h"
#include "testkit/object_image_writer.h"

namespace {

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

// A pose driver over a 51-joint skeleton one unit a joint, its files in a folder of its own.
bool makeDriver() {
  char started[4096];
  if (!getcwd(started, sizeof started)) return false;
  char folder[] = "/tmp/benchplayersXXXXXX";
  if (!mkdtemp(folder)) return false;
  const std::string root = folder;
  if (std::system(("mkdir -p '" + root + "/data/cmn/be'").c_str()) != 0) return false;
  std::vector<testkit::AnimJoint> flag(14), body(51);
  for (int j = 0; j < 14; ++j) flag[static_cast<size_t>(j)].parent = j - 1, flag[static_cast<size_t>(j)].translation[0] = j ? 8.0f : 0.0f;
  for (int j = 0; j < 51; ++j) {
    testkit::AnimJoint& a = body[static_cast<size_t>(j)];
    a.parent = j < 26 ? Animation::BodyParent(j) : (j <= 40 ? 5 : (j <= 45 ? 11 : 17));
    a.translation[1] = j == 0 ? 50.0f : 1.0f;
  }
  const testkit::AnimEvaluatorSpec raw;
  writeFile(root + "/data/cmn/be/flag.ebo", testkit::buildFlagImage(flag, 101, raw));
  testkit::BigWriter big;
  big.add("anmstruc.txt", testkit::animTypeText());
  writeFile(root + "/data/cmn/be/motion.big", big.build());
  if (chdir(folder) != 0 || !FILESYS_init(0, 0, 0)) return false;
  int32_t archive = 0;
  BIGFILE_open("data\\cmn\\be\\motion.big", 0, 100, &archive);
  static testkit::AlignedBytes animations(testkit::buildBodyAnimImage(body, raw, {{"WALK", 3, 0.25f}}));
  static testkit::AlignedBytes skeleton(testkit::buildSkeletonImage(body, ".Skeleton"));
  static testkit::AlignedBytes skin(testkit::buildSkeletonImage(body, ".SkinSkeleton"));
  Animation::DriverConfig config;
  config.animationImage = animations.data();
  config.animationSize = static_cast<uint32_t>(animations.size());
  config.skeletonImage = skeleton.data();
  config.skeletonSize = static_cast<uint32_t>(skeleton.size());
  config.skinSkeletonImage = skin.data();
  config.skinSkeletonSize = static_cast<uint32_t>(skin.size());
  const bool made = Animation::PoseDriver::Create(config) != nullptr;
  return chdir(started) == 0 && made;
}

// Every person's pose: the bind pose with the root turned a little further each frame.
int g_frame = 0;
void poseHook(int32_t record, void* pose, int32_t) {
  Animation::Pose* p = static_cast<Animation::Pose*>(pose);
  const float a = 0.01f * static_cast<float>(g_frame + record);
  p->joints[0].rotation[1] = std::sin(a);
  p->joints[0].rotation[3] = std::cos(a);
}

struct People {
  host::gfx::RecordingScript script;
  host::Window* window = nullptr;
  std::vector<SGSM::ModelInstance*> instances;
  bool ok = false;

  People() {
    System::RealMemory::Create(32 << 20);
    host::gfx::use_recording(&script);
    if (!host::video_init()) return;
    window = host::window_create("bench", 0, 0, 640, 480, host::WINDOW_HIDDEN, nullptr, nullptr);
    SGR_setMainWindow(window);
    SGR_init();
    if (!makeDriver()) return;
    // The levels of detail the render data starts a match with.
    const float levels[18] = {-1.0f, 1.0f, 1.2f, 0.5f, 0.6f, 0.25f, 0.3f, 0.0f, -1.0f,
                              0.7f,  0.9f, 0.25f, 0.3f, 0.0f, -1.0f, -1.0f, -0.8f, 0.0f};
    std::copy(levels, levels + 18, RMPlayer_lodValues());
    RMPlayer_enterMatch();
    MATCHASSETS_setPoseHook(poseHook);
    const float* lod = RMPlayer_lodValues();
    for (int32_t r = 0; r < RMPLAYER_PEOPLE; ++r) {
      PlayerLook& look = g_matchRenderData.looks[r];
      look.position[0] = 60.0f * static_cast<float>(r % 6) - 150.0f;
      look.position[2] = 80.0f * static_cast<float>(r / 6) - 120.0f;
      look.drawnVisible = 1;
      look.bodySize = r % 3;
      for (int32_t l = 0; l < 2; ++l) look.shadowLight[l] = 1;
      SGSM::ModelInstance* instance = SGSM_createModelInstance("p000");
      for (int32_t l = 0; l < 4; ++l) SGSM_setLodEntry(instance, 0, l, lod[2 * l], lod[2 * l + 1]);
      for (int32_t l = 0; l < 3; ++l) SGSM_setLodEntry(instance, 1, l, lod[8 + 2 * l], lod[9 + 2 * l]);
      // The nearest level: the whole skeleton is skinned.
      instance->lodGroups[0].current = 0;
      RMPlayer_initInstance(instance, &look);
      instances.push_back(instance);
    }
    ok = true;
  }
};

People& people() {
  static People p;
  return p;
}

void BM_SetUpOf23People(benchmark::State& state) {
  People& p = people();
  if (!p.ok) {
    state.SkipWithError("no recording device or pose driver");
    return;
  }
  for (auto _ : state) {
    ++g_frame;
    RMPlayer_beginFrame();
    RMPlayer_markVisible(nullptr, nullptr);
    for (int32_t r = 0; r < RMPLAYER_PEOPLE; ++r) {
      // Every person is drawn, whatever the view: the whole set-up is what is measured.
      g_rmPlayer.people[r].active = true;
      RMPlayer_draw(p.instances[static_cast<size_t>(r)], &g_matchRenderData.looks[r]);
    }
    benchmark::DoNotOptimize(g_matchRenderData.looks[22].second[0]);
  }
  state.counters["posed"] = RMPlayer_getCounters().animated;
}
BENCHMARK(BM_SetUpOf23People)->Unit(benchmark::kMicrosecond);

}  // namespace
