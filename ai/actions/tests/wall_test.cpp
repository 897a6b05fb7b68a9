// The free-kick wall against the sample's generated clips (bodies without animation, so a reaction
// takes no time): stand variants from one deal, the human's shuffle and its limit, commands refused by
// a busy wall, when the wall jumps at a kick, the cringe and runner odds, the goal side and the end
// players' leg kick, and the break-up.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include "ai/actions/interface.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/actions/states/open_play.h"
#include "ai/actions/states/set_piece_support.h"
#include "ai/actions/states/wall.h"
#include "ai/actions/tests/two_teams_fixture.h"
#include "animation/match_actor.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "match/core/event_bus.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/players/controllers.h"
#include "match/setpieces/restart.h"
#include "match/tests/bodies_fixture.h"

#ifdef ZEVO_SAMPLE_ROOT
namespace {

constexpr int32_t kWallSize = 5;

class Wall : public TwoTeams {
 protected:
  void SetUp() override {
    TwoTeams::SetUp();
    std::ifstream in(ZEVO_SAMPLE_ROOT "/data/cmn/be/animlist.bin", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    previous = Animation::g_globalSequenceBank;
    ASSERT_TRUE(bodies.Open(bytes, 32));
    bank = bodies.bank;
    RESTART_reset();
    play.header[0] = SETPLAY_DIRECT_FREE_KICK;
    g_setPieceRestart.setPlay = &play;
    g_aiEngine.gameState = AI_GS_FREEKICK;
    g_aiEngine.restartTeam = 0;
    g_aiEngine.restartSpot = {100.0f, 0.0f, 1700.0f};
    g_ballSim.livePos = g_aiEngine.restartSpot;
    TEAM_get(0)->humanCount = TEAM_get(1)->humanCount = 0;
    WALL_init();
    // The defending side's players 2..6 make the wall, 200-odd from the ball between it and the goal.
    for (int32_t i = 0; i < kWallSize; ++i) {
      AiPlayer* p = W(i);
      p->actor->position = {-60.0f + 30.0f * static_cast<float>(i), 0.0f, 1900.0f};
      p->actor->heading = 0.5f;
      WALL_enter(p);
    }
    g_setPieceRestart.wall[0] = g_setPieceRestart.wall[2] = *W(kWallSize - 1)->Position();
    g_setPieceRestart.wall[3] = *W(0)->Position();
    g_setPieceRestart.wall[1] = {0.0f, 0.0f, 1900.0f};
  }
  void TearDown() override {
    if (W(2)->actor->anim != nullptr) AiPlayer::SetActionState(W(2), ACTIONSTATE_PLAY, false, 0, 0);
    bodies.Close();
    for (int32_t t = 0; t < 2; ++t)
      for (int32_t i = 0; i < TEAM_PLAYERS; ++i) TEAM_getPlayer(t, i)->controller = nullptr;
    MATCHEVENT_clearAll();
    SETPIECE_resetKickSerial();
    g_setPieceRestart.setPlay = nullptr;
    Animation::g_globalSequenceBank = previous;
    TwoTeams::TearDown();
  }
  static AiPlayer* W(int32_t i) { return TEAM_getPlayer(1, 2 + i); }
  static WallScratch* V(int32_t i) { return WALL_view(W(i)); }
  // One tick of every wall player: his update, then the team step's count.
  static void Tick() {
    for (int32_t i = 0; i < kWallSize; ++i)
      if (W(i)->actionState.state == ACTIONSTATE_WALL) WALL_update(W(i));
    for (int32_t i = 0; i < kWallSize; ++i) ++W(i)->actionState.ticksInState;
    ++g_aiEngine.matchTick;
  }
  // Ticks until no wall player has a command waiting (at most n).
  static void Settle(int32_t n = 60) {
    for (int32_t t = 0; t < n; ++t) {
      bool pending = false;
      for (int32_t i = 0; i < kWallSize; ++i) pending = pending || V(i)->pendingCommand != WALLCMD_NONE;
      if (!pending) return;
      Tick();
    }
  }
  static void Stand() {
    for (int32_t i = 0; i < kWallSize; ++i) {
      W(i)->actionState.phase = 1;
      W(i)->actionState.ticksInState = 10;
    }
  }
  Animation::Sequence* Clip(const char* name) { return bank->FindByName(name); }
  // Player 2 of the wall gets an animated body.
  Animation::MatchActor* Animate() { return bodies.Animate(W(2)); }
  // A tick of the wall with the animated body stepped after it.
  void TickBody(int32_t n = 1) {
    for (int32_t i = 0; i < n; ++i) {
      Tick();
      bodytest::Actor(W(2))->Step(1.0f);
    }
  }
  std::vector<uint8_t> bytes;
  bodytest::AnimatedBodies bodies;
  Animation::SequenceBank* bank = nullptr;
  Animation::SequenceBank* previous = nullptr;
  SetPlay play{};
};

TEST_F(Wall, EveryPlayerStandsOnHisSpotInAStandVariantDealtWithoutRepeats) {
  Animation::Sequence* base = Clip("SP_WALL_BASE");
  ASSERT_NE(base, nullptr);
  ASSERT_EQ(base->GetVariantCount(), 4);
  std::set<uint32_t> variants;
  for (int32_t n = 0; n < 4; ++n) variants.insert(CARRIER_sequenceRef(base->GetVariant(n)));
  // The first four players hold the four variants; the fifth starts the next deal.
  std::set<uint32_t> dealt;
  for (int32_t i = 0; i < kWallSize; ++i) {
    EXPECT_EQ(W(i)->actionState.state, ACTIONSTATE_WALL);
    EXPECT_EQ(V(i)->endMark, -1);
    EXPECT_EQ(V(i)->pendingCommand, WALLCMD_NONE);
    EXPECT_FLOAT_EQ(V(i)->wallSpot.x, W(i)->Position()->x);
    EXPECT_TRUE(variants.count(V(i)->standSequence)) << "player " << i;
    if (i < 4) dealt.insert(V(i)->standSequence);
  }
  EXPECT_EQ(dealt.size(), 4u);
}

// The wall stands only once nobody of either side is left to place: a defender still inside the
// restart distance keeps it settling (his walk back marks him), and once he is clear it stands.
TEST_F(Wall, TheWallSettlesUntilNobodyIsLeftToTakeHisPlace) {
  AiPlayer* late = TEAM_getPlayer(1, 9);
  AiPlayer::SetActionState(late, ACTIONSTATE_PLAY, false, 0, 0);
  late->actor->position = {g_aiEngine.restartSpot.x + 100.0f, 0.0f, g_aiEngine.restartSpot.z + 100.0f};
  g_aiEngine.matchFlags |= AI_MF_STOPPAGE;
  Vec3 back{};
  EXPECT_FALSE(PLAY_walkBackForRestart(late, &back));
  for (int32_t i = 0; i < kWallSize; ++i) WALL_enter(W(i));
  for (int32_t t = 0; t < 20; ++t) Tick();
  EXPECT_EQ(W(0)->actionState.phase, 0);
  late->actor->position = {-1500.0f, 0.0f, 0.0f};
  EXPECT_TRUE(PLAY_walkBackForRestart(late, &back));
  Tick();
  for (int32_t i = 0; i < kWallSize; ++i) EXPECT_EQ(W(i)->actionState.phase, 1) << i;
  g_aiEngine.matchFlags &= ~AI_MF_STOPPAGE;
}

TEST_F(Wall, TheSideStepsAverageToTheirKnownStep) {
  // The sample's five steps all go 24 to the left of the facing.
  EXPECT_NEAR(g_wallStep.stepLength, 24.0f, 0.5f);
  EXPECT_NEAR(g_wallStep.stepHeading, 0.25f, 0.01f);
  // Without any step clip there is no step.
  Animation::g_globalSequenceBank = nullptr;
  WALL_computeStepAverage();
  EXPECT_EQ(g_wallStep.stepLength, 0.0f);
  Animation::g_globalSequenceBank = bank;
  WALL_computeStepAverage();
}

TEST_F(Wall, AHumanShufflesTheWallTheWayHePushesAtMostTwoStepsEitherWay) {
  HumanController pad{};
  pad.stickMagnitude = 1.0f;
  AiPlayer* h = W(2);
  h->controller = &pad;
  TEAM_get(1)->humanCount = 1;
  Stand();
  const float facing = h->actor->heading;
  const Vec3 centre = g_setPieceRestart.wall[1];
  const Vec3 spot = V(2)->wallSpot;
  const float side = ANGLE_wrap(facing + 0.25f);
  pad.stickDir = side;
  for (int32_t n = 0; n < 6; ++n) {
    Tick();
    Settle();
  }
  // Two steps, then the stick held that way is ignored: the wall and its line stand two steps over.
  Tick();
  for (int32_t i = 0; i < kWallSize; ++i) EXPECT_EQ(V(i)->pendingCommand, WALLCMD_NONE);
  EXPECT_EQ(V(2)->stepCount, -2);
  Vec3 expected{};
  MATH_pointAtHeading(&spot, 2.0f * g_wallStep.stepLength, side, &expected);
  EXPECT_NEAR(h->Position()->x, expected.x, 0.05f);
  EXPECT_NEAR(h->Position()->z, expected.z, 0.05f);
  MATH_pointAtHeading(&centre, 2.0f * g_wallStep.stepLength, side, &expected);
  EXPECT_NEAR(g_setPieceRestart.wall[1].x, expected.x, 0.05f);
  EXPECT_NEAR(g_setPieceRestart.wall[1].z, expected.z, 0.05f);
  // A step the other way is taken; a third step past the limit finds no clip and is dropped.
  pad.stickDir = ANGLE_wrap(facing - 0.25f);
  Tick();
  Settle();
  EXPECT_EQ(V(2)->stepCount, -1);
  pad.stickMagnitude = 0.0f;
  V(2)->stepCount = -2;
  ASSERT_TRUE(WALL_issueCommand(h, WALLCMD_STEP, 0));
  Settle();
  EXPECT_EQ(V(2)->pendingCommand, WALLCMD_NONE);
  EXPECT_EQ(V(2)->stepCount, -2);
}

TEST_F(Wall, ABusyWallRefusesEveryCommandAsAWhole) {
  Stand();
  ASSERT_TRUE(WALL_issueCommand(W(0), WALLCMD_STEP, 100));
  EXPECT_FALSE(WALL_issueCommand(W(3), WALLCMD_JUMP, 0));
  WALL_reactToKick(TEAM_getPlayer(0, 9), 4, 0);
  for (int32_t i = 0; i < kWallSize; ++i) EXPECT_EQ(V(i)->pendingCommand, WALLCMD_STEP) << "player " << i;
}

TEST_F(Wall, TheWallJumpsAtALoftedBallOrShotUnlessAHumanHoldsItWithoutAskingToJump) {
  HumanController pad{};
  const struct {
    const char* name;
    bool human;
    bool asked;
    int32_t kind;
    bool jumps;
  } cases[] = {
      {"computer wall, shot", false, false, 4, true},   {"computer wall, lofted ball", false, false, 1, true},
      {"computer wall, short pass", false, false, 2, false}, {"human wall, shot", true, false, 4, false},
      {"human wall asked to jump, shot", true, true, 4, true},
  };
  for (const auto& c : cases) {
    for (int32_t i = 0; i < kWallSize; ++i) *V(i) = WallScratch{0, V(i)->standSequence, V(i)->wallSpot, 0, 0, 0, 0, 0, -1};
    W(2)->controller = c.human ? &pad : nullptr;
    TEAM_get(1)->humanCount = c.human ? 1 : 0;
    if (c.asked) WALL_jump(W(2));
    WALL_reactToKick(TEAM_getPlayer(0, 9), c.kind, 0);
    for (int32_t i = 0; i < kWallSize; ++i) {
      const int32_t k = V(i)->pendingCommand;
      EXPECT_EQ(k == WALLCMD_JUMP || k == WALLCMD_CRINGE, c.jumps) << c.name << ", player " << i;
      EXPECT_EQ(V(i)->willJump, 0) << c.name;
    }
  }
}

TEST_F(Wall, AboutOneJumpInFiveIsACringeAndEachPlayerReactsWithinTwentyTicks) {
  int32_t cringes = 0, jumps = 0;
  for (int32_t n = 0; n < 400; ++n) {
    for (int32_t i = 0; i < kWallSize; ++i) V(i)->pendingCommand = WALLCMD_NONE;
    ASSERT_TRUE(WALL_issueCommand(W(0), WALLCMD_JUMP, 0));
    for (int32_t i = 0; i < kWallSize; ++i) {
      (V(i)->pendingCommand == WALLCMD_CRINGE ? cringes : jumps) += 1;
      const int32_t after = V(i)->commandDueTick - g_aiEngine.matchTick;
      EXPECT_GE(after, 0);
      EXPECT_LE(after, 19);
    }
  }
  EXPECT_NEAR(static_cast<double>(cringes) / (cringes + jumps), 20.0 / 101.0, 0.03);
}

TEST_F(Wall, AComputerWallSendsItsRunnerOnceInAboutFourEntriesToStanding) {
  // A defender behind the wall, near the ball.
  AiPlayer* runner = TEAM_getPlayer(1, 8);
  int32_t sent = 0;
  constexpr int32_t kTries = 2000;
  for (int32_t n = 0; n < kTries; ++n) {
    AiPlayer::SetActionState(runner, ACTIONSTATE_PLAY, false, 0, 0);
    runner->actor->position = {10.0f, 0.0f, 2150.0f};
    Stand();
    for (int32_t i = 0; i < kWallSize; ++i) W(i)->actionState.ticksInState = 2;
    for (int32_t i = 0; i < kWallSize; ++i) WALL_update(W(i));
    sent += runner->actionState.state == ACTIONSTATE_WALL_CHARGER ? 1 : 0;
  }
  EXPECT_NEAR(static_cast<double>(sent) / kTries, 25.0 / 101.0, 0.03);
  // Nobody else is sent while a charger runs, nor anybody in front of the wall or out of reach.
  AiPlayer::SetActionState(runner, ACTIONSTATE_PLAY, false, 0, 0);
  ASSERT_TRUE(WALL_sendRunner(1));
  EXPECT_EQ(runner->actionState.state, ACTIONSTATE_WALL_CHARGER);
  EXPECT_FALSE(WALL_sendRunner(1));
  for (const float z : {1600.0f, 2900.0f}) {
    AiPlayer::SetActionState(runner, ACTIONSTATE_PLAY, false, 0, 0);
    runner->actor->position = {10.0f, 0.0f, z};
    EXPECT_FALSE(WALL_sendRunner(1)) << z;
  }
}

TEST_F(Wall, TheGoalSideCountsAWallInLineWithTheGoalOnTheNegativeSide) {
  const Vec3 goal{0.0f, 0.0f, 2640.0f};
  const struct {
    Vec3 spot;
    Vec3 wall;
    int32_t side;
  } cases[] = {
      {{300.0f, 0.0f, 1700.0f}, {200.0f, 0.0f, 1900.0f}, -1},  // spot right of the goal
      {{-300.0f, 0.0f, 1700.0f}, {-200.0f, 0.0f, 1900.0f}, 1},
      {{0.0f, 0.0f, 1700.0f}, {0.0f, 0.0f, 1900.0f}, -1},      // in line
  };
  for (const auto& c : cases) EXPECT_EQ(WALL_goalSideOf(c.spot, c.wall, goal), c.side);
  // With the wall a unit short of the spot, k is the goal's X: the tolerance holds on one side only,
  // and only k at 0.001 itself has no side.
  const Vec3 s{0.0f, 0.0f, 1000.0f}, w{0.0f, 0.0f, 999.0f};
  const struct {
    float goalX;
    int32_t side;
  } near[] = {{0.0005f, -1}, {-0.0005f, -1}, {0.001f, 0}, {0.002f, 1}, {-0.002f, -1}};
  for (const auto& c : near) EXPECT_EQ(WALL_goalSideOf(s, w, {c.goalX, 0.0f, 2640.0f}), c.side) << c.goalX;
}

TEST_F(Wall, OnlyTheMarkedEndOnTheGoalSideKicksALegOut) {
  WALL_assignEndMarks();
  // The reference end is the larger-X one (the wall's Z is positive): player 4 nearest, player 0 farthest.
  EXPECT_EQ(V(4)->endMark, 1);
  EXPECT_EQ(V(0)->endMark, 2);
  for (int32_t i = 1; i < 4; ++i) EXPECT_EQ(V(i)->endMark, 0);
  Animation::Sequence* legKick = Clip("SP_WALL_JUMP_LEG_KICK");
  ASSERT_NE(legKick, nullptr);
  ASSERT_EQ(WALL_getGoalSide(), -1);  // the spot lies right of the goal
  int32_t legKicks = 0;
  for (int32_t i = 0; i < kWallSize; ++i) {
    bool mirror = false;
    if (WALL_pickReaction(W(i), WALLCMD_JUMP, &mirror) == legKick) {
      ++legKicks;
      EXPECT_EQ(i, 4);
      EXPECT_TRUE(mirror);
    }
  }
  EXPECT_EQ(legKicks, 1);
  // On the other side of the goal, the far end kicks, unmirrored.
  g_aiEngine.restartSpot.x = -100.0f;
  bool mirror = true;
  EXPECT_EQ(WALL_pickReaction(W(0), WALLCMD_JUMP, &mirror), legKick);
  EXPECT_FALSE(mirror);
  // A free kick straight in front of the goal, the wall centred on the line to it: the near end still
  // kicks, mirrored, and the far end jumps.
  g_aiEngine.restartSpot.x = 0.0f;
  EXPECT_EQ(WALL_pickReaction(W(4), WALLCMD_JUMP, &mirror), legKick);
  EXPECT_TRUE(mirror);
  EXPECT_NE(WALL_pickReaction(W(0), WALLCMD_JUMP, &mirror), legKick);
  // An end more than 960 from the reference end is not marked.
  for (int32_t i = 0; i < kWallSize; ++i) V(i)->endMark = -1;
  g_setPieceRestart.wall[2].x += 2000.0f;
  WALL_assignEndMarks();
  EXPECT_NE(V(4)->endMark, 1);
}

TEST_F(Wall, TheWallBreaksUpTenTicksAfterTheFreeKickIsOver) {
  Stand();
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  int32_t ticks = 0;
  while (W(0)->actionState.state == ACTIONSTATE_WALL && ticks < 30) {
    Tick();
    ++ticks;
  }
  EXPECT_EQ(W(0)->actionState.state, ACTIONSTATE_PLAY);
  EXPECT_EQ(ticks, 11);
}

TEST_F(Wall, AKickReachesTheWallOnlyWhileTheFreeKickIsUntouched) {
  WALL_matchStart();
  Stand();
  MatchEventRecord r{};
  r.player = TEAM_getPlayer(0, 9);
  r.flags = 4;
  g_ballSim.flightSerial = 7;
  SETPIECE_recordKickSerial(8);
  MATCHEVENT_fire(MEV_BALL_STRUCK, &r);
  EXPECT_EQ(V(0)->pendingCommand, WALLCMD_NONE);
  SETPIECE_recordKickSerial(7);
  // The serial is every set-piece player's first word, the wall's too.
  EXPECT_EQ(V(0)->kickSerial, 7);
  MATCHEVENT_fire(MEV_BALL_STRUCK, &r);
  EXPECT_NE(V(0)->pendingCommand, WALLCMD_NONE);
}

TEST_F(Wall, AnAnimatedPlayerLoopsHisStandReactsAndComesBackToItAndBreaksUpOnlyAfterHisClip) {
  Animation::MatchActor* a = Animate();
  ASSERT_NE(a, nullptr);
  AiPlayer* p = W(2);
  // His running and walking: the body goes back to it when the wall breaks up.
  const Animation::Sequence* walk = Clip("PLAYER_WALK_MG");
  ASSERT_NE(walk, nullptr);
  p->actor->locomotionGroup = walk->index;
  // He takes his place while the restart is still being set up.
  g_aiEngine.matchFlags |= AI_MF_RESTART_SETUP;
  WALL_enter(p);
  WallScratch* w = V(2);
  Animation::Sequence* stand = CARRIER_sequence(w->standSequence);
  ASSERT_NE(stand, nullptr);
  // The stand loop starts at the second tick and loops past its 60 ticks; once set up the wall stands.
  TickBody(2);
  EXPECT_EQ(a->GetCurrentSequence(), stand);
  EXPECT_EQ(p->actionState.phase, 0);
  g_aiEngine.matchFlags &= ~AI_MF_RESTART_SETUP;
  TickBody(80);
  EXPECT_EQ(a->GetCurrentSequence(), stand);
  EXPECT_EQ(p->actionState.phase, 1);
  // A cringe plays, and after its 40 ticks he stands again with nothing waiting.
  ASSERT_TRUE(WALL_issueCommand(p, WALLCMD_CRINGE, 0));
  TickBody(6);
  EXPECT_EQ(p->actionState.phase, 2);
  EXPECT_NE(a->GetCurrentSequence(), stand);
  TickBody(45);
  EXPECT_EQ(p->actionState.phase, 1);
  EXPECT_EQ(w->pendingCommand, WALLCMD_NONE);
  EXPECT_EQ(a->GetCurrentSequence(), stand);
  // A side step ends with him exactly one step from his spot, whatever the clip's root did.
  ASSERT_TRUE(WALL_issueCommand(p, WALLCMD_STEP, 0));
  TickBody(25);
  ASSERT_EQ(p->actionState.phase, 2);
  TickBody(40);
  EXPECT_EQ(p->actionState.phase, 1);
  EXPECT_NEAR(std::sqrt(MATH_distSqXZ(p->Position(), &w->wallSpot)), g_wallStep.stepLength, 0.05f);
  EXPECT_EQ(w->stepCount, -1);
  // The free kick is over while he cringes: he breaks up only once the cringe has ended.
  ASSERT_TRUE(WALL_issueCommand(p, WALLCMD_CRINGE, 0));
  TickBody(6);
  ASSERT_EQ(p->actionState.phase, 2);
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  TickBody(12);
  EXPECT_EQ(p->actionState.state, ACTIONSTATE_WALL);
  EXPECT_EQ(p->actionState.phase, 3);
  TickBody(40);
  EXPECT_EQ(p->actionState.state, ACTIONSTATE_PLAY);
}

}  // namespace
#endif
