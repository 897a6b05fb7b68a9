// Run-time table stores: the writable copy of a table beside the read-only image, with its save image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "database/text.h"
#include "database/types.h"

namespace DB {

class Engine;
class FieldSetter;

// The run-time table store: the writable copy of a table beside the file (rows in the file's record
// layout, texts, and a bitmap of the file records it has taken over). Updates and inserts build on it.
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

  int32_t RowCount() const;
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

  // Run-time handle and address of a store row (no record / null outside the rows).
  uint32_t RowHandle(int32_t index) const;
  uint8_t* RowAddress(int32_t index);
  // Row index of a run-time row handle of this store, -1 when it is not one.
  int32_t RowIndexOf(uint32_t rowHandle) const;

  // Opens a zero-filled row at the position of the key (before rows with equal keys) and counts it.
  // Key columns whose flag is clear get automatic values from the last file record and the last row.
  // keyValues/keySet hold one entry per integer column of the table (keyCount of them).
  int32_t FindInsertPosition(int32_t* keyValues, bool* keySet, int32_t keyCount);
  // Copy-on-write of file record `fileIndex` during an update: the record is shadowed and copied into
  // its key position, flagged as copied. The new row's index, or -1 when the store is full.
  int32_t InsertFileRow(int32_t fileIndex);
  // One column assignment to a store row. Texts go to the text buffer; a text that does not fit a
  // store that may not grow is skipped.
  void ApplySetter(uint32_t rowHandle, FieldSetter* setter);
  void DeleteRow(int32_t index);
  void RemoveText(uint32_t textHandle);
  // Moves rows back into key order after key columns were assigned (stable; nothing moves when they
  // are in order already).
  void RestoreKeyOrder();
  // Moves one row to its key position among the others (before equal keys); its new index.
  int32_t RepositionRow(int32_t index);
  bool IsKeyColumnSetter(const FieldSetter* setter) const;

  // Row flags exist during an update: 1 = the row was copied from the file by this update.
  bool PrepareUpdate();
  void FinishUpdate();
  bool RowCopiedThisUpdate(int32_t index) const;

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
  // Where each value of key column 0 starts among the rows (see TableInfo::keyStarts), or null. It is
  // made once enough searches have met the rows unchanged to pay for it, so a run of changes each
  // followed by a search costs no more than the binary searches did.
  const int32_t* KeyStarts(int32_t* keyMin, int32_t* keyMax) const;

  Bytes records;  // row count, header handle, then the rows
  Bytes texts;    // text objects {16-bit length, bytes}, each at a multiple of 4
  Bytes shadow;   // one bit per file record, least significant first
  Bytes rowFlags; // during an update: one byte per row
  int32_t fileRecordCount = 0;
  uint32_t recordSize = 0;
  int32_t keptValue = 0;
  bool growable = false;
  bool startEmpty = false;

 private:
  friend class Engine;
  TableStore() { Touch(); }
  void Touch();
  void TouchShadow();
  uint32_t stamp_ = 0;
  uint32_t shadowStamp_ = 0;  // moves with every change of the bitmap
  mutable uint32_t hidesAllStamp_ = 0;
  mutable bool hidesAll_ = false;
  mutable int32_t* keyStarts_ = nullptr;
  mutable uint32_t keyStartsStamp_ = 0;  // the rows the table (or the decision not to make one) is for
  mutable int32_t keySearches_ = 0;      // searches since the rows last changed
  mutable int32_t keyMin_ = 0;
  mutable int32_t keyMax_ = -1;
  ~TableStore();
  const TableInfo* Info() const;
  void SetRowCount(int32_t rows);
  int32_t CompareRowToKey(int32_t index, const int32_t* keyValues, int32_t keyCount) const;
  int32_t LowerBound(const int32_t* keyValues, int32_t keyCount, int32_t skip) const;
  bool KeysInOrder(int32_t a, int32_t b) const;
  int32_t refs_ = 1;
  Engine* engine_ = nullptr;
  uint32_t headerHandle_ = 0;
  uint32_t tableHandle_ = 0;
  bool keysTouched_ = false;
  bool needsFileRows_ = false;  // reset while detached from any engine: copy the file rows on binding
};

}  // namespace DB
