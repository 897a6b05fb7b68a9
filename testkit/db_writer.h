// Writer of database images: tables of integer, float, text and packed columns, with the name hashes
// (a minimal perfect hash found by seed search), key-sorted records and text objects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

// A value of one column: integers also fill packed columns.
struct DbValue {
  enum Kind { kInt, kFloat, kText } kind = kInt;
  int32_t i = 0;
  float f = 0.0f;
  std::string s;
  DbValue(int v) : kind(kInt), i(v) {}  // NOLINT: rows read as lists of plain values
  DbValue(int32_t v, bool) : kind(kInt), i(v) {}
  DbValue(float v) : kind(kFloat), f(v) {}  // NOLINT
  DbValue(double v) : kind(kFloat), f(static_cast<float>(v)) {}  // NOLINT
  DbValue(const char* v) : kind(kText), s(v) {}  // NOLINT
  DbValue(std::string v) : kind(kText), s(std::move(v)) {}  // NOLINT
};

class DbTable {
 public:
  explicit DbTable(std::string name) : name_(std::move(name)) {}

  // Columns are kept in the image's order (integers, floats, texts, packed) whatever order they are
  // declared in; rows list their values in declaration order.
  DbTable& Int(const std::string& name);
  DbTable& Float(const std::string& name);
  DbTable& Text(const std::string& name);
  DbTable& Packed(const std::string& name, int32_t min, int32_t max);
  DbTable& Row(std::vector<DbValue> values);
  // Extra padding bytes per record (the record size stays a multiple of 4).
  DbTable& Padding(uint32_t bytes) {
    padding_ = bytes;
    return *this;
  }

  const std::string& Name() const { return name_; }
  size_t RowCount() const { return rows_.size(); }

 private:
  friend class DbImageWriter;
  struct Column {
    std::string name;
    int kind;  // 0 int, 1 float, 2 text, 3 packed
    int32_t min, max;
    size_t declared;
  };
  std::string name_;
  std::vector<Column> columns_;
  std::vector<std::vector<DbValue>> rows_;
  uint32_t padding_ = 0;
};

// A minimal perfect hash of names to their positions: g[h(seed1)] + g[h(seed2)] = index.
struct DbNameHash {
  uint32_t seed1 = 0;
  uint32_t seed2 = 0;
  std::vector<int32_t> g;
};
DbNameHash BuildDbNameHash(const std::vector<std::string>& names);

class DbImageWriter {
 public:
  DbImageWriter& Add(const DbTable& table);
  // Records are sorted by their integer columns unless told otherwise (tests of bad images).
  DbImageWriter& SortRows(bool sort) {
    sort_ = sort;
    return *this;
  }
  std::vector<uint8_t> Build() const;

 private:
  std::vector<DbTable> tables_;
  bool sort_ = true;
};

// The packed-field writer used for records (big-endian bits from a bit position): the engine's own.
void DbPutBits(std::vector<uint8_t>& bytes, size_t bitPosition, int width, uint32_t value);
int DbBitWidth(int32_t range);

}  // namespace testkit
