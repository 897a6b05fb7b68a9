// The stands' paper, a flake before the camera and a sky burst drawn on the offscreen OpenGL device
// through the effects' camera snapshot: each team's strip in its colours where its stand is, the flake
// in the middle of the picture, the burst lighting the sky; compared with a golden image. Skipped where
// no offscreen context can be made.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "match/core/engine_state.h"
#include "platform/math/vmath.h"
#include "scene/effects/camera_confetti.h"
#include "scene/effects/effects.h"
#include "scene/effects/fireworks.h"
#include "scene/effects/strips.h"
#include "scene/effects/tags.h"
#include "scene/effects/tests/effects_picture_fixture.h"
#include "scene/match/assets_links.h"
#include "scene/match/render_data.h"
#include "scene/match/render_manager.h"
#include "scene/stadium/links.h"
#include "testkit/bytes.h"
#include "testkit/golden_image.h"
#include "testkit/shape_writer.h"

namespace paper_fireworks_picture_test {

// A sheet of 16 x 16 images in one row, each texel from `texel` (x, y in 0..15).
template <typename F>
std::vector<uint8_t> atlas(std::initializer_list<const char*> names, F texel) {
  const int32_t width = 16 * static_cast<int32_t>(names.size());
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * 16 * 4, 0);
  std::vector<uint8_t> table;
  int32_t index = 0;
  for (const char* name : names) {
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 0; x < 16; ++x)
        testkit::putLe32(pixels, (static_cast<size_t>(y) * width + index * 16 + x) * 4, texel(x, y));
    table.resize(table.size() + 24, 0);
    testkit::putLe32(table, table.size() - 24, EFFECTS_code(name));
    testkit::putLe32(table, table.size() - 16, static_cast<uint32_t>(index * 16));
    testkit::putLe32(table, table.size() - 8, 16);
    testkit::putLe32(table, table.size() - 4, 16);
    ++index;
  }
  return testkit::ShapeBuilder(125, width, 16).pixels(pixels).subimages(table).build();
}

uint32_t white(int32_t, int32_t) { return 0xFFFFFFFFu; }

// Paper pieces: white 4 x 4 squares on clear texels, every other one.
uint32_t pieces(int32_t x, int32_t y) { return (x / 4 + y / 4) % 2 == 0 ? 0xFFFFFFFFu : 0x00FFFFFFu; }

// A spark: white in the middle, fading out at the rim.
uint32_t spark(int32_t x, int32_t y) {
  const float dx = (static_cast<float>(x) - 7.5f) / 7.5f, dy = (static_cast<float>(y) - 7.5f) / 7.5f;
  const float r = std::sqrt(dx * dx + dy * dy);
  const uint32_t a = r >= 1.0f ? 0u : static_cast<uint32_t>((1.0f - r) * 255.0f);
  return a << 24 | 0xFFFFFFu;
}

class PaperFireworksPictureTest : public EffectsPictureTest {
 protected:
  void SetUp() override {
    EffectsPictureTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Home wears pair 7 (sky blue, white), away pair 9 (red, dark grey); stand A is home, B away.
    g_matchRenderData.teamEffectAsset[0] = 7;
    g_matchRenderData.teamEffectAsset[1] = 9;
    const int32_t owners[4] = {0, 1, 0, 1};
    EFFECTS_setStandOwners(owners);
    TAG_releaseAll();
    const std::string tags = "2\nConfettiA 1 Position\n-900 1000 0\nConfettiB 1 Position\n900 1000 0\n";
    ASSERT_TRUE(TAG_parse(tags.data(), tags.size()));
    Effects::RM::SharedDrawArray().Init();
    paper = atlas({"conf"}, pieces);
    flake = atlas({"lbcf"}, white);
    sparks = atlas({"sprk", "smke"}, spark);
    // One neutral sheet serves both teams' stands, as in the sample.
    for (int32_t group : {2, 3})
      ASSERT_TRUE(EFFECTS_addAtlas(group, {EFFECTS_code("conf"), reinterpret_cast<SHAPE*>(paper.data())}));
    ASSERT_TRUE(EFFECTS_addAtlas(1, {EFFECTS_code("lbcf"), reinterpret_cast<SHAPE*>(flake.data())}));
    ASSERT_TRUE(EFFECTS_addAtlas(4, {EFFECTS_code("fwks"), reinterpret_cast<SHAPE*>(sparks.data())}));
    Effects::RM::ClearRegistry();
    for (Effects::RM::Effect* e : {static_cast<Effects::RM::Effect*>(&Effects::RM::ConfettiEffect()),
                                   static_cast<Effects::RM::Effect*>(&Effects::RM::CameraConfettiEffect()),
                                   static_cast<Effects::RM::Effect*>(&Effects::RM::FireworksEffect())})
      Effects::RM::Register(e, 1);
    // The ribbons' phases come from the effects' generator: a fixed seed gives one picture.
    MATH_srand(92);
    EFFECTS_sceneLoad(EffectsSceneContext{});
  }
  void TearDown() override {
    if (!IsSkipped()) {
      EFFECTS_sceneUnload();
      Effects::RM::ClearRegistry();
      TAG_releaseAll();
    }
    EffectsPictureTest::TearDown();
  }

