// Move-group steering: the turn clip a computer runner takes and the turn he makes without one, the
// braking that "PRESSMARKING" sets, the lean, the stick that settles into a faster run and the idle
// walker's steering.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ai/actions/interface.h"
#include "ai/actions/moves/turn_moves.h"
#include "animation/match_actor.h"
#include "animation/sequence_instance.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/players/body_links.h"
#include "ai/defence/idle_walk.h"
#include "match/players/controllers.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"
#include "match/tests/bodies_fixture.h"
#include "match/tests/match_fixture.h"
#include "testkit/sequence_bank_writer.h"

using Animation::Sequence;
using Animation::SequenceBank;

namespace {

testkit::BankSequence Turn(const std::string& name, int16_t turn) {
  testkit::BankSequence s = testkit::bankClip(name, 20, 0.0f, 30.0f);
  s.segments[0].headingOffset = turn;  // 1/16384 turn
  return s;
}

class Steering : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(matchtest::GameHeap()); }
  // A bank whose members are a walking and a marking move group, made the global bank with the bodies linked to
  // animation, so that a body created now plays that group; nullptr when the bank does not load.
  SequenceBank* LinkWalkGroupBodies() {
    Animation::SequenceInstanceMemPool::Create(16);
    testkit::BankImage img;
    bodytest::AddWalkingGroups(img, {"PLAYER_WALK_MG", "PHASE_MARKING_05"}, 16, 64.0f);
    const std::vector<uint8_t> image = testkit::writeSequenceBank(img);
    SequenceBank* groups = SequenceBank::LoadFromImage(image.data(), image.size(), nullptr);
    if (groups == nullptr) {
      Animation::SequenceInstanceMemPool::Destroy();
      return nullptr;
    }
    Animation::g_globalSequenceBank = groups;
    MATCH_linkBodies(true);
    return groups;
  }
  void UnlinkWalkGroupBodies(SequenceBank* groups) {
    MATCH_linkBodies(false);
    Animation::g_globalSequenceBank = bank;
    SequenceBank::Delete(groups);
    Animation::SequenceInstanceMemPool::Destroy();
  }
  void SetUp() override {
    Animation::g_sequenceBankRegistry.Reset();
    testkit::BankImage img;
    // Each forward-turn group has a member for 45 and one for 90 degrees to the left.
    const char* groups[] = {"0SP_FWD_TURN", "7SP_FWD_TURN", "9SP_FWD_TURN"};
    for (int g = 0; g < 3; ++g) {
      img.sequences.push_back(Turn(std::string(groups[g]) + "_45", 2048));
      img.sequences.push_back(Turn(std::string(groups[g]) + "_90", 4096));
    }
    img.sequences.push_back(Turn("7SP_9_TRANSITION", 0));
    img.sequences.push_back(Turn("7SP_9_TRANSITION_AGGRESSIVE", 0));
    img.sequences.push_back(Turn("9SP_7_TRANSITION", 0));
    for (int g = 0; g < 3; ++g)
      img.sequences.push_back(testkit::bankGroup(groups[g], 7, {static_cast<uint16_t>(2 * g),
                                                                static_cast<uint16_t>(2 * g + 1)}));
    const std::vector<uint8_t> image = testkit::writeSequenceBank(img);
    bank = SequenceBank::LoadFromImage(image.data(), image.size(), nullptr);
    ASSERT_NE(bank, nullptr);
    Animation::g_globalSequenceBank = bank;
    TURN_initMoveGroups();
    PRESS_resetInputs();
    std::memset(&g_aiEngine, 0, sizeof g_aiEngine);
    g_aiEngine.matchTick = 1000;
    g_aiEngine.gameState = AI_GS_IN_PLAY;
    std::memset(&body, 0, sizeof body);
    std::memset(static_cast<void*>(&player), 0, sizeof player);
    std::memset(static_cast<void*>(&team), 0, sizeof team);
    player.actor = &body;
    player.team = &team;
    player.index = 3;
    body.maxSpeed = 9.0f;
    g_ballSim.livePos = {0.0f, 0.0f, 100.0f};
  }
  void TearDown() override {
    for (TurnMoveRecord& r : g_turnMoveRecords) r = TurnMoveRecord{};
    Animation::g_globalSequenceBank = nullptr;
    SequenceBank::Delete(bank);
    Animation::g_sequenceBankRegistry.Reset();
  }
  SequenceBank* bank = nullptr;
  PlayerBody body;
  AiPlayer player;
  AiTeam team;
};

