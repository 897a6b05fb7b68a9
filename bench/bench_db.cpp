// The database engine beside SQLite (in memory, prepared statements) on the same data and queries:
// a key lookup, a key range with a condition, a two-table join and a count, on ~10,000 and ~100,000
// rows.
// bench-deps: database testkit platform_core host_os sqlite3
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "database/query.h"
#include "database/source.h"
#include "testkit/db_writer.h"

namespace {

constexpr int kRange = 100;

int32_t Rating(int i) { return (i * 7919) % 100; }
int32_t TeamOf(int i, int teams) { return (i * 31) % teams; }

struct Data {
  int rows = 0;
  int teams = 0;
  std::vector<uint8_t> image;
  std::vector<uint8_t> buffer;
  std::unique_ptr<DB::MemorySource> source;
  DB::HeapAllocator allocator;
  DB::Interface db;
  sqlite3* sql = nullptr;
  sqlite3_stmt* lookup = nullptr;
  sqlite3_stmt* range = nullptr;
  sqlite3_stmt* join = nullptr;
  sqlite3_stmt* count = nullptr;

  explicit Data(int n) : rows(n), teams(n / 10) {
    testkit::DbTable players("players");
    players.Int("playerid").Int("teamid").Int("rating").Float("height").Text("surname").Packed("position", 0, 31)
        .Packed("foot", 0, 1);
    testkit::DbTable clubs("teams");
    clubs.Int("teamid").Float("budget").Text("teamname").Packed("level", 1, 10);
    for (int i = 0; i < rows; ++i)
      players.Row({i, TeamOf(i, teams), Rating(i), 1.6 + (i % 40) * 0.01, "p" + std::to_string(i), i % 32, i & 1});
    for (int t = 0; t < teams; ++t) clubs.Row({t, 1000.0 + t, "team" + std::to_string(t), 1 + t % 10});
    image = testkit::DbImageWriter().Add(players).Add(clubs).Build();
    buffer.resize(image.size());
    source = std::make_unique<DB::MemorySource>(image.data(), image.size());
    if (!db.Create(source.get(), &allocator, buffer.data(), static_cast<int32_t>(buffer.size()), 0x80000, true))
      abort();

    sqlite3_open(":memory:", &sql);
    sqlite3_exec(sql,
                 "CREATE TABLE players(playerid INTEGER PRIMARY KEY, teamid INTEGER, rating INTEGER, height REAL,"
                 " surname TEXT, position INTEGER, foot INTEGER);"
                 "CREATE TABLE teams(teamid INTEGER PRIMARY KEY, budget REAL, teamname TEXT, level INTEGER);"
                 "BEGIN;",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* ins;
    sqlite3_prepare_v2(sql, "INSERT INTO players VALUES(?,?,?,?,?,?,?)", -1, &ins, nullptr);
    for (int i = 0; i < rows; ++i) {
      std::string name = "p" + std::to_string(i);
      sqlite3_bind_int(ins, 1, i);
      sqlite3_bind_int(ins, 2, TeamOf(i, teams));
      sqlite3_bind_int(ins, 3, Rating(i));
      sqlite3_bind_double(ins, 4, 1.6 + (i % 40) * 0.01);
      sqlite3_bind_text(ins, 5, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(ins, 6, i % 32);
      sqlite3_bind_int(ins, 7, i & 1);
      sqlite3_step(ins);
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_prepare_v2(sql, "INSERT INTO teams VALUES(?,?,?,?)", -1, &ins, nullptr);
    for (int t = 0; t < teams; ++t) {
      std::string name = "team" + std::to_string(t);
      sqlite3_bind_int(ins, 1, t);
      sqlite3_bind_double(ins, 2, 1000.0 + t);
      sqlite3_bind_text(ins, 3, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(ins, 4, 1 + t % 10);
      sqlite3_step(ins);
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(sql, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(sql, "SELECT rating FROM players WHERE playerid = ?", -1, &lookup, nullptr);
    sqlite3_prepare_v2(sql, "SELECT rating FROM players WHERE playerid >= ? AND playerid < ? AND rating > 50", -1,
                       &range, nullptr);
    sqlite3_prepare_v2(sql,
                       "SELECT p.rating, t.level FROM players p JOIN teams t ON t.teamid = p.teamid"
                       " WHERE p.playerid >= ? AND p.playerid < ?",
                       -1, &join, nullptr);
    sqlite3_prepare_v2(sql, "SELECT COUNT(*) FROM players WHERE rating > 50", -1, &count, nullptr);
  }
  ~Data() {
    sqlite3_finalize(lookup);
    sqlite3_finalize(range);
    sqlite3_finalize(join);
    sqlite3_finalize(count);
    sqlite3_close(sql);
  }
};

Data& Get(int n) {
  static std::map<int, std::unique_ptr<Data>> cache;
  auto& d = cache[n];
  if (!d) d = std::make_unique<Data>(n);
  return *d;
}

uint32_t Next(uint32_t& s) {
  s = s * 1664525u + 1013904223u;
  return s >> 8;
}

void BM_Zevo_KeyLookup(benchmark::State& state) {
  Data& d = Get(static_cast<int>(state.range(0)));
  uint32_t seed = 1;
  int64_t sum = 0;
  for (auto _ : state) {
    int32_t id = static_cast<int32_t>(Next(seed) % d.rows);
    DB::ResultSetHandle rs = d.db.Query("players").Where(DB::EqualsCondition("playerid", id)).Execute();
    sum += rs->GetRow(0).GetInt("rating");
  }
  benchmark::DoNotOptimize(sum);
}

void BM_Sqlite_KeyLookup(benchmark::State& state) {
  Data& d = Get(static_cast<int>(state.range(0)));
  uint32_t seed = 1;
  int64_t sum = 0;
  for (auto _ : state) {
    sqlite3_bind_int(d.lookup, 1, static_cast<int>(Next(seed) % d.rows));
    if (sqlite3_step(d.lookup) == SQLITE_ROW) sum += sqlite3_column_int(d.lookup, 0);
    sqlite3_reset(d.lookup);
  }
  benchmark::DoNotOptimize(sum);
}

void BM_Zevo_RangeWithCondition(benchmark::State& state) {
  Data& d = Get(static_cast<int>(state.range(0)));
  uint32_t seed = 1;
  int64_t sum = 0;
  for (auto _ : state) {
    int32_t from = static_cast<int32_t>(Next(seed) % (d.rows - kRange));
    DB::AndCondition range(DB::GreaterEqualCondition("playerid", from), DB::LessCondition("playerid", from + kRange));
    DB::AndCondition where(range, DB::GreaterCondition("rating", 50));
    DB::ResultSetHandle rs = d.db.Query("players").Where(where).Execute();
    for (const DB::Row& row : rs) sum += row.GetInt("rating");
  }
  benchmark::DoNotOptimize(sum);
}

void BM_Sqlite_RangeWithCondition(benchmark::State& state) {
  Data& d = Get(static_cast<int>(state.range(0)));
  uint32_t seed = 1;
  int64_t sum = 0;
  for (auto _ : state) {
    int from = static_cast<int>(Next(seed) % (d.rows - kRange));
    sqlite3_bind_int(d.range, 1, from);
    sqlite3_bind_int(d.range, 2, from + kRange);
    while (sqlite3_step(d.range) == SQLITE_ROW) sum += sqlite3_column_int(d.range, 0);
    sqlite3_reset(d.range);
  }
  benchmark::DoNotOptimize(sum);
}

void BM_Zevo_Join(benchmark::State& state) {
  Data& d = Get(static_cast<int>(state.range(0)));
  uint32_t seed = 1;
  int64_t sum = 0;
  for (auto _ : state) {
    int32_t from = static_cast<int32_t>(Next(seed) % (d.rows - kRange));
    DB::AndCondition where(DB::GreaterEqualCondition("playerid", from), DB::LessCondition("playerid", from + kRange));
    DB::ResultSetHandle rs = d.db.Query("players").Join("teams").Where(where).Execute();
    for (const DB::Row& row : rs) sum += row.GetInt("rating") + row.GetInt("level");
  }
  benchmark::DoNotOptimize(sum);
}

void BM_Sqlite_Join(benchmark::State& state) {
  Data& d = Get(static_cast<int>(state.range(0)));
  uint32_t seed = 1;
  int64_t sum = 0;
  for (auto _ : state) {
    int from = static_cast<int>(Next(seed) % (d.rows - kRange));
    sqlite3_bind_int(d.join, 1, from);
    sqlite3_bind_int(d.join, 2, from + kRange);
    while (sqlite3_step(d.join) == SQLITE_ROW) sum += sqlite3_column_int(d.join, 0) + sqlite3_column_int(d.join, 1);
    sqlite3_reset(d.join);
  }
  benchmark::DoNotOptimize(sum);
}

void BM_Zevo_Count(benchmark::State& state) {
  Data& d = Get(static_cast<int>(state.range(0)));
  int64_t sum = 0;
  for (auto _ : state) sum += d.db.Query("players").Where(DB::GreaterCondition("rating", 50)).Count();
  benchmark::DoNotOptimize(sum);
}

void BM_Sqlite_Count(benchmark::State& state) {
  Data& d = Get(static_cast<int>(state.range(0)));
  int64_t sum = 0;
  for (auto _ : state) {
    if (sqlite3_step(d.count) == SQLITE_ROW) sum += sqlite3_column_int(d.count, 0);
    sqlite3_reset(d.count);
  }
  benchmark::DoNotOptimize(sum);
}

}  // namespace

BENCHMARK(BM_Zevo_KeyLookup)->Arg(10000)->Arg(100000);
BENCHMARK(BM_Sqlite_KeyLookup)->Arg(10000)->Arg(100000);
BENCHMARK(BM_Zevo_RangeWithCondition)->Arg(10000)->Arg(100000);
BENCHMARK(BM_Sqlite_RangeWithCondition)->Arg(10000)->Arg(100000);
BENCHMARK(BM_Zevo_Join)->Arg(10000)->Arg(100000);
BENCHMARK(BM_Sqlite_Join)->Arg(10000)->Arg(100000);
BENCHMARK(BM_Zevo_Count)->Arg(10000)->Arg(100000);
BENCHMARK(BM_Sqlite_Count)->Arg(10000)->Arg(100000);
