/*
 * Exercises linking object images in place and taking that back, with images made by EboWriter
 * from live data or by the byte-level EboBuilder. Linking turns string offsets into intern handles
 * and pointer offsets into values that Resolve understands, and enters the exports in the linker;
 * unlinking restores the file form, except that a swapped image stays in native byte order. A
 * refused image has to keep its bytes. Each test gets a new linker, but the intern table and the
 * external string tables are process-wide, so tests undo what they add there.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qvgl/core/linker.h"
#include "qvgl/core/writer.h"
#include "qvgl/core/tests/image_fixture.h"
#include "testkit/object_image_writer.h"

using namespace QvglCore;
using namespace qvgl_test;

namespace {

class Images : public ::testing::Test {
 protected:
  void SetUp() override {
    // The type text uses String, AssetName and f32 without declaring them, so the built-in types
    // have to be known before it is parsed.
    linker.RegisterBuiltins();
    ASSERT_EQ(linker.ParseTypesText(kImageTypes), 1);
  }

  // Two nodes (the second's parent is the first), a bag of two vectors, a hook importing "ext" and
  // an export "root" of the first node.
  std::vector<uint8_t> WriteSample(bool swap, bool merge = false) {
    // The nodes hold bare handles, which stay valid only while the text is held. These two locals
    // keep the texts interned until Write has run.
    String hip("hip"), knee("knee");
    // Repeated calls take new places in the arena. The images still come out alike, because
    // pointer fields count from the arena base and the writer turns them into image offsets.
    uint8_t* n0 = arena.take(20, 4);
    uint8_t* n1 = arena.take(20, 4);
    FillNode(n0, hip, 11, 0, 1, -5);
    AssetName kneeAsset;
    kneeAsset.AssignText("legs");
    FillNode(n1, knee, kneeAsset.Value(), arena.off(n0), 2, 70000);
    // A count of 4 bytes and two vectors of 12 make 28. The six floats run from 0 to 2.5 in steps
    // of 0.5.
    uint8_t* bag = arena.take(28, 4);
    Put32(bag, 2);
    for (int i = 0; i < 6; ++i) PutF(bag + 4 + 4 * i, 0.5f * i);
    uint8_t* hook = arena.take(4, 4);
    Put32(hook, 0);
    EboWriter w(&linker);
    w.SetMergePlain(merge);
    w.SetPointerBase(arena.base());
    int32_t s = w.AddSection(7, 9);
    EXPECT_EQ(w.AddItem(s, "Node", n0), 1);
    EXPECT_EQ(w.AddItem(s, "Node", n1), 1);
    EXPECT_EQ(w.AddItem(s, "Bag", bag), 1);
    EXPECT_EQ(w.AddItem(s, "Hook", hook), 1);
    // The slot is named by its address in the live data, so it must lie inside an item added
    // before; the field itself stays 0.
    EXPECT_EQ(w.AddImportSlot("ext", AssetName(), hook), 1);
    EXPECT_EQ(w.AddExport("root", AssetName(), n0), 1);
    std::vector<uint8_t> out(static_cast<size_t>(w.ComputeSize()));
    EXPECT_EQ(w.Write(out.data(), out.size(), swap), 1);
    return out;
  }

  Linker linker;
  Arena arena;
};

// Offsets in the sample image: the section at 96, its header and 3 item records (the two nodes share
// one), then the data.
constexpr uint32_t kData = 96 + 20 + 3 * 16;

}  // namespace

TEST_F(Images, LinkFixesUpAndUnlinkGivesTheWrittenBytesBack) {
  for (bool swap : {false, true}) {
    SCOPED_TRACE(swap ? "swapped" : "native");
    std::vector<uint8_t> written = WriteSample(swap);
    // Linking works in place, so it gets an aligned copy and the written bytes remain for the
    // comparison after unlinking.
    testkit::AlignedBytes img(written);
    uint8_t* b = img.data();
    ASSERT_EQ(linker.Link(b, static_cast<uint32_t>(img.size())), 1);
    EXPECT_TRUE(linker.IsLinked(b));

    // Strings are intern handles, ptr fields offsets resolved through the linker.
    uint8_t* n0 = b + kData;
    uint8_t* n1 = n0 + 20;
    EXPECT_STREQ(HandleChars(Get32(n0)), "hip");
    EXPECT_EQ(Get32(n0 + 4), 11u);
    EXPECT_STREQ(AssetName::FromValue(Get32(n1 + 4)).Name(), "legs");
    // A pointer field has 32 bits and is no address by itself; Resolve needs the image it was read
    // from as well.
    EXPECT_EQ(linker.Resolve(b, Get32(n1 + 8)), n0);
    EXPECT_EQ(Get16(n1 + 12), 2);
    int32_t value;
    std::memcpy(&value, n1 + 16, 4);
    EXPECT_EQ(value, 70000);
    uint8_t* bag = n1 + 20;
    EXPECT_EQ(Get32(bag), 2u);
    // The sixth float, 20 bytes after the count: 0.5 * 5. It shows that the swap reached the last
    // element of an array whose length is itself a swapped field.
    EXPECT_EQ(GetF(bag + 4 + 4 * 5), 2.5f);
    void* root = nullptr;
    EXPECT_EQ(linker.FindExport("root", AssetName(), &root), 1);
    EXPECT_EQ(root, n0);
    uint32_t a = 0, bv = 0;
    EXPECT_EQ(EboFile::GetSection(b, 0, &a, &bv), 1);
    EXPECT_EQ(a, 7u);
    EXPECT_EQ(bv, 9u);

    ASSERT_EQ(linker.Unlink(b), 1);
    std::vector<uint8_t> back = img.bytes();
    if (swap) {
      // Swapped once for good: the data now reads like the native image, and the pending flag is off.
      std::vector<uint8_t> native = WriteSample(false);
      // Byte 12 is the single difference from an image written in native order.
      native[12] = 1;
      EXPECT_EQ(back, native);
      ASSERT_EQ(linker.Link(b, static_cast<uint32_t>(img.size())), 1);
      // The count of the bag, after two nodes of 20 bytes. Linking again must not swap again: 2
      // would then read as 0x02000000.
      EXPECT_EQ(Get32(b + kData + 20 + 20), 2u);
      ASSERT_EQ(linker.Unlink(b), 1);
      EXPECT_EQ(img.bytes(), native);
    } else {
      EXPECT_EQ(back, written);
    }
    // The export entry for "root" and the one for the unresolved import "ext" must both be gone
    // with the image.
    EXPECT_EQ(linker.ExportEntryCount(), 0);
  }
}

TEST_F(Images, ImportsWaitForExportsFromLaterImages) {
  // A imports "shared"; B exports it. Link A, then B, then unlink B.
  testkit::EboBuilder ba;
  // One section of 8 zero bytes holds two Hook instances of 4 bytes. The import lists both pointer
  // fields as section and offset pairs, so one name has to fill two slots.
  ba.sections.push_back({});
  ba.sections[0].data.assign(8, 0);
  ba.sections[0].items.push_back({"Hook", 2, 4, 0, 0});
  ba.imports.push_back({"shared", 0x21, "", {{0, 0}, {0, 4}}});
  testkit::AlignedBytes a(ba.build());
  testkit::EboBuilder bb;
  bb.sections.push_back({});
  bb.sections[0].data.assign(12, 0);
  bb.sections[0].items.push_back({"Vec", 1, 12, 0, 0});
  bb.exports.push_back({"shared", 0x21, "", {0, 0}});
  testkit::AlignedBytes b(bb.build());

  ASSERT_EQ(linker.Link(a.data(), static_cast<uint32_t>(a.size())), 1);
  uint8_t* slot0 = a.data() + ba.dataOffset(0);
  // An import without an export is no error: linking succeeds and the slot reads as null until the
  // name appears.
  EXPECT_EQ(Get32(slot0), 0u);
  AssetName id;
  id.SetId(0x21);
  // Starts as a non-null value, so that the null below proves that FindExport wrote it.
  void* addr = reinterpret_cast<void*>(1);
  EXPECT_EQ(linker.FindExport("shared", id, &addr), 1);  // an entry exists for the waiting import
  EXPECT_EQ(addr, nullptr);

  ASSERT_EQ(linker.Link(b.data(), static_cast<uint32_t>(b.size())), 1);
  uint8_t* vec = b.data() + bb.dataOffset(0);
  // Linking B fills the slots in A, which was linked earlier; A itself is not linked again.
  EXPECT_EQ(linker.Resolve(a.data(), Get32(slot0)), vec);
  EXPECT_EQ(linker.Resolve(a.data(), Get32(slot0 + 4)), vec);
  // The target lies outside A, and the slot value alone is enough to find it, without the image as
  // a base.
  EXPECT_EQ(linker.SlotTarget(Get32(slot0)), vec);

  ASSERT_EQ(linker.Unlink(b.data()), 1);
  // The importer stays linked when the exporter goes, so its slots must return to null rather than
  // refer to storage that may be freed.
  EXPECT_EQ(Get32(slot0), 0u);
  ASSERT_EQ(linker.Unlink(a.data()), 1);
  // The entry lived on for the waiting import; once A is unlinked too, nothing needs it and the
  // name is unknown.
  EXPECT_EQ(linker.FindExport("shared", id, &addr), kEboNoExport);
}

TEST_F(Images, TheImageHoldingAnAddressFollowsLinksAndUnlinks) {
  // The answer of one look-up must not outlive its image: asked again after the image is unlinked (and
  // after another is linked), the linker answers from the images linked now.
  auto image = [](size_t bytes) {
    testkit::EboBuilder e;
    e.sections.push_back({});
    e.sections[0].data.assign(bytes, 0);
    e.sections[0].items.push_back({"Vec", 1, 12, 0, 0});
    return testkit::AlignedBytes(e.build());
  };
  testkit::AlignedBytes a = image(12), b = image(24);
  // One address in the header and one on the last byte: an image covers its whole size, not just
  // its sections.
  const uint8_t* inA = a.data() + 8;
  const uint8_t* inB = b.data() + b.size() - 1;
  // 99 makes it visible that a failed look-up sets the size to 0 instead of leaving it alone.
  uint32_t size = 99;
  EXPECT_EQ(linker.ImageContaining(inA, &size), nullptr);
  EXPECT_EQ(size, 0u);
  ASSERT_EQ(linker.Link(a.data(), static_cast<uint32_t>(a.size())), 1);
  ASSERT_EQ(linker.Link(b.data(), static_cast<uint32_t>(b.size())), 1);
  struct Ask {
    const uint8_t* address;
    const uint8_t* image;
    size_t size;
  };
  // Each image in turn, twice, and the first byte past one of them.
  const Ask asks[] = {{inA, a.data(), a.size()}, {inA, a.data(), a.size()}, {inB, b.data(), b.size()},
                      {inA, a.data(), a.size()}, {b.data() + b.size(), nullptr, 0}};
  // Asking for A twice covers a repeated answer, and moving to B and back covers a change of
  // image. The address b.data() + b.size() is the first one outside, since the end is exclusive.
  for (const Ask& q : asks) {
    EXPECT_EQ(linker.ImageContaining(q.address, &size), q.image);
    EXPECT_EQ(size, q.image != nullptr ? q.size : 0u);
  }
  // Makes A the most recent answer just before it is unlinked, the situation in which a remembered
  // result would be stale.
  ASSERT_EQ(linker.ImageContaining(inA, &size), a.data());
  ASSERT_EQ(linker.Unlink(a.data()), 1);
  EXPECT_EQ(linker.ImageContaining(inA, &size), nullptr);
  EXPECT_EQ(linker.ImageContaining(inB, &size), b.data());
  // The same storage is linked a second time, so a remembered miss for this address would be as
  // wrong as a remembered hit.
  ASSERT_EQ(linker.Link(a.data(), static_cast<uint32_t>(a.size())), 1);
  EXPECT_EQ(linker.ImageContaining(inA, &size), a.data());
  ASSERT_EQ(linker.Unlink(b.data()), 1);
  EXPECT_EQ(linker.ImageContaining(inB, &size), nullptr);
  ASSERT_EQ(linker.Unlink(a.data()), 1);
}

TEST_F(Images, ProgramExportsResolveAndCannotBeReplaced) {
  static int table[4];
  ASSERT_EQ(linker.SetExport(String("ProgramTable"), AssetName(), table), 1);
  testkit::EboBuilder bi;
  bi.sections.push_back({});
  bi.sections[0].data.assign(4, 0);
  bi.sections[0].items.push_back({"Hook", 1, 4, 0, 0});
  bi.imports.push_back({"ProgramTable", 0, "", {{0, 0}}});
  testkit::AlignedBytes importer(bi.build());
  ASSERT_EQ(linker.Link(importer.data(), static_cast<uint32_t>(importer.size())), 1);
  // A program export need not lie in an image: the import resolves to the address of the static
  // array itself.
  EXPECT_EQ(linker.Resolve(importer.data(), Get32(importer.data() + bi.dataOffset(0))), table);

  // An image may not put its own data where the program's table was.
  testkit::EboBuilder be;
  be.sections.push_back({});
  be.sections[0].data.assign(12, 0);
  be.sections[0].items.push_back({"Vec", 1, 12, 0, 0});
  be.exports.push_back({"ProgramTable", 0, "", {0, 0}});
  std::vector<uint8_t> bytes = be.build();
  testkit::AlignedBytes exporter(bytes);
  // The refusal leaves nothing behind: the image is not linked, its bytes are as before, and the
  // name still leads to the program's table, to which the importer remains bound.
  EXPECT_EQ(linker.Link(exporter.data(), static_cast<uint32_t>(exporter.size())), kEboProgramExport);
  EXPECT_FALSE(linker.IsLinked(exporter.data()));
  EXPECT_EQ(exporter.bytes(), bytes);
  void* addr = nullptr;
  EXPECT_EQ(linker.FindExport("ProgramTable", AssetName(), &addr), 1);
  EXPECT_EQ(addr, table);
  EXPECT_EQ(linker.Unlink(importer.data()), 1);
}

TEST_F(Images, HeaderChecks) {
  std::vector<uint8_t> good = WriteSample(false);
  // The same valid bytes placed 64 bytes past the aligned start: a multiple of 64 is not enough
  // for Link.
  testkit::AlignedBytes off64(good, 0, 64);
  EXPECT_EQ(linker.Link(off64.data(), static_cast<uint32_t>(good.size())), kEboMisaligned);
  struct Case {
    uint32_t field, value;
    int32_t result;
  } cases[] = {{0, 0x004F4246, kEboBadMagic}, {4, 16, kEboBadVersion}, {8, 4096, kEboDamaged}, {8, 40, kEboDamaged}};
  // One header field is changed per copy. Field 8 is tried in both directions: 4096 is more than
  // the bytes handed over, and 40 is less than the 96 in front of the first section.
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    testkit::put32(bytes, c.field, c.value);
    testkit::AlignedBytes img(bytes);
    EXPECT_EQ(linker.Link(img.data(), static_cast<uint32_t>(img.size())), c.result) << c.field;
    EXPECT_EQ(img.bytes(), bytes);
  }
}

TEST_F(Images, DamagedImagesAreRefusedUntouched) {
  // A valid image from the byte builder, then one fault at a time.
  auto base = [](testkit::EboBuilder& b) {
    // Starts from an empty builder, because the damage functions ask it for offsets that must
    // match the image just built. The 48 data bytes are a node at 0 and a bag at 20, with the
    // import slot on the node's parent field at 8.
    b = testkit::EboBuilder();
    b.sections.push_back({});
    std::vector<uint8_t>& d = b.sections[0].data;
    d.assign(48, 0);
    testkit::put32(d, 0, b.str("hip"));  // Node.name
    testkit::put32(d, 8, 0);             // Node.parent
    testkit::put32(d, 20, 2);            // Bag.n
    b.sections[0].items.push_back({"Node", 1, 20, 0, 0});
    b.sections[0].items.push_back({"Bag", 1, 28, 20, 0});
    b.imports.push_back({"ext", 0, "", {{0, 8}}});
    b.exports.push_back({"root", 0, "", {0, 0}});
  };
  testkit::EboBuilder b;
  base(b);
  {
    testkit::AlignedBytes ok(b.build());
    // The control: without damage the image links, so each refusal below comes from the one change
    // made to it.
    ASSERT_EQ(linker.Link(ok.data(), static_cast<uint32_t>(ok.size())), 1);
    ASSERT_EQ(linker.Unlink(ok.data()), 1);
  }
  struct Case {
    const char* what;
    int32_t result;
    void (*damage)(testkit::EboBuilder&, std::vector<uint8_t>&);
  } cases[] = {
      {"string offset past the table", kEboDamaged,
       [](testkit::EboBuilder& b, std::vector<uint8_t>& img) { testkit::put32(img, b.dataOffset(0), 0x7000); }},
      {"odd string offset", kEboDamaged,
       [](testkit::EboBuilder& b, std::vector<uint8_t>& img) { testkit::put32(img, b.dataOffset(0), 5); }},
      {"pointer past the image", kEboDamaged,
       [](testkit::EboBuilder& b, std::vector<uint8_t>& img) {
         // The image size is the first offset that lies outside, which tests the exact limit.
         testkit::put32(img, b.dataOffset(0) + 8, static_cast<uint32_t>(img.size()));
       }},
      {"count running past the section", kEboDamaged,
       [](testkit::EboBuilder& b, std::vector<uint8_t>& img) { testkit::put32(img, b.dataOffset(0) + 20, 1000); }},
      {"negative count", kEboDamaged,
       [](testkit::EboBuilder& b, std::vector<uint8_t>& img) { testkit::put32(img, b.dataOffset(0) + 20, 0xFFFFFFFF); }},
      {"item count past the section", kEboDamaged,
       [](testkit::EboBuilder&, std::vector<uint8_t>& img) { testkit::put32(img, 96 + 20 + 4, 9); }},
      {"overlapping items", kEboDamaged,
       [](testkit::EboBuilder&, std::vector<uint8_t>& img) {
         // The bag's data offset moved back onto the node.
         testkit::put32(img, 96 + 20 + 16 + 12, testkit::get32(img, 96 + 20 + 16 + 12) - 8);
       }},
      {"type index past the table", kEboDamaged,
       [](testkit::EboBuilder&, std::vector<uint8_t>& img) { testkit::put16(img, 96 + 20 + 2, 7); }},
      {"undeclared type", kEboUnknownType,
       [](testkit::EboBuilder& b, std::vector<uint8_t>& img) {
         // Rename "Node" in the string table to "Nope".
         uint32_t at = testkit::get32(img, 32) + b.str("Node");
         img[at + 2] = 'p';
       }},
      {"import slot on a count", kEboDamaged,
       [](testkit::EboBuilder& b, std::vector<uint8_t>& img) {
         // Header field 24 leads to the import record, whose field at 16 gives the slot array
         // relative to the record. The slots are relative to the record too, hence the
         // subtraction. The new target is Bag.n, inside the section but not a pointer field.
         uint32_t rec = testkit::get32(img, 24);
         uint32_t arr = rec + testkit::get32(img, rec + 16);
         testkit::put32(img, arr, b.dataOffset(0) + 20 - rec);
       }},
      {"slot array in the header", kEboDamaged,
       [](testkit::EboBuilder&, std::vector<uint8_t>& img) {
         uint32_t rec = testkit::get32(img, 24);
         // The array offset counts from the record, so 8 - rec, added to rec in 32 bits, gives
         // image byte 8, which lies in the header.
         testkit::put32(img, rec + 16, static_cast<uint32_t>(-static_cast<int32_t>(rec) + 8));
       }},
      {"export outside the image", kEboDamaged,
       [](testkit::EboBuilder&, std::vector<uint8_t>& img) {
         // Header field 28 leads to the export record; the offset written at its byte 8 is far
         // larger than this small image.
         testkit::put32(img, testkit::get32(img, 28) + 8, 0x100000);
       }},
      {"import table inside the section", kEboDamaged,
       [](testkit::EboBuilder& b, std::vector<uint8_t>& img) { testkit::put32(img, 24, b.dataOffset(0)); }},
      {"string table not terminated", kEboDamaged,
       [](testkit::EboBuilder&, std::vector<uint8_t>& img) {
         // The last text is "root": its NUL and the padding after it.
         img[img.size() - 2] = 'x';
         img[img.size() - 1] = 'x';
       }},
      {"external table not registered", kEboUnknownType,
       [](testkit::EboBuilder&, std::vector<uint8_t>& img) {
         // With field 44 at 0, field 32 is taken as the identifier of an external table instead of
         // the offset of the image's own texts. No table is registered under this one.
         testkit::put16(img, 44, 0);
         testkit::put32(img, 32, 0xABCDEF);
       }},
      {"swap flags out of range", kEboDamaged,
       [](testkit::EboBuilder&, std::vector<uint8_t>& img) { testkit::put16(img, 12, 2); }},
  };
  for (const Case& c : cases) {
    base(b);
    std::vector<uint8_t> bytes = b.build();
    c.damage(b, bytes);
    testkit::AlignedBytes img(bytes);
    // Some damage may be noticed after texts were looked at, so the number of interned texts shows
    // whether a refused link left references behind.
    int32_t interned = InternedCount();
    EXPECT_EQ(linker.Link(img.data(), static_cast<uint32_t>(img.size())), c.result) << c.what;
    EXPECT_FALSE(linker.IsLinked(img.data())) << c.what;
    EXPECT_EQ(img.bytes(), bytes) << c.what;
    EXPECT_EQ(InternedCount(), interned) << c.what;
    EXPECT_EQ(linker.ExportEntryCount(), 0) << c.what;
    // Also checks that each result code used here has a text of its own.
    EXPECT_STRNE(ResultText(c.result), "unknown result");
    linker.Unlink(img.data());
  }
}

TEST_F(Images, SetUpAndCleanUpRunPerInstance) {
  static int inits, cleanups;
  // The callbacks are lambdas without captures, because they are passed as plain functions, so
  // they can count only in statics. The reset keeps a repeated run in the same process correct.
  inits = cleanups = 0;
  ASSERT_EQ(linker.SetTypeCallbacks("Vec", [](void*) { ++inits; }, [](void*) { ++cleanups; }), 1);
  std::vector<uint8_t> bytes = WriteSample(false);  // the bag holds two vectors
  testkit::AlignedBytes img(bytes);
  ASSERT_EQ(linker.Link(img.data(), static_cast<uint32_t>(img.size())), 1);
  // The image has no Vec item of its own: both calls come from the array inside the bag, so
  // callbacks also run for nested instances.
  EXPECT_EQ(inits, 2);
  EXPECT_EQ(cleanups, 0);
  ASSERT_EQ(linker.Unlink(img.data()), 1);
  EXPECT_EQ(cleanups, 2);
}

TEST_F(Images, ExternalStringTablesServeImages) {
  std::vector<uint32_t> off;
  std::vector<uint8_t> table = testkit::buildStringTable(0x77, {"Vec", "ext-vec"}, &off);
  // The table must be registered before the image is linked, since the type names are read from
  // it.
  ASSERT_EQ(RegisterStringTable(table.data(), static_cast<uint32_t>(table.size())), 1);
  testkit::EboBuilder b;
  b.external = true;
  b.externalId = 0x77;
  b.sections.push_back({});
  b.sections[0].data.assign(12, 0);
  b.sections[0].items.push_back({"Vec", 1, 12, 0, 0});
  std::vector<uint8_t> bytes = b.build();
  // The builder numbered its own strings; point the type table at the external entry instead.
  testkit::put32(bytes, testkit::get32(bytes, 20), off[0]);
  testkit::AlignedBytes img(bytes);
  ASSERT_EQ(linker.Link(img.data(), static_cast<uint32_t>(img.size())), 1);
  EXPECT_STREQ(EboFile::TypeName(img.data(), 0), "Vec");
  // Unlinking comes before unregistering, so that the image no longer uses the table when it goes
  // away.
  ASSERT_EQ(linker.Unlink(img.data()), 1);
  EXPECT_EQ(UnregisterStringTable(table.data()), 1);
  // With the table gone the look-up gives a fixed text and not null, so a caller can still print
  // the result.
  EXPECT_STREQ(EboFile::GetString(img.data(), off[0]), "StringTableNotLoaded");
}

TEST_F(Images, TableAccessorsAndExportSearch) {
  testkit::EboBuilder b;
  b.sections.push_back({});
  b.sections[0].data.assign(36, 0);
  b.sections[0].items.push_back({"Vec", 3, 12, 0, 0});
  b.exports.push_back({"joint", 0x3, "", {0, 0}});
  b.exports.push_back({"other", 0, "", {0, 12}});
  b.exports.push_back({"joint", 0x5, "", {0, 24}});
  testkit::AlignedBytes img(b.build());
  uint8_t* p = img.data();
  ASSERT_EQ(linker.Link(p, static_cast<uint32_t>(img.size())), 1);
  // Indexes start at 0, so 1 with one section, 0 with no imports and 3 with three exports are each
  // the first invalid value.
  EXPECT_EQ(EboFile::GetSection(p, 1, nullptr, nullptr), kEboBadSection);
  EXPECT_EQ(Linker::GetImport(p, 0, nullptr, nullptr, nullptr, nullptr), kEboBadImportIndex);
  EXPECT_EQ(Linker::GetExport(p, 3, nullptr, nullptr, nullptr), kEboBadExportIndex);
  EXPECT_EQ(Linker::CurrentExport(p, nullptr, nullptr, nullptr), kEboNoCurrentExport);
  // The search keeps its position between calls. It finds "joint" at 0, skips "other" at 1 and
  // stops at 2; the next call returns the export count, 3, and leaves no current export.
  EXPECT_EQ(Linker::FindFirstExport(p, "joint"), 0u);
  EXPECT_EQ(Linker::FindNextExport(p), 2u);
  uint32_t data = 0, asset = 0;
  EXPECT_EQ(Linker::CurrentExport(p, &data, nullptr, &asset), 1);
  EXPECT_EQ(asset, 5u);
  // The data position is an offset from the image start: the third vector, 24 bytes into the
  // section.
  EXPECT_EQ(data, b.dataOffset(0) + 24);
  EXPECT_EQ(Linker::FindNextExport(p), 3u);
  EXPECT_EQ(Linker::CurrentExport(p, nullptr, nullptr, nullptr), kEboNoCurrentExport);
  ASSERT_EQ(linker.Unlink(p), 1);
}

TEST_F(Images, SectionInstancesPointIntoTheirTemplate) {
  static int programData;
  ASSERT_EQ(linker.SetExport(String("inst-ext"), AssetName(), &programData), 1);
  String hip("inst-hip"), knee("inst-knee");
  uint8_t* n0 = arena.take(20, 4);
  uint8_t* n1 = arena.take(20, 4);
  uint8_t* hooks = arena.take(8, 4);
  FillNode(n0, hip, 0, 0, 1, 1);
  // The pointers are chosen to cover three cases: n1 points to a node in another section, the
  // first hook to n1 in its own section, and the second hook is an import.
  FillNode(n1, knee, 0, arena.off(n0), 2, 2);
  Put32(hooks, arena.off(n1));
  Put32(hooks + 4, 0);
  EboWriter w(&linker);
  w.SetPointerBase(arena.base());
  w.AddItem(w.AddSection(0, 0), "Node", n0);
  int32_t s1 = w.AddSection(5, 6);
  w.AddItem(s1, "Node", n1);
  w.AddItem(s1, "Hook", hooks);
  w.AddItem(s1, "Hook", hooks + 4);
  w.AddImportSlot("inst-ext", AssetName(), hooks + 4);
  w.AddExport("inst-n1", AssetName(), n1);
  std::vector<uint8_t> bytes(static_cast<size_t>(w.ComputeSize()));
  ASSERT_EQ(w.Write(bytes.data(), bytes.size(), false), 1);
  testkit::AlignedBytes img(bytes);
  uint8_t* t = img.data();
  ASSERT_EQ(linker.Link(t, static_cast<uint32_t>(img.size())), 1);
  uint8_t* tn0 = t + w.OffsetOf(n0);
  uint8_t* tn1 = t + w.OffsetOf(n1);

  void* none = reinterpret_cast<void*>(1);
  // An address in no linked image is not an error: the call succeeds and gives null. An address
  // inside an image but in none of its sections gives 0 instead.
  EXPECT_EQ(linker.Instantiate(&programData, &none), 1);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(linker.Instantiate(t + 8, &none), 0);  // the header is in no section

  void* made = nullptr;
  // The address need not be the start of an item; 4 bytes into the node selects the section that
  // contains it.
  ASSERT_EQ(linker.Instantiate(tn1 + 4, &made), 1);
  uint8_t* inst = static_cast<uint8_t*>(made);
  ASSERT_NE(inst, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(inst) % 128, 0u);
  EXPECT_EQ(linker.TemplateOf(inst), t);
  uint32_t a = 0, b = 0;
  // The instance holds just the copied section, so section 1 of the template is section 0 here and
  // brings its value 5 along.
  EXPECT_EQ(EboFile::GetSection(inst, 0, &a, &b), 1);
  EXPECT_EQ(a, 5u);
  // Instantiate gives an unlinked image. Its strings, pointers and import slots can be used only
  // after this call.
  ASSERT_EQ(linker.Link(inst, EboFile::TotalSize(inst)), 1);

  // The instance's section starts at 96, and the node keeps the distance from the section start
  // that it has in the template.
  uint8_t* in1 = inst + 96 + (tn1 - (t + EboFile::SectionOffset(t, 1)));
  EXPECT_STREQ(HandleChars(Get32(in1)), "inst-knee");
  EXPECT_EQ(linker.Resolve(inst, Get32(in1 + 8)), tn0);  // outside the section: the template's node
  uint8_t* ihooks = in1 + 20;
  EXPECT_EQ(linker.Resolve(inst, Get32(ihooks)), in1);  // inside: the copy
  EXPECT_EQ(linker.Resolve(inst, Get32(ihooks + 4)), &programData);
  void* exported = nullptr;
  EXPECT_EQ(linker.FindExport("inst-n1", AssetName(), &exported), 1);
  // The template exports the same name, but the instance was linked later and its node is now the
  // one found.
  EXPECT_EQ(exported, in1);

  // An instance of the instance works on the original template.
  void* second = nullptr;
  ASSERT_EQ(linker.Instantiate(in1, &second), 1);
  EXPECT_EQ(linker.TemplateOf(second), t);
  linker.DestroyInstance(second);
  linker.DestroyInstance(inst);  // unlinks it first
  EXPECT_FALSE(linker.IsLinked(inst));
  // The template goes last, because the instance points into it. Its bytes must show no trace of
  // having been instantiated.
  ASSERT_EQ(linker.Unlink(t), 1);
  EXPECT_EQ(img.bytes(), bytes);
}

TEST_F(Images, MergedImagesRoundTripToo) {
  for (bool swap : {false, true}) {
    std::vector<uint8_t> written = WriteSample(swap, true);
    testkit::AlignedBytes img(written);
    ASSERT_EQ(linker.Link(img.data(), static_cast<uint32_t>(img.size())), 1) << swap;
    ASSERT_EQ(linker.Unlink(img.data()), 1);
    std::vector<uint8_t> want = WriteSample(false, true);
    // Merged records follow the same rule as separate ones: native order after unlinking, with
    // byte 12 set if the image was swapped.
    want[12] = swap ? 1 : 0;
    EXPECT_EQ(img.bytes(), want) << swap;
  }
}
