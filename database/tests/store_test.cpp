// Run-time table stores: copy-on-write updates, inserts with their keys, deletes, texts and save images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "database/query.h"
#include "database/source.h"
#include "database/store.h"
#include "testkit/db_writer.h"

using testkit::DbImageWriter;
using testkit::DbTable;

namespace {

struct StoreDb {
  std::vector<uint8_t> image;
  std::vector<uint8_t> buffer;
  DB::MemorySource source{nullptr, 0};
  DB::HeapAllocator allocator;
  DB::Interface db;
  DB::TableStore* store = nullptr;

  StoreDb(const DbTable& table, int32_t extraRows, int32_t textBytes, bool startEmpty, bool growable = false)
      : image(DbImageWriter().Add(table).Build()) {
    source = DB::MemorySource(image.data(), image.size());
    buffer.resize(image.size() + 16);
    EXPECT_TRUE(db.Create(&source, &allocator, buffer.data(), static_cast<int32_t>(buffer.size()), 4096, true));
    DB::StorePair pair = db.GetEngine()->CreateTableStore(table.Name().c_str(), 1, extraRows, textBytes, startEmpty);
    EXPECT_NE(pair.store, nullptr);
    db.AttachStore(pair);
    store = pair.store;  // the engine's slot keeps it alive
    store->growable = growable;
    store->Release();
  }

  std::vector<int32_t> Column(const char* table, const char* column) {
    std::vector<int32_t> out;
    auto rs = db.Query(table).Execute();
    for (int32_t i = 0; i < rs.GetNumRows(); ++i) out.push_back(rs->GetRow(i).GetInt(column));
    return out;
  }
  std::vector<int32_t> StoreColumn(int32_t column) {
    std::vector<int32_t> out;
    for (int32_t slot = store->FirstRow(); slot >= 0; slot = store->NextRow(slot)) {
      int32_t v;
      memcpy(&v, store->RowAddress(slot) + 4 * column, 4);
      out.push_back(v);
    }
    return out;
  }
  std::vector<uint8_t> Saved() {
    std::vector<uint8_t> out(store->SaveSize(), 0xEE);
    EXPECT_EQ(store->Save(out.data(), static_cast<uint32_t>(out.size())), out.size());
    return out;
  }
};

// "teams": key teamid, a value and a name.
DbTable Teams(int count, int step = 1) {
  DbTable t("teams");
  t.Int("teamid").Int("value").Text("name");
  for (int i = 0; i < count; ++i) t.Row({i * step, i * 10, "team" + std::to_string(i)});
  return t;
}

// Counts its applications through the text it writes.
DB::StringFieldSetter Name(const char* text) { return DB::StringFieldSetter("name", text); }

}  // namespace

TEST(DbStore, CopyStoreShadowsAndUpdatesCopyOnce) {
  StoreDb copy(Teams(6), 2, 0, false);
  EXPECT_EQ(copy.store->RowCount(), 6);
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(copy.store->IsShadowed(i));
  EXPECT_EQ(copy.Column("teams", "teamid"), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));

  // Start-empty store: the update copies the file record once, the copy takes each assignment once
  // (one text in the buffer), and the file record is hidden from then on.
  StoreDb empty(Teams(6), 6, 64, true);
  EXPECT_TRUE(empty.db.Query("teams")
                  .Where(DB::EqualsCondition("teamid", 3))
                  .Update(DB::IntFieldSetter("value", 99), Name("renamed")));
  EXPECT_EQ(empty.store->RowCount(), 1);
  EXPECT_TRUE(empty.store->IsShadowed(3));
  EXPECT_EQ(empty.store->texts.size, 12u);  // {7, "renamed"} padded to 4
  EXPECT_EQ(empty.db.Query("teams").Count(), 6);
  auto rs = empty.db.Query("teams").Where(DB::EqualsCondition("teamid", 3)).Execute();
  ASSERT_EQ(rs.GetNumRows(), 1);
  EXPECT_TRUE(DB::IsRuntimeHandle(rs->GetRow(0).RecordHandle(0)));
  EXPECT_EQ(rs->GetRow(0).GetInt("value"), 99);
  EXPECT_STREQ(rs->GetRow(0).GetString("name").c_str(), "renamed");
  // A second update finds the store row and assigns in place.
  empty.db.Query("teams").Where(DB::EqualsCondition("teamid", 3)).Update(DB::IntFieldSetter("value", 7));
  EXPECT_EQ(empty.store->RowCount(), 1);
  EXPECT_EQ(empty.db.Query("teams").Where(DB::EqualsCondition("value", 7)).Count(), 1);
  // Updating every row copies the other five, each once, in key order.
  empty.db.Query("teams").Update(DB::IntFieldSetter("value", 1));
  EXPECT_EQ(empty.store->RowCount(), 6);
  EXPECT_EQ(empty.StoreColumn(0), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(empty.Column("teams", "value"), (std::vector<int32_t>{1, 1, 1, 1, 1, 1}));
}

