// Rows read by column name, number texts, sorting of results, field setters and the computed-column
// hook.
#include <cstdio>
#include <cstring>
#include <new>

#include "database/query.h"
#include "database/rows.h"

namespace DB {

// ---------------------------------------------------------------------------------------------------
// Computed columns

namespace {
// Turns column names into values of a result row, orders whole results, and stores assigned values
// into raw records. A Row keeps borrowed arrays of table infos and record handles and counts a
// reference on the query's shared column cache. Its getters send names starting with an underscore
// to the installed provider; other names go through Locate, which gives a table position and a
// column location for the engine to read. Sorting reads its keys through the same getters, then
// rebuilds the handle array. A field setter must be bound to a table before its Write has any
// effect.
ComputedColumns* g_computed = nullptr;
// Only the first character decides, so a null or empty name counts as an ordinary one and no
// provider is asked for it.
inline bool IsComputed(const char* name) { return name && name[0] == '_'; }
}  // namespace

// The pointer is kept without taking ownership, so the provider must outlive its use here. Passing
// null brings back the 0, 0.0 and empty answers.
void SetComputedColumns(ComputedColumns* provider) { g_computed = provider; }
int32_t GetComputedInt(const char* name, const Row& row) { return g_computed ? g_computed->GetInt(name, row) : 0; }
float GetComputedFloat(const char* name, const Row& row) {
  return g_computed ? g_computed->GetFloat(name, row) : 0.0f;
}
Text GetComputedText(const char* name, const Row& row) {
  return g_computed ? g_computed->GetText(name, row) : Text();
}

// ---------------------------------------------------------------------------------------------------
// Number texts

Text IntToText(int32_t v) {
  // The digit loop runs no round for zero, which would leave an empty text.
  if (v == 0) return Text("0");
  // Digits from a table centred on '0', so that negative remainders give the right digit and the most
  // negative value needs no special case.
  static const char kDigits[] = "9876543210123456789";
  char buffer[16];
  int n = 0;
  int32_t x = v;
  // Digits come out lowest first and are appended in reverse. For -120 the remainders are 0, -2
  // and -1, the table turns them into '0', '2' and '1', and the text becomes "-120".
  while (x != 0) {
    buffer[n++] = kDigits[9 + x % 10];
    x /= 10;
  }
  Text out;
  if (v < 0) out.Append('-');
  while (n > 0) out.Append(buffer[--n]);
  return out;
}

namespace {
// Truncation toward zero that stays defined for values no 64-bit integer holds (they give 0).
int64_t Trunc64(double v) { return v > -9.2e18 && v < 9.2e18 ? static_cast<int64_t>(v) : 0; }
}  // namespace

Text FloatToText(float x) {
  // Values the integer part cannot hold are written plainly rather than through a wrapped integer.
  if (x != x) return Text("nan");
  // Converting a float outside the int32_t range to an integer is undefined in C++. The lower
  // bound itself fits, so -2147483648 still takes the normal path.
  if (x >= 2147483648.0f || x < -2147483648.0f) {
    char buffer[64];
    snprintf(buffer, sizeof buffer, "%.0f", static_cast<double>(x));
    return Text(buffer);
  }
  int32_t i = static_cast<int32_t>(x);
  Text out;
  // IntToText(0) has no sign, so a value such as -0.5 would lose its minus. For -3.5 the integer
  // part already carries it.
  if (i == 0 && x < 0.0f) out.Append('-');
  out.Append(IntToText(i).c_str());
  out.Append('.');
  float f = (x - static_cast<float>(i)) * 10.0f;
  int z = 0;
  // Zeros right after the point must be written here, because the remaining digits are later
  // printed as one integer, which drops them. For 1.0625, f starts at 0.625, one '0' is written
  // and f becomes 6.25. A whole number such as 2 writes eight zeros here and one more below,
  // giving "2.000000000".
  if (Trunc64(f) == 0) {
    while (z < 8) {
      out.Append('0');
      f = f * 10.0f;
      ++z;
      if (Trunc64(f) != 0) break;
    }
  }
  double scale = 10.0;
  // f now has one digit before its point, so 8 - z further places make nine decimals in total.
  // With 1.0625, z is 1 and the scale is 10^7: 62500000 loses its trailing zeros to become 625,
  // and the text is "1.0625".
  if (z < 8) {
    scale = 1.0;
    for (int k = 0; k < 8 - z; ++k) scale *= 10.0;
  }
  uint64_t d;
  int64_t scaled = Trunc64(scale * static_cast<double>(f));
  // The sign has been written already, so only the magnitude is kept. Negating in unsigned
  // arithmetic avoids signed overflow.
  d = scaled < 0 ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
  if (d != 0)
    while (d % 10 == 0) d /= 10;
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + d % 10);
    d /= 10;
  } while (d != 0);
  while (n > 0) out.Append(digits[--n]);
  return out;
}

