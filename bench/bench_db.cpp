// The database engine beside SQLite on the same data and the query shapes the game runs: a key lookup,
// a key range with a condition, a two-table join, a count, an equality on a non-key column (the players
// of one team) and a team's squad through its link table, on 10,000, 100,000 and 900,000 players.
//
// SQLite is set up as the game would use it: one thread (no mutexes, no memory statistics), in memory,
// prepared statements, and the indexes a user would make for these queries (the primary keys, an index on
// players.teamid, the link table keyed by team then player). Our engine gets the matching index on
// players.teamid, built in memory when the database is opened. Before timing, every shape is run on both
// engines for a spread of arguments and the answers must agree; every SQLite call is checked. Each
// benchmark reports the memory each engine holds for its data, and the run ends with the time ratios
// ours / SQLite (below 1 is a win). By default no run-time store is attached and the queries read the
// file's records; with BENCH_DB_STORES=1 the players and link tables get stores that start as copies of
// the file, as the game's run-time tables do, and the queries read the stores' rows.
// bench-deps: database testkit platform_core host_os sqlite3
// bench-options: -fno-rtti
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "database/query.h"
#include "database/source.h"
#include "database/store.h"
#include "testkit/db_writer.h"

namespace {

constexpr int kRange = 100;
constexpr int kSquad = 25;  // players per team

int32_t Rating(int i) { return (i * 7919) % 100; }
int32_t TeamOf(int i, int teams) { return (i * 31) % teams; }
int32_t Position(int i) { return i % 32; }
int32_t Jersey(int i) { return 1 + i % 99; }

[[noreturn]] void Fail(const char* what, const char* detail) {
  fprintf(stderr, "bench_db: %s: %s\n", what, detail);
  abort();
}

void Check(sqlite3* db, int rc, int expected, const char* what) {
  if (rc != expected) Fail(what, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}

// One row of a SQLite statement; false when the statement is done. Anything but a row or the end aborts.
bool Step(sqlite3* db, sqlite3_stmt* s) {
  int rc = sqlite3_step(s);
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) Fail("sqlite3_step", sqlite3_errmsg(db));
  return false;
}

void Reset(sqlite3* db, sqlite3_stmt* s) { Check(db, sqlite3_reset(s), SQLITE_OK, "sqlite3_reset"); }
void Bind(sqlite3* db, sqlite3_stmt* s, int i, int v) { Check(db, sqlite3_bind_int(s, i, v), SQLITE_OK, "bind"); }

// SQLite for one thread, before anything else of it runs.
void ConfigureSqlite() {
  static bool done = false;
  if (done) return;
  done = true;
  Check(nullptr, sqlite3_config(SQLITE_CONFIG_SINGLETHREAD), SQLITE_OK, "SQLITE_CONFIG_SINGLETHREAD");
  Check(nullptr, sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0), SQLITE_OK, "SQLITE_CONFIG_MEMSTATUS");
  Check(nullptr, sqlite3_initialize(), SQLITE_OK, "sqlite3_initialize");
}

// Counts the bytes our engine takes from its allocator.
class CountingAllocator : public DB::Allocator {
 public:
  void* Alloc(size_t size) override {
    auto* p = static_cast<size_t*>(malloc(size + 16));
    if (!p) return nullptr;
    *p = size;
    live += static_cast<int64_t>(size);
    return reinterpret_cast<uint8_t*>(p) + 16;
  }
  void Free(void* q) override {
    if (!q) return;
    auto* p = reinterpret_cast<size_t*>(static_cast<uint8_t*>(q) - 16);
    live -= static_cast<int64_t>(*p);
    free(p);
  }
  int64_t live = 0;
};

struct Data {
  int rows = 0;
  int teams = 0;
  std::vector<uint8_t> image;
  std::vector<uint8_t> buffer;
  std::unique_ptr<DB::MemorySource> source;
  CountingAllocator allocator;
  DB::Interface db;
  sqlite3* sql = nullptr;
  sqlite3_stmt* lookup = nullptr;
  sqlite3_stmt* range = nullptr;
  sqlite3_stmt* join = nullptr;
  sqlite3_stmt* count = nullptr;
  sqlite3_stmt* team = nullptr;
  sqlite3_stmt* squad = nullptr;
  double oursMB = 0;
  double sqliteMB = 0;

