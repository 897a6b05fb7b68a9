// The game database: read-only database images (tables of key-sorted records with bit-packed columns,
// found through minimal perfect name hashes), the engine with its page cache, queries with conditions
// and joins, and rows read by column name.
//
// The image is outside data: it is checked against its own size when it is opened, and every read
// afterwards is bounded, so a damaged file gives a clear error and never a stray read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "database/text.h"

namespace DB {

// ---------------------------------------------------------------------------------------------------
// Handles and the image's primitives

constexpr uint32_t kNoRecord = 0xFFFFFFFFu;       // "no record" everywhere; never resolved
constexpr uint32_t kFileHandleLimit = 1u << 25;   // file handles are byte offsets below 32 MB
constexpr uint32_t kRuntimeBits = 0xFE000000u;    // any of these set: a row or text of a run-time store
constexpr uint32_t kRuntimeTextBit = 0x80000000u;
constexpr int kMaxStores = 64;                    // engine slots; slot 0 is the root directory
constexpr int kMaxJoins = 6;
constexpr int kMaxTablesPerRow = 1 + 2 * kMaxJoins;

inline bool IsRuntimeHandle(uint32_t h) { return (h & kRuntimeBits) != 0; }
inline int RuntimeSlot(uint32_t h) { return static_cast<int>((h >> 25) & 63); }

// Hash of a name for the image's name hashes: an index in [0, size). size must be at least 1.
uint32_t HashName(const char* name, uint32_t seed, uint32_t size);
uint32_t HashName(const char* name, size_t length, uint32_t seed, uint32_t size);
// The hash before the final remainder (the image writer searches seeds with it).
uint32_t HashNameRaw(const char* name, size_t length, uint32_t seed);

// Bits a packed column of range max - min (wrapping) occupies: 1 .. 32.
int BitWidth(int32_t v);

enum ColumnType : int32_t {
  kColumnInt = 0,
  kColumnFloat = 1,
  kColumnText = 2,
  kColumnPacked = 3,
  kColumnAbsent = 4,
};

// Where a column lies inside a record.
struct ColumnLocation {
  int32_t byteOffset = -1;
  int32_t bitOffset = -1;
  int32_t width = -1;
  int32_t add = -1;  // min of a packed column
  int32_t max = -1;
  int32_t type = kColumnAbsent;

  bool IsAbsent() const { return type == kColumnAbsent; }
  // Word columns are read as one little-endian 32-bit word; packed ones as a big-endian bit field.
  bool IsPacked() const { return type == kColumnPacked; }
};

// The stored bits of a packed field whose first byte is at p (width 1 .. 32, bit offset 0 .. 7).
uint32_t ReadPackedBits(const uint8_t* p, int bitOffset, int width);
// Writes the low `width` bits of `bits` there, leaving the other bits of those bytes unchanged.
void WritePackedBits(uint8_t* p, int bitOffset, int width, uint32_t bits);
// Bytes a packed field touches.
inline int PackedByteCount(int bitOffset, int width) { return (bitOffset + width + 7) / 8; }

// ---------------------------------------------------------------------------------------------------
// Allocation: every object of the database comes from the current engine's allocator.

class Allocator {
 public:
  virtual ~Allocator() = default;
  virtual void* Alloc(size_t size);  // the base class has no memory
  virtual void Free(void* p);
};

// Allocator over the C heap.
class HeapAllocator : public Allocator {
 public:
  void* Alloc(size_t size) override;
  void Free(void* p) override;
};

// From the current allocator (the process heap when no engine was made current). Each block remembers
// its allocator, so a block freed while another database is current goes back where it came from.
void* Alloc(size_t size);
void Free(void* p);

// ---------------------------------------------------------------------------------------------------
// File sources

class FileSource {
 public:
  virtual ~FileSource() = default;
  virtual uint32_t Size() = 0;
  // Reads min(count, Size() - offset) bytes; false when nothing could be read.
  virtual bool Read(uint32_t offset, uint32_t count, void* destination) = 0;
};

// An image in memory owned by the caller.
class MemorySource : public FileSource {
 public:
  MemorySource(const void* data, size_t size);
  uint32_t Size() override { return size_; }
  bool Read(uint32_t offset, uint32_t count, void* destination) override;

