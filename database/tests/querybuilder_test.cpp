#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "database/computed.h"
#include "database/query.h"
#include "database/source.h"
#include "database/store.h"
#include "database/querybuilder.h"
#include "testkit/db_writer.h"

using testkit::DbImageWriter;
using testkit::DbTable;

namespace {

struct BuilderDb {
  std::vector<uint8_t> image;
  std::vector<uint8_t> buffer;
  DB::MemorySource source{nullptr, 0};
  DB::HeapAllocator allocator;
  DB::Interface db;
  explicit BuilderDb(std::vector<uint8_t> bytes) : image(std::move(bytes)) {
    source = DB::MemorySource(image.data(), image.size());
    buffer.resize(image.size() + 16);
    EXPECT_TRUE(db.Create(&source, &allocator, buffer.data(), static_cast<int32_t>(buffer.size()), 4096, true))
        << db.Error();
  }
};

// "results": 500 rows keyed by id 0 .. 499, with a score that is not in id order and a group.
// "groups": one row per group with its name column, for joins.
std::vector<uint8_t> BuilderImage() {
  DbTable results("results");
  results.Int("id").Packed("score", 0, 1000).Packed("group", 0, 10).Packed("num_wins", 0, 50);
  results.Packed("num_draws", 0, 50);
  for (int i = 0; i < 500; ++i) results.Row({i, (i * 37) % 500, i % 4, i % 7, i % 3});
  DbTable groups("group");
  groups.Int("group").Packed("size", 0, 1000);
  groups.Row({1, 125});
  groups.Row({2, 125});
  DbTable fixtures("fixtures");
  fixtures.Int("fixtureid").Packed("home", 0, 1000).Packed("away", 0, 1000).Text("note");
  for (int i = 0; i < 6; ++i) fixtures.Row({i, 10 + i, 20 + i, "n"});
  return DbImageWriter().Add(results).Add(groups).Add(fixtures).Build();
}

class QueryBuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DB::InstallComputedColumns();
    db_ = std::make_unique<BuilderDb>(BuilderImage());
    qb_ = std::make_unique<DB::QueryBuilder>();
    qb_->SetInterface(&db_->db);
  }
  void TearDown() override { qb_.reset(); }

  std::unique_ptr<BuilderDb> db_;
  std::unique_ptr<DB::QueryBuilder> qb_;
};

TEST_F(QueryBuilderTest, InstanceIsMadeOnce) {
  DB::QueryBuilder* first = DB::QueryBuilder::CreateInstance();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(DB::QueryBuilder::CreateInstance(), first);
  EXPECT_EQ(DB::QueryBuilder::Instance(), first);
  EXPECT_EQ(first->RowCount(), 0);
}

TEST_F(QueryBuilderTest, SelectCopiesColumnsIncludingComputedOnes) {
  qb_->SetColumns({"id", "score", "_num_points"});
  qb_->SetTable("results");
  qb_->SetWhere(DB::LessCondition("id", 3));
  EXPECT_EQ(qb_->Select(), 3);
  EXPECT_EQ(qb_->RowCount(), 3);
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(qb_->Value(r, 0), r);
    EXPECT_EQ(qb_->Value(r, 1), (r * 37) % 500);
    EXPECT_EQ(qb_->Value(r, 2), 3 * (r % 7) + r % 3);
    EXPECT_EQ(qb_->SecondValue(r, 1), qb_->Value(r, 1));
    EXPECT_EQ(qb_->Results()[r][0], r);
  }
  // A second condition replaces the first.
  qb_->SetWhere(DB::EqualsCondition("id", 42));
  EXPECT_EQ(qb_->Select(), 1);
  EXPECT_EQ(qb_->Value(0, 0), 42);
  EXPECT_EQ(qb_->Value(1, 0), 0);  // the earlier rows are cleared
}

