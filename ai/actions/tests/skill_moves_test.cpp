// The skill moves' choosers and the animation test state: the automatic lane change's rows and draw,
// the difficulty classes at their edges, the stick codes and the gesture match with its cancelling, the
// shield against an opponent by distance and time, the dribbler's challenge test at its limits, and the
// animation test's results file.
#include <gtest/gtest.h>

#include <cmath>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ai/actions/interface.h"
#include "ai/actions/moves/contact_moves.h"
#include "ai/actions/moves/turn_moves.h"
#include "ai/actions/states/action_queries.h"
#include "ai/actions/states/anim_test.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/actions/states/open_play.h"
#include "ai/actions/states/skill_moves.h"
#include "ai/kicks/commands/action_commands.h"
#include "animation/match_actor.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/core/maths.h"
#include "match/players/players.h"
#include "match/tests/ball_fixture.h"
#include "match/tests/bodies_fixture.h"
#include "match/tests/match_fixture.h"

namespace {

using Animation::MatchActor;

// ---------------------------------------------------------------------------------------------------
// Pure rules

TEST(SkillRules, AutoLaneChangeRowsByAttributeAndSignaturePlayer) {
  struct Case {
    int32_t attribute, playerId;
    std::vector<int32_t> rows;
  };
  for (const Case& c : {Case{40, 0, {}}, Case{40, 1397, {}}, Case{41, 0, {0}}, Case{71, 0, {0, 1}},
                        Case{90, 1397, {0, 1, 2, 5}}, Case{96, 0, {0, 1, 2, 3, 4}}, Case{90, 20801, {0, 1, 2, 7}},
                        Case{90, 28130, {0, 1, 2, 6}}}) {
    int32_t rows[8];
    const int32_t n = SKILL_eligibleLaneChangeRows(c.attribute, c.playerId, rows);
    EXPECT_EQ(std::vector<int32_t>(rows, rows + n), c.rows) << c.attribute << " " << c.playerId;
  }
  // The signature player takes his own row below a draw of 35, else the draw picks among the four.
  for (int32_t draw = 0; draw < 35; ++draw) EXPECT_EQ(SKILL_drawAutoLaneChange(90, 1397, draw), 5) << draw;
  EXPECT_EQ(SKILL_drawAutoLaneChange(90, 1397, 36), 0);  // 36 mod 4
  EXPECT_EQ(SKILL_drawAutoLaneChange(90, 1397, 38), 2);
  EXPECT_EQ(SKILL_drawAutoLaneChange(90, 1397, 39), 5);
  EXPECT_EQ(SKILL_drawAutoLaneChange(40, 0, 10), -1);
  EXPECT_EQ(SKILL_drawAutoLaneChange(71, 0, 3), 1);
  EXPECT_STREQ(SKILL_laneChangeClip(5, true), "7SP_AUTO_ROLLCASTLE_LEFT");
  EXPECT_STREQ(SKILL_laneChangeClip(1, false), "7SP_AUTO_LANECHANGE_RIGHT_B");
  EXPECT_EQ(SKILL_laneChangeClip(8, true), nullptr);
}

TEST(SkillRules, DifficultyClassAtTheCurvesEdges) {
  struct Case {
    float attribute, draw;
    bool extra;
    int32_t expected;
  };
  for (const Case& c : {Case{0.0f, 0.0f, false, 1}, Case{0.0f, 44.99f, false, 1}, Case{0.0f, 44.99f, true, 2},
                        Case{0.0f, 45.0f, false, 2}, Case{0.0f, 99.99f, false, 2}, Case{0.0f, 100.0f, false, 4},
                        Case{1.0f, 1.99f, false, 1}, Case{1.0f, 19.99f, false, 2}, Case{1.0f, 20.0f, false, 4}})
    EXPECT_EQ(SKILL_difficultyClassFor(c.attribute, c.draw, c.extra), c.expected) << c.attribute << " " << c.draw;
  // The top draw of the generator reaches 100 exactly, so the class above the full curve exists.
  EXPECT_EQ(65535.0f * 100.0f / 65535.0f, 100.0f);
}

TEST(SkillRules, StickCodesByQuarterTurn) {
  struct Case {
    float relative;
    int32_t code;
  };
  for (const Case& c : {Case{0.0f, 16}, Case{0.1f, 16}, Case{0.125f, 2}, Case{0.25f, 2}, Case{-0.25f, 8},
                        Case{-0.125f, 8}, Case{0.5f, 4}, Case{-0.49f, 4}, Case{0.375f, 4}, Case{-0.375f, 4}})
    EXPECT_EQ(SKILL_stickCode(c.relative), c.code) << c.relative;
}

// ---------------------------------------------------------------------------------------------------
// On a body

testkit::BankSequence Clip(const std::string& name, int16_t ticks, uint16_t column = 0, uint32_t flags = 0) {
  testkit::BankSequence s = testkit::bankClip(name, ticks, 0.0f, 40.0f);
  s.category = column;
  s.flags = flags;
  return s;
}

// A gesture pattern of up to four words (first code + 32 x second code).
testkit::BankEvent Gesture(std::initializer_list<uint32_t> words) {
  std::vector<uint32_t> v{0, 0, 0, 0, 0};
  size_t k = 1;
  for (uint32_t w : words) v[k++] = w;
  testkit::BankEvent e;
  e.type = 47;
  e.values = v;
  return e;
}

class SkillMoves : public bodytest::BodiesTest {
 protected:
  void SetUp() override {
    BallTest::SetUp();
    testkit::BankImage img;
    // The first clip of the animation test meets the ball 30 ahead and 20 to the left.
    testkit::BankSequence cross = Clip("CROSS_M_HD_1", 20);
    cross.events = {testkit::bankIntEvent(27, 5, {testkit::bankFloatBits(0.0f), 10u, 5u}),
                    testkit::bankIntEvent(27, 12, {testkit::bankFloatBits(0.25f), 30u, 40u})};
    img.sequences.push_back(Clip("BEFORE", 10));
    img.sequences.push_back(cross);
    img.sequences.push_back(Clip("NO_CONTACT", 10));
    for (const char* name : {"0SP_SHIELD_0", "0SP_SHIELD_90L", "0SP_SHIELD_90R"}) {
      testkit::BankSequence s = Clip(name, 30);
      s.events = {testkit::bankIntEvent(8, 10, {20u})};
      img.sequences.push_back(s);
    }
    // A stick gesture: ahead, then a quarter turn to the left that a stick to the right cancels.
    testkit::BankSequence g = Clip("GESTURE", 30, 25, 0x27);
    g.events = {Gesture({16u * 32u, 2u * 32u + 8u})};
    img.sequences.push_back(g);
    // A group closes the bank: not a canned clip.
    img.sequences.push_back(testkit::bankGroup("A_GROUP", 7, {0}));
    ASSERT_TRUE(OpenBodies(img, 16));
    CONTACTMOVE_initAll();
    ACTIONCMD_resetAll();
    g_aiEngine.gameState = AI_GS_IN_PLAY;
    p = TEAM_get(0)->players[6];
    o = TEAM_get(1)->players[6];
    for (AiPlayer* q : {p, o}) ASSERT_NE(bodies.Animate(q), nullptr);
    a = bodytest::Actor(p);
    for (int side = 0; side < 2; ++side)
      for (int i = 0; i < 11; ++i)
        if (TEAM_get(side)->players[i] != p && TEAM_get(side)->players[i] != o)
          TEAM_get(side)->players[i]->actor->position = {2000.0f, 0.0f, 2000.0f};
  }
  void TearDown() override {
    ACTIONCMD_resetAll();
    g_ballSim.lastToucher = nullptr;
    BodiesTest::TearDown();
    CONTACTMOVE_initAll();
  }
  MatchActor* ActorOf(AiPlayer* q) const { return bodytest::Actor(q); }

