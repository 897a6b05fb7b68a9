// Run-time table stores: the writable copy of a table beside the read-only image, with its save image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "database/text.h"
#include "database/types.h"

namespace DB {

class Engine;
class FieldSetter;
class StoreIndex;

// The run-time table store: the writable copy of a table beside the file (rows in the file's record
// layout, texts, and a bitmap of the file records it has taken over). Updates and inserts build on it.
//
// The rows lie in key order in slots of the record buffer, with gaps between them: a slot whose row
// was deleted or moved away, or one a redistribution left free. A gap keeps key columns that lie
// between those of its neighbours, so binary searches over the slots need not know about gaps; every
// walk over rows skips them (IsRow). An insert moves rows only as far as the nearest gap, and a row
// whose key changed moves by itself into a gap at its new place, so no write moves every later row.
// The save image holds the rows without gaps, exactly as a store without them would write it.
class TableStore {
 public:
  // A growable byte buffer from the database allocator, with a zero byte kept after the used bytes.
  struct Bytes {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    uint32_t capacity = 0;
    bool Reserve(uint32_t bytes);
    bool Resize(uint32_t bytes);
    // Room for `bytes`, growing past the capacity to max(bytes, 1 + 2.5 x capacity).
    bool Grow(uint32_t bytes);
    void Release();
  };

  // Version word of a saved store image.
  static constexpr uint32_t kImageVersion = 4;

  void AddRef() { ++refs_; }
  void Release();

  // Rows of the store (gaps not counted).
  int32_t RowCount() const { return liveCount_; }
  // Slots in use, rows and gaps: row handles and range lists count in slots.
  int32_t SlotCount() const { return slotCount_; }
  // True when the slot holds a row (not a gap).
  bool IsRow(int32_t slot) const {
    return slot >= 0 && slot < slotCount_ && ((live_.data[slot >> 3] >> (slot & 7)) & 1);
  }
  // The rows in key order: the first row's slot, the next one after a slot, -1 past the last.
  int32_t FirstRow() const { return NextRow(-1); }
  int32_t NextRow(int32_t slot) const;
  int32_t PreviousRow(int32_t slot) const;

  uint32_t HeaderHandle() const { return headerHandle_; }
  uint32_t TableHandle() const { return tableHandle_; }
  int32_t TableIndex() const { return static_cast<int32_t>(tableHandle_ >> 25) - 1; }
  bool IsShadowed(int32_t fileIndex) const;
  void SetShadowed(int32_t fileIndex);
  // True when every file record of the table is taken over: the file then adds nothing to a query.
  bool HidesAllFileRecords() const;
  // Copies every file record of the table not yet taken over; the records become shadowed.
  bool LoadFileRows();
  // Back to the state at creation: no texts, no rows, bitmap clear, then the file's rows again unless
  // the store starts empty.
  void Reset();
  // Rows the record buffer can hold (its capacity, not its use).
  int32_t RowCapacity() const;
  bool HasRoom(int32_t rows) const;

  // Run-time handle and address of the row in a slot (no record / null for a gap or outside).
  uint32_t RowHandle(int32_t slot) const;
  uint8_t* RowAddress(int32_t slot);
  // Slot of a run-time row handle of this store, -1 when it is not one of its rows.
  int32_t RowIndexOf(uint32_t rowHandle) const;

