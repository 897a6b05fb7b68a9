/*
 * Turns set-play definitions into flat byte images of 32-bit words and gathers them into a
 * library. The library writer keeps one list of entries that index() and archive() both read, so
 * the two outputs describe the same routines. add() encodes its definition at once and passes the
 * bytes to addRaw(). The three numbers stored in the index are also what setPlayFileName turns
 * into the member name.
 */
#include "testkit/setplay_writer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "testkit/big_writer.h"
#include "testkit/bytes.h"

namespace testkit {

namespace {

void f32(std::vector<uint8_t>& out, float v) {
  uint32_t w;
  std::memcpy(&w, &v, 4);
  appendLe32(out, w);
}
void i32(std::vector<uint8_t>& out, int32_t v) { appendLe32(out, static_cast<uint32_t>(v)); }

}  // namespace

// The fixed part takes 56 bytes (six words and 32 zero bytes), a role 24, a step 20 and a key 20.
// One role with one step of two keys gives 56 + 24 + 20 + 40 = 140 bytes.
std::vector<uint8_t> writeSetPlay(const SetPlayDef& def) {
  std::vector<uint8_t> out;
  i32(out, def.kind);
  i32(out, def.header1);
  i32(out, def.header2);
  f32(out, def.spotX);
  f32(out, def.spotZ);
  i32(out, static_cast<int32_t>(def.roles.size()));
  out.resize(out.size() + 32, 0);
  for (const SetPlayRoleDef& role : def.roles) {
    i32(out, role.id);
    i32(out, role.flag);
    f32(out, role.value);
    f32(out, role.startX);
    f32(out, role.startZ);
    i32(out, static_cast<int32_t>(role.steps.size()));
    for (const SetPlayStepDef& step : role.steps) {
      i32(out, step.side);
      i32(out, step.kind);
      i32(out, step.order);
      // The key count sits before stepWord, not directly before the keys.
      i32(out, static_cast<int32_t>(step.keys.size()));
      i32(out, step.stepWord);
      for (const SetPlayKeyDef& key : step.keys) {
        f32(out, key.x);
        f32(out, key.z);
        i32(out, key.a);
        f32(out, key.b);
        i32(out, key.c);
      }
    }
  }
  return out;
}

std::string setPlayFileName(int32_t kind, int32_t number, int32_t variant) {
  static const char* const kPrefix[3] = {"CRNR", "DFK", "IFK"};
  // Must run before kPrefix is indexed. Kind 1, number 3, variant 2 gives "DFKL2I3.FKS": the
  // variant comes first.
  if (kind < 0 || kind > 2) throw std::invalid_argument("set-play kind must be 0, 1 or 2");
  return std::string(kPrefix[kind]) + "L" + std::to_string(variant) + "I" + std::to_string(number) + ".FKS";
}

SetPlayLibraryWriter& SetPlayLibraryWriter::add(int32_t kind, int32_t number, int32_t variant, const SetPlayDef& def) {
  return addRaw(kind, number, variant, writeSetPlay(def));
}

SetPlayLibraryWriter& SetPlayLibraryWriter::addRaw(int32_t kind, int32_t number, int32_t variant,
                                                   std::vector<uint8_t> bytes) {
  entries_.push_back({kind, number, variant, true, std::move(bytes)});
  return *this;
}

SetPlayLibraryWriter& SetPlayLibraryWriter::addIndexOnly(int32_t kind, int32_t number, int32_t variant) {
  entries_.push_back({kind, number, variant, false, {}});
  return *this;
}

std::vector<uint8_t> SetPlayLibraryWriter::index() const {
  std::vector<Entry> sorted = entries_;
  // Stable, so entries of one kind keep the order they were added in; the sort works on a copy
  // because archive() follows the original order.
  std::stable_sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) { return a.kind < b.kind; });
  std::vector<uint8_t> out;
  i32(out, static_cast<int32_t>(sorted.size()));
  for (const Entry& e : sorted) {
    i32(out, e.kind);
    i32(out, e.number);
    i32(out, e.variant);
  }
  return out;
}

std::vector<uint8_t> SetPlayLibraryWriter::archive() const {
  BigWriter big;
  for (const Entry& e : entries_)
    if (e.inArchive) big.add(setPlayFileName(e.kind, e.number, e.variant), e.bytes);
  return big.build();
}

}  // namespace testkit
