// The in-memory indexes: the table of key starts made when a table is opened, and indexes of non-key
// columns made on request. Every answer is checked against a plain computation over the rows, so an
// index can only make a query faster, never change what it returns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "database/query.h"
#include "database/source.h"
#include "database/store.h"
#include "database/store_index.h"
#include "testkit/db_writer.h"

using testkit::DbImageWriter;
using testkit::DbTable;

namespace index_test {

struct OpenDb {
  std::vector<uint8_t> image;
  std::vector<uint8_t> buffer;
  DB::MemorySource source{nullptr, 0};
  DB::HeapAllocator allocator;
  DB::Interface db;
  bool opened = false;

  // pageSize 0: the whole file in the buffer; otherwise a buffer of four such pages.
  explicit OpenDb(std::vector<uint8_t> bytes, int32_t pageSize = 0) : image(std::move(bytes)) {
    source = DB::MemorySource(image.data(), image.size());
    int32_t size = pageSize ? 4 * pageSize : static_cast<int32_t>(image.size()) + 16;
    buffer.resize(size);
    opened = db.Create(&source, &allocator, buffer.data(), size, pageSize ? pageSize : 4096, true);
  }
};

std::vector<int32_t> Ids(const DB::ResultSetHandle& rs, const char* column = "id") {
  std::vector<int32_t> out;
  for (const DB::Row& row : rs) out.push_back(row.GetInt(column));
  return out;
}

// ----- key starts

struct KeyRow {
  int32_t key;
  int32_t id;
};

// Rows keyed (key, id): a dense key with runs of equal values and gaps, or a sparse one.
std::vector<KeyRow> KeyRows(bool dense) {
  std::vector<KeyRow> rows;
  for (int32_t i = 0; i < 300; ++i) rows.push_back({dense ? (i / 3) * 2 - 50 : i * 100003, i});
  return rows;
}

std::vector<uint8_t> KeyImage(const std::vector<KeyRow>& rows) {
  DbTable t("keyed");
  t.Int("key").Int("id").Packed("flag", 0, 1);
  for (const KeyRow& r : rows) t.Row({r.key, r.id, r.id & 1});
  DbTable j("joiner");
  j.Int("id").Int("key");
  for (const KeyRow& r : rows) j.Row({r.id, r.key});
  return DbImageWriter().Add(t).Add(j).Build();
}

TEST(DbKeyStarts, KeyComparisonsMatchAPlainFilter) {
  using Make = std::function<DB::Condition*(int32_t)>;
  struct Op {
    const char* name;
    Make make;
    std::function<bool(int32_t, int32_t)> holds;
  };
  const std::vector<Op> ops = {
      {"==", [](int32_t v) { return new DB::EqualsCondition("key", v); }, [](int32_t k, int32_t v) { return k == v; }},
      {"!=", [](int32_t v) { return new DB::NotEqualsCondition("key", v); }, [](int32_t k, int32_t v) { return k != v; }},
      {"<", [](int32_t v) { return new DB::LessCondition("key", v); }, [](int32_t k, int32_t v) { return k < v; }},
      {"<=", [](int32_t v) { return new DB::LessEqualCondition("key", v); }, [](int32_t k, int32_t v) { return k <= v; }},
      {">", [](int32_t v) { return new DB::GreaterCondition("key", v); }, [](int32_t k, int32_t v) { return k > v; }},
      {">=", [](int32_t v) { return new DB::GreaterEqualCondition("key", v); }, [](int32_t k, int32_t v) { return k >= v; }},
  };
  for (bool dense : {true, false}) {
    for (int32_t page : {0, 256}) {
      std::vector<KeyRow> rows = KeyRows(dense);
      OpenDb o(KeyImage(rows), page);
      ASSERT_TRUE(o.opened) << o.db.Error();
      const DB::TableInfo* info = o.db.GetEngine()->FindTable("keyed");
      int32_t lo, hi;
      EXPECT_EQ(o.db.GetEngine()->FileKeyStarts(info, &lo, &hi) != nullptr, dense);  // made when first asked for
      std::vector<int32_t> probes = {INT32_MIN, INT32_MAX, rows.front().key - 1, rows.back().key + 1};
      for (size_t i = 0; i < rows.size(); i += 7) {
        probes.push_back(rows[i].key);
        probes.push_back(rows[i].key + 1);  // a gap in the dense key
      }
      for (const Op& op : ops) {
        for (int32_t v : probes) {
          std::vector<int32_t> expected;
          for (const KeyRow& r : rows)
            if (op.holds(r.key, v)) expected.push_back(r.id);
          DB::Condition* c = op.make(v);
          EXPECT_EQ(Ids(o.db.Query("keyed").Where(*c).Execute()), expected)
              << "key " << op.name << " " << v << (dense ? " dense" : " sparse") << " page " << page;
          delete c;
        }
      }
      // A range within a run of equal keys, and a join that finds its row by both keys.
      DB::AndCondition both(DB::EqualsCondition("key", rows[30].key), DB::GreaterEqualCondition("id", 31));
      EXPECT_EQ(Ids(o.db.Query("keyed").Where(both).Execute()), (dense ? std::vector<int32_t>{31, 32}
                                                                          : std::vector<int32_t>{}));
      DB::ResultSetHandle joined = o.db.Query("joiner").Join("keyed").Execute();
      ASSERT_EQ(joined.GetNumRows(), static_cast<int32_t>(rows.size()));
      for (const DB::Row& row : joined) EXPECT_EQ(row.GetInt("flag"), row.GetInt("id") & 1);
    }
  }
}

TEST(DbKeyStarts, AFileOutOfKeyOrderIsRefusedWhileTheTableIsFilled) {
  // The first and last keys look dense; a record between them lies far outside, another below.
  for (int32_t odd : {1000000, -1000000}) {
    DbTable t("keyed");
    t.Int("key");
    for (int32_t i = 0; i < 100; ++i) t.Row({i == 50 ? odd : i});
    OpenDb o(DbImageWriter().Add(t).SortRows(false).Build());
    EXPECT_FALSE(o.opened) << odd;
    EXPECT_NE(std::string(o.db.Error()).find("out of key order"), std::string::npos) << o.db.Error();
  }
}

TEST(DbKeyStarts, StoreRowsAreSearchedByKeyAcrossChanges) {
  std::vector<KeyRow> rows = KeyRows(true);
  OpenDb o(KeyImage(rows));
  ASSERT_TRUE(o.opened);
  DB::StorePair pair = o.db.GetEngine()->CreateTableStore("keyed", 1, 16, 0, false);
  ASSERT_NE(pair.store, nullptr);
  o.db.AttachStore(pair);
  pair.store->Release();  // the engine's slot keeps it
  auto check = [&](const char* when) {
    std::sort(rows.begin(), rows.end(), [](const KeyRow& a, const KeyRow& b) {
      return a.key != b.key ? a.key < b.key : a.id < b.id;
    });
    for (size_t i = 0; i < rows.size(); i += 5) {
      for (int32_t v : {rows[i].key, rows[i].key + 1}) {
        std::vector<int32_t> equal, from;
        for (const KeyRow& r : rows) {
          if (r.key == v) equal.push_back(r.id);
          if (r.key >= v) from.push_back(r.id);
        }
        EXPECT_EQ(Ids(o.db.Query("keyed").Where(DB::EqualsCondition("key", v)).Execute()), equal) << when << " " << v;
        EXPECT_EQ(Ids(o.db.Query("keyed").Where(DB::GreaterEqualCondition("key", v)).Execute()), from)
            << when << " " << v;
      }
    }
  };
  check("copied");
  // A row in a gap of the keys, then a whole run deleted.
  ASSERT_TRUE(o.db.BeginInsert([] {
                    DB::RowKey key("key", 7);
                    key.SetSecond("id", 1000);
                    return key;
                  }())
                  .Into("keyed")
                  .Set());
  rows.push_back({7, 1000});
  check("inserted");
  int32_t gone = rows[40].key;
  o.db.Query("keyed").Where(DB::EqualsCondition("key", gone)).Delete();
  std::erase_if(rows, [&](const KeyRow& r) { return r.key == gone; });
  check("deleted");
}

// ----- indexes of non-key columns

struct Player {
  int32_t id;
  int32_t team;
  int32_t code;
  int32_t rating;
};

std::vector<Player> Players(int32_t n) {
  std::vector<Player> out;
  for (int32_t i = 0; i < n; ++i) out.push_back({i, (i * 7) % 23, (i * 7919) % 1000003 - 500000, i % 10});
  return out;
}

std::vector<uint8_t> PlayerImage(const std::vector<Player>& players) {
  DbTable t("players");
  // team: a dense packed column; code: a sparse integer column the key order does not follow.
  t.Int("playerid").Int("code").Float("height").Text("name").Packed("teamid", 0, 22).Packed("rating", 0, 9);
  for (const Player& p : players) t.Row({p.id, p.code, 1.5, "p" + std::to_string(p.id), p.team, p.rating});
  return DbImageWriter().Add(t).Build();
}

std::vector<int32_t> Where(const std::vector<Player>& players, const std::function<bool(const Player&)>& keep) {
  std::vector<int32_t> out;
  for (const Player& p : players)
    if (keep(p)) out.push_back(p.id);
  return out;
}

TEST(DbValueIndex, EqualitiesGiveTheSameRowsWithAndWithoutIndex) {
  std::vector<Player> players = Players(400);
  OpenDb o(PlayerImage(players));
  ASSERT_TRUE(o.opened) << o.db.Error();
  auto check = [&](const char* when) {
    for (int32_t t = -1; t <= 23; ++t) {
      EXPECT_EQ(Ids(o.db.Query("players").Where(DB::EqualsCondition("teamid", t)).Execute(), "playerid"),
                Where(players, [&](const Player& p) { return p.team == t; }))
          << when << " team " << t;
      // The index gives candidates; the rest of the condition and the key ranges still apply.
      DB::AndCondition more(DB::EqualsCondition("teamid", t),
                            DB::AndCondition(DB::GreaterEqualCondition("playerid", 100), DB::EqualsCondition("rating", 3)));
      EXPECT_EQ(Ids(o.db.Query("players").Where(more).Execute(), "playerid"),
                Where(players, [&](const Player& p) { return p.team == t && p.id >= 100 && p.rating == 3; }))
          << when << " team " << t;
      EXPECT_EQ(o.db.Query("players").Where(DB::EqualsCondition("teamid", t)).Count(),
                static_cast<int32_t>(Where(players, [&](const Player& p) { return p.team == t; }).size()));
    }
    DB::OrCondition either(DB::EqualsCondition("teamid", 1), DB::EqualsCondition("teamid", 2));
    EXPECT_EQ(Ids(o.db.Query("players").Where(either).Execute(), "playerid"),
              Where(players, [](const Player& p) { return p.team == 1 || p.team == 2; }))
        << when;
    for (int32_t i : {0, 17, 399}) {
      int32_t code = players[i].code;
      for (int32_t v : {code, code + 1})
        EXPECT_EQ(Ids(o.db.Query("players").Where(DB::EqualsCondition("code", v)).Execute(), "playerid"),
                  Where(players, [&](const Player& p) { return p.code == v; }))
            << when << " code " << v;
    }
  };
  check("scan");
  ASSERT_TRUE(o.db.CreateIndex("players", "teamid")) << o.db.Error();
  ASSERT_TRUE(o.db.CreateIndex("players", "code")) << o.db.Error();
  ASSERT_TRUE(o.db.CreateIndex("players", "code"));  // twice is once
  const DB::TableInfo* info = o.db.GetEngine()->FindTable("players");
  const DB::ValueIndex* team = o.db.GetEngine()->FindIndex(info, "teamid", 6);
  const DB::ValueIndex* code = o.db.GetEngine()->FindIndex(info, "code", 4);
  ASSERT_TRUE(team && code);
  EXPECT_FALSE(team->built);  // made by the first query that needs it
  check("index");
  EXPECT_TRUE(team->built && team->dense);
  EXPECT_TRUE(code->built && !code->dense);
}

TEST(DbValueIndex, RefusesWhatItCannotIndex) {
  OpenDb o(PlayerImage(Players(10)));
  ASSERT_TRUE(o.opened);
  for (auto [table, column] : {std::pair{"nosuch", "teamid"}, {"players", "nosuch"}, {"players", "height"},
                               {"players", "teamidx"}}) {
    EXPECT_FALSE(o.db.CreateIndex(table, column)) << table << "." << column;
    EXPECT_STRNE(o.db.Error(), "") << table << "." << column;
  }
  EXPECT_FALSE(o.db.GetEngine()->HasIndexes());
  DB::Interface closed;
  EXPECT_FALSE(closed.CreateIndex("players", "teamid"));
}

TEST(DbValueIndex, StoreRowsWinOverTheIndexedFile) {
  std::vector<Player> players = Players(60);
  OpenDb o(PlayerImage(players));
  ASSERT_TRUE(o.opened);
  ASSERT_TRUE(o.db.CreateIndex("players", "teamid"));
  DB::StorePair pair = o.db.GetEngine()->CreateTableStore("players", 1, 8, 256, true);
  ASSERT_NE(pair.store, nullptr);
  o.db.AttachStore(pair);
  pair.store->Release();
  // Player 5 moves from its team to team 22: the file record is hidden, the store row has the new team.
  int32_t from = players[5].team;
  o.db.Query("players").Where(DB::EqualsCondition("playerid", 5)).Update(DB::IntFieldSetter("teamid", 22));
  players[5].team = 22;
  for (int32_t t : {from, 22}) {
    std::vector<int32_t> expected = Where(players, [&](const Player& p) { return p.team == t && p.id != 5; });
    if (t == 22) expected.push_back(5);  // store rows come after the file's
    EXPECT_EQ(Ids(o.db.Query("players").Where(DB::EqualsCondition("teamid", t)).Execute(), "playerid"), expected)
        << "team " << t;
  }
  // Deleting through the index hides exactly the team's file records.
  o.db.Query("players").Where(DB::EqualsCondition("teamid", 3)).Delete();
  EXPECT_EQ(o.db.Query("players").Where(DB::EqualsCondition("teamid", 3)).Count(), 0);
  EXPECT_EQ(o.db.Query("players").Count(),
            60 - static_cast<int32_t>(Where(players, [](const Player& p) { return p.team == 3; }).size()));
}

TEST(DbValueIndex, CoversTheRowsOfAStoreThatCopiedTheFile) {
  std::vector<Player> players = Players(120);
  OpenDb o(PlayerImage(players));
  ASSERT_TRUE(o.opened);
  ASSERT_TRUE(o.db.CreateIndex("players", "teamid"));
  DB::StorePair pair = o.db.GetEngine()->CreateTableStore("players", 1, 16, 256, false);
  ASSERT_NE(pair.store, nullptr);
  o.db.AttachStore(pair);
  pair.store->Release();
  // Every file record is hidden: the queries read the store's rows, whose index follows every change.
  auto check = [&](const char* when) {
    for (int32_t t = -1; t <= 23; ++t) {
      std::vector<int32_t> expected = Where(players, [&](const Player& p) { return p.team == t; });
      EXPECT_EQ(Ids(o.db.Query("players").Where(DB::EqualsCondition("teamid", t)).Execute(), "playerid"), expected)
          << when << " team " << t;
      DB::AndCondition withRating(DB::EqualsCondition("rating", 1), DB::EqualsCondition("teamid", t));
      EXPECT_EQ(o.db.Query("players").Where(withRating).Count(),
                static_cast<int32_t>(Where(players, [&](const Player& p) { return p.team == t && p.rating == 1; }).size()))
          << when << " team " << t;
    }
  };
  check("copied");
  o.db.Query("players")
      .Where(DB::OrCondition(DB::EqualsCondition("playerid", 5), DB::EqualsCondition("playerid", 77)))
      .Update(DB::IntFieldSetter("teamid", 22));
  players[5].team = players[77].team = 22;
  check("updated");
  ASSERT_TRUE(o.db.BeginInsert(DB::RowKey("playerid", 500)).Into("players").Set(DB::IntFieldSetter("teamid", 3),
                                                                                DB::IntFieldSetter("rating", 1)));
  players.push_back({500, 3, 0, 1});
  check("inserted");
  o.db.Query("players").Where(DB::EqualsCondition("teamid", 4)).Delete();
  std::erase_if(players, [](const Player& p) { return p.team == 4; });
  check("deleted");
}

TEST(DbValueIndex, FollowsANewFile) {
  std::vector<Player> first = Players(50);
  OpenDb o(PlayerImage(first));
  ASSERT_TRUE(o.opened);
  ASSERT_TRUE(o.db.CreateIndex("players", "teamid"));
  std::vector<Player> second = Players(90);
  for (Player& p : second) p.team = (p.team + 5) % 23;
  std::vector<uint8_t> image = PlayerImage(second);
  DB::MemorySource next(image.data(), image.size());
  std::vector<uint8_t> buffer(image.size() + 16);
  ASSERT_TRUE(o.db.Reconfigure(buffer.data(), static_cast<int32_t>(buffer.size()), 4096));
  ASSERT_TRUE(o.db.SetSource(&next)) << o.db.Error();
  for (int32_t t : {0, 5, 22})
    EXPECT_EQ(Ids(o.db.Query("players").Where(DB::EqualsCondition("teamid", t)).Execute(), "playerid"),
              Where(second, [&](const Player& p) { return p.team == t; }))
        << "team " << t;
  // A file without the column leaves the index empty; queries scan again.
  DbTable bare("players");
  bare.Int("playerid").Packed("rating", 0, 9);
  for (int32_t i = 0; i < 10; ++i) bare.Row({i, i % 10});
  std::vector<uint8_t> third = DbImageWriter().Add(bare).Build();
  DB::MemorySource last(third.data(), third.size());
  ASSERT_TRUE(o.db.SetSource(&last)) << o.db.Error();
  EXPECT_EQ(o.db.Query("players").Where(DB::EqualsCondition("teamid", 0)).Count(), 10);  // absent reads 0
}

}  // namespace

