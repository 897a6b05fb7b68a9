// The database engine beside SQLite on the same data and the shapes the game runs, on 10,000, 100,000
// and 900,000 players:
//   reads   a key lookup, a key range with a condition, a two-table join, a count, the players of one
//           team (an index on a non-key column), a team's squad through its link table, a surname
//           (an index on a text column) and a team's name (a text column without an index);
//   writes  an update by key, a transfer (the link row's key changes and the player's team with it),
//           an append at the end of the key order, an insert inside it and a delete.
//
// SQLite is set up as the game would use it: one thread (no mutexes, no memory statistics), in memory,
// prepared statements, and the indexes a user would make for these queries (the primary keys, indexes
// on players.teamid and players.surname, the link table keyed by team then player). Our engine gets
// the matching indexes on players.teamid and players.surname. As in the game, the players and link
// tables have run-time stores that start as copies of the file and hide it, with room for the rows the
// writes add (BENCH_DB_STORES=0 reads the file's records instead and leaves out the writes).
//
// Before timing, every read shape is run on both engines for a spread of arguments, every write shape
// is run on both a few times and the rows it touched are read back on both; the answers must agree, and
// every SQLite call is checked. The inserts and deletes of a timed loop are undone after it, outside
// the timing, so each repetition starts from the same rows. Each benchmark reports the memory each
// engine holds for its data after it ran, and the run ends with the time ratios ours / SQLite (below 1
// is a win) and the memory of both at each size, from the medians when repetitions are asked for.
// bench-deps: database testkit platform_core host_os sqlite3
// bench-options: -fno-rtti
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
constexpr int kSquad = 25;            // players per team
constexpr int kWriteIterations = 1000;  // timed inserts or deletes per repetition, undone after it
// Rows the stores can take beyond the file's: about the share the game's run-time tables have (660 on
// some twenty thousand), and never less than the timed inserts need.
int StoreRoom(int rows) { return std::max(kWriteIterations + 64, rows / 32); }

int32_t Rating(int i) { return (i * 7919) % 100; }
int32_t TeamOf(int i, int teams) { return (i * 31) % teams; }
int32_t Position(int i) { return i % 32; }
int32_t Jersey(int i) { return 1 + i % 99; }

// Invented surnames from a few syllables: about 60,000 different ones at 900,000 players.
std::string Surname(int i) {
  static const char* const kSyllables[] = {"ka", "lo", "mi", "ren", "to", "sa", "vi", "ne",
                                           "dor", "mar", "lin", "ko", "ba", "ri", "te", "gu"};
  uint64_t h = (static_cast<uint64_t>(i) * 2654435761u) % 1000003u;
  std::string s;
  for (uint64_t k = 0; k < 2 + h % 3; ++k) s += kSyllables[(h >> (4 * k)) % 16];
  s[0] = static_cast<char>(s[0] - 'a' + 'A');
  return s;
}
std::string TeamName(int t) { return "team" + std::to_string(t); }

bool StoresOn() {
  const char* v = getenv("BENCH_DB_STORES");
  return !v || strcmp(v, "0") != 0;
}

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
void BindText(sqlite3* db, sqlite3_stmt* s, int i, const std::string& v) {
  Check(db, sqlite3_bind_text(s, i, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT), SQLITE_OK, "bind");
}
// Runs a statement that gives no rows.
void Run(sqlite3* db, sqlite3_stmt* s) {
  if (Step(db, s)) Fail("sqlite3_step", "a row from a statement that gives none");
  Reset(db, s);
}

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

