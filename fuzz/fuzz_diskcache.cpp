// The disk cache's index file ("cache.dat") and a list file of files to cache, from outside: a damaged
// index starts the cache empty, names never leave the cache's root, and a list queues only names the
// cache accepts. The cache's limit is 0, so nothing is ever copied.
// Input: one byte (even: the index, odd: a list file), then the file.
// fuzz-deps: testkit_base platform_file platform_core host_os
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/core/sys.h"
#include "platform/file/diskcache.h"
#include "platform/file/filesys.h"
#include "testkit/save_writer.h"

namespace {

std::string g_top;
char g_root[512], g_source[512];

void writeFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

void setup() {
  char tmpl[] = "/tmp/fuzzcacheXXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  g_top = tmpl;
  mkdir((g_top + "/cache").c_str(), 0755);
  mkdir((g_top + "/source").c_str(), 0755);
  if (!FILESYS_init(0, 0, 0)) std::abort();
  PRINT_enablechannel(PRINT_CH_ALERT, false);
  std::snprintf(g_root, sizeof g_root, "%s/cache/", g_top.c_str());
  std::snprintf(g_source, sizeof g_source, "%s/source", g_top.c_str());
  FILESYS_PARAMS p{};
  p.size = sizeof p;
  FILESYS_getparams(&p);
  p.rootDirectory = g_root;
  p.sourceDirectory = g_source;
  p.cacheLimit = 0;
  p.freeSpaceReserve = 0;
  FILESYS_setparams(&p);
  writeFile(g_top + "/cache/here.bin", reinterpret_cast<const uint8_t*>("here"), 4);
  if (const char* seeds = std::getenv("ZEVO_WRITE_SEEDS")) {
    // Indexes (a leading 0) of every shape the cache writes, and lists (a leading 1) good and bad.
    auto index = [&](const char* name, testkit::Bytes bytes) {
      bytes.insert(bytes.begin(), 0);
      writeFile(std::string(seeds) + "/" + name, bytes.data(), bytes.size());
    };
    auto list = [&](const char* name, const std::string& text) {
      const std::string bytes = "\x01" + text;
      writeFile(std::string(seeds) + "/" + name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    };
    index("index", testkit::cacheIndex({{"AA.bin", 1}, {"data\\cmn\\x.big", 0}, {"zz.bin", 1}}, 340));
    index("index_empty", testkit::cacheIndex({}, 0));
    index("index_one", testkit::cacheIndex({{"here.bin", 1}}, 4));
    index("index_resuming", testkit::cacheIndex({{"a.bin", 1}, {"b.bin", 0}}, 1000, 512, "b.bin", 0x1234));
    index("index_outside_names", testkit::cacheIndex({{"..\\up.bin", 1}, {"\\root.bin", 1}, {"c:\\x.bin", 0}}, 12));
    std::vector<testkit::CacheEntry> many;
    for (int i = 0; i < 40; ++i) many.push_back({"data\\f" + std::to_string(i) + ".bin", static_cast<uint8_t>(i & 1)});
    index("index_many", testkit::cacheIndex(many, 4000000));
    testkit::Bytes cut = testkit::cacheIndex({{"AA.bin", 1}, {"zz.bin", 1}}, 20);
    cut.resize(cut.size() / 2);
    index("index_cut", cut);
    list("list", "x,5,a.bin\r\nx,9,here.bin\r\nx,1,data\\cmn\\x.big\r\nx,7,..\\up.bin\r\ngarbage\r\n");
    list("list_lf", "x,1,a.bin\nx,2,b.bin\nx,3,data\\c.bin\n");
    list("list_outside", "x,1,\\abs.bin\nx,2,c:\\drive.bin\nx,3,data\\..\\..\\up.bin\nx,4,\n");
    list("list_faults", ",,\n,5\nx,-1,a.bin\nx,99999999999,b.bin\nx,5,\"quoted.bin\"\n");
    list("list_long_name", "x,1," + std::string(400, 'n') + ".bin\r\n");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (setup(), true);
  (void)ready;
  if (size < 1) return 0;
  const std::string index = g_top + "/cache/cache.dat";
  if (!(data[0] & 1)) {
    writeFile(index, data + 1, size - 1);
    if (!FCACHE_init()) std::abort();
    if (FCACHE_entrycount() < 0) std::abort();
    (void)FCACHE_iscached("AA.bin");
    (void)FCACHE_iscached("here.bin");
  } else {
    std::remove(index.c_str());
    if (!FCACHE_init()) std::abort();
    const std::string list = g_top + "/list.txt";
    writeFile(list, data + 1, size - 1);
    // At most one file a line is queued (the copies themselves are refused by the limit of 0).
    size_t lines = 1;
    for (size_t i = 1; i < size; ++i) lines += data[i] == '\n';
    if (static_cast<size_t>(FCACHE_queuelist(list.c_str())) > lines) std::abort();
  }
  FCACHE_shutdown();
  return 0;
}
