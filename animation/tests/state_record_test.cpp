/*
 * Checks that playing sequences write themselves as byte records, and that those bytes alone can
 * later be parsed, compared, interpolated and sampled into pose nodes. The fixture builds a small
 * sequence bank in memory; the tests make instances from it, have them write their records and
 * hand views of the bytes to the STATE_ functions. Results are read from the nodes left on a pose
 * handle, which goes back to its pool afterwards. A record names its sequence by handle, so the
 * bank has to stay loaded while records are read.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "animation/branching_touch.h"
#include "animation/canned_instance.h"
#include "animation/contact.h"
#include "animation/move_group.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "animation/sequence_channel.h"
#include "animation/state_record.h"
#include "animation/tests/bank_fixture.h"
#include "animation/tests/driver_fixture.h"
#include "testkit/sequence_bank_writer.h"

using namespace Animation;

namespace {

// Indexes into the bank, in the exact order SetUp adds the sequences. A new sequence needs its
// entry at the same position in both places, because the groups below and bank->At use these
// numbers directly.
enum { kLong, kShort, kTouch, kLoop, kPole, kBlended, kGait, kMove };

class StateRecordTest : public driver_test::Driver {
 protected:
  void SetUp() override {
    Driver::SetUp();
    d = Create();
    ASSERT_NE(d, nullptr);
    bank_fixture::Begin(16);
    testkit::BankImage img;
    img.sequences = {testkit::bankClip("long", 42, 0.0f, 42.0f, 0, "WALK"),
                     testkit::bankClip("short", 10, 0.0f, 0.0f, 0, "AAAAAA"),
                     testkit::bankClip("touch", 30, 0.0f, 0.0f, 0, "WALK"),
                     testkit::bankClip("loop", 20, 0.0f, 20.0f, 0, "WALK")};
    img.sequences[kTouch].events = {testkit::bankIntEvent(27, 10, {0, 0, 0})};
    img.sequences[kShort].events = {testkit::bankFloatEvent(42, 0, {1.0f})};
    img.sequences.push_back(testkit::bankGroup("pole", 3, {kShort}));
    img.sequences.push_back(testkit::bankGroup("blended", 4, {kTouch}));
    // The references chain by index: the move group's key names the gait, and the gait names the
    // loop clip.
    img.sequences.push_back(testkit::bankSpeedBlend("gait", {{kLoop, 0.0f, -1.0f}}));
    testkit::BankMoveKey key;
    key.index = kGait;
    img.sequences.push_back(testkit::bankMoveGroup("move", {key}));
    const char* error = nullptr;
    bank = bank_fixture::Load(img, &error);
    ASSERT_NE(bank, nullptr) << error;
  }
  void TearDown() override {
    bank_fixture::End(bank);
    Driver::TearDown();
  }
  CannedSequence* Clip(int i) { return static_cast<CannedSequence*>(bank->At(i)); }
  // Makes a canned instance already started at the origin; the start value is the clip time that
  // its record then carries.
  InstanceRef Canned(int i, float start, bool mirror = false) {
    InstanceRef r;
    EXPECT_TRUE(SEQ_makeInstance<CannedSequenceInstance>(&r, Clip(i), 1.0f, start, mirror));
    const float origin[3] = {0, 0, 0};
    r->Start(origin, 0.0f);
    return r;
  }
  // A record written by an instance.
  std::vector<uint8_t> Record(SequenceInstance* in) {
    // Scratch space for one record, cut to the written length at the end. The largest written
    // through here is the cross-fading channel's 52 bytes. Cursor and count are advanced
    // separately by the writer, so the check below holds them to the same length.
    std::vector<uint8_t> bytes(256);
    uint8_t* cursor = bytes.data();
    int32_t count = 0;
    in->WriteState(&cursor, &count);
    EXPECT_EQ(cursor, bytes.data() + count);
    bytes.resize(static_cast<size_t>(count));
    return bytes;
  }
  // The view borrows the vector's bytes without copying, so the vector must outlive it and must
  // not be resized while the view is in use.
  static StateRecord View(const std::vector<uint8_t>& b) { return StateRecord{b.data(), b.size()}; }
  PoseDriver* d = nullptr;
  SequenceBank* bank = nullptr;
};

TEST_F(StateRecordTest, EveryInstanceWritesItsRecordAndTheChannelNestsThem) {
  InstanceRef clip = Canned(kLong, 7.0f, true);
  auto canned = Record(clip.Get());
  ASSERT_EQ(canned.size(), 16u);
  // Word 0 is the sequence's handle, word 1 the mirror flag and word 2 the clip time as a float.
  StateRecord r = View(canned);
  EXPECT_EQ(static_cast<uint32_t>(r.Word(0)), Clip(kLong)->Handle());
  EXPECT_EQ(r.Word(1), 1);
  EXPECT_EQ(r.Float(2), 7.0f);

  InstanceRef pole, blended, move;
  ASSERT_TRUE(SEQ_makeInstance<CompositeSequenceInstance>(&pole, static_cast<ContactPoleSequence*>(bank->At(kPole)),
                                                          1.0f, 1.0f, 0.0f, false));
  ASSERT_TRUE(SEQ_makeInstance<BlendedContactInstance>(&blended, static_cast<BlendedContactSequence*>(bank->At(kBlended)),
                                                       10, true));
  ASSERT_TRUE(SEQ_makeInstance<MoveGroupInstance>(&move, static_cast<MoveGroupSequence*>(bank->At(kMove)), 0.0f, 1.0f,
                                                  0.25f));
  EXPECT_EQ(Record(pole.Get()).size(), 20u);
  auto b = Record(blended.Get());
  ASSERT_EQ(b.size(), 20u);
  // Words 3 and 4 give back the last two arguments the instance was made with, 10 and true.
  EXPECT_EQ(View(b).Word(3), 10);
  EXPECT_EQ(View(b).Word(4), 1);
  auto m = Record(move.Get());
  ASSERT_EQ(m.size(), 20u);
  EXPECT_EQ(View(m).Float(2), 0.25f);

  // A channel: 12 bytes around the current record, or 16 around both during a cross-fade.
  InstanceRef holder;
  ASSERT_TRUE(SEQ_makeInstance<SequenceChannel>(&holder, nullptr));
  auto* ch = static_cast<SequenceChannel*>(holder.Get());
  ch->Play(clip, 0.0f, 0.0f, 0, 0);
  auto plain = Record(ch);
  EXPECT_EQ(plain.size(), 12u + 16u);
  // Starting the move with a fade of 10 keeps the clip alive as the outgoing record. Advancing by
  // 4 then puts the fade at 4 / 10 = 0.4, the weight expected below.
  ch->Play(move, 0.0f, 10.0f, 2, 0);
  ch->Advance(4.0f);
  auto fading = Record(ch);
  ASSERT_EQ(fading.size(), 16u + 20u + 16u);
  ChannelStateView v;
  ASSERT_TRUE(STATE_parseChannel(&v, View(fading)));
  EXPECT_EQ(v.count, 2);
  // The incoming move comes first with its 20 bytes, the outgoing clip second with 16.
  EXPECT_EQ(v.records[0].size, 20u);
  EXPECT_EQ(v.records[1].size, 16u);
  EXPECT_FLOAT_EQ(v.weight, 0.4f);
  EXPECT_EQ(v.curve, 2);
  ASSERT_TRUE(STATE_parseChannel(&v, View(plain)));
  EXPECT_EQ(v.count, 1);

  // Cut short or naming no sequence: refused, never read past the end.
  fading.resize(fading.size() - 4);
  EXPECT_FALSE(STATE_parseChannel(&v, View(fading)));
  std::vector<uint8_t> junk = canned;
  // A handle that belongs to no sequence in the bank. The rest of the record stays valid, so the
  // zero size can only come from the failed lookup.
  const uint32_t nothing = 0x0007FFF0;
  std::memcpy(junk.data(), &nothing, 4);
  EXPECT_EQ(STATE_recordSize(View(junk)), 0u);
  EXPECT_EQ(STATE_recordSize(StateRecord{canned.data(), 12}), 0u);
}

TEST_F(StateRecordTest, RecordsMatchOnTheSameSequenceAndMirror) {
  auto a = Record(Canned(kLong, 3.0f).Get());
  auto b = Record(Canned(kLong, 9.0f).Get());
  auto mirrored = Record(Canned(kLong, 3.0f, true).Get());
  auto other = Record(Canned(kShort, 3.0f).Get());
  // Times 3 and 9 differ and the records still match: the time is what gets interpolated, so it
  // must not take part in the comparison.
  EXPECT_TRUE(STATE_recordsMatch(View(a), View(b)));
  EXPECT_FALSE(STATE_recordsMatch(View(a), View(mirrored)));
  EXPECT_FALSE(STATE_recordsMatch(View(a), View(other)));
  // A lone kStateNone word stands for no sequence, and it does not match even itself.
  const uint32_t none = static_cast<uint32_t>(kStateNone);
  std::vector<uint8_t> empty(4);
  std::memcpy(empty.data(), &none, 4);
  EXPECT_FALSE(STATE_recordsMatch(View(empty), View(empty)));
}

TEST_F(StateRecordTest, InterpolationRunsThroughTheLoopsEnd) {
  auto a = Record(Canned(kLong, 40.0f).Get());
  auto b = Record(Canned(kLong, 5.0f).Get());
  PoseHandle* h = POSE_allocHandle(nullptr, 3);
  // From 40 forward over the end at 42 to 5 is 2 + 5 = 7 units, so halfway lies 3.5 past 40.
  STATE_blendRecords(h, View(a), View(b), 0.5f, nullptr, 0);
  ASSERT_NE(h->parts[0], nullptr);
  EXPECT_FLOAT_EQ(h->parts[0]->anim.time, 1.5f);  // (40 + 0.5 x 7) modulo 42
  POSE_freeHandle(nullptr, h);
  h = POSE_allocHandle(nullptr, 3);
  STATE_blendRecords(h, View(b), View(a), 0.25f, nullptr, 0);
  // Time runs forward only: 5 to 40 is 35 units, and a quarter of that is 8.75, giving 13.75.
  // Taking the shorter way back across the loop would have given 3.25.
  EXPECT_FLOAT_EQ(h->parts[0]->anim.time, 13.75f);
  POSE_freeHandle(nullptr, h);
}

TEST_F(StateRecordTest, FramesOfDifferentMotionsBlendTheirPoses) {
  InstanceRef holderA, holderB;
  ASSERT_TRUE(SEQ_makeInstance<SequenceChannel>(&holderA, nullptr));
  ASSERT_TRUE(SEQ_makeInstance<SequenceChannel>(&holderB, nullptr));
  auto* chA = static_cast<SequenceChannel*>(holderA.Get());
  auto* chB = static_cast<SequenceChannel*>(holderB.Get());
  chA->Play(Canned(kLong, 4.0f), 0.0f, 0.0f, 0, 0);
  chB->Play(Canned(kShort, 2.0f), 0.0f, 0.0f, 0, 0);
  // Writes a whole frame: the channel's 12-byte prefix, whose first float is the yaw, followed by
  // the channel's own record.
  auto frame = [](SequenceChannel* ch, float yaw) {
    std::vector<uint8_t> bytes(256);
    uint8_t* cursor = bytes.data();
    int32_t count = 0;
    ch->Prefix()[0] = yaw;
    ch->WriteStateWithPrefix(&cursor, &count);
    bytes.resize(static_cast<size_t>(count));
    return bytes;
  };
  auto fa = frame(chA, 0.0f), fb = frame(chB, 0.1f);
  ChannelStateView va, vb;
  // STATE_parseChannel expects a bare channel record, so the prefix is stepped over first.
  ASSERT_TRUE(STATE_parseChannel(&va, StateRecord{fa.data() + 12, fa.size() - 12}));
  ASSERT_TRUE(STATE_parseChannel(&vb, StateRecord{fb.data() + 12, fb.size() - 12}));
  // Taken before the handle below is allocated, so the count can only return to this value once
  // that handle and the sampler's temporaries have all been freed.
  const uint32_t freeHandles = d->Pools()->List()->FreeCount(PoseLists::HandleClass());
  PoseHandle* h = POSE_allocHandle(nullptr, 3);
  STATE_sampleChannelPair(h, va, &vb, 0.3f, nullptr, 0);
  ASSERT_NE(h->parts[0], nullptr);
  // The long and short clips do not match, so no common time can be interpolated. Both are kept at
  // their own times, 4 and 2, under a blend node that carries the 0.3.
  ASSERT_EQ(h->parts[0]->kind, kNodeBlend);
  EXPECT_FLOAT_EQ(h->parts[0]->blend.weight, 0.3f);
  EXPECT_EQ(h->parts[0]->blend.first->anim.time, 4.0f);
  EXPECT_EQ(h->parts[0]->blend.second->anim.time, 2.0f);
  POSE_freeHandle(nullptr, h);
  EXPECT_EQ(d->Pools()->List()->FreeCount(PoseLists::HandleClass()), freeHandles);  // both temporaries went back

  // A whole frame pair evaluates into a pose; a frame too short for its prefix is refused.
  Pose pose;
  POSE_setBindPose(&pose);
  const StateRecord b{fb.data(), fb.size()};
  EXPECT_TRUE(STATE_replaySample(&pose, 3, StateRecord{fa.data(), fa.size()}, &b, 0.5f, nullptr, nullptr, false,
                                 0.0f));
  // Eight bytes cannot hold the 12-byte prefix. The second frame is optional, hence the null here.
  EXPECT_FALSE(STATE_replaySample(&pose, 3, StateRecord{fa.data(), 8}, nullptr, 0.0f, nullptr, nullptr, false, 0.0f));
  // Neither the successful replay nor the refused one may keep a handle.
  EXPECT_EQ(d->Pools()->List()->FreeCount(PoseLists::HandleClass()), freeHandles);
}

TEST_F(StateRecordTest, AChannelInsideAChannelIsSampledAndDeeperNestingIsNotFollowed) {
  InstanceRef holder, touch;
  ASSERT_TRUE(SEQ_makeInstance<SequenceChannel>(&holder, nullptr));
  ASSERT_TRUE(SEQ_makeInstance<BranchingTouch>(&touch, Clip(kLong), bank, nullptr));
  auto* ch = static_cast<SequenceChannel*>(holder.Get());
  ch->Play(touch, 0.0f, 0.0f, 0, 0);
  // The time passes through the outer channel and the touch's own channel down to the clip, which
  // is why 6 is expected from the sampled node.
  ch->Advance(6.0f);
  auto record = Record(ch);
  ASSERT_EQ(record.size(), 12u + 12u + 16u);  // the touch's own channel around the clip's record
  PoseHandle* h = POSE_allocHandle(nullptr, 3);
  STATE_sampleRecord(h, View(record), nullptr, 0);
  ASSERT_NE(h->parts[0], nullptr);
  EXPECT_EQ(h->parts[0]->anim.time, 6.0f);
  POSE_freeHandle(nullptr, h);

  // Wrapped in more channels than any player writes: nothing is sampled.
  std::vector<uint8_t> deep = record;
  // The record already holds two channel levels, so these wraps take it past kMaxStateNesting.
  for (int i = 0; i < kMaxStateNesting; ++i) {
    std::vector<uint8_t> outer(8);
    // The size word counts what follows the 8-byte header: the nested record plus the closing
    // 4-byte word. The first wrap turns 40 bytes into 8 + 40 + 4 = 52 and stores 44.
    const int32_t words[2] = {kStateChannel, static_cast<int32_t>(deep.size()) + 4};
    std::memcpy(outer.data(), words, 8);
    outer.insert(outer.end(), deep.begin(), deep.end());
    const int32_t none = kStateNone;
    outer.insert(outer.end(), reinterpret_cast<const uint8_t*>(&none), reinterpret_cast<const uint8_t*>(&none) + 4);
    deep = outer;
  }
  // Proves that the wrapped record is well formed, so the empty result below comes from its depth
  // and not from a bad size.
  ASSERT_EQ(STATE_recordSize(View(deep)), deep.size());
  h = POSE_allocHandle(nullptr, 3);
  STATE_sampleRecord(h, View(deep), nullptr, 0);
  EXPECT_EQ(h->parts[0], nullptr);
  POSE_freeHandle(nullptr, h);
}

}  // namespace
