#include <cstdint>
#include <cstring>
#include <vector>

#include "fixture.h"
#include "platform/shape/shape.h"
#include "scene/core/overlay.h"
#include "testkit/bytes.h"
#include "testkit/shape_writer.h"

using host::gfx::Op;

namespace {

// A 64 x 32 sheet whose sub-image table names each rectangle {name, x, y, width, height}.
struct SubImage {
  const char* name;
  uint32_t x, y, width, height;
};
std::vector<uint8_t> sheetShape(std::initializer_list<SubImage> regions, int width = 64, int height = 32) {
  testkit::ShapeBuilder shape(125, width, height);
  if (regions.size()) {
    std::vector<uint8_t> table;
    for (const SubImage& r : regions) {
      const size_t at = table.size();
      table.resize(at + 24, 0);
      testkit::putLe32(table, at, RM2D_code(r.name));
      testkit::putLe32(table, at + 8, r.x);
      testkit::putLe32(table, at + 12, r.y);
      testkit::putLe32(table, at + 16, r.width);
      testkit::putLe32(table, at + 20, r.height);
    }
    shape.subimages(table);
  }
  return shape.build();
}
SHAPE* asShape(std::vector<uint8_t>& bytes) { return reinterpret_cast<SHAPE*>(bytes.data()); }

class OverlayTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    Start();
    RM2D_init();
    SGR_beginFrame(false);
  }
  void TearDown() override {
    SGR_endFrame();
    RM2D_release();
    SGRDA_destroyAll();
    SceneTest::TearDown();
  }
  const float* Position(int vertex) { return RM2D_pendingPositions() + 4 * vertex; }
  const float* TexCoord(int vertex) { return RM2D_pendingTexCoords() + 4 * vertex; }
};

RM2D::Vertex V(float x, float y, uint32_t colour = 0xFFFFFFFFu) { return {x, y, colour, 0, 0}; }

TEST_F(OverlayTest, TheHundredAndFirstTriangleDrawsTheFullBatchFirst) {
  for (int i = 0; i < RM2D::kBatchTriangles; ++i) RM2D_drawTriangle(V(0, 0), V(1, 0), V(0, 1));
  EXPECT_EQ(RM2D_pendingTriangles(), 100);
  EXPECT_EQ(RM2D_flushCount(), 0);
  const size_t mark = script.Mark();
  RM2D_drawTriangle(V(5, 5), V(6, 5), V(5, 6));
  EXPECT_EQ(RM2D_flushCount(), 1);
  EXPECT_GE(script.Count(Op::DrawPrimitiveUP, mark), 1u);
  // The new triangle starts the next batch, at the first write position (moved half a pixel).
  ASSERT_EQ(RM2D_pendingTriangles(), 1);
  EXPECT_FLOAT_EQ(Position(0)[0], 5.5f);
  EXPECT_FLOAT_EQ(Position(0)[1], 5.5f);
  // A flush with nothing pending draws nothing.
  RM2D_flush();
  RM2D_flush();
  EXPECT_EQ(RM2D_flushCount(), 2);
}

TEST_F(OverlayTest, SheetChangesFlushButTheWhiteTexelKeepsTheSheet) {
  std::vector<uint8_t> a = sheetShape({{"_tu_", 0, 0, 4, 4}, {"logo", 8, 0, 16, 16}});
  std::vector<uint8_t> b = sheetShape({{"logo", 0, 0, 8, 8}});
  RM2D::Sheet* withWhite = RM2D_createSheet("Test A", asShape(a));
  RM2D::Sheet* plain = RM2D_createSheet("Test B", asShape(b));
  ASSERT_NE(withWhite, nullptr);
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(withWhite->white, nullptr);
  EXPECT_EQ(plain->white, nullptr);

  RM2D_drawRegionNatural(RM2D_findRegion(withWhite, RM2D_code("logo")), 0, 0, 0xFFFFFFFFu);
  EXPECT_EQ(RM2D_currentSheet(), withWhite);
  // An untextured quad on a sheet with "_tu_" joins the textured batch at the white texel's centre.
  RM2D_drawQuadColour(10, 10, 5, 5, 0xFF00FF00u);
  EXPECT_EQ(RM2D_flushCount(), 0);
  EXPECT_EQ(RM2D_pendingTriangles(), 4);
  EXPECT_TRUE(RM2D_pendingTextured());
  const RM2D::Region* w = withWhite->white;
  EXPECT_FLOAT_EQ(TexCoord(6)[0], w->u + w->du * 0.5f);
  EXPECT_FLOAT_EQ(TexCoord(6)[1], w->v + w->dv * 0.5f);
  EXPECT_FLOAT_EQ(Position(6)[0], 10.0f);  // no half-pixel shift on the textured path

  // Another sheet flushes; an untextured quad on a sheet without "_tu_" drops it and flushes again.
  RM2D_drawRegionNatural(RM2D_getRegion(plain, 0), 0, 0, 0xFFFFFFFFu);
  EXPECT_EQ(RM2D_flushCount(), 1);
  RM2D_drawQuadColour(10, 10, 5, 5, 0xFF00FF00u);
  EXPECT_EQ(RM2D_flushCount(), 2);
  EXPECT_EQ(RM2D_currentSheet(), nullptr);
  EXPECT_FALSE(RM2D_pendingTextured());
  EXPECT_FLOAT_EQ(Position(0)[0], 10.5f);

  RM2D_destroySheet(withWhite);
  RM2D_destroySheet(plain);
}