 private:
  const uint8_t* data_;
  uint32_t size_;
};

// A database file read with plain POSIX calls. Until the platform file system is in use, the holders
// open their files through this.
class PosixFileSource : public FileSource {
 public:
  PosixFileSource() = default;
  ~PosixFileSource() override;
  PosixFileSource(const PosixFileSource&) = delete;
  PosixFileSource& operator=(const PosixFileSource&) = delete;
  // Opens the file for reading; false (with a message in *error) when it cannot be opened, is not a
  // regular file or is larger than an image can be.
  bool Open(const char* path, Text* error);
  void Close();
  uint32_t Size() override { return size_; }
  bool Read(uint32_t offset, uint32_t count, void* destination) override;

 private:
  int fd_ = -1;
  uint32_t size_ = 0;
};

// ---------------------------------------------------------------------------------------------------
// Parsed table description (native; built from the image when it is opened)

struct TableInfo {
  uint32_t tableHandle = 0;
  uint32_t headerHandle = 0;
  uint32_t nameHandle = 0;         // table name (text object)
  uint32_t columnHashHandle = 0;   // column-name hash
  uint32_t columnNamesHandle = 0;  // first of nColumns name handles
  int32_t rootIndex = -1;
  int32_t recordCount = 0;
  uint32_t recordSize = 0;
  int32_t nInt = 0, nFloat = 0, nString = 0, nPacked = 0, nColumns = 0;
  ColumnLocation* locations = nullptr;  // nColumns entries
};

class Engine;
class TableStore;
class RangeList;
class Row;
class ColumnCache;

// ---------------------------------------------------------------------------------------------------
// Page cache: maps file handles to memory, either the whole file in one buffer or fixed-size pages
// replaced by least recent use.

class PageCache {
 public:
  PageCache() = default;
  ~PageCache();
  PageCache(const PageCache&) = delete;
  PageCache& operator=(const PageCache&) = delete;

  // Takes a new source/buffer; false (and an unusable cache) when the shape is impossible.
  bool Reset(FileSource* source, uint8_t* buffer, int32_t bufferSize, int32_t pageSize, Text* error);
  void Drop();

  // Address of n bytes at file handle h when they are in the file and lie in one page; null otherwise
  // (out of the file, or a read failure). n must not exceed the page size.
  const uint8_t* Span(uint32_t h, uint32_t n);
  // Any n bytes at h, across pages; false when they are not all inside the file.
  bool Read(uint32_t h, uint32_t n, void* destination);

  uint32_t FileSize() const { return fileSize_; }
  bool WholeFile() const { return wholeFile_; }
  int32_t LoadCount() const { return loadCount_; }
  int32_t PageSize() const { return pageSize_; }
  int32_t BufferSize() const { return bufferSize_; }
  const uint8_t* Buffer() const { return buffer_; }
  uint32_t Clock() const { return clock_; }
  void Tick() { ++clock_; }

 private:
  struct PageEntry {
    uint8_t* address;
    uint32_t lastUse;
  };
  const uint8_t* Resolve(uint32_t h);
  bool LoadPage(uint32_t h);

  FileSource* source_ = nullptr;
  uint8_t* buffer_ = nullptr;
  int32_t bufferSize_ = 0;
  int32_t pageSize_ = 0;
  int32_t pageShift_ = 0;
  uint32_t offsetMask_ = 0;
  int32_t slotCount_ = 0;
  int32_t filePageCount_ = 0;
  PageEntry* pages_ = nullptr;
  uint32_t* slots_ = nullptr;
  uint32_t fileSize_ = 0;
  uint32_t clock_ = 0;
  int32_t loadCount_ = 0;
  bool wholeFile_ = false;
  bool usable_ = false;
};

// ---------------------------------------------------------------------------------------------------
// Run-time table store: the writable copy of a table beside the file (rows in the file's record
// layout, texts, and a bitmap of the file records it has taken over). Updates and inserts build on it.

class FieldSetter;
struct RowKey;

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
  TableStore() = default;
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

// A store made for an engine, not yet attached to its slot.
struct StorePair {
  Engine* engine = nullptr;
  TableStore* store = nullptr;
};

// ---------------------------------------------------------------------------------------------------
// Engine: one open database image.

class Engine {
 public:
  static Engine* Create(FileSource* source, Allocator* allocator, uint8_t* buffer, int32_t bufferSize,
                        int32_t pageSize, bool columnCache, Text* error);
  void AddRef() { ++refs_; }
  void Release();