// ---------------------------------------------------------------------------------------------------
// Rows

Row::Row(int32_t tableCount, const uint32_t* headers, const TableInfo* const* infos, const uint32_t* records,
         ColumnCache* cache, Engine* engine)
    : tableCount_(tableCount), headers_(headers), infos_(infos), records_(records), cache_(cache), engine_(engine) {
  // The cache is the only thing a row holds a reference on. The header, info and record arrays
  // stay the caller's and must live as long as the row reads them.
  if (cache_) cache_->AddRef();
}

Row::Row(const Row& o)
    : tableCount_(o.tableCount_),
      headers_(o.headers_),
      infos_(o.infos_),
      records_(o.records_),
      cache_(o.cache_),
      engine_(o.engine_) {
  if (cache_) cache_->AddRef();
}

Row& Row::operator=(const Row& o) {
  if (this == &o) return *this;
  // The new cache is referenced before the old one is released. When both rows share one cache,
  // the count then never drops to zero in between.
  if (o.cache_) o.cache_->AddRef();
  if (cache_) cache_->Release();
  tableCount_ = o.tableCount_;
  headers_ = o.headers_;
  infos_ = o.infos_;
  records_ = o.records_;
  cache_ = o.cache_;
  engine_ = o.engine_;
  return *this;
}

Row::~Row() {
  if (cache_) cache_->Release();
}

bool Row::Locate(const char* name, size_t length, ColumnLocation* location, int32_t* position) const {
  if (!records_ || !name) return false;
  if (cache_) {
    // A cached entry settles the answer without asking the engine, and this includes names stored
    // as absent. The position is checked against this row's table count before it can be used as
    // an index into records_.
    if (const ColumnCache::Entry* e = cache_->Find(name, length)) {
      if (!e->found || e->position < 0 || e->position >= tableCount_) return false;
      *location = e->location;
      *position = e->position;
      return true;
    }
  }
  Engine* engine = ReadEngine();
  if (!engine) return false;
  // The first table holding the name wins, so when two joined tables share a column name, the
  // earlier one is read. Tables without an info are passed over but still count as positions.
  for (int32_t t = 0; t < tableCount_; ++t) {
    const TableInfo* info = infos_[t];
    if (!info) continue;
    int32_t column = engine->ColumnIndex(info, name, length);
    if (column < 0) continue;
    *location = info->locations[column];
    *position = t;
    // Only hits are stored from here. An absent name is searched again on later reads unless
    // HasColumn has recorded it.
    if (cache_) cache_->Add(name, length, *location, t, true);
    return true;
  }
  return false;
}

int32_t Row::GetInt(const char* name) const {
  if (IsComputed(name)) return GetComputedInt(name, *this);
  ColumnLocation location;
  int32_t position;
  if (!name || !Locate(name, strlen(name), &location, &position)) return 0;
  return ReadEngine()->ReadInt(location, records_[position]);
}

float Row::GetFloat(const char* name) const {
  if (IsComputed(name)) return GetComputedFloat(name, *this);
  ColumnLocation location;
  int32_t position;
  if (!name || !Locate(name, strlen(name), &location, &position)) return 0.0f;
  return ReadEngine()->ReadFloat(location, records_[position]);
}

Text Row::GetString(const char* name) const {
  if (IsComputed(name)) return GetComputedText(name, *this);
  ColumnLocation location;
  int32_t position;
  if (!name || !Locate(name, strlen(name), &location, &position)) return Text();
  return ReadEngine()->FieldToString(location, records_[position]);
}

Text Row::GetSmallString(const char* name) const { return GetString(name); }

bool Row::TextEqualsAt(int32_t position, const ColumnLocation& location, const char* bytes, size_t length) const {
  Engine* engine = ReadEngine();
  uint32_t record = records_[position];
  // The in-place comparison needs a real record and a text handle in it. Other column types are
  // compared by their text form, and kNoRecord must not reach the address sum below, since it is a
  // marker and not a handle.
  if (location.type != kColumnText || record == kNoRecord) return engine->FieldToString(location, record).Equals(bytes, length);
  uint32_t handle = engine->ReadU32(record + static_cast<uint32_t>(location.byteOffset));
  if (engine->TextEquals(handle, bytes, length)) return true;
  // An unreadable text reads as the empty one.
  return length == 0 && engine->ReadText(handle).empty();
}

bool Row::IsNull(const char* name) const {
  ColumnLocation location;
  int32_t position;
  // A missing column and a null name are reported as null too, so true does not prove that the
  // column exists. HasColumn tells the cases apart.
  if (!name || !Locate(name, strlen(name), &location, &position)) return true;
  return records_[position] == kNoRecord;
}