  AiPlayer* p = nullptr;
  AiPlayer* o = nullptr;
  MatchActor* a = nullptr;
};

TEST_F(SkillMoves, GestureMatchesInOrderAndAStickOnAFirstCodeCancelsIt) {
  struct Case {
    std::vector<int32_t> codes;
    int32_t steps;
    bool matches;
    int32_t tick;  // the match tick when it matches
  };
  for (const Case& c : {Case{{16, 2}, 4, true, 100}, Case{{0, 16, 0, 2}, 4, true, 101}, Case{{2, 16}, 4, false, 0},
                        Case{{16}, 4, false, 0}, Case{{16}, 1, true, 100}, Case{{16, 8}, 4, false, 0},
                        // The stick on the second step's first code cancels the tick of 100: the match
                        // now counts from the entry that completes the step.
                        Case{{16, 8, 2}, 4, true, 102}, Case{{16, 8, 16, 2}, 4, true, 103}, Case{{}, 1, false, 0}}) {
    ContactPlan pl{};
    for (size_t i = 0; i < c.codes.size(); ++i) {
      pl.ringFlag[i] = c.codes[i];
      pl.ringTick[i] = 100 + static_cast<int32_t>(i);
    }
    pl.ringCount = static_cast<int32_t>(c.codes.size());
    int32_t tick = 0;
    EXPECT_EQ(SKILL_matchGesture(pl, Named("GESTURE"), c.steps, &tick), c.matches) << ::testing::PrintToString(c.codes);
    if (c.matches) EXPECT_EQ(tick, c.tick) << ::testing::PrintToString(c.codes);
  }
  ContactPlan pl{};
  pl.ringFlag[0] = 16;
  pl.ringCount = 1;
  EXPECT_FALSE(SKILL_matchGesture(pl, Named("CROSS_M_HD_1"), 1, nullptr));  // no pattern
}

TEST_F(SkillMoves, ShieldByTheOpponentsSideDistanceAndTime) {
  // The carrier faces away from the goal he attacks with the ball at his feet.
  p->actor->position = {0.0f, 0.0f, 0.0f};
  a->SetHeading(Animation::SEQ_wrap(AiPlayer::GetHeadingToAttackGoal(p) + 0.5f));
  const float facing = a->GetHeading();
  Vec3 ball = {0.0f, 0.0f, 0.0f};
  MATH_pointAtHeading(&ball, 20.0f, facing, &ball);
  BALL_placeAt(&ball, false);
  MatchActor* oa = ActorOf(o);
  struct Case {
    float bearing;   // of the opponent from the carrier, relative to his facing
    float distance;  // from the carrier
    float speed;     // of the opponent, straight at the ball
    const char* clip;
  };
  for (const Case& c : {Case{0.5f, 300.0f, 30.0f, nullptr}, Case{0.5f, 150.0f, 10.0f, "0SP_SHIELD_0"},
                        Case{0.5f, 150.0f, 9.0f, nullptr}, Case{-0.25f, 150.0f, 4.0f, "0SP_SHIELD_90L"},
                        Case{0.25f, 150.0f, 4.0f, "0SP_SHIELD_90R"}, Case{-0.25f, 150.0f, 3.0f, nullptr}}) {
    Vec3 at{};
    MATH_pointAtHeading(p->Position(), c.distance, Animation::SEQ_wrap(facing + c.bearing), &at);
    o->actor->position = at;
    oa->speed = c.speed;
    oa->moveHeading = AiPlayer::GetHeadingToBall(o);
    EXPECT_EQ(SKILL_pickShield(p, o), c.clip ? Named(c.clip) : nullptr) << c.bearing << " " << c.distance << " " << c.speed;
  }
  // Facing the goal he attacks there is no shield.
  a->SetHeading(AiPlayer::GetHeadingToAttackGoal(p));
  EXPECT_EQ(SKILL_pickShield(p, o), nullptr);
}

// ---------------------------------------------------------------------------------------------------
// The animation test

std::vector<std::string> ResultLines() {
  char path[4096];
  if (!ANIMTEST_resultsPath(path, sizeof path)) return {"<no path>"};
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

void WriteResults(const char* text) {
  char path[4096];
  ASSERT_TRUE(ANIMTEST_resultsPath(path, sizeof path));
  std::ofstream(path) << text;
}

TEST_F(SkillMoves, AnimationTestLeavesThePlayerAloneWithoutItsKeys) {
  WriteResults("kept\n");
  AiPlayer::SetActionState(p, ACTIONSTATE_ANIM_TEST, false, 0, 0);
  p->actor->position = {100.0f, 0.0f, 50.0f};
  for (int32_t t = 0; t < 3; ++t) ANIMTEST_update(p);
  EXPECT_EQ(p->actionState.phase, 0);
  EXPECT_EQ(p->actor->position.x, 100.0f);
  EXPECT_EQ(ResultLines(), std::vector<std::string>{"kept"});
}

TEST_F(SkillMoves, AnimationTestWritesALinePerClipFromTheFirstClipSkippingOtherEntries) {
  WriteResults("from an earlier run\n");
  matchtest::ScopedTunables keys({{"ANIM_TEST", 1}});
  AiPlayer::SetActionState(p, ACTIONSTATE_ANIM_TEST, false, 0, 0);
  ANIMTEST_update(p);  // the file emptied, the first clip started
  EXPECT_EQ(ResultLines(), std::vector<std::string>{});
  ASSERT_EQ(p->actionState.phase, 2);
  EXPECT_EQ(a->GetCurrentSequence(), Named("CROSS_M_HD_1"));
  // The last contact decides: 30 along a quarter turn from the origin, 40 high.
  const AnimTestScratch* s = reinterpret_cast<const AnimTestScratch*>(p->scratch);
  EXPECT_NEAR(s->testExpected.x, 30.0f, 1e-3f);
  EXPECT_NEAR(s->testExpected.z, 0.0f, 1e-3f);
  EXPECT_EQ(s->testExpected.y, 40.0f);
  // Each clip's end writes its line and starts the next; the group at the bank's end is skipped.
  int32_t clips = 0;
  while (p->actionState.phase == 2 && clips < 20) {
    p->actor->position = {10.0f, 0.0f, 0.0f};  // where the body ended
    ANIMTEST_onClipEnd(p);
    ++clips;
    ANIMTEST_update(p);
  }
  // CROSS_M_HD_1, NO_CONTACT and the three shields and the gesture: six clips, "BEFORE" never.
  EXPECT_EQ(clips, 6);
  const std::vector<std::string> lines = ResultLines();
  ASSERT_EQ(lines.size(), 6u);
  float x = 0.0f, z = 0.0f;
  char name[64];
  // A clip without contacts is measured against the point before it.
  for (const std::string& l : lines) {
    ASSERT_EQ(std::sscanf(l.c_str(), "%63[^,], %f, %f", name, &x, &z), 3) << l;
    EXPECT_NEAR(x, 20.0f, 1e-3f) << l;
    EXPECT_NEAR(z, 0.0f, 1e-3f) << l;
  }
  // Past the bank's end nothing more happens.
  ANIMTEST_update(p);
  EXPECT_EQ(ResultLines().size(), 6u);
}

}  // namespace

namespace {

// A goalkeeper sliding in across a player without the ball is hurdled as a dribbler hurdles him; the
// same keeper standing is not.
TEST_F(SkillMoves, APlayerWithoutTheBallJumpsOverAKeeperSlidingAcrossHim) {
  p->actionState.state = ACTIONSTATE_PLAY;
  p->actor->position = {0.0f, 0.0f, 0.0f};
  a->SetHeading(0.0f);
  a->speed = 5.0f;
  a->moveHeading = 0.0f;
  o->role = 0;
  TEAM_get(1)->goalkeeper = o;
  o->actor->position = {0.0f, 0.0f, 100.0f};
  MatchActor* oa = ActorOf(o);
  oa->moveHeading = 0.25f;
  oa->lean = 0.0f;
  o->actionState.state = ACTIONSTATE_TACKLE;
  EXPECT_TRUE(PLAY_shouldJumpOver(p));
  // However far into a sprint, a sliding keeper is hurdled.
  o->actionState.state = ACTIONSTATE_TACKLE;
  p->sprintDistance = 1000.0f;
  EXPECT_TRUE(PLAY_shouldJumpOver(p));
  p->sprintDistance = 0.0f;
  o->actionState.state = ACTIONSTATE_KEEPER_PLAY;
  EXPECT_FALSE(PLAY_shouldJumpOver(p));
  o->role = 6;
  TEAM_get(1)->goalkeeper = TEAM_get(1)->players[0];
}

// An outfield opponent tackling across his run 80 ahead is hurdled until the player is more than 240
// into a sprint; a tackler coming along the same line, too near or too far is not.
TEST_F(SkillMoves, APlayerHurdlesATackleAcrossHimUnlessFarIntoASprint) {
  p->actionState.state = ACTIONSTATE_PLAY;
  p->actor->position = {0.0f, 0.0f, 0.0f};
  a->SetHeading(0.0f);
  a->speed = 5.0f;
  p->actor->velocity = {0.0f, 0.0f, 5.0f};
  o->actionState.state = ACTIONSTATE_TACKLE;
  struct Case {
    float sprint, distance, tacklerHeading;
    bool jumps;
  };
  const Case cases[] = {
      {0.0f, 80.0f, 0.25f, true},    {240.0f, 80.0f, 0.25f, true}, {240.5f, 80.0f, 0.25f, false},
      {0.0f, 80.0f, 0.1f, false},    // along nearly the same line
      {0.0f, 40.0f, 0.25f, false},   // too near
      {0.0f, 100.0f, 0.25f, false},  // too far
  };
  for (const Case& c : cases) {
    p->sprintDistance = c.sprint;
    o->actor->position = {0.0f, 0.0f, c.distance};
    const float h = c.tacklerHeading * 6.2831853f;
    o->actor->velocity = {5.0f * std::sin(h), 0.0f, 5.0f * std::cos(h)};
    EXPECT_EQ(PLAY_shouldJumpOver(p), c.jumps) << c.sprint << " " << c.distance << " " << c.tacklerHeading;
  }
  p->sprintDistance = 0.0f;
  p->actor->velocity = o->actor->velocity = {0.0f, 0.0f, 0.0f};
}

// The dribbler's challenge test at its limits, in pitch units and turns: a keeper is hurdled only at pace
// 4.5, within 110.4, within 1/12 turn of the facing, crossing the run by 1/12 turn and not leaning past
// 32; an outfield opponent counts within 384 while he comes at the dribbler.
TEST_F(SkillMoves, AChallengeNeedsItsDistancesAndAnglesInUnitsAndTurns) {
  const int32_t ex = g_moveGroups.attributeEx;
  g_moveGroups.attributeEx = 0;  // an excellent dribbler: the skill-attempt roll always passes
  p->actionState.state = ACTIONSTATE_DRIBBLE;
  p->actor->position = {0.0f, 0.0f, 0.0f};
  a->SetHeading(0.0f);
  a->moveHeading = 0.0f;
  MatchActor* oa = ActorOf(o);
  AiPlayer* const outfieldKeeper = TEAM_get(1)->goalkeeper;
  struct Case {
    bool keeper;
    float distance, bearing;  // of the opponent from the dribbler, bearing against his facing
    float run;                // the opponent's movement heading against his heading to the dribbler
    float mySpeed, lean;
    bool challenged;
  };
  const Case cases[] = {
      // A keeper sliding across the run: run 0.25 crosses the dribbler's line.
      {true, 110.0f, 0.0f, 0.25f, 4.5f, 32.0f, true},
      {true, 111.0f, 0.0f, 0.25f, 4.5f, 32.0f, false},  // past 110.4
      {true, 110.0f, 0.0f, 0.25f, 4.4f, 0.0f, false},   // too slow
      {true, 100.0f, 0.08f, 0.25f, 5.0f, 0.0f, true},   // inside 1/12 turn of the facing
      {true, 100.0f, 0.09f, 0.25f, 5.0f, 0.0f, false},  // outside it
      {true, 100.0f, 0.0f, 0.45f, 5.0f, 0.0f, false},   // heading the dribbler's way: under 1/12 apart
      {true, 100.0f, 0.0f, 0.25f, 5.0f, 33.0f, false},  // leaning too far
      // An outfield opponent running at the dribbler, from ahead or beside.
      {false, 383.0f, 0.0f, 0.0f, 5.0f, 0.0f, true},
      {false, 385.0f, 0.0f, 0.0f, 5.0f, 0.0f, false},  // past 8 yards
      {false, 200.0f, 0.2f, 0.1f, 5.0f, 0.0f, true},
      {false, 200.0f, 0.0f, 0.5f, 5.0f, 0.0f, false},  // running away from him
  };
  for (const Case& c : cases) {
    o->role = c.keeper ? 0 : 6;
    TEAM_get(1)->goalkeeper = c.keeper ? o : outfieldKeeper;
    o->actionState.state = c.keeper ? ACTIONSTATE_TACKLE : ACTIONSTATE_PLAY;
    const float b = c.bearing * 6.2831853f;
    o->actor->position = {c.distance * std::sin(b), 0.0f, c.distance * std::cos(b)};
    oa->moveHeading = Animation::SEQ_wrap(AiPlayer::GetHeadingToPlayer(o, p) + c.run);
    oa->speed = 5.0f;
    oa->lean = c.lean;
    a->speed = c.mySpeed;
    EXPECT_EQ(SKILL_isChallenged(p, o), c.challenged)
        << c.keeper << " " << c.distance << " " << c.bearing << " " << c.run << " " << c.mySpeed << " " << c.lean;
  }
  o->role = 6;
  TEAM_get(1)->goalkeeper = outfieldKeeper;
  o->actionState.state = ACTIONSTATE_PLAY;
  g_moveGroups.attributeEx = ex;
}

}  // namespace

namespace {

// A human's canned clip may be broken for a new heading only inside its type-8 window, once in 50 ticks,
// and not for a heading within 1/8 turn of his last turn's.
TEST_F(SkillMoves, ACannedTurnBreaksOnlyInsideItsWindowAndOnceInFiftyTicks) {
  PRESS_resetInputs();
  Animation::Sequence* clip = Named("0SP_SHIELD_0");  // type-8 window [10, 20] of 30 ticks
  struct Case {
    float start, heading;
    bool breaks;
  };
  for (const Case& c : {Case{12.0f, 0.3f, true}, Case{25.0f, 0.3f, false}, Case{5.0f, 0.3f, false},
                        Case{12.0f, 0.1f, false}}) {
    g_aiEngine.matchTick += 100;  // past any hold of the case before
    a->PlayClip(clip, 0.0f, 1.0f, c.start, 0.0f, false, nullptr, nullptr, 0, 0, 0);
    EXPECT_EQ(PLAYER_canBreakCannedTurn(p, c.heading), c.breaks) << c.start << " " << c.heading;
  }
  // Broken once, the next break waits 50 ticks.
  g_aiEngine.matchTick += 100;
  a->PlayClip(clip, 0.0f, 1.0f, 12.0f, 0.0f, false, nullptr, nullptr, 0, 0, 0);
  ASSERT_TRUE(PLAYER_canBreakCannedTurn(p, 0.3f));
  EXPECT_FALSE(PLAYER_canBreakCannedTurn(p, 0.3f));
  g_aiEngine.matchTick += 50;
  EXPECT_TRUE(PLAYER_canBreakCannedTurn(p, 0.3f));
}

}  // namespace
