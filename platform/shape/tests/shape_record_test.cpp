// Shape records, chains and shape files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/shape/shape.h"
#include "testkit/shape_writer.h"

using testkit::ShapeBuilder;
using testkit::ShapeFileWriter;

namespace {

// Builds shape records and shape files in memory with the testkit writers, then checks what the
// SHAPE functions size, read, copy or refuse. Records are plain bytes viewed through a cast, so
// the vector must outlive the pointer taken into it. The worked file passes the checker first and
// its chain is walked afterwards, while damaged files are patched, cut or misbuilt and must be
// refused with a message. Copies from SHAPE_duplicate are separate blocks that the tests hand back
// to SHAPE_free.
const SHAPE* at(const std::vector<uint8_t>& v, size_t off = 0) { return reinterpret_cast<const SHAPE*>(v.data() + off); }

// The worked example: one entry "fail" holding a 64 x 64 5:6:5 shape with six further levels, an
// attachment and a name.
std::vector<uint8_t> failFile() {
  auto chain = ShapeBuilder(120, 64, 64, 6)
                   .attachment(64, "QVGL64 metal bin attachment for runtime texture management")
                   .name("fail")
                   .build();
  return ShapeFileWriter().add("fail", chain).build();
}

}  // namespace

TEST(ShapeRecord, WorkedFileSizesAndChain) {
  // A 16-byte header plus two bytes a pixel for sides 64 down to 1: 16 + 8192 + 2048 + 512 + 128 +
  // 32 + 8 + 2 = 10938.
  EXPECT_EQ(SHAPE_imagebytes(120, 64, 64, 6, false), 10938u);
  const auto file = failFile();
  char msg[128] = "";
  ASSERT_TRUE(SHAPE_checkfile(file.data(), file.size(), msg, sizeof msg)) << msg;
  ASSERT_EQ(SHAPE_getentrycount(file.data()), 1u);
  const SHAPE* s = SHAPE_getentry(file.data(), 0);
  // The single directory entry ends at byte 24 (name at 16, offset at 20), and the shape starts at
  // the next multiple of 16.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(s) - file.data(), 32);
  EXPECT_EQ(SHAPE_getentry(file.data(), 1), nullptr);
  uint32_t name = 0;
  SHAPE_getentryname(file.data(), 0, &name);
  EXPECT_EQ(memcmp(&name, "fail", 4), 0);
  // An index past the last entry must clear the name, not leave the "fail" of the earlier call in
  // it.
  SHAPE_getentryname(file.data(), 1, &name);
  EXPECT_EQ(name, 0u);

  // The number of further levels sits in the top four bits: 6 << 28 = 0x60000000.
  EXPECT_EQ(SHAPE_flags(s), 0x60000000u);
  EXPECT_EQ(SHAPE_recordsize(s), 10938u);
  // The link is the record size rounded up to 16: 684 x 16 = 10944, so six padding bytes precede
  // the attachment.
  EXPECT_EQ(SHAPE_nextoffset(s), 10944u);
  const SHAPE* att = SHAPE_next(s);
  EXPECT_EQ(SHAPE_type(att), 'i');
  EXPECT_EQ(SHAPE_nextoffset(att), 80u);
  EXPECT_STREQ(SHAPE_findname(s), "fail");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(SHAPE_findattachment(s)), 6), "QVGL64");
  EXPECT_EQ(SHAPE_findpalette(s), nullptr);
  EXPECT_EQ(SHAPE_findcomment(s), nullptr);
  EXPECT_EQ(SHAPE_chainsize(s), 10944u + 80 + 5 + 4);  // name record 5 + text length, 16-aligned starts
}

TEST(ShapeRecord, BlockCompressedLevelsAreWholeBlocks) {
  EXPECT_EQ(SHAPE_imagebytes(96, 1, 1, 0, false), 16u + 8);
  EXPECT_EQ(SHAPE_imagebytes(98, 1, 1, 0, false), 16u + 16);
  // One block for the 2 x 2 level and one for the 1 x 1 level, 16 bytes each, which is why level 1
  // starts 128 bits in.
  EXPECT_EQ(SHAPE_imagebytes(98, 2, 2, 1, false), 16u + 32);
  const auto v = ShapeBuilder(98, 2, 2, 1).build();
  EXPECT_EQ(SHAPE_pixelbitoffset(at(v), 0, 0, 1), 128u);
  EXPECT_EQ(SHAPE_pixeladdr(at(v), 0, 0, 1) - SHAPE_pixeladdr(at(v), 0, 0, 0), 16);
}