TEST_F(OverlayTest, NegativeSizesMirrorTheRegionFromOnePixelBefore) {
  std::vector<uint8_t> bytes = sheetShape({{"flag", 0, 0, 32, 16}});
  RM2D::Sheet* sheet = RM2D_createSheet("Test", asShape(bytes));
  const RM2D::Region* r = RM2D_findRegion(sheet, RM2D_code("flag"));
  ASSERT_NE(r, nullptr);
  const float texel = 1.0f / 64.0f;
  RM2D_drawRegion(r, 100, 50, -32, 16, 0xFFFFFFFFu);
  ASSERT_EQ(RM2D_pendingTriangles(), 2);
  // Corners 0 (top-left) and 1 (top-right) of the first triangle.
  EXPECT_FLOAT_EQ(Position(0)[0], 67.0f);
  EXPECT_FLOAT_EQ(Position(1)[0], 99.0f);
  EXPECT_FLOAT_EQ(Position(0)[1], 50.0f);
  EXPECT_FLOAT_EQ(TexCoord(0)[0], r->u + r->du - texel);
  EXPECT_FLOAT_EQ(TexCoord(1)[0], r->u - texel);
  // Vertically the same way with the sheet's height.
  RM2D_drawRegion(r, 0, 40, 32, -16, 0xFFFFFFFFu);
  EXPECT_FLOAT_EQ(Position(6)[1], 23.0f);
  EXPECT_FLOAT_EQ(TexCoord(6)[1], r->v + r->dv - 1.0f / 32.0f);
  RM2D_destroySheet(sheet);
}

TEST_F(OverlayTest, ColourTransformsTintMultiplyAndSaturate) {
  // The neutral entry leaves every colour as it is.
  EXPECT_EQ(RM2D_applyColour(0xFFFFFFFFu), 0xFFFFFFFFu);
  EXPECT_EQ(RM2D_applyColour(0x80402010u), 0x80402010u);
  ASSERT_TRUE(RM2D_pushColour());
  RM2D_multiplyColour(0x80FFFFFFu);
  EXPECT_EQ(RM2D_applyColour(0xFFFFFFFFu), 0x7FFFFFFFu);
  RM2D_addColour(0x00F00010u);
  RM2D_addColour(0x00200001u);
  EXPECT_EQ(RM2D_getColour().add, 0x00FF0011u);
  EXPECT_EQ(RM2D_applyColour(0xFF80FF00u), 0x7FFFFF11u);
  // Vertices take the tint; the pop brings the neutral entry back.
  RM2D_drawQuadColour(0, 0, 1, 1, 0xFF000000u);
  EXPECT_EQ(RM2D_pendingColours()[0], 0x7FFF0011u);
  ASSERT_TRUE(RM2D_popColour());
  EXPECT_EQ(RM2D_applyColour(0xFF000000u), 0xFF000000u);
}

