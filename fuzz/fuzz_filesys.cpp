// Archives and packed files through the file system: the input is written to a file, opened as an
// archive (every member read through "archive|member"), loaded as a directory and loaded unpacked.
// fuzz-deps: platform_file platform_core host_os
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/file/bigdir.h"
#include "platform/file/fileload.h"
#include "platform/file/filesys.h"
#include "platform/file/lowfile.h"

namespace {
std::string g_path;

void setup() {
  char tmpl[] = "/tmp/fuzzfilesysXXXXXX";
  if (!mkdtemp(tmpl)) abort();
  g_path = std::string(tmpl) + "/input.big";
  FILESYS_init(0, 0, 0);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (setup(), true);
  (void)ready;
  FILE* f = fopen(g_path.c_str(), "wb");
  if (!f) return 0;
  if (size) fwrite(data, 1, size, f);
  fclose(f);

  int32_t archive;
  if (BIGFILE_open(g_path.c_str(), 0, 100, &archive)) {
    const uint8_t* image = BIGFILE_image(archive);
    uint32_t imageSize = BIGFILE_imagesize(archive);
    std::vector<uint8_t> buffer;
    char name[FILE_MAXPATH];
    for (int i = 0; i < 64 && BIGFILE_entryname(image, imageSize, i, name, sizeof(name)); ++i) {
      std::string member = g_path + "|" + name;
      int32_t file;
      if (!FILE_open(member.c_str(), FILEMODE_READ, 100, &file)) continue;
      uint32_t n = FILE_handlesize(file, 100);
      buffer.resize(n + 16);
      if (FILE_read(file, 0, buffer.data(), n + 16, 100) > n) abort();  // reads stop at the member's end
      FILE_close(file, 100);
    }
    BIGFILE_close(archive, 100);
  }
  if (void* dir = FILE_loaddirectoryquiet(g_path.c_str(), 0)) FILESYS_free(dir);
  uint32_t unpacked;
  if (void* p = FILE_loadpackquiet(g_path.c_str(), 0, &unpacked)) FILESYS_free(p);
  return 0;
}
