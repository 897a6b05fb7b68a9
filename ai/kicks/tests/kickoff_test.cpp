// The kick-off routine against the sample's generated clips: the pair's placement from the clips, how
// long the taker waits, and the pass at the clip's touch tick.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "ai/actions/tests/two_teams_fixture.h"
#include "ai/kicks/setpieces/kickoff.h"
#include "animation/match_actor.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "match/core/event_bus.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/players/controllers.h"
#include "match/tests/ball_fixture.h"

#ifdef ZEVO_SAMPLE_ROOT
namespace {

class KickOff : public TwoTeams {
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
    g_aiEngine.gameState = AI_GS_KICKOFF;
    g_aiEngine.restartTeam = 0;
    g_ballSim.livePos = {0.0f, 0.0f, 0.0f};
    taker = TEAM_getPlayer(0, 9);
    partner = TEAM_getPlayer(0, 10);
    Enter(taker, ACTIONSTATE_KICKOFF_TAKER);
    Enter(partner, ACTIONSTATE_KICKOFF_PARTNER);
    balltest::Fired().clear();
    for (MatchEventId id : {MEV_KICKOFF_TAKEN, MEV_RESTART_TAKEN})
      MATCHEVENT_register(id, 4, [](int32_t which, void* payload) {
        balltest::FiredEvent e{which, {}};
        if (payload) std::memcpy(e.payload, payload, 4);
        balltest::Fired().push_back(e);
      });
  }
  void TearDown() override {
    taker->controller = nullptr;
    MATCHEVENT_clearAll();
    Animation::g_globalSequenceBank = previous;
    if (bank != nullptr) Animation::SequenceBank::Delete(bank);
    TwoTeams::TearDown();
  }
  static void Enter(AiPlayer* p, int32_t state) {
    p->actionState = PlayerActionState{p->actionState.state, state, 0, 0, g_aiEngine.matchTick, 0, 0};
    std::memset(p->scratch, 0, sizeof p->scratch);
  }
  // One tick as the team step and the state tick run it; answers the player's phase afterwards.
  int32_t Step(AiPlayer* p) {
    if (p->actionState.state == ACTIONSTATE_KICKOFF_TAKER) KICKOFF_UpdateTaker(p);
    else if (p->actionState.state == ACTIONSTATE_KICKOFF_PARTNER) KICKOFF_UpdatePartner(p);
    ++p->actionState.ticksInState;
    ++g_aiEngine.matchTick;
    return p->actionState.phase;
  }
  // Ticks of phase 1 until the routine starts (-1: not within the limit).
  int32_t TicksToStart(int32_t releaseAt) {
    Step(taker);  // placed
    for (int32_t t = 0; t < 2000; ++t) {
      const int32_t ticks = taker->actionState.ticksInState;
      if (taker->controller != nullptr) {
        // Down the tick before, released at releaseAt.
        HumanController& pad = *taker->controller;
        pad.currentFrame ^= 1;
        pad.frames[pad.currentFrame][7] = ticks + 1 == releaseAt ? 1 : 0;
      }
      if (Step(taker) == 3) return ticks;
    }
    return -1;
  }

  std::vector<uint8_t> bytes;
  Animation::SequenceBank* bank = nullptr;
  Animation::SequenceBank* previous = nullptr;
  AiPlayer* taker = nullptr;
  AiPlayer* partner = nullptr;
};

TEST_F(KickOff, OutsideTheKickOffTheTakerPlaysOnAtOnce) {
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  const Vec3 before = *taker->Position();
  KICKOFF_UpdateTaker(taker);
  EXPECT_EQ(taker->actionState.state, ACTIONSTATE_PLAY);
  EXPECT_EQ(taker->Position()->x, before.x);
  EXPECT_EQ(taker->Position()->z, before.z);
  EXPECT_EQ(g_ballSim.holder, nullptr);
}

TEST_F(KickOff, ThePairStandsWhereTheClipsMeet) {
  Step(taker);
  Step(partner);
  KickoffGeometry g{};
  ASSERT_TRUE(KICKOFF_computeGeometry(0, &g_ballSim.livePos, &g));
  EXPECT_NEAR(taker->Position()->x, g.takerSpot.x, 1e-3f);
  EXPECT_NEAR(taker->Position()->z, g.takerSpot.z, 1e-3f);
  EXPECT_NEAR(partner->Position()->x, g.partnerSpot.x, 1e-3f);
  EXPECT_NEAR(partner->Position()->z, g.partnerSpot.z, 1e-3f);
  EXPECT_FLOAT_EQ(taker->actor->heading, KICKOFF_heading(0));
  EXPECT_EQ(g_ballSim.holder, taker);
  EXPECT_EQ(g_aiEngine.restartTaker, taker);
  // Side 1 kicks off the other way.
  EXPECT_NEAR(std::fabs(ANGLE_wrap(KICKOFF_heading(1) - KICKOFF_heading(0))), 0.5f, 1e-6f);
}

