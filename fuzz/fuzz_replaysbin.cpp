// Arbitrary bytes as the choreography sequences file ("replays.bin"): the parse either refuses the
// file whole or takes sequences whose counts, camera cuts and names can all be used as they stand.
// fuzz-deps: presentation_replay_data
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "presentation/replay/choreo_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  bytes.shrink_to_fit();
  static std::unique_ptr<ChoreoData> out(new ChoreoData());
  const char* error = nullptr;
  if (!CHOREO_parse(bytes.empty() ? nullptr : bytes.data(), bytes.size(), out.get(), &error)) {
    if (!error || out->sequenceCount != 0) std::abort();
    return 0;
  }
  if (out->sequenceCount < 0 || out->sequenceCount > CHOREO_MAX_SEQUENCES) std::abort();
  for (int32_t i = 0; i < out->sequenceCount; ++i) {
    const ChoreoSequence& s = out->sequences[i];
    if (s.conditionCount < 0 || s.conditionCount > CHOREO_MAX_CONDITIONS) std::abort();
    for (const ChoreoOp& op : s.ops)
      if (op.op == 6 && std::strlen(out->cameraNames[op.a]) > 63) std::abort();
  }
  return 0;
}