TEST_F(Steering, ARunnerTakesAJogTurnClipBeyondTheLimitAndTurnsSlowlyWithin) {
  // A computer player at 4.0 facing along his path, asked to turn by 0.2.
  MoveSteerState s{4.0f, 0.0f, 0.0f, 0.0f, 9.0f, 0.0f};
  Sequence* clip = nullptr;
  float at = 0.0f;
  ASSERT_TRUE(PRESS_steerRunState(&player, &s, 0.2f, 4.0f, false, &clip, &at, -1));
  EXPECT_EQ(clip, bank->FindByName("7SP_FWD_TURN_90"));
  EXPECT_EQ(s.moveHeading, 0.0f);  // the clip turns him
  // At 0.18 no clip: the heading turns by 3.5/360 a tick.
  s = MoveSteerState{4.0f, 0.0f, 0.0f, 0.0f, 9.0f, 0.0f};
  EXPECT_FALSE(PRESS_steerRunState(&player, &s, 0.18f, 4.0f, false, &clip, &at, -1));
  EXPECT_EQ(clip, nullptr);
  EXPECT_NEAR(s.moveHeading, 3.5f / 360.0f, 1e-6f);
  EXPECT_NEAR(s.lean, -0.0025f, 1e-6f);  // leaning into the turn
  // Facing more than 1/8 turn off the path: no clip and no turn this tick.
  s = MoveSteerState{4.0f, 0.0f, 0.2f, 0.0f, 9.0f, 0.0f};
  EXPECT_FALSE(PRESS_steerRunState(&player, &s, -0.3f, 4.0f, false, &clip, &at, -1));
  EXPECT_EQ(s.moveHeading, 0.0f);
  EXPECT_NEAR(s.facing, 0.2f - 0.0222222f, 1e-6f);
  // Standing: a standing turn member for the turn from the facing.
  s = MoveSteerState{0.0f, 0.0f, 0.0f, 0.0f, 9.0f, 0.0f};
  ASSERT_TRUE(PRESS_steerRunState(&player, &s, 0.14f, 0.0f, false, &clip, &at, -1) == false);
  ASSERT_TRUE(PRESS_steerRunState(&player, &s, 0.3f, 0.0f, false, &clip, &at, -1));
  EXPECT_EQ(clip, bank->FindByName("0SP_FWD_TURN_90"));
}

TEST_F(Steering, BrakingFollowsPressMarking) {
  struct Case {
    int pressMarking;
    float want;
  };
  for (const Case c : {Case{0, 4.8f}, Case{1, 4.6f}, Case{2, 4.8f}}) {
    matchtest::ScopedTunables keys({{"PRESSMARKING", c.pressMarking}});
    MoveSteerState s{5.0f, 0.0f, 0.0f, 0.0f, 9.0f, 0.0f};
    Sequence* clip = nullptr;
    float at = 0.0f;
    PRESS_steerRunState(&player, &s, 0.0f, 0.0f, false, &clip, &at, -1);
    EXPECT_NEAR(s.speed, c.want, 1e-5f) << c.pressMarking;
  }
}

