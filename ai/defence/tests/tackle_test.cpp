// Tackles on two teams with a small bank of tackle clips: the move tables and their prediction, the
// contact judgement's rules (and the block state's slide they gate), the admission tests, the start of
// the tackle state, the state's block, miss and strike rules, the paired moves at their contact tick,
// the reports' events and the jostle instance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "ai/actions/interface.h"
#include "ai/actions/states/action_queries.h"
#include "ai/actions/states/block_state.h"
#include "ai/actions/states/jostle.h"
#include "ai/defence/interface.h"
#include "ai/defence/jostle_instance.h"
#include "ai/defence/keeper_record.h"
#include "ai/defence/tackle.h"
#include "ai/defence/tackle_internal.h"
#include "ai/team/brain.h"
#include "animation/match_actor.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "match/analysis/stats.h"
#include "match/analysis/tallies.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine.h"
#include "match/core/engine_state.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"
#include "match/tests/ball_fixture.h"
#include "match/tests/bodies_fixture.h"
#include "testkit/body_skeleton.h"
#include "testkit/sequence_bank_writer.h"

using Animation::Sequence;

namespace {

constexpr float kRadiansInTurn = 6.28318530718f;

testkit::BankEvent Window(uint16_t tick, uint32_t ticks) { return testkit::bankIntEvent(45, tick, {ticks}); }
// A strike at the tick that sends the ball `distance` straight on, arriving at `end`.
testkit::BankEvent Strike(uint16_t tick, uint32_t end, uint32_t distance) {
  return testkit::bankIntEvent(28, tick, {end, testkit::bankFloatBits(0.0f), 0, distance, 0, 0});
}

struct Fired {
  int32_t id;
  ContactReport report;
};
std::vector<Fired>& Log() {
  static std::vector<Fired> log;
  return log;
}
int Count(int32_t id) {
  int n = 0;
  for (const Fired& f : Log()) n += f.id == id;
  return n;
}
const ContactReport* Last(int32_t id) {
  for (auto it = Log().rbegin(); it != Log().rend(); ++it)
    if (it->id == id) return &it->report;
  return nullptr;
}

class Tackles : public bodytest::BodiesTest {
 protected:
  void SetUp() override {
    BallTest::SetUp();
    // Bodies without an animation stand in the skeleton's bind pose, whichever test ran before.
    testkit::setBodyBindPose();
    tunables_.Set("AGGR_TACKLE_MAX_DIST", 4);
    tunables_.SetFloat("AGGR_TACKLE_ANGLE_FACTOR", 0.0f);
    testkit::BankImage img;
    // The slides and the block: contact 20 ahead at tick 10, a window from tick 5 for 20 ticks, a
    // strike sending the won ball 300 straight on by tick 30 and the ball gained at tick 12.
    for (const char* name : {"SLIDETACKLE_0L", "SLIDETACKLE_0L_SHORT", "SLIDETACKLE_90L", "SLIDETACKLE_180L",
                             "7SP_BLOCK_180_AGGRESSIVE"}) {
      testkit::BankSequence s = testkit::bankCellClip(name, 40);
      s.events = {Window(5, 20), testkit::bankContactEvent(10, 20, 0), Strike(10, 30, 300),
                  testkit::bankIntEvent(57, 12, {})};
      img.sequences.push_back(s);
    }
    // Paired moves of cell (1, 17), after the clips of column 0: each tackler's clip heads a variant
    // group with its victim's half, whose root stands 120 behind the tackler's: the tackler 120 ahead of
    // the victim (distance bin 1, bearing bin 0). Clean (kind 0), foul (kind 1), neither (kind 2).
    const struct {
      const char* name;
      uint32_t flags;
    } pairs[] = {{"PAIR_CLEAN", 0x1 | 0x8 | 0x20}, {"PAIR_FOUL", 0x1 | 0x4 | 0x40}, {"PAIR_NONE", 0x1 | 0x2}};
    for (const auto& pair : pairs) {
      testkit::BankSequence m = testkit::bankCellClip(pair.name, 40, 17, pair.flags);
      m.events = {testkit::bankContactEvent(10, 20, 0)};
      testkit::BankSequence v = testkit::bankCellClip(std::string(pair.name) + "_V", 40, 17, 0);
      v.events = {testkit::bankIntEvent(14, 10, {})};
      img.sequences.push_back(m);
      img.sequences.push_back(v);
    }
    // A clean pair that gains the ball in the hands (event 57, no strike), kept out of the tables.
    testkit::BankSequence hands = testkit::bankCellClip("PAIR_HANDS", 40, 17, 0x20);
    hands.events = {testkit::bankContactEvent(10, 20, 0), testkit::bankIntEvent(57, 10, {})};
    testkit::BankSequence handsVictim = testkit::bankCellClip("PAIR_HANDS_V", 40, 17, 0);
    handsVictim.events = {testkit::bankIntEvent(14, 10, {})};
    img.sequences.push_back(hands);
    img.sequences.push_back(handsVictim);
    // A clean pair with a kick of its own (event 55, no strike): the foot comes through at 12 a tick
    // along the ball's normal, half of it given back; kept out of the tables.
    testkit::BankSequence kick = testkit::bankCellClip("PAIR_KICK", 40, 17, 0x20);
    using testkit::bankFloatBits;
    kick.events = {testkit::bankContactEvent(10, 20, 0),
                   testkit::bankIntEvent(55, 10,
                                         {0, 0, 0, bankFloatBits(0.0f), bankFloatBits(0.0f), bankFloatBits(1.0f),
                                          bankFloatBits(0.0f), bankFloatBits(0.0f), bankFloatBits(12.0f),
                                          bankFloatBits(1.0f), bankFloatBits(0.5f), bankFloatBits(0.5f),
                                          bankFloatBits(0.0f), 0})};
    testkit::BankSequence kickVictim = testkit::bankCellClip("PAIR_KICK_V", 40, 17, 0);
    kickVictim.events = {testkit::bankIntEvent(14, 10, {})};
    img.sequences.push_back(kick);
    img.sequences.push_back(kickVictim);
    // A victim's fall of cell (1, 24) for a ball not won or won (masks 1 and 2), from a contact ahead.
    testkit::BankSequence fall = testkit::bankCellClip("REACT_FALL", 50, 24, 0x3);
    fall.events = {testkit::bankFloatEvent(20, 0, {0.0f, 0.25f, 0.25f})};
    img.sequences.push_back(fall);
    // The attacker's fake shot and the keeper's strip against it; a chip, and a strip of the keeper's
    // cell (1, 10).
    img.sequences.push_back(testkit::bankCellClip("FAKESHOT_FWD", 30, 30, 0));
    img.sequences.push_back(testkit::bankCellClip("STRIP_90L_FAKE_SHOT", 40, 30, 0));
    img.sequences.push_back(testkit::bankCellClip("CHIP_SHOT", 30, 2, 0x4));
    img.sequences.push_back(testkit::bankCellClip("STRIP_CELL", 40, 10, 0x1));
    img.roots.resize(img.sequences.size());
    for (size_t i = 0; i < img.sequences.size(); ++i) {
      img.roots[i].sequenceIndex = static_cast<uint16_t>(i);
      img.roots[i].firstVariant = static_cast<uint16_t>(i);
    }
    for (uint16_t i = 5; i < 15; i += 2) {
      img.roots[i].nextVariant = static_cast<uint16_t>(i + 1);
      img.roots[i + 1].firstVariant = i;
      img.roots[i + 1].z = -120.0f;
    }
    ASSERT_TRUE(OpenBodies(img, 32));
    TACKLE_initMoveTables();
    TACKLE_matchStart();
    CONTACT_matchStart();  // every capsule meets the ball
    for (int side = 0; side < 2; ++side)
      for (int i = 0; i < 11; ++i) {
        AiPlayer* q = TEAM_get(side)->players[i];
        q->actor->position = {1500.0f, 0.0f, -2000.0f + 30.0f * i + 600.0f * side};
        q->contact.lastReactionTick = -1000;
        q->contact.planTick = -1;
      }
    Log().clear();
    for (MatchEventId id : {MEV_CONTACT_FALL, MEV_POSSIBLE_FOUL, MEV_FOUL_DECISION_DONE, MEV_TACKLE, MEV_TACKLE_KIND,
                            MEV_CONTACT_RESULT, MEV_CONTACT_OUTCOME, MEV_ORDINARY_TACKLE})
      MATCHEVENT_register(id, sizeof(ContactReport), [](int32_t which, void* payload) {
        Fired f{which, {}};
        if (payload) std::memcpy(&f.report, payload, sizeof f.report);
        Log().push_back(f);
      });
    tackler = TEAM_get(0)->players[6];
    carrier = TEAM_get(1)->players[9];
  }
  void TearDown() override {
    g_ballSim.holder = g_ballSim.lastToucher = g_ballSim.animHolder = nullptr;
    GK_resetAll();  // a ball won in the hands is held in the keeper's record
    std::memset(&g_tackleMoveTables, 0, sizeof g_tackleMoveTables);
    BodiesTest::TearDown();
  }
  static void Place(AiPlayer* p, float x, float z, float facing) {
    p->actor->position = {x, 0.0f, z};
    p->actor->heading = facing;
    p->actor->velocity = {};
  }
  static Vec3 At(float distance, float heading) {
    return {std::sin(heading * kRadiansInTurn) * distance, 0.0f, std::cos(heading * kRadiansInTurn) * distance};
  }
  // The ball-contact planner's answer for this tick, as the planner writes it.
  static void Plan(AiPlayer* p, bool valid, Vec3 point) {
    p->contact.planTick = g_aiEngine.matchTick;
    p->contact.planValid = valid ? 1 : 0;
    p->contact.planContactTick = g_aiEngine.matchTick + 10;
    p->contact.planContactPoint = point;
  }
  static void Step(AiPlayer* p) {
    ++g_aiEngine.matchTick;
    p->actor->velocity = {};
    if (p->actionState.state == ACTIONSTATE_TACKLE) TACKLE_update(p);
    if (p->actionState.state == ACTIONSTATE_CONTACT34) CONTACT_state34Update(p);
  }
  // A tick with the ball's flight first, as the engine runs it before the players' states.
  static void StepWithBall(AiPlayer* p) {
    ++g_aiEngine.matchTick;
    BALL_update(1);
    if (p->actionState.state == ACTIONSTATE_TACKLE) TACKLE_update(p);
  }
  // One player gets an animated body (a MatchActor), freed by the fixture.
  Animation::MatchActor* Animate(AiPlayer* p) { return bodies.Animate(p); }
  // The carrier dribbling along +z with the ball 10 ahead, the tackler jostling him 120 ahead on his line
  // to the ball, face to face (bearing bin 0, distance bin 1 of the tackle tables), with a tackle of the
  // kind requested.
  void JostlingFaceToFace(uint8_t engaged, uint8_t aggressive) {
    Place(carrier, 0.0f, 0.0f, 0.0f);
    Place(tackler, 0.0f, 120.0f, 0.5f);
    AiPlayer::SetActionState(carrier, ACTIONSTATE_DRIBBLE, false, 0, 0);
    const Vec3 ball{0.0f, 0.0f, 10.0f};
    BALL_placeAt(&ball, false);
    g_ballSim.holder = g_ballSim.lastToucher = carrier;
    AiPlayer::SetActionState(tackler, ACTIONSTATE_JOSTLE, false, 0, 0);
    JostleScratch& s = *JOSTLE_scratch(tackler);
    std::memset(&s, 0, sizeof s);
    s.opponent = PLAYER_code(carrier);
    s.offsetAngle = 0.375f;
    s.pendingBin = s.pendingRow = -1;
    s.engaged = engaged;
    s.tackleRequested = 1;
    s.aggressiveTackle = aggressive;
  }

