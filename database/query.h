// Queries on an open database: conditions and the record ranges they narrow, results with their rows,
// inserts and updates, and the interface that is the caller's handle on an engine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "database/engine.h"
#include "database/rows.h"
#include "database/text.h"
#include "database/types.h"

namespace DB {

class TableStore;

// ---------------------------------------------------------------------------------------------------
// Record ranges: half-open index ranges over a table's records (file table or store rows).

struct KeyProbe {
  int32_t key;
  int32_t value;
};

class RangeList {
 public:
  struct Range {
    int32_t begin;
    int32_t end;
  };

  RangeList();
  ~RangeList();
  RangeList(const RangeList& other);
  RangeList& operator=(const RangeList& other);

  // All records of a file table, or all rows of a store; the empty list when there is neither.
  void InitFromTable(const TableInfo* table);
  void InitFromStore(TableStore* store, const TableInfo* table);
  void InitEmpty();

  int32_t Count() const { return count_; }
  const Range& At(int32_t i) const { return ranges_[i]; }
  int32_t Total() const;
  uint32_t RecordAt(int32_t i) const;
  // The one record the ranges hold (gaps between a store's rows and records the store took over not
  // counted as records, but a file's taken-over record still counting as one), or no record when
  // they hold none or more than one.
  uint32_t OnlyRecord() const;
  uint32_t TableHandle() const { return tableHandle_; }
  const TableInfo* Info() const { return info_; }
  bool IsStore() const { return store_ != nullptr; }
  int32_t pinnedKey = -1;

  void NarrowEqual(KeyProbe probe);
  void NarrowLess(KeyProbe probe);
  void NarrowLessEqual(KeyProbe probe);
  void NarrowGreater(KeyProbe probe);
  void NarrowGreaterEqual(KeyProbe probe);
  void NarrowNotEqual(KeyProbe probe);
  // Narrows to the records whose key columns equal the same-named columns of a record of the query's
  // first table. A key column the first table lacks matches nothing.
  void NarrowByJoinKeys(const TableInfo* first, uint32_t firstRecord, ColumnCache* cache);
  // The same with the first table's locations of this table's key columns already found.
  void NarrowByValues(const int32_t* values, int32_t count);
  void Normalize();
  void Union(const RangeList& other);
  void Append(int32_t begin, int32_t end);

  // First index in [lo, hi) whose key k is greater than v (hi when none).
  int32_t KeyUpperBound(int32_t key, int32_t value, int32_t lo, int32_t hi) const;
  int32_t Key(int32_t index, int32_t key) const;
  // The first index in [b, e) whose key is not below v, and the first whose key is above it.
  void Bounds(int32_t key, int32_t v, int32_t b, int32_t e, int32_t* first, int32_t* upper) const;

 private:
  void NarrowEach(KeyProbe probe, int mode);
  bool Grow(int32_t needed);
  void SortRanges();
  void Remove(int32_t i);

  static constexpr int32_t kInline = 10;
  int32_t count_ = 0;
  int32_t capacity_ = kInline;
  Range inline_[kInline + 1];
  Range* ranges_;
  uint32_t tableHandle_ = kNoRecord;
  const TableInfo* info_ = nullptr;
  TableStore* store_ = nullptr;
  const uint8_t* base_ = nullptr;  // first record, when the records lie contiguous in memory
  Engine* engine_ = nullptr;       // the engine current when the list was made
  Engine* Owner() const { return engine_ ? engine_ : Engine::Current(); }
};

// ---------------------------------------------------------------------------------------------------
// Conditions. Objects come from DB::Alloc; Clone gives a deep copy (null when memory ran out).

// A column that must equal a value for a condition to hold: an integer, or for a text the hash its
// index keeps (TextKey).
struct Equality {
  const Text* column;
  int32_t value;
  bool text;
};

class Condition {
 public:
  virtual ~Condition() = default;
  // The column equalities every matching row satisfies (the equal leaves under Ands), at most `max` of
  // them: a query may start from an index of one of those columns instead of scanning.
  virtual int32_t Equalities(Equality* out, int32_t max) const {
    (void)out;
    (void)max;
    return 0;
  }
  // Finds, once for a run of rows that all have the shape of `row` (the same tables in the same
  // places), where the columns it reads lie, so that the row tests need no name lookups. Queries do it
  // at the start of every pass; a copy of a prepared condition starts unprepared again.
  virtual void Prepare(const Row& row) { (void)row; }
  // True when Prune changes only the list, never the condition.
  virtual bool PrunesInPlace() const { return false; }
  // Narrows `list` on one key column where this condition allows; true when it is then fully expressed
  // by the ranges and needs no row test.
  virtual bool Prune(RangeList& list, const char* keyName, size_t keyLength, int32_t key) = 0;
  virtual bool Matches(const Row& row) const = 0;
  virtual Condition* Clone() const = 0;

