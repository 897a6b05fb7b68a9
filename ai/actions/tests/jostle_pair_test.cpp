// The jostle's reaction pair on animated bodies: once the carrier plays his half of the chosen pair, the
// defender plays his own half and waits for it to end. The carrier of side 1 dribbles at the origin
// along +z with the ball 18 ahead; the defender of side 0 runs beside him, a quarter turn to his
// positive side (bin 2). A 3600 x 5600 pitch, everybody else far away.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ai/actions/interface.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/actions/states/jostle.h"
#include "animation/canned_instance.h"
#include "animation/match_actor.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"
#include "match/tests/ball_fixture.h"
#include "match/tests/bodies_fixture.h"
#include "match/tests/match_fixture.h"

namespace {

using Animation::MatchActor;

class JostlePair : public bodytest::BodiesTest {
 protected:
  void SetUp() override {
    BallTest::SetUp();
    testkit::BankImage img;
    img.sequences.push_back(testkit::bankClip("CARRIER_HALF", 40, 0.0f, 40.0f));
    img.sequences.push_back(testkit::bankClip("DEFENDER_HALF", 30, 0.0f, 30.0f));
    img.sequences.push_back(testkit::bankClip("OTHER_MOVE", 30, 0.0f, 30.0f));
    // The automatic tackle: 40 straight on over its 20 ticks; the carrier's half stays on the spot.
    img.sequences.push_back(testkit::bankClip("JOSTLE_AUTO_TACKLE_RIGHT_EVEN", 20, 0.0f, 40.0f));
    img.sequences.push_back(testkit::bankClip("JOSTLE_AUTO_TACKLE_RIGHT_EVEN_2", 30, 0.0f, 0.0f));
    ASSERT_TRUE(OpenBodies(img, 16));
    std::memset(&g_jostleTable, 0, sizeof g_jostleTable);
    JOSTLE_matchStart();
    PlaceEverybody({1500.0f, 0.0f, -2500.0f});
    c = Animated(TEAM_get(1)->players[6], {0.0f, 0.0f, 0.0f});
    d = Animated(TEAM_get(0)->players[6], {30.0f, 0.0f, 0.0f});
    AiPlayer::SetActionState(c, ACTIONSTATE_DRIBBLE, false, 0, 0);
    c->actionState.phase = 1;
    CARRIER_state(c)->touchSerial = g_ballSim.flightSerial;
    CARRIER_state(c)->touchCount = 1;
    g_ballSim.holder = c;
    g_ballSim.lastToucher = c;
    g_ballSim.livePos = {0.0f, 0.0f, 18.0f};
    // One human on the defender's side: no computer tackle choice in the way.
    d->team->humanCount = 1;
    JOSTLE_addPair(&g_jostleTable, 2, "CARRIER_HALF", false, "DEFENDER_HALF", false, JostleOutcome{});
    // The defender jostles with the pair chosen and waiting for the carrier's half.
    AiPlayer::SetActionState(d, ACTIONSTATE_JOSTLE, false, 0, 0);
    std::memset(d->scratch, 0, sizeof d->scratch);
    JostleScratch& s = *JOSTLE_scratch(d);
    s.opponent = PLAYER_code(c);
    s.offsetAngle = 0.375f;
    s.jostleStartTick = g_aiEngine.matchTick;
    s.pendingBin = 2;
    s.pendingRow = 0;
    s.pendingRowTick = g_aiEngine.matchTick;
  }
  void TearDown() override {
    std::memset(&g_jostleTable, 0, sizeof g_jostleTable);
    BodiesTest::TearDown();
  }
  AiPlayer* Animated(AiPlayer* p, Vec3 at) {
    p->actor->position = at;
    p->actor->heading = 0.0f;
    p->actor->velocity = {0.0f, 0.0f, 6.0f};
    bodies.Animate(p);
    return p;
  }
  // The body plays a clip of the bank as a canned instance.
  void Plays(AiPlayer* p, const char* name) { bodies.PlayClip(p, name); }
  const Animation::Sequence* Playing(const AiPlayer* p) const {
    const auto* a = static_cast<const MatchActor*>(p->actor->anim);
    const Animation::SequenceInstance* i = a->Pending().Get();
    return i != nullptr && i->TypeId() == Animation::CannedSequenceInstance::StaticTypeId() ? i->GetSequence() : nullptr;
  }