TEST(ShapeRecord, PixelOffsetOnlyWithFlag) {
  std::vector<uint8_t> px(4 * 4 * 4);
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i);
  const auto plain = ShapeBuilder(125, 4, 4).pixels(px).build();
  EXPECT_EQ(SHAPE_pixels(at(plain)), plain.data() + 16);
  // The moved pixels start at 32: the 16-byte header, the 4-byte offset word and 12 more bytes.
  const auto moved = ShapeBuilder(125, 4, 4).pixels(px).pixelOffset(12).build();
  EXPECT_EQ(SHAPE_pixels(at(moved)), moved.data() + 32);
  EXPECT_EQ(SHAPE_getpixel(at(moved), 1, 0, 0), 0x07060504u);
  // A copy holds its pixels right after the header.
  SHAPE* dup = SHAPE_duplicate(at(moved));
  ASSERT_NE(dup, nullptr);
  EXPECT_EQ(SHAPE_flags(dup) & SHAPE_FLAG_PIXELOFFSET, 0u);
  // Pixel (3, 3) is number 15, so it covers bytes 60 to 63, read with the lowest byte first.
  EXPECT_EQ(SHAPE_getpixel(dup, 3, 3, 0), 0x3F3E3D3Cu);
  SHAPE_free(dup);
}

TEST(ShapeRecord, HeaderFieldsAndPixels) {
  // Both positions are signed 12-bit fields: 0xFFF reads as -1, and 0x801 as 2049 - 4096 = -2047.
  auto v = ShapeBuilder(121, 5, 3).centre(-2, 7).flags(0x0FFF | (0x801u << 16)).build();
  SHAPE* s = reinterpret_cast<SHAPE*>(v.data());
  EXPECT_EQ(SHAPE_xcentre(s), -2);
  EXPECT_EQ(SHAPE_ycentre(s), 7);
  EXPECT_EQ(SHAPE_xpos(s), -1);
  EXPECT_EQ(SHAPE_ypos(s), -2047);
  // Five 4-bit pixels need 20 bits, rounded up to 3 whole bytes a row.
  EXPECT_EQ(SHAPE_pitch(s), 3);
  SHAPE_setpixel(s, 0, 1, 0, 0xA);
  SHAPE_setpixel(s, 1, 1, 0, 0x5);
  // Row 1 starts at byte 3; the even pixel takes the low half (0xA) and the odd one the high half
  // (0x5).
  EXPECT_EQ(SHAPE_pixels(s)[3], 0x5A);
  EXPECT_EQ(SHAPE_getpixel(s, 1, 1, 0), 5u);
  // Out of range reads 0 and writes nothing.
  SHAPE_setpixel(s, 5, 0, 0, 0xF);
  SHAPE_setpixel(s, 0, 0, 1, 0xF);
  EXPECT_EQ(SHAPE_getpixel(s, -1, 0, 0), 0u);
  EXPECT_EQ(SHAPE_getpixel(s, 0, 3, 0), 0u);
  // Three rows of 3 bytes make 9; only byte 3 was written legitimately, so a stray write would
  // show up in the others.
  for (int i = 0; i < 9; ++i)
    if (i != 3) {
      EXPECT_EQ(SHAPE_pixels(s)[i], 0) << i;
    }
  uint8_t b[4] = {1, 2, 3, 4};
  EXPECT_EQ(SHAPE_readpixelbytes(b, 3), 0x030201u);
  EXPECT_EQ(SHAPE_readpixelbytes(b, 5), 0u);
  SHAPE_writepixelbytes(b, 3, 0xAABBCC);
  EXPECT_EQ(b[0], 0xCC);
  EXPECT_EQ(b[3], 4);
}

