/*
 * Checks how animation event streams are read and which events a playback step reports. PutEvents
 * and PutEventAnim write the type table, key offsets, packed bits and animation record into an
 * image; once the image is linked, the fixture binds it to an evaluator instance. Each Evaluate
 * call looks at the step from previous to time and hands the events it finds to the registered
 * Recorder, whose list the tests compare. The inputs are bound by address, so a test changes the
 * fixture's fields between calls, and clears the list when it wants a fresh count.
 */
#include <gtest/gtest.h>

#include <vector>

#include "qvgl/anim/events.h"
#include "qvgl/anim/tests/eval_fixture.h"

using namespace QvglAnim;
using namespace anim_test;

namespace {

struct Type {
  // When packed, id and count share one 16-bit word, so id must stay below 8192 and count below 8.
  // Each width takes five bits of a 32-bit word, so a width is at most 31 and six of them fit.
  uint16_t tag, id, count;
  std::vector<uint32_t> widths;
};
struct Ev {
  uint32_t type;
  std::vector<uint32_t> args;
};

// Event data of the types, with an X-bit type index, and the events of each key.
uint32_t PutEvents(Image& img, const std::vector<Type>& types, uint32_t x, const std::vector<std::vector<Ev>>& keys) {
  std::vector<bool> bits;
  std::vector<uint16_t> offsets;
  // Appends the low w bits of v, highest first, the order ReadBits expects; a width of 0 appends
  // nothing.
  auto put = [&](uint32_t v, uint32_t w) {
    for (uint32_t i = w; i-- > 0;) bits.push_back(((v >> i) & 1u) != 0);
  };
  for (const auto& key : keys) {
    offsets.push_back(static_cast<uint16_t>(bits.size()));
    for (const Ev& e : key) {
      put(e.type, x);
      const Type& t = types[e.type];
      for (size_t i = 0; i < e.args.size(); ++i) put(e.args[i], t.widths[i]);
    }
  }
  // The closing offset gives the last key an end: key k owns the bits from offsets[k] up to
  // offsets[k + 1], and equal neighbours mean a key without events. Offsets are 16-bit, so the
  // whole stream must stay below 65536 bits.
  offsets.push_back(static_cast<uint16_t>(bits.size()));
  uint32_t bytes = static_cast<uint32_t>((bits.size() + 7) / 8);
  uint32_t t = static_cast<uint32_t>(types.size()), e = static_cast<uint32_t>(offsets.size());
  uint32_t at = img.Take(8 + 8 * t + 2 * e + bytes, 4);
  img.U16(at, static_cast<uint16_t>(t));
  img.U16(at + 2, static_cast<uint16_t>(x));
  img.U16(at + 4, static_cast<uint16_t>(e));
  for (uint32_t i = 0; i < t; ++i) {
    img.U16(at + 8 + 8 * i, types[i].tag);
    img.U16(at + 10 + 8 * i, static_cast<uint16_t>(types[i].id | (types[i].count << 13)));
    uint32_t w = 0;
    for (size_t j = 0; j < types[i].widths.size(); ++j) w |= types[i].widths[j] << (5 * j);
    img.U32(at + 12 + 8 * i, w);
  }
  for (uint32_t k = 0; k < e; ++k) img.U16(at + 8 + 8 * t + 2 * k, offsets[k]);
  uint32_t stream = at + 8 + 8 * t + 2 * e;
  // Bit 0 is the top bit of byte 0; bit 9, for example, lands in byte 1 under mask 0x40.
  for (size_t b = 0; b < bits.size(); ++b)
    if (bits[b]) img.U8(stream + static_cast<uint32_t>(b / 8), static_cast<uint8_t>(*img.At(stream + static_cast<uint32_t>(b / 8)) | (0x80 >> (b % 8))));
  return at;
}

// times and data are image positions from the other builders, so both blocks have to be placed
// first.
uint32_t PutEventAnim(Image& img, uint16_t lastFrame, uint32_t times, uint32_t data) {
  uint32_t at = img.Take(20, 4);
  img.U16(at + 10, lastFrame);
  img.U32(at + 12, times);
  img.U32(at + 16, data);
  return at;
}

struct Recorder : EventHandler {
  std::vector<EventRecord> seen;
  void OnEvent(const EventRecord& r) override { seen.push_back(r); }
};

TEST(QvglEventBits, ReadsMostSignificantFirstAcrossBytes) {
  const uint8_t bytes[2] = {0x07, 0x80};
  uint64_t cursor = 5;
  uint32_t v = 0;
  // Bits 5 to 7 of the first byte are 111 and the next two are 10, which gives 11110, or 30. The
  // read of seven bits further down would end at bit 17 of 16, and a refused read must leave the
  // cursor at 10.
  ASSERT_TRUE(ReadBits(bytes, 16, &cursor, 5, &v));
  EXPECT_EQ(v, 30u);
  EXPECT_EQ(cursor, 10u);
  ASSERT_TRUE(ReadBits(bytes, 16, &cursor, 0, &v));
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(cursor, 10u);
  EXPECT_FALSE(ReadBits(bytes, 16, &cursor, 7, &v));
  EXPECT_EQ(cursor, 10u);
  EXPECT_FALSE(ReadBits(bytes, 16, &cursor, 32, &v));
}

TEST(QvglEventBits, DataWithOffsetsPastTheStreamIsRefused) {
  Image img;
  uint32_t d = PutEvents(img, {{1, 5, 0, {}}}, 1, {{{0, {}}}, {}});
  EventData e;
  ASSERT_TRUE(EventData::Bind(img.At(d), EventData::Size(1, 2, 1), &e));
  EXPECT_EQ(e.Keys(), 2u);
  EXPECT_TRUE(e.HasEvents(0));
  EXPECT_FALSE(e.HasEvents(1));
  img.U16(d + 8 + 8 + 4, 9);  // key 1 ends at bit 9 of a one-byte stream
  EXPECT_FALSE(EventData::Bind(img.At(d), EventData::Size(1, 2, 1), &e));
  img.U16(d + 2, 32);
  // The larger size leaves room for bit 9, so the offset changed above no longer explains a
  // refusal; the index width of 32 does.
  EXPECT_FALSE(EventData::Bind(img.At(d), 64, &e));
}

class QvglEvents : public EvalTest {
 protected:
  void SetUp() override {
    EvalTest::SetUp();
    ASSERT_TRUE(RegisterEventHandler(kId, &recorder));
  }
  // The registry was given the address of a fixture member, so the handler has to go before the
  // fixture is destroyed.
  void TearDown() override {
    UnregisterEventHandler(kId);
    EvalTest::TearDown();
  }
  // Slot 4, the mask, stays unbound here; a test that wants one binds it later.
  void Bind(Instance& inst, LinkedImage& li, uint32_t anim) {
    inst.Bind(0, &time);
    inst.Bind(1, &previous);
    inst.Bind(2, &handlerId);
    inst.Bind(3, li.At(anim));
    EventBitPackAnimEval::Init(nullptr, inst.get());
  }
  std::vector<uint16_t> Times() const {
    std::vector<uint16_t> t;
    for (const EventRecord& r : recorder.seen) t.push_back(r.time);
    return t;
  }
  static constexpr uint32_t kId = 77;
  Recorder recorder;
  float time = 0, previous = 0;
  uint32_t handlerId = kId;
};

TEST_F(QvglEvents, LoopWrapReportsTheLastKeysThenKeyZeroThenTheFirst) {
  LinkedImage li;
  std::vector<Type> types = {{100, 3, 1, {4}}};
  // Keys 0 .. 4 every frame; events on keys 0, 1, 3 and 4 with the key number as argument.
  uint32_t data = PutEvents(li.img, types, 1, {{{0, {0}}}, {{0, {1}}}, {}, {{0, {3}}}, {{0, {4}}}});
  uint32_t anim = PutEventAnim(li.img, 4, li.img.KeyTimes(true, {}), data);
  li.Link();
  Instance inst(5, EventBitPackAnimEval::kInstanceBytes - 124);
  Bind(inst, li, anim);
  // Frames 0 to 4 make a period of 5. Going from 3.5 to 1.5 therefore passes 4, wraps, and passes
  // 0 and 1; key 3 already lies behind.
  previous = 3.5f;
  time = 1.5f;
  EventBitPackAnimEval::Evaluate(inst.get());
  EXPECT_EQ(Times(), (std::vector<uint16_t>{4, 0, 1}));
  ASSERT_EQ(recorder.seen.size(), 3u);
  EXPECT_EQ(recorder.seen[0].tag, 100);
  EXPECT_EQ(recorder.seen[0].type, 3);
  EXPECT_EQ(recorder.seen[0].argCount, 1);
  EXPECT_EQ(recorder.seen[2].args[0], 1u);

  // Forward over keys 2 .. 3; the same time again between two keys reports nothing.
  recorder.seen.clear();
  previous = 1.5f;
  time = 3.25f;
  EventBitPackAnimEval::Evaluate(inst.get());
  EXPECT_EQ(Times(), (std::vector<uint16_t>{3}));
  recorder.seen.clear();
  previous = time;
  EventBitPackAnimEval::Evaluate(inst.get());
  EXPECT_TRUE(recorder.seen.empty());

  // A handler id the program did not register reports nothing.
  handlerId = 5;
  // The same step reported three events above, so silence now comes from the handler id alone.
  previous = 3.5f;
  time = 1.5f;
  EventBitPackAnimEval::Evaluate(inst.get());
  EXPECT_TRUE(recorder.seen.empty());
}

TEST_F(QvglEvents, ClampedEndIsReportedEachTimeAndMaskedTypesStillConsumeTheirBits) {
  LinkedImage li;
  // Type 0 (id 10) carries a 5-bit and a 7-bit argument; type 1 (id 11) one 3-bit argument.
  std::vector<Type> types = {{1, 10, 2, {5, 7}}, {2, 11, 1, {3}}};
  // Keys at frames 0, 4, 8; key 2 has a type-0 event followed by a type-1 event.
  uint32_t data = PutEvents(li.img, types, 1, {{}, {}, {{0, {31, 100}}, {1, {5}}}});
  uint32_t anim = PutEventAnim(li.img, 8, li.img.KeyTimes(false, {4, 8}), data);
  uint32_t mask = li.img.Mask({{}, {}, {}, {}, {}, {}, {}, {{11, 1, 0}}});
  li.Link();
  Instance inst(5, EventBitPackAnimEval::kInstanceBytes - 124);
  Bind(inst, li, anim);
  // Both times lie past frame 8 and clamp to it, so the step has no length, yet key 2 is reported
  // by every call.
  previous = 9.0f;
  time = 12.0f;
  for (int i = 0; i < 2; ++i) {
    EventBitPackAnimEval::Evaluate(inst.get());
    ASSERT_EQ(recorder.seen.size(), 2u * (i + 1));
  }
  EXPECT_EQ(recorder.seen[0].args[0], 31u);
  EXPECT_EQ(recorder.seen[0].args[1], 100u);
  EXPECT_EQ(recorder.seen[1].time, 8);

  recorder.seen.clear();
  inst.Bind(4, li.At(mask));
  EventBitPackAnimEval::Evaluate(inst.get());
  ASSERT_EQ(recorder.seen.size(), 1u);
  EXPECT_EQ(recorder.seen[0].type, 11);
  // The type-1 event starts 13 bits into the key, after one index bit and 5 + 7 argument bits.
  // Reading 5 here shows that the masked event was still stepped over.
  EXPECT_EQ(recorder.seen[0].args[0], 5u);
}

TEST_F(QvglEvents, DamagedStreamsStopInsteadOfRunningOn) {
  LinkedImage li;
  // X = 0 and a type with no arguments: an event of no bits, reported once.
  uint32_t empty = PutEvents(li.img, {{1, 9, 1, {8}}}, 0, {{}, {{0, {255}}}});
  li.img.U16(empty + 8 + 2, 9);  // the type loses its argument: key 1's eight bits hold zero-bit events
  uint32_t anim = PutEventAnim(li.img, 1, li.img.KeyTimes(false, {}), empty);
  // A type index beyond the table ends the key.
  uint32_t bad = PutEvents(li.img, {{1, 9, 0, {}}, {1, 9, 0, {}}}, 2, {{{3, {}}, {0, {}}}, {}});
  li.img.U16(bad, 1);  // only one type record after all
  uint32_t badAnim = PutEventAnim(li.img, 1, li.img.KeyTimes(false, {}), bad);
  li.Link();
  Instance inst(5, EventBitPackAnimEval::kInstanceBytes - 124);
  Bind(inst, li, anim);
  // This step reaches key 1. Its events use no bits, so a reader waiting for the cursor to reach
  // the key's end would never finish.
  previous = 0.5f;
  time = 1.0f;
  EventBitPackAnimEval::Evaluate(inst.get());
  EXPECT_EQ(recorder.seen.size(), 1u);
  recorder.seen.clear();
  inst.Bind(3, li.At(badAnim));
  previous = -0.5f;
  time = 0.0f;
  EventBitPackAnimEval::Evaluate(inst.get());
  EXPECT_TRUE(recorder.seen.empty());
}

}  // namespace