  AiPlayer* tackler = nullptr;
  AiPlayer* carrier = nullptr;
};

// ---------------------------------------------------------------------------------------------------
// Tables and prediction

TEST_F(Tackles, TablesHoldEachPairInTheCellsItsFlagsName) {
  int32_t b = -1, d = -1;
  TACKLE_binContact(0.0f, 120.0f, &b, &d);
  EXPECT_EQ(b * 3 + d, 1);
  EXPECT_EQ(g_tackleMoveTables.moves[0][1], Named("PAIR_CLEAN"));
  EXPECT_EQ(g_tackleMoveTables.moves[1][1], Named("PAIR_FOUL"));
  EXPECT_EQ(g_tackleMoveTables.moves[2][1], nullptr);  // neither clean nor foul: not a tackle move
  EXPECT_EQ(TACKLE_victimMove(Named("PAIR_CLEAN")), Named("PAIR_CLEAN_V"));

  const struct {
    float bearing, distance;
    int32_t bin, dbin;
  } bins[] = {{0.06f, 61.9f, 0, 0}, {-0.06f, 62.0f, 9, 1}, {0.1f, 213.9f, 1, 1}, {-0.1f, 214.0f, 8, 2},
              {0.3f, 0.0f, 2, 0},   {0.4f, 0.0f, 3, 0},    {0.45f, 0.0f, 4, 0}, {-0.45f, 0.0f, 5, 0}};
  for (const auto& c : bins) {
    TACKLE_binContact(c.bearing, c.distance, &b, &d);
    EXPECT_EQ(b, c.bin) << c.bearing;
    EXPECT_EQ(d, c.dbin) << c.distance;
  }
}

TEST_F(Tackles, NoMoveIsPredictedBeyond246) {
  Place(carrier, 0.0f, 0.0f, 0.0f);
  g_ballSim.livePos = {0.0f, 0.0f, 10.0f};
  // Fill every cell of table 1 with the foul pair (no geometry test for a foul move).
  for (Sequence*& s : g_tackleMoveTables.moves[1]) s = Named("PAIR_FOUL");
  Sequence *m = nullptr, *v = nullptr;
  Place(tackler, 0.0f, 247.0f, 0.5f);
  TACKLE_predictMove(tackler, carrier, &m, &v, 1);
  EXPECT_EQ(m, nullptr);
  Place(tackler, 0.0f, 246.0f, 0.5f);
  TACKLE_predictMove(tackler, carrier, &m, &v, 1);
  EXPECT_EQ(m, Named("PAIR_FOUL"));
  EXPECT_EQ(v, Named("PAIR_FOUL_V"));
}

TEST_F(Tackles, JudgementOfAPredictedMove) {
  Place(carrier, 0.0f, 0.0f, 0.0f);
  Place(tackler, 0.0f, 120.0f, 0.5f);
  Plan(tackler, false, {});
  // A clean move whose contact finds the ball at the carrier's feet wins it; 33 high is no contact.
  g_ballSim.livePos = {0.0f, 32.0f, 10.0f};
  EXPECT_EQ(TACKLE_judgeContact(tackler, carrier, 0, false), TACKLE_CLEAN);
  g_ballSim.livePos = {0.0f, 33.0f, 10.0f};
  EXPECT_EQ(TACKLE_judgeContact(tackler, carrier, 0, false), TACKLE_NO_CONTACT);
  g_ballSim.livePos = {0.0f, 0.0f, 10.0f};
  EXPECT_EQ(TACKLE_judgeContact(tackler, carrier, 1, false), TACKLE_FOUL_TYPE);
  // A move with neither flag in the table answers no contact.
  g_tackleMoveTables.moves[2][1] = Named("PAIR_NONE");
  EXPECT_EQ(TACKLE_judgeContact(tackler, carrier, 2, false), TACKLE_NO_CONTACT);
}

// The block state forces the tackle on a carrier caught in his own third (beyond a third of the half
// length from halfway toward his goal) within 40 ticks of his gaining the ball; elsewhere, or later,
// the computer defender's clean chance is an ordinary tackle.
TEST_F(Tackles, TheBlockStateForcesTheTackleOnAFreshCarrierInHisOwnThird) {
  const float third = g_fieldGeometry.halfLength / 3.0f;
  const float ownGoalSide = -AiPlayer::GetAttackDirSign(carrier);  // the carrier's own goal lies this way in z
  AiPlayer::SetActionState(tackler, ACTIONSTATE_BLOCK, false, 0, 0);
  g_ballSim.holder = g_ballSim.lastToucher = carrier;
  const struct {
    float z;      // the carrier's distance from halfway toward his own goal
    int32_t held; // ticks since he gained the ball
    int32_t expected;
  } cases[] = {{third + 48.0f, 40, 2}, {third + 48.0f, 41, 1}, {third - 48.0f, 10, 1}, {-(third + 48.0f), 10, 1}};
  for (const auto& c : cases) {
    const float z = ownGoalSide * c.z;
    // Face to face on the carrier's line to the ball, 120 apart: a clean predicted move.
    Place(carrier, 0.0f, z, ownGoalSide < 0.0f ? 0.0f : 0.5f);
    Place(tackler, 0.0f, z - ownGoalSide * 120.0f, ownGoalSide < 0.0f ? 0.5f : 0.0f);
    g_ballSim.livePos = {0.0f, 0.0f, z - ownGoalSide * 10.0f};
    g_ballSim.gainTick = g_aiEngine.matchTick - c.held;
    Plan(tackler, false, {});
    ASSERT_EQ(TACKLE_judgeContact(tackler, carrier, 0, false), TACKLE_CLEAN) << c.z;
    EXPECT_EQ(BLOCK_decide(tackler, carrier), c.expected) << c.z << " " << c.held;
  }
}

// The block state's forced tackle on a fresh carrier in his own third: a running defender facing the
// ball 35 ahead of him (the carrier 75 off, his ball 40 in front of him) slides only where the judgement
// finds the ball met cleanly; a slide judged a foul or no contact is left for the standing tackle. A
// receiver still settling the ball (TRAP, its last toucher, nobody its holder) is judged as its carrier.
// With nobody on the ball the distance and facing alone decide, whatever the planner answers.
TEST_F(Tackles, TheBlockStateSlidesOnlyWhereTheContactIsJudgedClean) {
  const float ownGoalSide = -AiPlayer::GetAttackDirSign(carrier);
  const float z = ownGoalSide * (g_fieldGeometry.halfLength / 3.0f + 48.0f);
  tackler->teamAi.duty = DUTY_FIRST;
  tackler->team->possessionState = POSSESSION_THEIRS;
  Sequence* const clean = g_tackleMoveTables.moves[0][1];
  ASSERT_EQ(clean, Named("PAIR_CLEAN"));
  const struct {
    const char* what;
    Sequence* move;  // table 0's move for the defender face to face 75 from the carrier
    bool held;
    int32_t state;   // the carrier's (the ball's last toucher's) action state
    int32_t judged;  // -1: not asked
    bool slides;
  } cases[] = {
      {"judged clean", clean, true, ACTIONSTATE_DRIBBLE, TACKLE_CLEAN, true},
      {"judged a foul", Named("PAIR_FOUL"), true, ACTIONSTATE_DRIBBLE, TACKLE_FOUL_TYPE, false},
      {"judged no contact", Named("PAIR_NONE"), true, ACTIONSTATE_DRIBBLE, TACKLE_NO_CONTACT, false},
      {"a receiver settling it, judged clean", clean, false, ACTIONSTATE_TRAP, TACKLE_CLEAN, true},
      {"a receiver settling it, judged a foul", Named("PAIR_FOUL"), false, ACTIONSTATE_TRAP, TACKLE_FOUL_TYPE, false},
      {"a loose ball", Named("PAIR_NONE"), false, ACTIONSTATE_PLAY, -1, true},
  };
  for (const auto& c : cases) {
    g_tackleMoveTables.moves[0][1] = c.move;
    carrier->actionState.state = c.state;
    AiPlayer::SetActionState(tackler, ACTIONSTATE_BLOCK, false, 0, 0);
    Place(carrier, 0.0f, z, ownGoalSide < 0.0f ? 0.0f : 0.5f);
    Place(tackler, 0.0f, z - ownGoalSide * 75.0f, ownGoalSide < 0.0f ? 0.5f : 0.0f);
    tackler->actor->velocity = {0.0f, 0.0f, ownGoalSide * 4.0f};  // running at the ball
    g_ballSim.livePos = {0.0f, 0.0f, z - ownGoalSide * 40.0f};
    g_ballSim.lastToucher = carrier;
    g_ballSim.holder = c.held ? carrier : nullptr;
    g_ballSim.gainTick = g_aiEngine.matchTick - 10;
    Plan(tackler, false, {});  // the planner finds no contact this tick
    tackler->contact.lastReactionTick = -1000;  // free of the last case's standing tackle
    if (c.judged >= 0) ASSERT_EQ(TACKLE_judgeContact(tackler, carrier, 0, false), c.judged) << c.what;
    ASSERT_EQ(BLOCK_decide(tackler, c.held ? carrier : nullptr), 2) << c.what;
    const int32_t slides = BLOCK_counts().slides;
    BLOCK_update(tackler);
    // Not sliding, he stays in the block state: the standing tackle finds no planned contact either.
    EXPECT_EQ(tackler->actionState.state, c.slides ? ACTIONSTATE_TACKLE : ACTIONSTATE_BLOCK) << c.what;
    EXPECT_EQ(BLOCK_counts().slides - slides, c.slides ? 1 : 0) << c.what;
  }
  BLOCK_matchStart();  // the entry's avoidance stamp lies ahead of the next test's clock
}

// The same forced tackle with the ball met cleanly (the defender 75 from the carrier on his line to the
// ball 40 in front of him): a defender behind the carrier's run, more than a third of a turn off it, does
// not slide in on him, whatever the judgement; beside it he still slides.
TEST_F(Tackles, TheBlockStateSlidesOnNoCarrierFromBehindHisRun) {
  const float ownGoalSide = -AiPlayer::GetAttackDirSign(carrier);
  const float z = ownGoalSide * (g_fieldGeometry.halfLength / 3.0f + 48.0f);
  const float towardDefender = ownGoalSide < 0.0f ? 0.0f : 0.5f;  // the carrier's heading to the defender
  tackler->teamAi.duty = DUTY_FIRST;
  tackler->team->possessionState = POSSESSION_THEIRS;
  ASSERT_EQ(g_tackleMoveTables.moves[0][1], Named("PAIR_CLEAN"));
  carrier->actionState.state = ACTIONSTATE_DRIBBLE;
  const struct {
    float run;  // the carrier's run, in turns off his heading to the defender
    bool slides;
  } cases[] = {{0.0f, true}, {0.25f, true}, {0.33f, true}, {0.34f, false}, {0.5f, false}};
  for (const auto& c : cases) {
    AiPlayer::SetActionState(tackler, ACTIONSTATE_BLOCK, false, 0, 0);
    Place(carrier, 0.0f, z, towardDefender);
    carrier->actor->velocity = At(1.0f, towardDefender + c.run);
    Place(tackler, 0.0f, z - ownGoalSide * 75.0f, towardDefender + 0.5f);
    tackler->actor->velocity = {0.0f, 0.0f, ownGoalSide * 4.0f};  // running at the ball
    g_ballSim.livePos = {0.0f, 0.0f, z - ownGoalSide * 40.0f};
    g_ballSim.holder = g_ballSim.lastToucher = carrier;
    g_ballSim.gainTick = g_aiEngine.matchTick - 10;
    Plan(tackler, false, {});
    tackler->contact.lastReactionTick = -1000;
    ASSERT_EQ(TACKLE_judgeContact(tackler, carrier, 0, false), TACKLE_CLEAN) << c.run;
    ASSERT_EQ(BLOCK_decide(tackler, carrier), 2) << c.run;
    const int32_t slides = BLOCK_counts().slides;
    BLOCK_update(tackler);
    EXPECT_EQ(tackler->actionState.state, c.slides ? ACTIONSTATE_TACKLE : ACTIONSTATE_BLOCK) << c.run;
    EXPECT_EQ(BLOCK_counts().slides - slides, c.slides ? 1 : 0) << c.run;
  }
  BLOCK_matchStart();
}

// Without a move the judgement is the planner's and the angles: a is the tackler off the planned
// contact seen from the carrier, b the contact off the ball.
TEST_F(Tackles, JudgementByTheAnglesAroundTheCarrier) {
  Place(carrier, 0.0f, 0.0f, 0.0f);
  g_ballSim.livePos = {0.0f, 0.0f, 20.0f};
  const struct {
    float a, b, d;
    int32_t expected;
  } cases[] = {{0.25f, 0.0f, 30.0f, TACKLE_FOUL_TYPE}, {0.31f, 0.0f, 30.0f, TACKLE_NO_CONTACT},
               {0.2f, 0.2f, 20.0f, TACKLE_FOUL_TYPE},  {0.2f, 0.2f, 30.0f, TACKLE_CLEAN},
               {-0.2f, -0.24f, 40.0f, TACKLE_CLEAN},   {0.1f, 0.26f, 40.0f, TACKLE_FOUL_TYPE}};
  for (const auto& c : cases) {
    const Vec3 t = At(c.d, c.b + c.a);
    Place(tackler, t.x, t.z, 0.5f);
    Plan(tackler, true, At(30.0f, c.b));
    EXPECT_EQ(TACKLE_judgeContact(tackler, carrier, 0, false), c.expected) << c.a << " " << c.b << " " << c.d;
  }
  // The planner finds nothing: no contact.
  Plan(tackler, false, {});
  EXPECT_EQ(TACKLE_judgeContact(tackler, carrier, 0, false), TACKLE_NO_CONTACT);
  // A carrier dribbling slowly (2.9) is won whatever the angles; at 3.0 the angles decide.
  const Vec3 t = At(40.0f, 0.45f);
  Place(tackler, t.x, t.z, 0.5f);
  Plan(tackler, true, At(30.0f, 0.0f));
  g_ballSim.holder = carrier;
  AiPlayer::SetActionState(carrier, ACTIONSTATE_DRIBBLE, false, 0, 0);
  carrier->actor->velocity = {0.0f, 0.0f, 2.9f};
  EXPECT_EQ(TACKLE_judgeContact(tackler, carrier, 0, false), TACKLE_CLEAN);
  carrier->actor->velocity = {0.0f, 0.0f, 3.0f};
  EXPECT_EQ(TACKLE_judgeContact(tackler, carrier, 0, false), TACKLE_NO_CONTACT);
}

// ---------------------------------------------------------------------------------------------------
// Admission and start

TEST_F(Tackles, AdmissionWaitsForKeepersAndRecentReactions) {
  EXPECT_TRUE(CONTACT_isAllowed(tackler));
  AiPlayer* keeper = TEAM_get(1)->goalkeeper;
  ASSERT_NE(keeper, nullptr);
  AiPlayer::SetActionState(keeper, ACTIONSTATE_KEEPER_DISTRIBUTE, false, 0, 0);
  EXPECT_FALSE(CONTACT_isAllowed(tackler));
  EXPECT_FALSE(CONTACT_isAllowed(carrier));
  AiPlayer::SetActionState(keeper, ACTIONSTATE_KEEPER_PLAY, false, 0, 0);
  tackler->contact.lastReactionTick = g_aiEngine.matchTick - 19;
  EXPECT_FALSE(CONTACT_isAllowed(tackler));
  tackler->contact.contactMiss = 1;
  EXPECT_TRUE(CONTACT_isAllowed(tackler));
  tackler->contact.contactMiss = 0;
  tackler->contact.lastReactionTick = g_aiEngine.matchTick - 20;
  EXPECT_TRUE(CONTACT_isAllowed(tackler));
  // A state that refuses contacts (the tackle itself).
  AiPlayer::SetActionState(tackler, ACTIONSTATE_CONTACT34, false, 0, 0);
  EXPECT_FALSE(CONTACT_isAllowed(tackler));
  EXPECT_FALSE(CONTACT_noMateContesting(TEAM_get(0)->players[7]));
  EXPECT_TRUE(CONTACT_noMateContesting(tackler));
}

TEST_F(Tackles, StartNeedsPlayAnOrdinaryOrStripKindAndReach) {
  Place(tackler, 0.0f, 100.0f, 0.5f);
  Place(carrier, 0.0f, 0.0f, 0.0f);
  g_ballSim.livePos = {0.0f, 0.0f, 10.0f};
  EXPECT_FALSE(TACKLE_start(tackler, 3));
  g_aiEngine.gameState = AI_GS_FREEKICK;
  EXPECT_FALSE(TACKLE_start(tackler, 1));
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  // A team-mate holds the ball: a tackle with no target (and no opponent within 240 to take).
  Place(carrier, 0.0f, -200.0f, 0.0f);
  g_ballSim.holder = TEAM_get(0)->players[8];
  EXPECT_TRUE(TACKLE_start(tackler, 1));
  EXPECT_EQ(tackler->actionState.state, ACTIONSTATE_TACKLE);
  EXPECT_EQ(tackler->contact.tackleTarget, nullptr);
  EXPECT_EQ(AiPlayer::GetTackleTarget(tackler), nullptr);
  // An opponent out of reach (4 x 48 = 192 against 300): true without a tackle.
  AiPlayer* other = TEAM_get(0)->players[5];
  Place(carrier, 0.0f, 0.0f, 0.0f);
  Place(other, 0.0f, 310.0f, 0.5f);
  g_ballSim.holder = carrier;
  EXPECT_TRUE(TACKLE_start(other, 1));
  EXPECT_NE(other->actionState.state, ACTIONSTATE_TACKLE);
  EXPECT_EQ(other->contact.tackleTarget, carrier);
  EXPECT_EQ(AiPlayer::GetTackleTarget(other), nullptr);  // outside the tackle state, nobody
  // Within reach the tackle starts, and its target is the one asked for.
  Place(other, 0.0f, 60.0f, 0.5f);
  EXPECT_TRUE(TACKLE_start(other, 1));
  ASSERT_EQ(other->actionState.state, ACTIONSTATE_TACKLE);
  EXPECT_EQ(AiPlayer::GetTackleTarget(other), carrier);
}

// ---------------------------------------------------------------------------------------------------
// Reports

TEST_F(Tackles, ReportsFireTheirEventsWithTheirFields) {
  Place(carrier, 0.0f, 0.0f, 0.0f);
  Place(tackler, 0.0f, -30.0f, 0.0f);  // behind the carrier
  CONTACT_reportTackle(tackler, carrier, TACKLE_KIND_ORDINARY);
  EXPECT_EQ(Count(MEV_TACKLE), 1);
  EXPECT_EQ(Count(MEV_TACKLE_KIND), 1);
  EXPECT_EQ(Count(MEV_ORDINARY_TACKLE), 1);
  EXPECT_EQ(Last(MEV_TACKLE)->bookable, 1);
  CONTACT_reportTackle(tackler, carrier, TACKLE_KIND_BLOCK);
  EXPECT_EQ(Count(MEV_ORDINARY_TACKLE), 1);
  EXPECT_EQ(Last(MEV_TACKLE_KIND)->foulType, TACKLE_KIND_BLOCK);

  Log().clear();
  CONTACT_reportFoul(tackler, TEAM_get(0)->players[2], nullptr, FOUL_KIND_TACKLE, 0, 0, 0, 2);
  EXPECT_TRUE(Log().empty());  // team-mates
  CONTACT_reportFoul(tackler, carrier, nullptr, FOUL_KIND_TACKLE, 0, 0, 0, 2);
  ASSERT_EQ(Count(MEV_POSSIBLE_FOUL), 1);
  EXPECT_EQ(Count(MEV_CONTACT_FALL), 1);
  const ContactReport* f = Last(MEV_POSSIBLE_FOUL);
  EXPECT_EQ(f->offender, tackler);
  EXPECT_EQ(f->victim, carrier);
  EXPECT_EQ(f->foulType, FOUL_KIND_TACKLE);
  EXPECT_EQ(f->flagB, 1);
  EXPECT_EQ(f->bookable, 1);  // half a turn off his facing
  EXPECT_NEAR(f->severity, 0.5f, 1e-5f);
  EXPECT_EQ(f->contactCode, CONTACT_CODE_FOUL_OR_MISS);
  EXPECT_EQ(f->kind, 0);

  Log().clear();
  CONTACT_reportMiss(tackler, carrier);
  EXPECT_EQ(Count(MEV_CONTACT_RESULT), 1);
  EXPECT_EQ(Count(MEV_FOUL_DECISION_DONE), 1);
  EXPECT_EQ(Last(MEV_CONTACT_OUTCOME)->contactCode, CONTACT_CODE_FOUL_OR_MISS);
  EXPECT_EQ(Count(MEV_CONTACT_FALL), 0);
}

// The measured tackle count is the challenges started on the ball's holder: the contact, foul and miss
// reports that follow a tackle are not tackles again, nor is a challenge on a team-mate, one outside play
// or a contact move onto a ball still on its way to its receiver.
TEST_F(Tackles, OnlyAStartedChallengeOnTheOpposingHolderInPlayIsTalliedAsATackle) {
  STATS_clearMatch();
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  g_ballSim.holder = nullptr;
  CONTACT_reportTackle(tackler, carrier, TACKLE_KIND_ORDINARY);  // he has not got the ball yet
  EXPECT_EQ(g_matchTallies.tackles[tackler->team->index], 0);
  g_ballSim.holder = carrier;
  CONTACT_reportTackle(tackler, carrier, TACKLE_KIND_ORDINARY);
  CONTACT_reportTackle(tackler, carrier, TACKLE_KIND_BLOCK);
  CONTACT_reportContact(tackler, carrier, 1, 0);
  CONTACT_reportFoul(tackler, carrier, nullptr, FOUL_KIND_TACKLE, 0, 0, 0, 2);
  CONTACT_reportMiss(tackler, carrier);
  CONTACT_reportTackle(tackler, TEAM_get(0)->players[2], TACKLE_KIND_ORDINARY);
  CONTACT_reportTackle(tackler, nullptr, TACKLE_KIND_ORDINARY);
  g_aiEngine.gameState = AI_GS_STOPPAGE;
  CONTACT_reportTackle(tackler, carrier, TACKLE_KIND_ORDINARY);
  EXPECT_EQ(g_matchTallies.tackles[tackler->team->index], 2);
  EXPECT_EQ(g_matchTallies.tackles[carrier->team->index], 0);
  g_ballSim.holder = nullptr;
}

// ---------------------------------------------------------------------------------------------------
// The tackle state

TEST_F(Tackles, AWantedHeadingMoreThanAThirdOffTheFacingIsTheBlock) {
  Sequence* s = nullptr;
  float side = 0.0f;
  bool block = false;
  Place(tackler, 0.0f, 0.0f, 0.0f);
  TACKLE_chooseMove(&s, &side, tackler, carrier, false, 0.34f, &block);
  EXPECT_TRUE(block);
  EXPECT_EQ(s, Named("7SP_BLOCK_180_AGGRESSIVE"));
  TACKLE_chooseMove(&s, &side, tackler, carrier, false, 0.33f, &block);
  EXPECT_FALSE(block);
  EXPECT_EQ(s, Named("SLIDETACKLE_0L_SHORT"));  // standing: the short slide
  // Through the state: the ball 0.34 turn off his facing, the report names the block.
  Place(carrier, 1000.0f, 1000.0f, 0.0f);
  const Vec3 b = At(50.0f, 0.34f);
  g_ballSim.livePos = b;
  ASSERT_TRUE(TACKLE_start(tackler, 1));
  ASSERT_EQ(tackler->actionState.state, ACTIONSTATE_TACKLE);
  EXPECT_EQ(Last(MEV_TACKLE_KIND)->foulType, TACKLE_KIND_BLOCK);
  EXPECT_EQ(TACKLE_counts().blocks, 1);
}

TEST_F(Tackles, ATackleThatTouchesNothingReportsAMissAtItsEnd) {
  Place(tackler, 0.0f, 0.0f, 0.0f);
  g_ballSim.livePos = {0.0f, 0.0f, 200.0f};
  ASSERT_TRUE(TACKLE_start(tackler, 1));
  const int32_t start = g_aiEngine.matchTick;
  while (tackler->actionState.state == ACTIONSTATE_TACKLE && g_aiEngine.matchTick < start + 100) {
    EXPECT_EQ(Count(MEV_CONTACT_RESULT), 0) << g_aiEngine.matchTick - start;
    Step(tackler);
  }
  EXPECT_EQ(g_aiEngine.matchTick - start, 40);  // the slide's end
  EXPECT_EQ(Count(MEV_CONTACT_RESULT), 1);
  EXPECT_EQ(Last(MEV_CONTACT_OUTCOME)->contactCode, CONTACT_CODE_FOUL_OR_MISS);
  EXPECT_EQ(tackler->actionState.state, ACTIONSTATE_PLAY);
  EXPECT_EQ(TACKLE_counts().misses, 1);
}

// A won ball is struck to the strike target only while that lies before the goal line. The ball is
// won where it meets the tackler's capsules: it rolls into the feet of his standing pose.
TEST_F(Tackles, TheWonBallIsStruckOnlyTowardsAPointOnThePitch) {
  for (const float z : {0.0f, g_fieldGeometry.halfLength - 200.0f}) {
    Place(tackler, 0.0f, z, 0.0f);
    Place(carrier, 1000.0f, 1000.0f, 0.0f);
    Kick({0.0f, 0.0f, z + 60.0f}, {0.0f, 0.0f, -4.0f});
    ASSERT_TRUE(TACKLE_start(tackler, 1));
    const int32_t start = g_aiEngine.matchTick;
    while (TACKLE_counts().ballsWon == 0 && g_aiEngine.matchTick < start + 30) StepWithBall(tackler);
    ASSERT_EQ(TACKLE_counts().ballsWon, 1) << z;
    const bool beyond = z + 300.0f >= g_fieldGeometry.halfLength;
    // His touch either way; the ball is his to play only when he struck it on (the strike gives it to
    // him), otherwise it runs loose off his body.
    EXPECT_EQ(g_ballSim.kicker, tackler) << z;
    EXPECT_EQ(g_ballSim.lastToucher, beyond ? nullptr : tackler) << z;
    EXPECT_EQ(tackler->actionState.phase, beyond ? 1 : 2) << z;
    // A strike keeps his feet off the ball to the end of his slide; without one only for the touch.
    EXPECT_EQ(tackler->contact.ballTouchLockoutTick, beyond ? g_aiEngine.matchTick : start + 40) << z;
    AiPlayer::SetActionState(tackler, ACTIONSTATE_PLAY, false, 0, 0);
    TACKLE_matchStart();
  }
}

// After the strike the winner gathers the ball at its gain tick (tick 12 of the clip): an outfield
// tackler at his feet, never into the hands and the keeper's record.
TEST_F(Tackles, AnOutfieldWinnerGathersTheStruckBallAtHisFeet) {
  Place(tackler, 0.0f, 0.0f, 0.0f);
  Place(carrier, 1000.0f, 1000.0f, 0.0f);
  const Vec3 at{0.0f, 0.0f, 20.0f};
  BALL_placeAt(&at, false);
  ASSERT_TRUE(TACKLE_start(tackler, 1));
  tackler->actionState.phase = 2;  // as if his strike had sent the ball on
  for (int i = 0; i < 15 && tackler->actionState.state == ACTIONSTATE_TACKLE; ++i) Step(tackler);
  EXPECT_EQ(tackler->actionState.state, ACTIONSTATE_TRAP);
  EXPECT_EQ(GK_getHoldingBall(tackler), 0);
  EXPECT_FALSE(g_ballSim.holder == tackler && (g_ballSim.ballFlags & BALL_BF_HOLD) != 0);
  // His reception's scheduled touch is the match's: none for the next test.
  g_scheduledTouch = ScheduledTouch{0, {}, 0, {}, -1};
}

// A goalkeeper's strip gathers it into his hands: his record holds it and he is the ball's hands holder.
TEST_F(Tackles, AKeeperWinnerGathersTheStruckBallIntoHisHands) {
  AiPlayer* keeper = TEAM_get(0)->goalkeeper;
  ASSERT_NE(keeper, nullptr);
  Place(keeper, 0.0f, 0.0f, 0.0f);
  Place(carrier, 1000.0f, 1000.0f, 0.0f);
  const Vec3 at{0.0f, 0.0f, 20.0f};
  BALL_placeAt(&at, false);
  ASSERT_TRUE(TACKLE_start(keeper, 5));
  ASSERT_EQ(keeper->actionState.state, ACTIONSTATE_TACKLE);
  keeper->actionState.phase = 2;
  for (int i = 0; i < 15 && keeper->actionState.state == ACTIONSTATE_TACKLE; ++i) Step(keeper);
  EXPECT_EQ(keeper->actionState.state, ACTIONSTATE_KEEPER_WITH_BALL);
  EXPECT_EQ(GK_getHoldingBall(keeper), 1);
  EXPECT_EQ(g_ballSim.holder, keeper);
  EXPECT_EQ(g_ballSim.animHolder, keeper);
  g_ballSim.animHolder = nullptr;
  GK_setHoldingBall(keeper, 0);
}

// A keeper's strip against a fake shot in its first 18 ticks plays the fake-shot strip and halves both
// players' shot duel, except at the easiest level.
TEST_F(Tackles, AStripAgainstAFakeShotHalvesBothShotDuelsAboveTheEasiestLevel) {
  AiPlayer* keeper = TEAM_get(0)->goalkeeper;
  ASSERT_NE(keeper, nullptr);
  Animation::MatchActor* body = Animate(carrier);
  ASSERT_NE(body, nullptr);
  for (const int32_t level : {2, 0}) {
    tunables_.Set("OPTIONS/DIFFICULTY_LEVEL", level);
    Place(keeper, 0.0f, 0.0f, 0.0f);
    Place(carrier, 0.0f, 60.0f, 0.5f);
    const Vec3 at{0.0f, 0.0f, 40.0f};
    BALL_placeAt(&at, false);
    ASSERT_TRUE(TACKLE_playClip(carrier, Named("FAKESHOT_FWD"), 0.5f, 0.0f, false));
    g_ballSim.lastToucher = carrier;
    keeper->contact.shotDuelPercent = 81;
    carrier->contact.shotDuelPercent = 60;
    ASSERT_TRUE(TACKLE_start(keeper, 5));
    if (keeper->actionState.phase == 0) Step(keeper);
    EXPECT_EQ(keeper->contact.shotDuelPercent, level != 0 ? 40 : 81) << level;
    EXPECT_EQ(carrier->contact.shotDuelPercent, level != 0 ? 30 : 60) << level;
    AiPlayer::SetActionState(keeper, ACTIONSTATE_PLAY, false, 0, 0);
  }
}

// Against a chip the keeper's strip leans to the side the ball goes, seen from the attacker, even when
// the chip is too wide for the chip save and the strip of his cell is kept.
TEST_F(Tackles, AStripAgainstAWideChipLeansToTheBallsSide) {
  AiPlayer* keeper = TEAM_get(0)->goalkeeper;
  ASSERT_NE(keeper, nullptr);
  Animation::MatchActor* body = Animate(carrier);
  Animation::MatchActor* keeperBody = Animate(keeper);
  ASSERT_NE(body, nullptr);
  ASSERT_NE(keeperBody, nullptr);
  // The attacker 60 up the pitch facing the keeper; the chip goes to his right (+x: the keeper's
  // mirrored side) or to his left.
  for (const float x : {30.0f, -30.0f}) {
    SCOPED_TRACE(x);
    Place(keeper, 0.0f, 0.0f, 0.0f);
    Place(carrier, 0.0f, 60.0f, 0.5f);
    const Vec3 at{x, 0.0f, 40.0f};
    BALL_placeAt(&at, false);
    ASSERT_TRUE(TACKLE_playClip(carrier, Named("CHIP_SHOT"), 0.5f, 0.0f, false));
    g_ballSim.lastToucher = carrier;
    ASSERT_TRUE(TACKLE_start(keeper, 5));
    if (keeper->actionState.phase == 0) Step(keeper);
    const Animation::SequenceInstance* i = keeperBody->Pending().Get();
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->GetSequence(), Named("STRIP_CELL"));
    EXPECT_EQ(keeperBody->IsCannedMirrored(), x > 0.0f);
    AiPlayer::SetActionState(keeper, ACTIONSTATE_PLAY, false, 0, 0);
  }
}