TEST_F(OverlayTest, StacksRefuseASixtyFifthPushAndPoppingTheBase) {
  struct Stack {
    bool (*push)();
    bool (*pop)();
    const char* full;
    const char* base;
  } stacks[] = {{RM2D_pushTransform, RM2D_popTransform, "RM2D: the transform stack is 64 deep: push refused",
                 "RM2D: the last transform cannot be popped"},
                {RM2D_pushColour, RM2D_popColour, "RM2D: the colour transform stack is 64 deep: push refused",
                 "RM2D: the last colour transform cannot be popped"}};
  for (const Stack& s : stacks) {
    for (int i = 0; i < RM2D::kStackDepth; ++i) ASSERT_TRUE(s.push()) << i;
    EXPECT_FALSE(s.push());
    EXPECT_STREQ(SGR_logLine(0), s.full);
    for (int i = 0; i < RM2D::kStackDepth; ++i) ASSERT_TRUE(s.pop()) << i;
    EXPECT_FALSE(s.pop());
    EXPECT_STREQ(SGR_logLine(0), s.base);
  }
}

TEST_F(OverlayTest, TransformsComposeWithTheLatestAppliedFirst) {
  RM2D_translate(10, 20);
  RM2D_scale(2, 3);
  float x = 0, y = 0;
  RM2D_transformPoint(1, 1, &x, &y);
  EXPECT_FLOAT_EQ(x, 12.0f);
  EXPECT_FLOAT_EQ(y, 23.0f);
  // A quarter turn about (5, 5) takes (6, 5) to (5, 6).
  RM2D_identity();
  RM2D_rotateAbout(5, 5, 0.25f);
  RM2D_transformPoint(6, 5, &x, &y);
  EXPECT_NEAR(x, 5.0f, 1e-5f);
  EXPECT_NEAR(y, 6.0f, 1e-5f);
  RM2D_identity();
}

TEST_F(OverlayTest, SheetsTakeTheirRegionsFromTheSubImageTable) {
  // Six 8-byte units: two regions.
  std::vector<uint8_t> two = sheetShape({{"abcd", 8, 4, 16, 8}, {"wxyz", 0, 16, 32, 16}});
  RM2D::Sheet* sheet = RM2D_createSheet("Test", asShape(two));
  ASSERT_NE(sheet, nullptr);
  ASSERT_EQ(sheet->regionCount, 2);
  const RM2D::Region* r = RM2D_findRegion(sheet, RM2D_code("abcd"));
  ASSERT_EQ(r, RM2D_getRegion(sheet, 0));
  EXPECT_EQ(r->width, 16);
  EXPECT_EQ(r->height, 8);
  EXPECT_FLOAT_EQ(r->u, 8.5f / 64.0f);
  EXPECT_FLOAT_EQ(r->v, 4.5f / 32.0f);
  EXPECT_FLOAT_EQ(r->du, 15.25f / 64.0f);
  EXPECT_FLOAT_EQ(r->dv, 8.0f / 32.0f);
  EXPECT_EQ(RM2D_findRegion(sheet, RM2D_code("none")), nullptr);
  EXPECT_EQ(RM2D_getRegion(sheet, 2), nullptr);

  // Without a table: one region named 0 over the whole image.
  std::vector<uint8_t> bare = sheetShape({});
  RM2D_refreshSheet(sheet, asShape(bare));
  ASSERT_EQ(sheet->regionCount, 1);
  EXPECT_EQ(sheet->regions[0].name, 0u);
  EXPECT_EQ(sheet->regions[0].width, 64);
  EXPECT_FLOAT_EQ(sheet->regions[0].u, 0.5f / 64.0f);
  EXPECT_FLOAT_EQ(sheet->regions[0].du, 63.25f / 64.0f);
  EXPECT_FLOAT_EQ(sheet->regions[0].dv, 1.0f);
  RM2D_destroySheet(sheet);

  // The keyed table look-up.
  const uint32_t table[3][2] = {{7, 70}, {9, 90}, {11, 110}};
  EXPECT_EQ(RM2D_findEntry(table, 3, 8, 9), &table[1]);
  EXPECT_EQ(RM2D_findEntry(table, 3, 8, 8), nullptr);
}

// An image item of the user-interface runtime as the look-up sees it: what it shows and the value that
// holds its texture.
struct UiImage {
  SHAPE* shape;
  int value;
};
bool lookUpUiImage(const void* image, SHAPE** shape, const void** value) {
  const UiImage* item = static_cast<const UiImage*>(image);
  if (!item->shape) return false;
  *shape = item->shape;
  *value = reinterpret_cast<const void*>(static_cast<uintptr_t>(item->value) + 1);
  return true;
}

