#include "audio/lib/speech.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <vector>

#include "audio/lib/voks.h"
#include "testkit/sound_writer.h"
#include "testkit/speech_writer.h"

namespace {

using testkit::SpeechEvent;
using testkit::SpeechFile;
using testkit::SpeechHeader;
using testkit::SpeechSlot;
using testkit::SpeechTemplate;

int g_blocks = 0;
uint32_t g_clock = 0;
std::vector<SPCH_PLAYREQ> g_played;

void* countedAlloc(uint32_t bytes) {
  ++g_blocks;
  return std::malloc(bytes);
}
void countedFree(void* p) {
  --g_blocks;
  std::free(p);
}
uint32_t fakeClock() { return g_clock; }
void record(const SPCH_PLAYREQ* r) { g_played.push_back(*r); }

// A header of n samples of `units` data units each; column 0 holds the sample's own index.
SpeechHeader header(uint16_t id, int n, int units = 1, uint8_t history = 0, uint8_t parts = 0) {
  SpeechHeader h;
  h.id = id;
  h.columns = 1;
  for (int j = 0; j < n; ++j) {
    h.starts.push_back(uint16_t(j * units));
    h.values.push_back({uint8_t(j % 32)});
  }
  h.end = uint16_t(n * units);
  h.history = history;
  h.parts = parts;
  return h;
}

SpeechTemplate oneSlot(uint16_t headerId, uint8_t weight = 1) {
  SpeechTemplate t;
  t.weight = weight;
  SpeechSlot s;
  s.header = headerId;
  s.conditions.push_back({});
  t.slots.push_back(s);
  return t;
}

SpeechEvent event(int16_t number, uint16_t priority, uint16_t headerId = 1) {
  SpeechEvent e;
  e.number = number;
  e.priority = priority;
  e.templates.push_back(oneSlot(headerId));
  return e;
}

class SpeechTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_blocks = 0;
    g_clock = 100;
    g_played.clear();
    SPCH_hostservices()->clock = fakeClock;
    SPCH_setallocator(countedAlloc, countedFree);
    ASSERT_EQ(SPCH_init(record, 7, SPCH_datarate(22050, 16, 1)), 1);
    table_.resize(SPCH_headertablesize(64));
    ASSERT_EQ(SPCH_setheadertable(64, table_.data()), 64);
  }
  void TearDown() override {
    SPCH_stopall();
    SPCH_shutdown();
    EXPECT_EQ(g_blocks, 0);
  }

  int32_t AddHeader(const SpeechHeader& h) {
    headers_.push_back(testkit::writeSpeechHeader(h));
    return SPCH_addheader(headers_.back().data(), uint32_t(headers_.back().size()));
  }
  int AddFile(const SpeechFile& f, int channel = 0) {
    files_.push_back(testkit::writeSpeechEventFile(f));
    return SPCH_addeventfile(files_.back().data(), uint32_t(files_.back().size()), channel);
  }
  int32_t Code(int event) { return SPCH_makecode(1, 2, event); }
  SpeechFile File(std::vector<SpeechEvent> events) {
    SpeechFile f;
    f.set = 1;
    f.bank = 2;
    f.events = std::move(events);
    return f;
  }
  int Post(int event, std::vector<int32_t> args = {}) {
    return SPCH_postevent(Code(event), int(args.size()), args.data());
  }

  std::vector<uint8_t> table_;
  std::vector<std::vector<uint8_t>> headers_, files_;  // vectors of vectors keep their buffers in place
};

TEST_F(SpeechTest, KeyedRandomAvoidsRecentValues) {
  EXPECT_EQ(SPCH_randomkey(1, 3), 0);
  std::vector<int> drawn;
  for (int i = 0; i < 300; ++i) {
    SPCH_randomkey(7, 9);  // another key in between does not count
    int v = SPCH_randomkey(20, 5);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 20);
    for (size_t k = drawn.size() >= 10 ? drawn.size() - 10 : 0; k < drawn.size(); ++k) ASSERT_NE(drawn[k], v) << i;
    drawn.push_back(v);
  }
  // Plain draws stay in range and the formula holds for large n.
  for (int i = 0; i < 100; ++i) EXPECT_LT(SPCH_random(100), 100);
}

