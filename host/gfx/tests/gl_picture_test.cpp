// Pictures drawn through the OpenGL back-end offscreen (EGL, Mesa's surfaceless platform), compared
// with small golden images under a tolerance. Without an offscreen context the tests skip.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/gfx/device.h"
#include "host/gfx/formats.h"
#include "host/gfx/helpers.h"
#include "testkit/golden_image.h"
#include "testkit/shader_assembler.h"

using namespace host::gfx;

namespace {

uint32_t fbits(float f) {
  uint32_t u;
  memcpy(&u, &f, 4);
  return u;
}

// Returns a signed int so that callers can subtract two channels and take the absolute value
// without wrapping. In 0xAARRGGBB the shifts 24, 16, 8 and 0 select alpha, red, green and blue.
int channel(uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

// Each of the four channels within 8.
bool near_colour(uint32_t a, uint32_t b) {
  for (int s = 0; s < 32; s += 8)
    if (std::abs(channel(a, s) - channel(b, s)) > 8) return false;
  return true;
}

// Gives each test its own driver and a 64x64 windowed device on the offscreen back-end, with
// helpers to read the picture back and to make textures. The chosen back-end is state outside the
// fixture, so TearDown sets it back to None for whatever runs next in the process.
class GlPicture : public testing::Test {
 protected:
  // A skip or a failed assertion here keeps the test body from running, but TearDown still runs,
  // possibly with the driver or the device still null.
  void SetUp() override {
    if (!offscreen_available())
      GTEST_SKIP() << "no offscreen OpenGL 3.3 core context (EGL surfaceless with Mesa): picture tests skipped";
    // The back-end is selected before create_driver, which takes no argument saying which one to
    // use.
    set_backend(Backend::GlOffscreen);
    driver = create_driver();
    ASSERT_NE(driver, nullptr);
    // Starts from all zeros, so the fields not set below are 0.
    PresentParameters p = {};
    p.BackBufferWidth = kSize;
    p.BackBufferHeight = kSize;
    p.BackBufferFormat = FMT_X8R8G8B8;
    p.BackBufferCount = 1;
    p.SwapEffect = SWAPEFFECT_DISCARD;
    p.Windowed = 1;
    // The automatic depth-stencil surface is what the CLEAR_ZBUFFER clears act on, and what the
    // render target test fetches from the device.
    p.EnableAutoDepthStencil = 1;
    p.AutoDepthStencilFormat = FMT_D24S8;
    ASSERT_EQ(driver->CreateDevice(0, DEVTYPE_HAL, nullptr, CREATE_MIXED_VERTEXPROCESSING, &p, &device), OK);
  }
  // Releases in the reverse order of creation, the device before the driver that made it.
  void TearDown() override {
    if (device) device->Release();
    if (driver) driver->Release();
    set_backend(Backend::None);
  }

  // Copies the back buffer into a tightly packed ARGB image. The lock makes the drawn pixels
  // readable by the CPU, and decode_pixels turns the surface format into ARGB with alpha 0xFF,
  // which is why the tests can compare whole 0xFFrrggbb values. Without a back buffer it records a
  // failure and returns the image without pixels.
  testkit::Image Grab() {
    testkit::Image image;
    Surface* back = nullptr;
    EXPECT_EQ(device->GetBackBuffer(0, BACKBUFFER_TYPE_MONO, &back), OK);
    if (!back) return image;
    SurfaceDesc desc;
    back->GetDesc(&desc);
    LockedRect lr;
    EXPECT_EQ(back->LockRect(&lr, nullptr, LOCK_READONLY), OK);
    image.width = static_cast<int>(desc.Width);
    image.height = static_cast<int>(desc.Height);
    image.argb.resize(static_cast<size_t>(image.width) * image.height);
    // Goes row by row because surface rows lie lr.Pitch bytes apart, which may be more than the
    // width needs, while the image rows follow each other directly.
    for (int y = 0; y < image.height; ++y)
      decode_pixels(desc.Format, static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch,
                    image.argb.data() + static_cast<size_t>(y) * image.width, desc.Width, nullptr);
    back->UnlockRect();
    // GetBackBuffer handed out a reference, which has to be given back or the surface would
    // outlive the test.
    back->Release();
    return image;
  }

  // The name is looked up in the directory fixed at build time by ZEVO_GOLDEN_DIR. A mismatch does
  // not end the test, so releases written after the call still run.
  void ExpectGolden(const testkit::Image& image, const char* name) {
    const testkit::GoldenResult r = testkit::CompareGolden(image, std::string(ZEVO_GOLDEN_DIR) + "/" + name);
    EXPECT_TRUE(r.ok) << r.message;
  }

  // Makes a managed texture with a single level and fills it from tightly packed pixels, whose row
  // length is format_pitch: 32 bytes for eight A8R8G8B8 pixels. The caller owns the result and has
  // to release it. Null comes back, with a failure recorded, when creation gives no texture.
  Texture* MakeTexture(uint32_t w, uint32_t h, Format format, const void* pixels) {
    Texture* t = nullptr;
    EXPECT_EQ(device->CreateTexture(w, h, 1, 0, format, POOL_MANAGED, &t), OK);
    if (!t) return nullptr;
    LockedRect lr;
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), OK);
    const uint32_t row = format_pitch(format, w);
    for (uint32_t y = 0; y < h; ++y)
      memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, static_cast<const uint8_t*>(pixels) + y * row, row);
    t->UnlockRect(0);
    return t;
  }

  // Width and height of the back buffer. The pixel positions and golden images in the tests assume
  // 64, so changing it means working them out again.
  static constexpr uint32_t kSize = 64;
  Driver* driver = nullptr;
  Device* device = nullptr;
};

// Matches FVF_XYZRHW | FVF_DIFFUSE byte for byte: four floats and a packed colour, 20 bytes
// without padding. The draws pass its size as the stride, so members cannot be added or moved
// without changing the format code.
struct TlVertex {
  float x, y, z, rhw;
  uint32_t colour;
};

