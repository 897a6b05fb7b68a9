// The open-play states without the ball: PLAY's restart zones, its jump offset and the throw-in's players
// it leaves alone, FACE_BALL's hand-over at a throw-in, the quick-tactic toggle with its display, the run
// to a point (its entry, its end for a support run with no touch to meet and for a run into the ball
// holder, a run re-planned round the holder's lane, the hand-over of a runner the ball is meant for) and
// the phase run's entry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ai/actions/interface.h"
#include "ai/actions/states/action_queries.h"
#include "ai/actions/states/open_play.h"
#include "ai/actions/tests/two_teams_fixture.h"
#include "ai/kicks/passing/pass_evaluator.h"
#include "ai/team/set_play.h"
#include "match/analysis/notify.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/core/match_events.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"
#include "match/squads/formation.h"
#include "match/squads/situation.h"
#include "match/squads/team_sheet.h"
#include "match/tests/match_fixture.h"

namespace {

// One outfield player of team 0 with a body and no animation.
class OpenPlay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(matchtest::GameHeap()); }
  void SetUp() override {
    AI_destroyTeams();  // an earlier test's teams, with their scheduled touches, are not this one's
    g_scheduledTouch = ScheduledTouch{0, {}, 0, {}, -1};
    // Nor are the touches their players still had scheduled in the ball states.
    for (int32_t t = 0; t < 2; ++t)
      for (AiPlayer* q : TEAM_get(t)->players)
        if (q != nullptr) q->actionState.state = 0;
    matchtest::Tunables();
    std::memset(&g_aiEngine, 0, sizeof g_aiEngine);
    g_aiEngine.matchTick = 500;
    g_aiEngine.restartTeam = 2;
    FIELD_init(3456.0f, 5280.0f, 0, 0);
    std::memset(&body, 0, sizeof body);
    std::memset(static_cast<void*>(&player), 0, sizeof player);
    std::memset(static_cast<void*>(&team), 0, sizeof team);
    player.actor = &body;
    player.team = &team;
    player.role = 6;
    player.index = 4;
    player.timedCallbackTick = -1;
    body.maxSpeed = 9.0f;
    g_ballSim.holder = nullptr;
    g_ballSim.lastToucher = nullptr;
    g_ballSim.livePos = {0.0f, 0.0f, 0.0f};
  }
  void Enter(int32_t state) {
    player.actionState.state = state;
    player.stateUpdateFn = AI::s_actionStateTable[state].update;
    player.stateExitFn = AI::s_actionStateTable[state].exit;
  }
  float FromCentre() const { return std::sqrt(body.position.x * body.position.x + body.position.z * body.position.z); }
  PlayerBody body;
  AiPlayer player;
  AiTeam team;
};

TEST_F(OpenPlay, PlayKeepsBodiesOutOfTheRestartZones) {
  Enter(ACTIONSTATE_PLAY);
  g_aiEngine.gameState = AI_GS_KICKOFF;
  body.position = {100.0f, 0.0f, -200.0f};
  PLAY_update(&player);
  EXPECT_NEAR(FromCentre(), 528.0f, 1e-3f);
  EXPECT_NEAR(body.position.x / body.position.z, -0.5f, 1e-5f);  // along his direction from the spot
  // Outside the circle nothing moves.
  body.position = {0.0f, 0.0f, -600.0f};
  PLAY_update(&player);
  EXPECT_EQ(body.position.z, -600.0f);

  g_aiEngine.gameState = AI_GS_SHOOTOUT_KICK;
  body.position = {300.0f, 0.0f, -1500.0f};
  PLAY_update(&player);
  EXPECT_EQ(body.position.x, 300.0f);
  EXPECT_EQ(body.position.z, 0.0f);
  EXPECT_EQ(body.moveTarget.z, 0.0f);
  body.position = {300.0f, 0.0f, 1400.0f};  // not deep enough
  PLAY_update(&player);
  EXPECT_EQ(body.position.z, 1400.0f);
}