  explicit Data(int n) : rows(n), teams(n / kSquad) {
    ConfigureSqlite();
    BuildOurs();
    BuildSqlite();
    Verify();
  }

  void BuildOurs() {
    // Players are keyed by id alone; team, rating and the rest are packed fields, as in the game's data.
    testkit::DbTable players("players");
    players.Int("playerid").Float("height").Packed("teamid", 0, teams - 1).Packed("rating", 0, 99)
        .Packed("position", 0, 31).Packed("foot", 0, 1);
    testkit::DbTable clubs("teams");
    clubs.Int("teamid").Float("budget").Text("teamname").Packed("level", 1, 10);
    testkit::DbTable links("teamplayerlinks");
    links.Int("teamid").Int("playerid").Packed("position", 0, 31).Packed("jersey", 1, 99);
    for (int i = 0; i < rows; ++i) {
      players.Row({i, 1.6 + (i % 40) * 0.01, TeamOf(i, teams), Rating(i), Position(i), i & 1});
      links.Row({TeamOf(i, teams), i, Position(i), Jersey(i)});
    }
    for (int t = 0; t < teams; ++t) clubs.Row({t, 1000.0 + t, "team" + std::to_string(t), 1 + t % 10});
    image = testkit::DbImageWriter().Add(players).Add(clubs).Add(links).Build();
    buffer.resize(image.size());
    source = std::make_unique<DB::MemorySource>(image.data(), image.size());
    if (!db.Create(source.get(), &allocator, buffer.data(), static_cast<int32_t>(buffer.size()), 0x80000, true))
      Fail("open", db.Error());
    if (!db.CreateIndex("players", "teamid")) Fail("index", db.Error());
    if (getenv("BENCH_DB_STORES")) {
      // As the game's run-time tables do: stores that start as copies of the file and hide it.
      for (const char* t : {"players", "teamplayerlinks"}) {
        DB::StorePair pair = db.GetEngine()->CreateTableStore(t, 1, 660, 0, false);
        if (!pair.store) Fail("store", t);
        db.AttachStore(pair);
        pair.store->Release();
      }
    }
    oursMB = (static_cast<double>(buffer.size()) + static_cast<double>(allocator.live)) / (1 << 20);
  }

  void Exec(const char* text) {
    char* message = nullptr;
    if (sqlite3_exec(sql, text, nullptr, nullptr, &message) != SQLITE_OK) Fail(text, message ? message : "?");
  }

  sqlite3_stmt* Prepare(const char* text) {
    sqlite3_stmt* s = nullptr;
    Check(sql, sqlite3_prepare_v2(sql, text, -1, &s, nullptr), SQLITE_OK, text);
    return s;
  }

