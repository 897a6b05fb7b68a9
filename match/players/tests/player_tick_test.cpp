// The players' tick: the team analysis and the offside line, possession, keeping clear of a restart, run
// prediction, stamina, moving controllers between team-mates, and a minute of play with the stand-in
// actions.
#include "match/players/body_links.h"
#include "match/players/player_tick.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "match/ball/ball.h"
#include "match/players/controllers.h"
#include "match/core/engine_state.h"
#include "match/ball/field.h"
#include "match/analysis/notify.h"
#include "match/analysis/stats.h"
#include "match/core/engine.h"
#include "match/squads/formation.h"
#include "match/core/maths.h"
#include "match/players/players.h"
#include "match/squads/subs.h"
#include "match/tests/doubles/ai_doubles.h"
#include "match/tests/match_fixture.h"

namespace player_tick_test {

// A spread of roles: goalkeeper, a back four, a midfield four and two strikers.
constexpr int32_t kRoles[11] = {0, 3, 4, 6, 7, 15, 16, 18, 19, 29, 31};

void SetUpTeam(int side) {
  TeamSheet* sheet = TEAMSHEET_get(side);
  for (int i = 0; i < SHEET_PLAYERS; ++i) sheet->players[i] = TeamSheetPlayer();
  for (int i = 0; i < 11; ++i) {
    TeamSheetPlayer& e = sheet->players[i];
    e.playerId = 1000 * side + i;
    e.slot = kRoles[i];
    e.height = 180;
    std::memset(e.matchAttributes, 50, sizeof e.matchAttributes);
  }
  sheet->playerCount = 11;
  std::memset(sheet->kickTakers, 0, sizeof sheet->kickTakers);
  TEAM_setupFromSheet(side, 11);
}

AiPlayer* P(int team, int index) { return TEAM_getPlayer(team, index); }

void Place(int team, int index, float x, float z) {
  const Vec3 at{x, 0.0f, z};
  AiPlayer::PlaceAt(P(team, index), &at);
  AiPlayer::SetMoveTarget(P(team, index), &at);
}

class PlayerTick : public ::testing::Test {
 protected:
  void SetUp() override {
    matchtest::Tunables();
    aidouble::Reset();
    MATCH_linkBodies(false);
    std::memset(&g_aiEngine, 0, sizeof g_aiEngine);
    g_aiEngine.restartTeam = 2;
    g_matchPeriods[0].length = 240;
    g_ballSim = BallSim{};  // no flight left from an earlier test
    g_ballSim.livePos = g_ballSim.landingPos0 = g_ballSim.landingPos1 = {0.0f, 0.0f, 0.0f};
    g_ballSim.holder = g_ballSim.lastToucher = g_ballSim.prevHolder = g_ballSim.kicker = nullptr;
    g_ballSim.animHolder = nullptr;
    g_ballSim.speedXZ = 0.0f;
    g_ballSim.apexHeight = 0.0f;
    FIELD_init(3456.0f, 5280.0f, 0, 0);
    ASSERT_TRUE(AI_createTeams());
    SetUpTeam(0);
    SetUpTeam(1);
    // The teams outlive a test: nobody is human until a test says so.
    TEAM_get(0)->humanCount = TEAM_get(1)->humanCount = 0;
    TEAM_setSide(0, 0);
    TEAM_setSide(1, 1);
    // Making the teams keeps their human counts (the controllers set them): two computer teams here.
    TEAM_get(0)->humanCount = 0;
    TEAM_get(1)->humanCount = 0;
    // Everybody far out of the way unless a test places him.
    for (int t = 0; t < 2; ++t)
      for (int i = 0; i < 11; ++i) {
        Place(t, i, -1500.0f + 100.0f * i, t == 0 ? -2000.0f : 2000.0f);
        P(t, i)->actor->maxSpeed = 7.0f;
      }
  }
  void TearDown() override {
    for (int i = 0; i < CONTROLLER_SLOTS; ++i) CONTROLLER_setPlayer(CONTROLLER_get(i), nullptr);
    AI_destroyTeams();
    // The ball names players of the teams just destroyed: no later suite may find them there.
    g_ballSim = BallSim{};
    aidouble::Reset();
    AI_setPlayerKeyHook(nullptr);
    NOTIFY_reset();
  }
};

TEST_F(PlayerTick, OffsideLineIsTheSecondDeepestOrTheHalfwayLineOrTheBall) {
  // Team 1 defends +z.
  struct Case {
    float gk, back, other, ball, line;
  } cases[] = {
      {2600.0f, 2000.0f, 1500.0f, 0.0f, 2000.0f},      // the second deepest player
      {-300.0f, -500.0f, -600.0f, -1000.0f, 0.0f},     // all pushed up past halfway: the halfway line
      {2000.0f, 1800.0f, 1500.0f, 2300.0f, 2300.0f},   // the ball deeper than every defender
  };
  for (const Case& c : cases) {
    for (int i = 0; i < 11; ++i) Place(1, i, 0.0f, c.other);
    Place(1, 0, 0.0f, c.gk);
    Place(1, 1, 50.0f, c.back);
    g_ballSim.livePos = {0.0f, 0.0f, c.ball};
    EXPECT_FLOAT_EQ(TEAM_computeOffsideLine(1), c.line) << c.gk << " " << c.back;
    // Team 0 defends -z: the same layout mirrored.
    for (int i = 0; i < 11; ++i) Place(0, i, 0.0f, -c.other);
    Place(0, 0, 0.0f, -c.gk);
    Place(0, 1, 50.0f, -c.back);
    g_ballSim.livePos = {0.0f, 0.0f, -c.ball};
    EXPECT_FLOAT_EQ(TEAM_computeOffsideLine(0), -c.line);
  }
  TEAM_get(1)->offsideLine = 1234.0f;
  float line = 0.0f;
  EXPECT_EQ(TEAM_getOffsideLine(0, &line), 1);
  EXPECT_EQ(line, 1234.0f);
}

TEST_F(PlayerTick, ChaserChangesOnlyBeyondTheMargin) {
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  g_ballSim.livePos = g_ballSim.landingPos1 = {0.0f, 0.0f, 0.0f};
  for (float gap : {100.0f, 129.0f}) {
    Place(0, 5, 0.0f, 0.0f);      // nearest to the ball
    Place(0, 6, gap, 0.0f);
    TEAM_get(0)->chaser = P(0, 6);
    g_aiEngine.teamUpdateParity = 0;
    TEAM_update(0);
    EXPECT_EQ(TEAM_get(0)->chaser, gap > 128.0f ? P(0, 5) : P(0, 6)) << gap;
    EXPECT_EQ(TEAM_get(0)->nearestToBall, P(0, 5));
    EXPECT_EQ(TEAM_get(0)->onBallPlayer, TEAM_get(0)->chaser);
  }
}

TEST_F(PlayerTick, KeeperHolderIsOnBallPlayerOnEveryTick) {
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  g_ballSim.holder = P(1, 0);
  g_aiEngine.teamUpdateParity = 0;  // not team 1's analysis tick
  TEAM_get(1)->onBallPlayer = nullptr;
  TEAM_update(1);
  EXPECT_EQ(TEAM_get(1)->onBallPlayer, P(1, 0));
  // Team 0's analysis names its goal-side defender against a holder of the other team.
  TEAM_update(0);
  EXPECT_EQ(TEAM_get(0)->onBallPlayer, TEAM_get(0)->goalSideDefender);
}

TEST_F(PlayerTick, PossessionStates) {
  // A loose ball nobody touched: nobody has it.
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  for (int t = 0; t < 2; ++t) {
    TEAM_get(t)->possessionState = TEAM_get(t)->previousPossessionState = 0;
    TEAM_update(t);
    EXPECT_EQ(TEAM_get(t)->possessionState, POSSESSION_NOBODY);
    EXPECT_FALSE(TEAM_hasPossessionByIndex(t));
  }
  // A holder gives his team the ball.
  g_ballSim.holder = P(1, 7);
  TEAM_update(0);
  TEAM_update(1);
  EXPECT_EQ(TEAM_get(0)->possessionState, POSSESSION_THEIRS);
  EXPECT_EQ(TEAM_get(1)->possessionState, POSSESSION_OURS);
  EXPECT_EQ(TEAM_getTeamInPossession(), TEAM_get(1));
  TEAM_update(1);
  EXPECT_EQ(TEAM_get(1)->possessionStateTicks, 1);
  EXPECT_EQ(TEAM_getPossessionTime(), 1);
  // During a stoppage the restart team has it.
  g_ballSim.holder = nullptr;
  g_aiEngine.gameState = AI_GS_STOPPAGE;
  g_aiEngine.restartTeam = 0;
  TEAM_update(0);
  TEAM_update(1);
  EXPECT_EQ(TEAM_get(0)->possessionState, POSSESSION_OURS);
  EXPECT_EQ(TEAM_get(1)->possessionState, POSSESSION_THEIRS);
  EXPECT_EQ(TEAM_get(1)->previousPossessionState, POSSESSION_OURS);
}

// A loose ball is claimed by the side that had it (or whose kick came off) and by the side that touched it
// since and reaches it first: one side only may answer, and the later touch decides.
TEST_F(PlayerTick, LooseBallBelongsToOneSideOnly) {
  constexpr int kNobody = -1, kAhead = 10;
  struct Case {
    const char* what;
    int had;        // the side that had the ball before it came loose
    int kicker;     // the side of the last kick (kNobody: no kick)
    int slot;       // the kick's marked point: -1 none (the kick came off), kAhead still on its way
    int toucher;    // the side that touched the ball last
    int ticks[2];   // ticks each side needs to reach the ball (below 0: its prediction is stale)
    int owner;
  } cases[] = {
      {"an interception on its way to the trap", 0, kNobody, -1, 1, {100, 5}, 1},
      {"the same with the losers' prediction stale", 0, kNobody, -1, 1, {-300, 5}, 1},
      {"the interceptor still too far", 0, kNobody, -1, 1, {100, 30}, 0},
      {"the losers close behind", 0, kNobody, -1, 1, {40, 5}, 0},
      {"the side that had it touched it last", 0, kNobody, -1, 0, {5, 100}, 0},
      {"a kick that came off, touched by the opponents since", 0, 0, -1, 1, {100, 5}, 1},
      {"a kick on its way, touched by the opponents since", 0, 0, kAhead, 1, {100, 5}, 1},
      {"the mirror: team 1's kick, team 0 touched since", 1, 1, -1, 0, {5, 100}, 0},
      {"a kick that came off wins the ball", 1, 0, -1, 0, {100, 100}, 0},
  };
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  g_aiEngine.matchTick = 1000;
  for (const Case& c : cases) {
    for (int t = 0; t < 2; ++t) {
      TEAM_get(t)->possessionState = POSSESSION_NOBODY;
      TEAM_get(t)->previousPossessionState = t == c.had ? POSSESSION_OURS : POSSESSION_THEIRS;
      TEAM_setBallArrivalTick(t, 1000 + c.ticks[t]);
    }
    g_ballSim.kicker = c.kicker == kNobody ? nullptr : P(c.kicker, 5);
    g_ballSim.kickStyle = 0;
    g_ballSim.kickKind = 2;
    g_ballSim.flightAge = 3;
    g_ballSim.ring.eventTick[BALL_EV_FIRST_BOUNCE] = static_cast<int16_t>(c.slot == -1 ? -1 : 3 + c.slot);
    g_ballSim.lastToucher = P(c.toucher, 8);
    const bool ours[2] = {TEAM_hasPossessionByIndex(0), TEAM_hasPossessionByIndex(1)};
    EXPECT_EQ(ours[0], c.owner == 0) << c.what;
    EXPECT_EQ(ours[1], c.owner == 1) << c.what;
    EXPECT_EQ(TEAM_getTeamInPossession(), TEAM_get(c.owner)) << c.what;
  }
}

TEST_F(PlayerTick, ALooseBallWonIsKeptWhenTheChaseLapses) {
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  g_aiEngine.matchTick = 1000;
  // Team 1 holds the ball.
  g_ballSim.holder = g_ballSim.lastToucher = P(1, 7);
  TEAM_update(0);
  TEAM_update(1);
  // A tackle: the ball runs loose, team 0's tackler touched it last and is on it long before team 1.
  // Team 0 is analysed while team 1 still holds the ball by its state.
  g_ballSim.holder = nullptr;
  g_ballSim.lastToucher = P(0, 4);
  TEAM_setBallArrivalTick(0, 1005);
  TEAM_setBallArrivalTick(1, 1200);
  for (int tick = 1000; tick < 1003; ++tick) {
    g_aiEngine.matchTick = tick;
    TEAM_update(0);
    TEAM_update(1);
    EXPECT_TRUE(TEAM_hasPossessionByIndex(0)) << tick;
    EXPECT_FALSE(TEAM_hasPossessionByIndex(1)) << tick;
  }
  // The tackler's arrival passes before he takes the ball: it stays team 0's, and team 1 does not take it
  // back.
  g_aiEngine.matchTick = 1010;
  TEAM_update(0);
  TEAM_update(1);
  EXPECT_TRUE(TEAM_hasPossessionByIndex(0));
  EXPECT_FALSE(TEAM_hasPossessionByIndex(1));
  EXPECT_EQ(TEAM_get(0)->previousPossessionState, POSSESSION_OURS);
  EXPECT_EQ(TEAM_get(1)->previousPossessionState, POSSESSION_THEIRS);
}

TEST_F(PlayerTick, OffsideFlagForTheMostAdvancedBeyondTheLastDefender) {
  matchtest::ScopedTunables keys{{"OPTIONS/OFFSIDE", 1}};
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  // Team 0 attacks +z; team 1's last defender at z = 1000.
  for (int i = 1; i < 11; ++i) Place(1, i, 0.0f, 500.0f + 10.0f * i);
  Place(1, 4, 300.0f, 1000.0f);
  for (int i = 1; i < 11; ++i) Place(0, i, -300.0f, -500.0f);
  Place(0, 9, 0.0f, 1100.0f);
  g_aiEngine.teamUpdateParity = 1;
  TEAM_update(1);
  g_aiEngine.teamUpdateParity = 0;
  TEAM_update(0);
  EXPECT_EQ(TEAM_get(0)->mostAdvanced, P(0, 9));
  EXPECT_EQ(TEAM_get(0)->offsideFlag, 1);
  // Held by the opponents, or with offside switched off, there is no flag.
  g_ballSim.holder = P(1, 4);
  TEAM_update(0);
  EXPECT_EQ(TEAM_get(0)->offsideFlag, 0);
  g_ballSim.holder = nullptr;
  matchtest::ScopedTunables off{{"OFFSIDES_OFF", 1}};
  TEAM_update(0);
  EXPECT_EQ(TEAM_get(0)->offsideFlag, 0);
}

TEST_F(PlayerTick, RestartCircleIsKept) {
  g_aiEngine.gameState = AI_GS_CORNER;
  g_aiEngine.restartTeam = 0;
  g_aiEngine.engineFlags = AI_EF_RESTARTED;
  g_aiEngine.restartSpot = {0.0f, 0.0f, 0.0f};
  AiPlayer* p = P(1, 5);
  // Inside the circle: sent out to R + 48 at walking pace.
  Place(1, 5, 100.0f, 0.0f);
  PLAYER_keepRestartDistance(p);
  EXPECT_NEAR(p->actor->moveTarget.x, 528.0f, 1e-3f);
  EXPECT_NEAR(p->actor->moveTarget.z, 0.0f, 1e-3f);
  EXPECT_EQ(p->actor->desiredSpeed, 3.0f);
  // Outside, with a way through the circle: stops on it.
  Place(1, 5, 1000.0f, 0.0f);
  Vec3 t{-1000.0f, 0.0f, 0.0f};
  AiPlayer::SetMoveTarget(p, &t);
  PLAYER_keepRestartDistance(p);
  EXPECT_NEAR(p->actor->moveTarget.x, 480.0f, 1e-2f);
  // A target short of the circle is left alone.
  t = {600.0f, 0.0f, 0.0f};
  AiPlayer::SetMoveTarget(p, &t);
  PLAYER_keepRestartDistance(p);
  EXPECT_EQ(p->actor->moveTarget.x, 600.0f);
  // The restart team keeps its place.
  Place(0, 5, 100.0f, 0.0f);
  PLAYER_keepRestartDistance(P(0, 5));
  EXPECT_EQ(P(0, 5)->actor->moveTarget.x, 100.0f);
}

TEST_F(PlayerTick, FreeKickDistanceGrowsBehindTheTaker) {
  g_aiEngine.gameState = AI_GS_FREEKICK;
  g_aiEngine.restartTeam = 0;
  g_aiEngine.engineFlags = AI_EF_RESTARTED;
  g_aiEngine.restartSpot = g_ballSim.livePos = {0.0f, 0.0f, 0.0f};
  Place(0, 9, 0.0f, -100.0f);  // the taker faces the ball along +z
  g_aiEngine.restartTaker = P(0, 9);
  struct Case {
    float x, z, wanted;
  } cases[] = {
      {0.0f, -900.0f, 960.0f + 48.0f},   // straight behind
      {-400.0f, -100.0f, 480.0f + 48.0f}, // a quarter turn
  };
  for (const Case& c : cases) {
    Place(1, 5, c.x, c.z);
    PLAYER_keepRestartDistance(P(1, 5));
    const Vec3& m = P(1, 5)->actor->moveTarget;
    EXPECT_NEAR(std::sqrt(m.x * m.x + m.z * m.z), c.wanted, 0.5f) << c.x << " " << c.z;
  }
}

TEST_F(PlayerTick, GoalKickKeepsOutfieldPlayersOutOfTheArea) {
  g_aiEngine.gameState = AI_GS_GOALKICK;
  g_ballSim.livePos = {0.0f, 0.0f, 2400.0f};
  Place(1, 0, 0.0f, 2500.0f);
  Vec3 t{0.0f, 0.0f, 1000.0f};
  AiPlayer::SetMoveTarget(P(1, 0), &t);
  PLAYER_keepRestartDistance(P(1, 0));
  EXPECT_EQ(P(1, 0)->actor->moveTarget.z, 1000.0f);  // the goalkeeper is left alone
  Place(0, 9, 0.0f, 1740.0f);
  t = {0.0f, 0.0f, 2500.0f};
  AiPlayer::SetMoveTarget(P(0, 9), &t);
  PLAYER_keepRestartDistance(P(0, 9));
  EXPECT_LT(P(0, 9)->actor->moveTarget.z, 2500.0f);
}

TEST_F(PlayerTick, RunPrediction) {
  float d = 0.0f, s = 0.0f;
  EXPECT_TRUE(RUN_predict(6.0f, 3.0f, 8.0f, &d, &s));
  EXPECT_NEAR(d, 19.8f, 1e-4f);
  EXPECT_NEAR(s, 7.2f, 1e-5f);
  EXPECT_FALSE(RUN_predict(6.0f, 10.0f, 8.0f, &d, &s));
  EXPECT_NEAR(d, 75.0f, 1e-4f);
  EXPECT_EQ(s, 8.0f);
  EXPECT_FALSE(RUN_predict(6.0f, 10.0f, 8.0f, nullptr, nullptr));
  // A body record moving at 6.0 predicts the same.
  P(0, 5)->actor->velocity = {0.0f, 0.0f, 6.0f};
  EXPECT_TRUE(PLAYER_predictRun(P(0, 5), 3.0f, 8.0f, &d, nullptr));
  EXPECT_NEAR(d, 19.8f, 1e-4f);

  // From a standstill to 8: 20 ticks to speed over 80 units, then 20 more at 8.
  EXPECT_NEAR(RUN_timeToCover(0.0f, 100.0f, 8.0f), 22.5f, 1e-4f);
  // Reached while still slowing down.
  EXPECT_NEAR(RUN_timeToCover(4.0f, 10.0f, 0.0f), (std::sqrt(8.0f) - 4.0f) / -0.4f, 1e-4f);
  // A target speed of 0 never covers a distance beyond the stopping distance, and never divides by 0.
  for (float dist : {20.0f, 100.0f}) {
    const float t = RUN_timeToCover(4.0f, dist, 0.0f);
    EXPECT_TRUE(std::isfinite(t)) << dist;
    EXPECT_GE(t, 10.0f) << dist;
  }
  EXPECT_TRUE(std::isfinite(RUN_timeToCover(0.0f, 100.0f, 0.0f)));
  EXPECT_TRUE(std::isfinite(RUN_timeToCover(0.0f, 0.0f, 0.0f)));
  // A half turn at a standstill takes 0.5 / 0.06 ticks before the run.
  EXPECT_NEAR(RUN_timeToReach(100.0f, 0.0f, 0.5f, 0.0f, 8.0f), 0.5f / 0.06f + RUN_timeToCover(3.3333333f, 100.0f, 8.0f),
              1e-3f);
}

TEST_F(PlayerTick, RunSpeed) {
  AiPlayer* p = P(0, 5);
  HumanController* c = CONTROLLER_get(0);
  p->controller = c;
  EXPECT_EQ(PLAYER_getRunSpeed(p, 3.0f), 7.0f);
  p->controller = nullptr;
  // In play, with target and player both farther from halfway than the ball: 0.35 + 0.005 L.
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  g_ballSim.livePos = g_ballSim.landingPos1 = {0.0f, 0.0f, 0.0f};
  Place(0, 5, 0.0f, -1000.0f);
  Vec3 t{0.0f, 0.0f, -1050.0f};
  AiPlayer::SetMoveTarget(p, &t);
  const float scaled = PLAYER_scaleSpeedByPosition(p, 4.0f);
  EXPECT_NEAR(PLAYER_getRunSpeed(p, 4.0f), 0.6f * scaled, 1e-4f);
  // With the ball farther out the factor reaches 1 from L = 21.67 on.
  g_ballSim.livePos = g_ballSim.landingPos1 = {0.0f, 0.0f, -2000.0f};
  EXPECT_NEAR(PLAYER_getRunSpeed(p, 4.0f), PLAYER_scaleSpeedByPosition(p, 4.0f), 1e-4f);
  // Offside: full speed whatever the base.
  TEAM_get(1)->lastDefender = P(1, 1);
  TEAM_get(1)->offsideLine = 500.0f;
  Place(0, 5, 0.0f, 800.0f);
  EXPECT_EQ(PLAYER_getRunSpeed(p, 1.0f), 7.0f);
}

TEST_F(PlayerTick, PlaceIsKeptOnside) {
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  AiPlayer* p = P(0, 9);  // attacks +z
  Vec3 out;
  // The own half is never moved.
  const Vec3 own{0.0f, 0.0f, -800.0f};
  TEAM_get(1)->lastDefender = P(1, 1);
  PLAYER_adjustPlaceOnside(p, &own, &out);
  EXPECT_EQ(out.z, -800.0f);
  // The opponents' last defender in p's half: just inside it.
  Place(1, 1, 0.0f, -200.0f);
  const Vec3 ahead{0.0f, 0.0f, 1500.0f};
  PLAYER_adjustPlaceOnside(p, &ahead, &out);
  EXPECT_EQ(out.z, -16.0f);
  // A place beyond the defender comes back to him.
  Place(1, 1, 0.0f, 1000.0f);
  g_ballSim.livePos = {0.0f, 0.0f, 200.0f};
  PLAYER_adjustPlaceOnside(p, &ahead, &out);
  EXPECT_EQ(out.z, 1000.0f - 16.0f);
  // With the ball beyond the defender, the ball is the line; unless their goalkeeper holds it.
  g_ballSim.livePos = {0.0f, 0.0f, 1800.0f};
  const Vec3 deep{0.0f, 0.0f, 2000.0f};
  PLAYER_adjustPlaceOnside(p, &deep, &out);
  EXPECT_EQ(out.z, 1800.0f - 16.0f);
  g_ballSim.holder = P(1, 0);
  PLAYER_adjustPlaceOnside(p, &deep, &out);
  EXPECT_EQ(out.z, 1000.0f - 16.0f);
}

TEST_F(PlayerTick, Stamina) {
  AiPlayer* back = P(0, 1);     // RB
  AiPlayer* centre = P(0, 6);   // RCM
  AiPlayer* wing = P(0, 5);     // RM
  for (AiPlayer* p : {back, centre, wing}) {
    p->stamina = 1.0f;
    p->energy = 1.0f;
  }
  // Rest at full stamina costs no energy.
  PLAYER_updateStamina(back, STAMINA_REST);
  EXPECT_EQ(back->energy, 1.0f);
  EXPECT_EQ(back->stamina, 1.0f);
  // An injury: half of a defender's stamina, 3/8 of a central and 1/4 of a wing midfielder's; 0.1 energy.
  PLAYER_updateStamina(back, STAMINA_INJURY);
  PLAYER_updateStamina(centre, STAMINA_INJURY);
  PLAYER_updateStamina(wing, STAMINA_INJURY);
  EXPECT_NEAR(back->stamina, 0.5f, 1e-6f);
  EXPECT_NEAR(centre->stamina, 0.625f, 1e-6f);
  EXPECT_NEAR(wing->stamina, 0.75f, 1e-6f);
  EXPECT_NEAR(back->energy, 0.9f, 1e-6f);
  // The end of the first half fills stamina up to the energy ceiling; an extra-time period adds 0.5.
  g_aiEngine.clock.currentPeriod = 0;
  PLAYER_updateStamina(back, STAMINA_PERIOD_END);
  EXPECT_EQ(back->stamina, back->energy);
  back->stamina = 0.2f;
  g_aiEngine.clock.currentPeriod = 2;
  PLAYER_updateStamina(back, STAMINA_PERIOD_END);
  EXPECT_NEAR(back->stamina, 0.7f, 1e-6f);
  // Energy never falls below 0.1: the sheet's fatigue stops at 90.
  for (int i = 0; i < 5; ++i) PLAYER_updateStamina(back, STAMINA_EXHAUSTED);
  EXPECT_EQ(back->energy, 0.1f);
  EXPECT_EQ(back->Entry()->fatigue, 90);
  EXPECT_EQ(back->fatigueFactor, AIMATH_evalCurve(16, back->stamina));
}

// The fitness step counts how far the body has run at 0.9 of its top speed or faster since it last ran
// slower; the first slower tick starts the count again.
TEST_F(PlayerTick, SprintDistanceAddsUpAtSprintPaceAndRestartsBelowIt) {
  AiPlayer* p = P(0, 9);
  p->sprintDistance = 0.0f;
  p->actor->maxSpeed = 8.0f;
  struct Step {
    float speed;
    float distance;  // after the step
  };
  const Step steps[] = {{7.2f, 7.2f}, {8.0f, 15.2f}, {7.19f, 0.0f}, {0.0f, 0.0f}, {7.5f, 7.5f}};
  for (const Step& s : steps) {
    p->actor->velocity = {0.0f, 0.0f, s.speed};
    PLAYER_fitnessTick(p);
    EXPECT_NEAR(p->sprintDistance, s.distance, 1e-4f) << s.speed;
  }
}

TEST_F(PlayerTick, HardestLevelKeepsComputerStamina) {
  matchtest::ScopedTunables keys{{"OPTIONS/DIFFICULTY_LEVEL", 4}};
  AiPlayer* p = P(1, 1);
  p->stamina = 0.8f;
  p->energy = 0.9f;
  TEAM_get(1)->humanCount = 0;
  PLAYER_updateStamina(p, STAMINA_HEAVY);
  EXPECT_EQ(p->stamina, 0.8f);
  EXPECT_LT(p->energy, 0.9f);
  TEAM_get(1)->humanCount = 1;
  PLAYER_updateStamina(p, STAMINA_HEAVY);
  EXPECT_NEAR(p->stamina, 0.8f * 0.85f, 1e-6f);
}

TEST_F(PlayerTick, BenchRecoversAtTheHalfLengthPace) {
  matchtest::ScopedTunables keys{{"OPTIONS/HALF_LENGTH", 4}};
  TeamSheet* sheet = TEAMSHEET_get(0);
  sheet->players[11].slot = POSITION_SUB1;
  sheet->players[11].fatigue = 5;
  sheet->playerCount = 12;
  sheet->players[3].fatigue = 5;
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  for (int32_t tick : {532, 533, 534, 1066}) {
    g_aiEngine.matchTick = tick;
    TEAM_recoverBench(0);
  }
  EXPECT_EQ(sheet->players[11].fatigue, 3);
  EXPECT_EQ(sheet->players[3].fatigue, 5);  // on the pitch
}

TEST_F(PlayerTick, ControllersAreMovedAndExchanged) {
  HumanController* a = CONTROLLER_get(0);
  HumanController* b = CONTROLLER_get(3);
  CONTROLLER_setPlayer(a, P(0, 5));
  P(0, 5)->controller = a;
  TEAM_get(0)->humanCount = 1;
  // Across teams, or from a player without a controller: nothing.
  EXPECT_EQ(CONTROL_switchPlayer(P(0, 5), P(1, 5), true, 0, -1), 0);
  EXPECT_EQ(P(1, 5)->controller, nullptr);
  CONTROL_switchPlayer(P(0, 6), P(0, 7), true, 0, -1);
  EXPECT_EQ(P(0, 7)->controller, nullptr);
  // To a free team-mate.
  g_aiEngine.matchTick = 77;
  CONTROL_switchPlayer(P(0, 5), P(0, 6), true, 3, 9);
  EXPECT_EQ(P(0, 6)->controller, a);
  EXPECT_EQ(P(0, 5)->controller, nullptr);
  EXPECT_EQ(a->player, P(0, 6));
  EXPECT_EQ(a->switchValue, 9);
  EXPECT_EQ(P(0, 6)->controlTick, 77);
  EXPECT_EQ(P(0, 6)->controlReason, 3);
  EXPECT_EQ(TEAM_get(0)->subSuggestionDirty, 1);
  // Two humans: the controllers change places.
  CONTROLLER_setPlayer(b, P(0, 8));
  P(0, 8)->controller = b;
  TEAM_get(0)->humanCount = 2;
  CONTROL_switchPlayer(P(0, 6), P(0, 8), true, 0, -1);
  EXPECT_EQ(P(0, 8)->controller, a);
  EXPECT_EQ(P(0, 6)->controller, b);
  EXPECT_EQ(a->player, P(0, 8));
  EXPECT_EQ(b->player, P(0, 6));
  // The n-th controller of a team is counted modulo the team's humans, in slot order.
  EXPECT_EQ(CONTROLLER_findNthOfTeam(5, 0), b);
  EXPECT_EQ(CONTROLLER_findNthOfTeam(4, 0), a);
  EXPECT_EQ(CONTROLLER_findNthOfTeam(0, 1), nullptr);
  CONTROL_giveToPlayer(1, P(0, 2));
  EXPECT_EQ(P(0, 2)->controller, b);
  EXPECT_EQ(P(0, 6)->controller, nullptr);
}

TEST_F(PlayerTick, FarthestControllerIsPulledToTheBallWinner) {
  HumanController* slots[3] = {CONTROLLER_get(0), CONTROLLER_get(1), CONTROLLER_get(2)};
  const int who[3] = {2, 3, 4};
  const float x[3] = {100.0f, 900.0f, 500.0f};
  for (int i = 0; i < 3; ++i) {
    Place(0, who[i], x[i], 0.0f);
    CONTROLLER_setPlayer(slots[i], P(0, who[i]));
    P(0, who[i])->controller = slots[i];
  }
  TEAM_get(0)->humanCount = 3;
  Place(0, 9, 0.0f, 0.0f);
  // The last kicker, the farthest, keeps his; the next farthest is pulled.
  g_ballSim.kicker = P(0, 3);
  CONTROL_pullOnBallGain(P(0, 9));
  EXPECT_EQ(P(0, 9)->controller, slots[2]);
  EXPECT_EQ(P(0, 3)->controller, slots[1]);
  EXPECT_EQ(P(0, 4)->controller, nullptr);
  // A player who has one is left alone.
  EXPECT_FALSE(CONTROL_pullToPlayer(P(0, 9), nullptr));
}

TEST_F(PlayerTick, AutoSwitch) {
  HumanController* a = CONTROLLER_get(0);
  AiPlayer* p = P(0, 5);
  CONTROLLER_setPlayer(a, p);
  p->controller = a;
  TEAM_get(0)->humanCount = 1;
  // The holder keeps his controller.
  g_ballSim.holder = p;
  EXPECT_EQ(CONTROL_autoSwitch(p, true), 0);
  EXPECT_EQ(p->controller, a);
  g_ballSim.holder = nullptr;
  // Outside play, the free outfield player nearest the centre spot; the goalkeeper is never chosen.
  g_aiEngine.gameState = AI_GS_STOPPAGE;
  Place(0, 0, 0.0f, 10.0f);
  Place(0, 8, 0.0f, -300.0f);
  EXPECT_EQ(CONTROL_autoSwitch(p, false), 1);
  EXPECT_EQ(p->controller, a);
  EXPECT_EQ(CONTROL_autoSwitch(p, true), 1);
  EXPECT_EQ(P(0, 8)->controller, a);
  // The controlled player is left out of the first pass, so the next nearest is found.
  EXPECT_EQ(CONTROL_autoSwitch(P(0, 8), false), 1);
  EXPECT_EQ(P(0, 8)->controller, a);
  // In play with nobody to follow, the ball chase decides.
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  EXPECT_EQ(CONTROL_autoSwitch(P(0, 8), true), 0);
}

TEST_F(PlayerTick, ThrowInSwitchGoesAlongTheThrowsLists) {
  // Team 0 throws from the right touch line; the layout lists the thrower among his own receivers.
  for (int team = 0; team < 2; ++team)
    for (int i = 0; i < 11; ++i) Place(team, i, -1000.0f, -2000.0f + 300.0f * static_cast<float>(i));
  Place(0, 2, 1776.0f, 0.0f);
  Place(0, 3, 1500.0f, 0.0f);  // the free team-mate nearest the ball after the thrower
  g_ballSim.livePos = {1776.0f, 0.0f, 0.0f};
  aidouble::Ai().throwIn = {P(0, 2), {P(0, 6), P(0, 2), P(0, 9)}, {P(1, 3), P(1, 4), P(1, 5)}};
  struct Case {
    int team, who;         // the controlled player
    int taken[2];          // further players of his team with a controller (-1 none)
    int next;              // who THROWIN_nextReceiver gives (index in the same team)
  };
  const Case cases[] = {
      {0, 6, {-1, -1}, 9},  // the next listed receiver, the thrower passed over
      {0, 9, {-1, -1}, 6},  // cyclically
      {0, 7, {-1, -1}, 6},  // not listed: the first free receiver
      {0, 7, {6, 9}, 3},    // every receiver taken: the nearest free player, not the thrower
      {1, 3, {-1, -1}, 4},  // the other side goes along the markers
      {1, 4, {5, -1}, 3},
      {1, 8, {3, 4}, 5},
      {1, 8, {-1, -1}, 3},
  };
  HumanController* mine = CONTROLLER_get(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "team " << c.team << " player " << c.who);
    P(c.team, c.who)->controller = mine;
    for (int t : c.taken)
      if (t >= 0) P(c.team, t)->controller = CONTROLLER_get(1);
    EXPECT_EQ(THROWIN_nextReceiver(P(c.team, c.who)), P(c.team, c.next));
    for (int i = 0; i < 11; ++i) P(c.team, i)->controller = nullptr;
  }
  // Every free player taken: the player stays.
  for (int i = 0; i < 11; ++i) P(1, i)->controller = CONTROLLER_get(1);
  P(1, 8)->controller = mine;
  EXPECT_EQ(THROWIN_nextReceiver(P(1, 8)), P(1, 8));
  for (int i = 0; i < 11; ++i) P(1, i)->controller = nullptr;