  static void* operator new(size_t size) noexcept { return Alloc(size); }
  static void operator delete(void* p) { Free(p); }
  // Placement for conditions the caller keeps on the stack.
  static void* operator new(size_t, void* where) noexcept { return where; }
};

class LeafCondition : public Condition {
 public:
  const Text& Column() const { return column_; }
  void Prepare(const Row& row) override;
  bool PrunesInPlace() const override { return true; }

 protected:
  explicit LeafCondition(const char* column) : column_(column) {}
  LeafCondition(const LeafCondition& other) : Condition(), column_(other.column_) {}
  LeafCondition& operator=(const LeafCondition&) = delete;
  // The column's integer in a row: through the prepared place when there is one, else by name.
  int32_t IntOf(const Row& row) const {
    if (position_ >= 0) return row.ReadIntAt(position_, location_);
    return position_ == kAbsent ? 0 : row.GetInt(column_.c_str());
  }
  // The place Prepare found for the column: false when it found none (or the column is computed).
  bool PreparedPlace(int32_t* position, const ColumnLocation** location) const {
    if (position_ < 0) return false;
    *position = position_;
    *location = &location_;
    return true;
  }
  // True when this leaf may narrow on key column `key` named keyName.
  bool CanPrune(const RangeList& list, const char* keyName, size_t keyLength, int32_t key) const;
  Text column_;

 private:
  static constexpr int32_t kUnprepared = -2;
  static constexpr int32_t kAbsent = -1;  // prepared: no table of the row has the column
  int32_t position_ = kUnprepared;
  ColumnLocation location_;
};

#define DB_INT_CONDITION(Class)                                                                \
  class Class : public LeafCondition {                                                         \
   public:                                                                                     \
    Class(const char* column, int32_t value) : LeafCondition(column), value_(value) {}         \
    bool Prune(RangeList& list, const char* keyName, size_t keyLength, int32_t key) override; \
    bool Matches(const Row& row) const override;                                               \
    Condition* Clone() const override { return new Class(*this); }                             \
                                                                                               \
   private:                                                                                    \
    int32_t value_;                                                                            \
  };
DB_INT_CONDITION(NotEqualsCondition)
DB_INT_CONDITION(GreaterCondition)
DB_INT_CONDITION(GreaterEqualCondition)
DB_INT_CONDITION(LessCondition)
DB_INT_CONDITION(LessEqualCondition)
#undef DB_INT_CONDITION

class EqualsCondition : public LeafCondition {
 public:
  EqualsCondition(const char* column, int32_t value) : LeafCondition(column), value_(value) {}
  bool Prune(RangeList& list, const char* keyName, size_t keyLength, int32_t key) override;
  bool Matches(const Row& row) const override;
  Condition* Clone() const override { return new EqualsCondition(*this); }
  int32_t Equalities(Equality* out, int32_t max) const override;

 private:
  int32_t value_;
};

class StringEqualsCondition : public LeafCondition {
 public:
  StringEqualsCondition(const char* column, const char* value) : LeafCondition(column), value_(value) {}
  bool Prune(RangeList&, const char*, size_t, int32_t) override { return false; }
  bool Matches(const Row& row) const override;
  int32_t Equalities(Equality* out, int32_t max) const override;
  Condition* Clone() const override { return new StringEqualsCondition(*this); }

