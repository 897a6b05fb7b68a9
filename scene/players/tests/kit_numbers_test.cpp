// Number digits and hotspots, and the shirt names and numbers they feed: which rectangles a number
// uses, shared digit sets, the shorts hotspot files, and the six kit slots of a player and the referee.
#include <gtest/gtest.h>

#include "scene/match/fonts.h"
#include "scene/players/kit_decals.h"
#include "scene/players/kit_numbers.h"
#include "scene/players/tests/people_fixture.h"
#include "testkit/bytes.h"

namespace {

using peopletest::PeopleTest;

// A number font sheet: ten digits of w x h side by side, digit d opaque with red d x 25, and the
// sub-image table naming them "<letter>nu<d>".
std::vector<uint8_t> Sheet(char letter, int w, int h) {
  // Four bytes per pixel, with rows ten digits wide.
  std::vector<uint8_t> pixels(static_cast<size_t>(10 * w * h * 4));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < 10 * w; ++x) {
      // The integer division x / w gives the digit. Digit 7 has red 175, which is 10 once cut to 4
      // bits, and digit 9 has 225, so the product stays within a byte.
      const uint32_t c = 0xFF000000u | static_cast<uint32_t>(x / w * 25) << 16;
      std::memcpy(&pixels[static_cast<size_t>((y * 10 * w + x) * 4)], &c, 4);
    }
  std::vector<uint8_t> table;
  // A table entry is 24 bytes: the code at 0, x at 8, width at 16 and height at 20. The words at 4
  // and 12 stay zero.
  for (int d = 0; d < 10; ++d) {
    const size_t at = table.size();
    table.resize(at + 24, 0);
    // The fifth character ends the string.
    const char name[5] = {letter, 'n', 'u', static_cast<char>('0' + d), 0};
    testkit::putLe32(table, at, SGSM::FourCC(name));
    testkit::putLe32(table, at + 8, static_cast<uint32_t>(d * w));
    testkit::putLe32(table, at + 16, static_cast<uint32_t>(w));
    testkit::putLe32(table, at + 20, static_cast<uint32_t>(h));
  }
  return testkit::ShapeBuilder(125, 10 * w, h).pixels(pixels).subimages(table).build();
}

// Three rectangles in the position words and sizes of three shapes.
std::vector<uint8_t> Hotspots(const KitNumbers::Rect (&r)[3]) {
  // The order of the names matches the order of the rectangles: tens, unit, then the single digit.
  // Width and height are the shape's size, while x sits in the low half of the position word and y
  // in the high half, so (16, 8) is stored as 0x00080010.
  testkit::ShapeFileWriter file;
  const char* names[3] = {"tens", "unit", "sngl"};
  for (int i = 0; i < 3; ++i)
    file.add(names[i], testkit::ShapeBuilder(100, r[i].width, r[i].height)
                           .flags(static_cast<uint32_t>(r[i].x) | static_cast<uint32_t>(r[i].y) << 16)
                           .build());
  return file.build();
}

// Puts a font file with a large J set and a small S set in memory and lets it arrive, so that
// tests start with the sheets ready and no digits loaded.
class KitNumbersTest : public PeopleTest {
 protected:
  void SetUp() override {
    PeopleTest::SetUp();
    // The file has to be in place before Create and Run, which ask for it and deliver it.
    files.disk[KitNumbers::kNumberFontFile] =
        testkit::ShapeFileWriter().add("JNum", Sheet('J', 32, 64)).add("SNum", Sheet('S', 14, 24)).build();
    numbers = KitNumbers::Create();
    files.Run();
  }
  void TearDown() override {
    // The digits go while the texture pool still exists.
    KitNumbers::Destroy();
    PeopleTest::TearDown();
  }
  // Alpha (0..15) and red (0..15) of a 4444 pixel.
  static int Alpha(const SHAPE* s, int x, int y) { return static_cast<int>(SHAPE_getpixel(s, x, y, 0) >> 12 & 15); }
  static int Red(const SHAPE* s, int x, int y) { return static_cast<int>(SHAPE_getpixel(s, x, y, 0) >> 8 & 15); }
  // Looks through the requests made since the test began, whether or not the file arrived.
  bool Requested(const std::string& name) const {
    return std::find(files.requested.begin(), files.requested.end(), name) != files.requested.end();
  }

  KitNumbers* numbers = nullptr;
};

