// The display over the OpenGL device offscreen: a frame cleared and presented, and its back buffer
// read back through the display, compared with a golden image. Without an offscreen context the test
// skips.
#include <cstring>
#include <string>

#include "fixture.h"
#include "testkit/golden_image.h"

// A namespace of this file's own: the folder's tests compile together as one unity source.
namespace gl_display_test {

using namespace host::gfx;

TEST_F(RenderTest, AnOffscreenFrameIsClearedPresentedAndReadBack) {
  if (!offscreen_available()) GTEST_SKIP() << "no offscreen OpenGL 3.3 core context (EGL surfaceless with Mesa): skipped";
  set_backend(Backend::GlOffscreen);
  ASSERT_TRUE(MakeSystem());
  DeviceInfo* info = QVGL::GetDeviceInfo();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->textureFormats[1], static_cast<int32_t>(FMT_A8R8G8B8));
  PCDisplay* d = system->CreateDisplay();
  d->SetSize(48, 32);
  d->SetColourBits(32);
  d->SetDepthBits(24);
  d->SetStencilBits(8);
  d->SetExternalWindow(&window);
  d->SetModeKind(3);
  ASSERT_TRUE(d->Open());
  EXPECT_EQ(d->GetDepthStencilFormat(), FMT_D24S8);
  for (int frame = 0; frame < 2; ++frame) {
    d->BeginFrame();
    g_d3dDevice->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF3060A0u, 1.0f, 0);
    const Rect band = {0, 8, 48, 16};
    g_d3dDevice->Clear(1, &band, CLEAR_TARGET, 0xFFF0D040u, 1.0f, 0);
    d->EndFrame();
  }
  EXPECT_EQ(g_frameCounter, 2u);
  size_t size = 0;
  auto* pixels = static_cast<uint32_t*>(d->Screenshot(&size));
  ASSERT_NE(pixels, nullptr);
  ASSERT_EQ(size, 48u * 32 * 4);
  testkit::Image image;
  image.width = 48;
  image.height = 32;
  image.argb.assign(pixels, pixels + 48 * 32);
  QVGL::Free(pixels, size);
  EXPECT_EQ(image.At(0, 0), 0xFF3060A0u);
  EXPECT_EQ(image.At(20, 10), 0xFFF0D040u);
  const testkit::GoldenResult r = testkit::CompareGolden(image, std::string(ZEVO_GOLDEN_DIR) + "/display_frame.png");
  EXPECT_TRUE(r.ok) << r.message;
}

}  // namespace gl_display_test
