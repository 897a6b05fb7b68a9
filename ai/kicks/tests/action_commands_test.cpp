// The action-command slots: the issue rules, the every-second-tick update, the input and the reset.
#include "ai/kicks/commands/action_commands.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ai/actions/interface.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/determinism/state_hash.h"
#include "match/players/players.h"

namespace {

class ActionCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    team_.index = 1;
    player_.team = &team_;
    player_.index = 4;
    player_.actionState.state = ACTIONSTATE_DRIBBLE;
    g_aiEngine.matchTick = 100;
    ACTIONCMD_resetAll();
    slot_ = ActionCommandSlot::Get(&player_);
  }
  bool Issue(int32_t kind, float heading, bool followUp = false) {
    CommandRequest r{};
    r.kind = kind;
    r.heading = heading;
    r.power = 0.5f;
    r.followUp = followUp ? 1 : 0;
    return ACTIONCMD_issue(slot_, kind, &r, &player_);
  }
  AiTeam team_{};
  AiPlayer player_{};
  ActionCommandSlot* slot_ = nullptr;
};

TEST_F(ActionCommands, TheSlotIsThePlayersPlaceInHisTeam) {
  EXPECT_EQ(slot_, &g_actionCommandSlots[1 * 11 + 4]);
  ASSERT_TRUE(Issue(ACTIONCMD_PASS, 0.1f));
  EXPECT_EQ(slot_->player, 15);
  EXPECT_EQ(slot_->kind, ACTIONCMD_PASS);
  EXPECT_EQ(slot_->issueTick, 100);
  EXPECT_EQ(ActionCommandSlot::GetKickClass(slot_), 2);
  EXPECT_EQ(ActionCommandSlot::GetPassCategory(slot_), 1);
  EXPECT_EQ(ActionCommandSlot::GetLogCategory(slot_), 1);
  // A pass waits for its follow-up press, which arms it.
  EXPECT_FALSE(ActionCommandSlot::IsArmed(slot_));
  ASSERT_TRUE(Issue(ACTIONCMD_PASS, 0.1f, true));
  EXPECT_TRUE(ActionCommandSlot::IsArmed(slot_));
}

TEST_F(ActionCommands, IssueRules) {
  // Outside the ball states nothing is issued, and a kind outside 0..15 never.
  player_.actionState.state = ACTIONSTATE_PLAY;
  EXPECT_FALSE(Issue(ACTIONCMD_SHOT, 0.0f));
  EXPECT_FALSE(Issue(ACTIONCMD_REDIRECT, 0.0f));
  EXPECT_EQ(slot_->active, 0);
  player_.actionState.state = ACTIONSTATE_TRAP;
  EXPECT_FALSE(Issue(16, 0.0f));
  EXPECT_FALSE(Issue(-1, 0.0f));

  // Once the kick motion is committed only the redirect replaces the command.
  ASSERT_TRUE(Issue(ACTIONCMD_LOB, 0.2f));
  slot_->committed = 1;
  for (int32_t kind = 0; kind <= ACTIONCMD_CLEARANCE; ++kind) {
    EXPECT_FALSE(Issue(kind, 0.3f)) << kind;
    EXPECT_EQ(slot_->kind, ACTIONCMD_LOB) << kind;
  }
  EXPECT_TRUE(Issue(ACTIONCMD_REDIRECT, 0.3f));
  EXPECT_EQ(slot_->kind, ACTIONCMD_REDIRECT);
}

TEST_F(ActionCommands, UpdateRunsEverySecondTickAndInputOfItsKindOnly) {
  // A placed launch refills its order from its state at each update.
  CommandRequest r{};
  r.kind = ACTIONCMD_PLACED_LAUNCH;
  r.target = {100.0f, 0.0f, 0.0f};
  r.flightTime = 30.0f;
  ASSERT_TRUE(ACTIONCMD_issue(slot_, ACTIONCMD_PLACED_LAUNCH, &r, &player_));
  const struct {
    int32_t tick;
    float stateX;  // the state's target before the update of this tick
    float x;       // the order's target after it
  } steps[] = {{101, 200.0f, 100.0f}, {102, 200.0f, 200.0f}, {103, 300.0f, 200.0f}, {104, 300.0f, 300.0f}};
  for (const auto& s : steps) {
    slot_->commandBody.target.x = s.stateX;
    g_aiEngine.matchTick = s.tick;
    ActionCommandSlot::Update(slot_);
    EXPECT_EQ(slot_->order.launched.target.x, s.x) << s.tick;
  }
  EXPECT_EQ(slot_->lastUpdateTick, 104);

  // A pass whose heading follows the controller takes its own kind's input only.
  ASSERT_TRUE(Issue(ACTIONCMD_PASS, 0.1f));
  CommandInput in{};
  in.kind = ACTIONCMD_SHOT;
  in.heading = -0.3f;
  ActionCommandSlot::FeedInput(slot_, &in);
  EXPECT_FLOAT_EQ(slot_->commandBody.heading, 0.1f);
  in.kind = ACTIONCMD_PASS;
  ActionCommandSlot::FeedInput(slot_, &in);
  EXPECT_FLOAT_EQ(slot_->commandBody.heading, -0.3f);
}

