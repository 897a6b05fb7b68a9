/*
 * Builds one table indexed by binding number, on first use, and answers queries from it by index,
 * name or field address. The generated rows are laid over open defaults, then the person block is
 * computed from the look offsets; after that the table is only read. Indices outside the range
 * share one open entry, so the address query returns null for them without a range check of its
 * own.
 */
#include "scene/match/scene_bindings.h"

#include <cstdio>
#include <cstring>

#include "scene/match/render_data.h"

namespace {

const SceneBinding kRows[] = {
#include "scene_bindings_rows.inc"
};

const int32_t kLookOffsets[] = {
#include "scene_bindings_look.inc"
};
static_assert(sizeof kLookOffsets / sizeof kLookOffsets[0] == SCENEBINDING_LOOK_FIELDS,
              "bindings_look.csv must list 69 person fields");

constexpr int32_t kLookRecordBase = 1424;  // offset of the first PlayerLook record in the block
constexpr int32_t kLookNameSize = 32;  // room for any two integers, as the format checker counts

struct Table {
  SceneBinding entries[SCENEBINDING_COUNT];
  char lookNames[SCENEBINDING_LOOK_RECORDS * SCENEBINDING_LOOK_FIELDS][kLookNameSize];
  Table() {
    for (int32_t i = 0; i < SCENEBINDING_COUNT; ++i) entries[i] = {i, SCENEBINDING_OPEN, "", -1};
    for (const SceneBinding& row : kRows)
      if (row.index >= 0 && row.index < SCENEBINDING_COUNT) entries[row.index] = row;
    // Runs after the rows, so a row that falls inside the person block is replaced. Record 1,
    // field 0 gives n = 69 and lands in entry 385.
    for (int32_t r = 0; r < SCENEBINDING_LOOK_RECORDS; ++r)
      for (int32_t f = 0; f < SCENEBINDING_LOOK_FIELDS; ++f) {
        const int32_t n = r * SCENEBINDING_LOOK_FIELDS + f;
        std::snprintf(lookNames[n], kLookNameSize, "look%d+%d", r, kLookOffsets[f]);
        entries[SCENEBINDING_LOOK_FIRST + n] = {SCENEBINDING_LOOK_FIRST + n, SCENEBINDING_DATA, lookNames[n],
                                                kLookRecordBase + r * static_cast<int32_t>(sizeof(PlayerLook)) +
                                                    kLookOffsets[f]};
      }
  }
};

const Table& table() {
  static const Table t;
  return t;
}

const SceneBinding kOpen = {-1, SCENEBINDING_OPEN, "", -1};

}  // namespace

const SceneBinding& SCENEBINDING_get(int32_t index) {
  if (index < 0 || index >= SCENEBINDING_COUNT) return kOpen;
  return table().entries[index];
}

int32_t SCENEBINDING_find(const char* name) {
  // Open entries have an empty name, so an empty query would otherwise match the first of them.
  if (!name || !name[0]) return -1;
  for (const SceneBinding& e : table().entries)
    if (std::strcmp(e.name, name) == 0) return e.index;
  return -1;
}

int32_t SCENEBINDING_lookFieldOffset(int32_t field) {
  return field >= 0 && field < SCENEBINDING_LOOK_FIELDS ? kLookOffsets[field] : -1;
}

void* SCENEBINDING_dataAddress(int32_t index) {
  const SceneBinding& e = SCENEBINDING_get(index);
  // The + 4 demands that a whole four-byte word, not just its first byte, lies inside the block.
  if (e.kind != SCENEBINDING_DATA || e.offset < 0 || e.offset + 4 > MATCHRENDER_SIZE) return nullptr;
  return reinterpret_cast<uint8_t*>(&g_matchRenderData) + e.offset;
}