  void BuildSqlite() {
    Check(nullptr,
          sqlite3_open_v2(":memory:", &sql, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr),
          SQLITE_OK, "sqlite3_open_v2");
    Exec("CREATE TABLE players(playerid INTEGER PRIMARY KEY, height REAL, teamid INTEGER, rating INTEGER,"
         " position INTEGER, foot INTEGER);"
         "CREATE TABLE teams(teamid INTEGER PRIMARY KEY, budget REAL, teamname TEXT, level INTEGER);"
         "CREATE TABLE teamplayerlinks(teamid INTEGER, playerid INTEGER, position INTEGER, jersey INTEGER,"
         " PRIMARY KEY(teamid, playerid)) WITHOUT ROWID;"
         "BEGIN;");
    sqlite3_stmt* ins = Prepare("INSERT INTO players VALUES(?,?,?,?,?,?)");
    for (int i = 0; i < rows; ++i) {
      Bind(sql, ins, 1, i);
      Check(sql, sqlite3_bind_double(ins, 2, static_cast<float>(1.6 + (i % 40) * 0.01)), SQLITE_OK, "bind");
      Bind(sql, ins, 3, TeamOf(i, teams));
      Bind(sql, ins, 4, Rating(i));
      Bind(sql, ins, 5, Position(i));
      Bind(sql, ins, 6, i & 1);
      Check(sql, sqlite3_step(ins), SQLITE_DONE, "insert player");
      Reset(sql, ins);
    }
    Check(sql, sqlite3_finalize(ins), SQLITE_OK, "finalize");
    ins = Prepare("INSERT INTO teams VALUES(?,?,?,?)");
    for (int t = 0; t < teams; ++t) {
      std::string name = "team" + std::to_string(t);
      Bind(sql, ins, 1, t);
      Check(sql, sqlite3_bind_double(ins, 2, 1000.0 + t), SQLITE_OK, "bind");
      Check(sql, sqlite3_bind_text(ins, 3, name.c_str(), -1, SQLITE_TRANSIENT), SQLITE_OK, "bind");
      Bind(sql, ins, 4, 1 + t % 10);
      Check(sql, sqlite3_step(ins), SQLITE_DONE, "insert team");
      Reset(sql, ins);
    }
    Check(sql, sqlite3_finalize(ins), SQLITE_OK, "finalize");
    ins = Prepare("INSERT INTO teamplayerlinks VALUES(?,?,?,?)");
    for (int i = 0; i < rows; ++i) {
      Bind(sql, ins, 1, TeamOf(i, teams));
      Bind(sql, ins, 2, i);
      Bind(sql, ins, 3, Position(i));
      Bind(sql, ins, 4, Jersey(i));
      Check(sql, sqlite3_step(ins), SQLITE_DONE, "insert link");
      Reset(sql, ins);
    }
    Check(sql, sqlite3_finalize(ins), SQLITE_OK, "finalize");
    Exec("CREATE INDEX players_teamid ON players(teamid); COMMIT; ANALYZE;");
    lookup = Prepare("SELECT rating FROM players WHERE playerid = ?");
    range = Prepare("SELECT rating FROM players WHERE playerid >= ? AND playerid < ? AND rating > 50");
    join = Prepare("SELECT p.rating, t.level FROM players p JOIN teams t ON t.teamid = p.teamid"
                   " WHERE p.playerid >= ? AND p.playerid < ?");
    count = Prepare("SELECT COUNT(*) FROM players WHERE rating > 50");
    team = Prepare("SELECT rating FROM players WHERE teamid = ?");
    squad = Prepare("SELECT p.rating, l.jersey FROM teamplayerlinks l JOIN players p ON p.playerid = l.playerid"
                    " WHERE l.teamid = ?");
    int cur = 0, high = 0;
    int64_t bytes = 0;
    for (int op : {SQLITE_DBSTATUS_CACHE_USED, SQLITE_DBSTATUS_SCHEMA_USED, SQLITE_DBSTATUS_STMT_USED}) {
      Check(sql, sqlite3_db_status(sql, op, &cur, &high, 0), SQLITE_OK, "sqlite3_db_status");
      bytes += cur;
    }
    sqliteMB = static_cast<double>(bytes) / (1 << 20);
  }

  ~Data() {
    for (sqlite3_stmt* s : {lookup, range, join, count, team, squad}) sqlite3_finalize(s);
    sqlite3_close(sql);
  }

  // ----- the shapes, each giving the values of its rows in order (one or two per row)

  using Values = std::vector<int64_t>;