TEST(PlayJump, StartOffsetByBallDistance) {
  struct Case {
    float distance;
    int32_t want;
  };
  const Case cases[] = {{0.0f, 8}, {8.0f, 8}, {24.0f, 7}, {40.0f, 5}, {79.0f, 1}, {80.0f, 0}, {400.0f, 0}};
  for (const Case& c : cases) EXPECT_EQ(PLAY_jumpStartOffset(c.distance), c.want) << c.distance;
}

TEST_F(OpenPlay, FaceBallHandsOverAtAThrowInAndStandsAfterFiftyTicks) {
  Enter(ACTIONSTATE_FACE_BALL);
  g_aiEngine.gameState = AI_GS_THROWIN;
  FACEBALL_update(&player);
  EXPECT_EQ(player.actionState.state, ACTIONSTATE_PLAY);
  Enter(ACTIONSTATE_FACE_BALL);
  g_aiEngine.gameState = AI_GS_CORNER;
  player.actionState.ticksInState = 49;
  FACEBALL_update(&player);
  EXPECT_EQ(player.actionState.state, ACTIONSTATE_FACE_BALL);
  player.actionState.ticksInState = 50;
  FACEBALL_update(&player);
  EXPECT_EQ(player.actionState.state, ACTIONSTATE_STAND);
}

int g_events189 = 0;
void Count189(int32_t, void*) { ++g_events189; }

TEST_F(OpenPlay, AQuickTacticPressShowsFirstAndTogglesWhileShown) {
  MATCHEVENT_clearAll();
  NOTIFY_reset();
  MATCHEVENT_register(MEV_QUICK_TACTIC, 4, Count189);
  g_events189 = 0;
  TeamSheet* sheet = TEAMSHEET_get(0);
  ASSERT_NE(sheet, nullptr);
  sheet->quickTactics[3] = {2, 5};
  sheet->tacticSwitches[2] = 1;
  TEAM_toggleQuickTactic(3, 0);
  EXPECT_EQ(sheet->tacticSwitches[2], 1);  // shown only
  EXPECT_EQ(g_events189, 1);
  TEAM_toggleQuickTactic(3, 0);
  EXPECT_EQ(sheet->tacticSwitches[2], 5);
  TEAM_toggleQuickTactic(3, 0);
  EXPECT_EQ(sheet->tacticSwitches[2], 0);  // holding its value: switched off
  TEAM_toggleQuickTactic(3, 0);
  EXPECT_EQ(sheet->tacticSwitches[2], 5);
  EXPECT_EQ(g_events189, 4);
  // Once the display has run out, a press only shows it again.
  for (int i = 0; i < 100; ++i) NOTIFY_tick();
  TEAM_toggleQuickTactic(3, 0);
  EXPECT_EQ(sheet->tacticSwitches[2], 5);
  // The other team's display is its own.
  TEAM_toggleQuickTactic(3, 1);
  EXPECT_EQ(sheet->tacticSwitches[2], 5);
  MATCHEVENT_clearAll();
  NOTIFY_reset();
  sheet->quickTactics[3] = {0, 0};
  sheet->tacticSwitches[2] = 0;
}

TEST_F(OpenPlay, ARunStartsOnlyForAPointBeyond48AndASupportRunWithoutATouchEnds) {
  Enter(ACTIONSTATE_PLAY);
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  body.position = {0.0f, 0.0f, 0.0f};
  const Vec3 near{0.0f, 0.0f, 47.0f};
  AiPlayer::StartRunToPoint(&player, &near, 100);
  EXPECT_EQ(player.actionState.state, ACTIONSTATE_PLAY);
  EXPECT_EQ(player.runOrder.active, 0);
  const Vec3 far{0.0f, 0.0f, 300.0f};
  g_aiEngine.gameState = AI_GS_THROWIN;  // only while the ball is in play
  AiPlayer::StartRunToPoint(&player, &far, 100);
  EXPECT_EQ(player.actionState.state, ACTIONSTATE_PLAY);
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  AiPlayer::StartRunToPoint(&player, &far, 50);
  EXPECT_EQ(player.actionState.state, ACTIONSTATE_RUN_TO_POINT);
  EXPECT_EQ(player.runOrder.active, 1);
  EXPECT_EQ(player.runOrder.kind, 3);
  EXPECT_EQ(player.runOrder.target.z, 300.0f);
  EXPECT_EQ(body.moveTarget.z, 300.0f);

  // A kind-6 run with no touch to meet ends before any steering.
  team.possessionState = POSSESSION_OURS;
  player.runOrder.kind = 6;
  body.moveTarget = {0.0f, 0.0f, 999.0f};
  RUNTOPOINT_update(&player);
  EXPECT_EQ(player.actionState.state, ACTIONSTATE_PLAY);
  EXPECT_EQ(player.runOrder.active, 0);
  EXPECT_EQ(player.runOrder.kind, 3);
}

}  // namespace

