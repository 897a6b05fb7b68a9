// The grass shells' inputs: the switch, the pitch quad and the blade texture from a scripted generator.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "match/tests/match_fixture.h"
#include "platform/shape/shape.h"
#include "scene/match/render_data.h"
#include "scene/stadium/grass.h"
#include "scene/stadium/links.h"
#include "scene/stadium/tests/pitch_fixture.h"

namespace grass_test {

class GrassTest : public testing::Test {
 protected:
  void SetUp() override {
    stadiumtest::ClearRenderDataWithPitch(3000, 5000);
  }
  void TearDown() override { RMGrass_release(nullptr, nullptr); }
};

TEST_F(GrassTest, OnlyOneSwitchesItOn) {
  const struct {
    int value;
    bool built;
  } cases[] = {{1, true}, {0, false}, {2, false}, {-1, false}};
  for (const auto& c : cases) {
    matchtest::ScopedTunables t({{"RMGRASS_ENABLED", c.value}});
    RMGrass_init(nullptr, nullptr);
    EXPECT_EQ(RMGrass_state().built, c.built) << c.value;
    EXPECT_EQ(RMGrass_state().texture != nullptr, c.built) << c.value;
    RMGrass_release(nullptr, nullptr);
  }
  // Without the key the last choice holds (2 switched it off above... then 1 on again).
  {
    matchtest::ScopedTunables t({{"RMGRASS_ENABLED", 1}});
    RMGrass_init(nullptr, nullptr);
    RMGrass_release(nullptr, nullptr);
  }
  RMGrass_init(nullptr, nullptr);
  EXPECT_TRUE(RMGrass_state().built);
}

TEST_F(GrassTest, TheQuadCoversThePitchWithItsRepeat) {
  matchtest::ScopedTunables t({{"RMGRASS_ENABLED", 1}});
  RMGrass_init(nullptr, nullptr);
  const RMGrassState& s = RMGrass_state();
  ASSERT_EQ(s.cornerCount, 4);
  EXPECT_FLOAT_EQ(s.corners[0][0], -1650.0f);
  EXPECT_FLOAT_EQ(s.corners[0][2], -2800.0f);
  EXPECT_FLOAT_EQ(s.corners[2][0], 1650.0f);
  EXPECT_FLOAT_EQ(s.corners[2][2], 2800.0f);
  EXPECT_FLOAT_EQ(s.uvs[2][0], 160.0f);
  EXPECT_FLOAT_EQ(s.uvs[2][1], 91.428574f);
  // The texture has only the level the blades are written into.
  ASSERT_NE(s.texture, nullptr);
  EXPECT_EQ(SHAPE_mipcount(s.texture), 0);
  g_matchRenderData.cameraView[0] = 1, g_matchRenderData.cameraView[1] = 2, g_matchRenderData.cameraView[2] = 3;
  RMGrass_update(nullptr, nullptr);
  EXPECT_EQ(s.cameraPosition[1], 2.0f);
}

// A generator that answers from a script, then 0.
std::vector<uint32_t> g_script;
size_t g_next = 0;
uint32_t Scripted() { return g_next < g_script.size() ? g_script[g_next++] : 0u; }

// One channel as the blade formula gives it, to a byte.
uint32_t Byte(uint32_t r, float base, float spread) {
  float v = base + (static_cast<float>(r % 32767u) - 16383.0f) * spread / 32767.0f;
  v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
  return static_cast<uint32_t>(v * 255.0f + 0.5f);
}

TEST(GrassTexture, BladesInDrawOrderAndTheLaterOneWins) {
  const int n = RMGRASS_TEXTURE_SIZE;
  std::vector<uint8_t> block(static_cast<size_t>(SHAPE_size(n, n, 32, 0, 0, 0, 0)));
  SHAPE_init(block.data(), n, n, 32, 0, 0, 0, 0);
  SHAPE* shape = reinterpret_cast<SHAPE*>(block.data());
  auto texel = [&](int x, int y) {
    uint32_t v;
    std::memcpy(&v, SHAPE_pixels(shape) + 4 * (static_cast<size_t>(y) * n + x), 4);
    return v;
  };
  // Each blade draws x, y, then blue, green, red and alpha. Blade 1 at (5, 130 mod 128): blue at the
  // bottom of its spread, green at its base, red at the top, alpha at its base.
  g_script = {5, 130, 0, 16383, 32766, 16383};
  g_next = 0;
  RMGrass_makeTexture(shape, Scripted);
  const uint32_t first = Byte(16383, 0.376f, 0.3f) << 24 | Byte(32766, 0.31f, 0.15f) << 16 |
                         Byte(16383, 0.4f, 0.2f) << 8 | Byte(0, 0.149f, 0.1f);
  EXPECT_EQ(texel(5, 2), first);
  EXPECT_EQ(first >> 24, 96u);  // alpha 0.376
  // Every later blade drew 0s: (0, 0) with each channel at the bottom of its spread.
  const uint32_t bottom =
      Byte(0, 0.376f, 0.3f) << 24 | Byte(0, 0.31f, 0.15f) << 16 | Byte(0, 0.4f, 0.2f) << 8 | Byte(0, 0.149f, 0.1f);
  EXPECT_EQ(texel(0, 0), bottom);
  EXPECT_EQ(texel(1, 0), 0u);  // transparent black where no blade fell
  // A second blade on the same texel replaces the first.
  g_script = {5, 2, 0, 0, 0, 0, 5, 2, 16383, 16383, 16383, 16383};
  g_next = 0;
  RMGrass_makeTexture(shape, Scripted);
  EXPECT_EQ(texel(5, 2), Byte(16383, 0.376f, 0.3f) << 24 | Byte(16383, 0.31f, 0.15f) << 16 |
                             Byte(16383, 0.4f, 0.2f) << 8 | Byte(16383, 0.149f, 0.1f));
}

}  // namespace grass_test