TEST(ShapeRecord, KindsAndPaletteSizing) {
  EXPECT_TRUE(SHAPE_ispalettetype(42));
  EXPECT_FALSE(SHAPE_ispalettetype(43));
  EXPECT_TRUE(SHAPE_isimagetype(125));
  EXPECT_FALSE(SHAPE_isimagetype('i'));
  EXPECT_FALSE(SHAPE_isimagetype(42));
  EXPECT_EQ(SHAPE_typebitsperpixel(126), 15);
  // The top bit of the type does not take part in the lookup, so 125 | 0x80 still gives 32 bits.
  EXPECT_EQ(SHAPE_typebitsperpixel(125 | 0x80), 32);
  EXPECT_EQ(SHAPE_typebitsperpixel(7), 0);
  // Swizzled ' ' palettes: bit 4 set and low bits below 24 -> 24; bit 4 clear and low bits above 7 -> +8.
  EXPECT_EQ(SHAPE_imagebytes(32, 16, 1, 0, true), 16u + 24 * 2);
  EXPECT_EQ(SHAPE_imagebytes(32, 8, 1, 0, true), 16u + 16 * 2);
  // Type 33 takes 4 bytes an entry, and 4 entries are too few for the +8 step, so the count stays
  // 4.
  EXPECT_EQ(SHAPE_imagebytes(33, 4, 1, 0, true), 16u + 4 * 4);
  EXPECT_EQ(SHAPE_imagebytes(32, 16, 1, 0, false), 16u + 16 * 2);
}

TEST(ShapeRecord, ImageSizeLimits) {
  EXPECT_EQ(SHAPE_imagesize(0, 4, 32, 0), 0u);
  EXPECT_EQ(SHAPE_imagesize(4, 4, 32, -1), 0u);
  EXPECT_EQ(SHAPE_imagesize(4, 4, 33, 0), 0u);
  EXPECT_EQ(SHAPE_imagesize(40000, 4, 32, 0), 0u);
  // Levels stop once both sides reach 1.
  EXPECT_EQ(SHAPE_imagesize(4, 1, 8, 10), 4u + 2 + 1);
  EXPECT_EQ(SHAPE_create(0, 4, 32, 0, 0, 0, 0, 64), nullptr);
  EXPECT_EQ(SHAPE_create(4, 4, 32, 0, -1, 0, 0, 64), nullptr);
}

TEST(ShapeRecord, CopiedAttachmentIsRetitledOnlyWhenLarge) {
  // The 4-byte attachment has no room for a terminator, so its text is compared by length and must
  // survive the copy; the 64-byte one comes back with its text replaced.
  for (uint16_t size : {4, 64}) {
    const auto v = ShapeBuilder(125, 2, 2).attachment(size, "abcd").build();
    SHAPE* d = SHAPE_duplicate(at(v));
    ASSERT_NE(d, nullptr);
    const char* text = reinterpret_cast<const char*>(SHAPE_findattachment(d));
    ASSERT_NE(text, nullptr);
    if (size == 4) {
      EXPECT_EQ(std::string(text, 4), "abcd");
    }
    else EXPECT_STREQ(text, "QVGL64");
    SHAPE_free(d);
  }
}

TEST(ShapeRecord, ZeroSizedRecordIsNotCopied) {
  // An 'n' record has no bytes: a copy of the chain must not write a link for it.
  const auto v = ShapeBuilder(125, 2, 2).name("ab").raw({'n', 0, 0, 0}).build();
  // The copy may be smaller than the source because the 'n' record drops out, but it must never
  // claim more.
  const uint64_t size = SHAPE_chainsize(at(v));
  SHAPE* d = SHAPE_duplicate(at(v));
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(SHAPE_findname(d), "ab");
  EXPECT_LE(SHAPE_chainsize(d), size);
  SHAPE_free(d);
}

