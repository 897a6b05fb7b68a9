/*
 * Checks the values that rows calculate for column names starting with an underscore, along with
 * the rating, date and text functions behind them. FixtureImage builds a small database in memory,
 * and the fixture installs the computed columns and a text lookup before it opens that image as
 * the game database. The tests then fetch rows through Player and Written and compare them with
 * numbers worked out from the fixture rows, so changing a fixture value changes expected results
 * further down. Cases that need other tables open a second database with TestDb. The text lookup,
 * the tunables and the sync tasks are shared by the whole process, so what a test puts there is
 * taken out again.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "database/computed.h"
#include "database/query.h"
#include "database/source.h"
#include "database/tests/gamedb_fixture.h"
#include "platform/core/timer.h"
#include "platform/memory/mem.h"
#include "foundation/system/string.h"
#include "foundation/tunables/mirelin.h"
#include "testkit/db_writer.h"

using testkit::DbImageWriter;
using testkit::DbTable;

namespace {

// The string classes and the tunables draw from the default heap; another test file of this executable
// may have made it already.
class ComputedEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { dbtest::EnsureDefaultHeap(); }
};
// The static initialiser registers the environment before main can start the tests. GoogleTest
// owns the object and deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ComputedEnvironment);

// Localised texts of the tests: "T<id>" for every id, and a few real templates.
System::STRING LookupText(int32_t id) {
  // Ids 147 and 148 are the long and the short date template and 157 is the month name, which
  // together yield "September 1, 2005" and "9/1/2005" in LocalisedNames.
  if (id == 147) return System::STRING("{0} {1}, {2}");
  if (id == 148) return System::STRING("{0}/{1}/{2}");
  if (id == 157) return System::STRING("September");
  // The template FormatMessage(2, 3, ...) asks for. It has five places, so a call with three texts
  // shows what happens to the two left over.
  if (id == 50002003) return System::STRING("<{0}|{1}|{2}|{3}|{4}>");
  // Echoing the id lets a test read from the result which text was requested: team 5 giving
  // "T30000052" proves that id 30000052 was looked up.
  return System::STRING(("T" + std::to_string(id)).c_str());
}

// A separate database over an image of its own, for tables the shared fixture does not have. The
// members are destroyed in reverse order, so db goes first, while the allocator, source and bytes
// it uses still exist; keep it declared last.
struct TestDb {
  std::vector<uint8_t> image;
  std::vector<uint8_t> buffer;
  DB::MemorySource source{nullptr, 0};
  DB::HeapAllocator allocator;
  DB::Interface db;
  explicit TestDb(std::vector<uint8_t> bytes) : image(std::move(bytes)) {
    // The source points into the image member, so it can only be set once the bytes have been
    // moved there.
    source = DB::MemorySource(image.data(), image.size());
    buffer.resize(image.size() + 16);
    // A constructor cannot use the ASSERT macros, because they return from the function, so a
    // failure to open is recorded here and the test runs on.
    EXPECT_TRUE(db.Create(&source, &allocator, buffer.data(), static_cast<int32_t>(buffer.size()), 4096, true))
        << db.Error();
  }
};

// Player ids of the fixture.
enum : int {
  kKeeper = 1,        // gkpositioning 80, reflexes 90, handling 70
  kDefender = 2,      // position 4
  kHighShot = 3,      // shotpower 120
  kLowShot = 4,       // shotpower 5
  kBorn1Sep = 5,      // born 1 September 1985
  kBorn2Sep = 6,      // born 2 September 1985
  kReborn = 7,        // born 1 September 1985, reincarnation offset 10
  kTwoByteName = 8,   // first name begins with a two-byte character
  kNoFirstName = 9,
  kZeroFirstName = 10,
  kStriker = 11,
  kFourByteName = 12,
  kBadPosition = 13,  // preferredposition1 40
};

// Builds the tables the tests share. The numbers are chosen so that results can be worked out by
// hand, and several rows differ in one value only, so that a changed result has one cause.
std::vector<uint8_t> FixtureImage() {
  DbTable players("players");
  // Joined tables are found by their integer (key) columns, so their values are packed columns.
  players.Int("playerid").Packed("preferredposition1", 0, 63).Packed("birthdate", 0, 1 << 20);
  players.Packed("reincarnationoffset", 0, 100);
  // The range 0 to 127 is wider than the displayed 10 to 99, which lets the rows hold 120, 5 and 0
  // for the clamping tests.
  players.Packed("gkpositioning", 0, 127).Packed("reflexes", 0, 127).Packed("handling", 0, 127);
  players.Packed("rushing", 0, 127).Packed("tackling", 0, 127).Packed("marking", 0, 127);
  players.Packed("heading", 0, 127).Packed("ballcontrol", 0, 127).Packed("strength", 0, 127);
  players.Packed("dribbling", 0, 127).Packed("shotaccuracy", 0, 127).Packed("shotpower", 0, 127);
  players.Packed("pace", 0, 127);
  // Two birth dates one day apart, on either side of the birthday when today is 1 September 2005.
  const int born1 = DB::Date(1985, 9, 1).DayNumber();
  const int born2 = DB::Date(1985, 9, 2).DayNumber();
  //           id            pos  born   reinc gk  ref han rus tac mar hea bc  str dri sa  sp   pac
  players.Row({kKeeper,       0,  born1, 0,    80, 90, 70, 50, 10, 10, 10, 10, 10, 10, 10, 10,  10});
  players.Row({kDefender,     4,  born1, 0,    10, 10, 10, 10, 80, 70, 60, 50, 40, 30, 20, 30,  90});
  players.Row({kHighShot,     30, born1, 0,    10, 10, 10, 10, 10, 10, 10, 60, 10, 60, 70, 120, 50});
  // Differs from the row above in shot power alone, 5 against 120.
  players.Row({kLowShot,      30, born1, 0,    10, 10, 10, 10, 10, 10, 10, 60, 10, 60, 70, 5,   50});
  players.Row({kBorn1Sep,     9,  born1, 0,    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   0});
  players.Row({kBorn2Sep,     9,  born2, 0,    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   0});
  players.Row({kReborn,       9,  born1, 10,   0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   0});
  players.Row({kStriker,      28, born1, 0,    10, 10, 10, 10, 10, 10, 10, 70, 10, 80, 90, 85,  75});
  // Position 40 fits the packed range 0 to 63 but lies outside the 32 positions that have weights.
  // The attributes are all 90, so an overall of 0 can only come from the position.
  players.Row({kBadPosition,  40, born1, 0,    90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90,  90});

  DbTable write("playerwrite");
  write.Int("playerid").Text("firstname").Text("surname");
  write.Row({kKeeper, "Tomas", "Brandvik"});
  write.Row({kTwoByteName, "\xC3\x89mile", "Durand"});   // Émile
  write.Row({kNoFirstName, "", "Solo"});
  write.Row({kZeroFirstName, "0", "Nilsen"});
  write.Row({kFourByteName, "\xF0\x9F\x98\x80x", "Smile"});  // a four-byte first character

  // Form values for some players only, so that an optional join leaves the others without a record.
  DbTable stats("playerstats");
  stats.Int("playerid").Packed("morale", 0, 100).Packed("fatigue", 0, 100).Packed("form", 0, 100);
  stats.Packed("redcards", 0, 9).Packed("appearances", 0, 999).Packed("goals", 0, 999);
  stats.Packed("appearancescup", 0, 999).Packed("goalscup", 0, 999);
  // Morale 40, fatigue 60, form 88 and 2 red cards, then 10 league and 5 cup appearances with 3
  // and 2 goals, which makes totals of 15 and 5.
  stats.Row({kKeeper, 40, 60, 88, 2, 10, 3, 5, 2});
  stats.Row({kDefender, 95, 20, 55, 0, 0, 0, 0, 0});

  DbTable links("teamplayerlinks");
  links.Int("teamid").Int("playerid").Int("position");
  links.Row({7, kKeeper, 0});
  links.Row({7, kDefender, 4});
  links.Row({7, kStriker, 28});
  links.Row({7, kHighShot, 40});  // a reserve (position 32 and above) takes no part in the team overall
  links.Row({8, kBorn1Sep, 9});

  DbTable table("standings");
  table.Int("teamid").Int("num_wins").Int("num_draws").Int("num_losses").Int("num_goals_for");
  table.Int("num_goals_against");
  // Two wins and a draw make 7 points, 7 goals to 3 make a difference of 4, and 2 + 1 + 4 makes 7
  // games.
  table.Row({1, 2, 1, 4, 7, 3});
  table.Row({2, 0, 0, 5, 1, 9});

  DbTable unlockables("unlockables");
  unlockables.Int("id").Packed("labelid", 0, 1000);
  // The label id is the keeper's player id, which makes him the one player of the fixture that has
  // to be unlocked.
  unlockables.Row({5, kKeeper});

  return DbImageWriter().Add(players).Add(write).Add(stats).Add(links).Add(table).Add(unlockables).Build();
}

class ComputedTest : public ::testing::Test {
 protected:
  // The hooks are set before the database opens, so rows read by a test already find the computed
  // columns and the texts.
  void SetUp() override {
    DB::InstallComputedColumns();
    System::SetTextLanguageFunctions(nullptr, LookupText);
    game_ = std::make_unique<dbtest::GameDbFile>();
    // A fatal failure inside Open returns from Open alone; the wrapper stops SetUp too, so that no
    // test runs on a half-opened database.
    ASSERT_NO_FATAL_FAILURE(game_->Open(FixtureImage()));
  }
  void TearDown() override {
    game_.reset();
    // The text functions belong to the process; left in place, they would answer lookups of later
    // tests in the same executable.
    System::SetTextLanguageFunctions(nullptr, nullptr);
  }
  DB::Interface& Db() { return game_->Db(); }

  // The row of a player: players with optional playerwrite and playerstats.
  DB::ResultSetHandle Player(int id) {
    // The joins are optional because many fixture players have no name or no form row; an inner
    // join would drop them and break the one-row check below.
    DB::ResultSetHandle rs = Db().Query("players")
                                 .JoinOptional("playerwrite", "playerstats")
                                 .Where(DB::EqualsCondition("playerid", id))
                                 .Execute();
    // The function returns a value, so an ASSERT, which returns nothing, would not compile here.
    EXPECT_EQ(rs.GetNumRows(), 1) << "player " << id;
    return rs;
  }
  // Reads the names table alone, without a join, for the name and search tests.
  DB::ResultSetHandle Written(int id) {
    DB::ResultSetHandle rs = Db().Query("playerwrite").Where(DB::EqualsCondition("playerid", id)).Execute();
    EXPECT_EQ(rs.GetNumRows(), 1) << "player " << id;
    return rs;
  }
  // The temporary result lives until the end of the full expression, so the row is still valid
  // while GetInt reads it. Do not split this into a stored row reference without also keeping the
  // handle.
  int Int(int id, const char* name) { return Player(id)->GetRow(0).GetInt(name); }
  // The copy into std::string is made before the temporary text that c_str() points into is gone.
  std::string Str(const DB::ResultSetHandle& rs, const char* name) { return rs->GetRow(0).GetString(name).c_str(); }

  std::unique_ptr<dbtest::GameDbFile> game_;
};

// The displayed range is 10 to 99: 120 reads as 99, 5 and 0 read as 10, and 90 stays as it is. A
// column that does not exist counts as 0 and therefore also reads 10.
TEST_F(ComputedTest, AttributesAreClampedToTheDisplayRange) {
  struct Case {
    int player;
    const char* name;
    int expected;
  } cases[] = {
      {kHighShot, "_VATshotpower", 99},  {kLowShot, "_VATshotpower", 10},
      {kHighShot, "_VAT*shotpower", 99}, {kKeeper, "_VATreflexes", 90},
      {kKeeper, "_VATnosuchcolumn", 10}, {kBorn1Sep, "_VATpace", 10},
      {kDefender, "_VATpace", 90},
  };
  for (const Case& c : cases) EXPECT_EQ(Int(c.player, c.name), c.expected) << c.name << " of " << c.player;
  // The text form has to pass through the same clamp: "99", not the stored "120".
  EXPECT_EQ(Str(Player(kHighShot), "_VATshotpower"), "99");
  EXPECT_EQ(Str(Player(kLowShot), "_VATshotpower"), "10");
}

TEST_F(ComputedTest, OverallAtPositions) {
  // 0.3 x 80 + 0.4 x 90 + 0.3 x 70 in single-precision steps.
  EXPECT_EQ(Int(kKeeper, "_overall"), 81);
  EXPECT_EQ(Str(Player(kKeeper), "_overall"), "81");
  // The handle is kept in a variable because row below refers into the result and is used until
  // the end of the test.
  DB::ResultSetHandle defender = Player(kDefender);
  const DB::Row& row = defender->GetRow(0);
  // Position 4: tackling 0.3, marking 0.3, heading 0.2, ballcontrol 0.1, strength 0.1.
  EXPECT_EQ(row.GetInt("_overall"), 24 + 21 + 12 + 5 + 4);
  // A defender's attacking rating is his rating at position 30, his midfield rating at position 17.
  EXPECT_EQ(row.GetInt("_offense"), DB::GetPositionOverall(row, 30, false));
  EXPECT_EQ(row.GetInt("_midfield"), DB::GetPositionOverall(row, 17, false));
  // The player's own position, 4, is a defender's, so both names work out the same 66.
  EXPECT_EQ(row.GetInt("_defense"), row.GetInt("_overall"));
  // Guards against one rating being returned under both names. With the position 30 weights listed
  // below he rates 10 + 3 + 6 + 9 + 9 = 37 there, against 66 in defence.
  EXPECT_NE(row.GetInt("_offense"), row.GetInt("_overall"));
  // Shot power 120 counts as 99 in the striker's rating.
  DB::ResultSetHandle shot = Player(kHighShot);
  // Position 30: ballcontrol 0.2, dribbling 0.1, shotaccuracy 0.3, shotpower 0.3, pace 0.1.
  EXPECT_EQ(shot->GetRow(0).GetInt("_overall"), static_cast<int>(12.0f + 6.0f + 21.0f + 29.7f + 5.0f));
  // A position outside the table rates 0; so does a position asked for directly.
  EXPECT_EQ(Int(kBadPosition, "_overall"), 0);
  // Valid positions run from 0 to 31, so these two calls test the first value outside at either
  // end.
  EXPECT_EQ(DB::GetPositionOverall(row, -1, false), 0);
  EXPECT_EQ(DB::GetPositionOverall(row, 32, false), 0);
}

TEST_F(ComputedTest, PositionTableAndGroups) {
  EXPECT_STREQ(DB::GetAttributeName(0), "_overall");
  EXPECT_STREQ(DB::GetAttributeName(21), "_form");
  EXPECT_STREQ(DB::GetAttributeName(36), "_VATlongshotaccuracy");
  // There are 37 names, 0 to 36; an index outside them gives null, not a default name.
  EXPECT_EQ(DB::GetAttributeName(37), nullptr);
  EXPECT_EQ(DB::GetAttributeName(-1), nullptr);
  // Every row's weights add up to one, and every named attribute is a clamped one.
  for (int p = 0; p < DB::kPositionCount; ++p) {
    float total = 0;
    for (int k = 0; k < DB::kWeightsPerPosition; ++k) {
      DB::PositionWeight w = DB::GetPositionWeight(p, k);
      // A negative attribute marks an unused place in a position's weights. It has to be skipped,
      // as there is no name to look up for it below.
      if (w.attribute < 0) continue;
      total += w.weight;
      // Searching backwards from position 0 can only match at the start, which makes this a test
      // for the prefix "_VAT".
      EXPECT_EQ(std::string(DB::GetAttributeName(w.attribute)).rfind("_VAT", 0), 0u) << p;
    }
    // Weights such as 0.3 have no exact binary form, so the sum is compared with a tolerance.
    EXPECT_NEAR(total, 1.0f, 1e-5f) << p;
  }
  EXPECT_STREQ(DB::GetAttributeName(DB::GetPositionWeight(0, 1).attribute), "_VATreflexes");
  EXPECT_STREQ(DB::GetAttributeName(DB::GetPositionWeight(14, 3).attribute), "_VATcrossing");
  EXPECT_STREQ(DB::GetAttributeName(DB::GetPositionWeight(8, 4).attribute), "_VATcrossing");
  // Position 0 needs three weights, which leaves its last place unused; position 32 does not exist
  // and answers in the same way.
  EXPECT_EQ(DB::GetPositionWeight(0, 4).attribute, -1);
  EXPECT_EQ(DB::GetPositionWeight(32, 0).attribute, -1);
  // The pairs sit on the edges of the groups: 0 alone, 1 to 8, 9 to 25 and 26 to 31. Anything
  // outside the table falls into group 4, negative numbers included.
  int groups[][2] = {{0, 0}, {1, 1}, {8, 1}, {9, 2}, {25, 2}, {26, 3}, {31, 3}, {32, 4}, {-1, 4}};
  for (auto& g : groups) EXPECT_EQ(DB::GetPositionGroup(g[0]), g[1]) << g[0];
}

TEST_F(ComputedTest, DayNumbersAndAges) {
  // Day 1 is 15 October 1582, the first day of the Gregorian calendar.
  EXPECT_EQ(DB::Date(1582, 10, 15).DayNumber(), 1);
  EXPECT_EQ(DB::Date(2005, 9, 1).DayNumber(), 154455);
  EXPECT_EQ(DB::GetToday().DayNumber(), 154455);
  // Round trips over several centuries, month ends and leap days included.
  for (int day = -1000; day < 200000; day += 7) {
    int y, m, d;
    DB::Date(day).GetYearMonthDay(&y, &m, &d);
    // ASSERT stops at the first day that fails; with EXPECT, a single wrong rule could report
    // thousands of days.
    ASSERT_EQ(DB::Date(y, m, d).DayNumber(), day);
  }
  int y, m, d;
  // 2004 is a leap year, so the day after 29 February has to be 1 March and not 30 February.
  DB::Date(DB::Date(2004, 2, 29).DayNumber() + 1).GetYearMonthDay(&y, &m, &d);
  EXPECT_EQ((std::vector<int>{y, m, d}), (std::vector<int>{2004, 3, 1}));

  // With today at 1 September 2005, a birth on 1 September 1985 makes exactly 20 years, while one
  // day later the birthday is still to come and the age is 19.
  EXPECT_EQ(Int(kBorn1Sep, "_age"), 20);
  EXPECT_EQ(Int(kBorn1Sep, "_baseage"), 20);
  EXPECT_EQ(Int(kBorn2Sep, "_age"), 19);
  EXPECT_EQ(Str(Player(kBorn2Sep), "_age"), "19");
  // The offset of 10 years moves the birth date from 1985 to 1995, and the age follows the moved
  // date.
  EXPECT_EQ(Int(kReborn, "_rebornbirthdate"), DB::Date(1995, 9, 1).DayNumber());
  EXPECT_EQ(Int(kReborn, "_age"), 10);
}

// The ranking packs several results into one integer so that a plain comparison orders teams:
// points in the bits from 21 up, the goal difference plus 1024 from bit 10, and goals scored at
// the bottom.
TEST_F(ComputedTest, LeaguePointsAndRankingKeys) {
  DB::ResultSetHandle rs = Db().Query("standings").Execute();
  ASSERT_EQ(rs.GetNumRows(), 2);
  const DB::Row& first = rs->GetRow(0);
  EXPECT_EQ(first.GetInt("_ranking"), 15732743);  // (4 + 1024) << 10 | 7 << 21 | 7
  EXPECT_EQ(first.GetInt("_num_points"), 7);
  EXPECT_EQ(first.GetInt("_num_goals_diff"), 4);
  EXPECT_EQ(first.GetInt("_totalgamesplayed"), 7);
  EXPECT_EQ(first.GetString("_totalgamesplayed"), DB::Text("7"));
  EXPECT_EQ(first.GetInt("_aggregate_ranking"), (7 << 2) | 2);
  // The table has no home or away columns, so they count as 0 and what remains is the offset of
  // the goal difference, 1024 << 10.
  EXPECT_EQ(first.GetInt("_home_ranking"), 1048576);
  EXPECT_EQ(first.GetInt("_away_ranking"), 1048576);
  EXPECT_EQ(first.GetInt("_num_home_wins"), 0);
  // A negative goal difference still ranks below a positive one.
  const DB::Row& second = rs->GetRow(1);
  // The difference is 1 - 9 = -8, stored as 1016. The offset keeps the field positive; a negative
  // number there would spill into the bits of the points.
  EXPECT_EQ(second.GetInt("_ranking"), ((1 - 9 + 1024) << 10) | 1);
  EXPECT_LT(second.GetInt("_ranking"), first.GetInt("_ranking"));
  // Sorting by the computed key puts the better team first.
  DB::ResultSet::SortKey keys[] = {{"_ranking", -1}};
  // The -1 in the key asks for descending order, so the largest ranking comes first.
  rs->Sort(keys, 1);
  EXPECT_EQ(rs->GetRow(0).GetInt("teamid"), 1);
}

// The keeper has a form row and kBorn1Sep has none, so reading one name from both shows the stored
// value beside its default: morale 40 against 75, fatigue 60 against 10. The totals add league and
// cup, 10 + 5 appearances and 3 + 2 goals.
TEST_F(ComputedTest, DefaultsWhenTheOptionalJoinFoundNothing) {
  struct Case {
    int player;
    const char* name;
    int expected;
  } cases[] = {
      {kKeeper, "_morale", 40},          {kBorn1Sep, "_morale", 75},         {kKeeper, "_fatigue", 60},
      {kBorn1Sep, "_fatigue", 10},       {kKeeper, "_form", 88},             {kBorn1Sep, "_form", 75},
      {kKeeper, "_red", 2},              {kBorn1Sep, "_red", 0},             {kBorn1Sep, "_yellow", 0},
      {kBorn1Sep, "_injury", 0},         {kKeeper, "_allappearances", 15},   {kKeeper, "_allgoals", 5},
      {kBorn1Sep, "_allappearances", 0}, {kKeeper, "_playerStatsEntryExists", 1},
      {kBorn1Sep, "_playerStatsEntryExists", 0},                             {kKeeper, "_extraInfoExists", 0},
      {kKeeper, "_transferstatus", -1},  {kKeeper, "_price", 0},             {kKeeper, "_isRetiringPlayer", 1},
      {kKeeper, "_isLoanedPlayer", 0},   {kKeeper, "_nosuchcomputedname", 0},
      // A player with an "unlockables" row is searchable once the profile has unlocked it (nothing is).
      {kKeeper, "_unlockedSearchPlayer", 0}, {kDefender, "_unlockedSearchPlayer", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(Int(c.player, c.name), c.expected) << c.name << " of " << c.player;
  // A row without a "form" column at all also reads 75.
  DB::ResultSetHandle standings = Db().Query("standings").Execute();
  EXPECT_EQ(standings->GetRow(0).GetInt("_form"), 75);
  EXPECT_FLOAT_EQ(Player(kKeeper)->GetRow(0).GetFloat("_average_goals"), 5.0f / 15.0f);
  // Without appearances the average is 0; the division by zero must not happen.
  EXPECT_EQ(Player(kBorn1Sep)->GetRow(0).GetFloat("_average_goals"), 0.0f);
  EXPECT_EQ(Player(kKeeper)->GetRow(0).GetFloat("_nosuchname"), 0.0f);
}

// Tells apart three situations: a joined table with a record for the player, a joined table
// without one, and a table that is not part of the query. The "base" row decides some names as
// well: player 1 has team 5 and retirement age 35, player 2 has 0 for both.
TEST_F(ComputedTest, HasAndNullTestsOfOptionalRows) {
  DbTable base("base");
  base.Int("playerid").Packed("teamid", 0, 1000).Packed("retirementage", 0, 99);
  base.Row({1, 5, 35});
  base.Row({2, 0, 0});
  // Only player 1 gets a loan, so the optional join leaves the second row without a record.
  DbTable loans("loans");
  loans.Int("playerid").Packed("oldteamid", 0, 1000).Packed("is_loan", 0, 1).Packed("is_buy_attempt", 0, 9);
  loans.Row({1, 3, 1, 4});
  TestDb local(DbImageWriter().Add(base).Add(loans).Build());
  DB::ResultSetHandle joined = local.db.Query("base").JoinOptional("loans").Execute();
  DB::ResultSetHandle alone = local.db.Query("base").Execute();
  ASSERT_EQ(joined.GetNumRows(), 2);
  struct Case {
    const char* name;
    int withLoan, withoutLoan, withoutTable;
  } cases[] = {
      {"_loanedListEntryExists", 1, 0, 0}, {"_istransferlisted", 1, 0, 0}, {"_isBuyAttempt", 4, 0, 0},
      {"_isLoanedPlayer", 1, 0, 0},        {"_validSearchTeam", 1, 0, 1},  {"_isRetiringPlayer", 0, 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(joined->GetRow(0).GetInt(c.name), c.withLoan) << c.name;
    EXPECT_EQ(joined->GetRow(1).GetInt(c.name), c.withoutLoan) << c.name;
    // This reads row 0, the player who does have a loan, so a 0 here comes from the table not
    // being joined and not from a lack of data.
    EXPECT_EQ(alone->GetRow(0).GetInt(c.name), c.withoutTable) << c.name;
  }
}

TEST_F(ComputedTest, ComputedColumnsInConditions) {
  // The match squad counts filter on "_red" through a condition.
  DB::ResultSetHandle rs = Db().Query("players")
                               .JoinOptional("playerwrite", "playerstats")
                               .Where(DB::GreaterCondition("_red", 0))
                               .Execute();
  // The keeper is the one player with red cards. The others hold 0 or have no form row, which also
  // reads as 0, so neither passes the test for more than 0.
  ASSERT_EQ(rs.GetNumRows(), 1);
  EXPECT_EQ(rs->GetRow(0).GetInt("playerid"), kKeeper);
}

TEST_F(ComputedTest, DisplayNames) {
  // The short name is the first character of the first name, a full stop, a space and the surname.
  EXPECT_EQ(Str(Written(kKeeper), "_name"), "T. Brandvik");
  // The initial is a whole character and not a byte: cutting after one byte would leave half of a
  // two-byte sequence and invalid UTF-8.
  EXPECT_EQ(Str(Written(kTwoByteName), "_name"), "\xC3\x89. Durand");
  EXPECT_EQ(Str(Written(kFourByteName), "_name"), "\xF0\x9F\x98\x80. Smile");
  // An empty first name leaves the surname alone, with no full stop or space in front.
  EXPECT_EQ(Str(Written(kNoFirstName), "_name"), "Solo");
  EXPECT_EQ(Str(Written(kKeeper), "_fullname"), "Tomas Brandvik");
  EXPECT_EQ(Str(Written(kNoFirstName), "_fullname"), "Solo");
  EXPECT_EQ(Str(Written(kZeroFirstName), "_fullname"), "0Nilsen");
  EXPECT_EQ(std::string(DB::GetPlayerName(kTwoByteName).c_str()), "\xC3\x89. Durand");
  EXPECT_EQ(std::string(DB::GetPlayerSurname(kKeeper).c_str()), "Brandvik");
  EXPECT_EQ(std::string(DB::GetPlayerFullName(kKeeper).c_str()), "Tomas Brandvik");
  // An id without a row gives an empty text.
  EXPECT_EQ(std::string(DB::GetPlayerName(999).c_str()), "");
}

// The text after "_nameis_" is looked for anywhere in the surname, ignoring case. An empty pattern
// matches nothing, and so does one that runs past the end, such as "vika" in "Brandvik".
TEST_F(ComputedTest, SurnameSearch) {
  struct Case {
    int player;
    const char* name;
    int expected;
  } cases[] = {
      {kKeeper, "_nameis_brand", 1},  {kKeeper, "_nameis_VIK", 1},       {kKeeper, "_nameis_Brandvik", 1},
      {kKeeper, "_nameis_vika", 0},   {kKeeper, "_nameis_", 0},          {kNoFirstName, "_nameis_ol", 1},
      {kKeeper, "_nameis_x", 0},      {kTwoByteName, "_nameis_ran", 1},  {kNoFirstName, "_nameis_Solos", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Written(c.player)->GetRow(0).GetInt(c.name), c.expected) << c.name;
  // A partial match that fails just before the pattern starts again ("AAB" holds "AB").
  DbTable t("playerwrite");
  t.Int("playerid").Text("surname");
  t.Row({1, "Aab"});
  t.Row({2, "Brbrbra"});
  t.Row({3, "\xC3\xA9tienne"});  // étienne
  TestDb local(DbImageWriter().Add(t).Build());
  DB::ResultSetHandle rs = local.db.Query("playerwrite").Execute();
  // The first "A" matches and the second fails against "B", so the search has to start again at
  // that second letter instead of moving past it.
  EXPECT_EQ(rs->GetRow(0).GetInt("_nameis_AB"), 1);
  // The attempt at offset 0 fails on its fifth letter; the match starts at offset 2, inside the
  // part already compared.
  EXPECT_EQ(rs->GetRow(1).GetInt("_nameis_brbra"), 1);
  // The same partial matches occur here, but neither of them ends in a second "r".
  EXPECT_EQ(rs->GetRow(1).GetInt("_nameis_brbrr"), 0);
  EXPECT_EQ(rs->GetRow(2).GetInt("_nameis_\xC3\x89T"), 1);  // ÉT, matched as upper case
  // A row without a surname matches nothing.
  DB::ResultSetHandle standings = Db().Query("standings").Execute();
  EXPECT_EQ(standings->GetRow(0).GetInt("_nameis_a"), 0);
}

TEST_F(ComputedTest, RatingLevels) {
  // Team levels change at 45 and then at each further 5 up to 85, where level 10 begins. The
  // values sit on both sides of the steps: 79 is level 8 and 80 is level 9.
  int team[][2] = {{0, 1}, {44, 1}, {45, 2}, {49, 2}, {50, 3}, {55, 4}, {60, 5}, {65, 6},
                   {70, 7}, {74, 7}, {75, 8}, {79, 8}, {80, 9}, {84, 9}, {85, 10}, {99, 10}};
  for (auto& c : team) EXPECT_EQ(DB::GetTeamRatingLevelOf(c[0]), c[1]) << c[0];
  // The player steps lie ten points higher, from 55 to 95: a rating of 80 is level 9 for a team
  // but level 7 for a player.
  int player[][2] = {{0, 1}, {54, 1}, {55, 2}, {60, 3}, {65, 4}, {70, 5}, {75, 6}, {80, 7},
                     {84, 7}, {85, 8}, {89, 8}, {90, 9}, {94, 9}, {95, 10}, {99, 10}};
  for (auto& c : player) EXPECT_EQ(DB::GetPlayerRatingLevel(c[0]), c[1]) << c[0];
}

TEST_F(ComputedTest, TeamOverallAveragesTheSquad) {
  int keeper = Int(kKeeper, "_overall");
  int defender = Int(kDefender, "_overall");
  int striker = Int(kStriker, "_overall");
  // Team 7 has four linked players, but the one at position 40 is a reserve, so the sum is divided
  // by 3, in whole numbers.
  EXPECT_EQ(DB::GetTeamOverall(7), (keeper + defender + striker) / 3);
  // A team without links must give 0 and not divide by an empty count.
  EXPECT_EQ(DB::GetTeamOverall(99), 0);
  EXPECT_EQ(DB::GetTeamRatingLevel(7), DB::GetTeamRatingLevelOf((keeper + defender + striker) / 3));
  DB::ResultSetHandle rs = Db().Query("teamplayerlinks").Where(DB::EqualsCondition("teamid", 7)).Execute();
  EXPECT_EQ(rs->GetRow(0).GetInt("_prestige_from_team_id"), 1);  // no "team_id" column: team 0, no players
  // Without a game database there is no squad.
  game_.reset();
  EXPECT_EQ(DB::GetTeamOverall(7), 0);
}

TEST_F(ComputedTest, LocalisedNames) {
  // Most text ids are a base plus ten times the id plus a variant: team 5 with variant 2 is
  // 30000000 + 50 + 2. For team 300000000 that sum passes 2147483647, hence the empty name.
  struct Case {
    DB::Text text;
    const char* expected;
  } cases[] = {
      {DB::GetTeamShortName(5), "T30000051"},  {DB::GetTeamName(5), "T30000052"},
      {DB::GetNationName(5), "T140005"},       {DB::GetRegionName(3), "T40000030"},
      {DB::GetLeagueShortName(4), "T10000042"}, {DB::GetStadiumName(9), "T720008"},
      {DB::GetStadiumNameAlt(9), "T720007"},   {DB::GetStadiumName(139), "T720022"},
      {DB::GetStadiumName(132), "T720017 : T720018"},
      {DB::GetStadiumName(142), "T20001420"},  {DB::GetStadiumNameAlt(153), "T20001530"},
      {DB::GetStadiumName(154), "T8305"},      {DB::GetStadiumName(-5), "T8305"},
      // Ids beyond the 32-bit range name no text.
      {DB::GetTeamName(300000000), ""},
      {DB::FormatLongDate(154455), "September 1, 2005"},
      {DB::FormatShortDate(154455), "9/1/2005"},
  };
  for (const Case& c : cases) EXPECT_STREQ(c.text.c_str(), c.expected);
  const char* texts[] = {"a", nullptr, "c"};
  // The null second text and the two places without a text come out empty, while the separators of
  // the template stay.
  EXPECT_STREQ(DB::FormatMessage(2, 3, texts, 3).c_str(), "<a||c||>");

  DbTable t("teams");
  t.Int("teamid").Int("leagueid").Int("stadiumid");
  // Team 12, league 3 and stadium 132, which lead to text ids such as 30000122 and 10000032 below.
  t.Row({12, 3, 132});
  TestDb local(DbImageWriter().Add(t).Build());
  DB::ResultSetHandle teams = local.db.Query("teams").Execute();
  const DB::Row row = teams->GetRow(0);
  EXPECT_STREQ(row.GetString("_teamname15").c_str(), "T30000122");
  EXPECT_STREQ(row.GetString("_teamname5").c_str(), "T30000121");
  EXPECT_STREQ(row.GetString("_teamname10").c_str(), "T140012");
  EXPECT_STREQ(row.GetString("_leaguename").c_str(), "T10000030");
  EXPECT_STREQ(row.GetString("_leaguename15").c_str(), "T10000032");
  EXPECT_STREQ(row.GetString("_stadiumname").c_str(), "T720017 : T720018");
  EXPECT_STREQ(row.GetString("_unknown").c_str(), "");
}

TEST_F(ComputedTest, CareerEffectsFromTunables) {
  Mirelin& tunables = Mirelin::Instance();
  // Static, because the process-wide tunables keep using the block after this test has ended.
  alignas(8) static char block[Mirelin::GlobalBlockBytes()];
  // Another test of the executable may have set the tunables up already, and then they are used as
  // they are.
  if (!tunables.IsInitialised()) {
    ASSERT_TRUE(tunables.InitInPlace(Mirelin::kGlobalMaxKeys, block, sizeof block, nullptr, 0, nullptr));
  }
  DB::ResultSetHandle keeper = Player(kKeeper);  // morale 40, fatigue 60
  const DB::Row& row = keeper->GetRow(0);
  EXPECT_EQ(DB::GetCareerAttributeEffect(row, "_morale", "_VATreflexes"), 0);  // not switched on
  // The key joins the upper-case condition name and the attribute name, whose own underscore
  // accounts for the double one.
  tunables.SetInt("CAREER/MORALE_AFFECTS__VATREFLEXES", 1);
  tunables.SetInt("CAREER/FATIGUE_AFFECTS__VATREFLEXES", 1);
  EXPECT_EQ(DB::GetCareerAttributeEffect(row, "_morale", "_VATreflexes"), -1);  // 26 .. 50 defaults to -1
  EXPECT_EQ(DB::GetCareerAttributeEffect(row, "_fatigue", "_VATreflexes"), 0);  // 51 .. 70 defaults to 0
  tunables.SetInt("CAREER/FATIGUE_ATTRIB_3", 5);
  // Fatigue 60 falls in the third band, so the tunable set above replaces that band's default of
  // 0.
  EXPECT_EQ(DB::GetCareerAttributeEffect(row, "_fatigue", "_VATreflexes"), 5);
  // Reflexes 90 + (-1) + 5 = 94 weighs 0.4 at position 0.
  float sum = 0.3f * 80.0f;
  // Added in single precision and one term at a time, since the result is cut to a whole number:
  // 24 + 37.6 + 21 = 82.6 gives 82, against 81 without the effects.
  sum = 94.0f * 0.4f + sum;
  sum = 0.3f * 70.0f + sum;
  EXPECT_EQ(row.GetInt("_*overall"), static_cast<int>(sum));
  // The condition has to be named with its underscore; "morale" has no effect.
  EXPECT_EQ(DB::GetCareerAttributeEffect(row, "morale", "_VATreflexes"), 0);
  EXPECT_EQ(DB::GetCareerAttributeEffect(row, "_morale", std::string(200, 'x').c_str()), 0);
  // The keys would otherwise stay in the process-wide tunables and change ratings read by later
  // tests.
  tunables.Remove("CAREER/MORALE_AFFECTS__VATREFLEXES");
  tunables.Remove("CAREER/FATIGUE_AFFECTS__VATREFLEXES");
  tunables.Remove("CAREER/FATIGUE_ATTRIB_3");
}

int g_syncRuns = 0;
// Counts its calls, so that the test can see when the periodic tasks really ran.
int CountSyncRuns(int, int) {
  ++g_syncRuns;
  return 0;
}

TEST_F(ComputedTest, SyncTaskRunsThePeriodicTasksEveryThousandEvaluations) {
  SYNCTASK_add(CountSyncRuns, -1, 0);
  DB::ResultSetHandle keeper = Player(kKeeper);
  // Bring the counter to a known point: just after a run.
  while (DB::GetSyncTaskCounter() != 1) keeper->GetRow(0).GetFloat("_sync_task");
  g_syncRuns = 0;
  // A thousand evaluations take the counter from 1 to 1001 without a run. The next one finds it
  // past the limit, runs the tasks and starts again at 1.
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(keeper->GetRow(0).GetFloat("_sync_task"), 1.0f);
  EXPECT_EQ(g_syncRuns, 0);
  EXPECT_EQ(DB::GetSyncTaskCounter(), 1001);
  keeper->GetRow(0).GetFloat("_sync_task");
  EXPECT_EQ(g_syncRuns, 1);
  EXPECT_EQ(DB::GetSyncTaskCounter(), 1);
  // The task list outlives the test, so the callback has to be taken off it.
  SYNCTASK_remove(CountSyncRuns);
}

}  // namespace
