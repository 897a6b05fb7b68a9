// Possession: giving and releasing the ball, its events and statistics, and the ball carried by an
// animation.
#include <vector>

#include "match/tests/ball_fixture.h"
#include "match/tests/doubles/ai_doubles.h"

namespace ball_possession_test {

using balltest::At;
using balltest::BallTest;
using balltest::CountFired;
using balltest::Fired;
using balltest::LastFired;

struct FakePlayer {
  int32_t team, index;
  Vec3 pos;
  bool keeper, ownThird, attacking;
  float bodySize;
};

FakePlayer g_players[4];
std::vector<std::pair<int32_t, int32_t>> g_notes;                 // (note, player index or -1)
std::vector<std::array<int32_t, 3>> g_stats;                       // stat, team, index
BallCarrierSequence g_seq;
bool g_hasSeq;

FakePlayer* fake(AiPlayer* p) { return reinterpret_cast<FakePlayer*>(p); }
AiPlayer* player(int i) { return reinterpret_cast<AiPlayer*>(&g_players[i]); }

class BallPossession : public BallTest {
 protected:
  void SetUp() override {
    BallTest::SetUp();
    g_players[0] = {0, 3, {0, 0, -1500}, false, true, false, 178};
    g_players[1] = {0, 7, {100, 0, 0}, false, false, true, 178};
    g_players[2] = {1, 5, {0, 0, 1500}, false, true, true, 178};
    g_players[3] = {0, 0, {0, 0, -2700}, true, true, false, 178};
    g_notes.clear();
    g_stats.clear();
    g_hasSeq = false;
    g_ballSim.teamInPossession = -1;
    BallHooks h{};
    h.teamOf = [](AiPlayer* p) { return fake(p)->team; };
    h.indexOf = [](AiPlayer* p) { return fake(p)->index; };
    h.positionOf = [](AiPlayer* p) -> const Vec3* { return &fake(p)->pos; };
    h.isGoalkeeper = [](AiPlayer* p) { return fake(p)->keeper; };
    h.inOwnThird = [](AiPlayer* p) { return fake(p)->ownThird; };
    h.isInAttackingRange = [](AiPlayer* p) { return fake(p)->attacking; };
    h.bodySize = [](AiPlayer* p) { return fake(p)->bodySize; };
    h.teamNote = [](int32_t note, AiPlayer* p) {
      g_notes.push_back({note, p ? static_cast<int32_t>(fake(p) - g_players) : -1});
    };
    h.recordStat = [](int32_t stat, int32_t team, int32_t index) { g_stats.push_back({stat, team, index}); };
    h.carrierSequence = [](AiPlayer*, BallCarrierSequence* out) {
      *out = g_seq;
      return g_hasSeq;
    };
    h.bodyPointToWorld = [](AiPlayer* p, const Vec3* local, int32_t, Vec3* outPos, Quat* outOrientation) {
      const Vec3& at = fake(p)->pos;
      *outPos = {at.x + local->x, at.y + local->y + 20.0f, at.z + local->z};
      *outOrientation = {0, 0, 0, 1};
      return true;
    };
    BALL_setHooks(&h);
  }
  static int noteCount(int32_t note) {
    int n = 0;
    for (const auto& e : g_notes) n += e.first == note;
    return n;
  }
};

TEST_F(BallPossession, GainAcrossSidesFiresPossessionEvents) {
  g_aiEngine.matchTick = 40;
  BALL_giveToPlayer(player(2), false);
  ASSERT_EQ(CountFired(MEV_POSSESSION_CHANGED), 1);
  const balltest::FiredEvent& e = *LastFired(MEV_POSSESSION_CHANGED);
  EXPECT_EQ(At<AiPlayer*>(e, 0), player(2));
  EXPECT_EQ(At<int32_t>(e, 16), 0x400 | 0x1000);  // in his own third, during play
  EXPECT_EQ(At<int32_t>(e, 20), 1);
  EXPECT_EQ(At<Vec3>(e, 24).z, 1500.0f);
  EXPECT_EQ(CountFired(MEV_ATTACKING_POSSESSION), 1);
  EXPECT_EQ(CountFired(MEV_ATTACKING_POSSESSION_SIDE1), 1);
  EXPECT_EQ(CountFired(MEV_ATTACKING_POSSESSION_SIDE0), 0);
  EXPECT_EQ(CountFired(MEV_BALL_GAINED), 1);
  EXPECT_EQ(g_ballSim.holder, player(2));
  EXPECT_EQ(g_ballSim.lastToucher, player(2));
  EXPECT_EQ(g_ballSim.teamInPossession, 1);
  EXPECT_EQ(g_ballSim.gainTick, 40);
  EXPECT_EQ(noteCount(BALL_NOTE_ON_BALL_PLAYER), 1);

  // The other side wins it back while its holder stands in his own third: zone 0x800.
  g_players[1].ownThird = false;
  BALL_giveToPlayer(player(1), false);
  EXPECT_EQ(At<int32_t>(*LastFired(MEV_POSSESSION_CHANGED), 16), 0x800 | 0x1000);
  EXPECT_EQ(g_ballSim.prevHolder, player(2));
}

TEST_F(BallPossession, GivingToTheHolderOnlySetsTheHoldFlag) {
  BALL_giveToPlayer(player(1), false);
  BALL_giveToPlayer(player(0), false);
  Fired().clear();
  g_notes.clear();
  BALL_giveToPlayer(player(0), true);
  EXPECT_EQ(CountFired(MEV_POSSESSION_CHANGED) + CountFired(MEV_ATTACKING_POSSESSION) +
                CountFired(MEV_ATTACKING_POSSESSION_SIDE0) + CountFired(MEV_ATTACKING_POSSESSION_SIDE1),
            0);
  EXPECT_EQ(CountFired(MEV_BALL_GAINED), 1);
  EXPECT_TRUE(g_ballSim.ballFlags & BALL_BF_HOLD);
  EXPECT_EQ(g_ballSim.prevHolder, player(1));
  EXPECT_EQ(noteCount(BALL_NOTE_POSSESSION_LOG), 0);
}

TEST_F(BallPossession, PassesCountAsCompleteOrAttempted) {
  g_ballSim.kickKind = 0x2;
  BALL_giveToPlayer(player(0), false);
  BALL_giveToPlayer(player(1), false);  // a team mate: the pass from 0 is complete
  BALL_giveToPlayer(player(2), false);  // the other side: the pass from 1 was only attempted
  const std::vector<std::array<int32_t, 3>> expected = {
      {BALL_STAT_RECEPTION, 0, 3},
      {BALL_STAT_RECEPTION, 0, 7},
      {BALL_STAT_PASS_COMPLETE, 0, 3},
      {BALL_STAT_RECEPTION, 1, 5},
      {BALL_STAT_PASS_ATTEMPT, 0, 7},
  };
  EXPECT_EQ(g_stats, expected);
  EXPECT_EQ(g_ballSim.prevPrevHolder, player(0));
}

TEST_F(BallPossession, Release) {
  BALL_giveToPlayer(player(1), true);
  Fired().clear();
  BALL_release(player(0), true, true);  // not the holder: nothing
  BALL_release(nullptr, true, true);
  EXPECT_TRUE(Fired().empty());
  EXPECT_EQ(g_ballSim.holder, player(1));

  BALL_release(player(1), true, true);
  ASSERT_EQ(Fired().size(), 2u);
  EXPECT_EQ(Fired()[0].id, MEV_BALL_LEFT_HOLDER);
  EXPECT_EQ(Fired()[1].id, MEV_BALL_RELEASED);
  EXPECT_EQ(At<AiPlayer*>(Fired()[1], 0), player(1));
  EXPECT_EQ(g_ballSim.holder, nullptr);
  EXPECT_EQ(g_ballSim.prevHolder, player(1));
  EXPECT_EQ(g_ballSim.lastToucher, nullptr);
  EXPECT_FALSE(g_ballSim.ballFlags & BALL_BF_HOLD);
  EXPECT_EQ(noteCount(BALL_NOTE_CLEAR_OUTFIELD_TOUCH), 1);
  EXPECT_EQ(BALL_getInvolvedPlayer(), player(1));
}

TEST_F(BallPossession, BallTeam) {
  EXPECT_EQ(BALL_getBallTeam(), 2);
  BALL_setLastToucher(player(2));
  EXPECT_EQ(BALL_getBallTeam(), 1);
  g_ballSim.livePos.y = 20.0f;
  EXPECT_EQ(BALL_getBallTeam(), 2);  // in the air it belongs to nobody yet
  BALL_giveToPlayer(player(0), false);
  EXPECT_EQ(BALL_getBallTeam(), 0);
}

TEST_F(BallPossession, BallKeys) {
  const BallKeyEvent events[] = {
      {57, 0, 10, {1024, 0, 0}},
      {58, 5, 8, {2048, 0, 0}},
      {12, 0, 99, {0, 0, 0}},
  };
  BallCarrierSequence seq{};
  seq.events[0] = events;
  seq.eventCount[0] = 3;
  struct Case {
    bool mirrored;
    int32_t t;
    bool found;
    int32_t code;
    bool ends;
    int16_t x;
  } cases[] = {
      {false, 3, true, 11, false, 1024}, {true, 3, true, 17, false, 1024}, {false, 6, true, 17, false, 2048},
      {true, 6, true, 11, false, 2048},  {false, 8, true, 17, true, 2048}, {false, 10, true, 11, true, 1024},
      {false, 11, false, 0, false, 0},
  };
  for (const Case& c : cases) {
    seq.mirrored = c.mirrored;
    int16_t offset[3] = {};
    int32_t code = 0;
    bool ends = false;
    EXPECT_EQ(BALL_findBallKey(&seq, 0, c.t, offset, &code, &ends), c.found) << c.t;
    if (!c.found) continue;
    EXPECT_EQ(code, c.code) << c.t << c.mirrored;
    EXPECT_EQ(ends, c.ends) << c.t;
    EXPECT_EQ(offset[0], c.x);
  }
  EXPECT_FALSE(BALL_findBallKey(&seq, 1, 3, nullptr, nullptr, nullptr));  // no second child
}

TEST_F(BallPossession, AnimationCarriesTheBall) {
  static const BallKeyEvent key[] = {{58, 0, 12, {4 * 1024, 0, 2 * 1024}}};
  g_seq = BallCarrierSequence{};
  g_seq.time = 5;
  g_seq.events[0] = key;
  g_seq.eventCount[0] = 1;
  g_hasSeq = true;
  g_players[1].bodySize = 300.0f;  // factor 1.1
  g_ballSim.animHolder = player(1);
  BALL_updateContacts();
  EXPECT_EQ(g_ballSim.animationHook, 1);
  EXPECT_EQ(g_ballSim.livePos.x, 104.0f);
  EXPECT_EQ(g_ballSim.livePos.z, 2.0f);
  EXPECT_FLOAT_EQ(g_ballSim.livePos.y, (20.0f - 6.75f + 1.6f) * 1.1f);
  // The ring is skipped while the animation carries it.
  const Vec3 carried = g_ballSim.livePos;
  BALL_update(1);
  EXPECT_EQ(g_ballSim.livePos.x, carried.x);
  EXPECT_EQ(g_ballSim.carrier, player(1));

  // The key ends at frame 12: the ball leaves with this tick's displacement.
  g_players[1].pos.x += 6.0f;
  g_seq.time = 11;
  BALL_updateContacts();
  EXPECT_EQ(g_ballSim.animationHook, 0);
  EXPECT_FLOAT_EQ(g_ballSim.velocity.x, 6.0f);
  EXPECT_GT(g_ballSim.ring.aheadCount, 0);
}

TEST_F(BallPossession, CompositeKeysBlendInWholeUnits) {
  static const BallKeyEvent a[] = {{58, 0, 20, {4 * 1024 + 512, 0, 0}}};
  static const BallKeyEvent b[] = {{58, 0, 20, {8 * 1024, 0, 0}}};
  g_seq = BallCarrierSequence{};
  g_seq.kind = 3;
  g_seq.blendWeight = 0.25f;
  g_seq.events[0] = a;
  g_seq.events[1] = b;
  g_seq.eventCount[0] = g_seq.eventCount[1] = 1;
  g_hasSeq = true;
  g_ballSim.animHolder = player(1);
  BALL_updateContacts();
  EXPECT_EQ(g_ballSim.livePos.x, 100.0f + 5.0f);  // 0.75 x 4.5 + 0.25 x 8 = 5.375, cut to 5
}

TEST_F(BallPossession, KeeperCarryingTheBallOutOfHisAreaLetsItGo) {
  static const BallKeyEvent key[] = {{58, 0, 50, {0, 0, 0}}};
  g_seq = BallCarrierSequence{};
  g_seq.events[0] = key;
  g_seq.eventCount[0] = 1;
  g_hasSeq = true;
  BALL_giveToPlayer(player(3), true);
  g_ballSim.animHolder = player(3);
  BALL_updateContacts();  // inside his area (team 0 defends -z)
  EXPECT_EQ(g_ballSim.holder, player(3));
  g_players[3].pos.z = -1800.0f;  // beyond his penalty line
  Fired().clear();
  BALL_updateContacts();
  EXPECT_EQ(g_ballSim.holder, nullptr);
  EXPECT_EQ(g_ballSim.animHolder, nullptr);
  EXPECT_EQ(CountFired(MEV_BALL_RELEASED), 1);
  EXPECT_EQ(noteCount(BALL_NOTE_KEEPER_RELEASE), 1);
  EXPECT_EQ(g_ballSim.animationHook, 1);  // play goes on without a ring step this tick
  EXPECT_EQ(g_ballSim.livePos.z, -1800.0f);
}

TEST_F(BallPossession, NoCarrierRunsTheFreeBallStep) {
  aidouble::Reset();
  BALL_updateContacts();
  EXPECT_EQ(aidouble::Ai().freeBallSteps, 1);
  EXPECT_EQ(g_ballSim.animationHook, 0);
}

TEST_F(BallPossession, ContactFactorFollowsBodySize) {
  const std::pair<float, float> cases[] = {{178, 1.0f}, {300, 1.1f}, {100, 0.85f}, {190, 1.0768f}};
  for (auto [size, factor] : cases) {
    g_players[0].bodySize = size;
    EXPECT_NEAR(BALL_contactBallFactor(player(0)), factor, 1e-5f) << size;
  }
  EXPECT_EQ(BALL_contactBallFactor(nullptr), 1.0f);
}

}  // namespace