TEST_F(GlPicture, ClearFillsTheViewportOnly) {
  // No rectangles are given, so the clear covers the viewport, which is still the whole target at
  // this point.
  ASSERT_EQ(device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF204080u, 1.0f, 0), OK);
  const Viewport v = {16, 8, 32, 24, 0.0f, 1.0f};
  ASSERT_EQ(device->SetViewport(&v), OK);
  const Rect r = {0, 0, 32, 64};  // clipped to the viewport: x 16..31, y 8..31
  ASSERT_EQ(device->Clear(1, &r, CLEAR_TARGET, 0xFFE0C020u, 1.0f, 0), OK);
  // The back buffer is read after Present here, so the picture has to survive it.
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), OK);
  const testkit::Image image = Grab();
  ASSERT_EQ(image.width, 64);
  // This pixel is inside the rectangle but outside the viewport. Of the two below that also keep
  // the first colour, (32, 8) is inside the viewport but right of the rectangle, and (16, 32) is
  // inside the rectangle but under the viewport.
  EXPECT_TRUE(near_colour(image.At(0, 0), 0xFF204080u));
  EXPECT_TRUE(near_colour(image.At(16, 8), 0xFFE0C020u));  // rows count from the top
  EXPECT_TRUE(near_colour(image.At(31, 31), 0xFFE0C020u));
  EXPECT_TRUE(near_colour(image.At(32, 8), 0xFF204080u));
  EXPECT_TRUE(near_colour(image.At(16, 32), 0xFF204080u));
  ExpectGolden(image, "clear.png");
}

TEST_F(GlPicture, PretransformedGouraudTriangleFacesByItsWinding) {
  ASSERT_EQ(device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0), OK);
  ASSERT_EQ(device->SetVertexShader(FVF_XYZRHW | FVF_DIFFUSE), OK);
  device->SetRenderState(RS_LIGHTING, 0);
  // Stage 0 passes the vertex colour through unchanged, so no texture is needed.
  device->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
  device->SetTextureStageState(0, TSS_COLORARG1, TA_DIFFUSE);
  device->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
  device->SetTextureStageState(0, TSS_ALPHAARG1, TA_DIFFUSE);
  // Clockwise on the screen: drawn. Counter-clockwise: culled by the default cull mode.
  const TlVertex front[3] = {{4, 4, 0.5f, 1, 0xFFFF0000u}, {60, 4, 0.5f, 1, 0xFF00FF00u}, {4, 60, 0.5f, 1, 0xFF0000FFu}};
  // White, so that it would show at (55, 55) if it were drawn.
  const TlVertex back[3] = {{62, 62, 0.5f, 1, 0xFFFFFFFFu}, {62, 30, 0.5f, 1, 0xFFFFFFFFu}, {30, 62, 0.5f, 1, 0xFFFFFFFFu}};
  // Exactly the pixels 40..47 of rows 40..47: pixel centres sit on whole coordinates.
  const TlVertex square[6] = {{39.6f, 39.6f, 0.5f, 1, 0xFFFFFF00u}, {47.6f, 39.6f, 0.5f, 1, 0xFFFFFF00u},
                              {39.6f, 47.6f, 0.5f, 1, 0xFFFFFF00u}, {47.6f, 39.6f, 0.5f, 1, 0xFFFFFF00u},
                              {47.6f, 47.6f, 0.5f, 1, 0xFFFFFF00u}, {39.6f, 47.6f, 0.5f, 1, 0xFFFFFF00u}};
  ASSERT_EQ(device->BeginScene(), OK);
  ASSERT_EQ(device->DrawPrimitiveUP(PT_TRIANGLELIST, 1, front, sizeof(TlVertex)), OK);
  ASSERT_EQ(device->DrawPrimitiveUP(PT_TRIANGLELIST, 1, back, sizeof(TlVertex)), OK);
  ASSERT_EQ(device->DrawPrimitiveUP(PT_TRIANGLELIST, 2, square, sizeof(TlVertex)), OK);
  ASSERT_EQ(device->EndScene(), OK);
  const testkit::Image image = Grab();
  // One pixel in from the red vertex on each axis, green and blue weigh 1/56 each: about 246 red
  // and 5 of each other colour.
  const uint32_t corner = image.At(5, 5);  // near the red vertex
  EXPECT_GT(channel(corner, 16), 230);
  EXPECT_LT(channel(corner, 8), 20);
  EXPECT_LT(channel(corner, 0), 20);
  EXPECT_EQ(image.At(55, 55), 0xFF000000u);  // the culled triangle
  EXPECT_TRUE(near_colour(image.At(40, 40), 0xFFFFFF00u));
  EXPECT_TRUE(near_colour(image.At(47, 47), 0xFFFFFF00u));
  EXPECT_EQ(image.At(39, 44), 0xFF000000u);
  EXPECT_EQ(image.At(48, 44), 0xFF000000u);
  EXPECT_EQ(image.At(44, 48), 0xFF000000u);
  // Green and blue weigh 16/56 and red 24/56, which gives about 73, 73 and 109.
  const uint32_t mid = image.At(20, 20);  // a blend of all three
  EXPECT_GT(channel(mid, 16), 40);
  EXPECT_GT(channel(mid, 8), 40);
  EXPECT_GT(channel(mid, 0), 40);
  ExpectGolden(image, "gouraud_triangle.png");
}

// Follows the order the format code prescribes: position, normal, diffuse colour, then two pairs
// of texture coordinates, 44 bytes in all.
struct LitVertex {
  float x, y, z;
  float nx, ny, nz;
  uint32_t colour;
  float u0, v0, u1, v1;
};

