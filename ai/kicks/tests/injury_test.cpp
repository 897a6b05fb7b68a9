// Falls, holds and injuries: the contact roll's gates, draws and odds; what applying a result changes
// and when it is refused; FALLEN and WINDED's lock, run-on and collision delay; DOWN_HOLD's hold and
// its injury-ending phase; SCRIPTED_ANIM's final heading on an animated body and its unknown clip.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ai/actions/tests/two_teams_fixture.h"
#include "ai/kicks/setpieces/injury.h"
#include "ai/kicks/stoppages/situations.h"
#include "animation/match_actor.h"
#include "match/analysis/stats.h"
#include "match/core/event_bus.h"
#include "match/core/geometry.h"
#include "match/players/body_links.h"
#include "match/players/controllers.h"
#include "match/rules/clock.h"
#include "match/tests/bodies_fixture.h"

namespace {

// The fixture's pitch is 5280 long: each side's third line is a sixth of it from the halfway line.
constexpr float kThird = 5280.0f / 6.0f;

std::vector<AiPlayer*>& Injured() {
  static std::vector<AiPlayer*> v;
  return v;
}

class Injuries : public TwoTeams {
 protected:
  void SetUp() override {
    TwoTeams::SetUp();
    STATS_clearMatch();
    g_aiEngine.practiceMode = 0;
    Injured().clear();
    MATCHEVENT_register(MEV_PLAYER_INJURED, sizeof(MatchEventRecord), [](int32_t, void* payload) {
      MatchEventRecord r{};
      std::memcpy(&r, payload, sizeof r);
      Injured().push_back(r.player);
    });
    // Both players in the middle third, where contacts can hurt.
    victim = TEAM_getPlayer(1, 6);
    challenger = TEAM_getPlayer(0, 7);
    victim->actor->position = {0.0f, 0.0f, 0.0f};
    victim->energy = 1.0f;
    victim->stamina = 1.0f;
    // The teams outlive a test: nobody is injured or called on a run yet.
    for (int32_t t = 0; t < 2; ++t) {
      TEAM_get(t)->injuryCount = 0;
      for (int32_t i = 0; i < TEAM_PLAYERS; ++i) {
        AiPlayer* p = TEAM_getPlayer(t, i);
        p->injured = 0;
        p->contactResult = 0;
        p->substitutionRequested = 0;
        p->runOrder = RunToPointOrder{};
        p->runOrder.target = {p->Position()->x, 0.0f, 2640.0f};
      }
    }
  }
  void TearDown() override {
    MATCHEVENT_clearAll();
    g_aiEngine.practiceMode = 0;
    g_situationState = SituationState{};
    TwoTeams::TearDown();
  }
  // The tick as the engine runs it: the team step's counters first, then the state's update.
  static void Tick(AiPlayer* p) {
    ++g_aiEngine.matchTick;
    ++p->actionState.ticksInState;
    if (p->remainingMoveTicks > 0) --p->remainingMoveTicks;
    p->stateUpdateFn(p);
  }
  // How many draws of the match generator the call makes.
  template <typename F>
  static int Draws(F call) {
    SIMRAND_seed(77);
    call();
    const int32_t next = SIMRAND_get();
    SIMRAND_seed(77);
    for (int n = 0; n < 8; ++n)
      if (SIMRAND_get() == next) return n;
    return -1;
  }
  matchtest::ScopedTunables keys{{"OPTIONS/INJURIES", 1}, {"INJURY_PERCENTAGE", 100}, {"INJURY_CHANCE_OF_WINDING", 0}};
  AiPlayer* victim = nullptr;
  AiPlayer* challenger = nullptr;
};

// ---------------------------------------------------------------------------------------------------
// The contact roll

TEST_F(Injuries, ARollThatCannotHurtMakesNoFurtherDraws) {
  struct Case {
    const char* what;
    void (*arrange)(AiPlayer* challenger, AiPlayer* victim);
    int draws;
  };
  const Case cases[] = {
      {"a goalkeeper challenges", [](AiPlayer* c, AiPlayer*) { c->role = 0; }, 0},
      {"a goalkeeper is hit", [](AiPlayer*, AiPlayer* v) { v->role = 0; }, 0},
      {"already injured", [](AiPlayer*, AiPlayer* v) { v->injured = 1; }, 0},
      // Side 1 defends +z: beyond its third line it is in its own third, short of it not.
      {"in his own third", [](AiPlayer*, AiPlayer* v) { v->actor->position.z = kThird + 1.0f; }, 0},
      {"on his own third line", [](AiPlayer*, AiPlayer* v) { v->actor->position.z = kThird; }, 0},
      {"in the other third", [](AiPlayer*, AiPlayer* v) { v->actor->position.z = -kThird - 1.0f; }, 4},
      {"the percentage is 0", [](AiPlayer*, AiPlayer*) { matchtest::Tunables().SetInt("INJURY_PERCENTAGE", 0); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    matchtest::Tunables().SetInt("INJURY_PERCENTAGE", 100);
    victim->role = 4;
    challenger->role = 4;
    victim->injured = 0;
    victim->actor->position = {0.0f, 0.0f, 0.0f};
    c.arrange(challenger, victim);
    int32_t result = -1, flag = -7, severity = -7;
    EXPECT_EQ(Draws([&] { result = INJURY_rollOnContact(challenger, victim, &flag, &severity); }), c.draws);
    if (c.draws == 4) {
      EXPECT_EQ(result, INJURY_INJURED);
      EXPECT_NE(severity, -7);
    } else {
      EXPECT_EQ(result, INJURY_NONE);
      EXPECT_EQ(flag, -7);  // nothing written
    }
  }
  // Side 0 defends -z: the mirror image.
  AiPlayer* home = TEAM_getPlayer(0, 5);
  home->actor->position = {0.0f, 0.0f, -kThird - 1.0f};
  EXPECT_EQ(INJURY_rollOnContact(victim, home, nullptr, nullptr), INJURY_NONE);
  home->actor->position.z = -kThird;
  matchtest::Tunables().SetInt("INJURY_PERCENTAGE", 100);
  EXPECT_EQ(INJURY_rollOnContact(victim, home, nullptr, nullptr), INJURY_INJURED);
}

TEST_F(Injuries, TheRollsOddsFollowEnergyAndTheSeverityTable) {
  // Energy 0 is never merely winded; with full energy and a chance of 100 every hurt only winds.
  victim->energy = 0.0f;
  matchtest::Tunables().SetInt("INJURY_CHANCE_OF_WINDING", 100);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(INJURY_rollOnContact(challenger, victim, nullptr, nullptr), INJURY_INJURED);
  victim->energy = 1.0f;
  for (int i = 0; i < 200; ++i) ASSERT_EQ(INJURY_rollOnContact(challenger, victim, nullptr, nullptr), INJURY_WINDED);

  // Half the energy: about half the hurts wind; the flag 18 in 100; severity 3, 2, 1 with 5, 20, 75 in 100.
  victim->energy = 0.5f;
  matchtest::Tunables().SetInt("INJURY_PERCENTAGE", 50);
  constexpr int kRolls = 40000;
  int hurt = 0, winded = 0, flags = 0, bySeverity[4] = {};
  for (int i = 0; i < kRolls; ++i) {
    int32_t flag = -1, severity = -1;
    const int32_t r = INJURY_rollOnContact(challenger, victim, &flag, &severity);
    if (r == INJURY_NONE) continue;
    ++hurt;
    winded += r == INJURY_WINDED;
    flags += flag;
    ASSERT_GE(severity, 1);
    ASSERT_LE(severity, 3);
    ++bySeverity[severity];
  }
  const auto share = [&](int n) { return static_cast<double>(n) / hurt; };
  EXPECT_NEAR(static_cast<double>(hurt) / kRolls, 0.50, 0.02);
  EXPECT_NEAR(share(winded), 0.50, 0.02);
  EXPECT_NEAR(share(flags), 0.18, 0.02);
  EXPECT_NEAR(share(bySeverity[3]), 0.05, 0.01);
  EXPECT_NEAR(share(bySeverity[2]), 0.20, 0.02);
  EXPECT_NEAR(share(bySeverity[1]), 0.75, 0.02);
}

// ---------------------------------------------------------------------------------------------------
// Applying a result

TEST_F(Injuries, AnInjuryMarksThePlayerCountsItAndLogsIt) {
  victim->substitutionRequested = 1;
  const float speedBefore = victim->actor->maxSpeed;
  INJURY_apply(INJURY_INJURED, victim, 1, 3, 1234, 0);
  EXPECT_EQ(victim->injured, 1);
  EXPECT_EQ(victim->contactResult, INJURY_INJURED);
  EXPECT_EQ(victim->substitutionRequested, 0);
  EXPECT_EQ(victim->team->injuryCount, 1);
  EXPECT_LE(victim->actor->maxSpeed, speedBefore);
  const TeamSheetPlayer* e = victim->Entry();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->injured, 1);
  EXPECT_EQ(e->injurySeverity, 3);
  EXPECT_EQ(e->injuryKind, 1);
  ASSERT_EQ(Injured().size(), 1u);
  EXPECT_EQ(Injured()[0], victim);
  ASSERT_EQ(g_matchStats.injuryCount, 1);
  EXPECT_EQ(g_matchStats.injuries[0].side, 1);
  EXPECT_EQ(g_matchStats.injuries[0].severity, 3);
  EXPECT_EQ(g_matchStats.injuries[0].value, 1234);
  EXPECT_EQ(g_matchStats.injuries[0].playerId, victim->playerId);

  // Injured once is injured for the match: a second injury changes nothing.
  INJURY_apply(INJURY_INJURED, victim, 0, 1, 99, 1);
  EXPECT_EQ(victim->team->injuryCount, 1);
  EXPECT_EQ(g_matchStats.injuryCount, 1);
}

TEST_F(Injuries, AWindedResultOnlyCostsStamina) {
  INJURY_apply(INJURY_WINDED, victim, 1, 2, 5, 0);
  EXPECT_EQ(victim->contactResult, INJURY_WINDED);
  EXPECT_LT(victim->stamina, 1.0f);
  EXPECT_EQ(victim->injured, 0);
  EXPECT_EQ(victim->team->injuryCount, 0);
  EXPECT_EQ(victim->actionState.state, ACTIONSTATE_PLAY);  // the tackle gives him his state
  EXPECT_TRUE(Injured().empty());
  EXPECT_EQ(g_matchStats.injuryCount, 0);
}

TEST_F(Injuries, RefusedInjuriesChangeNothing) {
  struct Case {
    const char* what;
    void (*arrange)(AiPlayer* victim);
    int32_t force;
  };
  const Case cases[] = {
      {"injuries switched off", [](AiPlayer*) { matchtest::Tunables().SetInt("OPTIONS/INJURIES", 0); }, 1},
      {"not an ordinary match", [](AiPlayer*) { g_aiEngine.practiceMode = 2; }, 1},
      {"his side has three", [](AiPlayer* v) { v->team->injuryCount = 3; }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    matchtest::Tunables().SetInt("OPTIONS/INJURIES", 1);
    g_aiEngine.practiceMode = 0;
    victim->team->injuryCount = 0;
    c.arrange(victim);
    const int32_t count = victim->team->injuryCount;
    for (int32_t type : {INJURY_WINDED, INJURY_INJURED}) INJURY_apply(type, victim, 0, 1, 0, c.force);
    EXPECT_EQ(victim->injured, 0);
    EXPECT_EQ(victim->contactResult, 0);
    EXPECT_EQ(victim->stamina, 1.0f);
    EXPECT_EQ(victim->team->injuryCount, count);
    EXPECT_TRUE(Injured().empty());
  }
  INJURY_apply(INJURY_INJURED, nullptr, 0, 1, 0, 1);  // no player: nothing, and no crash
  // A forced fourth injury is given and counted.
  g_aiEngine.practiceMode = 0;
  victim->team->injuryCount = 3;
  INJURY_apply(INJURY_INJURED, victim, 0, 2, 0, 1);
  EXPECT_EQ(victim->injured, 1);
  EXPECT_EQ(victim->team->injuryCount, 4);
}

TEST_F(Injuries, AFoulsResultIsLoggedAtTheShownSecondAndWindsItsVictim) {
  g_matchPeriods[0].minutes = 45;
  g_aiEngine.clock.currentPeriod = 0;
  g_aiEngine.clock.periodLength = 2700;
  g_aiEngine.clock.periodSeconds = 600;
  INJURY_applyFoulResult(INJURY_INJURED, victim, 2, 1);
  EXPECT_EQ(victim->injured, 1);
  EXPECT_EQ(victim->Entry()->injurySeverity, 2);
  EXPECT_EQ(victim->Entry()->injuryKind, 1);
  ASSERT_EQ(g_matchStats.injuryCount, 1);
  EXPECT_EQ(g_matchStats.injuries[0].value, 600);

  AiPlayer* other = TEAM_getPlayer(1, 7);
  INJURY_applyFoulResult(INJURY_WINDED, other, 1, 0);
  EXPECT_EQ(other->actionState.state, ACTIONSTATE_WINDED);
  EXPECT_EQ(other->contactResult, INJURY_WINDED);

  // While a restart is being set up a foul hurts nobody.
  AiPlayer* third = TEAM_getPlayer(1, 8);
  g_situationState = SituationState{2, [] {}, 0, 0};
  ASSERT_EQ(SITUATION_getActive(), SITUATION_RESTART_SETUP);
  INJURY_applyFoulResult(INJURY_INJURED, third, 1, 0);
  EXPECT_EQ(third->injured, 0);
}

// ---------------------------------------------------------------------------------------------------
// FALLEN and WINDED

TEST_F(Injuries, AFallWithoutALockPlaysOnAtOnce) {
  AiPlayer::SetActionState(me, ACTIONSTATE_FALLEN, true, 0, 0);
  EXPECT_EQ(me->actionState.state, ACTIONSTATE_PLAY);
  // After a goal he walks back with the others instead.
  g_aiEngine.gameState = AI_GS_SETPIECE_C;
  AiPlayer::SetActionState(me, ACTIONSTATE_FALLEN, true, 0, 0);
  EXPECT_EQ(me->actionState.state, ACTIONSTATE_IDLE_WALK);
  // With a run called he starts it at once.
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  me->runOrder.runOn = 1;
  AiPlayer::SetActionState(me, ACTIONSTATE_FALLEN, true, 0, 0);
  EXPECT_EQ(me->actionState.state, ACTIONSTATE_RUN_TO_POINT);
  EXPECT_EQ(me->runOrder.runOn, 0);
  // A goalkeeper never stays down.
  AiPlayer* keeper = TEAM_getPlayer(0, 0);
  AiPlayer::SetActionState(keeper, ACTIONSTATE_WINDED, true, 40, 0);
  EXPECT_EQ(keeper->actionState.state, ACTIONSTATE_KEEPER_PLAY);
}

TEST_F(Injuries, AFallenPlayerLetsTheBallGoAndStandsOutHisLock) {
  BALL_giveToPlayer(me, false);
  g_ballSim.lastToucher = me;
  AiPlayer::SetActionState(me, ACTIONSTATE_FALLEN, true, 30, 0);
  EXPECT_EQ(g_ballSim.holder, nullptr);
  EXPECT_EQ(g_ballSim.lastToucher, nullptr);
  EXPECT_EQ(me->remainingMoveTicks, 30);
  int ticks = 0;
  while (me->actionState.state == ACTIONSTATE_FALLEN && ticks < 100) {
    Tick(me);
    ++ticks;
  }
  EXPECT_EQ(ticks, 30);
  EXPECT_EQ(me->actionState.state, ACTIONSTATE_PLAY);
}

TEST_F(Injuries, ACalledRunStartsWhenTheLockEndsOrAfterFifteenTicks) {
  for (int32_t lock : {10, 40}) {
    SCOPED_TRACE(lock);
    AiPlayer::SetActionState(me, ACTIONSTATE_FALLEN, true, lock, 0);
    me->runOrder.runOn = 1;
    int ticks = 0;
    while (me->actionState.state == ACTIONSTATE_FALLEN && ticks < 100) {
      Tick(me);
      ++ticks;
    }
    EXPECT_EQ(ticks, lock < 15 ? lock : 15);
    EXPECT_EQ(me->actionState.state, ACTIONSTATE_RUN_TO_POINT);
    AiPlayer::SetActionState(me, ACTIONSTATE_PLAY, false, 0, 0);
  }
}

TEST_F(Injuries, AWindedPlayersCollisionComesBackAfterItsDelay) {
  const int32_t start = g_aiEngine.matchTick;
  AiPlayer::SetActionState(me, ACTIONSTATE_WINDED, true, 60, 15);
  EXPECT_FALSE(me->playerCollision);
  while (g_aiEngine.matchTick < start + 15) {
    Tick(me);
    ASSERT_FALSE(me->playerCollision) << g_aiEngine.matchTick - start;
  }
  Tick(me);
  EXPECT_TRUE(me->playerCollision);
  // Without a delay he stays out of player collision for the whole lock, as his row has it.
  AiPlayer::SetActionState(me, ACTIONSTATE_WINDED, true, 60, 0);
  for (int i = 0; i < 40; ++i) Tick(me);
  EXPECT_FALSE(me->playerCollision);
}

// ---------------------------------------------------------------------------------------------------
// DOWN_HOLD

TEST_F(Injuries, AHeldPlayerGivesUpHisPadAndGetsUpAfterTwoHundredTicks) {
  HumanController pad{};
  pad.player = me;
  me->controller = &pad;
  TEAM_get(0)->humanCount = 1;
  AiPlayer::SetActionState(me, ACTIONSTATE_DOWN_HOLD, true, 0, 0);
  EXPECT_EQ(me->controller, nullptr);
  ASSERT_NE(pad.player, nullptr);
  EXPECT_NE(pad.player, me);
  EXPECT_EQ(pad.player->controller, &pad);
  pad.player->controller = nullptr;
  int ticks = 0;
  while (me->actionState.state == ACTIONSTATE_DOWN_HOLD && ticks < 500) {
    Tick(me);
    ++ticks;
  }
  EXPECT_EQ(ticks, 201);
  EXPECT_EQ(me->actionState.state, ACTIONSTATE_PLAY);

  // Phase 5, set from outside, ends the hold and the injury at once.
  me->injured = 1;
  AiPlayer::SetActionState(me, ACTIONSTATE_DOWN_HOLD, true, 0, 0);
  me->actionState.phase = 5;
  Tick(me);
  EXPECT_EQ(me->injured, 0);
  EXPECT_EQ(me->actionState.state, ACTIONSTATE_PLAY);
}

// ---------------------------------------------------------------------------------------------------
// SCRIPTED_ANIM

class ScriptedAnim : public TwoTeams {
 protected:
  void SetUp() override {
    TwoTeams::SetUp();
    testkit::BankImage img;
    img.sequences.push_back(testkit::bankClip("STRAIGHT", 30, 0.0f, 20.0f));
    // A clip whose second half turns the body a sixth of a turn.
    testkit::BankSequence turning = testkit::bankClip("TURNING", 12, 0.0f, 10.0f);
    testkit::BankSegment second = turning.segments[0];
    second.startTick = 12;
    second.headingOffset = 16384 / 6;
    turning.segments.push_back(second);
    img.sequences.push_back(turning);
    // A speed blend over the two: a sequence of the bank that is not a canned clip.
    img.sequences.push_back(testkit::bankSpeedBlend("BLEND", {{0, 0.0f, 1.0f}, {1, 0.0f, 2.0f}}));
    ASSERT_TRUE(bodies.Open(img, 16));
    bank = bodies.bank;
    actor = bodies.Animate(me);
    ASSERT_NE(actor, nullptr);
    AiPlayer::SetActionState(me, ACTIONSTATE_PLAY, false, 0, 0);
  }
  void TearDown() override {
    bodies.Close();
    TwoTeams::TearDown();
  }
  int32_t IndexOf(const char* name) const {
    for (int32_t i = 0; i < bank->Count(); ++i)
      if (bank->At(i) == bank->FindByName(name)) return i;
    return -1;
  }
  // Ticks until he leaves the state (body and state stepped as the match steps them).
  int Run() {
    int ticks = 0;
    while (me->actionState.state == ACTIONSTATE_SCRIPTED_ANIM && ticks < 200) {
      actor->SplitStep(1.0f);
      actor->Update(actor->FirstStep(), true);
      BODY_advancePlayer(me);
      ++g_aiEngine.matchTick;
      ++me->actionState.ticksInState;
      me->stateUpdateFn(me);
      ++ticks;
    }
    return ticks;
  }
  bodytest::AnimatedBodies bodies;
  Animation::SequenceBank* bank = nullptr;
  Animation::MatchActor* actor = nullptr;
};

TEST_F(ScriptedAnim, HeEndsFacingTheGivenHeadingWhateverTheClipTurns) {
  for (const char* name : {"STRAIGHT", "TURNING"}) {
    SCOPED_TRACE(name);
    const int32_t index = IndexOf(name);
    ASSERT_GE(index, 0);
    BALL_giveToPlayer(me, false);
    AiPlayer::SetActionState(me, ACTIONSTATE_SCRIPTED_ANIM, true, index, 256);
    EXPECT_EQ(g_ballSim.holder, nullptr);
    EXPECT_EQ(actor->GetCurrentSequence(), bank->At(index));
    const int ticks = Run();
    EXPECT_GE(ticks, 20);
    EXPECT_LT(ticks, 200);
    EXPECT_EQ(me->actionState.state, ACTIONSTATE_PLAY);
    EXPECT_NEAR(ANGLE_wrap(me->actor->heading - 0.25f), 0.0f, 0.01f);
  }
}

TEST_F(ScriptedAnim, AnIndexThatNamesNoCannedClipPlaysOnAtOnce) {
  for (int32_t index : {IndexOf("BLEND"), bank->Count(), 0x7fff}) {
    SCOPED_TRACE(index);
    BALL_giveToPlayer(me, false);
    AiPlayer::SetActionState(me, ACTIONSTATE_SCRIPTED_ANIM, true, index, 256);
    EXPECT_EQ(me->actionState.state, ACTIONSTATE_PLAY);
    EXPECT_EQ(g_ballSim.holder, nullptr);
    AiPlayer::SetActionState(me, ACTIONSTATE_PLAY, false, 0, 0);
  }
}

}  // namespace
