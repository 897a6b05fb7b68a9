/*
 * Decodes one event record from a bank image by table instead of by a branch per type. The type
 * picks a layout, and the layout picks a list of field widths and a record size. EVENT_read walks
 * that list into v[], steps over the padding and, for the text layouts, points into the string
 * pool. The tables must agree: a layout's widths plus the four bytes of type and tick may not
 * exceed its size.
 */
#include "animation/sequence_events.h"

#include "animation/sequence_bank.h"

namespace Animation {

namespace {

// Layout of every event type 0-58.
constexpr uint8_t kLayouts[kEventTypes] = {
    1, 1, 1,                                // 0-2
    5, 5, 5,                                // 3-5
    3,                                      // 6
    8, 8,                                   // 7, 8
    0, 0, 0, 0, 0, 0, 0,                    // 9-15
    3,                                      // 16
    0, 0, 0,                                // 17-19
    6, 6,                                   // 20, 21
    7,                                      // 22
    6,                                      // 23
    2, 2, 2, 2,                             // 24-27
    13,                                     // 28
    3,                                      // 29
    0, 0, 0,                                // 30-32
    11,                                     // 33
    14,                                     // 34
    3,                                      // 35
    9,                                      // 36
    10,                                     // 37
    3, 3, 3, 3,                             // 38-41
    4,                                      // 42
    3, 3,                                   // 43, 44
    8,                                      // 45
    3,                                      // 46
    10,                                     // 47
    2,                                      // 48
    3,                                      // 49
    11,                                     // 50
    18,                                     // 51
    4,                                      // 52
    13,                                     // 53
    8,                                      // 54
    17, 17,                                 // 55, 56
    9, 9,                                   // 57, 58
};

// Field widths after type and tick, per layout 0-18; 0 ends a list. The rest of a record up to its
// size is padding (layouts 9, 10, 11 and 16 have their 32-bit values at byte 6 and two bytes after).
constexpr uint8_t kWidths[19][16] = {
    {0},                                         // 0
    {4, 2, 2, 4, 4, 4, 0},                       // 1
    {4, 2, 2, 0},                                // 2
    {4, 0},                                      // 3
    {4, 0},                                      // 4
    {4, 0},                                      // 5 (string-pool offset)
    {4, 4, 4, 0},                                // 6
    {4, 4, 4, 4, 0},                             // 7
    {2, 0},                                      // 8
    {2, 4, 4, 0},                                // 9
    {2, 4, 4, 4, 4, 0},                          // 10
    {2, 4, 4, 0},                                // 11
    {0},                                         // 12: no type
    {4, 4, 4, 2, 2, 4, 0},                       // 13
    {4, 4, 4, 4, 0},                             // 14 (offset, three i32)
    {0},                                         // 15: no type
    {2, 4, 4, 4, 0},                             // 16
    {4, 2, 2, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 0},  // 17
    {4, 4, 4, 4, 4, 4, 4, 0},                    // 18
};

// Record sizes in bytes, counting type and tick. Layout 1 is 4 + 4 + 2 + 2 + 4 + 4 + 4 = 24, and
// layout 8 is 4 + 2, padded to 8. A zero marks a layout number without a record.
constexpr int32_t kSizes[19] = {4, 24, 12, 8, 8, 8, 16, 20, 8, 16, 24, 16, 0, 24, 20, 0, 20, 56, 32};

}  // namespace

int32_t EVENT_getLayout(int32_t type) { return type >= 0 && type < kEventTypes ? kLayouts[type] : -1; }

const uint8_t* EVENT_fieldWidths(int32_t layout) {
  // Layout 0 has a size of 4 and no fields, so it gets an empty list and not null.
  if (layout < 0 || layout > 18 || kSizes[layout] == 0) return nullptr;
  return kWidths[layout];
}

int32_t EVENT_recordSize(int32_t layout) { return layout >= 0 && layout <= 18 ? kSizes[layout] : 0; }

// *out is reset first and filled as reading goes on, so after false it may hold part of a record.
bool EVENT_read(BankReader& in, const char* pool, int32_t poolSize, SequenceEvent* out) {
  const size_t start = in.Pos();
  *out = SequenceEvent{};
  out->type = in.U16();
  out->tick = in.U16();
  if (!in.Ok()) return false;
  const int32_t layout = EVENT_getLayout(out->type);
  if (layout < 0) {
    in.Fail("an event of an unknown type");
    return false;
  }
  out->layout = static_cast<uint16_t>(layout);
  const uint8_t* widths = EVENT_fieldWidths(layout);
  const int32_t size = EVENT_recordSize(layout);
  // Type and tick are already read, hence the 4. No entry of kLayouts is 12 or 15, so size is at
  // least 4 here and widths is not null.
  if (!in.Need(static_cast<size_t>(size - 4), "the image ends inside an event")) return false;
  int n = 0;
  // Layout 17 has 14 values and fills v[] exactly, so a longer list needs a larger
  // kEventMaxValues.
  for (; widths[n] != 0; ++n) out->v[n] = widths[n] == 2 ? in.U16() : in.U32();
  out->valueCount = static_cast<uint16_t>(n);
  // In layout 9 the fields end at byte 14 of 16, so 2 bytes are skipped to reach the next record.
  in.Skip(start + static_cast<size_t>(size) - in.Pos());
  if (EVENT_hasText(layout)) {
    // The offset must leave a terminated text inside the pool.
    const int32_t offset = out->Int(0);
    // With an empty pool no offset passes, and pool is not read.
    bool ok = offset >= 0 && offset < poolSize;
    if (ok) {
      ok = false;
      for (int32_t i = offset; i < poolSize && !ok; ++i) ok = pool[i] == '\0';
    }
    if (!ok) {
      in.Fail("an event names text outside the string pool");
      return false;
    }
    // The text is not copied, so it can be read only while the pool stays in memory.
    out->text = pool + offset;
  }
  return in.Ok();
}

}  // namespace Animation
