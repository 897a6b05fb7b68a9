/*
 * Tests the match event bus with recording handlers: each appends its number, the event id, the
 * payload pointer and the first payload byte to one global list, and the tests read call order and
 * contents from that list. The bus is global state too, so the fixture clears both before a test
 * and the bus again after it.
 */
#include "match/core/event_bus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct Call {
  int handler;
  int32_t id;
  void* payload;
  // Read while the handler runs, because the payload may be the shared buffer, which a later fire
  // can overwrite.
  uint8_t first;
};
std::vector<Call> g_calls;

// Each N gives a function with its own address, so the bus can tell the handlers apart and one
// registered twice is recognised. A non-null payload must have at least one readable byte.
template <int N>
void handler(int32_t id, void* payload) {
  g_calls.push_back({N, id, payload, payload ? *static_cast<uint8_t*>(payload) : uint8_t{0}});
}

// An id the bus has no slot for.
MatchEventId Outside(int32_t id) { return static_cast<MatchEventId>(id); }

class EventBus : public ::testing::Test {
 protected:
  void SetUp() override {
    MATCHEVENT_clearAll();
    g_calls.clear();
  }
  void TearDown() override { MATCHEVENT_clearAll(); }
};

TEST_F(EventBus, RegistrationOrderSizesAndTheEighthHandler) {
  const MATCHEVENT_HANDLER hs[8] = {handler<0>, handler<1>, handler<2>, handler<3>,
                                    handler<4>, handler<5>, handler<6>, handler<7>};
  // The sizes asked for run from 4 to 10 and the slot keeps the largest, 4 + 6 = 10.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(MATCHEVENT_register(MEV_CORNER_AWARDED, 4 + i, hs[i]), 1);
  EXPECT_EQ(g_matchEventBus.slots[MEV_CORNER_AWARDED].payloadSize, 10);
  EXPECT_EQ(MATCHEVENT_register(MEV_CORNER_AWARDED, 90, hs[7]), 0);  // refused, and the size stays
  EXPECT_EQ(g_matchEventBus.slots[MEV_CORNER_AWARDED].payloadSize, 10);
  EXPECT_EQ(MATCHEVENT_getDrops().refusedRegistrations, 1);
  // Re-registering keeps the position and may raise the size.
  EXPECT_EQ(MATCHEVENT_register(MEV_CORNER_AWARDED, 20, hs[3]), 1);
  EXPECT_EQ(g_matchEventBus.slots[MEV_CORNER_AWARDED].payloadSize, 20);
  // As long as the raised size of 20, since a fire copies that many bytes from the caller's
  // record.
  uint8_t payload[20] = {9};
  MATCHEVENT_fire(MEV_CORNER_AWARDED, payload);
  ASSERT_EQ(g_calls.size(), 7u);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(g_calls[i].handler, i);
  EXPECT_EQ(g_calls[0].payload, payload);  // the caller's own record
}

TEST_F(EventBus, PayloadCopiesAndTheSharedBuffer) {
  // A request for 150 bytes is held to the buffer's 100.
  MATCHEVENT_register(MEV_PERIOD_ENDING, 150, handler<0>);
  EXPECT_EQ(g_matchEventBus.slots[MEV_PERIOD_ENDING].payloadSize, 100);
  uint8_t big[100];
  // Byte 0 becomes 1, the value the later checks look for to see that the buffer was left alone.
  for (int i = 0; i < 100; ++i) big[i] = static_cast<uint8_t>(i + 1);
  MATCHEVENT_fire(MEV_PERIOD_ENDING, big);
  EXPECT_EQ(std::memcmp(g_matchEventBus.payload, big, 100), 0);

  // Size 0 with a payload: nothing copied, the caller's pointer passed.
  MATCHEVENT_register(MEV_SUBSTITUTION_DUE, 0, handler<1>);
  uint8_t other = 77;
  MATCHEVENT_fire(MEV_SUBSTITUTION_DUE, &other);
  EXPECT_EQ(g_calls.back().payload, &other);
  EXPECT_EQ(g_matchEventBus.payload[0], 1);

  // A size and no payload: the buffer with whatever the last copy left there.
  MATCHEVENT_register(MEV_SUBSTITUTION_MADE, 8, handler<2>);
  MATCHEVENT_fire(MEV_SUBSTITUTION_MADE, nullptr);
  EXPECT_EQ(g_calls.back().payload, g_matchEventBus.payload);
  EXPECT_EQ(g_calls.back().first, 1);
}

