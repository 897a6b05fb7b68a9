// Contested receptions with animated bodies: two receivers of opposite sides running onto one ball are
// contested only 60 ticks after either's last contest, and a face-to-face partner is never contested
// again; the contest keeps the partner's time to the ball. A small bank of its own on a 3600 x 5600
// pitch; the receivers are TEAM_get(0)->players[6] and TEAM_get(1)->players[6].
#include <gtest/gtest.h>

#include "ai/actions/instances/targeting.h"
#include "ai/actions/interface.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/actions/states/contest.h"
#include "ai/actions/states/jostle.h"
#include "ai/kicks/commands/action_commands.h"
#include "animation/match_actor.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/players/players.h"
#include "match/tests/ball_fixture.h"
#include "match/tests/bodies_fixture.h"
#include "match/tests/match_fixture.h"

namespace {

class ContestTest : public bodytest::BodiesTest {
 protected:
  void SetUp() override {
    BallTest::SetUp();
    testkit::BankImage img;
    img.sequences.push_back(testkit::bankCellClip("STAND_CLIP", 30));
    img.sequences.push_back(testkit::bankCellClip("9SP_DEFENSE_JOSTLE_FWD_1", 30));
    // An aggressive tackle's pair: the tackler's root stands 20 to the right of the carrier's and 40
    // behind it, turned a quarter; the carrier's half marks the meeting (event 14) at tick 10.
    img.sequences.push_back(testkit::bankCellClip("PAIR_TACKLER", 40));
    testkit::BankSequence carried = testkit::bankCellClip("PAIR_CARRIER", 40);
    carried.events = {testkit::bankIntEvent(14, 10, {})};
    img.sequences.push_back(carried);
    img.roots.resize(img.sequences.size());
    for (size_t i = 0; i < img.roots.size(); ++i)
      img.roots[i].sequenceIndex = img.roots[i].firstVariant = static_cast<uint16_t>(i);
    img.roots[2].x = 20.0f;
    img.roots[2].z = -40.0f;
    img.roots[2].heading = 0.25f;
    ASSERT_TRUE(OpenBodies(img, 32));
    ACTIONCMD_resetAll();
    JOSTLE_matchStart();
    PlaceEverybody({1500.0f, 0.0f, 2000.0f}, 30.0f);
    p = TEAM_get(0)->players[6];
    o = TEAM_get(1)->players[6];
    // Side by side, 30 apart, both facing +z; the ball 200 ahead of them.
    Receive(p, {0.0f, 0.0f, 0.0f});
    Receive(o, {30.0f, 0.0f, 0.0f});
    g_ballSim.livePos = {15.0f, 0.0f, 200.0f};
  }
  void TearDown() override {
    ACTIONCMD_resetAll();
    BodiesTest::TearDown();
  }
  // In TRAP phase 0 at `at` facing +z, his body running onto the ball with a targeting run (entered
  // afresh: the trap's block cleared).
  void Receive(AiPlayer* q, Vec3 at) {
    q->actor->position = at;
    q->actor->heading = 0.0f;
    ASSERT_NE(bodies.Animate(q), nullptr);
    AiPlayer::SetActionState(q, ACTIONSTATE_TRAP, false, 0, 0);
    BallCarrierState* s = CARRIER_state(q);
    s->touchSerial = g_ballSim.flightSerial;
    s->contestingPlayer = -1;
    s->jostleOpponent = -1;
    Animation::InstanceRef run;
    ASSERT_TRUE(Animation::SEQ_makeInstance<PlayerTargeting>(&run, q, 0.0f, 0.0f, 0.0f, 0u, 0));
    bodytest::Actor(q)->Play(run, 0.0f, 0.0f, nullptr, nullptr, 0, 0, 0);
    q->actionState.phase = 0;
  }
  AiPlayer* p = nullptr;
  AiPlayer* o = nullptr;
};

TEST_F(ContestTest, TwoContestsOfOnePlayerAreAtLeastSixtyTicksApart) {
  BallCarrierState* s = CARRIER_state(p);
  BallCarrierState* os = CARRIER_state(o);
  os->contestStartTick = 0;
  s->contestStartTick = g_aiEngine.matchTick - 59;
  EXPECT_FALSE(TRAP_checkContest(p, s));
  s->contestStartTick = g_aiEngine.matchTick - 60;
  ASSERT_TRUE(TRAP_checkContest(p, s));
  // The partner's own last contest counts too.
  os->contestStartTick = g_aiEngine.matchTick - 10;
  EXPECT_FALSE(TRAP_checkContest(p, s));
}

TEST_F(ContestTest, SlowReceiversAreContestedOnlyWhenClose) {
  CARRIER_state(p)->contestStartTick = CARRIER_state(o)->contestStartTick = 0;
  ASSERT_TRUE(TRAP_checkContest(p, CARRIER_state(p)));
  EXPECT_EQ(CARRIER_state(p)->faceToFaceContest, 0);
  // The partner's targeting time is taken as the contest's time, on both sides.
  EXPECT_EQ(CARRIER_state(p)->contestTime, CARRIER_state(o)->contestTime);
  o->actor->position = {40.0f, 0.0f, 0.0f};
  EXPECT_FALSE(TRAP_checkContest(p, CARRIER_state(p)));
  // A partner who is not in his run's phase is no contest at all.
  o->actor->position = {30.0f, 0.0f, 0.0f};
  o->actionState.phase = 5;
  EXPECT_FALSE(TRAP_checkContest(p, CARRIER_state(p)));
}

// A contest outlives the trap's block: a player who plays a contest move, leaves TRAP (down after the
// contact, say) and is handed the ball again at once is not contested again within the 60 ticks. Read from
// the block alone, which the new entry clears, the same contact was played and reported every two ticks.
TEST_F(ContestTest, AContestOutlivesANewEntryIntoTrap) {
  BallCarrierState* s = CARRIER_state(p);
  s->contestStartTick = CARRIER_state(o)->contestStartTick = 0;
  ASSERT_TRUE(TRAP_checkContest(p, s));
  // The forward jostle (the fixture's bodies stand, so face to face is set by hand).
  s->faceToFaceContest = 1;
  ASSERT_TRUE(TRAP_startContestMove(p, o));
  ASSERT_EQ(p->actionState.phase, 10);
  for (const int32_t later : {1, 59, 60}) {
    g_aiEngine.matchTick = 1000 + later;
    for (AiPlayer* q : {p, o}) AiPlayer::SetActionState(q, ACTIONSTATE_WINDED, false, 0, 0);
    Receive(p, {0.0f, 0.0f, 0.0f});
    Receive(o, {30.0f, 0.0f, 0.0f});
    ASSERT_EQ(CARRIER_state(p)->contestStartTick, 0);
    EXPECT_EQ(TRAP_checkContest(p, CARRIER_state(p)), later >= 60) << later;
    // The partner's last contest counts for his side of the test too.
    EXPECT_EQ(TRAP_checkContest(o, CARRIER_state(o)), later >= 60) << later;
  }
}

// A loose-ball jostle lasts until 8 ticks before the touch, where the loose-ball test stops starting
// one: the loser (he faces his partner and has no kick queued) jostles on with the touch 9 or more ticks
// away and lets go of the contest within 8. Ended 8 ticks before the move's contact (30 before the
// touch), a jostle begun with the touch up to 38 ticks away ended in the tick it began.
TEST_F(ContestTest, ALooseBallJostleLastsUntilEightTicksBeforeTheTouch) {
  for (const int32_t ticksToTouch : {38, 20, 9, 8, 3}) {
    SCOPED_TRACE(ticksToTouch);
    Receive(p, {0.0f, 0.0f, 0.0f});
    Receive(o, {30.0f, 0.0f, 0.0f});
    BallCarrierState* s = CARRIER_state(p);
    BallCarrierState* os = CARRIER_state(o);
    s->touchTick = os->touchTick = g_aiEngine.matchTick + ticksToTouch;
    s->contestingPlayer = PLAYER_code(o);
    os->contestingPlayer = PLAYER_code(p);
    TRAP_startJostle(p, 3.5f);
    TRAP_startJostle(o, 3.5f);
    ASSERT_EQ(p->actionState.phase, 7);
    ASSERT_EQ(s->moveContactTick, s->touchTick - 30);
    s->contestWinner = 0;
    os->contestWinner = 1;
    TRAP_updateJostle(p);
    const bool goesOn = ticksToTouch > 8;
    EXPECT_EQ(s->contestingPlayer, goesOn ? PLAYER_code(o) : -1);
    EXPECT_EQ(p->actionState.phase == 7, goesOn);
  }
}

// The aggressive tackle's pair is laid out from the carrier, who plays his half where he runs: the
// tackler goes to the pair's place for him (20 right of and 40 behind the carrier as the clips stand,
// turned with the carrier's run) by the carrier's meeting mark, and plays his half turned a quarter
// from the carrier's run. Laid out the other way round, he was sent to the carrier's other side.
TEST_F(ContestTest, AnAggressiveTacklePlacesTheTacklerByHisClipsOffsetFromTheCarriers) {
  const struct {
    float run;        // the carrier's run heading (he stands, so his facing)
    Vec3 place;       // where the tackler must end, the carrier at (30, 0, 0)
    float heading;    // the heading the tackler's clip plays at
  } cases[] = {{0.0f, {50.0f, 0.0f, -40.0f}, 0.25f}, {0.25f, {-10.0f, 0.0f, -20.0f}, -0.5f}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.run);
    Receive(p, {0.0f, 0.0f, 0.0f});
    Receive(o, {30.0f, 0.0f, 0.0f});
    o->actor->heading = k.run;
    o->actor->velocity = {0.0f, 0.0f, 0.0f};
    ASSERT_TRUE(TRAP_playContestPair(p, o, Named("PAIR_TACKLER"), Named("PAIR_CARRIER")));
    EXPECT_EQ(p->actionState.state, ACTIONSTATE_WINDED);
    EXPECT_EQ(o->actionState.state, ACTIONSTATE_WINDED);
    const Animation::MatchActor* a = bodytest::Actor(p);
    EXPECT_FLOAT_EQ(a->slideDuration, 10.0f);
    const Vec3 end{p->actor->position.x + a->slideVelocity.x * a->slideDuration, 0.0f,
                   p->actor->position.z + a->slideVelocity.z * a->slideDuration};
    EXPECT_NEAR(end.x, k.place.x, 1e-3f);
    EXPECT_NEAR(end.z, k.place.z, 1e-3f);
    EXPECT_NEAR(ANGLE_wrap(a->Channel()->TargetHeading() - k.heading), 0.0f, 1e-5f);
  }
}

}  // namespace
