// The computer carrier's behaviours on a context built by hand over the real engine: the kick pattern
// (steering until the touch is due, power built and released), the lob rule and the curl near the
// goal's centre, the errors at the lowest level, the first touch's low constant score, the clearance
// only in its zone, the dribble's fast run with the pad's move flag, the special-move chance's cache,
// and the services the behaviours ask of the carrier (the nearest opponent ahead, the skill-move timer).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "ai/actions/interface.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/kicks/commands/action_commands.h"
#include "ai/team/carrier_states.h"
#include "ai/team/controller.h"
#include "ai/team/set_play.h"
#include "match/core/geometry.h"
#include "ai/team/tests/team_fixture.h"

namespace {

using teamtest::TeamBrainTest;

struct Call {
  float heading, power;
  bool release;
};
std::vector<Call> g_calls;
bool record(AiPlayer*, const CarrierKick&, float heading, float power, bool release) {
  g_calls.push_back({heading, power, release});
  return true;
}

class CarrierStates : public TeamBrainTest {
 protected:
  void SetUp() override {
    TeamBrainTest::SetUp();
    ACTIONCMD_resetAll();
    g_aiEngine.matchTick = 1000;
    carrier = P(0, 9);
    Place(carrier, 0.0f, 800.0f);
    carrier->actor->heading = 0.0f;
    GiveBall(carrier);
    std::memset(carrier->scratch, 0, sizeof carrier->scratch);
    carrier->actionState.state = ACTIONSTATE_DRIBBLE;
    ctx = std::make_unique<CarrierContext>();
    CarrierContext& c = *ctx;
    c.team = 0;
    c.tick = 1000;
    c.currentState = CARRIER_STATE_NONE;
    c.commandKind = CARRIER_COMMAND_IDLE;
    c.carrier = carrier;
    c.plan.primaryKind = c.plan.secondaryKind = PLAN_NONE;
    c.plan.shotWindow = -1;
    c.analysis.attack = &attack;
    c.analysis.targetGoalLineZ = g_fieldGeometry.halfLength;
    c.analysis.ownGoalLineZ = -g_fieldGeometry.halfLength;
    attack.phase = 3;
    c.difficulty.level = 2;
    c.difficulty.actionErrorRate = 1.0f;
    c.difficulty.shotSkill = 0.5f;
    g_calls.clear();
  }
  void TearDown() override {
    ACTIONCMD_resetAll();
    TeamBrainTest::TearDown();
  }
  // A plan of the kind with a target at that distance and heading, free in its direction.
  void Target(int32_t kind, float distance, float heading) {
    CarrierContext& c = *ctx;
    c.plan.primaryKind = kind;
    c.plan.hasTarget = 1;
    TargetDescriptor& d = c.plan.primary;
    d = TargetDescriptor{};
    d.distance = distance;
    d.heading = d.refHeading = heading;
    d.cell = 16;
    d.interval = FreeDirInterval{5, 14, 18};
    d.edgeDistance = d.sectorEdgeDistance = 2000.0f;
    c.plan.freeSpace = d;
    c.plan.target = {0.0f, 0.0f, carrier->Position()->z + distance};
  }

