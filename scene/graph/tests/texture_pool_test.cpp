// Texture pages from shape files made by the shape writer: sharing by content id, the compacting pool
// and the draw arrays that follow their moved shapes, composite pages with mip chains, half-size
// textures, odd widths, strict "TXLY" fields and files without them, a pool that runs out.
#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "platform/shape/shape.h"
#include "scene/core/immediate.h"
#include "scene/core/sgr.h"
#include "scene/graph/models.h"
#include "scene/graph/texture_pool.h"
#include "testkit/shape_writer.h"

using namespace SGSM;

namespace {

std::string txly(const char* code, int mode, int mip, int w, int h, const std::string& id) {
  return "TXLY," + std::string(code) + "," + std::to_string(mode) + "," + std::to_string(mip) + "," +
         std::to_string(w) + "," + std::to_string(h) + "," + id;
}

// A 32-bit shape of w x h filled with one colour, at (x, y) of its page.
std::vector<uint8_t> shape32(int w, int h, uint32_t colour, const std::string& comment, int x = 0, int y = 0) {
  std::vector<uint8_t> pixels(static_cast<size_t>(w * h * 4));
  for (size_t i = 0; i < pixels.size(); i += 4) std::memcpy(&pixels[i], &colour, 4);
  testkit::ShapeBuilder b(125, w, h);
  b.pixels(pixels).flags(static_cast<uint32_t>(x & 0xFFF) | static_cast<uint32_t>(y & 0xFFF) << 16);
  if (!comment.empty()) b.comment(comment);
  return b.build();
}

class TexturePoolTest : public testing::Test {
 protected:
  void SetUp() override {
    SGR_clearDebugText();
    SGSM_setHalfSizeTextures(false);
    SGSM_set32BitConversion(false);
    SGSM_createTexturePoolOfSize(1 << 20);
  }
  void TearDown() override {
    SGRDA_destroyAll();
    SGSM_destroyTexturePool();
    SGSM_setHalfSizeTextures(false);
    SGR_clearDebugText();
  }
  // Keeps a file alive for the test and hands it over as loaded.
  LoadedShapeFile File(std::vector<uint8_t> bytes) {
    files.push_back(std::move(bytes));
    return {files.back().data(), files.back().size()};
  }
  bool Logged(const std::string& part) const {
    for (int i = 0; i < SGR_LOG_LINES; ++i)
      if (std::string(SGR_logLine(i)).find(part) != std::string::npos) return true;
    return false;
  }
  std::list<std::vector<uint8_t>> files;
};

TEST_F(TexturePoolTest, ObjectsWithTheSameShapesAndContentIdsShareOnePage) {
  auto make = [&] {
    return File(testkit::ShapeFileWriter()
                    .add("grsa", shape32(8, 8, 0xFF102030u, txly("pitc", 0, 0, 16, 8, "0x10")))
                    .add("grsb", shape32(8, 8, 0xFF405060u, txly("pitc", 0, 0, 16, 8, "017"), 8, 0))
                    .build());
  };
  LoadedShapeFile a = make(), b = make();
  TexturePageList* first = SGSM_buildTexturePage(FourCC("grp1"), FourCC("objA"), 1, &a);
  TexturePageList* second = SGSM_buildTexturePage(FourCC("grp2"), FourCC("objB"), 1, &b);
  ASSERT_EQ(SGSM_getPageCount(first), 1);
  ASSERT_EQ(SGSM_getPageCount(second), 1);
  TexturePage* page = SGSM_getPage(first, 0);
  EXPECT_EQ(SGSM_getPage(second, 0), page);
  EXPECT_EQ(page->references, 2);
  EXPECT_EQ(SGSM_getFreePageCount(), kMaxPages - 1);
  // Entries sorted by name, descending, with their content ids.
  ASSERT_EQ(page->entryCount, 2);
  EXPECT_EQ(page->entries[0].name, FourCC("grsb"));
  EXPECT_EQ(page->entries[0].contentId, 15u);
  EXPECT_EQ(page->entries[1].contentId, 16u);
  // The shapes were composed at their positions.
  EXPECT_EQ(SHAPE_getpixel(page->image, 1, 1, 0), 0xFF102030u);
  EXPECT_EQ(SHAPE_getpixel(page->image, 9, 1, 0), 0xFF405060u);
  EXPECT_EQ(SGSM_getPageTexture(first, FourCC("pitc")), page);
  EXPECT_EQ(SGSM_getPageTexture(first, FourCC("none")), nullptr);

  // Another content id is another page; a content id of 0 never matches a composite page.
  LoadedShapeFile c = File(testkit::ShapeFileWriter()
                               .add("grsa", shape32(8, 8, 1, txly("pitc", 0, 0, 16, 8, "0x11")))
                               .add("grsb", shape32(8, 8, 1, txly("pitc", 0, 0, 16, 8, "15"), 8, 0))
                               .build());
  EXPECT_NE(SGSM_getPage(SGSM_buildTexturePage(FourCC("grp3"), 0, 1, &c), 0), page);
  LoadedShapeFile z1 = File(testkit::ShapeFileWriter().add("zero", shape32(4, 4, 1, txly("zpag", 0, 0, 4, 4, "0"))).build());
  LoadedShapeFile z2 = File(testkit::ShapeFileWriter().add("zero", shape32(4, 4, 1, txly("zpag", 0, 0, 4, 4, "0"))).build());
  EXPECT_NE(SGSM_getPage(SGSM_buildTexturePage(0, 0, 1, &z1), 0), SGSM_getPage(SGSM_buildTexturePage(0, 0, 1, &z2), 0));
}

TEST_F(TexturePoolTest, FreeingPagesRewindsOrCompactsThePoolAndDrawArraysFollowTheirShapes) {
  TexturePage* pages[3];
  const char* codes[3] = {"pga_", "pgb_", "pgc_"};
  for (int i = 0; i < 3; ++i) {
    LoadedShapeFile f = File(testkit::ShapeFileWriter()
                                 .add("shp" + std::to_string(i), shape32(16, 16, 0xFF000000u | static_cast<uint32_t>(i + 1),
                                                                         txly(codes[i], 0, 0, 16, 16, std::to_string(i + 1))))
                                 .build());
    pages[i] = SGSM_getPage(SGSM_buildTexturePage(0, 0, 1, &f), 0);
    ASSERT_NE(pages[i], nullptr);
  }
  const TexturePool* pool = SGSM_getTexturePool();
  ASSERT_LT(reinterpret_cast<uint8_t*>(pages[0]->image), reinterpret_cast<uint8_t*>(pages[1]->image));
  ASSERT_LT(reinterpret_cast<uint8_t*>(pages[1]->image), reinterpret_cast<uint8_t*>(pages[2]->image));
  // Pixel data on 128-byte boundaries.
  for (TexturePage* p : pages) EXPECT_EQ(reinterpret_cast<uintptr_t>(SHAPE_pixels(p->image)) % 128, 0u);

  // The highest: the pool rewinds to its image.
  uint8_t* highest = reinterpret_cast<uint8_t*>(pages[2]->image);
  SGSM_freePage(pages[2]);
  EXPECT_EQ(pool->cursor, highest);
  EXPECT_EQ(pool->used, static_cast<size_t>(highest - pool->start));

  // The lowest: the one above moves down into its place, and a draw array on it follows.
  const float positions[16] = {}, uvs[16] = {};
  const uint32_t colours[4] = {};
  SHAPE* moving = pages[1]->image;
  SGRDA* array = SGRDA_createTextured(moving, uvs, positions, colours);
  // So does a texture set on an instance's slot by hand (a kit decal).
  ModelInstance* person = SGSM_createModelInstance("pers");
  SGSM_setPartTexture(person, FourCC("Tnme"), moving);
  uint8_t* lowest = reinterpret_cast<uint8_t*>(pages[0]->image);
  const size_t usedBefore = pool->used;
  SGSM_freePage(pages[0]);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(pages[1]->image), lowest);
  EXPECT_EQ(array->GetShape(), pages[1]->image);
  EXPECT_EQ(person->textures[0].texture, pages[1]->image);
  EXPECT_EQ(SHAPE_getpixel(pages[1]->image, 3, 3, 0), 0xFF000002u);
  EXPECT_EQ(pool->used, usedBefore - static_cast<size_t>(reinterpret_cast<uint8_t*>(moving) - lowest));
  EXPECT_EQ(SGSM_getFreePageCount(), kMaxPages - 1);
  SGR_deleteAllObjects();
}

