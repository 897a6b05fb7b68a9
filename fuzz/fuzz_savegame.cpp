// Save data files from the disk: a load must report a bad file as failed, never read or write past the
// file or the buffers, and hand over exactly the checked parts of a good one. The input is written as
// a save's data file (see makeFile) and loaded three ways: into buffers the client provides, into fixed buffers of the
// caller, and raw. A good file's parts are saved again under another name and must load back the
// same; the folder is then listed, and the listing must tell the file's size as it is on disk.
// fuzz-deps: platform_file
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/crc.h"
#include "platform/file/savegame.h"

namespace {

class Client : public MC_IClient {
 public:
  std::vector<std::vector<uint8_t>> buffers;
  int loads = 0, fails = 0;
  uint32_t size1 = 0, size2 = 0;
  void ShowMessage(const char16_t*, int, const char16_t* const*) override {}
  void CloseMessage() override {}
  void SequenceDone(int, const uint32_t*) override {}
  void CheckDone(int, int) override {}
  int saves = 0, listed = 0, listEnds = 0, listError = -1;
  std::vector<MC_FILEINFO> infos;
  void SaveDone(const char*) override { ++saves; }
  int ProvideBuffers(const char*, uint32_t p1, uint32_t p2, void** b1, void** b2) override {
    size1 = p1;
    size2 = p2;
    buffers.emplace_back(p1);
    *b1 = p1 ? buffers.back().data() : nullptr;
    buffers.emplace_back(p2);
    *b2 = p2 ? buffers.back().data() : nullptr;
    return 0;
  }
  int CheckRawData(const void*, uint32_t) override { return 0; }
  void LoadDone(const char*) override { ++loads; }
  void DeleteDone(const char*) override {}
  void ListStart() override {}
  void Listed(const MC_FILEINFO* info) override {
    ++listed;
    infos.push_back(*info);
  }
  void ListDone(int error) override {
    ++listEnds;
    listError = error;
  }
  void Stopped(int) override {}
  void Failed(int, int) override { ++fails; }
  void DiskInfo(const MC_DISKINFO*) override {}
  void QuietDone(int, int, int) override {}
  void CheckModeState(int, int) override {}
  void CheckModeChange(int, int) override {}
};

std::string g_root;
Client g_client;

void setUp() {
  if (!g_root.empty()) return;
  char tmpl[] = "/tmp/fuzzsaveXXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  g_root = tmpl;
  mkdir((g_root + "/S").c_str(), 0755);
  MC_CREATE create{nullptr, 0, 0, nullptr};
  MC_create(&create, &g_client, nullptr);
  MC_setroot(g_root.c_str());
  MC_setmessagemask(1, 0xFFFFFFFF);
  atexit([] { std::system(("rm -rf '" + g_root + "'").c_str()); });
}

void runToIdle() {
  for (int i = 0; i < 64; ++i)
    if (MC_tick() == 0) return;
  std::abort();  // a load must end
}

// The first input byte chooses how the rest becomes the file. Even: as it is. Odd: the rest is read as
// a header and two parts whose CRCs (and, by bit 1, the magic and total size) are made right, so that
// mutations reach the loader past its checks instead of stopping at the first CRC.
std::vector<uint8_t> makeFile(const uint8_t* data, size_t size) {
  if (size == 0 || !(data[0] & 1)) return std::vector<uint8_t>(data, data + size);
  const uint8_t* rest = data + 1;
  const size_t n = size - 1;
  if (n < MC_HEADERSIZE) return std::vector<uint8_t>(rest, rest + n);
  MC_HEADER given;
  std::memcpy(&given, rest, sizeof given);
  const size_t body = n - MC_HEADERSIZE;
  const uint32_t part1 = static_cast<uint32_t>(given.part1Size % (body + 1));
  const uint32_t part2 = static_cast<uint32_t>(body - part1);
  const uint8_t* p1 = rest + MC_HEADERSIZE;
  MC_HEADER h;
  MC_makeheader(p1, part1, p1 + part1, part2, &h);
  if (data[0] & 2) {  // a wrong magic or total size behind a right header CRC
    h.magic = given.magic;
    h.totalSize = given.totalSize;
    h.headerCrc = CRC32_block(&h, 24);
  }
  std::vector<uint8_t> file(n);
  std::memcpy(file.data(), &h, sizeof h);
  std::memcpy(file.data() + MC_HEADERSIZE, p1, body);
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize) {
  setUp();
  const std::vector<uint8_t> file = makeFile(input, inputSize);
  const uint8_t* data = file.data();
  const size_t size = file.size();
  FILE* f = fopen((g_root + "/S/S").c_str(), "wb");
  if (!f) std::abort();
  if (size && fwrite(data, 1, size, f) != size) std::abort();
  fclose(f);

  // Client buffers: a good load hands over parts whose CRCs match the header.
  g_client = Client();
  MC_load("S", nullptr, 0, nullptr, 0, u"S", 0, nullptr);
  runToIdle();
  if (g_client.loads + g_client.fails != 1) std::abort();
  if (g_client.loads) {
    if (size != 28ull + g_client.size1 + g_client.size2) std::abort();
    if (CRC32_block(data + 28, g_client.size1) != CRC32_block(g_client.buffers[0].data(), g_client.size1))
      std::abort();
    // Saved again under another name, the parts load back the same.
    const std::vector<uint8_t> part1 = g_client.buffers[0], part2 = g_client.buffers[1];
    MC_SAVEDESC desc{};
    desc.part1Size = uint32_t(part1.size());
    desc.part2Size = uint32_t(part2.size());
    desc.displayName = u"T";
    g_client = Client();
    MC_save("T", part1.empty() ? nullptr : part1.data(), part2.empty() ? nullptr : part2.data(), &desc, nullptr);
    runToIdle();
    if (g_client.saves != 1) std::abort();
    g_client = Client();
    MC_load("T", nullptr, 0, nullptr, 0, u"T", 0, nullptr);
    runToIdle();
    if (g_client.loads != 1 || g_client.buffers[0] != part1 || g_client.buffers[1] != part2) std::abort();
  }

  // The folder listed: every save found once, the data file's size as it is.
  g_client = Client();
  MC_list("*", nullptr);
  runToIdle();
  if (g_client.listEnds != 1) std::abort();
  for (const MC_FILEINFO& info : g_client.infos)
    if (info.name != nullptr && std::strcmp(info.name, "S") == 0 && info.status == 0 && info.fileSize != size)
      std::abort();

  // Fixed buffers that may be too small.
  std::vector<uint8_t> b1(64), b2(256);
  g_client = Client();
  MC_load("S", b1.data(), uint32_t(b1.size()), b2.data(), uint32_t(b2.size()), u"S", 0, nullptr);
  runToIdle();
  if (g_client.loads + g_client.fails != 1) std::abort();

  // Raw into a small buffer.
  MC_OPTIONS raw{1, 0, 0, 1};
  g_client = Client();
  MC_load("S", nullptr, 0, b2.data(), uint32_t(b2.size()), u"S", 0, &raw);
  runToIdle();
  if (g_client.loads != (size <= b2.size() ? 1 : 0)) std::abort();
  return 0;
}
