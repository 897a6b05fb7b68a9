// The corner and indirect free-kick taker without an animation bank (his kick strikes at once): the
// driven corner's aim limit, the short corner pass, the human who never chooses, the computer's short
// pass against a human, and the curl of a corner that would start out over the goal line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "ai/actions/interface.h"
#include "ai/actions/states/action_queries.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/actions/tests/two_teams_fixture.h"
#include "ai/kicks/interface.h"
#include "ai/kicks/setpieces/corner.h"
#include "ai/kicks/tests/kick_fixture.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "match/analysis/notify.h"
#include "match/ball/ball.h"
#include "match/core/engine.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/players/controllers.h"
#include "match/players/players.h"
#include "match/setpieces/restart.h"

namespace {

constexpr float kTurnTolerance = 1e-5f;

class CornerTaker : public kicktest::TwoSides {
 protected:
  void SetUp() override {
    TwoSides::SetUp();
    std::memset(static_cast<void*>(&g_setPieceRestart), 0, sizeof g_setPieceRestart);
    g_aiEngine.gameState = AI_GS_CORNER;
    g_aiEngine.restartTeam = 0;
    g_aiEngine.matchTick = 1000;
    // Team 1 out of the way at halfway; team 0 (attacking +z) at its own end.
    for (int32_t i = 0; i < TEAM_PLAYERS; ++i) Place(TEAM_getPlayer(1, i), {-1500.0f + 300.0f * static_cast<float>(i), 0.0f, 0.0f});
    taker = TEAM_getPlayer(0, 9);
    PlaceBall(corner);
  }
  void TearDown() override {
    for (int32_t t = 0; t < 2; ++t)
      for (int32_t i = 0; i < TEAM_PLAYERS; ++i) TEAM_getPlayer(t, i)->controller = nullptr;
    g_shortRestartLimits = 0;
    g_scheduledTouch = ScheduledTouch{0, {}, 0, {}, -1};
    TwoSides::TearDown();
  }
  static void PlaceBall(Vec3 at) { BALL_placeAt(&at, false); }
  // The state tick, then the team step's count.
  void Step() {
    FREEKICK_waitUpdate(taker);
    ++taker->actionState.ticksInState;
    ++g_aiEngine.matchTick;
  }
  FreeKickWaitScratch* S() { return FREEKICK_WAIT_scratch(taker); }