TEST(DbStore, InsertKeysAndPositions) {
  // Equal keys: the new row goes before the existing ones.
  StoreDb copy(Teams(4), 3, 0, false);
  DB::RowKey key("teamid", 2);
  EXPECT_TRUE(copy.db.BeginInsert(key).Into("teams").Set(DB::IntFieldSetter("value", -5)));
  EXPECT_EQ(copy.StoreColumn(0), (std::vector<int32_t>{0, 1, 2, 2, 3}));
  EXPECT_EQ(copy.StoreColumn(1), (std::vector<int32_t>{0, 10, -5, 20, 30}));

  // Key 0 unset: one past the larger of the last file record (17) and the last store row (23).
  DbTable t("teams");
  t.Int("teamid").Int("value").Text("name");
  t.Row({5, 0, "a"}).Row({17, 0, "b"});
  StoreDb empty(t, 4, 0, true);
  EXPECT_TRUE(empty.db.BeginInsert(DB::RowKey("teamid", 23)).Into("teams").Set());
  DB::RowKey automatic;
  DB::RowInserter inserter = empty.db.BeginInsert(automatic).Into("teams");
  EXPECT_TRUE(inserter.Set(DB::IntFieldSetter("value", 1)));
  EXPECT_EQ(empty.StoreColumn(0), (std::vector<int32_t>{23, 24}));
  // Finish after Set inserts nothing more; Finish alone inserts a row with no setters.
  EXPECT_TRUE(inserter.Finish());
  EXPECT_EQ(empty.store->RowCount(), 2);
  DB::RowInserter plain = empty.db.BeginInsert(automatic).Into("teams");
  EXPECT_TRUE(plain.Finish());
  EXPECT_EQ(empty.StoreColumn(0), (std::vector<int32_t>{23, 24, 25}));

  // Two keys in an empty table and store: with none set they start at 0 and the first one counts on;
  // with the first set, the second follows the rows of that first key and the set key is kept.
  DbTable pairs("pairs");
  pairs.Int("a").Int("b").Float("v");
  pairs.Row({3, 4, 0.5});
  StoreDb two(pairs, 6, 0, true);
  DB::RowKey none;
  EXPECT_TRUE(two.db.BeginInsert(none).Into("pairs").Set());  // follows the file's (3, 4)
  DB::RowKey first("a", 3);
  EXPECT_TRUE(two.db.BeginInsert(first).Into("pairs").Set());
  DB::RowKey fresh("a", 9);
  EXPECT_TRUE(two.db.BeginInsert(fresh).Into("pairs").Set());
  EXPECT_TRUE(two.db.BeginInsert(fresh).Into("pairs").Set());
  EXPECT_EQ(two.StoreColumn(0), (std::vector<int32_t>{3, 4, 9, 9}));
  EXPECT_EQ(two.StoreColumn(1), (std::vector<int32_t>{5, 0, 0, 1}));
  // A table without a store takes no inserts.
  EXPECT_FALSE(two.db.BeginInsert(none).Into("nosuchtable").Set());
}

