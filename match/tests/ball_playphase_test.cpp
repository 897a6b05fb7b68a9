// The play-phase record following possession, kick and restart events.
#include <cstring>

#include "ball_fixture.h"

namespace {

struct Fake {
  int32_t team, index;
};
Fake g_fakes[3] = {{0, 2}, {0, 4}, {1, 6}};
AiPlayer* player(int i) { return reinterpret_cast<AiPlayer*>(&g_fakes[i]); }

class PlayPhase : public balltest::BallTest {
 protected:
  void SetUp() override {
    BallTest::SetUp();
    BallHooks h{};
    h.teamOf = [](AiPlayer* p) { return reinterpret_cast<Fake*>(p)->team; };
    h.indexOf = [](AiPlayer* p) { return reinterpret_cast<Fake*>(p)->index; };
    h.lineupSlot = [](int32_t, int32_t i) { return i < 11 ? i : 33; };
    BALL_setHooks(&h);
    PLAYPHASE_resetTouches();
    MATCHEVENT_clearAll();
    PLAYPHASE_register();
  }
  // Fires id with a player at word 0 and a kick kind at word 2 (and a value at word 5).
  static void Fire(int32_t id, AiPlayer* p, int32_t kind = 0, int32_t value = 0) {
    uint8_t payload[MATCHEVENT_MAXPAYLOAD] = {};
    std::memcpy(payload, &p, sizeof p);
    std::memcpy(payload + 8, &kind, 4);
    std::memcpy(payload + 20, &value, 4);
    MATCHEVENT_fire(id, payload);
  }
};

TEST_F(PlayPhase, PassingChains) {
  PlayPhaseRecord& r = g_playPhase;
  Fire(85, player(0), 0x2);  // a pass from player 0
  EXPECT_EQ(r.lastKicker, player(0));
  EXPECT_EQ(r.chainOpen, 1);
  Fire(85, player(1), 0x2);  // his team mate plays it on
  EXPECT_EQ(r.chainCount, 1);
  EXPECT_EQ(r.chainValue, 0);
  Fire(82, player(0), 0x2, 77);  // and back to the first
  EXPECT_EQ(r.chainCount, 2);
  EXPECT_EQ(r.chainValue, 77);
  Fire(85, player(2), 4);  // the other side: no chain, kick kind 4 seen
  EXPECT_EQ(r.chainCount, 2);
  EXPECT_EQ(r.kickKind4Seen, 1);
  Fire(92, player(2));
  EXPECT_EQ(r.chainCount, 0);
}

TEST_F(PlayPhase, BallPlayerAndPhases) {
  PlayPhaseRecord& r = g_playPhase;
  Fire(101, nullptr);
  EXPECT_EQ(r.phase, 3);
  Fire(26, player(1));
  EXPECT_EQ(r.ballPlayer, player(1));
  EXPECT_EQ(r.phase, 0);  // open play once someone has it during play
  EXPECT_EQ(r.previousPhase, 3);
  r.phase = 10;
  Fire(26, player(2));
  EXPECT_EQ(r.phase, 11);
  EXPECT_EQ(r.previousBallPlayer, player(1));
  Fire(27, player(1));  // not the ball player: nothing
  EXPECT_EQ(r.ballPlayer, player(2));
  Fire(27, player(2));
  EXPECT_EQ(r.ballPlayer, nullptr);
  EXPECT_EQ(r.lastBallPlayer, player(2));
}

TEST_F(PlayPhase, TouchesAndTheBestPlayer) {
  PlayPhaseRecord& r = g_playPhase;
  r.touches[0][4].touched = 1;  // left from an earlier move
  Fire(136, player(0));
  EXPECT_EQ(r.touches[0][4].touched, 0);
  EXPECT_EQ(r.touches[0][2].touched, 1);
  EXPECT_EQ(r.touchCount, 1);
  Fire(136, player(2));
  EXPECT_EQ(r.touchCount, 2);
  EXPECT_EQ(r.touches[1][6].touched, 1);
  Fire(115, nullptr);
  EXPECT_EQ(r.touchCount, 0);
  EXPECT_EQ(r.touchesStarted, 0);

  r.touches[0][3] = {5, 5, 0};
  r.touches[1][9] = {2, 8, 0};   // ties with 0/3: the later one wins
  r.touches[1][20] = {50, 0, 0}; // not in the match squad
  int32_t team = 0, index = 0;
  PLAYPHASE_bestPlayer(&team, &index);
  EXPECT_EQ(team, 1);
  EXPECT_EQ(index, 9);
}

}  // namespace
