// IDLE_WALK and its script: when the state hands over to PLAY, how steps finish, where the walk point
// lies, and the builders and angle blend it shares.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

#include "ai/actions/tests/two_teams_fixture.h"
#include "ai/defence/idle_walk.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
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
  };
  for (const auto& c : cases) {
    Put(me, ACTIONSTATE_IDLE_WALK);
    // A team-mate standing right beside the player under test, facing +z: his side point is at +x 27.2.
    AiPlayer* mate = TEAM_getPlayer(0, 5);
    mate->actor->position = {-27.2f, 0.0f, 0.0f};
    mate->actor->heading = 0.0f;
    me->actor->velocity = {0.0f, 0.0f, c.speed};
    IdleScript& s = Script();
    c.add(&s);
    IDLEWALK_addWait(&s, 0);
    IDLEWALK_update(me);
    EXPECT_EQ(s.stepIndex, c.finished ? 1 : 0) << c.name;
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
