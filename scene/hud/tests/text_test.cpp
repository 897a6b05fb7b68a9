// The HUD's string shapes, their atlas and the deferred lists, in both back ends.
#include "hud_fixture.h"

namespace {

using hudtest::EngineDouble;
using hudtest::HudTest;

class HudTextTest : public HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    const HudFontEngine engine = EngineDouble::Engine();
    HUD_setFontEngine(&engine);
  }
  matchtest::ScopedTunables fontEngine{{"VYT_FONT_MODE", 1}};
};

TEST_F(HudTextTest, TheSameTextNeitherMarksTheShapeDirtyNorRendersItAgain) {
  StringShapeAtlas atlas;
  ASSERT_TRUE(atlas.Init("test", 4, HUD_ATLAS_WIDTH));
  StringShape* s = atlas.Create("HOM", 14, 0, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->width, 21);
  ASSERT_NE(atlas.GetTexture(), nullptr);
  EXPECT_EQ(atlas.RenderCount(), 1);
  EXPECT_FALSE(s->dirty);
  s->SetText("HOM");
  EXPECT_FALSE(s->dirty);
  atlas.GetTexture();
  EXPECT_EQ(atlas.RenderCount(), 1);
  s->SetText("AWY");
  EXPECT_TRUE(s->dirty);
  atlas.GetTexture();
  EXPECT_EQ(atlas.RenderCount(), 2);
  // Null empties the shape: nothing left to draw.
  s->SetText(nullptr);
  EXPECT_STREQ(s->Text(), "");
  EXPECT_EQ(s->width, 0);
}

TEST_F(HudTextTest, PackingPlacesEntriesInRowsAndWidensForAWideEntry) {
  StringShapeAtlas atlas;
  ASSERT_TRUE(atlas.Init("test", 4, HUD_ATLAS_WIDTH));
  StringShape* a = atlas.Allocate(300, 20);
  StringShape* b = atlas.Allocate(300, 10);
  ASSERT_NE(atlas.GetTexture(), nullptr);
  EXPECT_EQ(atlas.Width(), 512);
  EXPECT_EQ(a->x, 1);
  EXPECT_EQ(a->y, 1);
  // b does not fit beside a: the next row, below a's height.
  EXPECT_EQ(b->x, 1);
  EXPECT_EQ(b->y, 22);
  EXPECT_EQ(atlas.Height(), 64);
  // A new entry wider than the configured width drops the texture and packs everything again.
  StringShape* wide = atlas.Allocate(600, 12);
  EXPECT_EQ(atlas.Texture(), nullptr);
  ASSERT_NE(atlas.GetTexture(), nullptr);
  EXPECT_EQ(atlas.Width(), 1024);
  EXPECT_EQ(b->x, 302);
  EXPECT_EQ(wide->y, 22);
  // An entry as wide as the configured width still fits inside the texture.
  StringShapeAtlas exact;
  ASSERT_TRUE(exact.Init("test", 1, HUD_ATLAS_WIDTH));
  StringShape* full = exact.Allocate(512, 8);
  ASSERT_NE(exact.GetTexture(), nullptr);
  EXPECT_LE(full->x + full->reservedWidth, exact.Width());
}

TEST_F(HudTextTest, AFullAtlasGivesNoShapeAndAnImageIsCutToItsRoom) {
  StringShapeAtlas atlas;
  ASSERT_TRUE(atlas.Init("test", 2, HUD_ATLAS_WIDTH));
  StringShape* small = atlas.Create("A", 14, 0, 0);
  ASSERT_NE(small, nullptr);
  ASSERT_NE(atlas.Create("B", 14, 0, 0), nullptr);
  EXPECT_EQ(atlas.Create("C", 14, 0, 0), nullptr);
  EXPECT_EQ(atlas.Allocate(10, 10), nullptr);
  // A longer text than the room kept: the image is cut there, and so is what the shape draws.
  small->SetText("ABCDEFGH");
  ASSERT_NE(atlas.GetTexture(), nullptr);
  EXPECT_EQ(small->width, small->reservedWidth);
  EXPECT_FLOAT_EQ(small->texture[2] - small->texture[0], static_cast<float>(small->reservedWidth) / atlas.Width());
}

