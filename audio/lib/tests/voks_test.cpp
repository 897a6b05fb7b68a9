#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "audio/lib/voks.h"
#include "testkit/sound_writer.h"

namespace {

class CountingHost : public AllocatorInterface {
 public:
  void* Alloc(uint32_t size, const AllocHint*) override {
    if (failNext) {
      failNext = false;
      return nullptr;
    }
    ++live;
    return std::malloc(size);
  }
  void Free(void* p, int) override {
    if (p) --live;
    std::free(p);
  }
  int AddRef() override { return 1; }
  int Release() override { return 0; }
  int live = 0;
  bool failNext = false;
};

struct Calls {
  std::vector<std::pair<char, uintptr_t>> log;
};
Calls g_calls;

void onFunction(void*, uintptr_t user) { g_calls.log.push_back({'f', user}); }
void onVariable(int32_t* v, uintptr_t user) { g_calls.log.push_back({'v', user * 1000 + uintptr_t(*v)}); }
void onRelease(VOKS_INSTANCE*, uintptr_t user) { g_calls.log.push_back({'r', user}); }
void onUpdate(void* params, uintptr_t user) { g_calls.log.push_back({'u', user + (params ? 100 : 0)}); }

VOKS_INSTANCE* g_lastInstance;
VOKS_SUBSCRIBER g_update, g_release;
// An event subscriber that starts a "sound": it listens to the instance's updates and release.
void onEvent(VOKS_INSTANCE* inst, void*, uintptr_t user) {
  g_calls.log.push_back({'e', user});
  g_lastInstance = inst;
  g_update.update = onUpdate;
  g_update.user = 7;
  g_release.release = onRelease;
  g_release.user = 8;
  VOKS_addupdatelistener(inst, &g_update);
  VOKS_addreleaselistener(inst, &g_release);
}

class VoksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls.log.clear();
    ASSERT_EQ(VOKS_sethost(&host_), 0);
    ASSERT_EQ(VOKS_init(), 0);
    image_ = testkit::writeVoksModule(3, {{1, "Beep"}, {2, "Beep"}}, {{5, "Goal"}}, {{9, "Volume", 100}});
    ASSERT_EQ(VOKS_registermodule(image_.data(), uint32_t(image_.size())), 0);
  }
  void TearDown() override {
    VOKS_unregistermodule(image_.data());
    VOKS_unregistermodule(other_.data());
    VOKS_shutdown();
    EXPECT_EQ(host_.live, 0);
  }

  CountingHost host_;
  std::vector<uint8_t> image_, other_;
};

TEST_F(VoksTest, UnresolvedHandlesAnswerStaleWithoutTouchingAnything) {
  VOKS_HANDLE h;
  VOKS_SUBSCRIBER node{};
  int32_t v = 1;
  VOKS_INSTANCE* inst = reinterpret_cast<VOKS_INSTANCE*>(1);
  EXPECT_EQ(VOKS_callfunction(&h, nullptr), -3);
  EXPECT_EQ(VOKS_postevent(&h, nullptr, &inst), -3);
  EXPECT_EQ(inst, nullptr);
  EXPECT_EQ(VOKS_setvariable(&h, &v), -3);
  EXPECT_EQ(VOKS_subscribe(&h, &node), -3);
  EXPECT_EQ(VOKS_subscribevariable(&h, &node), -3);
  // A handle whose record is null while its word is not negative.
  h.word = 5;
  EXPECT_EQ(VOKS_callfunction(&h, nullptr), -6);
}

TEST_F(VoksTest, FindMatchesIdAndNameAndFallsBackToAnyModule) {
  VOKS_HANDLE a, b, c;
  VOKS_DESC beep1{"Beep", 3, 1}, beep2{"Beep", 3, 2}, wrongModule{"Beep", 44, 2}, wrongCase{"beep", 3, 1};
  ASSERT_EQ(VOKS_findfunction(&a, &beep1), 0);
  ASSERT_EQ(VOKS_findfunction(&b, &beep2), 0);
  EXPECT_NE(a.record, b.record);  // same name, different ids: different items
  ASSERT_EQ(VOKS_findfunction(&c, &wrongModule), 0);
  EXPECT_EQ(c.record, b.record);
  VOKS_HANDLE d;
  EXPECT_EQ(VOKS_findfunction(&d, &wrongCase), -5);
  EXPECT_EQ(d.word, -3);
  EXPECT_EQ(VOKS_findevent(&d, &beep1), -5);  // functions are not events
  EXPECT_GT(a.word, 0);
  EXPECT_EQ(a.word & 0xFFFF, 1);
}