TEST_F(OverlayTest, ASheetOfAUserInterfaceImageFollowsWhatTheItemShows) {
  std::vector<uint8_t> two = sheetShape({{"abcd", 8, 4, 16, 8}, {"wxyz", 0, 16, 32, 16}});
  std::vector<uint8_t> bare = sheetShape({});
  UiImage item{asShape(two), 0};
  // Without the host's look-up, or for an item that shows nothing, no sheet is made.
  EXPECT_EQ(RM2D_createSheetFromImage("Effects", &item), nullptr);
  RM2D_setImageLookup(lookUpUiImage);
  UiImage empty{nullptr, 0};
  EXPECT_EQ(RM2D_createSheetFromImage("Effects", &empty), nullptr);

  RM2D::Sheet* sheet = RM2D_createSheetFromImage("Effects", &item);
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->regionCount, 2);
  EXPECT_EQ(sheet->image, &item);
  EXPECT_FLOAT_EQ(RM2D_findRegion(sheet, RM2D_code("abcd"))->u, 8.5f / 64.0f);

  // Unchanged, a refresh leaves the batch drawing on; a new texture value rebuilds (flushing first).
  RM2D_drawRegionNatural(RM2D_getRegion(sheet, 0), 0, 0, 0xFFFFFFFFu);
  RM2D_refreshSheetFromImage(sheet);
  EXPECT_EQ(RM2D_pendingTriangles(), 2);
  item.value = 1;
  RM2D_refreshSheetFromImage(sheet);
  EXPECT_EQ(RM2D_pendingTriangles(), 0);
  EXPECT_EQ(RM2D_currentSheet(), nullptr);
  // A new picture without a table: one region over it. An item that shows nothing keeps the regions.
  item.shape = asShape(bare);
  RM2D_refreshSheetFromImage(sheet);
  EXPECT_EQ(sheet->regionCount, 1);
  item.shape = nullptr;
  RM2D_refreshSheetFromImage(sheet);
  EXPECT_EQ(sheet->regionCount, 1);
  EXPECT_EQ(sheet->shape, asShape(bare));
  RM2D_destroySheet(sheet);
  RM2D_setImageLookup(nullptr);
}

TEST_F(OverlayTest, AMeshIsAStripOverTheRegion) {
  std::vector<uint8_t> bytes = sheetShape({{"mesh", 0, 0, 32, 32}});
  RM2D::Sheet* sheet = RM2D_createSheet("Test", asShape(bytes));
  const RM2D::Region* r = RM2D_getRegion(sheet, 0);
  const RM2D::ColouredMeshVertex mesh[5] = {
      {0, 0, 0xFF000001u, 0, 0}, {10, 0, 0xFF000002u, 1, 0}, {0, 10, 0xFF000003u, 0, 1},
      {10, 10, 0xFF000004u, 1, 1}, {20, 10, 0xFF000005u, 1, 0.5f}};
  RM2D_drawRegionMesh(mesh, 5, r);
  ASSERT_EQ(RM2D_pendingTriangles(), 3);
  // Triangle 2 is vertices 2, 3, 4 in that order.
  EXPECT_EQ(RM2D_pendingColours()[6], 0xFF000003u);
  EXPECT_EQ(RM2D_pendingColours()[8], 0xFF000005u);
  EXPECT_FLOAT_EQ(TexCoord(8)[1], r->v + 0.5f * r->dv);
  EXPECT_FLOAT_EQ(TexCoord(3)[0], r->u + r->du);  // triangle 1 starts at vertex 1
  RM2D_destroySheet(sheet);
}

// Where a callback node's picture was drawn: the transform's translation at each call.
std::vector<std::pair<float, float>> g_drawnAt;
void recordOrigin(void*) {
  const RM2D::Transform t = RM2D_getTransform();
  g_drawnAt.emplace_back(t.tx, t.ty);
}