// One digit goes into the middle rectangle, two digits into the left and right ones.
TEST_F(KitNumbersTest, OneDigitUsesTheSingleRectangleAndTwoDigitsTheFirstTwo) {
  PlayerLook& look = g_matchRenderData.looks[4];
  // The jersey rectangles and the digits are separate conditions; both are set up before a number
  // can be composed.
  numbers->SetJerseyHotspots(&look);
  ASSERT_TRUE(numbers->LoadDigits(KitNumbers::kJersey, look.kitIndex, nullptr, 'J'));
  // The target is 64 wide and the digits 32, so two digits fill it side by side and a single one
  // leaves 16 clear pixels at both ends.
  SHAPE* target = SGSM_allocShape(64, 64, SHAPE_TYPE_ARGB4444, 0);
  struct Case {
    int32_t number;
    int left, middle, right;  // the red nibble at x = 8, 32 and 56; -1 for a clear pixel
  };
  // Digit d is red d x 25: 0 -> 0, 1 -> 1, 7 -> 10 (as 4 bits).
  const Case cases[] = {{7, -1, 10, -1}, {10, 1, 0, 0}, {0, -1, 0, -1}};
  // The same target serves all three numbers. Composing 0 after 10 must therefore clear the old
  // digits at x 8 and 56. Digit 0 has no red, so alpha is what tells it from an empty pixel.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    look.jerseyNumber = c.number;
    ASSERT_TRUE(numbers->ComposeNumber(target, KitNumbers::kJersey, &look));
    // For 10, x 32 is already the first column of the right digit, so it reads 0 like x 56.
    const int xs[3] = {8, 32, 56}, want[3] = {c.left, c.middle, c.right};
    for (int i = 0; i < 3; ++i) {
      if (want[i] < 0) {
        EXPECT_EQ(Alpha(target, xs[i], 32), 0) << "x " << xs[i];
      } else {
        EXPECT_EQ(Alpha(target, xs[i], 32), 15) << "x " << xs[i];
        EXPECT_EQ(Red(target, xs[i], 32), want[i]) << "x " << xs[i];
      }
    }
  }
  // Outside 0..99 and without hotspots nothing is drawn.
  look.jerseyNumber = 100;
  EXPECT_FALSE(numbers->ComposeNumber(target, KitNumbers::kJersey, &look));
  look.jerseyNumber = 5;
  EXPECT_FALSE(numbers->ComposeNumber(target, KitNumbers::kShorts, &look));
}

// Digit sets are counted per area and kit: a second load adds a reference and returns the same
// shapes, and the last release empties the set.
TEST_F(KitNumbersTest, PlayersOfOneKitShareADigitSetUntilBothReleaseIt) {
  ASSERT_TRUE(numbers->LoadDigits(KitNumbers::kJersey, KIT_AWAY, nullptr, 'J'));
  // The address of one digit is kept to show later that the set was shared and not built again.
  const SHAPE* first = numbers->Digits(KitNumbers::kJersey, KIT_AWAY).digits[3];
  ASSERT_TRUE(numbers->LoadDigits(KitNumbers::kJersey, KIT_AWAY, nullptr, 'J'));
  EXPECT_EQ(numbers->Digits(KitNumbers::kJersey, KIT_AWAY).digits[3], first);
  EXPECT_EQ(numbers->Digits(KitNumbers::kJersey, KIT_AWAY).references, 2);
  // One holder remains, so the shapes must stay valid for him.
  numbers->ReleaseDigits(KitNumbers::kJersey, KIT_AWAY);
  EXPECT_EQ(numbers->Digits(KitNumbers::kJersey, KIT_AWAY).state, KitNumbers::kReady);
  EXPECT_EQ(numbers->Digits(KitNumbers::kJersey, KIT_AWAY).digits[3], first);
  // The count reaches zero here: the state falls back and the digit pointers are cleared, so no
  // stale shape can be drawn.
  numbers->ReleaseDigits(KitNumbers::kJersey, KIT_AWAY);
  EXPECT_EQ(numbers->Digits(KitNumbers::kJersey, KIT_AWAY).state, KitNumbers::kNotLoaded);
  EXPECT_EQ(numbers->Digits(KitNumbers::kJersey, KIT_AWAY).digits[3], nullptr);
  // A font the sheets lack loads nothing.
  EXPECT_FALSE(numbers->LoadDigits(KitNumbers::kShorts, KIT_AWAY, nullptr, 'X'));
}

