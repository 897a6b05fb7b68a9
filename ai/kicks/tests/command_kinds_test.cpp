// The sixteen command kinds: what a first press leaves armed, the orders they build, the shot's
// follow-up, the pass's re-aim at the strike, the manual pass's rule and the fast ball.
#include "ai/kicks/commands/action_commands.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ai/actions/interface.h"
#include "ai/kicks/interface.h"
#include "ai/kicks/tests/kick_fixture.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/determinism/random.h"
#include "match/players/players.h"

namespace {

// Runs a single command slot through press, follow-up, update and strike for one dribbling kicker,
// and checks the kick order each step leaves in it. SetUp puts him at the origin with the ball 20
// units ahead and a team-mate 700 up the pitch, and seeds the random numbers. Issue then builds a
// request and hands it to the slot. The tests read the result from slot_->order, whose mode tells
// which part of the order is in use. Slot, ball, tunables and engine state carry over from one
// table row to the next, so the loops over cases reset or restore the slot before they issue or
// strike again.
class CommandKinds : public kicktest::TwoSides {
 protected:
  void SetUp() override {
    TwoSides::SetUp();
    ACTIONCMD_resetAll();
    SIMRAND_seed(7);
    g_aiEngine.gameState = AI_GS_IN_PLAY;
    g_aiEngine.matchTick = 500;
    g_aiEngine.online = 0;
    kicker_ = TEAM_getPlayer(0, 5);
    Place(kicker_, {0.0f, 0.0f, 0.0f});
    Place(TEAM_getPlayer(0, 6), {0.0f, 0.0f, 700.0f});
    kicker_->actionState.state = ACTIONSTATE_DRIBBLE;
    g_ballSim.livePos = {0.0f, 0.0f, 20.0f};
    g_ballSim.velocity = {};
    slot_ = ActionCommandSlot::Get(kicker_);
  }
  // The target and flight time are the same for whichever kind is asked for. The fast ball test
  // relies on the 41 ticks given here when it strikes a placed launch.
  bool Issue(int32_t kind, float heading, float power, bool steer = false, bool followUp = false) {
    CommandRequest r{};
    r.kind = kind;
    r.heading = heading;
    r.power = power;
    r.steer = steer ? 1 : 0;
    r.followUp = followUp ? 1 : 0;
    r.origin = kicker_->actor->position;
    r.target = {0.0f, 0.0f, 800.0f};
    r.flightTime = 41.0f;
    return ACTIONCMD_issue(slot_, kind, &r, kicker_);
  }
  AiPlayer* kicker_ = nullptr;
  ActionCommandSlot* slot_ = nullptr;
};

TEST_F(CommandKinds, AFirstPressArmsOnlyTheKindsThatDoNotWaitForTheirRelease) {
  const struct {
    int32_t kind;
    bool steer;
    bool armed;
    int32_t mode;
  } cases[] = {
      {ACTIONCMD_SHOT, false, false, KICKORDER_SHOT},
      {ACTIONCMD_SHOT, true, true, KICKORDER_SHOT},  // a first-time shot
      {ACTIONCMD_PASS, false, false, KICKORDER_TABLE},
      {ACTIONCMD_PASS, true, true, KICKORDER_TABLE},  // a first-time pass
      {ACTIONCMD_THROUGH_PASS, false, false, KICKORDER_TABLE},
      {ACTIONCMD_MANUAL_PASS, false, false, KICKORDER_TABLE},
      {4, false, false, KICKORDER_VELOCITY},
      {5, false, true, KICKORDER_VELOCITY},
      {6, false, false, KICKORDER_VELOCITY},
      {7, false, true, KICKORDER_VELOCITY},
      {8, false, true, KICKORDER_VELOCITY},
      {9, false, true, KICKORDER_VELOCITY},
      {ACTIONCMD_LOB, false, false, KICKORDER_LAUNCHED},
      {ACTIONCMD_LOFTED_THROUGH, false, false, KICKORDER_LAUNCHED},
      {ACTIONCMD_CLEARANCE, false, true, KICKORDER_LAUNCHED},
      {ACTIONCMD_REDIRECT, false, true, KICKORDER_DEFLECTION},
      {ACTIONCMD_PLACED_PASS, false, true, KICKORDER_TABLE},
      {ACTIONCMD_PLACED_LAUNCH, false, true, KICKORDER_LAUNCHED},
  };
  for (const auto& c : cases) {
    // The case before ended with a follow-up press that armed the slot, so without this reset the
    // first press would not be tested from an empty slot.
    ActionCommandSlot::Reset(slot_);
    ASSERT_TRUE(Issue(c.kind, 0.0f, 0.6f, c.steer)) << c.kind;
    EXPECT_EQ(ActionCommandSlot::IsArmed(slot_), c.armed) << c.kind << " steer " << c.steer;
    EXPECT_EQ(slot_->order.mode, c.mode) << c.kind;
    // The follow-up press arms every kind.
    ASSERT_TRUE(Issue(c.kind, 0.0f, 0.6f, c.steer, true)) << c.kind;
    EXPECT_TRUE(ActionCommandSlot::IsArmed(slot_)) << c.kind;
    if (c.mode == KICKORDER_TABLE || c.mode == KICKORDER_LAUNCHED || c.mode == KICKORDER_VELOCITY) {
      // A velocity order keeps its target in the launched part too, so only the table mode reads
      // elsewhere. Shots and deflections are left out because their targets lie in other parts of
      // the order.
      const Vec3& t = c.mode == KICKORDER_TABLE ? slot_->order.table.target : slot_->order.launched.target;
      EXPECT_EQ(slot_->order.aimPoint.x, t.x) << c.kind;
      EXPECT_GT(slot_->order.launchSpeed, 0.0f) << c.kind;
    }
  }
}

TEST_F(CommandKinds, TheShotsFollowUpReleasesAndArmsIt) {
  // The press and the follow-up differ in heading and power on purpose: the order must end with
  // the follow-up's 0.03 and 0.8, not the 0.02 and 0.7 of the press.
  ASSERT_TRUE(Issue(ACTIONCMD_SHOT, 0.02f, 0.7f));
  EXPECT_FALSE(ActionCommandSlot::IsArmed(slot_));
  EXPECT_EQ(slot_->commandBody.presses, 1);
  ASSERT_TRUE(Issue(ACTIONCMD_SHOT, 0.03f, 0.8f, false, true));
  EXPECT_TRUE(ActionCommandSlot::IsArmed(slot_));
  const KickOrder& o = slot_->order;
  EXPECT_EQ(o.aimKind, 2);
  EXPECT_FLOAT_EQ(o.shot.aimedHeading, 0.03f);
  EXPECT_FLOAT_EQ(o.shot.power, 0.8f);
  EXPECT_EQ(o.aimPoint.y, 48.0f);
  EXPECT_EQ(o.aimPoint.z, g_fieldGeometry.halfLength);  // team 0 attacks +z
  EXPECT_EQ(o.shot.shotTarget.x, o.aimPoint.x);
  // The strike's keeper flag survives the final fill.
  StrikeCommandUpdate u{};
  u.value = 3;
  ActionCommandSlot::Execute(slot_, &u);
  EXPECT_EQ(slot_->order.shot.keeperFlag, 3);
}

TEST_F(CommandKinds, APassKeepsItsTargetWhenTheFreshOneLiesFarOff) {
  ASSERT_TRUE(Issue(ACTIONCMD_PASS, 0.0f, 0.5f, true));
  // The target the strike computes, found on a copy of everything it reads and changes.
  const ActionCommandSlot kept = *slot_;
  const SimRandState rng = SIMRAND_getState();
  ActionCommandSlot::Execute(slot_, nullptr);
  const Vec3 fresh = slot_->order.table.target;
  const Vec3& ball = g_ballSim.livePos;
  const float freshHeading = ANGLE_headingXZ(&ball, &fresh);
  // The old target is put at the fresh one's distance from the ball, so only the heading between
  // them can decide which is kept.
  const float d = std::sqrt(MATH_distSqXZ(&ball, &fresh));
  // Headings are in turns, so 0.2 is 72 degrees and 0.05 is 18. The limit lies somewhere between
  // the two, the same on both sides.
  const struct {
    float turn;    // the old target's heading off the fresh one, seen from the ball
    bool replaced;
  } cases[] = {{0.2f, false}, {-0.2f, false}, {0.05f, true}, {-0.05f, true}};
  for (const auto& c : cases) {
    *slot_ = kept;
    // With the same random state the strike computes the same fresh target again, which the
    // comparison to a thousandth of a unit needs.
    SIMRAND_setState(rng);
    const float h = freshHeading + c.turn;
    // Heading 0 points along +z, so x takes the sine and z the cosine.
    const Vec3 old{ball.x + MATH_sin(h) * d, 0.0f, ball.z + MATH_cos(h) * d};
    slot_->order.table.target = old;
    ActionCommandSlot::Execute(slot_, nullptr);
    const Vec3& t = slot_->order.table.target;
    const Vec3& want = c.replaced ? fresh : old;
    EXPECT_NEAR(t.x, want.x, 1e-3f) << c.turn;
    EXPECT_NEAR(t.z, want.z, 1e-3f) << c.turn;
  }
}

TEST_F(CommandKinds, TheManualPassGoesAsFarAndAsLongAsItsPowerSays) {
  // An opponent on the line: no candidate around the press scores, so the press's own pass stays.
  Place(TEAM_getPlayer(1, 3), {0.0f, 0.0f, 270.0f});
  // The distances are tunable units of 16: 15 gives 15 x 16 = 240, and 12.5 gives the 200 of the
  // last row. In the second row 240 units in 24 ticks is just 10 a tick, so nothing is stretched.
  const struct {
    const char* name;
    float minDist, maxDist, minTime, maxTime, power;
    float distance;     // from the kicker, after the first update
    int32_t time;
  } cases[] = {
      {"no power", 15.0f, 105.0f, 15.0f, 60.0f, 0.0f, 240.0f, 15},
      {"no maximum", 15.0f, 0.0f, 15.0f, 9.0f, 1.0f, 240.0f, 24},
      // 200 units in 30 ticks is slower than 10 a tick: stretched to 300.
      {"too slow", 12.5f, 0.0f, 30.0f, 0.0f, 0.0f, 300.0f, 30},
  };
  for (const auto& c : cases) {
    tunables_.SetFloat("MIN_USER_PASS_DIST", c.minDist);
    tunables_.SetFloat("MAX_USER_PASS_DIST", c.maxDist);
    tunables_.SetFloat("MIN_USER_PASS_TIME", c.minTime);
    tunables_.SetFloat("MAX_USER_PASS_TIME", c.maxTime);
    ActionCommandSlot::Reset(slot_);
    ASSERT_TRUE(Issue(ACTIONCMD_MANUAL_PASS, 0.0f, c.power)) << c.name;
    g_aiEngine.matchTick += 2;
    ActionCommandSlot::Update(slot_);
    const Vec3& t = slot_->order.table.target;
    EXPECT_NEAR(t.z, c.distance, 1e-3f) << c.name;  // along the heading (+z)
    EXPECT_NEAR(t.x, 0.0f, 1e-3f) << c.name;
    EXPECT_EQ(slot_->order.table.flightTime, c.time) << c.name;
    // No candidate was taken, so the pass goes to a point and names no receiver.
    EXPECT_EQ(slot_->order.table.receiver, -1) << c.name;
  }
}

TEST_F(CommandKinds, TheFastBallHalvesADribblersLoftedKick) {
  // Flag on, offline and dribbling must all hold. Then 41 ticks are halved as whole numbers, 41 /
  // 2 = 20; each later row breaks one of the three and keeps 41.
  const struct {
    int32_t insane;
    uint8_t online;
    int32_t state;
    int32_t time;
  } cases[] = {
      {1, 0, ACTIONSTATE_DRIBBLE, 20},
      {0, 0, ACTIONSTATE_DRIBBLE, 41},
      {1, 1, ACTIONSTATE_DRIBBLE, 41},  // never online
      {1, 0, ACTIONSTATE_TRAP, 41},
  };
  for (const auto& c : cases) {
    tunables_.Set("UNLOCKABLES/INSANE_BALL", c.insane);
    g_aiEngine.online = c.online;
    kicker_->actionState.state = c.state;
    ActionCommandSlot::Reset(slot_);
    ASSERT_TRUE(Issue(5, 0.0f, 0.8f));
    // The time is written by hand after the press, so the case does not depend on the flight time
    // that kind 5 works out for itself.
    slot_->order.launched.flightTime = 41;
    slot_->committed = 1;
    ActionCommandSlot::Execute(slot_, nullptr);
    EXPECT_EQ(slot_->order.launched.flightTime, c.time) << c.insane << c.online << c.state;
    // The halved kick also gets a fixed curl, which is checked only in the row that is halved.
    if (c.time == 20) EXPECT_EQ(slot_->order.launched.curl, 0.1f);
    // The placed launch of a keeper or thrower is halved the same way.
    ActionCommandSlot::Reset(slot_);
    ASSERT_TRUE(Issue(ACTIONCMD_PLACED_LAUNCH, 0.0f, 0.0f));
    slot_->committed = 1;
    ActionCommandSlot::Execute(slot_, nullptr);
    EXPECT_EQ(slot_->order.launched.flightTime, c.time) << "placed " << c.insane << c.online << c.state;
  }
}

TEST_F(CommandKinds, ARedirectInHisOwnAreaAtHisGoalIsStruckHard) {
  // Team 0 attacks +z, so his own goal lies towards -z. A heading of 0.5 is half a turn, straight
  // back at it, while 0.25 is a quarter turn along +x. The place alone is not enough: the last two
  // rows share the spot and differ only in heading.
  const struct {
    Vec3 at;
    float heading;
    bool strong;
  } cases[] = {
      {{0.0f, 0.0f, 0.0f}, 0.0f, false},          // midfield
      {{300.0f, 0.0f, -2300.0f}, 0.5f, true},     // in his own area, towards his goal
      {{300.0f, 0.0f, -2300.0f}, 0.25f, false},   // in his own area, across, nobody near
  };
  for (const auto& c : cases) {
    Place(kicker_, c.at);
    g_ballSim.livePos = {c.at.x, 0.0f, c.at.z + 20.0f};
    ActionCommandSlot::Reset(slot_);
    ASSERT_TRUE(Issue(ACTIONCMD_REDIRECT, c.heading, 0.0f));
    const KickOrder& o = slot_->order;
    EXPECT_EQ(slot_->commandBody.strong, c.strong ? 1 : 0) << c.at.z << " " << c.heading;
    // A strong redirect differs in two ways, a surface speed of 20 instead of 15 and a normal
    // tilted upwards. The restitution below stays the same for both.
    EXPECT_EQ(o.deflection.deflectRequest.surfaceSpeed, c.strong ? 20.0f : 15.0f);
    EXPECT_FLOAT_EQ(o.deflection.deflectHeading, c.heading);
    EXPECT_EQ(o.deflection.deflectRequest.restitution, 0.15f);
    EXPECT_EQ(o.deflection.deflectRequest.normal.y > 0.0f, c.strong);
  }
}

}  // namespace
