// The direct free kick: the miss model and its tables, the kick types and their changes, the curve
// zones and the clip names, the FINESSE search on a trial ball, the taker's decision times, the
// buttons, the layoff partner's signal and the reserved touch. Team 0 attacks the goal at z = +2800;
// its player 9 takes the kick, team 1's player 0 keeps goal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "ai/actions/interface.h"
#include "ai/actions/states/action_queries.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/defence/keeper_record.h"
#include "ai/kicks/ball/kick_solver.h"
#include "ai/kicks/interface.h"
#include "ai/kicks/setpieces/freekick.h"
#include "ai/kicks/tests/kick_fixture.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "match/analysis/difficulty.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/determinism/random.h"
#include "match/players/controllers.h"
#include "match/setpieces/restart.h"
#include "match/tests/match_fixture.h"
#include "testkit/sequence_bank_writer.h"

namespace {

// Checks the direct free kick from the chance of a miss to the ball leaving the foot. The tests of
// the sums fill the tables in g_freeKick by hand and call the DFK functions directly; the taker
// tests enter the taker's state and drive it with Tick, which runs the state updates and then
// moves the match clock. Ball, restart record, scheduled touch, event log and g_freeKick are
// shared globals, so SetUp puts them in a known state and tests that loop over cases set them up
// again. A second fixture adds a small clip bank built in memory, which makes contact ticks and
// distances known numbers.
constexpr float kFkYard = 48.0f;

class FreeKick : public kicktest::TwoSides {
 protected:
  void SetUp() override {
    TwoSides::SetUp();
    // The handler only logs what was fired. The kick type event is registered with 12 bytes of
    // payload and the others with none, so the copy is made for that event alone.
    for (MatchEventId id : {MEV_FREE_KICK_TYPE, MEV_RESTART_TAKEN, MEV_FREE_KICK_TAKEN, MEV_BALL_STRUCK})
      MATCHEVENT_register(id, id == MEV_FREE_KICK_TYPE ? 12 : 0, [](int32_t which, void* payload) {
        balltest::FiredEvent e{which, {}};
        if (payload != nullptr && which == MEV_FREE_KICK_TYPE) std::memcpy(e.payload, payload, 12);
        balltest::Fired().push_back(e);
      });
    // This fills the miss and width tables from the tunables, so a test that wants its own tables
    // has to write them after SetUp.
    FREEKICK_matchStart();
    g_scheduledTouch = ScheduledTouch{0, {}, 0, {}, -1};
    g_aiEngine.matchTick = 1000;
    taker = TEAM_getPlayer(0, 9);
    keeper = TEAM_getPlayer(1, 0);
    Place(keeper, {30.0f, 0.0f, g_fieldGeometry.halfLength - 10.0f});
    for (int32_t i : {15, 16}) taker->Entry()->SetMatchAttribute(i, 60);
    for (int32_t t = 0; t < 2; ++t)
      for (int32_t i = 0; i < TEAM_PLAYERS; ++i) TEAM_getPlayer(t, i)->actor->maxSpeed = 9.0f;
    // 25 yards is 25 x 48 = 1200 units from the goal line, a spot from which the kick type may
    // still be changed.
    Spot({0.0f, 0.0f, g_fieldGeometry.halfLength - 25.0f * kFkYard});
  }
  void TearDown() override {
    // A test may have given the taker a controller that lives on its own stack, so the pointer is
    // cleared before anything else can read it.
    taker->controller = nullptr;
    g_scheduledTouch = ScheduledTouch{0, {}, 0, {}, -1};
    // The wall test sets a flag here that would otherwise stay on for later tests.
    g_aiEngine.engineFlags = 0;
    TwoSides::TearDown();
  }
  // The ball (and the restart) at the spot, the taker a stride behind it.
  void Spot(Vec3 at) {
    g_aiEngine.gameState = AI_GS_FREEKICK;
    g_aiEngine.restartTeam = 0;
    g_aiEngine.restartSpot = at;
    BALL_placeAt(&at, false);
    Place(taker, {at.x, 0.0f, at.z - 24.0f});
  }
  // One tick as the team step and the state tick run it.
  void Step(AiPlayer* p) {
    // Only the taker's and the partner's states are run; a player in another state just has his
    // ticks counted. The count goes up after the update, so an update sees the ticks completed
    // before it.
    if (p->actionState.state == ACTIONSTATE_FREEKICK_TAKER) FREEKICK_takerUpdate(p);
    else if (p->actionState.state == ACTIONSTATE_FREEKICK_FOOT_ON_BALL) FREEKICK_footOnBallUpdate(p);
    ++p->actionState.ticksInState;
  }
  // The players move in the order given and the clock goes up once, after all of them. A check
  // made after Tick therefore finds matchTick one higher than the tick the updates saw.
  void Tick(std::initializer_list<AiPlayer*> players) {
    for (AiPlayer* p : players) Step(p);
    ++g_aiEngine.matchTick;
  }
  FreeKickScratch* S() { return FREEKICK_view(taker); }
  static int32_t Count(int32_t id) { return balltest::CountFired(id); }

