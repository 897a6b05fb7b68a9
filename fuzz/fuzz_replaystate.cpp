// Replay state records from replay memory: arbitrary bytes are read as one or two body frames over a
// small bank of every playable kind. Sizes, nested channels and handles must be checked against the
// bytes given: a record that does not fit is refused, and nothing is read outside the input.
// fuzz-deps: testkit_anim animation qvgl_anim qvgl_core platform_file platform_memory platform_math platform_core host_os
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "animation/sequence_bank.h"
#include "animation/state_record.h"
#include "platform/memory/mem.h"
#include "testkit/sequence_bank_writer.h"

using namespace Animation;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// A bank that holds handles 0..6 of bank id 0: canned, pole, blended contact, speed blend, move group.
SequenceBank* MakeBank() {
  testkit::BankImage img;
  img.sequences = {testkit::bankClip("a", 20, 0.0f, 10.0f), testkit::bankClip("b", 30, 5.0f, 0.0f)};
  img.sequences[0].events = {testkit::bankFloatEvent(42, 0, {1.0f}), testkit::bankIntEvent(27, 5, {0, 1, 2})};
  img.sequences[1].events = {testkit::bankFloatEvent(42, 0, {2.0f}), testkit::bankIntEvent(27, 9, {0, 1, 2})};
  img.sequences.push_back(testkit::bankGroup("pole", 3, {0, 1}));
  img.sequences.push_back(testkit::bankGroup("top", 3, {2}));
  img.sequences.push_back(testkit::bankGroup("touch", 4, {0, 1}));
  img.sequences.push_back(testkit::bankSpeedBlend("gait", {{0, 0.0f, -1.0f}, {1, 0.0f, 3.0f}}));
  testkit::BankMoveKey k;
  k.index = 5;
  img.sequences.push_back(testkit::bankMoveGroup("move", {k}));
  const auto bytes = testkit::writeSequenceBank(img);
  return SequenceBank::LoadFromImage(bytes.data(), bytes.size(), nullptr);
}

void Read(const StateRecord& r, int depth = 0) {
  const size_t bytes = STATE_recordSize(r);
  Check(bytes <= r.size);
  ChannelStateView v;
  if (!STATE_parseChannel(&v, r)) return;
  Check(v.count >= 0 && v.count <= 2);
  for (int i = 0; i < v.count; ++i) {
    const StateRecord& in = v.records[i];
    Check(in.data >= r.data && in.data + in.size <= r.data + r.size);
    if (depth < kMaxStateNesting) Read(in, depth + 1);
  }
  if (v.count == 2) STATE_recordsMatch(v.records[0], v.records[1]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool heap = MEM_init(64 << 20) != 0;
  static SequenceBank* bank = heap ? MakeBank() : nullptr;
  if (bank == nullptr) return 0;
  // The bytes are copied so that any read past them is caught.
  std::vector<uint8_t> bytes(data, data + size);
  const size_t half = size / 2;
  const StateRecord a{bytes.data(), half};
  const StateRecord b{bytes.data() + half, size - half};
  Read(a);
  Read(b);
  STATE_recordsMatch(a, b);
  // Without a pose driver no pose is built, but the records are still walked up to the sampling.
  STATE_blendRecords(nullptr, a, b, 0.5f, nullptr, 0);
  STATE_sampleRecord(nullptr, a, nullptr, 0);
  return 0;
}
