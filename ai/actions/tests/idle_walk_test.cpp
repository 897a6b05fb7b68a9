// IDLE_WALK and its script: when the state hands over to PLAY, how steps finish, where the walk point
// lies, and the builders and angle blend it shares.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "ai/actions/tests/two_teams_fixture.h"
#include "ai/defence/idle_walk.h"
#include "ai/defence/keeper_record.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "match/core/geometry.h"
#include "match/rules/rules.h"
#include "match/tests/bodies_fixture.h"
#include "platform/memory/mem.h"

namespace {

class IdleWalk : public TwoTeams {
 protected:
  void SetUp() override {
    TwoTeams::SetUp();
    bank_ = Animation::g_globalSequenceBank;
    Animation::g_globalSequenceBank = nullptr;  // no reaction clip to be found
    g_aiEngine.gameState = AI_GS_STOPPAGE;
    g_aiEngine.previousGameState = AI_GS_STOPPAGE;
    Put(me, ACTIONSTATE_IDLE_WALK);
  }
  void TearDown() override {
    Animation::g_globalSequenceBank = bank_;
    TwoTeams::TearDown();
  }
  // A script of the given steps, past its planning.
  IdleScript& Script() {
    IdleScript& s = *IDLEWALK_scriptOf(me);
    s = IdleScript{};
    me->actionState.phase = 1;
    return s;
  }
  // The player's script as planned afresh where he stands.
  const IdleScript& Plan(AiPlayer* p) {
    p->actionState.state = ACTIONSTATE_IDLE_WALK;
    p->actionState.phase = 0;
    std::memset(p->scratch, 0, sizeof p->scratch);
    IDLEWALK_update(p);
    return *IDLEWALK_scriptOf(p);
  }
  Animation::SequenceBank* bank_ = nullptr;
};

TEST_F(IdleWalk, PlayResumesInTheStatesThatNeedThePlayersAndIdlingGoesOnInTheOthers) {
  const struct {
    int32_t gameState;
    int32_t after;
  } cases[] = {{AI_GS_IN_PLAY, ACTIONSTATE_PLAY},          {AI_GS_GOALKICK, ACTIONSTATE_PLAY},
               {AI_GS_SHOOTOUT_KICK, ACTIONSTATE_PLAY},    {AI_GS_FREEKICK, ACTIONSTATE_PLAY},
               {AI_GS_THROWIN, ACTIONSTATE_PLAY},          {AI_GS_CORNER, ACTIONSTATE_PLAY},
               {AI_GS_STOPPAGE, ACTIONSTATE_IDLE_WALK},    {AI_GS_SETPIECE_A, ACTIONSTATE_IDLE_WALK},
               {AI_GS_KICKOFF, ACTIONSTATE_IDLE_WALK},     {AI_GS_PENALTY, ACTIONSTATE_IDLE_WALK}};
  for (const auto& c : cases) {
    Put(me, ACTIONSTATE_IDLE_WALK);
    me->actionState.phase = 0;
    g_aiEngine.gameState = c.gameState;
    IDLEWALK_update(me);
    EXPECT_EQ(me->actionState.state, c.after) << "game state " << c.gameState;
  }
}

TEST_F(IdleWalk, AnIdlingKeeperDropsHisSavePlan) {
  AiPlayer* keeper = TEAM_getPlayer(0, 0);
  for (AiPlayer* p : {me, keeper}) {
    GK_setSavePlanned(keeper, 1);
    GK_setMoveCommitted(keeper, 1);
    p->actionState.state = ACTIONSTATE_IDLE_WALK;
    IDLEWALK_update(p);
    EXPECT_EQ(GK_getSavePlanned(keeper), p == keeper ? 0 : 1);
    EXPECT_EQ(GK_getMoveCommitted(keeper), p == keeper ? 0 : 1);
  }
}

TEST_F(IdleWalk, AUsedUpScriptEndsInAnEndlessWait) {
  IdleScript& s = Script();
  IDLEWALK_addWait(&s, 3);
  for (int i = 0; i < 200; ++i) IDLEWALK_update(me);
  EXPECT_EQ(me->actionState.state, ACTIONSTATE_IDLE_WALK);
  ASSERT_EQ(s.stepCount, 2);
  EXPECT_EQ(s.stepIndex, 1);
  EXPECT_EQ(s.steps[1].kind, IDLESTEP_WAIT);
  EXPECT_EQ(s.steps[1].duration, 0);
  // A script that filled all six places is replaced by its wait.
  IdleScript& full = Script();
  for (int i = 0; i < IDLE_SCRIPT_STEPS; ++i) IDLEWALK_addWait(&full, 1);
  for (int i = 0; i < 50; ++i) IDLEWALK_update(me);
  EXPECT_EQ(full.stepCount, 1);
  EXPECT_EQ(full.steps[0].duration, 0);
}

TEST_F(IdleWalk, StepsThatHaveNothingToDoFinishAtOnce) {
  const struct {
    const char* name;
    void (*add)(IdleScript* s);
    float speed;
    bool finished;
    Vec3 mateAt = {-27.2f, 0.0f, 0.0f};
  } cases[] = {
      {"walk within 32 of a slow body",
       [](IdleScript* s) {
         const Vec3 t{20.0f, 0.0f, 10.0f};
         IDLEWALK_addWalk(s, &t, IDLEWALK_STRAIGHT, 1.1f, false, 0);
       },
       1.0f, true},
      {"walk 100 away",
       [](IdleScript* s) {
         const Vec3 t{100.0f, 0.0f, 0.0f};
         IDLEWALK_addWalk(s, &t, IDLEWALK_STRAIGHT, 1.1f, false, 0);
       },
       1.0f, false},
      {"reaction clip that no clip matches", [](IdleScript* s) { IDLEWALK_addSequence(s, 0x420100, nullptr, 0); }, 0.0f,
       true},
      {"walk to a team-mate beside him",
       [](IdleScript* s) { IDLEWALK_addWalkToPlayer(s, TEAM_getPlayer(0, 5), 0); }, 0.0f, true},
      // 20 from him; his side point, 27.2 to his left, is 47.2 away.
      {"walk to a team-mate 20 away", [](IdleScript* s) { IDLEWALK_addWalkToPlayer(s, TEAM_getPlayer(0, 5), 0); },
       0.0f, true, {20.0f, 0.0f, 0.0f}},
      {"walk to a team-mate 40 away", [](IdleScript* s) { IDLEWALK_addWalkToPlayer(s, TEAM_getPlayer(0, 5), 0); },
       0.0f, false, {40.0f, 0.0f, 0.0f}},
  };
  for (const auto& c : cases) {
    Put(me, ACTIONSTATE_IDLE_WALK);
    // A team-mate near the player under test, facing +z: his side point is 27.2 along +x from him.
    AiPlayer* mate = TEAM_getPlayer(0, 5);
    mate->actor->position = c.mateAt;
    mate->actor->heading = 0.0f;
    me->actor->velocity = {0.0f, 0.0f, c.speed};
    IdleScript& s = Script();
    c.add(&s);
    IDLEWALK_addWait(&s, 0);
    me->actor->desiredSpeed = 4.0f;
    me->actor->moveTarget = {500.0f, 0.0f, 500.0f};
    IDLEWALK_update(me);
    EXPECT_EQ(s.stepIndex, c.finished ? 1 : 0) << c.name;
    // A walk with nowhere to go stops him (the wait after it then eases off from a standstill).
    if (s.steps[0].kind == IDLESTEP_WALK && c.finished) EXPECT_FLOAT_EQ(me->actor->desiredSpeed, 0.0f) << c.name;
  }
}

// A walk gains speed at 0.11 a tick while his run keeps its line and at 0.02 while it swings round by
// 0.0611 turn a tick or more; an arm raised on the walk goes up some paces after he sets off.
TEST_F(IdleWalk, AWalkGainsSpeedSlowlyWhileHisRunSwingsAndRaisesTheArmLater) {
  const struct {
    float swing;  // turns the run swings between the two updates
    float gain;   // the desired speed's rise on the second update
  } cases[] = {{0.0f, 0.11f}, {0.05f, 0.11f}, {0.07f, 0.02f}, {-0.2f, 0.02f}};
  for (const auto& c : cases) {
    Put(me, ACTIONSTATE_IDLE_WALK);
    me->timedCallback = nullptr;
    me->timedCallbackTick = -1;
    me->actor->velocity = {0.0f, 0.0f, 2.0f};
    IdleScript& s = Script();
    const Vec3 far{0.0f, 0.0f, 3000.0f};
    IDLEWALK_addWalk(&s, &far, IDLEWALK_STRAIGHT, 5.1f, true, 0);
    me->actor->desiredSpeed = 1.0f;
    IDLEWALK_update(me);
    EXPECT_NEAR(me->actor->desiredSpeed, 1.11f, 1e-5f) << c.swing;
    ASSERT_EQ(me->timedCallback, &AiPlayer::ArmUpGestureCallback) << c.swing;
    const int32_t delay = me->timedCallbackTick - g_aiEngine.matchTick;
    EXPECT_GE(delay, 20);
    EXPECT_LE(delay, 29);
    me->actor->velocity = {2.0f * std::sin(c.swing * 6.2831853f), 0.0f, 2.0f * std::cos(c.swing * 6.2831853f)};
    IDLEWALK_update(me);
    EXPECT_NEAR(me->actor->desiredSpeed, 1.11f + c.gain, 1e-5f) << c.swing;
  }
  me->timedCallback = nullptr;
}

// The goal's stoppage plans: the scorer runs off to a corner area and celebrates, and his nearest
// team-mates go to him; a player who put the ball into his own net alone is dejected instead, and the
// far players of his side stop with their heads down.
TEST_F(IdleWalk, TheScorerCelebratesAndHisTeamMatesJoinHim) {
  g_aiEngine.gameState = AI_GS_SETPIECE_C;
  g_aiEngine.previousGameState = AI_GS_IN_PLAY;
  AiPlayer* scorer = me;  // at the centre spot
  // Every team-mate 2000 or more from him; the nearest is player 5, straight behind him.
  AiPlayer* nearest = TEAM_getPlayer(0, 5);
  AiPlayer* other = TEAM_getPlayer(0, 8);
  // Planned where he stands.
  const auto hasClip = [](const IdleScript& s, uint32_t selector) {
    for (int32_t i = 0; i < s.stepCount; ++i)
      if (s.steps[i].kind == IDLESTEP_CLIP && s.steps[i].selector == (selector | IDLE_SELECTOR_BLEND_MOVING)) return true;
    return false;
  };
  const auto find = [](const IdleScript& s, int32_t kind) {
    for (int32_t i = 0; i < s.stepCount; ++i)
      if (s.steps[i].kind == kind) return i;
    return -1;
  };

  g_aiEngine.scorer = scorer;
  g_aiEngine.ownGoalScorer = nullptr;
  const IdleScript& s = Plan(scorer);
  ASSERT_GE(s.stepCount, 2);
  EXPECT_EQ(s.planKind, 1);
  EXPECT_EQ(s.steps[0].kind, IDLESTEP_WALK);
  EXPECT_EQ(s.steps[0].walkKind, IDLEWALK_TO_CORNER);
  EXPECT_FLOAT_EQ(s.steps[0].speed, 9.5f);
  EXPECT_TRUE(hasClip(s, 0x400020));
  EXPECT_FALSE(hasClip(s, 0x420100));
  const IdleScript& n = Plan(nearest);
  EXPECT_EQ(n.planKind, 2);
  const int32_t walk = find(n, IDLESTEP_WALK_TO_PLAYER);
  ASSERT_GE(walk, 0);
  EXPECT_EQ(IDLEWALK_stepPlayer(&n.steps[walk]), scorer);
  EXPECT_TRUE(hasClip(n, 0x400020));
  EXPECT_EQ(find(Plan(other), IDLESTEP_WALK_TO_PLAYER), -1);

  // An own goal with nobody of the other side to credit: he is both, and dejected.
  g_aiEngine.ownGoalScorer = scorer;
  const IdleScript& own = Plan(scorer);
  EXPECT_EQ(own.steps[0].kind, IDLESTEP_CLIP);
  EXPECT_TRUE(hasClip(own, 0x420100));
  EXPECT_FALSE(hasClip(own, 0x400020));

  // An own goal credited to a player of the other side: the far players of the own-goal scorer's side
  // stop with mode 0 after a dejected clip; the scorer's side far away stop with mode 3 or 4.
  g_aiEngine.scorer = TEAM_getPlayer(1, 6);
  g_aiEngine.scorer->actor->position = {0.0f, 0.0f, 100.0f};
  const IdleScript& dejected = Plan(other);
  EXPECT_EQ(dejected.stopMode, 0);
  EXPECT_TRUE(hasClip(dejected, 0x480000));
  EXPECT_GE(find(dejected, IDLESTEP_STOP_AND_FACE), 0);
  const IdleScript& far = Plan(TEAM_getPlayer(1, 2));
  EXPECT_TRUE(far.stopMode == 3 || far.stopMode == 4) << far.stopMode;
  EXPECT_FALSE(hasClip(far, 0x480000));
}

// Who reacts to a throw-in and to a foul, and which side counts as the one that caused it.
TEST_F(IdleWalk, TheKickersAndTheFoulsSidesReactAndTheCausingSideStopsByItsOwnModes) {
  const auto firstReaction = [](const IdleScript& s) {
    for (int32_t i = 0; i < s.stepCount; ++i)
      if (s.steps[i].kind != IDLESTEP_WAIT) return s.steps[i];
    return IdleStep{};
  };
  // A throw-in: the thrower's team-mates well away from his nearest team-mate walk to him or wave.
  g_aiEngine.previousGameState = AI_GS_THROWIN;
  g_ballSim.kicker = TEAM_getPlayer(0, 4);
  for (int32_t i = 7; i < TEAM_PLAYERS; ++i) {
    const IdleStep step = firstReaction(Plan(TEAM_getPlayer(0, i)));
    const bool waves = step.kind == IDLESTEP_CLIP && step.selector == (0x600000u | IDLE_SELECTOR_BLEND_MOVING);
    EXPECT_TRUE(step.kind == IDLESTEP_WALK_TO_PLAYER || waves) << i << ": " << step.kind << " " << std::hex << step.selector;
  }
  g_ballSim.kicker = nullptr;

  // A foul by team 1's player 3 on team 0's player 4.
  g_aiEngine.gameState = AI_GS_SETPIECE_A;
  g_rules.foul.offender = TEAM_getPlayer(1, 3);
  g_rules.foul.victim = TEAM_getPlayer(0, 4);
  g_rules.foul.victim->actor->position.x = -350.0f;  // player 3 of his side 250 away, player 5 350 away
  EXPECT_EQ(Plan(TEAM_getPlayer(0, 3)).planKind, 1);  // only his nearest team-mate goes to the foul
  EXPECT_EQ(Plan(TEAM_getPlayer(0, 5)).planKind, 2);
  // Team 1 (it attacks -z) caused the foul only with the ball more than 800 into that half; its players
  // then stop with modes 2 to 4, the others' with 0 to 2.
  for (float ballZ : {0.0f, -700.0f, -1500.0f}) {
    g_ballSim.livePos = {0.0f, 0.0f, ballZ};
    const bool caused = ballZ < -800.0f;
    for (int32_t i = 4; i < TEAM_PLAYERS; ++i) {
      const int32_t mode = Plan(TEAM_getPlayer(1, i)).stopMode;
      if (caused) EXPECT_GE(mode, 2) << "ball at " << ballZ << ", player " << i;
      else EXPECT_LE(mode, 2) << "ball at " << ballZ << ", player " << i;
    }
  }
  g_rules.foul = CurrentFoul{};
}

// The run is foreseen at 0.4 a tick of speed change: a coast to a stop ends v * v / 0.8 ahead, and the
// run that keeps its speed goes 10 ticks at it.
TEST_F(IdleWalk, RunsAreForeseenAtTheBodysAcceleration) {
  IdleScript& s = Script();
  IDLEWALK_addFlaggedSequence(&s, nullptr, 2, false, 0);
  me->actor->velocity = {2.0f, 0.0f, 0.0f};
  IDLEWALK_update(me);
  EXPECT_NEAR(me->actor->moveTarget.x - me->actor->position.x, 5.0f, 0.01f);
  EXPECT_NEAR(me->actor->moveTarget.z - me->actor->position.z, 0.0f, 0.01f);

  // Running at 5 toward a touch line 40 away he runs off the pitch: no wait is planned before his stop.
  g_aiEngine.previousGameState = AI_GS_KICKOFF;
  g_ballSim.livePos = {0.0f, 0.0f, 0.0f};
  for (int32_t i = 1; i < TEAM_PLAYERS; ++i) {
    AiPlayer* p = TEAM_getPlayer(1, i);
    p->actor->position = {g_fieldGeometry.halfWidth - 40.0f, 0.0f, 300.0f * static_cast<float>(i - 5)};
    p->actor->velocity = {5.0f, 0.0f, 0.0f};
    const IdleScript& plan = Plan(p);
    EXPECT_EQ(plan.planKind, 2) << i;
    EXPECT_EQ(plan.steps[0].kind, IDLESTEP_STOP_AND_FACE) << i;
  }
}

// The facing the steps give an animated body.
class IdleWalkAnimated : public IdleWalk {
 protected:
  void SetUp() override {
    IdleWalk::SetUp();
    testkit::BankImage img;
    bodytest::AddWalkingGroups(img, {"PLAYER_WALK_MG"});
    for (const char* turn : {"WALK_TURN_45L", "WALK_TURN_45R", "WALK_TURN_90L", "WALK_TURN_90R", "WALK_TURN_135L",
                             "WALK_TURN_135R"})
      img.sequences.push_back(testkit::bankClip(turn, 20, 0.0f, 0.0f));
    ASSERT_TRUE(bodies.Open(img, 16));
    actor = bodies.Animate(me);
    ASSERT_NE(actor, nullptr);
  }
  void TearDown() override {
    bodies.Close();
    IdleWalk::TearDown();
  }
  bodytest::AnimatedBodies bodies;
  Animation::MatchActor* actor = nullptr;
};

TEST_F(IdleWalkAnimated, WaitingAndStoppingTurnWithTheRunAndNotTowardAnOldTarget) {
  g_stoppageFocusPoint = {-500.0f, 0.0f, 0.0f};  // behind a runner going along +x
  const struct {
    const char* name;
    int32_t kind;
    Vec3 velocity;
    float facing, wanted;
  } cases[] = {
      // Waiting at walking pace he keeps his facing, whatever he was turned toward before.
      {"wait, walking", IDLESTEP_WAIT, {0.0f, 0.0f, 1.0f}, 0.0f, 0.0f},
      // Running, he turns to his run when it is within a quarter turn of his facing ...
      {"wait, running", IDLESTEP_WAIT, {4.0f, 0.0f, 0.0f}, 0.1f, 0.25f},
      // ... and backing away he keeps his back to it.
      {"wait, backing away", IDLESTEP_WAIT, {4.0f, 0.0f, 0.0f}, -0.25f, -0.25f},
      // Coasting to a stop he turns with his run, not yet toward the focus behind him.
      {"stop and face, coasting", IDLESTEP_STOP_AND_FACE, {2.0f, 0.0f, 0.0f}, 0.2f, 0.25f},
  };
  for (const auto& c : cases) {
    Put(me, ACTIONSTATE_IDLE_WALK);
    IdleScript& s = Script();
    if (c.kind == IDLESTEP_WAIT)
      IDLEWALK_addWait(&s, 0);
    else
      IDLEWALK_addFlaggedSequence(&s, nullptr, 2, false, 0);
    me->actor->velocity = c.velocity;
    me->actor->heading = c.facing;
    actor->wantedFacing = 0.4f;
    IDLEWALK_update(me);
    EXPECT_NEAR(ANGLE_wrap(actor->wantedFacing - c.wanted), 0.0f, 1e-5f) << c.name << ": " << actor->wantedFacing;
  }
  // Standing, he still sets his target well ahead along his facing for the walk to come.
  Put(me, ACTIONSTATE_IDLE_WALK);
  IdleScript& s = Script();
  IDLEWALK_addWait(&s, 0);
  me->actor->velocity = {0.0f, 0.0f, 0.0f};
  me->actor->heading = 0.0f;
  me->actor->moveTarget = me->actor->position;
  IDLEWALK_update(me);
  EXPECT_NEAR(me->actor->moveTarget.z - me->actor->position.z, 480.0f, 0.01f);
}

// A slow player setting off toward a point well round from his facing turns on the spot first, with the
// clip of his turn's side and size (turns positive to the left).
TEST_F(IdleWalkAnimated, AWalkWellRoundFromHisFacingStartsWithATurnOnTheSpot) {
  const struct {
    float bearing;  // of the walk's target from his facing
    float speed;    // his run straight ahead
    const char* clip;
  } cases[] = {
      {0.45f, 0.0f, "WALK_TURN_135L"}, {0.3f, 0.0f, "WALK_TURN_90L"},   {0.22f, 0.0f, "WALK_TURN_45L"},
      {-0.23f, 1.0f, "WALK_TURN_45R"}, {-0.3f, 2.9f, "WALK_TURN_90R"},  {-0.42f, 0.0f, "WALK_TURN_135R"},
      {0.19f, 0.0f, nullptr},          // within the turn he walks round
      {0.3f, 3.5f, nullptr},           // too fast to turn on the spot
  };
  for (const auto& c : cases) {
    Put(me, ACTIONSTATE_IDLE_WALK);
    me->actor->velocity = {0.0f, 0.0f, c.speed};
    IdleScript& s = Script();
    const float h = c.bearing * 6.2831853f;
    const Vec3 to{1000.0f * std::sin(h), 0.0f, 1000.0f * std::cos(h)};
    IDLEWALK_addWalk(&s, &to, IDLEWALK_STRAIGHT, 1.1f, false, 0);
    bodies.PlayClip(me, "walk");
    IDLEWALK_update(me);
    const Animation::Sequence* playing = actor->GetCurrentSequence();
    if (c.clip != nullptr)
      EXPECT_EQ(playing, bodies.bank->FindByName(c.clip)) << c.bearing << " at " << c.speed;
    else
      EXPECT_EQ(playing, bodies.bank->FindByName("walk")) << c.bearing << " at " << c.speed;
  }
}

TEST_F(IdleWalk, TheWalkPointOfAKeeperLiesBesideHisGoalMouthAndAnOutfieldPlayersRoundTheCentre) {
  const float line = g_fieldGeometry.halfLength - 240.0f;
  const struct {
    int32_t team;
    int32_t index;
    float x;
  } keepers[] = {{0, 0, -100.0f}, {0, 0, 80.0f}, {1, 0, 50.0f}, {1, 0, -5.0f}};
  for (const auto& k : keepers) {
    AiPlayer* p = TEAM_getPlayer(k.team, k.index);
    Put(p, ACTIONSTATE_IDLE_WALK);
    p->actionState.phase = 0;
    p->actor->position.x = k.x;
    IDLEWALK_update(p);
    const IdleScript& s = *IDLEWALK_scriptOf(p);
    const IdleStep& last = s.steps[s.stepCount - 1];
    ASSERT_EQ(last.kind, IDLESTEP_WALK);
    EXPECT_FLOAT_EQ(last.target.x, k.x < 0.0f ? -320.0f : 320.0f);
    EXPECT_FLOAT_EQ(last.target.z, k.team == 0 ? -line : line);
  }
  for (int32_t i = 1; i < TEAM_PLAYERS; ++i) {
    AiPlayer* p = TEAM_getPlayer(1, i);
    Put(p, ACTIONSTATE_IDLE_WALK);
    IDLEWALK_update(p);
    const IdleScript& s = *IDLEWALK_scriptOf(p);
    const IdleStep& last = s.steps[s.stepCount - 1];
    ASSERT_EQ(last.kind, IDLESTEP_WALK);
    EXPECT_LE(std::fabs(last.target.x), 1200.0f);
    EXPECT_LE(std::fabs(last.target.z), 2000.0f);
  }
}

// The sample's generated bank: its reaction cell answers every selector of the stoppage plans near the
// body's speed, and the stop-and-face step the face point's direction.
#ifdef ZEVO_SAMPLE_ROOT
class SampleIdleWalk : public IdleWalk {
 protected:
  void SetUp() override {
    IdleWalk::SetUp();
    std::ifstream in(ZEVO_SAMPLE_ROOT "/data/cmn/be/animlist.bin", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const char* error = nullptr;
    bank = Animation::SequenceBank::LoadFromImage(bytes.data(), bytes.size(), nullptr, &error);
    ASSERT_NE(bank, nullptr) << (error != nullptr ? error : "");
    Animation::g_globalSequenceBank = bank;
  }
  void TearDown() override {
    Animation::g_globalSequenceBank = nullptr;
    Animation::SequenceBank::Delete(bank);
    IdleWalk::TearDown();
  }
  // The clip the script's first step chose, after one update at the given speed along +z.
  const Animation::Sequence* Chosen(void (*add)(IdleScript*), float speed) {
    Put(me, ACTIONSTATE_IDLE_WALK);
    me->actor->velocity = {0.0f, 0.0f, speed};
    IdleScript& s = Script();
    add(&s);
    IDLEWALK_addWait(&s, 0);
    IDLEWALK_update(me);
    return s.steps[0].clip >= 0 ? bank->At(s.steps[0].clip) : nullptr;
  }
  std::vector<uint8_t> bytes;
  Animation::SequenceBank* bank = nullptr;
};

TEST_F(SampleIdleWalk, EverySelectorOfTheStoppagePlansFindsAReactionAtTheBodysSpeed) {
  static uint32_t selector = 0;
  for (uint32_t sel : {0x420100u, 0x500000u, 0x600000u, 0x2480000u, 0x2400020u, 0x2400100u, 0x2500000u, 0x480000u,
                       0x400020u, 2u}) {
    for (float speed : {0.0f, 1.2f, 2.9f}) {
      selector = sel;
      const Animation::Sequence* clip =
          Chosen([](IdleScript* s) { IDLEWALK_addSequence(s, selector, nullptr, 0); }, speed);
      ASSERT_NE(clip, nullptr) << std::hex << sel << std::dec << " at " << speed;
      EXPECT_EQ(clip->category, 9);
      EXPECT_EQ(clip->flags & (sel & ~0x400000u), sel & ~0x400000u) << std::hex << sel;
      const IdleScript& s = *IDLEWALK_scriptOf(me);
      if (sel != 2u) EXPECT_NEAR(s.steps[0].speed, speed, 0.5f) << std::hex << sel << std::dec << " at " << speed;
    }
  }
}

TEST_F(SampleIdleWalk, AStopTurnsTowardTheFacePointsSideByItsMode) {
  // The focus to his left (+x is a quarter turn to the left of +z): the left stop clip of each mode.
  g_stoppageFocusPoint = {300.0f, 0.0f, 0.0f};
  static int32_t mode = 0;
  const struct {
    int32_t mode;
    uint32_t has, lacks;
  } cases[] = {{0, 0x80001, 0x100000}, {1, 0x1, 0x100000}, {2, 0x1, 0x980000}, {3, 0x1, 0x880000}, {4, 0x100001, 0}};
  for (const auto& c : cases) {
    mode = c.mode;
    const Animation::Sequence* clip =
        Chosen([](IdleScript* s) { IDLEWALK_addFlaggedSequence(s, nullptr, mode, false, 0); }, 0.0f);
    ASSERT_NE(clip, nullptr) << "mode " << c.mode;
    EXPECT_EQ(clip->flags & c.has, c.has) << "mode " << c.mode;
    EXPECT_EQ(clip->flags & c.lacks, 0u) << "mode " << c.mode;
  }
}
#endif

TEST(IdleWalkBuilders, StepsAreAppendedInOrderAndASeventhIsRefused) {
  IdleScript s{};
  const Vec3 to{10.0f, 0.0f, 20.0f};
  const Vec3 face{1.0f, 0.0f, 2.0f};
  IDLEWALK_addWait(&s, 12);
  IDLEWALK_addWalk(&s, &to, IDLEWALK_WITH_STOP, 1.7f, true, 30);
  IDLEWALK_addSequence(&s, 0x500000, &face, 0);
  IDLEWALK_addSequence(&s, 0x2, nullptr, 0);
  IDLEWALK_addFlaggedSequence(&s, nullptr, 3, true, 8);
  ASSERT_EQ(s.stepCount, 5);
  EXPECT_EQ(s.steps[0].kind, IDLESTEP_WAIT);
  EXPECT_EQ(s.steps[0].duration, 12);
  EXPECT_EQ(s.steps[1].kind, IDLESTEP_WALK);
  EXPECT_FLOAT_EQ(s.steps[1].target.z, 20.0f);
  EXPECT_FLOAT_EQ(s.steps[1].facePoint.z, 20.0f);
  EXPECT_EQ(s.steps[1].walkKind, IDLEWALK_WITH_STOP);
  EXPECT_EQ(s.steps[1].flag, 1);
  EXPECT_EQ(s.steps[2].selector, 0x500000u | IDLE_SELECTOR_BLEND_MOVING);
  EXPECT_EQ(s.steps[2].hasFacePoint, 1);
  EXPECT_EQ(s.steps[3].hasFacePoint, 0);
  EXPECT_EQ(s.steps[4].kind, IDLESTEP_STOP_AND_FACE);
  EXPECT_EQ(s.stopMode, 3);
  EXPECT_NE(IDLEWALK_addWait(&s, 1), nullptr);
  EXPECT_EQ(IDLEWALK_addWait(&s, 1), nullptr);
  EXPECT_EQ(s.stepCount, IDLE_SCRIPT_STEPS);
  s.stepIndex = 3;
  IDLEWALK_clearSteps(&s);
  EXPECT_EQ(s.stepCount, 0);
  EXPECT_EQ(s.stepIndex, 0);
  EXPECT_EQ(s.steps[1].kind, 0);
  // Without a chosen clip the blend is the least one.
  EXPECT_FLOAT_EQ(IDLEWALK_stepBlendTime(&s.steps[0]), 10.0f);
}

TEST(IdleWalkBuilders, AngleBlendFollowsTheShorterArc) {
  const struct {
    float a, b, t, expected;
  } cases[] = {
      {0.45f, -0.45f, 0.5f, -0.5f},  // across the half turn, not through 0
      {0.1f, 0.3f, 0.5f, 0.2f},
      {1.2f, 0.3f, 0.0f, 0.2f},      // t = 0: a wrapped
      {0.1f, 0.7f, 1.0f, -0.3f},     // t = 1: b wrapped
      {-0.4f, 0.4f, 0.25f, -0.45f},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(ANGLE_lerp(c.a, c.b, c.t), c.expected, 1e-5f) << c.a << " " << c.b << " " << c.t;
}

}  // namespace
