/*
 * Works out which animation keys playback has passed since the previous time and sends the events
 * packed in their bits to a handler found by id. Evaluate binds the key times and event data,
 * turns the previous and current times into a first and last key, and Dispatch decodes the keys in
 * playing order. Handlers sit in one global table, so one must be registered before the evaluation
 * that is to reach it.
 */
#include "qvgl/anim/events.h"

#include <cstring>

namespace QvglAnim {

using QvglCore::DataImage;
using QvglCore::Load16;
using QvglCore::Load32;

namespace {

// Id 0 marks a free slot. Only the pointer is stored, so a handler must outlive its entry.
struct HandlerEntry {
  uint32_t id;
  EventHandler* handler;
};
HandlerEntry g_handlers[kMaxEventHandlers];

// The five parameter slots end at 24 + 5 * 20 = 124, where the private state begins.
constexpr uint32_t kHint = 124;
constexpr uint32_t kRecord = 128;

// The frame of key k.
uint16_t KeyTime(const TimeData& t, uint32_t k) {
  // Without stored times the key number is the frame. When key 0 is not stored it is at frame 0,
  // and key 3 reads stored time 2.
  if (t.StoredCount() == 0) return static_cast<uint16_t>(k);
  if (t.StoresFirstKey()) return t.Time(k);
  return k == 0 ? 0 : t.Time(k - 1);
}

}  // namespace

bool RegisterEventHandler(uint32_t id, EventHandler* handler) {
  if (id == 0 || handler == nullptr) return false;
  // The id is sought first, since a free slot earlier in the table could otherwise take a second
  // entry for it.
  for (HandlerEntry& e : g_handlers)
    if (e.id == id) {
      e.handler = handler;
      return true;
    }
  for (HandlerEntry& e : g_handlers)
    if (e.id == 0) {
      e = HandlerEntry{id, handler};
      return true;
    }
  return false;
}

void UnregisterEventHandler(uint32_t id) {
  for (HandlerEntry& e : g_handlers)
    if (id != 0 && e.id == id) e = HandlerEntry{0, nullptr};
}

EventHandler* FindEventHandler(uint32_t id) {
  if (id == 0) return nullptr;
  for (const HandlerEntry& e : g_handlers)
    if (e.id == id) return e.handler;
  return nullptr;
}

// Reads the most significant bit first: byte 0xB4 (10110100) at cursor 0 with width 3 gives 101 =
// 5 and moves the cursor to 3. On failure cursor and out are unchanged.
bool ReadBits(const uint8_t* bytes, uint64_t totalBits, uint64_t* cursor, uint32_t width, uint32_t* out) {
  if (width > 31 || *cursor > totalBits || width > totalBits - *cursor) return false;
  uint32_t v = 0;
  uint64_t c = *cursor;
  for (uint32_t i = 0; i < width; ++i, ++c) v = (v << 1) | ((bytes[c >> 3] >> (7 - (c & 7))) & 1u);
  *cursor = c;
  *out = v;
  return true;
}

bool EventData::Bind(const void* dataIn, size_t room, EventData* out) {
  *out = EventData();
  const uint8_t* d = static_cast<const uint8_t*>(dataIn);
  if (d == nullptr || room < 8) return false;
  EventData e;
  e.m_data = d;
  e.m_types = Load16(d);
  e.m_x = Load16(d + 2);
  e.m_e = Load16(d + 4);
  // Key k's bits run from offset k to offset k + 1, so n keys need n + 1 offsets. With 2 types and
  // 4 offsets the bits start at byte 8 + 16 + 8 = 32.
  uint64_t head = 8 + 8ull * e.m_types + 2ull * e.m_e;
  if (e.m_e == 0 || e.m_x > 31 || head > room) return false;
  e.m_bits = d + head;
  e.m_totalBits = 8ull * (room - head);
  uint32_t previous = 0;
  for (uint32_t k = 0; k < e.m_e; ++k) {
    uint32_t o = e.Offset(k);
    if (o < previous || o > e.m_totalBits) return false;
    previous = o;
  }
  *out = e;
  return true;
}

uint32_t EventData::Offset(uint32_t k) const { return Load16(m_data + 8 + 8 * m_types + 2 * k); }

bool EventData::HasEvents(uint32_t key) const { return key + 1 < m_e && Offset(key) < Offset(key + 1); }

void EventData::DecodeKey(EventHandler* handler, EventRecord* record, const DofMask* mask, uint32_t key,
                          uint16_t time) const {
  if (key + 1 >= m_e) return;
  uint64_t cursor = Offset(key), end = Offset(key + 1);
  while (cursor < end) {
    uint64_t start = cursor;
    uint32_t index = 0;
    // A type index outside the table ends the key: what follows cannot be read.
    if (!ReadBits(m_bits, m_totalBits, &cursor, m_x, &index) || index >= m_types) return;
    const uint8_t* type = m_data + 8 + 8 * index;
    uint16_t word = Load16(type + 2);
    uint32_t widths = Load32(type + 4);
    uint32_t count = word >> 13;
    // The 32-bit word has room for six 5-bit widths, so a count of 7 is taken as no arguments.
    if (count == 7) count = 0;
    record->type = static_cast<uint16_t>(word & 0x1FFF);
    bool report = mask == nullptr || mask->Contains(7, record->type);
    if (report) {
      record->tag = Load16(type);
      record->time = time;
      record->argCount = static_cast<uint16_t>(count);
    }
    // Arguments of a masked-out event are still read, because the next event starts right after
    // them.
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t v = 0;
      if (!ReadBits(m_bits, m_totalBits, &cursor, (widths >> (5 * i)) & 31u, &v)) return;
      if (report) record->args[i] = v;
    }
    // The next event overwrites this record, so a handler must copy what it keeps.
    if (report && handler != nullptr) handler->OnEvent(*record);
    // An event of no bits would be read for ever.
    if (cursor == start) return;
  }
}

