#include "shell/language/modes.h"

#include "database/holders.h"
#include "database/runtime_tables.h"
#include "database/smallobj.h"
#include "platform/core/sys.h"
#include "shell/language/langcache.h"
#include "shell/language/language.h"

namespace DB {

namespace {
int32_t g_mode = 0;  // 0 before the first front end, 1 front end, 2 match
}  // namespace

int32_t GetMode() { return g_mode; }

void Init() {
  Language::Instance().LoadAvailable();
  OpenFrontEndDatabases();
  LanguageDb::Fill();
}

void OpenFrontEndDatabases() {
  Language& language = Language::Instance();
  if (g_mode == 0) GetMetaDatabase().Open(0, 0x80000, -1);
  if (g_mode == 1) return;
  uint32_t largest = language.LargestDatabase();
  language.Database().Open(0x100, 0x80000, largest > 0 && largest < 0x7FFFFFFFu ? static_cast<int32_t>(largest) : -1);
  language.SetUseStringCache(false);
  // The boot may name another game database; the file it names by default is the game's own.
  if (const char* name = kGameDatabaseName.Get()) GetGameDatabase().Aim(name);
  REDUX::Database& game = GetGameDatabase();
  if (game.Open(0x100, 0x80000, -1) && g_mode == 0)
    PRINT_progress("Database: %s with %d teams and %d players\n", game.Path(), game.CountRows("teams"),
                game.CountRows("players"));
  if (g_mode == 0) CreateRuntimeTables();
  BindRuntimeTables();
  g_mode = 1;
}

void EnterMatchMode() {
  if (g_mode == 2) return;
  Language& language = Language::Instance();
  // 128 pages of 256 bytes; the texts of the match come from the string cache.
  language.Database().Open(0x100, 256, 0x8000);
  language.SetUseStringCache(true);
  GetGameDatabase().Close();
  g_mode = 2;
}

void CloseAll() {
  ReleaseRuntimeTables();
  GetMetaDatabase().Close();
  Language::Instance().Close();
  GetGameDatabase().Close();
  DestroySmallObjAllocator();
  g_mode = 0;
}

void SetAllocFlags(uint32_t flags) {
  GetGameDatabase().SetAllocFlags(flags);
  GetMetaDatabase().SetAllocFlags(flags);
  Language::Instance().Database().SetAllocFlags(flags);
}

}  // namespace DB