TEST_F(TexturePoolTest, ACompositePageWithTheMipFlagGetsAWholeChain) {
  // A checker of two colours in 2 x 2 blocks: every level below averages them.
  std::vector<uint8_t> pixels(256 * 64 * 4);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 256; ++x) {
      const uint32_t v = (x / 2 + y / 2) % 2 ? 0xFF808080u : 0xFF000000u;
      std::memcpy(&pixels[static_cast<size_t>((y * 256 + x) * 4)], &v, 4);
    }
  LoadedShapeFile f = File(testkit::ShapeFileWriter()
                               .add("full", testkit::ShapeBuilder(125, 256, 64).pixels(pixels).comment(txly("mips", 0, 1, 256, 64, "1")).build())
                               .build());
  TexturePage* page = SGSM_getPage(SGSM_buildTexturePage(0, 0, 1, &f), 0);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(SHAPE_mipcount(page->image), 6);  // down to 4 x 1
  EXPECT_EQ(SHAPE_getpixel(page->image, 0, 0, 1), 0xFF000000u);
  EXPECT_EQ(SHAPE_getpixel(page->image, 3, 0, 6), 0xFF404040u);
}

TEST_F(TexturePoolTest, HalfSizeTexturesHalveCompositeShapesButNeverAnInPlacePage) {
  SGSM_setHalfSizeTextures(true);
  LoadedShapeFile composite =
      File(testkit::ShapeFileWriter().add("half", shape32(64, 64, 0xFFFFFFFFu, txly("hcmp", 0, 0, 64, 64, "5"))).build());
  TexturePage* page = SGSM_getPage(SGSM_buildTexturePage(0, 0, 1, &composite), 0);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(SHAPE_getpixel(page->image, 31, 31, 0), 0xFFFFFFFFu);
  EXPECT_EQ(SHAPE_getpixel(page->image, 32, 0, 0), 0u);
  EXPECT_EQ(SHAPE_getpixel(page->image, 0, 32, 0), 0u);

  LoadedShapeFile inPlace =
      File(testkit::ShapeFileWriter().add("whol", shape32(64, 64, 0xFFFFFFFFu, txly("hinp", 2, 0, 64, 64, "6"))).build());
  TexturePage* kept = SGSM_getPage(SGSM_buildTexturePage(0, 0, 1, &inPlace), 0);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->image, SHAPE_getentry(inPlace.data, 0));
  EXPECT_EQ(SHAPE_width(kept->image), 64);
  EXPECT_FALSE(kept->ownsPoolMemory);

  // An in-place page whose first shape sorts behind another of the page (whose own comment says
  // composite): the page is the file's first shape, never a halved copy freed after the build.
  LoadedShapeFile mixed = File(testkit::ShapeFileWriter()
                                   .add("aaaa", shape32(64, 64, 0xFF0000FFu, txly("mix_", 2, 0, 64, 64, "7")))
                                   .add("zzzz", shape32(64, 64, 0xFF00FF00u, txly("mix_", 0, 0, 64, 64, "8")))
                                   .build());
  TexturePage* mix = SGSM_getPage(SGSM_buildTexturePage(0, 0, 1, &mixed), 0);
  ASSERT_NE(mix, nullptr);
  EXPECT_EQ(mix->image, SHAPE_getentry(mixed.data, 0));
  EXPECT_EQ(SHAPE_getpixel(mix->image, 63, 63, 0), 0xFF0000FFu);
}