  // Opens a row at the position of the key (before rows with equal keys), with the key columns set
  // and every other byte zero, and counts it. Key columns whose flag is clear get automatic values
  // from the last file record and the last row. keyValues/keySet hold one entry per integer column of
  // the table (keyCount of them). The new row's slot, or -1 when the store is full.
  int32_t FindInsertPosition(int32_t* keyValues, bool* keySet, int32_t keyCount);
  // Copy-on-write of file record `fileIndex` during an update: the record is shadowed and copied into
  // its key position, flagged as copied. The new row's slot, or -1 when the store is full. Rows move
  // by one slot at most to make room; Follow tells where a row held before the copy went.
  int32_t InsertFileRow(int32_t fileIndex);
  // Where the row that was in `slot` before the last InsertFileRow lies now, and that move itself:
  // the slots [*first, *end) moved by *shift (0 when nothing moved).
  int32_t Follow(int32_t slot) const;
  void LastMove(int32_t* first, int32_t* end, int32_t* shift) const {
    *first = moveFirst_;
    *end = moveEnd_;
    *shift = moveShift_;
  }
  // One column assignment to a store row. Texts go to the text buffer; a text that does not fit a
  // store that may not grow is skipped.
  void ApplySetter(uint32_t rowHandle, FieldSetter* setter);
  // Deletes the row of a slot: its texts are given back and the slot becomes a gap. No other row
  // moves.
  void DeleteRow(int32_t slot);
  void RemoveText(uint32_t textHandle);
  // Moves the rows whose key columns were assigned since the last call back into key order, one row
  // at a time (nothing moves for a row still in order).
  void RestoreKeyOrder();
  // Moves one row to its key position among the others (before equal keys); its new slot.
  int32_t RepositionRow(int32_t slot);
  bool IsKeyColumnSetter(const FieldSetter* setter) const;

  // During an update the store notes the rows it copied from the file, so that an update does not
  // assign a row twice; nothing proportional to the table is made.
  bool PrepareUpdate();
  void FinishUpdate();
  bool RowCopiedThisUpdate(int32_t slot) const;

  // Save image: version 4, table index, the record buffer, the texts and the bitmap, each size-prefixed
  // and padded to 4 bytes. SaveSize is the largest image (from the capacities), a multiple of 4.
  uint32_t SaveSize() const;
  // Writes the image at out (room bytes, padding and the unused tail of the slot zeroed); the bytes
  // written, 0 when room is less than SaveSize().
  uint32_t Save(uint8_t* out, uint32_t room) const;
  enum LoadResult {
    kLoaded,        // contents replaced
    kOtherStore,    // another version or another table: the store is unchanged
    kReset,         // another bitmap size (the database file changed): the store was reset
    kBadImage,      // refused: sizes, counts or contents do not fit; the store is unchanged
  };
  // Reads an image of at most `length` bytes. Everything is checked before anything is replaced; with
  // apply false only the checks run (and nothing is reset).
  LoadResult Load(const uint8_t* image, uint32_t length, Text* error, bool apply = true);

  // Changes with every change of the rows (and differs between stores): what is worked out from the
  // rows, such as an index of a column, is made again when it moves.
  uint32_t Stamp() const { return stamp_; }
  // The index of one integer, packed or text column of the store's rows, made on first use and kept
  // up to date by every change from then on; null when the column cannot have one (or memory ran out).
  StoreIndex* IndexFor(int32_t column);
  // The slots of the rows whose key columns equal `keys` (keyCount of them, a prefix of the key):
  // [*first, *end), gaps included.
  void KeyRange(const int32_t* keys, int32_t keyCount, int32_t* first, int32_t* end) const;
  // Integer columns of the table that order the rows (0 when the store has no table).
  int32_t KeyCount() const;
  // Slots around those whose key column 0 holds v: every slot before *lo holds a smaller value there
  // and every slot from *hi on a larger one. Found from the keys of every 32nd slot, kept beside the
  // rows (a few kilobytes even for large stores), and checked against the rows: the whole store when
  // they do not agree.
  void Key0Window(int32_t v, int32_t* lo, int32_t* hi) const;

  Bytes records;  // row count, header handle, then the slots
  Bytes texts;    // text objects {16-bit length, bytes}, each at a multiple of 4
  Bytes shadow;   // one bit per file record, least significant first
  int32_t fileRecordCount = 0;
  uint32_t recordSize = 0;
  int32_t keptValue = 0;
  bool growable = false;
  bool startEmpty = false;

