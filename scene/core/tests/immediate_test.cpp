/*
 * Drives the draw arrays, the immediate primitives with their texture cache, the 2-D fills, the
 * screen grab and the debug text, and checks what reaches the recording device. The drawing tests
 * take a mark in the script, make the calls inside an open frame and count the draws recorded
 * since the mark. Other checks read the renderer's own state back, such as the bound texture or
 * the log. Shapes belong to the tests, which free them only after the arrays or cache entries
 * using them are gone.
 */
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fixture.h"
#include "platform/shape/shape.h"
#include "qvgl/render/tar.h"

using host::gfx::Op;

namespace {

// The caller owns the shape and releases it with SHAPE_free.
SHAPE* makeShape(int width, int height) { return SHAPE_create(width, height, 32, 0, 0, 0, 0, 0); }

TEST_F(SceneTest, ADrawArraySendsTheVerticesItsPrimitivesNeed) {
  Start();
  std::vector<float> positions(4 * 64, 0.0f);
  std::vector<uint32_t> colours(64, 0xFFFFFFFFu);
  SGRDA* array = SGRDA_createGouraud(positions.data(), colours.data());
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(SGRDA_count(), 1);
  // Five primitives need n, 2n, 3n, n + 2 and 2n vertices for types 0 to 4, so 5, 10, 15, 7 and
  // 10. The order matters: type 4 expects the library primitive 5 that type 3 has just set.
  struct Case {
    int32_t type, primitives;
    uint32_t vertices;
    int32_t library;
  } cases[] = {{0, 5, 5, 1}, {1, 5, 10, 2}, {2, 5, 15, 4}, {3, 5, 7, 5}, {4, 5, 10, 5}};
  SGR_beginFrame(false);
  for (const Case& c : cases) {
    SGRDA_setPrimType(array, c.type);
    size_t mark = script.Mark();
    SGRDA_draw(array, c.primitives);
    EXPECT_EQ(array->GetLastVertexCount(), c.vertices) << c.type;
    // Type 4 is refused by the library: the strip stays.
    EXPECT_EQ(array->GetLibraryPrimitive(), c.library) << c.type;
    EXPECT_GE(script.Count(Op::DrawPrimitiveUP, mark), 1u) << c.type;
  }
  SGRDA_setPrimType(array, 9);
  EXPECT_STREQ(SGR_logLine(0), "Warning: SGRDA_setPrimType : Unsupported Prim Type!");
  // A locked array draws nothing.
  SGRDA_lock(array);
  size_t mark = script.Mark();
  SGRDA_draw(array, 3);
  EXPECT_EQ(script.Count(Op::DrawPrimitiveUP, mark), 0u);
  SGRDA_unlock(array);
  SGR_endFrame();
  SGRDA_destroy(array);
  EXPECT_EQ(SGRDA_count(), 0);
}

TEST_F(SceneTest, TexturedArraysWrapPowerOfTwoShapesAndClampOthers) {
  Start();
  // Both sides of 128 x 64 are powers of two, which gives address mode 1 (wrap); the 100 of the
  // other shape gives 3 (clamp).
  SHAPE* square = makeShape(128, 64);
  SHAPE* odd = makeShape(100, 64);
  float positions[16] = {}, uvs[16] = {};
  uint32_t colours[4] = {};
  SGRDA* array = SGRDA_createTextured(square, uvs, positions, colours);
  ASSERT_NE(array->GetTexture(), nullptr);
  EXPECT_EQ(array->GetTexture()->GetAddressU(), 1);
  TAR* first = array->GetTexture();
  SGRDA_setTexture(array, square);  // the same shape changes nothing
  EXPECT_EQ(array->GetTexture(), first);
  SGRDA_setTexture(array, odd);
  EXPECT_EQ(array->GetTexture()->GetAddressU(), 3);
  // By handle: the array follows whatever shape the handle holds when it is bound again.
  SHAPE* held = square;
  // The array keeps the address of held, not the shape in it, so held has to outlive the binding.
  // Changing held has no effect by itself: the detach and reattach below make the array read it
  // again and move from wrap to clamp.
  SGRDA_setTextureHandle(array, &held);
  EXPECT_EQ(array->GetShape(), nullptr);
  EXPECT_EQ(array->GetTexture()->GetAddressV(), 1);
  held = odd;
  SGRDA_detachAllTextures();
  EXPECT_EQ(array->GetTexture(), nullptr);
  SGRDA_reattachAllTextures();
  EXPECT_EQ(array->GetTexture()->GetAddressV(), 3);
  // The array goes before the shapes, because its texture was made from one of them.
  SGRDA_destroyAll();
  EXPECT_EQ(SGRDA_count(), 0);
  SHAPE_free(square);
  SHAPE_free(odd);
}

TEST_F(SceneTest, CompareModesMapToTheLibrarysMethodsAlike) {
  Start();
  float positions[16] = {};
  uint32_t colours[4] = {};
  SGRDA* array = SGRDA_createGouraud(positions, colours);
  // Indexed by the renderer's mode, with the library's method as the value: mode 1 gives 8. The
  // immediate state and the array's own state must agree on every entry.
  const int32_t expected[8] = {1, 8, 2, 4, 3, 7, 5, 6};
  for (int32_t mode = 0; mode < 8; ++mode) {
    SGR_setAlphaTestMethod(mode);
    SGRDA_setAlphaTestMethod(array, mode);
    EXPECT_EQ(SGR_immediateState().GetAlphaTestMethod(), expected[mode]) << mode;
    EXPECT_EQ(SGRDA_getState(array)->GetAlphaTestMethod(), expected[mode]) << mode;
  }
  SGRDA_setBlendMode(array, 1);
  EXPECT_EQ(SGRDA_getState(array)->GetAlphaBlendMode(), 2);
  SGRDA_setBlendMode(array, 2);  // not a mode: unchanged
  EXPECT_EQ(SGRDA_getState(array)->GetAlphaBlendMode(), 2);
  SGRDA_destroy(array);
}

TEST_F(SceneTest, TheTextureCacheKeepsFiftyAndEvictsTheOldest) {
  Start();
  // One shape more than the cache holds, so that the last one forces an eviction.
  std::vector<SHAPE*> shapes;
  for (int i = 0; i < 51; ++i) shapes.push_back(makeShape(8, 8));
  for (int i = 0; i < 50; ++i) SGR_setTexture(shapes[i]);
  EXPECT_EQ(SGR_textureCacheCount(), 50);
  TAR* oldest = SGR_textureCacheEntry(49);
  EXPECT_EQ(oldest->GetShape(), shapes[49]);  // appended while there is room
  // With all 50 entries taken, the new shape goes in at entry 0 and the one in the last slot,
  // shapes[49], leaves the cache.
  SGR_setTexture(shapes[50]);
  EXPECT_EQ(SGR_textureCacheCount(), 50);
  EXPECT_EQ(SGR_textureCacheEntry(0)->GetShape(), shapes[50]);
  EXPECT_EQ(SGR_currentTexture(), SGR_textureCacheEntry(0));
  for (int i = 0; i < 50; ++i) EXPECT_NE(SGR_textureCacheEntry(i)->GetShape(), shapes[49]) << i;
  // A shape cached already is found, not made again.
  TAR* again = SGR_textureCacheEntry(10);
  SGR_setTexture(again->GetShape());
  EXPECT_EQ(SGR_currentTexture(), again);
  SGR_setTexture(nullptr);
  EXPECT_FALSE(SGR_immediateState().GetTextureEnable());
  // The entries still point to the shapes, so the cache is emptied before they are freed.
  SGR_clearTextureCache();
  EXPECT_EQ(SGR_textureCacheCount(), 0);
  for (SHAPE* s : shapes) SHAPE_free(s);
}

TEST_F(SceneTest, AnImmediatePrimitiveDrawsWithTheCurrentState) {
  Start();
  SGR_beginFrame(false);
  size_t mark = script.Mark();
  // The three vertices go out together as one draw by the time SGR_end returns, not one draw each.
  SGR_begin(2);
  SGR_setColour(0xFF00FF00u);
  const float a[3] = {0, 0, 0}, b[3] = {10, 0, 0}, c[3] = {0, 10, 0};
  SGR_vertex(a);
  SGR_vertex(b);
  SGR_vertex(c);
  SGR_end();
  EXPECT_EQ(script.Count(Op::DrawPrimitiveUP, mark), 1u);
  SGR_endFrame();
}

TEST_F(SceneTest, TheBarsFillsDrawIn2DAndGiveTheProjectionBack) {
  Start();
  SGR_beginFrame(false);
  // Starts from 3-D, so that SGR_begin2D has a real switch to make and SGR_end2D a mode to return
  // to.
  SGR_set2D(false);
  SGR_begin2D();
  EXPECT_EQ(SGR_getProjectionMode(), 1);
  size_t mark = script.Mark();
  // An empty, a negative and a NaN size draw nothing; a bar draws one strip.
  SGR_fillRect(0, 0, 0, 10, 0xFF000000u);
  SGR_fillRect(0, 0, 10, -1, 0xFF000000u);
  // A NaN fails every ordered comparison, so a check for width <= 0 alone would let it through.
  SGR_fillRect(0, 0, std::nanf(""), 10, 0xFF000000u);
  EXPECT_EQ(script.Count(Op::DrawPrimitiveUP, mark), 0u);
  SGR_fillRect(0, 0, 640, 60, 0xFF000000u);
  EXPECT_EQ(script.Count(Op::DrawPrimitiveUP, mark), 1u);
  SGR_end2D();
  EXPECT_EQ(SGR_getProjectionMode(), 2);
  // Begun while already in 2-D, the fills leave 2-D as it was.
  SGR_set2D(true);
  SGR_begin2D();
  SGR_end2D();
  EXPECT_EQ(SGR_getProjectionMode(), 1);
  SGR_endFrame();
}

TEST_F(SceneTest, AGrabOfTheBackBufferIsResampledAndOpaque) {
  Start();
  // The request only notes the size; the next frame's start does the copy, scaling the 640 x 480
  // picture to 512 x 256.
  SGR_requestScreenGrab(512, 256);
  SGR_beginFrame(true);  // the grab happens here
  ASSERT_TRUE(SGR_isScreenGrabReady());
  SHAPE* grab = SGR_getScreenGrabShape();
  EXPECT_EQ(SHAPE_width(grab), 512);
  EXPECT_EQ(SHAPE_height(grab), 256);
  const TARShared* shared = SGR_getScreenGrabTexture()->GetShared();
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared->width, 512u);
  EXPECT_EQ(shared->height, 256u);
  for (int y : {0, 100, 255})
    for (int x : {0, 300, 511}) EXPECT_EQ(SHAPE_getpixel(grab, x, y, 0) >> 24, 0xFFu) << x << "," << y;
  SGR_setScreenGrabTexture();
  EXPECT_EQ(SGR_currentTexture(), SGR_getScreenGrabTexture());
  SGR_endFrame();
  // A size that is not a power of two gives no texture.
  SGR_requestScreenGrab(500, 256);
  SGR_serviceScreenGrab();
  EXPECT_FALSE(SGR_isScreenGrabReady());
  SGR_releaseScreenGrab();
  EXPECT_EQ(SGR_getScreenGrabShape(), nullptr);
}

