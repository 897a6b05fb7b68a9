/*
 * Builds speech event files and sample headers as byte vectors, from plain structs that a test
 * fills in. Numbers go out low byte first, except the sample starts of a header. Offset tables are
 * written as zeros and filled in once the part they point to has its place. An event file nests
 * three levels: templateBytes makes a template, eventBytes puts templates in an event, and
 * writeSpeechEventFile puts events in the file. Offsets inside an event or template count from its
 * own start, so finished parts can be copied in unchanged.
 */
#include "testkit/speech_writer.h"

#include <stdexcept>

namespace testkit {

namespace {

void put8(std::vector<uint8_t>& b, uint32_t v) { b.push_back(uint8_t(v)); }
void put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
// Overwrites two bytes that must already be there; the vector is neither grown nor checked.
void set16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void set32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
// Pads with zeros to a multiple of 4 from base. Most offsets are stored as position / 4, so an
// unaligned part could not be pointed at.
void align(std::vector<uint8_t>& b, size_t base = 0) {
  while ((b.size() - base) % 4) b.push_back(0);
}

std::vector<uint8_t> templateBytes(const SpeechTemplate& t) {
  std::vector<uint8_t> b;
  put8(b, t.weight);
  put8(b, t.chance);
  // The slot count takes the upper six bits, so it can be 63 at most; 3 slots in mode 1 give 3 <<
  // 2 | 1 = 13.
  put8(b, uint32_t(t.slots.size() << 2) | (t.mode & 3));
  put8(b, t.variables);
  put8(b, uint32_t(t.filterMasks.size()));
  put8(b, 0), put8(b, 0), put8(b, 0);
  size_t slotTable = b.size();
  for (size_t i = 0; i < t.slots.size(); ++i) put8(b, 0);
  align(b);
  for (uint32_t m : t.filterMasks) put32(b, m);
  for (int i = 0; i < t.variables; ++i) put32(b, 0);
  for (size_t i = 0; i < t.slots.size(); ++i) {
    align(b);
    // A slot's place is one byte, counted in 4-byte words from the template's start, so the last
    // possible start is byte 1020.
    if (b.size() / 4 > 255) throw std::runtime_error("template too large");
    b[slotTable + i] = uint8_t(b.size() / 4);
    const SpeechSlot& s = t.slots[i];
    put16(b, s.header);
    put8(b, s.arg);
    put8(b, s.kind);
    put8(b, uint32_t(s.conditions.size()));
    put8(b, 0), put8(b, 0), put8(b, 0);
    for (const SpeechCondition& c : s.conditions) {
      put32(b, c.allowed);
      put8(b, c.source);
      put8(b, c.report);
      put8(b, c.variable);
      put8(b, 0);
    }
  }
  align(b);
  return b;
}

std::vector<uint8_t> eventBytes(const SpeechEvent& e) {
  std::vector<uint8_t> b;
  put16(b, uint16_t(e.number));
  put16(b, e.expiry);
  put16(b, e.priority);
  put8(b, uint32_t(e.templates.size()));
  put8(b, 0);  // no conditions
  put8(b, (e.maxRepeats & 15) | uint32_t(e.filterArgs.size() << 4));
  put8(b, uint8_t(e.chance));
  uint8_t flags = e.flags;
  if (e.keyRule) flags |= 0x08;
  if (!e.follow.empty()) flags |= 0x10;
  put8(b, flags);
  put8(b, e.args);
  size_t table = b.size();
  for (size_t i = 0; i < e.templates.size(); ++i) put16(b, 0);
  align(b);
  align(b);
  for (uint8_t a : e.filterArgs) put8(b, 0), put8(b, a), put8(b, 0);
  align(b);
  // Tests the flag and not keyRule, so a caller who sets 0x08 in flags also gets the rule and the
  // keys, even for a rule of 0.
  if (flags & 0x08) {
    put32(b, e.keyRule);
    for (const auto& t : e.templates) put16(b, t.key);
    align(b);
  }
  if (flags & 0x10) {
    put8(b, uint32_t(e.follow.size()));
    put8(b, 0);
    for (uint16_t n : e.follow) put16(b, n);
  }
  for (size_t i = 0; i < e.templates.size(); ++i) {
    align(b);
    set16(b, table + 2 * i, uint32_t(b.size() / 4));
    auto t = templateBytes(e.templates[i]);
    b.insert(b.end(), t.begin(), t.end());
  }
  align(b);
  return b;
}

}  // namespace

std::vector<uint8_t> writeSpeechEventFile(const SpeechFile& f) {
  std::vector<uint8_t> b;
  put8(b, 3);
  put8(b, 18);
  put16(b, 0);
  put32(b, 0);
  put8(b, f.set);
  put8(b, f.bank);
  put8(b, 0);
  put8(b, 0);
  put32(b, 0);
  put16(b, uint32_t(f.events.size()));
  put16(b, f.variables);
  put16(b, 0);
  put16(b, 0);
  for (size_t i = 0; i < f.events.size(); ++i) put16(b, 0);
  align(b);
  for (int i = 0; i < f.variables; ++i) put8(b, 255);
  for (size_t i = 0; i < f.events.size(); ++i) {
    align(b);
    // The fixed header takes 24 bytes, so the event table starts there. Entries are in 4-byte
    // words: an event at byte 32 is stored as 8.
    set16(b, 24 + 2 * i, uint32_t(b.size() / 4));
    auto e = eventBytes(f.events[i]);
    b.insert(b.end(), e.begin(), e.end());
  }
  if (f.subscriptions) {
    align(b);
    // This offset is in bytes, unlike the event table's, and stays 0 without subscriptions.
    set32(b, 4, uint32_t(b.size()));
    size_t records = b.size();
    b.resize(b.size() + 32 * f.events.size(), 0);
    std::vector<uint8_t> pool;
    for (size_t i = 0; i < f.events.size(); ++i) {
      // Name offsets count from the start of the pool, which follows the last record.
      set32(b, records + 32 * i, uint32_t(pool.size()));
      set16(b, records + 32 * i + 4, f.events[i].module);
      set16(b, records + 32 * i + 6, f.events[i].item);
      pool.insert(pool.end(), f.events[i].function.begin(), f.events[i].function.end());
      pool.push_back(0);
    }
    b.insert(b.end(), pool.begin(), pool.end());
    align(b);
  }
  return b;
}

std::vector<uint8_t> writeSpeechHeader(const SpeechHeader& h) {
  std::vector<uint8_t> b;
  size_t n = h.starts.size();
  put16(b, h.id);
  put16(b, h.subId);
  put8(b, (h.columns & 0x7F) | (h.parts ? 0x80 : 0));
  put8(b, uint32_t(n));
  put8(b, h.history);
  put8(b, h.unit);
  put16(b, h.end);
  put16(b, h.copies);
  std::vector<uint32_t> sets(h.columns, 0);
  for (size_t j = 0; j < n; ++j) {
    b.push_back(uint8_t(h.starts[j] >> 8));
    b.push_back(uint8_t(h.starts[j]));
    for (int c = 0; c < h.columns; ++c) {
      uint8_t v = j < h.values.size() && size_t(c) < h.values[j].size() ? h.values[j][c] : 0;
      put8(b, v);
      // Collects the values each column uses, one bit per value: 0, 2 and 2 give 5. A value of 32
      // or more has no bit.
      if (v < 32) sets[c] |= 1u << v;
    }
  }
  align(b);
  for (uint32_t s : sets) put32(b, s);
  if (h.parts) {
    put8(b, h.parts);
    for (size_t i = 0; i < (n + 7) / 8; ++i) put8(b, 0);
  }
  if (h.history) {
    put8(b, 0);
    for (int i = 0; i < h.history; ++i) put8(b, 0xFF);
  }
  if (h.copies != 0xFFFF) {
    // One bit per copy and sample, rounded up to bytes: 3 copies of 5 samples need 15 bits, so 2
    // bytes. Bytes the caller did not give are 0xFF.
    size_t bytes = (size_t(h.copies) * n + 7) / 8;
    for (size_t i = 0; i < bytes; ++i) put8(b, i < h.permissions.size() ? h.permissions[i] : 0xFF);
  }
  align(b);
  return b;
}

}  // namespace testkit