  static Engine* Current();
  static void SetCurrent(Engine* engine);
  void MakeCurrent() { SetCurrent(this); }

  bool Reconfigure(uint8_t* buffer, int32_t bufferSize, int32_t pageSize, Text* error);
  bool SetSource(FileSource* source, Text* error);

  // Bounded reads of file or run-time handles. Span returns null when the bytes are not all there.
  const uint8_t* Span(uint32_t h, uint32_t n);
  bool Read(uint32_t h, uint32_t n, void* destination);
  uint32_t ReadU32(uint32_t h);  // 0 when unreadable
  // Address of a whole record, or null.
  const uint8_t* Record(uint32_t recordHandle, uint32_t recordSize) { return Span(recordHandle, recordSize); }

  // Tables.
  int32_t TableCount() const { return tableCount_; }
  const TableInfo* Table(int32_t index) const;
  const TableInfo* FindTable(const char* name);
  const TableInfo* FindTable(const char* name, size_t length);
  const TableInfo* TableByHeader(uint32_t headerHandle) const;
  Text TableName(const TableInfo* table);

  // Columns.
  int32_t ColumnIndex(const TableInfo* table, const char* name, size_t length);
  int32_t ColumnIndex(const TableInfo* table, const char* name);
  ColumnLocation Location(const TableInfo* table, const char* name, size_t length);
  ColumnLocation Location(const TableInfo* table, const char* name);
  int32_t ColumnType(const TableInfo* table, const char* name);
  Text ColumnName(const TableInfo* table, int32_t column);
  // The name's bytes in place, when they lie in memory in one piece.
  bool ColumnNameView(const TableInfo* table, int32_t column, const char** bytes, size_t* length);

  // Text objects.
  bool TextEquals(uint32_t textHandle, const char* s, size_t length);
  Text ReadText(uint32_t textHandle);

  // Field reads of a record (absent columns give 0, 0.0 and the empty text).
  int32_t ReadInt(const ColumnLocation& location, uint32_t recordHandle);
  float ReadFloat(const ColumnLocation& location, uint32_t recordHandle);
  Text FieldToString(const ColumnLocation& location, uint32_t recordHandle);
  int32_t ReadKey(uint32_t recordHandle, int32_t key);

  // Stores.
  StorePair CreateTableStore(const char* tableName, int32_t keptValue, int32_t extraRows, int32_t textBytes,
                             bool startEmpty);
  void AttachStore(const StorePair& pair);
  // Attaches a store made on this or an earlier engine to the table of that name (a re-opened file).
  bool BindStore(TableStore* store, const char* tableName);
  void DetachStore(int slot);
  TableStore* StoreInSlot(int slot) const { return slot > 0 && slot < kMaxStores ? slots_[slot] : nullptr; }
  TableStore* StoreFor(const TableInfo* table) const;
  bool IsShadowed(const TableInfo* table, int32_t index) const;

  bool ColumnCacheEnabled() const { return columnCache_; }
  PageCache& Cache() { return cache_; }
  Allocator* GetAllocator() const { return allocator_; }

 private:
  Engine() = default;
  ~Engine();
  bool OpenImage(Text* error);
  bool CheckTable(uint32_t tableHandle, int32_t index, TableInfo* info, uint32_t* lowest, Text* error);
  bool CheckNameHash(uint32_t handle, uint32_t* lowest, Text* error);
  bool CheckText(uint32_t handle, uint32_t* lowest);
  int32_t HashIndex(uint32_t hashHandle, const char* name, size_t length);
  void FreeTables();
  void RetireTables();
  struct Retired {
    TableInfo* tables;
    int32_t count;
    Retired* next;
  };
  Retired* retired_ = nullptr;
  const TableInfo* lastTable_ = nullptr;