TEST_F(HudTextTest, ListsDropThe97thShapeAndThe17thText) {
  StartHud();
  const StringShape* shape = HUD_getShapes().shortNames[0];
  ASSERT_NE(shape, nullptr);
  const uint16_t text[] = {'1', '2', 0};
  for (int i = 0; i < HUD_SHAPE_LIST + 1; ++i) HUD_queueShape(static_cast<float>(i), 0, 0xFFFFFFFFu, 0, shape);
  for (int i = 0; i < HUD_TEXT_LIST + 1; ++i) HUD_queueText(static_cast<float>(i), 0, 0xFFFFFFFFu, 0, text);
  EXPECT_EQ(HUD_queuedShapes(), HUD_SHAPE_LIST);
  EXPECT_EQ(HUD_queuedTexts(), HUD_TEXT_LIST);
  float corners[4];
  ASSERT_TRUE(HUD_getQueuedShape(HUD_SHAPE_LIST - 1, corners, nullptr, nullptr));
  EXPECT_FLOAT_EQ(corners[0], HUD_SHAPE_LIST - 1);
  EXPECT_FALSE(HUD_getQueuedShape(HUD_SHAPE_LIST, corners, nullptr, nullptr));
  // The flush draws the shapes as quads of the atlas page and the texts with the bitmap font.
  const size_t mark = script.Mark();
  HUD_flushText();
  EXPECT_GE(script.Count(host::gfx::Op::DrawPrimitiveUP, mark), 1u);
  EXPECT_GE(script.Count(host::gfx::Op::DrawIndexedPrimitiveUP, mark), 1u);
  EXPECT_EQ(HUD_queuedShapes(), 0);
  EXPECT_EQ(HUD_queuedTexts(), 0);
}

TEST_F(HudTextTest, QueuedItemsTakeTheTransformColourAndAlignment) {
  StartHud();
  const StringShape* shape = HUD_getShapes().shortNames[0];  // "HOM": 21 x 16
  RM2D_pushTransform();
  RM2D_translate(100, 50);
  RM2D_pushColour();
  RM2D_multiplyColour(0x80FFFFFFu);
  HUD_queueShape(0, 0, 0xFF000000u, HUD_ALIGN_CENTRE, shape);
  HUD_queueShape(0, 0, 0xFF000000u, HUD_ALIGN_RIGHT, shape);
  RM2D_popColour();
  RM2D_popTransform();
  float c[4];
  uint32_t colour;
  ASSERT_TRUE(HUD_getQueuedShape(0, c, &colour, nullptr));
  EXPECT_FLOAT_EQ(c[0], 100 - 10.5f);
  EXPECT_FLOAT_EQ(c[2], 100 + 10.5f);
  EXPECT_FLOAT_EQ(c[3] - c[1], 16);
  EXPECT_EQ(colour >> 24, 0x7Fu);
  ASSERT_TRUE(HUD_getQueuedShape(1, c, nullptr, nullptr));
  EXPECT_FLOAT_EQ(c[2], 100);
  HUD_flushText();
}

TEST_F(HudTextTest, ATeamNameWiderThan160WidensAllOfThatTeamsNameBars) {
  const char* names[2][3] = {{"Short", "A much longer surname here", "Mid"}, {"Al", "Bo", "Cy"}};
  for (int side = 0; side < 2; ++side) {
    TeamSheet* sheet = TEAMSHEET_get(side);
    sheet->playerCount = 4;
    for (int i = 0; i < 4; ++i) {
      sheet->players[i].surname = i < 3 ? names[side][i] : "Bench";
      sheet->players[i].slot = i < 3 ? i : 40;  // the fourth is not in the line-up
      sheet->players[i].jerseyNumber = i + 1;
    }
  }
  StartHud();
  const HudShapes& shapes = HUD_getShapes();
  const int32_t longest = 7 * static_cast<int32_t>(std::strlen(names[0][1]));
  ASSERT_GT(longest, 160);
  for (int k = 0; k < 3; ++k) {
    ASSERT_NE(shapes.nameBars[0][k], nullptr);
    EXPECT_EQ(shapes.nameBars[0][k]->reservedWidth, longest) << k;
    EXPECT_EQ(shapes.nameBars[1][k]->reservedWidth, 160) << k;
    EXPECT_EQ(shapes.nameBarEntry[0][k], k);
  }
  EXPECT_EQ(shapes.nameBars[0][3], nullptr);
  EXPECT_STREQ(shapes.numbers[1][2]->Text(), "3");
  for (int side = 0; side < 2; ++side) TEAMSHEET_get(side)->playerCount = 0;
}

TEST_F(HudTest, TheBitmapBackEndMeasuresWithTheHudSlotAndDrawsWithoutAnAtlas) {
  // The font engine's mode without an engine installed draws with the bitmap fonts too.
  for (int mode : {0, 1}) {
    matchtest::ScopedTunables fontMode{{"VYT_FONT_MODE", mode}};
    EXPECT_FALSE(HUD_isFontEngineMode());
    int32_t w = 0, h = 0;
    HUD_measureText("12:34", 14, &w, &h);
    EXPECT_EQ(w, static_cast<int32_t>(FONTS_measure(HUD_FONT_SLOT, "12:34")) + 2);
    EXPECT_EQ(h, FONTS_getLineHeight(HUD_FONT_SLOT) + 2);
  }
  StartHud();
  HUD_queueShape(10, 10, 0xFFFFFFFFu, 0, HUD_getShapes().shortNames[1]);
  const size_t mark = script.Mark();
  HUD_flushText();
  EXPECT_GE(script.Count(host::gfx::Op::DrawIndexedPrimitiveUP, mark), 1u);
  EXPECT_EQ(script.Count(host::gfx::Op::DrawPrimitiveUP, mark), 0u);
  EXPECT_EQ(HUD_getAtlas()->Texture(), nullptr);
}

}  // namespace