// Runs lighting, vertex fog and two texture stages in one draw. The direct checks catch gross
// faults such as a missing quad, and the golden image covers the exact mix.
TEST_F(GlPicture, LitFoggedTwoStageTexturedQuad) {
  ASSERT_EQ(device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF101010u, 1.0f, 0), OK);
  // Stage 0: a checkerboard; stage 1: a horizontal ramp of luminance.
  uint32_t checker[8 * 8];
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) checker[y * 8 + x] = ((x ^ y) & 1) ? 0xFFFFFFFFu : 0xFFFF8020u;
  uint8_t ramp[4 * 4];
  // Columns hold 64, 112, 160 and 208.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) ramp[y * 4 + x] = static_cast<uint8_t>(64 + x * 48);
  Texture* t0 = MakeTexture(8, 8, FMT_A8R8G8B8, checker);
  Texture* t1 = MakeTexture(4, 4, FMT_L8, ramp);
  ASSERT_TRUE(t0 && t1);

  Matrix world, view, proj;
  MatrixIdentity(&world);
  MatrixIdentity(&view);
  MatrixPerspectiveFovRH(&proj, 1.0471976f, 1.0f, 1.0f, 20.0f);
  device->SetTransform(TS_WORLD, &world);
  device->SetTransform(TS_VIEW, &view);
  device->SetTransform(TS_PROJECTION, &proj);

  device->SetRenderState(RS_LIGHTING, 1);
  device->SetRenderState(RS_AMBIENT, 0xFF202020u);
  // The material's own diffuse colour stays black, which does no harm because the diffuse source
  // is switched to the vertex colour below.
  Material m = {};
  m.Ambient = {1, 1, 1, 1};
  device->SetMaterial(&m);
  device->SetRenderState(RS_DIFFUSEMATERIALSOURCE, MCS_COLOR1);
  Light light = {};
  light.Type = LIGHT_DIRECTIONAL;
  light.Diffuse = {1.0f, 0.9f, 0.8f, 1.0f};
  // Points down and away from the viewer. Against the quad's normal the cosine is 0.894 * 0.707 +
  // 0.447 * 0.707, about 0.95, so the quad is lit almost fully.
  light.Direction = {0.0f, -0.70710678f, -0.70710678f};
  device->SetLight(0, &light);
  device->LightEnable(0, 1);

  device->SetRenderState(RS_FOGENABLE, 1);
  device->SetRenderState(RS_FOGVERTEXMODE, FOG_LINEAR);
  device->SetRenderState(RS_FOGCOLOR, 0xFF8090A0u);
  // Linear fog keeps (end - distance) / (end - start) of the lit colour. The near edge at depth 2
  // keeps all of it, and the far edge at depth 6 keeps (8 - 6) / 6, a third.
  device->SetRenderState(RS_FOGSTART, fbits(2.0f));
  device->SetRenderState(RS_FOGEND, fbits(8.0f));

  device->SetTexture(0, t0);
  device->SetTexture(1, t1);
  device->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
  device->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
  device->SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
  device->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
  device->SetTextureStageState(0, TSS_ALPHAARG1, TA_DIFFUSE);
  // The doubling makes the ramp both darken and brighten: 64 scales the first stage's result by
  // about 0.5 and 208 by about 1.6, clamped at white.
  device->SetTextureStageState(1, TSS_COLOROP, TOP_MODULATE2X);
  device->SetTextureStageState(1, TSS_COLORARG1, TA_TEXTURE);
  device->SetTextureStageState(1, TSS_COLORARG2, TA_CURRENT);
  device->SetTextureStageState(1, TSS_ALPHAOP, TOP_SELECTARG1);
  device->SetTextureStageState(1, TSS_ALPHAARG1, TA_CURRENT);
  // Stage 1 reads the second pair of coordinates, u1 and v1, which run once over the quad, while
  // the first pair runs to 2 and repeats the checkerboard.
  device->SetTextureStageState(1, TSS_TEXCOORDINDEX, 1);
  device->SetTextureStageState(1, TSS_MAGFILTER, TEXF_LINEAR);
  device->SetTextureStageState(1, TSS_MINFILTER, TEXF_LINEAR);
  device->SetTextureStageState(1, TSS_ADDRESSU, TADDRESS_CLAMP);
  device->SetTextureStageState(1, TSS_ADDRESSV, TADDRESS_CLAMP);
  uint32_t passes = 0;
  ASSERT_EQ(device->ValidateDevice(&passes), OK);
  EXPECT_EQ(passes, 1u);

  // A quad tilted away from the viewer: its top lies deeper in the fog.
  const float n[3] = {0.0f, 0.89442719f, 0.44721360f};
  const LitVertex bl = {-1.5f, -1.0f, -2.0f, n[0], n[1], n[2], 0xFFFFFFFFu, 0, 2, 0, 1};
  const LitVertex br = {1.5f, -1.0f, -2.0f, n[0], n[1], n[2], 0xFFFFE0C0u, 2, 2, 1, 1};
  const LitVertex tl = {-1.5f, 1.0f, -6.0f, n[0], n[1], n[2], 0xFFC0E0FFu, 0, 0, 0, 0};
  const LitVertex tr = {1.5f, 1.0f, -6.0f, n[0], n[1], n[2], 0xFFFFFFFFu, 2, 0, 1, 0};
  const LitVertex quad[6] = {tl, tr, bl, tr, br, bl};
  ASSERT_EQ(device->SetVertexShader(FVF_XYZ | FVF_NORMAL | FVF_DIFFUSE | fvf_tex(2)), OK);
  ASSERT_EQ(device->BeginScene(), OK);
  ASSERT_EQ(device->DrawPrimitiveUP(PT_TRIANGLELIST, 2, quad, sizeof(LitVertex)), OK);
  ASSERT_EQ(device->EndScene(), OK);
  const testkit::Image image = Grab();
  // The near edge is lit and barely fogged; the far edge leans to the fog colour.
  const uint32_t nearPixel = image.At(32, 54), farPixel = image.At(32, 25);
  EXPECT_NE(nearPixel, 0xFF101010u);
  EXPECT_NE(farPixel, 0xFF101010u);
  // Compares how far each pixel's blue is from the fog's 0xA0. The slack of 16 allows for the
  // textures, which also shift the colour.
  EXPECT_LT(std::abs(channel(farPixel, 0) - 0xA0), std::abs(channel(nearPixel, 0) - 0xA0) + 16);
  ExpectGolden(image, "lit_fog_two_stage.png");
  // Both stages are unbound before the releases, so the device is not left pointing at textures
  // the test has given up.
  device->SetTexture(0, nullptr);
  device->SetTexture(1, nullptr);
  t0->Release();
  t1->Release();
}