TEST_F(EventBus, UnknownIdsAndClearing) {
  MATCHEVENT_fire(MEV_GOAL, nullptr);  // nobody registered
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(MATCHEVENT_register(Outside(MATCHEVENT_IDS), 4, handler<0>), 0);
  EXPECT_EQ(MATCHEVENT_register(Outside(-1), 4, handler<0>), 0);
  EXPECT_EQ(MATCHEVENT_register(MEV_GOAL, 4, nullptr), 0);
  MATCHEVENT_fire(Outside(500), nullptr);
  MATCHEVENT_fire(Outside(-3), nullptr);
  // Two ids out of range and one null handler make three. The fire of MEV_GOAL with nobody
  // registered is not among the two ignored ones, as its id is valid.
  EXPECT_EQ(MATCHEVENT_getDrops().refusedRegistrations, 3);
  EXPECT_EQ(MATCHEVENT_getDrops().ignoredFires, 2);

  MATCHEVENT_register(MEV_GOAL, 8, handler<0>);
  MATCHEVENT_clearAll();
  MATCHEVENT_fire(MEV_GOAL, nullptr);
  EXPECT_TRUE(g_calls.empty());
  for (const MatchEventSlot& s : g_matchEventBus.slots) {
    EXPECT_EQ(s.payloadSize, 0);
    EXPECT_EQ(s.id, -1);
  }
}

TEST_F(EventBus, NestedFiringRunsToCompletionFirst) {
  // Fired with no payload but a size of 4, so p is the shared buffer and can be read. The inner
  // fire copies its 2 over it, so a handler given the buffer must take what it needs before firing
  // again.
  MATCHEVENT_register(MEV_FOUL_WHISTLE, 4, [](int32_t id, void* p) {
    g_calls.push_back({10, id, p, *static_cast<uint8_t*>(p)});
    uint8_t inner[4] = {2};
    MATCHEVENT_fire(MEV_OFFSIDE_WHISTLE, inner);
    g_calls.push_back({11, id, p, g_matchEventBus.payload[0]});
  });
  MATCHEVENT_register(MEV_OFFSIDE_WHISTLE, 4, handler<5>);
  MATCHEVENT_fire(MEV_FOUL_WHISTLE, nullptr);
  ASSERT_EQ(g_calls.size(), 3u);
  EXPECT_EQ(g_calls[1].handler, 5);
  EXPECT_EQ(g_calls[2].first, 2);  // the buffer now holds the inner event's payload
}

TEST_F(EventBus, CuePayload) {
  MATCHEVENT_register(MEV_CUE, sizeof(MatchCuePayload), [](int32_t, void* p) {
    const MatchCuePayload* cue = static_cast<const MatchCuePayload*>(p);
    // The handler field carries the cue number here, so the check below pins the enum's value at
    // 37.
    g_calls.push_back({cue->cue, MEV_CUE, p, 0});
  });
  MATCHEVENT_fireCue(CUE_OFFSIDE_NOT_GIVEN, nullptr, nullptr);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].handler, 37);
}

TEST_F(EventBus, AnEventFromOutsideTheSimulationReachesItsHandlersUncounted) {
  MATCHEVENT_register(MEV_COMMENTARY_FINISHED, 0, handler<0>);
  const uint32_t before = MATCHEVENT_getFireCount();
  MATCHEVENT_fireOutside(MEV_COMMENTARY_FINISHED, nullptr);
  // An unknown id from outside is dropped without being counted, unlike the same id given to
  // MATCHEVENT_fire.
  MATCHEVENT_fireOutside(Outside(500), nullptr);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].id, MEV_COMMENTARY_FINISHED);
  EXPECT_EQ(MATCHEVENT_getFireCount(), before);
  EXPECT_EQ(MATCHEVENT_getDrops().ignoredFires, 0);
  MATCHEVENT_fire(MEV_COMMENTARY_FINISHED, nullptr);
  EXPECT_EQ(MATCHEVENT_getFireCount(), before + 1);
}

}  // namespace
