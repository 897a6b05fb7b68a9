// The run-time tables of the three databases and their save images.
#include "database/runtime_tables.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "database/holders.h"
#include "database/store.h"
#include "platform/core/sys.h"
#include "platform/file/lz.h"
#include "platform/memory/mem.h"

namespace DB {

// ---------------------------------------------------------------------------------------------------
// Run-time tables

namespace {

// Creates the run-time table stores from a fixed list, attaches them to their database engines,
// and writes their contents to a save image or reads them back. CreateRuntimeTables fills in the
// store and engine pointers that start as null here, BindRuntimeTables reattaches existing stores,
// and ReleaseRuntimeTables clears both. Images are store blocks laid end to end in list order,
// with no directory added by this code. Reordering entries or changing a block's size therefore
// shifts what follows it, and saving and loading need the same set of stores.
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

// Database 0 is the game, 1 the language, and any other number the meta database. Callers must
// handle null, as the language holder may be missing.
Interface* InterfaceOf(int32_t database) {
  REDUX::Database* holder = database == 0   ? &GetGameDatabase()
                            : database == 1 ? GetLanguageDatabase()
                                            : &GetMetaDatabase();
  return holder ? holder->GetInterface() : nullptr;
}

// Without a game database the current engine stays as it was. The earlier engine is not restored
// afterwards.
void MakeGameCurrent() {
  if (Interface* db = GetGameDb())
    if (Engine* engine = db->GetEngine()) engine->MakeCurrent();
}

// Entries without a store take no room. The sum is kept in 64 bits and capped at the largest
// uint32_t, so an oversized total cannot wrap to a small one that a buffer would seem to satisfy.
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
  // The room is checked for the whole image first, so a short buffer is refused before anything is
  // written to it.
  if (!buffer || size < needed) {
    PRINT_alert("DB::SaveRuntimeTables - %u bytes of room for an image of %u\n", size, needed);
    return 0;
  }
  MakeGameCurrent();
  uint32_t cursor = 0;
  for (const RuntimeTableDef& e : g_tables) {
    if (teamDataOnly && !IsTeamDataTable(e.name)) continue;
    if (!e.store) continue;
    // LoadBlocks steps by SaveSize(), so the blocks line up on loading only if Save returns that
    // same count.
    cursor += e.store->Save(buffer + cursor, size - cursor);
  }
  return cursor;
}

// Two passes: every block is checked before any store takes its rows, so a bad image changes nothing.
bool LoadBlocks(const uint8_t* buffer, uint32_t size, bool teamDataOnly) {
  if (!buffer) return false;
  MakeGameCurrent();
  // The last argument of Load is false in the first round and true in the second, which separates
  // checking from taking the rows.
  for (int pass = 0; pass < 2; ++pass) {
    uint32_t cursor = 0;
    for (const RuntimeTableDef& e : g_tables) {
      if (teamDataOnly && !IsTeamDataTable(e.name)) continue;
      if (!e.store) continue;
      uint32_t slot = e.store->SaveSize();
      // Tested before the subtraction below, which would wrap around in unsigned arithmetic.
      if (cursor > size) {
        PRINT_alert("DB::LoadRuntimeTables - the image of %u bytes ends before table \"%s\"\n", size, e.name);
        return false;
      }
      // The last block may be cut short, and Load judges whether the rest is usable. With 1000
      // bytes and slots of 600 and 500, the second store gets 400 bytes and the cursor moves to
      // 1100, so a third table would fail the check above.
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
  // An index out of range is clamped to the nearest end, so -1 gives the first entry. Callers
  // always get an entry and cannot tell from it that their index was wrong.
  return g_tables[index < 0 ? 0 : index >= kRuntimeTableCount ? kRuntimeTableCount - 1 : index];
}

// Exact, case-sensitive match. The list only selects tables; their order in a team image still
// comes from g_tables.
bool IsTeamDataTable(const char* name) {
  if (!name) return false;
  static const char* const kNames[] = {"teamwrite", "teamplayerlinks", "players", "playerwrite", "dna", "teams"};
  for (const char* n : kNames)
    if (strcmp(n, name) == 0) return true;
  return false;
}

// May be called repeatedly: entries with a store are left alone, and those that got none are tried
// again. A database without an engine is skipped silently, while a failed creation is named in the
// alert.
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
      // snprintf returns the length it wanted, not what fitted. With 500 characters used and 20
      // more wanted, used becomes 511 instead of 520, so the remaining size stays at 1 and does
      // not wrap.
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
    // A failed binding clears only the engine; the store is kept, so a later call can bind it
    // again.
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
    // The slot is emptied only if it still holds this very store, so another store placed there
    // stays attached. This must come before the Release below, after which the pointer may no
    // longer be valid.
    if (engine && engine->StoreInSlot(slot) == e.store) engine->DetachStore(slot);
    e.store->Release();
    e.store = nullptr;
    e.engine = nullptr;
  }
}

// Returns -1 for a null or unknown name, and 0 for a listed table that has no store.
int32_t GetRuntimeRowCount(const char* name) {
  if (!name) return -1;
  for (const RuntimeTableDef& e : g_tables)
    if (strcmp(e.name, name) == 0) return e.store ? e.store->RowCount() : 0;
  return -1;
}

// The exact size is that of the uncompressed image. The other answer is a fixed amount of room for
// the packed one and does not depend on the current stores.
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
  // Only a complete image is packed. If SaveBlocks returns any other count, written stays 0 and
  // the save is reported as failed.
  if (SaveBlocks(temporary, exact, false) == exact)
    written = static_cast<uint32_t>(PACK_compress(temporary, exact, buffer, size, true));
  MEM_free(temporary);
  if (!written) PRINT_alert("DB::SaveRuntimeTables - the packed image does not fit %u bytes\n", size);
  return written;
}

