/*
 * Tests how highlight clips are stored, ranked, dropped and played back, and how two machines
 * agree on the size of the store. A scripted match is recorded into a replay manager; the store
 * takes its clips from that recorder and asks the match, through the replay host, who stood near
 * the incident. The host is one global pointer, so it is set before the calls that need it and
 * cleared before the scripted match is destroyed.
 */
#include "presentation/replay/highlight_store.h"

#include <gtest/gtest.h>

#include <vector>

#include "presentation/replay/replay.h"
#include "presentation/replay/replay_manager.h"
#include "replay_fixture.h"

namespace {

struct Incidents : ScriptedMatch {
  int32_t nearPlayer = 9;  // the id standing near the incident, slot 3 of side 0
  bool noEvents = false;
  std::vector<uint8_t> peerPacket;  // the peer's 'hilt' packet as received
  bool online = false;
  int32_t sent = -1;
  int32_t shown = 0, restored = 0;
  int32_t ids[2][11];
  Incidents() {
    // Side 0 gets ids 1 to 11 and side 1 gets 101 to 111, so an id tells its side and slot until a
    // test changes it.
    for (int s = 0; s < 2; ++s)
      for (int k = 0; k < 11; ++k) ids[s][k] = 100 * s + k + 1;
  }
  bool DescribeHighlight(int32_t, HighlightRecord* r) override {
    if (noEvents) return false;
    for (int s = 0; s < 2; ++s)
      for (int k = 0; k < 11; ++k) r->playerIds[11 * s + k] = ids[s][k];
    // Slot 3 is the one slot flagged here. The default id 9 also stands in slot 8 of side 0,
    // without a flag.
    r->playerIds[3] = nearPlayer;
    r->nearFlags[3] = 1;
    r->kind = 2;
    return true;
  }
  void CurrentPlayerIds(int32_t side, int32_t out[11]) override {
    for (int k = 0; k < 11; ++k) out[k] = ids[side][k];
  }
  void ShowClipDrawFlags(const uint8_t*) override { ++shown; }
  void RestoreDrawFlags() override { ++restored; }
  bool ExchangeHighlightSize(int32_t mine, uint8_t peer[4], int32_t* bytes) override {
    if (!online) return false;
    sent = mine;
    *bytes = static_cast<int32_t>(peerPacket.size());
    // At most four bytes are copied while the full length is reported, so the caller can tell a
    // long packet from a good one.
    for (size_t k = 0; k < peerPacket.size() && k < 4; ++k) peer[k] = peerPacket[k];
    return true;
  }
  // ChooseSize is expected to leave 1310720 bytes of the largest free block alone, so this gives
  // 600000.
  int64_t freeBlock = 1310720 + 600000;
  int64_t LargestFreeBlock() override { return freeBlock; }
};

struct Highlights : ::testing::Test {
  Incidents match;
  ReplayManager replay{400000};
  HighlightStore store{&replay, 1024 * 1024};
  void SetUp() override {
    REPLAY_setHost(&match);
    for (int i = 0; i < 300; ++i) {
      ++match.tick;
      // Remembered at the same tick the recorder captures, so captured[t] can be compared with a
      // replayed t. The loop covers ticks 101 to 400.
      match.Remember();
      replay.Tick();
    }
  }
  void TearDown() override { REPLAY_setHost(nullptr); }
  // Stores a clip of 20 frames at a tick far enough from the others.
  bool storeAt(int32_t tick, int32_t importance) { return store.Store(tick, 20, importance, 0); }
};

// A highlight asked for before the replay has recorded a frame (a period's first moments) copies
// nothing and reads nothing outside the empty ring.
TEST(HighlightsBeforeRecording, AClipOfNothingCopiesNothing) {
  Incidents match;
  REPLAY_setHost(&match);
  ReplayManager replay{400000};
  HighlightStore store{&replay, 1024 * 1024};
  store.Store(10, 20, 50, 0);
  store.Store(11, 0, 60, 0);
  REPLAY_setHost(nullptr);
}

TEST_F(Highlights, ImportanceDecidesWhenTheStoreIsFull) {
  // Ticks 1000 apart keep the 180-tick rule out of play. The importances are 20 to 29 except for a
  // 10 at index 4, the one clip that a 20 can push out.
  for (int k = 0; k < 10; ++k) ASSERT_TRUE(storeAt(1000 * (k + 1), k == 4 ? 10 : 20 + k));
  EXPECT_EQ(store.Count(), 10);
  EXPECT_TRUE(storeAt(20000, 20));  // replaces the clip of importance 10
  EXPECT_EQ(store.Count(), 10);
  for (int k = 0; k < 10; ++k) EXPECT_GE(store.Get(k)->importance, 20);
  EXPECT_FALSE(storeAt(30000, 20));  // ten clips of 20 or more: refused
  // The newcomer sits at the end, not at index 4 where the dropped clip was.
  EXPECT_EQ(store.Get(9)->tick, 20000);
}

TEST_F(Highlights, WithinThe180TicksOnlyAMoreImportantClipReplacesTheFirst) {
  struct Case {
    int32_t firstTick, secondTick, firstImportance, secondImportance;
    bool stored;
    int32_t count;
  } cases[] = {
      {1000, 1100, 20, 20, false, 1}, {1000, 1100, 20, 30, true, 1}, {1000, 1180, 20, 20, true, 2},
      {65500, 65536 + 50, 20, 10, false, 1},  // the stored tick keeps 16 bits: still within 180
      {65500, 65536 + 50, 20, 40, true, 1},
  };
  for (const Case& c : cases) {
    // Each case needs an empty store. Tick 1100 is 100 after 1000, but 1180 is exactly 180 away
    // and counts as separate. 65586 is kept as 50, and 50 - 65500 wraps to 86 in 16 bits.
    store.Clear();
    ASSERT_TRUE(storeAt(c.firstTick, c.firstImportance));
    EXPECT_EQ(storeAt(c.secondTick, c.secondImportance), c.stored) << c.secondTick;
    EXPECT_EQ(store.Count(), c.count) << c.secondTick;
    if (c.stored && c.count == 1) {
      EXPECT_EQ(store.Get(0)->importance, c.secondImportance);
    }
  }
}

TEST_F(Highlights, RefusalsLeaveTheStoreAndSpaceGoesToTheMoreImportant) {
  match.noEvents = true;
  EXPECT_FALSE(storeAt(1000, 50));
  match.noEvents = false;
  // A store with room for one clip: a more important clip pushes the other out.
  HighlightStore small(&replay, 11 * 20 + 4096 * 2 + 11 * 12 + 16);
  ASSERT_TRUE(small.HasMemory());
  ASSERT_TRUE(small.Store(1000, 20, 10, 0));
  // Equal importance does not free space; only the 30 below beats the stored 10.
  EXPECT_FALSE(small.Store(3000, 20, 10, 0));
  EXPECT_TRUE(small.Store(5000, 20, 30, 0));
  ASSERT_EQ(small.Count(), 1);
  EXPECT_EQ(small.Get(0)->importance, 30);
  HighlightStore none(&replay, 0);
  EXPECT_FALSE(none.Store(1000, 20, 10, 0));
}

TEST_F(Highlights, ASubstitutionRemovesTheClipsWhereEitherPlayerStoodNear) {
  match.nearPlayer = 9;
  ASSERT_TRUE(storeAt(1000, 10));
  match.nearPlayer = 77;
  ASSERT_TRUE(storeAt(2000, 10));
  match.nearPlayer = 9;
  ASSERT_TRUE(storeAt(3000, 10));
  store.RemovePlayer(1, 9);  // the other side's player of that id stood nowhere near
  EXPECT_EQ(store.Count(), 3);
  // The clips at 1000 and 3000 go. The one at 2000 lists id 9 too, in slot 8, but its flagged
  // player is 77.
  store.RemovePlayer(0, 9);
  ASSERT_EQ(store.Count(), 1);
  EXPECT_EQ(store.Get(0)->tick, 2000);
  // One clip kept and ten chunks free: the removed clips gave their chunks back.
  EXPECT_EQ(store.Memory()->FreeChunks(), 10);
}

TEST_F(Highlights, AClipPlaysItsFramesThroughTheReplayAndStopRestoresTheLiveRing) {
  // The tick given here does not pick the frames: the clip holds the newest 20, up to tick 400.
  ASSERT_TRUE(storeAt(5000, 10));
  const int32_t liveFrames = replay.FrameCount();
  // The player now in slot 0 of side 1 stood in slot 2 when the clip was stored.
  match.ids[1][0] = 103;
  EXPECT_EQ(store.Play(5), 20);
  EXPECT_TRUE(replay.HighlightPlaying());
  EXPECT_EQ(match.shown, 1);
  EXPECT_EQ(replay.FrameCount(), liveFrames);
  for (int32_t t = match.tick; t > match.tick - 20; --t) {
    ASSERT_FALSE(replay.Seek(static_cast<float>(t)));
    const auto& c = match.captured.at(t);
    EXPECT_NEAR(replay.Sample().homePositions[5][0], c.actors[5][0], 0.25f);
    // Actor 13 is side 1's slot 2 (11 + 2): the clip's players are matched to the current ones by
    // id, not by slot.
    EXPECT_NEAR(replay.Sample().awayPositions[0][0], c.actors[13][0], 0.25f);
  }
  // Twenty steps back from 400 end at 380. Tick 0 lies before that, so the seek stops there and
  // returns true.
  EXPECT_TRUE(replay.Seek(0.0f));
  EXPECT_FLOAT_EQ(replay.Position(), static_cast<float>(match.tick - 20));
  replay.Stop(-1);
  EXPECT_EQ(match.restored, 1);
  EXPECT_FALSE(replay.HighlightPlaying());
  replay.Play(-1);
  // Tick 300 is older than the whole clip, so reaching it without being stopped shows that the
  // live ring is back.
  EXPECT_FALSE(replay.Seek(static_cast<float>(match.tick - 100)));
}

std::vector<uint8_t> sizePacket(int32_t size) {
  // Lowest byte first. The unsigned copy keeps the shifts well defined for a negative size.
  const uint32_t v = static_cast<uint32_t>(size);
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

TEST(HighlightSize, OnlineBothMachinesEndWithTheSmallerSize) {
  Incidents host, guest;
  host.online = guest.online = true;
  host.freeBlock = 1310720 + 700000;
  guest.freeBlock = 1310720 + 450000;
  // Each machine sends its own size and receives the other's.
  host.peerPacket = sizePacket(450000);
  guest.peerPacket = sizePacket(700000);
  // Both machines share the one global host, so they take turns, each with the other's packet
  // already in place.
  REPLAY_setHost(&host);
  EXPECT_EQ(HighlightStore::ChooseSize(), 450000);
  EXPECT_EQ(host.sent, 700000);
  REPLAY_setHost(&guest);
  EXPECT_EQ(HighlightStore::ChooseSize(), 450000);
  EXPECT_EQ(guest.sent, 450000);
  REPLAY_setHost(nullptr);
}

TEST(HighlightSize, ABadPeerPacketGivesNoStoreOnEitherSide) {
  Incidents match;
  REPLAY_setHost(&match);
  EXPECT_EQ(HighlightStore::ChooseSize(), 600000);  // offline: its own size
  match.online = true;
  const std::vector<uint8_t> bad[] = {
      {},                               // nothing arrived
      {1, 2, 3},                        // short
      {0x20, 0xa1, 0x07, 0x00, 0x00},   // long
      sizePacket(1024 * 1024 + 1),      // above 1 MiB
      sizePacket(-1),                   // negative
  };
  for (const auto& packet : bad) {
    match.peerPacket = packet;
    EXPECT_EQ(HighlightStore::ChooseSize(), 0) << packet.size();
  }
  match.peerPacket = sizePacket(1024 * 1024);
  // Exactly 1 MiB is still accepted, and the smaller own size of 600000 wins.
  EXPECT_EQ(HighlightStore::ChooseSize(), 600000);
  REPLAY_setHost(nullptr);
}

}  // namespace