 private:
  Text value_;
};

class FloatNotEqualsCondition : public LeafCondition {
 public:
  FloatNotEqualsCondition(const char* column, float value) : LeafCondition(column), value_(value) {}
  bool Prune(RangeList&, const char*, size_t, int32_t) override { return false; }
  bool Matches(const Row& row) const override;
  Condition* Clone() const override { return new FloatNotEqualsCondition(*this); }

 private:
  float value_;
};

// And and Or keep clones of the children they are given; either child may be null.
class AndCondition : public Condition {
 public:
  AndCondition(const Condition* first, const Condition* second);
  AndCondition(const Condition& first, const Condition& second) : AndCondition(&first, &second) {}
  AndCondition(const AndCondition& other);
  AndCondition& operator=(const AndCondition&) = delete;
  ~AndCondition() override;
  bool Prune(RangeList& list, const char* keyName, size_t keyLength, int32_t key) override;
  bool Matches(const Row& row) const override;
  Condition* Clone() const override;
  int32_t Equalities(Equality* out, int32_t max) const override;
  void Prepare(const Row& row) override;

 private:
  Condition* first_;
  Condition* second_;
};

class OrCondition : public Condition {
 public:
  OrCondition(const Condition* first, const Condition* second);
  OrCondition(const Condition& first, const Condition& second) : OrCondition(&first, &second) {}
  OrCondition(const OrCondition& other);
  OrCondition& operator=(const OrCondition&) = delete;
  ~OrCondition() override;
  bool Prune(RangeList& list, const char* keyName, size_t keyLength, int32_t key) override;
  bool Matches(const Row& row) const override;
  Condition* Clone() const override;
  void Prepare(const Row& row) override;

 private:
  Condition* first_;
  Condition* second_;
};

class RowInserter;

// An insert begun on a database with a key; Into names the table.
class InsertContext {
 public:
  // Holds a reference on the engine, so the insert stays safe if the interface goes first.
  InsertContext(Engine* engine, const RowKey& key);
  InsertContext(const InsertContext& other);
  InsertContext& operator=(const InsertContext&) = delete;
  ~InsertContext();
  RowInserter Into(const char* tableName);
  bool Done() const { return done_; }

 private:
  Engine* engine_;
  RowKey key_;
  bool done_ = false;
};

// Inserts one row into a table's run-time store: the key values go into the integer key columns and
// the setters are applied to the new row. Finish inserts a row without setters when Set was not called.
class RowInserter {
 public:
  RowInserter(Engine* engine, const RowKey& key, const char* tableName);
  RowInserter(const RowInserter& other);
  RowInserter& operator=(const RowInserter&) = delete;
  ~RowInserter();
  bool Set(const FieldSetter& s1 = EmptyFieldSetter::ForInsert(), const FieldSetter& s2 = EmptyFieldSetter::ForInsert(),
           const FieldSetter& s3 = EmptyFieldSetter::ForInsert(), const FieldSetter& s4 = EmptyFieldSetter::ForInsert(),
           const FieldSetter& s5 = EmptyFieldSetter::ForInsert(), const FieldSetter& s6 = EmptyFieldSetter::ForInsert(),
           const FieldSetter& s7 = EmptyFieldSetter::ForInsert(), const FieldSetter& s8 = EmptyFieldSetter::ForInsert(),
           const FieldSetter& s9 = EmptyFieldSetter::ForInsert(), const FieldSetter& s10 = EmptyFieldSetter::ForInsert());
  bool Finish();
  bool Done() const { return done_; }
  // Run-time row handle of the row inserted by Set, no record when none was.
  uint32_t InsertedRow() const { return inserted_; }

 private:
  Engine* engine_;
  RowKey key_;
  uint32_t headerHandle_ = kNoRecord;
  TableStore* store_ = nullptr;  // not counted: the engine's slot holds it
  bool done_ = false;
  uint32_t inserted_ = kNoRecord;
};

// ---------------------------------------------------------------------------------------------------
// Results

class ResultIterator;

class ResultSet {
 public:
  void AddRef() { ++refs_; }
  void Release();

  int32_t GetNumRows() const { return tablesPerRow_ ? count_ / tablesPerRow_ : 0; }
  Row GetRow(int32_t i) const;
  int32_t TablesPerRow() const { return tablesPerRow_; }
  const uint32_t* Records() const { return records_; }

