// The 2-D overlay drawn by the renderer core on the offscreen OpenGL device: a sheet's region, the same
// region mirrored, an untextured quad on the sheet's white texel and a tinted quad, read back from the
// frame; skipped where no offscreen context can be made.
#include <gtest/gtest.h>

#include <vector>

#include "offscreen_fixture.h"
#include "qvgl/render/display.h"
#include "qvgl/render/hooks.h"
#include "scene/core/overlay.h"
#include "testkit/bytes.h"
#include "testkit/shape_writer.h"

namespace {

class OverlayPictureTest : public OffscreenSceneTest {};

// Channels of an ARGB pixel.
int Red(uint32_t p) { return static_cast<int>((p >> 16) & 0xFF); }
int Green(uint32_t p) { return static_cast<int>((p >> 8) & 0xFF); }
int Blue(uint32_t p) { return static_cast<int>(p & 0xFF); }

TEST_F(OverlayPictureTest, RegionsMirrorsAndTintsReachTheScreen) {
  // A 64 x 32 ARGB sheet: "half" is 32 x 16 at the corner, red on its left half and blue on its right;
  // "_tu_" is a white 4 x 4 block at (40, 0).
  std::vector<uint8_t> pixels(64 * 32 * 4, 0);
  auto put = [&](int x, int y, uint32_t argb) { testkit::putLe32(pixels, (static_cast<size_t>(y) * 64 + x) * 4, argb); };
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) put(x, y, x < 16 ? 0xFFFF0000u : 0xFF0000FFu);
  for (int y = 0; y < 4; ++y)
    for (int x = 40; x < 44; ++x) put(x, y, 0xFFFFFFFFu);
  std::vector<uint8_t> table(48, 0);
  testkit::putLe32(table, 0, RM2D_code("half"));
  testkit::putLe32(table, 16, 32);
  testkit::putLe32(table, 20, 16);
  testkit::putLe32(table, 24, RM2D_code("_tu_"));
  testkit::putLe32(table, 32, 40);
  testkit::putLe32(table, 40, 4);
  testkit::putLe32(table, 44, 4);
  std::vector<uint8_t> shape = testkit::ShapeBuilder(125, 64, 32).pixels(pixels).subimages(table).build();
  RM2D::Sheet* sheet = RM2D_createSheet("Overlay test", reinterpret_cast<SHAPE*>(shape.data()));
  ASSERT_NE(sheet, nullptr);
  const RM2D::Region* half = RM2D_findRegion(sheet, RM2D_code("half"));
  ASSERT_NE(half, nullptr);

  RM2D_init();
  SGR_setClearColour(0, 0, 0);
  SGR_beginFrame(true);
  SGR_set2D(true);
  RM2D_drawRegion(half, 100, 100, 128, 64, 0xFFFFFFFFu);
  RM2D_drawRegion(half, 400, 100, -128, 64, 0xFFFFFFFFu);
  RM2D_drawQuadColour(100, 300, 50, 50, 0xFF00FF00u);
  RM2D_pushColour();
  RM2D_multiplyColour(0xFF808080u);
  RM2D_drawQuadColour(300, 300, 50, 50, 0xFFFFFFFFu);
  RM2D_popColour();
  RM2D_flush();
  SGR_endFrame();

  size_t size = 0;
  auto* screen = static_cast<uint32_t*>(SGR_getDisplay()->Screenshot(&size));
  ASSERT_NE(screen, nullptr);
  const int width = static_cast<int>(SGR_getScreenWidth());
  std::vector<uint32_t> frame(screen, screen + size / 4);
  QVGL::Free(screen, size);
  auto at = [&](int x, int y) { return frame[static_cast<size_t>(y) * width + x]; };

  // The region scaled four times: red then blue; mirrored (from x 271): blue then red.
  EXPECT_GT(Red(at(120, 130)), 200);
  EXPECT_LT(Blue(at(120, 130)), 50);
  EXPECT_GT(Blue(at(210, 130)), 200);
  EXPECT_GT(Blue(at(290, 130)), 200);
  EXPECT_LT(Red(at(290, 130)), 50);
  EXPECT_GT(Red(at(385, 130)), 200);
  // Nothing right of the mirrored copy's last column.
  EXPECT_LT(Red(at(405, 130)) + Blue(at(405, 130)), 30);
  // The untextured quad keeps its colour over the white texel; the tinted one is half grey.
  EXPECT_GT(Green(at(125, 325)), 200);
  EXPECT_LT(Red(at(125, 325)), 50);
  EXPECT_NEAR(Red(at(325, 325)), 128, 12);
  EXPECT_NEAR(Blue(at(325, 325)), 128, 12);

  RM2D_release();
  RM2D_destroySheet(sheet);
}

}  // namespace