  const Vec3 corner{1784.0f, 0.0f, 2784.0f};
  AiPlayer* taker = nullptr;
};

TEST(CornerAim, DrivenCornerNeverStartsOutOverTheGoalLine) {
  struct Case {
    float x, z, aim, expected;
  } cases[] = {
      {1.0f, 1.0f, -0.25f, -23.0f / 90.0f},  // along the goal line towards -x: turned into the pitch
      {1.0f, 1.0f, -0.30f, -0.30f},          // already into the pitch
      {1.0f, -1.0f, -0.25f, -11.0f / 45.0f},
      {-1.0f, 1.0f, 0.25f, 23.0f / 90.0f},
      {-1.0f, -1.0f, 0.25f, 11.0f / 45.0f},
      {-1.0f, -1.0f, 0.20f, 0.20f},
  };
  for (const Case& c : cases) {
    const Vec3 ball{c.x, 0.0f, c.z};
    EXPECT_NEAR(FREEKICK_WAIT_clampCornerAim(c.aim, &ball), c.expected, kTurnTolerance) << c.x << "," << c.z << " " << c.aim;
  }
}

TEST_F(CornerTaker, DrivenBallAlongTheGoalLineIsAimedIntoThePitch) {
  FREEKICK_WAIT_enter(taker);
  ASSERT_EQ(taker->actionState.state, ACTIONSTATE_FREEKICK_WAIT);
  S()->view.aimHeading = -0.25f;
  FREEKICK_WAIT_chooseDriven(taker, 1.0f);
  EXPECT_EQ(S()->kickKind, FREEKICK_WAIT_DRIVEN);
  EXPECT_LE(S()->view.aimHeading, -23.0f / 90.0f + kTurnTolerance);
  EXPECT_NEAR(ANGLE_headingXZ(&g_ballSim.livePos, &S()->passTarget), S()->view.aimHeading, 1e-4f);
  EXPECT_NEAR(std::sqrt(MATH_distSqXZ(&g_ballSim.livePos, &S()->passTarget)), 3360.0f, 0.5f);
  // A second choice is ignored once the kick is decided.
  FREEKICK_WAIT_chooseLofted(taker, 0.2f);
  EXPECT_EQ(S()->kickKind, FREEKICK_WAIT_DRIVEN);
}

TEST_F(CornerTaker, ShortCornerToAMateFiveHundredAwayGoesMostOfTheWay) {
  AiPlayer* mate = TEAM_getPlayer(0, 7);
  Place(mate, {corner.x - 300.0f, 0.0f, corner.z - 400.0f});
  FREEKICK_WAIT_enter(taker);
  FREEKICK_WAIT_chooseShort(taker);
  EXPECT_EQ(S()->kickKind, FREEKICK_WAIT_SHORT);
  EXPECT_EQ(S()->receiver, mate->index);
  EXPECT_NEAR(std::sqrt(MATH_distSqXZ(&g_ballSim.livePos, &S()->passTarget)), 308.0f, 0.5f);
  EXPECT_NEAR(ANGLE_headingXZ(&g_ballSim.livePos, &S()->passTarget), ANGLE_headingXZ(&g_ballSim.livePos, mate->Position()),
              1e-4f);
  EXPECT_EQ(S()->flightTicks, 23);
}

TEST_F(CornerTaker, HumanWhoNeverChoosesGetsALoftedBallAtHalfPower) {
  struct Case {
    uint8_t shortLimits;
    int32_t limit;
  } cases[] = {{0, 750}, {1, 500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    HumanController pad{};
    taker->controller = &pad;
    g_shortRestartLimits = c.shortLimits;
    FREEKICK_WAIT_enter(taker);
    Step();  // placed: nobody is left to take his place
    ASSERT_EQ(taker->actionState.phase, 1);
    taker->actionState.ticksInState = 0;
    while (taker->actionState.ticksInState < c.limit) {
      Step();
      ASSERT_EQ(S()->decided, 0) << taker->actionState.ticksInState;
    }
    Step();
    EXPECT_EQ(S()->decided, 1);
    EXPECT_EQ(S()->kickKind, FREEKICK_WAIT_LOFTED);
    EXPECT_FLOAT_EQ(S()->power, 0.5f);
    EXPECT_EQ(taker->actionState.phase, 2);
    taker->controller = nullptr;
  }
}

// At an indirect free kick a human taker with a team-mate to lay the ball off is shown the help line
// while he aims; at a corner there is no layoff and no help line.
TEST_F(CornerTaker, HumanTakerIsToldOfTheLayoffOnlyAtAFreeKick) {
  const struct {
    int32_t gameState;
    bool shown;
  } cases[] = {{AI_GS_FREEKICK, true}, {AI_GS_CORNER, false}};
  auto helpShown = [] {
    for (int32_t i = 0; i < NOTIFY_ROWS; ++i) {
      const Notification& r = g_notify.rows[i];
      if (r.countdown > 0 && r.kind == 5 && r.values[0] == 10026) return true;
    }
    return false;
  };
  // Notifications are keyed by the display's player key: every player has one here.
  AI_setPlayerKeyHook([](int32_t team, int32_t) { return team + 1; });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gameState);
    NOTIFY_reset();
    g_aiEngine.gameState = c.gameState;
    PlaceBall(c.gameState == AI_GS_CORNER ? corner : Vec3{600.0f, 0.0f, 1500.0f});
    HumanController pad{};
    taker->controller = &pad;
    FREEKICK_WAIT_enter(taker);
    Step();  // placed: he starts aiming
    ASSERT_EQ(taker->actionState.phase, 1);
    taker->actionState.ticksInState = 1;
    for (int32_t i = 0; i < 5; ++i) {
      Step();
      NOTIFY_tick();
      ASSERT_EQ(taker->actionState.phase, 1);
      EXPECT_EQ(S()->partnerAvailable != 0, c.shown);
      EXPECT_EQ(helpShown(), c.shown) << i;
    }
    taker->controller = nullptr;
  }
  AI_setPlayerKeyHook(nullptr);
}

