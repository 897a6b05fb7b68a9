// The database holders (game, meta and language files, each with its page buffer and interface), the
// engine's small-object pool, and the twenty-four run-time tables with their save images.
#pragma once

#include <cstddef>
#include <cstdint>

#include "database/db.h"

namespace DB {

// ---------------------------------------------------------------------------------------------------
// Small-object pool: 48 size classes of fixed block counts; larger or overflowing requests go to the
// general heap. Blocks of a class are kept 16-byte aligned (the class's stride), whatever its size.

constexpr int32_t kSmallObjClasses = 48;
void* SmallAlloc(size_t size);
void SmallFree(void* p);
// Frees the pool, unless blocks of it are still in use (then it stays, with a message).
void DestroySmallObjAllocator();
// The class a pool block belongs to, -1 for a pointer outside the pool (tests and diagnostics).
int32_t SmallObjClassOf(const void* p);
int32_t SmallObjClassSize(int32_t cls);
int32_t SmallObjClassCount(int32_t cls);

class SmallObjAdapter : public Allocator {
 public:
  void* Alloc(size_t size) override { return SmallAlloc(size); }
  void Free(void* p) override { SmallFree(p); }
};

// A database file read through the platform's file system at priority 100.
class PlatformFileSource : public FileSource {
 public:
  PlatformFileSource() = default;
  ~PlatformFileSource() override;
  PlatformFileSource(const PlatformFileSource&) = delete;
  PlatformFileSource& operator=(const PlatformFileSource&) = delete;
  bool Open(const char* path);
  void Close();
  bool IsOpen() const { return file_ != 0; }
  uint32_t Size() override { return size_; }
  bool Read(uint32_t offset, uint32_t count, void* destination) override;

 private:
  int32_t file_ = 0;
  uint32_t size_ = 0;
};

namespace REDUX {

// One database file: its page buffer and the interface every query starts from.
class Database {
 public:
  Database(const char* path, bool columnCache);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Opens (or re-opens) the file with a buffer of bufferSize bytes (-1: the whole file) in pages of the
  // largest maxPage / 2^k the buffer holds. An interface that exists already keeps its engine and its
  // run-time stores and takes the new buffer. False, with a message, when the file cannot be used.
  bool Open(uint32_t allocFlags, int32_t maxPage, int32_t bufferSize);
  void Close();
  // Points the holder at another file; an open holder takes the new file at once, a closed one opens
  // on it (with the last Open's parameters, or the whole file when it was never opened).
  void SetPath(const char* path);
  // Names the file for the next Open without opening anything.
  void Aim(const char* path);
  Interface* GetInterface() { return interface_; }
  int32_t CountRows(const char* table);
  int32_t CountColumns(const char* table);
  void SetAllocFlags(uint32_t flags) { allocFlags_ = flags; }

  const char* Path() const { return path_; }
  uint32_t AllocFlags() const { return allocFlags_; }
  int32_t BufferSize() const { return bufferSize_; }
  int32_t PageSize() const { return pageSize_; }
  bool IsOpen() const { return interface_ != nullptr; }
  // The page size Open picks for a buffer.
  static int32_t PageSizeFor(int32_t maxPage, int32_t bufferSize);

 private:
  bool OpenFile();
  void FreeBuffer();

  uint8_t* buffer_ = nullptr;
  int32_t bufferSize_ = 0;
  int32_t pageSize_ = 0;
  char path_[512] = {};
  Interface* interface_ = nullptr;
  SmallObjAdapter allocator_;
  uint32_t allocFlags_ = 0;
  PlatformFileSource source_;
  bool columnCache_ = false;
  bool opened_ = false;  // Open was called (SetPath then re-opens)
  uint32_t openFlags_ = 0;
  int32_t openMaxPage_ = 0x80000;
  int32_t openBuffer_ = -1;
};

}  // namespace REDUX

REDUX::Database& GetGameDatabase();
REDUX::Database& GetMetaDatabase();
// The game database's interface; null while the game database is closed.
Interface* GetGameDb();
// The language holder belongs to the text language, which registers it here.
void SetLanguageDatabase(REDUX::Database* holder);
REDUX::Database* GetLanguageDatabase();

// ---------------------------------------------------------------------------------------------------
// Run-time tables

constexpr int32_t kRuntimeTableCount = 24;
struct RuntimeTableDef {
  int32_t database;  // 0 game, 1 language, 2 meta
  const char* name;
  bool fixedCapacity;
  int32_t keptValue;
  bool startsWithFileRows;
  int32_t rowCapacity;
  int32_t textBytes;
  Engine* engine;
  TableStore* store;  // one counted reference
};
const RuntimeTableDef& GetRuntimeTableDef(int32_t index);

void CreateRuntimeTables();
void BindRuntimeTables();
void ResetRuntimeTables();
void ReleaseRuntimeTables();
// Rows of the store of that name; -1 when no run-time table has the name.
int32_t GetRuntimeRowCount(const char* name);
bool IsTeamDataTable(const char* name);

// Save images: the stores' blocks in list order, each in a slot of its SaveSize. The packed form (not
// uncompressed) is the blocks packed whole. Loads check every block before any store changes: a bad
// or short image is refused with a message and every store keeps its rows.
constexpr uint32_t kRuntimeTablesPackedRoom = 430080;
uint32_t GetRuntimeTablesSaveSize(bool exact);
// The bytes written (0 on failure: the buffer is too small, or packing failed).
uint32_t SaveRuntimeTables(uint8_t* buffer, uint32_t size, bool uncompressed);
bool LoadRuntimeTables(const uint8_t* buffer, uint32_t size, bool uncompressed);
uint32_t GetTeamDataSaveSize();
uint32_t SaveTeamData(uint8_t* buffer, uint32_t size);
bool LoadTeamData(const uint8_t* buffer, uint32_t size);

}  // namespace DB