  std::vector<uint8_t> paper, flake, sparks;
};

TEST_F(PaperFireworksPictureTest, PaperFlakeAndBurstReachTheScreenAndMatchTheGoldenImage) {
  // The broadcast camera 3000 in front of the stands at height 500, looking down -z.
  const float eye[3] = {0.0f, 500.0f, 3000.0f};
  for (int32_t k = 0; k < 3; ++k) g_matchRenderData.cameraView[k] = eye[k];
  Mat44 view;
  RM_viewMatrix(eye, 0.0f, 0.0f, 0.0f, view.m);
  SGR_setClearColour(0.0f, 0.0f, 0.0f);
  SGR_setPerspective(45.0f, 20.0f, 30000.0f);
  SGR_setViewMatrix(view);
  SGR_beginFrame(true);
  EFFECTS_snapshotCamera();

  Effects::RM::StandStrips& paperStrips = Effects::RM::ConfettiEffect();
  paperStrips.SetEnabled(true);
  paperStrips.teamChoice[0] = paperStrips.teamChoice[1] = 2;
  // One flake 100 in front of the camera, facing it.
  Effects::RM::CameraConfetti& flakes = Effects::RM::CameraConfettiEffect();
  flakes.SetEnabled(true);
  for (int32_t& n : flakes.groupCount) n = 0;
  flakes.groupCount[0] = 1;
  Effects::RM::CameraConfetti::Flake& f = flakes.flakes[0][0];
  f = Effects::RM::CameraConfetti::Flake{};
  f.position[0] = eye[0], f.position[1] = eye[1], f.position[2] = eye[2] - 100.0f;
  f.spinAxis[2] = 1.0f;
  f.active = true;
  // A white-to-red burst high over the middle, a third of the way through its life.
  Effects::RM::Fireworks& fireworks = Effects::RM::FireworksEffect();
  fireworks.SetKindEnabled(EFFECTS_code("skys"), true);
  fireworks.sky.slotCount = 1;
  Effects::RM::Fireworks::SkySlot& slot = fireworks.sky.slots[0];
  slot = Effects::RM::Fireworks::SkySlot{};
  slot.burst = {6, 0, 0, 1, 0.3f, 0, 0, 5, 5, 6, 5};
  slot.burstPosition[1] = 900.0f, slot.burstPosition[2] = -1000.0f;

  paperStrips.Render();
  fireworks.Render();
  flakes.Render();
  SGR_endFrame();
  ASSERT_EQ(paperStrips.stripsDrawn, 2);
  ASSERT_EQ(flakes.flakesDrawn, 1);
  ASSERT_GT(fireworks.spritesDrawn, 20);
  const testkit::Image p = Picture();
  ASSERT_FALSE(p.argb.empty());

  auto channel = [](uint32_t c, int32_t shift) { return static_cast<int32_t>((c >> shift) & 0xFF); };
  // Pixels of a box: sky blue, red, and any lit.
  struct Count {
    int32_t blue = 0, red = 0, lit = 0;
  };
  auto count = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    Count n;
    for (int32_t y = y0; y < y1; ++y)
      for (int32_t x = x0; x < x1; ++x) {
        const uint32_t c = p.At(x, y);
        n.blue += channel(c, 0) > 200 && channel(c, 16) < 180 ? 1 : 0;
        n.red += channel(c, 16) > 180 && channel(c, 8) < 40 && channel(c, 0) < 40 ? 1 : 0;
        n.lit += channel(c, 0) + channel(c, 8) + channel(c, 16) > 90 ? 1 : 0;
      }
    return n;
  };
  // The home stand's paper on the left in sky blue, the away stand's on the right in red, both pieces
  // and gaps; the sky above them dark.
  const Count left = count(10, 70, 100, 170), right = count(220, 70, 310, 170), sky = count(0, 0, 320, 40);
  EXPECT_GT(left.blue, 2000);
  EXPECT_EQ(left.red, 0);
  EXPECT_LT(left.lit, 90 * 100 * 3 / 4);
  EXPECT_GT(right.red, 2000);
  EXPECT_EQ(right.blue, 0);
  EXPECT_EQ(sky.lit, 0);
  // The burst's sparks between the strips, over the flake in the middle.
  EXPECT_GT(count(125, 60, 195, 110).lit, 150);
  const uint32_t middle = p.At(160, 120);
  EXPECT_GT(channel(middle, 8), 200) << std::hex << middle;
  const testkit::GoldenResult r = testkit::CompareGolden(p, std::string(ZEVO_GOLDEN_DIR) + "/paper_fireworks.png");
  EXPECT_TRUE(r.ok) << r.message;
}

}  // namespace paper_fireworks_picture_test
