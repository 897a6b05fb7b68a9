// Database holders: the game, meta and language files, each with its page buffer and interface.
#include "database/holders.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/core/sys.h"
#include "platform/file/filesys.h"
#include "platform/file/lowfile.h"
#include "platform/memory/mem.h"
#include "foundation/system/fileio.h"
#include "foundation/system/string.h"

namespace DB {

namespace {
constexpr int kFilePriority = 100;
}  // namespace

// ---------------------------------------------------------------------------------------------------
// File source

PlatformFileSource::~PlatformFileSource() { Close(); }

bool PlatformFileSource::Open(const char* path) {
  Close();
  int32_t file = 0;
  if (!path || !FILE_open(path, FILEMODE_READ, kFilePriority, &file) || file == 0) return false;
  file_ = file;
  size_ = FILE_handlesize(file, kFilePriority);
  return true;
}

void PlatformFileSource::Close() {
  if (file_) FILE_close(file_, kFilePriority);
  file_ = 0;
  size_ = 0;
}

bool PlatformFileSource::Read(uint32_t offset, uint32_t count, void* destination) {
  if (!file_ || offset >= size_) return false;
  uint32_t n = count < size_ - offset ? count : size_ - offset;
  return FILE_read(file_, offset, destination, n, kFilePriority) == n;
}

// ---------------------------------------------------------------------------------------------------
// Holders

namespace REDUX {

Database::Database(const char* path, bool columnCache) : columnCache_(columnCache) {
  snprintf(path_, sizeof path_, "%s", path ? path : "");
}

Database::~Database() { Close(); }

int32_t Database::PageSizeFor(int32_t maxPage, int32_t bufferSize) {
  int32_t page = maxPage;
  while (page > 1 && bufferSize < page) page /= 2;
  return page;
}

bool Database::OpenFile() {
  source_.Close();
  char resolved[512];
  snprintf(resolved, sizeof resolved, "%s", path_);
  FILEIO_resolvePath(resolved, sizeof resolved);
  if (!source_.Open(resolved)) {
    PRINT_alert("DB::REDUX::Database::Open - cannot open database file %s\n", path_);
    return false;
  }
  if (source_.Size() == 0) {
    PRINT_alert("DB::REDUX::Database::Open - database file %s is empty\n", path_);
    source_.Close();
    return false;
  }
  return true;
}

void Database::FreeBuffer() {
  if (buffer_) MEM_free(buffer_);
  buffer_ = nullptr;
  bufferSize_ = 0;
  pageSize_ = 0;
}

bool Database::Open(uint32_t allocFlags, int32_t maxPage, int32_t bufferSize) {
  opened_ = true;
  openFlags_ = allocFlags;
  openMaxPage_ = maxPage;
  openBuffer_ = bufferSize;
  bool haveFile = OpenFile();
  allocFlags_ = allocFlags;
  // The engine must not read the old buffer once it is gone.
  if (interface_ && interface_->GetEngine()) interface_->GetEngine()->Cache().Drop();
  FreeBuffer();
  if (!haveFile) {
    Close();
    return false;
  }
  if (bufferSize < 0) bufferSize = static_cast<int32_t>(source_.Size());
  int32_t page = PageSizeFor(maxPage, bufferSize);
  // A buffer that holds the whole file reads no pages: a small file needs no small page.
  if (page < 256 && bufferSize >= static_cast<int32_t>(source_.Size()) && maxPage >= 256) page = 256;
  if (page < 256 || bufferSize <= 0) {
    PRINT_alert("DB::REDUX::Database::Open - a buffer of %d bytes holds no page for %s\n", bufferSize, path_);
    Close();
    return false;
  }
  buffer_ = static_cast<uint8_t*>(MEM_alloc("DB::REDUX::Database", bufferSize, allocFlags));
  if (!buffer_) {
    PRINT_alert("DB::REDUX::Database::Open - no memory for a buffer of %d bytes for %s\n", bufferSize, path_);
    Close();
    return false;
  }
  bufferSize_ = bufferSize;
  pageSize_ = page;
  if (interface_) {
    // The engine and its run-time stores stay; only the buffer changes.
    if (interface_->Reconfigure(buffer_, bufferSize_, pageSize_)) return true;
    PRINT_alert("DB::REDUX::Database::Open - %s: %s\n", path_, interface_->Error());
    Close();
    return false;
  }
  void* memory = MEM_alloc("DB::Interface Alloc", sizeof(Interface), 0);
  if (!memory) {
    PRINT_alert("DB::REDUX::Database::Open - no memory for the interface of %s\n", path_);
    Close();
    return false;
  }
  interface_ = new (memory) Interface();
  if (!interface_->Create(&source_, &allocator_, buffer_, bufferSize_, pageSize_, columnCache_)) {
    PRINT_alert("DB::REDUX::Database::Open - %s is not a usable database\n", path_);
    Close();
    return false;
  }
  MakeIndexes();
  return true;
}

void Database::MakeIndexes() {
  // A file without one of the columns is still usable; its queries on that column scan.
  for (int32_t i = 0; i < indexCount_; ++i)
    if (!interface_->CreateIndex(indexTables_[i].c_str(), indexColumns_[i].c_str()))
      PRINT_alert("DB::REDUX::Database::Open - %s: %s\n", path_, interface_->Error());
}

bool Database::IndexColumn(const char* table, const char* column) {
  if (!table || !column) return false;
  int32_t i = 0;
  while (i < indexCount_ && !(indexTables_[i] == table && indexColumns_[i] == column)) ++i;
  if (i == indexCount_) {
    if (indexCount_ == kMaxIndexes) return false;
    indexTables_[i] = table;
    indexColumns_[i] = column;
    ++indexCount_;
  }
  return !interface_ || interface_->CreateIndex(table, column);
}

void Database::Close() {
  source_.Close();
  if (interface_) {
    // Results still held elsewhere keep the engine; they must find no buffer behind it.
    if (Engine* engine = interface_->GetEngine()) {
      engine->Cache().Drop();
      engine->MakeCurrent();
      // The run-time list keeps the stores; they are bound to the next engine of this file.
      for (int slot = 1; slot < kMaxStores; ++slot) engine->DetachStore(slot);
    }
    interface_->~Interface();
    MEM_free(interface_);
    interface_ = nullptr;
  }
  FreeBuffer();
}

void Database::SetPath(const char* path) {
  if (!path) return;
  bool same = System::CompareText(path, path_) == 0;  // names differing only in case name one file
  if (!same) snprintf(path_, sizeof path_, "%s", path);
  if (!interface_) {
    // Closed (or never opened): open on the path with the last parameters, else the whole file.
    if (opened_)
      Open(openFlags_, openMaxPage_, openBuffer_);
    else
      Open(0, 0x80000, -1);
    return;
  }
  if (same) return;
  if (!OpenFile()) {
    Close();
    return;
  }
  if (!interface_->SetSource(&source_)) {
    PRINT_alert("DB::REDUX::Database::SetPath - %s is not a usable database\n", path_);
    Close();
  }
}

void Database::Aim(const char* path) {
  if (!path) return;
  if (interface_) {
    SetPath(path);  // an open engine must take the new file's tables
    return;
  }
  snprintf(path_, sizeof path_, "%s", path);
}

int32_t Database::CountRows(const char* table) { return interface_ ? interface_->Query(table).Count() : 0; }

int32_t Database::CountColumns(const char* table) { return interface_ ? interface_->CountColumns(table) : 0; }

}  // namespace REDUX

namespace {
REDUX::Database* g_language = nullptr;
}  // namespace

// The holders are never destroyed: an exit through the exit list may come after the heaps are gone,
// and DB::CloseAll is where they are closed.
REDUX::Database& GetGameDatabase() {
  static REDUX::Database* game = new REDUX::Database("data/cmn/zevo.db", true);
  return *game;
}

REDUX::Database& GetMetaDatabase() {
  static REDUX::Database* meta = new REDUX::Database("data/cmn/meta.db", false);
  return *meta;
}

Interface* GetGameDb() { return GetGameDatabase().GetInterface(); }

void SetLanguageDatabase(REDUX::Database* holder) { g_language = holder; }
REDUX::Database* GetLanguageDatabase() { return g_language; }

void DeleteWhere(const char* table, const char* column, int32_t value) {
  if (Interface* db = GetGameDb()) db->Query(table).Where(EqualsCondition(column, value)).Delete();
}

void DeleteWhere2(const char* table, const char* column1, int32_t value1, const char* column2, int32_t value2) {
  if (Interface* db = GetGameDb())
    db->Query(table).Where(AndCondition(EqualsCondition(column1, value1), EqualsCondition(column2, value2))).Delete();
}

}  // namespace DB
