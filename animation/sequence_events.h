// Timed events of a sequence: marks on the clip for the game to find (ball contacts, heading windows,
// contact values, locomotion speed and direction, effect names and others the player actions read).
// Each event type has one of the record layouts below; every record starts with uint16 type and
// uint16 tick and is padded to a multiple of 4 in the image.
//
// In memory an event keeps its values in the image's order in v[] (each value in a 32-bit word, 16-bit
// values zero-extended, 32-bit values with their bytes unchanged), and the text its string-pool offset
// names for layouts 5 and 14 (v[0] then holds the offset).
#pragma once

#include <cstdint>
#include <cstring>

namespace Animation {

class BankReader;

constexpr int kEventTypes = 59;
constexpr int kEventMaxValues = 14;

// Layout of an event type 0-58; -1 outside.
int32_t EVENT_getLayout(int32_t type);

// The value widths (2 or 4 bytes, 0 ends the list) of a layout's fields after type and tick, in image
// order, and the record's whole size in the image; null / 0 for a layout no type uses.
const uint8_t* EVENT_fieldWidths(int32_t layout);
int32_t EVENT_recordSize(int32_t layout);
// True for the layouts whose first value is a string-pool offset.
inline bool EVENT_hasText(int32_t layout) { return layout == 5 || layout == 14; }

struct SequenceEvent {
  uint16_t type;
  uint16_t tick;
  uint16_t layout;
  uint16_t valueCount;
  const char* text;
  uint32_t v[kEventMaxValues];

  int32_t Int(int i) const { return static_cast<int32_t>(v[i]); }
  float Float(int i) const {
    float f;
    std::memcpy(&f, &v[i], 4);
    return f;
  }
  // Layout 2 (ball contact, type 27): the contact point.
  float ContactY() const { return Float(0); }
  uint16_t ContactX() const { return static_cast<uint16_t>(v[1]); }
  uint16_t ContactZ() const { return static_cast<uint16_t>(v[2]); }
  // Layout 13 "true when non-zero", layout 17 "true when above 0".
  bool Flag() const {
    if (layout == 13) return v[0] != 0;
    if (layout == 17) return Int(13) > 0;
    return false;
  }
};

// Reads one event record; pool is the bank's string pool of poolSize bytes. Refuses a type outside
// 0-58 and a text offset outside the pool.
bool EVENT_read(BankReader& in, const char* pool, int32_t poolSize, SequenceEvent* out);

}  // namespace Animation
