// Timed events of animations (a footstep, a sound cue, a contact), packed bit-tightly per key. The event
// kind is given the previous and the current play time and reports every event on the keys passed in
// between, in key order, including the keys passed when a looping animation wrapped round. List 7 of
// a mask can restrict the event types reported.
//
// Event data (little-endian): u16 T type records, u16 X bits of a type index, u16 E keys + 1, u16
// unused, T records of 8 bytes (u16 tag, u16 type word: id in bits 0-12 and argument count in bits
// 13-15, u32 argument widths of 5 bits each), E u16 bit offsets (key k's events occupy bits offset[k]
// .. offset[k + 1] - 1), then the bit stream, read most significant bit first.
//
// Handlers belong to the program: data names one by a 32-bit id, which is looked up in the table the
// program filled, so no code address ever comes from data.
// Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qvgl/anim/eval_util.h"
#include "qvgl/anim/key_times.h"

namespace QvglAnim {

struct EventRecord {
  uint16_t type;
  uint16_t tag;
  uint16_t time;      // the key's frame
  uint16_t argCount;  // arguments read (0 for the counts 0 and 7)
  uint32_t args[6];
};
static_assert(sizeof(EventRecord) == 32, "event records are 32 bytes");

class EventHandler {
 public:
  virtual ~EventHandler() = default;
  virtual void OnEvent(const EventRecord& record) = 0;
};

constexpr uint32_t kMaxEventHandlers = 32;
// Ids are not 0. False when the id is 0 or the table is full; a known id takes the new handler.
bool RegisterEventHandler(uint32_t id, EventHandler* handler);
void UnregisterEventHandler(uint32_t id);
EventHandler* FindEventHandler(uint32_t id);

// w bits (0 .. 31) at the cursor, most significant first; false (cursor unmoved) when they run past
// totalBits or w is above 31.
bool ReadBits(const uint8_t* bytes, uint64_t totalBits, uint64_t* cursor, uint32_t width, uint32_t* out);

class EventData {
 public:
  // Checks the counts, that the offsets ascend and stay inside the bit stream, and X.
  static bool Bind(const void* data, size_t room, EventData* out);
  static uint32_t Size(uint32_t types, uint32_t keys, uint32_t bitBytes) { return 10 + 8 * types + 2 * keys + bitBytes; }

  uint32_t Keys() const { return m_e - 1; }
  bool HasEvents(uint32_t key) const;
  // Decodes one key's events, reporting those the mask lets through (all without a mask).
  void DecodeKey(EventHandler* handler, EventRecord* record, const DofMask* mask, uint32_t key, uint16_t time) const;
  // Keys first .. last in order, or first .. the last key, key 0, 1 .. last when first > last.
  void Dispatch(EventHandler* handler, EventRecord* record, const DofMask* mask, const TimeData& times, uint32_t first,
                uint32_t last) const;

 private:
  uint32_t Offset(uint32_t k) const;
  const uint8_t* m_data = nullptr;
  uint32_t m_types = 0, m_x = 0, m_e = 0;
  const uint8_t* m_bits = nullptr;
  uint64_t m_totalBits = 0;
};

struct EventBitPackAnimEval {
  static constexpr uint32_t kInstanceBytes = 160;
  // Parameters: 0 time, 1 previousTime, 2 eventHandler (a u32 handler id), 3 animation, 4 eventMask
  // (optional).
  static void Evaluate(uint8_t* instance);
  static void Init(const uint8_t* initData, uint8_t* instance);
};

}  // namespace QvglAnim