namespace index_test {

// Row tests read their columns through places found once per pass. Whatever the place (the first table,
// a joined table, an optional join without a record, no table at all), the answer must be the one a
// test by column name gives on the same row.
TEST(DbPreparedRowTest, AgreesWithTestsByName) {
  DbTable players("players");
  players.Int("playerid").Packed("teamid", 0, 9).Packed("rating", 0, 9);
  for (int32_t i = 0; i < 40; ++i) players.Row({i, i % 10, (i * 3) % 10});
  DbTable clubs("clubs");
  clubs.Int("teamid").Packed("level", 1, 5);
  for (int32_t t = 0; t < 10; t += 2) clubs.Row({t, 1 + t / 2});  // odd teams have no club
  OpenDb o(DbImageWriter().Add(players).Add(clubs).Build());
  ASSERT_TRUE(o.opened) << o.db.Error();
  const std::vector<DB::Condition*> conditions = {
      new DB::EqualsCondition("level", 0),
      new DB::GreaterCondition("level", 2),
      new DB::EqualsCondition("nosuch", 0),
      new DB::EqualsCondition("nosuch", 1),
      new DB::OrCondition(DB::EqualsCondition("rating", 3), DB::GreaterCondition("level", 4)),
      new DB::AndCondition(DB::NotEqualsCondition("teamid", 2), DB::LessEqualCondition("level", 3)),
      new DB::AndCondition(DB::GreaterEqualCondition("playerid", 7), DB::LessCondition("rating", 5)),
  };
  DB::ResultSetHandle all = o.db.Query("players").JoinOptional("clubs").Execute();
  ASSERT_EQ(all.GetNumRows(), 40);
  for (size_t c = 0; c < conditions.size(); ++c) {
    std::vector<int32_t> expected;
    for (const DB::Row& row : all)
      if (conditions[c]->Matches(row)) expected.push_back(row.GetInt("playerid"));
    EXPECT_EQ(Ids(o.db.Query("players").JoinOptional("clubs").Where(*conditions[c]).Execute(), "playerid"), expected)
        << "condition " << c;
  }
  // A plain count for the optional join: the 20 players of odd teams read level 0.
  EXPECT_EQ(o.db.Query("players").JoinOptional("clubs").Where(*conditions[0]).Count(), 20);
  for (DB::Condition* c : conditions) delete c;
}

}  // namespace