TEST_F(KickOff, HowLongTheTakerWaits) {
  const int32_t track = KICKOFF_cameraTrackTicks();
  ASSERT_GT(track, 0);
  const int32_t camera = (track * 2 + 2) / 3;  // 1.5 x ticks reaches the track's last key
  HumanController pad{};
  struct Case {
    bool human;
    int32_t fast;
    bool engineSetUp;
    int32_t releaseAt;  // 0 never
    int32_t start;
  };
  const Case cases[] = {
      {false, 0, false, 0, 250},            // a computer never before 250
      {false, 1, false, 0, 250},
      {true, 0, true, 0, 501},              // a human who never presses: 500
      {true, 0, false, 0, 1501},            // 1500 while the engine has not been set up
      {true, 0, true, 120, 120},            // a release once the camera has played
      {true, 0, true, camera - 20, 501},    // a release during the camera counts for nothing
      {true, 1, true, 30, 30},              // no camera wait with the fast kick-off
  };
  for (const Case& c : cases) {
    matchtest::ScopedTunables keys({{"ALLOW_FAST_KICKOFF", c.fast}});
    Enter(taker, ACTIONSTATE_KICKOFF_TAKER);
    pad = HumanController{};
    taker->controller = c.human ? &pad : nullptr;
    g_aiEngine.engineFlags = c.engineSetUp ? AI_EF_SETUP : 0;
    EXPECT_EQ(TicksToStart(c.releaseAt), c.start) << c.human << " " << c.fast << " " << c.releaseAt;
  }
  taker->controller = nullptr;
}

TEST_F(KickOff, ThePassFliesToTheClipsTouchPoint) {
  matchtest::ScopedTunables keys({{"ALLOW_FAST_KICKOFF", 1}});
  Step(partner);
  while (Step(taker) != 3) {
  }
  const Animation::Sequence* s1 = bank->FindByName(KICKOFF_TAKER_CLIP);
  const Animation::SequenceEvent* touch = s1->FindNthEvent28(0);
  ASSERT_NE(touch, nullptr);
  KickoffGeometry g{};
  ASSERT_TRUE(KICKOFF_computeGeometry(0, &g_ballSim.livePos, &g));
  const int32_t serial = g_ballSim.flightSerial;
  for (int32_t t = 0; t < touch->tick + 2 && taker->actionState.state == ACTIONSTATE_KICKOFF_TAKER; ++t) Step(taker);
  ASSERT_EQ(taker->actionState.state, ACTIONSTATE_FALLEN);
  EXPECT_NE(g_ballSim.flightSerial, serial);
  EXPECT_EQ(taker->contact.lastTouchSerial, g_ballSim.flightSerial);  // the pass is his last kick
  // From the taker's spot, not from the ball: the touch event's distance along its heading.
  Vec3 target{};
  MATH_pointAtHeading(&g.takerSpot, static_cast<float>(touch->v[3]), ANGLE_wrap(KICKOFF_heading(0) + touch->Float(1)),
                      &target);
  EXPECT_NEAR(g_ballSim.retarget.target.x, target.x, 1e-2f);
  EXPECT_NEAR(g_ballSim.retarget.target.z, target.z, 1e-2f);
  EXPECT_EQ(g_ballSim.retarget.targetTick, touch->Int(0) - touch->tick);
  EXPECT_EQ(taker->actionState.argA, static_cast<int32_t>(Animation::SEQ_getEndTime(s1)) - touch->tick);
  EXPECT_EQ(g_aiEngine.designatedReceiver, partner);
  EXPECT_EQ(g_ballSim.holder, nullptr);
  ASSERT_EQ(balltest::CountFired(MEV_KICKOFF_TAKEN), 1);
  EXPECT_EQ(balltest::At<int32_t>(*balltest::LastFired(MEV_KICKOFF_TAKEN), 0), 1);  // the period's first
  EXPECT_EQ(balltest::CountFired(MEV_RESTART_TAKEN), 1);
  // The partner waits on the pass's flight and plays on once another flight starts.
  Step(partner);
  EXPECT_EQ(partner->actionState.state, ACTIONSTATE_KICKOFF_PARTNER);
  ++g_ballSim.flightSerial;
  Step(partner);
  EXPECT_EQ(partner->actionState.state, ACTIONSTATE_PLAY);
}

TEST_F(KickOff, WithoutAPartnerTheNearestMateReceives) {
  matchtest::ScopedTunables keys({{"ALLOW_FAST_KICKOFF", 1}});
  Enter(partner, ACTIONSTATE_PLAY);
  KickoffGeometry g{};
  ASSERT_TRUE(KICKOFF_computeGeometry(0, &g_ballSim.livePos, &g));
  AiPlayer* nearest = TEAM_getPlayer(0, 4);
  nearest->actor->position = g.partnerSpot;
  while (taker->actionState.state == ACTIONSTATE_KICKOFF_TAKER) Step(taker);
  EXPECT_EQ(g_aiEngine.designatedReceiver, nearest);
  EXPECT_EQ(g_ballSim.lastToucher, nearest);
}

}  // namespace
#endif
