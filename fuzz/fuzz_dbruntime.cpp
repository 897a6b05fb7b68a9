// Saved run-time tables from outside (the packed multi-table image of a save): a load checks every
// block before any store changes, and whatever it accepts saves again into an image that loads.
// Input: one byte (odd: the packed form), then the image.
// fuzz-deps: testkit_db database platform_file platform_memory platform_core host_os
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "database/holders.h"
#include "database/query.h"
#include "database/runtime_tables.h"
#include "platform/core/sys.h"
#include "platform/file/filesys.h"
#include "platform/memory/mem.h"
#include "testkit/db_writer.h"

namespace {

void writeSeed(const std::string& path, uint8_t mode, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fputc(mode, f);
  std::fwrite(data, 1, size, f);
  std::fclose(f);
}

void setup() {
  if (!MEM_getheap(0) && MEM_init(32 << 20) == 0) std::abort();
  if (!FILESYS_init(0, 0, 0)) std::abort();
  PRINT_enablechannel(PRINT_CH_ALERT, false);
  testkit::DbTable teamwrite("teamwrite");
  teamwrite.Int("teamid").Int("budget");
  for (int i = 0; i < 4; ++i) teamwrite.Row({i, 1000 + i});
  testkit::DbTable dna("dna");
  dna.Int("playerid").Text("dna");
  testkit::DbTable fixtures("fixtures");
  fixtures.Int("fixtureid").Int("home").Int("away");
  testkit::DbTable players("players");
  players.Int("playerid").Text("surname");
  for (int i = 0; i < 3; ++i) players.Row({i, "Name" + std::to_string(i)});
  const std::vector<uint8_t> image =
      testkit::DbImageWriter().Add(teamwrite).Add(dna).Add(fixtures).Add(players).Build();
  char tmpl[] = "/tmp/fuzzdbrtXXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  const std::string path = std::string(tmpl) + "/zevo.db";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(image.data(), 1, image.size(), f);
  std::fclose(f);
  DB::GetGameDatabase().SetPath(path.c_str());
  if (!DB::GetGameDatabase().Open(0, 0x80000, -1)) std::abort();
  DB::CreateRuntimeTables();
  // Seeds for the corpus on request: a plain and a packed image with a few rows changed.
  if (const char* seeds = std::getenv("ZEVO_WRITE_SEEDS")) {
    DB::Interface* db = DB::GetGameDb();
    db->Query("teamwrite").Where(DB::EqualsCondition("teamid", 2)).Update(DB::IntFieldSetter("budget", 5));
    db->BeginInsert(DB::RowKey("playerid", 40)).Into("dna").Set(DB::StringFieldSetter("dna", "face"));
    std::vector<uint8_t> out(DB::GetRuntimeTablesSaveSize(false));
    uint32_t n = DB::SaveRuntimeTables(out.data(), static_cast<uint32_t>(out.size()), true);
    writeSeed(std::string(seeds) + "/plain", 0, out.data(), n);
    n = DB::SaveRuntimeTables(out.data(), static_cast<uint32_t>(out.size()), false);
    writeSeed(std::string(seeds) + "/packed", 1, out.data(), n);
    DB::ResetRuntimeTables();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (setup(), true);
  (void)ready;
  if (size < 1 || size > DB::kRuntimeTablesPackedRoom) return 0;
  const bool packed = data[0] & 1;
  // A copy of exactly the image's size, so that a read past it is caught.
  std::vector<uint8_t> image(data + 1, data + size);
  if (!DB::LoadRuntimeTables(image.data(), static_cast<uint32_t>(image.size()), !packed)) return 0;
  std::vector<uint8_t> saved(DB::GetRuntimeTablesSaveSize(false));
  const uint32_t n = DB::SaveRuntimeTables(saved.data(), static_cast<uint32_t>(saved.size()), true);
  if (n == 0) std::abort();
  saved.resize(n);
  if (!DB::LoadRuntimeTables(saved.data(), n, true)) std::abort();
  DB::ResetRuntimeTables();
  return 0;
}