  // The automatic switch at a throw-in follows it; without a throw-in set up the player stays.
  CONTROLLER_setPlayer(mine, P(0, 6));
  P(0, 6)->controller = mine;
  TEAM_get(0)->humanCount = 1;
  g_aiEngine.gameState = AI_GS_THROWIN;
  EXPECT_EQ(CONTROL_autoSwitch(P(0, 6), true), 1);
  EXPECT_EQ(P(0, 9)->controller, mine);
  aidouble::Ai().throwIn = {};
  EXPECT_EQ(CONTROL_autoSwitch(P(0, 9), true), 2);
  EXPECT_EQ(P(0, 9)->controller, mine);
}

TEST_F(PlayerTick, DirectionalTeammateWeighsAngleAndDistance) {
  AiPlayer* p = P(0, 5);
  Place(0, 5, 0.0f, 0.0f);
  Place(0, 6, 0.0f, 400.0f);     // straight ahead at the preferred distance of kind 5
  Place(0, 7, 400.0f, 0.0f);     // a quarter turn off
  Place(0, 0, 0.0f, 380.0f);     // goalkeepers only count for kind 0
  const Vec3 origin{0.0f, 0.0f, 0.0f};
  EXPECT_EQ(PLAYER_findDirectionalTeammate(p, &origin, 0.0f, 5, 0.0f, false), P(0, 6));
  EXPECT_EQ(PLAYER_findDirectionalTeammate(p, &origin, 0.25f, 5, 0.0f, false), P(0, 7));
  // Nobody within the largest angle, unless any angle will do.
  EXPECT_EQ(PLAYER_findDirectionalTeammate(p, &origin, -0.25f, 5, 0.0f, false), nullptr);
  EXPECT_NE(PLAYER_findDirectionalTeammate(p, &origin, -0.25f, 5, 0.0f, true), nullptr);
}