TEST_F(Steering, ASteadyStickRunsFasterAfterItsTime) {
  struct Case {
    float ballZ;
    int slowTicks;
  };
  for (const Case c : {Case{100.0f, 61}, Case{600.0f, 31}}) {
    PRESS_resetInputs();
    g_ballSim.livePos = {0.0f, 0.0f, c.ballZ};
    int slow = 0;
    float heading = 0.0f, speed = 0.0f;
    for (int i = 0; i < 100; ++i) {
      ++g_aiEngine.matchTick;
      PRESS_readDirection(&player, true, true, 0.26f, false, &heading, &speed);
      if (speed == 6.0f) {
        ++slow;
      } else {
        ASSERT_EQ(speed, 7.0f);
        break;
      }
    }
    EXPECT_EQ(slow, c.slowTicks) << c.ballZ;
    // A sprint button wins; without steadyFlag a held stick runs at 7.0 at once; neutral stops.
    PRESS_readDirection(&player, true, true, 0.26f, true, &heading, &speed);
    EXPECT_EQ(speed, 9.5f);
    PRESS_readDirection(&player, false, true, 0.26f, false, &heading, &speed);
    EXPECT_EQ(speed, 7.0f);
    PRESS_readDirection(&player, true, false, 0.0f, false, &heading, &speed);
    EXPECT_EQ(speed, 0.0f);
    EXPECT_EQ(PRESS_inputOf(&player)->steadyCount, 0);
  }
}

TEST_F(Steering, SpeedTransitionsOnlyForHumansBetweenJogAndSprint) {
  HumanController pad{};
  // The ball ahead along the attack, 200 away and slow.
  g_ballSim.livePos = {0.0f, 0.0f, 200.0f};
  EXPECT_EQ(WALK_pickSpeedTransition(&player, 7.0f, 9.0f), nullptr);  // a computer player
  player.controller = &pad;
  struct Case {
    float speed, wanted;
    const char* want;
  };
  const Case cases[] = {{7.0f, 9.0f, "7SP_9_TRANSITION"}, {6.8f, 9.0f, nullptr}, {7.0f, 8.0f, nullptr},
                        {8.5f, 7.0f, nullptr},  // the ball ahead: no slowing turn
                        {5.0f, 7.0f, nullptr}};
  for (const Case& c : cases) {
    Sequence* got = WALK_pickSpeedTransition(&player, c.speed, c.wanted);
    EXPECT_EQ(got, c.want ? bank->FindByName(c.want) : nullptr) << c.speed << " " << c.wanted;
  }
  // The ball behind him and close: the sprint slows into a jog.
  g_ballSim.livePos = {0.0f, 0.0f, -200.0f};
  EXPECT_EQ(WALK_pickSpeedTransition(&player, 8.5f, 7.0f), bank->FindByName("9SP_7_TRANSITION"));
  player.controller = nullptr;
}