 private:
  friend class Engine;
  friend class StoreIndex;  // reads the texts of rows through the store's engine
  TableStore() { Touch(); }
  ~TableStore();
  void Touch();
  void TouchShadow();
  const TableInfo* Info() const;
  void ForgetTable() { info_ = nullptr; }
  uint8_t* Slot(int32_t slot) { return records.data + 8 + static_cast<size_t>(slot) * recordSize; }
  const uint8_t* Slot(int32_t slot) const { return records.data + 8 + static_cast<size_t>(slot) * recordSize; }
  void SetLive(int32_t slot, bool live);
  void SetSlotCount(int32_t slots);
  void SetRowCount(int32_t rows);
  bool EnsureSlots(int32_t slots);
  int32_t CompareSlotToKey(int32_t slot, const int32_t* keyValues, int32_t keyCount) const;
  int32_t LowerBound(const int32_t* keyValues, int32_t keyCount) const;
  // Opens an empty slot for a row at key position `at` (the first slot whose keys are not below the
  // row's), moving rows towards the nearest gap when one lies within `reach` slots; -1 otherwise.
  int32_t OpenSlot(int32_t at, int32_t reach);
  // Spreads out the rows of the smallest stretch around `at` with room to spare (all of them, with
  // more slots from the capacity, when none has); false when the store is full.
  bool Spread(int32_t at);
  // Slots for spreading all the rows out, and the spreading itself (false when the store is full).
  int32_t WholeSlots() const;
  bool SpreadAll();
  void SpreadWindow(int32_t lo, int32_t hi);
  // Makes gaps of the slots given (ascending) with key columns from their nearest other slots.
  void MakeGaps(const int32_t* slots, int32_t count);
  void TrimTrailingGaps();
  // Opens a zero-filled row at the key's position. Without spread rows move one slot at most, so
  // that Follow can tell where they went.
  int32_t OpenRow(const int32_t* keyValues, int32_t keyCount, bool spread);
  // Takes the rows of the slots given (ascending) out of their places and puts each back at its key
  // position; the slot each went to is written back.
  void Reposition(int32_t* slots, int32_t count);
  // Index entries of one row, taken out before a change and put back after it.
  void Unindex(int32_t slot);
  void Reindex(int32_t slot);
  void DropIndexes();
  void NoteKeyChange(int32_t slot);
  // Brings the kept keys of the 32nd slots in [lo, hi) up to date after their keys changed or moved.
  void FenceRange(int32_t lo, int32_t hi);
  // Moves the notes of copied and re-keyed rows along with the rows the last OpenSlot moved.
  void FollowNotes();

  uint32_t stamp_ = 0;
  uint32_t shadowStamp_ = 0;  // moves with every change of the bitmap
  mutable uint32_t hidesAllStamp_ = 0;
  mutable bool hidesAll_ = false;
  mutable const TableInfo* info_ = nullptr;
  Bytes live_;             // one bit per slot of the capacity: the slot holds a row
  Bytes fences_;           // key column 0 of every 32nd slot
  int32_t slotCount_ = 0;
  int32_t liveCount_ = 0;
  // The last move of InsertFileRow: the slots [moveFirst_, moveEnd_) moved by moveShift_.
  int32_t moveFirst_ = 0;
  int32_t moveEnd_ = 0;
  int32_t moveShift_ = 0;
  // During an update: the rows copied from the file, ascending; and always, the rows whose key columns
  // were assigned and may lie out of order.
  bool updating_ = false;
  int32_t* copied_ = nullptr;
  int32_t copiedCount_ = 0;
  int32_t copiedCapacity_ = 0;
  int32_t* keyChanged_ = nullptr;
  int32_t keyChangedCount_ = 0;
  int32_t keyChangedCapacity_ = 0;
  StoreIndex* indexes_ = nullptr;
  int32_t refs_ = 1;
  Engine* engine_ = nullptr;
  uint32_t headerHandle_ = 0;
  uint32_t tableHandle_ = 0;
  bool needsFileRows_ = false;  // reset while detached from any engine: copy the file rows on binding
};

}  // namespace DB
