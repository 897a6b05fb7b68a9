// Database holders, the small-object pool and the run-time tables with their save images.
#include "database/holders.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/core/sys.h"
#include "platform/file/filesys.h"
#include "platform/file/lowfile.h"
#include "platform/file/lz.h"
#include "platform/memory/mem.h"
#include "foundation/system/fileio.h"
#include "foundation/system/string.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define DB_POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define DB_POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define DB_POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define DB_POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#endif
#endif
#ifndef DB_POOL_POISON
#define DB_POOL_POISON(p, n) ((void)(p), (void)(n))
#define DB_POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace DB {

// ---------------------------------------------------------------------------------------------------
// Small-object pool
//
// Under AddressSanitizer the bytes of a free block after its link are poisoned, so a use of a freed
// engine object is caught although the pool is one heap block.

namespace {

constexpr int kFilePriority = 100;

struct SmallClass {
  int32_t size;
  int32_t count;
};

constexpr SmallClass kSmallClasses[kSmallObjClasses] = {
    {4, 14},    {8, 1},     {12, 13},   {16, 1},    {20, 4},    {24, 287},  {28, 2},    {32, 1},
    {36, 16},   {44, 1},    {52, 2},    {56, 2},    {60, 3},    {68, 11},   {76, 2},    {80, 6},
    {84, 1},    {88, 26},   {92, 2},    {96, 2},    {104, 1},   {108, 2},   {112, 1},   {124, 1},
    {128, 1},   {144, 1},   {160, 2},   {176, 1},   {192, 2},   {208, 1},   {224, 1},   {240, 1},
    {256, 8},   {272, 1},   {288, 1},   {304, 1},   {368, 7},   {416, 7},   {560, 4},   {640, 2},
    {832, 1},   {1024, 2},  {1136, 2},  {1600, 2},  {3072, 1},  {3856, 1},  {4496, 1},  {5296, 1},
};
constexpr uint32_t kLargestClass = 5296;

// Free lists are linked by 32-bit offsets into the pool (offset + 1; 0 ends a list), so even the
// smallest blocks hold their link.
struct SmallObjAllocator {
  uint8_t* pool = nullptr;
  uint32_t poolSize = 0;
  uint32_t stride[kSmallObjClasses] = {};
  uint32_t regionEnd[kSmallObjClasses] = {};
  uint32_t freeHead[kSmallObjClasses] = {};
  int32_t inUse = 0;  // pool blocks handed out and not yet given back
};

SmallObjAllocator* g_small = nullptr;

inline uint32_t Stride(int32_t size) { return (static_cast<uint32_t>(size) + 15u) & ~15u; }

SmallObjAllocator* SmallPool() {
  if (g_small) return g_small;
  auto* a = static_cast<SmallObjAllocator*>(MEM_alloc("DB::SmallObjAllocator", sizeof(SmallObjAllocator), 0));
  if (!a) return nullptr;
  new (a) SmallObjAllocator();
  uint32_t end = 0;
  for (int32_t c = 0; c < kSmallObjClasses; ++c) {
    a->stride[c] = Stride(kSmallClasses[c].size);
    end += a->stride[c] * static_cast<uint32_t>(kSmallClasses[c].count);
    a->regionEnd[c] = end;
  }
  a->poolSize = end;
  a->pool = static_cast<uint8_t*>(MEM_allocalign("DB::smallobj", static_cast<int32_t>(end), 16, 0, 0));
  if (!a->pool) {
    MEM_free(a);
    return nullptr;
  }
  uint32_t start = 0;
  for (int32_t c = 0; c < kSmallObjClasses; ++c) {
    // Chained in address order; the last block's link ends the list.
    a->freeHead[c] = kSmallClasses[c].count ? start + 1 : 0;
    for (int32_t b = 0; b < kSmallClasses[c].count; ++b) {
      uint32_t at = start + static_cast<uint32_t>(b) * a->stride[c];
      uint32_t next = b + 1 < kSmallClasses[c].count ? at + a->stride[c] + 1 : 0;
      memcpy(a->pool + at, &next, 4);
      DB_POOL_POISON(a->pool + at + 4, a->stride[c] - 4);
    }
    start = a->regionEnd[c];
  }
  g_small = a;
  return a;
}

void* GuardedHeapBlock(size_t size, const uint8_t guard[4]) {
  if (size > 0x7FFFFFF0u) return nullptr;
  auto* p = static_cast<uint8_t*>(MEM_alloc("DB::smallobj", static_cast<int32_t>(size + 4), 0));
  if (p) memcpy(p + size, guard, 4);
  return p;
}

}  // namespace

