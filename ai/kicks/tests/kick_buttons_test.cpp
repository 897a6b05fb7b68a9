// The kick buttons: the watcher's fresh presses, the control context and what the on-ball buttons do.
#include <gtest/gtest.h>

#include <vector>

#include "ai/actions/tests/two_teams_fixture.h"
#include "ai/kicks/buttons/kick_buttons.h"
#include "ai/kicks/interface.h"
#include "match/players/controllers.h"
#include "match/setpieces/restart.h"

namespace {

// ---------------------------------------------------------------------------------------------------
// The watcher alone, with a builder that counts its calls and keeps the slot busy while the button is
// down.

std::vector<int32_t>& Built() {
  static std::vector<int32_t> buttons;
  return buttons;
}
bool holdWhileDown(ButtonSlot*, int32_t input) { return input == 0; }
void countingBuilder(int32_t, ButtonSlot* slot, AiPlayer* player) {
  Built().push_back(slot->button);
  BUTTONSLOT_fill(slot, player, holdWhileDown, nullptr, nullptr, nullptr, 0);
}

TEST(ButtonWatcher, OnlyAFreshPressMakesASlot) {
  ButtonWatcher w{};
  BUTTONWATCH_init(&w);
  ASSERT_EQ(BUTTONWATCH_add(&w, 1), 0);
  int16_t previous[18] = {}, current[18] = {};
  struct Step {
    int16_t before, now;
    bool reset;  // the watcher is reset before the step
    size_t built;
    bool busy;
  };
  // Pressed from released: built, and busy while held; released: idle. Held across a reset: not built
  // again until released and pressed anew. A value that was already down never counts as a press.
  const Step steps[] = {
      {0, 1, false, 1, true}, {1, 1, false, 1, true}, {1, 0, false, 1, false}, {0, 1, false, 2, true},
      {1, 1, true, 2, false}, {1, 1, false, 2, false}, {1, 0, false, 2, false}, {0, 1, false, 3, true},
  };
  Built().clear();
  int n = 0;
  for (const Step& s : steps) {
    if (s.reset) BUTTONWATCH_reset(&w);
    previous[1] = s.before;
    current[1] = s.now;
    BUTTONWATCH_update(&w, countingBuilder, 0, previous, current, nullptr, 1);
    EXPECT_EQ(Built().size(), s.built) << "step " << n;
    EXPECT_EQ(w.slots[0].handler != nullptr, s.busy) << "step " << n;
    ++n;
  }
  // Twenty slots at most.
  for (int32_t i = 1; i < BUTTONWATCH_MAX_SLOTS; ++i) EXPECT_EQ(BUTTONWATCH_add(&w, 2), i);
  EXPECT_EQ(BUTTONWATCH_add(&w, 2), -1);
}

// ---------------------------------------------------------------------------------------------------
// A human controlling TEAM_getPlayer(0, 6) in DRIBBLE (team 0 attacks +z), pad layout 0.

class KickButtons : public TwoTeams {
 protected:
  void SetUp() override {
    TwoTeams::SetUp();
    pad.index = 0;
    pad.player = me;
    me->controller = &pad;
    KICKBTN_initController(0);
    g_ballSim.lastToucher = me;
    g_ballSim.flightAge = 100;
    g_aiEngine.stepTicks = 1;
  }
  void TearDown() override {
    me->controller = nullptr;
    g_setPieceRestart.restartReady = 0;
    KICKBTN_initController(0);
    TwoTeams::TearDown();
  }
  void StandAt(Vec3 at) {
    me->actor->position = at;
    g_ballSim.livePos = at;
  }
  // One tick with the buttons down as given (button b is pad input 6 + b).
  void Tick(std::initializer_list<int32_t> down) {
    pad.currentFrame ^= 1;
    int16_t* f = pad.frames[pad.currentFrame];
    for (int32_t b = 0; b < 12; ++b) f[6 + b] = 0;
    for (int32_t b : down) f[6 + b] = 1;
    KICKBTN_updateContext(me);
    KICKBTN_update(me, KICKBTN_getStoredContext(0));
    ++g_aiEngine.matchTick;
  }
  const ButtonSlot& Slot(int32_t button) {
    ButtonWatcher* w = KICKBTN_getWatcher(0);
    for (int32_t i = 0; i < w->count; ++i)
      if (w->slots[i].button == button) return w->slots[i];
    return w->slots[0];
  }
  int32_t LiveKind() {
    const ActionCommandSlot* s = ActionCommandSlot::Get(me);
    return s != nullptr && s->active ? s->kind : -1;
  }
  HumanController pad{};
};

TEST_F(KickButtons, AChangedContextResetsTheWatcher) {
  StandAt({0.0f, 0.0f, 0.0f});
  Tick({1});
  EXPECT_EQ(KICKBTN_getStoredContext(0), KICKBTN_CTX_ON_BALL);
  EXPECT_NE(Slot(1).handler, nullptr);  // a through ball powering up
  g_ballSim.lastToucher = TEAM_getPlayer(1, 5);
  Put(me, ACTIONSTATE_PLAY);
  Tick({1});
  EXPECT_EQ(KICKBTN_getStoredContext(0), KICKBTN_CTX_DEFENDING);
  EXPECT_EQ(Slot(1).handler, nullptr);
}

TEST_F(KickButtons, ShootButtonClearsInTheOwnHalfAndPowersUpBeyond) {
  // In the own half the press clears at once.
  StandAt({0.0f, 0.0f, -1000.0f});
  Tick({3});
  EXPECT_EQ(Slot(3).handler, nullptr);
  EXPECT_EQ(LiveKind(), ACTIONCMD_CLEARANCE);
  // In the attacking half it builds power while held.
  ActionCommandSlot::Reset(ActionCommandSlot::Get(me));
  Tick({});
  StandAt({0.0f, 0.0f, 1000.0f});
  Tick({3});
  EXPECT_NE(Slot(3).handler, nullptr);
  Tick({3});
  EXPECT_NE(Slot(3).handler, nullptr);
  EXPECT_GT(POWERUP_getPower(0), 0.0f);
  // The dribbler's queued shot carries the power built so far.
  Tick({3});
  EXPECT_FLOAT_EQ(C(me)->kickPower, POWERUP_getPower(0));
  EXPECT_GT(C(me)->kickPower, 0.1f);
}

TEST_F(KickButtons, DoubleTapInACrossPositionCrossesLow) {
  StandAt({600.0f, 0.0f, 2000.0f});
  ASSERT_TRUE(TEAMAI_isCrossPosition(me, &g_ballSim.livePos));
  Tick({1});
  Tick({});
  Tick({});
  Tick({1});
  EXPECT_EQ(Slot(1).handler, nullptr);
  EXPECT_EQ(LiveKind(), 8);
}

TEST_F(KickButtons, SingleTapInACrossPositionCrosses) {
  StandAt({600.0f, 0.0f, 2000.0f});
  Tick({1});
  for (int i = 0; i < 9; ++i) Tick({});
  EXPECT_EQ(Slot(1).handler, nullptr);
  EXPECT_EQ(LiveKind(), 4);
}

TEST_F(KickButtons, SkillButtonPlansADribbleTurn) {
  BallCarrierState* c = C(me);
  me->actor->heading = 0.125f;
  Tick({7});  // tick 1000: the first press plans the turn 3 ticks ahead with the facing
  EXPECT_EQ(c->turnTick, 1003);
  EXPECT_FLOAT_EQ(c->turnFacing, 0.125f);
  EXPECT_TRUE(AiPlayer::IsTurnScheduled(me));
  Tick({});
  Tick({7});  // within 20 ticks: counted, the plan kept
  EXPECT_EQ(c->turnTick, 1003);
  EXPECT_EQ(c->turnAttempts, 1);
  for (int i = 0; i < 21; ++i) Tick({});
  Tick({7});  // tick 1024: a new turn, the count restarted
  EXPECT_EQ(c->turnTick, 1027);
  EXPECT_EQ(c->turnAttempts, 0);
}

TEST_F(KickButtons, NoButtonsWhileLockedInAMove) {
  StandAt({0.0f, 0.0f, 1000.0f});
  me->remainingMoveTicks = 5;
  Tick({3});
  EXPECT_EQ(KICKBTN_getStoredContext(0), KICKBTN_CTX_NONE);
  EXPECT_EQ(Slot(3).handler, nullptr);
  EXPECT_EQ(POWERUP_getPower(0), 0.0f);
  // The button held into the end of the lock is no press; a fresh one after it is.
  me->remainingMoveTicks = 0;
  Tick({3});
  EXPECT_EQ(Slot(3).handler, nullptr);
  Tick({});
  Tick({3});
  EXPECT_NE(Slot(3).handler, nullptr);
}

TEST_F(KickButtons, CalledRunGoesToTheLastHolderWhenFreeOrLocked) {
  // A team-mate played the ball and nobody holds it; no other team-mate stands ahead of the caller.
  AiPlayer* passer = TEAM_getPlayer(0, 8);
  struct Case {
    int32_t state, lock;
    bool runs;  // he is the runner, and as the passer runs on once free
  };
  for (const Case& c : {Case{ACTIONSTATE_PLAY, 0, true}, Case{ACTIONSTATE_RELEASE_BALL, 12, true},
                        Case{ACTIONSTATE_RELEASE_BALL, 0, false}}) {
    passer->actor->position = {900.0f, 0.0f, -300.0f};
    passer->actionState.state = c.state;
    passer->remainingMoveTicks = c.lock;
    passer->runOrder = RunToPointOrder{};
    g_ballSim.lastToucher = passer;
    g_ballSim.prevHolder = passer;
    g_ballSim.holder = nullptr;
    KICKBTN_callTeammateRun(me);
    EXPECT_EQ(passer->runOrder.target.z == g_fieldGeometry.halfLength, c.runs) << c.state << " " << c.lock;
    EXPECT_EQ(passer->runOrder.runOn != 0, c.runs) << c.state << " " << c.lock;
  }
}

TEST_F(KickButtons, PenaltyTakerNeedsTheReadyFlag) {
  g_aiEngine.gameState = AI_GS_PENALTY;
  g_aiEngine.restartTeam = 0;
  Put(me, ACTIONSTATE_PENALTY_TAKER);
  g_setPieceRestart.restartReady = 0;
  EXPECT_EQ(KICKBTN_getContext(me), KICKBTN_CTX_NONE);
  g_setPieceRestart.restartReady = 1;
  EXPECT_EQ(KICKBTN_getContext(me), KICKBTN_CTX_PENALTY);
  // The defending goalkeeper's buttons are off during the penalty.
  EXPECT_EQ(KICKBTN_getContext(TEAM_getPlayer(1, 0)), KICKBTN_CTX_NONE);
}

}  // namespace