// A victim in the window is reached once: a contact report when the ball was won, else the foul. The
// two stand side by side in their standing poses, the tackler's foot at the victim's.
TEST_F(Tackles, TheVictimInTheWindowIsFouledOnce) {
  Place(tackler, 14.0f, 0.0f, 0.0f);
  Place(carrier, 0.0f, 0.0f, 0.0f);
  ASSERT_TRUE(CONTACT_bodiesTouch(tackler, carrier));
  g_ballSim.livePos = {0.0f, 0.0f, 300.0f};
  ASSERT_TRUE(TACKLE_start(tackler, 1));
  tackler->contact.tackleTarget = carrier;
  for (int i = 0; i < 40; ++i) Step(tackler);
  EXPECT_EQ(Count(MEV_POSSIBLE_FOUL), 1);
  EXPECT_EQ(Last(MEV_POSSIBLE_FOUL)->victim, carrier);
  EXPECT_EQ(carrier->actionState.state, ACTIONSTATE_FALLEN);
  EXPECT_EQ(carrier->actionState.argA, 50);  // for the length of his reaction
  EXPECT_EQ(Count(MEV_CONTACT_FALL), 1);
  EXPECT_EQ(Last(MEV_POSSIBLE_FOUL)->reaction, 2);
  EXPECT_EQ(Count(MEV_CONTACT_RESULT), 1);  // no miss besides
}