TEST_F(TexturePoolTest, AnOddWidthMipsFromItsOwnRows) {
  // 7 x 4 pixels of 16-bit 565 with one level below; each row has its own value, so reading a row at
  // another pitch would mix rows.
  SHAPE* s = SGSM_allocShape(7, 4, 120, 1);
  ASSERT_NE(s, nullptr);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 7; ++x) SHAPE_setpixel(s, x, y, 0, static_cast<uint32_t>(4 * y + (x % 2)) << 11);
  SGSM_generateMipmaps(s);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      // The block's red: rows 2y and 2y + 1 (4 x row each), columns of 0 and 1.
      const uint32_t red = static_cast<uint32_t>((2 * 4 * (2 * y) + 2 * 4 * (2 * y + 1) + 0 + 1 + 0 + 1) / 4);
      EXPECT_EQ(SHAPE_getpixel(s, x, y, 1), red << 11) << x << "," << y;
    }
}

TEST_F(TexturePoolTest, FilesWithoutPagesOrWithBadFieldsGiveNoPageAndSayWhy) {
  LoadedShapeFile plain = File(testkit::ShapeFileWriter().add("none", shape32(4, 4, 1, "")).build());
  TexturePageList* list = SGSM_buildTexturePage(FourCC("tagx"), 0, 1, &plain);
  EXPECT_EQ(SGSM_getPageCount(list), 0);
  EXPECT_TRUE(Logged("ERROR: no texture pages created in 'tagx'"));

  const char* bad[] = {"TXLY,abc,0,0,4,4,1",   "TXLY,abcd,3,0,4,4,1",  "TXLY,abcd,0,0,0,4,1",
                       "TXLY,abcd,0,0,4,4,1x", "TXLY,abcd,0,0,4,4",    "TXLY,abcd,0,0,4,4,1,9",
                       "TXLY,abcd,0,0,-4,4,1", "TXLY,abcd,0,0,4,4,0x1FFFFFFFF"};
  PageLayout layout;
  for (const char* text : bad) EXPECT_FALSE(SGSM_parsePageLayout(text, std::strlen(text), &layout)) << text;
  ASSERT_TRUE(SGSM_parsePageLayout("TXLY,abcd,1,0,4,8,010", 21, &layout));
  EXPECT_EQ(layout.contentId, 8u);
  EXPECT_EQ(layout.mode, 1);

  SGR_clearDebugText();
  LoadedShapeFile mixed = File(testkit::ShapeFileWriter()
                                   .add("badf", shape32(4, 4, 1, "TXLY,good,0,0,4,4,zz"))
                                   .add("okay", shape32(4, 4, 7, txly("good", 0, 0, 4, 4, "3")))
                                   .build());
  TexturePage* page = SGSM_getPage(SGSM_buildTexturePage(0, 0, 1, &mixed), 0);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->entryCount, 1);
  EXPECT_TRUE(Logged("shape 'badf' has a bad TXLY comment"));

  // A file cut short is refused whole.
  std::vector<uint8_t> bytes = testkit::ShapeFileWriter().add("okay", shape32(4, 4, 7, txly("cut_", 0, 0, 4, 4, "3"))).build();
  bytes.resize(bytes.size() - 20);
  LoadedShapeFile cut = File(bytes);
  EXPECT_EQ(SGSM_getPageCount(SGSM_buildTexturePage(0, 0, 1, &cut)), 0);
  EXPECT_TRUE(Logged("shape file refused"));
}