TEST_F(CornerTaker, ComputerPlaysShortOnlyWhenTheNearestOpponentIsNotAHuman) {
  FREEKICK_WAIT_enter(taker);
  AiPlayer* opponent = TEAM_getPlayer(1, 5);
  Place(opponent, {corner.x - 60.0f, 0.0f, corner.z - 60.0f});
  HumanController pad{};
  for (bool human : {false, true}) {
    opponent->controller = human ? &pad : nullptr;
    int32_t shorts = 0;
    for (int32_t i = 0; i < 60; ++i) {
      int32_t kind = -1;
      float heading = 0.0f, fraction = 0.0f;
      FREEKICK_WAIT_pickCpuKick(taker, SETPLAY_CORNER, &kind, &heading, &fraction);
      ASSERT_GE(kind, 0);
      ASSERT_LE(kind, 2);
      if (kind == 2) {
        ++shorts;
        continue;
      }
      // The lofted and driven balls aim into the goal area's width, with power between 0.2 and 1.
      EXPECT_GE(fraction, 0.2f);
      EXPECT_LE(fraction, 1.0f);
    }
    if (human) EXPECT_EQ(shorts, 0);
    else EXPECT_GT(shorts, 0);
  }
  opponent->controller = nullptr;
}

// A curled corner from the +x, +z corner aimed just inside the goal line: the struck ball's first step
// goes back into the pitch, or it was struck without curl; any curl kept is the chosen one cut by 0.65
// a time.
TEST_F(CornerTaker, CurlThatWouldCarryTheBallOutIsCutThenTakenAway) {
  for (float spin : {0.045f, -0.045f, 0.3f, -0.3f}) {
    SCOPED_TRACE(spin);
    PlaceBall(corner);
    FREEKICK_WAIT_enter(taker);
    Step();
    S()->view.aimHeading = -0.26f;
    FREEKICK_WAIT_chooseLofted(taker, 0.3f);
    S()->spin = spin;
    taker->actionState.phase = 2;
    taker->actionState.ticksInState = 30;
    for (int32_t i = 0; i < 3 && taker->actionState.state == ACTIONSTATE_FREEKICK_WAIT && taker->actionState.phase < 5; ++i)
      Step();
    ASSERT_EQ(g_ballSim.holder, nullptr);
    Vec3 next{};
    BALL_getFuturePos(1, true, &next);
    const bool inward = next.z - g_ballSim.livePos.z <= 0.0f;
    const float kept = S()->spin;
    EXPECT_TRUE(inward || kept == 0.0f) << kept;
    if (kept != 0.0f) {
      const float k = std::log(kept / spin) / std::log(0.65f);
      EXPECT_NEAR(k, std::round(k), 1e-3f);
    }
    // From this corner a negative curl swings the ball out over the line and is cut; the other way it
    // swings in and is kept.
    if (spin < 0.0f) EXPECT_LT(std::fabs(kept), std::fabs(spin));
    else EXPECT_EQ(kept, spin);
  }
}

}  // namespace