// A victim brought down out of his dribble, whose clip has run out, falls along his run: the reaction
// plays at his movement heading, not at his facing. One fouled from a standing start falls at his facing.
TEST_F(Tackles, AVictimFouledOutOfHisDribbleFallsAlongHisRun) {
  const struct {
    int32_t state;
    float heading;
  } cases[] = {{ACTIONSTATE_DRIBBLE, 0.25f}, {ACTIONSTATE_PLAY, 0.0f}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.state);
    Log().clear();
    Place(tackler, 14.0f, 0.0f, 0.0f);
    Place(carrier, 0.0f, 0.0f, 0.0f);
    Animation::MatchActor* a = Animate(carrier);
    ASSERT_NE(a, nullptr);
    AiPlayer::SetActionState(carrier, ACTIONSTATE_PLAY, false, 0, 0);
    AiPlayer::SetActionState(carrier, k.state, false, 0, 0);
    // Facing along +z, his clip played out, running along +x.
    a->PlayClip(Named("FAKESHOT_FWD"), 0.0f, 1.0f, 30.0f, 0.0f, false, nullptr, nullptr, 0, 0, 0);
    carrier->actor->heading = 0.0f;
    g_ballSim.livePos = {0.0f, 0.0f, 300.0f};
    ASSERT_TRUE(TACKLE_start(tackler, 1));
    tackler->contact.tackleTarget = carrier;
    for (int i = 0; i < 40 && Count(MEV_POSSIBLE_FOUL) == 0; ++i) {
      carrier->actor->velocity = {5.0f, 0.0f, 0.0f};
      Step(tackler);
    }
    ASSERT_EQ(Count(MEV_POSSIBLE_FOUL), 1);
    ASSERT_EQ(carrier->actionState.state, ACTIONSTATE_FALLEN);
    const Animation::SequenceInstance* i = a->Pending().Get();
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->GetSequence(), Named("REACT_FALL"));
    EXPECT_NEAR(i->GetHeading(), k.heading, 1e-4f);
    AiPlayer::SetActionState(tackler, ACTIONSTATE_PLAY, false, 0, 0);
    AiPlayer::SetActionState(carrier, ACTIONSTATE_PLAY, false, 0, 0);
  }
}

