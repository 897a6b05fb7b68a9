// Speech data: a sample header and an event file as the host would hand them over. Whatever the bytes,
// the library refuses what does not fit, and posting and assembling phrases from what it accepted
// never reads outside either image; every request to play names a channel and a place that exist.
// Input: 16-bit header length, the header, then the event file.
// fuzz-deps: audio_lib
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/lib/speech.h"

namespace {
void* allocate(uint32_t bytes) { return std::malloc(bytes); }
void release(void* p) { std::free(p); }
uint32_t g_clock = 0;
uint32_t clock() { return g_clock; }
// What the host is asked to play: a piece of one of the channels, never a negative place or length.
void play(const SPCH_PLAYREQ* r) {
  if (r->channel < 0 || r->channel >= 3 || r->offset < 0 || r->length < 0) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t headerBytes = size_t(data[0] | (data[1] << 8));
  if (headerBytes > size - 2) headerBytes = size - 2;
  // Copies of exactly the data, 4-byte aligned, so any read past either is caught.
  std::vector<uint32_t> headerStore((headerBytes + 3) / 4 + 1), fileStore((size - 2 - headerBytes + 3) / 4 + 1);
  uint8_t* header = reinterpret_cast<uint8_t*>(headerStore.data());
  uint8_t* file = reinterpret_cast<uint8_t*>(fileStore.data());
  std::memcpy(header, data + 2, headerBytes);
  size_t fileBytes = size - 2 - headerBytes;
  std::memcpy(file, data + 2 + headerBytes, fileBytes);

  SPCH_hostservices()->clock = clock;
  SPCH_setallocator(allocate, release);
  if (SPCH_init(play, 3, 4410) != 1) std::abort();
  static uint8_t table[64 * 32];
  SPCH_setheadertable(64, table);
  SPCH_addheader(header, uint32_t(headerBytes));
  if (SPCH_addeventfile(file, uint32_t(fileBytes), 0) == 1) {
    int32_t args[4] = {1, -1, 0x7FFFFFFF, 2};
    for (int round = 0; round < 3; ++round) {
      for (int e = 0; e < 4; ++e) SPCH_postevent(SPCH_makecode(file[8], file[9], e), 4, args);
      for (int k = 0; k < 5; ++k) SPCH_update(0);
      ++g_clock;
      SPCH_setvariation(round);
    }
  }
  SPCH_stopall();
  SPCH_shutdown();
  return 0;
}