TEST_F(PlayerTick, FarKeeperThinksOnATimer) {
  // halfLength 2640, goal-area line 2352: the ball 2640 away is beyond it.
  AiPlayer* k = P(0, 0);
  Place(0, 0, 0.0f, -2640.0f);
  g_ballSim.livePos = {0.0f, 0.0f, 0.0f};
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  g_aiEngine.matchTick = 10;
  EXPECT_TRUE(PLAYER_isKeeperThinkDue(k));
  EXPECT_EQ(k->keeperThinkTick, 160);
  g_aiEngine.matchTick = 159;
  EXPECT_FALSE(PLAYER_isKeeperThinkDue(k));
  // Nearer than the goal-area line: every tick.
  g_ballSim.livePos = {0.0f, 0.0f, -500.0f};
  EXPECT_TRUE(PLAYER_isKeeperThinkDue(k));
  g_ballSim.livePos = {0.0f, 0.0f, 0.0f};
  g_aiEngine.gameState = AI_GS_STOPPAGE;
  EXPECT_TRUE(PLAYER_isKeeperThinkDue(k));
}

TEST_F(PlayerTick, TimedCallbackMaySetANewOne) {
  static int calls;
  calls = 0;
  AiPlayer* p = P(0, 5);
  p->stateUpdateFn = [](AiPlayer*) {};
  AiPlayer::SetTimedCallback(p, [](AiPlayer* q) {
    ++calls;
    AiPlayer::SetTimedCallback(q, [](AiPlayer*) { calls += 10; }, 5);
  }, 0);
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  PLAYER_runActionState(p);
  EXPECT_EQ(calls, 1);
  ASSERT_NE(p->timedCallback, nullptr);
  EXPECT_EQ(p->timedCallbackTick, g_aiEngine.matchTick + 5);
  PLAYER_runActionState(p);
  EXPECT_EQ(calls, 1);
  p->stateUpdateFn = nullptr;
}