bool Row::HasColumn(const char* name) const {
  ColumnLocation location;
  int32_t position;
  if (!name) return false;
  size_t length = strlen(name);
  if (Locate(name, length, &location, &position)) return true;
  if (cache_) cache_->Add(name, length, ColumnLocation(), -1, false);
  return false;
}

// ---------------------------------------------------------------------------------------------------
// Sorting results

namespace {

// Holds the key values read in advance, so that comparing two rows costs no column lookups. Row x
// starts at x * keys; with two keys, the second value of row 2 is at index 5.
struct SortContext {
  const int32_t* values;  // per row, one value per named key
  const int32_t* weights;
  int32_t keys;

  // The first differing key decides, and its weight supplies the sign. For values 5 and 3, weight
  // 1 puts x after y (ascending) and weight -1 puts x before y (descending).
  int Compare(int32_t x, int32_t y) const {
    const int32_t* a = values + static_cast<size_t>(x) * keys;
    const int32_t* b = values + static_cast<size_t>(y) * keys;
    for (int32_t k = 0; k < keys; ++k) {
      if (a[k] > b[k]) return weights[k];
      if (a[k] < b[k]) return -weights[k];
    }
    return 0;
  }
};

// Sorts row numbers, not the rows themselves. The sort is not stable: rows with equal keys may
// change their relative order.
void QuickSort(int32_t* rows, int32_t n, const SortContext& c) {
  while (n > 8) {
    // The remainder keeps the index inside the range, and equal lengths give the same index, so
    // repeated sorts of the same input agree. The pivot is copied because its slot may be
    // overwritten by the swaps.
    int32_t pivot = rows[82139 % n];
    // Three parts: before the pivot, equal to it, after it.
    int32_t lt = 0, i = 0, gt = n;
    // Entries before lt sort ahead of the pivot, those from lt to i equal it, those from i to gt
    // are unseen, and the rest sort after it. The pivot equals itself, so the middle part is never
    // empty and both outer parts are shorter than n.
    while (i < gt) {
      int cmp = c.Compare(rows[i], pivot);
      if (cmp < 0) {
        int32_t t = rows[lt];
        rows[lt++] = rows[i];
        rows[i++] = t;
      } else if (cmp > 0) {
        // The entry brought in from the back has not been compared yet, so i stays where it is.
        int32_t t = rows[--gt];
        rows[gt] = rows[i];
        rows[i] = t;
      } else {
        ++i;
      }
    }
    int32_t left = lt, right = n - gt;
    // Recursing into the smaller part and looping over the larger one keeps the recursion depth
    // logarithmic, even for badly split input.
    if (left < right) {
      QuickSort(rows, left, c);
      rows += gt;
      n = right;
    } else {
      QuickSort(rows + gt, right, c);
      n = left;
    }
  }
  // Small ranges: repeatedly select the least entry to the front.
  for (int32_t i = 0; i + 1 < n; ++i) {
    int32_t least = i;
    for (int32_t j = i + 1; j < n; ++j)
      if (c.Compare(rows[j], rows[least]) < 0) least = j;
    int32_t t = rows[i];
    rows[i] = rows[least];
    rows[least] = t;
  }
}

}  // namespace

void ResultSet::Sort(const SortKey* keys, int32_t keyCount) {
  int32_t rows = GetNumRows();
  if (rows < 2 || !keys || keyCount <= 0) return;
  int32_t named = 0;
  for (int32_t k = 0; k < keyCount; ++k)
    if (keys[k].name) ++named;
  if (named == 0) return;
  // Widened before multiplying, so that a large result with several keys does not overflow 32
  // bits.
  size_t valueCount = static_cast<size_t>(rows) * named;
  auto* values = static_cast<int32_t*>(Alloc(sizeof(int32_t) * valueCount));
  auto* weights = static_cast<int32_t*>(Alloc(sizeof(int32_t) * named));
  auto* order = static_cast<int32_t*>(Alloc(sizeof(int32_t) * rows));
  auto* sorted = static_cast<uint32_t*>(Alloc(sizeof(uint32_t) * static_cast<size_t>(count_)));
  // When an allocation fails, the result simply keeps its old order; the caller gets no sign of
  // it.
  if (values && weights && order && sorted) {
    int32_t w = 0;
    for (int32_t k = 0; k < keyCount; ++k)
      if (keys[k].name) weights[w++] = keys[k].weight;
    for (int32_t i = 0; i < rows; ++i) {
      Row row = GetRow(i);
      int32_t v = 0;
      // Keys without a name are skipped in the same way as in the weights loop, so value v and
      // weight v belong to the same key. Keys are compared as GetInt returns them, computed
      // columns included.
      for (int32_t k = 0; k < keyCount; ++k)
        if (keys[k].name) values[static_cast<size_t>(i) * named + v++] = row.GetInt(keys[k].name);
      order[i] = i;
    }
    SortContext context{values, weights, named};
    QuickSort(order, rows, context);
    for (int32_t i = 0; i < rows; ++i)
      memcpy(sorted + static_cast<size_t>(i) * tablesPerRow_, records_ + static_cast<size_t>(order[i]) * tablesPerRow_,
             sizeof(uint32_t) * tablesPerRow_);
    // The inline array is part of the object and must not be freed. The sorted array takes over,
    // and its capacity is exactly count_ handles. Clearing the local pointer keeps the cleanup
    // below from releasing the array now in use.
    if (records_ != inlineRecords_) Free(records_);
    records_ = sorted;
    capacity_ = count_;
    sorted = nullptr;
  }
  Free(values);
  Free(weights);
  Free(order);
  Free(sorted);
}