// Matches FVF_XYZRHW with one pair of texture coordinates, 24 bytes.
struct TexVertex {
  float x, y, z, rhw;
  float u, v;
};

TEST_F(GlPicture, PalettedTexturesFollowThePalette) {
  // One texel for each of the first four palette entries: 0 and 1 in the top row, 2 and 3 below.
  const uint8_t indices[4] = {0, 1, 2, 3};
  Texture* t = MakeTexture(2, 2, FMT_P8, indices);
  ASSERT_NE(t, nullptr);
  PaletteEntry palette[256] = {};
  palette[0] = {255, 0, 0, 255};
  palette[1] = {0, 255, 0, 255};
  palette[2] = {0, 0, 255, 255};
  palette[3] = {255, 255, 255, 255};
  // The entries go into palette 5, and the texture sees them only because the next call makes 5
  // the current one.
  ASSERT_EQ(device->SetPaletteEntries(5, palette), OK);
  ASSERT_EQ(device->SetCurrentTexturePalette(5), OK);
  device->SetTexture(0, t);
  // The first argument is left at its default, the texture, so the palette colours reach the
  // screen unmixed.
  device->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
  device->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
  ASSERT_EQ(device->SetVertexShader(FVF_XYZRHW | fvf_tex(1)), OK);
  // The half-pixel shift lines texels up with pixels: pixel x samples at (x + 0.5) / 64, so column
  // 10 falls in the left texel at 0.16 and column 50 in the right one at 0.79.
  const TexVertex quad[4] = {{-0.5f, -0.5f, 0, 1, 0, 0}, {63.5f, -0.5f, 0, 1, 1, 0}, {-0.5f, 63.5f, 0, 1, 0, 1},
                             {63.5f, 63.5f, 0, 1, 1, 1}};
  device->BeginScene();
  ASSERT_EQ(device->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, quad, sizeof(TexVertex)), OK);
  device->EndScene();
  testkit::Image image = Grab();
  EXPECT_TRUE(near_colour(image.At(10, 10), 0xFFFF0000u)) << std::hex << image.At(10, 10);
  EXPECT_TRUE(near_colour(image.At(50, 10), 0xFF00FF00u)) << std::hex << image.At(50, 10);
  EXPECT_TRUE(near_colour(image.At(10, 50), 0xFF0000FFu)) << std::hex << image.At(10, 50);
  // A new palette is taken at the next draw.
  palette[0] = {0, 0, 0, 255};
  // The texture itself is not touched, so the second draw shows black only if the device notices
  // that the palette changed after the first one.
  ASSERT_EQ(device->SetPaletteEntries(5, palette), OK);
  device->BeginScene();
  ASSERT_EQ(device->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, quad, sizeof(TexVertex)), OK);
  device->EndScene();
  image = Grab();
  EXPECT_TRUE(near_colour(image.At(10, 10), 0xFF000000u)) << std::hex << image.At(10, 10);
  device->SetTexture(0, nullptr);
  t->Release();
}

// Only the return codes matter here. The vertices are never filled in, because the test is about
// which vertices a draw would reach.
TEST_F(GlPicture, DrawsReadingPastTheirBuffersAreRefused) {
  VertexBuffer* vb = nullptr;
  ASSERT_EQ(device->CreateVertexBuffer(3 * sizeof(TlVertex), 0, FVF_XYZRHW | FVF_DIFFUSE, POOL_MANAGED, &vb), OK);
  IndexBuffer* ib = nullptr;
  // Six bytes hold exactly three 16-bit indices.
  ASSERT_EQ(device->CreateIndexBuffer(6, 0, FMT_INDEX16, POOL_MANAGED, &ib), OK);
  uint8_t* p = nullptr;
  ASSERT_EQ(ib->Lock(0, 0, &p, 0), OK);
  // Index 7 points past the three vertices of the buffer.
  const uint16_t indices[3] = {0, 1, 7};
  memcpy(p, indices, sizeof(indices));
  ib->Unlock();
  device->SetVertexShader(FVF_XYZRHW | FVF_DIFFUSE);
  device->SetStreamSource(0, vb, sizeof(TlVertex));
  device->SetIndices(ib, 0);
  device->BeginScene();
  EXPECT_EQ(device->DrawPrimitive(PT_TRIANGLELIST, 0, 1), OK);
  // Starting at vertex 1, the triangle needs vertices 1 to 3, and the last one in the buffer is 2.
  EXPECT_EQ(device->DrawPrimitive(PT_TRIANGLELIST, 1, 1), ERR_INVALIDCALL);
  // The stated range of three vertices fits the buffer, so the refusal has to come from the index
  // values themselves.
  EXPECT_EQ(device->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 3, 0, 1), ERR_INVALIDCALL);
  device->EndScene();
  vb->Release();
  ib->Release();
}