namespace groups {
uint16_t playing;
uint16_t Playing(AiPlayer*) { return playing; }
void Switch(AiPlayer*, uint16_t g) { playing = g; }
}  // namespace groups

TEST_F(PlayerTick, InjuredPlayersLimpAndKeepersWait) {
  const SharedMoveGroups saved = g_moveGroups;
  g_moveGroups.walk = 1;
  g_moveGroups.injuryLower = 2;
  g_moveGroups.injuryUpper = 3;
  g_moveGroups.marking[0] = 4;
  g_moveGroups.keeperAnticipation = 5;
  g_moveGroups.keeperIntenseAnticipation = 6;
  g_moveGroups.keeperWithBall = 7;
  aidouble::Ai().playingGroup = groups::Playing;
  aidouble::Ai().switchGroup = groups::Switch;
  AiPlayer* p = P(0, 5);
  p->injured = 1;
  struct Case {
    int32_t severity;
    uint16_t after;
  } cases[] = {{0, 2}, {1, 3}, {2, 1}};
  for (const Case& c : cases) {
    groups::playing = 1;
    p->Entry()->injurySeverity = c.severity;
    PLAYER_updateBody(p);
    EXPECT_EQ(groups::playing, c.after) << c.severity;
  }
  // Healed: back to walking.
  p->injured = 0;
  groups::playing = 3;
  PLAYER_updateBody(p);
  EXPECT_EQ(groups::playing, 1);
  // A goalkeeper asked to show his anticipation group gets it, unless a penalty is being taken.
  AiPlayer* k = P(0, 0);
  k->keeperIdleShown = 1;
  k->keeperIdleKind = 3;
  k->phaseMoveGroup = 9;
  groups::playing = 9;
  g_aiEngine.gameState = AI_GS_PENALTY;
  PLAYER_updateBody(k);
  EXPECT_EQ(groups::playing, 9);
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  PLAYER_updateBody(k);
  EXPECT_EQ(groups::playing, 5);
  k->keeperIdleShown = 0;
  PLAYER_updateBody(k);
  EXPECT_EQ(groups::playing, 9);
  g_moveGroups = saved;
}