// ---------------------------------------------------------------------------------------------------
// Paired moves

TEST_F(Tackles, APairWithNeitherFlagOnlyReportsTheTackle) {
  Place(tackler, 0.0f, 120.0f, 0.5f);
  Place(carrier, 0.0f, 0.0f, 0.0f);
  EXPECT_TRUE(CONTACT_startTackleMove(tackler, carrier, Named("PAIR_NONE"), Named("PAIR_NONE_V")));
  EXPECT_EQ(Count(MEV_TACKLE), 1);
  EXPECT_EQ(Count(MEV_TACKLE_KIND), 1);
  EXPECT_EQ(Count(MEV_ORDINARY_TACKLE), 0);
  EXPECT_EQ(Log().size(), 2u);
  EXPECT_NE(tackler->actionState.state, ACTIONSTATE_CONTACT34);
  EXPECT_FALSE(CONTACT_startTackleMove(tackler, nullptr, Named("PAIR_NONE"), nullptr));
}

TEST_F(Tackles, AtTheContactTickTheBallMustBeWithin8OfTheContactPoint) {
  for (const float off : {7.9f, 8.0f}) {
    Log().clear();
    Place(tackler, 0.0f, 120.0f, 0.5f);
    Place(carrier, 0.0f, 0.0f, 0.0f);
    const Vec3 ball{0.0f, 0.0f, 20.0f};
    BALL_placeAt(&ball, false);
    ASSERT_TRUE(CONTACT_startTackleMove(tackler, carrier, Named("PAIR_CLEAN"), Named("PAIR_CLEAN_V")));
    ASSERT_EQ(tackler->actionState.state, ACTIONSTATE_CONTACT34);
    EXPECT_EQ(carrier->actionState.state, ACTIONSTATE_WINDED);
    for (int i = 0; i < 8; ++i) Step(tackler);
    const Vec3 moved{off, 0.0f, 20.0f};
    BALL_placeAt(&moved, false);
    Step(tackler);  // the contact tick (the event's tick less 1)
    if (off < 8.0f) {
      EXPECT_EQ(tackler->actionState.state, ACTIONSTATE_CONTACT34);
      EXPECT_EQ(tackler->actionState.phase, 3);
      EXPECT_EQ(g_ballSim.lastToucher, tackler);
    } else {
      EXPECT_EQ(tackler->actionState.state, ACTIONSTATE_FALLEN);
      EXPECT_EQ(tackler->actionState.argA, 31);  // the rest of his 40-tick clip
    }
    AiPlayer::SetActionState(tackler, ACTIONSTATE_PLAY, false, 0, 0);
    AiPlayer::SetActionState(carrier, ACTIONSTATE_PLAY, false, 0, 0);
  }
}