TEST_F(TexturePoolTest, APoolThatRunsOutNamesTheOwnerAndLeavesThePageOut) {
  SGSM_createTexturePoolOfSize(4096);
  LoadedShapeFile f = File(testkit::ShapeFileWriter().add("huge", shape32(8, 8, 1, txly("big_", 0, 0, 256, 256, "1"))).build());
  TexturePageList* list = SGSM_buildTexturePage(FourCC("grp_"), FourCC("stad"), 1, &f);
  EXPECT_EQ(SGSM_getPageCount(list), 0);
  EXPECT_TRUE(Logged("no room for page 'big_' of object 'stad'"));
  EXPECT_EQ(SGSM_getFreePageCount(), kMaxPages);
}

TEST_F(TexturePoolTest, PoolAllocationsAlignAndUnknownTypesAreRefused) {
  uint8_t* a = static_cast<uint8_t*>(SGSM_allocFromPool(3, 1, 0));
  uint8_t* b = static_cast<uint8_t*>(SGSM_allocFromPool(10, 64, 16));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b + 16) % 64, 0u);
  EXPECT_GE(b, a + 3);
  EXPECT_EQ(SGSM_allocFromPool(2 << 20, 1, 0), nullptr);
  EXPECT_EQ(SGSM_allocShape(4, 4, 77, 0), nullptr);
  EXPECT_TRUE(Logged("error: unknown shape type '77'"));
  SHAPE* mips = SGSM_allocShape(32, 8, 125, -1);
  ASSERT_NE(mips, nullptr);
  EXPECT_EQ(SHAPE_mipcount(mips), 3);
}