  AiPlayer* carrier = nullptr;
  std::unique_ptr<CarrierContext> ctx;
  AttackContext attack{};
  VirtualPad pad;
};

TEST_F(CarrierStates, KickPatternSteersUntilTheTouchIsDueThenBuildsPowerAndReleasesOnce) {
  CarrierContext& c = *ctx;
  CarrierKick k;
  k.runHeading = 0.1f;
  k.aimHeading = -0.2f;
  k.aimError = 0.01f;
  k.power = 0.3f;
  c.analysis.hasTouch = 1;
  c.analysis.touchTick = c.tick + 24;  // not yet due
  CARRIER_kickPattern(k, c, pad, 0, ACTIONCMD_PASS, 1, 0.01f, true, record);
  pad.Update(carrier);
  float h = 0.0f;
  ASSERT_TRUE(pad.GetStickDirection(&h));
  EXPECT_NEAR(h, 0.1f, 1e-6f);
  EXPECT_FALSE(pad.IsAnyButtonHeld());
  EXPECT_TRUE(g_calls.empty());

  c.analysis.touchTick = c.tick + 23;  // due
  std::vector<float> powers;
  for (int t = 0; t < 40 && !k.powerReached; ++t) {
    CARRIER_kickPattern(k, c, pad, 0, ACTIONCMD_PASS, 1, 0.01f, true, record);
    if (!g_calls.empty()) c.commandKind = ACTIONCMD_PASS;  // the press made the command live
    pad.Update(carrier);
    ASSERT_TRUE(pad.GetStickDirection(&h));
    EXPECT_NEAR(h, -0.19f, 1e-6f);
    powers.push_back(pad.Power());
  }
  ASSERT_TRUE(k.powerReached);
  ASSERT_GE(g_calls.size(), 2u);
  EXPECT_FALSE(g_calls[0].release);
  EXPECT_EQ(g_calls[0].power, 0.0f);  // a fresh press starts from nothing
  for (size_t i = 1; i + 1 < powers.size(); ++i) EXPECT_GT(powers[i], powers[i - 1]);
  // The tick the power passed what was wanted: no press, the release with that power.
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_TRUE(g_calls[1].release);
  EXPECT_GT(g_calls[1].power, 0.3f - pad.TapPower(0));
  EXPECT_LT(g_calls[1].power, 0.3f + pad.TapPower(0));
  EXPECT_FALSE(pad.IsAnyButtonHeld());
  // Nothing more once released.
  CARRIER_kickPattern(k, c, pad, 0, ACTIONCMD_PASS, 1, 0.01f, true, record);
  EXPECT_EQ(g_calls.size(), 2u);
}

// A kick released whose command then went (dropped when the carrier re-trapped the ball, or refused)
// leaves power reached set with no button held: as the pattern stood the behaviour asked for the
// command again every tick and never pressed, so it never released and never kicked.
TEST_F(CarrierStates, AReleasedKickThatWentNowhereBuildsItsPowerAgain) {
  CarrierContext& c = *ctx;
  Target(PLAN_PASS, 600.0f, 0.0f);
  c.analysis.hasTouch = 1;
  c.analysis.touchTick = c.tick + 10;
  PassState pass;
  LongBallState longBall;
  ShootState shoot;
  CrossState cross;
  struct Case {
    const char* name;
    CarrierState* state;
    CarrierKick* kick;
    int32_t command;
  } cases[] = {
      {"pass", &pass, &pass.kick, ACTIONCMD_PASS},
      {"long ball", &longBall, &longBall.kick, ACTIONCMD_LOB},
      {"shot", &shoot, &shoot.kick, ACTIONCMD_SHOT},
      {"high cross", &cross, &cross.kick, ACTIONCMD_CROSS},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    for (bool commandLive : {false, true}) {
      pad.Reset(carrier);
      ACTIONCMD_resetAll();
      k.state->Reset();
      k.kick->subKind = 0;
      k.kick->power = 0.4f;
      k.kick->powerReached = 1;  // released on an earlier tick
      c.commandKind = commandLive ? k.command : CARRIER_COMMAND_IDLE;
      c.kickQueued = 0;
      k.state->Update(c, pad);
      pad.Update(carrier);
      // Gone: the button is pressed again to build the power. Still live: it waits for the kick.
      EXPECT_EQ(pad.IsAnyButtonHeld(), !commandLive);
      EXPECT_EQ(k.kick->powerReached != 0, commandLive);
    }
  }
}

// The high crosses (commands 4 and 6) take their power from the button and arm only on the release, so
// the behaviour must hold the button and then release; the low and ground crosses arm at once. With the
// power counted as reached at the entry, the high crosses asked for their command every tick and were
// never released: the carrier stood over the ball until another behaviour took it.
TEST_F(CarrierStates, EveryCrossArmsItsCommandTheHighOnesAfterBuildingPower) {
  CarrierContext& c = *ctx;
  Target(PLAN_CROSS, 1400.0f, 0.2f);
  c.inputs.blockedPath = 1.0f;
  c.analysis.hasTouch = 1;
  c.analysis.touchTick = c.tick + 10;
  struct Case {
    const char* name;
    bool wideZone;
    float passWeight, distance;
    int32_t command;
    bool buildsPower;
  } cases[] = {
      {"early high cross from wide", true, 0.5f, 1400.0f, ACTIONCMD_CROSS + 2, true},
      {"high cross", false, 0.5f, 1400.0f, ACTIONCMD_CROSS, true},
      {"ground cross", false, 1.0f, 1000.0f, ACTIONCMD_CROSS + 4, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ACTIONCMD_resetAll();
    pad.Reset(carrier);
    c.currentState = CARRIER_STATE_NONE;
    c.commandKind = CARRIER_COMMAND_IDLE;
    c.kickQueued = 0;
    c.analysis.attackingZone = k.wideZone ? 0 : 1;
    c.analysis.wideAttackingZone = k.wideZone ? 1 : 0;
    c.inputs.passWeight = k.passWeight;
    c.plan.primary.distance = k.distance;
    CrossState cross;
    cross.Reset();
    ASSERT_TRUE(cross.Evaluate(c, pad, false));
    cross.Enter(c, pad);
    c.currentState = CARRIER_STATE_CROSS;
    ActionCommandSlot* slot = ActionCommandSlot::Get(carrier);
    bool held = false;
    for (int t = 0; t < 60 && !ActionCommandSlot::IsArmed(slot); ++t) {
      cross.Update(c, pad);
      pad.Update(carrier);
      held = held || pad.IsAnyButtonHeld();
      c.commandKind = slot->active ? slot->kind : CARRIER_COMMAND_IDLE;
      c.kickQueued = AiPlayer::IsKickQueued(carrier) ? 1 : 0;
    }
    EXPECT_TRUE(ActionCommandSlot::IsArmed(slot));
    EXPECT_EQ(slot->kind, k.command);
    EXPECT_EQ(held, k.buildsPower);
  }
}

// While a one-two waits for its pass or has the ball on its way to the partner, a carrier about to pass
// or play a long ball leaves the kick to the play and only says how the ball comes back: a pass at the
// runner, or a ball kicked into his path. Once no return is allowed he kicks for himself again. The
// behaviours used to move the play's phase instead (a pass jumped it to the run-on phase) and, reading
// fields that nothing wrote, never handed a kick over at all: the computer's one-twos were never
// returned.
TEST_F(CarrierStates, DuringAOneTwoThePassAndLongBallChooseTheReturnInsteadOfKicking) {
  CarrierContext& c = *ctx;
  c.analysis.hasTouch = 1;
  c.analysis.touchTick = c.tick + 10;
  PassState pass;
  LongBallState longBall;
  struct Case {
    const char* name;
    int32_t phase;
    uint8_t returnAllowed;
    bool longBall;
    int32_t handOverSubKind;  // the sub-kind that leaves the kick to the play; -1 kicks himself
    int32_t returnKind;       // after the update
  } cases[] = {
      {"pass, ball on its way to the partner", SETPLAY_TO_PARTNER, 1, false, 3, SETPLAY_RETURN_PASS},
      {"long ball, waiting for the pass", SETPLAY_WAIT_PASS, 1, true, 2, SETPLAY_RETURN_KICK},
      {"pass after the return", SETPLAY_RETURNED, 1, false, 3, SETPLAY_RETURN_NONE},
      {"pass, no return allowed", SETPLAY_RUN_ON, 0, false, -1, SETPLAY_RETURN_NONE},
      {"long ball, no play", SETPLAY_IDLE, 1, true, -1, SETPLAY_RETURN_NONE},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SetPlayState::Reset();
    SetPlayState& play = *SetPlayState::Instance();
    play.initiator = P(0, 7);
    play.phase = k.phase;
    play.returnAllowed = k.returnAllowed;
    play.returnKind = SETPLAY_RETURN_NONE;
    ACTIONCMD_resetAll();
    pad.Reset(carrier);
    c.commandKind = CARRIER_COMMAND_IDLE;
    c.kickQueued = 0;
    Target(PLAN_PASS, k.longBall ? 1400.0f : 600.0f, 0.0f);
    CarrierState& state = k.longBall ? static_cast<CarrierState&>(longBall) : pass;
    CarrierKick& kick = k.longBall ? longBall.kick : pass.kick;
    state.Reset();
    ASSERT_TRUE(state.Evaluate(c, pad, false));
    state.Enter(c, pad);
    state.Update(c, pad);
    const ActionCommandSlot* slot = ActionCommandSlot::Get(carrier);
    if (k.handOverSubKind >= 0) {
      EXPECT_EQ(kick.subKind, k.handOverSubKind);
      EXPECT_FALSE(slot && slot->active);  // no kick of his own
    } else {
      EXPECT_LT(kick.subKind, k.longBall ? 2 : 3);
    }
    EXPECT_EQ(play.returnKind, k.returnKind);
    EXPECT_EQ(play.phase, k.phase);
  }
  SetPlayState::Destroy();
}

TEST_F(CarrierStates, LobOnlyBeyond720WithTheKeeperOffHisLineByMoreThanHalfTheDistance) {
  CarrierContext& c = *ctx;
  const float ballZ = carrier->Position()->z;
  struct Case {
    float distance;
    bool keeper;
    float keeperZ;  // on the line from the ball to the goal's centre
    bool lob;
  } cases[] = {
      {1000.0f, true, ballZ + 300.0f, true},   // off his line, 0.3 of the way
      {700.0f, true, ballZ + 300.0f, false},   // too near for a lob
      {1000.0f, true, ballZ + 600.0f, false},  // 0.6 of the way: still near his line
      {1000.0f, true, ballZ + 60.0f, false},   // at the ball
      {1000.0f, true, ballZ - 300.0f, false},  // behind the ball
      {1000.0f, false, 0.0f, false},           // no keeper known
  };
  for (const Case& k : cases) {
    ShootState s;
    s.Reset();
    Target(PLAN_SHOOT, k.distance, 0.0f);
    c.plan.secondaryKind = PLAN_SHOOT;
    PosAnaPlayerInfo keeper{};
    keeper.player = P(1, 0);
    keeper.position = {0.0f, 0.0f, k.keeperZ};
    keeper.distance = std::fabs(k.keeperZ - ballZ);
    c.analysis.opposingKeeper = k.keeper ? &keeper : nullptr;
    ASSERT_TRUE(s.Evaluate(c, pad, false)) << k.distance;
    EXPECT_EQ(s.shotType, k.lob ? 1 : 0) << k.distance << " " << k.keeperZ;
    const float power = k.lob ? std::fmin(k.distance / 2592.0f + 0.1f, 0.75f) : std::fmin(k.distance / 1728.0f + 0.1f, 0.85f);
    EXPECT_FLOAT_EQ(s.kick.power, power);
    EXPECT_FLOAT_EQ(s.score, 1.0f);  // the secondary shot plan makes the score final
  }
  c.analysis.opposingKeeper = nullptr;
}

// The shot scores by the open window the decision chose. A shot plan outlives its decision; on a tick
// when blockers cover the whole mouth the decision chose none, and the shot must not then score as
// though the mouth were wide open.
TEST_F(CarrierStates, AShotScoresNothingWhenNoWindowOfTheMouthIsOpen) {
  CarrierContext& c = *ctx;
  PosAnaPlayerInfo wall{};
  wall.player = P(1, 4);
  struct Case {
    const char* what;
    uint8_t valid;
    int32_t window;  // the decision's choice, -1 for none
    float score;
  } cases[] = {
      {"an open window of 0.02 turn", 1, 1, 0.02f * 36.0f},
      {"the mouth covered", 1, -1, 0.0f},
      {"no windows in the own half", 0, -1, 1.0f},
  };
  for (const Case& k : cases) {
    ShootState s;
    s.Reset();
    Target(PLAN_SHOOT, 800.0f, 0.0f);
    c.plan.secondaryKind = PLAN_SHOOT;  // the score is the window's alone
    c.analysis.shots = ShotWindowAnalysis{};
    c.analysis.shots.valid = k.valid;
    c.analysis.shots.count = 2;
    c.analysis.shots.windows[0] = ShotWindow{0.0f, -0.01f, 0.01f, 0.02f, &wall, 500.0f};
    c.analysis.shots.windows[1] = ShotWindow{0.02f, 0.01f, 0.03f, 0.02f, nullptr, 0.0f};
    c.plan.shotWindow = k.window;
    ASSERT_TRUE(s.Evaluate(c, pad, false)) << k.what;
    EXPECT_NEAR(s.score, k.score, 1e-5f) << k.what;
  }
}

TEST_F(CarrierStates, CurlOnlyForATargetWideOfTheGoalsCentre) {
  CarrierContext& c = *ctx;
  struct Case {
    float x, curl;
  } cases[] = {{30.0f, 0.0f}, {-60.0f, 0.0f}, {150.0f, -0.0919453f}, {-150.0f, 0.0919453f}};
  for (const Case& k : cases) {
    ShootState s;
    s.Reset();
    Target(PLAN_SHOOT, 800.0f, 0.0f);
    c.plan.secondaryKind = PLAN_SHOOT;
    c.plan.target.x = k.x;
    ASSERT_TRUE(s.Evaluate(c, pad, false));
    EXPECT_NEAR(s.curl, k.curl, 1e-5f) << k.x;
  }
}

TEST_F(CarrierStates, AtTheLowestLevelEveryErrorIsThreeTimesLargerButCapped) {
  CarrierContext& c = *ctx;
  c.difficulty.shotSkill = 0.0f;  // a poor shooter's errors reach the caps
  ShootState shoot;
  PassState pass;
  LongBallState longBall;
  CrossState cross;
  struct Row {
    CarrierState* state;
    CarrierKick* kick;
    float aimCap, powerCap;
  } rows[] = {{&shoot, &shoot.kick, 0.05555556f, 0.3f},
              {&pass, &pass.kick, 0.02777778f, 0.1f},
              {&longBall, &longBall.kick, 0.02222222f, 0.1f},
              {&cross, &cross.kick, 0.01388889f, 0.1f}};
  // The generator's first draws after a small seed are small: stir it first.
  auto seedMixed = [](int seed) {
    SIMRAND_seed(seed * 7919);
    for (int i = 0; i < 16; ++i) SIMRAND_get();
  };
  for (const Row& r : rows) {
    int capped = 0;
    for (int seed = 1; seed <= 30; ++seed) {
      r.state->Reset();
      c.difficulty.level = 2;
      seedMixed(seed);
      r.state->Enter(c, pad);
      const float aim = r.kick->aimError, power = r.kick->powerError;
      c.difficulty.level = 0;
      seedMixed(seed);
      r.state->Enter(c, pad);
      EXPECT_FLOAT_EQ(r.kick->aimError, std::fmax(-r.aimCap, std::fmin(r.aimCap, 3.0f * aim))) << seed;
      EXPECT_FLOAT_EQ(r.kick->powerError, std::fmax(-r.powerCap, std::fmin(r.powerCap, 3.0f * power))) << seed;
      if (std::fabs(3.0f * aim) > r.aimCap) ++capped;
    }
    EXPECT_GT(capped, 0) << r.aimCap;
  }
}

TEST_F(CarrierStates, SkillShapedRandomStaysFiniteAtAPerfectSkill) {
  struct Case {
    float r, skill, value;
  } cases[] = {{0.0f, 0.5f, 0.0f},
               {0.5f, 0.5f, 0.1f * 0.5f / 0.55f},
               {1.0f, 0.5f, 1.0f},
               {0.99f, 1.0f, 0.099f},
               {1.0f, 1.0f, 0.1f}};
  for (const Case& k : cases) EXPECT_NEAR(CARRIER_skillShape(k.r, k.skill), k.value, 1e-6f) << k.r << " " << k.skill;
}

TEST_F(CarrierStates, FirstTouchOffersALowConstantScoreUnlessAHoldIsPlanned) {
  CarrierContext& c = *ctx;
  Target(PLAN_KEEP, 400.0f, 0.0f);
  carrier->actionState.state = ACTIONSTATE_TRAP;
  struct Case {
    uint8_t pending;
    int32_t phase, secondary;
    bool ok;
    float score;
  } cases[] = {{1, 3, PLAN_NONE, true, 0.3f},
               {1, 6, PLAN_NONE, true, 0.18f},
               {1, 7, PLAN_NONE, true, 0.18f},
               {1, 3, PLAN_HOLD, true, 1.0f},
               {0, 3, PLAN_NONE, false, 0.0f}};
  for (const Case& k : cases) {
    FirstTouchState s;
    s.Reset();
    c.firstTouchPending = k.pending;
    attack.phase = k.phase;
    c.plan.secondaryKind = k.secondary;
    EXPECT_EQ(s.Evaluate(c, pad, false), k.ok) << k.phase;
    EXPECT_FLOAT_EQ(s.score, k.score) << k.phase << " " << k.secondary;
  }
}

TEST_F(CarrierStates, ClearanceScoresOneOnlyInTheClearanceZone) {
  CarrierContext& c = *ctx;
  struct Case {
    int32_t primary, secondary;
    uint8_t zone;
    int32_t state;
    float score;
  } cases[] = {{PLAN_ADVANCE, PLAN_NONE, 1, ACTIONSTATE_DRIBBLE, 1.0f},
               {PLAN_KEEP, PLAN_ADVANCE, 1, ACTIONSTATE_TRAP, 1.0f},
               {PLAN_ADVANCE, PLAN_NONE, 0, ACTIONSTATE_DRIBBLE, 0.0f},
               {PLAN_PASS, PLAN_NONE, 1, ACTIONSTATE_DRIBBLE, 0.0f},
               {PLAN_ADVANCE, PLAN_NONE, 1, ACTIONSTATE_PLAY, 0.0f}};
  for (const Case& k : cases) {
    ClearState s;
    s.Reset();
    Target(k.primary, 900.0f, 0.1f);
    c.plan.secondaryKind = k.secondary;
    c.inputs.clearanceZone = k.zone;
    carrier->actionState.state = k.state;
    EXPECT_EQ(s.Evaluate(c, pad, false), k.score > 0.0f);
    EXPECT_FLOAT_EQ(s.score, k.score) << k.primary << " " << int(k.zone) << " " << k.state;
  }
  carrier->actionState.state = ACTIONSTATE_DRIBBLE;
}

TEST_F(CarrierStates, DribbleRunsFastIntoOpenSpaceOnlyWhenTheSprintIsAllowed) {
  CarrierContext& c = *ctx;
  Target(PLAN_KEEP, 600.0f, 0.0f);
  c.firstTouchPending = 0;
  c.inputs.dribbleAllowed = 1;
  for (uint8_t sprint : {1, 0}) {
    DribbleState s;
    s.Reset();
    c.inputs.sprintAllowed = sprint;
    ASSERT_TRUE(s.Evaluate(c, pad, false));
    EXPECT_FLOAT_EQ(s.score, 1.0f);  // a keep plan
    EXPECT_EQ(s.subMode, sprint ? 1 : 0);
    s.Enter(c, pad);
    s.Update(c, pad);
    pad.Update(carrier);
    EXPECT_EQ(pad.MoveFlag(), sprint == 1);
    EXPECT_EQ(VirtualPad::GetPadFlag(0), false);  // not the controller's pad
  }
  // The move flag lasts the tick it was set for.
  pad.Update(carrier);
  EXPECT_FALSE(pad.MoveFlag());
  c.firstTouchPending = 1;
  DribbleState s;
  EXPECT_FALSE(s.Evaluate(c, pad, false));
  EXPECT_EQ(s.score, 0.0f);
}

TEST_F(CarrierStates, WithoutAPlanTargetTheRunningBehavioursSteerTowardTheGoalNotByUnsetDescriptors) {
  CarrierContext& c = *ctx;
  // A cleared plan: its descriptors hold all-ones bytes until a decider commits a target.
  std::memset(static_cast<void*>(&c.plan.primary), 0xFF, sizeof c.plan.primary);
  std::memset(static_cast<void*>(&c.plan.freeSpace), 0xFF, sizeof c.plan.freeSpace);
  std::memset(static_cast<void*>(&c.plan.relay), 0xFF, sizeof c.plan.relay);
  c.plan.hasTarget = 0;
  c.plan.primaryKind = PLAN_KEEP;
  c.analysis.grid = POSANA_getEngineGrid();
  ASSERT_NE(c.analysis.grid, nullptr);
  c.analysis.opponentView = FREEDIR_opponentView(*c.analysis.grid, 0);
  c.analysis.ownView = 1 - c.analysis.opponentView;
  const float goal = AiPlayer::GetHeadingToAttackGoal(carrier);

  c.firstTouchPending = 0;
  DribbleState dribble;
  dribble.Reset();
  ASSERT_TRUE(dribble.Evaluate(c, pad, false));
  EXPECT_TRUE(std::isfinite(dribble.desiredHeading));
  EXPECT_LE(std::fabs(ANGLE_wrap(dribble.desiredHeading - goal)), 0.125f + 1e-4f);

  c.firstTouchPending = 1;
  FirstTouchState first;
  first.Reset();
  ASSERT_TRUE(first.Evaluate(c, pad, false));
  EXPECT_TRUE(std::isfinite(first.runHeading));
  EXPECT_LE(std::fabs(ANGLE_wrap(first.runHeading - goal)), 0.125f + 1e-4f);

  // The kicking behaviours need a target.
  c.plan.primaryKind = PLAN_PASS;
  PassState pass;
  pass.Reset();
  EXPECT_FALSE(pass.Evaluate(c, pad, false));
}

TEST_F(CarrierStates, SpecialMoveChanceIsDrawnOncePerHolderAndDepth) {
  Place(carrier, 0.0f, 2000.0f);
  EXPECT_NEAR(SpecialMoveChance::Depth(carrier), std::sqrt(4640.0f / 5280.0f), 1e-5f);
  SpecialMoveChance chance;
  SIMRAND_seed(3);
  const bool first = chance.Fires(carrier);
  const SimRandState drawn = SIMRAND_getState();
  auto unchanged = [&] {
    const SimRandState now = SIMRAND_getState();
    return std::memcmp(&now, &drawn, sizeof now) == 0;
  };
  // The same holder a little deeper: the kept answer, no draw.
  Place(carrier, 0.0f, 2200.0f);
  EXPECT_EQ(chance.Fires(carrier), first);
  EXPECT_TRUE(unchanged());
  // Depth moved by 0.1 or more (below 0.4 it counts as 0): drawn again.
  Place(carrier, 0.0f, -1000.0f);
  EXPECT_EQ(SpecialMoveChance::Depth(carrier), 0.0f);
  chance.Fires(carrier);
  EXPECT_FALSE(unchanged());
  // Another holder: drawn again.
  const SimRandState before = SIMRAND_getState();
  AiPlayer* other = P(0, 8);
  Place(other, 0.0f, -1000.0f);
  chance.Fires(other);
  const SimRandState after = SIMRAND_getState();
  EXPECT_NE(std::memcmp(&before, &after, sizeof after), 0);
}

TEST_F(CarrierStates, NearestOpponentAheadIsWithinAQuarterTurnOfTheFacing) {
  for (int i = 0; i < 11; ++i) Place(P(1, i), 1500.0f, -2000.0f);  // all far behind
  EXPECT_EQ(AiPlayer::FindNearestOpponentAhead(carrier), nullptr);
  Place(P(1, 3), 0.0f, 1100.0f);    // ahead, 300
  Place(P(1, 4), 0.0f, 700.0f);     // behind, 100
  Place(P(1, 5), 200.0f, 790.0f);   // just over a quarter turn off, the nearest of all
  Place(P(1, 6), 150.0f, 950.0f);   // ahead and to the side: 225 by the approximate measure
  EXPECT_EQ(AiPlayer::FindNearestOpponentAhead(carrier), P(1, 6));
  Place(P(1, 6), 1500.0f, -2000.0f);
  EXPECT_EQ(AiPlayer::FindNearestOpponentAhead(carrier), P(1, 3));
}

TEST_F(CarrierStates, ASkillMoveIsRefusedOnlyByAnOpponentCloseInTheWayToGoal) {
  // The test looks at the way to the attacked goal and nothing else: a kick on its way, a move already
  // planned or a shield does not refuse it (the dribble's timer and its fake shot deal with those).
  for (int i = 0; i < 11; ++i) Place(P(1, i), 1500.0f, -2000.0f);  // all far behind
  BallCarrierState* cs = CARRIER_state(carrier);
  struct Case {
    const char* what;
    float x, z;  // the nearest opponent
    uint8_t kickQueued, hasMove, shielding;
    bool allowed;
  } const cases[] = {
      {"free way", 1500.0f, -2000.0f, 0, 0, 0, true},
      {"80 in the way", 0.0f, 880.0f, 0, 0, 0, false},
      {"100 in the way", 0.0f, 900.0f, 0, 0, 0, true},
      {"80 off the way", 80.0f, 830.0f, 0, 0, 0, true},
      {"kick queued", 1500.0f, -2000.0f, 1, 0, 0, true},
      {"move planned", 1500.0f, -2000.0f, 0, 1, 0, true},
      {"shielding", 1500.0f, -2000.0f, 0, 0, 1, true},
      {"kick queued, 80 in the way", 0.0f, 880.0f, 1, 0, 0, false},
  };
  for (const Case& k : cases) {
    Place(P(1, 5), k.x, k.z);
    cs->kickQueued = k.kickQueued;
    cs->hasMove = k.hasMove;
    cs->shielding = k.shielding;
    EXPECT_EQ(AiPlayer::CanTrySkillMove(carrier), k.allowed) << k.what;
  }
  cs->kickQueued = cs->hasMove = cs->shielding = 0;
  carrier->actionState.state = ACTIONSTATE_PLAY;
  Place(P(1, 5), 1500.0f, -2000.0f);
  EXPECT_FALSE(AiPlayer::CanTrySkillMove(carrier)) << "not dribbling";
}

TEST_F(CarrierStates, TheSkillMoveOfADribblePlansTheDribblesTurn) {
  // The skill-move sub-mode starts the timer when it is not running: the turn 3 ticks ahead at the
  // facing; while it runs nothing is started again, and 20 ticks after it a new one starts.
  CarrierContext& c = *ctx;
  const BallCarrierState* cs = CARRIER_state(carrier);
  carrier->actor->heading = 0.2f;
  DribbleState s;
  s.Reset();
  s.special = 1;
  s.subMode = 5;
  s.weight = 1.0f;
  struct Step {
    int32_t tick, turnTick, attempts;
  };
  for (const Step& k : {Step{1000, 1003, 0}, Step{1003, 1003, 0}, Step{1010, 1003, 1}, Step{1024, 1027, 0}}) {
    g_aiEngine.matchTick = c.tick = k.tick;
    s.Update(c, pad);
    EXPECT_EQ(cs->turnTick, k.turnTick) << k.tick;
    EXPECT_EQ(cs->turnAttempts, k.attempts) << k.tick;
    EXPECT_TRUE(AiPlayer::IsSkillMoveDue(carrier) == AiPlayer::IsTurnScheduled(carrier)) << k.tick;
  }
  EXPECT_FLOAT_EQ(cs->turnFacing, 0.2f);
}

}  // namespace