#ifdef ZEVO_SAMPLE_ROOT
namespace {

// The sample's kick clips: each meets the ball (event 27) and sends it along its direction (event 21),
// with a left-footed variant 1 sending it the other way; the taker stands at the clip's contact
// distance behind the ball and strikes at its contact tick.
class CornerClips : public TwoTeams {
 protected:
  void SetUp() override {
    TwoTeams::SetUp();
    std::ifstream in(ZEVO_SAMPLE_ROOT "/data/cmn/be/animlist.bin", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const char* error = nullptr;
    bank = Animation::SequenceBank::LoadFromImage(bytes.data(), bytes.size(), nullptr, &error);
    ASSERT_NE(bank, nullptr) << (error != nullptr ? error : "");
    previous = Animation::g_globalSequenceBank;
    Animation::g_globalSequenceBank = bank;
    std::memset(static_cast<void*>(&g_setPieceRestart), 0, sizeof g_setPieceRestart);
    g_aiEngine.gameState = AI_GS_CORNER;
    g_aiEngine.restartTeam = 0;
    g_ballSim.livePos = {1712.0f, 0.0f, 2624.0f};
    taker = TEAM_getPlayer(0, 9);
  }
  void TearDown() override {
    Animation::g_globalSequenceBank = previous;
    if (bank != nullptr) Animation::SequenceBank::Delete(bank);
    TwoTeams::TearDown();
  }
  std::vector<uint8_t> bytes;
  Animation::SequenceBank* bank = nullptr;
  Animation::SequenceBank* previous = nullptr;
  AiPlayer* taker = nullptr;
};

TEST_F(CornerClips, EveryKickHasItsContactDirectionAndLeftFootedVariant) {
  for (const char* name : {FREEKICK_WAIT_LOFTED_CLIP, FREEKICK_WAIT_SHORT_CLIP, FREEKICK_WAIT_POWER_CLIP}) {
    SCOPED_TRACE(name);
    const Animation::Sequence* right = bank->FindByName(name);
    ASSERT_NE(right, nullptr);
    const Animation::Sequence* left = right->GetVariant(1);
    ASSERT_NE(left, nullptr);
    for (const Animation::Sequence* s : {right, left}) {
      const Animation::SequenceEvent* contact = nullptr;
      ASSERT_TRUE(s->FindContactEvent(&contact));
      EXPECT_GT(contact->tick, 0);
      EXPECT_GT(contact->ContactX(), 16);
      ASSERT_NE(s->FindEvent(21), nullptr);
    }
    EXPECT_FLOAT_EQ(left->FindEvent(21)->Float(0), -right->FindEvent(21)->Float(0));
  }
}

TEST_F(CornerClips, TakerStandsAtTheRunUpAndStrikesAtTheContactTick) {
  FREEKICK_WAIT_enter(taker);
  FreeKickWaitScratch* s = FREEKICK_WAIT_scratch(taker);
  const Animation::Sequence* clip = CARRIER_sequence(s->kickSequence);
  ASSERT_NE(clip, nullptr);
  const Animation::SequenceEvent* contact = nullptr;
  ASSERT_TRUE(clip->FindContactEvent(&contact));
  const float v = clip->FindEvent(21)->Float(0);
  EXPECT_NEAR(s->runUpHeading, ANGLE_wrap(s->goalHeading - ANGLE_wrap(v + 1.0f / 15.0f)), 1e-5f);
  EXPECT_NEAR(std::sqrt(MATH_distSqXZ(taker->Position(), &g_ballSim.livePos)), static_cast<float>(contact->ContactX()), 0.5f);

  FREEKICK_WAIT_chooseShort(taker);
  taker->actionState.phase = 2;
  taker->actionState.ticksInState = 30;
  int32_t struckAfter = -1;
  for (int32_t t = 0; t < 200 && struckAfter < 0; ++t) {
    FREEKICK_waitUpdate(taker);
    if (g_ballSim.holder != taker && taker->actionState.phase == 5) struckAfter = t;
    ++taker->actionState.ticksInState;
    ++g_aiEngine.matchTick;
  }
  // The clip starts in the first tick; the ball goes at its contact tick after that.
  const Animation::SequenceEvent* shortContact = nullptr;
  ASSERT_TRUE(CARRIER_sequence(s->kickSequence)->FindContactEvent(&shortContact));
  EXPECT_EQ(struckAfter, shortContact->tick);
  EXPECT_EQ(s->view.kickSerial, g_ballSim.flightSerial);
}

}  // namespace
#endif