// Blend weights after the position (one to five 4-byte values) take their room in the vertex though the
// fixed-function pipeline reads none: a triangle of one-weight and of three-weight vertices in a buffer
// that holds exactly its three vertices draws in its diffuse colour.
TEST_F(GlPicture, BlendWeightsTakeTheirRoomInTheVertex) {
  // The weight count is kept beside the format code because the test lays out the vertex bytes by
  // hand.
  const struct {
    uint32_t position;
    uint32_t weights;
    uint32_t colour;
  } cases[] = {{FVF_XYZB1, 1, 0xFF20C040u}, {FVF_XYZB3, 3, 0xFFC04020u}};
  const float corners[3][2] = {{-0.8f, 0.8f}, {0.8f, 0.8f}, {-0.8f, -0.8f}};
  for (const auto& c : cases) {
    // Position, weights and colour: 20 bytes with one weight and 28 with three.
    const uint32_t stride = 12 + 4 * c.weights + 4;
    std::vector<uint8_t> vertices(3 * stride, 0);
    for (int v = 0; v < 3; ++v) {
      uint8_t* at = vertices.data() + v * stride;
      const float xyz[3] = {corners[v][0], corners[v][1], 0.5f};
      memcpy(at, xyz, 12);
      for (uint32_t w = 0; w < c.weights; ++w) {
        // Its bits are 0x3E800000, so a device that skipped the weights and took the colour from
        // byte 12 would draw a dark red, far from either expected colour.
        const float weight = 0.25f;  // never read as a colour
        memcpy(at + 12 + 4 * w, &weight, 4);
      }
      memcpy(at + 12 + 4 * c.weights, &c.colour, 4);
    }
    VertexBuffer* vb = nullptr;
    // No bytes are left over, so a device that took the vertex for larger than it is would find
    // the draw reading past the end and refuse it.
    ASSERT_EQ(device->CreateVertexBuffer(3 * stride, 0, c.position | FVF_DIFFUSE, POOL_MANAGED, &vb), OK);
    uint8_t* p = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &p, 0), OK);
    memcpy(p, vertices.data(), vertices.size());
    vb->Unlock();
    ASSERT_EQ(device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0), OK);
    device->SetVertexShader(c.position | FVF_DIFFUSE);
    device->SetRenderState(RS_LIGHTING, 0);
    device->SetRenderState(RS_CULLMODE, CULL_NONE);
    device->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    device->SetTextureStageState(0, TSS_COLORARG1, TA_DIFFUSE);
    // No transforms are set, so the positions go through as they are, between -1 and 1 with y
    // upwards.
    device->SetStreamSource(0, vb, stride);
    ASSERT_EQ(device->BeginScene(), OK);
    EXPECT_EQ(device->DrawPrimitive(PT_TRIANGLELIST, 0, 1), OK) << c.weights << " weights";
    ASSERT_EQ(device->EndScene(), OK);
    const testkit::Image image = Grab();
    // Pixel (16, 16) is at (-0.5, 0.5), inside the triangle. Pixel (56, 56) is at (0.75, -0.75),
    // beyond its diagonal, and keeps the clear colour.
    EXPECT_TRUE(near_colour(image.At(16, 16), c.colour)) << c.weights << " weights: " << std::hex << image.At(16, 16);
    EXPECT_EQ(image.At(56, 56), 0xFF000000u);
    // Unbinds the buffer before it is released, so the next round starts with nothing in stream 0.
    device->SetStreamSource(0, nullptr, 0);
    vb->Release();
  }
}

// Clears a texture as render target, goes back to the back buffer, and reads the texture through a
// lock. It then copies into the texture and locks it again, which shows that the second lock does
// not return pixels kept from the first.
TEST_F(GlPicture, RenderTargetTexturesDrawAndCopyBack) {
  Texture* target = nullptr;
  ASSERT_EQ(device->CreateTexture(32, 32, 1, USAGE_RENDERTARGET, FMT_X8R8G8B8, POOL_DEFAULT, &target), OK);
  Surface* level = nullptr;
  ASSERT_EQ(target->GetSurfaceLevel(0, &level), OK);
  Surface* back = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, BACKBUFFER_TYPE_MONO, &back), OK);
  Surface* depth = nullptr;
  // The device's own depth surface is 64x64, larger than the 32x32 target, and serves for both
  // targets.
  ASSERT_EQ(device->GetDepthStencilSurface(&depth), OK);
  ASSERT_EQ(device->SetRenderTarget(level, depth), OK);
  ASSERT_EQ(device->Clear(0, nullptr, CLEAR_TARGET, 0xFF00C080u, 1.0f, 0), OK);
  // Switching away ends drawing into the texture before it is locked.
  ASSERT_EQ(device->SetRenderTarget(back, depth), OK);
  ASSERT_EQ(device->Clear(0, nullptr, CLEAR_TARGET, 0xFF000000u, 1.0f, 0), OK);
  // What was drawn into the texture is read when its pixels are asked for.
  LockedRect lr;
  ASSERT_EQ(level->LockRect(&lr, nullptr, LOCK_READONLY), OK);
  uint32_t c;
  // Reads the raw pixel without decode_pixels, and near_colour compares all four bytes, so the
  // unused top byte has to read close to 0xFF as well.
  memcpy(&c, lr.pBits, 4);
  level->UnlockRect();
  EXPECT_TRUE(near_colour(c, 0xFF00C080u)) << std::hex << c;
  // A copy of the back buffer into it.
  const Rect r = {0, 0, 16, 16};
  const Point at = {8, 8};
  // The 16x16 black area lands on columns and rows 8 to 23 of the texture, so its first pixel is 8
  // rows down and 8 * 4 bytes in.
  ASSERT_EQ(device->CopyRects(back, &r, 1, level, &at), OK);
  ASSERT_EQ(level->LockRect(&lr, nullptr, LOCK_READONLY), OK);
  memcpy(&c, static_cast<uint8_t*>(lr.pBits) + 8 * lr.Pitch + 8 * 4, 4);
  level->UnlockRect();
  EXPECT_TRUE(near_colour(c, 0xFF000000u)) << std::hex << c;
  // Each of these surfaces came with a reference of its own, the level separately from its
  // texture.
  depth->Release();
  back->Release();
  level->Release();
  target->Release();
}

// --- Vertex shaders 1.1, translated ---------------------------------------------------------------

