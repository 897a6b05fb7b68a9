/*
 * Checks directory lookup in BIG and compact archives on images built in memory, some byte by byte
 * to pin the layout and the others by BigWriter. Each lookup gets the image with the number of
 * bytes present, so a test can cut or damage a copy and see that the answer is null or 0 rather
 * than a read past the end. BIGDIR_validate also takes the size of the whole archive, which may
 * exceed the bytes present, and checks the members' extents against it.
 */
#include "platform/file/bigdir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testkit/big_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testkit::BigWriter;

// Writes the lowest width bytes of value, highest first: 0x4D with width 4 gives 00 00 00 4D.
// Higher bits are dropped silently, so the value must fit the width.
void putBig(Bytes& out, uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
// The + 1 copies the terminator too; it is what ends a name in the directory, so "FIRST.INI" takes
// 10 bytes.
void putName(Bytes& out, const char* name) { out.insert(out.end(), name, name + std::strlen(name) + 1); }

// "BIG" directory with version '4' listing (FIRST.INI, 0x40, 10) and (second.ini, 0x4A, 3), padded to
// 0x4D bytes so that both members lie inside the image.
Bytes handMadeBig() {
  Bytes img = {'B', 'I', 'G', '4'};
  // After the four magic bytes come three 4-byte fields: image size, entry count and directory
  // end. Entries start at byte 16, each an offset, a size and a name.
  putBig(img, 0x4D, 4);
  putBig(img, 2, 4);
  // The directory end is the 16-byte header plus 8 bytes and a terminated name for each entry: 16
  // + 18 + 19 = 53, the value BIGFILE_dirsize must return.
  putBig(img, 16 + 8 + 10 + 8 + 11, 4);
  putBig(img, 0x40, 4); putBig(img, 10, 4); putName(img, "FIRST.INI");
  putBig(img, 0x4A, 4); putBig(img, 3, 4); putName(img, "second.ini");
  img.resize(0x4D, 0);
  return img;
}

// Members are listed in the order added, so "Two.Bin" is index 1 and "data/three.txt" index 3. The
// tests rely on this order, on the mixed case and on the member without data.
Bytes sampleArchive(BigWriter::Form form, char version = 'F') {
  return BigWriter(form, version)
      .add("data/one.ini", "ONE=1\n")
      .add("Two.Bin", Bytes{1, 2, 3, 4, 5})
      .add("empty", Bytes{})
      .add("data/three.txt", "three")
      .build();
}

TEST(BigDirTest, LookupByNameAndIndex) {
  const Bytes img = handMadeBig();
  // Starting at 99 makes it visible that a failed lookup sets both outputs to 0.
  uint32_t offset = 99, size = 99;
  const char* name = BIGFILE_find(img.data(), img.size(), "first.ini", 0, &offset, &size);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "FIRST.INI");
  EXPECT_EQ(offset, 0x40u);
  EXPECT_EQ(size, 10u);
  EXPECT_STREQ(BIGFILE_find(img.data(), img.size(), nullptr, 1, &offset, &size), "second.ini");
  EXPECT_EQ(offset, 0x4Au);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(BIGFILE_find(img.data(), img.size(), nullptr, 2, &offset, &size), nullptr);
  EXPECT_EQ(offset, 0u);
  EXPECT_EQ(size, 0u);
  // A name must match in full, so a prefix of "FIRST.INI" finds nothing.
  EXPECT_EQ(BIGFILE_find(img.data(), img.size(), "first.in", 0, &offset, &size), nullptr);
  EXPECT_EQ(BIGFILE_find(img.data(), img.size(), nullptr, -1, nullptr, nullptr), nullptr);
  EXPECT_EQ(BIGFILE_kind(img.data(), img.size()), BIGDIR_BIG);
  EXPECT_EQ(BIGFILE_count(img.data(), img.size()), 2u);
  EXPECT_EQ(BIGFILE_dirsize(img.data(), img.size()), 53u);
  EXPECT_EQ(BIGFILE_offset(img.data(), img.size(), "SECOND.INI"), 0x4Au);
  EXPECT_EQ(BIGFILE_offset(img.data(), img.size(), nullptr), 0u);
  EXPECT_EQ(BIGFILE_dataptr(img.data(), img.size(), "second.ini"), img.data() + 0x4A);
  EXPECT_EQ(BIGFILE_indexdataptr(img.data(), img.size(), 0), img.data() + 0x40);
  EXPECT_EQ(BIGFILE_indexdataptr(img.data(), img.size(), 2), nullptr);
  EXPECT_TRUE(BIGDIR_validate(img.data(), img.size(), img.size()));
  EXPECT_FALSE(BIGDIR_validate(img.data(), img.size(), 0x4C));  // second member ends at 0x4D
}