TEST_F(TexturePoolTest, FontPagesGetAnAlphaRampInTheirColour) {
  TexturePageList* list = SGSM_buildTexturePage(0, 0, 0, nullptr);
  TexturePage* page = SGSM_createFontPage(list, 64, 32, 0x00336699u, 123, 0, FourCC("font"));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->code, FourCC("font"));
  EXPECT_EQ(SGSM_getPageCount(list), 1);
  uint32_t table[256];
  const uint32_t* palette = SHAPE_getpalette(page->image, table);
  ASSERT_NE(palette, nullptr);
  EXPECT_EQ(palette[10], 0x14336699u);
  EXPECT_EQ(palette[126], 0xFF336699u);
  EXPECT_EQ(palette[125], 0xFA336699u);

  // Types 48 to 50: 8-bit indices into a 64 x 4 palette of type 50, the colour at 4 bits a channel
  // under a 3-bit alpha rising with the entry.
  for (int type : {48, 49, 50}) {
    SCOPED_TRACE(type);
    TexturePage* packed = SGSM_createFontPage(list, 32, 16, 0x00336699u, type, -1, FourCC("font"));
    ASSERT_NE(packed, nullptr);
    EXPECT_EQ(SHAPE_type(packed->image), 2);
    EXPECT_EQ(SHAPE_mipcount(packed->image), 4);
    const SHAPE* record = SHAPE_findpalette(packed->image);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(SHAPE_type(record), 50);
    EXPECT_EQ(SHAPE_width(record), 64);
    EXPECT_EQ(SHAPE_height(record), 4);
    const uint8_t* entries = reinterpret_cast<const uint8_t*>(record) + 16;
    auto entry = [&](int k) { return static_cast<uint16_t>(entries[2 * k] | entries[2 * k + 1] << 8); };
    EXPECT_EQ(entry(0), 0x0369);
    EXPECT_EQ(entry(31), 0x0369);
    EXPECT_EQ(entry(32), 0x1369);
    EXPECT_EQ(entry(255), 0x7369);
    // The palette lies inside the page's pool block, so compaction moves it with the image.
    EXPECT_LE(reinterpret_cast<const uint8_t*>(record) + 16 + 512, packed->block + packed->imageBytes);
  }
  // A pool without room gives no page and leaves the page free.
  const int32_t free = SGSM_getFreePageCount();
  EXPECT_EQ(SGSM_createFontPage(list, 4096, 4096, 0, 49, 0, FourCC("font")), nullptr);
  EXPECT_EQ(SGSM_getFreePageCount(), free);
}

