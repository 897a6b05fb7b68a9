// The receive tests and ball-carrier queries that look at the other players: two teams of eleven on a
// 3456 x 5280 pitch, everybody in PLAY far from the ball unless a test puts him elsewhere.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ai/actions/interface.h"
#include "ai/actions/states/action_maths.h"
#include "ai/actions/states/action_queries.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/kicks/interface.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/determinism/random.h"
#include "match/players/players.h"

namespace {

class Receive : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(&g_aiEngine, 0, sizeof g_aiEngine);
    std::memset(static_cast<void*>(&g_ballSim), 0, sizeof g_ballSim);
    for (int16_t& t : g_ballSim.ring.eventTick) t = -1;
    g_aiEngine.matchTick = 1000;
    g_aiEngine.gameState = AI_GS_IN_PLAY;
    FIELD_init(3456.0f, 5280.0f, 0, 0);
    SIMRAND_seed(5);
    g_scheduledTouch = ScheduledTouch{0, {}, 0, {}, -1};
    ASSERT_TRUE(AI_createTeams());
    for (int32_t t = 0; t < 2; ++t) {
      AiTeam* team = TEAM_get(t);
      team->index = t;
      team->side = t;
      team->playerCount = TEAM_PLAYERS;
      team->opponent = TEAM_get(1 - t);
      for (int32_t i = 0; i < TEAM_PLAYERS; ++i) {
        AiPlayer* p = team->players[i];
        p->team = team;
        p->index = i;
        p->role = i == 0 ? 0 : 4;
        p->actionState.state = ACTIONSTATE_PLAY;
        p->actor->maxSpeed = 6.0f;
        p->actor->position = {-1500.0f + 300.0f * i, 0.0f, t == 0 ? -2000.0f : 2000.0f};
      }
    }
  }
  void TearDown() override {
    AI_destroyTeams();
    g_scheduledTouch = ScheduledTouch{0, {}, 0, {}, -1};
  }
  static AiPlayer* P(int32_t team, int32_t index) { return TEAM_getPlayer(team, index); }
  static BallCarrierState* C(AiPlayer* p) { return CARRIER_state(p); }
};

TEST(ActionMaths, OctantsAreEighthsCentredOnMultiplesOfAnEighth) {
  const struct {
    float angle;
    int32_t octant;
  } cases[] = {{0.0f, 0}, {0.06f, 0}, {0.0625f, 1}, {0.25f, 2}, {0.5f, 4}, {-0.5f, 4},
               {-0.25f, 6}, {-0.0625f, 0}, {-0.07f, 7}, {1.25f, 2}};
  for (const auto& c : cases) EXPECT_EQ(ANGLE_toOctant(c.angle), c.octant) << c.angle;
}

TEST_F(Receive, OctantOfAnotherPlayerFromFacingOrMovement) {
  AiPlayer* p = P(0, 5);
  AiPlayer* o = P(1, 5);
  p->actor->position = {0.0f, 0.0f, 0.0f};
  o->actor->position = {100.0f, 0.0f, 0.0f};  // a quarter turn towards +x
  p->actor->heading = 0.0f;
  p->actor->velocity = {0.0f, 0.0f, -5.0f};   // running backwards
  EXPECT_EQ(AiPlayer::GetOctantTo(p, o, 2), 2);
  EXPECT_EQ(AiPlayer::GetOctantTo(p, o, 0), 6);
}

TEST_F(Receive, ClaimingTheBallAgainstOtherPlayersOnIt) {
  AiPlayer* me = P(0, 5);
  g_ballSim.livePos = {0.0f, 0.0f, 0.0f};
  // A team-mate dribbling 150 from the ball who has not struck it gives it up (he lets it go), and the scan goes on.
  AiPlayer* mate = P(0, 6);
  mate->actionState.state = ACTIONSTATE_DRIBBLE;
  mate->actor->position = {150.0f, 0.0f, 0.0f};
  // One dribbling within 120 keeps it.
  AiPlayer* close = P(0, 7);
  close->actionState.state = ACTIONSTATE_DRIBBLE;
  close->actor->position = {0.0f, 0.0f, 100.0f};
  EXPECT_FALSE(CARRIER_claimBall(me, 1020));
  EXPECT_EQ(mate->actionState.state, ACTIONSTATE_RELEASE_BALL);
  EXPECT_EQ(close->actionState.state, ACTIONSTATE_DRIBBLE);

  // An opponent whose trap move meets the ball between now and the contact wins it.
  AiPlayer* trap = P(1, 3);
  trap->actionState.state = ACTIONSTATE_TRAP;
  C(trap)->trapMoveStarted = 1;
  C(trap)->touchTick = 1010;
  EXPECT_TRUE(CARRIER_claimBall(me, 1020));
  EXPECT_EQ(trap->actionState.state, ACTIONSTATE_TRAP);
  // Meeting it after the contact, he gives it up instead.
  EXPECT_FALSE(CARRIER_claimBall(me, 1005));
  EXPECT_EQ(trap->actionState.state, ACTIONSTATE_RELEASE_BALL);
}