TEST(DbStore, FullStoresRefuseQuietly) {
  StoreDb full(Teams(3), 1, 8, true);
  EXPECT_TRUE(full.db.BeginInsert(DB::RowKey("teamid", 10)).Into("teams").Set(Name("ab")));
  EXPECT_FALSE(full.db.BeginInsert(DB::RowKey("teamid", 11)).Into("teams").Set());
  EXPECT_EQ(full.store->RowCount(), 1);
  // The copy-on-write of a file record is skipped: the file record stays as it was and visible.
  full.db.Query("teams").Where(DB::EqualsCondition("teamid", 1)).Update(DB::IntFieldSetter("value", 5));
  EXPECT_FALSE(full.store->IsShadowed(1));
  EXPECT_EQ(full.db.Query("teams").Where(DB::EqualsCondition("value", 10)).Count(), 1);
  // A text that does not fit the 8 text bytes left (4 used) keeps the old value.
  full.db.Query("teams").Where(DB::EqualsCondition("teamid", 10)).Update(Name("longer text"));
  auto rs = full.db.Query("teams").Where(DB::EqualsCondition("teamid", 10)).Execute();
  ASSERT_EQ(rs.GetNumRows(), 1);
  EXPECT_STREQ(rs->GetRow(0).GetString("name").c_str(), "ab");
  EXPECT_EQ(full.store->texts.size, 4u);

  // A growable store grows by 2.5 times.
  StoreDb grows(Teams(0), 2, 0, true, true);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(grows.db.BeginInsert(DB::RowKey("teamid", i)).Into("teams").Set(Name("x")));
  EXPECT_EQ(grows.store->RowCount(), 5);
  EXPECT_GE(grows.store->RowCapacity(), 5);
}

TEST(DbStore, DeletesRowsAndHidesFileRecords) {
  StoreDb copy(Teams(10), 0, 0, false);
  copy.db.Query("teams")
      .Where(DB::OrCondition(DB::OrCondition(DB::EqualsCondition("teamid", 2), DB::EqualsCondition("teamid", 5)),
                             DB::EqualsCondition("teamid", 7)))
      .Delete();
  EXPECT_EQ(copy.StoreColumn(0), (std::vector<int32_t>{0, 1, 3, 4, 6, 8, 9}));
  EXPECT_EQ(copy.db.Query("teams").Count(), 7);

  StoreDb empty(Teams(10), 2, 0, true);
  empty.db.Query("teams").Where(DB::EqualsCondition("teamid", 4)).Delete();
  EXPECT_TRUE(empty.store->IsShadowed(4));
  EXPECT_EQ(empty.db.Query("teams").Count(), 9);
  EXPECT_EQ(empty.db.Query("teams").Where(DB::EqualsCondition("teamid", 4)).Execute().GetNumRows(), 0);

  // More matches than one block of indices holds.
  StoreDb many(Teams(50), 0, 0, false);
  many.db.Query("teams").Where(DB::GreaterEqualCondition("teamid", 5)).Delete();
  EXPECT_EQ(many.StoreColumn(0), (std::vector<int32_t>{0, 1, 2, 3, 4}));
}

TEST(DbStore, RemovingATextRenumbersLaterTexts) {
  StoreDb s(Teams(0), 4, 256, true);
  const char* names[] = {"first", "second text", "3rd"};
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(s.db.BeginInsert(DB::RowKey("teamid", i)).Into("teams").Set(Name(names[i])));
  std::vector<int32_t> before = s.StoreColumn(2);
  s.db.Query("teams").Where(DB::EqualsCondition("teamid", 1)).Delete();
  std::vector<int32_t> after = s.StoreColumn(2);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0], before[0]);  // earlier texts keep their handles
  EXPECT_EQ(after[1], before[2] - 16);  // {11, "second text"} took 13 bytes, padded to 16
  EXPECT_EQ(s.store->texts.size, 16u);
  auto rs = s.db.Query("teams").Execute();
  EXPECT_STREQ(rs->GetRow(0).GetString("name").c_str(), "first");
  EXPECT_STREQ(rs->GetRow(1).GetString("name").c_str(), "3rd");
}

TEST(DbStore, KeyAssignmentsKeepTheStoreSorted) {
  StoreDb s(Teams(6), 2, 0, false);
  s.db.Query("teams").Where(DB::EqualsCondition("teamid", 1)).Update(DB::IntFieldSetter("teamid", 9));
  EXPECT_EQ(s.StoreColumn(0), (std::vector<int32_t>{0, 2, 3, 4, 5, 9}));
  // Key searches still find every row.
  for (int id : {0, 2, 3, 4, 5, 9})
    EXPECT_EQ(s.db.Query("teams").Where(DB::EqualsCondition("teamid", id)).Count(), 1) << id;
  // An insert whose setter moves its key lands at the new key's place.
  EXPECT_TRUE(s.db.BeginInsert(DB::RowKey("teamid", 100)).Into("teams").Set(DB::IntFieldSetter("teamid", 3)));
  EXPECT_EQ(s.StoreColumn(0), (std::vector<int32_t>{0, 2, 3, 3, 4, 5, 9}));
  EXPECT_EQ(s.db.Query("teams").Where(DB::EqualsCondition("teamid", 3)).Count(), 2);
}