TEST_F(QueryBuilderTest, RowLimitAndTheTablesSize) {
  struct Case {
    int32_t limit;
    int32_t expected;
  } cases[] = {{300, 300}, {5, 5}, {0, DB::QueryBuilder::kMaxRows}, {-3, DB::QueryBuilder::kMaxRows},
               {1000, DB::QueryBuilder::kMaxRows}};
  for (const Case& c : cases) {
    qb_->SetColumns({"id", "score"});
    qb_->SetTable("results");
    qb_->SetMaxRows(c.limit);
    EXPECT_EQ(qb_->Select(), c.expected) << c.limit;
    EXPECT_EQ(qb_->RowCount(), c.expected);
    EXPECT_EQ(qb_->Value(c.expected - 1, 0), c.expected - 1);
    // Reads outside the tables give 0.
    EXPECT_EQ(qb_->Value(DB::QueryBuilder::kMaxRows, 0), 0);
    EXPECT_EQ(qb_->Value(0, DB::QueryBuilder::kMaxColumns), 0);
    EXPECT_EQ(qb_->Value(-1, 0), 0);
  }
}

TEST_F(QueryBuilderTest, SortDirections) {
  qb_->SetColumns({"id", "score", "group"});
  qb_->SetTable("results");
  qb_->AddOrderBy("score", 1);
  EXPECT_EQ(qb_->Select(), 300);
  EXPECT_EQ(qb_->Value(0, 1), 499);  // the top scores of all 500 rows, not of the first 300
  for (int r = 1; r < 300; ++r) ASSERT_GT(qb_->Value(r - 1, 1), qb_->Value(r, 1));

  qb_->SetColumns({"id", "score", "group"});
  qb_->SetTable("results");
  qb_->AddOrderBy("group", 0);
  qb_->AddOrderBy("score", 1);
  qb_->SetMaxRows(10);
  EXPECT_EQ(qb_->Select(), 10);
  for (int r = 0; r < 10; ++r) EXPECT_EQ(qb_->Value(r, 2), 0);
  for (int r = 1; r < 10; ++r) EXPECT_GT(qb_->Value(r - 1, 1), qb_->Value(r, 1));
  // A further key beyond the five is not taken.
  for (int k = 0; k < 6; ++k) qb_->AddOrderBy("id", 0);
  EXPECT_EQ(qb_->SortKeyCount(), DB::QueryBuilder::kMaxSortKeys);
}

TEST_F(QueryBuilderTest, SelectsThatAnswerZero) {
  // Fill the tables first, so that untouched results can be seen.
  qb_->SetColumns({"id", "score"});
  qb_->SetTable("results");
  qb_->SetMaxRows(4);
  ASSERT_EQ(qb_->Select(), 4);
  int32_t kept = qb_->Value(3, 1);

  // Columns after the table clear it.
  qb_->SetTable("results");
  qb_->SetColumns({"id", "score"});
  EXPECT_EQ(qb_->TableCount(), 0);
  EXPECT_EQ(qb_->Select(), 0);
  EXPECT_EQ(qb_->Value(3, 1), kept);

  qb_->SetTables({"results", "group"});
  EXPECT_EQ(qb_->Select(), 0);
  qb_->SetTables(0, nullptr);  // one table slot without a name
  EXPECT_EQ(qb_->TableCount(), 1);
  EXPECT_EQ(qb_->Select(), 0);
  EXPECT_EQ(qb_->Value(3, 1), kept);

  // No interface: nothing to ask.
  qb_->SetColumns({"id"});
  qb_->SetTable("results");
  qb_->SetInterface(nullptr);
  EXPECT_EQ(qb_->Select(), 0);
  qb_->SetInterface(&db_->db);

  // A select that finds no rows clears every result element.
  qb_->SetColumns({"id", "score"});
  qb_->SetTable("results");
  qb_->SetWhere(DB::GreaterCondition("id", 10000));
  EXPECT_EQ(qb_->Select(), 0);
  EXPECT_EQ(qb_->RowCount(), 0);
  for (int r = 0; r < DB::QueryBuilder::kMaxRows; ++r)
    for (int c = 0; c < DB::QueryBuilder::kMaxColumns; ++c) ASSERT_EQ(qb_->Results()[r][c], 0);
  // A missing table finds nothing too.
  qb_->SetColumns({"id"});
  qb_->SetTable("nosuchtable");
  EXPECT_EQ(qb_->Select(), 0);
}

