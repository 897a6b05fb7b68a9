/*
 * Checks the interned strings and the string tables that feed the same pool. Equal texts share one
 * counted storage: a String holds a reference to it, and the last release of a copied text frees
 * it. A registered table lends its own bytes as interned texts, so its block must stay in memory
 * until it is unregistered, which is refused while a String still uses one of its entries. The
 * pool and the table slots are shared by the whole process, so the tests use texts of their own.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qvgl/core/alloc.h"
#include "qvgl/core/string.h"
#include "testkit/object_image_writer.h"

using namespace QvglCore;

namespace {
// A text's header lies in the 8 bytes before its first character, so the address from Chars() is
// enough to read the reference count.
uint8_t* HeaderOf(const String& s) { return reinterpret_cast<uint8_t*>(const_cast<char*>(s.Chars())) - 8; }
}  // namespace

TEST(QvglString, EqualTextsShareOneHeader) {
  static InPlaceText kStatic("qs-static-text");
  String a;
  a.Set(kStatic.chars, true);
  String b("qs-static-text");
  EXPECT_EQ(a.Chars(), kStatic.chars);  // the in-place storage is the interned text
  EXPECT_EQ(a, b);
  EXPECT_EQ(RefCount(HeaderOf(a)), 3u);  // a, b and the permanent reference
  a.Release();
  b.Release();
  EXPECT_EQ(RefCount(kStatic.header), 1u);  // never reaches zero

  // In place over a text that is interned already: the existing header, no permanent reference.
  String c("qs-already");
  static InPlaceText kLate("qs-already");
  String d;
  d.Set(kLate.chars, true);
  EXPECT_EQ(d.Chars(), c.Chars());
  EXPECT_EQ(RefCount(HeaderOf(c)), 2u);
}

TEST(QvglString, LastReleaseFreesTheCopyAndKeepsTheBucket) {
  // Three texts of one bucket: releasing the middle one leaves the others reachable in order.
  std::vector<std::string> same;
  // The hash keeps 8 bits, so among numbered texts a match turns up about once in 256 tries; i = 0
  // matches itself and is the first of the three.
  uint32_t want = StringHash("qs-chain-0");
  for (int i = 0; same.size() < 3; ++i) {
    std::string t = "qs-chain-" + std::to_string(i);
    if (StringHash(t.c_str()) == want) same.push_back(t);
  }
  String a(same[0].c_str()), b(same[1].c_str()), c(same[2].c_str());
  int64_t before = AllocatedBytes();
  int32_t interned = InternedCount();
  b.Release();
  // A copied text takes its length plus 9 bytes: the 8-byte header and the terminating zero. For a
  // 12-character text the total drops by 21.
  EXPECT_EQ(AllocatedBytes(), before - static_cast<int64_t>(same[1].size() + 9));
  EXPECT_EQ(InternedCount(), interned - 1);
  EXPECT_EQ(String(same[0].c_str()), a);
  EXPECT_EQ(String(same[2].c_str()), c);
  EXPECT_EQ(HandleOf(c.Chars()), c.Handle());
  EXPECT_TRUE(String::Existing(same[1].c_str()).IsNull());
}

TEST(QvglString, AssignCopyAndHandles) {
  String a("qs-assign-a"), b("qs-assign-b");
  a.Assign(b);
  EXPECT_TRUE(String::Existing("qs-assign-a").IsNull());  // the old text lost its last reference
  EXPECT_EQ(RefCount(HeaderOf(b)), 2u);
  String h = String::FromHandle(b.Handle());
  EXPECT_EQ(h, b);
  EXPECT_TRUE(String::FromHandle(0).IsNull());
  EXPECT_TRUE(String::FromHandle(0x7FFFFFF0).IsNull());
}

TEST(QvglString, EqualsNullRules) {
  String null, text("qs-eq");
  EXPECT_TRUE(null.Equals(nullptr));
  EXPECT_FALSE(null.Equals("qs-eq"));
  EXPECT_TRUE(null.NotEquals("x"));
  EXPECT_TRUE(text.NotEquals(nullptr));
  EXPECT_TRUE(text.Equals("qs-eq"));
  EXPECT_FALSE(text.Equals("qs-eq2"));
}

TEST(QvglString, HashIsTimes33FromAllOnes) {
  // The sum is kept modulo 2^32 and then cut to its low 8 bits. For "a" it would be 0xFFFFFFFF *
  // 33 + 97 = 64; the empty text keeps the start value, hence 0xFF.
  uint32_t h = 0xFFFFFFFFu;
  for (const char* p = "Skeleton"; *p; ++p) h = h * 33 + static_cast<unsigned char>(*p);
  EXPECT_EQ(StringHash("Skeleton"), h & 0xFF);
  EXPECT_EQ(StringHash(""), 0xFFu);
}

TEST(QvglStringTable, RegisterInternsDuplicatesAndCounts) {
  String early("qst-dup");  // interned before the table
  std::vector<uint32_t> off;
  std::vector<uint8_t> block = testkit::buildStringTable(0x1234, {"qst-one", "qst-dup", "qst-three!"}, &off);
  ASSERT_EQ(RegisterStringTable(block.data(), static_cast<uint32_t>(block.size())), 1);
  EXPECT_EQ(RegisterStringTable(block.data(), static_cast<uint32_t>(block.size())), kStringAlreadyRegistered);

  void* found = nullptr;
  EXPECT_EQ(FindStringTable(0x1234, &found), 1);
  EXPECT_EQ(found, block.data());
  EXPECT_EQ(FindStringTable(0x9999, &found), kStringTableNotFound);

  String one("qst-one");
  EXPECT_EQ(one.Chars(), reinterpret_cast<const char*>(block.data() + off[0]));  // the table's own entry
  // Only `one` stands on an entry of this block: qst-dup was interned earlier and keeps its own
  // storage, so the table's copy of it goes unused.
  EXPECT_EQ(StringTableReferences(block.data()), 1u);
  EXPECT_EQ(UnregisterStringTable(block.data()), kStringTableInUse);
  // The duplicate stays with the earlier text, and its offset is still found.
  EXPECT_EQ(String("qst-dup").Chars(), early.Chars());
  EXPECT_EQ(StringTableOffsetOf(block.data(), early.Chars()), off[1]);
  EXPECT_EQ(StringTableOffsetOf(block.data(), String("qst-three!").Chars()), off[2]);
  EXPECT_EQ(StringTableOffsetOf(block.data(), "qst-missing"), 0u);

  one.Release();
  EXPECT_EQ(UnregisterStringTable(block.data()), 1);
  EXPECT_TRUE(String::Existing("qst-one").IsNull());
  EXPECT_FALSE(String::Existing("qst-dup").IsNull());
  EXPECT_EQ(UnregisterStringTable(block.data()), kStringWrongSlot);
}

TEST(QvglStringTable, SlotsRunOutAt256) {
  std::vector<std::vector<uint8_t>> blocks;
  int32_t start = RegisteredStringTables();
  for (int32_t i = start; i < 256; ++i) {
    // Growing the outer vector moves the inner ones but leaves their buffers in place, so the
    // addresses given to RegisterStringTable stay valid.
    blocks.push_back(testkit::buildStringTable(0x5000 + i, {"qst-slot-" + std::to_string(i)}, nullptr));
    ASSERT_EQ(RegisterStringTable(blocks.back().data(), static_cast<uint32_t>(blocks.back().size())), 1);
  }
  std::vector<uint8_t> extra = testkit::buildStringTable(1, {"qst-extra"}, nullptr);
  EXPECT_EQ(RegisterStringTable(extra.data(), static_cast<uint32_t>(extra.size())), kStringNoSlot);
  for (auto& b : blocks) EXPECT_EQ(UnregisterStringTable(b.data()), 1);
}

TEST(QvglStringTable, MalformedBlocksAreRefusedWhole) {
  std::vector<uint8_t> good = testkit::buildStringTable(7, {"qst-bad-a", "qst-bad-b"}, nullptr);
  struct Case {
    const char* what;
    uint32_t field;
    uint32_t value;
    uint32_t available;
  } cases[] = {
      {"size beyond the memory", 4, 4096, static_cast<uint32_t>(good.size())},
      {"count beyond the entries", 0, 3, static_cast<uint32_t>(good.size())},
      {"size cutting the last text", 4, static_cast<uint32_t>(good.size() - 2), static_cast<uint32_t>(good.size())},
      {"memory shorter than a header", 0, 2, 20},
  };
  // Each case patches one 32-bit word of a good block: the count at offset 0 or the size at offset
  // 4. The last one writes 2, the number of texts the block has, so there only the 20 available
  // bytes are wrong.
  for (const Case& c : cases) {
    std::vector<uint8_t> b = good;
    testkit::put32(b, c.field, c.value);
    EXPECT_EQ(RegisterStringTable(b.data(), c.available), kStringTableMalformed) << c.what;
    // A refused block leaves nothing behind, not even its first, well-formed text.
    EXPECT_TRUE(String::Existing("qst-bad-a").IsNull()) << c.what;
  }
}
