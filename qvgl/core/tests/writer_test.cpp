/*
 * Checks the images that EboWriter produces, by reading them at known offsets and by linking them.
 * A test fills objects in an arena, registers sections, items, import slots and exports for them,
 * and then has the fixture's Write size the buffer and fill it. An image begins with 96 bytes,
 * followed by a section's 20-byte header, its item records of 16 bytes each and then the data; the
 * offsets in the tests are built from these sums. The final test links an image, reads it into a
 * second writer and expects the same bytes again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "qvgl/core/linker.h"
#include "qvgl/core/writer.h"
#include "qvgl/core/tests/image_fixture.h"
#include "testkit/object_image_writer.h"

using namespace QvglCore;
using namespace qvgl_test;

namespace {

class Writer : public ::testing::Test {
 protected:
  void SetUp() override {
    linker.RegisterBuiltins();
    ASSERT_EQ(linker.ParseTypesText(kImageTypes), 1);
    w.Init(&linker);
    // Pointers in the arena are stored as 32-bit offsets from its base, so the writer needs that
    // base to find what they point to.
    w.SetPointerBase(arena.base());
  }
  std::vector<uint8_t> Write(bool swap = false) {
    // The buffer is made exactly as large as ComputeSize says, so everything must be added to the
    // writer before this call.
    std::vector<uint8_t> out(static_cast<size_t>(w.ComputeSize()));
    EXPECT_EQ(w.Write(out.data(), out.size(), swap), 1);
    return out;
  }
  Linker linker;
  Arena arena;
  EboWriter w;
};

}  // namespace

TEST_F(Writer, ItemsJoinOnlyWhenTheTypeRepeats) {
  uint8_t* v = arena.take(36, 4);
  uint8_t* h = arena.take(4, 4);
  int32_t s0 = w.AddSection(0, 0);
  // Two neighbouring Vec become one record with count 2 and stride 12. In s1 a Hook comes between
  // them, and as the order of items is kept, three records remain.
  w.AddItem(s0, "Vec", v);
  w.AddItem(s0, "Vec", v + 12);
  EXPECT_EQ(w.ItemCount(s0), 1);
  int32_t s1 = w.AddSection(0, 0);
  w.AddItem(s1, "Vec", v);
  w.AddItem(s1, "Hook", h);
  w.AddItem(s1, "Vec", v + 12);
  EXPECT_EQ(w.ItemCount(s1), 3);
  std::vector<uint8_t> img = Write();
  EXPECT_EQ(testkit::get32(img, 96 + 20 + 4), 2u);   // count
  EXPECT_EQ(testkit::get32(img, 96 + 20 + 8), 12u);  // stride
  EXPECT_EQ(w.AddItem(s0, "Nope", v), kTypeUnknown);
  EXPECT_EQ(w.AddItem(5, "Vec", v), kEboBadSection);
  EXPECT_EQ(w.TypeIndex("Nope"), 0xFFFF);
  EXPECT_EQ(w.OffsetOf(arena.base() + 4000), -1);
}

TEST_F(Writer, MergedPlainRunIsOneByteItem) {
  uint8_t* a = arena.take(8, 4);
  Put32(a, 0x01020304);
  PutF(a + 4, 1.5f);
  // Merging joins the neighbouring i32 and f32 into one i8 item of 4 + 4 = 8 bytes.
  w.SetMergePlain(true);
  int32_t s = w.AddSection(0, 0);
  w.AddItem(s, "i32", a);
  w.AddItem(s, "f32", a + 4);
  std::vector<uint8_t> img = Write(true);
  uint32_t rec = 96 + 20;
  EXPECT_EQ(testkit::get32(img, 96), 1u | (1u << 16));  // all plain, one item
  EXPECT_EQ(img[rec] | img[rec + 1] << 8, 1);
  EXPECT_EQ(w.TypeIndex("i8"), img[rec + 2] | img[rec + 3] << 8);
  EXPECT_EQ(testkit::get32(img, rec + 4), 8u);
  EXPECT_EQ(testkit::get32(img, rec + 8), 0u);
  // Bytes of a run are never swapped: the linker would not swap them back.
  testkit::AlignedBytes linked(img);
  ASSERT_EQ(linker.Link(linked.data(), static_cast<uint32_t>(img.size())), 1);
  // The data offset in an item record counts from the record itself, here byte 116.
  uint8_t* data = linked.data() + rec + testkit::get32(img, rec + 12);
  EXPECT_EQ(Get32(data), 0x01020304u);
  EXPECT_EQ(GetF(data + 4), 1.5f);
  ASSERT_EQ(linker.Unlink(linked.data()), 1);
}

TEST_F(Writer, ImportSlotsAndExportsAreKeyedByNameAndAsset) {
  uint8_t* h = arena.take(8, 4);
  Put32(h, arena.off(h + 4));  // a pointer that is also an import slot is written as 0
  Put32(h + 4, arena.off(h));
  int32_t s = w.AddSection(0, 0);
  w.AddItem(s, "Hook", h);
  w.AddItem(s, "Hook", h + 4);
  AssetName id;
  id.SetId(3);
  // Naming a slot twice for the same import is accepted and stored once, as the 1 at rec + 20
  // shows. One slot can't serve two imports, nor one export key two addresses.
  EXPECT_EQ(w.AddImportSlot("ext", id, h), 1);
  EXPECT_EQ(w.AddImportSlot("ext", id, h), 1);
  EXPECT_EQ(w.AddImportSlot("other", id, h), kWriterSlotClash);
  EXPECT_EQ(w.AddExport("me", AssetName(), h), 1);
  EXPECT_EQ(w.AddExport("me", AssetName(), h + 4), kWriterExportClash);
  std::vector<uint8_t> img = Write();
  uint32_t data = 96 + 20 + 16;
  EXPECT_EQ(testkit::get32(img, data), 0u);
  EXPECT_EQ(testkit::get32(img, data + 4), data);  // the other pointer: offset of its target
  uint32_t rec = testkit::get32(img, 24);
  EXPECT_EQ(testkit::get32(img, rec + 12), 3u);
  EXPECT_EQ(testkit::get32(img, rec + 20), 1u);
  // Both the offset of the slot array and the slot offsets inside it count from the import record.
  uint32_t arr = rec + testkit::get32(img, rec + 16);
  EXPECT_EQ(rec + testkit::get32(img, arr), data);
}

TEST_F(Writer, PaddingSizesAndWideValues) {
  uint8_t* b = arena.take(2, 4);
  uint8_t* wide = arena.take(32, 16);
  // Distinct byte values make any swapping show.
  for (int i = 0; i < 32; ++i) wide[i] = static_cast<uint8_t>(i);
  int32_t s = w.AddSection(0, 0);
  w.AddItem(s, "i8", b);
  w.AddItem(s, "Wide", wide);
  std::vector<uint8_t> plainImg = Write(false);
  std::vector<uint8_t> swapped = Write(true);
  EXPECT_EQ(plainImg.size(), static_cast<size_t>(w.ComputeSize()));
  uint32_t data = 96 + 20 + 2 * 16;  // 148: the byte, then padding up to 160 for the 16-aligned item
  EXPECT_EQ(plainImg[data + 1], 0xDF);
  EXPECT_EQ(plainImg[159], 0xDF);
  // 8- and 16-byte values are never swapped.
  EXPECT_EQ(std::memcmp(&plainImg[160], &swapped[160], 32), 0);
  EXPECT_EQ(std::memcmp(&plainImg[160], wide, 32), 0);
  std::vector<uint8_t> small(10);
  EXPECT_EQ(w.Write(small.data(), small.size(), false), kWriterNoRoom);
}

TEST_F(Writer, FromObjectWritesTheImageAgain) {
  String name("fo-node");
  uint8_t* n = arena.take(40, 4);
  FillNode(n, name, 0, 0, 4, 9);
  // The second node points to the first, so the round trip covers names, a pointer and, with the
  // Hook, an import slot.
  FillNode(n + 20, name, 5, arena.off(n), 5, 10);
  uint8_t* h = arena.take(4, 4);
  int32_t s = w.AddSection(1, 2);
  w.AddItem(s, "Node", n);
  w.AddItem(s, "Node", n + 20);
  w.AddItem(s, "Hook", h);
  w.AddImportSlot("fo-ext", AssetName(), h);
  std::vector<uint8_t> img = Write();
  testkit::AlignedBytes linked(img);
  ASSERT_EQ(linker.Link(linked.data(), static_cast<uint32_t>(img.size())), 1);
  EboWriter again(&linker);
  // Linking has changed the image in place; the second writer must turn that back into file form,
  // or out would differ from img. Unlinking waits until the second image is written.
  ASSERT_EQ(again.FromObject(linked.data()), 1);
  std::vector<uint8_t> out(static_cast<size_t>(again.ComputeSize()));
  ASSERT_EQ(again.Write(out.data(), out.size(), false), 1);
  EXPECT_EQ(out, img);
  ASSERT_EQ(linker.Unlink(linked.data()), 1);
}
