/*
 * Exercises the database engine from the bytes of an image up to queries, joins, sorting and field
 * writes. Most tests describe a table with DbTable, let DbImageWriter turn it into an image, open
 * that through OpenDb, and compare query results with values worked out from the rows. Others call
 * the page cache, the row ranges or the bit functions directly, with layouts small enough to check
 * by hand. The row-test counter and the computed-column provider are shared by all tests, so the
 * tests that use them reset them.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <algorithm>
#include <string>
#include <vector>

#include "database/query.h"
#include "database/source.h"
#include "database/store.h"
#include "testkit/db_writer.h"

namespace DB {
// Lets the EXPECT macros compare a Text with a std::string. It stands in namespace DB so that
// argument-dependent lookup finds it from inside GoogleTest.
inline bool operator==(const Text& a, const std::string& b) { return a.Equals(b.data(), b.size()); }
// GoogleTest finds this by the same lookup and prints the text itself in a failure message instead
// of its raw bytes.
inline void PrintTo(const Text& t, std::ostream* os) { *os << '"' << t.c_str() << '"'; }
}  // namespace DB

using testkit::DbImageWriter;
using testkit::DbTable;

namespace {

// An image held open through an interface, whole-file or paged.
struct OpenDb {
  // The source reads from image and the database works in buffer, so both have to outlive db.
  // Members are destroyed in reverse order, which is why they are declared before it.
  std::vector<uint8_t> image;
  std::vector<uint8_t> buffer;
  DB::MemorySource source{nullptr, 0};
  DB::HeapAllocator allocator;
  DB::Interface db;

  explicit OpenDb(std::vector<uint8_t> bytes, int32_t bufferSize = -1, int32_t pageSize = 4096, bool cache = true)
      : image(std::move(bytes)) {
    source = DB::MemorySource(image.data(), image.size());
    // Without a given size the buffer is a little larger than the image, so the file is held
    // whole. Tests that want paging pass a smaller buffer.
    if (bufferSize < 0) bufferSize = static_cast<int32_t>(image.size()) + 16;
    buffer.resize(bufferSize);
    // The result is kept and not checked here, because some tests open images that must be
    // refused.
    opened = db.Create(&source, &allocator, buffer.data(), bufferSize, pageSize, cache);
  }
  bool opened = false;
};

// Collects one column in the order of the result, so a comparison also checks the order of the
// rows. A result without rows gives an empty vector.
std::vector<int32_t> Ints(const DB::ResultSetHandle& rs, const char* column) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < rs.GetNumRows(); ++i) out.push_back(rs->GetRow(i).GetInt(column));
  return out;
}

// Counts row tests, so tests can see when key pruning left none.
int g_rowTests = 0;
class CountingEquals : public DB::EqualsCondition {
 public:
  using DB::EqualsCondition::EqualsCondition;
  bool Matches(const DB::Row& row) const override {
    ++g_rowTests;
    return DB::EqualsCondition::Matches(row);
  }
  // A clone made by the base class would be a plain EqualsCondition, and tests on that copy would
  // not be counted.
  DB::Condition* Clone() const override { return new CountingEquals(*this); }
};

// A table keyed (key0, key1) with a non-key column "other".
std::vector<uint8_t> KeyedImage() {
  // Eighty rows, with (key0 * 10 + key1) % 7 in "other", so a test can work out the value of a row
  // from its keys: keys 5 and 7 give 57 % 7 = 1.
  DbTable t("pairs");
  t.Int("key0").Int("key1").Int("other");
  for (int a = 0; a < 8; ++a)
    for (int b = 0; b < 10; ++b) t.Row({a, b, (a * 10 + b) % 7});
  return DbImageWriter().Add(t).Build();
}

}  // namespace

TEST(DbImage, NameHashOfAbcAndEmpty) {
  EXPECT_EQ(DB::HashNameRaw("abc", 3, 0), 2694041763u);
  EXPECT_EQ(DB::HashName("abc", 0, 1000), 2694041763u % 1000);
  // An empty name leaves the start value as it is, so only the modulus acts: 12345 % 100 = 45. A
  // null name behaves in the same way, 7 % 5 = 2.
  EXPECT_EQ(DB::HashName("", 12345, 100), 45u);
  EXPECT_EQ(DB::HashName(nullptr, 7, 5), 2u);
}

TEST(DbImage, BitWidths) {
  // The values lie on the edges where a bit more is needed, such as 255 with 8 and 256 with 9.
  // Zero still takes one bit, and negative numbers count as unsigned, so they take 32.
  const std::pair<int32_t, int> cases[] = {{-1, 32}, {0, 1}, {1, 1}, {2, 2}, {3, 2}, {255, 8}, {256, 9},
                                           {0x7FFFFFFF, 31}, {INT32_MIN, 32}};
  for (auto [v, bits] : cases) EXPECT_EQ(DB::BitWidth(v), bits) << v;
}

TEST(DbImage, PackedBitFieldsAcrossBytes) {
  // Bit offset 7, width 26: five bytes, big-endian.
  uint8_t bytes[5] = {};
  // The field covers bits 7 to 32, so it uses the last bit of the first byte and the first bit of
  // the fifth.
  DB::WritePackedBits(bytes, 7, 26, 0x2ABCDEF);
  EXPECT_EQ(DB::ReadPackedBits(bytes, 7, 26), 0x2ABCDEFu);
  // Bytes laid out by hand pin down the bit order; the round trip above would also pass if reading
  // and writing shared a wrong one.
  uint8_t manual[5] = {0x01, 0x55, 0xE6, 0xF7, 0x80};  // 0 + 0b10_1010_1011_1100_1101_1110_1111 at bit 7
  EXPECT_EQ(DB::ReadPackedBits(manual, 7, 26), 0x2ABCDEFu);
  // Offset 6 width 5 spans two bytes; offset 6 width 12 spans three and takes the middle byte whole.
  uint8_t two[2] = {0x03, 0x80};  // bits 6..10 = 1 1 1 0 0
  EXPECT_EQ(DB::ReadPackedBits(two, 6, 5), 0x1Cu);
  uint8_t three[3] = {0x02, 0xA5, 0xC0};  // bits 6..17 = 10 10100101 11
  EXPECT_EQ(DB::ReadPackedBits(three, 6, 12), 0xA97u);
  // Writing leaves the neighbouring bits alone.
  uint8_t keep[2] = {0xFF, 0xFF};
  DB::WritePackedBits(keep, 6, 5, 0);
  // Bits 6 to 10 are cleared: the low two of the first byte and the top three of the second. The
  // other eleven stay set.
  EXPECT_EQ(keep[0], 0xFC);
  EXPECT_EQ(keep[1], 0x1F);
  // Full width at a byte boundary and across five bytes.
  uint8_t wide[5] = {};
  DB::WritePackedBits(wide, 3, 32, 0xDEADBEEF);
  // 3 + 32 = 35 bits need a fifth byte, more than a single 32-bit read would cover.
  EXPECT_EQ(DB::ReadPackedBits(wide, 3, 32), 0xDEADBEEFu);
}

TEST(DbImage, PackedColumnsInRecords) {
  DbTable t("packs");
  // A packed value is stored as its distance from the minimum. Both columns span 3 and take two
  // bits, and 2 - 0 and 12 - 10 are both stored as binary 10.
  t.Int("id").Packed("a", 0, 3).Packed("b", 10, 13);
  t.Row({1, 2, 12});
  auto image = DbImageWriter().Add(t).Build();
  OpenDb o(image);
  ASSERT_TRUE(o.opened) << o.db.Error();
  const DB::TableInfo* info = o.db.GetEngine()->FindTable("packs");
  ASSERT_NE(info, nullptr);
  // The records start 8 bytes after the table handle, and the id takes the first 4 bytes of the
  // record.
  EXPECT_EQ(o.image[info->tableHandle + 8 + 4], 0xA0);  // 10 10 0000: the low bits belong to no column
  auto rs = o.db.Query("packs").Execute();
  ASSERT_EQ(rs.GetNumRows(), 1);
  DB::Row row = rs->GetRow(0);
  EXPECT_EQ(row.GetInt("a"), 2);
  EXPECT_EQ(row.GetInt("b"), 12);
  EXPECT_EQ(row.GetString("b"), "12");
}

TEST(DbImage, ConstantAndFullRangePackedColumns) {
  DbTable t("odd");
  // Three extremes side by side: a column with a single possible value, one that spans the full
  // 32-bit range, and one with a negative minimum that has to start after both.
  t.Int("id").Float("f").Text("name").Packed("constant", 7, 7).Packed("full", INT32_MIN, INT32_MAX)
      .Packed("after", -5, 5);
  t.Row({1, 2.5, "x", 7, -123456789, -4});
  t.Row({2, -0.5, "yz", 7, INT32_MAX, 5});
  OpenDb o(DbImageWriter().Add(t).Build());
  ASSERT_TRUE(o.opened) << o.db.Error();
  DB::Engine* e = o.db.GetEngine();
  const DB::TableInfo* info = e->FindTable("odd");
  // Word columns sit at 4c; the first packed column starts at bit 0 of byte 4 x 3.
  DB::ColumnLocation c = e->Location(info, "constant");
  EXPECT_EQ(c.byteOffset, 12);
  EXPECT_EQ(c.bitOffset, 0);
  // A range of zero still gets one bit.
  EXPECT_EQ(c.width, 1);
  DB::ColumnLocation full = e->Location(info, "full");
  EXPECT_EQ(full.width, 32);
  EXPECT_EQ(full.bitOffset, 1);
  DB::ColumnLocation after = e->Location(info, "after");
  // The constant takes bit 0 and the full-range column bits 1 to 32, so this one starts at bit 33,
  // counted from byte 12.
  EXPECT_EQ(after.byteOffset * 8 + after.bitOffset, 12 * 8 + 33);
  EXPECT_EQ(e->Location(info, "name").byteOffset, 8);
  auto rs = o.db.Query("odd").Execute();
  ASSERT_EQ(rs.GetNumRows(), 2);
  EXPECT_EQ(rs->GetRow(0).GetInt("constant"), 7);
  // The distance from INT32_MIN needs all 32 bits, so the sum with the minimum has to wrap round
  // correctly to give a negative value back.
  EXPECT_EQ(rs->GetRow(0).GetInt("full"), -123456789);
  EXPECT_EQ(rs->GetRow(1).GetInt("full"), INT32_MAX);
  EXPECT_EQ(rs->GetRow(0).GetInt("after"), -4);
  EXPECT_EQ(rs->GetRow(1).GetInt("after"), 5);
  EXPECT_EQ(rs->GetRow(1).GetString("name"), "yz");
  EXPECT_FLOAT_EQ(rs->GetRow(0).GetFloat("f"), 2.5f);
  EXPECT_EQ(rs->GetRow(0).GetString("f"), "2.5");
  EXPECT_EQ(rs->GetRow(1).GetString("f"), "-0.5");
  EXPECT_EQ(rs->GetRow(0).GetString("id"), "1");
}

TEST(DbImage, ColumnLookupRefusesOtherNames) {
  DbTable t("names");
  // The names are beginnings or extensions of one another, so a lookup that compared only part of
  // a name would find the wrong column.
  t.Int("teamid").Int("teamidx").Int("team").Int("a").Int("b").Int("c");
  t.Row({1, 2, 3, 4, 5, 6});
  OpenDb o(DbImageWriter().Add(t).Build());
  ASSERT_TRUE(o.opened) << o.db.Error();
  DB::Engine* e = o.db.GetEngine();
  const DB::TableInfo* info = e->FindTable("names");
  EXPECT_EQ(e->ColumnIndex(info, "teamid"), 0);
  EXPECT_EQ(e->ColumnIndex(info, "team"), 2);
  // Covers names that are shorter, longer or empty, that differ in case, or that end in a byte
  // above 127. A hash always leads to some index, so the name itself has to be compared as well.
  for (const char* absent : {"tea", "teamidxx", "teami", "", "d", "A", "teamid\xff"}) {
    EXPECT_EQ(e->ColumnIndex(info, absent), -1) << absent;
    EXPECT_EQ(e->ColumnType(info, absent), DB::kColumnAbsent);
  }
  // Many names that are not there, each hashing to some index: none is confused with a column.
  for (int i = 0; i < 2000; ++i) {
    std::string name = "col" + std::to_string(i);
    EXPECT_EQ(e->ColumnIndex(info, name.c_str()), -1);
  }
  EXPECT_EQ(e->FindTable("name"), nullptr);
  EXPECT_EQ(e->FindTable("namesx"), nullptr);
  auto rs = o.db.Query("names").Execute();
  // Reading an absent column is allowed and gives 0 or an empty text; HasColumn is what tells it
  // apart from a real zero.
  EXPECT_EQ(rs->GetRow(0).GetInt("missing"), 0);
  EXPECT_EQ(rs->GetRow(0).GetFloat("missing"), 0.0f);
  EXPECT_EQ(rs->GetRow(0).GetString("missing"), "");
  EXPECT_TRUE(rs->GetRow(0).IsNull("missing"));
  EXPECT_FALSE(rs->GetRow(0).HasColumn("missing"));
  EXPECT_TRUE(rs->GetRow(0).HasColumn("c"));
}

TEST(DbPageCache, PagedReadsMatchWholeFileReads) {
  DbTable t("texts");
  t.Int("id").Text("s").Packed("p", 0, 1000);
  // The text length runs from 1 to 97 and the letter changes with the row, so texts fall at
  // varying places in the pages and a read from the wrong place shows.
  for (int i = 0; i < 300; ++i) t.Row({i, std::string(static_cast<size_t>(i % 97) + 1, static_cast<char>('a' + i % 26)), i * 3});
  auto image = DbImageWriter().Add(t).Build();
  // The comparison needs an image larger than the 1024-byte buffer, or the paged database would
  // never have to replace a page.
  ASSERT_GT(image.size(), 4096u);
  OpenDb whole(image);
  OpenDb paged(image, 1024, 256);        // four slots of 256 bytes
  OpenDb onePage(image, 256, 256);       // a single slot
  ASSERT_TRUE(whole.opened && paged.opened && onePage.opened) << paged.db.Error() << onePage.db.Error();
  EXPECT_TRUE(whole.db.GetEngine()->Cache().WholeFile());
  EXPECT_EQ(whole.db.GetEngine()->Cache().LoadCount(), 1);
  EXPECT_FALSE(paged.db.GetEngine()->Cache().WholeFile());
  // The same checks run on all three, so the size of the buffer must not influence any value. The
  // single-slot case loses its page whenever a read moves to another one.
  for (OpenDb* o : {&whole, &paged, &onePage}) {
    auto rs = o->db.Query("texts").Where(DB::GreaterEqualCondition("id", 150)).Execute();
    ASSERT_EQ(rs.GetNumRows(), 150);
    for (int i = 0; i < 150; ++i) {
      DB::Row r = rs->GetRow(i);
      int id = 150 + i;
      EXPECT_EQ(r.GetInt("id"), id);
      EXPECT_EQ(r.GetInt("p"), id * 3);
      EXPECT_EQ(r.GetString("s"), std::string(static_cast<size_t>(id % 97) + 1, static_cast<char>('a' + id % 26)));
    }
  }
  EXPECT_EQ(whole.db.GetEngine()->Cache().LoadCount(), 1);  // read once, never again
  EXPECT_GT(paged.db.GetEngine()->Cache().LoadCount(), 1);
  // A smaller buffer drops every loaded page; the next access reads from the head again.
  std::vector<uint8_t> small(512);
  ASSERT_TRUE(whole.db.Reconfigure(small.data(), 512, 256));
  // The counter starts again with the new buffer, and nothing is read until the next access.
  EXPECT_EQ(whole.db.GetEngine()->Cache().LoadCount(), 0);
  // Row 299 holds 299 * 3 = 897.
  EXPECT_EQ(whole.db.Query("texts").Where(DB::EqualsCondition("id", 299)).Execute()->GetRow(0).GetInt("p"), 897);
  EXPECT_FALSE(whole.db.GetEngine()->Cache().WholeFile());
  // The small buffer is destroyed before the database, so the database goes back to the buffer it
  // was opened with.
  whole.db.Reconfigure(whole.buffer.data(), static_cast<int32_t>(whole.buffer.size()), 4096);
}

TEST(DbPageCache, LeastRecentlyUsedSlotIsReplaced) {
  std::vector<uint8_t> file(256 * 8);
  // Each byte holds the number of its page, so the value read shows which page was really in the
  // slot.
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i / 256);
  DB::MemorySource source(file.data(), file.size());
  // Room for two slots of 256 bytes, the smallest cache in which the choice of a slot matters.
  std::vector<uint8_t> buffer(512);
  DB::PageCache cache;
  DB::Text error;
  ASSERT_TRUE(cache.Reset(&source, buffer.data(), 512, 256, &error));
  EXPECT_EQ(*cache.Span(0, 1), 0);     // first access loads pages 0 and 1
  EXPECT_EQ(*cache.Span(256, 1), 1);
  // One load filled both slots, so the read of page 1 did not add another.
  EXPECT_EQ(cache.LoadCount(), 1);
  EXPECT_EQ(*cache.Span(0, 1), 0);     // page 1 is now the older
  // Page 1 was used longest ago, so page 5 takes its slot. The next two checks confirm that page 0
  // was kept without a new load.
  EXPECT_EQ(*cache.Span(5 * 256, 1), 5);
  EXPECT_EQ(cache.LoadCount(), 2);
  EXPECT_EQ(*cache.Span(0, 1), 0);     // page 0 stayed
  EXPECT_EQ(cache.LoadCount(), 2);
  EXPECT_EQ(*cache.Span(256, 1), 1);   // page 1 was replaced
  EXPECT_EQ(cache.LoadCount(), 3);
  // Bounds: nothing past the file, nothing across a page in one span, reads across pages work.
  EXPECT_EQ(cache.Span(2048, 1), nullptr);
  // The file ends at byte 2048, and 2040 + 9 goes one byte past it.
  EXPECT_EQ(cache.Span(2040, 9), nullptr);
  // Bytes 250 to 259 lie on two pages. A span is one pointer into a slot, and neighbouring pages
  // need not lie next to each other in the buffer.
  EXPECT_EQ(cache.Span(250, 10), nullptr);
  uint8_t across[10];
  // Read copies instead, so it can put the range together from two pages: six bytes of page 0 and
  // four of page 1.
  ASSERT_TRUE(cache.Read(250, 10, across));
  EXPECT_EQ(across[0], 0);
  EXPECT_EQ(across[9], 1);
  EXPECT_FALSE(cache.Read(2040, 9, across));
  // Impossible shapes are refused.
  EXPECT_FALSE(cache.Reset(&source, buffer.data(), 512, 300, &error));
  // A buffer of 200 bytes cannot hold a single page of 256.
  EXPECT_FALSE(cache.Reset(&source, buffer.data(), 200, 256, &error));
  // After a refused Reset the cache serves nothing, not even pages it held before.
  EXPECT_EQ(cache.Span(0, 1), nullptr);
}

TEST(DbPageCache, EqualAgesReplaceTheLowerSlot) {
  std::vector<uint8_t> file(256 * 8);
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i / 256);
  DB::MemorySource source(file.data(), file.size());
  std::vector<uint8_t> buffer(512);
  DB::PageCache cache;
  // The error text is optional; null is accepted for it.
  ASSERT_TRUE(cache.Reset(&source, buffer.data(), 512, 256, nullptr));
  // The first access always reads the head, even when it asks for page 6. Both head pages then
  // have the same age, and the lower slot gives way.
  EXPECT_EQ(*cache.Span(6 * 256, 1), 6);  // head read first (pages 0 and 1, both unused), then page 6
  EXPECT_EQ(cache.LoadCount(), 2);
  EXPECT_EQ(*cache.Span(256, 1), 1);      // slot 1 kept page 1
  EXPECT_EQ(cache.LoadCount(), 2);
  EXPECT_EQ(*cache.Span(0, 1), 0);        // slot 0 had given way
  // Three loads in all: the head, page 6, and page 0 again.
  EXPECT_EQ(cache.LoadCount(), 3);
}

TEST(DbPageCache, RuntimeHandlesNeedAStore) {
  DbTable t("t");
  t.Int("k").Row({1});
  OpenDb o(DbImageWriter().Add(t).Build());
  ASSERT_TRUE(o.opened);
  DB::Engine* e = o.db.GetEngine();
  // The top bit marks a handle to text, and the store slot is held in the bits from 25 up. None of
  // the handles here leads to a store, so each must give null.
  EXPECT_EQ(e->Span(0x80000000u, 1), nullptr);  // text bit without a slot
  EXPECT_EQ(e->Span(DB::kNoRecord, 1), nullptr);
  EXPECT_EQ(e->Span(1u << 25, 1), nullptr);     // slot 1 holds no store
  // Reading a text through such a handle gives an empty text instead of following it.
  EXPECT_EQ(e->ReadText(0x80000004u), "");
}

TEST(DbOpen, SetSourceChecksTheNewImage) {
  DbTable a("lang");
  a.Int("id").Text("s").Row({1, "english"});
  DbTable b("lang");
  b.Int("id").Text("s").Row({1, "deutsch"}).Row({2, "zwei"});
  OpenDb o(DbImageWriter().Add(a).Build());
  ASSERT_TRUE(o.opened);
  // Taken before the change of source and read again afterwards, to cover rows that outlive the
  // image they came from.
  auto before = o.db.Query("lang").Execute();
  std::vector<uint8_t> other = DbImageWriter().Add(b).Build();
  // The second image may be larger than the first buffer. Resizing can move the vector's memory,
  // so Reconfigure has to follow before the database reads anything.
  o.buffer.resize(other.size() + 64);
  ASSERT_TRUE(o.db.Reconfigure(o.buffer.data(), static_cast<int32_t>(o.buffer.size()), 4096));
  DB::MemorySource next(other.data(), other.size());
  ASSERT_TRUE(o.db.SetSource(&next)) << o.db.Error();
  // Two rows instead of one show that the second image is in use.
  EXPECT_EQ(o.db.Query("lang").Count(), 2);
  EXPECT_EQ(o.db.Query("lang").Where(DB::EqualsCondition("id", 2)).Execute()->GetRow(0).GetString("s"), "zwei");
  (void)before->GetRow(0).GetString("s");  // an older result is still safe to read (sanitizers watch)
  // Twenty bytes keep the start of the image and cut off its tables.
  std::vector<uint8_t> broken(other.begin(), other.begin() + 20);
  DB::MemorySource bad(broken.data(), broken.size());
  EXPECT_FALSE(o.db.SetSource(&bad));
  EXPECT_STRNE(o.db.Error(), "");
  // A refused source leaves the database without tables; it does not fall back to the previous
  // image.
  EXPECT_EQ(o.db.Query("lang").Count(), 0);
  // The local sources are destroyed before the database, so it is pointed back at its own.
  o.db.SetSource(&o.source);
}

TEST(DbQuery, RowsReadTheirOwnDatabase) {
  DbTable a("shared");
  a.Int("id").Text("s").Row({1, "first database"});
  DbTable b("shared");
  b.Int("id").Text("s").Row({1, "second"});
  OpenDb one(DbImageWriter().Add(a).Build());
  OpenDb two(DbImageWriter().Add(b).Build());
  auto rs = one.db.Query("shared").Execute();
  EXPECT_EQ(two.db.Query("shared").Count(), 1);  // the second database is current now
  // The row has to read through the database it came from. Read through the current one, it would
  // return "second".
  EXPECT_EQ(rs->GetRow(0).GetString("s"), "first database");
}

TEST(DbQuery, KeyPruningNeedsNoRowTests) {
  OpenDb o(KeyedImage());
  ASSERT_TRUE(o.opened) << o.db.Error();
  // The counter is global, so it is set to zero before each query that is measured.
  g_rowTests = 0;
  // The rows are sorted by key0, so the condition becomes one range of ten neighbouring rows and
  // no row has to be looked at.
  auto rs = o.db.Query("pairs").Where(CountingEquals("key0", 5)).Execute();
  EXPECT_EQ(rs.GetNumRows(), 10);
  EXPECT_EQ(g_rowTests, 0);
  for (int32_t v : Ints(rs, "key0")) EXPECT_EQ(v, 5);

  g_rowTests = 0;
  // With both keys fixed the range shrinks to a single row, again without a row test.
  rs = o.db.Query("pairs").Where(DB::AndCondition(CountingEquals("key0", 5), CountingEquals("key1", 7))).Execute();
  ASSERT_EQ(rs.GetNumRows(), 1);
  EXPECT_EQ(rs->GetRow(0).GetInt("other"), 57 % 7);
  EXPECT_EQ(g_rowTests, 0);

  g_rowTests = 0;
  rs = o.db.Query("pairs").Where(CountingEquals("key1", 7)).Execute();  // key0 free: every row is tested
  EXPECT_EQ(rs.GetNumRows(), 8);
  // All 8 * 10 rows are tested, because the rows with key1 = 7 are spread over the table.
  EXPECT_EQ(g_rowTests, 80);

  g_rowTests = 0;
  // Each side is a range of its own. They are given as 4 and then 1, so key order in the result
  // comes from the union.
  rs = o.db.Query("pairs").Where(DB::OrCondition(CountingEquals("key0", 4), CountingEquals("key0", 1))).Execute();
  EXPECT_EQ(g_rowTests, 0);
  std::vector<int32_t> keys = Ints(rs, "key0");
  ASSERT_EQ(keys.size(), 20u);
  EXPECT_EQ(keys.front(), 1);  // union in key order
  EXPECT_EQ(keys.back(), 4);

  g_rowTests = 0;
  // One side names a column that is not a key, so there is no range for it and the rows have to be
  // tested.
  rs = o.db.Query("pairs").Where(DB::OrCondition(CountingEquals("key0", 1), CountingEquals("other", 4))).Execute();
  EXPECT_GT(g_rowTests, 0);
  // The ten rows with key0 = 1, plus the nine others whose value modulo 7 is 4, make 19. A row
  // that meets both sides counts once.
  int expected = 0;
  for (int a = 0; a < 8; ++a)
    for (int b = 0; b < 10; ++b) expected += (a == 1 || (a * 10 + b) % 7 == 4);
  EXPECT_EQ(rs.GetNumRows(), expected);
}

// Each case pairs a condition with a plain function that states the same rule, and the function is
// run over all 80 key pairs. Ranges that are cut too narrow or too wide show up as a difference.
TEST(DbQuery, ComparisonsMatchABruteForceScan) {
  OpenDb o(KeyedImage());
  ASSERT_TRUE(o.opened);
  struct Case {
    const char* name;
    // Owned by the case and deleted at the end of its turn in the loop.
    DB::Condition* condition;
    bool (*test)(int a, int b, int other);
  };
  Case cases[] = {
      {"ne key0", new DB::NotEqualsCondition("key0", 3), [](int a, int, int) { return a != 3; }},
      {"gt key0", new DB::GreaterCondition("key0", 5), [](int a, int, int) { return a > 5; }},
      {"ge key0", new DB::GreaterEqualCondition("key0", 5), [](int a, int, int) { return a >= 5; }},
      {"lt key0", new DB::LessCondition("key0", 2), [](int a, int, int) { return a < 2; }},
      {"le key0", new DB::LessEqualCondition("key0", 2), [](int a, int, int) { return a <= 2; }},
      {"eq absent", new DB::EqualsCondition("key0", 99), [](int, int, int) { return false; }},
      {"key0 and key1 range",
       new DB::AndCondition(DB::EqualsCondition("key0", 2), DB::GreaterCondition("key1", 6)),
       [](int a, int b, int) { return a == 2 && b > 6; }},
      {"ne key1 after eq key0",
       new DB::AndCondition(DB::EqualsCondition("key0", 6), DB::NotEqualsCondition("key1", 0)),
       [](int a, int b, int) { return a == 6 && b != 0; }},
      // An Or whose sides cannot both be ranges must keep every part of both sides for the row test.
      {"or of and with key",
       new DB::OrCondition(DB::AndCondition(DB::EqualsCondition("key0", 1), DB::EqualsCondition("other", 3)),
                           DB::EqualsCondition("key0", 4)),
       [](int a, int, int o) { return (a == 1 && o == 3) || a == 4; }},
      {"and of ors",
       new DB::AndCondition(DB::OrCondition(DB::EqualsCondition("key0", 1), DB::EqualsCondition("key0", 7)),
                            DB::LessCondition("other", 3)),
       [](int a, int, int o) { return (a == 1 || a == 7) && o < 3; }},
      {"null children", new DB::AndCondition(nullptr, nullptr), [](int, int, int) { return true; }},
  };
  for (Case& c : cases) {
    auto rs = o.db.Query("pairs").Where(*c.condition).Execute();
    std::vector<std::pair<int, int>> got, want;
    for (int32_t i = 0; i < rs.GetNumRows(); ++i)
      got.push_back({rs->GetRow(i).GetInt("key0"), rs->GetRow(i).GetInt("key1")});
    // The loops run in key order, so comparing the vectors checks the order of the rows as well as
    // their number.
    for (int a = 0; a < 8; ++a)
      for (int b = 0; b < 10; ++b)
        if (c.test(a, b, (a * 10 + b) % 7)) want.push_back({a, b});
    EXPECT_EQ(got, want) << c.name;
    // Counting must agree with executing, also where no rows are fetched.
    EXPECT_EQ(o.db.Query("pairs").Where(*c.condition).Count(), static_cast<int32_t>(want.size())) << c.name;
    delete c.condition;
  }
}

TEST(DbRanges, NarrowingAndNormalizing) {
  DbTable t("run");
  t.Int("k");
  // After sorting, rows 0 to 4 hold 1, rows 5 to 1004 hold 5 and rows 1005 to 1009 hold 9. The
  // long run of equal keys makes a search find both ends of the run, not just a match inside it.
  for (int i = 0; i < 1000; ++i) t.Row({5});
  for (int i = 0; i < 10; ++i) t.Row({i < 5 ? 1 : 9});
  OpenDb o(DbImageWriter().Add(t).Build());
  ASSERT_TRUE(o.opened);
  // The range list is used without a query here, so the engine whose keys it reads has to be made
  // current by hand.
  o.db.GetEngine()->MakeCurrent();
  const DB::TableInfo* info = o.db.GetEngine()->FindTable("run");
  DB::RangeList l;
  l.InitFromTable(info);
  // Key column 0, value 5. Ranges include their begin and exclude their end, so 5 to 1005 covers
  // the thousand rows.
  l.NarrowEqual({0, 5});
  ASSERT_EQ(l.Count(), 1);
  EXPECT_EQ(l.At(0).begin, 5);
  EXPECT_EQ(l.At(0).end, 1005);
  DB::RangeList absent;
  absent.InitFromTable(info);
  // The value 7 would stand between the fives and the nines, so both ends are 1005.
  absent.NarrowEqual({0, 7});  // the empty range sits at the insertion point
  ASSERT_EQ(absent.Count(), 1);
  EXPECT_EQ(absent.At(0).begin, 1005);
  EXPECT_EQ(absent.At(0).end, 1005);
  EXPECT_EQ(absent.RecordAt(0), DB::kNoRecord);
  DB::RangeList all5 = l;
  all5.NarrowNotEqual({0, 5});  // two empty ranges; the trailing one stays
  ASSERT_EQ(all5.Count(), 1);
  EXPECT_EQ(all5.Total(), 0);
  EXPECT_EQ(all5.At(0).begin, 1005);

  struct UnionCase {
    int a0, a1, b0, b1;
    std::vector<std::pair<int, int>> want;
  } unions[] = {{0, 5, 3, 9, {{0, 9}}}, {0, 5, 5, 9, {{0, 9}}}, {0, 5, 6, 9, {{0, 5}, {6, 9}}}, {6, 9, 0, 5, {{0, 5}, {6, 9}}}};
  // Covers ranges that overlap, that touch, that leave a gap, and the gap again with the sides
  // swapped. Ends are exclusive, so 0-5 and 5-9 join to 0-9, while 0-5 and 6-9 leave out row 5 and
  // stay apart.
  for (const auto& u : unions) {
    DB::RangeList a, b;
    a.InitFromTable(info);
    b.InitFromTable(info);
    // No key is below -100, so this empties the list, and Append can then put in exactly the range
    // the case needs.
    a.NarrowLess({0, -100});
    a.Append(u.a0, u.a1);
    b.NarrowLess({0, -100});
    b.Append(u.b0, u.b1);
    a.Union(b);
    std::vector<std::pair<int, int>> got;
    for (int i = 0; i < a.Count(); ++i) got.push_back({a.At(i).begin, a.At(i).end});
    EXPECT_EQ(got, u.want);
  }
  // Many ranges: growth past the inline storage and a sort of more than eight.
  DB::RangeList many;
  many.InitFromTable(info);
  many.NarrowLess({0, -100});
  // Added from the highest to the lowest, so that Normalize has real sorting to do. The gaps of
  // five rows keep the ranges from merging.
  for (int i = 30; i >= 0; --i) many.Append(i * 10, i * 10 + 5);
  many.Normalize();
  ASSERT_EQ(many.Count(), 31);
  for (int i = 0; i < 31; ++i) EXPECT_EQ(many.At(i).begin, i * 10);
  EXPECT_EQ(many.Total(), 31 * 5);
  // The last valid index is 154, so the total itself is already outside and gives no record.
  EXPECT_EQ(many.RecordAt(many.Total()), DB::kNoRecord);
}

TEST(DbQuery, JoinsWithNoneOneAndTwoMatches) {
  DbTable players("players");
  players.Int("playerid").Int("teamid").Text("name");
  players.Row({1, 10, "ann"}).Row({2, 20, "bob"}).Row({3, 30, "cid"});
  DbTable teams("teams");
  teams.Int("teamid").Text("name").Int("x");
  teams.Row({10, "ten", 0}).Row({30, "thirty", 0}).Row({30, "thirty again", 0});
  // "x" is a key column of "teams" that players lack: teams would never match; use a table without it.
  DbTable clubs("clubs");
  clubs.Int("teamid").Text("clubname").Float("rating");
  // Team 10 has one club, team 20 none and team 30 two, one case for each of the three players.
  clubs.Row({10, "club ten", 1.5}).Row({30, "club thirty", 2.5}).Row({30, "club thirty b", 3.5});
  OpenDb o(DbImageWriter().Add(players).Add(teams).Add(clubs).Build());
  ASSERT_TRUE(o.opened) << o.db.Error();

  auto inner = o.db.Query("players").Join("clubs").Execute();
  ASSERT_EQ(inner.GetNumRows(), 1);  // 0 matches and 2 matches both drop the row
  DB::Row r = inner->GetRow(0);
  EXPECT_EQ(r.GetInt("playerid"), 1);
  EXPECT_EQ(r.GetString("clubname"), "club ten");
  EXPECT_EQ(r.GetString("name"), "ann");  // read from the first table of the row that has it

  auto optional = o.db.Query("players").JoinOptional("clubs").Execute();
  // An optional join keeps all three players, whatever the number of matches.
  ASSERT_EQ(optional.GetNumRows(), 3);
  EXPECT_FALSE(optional->GetRow(0).IsNull("clubname"));
  EXPECT_TRUE(optional->GetRow(1).IsNull("clubname"));
  // Two matches count as none: the row is left without a club instead of taking one of the two.
  EXPECT_TRUE(optional->GetRow(2).IsNull("clubname"));
  EXPECT_EQ(optional->GetRow(1).GetString("clubname"), "");
  EXPECT_EQ(optional->GetRow(1).GetFloat("rating"), 0.0f);
  // The column belongs to a table of the row even though there is no record; IsNull is what
  // reports the lack of a value.
  EXPECT_TRUE(optional->GetRow(1).HasColumn("clubname"));
  EXPECT_EQ(o.db.Query("players").JoinOptional("clubs").Count(), 3);  // optional joins never change a count

  // A joined key column the first table lacks, and a table the file does not hold: no match.
  EXPECT_EQ(o.db.Query("players").Join("teams").Count(), 0);
  // An inner join with an unknown table matches nothing, while an optional one leaves the players
  // as they are.
  EXPECT_EQ(o.db.Query("players").Join("nosuchtable").Count(), 0);
  EXPECT_EQ(o.db.Query("players").JoinOptional("nosuchtable").Count(), 3);
  EXPECT_EQ(o.db.Query("nosuchtable").Count(), 0);
  EXPECT_EQ(o.db.Query("nosuchtable").Execute().GetNumRows(), 0);

  // Iteration moves by the tables of a row.
  auto joined = o.db.Query("players").JoinOptional("clubs").Execute();
  std::vector<int32_t> ids;
  for (auto it = joined.Begin(); it != joined.End(); ++it) ids.push_back(it->GetInt("playerid"));
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3}));
}

TEST(DbQuery, StoresShadowFileRecordsAndCountShortcut) {
  DbTable t("teamwrite");
  t.Int("teamid").Int("value");
  for (int i = 0; i < 20; ++i) t.Row({i, i * 2});
  OpenDb o(DbImageWriter().Add(t).Build());
  ASSERT_TRUE(o.opened);
  EXPECT_EQ(o.db.Query("teamwrite").Count(), 20);
  // With false as the last argument the store starts with a copy of the file's rows; with true,
  // further down, it starts empty.
  DB::StorePair copy = o.db.GetEngine()->CreateTableStore("teamwrite", 1, 5, 0, false);
  ASSERT_NE(copy.store, nullptr);
  o.db.AttachStore(copy);
  // Gives back the reference that came with the new store. The queries below still use the store,
  // through the reference the database holds.
  copy.store->Release();
  // Every file record is taken over: a query sees each row once, from the store.
  EXPECT_EQ(o.db.Query("teamwrite").Count(), 20);
  auto rs = o.db.Query("teamwrite").Where(DB::GreaterEqualCondition("teamid", 15)).Execute();
  ASSERT_EQ(rs.GetNumRows(), 5);
  // Shows that the row comes from the store. The values alone could not tell, since the copy
  // equals the file.
  EXPECT_TRUE(DB::IsRuntimeHandle(rs->GetRow(0).RecordHandle(0)));
  EXPECT_EQ(rs->GetRow(4).GetInt("value"), 38);
  // Two store rows deleted: the file records stay shadowed.
  DB::TableStore* store = o.db.GetTableStore("teamwrite");
  ASSERT_NE(store, nullptr);
  // Removes teams 18 and 19 from the store. If their file records were no longer hidden, the count
  // would go back to 20.
  o.db.Query("teamwrite").Where(DB::GreaterEqualCondition("teamid", 18)).Delete();
  EXPECT_EQ(o.db.Query("teamwrite").Count(), 18);
  // Adding a condition that holds for every row checks the count by another route than the plain
  // one above.
  EXPECT_EQ(o.db.Query("teamwrite").Where(DB::GreaterEqualCondition("value", 0)).Count(), 18);
  // GetTableStore handed out a reference of its own, which has to be returned.
  store->Release();

  OpenDb e(DbImageWriter().Add(t).Build());
  DB::StorePair empty = e.db.GetEngine()->CreateTableStore("teamwrite", 1, 5, 0, true);
  ASSERT_NE(empty.store, nullptr);
  // Hides file record 3 without putting a row in its place, so 20 - 1 + 0 = 19 rows remain.
  empty.store->SetShadowed(3);
  e.db.AttachStore(empty);
  empty.store->Release();
  EXPECT_EQ(e.db.Query("teamwrite").Count(), 19);
  EXPECT_EQ(e.db.Query("teamwrite").Where(DB::EqualsCondition("teamid", 3)).Count(), 0);
}

namespace {
// A provider of computed columns that counts how often the two number functions are asked.
// "_double" is twice the row's "value", "_sync_task" is always 1, and other names give 0.
class SyncTask : public DB::ComputedColumns {
 public:
  int32_t GetInt(const char* name, const DB::Row& row) override {
    ++calls;
    return strcmp(name, "_double") == 0 ? row.GetInt("value") * 2 : 0;
  }
  float GetFloat(const char* name, const DB::Row&) override {
    ++calls;
    return strcmp(name, "_sync_task") == 0 ? 1.0f : 0.0f;
  }
  DB::Text GetText(const char*, const DB::Row&) override { return "computed"; }
  int calls = 0;
};
}  // namespace

TEST(DbQuery, ComputedColumnsAreTestedForEveryRow) {
  DbTable t("things");
  t.Int("_double").Int("value");  // a stored "_" column is never consulted
  // The stored "_double" holds 0 to 5 and "value" runs from 10 down to 5, so a result shows
  // whether the stored or the computed number was used.
  for (int i = 0; i < 6; ++i) t.Row({i, 10 - i});
  OpenDb o(DbImageWriter().Add(t).Build());
  ASSERT_TRUE(o.opened);
  SyncTask computed;
  DB::SetComputedColumns(&computed);
  EXPECT_EQ(o.db.Query("things").Where(DB::FloatNotEqualsCondition("_sync_task", 0.0f)).Count(), 6);
  // One call for each row: the condition must not be answered once and reused, because a computed
  // column may have effects of its own.
  EXPECT_EQ(computed.calls, 6);
  auto rs = o.db.Query("things").Where(DB::GreaterCondition("_double", 14)).Execute();
  // The doubled values are 20, 18, 16, 14, 12 and 10; 14 itself is not greater than 14, which
  // leaves three rows.
  EXPECT_EQ(Ints(rs, "value"), (std::vector<int32_t>{10, 9, 8}));
  EXPECT_EQ(rs->GetRow(0).GetInt("_double"), 20);
  EXPECT_EQ(rs->GetRow(0).GetString("_x"), "computed");
  EXPECT_EQ(o.db.Query("things").Where(DB::FloatNotEqualsCondition("_sync_task", 1.0f)).Count(), 0);
  // The provider is a local object, so it has to be taken out before the test ends.
  DB::SetComputedColumns(nullptr);
  EXPECT_EQ(rs->GetRow(0).GetInt("_double"), 0);
  // The number is compared as text, and one row holds 7.
  EXPECT_EQ(o.db.Query("things").Where(DB::StringEqualsCondition("value", "7")).Count(), 1);
}

TEST(DbResult, WeightedSorts) {
  DbTable t("squad");
  t.Int("id").Int("position").Int("rating");
  // Positions repeat and neither column is in order, so both sort keys have an effect.
  const int pos[] = {3, 1, 2, 1, 3, 0, 2, 1, 0, 3, 2};
  const int rating[] = {50, 70, 60, 80, 55, 90, 65, 75, 85, 45, 60};
  for (int i = 0; i < 11; ++i) t.Row({i, pos[i], rating[i]});
  OpenDb o(DbImageWriter().Add(t).Build());
  ASSERT_TRUE(o.opened);
  auto rs = o.db.Query("squad").Execute();
  rs->SortBy("position");
  std::vector<int32_t> p = Ints(rs, "position");
  EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
  // Position ascending, then rating descending within a position. The key without a name is
  // skipped and must not disturb the one after it.
  DB::ResultSet::SortKey keys[] = {{"position", 1}, {nullptr, 1}, {"rating", -1}};
  rs->Sort(keys, 3);
  std::vector<std::pair<int, int>> got;
  for (int32_t i = 0; i < rs.GetNumRows(); ++i) got.push_back({rs->GetRow(i).GetInt("position"), rs->GetRow(i).GetInt("rating")});
  std::vector<std::pair<int, int>> want = {{0, 90}, {0, 85}, {1, 80}, {1, 75}, {1, 70}, {2, 65},
                                           {2, 60}, {2, 60}, {3, 55}, {3, 50}, {3, 45}};
  EXPECT_EQ(got, want);
  // Nine entries exercise the partition step; larger inputs too.
  auto nine = o.db.Query("squad").Where(DB::LessCondition("id", 9)).Execute();
  ASSERT_EQ(nine.GetNumRows(), 9);
  DB::ResultSet::SortKey byRating[] = {{"rating", -1}};
  nine->Sort(byRating, 1);
  std::vector<int32_t> r = Ints(nine, "rating");
  // Sorted when read backwards means descending.
  EXPECT_TRUE(std::is_sorted(r.rbegin(), r.rend()));
  // Results with one row and with no row are the smallest inputs and must come through the sort
  // unchanged.
  auto one = o.db.Query("squad").Where(DB::EqualsCondition("id", 4)).Execute();
  one->SortBy("rating");
  EXPECT_EQ(Ints(one, "id"), (std::vector<int32_t>{4}));
  auto none = o.db.Query("squad").Where(DB::EqualsCondition("id", 40)).Execute();
  none->SortBy("rating");
  EXPECT_EQ(none.GetNumRows(), 0);
}

TEST(DbRow, NumberTexts) {
  // INT32_MIN is included because its positive counterpart does not fit in 32 bits, so simply
  // turning the sign before writing the digits would fail.
  const std::pair<int32_t, const char*> ints[] = {{0, "0"}, {7, "7"}, {-42, "-42"}, {INT32_MAX, "2147483647"},
                                                  {INT32_MIN, "-2147483648"}};
  for (auto [v, s] : ints) EXPECT_EQ(DB::IntToText(v), s);
  // The texts pin down the format: a fraction ends at its last digit that is not zero, 3.0 keeps
  // nine zeros, and large values are written out in full without an exponent. The last one shows
  // the exact value of the float nearest to -1e30.
  const std::pair<float, const char*> floats[] = {{2.5f, "2.5"}, {0.05f, "0.05"}, {3.0f, "3.000000000"},
                                                  {-1.5f, "-1.5"}, {-0.5f, "-0.5"}, {3e9f, "3000000000"},
                                                  {-1e30f, "-1000000015047466219876688855040"}};
  for (auto [v, s] : floats) EXPECT_EQ(DB::FloatToText(v), s) << v;
  EXPECT_EQ(DB::FloatToText(__builtin_nanf("")), "nan");
  EXPECT_EQ(DB::FloatToText(__builtin_inff()), "inf");
}

// Texts outgrow their inline bytes while the source is their own text, and moves leave the source empty.
TEST(DbText, OwnTextAsSourceAndMoves) {
  DB::Text t("abcdefghij");
  t.Append(t.c_str(), t.size());  // 20 bytes, still inline
  t.Append(t.c_str(), t.size());  // 40 bytes: grows out of the inline room while reading itself
  EXPECT_EQ(t, "abcdefghijabcdefghijabcdefghijabcdefghij");
  // The source is the text's own bytes 30 to 34, the start of the fourth copy. They have to be
  // moved before they are overwritten or given up.
  t.Assign(t.c_str() + 30, 5);
  EXPECT_EQ(t, "abcde");
  t.Append('!');
  EXPECT_EQ(t, "abcde!");

  // A hundred characters are more than the inline room holds, so the moves below hand over a heap
  // block.
  std::string longText(100, 'x');
  DB::Text heap(longText.c_str());
  DB::Text small("s");
  DB::Text moved(std::move(heap));
  EXPECT_EQ(moved.c_str(), longText);
  EXPECT_TRUE(heap.empty());
  small = std::move(moved);
  EXPECT_EQ(small.c_str(), longText);
  EXPECT_TRUE(moved.empty());
  // A copy has to own its bytes: clearing the source on the next line must leave it unchanged.
  moved = small;
  small.Clear();
  EXPECT_EQ(moved.c_str(), longText);
  EXPECT_EQ(small, "");
  EXPECT_EQ(DB::Text(nullptr), "");
  // The length limits what is taken, even though the source goes on.
  EXPECT_EQ(DB::Text("abc", 2), "ab");
}

TEST(DbRow, SettersWritePackedFieldsClamped) {
  DbTable t("set");
  // "p" spans 15 and needs four bits, "q" needs one. The three columns before them take 12 bytes,
  // so both share byte 12.
  t.Int("id").Float("f").Text("s").Packed("p", 5, 20).Packed("q", 0, 1);
  t.Row({1, 0.0, "a", 5, 1});
  OpenDb o(DbImageWriter().Add(t).Build());
  ASSERT_TRUE(o.opened);
  DB::Engine* e = o.db.GetEngine();
  e->MakeCurrent();
  const DB::TableInfo* info = e->FindTable("set");
  std::vector<uint8_t> record(info->recordSize, 0);
  uint8_t variable[16] = {};
  struct Case {
    int32_t value;
    uint32_t stored;
  } cases[] = {{3, 0}, {5, 0}, {12, 7}, {20, 15}, {21, 15}};
  // The value is limited to 5 to 20 first and then stored as the distance from 5: 12 gives 7,
  // while 21 is cut to 20 and gives 15, the same as 20.
  for (const Case& c : cases) {
    DB::IntFieldSetter setter("p", c.value);
    // Bind looks the column up in the table header and has to come before Write, which relies on
    // the position found there.
    setter.Bind(info->headerHandle, DB::kNoRecord);
    setter.Write(record.data(), nullptr, DB::kNoRecord);
    EXPECT_EQ(DB::ReadPackedBits(record.data() + 12, 0, 4), c.stored) << c.value;
  }
  DB::IntFieldSetter q("q", 1);
  q.Bind(info->headerHandle, DB::kNoRecord);
  q.Write(record.data(), nullptr, DB::kNoRecord);
  // The last case left 15 in the four bits of "p", and writing "q" must not change them: 1111 1
  // 000 is 0xF8.
  EXPECT_EQ(record[12], 0xF8);  // p = 15 in bits 0..3, q = 1 at bit 4
  DB::StringFieldSetter s("s", "hey");
  s.Bind(info->headerHandle, DB::kNoRecord);
  // Two bytes of length and three characters, with no closing zero.
  EXPECT_EQ(s.VariableBytes(), 5);
  // The record gets this handle while the text goes to the variable area: the top bit marks text,
  // and the slot bits hold 2.
  s.Write(record.data(), variable, 0x80000000u | (2u << 25));
  EXPECT_EQ(memcmp(variable, "\x03\x00hey", 5), 0);
  DB::IntFieldSetter absent("nothere", 5);
  absent.Bind(info->headerHandle, DB::kNoRecord);
  // A setter for a column the table does not have stays unbound instead of raising an error.
  EXPECT_FALSE(absent.IsBound());
  std::unique_ptr<DB::FieldSetter> clone(s.Clone());
  EXPECT_EQ(clone->Name(), "s");
}

TEST(DbOpen, BadImagesAreRefused) {
  DbTable t("good");
  t.Int("id").Text("name").Packed("p", 0, 7);
  t.Row({1, "one", 3}).Row({2, "two", 4});
  // The one sound image; each case below changes a copy of it.
  const std::vector<uint8_t> good = DbImageWriter().Add(t).Build();
  {
    OpenDb ok(good);
    // Without this check the refusals below would prove nothing, as an image that was already bad
    // would pass them all.
    ASSERT_TRUE(ok.opened) << ok.db.Error();
  }
  // Copying with memcpy allows offsets that are not a multiple of four, which a cast pointer would
  // not.
  auto put = [](std::vector<uint8_t>& b, uint32_t at, uint32_t v) { memcpy(&b[at], &v, 4); };
  auto get = [](const std::vector<uint8_t>& b, uint32_t at) {
    uint32_t v;
    memcpy(&v, &b[at], 4);
    return v;
  };
  // The offset of the only table is stored at byte 16, and the table keeps the offset of its
  // header 4 bytes in. The cases below find their targets from these two.
  const uint32_t table = get(good, 16);
  const uint32_t header = get(good, table + 4);
  // Each case breaks one rule of the format. "keys out of order", for example, writes 5 over the
  // first id, which then stands ahead of 2.
  struct Mutation {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> apply;
  } mutations[] = {
      {"too small", [](auto& b) { b.resize(12); }},
      {"hash outside", [&](auto& b) { put(b, 12, 0x100000); }},
      {"hash size huge", [&](auto& b) { put(b, get(b, 12) + 8, 0x40000000); }},
      {"table outside", [&](auto& b) { put(b, 16, static_cast<uint32_t>(b.size())); }},
      {"table misaligned", [&](auto& b) { put(b, 16, table + 2); }},
      {"negative count", [&](auto& b) { put(b, table, 0xFFFFFFFF); }},
      {"count past end", [&](auto& b) { put(b, table, 1000); }},
      {"header outside", [&](auto& b) { put(b, table + 4, 0x01000000); }},
      {"record size too small", [&](auto& b) { put(b, header + 8, 4); }},
      {"record size odd", [&](auto& b) { put(b, header + 8, 13); }},
      {"column counts overflow", [&](auto& b) { put(b, header + 12, 0x7FFFFFFF); }},
      {"packed max below min", [&](auto& b) { put(b, header + 32, 0xFFFFFFFF); }},
      {"name text outside", [&](auto& b) { put(b, header, 0x00FFFFFF); }},
      {"record text outside", [&](auto& b) { put(b, table + 8 + 4, 0x00FFFFF0); }},
      {"record runtime text", [&](auto& b) { put(b, table + 8 + 4, 0x82000000); }},
      {"keys out of order", [&](auto& b) { put(b, table + 8, 5); }},
      {"column hash wrong", [&](auto& b) { put(b, get(b, header + 4), get(b, get(b, header + 4)) + 1); }},
      {"table hash wrong",
       [&](auto& b) {
         uint32_t hash = get(b, 12);
         // Puts the same value into each entry of the hash, so that looking up the table's name no
         // longer leads to the table.
         for (uint32_t i = 0; i < get(b, hash + 8); ++i) put(b, hash + 12 + 4 * i, 5);
       }},
      {"truncated", [](auto& b) { b.resize(b.size() - 4); }},
  };
  for (const auto& m : mutations) {
    // A fresh copy for each case, so that a refusal is caused by that one change.
    std::vector<uint8_t> bad = good;
    m.apply(bad);
    OpenDb o(bad);
    EXPECT_FALSE(o.opened) << m.name;
    EXPECT_STRNE(o.db.Error(), "") << m.name;
    // After a refusal the database still has to answer queries, with no rows.
    EXPECT_EQ(o.db.Query("good").Count(), 0) << m.name;
  }
  // Unsorted records from the writer are refused as well.
  DbTable u("unsorted");
  // The writer normally sorts the rows; with sorting off, 3 comes before 1. Ranges are found by
  // searching sorted keys, so such a table would give wrong results.
  u.Int("k").Row({3}).Row({1});
  OpenDb unsorted(DbImageWriter().SortRows(false).Add(u).Build());
  EXPECT_FALSE(unsorted.opened);
  EXPECT_NE(std::string(unsorted.db.Error()).find("key order"), std::string::npos);
}

TEST(DbOpen, FromAFile) {
  DbTable t("filetable");
  t.Int("id").Text("s");
  for (int i = 0; i < 100; ++i) t.Row({i, "row" + std::to_string(i)});
  auto image = DbImageWriter().Add(t).Build();
  // The environment can name a directory for temporary files; otherwise /tmp is used.
  const char* root = getenv("ZEVO_TEST_TMP");
  std::string dir = std::string(root ? root : "/tmp") + "/dbXXXXXX";
  // mkdtemp creates only the last part of the path, so the directory above it has to exist first.
  std::filesystem::create_directories(root ? root : "/tmp");
  // The six X characters are replaced in place, so dir holds the real name afterwards and needs
  // writable memory.
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  std::string path = dir + "/zevo.db";
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(image.data(), 1, image.size(), f);
  // Closing writes out what is still buffered; the source opened below reads the file from the
  // disk.
  fclose(f);
  DB::DiskFileSource source;
  DB::Text error;
  ASSERT_TRUE(source.Open(path.c_str(), &error)) << error.c_str();
  // Four pages of 256 bytes, so the rows are read from the file in parts.
  std::vector<uint8_t> buffer(1024);
  DB::HeapAllocator allocator;
  DB::Interface db;
  ASSERT_TRUE(db.Create(&source, &allocator, buffer.data(), 1024, 256, false)) << db.Error();
  EXPECT_EQ(db.Query("filetable").Where(DB::EqualsCondition("id", 77)).Execute()->GetRow(0).GetString("s"), "row77");
  // The database lets go of the source before the directory is removed.
  db.Release();
  DB::DiskFileSource missing;
  EXPECT_FALSE(missing.Open((dir + "/nothere.db").c_str(), &error));
  // The error has to name the file, so that a wrong path can be recognised from the message.
  EXPECT_NE(std::string(error.c_str()).find("nothere.db"), std::string::npos);
  std::filesystem::remove_all(dir);
}