TEST(BigDirTest, WriterArchivesInEveryForm) {
  struct Form { BigWriter::Form form; char version; };
  for (Form f : {Form{BigWriter::Form::Big, 'F'}, Form{BigWriter::Form::Big, '3'}, Form{BigWriter::Form::Big, '8'},
                 Form{BigWriter::Form::Compact, 0}}) {
    SCOPED_TRACE(testing::Message() << "version " << f.version);
    // The compact row carries version 0, which is replaced by the default 'F' before the call.
    const Bytes img = sampleArchive(f.form, f.version ? f.version : 'F');
    EXPECT_EQ(BIGFILE_kind(img.data(), img.size()), f.form == BigWriter::Form::Big ? BIGDIR_BIG : BIGDIR_COMPACT);
    EXPECT_TRUE(BIGDIR_validate(img.data(), img.size(), img.size()));
    EXPECT_EQ(BIGFILE_count(img.data(), img.size()), 4u);
    uint32_t size = 0;
    const uint8_t* data = BIGFILE_dataptr(img.data(), img.size(), "DATA/THREE.TXT", &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), "three");
    data = BIGFILE_indexdataptr(img.data(), img.size(), 1, &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(Bytes(data, data + size), (Bytes{1, 2, 3, 4, 5}));
    // An empty member still yields a pointer, with size 0, so null is left to mean that there is
    // no data to hand out.
    EXPECT_NE(BIGFILE_dataptr(img.data(), img.size(), "empty", &size), nullptr);
    EXPECT_EQ(size, 0u);

    const uint8_t* ptrs[5] = {};
    // Each name in the list fills the slot at its own position and a miss leaves null there, so
    // the result 2 counts the members found and not the slots used.
    EXPECT_EQ(BIGFILE_dataptrs(img.data(), img.size(), "two.bin,missing,data/one.ini,", ptrs, 5), 2);
    EXPECT_EQ(ptrs[0], BIGFILE_dataptr(img.data(), img.size(), "Two.Bin"));
    EXPECT_EQ(ptrs[1], nullptr);
    EXPECT_EQ(ptrs[2], BIGFILE_dataptr(img.data(), img.size(), "data/one.ini"));
    EXPECT_EQ(ptrs[3], nullptr);  // the empty name after the last comma

    char name[16];
    EXPECT_EQ(BIGFILE_entryname(img.data(), img.size(), 3, name, sizeof name), name);
    EXPECT_STREQ(name, "data/three.txt");
    EXPECT_EQ(BIGFILE_entryname(img.data(), img.size(), 4, name, sizeof name), nullptr);
    EXPECT_STREQ(name, "");
    // "data/one.ini" needs 13 bytes with its terminator. A buffer that is too small gets an empty
    // string and a null result, not a shortened name.
    char small[5];
    EXPECT_EQ(BIGFILE_entryname(img.data(), img.size(), 0, small, sizeof small), nullptr);
    EXPECT_STREQ(small, "");
  }
}

TEST(BigDirTest, CursorWalkVisitsEachEntryOnce) {
  for (BigWriter::Form form : {BigWriter::Form::Big, BigWriter::Form::Compact}) {
    const Bytes img = sampleArchive(form);
    BIGDIR_CURSOR cursor;
    std::vector<std::string> names;
    for (int i = 0;; ++i) {
      // Copied before each call, because the call that runs past the last entry must leave the
      // cursor unchanged.
      const BIGDIR_CURSOR before = cursor;
      const char* name = BIGDIR_findEntry(img.data(), img.size(), nullptr, i, nullptr, nullptr, &cursor);
      if (!name) {
        EXPECT_EQ(cursor.entry, before.entry);  // left as it was
        EXPECT_EQ(cursor.index, before.index);
        break;
      }
      EXPECT_EQ(cursor.index, i);
      // cursor.entry is the entry's byte offset in the image. The name follows the offset and size
      // fields, 4 + 4 bytes in this BIG version and 3 + 3 in the compact form.
      EXPECT_EQ(name, reinterpret_cast<const char*>(img.data()) + cursor.entry + (form == BigWriter::Form::Big ? 8 : 6));
      names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"data/one.ini", "Two.Bin", "empty", "data/three.txt"}));
    // A lookup of an earlier index than the cursor's starts again at the first entry.
    EXPECT_STREQ(BIGDIR_findEntry(img.data(), img.size(), nullptr, 1, nullptr, nullptr, &cursor), "Two.Bin");
    // A bogus cursor never leads outside the directory.
    BIGDIR_CURSOR bogus{0xFFFFFF, 2};
    EXPECT_STREQ(BIGDIR_findEntry(img.data(), img.size(), nullptr, 3, nullptr, nullptr, &bogus), "data/three.txt");
  }
}

