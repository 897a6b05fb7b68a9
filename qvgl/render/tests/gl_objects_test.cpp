// Textures and viewports on the OpenGL device offscreen (EGL, Mesa's llvmpipe): quads textured from
// generated shapes of four formats, and a viewport whose window lies partly off the display, compared
// with golden images. Without an offscreen context the tests skip.
#include <cstring>
#include <string>
#include <vector>

#include "fixture.h"
#include "host/gfx/helpers.h"
#include "platform/shape/shape.h"
#include "testkit/bytes.h"
#include "testkit/golden_image.h"
#include "testkit/shape_writer.h"

// A namespace of this file's own: the folder's tests compile together as one unity source.
namespace gl_objects_test {

using namespace host::gfx;

namespace {

struct ScreenVertex {
  float x, y, z, rhw, u, v;
};
struct WorldVertex {
  float x, y, z, u, v;
};

uint16_t rgb565(uint32_t r, uint32_t g, uint32_t b) { return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3); }

// 8 x 8 shapes: a colour ramp, a two-colour checker, palette stripes, and four compressed blocks.
std::vector<uint8_t> argbShape() {
  std::vector<uint8_t> p(8 * 8 * 4);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) testkit::putLe32(p, 4 * (8 * y + x), 0xFF000000u | (x * 32u) << 16 | (y * 32u) << 8 | 0x40);
  return testkit::ShapeBuilder(125, 8, 8).pixels(p).attachment().build();
}
std::vector<uint8_t> rgb565Shape() {
  std::vector<uint8_t> p(8 * 8 * 2);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      testkit::putLe16(p, 2 * (8 * y + x), ((x / 2 + y / 2) & 1) ? rgb565(255, 255, 0) : rgb565(0, 128, 0));
  return testkit::ShapeBuilder(120, 8, 8).pixels(p).attachment().build();
}
std::vector<uint8_t> palettedShape() {
  std::vector<uint8_t> p(8 * 8), entries(256 * 4, 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) p[8 * y + x] = static_cast<uint8_t>(x / 2);
  const uint32_t colours[4] = {0xFFFF0000u, 0xFF00FFFFu, 0xFFFFFFFFu, 0xFF8000FFu};
  for (int i = 0; i < 4; ++i) testkit::putLe32(entries, 4 * i, colours[i]);  // B, G, R, A in memory
  return testkit::ShapeBuilder(123, 8, 8).pixels(p).palette('*', 256, entries).attachment().build();
}
std::vector<uint8_t> dxt1Shape() {
  std::vector<uint8_t> blocks;
  const uint16_t first[4] = {rgb565(255, 0, 0), rgb565(0, 0, 255), rgb565(255, 255, 255), rgb565(0, 255, 0)};
  for (int b = 0; b < 4; ++b) {
    std::vector<uint8_t> block(8, 0);
    testkit::putLe16(block, 0, first[b]);
    testkit::putLe16(block, 2, rgb565(0, 0, 0));
    // Four-colour blocks (the first colour above black): the upper two rows a third of the first colour,
    // the lower two the first colour itself.
    testkit::putLe32(block, 4, 0x0000FFFFu);
    blocks.insert(blocks.end(), block.begin(), block.end());
  }
  return testkit::ShapeBuilder(96, 8, 8).pixels(blocks).attachment().build();
}

using GlObjectsTest = OffscreenRenderTest;

}  // namespace