  AiPlayer* taker = nullptr;
  AiPlayer* keeper = nullptr;
};

// ---------------------------------------------------------------------------------------------------
// The miss model

TEST_F(FreeKick, BaseMissChanceFollowsTheDistanceTableAndPastFiftyYardsSwingsOnItsLastPair) {
  for (int32_t i = 1; i <= 10; ++i) g_freeKick.missTable[i] = 0.05f * static_cast<float>(i);
  const float* M = g_freeKick.missTable;
  // Past 50 yards the index stays 9 while t is the fraction of d / 5.
  struct Case {
    // The entries stand 5 yards apart and the value runs straight between them: 7.5 yards lies
    // halfway between entries 1 and 2, so 0.5 x (0.05 + 0.10) = 0.075. At 52 yards d / 5 is 10.4;
    // the index stays 9 and the fraction is 0.4, giving 0.6 x 0.45 + 0.4 x 0.50 = 0.47.
    float yards;
    float base;
  } cases[] = {
      {0.0f, 0.0f},   {2.5f, 0.5f * M[1]},          {7.5f, 0.5f * (M[1] + M[2])}, {30.0f, M[6]},
      {49.0f, 0.2f * M[9] + 0.8f * M[10]},          {50.0f, M[9]},                {52.0f, 0.6f * M[9] + 0.4f * M[10]},
      {54.9f, 0.02f * M[9] + 0.98f * M[10]},        {55.0f, M[9]},                {80.0f, M[9]},
  };
  for (const Case& c : cases) {
    // The distance is laid out from the taker and not from the ball, which lies 24 units in front
    // of him.
    const Vec3 target{taker->Position()->x, 0.0f, taker->Position()->z + c.yards * kFkYard};
    // The start value lies outside the range of a chance, so a base that was not written would
    // fail the comparison.
    float base = -1.0f;
    DFK_missChance(taker, &target, 60, 60, &base);
    EXPECT_NEAR(base, c.base, 1e-5f) << c.yards << " yards";
  }
}

TEST_F(FreeKick, MissChanceStaysWithinItsBoundsForAnyTakerTableAndAngle) {
  bool low = false, high = false;
  // Tables, difficulty and skill go to their extremes together, so that the raw chance is pushed
  // past both bounds and not just near them.
  for (float table : {0.0f, 0.5f, 0.99f}) {
    for (float& m : g_freeKick.missTable) m = table;
    g_freeKick.missTable[0] = 0.0f;
    for (int32_t level : {0, 100}) {
      for (auto& row : g_difficulty.rows) row[DIFF_LEAD_SCALE] = level;
      for (int32_t skill : {0, 100}) {
        // Straight at the goal, and along the goal line.
        for (const Vec3 target : {Vec3{0.0f, 0.0f, g_fieldGeometry.halfLength}, Vec3{-1500.0f, 0.0f, taker->Position()->z}}) {
          const float r = DFK_missChance(taker, &target, skill, skill, nullptr);
          EXPECT_GE(r, 0.01f);
          EXPECT_LE(r, 0.99f);
          // The comparison is exact on purpose: it counts a result held at the bound, not one that
          // only comes close.
          low = low || r == 0.01f;
          high = high || r == 0.99f;
        }
      }
    }
  }
  EXPECT_TRUE(low && high) << "both bounds are reached";
}

TEST_F(FreeKick, TheTargetMovesLittleInFrontOfGoalAndByTheWidthTableElsewhere) {
  // Entry i is 2i yards, so the widest is 10 yards or 480 units, the limit in the last row. The
  // height limit there is the tunable's 3 yards, 144 units.
  for (int32_t i = 1; i <= 5; ++i) g_freeKick.widthTable[i] = 2.0f * static_cast<float>(i);
  tunables_.SetFloat("DIRECTFK_PLAYER_MAX_HEIGHT_SPREAD", 3.0f);
  // The first two rows share the tight limits, so the zone in front of goal reaches at least 399
  // units to the side and 1279 out. There the target may not move sideways at all.
  struct Case {
    float x, z;       // the spot, from the goal centre
    float maxWidth, maxHeight;
  } cases[] = {
      {0.0f, -1000.0f, 0.0f, 4.0f},
      {399.0f, -1279.0f, 0.0f, 4.0f},
      {600.0f, -1000.0f, 4.0f, 8.0f},
      {1200.0f, -1000.0f, 10.0f * kFkYard, 3.0f * kFkYard},
  };
  for (const Case& c : cases) {
    Spot({c.x, 0.0f, g_fieldGeometry.halfLength + c.z});
    float widest = 0.0f, highest = 0.0f;
    // The limits must hold for all 300 random draws, while the check that the table really spreads
    // the target needs only one draw beyond 8 units.
    for (int32_t n = 0; n < 300; ++n) {
      Vec3 t{50.0f, 100.0f, g_fieldGeometry.halfLength};
      DFK_applyInaccuracy(taker, &t, 0, 0);
      widest = std::max(widest, std::fabs(t.x - 50.0f));
      highest = std::max(highest, std::fabs(t.y - 100.0f));
    }
    EXPECT_LE(widest, c.maxWidth) << c.x;
    EXPECT_LE(highest, c.maxHeight) << c.x;
    if (c.maxWidth > 8.0f) EXPECT_GT(widest, 8.0f) << "far out the table spreads the target";
  }
}

TEST_F(FreeKick, WithoutTheWidestWidthEntryTheHeightDoesNotSpread) {
  // Entries 1 to 4 are equal, so a chance of 0.5 gives a width of one yard wherever it falls among
  // them. Only the fifth entry is zero, and that alone must bring the height to 0 although its
  // tunable is 2.
  for (int32_t i = 1; i <= 4; ++i) g_freeKick.widthTable[i] = 1.0f;
  g_freeKick.widthTable[5] = 0.0f;
  tunables_.SetFloat("DIRECTFK_PLAYER_MAX_HEIGHT_SPREAD", 2.0f);
  float w = -1.0f, h = -1.0f;
  DFK_spreadForChance(0.5f, &w, &h);
  EXPECT_FLOAT_EQ(w, kFkYard);
  EXPECT_EQ(h, 0.0f);
  // A low target is lifted to the lowest height.
  tunables_.SetFloat("DIRECTFK_LOW_KICK_LIMIT", 1.5f);
  Vec3 t{0.0f, 0.0f, g_fieldGeometry.halfLength};
  DFK_applyInaccuracy(taker, &t, 100, 100);
  // The target starts on the ground and the lowest height is 1.5 x 48 = 72 units, which must hold
  // whichever way the random draw moves it.
  EXPECT_GE(t.y, 1.5f * kFkYard);
}

TEST_F(FreeKick, TheTablesAreReadAtEveryMatchStart) {
  tunables_.SetFloat("DIRECTFK_MISS_CHANCE_AT_50Y", 0.4f);
  tunables_.SetFloat("DIRECTFK_WIDTH_SPREAD_AT_100PERCENT", 3.0f);
  FREEKICK_matchStart();
  EXPECT_FLOAT_EQ(g_freeKick.missTable[10], 0.4f);
  EXPECT_FLOAT_EQ(g_freeKick.widthTable[5], 3.0f);
  // Changing the tunable and starting a match again shows that the values are read anew and not
  // kept from the first start. The same call also takes the aim stage back to idle.
  tunables_.SetFloat("DIRECTFK_MISS_CHANCE_AT_50Y", 0.6f);
  g_freeKick.aimStage = FREEKICK_AIM_DECIDED;
  FREEKICK_matchStart();
  EXPECT_FLOAT_EQ(g_freeKick.missTable[10], 0.6f);
  EXPECT_EQ(g_freeKick.missTable[0], 0.0f);
  EXPECT_EQ(g_freeKick.aimStage, FREEKICK_AIM_IDLE);
}

// ---------------------------------------------------------------------------------------------------
// Kick types, zones and names

TEST_F(FreeKick, TheSpotGivesTheKickTypeAndHowOftenItMayChange) {
  // Class 0 is a near spot with two changes. At 2000 units the kick is LONG and fixed. Close to
  // the goal line it is SHORT and fixed, even for player 1040, who starts LONG from 1200 units:
  // the spot overrules the player.
  struct Case {
    Vec3 spot;
    int32_t playerId;
    int32_t spotClass, type, changes;
  } cases[] = {
      {{0.0f, 0.0f, 2800.0f - 1200.0f}, 1, 0, FREEKICK_TYPE_SHORT, 2},
      {{0.0f, 0.0f, 2800.0f - 1200.0f}, 1040, 0, FREEKICK_TYPE_LONG, 2},    // a signature taker who goes long
      {{0.0f, 0.0f, 2800.0f - 1200.0f}, 250, 0, FREEKICK_TYPE_SHORT, 2},
      {{0.0f, 0.0f, 2800.0f - 2000.0f}, 1, 1, FREEKICK_TYPE_LONG, 0},
      {{1750.0f, 0.0f, 2800.0f - 100.0f}, 1040, 2, FREEKICK_TYPE_SHORT, 0},  // no room behind the ball
  };
  for (const Case& c : cases) {
    Spot(c.spot);
    taker->playerId = c.playerId;
    EXPECT_EQ(DFK_classifySpot(), c.spotClass);
    // The log is cleared so that the event checked below can only come from this entry.
    balltest::Fired().clear();
    FREEKICK_TAKER_enter(taker);
    EXPECT_EQ(S()->kickType, c.type) << c.playerId;
    EXPECT_EQ(S()->typeChangesLeft, c.changes) << c.playerId;
    ASSERT_GE(Count(MEV_FREE_KICK_TYPE), 1);
    EXPECT_EQ(balltest::At<int32_t>(*balltest::LastFired(MEV_FREE_KICK_TYPE), 0), c.type);
    AiPlayer::SetActionState(taker, ACTIONSTATE_PLAY, false, 0, 0);
  }
}

TEST_F(FreeKick, FromANearSpotTheTypeChangesTwiceAndAThirdFlickDoesNothing) {
  FREEKICK_TAKER_enter(taker);
  ASSERT_EQ(S()->typeChangesLeft, 2);
  balltest::Fired().clear();
  // Asking for the type already set fires no event and uses up no change, which is why both
  // changes are still there for the next two calls.
  FREEKICK_selectKickType(taker, FREEKICK_TYPE_SHORT, false, 1);  // already the type
  EXPECT_EQ(Count(MEV_FREE_KICK_TYPE), 0);
  FREEKICK_selectKickType(taker, FREEKICK_TYPE_LONG, false, 1);
  FREEKICK_selectKickType(taker, FREEKICK_TYPE_SHORT, false, 1);
  EXPECT_EQ(Count(MEV_FREE_KICK_TYPE), 2);
  // The word at offset 4 is 0 once both changes are used.
  EXPECT_EQ(balltest::At<int32_t>(*balltest::LastFired(MEV_FREE_KICK_TYPE), 4), 0);
  FREEKICK_selectKickType(taker, FREEKICK_TYPE_LONG, false, 1);
  EXPECT_EQ(Count(MEV_FREE_KICK_TYPE), 2);
  EXPECT_EQ(S()->kickType, FREEKICK_TYPE_SHORT);
  // The start curve of the type, negative for a taker without the foot flag.
  EXPECT_FLOAT_EQ(S()->curve, (S()->shared.footFlag != 0 ? 1.0f : -1.0f) * FREEKICK_kickTypes[0].startCurve);
}

TEST_F(FreeKick, MirroredCurvesOfTheTwoFeetFallInTheSameZone) {
  FreeKickScratch s{};
  for (int32_t type : {0, 1}) {
    s.kickType = type;
    const KickTypeRecord& k = FREEKICK_kickTypes[type];
    for (float share : {0.0f, 0.2f, 0.5f, 0.8f, 1.0f}) {
      // A foot flag of 1 has curves from 0 upwards and a flag of 0 their mirror image below 0. A
      // curve c of one foot must land in the same zone as -c of the other, or the two feet would
      // ask for clips of different zones.
      float lo1 = 0.0f, up1 = 0.0f, lo0 = 0.0f, up0 = 0.0f;
      s.shared.footFlag = 1;
      DFK_curveRange(&s, &lo1, &up1);
      s.shared.footFlag = 0;
      DFK_curveRange(&s, &lo0, &up0);
      EXPECT_GE(lo0, -k.maxCurve - 1e-6f);
      EXPECT_LE(up0, 0.0f + 1e-6f);
      // The share runs over the type's whole range, both ends included, where a mistake in the
      // mirrored limits would show first.
      const float c = k.minCurve + share * (k.maxCurve - k.minCurve);
      EXPECT_EQ(DFK_curveZone(lo1, up1, c, 1), DFK_curveZone(lo0, up0, -c, 0)) << type << " " << share;
    }
  }
  EXPECT_EQ(DFK_curveZone(0.0f, 0.3f, 0.0f, 1), 0);
  EXPECT_EQ(DFK_curveZone(0.0f, 0.3f, 0.3f, 1), 2);
}

TEST_F(FreeKick, ACurveInTheStraightBandNamesZoneOneAndReversesTheSpin) {
  char name[64];
  // The number in the name is not the zone index: zone 0 gives ZONE2 and zone 2 gives ZONE3, while
  // a straight kick gives ZONE1 even from zone 2.
  DFK_kickClipName(FREEKICK_STYLE_DRIVEN, 2, true, FREEKICK_TYPE_SHORT, name, sizeof name);
  EXPECT_STREQ(name, "SP_FREEKICK_DRIVEN_ZONE1_SHORT");
  DFK_kickClipName(FREEKICK_STYLE_FINESSE, 0, false, FREEKICK_TYPE_SHORT, name, sizeof name);
  EXPECT_STREQ(name, "SP_FREEKICK_FINESSE_ZONE2_SHORT");
  DFK_kickClipName(FREEKICK_STYLE_FINESSE, 2, false, FREEKICK_TYPE_LONG, name, sizeof name);
  EXPECT_STREQ(name, "SP_FREEKICK_FINESSE_ZONE3_LONG");

  FREEKICK_TAKER_enter(taker);
  S()->shotStyle = FREEKICK_STYLE_DRIVEN;
  // The roll is fixed so that the two solves differ only in their curve.
  S()->spinRoll = 0.01f;
  S()->shared.footFlag = 0;
  S()->aimPoint = {0.0f, 60.0f, g_fieldGeometry.halfLength};
  Vec3 v{};
  S()->curve = -0.1f;  // outside the band
  DFK_solveStrike(taker, 0.5f, &v, false);
  EXPECT_EQ(S()->straight, 0);
  // The second solve writes the spin again, so the first value has to be kept here. The edge of
  // the straight band lies between 0.02 and 0.1.
  const float bent = S()->spin;
  S()->curve = -0.02f;  // inside it
  DFK_solveStrike(taker, 0.5f, &v, false);
  EXPECT_EQ(S()->straight, 1);
  EXPECT_GT(bent, 0.0f);
  EXPECT_LT(S()->spin, 0.0f);
  EXPECT_GT(v.z, 0.0f);
}

// ---------------------------------------------------------------------------------------------------
// The strike

TEST_F(FreeKick, TheFinesseSearchLeavesNoTraceOnTheBallAndClearsTheWall) {
  FREEKICK_TAKER_enter(taker);
  // A wall of four 10 yards out, across the line to goal.
  const float wz = g_ballSim.livePos.z + 10.0f * kFkYard;
  g_setPieceRestart.wall[2] = {60.0f, 0.0f, wz};
  g_setPieceRestart.wall[3] = {-60.0f, 0.0f, wz};
  g_aiEngine.engineFlags |= AI_EF_RESTART_PAIRED;
  S()->shotStyle = FREEKICK_STYLE_FINESSE;
  S()->curve = 0.1f;
  S()->aimPoint = {100.0f, 100.0f, g_fieldGeometry.halfLength};
  // The search flies its trials on the real ball, so the ball, the random state and the event log
  // are compared before and after. A trace left behind would change the match before the kick is
  // even struck.
  const BallSim before = g_ballSim;
  const SimRandState random = SIMRAND_getState();
  const AiPlayer* lastToucher = g_ballSim.lastToucher;
  balltest::Fired().clear();
  Vec3 v{};
  DFK_solveStrike(taker, 0.5f, &v, false);
  EXPECT_EQ(g_ballSim.flightSerial, before.flightSerial);
  const SimRandState after = SIMRAND_getState();
  EXPECT_EQ(std::memcmp(&after, &random, sizeof random), 0);
  EXPECT_EQ(g_ballSim.lastToucher, lastToucher);
  EXPECT_EQ(g_ballSim.livePos.z, before.livePos.z);
  EXPECT_TRUE(balltest::Fired().empty());
  ASSERT_GT(v.y, 0.0f);
  // Struck for real, the flight goes over the wall; a flat drive along the ground does not.
  BALL_kickWithVelocity(taker, &v, S()->spin, 0.0f, 0, KICK_KIND_SHOT);
  EXPECT_FALSE(DFK_pathHitsWall());
  // The wall stands 480 units ahead on the line to goal and this ball has no upward speed, so it
  // must hit. It proves that the check can say yes, which gives the earlier no its meaning.
  const Vec3 flat{0.0f, 0.0f, 25.0f};
  // The first real kick has moved the ball on, so it goes back to the spot before the second.
  BALL_placeAt(&before.livePos, false);
  BALL_kickWithVelocity(taker, &flat, 0.0f, 0.0f, 0, KICK_KIND_SHOT);
  EXPECT_TRUE(DFK_pathHitsWall());
}

// The search takes the lowest vertical cap whose trial enters the goal past the wall; a flight that
// crosses the goal line wide of a post is no answer, so a shot aimed wide runs to the highest cap.
TEST_F(FreeKick, AFinesseSearchWhoseTrialsNeverEnterTheGoalEndsWithTheHighestCap) {
  // 12 yards is 576 units. With the aim 420 to the side the distance is about 713, below 960, so
  // t2 is 0 and the apex is the goal height plus 32.
  Spot({0.0f, 0.0f, g_fieldGeometry.halfLength - 12.0f * kFkYard});
  FREEKICK_TAKER_enter(taker);
  // Low launch limits, so that the vertical cap binds over the lower part of the search.
  g_ballSim.maxVelocityXZ = 10.0f;
  g_ballSim.maxVelocityY = 10.0f;
  S()->shotStyle = FREEKICK_STYLE_FINESSE;
  S()->curve = 0.1f;
  S()->spinRoll = 0.0f;
  const Vec3 spot = g_ballSim.livePos;
  for (const Vec3 aim : {Vec3{420.0f, 40.0f, g_fieldGeometry.halfLength}, Vec3{-420.0f, 40.0f, g_fieldGeometry.halfLength}}) {
    S()->aimPoint = aim;
    Vec3 v{};
    DFK_solveStrike(taker, 0.5f, &v, false);
    const float t2 = std::clamp((MATH_length2D(aim.x - spot.x, aim.z - spot.z) - 960.0f) / 1440.0f, 0.0f, 1.0f);
    const float apex = g_fieldGeometry.goalHeight + 32.0f + 32.0f * t2;
    Vec3 lowest{}, highest{};
    // The expected answer is built by hand with the same apex and horizontal limit, once with the
    // lowest vertical cap and once with the highest.
    BALL_apexLaunchVelocity(&spot, &aim, S()->spin, apex, false, 13.0f, 6.5f, &lowest);
    BALL_apexLaunchVelocity(&spot, &aim, S()->spin, apex, false, 13.0f, 12.5f, &highest);
    // If both caps gave the same launch, the comparisons below would pass wherever the search had
    // stopped.
    ASSERT_GT(std::fabs(highest.y - lowest.y), 0.01f) << "the cap binds at the bottom of the search";
    EXPECT_FLOAT_EQ(v.x, highest.x) << aim.x;
    EXPECT_FLOAT_EQ(v.y, highest.y) << aim.x;
    EXPECT_FLOAT_EQ(v.z, highest.z) << aim.x;
  }
}

TEST_F(FreeKick, TheLateDipComesAtTwoThirdsOfTheFlightAndTheKeepersSaveFollowsTheDippingBall) {
  const struct {
    // Only a planned save in phase 1 holds the dip back. With no save planned, or in phases 2 and
    // 3, the ball dips.
    const char* name;
    int32_t savePlanned;
    int32_t savePhase;
    bool dips;
  } cases[] = {
      {"keeper idle", 0, 0, true},
      {"keeper in save phase 2", 1, 2, true},
      {"keeper in save phase 3", 1, 3, true},
      {"keeper in save phase 1", 1, 1, false},
  };
  for (const auto& c : cases) {
    Spot({0.0f, 0.0f, g_fieldGeometry.halfLength - 25.0f * kFkYard});
    FREEKICK_TAKER_enter(taker);
    S()->kickKind = FREEKICK_KIND_SHOT;
    S()->shotStyle = FREEKICK_STYLE_FINESSE;
    const Vec3 v{1.0f, 6.0f, 22.0f};
    BALL_kickWithVelocity(taker, &v, 0.03f, 0.0f, 0, KICK_KIND_SHOT);
    // The serial is recorded as the set piece's kick, and a dip must later move this record to the
    // new flight.
    SETPIECE_recordKickSerial(g_ballSim.flightSerial);
    const int32_t kicked = g_ballSim.flightSerial;
    S()->kickTick = g_aiEngine.matchTick;
    S()->flightTicks = 60;
    GK_setSavePlanned(keeper, c.savePlanned);
    GK_setStepPhase(keeper, c.savePhase);
    GK_setPlanFlight(keeper, kicked);
    // 0.66 x 60 is 39.6, cut to 39, so the call at 38 ticks must say no and the one a tick later
    // yes.
    g_aiEngine.matchTick += 38;  // one tick short of truncate(0.66 x 60)
    EXPECT_FALSE(DFK_lateDip(taker)) << c.name;
    ++g_aiEngine.matchTick;
    // The result says that the moment has come, not that the ball dipped: it is true even when the
    // keeper's phase holds the dip back.
    EXPECT_TRUE(DFK_lateDip(taker)) << c.name;
    if (c.dips) {
      // The dip is a new launch with a new flight serial. The kick record and the keeper's plan
      // must both follow it, or they would still point at a flight that has ended.
      EXPECT_NE(g_ballSim.flightSerial, kicked) << c.name;
      EXPECT_EQ(SETPIECE_getKickSerial(), g_ballSim.flightSerial) << c.name;
      EXPECT_EQ(GK_getPlanFlight(keeper), g_ballSim.flightSerial) << c.name << ": the save goes on with the dip";
    } else {
      EXPECT_EQ(g_ballSim.flightSerial, kicked) << c.name;
      EXPECT_EQ(GK_getPlanFlight(keeper), kicked) << c.name;
    }
  }
  GK_setSavePlanned(keeper, 0);
  GK_setStepPhase(keeper, 0);
}

// ---------------------------------------------------------------------------------------------------
// The taker

TEST_F(FreeKick, TheComputerDecidesAtTick250AndAHumanIsDecidedForAtTheLimit) {
  struct Case {
    bool human;
    uint8_t shortLimits;
    int32_t decidedAt;
  } cases[] = {{false, 0, 250}, {true, 0, 2000}, {true, 1, 750}};
  HumanController pad{};
  for (const Case& c : cases) {
    g_shortRestartLimits = c.shortLimits;
    taker->controller = c.human ? &pad : nullptr;
    Spot(g_aiEngine.restartSpot);
    FREEKICK_TAKER_enter(taker);
    // With no partner to wait for, the first tick already takes the taker from phase 0 to phase 1.
    S()->partnerAvailable = 0;  // nobody called
    Tick({taker});
    ASSERT_EQ(taker->actionState.phase, 1);
    int32_t decided = -1;
    // The loop runs past the longest limit of 2000 ticks, so a taker who is not decided for ends
    // with -1 and fails instead of hanging.
    for (int32_t n = 0; n < 2500 && decided < 0; ++n) {
      // The count is read before Tick raises it, so decided holds the number the deciding update
      // itself saw.
      const int32_t ticks = taker->actionState.ticksInState;
      Tick({taker});
      if (S()->decided) decided = ticks;
    }
    EXPECT_EQ(decided, c.decidedAt) << c.human << c.shortLimits;
    AiPlayer::SetActionState(taker, ACTIONSTATE_PLAY, false, 0, 0);
  }
  // TearDown does not restore this global, so the short limits would carry over into later tests.
  g_shortRestartLimits = 0;
}

TEST_F(FreeKick, AQuickFreeKickWalksTheTakerAndWaitsForTheCalledPartner) {
  // The quick kick is entered from the waiting state, with the taker 200 units away on both axes,
  // so a jump to the ball would show in his position.
  AiPlayer::SetActionState(taker, ACTIONSTATE_FREEKICK_WAIT, false, 0, 0);
  const Vec3 from{g_ballSim.livePos.x + 200.0f, 0.0f, g_ballSim.livePos.z - 200.0f};
  Place(taker, from);
  FREEKICK_TAKER_enterQuick(taker);
  ASSERT_EQ(taker->actionState.state, ACTIONSTATE_FREEKICK_TAKER);
  EXPECT_EQ(taker->Position()->x, from.x) << "not placed at the ball";
  EXPECT_FLOAT_EQ(taker->actor->desiredSpeed, 3.0f);
  AiPlayer* partner = FREEKICK_layoffPartnerOf(taker);
  ASSERT_NE(partner, nullptr) << "the quick kick calls a partner";
  EXPECT_EQ(partner->actionState.state, ACTIONSTATE_FREEKICK_FOOT_ON_BALL);
  EXPECT_EQ(S()->kickType, FREEKICK_TYPE_SHORT);
  // While the partner walks to the ball the taker stays in phase 0.
  partner->actionState.phase = 0;
  // The partner is left out of Tick, so his phase changes only where the test sets it, and the
  // taker's waiting depends on that alone.
  Tick({taker});
  Tick({taker});
  EXPECT_EQ(taker->actionState.phase, 0);
  partner->actionState.phase = 1;
  Tick({taker});
  EXPECT_GE(taker->actionState.phase, 1);
  EXPECT_EQ(g_setPieceRestart.restartReady, 1);
}

TEST_F(FreeKick, OfTwoButtonsInOneTickTheFirstCounts) {
  FREEKICK_TAKER_enter(taker);
  // All three presses come without a tick between them. The first settles kind, style and power,
  // and the later two must change none of these.
  FREEKICK_chooseDriven(taker, 0.7f);
  FREEKICK_chooseShortPass(taker, 0.2f);
  FREEKICK_chooseLoftedFar(taker, 0.9f);
  EXPECT_EQ(S()->kickKind, FREEKICK_KIND_SHOT);
  EXPECT_EQ(S()->shotStyle, FREEKICK_STYLE_DRIVEN);
  EXPECT_FLOAT_EQ(S()->power, 0.7f);
  // Outside the taker's state a button chooses nothing.
  AiPlayer* other = TEAM_getPlayer(0, 5);
  FREEKICK_chooseFinesse(other, 0.5f);
  EXPECT_NE(other->actionState.state, ACTIONSTATE_FREEKICK_TAKER);
}

// It is global because the event handler is a lambda without captures and can reach no local
// variable.
MatchEventRecord g_struck{};

TEST_F(FreeKick, WithoutAKickClipTheTakerKicksAtTheFirstTickOfContactAndReleasesTheBall) {
  // The kick's report (read by the wall and its charger) carries the kick kind and the power word 50.
  g_struck = MatchEventRecord{};
  MATCHEVENT_register(MEV_BALL_STRUCK, MATCHEVENT_RECORD_SIZE,
                      [](int32_t, void* payload) { std::memcpy(&g_struck, payload, sizeof g_struck); });
  FREEKICK_TAKER_enter(taker);
  S()->partnerAvailable = 0;
  ASSERT_EQ(S()->kickSequence, 0u) << "the test's bank has no kick clips";
  int32_t phase6 = -1, kicked = -1;
  for (int32_t n = 0; n < 600 && kicked < 0; ++n) {
    Tick({taker});
    // Both ticks are read after the same Tick call, so equal numbers mean the same tick. Phase 6
    // may also go unseen when the kick has already moved the taker on, which is why -1 is accepted
    // below.
    if (phase6 < 0 && taker->actionState.phase == 6) phase6 = g_aiEngine.matchTick;
    if (Count(MEV_RESTART_TAKEN) > 0) kicked = g_aiEngine.matchTick;
  }
  ASSERT_GT(kicked, 0);
  EXPECT_TRUE(phase6 < 0 || phase6 == kicked) << "the kick falls in the tick the contact phase starts";
  EXPECT_EQ(Count(MEV_FREE_KICK_TAKEN), 1);
  // A reservation left standing after the kick would keep the ball tied to a taker who has already
  // struck it.
  EXPECT_EQ(S()->touchTick, 0) << "the reservation ends at the kick";
  AiPlayer* who = nullptr;
  EXPECT_FALSE(BALL_getScheduledTouch(&who, nullptr, nullptr) && who == taker);
  EXPECT_GT(g_ballSim.velocity.z, 0.0f) << "towards the goal";
  EXPECT_EQ(g_struck.player, taker);
  EXPECT_EQ(g_struck.flags, FREEKICK_KIND_SHOT);
  EXPECT_EQ(g_struck.value, 50);
}

// A bank of the free kick's clips: the plain FINESSE "SHORT" kick of zone 2 and one signature taker's
// version of it, each meeting the ball 20 ticks in, and the layoff rolling the ball aside at tick 14.
class FreeKickClips : public FreeKick {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(matchtest::GameHeap()); }
  void SetUp() override {
    FreeKick::SetUp();
    previous = Animation::g_globalSequenceBank;
    Animation::g_sequenceBankRegistry.Reset();
    testkit::BankImage img;
    auto kick = [](const char* name) {
      testkit::BankSequence s = testkit::bankClip(name, 48, 0.0f, 0.0f);
      // The first number is the contact tick and the second the distance to the ball. The tests
      // below count on both: the kick comes 20 ticks in and the run-up starts 20 units behind the
      // ball.
      s.events.push_back(testkit::bankContactEvent(20, 20, 6));
      return s;
    };
    testkit::BankSequence layoff = testkit::bankClip("SP_FREEKICK_LAYOFF", 40, 0.0f, 0.0f);
    layoff.events.push_back(testkit::bankContactEvent(14, 16, 6));
    layoff.events.push_back(testkit::bankFloatEvent(21, 14, {0.25f, 0.05f, 0.05f}));
    // The event holds plain 32-bit words, so its float goes in as its bit pattern. It shares tick
    // 14 with the contact, and the partner's signal takes its time from this event.
    layoff.events.push_back(testkit::bankIntEvent(28, 14, {26u, testkit::bankFloatBits(0.25f), 0u, 60u, 0u, 0u}));
    img.sequences = {kick("SP_FREEKICK_FINESSE_ZONE2_SHORT"), kick("SP_FREEKICK_FINESSE_ZONE2_SHORT_MORWENT"), layoff};
    // The image is a member, so its bytes stay alive until after TearDown has deleted the bank.
    image = testkit::writeSequenceBank(img);
    const char* error = nullptr;
    bank = Animation::SequenceBank::LoadFromImage(image.data(), image.size(), nullptr, &error);
    ASSERT_NE(bank, nullptr) << (error != nullptr ? error : "");
    Animation::g_globalSequenceBank = bank;
  }
  void TearDown() override {
    // The old bank goes back first, so the global does not point at a deleted one.
    Animation::g_globalSequenceBank = previous;
    if (bank != nullptr) Animation::SequenceBank::Delete(bank);
    Animation::g_sequenceBankRegistry.Reset();
    FreeKick::TearDown();
  }
  const char* KickName() {
    const Animation::Sequence* s = CARRIER_sequence(S()->kickSequence);
    if (s == s1()) return "plain";
    if (s == s2()) return "signature";
    return s == nullptr ? "none" : "other";
  }
  Animation::Sequence* s1() { return bank->FindByName("SP_FREEKICK_FINESSE_ZONE2_SHORT"); }
  Animation::Sequence* s2() { return bank->FindByName("SP_FREEKICK_FINESSE_ZONE2_SHORT_MORWENT"); }