TEST(BigDirTest, TrailerIsNotAnEntry) {
  const Bytes img = BigWriter(BigWriter::Form::Big, 'F').add("a.ini", "x").trailer('L', 231, 0xDEADBEEF).build();
  int version = 0;
  uint32_t value = 0;
  // The result is 8 when a trailer is present and 0 when there is none. With a single member,
  // index 1 below must find nothing, so the trailer is not listed.
  EXPECT_EQ(BIGFILE_trailer(img.data(), img.size(), &version, &value), 8);
  EXPECT_EQ(version, 231);
  EXPECT_EQ(value, 0xDEADBEEFu);
  EXPECT_STREQ(BIGFILE_find(img.data(), img.size(), nullptr, 0, nullptr, nullptr), "a.ini");
  EXPECT_EQ(BIGFILE_find(img.data(), img.size(), nullptr, 1, nullptr, nullptr), nullptr);
  EXPECT_TRUE(BIGDIR_validate(img.data(), img.size(), img.size()));
  const Bytes none = sampleArchive(BigWriter::Form::Big);
  EXPECT_EQ(BIGFILE_trailer(none.data(), none.size(), &version, &value), 0);
}

TEST(BigDirTest, CompactHeader) {
  // The size field 0x1A is 26 and leaves out the first four bytes, so the directory ends at 30: a
  // 6-byte header, 3 + 3 bytes of offset and size, and 18 bytes of name. The two data bytes make
  // 32.
  Bytes img = {0xC0, 0xFB, 0x00, 0x1A, 0x00, 0x01};
  putBig(img, 30, 3);
  putBig(img, 2, 3);
  putName(img, "seventeen_chars.x");
  img.push_back('h');
  img.push_back('i');
  ASSERT_EQ(img.size(), 32u);
  EXPECT_EQ(BIGFILE_kind(img.data(), img.size()), BIGDIR_COMPACT);
  EXPECT_EQ(BIGFILE_dirsize(img.data(), img.size()), 30u);
  EXPECT_EQ(BIGFILE_count(img.data(), img.size()), 1u);
  uint32_t size = 0;
  const uint8_t* data = BIGFILE_dataptr(img.data(), img.size(), "Seventeen_Chars.X", &size);
  EXPECT_EQ(data, img.data() + 30);
  EXPECT_EQ(size, 2u);
  EXPECT_TRUE(BIGDIR_validate(img.data(), img.size(), img.size()));
}

