// Record ranges over a table's key-sorted records, and the key searches that narrow them.
#include <cstring>

#include "database/query.h"
#include "database/store.h"
#include "platform/core/sys.h"

namespace DB {

namespace {
// Selects which side of a probe's bounds NarrowEach keeps.
enum { kEqual, kLess, kLessEqual, kGreater, kGreaterEqual, kNotEqual };

// Copying the bytes avoids any alignment demand on the record address.
inline int32_t LoadI32(const uint8_t* p) {
  int32_t v;
  memcpy(&v, p, 4);
  return v;
}
}  // namespace

// The list starts in its inline array. The entry at ranges_[count_] is always the {-1, -1} end
// marker, so storage needs one more entry than the capacity.
RangeList::RangeList() : ranges_(inline_) { inline_[0] = {-1, -1}; }

RangeList::~RangeList() {
  if (ranges_ != inline_) Free(ranges_);
}

// Storage and marker must be valid before the assignment, which may call Grow and copy from them.
RangeList::RangeList(const RangeList& other) : ranges_(inline_) {
  inline_[0] = {-1, -1};
  *this = other;
}

RangeList& RangeList::operator=(const RangeList& other) {
  if (this == &other) return *this;
  // With the count at 0, Grow carries over just one entry instead of old ranges that are about to
  // be overwritten. The copy below takes the other list's marker along.
  count_ = 0;
  Grow(other.count_);
  memcpy(ranges_, other.ranges_, sizeof(Range) * (other.count_ + 1));
  count_ = other.count_;
  tableHandle_ = other.tableHandle_;
  info_ = other.info_;
  store_ = other.store_;
  base_ = other.base_;
  engine_ = other.engine_;
  pinnedKey = other.pinnedKey;
  return *this;
}

bool RangeList::Grow(int32_t needed) {
  if (needed <= capacity_) return true;
  // Growth is geometric to keep repeated appends cheap: a capacity of 4 becomes 11, unless more is
  // needed.
  int32_t grown = static_cast<int32_t>(1 + 2.5 * capacity_);
  if (grown < needed) grown = needed;
  auto* ranges = static_cast<Range*>(Alloc(sizeof(Range) * (static_cast<size_t>(grown) + 1)));
  if (!ranges) SYS_error("DB::RangeList - OUT OF MEMORY\n");
  memcpy(ranges, ranges_, sizeof(Range) * (count_ + 1));
  if (ranges_ != inline_) Free(ranges_);
  ranges_ = ranges;
  capacity_ = grown;
  return true;
}

void RangeList::InitEmpty() {
  count_ = 0;
  ranges_[0] = {-1, -1};
  tableHandle_ = kNoRecord;
  info_ = nullptr;
  store_ = nullptr;
  base_ = nullptr;
  engine_ = Engine::Current();
  pinnedKey = -1;
}

void RangeList::InitFromTable(const TableInfo* table) {
  InitEmpty();
  if (!table) return;
  tableHandle_ = table->tableHandle;
  info_ = table;
  Append(0, table->recordCount);
  if (Engine* engine = engine_) {
    // Only a wholly cached file gives a direct pointer to the records. Otherwise base_ stays null
    // and Key reads each value through the engine.
    if (engine->Cache().WholeFile() || table->recordCount == 0)
      base_ = engine->Span(table->tableHandle + 8,
                           static_cast<uint32_t>(table->recordCount) * table->recordSize);
  }
}

void RangeList::InitFromStore(TableStore* store, const TableInfo* table) {
  InitEmpty();
  if (!store || !table) return;
  tableHandle_ = store->TableHandle();
  info_ = table;
  store_ = store;
  // Records start 8 bytes after the table's start, as in a file table. Ranges over a store count
  // slots, including gaps between rows, so Total can exceed the number of rows.
  base_ = store->records.data + 8;
  Append(0, store->SlotCount());
}

void RangeList::Append(int32_t begin, int32_t end) {
  Grow(count_ + 1);
  ranges_[count_++] = {begin, end};
  ranges_[count_] = {-1, -1};
}

void RangeList::Remove(int32_t i) {
  memmove(&ranges_[i], &ranges_[i + 1], sizeof(Range) * (count_ - i));  // the end marker moves too
  --count_;
}

int32_t RangeList::Total() const {
  int32_t total = 0;
  for (int32_t i = 0; i < count_; ++i) total += ranges_[i].end - ranges_[i].begin;
  return total;
}

// Treats the ranges as one run: with [2, 5) and [9, 12), i = 4 skips three records and lands on
// index 10. A shadowed record or a gap gives kNoRecord rather than the next usable one, so callers
// walking up to Total must expect holes.
uint32_t RangeList::RecordAt(int32_t i) const {
  if (i < 0 || !info_) return kNoRecord;
  for (int32_t r = 0; r < count_; ++r) {
    int32_t size = ranges_[r].end - ranges_[r].begin;
    if (i >= size) {
      i -= size;
      continue;
    }
    int32_t index = ranges_[r].begin + i;
    if (!store_) {
      Engine* engine = Owner();
      if (!engine || engine->IsShadowed(info_, index)) return kNoRecord;
    } else if (!store_->IsRow(index)) {
      return kNoRecord;  // a gap between the store's rows
    }
    return tableHandle_ + 8 + static_cast<uint32_t>(index) * info_->recordSize;
  }
  return kNoRecord;
}

uint32_t RangeList::OnlyRecord() const {
  if (!info_) return kNoRecord;
  if (!store_) return Total() == 1 ? RecordAt(0) : kNoRecord;
  // Store slots: exactly one row among them, gaps not counted.
  int32_t found = -1;
  for (int32_t r = 0; r < count_; ++r) {
    // Starting one slot before the range lets NextRow return the range's first slot too. A second
    // row ends the search at once.
    for (int32_t s = store_->NextRow(ranges_[r].begin - 1); s >= 0 && s < ranges_[r].end; s = store_->NextRow(s)) {
      if (found >= 0) return kNoRecord;
      found = s;
    }
  }
  return found >= 0 ? store_->RowHandle(found) : kNoRecord;
}

// Keys are 4-byte integers at the front of each record. The caller must have checked info_ and the
// key number.
int32_t RangeList::Key(int32_t index, int32_t key) const {
  uint32_t offset = static_cast<uint32_t>(index) * info_->recordSize + 4 * static_cast<uint32_t>(key);
  if (base_) return LoadI32(base_ + offset);
  Engine* engine = Owner();
  return engine ? static_cast<int32_t>(engine->ReadU32(tableHandle_ + 8 + offset)) : 0;
}

// Returns the first index in [lo, hi) whose key is above v, or hi. The key must be sorted within
// that stretch. For keys 1, 3, 3, 7 and v = 3 the result is 3.
int32_t RangeList::KeyUpperBound(int32_t key, int32_t v, int32_t lo, int32_t hi) const {
  if (lo >= hi) return hi;
  if (base_) {
    // Records in memory: a branch-free halving search; the answer lies in [first, first + n].
    const uint8_t* column = base_ + 4 * static_cast<uint32_t>(key);
    const size_t stride = info_->recordSize;
    int32_t first = lo;
    int32_t n = hi - lo;
    while (n > 1) {
      // On keys 1, 3, 3, 7 with v = 3, half = 2 moves first to 2, then half = 1 sees 7 and stays;
      // the final test adds 1 and gives 3.
      int32_t half = n >> 1;
      first = LoadI32(column + static_cast<size_t>(first + half) * stride) <= v ? first + half : first;
      n -= half;
    }
    return first + (LoadI32(column + static_cast<size_t>(first) * stride) <= v ? 1 : 0);
  }
  while (lo < hi) {
    int32_t mid = lo + (hi - lo) / 2;
    int32_t k = Key(mid, key);
    if (v < k) {
      hi = mid;
    } else if (v > k) {
      lo = mid + 1;
    } else {
      // On a hit the run of equal keys is walked forward one by one, so long runs cost one read
      // per record.
      int32_t i = mid + 1;
      while (i < hi && Key(i, key) == v) ++i;
      return i;
    }
  }
  return hi;
}

// Finds the stretch [first, upper) of records equal to v within [b, e). If there are none, both
// are the place where v would stand.
void RangeList::Bounds(int32_t key, int32_t v, int32_t b, int32_t e, int32_t* first, int32_t* upper) const {
  const int32_t* starts = nullptr;
  int32_t keyMin = 0, keyMax = -1, n = 0;
  if (key == 0 && !store_) {
    Engine* engine = Owner();
    starts = engine ? engine->FileKeyStarts(info_, &keyMin, &keyMax) : nullptr;
    n = info_->recordCount;
  }
  if (starts) {
    // The records are sorted by key 0 as a whole, so the bounds within [b, e) are the table's bounds
    // held to it.
    auto start = [&](int64_t x) -> int32_t {
      // The 64-bit argument lets v + 1 be asked for even at the largest int32 value. With keys 10
      // to 12, v = 12 asks for 13, which is past keyMax and gives n.
      if (x <= keyMin) return 0;
      if (x > keyMax) return n;
      return starts[x - keyMin];
    };
    auto clamp = [&](int32_t i) { return i < b ? b : i > e ? e : i; };
    *first = clamp(start(v));
    *upper = clamp(start(static_cast<int64_t>(v) + 1));
    return;
  }
  if (key == 0 && store_) {
    // The store's kept keys narrow the search to a few dozen slots around the value.
    int32_t lo, hi;
    store_->Key0Window(v, &lo, &hi);
    // A range wholly before the window lies below the value, and one wholly after it lies above,
    // so the empty result goes at the near end.
    if (e <= lo) {
      *first = *upper = e;
      return;
    }
    if (b >= hi) {
      *first = *upper = b;
      return;
    }
    if (b < lo) b = lo;
    if (e > hi) e = hi;
  }
  int32_t u = KeyUpperBound(key, v, b, e);
  // The lower bound is found by stepping back from the upper one over the equal keys.
  int32_t f = u;
  while (f > b && Key(f - 1, key) == v) --f;
  *first = f;
  *upper = u;
}

void RangeList::NarrowEach(KeyProbe probe, int mode) {
  if (!info_ || probe.key < 0 || probe.key >= info_->nInt) return;
  // Not-equal appends ranges while the loop runs. The fixed count keeps those new pieces from
  // being probed again, and indexing stays valid if Append moves the array.
  int32_t present = count_;
  for (int32_t r = 0; r < present; ++r) {
    int32_t b = ranges_[r].begin, e = ranges_[r].end;
    int32_t first, u;
    Bounds(probe.key, probe.value, b, e, &first, &u);
    switch (mode) {
      // For a range [0, 10) with the value at [4, 6), equal keeps [4, 6), less keeps [0, 4),
      // greater keeps [6, 10), and not-equal splits it into [0, 4) and [6, 10).
      case kEqual: ranges_[r] = {first, u}; break;
      case kLess: ranges_[r] = {b, first}; break;
      case kLessEqual: ranges_[r] = {b, u}; break;
      case kGreater: ranges_[r] = {u, e}; break;
      case kGreaterEqual: ranges_[r] = {first, e}; break;
      case kNotEqual:
        ranges_[r] = {b, first};
        Append(u, e);
        break;
    }
  }
  Normalize();
}

void RangeList::NarrowEqual(KeyProbe p) { NarrowEach(p, kEqual); }
void RangeList::NarrowLess(KeyProbe p) { NarrowEach(p, kLess); }
void RangeList::NarrowLessEqual(KeyProbe p) { NarrowEach(p, kLessEqual); }
void RangeList::NarrowGreater(KeyProbe p) { NarrowEach(p, kGreater); }
void RangeList::NarrowGreaterEqual(KeyProbe p) { NarrowEach(p, kGreaterEqual); }
void RangeList::NarrowNotEqual(KeyProbe p) { NarrowEach(p, kNotEqual); }

void RangeList::NarrowByValues(const int32_t* values, int32_t keys) {
  if (!info_) return;
  // Keys go in order because key k + 1 is sorted only among records that share key k. Empty ranges
  // are left in place, as Normalize is not called.
  for (int32_t k = 0; k < keys && k < info_->nInt; ++k) {
    for (int32_t r = 0; r < count_; ++r) {
      int32_t first, u;
      Bounds(k, values[k], ranges_[r].begin, ranges_[r].end, &first, &u);
      ranges_[r] = {first, u};
    }
  }
}

// Narrows this table to the records whose integer keys equal the same-named columns of the first
// table's record, one key after another.
void RangeList::NarrowByJoinKeys(const TableInfo* first, uint32_t firstRecord, ColumnCache* cache) {
  Engine* engine = Owner();
  if (!info_ || !engine) return;
  for (int32_t k = 0; k < info_->nInt; ++k) {
    Text name = engine->ColumnName(info_, k);
    ColumnLocation location;
    const ColumnCache::Entry* entry = cache ? cache->Find(name.c_str(), name.size()) : nullptr;
    // Only an entry at position 0 is used. A name cached otherwise is looked up in the first table
    // again and its entry is left alone.
    if (entry && entry->found && entry->position == 0) {
      location = entry->location;
    } else {
      location = engine->Location(first, name.c_str(), name.size());
      if (cache && !location.IsAbsent() && !entry) cache->Add(name.c_str(), name.size(), location, 0, true);
    }
    if (location.IsAbsent()) {
      // The first table has no such column: no record can match.
      for (int32_t r = 0; r < count_; ++r) ranges_[r].end = ranges_[r].begin;
      return;
    }
    int32_t value = engine->ReadInt(location, firstRecord);
    for (int32_t r = 0; r < count_; ++r) {
      int32_t f, u;
      Bounds(k, value, ranges_[r].begin, ranges_[r].end, &f, &u);
      ranges_[r] = {f, u};
    }
  }
}

void RangeList::SortRanges() {
  // Ranges are few: insertion sort for short lists, quicksort around a fixed pivot position above.
  struct Local {
    static void Sort(Range* r, int32_t n) {
      while (n > 8) {
        int32_t pivotIndex = 82139 % n;
        Range pivot = r[pivotIndex];
        r[pivotIndex] = r[n - 1];
        r[n - 1] = pivot;
        int32_t store = 0;
        for (int32_t i = 0; i < n - 1; ++i) {
          if (r[i].begin < pivot.begin) {
            Range t = r[i];
            r[i] = r[store];
            r[store] = t;
            ++store;
          }
        }
        r[n - 1] = r[store];
        r[store] = pivot;
        int32_t left = store, right = n - store - 1;
        // Recursing into the smaller part and looping on the larger keeps the recursion depth
        // logarithmic even when the pivots split badly.
        if (left < right) {
          Sort(r, left);
          r += store + 1;
          n = right;
        } else {
          Sort(r + store + 1, right);
          n = left;
        }
      }
      for (int32_t i = 1; i < n; ++i) {
        Range v = r[i];
        int32_t j = i;
        while (j > 0 && r[j - 1].begin > v.begin) {
          r[j] = r[j - 1];
          --j;
        }
        r[j] = v;
      }
    }
  };
  Local::Sort(ranges_, count_);
}

void RangeList::Normalize() {
  // Sorting comes first because the pass below compares neighbours only.
  SortRanges();
  int32_t i = 0;
  while (i + 1 < count_) {
    Range& current = ranges_[i];
    // Empty ranges are dropped when they have a successor, so an empty last range can remain; it
    // adds nothing to Total.
    if (current.end == current.begin) {
      Remove(i);
      // Touching ranges merge as well: [0, 4) and [4, 9) become [0, 9).
      if (i > 0) --i;
    } else if (current.end >= ranges_[i + 1].begin) {
      if (ranges_[i + 1].end > current.end) current.end = ranges_[i + 1].end;
      Remove(i + 1);
      if (i > 0) --i;
    } else {
      ++i;
    }
  }
}

// Ranges are bare record indexes, so both lists must refer to the same table. Normalize merges
// overlaps, so [0, 5) with [3, 8) gives [0, 8) and no record counts twice.
void RangeList::Union(const RangeList& other) {
  for (int32_t i = 0; i < other.count_; ++i) Append(other.ranges_[i].begin, other.ranges_[i].end);
  Normalize();
}

}  // namespace DB
