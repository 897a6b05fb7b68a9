// The throw-in against the sample's generated clips and the kick solver's flight tables: the ring
// search's throw types and candidates, the kick log, the throw's length and height, the planned
// receiver's odds, and the routine's events and waits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "ai/actions/tests/two_teams_fixture.h"
#include "ai/kicks/interface.h"
#include "ai/kicks/setpieces/throwin.h"
#include "animation/match_actor.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "match/ball/ball.h"
#include "match/core/event_bus.h"
#include "match/core/geometry.h"
#include "match/players/controllers.h"
#include "match/setpieces/restart.h"
#include "match/squads/formation.h"
#include "match/tests/ball_fixture.h"

#ifdef ZEVO_SAMPLE_ROOT
namespace {

constexpr float kThrowHalfWidth = 1728.0f;
constexpr float kThrowHalfLength = 2640.0f;

class ThrowIn : public TwoTeams {
 protected:
  void SetUp() override {
    TwoTeams::SetUp();
    balltest::SetBallTunables(keys);
    keys.Set("REBUILD_BALL_TABLES", 1);
    keys.SetFloat("MAX_BALL_VELOCITY_XZ", 32.0f);
    keys.SetFloat("MAX_BALL_VELOCITY_Y", 20.0f);
    keys.Set("THROUGHPASS_LEADING_DIST_LV0", 6);
    keys.Set("THROUGHPASS_LEADING_DIST_LV1", 12);
    keys.Set("THROUGHPASS_LEADING_DIST_LV2", 18);
    keys.SetFloat("THROW_IN_SHORT", 15.0f);
    keys.Set("MED_THROW_IN_DELAY", 12);
    ASSERT_TRUE(BALL_calculateTables());
    std::ifstream in(ZEVO_SAMPLE_ROOT "/data/cmn/be/animlist.bin", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const char* error = nullptr;
    bank = Animation::SequenceBank::LoadFromImage(bytes.data(), bytes.size(), nullptr, &error);
    ASSERT_NE(bank, nullptr) << (error != nullptr ? error : "");
    previous = Animation::g_globalSequenceBank;
    Animation::g_globalSequenceBank = bank;
    THROWIN_reset();
    balltest::Fired().clear();
    for (MatchEventId id : {MEV_THROW_IN_SETUP, MEV_THROW_IN_READY, MEV_RESTART_TAKEN, MEV_THROW_IN_TAKEN})
      MATCHEVENT_register(id, 4, [](int32_t which, void*) { balltest::Fired().push_back({which, {}}); });
    for (int32_t t = 0; t < 2; ++t)
      for (int32_t i = 0; i < TEAM_PLAYERS; ++i) Stand(TEAM_getPlayer(t, i), -1500.0f + 300.0f * i, t == 0 ? -2000.0f : 2000.0f);
  }
  void TearDown() override {
    for (int32_t t = 0; t < 2; ++t)
      for (int32_t i = 0; i < TEAM_PLAYERS; ++i) TEAM_getPlayer(t, i)->controller = nullptr;
    MATCHEVENT_clearAll();
    Animation::g_globalSequenceBank = previous;
    if (bank != nullptr) Animation::SequenceBank::Delete(bank);
    TwoTeams::TearDown();
  }
  static void Stand(AiPlayer* p, float x, float z, float heading = 0.0f) {
    p->actor->position = {x, 0.0f, z};
    p->actor->heading = heading;
    p->actor->velocity = {};
    p->actor->moveTarget = p->actor->position;
  }

  // A throw-in for team 0 (attacking +z) from the touch line at x = -1728 and the given z, with the
  // formation's receivers and markers laid out near it.
  AiPlayer* StartThrowIn(float z) {
    g_aiEngine.gameState = AI_GS_THROWIN;
    g_aiEngine.restartState = AI_GS_THROWIN;
    g_aiEngine.restartTeam = 0;
    g_aiEngine.restartSpot = {-kThrowHalfWidth, 0.0f, z};
    g_ballSim.outPoint = g_aiEngine.restartSpot;
    g_ballSim.livePos = g_aiEngine.restartSpot;
    for (int32_t i = 5; i <= 8; ++i) Stand(TEAM_getPlayer(0, i), -1500.0f + 60.0f * (i - 5), z + 150.0f * (i - 6));
    for (int32_t i = 5; i <= 7; ++i) Stand(TEAM_getPlayer(1, i), -1300.0f, z + 200.0f * (i - 6));
    FormationBE::Clear();
    FormationBE::SetupForRestart(AI_GS_THROWIN);
    AiPlayer* t = TEAM_get(0)->throwInTaker;
    EXPECT_NE(t, nullptr);
    if (t == nullptr) return nullptr;
    t->actionState = PlayerActionState{ACTIONSTATE_PLAY, ACTIONSTATE_THROW_IN, 0, 0, g_aiEngine.matchTick, 0, 0};
    std::memset(t->scratch, 0, sizeof t->scratch);
    return t;
  }
  static int32_t Step(AiPlayer* t) {
    THROWIN_Update(t);
    ++t->actionState.ticksInState;
    ++g_aiEngine.matchTick;
    return t->actionState.state == ACTIONSTATE_THROW_IN ? t->actionState.phase : -1;
  }
  // Steps until the phase is reached (or the state left); false after the limit.
  static bool StepTo(AiPlayer* t, int32_t phase, int32_t limit = 2000) {
    for (int32_t i = 0; i < limit; ++i)
      if (Step(t) >= phase || t->actionState.state != ACTIONSTATE_THROW_IN) return true;
    return false;
  }
  static std::vector<int32_t> FiredIds() {
    std::vector<int32_t> ids;
    for (const balltest::FiredEvent& e : balltest::Fired()) ids.push_back(e.id);
    return ids;
  }

  matchtest::ScopedTunables keys{};
  std::vector<uint8_t> bytes;
  Animation::SequenceBank* bank = nullptr;
  Animation::SequenceBank* previous = nullptr;
};

// ---------------------------------------------------------------------------------------------------
// The sample's clips

TEST_F(ThrowIn, TheSampleHoldsThePosedPoleAndTheReleasedThrows) {
  const Animation::Sequence* pose = bank->FindByName(THROWIN_HOLD_CLIP);
  ASSERT_NE(pose, nullptr);
  ASSERT_EQ(pose->GetKind(), 3);
  const auto* posed = static_cast<const Animation::ContactPoleSequence*>(pose);
  ASSERT_NE(posed->FindPole(5.0f, 0.0f, nullptr), nullptr);
  EXPECT_FLOAT_EQ(posed->GetMinPole(), 0.0f);
  EXPECT_FLOAT_EQ(posed->GetMaxPole(), 10.0f);
  for (const char* name : {THROWIN_SHORT_CLIP, THROWIN_MEDIUM_CLIP}) {
    const Animation::Sequence* s = bank->FindByName(name);
    ASSERT_NE(s, nullptr) << name;
    const Animation::SequenceEvent* release = s->FindEvent(12);
    ASSERT_NE(release, nullptr) << name;
    EXPECT_GT(release->tick, 0) << name;
    EXPECT_LT(release->tick, Animation::SEQ_getEndTime(s)) << name;
  }
}

// ---------------------------------------------------------------------------------------------------
// The ring search

TEST_F(ThrowIn, AReceiverNearerThan480AlwaysGetsThePlainType) {
  AiPlayer* t = TEAM_getPlayer(0, 5);
  AiPlayer* r = TEAM_getPlayer(0, 6);
  // Everything that could make a throw special: the thrower turned away without the ball, an opponent
  // close in the line.
  Stand(t, -kThrowHalfWidth - 48.0f, 0.0f, -0.25f);
  Stand(TEAM_getPlayer(1, 6), -kThrowHalfWidth + 100.0f, 50.0f);
  for (float d : {100.0f, 300.0f, 479.0f})
    for (int32_t tick = 0; tick < 3000; tick += 7) {
      g_aiEngine.matchTick = tick;
      Stand(r, -kThrowHalfWidth - 48.0f + d * 0.6f, d * 0.8f);
      EXPECT_EQ(THROWIN_ChooseThrowType(t, r), 0) << d << " at " << tick;
    }
  // Farther, the same set-up does make special throws at some ticks.
  Stand(r, -kThrowHalfWidth + 600.0f, 900.0f);
  int32_t special = 0;
  for (int32_t tick = 0; tick < 3000; tick += 30) {
    g_aiEngine.matchTick = tick;
    special += THROWIN_ChooseThrowType(t, r) != 0;
  }
  EXPECT_GT(special, 0);
}

TEST_F(ThrowIn, TheChanceHoldsForThirtyTicks) {
  AiPlayer* t = TEAM_getPlayer(0, 5);
  t->playerId = 17;
  int32_t changes = 0;
  g_aiEngine.matchTick = 0;
  int32_t last = THROWIN_TypeChance(t);
  for (int32_t tick = 1; tick < 3000; ++tick) {
    g_aiEngine.matchTick = tick;
    const int32_t c = THROWIN_TypeChance(t);
    ASSERT_GE(c, 0);
    ASSERT_LT(c, 100);
    EXPECT_EQ(c, THROWIN_TypeChance(t));
    if (c != last) {
      ++changes;
      EXPECT_EQ((tick + 17) % 30, 0) << tick;
    }
    last = c;
  }
  EXPECT_EQ(changes, (3000 + 17) / 30 - 17 / 30 - ((3000 + 17) % 30 == 0 ? 1 : 0));
}

TEST_F(ThrowIn, RingTargetsStayAheadOfTheReceiverAndOffTheLines) {
  AiPlayer* t = TEAM_getPlayer(0, 5);
  AiPlayer* r = TEAM_getPlayer(0, 6);
  int32_t found = 0;
  for (float rz : {-1800.0f, -400.0f, 600.0f, 1800.0f})
    for (float rx : {-1560.0f, -1200.0f, -700.0f})
      for (float heading : {0.0f, 0.25f, 0.5f}) {
        g_ballSim.livePos = {-kThrowHalfWidth, 0.0f, rz - 300.0f};
        Stand(t, -kThrowHalfWidth - 48.0f, rz - 300.0f, 0.25f);
        Stand(r, rx, rz, heading);
        Vec3 target{};
        int32_t ticks = 0;
        uint8_t type = 0;
        if (!THROWIN_FindTarget(t, r, &target, &ticks, true, &type, 0, nullptr)) continue;
        ++found;
        EXPECT_GE(target.z, rz) << rx << "," << rz << " heading " << heading;
        EXPECT_LE(std::fabs(target.x), kThrowHalfWidth - 160.0f) << rx << "," << rz;
        EXPECT_LE(std::fabs(target.z), kThrowHalfLength - 160.0f) << rx << "," << rz;
        EXPECT_GE(ticks, 5);
      }
  EXPECT_GT(found, 20);
}

TEST_F(ThrowIn, NoCandidateAndAFarLeadPointFailTheSearch) {
  AiPlayer* t = TEAM_getPlayer(0, 5);
  AiPlayer* r = TEAM_getPlayer(0, 6);
  // The receiver sprints at the goal line he attacks: every ring point lies beyond it, and the fallback
  // points towards the penalty spot lie behind him, about the ball, where even a slow throw beats him.
  const Vec3 spot{0.0f, 0.0f, kThrowHalfLength - 576.0f};
  g_ballSim.livePos = spot;
  Stand(t, 0.0f, spot.z - 100.0f, 0.0f);
  Stand(r, 0.0f, kThrowHalfLength - 100.0f, 0.0f);
  r->actor->velocity = {0.0f, 0.0f, 9.0f};
  Vec3 target{1.0f, 2.0f, 3.0f};
  int32_t ticks = -7;
  uint8_t type = 0;
  EXPECT_FALSE(THROWIN_FindTarget(t, r, &target, &ticks, true, &type, 0, nullptr));
  EXPECT_EQ(ticks, -7);
  // With his lead point near the ball the near candidate is taken instead.
  Stand(r, 0.0f, spot.z + 300.0f, 0.0f);
  r->actor->velocity = {0.0f, 0.0f, 9.0f};
  EXPECT_TRUE(THROWIN_FindTarget(t, r, &target, &ticks, true, &type, 0, nullptr));
}

TEST_F(ThrowIn, TheKickLogCountsTheSidesRecentFirstTimeKicksInARow) {
  struct Record {
    int32_t side, age;
    uint8_t firstTime;
  };
  struct Case {
    std::vector<Record> oldestFirst;
    int32_t count;
  };
  const Case cases[] = {
      {{}, 0},
      {{{0, 10, 1}, {0, 5, 1}}, 2},
      {{{0, 10, 1}, {1, 5, 1}, {0, 1, 1}}, 2},     // the other side's kicks are passed over
      {{{0, 10, 1}, {0, 5, 0}, {0, 1, 1}}, 1},     // a kick not first time ends the run
      {{{0, 400, 1}, {0, 5, 1}}, 1},               // older than the window
  };
  for (const Case& c : cases) {
    KICKLOG_reset();
    g_kickLog.writeIndex = 30;  // the ring wraps on the way
    for (const Record& r : c.oldestFirst) {
      const int32_t at = g_kickLog.writeIndex;
      g_kickLog.records[at] = KickLogRecord{3, r.side, g_aiEngine.matchTick - r.age, 0, r.firstTime, 1};
      g_kickLog.writeIndex = (at + 1) & 31;
    }
    EXPECT_EQ(KICKLOG_CountRecent(0, 300), c.count) << c.oldestFirst.size();
  }
  // A fresh player (no touch in a dribble) records a first-time kick at the current tick.
  KICKLOG_reset();
  KICKLOG_Record(TEAM_getPlayer(1, 4), 2);
  EXPECT_EQ(g_kickLog.writeIndex, 1);
  EXPECT_EQ(g_kickLog.records[0].side, 1);
  EXPECT_EQ(g_kickLog.records[0].tick, g_aiEngine.matchTick);
  EXPECT_EQ(KICKLOG_CountRecent(1, 300), 1);
}

// ---------------------------------------------------------------------------------------------------
// The throw

TEST_F(ThrowIn, ThrowLengthsAreClampedByTheGoalTheyNear) {
  const int32_t f576 = THROWIN_FlightTicks(576.0f);
  ASSERT_GT(f576, 0);
  struct Case {
    float l;
    bool nearGoal;
    int32_t n;
    float distance;
    int32_t ticks;
  };
  const int32_t f1000 = static_cast<int32_t>(1.25f * static_cast<float>(THROWIN_FlightTicks(1000.0f)));
  const Case cases[] = {
      {300.0f, false, 5, 576.0f, f576},
      {300.0f, true, 5, 576.0f, f576},
      {1000.0f, false, 500, 1000.0f, f1000},
      {1000.0f, false, 3, 1000.0f, 3},
      {1800.0f, false, 10, 1440.0f, THROWIN_FlightTicks(1440.0f)},
      {1800.0f, true, 500, 1800.0f, static_cast<int32_t>(1.25f * static_cast<float>(THROWIN_FlightTicks(1800.0f)))},
      {3000.0f, true, 10, 2160.0f, THROWIN_FlightTicks(2160.0f)},
  };
  for (const Case& c : cases) {
    float d = 0.0f;
    int32_t n = 0;
    THROWIN_ClampThrow(c.l, c.nearGoal, c.n, &d, &n);
    EXPECT_FLOAT_EQ(d, c.distance) << c.l << " " << c.nearGoal;
    EXPECT_EQ(n, c.ticks) << c.l << " " << c.nearGoal;
  }
}

TEST_F(ThrowIn, ThePlannedReceiverFollowsTheOddsOfTheHalf) {
  struct Case {
    float z;
    double p0, p1;
  };
  for (const Case& c : {Case{-1200.0f, 0.50, 0.35}, Case{1200.0f, 0.70, 0.25}}) {
    int32_t counts[3] = {0, 0, 0};
    constexpr int32_t kDraws = 3000;
    for (int32_t i = 0; i < kDraws; ++i) {
      SIMRAND_seed(i);
      AiPlayer* t = StartThrowIn(c.z);
      ASSERT_NE(t, nullptr);
      Step(t);
      ++counts[THROWIN_getView(t).plannedReceiver];
    }
    EXPECT_NEAR(counts[0] / static_cast<double>(kDraws), c.p0, 0.03) << c.z;
    EXPECT_NEAR(counts[1] / static_cast<double>(kDraws), c.p1, 0.03) << c.z;
    EXPECT_NEAR(counts[2] / static_cast<double>(kDraws), 1.0 - c.p0 - c.p1, 0.03) << c.z;
  }
}

TEST_F(ThrowIn, AComputerThrowRunsItsEventsAndPutsTheBallInPlay) {
  AiPlayer* t = StartThrowIn(-300.0f);
  ASSERT_NE(t, nullptr);
  // The lists are the controller switch's only once this thrower has set them up, and only while he
  // throws.
  ThrowInLists lists{};
  g_throwIn.taker = t;  // the record of an earlier throw-in of his
  EXPECT_FALSE(THROWIN_getLists(&lists));
  Step(t);
  ASSERT_TRUE(THROWIN_getLists(&lists));
  EXPECT_EQ(lists.thrower, t);
  const ThrowInView view = THROWIN_getView(t);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(lists.receivers[i], view.receivers[i] >= 0 ? TEAM_getPlayer(0, view.receivers[i]) : nullptr);
    EXPECT_EQ(lists.markers[i], view.markers[i] >= 0 ? TEAM_getPlayer(1, view.markers[i]) : nullptr);
  }
  EXPECT_NE(lists.receivers[0], nullptr);
  // Set up 48 outside the line where the ball went out, ball in hands, the receivers in play.
  EXPECT_FLOAT_EQ(t->Position()->x, -kThrowHalfWidth - 48.0f);
  EXPECT_FLOAT_EQ(t->Position()->z, -300.0f);
  EXPECT_EQ(g_ballSim.holder, t);
  EXPECT_EQ(g_throwIn.taker, t);
  EXPECT_EQ(FiredIds(), (std::vector<int32_t>{MEV_THROW_IN_SETUP}));
  EXPECT_EQ(g_setPieceRestart.restartReady, 0);
  Step(t);
  EXPECT_EQ(g_setPieceRestart.restartReady, 1);
  ASSERT_TRUE(StepTo(t, 7));
  ASSERT_EQ(t->actionState.phase, 7);
  EXPECT_NE(g_throwIn.receiver, nullptr);
  EXPECT_EQ(g_throwIn.receiver->actionState.state, ACTIONSTATE_TRAP);
  EXPECT_EQ(g_ballSim.holder, nullptr);
  EXPECT_EQ(FiredIds(), (std::vector<int32_t>{MEV_THROW_IN_SETUP, MEV_THROW_IN_READY}));
  // Outside the touch line the throw is not yet in play; inside it, it is.
  Step(t);
  EXPECT_EQ(t->actionState.state, ACTIONSTATE_THROW_IN);
  g_ballSim.livePos = {-kThrowHalfWidth + 20.0f, 40.0f, -250.0f};
  Step(t);
  EXPECT_EQ(t->actionState.state, ACTIONSTATE_PLAY);
  EXPECT_EQ(FiredIds(), (std::vector<int32_t>{MEV_THROW_IN_SETUP, MEV_THROW_IN_READY, MEV_RESTART_TAKEN,
                                              MEV_THROW_IN_TAKEN}));
  EXPECT_FALSE(THROWIN_getLists(&lists));
}

// A throw that comes down outside the lines never enters the pitch: it is thrown again from the start
// rather than waiting for ever (the match stood still when a throw was led towards a receiver off the
// pitch). Still in the air outside, it may yet come in.
TEST_F(ThrowIn, AThrowThatComesDownOutsideIsThrownAgain) {
  AiPlayer* t = StartThrowIn(-300.0f);
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(StepTo(t, 7));
  ASSERT_EQ(t->actionState.phase, 7);
  AiPlayer* receiver = g_throwIn.receiver;
  ASSERT_NE(receiver, nullptr);
  g_ballSim.livePos = {-kThrowHalfWidth - 300.0f, 60.0f, -700.0f};
  g_ballSim.bounceCount = 0;
  Step(t);
  EXPECT_EQ(t->actionState.state, ACTIONSTATE_THROW_IN);
  EXPECT_EQ(t->actionState.phase, 7);
  g_ballSim.livePos.y = 0.0f;
  g_ballSim.bounceCount = 1;
  Step(t);
  EXPECT_EQ(t->actionState.phase, 0);
  EXPECT_NE(receiver->actionState.state, ACTIONSTATE_TRAP);
  Step(t);
  EXPECT_EQ(g_ballSim.holder, t);
  EXPECT_FLOAT_EQ(t->Position()->x, -kThrowHalfWidth - 48.0f);
  EXPECT_FLOAT_EQ(t->Position()->z, -300.0f);
  EXPECT_EQ(FiredIds(), (std::vector<int32_t>{MEV_THROW_IN_SETUP, MEV_THROW_IN_READY, MEV_THROW_IN_SETUP}));
  // The second throw goes like the first.
  ASSERT_TRUE(StepTo(t, 7));
  EXPECT_EQ(t->actionState.phase, 7);
  EXPECT_EQ(g_ballSim.holder, nullptr);
}

TEST_F(ThrowIn, AShortThrowFlies576WithinAQuarterAndAimsLow) {
  for (int32_t seed = 1; seed <= 12; ++seed) {
    SIMRAND_seed(seed);
    AiPlayer* t = StartThrowIn(-300.0f);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(StepTo(t, 4));
    // The chosen receiver stands 250 from the throw point, with no run of his own: a short throw,
    // stretched to 576 x (1 + 0.25e).
    AiPlayer* x = g_throwIn.receiver;
    ASSERT_NE(x, nullptr);
    Stand(x, -kThrowHalfWidth + 200.0f, -250.0f, 0.0f);
    ThrowInView v = THROWIN_getView(t);
    v.delayedRun = 0;
    std::memcpy(t->scratch, &v, sizeof v);
    g_throwIn.style = THROWIN_STYLE_SHORT;
    g_simRandPeriodic[4].value = seed * 811;
    const float e = static_cast<float>(g_simRandPeriodic[4].value % 10000) * 0.0001f - 0.5f;
    const Vec3 from = g_ballSim.livePos;
    const int32_t serial = g_ballSim.flightSerial;
    ASSERT_TRUE(StepTo(t, 7));
    EXPECT_EQ(THROWIN_getView(t).mediumThrow, 0) << seed;
    ASSERT_NE(g_ballSim.flightSerial, serial);
    const Vec3 target = g_ballSim.retarget.target;
    EXPECT_NEAR(std::hypot(target.x - from.x, target.z - from.z), 576.0f * (1.0f + 0.25f * e), 1.0f) << seed;
    EXPECT_GE(target.y, -16.0f) << seed;
    EXPECT_LE(target.y, 8.0f) << seed;
  }
}

TEST_F(ThrowIn, AHumanSideWaitsTenSecondsForAButton) {
  AiPlayer* t = StartThrowIn(-300.0f);
  ASSERT_NE(t, nullptr);
  TEAM_get(0)->humanCount = 1;
  Step(t);
  const int32_t readyAt = g_aiEngine.matchTick;
  ASSERT_TRUE(StepTo(t, 3));
  ASSERT_TRUE(StepTo(t, 4, 600));
  EXPECT_LE(g_aiEngine.matchTick - readyAt, 502);
  EXPECT_GE(g_aiEngine.matchTick - readyAt, 500);
  // A button press goes ahead at once, with a listed receiver only.
  t = StartThrowIn(-300.0f);
  Step(t);
  Step(t);
  ASSERT_TRUE(StepTo(t, 3));
  AiPlayer* listed = FormationBE::GetRestartReceiver(0, 2);
  for (int32_t i = 1; i < TEAM_PLAYERS; ++i) {
    AiPlayer* p = TEAM_getPlayer(0, i);
    if (p == t || p == FormationBE::GetRestartReceiver(0, 1) || p == listed || p == FormationBE::GetRestartReceiver(0, 3))
      continue;
    EXPECT_FALSE(THROWIN_chooseReceiver(p, THROWIN_STYLE_LONG)) << i;
  }
  ASSERT_NE(listed, nullptr);
  ASSERT_TRUE(THROWIN_chooseReceiver(listed, THROWIN_STYLE_LONG));
  g_setPieceRestart.restartReady = 0;
  EXPECT_EQ(g_throwIn.receiver, listed);
  EXPECT_EQ(g_throwIn.style, THROWIN_STYLE_LONG);
  EXPECT_GE(Step(t), 4);
}

TEST_F(ThrowIn, AThrowerWhoseStateAlreadyRunsPlaysOn) {
  AiPlayer* t = StartThrowIn(-300.0f);
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(StepTo(t, 7));
  balltest::Fired().clear();
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  Step(t);
  EXPECT_EQ(t->actionState.state, ACTIONSTATE_PLAY);
  EXPECT_EQ(FiredIds(), (std::vector<int32_t>{MEV_THROW_IN_TAKEN}));
  // Any other state than play or the pending restart sends him to play at once, silently.
  t = StartThrowIn(-300.0f);
  balltest::Fired().clear();
  g_aiEngine.gameState = AI_GS_STOPPAGE;
  Step(t);
  EXPECT_EQ(t->actionState.state, ACTIONSTATE_PLAY);
  EXPECT_TRUE(balltest::Fired().empty());
}

// The layout names the thrower as receiver 0 (no base point, no marker for that index); planned is the
// receiver index the throw-in has chosen.
void ListThrowerAsReceiver(AiPlayer* t, int8_t planned) {
  ThrowInView v = THROWIN_getView(t);
  v.receivers[0] = static_cast<int8_t>(t->index);
  v.markers[0] = -1;
  v.hasBase[0] = 0;
  v.plannedReceiver = planned;
  std::memcpy(t->scratch, &v, sizeof v);
}

TEST_F(ThrowIn, AThrowerListedAsAReceiverStaysOutsideTheLine) {
  AiPlayer* t = StartThrowIn(-300.0f);
  ASSERT_NE(t, nullptr);
  Step(t);
  ListThrowerAsReceiver(t, 1);
  for (int32_t i = 0; i < 200 && t->actionState.phase < 4; ++i) {
    Step(t);
    ASSERT_FLOAT_EQ(t->actor->moveTarget.x, -kThrowHalfWidth - 48.0f) << i;
  }
}

// Planned as his own receiver he throws to a team-mate: a throw to himself sent him into TRAP, which left
// the throw-in before the ball was in play, and the restart stood still for ever.
TEST_F(ThrowIn, AThrowerPlannedAsHisOwnReceiverThrowsToAMate) {
  AiPlayer* t = StartThrowIn(-300.0f);
  ASSERT_NE(t, nullptr);
  Step(t);
  ListThrowerAsReceiver(t, 0);
  EXPECT_NE(THROWIN_NearestHumanMate(t), t);
  ASSERT_TRUE(StepTo(t, 7));
  ASSERT_EQ(t->actionState.state, ACTIONSTATE_THROW_IN);
  EXPECT_EQ(t->actionState.phase, 7);
  ASSERT_NE(g_throwIn.receiver, nullptr);
  EXPECT_NE(g_throwIn.receiver, t);
  g_ballSim.livePos = {-kThrowHalfWidth + 20.0f, 40.0f, -250.0f};
  Step(t);
  EXPECT_EQ(t->actionState.state, ACTIONSTATE_PLAY);
  EXPECT_EQ(FiredIds().back(), MEV_THROW_IN_TAKEN);
}

TEST_F(ThrowIn, ASideWithoutReceiversThrowsToTheNearestMate) {
  AiPlayer* t = StartThrowIn(-300.0f);
  ASSERT_NE(t, nullptr);
  // Only the thrower's team is left near the line: everybody else far away, no receivers laid out.
  for (int32_t i = 1; i < TEAM_PLAYERS; ++i)
    if (TEAM_getPlayer(0, i) != t) Stand(TEAM_getPlayer(0, i), 1500.0f, -2000.0f + 100.0f * i);
  AiPlayer* nearest = TEAM_getPlayer(0, 9);
  Stand(nearest, -1200.0f, -100.0f);
  FormationBE::Clear();
  t->actionState.phase = 0;
  ASSERT_TRUE(StepTo(t, 7));
  EXPECT_EQ(g_throwIn.receiver, nearest);
  EXPECT_EQ(nearest->actionState.state, ACTIONSTATE_TRAP);
}

}  // namespace
#endif