namespace {

TEST_F(OpenPlay, APhaseRunStartsInPlayForAPointBeyond48AndNotForAKeeperInHisThird) {
  Enter(ACTIONSTATE_PLAY);
  team.side = 0;  // defends -z: his own third lies below z = -880
  const Vec3 far{0.0f, 0.0f, 300.0f};
  const Vec3 near{0.0f, 0.0f, 47.0f};
  body.position = {0.0f, 0.0f, 0.0f};
  g_aiEngine.gameState = AI_GS_THROWIN;
  EXPECT_FALSE(AiPlayer::StartPhaseRun(&player, &far));
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  EXPECT_FALSE(AiPlayer::StartPhaseRun(&player, &near));
  player.role = 0;
  body.position = {0.0f, 0.0f, -2000.0f};
  const Vec3 ahead{0.0f, 0.0f, -1500.0f};
  EXPECT_FALSE(AiPlayer::StartPhaseRun(&player, &ahead));
  EXPECT_EQ(player.actionState.state, ACTIONSTATE_PLAY);

  // An outfield player whose team-mate holds the ball runs on and raises his arm soon.
  player.role = 6;
  body.position = {0.0f, 0.0f, 0.0f};
  AiPlayer mate{};
  mate.team = &team;
  g_ballSim.holder = &mate;
  ASSERT_TRUE(AiPlayer::StartPhaseRun(&player, &far));
  EXPECT_EQ(player.actionState.state, ACTIONSTATE_PHASE_MOVE);
  EXPECT_EQ(player.runOrder.active, 1);
  EXPECT_EQ(player.runOrder.kind, 2);
  EXPECT_EQ(player.runOrder.onsideHoldTicks, 0);
  EXPECT_EQ(body.moveTarget.z, 300.0f);
  EXPECT_EQ(player.timedCallback, &AiPlayer::ArmUpGestureCallback);
  EXPECT_GE(player.timedCallbackTick, g_aiEngine.matchTick + 5);
  EXPECT_LT(player.timedCallbackTick, g_aiEngine.matchTick + 35);
  g_ballSim.holder = nullptr;
}

}  // namespace

namespace {

// Past its first ticks a run ends when the runner heads into his own ball holder; away from him it goes on.
TEST_F(OpenPlay, ARunIntoTheBallHolderEnds) {
  Enter(ACTIONSTATE_PLAY);
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  team.possessionState = POSSESSION_OURS;
  PlayerBody mateBody{};
  AiPlayer mate{};
  mate.team = &team;
  mate.role = 6;  // an outfield player: a keeper holding the ball ends every run
  mate.actor = &mateBody;
  g_ballSim.holder = &mate;
  for (bool closing : {false, true}) {
    body.position = {0.0f, 0.0f, 0.0f};
    body.velocity = {0.0f, 0.0f, 8.0f};
    mateBody.position = {0.0f, 0.0f, 400.0f};
    mateBody.velocity = {0.0f, 0.0f, closing ? -8.0f : 8.0f};
    const Vec3 far{0.0f, 0.0f, 1000.0f};
    AiPlayer::StartRunToPoint(&player, &far, 0);
    ASSERT_EQ(player.actionState.state, ACTIONSTATE_RUN_TO_POINT);
    player.actionState.ticksInState = 10;
    RUNTOPOINT_update(&player);
    EXPECT_EQ(player.actionState.state, closing ? ACTIONSTATE_PLAY : ACTIONSTATE_RUN_TO_POINT) << closing;
    Enter(ACTIONSTATE_PLAY);
  }
  g_ballSim.holder = nullptr;
}

}  // namespace