TEST_F(SpeechTest, PartitionedHeaderEnablesOnePartPerVariation) {
  ASSERT_GE(AddHeader(header(1, 10, 1, 0, 3)), 0);
  uint8_t* h = headers_.back().data();
  // Enable bits follow the header's fixed part: 12 + 10 x 3 bytes, aligned, then one column set.
  uint8_t* enable = h + 44 + 4 + 1;
  struct Case {
    int variation;
    int from, to;
  } cases[] = {{0, 0, 3}, {1, 4, 6}, {2, 7, 9}, {5, 7, 9}};
  for (const Case& c : cases) {
    SPCH_setvariation(c.variation);
    for (int j = 0; j < 10; ++j)
      EXPECT_EQ((enable[j / 8] >> (j % 8)) & 1, j >= c.from && j <= c.to ? 1 : 0) << c.variation << " " << j;
  }
  // Playing a sample consumes it until the next variation.
  SPCH_setvariation(1);
  ASSERT_EQ(AddFile(File({event(1, 1)})), 1);
  std::set<int> offsets;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(Post(1), 1);
    ASSERT_EQ(SPCH_update(0), 1);
    offsets.insert(g_played.back().offset / 256);
  }
  EXPECT_EQ(offsets, (std::set<int>{4, 5, 6}));
  ASSERT_EQ(Post(1), 1);
  EXPECT_EQ(SPCH_update(0), 0);  // nothing left in the part
}

TEST_F(SpeechTest, PostingNeedsARegisteredEvent) {
  EXPECT_EQ(Post(1), 0);
  AddHeader(header(1, 4));
  ASSERT_EQ(AddFile(File({event(1, 1)})), 1);
  EXPECT_EQ(Post(2), 0);  // no such event in the file
  EXPECT_EQ(SPCH_postevent(SPCH_makecode(1, 3, 1), 0, nullptr), 0);  // no such bank
  EXPECT_EQ(Post(1), 1);
}

TEST_F(SpeechTest, FullQueueDisplacesOnlyLowerOrEqualPriorityOfTheSameChannel) {
  AddHeader(header(1, 4));
  SpeechFile a = File({event(1, 5), event(2, 7), event(3, 6)});
  SpeechFile b = File({event(1, 1)});
  b.bank = 9;
  ASSERT_EQ(AddFile(a, 0), 1);
  ASSERT_EQ(AddFile(b, 1), 1);
  for (int i = 0; i < 8; ++i) ASSERT_EQ(SPCH_postevent(SPCH_makecode(1, 9, 1), 0, nullptr), 1);  // channel 1, low
  ASSERT_EQ(Post(2), 1);  // row 8: priority 7
  for (int i = 0; i < 7; ++i) ASSERT_EQ(Post(3), 1);
  // Rows 8 to 15 are channel 0 with priorities 7, 6 ...: a priority-5 post finds none to displace.
  EXPECT_EQ(Post(1), 0);
  SPCH_CHANNELINFO info;
  SPCH_channelinfo(0, &info);
  EXPECT_EQ(info.count, 8);
  // A priority-6 post displaces the first channel-0 row of priority 6 or less: row 9.
  EXPECT_EQ(SPCH_postevent(Code(3), 0, nullptr), 1);
  EXPECT_EQ(SPCH_rowcode(8), Code(2));
  EXPECT_EQ(SPCH_rowcode(9), Code(3));
  SPCH_channelinfo(0, &info);
  EXPECT_EQ(info.count, 8);
  EXPECT_EQ(info.currentRow, 9);
}

