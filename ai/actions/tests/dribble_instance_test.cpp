// The dribble instance's decisions: the touch-move search's tie rules, the feasibility bounds, the turn
// choice by angle window and by sprint, the skill of the search, the bare touch's heading, the
// ball-gap prediction when the body never closes, the roll planned after a clip that plays the ball its
// own way, and what a contact tells the match before its kick.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "ai/actions/instances/dribble_instance.h"
#include "ai/actions/moves/dribble_moves.h"
#include "ai/actions/interface.h"
#include "ai/actions/states/action_queries.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/actions/states/trap_state.h"
#include "animation/branching_touch.h"
#include "animation/canned_instance.h"
#include "animation/contact.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "animation/tests/bank_fixture.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/players/controllers.h"
#include "match/players/players.h"
#include "match/tests/ball_fixture.h"
#include "testkit/sequence_bank_writer.h"

namespace {

constexpr float kDeg = 1.0f / 360.0f;

// A move of the touch table with its own clip (a plain sequence carrying the flags).
struct FakeMove {
  Animation::CannedSequence clip;
  DribbleTouchMove move{};
  FakeMove(float direction, float startSpeed, uint32_t flags) {
    clip.flags = flags;
    move.direction = direction;
    move.clipStartSpeed = startSpeed;
    move.clip = &clip;
  }
};

class DribbleInstanceTest : public balltest::BallTest {
 protected:
  void SetUp() override {
    BallTest::SetUp();
    DRIBBLE_clearTouchMoves();
    balltest::MakeTeams();
  }
  void TearDown() override {
    DRIBBLE_clearTouchMoves();
    AI_destroyTeams();
    BallTest::TearDown();
  }
  static AiPlayer* Player(int side, int i) { return TEAM_get(side)->players[i]; }
  // An instance of no player (or of p) standing at the origin facing heading, running at speed.
  static std::unique_ptr<DribbleInstance> Make(AiPlayer* p, float heading, float speed) {
    auto d = std::make_unique<DribbleInstance>(speed, speed, 0.0f, nullptr, nullptr, p, nullptr, nullptr);
    d->heading = heading;
    d->position = {0.0f, 0.0f, 0.0f};
    return d;
  }
  void Table(std::initializer_list<FakeMove*> moves) {
    g_dribbleMoves.touchMoveCount = 0;
    for (FakeMove* m : moves) g_dribbleMoves.touchMoves[g_dribbleMoves.touchMoveCount++] = m->move;
  }
};

TEST_F(DribbleInstanceTest, FindTouchMoveKeepsDirectionTiesThenSpeedThenFewestFlagBitsFirstOnATie) {
  EXPECT_EQ(DribbleInstance::FindTouchMove(6.0f, 0.125f, 0.0f, 0), nullptr);  // an empty table
  // Two at the same distance either side of the wanted direction stay in; the nearer start speed
  // decides between them; among equal speeds the clip whose flags differ least from flags | 1, the
  // first of equals.
  FakeMove left(0.1875f, 6.0f, 0x1), right(0.0625f, 6.0f, 0x1 | 0x40), far(0.375f, 6.0f, 0x1),
      slow(0.1875f, 3.0f, 0x1), twin(0.0625f, 6.0f, 0x1);
  Table({&far, &left, &right, &slow});
  EXPECT_EQ(DribbleInstance::FindTouchMove(6.0f, 0.125f, 0.0f, 0)->clip, &left.clip);
  EXPECT_EQ(DribbleInstance::FindTouchMove(6.0f, 0.125f, 0.0f, 0x40)->clip, &right.clip);
  EXPECT_EQ(DribbleInstance::FindTouchMove(3.5f, 0.125f, 0.0f, 0)->clip, &slow.clip);
  Table({&far, &right, &twin, &left});
  EXPECT_EQ(DribbleInstance::FindTouchMove(6.0f, 0.125f, 0.0f, 0)->clip, &twin.clip);
  Table({&far, &left, &twin});
  EXPECT_EQ(DribbleInstance::FindTouchMove(6.0f, 0.125f, 0.0f, 0)->clip, &left.clip);  // first on a tie
}

TEST_F(DribbleInstanceTest, FeasibleAtExactlyTheTopBallHeightAndNotJustAbove) {
  // A clip that meets the ball 20 ahead at its tenth tick, starting at the body's own speed: the ball
  // lying where the root will be keeps the speed and heading.
  Animation::SequenceEvent contact{};
  contact.type = 27;
  contact.tick = 10;
  contact.v[1] = 20;
  DribbleTouchMove m{};
  m.move.contactEvent = &contact;
  m.move.startSpeed = 6.0f;
  m.move.minBallHeight = 0.0f;
  m.move.maxBallHeight = 13.0f;
  auto d = Make(nullptr, 0.0f, 6.0f);
  g_ballSim.livePos = {0.0f, 0.0f, 20.0f};
  EXPECT_TRUE(d->IsTouchFeasibleAt(&m, {0.0f, 13.0f, 20.0f}, false));
  EXPECT_FALSE(d->IsTouchFeasibleAt(&m, {0.0f, 13.01f, 20.0f}, false));
  // Too far ahead for the clip's start (it would need 10 a tick), and relaxed is stricter still.
  EXPECT_FALSE(d->IsTouchFeasibleAt(&m, {0.0f, 5.0f, 80.0f}, false));
  EXPECT_TRUE(d->IsTouchFeasibleAt(&m, {0.0f, 5.0f, 40.0f}, false));
  EXPECT_FALSE(d->IsTouchFeasibleAt(&m, {0.0f, 5.0f, 40.0f}, true));
}

TEST_F(DribbleInstanceTest, TurnChoiceByAngleWindowAndSprintForm) {
  Animation::CannedSequence clips[DRIBBLE_MOVE_COUNT];
  for (int32_t i = 0; i < DRIBBLE_MOVE_COUNT; ++i) g_dribbleMoves.named[i].clip = &clips[i];
  struct Case {
    float heading;      // degrees
    float wanted;       // degrees, absolute
    int32_t category;
    int32_t turnRating;
    int32_t expected;   // -1: no named move (the skill search decides)
  };
  const Case cases[] = {
      {25.0f, 90.0f, 1, 2, DM_TURN_67L},     // a 65-degree turn
      {-25.0f, -90.0f, 1, 2, DM_TURN_67R},
      {10.0f, 90.0f, 1, 2, -1},              // 80 degrees: between the windows
      {-20.0f, 90.0f, 1, 2, DM_TURN_112L},
      {25.0f, 180.0f, 1, 2, DM_TURN_157L},
      {-25.0f, 135.0f, 1, 2, DM_TURN_157R},
      {0.0f, 170.0f, 2, 1, DM_SPRINT_180_BAD},
      {0.0f, 170.0f, 2, 2, DM_SPRINT_180_GOOD},
      {0.0f, 135.0f, 2, 2, DM_SPRINT_135L},
      {0.0f, -135.0f, 2, 2, DM_SPRINT_135R},
      {0.0f, 30.0f, 2, 2, DM_SPRINT_23L_RIGHTFOOT},  // no previous touch: the near form, right foot
  };
  for (const Case& c : cases) {
    auto d = Make(nullptr, c.heading * kDeg, 7.0f);
    d->speedCategory = c.category;
    d->turnRating = c.turnRating;
    const int32_t wantedBin = d->DirectionBin(c.wanted * kDeg);
    const float g = Animation::SEQ_wrap(DRIBBLE_binAngle(wantedBin) - d->heading);
    d->turnBin = d->DirectionBin(g);
    const DribbleTouchMove* m = d->ChooseNamedTurn(c.category == 2 ? Animation::SEQ_wrap(c.wanted * kDeg - d->heading) : g,
                                                  d->turnBin);
    if (c.expected < 0)
      EXPECT_EQ(m, nullptr) << c.heading << " " << c.wanted;
    else
      EXPECT_EQ(m, &g_dribbleMoves.named[c.expected]) << c.heading << " " << c.wanted << " got "
                                                     << (m ? m - g_dribbleMoves.named : -1);
  }
}

// A turn of 65 degrees has a named clip; one of 80 has none and goes to the skill search. A named turn
// the ball does not suit falls back on the long turn of its bin (or on nothing), never on a quicker move
// of the touch table, and keeps the touch rate of a named move. The ball lies at the feet of a body
// running at 3, where every move starting at 3 is feasible unless its ball heights rule the ball out.
TEST_F(DribbleInstanceTest, NamedTurnTheBallDoesNotSuitFallsBackOnTheLongTurnNotTheTable) {
  Animation::CannedSequence clips[DRIBBLE_MOVE_COUNT];
  FakeMove table(0.25f, 3.0f, 0x1);
  table.move.move.startSpeed = 3.0f;
  table.move.move.maxBallHeight = 13.0f;
  const Vec3 ball = {0.0f, 0.0f, 0.0f};
  struct Case {
    float heading;  // degrees; the wanted heading is 90
    bool namedFits, longFits;
    int32_t expected;  // a named move, -1 none, -2 the table's move
  };
  const Case cases[] = {
      {25.0f, true, true, DM_TURN_67L},
      {25.0f, false, true, DM_LONG_90L},
      {25.0f, false, false, -1},
      {10.0f, true, true, -2},  // between the angle windows: the skill search
  };
  for (const Case& c : cases) {
    for (int32_t i = 0; i < DRIBBLE_MOVE_COUNT; ++i) {
      DribbleTouchMove& m = g_dribbleMoves.named[i];
      m.clip = &clips[i];
      m.move.startSpeed = 3.0f;
      const bool fits = i == DM_TURN_67L ? c.namedFits : i == DM_LONG_90L ? c.longFits : false;
      m.move.minBallHeight = fits ? 0.0f : 50.0f;
      m.move.maxBallHeight = fits ? 13.0f : 60.0f;
    }
    Table({&table});
    BALL_placeAt(&ball, false);
    auto d = Make(nullptr, c.heading * kDeg, 3.0f);
    const float g = Animation::SEQ_wrap(DRIBBLE_binAngle(d->DirectionBin(0.25f)) - d->heading);
    bool bare = true;
    const DribbleTouchMove* m = d->ChooseTouch(g, d->DirectionBin(g), 40.0f, false, &bare);
    EXPECT_FALSE(bare);
    if (c.expected == -2) {
      ASSERT_NE(m, nullptr);
      EXPECT_EQ(m->clip, &table.clip);
    } else if (c.expected < 0) {
      EXPECT_EQ(m, nullptr) << c.heading;
    } else {
      EXPECT_EQ(m, &g_dribbleMoves.named[c.expected]) << c.heading;
      EXPECT_FLOAT_EQ(d->touchRate, 1.0f) << c.heading;
    }
  }
}

// The roll after a clip's contact lasts the clip's remaining ticks plus the ticks ahead of the category
// of the clip's end speed (5 jogging or running, 8 sprinting); in the sprint category always 8.
TEST_F(DribbleInstanceTest, RollTicksAfterAClipAddTheTicksAheadOfItsEndSpeed) {
  Animation::CannedSequence clip;
  const struct {
    float clipEndSpeed;
    int32_t category;
    int32_t ticks;
  } cases[] = {{2.0f, 1, 5}, {5.0f, 1, 5}, {8.0f, 1, 8}, {5.0f, 2, 8}};
  for (const auto& c : cases) {
    DribbleTouchMove move{};
    move.clip = &clip;
    move.clipEndSpeed = c.clipEndSpeed;
    auto d = Make(nullptr, 0.0f, 5.0f);
    d->touchMove = &move;
    d->speedCategory = c.category;
    d->ticksToContact = 0.0f;
    d->PlanTouchRoll();
    EXPECT_EQ(d->rollTicks, c.ticks) << c.clipEndSpeed << " in category " << c.category;
  }
}

// Touch clips that play the ball another way than the move they were chosen as: a branching run that
// cut over at tick 10 to a follow-on playing it a quarter turn right, and a pole group whose first pole
// (the move's own direction) plays it straight while the pole for a ball 15 high, the one that plays,
// sends it an eighth right and carries the body 20 right and 20 ahead over its 20 ticks.
class DribbleTouchRollTest : public DribbleInstanceTest {
 protected:
  enum { kRun, kRight, kLowA, kLowB, kHighA, kHighB, kPoleLow, kPoleHigh, kTop };
  static void SetUpTestSuite() { ASSERT_TRUE(matchtest::GameHeap()); }
  void SetUp() override {
    DribbleInstanceTest::SetUp();
    testkit::BankImage img;
    testkit::BankMotion branch;
    branch.linkTicks = 10;
    branch.targetIndex = kRight;
    branch.blendTicks = 4;
    img.motions = {branch};
    testkit::BankSequence run = testkit::bankClip("run", 40, 0.0f, 40.0f);
    run.events = {testkit::bankFloatEvent(21, 0, {0.0f, 0.1f, 0.1f})};
    run.links = {{1, 0}};
    testkit::BankSequence right = testkit::bankClip("right", 20, 20.0f, 0.0f);
    right.events = {testkit::bankFloatEvent(21, 0, {0.25f, 0.1f, 0.1f})};
    auto member = [](const char* name, float dx, float dz, float value, float direction) {
      testkit::BankSequence m = testkit::bankClip(name, 20, dx, dz);
      m.events = {testkit::bankFloatEvent(42, 0, {value}), testkit::bankFloatEvent(21, 0, {direction, 0.2f, 0.2f})};
      return m;
    };
    img.sequences = {run,
                     right,
                     member("low_a", 0.0f, 20.0f, 1.0f, 0.0f),
                     member("low_b", 0.0f, 20.0f, 3.0f, 0.0f),
                     member("high_a", 20.0f, 20.0f, 10.0f, 0.125f),
                     member("high_b", 20.0f, 20.0f, 20.0f, 0.125f),
                     testkit::bankGroup("pole_low", 3, {kLowA, kLowB}),
                     testkit::bankGroup("pole_high", 3, {kHighA, kHighB}),
                     testkit::bankGroup("top", 3, {kPoleLow, kPoleHigh})};
    const char* error = nullptr;
    bank = bank_fixture::Open(16, img, &error);
    ASSERT_NE(bank, nullptr) << error;
  }
  void TearDown() override {
    bank_fixture::End(bank);
    DribbleInstanceTest::TearDown();
  }
  Animation::SequenceBank* bank = nullptr;
};

TEST_F(DribbleTouchRollTest, TheRollFollowsTheBallDirectionAndBodyTravelOfTheClipThatPlays) {
  const Vec3 ball = {0.0f, 0.0f, 20.0f};
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  enum Kind { kCanned, kBranching, kPole };
  const struct {
    Kind kind;
    float rollHeading;  // turns
    int32_t turnBin;
    float endX, endZ;   // where the clip leaves the body
  } cases[] = {
      {kCanned, 0.0f, 0, 0.0f, 40.0f},     // a plain clip keeps the direction it was chosen for
      {kBranching, 0.25f, 2, 18.0f, 0.0f},  // the follow-on, 2 ticks in
      {kPole, 0.125f, 1, 15.0f, 15.0f},     // the high pole, 5 ticks in
  };
  for (const auto& c : cases) {
    Animation::InstanceRef touch;
    auto* run = static_cast<Animation::CannedSequence*>(bank->At(kRun));
    auto* top = static_cast<Animation::ContactPoleSequence*>(bank->At(kTop));
    DribbleTouchMove move{};
    move.clipEndSpeed = 5.0f;
    if (c.kind == kCanned) {
      ASSERT_TRUE(Animation::SEQ_makeInstance<Animation::CannedSequenceInstance>(&touch, run, 1.0f, 0.0f, false));
      touch->Start(origin, 0.0f);
      move.clip = run;
    } else if (c.kind == kBranching) {
      ASSERT_TRUE(Animation::SEQ_makeInstance<Animation::BranchingTouch>(&touch, run, bank, nullptr));
      auto* b = static_cast<Animation::BranchingTouch*>(touch.Get());
      b->SetWantedHeading(0.25f);
      b->Start(origin, 0.0f);
      b->Advance(12.0f);
      ASSERT_EQ(b->GetSequence(), bank->At(kRight));
      move.clip = run;
    } else {
      ASSERT_TRUE(Animation::SEQ_makeInstance<Animation::ContactPoleInstance>(&touch, top, 15.0f, 0.0f, 1.0f, 0.0f,
                                                                              false));
      touch->Start(origin, 0.0f);
      touch->Advance(5.0f);
      move.clip = bank->At(kPoleLow);
    }
    BALL_placeAt(&ball, false);
    auto d = Make(nullptr, 0.0f, 5.0f);
    d->touchInstance = touch;
    d->touchMove = &move;
    d->rollHeading = 0.0f;  // as chosen: the move's own direction, straight on
    d->turnBin = 0;
    d->ticksToContact = 0.0f;
    d->PlanTouchRoll();
    EXPECT_NEAR(d->rollHeading, c.rollHeading, 1e-6f) << c.kind;
    EXPECT_EQ(d->turnBin, c.turnBin) << c.kind;
    EXPECT_NEAR(d->bodyAtTouchEnd.x, c.endX, 1e-3f) << c.kind;
    EXPECT_NEAR(d->bodyAtTouchEnd.z, c.endZ, 1e-3f) << c.kind;
    // The ball goes off along the roll heading, snapped to the eighth it already lies on.
    const float dx = d->rollTarget.x - ball.x, dz = d->rollTarget.z - ball.z;
    EXPECT_GT(std::hypot(dx, dz), 10.0f) << c.kind;
    EXPECT_NEAR(Animation::SEQ_wrap(std::atan2(dx, dz) / 6.2831853f - c.rollHeading), 0.0f, 1e-4f) << c.kind;
    d->touchInstance.Reset();
  }
}

TEST_F(DribbleInstanceTest, KeeperInHisAreaJustGivenTheBallSearchesWithSkill90) {
  AiPlayer* keeper = TEAM_get(0)->goalkeeper;
  ASSERT_NE(keeper, nullptr);
  keeper->Entry()->SetMatchAttribute(7, 30);
  const Vec3 inArea = {0.0f, 0.0f, -AiPlayer::GetAttackDirSign(keeper) * (g_fieldGeometry.halfLength - 60.0f)};
  g_ballSim.gainTick = g_aiEngine.matchTick;
  auto d = Make(keeper, 0.0f, 3.0f);
  d->position = inArea;
  EXPECT_EQ(d->SearchSkill(), 90);
  float rate = 0.0f;
  EXPECT_EQ(DribbleInstance::SkillBandFlags(90, &rate), 0x400000u);
  EXPECT_FLOAT_EQ(rate, 1.01f);
  // Half-way through the 150 ticks he is half-way there; outside his area he plays his own skill.
  g_ballSim.gainTick = g_aiEngine.matchTick - 75;
  EXPECT_EQ(d->SearchSkill(), 60);
  d->position = {0.0f, 0.0f, 0.0f};
  EXPECT_EQ(d->SearchSkill(), 30);
  struct Band {
    int32_t skill;
    uint32_t flags;
    float rate;
  };
  const Band bands[] = {{100, 0x200000u, 1.05f}, {95, 0x200000u, 0.9f},   {94, 0x400000u, 1.05f},
                        {70, 0x1000000u, 0.975f}, {40, 0u, 0.99f},         {39, 0x800000u, 1.06825f}};
  for (const Band& b : bands) {
    EXPECT_EQ(DribbleInstance::SkillBandFlags(b.skill, &rate), b.flags) << b.skill;
    EXPECT_NEAR(rate, b.rate, 1e-4f) << b.skill;
  }
}

TEST_F(DribbleInstanceTest, BareTouchSnapsForAHumanAndClampsInTheSprint) {
  AiPlayer* p = Player(0, 5);
  HumanController pad{};
  p->controller = &pad;
  const Vec3 ball = {0.0f, 0.0f, 10.0f};
  BALL_placeAt(&ball, false);
  bool bare = false;
  auto d = Make(p, 0.06f, 6.0f);
  d->speedCategory = 1;
  d->ChooseTouch(Animation::SEQ_wrap(0.0f - d->heading), 0, 10.0f, false, &bare);
  EXPECT_TRUE(bare);
  EXPECT_FLOAT_EQ(d->rollHeading, 0.0f);
  auto s = Make(p, 0.06f, 6.0f);
  s->speedCategory = 2;
  s->ChooseTouch(Animation::SEQ_wrap(0.0f - s->heading), 0, 10.0f, false, &bare);
  EXPECT_TRUE(bare);
  EXPECT_NEAR(s->rollHeading, 0.06f - 1.0f / 36.0f, 1e-6f);
  // Too far from the ball for a bare touch.
  auto far = Make(p, 0.06f, 6.0f);
  far->ChooseTouch(0.0f, 0, 40.0f, false, &bare);
  EXPECT_FALSE(bare);
  p->controller = nullptr;
}

TEST_F(DribbleInstanceTest, GapThatNeverClosesGivesWindowAAtTick100WithTheBall99TicksAhead) {
  // The ball rolls away far ahead of a body that cannot catch it within the prediction.
  Kick({0.0f, 0.0f, 2000.0f}, {0.0f, 0.0f, 4.0f});
  auto d = Make(nullptr, 0.0f, 6.0f);
  d->wantedSpeed = 6.0f;
  d->PredictBallGap();
  EXPECT_FALSE(d->dirty);
  EXPECT_EQ(d->windowA.ticks, 100);
  Vec3 at99;
  BALL_getFuturePos(99, true, &at99);
  EXPECT_FLOAT_EQ(d->windowA.ball.z, at99.z);
  // A still body stops the prediction at once.
  auto still = Make(nullptr, 0.0f, 0.0f);
  still->wantedSpeed = 0.0f;
  still->PredictBallGap();
  EXPECT_EQ(still->windowA.ticks, 1);
}

// The ball, his own, rolls along -z at 1.7 from the origin; the carrier runs at 3 with it, 60 from it
// (held there: the ball's place stays put, only its travel counts). Behind it he keeps running along its
// line; in front of it he turns back for it and closes, rather than being held 60 in front of it.
TEST_F(DribbleInstanceTest, ACarrierWhoRanPastHisRollingBallTurnsBackForIt) {
  AiPlayer* p = Player(0, 5);
  p->actionState.state = ACTIONSTATE_DRIBBLE;
  const Vec3 ball{0.0f, 0.0f, 0.0f};
  BALL_placeAt(&ball, false);
  g_ballSim.ballFlags = 0;
  CARRIER_state(p)->touchSerial = g_ballSim.flightSerial;
  g_ballSim.velocity = {0.0f, 0.0f, -1.7f};
  g_ballSim.heading = 0.5f;
  ASSERT_TRUE(AiPlayer::OwnsBall(p));
  const struct {
    float z;        // where he starts on the ball's line
    bool turnsBack;
  } kCases[] = {{-60.0f, true}, {-40.0f, true}, {150.0f, false}, {-20.0f, false}};
  for (const auto& c : kCases) {
    auto d = Make(p, 0.5f, 3.0f);
    d->position = {0.0f, 0.0f, c.z};
    d->wantedSpeed = 3.0f;
    d->decisionCountdown = 1000;  // no touch is chosen: only the run steers
    for (int t = 0; t < 30; ++t) d->Advance(1.0f);
    const float dist = DRIBBLE_distXZ(d->position, ball);
    if (c.turnsBack) {
      EXPECT_LT(dist, 32.0f) << c.z;
    } else {
      EXPECT_LT(std::fabs(Animation::SEQ_wrap(d->heading - 0.5f)), 1e-3f) << c.z;  // along the ball's line
    }
  }
  CARRIER_state(p)->touchSerial = 0;
  p->actionState.state = ACTIONSTATE_PLAY;
}

// A touch on a ball in the air (a dropping pass he runs onto) drives it down onto its roll, 96 ahead
// in 16 ticks here. Lobbed there instead, a ball that stays with him is lobbed again at each touch and
// floats along at head height for as long as he keeps touching it.
TEST_F(DribbleInstanceTest, ATouchOnABallInTheAirCushionsItDownOntoTheRoll) {
  AiPlayer* p = Player(0, 5);
  p->actionState.state = ACTIONSTATE_DRIBBLE;
  Animation::CannedSequence clip;
  Animation::SequenceEvent contact{};
  contact.type = 27;
  contact.tick = 16;
  contact.v[1] = 113;
  auto d = Make(p, 0.0f, 7.0f);
  d->customTouch.clip = &clip;
  d->customTouch.move.contactEvent = &contact;
  d->speedCategory = 1;
  Kick({0.0f, 30.0f, 20.0f}, {0.0f, 0.0f, 7.0f});
  g_ballSim.velocity = {0.0f, 0.0f, 7.0f};
  g_ballSim.ballFlags = 0;
  const auto touch = [&] {
    CARRIER_state(p)->touchSerial = g_ballSim.flightSerial;
    ASSERT_TRUE(AiPlayer::OwnsBall(p));
    const int32_t serial = g_ballSim.flightSerial;
    d->touchMove = &d->customTouch;
    d->rollHeading = 0.0f;
    d->decisionCountdown = 1000;
    d->ticksToContact = 1.0f;
    d->Advance(1.0f);
    ASSERT_NE(g_ballSim.flightSerial, serial);
  };
  touch();
  EXPECT_EQ(d->rollTicks, 16);
  EXPECT_FLOAT_EQ(g_ballSim.velocity.y, -1.0f);
  Vec3 at{};
  BALL_getFuturePos(d->rollTicks, true, &at);
  EXPECT_LT(at.y, 8.0f) << "still up at the end of the roll";
  // Touched again at each tick, as he is while the ball stays within his reach.
  for (int t = 0; t < 30 && g_ballSim.livePos.y > 8.0f; ++t) {
    Ticks(1);
    touch();
  }
  EXPECT_LE(g_ballSim.livePos.y, 8.0f) << "still floating after 30 touches";
  CARRIER_state(p)->touchSerial = 0;
  p->actionState.state = ACTIONSTATE_PLAY;
}

// At a contact the touch is heard on the flight the ball came in on, before his kick starts the next
// one; neither side waits on a receiver of that pass any longer; and the ball is his when the kick it
// came from asks for it (kick kind bit 0x2).
TEST_F(DribbleInstanceTest, AContactHearsTheTouchOnTheIncomingFlightAndClearsBothReceivers) {
  AiPlayer* p = Player(0, 5);
  p->actionState.state = ACTIONSTATE_DRIBBLE;
  const struct {
    int32_t kickKind;
    bool given;
  } cases[] = {{0x2, true}, {0x6, true}, {0x4, false}, {0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kickKind);
    Kick({0.0f, 0.0f, 20.0f}, {0.0f, 0.0f, 3.0f});
    g_ballSim.ballFlags = 0;
    g_ballSim.holder = nullptr;
    g_ballSim.kickKind = c.kickKind;
    CARRIER_state(p)->touchSerial = g_ballSim.flightSerial;
    ASSERT_TRUE(AiPlayer::OwnsBall(p));
    g_trapSides[0].nextReceiver = 3;
    g_trapSides[1].nextReceiver = 7;
    g_touchEventSerial = -1;
    const int32_t incoming = g_ballSim.flightSerial;
    auto d = Make(p, 0.0f, 5.0f);
    d->decisionCountdown = 1000;
    d->ticksToContact = 1.0f;
    d->Advance(1.0f);
    ASSERT_NE(g_ballSim.flightSerial, incoming) << "no touch was taken";
    EXPECT_EQ(g_touchEventSerial, incoming);
    EXPECT_EQ(g_trapSides[0].nextReceiver, -1);
    EXPECT_EQ(g_trapSides[1].nextReceiver, -1);
    EXPECT_EQ(g_ballSim.holder == p, c.given);
  }
  CARRIER_state(p)->touchSerial = 0;
  p->actionState.state = ACTIONSTATE_PLAY;
}

TEST_F(DribbleInstanceTest, DistanceOverTicksBeforeAndAfterReachingTheSpeed) {
  auto d = Make(nullptr, 0.0f, 2.0f);
  float dist = 0.0f, v = 0.0f;
  d->DistanceOverTicks(5.0f, 6.0f, &dist, &v);  // reaches 6 after 10 ticks at 0.4
  EXPECT_FLOAT_EQ(dist, 5.0f * (2.0f + 0.4f * 5.0f / 2.0f));
  EXPECT_FLOAT_EQ(v, 4.0f);
  d->DistanceOverTicks(20.0f, 6.0f, &dist, &v);
  EXPECT_FLOAT_EQ(dist, 10.0f * 4.0f + 10.0f * 6.0f);
  EXPECT_FLOAT_EQ(v, 6.0f);
}

}  // namespace