namespace {

// A kind-2 runner heading into his ball holder, their next ten ticks ending within 80 of each other, has
// this tick's target re-planned round the holder's lane by the team brain; the run's own point stays.
TEST_F(OpenPlay, AKind2RunIntoTheHoldersLaneIsReplannedRoundIt) {
  matchtest::ScopedTunables keys{};
  keys.SetFloat("BPAVOID_RADIUS", 10.0f);
  Enter(ACTIONSTATE_PLAY);
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  team.possessionState = POSSESSION_OURS;
  PlayerBody mateBody{};
  AiPlayer mate{};
  mate.team = &team;
  mate.role = 6;
  mate.actor = &mateBody;
  g_ballSim.holder = g_ballSim.lastToucher = &mate;
  g_ballSim.livePos = {0.0f, 0.0f, 400.0f};
  const Vec3 far{0.0f, 0.0f, 1500.0f};
  struct Case {
    const char* what;
    float mateVelocityZ, mateX;
    bool replanned;
  };
  const Case cases[] = {
      {"head to head", -8.0f, 0.0f, true},
      {"running the same way", 8.0f, 0.0f, false},
      {"passing wide of each other", -8.0f, 400.0f, false},  // their next ten ticks end 400 apart
  };
  for (const Case& c : cases) {
    body.position = {0.0f, 0.0f, 0.0f};
    body.velocity = {0.0f, 0.0f, 8.0f};
    mateBody.position = {c.mateX, 0.0f, 200.0f};
    mateBody.velocity = {0.0f, 0.0f, c.mateVelocityZ};
    AiPlayer::StartRunToPoint(&player, &far, 0);
    ASSERT_EQ(player.actionState.state, ACTIONSTATE_RUN_TO_POINT) << c.what;
    player.runOrder.kind = 2;
    player.actionState.ticksInState = 10;
    RUNTOPOINT_update(&player);
    ASSERT_EQ(player.actionState.state, ACTIONSTATE_RUN_TO_POINT) << c.what;
    EXPECT_EQ(body.moveTarget.x != 0.0f || body.moveTarget.z != 1500.0f, c.replanned)
        << c.what << ": " << body.moveTarget.x << " " << body.moveTarget.z;
    EXPECT_EQ(player.runOrder.target.z, 1500.0f) << c.what;
    Enter(ACTIONSTATE_PLAY);
  }
  g_ballSim.holder = g_ballSim.lastToucher = nullptr;
}

}  // namespace

namespace {

// A kind-3 run at the offside line holds there while its hold lasts, unless the runner is his side's
// pass target.
TEST_F(OpenPlay, TheOnsideHoldIsSkippedForThePassTarget) {
  Enter(ACTIONSTATE_PLAY);
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  team.possessionState = POSSESSION_OURS;
  PassEvaluator* ev = PassEvaluator::ForTeam(team.index);
  ASSERT_NE(ev, nullptr);
  for (bool target : {false, true}) {
    body.position = {0.0f, 0.0f, 10.0f};  // within 48 of the offside line at z = 0
    const Vec3 far{0.0f, 0.0f, 1000.0f};
    AiPlayer::StartRunToPoint(&player, &far, 100);
    ASSERT_EQ(player.actionState.state, ACTIONSTATE_RUN_TO_POINT);
    player.runOrder.onsideHoldTicks = 5;
    ev->receiver = target ? &player : nullptr;
    RUNTOPOINT_update(&player);
    EXPECT_EQ(player.runOrder.onsideHoldTicks, target ? 5 : 4) << target;
    Enter(ACTIONSTATE_PLAY);
  }
  ev->receiver = nullptr;
}

}  // namespace

