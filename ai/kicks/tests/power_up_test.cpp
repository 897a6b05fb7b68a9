// The kick power-up: the curve, the handlers driven tick by tick as the button watcher drives them, the
// display record and the penalty's aim.
#include "ai/kicks/commands/power_up.h"

#include <gtest/gtest.h>

#include <vector>

#include "ai/defence/interface.h"
#include "ai/kicks/shooting/shot_state.h"
#include "ai/kicks/tests/kick_fixture.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/players/controllers.h"
#include "match/players/players.h"

namespace {

struct Calls {
  int32_t actions = 0, starts = 0, fourths = 0;
  int32_t heldAtAction = -1;
  float aim[2] = {};
};
Calls g_calls;

void onAction(AiPlayer*, const ButtonActionData& d) {
  ++g_calls.actions;
  g_calls.heldAtAction = d.heldTicks;
  g_calls.aim[0] = d.aimWidth;
  g_calls.aim[1] = d.aimHeight;
}
void onStart(AiPlayer*, const ButtonActionData&) { ++g_calls.starts; }
void onFourth(AiPlayer*, const ButtonActionData&) { ++g_calls.fourths; }

class PowerUp : public kicktest::TwoSides {
 protected:
  void SetUp() override {
    TwoSides::SetUp();
    POWERUP_reset();
    POWERUP_clearSideRecords();
    g_calls = Calls{};
    g_aiEngine.gameState = AI_GS_IN_PLAY;
    g_aiEngine.matchTick = 1000;
    g_ballSim.holder = nullptr;
    kicker_ = TEAM_getPlayer(0, 5);
  }
  void TearDown() override {
    if (kicker_) kicker_->controller = nullptr;
    TwoSides::TearDown();
  }
  ButtonSlot Slot(int32_t button, ButtonSlotHandler handler) {
    ButtonSlot s{};
    s.button = button;
    s.handler = handler;
    s.player = kicker_;
    s.action = onAction;
    s.startAction = onStart;
    return s;
  }
  // The watcher's step: the handler with the input of each tick in turn (the last entry repeats) until
  // it is done or maxTicks pass; the tick it ended on, -1 when it never did.
  static int32_t Run(ButtonSlot* s, const std::vector<int32_t>& inputs, int32_t maxTicks = 200) {
    for (int32_t t = 0; t < maxTicks; ++t) {
      const size_t i = static_cast<size_t>(t) < inputs.size() ? static_cast<size_t>(t) : inputs.size() - 1;
      if (s->handler(s, inputs[i])) return t;
      ++s->heldTicks;
    }
    return -1;
  }
  // Held for n ticks, then released.
  static int32_t Press(ButtonSlot* s, int32_t n) {
    for (int32_t t = 0;; ++t) {
      if (s->handler(s, t < n ? 1 : 0)) return t;
      ++s->heldTicks;
      if (t > 500) return -1;
    }
  }
  HumanController* Pad() {
    HumanController* c = CONTROLLER_get(0);
    CONTROLLER_clearFrames(0);
    c->preset = 0;
    CONTROLLER_loadPreset(c);  // the button maps: the modifier is pad input 10 itself
    kicker_->controller = c;
    return c;
  }
  AiPlayer* kicker_ = nullptr;
};

TEST_F(PowerUp, FullPowerAfter18TicksOr37AtAFreeKick) {
  const struct {
    int32_t gameState, button, below, full;
  } cases[] = {
      {AI_GS_IN_PLAY, 1, 17, 18},
      {AI_GS_FREEKICK, 1, 36, 37},
      {AI_GS_FREEKICK, 3, 36, 37},  // the free kick's rate holds for a shot too
  };
  for (const auto& c : cases) {
    g_aiEngine.gameState = c.gameState;
    float power = 0.0f;
    POWERUP_compute(kicker_, 0, c.below, c.button, &power, nullptr);
    EXPECT_LT(power, 1.0f) << c.gameState;
    POWERUP_compute(kicker_, 0, c.full, c.button, &power, nullptr);
    EXPECT_EQ(power, 1.0f) << c.gameState;
    // Held on, the generic handler acts as the power becomes full.
    POWERUP_reset();
    ButtonSlot s = Slot(c.button, POWERUP_handlerChecked);
    g_calls = Calls{};
    EXPECT_EQ(Run(&s, {1}), c.full) << c.gameState;
    EXPECT_EQ(g_calls.actions, 1);
    EXPECT_EQ(g_kickPower[0].lastPower, 1.0f);
    EXPECT_EQ(g_kickPower[0].active, 0);  // the checked handler turns the record off when done
  }
}

// A shot button builds at the side's shot-state rate: the shooter's own (30, or 58 for a first-time
// shot at a fast ball), 58 for a set-play shot, 30 for anybody else.
TEST_F(PowerUp, AShotBuildsAtTheShotStatesRate) {
  TeamShotState* shot = TeamShotState::ForTeam(0);
  ASSERT_NE(shot, nullptr);
  AiPlayer* other = TEAM_getPlayer(0, 6);
  const struct {
    const char* name;
    AiPlayer* who;
    int32_t ownRate;
    uint8_t setPlay;
    int32_t below, full;  // the last tick under full power, the first at it
  } cases[] = {
      {"shooter", kicker_, 30, 0, 14, 15},
      {"first time at a fast ball", kicker_, 58, 0, 7, 8},
      {"set play", kicker_, 30, 1, 7, 8},
      {"not the shooter", other, 58, 0, 14, 15},
  };
  for (const auto& c : cases) {
    shot->shooter = kicker_;
    shot->powerUpTicks = c.ownRate;
    shot->setPlay = c.setPlay;
    float power = 0.0f;
    POWERUP_compute(c.who, 0, c.below, 3, &power, nullptr);
    EXPECT_LT(power, 1.0f) << c.name;
    POWERUP_compute(c.who, 0, c.full, 3, &power, nullptr);
    EXPECT_EQ(power, 1.0f) << c.name;
    POWERUP_compute(c.who, 0, 1, 3, &power, nullptr);
    EXPECT_NEAR(power, static_cast<float>(c.setPlay ? 58 : c.who == kicker_ ? c.ownRate : 30) * 150.0f / 65536.0f, 1e-6f)
        << c.name;
  }
  shot->shooter = nullptr;
  shot->setPlay = 0;
}

TEST_F(PowerUp, AReleaseAlwaysEndsTheSlotAndATapGivesItsPower) {
  ButtonSlot s = Slot(1, POWERUP_handlerWithStart);
  EXPECT_EQ(Press(&s, 1), 1);
  EXPECT_EQ(g_calls.starts, 1);
  EXPECT_EQ(g_calls.actions, 1);
  EXPECT_NEAR(g_kickPower[0].lastPower, 150.0f * 25.0f / 65536.0f, 1e-6f);  // about 0.057
  EXPECT_EQ(POWERUP_getKind(0), POWERUP_KIND_PASS);
  // Released at once: power 0, still done.
  s = Slot(3, POWERUP_handlerChecked);
  EXPECT_EQ(Press(&s, 0), 0);
  EXPECT_EQ(g_kickPower[0].lastPower, 0.0f);
  EXPECT_EQ(POWERUP_getKind(0), POWERUP_KIND_SHOT);
}

TEST_F(PowerUp, AFastGameHoldsLessPressureAtTheSamePower) {
  const struct {
    int32_t gameSpeed, perTick;
  } cases[] = {{50, 150}, {70, 100}, {90, 100}};
  for (const auto& c : cases) {
    tunables_.Set("GAME_SPEED", c.gameSpeed);
    ButtonSlot s = Slot(1, POWERUP_handlerChecked);
    EXPECT_EQ(Run(&s, {1, 1, 1, 1, 1, 0}), 5);
    EXPECT_EQ(s.accumulated, 5 * c.perTick) << c.gameSpeed;
    float power = 0.0f, pressure = 0.0f;
    POWERUP_compute(kicker_, s.accumulated, 5, 1, &power, &pressure);
    EXPECT_FLOAT_EQ(pressure, static_cast<float>(c.perTick) / 255.0f) << c.gameSpeed;
    EXPECT_NEAR(power, 5.0f * 25.0f * 150.0f / 65536.0f, 1e-6f) << c.gameSpeed;
  }
}

TEST_F(PowerUp, TheDeadZoneIgnoresShortPresses) {
  Pad();
  const struct {
    int32_t held;
    int32_t actions;
  } cases[] = {{1, 0}, {8, 0}, {9, 1}, {20, 1}};
  for (const auto& c : cases) {
    g_calls = Calls{};
    ButtonSlot s = Slot(2, POWERUP_volleyHandler);
    EXPECT_EQ(Press(&s, c.held), c.held) << c.held;
    EXPECT_EQ(g_calls.actions, c.actions) << c.held;
  }
  // Without a controller the slot ends at once.
  kicker_->controller = nullptr;
  g_calls = Calls{};
  ButtonSlot s = Slot(2, POWERUP_volleyHandler);
  EXPECT_EQ(Press(&s, 20), 0);
  EXPECT_EQ(g_calls.actions, 0);
}

TEST_F(PowerUp, APassFiresByItsSecondTick) {
  ButtonSlot s = Slot(1, POWERUP_handlerLongPass);
  EXPECT_EQ(Run(&s, {1}), 1);
  EXPECT_EQ(g_calls.starts, 1);
  EXPECT_EQ(g_calls.actions, 1);
  EXPECT_GE(POWERUP_getPassPower(kicker_), 0.05f);
  EXPECT_EQ(POWERUP_getPassPower(nullptr), 0.0f);
  // The human's pass is as strong as the press; a computer team-mate's comes from his side's virtual pad
  // (none here), not from the human's press.
  EXPECT_EQ(AiPlayer::GetPassPower(kicker_), 0.0f);
  HumanController pad{};
  kicker_->controller = &pad;
  EXPECT_EQ(AiPlayer::GetPassPower(kicker_), POWERUP_getPassPower(kicker_));
  EXPECT_EQ(AiPlayer::GetPassPower(nullptr), 0.0f);
}

TEST_F(PowerUp, TapOrHold) {
  const struct {
    const char* name;
    std::vector<int32_t> inputs;
    int32_t endTick, actions, fourths;
  } cases[] = {
      // Released after 2 ticks and not pressed again: the tap's power once the wait runs out.
      {"single tap", {1, 1, 0}, 10, 1, 0},
      // Pressed again within 7 ticks of the release: the double tap.
      {"double tap", {1, 1, 0, 0, 0, 1}, 5, 0, 1},
      // Held through 7 ticks: an ordinary power-up to full.
      {"hold", {1}, 18, 1, 0},
  };
  for (const auto& c : cases) {
    g_calls = Calls{};
    ButtonSlot s = Slot(1, POWERUP_handlerTapOrHold);
    s.fourth = onFourth;
    EXPECT_EQ(Run(&s, c.inputs), c.endTick) << c.name;
    EXPECT_EQ(g_calls.actions, c.actions) << c.name;
    EXPECT_EQ(g_calls.fourths, c.fourths) << c.name;
    if (c.actions) EXPECT_EQ(g_calls.heldAtAction, c.endTick == 10 ? 2 : c.endTick) << c.name;
  }
}

TEST_F(PowerUp, TheDisplayIsClearedOnlyOnceRead) {
  ASSERT_NE(TEAM_get(0)->goalkeeper, nullptr);
  POWERUP_setPower(1, 0.4f);
  EXPECT_EQ(GK_getExpectingKick(TEAM_get(0)->goalkeeper), 1);  // the other side's keeper is warned
  POWERUP_setActive(1, false);
  EXPECT_EQ(POWERUP_getPower(1), 0.0f);
  EXPECT_FLOAT_EQ(POWERUP_readDisplay(1), 0.4f);  // not read yet: shown once more
  EXPECT_EQ(POWERUP_readDisplay(1), 0.0f);
  POWERUP_setPower(1, 0.3f);
  EXPECT_FLOAT_EQ(POWERUP_readDisplay(1), 0.3f);
  POWERUP_setActive(1, false);  // read already: cleared at once
  EXPECT_EQ(POWERUP_readDisplay(1), 0.0f);
}

TEST_F(PowerUp, APenaltyAimsByTheStickWithinTheGoal) {
  HumanController* c = Pad();
  // An analogue stick held fully right and up.
  int16_t* f = c->frames[c->currentFrame & 1];
  f[PAD_VALUE_DEVICE_KIND] = 2;
  f[0] = 127;
  f[1] = 127;
  g_ballSim.livePos = {0.0f, 0.0f, -2000.0f};
  tunables_.SetFloat("PK_WIDTH_SCALAR", 0.9f);
  tunables_.SetFloat("PK_HEIGHT_SCALAR", 0.9f);
  // Without a rate the power never builds, however long the button is held (the sums do not wrap).
  ButtonSlot s = Slot(3, POWERUP_penaltyHandler);
  EXPECT_EQ(Run(&s, {1}, 3000), -1);
  EXPECT_EQ(POWERUP_getPower(0), 0.0f);
  // With one, full power after 30 ticks, aimed at 0.9 of the half width and of half the height.
  tunables_.SetFloat("PK_POWERUP_RATE", 15.0f);
  s = Slot(3, POWERUP_penaltyHandler);
  EXPECT_EQ(Run(&s, {1}), 30);
  const FieldGeometry& g = g_fieldGeometry;
  EXPECT_NEAR(g_calls.aim[0], 0.9f * g.goalHalfWidth, 1e-3f);
  EXPECT_NEAR(g_calls.aim[1], g.goalHeight * 0.5f * 1.9f, 1e-3f);
  // A slow rate holds far longer than 32-bit stick sums could carry (258 ticks of a full stick): the aim
  // is the stick's all the same.
  tunables_.SetFloat("PK_POWERUP_RATE", 0.5f);
  s = Slot(3, POWERUP_penaltyHandler);
  EXPECT_GT(Run(&s, {1}, 2000), 800);
  EXPECT_NEAR(g_calls.aim[0], 0.9f * g.goalHalfWidth, 1e-3f);
  EXPECT_NEAR(g_calls.aim[1], g.goalHeight * 0.5f * 1.9f, 1e-3f);
  tunables_.SetFloat("PK_POWERUP_RATE", 15.0f);
  // The same from the other end is mirrored across.
  g_ballSim.livePos.z = 2000.0f;
  s = Slot(3, POWERUP_penaltyHandler);
  EXPECT_EQ(Run(&s, {1}), 30);
  EXPECT_NEAR(g_calls.aim[0], -0.9f * g.goalHalfWidth, 1e-3f);
}

}  // namespace