TEST_F(KitNumbersTest, ShortsHotspotsLoadOnlyForAKitThatNamesThem) {
  KitRecord& home = g_matchRenderData.kits[KIT_HOME];
  KitRecord& away = g_matchRenderData.kits[KIT_AWAY];
  home.shortsNumberColourId = 5;  // a colour, but no hotspot id
  away.shortsNumberColourId = 5;
  away.shortsNumberHotspot = 2;
  // Tens and unit lie edge to edge, 2 + 14 = 16, and the single digit at 9 is centred on the same
  // edge, 9 + 7 = 16.
  const KitNumbers::Rect rects[3] = {{2, 8, 14, 24}, {16, 8, 14, 24}, {9, 8, 14, 24}};
  files.disk["hotspotshortnumber2.fsh"] = Hotspots(rects);
  // Record 3 wears the home kit; records 11 to 21 wear the away kit.
  numbers->QueuePlayer(3);
  EXPECT_FALSE(Requested("hotspotshortnumber0.fsh"));
  EXPECT_EQ(numbers->Block(KitNumbers::kShorts, KIT_HOME).state, KitNumbers::kNotLoaded);
  // The second player finds the block already loading, so he joins its queue and no second request
  // goes out.
  numbers->QueuePlayer(12);
  numbers->QueuePlayer(13);
  EXPECT_EQ(std::count(files.requested.begin(), files.requested.end(), "hotspotshortnumber2.fsh"), 1);
  EXPECT_EQ(numbers->Block(KitNumbers::kShorts, KIT_AWAY).state, KitNumbers::kLoading);
  EXPECT_EQ(numbers->Block(KitNumbers::kShorts, KIT_AWAY).queueLength, 2);
  // Until this call the file is only queued, which is why the block was still loading with both
  // players waiting.
  files.Run();
  const KitNumbers::HotspotBlock& block = numbers->Block(KitNumbers::kShorts, KIT_AWAY);
  EXPECT_EQ(block.state, KitNumbers::kReady);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(block.rects[i].x, rects[i].x);
    EXPECT_EQ(block.rects[i].y, rects[i].y);
    EXPECT_EQ(block.rects[i].width, rects[i].width);
    EXPECT_EQ(block.rects[i].height, rects[i].height);
  }
}

// A failed load has to bring the block back to not loaded. Left at loading, it would keep its
// players waiting for a file that has already been dealt with.
TEST_F(KitNumbersTest, AHotspotFileThatIsMissingOrDamagedLeavesTheBlockUnloaded) {
  KitRecord& away = g_matchRenderData.kits[KIT_AWAY];
  away.shortsNumberColourId = 5;
  for (const char* what : {"missing", "damaged", "two shapes"}) {
    SCOPED_TRACE(what);
    // Each case starts with a new object, so a state left by the previous one cannot pass for the
    // result. The member must take the new pointer, since the old object is gone.
    KitNumbers::Destroy();
    numbers = KitNumbers::Create();
    away.shortsNumberHotspot = 7;
    files.disk.erase("hotspotshortnumber7.fsh");
    if (std::string(what) == "damaged") {
      std::vector<uint8_t> bytes = Hotspots({{0, 0, 4, 4}, {4, 0, 4, 4}, {2, 0, 4, 4}});
      // Half of the file keeps the start of the header but cuts off the data behind it.
      bytes.resize(bytes.size() / 2);
      files.disk["hotspotshortnumber7.fsh"] = bytes;
    } else if (std::string(what) == "two shapes") {
      // Both shapes are valid here, but the rectangle for a single digit is absent; a block needs
      // all three.
      files.disk["hotspotshortnumber7.fsh"] = testkit::ShapeFileWriter()
                                                  .add("tens", testkit::ShapeBuilder(100, 4, 4).build())
                                                  .add("unit", testkit::ShapeBuilder(100, 4, 4).build())
                                                  .build();
    }
    numbers->QueuePlayer(12);
    files.Run();
    EXPECT_EQ(numbers->Block(KitNumbers::kShorts, KIT_AWAY).state, KitNumbers::kNotLoaded);
  }
}

// The fixture's kits are zeroed, so none names a hotspot. Everyone then waits in the home block,
// in record order up to the referee at 22. The files are not run, so the queue can still be read.
TEST_F(KitNumbersTest, NoKitWithAHotspotQueuesEveryoneBehindHotspotOne) {
  numbers->QueueAll();
  EXPECT_TRUE(Requested("hotspotshortnumber1.fsh"));
  const KitNumbers::HotspotBlock& block = numbers->Block(KitNumbers::kShorts, KIT_HOME);
  EXPECT_EQ(block.queueLength, MATCHRENDER_ACTIVE);
  EXPECT_EQ(block.queue[0], 0);
  EXPECT_EQ(block.queue[22], 22);
}

