// The positional analysis grid and the situation analysis.
#include <bit>
#include <cmath>

#include "match/analysis/analysis.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/maths.h"
#include "match/analysis/posana.h"
#include "match/determinism/random.h"
#include "match/tests/rules_fixture.h"

namespace {

using rulestest::Place;
using rulestest::Player;

class Grid : public rulestest::RulesTest {
 protected:
  void SetUp() override {
    RulesTest::SetUp();
    ASSERT_TRUE(grid_.Init(POSANA_getPlayerPos, 32, 0.2f, 0.005f, "PA", 144.0f));
  }
  void TearDown() override {
    grid_.Free();
    RulesTest::TearDown();
  }
  // Team 0 is the grid's side with only its owner (index 0) at the centre; team 1 has count players.
  void Teams(int count) {
    TEAM_get(0)->playerCount = 1;
    TEAM_get(1)->playerCount = count;
    Place(0, 0, 0.0f, 0.0f);
  }
  int Covered(int from, int to) const {
    int n = 0;
    for (int i = 0; i < grid_.dirCount; ++i) n += grid_.bins[i].count > 0 && i >= from && i <= to;
    return n;
  }
  PosAnaGrid grid_;
};

TEST_F(Grid, NearPlayersCoverMoreBinsAndEmptyBinsSeeThePitchEdge) {
  Teams(3);
  Place(1, 0, 0.0f, 0.0f);      // at the centre: bin 16, five bins
  Place(1, 1, 1280.0f, 0.0f);   // heading 0.25: bin 24, three bins
  Place(1, 2, -3000.0f, 0.0f);  // heading -0.25: bin 8, one bin
  const Vec3 centre{0.0f, 0.0f, 0.0f};
  grid_.Update(&centre, 0.0f, 0, 0, Player(0, 0));
  EXPECT_EQ(Covered(14, 18), 5);
  EXPECT_EQ(Covered(23, 25), 3);
  EXPECT_EQ(Covered(8, 8), 1);
  EXPECT_EQ(Covered(0, 31), 9);
  EXPECT_EQ(grid_.bins[24].state, 1);
  EXPECT_EQ(grid_.bins[24].nearestIdx, 1);
  EXPECT_EQ(grid_.nearestOpponent, 0);
  // Bin 0 looks backwards, along -z: the goal line widened by the margin, in all three fields.
  const AI::POSANA::DirInfo& empty = grid_.bins[0];
  EXPECT_EQ(empty.state, 0);
  const float edge = FIELD_distanceToBoundary(&centre, -0.5f, 144.0f, 144.0f);
  EXPECT_FLOAT_EQ(empty.nearestDist, edge);
  EXPECT_FLOAT_EQ(empty.nearestOtherDist, edge);
  EXPECT_FLOAT_EQ(empty.nearestOwnDist, edge);
  EXPECT_GT(edge, g_fieldGeometry.halfLength);

  EXPECT_EQ(grid_.GetBinOfHeading(0.25f), 24);
  EXPECT_FLOAT_EQ(grid_.GetBinAngle(16), 0.0f);
  EXPECT_EQ(grid_.PlayersWithin(nullptr, 1, 1500.0f), 2);
  int32_t in[11];
  ASSERT_EQ(grid_.PlayersInSector(in, 1, 30, 10, 9000.0f), 1);  // wraps through bin 0
  EXPECT_EQ(in[0], 2);
}

// Angles off the ring come back round it: on the ring, a turn or more above and below, at the ring's
// ends and at the turn's ends (where one step more needs the full remainder).
TEST_F(Grid, AnglesOffTheRingWrapOntoIt) {
  struct Case {
    float angle;
    int32_t bin;
  };
  const Case cases[] = {{0.0f, 16},       {0.484375f, 0},    {1.46875f, 31}, {1.5f, 0},       {-0.5f, 0},
                        {-0.5625f, 31},   {-1.5f, 1},        {-1.515625f, 0}, {-1.5625f, 31}, {5.0f, 16},
                        {-7.3125f, 7}};
  for (const Case& c : cases) EXPECT_EQ(grid_.GetBinOfAngle(c.angle), c.bin) << c.angle;
}

// The empty bins' edge distances are kept between updates from the same point; after every update each
// empty bin must hold, bit for bit, the distance from where the grid stands now: the same point again, a
// bin a player has just left, a moved centre, a turned base heading, another pitch size, another margin.
TEST_F(Grid, EmptyBinsSeeTheEdgeFromWhereTheGridStandsNow) {
  Teams(1);
  const FieldGeometry pitch = g_fieldGeometry;
  struct Step {
    float x, z, heading, opponentX, halfLength, margin;
  } steps[] = {
      {0.0f, 0.0f, 0.0f, 3000.0f, pitch.halfLength, 144.0f},
      {0.0f, 0.0f, 0.0f, 3000.0f, pitch.halfLength, 144.0f},    // asked again
      {0.0f, 0.0f, 0.0f, -3000.0f, pitch.halfLength, 144.0f},   // bin 24 empty again, bin 8 taken
      {400.0f, -900.0f, 0.0f, -3000.0f, pitch.halfLength, 144.0f},
      {400.0f, -900.0f, 0.3f, -3000.0f, pitch.halfLength, 144.0f},
      {400.0f, -900.0f, 0.3f, -3000.0f, pitch.halfLength - 500.0f, 144.0f},
      {400.0f, -900.0f, 0.3f, -3000.0f, pitch.halfLength - 500.0f, 60.0f},
      {400.0f, -900.0f, 0.3f, -3000.0f, pitch.halfLength - 500.0f, 60.0f},
  };
  float margin = 144.0f;
  for (const Step& s : steps) {
    if (s.margin != margin) {
      ASSERT_TRUE(grid_.Init(POSANA_getPlayerPos, 32, 0.2f, 0.005f, "PA", s.margin));
      margin = s.margin;
    }
    g_fieldGeometry.halfLength = s.halfLength;
    Place(0, 0, s.x, s.z);
    Place(1, 0, s.x + s.opponentX, s.z);
    const Vec3 centre{s.x, 0.0f, s.z};
    grid_.Update(&centre, s.heading, 0, 0, Player(0, 0));
    int empty = 0;
    for (int32_t i = 0; i < grid_.dirCount; ++i) {
      const AI::POSANA::DirInfo& b = grid_.bins[i];
      if (b.state != 0) continue;
      ++empty;
      const float edge = FIELD_distanceToBoundary(&centre, s.heading - 0.5f + static_cast<float>(i) * grid_.binStep,
                                                  margin, margin);
      EXPECT_EQ(std::bit_cast<uint32_t>(b.nearestDist), std::bit_cast<uint32_t>(edge)) << "bin " << i << " at " << s.x;
      EXPECT_EQ(b.nearestOtherDist, b.nearestDist);
    }
    EXPECT_GT(empty, 20);
  }
  g_fieldGeometry = pitch;
  // A near player straight behind covers four bins round the ring's seam: 30, 31, 0 and 1.
  Place(0, 0, 0.0f, 0.0f);
  Place(1, 0, 0.0f, -100.0f);
  const Vec3 centre{0.0f, 0.0f, 0.0f};
  grid_.Update(&centre, 0.0f, 0, 0, Player(0, 0));
  EXPECT_EQ(Covered(0, 1) + Covered(30, 31), 4);
  EXPECT_EQ(Covered(0, 31), 4);
}

TEST_F(Grid, ABinIsContestedOnlyWhenTheLaterPlayerIsOfTheOtherSide) {
  struct Case {
    float mateZ, opponentZ;
    int32_t state;
  } cases[] = {
      {100.0f, 200.0f, 3},  // the opponent, processed later, comes within 144 of the mate
      {200.0f, 100.0f, 1},  // the opponent is simply nearer
      {100.0f, 400.0f, 2},  // too far apart to contest
  };
  for (const Case& c : cases) {
    TEAM_get(0)->playerCount = 2;
    TEAM_get(1)->playerCount = 1;
    Place(0, 0, 0.0f, 0.0f);
    Place(0, 1, 0.0f, c.mateZ);
    Place(1, 0, 0.0f, c.opponentZ);
    const Vec3 centre{0.0f, 0.0f, 0.0f};
    grid_.Update(&centre, 0.0f, 0, 0, Player(0, 0));
    EXPECT_EQ(grid_.bins[16].state, c.state) << c.mateZ << " " << c.opponentZ;
  }
}

TEST_F(Grid, OpenSpansStopAtClosedBins) {
  Teams(1);
  Place(1, 0, 0.0f, 100.0f);  // bins 14..17 closed at 100
  const Vec3 centre{0.0f, 0.0f, 0.0f};
  grid_.Update(&centre, 0.0f, 0, 0, Player(0, 0));
  int32_t left = -1, right = -1;
  EXPECT_EQ(grid_.OpenSpanOther(16, 150.0f, &left, &right), 0);
  EXPECT_EQ(left, 16);
  EXPECT_EQ(right, 16);
  EXPECT_EQ(grid_.OpenSpanOther(0, 150.0f, &left, &right), 28);
  EXPECT_EQ(left, 18);
  EXPECT_EQ(right, 13);
  float other = 0.0f, own = 0.0f;
  grid_.Evaluate(&other, &own);
  EXPECT_GT(other, 0.0f);
  EXPECT_EQ(own, 0.0f);
}

// ---------------------------------------------------------------------------------------------------
// Situation analysis

int32_t g_touchTick = -1;

class Analysis : public rulestest::RulesTest {
 protected:
  void SetUp() override {
    RulesTest::SetUp();
    // A touch scheduled now: the ball ahead is the live ball.
    aidouble::Ai().scheduledTouch = [](AiPlayer**, int32_t* tick, Vec3*) {
      if (tick) *tick = g_touchTick;
      return g_touchTick >= 0;
    };
    SITUATION_reset();
  }
  void TearDown() override {
    RulesTest::TearDown();
  }
};

TEST_F(Analysis, BallAheadIsWorkedOutOncePerTick) {
  g_aiEngine.matchTick = g_touchTick = 5;
  g_ballSim.livePos = {10.0f, 0.0f, 20.0f};
  EXPECT_FLOAT_EQ(SITUATION_getBallAhead()->x, 10.0f);
  g_ballSim.livePos = {30.0f, 0.0f, 20.0f};
  EXPECT_FLOAT_EQ(SITUATION_getBallAhead()->x, 10.0f);
  g_aiEngine.matchTick = g_touchTick = 6;
  EXPECT_FLOAT_EQ(SITUATION_getBallAhead()->x, 30.0f);
}

TEST_F(Analysis, AttackingRangeNeedsTheOtherHalfAndTheGuardDistance) {
  TEAM_get(0)->ownGoalGuardDistance = TEAM_get(1)->ownGoalGuardDistance = 3000.0f;
  Place(1, 9, 0.0f, 0.0f);  // side 1 owns the +z half, so the halfway line is his own
  EXPECT_FALSE(AiPlayer::IsInAttackingRange(Player(1, 9), nullptr));
  Place(0, 9, 50.0f, 0.0f);
  Vec3 offset{7.0f, 0.0f, 0.0f};
  EXPECT_TRUE(AiPlayer::IsInAttackingRange(Player(0, 9), &offset));
  EXPECT_FLOAT_EQ(offset.x, 7.0f);
  EXPECT_FLOAT_EQ(offset.y, -50.0f);
  EXPECT_FLOAT_EQ(offset.z, g_fieldGeometry.halfLength);
  g_ballSim.holder = Player(1, 2);  // somebody else has the ball
  EXPECT_FALSE(AiPlayer::IsInAttackingRange(Player(0, 9), nullptr));
  g_ballSim.holder = nullptr;
  TEAM_get(1)->ownGoalGuardDistance = 1000.0f;
  EXPECT_FALSE(AiPlayer::IsInAttackingRange(Player(0, 9), nullptr));
}

TEST_F(Analysis, TheLastDefenderTestWantsHimLevelWithTheLastDefenderCentralInTheHalfHeAttacks) {
  // Team 0 attacks +z; team 1's last defender stands 900 from that goal line.
  const float half = g_fieldGeometry.halfLength;
  AiPlayer* attacker = Player(0, 9);
  AiPlayer* last = Player(1, 4);
  struct Case {
    const char* what;
    float x, z, lastZ;
    bool passes;
  } cases[] = {
      {"beyond him, central", 300.0f, half - 600.0f, half - 900.0f, true},
      {"level with him", -300.0f, half - 900.0f, half - 900.0f, true},
      {"a step short of him", 0.0f, half - 950.0f, half - 900.0f, false},
      {"beyond him but outside the penalty area's width", 1100.0f, half - 600.0f, half - 900.0f, false},
      {"on the edge of that width", 1056.0f, half - 600.0f, half - 900.0f, true},
      {"beyond a defender in his own half, but in his own half himself", 0.0f, -200.0f, -300.0f, false},
  };
  for (const Case& c : cases) {
    Place(0, 9, c.x, c.z);
    Place(1, 4, 0.0f, c.lastZ);
    TEAM_get(1)->lastDefender = last;
    EXPECT_EQ(AiPlayer::PassesLastDefenderTest(attacker), c.passes) << c.what;
  }
  TEAM_get(1)->lastDefender = nullptr;
  Place(0, 9, 0.0f, half - 600.0f);
  EXPECT_FALSE(AiPlayer::PassesLastDefenderTest(attacker)) << "no last defender known";
  EXPECT_FALSE(AiPlayer::PassesLastDefenderTest(nullptr));
}

TEST_F(Analysis, OpenSpaceCountsEveryPlayerOfBothTeams) {
  g_ballSim.livePos = {0.0f, 0.0f, 0.0f};
  // Everybody in a line straight ahead of the ball: 22 players in a radius that takes them all.
  for (int t = 0; t < 2; ++t)
    for (int i = 0; i < 11; ++i) Place(t, i, 0.0f, 100.0f + 10.0f * (11 * t + i));
  const float tol = 1.0f / 36.0f;
  const float c = MATH_cos(tol);
  const float share = std::pow(c, 12.0f);
  EXPECT_NEAR(AIMATH_openSpace(0.0f, 5000.0f, tol), 1.0f - 22.0f * share, 1e-4f);
  EXPECT_FLOAT_EQ(AIMATH_openSpace(0.5f, 5000.0f, tol), 1.0f);  // looking the other way
}

TEST_F(Analysis, TacticalFoulOnlyForTheComputerAndNotTwiceIn90Ticks) {
  TEAM_get(0)->humanCount = 1;
  TEAM_get(1)->humanCount = 0;
  g_aiEngine.clock.periodLength = 2700;
  g_aiEngine.matchTick = g_touchTick = 2700 * 50;  // half the match gone
  AiPlayer* h = Player(0, 9);
  AiPlayer* g = Player(1, 5);
  Place(0, 9, 0.0f, 1500.0f);
  g_ballSim.holder = h;
  g_ballSim.livePos = {0.0f, 0.0f, 1500.0f};
  for (int i = 1; i < 11; ++i) Place(1, i, 400.0f * (i - 5), 1000.0f);
  Place(1, 5, 0.0f, 1380.0f);  // 120 from the ball, facing it
  g->actor->heading = 0.0f;

  int ordered = 0, seed = 0;
  for (; seed < 200 && !ordered; ++seed) {
    SIMRAND_seed(seed);
    ordered += AI_considerTacticalFoul();
  }
  ASSERT_EQ(ordered, 1);
  EXPECT_EQ(g->lookObject, h);
  EXPECT_EQ(g_situationAnalysis.lastFoulTick, g_aiEngine.matchTick);

  // Within 90 ticks nothing, whatever the draw; a human defending side never.
  struct Case {
    int32_t ticksLater, humans;
  } cases[] = {{89, 0}, {200, 1}};
  for (const Case& c : cases) {
    g_aiEngine.matchTick = g_touchTick = g_situationAnalysis.lastFoulTick + c.ticksLater;
    TEAM_get(1)->humanCount = c.humans;
    for (int s = 0; s < 200; ++s) {
      SIMRAND_seed(s);
      EXPECT_FALSE(AI_considerTacticalFoul()) << c.ticksLater << " " << s;
    }
  }
}

}  // namespace