  std::vector<uint8_t> image;
  Animation::SequenceBank* bank = nullptr;
  Animation::SequenceBank* previous = nullptr;
};

TEST_F(FreeKickClips, ASignatureTakerPlaysHisOwnClipAndAnyOtherThePlainOne) {
  struct Case {
    int32_t playerId;
    const char* clip;
  } cases[] = {{250, "signature"}, {28130, "plain"}, {7, "plain"}};
  // No room behind the ball: every taker kicks "SHORT", whatever his table row.
  Spot({1750.0f, 0.0f, g_fieldGeometry.halfLength - 100.0f});
  for (const Case& c : cases) {
    taker->playerId = c.playerId;
    FREEKICK_TAKER_enter(taker);
    S()->shared.footFlag = 0;  // the test's bank has no other foot's variants
    S()->shotStyle = FREEKICK_STYLE_FINESSE;
    S()->zone = 0;
    // The clip is picked again here because foot, style and zone were set by hand after the entry.
    FREEKICK_pickKickSequence(taker);
    EXPECT_STREQ(KickName(), c.clip) << c.playerId;
    AiPlayer::SetActionState(taker, ACTIONSTATE_PLAY, false, 0, 0);
  }
}

TEST_F(FreeKickClips, TheRunUpStandsTheClipsReachBehindTheBallAlongTheAim) {
  taker->playerId = 7;
  FREEKICK_TAKER_enter(taker);
  S()->shared.footFlag = 0;
  S()->zone = 0;
  S()->curve = 0.0f;
  S()->shared.aimHeading = 0.0f;
  FREEKICK_pickKickSequence(taker);
  EXPECT_NEAR(S()->runUpPoint.x, g_ballSim.livePos.x, 1e-3f);
  // The aim heading is 0, along +z, and the clip's reach is 20, so the run-up point lies 20 units
  // towards -z with no shift in x.
  EXPECT_NEAR(S()->runUpPoint.z, g_ballSim.livePos.z - 20.0f, 1e-3f);
  EXPECT_NEAR(S()->runUpHeading, 0.0f, 1e-6f);
}

