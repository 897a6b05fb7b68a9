// The marking instance's interception clips: the search over a table (on a small bank of its own, with the
// ball rolled across the defender's way), and in the sample's generated bank a search that finds a step
// onto a ball knocked past the defender and plays it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

#include "ai/actions/moves/sequence_data.h"
#include "ai/actions/moves/turn_moves.h"
#include "ai/actions/tests/two_teams_fixture.h"
#include "ai/defence/chase.h"
#include "ai/defence/interface.h"
#include "ai/defence/marking_instance.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "animation/sequence_instance.h"
#include "animation/tests/bank_fixture.h"
#include "match/ball/ball.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"
#include "testkit/sequence_bank_writer.h"

namespace {

constexpr float kTurn = 6.28318530718f;

class Interception : public TwoTeams {
 protected:
  void SetUp() override {
    TwoTeams::SetUp();
    Put(me, ACTIONSTATE_BLOCK);
    g_ballSim.gravity = -0.2f;
    g_ballSim.rollingCoeff = 1.0f;
  }
  void TearDown() override {
    MARKING_freeDataSets();
    Animation::g_globalSequenceBank = nullptr;
    TwoTeams::TearDown();
  }
  // The ball rolling on the ground from `from` along heading at speed, nobody holding it.
  static void Roll(Vec3 from, float heading, float speed) {
    g_ballSim.holder = nullptr;
    g_ballSim.livePos = from;
    BALL_placeAt(&g_ballSim.livePos, false);
    const Vec3 v{speed * std::sin(heading * kTurn), 0.0f, speed * std::cos(heading * kTurn)};
    g_ballSim.velocity = v;
    BALL_startFlight(&g_ballSim.ring, v.x, v.y, v.z, 0.0f, 0.0f, 60, BALL_NO_HEADING);
    g_ballSim.velocity = v;
  }
};

// Two steps of the first table's cell and two lunges of the second's, each running straight on at 3 a
// tick from its start speed 6 and meeting the ball at tick 10 (30 travelled), placed from the clip's start:
// the step 60 straight ahead, the other step at (30, 40), the lunges 40 (too short a reach for the second
// table) and 90 straight ahead.
class InterceptionTable : public Interception {
 protected:
  void SetUp() override {
    Interception::SetUp();
    testkit::BankImage img;
    const struct {
      const char* name;
      uint16_t column;
      uint32_t flags;
      float speed, direction;
      uint32_t reach;
    } clips[] = {
        {"STEP_AHEAD", 29, 2, 6.0f, 0.0f, 60},  {"STEP_ASIDE", 29, 2, 6.0f, 0.102416f, 50},
        {"LUNGE_SHORT", 1, 8, 6.0f, 0.0f, 40}, {"LUNGE_AHEAD", 1, 8, 6.0f, 0.0f, 90},
    };
    for (const auto& c : clips) {
      testkit::BankSequence s = testkit::bankClip(c.name, 20, 0.0f, 60.0f);
      s.category = c.column;
      s.flags = c.flags;
      s.motionIndex = 1;
      s.events.push_back(testkit::bankIntEvent(27, 10, {testkit::bankFloatBits(c.direction), c.reach, 6}));
      img.sequences.push_back(s);
    }
    // Bank order is by category: the second table's cell (1) before the first's (29).
    std::stable_sort(img.sequences.begin(), img.sequences.end(),
                     [](const auto& a, const auto& b) { return a.category < b.category; });
    img.motions = {testkit::BankMotion{}, testkit::bankMoveStart(6.0f, 0.0f, 0.0f)};
    const char* error = nullptr;
    bank = bank_fixture::Open(16, img, &error);
    ASSERT_NE(bank, nullptr) << (error ? error : "");
    Animation::g_globalSequenceBank = bank;
    MARKING_buildDataSets();
  }
  void TearDown() override {
    Interception::TearDown();
    bank_fixture::End(bank);
  }
  // The defender at the origin facing +z running at speed, for the table's rules.
  static InterceptionQuery Query(float speed, bool second) {
    InterceptionQuery q{};
    q.root = {0.0f, 0.0f, 0.0f};
    q.facing = 0.0f;
    q.speed = speed;
    q.speedTolerance = second ? 2.0f : 1.0f;
    q.changeTolerance = second ? 0.125f : 0.5f;
    q.nearOnly = second;
    return q;
  }
  // A ball rolling along +x at 6 a tick through (0, z) at tick `at`.
  static void CrossAt(float z, float at) { Roll({-6.0f * at, 0.0f, z}, 0.25f, 6.0f); }
  static const char* NameOf(const Animation::Sequence* s) {
    for (const char* n : {"STEP_AHEAD", "STEP_ASIDE", "LUNGE_SHORT", "LUNGE_AHEAD"})
      if (Animation::g_globalSequenceBank->FindByName(n) == s) return n;
    return "?";
  }
  Animation::SequenceBank* bank = nullptr;
};

TEST_F(InterceptionTable, TheStepWhoseContactTheBallPassesAtItsTickWins) {
  ASSERT_NE(MARKING_dataSet(0), nullptr);
  ASSERT_EQ(MARKING_dataSet(0)->count, 2);
  const struct {
    float z, at, speed;
    bool second;
    const char* winner;  // null: none qualifies
    float error;
  } cases[] = {
      {60.0f, 10.0f, 6.0f, false, "STEP_AHEAD", 0.0f},   // through the contact at its tick
      {60.0f, 13.0f, 6.5f, false, "STEP_AHEAD", 3.0f},   // three ticks late, within the window
      {60.0f, 18.0f, 6.0f, false, nullptr, 0.0f},        // eight late: 24 off the contact at the window's end
      {60.0f, 10.0f, 7.5f, false, nullptr, 0.0f},        // running 1.5 faster than the steps start
      {40.0f, 5.0f, 6.0f, false, "STEP_ASIDE", 0.0f},    // through (30, 40) at tick 10
      {90.0f, 10.0f, 7.5f, true, "LUNGE_AHEAD", 0.0f},   // the second table allows 2.0 off the speed
      {40.0f, 10.0f, 6.0f, true, nullptr, 0.0f},         // the short lunge meets it, but under 48 away
  };
  for (const auto& c : cases) {
    CrossAt(c.z, c.at);
    InterceptionChoice choice{};
    const bool found = MARKING_searchInterception(MARKING_dataSet(c.second ? 1 : 0), Query(c.speed, c.second), &choice);
    SCOPED_TRACE(testing::Message() << "ball through z " << c.z << " at tick " << c.at << ", speed " << c.speed);
    ASSERT_EQ(found, c.winner != nullptr) << (found ? NameOf(choice.clip) : "");
    if (!found) continue;
    EXPECT_STREQ(NameOf(choice.clip), c.winner);
    EXPECT_EQ(choice.contactTick, 10);
    EXPECT_NEAR(choice.timingError, c.error, 0.05f);
  }
}

TEST_F(InterceptionTable, TheSecondTableTurnsAnEighthAtMost) {
  // Behind him: the lunge would need half a turn.
  CrossAt(-90.0f, 10.0f);
  InterceptionQuery q = Query(6.0f, true);
  InterceptionChoice choice{};
  EXPECT_FALSE(MARKING_searchInterception(MARKING_dataSet(1), q, &choice));
  q.facing = 0.5f;  // turned round, straight ahead
  ASSERT_TRUE(MARKING_searchInterception(MARKING_dataSet(1), q, &choice));
  EXPECT_STREQ(NameOf(choice.clip), "LUNGE_AHEAD");
  // No table, no clip.
  EXPECT_FALSE(MARKING_searchInterception(nullptr, q, &choice));
}

TEST_F(Interception, AMarkerReadsABallHeldAtTheFeetAsMovingWithItsHolder) {
  // The carrier runs at 6 straight at the marker's goal. With the ball held at his feet (put there afresh
  // every tick, so it has no velocity of its own) the marker's target moves with him; a ball he has
  // knocked on ahead rolls at its own pace, 8.
  AiPlayer* carrier = TEAM_getPlayer(1, 9);
  const struct {
    bool atFeet;
    float wantZ;
  } cases[] = {{true, -6.0f}, {false, -8.0f}};
  for (const auto& c : cases) {
    carrier->actor->position = {0.0f, 0.0f, 300.0f};
    carrier->actor->heading = 0.5f;
    carrier->actor->velocity = {0.0f, 0.0f, -6.0f};
    me->actor->position = {40.0f, 0.0f, 0.0f};
    const Vec3 feet{0.0f, 0.0f, 282.0f};
    if (c.atFeet) {
      g_ballSim.livePos = feet;
      BALL_placeAt(&g_ballSim.livePos, true);
    } else {
      Roll(feet, 0.5f, 8.0f);
    }
    g_ballSim.holder = g_ballSim.lastToucher = carrier;
    g_ballSim.touchKind = 0;  // his own touch: the ball, not the man, is the target
    MarkingInstance m(me, 0.0f, 0.0f, 0.0f, 0);
    const float root[3] = {40.0f, 0.0f, 0.0f};
    m.Start(root, 0.0f);
    m.SetPace(carrier, 220.0f, 3.0f, 3.0f, false);
    m.Advance(1.0f);
    EXPECT_NEAR(m.TargetVelocity().x, 0.0f, 0.01f) << c.atFeet;
    EXPECT_NEAR(m.TargetVelocity().z, c.wantZ, 0.01f) << c.atFeet;
  }
}

// The sample's generated bank, with its interception tables built as the match builds them.
#ifdef ZEVO_SAMPLE_ROOT
class SampleInterception : public Interception {
 protected:
  void SetUp() override {
    Interception::SetUp();
    std::ifstream in(ZEVO_SAMPLE_ROOT "/data/cmn/be/animlist.bin", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    bank_fixture::Begin(64);
    const char* error = nullptr;
    bank = Animation::SequenceBank::LoadFromImage(bytes.data(), bytes.size(), nullptr, &error);
    ASSERT_NE(bank, nullptr) << (error != nullptr ? error : "");
    Animation::g_globalSequenceBank = bank;
    TURN_initMoveGroups();
    PRESS_resetInputs();
    MARKING_buildDataSets();
  }
  void TearDown() override {
    for (TurnMoveRecord& r : g_turnMoveRecords) r = TurnMoveRecord{};
    Interception::TearDown();
    bank_fixture::End(bank);
  }
  // The ball at rest at `at`, nobody's, his side not in possession; its flight is none of the marked
  // man's touches: a free ball, so the marker marks the man, not the ball.
  void FreeBallAt(Vec3 at, AiPlayer* mark) {
    me->team->possessionState = 0;
    g_ballSim.livePos = at;
    BALL_placeAt(&g_ballSim.livePos, false);
    g_ballSim.velocity = {0.0f, 0.0f, 0.0f};
    g_ballSim.holder = g_ballSim.lastToucher = nullptr;
    g_ballSim.touchKind = 1;
    g_ballSim.flightSerial = 7;
    mark->contact.lastTouchSerial = 3;
  }
  std::vector<uint8_t> bytes;
  Animation::SequenceBank* bank = nullptr;
};

TEST_F(SampleInterception, BothSearchedTablesHoldClipsThatMeetTheBall) {
  for (int32_t table = 0; table < 2; ++table) {
    const SequenceDataSet* set = MARKING_dataSet(table);
    ASSERT_NE(set, nullptr) << table;
    EXPECT_GE(set->count, 20) << table;
    for (int32_t i = 0; i < set->count; ++i) EXPECT_NE(set->GetEntry(i)->sequence->FindEvent(27), nullptr);
  }
}

TEST_F(SampleInterception, ADefenderRunningWithTheCarrierStepsOntoTheBallHeKnocksPast) {
  // The defender runs up the pitch at 6 beside the carrier, who is 40 behind him and has knocked the ball
  // past him: it rolls on at 5, 10 to his left and 30 ahead.
  AiPlayer* carrier = TEAM_getPlayer(1, 9);
  carrier->actor->position = {0.0f, 0.0f, -40.0f};
  carrier->actor->heading = 0.0f;
  carrier->actor->velocity = {0.0f, 0.0f, 6.0f};
  me->actor->velocity = {0.0f, 0.0f, 6.0f};
  Roll({10.0f, 0.0f, 30.0f}, 0.0f, 5.0f);
  g_ballSim.holder = g_ballSim.lastToucher = carrier;

  MarkingInstance m(me, 0.0f, 6.0f, 0.0f, 0);
  const float root[3] = {0.0f, 0.0f, 0.0f};
  m.Start(root, 0.0f);
  m.SetPace(carrier, 220.0f, 3.0f, 3.0f, false);
  // A reaction to the carrier's move has run its hold when his touch is announced: a chance to
  // intercept, looked for in the first table next step.
  ASSERT_TRUE(m.ScheduleReaction(0, 0.0f, true));
  m.SetReactionHold(0);
  m.OnBallEvent(3, Vec3{10.0f, 0.0f, 45.0f});
  ASSERT_EQ(m.InterceptionClip(), nullptr);
  m.Advance(1.0f);
  const Animation::Sequence* clip = m.InterceptionClip();
  ASSERT_NE(clip, nullptr) << "no step of the first table meets the ball";
  EXPECT_EQ(clip->category, 29);
  EXPECT_NE(clip->flags & 2u, 0u);
  EXPECT_FALSE(m.IsFree());

  // The clip meets the ball: its contact, placed from where he stood facing +z, lies on the ball's way at
  // the contact tick.
  const Animation::SequenceEvent* contact = clip->FindEvent(27);
  ASSERT_NE(contact, nullptr);
  Vec3 meets{}, ballThen = g_ballSim.livePos;
  const Vec3 start{0.0f, 0.0f, 0.0f};
  MATH_pointAtHeading(&start, static_cast<float>(contact->ContactX()), contact->Float(0), &meets);
  BALL_getFuturePos(contact->tick, true, &ballThen);
  EXPECT_LT(std::hypot(meets.x - ballThen.x, meets.z - ballThen.z), 16.0f);

  // Played out, the root runs on with the clip and the instance goes back to marking once it ends.
  for (int32_t t = 0; t < 60 && m.InterceptionClip() != nullptr; ++t) {
    ++g_aiEngine.matchTick;
    m.Advance(1.0f);
  }
  EXPECT_EQ(m.InterceptionClip(), nullptr) << "the clip never ended";
  EXPECT_GT(m.GetRootState()[2], 60.0f) << "the root did not run on with the clip";
}

TEST_F(SampleInterception, AHumanTurningHisStickRoundTurnsThroughTheRunSteeringsTurnClip) {
  // He marks by the stick (no press button) far from the ball, running up the pitch at 6 on the stick;
  // then he pulls the stick round to run back.
  HumanController pad{};
  me->controller = &pad;
  me->phaseMoveGroup = bank->FindByName("PHASE_MOVEGROUP")->index;  // his own run
  me->team->possessionState = POSSESSION_THEIRS;
  AiPlayer* carrier = TEAM_getPlayer(1, 9);
  carrier->actor->position = {0.0f, 0.0f, 1500.0f};
  Roll({0.0f, 0.0f, 1520.0f}, 0.5f, 0.0f);
  g_ballSim.holder = g_ballSim.lastToucher = carrier;
  MarkingInstance m(me, 0.0f, 6.0f, 0.0f, 0);
  const float root[3] = {0.0f, 0.0f, 0.0f};
  m.Start(root, 0.0f);
  auto step = [&](float stick) {
    ++g_aiEngine.matchTick;
    pad.forcedDir = stick;
    pad.forcedDirTick = g_aiEngine.matchTick + 1;
    m.SetPace(carrier, 220.0f, 3.0f, 3.0f, false);
    m.Advance(1.0f);
  };
  for (int32_t t = 0; t < 10; ++t) step(0.0f);
  ASSERT_FALSE(m.AutoMode());
  EXPECT_EQ(m.PendingClip(), nullptr) << "no turn while the stick points along his run";
  const Animation::Sequence* turn = nullptr;
  for (int32_t t = 0; t < 5 && turn == nullptr; ++t) {
    step(0.5f);
    turn = m.PendingClip();
  }
  me->controller = nullptr;
  ASSERT_NE(turn, nullptr) << "no turn clip";
  // A member (or a member's variant) of the jogging forward turns.
  const Animation::Sequence* group = bank->FindByName("7SP_FWD_TURN");
  ASSERT_NE(group, nullptr);
  bool member = false;
  for (int32_t i = 0; i < static_cast<const Animation::SequenceGroup*>(group)->memberCount; ++i) {
    const Animation::Sequence* s = static_cast<const Animation::SequenceGroup*>(group)->members[i];
    member = member || s == turn || s->GetFirstVariant() == turn->GetFirstVariant();
  }
  EXPECT_TRUE(member);
}

TEST_F(SampleInterception, AComputerMarkerHeadsForTheInterceptionOfHisMarkNotAlongHisPursuit) {
  // A loose ball far up the pitch; the marked attacker, 400 ahead of the defender, walks across at 2.5.
  // The defender, slow, steers for where he meets the attacker's run; his pursuit and the attacker's
  // velocity add up to his speed only, and point well to the side of that.
  AiPlayer* mark = TEAM_getPlayer(1, 9);
  mark->actor->position = {0.0f, 0.0f, 400.0f};
  mark->actor->heading = 0.25f;
  mark->actor->velocity = {2.5f, 0.0f, 0.0f};
  me->actor->position = {0.0f, 0.0f, 0.0f};
  me->actor->velocity = {0.0f, 0.0f, 0.0f};
  FreeBallAt({0.0f, 0.0f, 1200.0f}, mark);

  MarkingInstance m(me, 0.0f, 0.0f, 0.0f, 0);
  const float root[3] = {0.0f, 0.0f, 0.0f};
  m.Start(root, 0.0f);
  m.SetPace(mark, 220.0f, 3.0f, 3.0f, false);
  m.Advance(1.0f);
  ASSERT_LE(m.Speed(), 6.5f);

  // His target is the side point in front of the attacker (48 on toward the ball), run on 8 ticks.
  const Vec3 predicted{8.0f * 2.5f, 0.0f, 448.0f};
  const Vec3 velocity{2.5f, 0.0f, 0.0f};
  Vec3 meet{};
  float tick = 0.0f;
  CHASE_interceptRunner(me, &predicted, &velocity, 5.0f, &meet, &tick);
  const float toMeet = std::atan2(meet.x, meet.z) / kTurn;
  const float alongPursuit = std::atan2(2.5f, 3.0f) / kTurn;
  ASSERT_GT(std::fabs(alongPursuit - toMeet), 0.02f) << "the fixture does not tell the two apart";
  EXPECT_NEAR(m.WantedHeading(), toMeet, 0.005f);
}

TEST_F(SampleInterception, AtForcedPaceAComputerMarkerKeepsGoalSideOfAManRunningAwayFromHisGoal) {
  // In his own half, 300 to the side and 400 behind the man he marks, who runs up the pitch at 4 with a
  // free ball far ahead: where he meets that run lies farther from his goal than the man. Slow and at
  // his own pace he runs for the meeting point; at forced pace, with no stick, he makes for the guard
  // point 220 goal side of the man instead.
  AiPlayer* mark = TEAM_getPlayer(1, 9);
  const Vec3 start{-300.0f, 0.0f, -600.0f};
  FreeBallAt({0.0f, 0.0f, 1200.0f}, mark);
  const struct {
    bool forced;
    bool toGuard;
  } cases[] = {{false, false}, {true, true}};
  for (const auto& c : cases) {
    mark->actor->position = {0.0f, 0.0f, -200.0f};
    mark->actor->heading = 0.0f;
    mark->actor->velocity = {0.0f, 0.0f, 4.0f};
    me->actor->position = start;
    me->actor->velocity = {0.0f, 0.0f, 0.0f};
    MarkingInstance m(me, 0.0f, 0.0f, 0.0f, 0);
    const float root[3] = {start.x, start.y, start.z};
    m.Start(root, 0.0f);
    m.SetPace(mark, 220.0f, 3.0f, 3.0f, c.forced);
    m.Advance(1.0f);
    // His target is the side point beside the man (48 to the defender's side), run on 8 ticks.
    const Vec3 predicted{-48.0f, 0.0f, -200.0f + 8.0f * 4.0f};
    const Vec3 velocity{0.0f, 0.0f, 4.0f};
    Vec3 meet{};
    float tick = 0.0f;
    CHASE_interceptRunner(me, &predicted, &velocity, c.forced ? 7.5f : 5.0f, &meet, &tick);
    ASSERT_GT(meet.z, -200.0f) << "the meeting point must lie beyond the man";
    const float toMeet = std::atan2(meet.x - start.x, meet.z - start.z) / kTurn;
    const float toGuard = std::atan2(0.0f - start.x, -420.0f - start.z) / kTurn;
    ASSERT_GT(std::fabs(toGuard - toMeet), 0.02f) << "the fixture does not tell the two apart";
    EXPECT_NEAR(m.WantedHeading(), c.toGuard ? toGuard : toMeet, 0.005f) << c.forced;
  }
}

TEST_F(SampleInterception, AMarkerAtForcedPaceOutrunsADribbleInTheCloseMarkingGroup) {
  // The carrier dribbles straight away from him at the dribble group's top speed, 200 ahead: close
  // enough for the close-marking group. Held in his reaction at forced pace he wants 8.0; the group must
  // let him past 6.5 (the pace his goal-side steering starts from) and past the dribble, or a marker never
  // closes on a carrier who runs straight at goal.
  const Animation::Sequence* dribble = bank->FindByName("DRIBBLE_MOVEGROUP_05");
  ASSERT_NE(dribble, nullptr);
  const float dribbleTop =
      static_cast<Animation::MoveGroupSequence*>(const_cast<Animation::Sequence*>(dribble))->GetMaxSpeed(0.0f);
  // The match's close-marking group, of this bank; put back afterwards for the other tests.
  struct Restore {
    SharedMoveGroups saved = g_moveGroups;
    ~Restore() { g_moveGroups = saved; }
  } restore;
  g_moveGroups.marking[0] = bank->FindByName("PHASE_MARKING_05")->index;
  me->team->possessionState = POSSESSION_THEIRS;
  AiPlayer* carrier = TEAM_getPlayer(1, 9);
  carrier->actor->heading = 0.0f;
  carrier->actor->velocity = {0.0f, 0.0f, dribbleTop};
  MarkingInstance m(me, 0.0f, 6.0f, 0.0f, 0);
  const float root[3] = {0.0f, 0.0f, 0.0f};
  m.Start(root, 0.0f);
  float top = 0.0f;
  for (int32_t t = 0; t < 60; ++t) {
    ++g_aiEngine.matchTick;
    const float z = m.GetRootState()[2] + 200.0f;
    carrier->actor->position = {0.0f, 0.0f, z};
    Roll({0.0f, 0.0f, z + 20.0f}, 0.0f, dribbleTop);
    g_ballSim.holder = g_ballSim.lastToucher = carrier;
    me->actor->position = {m.GetRootState()[0], 0.0f, m.GetRootState()[2]};
    m.SetPace(carrier, 220.0f, 7.0f, 7.0f, true);
    m.SetReactionHold(10);
    m.Advance(1.0f);
    ASSERT_EQ(m.WantedSpeed(), 8.0f);
    top = std::max(top, m.Speed());
  }
  ASSERT_EQ(m.GetSequence(), bank->FindByName("PHASE_MARKING_05")) << "not the close-marking group";
  EXPECT_GT(top, 6.5f);
  EXPECT_GT(top, dribbleTop);
}

TEST_F(SampleInterception, TheGoalSideAngleNarrowsFromItsInnerDistanceToTheGuardDistance) {
  // The man stands still with the ball far up the pitch, so his guard heading points straight at the
  // defender's goal; the defender stands 0.085 turn off it. Inside the guard distance (220) the
  // marking angle falls from 0.125 at 32 to 0.0694 at 220: at 200 it is 0.0753 (goal side with the
  // 1/72 margin kept while set); beyond 220 it is 0.0694 (not goal side).
  AiPlayer* mark = TEAM_getPlayer(1, 9);
  g_ballSim.livePos = {0.0f, 0.0f, 1000.0f};
  BALL_placeAt(&g_ballSim.livePos, false);
  g_ballSim.velocity = {0.0f, 0.0f, 0.0f};
  g_ballSim.holder = g_ballSim.lastToucher = nullptr;
  me->team->possessionState = 0;
  const struct {
    float distance;
    bool goalSide;
  } cases[] = {{200.0f, true}, {240.0f, false}};
  for (const auto& c : cases) {
    mark->actor->position = {0.0f, 0.0f, -1000.0f};
    mark->actor->velocity = {0.0f, 0.0f, 0.0f};
    const float off = (0.5f + 0.085f) * kTurn;
    const Vec3 at{c.distance * std::sin(off), 0.0f, -1000.0f + c.distance * std::cos(off)};
    me->actor->position = at;
    MarkingInstance m(me, 0.0f, 0.0f, 0.0f, 0);
    const float root[3] = {at.x, at.y, at.z};
    m.Start(root, 0.5f);
    m.SetPace(mark, 220.0f, 3.0f, 3.0f, false);
    m.Advance(0.0f);
    EXPECT_EQ(m.SideFlagA(), c.goalSide) << c.distance;
  }
}
#endif

}  // namespace