  struct SortKey {
    const char* name;  // null: takes no part
    int32_t weight;    // 1 ascending, -1 descending
  };
  void Sort(const SortKey* keys, int32_t keyCount);
  void SortBy(const char* name1, const char* name2 = nullptr, const char* name3 = nullptr,
              const char* name4 = nullptr, const char* name5 = nullptr);

  ResultIterator Begin() const;
  ResultIterator End() const;

 private:
  friend class Query;
  friend class QueryHandle;
  ResultSet() = default;
  ~ResultSet();
  bool AppendRow(const uint32_t* handles);

  int32_t refs_ = 1;
  int32_t tablesPerRow_ = 0;
  uint32_t headers_[kMaxTablesPerRow];
  const TableInfo* infos_[kMaxTablesPerRow] = {};
  uint32_t* records_ = nullptr;
  uint32_t inlineRecords_[16];  // small results need no block of their own
  int32_t count_ = 0;  // record handles held
  int32_t capacity_ = 0;
  ColumnCache* cache_ = nullptr;
  Engine* engine_ = nullptr;
  bool failed_ = false;
};

class ResultIterator {
 public:
  ResultIterator(const ResultSet* set, const uint32_t* position);
  const Row& operator*() const { return row_; }
  const Row* operator->() const { return &row_; }
  ResultIterator& operator++();
  ResultIterator& operator--();
  bool operator==(const ResultIterator& o) const { return current_ == o.current_; }
  bool operator!=(const ResultIterator& o) const { return current_ != o.current_; }

 private:
  Row row_;
  const ResultSet* set_;
  const uint32_t* current_;
  const uint32_t* first_;
  const uint32_t* end_;
};

// Owns one reference on a result set.
class ResultSetHandle {
 public:
  ResultSetHandle() = default;
  explicit ResultSetHandle(ResultSet* set) : set_(set) {}
  ResultSetHandle(const ResultSetHandle& o) : set_(o.set_) { if (set_) set_->AddRef(); }
  ResultSetHandle& operator=(const ResultSetHandle& o);
  ~ResultSetHandle() { if (set_) set_->Release(); }
  ResultSet* operator->() const { return set_; }
  ResultSet* Get() const { return set_; }
  explicit operator bool() const { return set_ != nullptr; }
  int32_t GetNumRows() const { return set_ ? set_->GetNumRows() : 0; }
  ResultIterator Begin() const;
  ResultIterator End() const;
  ResultIterator begin() const { return Begin(); }
  ResultIterator end() const { return End(); }

 private:
  ResultSet* set_ = nullptr;
};

// ---------------------------------------------------------------------------------------------------
// Queries

class Query {
 public:
  void AddRef() { ++refs_; }
  void Release();

 private:
  friend class QueryHandle;
  friend class Interface;
  Query() = default;
  ~Query();
  // The tables of the query; false when the first table does not exist.
  bool Resolve(const TableInfo** infos, uint32_t* headers, int32_t* tableCount);
  bool Update(FieldSetter* const* setters, int32_t count);
  void Delete();
  template <typename Action>
  // rowsStay: the action leaves the store's rows where they are (no row is copied in or moved), so
  // an index of them stays right for the whole pass.
  void Enumerate(const TableInfo* const* infos, int32_t tableCount, bool rowsStay, Action&& action);

  int32_t refs_ = 1;
  Engine* engine_ = nullptr;
  Condition* condition_ = nullptr;
  int32_t rowLimit_ = -1;
  Text table_;
  Text inner_[kMaxJoins];
  int32_t innerCount_ = 0;
  Text optional_[kMaxJoins];
  int32_t optionalCount_ = 0;
  ColumnCache* cache_ = nullptr;
};

// Owns one reference on a query; every call returns the handle again so calls chain.
class QueryHandle {
 public:
  QueryHandle() = default;
  explicit QueryHandle(Query* q) : q_(q) {}
  QueryHandle(const QueryHandle& o) : q_(o.q_) { if (q_) q_->AddRef(); }
  QueryHandle& operator=(const QueryHandle& o);
  ~QueryHandle() { if (q_) q_->Release(); }
  explicit operator bool() const { return q_ != nullptr; }

