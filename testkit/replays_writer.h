// Writer of the choreography sequences file ("replays.bin"): 12 bytes not read, the sequence count,
// the sequences (kind, conditions, pass, 64 bytes not read, 50 ops) and 64 camera set-up names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

struct ReplayConditionDef {
  uint32_t eventMask = 0, sideBits = 0;
};
struct ReplayOpDef {
  int32_t op = 0, a = 0, b = 0;
};
struct ReplaySequenceDef {
  int8_t kind = 0, pass = 0;
  std::vector<ReplayConditionDef> conditions;  // at most 5
  std::vector<ReplayOpDef> ops;                // at most 50; the rest are op 0
};

std::vector<uint8_t> writeReplays(const std::vector<ReplaySequenceDef>& sequences,
                                  const std::vector<std::string>& cameraNames);

}  // namespace testkit