TEST_F(VoksTest, CallsRunSubscribersNewestFirst) {
  VOKS_HANDLE h;
  VOKS_DESC d{"Beep", 3, 1};
  ASSERT_EQ(VOKS_findfunction(&h, &d), 0);
  EXPECT_EQ(VOKS_callfunction(&h, nullptr), -4);
  VOKS_SUBSCRIBER n1{}, n2{};
  n1.function = onFunction;
  n1.user = 1;
  n2.function = onFunction;
  n2.user = 2;
  ASSERT_EQ(VOKS_subscribe(&h, &n1), 0);
  ASSERT_EQ(VOKS_subscribe(&h, &n2), 0);
  EXPECT_EQ(VOKS_callfunction(&h, nullptr), 0);
  ASSERT_EQ(g_calls.log.size(), 2u);
  EXPECT_EQ(g_calls.log[0].second, 2u);
  EXPECT_EQ(g_calls.log[1].second, 1u);
  VOKS_lock();
  EXPECT_EQ(VOKS_unsubscribe(&h, &n2), 0);
  VOKS_unlock();
  g_calls.log.clear();
  VOKS_callfunction(&h, nullptr);
  ASSERT_EQ(g_calls.log.size(), 1u);
  EXPECT_EQ(g_calls.log[0].second, 1u);
}

TEST_F(VoksTest, VariablesNotifyOnChangeAndNewSubscribersAtOnce) {
  VOKS_HANDLE h;
  VOKS_DESC d{"Volume", 3, 9};
  ASSERT_EQ(VOKS_findvariable(&h, &d), 0);
  VOKS_SUBSCRIBER n{};
  n.variable = onVariable;
  n.user = 1;
  ASSERT_EQ(VOKS_subscribevariable(&h, &n), 0);
  ASSERT_EQ(g_calls.log.size(), 1u);
  EXPECT_EQ(g_calls.log[0].second, 1100u);  // the current value, at once
  int32_t same = 100, other = 42;
  EXPECT_EQ(VOKS_setvariable(&h, &same), 0);
  EXPECT_EQ(g_calls.log.size(), 1u);
  EXPECT_EQ(VOKS_setvariable(&h, &other), 0);
  ASSERT_EQ(g_calls.log.size(), 2u);
  EXPECT_EQ(g_calls.log[1].second, 1042u);
  EXPECT_EQ(VOKS_unsubscribevariable(&h, &n), 0);
  int32_t third = 7;
  VOKS_setvariable(&h, &third);
  EXPECT_EQ(g_calls.log.size(), 2u);
}

TEST_F(VoksTest, PostedEventsLiveUntilTheirLastReference) {
  VOKS_HANDLE h;
  VOKS_DESC d{"Goal", 3, 5};
  ASSERT_EQ(VOKS_findevent(&h, &d), 0);
  // Nobody subscribed: the instance still exists with one reference.
  VOKS_INSTANCE* inst = nullptr;
  ASSERT_EQ(VOKS_postevent(&h, nullptr, &inst), 0);
  int refs = 0;
  VOKS_instancerefcount(inst, &refs);
  EXPECT_EQ(refs, 1);
  EXPECT_EQ(VOKS_releaseinstance(inst), 0);

  VOKS_SUBSCRIBER sub{};
  sub.event = onEvent;
  sub.user = 5;
  ASSERT_EQ(VOKS_subscribe(&h, &sub), 0);
  int params = 0;
  ASSERT_EQ(VOKS_postevent(&h, &params, &inst), 0);
  EXPECT_EQ(inst, g_lastInstance);
  // The subscriber ran, then the new update listener got the first parameter block.
  ASSERT_EQ(g_calls.log.size(), 2u);
  EXPECT_EQ(g_calls.log[0].first, 'e');
  EXPECT_EQ(g_calls.log[1], (std::pair<char, uintptr_t>{'u', 107}));
  VOKS_instancerefcount(inst, &refs);
  EXPECT_EQ(refs, 3);
  VOKS_lock();
  VOKS_updateinstance(inst, nullptr);
  VOKS_unlock();
  EXPECT_EQ(g_calls.log.back(), (std::pair<char, uintptr_t>{'u', 7}));
  int liveBefore = host_.live;
  VOKS_releaseinstance(inst);
  EXPECT_EQ(g_calls.log.back().first, 'r');
  EXPECT_EQ(host_.live, liveBefore);  // the listeners still hold it
  VOKS_lock();
  VOKS_removeupdatelistener(inst, &g_update);
  VOKS_removereleaselistener(inst, &g_release);
  VOKS_unlock();
  EXPECT_EQ(host_.live, liveBefore - 1);
}

