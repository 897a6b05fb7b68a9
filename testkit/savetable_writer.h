// Writer of goalkeeper save-table images ("savetabl.bin"): groups of 32-byte records back to back,
// little-endian, no header. The caller gives each group's records and the group counts the table must
// have; a group given fewer records is filled up with the filler record.
#pragma once

#include <cstdint>
#include <vector>

#include "testkit/bytes.h"

namespace testkit {

struct SaveTableRecord {
  float contactHeading = 0.0f, contactDistance = 0.0f, endHeading = 0.0f, endDistance = 0.0f, contactHeight = 0.0f;
  uint16_t sequence = 0;
  uint8_t step = 0xFF, stanceMask = 0x1F, kind = 0, recoveryTick = 0, landingPose = 2, reachPoints = 0;
};

inline void appendSaveRecord(std::vector<uint8_t>& out, const SaveTableRecord& r) {
  for (float f : {r.contactHeading, r.contactDistance, r.endHeading, r.endDistance, r.contactHeight}) appendLeF32(out, f);
  out.push_back(static_cast<uint8_t>(r.sequence & 0xFF));
  out.push_back(static_cast<uint8_t>(r.sequence >> 8));
  for (uint8_t b : {r.step, r.stanceMask, r.kind, r.recoveryTick, r.landingPose, r.reachPoints}) out.push_back(b);
  appendLe32(out, 0);  // the run-time mark and the spare word
}

// groups[g] holds group g's own records (at most counts[g] are written).
inline std::vector<uint8_t> saveTableImage(const std::vector<std::vector<SaveTableRecord>>& groups,
                                           const int32_t* counts, int groupCount, const SaveTableRecord& filler) {
  std::vector<uint8_t> out;
  for (int g = 0; g < groupCount; ++g)
    for (int i = 0; i < counts[g]; ++i)
      appendSaveRecord(out, g < static_cast<int>(groups.size()) && i < static_cast<int>(groups[g].size()) ? groups[g][i]
                                                                                                           : filler);
  return out;
}

}  // namespace testkit