void EventData::Dispatch(EventHandler* handler, EventRecord* record, const DofMask* mask, const TimeData& times,
                         uint32_t first, uint32_t last) const {
  uint32_t keys = Keys();
  if (keys == 0) return;
  if (last >= keys) last = keys - 1;
  auto decode = [&](uint32_t k) { DecodeKey(handler, record, mask, k, KeyTime(times, k)); };
  if (first == 0 && HasEvents(0)) {
    decode(0);
    first = 1;
  }
  if (first <= last) {
    for (uint32_t k = first; k <= last; ++k) decode(k);
    return;
  }
  // The range wrapped past the end: with 10 keys, first 8 and last 2 decode 8, 9, 0, 1, 2.
  for (uint32_t k = first; k < keys; ++k) decode(k);
  if (HasEvents(0)) decode(0);
  for (uint32_t k = 1; k <= last; ++k) decode(k);
}

void EventBitPackAnimEval::Init(const uint8_t*, uint8_t* instance) {
  if (ObjectBytes(instance) < kInstanceBytes) return;
  Put16(instance + kHint, 0);
  EventRecord* r = reinterpret_cast<EventRecord*>(instance + kRecord);
  r->type = 0;
  r->tag = 0;
  r->argCount = 0;
}

void EventBitPackAnimEval::Evaluate(uint8_t* instance) {
  if (ObjectBytes(instance) < kInstanceBytes) return;
  const float* time = Param<float>(instance, 0);
  const float* previous = Param<float>(instance, 1);
  const uint32_t* handlerId = Param<uint32_t>(instance, 2);
  const uint8_t* anim = Param<uint8_t>(instance, 3);
  if (time == nullptr || previous == nullptr || handlerId == nullptr || anim == nullptr) return;
  DataImage img = ImageOf(anim);
  if (!img.Holds(anim, 20)) return;
  uint32_t timesAt = Load32(anim + 12);
  if (timesAt == 0) return;  // no events
  const uint8_t* t = img.At(timesAt, 4);
  const uint8_t* data = img.At(Load32(anim + 16), 8);
  TimeData times;
  EventData events;
  if (t == nullptr || data == nullptr || TimeData::Bind(t, img.Room(t), &times) != 1 ||
      !EventData::Bind(data, img.Room(data), &events))
    return;
  DofMask mask;
  const void* maskParam = Param<void>(instance, 4);
  // A mask that fails to bind stops all events, while an absent one lets all through.
  if (maskParam != nullptr && !BindMask(maskParam, &mask)) return;

  uint16_t lastFrame = Load16(anim + 10);
  uint16_t hint = Get16(instance + kHint);
  uint32_t p = times.Lookup(*previous, lastFrame, hint).key1;
  uint32_t k = times.Lookup(*time, lastFrame, hint).key0;
  // With p = 4 and k = 3 while time moved forward, neither case holds and nothing is sent.
  bool forward = *previous <= *time && p <= k;
  bool wrapped = *previous > *time && p > k;
  EventHandler* handler = FindEventHandler(*handlerId);
  if ((forward || wrapped) && handler != nullptr)
    events.Dispatch(handler, reinterpret_cast<EventRecord*>(instance + kRecord), mask.Valid() ? &mask : nullptr, times,
                    p, k);
  Put16(instance + kHint, static_cast<uint16_t>(k));
}

}  // namespace QvglAnim