// A function's subscribers take two arguments and an event's three: a handle used as another kind
// than it was found as would call them through the wrong type. The refusal leaves the handle good.
TEST_F(VoksTest, HandlesAreOnlyUsedAsTheKindTheyWereFoundAs) {
  VOKS_HANDLE fn, ev, var;
  VOKS_DESC beep{"Beep", 3, 1}, goal{"Goal", 3, 5}, volume{"Volume", 3, 9};
  ASSERT_EQ(VOKS_findfunction(&fn, &beep), 0);
  ASSERT_EQ(VOKS_findevent(&ev, &goal), 0);
  ASSERT_EQ(VOKS_findvariable(&var, &volume), 0);
  EXPECT_EQ(fn.kind, VOKS_KIND_FUNCTION);
  EXPECT_EQ(ev.kind, VOKS_KIND_EVENT);
  EXPECT_EQ(var.kind, VOKS_KIND_VARIABLE);
  VOKS_SUBSCRIBER onGoal{}, onBeep{}, onVolume{};
  onGoal.event = onEvent;
  onBeep.function = onFunction;
  onVolume.variable = onVariable;
  ASSERT_EQ(VOKS_subscribe(&ev, &onGoal), 0);
  ASSERT_EQ(VOKS_subscribe(&fn, &onBeep), 0);
  g_calls.log.clear();

  int32_t value = 3;
  VOKS_INSTANCE* inst = reinterpret_cast<VOKS_INSTANCE*>(1);
  EXPECT_EQ(VOKS_callfunction(&ev, nullptr), VOKS_ERR_KIND);
  EXPECT_EQ(VOKS_callfunction(&var, nullptr), VOKS_ERR_KIND);
  EXPECT_EQ(VOKS_postevent(&fn, nullptr, &inst), VOKS_ERR_KIND);
  EXPECT_EQ(inst, nullptr);
  EXPECT_EQ(VOKS_postevent(&var, nullptr, &inst), VOKS_ERR_KIND);
  EXPECT_EQ(VOKS_setvariable(&ev, &value), VOKS_ERR_KIND);
  EXPECT_EQ(VOKS_setvariable(&fn, &value), VOKS_ERR_KIND);
  EXPECT_EQ(VOKS_subscribevariable(&ev, &onVolume), VOKS_ERR_KIND);
  EXPECT_EQ(VOKS_subscribe(&var, &onVolume), VOKS_ERR_KIND);
  VOKS_lock();
  EXPECT_EQ(VOKS_unsubscribe(&var, &onVolume), VOKS_ERR_KIND);
  EXPECT_EQ(VOKS_unsubscribevariable_unlocked(&fn, &onBeep), VOKS_ERR_KIND);
  VOKS_unlock();
  EXPECT_TRUE(g_calls.log.empty());
  EXPECT_EQ(host_.live, 3);  // the adapter, the module record and its subscriber lists: no instance

  // Every handle is still good for its own kind.
  EXPECT_EQ(VOKS_callfunction(&fn, nullptr), 0);
  ASSERT_EQ(VOKS_postevent(&ev, nullptr, &inst), 0);
  EXPECT_EQ(VOKS_setvariable(&var, &value), 0);
  ASSERT_EQ(g_calls.log.size(), 3u);  // the function, the event and its first update
  EXPECT_EQ(g_calls.log[0].first, 'f');
  EXPECT_EQ(g_calls.log[1].first, 'e');
  VOKS_releaseinstance(inst);
  VOKS_lock();
  VOKS_removeupdatelistener(inst, &g_update);
  VOKS_removereleaselistener(inst, &g_release);
  VOKS_unlock();
}