  int32_t refs_ = 1;
  Allocator* allocator_ = nullptr;
  FileSource* source_ = nullptr;
  PageCache cache_;
  TableStore* slots_[kMaxStores] = {};
  bool columnCache_ = false;
  TableInfo* tables_ = nullptr;
  int32_t tableCount_ = 0;
  uint32_t tableHashHandle_ = 0;
};

// ---------------------------------------------------------------------------------------------------
// Record ranges: half-open index ranges over a table's records (file table or store rows).

struct KeyProbe {
  int32_t key;
  int32_t value;
};

class RangeList {
 public:
  struct Range {
    int32_t begin;
    int32_t end;
  };

  RangeList();
  ~RangeList();
  RangeList(const RangeList& other);
  RangeList& operator=(const RangeList& other);

  // All records of a file table, or all rows of a store; the empty list when there is neither.
  void InitFromTable(const TableInfo* table);
  void InitFromStore(TableStore* store, const TableInfo* table);
  void InitEmpty();

  int32_t Count() const { return count_; }
  const Range& At(int32_t i) const { return ranges_[i]; }
  int32_t Total() const;
  uint32_t RecordAt(int32_t i) const;
  uint32_t TableHandle() const { return tableHandle_; }
  const TableInfo* Info() const { return info_; }
  bool IsStore() const { return store_ != nullptr; }
  int32_t pinnedKey = -1;

  void NarrowEqual(KeyProbe probe);
  void NarrowLess(KeyProbe probe);
  void NarrowLessEqual(KeyProbe probe);
  void NarrowGreater(KeyProbe probe);
  void NarrowGreaterEqual(KeyProbe probe);
  void NarrowNotEqual(KeyProbe probe);
  // Narrows to the records whose key columns equal the same-named columns of a record of the query's
  // first table. A key column the first table lacks matches nothing.
  void NarrowByJoinKeys(const TableInfo* first, uint32_t firstRecord, ColumnCache* cache);
  // The same with the first table's locations of this table's key columns already found.
  void NarrowByValues(const int32_t* values, int32_t count);
  void Normalize();
  void Union(const RangeList& other);
  void Append(int32_t begin, int32_t end);

  // First index in [lo, hi) whose key k is greater than v (hi when none).
  int32_t KeyUpperBound(int32_t key, int32_t value, int32_t lo, int32_t hi) const;
  int32_t Key(int32_t index, int32_t key) const;

 private:
  void NarrowEach(KeyProbe probe, int mode);
  bool Grow(int32_t needed);
  void SortRanges();
  void Remove(int32_t i);

  static constexpr int32_t kInline = 10;
  int32_t count_ = 0;
  int32_t capacity_ = kInline;
  Range inline_[kInline + 1];
  Range* ranges_;
  uint32_t tableHandle_ = kNoRecord;
  const TableInfo* info_ = nullptr;
  TableStore* store_ = nullptr;
  const uint8_t* base_ = nullptr;  // first record, when the records lie contiguous in memory
  Engine* engine_ = nullptr;       // the engine current when the list was made
  Engine* Owner() const { return engine_ ? engine_ : Engine::Current(); }
};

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

Text IntToText(int32_t v);
Text FloatToText(float x);

// ---------------------------------------------------------------------------------------------------
// Conditions. Objects come from DB::Alloc; Clone gives a deep copy (null when memory ran out).

class Condition {
 public:
  virtual ~Condition() = default;
  // Narrows `list` on one key column where this condition allows; true when it is then fully expressed
  // by the ranges and needs no row test.
  virtual bool Prune(RangeList& list, const char* keyName, size_t keyLength, int32_t key) = 0;
  virtual bool Matches(const Row& row) const = 0;
  virtual Condition* Clone() const = 0;

  static void* operator new(size_t size) noexcept { return Alloc(size); }
  static void operator delete(void* p) { Free(p); }
  // Placement for conditions the caller keeps on the stack.
  static void* operator new(size_t, void* where) noexcept { return where; }
};

class LeafCondition : public Condition {
 public:
  const Text& Column() const { return column_; }