// An IDLE_WALK player's steering: slow heading turns, the facing following its target slowly while he
// walks a step, braking by his script's speed change, and a transition only on a nearly straight line.
TEST_F(Steering, AnIdleWalkerTurnsSlowlyAndTakesATransitionOnlyOnANearlyStraightLine) {
  player.actionState.state = ACTIONSTATE_IDLE_WALK;
  IdleScript* script = IDLEWALK_scriptOf(&player);
  IDLEWALK_clearSteps(script);
  const Vec3 to{0.0f, 0.0f, 500.0f};
  IDLEWALK_addWalk(script, &to, IDLEWALK_STRAIGHT, 1.1f, false, 0);
  script->stepIndex = 0;
  script->speedDelta = -0.05f;
  struct Case {
    const char* name;
    float u, wanted, speed;  // speed now, heading and speed wanted
    float heading, facing, newSpeed;
  };
  const Case cases[] = {
      {"SlowTurnsBy1/18", 1.0f, 0.2f, 1.0f, 1.0f / 18.0f, 1.0f / 180.0f, 1.0f},
      {"WalkingTurnsBy1/180", 4.0f, 0.1f, 4.0f, 1.0f / 180.0f, 1.0f / 180.0f, 4.0f},
      {"BeyondASixthHoldsTheHeading", 4.0f, 0.3f, 4.0f, 0.0f, 1.0f / 180.0f, 4.0f},
      {"BrakesByTheScriptsChange", 5.0f, 0.0f, 0.0f, 0.0f, 1.0f / 180.0f, 4.95f},
  };
  for (const Case& c : cases) {
    MoveSteerState s{c.u, 0.0f, 0.0f, 0.0f, 9.0f, 0.0f};
    Sequence* clip = nullptr;
    float at = 0.0f;
    EXPECT_FALSE(WALK_steerState(&player, &s, c.wanted, c.speed, 0.1f, false, &clip, &at, -1)) << c.name;
    EXPECT_NEAR(s.moveHeading, c.heading, 1e-6f) << c.name;
    EXPECT_NEAR(s.facing, c.facing, 1e-6f) << c.name;
    EXPECT_NEAR(s.speed, c.newSpeed, 1e-6f) << c.name;
  }
  // Waiting, not walking: the facing follows three times faster.
  script->steps[0].kind = IDLESTEP_WAIT;
  MoveSteerState s{1.0f, 0.0f, 0.0f, 0.0f, 9.0f, 0.0f};
  Sequence* clip = nullptr;
  float at = 0.0f;
  WALK_steerState(&player, &s, 0.0f, 1.0f, 0.1f, false, &clip, &at, -1);
  EXPECT_NEAR(s.facing, 1.0f / 60.0f, 1e-6f);
  // A human sprinting straight on with the ball close behind him slows into a jog by the transition.
  HumanController pad{};
  player.controller = &pad;
  g_ballSim.livePos = {0.0f, 0.0f, -200.0f};
  s = MoveSteerState{8.5f, 0.0f, 0.0f, 0.0f, 9.0f, 0.0f};
  ASSERT_TRUE(WALK_steerState(&player, &s, 0.0f, 7.0f, 0.0f, false, &clip, &at, -1));
  EXPECT_EQ(clip, bank->FindByName("9SP_7_TRANSITION"));
  // Turning by 0.1 (beyond 22/360) he takes none.
  s = MoveSteerState{8.5f, 0.0f, 0.0f, 0.0f, 9.0f, 0.0f};
  EXPECT_FALSE(WALK_steerState(&player, &s, 0.1f, 7.0f, 0.0f, false, &clip, &at, -1));
  player.controller = nullptr;
  player.actionState.state = 0;
}

TEST(MoveStyle, FacingAgainstMovement) {
  struct Case {
    float facing, move;
    int32_t want;
  };
  const Case cases[] = {{0.0f, 0.0f, 0}, {0.1f, 0.0f, 0}, {0.2f, 0.0f, 3}, {-0.2f, 0.0f, 2}, {0.45f, 0.0f, 1},
                        {0.0f, 0.45f, 1}};
  for (const Case& c : cases) EXPECT_EQ(PRESS_moveStyle(c.facing, c.move), c.want) << c.facing << " " << c.move;
}

TEST_F(Steering, DefendersKeepOffAFreeKick) {
  g_aiEngine.gameState = AI_GS_FREEKICK;
  g_aiEngine.restartTeam = 1;
  g_aiEngine.restartSpot = {0.0f, 0.0f, 500.0f};
  body.position = {0.0f, 0.0f, 0.0f};
  struct Case {
    float heading, wantHeading;
  };
  for (const Case c : {Case{0.0f, 0.0f}, Case{0.2f, 0.375f}, Case{-0.2f, -0.375f}}) {
    float h = c.heading, speed = 7.0f;
    PRESS_keepSetPieceDistance(&player, &h, &speed);
    EXPECT_EQ(speed, 0.0f) << c.heading;
    EXPECT_NEAR(h, c.wantHeading, 1e-6f);
  }
  // Heading away, or the restarting side: untouched.
  float h = 0.45f, speed = 7.0f;
  PRESS_keepSetPieceDistance(&player, &h, &speed);
  EXPECT_EQ(speed, 7.0f);
  g_aiEngine.restartTeam = 0;
  h = 0.0f;
  PRESS_keepSetPieceDistance(&player, &h, &speed);
  EXPECT_EQ(speed, 7.0f);
}

}  // namespace