TEST_F(Tackles, APairThatGainsTheBallInTheHandsMakesHimItsHandsHolder) {
  Place(tackler, 0.0f, 120.0f, 0.5f);
  Place(carrier, 0.0f, 0.0f, 0.0f);
  const Vec3 ball{0.0f, 0.0f, 20.0f};
  BALL_placeAt(&ball, false);
  ASSERT_TRUE(CONTACT_startTackleMove(tackler, carrier, Named("PAIR_HANDS"), Named("PAIR_HANDS_V")));
  for (int i = 0; i < 9; ++i) Step(tackler);  // through the contact tick
  EXPECT_EQ(tackler->actionState.state, ACTIONSTATE_KEEPER_WITH_BALL);
  EXPECT_EQ(g_ballSim.holder, tackler);
  EXPECT_EQ(g_ballSim.animHolder, tackler);
  EXPECT_NE(g_ballSim.ballFlags & BALL_BF_HOLD, 0u);
  EXPECT_TRUE(GK_isHoldingBall(tackler));
}

TEST_F(Tackles, AFoulPairDownsBothAndReportsAJostleContact) {
  Place(tackler, 0.0f, 120.0f, 0.5f);
  Place(carrier, 0.0f, 0.0f, 0.0f);
  g_ballSim.holder = carrier;
  ASSERT_TRUE(CONTACT_startTackleMove(tackler, carrier, Named("PAIR_FOUL"), Named("PAIR_FOUL_V")));
  EXPECT_EQ(tackler->actionState.state, ACTIONSTATE_WINDED);
  EXPECT_EQ(carrier->actionState.state, ACTIONSTATE_WINDED);
  EXPECT_EQ(g_ballSim.holder, nullptr);
  ASSERT_EQ(Count(MEV_POSSIBLE_FOUL), 1);
  EXPECT_EQ(Last(MEV_POSSIBLE_FOUL)->foulType, FOUL_KIND_JOSTLE_CONTACT);
  // A team-mate already in a pair keeps the next one from starting.
  AiPlayer* mate = TEAM_get(0)->players[7];
  AiPlayer::SetActionState(mate, ACTIONSTATE_CONTACT34, false, 0, 0);
  EXPECT_FALSE(CONTACT_startTackleMove(tackler, carrier, Named("PAIR_FOUL"), Named("PAIR_FOUL_V")));
}