TEST_F(SpeechTest, LatestOfEqualsWinsAndEarlierOnesAreDiscardedUnlessKept) {
  AddHeader(header(1, 4));
  AddHeader(header(2, 4));
  SpeechEvent kept = event(3, 1, 2);
  kept.flags = 0x04;
  ASSERT_EQ(AddFile(File({event(1, 1), event(2, 1), kept})), 1);
  ASSERT_EQ(Post(3), 1);
  ASSERT_EQ(Post(1), 1);
  ASSERT_EQ(Post(2), 1);  // same clock value, sequence 2
  ASSERT_EQ(SPCH_update(0), 1);
  EXPECT_EQ(g_played.back().code, Code(2));
  // Event 1 was discarded; event 3 carries the keep flag and plays next.
  ASSERT_EQ(SPCH_update(0), 1);
  EXPECT_EQ(g_played.back().code, Code(3));
  EXPECT_EQ(SPCH_update(0), 0);
}

TEST_F(SpeechTest, PlayAtOnceInsideThePost) {
  AddHeader(header(1, 4));
  SpeechEvent e = event(1, 1);
  e.flags = 0x20;
  ASSERT_EQ(AddFile(File({e})), 1);
  EXPECT_EQ(Post(1), 1);
  ASSERT_EQ(g_played.size(), 1u);
  EXPECT_EQ(g_played[0].atOnce, 1);
  EXPECT_EQ(g_played[0].bank, 2);
  SPCH_CHANNELINFO info;
  SPCH_channelinfo(0, &info);
  EXPECT_EQ(info.count, 0);
}

TEST_F(SpeechTest, ExpiredEventsAreDropped) {
  AddHeader(header(1, 4));
  SpeechEvent e = event(1, 1);
  e.expiry = 50;
  ASSERT_EQ(AddFile(File({e})), 1);
  ASSERT_EQ(Post(1), 1);
  g_clock += 50;
  EXPECT_EQ(SPCH_update(0), 1);  // 50 ticks is still in time
  ASSERT_EQ(Post(1), 1);
  g_clock += 51;
  EXPECT_EQ(SPCH_update(0), 0);
  SPCH_CHANNELINFO info;
  SPCH_channelinfo(0, &info);
  EXPECT_EQ(info.count, 0);
}

TEST_F(SpeechTest, ExpiryTable) {
  AddHeader(header(1, 4));
  SpeechEvent fifty = event(1, 1), never = event(2, 1);
  fifty.expiry = 50;
  ASSERT_EQ(AddFile(File({fifty, never})), 1);
  struct Case {
    int event;
    uint32_t waited;
    int pieces;
  } cases[] = {{1, 0, 1}, {1, 50, 1}, {1, 51, 0}, {1, 100000, 0}, {2, 100000, 1}};
  for (const Case& c : cases) {
    ASSERT_EQ(Post(c.event), 1);
    g_clock += c.waited;
    EXPECT_EQ(SPCH_update(0), c.pieces) << c.event << " " << c.waited;
  }
  // A full queue gives an expired row to a new post, whatever its channel or priority.
  SpeechFile other = File({event(1, 9)});
  other.bank = 5;
  ASSERT_EQ(AddFile(other, 1), 1);
  ASSERT_EQ(SPCH_postevent(SPCH_makecode(1, 5, 1), 0, nullptr), 1);
  for (int i = 0; i < 15; ++i) ASSERT_EQ(Post(1), 1);
  g_clock += 51;
  for (int i = 0; i < 15; ++i) ASSERT_EQ(Post(2), 1);  // rows 1 to 15 expired and are reused
  EXPECT_EQ(Post(2), 1);  // displaces a row of its own channel: row 0 is another's and never expires
  EXPECT_EQ(SPCH_rowcode(0), SPCH_makecode(1, 5, 1));
}

TEST_F(SpeechTest, RepeatLimitStopsTheSameCodeUntilAnotherPlays) {
  AddHeader(header(1, 8));
  SpeechEvent limited = event(1, 1);
  limited.maxRepeats = 3;
  ASSERT_EQ(AddFile(File({limited, event(2, 1)})), 1);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(Post(1), 1);
    ASSERT_EQ(SPCH_update(0), 1);
  }
  SPCH_CHANNELINFO info;
  SPCH_channelinfo(0, &info);
  EXPECT_EQ(info.repeats, 3);
  ASSERT_EQ(Post(1), 1);
  EXPECT_EQ(SPCH_update(0), 0);
  ASSERT_EQ(Post(2), 1);
  EXPECT_EQ(SPCH_update(0), 1);
  ASSERT_EQ(Post(1), 1);
  EXPECT_EQ(SPCH_update(0), 1);
}

