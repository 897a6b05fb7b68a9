// The library's own render methods drawn on the OpenGL device offscreen (EGL, Mesa's llvmpipe), through
// copies and draw arrays as the game draws with them: "Gouraud", "Texture" in both of its slots and
// "TextureVyt" (its vertex-shader technique with two stages, the device having no pixel shaders),
// compared with a golden image. Without an offscreen context the test skips.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fixture.h"
#include "host/gfx/helpers.h"
#include "qvgl/render/draw_array.h"
#include "qvgl/render/effect.h"
#include "qvgl/render/font.h"
#include "testkit/bytes.h"
#include "testkit/golden_image.h"
#include "testkit/shape_writer.h"

// A namespace of this file's own: the folder's tests compile together as one unity source.
namespace gl_builtin_test {

using namespace host::gfx;

namespace {

struct ColourVertex {
  float x, y, z;
  uint32_t colour;
};
struct TexturedVertex {
  float x, y, z;
  uint32_t colour;
  float u, v;
};
struct Position {
  float x, y, z;
};

const uint16_t kQuad[6] = {0, 1, 2, 1, 3, 2};  // clockwise on the screen

// A quad of the clip-space square [x0, x1] x [y0, y1] (y up), corners in the order of kQuad.
void corners(float x0, float y0, float x1, float y1, float (*out)[2]) {
  const float c[4][2] = {{x0, y1}, {x1, y1}, {x0, y0}, {x1, y0}};
  std::memcpy(out, c, sizeof(c));
}

// An 8 x 8 checker of two colours.
std::vector<uint8_t> checkerShape() {
  std::vector<uint8_t> p(8 * 8 * 4);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      testkit::putLe32(p, 4 * (8 * y + x), ((x ^ y) & 1) ? 0xFFFFFFFFu : 0xFF3070B0u);
  return testkit::ShapeBuilder(125, 8, 8).pixels(p).attachment().build();
}

using GlBuiltinTest = OffscreenRenderTest;

}  // namespace

TEST_F(GlBuiltinTest, TheBuiltInRenderMethodsMatchTheGoldenImage) {
  // No pixel shaders: the fixed-function techniques, and "TextureVyt"'s vertex shader with stages.
  EXPECT_EQ(g_gouraudRenderMethod.GetEffect()->GetSelectedIndex(0), 1);
  EXPECT_EQ(g_textureRenderMethod.GetEffect()->GetSelectedIndex(0), 1);
  EXPECT_EQ(g_textureRenderMethod.GetEffect()->GetSelectedIndex(1), 4);
  EXPECT_EQ(g_textureVytRenderMethod.GetEffect()->GetSelectedIndex(0), 1);

  std::vector<uint8_t> shape = checkerShape();
  TAR tar(reinterpret_cast<SHAPE*>(shape.data()));
  tar.SetFilterMode(TEXF_POINT);
  tar.SetMipMode(TEXF_NONE);
  Matrix identity;
  MatrixIdentity(&identity);
  GeoPrimState state;
  state.SetPrimitiveType(PT_TRIANGLELIST);
  state.SetCullEnable(0);

  ViewPort* v = display->CreateViewPort();
  v->SetWindow(0, 0, 64, 64, 0.0f, 1.0f);
  v->SetClearColour(0xFF000000u);
  display->BeginFrame();
  v->Begin();
  v->Clear(3);

  // Top left: "Gouraud", a colour per corner.
  float c[4][2];
  {
    RenderMethod copy(&g_gouraudRenderMethod);
    std::vector<GeoPrimSlot> slots(8, GeoPrimSlot{0, nullptr});
    GeoPrim g = {&copy, slots.data(), 8};
    corners(-0.9f, 0.1f, -0.1f, 0.9f, c);
    const uint32_t colours[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    ColourVertex vertices[4];
    for (int i = 0; i < 4; ++i) vertices[i] = {c[i][0], c[i][1], 0.5f, colours[i]};
    DrawArray a;
    ASSERT_TRUE(a.SetRenderMethod(&g));
    ASSERT_TRUE(a.SetParametersVar("Parameters"));
    ASSERT_TRUE(a.SetIndexVar("Indices"));
    for (const char* m : {"ModelMatrix", "ViewMatrix", "ProjectionMatrix", "MVPMatrix"})
      ASSERT_TRUE(a.SetUserVar(m, &identity, false));
    ASSERT_TRUE(a.SetUserVar("State", &state, false));
    ASSERT_TRUE(a.SetUserVar("InterleavedVertices", vertices, true));
    ASSERT_TRUE(a.SetUserVar("Indices", kQuad, true));
    ASSERT_TRUE(a.Draw(4, 6));
  }
  // Top right and bottom left: "Texture" in slot 0 (texture x colour) and slot 1 (twice that). The
  // fixed-function programs leave "MVPMatrix" unread, so here its first 16 bits choose the slot.
  for (int16_t slot = 0; slot < 2; ++slot) {
    RenderMethod copy(&g_textureRenderMethod);
    copy.SetTechniqueVariable(1);
    std::vector<GeoPrimSlot> slots(9, GeoPrimSlot{0, nullptr});
    GeoPrim g = {&copy, slots.data(), 9};
    if (slot == 0) corners(0.1f, 0.1f, 0.9f, 0.9f, c);
    else corners(-0.9f, -0.9f, -0.1f, -0.1f, c);
    const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    TexturedVertex vertices[4];
    for (int i = 0; i < 4; ++i) vertices[i] = {c[i][0], c[i][1], 0.5f, 0xFF808080u, uv[i][0], uv[i][1]};
    DrawArray a;
    ASSERT_TRUE(a.SetRenderMethod(&g));
    ASSERT_TRUE(a.SetParametersVar("Parameters"));
    ASSERT_TRUE(a.SetIndexVar("Indices"));
    for (const char* m : {"ModelMatrix", "ViewMatrix", "ProjectionMatrix"}) ASSERT_TRUE(a.SetUserVar(m, &identity, false));
    ASSERT_TRUE(a.SetUserVar("MVPMatrix", &slot, false));
    ASSERT_TRUE(a.SetUserVar("State", &state, false));
    ASSERT_TRUE(a.SetUserVar("Texture", &tar, false));
    ASSERT_TRUE(a.SetUserVar("InterleavedVertices", vertices, true));
    ASSERT_TRUE(a.SetUserVar("Indices", kQuad, true));
    ASSERT_TRUE(a.Draw(4, 6));
  }
  // Bottom right: "TextureVyt", texture x (diffuse x modulator) + translation, its coordinates made
  // by the vertex shader from the positions through the texture matrix.
  {
    RenderMethod copy(&g_textureVytRenderMethod);
    std::vector<GeoPrimSlot> slots(10, GeoPrimSlot{0, nullptr});
    GeoPrim g = {&copy, slots.data(), 10};
    corners(0.1f, -0.9f, 0.9f, -0.1f, c);
    Position vertices[4];
    for (int i = 0; i < 4; ++i) vertices[i] = {c[i][0], c[i][1], 0.5f};
    // u = (x - 0.1) / 0.8 x 2, v = (-0.1 - y) / 0.8 x 2: the checker twice across.
    Matrix textureMatrix = {{{2.5f, 0, 0, 0}, {0, -2.5f, 0, 0}, {0, 0, 0, 0}, {-0.25f, -0.25f, 0, 1}}};
    const float modulator[4] = {1.0f, 0.5f, 0.5f, 1.0f};
    const float translate[4] = {0.0f, 0.25f, 0.0f, 0.0f};
    const float diffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    DrawArray a;
    ASSERT_TRUE(a.SetRenderMethod(&g));
    ASSERT_TRUE(a.SetParametersVar("Parameters"));
    ASSERT_TRUE(a.SetIndexVar("Indices"));
    ASSERT_TRUE(a.SetUserVar("MVPMatrix", &identity, false));
    ASSERT_TRUE(a.SetUserVar("State", &state, false));
    ASSERT_TRUE(a.SetUserVar("Texture", &tar, false));
    ASSERT_TRUE(a.SetUserVar("ColourModulator", modulator, false));
    ASSERT_TRUE(a.SetUserVar("ColourTranslate", translate, false));
    ASSERT_TRUE(a.SetUserVar("MatDiffuseColour", diffuse, false));
    ASSERT_TRUE(a.SetUserVar("GeomName::TextureMatrix", &textureMatrix, false));
    ASSERT_TRUE(a.SetUserVar("InterleavedVertices", vertices, true));
    ASSERT_TRUE(a.SetUserVar("Indices", kQuad, true));
    ASSERT_TRUE(a.Draw(4, 6));
  }
  v->End();
  display->EndFrame();
  const testkit::Image image = Grab(64, 64);
  ASSERT_EQ(image.width, 64);
  for (const std::string& r : g_reports) ADD_FAILURE() << r;
  // "TextureVyt": both texels as texel x modulator + translation.
  auto near = [](uint32_t a, uint32_t b) {
    for (int s = 0; s < 24; s += 8)
      if (std::abs(static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF)) > 4) return false;
    return true;
  };
  int white = 0, blue = 0;
  for (int y = 36; y < 60; ++y)
    for (int x = 36; x < 60; ++x) {
      white += near(image.At(x, y), 0xFFFFBF80u);
      blue += near(image.At(x, y), 0xFF307858u);
    }
  EXPECT_GT(white, 200);
  EXPECT_GT(blue, 200);
  // "Gouraud": red at its first corner.
  const uint32_t corner = image.At(5, 5);
  EXPECT_GT((corner >> 16) & 0xFF, 200u);
  EXPECT_LT((corner >> 8) & 0xFF, 60u);
  EXPECT_LT(corner & 0xFF, 60u);
  const testkit::GoldenResult r = testkit::CompareGolden(image, std::string(ZEVO_GOLDEN_DIR) + "/builtin_methods.png");
  EXPECT_TRUE(r.ok) << r.message;
}

TEST_F(GlBuiltinTest, ALineOfDebugTextMatchesTheGoldenImage) {
  TEXT_sethooks(QVGL::GetTextHooks());
  TEXT_initbuiltinfont();
  TEXT_FONT* font = TEXT_defaultfont();
  ASSERT_NE(font, nullptr);
  ViewPort* v = display->CreateViewPort();
  v->SetWindow(0, 0, 64, 64, 0.0f, 1.0f);
  v->SetClearColour(0xFF102040u);
  display->BeginFrame();
  v->Begin();
  v->Clear(3);
  TEXT_drawstring(font, 2, 4, "12:34");
  TEXT_drawstring(font, 2, 24, "Zevo");
  v->End();
  display->EndFrame();
  const testkit::Image image = Grab(64, 64);
  TEXT_releasedefaultfont();
  TEXT_sethooks(nullptr);
  ASSERT_EQ(image.width, 64);
  for (const std::string& r : g_reports) ADD_FAILURE() << r;
  // Some pixels of the text stand out from the background; nothing is drawn below the second line.
  int ink = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 64; ++x) ink += image.At(x, y) != 0xFF102040u;
  EXPECT_GT(ink, 40);
  for (int x = 0; x < 64; ++x) EXPECT_EQ(image.At(x, 60), 0xFF102040u) << x;
  const testkit::GoldenResult r = testkit::CompareGolden(image, std::string(ZEVO_GOLDEN_DIR) + "/debug_text.png");
  EXPECT_TRUE(r.ok) << r.message;
}

}  // namespace gl_builtin_test