// A minute of play with the stand-in actions: everyone goes to his formation place and stays there, on
// the pitch, and stamina falls while running and recovers at rest.
TEST_F(PlayerTick, MinuteOfPlayWithStandInActions) {
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  g_aiEngine.stepTicks = 1;
  // Everyone starts in a heap in the centre circle.
  for (int t = 0; t < 2; ++t)
    for (int i = 0; i < 11; ++i) {
      Place(t, i, 20.0f * i - 100.0f, t == 0 ? -40.0f : 40.0f);
      P(t, i)->stamina = P(t, i)->energy = 1.0f;
      P(t, i)->recoveryRate = 1.5f / 2250.0f;
    }
  const float hw = g_fieldGeometry.halfWidth, hl = g_fieldGeometry.halfLength;
  float lowest = 1.0f;
  Vec3 targetsAt[2][11];
  for (int32_t tick = 1; tick <= 3600; ++tick) {
    g_aiEngine.matchTick = tick;
    g_aiEngine.teamUpdateParity = static_cast<uint8_t>(tick & 1);
    for (int t = 0; t < 2; ++t) TEAM_update(t);
    for (int t = 0; t < 2; ++t) TEAM_updateMovement(t);
    for (int t = 0; t < 2; ++t) TEAM_runPlayerBrains(t);
    if (tick % 60 == 0)
      for (int t = 0; t < 2; ++t) TEAM_updateStamina(TEAM_get(t), STAMINA_SECOND);
    for (int t = 0; t < 2; ++t)
      for (int i = 0; i < 11; ++i) {
        const Vec3* at = P(t, i)->Position();
        ASSERT_LE(std::fabs(at->x), hw) << t << " " << i << " at tick " << tick;
        ASSERT_LE(std::fabs(at->z), hl) << t << " " << i << " at tick " << tick;
        if (P(t, i)->stamina < lowest) lowest = P(t, i)->stamina;
        if (tick == 3000) targetsAt[t][i] = P(t, i)->actor->moveTarget;
      }
  }
  for (int t = 0; t < 2; ++t)
    for (int i = 0; i < 11; ++i) {
      const AiPlayer* p = P(t, i);
      const Vec3& m = p->actor->moveTarget;
      // The place holds still, and he stands on it.
      EXPECT_NEAR(m.x, targetsAt[t][i].x, 1.0f) << t << " " << i;
      EXPECT_NEAR(m.z, targetsAt[t][i].z, 1.0f) << t << " " << i;
      EXPECT_LT(std::sqrt(MATH_distSqXZ(p->Position(), &m)), 24.0f) << t << " " << i;
      EXPECT_LT(PLAYER_bodySpeed(p), 0.5f) << t << " " << i;
      // His place in the formation (kept a little inside the pitch), the goalkeeper deepest.
      Vec3 place;
      ASSERT_TRUE(FORMATION_playerPlace(P(t, i), 0, &place));
      EXPECT_NEAR(m.x, place.x, 16.0f) << t << " " << i;
      EXPECT_NEAR(m.z, place.z, 16.0f) << t << " " << i;
      EXPECT_LT(p->energy, 1.0f);
      EXPECT_GT(p->stamina, lowest);
    }
  EXPECT_LT(lowest, 0.99f);
  EXPECT_GT(std::fabs(P(0, 0)->actor->moveTarget.z), std::fabs(P(0, 9)->actor->moveTarget.z));
}

