// An atmospheric glow, a floodlight aimed at the camera and a few balloons drawn on the offscreen OpenGL
// device through the effects' camera snapshot and 2-D projection, compared with a golden image; skipped
// where no offscreen context can be made.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "scene/core/overlay.h"
#include "scene/effects/balloons.h"
#include "scene/effects/glows.h"
#include "scene/effects/tags.h"
#include "scene/effects/tests/effects_picture_fixture.h"
#include "testkit/bytes.h"
#include "testkit/golden_image.h"
#include "testkit/shape_writer.h"

namespace glows_picture_test {

// A sheet of 16 x 16 images in one row, each drawn by `texel` (x, y in 0..15 of that image).
template <typename F>
std::vector<uint8_t> atlas(std::initializer_list<const char*> names, F texel) {
  const int32_t width = 16 * static_cast<int32_t>(names.size());
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * 16 * 4, 0);
  int32_t index = 0;
  for (const char* name : names) {
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 0; x < 16; ++x)
        testkit::putLe32(pixels, (static_cast<size_t>(y) * width + index * 16 + x) * 4, texel(name, x, y));
    ++index;
  }
  return testkit::ShapeBuilder(125, width, 16).pixels(pixels).subimages(testkit::subImageRow(names, 16, 16)).build();
}

// A round blob: opaque white in the middle fading out at the rim (the core's rim is sharper).
uint32_t blob(const char* name, int32_t x, int32_t y) {
  const float dx = (static_cast<float>(x) - 7.5f) / 7.5f, dy = (static_cast<float>(y) - 7.5f) / 7.5f;
  const float r = std::sqrt(dx * dx + dy * dy);
  const float k = std::strcmp(name, "glwc") == 0 ? 3.0f : 1.0f;
  const float f = r >= 1.0f ? 0.0f : std::pow(1.0f - r, k);
  const uint32_t c = static_cast<uint32_t>(f * 255.0f);
  return 0xFF000000u | c << 16 | c << 8 | c;
}

// A balloon: an opaque white ellipse on clear texels.
uint32_t balloonTexel(const char*, int32_t x, int32_t y) {
  const float dx = (static_cast<float>(x) - 7.5f) / 6.0f, dy = (static_cast<float>(y) - 7.5f) / 7.5f;
  return dx * dx + dy * dy <= 1.0f ? 0xFFFFFFFFu : 0x00000000u;
}

class GlowsPictureTest : public EffectsPictureTest {
 protected:
  void SetUp() override {
    EffectsPictureTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    TAG_releaseAll();
    Effects::RM::SharedDrawArray().Init();
    light = atlas({"atms", "glwl", "glwc"}, blob);
    balloon = atlas({"blns"}, balloonTexel);
    ASSERT_TRUE(EFFECTS_addAtlas(5, {EFFECTS_code("lght"), reinterpret_cast<SHAPE*>(light.data())}));
    ASSERT_TRUE(EFFECTS_addAtlas(0, {EFFECTS_code("blns"), reinterpret_cast<SHAPE*>(balloon.data())}));
    // A glow high on the left; a floodlight high on the right aimed a little aside of the camera 3000 in
    // front (a flare of about 0.57: the core a little smaller than the base, the halo 1.3 times it).
    const std::string tags =
        "2\nAtmosGlowC 1 Position\n-700 450 0\n"
        "LightGlowA 1 Position Direction\n600 400 0 0.2478 -0.1296 0.9601\n";
    ASSERT_TRUE(TAG_parse(tags.data(), tags.size()));
  }
  void TearDown() override {
    if (!IsSkipped()) {
      EFFECTS_sceneUnload();
      TAG_releaseAll();
      // The snapshot of this frame's camera must not reach the next test.
      EFFECTS_camera() = EffectCamera{};
    }
    EffectsPictureTest::TearDown();
  }

  std::vector<uint8_t> light, balloon;
};

TEST_F(GlowsPictureTest, GlowsAndBalloonsReachTheScreenAndMatchTheGoldenImage) {
  const float eye[3] = {0.0f, 0.0f, 3000.0f}, target[3] = {0.0f, 0.0f, 0.0f};
  BeginFrame(eye, target);
  EFFECTS_snapshotCamera();
  // No match camera here: the snapshot's situation is 0, which would switch the lights off.
  EFFECTS_camera().cameraSuppressed = false;

  Effects::RM::AtmosGlow glow;
  Effects::RM::LightGlow lamps;
  Effects::RM::Balloons balloons;
  glow.Init();
  lamps.Init();
  balloons.Init();
  // Three balloons of the home side low in the middle, 500 from the camera: red, green and a shaded blue.
  const uint8_t colours[3][4] = {{0xDD, 0, 0, 0xFF}, {0, 0xDD, 0, 0xFF}, {0, 0, 0x6E, 0xFF}};
  for (int32_t i = 0; i < 3; ++i) {
    Effects::RM::Balloons::Balloon& b = balloons.teams[0].balloons[i];
    b = Effects::RM::Balloons::Balloon{};
    b.x = -60.0f + 60.0f * static_cast<float>(i), b.y = -60.0f, b.z = 2500.0f;
    std::memcpy(b.colour, colours[i], 4);
    b.age = 1.0f;
  }
  balloons.kinds[0].teamKindEnabled[0] = true;
  glow.Render();
  balloons.Render();
  lamps.Render();
  SGR_endFrame();
  const testkit::Image p = Picture();
  ASSERT_FALSE(p.argb.empty());

  auto grey = [](uint32_t c) { return static_cast<int32_t>(((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF)); };
  // A world point's pixel (the horizontal field of view is 45 degrees).
  auto pixel = [](float x, float y, float z) {
    const float scale = 160.0f / std::tan(0.3927f) / (3000.0f - z);
    return std::pair<int32_t, int32_t>{160 + static_cast<int32_t>(x * scale), 120 - static_cast<int32_t>(y * scale)};
  };
  // The corners and the middle stay black; the glow, the lamp and each balloon light their places.
  EXPECT_LT(grey(p.At(2, 237)) + grey(p.At(317, 237)) + grey(p.At(160, 120)), 30);
  const auto [gx, gy] = pixel(-700, 450, 0);
  EXPECT_GT(grey(p.At(gx, gy)), 60) << "the glow at " << gx << ", " << gy;
  const auto [lx, ly] = pixel(600, 400, 0);
  EXPECT_GT(grey(p.At(lx, ly)), 300) << "the flaring lamp at " << lx << ", " << ly;
  const uint32_t red = p.At(pixel(-60, -60, 2500).first, pixel(-60, -60, 2500).second);
  const uint32_t green = p.At(pixel(0, -60, 2500).first, pixel(0, -60, 2500).second);
  EXPECT_GT((red >> 16) & 0xFF, 150u);
  EXPECT_LT(red & 0xFF, 60u);
  EXPECT_GT((green >> 8) & 0xFF, 150u);
  EXPECT_LT((green >> 16) & 0xFF, 60u);
  const testkit::GoldenResult r = testkit::CompareGolden(p, std::string(ZEVO_GOLDEN_DIR) + "/glows_balloons.png");
  EXPECT_TRUE(r.ok) << r.message;
}

}  // namespace glows_picture_test