  Values OursLookup(int32_t id) {
    Values v;
    DB::ResultSetHandle rs = db.Query("players").Where(DB::EqualsCondition("playerid", id)).Execute();
    for (const DB::Row& row : rs) v.push_back(row.GetInt("rating"));
    return v;
  }
  Values OursRange(int32_t from) {
    Values v;
    DB::AndCondition keys(DB::GreaterEqualCondition("playerid", from), DB::LessCondition("playerid", from + kRange));
    DB::AndCondition where(keys, DB::GreaterCondition("rating", 50));
    DB::ResultSetHandle rs = db.Query("players").Where(where).Execute();
    for (const DB::Row& row : rs) v.push_back(row.GetInt("rating"));
    return v;
  }
  Values OursJoin(int32_t from) {
    Values v;
    DB::AndCondition where(DB::GreaterEqualCondition("playerid", from), DB::LessCondition("playerid", from + kRange));
    DB::ResultSetHandle rs = db.Query("players").Join("teams").Where(where).Execute();
    for (const DB::Row& row : rs) {
      v.push_back(row.GetInt("rating"));
      v.push_back(row.GetInt("level"));
    }
    return v;
  }
  int64_t OursCount() { return db.Query("players").Where(DB::GreaterCondition("rating", 50)).Count(); }
  Values OursTeam(int32_t t) {
    Values v;
    DB::ResultSetHandle rs = db.Query("players").Where(DB::EqualsCondition("teamid", t)).Execute();
    for (const DB::Row& row : rs) v.push_back(row.GetInt("rating"));
    return v;
  }
  Values OursSquad(int32_t t) {
    Values v;
    DB::ResultSetHandle rs = db.Query("teamplayerlinks").Join("players").Where(DB::EqualsCondition("teamid", t)).Execute();
    for (const DB::Row& row : rs) {
      v.push_back(row.GetInt("rating"));
      v.push_back(row.GetInt("jersey"));
    }
    return v;
  }

  Values SqlRows(sqlite3_stmt* s, int columns) {
    Values v;
    while (Step(sql, s))
      for (int c = 0; c < columns; ++c) v.push_back(sqlite3_column_int(s, c));
    Reset(sql, s);
    return v;
  }
  Values SqlLookup(int id) {
    Bind(sql, lookup, 1, id);
    return SqlRows(lookup, 1);
  }
  Values SqlRange(int from) {
    Bind(sql, range, 1, from);
    Bind(sql, range, 2, from + kRange);
    return SqlRows(range, 1);
  }
  Values SqlJoin(int from) {
    Bind(sql, join, 1, from);
    Bind(sql, join, 2, from + kRange);
    return SqlRows(join, 2);
  }
  int64_t SqlCount() {
    Values v = SqlRows(count, 1);
    if (v.size() != 1) Fail("count", "no single row");
    return v[0];
  }
  Values SqlTeam(int t) {
    Bind(sql, team, 1, t);
    return SqlRows(team, 1);
  }
  Values SqlSquad(int t) {
    Bind(sql, squad, 1, t);
    return SqlRows(squad, 2);
  }