TEST_F(OverlayTest, ANodeHoldingItselfDrawsARowAndPlacesLaterChildrenAfterIt) {
  RM2D::CallbackNode row, tail;
  NODE_init(&row, 30, 12);
  NODE_init(&tail, 5, 12);
  row.function = tail.function = recordOrigin;
  row.x = 40;
  tail.x = 3;
  tail.y = 2;
  for (int i = 0; i < 7; ++i) NODE_addChild(&row, &row);
  NODE_addChild(&row, &tail);
  EXPECT_EQ(row.parent, nullptr);
  EXPECT_EQ(tail.parent, &row);
  g_drawnAt.clear();
  NODE_draw(&row);
  ASSERT_EQ(g_drawnAt.size(), 9u);
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(g_drawnAt[i].first, 40.0f * (i + 1)) << i;
  EXPECT_FLOAT_EQ(g_drawnAt[8].first, 323.0f);
  EXPECT_FLOAT_EQ(g_drawnAt[8].second, 2.0f);
  EXPECT_EQ(RM2D_getTransform().tx, 0.0f);  // balanced
  // Widths sum the self slots (x + width each) and the child's width; heights take the child's.
  EXPECT_FLOAT_EQ(NODE_getWidth(&row), 7 * 70.0f + 5.0f);
  EXPECT_FLOAT_EQ(NODE_getHeight(&row), 14.0f);
  // Two more fit the ten slots, an eleventh is ignored; an ancestor is never taken as a child.
  RM2D::CallbackNode extra;
  NODE_init(&extra, 1, 1);
  NODE_addChild(&tail, &row);
  EXPECT_EQ(tail.children[0], nullptr);
  for (int i = 0; i < 3; ++i) NODE_addChild(&row, &extra);
  EXPECT_EQ(row.children[9], &extra);
}

TEST_F(OverlayTest, DrawArrayModulesKeepATextureListFromTheSheet) {
  std::vector<uint8_t> bytes = sheetShape({{"shd0", 0, 0, 16, 8}, {"shd1", 16, 8, 32, 16}});
  RM2D::Sheet* sheet = RM2D_createSheet("Test", asShape(bytes));
  RMDA module;
  const uint32_t names[3] = {RM2D_code("shd1"), RM2D_code("shd0"), RM2D_code("gone")};
  ASSERT_TRUE(RMDA_create(&module, sheet, nullptr, 10, 3, names));
  ASSERT_NE(module.uvs, nullptr);
  EXPECT_EQ(module.sheetWidth, 64);
  const RMDA::Texture& t = module.textures[0];
  EXPECT_FLOAT_EQ(t.width, 32.0f);
  EXPECT_FLOAT_EQ(t.u, 16.0f / 64.0f);
  EXPECT_FLOAT_EQ(t.v, 8.0f / 32.0f);
  EXPECT_FLOAT_EQ(t.du, 31.0f / 64.0f);
  EXPECT_FLOAT_EQ(t.dv, 15.0f / 32.0f);
  EXPECT_FLOAT_EQ(module.textures[2].width, 0.0f);
  // Nothing is drawn for an empty module; the triangles written are drawn as one list.
  RMDA_begin(&module);
  size_t mark = script.Mark();
  RMDA_draw(&module);
  EXPECT_EQ(script.Count(Op::DrawPrimitiveUP, mark), 0u);
  module.count = 2;
  RMDA_draw(&module);
  EXPECT_EQ(module.array->GetLastVertexCount(), 6u);
  RMDA_destroy(&module);
  // Untextured: no coordinates.
  ASSERT_TRUE(RMDA_create(&module, nullptr, nullptr, 4, 0, nullptr));
  EXPECT_EQ(module.uvs, nullptr);
  RMDA_destroy(&module);
  RM2D_destroySheet(sheet);
}

TEST_F(OverlayTest, ScreenQuadsOpenOnePrimitivePerImageWithZWritesOff) {
  SHAPE* a = SHAPE_create(16, 16, 32, 0, 0, 0, 0, 0);
  SHAPE* b = SHAPE_create(16, 16, 32, 0, 0, 0, 0, 0);
  QUAD_begin();
  EXPECT_EQ(SGR_immediateState().GetZWrite(), 0);
  size_t mark = script.Mark();
  QUAD_draw(&a, 0, 0, 10, 10, 0xFFFFFFFFu);
  QUAD_draw(&a, 20, 0, 10, 10, 0xFFFFFFFFu);
  QUAD_draw(&b, 40, 0, 10, 10, 0xFFFFFFFFu);
  QUAD_end();
  EXPECT_EQ(SGR_immediateState().GetZWrite(), 1);
  // One draw for the two quads of a, one for b.
  EXPECT_EQ(script.Count(Op::DrawPrimitiveUP, mark), 2u);
  SGR_clearTextureCache();
  SHAPE_free(a);
  SHAPE_free(b);
}

}  // namespace
