/*
 * Runs decoded JVX pictures through AV::FrameDisplay and checks the texture, the quad and the draw
 * calls the scripted graphics device records. Generated patterns are encoded as key frames, a Feed
 * hands them to the codec driver, and each FRAME from GetFrame goes to DrawNewFrame, which
 * converts it into the display's texture and releases it. Start() has to come before a display is
 * created, and device limits are set before Start(). The YUV conversion tables are shared by all
 * tests here, so the fixture rebuilds them around each one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/shape/shape.h"
#include "qvgl/render/draw_array.h"
#include "qvgl/render/tar.h"
#include "scene/core/tests/fixture.h"
#include "testkit/jvx_writer.h"
#include "video/display.h"
#include "video/tests/feed.h"
#include "video/yuv.h"

namespace {

using host::gfx::Op;
using testkit::JvxImage;

// Requests 0 and 9 check the fallback for values outside 1 to 4: the bytes and mode of request 4,
// but shape type 0x10 as for request 3.
TEST(DisplayFormat, EachRequestGivesItsBytesModeAndShapeType) {
  struct Case {
    int request, bytes, mode, shape;
  } cases[] = {{1, 4, YUV_MODE_BGRA, 0x20}, {2, 2, YUV_MODE_1555, 0x0F}, {3, 2, YUV_MODE_565, 0x10},
               {4, 2, YUV_MODE_YUYV, 0x68}, {0, 2, YUV_MODE_YUYV, 0x10}, {9, 2, YUV_MODE_YUYV, 0x10}};
  for (const Case& c : cases) {
    const AV::DisplayFormat f = AV::DISPLAY_format(c.request);
    EXPECT_EQ(f.bytesPerPixel, c.bytes) << c.request;
    EXPECT_EQ(f.mode, c.mode) << c.request;
    EXPECT_EQ(f.shapeType, c.shape) << c.request;
  }
}

class DisplayTest : public SceneTest {
 protected:
  // Once a display for JVX pictures exists the shared tables hold the full-range set, so they are
  // rebuilt before and after each test to keep one test's set out of the next.
  void SetUp() override {
    SceneTest::SetUp();
    YUV_buildvideotables();
  }
  void TearDown() override {
    YUV_buildvideotables();
    SceneTest::TearDown();
  }
  // A feed of n key frames of w x h, moving pictures.
  static std::vector<std::vector<uint8_t>> frames(int w, int h, int n) {
    std::vector<std::vector<uint8_t>> chunks;
    // The third pattern argument grows by 8 per frame, so consecutive pictures differ; the test
    // that draws a second frame relies on that.
    for (int i = 0; i < n; ++i) chunks.push_back(testkit::jvx_encode_key(JvxImage::pattern(w, h, i * 8), 4));
    return chunks;
  }
  videotest::HookScope hooks_;
};

TEST_F(DisplayTest, APictureGetsAPowerOfTwoTextureAndAQuadOverItsCorner) {
  Start();
  videotest::Feed feed(frames(320, 240, 2));
  FRAME* first = feed.driver().GetFrame(0);
  ASSERT_NE(first, nullptr);
  TextureBatch batch;
  ASSERT_TRUE(batch.Init());
  AV::FrameDisplay* d = AV::FrameDisplay::Create(&feed.driver(), first, nullptr, SGR_getDisplay(), &batch, 2);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->TextureWidth(), 512);
  EXPECT_EQ(d->TextureHeight(), 256);
  EXPECT_EQ(SHAPE_width(d->Texture()), 512);
  EXPECT_EQ(SHAPE_type(d->Texture()), SHAPE_TYPE_ARGB1555);
  EXPECT_TRUE(YUV_tables()->fullRange) << "JVX pictures use the full-range set";
  // Centred on the 640 x 480 display to begin with.
  EXPECT_EQ(d->X(), 160.0f);
  EXPECT_EQ(d->Y(), 120.0f);
  d->SetPosition(0, 0, 0);
  AV::DisplayVertex q[4];
  d->Quad(q);
  // Corners run left to right, top row first. The picture fills only part of the 512 x 256
  // texture, so u ends at 320 / 512 = 0.625 and v at 240 / 256 = 0.9375.
  const float expected[4][4] = {{0, 0, 0, 0}, {320, 0, 0.625f, 0}, {0, 240, 0, 0.9375f}, {320, 240, 0.625f, 0.9375f}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(q[i].x, expected[i][0]) << i;
    EXPECT_EQ(q[i].y, expected[i][1]) << i;
    EXPECT_EQ(q[i].u, expected[i][2]) << i;
    EXPECT_EQ(q[i].v, expected[i][3]) << i;
    EXPECT_EQ(q[i].colour, 0xFFFFFFFFu);
  }
  // The texture takes the converted picture at the texture's pitch.
  std::vector<uint8_t> want(512 * 2 * 240);
  // The reference conversion runs after Create, so it uses the same full-range tables, and before
  // DrawNewFrame, which gives the frame back to the driver.
  ASSERT_EQ(YUV_convert(first->plane[0], first->plane[1], first->plane[2], first->stride[0], 320, 240, want.data(),
                        512 * 2, YUV_MODE_1555),
            YUV_OK);
  SGR_beginFrame(true);
  const size_t mark = script.Mark();
  d->DrawNewFrame(first);
  EXPECT_EQ(script.Count(Op::DrawPrimitiveUP, 5u, 2u, mark), 1u) << script.Describe(mark);
  EXPECT_EQ(d->Sampler()->GetShape(), d->Texture());
  // Samples every 37th row. A row is 512 * 2 = 1024 bytes apart, but only the picture's 320 * 2 =
  // 640 bytes are compared, not the padding to its right.
  for (int row = 0; row < 240; row += 37)
    EXPECT_EQ(std::memcmp(SHAPE_pixels(d->Texture()) + row * 1024, want.data() + row * 1024, 640), 0) << row;
  // Released at once: the next frame decodes into the same pool.
  FRAME* second = feed.driver().GetFrame(1);
  ASSERT_NE(second, nullptr);
  std::vector<uint8_t> last(SHAPE_pixels(d->Texture()), SHAPE_pixels(d->Texture()) + 1024 * 240);
  // Drawing again releases nothing and shows the picture last converted.
  d->SetScale(2, 2);
  const size_t again = script.Mark();
  d->DrawAgain();
  EXPECT_EQ(script.Count(Op::DrawPrimitiveUP, 5u, 2u, again), 1u);
  EXPECT_EQ(std::memcmp(SHAPE_pixels(d->Texture()), last.data(), last.size()), 0);
  d->Quad(q);
  EXPECT_EQ(q[3].x, 640.0f);
  EXPECT_EQ(q[3].y, 480.0f);
  EXPECT_EQ(q[3].u, 0.625f) << "the scale leaves the texture as it was";
  EXPECT_EQ(d->TextureWidth(), 512);
  const size_t next = script.Mark();
  d->DrawNewFrame(second);
  EXPECT_NE(std::memcmp(SHAPE_pixels(d->Texture()), last.data(), last.size()), 0);
  EXPECT_EQ(script.Count(Op::CreateTexture, next), 0u) << "the texture is made once and its pixels sent again";
  SGR_endFrame();
  AV::FrameDisplay::Destroy(d);
}

TEST_F(DisplayTest, ThirtyTwoBitRequestAndBottomUpPictures) {
  Start();
  videotest::Feed feed(frames(32, 16, 1));
  FRAME* first = feed.driver().GetFrame(0);
  ASSERT_NE(first, nullptr);
  first->bottomUp = 1;
  AV::FrameDisplay* d = AV::FrameDisplay::Create(&feed.driver(), first, nullptr, nullptr, nullptr, 1);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(SHAPE_type(d->Texture()), SHAPE_TYPE_ARGB8888);
  AV::DisplayVertex q[4];
  d->Quad(q);
  // A height of 16 is already a power of two, so the picture's last row ends at v = 1.0; bottomUp
  // swaps that with 0.
  EXPECT_EQ(q[0].v, 1.0f) << "the top corners take the bottom of the picture";
  EXPECT_EQ(q[2].v, 0.0f);
  d->DrawNewFrame(first);  // without a batch: converted and released, nothing drawn
  AV::FrameDisplay::Destroy(d);
  // The FRAME belongs to the driver's pool and outlives its release, so the flag set by hand is
  // put back.
  first->bottomUp = 0;
}

TEST_F(DisplayTest, APictureLargerThanTheLargestTextureIsRefused) {
  // With a limit of 256 neither the 320-pixel width nor the 512 it rounds up to fits, so Create
  // has to return null.
  script.caps.MaxTextureWidth = script.caps.MaxTextureHeight = 256;
  Start();
  videotest::Feed feed(frames(320, 240, 1));
  FRAME* first = feed.driver().GetFrame(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(AV::FrameDisplay::Create(&feed.driver(), first, nullptr, SGR_getDisplay(), nullptr, 2), nullptr);
  EXPECT_EQ(AV::FrameDisplay::Create(&feed.driver(), nullptr, nullptr, SGR_getDisplay(), nullptr, 2), nullptr);
}

}  // namespace
