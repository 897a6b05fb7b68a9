// Run-time table stores: the writable rows beside a read-only table (copy-on-write of file records,
// inserts at their key position, deletes, texts) and their save images.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "database/engine.h"
#include "database/query.h"
#include "database/store.h"
#include "platform/core/sys.h"

namespace DB {

namespace {

constexpr uint32_t kOffsetMask = kFileHandleLimit - 1;

inline int32_t LoadI32(const uint8_t* p) {
  int32_t v;
  memcpy(&v, p, 4);
  return v;
}
inline uint32_t LoadLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline void StoreLE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
inline uint64_t Pad4(uint64_t x) { return (x + 3) & ~static_cast<uint64_t>(3); }

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Byte buffers

bool TableStore::Bytes::Reserve(uint32_t bytes) {
  if (bytes <= capacity && data) return true;
  auto* block = static_cast<uint8_t*>(Alloc(static_cast<size_t>(bytes) + 1));
  if (!block) return false;
  if (data) memcpy(block, data, size);
  memset(block + size, 0, static_cast<size_t>(bytes) + 1 - size);
  Free(data);
  data = block;
  capacity = bytes;
  return true;
}

bool TableStore::Bytes::Grow(uint32_t bytes) {
  if (bytes <= capacity && data) return true;
  uint64_t grown = static_cast<uint64_t>(1 + 2.5 * capacity);
  if (grown < bytes) grown = bytes;
  if (grown >= kFileHandleLimit) grown = bytes;  // handles address at most 32 MB
  if (grown >= kFileHandleLimit) return false;
  return Reserve(static_cast<uint32_t>(grown));
}

bool TableStore::Bytes::Resize(uint32_t bytes) {
  if (!Reserve(bytes)) return false;
  if (bytes > size) memset(data + size, 0, bytes - size);
  size = bytes;
  data[size] = 0;
  return true;
}

void TableStore::Bytes::Release() {
  Free(data);
  data = nullptr;
  size = capacity = 0;
}

// ---------------------------------------------------------------------------------------------------
// Basics

TableStore::~TableStore() {
  Free(keyStarts_);
  records.Release();
  texts.Release();
  shadow.Release();
  rowFlags.Release();
}

void TableStore::Release() {
  if (--refs_ > 0) return;
  this->~TableStore();
  Free(this);
}

const TableInfo* TableStore::Info() const { return engine_ ? engine_->TableByHeader(headerHandle_) : nullptr; }

int32_t TableStore::RowCount() const {
  if (!records.data || records.size < 8) return 0;
  int32_t n;
  memcpy(&n, records.data, 4);
  // Never trust more rows than the buffer holds.
  uint32_t fits = recordSize ? (records.size - 8) / recordSize : 0;
  return n < 0 ? 0 : static_cast<uint32_t>(n) > fits ? static_cast<int32_t>(fits) : n;
}

namespace {
uint32_t NextStamp() {
  static uint32_t stamps = 0;
  return ++stamps;
}
}  // namespace

void TableStore::Touch() {
  stamp_ = NextStamp();
  keySearches_ = 0;
}

void TableStore::TouchShadow() { shadowStamp_ = NextStamp(); }

bool TableStore::HidesAllFileRecords() const {
  if (shadowStamp_ != 0 && hidesAllStamp_ == shadowStamp_) return hidesAll_;
  // Stops at the first record still visible, so a store that hides few records costs a byte or two.
  int32_t n = fileRecordCount;
  bool all = static_cast<uint32_t>(n + 7) / 8 <= shadow.size;
  for (int32_t i = 0; all && i + 8 <= n; i += 8) all = shadow.data[i / 8] == 0xFF;
  for (int32_t i = n & ~7; all && i < n; ++i) all = IsShadowed(i);
  hidesAll_ = all;
  hidesAllStamp_ = shadowStamp_;
  return all;
}

const int32_t* TableStore::KeyStarts(int32_t* keyMin, int32_t* keyMax) const {
  if (keyStartsStamp_ != stamp_) {
    Free(keyStarts_);
    keyStarts_ = nullptr;
    keyStartsStamp_ = 0;
    int32_t n = RowCount();
    if (++keySearches_ < 16 + n / 1024) return nullptr;
    keySearches_ = 0;
    keyStartsStamp_ = stamp_;
    const TableInfo* table = Info();
    if (n < 64 || !table || table->nInt < 1 || !records.data) return nullptr;
    const uint8_t* base = records.data + 8;
    int32_t lo = LoadI32(base);
    int32_t hi = LoadI32(base + static_cast<size_t>(n - 1) * recordSize);
    int64_t span = static_cast<int64_t>(hi) - lo;
    if (span < 0 || span > 2 * static_cast<int64_t>(n) + 64) return nullptr;
    auto* starts = static_cast<int32_t*>(Alloc(sizeof(int32_t) * static_cast<size_t>(span + 2)));
    if (!starts) return nullptr;
    int64_t next = 0;
    for (int32_t i = 0; i < n; ++i) {
      int64_t v = static_cast<int64_t>(LoadI32(base + static_cast<size_t>(i) * recordSize)) - lo;
      if (v < next - 1 || v > span) {  // rows out of key order (a key column was assigned): search them
        Free(starts);
        return nullptr;
      }
      while (next <= v) starts[next++] = i;
    }
    while (next <= span + 1) starts[next++] = n;
    keyStarts_ = starts;
    keyMin_ = lo;
    keyMax_ = hi;
  }
  *keyMin = keyMin_;
  *keyMax = keyMax_;
  return keyStarts_;
}

void TableStore::SetRowCount(int32_t rows) {
  Touch();
  if (records.data && records.size >= 4) memcpy(records.data, &rows, 4);
}

int32_t TableStore::RowCapacity() const {
  if (!recordSize || records.capacity < 8) return 0;
  return static_cast<int32_t>((records.capacity - 8) / recordSize);
}

bool TableStore::HasRoom(int32_t n) const {
  if (!recordSize || n < 0) return n <= 0;
  uint32_t used = records.size;
  if (records.capacity < used) return false;
  return (records.capacity - used) / recordSize >= static_cast<uint32_t>(n);
}

bool TableStore::IsShadowed(int32_t i) const {
  if (i < 0 || static_cast<uint32_t>(i) / 8 >= shadow.size) return false;
  return (shadow.data[i / 8] >> (i % 8)) & 1;
}

void TableStore::SetShadowed(int32_t i) {
  if (i < 0 || static_cast<uint32_t>(i) / 8 >= shadow.size) return;
  TouchShadow();
  shadow.data[i / 8] = static_cast<uint8_t>(shadow.data[i / 8] | (1u << (i % 8)));
}

uint32_t TableStore::RowHandle(int32_t index) const {
  if (index < 0 || index >= RowCount()) return kNoRecord;
  return tableHandle_ | (8 + static_cast<uint32_t>(index) * recordSize);
}

uint8_t* TableStore::RowAddress(int32_t index) {
  Touch();
  if (index < 0 || index >= RowCount()) return nullptr;
  return records.data + 8 + static_cast<size_t>(index) * recordSize;
}

int32_t TableStore::RowIndexOf(uint32_t h) const {
  if (h == kNoRecord || (h & kRuntimeTextBit) || (h & kRuntimeBits) != tableHandle_ || !recordSize) return -1;
  uint32_t offset = h & kOffsetMask;
  if (offset < 8 || (offset - 8) % recordSize != 0) return -1;
  int32_t index = static_cast<int32_t>((offset - 8) / recordSize);
  return index < RowCount() ? index : -1;
}

bool TableStore::LoadFileRows() {
  const TableInfo* table = Info();
  if (!table) return false;
  int32_t rows = RowCount();
  for (int32_t i = 0; i < table->recordCount && i < fileRecordCount; ++i) {
    if (IsShadowed(i)) continue;
    uint32_t at = records.size;
    if (at + recordSize > records.capacity && !growable) break;  // a store that may not grow stays full
    if (!(growable ? records.Grow(at + recordSize) : true) || !records.Resize(at + recordSize)) return false;
    if (!engine_->Read(table->tableHandle + 8 + static_cast<uint32_t>(i) * recordSize, recordSize,
                       records.data + at)) {
      records.Resize(at);
      return false;
    }
    SetShadowed(i);
    ++rows;
    SetRowCount(rows);
  }
  SetRowCount(rows);
  return true;
}

void TableStore::Reset() {
  Touch();
  texts.Resize(0);
  records.Resize(8);
  SetRowCount(0);
  TouchShadow();
  if (shadow.data) memset(shadow.data, 0, shadow.size);
  rowFlags.Release();
  keysTouched_ = false;
  needsFileRows_ = false;
  // Without a readable file (closed for a match) the rows are copied when the store is bound again.
  if (!startEmpty && !LoadFileRows()) needsFileRows_ = true;
}

// ---------------------------------------------------------------------------------------------------
// Keys

int32_t TableStore::CompareRowToKey(int32_t index, const int32_t* keyValues, int32_t keyCount) const {
  const uint8_t* row = records.data + 8 + static_cast<size_t>(index) * recordSize;
  for (int32_t k = 0; k < keyCount; ++k) {
    int32_t v = LoadI32(row + 4 * k);
    if (v != keyValues[k]) return v < keyValues[k] ? -1 : 1;
  }
  return 0;
}

int32_t TableStore::LowerBound(const int32_t* keyValues, int32_t keyCount, int32_t skip) const {
  // First row (not counting `skip`) whose keys are not smaller than the key.
  int32_t lo = 0, hi = RowCount() - (skip >= 0 ? 1 : 0);
  while (lo < hi) {
    int32_t mid = lo + (hi - lo) / 2;
    int32_t probe = skip >= 0 && mid >= skip ? mid + 1 : mid;
    if (CompareRowToKey(probe, keyValues, keyCount) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

bool TableStore::KeysInOrder(int32_t a, int32_t b) const {
  const TableInfo* table = Info();
  int32_t keys = table ? table->nInt : 0;
  if (static_cast<uint32_t>(keys) * 4 > recordSize) keys = static_cast<int32_t>(recordSize / 4);
  const uint8_t* ra = records.data + 8 + static_cast<size_t>(a) * recordSize;
  const uint8_t* rb = records.data + 8 + static_cast<size_t>(b) * recordSize;
  for (int32_t k = 0; k < keys; ++k) {
    int32_t x = LoadI32(ra + 4 * k), y = LoadI32(rb + 4 * k);
    if (x != y) return x < y;
  }
  return true;
}

bool TableStore::IsKeyColumnSetter(const FieldSetter* setter) const {
  const TableInfo* table = Info();
  if (!table || !setter || !setter->IsBound()) return false;
  const ColumnLocation& l = setter->Location();
  return l.type == kColumnInt && l.byteOffset >= 0 && l.byteOffset < 4 * table->nInt;
}

void TableStore::RestoreKeyOrder() {
  Touch();
  keysTouched_ = false;
  int32_t rows = RowCount();
  if (rows < 2 || !recordSize) return;
  bool sorted = true;
  for (int32_t i = 1; i < rows && sorted; ++i) sorted = KeysInOrder(i - 1, i);
  if (sorted) return;
  // Stable insertion sort by the key columns; only reached when a key column was assigned.
  auto* held = static_cast<uint8_t*>(Alloc(recordSize));
  if (!held) {
    PRINT_alert("DB::TableStore - out of memory, rows left out of key order\n");
    return;
  }
  uint8_t* base = records.data + 8;
  bool flags = rowFlags.data && rowFlags.size >= static_cast<uint32_t>(rows);
  for (int32_t i = 1; i < rows; ++i) {
    int32_t j = i;
    while (j > 0 && !KeysInOrder(j - 1, i)) --j;
    if (j == i) continue;
    memcpy(held, base + static_cast<size_t>(i) * recordSize, recordSize);
    memmove(base + static_cast<size_t>(j + 1) * recordSize, base + static_cast<size_t>(j) * recordSize,
            static_cast<size_t>(i - j) * recordSize);
    memcpy(base + static_cast<size_t>(j) * recordSize, held, recordSize);
    if (flags) {
      uint8_t f = rowFlags.data[i];
      memmove(rowFlags.data + j + 1, rowFlags.data + j, static_cast<size_t>(i - j));
      rowFlags.data[j] = f;
    }
  }
  Free(held);
}

int32_t TableStore::RepositionRow(int32_t index) {
  Touch();
  const TableInfo* table = Info();
  int32_t rows = RowCount();
  if (!table || index < 0 || index >= rows || !recordSize) return index;
  int32_t keys = table->nInt;
  if (static_cast<uint32_t>(keys) * 4 > recordSize) return index;
  auto* held = static_cast<uint8_t*>(Alloc(recordSize));
  if (!held) return index;
  uint8_t* base = records.data + 8;
  memcpy(held, base + static_cast<size_t>(index) * recordSize, recordSize);
  int32_t* values = reinterpret_cast<int32_t*>(held);  // the key columns lead the record
  int32_t to = LowerBound(values, keys, index);
  if (to < index) {
    memmove(base + static_cast<size_t>(to + 1) * recordSize, base + static_cast<size_t>(to) * recordSize,
            static_cast<size_t>(index - to) * recordSize);
  } else if (to > index) {
    memmove(base + static_cast<size_t>(index) * recordSize, base + static_cast<size_t>(index + 1) * recordSize,
            static_cast<size_t>(to - index) * recordSize);
  }
  memcpy(base + static_cast<size_t>(to) * recordSize, held, recordSize);
  Free(held);
  return to;
}

int32_t TableStore::FindInsertPosition(int32_t* keyValues, bool* keySet, int32_t keyCount) {
  const TableInfo* table = Info();
  if (!table || !recordSize) return -1;
  if (keyCount > table->nInt) keyCount = table->nInt;
  if (static_cast<uint32_t>(keyCount) * 4 > recordSize) return -1;
  if (!HasRoom(1)) {
    if (!growable || !records.Grow(records.size + recordSize)) return -1;
  }
  int32_t rows = RowCount();
  if (rowFlags.data && rowFlags.capacity < static_cast<uint32_t>(rows) + 1) {
    if (!growable || !rowFlags.Grow(static_cast<uint32_t>(rows) + 1)) return -1;
  }

  // Automatic key values: from the last file record (shadowed or not) and the last store row among
  // those that share the key columns already given, so that a value the caller set is never replaced.
  for (int32_t k = 0; k < keyCount; ++k) {
    if (keySet[k]) continue;
    RangeList fileGroup;
    fileGroup.InitFromTable(table);
    fileGroup.NarrowByValues(keyValues, k);
    RangeList rowGroup;
    rowGroup.InitFromStore(this, table);
    rowGroup.NarrowByValues(keyValues, k);
    int32_t lastFile = -1, lastRow = -1;
    for (int32_t r = 0; r < fileGroup.Count(); ++r)
      if (fileGroup.At(r).end > fileGroup.At(r).begin && fileGroup.At(r).end - 1 > lastFile) lastFile = fileGroup.At(r).end - 1;
    for (int32_t r = 0; r < rowGroup.Count(); ++r)
      if (rowGroup.At(r).end > rowGroup.At(r).begin && rowGroup.At(r).end - 1 > lastRow) lastRow = rowGroup.At(r).end - 1;
    uint32_t fileRecord = lastFile >= 0 ? table->tableHandle + 8 + static_cast<uint32_t>(lastFile) * recordSize : kNoRecord;
    const uint8_t* rowBytes = lastRow >= 0 ? records.data + 8 + static_cast<size_t>(lastRow) * recordSize : nullptr;
    if (lastFile < 0 && lastRow < 0) {
      // Nothing to follow: the remaining columns start at 0.
      for (int32_t c = k; c < keyCount; ++c) {
        keyValues[c] = 0;
        keySet[c] = true;
      }
      break;
    }
    // At the first column where the two differ, one past the larger (a missing record counts as -1 in
    // every column); the later columns 0.
    int32_t differing = -1;
    int32_t larger = 0;
    for (int32_t c = k; c < keyCount; ++c) {
      int32_t j = lastFile >= 0 ? engine_->ReadKey(fileRecord, c) : -1;
      int32_t r = rowBytes ? LoadI32(rowBytes + 4 * c) : -1;
      if (j != r) {
        differing = c;
        larger = j > r ? j : r;
        break;
      }
    }
    if (differing < 0) {
      // The last file record and the last row are equal: the first unset column follows them.
      differing = k;
      larger = engine_->ReadKey(fileRecord, k);
    }
    for (int32_t c = k; c < differing; ++c) {
      keyValues[c] = lastFile >= 0 ? engine_->ReadKey(fileRecord, c) : LoadI32(rowBytes + 4 * c);
      keySet[c] = true;
    }
    keyValues[differing] = static_cast<int32_t>(static_cast<uint32_t>(larger) + 1);
    keySet[differing] = true;
    for (int32_t c = differing + 1; c < keyCount; ++c) {
      keyValues[c] = 0;
      keySet[c] = true;
    }
  }

  int32_t index = LowerBound(keyValues, keyCount, -1);
  uint32_t at = 8 + static_cast<uint32_t>(index) * recordSize;
  uint32_t oldSize = records.size;
  if (!records.Resize(oldSize + recordSize)) return -1;
  memmove(records.data + at + recordSize, records.data + at, oldSize - at);
  memset(records.data + at, 0, recordSize);
  SetRowCount(rows + 1);
  if (rowFlags.data) {
    uint32_t n = static_cast<uint32_t>(rows);
    if (rowFlags.Resize(n + 1)) {
      memmove(rowFlags.data + index + 1, rowFlags.data + index, n - static_cast<uint32_t>(index));
      rowFlags.data[index] = 0;
    }
  }
  return index;
}

int32_t TableStore::InsertFileRow(int32_t fileIndex) {
  Touch();
  const TableInfo* table = Info();
  if (!table || fileIndex < 0 || fileIndex >= table->recordCount) return -1;
  if (!growable && !HasRoom(1)) return -1;
  uint32_t fileRecord = table->tableHandle + 8 + static_cast<uint32_t>(fileIndex) * recordSize;
  // The copy keeps every integer column as its key.
  int32_t inlineValues[16];
  bool inlineSet[16];
  int32_t keys = table->nInt;
  int32_t* values = keys <= 16 ? inlineValues : static_cast<int32_t*>(Alloc(sizeof(int32_t) * keys));
  bool* set = keys <= 16 ? inlineSet : static_cast<bool*>(Alloc(static_cast<size_t>(keys)));
  int32_t index = -1;
  if (values && set) {
    for (int32_t k = 0; k < keys; ++k) {
      values[k] = engine_->ReadKey(fileRecord, k);
      set[k] = true;
    }
    index = FindInsertPosition(values, set, keys);
  }
  if (values != inlineValues) Free(values);
  if (set != inlineSet) Free(set);
  if (index < 0) return -1;
  uint8_t* row = records.data + 8 + static_cast<size_t>(index) * recordSize;
  if (!engine_->Read(fileRecord, recordSize, row)) {
    DeleteRow(index);
    return -1;
  }
  SetShadowed(fileIndex);
  if (rowFlags.data && static_cast<uint32_t>(index) < rowFlags.size) rowFlags.data[index] = 1;
  return index;
}

// ---------------------------------------------------------------------------------------------------
// Assignments, deletes and texts

void TableStore::ApplySetter(uint32_t rowHandle, FieldSetter* setter) {
  Touch();
  if (rowHandle == kNoRecord || !setter) return;
  int32_t index = RowIndexOf(rowHandle);
  if (index < 0) return;
  setter->Bind(headerHandle_, rowHandle);
  int32_t n = setter->VariableBytes();
  uint8_t* record = records.data + (rowHandle & kOffsetMask);
  if (n > 0) {
    uint32_t rounded = (static_cast<uint32_t>(n) + 3) & ~3u;
    uint32_t old = texts.size;
    if (texts.capacity < old || texts.capacity - old < rounded) {
      // A text that does not fit a store that may not grow is not written; the old value stays.
      if (!growable || !texts.Grow(old + rounded)) return;
    }
    if (old + rounded >= kFileHandleLimit || !texts.Resize(old + rounded)) return;
    record = records.data + (rowHandle & kOffsetMask);
    setter->Write(record, texts.data + old, tableHandle_ | old | kRuntimeTextBit);
  } else {
    setter->Write(record, nullptr, kNoRecord);
  }
  if (IsKeyColumnSetter(setter)) keysTouched_ = true;
}

void TableStore::RemoveText(uint32_t h) {
  Touch();
  if (!(h & kRuntimeTextBit) || (h & kRuntimeBits & ~kRuntimeTextBit) != (tableHandle_ & ~kRuntimeTextBit)) return;
  uint32_t o = h & kOffsetMask;
  if (o + 2 > texts.size) return;
  uint32_t length = texts.data[o] | (texts.data[o + 1] << 8);
  uint32_t size = static_cast<uint32_t>(Pad4(static_cast<uint64_t>(o) + 2 + length)) - o;
  if (o + size > texts.size) size = texts.size - o;
  memmove(texts.data + o, texts.data + o + size, texts.size - o - size);
  texts.Resize(texts.size - size);
  const TableInfo* table = Info();
  if (!table) return;
  int32_t rows = RowCount();
  int32_t first = table->nInt + table->nFloat;
  int32_t last = first + table->nString;
  if (static_cast<uint64_t>(last) * 4 > recordSize) return;
  uint32_t family = h & kRuntimeBits;
  for (int32_t r = 0; r < rows; ++r) {
    uint8_t* row = records.data + 8 + static_cast<size_t>(r) * recordSize;
    for (int32_t c = first; c < last; ++c) {
      uint32_t v = LoadLE32(row + 4 * c);
      // Later texts of this store move down; texts of the file and earlier texts keep their handles.
      if ((v & kRuntimeBits) == family && static_cast<int32_t>(v) > static_cast<int32_t>(h)) StoreLE32(row + 4 * c, v - size);
    }
  }
}

void TableStore::DeleteRow(int32_t index) {
  Touch();
  int32_t rows = RowCount();
  if (index < 0 || index >= rows) return;
  const TableInfo* table = Info();
  if (table) {
    int32_t first = table->nInt + table->nFloat;
    int32_t last = first + table->nString;
    if (static_cast<uint64_t>(last) * 4 <= recordSize) {
      for (int32_t c = first; c < last; ++c) {
        // Read again each time: removing a text renumbers the later ones, this row's included.
        uint32_t v = LoadLE32(records.data + 8 + static_cast<size_t>(index) * recordSize + 4 * c);
        if (v & kRuntimeTextBit) RemoveText(v);
      }
    }
  }
  uint32_t at = 8 + static_cast<uint32_t>(index) * recordSize;
  memmove(records.data + at, records.data + at + recordSize, records.size - at - recordSize);
  records.Resize(records.size - recordSize);
  SetRowCount(rows - 1);
  if (rowFlags.data && static_cast<uint32_t>(index) < rowFlags.size) {
    memmove(rowFlags.data + index, rowFlags.data + index + 1, rowFlags.size - index - 1);
    rowFlags.Resize(rowFlags.size - 1);
  }
}

// ---------------------------------------------------------------------------------------------------
// Updates

bool TableStore::PrepareUpdate() {
  rowFlags.Release();
  // One flag per row the store can ever hold, so copies made during the update always have theirs.
  uint32_t rows = static_cast<uint32_t>(RowCount());
  uint32_t room = static_cast<uint32_t>(RowCapacity());
  if (room < rows) room = rows;
  if (!rowFlags.Reserve(room + 1) || !rowFlags.Resize(rows)) {
    rowFlags.Release();
    return false;
  }
  return true;
}

void TableStore::FinishUpdate() {
  rowFlags.Release();
  if (keysTouched_) RestoreKeyOrder();
}

bool TableStore::RowCopiedThisUpdate(int32_t index) const {
  return rowFlags.data && index >= 0 && static_cast<uint32_t>(index) < rowFlags.size && rowFlags.data[index] == 1;
}

// ---------------------------------------------------------------------------------------------------
// Save images

uint32_t TableStore::SaveSize() const {
  uint64_t s = Pad4(12 + static_cast<uint64_t>(records.capacity));
  s = Pad4(s + 4 + texts.capacity);
  s = Pad4(s + 4 + shadow.size);
  return s > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(s);
}

uint32_t TableStore::Save(uint8_t* out, uint32_t room) const {
  uint32_t slot = SaveSize();
  if (!out || room < slot) return 0;
  memset(out, 0, slot);
  StoreLE32(out, kImageVersion);
  StoreLE32(out + 4, static_cast<uint32_t>(TableIndex()));
  StoreLE32(out + 8, records.size);
  if (records.size) memcpy(out + 12, records.data, records.size);
  uint32_t pos = static_cast<uint32_t>(Pad4(12 + static_cast<uint64_t>(records.size)));
  StoreLE32(out + pos, texts.size);
  if (texts.size) memcpy(out + pos + 4, texts.data, texts.size);
  pos = static_cast<uint32_t>(Pad4(static_cast<uint64_t>(pos) + 4 + texts.size));
  StoreLE32(out + pos, shadow.size);
  if (shadow.size) memcpy(out + pos + 4, shadow.data, shadow.size);
  return slot;
}

TableStore::LoadResult TableStore::Load(const uint8_t* image, uint32_t length, Text* error, bool apply) {
  auto refuse = [&](Text message) {
    if (error) *error = message;
    return kBadImage;
  };
  if (!image || length < 12) return refuse(Format("store image of %u bytes is too short", length));
  if (LoadLE32(image) != kImageVersion || static_cast<int32_t>(LoadLE32(image + 4)) != TableIndex()) return kOtherStore;

  // Sizes first: each against the image's length and the store's capacity.
  uint32_t n1 = LoadLE32(image + 8);
  if (n1 > length - 12) return refuse(Format("store image: record area of %u bytes runs past the image", n1));
  if (n1 < 8 || !recordSize || (n1 - 8) % recordSize != 0)
    return refuse(Format("store image: record area of %u bytes is not whole rows of %u bytes", n1, recordSize));
  if (n1 > records.capacity && (!growable || n1 >= kFileHandleLimit))
    return refuse(Format("store image: %u record bytes exceed the store's %u", n1, records.capacity));
  uint64_t pos = Pad4(12 + static_cast<uint64_t>(n1));
  if (pos + 4 > length) return refuse(Text("store image ends before its texts"));
  uint32_t n2 = LoadLE32(image + pos);
  if (n2 > length - pos - 4) return refuse(Format("store image: %u text bytes run past the image", n2));
  if (n2 > texts.capacity && (!growable || n2 >= kFileHandleLimit))
    return refuse(Format("store image: %u text bytes exceed the store's %u", n2, texts.capacity));
  const uint8_t* textBytes = image + pos + 4;
  pos = Pad4(pos + 4 + n2);
  if (pos + 4 > length) return refuse(Text("store image ends before its bitmap"));
  uint32_t n3 = LoadLE32(image + pos);
  if (n3 != shadow.size) {
    // Saved over another version of the database file: start again from the file's rows.
    if (apply) Reset();
    return kReset;
  }
  if (n3 > length - pos - 4) return refuse(Format("store image: bitmap of %u bytes runs past the image", n3));
  const uint8_t* bitmap = image + pos + 4;

  // Contents: the row count, the table, key order and every text of the store. The texts are a chain
  // of objects {16-bit length, bytes} each padded to 4; every handle must name one object of the chain
  // and no object may be named twice (deleting one row would otherwise leave the other pointing at
  // whatever moves into its place).
  const uint8_t* area = image + 12;
  uint32_t rows = (n1 - 8) / recordSize;
  if (LoadLE32(area) != rows) return refuse(Format("store image: row count %u does not match %u rows", LoadLE32(area), rows));
  if (LoadLE32(area + 4) != headerHandle_) return refuse(Text("store image belongs to another table layout"));
  if (n2 & 3) return refuse(Format("store image: %u text bytes are not whole text objects", n2));
  uint8_t* marks = static_cast<uint8_t*>(Alloc(n2 / 4 + 1));
  if (!marks) return refuse(Text("store image: out of memory"));
  memset(marks, 0, n2 / 4 + 1);
  for (uint32_t o = 0; o < n2;) {
    uint32_t length = textBytes[o] | (textBytes[o + 1] << 8);
    uint64_t next = Pad4(static_cast<uint64_t>(o) + 2 + length);
    if (next > n2) {
      Free(marks);
      return refuse(Format("store image: the text at %u runs past the texts", o));
    }
    marks[o / 4] = 1;
    o = static_cast<uint32_t>(next);
  }
  const TableInfo* table = Info();
  int32_t keys = table ? table->nInt : 0;
  int32_t firstText = table ? table->nInt + table->nFloat : 0;
  int32_t lastText = table ? firstText + table->nString : 0;
  if (static_cast<uint64_t>(lastText) * 4 > recordSize) keys = firstText = lastText = 0;
  for (uint32_t r = 0; r < rows; ++r) {
    const uint8_t* row = area + 8 + static_cast<size_t>(r) * recordSize;
    if (r > 0) {
      const uint8_t* prev = row - recordSize;
      for (int32_t k = 0; k < keys; ++k) {
        int32_t a = LoadI32(prev + 4 * k), b = LoadI32(row + 4 * k);
        if (a < b) break;
        if (a > b) {
          Free(marks);
          return refuse(Format("store image: rows %u and %u are out of key order", r - 1, r));
        }
      }
    }
    for (int32_t c = firstText; c < lastText; ++c) {
      uint32_t v = LoadLE32(row + 4 * c);
      if (!(v & kRuntimeBits)) continue;  // a text of the file, read through the bounded file reads
      uint32_t o = v & kOffsetMask;
      bool ok = (v & kRuntimeBits) == (tableHandle_ | kRuntimeTextBit) && (o & 3) == 0 && o < n2 && marks[o / 4] == 1;
      if (!ok) {
        Free(marks);
        return refuse(Format("store image: row %u holds a text handle 0x%08x that names no text of its own", r, v));
      }
      marks[o / 4] = 2;
    }
  }
  Free(marks);

  if (!apply) return kLoaded;
  // Everything fits: replace the contents.
  if (!records.Reserve(n1) || !texts.Reserve(n2)) return refuse(Text("store image: out of memory"));
  Touch();
  records.Resize(n1);
  memcpy(records.data, area, n1);
  texts.Resize(n2);
  if (n2) memcpy(texts.data, textBytes, n2);
  TouchShadow();
  if (n3) memcpy(shadow.data, bitmap, n3);
  rowFlags.Release();
  keysTouched_ = false;
  return kLoaded;
}

// ---------------------------------------------------------------------------------------------------
// Inserts

const EmptyFieldSetter& EmptyFieldSetter::ForInsert() {
  static const EmptyFieldSetter instance;
  return instance;
}

const EmptyFieldSetter& EmptyFieldSetter::ForUpdate() {
  static const EmptyFieldSetter instance;
  return instance;
}

InsertContext::InsertContext(Engine* engine, const RowKey& key) : engine_(engine), key_(key) {
  if (engine_) engine_->AddRef();
}

InsertContext::InsertContext(const InsertContext& other) : engine_(other.engine_), key_(other.key_), done_(other.done_) {
  if (engine_) engine_->AddRef();
}

InsertContext::~InsertContext() {
  if (engine_) engine_->Release();
}

RowInserter::RowInserter(const RowInserter& other)
    : engine_(other.engine_),
      key_(other.key_),
      headerHandle_(other.headerHandle_),
      store_(other.store_),
      done_(other.done_),
      inserted_(other.inserted_) {
  if (engine_) engine_->AddRef();
}

RowInserter::~RowInserter() {
  if (engine_) engine_->Release();
}

RowInserter InsertContext::Into(const char* tableName) {
  done_ = true;
  return RowInserter(engine_, key_, tableName);
}

RowInserter::RowInserter(Engine* engine, const RowKey& key, const char* tableName) : engine_(engine), key_(key) {
  if (!engine_) return;
  engine_->AddRef();
  engine_->MakeCurrent();
  const TableInfo* table = engine_->FindTable(tableName);
  if (!table) return;
  headerHandle_ = table->headerHandle;
  store_ = engine_->StoreFor(table);
}

bool RowInserter::Set(const FieldSetter& s1, const FieldSetter& s2, const FieldSetter& s3, const FieldSetter& s4,
                      const FieldSetter& s5, const FieldSetter& s6, const FieldSetter& s7, const FieldSetter& s8,
                      const FieldSetter& s9, const FieldSetter& s10) {
  done_ = true;
  if (!engine_ || !store_) return false;
  engine_->MakeCurrent();
  const TableInfo* table = engine_->TableByHeader(headerHandle_);
  if (!table || engine_->StoreFor(table) != store_) return false;
  int32_t keys = table->nInt;
  int32_t inlineValues[16];
  bool inlineSet[16];
  int32_t* values = keys <= 16 ? inlineValues : static_cast<int32_t*>(Alloc(sizeof(int32_t) * keys));
  bool* set = keys <= 16 ? inlineSet : static_cast<bool*>(Alloc(static_cast<size_t>(keys)));
  int32_t index = -1;
  if (values && set) {
    for (int32_t k = 0; k < keys; ++k) {
      set[k] = k < 3 && key_.pairs[k].set;
      values[k] = k < 3 && key_.pairs[k].set ? key_.pairs[k].value : 0;
    }
    index = store_->FindInsertPosition(values, set, keys);
    if (index >= 0) {
      uint8_t* row = store_->RowAddress(index);
      for (int32_t k = 0; k < keys && set[k]; ++k) memcpy(row + 4 * k, &values[k], 4);
    }
  }
  if (values != inlineValues) Free(values);
  if (set != inlineSet) Free(set);
  if (index < 0) return false;

  const FieldSetter* args[10] = {&s1, &s2, &s3, &s4, &s5, &s6, &s7, &s8, &s9, &s10};
  const FieldSetter* none = &EmptyFieldSetter::ForInsert();
  bool keyMoved = false;
  for (const FieldSetter* arg : args) {
    if (arg == none) continue;
    FieldSetter* copy = arg->Clone();
    if (!copy) continue;
    store_->ApplySetter(store_->RowHandle(index), copy);
    keyMoved = keyMoved || store_->IsKeyColumnSetter(copy);
    delete copy;
  }
  // A setter that changed a key column moves the new row to its key position.
  if (keyMoved) index = store_->RepositionRow(index);
  inserted_ = store_->RowHandle(index);
  return true;
}

bool RowInserter::Finish() {
  if (done_) return true;
  return Set();
}

}  // namespace DB