TEST_F(Receive, TakingTheBallInStride) {
  AiPlayer* p = P(0, 8);  // attacks +z
  p->actor->position = {0.0f, 0.0f, 0.0f};
  p->actor->heading = 0.25f;  // facing across the ball's travel
  g_ballSim.livePos = {0.0f, 0.0f, -50.0f};
  g_ballSim.apexHeight = 0.0f;
  g_ballSim.heading = 0.0f;  // along +z, towards the goal he attacks
  g_ballSim.velocity = {0.0f, 0.0f, 8.0f};
  g_ballSim.gravity = -0.2f;
  g_ballSim.airResistanceXZ = 0.01f;
  g_ballSim.airResistanceY = 0.01f;
  g_ballSim.rollingCoeff = 0.99f;
  BALL_placeAt(&g_ballSim.livePos, false);
  g_ballSim.velocity = {0.0f, 0.0f, 8.0f};
  BALL_startFlight(&g_ballSim.ring, 0.0f, 0.0f, 8.0f, 0.0f, 0.0f, 60, BALL_NO_HEADING);
  g_ballSim.heading = 0.0f;
  EXPECT_TRUE(TRAP_canTakeInStride(p, 0.02f));
  // Wanted more than 5/72 turn off the travel; facing along it; too fast; an opponent near where the
  // ball will be.
  EXPECT_FALSE(TRAP_canTakeInStride(p, 0.1f));
  p->actor->heading = 0.1f;
  EXPECT_FALSE(TRAP_canTakeInStride(p, 0.02f));
  p->actor->heading = 0.25f;
  g_ballSim.velocity.z = 9.5f;
  EXPECT_FALSE(TRAP_canTakeInStride(p, 0.02f));
  g_ballSim.velocity.z = 8.0f;
  Vec3 ahead{};
  ASSERT_GT(BALL_getFuturePos(40, true, &ahead), 0);
  P(1, 4)->actor->position = {ahead.x + 200.0f, 0.0f, ahead.z};
  EXPECT_FALSE(TRAP_canTakeInStride(p, 0.02f));
}

TEST_F(Receive, RegainingABallHePlayedLast) {
  AiPlayer* p = P(0, 4);
  g_ballSim.kicker = p;
  g_ballSim.velocity = {3.0f, -2.0f, 0.0f};
  EXPECT_TRUE(TRAP_mayRegainBall(p));
  g_ballSim.velocity.y = -9.0f;
  EXPECT_FALSE(TRAP_mayRegainBall(p));
  // Somebody else's ball, and no keeper distributing: no.
  g_ballSim.velocity.y = 0.0f;
  g_ballSim.kicker = P(1, 2);
  EXPECT_FALSE(TRAP_mayRegainBall(p));
}

TEST_F(Receive, SteeringAtTheBallNeedsADirection) {
  AiPlayer* p = P(0, 4);
  p->actor->position = {0.0f, 0.0f, 0.0f};
  p->actor->moveTarget = {0.0f, 0.0f, 300.0f};
  g_ballSim.livePos = {0.0f, 0.0f, 100.0f};
  // A computer player's side pad is never pushed: no direction, so no.
  EXPECT_FALSE(TRAP_isSteeringAtBall(p));
  g_ballSim.livePos = {0.0f, 0.0f, 200.0f};
  EXPECT_FALSE(TRAP_isSteeringAtBall(p));
}