TEST(ShapeFile, CorruptFilesAreRefused) {
  const auto good = ShapeBuilder(123, 8, 8).palette(42, 256, std::vector<uint8_t>(1024, 7)).name("pal").build();
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  };
  // Takes the chain by value, so each case damages its own copy and the good chain stays intact
  // for the last checks.
  auto file = [](std::vector<uint8_t> chain) { return ShapeFileWriter().add("bad ", std::move(chain)).build(); };
  std::vector<Case> cases;
  {
    auto f = file(good);
    f.resize(f.size() - 20);
    cases.push_back({"truncated", f});
  }
  {
    auto f = file(good);
    f[8] = 200;
    cases.push_back({"count past the directory", f});
  }
  {
    auto f = file(good);
    // The entry's offset begins at byte 20, so this points the shape to 0xFFF0, far beyond the
    // end.
    f[20] = 0xF0; f[21] = 0xFF;
    cases.push_back({"entry outside", f});
  }
  {
    auto c = good;
    // Bytes 1 to 3 of a record hold the link to the next one; here it becomes 0x0FFFFF.
    c[1] = 0xFF; c[2] = 0xFF; c[3] = 0x0F;
    cases.push_back({"link outside", file(c)});
  }
  cases.push_back({"palette of 300 entries",
                   file(ShapeBuilder(123, 8, 8).palette(42, 300, std::vector<uint8_t>(1200)).build())});
  cases.push_back({"palette with rows", file(ShapeBuilder(123, 8, 8).raw([] {
                     std::vector<uint8_t> r(16 + 64, 0);
                     // Type 42 with width 16 and height 4: a palette is a single row, so the
                     // height alone must get it refused.
                     r[0] = 42; r[4] = 16; r[6] = 4;
                     return r;
                   }()).build())});
  cases.push_back({"width 0", file(ShapeBuilder(125, 0, 4).build())});
  cases.push_back({"negative height", file(ShapeBuilder(125, 4, -4).build())});
  cases.push_back({"unknown type", file(ShapeBuilder(7, 4, 4).build())});
  cases.push_back({"name without end", file(ShapeBuilder(125, 2, 2).raw({'p', 0, 0, 0, 'a', 'b'}).build())});
  cases.push_back({"comment too long", file(ShapeBuilder(125, 2, 2).raw({'o', 0, 0, 0, 0xFF, 0xFF, 0, 0}).build())});
  cases.push_back({"sub-image count too large",
                   file(ShapeBuilder(125, 2, 2).raw({'|', 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x0F}).build())});
  cases.push_back({"attachment past the end", file(ShapeBuilder(125, 2, 2).raw({'i', 0, 0, 0, 0, 1, 0x10, 0}).build())});
  {
    auto c = ShapeBuilder(125, 4, 4).pixelOffset(0).build();
    c[16] = 0xF0; c[17] = 0xFF;
    cases.push_back({"pixel offset outside", file(c)});
  }
  {
    auto c = ShapeBuilder(125, 8, 8).packed().build();
    c[16 + 5] = 0x7C;  // a back-reference of offset 1024 before any output
    c[16 + 6] = 0xFF;
    cases.push_back({"damaged packed pixels", file(c)});
  }
  {
    auto c = ShapeBuilder(125, 8, 8).packed().build();
    c.resize(c.size() - 1);
    cases.push_back({"packed pixels cut short", file(c)});
  }
  {
    ShapeBuilder b(125, 1, 1);
    // Hangs 1100 'n' records behind one 1 x 1 image; the checker has to give up on such a chain.
    for (int i = 0; i < 1100; ++i) b.raw({'n', 0, 0, 0});
    cases.push_back({"endless chain", file(b.build())});
  }
  for (const auto& c : cases) {
    char msg[128] = "";
    EXPECT_FALSE(SHAPE_checkfile(c.file.data(), c.file.size(), msg, sizeof msg)) << c.what;
    EXPECT_NE(msg[0], 0) << c.what;
  }
  const auto f = file(good);
  // The message buffer is optional: the verdict must be the same with a null pointer and size 0.
  EXPECT_TRUE(SHAPE_checkfile(f.data(), f.size(), nullptr, 0));
  // Twelve bytes do not even reach the first directory entry at byte 16.
  EXPECT_FALSE(SHAPE_checkfile(f.data(), 12, nullptr, 0));
}
