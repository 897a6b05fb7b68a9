// The query builder of the tournament code: one process-wide object that is filled with column names, a
// table, a condition, sort keys and a row limit, runs a select and leaves plain integers in fixed result
// tables; it also updates, inserts and deletes through a list of column assignments.
//
// The result tables hold at most kMaxRows rows. A select copies at most that many, whatever row limit is
// set, and every setter keeps to its list's size: names or assignments beyond it are not taken.
//
// Names given to the setters are kept as pointers: they must outlive the description (the tournament code
// passes literals).
#pragma once

#include <cstdint>
#include <initializer_list>

#include "database/query.h"

namespace DB {

class QueryBuilder {
 public:
  static constexpr int32_t kMaxColumns = 12;
  static constexpr int32_t kMaxTables = 5;
  static constexpr int32_t kMaxSortKeys = 5;
  static constexpr int32_t kMaxAssignments = 10;
  static constexpr int32_t kMaxRows = 300;
  static constexpr int32_t kPairColumns = 2;

  // The process-wide builder: made once (all fields zero); Instance is null until then.
  static QueryBuilder* CreateInstance();
  static QueryBuilder* Instance();

  QueryBuilder();
  ~QueryBuilder();
  QueryBuilder(const QueryBuilder&) = delete;
  QueryBuilder& operator=(const QueryBuilder&) = delete;

  void SetInterface(Interface* db) { interface_ = db; }
  Interface* GetInterface() const { return interface_; }

  // Zeroes both descriptions, the flags and every result table.
  void Reset();

  // Select description. SetColumns and SetColumn first zero the whole select description.
  void SetColumns(int32_t count, const char* const* names);
  void SetColumns(std::initializer_list<const char*> names);
  void SetColumn(const char* name);
  // A count of 0 zeroes the select description and leaves one empty table slot (a select then finds nothing).
  void SetTables(int32_t count, const char* const* names);
  void SetTables(std::initializer_list<const char*> names);
  void SetTable(const char* name);
  void SetWhere(const Condition& condition);  // keeps a clone, releasing the previous one
  // direction 1 sorts descending, any other value ascending.
  void AddOrderBy(const char* name, int32_t direction);
  void SetJoin(const char* table, const char* secondTable, const char* column, const char* secondColumn);
  void SetMaxRows(int32_t n);  // 0 (or less): no limit beyond the tables' size

  // Rows copied into the result tables.
  int32_t Select();
  int32_t SelectPairs();

  // Write description. SetTargetTable first zeroes the write description.
  void SetTargetTable(const char* name);
  void SetUpdateWhere(const Condition& condition);
  void SetInsertKey(const char* name, int32_t value);
  // Appends clones; assignments beyond kMaxAssignments are not taken.
  void AddSetters(std::initializer_list<const FieldSetter*> setters);

  bool Update();
  bool Insert();
  void Delete();

  // Results of the last select. Reads outside the tables give 0.
  int32_t RowCount() const { return rowCount_; }
  int32_t Value(int32_t row, int32_t column) const;
  int32_t SecondValue(int32_t row, int32_t column) const;  // the secondary copy
  int32_t PairValue(int32_t row, int32_t k) const;
  const int32_t (&Results() const)[kMaxRows][kMaxColumns] { return results_; }
  const int32_t (&SecondResults() const)[kMaxRows][kMaxColumns] { return secondary_; }
  // The pair table lies over the tail of the main table (the last kMaxRows x kPairColumns elements), so
  // a pair select shows there in Results too.
  const int32_t (&PairResults() const)[kMaxRows][kPairColumns] {
    return *reinterpret_cast<const int32_t(*)[kMaxRows][kPairColumns]>(PairElements());
  }

  // What the description holds (for the callers' checks and the tests).
  int32_t ColumnCount() const { return columnCount_; }
  int32_t TableCount() const { return tableCount_; }
  int32_t SortKeyCount() const { return sortCount_; }
  int32_t AssignmentCount() const { return assignmentCount_; }
  int32_t MaxRows() const { return maxRows_; }
  bool HasSelectCondition() const { return selectCondition_ != nullptr; }
  bool HasUpdateCondition() const { return updateCondition_ != nullptr; }

 private:
  void ClearSelect();
  void ClearWrite();
  void ClearResults();
  void ReleaseAssignments();
  int32_t CopyResult(const ResultSetHandle& rs);
  static constexpr int32_t kPairElements = kMaxRows * kPairColumns;
  int32_t* PairElements() { return &results_[0][0] + (kMaxRows * kMaxColumns - kPairElements); }
  const int32_t* PairElements() const { return &results_[0][0] + (kMaxRows * kMaxColumns - kPairElements); }

  Interface* interface_ = nullptr;
  int32_t results_[kMaxRows][kMaxColumns];  // also holds the pair table, at its tail
  int32_t rowCount_ = 0;
  int32_t secondary_[kMaxRows][kMaxColumns];

  const char* columns_[kMaxColumns];
  int32_t columnCount_ = 0;
  const char* tables_[kMaxTables];
  int32_t tableCount_ = 0;
  Condition* selectCondition_ = nullptr;
  struct SortKey {
    const char* name;
    int32_t direction;
  };
  SortKey sortKeys_[kMaxSortKeys];
  int32_t sortCount_ = 0;
  const char* joinTables_[2];
  const char* joinColumns_[2];
  int32_t joinCount_ = 0;
  int32_t maxRows_ = 0;

  const char* targetTable_ = nullptr;
  FieldSetter* assignments_[kMaxAssignments];
  int32_t assignmentCount_ = 0;
  Condition* updateCondition_ = nullptr;
  const char* insertKeyName_ = nullptr;
  int32_t insertKeyValue_ = 0;
  bool pairMode_ = false;
};

// Helpers of the tournament code.
// count swaps of the elements at two random positions.
void ShuffleIntArray(int32_t count, int32_t* values);
bool ContainsInt(int32_t count, const int32_t* values, int32_t key);

}  // namespace DB