TEST_F(FreeKickClips, TheBallStaysReservedUntilTheKickOrUntilTheTakerLeaves) {
  for (bool leaves : {true, false}) {
    taker->playerId = 7;
    FREEKICK_TAKER_enter(taker);
    S()->shared.footFlag = 0;
    S()->partnerAvailable = 0;
    FREEKICK_chooseFinesse(taker, 0.5f);
    // Aim, countdown and phase are set by hand to skip the whole decision, so that a single tick
    // brings the taker to the contact phase and the reservation.
    g_freeKick.aimStage = FREEKICK_AIM_DECIDED;
    S()->countdown = 0;
    FREEKICK_pickKickSequence(taker);
    taker->actionState.phase = 5;
    taker->actionState.ticksInState = 0;
    balltest::Fired().clear();
    Tick({taker});
    ASSERT_EQ(taker->actionState.phase, 6);
    AiPlayer* who = nullptr;
    int32_t tick = 0;
    ASSERT_TRUE(BALL_getScheduledTouch(&who, &tick, nullptr));
    EXPECT_EQ(who, taker);
    // Tick has already moved the clock on, so the tick in which the taker reserved the ball is
    // matchTick - 1.
    EXPECT_EQ(tick, g_aiEngine.matchTick - 1 + FREEKICK_RESERVED_TOUCH_TICKS);
    if (leaves) {
      AiPlayer::SetActionState(taker, ACTIONSTATE_PLAY, false, 0, 0);
    } else {
      for (int32_t n = 0; n < 20; ++n) Tick({taker});
      EXPECT_EQ(Count(MEV_RESTART_TAKEN), 1) << "the kick at the clip's contact, 20 ticks in";
      AiPlayer::SetActionState(taker, ACTIONSTATE_PLAY, false, 0, 0);
    }
    // The name is tested only when there is a reservation, since who may still hold the taker from
    // the call above.
    EXPECT_FALSE(BALL_getScheduledTouch(&who, nullptr, nullptr) && who == taker) << leaves;
  }
}

