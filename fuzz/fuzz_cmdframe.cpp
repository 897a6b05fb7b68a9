// Arbitrary bytes as a match command frame received from a peer: the first two bytes give the command
// count, the rest is the frame. Execution must read only inside the frame, refuse short payloads, and
// reach the substitutions, the line-ups and the controllers only with controller numbers below 25 and
// teams 0 or 1 (anything else would read out of bounds there). The same bytes are then re-added command
// by command through the stream's own adder and executed by the end-of-frame command.
// fuzz-deps: zevo_sim
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "match/determinism/command_stream.h"
#include "match/core/event_bus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 70000) return 0;
  if (!AICMD_isOpen()) AICMD_open();
  const int32_t count = data[0] | data[1] << 8;
  // An exactly-sized copy, so that any read past the frame is caught.
  std::vector<uint8_t> frame(data + 2, data + size);
  frame.shrink_to_fit();
  const int32_t bytes = static_cast<int32_t>(frame.size());
  const int32_t used = AICMD_executeFrame(frame.empty() ? nullptr : frame.data(), count, bytes);
  if (used < 0 || used > bytes) std::abort();

  // The same commands through the adder: lengths as given, payload pointers inside the frame only.
  int32_t at = 0;
  for (int32_t i = 0; i < count && at < bytes; ++i) {
    const uint8_t id = frame[at];
    if (AICMD_getPayloadSize(id) == 0) {
      AICMD_add(id, nullptr, 0);
      at += 1;
      continue;
    }
    if (bytes - at < 3) break;
    uint16_t length = static_cast<uint16_t>(frame[at + 1] | frame[at + 2] << 8);
    if (length > bytes - at - 3) length = static_cast<uint16_t>(bytes - at - 3);
    AICMD_add(id, length ? frame.data() + at + 3 : nullptr, length);
    at += 3 + length;
  }
  AICMD_add(CMD_END_FRAME, nullptr, 0);
  const AicmdStats stats = AICMD_getStats();
  if (stats.frameBytes != 0 || stats.commandsInFrame != 0) std::abort();
  return 0;
}