TEST_F(TexturePoolTest, ALaterLoadSwapsTheChangedPageIn) {
  LoadedShapeFile first =
      File(testkit::ShapeFileWriter().add("kit1", shape32(8, 8, 0xFF0000FFu, txly("kit_", 0, 0, 8, 8, "1"))).build());
  TexturePageList* list = SGSM_buildTexturePage(FourCC("kits"), FourCC("play"), 1, &first);
  TexturePage* old = SGSM_getPage(list, 0);
  ASSERT_NE(old, nullptr);
  ModelInstance* instance = SGSM_createModelInstance("play");
  SGSM_attachTexturePage(instance, old);

  LoadedShapeFile second =
      File(testkit::ShapeFileWriter().add("kit1", shape32(8, 8, 0xFFFF0000u, txly("kit_", 0, 0, 8, 8, "2"))).build());
  SGSM_updateTexturePage(list, 1, &second, instance);
  ASSERT_EQ(SGSM_getPageCount(list), 1);
  TexturePage* now = SGSM_getPage(list, 0);
  EXPECT_EQ(now->entries[0].contentId, 2u);
  EXPECT_EQ(SHAPE_getpixel(now->image, 0, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(SGSM_getInstancePage(instance, 0), now);
  EXPECT_EQ(SGSM_getFreePageCount(), kMaxPages - 1);  // held by the list alone, the old page took the new shapes

  // A swap that brings a page the list did not have says so and adds it.
  SGR_clearDebugText();
  LoadedShapeFile third =
      File(testkit::ShapeFileWriter().add("bdge", shape32(4, 4, 1, txly("bdg_", 0, 0, 4, 4, "3"))).build());
  SGSM_updateTexturePage(list, 1, &third, instance);
  EXPECT_EQ(SGSM_getPageCount(list), 2);
  EXPECT_TRUE(Logged("Swap semantics is not completely legal"));
  EXPECT_EQ(instance->pageCount, 2);
  SGR_deleteAllObjects();
}

// A composite page of two 8 x 8 shapes side by side, and a later load that brings only the first again.
TEST_F(TexturePoolTest, ASwapKeepsTheShapesItDoesNotBringAndReusesAPageHeldByItsListAlone) {
  auto twoKits = [&] {
    return File(testkit::ShapeFileWriter()
                    .add("kit1", shape32(8, 8, 0xFF0000FFu, txly("kit_", 0, 0, 16, 8, "1")))
                    .add("kit2", shape32(8, 8, 0xFFFF0000u, txly("kit_", 0, 0, 16, 8, "2"), 8, 0))
                    .build());
  };
  const LoadedShapeFile newKit1 =
      File(testkit::ShapeFileWriter().add("kit1", shape32(8, 8, 0xFF00FF00u, txly("kit_", 0, 0, 16, 8, "3"))).build());
  auto checkSwapped = [](const TexturePage* page) {
    ASSERT_EQ(page->entryCount, 2);
    EXPECT_EQ(page->entries[0].name, FourCC("kit1"));
    EXPECT_EQ(page->entries[0].contentId, 3u);
    EXPECT_EQ(page->entries[1].name, FourCC("kit2"));  // kept, listed after the new shapes
    EXPECT_EQ(page->entries[1].contentId, 2u);
    EXPECT_EQ(SHAPE_getpixel(page->image, 0, 0, 0), 0xFF00FF00u);
    EXPECT_EQ(SHAPE_getpixel(page->image, 8, 0, 0), 0xFFFF0000u);
  };

  // Held by its list alone: the same page and pool block take the new shape.
  {
    const LoadedShapeFile file = twoKits();
    TexturePageList* list = SGSM_buildTexturePage(FourCC("kits"), FourCC("play"), 1, &file);
    TexturePage* old = SGSM_getPage(list, 0);
    ASSERT_NE(old, nullptr);
    const size_t used = SGSM_getTexturePool()->used;
    SGSM_updateTexturePage(list, 1, &newKit1, nullptr);
    ASSERT_EQ(SGSM_getPage(list, 0), old);
    EXPECT_EQ(old->references, 1);
    EXPECT_EQ(SGSM_getTexturePool()->used, used);
    checkSwapped(old);
  }
  SGSM_resetTexturePages();

  // Shared with another object: that one keeps the old page as it was, the swapping list gets a new page
  // holding the kept shape.
  {
    const LoadedShapeFile file = twoKits();
    TexturePageList* swapping = SGSM_buildTexturePage(FourCC("kits"), FourCC("play"), 1, &file);
    TexturePageList* keeping = SGSM_buildTexturePage(FourCC("kits"), FourCC("othr"), 1, &file);
    TexturePage* old = SGSM_getPage(keeping, 0);
    ASSERT_EQ(SGSM_getPage(swapping, 0), old);
    ASSERT_EQ(old->references, 2);
    SGSM_updateTexturePage(swapping, 1, &newKit1, nullptr);
    TexturePage* now = SGSM_getPage(swapping, 0);
    ASSERT_NE(now, old);
    checkSwapped(now);
    EXPECT_EQ(old->references, 1);
    EXPECT_EQ(SGSM_getPage(keeping, 0), old);
    EXPECT_EQ(SHAPE_getpixel(old->image, 0, 0, 0), 0xFF0000FFu);
  }
  SGSM_resetTexturePages();

  // A page that changes its size cannot hold the old shapes where they were: they are dropped, with a word.
  {
    const LoadedShapeFile file = twoKits();
    TexturePageList* list = SGSM_buildTexturePage(FourCC("kits"), FourCC("play"), 1, &file);
    const LoadedShapeFile wider = File(
        testkit::ShapeFileWriter().add("kit1", shape32(8, 8, 0xFF00FF00u, txly("kit_", 0, 0, 32, 8, "4"))).build());
    SGSM_updateTexturePage(list, 1, &wider, nullptr);
    TexturePage* now = SGSM_getPage(list, 0);
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->entryCount, 1);
    EXPECT_EQ(SHAPE_width(now->image), 32);
    EXPECT_TRUE(Logged("changes its size or type"));
    EXPECT_EQ(SGSM_getFreePageCount(), kMaxPages - 1);
  }
}

TEST_F(TexturePoolTest, AWholeFileSwapCopiesTheNewChainOverTheOldImageWhenItFits) {
  const LoadedShapeFile first =
      File(testkit::ShapeFileWriter().add("bann", shape32(8, 8, 0xFF0000FFu, txly("ban_", 1, 0, 8, 8, "1"))).build());
  TexturePageList* list = SGSM_buildTexturePage(FourCC("bans"), FourCC("stad"), 1, &first);
  TexturePage* old = SGSM_getPage(list, 0);
  ASSERT_NE(old, nullptr);
  SHAPE* image = old->image;
  const size_t used = SGSM_getTexturePool()->used;

  const LoadedShapeFile same =
      File(testkit::ShapeFileWriter().add("bann", shape32(8, 8, 0xFF00FF00u, txly("ban_", 1, 0, 8, 8, "2"))).build());
  SGSM_updateTexturePage(list, 1, &same, nullptr);
  ASSERT_EQ(SGSM_getPage(list, 0), old);
  EXPECT_EQ(old->image, image);
  EXPECT_EQ(SGSM_getTexturePool()->used, used);
  EXPECT_EQ(SHAPE_getpixel(old->image, 0, 0, 0), 0xFF00FF00u);
  EXPECT_EQ(old->entries[0].contentId, 2u);

  // A larger chain does not fit the old block: a new page takes it and the old one goes back to the pool.
  const LoadedShapeFile larger =
      File(testkit::ShapeFileWriter().add("bann", shape32(16, 16, 0xFFFF0000u, txly("ban_", 1, 0, 16, 16, "3"))).build());
  SGSM_updateTexturePage(list, 1, &larger, nullptr);
  TexturePage* now = SGSM_getPage(list, 0);
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(SHAPE_width(now->image), 16);
  EXPECT_EQ(SHAPE_getpixel(now->image, 15, 15, 0), 0xFFFF0000u);
  EXPECT_EQ(SGSM_getFreePageCount(), kMaxPages - 1);
}

// A string renderer that draws each character as a full block of size / 2 x size pixels.
int g_lastSize = 0;
bool blockRenderer(const uint16_t* text, int size, uint8_t* buffer, int pitch, int width, int height, int x, int y,
                   int* drawnWidth, int* drawnHeight) {
  int n = 0;
  while (text[n]) ++n;
  g_lastSize = size;
  *drawnWidth = n * (size / 2);
  *drawnHeight = size;
  for (int row = y; row < y + size && row < height; ++row)
    for (int col = x; col < x + *drawnWidth && col < width; ++col) buffer[row * pitch + col] = 0xF0;
  return true;
}

TEST_F(TexturePoolTest, CentredTextShrinksUntilItFitsAndIsStoredInTheShapesType) {
  const uint16_t text[] = {'G', 'O', 'A', 'L', 0};
  SGSM_setStringRenderer(nullptr);
  SHAPE* shape = SGSM_allocShape(32, 16, 121, 0);
  ASSERT_NE(shape, nullptr);
  EXPECT_FALSE(SGSM_drawTextToShape(shape, text, 20, -1, -1, 0, 0, 0xFFFFFFFFu, 1));
  SGSM_setStringRenderer(blockRenderer);
  // Size 20 is 40 wide: it shrinks to 16 (four blocks of 8 fill the 32 pixels).
  ASSERT_TRUE(SGSM_drawTextToShape(shape, text, 20, -1, -1, 0, 0, 0xFFFFFFFFu, 1));
  EXPECT_EQ(g_lastSize, 16);
  EXPECT_EQ(SHAPE_getpixel(shape, 0, 0, 0), 0xFu);
  EXPECT_EQ(SHAPE_getpixel(shape, 31, 15, 0), 0xFu);
  // A size outside 3..120 is taken as 3; placed text is not fitted.
  ASSERT_TRUE(SGSM_drawTextToShape(shape, text, 500, 2, 1, 0, 0, 0xFFFFFFFFu, 1));
  EXPECT_EQ(g_lastSize, 3);
  EXPECT_EQ(SHAPE_getpixel(shape, 0, 0, 0), 0u);
  EXPECT_EQ(SHAPE_getpixel(shape, 2, 1, 0), 0xFu);
  SGSM_setStringRenderer(nullptr);
}

TEST_F(TexturePoolTest, SubImagesAreFoundByNameAndAMissingOneLeavesTheOutputs) {
  std::vector<uint8_t> units;
  auto put = [&units](uint32_t v) {
    for (int i = 0; i < 4; ++i) units.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  const char* names[2] = {"flag", "star"};
  for (int i = 0; i < 2; ++i) {
    put(FourCC(names[i])), put(0), put(8u * static_cast<uint32_t>(i)), put(4), put(8), put(16);
  }
  LoadedShapeFile f = File(testkit::ShapeFileWriter()
                               .add("page", testkit::ShapeBuilder(125, 16, 32).subimages(units).comment(txly("hud_", 2, 0, 16, 32, "9")).build())
                               .build());
  TexturePage* page = SGSM_getPage(SGSM_buildTexturePage(0, 0, 1, &f), 0);
  ASSERT_NE(page, nullptr);
  int x = -1, y = -1, w = -1, h = -1;
  ASSERT_TRUE(SGSM_findSubImage(&page->image, "star", &x, &y, &w, &h));
  EXPECT_EQ(x, 8);
  EXPECT_EQ(y, 4);
  EXPECT_EQ(w, 8);
  EXPECT_EQ(h, 16);
  x = 77;
  EXPECT_FALSE(SGSM_findSubImage(&page->image, "moon", &x, &y, &w, &h));
  EXPECT_EQ(x, 77);
  EXPECT_TRUE(Logged("warning: couldn't find shape 'moon' in texture 'hud_'"));
}

}  // namespace