namespace {

// A runner the ball is meant for takes it at his next update, before the run's end test or steering:
// the pass of the ball's current flight names him, the restart kick named him, or his side sent him to
// the loose ball. A pass record of an earlier flight (the ball touched since) no longer names him.
TEST_F(OpenPlay, ARunnerTheBallIsMeantForTakesIt) {
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  team.possessionState = POSSESSION_OURS;
  AiPlayer kicker{};
  kicker.team = &team;
  struct Case {
    const char* what;
    bool passRecord;
    int32_t recordAge;  // flights since the recorded pass
    bool restartReceiver;
    bool firstToBall;
    bool takes;
  };
  const Case cases[] = {
      {"the pass of this flight", true, 0, false, false, true},
      {"the pass of an earlier flight", true, 1, false, false, false},
      {"the restart kick's receiver", false, 0, true, false, true},
      {"his side's first to the loose ball", false, 0, false, true, true},
      {"nobody's", false, 0, false, false, false},
  };
  for (const Case& c : cases) {
    Enter(ACTIONSTATE_PLAY);
    body.position = {0.0f, 0.0f, 0.0f};
    const Vec3 far{0.0f, 0.0f, 1000.0f};
    AiPlayer::StartRunToPoint(&player, &far, 0);
    ASSERT_EQ(player.actionState.state, ACTIONSTATE_RUN_TO_POINT) << c.what;
    player.actionState.ticksInState = 10;
    g_ballSim.flightSerial = 40;
    g_ballSim.recordedFlightSerial = 40 - c.recordAge;
    g_ballSim.recordedReceiver = c.passRecord ? &player : nullptr;
    g_ballSim.kicker = &kicker;
    g_aiEngine.designatedReceiver = c.restartReceiver ? &player : nullptr;
    team.firstToBall = c.firstToBall ? &player : nullptr;
    RUNTOPOINT_update(&player);
    EXPECT_EQ(player.actionState.state, c.takes ? ACTIONSTATE_TRAP : ACTIONSTATE_RUN_TO_POINT) << c.what;
  }
  g_ballSim.recordedReceiver = g_ballSim.kicker = nullptr;
  g_aiEngine.designatedReceiver = nullptr;
  team.firstToBall = nullptr;
}

}  // namespace

namespace {

using PlayAtAThrowIn = TwoTeams;

// At a throw-in the three receivers of the throwing side and their three markers are the throw-in's to
// steer: PLAY leaves their move targets alone. Every other computer player follows his positioning order.
TEST_F(PlayAtAThrowIn, TheThrowInsReceiversAndMarkersKeepTheirTargets) {
  g_aiEngine.gameState = AI_GS_THROWIN;
  g_aiEngine.restartTeam = 0;
  g_aiEngine.restartSpot = {1728.0f, 0.0f, 600.0f};
  FormationBE::SetupForRestart(AI_GS_THROWIN);
  AiPlayer* receiver = FormationBE::GetRestartReceiver(0, 1);
  AiPlayer* marker = FormationBE::GetRestartMarker(1, 1);
  ASSERT_NE(receiver, nullptr);
  ASSERT_NE(marker, nullptr);
  AiPlayer* other = nullptr;
  for (int32_t i = 1; i < TEAM_PLAYERS && other == nullptr; ++i) {
    AiPlayer* q = TEAM_getPlayer(0, i);
    bool assigned = q == TEAM_get(0)->throwInTaker;
    for (int32_t rank = 1; rank <= 3; ++rank) assigned = assigned || q == FormationBE::GetRestartReceiver(0, rank);
    if (!assigned) other = q;
  }
  ASSERT_NE(other, nullptr);
  struct Case {
    const char* what;
    AiPlayer* p;
    bool followsOrder;
  };
  const Case cases[] = {{"a receiver", receiver, false}, {"a marker", marker, false}, {"another player", other, true}};
  for (const Case& c : cases) {
    AiPlayer* p = c.p;
    std::memset(p->scratch, 0, sizeof p->scratch);
    p->actionState.state = ACTIONSTATE_PLAY;
    p->actionState.ticksInState = 5;
    p->actor->moveTarget = {-7.0f, 0.0f, -7.0f};
    p->positioning.target = {500.0f, 0.0f, 500.0f};
    p->positioning.facePoint = p->positioning.target;
    p->positioning.moveMode = 1;
    p->positioning.speed = 3.0f;
    PLAY_update(p);
    EXPECT_EQ(p->actor->moveTarget.x, c.followsOrder ? 500.0f : -7.0f) << c.what;
  }
}

}  // namespace