namespace look {
uint32_t flags;
int heads;
Vec3 head;
uint32_t Flags(const AiPlayer*) { return flags; }
void Head(AiPlayer*, const Vec3* t, bool, float, float) {
  ++heads;
  head = *t;
}
}  // namespace look

TEST_F(PlayerTick, LookTargetFollowsItsCountdownAndTheShotOverride) {
  AiPlayer* p = P(0, 5);
  Place(0, 5, 0.0f, -2000.0f);
  Vec3 out{};
  // A resting ball is not worth a look.
  EXPECT_FALSE(PLAYER_chooseLookTarget(p, &out));
  g_ballSim.speedXZ = 5.0f;
  // Out of play: the restart spot, raised to eye height.
  g_aiEngine.gameState = AI_GS_CORNER;
  g_aiEngine.restartSpot = {100.0f, 0.0f, 200.0f};
  ASSERT_TRUE(PLAYER_chooseLookTarget(p, &out));
  EXPECT_EQ(out.x, 100.0f);
  EXPECT_EQ(out.y, 80.0f);
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  g_ballSim.livePos = {0.0f, 0.0f, -1800.0f};
  // The countdown running: the current mode stands.
  p->lookMode = LOOK_OBJECT;
  p->lookCountdown = 10;
  p->lookObject = nullptr;
  EXPECT_FALSE(PLAYER_chooseLookTarget(p, &out));
  p->lookObject = P(1, 3);
  ASSERT_TRUE(PLAYER_chooseLookTarget(p, &out));
  EXPECT_EQ(out.x, P(1, 3)->Position()->x);
  EXPECT_EQ(p->lookCountdown, 8);
  // A shot from his own third toward his own end: the ball at once, for 5 updates.
  g_ballSim.ballFlags = 0x100;
  g_ballSim.ring.launchPos = {0.0f, 0.0f, -1500.0f};
  ASSERT_TRUE(PLAYER_chooseLookTarget(p, &out));
  EXPECT_EQ(p->lookMode, LOOK_BALL);
  EXPECT_EQ(p->lookCountdown, 5);
  EXPECT_EQ(out.z, -1800.0f);
  g_ballSim.ballFlags = 0;
  // Choosing again while marking: a point between the marked player and the ball on this update only.
  p->markObject = P(1, 9);
  Place(1, 9, 400.0f, -2000.0f);
  p->lookCountdown = 1;
  ASSERT_TRUE(PLAYER_chooseLookTarget(p, &out));
  EXPECT_EQ(p->lookMode, LOOK_MARK_AND_BALL);
  EXPECT_GT(out.x, 350.0f);
  EXPECT_LT(out.x, 400.0f);
  p->lookCountdown = 10;
  g_aiEngine.matchTick += 1;
  ASSERT_TRUE(PLAYER_chooseLookTarget(p, &out));
  EXPECT_EQ(out.x, 0.0f);
  p->markObject = nullptr;
  // Far from the ball the choice may be to look nowhere, or at a ball or player; the countdown restarts
  // between 50 and 99 (or half of that).
  for (int i = 0; i < 20; ++i) {
    p->lookCountdown = 1;
    g_ballSim.livePos = {0.0f, 0.0f, 1000.0f};
    PLAYER_chooseLookTarget(p, &out);
    EXPECT_TRUE(p->lookMode == LOOK_NONE || p->lookMode == LOOK_BALL || p->lookMode == LOOK_PLAYER);
    EXPECT_GE(p->lookCountdown, 25);
    EXPECT_LT(p->lookCountdown, 100);
  }
}

TEST_F(PlayerTick, IdleFlagsByGameStateAndTheActionStateRow) {
  AiPlayer* p = P(0, 5);
  PlayerBody* b = p->actor;
  Place(0, 5, 0.0f, -2000.0f);
  g_aiEngine.restartSpot = {0.0f, 0.0f, -1800.0f};
  struct Case {
    int32_t state, action, practice;
    float stamina, z;
    uint32_t flags;
  } cases[] = {
      {AI_GS_KICKOFF, 8, 0, 1.0f, -2000.0f, 0x40},   {AI_GS_KICKOFF, 3, 0, 1.0f, -2000.0f, 0x20},
      {AI_GS_KICKOFF, 3, 2, 1.0f, -2000.0f, 0x220},  {AI_GS_THROWIN, 3, 0, 1.0f, -2000.0f, 0x5},
      {AI_GS_THROWIN, 4, 0, 1.0f, -2000.0f, 0x7},    {AI_GS_THROWIN, 4, 0, 0.4f, 0.0f, 0x1B},
      {AI_GS_CORNER, 3, 0, 1.0f, -2000.0f, 0x6},     {AI_GS_IN_PLAY, 3, 0, 1.0f, -2000.0f, 0x7},
      {AI_GS_IN_PLAY, 3, 0, 1.0f, 0.0f, 0x13},       {AI_GS_PENALTY, 11, 0, 1.0f, -2000.0f, 0x400},
      {AI_GS_PENALTY, 3, 0, 1.0f, -2000.0f, 0x204},  {AI_GS_STOPPAGE, 3, 0, 1.0f, -2000.0f, 0x0},
  };
  for (const Case& c : cases) {
    g_aiEngine.gameState = c.state;
    g_aiEngine.practiceMode = c.practice;
    p->actionState.state = c.action;
    p->stamina = c.stamina;
    Place(0, 5, 0.0f, c.z);
    b->idleFlags = 0xFFFF;
    PLAYER_setIdleFlags(p);
    EXPECT_EQ(b->idleFlags, c.flags) << c.state << " " << c.action << " " << c.z;
  }
  // A penalty composure state keeps its flags.
  g_aiEngine.gameState = AI_GS_PENALTY;
  p->actionState.state = 26;
  b->idleFlags = 0x1234;
  PLAYER_setIdleFlags(p);
  EXPECT_EQ(b->idleFlags, 0x1234u);

  // The row's flags: turn clips, idles and the head target.
  aidouble::Ai().stateFlags = look::Flags;
  aidouble::Ai().setHeadTarget = look::Head;
  p->actionState.state = 3;
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  g_ballSim.speedXZ = 5.0f;
  g_ballSim.livePos = {10.0f, 0.0f, 20.0f};
  g_ballSim.landingPos1 = {0.0f, 0.0f, 2000.0f};
  look::flags = 0x800 | 0x200 | 0x1000;
  look::heads = 0;
  PLAYER_updateLookAndIdles(p);
  EXPECT_EQ(b->turnClipsEnabled, 0);
  EXPECT_EQ(b->turnOption, 1);
  EXPECT_EQ(b->idlesEnabled, 0);
  EXPECT_EQ(look::heads, 1);
  EXPECT_EQ(look::head.x, 10.0f);
  look::flags = 0x4;
  PLAYER_updateLookAndIdles(p);
  EXPECT_EQ(look::heads, 1);
  EXPECT_EQ(b->idlesEnabled, 1);
  // Nobody idles under the ball's landing point.
  g_ballSim.landingPos1 = *p->Position();
  PLAYER_updateLookAndIdles(p);
  EXPECT_EQ(b->idlesEnabled, 0);
}