  AiPlayer* c = nullptr;
  AiPlayer* d = nullptr;
};

TEST_F(JostlePair, TheDefenderPlaysHisHalfOnceTheCarrierPlaysHis) {
  ASSERT_NE(c->actor->anim, nullptr);
  ASSERT_NE(d->actor->anim, nullptr);
  // A canned move of another kind on the carrier's body: the defender jostles on, the pair still waits.
  Plays(c, "OTHER_MOVE");
  JOSTLE_update(d);
  ASSERT_EQ(d->actionState.state, ACTIONSTATE_JOSTLE);
  EXPECT_EQ(d->actionState.phase, 0);
  EXPECT_EQ(JOSTLE_scratch(d)->pendingRow, 0);
  // The carrier's half plays (on his body, in place of his dribble): the defender answers with his.
  Plays(c, "CARRIER_HALF");
  ++g_aiEngine.matchTick;
  JOSTLE_update(d);
  ASSERT_EQ(d->actionState.state, ACTIONSTATE_JOSTLE);
  EXPECT_EQ(d->actionState.phase, 2);
  EXPECT_EQ(JOSTLE_scratch(d)->pendingRow, -1);
  EXPECT_EQ(Playing(d), bank->FindByName("DEFENDER_HALF"));
  const int32_t e = static_cast<int32_t>(g_jostleTable.bins[2].rows[0].defenderEndTime);
  EXPECT_EQ(JOSTLE_blocks(c)->jostlePairBlockedUntil, g_aiEngine.matchTick + e + 100);
  EXPECT_EQ(JOSTLE_blocks(d)->jostleBlockedUntil, g_aiEngine.matchTick + e + 50);
  // While his half plays he waits in phase 2.
  ++g_aiEngine.matchTick;
  JOSTLE_update(d);
  EXPECT_EQ(d->actionState.state, ACTIONSTATE_JOSTLE);
  EXPECT_EQ(d->actionState.phase, 2);
}

// His half of the pair is asked of the carrier's dribble with the heading and mirroring the pair's
// row gives: his movement heading (not his facing) and the row's mirror byte.
TEST_F(JostlePair, TheCarrierIsAskedForHisHalfAtHisMovementHeadingMirroredAsTheRowSays) {
  // Both run a little to the positive side of +z; the carrier faces straight along it.
  const float run = 0.03f;
  const Vec3 v{6.0f * std::sin(run * 6.2831853f), 0.0f, 6.0f * std::cos(run * 6.2831853f)};
  c->actor->velocity = d->actor->velocity = v;
  for (const bool mirror : {false, true}) {
    SCOPED_TRACE(mirror);
    std::memset(&g_jostleTable, 0, sizeof g_jostleTable);
    JOSTLE_addPair(&g_jostleTable, 2, "CARRIER_HALF", mirror, "DEFENDER_HALF", false, JostleOutcome{});
    JostleScratch& s = *JOSTLE_scratch(d);
    s.pendingBin = s.pendingRow = -1;
    d->actionState.ticksInState = 15;  // beside him, a pair may be chosen from the 15th tick
    ContactPlan& pl = CARRIER_state(c)->plan;
    pl.jostleBound = 0;
    JOSTLE_update(d);
    ASSERT_EQ(d->actionState.state, ACTIONSTATE_JOSTLE);
    ASSERT_EQ(s.pendingRow, 0);
    EXPECT_EQ(CARRIER_state(c)->hasMove, 1);
    EXPECT_EQ(pl.moveSequence, CARRIER_sequenceRef(bank->FindByName("CARRIER_HALF")));
    EXPECT_EQ(pl.jostleBound, 1);
    EXPECT_EQ(pl.jostleBin, 2);
    EXPECT_EQ(pl.jostleMirror, mirror ? 1 : 0);
    EXPECT_NEAR(pl.jostleHeading, run, 1e-4f);
  }
}

// The automatic tackle plays at the carrier's heading to the ball, and the ball is poked on to the end
// of the tackle's travel along that heading (then 48 on along his run), wherever his body faced when
// it began: here he faces the carrier, a quarter turn off the tackle.
TEST_F(JostlePair, TheAutomaticTacklePokesTheBallAlongTheTacklesOwnHeading) {
  d->actor->heading = -0.25f;  // beside the carrier on +x, facing him
  JOSTLE_scratch(d)->side = JOSTLE_getSide(d, c);
  JOSTLE_autoTackle(d);
  EXPECT_EQ(d->actionState.phase, 1);
  EXPECT_EQ(c->actionState.state, ACTIONSTATE_WINDED);
  // 40 along +z (the carrier's heading to the ball) from (30, 0), then 48 along his run (+z).
  EXPECT_NEAR(g_ballSim.retarget.target.x, 30.0f, 0.5f);
  EXPECT_NEAR(g_ballSim.retarget.target.z, 88.0f, 0.5f);
}

}  // namespace