int32_t SmallObjClassSize(int32_t c) { return c >= 0 && c < kSmallObjClasses ? kSmallClasses[c].size : 0; }
int32_t SmallObjClassCount(int32_t c) { return c >= 0 && c < kSmallObjClasses ? kSmallClasses[c].count : 0; }

void* SmallAlloc(size_t size) {
  SmallObjAllocator* a = SmallPool();
  if (!a) return nullptr;
  if (size > kLargestClass) {
    static const uint8_t kMark[4] = {0x01, 0xAA, 0xBA, 0xBA};
    if (size == 5300) return GuardedHeapBlock(size, kMark);
    if (size > 0x7FFFFFFFu) return nullptr;
    return MEM_alloc("DB::smallobj", static_cast<int32_t>(size), 0);
  }
  int32_t c = 0;
  while (c < kSmallObjClasses && static_cast<size_t>(kSmallClasses[c].size) < size) ++c;
  for (; c < kSmallObjClasses; ++c) {
    uint32_t head = a->freeHead[c];
    if (!head) continue;
    uint8_t* block = a->pool + (head - 1);
    memcpy(&a->freeHead[c], block, 4);
    DB_POOL_UNPOISON(block, a->stride[c]);
    ++a->inUse;
    return block;
  }
  static const uint8_t kOverflow[4] = {0x1A, 0xBC, 0xDE, 0xF1};
  return GuardedHeapBlock(size, kOverflow);
}

int32_t SmallObjClassOf(const void* p) {
  SmallObjAllocator* a = g_small;
  if (!a || !p) return -1;
  auto* b = static_cast<const uint8_t*>(p);
  if (b < a->pool || b >= a->pool + a->poolSize) return -1;
  uint32_t offset = static_cast<uint32_t>(b - a->pool);
  int32_t c = 0;
  while (c < kSmallObjClasses && a->regionEnd[c] <= offset) ++c;
  return c;
}

void SmallFree(void* p) {
  if (!p) return;
  int32_t c = SmallObjClassOf(p);
  if (c < 0) {
    MEM_free(p);
    return;
  }
  SmallObjAllocator* a = g_small;
  uint32_t offset = static_cast<uint32_t>(static_cast<uint8_t*>(p) - a->pool);
  uint32_t start = c > 0 ? a->regionEnd[c - 1] : 0;
  if ((offset - start) % a->stride[c] != 0) {
    // Not a block this pool handed out: linking it would corrupt the class.
    PRINT_alert("DB::SmallFree - %p is not a block of the pool\n", p);
    return;
  }
  memcpy(p, &a->freeHead[c], 4);
  a->freeHead[c] = offset + 1;
  DB_POOL_POISON(static_cast<uint8_t*>(p) + 4, a->stride[c] - 4);
  --a->inUse;
}

void DestroySmallObjAllocator() {
  if (!g_small) return;
  if (g_small->inUse > 0) {
    // Objects still alive (results someone kept) would later be freed into a pool that is gone.
    PRINT_alert("DB::DestroySmallObjAllocator - %d blocks are still in use; the pool is kept\n", g_small->inUse);
    return;
  }
  DB_POOL_UNPOISON(g_small->pool, g_small->poolSize);  // the heap writes its free-list links there
  MEM_free(g_small->pool);
  MEM_free(g_small);
  g_small = nullptr;
}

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
  return true;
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

// ---------------------------------------------------------------------------------------------------
// Run-time tables

