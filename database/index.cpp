// In-memory indexes over the read-only image: where each value of a table's first key column starts,
// and indexes of non-key columns made on request. Both are built from the file's records once (they
// never move); a column index also covers the rows of the table's run-time store, made again whenever
// the store has changed.
#include <algorithm>
#include <cstring>
#include <new>

#include "database/engine.h"
#include "database/store.h"
#include "database/store_index.h"
#include "platform/core/sys.h"

namespace DB {

namespace {
// Below this many records a binary search is as quick as the table of starts and needs no memory.
constexpr int32_t kKeyStartsMinRecords = 64;
// Value ranges up to this many slots per record (plus a little) get a direct table.
constexpr int64_t kDenseSlotsPerRecord = 2;
constexpr int64_t kDenseSlack = 64;

bool DenseEnough(int64_t span, int32_t records) {
  return span <= kDenseSlotsPerRecord * records + kDenseSlack;
}
}  // namespace

Engine::KeyStartsBuilder::KeyStartsBuilder(Engine* engine, TableInfo* info) : engine_(engine), info_(info) {
  info->keyStarts = nullptr;
  info->keyMin = 0;
  info->keyMax = -1;
  int32_t n = info->recordCount;
  if (n < kKeyStartsMinRecords || info->nInt < 1) return;
  uint32_t first = info->tableHandle + 8;
  // In key order the first and last records hold the smallest and largest key 0 (the walk that fills
  // the table checks that order; a file out of order is refused and the table goes with it).
  int32_t lo = static_cast<int32_t>(engine->ReadU32(first));
  int32_t hi = static_cast<int32_t>(engine->ReadU32(first + static_cast<uint32_t>(n - 1) * info->recordSize));
  int64_t span = static_cast<int64_t>(hi) - lo;
  if (span < 0 || !DenseEnough(span, n)) return;
  starts_ = static_cast<int32_t*>(Alloc(sizeof(int32_t) * static_cast<size_t>(span + 2)));
  if (!starts_) return;  // the searches work without it
  span_ = span;
  info->keyMin = lo;
  info->keyMax = hi;
  // Held by the table from here, so that a refused file frees it with the table.
  info->keyStarts = starts_;
}

void Engine::KeyStartsBuilder::Add(int32_t index, uint32_t record) {
  if (!starts_) return;
  int64_t v = static_cast<int64_t>(static_cast<int32_t>(engine_->ReadU32(record))) - info_->keyMin;
  // Bounded by the table whatever the records hold: their order is checked beside this walk.
  while (next_ <= v && next_ <= span_ + 1) starts_[next_++] = index;
}

void Engine::KeyStartsBuilder::Finish() {
  if (!starts_) return;
  while (next_ <= span_ + 1) starts_[next_++] = info_->recordCount;
}

void ValueIndex::Find(int32_t value, int32_t* begin, int32_t* end) const {
  *begin = *end = 0;
  if (!built || !rows || count == 0) return;
  if (dense) {
    if (value < min || value > max) return;
    int64_t slot = static_cast<int64_t>(value) - min;
    *begin = starts[slot];
    *end = starts[slot + 1];
    return;
  }
  const int32_t* all = values;
  const int32_t* last = all + count;
  const int32_t* lo = std::lower_bound(all, last, value);
  const int32_t* hi = std::upper_bound(lo, last, value);
  *begin = static_cast<int32_t>(lo - values);
  *end = static_cast<int32_t>(hi - values);
}

void Engine::FreeIndexData(ValueIndex* index) {
  Free(index->starts);
  Free(index->values);
  Free(index->rows);
  index->starts = index->values = index->rows = nullptr;
  index->built = false;
  index->count = 0;
}

void Engine::FreeIndexes() {
  while (indexes_) {
    ValueIndex* next = indexes_->next;
    FreeIndexData(indexes_);
    indexes_->~ValueIndex();
    Free(indexes_);
    indexes_ = next;
  }
}

bool Engine::ResolveIndex(ValueIndex* index, Text* error) {
  FreeIndexData(index);
  index->table = nullptr;
  index->column = -1;
  const TableInfo* table = FindTable(index->tableName.c_str(), index->tableName.size());
  if (!table) {
    if (error) *error = Format("index: no table \"%s\"", index->tableName.c_str());
    return false;
  }
  int32_t column = ColumnIndex(table, index->columnName.c_str(), index->columnName.size());
  if (column < 0) {
    if (error) *error = Format("index: table \"%s\" has no column \"%s\"", index->tableName.c_str(),
                               index->columnName.c_str());
    return false;
  }
  const ColumnLocation& location = table->locations[column];
  if (location.type != kColumnInt && location.type != kColumnPacked && location.type != kColumnText) {
    if (error) *error = Format("index: column \"%s\" of \"%s\" holds floats", index->columnName.c_str(),
                               index->tableName.c_str());
    return false;
  }
  index->table = table;
  index->column = column;
  index->text = location.type == kColumnText;
  return true;
}

bool Engine::EnsureIndexBuilt(ValueIndex* index) {
  if (index->built) return true;
  const TableInfo* table = index->table;
  if (!table) return false;
  const ColumnLocation& location = table->locations[index->column];
  int32_t n = table->recordCount;
  auto* keys = static_cast<int32_t*>(Alloc(sizeof(int32_t) * static_cast<size_t>(n ? n : 1)));
  auto* rows = static_cast<int32_t*>(Alloc(sizeof(int32_t) * static_cast<size_t>(n ? n : 1)));
  auto outOfMemory = [&]() {
    Free(keys);
    Free(rows);
    PRINT_alert("DB::Engine - out of memory for the index of %s.%s; queries scan\n", index->tableName.c_str(),
                index->columnName.c_str());
    return false;
  };
  if (!keys || !rows) return outOfMemory();
  int32_t lo = 0, hi = -1;
  for (int32_t i = 0; i < n; ++i) {
    uint32_t record = table->tableHandle + 8 + static_cast<uint32_t>(i) * table->recordSize;
    int32_t v;
    if (index->text) {
      Text text = FieldToString(location, record);
      v = static_cast<int32_t>(TextKey(text.c_str(), text.size()));
    } else {
      v = ReadInt(location, record);
    }
    keys[i] = v;
    if (i == 0 || v < lo) lo = v;
    if (i == 0 || v > hi) hi = v;
  }
  int64_t span = static_cast<int64_t>(hi) - lo;
  if (n > 0 && !index->text && DenseEnough(span, n)) {
    // Counting sort: the starts of each value, then the records in ascending order into their slots.
    auto* starts = static_cast<int32_t*>(Alloc(sizeof(int32_t) * static_cast<size_t>(span + 2)));
    if (!starts) return outOfMemory();
    memset(starts, 0, sizeof(int32_t) * static_cast<size_t>(span + 2));
    for (int32_t i = 0; i < n; ++i) ++starts[static_cast<int64_t>(keys[i]) - lo + 1];
    for (int64_t s = 1; s <= span + 1; ++s) starts[s] += starts[s - 1];
    // starts[s] is now where value lo + s begins; fill with a moving cursor per value, then restore.
    for (int32_t i = 0; i < n; ++i) rows[starts[static_cast<int64_t>(keys[i]) - lo]++] = i;
    for (int64_t s = span; s >= 1; --s) starts[s] = starts[s - 1];
    starts[0] = 0;
    Free(keys);
    index->dense = true;
    index->starts = starts;
    index->min = lo;
    index->max = hi;
  } else {
    // Sparse values (and text hashes): the record numbers sorted by value, ascending within a value.
    for (int32_t i = 0; i < n; ++i) rows[i] = i;
    std::stable_sort(rows, rows + n, [keys](int32_t a, int32_t b) { return keys[a] < keys[b]; });
    auto* values = static_cast<int32_t*>(Alloc(sizeof(int32_t) * static_cast<size_t>(n ? n : 1)));
    if (!values) return outOfMemory();
    for (int32_t i = 0; i < n; ++i) values[i] = keys[rows[i]];
    Free(keys);
    index->dense = false;
    index->values = values;
  }
  index->rows = rows;
  index->count = n;
  index->built = true;
  return true;
}

bool Engine::CreateIndex(const char* tableName, const char* columnName, Text* error) {
  MakeCurrent();
  if (!tableName || !columnName) {
    if (error) *error = "index: no table or column name";
    return false;
  }
  for (ValueIndex* i = indexes_; i; i = i->next)
    if (i->table && i->tableName == tableName && i->columnName == columnName) return true;  // made already
  void* memory = Alloc(sizeof(ValueIndex));
  if (!memory) {
    if (error) *error = "index: out of memory";
    return false;
  }
  auto* index = new (memory) ValueIndex();
  index->tableName = tableName;
  index->columnName = columnName;
  if (!ResolveIndex(index, error)) {
    index->~ValueIndex();
    Free(index);
    return false;
  }
  index->next = indexes_;
  indexes_ = index;
  return true;
}

ValueIndex* Engine::FindIndex(const TableInfo* table, const char* columnName, size_t length) {
  if (!indexes_ || !table) return nullptr;
  int32_t column = -1;
  for (ValueIndex* i = indexes_; i; i = i->next) {
    if (i->table != table) continue;
    if (column < 0) column = ColumnIndex(table, columnName, length);
    if (column < 0) return nullptr;
    if (i->column == column) return i;
  }
  return nullptr;
}

}  // namespace DB