// A square over the whole viewport whose colour a shader computes from constants: the colour of the
// middle pixel (the stages pass the diffuse colour through).
class GlVertexShader : public GlPicture {
 protected:
  // Assembles the text and creates the shader with a declaration of one input: v0, four floats
  // from stream 0. The 3 counts the declaration's tokens. A failure is recorded and leaves the
  // handle at 0, which callers test before going on.
  uint32_t Create(const std::string& text) {
    const std::vector<uint32_t> tokens = testkit::VertexShaderTokens(text);
    EXPECT_FALSE(tokens.empty()) << text;
    const uint32_t declaration[] = {vsd_stream(0), vsd_reg(0, VSDT_FLOAT4), VSD_END};
    uint32_t handle = 0;
    EXPECT_EQ(device->CreateVertexShader(declaration, 3, tokens.data(), static_cast<uint32_t>(tokens.size()), &handle, 0),
              OK)
        << text;
    return handle;
  }
  void PassDiffuse() {
    device->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    device->SetTextureStageState(0, TSS_COLORARG1, TA_DIFFUSE);
    device->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
    device->SetTextureStageState(0, TSS_ALPHAARG1, TA_DIFFUSE);
  }
  // Draws two triangles that fill the viewport. The corners have w = 1, so a shader that copies v0
  // to oPos uses them as final positions. The stride of 16 is the four floats that Create
  // declares. An assertion failing in here leaves this helper but not the calling test.
  void DrawSquare() {
    const float square[6][4] = {{-1, 1, 0.5f, 1}, {1, 1, 0.5f, 1}, {-1, -1, 0.5f, 1},
                                {1, 1, 0.5f, 1},  {1, -1, 0.5f, 1}, {-1, -1, 0.5f, 1}};
    device->SetRenderState(RS_CULLMODE, CULL_NONE);
    ASSERT_EQ(device->BeginScene(), OK);
    EXPECT_EQ(device->DrawPrimitiveUP(PT_TRIANGLELIST, 2, square, 16), OK);
    ASSERT_EQ(device->EndScene(), OK);
  }
  // Runs one shader body and returns the pixel it produced. Entry i of constants goes to register
  // ci. The checks are EXPECT because ASSERT cannot be used in a function that returns a value.
  // When the shader could not be created it returns 0, which has no alpha and is not a drawn
  // colour.
  uint32_t Middle(const std::string& body, const std::vector<std::vector<float>>& constants) {
    const uint32_t handle = Create("vs.1.1\nmov oPos, v0\n" + body);
    if (!handle) return 0;
    EXPECT_EQ(device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0), OK);
    EXPECT_EQ(device->SetVertexShader(handle), OK);
    for (size_t i = 0; i < constants.size(); ++i) {
      // An empty entry leaves its register alone, so it keeps what an earlier call on the same
      // device stored. A body should not read a register whose entry is empty.
      if (constants[i].empty()) continue;
      EXPECT_EQ(device->SetVertexShaderConstant(static_cast<uint32_t>(i), constants[i].data(), 1), OK);
    }
    PassDiffuse();
    DrawSquare();
    // The draw has been issued by now, so the picture must not depend on the shader still
    // existing.
    device->DeleteVertexShader(handle);
    return Grab().At(32, 32);
  }
};

uint32_t rgb(float r, float g, float b) {
  auto c = [](float v) { return static_cast<uint32_t>(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f)); };
  return 0xFF000000u | c(r) << 16 | c(g) << 8 | c(b);
}

// Stricter than near_colour, with 3 steps per channel instead of 8. The shifts stop at red, so
// alpha is left out.
bool near_rgb(uint32_t a, uint32_t b) {
  for (int s = 0; s < 24; s += 8)
    if (std::abs(channel(a, s) - channel(b, s)) > 3) return false;
  return true;
}

TEST_F(GlVertexShader, TheDevicesAdvertiseVersion11With256Constants) {
  Caps caps;
  ASSERT_EQ(device->GetDeviceCaps(&caps), OK);
  // The low half holds the version as major and minor bytes. The pixel shader version must be 0,
  // meaning that none is offered.
  EXPECT_EQ(caps.VertexShaderVersion & 0xFFFF, 0x0101u);
  EXPECT_GE(caps.MaxVertexShaderConst, 256u);
  EXPECT_EQ(caps.PixelShaderVersion & 0xFFFF, 0u);
}