TEST_F(SpeechTest, WeightedTemplatesAreTriedInProportionAndUnweightedLast) {
  AddHeader(header(1, 1));
  AddHeader(header(2, 1));
  AddHeader(header(3, 1));
  SpeechEvent e;
  e.number = 1;
  e.templates = {oneSlot(1, 0x21), oneSlot(2, 0x01)};
  SpeechEvent unweighted;
  unweighted.number = 2;
  unweighted.templates = {oneSlot(3, 0), oneSlot(1, 1)};
  ASSERT_EQ(AddFile(File({e, unweighted})), 1);
  int first = 0;
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(Post(1), 1);
    ASSERT_EQ(SPCH_update(0), 1);
    if (g_played.back().headerId == 0) ++first;
  }
  EXPECT_GT(first, 740);
  EXPECT_LT(first, 860);
  ASSERT_EQ(Post(2), 1);
  ASSERT_EQ(SPCH_update(0), 1);
  EXPECT_EQ(g_played.back().headerId, 0);  // the weighted template wins over the weight-0 one
}

TEST_F(SpeechTest, RecentlyPlayedSamplesFallBackToTheLeastRecent) {
  AddHeader(header(1, 3, 1, 3));
  ASSERT_EQ(AddFile(File({event(1, 1)})), 1);
  std::vector<int> order;
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(Post(1), 1);
    ASSERT_EQ(SPCH_update(0), 1);
    order.push_back(g_played.back().offset / 256);
  }
  // The first three are all different; after that every sample is in the history and the least
  // recently played one comes back, so the order repeats.
  EXPECT_EQ(std::set<int>(order.begin(), order.begin() + 3).size(), 3u);
  EXPECT_EQ(order[3], order[0]);
  EXPECT_EQ(order[4], order[1]);
  EXPECT_EQ(order[5], order[2]);
}

TEST_F(SpeechTest, RemovedHeaderLeavesTheEventUnspoken) {
  int32_t id = AddHeader(header(1, 4));
  SpeechEvent e = event(1, 1);
  ASSERT_EQ(AddFile(File({e})), 1);
  ASSERT_EQ(Post(1), 1);
  SPCH_update(0);
  ASSERT_EQ(g_played.size(), 1u);
  ASSERT_EQ(Post(1), 1);
  SPCH_removeheader(id);
  EXPECT_EQ(SPCH_update(0), 0);  // nothing can be assembled without it
  SPCH_CHANNELINFO info;
  SPCH_channelinfo(0, &info);
  EXPECT_EQ(info.repeats, 1);
  EXPECT_EQ(g_played.size(), 1u);
}

TEST_F(SpeechTest, MessageKeySelectsTemplates) {
  AddHeader(header(1, 1));
  AddHeader(header(2, 1));
  SpeechEvent e;
  e.number = 1;
  e.args = 1;
  e.keyRule = 2;  // argument 1 counts when it is not -1
  SpeechTemplate absent = oneSlot(1), present = oneSlot(2);
  absent.key = 0;
  present.key = 1;
  e.templates = {present, absent};
  ASSERT_EQ(AddFile(File({e})), 1);
  ASSERT_EQ(Post(1, {-1}), 1);
  ASSERT_EQ(SPCH_update(0), 1);
  EXPECT_EQ(g_played.back().headerId, 0);
  ASSERT_EQ(Post(1, {0}), 1);
  ASSERT_EQ(SPCH_update(0), 1);
  EXPECT_EQ(g_played.back().headerId, 1);
}