  QueryHandle& Join(const char* n1, const char* n2 = nullptr, const char* n3 = nullptr,
                    const char* n4 = nullptr, const char* n5 = nullptr, const char* n6 = nullptr);
  QueryHandle& JoinOptional(const char* n1, const char* n2 = nullptr, const char* n3 = nullptr,
                            const char* n4 = nullptr, const char* n5 = nullptr, const char* n6 = nullptr);
  QueryHandle& Where(const Condition& condition);
  ResultSetHandle Execute();
  int32_t Count();
  // Assigns the setters to every matching row (file records are copied into their store first);
  // arguments equal to the empty setter are skipped. Always true.
  bool Update(const FieldSetter& s1 = EmptyFieldSetter::ForUpdate(), const FieldSetter& s2 = EmptyFieldSetter::ForUpdate(),
              const FieldSetter& s3 = EmptyFieldSetter::ForUpdate(), const FieldSetter& s4 = EmptyFieldSetter::ForUpdate(),
              const FieldSetter& s5 = EmptyFieldSetter::ForUpdate(), const FieldSetter& s6 = EmptyFieldSetter::ForUpdate(),
              const FieldSetter& s7 = EmptyFieldSetter::ForUpdate(), const FieldSetter& s8 = EmptyFieldSetter::ForUpdate(),
              const FieldSetter& s9 = EmptyFieldSetter::ForUpdate(), const FieldSetter& s10 = EmptyFieldSetter::ForUpdate());
  // Deletes every matching row of the first table: store rows go, file records are hidden.
  void Delete();

  // Columns of the first table (all kinds), its packed columns and their names.
  int32_t ColumnCount();
  int32_t PackedColumnCount();
  Text PackedColumnName(int32_t k);

 private:
  Query* q_ = nullptr;
};

// ---------------------------------------------------------------------------------------------------
// Interface: the caller's handle on an engine (one reference).

class Interface {
 public:
  Interface() = default;
  ~Interface() { Release(); }
  Interface(const Interface& o) : engine_(o.engine_) { if (engine_) engine_->AddRef(); }
  Interface& operator=(const Interface& o);

  // Opens an image from a source. The buffer (bufferSize bytes, owned by the caller) holds the whole
  // file or pages of pageSize bytes (a power of two of at least 256). The source and buffer must
  // outlive the interface. False, with a message in Error(), when the image is refused.
  bool Create(FileSource* source, Allocator* allocator, uint8_t* buffer, int32_t bufferSize, int32_t pageSize,
              bool columnCache);
  void Release();
  bool IsOpen() const { return engine_ != nullptr; }
  const char* Error() const { return error_.c_str(); }
  Engine* GetEngine() const { return engine_; }

  bool Reconfigure(uint8_t* buffer, int32_t bufferSize, int32_t pageSize);
  bool SetSource(FileSource* source);
  QueryHandle Query(const char* tableName);
  TableStore* GetTableStore(const char* tableName);  // one more reference, or null
  InsertContext BeginInsert(const RowKey& key) { return InsertContext(engine_, key); }
  void AttachStore(const StorePair& pair);
  int32_t CountColumns(const char* tableName);
  // Makes an index of an integer, packed or text column of a table, so that equalities on that column
  // find their rows without a scan: of the file's records (made when first needed, never when the
  // table's run-time store has taken them all over) and of the store's rows (made when first needed,
  // then kept up to date by every change). A text column is indexed by a hash of its bytes, the
  // database's own comparison of texts. The file is not changed. False, with a message in Error(),
  // when the table or column does not exist or holds floats.
  bool CreateIndex(const char* tableName, const char* columnName);

 private:
  Engine* engine_ = nullptr;
  Text error_;
};

// Deletes on the game database: every row of a table whose column equals the value (and, for the second
// form, whose second column equals the second value).
void DeleteWhere(const char* table, const char* column, int32_t value);
void DeleteWhere2(const char* table, const char* column1, int32_t value1, const char* column2, int32_t value2);

}  // namespace DB