TEST_F(QueryBuilderTest, JoinAndPairs) {
  qb_->SetColumns({"id", "size"});
  qb_->SetTable("results");
  qb_->SetJoin("group", nullptr, "group", nullptr);
  qb_->SetWhere(DB::LessCondition("id", 8));
  // Groups 1 and 2 exist: ids 1, 2, 5, 6.
  EXPECT_EQ(qb_->Select(), 4);
  EXPECT_EQ(qb_->Value(0, 0), 1);
  EXPECT_EQ(qb_->Value(3, 0), 6);
  EXPECT_EQ(qb_->Value(3, 1), 125);

  // Column c of row r is pair element 2r + c: a third column lands on the next row's first place,
  // where that row's own first column then overwrites it, except after the last row.
  qb_->SetColumns({"fixtureid", "home", "away"});
  qb_->SetTable("fixtures");
  EXPECT_EQ(qb_->SelectPairs(), 6);
  for (int r = 0; r < 6; ++r) {
    EXPECT_EQ(qb_->PairValue(r, 0), r);
    EXPECT_EQ(qb_->PairValue(r, 1), 10 + r);
  }
  EXPECT_EQ(qb_->PairValue(6, 0), 25);
  EXPECT_EQ(qb_->PairValue(6, 1), 0);
  EXPECT_EQ(qb_->PairValue(0, 2), 0);  // reads stay inside a pair row
  // The pair table is the main table's tail.
  EXPECT_EQ(qb_->Value(250, 0), 0);
  EXPECT_EQ(qb_->Value(250, 1), 10);
  EXPECT_EQ(qb_->Value(251, 0), 25);
  EXPECT_EQ(&qb_->PairResults()[0][0], &qb_->Results()[250][0]);
  // The secondary table still holds the join's rows; the pair select does not write it.
  EXPECT_EQ(qb_->SecondValue(3, 1), 125);
  // The flag is cleared again: the next select fills the main table.
  EXPECT_EQ(qb_->Select(), 6);
  EXPECT_EQ(qb_->Value(5, 2), 25);
  // A full table of rows with every column selected stays inside the tables: the last rows' far
  // columns have no place and are not written.
  qb_->SetColumns({"id", "score", "group", "num_wins", "num_draws", "id", "id", "id", "id", "id", "id", "score"});
  qb_->SetTable("results");
  EXPECT_EQ(qb_->SelectPairs(), DB::QueryBuilder::kMaxRows);
  EXPECT_EQ(qb_->PairValue(298, 0), 298);
  EXPECT_EQ(qb_->PairValue(299, 0), 299);
  EXPECT_EQ(qb_->PairValue(299, 1), (299 * 37) % 500);
}

TEST_F(QueryBuilderTest, ListsKeepToTheirSize) {
  const char* names[14];
  std::vector<std::string> texts;
  for (int i = 0; i < 14; ++i) texts.push_back("c" + std::to_string(i));
  for (int i = 0; i < 14; ++i) names[i] = texts[i].c_str();
  qb_->SetColumns(14, names);
  EXPECT_EQ(qb_->ColumnCount(), DB::QueryBuilder::kMaxColumns);
  qb_->SetColumns(-2, names);
  EXPECT_EQ(qb_->ColumnCount(), 0);
  qb_->SetTables(9, names);
  EXPECT_EQ(qb_->TableCount(), DB::QueryBuilder::kMaxTables);

  qb_->SetTargetTable("fixtures");
  DB::IntFieldSetter setter("home", 1);
  for (int i = 0; i < 4; ++i) qb_->AddSetters({&setter, &setter, &setter});
  EXPECT_EQ(qb_->AssignmentCount(), DB::QueryBuilder::kMaxAssignments);

  qb_->SetWhere(DB::EqualsCondition("id", 1));
  qb_->SetUpdateWhere(DB::EqualsCondition("id", 1));
  qb_->Reset();
  EXPECT_EQ(qb_->ColumnCount(), 0);
  EXPECT_EQ(qb_->AssignmentCount(), 0);
  EXPECT_FALSE(qb_->HasSelectCondition());
  EXPECT_FALSE(qb_->HasUpdateCondition());
}