 protected:
  explicit LeafCondition(const char* column) : column_(column) {}
  // True when this leaf may narrow on key column `key` named keyName.
  bool CanPrune(const RangeList& list, const char* keyName, size_t keyLength, int32_t key) const;
  Text column_;
};

#define DB_INT_CONDITION(Class)                                                                \
  class Class : public LeafCondition {                                                         \
   public:                                                                                     \
    Class(const char* column, int32_t value) : LeafCondition(column), value_(value) {}         \
    bool Prune(RangeList& list, const char* keyName, size_t keyLength, int32_t key) override; \
    bool Matches(const Row& row) const override;                                               \
    Condition* Clone() const override { return new Class(*this); }                             \
                                                                                               \
   private:                                                                                    \
    int32_t value_;                                                                            \
  };
DB_INT_CONDITION(EqualsCondition)
DB_INT_CONDITION(NotEqualsCondition)
DB_INT_CONDITION(GreaterCondition)
DB_INT_CONDITION(GreaterEqualCondition)
DB_INT_CONDITION(LessCondition)
DB_INT_CONDITION(LessEqualCondition)
#undef DB_INT_CONDITION

class StringEqualsCondition : public LeafCondition {
 public:
  StringEqualsCondition(const char* column, const char* value) : LeafCondition(column), value_(value) {}
  bool Prune(RangeList&, const char*, size_t, int32_t) override { return false; }
  bool Matches(const Row& row) const override;
  Condition* Clone() const override { return new StringEqualsCondition(*this); }

 private:
  Text value_;
};

class FloatNotEqualsCondition : public LeafCondition {
 public:
  FloatNotEqualsCondition(const char* column, float value) : LeafCondition(column), value_(value) {}
  bool Prune(RangeList&, const char*, size_t, int32_t) override { return false; }
  bool Matches(const Row& row) const override;
  Condition* Clone() const override { return new FloatNotEqualsCondition(*this); }

 private:
  float value_;
};

// And and Or keep clones of the children they are given; either child may be null.
class AndCondition : public Condition {
 public:
  AndCondition(const Condition* first, const Condition* second);
  AndCondition(const Condition& first, const Condition& second) : AndCondition(&first, &second) {}
  AndCondition(const AndCondition& other);
  AndCondition& operator=(const AndCondition&) = delete;
  ~AndCondition() override;
  bool Prune(RangeList& list, const char* keyName, size_t keyLength, int32_t key) override;
  bool Matches(const Row& row) const override;
  Condition* Clone() const override;

 private:
  Condition* first_;
  Condition* second_;
};

class OrCondition : public Condition {
 public:
  OrCondition(const Condition* first, const Condition* second);
  OrCondition(const Condition& first, const Condition& second) : OrCondition(&first, &second) {}
  OrCondition(const OrCondition& other);
  OrCondition& operator=(const OrCondition&) = delete;
  ~OrCondition() override;
  bool Prune(RangeList& list, const char* keyName, size_t keyLength, int32_t key) override;
  bool Matches(const Row& row) const override;
  Condition* Clone() const override;

 private:
  Condition* first_;
  Condition* second_;
};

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

class RowInserter;

// An insert begun on a database with a key; Into names the table.
class InsertContext {
 public:
  // Holds a reference on the engine, so the insert stays safe if the interface goes first.
  InsertContext(Engine* engine, const RowKey& key);
  InsertContext(const InsertContext& other);
  InsertContext& operator=(const InsertContext&) = delete;
  ~InsertContext();
  RowInserter Into(const char* tableName);
  bool Done() const { return done_; }

 private:
  Engine* engine_;
  RowKey key_;
  bool done_ = false;
};

// Inserts one row into a table's run-time store: the key values go into the integer key columns and
// the setters are applied to the new row. Finish inserts a row without setters when Set was not called.
class RowInserter {
 public:
  RowInserter(Engine* engine, const RowKey& key, const char* tableName);
  RowInserter(const RowInserter& other);
  RowInserter& operator=(const RowInserter&) = delete;
  ~RowInserter();
  bool Set(const FieldSetter& s1 = EmptyFieldSetter::ForInsert(), const FieldSetter& s2 = EmptyFieldSetter::ForInsert(),
           const FieldSetter& s3 = EmptyFieldSetter::ForInsert(), const FieldSetter& s4 = EmptyFieldSetter::ForInsert(),
           const FieldSetter& s5 = EmptyFieldSetter::ForInsert(), const FieldSetter& s6 = EmptyFieldSetter::ForInsert(),
           const FieldSetter& s7 = EmptyFieldSetter::ForInsert(), const FieldSetter& s8 = EmptyFieldSetter::ForInsert(),
           const FieldSetter& s9 = EmptyFieldSetter::ForInsert(), const FieldSetter& s10 = EmptyFieldSetter::ForInsert());
  bool Finish();
  bool Done() const { return done_; }
  // Run-time row handle of the row inserted by Set, no record when none was.
  uint32_t InsertedRow() const { return inserted_; }