// At the contact a clean pair without a strike sends the ball on: with a kick of its own (event 55)
// off the foot as the kick describes it, reported as the tackle's contact; without one in the ticks
// left to the end of the move, unreported.
TEST_F(Tackles, AtTheContactAPairsOwnKickSendsTheBallOffTheFoot) {
  const struct {
    const char *move, *victim;
    bool ownKick;
  } cases[] = {{"PAIR_KICK", "PAIR_KICK_V", true}, {"PAIR_CLEAN", "PAIR_CLEAN_V", false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.move);
    Log().clear();
    Place(tackler, 0.0f, 120.0f, 0.5f);
    Place(carrier, 0.0f, 0.0f, 0.0f);
    const Vec3 ball{0.0f, 0.0f, 20.0f};
    BALL_placeAt(&ball, false);
    ASSERT_TRUE(CONTACT_startTackleMove(tackler, carrier, Named(k.move), Named(k.victim)));
    for (int i = 0; i < 9; ++i) Step(tackler);  // through the contact tick
    ASSERT_EQ(tackler->actionState.state, ACTIONSTATE_CONTACT34);
    ASSERT_EQ(tackler->actionState.phase, 3);
    // The foot's 12 a tick along the ball's normal, half of it given back: the ball leaves at 18.
    const Vec3& v = g_ballSim.velocity;
    const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    EXPECT_EQ(std::fabs(speed - 18.0f) < 0.5f, k.ownKick) << speed;
    EXPECT_EQ(Count(MEV_CONTACT_RESULT), k.ownKick ? 1 : 0);
    EXPECT_EQ(g_ballSim.holder, tackler);
    AiPlayer::SetActionState(tackler, ACTIONSTATE_PLAY, false, 0, 0);
    AiPlayer::SetActionState(carrier, ACTIONSTATE_PLAY, false, 0, 0);
  }
}