TEST(DbStore, SaveImagesRoundTripExactly) {
  StoreDb a(Teams(5), 3, 64, false);
  a.db.BeginInsert(DB::RowKey("teamid", 7)).Into("teams").Set(Name("seven"), DB::IntFieldSetter("value", 70));
  a.db.Query("teams").Where(DB::EqualsCondition("teamid", 2)).Delete();
  std::vector<uint8_t> image = a.Saved();
  ASSERT_EQ(image.size() % 4, 0u);
  // 12 + (8 + 8 rows x 12) + 4 + 64 + 4 + 1 bitmap byte, padded to 4.
  EXPECT_EQ(image.size(), 12u + 104u + 4u + 64u + 4u + 4u);
  uint32_t word;
  memcpy(&word, image.data(), 4);
  EXPECT_EQ(word, 4u);
  memcpy(&word, image.data() + 8, 4);
  EXPECT_EQ(word, 8u + 5u * 12u);
  // Padding and the unused tail of the slot are written as zeros, never left as they were.
  const size_t bitmapWord = 12 + 68 + 4 + 8;  // after one text {5, "seven"} padded to 8
  const size_t end = bitmapWord + 4 + 1;
  memcpy(&word, image.data() + 80, 4);
  EXPECT_EQ(word, 8u);
  memcpy(&word, image.data() + bitmapWord, 4);
  EXPECT_EQ(word, 1u);
  for (size_t i = end; i < image.size(); ++i) ASSERT_EQ(image[i], 0) << i;

  StoreDb b(Teams(5), 3, 64, false);
  DB::Text error;
  EXPECT_EQ(b.store->Load(image.data(), static_cast<uint32_t>(image.size()), &error), DB::TableStore::kLoaded)
      << error.c_str();
  EXPECT_EQ(b.Saved(), image);
  EXPECT_EQ(b.Column("teams", "teamid"), (std::vector<int32_t>{0, 1, 3, 4, 7}));
  auto rs = b.db.Query("teams").Where(DB::EqualsCondition("teamid", 7)).Execute();
  ASSERT_EQ(rs.GetNumRows(), 1);
  EXPECT_STREQ(rs->GetRow(0).GetString("name").c_str(), "seven");

  // Another version or another table leaves the store as it is; another bitmap size resets it.
  std::vector<uint8_t> other = image;
  other[0] = 5;
  EXPECT_EQ(b.store->Load(other.data(), static_cast<uint32_t>(other.size()), &error), DB::TableStore::kOtherStore);
  other = image;
  other[4] = 3;
  EXPECT_EQ(b.store->Load(other.data(), static_cast<uint32_t>(other.size()), &error), DB::TableStore::kOtherStore);
  EXPECT_EQ(b.Saved(), image);
  other = image;
  other[bitmapWord] = 2;
  EXPECT_EQ(b.store->Load(other.data(), static_cast<uint32_t>(other.size()), &error), DB::TableStore::kReset);
  EXPECT_EQ(b.Column("teams", "teamid"), (std::vector<int32_t>{0, 1, 2, 3, 4}));
}