bool LoadRuntimeTables(const uint8_t* buffer, uint32_t size, bool uncompressed) {
  if (uncompressed) return LoadBlocks(buffer, size, false);
  uint32_t unpacked = PACK_getsize(buffer, size);
  // The unpacked size is read from the data, so it is limited before memory is requested: it must
  // fit the int32_t allocation size and be at most 257 times the packed size. For 1000 packed
  // bytes that allows 257,000. The product is formed in 64 bits so it cannot wrap.
  if (!buffer || unpacked == 0 || unpacked > 0x7FFFFFFFu || unpacked > 257ull * size) {
    PRINT_alert("DB::LoadRuntimeTables - the image is not packed data\n");
    return false;
  }
  auto* temporary = static_cast<uint8_t*>(MEM_allocalign("GUI::CHANGELIST_SAVE", static_cast<int32_t>(unpacked), 32, 16, 0x100));
  if (!temporary) {
    PRINT_alert("DB::LoadRuntimeTables - no memory for %u bytes\n", unpacked);
    return false;
  }
  // The stores are touched only after the full expected length has been unpacked, so damage found
  // here leaves their rows as they were.
  bool ok = PACK_unpack(buffer, size, temporary, unpacked) == unpacked;
  if (!ok) PRINT_alert("DB::LoadRuntimeTables - the packed image is damaged\n");
  if (ok) ok = LoadBlocks(temporary, unpacked, false);
  MEM_free(temporary);
  return ok;
}

// Team images use the same block layout, uncompressed, but leave out the other tables. The blocks
// then sit at different offsets, so a team image and a full image cannot be exchanged.
uint32_t GetTeamDataSaveSize() { return SaveSizeOf(true); }
uint32_t SaveTeamData(uint8_t* buffer, uint32_t size) { return SaveBlocks(buffer, size, true); }
bool LoadTeamData(const uint8_t* buffer, uint32_t size) { return LoadBlocks(buffer, size, true); }

}  // namespace DB
