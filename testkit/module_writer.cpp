/*
 * Builds a sound module front to back in one byte vector, so a part's offset is the vector's size
 * when that part begins. The header is reserved first and its fields are filled in as parts get
 * their place. While programs and templates are written, the places that hold call targets, data
 * addresses and bindings are collected, and the closing tables are made from those lists.
 */
#include "testkit/module_writer.h"

#include <cstring>

namespace testkit {

// Grows the buffer with zeros when the word would end past it, so writing at the current size
// appends.
void putWord(std::vector<uint8_t>& b, uint32_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4, 0);
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

void putFloat(std::vector<uint8_t>& b, uint32_t at, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  putWord(b, at, bits);
}

namespace {
// Unlike putWord this never grows the buffer, so both bytes must already exist.
void put16(std::vector<uint8_t>& b, uint32_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void align(std::vector<uint8_t>& b) {
  while (b.size() % 4) b.push_back(0);
}
}  // namespace

std::vector<uint8_t> writeSoundModule(const ModuleSpec& spec) {
  std::vector<uint8_t> img(kModuleDataBase, 0);
  put16(img, 0x0A, uint32_t(spec.patches.size()));
  putWord(img, 0x14, spec.hint);
  putWord(img, 0x40, 0xFFFFFFFFu);
  putWord(img, 0x44, 0xFFFFFFFFu);
  img.insert(img.end(), spec.data.begin(), spec.data.end());
  align(img);
  putWord(img, 0x1C, uint32_t(img.size()));
  std::vector<uint32_t> defAt;
  // All definitions are reserved before any program is appended, so they stay contiguous at the
  // offset stored in 0x1C. Each takes 0x3C bytes plus a word per slot: two player slots and one
  // posted slot make 0x48.
  for (const auto& p : spec.patches) {
    defAt.push_back(uint32_t(img.size()));
    img.resize(img.size() + 0x3C + 4 * (p.playerSlots.size() + p.postedSlots.size()), 0);
  }
  std::vector<uint32_t> callPlaces, addrPlaces;
  struct Bind {
    uint32_t place;
    ModuleBinding b;
  };
  std::vector<Bind> binds;
  for (size_t i = 0; i < spec.patches.size(); ++i) {
    const ModulePatch& p = spec.patches[i];
    uint32_t d = defAt[i];
    uint32_t entry = uint32_t(img.size());
    for (const ModuleInstr& ins : p.code) {
      uint32_t at = uint32_t(img.size());
      img.resize(at + 16, 0);
      img[at] = ins.op;
      putWord(img, at + 4, ins.a);
      putWord(img, at + 8, ins.b);
      putWord(img, at + 12, ins.c);
      if (ins.op == 1) callPlaces.push_back(at + 4);
    }
    uint32_t tmpl = uint32_t(img.size());
    img.insert(img.end(), p.templ.begin(), p.templ.end());
    align(img);
    put16(img, d + 0x1E, p.maxInstances);
    put16(img, d + 0x20, p.variableBindings);
    put16(img, d + 0x22, p.eventBindings);
    img[d + 0x24] = uint8_t(p.playerSlots.size());
    img[d + 0x25] = p.watch;
    img[d + 0x26] = p.copyParams;
    img[d + 0x27] = uint8_t(p.postedSlots.size());
    putWord(img, d + 0x28, entry);
    putWord(img, d + 0x2C, tmpl);
    putWord(img, d + 0x30, uint32_t(p.templ.size()));
    putWord(img, d + 0x34, p.headerOffset);
    uint32_t k = d + 0x3C;
    for (uint32_t s : p.playerSlots) putWord(img, k, s), k += 4;
    for (uint32_t s : p.postedSlots) putWord(img, k, s), k += 4;
    // The trigger is bound inside the definition, so its own place is ignored; the other places
    // are template offsets and become image offsets here.
    binds.push_back({d + 0x04, p.trigger});
    for (const auto& b : p.bindings) binds.push_back({tmpl + b.place, b});
    for (uint32_t r : p.dataRefs) addrPlaces.push_back(tmpl + r);
  }
  putWord(img, 0x18, uint32_t(img.size()));
  for (int b = 0; b < 2; ++b) {
    const auto& bank = b == 0 ? spec.bankA : spec.bankB;
    if (bank.empty()) continue;
    putWord(img, 0x20 + 8 * b, uint32_t(img.size()));
    putWord(img, 0x24 + 8 * b, uint32_t(bank.size()));
    img.insert(img.end(), bank.begin(), bank.end());
    align(img);
  }
  // Appends a count and then the places; an empty list still gets its zero count.
  auto table = [&](uint32_t field, const std::vector<uint32_t>& places) {
    putWord(img, field, uint32_t(img.size()));
    uint32_t at = uint32_t(img.size());
    putWord(img, at, uint32_t(places.size()));
    for (size_t i = 0; i < places.size(); ++i) putWord(img, at + 4 + 4 * uint32_t(i), places[i]);
  };
  table(0x30, callPlaces);
  table(0x34, addrPlaces);
  putWord(img, 0x38, uint32_t(img.size()));
  uint32_t bt = uint32_t(img.size());
  putWord(img, bt, uint32_t(binds.size()));
  // The 12-byte entries are reserved together because the descriptors grow the image behind them.
  // A two-letter name gives 4 + 2 + 1 = 7 descriptor bytes, padded to 8.
  img.resize(bt + 4 + 12 * binds.size(), 0);
  for (size_t i = 0; i < binds.size(); ++i) {
    uint32_t e = bt + 4 + 12 * uint32_t(i);
    uint32_t desc = uint32_t(img.size());
    img.resize(desc + 4, 0);
    put16(img, desc, binds[i].b.module);
    put16(img, desc + 2, binds[i].b.item);
    img.insert(img.end(), binds[i].b.name.begin(), binds[i].b.name.end());
    img.push_back(0);
    align(img);
    putWord(img, e, binds[i].place);
    putWord(img, e + 4, desc);
    img[e + 8] = binds[i].b.kind;
  }
  return img;
}

}  // namespace testkit