namespace rows {
struct Row {
  AiPlayer* p;
  int32_t kind;
  float v[4];
};
// The players' notification keys: team * 11 + index (a player's id here is 1000 * team + index).
int32_t Key(int32_t team, int32_t id) { return team * 11 + id % 1000; }
// The live rows of the notification table, in row order, with their player and float values.
std::vector<Row> Posted() {
  std::vector<Row> out;
  for (const Notification& n : g_notify.rows) {
    if (n.countdown == 0) continue;
    Row r{TEAM_getPlayer(n.key / 11, n.key % 11), n.kind, {}};
    EXPECT_EQ(n.duration, 1);
    for (int v = 0; v < 4; ++v) r.v[v] = std::bit_cast<float>(n.values[v]);
    out.push_back(r);
  }
  return out;
}
int32_t Score(int32_t, int32_t index) { return index == 7 ? 5 : index == 8 ? 3 : 2000000; }
}  // namespace rows

TEST_F(PlayerTick, IndicatorsForTheControlledPlayerAndTheMarker) {
  AI_setPlayerKeyHook(rows::Key);
  std::vector<rows::Row> posted;
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  HumanController* c = CONTROLLER_get(2);
  CONTROLLER_setPlayer(c, P(0, 5));
  P(0, 5)->controller = c;
  TEAM_get(0)->humanCount = 1;
  P(0, 5)->stamina = 0.5f;
  NOTIFY_reset();
  for (int i = 0; i < 11; ++i) PLAYER_postIndicators(P(0, i));
  posted = rows::Posted();
  // One human: his player's controller row and status row, nobody else's.
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].kind, 1);
  EXPECT_EQ(posted[0].v[0], static_cast<float>(CONTROLLER_getIndex(c)));
  EXPECT_EQ(posted[0].v[1], 50.0f);
  EXPECT_EQ(posted[1].kind, 0);
  EXPECT_EQ(posted[1].v[0], 0.5f);
  // On the ball: kind 2.
  g_ballSim.holder = P(0, 5);
  NOTIFY_reset();
  PLAYER_postIndicators(P(0, 5));
  posted = rows::Posted();
  ASSERT_FALSE(posted.empty());
  EXPECT_EQ(posted[0].kind, 2);
  g_ballSim.holder = nullptr;
  // A computer team: the team-mate challenging nearest the ball carries the marker row.
  P(1, 4)->actionState.state = 29;
  P(1, 7)->actionState.state = 39;
  Place(1, 4, 0.0f, 500.0f);
  Place(1, 7, 0.0f, 300.0f);
  NOTIFY_reset();
  for (int i = 0; i < 11; ++i) PLAYER_postIndicators(P(1, i));
  posted = rows::Posted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].p, P(1, 7));
  EXPECT_EQ(posted[0].kind, 1);
  EXPECT_EQ(posted[0].v[0], 25.0f);
  // Parked beside the pitch: nothing.
  AiPlayer::ParkOffPitch(P(1, 7));
  NOTIFY_reset();
  PLAYER_postIndicators(P(1, 7));
  posted = rows::Posted();
  EXPECT_TRUE(posted.empty());
}

TEST_F(PlayerTick, SubstitutionSuggestionAfterASwitchLateInTheMatch) {
  aidouble::Ai().subScore = rows::Score;
  AiTeam* t = TEAM_get(0);
  g_aiEngine.clock.periodLength = 100;
  g_aiEngine.clock.matchSeconds = 121;
  STATS_clearMatch();
  SUBS_reset();
  ASSERT_GT(SUBS_getRemaining(0), 0);
  t->subSuggestionIndex = -1;
  // Not dirty: nothing is worked out.
  EXPECT_FALSE(PLAYER_isSubstitutionSuggested(P(0, 8)));
  t->subSuggestionDirty = 1;
  P(0, 8)->stamina = 0.9f;
  EXPECT_FALSE(PLAYER_isSubstitutionSuggested(P(0, 8)));  // the lowest score, but still fresh
  EXPECT_EQ(t->subSuggestionIndex, 8);
  EXPECT_EQ(t->subSuggestionDirty, 0);
  P(0, 8)->stamina = 0.4f;
  EXPECT_TRUE(PLAYER_isSubstitutionSuggested(P(0, 8)));
  P(0, 8)->stamina = 0.9f;
  P(0, 8)->Entry()->yellowCard = 1;
  EXPECT_TRUE(PLAYER_isSubstitutionSuggested(P(0, 8)));
  // Too early: the suggestion stands as it was.
  g_aiEngine.clock.matchSeconds = 119;
  t->subSuggestionDirty = 1;
  P(0, 8)->substitutionRequested = 1;
  EXPECT_TRUE(PLAYER_isSubstitutionSuggested(P(0, 8)));
  g_aiEngine.clock.matchSeconds = 121;
  t->subSuggestionDirty = 1;
  EXPECT_FALSE(PLAYER_isSubstitutionSuggested(P(0, 8)));
  EXPECT_EQ(t->subSuggestionIndex, 7);
  // A score of a million or more rules a player out: with only such players left the suggestion stands.
  P(0, 7)->substitutionRequested = 1;
  t->subSuggestionDirty = 1;
  PLAYER_isSubstitutionSuggested(P(0, 8));
  EXPECT_EQ(t->subSuggestionIndex, 7);
}

namespace think {
std::vector<std::pair<char, AiPlayer*>> calls;
void Jostle(AiPlayer* p) { calls.push_back({'j', p}); }
void Environment(AiPlayer* p) { calls.push_back({'e', p}); }
}  // namespace think

TEST_F(PlayerTick, ThinkPassRunsBothStepsForEachPlayerInOrder) {
  aidouble::Ai().jostleStep = think::Jostle;
  aidouble::Ai().environmentStep = think::Environment;
  think::calls.clear();
  TEAM_get(1)->playerCount = 3;
  TEAM_runPlayerThink(1);
  const std::vector<std::pair<char, AiPlayer*>> want = {{'j', P(1, 0)}, {'e', P(1, 0)}, {'j', P(1, 1)},
                                                        {'e', P(1, 1)}, {'j', P(1, 2)}, {'e', P(1, 2)}};
  EXPECT_EQ(think::calls, want);
  TEAM_get(1)->playerCount = 11;
}

TEST_F(PlayerTick, PracticeLayoutTakesOffOrParksTheExtraPlayers) {
  // Mode 4 with no computer players: team 1's outfield players wait beside the pitch.
  g_aiEngine.practiceMode = 4;
  g_aiEngine.practicePlayers = 11;
  g_aiEngine.practicePlayersCpu = 0;
  TEAM_applyPracticeLayout(1);
  EXPECT_LT(P(1, 0)->Position()->x, 13000.0f);
  for (int i = 1; i < 11; ++i) EXPECT_EQ(P(1, i)->Position()->x, 14000.0f) << i;
  EXPECT_EQ(TEAM_get(1)->playerCount, 11);
  // Mode 3 with eight of the human team: the last three leave it, the goalkeeper stays first.
  g_aiEngine.practiceMode = 3;
  g_aiEngine.practicePlayers = 8;
  const int32_t last = P(0, 10)->playerId;
  TEAM_applyPracticeLayout(0);
  EXPECT_EQ(TEAM_get(0)->playerCount, 8);
  for (int i = 0; i < 8; ++i) EXPECT_NE(P(0, i)->playerId, last) << i;
  EXPECT_EQ(P(0, 0)->role, 0);
  // Outside practice modes 2 to 4 nothing changes.
  g_aiEngine.practiceMode = 1;
  g_aiEngine.practicePlayers = 2;
  TEAM_applyPracticeLayout(0);
  EXPECT_EQ(TEAM_get(0)->playerCount, 8);
}

TEST_F(PlayerTick, OneOnOneSendsTheOthersBehindTheirGoal) {
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  g_aiEngine.oneOnOne = 1;
  PLAYER_think(P(0, 5));
  PLAYER_think(P(1, 6));
  EXPECT_EQ(P(0, 5)->Position()->z, 2.0f * g_fieldGeometry.goalLineZ[0]);
  EXPECT_LT(P(0, 5)->Position()->z, -g_fieldGeometry.halfLength);
  EXPECT_EQ(P(1, 6)->Position()->z, 2000.0f);  // player 6 plays on
  EXPECT_EQ(g_aiEngine.thinkingPlayer, P(1, 6));
}