  // Both engines must give the same rows in the same order; the join's row order is SQLite's choice,
  // so its rows are compared as a set of (rating, level) pairs.
  void Verify() {
    auto same = [&](const char* shape, int32_t arg, const Values& a, const Values& b) {
      if (a != b) {
        fprintf(stderr, "bench_db: %s(%d) on %d rows: ours %zu values, SQLite %zu\n", shape, arg, rows, a.size(),
                b.size());
        abort();
      }
    };
    auto pairs = [](Values v) {
      std::vector<std::pair<int64_t, int64_t>> p;
      for (size_t i = 0; i + 1 < v.size(); i += 2) p.emplace_back(v[i], v[i + 1]);
      std::sort(p.begin(), p.end());
      Values out;
      for (auto& [x, y] : p) {
        out.push_back(x);
        out.push_back(y);
      }
      return out;
    };
    std::vector<int32_t> ids = {-1, 0, 1, rows / 2, rows - kRange, rows - 1, rows, rows + 5};
    std::vector<int32_t> teamIds = {-1, 0, 1, teams / 2, teams - 1, teams};
    uint32_t seed = 7;
    for (int i = 0; i < 40; ++i) {
      seed = seed * 1664525u + 1013904223u;
      ids.push_back(static_cast<int32_t>((seed >> 8) % rows));
      teamIds.push_back(static_cast<int32_t>((seed >> 8) % teams));
    }
    for (int32_t id : ids) {
      same("lookup", id, OursLookup(id), SqlLookup(id));
      same("range", id, OursRange(id), SqlRange(id));
      same("join", id, pairs(OursJoin(id)), pairs(SqlJoin(id)));
    }
    for (int32_t t : teamIds) {
      Values ours = OursTeam(t);
      same("team", t, ours, SqlTeam(t));
      if (t >= 0 && t < teams && ours.size() != kSquad) Fail("team", "a team without its squad");
      same("squad", t, OursSquad(t), SqlSquad(t));
    }
    if (OursCount() != SqlCount()) Fail("count", "the engines disagree");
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

void Memory(benchmark::State& state, const Data& d, bool ours) {
  state.counters["held_MB"] = ours ? d.oursMB : d.sqliteMB;
}

// ----- timed loops: the same arguments in the same order for both engines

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
  Memory(state, d, true);
}

void BM_Sqlite_KeyLookup(benchmark::State& state) {
  Data& d = Get(static_cast<int>(state.range(0)));
  uint32_t seed = 1;
  int64_t sum = 0;
  for (auto _ : state) {
    Bind(d.sql, d.lookup, 1, static_cast<int>(Next(seed) % d.rows));
    if (Step(d.sql, d.lookup)) sum += sqlite3_column_int(d.lookup, 0);
    Reset(d.sql, d.lookup);
  }
  benchmark::DoNotOptimize(sum);
  Memory(state, d, false);
}

void BM_Zevo_RangeWithCondition(benchmark::State& state) {
  Data& d = Get(static_cast<int>(state.range(0)));
  uint32_t seed = 1;
  int64_t sum = 0;
  for (auto _ : state) {
    int32_t from = static_cast<int32_t>(Next(seed) % (d.rows - kRange));
    DB::AndCondition keys(DB::GreaterEqualCondition("playerid", from), DB::LessCondition("playerid", from + kRange));
    DB::AndCondition where(keys, DB::GreaterCondition("rating", 50));
    DB::ResultSetHandle rs = d.db.Query("players").Where(where).Execute();
    for (const DB::Row& row : rs) sum += row.GetInt("rating");
  }
  benchmark::DoNotOptimize(sum);
  Memory(state, d, true);
}

void BM_Sqlite_RangeWithCondition(benchmark::State& state) {
  Data& d = Get(static_cast<int>(state.range(0)));
  uint32_t seed = 1;
  int64_t sum = 0;
  for (auto _ : state) {
    int from = static_cast<int>(Next(seed) % (d.rows - kRange));
    Bind(d.sql, d.range, 1, from);
    Bind(d.sql, d.range, 2, from + kRange);
    while (Step(d.sql, d.range)) sum += sqlite3_column_int(d.range, 0);
    Reset(d.sql, d.range);
  }
  benchmark::DoNotOptimize(sum);
  Memory(state, d, false);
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
  Memory(state, d, true);
}

void BM_Sqlite_Join(benchmark::State& state) {
  Data& d = Get(static_cast<int>(state.range(0)));
  uint32_t seed = 1;
  int64_t sum = 0;
  for (auto _ : state) {
    int from = static_cast<int>(Next(seed) % (d.rows - kRange));
    Bind(d.sql, d.join, 1, from);
    Bind(d.sql, d.join, 2, from + kRange);
    while (Step(d.sql, d.join)) sum += sqlite3_column_int(d.join, 0) + sqlite3_column_int(d.join, 1);
    Reset(d.sql, d.join);
  }
  benchmark::DoNotOptimize(sum);
  Memory(state, d, false);
}

void BM_Zevo_Count(benchmark::State& state) {
  Data& d = Get(static_cast<int>(state.range(0)));
  int64_t sum = 0;
  for (auto _ : state) sum += d.db.Query("players").Where(DB::GreaterCondition("rating", 50)).Count();
  benchmark::DoNotOptimize(sum);
  Memory(state, d, true);
}

void BM_Sqlite_Count(benchmark::State& state) {
  Data& d = Get(static_cast<int>(state.range(0)));
  int64_t sum = 0;
  for (auto _ : state) {
    if (Step(d.sql, d.count)) sum += sqlite3_column_int(d.count, 0);
    Reset(d.sql, d.count);
  }
  benchmark::DoNotOptimize(sum);
  Memory(state, d, false);
}

void BM_Zevo_TeamPlayers(benchmark::State& state) {
  Data& d = Get(static_cast<int>(state.range(0)));
  uint32_t seed = 1;
  int64_t sum = 0;
  for (auto _ : state) {
    int32_t t = static_cast<int32_t>(Next(seed) % d.teams);
    DB::ResultSetHandle rs = d.db.Query("players").Where(DB::EqualsCondition("teamid", t)).Execute();
    for (const DB::Row& row : rs) sum += row.GetInt("rating");
  }
  benchmark::DoNotOptimize(sum);
  Memory(state, d, true);
}

void BM_Sqlite_TeamPlayers(benchmark::State& state) {
  Data& d = Get(static_cast<int>(state.range(0)));
  uint32_t seed = 1;
  int64_t sum = 0;
  for (auto _ : state) {
    Bind(d.sql, d.team, 1, static_cast<int>(Next(seed) % d.teams));
    while (Step(d.sql, d.team)) sum += sqlite3_column_int(d.team, 0);
    Reset(d.sql, d.team);
  }
  benchmark::DoNotOptimize(sum);
  Memory(state, d, false);
}

void BM_Zevo_Squad(benchmark::State& state) {
  Data& d = Get(static_cast<int>(state.range(0)));
  uint32_t seed = 1;
  int64_t sum = 0;
  for (auto _ : state) {
    int32_t t = static_cast<int32_t>(Next(seed) % d.teams);
    DB::ResultSetHandle rs =
        d.db.Query("teamplayerlinks").Join("players").Where(DB::EqualsCondition("teamid", t)).Execute();
    for (const DB::Row& row : rs) sum += row.GetInt("rating") + row.GetInt("jersey");
  }
  benchmark::DoNotOptimize(sum);
  Memory(state, d, true);
}

void BM_Sqlite_Squad(benchmark::State& state) {
  Data& d = Get(static_cast<int>(state.range(0)));
  uint32_t seed = 1;
  int64_t sum = 0;
  for (auto _ : state) {
    Bind(d.sql, d.squad, 1, static_cast<int>(Next(seed) % d.teams));
    while (Step(d.sql, d.squad)) sum += sqlite3_column_int(d.squad, 0) + sqlite3_column_int(d.squad, 1);
    Reset(d.sql, d.squad);
  }
  benchmark::DoNotOptimize(sum);
  Memory(state, d, false);
}

// Prints the usual table and, at the end, ours / SQLite per shape and size from the CPU times.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      times_[run.benchmark_name()] = run.GetAdjustedCPUTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    printf("\n%-28s %10s %12s %12s %8s\n", "shape/rows", "", "ours (ns)", "SQLite (ns)", "ratio");
    bool all = true;
    for (const auto& [name, ours] : times_) {
      if (name.rfind("BM_Zevo_", 0) != 0) continue;
      std::string rest = name.substr(8);
      auto other = times_.find("BM_Sqlite_" + rest);
      if (other == times_.end()) continue;
      double ratio = ours / other->second;
      all = all && ratio < 1.0;
      printf("%-28s %10s %12.0f %12.0f %8.3f %s\n", rest.c_str(), "", ours, other->second, ratio,
             ratio < 1.0 ? "win" : "LOSS");
    }
    printf("%s\n", all ? "every comparison is a win" : "some comparisons are lost");
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

#define DB_SIZES Arg(10000)->Arg(100000)->Arg(900000)
BENCHMARK(BM_Zevo_KeyLookup)->DB_SIZES;
BENCHMARK(BM_Sqlite_KeyLookup)->DB_SIZES;
BENCHMARK(BM_Zevo_RangeWithCondition)->DB_SIZES;
BENCHMARK(BM_Sqlite_RangeWithCondition)->DB_SIZES;
BENCHMARK(BM_Zevo_Join)->DB_SIZES;
BENCHMARK(BM_Sqlite_Join)->DB_SIZES;
BENCHMARK(BM_Zevo_Count)->DB_SIZES;
BENCHMARK(BM_Sqlite_Count)->DB_SIZES;
BENCHMARK(BM_Zevo_TeamPlayers)->DB_SIZES;
BENCHMARK(BM_Sqlite_TeamPlayers)->DB_SIZES;
BENCHMARK(BM_Zevo_Squad)->DB_SIZES;
BENCHMARK(BM_Sqlite_Squad)->DB_SIZES;

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