namespace {

RuntimeTableDef g_tables[kRuntimeTableCount] = {
    {0, "teamwrite", true, 1, true, 115, 0, nullptr, nullptr},
    {0, "teamplayerlinks", true, 0, true, 660, 0, nullptr, nullptr},
    {0, "players", true, 1, true, 660, 0, nullptr, nullptr},
    {0, "playerwrite", true, 1, true, 660, 21120, nullptr, nullptr},
    {0, "playerstats", true, 0, true, 2000, 0, nullptr, nullptr},
    {0, "dna", true, 1, false, 50, 2256, nullptr, nullptr},
    {0, "team_manager_", true, 0, true, 8, 64, nullptr, nullptr},
    {0, "match_events", true, 1, true, 2048, 0, nullptr, nullptr},
    {0, "player_stats_", true, 0, true, 2000, 0, nullptr, nullptr},
    {0, "team_lookup", true, 1, true, 256, 0, nullptr, nullptr},
    {0, "fixtures", true, 1, false, 750, 0, nullptr, nullptr},
    {0, "magazine_rankings", true, 1, true, 127, 0, nullptr, nullptr},
    {0, "magazine_info", true, 1, true, 1, 0, nullptr, nullptr},
    {0, "magazine_stats_beststrikeforce", true, 1, true, 10, 0, nullptr, nullptr},
    {0, "magazine_stats_hitmen", true, 1, true, 10, 0, nullptr, nullptr},
    {0, "magazine_stats_miserlydefence", true, 1, true, 10, 0, nullptr, nullptr},
    {0, "magazine_stats_teamdiscipline", true, 1, true, 10, 0, nullptr, nullptr},
    {0, "magazine_stats_playerdiscipline", true, 1, true, 10, 0, nullptr, nullptr},
    {0, "magazine_awards", true, 1, true, 3, 0, nullptr, nullptr},
    {1, "language", true, 1, false, 100, 3200, nullptr, nullptr},
    {0, "tournament_teams", true, 1, true, 127, 0, nullptr, nullptr},
    {0, "headlines", true, 1, true, 150, 0, nullptr, nullptr},
    {0, "tournament_settings", true, 1, true, 16, 0, nullptr, nullptr},
    {0, "zvfacts", true, 0, true, 752, 0, nullptr, nullptr},
};

Interface* InterfaceOf(int32_t database) {
  REDUX::Database* holder = database == 0   ? &GetGameDatabase()
                            : database == 1 ? g_language
                                            : &GetMetaDatabase();
  return holder ? holder->GetInterface() : nullptr;
}

void MakeGameCurrent() {
  if (Interface* db = GetGameDb())
    if (Engine* engine = db->GetEngine()) engine->MakeCurrent();
}

uint32_t SaveSizeOf(bool teamDataOnly) {
  uint64_t total = 0;
  for (const RuntimeTableDef& e : g_tables) {
    if (teamDataOnly && !IsTeamDataTable(e.name)) continue;
    if (e.store) total += e.store->SaveSize();
  }
  return total > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(total);
}

uint32_t SaveBlocks(uint8_t* buffer, uint32_t size, bool teamDataOnly) {
  uint32_t needed = SaveSizeOf(teamDataOnly);
  if (!buffer || size < needed) {
    PRINT_alert("DB::SaveRuntimeTables - %u bytes of room for an image of %u\n", size, needed);
    return 0;
  }
  MakeGameCurrent();
  uint32_t cursor = 0;
  for (const RuntimeTableDef& e : g_tables) {
    if (teamDataOnly && !IsTeamDataTable(e.name)) continue;
    if (!e.store) continue;
    cursor += e.store->Save(buffer + cursor, size - cursor);
  }
  return cursor;
}

// Two passes: every block is checked before any store takes its rows, so a bad image changes nothing.
bool LoadBlocks(const uint8_t* buffer, uint32_t size, bool teamDataOnly) {
  if (!buffer) return false;
  MakeGameCurrent();
  for (int pass = 0; pass < 2; ++pass) {
    uint32_t cursor = 0;
    for (const RuntimeTableDef& e : g_tables) {
      if (teamDataOnly && !IsTeamDataTable(e.name)) continue;
      if (!e.store) continue;
      uint32_t slot = e.store->SaveSize();
      if (cursor > size) {
        PRINT_alert("DB::LoadRuntimeTables - the image of %u bytes ends before table \"%s\"\n", size, e.name);
        return false;
      }
      uint32_t length = size - cursor < slot ? size - cursor : slot;
      Text error;
      TableStore::LoadResult result = e.store->Load(buffer + cursor, length, &error, pass == 1);
      if (result == TableStore::kBadImage) {
        PRINT_alert("DB::LoadRuntimeTables - table \"%s\": %s; nothing was loaded\n", e.name, error.c_str());
        return false;
      }
      cursor += slot;  // capacities are fixed, so the slot is the same after the load
    }
  }
  return true;
}

}  // namespace

const RuntimeTableDef& GetRuntimeTableDef(int32_t index) {
  return g_tables[index < 0 ? 0 : index >= kRuntimeTableCount ? kRuntimeTableCount - 1 : index];
}

bool IsTeamDataTable(const char* name) {
  if (!name) return false;
  static const char* const kNames[] = {"teamwrite", "teamplayerlinks", "players", "playerwrite", "dna", "teams"};
  for (const char* n : kNames)
    if (strcmp(n, name) == 0) return true;
  return false;
}