TEST(DbStore, BadImagesAreRefusedAndTheDataKept) {
  StoreDb a(Teams(3), 2, 16, false);
  a.db.BeginInsert(DB::RowKey("teamid", 5)).Into("teams").Set(Name("five"));
  const std::vector<uint8_t> good = a.Saved();
  const uint32_t n1 = 8 + 4 * 12;
  const size_t textsAt = 12 + n1;  // N2 word
  auto put = [](std::vector<uint8_t>& v, size_t at, uint32_t x) { memcpy(v.data() + at, &x, 4); };
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
  };
  const Case cases[] = {
      {"shorter than a header", [](std::vector<uint8_t>& v) { v.resize(8); }},
      {"cut inside the records", [](std::vector<uint8_t>& v) { v.resize(40); }},
      {"cut inside the texts", [&](std::vector<uint8_t>& v) { v.resize(textsAt + 6); }},
      {"record area past the image", [&](std::vector<uint8_t>& v) { put(v, 8, 0x7FFFFFF0u); }},
      {"record area over capacity", [&](std::vector<uint8_t>& v) { put(v, 8, 8 + 6 * 12); }},
      {"record area not whole rows", [&](std::vector<uint8_t>& v) { put(v, 8, n1 - 4); }},
      {"texts over capacity", [&](std::vector<uint8_t>& v) { put(v, textsAt, 20); }},
      {"texts past the image", [&](std::vector<uint8_t>& v) { put(v, textsAt, 0xFFFFFFFFu); }},
      {"row count wrong", [&](std::vector<uint8_t>& v) { put(v, 12, 9); }},
      {"other header", [&](std::vector<uint8_t>& v) { put(v, 16, 4); }},
      {"rows out of order", [&](std::vector<uint8_t>& v) { put(v, 12 + 8, 50); }},
      {"text handle outside", [&](std::vector<uint8_t>& v) { put(v, 12 + 8 + 3 * 12 + 8, 0x82000000u | 12u); }},
      {"text length outside", [&](std::vector<uint8_t>& v) { v[textsAt + 4] = 15; }},
      {"text handle inside a text", [&](std::vector<uint8_t>& v) { put(v, 12 + 8 + 3 * 12 + 8, 0x82000000u | 0x80000000u | 4u); }},
      {"one text named twice", [&](std::vector<uint8_t>& v) { put(v, 12 + 8 + 2 * 12 + 8, 0x82000000u | 0x80000000u); }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    c.damage(bad);
    DB::Text error;
    EXPECT_EQ(a.store->Load(bad.data(), static_cast<uint32_t>(bad.size()), &error), DB::TableStore::kBadImage)
        << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    EXPECT_EQ(a.Saved(), good) << c.what;
  }
}

TEST(DbStore, StoresFollowTheirTableIntoANewFile) {
  DbTable first("aaa");
  first.Int("id").Row({1});
  StoreDb s(Teams(3), 2, 16, true);
  EXPECT_TRUE(s.db.BeginInsert(DB::RowKey("teamid", 7)).Into("teams").Set(Name("kept")));
  // The same table in another file at another place: the store moves with it and, the file having
  // changed, starts again.
  std::vector<uint8_t> other = DbImageWriter().Add(first).Add(Teams(4)).Build();
  s.buffer.resize(other.size() + 64);
  ASSERT_TRUE(s.db.Reconfigure(s.buffer.data(), static_cast<int32_t>(s.buffer.size()), 4096));
  DB::MemorySource next(other.data(), other.size());
  ASSERT_TRUE(s.db.SetSource(&next)) << s.db.Error();
  DB::TableStore* moved = s.db.GetTableStore("teams");
  ASSERT_EQ(moved, s.store);
  EXPECT_EQ(moved->TableIndex(), 1);
  EXPECT_EQ(moved->RowCount(), 0);
  EXPECT_EQ(s.db.Query("teams").Count(), 4);
  EXPECT_TRUE(s.db.BeginInsert(DB::RowKey("teamid", 9)).Into("teams").Set(Name("new")));
  EXPECT_EQ(s.db.Query("teams").Count(), 5);
  EXPECT_EQ(s.db.GetTableStore("aaa"), nullptr);
  moved->Release();
}