// The jostle's aggressive tackle plays the tackle tables' pair for where the defender stands when one
// fits (a clean one puts him in the paired state, a foul one downs both); without one it falls back to
// the named jostle pair, which this bank lacks, and he jostles on.
TEST_F(Tackles, TheJostlesAggressiveTacklePlaysTheTablesPair) {
  const struct {
    const char* tableMove;
    int32_t tacklerState;  // with no table move: neither paired nor down
    int fouls;
  } cases[] = {{"PAIR_CLEAN", ACTIONSTATE_CONTACT34, 0},
               {"PAIR_FOUL", ACTIONSTATE_WINDED, 1},
               {nullptr, -1, 0}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.tableMove != nullptr ? k.tableMove : "none");
    Log().clear();
    std::memset(&g_tackleMoveTables, 0, sizeof g_tackleMoveTables);
    if (k.tableMove != nullptr) g_tackleMoveTables.moves[2][1] = Named(k.tableMove);
    JostlingFaceToFace(1, 1);
    JOSTLE_update(tackler);
    EXPECT_EQ(Count(MEV_POSSIBLE_FOUL), k.fouls);
    if (k.tableMove == nullptr) {
      EXPECT_NE(tackler->actionState.state, ACTIONSTATE_CONTACT34);
      EXPECT_NE(tackler->actionState.state, ACTIONSTATE_WINDED);
    } else {
      EXPECT_EQ(tackler->actionState.state, k.tacklerState);
      EXPECT_EQ(carrier->actionState.state, ACTIONSTATE_WINDED);
      EXPECT_EQ(Count(MEV_TACKLE), 1);
    }
    g_ballSim.holder = g_ballSim.lastToucher = nullptr;
    AiPlayer::SetActionState(tackler, ACTIONSTATE_PLAY, false, 0, 0);
    AiPlayer::SetActionState(carrier, ACTIONSTATE_PLAY, false, 0, 0);
  }
}

// A jostler not yet shoulder to shoulder whose requested tackle is judged clean tackles standing, with a
// ball-contact move; he never slides in (the tackle state). With no contact move to be planned, as here,
// nothing starts and he jostles on with the ball still the carrier's.
TEST_F(Tackles, AnUnengagedJostlersCleanTackleIsAStandingOne) {
  for (const uint8_t aggressive : {0, 1}) {
    SCOPED_TRACE(aggressive);
    Log().clear();
    JostlingFaceToFace(0, aggressive);
    Plan(tackler, false, {});
    ASSERT_EQ(TACKLE_judgeContact(tackler, carrier, 0, false), TACKLE_CLEAN);  // table 0's clean move
    JOSTLE_update(tackler);
    EXPECT_NE(tackler->actionState.state, ACTIONSTATE_TACKLE);
    EXPECT_EQ(tackler->actionState.state, ACTIONSTATE_JOSTLE);
    EXPECT_EQ(Count(MEV_TACKLE), 0);
    EXPECT_EQ(g_ballSim.holder, carrier);
    g_ballSim.holder = g_ballSim.lastToucher = nullptr;
    AiPlayer::SetActionState(tackler, ACTIONSTATE_PLAY, false, 0, 0);
    AiPlayer::SetActionState(carrier, ACTIONSTATE_PLAY, false, 0, 0);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// The jostle instance

TEST_F(Tackles, AJostleInstanceNeverEndsAndStartsFromItsFirstValues) {
  Animation::InstanceRef ref;
  ASSERT_TRUE(Animation::SEQ_makeInstance<JostleInstance>(&ref, nullptr, 0, nullptr, 0.25f, 1.5f));
  auto* j = static_cast<JostleInstance*>(ref.Get());
  EXPECT_EQ(j->TypeId(), Animation::SEQ_typeHash("JostleInstance"));
  EXPECT_EQ(j->Kind(), 6);
  EXPECT_EQ(j->TimeLeft(), 3.4028235e38f);
  j->facing = 0.1f;
  j->speed = 3.0f;
  const float root[3] = {10.0f, 0.0f, 20.0f};
  j->Start(root, 0.5f);
  EXPECT_EQ(j->facing, 0.25f);
  EXPECT_EQ(j->speed, 1.5f);
  j->Advance(1.0f);
  EXPECT_EQ(j->TimeLeft(), 3.4028235e38f);
  EXPECT_EQ(j->GetRootState()[2], 20.0f);
}