// Adds the fonts that the surname is drawn with; they are shut down before the numbers and the
// pool.
class PlayerNamesTest : public KitNumbersTest {
 protected:
  void SetUp() override {
    KitNumbersTest::SetUp();
    FONTS_init();
  }
  void TearDown() override {
    FONTS_shutdown();
    KitNumbersTest::TearDown();
  }
};

TEST_F(PlayerNamesTest, AssignsTheSixSlotsByThePlacementFlags) {
  SGSM::ModelInstance* instance = Dress(2);
  SGSM::TexturePage* blank = Page(instance, "blnk");
  KitRecord& home = g_matchRenderData.kits[KIT_HOME];
  home.jerseyNumberColourId = 3;
  PlayerLook& look = g_matchRenderData.looks[2];
  std::strcpy(look.surname, "Okafor");
  look.jerseyNumber = 10;
  // One flag of a kind is set, and its counterpart stays 0 from the cleared render data. Of the
  // six slots, the first name slot, the back number and the right shorts number should therefore
  // be filled, and the rest stay blank.
  look.nameShown[0] = 1;
  look.backNumber = 1;
  look.shortsNumber[0] = 1;
  // The player is queued before his textures are made, so the digits are there when the number is
  // rendered.
  numbers->QueuePlayer(2);
  PlayerNames_createTextures(instance, &look);
  const PlayerNameTextures* t = PlayerNames_get(2);
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->name, nullptr);
  // Creating the pages assigns nothing visible yet: the slots show the blank page until the render
  // step fills and places the textures.
  for (const char* slot : {"Tnme", "Lnme", "bnmb", "fnmb", "rnmb", "lnmb"}) EXPECT_EQ(SlotTexture(instance, slot), blank->image);

  PlayerNames_render(2, -1);
  EXPECT_EQ(SlotTexture(instance, "Tnme"), t->name->image);
  EXPECT_EQ(SlotTexture(instance, "Lnme"), blank->image);
  EXPECT_EQ(SlotTexture(instance, "bnmb"), t->number->image);
  EXPECT_EQ(SlotTexture(instance, "fnmb"), blank->image);
  EXPECT_EQ(SlotTexture(instance, "rnmb"), t->smallNumber->image);
  EXPECT_EQ(SlotTexture(instance, "lnmb"), blank->image);
  // The number: 1 in the left half, 0 in the right; the name drawn somewhere in its texture.
  EXPECT_EQ(Alpha(t->number->image, 8, 32), 15);
  // Digit 1 has red 25, which is 1 in 4 bits.
  EXPECT_EQ(Red(t->number->image, 8, 32), 1);
  // Digit 0 has no red, so opacity alone shows that the right half was drawn.
  EXPECT_EQ(Alpha(t->number->image, 40, 32), 15);
  // Counts the pixels that are not clear. The bound is low on purpose of the check: it asks for
  // some text, not for particular letter shapes.
  int drawn = 0;
  for (int y = 0; y < PLAYERNAMES_NAME_HEIGHT; ++y)
    for (int x = 0; x < PLAYERNAMES_NAME_WIDTH; ++x) drawn += Alpha(t->name->image, x, y) != 0;
  EXPECT_GT(drawn, 20);
  // Drawn again (a substitution), the player keeps his three pages.
  const SGSM::TexturePage* name = t->name;
  // Taken after the first drawing, so a page lost or taken twice by the second one would change
  // the count.
  const int32_t free = SGSM_getFreePageCount();
  PlayerNames_createTextures(instance, &look);
  PlayerNames_render(2, 3);
  EXPECT_EQ(t->name, name);
  EXPECT_EQ(SGSM_getFreePageCount(), free);
}

// Record 22 is the official, who has no name or number pages. His slots must still get the blank
// texture, not be left without one.
TEST_F(PlayerNamesTest, TheRefereeGetsNoNameOrNumberTextures) {
  SGSM::ModelInstance* instance = Dress(22);
  SGSM::TexturePage* blank = Page(instance, "blnk");
  // The count is read after the blank page was made, as that page comes from the same supply.
  const int32_t free = SGSM_getFreePageCount();
  PlayerNames_createTextures(instance, &g_matchRenderData.looks[22]);
  PlayerNames_render(22, -1);
  EXPECT_EQ(SGSM_getFreePageCount(), free);
  EXPECT_EQ(PlayerNames_get(22), nullptr);
  for (const char* slot : {"Tnme", "Lnme", "bnmb", "fnmb", "rnmb", "lnmb"}) EXPECT_EQ(SlotTexture(instance, slot), blank->image);
}

}  // namespace