TEST_F(PlayerTick, ResetBodiesToWalkJumpsToTheTargetFacingTheBall) {
  g_ballSim.livePos = {0.0f, 0.0f, 0.0f};
  const Vec3 target{300.0f, 0.0f, -300.0f};
  for (int i : {4, 5}) {
    Place(0, i, 0.0f, -1000.0f);
    AiPlayer::SetMoveTarget(P(0, i), &target);
    P(0, i)->actor->velocity = {3.0f, 0.0f, 0.0f};
    P(0, i)->actor->heading = 0.3f;
  }
  P(0, 5)->actionState.state = 8;  // the kick-off taker keeps his heading
  TEAM_resetBodiesToWalk(0);
  for (int i : {4, 5}) {
    EXPECT_EQ(P(0, i)->Position()->x, 300.0f);
    EXPECT_EQ(P(0, i)->Position()->z, -300.0f);
    EXPECT_EQ(P(0, i)->actor->velocity.x, 0.0f);
    EXPECT_EQ(P(0, i)->actor->locomotionGroup, g_moveGroups.walk);
  }
  EXPECT_NEAR(P(0, 4)->actor->heading, -0.125f, 1e-5f);
  EXPECT_EQ(P(0, 5)->actor->heading, 0.3f);
}

TEST_F(PlayerTick, TargetAheadIsAnOpponentCloseInFrontThenTheKeeperThenATeamMate) {
  AiPlayer* p = P(0, 9);
  Place(0, 9, 0.0f, 1000.0f);
  p->actor->velocity = {0.0f, 0.0f, 5.0f};  // moving toward +z, where team 1's goal is
  g_ballSim.holder = p;
  Place(1, 3, 10.0f, 1100.0f);
  EXPECT_EQ(PLAYER_findTargetAhead(p, 0.0f), P(1, 3));
  // Behind him the opponent does not count.
  Place(1, 3, 10.0f, 900.0f);
  Place(0, 10, 0.0f, 1600.0f);
  EXPECT_EQ(PLAYER_findTargetAhead(p, 0.0f), P(0, 10));
  // In the area the goalkeeper defends: the goalkeeper.
  Place(0, 9, 0.0f, 2200.0f);
  Place(1, 3, 10.0f, 1900.0f);
  TEAM_get(1)->goalkeeper = P(1, 0);
  EXPECT_EQ(PLAYER_findTargetAhead(p, 0.0f), P(1, 0));
  // Without the ball the opponents' on-ball player is the one judged; nobody ahead: none.
  g_ballSim.holder = nullptr;
  TEAM_get(1)->goalkeeper = nullptr;
  TEAM_get(1)->onBallPlayer = nullptr;
  Place(0, 10, 0.0f, -1600.0f);
  EXPECT_EQ(PLAYER_findTargetAhead(p, 0.0f), nullptr);
}

TEST_F(PlayerTick, ClosingDistanceAndOpenSpace) {
  Place(0, 5, 0.0f, -100.0f);
  Place(1, 5, 0.0f, 100.0f);
  P(0, 5)->actor->velocity = {0.0f, 0.0f, 4.0f};
  P(1, 5)->actor->velocity = {0.0f, 0.0f, 3.0f};  // running away from p at 3
  EXPECT_NEAR(AIMATH_closingDistance(P(0, 5), P(1, 5)), 1.0f, 1e-4f);
  P(1, 5)->actor->velocity = {0.0f, 0.0f, -3.0f};
  EXPECT_NEAR(AIMATH_closingDistance(P(0, 5), P(1, 5)), 7.0f, 1e-4f);

  // The ball at the centre spot, looking along +z; every other player is far away.
  g_ballSim.livePos = {0.0f, 0.0f, 0.0f};
  Place(0, 5, 0.0f, -3000.0f);
  Place(1, 5, 0.0f, 3000.0f);
  EXPECT_EQ(AIMATH_openSpace(0.0f, 500.0f, 1.0f / 36.0f), 1.0f);
  // A player straight ahead closes it by cos(10 degrees)^12; one beside the line by less; one more
  // than a quarter turn off, or out of range, not at all.
  Place(1, 5, 0.0f, 300.0f);
  const float straight = std::pow(std::cos(6.2831853f / 36.0f), 12.0f);
  EXPECT_NEAR(AIMATH_openSpace(0.0f, 500.0f, 1.0f / 36.0f), 1.0f - straight, 1e-4f);
  Place(0, 5, 300.0f, 300.0f);
  const float side = AIMATH_openSpace(0.0f, 500.0f, 1.0f / 36.0f);
  EXPECT_LT(side, 1.0f - straight);
  EXPECT_GT(side, 1.0f - straight - 0.1f);
  Place(0, 5, 0.0f, -300.0f);
  EXPECT_NEAR(AIMATH_openSpace(0.0f, 500.0f, 1.0f / 36.0f), 1.0f - straight, 1e-4f);
  EXPECT_EQ(AIMATH_openSpace(0.0f, 200.0f, 1.0f / 36.0f), 1.0f);
}

namespace slide {
int calls;
float dx, dz, ticks;
void Slide(AiPlayer*, float x, float z, float t, int32_t) {
  ++calls;
  dx = x;
  dz = z;
  ticks = t;
}
}  // namespace slide

TEST_F(PlayerTick, AlignToFutureBallSlidesTheBodyUnlessTheBallBendsToHim) {
  aidouble::Ai().slideBody = slide::Slide;
  slide::calls = 0;
  AiPlayer* p = P(0, 5);
  g_ballSim.livePos = {100.0f, 0.0f, 200.0f};
  Vec3 future{};
  BALL_getFuturePos(6, true, &future);
  // Somebody else touched it last: the body slides the whole way and the answer is the ball's point.
  float dx = 12.0f, dz = -5.0f;
  Vec3 out{};
  EXPECT_EQ(PLAYER_alignToFutureBall(p, &out, &dx, &dz, 6.5f, 2), &out);
  EXPECT_EQ(slide::calls, 1);
  EXPECT_EQ(slide::dx, 12.0f);
  EXPECT_EQ(slide::dz, -5.0f);
  EXPECT_EQ(slide::ticks, 6.5f);
  EXPECT_EQ(dx, 12.0f);
  EXPECT_EQ(out.x, future.x);
  EXPECT_EQ(out.z, future.z);
  // His own touch, but the ball ends off the pitch: no bending either.
  g_ballSim.lastToucher = p;
  g_ballSim.livePos = {g_fieldGeometry.halfWidth + 50.0f, 0.0f, 0.0f};
  BALL_getFuturePos(6, true, &future);
  PLAYER_alignToFutureBall(p, &out, &dx, &dz, 6.5f, 2);
  EXPECT_EQ(slide::calls, 2);
  EXPECT_EQ(slide::dx, 12.0f);
  EXPECT_EQ(out.x, future.x);
  g_ballSim.lastToucher = nullptr;
}

namespace manager {
std::vector<std::pair<int, int>> calls;  // (side, what): 4 reason code 4, 1 tick, 2 difficulty
void SetSubReason(int32_t side, int32_t code) { calls.push_back({side, code}); }
void Update(int32_t side) { calls.push_back({side, 1}); }
void Difficulty(int32_t side) { calls.push_back({side, 2}); }
}  // namespace manager

TEST_F(PlayerTick, ComputerTeamsAskForASubstituteForTheInjured) {
  aidouble::Ai().cpuManagerSetSubReason = manager::SetSubReason;
  aidouble::Ai().cpuManagerUpdate = manager::Update;
  aidouble::Ai().cpuManagerUpdateDifficultyFactor = manager::Difficulty;
  // A substitute on team 1's bench.
  TeamSheet* sheet = TEAMSHEET_get(1);
  TeamSheetPlayer& bench = sheet->players[11];
  bench = sheet->players[3];
  bench.playerId = 1011;
  bench.slot = POSITION_SUB1;
  bench.preferredPosition = 6;
  sheet->playerCount = 12;
  STATS_clearMatch();
  SUBS_reset();
  TEAM_get(0)->humanCount = 1;
  P(0, 3)->injured = 1;
  P(1, 3)->injured = 1;
  manager::calls.clear();
  TEAM_handleInjuries();
  // The human team is left to its humans; the computer team asks once, and its manager runs.
  EXPECT_EQ(P(0, 3)->substitutionRequested, 0);
  EXPECT_EQ(P(1, 3)->substitutionRequested, 1);
  ASSERT_NE(SUBS_findQueued(1, P(1, 3)->playerId), nullptr);
  const std::vector<std::pair<int, int>> want = {{1, 4}, {1, 1}, {1, 2}};
  EXPECT_EQ(manager::calls, want);
  manager::calls.clear();
  TEAM_handleInjuries();
  EXPECT_EQ(manager::calls.size(), 2u);  // asked already: only the manager's tick and difficulty
  // Outside an ordinary match nothing happens.
  g_aiEngine.practiceMode = 1;
  manager::calls.clear();
  TEAM_handleInjuries();
  EXPECT_TRUE(manager::calls.empty());
  g_aiEngine.practiceMode = 0;
}

}  // namespace