uint32_t Next(uint32_t& s) {
  s = s * 1664525u + 1013904223u;
  return s >> 8;
}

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
  sqlite3_stmt* surname = nullptr;
  sqlite3_stmt* teamName = nullptr;
  sqlite3_stmt* setRating = nullptr;
  sqlite3_stmt* moveLink = nullptr;
  sqlite3_stmt* movePlayer = nullptr;
  sqlite3_stmt* addLink = nullptr;
  sqlite3_stmt* dropLink = nullptr;
  // Each engine's own idea of every player's team, moved by its transfers.
  std::vector<int32_t> oursTeam, sqlTeam;
  uint32_t oursTransfers = 1, sqlTransfers = 1;

  explicit Data(int n) : rows(n), teams(n / kSquad) {
    ConfigureSqlite();
    oursTeam.resize(rows);
    for (int i = 0; i < rows; ++i) oursTeam[i] = TeamOf(i, teams);
    sqlTeam = oursTeam;
    BuildOurs();
    BuildSqlite();
    Verify();
  }

  void BuildOurs() {
    // Players are keyed by id alone; team, rating and the rest are packed fields, as in the game's data.
    testkit::DbTable players("players");
    players.Int("playerid").Float("height").Text("surname").Packed("teamid", 0, teams - 1).Packed("rating", 0, 99)
        .Packed("position", 0, 31).Packed("foot", 0, 1);
    testkit::DbTable clubs("teams");
    clubs.Int("teamid").Float("budget").Text("teamname").Packed("level", 1, 10);
    testkit::DbTable links("teamplayerlinks");
    links.Int("teamid").Int("playerid").Packed("position", 0, 31).Packed("jersey", 1, 99);
    for (int i = 0; i < rows; ++i) {
      players.Row({i, 1.6 + (i % 40) * 0.01, Surname(i), TeamOf(i, teams), Rating(i), Position(i), i & 1});
      links.Row({TeamOf(i, teams), i, Position(i), Jersey(i)});
    }
    for (int t = 0; t < teams; ++t) clubs.Row({t, 1000.0 + t, TeamName(t), 1 + t % 10});
    image = testkit::DbImageWriter().Add(players).Add(clubs).Add(links).Build();
    buffer.resize(image.size());
    source = std::make_unique<DB::MemorySource>(image.data(), image.size());
    if (!db.Create(source.get(), &allocator, buffer.data(), static_cast<int32_t>(buffer.size()), 0x80000, true))
      Fail("open", db.Error());
    if (!db.CreateIndex("players", "teamid")) Fail("index", db.Error());
    if (!db.CreateIndex("players", "surname")) Fail("index", db.Error());
    if (StoresOn()) {
      // As the game's run-time tables do: stores that start as copies of the file and hide it.
      for (const char* t : {"players", "teamplayerlinks"}) {
        DB::StorePair pair = db.GetEngine()->CreateTableStore(t, 1, StoreRoom(rows), 0, false);
        if (!pair.store) Fail("store", t);
        db.AttachStore(pair);
        pair.store->Release();
      }
    }
  }

  double OursMB() const { return (static_cast<double>(buffer.size()) + static_cast<double>(allocator.live)) / (1 << 20); }
  double SqliteMB() {
    int cur = 0, high = 0;
    int64_t bytes = 0;
    for (int op : {SQLITE_DBSTATUS_CACHE_USED, SQLITE_DBSTATUS_SCHEMA_USED, SQLITE_DBSTATUS_STMT_USED}) {
      Check(sql, sqlite3_db_status(sql, op, &cur, &high, 0), SQLITE_OK, "sqlite3_db_status");
      bytes += cur;
    }
    return static_cast<double>(bytes) / (1 << 20);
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
    Exec("CREATE TABLE players(playerid INTEGER PRIMARY KEY, height REAL, surname TEXT, teamid INTEGER,"
         " rating INTEGER, position INTEGER, foot INTEGER);"
         "CREATE TABLE teams(teamid INTEGER PRIMARY KEY, budget REAL, teamname TEXT, level INTEGER);"
         "CREATE TABLE teamplayerlinks(teamid INTEGER, playerid INTEGER, position INTEGER, jersey INTEGER,"
         " PRIMARY KEY(teamid, playerid)) WITHOUT ROWID;"
         "BEGIN;");
    sqlite3_stmt* ins = Prepare("INSERT INTO players VALUES(?,?,?,?,?,?,?)");
    for (int i = 0; i < rows; ++i) {
      Bind(sql, ins, 1, i);
      Check(sql, sqlite3_bind_double(ins, 2, static_cast<float>(1.6 + (i % 40) * 0.01)), SQLITE_OK, "bind");
      BindText(sql, ins, 3, Surname(i));
      Bind(sql, ins, 4, TeamOf(i, teams));
      Bind(sql, ins, 5, Rating(i));
      Bind(sql, ins, 6, Position(i));
      Bind(sql, ins, 7, i & 1);
      Check(sql, sqlite3_step(ins), SQLITE_DONE, "insert player");
      Reset(sql, ins);
    }
    Check(sql, sqlite3_finalize(ins), SQLITE_OK, "finalize");
    ins = Prepare("INSERT INTO teams VALUES(?,?,?,?)");
    for (int t = 0; t < teams; ++t) {
      Bind(sql, ins, 1, t);
      Check(sql, sqlite3_bind_double(ins, 2, 1000.0 + t), SQLITE_OK, "bind");
      BindText(sql, ins, 3, TeamName(t));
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
    Exec("CREATE INDEX players_teamid ON players(teamid); CREATE INDEX players_surname ON players(surname);"
         " COMMIT; ANALYZE;");
    lookup = Prepare("SELECT rating FROM players WHERE playerid = ?");
    range = Prepare("SELECT rating FROM players WHERE playerid >= ? AND playerid < ? AND rating > 50");
    join = Prepare("SELECT p.rating, t.level FROM players p JOIN teams t ON t.teamid = p.teamid"
                   " WHERE p.playerid >= ? AND p.playerid < ?");
    count = Prepare("SELECT COUNT(*) FROM players WHERE rating > 50");
    team = Prepare("SELECT rating FROM players WHERE teamid = ?");
    squad = Prepare("SELECT p.rating, l.jersey FROM teamplayerlinks l JOIN players p ON p.playerid = l.playerid"
                    " WHERE l.teamid = ?");
    surname = Prepare("SELECT playerid, rating FROM players WHERE surname = ?");
    teamName = Prepare("SELECT teamid, level FROM teams WHERE teamname = ?");
    setRating = Prepare("UPDATE players SET rating = ? WHERE playerid = ?");
    moveLink = Prepare("UPDATE teamplayerlinks SET teamid = ? WHERE teamid = ? AND playerid = ?");
    movePlayer = Prepare("UPDATE players SET teamid = ? WHERE playerid = ?");
    addLink = Prepare("INSERT INTO teamplayerlinks VALUES(?,?,?,?)");
    dropLink = Prepare("DELETE FROM teamplayerlinks WHERE teamid = ? AND playerid = ?");
  }

  ~Data() {
    for (sqlite3_stmt* s : {lookup, range, join, count, team, squad, surname, teamName, setRating, moveLink, movePlayer,
                            addLink, dropLink})
      sqlite3_finalize(s);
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
  Values OursSurname(const std::string& name) {
    Values v;
    DB::ResultSetHandle rs = db.Query("players").Where(DB::StringEqualsCondition("surname", name.c_str())).Execute();
    for (const DB::Row& row : rs) {
      v.push_back(row.GetInt("playerid"));
      v.push_back(row.GetInt("rating"));
    }
    return v;
  }
  Values OursTeamName(const std::string& name) {
    Values v;
    DB::ResultSetHandle rs = db.Query("teams").Where(DB::StringEqualsCondition("teamname", name.c_str())).Execute();
    for (const DB::Row& row : rs) {
      v.push_back(row.GetInt("teamid"));
      v.push_back(row.GetInt("level"));
    }
    return v;
  }
  void OursSetRating(int32_t id, int32_t rating) {
    db.Query("players").Where(DB::EqualsCondition("playerid", id)).Update(DB::IntFieldSetter("rating", rating));
  }
  void OursTransfer(int32_t id, int32_t to) {
    DB::AndCondition link(DB::EqualsCondition("teamid", oursTeam[id]), DB::EqualsCondition("playerid", id));
    db.Query("teamplayerlinks").Where(link).Update(DB::IntFieldSetter("teamid", to));
    db.Query("players").Where(DB::EqualsCondition("playerid", id)).Update(DB::IntFieldSetter("teamid", to));
    oursTeam[id] = to;
  }
  bool OursAddLink(int32_t t, int32_t id) {
    DB::RowKey key("teamid", t);
    key.SetSecond("playerid", id);
    return db.BeginInsert(key).Into("teamplayerlinks").Set(DB::IntFieldSetter("position", Position(id)),
                                                           DB::IntFieldSetter("jersey", Jersey(id)));
  }
  void OursDropLink(int32_t t, int32_t id) {
    db.Query("teamplayerlinks").Where(DB::AndCondition(DB::EqualsCondition("teamid", t), DB::EqualsCondition("playerid", id))).Delete();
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
  Values SqlSurname(const std::string& name) {
    BindText(sql, surname, 1, name);
    return SqlRows(surname, 2);
  }
  Values SqlTeamName(const std::string& name) {
    BindText(sql, teamName, 1, name);
    return SqlRows(teamName, 2);
  }
  void SqlSetRating(int id, int rating) {
    Bind(sql, setRating, 1, rating);
    Bind(sql, setRating, 2, id);
    Run(sql, setRating);
  }
  void SqlTransfer(int id, int to) {
    Bind(sql, moveLink, 1, to);
    Bind(sql, moveLink, 2, sqlTeam[id]);
    Bind(sql, moveLink, 3, id);
    Run(sql, moveLink);
    Bind(sql, movePlayer, 1, to);
    Bind(sql, movePlayer, 2, id);
    Run(sql, movePlayer);
    sqlTeam[id] = to;
  }
  void SqlAddLink(int t, int id) {
    Bind(sql, addLink, 1, t);
    Bind(sql, addLink, 2, id);
    Bind(sql, addLink, 3, Position(id));
    Bind(sql, addLink, 4, Jersey(id));
    Run(sql, addLink);
  }
  void SqlDropLink(int t, int id) {
    Bind(sql, dropLink, 1, t);
    Bind(sql, dropLink, 2, id);
    Run(sql, dropLink);
  }

  // Both engines must give the same rows in the same order; the join's row order is SQLite's choice,
  // so its rows are compared as a set of (rating, level) pairs.
  void Same(const char* shape, int32_t arg, const Values& a, const Values& b) {
    if (a != b) {
      fprintf(stderr, "bench_db: %s(%d) on %d rows: ours %zu values, SQLite %zu\n", shape, arg, rows, a.size(), b.size());
      abort();
    }
  }

  void Verify() {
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
      ids.push_back(static_cast<int32_t>(Next(seed) % rows));
      teamIds.push_back(static_cast<int32_t>(Next(seed) % teams));
    }
    auto reads = [&]() {
      for (int32_t id : ids) {
        Same("lookup", id, OursLookup(id), SqlLookup(id));
        Same("range", id, OursRange(id), SqlRange(id));
        Same("join", id, pairs(OursJoin(id)), pairs(SqlJoin(id)));
        if (id >= 0 && id < rows) {
          Same("surname", id, OursSurname(Surname(id)), SqlSurname(Surname(id)));
          if (OursSurname(Surname(id)).empty()) Fail("surname", "a player's own surname finds nobody");
        }
        Same("teamname", id, OursTeamName(TeamName(id)), SqlTeamName(TeamName(id)));
      }
      Same("surname", -1, OursSurname("Nobody"), SqlSurname("Nobody"));
      for (int32_t t : teamIds) {
        Same("team", t, OursTeam(t), SqlTeam(t));
        Same("squad", t, OursSquad(t), SqlSquad(t));
      }
      if (OursCount() != SqlCount()) Fail("count", "the engines disagree");
    };
    reads();
    for (int32_t t = 0; t < std::min(teams, 5); ++t)
      if (OursTeam(t).size() != kSquad) Fail("team", "a team without its squad");
    if (!StoresOn()) return;

    // Writes, the same on both, then the rows they touched read back on both.
    for (int i = 0; i < 40; ++i) {
      int32_t id = static_cast<int32_t>(Next(seed) % rows);
      int32_t rating = static_cast<int32_t>(Next(seed) % 100);
      OursSetRating(id, rating);
      SqlSetRating(id, rating);
      Same("update", id, OursLookup(id), SqlLookup(id));
      int32_t mover = static_cast<int32_t>(Next(seed) % rows);
      int32_t from = oursTeam[mover], to = static_cast<int32_t>(Next(seed) % teams);
      OursTransfer(mover, to);
      SqlTransfer(mover, to);
      for (int32_t t : {from, to}) {
        Same("transfer squad", t, OursSquad(t), SqlSquad(t));
        Same("transfer team", t, OursTeam(t), SqlTeam(t));
      }
    }
    for (int i = 0; i < 20; ++i) {
      int32_t t = static_cast<int32_t>(Next(seed) % teams), id = rows + i;
      if (!OursAddLink(t, id)) Fail("insert", "our store refused a row");
      SqlAddLink(t, id);
      Same("insert squad", t, pairs(OursSquad(t)), pairs(SqlSquad(t)));
      int32_t gone = static_cast<int32_t>(Next(seed) % rows);
      OursDropLink(oursTeam[gone], gone);
      SqlDropLink(sqlTeam[gone], gone);
      Same("delete squad", oursTeam[gone], OursSquad(oursTeam[gone]), SqlSquad(sqlTeam[gone]));
      // Back as it was.
      OursDropLink(t, id);
      SqlDropLink(t, id);
      if (!OursAddLink(oursTeam[gone], gone)) Fail("insert", "our store refused a row");
      SqlAddLink(sqlTeam[gone], gone);
      Same("restored squad", t, OursSquad(t), SqlSquad(t));
    }
    reads();
  }
};

Data& Get(int n) {
  static std::map<int, std::unique_ptr<Data>> cache;
  auto& d = cache[n];
  if (!d) d = std::make_unique<Data>(n);
  return *d;
}

// The memory each side holds, measured after each benchmark (so that what a shape made counts).
std::map<int, double> g_oursMB, g_sqliteMB;

void Memory(benchmark::State& state, Data& d, bool ours) {
  double mb = ours ? d.OursMB() : d.SqliteMB();
  (ours ? g_oursMB : g_sqliteMB)[d.rows] = mb;
  state.counters["held_MB"] = mb;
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

void BM_Zevo_SurnameIndexed(benchmark::State& state) {
  Data& d = Get(static_cast<int>(state.range(0)));
  uint32_t seed = 1;
  int64_t sum = 0;
  for (auto _ : state) {
    std::string name = Surname(static_cast<int>(Next(seed) % d.rows));
    DB::ResultSetHandle rs = d.db.Query("players").Where(DB::StringEqualsCondition("surname", name.c_str())).Execute();
    for (const DB::Row& row : rs) sum += row.GetInt("rating");
  }
  benchmark::DoNotOptimize(sum);
  Memory(state, d, true);
}

void BM_Sqlite_SurnameIndexed(benchmark::State& state) {
  Data& d = Get(static_cast<int>(state.range(0)));
  uint32_t seed = 1;
  int64_t sum = 0;
  for (auto _ : state) {
    BindText(d.sql, d.surname, 1, Surname(static_cast<int>(Next(seed) % d.rows)));
    while (Step(d.sql, d.surname)) sum += sqlite3_column_int(d.surname, 1);
    Reset(d.sql, d.surname);
  }
  benchmark::DoNotOptimize(sum);
  Memory(state, d, false);
}

void BM_Zevo_TeamNameNoIndex(benchmark::State& state) {
  Data& d = Get(static_cast<int>(state.range(0)));
  uint32_t seed = 1;
  int64_t sum = 0;
  for (auto _ : state) {
    std::string name = TeamName(static_cast<int>(Next(seed) % d.teams));
    DB::ResultSetHandle rs = d.db.Query("teams").Where(DB::StringEqualsCondition("teamname", name.c_str())).Execute();
    for (const DB::Row& row : rs) sum += row.GetInt("level");
  }
  benchmark::DoNotOptimize(sum);
  Memory(state, d, true);
}

void BM_Sqlite_TeamNameNoIndex(benchmark::State& state) {
  Data& d = Get(static_cast<int>(state.range(0)));
  uint32_t seed = 1;
  int64_t sum = 0;
  for (auto _ : state) {
    BindText(d.sql, d.teamName, 1, TeamName(static_cast<int>(Next(seed) % d.teams)));
    while (Step(d.sql, d.teamName)) sum += sqlite3_column_int(d.teamName, 1);
    Reset(d.sql, d.teamName);
  }
  benchmark::DoNotOptimize(sum);
  Memory(state, d, false);
}

// ----- writes (with the stores on): the same sequence on both engines

void BM_Zevo_UpdateByKey(benchmark::State& state) {
  Data& d = Get(static_cast<int>(state.range(0)));
  uint32_t seed = 3;
  for (auto _ : state) {
    int32_t id = static_cast<int32_t>(Next(seed) % d.rows);
    d.OursSetRating(id, static_cast<int32_t>(Next(seed) % 100));
  }
  Memory(state, d, true);
}

void BM_Sqlite_UpdateByKey(benchmark::State& state) {
  Data& d = Get(static_cast<int>(state.range(0)));
  uint32_t seed = 3;
  for (auto _ : state) {
    int id = static_cast<int>(Next(seed) % d.rows);
    d.SqlSetRating(id, static_cast<int>(Next(seed) % 100));
  }
  Memory(state, d, false);
}

void BM_Zevo_Transfer(benchmark::State& state) {
  Data& d = Get(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    int32_t id = static_cast<int32_t>(Next(d.oursTransfers) % d.rows);
    d.OursTransfer(id, static_cast<int32_t>(Next(d.oursTransfers) % d.teams));
  }
  Memory(state, d, true);
}

void BM_Sqlite_Transfer(benchmark::State& state) {
  Data& d = Get(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    int id = static_cast<int>(Next(d.sqlTransfers) % d.rows);
    d.SqlTransfer(id, static_cast<int>(Next(d.sqlTransfers) % d.teams));
  }
  Memory(state, d, false);
}

// New link rows after every key (a team past the last), taken out again after the loop.
void BM_Zevo_Append(benchmark::State& state) {
  Data& d = Get(static_cast<int>(state.range(0)));
  int32_t n = 0;
  for (auto _ : state) {
    if (!d.OursAddLink(d.teams, d.rows + n)) Fail("append", "our store refused a row");
    ++n;
  }
  for (int32_t i = 0; i < n; ++i) d.OursDropLink(d.teams, d.rows + i);
  Memory(state, d, true);
}

void BM_Sqlite_Append(benchmark::State& state) {
  Data& d = Get(static_cast<int>(state.range(0)));
  int n = 0;
  for (auto _ : state) d.SqlAddLink(d.teams, d.rows + n++);
  for (int i = 0; i < n; ++i) d.SqlDropLink(d.teams, d.rows + i);
  Memory(state, d, false);
}

// New link rows inside the key order (a new player in a random team), taken out again after the loop.
void BM_Zevo_InsertInKeyOrder(benchmark::State& state) {
  Data& d = Get(static_cast<int>(state.range(0)));
  static uint32_t round = 0;  // each repetition puts its rows elsewhere
  uint32_t seed = 5 + 7919 * round++;
  std::vector<int32_t> added;
  for (auto _ : state) {
    int32_t t = static_cast<int32_t>(Next(seed) % d.teams);
    if (!d.OursAddLink(t, d.rows + static_cast<int32_t>(added.size()))) Fail("insert", "our store refused a row");
    added.push_back(t);
  }
  for (size_t i = 0; i < added.size(); ++i) d.OursDropLink(added[i], d.rows + static_cast<int32_t>(i));
  Memory(state, d, true);
}

void BM_Sqlite_InsertInKeyOrder(benchmark::State& state) {
  Data& d = Get(static_cast<int>(state.range(0)));
  static uint32_t round = 0;  // each repetition puts its rows elsewhere
  uint32_t seed = 5 + 7919 * round++;
  std::vector<int> added;
  for (auto _ : state) {
    int t = static_cast<int>(Next(seed) % d.teams);
    d.SqlAddLink(t, d.rows + static_cast<int>(added.size()));
    added.push_back(t);
  }
  for (size_t i = 0; i < added.size(); ++i) d.SqlDropLink(added[i], d.rows + static_cast<int>(i));
  Memory(state, d, false);
}

// Link rows of random players deleted, put back after the loop.
void BM_Zevo_Delete(benchmark::State& state) {
  Data& d = Get(static_cast<int>(state.range(0)));
  static uint32_t round = 0;  // each repetition deletes other rows
  uint32_t seed = 9 + 7919 * round++;
  std::vector<int32_t> gone;
  for (auto _ : state) {
    int32_t id = static_cast<int32_t>(Next(seed) % d.rows);
    d.OursDropLink(d.oursTeam[id], id);
    gone.push_back(id);
  }
  // A player drawn twice was deleted once: put each back once.
  std::sort(gone.begin(), gone.end());
  gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
  for (int32_t id : gone)
    if (!d.OursAddLink(d.oursTeam[id], id)) Fail("delete", "our store refused a row back");
  Memory(state, d, true);
}

void BM_Sqlite_Delete(benchmark::State& state) {
  Data& d = Get(static_cast<int>(state.range(0)));
  static uint32_t round = 0;  // each repetition deletes other rows
  uint32_t seed = 9 + 7919 * round++;
  std::vector<int> gone;
  for (auto _ : state) {
    int id = static_cast<int>(Next(seed) % d.rows);
    d.SqlDropLink(d.sqlTeam[id], id);
    gone.push_back(id);
  }
  // A player drawn twice was deleted once: put each back once.
  std::sort(gone.begin(), gone.end());
  gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
  for (int id : gone) d.SqlAddLink(d.sqlTeam[id], id);
  Memory(state, d, false);
}

// Prints the usual table and, at the end, ours / SQLite per shape and size from the CPU times (the
// medians when repetitions are asked for), and the memory of both.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Aggregate && !median) continue;
      const std::string name = run.run_name.str();
      if (median || !medians_.count(name)) times_[name] = run.GetAdjustedCPUTime();
      if (median) medians_[name] = true;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    printf("\n%-34s %12s %12s %8s\n", "shape/rows", "ours (ns)", "SQLite (ns)", "ratio");
    bool all = true;
    for (const auto& [name, ours] : times_) {
      if (name.rfind("BM_Zevo_", 0) != 0) continue;
      std::string rest = name.substr(8);
      auto other = times_.find("BM_Sqlite_" + rest);
      if (other == times_.end()) continue;
      double ratio = ours / other->second;
      all = all && ratio < 1.0;
      printf("%-34s %12.0f %12.0f %8.3f %s\n", rest.c_str(), ours, other->second, ratio, ratio < 1.0 ? "win" : "LOSS");
    }
    printf("%s\n", all ? "every comparison is a win" : "some comparisons are lost");
    printf("\n%-10s %14s %14s\n", "rows", "ours (MB)", "SQLite (MB)");
    for (const auto& [rows, mb] : g_oursMB) {
      auto other = g_sqliteMB.find(rows);
      if (other == g_sqliteMB.end()) continue;
      printf("%-10d %14.2f %14.2f %s\n", rows, mb, other->second, mb <= other->second ? "" : "MORE");
    }
  }

 private:
  std::map<std::string, double> times_;
  std::map<std::string, bool> medians_;
};

}  // namespace