namespace {

// The taker of a running set play is the set play's to drive: PLAY neither hands him over nor sends him
// along his positioning order. Without one he follows his order.
TEST_F(OpenPlay, ASetPlaysTakerIsLeftToIt) {
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  team.possessionState = POSSESSION_OURS;
  g_ballSim.kicker = nullptr;
  for (bool setPlay : {true, false}) {
    Enter(ACTIONSTATE_PLAY);
    player.actionState.ticksInState = 5;
    SetPlayState::Reset();
    if (setPlay) SetPlayState::Begin(&player, 0);
    ASSERT_EQ(SetPlayState::RunningInitiator() == &player, setPlay);
    body.moveTarget = {-7.0f, 0.0f, -7.0f};
    player.positioning.target = player.positioning.facePoint = {500.0f, 0.0f, 500.0f};
    player.positioning.moveMode = 1;
    player.positioning.speed = 3.0f;
    PLAY_update(&player);
    EXPECT_EQ(body.moveTarget.x, setPlay ? -7.0f : 500.0f) << setPlay;
  }
  SetPlayState::Reset();
}

}  // namespace

namespace {

// At a free kick a player on his wander spell wanders unless the kick's taker exists and he stands
// within 576 of the taker or of the ball.
TEST_F(OpenPlay, AFreeKickKeepsOnlyThePlayersNearItsTakerOrTheBallFromWandering) {
  Enter(ACTIONSTATE_PLAY);
  g_aiEngine.gameState = AI_GS_FREEKICK;
  g_aiEngine.matchTick = 600;  // 600 div 300 + id 0 is even: his wander spell
  g_aiEngine.restartSpot = {0.0f, 0.0f, 0.0f};
  g_ballSim.livePos = {0.0f, 0.0f, 0.0f};
  PlayerBody takerBody{};
  AiPlayer taker{};
  taker.actor = &takerBody;
  takerBody.position = {-1500.0f, 0.0f, 0.0f};
  struct Case {
    const char* what;
    bool takerExists;
    float bodyZ;
    bool wanders;
  };
  const Case cases[] = {
      {"near the ball, no taker", false, 500.0f, true},
      {"near the ball, a taker", true, 500.0f, false},
      {"far from both", true, 1000.0f, true},
  };
  for (const Case& c : cases) {
    std::memset(player.scratch, 0, sizeof player.scratch);
    g_aiEngine.restartTaker = c.takerExists ? &taker : nullptr;
    body.position = {0.0f, 0.0f, c.bodyZ};
    body.moveTarget = {-7.0f, 0.0f, -7.0f};
    PLAY_update(&player);
    EXPECT_EQ(body.moveTarget.x != -7.0f, c.wanders) << c.what;
  }
  g_aiEngine.restartTaker = nullptr;
}

}  // namespace

namespace {

using PlayInAScenario = TwoTeams;

// A scenario's injury that has fallen due takes its player while he plays on in PLAY, without waiting
// for a challenge; it is used up once taken.
TEST_F(PlayInAScenario, AnInjuryThatHasFallenDueTakesHisPlayer) {
  matchtest::ScopedTunables keys{{"OPTIONS/AIS_SITUATION_MODE", 1}};
  g_situationRecord.active = 1;
  SituationMode::Start();
  SituationMode* s = SituationMode::GetActive();
  ASSERT_NE(s, nullptr);
  s->scheduled[0][0] = ScheduledInjury{3, 0, 0, 0, 0};
  s->scheduledCount[0] = 1;
  s->injuryMap[0][me->index] = 0;
  Put(me, ACTIONSTATE_PLAY);
  me->actor->position = {0.0f, 0.0f, -1500.0f};
  PLAY_update(me);
  EXPECT_EQ(me->injured, 1);
  EXPECT_EQ(s->injuryMap[0][me->index], -1);
  SituationMode::Release();
  g_situationRecord.active = 0;
}

}  // namespace