TEST_F(SpeechTest, ArgumentsChooseSubIdsCopiesAndAttributes) {
  SpeechHeader name = header(5, 2, 2);
  name.subId = 42;
  AddHeader(name);
  SpeechHeader copies = header(6, 2, 1);
  copies.copies = 3;
  copies.permissions = {0xFF};
  AddHeader(copies);
  SpeechHeader mood = header(7, 4, 1);
  AddHeader(mood);
  SpeechEvent e;
  e.number = 1;
  e.args = 3;
  SpeechTemplate t;
  SpeechSlot bySub{5, 1, 1, {}};
  SpeechSlot byCopy{6, 2, 2, {}};
  SpeechSlot byAttribute{7, 0, 0, {{0xFFFFFFFFu, 3, 255, 255}}};
  t.slots = {bySub, byCopy, byAttribute};
  e.templates = {t};
  ASSERT_EQ(AddFile(File({e})), 1);
  ASSERT_EQ(Post(1, {42, 2, 1 << 3}), 1);
  ASSERT_EQ(SPCH_update(0), 3);
  ASSERT_EQ(g_played.size(), 3u);
  EXPECT_EQ(g_played[0].subId, 42);
  EXPECT_EQ(g_played[0].length, 512);
  EXPECT_GE(g_played[1].offset, 2 * 2 * 256);  // copy 2 lies two copies of the data further on
  EXPECT_EQ(g_played[2].offset, 3 * 256);      // only sample 3 carries attribute value 3
  EXPECT_EQ(SPCH_lastduration(), (512 + 256 + 256) * 100 / 4410);
  // A sub id that no header has fails the only template.
  ASSERT_EQ(Post(1, {41, 0, 1}), 1);
  EXPECT_EQ(SPCH_update(0), 0);
  // A copy index at or above the copy count as well.
  ASSERT_EQ(Post(1, {42, 3, 1}), 1);
  EXPECT_EQ(SPCH_update(0), 0);
}

TEST_F(SpeechTest, PiecesBeyondTheHostsSignedPlacesAreLeftOut) {
  // Units of 64 KB: sample 0 lies at 0, sample 1 starts 40,000 units (2.6 GB) in, past what a signed
  // 32-bit place can say; its piece is left out, never played from a wrapped, negative place.
  SpeechHeader far = header(1, 2, 1);
  far.unit = 255;
  far.starts = {0, 40000};
  far.end = 40001;
  AddHeader(far);
  SpeechEvent e = event(1, 1);
  e.templates[0].slots[0].conditions = {{1u << 1, 0, 255, 255}};  // column 0 must be 1: sample 1
  ASSERT_EQ(AddFile(File({e})), 1);
  ASSERT_EQ(Post(1), 1);
  SPCH_update(0);
  for (const SPCH_PLAYREQ& r : g_played) {
    EXPECT_GE(r.offset, 0);
    EXPECT_GE(r.length, 0);
  }
  EXPECT_TRUE(g_played.empty());
}

TEST_F(SpeechTest, TemplateVariablesKeepSlotsConsistent) {
  // Two slots over the same attribute: the first records its value, the second must agree.
  SpeechHeader h = header(1, 6);
  for (int j = 0; j < 6; ++j) h.values[j] = {uint8_t(j % 3)};
  AddHeader(h);
  SpeechEvent e;
  e.number = 1;
  SpeechTemplate t;
  t.variables = 1;
  t.slots = {SpeechSlot{1, 0, 0, {{0xFFFFFFFFu, 254, 255, 0x80}}}, SpeechSlot{1, 0, 0, {{0xFFFFFFFFu, 255, 255, 0x80}}}};
  e.templates = {t};
  ASSERT_EQ(AddFile(File({e})), 1);
  for (int i = 0; i < 20; ++i) {
    g_played.clear();
    ASSERT_EQ(Post(1), 1);
    ASSERT_EQ(SPCH_update(0), 2);
    EXPECT_EQ((g_played[0].offset / 256) % 3, (g_played[1].offset / 256) % 3);
  }
}