TEST_F(FreeKickClips, TheLayoffPartnersSignalPutsHisTouchOnTheTakersContactTick) {
  AiPlayer* partner = TEAM_getPlayer(0, 8);
  EXPECT_EQ(FOOTONBALL_signal(nullptr, 20), 0);
  FOOTONBALL_enter(partner, taker);
  // Still walking to the ball, then not yet settled: wait.
  EXPECT_EQ(FOOTONBALL_signal(partner, 20), -1);
  partner->actionState.phase = 1;
  // At 24 ticks he is still not settled, and the cases below get their answer at 25.
  partner->actionState.ticksInState = 24;
  EXPECT_EQ(FOOTONBALL_signal(partner, 20), -1);
  const Animation::Sequence* clip = CARRIER_sequence(FOOTONBALL_view(partner)->shared.layoffSequence);
  const Animation::SequenceEvent* touch = clip != nullptr ? clip->FindNthEvent28(0) : nullptr;
  const int32_t t28 = touch != nullptr ? touch->tick : 0;
  // With the partner's touch at tick 14, a taker's contact at 24 makes the partner hold back 10
  // ticks. A contact at 11 makes the taker wait 3. Whichever clip is shorter gives way, so one of
  // the two numbers is 0.
  struct Case {
    int32_t takerContact, wait, delay;
  } cases[] = {{t28 + 10, 0, 10}, {t28, 0, 0}, {t28 - 3, 3, 0}};
  for (const Case& c : cases) {
    // A signal that succeeds moves the partner to phase 2, so each case puts him back to phase 1
    // first.
    partner->actionState.phase = 1;
    partner->actionState.ticksInState = 25;
    EXPECT_EQ(FOOTONBALL_signal(partner, c.takerContact), c.wait);
    EXPECT_EQ(FOOTONBALL_view(partner)->layoffDelay, c.delay);
    EXPECT_EQ(partner->actionState.phase, 2);
    // The taker's contact after his wait and the partner's touch after his delay fall together.
    EXPECT_EQ(c.wait + c.takerContact, c.delay + t28);
  }
}

