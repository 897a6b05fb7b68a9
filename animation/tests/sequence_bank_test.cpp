/*
 * Checks the sequence bank reader by building images in memory with the test writer, loading them
 * and comparing the result with what was put in. One image with a sequence of each kind serves
 * most of the tests, from cross-references and item lookups to ids, reloads and refused input.
 * Smaller images cover names, cell scans, variant chains and event records. The registry and the
 * global bank pointer outlive a single test, so the test class resets the registry on both sides
 * and deletes the banks it loaded.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "animation/sequence_events.h"
#include "animation/sequence_instance.h"
#include "platform/math/vmath.h"
#include "platform/memory/mem.h"
#include "testkit/sequence_bank_writer.h"

using namespace Animation;
using testkit::bankFloatBits;

namespace {

// Banks that Load accepts stay in m_loaded and are deleted in TearDown while the registry still
// knows them; the reset comes after. A test that deletes such a bank itself must also take it out
// of m_loaded, or TearDown would delete it a second time.
class SequenceBankTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (MEM_getheap(0) == nullptr) MEM_initdefault();
  }
  void SetUp() override { g_sequenceBankRegistry.Reset(); }
  void TearDown() override {
    for (SequenceBank* b : m_loaded) SequenceBank::Delete(b);
    g_sequenceBankRegistry.Reset();
  }
  // A refused image returns null and is not recorded, so tests can probe bad input without any
  // cleanup of their own.
  SequenceBank* Load(const std::vector<uint8_t>& image, const char** error = nullptr) {
    SequenceBank* b = SequenceBank::LoadFromImage(image.data(), image.size(), nullptr, error);
    if (b != nullptr) m_loaded.push_back(b);
    return b;
  }
  std::vector<SequenceBank*> m_loaded;
};

// The smallest useful canned sequence: kind 1 with a single 30-tick segment. Category and flags
// are parameters because the cell scans select on them.
testkit::BankSequence Canned(const char* name, uint16_t category = 0, uint32_t flags = 0) {
  testkit::BankSequence s;
  s.name = name;
  s.kind = 1;
  s.category = category;
  s.flags = flags;
  testkit::BankSegment g;
  g.anim = "RUN";
  g.lengthTicks = 30;
  s.segments.push_back(g);
  return s;
}

// Values are raw 32-bit words in field order. A float has to go through bankFloatBits, since a
// plain number would be converted to an integer and lose its bit pattern.
testkit::BankEvent Event(uint16_t type, uint16_t tick, std::vector<uint32_t> values = {}) {
  testkit::BankEvent e;
  e.type = type;
  e.tick = tick;
  e.values = std::move(values);
  return e;
}

// One bank with every kind, members listed before their groups.
testkit::BankImage EveryKind() {
  testkit::BankImage img;
  testkit::BankMotion m;
  m.targetKind = 1;
  m.targetIndex = 1;
  m.startTick = 7;
  m.linkTicks = 12;
  img.motions.push_back(m);  // 0
  m = {};
  m.targetKind = 6;
  m.targetIndex = 7;
  m.startSpeed = 3.0f;
  m.phase = 0.875f;
  m.headingOffset = 0.25f;
  img.motions.push_back(m);  // 1
  img.motions.push_back(testkit::BankMotion{});  // 2

  // 0, 1: canned members with contact, pole, window, speed and direction events.
  auto a = Canned("walk_a");
  // One link with two alternatives, starting at motion 0. Alternative 1 is therefore motion 1, and
  // the link time of 12 ticks comes from motion 0.
  a.links = {{2, 0}};
  a.motionIndex = 1;
  a.motion.endHeading = 2.25f;
  // The word 0x3018 carries two values. Its low 12 bits are the animation end, 0x018, and its top
  // 4 bits go above the 0x22 that follows to make a blend-out of 0x322. The single byte 0x35
  // yields both curve 5 and the mirrored flag.
  a.segments[0] = {"WALK_A", 0, 4, 24, 2, 0x3018, 0x22, 0x35, 512, 384};
  a.layerClips.push_back({"ARMS", 4, 1, 2, 20, 0.5f});
  a.tracks.push_back({0, 3, 9, 2, 1.5f, -2.5f, 0});
  a.tracks.push_back({1, 5, 6, 0, 0.0f, 0.0f, -77});
  // Two contact events (type 27) on purpose: the blended contact sequence must key on the one at
  // tick 14 and ignore the one at tick 20.
  a.events = {Event(27, 14, {bankFloatBits(30.0f), 11, 12}), Event(27, 20, {bankFloatBits(1.0f), 1, 1}),
              Event(42, 0, {bankFloatBits(0.75f)}), Event(20, 0, {bankFloatBits(0.25f), bankFloatBits(0.1f),
                                                                 bankFloatBits(0.2f)}),
              Event(39, 0, {9}), Event(40, 0, {90})};
  img.sequences.push_back(a);
  auto b = Canned("walk_b");
  b.motion.endHeading = 1.5f;
  b.events = {Event(27, 6, {bankFloatBits(2.0f), 3, 4}), Event(42, 0, {bankFloatBits(-0.5f)}),
              Event(21, 0, {bankFloatBits(-0.4f), bankFloatBits(0.2f), bankFloatBits(0.0f)})};
  img.sequences.push_back(b);
  // 2: scripted, 3: contact pole, 4: blended contact, 5: speed blend, 6: speed blend, 7: move group,
  // 8: move group with one key, 9: group, 10: table.
  testkit::BankSequence s;
  s.name = "shot";
  s.kind = 2;
  s.cannedIndex = 1;
  s.scriptTracks.push_back({2, 9, 100.0f, 0.25f, 3.0f, 0.5f, 1});
  // These event types have different field shapes: a single small value, a mix with packed 16-bit
  // pairs, and a record of 14 values ending in a flag. Together they show that values keep their
  // places.
  s.scriptEvents = {Event(54, 3, {40}), Event(57, 4, {50, 0x00020001, 0x00000003}),
                    Event(55, 5, {0, 0, 0, bankFloatBits(1.0f), 0, 0, 0, 0, 0, 0, 0, 0, bankFloatBits(0.125f), 1})};
  img.sequences.push_back(s);
  s = {};
  s.name = "pole";
  s.kind = 3;
  s.members = {0, 1};
  img.sequences.push_back(s);
  s.name = "blended";
  s.kind = 4;
  // Member 2 is the scripted sequence, which brings no contact event, so its key must stay empty
  // without disturbing the tick range taken from the other two.
  s.members = {0, 1, 2};
  img.sequences.push_back(s);
  s = {};
  s.name = "gait";
  s.kind = 5;
  // Each entry is a member index, a phase and a fallback speed. Sequence 1 has no speed event and
  // uses 6; sequence 0 has one that says 9, which overrides the 2 given here; index 9 is a group,
  // not a canned sequence, so its entry stays zero. Sorted by speed the order becomes 0, 6, 9,
  // which differs from the order in the image.
  s.speedEntries = {{1, -1.0f, 6.0f}, {0, 0.5f, 2.0f}, {9, 0.0f, 1.0f}};
  img.sequences.push_back(s);
  s.name = "gait_side";
  s.speedEntries = {{1, 0.0f, 1.0f}};
  img.sequences.push_back(s);
  s = {};
  s.name = "move";
  s.kind = 6;
  s.groupValues[0] = 1;
  s.groupValues[3] = -4;
  testkit::BankMoveKey k;
  k.index = 6;
  k.maxSpeed = 8.0f;
  // Only the middle threshold is given, so the loaded key shows the written 4 between the defaults
  // 0 and 9.
  k.threshold[1] = 4.0f;
  k.phase[2] = 0.5f;
  s.moveKeys = {k};
  k.index = 5;
  s.moveKeys.push_back(k);
  img.sequences.push_back(s);
  s.name = "move_one";
  s.moveKeys.clear();
  img.sequences.push_back(s);
  s = {};
  s.name = "group";
  s.kind = 7;
  // This group sits at index 9 itself. Of its three members, 2 comes earlier in the bank and
  // resolves, 500 lies outside the bank, and 9 is the group's own index, so the last two must read
  // back as null.
  s.members = {2, 500, 9};
  img.sequences.push_back(s);
  s = {};
  s.name = "keys";
  s.kind = 8;
  s.valueA = 5;
  s.valueB = -6;
  s.tableEntries = {{1, 2, 3, 4, -5, 6, 7, 8}};
  img.sequences.push_back(s);
  return img;
}

// Follows the image of EveryKind through the loader kind by kind. The expected numbers all derive
// from the values written there, so the two functions have to be changed together.
TEST_F(SequenceBankTest, EveryKindReadsBackAsWritten) {
  const char* error = nullptr;
  SequenceBank* bank = Load(testkit::writeSequenceBank(EveryKind()), &error);
  ASSERT_NE(bank, nullptr) << error;
  ASSERT_EQ(bank->Count(), 11);
  const int kinds[] = {1, 1, 2, 3, 4, 5, 5, 6, 6, 7, 8};
  for (int i = 0; i < 11; ++i) EXPECT_EQ(bank->At(i)->GetKind(), kinds[i]) << i;

  // Common header, links and motion records.
  auto* a = static_cast<CannedSequence*>(bank->FindByName("walk_a"));
  ASSERT_EQ(a, bank->At(0));
  EXPECT_EQ(a->GetLinkCount(), 1);
  EXPECT_EQ(a->GetLinkAlternativeCount(0), 2);
  EXPECT_EQ(a->GetLinkAlternativeCount(1), 0);
  // Alternatives are numbered from the link's first motion record, so alternative 1 is the second
  // record. Asking for alternative 3 of a link with two gives null instead of running on into
  // other records.
  EXPECT_EQ(a->GetLink(0, 1), bank->GetMotionRecord(1));
  EXPECT_EQ(a->GetLink(0, 3), nullptr);
  EXPECT_FLOAT_EQ(a->GetLinkTime(0), 12.0f);
  ASSERT_NE(a->GetMotionData(), nullptr);
  EXPECT_EQ(a->GetMotionData()->GetKind(), 6);
  auto* moveTarget = static_cast<MoveGroupMotionTarget*>(a->GetMotionData());
  EXPECT_EQ(moveTarget->Resolve(), bank->At(7));
  InstanceRef none;
  moveTarget->CreateInstance(&none, true);  // mirrored: the phase moves on a quarter and wraps
  // The stored phase 0.875 plus a quarter is 1.125, which wraps to 0.125.
  EXPECT_FLOAT_EQ(moveTarget->Phase(), 0.125f);
  auto* canned = static_cast<CannedMotionTarget*>(bank->GetMotionRecord(0)->target);
  EXPECT_EQ(canned->Resolve(), bank->At(1));
  EXPECT_EQ(canned->StartTick(), 7);
  EXPECT_EQ(bank->GetMotionRecord(2)->target, nullptr);

  // End heading: 2.25 is stored 4 above the turn; 1.5 is kept.
  EXPECT_FLOAT_EQ(a->motion.endHeading, -1.75f);
  EXPECT_FLOAT_EQ(bank->At(1)->motion.endHeading, 1.5f);

  // Kind 1 body.
  const CannedSegment& g = a->segments[0];
  EXPECT_STREQ(g.name, "WALK_A");
  EXPECT_EQ(g.inTicks, 4);
  EXPECT_EQ(g.AnimEndTicks(), 0x018);
  EXPECT_EQ(g.BlendOutTicks(), 0x322);
  EXPECT_EQ(g.Curve(), 5);
  EXPECT_TRUE(g.Mirrored());
  EXPECT_EQ(g.headingOffset, 512);
  EXPECT_EQ(g.rate, 384);
  EXPECT_EQ(a->layerClips[0].part, 4);
  EXPECT_EQ(a->layerClips[0].untilTick, 20);
  EXPECT_FLOAT_EQ(a->layerClips[0].rate, 0.5f);
  EXPECT_EQ(a->tracks[0].c, 2);
  EXPECT_FLOAT_EQ(a->tracks[0].dz, -2.5f);
  EXPECT_EQ(a->tracks[1].value, -77);

  // Kind 2.
  auto* shot = static_cast<ScriptedSequence*>(bank->At(2));
  EXPECT_EQ(shot->GetCannedSequence(), bank->At(1));
  EXPECT_TRUE(shot->tracks[0].ground);
  EXPECT_FLOAT_EQ(shot->tracks[0].distance, 100.0f);
  ASSERT_EQ(shot->ownEventCount, 3);
  EXPECT_EQ(shot->ownEvents[0].v[0], 40u);
  EXPECT_EQ(shot->ownEvents[1].v[1], 0x00020001u);  // hand offsets keep their 16-bit order
  EXPECT_FLOAT_EQ(shot->ownEvents[2].Float(12), 0.125f);
  EXPECT_TRUE(shot->ownEvents[2].Flag());

  // Kind 3: poles from events 42, heading window from 21 before 20; -0.4 - 0.2 wraps to the front,
  // so the window crosses the back and the range is the whole circle.
  auto* pole = static_cast<ContactPoleSequence*>(bank->At(3));
  EXPECT_FLOAT_EQ(pole->maxPole, 0.75f);
  EXPECT_FLOAT_EQ(pole->minPole, -0.5f);
  EXPECT_FLOAT_EQ(pole->lowHeading, -0.5f);
  EXPECT_FLOAT_EQ(pole->highHeading, 0.5f);
  // The pole sequence has no motion target of its own and answers with that of its first member.
  EXPECT_EQ(pole->GetMotionTarget(), a->GetMotionTarget());

  // Kind 4: the first contact event of each member; a member without one keeps a zero key.
  auto* blended = static_cast<BlendedContactSequence*>(bank->At(4));
  // The key is filled from the member's event as written: 30 is a float and becomes y, while the
  // small integers 11 and 12 become x and z.
  EXPECT_EQ(blended->keys[0].contactTick, 14);
  EXPECT_FLOAT_EQ(blended->keys[0].x, 11.0f);
  EXPECT_FLOAT_EQ(blended->keys[0].y, 30.0f);
  EXPECT_FLOAT_EQ(blended->keys[0].z, 12.0f);
  EXPECT_EQ(blended->keys[2].member, nullptr);
  // Ticks 14 and 6 give the range. The empty key of the third member must not count, or the
  // minimum would drop to 0.
  EXPECT_EQ(blended->minTick, 6);
  EXPECT_EQ(blended->maxTick, 14);

  // Kind 5: speed from event 39, else the file's; sorted by speed; an entry not canned stays zero.
  auto* gait = static_cast<SpeedBlendSequence*>(bank->At(5));
  ASSERT_EQ(gait->entryCount, 3);
  EXPECT_EQ(gait->entries[0].sequence, nullptr);
  EXPECT_EQ(gait->entries[1].sequence, bank->At(1));
  EXPECT_FLOAT_EQ(gait->entries[1].speed, 6.0f);
  // The image gives a phase of -1 for this entry, which reads back as 0.
  EXPECT_FLOAT_EQ(gait->entries[1].phaseOffset, 0.0f);
  EXPECT_EQ(gait->entries[2].sequence, bank->At(0));
  EXPECT_FLOAT_EQ(gait->entries[2].speed, 9.0f);
  EXPECT_FLOAT_EQ(gait->entries[2].cycleTicks, 24.0f);
  EXPECT_FLOAT_EQ(gait->travelAngle, 0.0f);  // the first entry has no sequence
  auto* side = static_cast<SpeedBlendSequence*>(bank->At(6));
  EXPECT_FLOAT_EQ(side->travelAngle, 0.0f);

  // Kind 6: default thresholds, keys sorted by travel key and the circle closed.
  auto* move = static_cast<MoveGroupSequence*>(bank->At(7));
  // Two keys were written; the third is a copy of the first, one whole turn further on. It lets a
  // travel angle past the last key lie between two neighbours without a special case for the wrap.
  ASSERT_EQ(move->keyCount, 3);
  EXPECT_EQ(move->groupValues[3], -4);
  EXPECT_FLOAT_EQ(move->keys[0].speedThreshold[0], 0.0f);
  EXPECT_FLOAT_EQ(move->keys[0].speedThreshold[1], 4.0f);
  EXPECT_FLOAT_EQ(move->keys[0].speedThreshold[2], 9.0f);
  EXPECT_FLOAT_EQ(move->keys[0].keyPhase[2], 0.5f);
  EXPECT_EQ(move->keys[2].sequence, move->keys[0].sequence);
  EXPECT_FLOAT_EQ(move->keys[2].travelKey, move->keys[0].travelKey + 1.0f);
  // No keys were written for this group, and the loaded count is still 1.
  EXPECT_EQ(static_cast<MoveGroupSequence*>(bank->At(8))->keyCount, 1);

  // Kind 7: a member beyond the bank stays null, the count is kept.
  auto* group = static_cast<SequenceGroup*>(bank->At(9));
  // Unresolved members keep their slots as null, so anyone walking the members must test each
  // pointer; the count alone doesn't promise a sequence.
  ASSERT_EQ(group->memberCount, 3);
  EXPECT_EQ(group->members[0], bank->At(2));
  EXPECT_EQ(group->members[1], nullptr);
  EXPECT_EQ(group->members[2], nullptr);  // listed after the group

  auto* table = static_cast<SequenceTable*>(bank->At(10));
  EXPECT_EQ(table->valueB, -6);
  EXPECT_EQ(table->entries[0].d, 4);
  EXPECT_EQ(table->entries[0].e, -5);
}

TEST_F(SequenceBankTest, SpeedBlendTravelAngleComesFromTheDirectionEvent) {
  auto img = EveryKind();
  // Swaps in a first entry that has a sequence with a direction event. Its value of 90 reads as a
  // quarter turn, 0.25, whereas the original entry led to a member without that event and an angle
  // of 0.
  img.sequences[6].speedEntries = {{0, 0.0f, 1.0f}};
  SequenceBank* bank = Load(testkit::writeSequenceBank(img));
  ASSERT_NE(bank, nullptr);
  EXPECT_FLOAT_EQ(static_cast<SpeedBlendSequence*>(bank->At(6))->travelAngle, 0.25f);
}

TEST_F(SequenceBankTest, ItemsByIndexOfTheirKind) {
  SequenceBank* bank = Load(testkit::writeSequenceBank(EveryKind()));
  ASSERT_NE(bank, nullptr);
  // Items 7 and 8 are move groups, 0 and 1 canned; the index is read in its low 16 bits.
  MoveGroupSequence* group = reinterpret_cast<MoveGroupSequence*>(1);
  EXPECT_TRUE(bank->GetMoveGroupItem(7, &group));
  EXPECT_EQ(group, bank->At(7));
  // 0x10008 keeps only 8 once cut to 16 bits, so a full handle can be passed where an index is
  // expected.
  EXPECT_TRUE(bank->GetMoveGroupItem(0x10008, &group));
  EXPECT_EQ(group, bank->At(8));
  // Covers a canned sequence, a group of another kind, the first index past the 11 sequences, and
  // the largest 16-bit index. All of them must fail and write null.
  for (uint32_t index : {0u, 9u, 11u, 0xFFFFu}) {
    EXPECT_FALSE(bank->GetMoveGroupItem(index, &group)) << index;
    EXPECT_EQ(group, nullptr) << index;
  }
  Sequence* canned = nullptr;
  EXPECT_TRUE(bank->GetCannedSequence(1, &canned));
  EXPECT_FALSE(bank->GetCannedSequence(7, &canned));
}

// With no sequences there is no cell, name or root record to look at. Each query must still return
// its own empty answer: null, false, 0 or kNoSequence.
TEST_F(SequenceBankTest, AnEmptyBankAnswersNothing) {
  SequenceBank* bank = Load(testkit::writeSequenceBank({}));
  ASSERT_NE(bank, nullptr);
  EXPECT_EQ(bank->FindByName("x"), nullptr);
  EXPECT_EQ(bank->FindFirst(1, 0, -1, false), nullptr);
  EXPECT_EQ(bank->FindNext(), nullptr);
  Sequence* s = reinterpret_cast<Sequence*>(1);
  EXPECT_FALSE(bank->GetCannedSequence(0, &s));
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(bank->GetVariantCount(nullptr), 0);
  EXPECT_EQ(bank->GetFirstVariantHandle(nullptr), kNoSequence);
}

TEST_F(SequenceBankTest, NamesHashOverSignedCharacters) {
  EXPECT_EQ(SequenceBank::HashName(""), 0u);
  // Each character adds to 16 times the hash so far: 99 * 4096 + 97 * 256 + 102 * 16 - 23 =
  // 431945, which is 0x69749. Read as unsigned, 0xE9 would count as 233 and give 0x69849, and the
  // name would not be found.
  EXPECT_EQ(SequenceBank::HashName("caf\xe9"), 0x69749u);  // 0xE9 counts as -23
  testkit::BankImage img;
  // The long name has 33 characters, far more than a 32-bit hash can hold at 4 bits each, so it
  // also covers hashes that overflow.
  for (const char* n : {"run", "caf\xe9", "jump", "a_rather_long_name_for_a_sequence"}) img.sequences.push_back(Canned(n));
  SequenceBank* bank = Load(testkit::writeSequenceBank(img));
  ASSERT_NE(bank, nullptr);
  EXPECT_EQ(bank->FindByName("caf\xe9"), bank->At(1));
  EXPECT_EQ(bank->FindByName("a_rather_long_name_for_a_sequence"), bank->At(3));
  EXPECT_EQ(bank->FindByName("walk"), nullptr);
  // The ANIM_ functions look in this global bank. It is set back to null at the end because
  // TearDown deletes the bank and the pointer would otherwise dangle into later tests.
  g_globalSequenceBank = bank;
  EXPECT_EQ(ANIM_getHandleByName("jump"), 2u);
  EXPECT_EQ(ANIM_getHandleByName("none"), kNoSequence);
  // The upper half of the handle is 1 while this bank has id 0: the lookup uses the low 16 bits
  // alone.
  EXPECT_EQ(ANIM_getCannedSequence(0x10003), bank->At(3));
  g_globalSequenceBank = nullptr;
}

// Sequences 1 to 4 share kind 1 and category 1 and differ in flags (0, 3, 1, 4). Their neighbours
// have another category or kind, so an overrun of the cell on either side would show up in the
// result.
TEST_F(SequenceBankTest, FindFirstScansOneCellByMask) {
  testkit::BankImage img;
  img.sequences = {Canned("a", 0, 0), Canned("b", 1, 0), Canned("c", 1, 3), Canned("d", 1, 1), Canned("e", 1, 4),
                   Canned("f", 2, 1)};
  testkit::BankSequence group;
  group.name = "g";
  group.kind = 7;
  group.category = 1;
  img.sequences.push_back(group);
  SequenceBank* bank = Load(testkit::writeSequenceBank(img));
  ASSERT_NE(bank, nullptr);
  // FindNext takes no arguments: the bank itself remembers the scan that FindFirst began. Two
  // scans of one bank therefore cannot be interleaved, and each must run to its end or be given up
  // before the next.
  auto scan = [&](int32_t kind, int32_t category, int32_t mask, bool exact) {
    std::vector<int> found;
    for (Sequence* s = bank->FindFirst(kind, category, mask, exact); s != nullptr; s = bank->FindNext())
      found.push_back(s->index);
    EXPECT_EQ(bank->FindNext(), nullptr);  // a finished scan stays finished
    return found;
  };
  // Mask 0 finds just the sequence without flags and mask -1 takes the whole cell. Otherwise any
  // shared bit is enough, unless exact is set. Mask 6 matches flags 3 (by bit 2) and 4, whereas an
  // exact 3 rejects flags 1.
  EXPECT_EQ(scan(1, 1, 0, false), (std::vector<int>{1}));
  EXPECT_EQ(scan(1, 1, -1, true), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(scan(1, 1, 1, false), (std::vector<int>{2, 3}));
  EXPECT_EQ(scan(1, 1, 3, true), (std::vector<int>{2}));
  EXPECT_EQ(scan(1, 1, 6, false), (std::vector<int>{2, 4}));
  EXPECT_EQ(scan(7, 1, -1, false), (std::vector<int>{6}));
  // A category outside the grid starts at sequence 0 and stops at the first other category.
  EXPECT_EQ(scan(1, 9, -1, false), (std::vector<int>{}));
  EXPECT_EQ(scan(1, -1, -1, false), (std::vector<int>{}));
  EXPECT_EQ(scan(1, 0, -1, false), (std::vector<int>{0}));
}

TEST_F(SequenceBankTest, VariantGroupsAndRootQueries) {
  testkit::BankImage img;
  img.sequences = {Canned("a"), Canned("b"), Canned("c"), Canned("solo")};
  testkit::BankSequence table;
  table.name = "t";
  table.kind = 8;
  img.sequences.push_back(table);
  // Each record holds its own index, the next variant, the first variant, then a position and a
  // heading; 0xFFFF ends a chain. The first three records form the chain 0, 2, 1, which is
  // deliberately not in index order.
  img.roots = {{0, 2, 0, 3.0f, 1.0f, 4.0f, 0.25f}, {1, 0xFFFF, 0, 0.0f, 0.0f, 0.0f, 0.0f},
               {2, 1, 0, 0.0f, 0.0f, 0.0f, -0.5f}, {3, 0xFFFF, 3, 0.0f, 0.0f, 0.0f, 0.0f},
               {4, 4, 4, 0.0f, 0.0f, 0.0f, 0.0f}};  // a loop onto itself
  SequenceBank* bank = Load(testkit::writeSequenceBank(img));
  ASSERT_NE(bank, nullptr);
  Sequence* a = bank->At(0);
  Sequence* c = bank->At(2);
  // Counting starts at the first variant, not at the sequence asked about, so c, in the middle of
  // the chain, still reports all three.
  EXPECT_EQ(bank->GetVariantCount(c), 3);
  EXPECT_EQ(bank->GetVariantHandle(c, 1), 2u);
  EXPECT_EQ(bank->GetVariantHandle(c, 2), 1u);
  EXPECT_EQ(bank->GetVariantHandle(c, 3), kNoSequence);
  EXPECT_TRUE(a->IsFirstVariant());
  EXPECT_FALSE(c->IsFirstVariant());
  EXPECT_EQ(c->GetFirstVariant(), a);
  EXPECT_EQ(bank->At(3)->GetVariantCount(), 1);
  EXPECT_EQ(bank->At(3)->GetVariant(0), bank->At(3));
  EXPECT_EQ(bank->GetVariantCount(bank->At(4)), 5);  // a looping walk ends after every sequence
  EXPECT_EQ(bank->At(4)->GetFirstVariant(), nullptr);  // not canned

  float x = 0, y = 0, z = 0, distance = 0, heading = 0;
  a->GetRootOffset(&x, &y, &z);
  EXPECT_EQ(x, 3.0f);
  EXPECT_EQ(y, 1.0f);
  EXPECT_EQ(z, 4.0f);
  a->GetOffsetTo(c, &distance, &heading);
  // The distance is measured on the ground: x and z differ by 3 and 4, giving 5. The height
  // difference of 1 is left out.
  EXPECT_FLOAT_EQ(distance, 5.0f);
  EXPECT_NEAR(heading, SEQ_wrap(MATH_atan2(3.0f, 4.0f) + 0.5f), 1e-6f);
  // The heading is a's own minus the other's: 0.25 - (-0.5) = 0.75, which wraps to -0.25. The
  // opposite order would give +0.25, so the sign shows which way the difference is taken.
  EXPECT_FLOAT_EQ(a->GetHeadingTo(c), -0.25f);
  EXPECT_EQ(bank->GetRootHeading(nullptr), 0.0f);
}

// Five banks fill the registry and a sixth must be refused with a message. Ids are then cycled
// through more than their whole range while one bank stays registered, to show that an id in use
// is not given out twice.
TEST_F(SequenceBankTest, RegistryHoldsFiveBanksAndWrapsItsIds) {
  const std::vector<uint8_t> image = testkit::writeSequenceBank(EveryKind());
  SequenceBank* first = Load(image);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Id(), 0);
  for (int i = 1; i < 5; ++i) ASSERT_NE(Load(image), nullptr);
  const char* error = nullptr;
  EXPECT_EQ(Load(image, &error), nullptr);
  EXPECT_NE(std::strstr(error, "registry is full"), nullptr);
  EXPECT_EQ(g_sequenceBankRegistry.Count(), 5);

  Sequence* s = nullptr;
  // A handle is the bank id in the upper 16 bits and the sequence index in the lower: 0x00030002
  // is sequence 2 of bank 3. Index 11 is one past the end and must clear the output.
  EXPECT_TRUE(g_sequenceBankRegistry.Resolve(0x00030002, &s));
  EXPECT_EQ(s, g_sequenceBankRegistry.Find(3)->At(2));
  EXPECT_FALSE(g_sequenceBankRegistry.Resolve(0x00030000 | 11, &s));
  EXPECT_EQ(s, nullptr);

  // Keep bank 0 registered and cycle another slot through 256 ids: id 0 is skipped on the wrap.
  for (int i = 1; i < 5; ++i) SequenceBank::Delete(m_loaded[i]);
  // Banks 1 to 4 are already deleted, so their pointers are dropped here before TearDown can reach
  // them.
  m_loaded.resize(1);
  // 300 loads are more than the 256 ids, so the counter wraps at least once whatever value it
  // starts from.
  for (int i = 0; i < 300; ++i) {
    SequenceBank* b = Load(image);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b->Id(), 0);
    EXPECT_EQ(b->At(0)->Handle() >> 16, b->Id());
    SequenceBank::Delete(b);
    m_loaded.pop_back();
  }
  EXPECT_EQ(g_sequenceBankRegistry.Find(0), first);
  EXPECT_EQ(g_sequenceBankRegistry.Count(), 1);
}

TEST_F(SequenceBankTest, ReloadKeepsTheIdAndRebuildsTheSequences) {
  // This bank takes id 0, so the bank under test gets id 1 and a kept id can be told from a
  // default of 0.
  SequenceBank* other = Load(testkit::writeSequenceBank({}));
  ASSERT_NE(other, nullptr);
  SequenceBank bank;
  auto img = EveryKind();
  // Data and size come from two separate images. Both temporaries live until the call has
  // returned, and the sizes agree because the same input is written twice. The bank is a local
  // object outside m_loaded, so the test must unload it itself.
  ASSERT_TRUE(bank.Load(testkit::writeSequenceBank(img).data(), testkit::writeSequenceBank(img).size(), nullptr, false));
  EXPECT_EQ(bank.Id(), 1);
  const uint32_t firstSerial = bank.LoadSerial();
  EXPECT_NE(firstSerial, other->LoadSerial());
  img.sequences[10].valueA = 99;
  const auto changed = testkit::writeSequenceBank(img);
  ASSERT_TRUE(bank.Load(changed.data(), changed.size(), nullptr, true));
  EXPECT_EQ(bank.Id(), 1);
  // The sequences were rebuilt: what was cached from the first load is stale, and the serial says so.
  EXPECT_NE(bank.LoadSerial(), firstSerial);
  const uint32_t reloadSerial = bank.LoadSerial();
  EXPECT_EQ(static_cast<SequenceTable*>(bank.At(10))->valueA, 99);
  EXPECT_EQ(bank.FindByName("keys"), bank.At(10));
  // A bad reload leaves the bank as it was.
  auto bad = changed;
  // The name table of 11 sequences takes 11 * 8 = 88 bytes. Cutting 120 reaches 32 bytes further,
  // into data that a reload does read.
  bad.resize(bad.size() - 120);  // into the last sequence, past the name table a reload skips
  EXPECT_FALSE(bank.Load(bad.data(), bad.size(), nullptr, true));
  // A reload has to check the whole image before it replaces anything: sequences and serial must
  // both still be those of the previous load.
  EXPECT_EQ(static_cast<SequenceTable*>(bank.At(10))->valueA, 99);
  EXPECT_EQ(bank.LoadSerial(), reloadSerial);
  bank.Unload();
  EXPECT_EQ(g_sequenceBankRegistry.Find(1), nullptr);
}

// Every prefix of a good image, and each of these damages, is refused with a message and no read
// outside the image (the sanitizers watch).
TEST_F(SequenceBankTest, BadImagesAreRefused) {
  const std::vector<uint8_t> good = testkit::writeSequenceBank(EveryKind());
  ASSERT_NE(Load(good), nullptr);
  // Cuts the image at each length from 0 up to one byte short, so every field and array gets its
  // turn at being incomplete.
  for (size_t n = 0; n < good.size(); ++n) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    const char* error = nullptr;
    ASSERT_EQ(Load(cut, &error), nullptr) << n;
    ASSERT_NE(error, nullptr);
  }
  // The image is passed by value, so each case damages a copy and base stays good for the next
  // one.
  auto put32 = [](std::vector<uint8_t> img, size_t at, uint32_t v) {
    std::memcpy(img.data() + at, &v, 4);
    return img;
  };
  testkit::BankImage small;
  small.sequences = {Canned("a")};
  small.sequences[0].events = {Event(5, 0)};
  small.sequences[0].events[0].text = "boom";
  const std::vector<uint8_t> base = testkit::writeSequenceBank(small);
  ASSERT_NE(Load(base), nullptr);
  // The terms are the 28-byte header, 5 bytes of pool for "boom" and its terminator, 36 for the
  // grid and 24 for the root record. Changing the text of the small image moves this offset.
  const size_t kindAt = 28 + 5 + 36 + 24;  // after the pool, grid and root record
  auto unsorted = EveryKind();
  struct Case {
    const char* what;
    std::vector<uint8_t> image;
  } cases[] = {
      {"magic", put32(base, 0, 0x01425158)},
      {"version", put32(base, 0, 0x02425153)},
      {"negative count", put32(base, 4, 0xFFFFFFFF)},
      {"huge count", put32(base, 4, 0x7FFFFFFF)},
      {"huge column count", put32(base, 8, 0x10000000)},
      {"huge motion count", put32(base, 12, 0x00100000)},
      {"huge skipped block", put32(base, 16, 0x7FFFFFF0)},
      {"huge string pool", put32(base, 20, 0x7FFFFFF0)},
      {"kind 9", put32(base, kindAt, 9)},
      {"kind 0", put32(base, kindAt, 0)},
      {"event type 59", [&] {
         // Event types run from 0 to 58, so 59 is the first one without a layout.
         auto s = small;
         s.sequences[0].events[0] = Event(59, 0);
         return testkit::writeSequenceBank(s);
       }()},
      {"text offset past the pool", [&] {
         // The pool has 5 bytes, offsets 0 to 4, so 5 is the first offset outside it.
         auto s = small;
         s.sequences[0].events[0].textOffset = 5;
         return testkit::writeSequenceBank(s);
       }()},
      {"text without its end", [&] {
         auto s = small;
         s.pool = "abc";
         s.sequences[0].events[0].textOffset = 0;
         s.sequences[0].events[0].type = 34;
         auto img = testkit::writeSequenceBank(s);
         return put32(img, 20, 3);  // the pool loses the terminator of "abc"
       }()},
      {"name index beyond the bank", put32(base, base.size() - 4, 1)},
      {"unknown root track", [&] {
         auto s = small;
         s.sequences[0].tracks.push_back({2, 0, 0, 0, 0.0f, 0.0f, 0});
         return testkit::writeSequenceBank(s);
       }()},
      {"layer clip part", [&] {
         auto s = small;
         s.sequences[0].layerClips.push_back({"X", 3, 0, 0, 0, 1.0f});
         return testkit::writeSequenceBank(s);
       }()},
      {"scripted event of another layout", [&] {
         auto s = small;
         testkit::BankSequence sc;
         sc.name = "s";
         sc.kind = 2;
         sc.scriptEvents = {Event(27, 0)};
         s.sequences.push_back(sc);
         return testkit::writeSequenceBank(s);
       }()},
      {"table count", [&] {
         auto s = small;
         testkit::BankSequence t;
         t.name = "t";
         t.kind = 8;
         s.sequences.push_back(t);
         auto img = testkit::writeSequenceBank(s);
         return put32(img, img.size() - 16 - 12, 0x10000000);  // two name entries follow the table
       }()},
      {"unsorted name hashes", [&] {
         auto img = testkit::writeSequenceBank(unsorted);
         // The name table is 11 hashes of 4 bytes followed by 11 indices of 4 bytes. Swapping the
         // first two hashes breaks the ascending order while every size and index stays valid.
         const size_t hashes = img.size() - 8 * 11;
         uint32_t h0, h1;
         std::memcpy(&h0, img.data() + hashes, 4);
         std::memcpy(&h1, img.data() + hashes + 4, 4);
         img = put32(img, hashes, h1);
         return put32(img, hashes + 4, h0);
       }()},
  };
  for (const Case& c : cases) {
    const char* error = nullptr;
    EXPECT_EQ(Load(c.image, &error), nullptr) << c.what;
    EXPECT_NE(error, nullptr) << c.what;
  }
  // The two good images are still the only ones registered, so no refused image kept a slot. With
  // five slots, a leak would soon have made later cases fail for the wrong reason.
  EXPECT_EQ(g_sequenceBankRegistry.Count(), 2);
}

// ---------------------------------------------------------------- events

TEST(SequenceEvents, LayoutTable) {
  // The row number is the layout number. Empty rows are layouts that no event type uses; they stay
  // in place so that the later rows keep their numbers.
  const std::vector<std::vector<int>> byLayout = {
      {9, 10, 11, 12, 13, 14, 15, 17, 18, 19, 30, 31, 32},
      {0, 1, 2},
      {24, 25, 26, 27, 48},
      {6, 16, 29, 35, 38, 39, 40, 41, 43, 44, 46, 49},
      {42, 52},
      {3, 4, 5},
      {20, 21, 23},
      {22},
      {7, 8, 45, 54},
      {36, 57, 58},
      {37, 47},
      {33, 50},
      {},
      {28, 53},
      {34},
      {},
      {},
      {55, 56},
      {51},
  };
  int seen = 0;
  for (int layout = 0; layout < static_cast<int>(byLayout.size()); ++layout) {
    for (int type : byLayout[layout]) {
      EXPECT_EQ(EVENT_getLayout(type), layout) << type;
      ++seen;
    }
  }
  // Together with the per-type checks, the total shows that no event type was left out of the
  // table.
  EXPECT_EQ(seen, kEventTypes);
  EXPECT_EQ(EVENT_getLayout(59), -1);
  EXPECT_EQ(EVENT_getLayout(-1), -1);
  const int sizes[19] = {4, 24, 12, 8, 8, 8, 16, 20, 8, 16, 24, 16, 0, 24, 20, 0, 20, 56, 32};
  for (int layout = 0; layout < 19; ++layout) {
    EXPECT_EQ(EVENT_recordSize(layout), sizes[layout]) << layout;
    const uint8_t* w = EVENT_fieldWidths(layout);
    if (sizes[layout] == 0) {
      EXPECT_EQ(w, nullptr);
      continue;
    }
    // A record starts with its type and tick, 2 bytes each. The width list that follows ends with
    // a zero.
    int bytes = 4;
    for (; *w != 0; ++w) bytes += *w;
    // These layouts have 16-bit fields that leave the record 2 bytes short of a multiple of 4.
    // Layout 8, for example, is 4 + 2 bytes, padded to 8.
    const int padding = (layout == 8 || layout == 9 || layout == 10 || layout == 11 || layout == 16) ? 2 : 0;
    EXPECT_EQ(bytes + padding, sizes[layout]) << layout;
  }
}

TEST_F(SequenceBankTest, EveryLayoutKeepsItsValuesAndFindersTakeTheFirst) {
  testkit::BankImage img;
  // The length of 6 includes the terminator, which the text needs inside the pool.
  img.pool = std::string("first", 6);
  auto s = Canned("events");
  // One event of a type of each used layout, values 1, 2, 3, ... in image order.
  const int types[] = {9, 0, 24, 6, 42, 3, 20, 22, 7, 36, 37, 33, 28, 34, 55, 51, 27, 28, 27};
  for (int t : types) {
    auto e = Event(static_cast<uint16_t>(t), static_cast<uint16_t>(t + 100));
    // Both halves of each word hold the same number, such as 0x00030003 for the third. A 16-bit
    // field must read back as 3 and a 32-bit field as the whole word, so a wrong width or a
    // skipped field shows at once.
    for (uint32_t i = 0; i < 14; ++i) e.values.push_back(0x10000 * (i + 1) + i + 1);
    if (t == 3) e.textOffset = 0;
    if (t == 34) e.text = "fx";
    s.events.push_back(e);
  }
  img.sequences.push_back(s);
  SequenceBank* bank = Load(testkit::writeSequenceBank(img));
  ASSERT_NE(bank, nullptr);
  Sequence* seq = bank->At(0);
  ASSERT_EQ(seq->eventCount, 19);
  for (int i = 0; i < 19; ++i) {
    const SequenceEvent& e = seq->events[i];
    EXPECT_EQ(e.type, types[i]);
    EXPECT_EQ(e.tick, types[i] + 100);
    const uint8_t* w = EVENT_fieldWidths(e.layout);
    for (int j = 0; w[j] != 0; ++j) {
      // The first field of a text layout is an offset into the pool, not one of the numbered
      // values; the texts are compared below.
      if (j == 0 && EVENT_hasText(e.layout)) continue;
      EXPECT_EQ(e.v[j], w[j] == 2 ? static_cast<uint32_t>(j + 1) : 0x10000u * (j + 1) + j + 1) << types[i] << " " << j;
    }
  }
  EXPECT_STREQ(seq->FindEvent(3)->text, "first");  // offset 0: the pool's first byte
  EXPECT_STREQ(seq->FindEvent(34)->text, "fx");
  EXPECT_TRUE(seq->FindEvent(28)->Flag());
  const SequenceEvent* contact = nullptr;
  ASSERT_TRUE(seq->FindContactEvent(&contact));
  // Types 27 and 28 each occur twice. The contact search must stop at index 16, not 18, and event
  // 28 number 1, counted from 0, is the second one, at index 17.
  EXPECT_EQ(contact, &seq->events[16]);
  EXPECT_EQ(seq->FindNthEvent28(1), &seq->events[17]);
  EXPECT_EQ(seq->FindNthEvent28(2), nullptr);
  // Starts out non-null, so the failed search for type 39 has to clear it.
  const SequenceEvent* none = contact;
  EXPECT_FALSE(bank->FindByName("events")->FindEvent(39, &none));
  EXPECT_EQ(none, nullptr);
}

}  // namespace