TEST_F(SpeechTest, RegistryFunctionPostsTheEvent) {
  struct Host : AllocatorInterface {
    void* Alloc(uint32_t size, const AllocHint*) override { return std::malloc(size); }
    void Free(void* p, int) override { std::free(p); }
    int AddRef() override { return 1; }
    int Release() override { return 0; }
  } host;
  ASSERT_EQ(VOKS_sethost(&host), 0);
  ASSERT_EQ(VOKS_init(), 0);
  auto module = testkit::writeVoksModule(3, {{4, "say_goal"}}, {}, {});
  ASSERT_EQ(VOKS_registermodule(module.data(), uint32_t(module.size())), 0);
  AddHeader(header(1, 2));
  SpeechEvent e = event(1, 1);
  e.args = 2;
  e.function = "say_goal";
  e.module = 3;
  e.item = 4;
  SpeechFile f = File({e});
  f.subscriptions = true;
  ASSERT_EQ(AddFile(f), 1);
  VOKS_HANDLE handle;
  VOKS_DESC desc{"say_goal", 3, 4};
  ASSERT_EQ(VOKS_findfunction(&handle, &desc), 0);
  int32_t args[2] = {10, 20};
  EXPECT_EQ(VOKS_callfunction(&handle, args), 0);
  ASSERT_EQ(SPCH_update(0), 1);
  EXPECT_EQ(g_played.back().code, Code(1));
  // Removing the file withdraws its subscription.
  EXPECT_EQ(SPCH_removeeventfile(files_.back().data(), 0), 1);
  EXPECT_EQ(VOKS_callfunction(&handle, args), VOKS_ERR_NOSUBSCRIBER);
  VOKS_unregistermodule(module.data());
  VOKS_shutdown();
}

TEST_F(SpeechTest, DamagedImagesAreRefusedAtEveryLength) {
  SpeechEvent e = event(1, 1);
  e.follow = {1};
  e.keyRule = 1;
  e.function = "f";
  SpeechFile f = File({e, event(2, 1)});
  f.subscriptions = true;
  f.variables = 3;
  auto whole = testkit::writeSpeechEventFile(f);
  for (size_t n = 0; n + 4 < whole.size(); ++n) {
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + n);
    EXPECT_EQ(SPCH_addeventfile(cut.data(), uint32_t(n), 0), 0) << n;
  }
  auto wrongVersion = whole;
  wrongVersion[1] = 17;
  EXPECT_EQ(SPCH_addeventfile(wrongVersion.data(), uint32_t(wrongVersion.size()), 0), 0);
  EXPECT_EQ(SPCH_addeventfile(whole.data(), uint32_t(whole.size()), 8), 0);
  SpeechHeader h = header(1, 5, 1, 4, 2);
  h.copies = 2;
  auto hw = testkit::writeSpeechHeader(h);
  for (size_t n = 0; n + 4 < hw.size(); ++n) {
    std::vector<uint8_t> cut(hw.begin(), hw.begin() + n);
    EXPECT_EQ(SPCH_addheader(cut.data(), uint32_t(n)), -1) << n;
  }
  EXPECT_GE(SPCH_addheader(hw.data(), uint32_t(hw.size())), 0);
  EXPECT_EQ(SPCH_addheader(hw.data(), uint32_t(hw.size())), -1);  // same id and sub id
}

TEST_F(SpeechTest, FollowUpListRestrictsTheNextChoice) {
  AddHeader(header(1, 8));
  SpeechEvent first = event(1, 1);
  first.follow = {3};
  SpeechEvent high = event(2, 9);
  high.flags = 0x04;
  SpeechEvent follower = event(3, 1);
  follower.flags = 0x04;
  ASSERT_EQ(AddFile(File({first, high, follower})), 1);
  ASSERT_EQ(Post(1), 1);
  ASSERT_EQ(SPCH_update(0), 1);
  g_clock += 1;
  ASSERT_EQ(Post(3), 1);
  ASSERT_EQ(Post(2), 1);
  ASSERT_EQ(SPCH_update(0), 1);
  EXPECT_EQ(g_played.back().code, Code(3));  // the listed follower beats the higher priority
  ASSERT_EQ(SPCH_update(0), 1);
  EXPECT_EQ(g_played.back().code, Code(2));
}

}  // namespace
