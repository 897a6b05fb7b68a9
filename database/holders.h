// The database holders: the game, meta and language files, each with its page buffer and interface.
#pragma once

#include <cstddef>
#include <cstdint>

#include "database/query.h"
#include "database/smallobj.h"
#include "database/source.h"

namespace DB {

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
  // Asks for an in-memory index of an integer column of a table, made whenever the file is opened (at
  // once when it is open): equalities on that column then find their rows without a scan. False when
  // kMaxIndexes are asked for already, or when the open file has no such column (the request stays
  // for the next file).
  static constexpr int32_t kMaxIndexes = 8;
  bool IndexColumn(const char* table, const char* column);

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
  void MakeIndexes();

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
  Text indexTables_[kMaxIndexes];
  Text indexColumns_[kMaxIndexes];
  int32_t indexCount_ = 0;
};

}  // namespace REDUX

REDUX::Database& GetGameDatabase();
REDUX::Database& GetMetaDatabase();
// The game database's interface; null while the game database is closed.
Interface* GetGameDb();
// The language holder belongs to the text language, which registers it here.
void SetLanguageDatabase(REDUX::Database* holder);
REDUX::Database* GetLanguageDatabase();

}  // namespace DB