TEST_F(ActionCommands, ResetEmptiesTheSlot) {
  ASSERT_TRUE(Issue(ACTIONCMD_SHOT, 0.1f));
  slot_->committed = 1;
  ActionCommandSlot::Reset(slot_);
  EXPECT_EQ(slot_->active, 0);
  EXPECT_EQ(slot_->committed, 0);
  EXPECT_EQ(slot_->Command(), nullptr);
  EXPECT_FALSE(ActionCommandSlot::IsArmed(slot_));
  EXPECT_EQ(ActionCommandSlot::GetKickClass(slot_), 0);
  EXPECT_EQ(ActionCommandSlot::GetPassCategory(slot_), 0);
  EXPECT_EQ(ActionCommandSlot::GetShotFlags(slot_), 0);
  EXPECT_EQ(slot_->order.mode, 0);
  // The old command's state goes with it.
  EXPECT_EQ(slot_->commandBody.armed, 0);
  EXPECT_EQ(slot_->commandBody.heading, 0.0f);
  // Updates, input and execution on an idle slot do nothing.
  g_aiEngine.matchTick = 200;
  ActionCommandSlot::Update(slot_);
  ActionCommandSlot::Execute(slot_, nullptr);
  EXPECT_EQ(slot_->lastUpdateTick, 100);
}

TEST_F(ActionCommands, PlacingACommandKeepsTheStateThePreviousOneLeft) {
  // The follow-up press takes its heading because the first left the heading following the stick.
  ASSERT_TRUE(Issue(ACTIONCMD_PASS, 0.1f));
  slot_->commandBody.target = {1.0f, 2.0f, 3.0f};
  ASSERT_TRUE(Issue(ACTIONCMD_PASS, 0.15f, true));
  EXPECT_FLOAT_EQ(slot_->commandBody.heading, 0.15f);
  EXPECT_EQ(slot_->commandBody.target.y, 2.0f);
  // A follow-up of another kind (a long ball's press released as a lofted through ball) aims where the
  // release points, as the press left the heading following the stick.
  ActionCommandSlot::Reset(slot_);
  ASSERT_TRUE(Issue(ACTIONCMD_THROUGH_PASS, 0.2f));
  ASSERT_TRUE(Issue(ACTIONCMD_LOFTED_THROUGH, 0.3f, true));
  EXPECT_FLOAT_EQ(slot_->commandBody.heading, 0.3f);
  EXPECT_EQ(slot_->commandBody.armed, 1);
}

}  // namespace

namespace {

TEST_F(ActionCommands, StrikeAdjustsTheOrderAtContact) {
  // A shot takes the strike's value as its keeper flag.
  ASSERT_TRUE(Issue(ACTIONCMD_SHOT, 0.0f));
  StrikeCommandUpdate u{};
  u.value = 7;
  ActionCommandSlot::Execute(slot_, &u);
  EXPECT_EQ(slot_->order.shot.keeperFlag, 7);

  // A launched kick limited to 1/18 turn off the ball's travel: a target a quarter turn off it is
  // turned back to exactly 1/18 turn, at the same distance from the ball.
  g_ballSim.livePos = {0.0f, 0.0f, 0.0f};
  g_ballSim.heading = 0.0f;
  ASSERT_TRUE(Issue(ACTIONCMD_LOB, 0.25f));
  ASSERT_EQ(slot_->order.mode, KICKORDER_LAUNCHED);
  slot_->order.launched.target = {1000.0f, 0.0f, 0.0f};
  slot_->order.launched.curl = 0.04f;
  u = StrikeCommandUpdate{};
  u.limitTurn = 1;
  u.spin = -1.0f;  // against the curl: the curl goes
  ActionCommandSlot::UpdateFromStrike(slot_, &u);
  const Vec3& t = slot_->order.launched.target;
  EXPECT_NEAR(MATH_atan2(t.x, t.z), 1.0f / 18.0f, 1e-5f);
  EXPECT_NEAR(std::hypot(t.x, t.z), 1000.0f, 1e-2f);
  EXPECT_EQ(t.y, 0.0f);
  EXPECT_EQ(slot_->order.launched.curl, 0.0f);

  // A redirect asked for while a redirect already runs changes nothing.
  slot_->committed = 1;
  ASSERT_TRUE(Issue(ACTIONCMD_REDIRECT, 0.1f));
  const int32_t issued = slot_->issueTick;
  g_aiEngine.matchTick = 130;
  u = StrikeCommandUpdate{};
  u.redirect = 1;
  ActionCommandSlot::Execute(slot_, &u);
  EXPECT_EQ(slot_->kind, ACTIONCMD_REDIRECT);
  EXPECT_EQ(slot_->issueTick, issued);
}

TEST_F(ActionCommands, CurlAgainstTheWayTheTargetLiesOffTheFacing) {
  PlayerBody body{};
  player_.actor = &body;
  g_ballSim.livePos = {0.0f, 0.0f, 0.0f};
  body.heading = 0.0f;
  const struct {
    Vec3 target;
    float curl;
  } cases[] = {
      {{0.0f, 0.0f, 500.0f}, 0.0f},      // straight ahead
      {{500.0f, 0.0f, 500.0f}, 0.045f},   // 1/8 turn towards +x: facing minus heading is negative
      {{-500.0f, 0.0f, 500.0f}, -0.045f},
      {{10.0f, 0.0f, -500.0f}, 0.0f},     // almost behind
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(KICK_curlForTarget(&player_, &c.target), c.curl) << c.target.x;
  player_.actor = nullptr;
}

}  // namespace

namespace {

TEST_F(ActionCommands, TheSlotsAreInTheMatchStateHash) {
  const uint64_t idle = MATCH_hashState();
  ASSERT_TRUE(Issue(ACTIONCMD_LOB, 0.2f));
  const uint64_t live = MATCH_hashState();
  EXPECT_NE(live, idle);
  // A field of the live mode's payload counts.
  slot_->order.launched.curl += 0.01f;
  EXPECT_NE(MATCH_hashState(), live);
  slot_->order.launched.curl -= 0.01f;
  EXPECT_EQ(MATCH_hashState(), live);
}

}  // namespace
