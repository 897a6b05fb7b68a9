/*
 * Builds the sequences file by appending fields one after another to a single byte vector; no
 * offset is stored, so the order of the appends is the file layout.
 */
#include "testkit/replays_writer.h"

#include "testkit/bytes.h"

namespace testkit {

std::vector<uint8_t> writeReplays(const std::vector<ReplaySequenceDef>& sequences,
                                  const std::vector<std::string>& cameraNames) {
  std::vector<uint8_t> out(12, 0);
  appendLe32(out, static_cast<uint32_t>(sequences.size()));
  for (const ReplaySequenceDef& s : sequences) {
    out.push_back(static_cast<uint8_t>(s.kind));
    out.push_back(static_cast<uint8_t>(s.conditions.size()));
    out.push_back(static_cast<uint8_t>(s.pass));
    out.push_back(0);
    for (const ReplayConditionDef& c : s.conditions) {
      appendLe32(out, c.eventMask);
      appendLe32(out, c.sideBits);
    }
    out.insert(out.end(), 64, 0);
    // Fifty slots are written whatever ops holds: missing ones become op 0 and extras are dropped,
    // so this block takes 50 * 12 = 600 bytes.
    for (size_t k = 0; k < 50; ++k) {
      const ReplayOpDef op = k < s.ops.size() ? s.ops[k] : ReplayOpDef{};
      appendLe32(out, static_cast<uint32_t>(op.op));
      appendLe32(out, static_cast<uint32_t>(op.a));
      appendLe32(out, static_cast<uint32_t>(op.b));
    }
  }
  for (size_t k = 0; k < 64; ++k) {
    std::string name = k < cameraNames.size() ? cameraNames[k] : std::string();
    // Cutting or padding to 63 leaves the zero pushed below as the terminator.
    name.resize(63, '\0');
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
  }
  return out;
}

}  // namespace testkit
