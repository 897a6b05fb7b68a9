// Rows of a result read by column name (with the computed columns), the per-query column cache, and the
// field setters that inserts and updates apply to rows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "database/engine.h"
#include "database/text.h"
#include "database/types.h"

namespace DB {

// ---------------------------------------------------------------------------------------------------
// Column cache: per query, name -> location and table position, at most 64 names.

class ColumnCache {
 public:
  static constexpr int kEntries = 64;
  static constexpr size_t kMaxName = 47;
  struct Entry {
    ColumnLocation location;
    int32_t position;  // table position in the row, -1 when absent
    bool found;
    uint8_t nameLength;
    char name[kMaxName + 1];
  };

  static ColumnCache* Create();
  void AddRef() { ++refs_; }
  void Release();
  ColumnCache(const ColumnCache&) = delete;
  ColumnCache& operator=(const ColumnCache&) = delete;

  const Entry* Find(const char* name, size_t length) const;
  // Ignored when 64 names are held or the name is too long to keep.
  void Add(const char* name, size_t length, const ColumnLocation& location, int32_t position, bool found);
  int32_t EntryCount() const { return count_; }

 private:
  // Entries live in small blocks made as names arrive, so a query that reads few columns stays small.
  static constexpr int kBlock = 8;
  ColumnCache();
  ~ColumnCache();
  Entry& At(int32_t i) const { return blocks_[i / kBlock][i % kBlock]; }
  static uint32_t Hash(const char* name, size_t length);
  int32_t refs_ = 1;
  int32_t count_ = 0;
  int8_t buckets_[128];
  Entry* blocks_[kEntries / kBlock] = {};
  Entry first_[kBlock];  // the first block lives inside: most queries read a few columns
};

// ---------------------------------------------------------------------------------------------------
// Rows

class ResultSet;

class Row {
 public:
  Row() = default;
  // The row reads through its own engine, so it stays right when another database was used since.
  Row(int32_t tableCount, const uint32_t* headers, const TableInfo* const* infos, const uint32_t* records,
      ColumnCache* cache, Engine* engine);
  Row(const Row& other);
  Row& operator=(const Row& other);
  ~Row();

  int32_t GetInt(const char* name) const;
  float GetFloat(const char* name) const;
  Text GetString(const char* name) const;
  Text GetSmallString(const char* name) const;
  bool IsNull(const char* name) const;
  bool HasColumn(const char* name) const;

  void SetRecords(const uint32_t* records) { records_ = records; }
  int32_t TableCount() const { return tableCount_; }
  uint32_t RecordHandle(int32_t position) const { return records_[position]; }
  uint32_t HeaderHandle(int32_t position) const { return headers_[position]; }

  // Finds the table position and location of a column: cache first, then the tables in order.
  bool Locate(const char* name, size_t length, ColumnLocation* location, int32_t* position) const;
  // The integer at a place Locate gave (0 for an optional join without a record).
  int32_t ReadIntAt(int32_t position, const ColumnLocation& location) const {
    return ReadEngine()->ReadInt(location, records_[position]);
  }
  // True when the text column at a place Locate gave holds exactly these bytes, compared in place.
  bool TextEqualsAt(int32_t position, const ColumnLocation& location, const char* bytes, size_t length) const;