// A node pushed twice would point at itself (every later walk of the list runs for ever), and one
// unlinked from a list it is not on would cut that list apart.
TEST_F(VoksTest, NodesAreLinkedOnceAndUnlinkedOnlyFromTheirOwnList) {
  VOKS_HANDLE beep1, beep2;
  VOKS_DESC d1{"Beep", 3, 1}, d2{"Beep", 3, 2};
  ASSERT_EQ(VOKS_findfunction(&beep1, &d1), 0);
  ASSERT_EQ(VOKS_findfunction(&beep2, &d2), 0);
  VOKS_SUBSCRIBER a{}, b{}, stranger{};
  a.function = b.function = stranger.function = onFunction;
  a.user = 1;
  b.user = 2;
  ASSERT_EQ(VOKS_subscribe(&beep1, &a), 0);
  ASSERT_EQ(VOKS_subscribe(&beep1, &b), 0);
  ASSERT_EQ(VOKS_subscribe(&beep1, &a), VOKS_ERR_LINKED);
  ASSERT_EQ(VOKS_subscribe(&beep1, &b), VOKS_ERR_LINKED);
  VOKS_lock();
  EXPECT_EQ(VOKS_unsubscribe(&beep2, &a), VOKS_ERR_LINKED);
  EXPECT_EQ(VOKS_unsubscribe(&beep1, &stranger), VOKS_ERR_LINKED);
  VOKS_unlock();
  g_calls.log.clear();
  ASSERT_EQ(VOKS_callfunction(&beep1, nullptr), 0);
  EXPECT_EQ(g_calls.log, (std::vector<std::pair<char, uintptr_t>>{{'f', 2}, {'f', 1}}));
  VOKS_lock();
  EXPECT_EQ(VOKS_unsubscribe(&beep1, &b), 0);
  EXPECT_EQ(VOKS_unsubscribe(&beep1, &b), VOKS_ERR_LINKED);
  VOKS_unlock();

  // Instance listeners likewise; a refused removal drops no reference.
  VOKS_HANDLE goal;
  VOKS_DESC g{"Goal", 3, 5};
  ASSERT_EQ(VOKS_findevent(&goal, &g), 0);
  VOKS_INSTANCE* inst = nullptr;
  ASSERT_EQ(VOKS_postevent(&goal, nullptr, &inst), 0);
  VOKS_SUBSCRIBER listener{};
  listener.update = onUpdate;
  int refs = 0;
  VOKS_lock();
  EXPECT_EQ(VOKS_addupdatelistener(inst, &listener), 0);
  EXPECT_EQ(VOKS_addupdatelistener(inst, &listener), VOKS_ERR_LINKED);
  EXPECT_EQ(VOKS_removereleaselistener(inst, &listener), VOKS_ERR_LINKED);
  VOKS_instancerefcount(inst, &refs);
  EXPECT_EQ(refs, 2);
  EXPECT_EQ(VOKS_removeupdatelistener(inst, &listener), 0);
  VOKS_unlock();
  VOKS_releaseinstance(inst);
}

TEST_F(VoksTest, FailedInstanceAllocationAnswersMinusOne) {
  VOKS_HANDLE h;
  VOKS_DESC d{"Goal", 3, 5};
  ASSERT_EQ(VOKS_findevent(&h, &d), 0);
  host_.failNext = true;
  VOKS_INSTANCE* inst = reinterpret_cast<VOKS_INSTANCE*>(1);
  EXPECT_EQ(VOKS_postevent(&h, nullptr, &inst), -1);
  EXPECT_EQ(inst, nullptr);
}

