// A movie picture drawn by the frame display on the offscreen OpenGL device and read back from the frame;
// skipped where no offscreen context can be made.
#include <gtest/gtest.h>

#include <vector>

#include "qvgl/render/display.h"
#include "qvgl/render/draw_array.h"
#include "qvgl/render/hooks.h"
#include "scene/core/tests/offscreen_fixture.h"
#include "testkit/jvx_writer.h"
#include "video/display.h"
#include "video/tests/feed.h"
#include "video/yuv.h"

namespace {

class DisplayPictureTest : public OffscreenSceneTest {
 protected:
  void TearDown() override {
    YUV_buildvideotables();
    OffscreenSceneTest::TearDown();
  }
  videotest::HookScope hooks_;
};

TEST_F(DisplayPictureTest, APictureReachesTheScreenWhereItIsPlacedAndScaled) {
  // 64 x 32: red on the left half, blue on the right (full-range YUV, as JVX pictures are read).
  testkit::JvxImage im(64, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      im.y[size_t(y) * 64 + x] = x < 32 ? 76 : 29;
      if (x % 2 == 0 && y % 2 == 0) {
        im.u[size_t(y / 2) * 32 + x / 2] = x < 32 ? 85 : 255;
        im.v[size_t(y / 2) * 32 + x / 2] = x < 32 ? 255 : 107;
      }
    }
  videotest::Feed feed({testkit::jvx_encode_key(im, 1)});
  FRAME* frame = feed.driver().GetFrame(0);
  ASSERT_NE(frame, nullptr);
  TextureBatch batch;
  ASSERT_TRUE(batch.Init());
  AV::FrameDisplay* d = AV::FrameDisplay::Create(&feed.driver(), frame, nullptr, SGR_getDisplay(), &batch, 2);
  ASSERT_NE(d, nullptr);
  d->SetPosition(100, 100, 0);
  d->SetScale(4, 4);
  SGR_setClearColour(0, 0, 0);
  SGR_beginFrame(true);
  SGR_set2D(true);
  d->DrawNewFrame(frame);
  SGR_endFrame();
  size_t size = 0;
  auto* screen = static_cast<uint32_t*>(SGR_getDisplay()->Screenshot(&size));
  ASSERT_NE(screen, nullptr);
  const int width = static_cast<int>(SGR_getScreenWidth());
  std::vector<uint32_t> pixels(screen, screen + size / 4);
  QVGL::Free(screen, size);
  auto at = [&](int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; };
  auto red = [](uint32_t p) { return int((p >> 16) & 0xFF); };
  auto blue = [](uint32_t p) { return int(p & 0xFF); };
  // The picture covers (100, 100) to (356, 228): red, then blue; black around it.
  EXPECT_GT(red(at(160, 160)), 200);
  EXPECT_LT(blue(at(160, 160)), 60);
  EXPECT_GT(blue(at(300, 160)), 200);
  EXPECT_LT(red(at(300, 160)), 60);
  for (const auto& [x, y] : {std::pair{90, 160}, std::pair{370, 160}, std::pair{160, 90}, std::pair{160, 240}})
    EXPECT_EQ(at(x, y) & 0xFFFFFFu, 0u) << x << "," << y;
  AV::FrameDisplay::Destroy(d);
}

}  // namespace