TEST(DbStore, UpdatesThroughJoins) {
  // A column only the joined table has: its file record is copied into that table's store.
  DbTable players("players");
  players.Int("playerid").Int("teamid").Text("surname");
  for (int i = 0; i < 6; ++i) players.Row({i, i % 3, "p" + std::to_string(i)});
  DbTable teams("teams");
  teams.Int("teamid").Packed("budget", 0, 1000);  // not a key: joins match on the key columns
  for (int i = 0; i < 3; ++i) teams.Row({i, 100 * i});
  std::vector<uint8_t> image = DbImageWriter().Add(players).Add(teams).Build();
  std::vector<uint8_t> buffer(image.size() + 16);
  DB::MemorySource source(image.data(), image.size());
  DB::HeapAllocator allocator;
  DB::Interface db;
  ASSERT_TRUE(db.Create(&source, &allocator, buffer.data(), static_cast<int32_t>(buffer.size()), 4096, false));
  for (const char* name : {"players", "teams"}) {
    DB::StorePair pair = db.GetEngine()->CreateTableStore(name, 1, 6, 64, true);
    ASSERT_NE(pair.store, nullptr);
    db.AttachStore(pair);
    pair.store->Release();
  }
  // Two players of team 1 match: the team is copied once and assigned once per matched row.
  db.Query("players").Join("teams").Where(DB::EqualsCondition("teamid", 1)).Update(DB::IntFieldSetter("budget", 7));
  DB::TableStore* teamStore = db.GetTableStore("teams");
  DB::TableStore* playerStore = db.GetTableStore("players");
  EXPECT_EQ(teamStore->RowCount(), 1);
  EXPECT_EQ(playerStore->RowCount(), 0);  // no column of the players was assigned
  EXPECT_EQ(db.Query("teams").Where(DB::EqualsCondition("budget", 7)).Count(), 1);
  EXPECT_EQ(db.Query("teams").Count(), 3);
  // A table joined to itself reaches one record twice: it is copied once.
  db.Query("players").Join("players").Where(DB::EqualsCondition("playerid", 4)).Update(DB::IntFieldSetter("teamid", 2));
  EXPECT_EQ(playerStore->RowCount(), 1);
  EXPECT_EQ(db.Query("players").Count(), 6);
  EXPECT_EQ(db.Query("players").Where(DB::EqualsCondition("playerid", 4)).Execute()->GetRow(0).GetInt("teamid"), 2);
  // Setters on both tables of a row.
  db.Query("players").Join("teams").Where(DB::EqualsCondition("playerid", 0)).Update(
      DB::StringFieldSetter("surname", "zero"), DB::IntFieldSetter("budget", 9));
  EXPECT_EQ(playerStore->RowCount(), 2);
  EXPECT_EQ(teamStore->RowCount(), 2);
  auto rs = db.Query("players").Join("teams").Where(DB::EqualsCondition("playerid", 0)).Execute();
  ASSERT_EQ(rs.GetNumRows(), 1);
  EXPECT_STREQ(rs->GetRow(0).GetString("surname").c_str(), "zero");
  EXPECT_EQ(rs->GetRow(0).GetInt("budget"), 9);
  teamStore->Release();
  playerStore->Release();
}

// Record handle of each row by its key, as a query gives them.
std::map<int32_t, uint32_t> HandlesByKey(StoreDb& s) {
  std::map<int32_t, uint32_t> out;
  auto rs = s.db.Query("teams").Execute();
  for (const DB::Row& row : rs) out[row.GetInt("teamid")] = row.RecordHandle(0);
  return out;
}

int32_t Moved(const std::map<int32_t, uint32_t>& before, const std::map<int32_t, uint32_t>& after) {
  int32_t moved = 0;
  for (const auto& [key, handle] : before) {
    auto it = after.find(key);
    if (it != after.end() && it->second != handle) ++moved;
  }
  return moved;
}

TEST(DbStore, WritesMoveOnlyRowsNearThem) {
  // 5,000 rows with room for 100 more: an insert inside the key order, a re-keyed row and a delete
  // each move a few rows near them, never every row after them.
  StoreDb s(Teams(5000, 2), 100, 0, false);
  auto before = HandlesByKey(s);
  ASSERT_TRUE(s.db.BeginInsert(DB::RowKey("teamid", 2001)).Into("teams").Set(DB::IntFieldSetter("value", 1)));
  auto afterInsert = HandlesByKey(s);
  EXPECT_LT(Moved(before, afterInsert), 400);
  s.db.Query("teams").Where(DB::EqualsCondition("teamid", 10)).Update(DB::IntFieldSetter("teamid", 8001));
  auto afterMove = HandlesByKey(s);
  EXPECT_LT(Moved(afterInsert, afterMove), 400);
  s.db.Query("teams").Where(DB::EqualsCondition("teamid", 5000)).Delete();
  EXPECT_EQ(Moved(afterMove, HandlesByKey(s)), 0);
  std::vector<int32_t> keys = s.Column("teams", "teamid");
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_EQ(keys.size(), 5000u);
}

