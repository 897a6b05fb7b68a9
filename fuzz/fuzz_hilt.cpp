// Arbitrary bytes as the peer's 'hilt' packet (its highlight store size): the parse either refuses it
// with a size of 0 or answers a size within 0 to 1 MiB from exactly four bytes.
// fuzz-deps: presentation_replay_data
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "presentation/replay/highlight_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  bytes.shrink_to_fit();
  int32_t peer = -1;
  const char* error = nullptr;
  const int32_t length = size > 64 ? 64 : static_cast<int32_t>(size);
  if (!HIGHLIGHT_parsePeerSize(bytes.empty() ? nullptr : bytes.data(), length, &peer, &error)) {
    if (!error || peer != 0) std::abort();
    return 0;
  }
  if (size != 4 || peer < 0 || peer > 1024 * 1024) std::abort();
  return 0;
}