TEST_F(GlVertexShader, InstructionsComputeWhatVersion11Gives) {
  // All four components differ, so a wrong swizzle or write mask changes the result.
  const std::vector<float> q = {0.25f, 0.5f, 0.75f, 1.0f};
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::vector<float>> constants;
    uint32_t expected;
  };
  // Inputs are picked so that a near miss shows. With a0 from -1.5, rounding down gives -2 and c1,
  // red, where cutting the fraction would give c2, green. With 100 + 200 the index leaves the 256
  // constants and reads as 0, so c1 appears alone. For expp of 1.5 the parts are 2, 0.5 and 2.83,
  // scaled by c1 to fit 0..1. In the last case, writing r0 one component at a time would spoil z,
  // which reads y.
  const Case cases[] = {
      {"mov", "mov oD0, c0\n", {q}, rgb(0.25f, 0.5f, 0.75f)},
      {"swizzle", "mov oD0, c0.wzyx\n", {q}, rgb(1.0f, 0.75f, 0.5f)},
      {"replicate", "mov oD0, c0.y\n", {q}, rgb(0.5f, 0.5f, 0.5f)},
      {"negate and add", "add oD0, c1, -c0\n", {q, {1, 1, 1, 1}}, rgb(0.75f, 0.5f, 0.25f)},
      {"write mask", "mov oD0, c0\nmov oD0.y, c1.x\n", {q, {0, 0, 0, 0}}, rgb(0.25f, 0.0f, 0.75f)},
      {"sub", "sub oD0, c0, c1\n", {q, {0.125f, 0.25f, 0.5f, 0}}, rgb(0.125f, 0.25f, 0.25f)},
      {"mad", "mad oD0, c0, c1, c2\n", {q, {0.5f, 0.5f, 0.5f, 0}, {0.1f, 0.2f, 0.3f, 0}}, rgb(0.225f, 0.45f, 0.675f)},
      {"mul", "mul oD0, c0, c0\n", {q}, rgb(0.0625f, 0.25f, 0.5625f)},
      {"rcp of w", "rcp r0, c0\nmul oD0, r0, c1\n", {{0, 0, 0, 4}, {1, 2, 3, 0}}, rgb(0.25f, 0.5f, 0.75f)},
      {"rsq of |x|", "rsq r0, c0.x\nmov oD0, r0\n", {{-16, 0, 0, 0}}, rgb(0.25f, 0.25f, 0.25f)},
      {"dp3 ignores w", "dp3 oD0, c0, c1\n", {{0.5f, 0.25f, 0.0f, 9}, {0.5f, 1.0f, 1.0f, 9}}, rgb(0.5f, 0.5f, 0.5f)},
      {"dp4", "dp4 oD0, c0, c1\n", {{0.5f, 0.25f, 0.0f, 0.5f}, {0.5f, 1.0f, 1.0f, -0.5f}}, rgb(0.25f, 0.25f, 0.25f)},
      {"min and max", "min r0, c0, c1\nmax oD0, r0, c2\n", {q, {0.5f, 0.25f, 1, 1}, {0.3f, 0, 0, 0}}, rgb(0.3f, 0.25f, 0.75f)},
      {"slt and sge", "slt r0.x, c0.x, c0.y\nslt r0.y, c0.y, c0.x\nsge r0.z, c0.x, c0.x\nmov oD0, r0\n", {q}, rgb(1, 0, 1)},
      {"exp", "exp r0, c0.x\nmov oD0, r0\n", {{-1, 0, 0, 0}}, rgb(0.5f, 0.5f, 0.5f)},
      {"log", "log r0, c0.x\nmov oD0, -r0\n", {{0.5f, 0, 0, 0}}, rgb(1, 1, 1)},
      {"log of 0", "log r0, c0.x\nslt oD0, r0, c1\n", {{0, 0, 0, 0}, {-1e30f, 0, 0, 0}}, rgb(1, 1, 1)},
      {"expp", "expp r0, c0.x\nmul oD0, r0, c1\n", {{1.5f, 0, 0, 0}, {0.25f, 1, 0.25f, 0}}, rgb(0.5f, 0.5f, 0.70710678f)},
      {"logp", "logp r0, c0.x\nmul oD0, r0, c1\n", {{6.0f, 0, 0, 0}, {0.25f, 0.5f, 0.25f, 0}}, rgb(0.5f, 0.75f, 0.6462406f)},
      {"lit", "lit r0, c0\nmov oD0, r0.yzx\n", {{0.5f, 0.5f, 0, 2}}, rgb(0.5f, 0.25f, 1.0f)},
      {"lit facing away", "lit r0, c0\nmov oD0, r0.yzx\n", {{-0.5f, 0.5f, 0, 2}}, rgb(0.0f, 0.0f, 1.0f)},
      {"dst", "dst r0, c0, c1\nmov oD0, r0.yzw\n", {{9, 0.5f, 0.25f, 9}, {9, 0.5f, 9, 0.75f}}, rgb(0.25f, 0.25f, 0.75f)},
      {"frc", "frc oD0, c0\n", {{1.25f, -0.25f, 3.5f, 0}}, rgb(0.25f, 0.75f, 0.5f)},
      {"m4x4", "m4x4 oD0, c0, c1\n", {{1, 1, 0, 1}, {0.1f, 0.1f, 0, 0}, {0.2f, 0.2f, 0, 0.1f}, {0, 0, 0, 0.7f}, {0, 0, 0, 0}},
       rgb(0.2f, 0.5f, 0.7f)},
      {"m4x3 leaves w", "mov r0, c5\nm4x3 r0.xyz, c0, c1\nmov oD0, r0.yzw\n",
       {{1, 1, 1, 1}, {0.1f, 0, 0, 0}, {0.2f, 0, 0, 0}, {0.3f, 0, 0, 0}, {}, {9, 9, 9, 0.4f}}, rgb(0.2f, 0.3f, 0.4f)},
      {"m3x3 ignores w", "m3x3 oD0.xyz, c0, c1\n", {{1, 1, 1, 100}, {0.1f, 0, 0, 1}, {0.2f, 0, 0, 1}, {0.3f, 0, 0, 1}},
       rgb(0.1f, 0.2f, 0.3f)},
      {"m3x2 leaves z", "mov r0, c4\nm3x2 r0.xy, c0, c1\nmov oD0, r0\n",
       {{1, 1, 1, 1}, {0.1f, 0, 0, 0}, {0.2f, 0, 0, 0}, {}, {9, 9, 0.6f, 9}}, rgb(0.1f, 0.2f, 0.6f)},
      {"a0 rounds down", "mov a0.x, c0.x\nmov oD0, c[a0.x + 1]\n", {{2.9f, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}},
       rgb(0, 0, 1)},
      {"a0 negative", "mov a0.x, c0.x\nmov oD0, c[a0.x + 3]\n", {{-1.5f, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}},
       rgb(1, 0, 0)},
      {"a0 outside the file reads 0", "mov a0.x, c0.x\nadd oD0, c[a0.x + 200], c1\n", {{100, 0, 0, 0}, {0.5f, 0.5f, 0.5f, 0}},
       rgb(0.5f, 0.5f, 0.5f)},
      {"destination read before it is written", "mov r0, c0\nmul r0, r0.wzyx, r0\nmov oD0, r0\n", {q},
       rgb(0.25f, 0.375f, 0.375f)},
  };
  // All cases share one device, so constants stay loaded from one to the next. Failures do not
  // stop the loop, and each is reported by name.
  for (const Case& c : cases) {
    const uint32_t got = Middle(c.body, c.constants);
    EXPECT_TRUE(near_rgb(got, c.expected)) << c.name << ": got " << std::hex << got << " want " << c.expected;
  }
}