TEST_F(VoksTest, UnregisteringMakesHandlesStaleUntilFoundAgain) {
  VOKS_HANDLE h, kept;
  VOKS_DESC d{"Beep", 3, 1};
  ASSERT_EQ(VOKS_findfunction(&h, &d), 0);
  kept = h;
  VOKS_SUBSCRIBER node{};
  node.function = onFunction;
  ASSERT_EQ(VOKS_subscribe(&h, &node), 0);
  VOKS_unregistermodule(image_.data());
  // The item's subscriber list went with its module: a stale unsubscribe leaves nothing linked, so
  // the subscriber may free its node.
  VOKS_lock();
  EXPECT_EQ(VOKS_unsubscribe(&kept, &node), -3);
  VOKS_unlock();
  EXPECT_EQ(VOKS_callfunction(&h, nullptr), -3);
  EXPECT_EQ(h.record, nullptr);
  EXPECT_EQ(h.word, -3);
  EXPECT_EQ(VOKS_callfunction(&h, nullptr), -3);
  EXPECT_EQ(VOKS_findfunction(&h, &d), -5);
  // Another module with the same item serves the handle again.
  other_ = testkit::writeVoksModule(8, {{1, "Beep"}}, {}, {});
  ASSERT_EQ(VOKS_registermodule(other_.data(), uint32_t(other_.size())), 0);
  EXPECT_EQ(VOKS_findfunction(&h, &d), 0);
  EXPECT_EQ(VOKS_callfunction(&h, nullptr), -4);
}

TEST_F(VoksTest, SequenceNumbersWrapToOneAfter0x7FFF) {
  std::vector<testkit::VoksItem> many;
  for (int i = 0; i < 0x7FFF; ++i) many.push_back({uint16_t(i), "x"});
  other_ = testkit::writeVoksModule(9, many, {}, {});
  ASSERT_EQ(VOKS_registermodule(other_.data(), uint32_t(other_.size())), 0);
  // The counter is shared by every module since the process started: it runs on from wherever it was.
  auto seq = [this](int i) { return other_[0x28 + 12 * i + 10] | (other_[0x28 + 12 * i + 11] << 8); };
  int first = seq(0);
  ASSERT_GT(first, 1);
  int wrap = 0x7FFF - first + 1;
  EXPECT_EQ(seq(wrap - 1), 0x7FFF);
  EXPECT_EQ(seq(wrap), 1);
  EXPECT_EQ(seq(wrap + 1), 2);
}

TEST_F(VoksTest, DamagedImagesAreRefused) {
  std::vector<uint8_t> img = testkit::writeVoksModule(1, {{1, "A"}}, {}, {});
  EXPECT_EQ(VOKS_registermodule(img.data(), 0x20), VOKS_ERR_BADIMAGE);  // shorter than the header
  std::vector<uint8_t> counts = img;
  counts[0x0A] = 200;  // records past the end
  EXPECT_EQ(VOKS_registermodule(counts.data(), uint32_t(counts.size())), VOKS_ERR_BADIMAGE);
  std::vector<uint8_t> name = img;
  name[0x28 + 4] = 0xF0;  // name offset outside the image
  EXPECT_EQ(VOKS_registermodule(name.data(), uint32_t(name.size())), VOKS_ERR_BADIMAGE);
  std::vector<uint8_t> unterminated = img;
  unterminated.back() = 'B';  // the last name runs off the end
  EXPECT_EQ(VOKS_registermodule(unterminated.data(), uint32_t(unterminated.size())), VOKS_ERR_BADIMAGE);
}

TEST(VoksLife, SetHostAfterInitIsRefused) {
  CountingHost a, b;
  ASSERT_EQ(VOKS_sethost(&a), 0);
  ASSERT_EQ(VOKS_init(), 0);
  EXPECT_EQ(VOKS_sethost(&b), -7);
  void* p = VOKS_alloc(32);
  EXPECT_EQ(a.live, 2);  // the adapter and the block
  VOKS_free(p);
  VOKS_shutdown();
  EXPECT_EQ(a.live, 0);
  EXPECT_EQ(b.live, 0);
}

}  // namespace