TEST_F(GlObjectsTest, QuadsTexturedFromShapesOfFourFormats) {
  std::vector<uint8_t> shapes[4] = {argbShape(), rgb565Shape(), palettedShape(), dxt1Shape()};
  TAR* tars[4];
  for (int i = 0; i < 4; ++i) {
    tars[i] = QVGL::New<TAR>("test", reinterpret_cast<SHAPE*>(shapes[i].data()));
    ASSERT_NE(tars[i]->GetTexture(), nullptr) << i;
    EXPECT_EQ(tars[i]->GetShape(), reinterpret_cast<SHAPE*>(shapes[i].data())) << "format " << i << " fell back";
    tars[i]->SetFilterMode(TEXF_POINT);
    tars[i]->SetMipMode(TEXF_NONE);
    tars[i]->SetClampMode(TADDRESS_CLAMP);
  }
  ViewPort* v = display->CreateViewPort();
  v->SetWindow(0, 0, 64, 64, 0.0f, 1.0f);
  v->SetClearColour(0xFF202020u);
  display->BeginFrame();
  v->Begin();
  v->Clear(3);
  GeoPrimState state;
  state.SetPrimitiveType(PT_TRIANGLESTRIP);
  state.Apply();
  QVGL::SetVertexShader(FVF_XYZRHW | fvf_tex(1));
  for (int i = 0; i < 4; ++i) {
    const float x = static_cast<float>(i % 2) * 32.0f, y = static_cast<float>(i / 2) * 32.0f;
    const ScreenVertex quad[4] = {{x, y, 0.5f, 1, 0, 0},
                                  {x + 32, y, 0.5f, 1, 1, 0},
                                  {x, y + 32, 0.5f, 1, 0, 1},
                                  {x + 32, y + 32, 0.5f, 1, 1, 1}};
    tars[i]->Apply();
    QVGL::DrawPrimitiveUP(4, quad, sizeof(ScreenVertex));
  }
  v->End();
  display->EndFrame();
  const testkit::Image image = Grab(64, 64);
  ASSERT_EQ(image.width, 64);
  // A texel of each: the ramp's corner, the checker's green, the palette's first entry (red), the
  // first compressed block's first colour.
  EXPECT_EQ(image.At(1, 1), 0xFF000040u);
  EXPECT_EQ(image.At(33, 1) & 0xFFF8F8F8u, 0xFF008000u);
  EXPECT_EQ(image.At(1, 33), 0xFFFF0000u);
  EXPECT_EQ(image.At(1, 47) & 0xFFF8F8F8u, 0xFFF80000u);
  const testkit::GoldenResult r = testkit::CompareGolden(image, std::string(ZEVO_GOLDEN_DIR) + "/tar_formats.png");
  EXPECT_TRUE(r.ok) << r.message;
  for (TAR* t : tars) QVGL::Delete(t);
}

TEST_F(GlObjectsTest, AViewportWindowPartlyOffTheDisplayShowsItsVisiblePart) {
  std::vector<uint8_t> shape = argbShape();
  TAR tar(reinterpret_cast<SHAPE*>(shape.data()));
  tar.SetFilterMode(TEXF_POINT);
  tar.SetMipMode(TEXF_NONE);
  ViewPort* whole = display->CreateViewPort();
  whole->SetWindow(0, 0, 64, 64, 0.0f, 1.0f);
  whole->SetClearColour(0xFF404040u);
  ViewPort* half = display->CreateViewPort();
  half->SetPerspective(90.0f, 1.0f, 1.0f, 100.0f);
  half->SetWindow(-32, 0, 64, 64, 0.0f, 1.0f);  // its left half lies off the display
  half->SetClearColour(0xFF000060u);
  Matrix identity;
  MatrixIdentity(&identity);
  half->SetViewMatrix(identity);
  display->BeginFrame();
  whole->Begin();
  whole->Clear(3);
  half->Begin();
  half->Clear(3);
  GeoPrimState state;
  state.SetPrimitiveType(PT_TRIANGLESTRIP);
  state.Apply();
  // A quad filling the whole window's view, seen through what is left of it.
  g_d3dDevice->SetTransform(TS_WORLD, &identity);
  g_d3dDevice->SetTransform(TS_VIEW, &ViewPort::gpViewMatrix);
  g_d3dDevice->SetTransform(TS_PROJECTION, &ViewPort::gpProjectionMatrix);
  g_d3dDevice->SetRenderState(RS_LIGHTING, 0);
  QVGL::SetVertexShader(FVF_XYZ | fvf_tex(1));
  const WorldVertex quad[4] = {{-1.5f, 1.5f, -1.5f, 0, 0},
                               {1.5f, 1.5f, -1.5f, 1, 0},
                               {-1.5f, -1.5f, -1.5f, 0, 1},
                               {1.5f, -1.5f, -1.5f, 1, 1}};
  tar.Apply();
  QVGL::DrawPrimitiveUP(4, quad, sizeof(WorldVertex));
  half->End();  // the whole display's viewport comes back
  EXPECT_EQ(display->GetCurrentViewPort(), whole);
  whole->End();
  display->EndFrame();
  const testkit::Image image = Grab(64, 64);
  ASSERT_EQ(image.width, 64);
  // The left half of the display shows the right half of the texture (texels 4 to 7 across); the right
  // half of the display is outside the window.
  EXPECT_EQ(image.At(2, 2), 0xFF800040u);
  EXPECT_EQ(image.At(30, 2), 0xFFE00040u);
  EXPECT_EQ(image.At(40, 40), 0xFF404040u);
  const testkit::GoldenResult r = testkit::CompareGolden(image, std::string(ZEVO_GOLDEN_DIR) + "/viewport_offscreen.png");
  EXPECT_TRUE(r.ok) << r.message;
}

}  // namespace gl_objects_test
