// The asynchronous loader over an archive whose ".bh" member table, archive image or both come from
// outside: every member is read only inside its archive, a packed member is unpacked only into its
// buffer, and every load ends with a delivery (empty when the member cannot be had).
// Input: a selector byte (0 the member table, 1 the archive, 2 both: a second byte gives the table's
// share of the rest in 256ths), then the bytes.
// fuzz-deps: testkit_fat foundation_system
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "foundation/system/allocator.h"
#include "foundation/system/asynchloader.h"
#include "foundation/system/fileio.h"
#include "foundation/system/tunable_access.h"
#include "platform/core/sys.h"
#include "platform/file/asyncfile.h"
#include "platform/file/filesys.h"
#include "testkit/fat_writer.h"

namespace {

class Tunables : public TunableReader {
 public:
  bool ReadInt(const char* key, int32_t* out) override {
    if (texts.count(key) == 0) return false;
    *out = 0;
    return true;
  }
  bool ReadFloat(const char* key, float* out) override {
    if (texts.count(key) == 0) return false;
    *out = 0.0f;
    return true;
  }
  bool ReadString(const char* key, const char** out) override {
    auto it = texts.find(key);
    if (it == texts.end()) return false;
    *out = it->second.c_str();
    return true;
  }
  std::map<std::string, std::string> texts;
};

Tunables g_tunables;
std::string g_install;
const uint32_t kSizes[3] = {100, 6000, 40};
int g_deliveries = 0;
size_t g_archiveBytes = 0;

void record(void* buffer, int32_t size, int32_t, void* userArg) {
  const intptr_t index = reinterpret_cast<intptr_t>(userArg);
  if (size < 0 || (size > 0 && buffer == nullptr)) std::abort();
  // A plain member is what its member table says, so never more than the archive holds; the packed one
  // never more than its unpacked size in the file table.
  const size_t bound = index == 1 ? kSizes[1] + 16 : g_archiveBytes;
  if (size > 0 && static_cast<size_t>(size) > bound) std::abort();
  ++g_deliveries;
}

void writeFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

std::vector<uint8_t> g_bh, g_big;

void setup() {
  char tmpl[] = "/tmp/fuzzbhXXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  const std::string root = tmpl;
  g_install = root + "/install";
  mkdir(g_install.c_str(), 0755);
  if (!System::RealMemory::Create(64 << 20)) std::abort();
  PRINT_enablechannel(PRINT_CH_ALERT, false);
  std::vector<uint8_t> packed(kSizes[1]);
  for (size_t i = 0; i < packed.size(); ++i) packed[i] = static_cast<uint8_t>("zevo football "[i % 14]);
  testkit::FatWriter w;
  w.archive("cmn/one.big")
      .add("a.dat", std::vector<uint8_t>(kSizes[0], 7))
      .add("b.dat", packed, true)
      .add("c.dat", std::vector<uint8_t>(kSizes[2], 9));
  w.writeTo(g_install);
  g_bh = w.bhImage(0);
  g_big = w.archiveImage(0);
  if (chdir(g_install.c_str()) != 0) std::abort();
  g_tunables.texts["INSTALL DIR"] = g_install;
  g_tunables.texts["CD DRIVE"] = g_install;
  SHELL_setTunableReader(&g_tunables);
  if (!FILESYS_init(0, 0, 0)) std::abort();
  ASYNCFILE_init(20, 0);
  SHELL_resolveDataPaths();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (setup(), true);
  (void)ready;
  if (size < 2 || size > (1u << 16)) return 0;
  const int selector = data[0] % 3;
  const uint8_t* rest = data + 2;
  const size_t n = size - 2;
  const size_t bhBytes = selector == 2 ? n * data[1] / 256 : n;
  const std::string bh = g_install + "/data/cmn/one.bh", big = g_install + "/data/cmn/one.big";
  if (selector == 0) {
    writeFile(bh, rest, n);
    writeFile(big, g_big.data(), g_big.size());
    g_archiveBytes = g_big.size();
  } else if (selector == 1) {
    writeFile(bh, g_bh.data(), g_bh.size());
    writeFile(big, rest, n);
    g_archiveBytes = n;
  } else {
    writeFile(bh, rest, bhBytes);
    writeFile(big, rest + bhBytes, n - bhBytes);
    g_archiveBytes = n - bhBytes;
  }
  System::AsynchLoader* loader = System::AsynchLoader::Create(nullptr, 16);
  if (loader == nullptr) std::abort();
  if (loader->LoadFat("data/zevo.fat", 16) && loader->InitRequests(8)) {
    g_deliveries = 0;
    int queued = 0;
    const char* names[3] = {"a.dat", "b.dat", "c.dat"};
    for (intptr_t i = 0; i < 3; ++i)
      if (loader->Load("T", names[i], 10, 0, record, reinterpret_cast<void*>(i), 0) > 0) ++queued;
    loader->RunBatch(nullptr, true);
    if (g_deliveries != queued) std::abort();
  }
  System::AsynchLoader::Destroy();
  return 0;
}
