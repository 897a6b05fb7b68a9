// Packet data fed through a buffered stream from memory: whatever the bytes, every packet handed out
// lies inside the ring with a size of at least its header, and the stream always finishes the source
// once every taken packet is released (a malformed packet never stalls it).
// fuzz-deps: platform_file
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/file/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t config = data[0];
  const int readers = 1 + (config & 1);
  std::vector<uint8_t> block(STRM_memsize(4, 3, readers) + 6144 + (config & 0x10 ? 20000 : 0));
  STRM_READER* r1 = STRM_create(4, 3, readers, block.data(), block.size());
  if (!r1) std::abort();
  if (readers == 2) {
    STRM_setchannel(r1, 1, 1, 1, 2);
    STRM_setchannel(r1, 2, 2, 2, -1);
  }
  const uint8_t* ring = block.data();
  const uint8_t* ringEnd = block.data() + block.size();
  const int32_t endTag = 0x454E44;
  std::vector<uint8_t> source(data + 1, data + size);
  STRM_addmemory(r1, source.data(), uint32_t(source.size()), endTag);
  STRM_addmemory(r1, source.data(), uint32_t(source.size()), endTag);

  std::vector<STRM_PACKET*> held;
  for (int round = 0; round < 100000; ++round) {
    bool got = false;
    for (int n = 1; n <= readers; ++n) {
      STRM_READER* r = STRM_getreader(r1, n);
      STRM_PACKET* p = STRM_getpacket(r);
      if (!p) continue;
      got = true;
      const uint8_t* at = reinterpret_cast<const uint8_t*>(p);
      if (at < ring || at + p->size > ringEnd || p->size < 8) std::abort();
      held.push_back(p);
    }
    if (!got && held.empty()) {
      if (STRM_state(r1) != STRM_IDLE) std::abort();  // nothing held, nothing waiting: must be done
      break;
    }
    // Hold a few packets for a while, as a slow consumer does.
    size_t keep = (config >> 1) & 3;
    while (held.size() > keep || (!got && !held.empty())) {
      STRM_releasepacket(r1, held.front());
      held.erase(held.begin());
    }
  }
  STRM_destroy(r1);
  return 0;
}
