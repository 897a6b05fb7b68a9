// The index of one column of a run-time table store: for every row, its column's value (a text's hash
// for a text column) with the row's key columns, kept in order in small blocks, so that a change of
// one row changes one or two entries and never moves the rest.
//
// Entries name rows by their keys, not by their slots: rows move between slots when others are
// inserted, and their keys do not. A look-up therefore finds the key values of the rows that hold a
// value and the store finds those rows by key; a key shared by several rows brings all of them, and
// the caller's row test keeps the ones that hold the value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "database/types.h"

namespace DB {

class TableStore;

// A sorted multiset of entries of a fixed number of 32-bit words, compared word by word as signed
// numbers, in blocks of at most kBlockEntries.
class EntryBlocks {
 public:
  static constexpr int32_t kBlockEntries = 256;
  explicit EntryBlocks(int32_t width) : width_(width) {}
  ~EntryBlocks();
  EntryBlocks(const EntryBlocks&) = delete;
  EntryBlocks& operator=(const EntryBlocks&) = delete;

  // Takes sorted entries (count of them) as the whole contents; false when memory ran out (the
  // contents are then empty).
  bool Assign(const int32_t* sorted, int32_t count);
  bool Insert(const int32_t* entry);
  // Takes out one entry equal to `entry`; false when there is none.
  bool Erase(const int32_t* entry);
  void Clear();
  int32_t Count() const { return count_; }

  // A place among the entries: block and entry within it.
  struct Place {
    int32_t block;
    int32_t entry;
  };
  // The first entry whose first word is not below `key`.
  Place LowerBound(int32_t key) const;
  // The entry at a place, null past the last; Advance moves to the next one.
  const int32_t* At(Place place) const;
  void Advance(Place* place) const;

 private:
  struct Block {
    int32_t count;
    int32_t words[1];  // width_ x kBlockEntries
  };
  Block* NewBlock();
  int32_t Compare(const int32_t* a, const int32_t* b) const;
  // The block an entry belongs in (the last whose first entry is not above it), 0 when none is.
  int32_t BlockFor(const int32_t* entry) const;
  bool InsertBlock(int32_t at, Block* block);
  void RemoveBlock(int32_t at);

  int32_t width_;
  Block** blocks_ = nullptr;
  int32_t blockCount_ = 0;
  int32_t blockCapacity_ = 0;
  int32_t count_ = 0;
};

class StoreIndex {
 public:
  // Key columns an entry carries (a longer key is cut there: the rows of the longer keys are then
  // found among those of the shorter one).
  static constexpr int32_t kMaxKeys = 3;

  // An index of column `column` of the table over the store's rows; null when the column holds no
  // integers or texts, or memory ran out.
  static StoreIndex* Create(TableStore* store, const TableInfo* table, int32_t column);
  void Destroy();

  int32_t Column() const { return column_; }
  bool IsText() const { return location_.type == kColumnText; }
  // True when a setter writing at that location changes the indexed column.
  bool Covers(const ColumnLocation& location) const;
  // Entries of the row in a slot, before a change of it and after.
  bool Add(const uint8_t* row);
  void Remove(const uint8_t* row);
  bool Failed() const { return failed_; }

  // The distinct key values of the rows whose column holds `key` (a value, or the hash of a text),
  // in key order: Begin, then Next until it gives false.
  struct Cursor {
    EntryBlocks::Place place;
    int32_t key;
    int32_t last[kMaxKeys];
    bool started;
  };
  Cursor Begin(int32_t key) const;
  bool Next(Cursor* cursor, const int32_t** keys) const;
  int32_t KeyCount() const { return keys_; }

  StoreIndex* next = nullptr;

 private:
  StoreIndex(TableStore* store, int32_t column, const ColumnLocation& location, int32_t keys)
      : store_(store), column_(column), location_(location), keys_(keys), entries_(1 + keys) {}
  ~StoreIndex() = default;
  void EntryOf(const uint8_t* row, int32_t* entry) const;

  TableStore* store_;
  int32_t column_;
  ColumnLocation location_;
  int32_t keys_;
  EntryBlocks entries_;
  bool failed_ = false;
};

// The 32-bit hash that text indexes keep for a text (its bytes, whatever they are).
uint32_t TextKey(const char* bytes, size_t length);

}  // namespace DB