#define DB_SIZES Arg(10000)->Arg(100000)->Arg(900000)

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("BM_Zevo_KeyLookup", BM_Zevo_KeyLookup)->DB_SIZES;
  benchmark::RegisterBenchmark("BM_Sqlite_KeyLookup", BM_Sqlite_KeyLookup)->DB_SIZES;
  benchmark::RegisterBenchmark("BM_Zevo_RangeWithCondition", BM_Zevo_RangeWithCondition)->DB_SIZES;
  benchmark::RegisterBenchmark("BM_Sqlite_RangeWithCondition", BM_Sqlite_RangeWithCondition)->DB_SIZES;
  benchmark::RegisterBenchmark("BM_Zevo_Join", BM_Zevo_Join)->DB_SIZES;
  benchmark::RegisterBenchmark("BM_Sqlite_Join", BM_Sqlite_Join)->DB_SIZES;
  benchmark::RegisterBenchmark("BM_Zevo_Count", BM_Zevo_Count)->DB_SIZES;
  benchmark::RegisterBenchmark("BM_Sqlite_Count", BM_Sqlite_Count)->DB_SIZES;
  benchmark::RegisterBenchmark("BM_Zevo_TeamPlayers", BM_Zevo_TeamPlayers)->DB_SIZES;
  benchmark::RegisterBenchmark("BM_Sqlite_TeamPlayers", BM_Sqlite_TeamPlayers)->DB_SIZES;
  benchmark::RegisterBenchmark("BM_Zevo_Squad", BM_Zevo_Squad)->DB_SIZES;
  benchmark::RegisterBenchmark("BM_Sqlite_Squad", BM_Sqlite_Squad)->DB_SIZES;
  benchmark::RegisterBenchmark("BM_Zevo_SurnameIndexed", BM_Zevo_SurnameIndexed)->DB_SIZES;
  benchmark::RegisterBenchmark("BM_Sqlite_SurnameIndexed", BM_Sqlite_SurnameIndexed)->DB_SIZES;
  benchmark::RegisterBenchmark("BM_Zevo_TeamNameNoIndex", BM_Zevo_TeamNameNoIndex)->DB_SIZES;
  benchmark::RegisterBenchmark("BM_Sqlite_TeamNameNoIndex", BM_Sqlite_TeamNameNoIndex)->DB_SIZES;
  if (StoresOn()) {
    benchmark::RegisterBenchmark("BM_Zevo_UpdateByKey", BM_Zevo_UpdateByKey)->DB_SIZES;
    benchmark::RegisterBenchmark("BM_Sqlite_UpdateByKey", BM_Sqlite_UpdateByKey)->DB_SIZES;
    benchmark::RegisterBenchmark("BM_Zevo_Transfer", BM_Zevo_Transfer)->DB_SIZES;
    benchmark::RegisterBenchmark("BM_Sqlite_Transfer", BM_Sqlite_Transfer)->DB_SIZES;
    // Inserts and deletes a fixed number of times per repetition: the stores' room is for that many.
    struct Shape {
      const char* name;
      void (*run)(benchmark::State&);
    };
    const Shape fixed[] = {{"BM_Zevo_Append", BM_Zevo_Append},
                           {"BM_Sqlite_Append", BM_Sqlite_Append},
                           {"BM_Zevo_InsertInKeyOrder", BM_Zevo_InsertInKeyOrder},
                           {"BM_Sqlite_InsertInKeyOrder", BM_Sqlite_InsertInKeyOrder},
                           {"BM_Zevo_Delete", BM_Zevo_Delete},
                           {"BM_Sqlite_Delete", BM_Sqlite_Delete}};
    for (const Shape& shape : fixed) benchmark::RegisterBenchmark(shape.name, shape.run)->DB_SIZES->Iterations(kWriteIterations);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