TEST_F(Receive, ReceiveTouchAndCommittingAgainstAContest) {
  AiPlayer* p = P(0, 9);
  g_ballSim.flightSerial = 44;
  TRAP_onReceiveTouch(nullptr, p);  // in PLAY: nothing
  EXPECT_EQ(g_ballSim.holder, nullptr);
  p->actionState.state = ACTIONSTATE_TRAP;
  C(p)->contestingPlayer = -1;
  TRAP_onReceiveTouch(nullptr, p);
  EXPECT_EQ(C(p)->touchSerial, 44);
  EXPECT_EQ(C(p)->touchCount, 1);
  EXPECT_EQ(g_ballSim.holder, p);

  // A first-time kick commits only against a partner who is not straight ahead.
  AiPlayer* o = P(1, 9);
  p->actor->position = {0.0f, 0.0f, 0.0f};
  p->actor->heading = 0.0f;
  o->actor->position = {0.0f, 0.0f, 50.0f};
  C(p)->contestingPlayer = 1 * TEAM_PLAYERS + 9;
  C(p)->firstTimeKick = 1;
  TRAP_commitAgainstContest(p);
  EXPECT_EQ(C(p)->trapCommitted, 0);
  o->actor->position = {0.0f, 0.0f, -50.0f};
  o->actionState.state = ACTIONSTATE_DRIBBLE;
  o->actionState.phase = 3;
  TRAP_commitAgainstContest(p);
  EXPECT_EQ(C(p)->trapCommitted, 1);
  EXPECT_EQ(o->actionState.phase, 0);  // the partner's touch starts again
}

TEST_F(Receive, ScheduledTouchIsOverOnceItsTickHasPassed) {
  AiPlayer* p = P(0, 3);
  g_scheduledTouch = ScheduledTouch{1, {}, 1010, {5.0f, 0.0f, 6.0f}, 0 * TEAM_PLAYERS + 3};
  AiPlayer* who = nullptr;
  int32_t tick = 0;
  ASSERT_TRUE(BALL_getScheduledTouch(&who, &tick, nullptr));
  EXPECT_EQ(who, p);
  EXPECT_EQ(tick, 1010);
  // His touch 10 ticks ahead is not free for him; anybody else may touch.
  EXPECT_FALSE(BALL_isTouchFree(p));
  EXPECT_TRUE(BALL_isTouchFree(P(1, 3)));
  g_aiEngine.matchTick = 985;  // 25 ahead: free again
  EXPECT_TRUE(BALL_isTouchFree(p));
  g_aiEngine.matchTick = 1011;
  EXPECT_FALSE(BALL_getScheduledTouch(nullptr, nullptr, nullptr));
  EXPECT_TRUE(BALL_isTouchFree(p));
}

TEST_F(Receive, ContestWithoutAPartnerIsWon) {
  AiPlayer* p = P(0, 3);
  EXPECT_TRUE(STRIKE_canWinContest(p));
  p->actionState.state = ACTIONSTATE_DRIBBLE;
  C(p)->contestingPlayer = -1;
  EXPECT_TRUE(STRIKE_canWinContest(p));
  // With a partner the two scores decide: the one who faces the other squarely wins more often.
  AiPlayer* o = P(1, 3);
  C(p)->contestingPlayer = 1 * TEAM_PLAYERS + 3;
  p->actor->position = {0.0f, 0.0f, 0.0f};
  o->actor->position = {0.0f, 0.0f, 40.0f};
  p->actor->heading = 0.0f;   // faces him
  o->actor->heading = 0.25f;  // looks away
  int wins = 0;
  for (int i = 0; i < 200; ++i) wins += STRIKE_canWinContest(p) ? 1 : 0;
  EXPECT_GT(wins, 150);
}

}  // namespace

