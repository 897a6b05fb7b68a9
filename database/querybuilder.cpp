// The tournament code's query builder.
#include "database/querybuilder.h"

#include <cstring>
#include <new>

#include "database/frontend_access.h"

namespace DB {

namespace {
// These static bytes hold the one builder. Placement new constructs it here on the first
// CreateInstance call, so the object itself takes no heap, and no destructor runs for it
// automatically at exit.
alignas(QueryBuilder) unsigned char g_storage[sizeof(QueryBuilder)];
QueryBuilder* g_instance = nullptr;
}  // namespace

// Later calls return the same object with whatever description and results it holds; they do not
// reset it.
QueryBuilder* QueryBuilder::CreateInstance() {
  if (!g_instance) g_instance = new (g_storage) QueryBuilder();
  return g_instance;
}

QueryBuilder* QueryBuilder::Instance() { return g_instance; }

QueryBuilder::QueryBuilder() {
  // The arrays have no default initializers in the class, unlike the counters and single pointers.
  // The assignment slots must be null before anything else runs, because ReleaseAssignments
  // deletes all of them, used or not.
  memset(columns_, 0, sizeof columns_);
  memset(tables_, 0, sizeof tables_);
  memset(sortKeys_, 0, sizeof sortKeys_);
  memset(joinTables_, 0, sizeof joinTables_);
  memset(joinColumns_, 0, sizeof joinColumns_);
  memset(assignments_, 0, sizeof assignments_);
  ClearResults();
  memset(secondary_, 0, sizeof secondary_);
}

// Frees the cloned conditions and setters, which the builder owns. The interface and the name
// strings are only borrowed.
QueryBuilder::~QueryBuilder() {
  ClearSelect();
  ClearWrite();
}

// Leaves secondary_ alone, so SecondValue can still show rows of an earlier select beyond the rows
// copied last. Only Reset zeroes both tables.
void QueryBuilder::ClearResults() {
  memset(results_, 0, sizeof results_);
  rowCount_ = 0;
}

void QueryBuilder::ClearSelect() {
  memset(columns_, 0, sizeof columns_);
  columnCount_ = 0;
  memset(tables_, 0, sizeof tables_);
  tableCount_ = 0;
  // The condition is a clone owned here, so it is deleted, while the names around it are borrowed
  // pointers and are simply dropped.
  delete selectCondition_;
  selectCondition_ = nullptr;
  memset(sortKeys_, 0, sizeof sortKeys_);
  sortCount_ = 0;
  memset(joinTables_, 0, sizeof joinTables_);
  memset(joinColumns_, 0, sizeof joinColumns_);
  joinCount_ = 0;
  maxRows_ = 0;
}

void QueryBuilder::ReleaseAssignments() {
  // Walks every slot rather than assignmentCount_ of them; deleting a null slot does nothing. The
  // reference lets each slot be nulled, so a second call cannot free a clone twice.
  for (FieldSetter*& s : assignments_) {
    delete s;
    s = nullptr;
  }
  assignmentCount_ = 0;
  delete updateCondition_;
  updateCondition_ = nullptr;
}

void QueryBuilder::ClearWrite() {
  ReleaseAssignments();
  targetTable_ = nullptr;
  insertKeyName_ = nullptr;
  insertKeyValue_ = 0;
}

// The interface pointer survives, so the builder can be described again without another
// SetInterface.
void QueryBuilder::Reset() {
  ClearSelect();
  ClearWrite();
  pairMode_ = false;
  ClearResults();
  memset(secondary_, 0, sizeof secondary_);
}

// ---------------------------------------------------------------------------------------------------
// Select description

void QueryBuilder::SetColumns(int32_t count, const char* const* names) {
  // Clearing comes first, so columns must be set before tables, condition, sort keys, join and row
  // limit, or those are lost. With no names or a count below 1 the description stays empty.
  ClearSelect();
  if (!names || count <= 0) return;
  if (count > kMaxColumns) count = kMaxColumns;
  for (int32_t i = 0; i < count; ++i) columns_[i] = names[i];
  columnCount_ = count;
}

void QueryBuilder::SetColumns(std::initializer_list<const char*> names) {
  SetColumns(static_cast<int32_t>(names.size()), names.begin());
}

void QueryBuilder::SetColumn(const char* name) { SetColumns(1, &name); }

void QueryBuilder::SetTables(int32_t count, const char* const* names) {
  if (count == 0 || !names) {
    ClearSelect();
    tableCount_ = 1;  // one slot, no name: a select finds nothing
    return;
  }
  // A negative count ends up as zero tables but, unlike a count of 0, keeps the columns, condition
  // and sort keys.
  if (count < 0) count = 0;
  if (count > kMaxTables) count = kMaxTables;
  for (int32_t i = 0; i < count; ++i) tables_[i] = names[i];
  for (int32_t i = count; i < kMaxTables; ++i) tables_[i] = nullptr;
  tableCount_ = count;
}

void QueryBuilder::SetTables(std::initializer_list<const char*> names) {
  SetTables(static_cast<int32_t>(names.size()), names.begin());
}

void QueryBuilder::SetTable(const char* name) { SetTables(1, &name); }

// The clone lets the caller's condition go out of scope before Select runs.
void QueryBuilder::SetWhere(const Condition& condition) {
  delete selectCondition_;
  selectCondition_ = condition.Clone();
}

// Call order is key order: the first name added becomes the first key handed to the sort. Once the
// list is full, further keys are dropped silently.
void QueryBuilder::AddOrderBy(const char* name, int32_t direction) {
  if (sortCount_ >= kMaxSortKeys) return;
  sortKeys_[sortCount_].name = name;
  sortKeys_[sortCount_].direction = direction;
  ++sortCount_;
}

void QueryBuilder::SetJoin(const char* table, const char* secondTable, const char* column,
                           const char* secondColumn) {
  joinTables_[0] = table;
  joinTables_[1] = secondTable;
  joinColumns_[0] = column;
  joinColumns_[1] = secondColumn;
  joinCount_ = 2;
}

void QueryBuilder::SetMaxRows(int32_t n) { maxRows_ = n > 0 ? n : 0; }

// ---------------------------------------------------------------------------------------------------
// Select

int32_t QueryBuilder::Select() {
  // Exactly one named table is required, so a description with two tables also returns 0. These
  // early returns come before CopyResult, so the tables and RowCount still show the previous
  // select; the return value tells the two cases apart.
  if (tableCount_ != 1 || !tables_[0] || !interface_ || !interface_->IsOpen()) return 0;
  if (joinCount_ != 0 && (joinCount_ != 2 || !joinTables_[0])) return 0;
  QueryHandle query = interface_->Query(tables_[0]);
  if (joinCount_ == 2) query.Join(joinTables_[0]);
  if (selectCondition_) query.Where(*selectCondition_);
  ResultSetHandle rs = query.Execute();
  return CopyResult(rs);
}

// The flag only steers where CopyResult writes. It is dropped again right away so that a later
// plain Select fills the main table.
int32_t QueryBuilder::SelectPairs() {
  pairMode_ = true;
  int32_t rows = Select();
  pairMode_ = false;
  return rows;
}

int32_t QueryBuilder::CopyResult(const ResultSetHandle& rs) {
  ClearResults();
  int32_t rows = rs.GetNumRows();
  if (rows <= 0) return 0;
  // The cut is computed before the sort but takes effect in the copy loop after it, so a limit of
  // 10 keeps the first 10 rows in sorted order.
  if (maxRows_ > 0 && rows > maxRows_) rows = maxRows_;
  // The tables hold kMaxRows rows: a larger result is cut there, never written past them.
  if (rows > kMaxRows) rows = kMaxRows;
  if (sortCount_ > 0) {
    // Unused entries stay zeroed, because the whole array is passed to Sort whatever number of
    // keys was added.
    ResultSet::SortKey keys[kMaxSortKeys] = {};
    for (int32_t k = 0; k < sortCount_; ++k) {
      keys[k].name = sortKeys_[k].name;
      keys[k].weight = sortKeys_[k].direction == 1 ? -1 : 1;
    }
    rs->Sort(keys, kMaxSortKeys);
  }
  for (int32_t r = 0; r < rows; ++r) {
    Row row = rs->GetRow(r);
    for (int32_t c = 0; c < columnCount_; ++c) {
      int32_t v = row.GetInt(columns_[c]);
      if (pairMode_) {
        // Column c of row r is pair element 2r + c: a third column and beyond run on into the next
        // rows' places, and the last rows' may run past the pair table, where nothing is written.
        const int32_t e = kPairColumns * r + c;
        if (e < kPairElements) PairElements()[e] = v;
      } else {
        // Each plain select writes both tables, but a pair select writes only results_ and leaves
        // the secondary copy as it was.
        results_[r][c] = v;
        secondary_[r][c] = v;
      }
    }
  }
  rowCount_ = rows;
  return rows;
}

int32_t QueryBuilder::Value(int32_t row, int32_t column) const {
  if (row < 0 || row >= kMaxRows || column < 0 || column >= kMaxColumns) return 0;
  return results_[row][column];
}

int32_t QueryBuilder::SecondValue(int32_t row, int32_t column) const {
  if (row < 0 || row >= kMaxRows || column < 0 || column >= kMaxColumns) return 0;
  return secondary_[row][column];
}

// The pair table starts at flat element 300 * 12 - 600 = 3000, which is row 250, column 0 of the
// main table. Pair row 3, k 1 is element 7, so it is also Value(250, 7). A plain select of more
// than 250 rows therefore overwrites pair values.
int32_t QueryBuilder::PairValue(int32_t row, int32_t k) const {
  if (row < 0 || row >= kMaxRows || k < 0 || k >= kPairColumns) return 0;
  return PairElements()[kPairColumns * row + k];
}

// ---------------------------------------------------------------------------------------------------
// Write description and writes

void QueryBuilder::SetTargetTable(const char* name) {
  // Clearing first means the target must be named before the setters, update condition and insert
  // key are added.
  ClearWrite();
  targetTable_ = name;
}

void QueryBuilder::SetUpdateWhere(const Condition& condition) {
  delete updateCondition_;
  updateCondition_ = condition.Clone();
}

void QueryBuilder::SetInsertKey(const char* name, int32_t value) {
  insertKeyName_ = name;
  insertKeyValue_ = value;
}

void QueryBuilder::AddSetters(std::initializer_list<const FieldSetter*> setters) {
  for (const FieldSetter* s : setters) {
    if (assignmentCount_ >= kMaxAssignments) return;
    // Null entries are skipped without using a slot, so the filled slots stay contiguous from 0.
    if (!s) continue;
    FieldSetter* copy = s->Clone();
    if (copy) assignments_[assignmentCount_++] = copy;
  }
}

bool QueryBuilder::Update() {
  bool result = false;
  if (interface_ && interface_->IsOpen() && targetTable_) {
    // The query's Update is called with ten setters, so unused places are filled with the shared
    // empty setter, which is not owned here.
    const FieldSetter* s[kMaxAssignments];
    for (int32_t i = 0; i < kMaxAssignments; ++i)
      s[i] = i < assignmentCount_ && assignments_[i] ? assignments_[i] : &EmptyFieldSetter::ForUpdate();
    QueryHandle query = interface_->Query(targetTable_);
    if (updateCondition_) query.Where(*updateCondition_);
    result = query.Update(*s[0], *s[1], *s[2], *s[3], *s[4], *s[5], *s[6], *s[7], *s[8], *s[9]);
  }
  // Setters and condition are used up even when the update did not run, but the target table
  // stays. A further Update needs its setters and condition added again.
  ReleaseAssignments();
  return result;
}

bool QueryBuilder::Insert() {
  bool result = false;
  // An insert without assignments is refused here and returns false, whereas Update has no such
  // check.
  if (assignmentCount_ > 0 && interface_ && interface_->IsOpen() && targetTable_) {
    const FieldSetter* s[kMaxAssignments];
    for (int32_t i = 0; i < kMaxAssignments; ++i)
      s[i] = i < assignmentCount_ && assignments_[i] ? assignments_[i] : &EmptyFieldSetter::ForInsert();
    RowKey key(insertKeyName_, insertKeyValue_);
    InsertContext context = interface_->BeginInsert(key);
    RowInserter inserter = context.Into(targetTable_);
    result = inserter.Set(*s[0], *s[1], *s[2], *s[3], *s[4], *s[5], *s[6], *s[7], *s[8], *s[9]);
    // Finish is called whatever Set returned; the result reported is that of Set.
    inserter.Finish();
  }
  ReleaseAssignments();
  return result;
}

void QueryBuilder::Delete() {
  // The table comes from the select description, through SetTable or SetTables, and not from
  // SetTargetTable.
  if (!interface_ || !interface_->IsOpen() || tableCount_ < 1 || !tables_[0]) return;
  interface_->Query(tables_[0]).Delete();
}

// ---------------------------------------------------------------------------------------------------
// Helpers of the tournament code

void ShuffleIntArray(int32_t count, int32_t* values) {
  // Each pass draws two positions, which may be equal, and then the swap changes nothing. Only
  // swaps are made, so the values themselves are kept. A call takes 2 * count numbers from the
  // front end's generator.
  if (count <= 0 || !values) return;
  uint32_t n = static_cast<uint32_t>(count);
  for (int32_t i = 0; i < count; ++i) {
    uint32_t a = FrontEnd().Random() % n;
    uint32_t b = FrontEnd().Random() % n;
    int32_t t = values[a];
    values[a] = values[b];
    values[b] = t;
  }
}

// A null array or a count of 0 or less gives false.
bool ContainsInt(int32_t count, const int32_t* values, int32_t key) {
  if (!values) return false;
  for (int32_t i = 0; i < count; ++i)
    if (values[i] == key) return true;
  return false;
}

}  // namespace DB