TEST_F(GlVertexShader, TheLastOfTheConstantsIsReachedDirectlyAndThroughA0) {
  std::vector<std::vector<float>> constants(256);
  // a0 becomes 254, and the offset of 1 in the second shader then reaches c255. Both bodies have
  // to give the colour stored there.
  constants[0] = {254.0f, 0, 0, 0};
  constants[255] = {0.0f, 0.5f, 1.0f, 0};
  EXPECT_TRUE(near_rgb(Middle("mov oD0, c255\n", constants), rgb(0, 0.5f, 1)));
  EXPECT_TRUE(near_rgb(Middle("mov a0.x, c0.x\nmov oD0, c[a0.x + 1]\n", constants), rgb(0, 0.5f, 1)));
}

TEST_F(GlVertexShader, DeclarationConstantsLoadWhenTheShaderIsSet) {
  const std::vector<uint32_t> tokens = testkit::VertexShaderTokens("vs.1.1\nmov oPos, v0\nmov oD0, c7\n");
  // The run loads c7 with (0, 1, 0, 1). No call sets that constant, so green can only come from
  // the declaration.
  std::vector<uint32_t> declaration = {vsd_stream(0), vsd_reg(0, VSDT_FLOAT4), vsd_const(7, 1), fbits(0.0f),
                                       fbits(1.0f),   fbits(0.0f),           fbits(1.0f),     VSD_END};
  uint32_t handle = 0;
  ASSERT_EQ(device->CreateVertexShader(declaration.data(), static_cast<uint32_t>(declaration.size()), tokens.data(),
                                       static_cast<uint32_t>(tokens.size()), &handle, 0),
            OK);
  // The caller's tokens are gone before the shader is set.
  std::fill(declaration.begin(), declaration.end(), 0u);
  ASSERT_EQ(device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0), OK);
  ASSERT_EQ(device->SetVertexShader(handle), OK);
  PassDiffuse();
  DrawSquare();
  EXPECT_TRUE(near_rgb(Grab().At(32, 32), rgb(0, 1, 0)));
}

TEST_F(GlVertexShader, AShaderTheTranslationRefusesIsNotCreated) {
  // m4x4 reads four consecutive constants, here c254 to c257, and the last two are outside the
  // 256.
  const std::vector<uint32_t> tokens = testkit::VertexShaderTokens("vs.1.1\nm4x4 oPos, v0, c254\n");
  const uint32_t declaration[] = {vsd_stream(0), vsd_reg(0, VSDT_FLOAT4), VSD_END};
  // Starts at a value other than 0 to show that the failed call clears it.
  uint32_t handle = 7;
  EXPECT_NE(device->CreateVertexShader(declaration, 3, tokens.data(), static_cast<uint32_t>(tokens.size()), &handle, 0),
            OK);
  EXPECT_EQ(handle, 0u);
}

// A transformed, textured and fogged quad: the texture coordinates come from the shader's oT1 through
// stage 0's coordinate index, the fog factor from oFog.
TEST_F(GlVertexShader, TransformTextureCoordinatesAndFogMatchTheGoldenImage) {
  uint32_t checker[8 * 8];
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) checker[y * 8 + x] = ((x ^ y) & 1) ? 0xFFFFFFFFu : 0xFF2060C0u;
  Texture* t0 = MakeTexture(8, 8, FMT_A8R8G8B8, checker);
  ASSERT_TRUE(t0);
  const uint32_t handle = Create(R"(
    vs.1.1
    m4x4 oPos, v0, c0       ; a turned and scaled square
    mul r0, v0, c4          ; coordinates from the positions
    add oT1.xy, r0, c4.zw
    mov oD0, c5
    mad oFog.x, v0.y, c6.x, c6.y   ; fogged towards the top
  )");
  ASSERT_NE(handle, 0u);
  // Rows 0 to 3 are the matrix, which turns the square by about 27 degrees and scales it by 0.78.
  // Row 4 maps positions to texture coordinates: x from -1..1 to 0..1, and y the other way round,
  // so the top edge gets 0. Row 5 is the colour. Row 6 makes the fog factor 0.5 - 0.5 * y, which
  // is 0 at the top, all fog, and 1 at the bottom, none.
  const float rows[7][4] = {{0.7f, 0.35f, 0, 0}, {-0.35f, 0.7f, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1},
                            {0.5f, -0.5f, 0.5f, 0.5f}, {1.0f, 0.9f, 0.8f, 1.0f}, {-0.5f, 0.5f, 0, 0}};
  ASSERT_EQ(device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0), OK);
  ASSERT_EQ(device->SetVertexShader(handle), OK);
  ASSERT_EQ(device->SetVertexShaderConstant(0, rows, 7), OK);
  device->SetTexture(0, t0);
  // Stage 0 would read set 0 by default, which this shader does not write.
  device->SetTextureStageState(0, TSS_TEXCOORDINDEX, 1);
  device->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
  device->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
  device->SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
  // Point sampling keeps the checkerboard's edges hard, so the golden image does not depend on how
  // texels are blended.
  device->SetTextureStageState(0, TSS_MINFILTER, TEXF_POINT);
  device->SetTextureStageState(0, TSS_MAGFILTER, TEXF_POINT);
  device->SetRenderState(RS_FOGENABLE, 1);
  device->SetRenderState(RS_FOGVERTEXMODE, FOG_LINEAR);
  device->SetRenderState(RS_FOGCOLOR, 0xFF808080u);
  DrawSquare();
  const testkit::Image image = Grab();
  EXPECT_EQ(image.At(1, 1), 0xFF000000u);  // outside the turned square
  ExpectGolden(image, "vs_transform_texture_fog.png");
  t0->Release();
}

}  // namespace