TEST(DebugText, LongMessagesSplitAndTheQueueHoldsThirtyTwo) {
  SGR_clearDebugText();
  SGR_printf("%s", std::string(200, 'x').c_str());
  EXPECT_EQ(std::strlen(SGR_logLine(0)), 40u);
  EXPECT_EQ(std::strlen(SGR_logLine(1)), 80u);
  EXPECT_EQ(std::strlen(SGR_logLine(2)), 80u);
  SGR_printf("one\n\ntwo");
  EXPECT_STREQ(SGR_logLine(0), "two");
  EXPECT_STREQ(SGR_logLine(1), "");
  EXPECT_STREQ(SGR_logLine(2), "one");
  for (int i = 0; i < 20; ++i) SGR_printf("line %d\n", i);
  EXPECT_STREQ(SGR_logLine(0), "line 19");
  EXPECT_STREQ(SGR_logLine(15), "line 4");  // sixteen kept
  // The 33rd call, row 32, finds the queue full, so row 31 stays last.
  for (int i = 0; i < 33; ++i) SGR_printXY(10.0f, 10.0f * static_cast<float>(i), "row %d", i);
  EXPECT_EQ(SGR_queuedLineCount(), 32);
  EXPECT_STREQ(SGR_queuedLine(31), "row 31");
  SGR_printXY(0.0f, 0.0f, "%s", std::string(120, 'y').c_str());  // dropped: the queue is full
  // Drawing empties the queue even with no display open, which makes room for the next line.
  SGR_drawDebugText();
  EXPECT_EQ(SGR_queuedLineCount(), 0);
  SGR_printXY(0.0f, 0.0f, "%s", std::string(120, 'y').c_str());
  EXPECT_EQ(std::strlen(SGR_queuedLine(0)), 80u);
  SGR_clearDebugText();
}

}  // namespace