TEST_F(QueryBuilderTest, WritesThroughTheStores) {
  DB::StorePair pair = db_->db.GetEngine()->CreateTableStore("fixtures", 1, 8, 64, false);
  ASSERT_NE(pair.store, nullptr);
  db_->db.AttachStore(pair);
  pair.store->Release();  // the engine's slot holds it now

  // Update: every matching row, then the assignments and the condition are released.
  qb_->SetTargetTable("fixtures");
  qb_->SetUpdateWhere(DB::LessCondition("fixtureid", 2));
  DB::IntFieldSetter home("home", 99);
  qb_->AddSetters({&home});
  EXPECT_TRUE(qb_->Update());
  EXPECT_EQ(qb_->AssignmentCount(), 0);
  EXPECT_FALSE(qb_->HasUpdateCondition());
  qb_->SetColumns({"fixtureid", "home"});
  qb_->SetTable("fixtures");
  ASSERT_EQ(qb_->Select(), 6);
  EXPECT_EQ(qb_->Value(0, 1), 99);
  EXPECT_EQ(qb_->Value(1, 1), 99);
  EXPECT_EQ(qb_->Value(2, 1), 12);

  // Insert without assignments inserts nothing and still releases the update condition.
  qb_->SetTargetTable("fixtures");
  qb_->SetInsertKey("fixtureid", 50);
  qb_->SetUpdateWhere(DB::EqualsCondition("fixtureid", 1));
  EXPECT_FALSE(qb_->Insert());
  EXPECT_FALSE(qb_->HasUpdateCondition());
  EXPECT_EQ(qb_->Select(), 6);

  // Insert with a key and two assignments.
  qb_->SetTargetTable("fixtures");
  qb_->SetInsertKey("fixtureid", 50);
  DB::IntFieldSetter away("away", 7);
  DB::StringFieldSetter note("note", "new");
  qb_->AddSetters({&away, &note});
  EXPECT_TRUE(qb_->Insert());
  EXPECT_EQ(qb_->AssignmentCount(), 0);
  ASSERT_EQ(qb_->Select(), 7);
  EXPECT_EQ(qb_->Value(6, 0), 50);
  DB::ResultSetHandle rs = db_->db.Query("fixtures").Where(DB::EqualsCondition("fixtureid", 50)).Execute();
  ASSERT_EQ(rs.GetNumRows(), 1);
  EXPECT_EQ(rs->GetRow(0).GetInt("away"), 7);
  EXPECT_STREQ(rs->GetRow(0).GetString("note").c_str(), "new");

  // Delete empties the first table of the select description.
  qb_->Delete();
  EXPECT_EQ(qb_->Select(), 0);
  EXPECT_EQ(db_->db.Query("fixtures").Count(), 0);
}

TEST(QueryBuilderHelpers, ShuffleKeepsTheValues) {
  std::vector<int32_t> values(40);
  for (int i = 0; i < 40; ++i) values[i] = i * 3;
  std::vector<int32_t> shuffled = values;
  DB::ShuffleIntArray(40, shuffled.data());
  EXPECT_NE(shuffled, values);
  std::sort(shuffled.begin(), shuffled.end());
  EXPECT_EQ(shuffled, values);
  DB::ShuffleIntArray(0, nullptr);
  int32_t one = 5;
  DB::ShuffleIntArray(1, &one);
  EXPECT_EQ(one, 5);

  EXPECT_TRUE(DB::ContainsInt(40, values.data(), 117));
  EXPECT_FALSE(DB::ContainsInt(40, values.data(), 118));
  EXPECT_FALSE(DB::ContainsInt(0, values.data(), 0));
  EXPECT_FALSE(DB::ContainsInt(3, nullptr, 0));
}

}  // namespace
