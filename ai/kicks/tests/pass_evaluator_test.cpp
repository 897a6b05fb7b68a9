// The pass evaluator on a fixed layout of two teams of eleven: the pass-type rows and their angle cost,
// the receiver tests and choice of the ground and through passes, the lane test, the final fill, and
// the targets of the ground pass and the lofted through ball.
#include "ai/kicks/passing/pass_evaluator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ai/actions/tests/two_teams_fixture.h"
#include "ai/kicks/passing/pass_types.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/players/controllers.h"
#include "match/tests/ball_fixture.h"

namespace {

class PassEval : public TwoTeams {
 protected:
  void SetUp() override {
    TwoTeams::SetUp();
    PassTypeTable::Init();
    // Everybody but the carrier out of the way: team-mates deep behind him, opponents deep in their half.
    for (int32_t t = 0; t < 2; ++t)
      for (int32_t i = 0; i < TEAM_PLAYERS; ++i) {
        AiPlayer* p = TEAM_getPlayer(t, i);
        if (p == me) continue;
        p->actor->position = {-1500.0f + 300.0f * static_cast<float>(i), 0.0f, t == 0 ? -2500.0f : 2550.0f};
        p->actor->heading = t == 0 ? 0.0f : 0.5f;
        p->actionState.state = ACTIONSTATE_PLAY;
      }
    g_ballSim.livePos = {0.0f, 0.0f, 0.0f};
    e = PassEvaluator::ForTeam(0);
    ASSERT_NE(e, nullptr);
  }
  void TearDown() override {
    PassEvaluator::Release(0);
    PassEvaluator::Release(1);
    PassTypeTable::Release();
    TwoTeams::TearDown();
  }
  // A player at (x, z) facing along the heading.
  static AiPlayer* At(int32_t team, int32_t i, float x, float z, float heading = 0.0f) {
    AiPlayer* p = TEAM_getPlayer(team, i);
    p->actor->position = {x, 0.0f, z};
    p->actor->heading = heading;
    return p;
  }
  static Vec3 Along(float d, float h) { return {MATH_sin(h) * d, 0.0f, MATH_cos(h) * d}; }
  AiPlayer* Choose(int32_t kind, float aim, float power = 0.5f) {
    e->Begin(kind, me, aim, power, 0);
    return e->ChooseReceiver(nullptr);
  }
  PassEvaluator* e = nullptr;
};

TEST_F(PassEval, AngleCostPerTurnTruncatesTheStoredWeightInEveryBuild) {
  // 0.7 as stored is 0.69999999: 69 x 48, not the 70 x 48 a rounding of the float product gives.
  EXPECT_EQ(PassEvaluator::AngleCostPerTurn(PassTypeTable::Row(1)->angleWeight), 3312);
  EXPECT_EQ(PassEvaluator::AngleCostPerTurn(PassTypeTable::Row(3)->angleWeight), 3312);
  EXPECT_EQ(PassEvaluator::AngleCostPerTurn(PassTypeTable::Row(2)->angleWeight), 2400);
  EXPECT_EQ(PassEvaluator::AngleCostPerTurn(PassTypeTable::Row(0)->angleWeight), 4800);
  EXPECT_EQ(PassEvaluator::AngleCostPerTurn(0.3f), 1440);
  // The table is there only between its build and its release.
  PassTypeTable::Release();
  EXPECT_EQ(PassTypeTable::Row(1), nullptr);
  PassTypeTable::Init();
  EXPECT_EQ(PassTypeTable::Row(18), nullptr);
  EXPECT_EQ(PassTypeTable::Row(-1), nullptr);
}

TEST_F(PassEval, RowWindowsRejectTheMinimumAndKeepTheirCone) {
  e->Begin(PASS_GROUND, me, 0.0f, 0.5f, 0);
  struct Case {
    int32_t row;
    float distance, offAim;
    bool accepted;
  } cases[] = {
      {1, 288.0f, 0.0f, false},                  // exactly the minimum
      {1, 289.0f, 0.0f, true},
      {15, 1.0f, 0.0f, true},                    // a minimum of 0 takes any positive distance
      {0, 3000.0f, 0.33f, true},                 // row 0: within 3200 x range factor and 120 degrees
      {0, 3000.0f, 0.34f, false},
      {0, 3190.0f, 0.0f, true},
      {0, 3200.0f * 1.5f, 0.0f, false},
  };
  for (const Case& c : cases) {
    e->SelectPassType(c.row);
    ReceiverSlot s{};
    s.distanceNow = c.distance;
    s.headingNow = c.offAim;
    EXPECT_EQ(e->TestReceiver(&s, 0, 0), c.accepted) << "row " << c.row << " at " << c.distance;
  }
  // A partner behind the carrier is never a ground-pass receiver, even the only one in reach.
  At(0, 7, 0.0f, -400.0f);
  EXPECT_EQ(Choose(PASS_GROUND, 0.0f), nullptr);
}

TEST_F(PassEval, TheLowestCostWinsAndEqualCostsKeepTheEarlierSlot) {
  // Two team-mates on the very same spot: the same cost, and the earlier slot takes it.
  At(0, 3, 0.0f, 600.0f);
  At(0, 9, 0.0f, 600.0f);
  EXPECT_EQ(Choose(PASS_GROUND, 0.0f), TEAM_getPlayer(0, 3));
  EXPECT_EQ(e->chosenSlot, 3);
  // One of them a little off the aim costs more.
  At(0, 3, 60.0f, 600.0f);
  EXPECT_EQ(Choose(PASS_GROUND, 0.0f), TEAM_getPlayer(0, 9));
  // A team-mate winded, trapping or in the wall is never chosen; a fallen one only near his feet.
  for (int32_t state : {ACTIONSTATE_WINDED, ACTIONSTATE_TRAP, ACTIONSTATE_TACKLE, ACTIONSTATE_WALL}) {
    TEAM_getPlayer(0, 9)->actionState.state = state;
    EXPECT_EQ(Choose(PASS_GROUND, 0.0f), TEAM_getPlayer(0, 3)) << state;
  }
}

TEST_F(PassEval, BackToTheKeeperOnlyAlongAFreeLane) {
  // Facing his own goal; the keeper 35 degrees off the aim, 1200 away: outside rows 1 to 3, inside 16.
  me->actor->heading = 0.5f;
  const float h = 0.5f + 35.0f / 360.0f;
  AiPlayer* keeper = At(0, 0, 1200.0f * MATH_sin(h), 1200.0f * MATH_cos(h));
  EXPECT_EQ(Choose(PASS_GROUND, 0.5f), keeper);
  EXPECT_EQ(e->selectedRow, 16);
  EXPECT_EQ(Choose(PASS_GROUND_DIRECT, 0.5f), nullptr);
  At(1, 9, 600.0f * MATH_sin(h), 600.0f * MATH_cos(h));  // an opponent in the lane
  EXPECT_EQ(Choose(PASS_GROUND, 0.5f), nullptr);
}

TEST_F(PassEval, AHighBallNarrowsTheConesAndSkipsTheLongWindow) {
  AiPlayer* far = At(0, 8, 0.0f, 1500.0f);  // only the long window reaches him
  EXPECT_EQ(Choose(PASS_GROUND, 0.0f), far);
  g_ballSim.livePos.y = 40.0f;
  EXPECT_EQ(Choose(PASS_GROUND, 0.0f), nullptr);
  EXPECT_EQ(e->highBall, 1);
  EXPECT_FLOAT_EQ(e->angleFactor, 0.75f);
  // 25 degrees off the aim, 600 away, is inside row 1's cone on the ground, outside it for a high ball.
  ReceiverSlot wide{};
  wide.distanceNow = 600.0f;
  wide.headingNow = 25.0f / 360.0f;
  e->SelectPassType(1);
  EXPECT_FALSE(e->TestReceiver(&wide, 0, 0));
  g_ballSim.livePos.y = 0.0f;
  e->Begin(PASS_GROUND, me, 0.0f, 0.5f, 0);
  e->SelectPassType(1);
  EXPECT_TRUE(e->TestReceiver(&wide, 0, 0));
  EXPECT_FALSE(e->TestReceiver(&wide, 0, -1)) << "only the side asked for";
}

TEST_F(PassEval, LaneScan) {
  e->Begin(PASS_GROUND, me, 0.0f, 0.5f, 0);
  const Vec3 from{0.0f, 0.0f, 0.0f};
  At(1, 4, 0.0f, 120.0f);
  const Vec3 near{0.0f, 0.0f, 190.0f}, far{0.0f, 0.0f, 900.0f};
  EXPECT_FALSE(e->ScanLane(&from, &near, nullptr, nullptr, nullptr, true, true)) << "a lane within 192 is clear";
  At(1, 4, 40.0f, 500.0f);
  EXPECT_TRUE(e->ScanLane(&from, &far, nullptr, nullptr, nullptr, true, true));
  EXPECT_FALSE(e->ScanLane(&from, &far, TEAM_getPlayer(1, 4), nullptr, nullptr, true, true));
  // A team-mate blocks only a scan of both sides.
  At(1, 4, 1500.0f, 2550.0f);
  At(0, 4, 40.0f, 500.0f);
  EXPECT_FALSE(e->ScanLane(&from, &far, nullptr, nullptr, nullptr, true, true));
  EXPECT_TRUE(e->ScanLane(&from, &far, nullptr, nullptr, nullptr, true, false));
  // Measuring mode walks past the hit to the end of the lane.
  Vec3 last{};
  float radius = 0.0f;
  EXPECT_FALSE(e->ScanLane(&from, &far, nullptr, &last, &radius, false, false));
  EXPECT_GT(last.z, 700.0f);
  EXPECT_GT(radius, 96.0f);
}

TEST_F(PassEval, ThroughBallConeNarrowsWithEachTeamMateOnTheAttacksSideBeforeHim) {
  // Aim a little right of straight up the pitch: team-mates left of the aim stand on the attack's side,
  // and each of them halves the cone for himself and every slot after him. Two wide team-mates there
  // (outside even a once-halved cone) and a runner 0.04 turn left of the aim, inside the cone halved
  // once but not inside an eighth of it: he is the through ball's man only when he comes before them.
  const float aim = 0.05f;
  struct Case {
    const char* name;
    int32_t runner, wideA, wideB;
    bool chosen;
  } cases[] = {
      {"wide team-mates first in side order", 9, 2, 3, false},
      {"runner first in side order", 2, 9, 10, true},
  };
  for (const Case& c : cases) {
    At(0, c.wideA, 800.0f * MATH_sin(-0.12f), 800.0f * MATH_cos(-0.12f));
    At(0, c.wideB, 820.0f * MATH_sin(-0.12f), 820.0f * MATH_cos(-0.12f));
    AiPlayer* runner = At(0, c.runner, 700.0f * MATH_sin(0.01f), 700.0f * MATH_cos(0.01f));
    EXPECT_EQ(Choose(PASS_THROUGH, aim), c.chosen ? runner : nullptr) << c.name;
    for (int32_t i : {c.runner, c.wideA, c.wideB}) At(0, i, -1500.0f + 300.0f * static_cast<float>(i), -2500.0f);
  }
}

TEST_F(PassEval, TheFinalFillIsForAHumansKickOnce) {
  e->Begin(PASS_LOB, me, 0.0f, 0.5f, 0);
  e->ChooseReceiver(nullptr);
  const Vec3 target{0.0f, 0.0f, 600.0f};
  int32_t ticks = 40;
  float curl = 0.0f, spin = 0.0f;
  e->FinishKick(&target, &ticks, &curl, &spin, 0);
  EXPECT_EQ(spin, 0.0f) << "a computer carrier's kick is left alone";
  EXPECT_EQ(e->kickPending, 1);
  HumanController pad{};
  me->controller = &pad;
  e->FinishKick(&target, &ticks, &curl, &spin, 0);
  EXPECT_FLOAT_EQ(spin, 1.0f) << "a lob without a receiver: long balls x 0.3 + 1";
  spin = 0.0f;
  e->FinishKick(&target, &ticks, &curl, &spin, 0);
  EXPECT_EQ(spin, 0.0f) << "once per evaluation";
  me->controller = nullptr;
}

TEST_F(PassEval, GroundPassWithoutAReceiverAndTheStepsToThePitch) {
  Vec3 target{9999.0f, 0.0f, 9999.0f};
  int32_t ticks = 0;
  e->Begin(PASS_GROUND, me, 0.0f, 0.5f, 0);
  ASSERT_EQ(e->ChooseReceiver(nullptr), nullptr);
  e->ComputeTarget(&target, &ticks, nullptr, 0.0f, 0);
  EXPECT_NEAR(target.x, 0.0f, 0.01f);
  EXPECT_NEAR(target.z, 480.0f, 0.01f);
  EXPECT_GT(ticks, 0);
  // A target 100 away ends on the last 48-unit step before it; one within 48 stays.
  Vec3 out{};
  const Vec3 hundred{0.0f, 0.0f, 100.0f}, close{0.0f, 0.0f, 30.0f};
  e->KeepOnPitch(&e->kickPoint, &hundred, &out);
  EXPECT_NEAR(out.z, 192.0f, 0.01f) << "then the cone clamp takes a short target out to 192";
  e->kind = PASS_THROUGH_SETPLAY;  // without the cone clamp
  e->KeepOnPitch(&e->kickPoint, &hundred, &out);
  EXPECT_NEAR(out.z, 96.0f, 0.01f);
  e->KeepOnPitch(&e->kickPoint, &close, &out);
  EXPECT_NEAR(out.z, 30.0f, 0.01f);
  // Aimed over the touch line from near it: the last step on the pitch.
  me->actor->position = {1500.0f, 0.0f, 0.0f};
  g_ballSim.livePos = me->actor->position;
  e->Begin(PASS_GROUND, me, 0.25f, 0.5f, 0);
  e->ChooseReceiver(nullptr);
  e->ComputeTarget(&target, &ticks, nullptr, 0.25f, 0);
  EXPECT_LE(target.x, g_fieldGeometry.halfWidth);
  EXPECT_GT(target.x, g_fieldGeometry.halfWidth - 96.0f);
  // A kind outside 1..14 leaves the target as it was.
  e->Begin(15, me, 0.0f, 0.5f, 0);
  target = {1.0f, 2.0f, 3.0f};
  ticks = 7;
  e->ComputeTarget(&target, &ticks, nullptr, 0.0f, 0);
  EXPECT_EQ(target.z, 3.0f);
  EXPECT_EQ(ticks, 7);
}

// A receiver standing just off a square aim, his side flag clear, is led into the space ahead of him
// (delivery mode 3), straight up the pitch, by an open-play pass and a free kick's pass alike.
// Standing, the far end of his lead range (64) is the nearer one: the longest free length is the near
// end, 1.5 x 64.
TEST_F(PassEval, AStandingReceiverOffTheAimIsLedTheLongestFreeLength) {
  const float aim = 0.25f, off = 0.055f;
  for (int32_t kind : {PASS_GROUND, PASS_FREEKICK}) {
    At(0, 6, 0.0f, 0.0f, aim);
    AiPlayer* mate = At(0, 9, 600.0f * MATH_sin(aim + off), 600.0f * MATH_cos(aim + off));
    g_ballSim.livePos = *me->Position();
    e->Begin(kind, me, aim, 0.5f, 0);
    ASSERT_EQ(e->ChooseReceiver(nullptr), mate) << kind;
    Vec3 target{};
    int32_t ticks = 0;
    e->ComputeTarget(&target, &ticks, nullptr, aim, 0);
    EXPECT_EQ(e->deliveryMode, 3) << kind;
    // The target is the lead point brought back to a 48-unit step on the line from the kick point; that
    // line crosses his run straight up the pitch at the lead point.
    const Vec3 R = *mate->Position();
    const float h = ANGLE_headingXZ(me->Position(), &target);
    const float lead = (R.x - me->Position()->x) * MATH_cos(h) / MATH_sin(h) + me->Position()->z - R.z;
    EXPECT_NEAR(lead, 1.5f * 64.0f, 1.0f) << kind;
  }
}

TEST_F(PassEval, LoftedThroughBallLiesBetween720And1920) {
  for (float z : {500.0f, 900.0f, 1400.0f, 2200.0f}) {
    At(0, 9, 100.0f, z);
    e->Begin(PASS_LOFTED_THROUGH, me, 0.0f, 0.5f, 0);
    AiPlayer* fallback = nullptr;
    e->ChooseReceiver(&fallback);
    Vec3 target{};
    int32_t ticks = 0;
    e->ComputeTarget(&target, &ticks, nullptr, 0.0f, 0);
    const float d = std::sqrt(MATH_distSqXZ(&e->kickPoint, &target));
    EXPECT_GE(d, 720.0f - 0.5f) << z;
    EXPECT_LE(d, 1920.0f + 0.5f) << z;
    EXPECT_GT(ticks, 0) << z;
  }
}

TEST_F(PassEval, AStarPassersThroughBallIsNotScattered) {
  At(0, 9, 150.0f, 900.0f);
  // The through ball's target under two seeds of the match's generator.
  auto targetUnder = [&](uint32_t seed) {
    SIMRAND_seed(seed);
    e->Begin(PASS_THROUGH, me, 0.0f, 0.5f, 0);
    e->ChooseReceiver(nullptr);
    Vec3 t{};
    int32_t ticks = 0;
    e->ComputeTarget(&t, &ticks, nullptr, 0.0f, 0);
    return t;
  };
  ASSERT_EQ((e->Begin(PASS_THROUGH, me, 0.0f, 0.5f, 0), e->ChooseReceiver(nullptr)), TEAM_getPlayer(0, 9));
  const Vec3 a = targetUnder(3), b = targetUnder(40000);
  EXPECT_GT(std::fabs(a.x - b.x) + std::fabs(a.z - b.z), 1.0f);
  me->Entry()->flags |= 0x10;
  const Vec3 c = targetUnder(3), d = targetUnder(40000);
  EXPECT_EQ(c.x, d.x);
  EXPECT_EQ(c.z, d.z);
  me->Entry()->flags &= ~0x10;
}

// The same play at the other end of the pitch: every player, the ball and the aim turned half a turn
// about the centre spot, the sides' ends swapped. Receiver, target and flight time must turn with it,
// whichever end a side attacks (the attack sign, the final zone, the penalty area, the side flag of the
// delivery, the scatter of a through ball).
TEST_F(PassEval, EveryReceiverKindPlaysTheSameTowardEitherEnd) {
  struct Spot {
    int32_t team, index;
    float x, z;
  };
  struct Case {
    const char* name;
    float x, z, aim;  // the carrier and his aim, attacking +z
    std::vector<Spot> spots;
  } cases[] = {
      {"midfield", 200.0f, -400.0f, 0.0f, {{0, 9, 350.0f, 500.0f}, {0, 8, -600.0f, 300.0f}, {0, 7, 900.0f, -200.0f},
                                            {1, 4, 100.0f, 900.0f}, {1, 5, -300.0f, 700.0f}}},
      {"final zone", 300.0f, 1700.0f, 0.0f, {{0, 9, -200.0f, 2150.0f}, {0, 8, 700.0f, 2000.0f}, {0, 7, 900.0f, 1300.0f},
                                               {1, 3, 40.0f, 2350.0f}, {1, 4, 450.0f, 2250.0f}}},
      {"own half", -500.0f, -1500.0f, 0.0f, {{0, 10, -300.0f, 150.0f}, {0, 9, 420.0f, -700.0f},
                                               {0, 5, -1100.0f, -1250.0f}, {1, 6, -180.0f, -220.0f}}},
      // Pressed, facing his own goal: the keeper's window, a pressing opponent.
      {"pressed back", 300.0f, -1200.0f, 0.5f, {{0, 0, 250.0f, -2300.0f}, {0, 3, -700.0f, -1800.0f},
                                                  {1, 8, 380.0f, -1080.0f}, {1, 9, 900.0f, -1500.0f}}},
      {"touch line", 1500.0f, 200.0f, 0.0f, {{0, 9, 1600.0f, 900.0f}, {0, 8, 900.0f, 600.0f},
                                               {1, 7, 1400.0f, 520.0f}}},
  };
  // The ball's flight tables under the sample's speed limits, so that the flight times are the game's.
  matchtest::ScopedTunables keys{{"REBUILD_BALL_TABLES", 1}};
  balltest::SetBallTunables(keys);
  keys.SetFloat("MAX_BALL_VELOCITY_XZ", 32.0f);
  keys.SetFloat("MAX_BALL_VELOCITY_Y", 20.0f);
  ASSERT_TRUE(BALL_calculateTables());
  struct Result {
    int32_t slot;
    Vec3 target;
    int32_t ticks;
  };
  // Plays the case with the carrier's side attacking +z (turned = false) or -z (turned = true).
  auto play = [&](const Case& c, int32_t kind, float aim, bool turned) {
    const float k = turned ? -1.0f : 1.0f;
    TEAM_get(0)->side = turned ? 1 : 0;
    TEAM_get(1)->side = turned ? 0 : 1;
    for (int32_t t = 0; t < 2; ++t)
      for (int32_t i = 0; i < TEAM_PLAYERS; ++i)
        At(t, i, k * (-1500.0f + 300.0f * static_cast<float>(i)), k * (t == 0 ? -2500.0f : 2550.0f),
           ANGLE_wrap((t == 0 ? 0.0f : 0.5f) + (turned ? 0.5f : 0.0f)));
    for (const Spot& s : c.spots) At(s.team, s.index, k * s.x, k * s.z, turned ? 0.5f : 0.0f);
    At(0, 6, k * c.x, k * c.z, ANGLE_wrap(aim + (turned ? 0.5f : 0.0f)));
    g_ballSim.livePos = *me->Position();
    SIMRAND_seed(11);
    e->Begin(kind, me, ANGLE_wrap(aim + (turned ? 0.5f : 0.0f)), 0.5f, 0);
    e->ChooseReceiver(nullptr);
    Result r{e->chosenSlot, {}, 0};
    e->ComputeTarget(&r.target, &r.ticks, nullptr, ANGLE_wrap(aim + (turned ? 0.5f : 0.0f)), 0);
    r.target = {k * r.target.x, r.target.y, k * r.target.z};
    return r;
  };
  for (const Case& c : cases)
    for (int32_t kind : {PASS_GROUND, PASS_GROUND_DIRECT, PASS_THROUGH, PASS_LOFTED_THROUGH, PASS_FREEKICK})
      for (float aim : {0.0f, 0.06f, -0.09f}) {
        const Result a = play(c, kind, c.aim + aim, false), b = play(c, kind, c.aim + aim, true);
        EXPECT_EQ(a.slot, b.slot) << c.name << " kind " << kind << " aim " << aim;
        EXPECT_NEAR(a.target.x, b.target.x, 2.0f) << c.name << " kind " << kind << " aim " << aim;
        EXPECT_NEAR(a.target.z, b.target.z, 2.0f) << c.name << " kind " << kind << " aim " << aim;
        EXPECT_NEAR(a.ticks, b.ticks, 1) << c.name << " kind " << kind << " aim " << aim;
      }
}

TEST_F(PassEval, OneEvaluatorPerSideUntilItIsReleased) {
  EXPECT_EQ(PassEvaluator::ForTeam(0), e);
  PassEvaluator* other = PassEvaluator::ForTeam(1);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, e);
  EXPECT_EQ(PassEvaluator::ForTeam(2), nullptr);
  PassEvaluator::SetAim(1, 0.2f, 0.7f);
  EXPECT_FLOAT_EQ(other->aim, 0.2f);
  PassEvaluator::Release(1);
  EXPECT_NE(PassEvaluator::ForTeam(1), nullptr);
}

}  // namespace