 private:
  Engine* engine_;
  RowKey key_;
  uint32_t headerHandle_ = kNoRecord;
  TableStore* store_ = nullptr;  // not counted: the engine's slot holds it
  bool done_ = false;
  uint32_t inserted_ = kNoRecord;
};

// ---------------------------------------------------------------------------------------------------
// Results

class ResultIterator;

class ResultSet {
 public:
  void AddRef() { ++refs_; }
  void Release();

  int32_t GetNumRows() const { return tablesPerRow_ ? count_ / tablesPerRow_ : 0; }
  Row GetRow(int32_t i) const;
  int32_t TablesPerRow() const { return tablesPerRow_; }
  const uint32_t* Records() const { return records_; }

  struct SortKey {
    const char* name;  // null: takes no part
    int32_t weight;    // 1 ascending, -1 descending
  };
  void Sort(const SortKey* keys, int32_t keyCount);
  void SortBy(const char* name1, const char* name2 = nullptr, const char* name3 = nullptr,
              const char* name4 = nullptr, const char* name5 = nullptr);

  ResultIterator Begin() const;
  ResultIterator End() const;

 private:
  friend class Query;
  friend class QueryHandle;
  ResultSet() = default;
  ~ResultSet();
  bool AppendRow(const uint32_t* handles);

  int32_t refs_ = 1;
  int32_t tablesPerRow_ = 0;
  uint32_t headers_[kMaxTablesPerRow];
  const TableInfo* infos_[kMaxTablesPerRow] = {};
  uint32_t* records_ = nullptr;
  uint32_t inlineRecords_[16];  // small results need no block of their own
  int32_t count_ = 0;  // record handles held
  int32_t capacity_ = 0;
  ColumnCache* cache_ = nullptr;
  Engine* engine_ = nullptr;
  bool failed_ = false;
};

class ResultIterator {
 public:
  ResultIterator(const ResultSet* set, const uint32_t* position);
  const Row& operator*() const { return row_; }
  const Row* operator->() const { return &row_; }
  ResultIterator& operator++();
  ResultIterator& operator--();
  bool operator==(const ResultIterator& o) const { return current_ == o.current_; }
  bool operator!=(const ResultIterator& o) const { return current_ != o.current_; }

 private:
  Row row_;
  const ResultSet* set_;
  const uint32_t* current_;
  const uint32_t* first_;
  const uint32_t* end_;
};

// Owns one reference on a result set.
class ResultSetHandle {
 public:
  ResultSetHandle() = default;
  explicit ResultSetHandle(ResultSet* set) : set_(set) {}
  ResultSetHandle(const ResultSetHandle& o) : set_(o.set_) { if (set_) set_->AddRef(); }
  ResultSetHandle& operator=(const ResultSetHandle& o);
  ~ResultSetHandle() { if (set_) set_->Release(); }
  ResultSet* operator->() const { return set_; }
  ResultSet* Get() const { return set_; }
  explicit operator bool() const { return set_ != nullptr; }
  int32_t GetNumRows() const { return set_ ? set_->GetNumRows() : 0; }
  ResultIterator Begin() const;
  ResultIterator End() const;
  ResultIterator begin() const { return Begin(); }
  ResultIterator end() const { return End(); }

 private:
  ResultSet* set_ = nullptr;
};

// ---------------------------------------------------------------------------------------------------
// Queries

class Query {
 public:
  void AddRef() { ++refs_; }
  void Release();

 private:
  friend class QueryHandle;
  friend class Interface;
  Query() = default;
  ~Query();
  // The tables of the query; false when the first table does not exist.
  bool Resolve(const TableInfo** infos, uint32_t* headers, int32_t* tableCount);
  bool Update(FieldSetter* const* setters, int32_t count);
  void Delete();
  template <typename Action>
  void Enumerate(const TableInfo* const* infos, int32_t tableCount, Action&& action);

