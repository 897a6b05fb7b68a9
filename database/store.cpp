// Run-time table stores: the writable rows beside a read-only table (copy-on-write of file records,
// inserts at their key position, deletes, texts) and their save images.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "database/engine.h"
#include "database/query.h"
#include "database/store.h"
#include "database/store_index.h"
#include "platform/core/sys.h"

namespace DB {

namespace {

constexpr uint32_t kOffsetMask = kFileHandleLimit - 1;
// Slots a row may be moved across to reach a gap before a crowded stretch is spread out instead.
constexpr int32_t kShiftReach = 64;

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

// A growable array of row numbers from the database allocator.
bool PushSlot(int32_t*& items, int32_t& count, int32_t& capacity, int32_t slot) {
  if (count == capacity) {
    int32_t grown = capacity ? capacity * 2 : 16;
    auto* bigger = static_cast<int32_t*>(Alloc(sizeof(int32_t) * static_cast<size_t>(grown)));
    if (!bigger) return false;
    if (items) memcpy(bigger, items, sizeof(int32_t) * static_cast<size_t>(count));
    Free(items);
    items = bigger;
    capacity = grown;
  }
  items[count++] = slot;
  return true;
}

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
  DropIndexes();
  Free(copied_);
  Free(keyChanged_);
  records.Release();
  texts.Release();
  shadow.Release();
  live_.Release();
  fences_.Release();
}

void TableStore::Release() {
  if (--refs_ > 0) return;
  this->~TableStore();
  Free(this);
}

const TableInfo* TableStore::Info() const {
  if (!engine_) return nullptr;
  // The description is the engine's: found once, and again when the store is bound anew.
  if (!info_ || info_->headerHandle != headerHandle_) info_ = engine_->TableByHeader(headerHandle_);
  return info_;
}

int32_t TableStore::KeyCount() const {
  const TableInfo* table = Info();
  if (!table || !recordSize) return 0;
  int32_t keys = table->nInt;
  if (static_cast<uint32_t>(keys) * 4 > recordSize) keys = static_cast<int32_t>(recordSize / 4);
  return keys;
}

namespace {
uint32_t NextStamp() {
  static uint32_t stamps = 0;
  return ++stamps;
}

inline uint64_t LoadWord(const uint8_t* bits, int32_t word) {
  uint64_t w;
  memcpy(&w, bits + 8 * static_cast<size_t>(word), 8);
  return w;
}
}  // namespace

void TableStore::Touch() { stamp_ = NextStamp(); }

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

int32_t TableStore::NextRow(int32_t slot) const {
  int32_t i = slot < 0 ? 0 : slot + 1;
  while (i < slotCount_) {
    uint64_t w = LoadWord(live_.data, i >> 6) >> (i & 63);
    if (w) {
      int32_t r = i + __builtin_ctzll(w);
      return r < slotCount_ ? r : -1;
    }
    i = (i | 63) + 1;
  }
  return -1;
}

int32_t TableStore::PreviousRow(int32_t slot) const {
  int32_t i = (slot > slotCount_ ? slotCount_ : slot) - 1;
  while (i >= 0) {
    uint64_t w = LoadWord(live_.data, i >> 6) << (63 - (i & 63));
    if (w) return i - __builtin_clzll(w);
    i = (i & ~63) - 1;
  }
  return -1;
}

void TableStore::SetLive(int32_t slot, bool live) {
  uint8_t bit = static_cast<uint8_t>(1u << (slot & 7));
  if (live)
    live_.data[slot >> 3] = static_cast<uint8_t>(live_.data[slot >> 3] | bit);
  else
    live_.data[slot >> 3] = static_cast<uint8_t>(live_.data[slot >> 3] & ~bit);
}

void TableStore::SetRowCount(int32_t rows) {
  Touch();
  liveCount_ = rows;
  if (records.data && records.size >= 4) memcpy(records.data, &rows, 4);
}

bool TableStore::EnsureSlots(int32_t slots) {
  uint64_t bytes = 8 + static_cast<uint64_t>(slots) * recordSize;
  if (bytes >= kFileHandleLimit) return false;
  if (bytes > records.capacity) {
    if (!growable || !records.Grow(static_cast<uint32_t>(bytes))) return false;
  }
  // One bit for every slot the capacity holds, read a word at a time.
  uint32_t bitBytes = static_cast<uint32_t>((static_cast<uint64_t>(RowCapacity()) + 63) / 64 * 8);
  if (bitBytes > live_.size && !live_.Resize(bitBytes)) return false;
  return true;
}

void TableStore::SetSlotCount(int32_t slots) {
  Touch();
  for (int32_t s = slots; s < slotCount_; ++s) SetLive(s, false);
  records.Resize(8 + static_cast<uint32_t>(slots) * recordSize);
  slotCount_ = slots;
}

void TableStore::TrimTrailingGaps() {
  int32_t last = PreviousRow(slotCount_);
  if (last + 1 < slotCount_) SetSlotCount(last + 1);
}

int32_t TableStore::RowCapacity() const {
  if (!recordSize || records.capacity < 8) return 0;
  return static_cast<int32_t>((records.capacity - 8) / recordSize);
}

bool TableStore::HasRoom(int32_t n) const {
  if (!recordSize || n < 0) return n <= 0;
  return static_cast<int64_t>(liveCount_) + n <= RowCapacity();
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

uint32_t TableStore::RowHandle(int32_t slot) const {
  if (!IsRow(slot)) return kNoRecord;
  return tableHandle_ | (8 + static_cast<uint32_t>(slot) * recordSize);
}

uint8_t* TableStore::RowAddress(int32_t slot) {
  Touch();
  if (!IsRow(slot)) return nullptr;
  return Slot(slot);
}

int32_t TableStore::RowIndexOf(uint32_t h) const {
  if (h == kNoRecord || (h & kRuntimeTextBit) || (h & kRuntimeBits) != tableHandle_ || !recordSize) return -1;
  uint32_t offset = h & kOffsetMask;
  if (offset < 8 || (offset - 8) % recordSize != 0) return -1;
  int32_t slot = static_cast<int32_t>((offset - 8) / recordSize);
  return IsRow(slot) ? slot : -1;
}

bool TableStore::LoadFileRows() {
  const TableInfo* table = Info();
  if (!table) return false;
  int32_t keys = KeyCount();
  // Into an empty store the records go one after the other, already in key order; otherwise each goes
  // to its key position among the rows there.
  bool append = slotCount_ == 0;
  for (int32_t i = 0; i < table->recordCount && i < fileRecordCount; ++i) {
    if (IsShadowed(i)) continue;
    if (!HasRoom(1) && !growable) break;  // a store that may not grow stays full
    uint32_t record = table->tableHandle + 8 + static_cast<uint32_t>(i) * recordSize;
    int32_t slot;
    if (append) {
      if (!EnsureSlots(slotCount_ + 1)) return false;
      slot = slotCount_;
      SetSlotCount(slotCount_ + 1);
      SetLive(slot, true);
      SetRowCount(liveCount_ + 1);
    } else {
      int32_t inlineKeys[16];
      int32_t* values = keys <= 16 ? inlineKeys : static_cast<int32_t*>(Alloc(sizeof(int32_t) * keys));
      if (!values) return false;
      for (int32_t k = 0; k < keys; ++k) values[k] = engine_->ReadKey(record, k);
      slot = OpenRow(values, keys, true);
      if (values != inlineKeys) Free(values);
      if (slot < 0) return false;
    }
    if (!engine_->Read(record, recordSize, Slot(slot))) {
      MakeGaps(&slot, 1);
      TrimTrailingGaps();
      return false;
    }
    FenceRange(slot, slot + 1);
    SetShadowed(i);
    Reindex(slot);
  }
  // Rows copied side by side get the room left between them, so that later inserts find gaps near.
  if (append && liveCount_ > 0) SpreadAll();
  return true;
}

void TableStore::Reset() {
  Touch();
  texts.Resize(0);
  if (live_.data) memset(live_.data, 0, live_.size);
  slotCount_ = 0;
  records.Resize(8);
  SetRowCount(0);
  TouchShadow();
  if (shadow.data) memset(shadow.data, 0, shadow.size);
  copiedCount_ = 0;
  keyChangedCount_ = 0;
  updating_ = false;
  DropIndexes();
  needsFileRows_ = false;
  // Without a readable file (closed for a match) the rows are copied when the store is bound again.
  if (!startEmpty && !LoadFileRows()) needsFileRows_ = true;
}

// ---------------------------------------------------------------------------------------------------
// Keys and slots

int32_t TableStore::CompareSlotToKey(int32_t slot, const int32_t* keyValues, int32_t keyCount) const {
  const uint8_t* row = Slot(slot);
  for (int32_t k = 0; k < keyCount; ++k) {
    int32_t v = LoadI32(row + 4 * k);
    if (v != keyValues[k]) return v < keyValues[k] ? -1 : 1;
  }
  return 0;
}

constexpr int32_t kFenceShift = 5;  // a kept key for every 32nd slot

void TableStore::FenceRange(int32_t lo, int32_t hi) {
  if (KeyCount() < 1) return;
  uint32_t fences = static_cast<uint32_t>((slotCount_ + (1 << kFenceShift) - 1) >> kFenceShift);
  if (fences_.size < fences * 4 && !fences_.Grow(fences * 4)) {
    fences_.Release();  // without them searches take the whole store
    return;
  }
  if (fences_.size < fences * 4) fences_.Resize(fences * 4);
  if (lo < 0) lo = 0;
  if (hi > slotCount_) hi = slotCount_;
  for (int32_t j = (lo + (1 << kFenceShift) - 1) >> kFenceShift; (j << kFenceShift) < hi; ++j)
    memcpy(fences_.data + 4 * static_cast<size_t>(j), Slot(j << kFenceShift), 4);
}

void TableStore::Key0Window(int32_t v, int32_t* lo, int32_t* hi) const {
  *lo = 0;
  *hi = slotCount_;
  int32_t fences = (slotCount_ + (1 << kFenceShift) - 1) >> kFenceShift;
  if (fences < 4 || fences_.size < static_cast<uint32_t>(fences) * 4 || KeyCount() < 1) return;
  const uint8_t* f = fences_.data;
  // The first kept key not below v, and the first above it.
  int32_t a = 0, b = fences;
  while (a < b) {
    int32_t mid = a + (b - a) / 2;
    if (LoadI32(f + 4 * static_cast<size_t>(mid)) < v)
      a = mid + 1;
    else
      b = mid;
  }
  int32_t c = a, d = fences;
  while (c < d) {
    int32_t mid = c + (d - c) / 2;
    if (LoadI32(f + 4 * static_cast<size_t>(mid)) <= v)
      c = mid + 1;
    else
      d = mid;
  }
  int32_t from = a > 0 ? (a - 1) << kFenceShift : 0;
  int32_t to = c < fences ? c << kFenceShift : slotCount_;
  // Checked against the rows themselves: kept keys that fell behind only cost the narrowing.
  if (from > 0 && LoadI32(Slot(from)) >= v) return;
  if (to < slotCount_ && LoadI32(Slot(to)) <= v) return;
  *lo = from;
  *hi = to;
}

int32_t TableStore::LowerBound(const int32_t* keyValues, int32_t keyCount) const {
  // First slot whose keys are not smaller than the key (gaps hold keys in order like rows do).
  int32_t lo = 0, hi = slotCount_;
  if (keyCount > 0) Key0Window(keyValues[0], &lo, &hi);
  while (lo < hi) {
    int32_t mid = lo + (hi - lo) / 2;
    if (CompareSlotToKey(mid, keyValues, keyCount) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

void TableStore::KeyRange(const int32_t* keys, int32_t keyCount, int32_t* first, int32_t* end) const {
  // Keys are usually their row's alone: a step past the first slot that holds them, then a search
  // only when more slots do.
  int32_t lo = LowerBound(keys, keyCount);
  int32_t a = lo;
  while (a < slotCount_ && a - lo < 8 && CompareSlotToKey(a, keys, keyCount) == 0) ++a;
  if (a - lo == 8) {
    int32_t hi = slotCount_;
    while (a < hi) {
      int32_t mid = a + (hi - a) / 2;
      if (CompareSlotToKey(mid, keys, keyCount) <= 0)
        a = mid + 1;
      else
        hi = mid;
    }
  }
  *first = lo;
  *end = a;
}

bool TableStore::IsKeyColumnSetter(const FieldSetter* setter) const {
  const TableInfo* table = Info();
  if (!table || !setter || !setter->IsBound()) return false;
  const ColumnLocation& l = setter->Location();
  return l.type == kColumnInt && l.byteOffset >= 0 && l.byteOffset < 4 * table->nInt;
}

int32_t TableStore::Follow(int32_t slot) const {
  return moveShift_ != 0 && slot >= moveFirst_ && slot < moveEnd_ ? slot + moveShift_ : slot;
}

void TableStore::FollowNotes() {
  for (int32_t i = 0; i < copiedCount_; ++i) copied_[i] = Follow(copied_[i]);
  for (int32_t i = 0; i < keyChangedCount_; ++i) keyChanged_[i] = Follow(keyChanged_[i]);
}

int32_t TableStore::OpenSlot(int32_t at, int32_t reach) {
  moveShift_ = 0;
  if (at > slotCount_) at = slotCount_;
  int32_t slot = -1;
  if (at < slotCount_ && !IsRow(at)) {
    slot = at;
  } else if (at > 0 && !IsRow(at - 1)) {
    slot = at - 1;  // the slot before holds keys below the row's, the one after keys not below
  } else {
    // The nearest gap on either side, the end of the slots counting as one while there is room.
    bool canExtend = slotCount_ < RowCapacity() || (growable && EnsureSlots(slotCount_ + 1));
    int32_t right = -1, left = -1;
    for (int32_t i = at; i < slotCount_ && i - at < reach;) {
      uint64_t w = ~LoadWord(live_.data, i >> 6) >> (i & 63);
      if (w) {
        int32_t g = i + __builtin_ctzll(w);
        if (g < slotCount_) right = g;
        break;
      }
      i = (i | 63) + 1;
    }
    if (right < 0 && canExtend) right = slotCount_;
    if (right >= 0 && right - at >= reach) right = -1;
    for (int32_t i = at - 1; i >= 0 && at - i <= reach;) {
      uint64_t w = ~LoadWord(live_.data, i >> 6) << (63 - (i & 63));
      if (w) {
        left = i - __builtin_clzll(w);
        break;
      }
      i = (i & ~63) - 1;
    }
    if (left >= 0 && at - left > reach) left = -1;
    if (right < 0 && left < 0) return -1;
    if (right >= 0 && (left < 0 || right - at <= at - left)) {
      if (right == slotCount_) {
        if (!EnsureSlots(slotCount_ + 1)) return -1;
        records.Resize(8 + static_cast<uint32_t>(slotCount_ + 1) * recordSize);
        ++slotCount_;
      }
      if (right > at) memmove(Slot(at + 1), Slot(at), static_cast<size_t>(right - at) * recordSize);
      SetLive(right, true);
      moveFirst_ = at;
      moveEnd_ = right;
      moveShift_ = right > at ? 1 : 0;
      slot = at;
    } else {
      if (at - 1 > left) memmove(Slot(left), Slot(left + 1), static_cast<size_t>(at - 1 - left) * recordSize);
      SetLive(left, true);
      moveFirst_ = left + 1;
      moveEnd_ = at;
      moveShift_ = at - 1 > left ? -1 : 0;
      slot = at - 1;
    }
    if (moveShift_ != 0) {
      FollowNotes();
      FenceRange(std::min(moveFirst_, moveFirst_ + moveShift_), std::max(moveEnd_, moveEnd_ + moveShift_) + 1);
    }
  }
  memset(Slot(slot), 0, recordSize);
  SetLive(slot, true);
  SetRowCount(liveCount_ + 1);
  return slot;
}

int32_t TableStore::WholeSlots() const {
  // Every row with a quarter more room (64 slots at least), but no more than half of the capacity
  // left: gaps close to wherever the next rows go, while rows added after the last key (the automatic
  // keys of inserts) still find room at the end without moving any.
  int64_t live = liveCount_;
  int64_t spare = static_cast<int64_t>(RowCapacity()) - live;
  int64_t room = std::min<int64_t>(std::max<int64_t>(64, live / 4), spare / 2);
  int64_t slots = std::max<int64_t>(live + 1 + room, live + 1);
  slots = std::min<int64_t>(slots, RowCapacity());
  return static_cast<int32_t>(std::max<int64_t>(slots, slotCount_));
}

bool TableStore::SpreadAll() {
  int32_t slots = WholeSlots();
  if (slots < liveCount_ + 1) return false;
  if (slots > slotCount_) {
    if (!EnsureSlots(slots)) return false;
    int32_t keys = KeyCount();
    int32_t old = slotCount_;
    records.Resize(8 + static_cast<uint32_t>(slots) * recordSize);
    slotCount_ = slots;
    // New gaps at the end: keys of the last slot, which no row after them can be below.
    for (int32_t s = old; s < slotCount_ && old > 0; ++s) memcpy(Slot(s), Slot(old - 1), 4 * static_cast<size_t>(keys));
  }
  SpreadWindow(0, slotCount_);
  return true;
}

bool TableStore::Spread(int32_t at) {
  // The smallest window around the position whose free slots, once the new row is in, are
  // at least half as many as the whole store's share; failing that, all the rows over the slots the
  // capacity allows.
  int32_t slots = WholeSlots();
  double share = slots > 0 ? static_cast<double>(slots - liveCount_ - 1) / slots : 0.0;
  for (int64_t width = 64;; width *= 2) {
    if (width >= slotCount_) return SpreadAll();
    // The window around the position, kept whole at either end of the slots.
    int64_t hi = std::min<int64_t>(slotCount_, static_cast<int64_t>(at) + width / 2);
    int32_t lo = static_cast<int32_t>(std::max<int64_t>(0, hi - width));
    hi = std::min<int64_t>(slotCount_, lo + width);
    int32_t rows = 0;
    for (int32_t s = lo; s < hi;) {
      int32_t word = s >> 6;
      uint64_t w = LoadWord(live_.data, word);
      int32_t from = s & 63, to = static_cast<int32_t>(std::min<int64_t>(64, hi - (static_cast<int64_t>(word) << 6)));
      if (to < 64) w &= (1ull << to) - 1;
      w >>= from;
      rows += __builtin_popcountll(w);
      s = (word + 1) << 6;
    }
    int64_t size = hi - lo;
    int64_t free = size - rows - 1;
    if (free >= 1 && static_cast<double>(free) >= share * static_cast<double>(size) / 2) {
      SpreadWindow(lo, static_cast<int32_t>(hi));
      return true;
    }
  }
}

void TableStore::SpreadWindow(int32_t lo, int32_t hi) {
  Touch();
  int32_t keys = KeyCount();
  // Rows to the left end, in order; then each to its even place, the last first.
  int32_t rows = 0;
  for (int32_t s = NextRow(lo - 1); s >= 0 && s < hi; s = NextRow(s)) {
    if (s != lo + rows) memmove(Slot(lo + rows), Slot(s), recordSize);
    ++rows;
  }
  if (rows == 0) return;
  int64_t size = hi - lo;
  for (int32_t i = rows - 1; i >= 0; --i) {
    int32_t to = lo + static_cast<int32_t>(i * size / rows);
    if (to != lo + i) memcpy(Slot(to), Slot(lo + i), recordSize);
  }
  for (int32_t s = lo; s < hi; ++s) SetLive(s, false);
  for (int32_t i = 0; i < rows; ++i) SetLive(lo + static_cast<int32_t>(i * size / rows), true);
  // A gap takes the keys of the slot before it: the first slot of the window holds a row.
  for (int32_t s = lo + 1; s < hi; ++s)
    if (!IsRow(s)) memcpy(Slot(s), Slot(s - 1), 4 * static_cast<size_t>(keys));
  FenceRange(lo, hi);
}

int32_t TableStore::OpenRow(const int32_t* keyValues, int32_t keyCount, bool spread) {
  int32_t at = LowerBound(keyValues, keyCount);
  if (!spread) return OpenSlot(at, slotCount_ + 1);
  // A gap within a few times the average distance between gaps is worth moving rows to.
  int64_t gaps = static_cast<int64_t>(slotCount_) - liveCount_ + 1;
  int64_t reach = std::max<int64_t>(kShiftReach, 4 * (static_cast<int64_t>(slotCount_) + 1) / gaps);
  int32_t slot = OpenSlot(at, static_cast<int32_t>(std::min<int64_t>(reach, slotCount_ + 1)));
  if (slot >= 0) return slot;
  if (!HasRoom(1) && !(growable && EnsureSlots(liveCount_ + 1))) return -1;
  // Nothing free nearby: spread the crowded stretch out and look again.
  if (Spread(at)) {
    slot = OpenSlot(LowerBound(keyValues, keyCount), static_cast<int32_t>(std::min<int64_t>(reach, slotCount_ + 1)));
    if (slot >= 0) return slot;
  }
  return OpenSlot(LowerBound(keyValues, keyCount), slotCount_ + 1);
}

void TableStore::MakeGaps(const int32_t* slots, int32_t count) {
  Touch();
  int32_t keys = KeyCount();
  // Each run of neighbouring slots takes the keys of the slot before it (or after it, at the start):
  // those lie in order with everything around.
  for (int32_t i = 0; i < count;) {
    int32_t j = i;
    while (j + 1 < count && slots[j + 1] == slots[j] + 1) ++j;
    int32_t first = slots[i], last = slots[j];
    int32_t from = first > 0 ? first - 1 : last + 1 < slotCount_ ? last + 1 : -1;
    for (int32_t s = first; s <= last; ++s) {
      if (IsRow(s)) {
        SetLive(s, false);
        --liveCount_;
      }
      if (from >= 0)
        memcpy(Slot(s), Slot(from), 4 * static_cast<size_t>(keys));
      else
        memset(Slot(s), 0, 4 * static_cast<size_t>(keys));
    }
    FenceRange(first, last + 1);
    i = j + 1;
  }
  SetRowCount(liveCount_);
}

int32_t TableStore::FindInsertPosition(int32_t* keyValues, bool* keySet, int32_t keyCount) {
  const TableInfo* table = Info();
  if (!table || !recordSize) return -1;
  if (keyCount > table->nInt) keyCount = table->nInt;
  if (static_cast<uint32_t>(keyCount) * 4 > recordSize) return -1;
  if (!HasRoom(1) && !(growable && EnsureSlots(liveCount_ + 1))) return -1;

  // Automatic key values: from the last file record (shadowed or not) and the last store row among
  // those that share the key columns already given, so that a value the caller set is never replaced.
  for (int32_t k = 0; k < keyCount; ++k) {
    if (keySet[k]) continue;
    RangeList fileGroup;
    fileGroup.InitFromTable(table);
    fileGroup.NarrowByValues(keyValues, k);
    int32_t first = 0, end = slotCount_;
    if (k > 0) KeyRange(keyValues, k, &first, &end);
    int32_t lastFile = -1;
    for (int32_t r = 0; r < fileGroup.Count(); ++r)
      if (fileGroup.At(r).end > fileGroup.At(r).begin && fileGroup.At(r).end - 1 > lastFile) lastFile = fileGroup.At(r).end - 1;
    int32_t lastRow = PreviousRow(end);
    if (lastRow < first) lastRow = -1;
    uint32_t fileRecord = lastFile >= 0 ? table->tableHandle + 8 + static_cast<uint32_t>(lastFile) * recordSize : kNoRecord;
    const uint8_t* rowBytes = lastRow >= 0 ? Slot(lastRow) : nullptr;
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

  // Rows spread out only when no update is following rows by their slots.
  int32_t slot = OpenRow(keyValues, keyCount, !updating_ && keyChangedCount_ == 0);
  if (slot < 0) return -1;
  for (int32_t k = 0; k < keyCount; ++k) memcpy(Slot(slot) + 4 * k, &keyValues[k], 4);
  FenceRange(slot, slot + 1);
  Reindex(slot);
  return slot;
}

int32_t TableStore::InsertFileRow(int32_t fileIndex) {
  Touch();
  moveShift_ = 0;
  const TableInfo* table = Info();
  if (!table || fileIndex < 0 || fileIndex >= table->recordCount) return -1;
  if (!HasRoom(1) && !(growable && EnsureSlots(liveCount_ + 1))) return -1;
  uint32_t fileRecord = table->tableHandle + 8 + static_cast<uint32_t>(fileIndex) * recordSize;
  // The copy keeps every integer column as its key.
  int32_t keys = KeyCount();
  int32_t inlineValues[16];
  int32_t* values = keys <= 16 ? inlineValues : static_cast<int32_t*>(Alloc(sizeof(int32_t) * keys));
  if (!values) return -1;
  for (int32_t k = 0; k < keys; ++k) values[k] = engine_->ReadKey(fileRecord, k);
  int32_t slot = OpenRow(values, keys, false);
  if (values != inlineValues) Free(values);
  if (slot < 0) return -1;
  if (!engine_->Read(fileRecord, recordSize, Slot(slot))) {
    MakeGaps(&slot, 1);
    TrimTrailingGaps();
    return -1;
  }
  FenceRange(slot, slot + 1);
  SetShadowed(fileIndex);
  if (updating_) {
    // Copied rows ascend in their list: the new one goes to its place.
    if (PushSlot(copied_, copiedCount_, copiedCapacity_, slot)) {
      int32_t i = copiedCount_ - 1;
      while (i > 0 && copied_[i - 1] > slot) {
        copied_[i] = copied_[i - 1];
        --i;
      }
      copied_[i] = slot;
    }
  }
  // A row put among rows whose keys were assigned out of order may have missed its place: it is
  // looked at again with them.
  if (keyChangedCount_ > 0) NoteKeyChange(slot);
  Reindex(slot);
  return slot;
}

// ---------------------------------------------------------------------------------------------------
// Assignments, deletes and texts

void TableStore::ApplySetter(uint32_t rowHandle, FieldSetter* setter) {
  Touch();
  if (rowHandle == kNoRecord || !setter) return;
  int32_t slot = RowIndexOf(rowHandle);
  if (slot < 0) return;
  setter->Bind(headerHandle_, rowHandle);
  bool keyColumn = IsKeyColumnSetter(setter);
  // The row's index entries name it by its keys and hold its column values: they are taken out
  // before a column they hold changes and put back after.
  bool indexed = false;
  if (setter->IsBound()) {
    const ColumnLocation& l = setter->Location();
    indexed = keyColumn;
    for (StoreIndex* i = indexes_; i && !indexed; i = i->next) indexed = i->Covers(l);
  }
  if (indexed) Unindex(slot);
  int32_t n = setter->VariableBytes();
  uint8_t* record = records.data + (rowHandle & kOffsetMask);
  bool written = true;
  if (n > 0) {
    uint32_t rounded = (static_cast<uint32_t>(n) + 3) & ~3u;
    uint32_t old = texts.size;
    if (texts.capacity < old || texts.capacity - old < rounded) {
      // A text that does not fit a store that may not grow is not written; the old value stays.
      if (!growable || !texts.Grow(old + rounded)) written = false;
    }
    if (written && (old + rounded >= kFileHandleLimit || !texts.Resize(old + rounded))) written = false;
    if (written) {
      record = records.data + (rowHandle & kOffsetMask);
      setter->Write(record, texts.data + old, tableHandle_ | old | kRuntimeTextBit);
    }
  } else {
    setter->Write(record, nullptr, kNoRecord);
  }
  if (indexed) Reindex(slot);
  if (written && keyColumn) {
    NoteKeyChange(slot);
    FenceRange(slot, slot + 1);
  }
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
  int32_t first = table->nInt + table->nFloat;
  int32_t last = first + table->nString;
  if (static_cast<uint64_t>(last) * 4 > recordSize) return;
  uint32_t family = h & kRuntimeBits;
  for (int32_t r = FirstRow(); r >= 0; r = NextRow(r)) {
    uint8_t* row = Slot(r);
    for (int32_t c = first; c < last; ++c) {
      uint32_t v = LoadLE32(row + 4 * c);
      // Later texts of this store move down; texts of the file and earlier texts keep their handles.
      if ((v & kRuntimeBits) == family && static_cast<int32_t>(v) > static_cast<int32_t>(h)) StoreLE32(row + 4 * c, v - size);
    }
  }
}

void TableStore::DeleteRow(int32_t slot) {
  Touch();
  if (!IsRow(slot)) return;
  Unindex(slot);
  const TableInfo* table = Info();
  if (table) {
    int32_t first = table->nInt + table->nFloat;
    int32_t last = first + table->nString;
    if (static_cast<uint64_t>(last) * 4 <= recordSize) {
      for (int32_t c = first; c < last; ++c) {
        // Read again each time: removing a text renumbers the later ones, this row's included.
        uint32_t v = LoadLE32(Slot(slot) + 4 * c);
        if (v & kRuntimeTextBit) RemoveText(v);
      }
    }
  }
  // The row's keys lie in order and stay as the gap's, unless they were assigned and may not.
  bool rekeyed = false;
  for (int32_t i = 0; i < keyChangedCount_; ++i) {
    if (keyChanged_[i] != slot) continue;
    keyChanged_[i] = keyChanged_[--keyChangedCount_];
    --i;
    rekeyed = true;
  }
  for (int32_t i = 0; i < copiedCount_; ++i) {
    if (copied_[i] != slot) continue;
    memmove(copied_ + i, copied_ + i + 1, sizeof(int32_t) * static_cast<size_t>(copiedCount_ - i - 1));
    --copiedCount_;
    break;
  }
  if (rekeyed) {
    MakeGaps(&slot, 1);
  } else {
    SetLive(slot, false);
    SetRowCount(liveCount_ - 1);
  }
  TrimTrailingGaps();
}

// ---------------------------------------------------------------------------------------------------
// Key order

void TableStore::NoteKeyChange(int32_t slot) {
  if (!PushSlot(keyChanged_, keyChangedCount_, keyChangedCapacity_, slot)) {
    // Without memory to note it the row stays where it is, out of key order; say so once.
    PRINT_alert("DB::TableStore - out of memory, a row is left out of key order\n");
  }
}

void TableStore::Reposition(int32_t* slots, int32_t count) {
  Touch();
  if (count <= 0 || !recordSize) return;
  auto* held = static_cast<uint8_t*>(Alloc(static_cast<size_t>(count) * recordSize));
  if (!held) {
    PRINT_alert("DB::TableStore - out of memory, rows left out of key order\n");
    return;
  }
  for (int32_t i = 0; i < count; ++i) memcpy(held + static_cast<size_t>(i) * recordSize, Slot(slots[i]), recordSize);
  MakeGaps(slots, count);
  // Back in, the last first: each goes before rows with equal keys, so rows given equal keys keep
  // their order among themselves.
  int32_t keys = KeyCount();
  for (int32_t i = count - 1; i >= 0; --i) {
    const uint8_t* row = held + static_cast<size_t>(i) * recordSize;
    int32_t inlineKeys[16];
    int32_t* values = keys <= 16 ? inlineKeys : static_cast<int32_t*>(Alloc(sizeof(int32_t) * keys));
    int32_t slot = -1;
    if (values) {
      for (int32_t k = 0; k < keys; ++k) values[k] = LoadI32(row + 4 * k);
      slot = OpenRow(values, keys, !updating_ && keyChangedCount_ == 0 && copiedCount_ == 0);
      if (values != inlineKeys) Free(values);
    }
    if (slot < 0) {
      PRINT_alert("DB::TableStore - a row could not be put back in key order and is lost\n");
      continue;
    }
    memcpy(Slot(slot), row, recordSize);
    FenceRange(slot, slot + 1);
    slots[i] = slot;
  }
  Free(held);
  TrimTrailingGaps();
}

void TableStore::RestoreKeyOrder() {
  if (keyChangedCount_ == 0) return;
  // Each noted row once, ascending; the notes are done with before any row moves.
  std::sort(keyChanged_, keyChanged_ + keyChangedCount_);
  int32_t count = 0;
  for (int32_t i = 0; i < keyChangedCount_; ++i)
    if (IsRow(keyChanged_[i]) && (count == 0 || keyChanged_[count - 1] != keyChanged_[i])) keyChanged_[count++] = keyChanged_[i];
  int32_t* slots = keyChanged_;
  keyChanged_ = nullptr;
  keyChangedCount_ = 0;
  keyChangedCapacity_ = 0;
  Reposition(slots, count);
  Free(slots);
}

int32_t TableStore::RepositionRow(int32_t slot) {
  if (!IsRow(slot)) return slot;
  for (int32_t i = 0; i < keyChangedCount_; ++i) {
    if (keyChanged_[i] != slot) continue;
    keyChanged_[i] = keyChanged_[--keyChangedCount_];
    --i;
  }
  Reposition(&slot, 1);
  return slot;
}

// ---------------------------------------------------------------------------------------------------
// Updates

bool TableStore::PrepareUpdate() {
  updating_ = true;
  copiedCount_ = 0;
  return true;
}

void TableStore::FinishUpdate() {
  updating_ = false;
  copiedCount_ = 0;
  RestoreKeyOrder();
}

bool TableStore::RowCopiedThisUpdate(int32_t slot) const {
  return updating_ && std::binary_search(copied_, copied_ + copiedCount_, slot);
}

// ---------------------------------------------------------------------------------------------------
// Column indexes

StoreIndex* TableStore::IndexFor(int32_t column) {
  for (StoreIndex* i = indexes_; i; i = i->next)
    if (i->Column() == column) return i;
  const TableInfo* table = Info();
  if (!table) return nullptr;
  StoreIndex* index = StoreIndex::Create(this, table, column);
  if (!index) return nullptr;
  index->next = indexes_;
  indexes_ = index;
  return index;
}

void TableStore::Unindex(int32_t slot) {
  for (StoreIndex* i = indexes_; i; i = i->next) i->Remove(Slot(slot));
}

void TableStore::Reindex(int32_t slot) {
  bool failed = false;
  for (StoreIndex* i = indexes_; i; i = i->next) failed = !i->Add(Slot(slot)) || failed;
  if (failed) {
    // An index that missed a row would hide it from look-ups: without memory, the indexes go (and
    // are made again when next asked for).
    PRINT_alert("DB::TableStore - out of memory, the column indexes of a store are dropped\n");
    DropIndexes();
  }
}

void TableStore::DropIndexes() {
  while (indexes_) {
    StoreIndex* next = indexes_->next;
    indexes_->Destroy();
    indexes_ = next;
  }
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
  // The rows without their gaps: the image a store holding them side by side would write.
  uint32_t recordBytes = 8 + static_cast<uint32_t>(liveCount_) * recordSize;
  StoreLE32(out, kImageVersion);
  StoreLE32(out + 4, static_cast<uint32_t>(TableIndex()));
  StoreLE32(out + 8, recordBytes);
  StoreLE32(out + 12, static_cast<uint32_t>(liveCount_));
  StoreLE32(out + 16, headerHandle_);
  uint8_t* to = out + 20;
  for (int32_t r = FirstRow(); r >= 0; r = NextRow(r)) {
    memcpy(to, Slot(r), recordSize);
    to += recordSize;
  }
  uint32_t pos = static_cast<uint32_t>(Pad4(12 + static_cast<uint64_t>(recordBytes)));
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
  // Everything fits: replace the contents. The rows go side by side, without gaps.
  if (!texts.Reserve(n2)) return refuse(Text("store image: out of memory"));
  int32_t slots = static_cast<int32_t>(rows);
  if (!EnsureSlots(slots)) return refuse(Text("store image: out of memory"));
  Touch();
  DropIndexes();
  if (live_.data) memset(live_.data, 0, live_.size);
  slotCount_ = 0;
  records.Resize(n1);
  memcpy(records.data, area, n1);
  slotCount_ = slots;
  for (int32_t s = 0; s < slots; ++s) SetLive(s, true);
  SetRowCount(slots);
  texts.Resize(n2);
  if (n2) memcpy(texts.data, textBytes, n2);
  TouchShadow();
  if (n3) memcpy(shadow.data, bitmap, n3);
  copiedCount_ = 0;
  keyChangedCount_ = 0;
  updating_ = false;
  FenceRange(0, slotCount_);
  if (liveCount_ > 0) SpreadAll();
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
    index = store_->FindInsertPosition(values, set, keys);  // writes the key values into the row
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