void ResultSet::SortBy(const char* name1, const char* name2, const char* name3, const char* name4,
                       const char* name5) {
  // Names are ranked from first to last, all ascending. Null names are skipped by Sort, so a gap
  // in the arguments does not end the list.
  SortKey keys[5] = {{name1, 1}, {name2, 1}, {name3, 1}, {name4, 1}, {name5, 1}};
  Sort(keys, 5);
}

// ---------------------------------------------------------------------------------------------------
// Field setters

void FieldSetter::Bind(uint32_t headerHandle, uint32_t) {
  Engine* engine = Engine::Current();
  const TableInfo* table = engine ? engine->TableByHeader(headerHandle) : nullptr;
  ColumnLocation location = engine ? engine->Location(table, column_.c_str(), column_.size()) : ColumnLocation();
  if (location.IsAbsent()) return;
  boundTable_ = headerHandle;
  location_ = location;
}

void IntFieldSetter::Bind(uint32_t headerHandle, uint32_t recordHandle) {
  FieldSetter::Bind(headerHandle, recordHandle);
  // Write stores write_, so binding restores it from the value given at construction.
  write_ = value_;
}

void IntFieldSetter::Write(uint8_t* record, uint8_t*, uint32_t) {
  if (!IsBound() || !record) return;
  const ColumnLocation& l = location_;
  if (l.type == kColumnPacked) {
    // The value is clamped to the column's range and stored as its distance from the lower bound.
    // With bounds -10 and 100, a value of 150 becomes 100 and is stored as 110, while -50 becomes
    // -10 and is stored as 0.
    int32_t v = write_ < l.add ? l.add : write_ > l.max ? l.max : write_;
    uint32_t bits = static_cast<uint32_t>(v) - static_cast<uint32_t>(l.add);
    WritePackedBits(record + l.byteOffset, l.bitOffset, l.width, bits);
    return;
  }
  memcpy(record + l.byteOffset, &write_, 4);
}

void FloatFieldSetter::Bind(uint32_t headerHandle, uint32_t recordHandle) {
  FieldSetter::Bind(headerHandle, recordHandle);
  write_ = value_;
}

void FloatFieldSetter::Write(uint8_t* record, uint8_t*, uint32_t) {
  // A packed column has no 32-bit word to take a float.
  if (!IsBound() || !record || location_.type == kColumnPacked) return;
  memcpy(record + location_.byteOffset, &write_, 4);
}

void StringFieldSetter::Bind(uint32_t headerHandle, uint32_t recordHandle) {
  FieldSetter::Bind(headerHandle, recordHandle);
  write_ = value_;
}

// Counts the two length bytes plus the text, so an empty text still needs 2 bytes and the largest
// 65,537. The limit must match the one in Write, or Write would run past the room reserved from
// this count.
int32_t StringFieldSetter::VariableBytes() const {
  size_t n = write_.size() > 65535 ? 65535 : write_.size();
  return static_cast<int32_t>(n) + 2;
}

void StringFieldSetter::Write(uint8_t* record, uint8_t* variable, uint32_t variableHandle) {
  // The handle needs a 32-bit word; a packed column has none.
  if (!IsBound() || !record || !variable || location_.type == kColumnPacked) return;
  memcpy(record + location_.byteOffset, &variableHandle, 4);
  size_t n = write_.size() > 65535 ? 65535 : write_.size();
  // The length goes low byte first and no terminator follows the text. For 300 bytes the prefix is
  // 0x2C, 0x01.
  variable[0] = static_cast<uint8_t>(n);
  variable[1] = static_cast<uint8_t>(n >> 8);
  if (n) memcpy(variable + 2, write_.c_str(), n);
}

}  // namespace DB