  int32_t refs_ = 1;
  Engine* engine_ = nullptr;
  Condition* condition_ = nullptr;
  int32_t rowLimit_ = -1;
  Text table_;
  Text inner_[kMaxJoins];
  int32_t innerCount_ = 0;
  Text optional_[kMaxJoins];
  int32_t optionalCount_ = 0;
  ColumnCache* cache_ = nullptr;
};

// Owns one reference on a query; every call returns the handle again so calls chain.
class QueryHandle {
 public:
  QueryHandle() = default;
  explicit QueryHandle(Query* q) : q_(q) {}
  QueryHandle(const QueryHandle& o) : q_(o.q_) { if (q_) q_->AddRef(); }
  QueryHandle& operator=(const QueryHandle& o);
  ~QueryHandle() { if (q_) q_->Release(); }
  explicit operator bool() const { return q_ != nullptr; }

  QueryHandle& Join(const char* n1, const char* n2 = nullptr, const char* n3 = nullptr,
                    const char* n4 = nullptr, const char* n5 = nullptr, const char* n6 = nullptr);
  QueryHandle& JoinOptional(const char* n1, const char* n2 = nullptr, const char* n3 = nullptr,
                            const char* n4 = nullptr, const char* n5 = nullptr, const char* n6 = nullptr);
  QueryHandle& Where(const Condition& condition);
  ResultSetHandle Execute();
  int32_t Count();
  // Assigns the setters to every matching row (file records are copied into their store first);
  // arguments equal to the empty setter are skipped. Always true.
  bool Update(const FieldSetter& s1 = EmptyFieldSetter::ForUpdate(), const FieldSetter& s2 = EmptyFieldSetter::ForUpdate(),
              const FieldSetter& s3 = EmptyFieldSetter::ForUpdate(), const FieldSetter& s4 = EmptyFieldSetter::ForUpdate(),
              const FieldSetter& s5 = EmptyFieldSetter::ForUpdate(), const FieldSetter& s6 = EmptyFieldSetter::ForUpdate(),
              const FieldSetter& s7 = EmptyFieldSetter::ForUpdate(), const FieldSetter& s8 = EmptyFieldSetter::ForUpdate(),
              const FieldSetter& s9 = EmptyFieldSetter::ForUpdate(), const FieldSetter& s10 = EmptyFieldSetter::ForUpdate());
  // Deletes every matching row of the first table: store rows go, file records are hidden.
  void Delete();

  // Columns of the first table (all kinds), its packed columns and their names.
  int32_t ColumnCount();
  int32_t PackedColumnCount();
  Text PackedColumnName(int32_t k);

 private:
  Query* q_ = nullptr;
};

// ---------------------------------------------------------------------------------------------------
// Interface: the caller's handle on an engine (one reference).

class Interface {
 public:
  Interface() = default;
  ~Interface() { Release(); }
  Interface(const Interface& o) : engine_(o.engine_) { if (engine_) engine_->AddRef(); }
  Interface& operator=(const Interface& o);

  // Opens an image from a source. The buffer (bufferSize bytes, owned by the caller) holds the whole
  // file or pages of pageSize bytes (a power of two of at least 256). The source and buffer must
  // outlive the interface. False, with a message in Error(), when the image is refused.
  bool Create(FileSource* source, Allocator* allocator, uint8_t* buffer, int32_t bufferSize, int32_t pageSize,
              bool columnCache);
  void Release();
  bool IsOpen() const { return engine_ != nullptr; }
  const char* Error() const { return error_.c_str(); }
  Engine* GetEngine() const { return engine_; }

  bool Reconfigure(uint8_t* buffer, int32_t bufferSize, int32_t pageSize);
  bool SetSource(FileSource* source);
  QueryHandle Query(const char* tableName);
  TableStore* GetTableStore(const char* tableName);  // one more reference, or null
  InsertContext BeginInsert(const RowKey& key) { return InsertContext(engine_, key); }
  void AttachStore(const StorePair& pair);
  int32_t CountColumns(const char* tableName);

 private:
  Engine* engine_ = nullptr;
  Text error_;
};

// Deletes on the game database: every row of a table whose column equals the value (and, for the second
// form, whose second column equals the second value).
void DeleteWhere(const char* table, const char* column, int32_t value);
void DeleteWhere2(const char* table, const char* column1, int32_t value1, const char* column2, int32_t value2);

}  // namespace DB