 private:
  int32_t tableCount_ = 0;
  const uint32_t* headers_ = nullptr;
  const TableInfo* const* infos_ = nullptr;
  const uint32_t* records_ = nullptr;
  ColumnCache* cache_ = nullptr;
  Engine* engine_ = nullptr;
  Engine* ReadEngine() const { return engine_ ? engine_ : Engine::Current(); }
};

// Columns computed from a row (names beginning with "_"). The computed-column module installs its
// provider; until then every computed name reads as 0, 0.0 or the empty text.
class ComputedColumns {
 public:
  virtual ~ComputedColumns() = default;
  virtual int32_t GetInt(const char* name, const Row& row) = 0;
  virtual float GetFloat(const char* name, const Row& row) = 0;
  virtual Text GetText(const char* name, const Row& row) = 0;
};
void SetComputedColumns(ComputedColumns* provider);
int32_t GetComputedInt(const char* name, const Row& row);
float GetComputedFloat(const char* name, const Row& row);
Text GetComputedText(const char* name, const Row& row);

// ---------------------------------------------------------------------------------------------------
// Field setters: one column assignment each, applied by updates and inserts. Objects come from
// DB::Alloc; the operation that applies a setter works on its own Clone.

class FieldSetter {
 public:
  explicit FieldSetter(const char* column) : column_(column) {}
  virtual ~FieldSetter() = default;
  // Locates the column in the table with that header; an absent column leaves the setter unbound and
  // its Write does nothing.
  virtual void Bind(uint32_t headerHandle, uint32_t recordHandle);
  // Stores the value into a record (record size bytes at `record`); variable data (texts) goes to
  // `variable`, which the caller reserved VariableBytes() for and which has the handle given.
  virtual void Write(uint8_t* record, uint8_t* variable, uint32_t variableHandle) = 0;
  virtual int32_t VariableBytes() const { return 0; }
  const Text& Name() const { return column_; }
  virtual FieldSetter* Clone() const = 0;
  bool IsBound() const { return boundTable_ != kNoRecord; }
  const ColumnLocation& Location() const { return location_; }

  static void* operator new(size_t size) noexcept { return Alloc(size); }
  static void operator delete(void* p) { Free(p); }

 protected:
  Text column_;
  uint32_t boundTable_ = kNoRecord;
  ColumnLocation location_;
};

class IntFieldSetter : public FieldSetter {
 public:
  IntFieldSetter(const char* column, int32_t value) : FieldSetter(column), value_(value), write_(value) {}
  void Bind(uint32_t headerHandle, uint32_t recordHandle) override;
  void Write(uint8_t* record, uint8_t* variable, uint32_t variableHandle) override;
  FieldSetter* Clone() const override { return new IntFieldSetter(*this); }

 private:
  int32_t value_;
  int32_t write_;
};

class FloatFieldSetter : public FieldSetter {
 public:
  FloatFieldSetter(const char* column, float value) : FieldSetter(column), value_(value), write_(value) {}
  void Bind(uint32_t headerHandle, uint32_t recordHandle) override;
  void Write(uint8_t* record, uint8_t* variable, uint32_t variableHandle) override;
  FieldSetter* Clone() const override { return new FloatFieldSetter(*this); }

 private:
  float value_;
  float write_;
};

class StringFieldSetter : public FieldSetter {
 public:
  StringFieldSetter(const char* column, const char* text) : FieldSetter(column), value_(text), write_(text) {}
  void Bind(uint32_t headerHandle, uint32_t recordHandle) override;
  void Write(uint8_t* record, uint8_t* variable, uint32_t variableHandle) override;
  // A text object holds at most 65,535 bytes; longer values are cut there.
  int32_t VariableBytes() const override;
  FieldSetter* Clone() const override { return new StringFieldSetter(*this); }

 private:
  Text value_;
  Text write_;
};

// Key of an insert: up to three integer key columns, each with a set flag.
struct RowKey {
  struct Pair {
    bool set = false;
    int32_t value = 0;
    Text name;
  };
  RowKey() = default;  // no key column set: every key value is automatic
  RowKey(const char* name, int32_t value) {
    pairs[0].set = true;
    pairs[0].value = value;
    pairs[0].name = name;
  }
  void SetSecond(const char* name, int32_t value) {
    pairs[1].set = true;
    pairs[1].value = value;
    pairs[1].name = name;
  }
  void SetThird(const char* name, int32_t value) {
    pairs[2].set = true;
    pairs[2].value = value;
    pairs[2].name = name;
  }
  Pair pairs[3];
};

// A setter that assigns nothing: the default of the setter arguments of inserts and updates (each
// operation has its own instance; arguments equal to it are skipped).
class EmptyFieldSetter : public FieldSetter {
 public:
  EmptyFieldSetter() : FieldSetter("") {}
  void Bind(uint32_t, uint32_t) override {}
  void Write(uint8_t*, uint8_t*, uint32_t) override {}
  int32_t VariableBytes() const override { return 0; }
  FieldSetter* Clone() const override { return nullptr; }

  static const EmptyFieldSetter& ForInsert();
  static const EmptyFieldSetter& ForUpdate();
};

}  // namespace DB