// The engine's steering step steers every body that plays a move group: a standing player whose point
// lies 0.1 turn off turns to it at once, onto the nearest eighth of a turn in open play, at the exact
// heading as an idle walker (by the walk's 1/18 turn a tick) and for the first 150 ticks of a set-piece
// run that follows the foot on the ball at a free kick.
TEST_F(Steering, TheEnginesSteeringStepSteersEveryMoveGroupSnappingAllButWalkersAndFreshSetPieceRunners) {
  SequenceBank* groups = LinkWalkGroupBodies();
  ASSERT_NE(groups, nullptr);
  struct Case {
    const char* name;
    int32_t state, previous, ticks;
    float heading;
  } cases[] = {
      {"open play", ACTIONSTATE_PLAY, ACTIONSTATE_PLAY, 10, 0.125f},
      {"fresh runner after the foot on the ball", ACTIONSTATE_SETPIECE_POSITION, ACTIONSTATE_FREEKICK_FOOT_ON_BALL, 10,
       0.1f},
      {"runner after 150 ticks", ACTIONSTATE_SETPIECE_POSITION, ACTIONSTATE_FREEKICK_FOOT_ON_BALL, 151, 0.125f},
      {"runner from elsewhere", ACTIONSTATE_SETPIECE_POSITION, ACTIONSTATE_PLAY, 10, 0.125f},
      {"idle walker", ACTIONSTATE_IDLE_WALK, ACTIONSTATE_PLAY, 10, 1.0f / 18.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    body.anim = BODY_createAnimation();
    ASSERT_NE(body.anim, nullptr);
    auto* actor = static_cast<Animation::MatchActor*>(body.anim);
    ASSERT_EQ(actor->GetCurrentSequence(), groups->FindByName("PLAYER_WALK_MG"));
    player.actionState.state = c.state;
    player.actionState.previousState = c.previous;
    player.actionState.ticksInState = c.ticks;
    body.desiredSpeed = 4.0f;
    body.moveTarget = {500.0f * std::sin(0.1f * 2.0f * 3.14159265f), 0.0f, 500.0f * std::cos(0.1f * 2.0f * 3.14159265f)};
    body.turnClipsEnabled = 1;
    actor->skipSteering = 0;
    PLAYER_steer(&player);
    EXPECT_EQ(actor->skipSteering, 1);
    const auto* mg = static_cast<const Animation::SequenceInstance*>(actor->Pending().Get());
    EXPECT_NEAR(mg->MoveDirection(), c.heading, 1e-5f);
    BODY_destroyAnimation(body.anim);
    body.anim = nullptr;
  }
  player.actionState = PlayerActionState{};
  UnlinkWalkGroupBodies(groups);
}

// The engine's steering step runs the run steering, and with it the turn clips, only for a body whose
// action state allows turn clips and that the player actions have not steered already: a jostling
// defender (his row forbids turn clips) standing with his target 0.3 turn off keeps his move group,
// which steers itself towards the target.
TEST_F(Steering, TheEnginesSteeringStepLeavesABodyWithoutTurnClipsToItsMoveGroup) {
  SequenceBank* groups = LinkWalkGroupBodies();
  ASSERT_NE(groups, nullptr);
  const Sequence* walk = groups->FindByName("PLAYER_WALK_MG");
  const Sequence* turn = bank->FindByName("0SP_FWD_TURN_90");
  struct Case {
    uint8_t turnClips, skip;
    bool clip;
  } cases[] = {{1, 0, true}, {0, 0, false}, {1, 1, false}};
  for (const Case& c : cases) {
    body.anim = BODY_createAnimation();
    ASSERT_NE(body.anim, nullptr);
    auto* actor = static_cast<Animation::MatchActor*>(body.anim);
    ASSERT_EQ(actor->GetCurrentSequence(), walk);
    body.desiredSpeed = 4.0f;
    body.moveTarget = {std::sin(0.6f * 3.14159265f) * 500.0f, 0.0f, std::cos(0.6f * 3.14159265f) * 500.0f};
    body.turnClipsEnabled = c.turnClips;
    actor->skipSteering = c.skip;
    PLAYER_steer(&player);
    EXPECT_EQ(actor->GetCurrentSequence(), c.clip ? turn : walk) << int(c.turnClips) << int(c.skip);
    // Left alone, the body's own steering runs in its update.
    if (!c.turnClips) EXPECT_EQ(actor->skipSteering, 0);
    BODY_destroyAnimation(body.anim);
    body.anim = nullptr;
  }
  UnlinkWalkGroupBodies(groups);
}

// A fade into a new move group is not disturbed while it is young: the engine's steering request keeps
// the body's heading and speed for the first 10 ticks of the fade (no turn clip towards a target 0.3
// turn off), but not in RUN_TO_POINT, and no longer once 10 ticks of the fade have passed.
TEST_F(Steering, TheEnginesSteeringStepLeavesAYoungFadeAlone) {
  SequenceBank* groups = LinkWalkGroupBodies();
  ASSERT_NE(groups, nullptr);
  const Sequence* marking = groups->FindByName("PHASE_MARKING_05");
  const Sequence* turn = bank->FindByName("0SP_FWD_TURN_90");
  struct Case {
    int32_t state;
    float fade, passed;
    bool clip;
  } cases[] = {
      {ACTIONSTATE_PLAY, 12.0f, 0.0f, false},
      {ACTIONSTATE_PLAY, 30.0f, 9.0f, false},
      {ACTIONSTATE_PLAY, 30.0f, 10.0f, true},
      {ACTIONSTATE_RUN_TO_POINT, 12.0f, 0.0f, true},
  };
  for (const Case& c : cases) {
    body.anim = BODY_createAnimation();
    ASSERT_NE(body.anim, nullptr);
    auto* actor = static_cast<Animation::MatchActor*>(body.anim);
    player.actionState.state = c.state;
    MOVEGROUP_switch(&player, marking->index, c.fade);
    ASSERT_EQ(actor->GetCurrentSequence(), marking);
    if (c.passed > 0.0f) actor->Update(c.passed, true);
    ASSERT_NEAR(actor->Channel()->GetBlendTicks() - actor->Channel()->BlendTimeLeft(), c.passed, 1e-3f);
    body.desiredSpeed = 4.0f;
    body.moveTarget = {std::sin(0.6f * 3.14159265f) * 500.0f, 0.0f, std::cos(0.6f * 3.14159265f) * 500.0f};
    body.turnClipsEnabled = 1;
    actor->skipSteering = 0;
    PLAYER_steer(&player);
    EXPECT_EQ(actor->GetCurrentSequence(), c.clip ? turn : marking) << c.state << " " << c.passed;
    BODY_destroyAnimation(body.anim);
    body.anim = nullptr;
  }
  UnlinkWalkGroupBodies(groups);
}

// The body step's own switches of move group, here a goalkeeper's into his waiting group, blend in over
// 4 ticks: the steering, which holds off while a blend is young, is back after that.
TEST_F(Steering, TheBodyStepSwitchesAKeeperToHisWaitingGroupOverFourTicks) {
  SequenceBank* groups = LinkWalkGroupBodies();
  ASSERT_NE(groups, nullptr);
  const Sequence* marking = groups->FindByName("PHASE_MARKING_05");
  ASSERT_NE(marking, nullptr);
  const SharedMoveGroups saved = g_moveGroups;
  g_moveGroups.marking[0] = marking->index;
  g_moveGroups.keeperAnticipation = g_moveGroups.keeperIntenseAnticipation = SEQUENCE_NONE;
  g_moveGroups.keeperWithBall = SEQUENCE_NONE;
  body.anim = BODY_createAnimation();
  ASSERT_NE(body.anim, nullptr);
  auto* actor = static_cast<Animation::MatchActor*>(body.anim);
  player.role = 0;
  player.index = 1;  // not his steering tick
  player.actionState.state = 13;
  player.keeperIdleShown = 1;
  player.keeperIdleKind = 0;
  PLAYER_updateBody(&player);
  EXPECT_EQ(actor->GetCurrentSequence(), marking);
  EXPECT_FLOAT_EQ(actor->Channel()->GetBlendTicks(), 4.0f);
  BODY_destroyAnimation(body.anim);
  body.anim = nullptr;
  g_moveGroups = saved;
  UnlinkWalkGroupBodies(groups);
}