#ifdef ZEVO_SAMPLE_ROOT
// Every clip name the taker and his partner can ask for is in the sample's bank, with the events they
// read and the other foot's variant.
TEST(FreeKickSample, TheBankHoldsEveryKickClipTheTakerNames) {
  ASSERT_TRUE(matchtest::GameHeap());
  std::ifstream in(ZEVO_SAMPLE_ROOT "/data/cmn/be/animlist.bin", std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const char* error = nullptr;
  Animation::SequenceBank* bank = Animation::SequenceBank::LoadFromImage(bytes.data(), bytes.size(), nullptr, &error);
  ASSERT_NE(bank, nullptr) << (error != nullptr ? error : "");
  for (int32_t style : {FREEKICK_STYLE_DRIVEN, FREEKICK_STYLE_FINESSE})
    for (int32_t zone : {0, 1, 2})
      for (bool straight : {false, true})
        for (int32_t type : {FREEKICK_TYPE_SHORT, FREEKICK_TYPE_LONG})
          for (int32_t who = -1; who < FREEKICK_SIGNATURE_TAKERS; ++who) {
            char plain[64], name[80];
            DFK_kickClipName(style, zone, straight, type, plain, sizeof plain);
            std::snprintf(name, sizeof name, "%s%s%s", plain, who >= 0 ? "_" : "",
                          who >= 0 ? FREEKICK_signatureTakers[who].name : "");
            const Animation::Sequence* s = bank->FindByName(name);
            ASSERT_NE(s, nullptr) << name;
            const Animation::SequenceEvent* e = nullptr;
            EXPECT_TRUE(s->FindContactEvent(&e)) << name;
            // Variant 1 is the other foot's version, without which a taker of that foot would have
            // no clip to play.
            EXPECT_NE(s->GetVariant(1), nullptr) << name;
          }
  for (const char* name : {"SP_FREE_KICK_STAND_LOOP", "SP_FREEKICK_FOOT_ON_BALL_LOOP", "SP_FREEKICK_LAYOFF"}) {
    const Animation::Sequence* s = bank->FindByName(name);
    ASSERT_NE(s, nullptr) << name;
    EXPECT_NE(s->GetVariant(1), nullptr) << name;
  }
  const Animation::Sequence* layoff = bank->FindByName("SP_FREEKICK_LAYOFF");
  const Animation::SequenceEvent* contact = nullptr;
  ASSERT_TRUE(layoff->FindContactEvent(&contact));
  ASSERT_NE(layoff->FindNthEvent28(0), nullptr);
  // The partner's signal is timed by event 28 while the foot meets the ball at the contact event.
  // If they differed, the ball would roll before or after the touch seen on screen.
  EXPECT_EQ(layoff->FindNthEvent28(0)->tick, contact->tick) << "the layoff's roll at its contact";
  Animation::SequenceBank::Delete(bank);
}
#endif

}  // namespace