TEST(BigDirTest, ImagesWithoutDirectory) {
  const Bytes cases[] = {
      {'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {'B', 'I', 'G'},                                              // header cut short
      {'B', 'I', 'G', '9', 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 30},    // unknown version character
      {'B', 'I', 'G', '0', 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 30},
      {0xC0, 0xFB, 0},
      {},
  };
  // An image that is not recognised is an ordinary answer and not an error: each query returns
  // none, 0, null or false.
  for (const Bytes& img : cases) {
    EXPECT_EQ(BIGFILE_kind(img.data(), img.size()), BIGDIR_NONE);
    EXPECT_EQ(BIGFILE_count(img.data(), img.size()), 0u);
    EXPECT_EQ(BIGFILE_dirsize(img.data(), img.size()), 0u);
    EXPECT_EQ(BIGFILE_find(img.data(), img.size(), nullptr, 0, nullptr, nullptr), nullptr);
    EXPECT_FALSE(BIGDIR_validate(img.data(), img.size(), img.size()));
  }
  EXPECT_EQ(BIGFILE_kind(nullptr, 100), BIGDIR_NONE);
}

TEST(BigDirTest, CorruptDirectoriesAreRefused) {
  const Bytes good = sampleArchive(BigWriter::Form::Big);
  const uint32_t dirEnd = BigWriter::directoryEnd(good);

  // Every cut of the image: the header may still be read, but no entry beyond the image is trusted.
  for (size_t n = 0; n < dirEnd; ++n) {
    // The copy holds exactly n bytes. Member data starts after the directory, so no cut can
    // contain any, and validation gets the full archive size so that it fails for the missing
    // directory bytes alone.
    const Bytes cut(good.begin(), good.begin() + n);
    EXPECT_EQ(BIGFILE_find(cut.data(), cut.size(), "data/three.txt", 0, nullptr, nullptr), nullptr) << n;
    EXPECT_EQ(BIGFILE_indexdataptr(cut.data(), cut.size(), 0), nullptr) << n;
    EXPECT_FALSE(BIGDIR_validate(cut.data(), cut.size(), good.size())) << n;
  }
  // The directory's header alone tells a loader how much more to read.
  const Bytes head(good.begin(), good.begin() + 16);
  EXPECT_EQ(BIGFILE_dirsize(head.data(), head.size()), dirEnd);

  // A directory end past the image, or before the first entry.
  Bytes bad = good;
  // Byte 12 is the highest byte of the directory end, which now lies beyond 0x7F000000.
  bad[12] = 0x7F;
  EXPECT_EQ(BIGFILE_find(bad.data(), bad.size(), nullptr, 0, nullptr, nullptr), nullptr);
  EXPECT_FALSE(BIGDIR_validate(bad.data(), bad.size(), bad.size()));
  bad = good;
  bad[12] = bad[13] = bad[14] = 0;
  // The directory end becomes 4, which is inside the 16-byte header.
  bad[15] = 4;
  EXPECT_EQ(BIGFILE_find(bad.data(), bad.size(), nullptr, 0, nullptr, nullptr), nullptr);

  // Last name without its terminator inside the directory: the entries before it are still found.
  bad = good;
  // The directory's last byte is the terminator of "data/three.txt", index 3. Overwriting it loses
  // that entry only, but validation refuses the whole directory.
  bad[dirEnd - 1] = 'x';
  EXPECT_NE(BIGFILE_find(bad.data(), bad.size(), "empty", 0, nullptr, nullptr), nullptr);
  EXPECT_EQ(BIGFILE_find(bad.data(), bad.size(), nullptr, 3, nullptr, nullptr), nullptr);
  EXPECT_FALSE(BIGDIR_validate(bad.data(), bad.size(), bad.size()));

  // A member that lies outside the image is listed, but its data is not handed out.
  bad = good;
  bad[16] = 0xFF;  // first entry's offset
  uint32_t offset = 0;
  EXPECT_NE(BIGFILE_find(bad.data(), bad.size(), "data/one.ini", 0, &offset, nullptr), nullptr);
  EXPECT_GE(offset, 0xFF000000u);
  EXPECT_EQ(BIGFILE_dataptr(bad.data(), bad.size(), "data/one.ini"), nullptr);
  EXPECT_FALSE(BIGDIR_validate(bad.data(), bad.size(), bad.size()));

  // Wrong entry count.
  bad = good;
  // Byte 11 is the lowest byte of the entry count, so the header now claims 5 entries where 4
  // exist.
  bad[11] = 5;
  EXPECT_FALSE(BIGDIR_validate(bad.data(), bad.size(), bad.size()));

  // An 8-byte offset that does not fit 32 bits is refused rather than cut.
  Bytes wide = BigWriter(BigWriter::Form::Big, '8').add("a", "1").add("b", "2").build();
  ASSERT_TRUE(BIGDIR_validate(wide.data(), wide.size(), wide.size()));
  // Byte 16 is the highest of the first offset's 8 bytes. Its low 32 bits are unchanged, so
  // cutting the value would wrongly give a valid offset for "a".
  wide[16] = 1;
  EXPECT_EQ(BIGFILE_find(wide.data(), wide.size(), "a", 0, nullptr, nullptr), nullptr);
  // The entry of "b" is intact but comes after the refused one, and the search does not go past
  // that.
  EXPECT_EQ(BIGFILE_find(wide.data(), wide.size(), "b", 0, nullptr, nullptr), nullptr);
  // With the largest possible archive size no extent is out of bounds, so the refusal comes from
  // the offset's width alone.
  EXPECT_FALSE(BIGDIR_validate(wide.data(), wide.size(), UINT64_MAX));
}

}  // namespace
