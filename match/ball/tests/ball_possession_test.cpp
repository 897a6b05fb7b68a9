// Possession: giving and releasing the ball, its events and statistics, and the ball carried by an
// animation.
#include <vector>

#include "ai/defence/interface.h"
#include "match/analysis/stats.h"

#include "match/tests/ball_fixture.h"
#include "match/tests/doubles/ai_doubles.h"

namespace ball_possession_test {

using balltest::At;
using balltest::BallTest;
using balltest::CountFired;
using balltest::Fired;
using balltest::LastFired;

BallCarrierSequence g_seq;
bool g_hasSeq;

// Players 3 and 7 of team 0 (in his own third and at the centre), player 5 of team 1 in his own third,
// and team 0's goalkeeper in his area.
AiPlayer* player(int i) {
  static const int kTeam[4] = {0, 0, 1, 0}, kIndex[4] = {3, 7, 5, 0};
  return TEAM_getPlayer(kTeam[i], kIndex[i]);
}

class BallPossession : public BallTest {
 protected:
  void SetUp() override {
    BallTest::SetUp();
    balltest::MakeTeams();
    const Vec3 places[4] = {{0, 0, -1500}, {100, 0, 0}, {0, 0, 1500}, {0, 0, -2700}};
    for (int i = 0; i < 4; ++i) balltest::PlacePlayer(player(i), places[i]);
    ASSERT_EQ(player(3)->team->goalkeeper, player(3));
    g_hasSeq = false;
    g_ballSim.teamInPossession = -1;
    // The player actions' answers: the sequence the test sets, and the body's point 20 above his feet.
    aidouble::Reset();
    aidouble::Ai().carrierSequence = [](AiPlayer*, BallCarrierSequence* out) {
      *out = g_seq;
      return g_hasSeq;
    };
    aidouble::Ai().bodyPointToWorld = [](AiPlayer* p, const Vec3* local, int32_t, Vec3* outPos, Quat* outOrientation) {
      const Vec3& at = *p->Position();
      *outPos = {at.x + local->x, at.y + local->y + 20.0f, at.z + local->z};
      *outOrientation = {0, 0, 0, 1};
      return true;
    };
  }
  void TearDown() override {
    AI_destroyTeams();
    aidouble::Reset();
    BallTest::TearDown();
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
  EXPECT_EQ(CountFired(MEV_BALL_GAINED), 1);
  EXPECT_EQ(g_ballSim.holder, player(2));
  EXPECT_EQ(g_ballSim.lastToucher, player(2));
  EXPECT_EQ(g_ballSim.teamInPossession, 1);
  EXPECT_EQ(g_ballSim.gainTick, 40);

  // The other side wins it back while its holder stands in his own third: zone 0x800.
  BALL_giveToPlayer(player(1), false);
  EXPECT_EQ(At<int32_t>(*LastFired(MEV_POSSESSION_CHANGED), 16), 0x800 | 0x1000);
  EXPECT_EQ(g_ballSim.prevHolder, player(2));
}

TEST_F(BallPossession, ComingByTheBallNearTheGoalHeAttacksStirsTheCrowd) {
  // Team 1 guards its goal (+z, the one team 0 attacks) out to 600; player 1 stands 300 from it and
  // player 2 in his own third.
  player(2)->team->ownGoalGuardDistance = 600.0f;
  player(0)->team->ownGoalGuardDistance = 600.0f;
  balltest::PlacePlayer(player(1), {0, 0, 2500});
  struct Case {
    const char* what;
    int32_t state;
    int who;
    bool again;  // he has the ball already
    int32_t sideEvent;  // 0: no event
  } cases[] = {
      {"in range during play", AI_GS_IN_PLAY, 1, false, MEV_ATTACKING_POSSESSION_SIDE0},
      {"the holder again", AI_GS_IN_PLAY, 1, true, 0},
      {"in range at a stoppage", AI_GS_STOPPAGE, 1, false, 0},
      {"out of range", AI_GS_IN_PLAY, 2, false, 0},
  };
  for (const Case& c : cases) {
    g_ballSim.holder = nullptr;
    g_aiEngine.gameState = c.state;
    if (c.again) BALL_giveToPlayer(player(c.who), false);
    Fired().clear();
    BALL_giveToPlayer(player(c.who), false);
    if (c.sideEvent == 0) {
      EXPECT_EQ(CountFired(MEV_ATTACKING_POSSESSION), 0) << c.what;
      EXPECT_EQ(CountFired(MEV_ATTACKING_POSSESSION_SIDE0) + CountFired(MEV_ATTACKING_POSSESSION_SIDE1), 0) << c.what;
      continue;
    }
    ASSERT_EQ(CountFired(MEV_ATTACKING_POSSESSION), 1) << c.what;
    const balltest::FiredEvent& e = *LastFired(MEV_ATTACKING_POSSESSION);
    EXPECT_EQ(At<AiPlayer*>(e, 0), player(c.who));
    EXPECT_EQ(At<int32_t>(e, 20), 0);
    EXPECT_EQ(CountFired(c.sideEvent), 1) << c.what;
  }
}

TEST_F(BallPossession, TheNewHolderIsHisSidesPlayerOnTheBallAtOnce) {
  // Between two team analyses the side's player on the ball would otherwise still be its chaser, and a
  // loss reference left from before the change would outlive it.
  AiTeam* home = player(0)->team;
  AiTeam* away = player(2)->team;
  home->onBallPlayer = player(1);
  away->onBallPlayer = player(2);
  home->lossPlayer = player(1);
  away->lossPlayer = player(2);
  BALL_giveToPlayer(player(0), false);
  EXPECT_EQ(home->onBallPlayer, player(0));
  EXPECT_EQ(away->onBallPlayer, player(2)) << "the other side's is the team analysis's to name";
  EXPECT_EQ(home->lossPlayer, nullptr);
  EXPECT_EQ(away->lossPlayer, nullptr);
}

TEST_F(BallPossession, GivingToTheHolderOnlySetsTheHoldFlag) {
  BALL_giveToPlayer(player(1), false);
  BALL_giveToPlayer(player(0), false);
  Fired().clear();
  BALL_giveToPlayer(player(0), true);
  EXPECT_EQ(CountFired(MEV_POSSESSION_CHANGED), 0);
  EXPECT_EQ(CountFired(MEV_BALL_GAINED), 1);
  EXPECT_TRUE(g_ballSim.ballFlags & BALL_BF_HOLD);
  EXPECT_EQ(g_ballSim.prevHolder, player(1));
}

TEST_F(BallPossession, TheKeeperInPlayMarkFollowsWhoHasHadTheBall) {
  AiTeam* home = player(0)->team;
  AiTeam* away = player(2)->team;
  // The keeper's own catch leaves the mark down; his outfield team-mate's touch raises it.
  BALL_giveToPlayer(player(3), true);
  BALL_release(player(3), false);
  EXPECT_EQ(home->outfieldTouchFlag, 0);
  BALL_giveToPlayer(player(0), false);
  EXPECT_EQ(home->outfieldTouchFlag, 1);
  BALL_release(player(0), false);
  EXPECT_EQ(home->outfieldTouchFlag, 1);
  // The opponents' touch takes it down again and raises theirs.
  BALL_giveToPlayer(player(2), false);
  EXPECT_EQ(home->outfieldTouchFlag, 0);
  EXPECT_EQ(away->outfieldTouchFlag, 1);
}

TEST_F(BallPossession, PassesCountAsCompleteOrAttempted) {
  g_ballSim.kickKind = 0x2;
  BALL_giveToPlayer(player(0), false);
  BALL_giveToPlayer(player(1), false);  // a team mate: the pass from 0 is complete
  BALL_giveToPlayer(player(2), false);  // the other side: the pass from 1 was only attempted
  // Receptions, passes tried and passes completed on each player's sheet entry; the team's passes.
  const struct {
    int who, received, passes, completed;
  } cases[] = {{0, 1, 1, 1}, {1, 1, 1, 0}, {2, 1, 0, 0}};
  for (const auto& c : cases) {
    const TeamSheetPlayer* e = player(c.who)->Entry();
    EXPECT_EQ(e->thirdCounters[5], c.received) << c.who;
    EXPECT_EQ(e->secondCounters[2], c.passes) << c.who;
    EXPECT_EQ(e->secondCounters[3], c.completed) << c.who;
  }
  EXPECT_EQ(TEAMSHEET_get(0)->stats[STAT_PASSES], 2);
  EXPECT_EQ(TEAMSHEET_get(0)->stats[STAT_PASSES_COMPLETED], 1);
  EXPECT_EQ(TEAMSHEET_get(1)->stats[STAT_PASSES], 0);
  EXPECT_EQ(g_ballSim.prevPrevHolder, player(0));
}

TEST_F(BallPossession, Release) {
  BALL_giveToPlayer(player(1), true);
  Fired().clear();
  BALL_release(player(0), true);  // not the holder: nothing
  BALL_release(nullptr, true);
  EXPECT_TRUE(Fired().empty());
  EXPECT_EQ(g_ballSim.holder, player(1));

  BALL_release(player(1), true);
  ASSERT_EQ(Fired().size(), 2u);
  EXPECT_EQ(Fired()[0].id, MEV_BALL_LEFT_HOLDER);
  EXPECT_EQ(Fired()[1].id, MEV_BALL_RELEASED);
  EXPECT_EQ(At<AiPlayer*>(Fired()[1], 0), player(1));
  EXPECT_EQ(g_ballSim.holder, nullptr);
  EXPECT_EQ(g_ballSim.prevHolder, player(1));
  EXPECT_EQ(g_ballSim.lastToucher, nullptr);
  EXPECT_FALSE(g_ballSim.ballFlags & BALL_BF_HOLD);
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
  player(1)->Entry()->height = 300;  // factor 1.1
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

  // The key ends at frame 12: the carrier kicks the ball on with this tick's displacement.
  player(1)->actor->position.x += 6.0f;
  g_seq.time = 11;
  BALL_updateContacts();
  EXPECT_EQ(g_ballSim.animationHook, 0);
  ASSERT_EQ(aidouble::Ai().kicks.size(), 1u);
  EXPECT_FLOAT_EQ(aidouble::Ai().kicks[0].x, 6.0f);
  EXPECT_EQ(aidouble::Ai().lastKicker, player(1));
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
  aidouble::Ai().keeperHolding = player(3);
  g_ballSim.animHolder = player(3);
  BALL_updateContacts();  // inside his area (team 0 defends -z)
  EXPECT_EQ(g_ballSim.holder, player(3));
  EXPECT_TRUE(GK_isHoldingBall(player(3)));
  player(3)->actor->position.z = -1800.0f;  // beyond his penalty line
  Fired().clear();
  BALL_updateContacts();
  EXPECT_EQ(g_ballSim.holder, nullptr);
  EXPECT_EQ(g_ballSim.animHolder, nullptr);
  EXPECT_EQ(CountFired(MEV_BALL_RELEASED), 1);
  EXPECT_EQ(g_ballSim.animationHook, 1);  // play goes on without a ring step this tick
  EXPECT_EQ(g_ballSim.livePos.z, -1800.0f);
  EXPECT_FALSE(GK_isHoldingBall(player(3)));  // nor has he it in his hands any more
}

TEST_F(BallPossession, NoCarrierRunsTheFreeBallStep) {
  BALL_updateContacts();
  EXPECT_EQ(aidouble::Ai().freeBallSteps, 1);
  EXPECT_EQ(g_ballSim.animationHook, 0);
}

TEST_F(BallPossession, ContactFactorFollowsBodySize) {
  // A sheet without a height counts as 178.
  const std::pair<int32_t, float> cases[] = {{178, 1.0f}, {300, 1.1f}, {100, 0.85f}, {190, 1.0768f}, {0, 1.0f}};
  for (auto [size, factor] : cases) {
    player(0)->Entry()->height = size;
    EXPECT_NEAR(BALL_contactBallFactor(player(0)), factor, 1e-5f) << size;
  }
  EXPECT_EQ(BALL_contactBallFactor(nullptr), 1.0f);
}

}  // namespace