namespace {

TEST_F(Receive, PlacedKicksIssueFromTheBallStates) {
  AiPlayer* p = P(0, 6);
  ACTIONCMD_resetAll();
  const Vec3 target{300.0f, 0.0f, 900.0f};
  // Not on the ball: nothing issued.
  EXPECT_FALSE(AiPlayer::IssueCommand15FromBall(p, &target, 40, 0.02f));
  p->actionState.state = ACTIONSTATE_DRIBBLE;
  C(p)->touchCount = 0;
  C(p)->strikeUpdate.value = 9;
  ASSERT_TRUE(AiPlayer::IssueCommand14(p, &target, 40, C(p)));
  ActionCommandSlot* slot = ActionCommandSlot::Get(p);
  EXPECT_EQ(slot->kind, ACTIONCMD_PLACED_PASS);
  EXPECT_EQ(C(p)->commandIssued, 1);
  EXPECT_EQ(C(p)->strikeUpdate.value, 0);
  ASSERT_TRUE(AiPlayer::IssueCommand15FromBall(p, &target, 40, 0.02f));
  EXPECT_EQ(slot->kind, ACTIONCMD_PLACED_LAUNCH);
  EXPECT_EQ(slot->order.mode, KICKORDER_LAUNCHED);
  EXPECT_FLOAT_EQ(slot->order.launched.target.z, 900.0f);
  ACTIONCMD_resetAll();
}

TEST_F(Receive, StrikeTargetsTurnAwayFromPlayersInTheWay) {
  AiPlayer* p = P(0, 6);  // attacks +z
  g_ballSim.livePos = {0.0f, 0.0f, 0.0f};
  Vec3 target{0.0f, 0.0f, 1000.0f};
  // Nobody near the line: unchanged.
  STRIKE_pickPassTarget(p, &target);
  EXPECT_FLOAT_EQ(target.x, 0.0f);
  // An opponent on the line to the right of straight ahead within 192: the pass turns by 1/18 turn
  // towards the way he attacks, at the same distance.
  target = {500.0f, 0.0f, 500.0f};
  P(1, 2)->actor->position = {100.0f, 0.0f, 100.0f};
  STRIKE_pickPassTarget(p, &target);
  EXPECT_NEAR(MATH_atan2(target.x, target.z), 0.125f - 0.0555556f, 1e-5f);
  EXPECT_NEAR(std::hypot(target.x, target.z), std::hypot(500.0f, 500.0f), 1e-2f);

  // A shot from beyond the third line is turned away from the keeper by the facing error.
  AiPlayer* keeper = P(1, 0);
  p->actor->position = {0.0f, 0.0f, 1500.0f};
  p->actor->heading = 0.0f;
  keeper->actor->position = {-50.0f, 0.0f, 2640.0f};
  g_ballSim.flightAge = 0;
  Vec3 shot{0.0f, 0.0f, 2640.0f};
  STRIKE_pickShotTarget(p, &shot, keeper);
  EXPECT_NEAR(MATH_atan2(shot.x, shot.z - 1500.0f), 0.0138889f * 2.0f, 1e-5f);
  // From his own half it stays.
  p->actor->position = {0.0f, 0.0f, 0.0f};
  shot = {0.0f, 0.0f, 2640.0f};
  STRIKE_pickShotTarget(p, &shot, keeper);
  EXPECT_FLOAT_EQ(shot.x, 0.0f);
}

TEST_F(Receive, BallContactTickIsTheNearerAroundTheCrossing) {
  g_ballSim.gravity = -0.2f;
  g_ballSim.airResistanceXZ = 0.0f;
  g_ballSim.rollingCoeff = 1.0f;
  const Vec3 start{0.0f, 0.0f, 0.0f};
  BALL_placeAt(&start, false);
  BALL_startFlight(&g_ballSim.ring, 0.0f, 0.0f, 10.0f, 0.0f, 0.0f, 60, BALL_NO_HEADING);
  // Rolling along +z towards a point ahead: the answer is the tick just inside the reach or the one
  // before it, whichever lies nearer the reach.
  const Vec3 point{0.0f, 0.0f, 100.0f};
  Vec3 at{};
  int32_t index = -1;
  ASSERT_TRUE(STRIKE_findBallContactTick(&point, 25.0f, &at, &index, 40));
  int32_t inside = -1;
  float dist[41] = {};
  for (int32_t i = 1; i <= 40 && inside < 0; ++i) {
    Vec3 q{};
    ASSERT_GT(BALL_getFuturePos(i, true, &q), 0);
    dist[i] = std::fabs(q.z - point.z);
    if (dist[i] <= 25.0f) inside = i;
  }
  ASSERT_GT(inside, 1);
  const int32_t expected = dist[inside - 1] - 25.0f < 25.0f - dist[inside] ? inside - 1 : inside;
  EXPECT_EQ(index, expected);
  Vec3 q{};
  BALL_getFuturePos(expected, true, &q);
  EXPECT_EQ(at.z, q.z);
  EXPECT_FALSE(STRIKE_findBallContactTick(&point, 25.0f, &at, &index, 3));
}

}  // namespace