// Random writes on a copy store and on one that starts empty, checked against a plain model of the
// rows: the order queries give, every row's fields, look-ups through the indexes, and a save that loads
// back into another store to the same rows and bytes.
TEST(DbStore, RandomWritesMatchAModel) {
  for (bool startEmpty : {false, true}) {
    SCOPED_TRACE(startEmpty ? "starts empty" : "copy");
    struct Fields {
      int32_t value;
      std::string name;
      bool inStore;
    };
    const int32_t files = 300;
    DbTable table = Teams(files, 3);
    StoreDb s(table, 250, 8192, startEmpty);
    ASSERT_TRUE(s.db.CreateIndex("teams", "value"));
    ASSERT_TRUE(s.db.CreateIndex("teams", "name"));
    std::map<int32_t, Fields> model;
    for (int32_t i = 0; i < files; ++i) model[i * 3] = {i * 10, "team" + std::to_string(i), !startEmpty};
    std::mt19937 rng(startEmpty ? 11 : 7);
    auto unusedKey = [&] {
      for (;;) {
        int32_t k = static_cast<int32_t>(rng() % 2000) - 100;
        if (!model.count(k)) return k;
      }
    };
    auto anyKey = [&] {
      auto it = model.begin();
      std::advance(it, rng() % model.size());
      return it->first;
    };
    auto check = [&](int step) {
      SCOPED_TRACE(step);
      // Queries give the file's visible records first, then the store's rows, each in key order.
      std::vector<int32_t> keys, values;
      for (bool store : {false, true})
        for (const auto& [k, f] : model)
          if (f.inStore == store) {
            keys.push_back(k);
            values.push_back(f.value);
          }
      EXPECT_EQ(s.Column("teams", "teamid"), keys);
      EXPECT_EQ(s.Column("teams", "value"), values);
      for (int probe = 0; probe < 5; ++probe) {
        int32_t k = anyKey();
        const Fields& f = model[k];
        std::vector<int32_t> byValue, byName;
        for (int32_t key : keys) {
          if (model[key].value == f.value) byValue.push_back(key);
          if (model[key].name == f.name) byName.push_back(key);
        }
        auto ids = [](DB::ResultSetHandle rs) {
          std::vector<int32_t> out;
          for (const DB::Row& row : rs) out.push_back(row.GetInt("teamid"));
          return out;
        };
        EXPECT_EQ(ids(s.db.Query("teams").Where(DB::EqualsCondition("value", f.value)).Execute()), byValue);
        EXPECT_EQ(ids(s.db.Query("teams").Where(DB::StringEqualsCondition("name", f.name.c_str())).Execute()), byName);
      }
      // The save loads into another store over the same file with the same rows, and saves alike.
      std::vector<uint8_t> image = s.Saved();
      StoreDb other(table, 250, 8192, startEmpty);
      DB::Text error;
      ASSERT_EQ(other.store->Load(image.data(), static_cast<uint32_t>(image.size()), &error), DB::TableStore::kLoaded)
          << error.c_str();
      EXPECT_EQ(other.Saved(), image);
      EXPECT_EQ(other.Column("teams", "teamid"), keys);
    };
    for (int step = 0; step < 400; ++step) {
      int op = static_cast<int>(rng() % 5);
      if (op == 0 && s.store->HasRoom(1)) {  // insert
        int32_t k = unusedKey(), v = static_cast<int32_t>(rng() % 40);
        std::string name = "n" + std::to_string(rng() % 30);
        ASSERT_TRUE(s.db.BeginInsert(DB::RowKey("teamid", k)).Into("teams").Set(DB::IntFieldSetter("value", v),
                                                                                Name(name.c_str())));
        model[k] = {v, name, true};
      } else if (op == 1) {  // delete
        int32_t k = anyKey();
        s.db.Query("teams").Where(DB::EqualsCondition("teamid", k)).Delete();
        model.erase(k);
      } else if (op == 2 && s.store->HasRoom(1)) {  // a new key for a row
        int32_t k = anyKey(), to = unusedKey();
        s.db.Query("teams").Where(DB::EqualsCondition("teamid", k)).Update(DB::IntFieldSetter("teamid", to));
        Fields f = model[k];
        f.inStore = true;
        model.erase(k);
        model[to] = f;
      } else if (s.store->HasRoom(1)) {  // a value and a name
        int32_t k = anyKey(), v = static_cast<int32_t>(rng() % 40);
        std::string name = "m" + std::to_string(rng() % 30);
        s.db.Query("teams").Where(DB::EqualsCondition("teamid", k)).Update(DB::IntFieldSetter("value", v), Name(name.c_str()));
        model[k] = {v, name, true};
      }
      if (step % 50 == 49) check(step);
    }
  }
}
