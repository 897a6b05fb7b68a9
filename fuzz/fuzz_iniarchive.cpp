// Arbitrary bytes as a settings archive ("config.dat", "ini_pc.big"), read whole through the game's own
// file interface: members are read only inside the archive, and a file that is no archive is reported
// as damaged with nothing stored.
// fuzz-deps: foundation_tunables
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "foundation/tunables/game_files.h"
#include "foundation/tunables/mirelin.h"
#include "foundation/tunables/sources.h"
#include "platform/core/sys.h"
#include "platform/file/filesys.h"

namespace {
std::string g_path;

void setup() {
  char tmpl[] = "/tmp/fuzziniXXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  g_path = std::string(tmpl) + "/config.dat";
  FILESYS_init(0, 0, 0);
  PRINT_enablechannel(PRINT_CH_ALERT, false);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (setup(), true);
  (void)ready;
  FILE* f = std::fopen(g_path.c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  // A small table, so that a full table is reached too.
  static std::vector<uint64_t> block((Mirelin::TableBytes(32) + 4096) / 8 + 1);
  Mirelin db;
  if (!db.InitInPlace(32, block.data(), Mirelin::TableBytes(32) + 4096, &MirelinGameFiles::Instance(), 8,
                      Mirelin::kCopyPrefixes))
    return 0;
  bool damaged = false;
  const int32_t stored = LoadIniArchive(db, g_path.c_str(), &damaged);
  if (stored < 0 || (damaged && stored != 0)) std::abort();
  if (size == 0 && !damaged) std::abort();
  return 0;
}
