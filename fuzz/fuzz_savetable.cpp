// Arbitrary bytes as a goalkeeper save table: only an image of exactly 123,936 bytes whose every record
// names a sequence below 255, a step below 24 (or none) and a landing pose below 4 is taken; a refused
// one leaves the table as it was; a taken one reads back record for record, its groups cover the image
// exactly, and a marking pass and the nearest-group search over it stay within it.
// fuzz-deps: zevo_sim
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ai/defence/save_table.h"

namespace {

bool valid(const uint8_t* data, size_t size) {
  if (size != SAVE_TABLE_BYTES) return false;
  for (size_t at = 0; at < size; at += 32) {
    const uint16_t sequence = static_cast<uint16_t>(data[at + 20] | data[at + 21] << 8);
    if (sequence >= 255 || (data[at + 22] >= 24 && data[at + 22] != 0xFF) || data[at + 26] >= 4) return false;
  }
  return true;
}

// The table as it stands, marks left out.
std::vector<uint8_t> snapshot() {
  std::vector<uint8_t> out;
  for (int32_t g = 0; g < SAVE_GROUPS; ++g) {
    const SaveRecord* r = GK_saveGroup(g);
    for (int32_t i = 0; r != nullptr && i < GK_saveGroupCount(g); ++i) {
      SaveRecord copy = r[i];
      copy.mark = 0;
      const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&copy);
      out.insert(out.end(), bytes, bytes + sizeof copy);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> before = snapshot();
  std::vector<uint8_t> image(data, data + size);
  image.shrink_to_fit();
  char why[96];
  const bool taken = GK_installSaveTable(image.empty() ? nullptr : image.data(), image.size(), why, sizeof why);
  if (taken != valid(data, size)) std::abort();
  const std::vector<uint8_t> after = snapshot();
  if (!taken) {
    if (after != before || why[0] == '\0') std::abort();
    return 0;
  }
  // Read back without the run-time marks.
  std::vector<uint8_t> expected(data, data + size);
  for (size_t at = 28; at < size; at += 32) expected[at] = expected[at + 1] = 0;
  if (after != expected) std::abort();
  int32_t total = 0;
  for (int32_t g = 0; g < SAVE_GROUPS; ++g) {
    total += GK_saveGroupCount(g);
    if ((GK_saveGroup(g) == nullptr) != (SaveGroupCounts[g] == 0)) std::abort();
  }
  if (total != SAVE_RECORDS) std::abort();
  // The searches read only what the image holds.
  for (int32_t tick = 0; tick < SAVE_GROUPS; tick += 7) {
    const int32_t g = GK_findNearestSaveGroup(tick, 1 + (data[tick] & 63), false);
    if (g < 0 || g >= SAVE_GROUPS || (g != 0 && GK_saveGroupCount(g) < 1 + (data[tick] & 63))) std::abort();
  }
  for (int32_t g = 0; g < SAVE_GROUPS; ++g)
    for (int32_t i = 0; i < GK_saveGroupCount(g); ++i)
      if (GK_saveSequence(GK_saveGroup(g)[i].sequence) != nullptr) std::abort();  // no bank in the harness
  return 0;
}