void CreateRuntimeTables() {
  char missing[512] = {};
  size_t used = 0;
  for (RuntimeTableDef& e : g_tables) {
    if (e.store) continue;  // made once; later front-end entries bind them again
    Interface* db = InterfaceOf(e.database);
    Engine* engine = db ? db->GetEngine() : nullptr;
    if (!engine) continue;
    StorePair pair = engine->CreateTableStore(e.name, e.keptValue, e.rowCapacity, e.textBytes, !e.startsWithFileRows);
    if (!pair.store) {
      int n = snprintf(missing + used, sizeof missing - used, "%s%s", used ? ", " : "", e.name);
      if (n > 0) used = used + static_cast<size_t>(n) < sizeof missing ? used + static_cast<size_t>(n) : sizeof missing - 1;
      continue;
    }
    pair.store->growable = !e.fixedCapacity;
    engine->AttachStore(pair);
    e.engine = engine;
    e.store = pair.store;  // the entry keeps the creation reference
  }
  if (used) PRINT_alert("DB::CreateRuntimeTables - no run-time table for: %s\n", missing);
}

void BindRuntimeTables() {
  for (RuntimeTableDef& e : g_tables) {
    if (!e.store) continue;
    Interface* db = InterfaceOf(e.database);
    Engine* engine = db ? db->GetEngine() : nullptr;
    e.engine = engine && engine->BindStore(e.store, e.name) ? engine : nullptr;
  }
}

void ResetRuntimeTables() {
  for (RuntimeTableDef& e : g_tables)
    if (e.store) e.store->Reset();
}

void ReleaseRuntimeTables() {
  for (RuntimeTableDef& e : g_tables) {
    if (!e.store) continue;
    Interface* db = InterfaceOf(e.database);
    Engine* engine = db ? db->GetEngine() : nullptr;
    int slot = e.store->TableIndex() + 1;
    if (engine && engine->StoreInSlot(slot) == e.store) engine->DetachStore(slot);
    e.store->Release();
    e.store = nullptr;
    e.engine = nullptr;
  }
}

int32_t GetRuntimeRowCount(const char* name) {
  if (!name) return -1;
  for (const RuntimeTableDef& e : g_tables)
    if (strcmp(e.name, name) == 0) return e.store ? e.store->RowCount() : 0;
  return -1;
}

uint32_t GetRuntimeTablesSaveSize(bool exact) { return exact ? SaveSizeOf(false) : kRuntimeTablesPackedRoom; }

uint32_t SaveRuntimeTables(uint8_t* buffer, uint32_t size, bool uncompressed) {
  if (uncompressed) return SaveBlocks(buffer, size, false);
  uint32_t exact = SaveSizeOf(false);
  auto* temporary = static_cast<uint8_t*>(MEM_allocalign("GUI::CHANGELIST_SAVE", static_cast<int32_t>(exact), 32, 16, 0x100));
  if (!temporary) {
    PRINT_alert("DB::SaveRuntimeTables - no memory for %u bytes\n", exact);
    return 0;
  }
  uint32_t written = 0;
  if (SaveBlocks(temporary, exact, false) == exact)
    written = static_cast<uint32_t>(PACK_compress(temporary, exact, buffer, size, true));
  MEM_free(temporary);
  if (!written) PRINT_alert("DB::SaveRuntimeTables - the packed image does not fit %u bytes\n", size);
  return written;
}

bool LoadRuntimeTables(const uint8_t* buffer, uint32_t size, bool uncompressed) {
  if (uncompressed) return LoadBlocks(buffer, size, false);
  uint32_t unpacked = PACK_getsize(buffer, size);
  if (!buffer || unpacked == 0 || unpacked > 0x7FFFFFFFu || unpacked > 257ull * size) {
    PRINT_alert("DB::LoadRuntimeTables - the image is not packed data\n");
    return false;
  }
  auto* temporary = static_cast<uint8_t*>(MEM_allocalign("GUI::CHANGELIST_SAVE", static_cast<int32_t>(unpacked), 32, 16, 0x100));
  if (!temporary) {
    PRINT_alert("DB::LoadRuntimeTables - no memory for %u bytes\n", unpacked);
    return false;
  }
  bool ok = PACK_unpack(buffer, size, temporary, unpacked) == unpacked;
  if (!ok) PRINT_alert("DB::LoadRuntimeTables - the packed image is damaged\n");
  if (ok) ok = LoadBlocks(temporary, unpacked, false);
  MEM_free(temporary);
  return ok;
}

uint32_t GetTeamDataSaveSize() { return SaveSizeOf(true); }
uint32_t SaveTeamData(uint8_t* buffer, uint32_t size) { return SaveBlocks(buffer, size, true); }
bool LoadTeamData(const uint8_t* buffer, uint32_t size) { return LoadBlocks(buffer, size, true); }

}  // namespace DB