// The blocks behind a store's column index against a plain sorted multiset: inserts that fill blocks
// (passing entries to neighbours or splitting), erases that empty or merge them, and look-ups by the
// first word, over enough entries for many blocks.
TEST(DbEntryBlocks, KeepOrderThroughSplitsAndMerges) {
  DB::EntryBlocks blocks(2);
  std::multiset<std::pair<int32_t, int32_t>> model;
  std::mt19937 rng(5);
  std::vector<int32_t> sorted;
  for (int32_t i = 0; i < 3000; ++i) {
    model.insert({i / 3, i});
    sorted.push_back(i / 3);
    sorted.push_back(i);
  }
  ASSERT_TRUE(blocks.Assign(sorted.data(), 3000));
  auto check = [&](int round) {
    std::vector<std::pair<int32_t, int32_t>> all;
    for (DB::EntryBlocks::Place p = blocks.LowerBound(INT32_MIN); blocks.At(p); blocks.Advance(&p))
      all.emplace_back(blocks.At(p)[0], blocks.At(p)[1]);
    const std::vector<std::pair<int32_t, int32_t>> expected(model.begin(), model.end());
    ASSERT_EQ(all, expected) << round;
    for (int probe = 0; probe < 20; ++probe) {
      int32_t key = static_cast<int32_t>(rng() % 1300) - 100;
      const int32_t* e = blocks.At(blocks.LowerBound(key));
      auto it = model.lower_bound({key, INT32_MIN});
      if (it == model.end()) {
        EXPECT_EQ(e, nullptr) << round;
      } else {
        ASSERT_NE(e, nullptr) << round;
        EXPECT_EQ(std::make_pair(e[0], e[1]), *it) << round;
      }
    }
  };
  check(0);
  for (int round = 1; round <= 12; ++round) {
    // Heavy inserts in one stretch, then erases all over, then erases of most of a stretch.
    for (int i = 0; i < 2000; ++i) {
      int32_t entry[2] = {round % 2 ? 500 + static_cast<int32_t>(rng() % 20) : static_cast<int32_t>(rng() % 1200),
                          static_cast<int32_t>(rng())};
      ASSERT_TRUE(blocks.Insert(entry));
      model.insert({entry[0], entry[1]});
    }
    for (int i = 0; i < 1500 && !model.empty(); ++i) {
      auto it = model.begin();
      std::advance(it, rng() % model.size());
      int32_t entry[2] = {it->first, it->second};
      ASSERT_TRUE(blocks.Erase(entry));
      model.erase(it);
    }
    for (auto it = model.lower_bound({200, INT32_MIN}); it != model.end() && it->first < 400;) {
      int32_t entry[2] = {it->first, it->second};
      ASSERT_TRUE(blocks.Erase(entry));
      it = model.erase(it);
    }
    int32_t absent[2] = {5000, 0};
    EXPECT_FALSE(blocks.Erase(absent));
    EXPECT_EQ(blocks.Count(), static_cast<int32_t>(model.size()));
    check(round);
  }
}
