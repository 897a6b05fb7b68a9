// One open database image: the page cache that maps its file handles to memory, and the engine that
// checks the image when it opens, finds tables and columns by name and reads fields of records.
//
// The image is outside data: it is checked against its own size when it is opened, and every read
// afterwards is bounded, so a damaged file gives a clear error and never a stray read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "database/text.h"
#include "database/types.h"

namespace DB {

class Engine;
class FileSource;
class TableStore;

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

// An in-memory index of one integer, packed or text column of a file table: the table's record
// indices grouped by the column's value (a text's TextKey hash), ascending within a value. The arrays
// are made when a query first needs them (a table whose records a store took over never does). The
// file itself is not changed; the index follows its names when the engine is given another file. The
// rows of the table's run-time store have an index of their own, kept by the store (StoreIndex).
struct ValueIndex {
  Text tableName;
  Text columnName;
  const TableInfo* table = nullptr;
  int32_t column = -1;
  bool text = false;
  bool built = false;
  int32_t count = 0;
  bool dense = false;
  int32_t min = 0;
  int32_t max = -1;
  int32_t* starts = nullptr;  // dense: the rows of value v are rows[starts[v - min] .. starts[v - min + 1])
  int32_t* values = nullptr;  // sparse: values[i] is the value of rows[i], ascending
  int32_t* rows = nullptr;
  ValueIndex* next = nullptr;
  bool IsText() const { return text; }
  // The rows holding `value`: rows[*begin .. *end).
  void Find(int32_t value, int32_t* begin, int32_t* end) const;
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
  // Where each value of key column 0 starts among a table's records (TableInfo::keyStarts), made on
  // first use; null when the table has none.
  const int32_t* FileKeyStarts(const TableInfo* table, int32_t* keyMin, int32_t* keyMax);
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

  // Indexes of non-key columns (made on request, kept until the engine goes).
  bool CreateIndex(const char* tableName, const char* columnName, Text* error);
  ValueIndex* FindIndex(const TableInfo* table, const char* columnName, size_t length);
  // Makes the arrays of an index of the file's records when they are not made yet; false when they
  // cannot be (out of memory: the query scans instead).
  bool EnsureIndexBuilt(ValueIndex* index);
  bool HasIndexes() const { return indexes_ != nullptr; }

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
  // Fills a table's key starts from its records in order.
  class KeyStartsBuilder {
   public:
    KeyStartsBuilder(Engine* engine, TableInfo* info);
    void Add(int32_t index, uint32_t record);
    void Finish();

   private:
    Engine* engine_;
    TableInfo* info_;
    int32_t* starts_ = nullptr;
    int64_t span_ = 0;
    int64_t next_ = 0;  // the next value whose start is not yet known
  };
  // Finds the table and column of an index by its names (the arrays are made later).
  bool ResolveIndex(ValueIndex* index, Text* error);
  void FreeIndexData(ValueIndex* index);
  void FreeIndexes();
  ValueIndex* indexes_ = nullptr;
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

}  // namespace DB
