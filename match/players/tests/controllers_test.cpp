// Human controllers: the stick's square gate, presses of digital axes, the map change between frames,
// the smoothed heading, preset options, and the input arriving through the command stream.
#include "match/players/controllers.h"

#include <gtest/gtest.h>

#include <cstring>

#include "match/ball/ball.h"
#include "match/determinism/command_stream.h"
#include "match/core/engine.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/players/players.h"
#include "match/tests/match_fixture.h"
#include "platform/math/vmath.h"

namespace {

class Controllers : public ::testing::Test {
 protected:
  void SetUp() override {
    matchtest::Tunables();
    CONTROL_initAll();
    g_aiEngine.matchTick = 100;
    g_aiEngine.gameState = AI_GS_IN_PLAY;
    // The map a pad reads follows the ball's last toucher: no toucher left over from another suite.
    g_ballSim.lastToucher = nullptr;
    slot_ = CONTROLLER_get(2);
    slot_->frames[0][23] = slot_->frames[1][23] = 4;  // the input system's device kind
  }
  void TearDown() override {
    // The controllers outlive the test, player_ does not.
    for (int i = 0; i < CONTROLLER_SLOTS; ++i) CONTROLLER_setPlayer(CONTROLLER_get(i), nullptr);
    g_ballSim.lastToucher = nullptr;
  }

  // A new current frame, as its command brings it: the old current becomes the previous one.
  void Feed(std::initializer_list<std::pair<int, int16_t>> values) {
    int16_t next[CONTROLLER_VALUES] = {};
    next[PAD_VALUE_DEVICE_KIND] = 4;
    for (const auto& v : values) next[v.first] = v.second;
    ControllerInput input;
    std::memcpy(&input, next, sizeof input);
    ControllerCommand command;
    CONTROLLER_buildCommand(2, input, &command);
    CONTROLLER_receiveInput(2, command);
  }

  HumanController* slot_ = nullptr;
  AiPlayer player_{};  // the controlled player: no team, no body
};

TEST_F(Controllers, StickReadsThroughASquareGate) {
  struct Case {
    float a, b, mag;
  } cases[] = {
      {30, 10, 30.0f / 127.0f},  // the larger axis, not the Euclidean length
      {10, 10, 0.0f},            // 0.079 is below the gate: neutral
      {0, 0, 0.0f},
      {-300, 5, 1.0f},           // capped
  };
  for (const Case& c : cases) {
    float dir = 9.0f, mag = 9.0f;
    PAD_stickToPolar(c.a, c.b, &dir, &mag);
    EXPECT_NEAR(mag, c.mag, 1e-6f) << c.a << "," << c.b;
    if (c.mag == 0.0f) {
      EXPECT_EQ(dir, 0.0f);
    }
  }
  float dir = 0.0f, mag = 0.0f;
  PAD_stickToPolar(30, 10, &dir, &mag);
  EXPECT_NEAR(mag, 0.236f, 0.001f);
  EXPECT_NEAR(dir, MATH_atan2(30, 10), 1e-6f);

  // Through the slot: values 1 and 0 are the stick's (a, b), turned by the camera yaw.
  slot_->player = &player_;
  Feed({{1, 30}, {0, 10}, {22, 256}});
  CONTROL_updateSlot(slot_);
  EXPECT_NEAR(slot_->stickMagnitude, 30.0f / 127.0f, 1e-6f);
  EXPECT_NEAR(slot_->stickDir, ANGLE_wrap(0.25f + MATH_atan2(30, 10)), 1e-6f);
  EXPECT_EQ(slot_->neutralTicks, 0);
  Feed({{1, 10}, {0, 10}});
  CONTROL_updateSlot(slot_);
  EXPECT_EQ(slot_->stickMagnitude, 0.0f);
  EXPECT_EQ(slot_->neutralTicks, 1);
}

TEST_F(Controllers, DigitalAxisPressIsSeenOnceWhenItCrosses64) {
  // Value 0 is a digital axis for device kind 4.
  Feed({{0, 100}});
  EXPECT_TRUE(PAD_wasButtonPressed(slot_, 0));
  Feed({{0, 100}});
  EXPECT_FALSE(PAD_wasButtonPressed(slot_, 0));
  Feed({{0, 64}});
  EXPECT_FALSE(PAD_wasButtonPressed(slot_, 0));
  Feed({{0, -65}});
  EXPECT_TRUE(PAD_wasButtonPressed(slot_, 0));
  EXPECT_EQ(PAD_getButtonValue(slot_, 0), -1);
  // Buttons (type 4): pressed from 0, released to 0.
  Feed({{9, 1}});
  EXPECT_TRUE(PAD_wasButtonPressed(slot_, 9));
  Feed({});
  EXPECT_TRUE(PAD_wasButtonReleased(slot_, 9));
  // Absent values and outside inputs answer nothing.
  EXPECT_FALSE(PAD_hasInput(slot_, 18));
  EXPECT_FALSE(PAD_wasButtonPressed(slot_, 24));
  EXPECT_EQ(PAD_getButtonValue(nullptr, 0), 0);
}

TEST_F(Controllers, MapChangeMakesNoFalsePress) {
  Mirelin& t = matchtest::Tunables();
  t.SetInt("OPTIONS/BUTTON_CONFIG2", 1);
  CONTROLLER_loadPreset(slot_);
  t.Remove("OPTIONS/BUTTON_CONFIG2");
  ASSERT_EQ(slot_->preset, 1);
  // Button 8 is held through both frames; the opponents touch the ball in between, which switches
  // from the attacking map (8 stays 8) to the defending one (8 goes to 7).
  AiTeam opponents{};
  AiPlayer opponent{};
  opponent.team = &opponents;
  slot_->player = &player_;

  Feed({{8, 1}});
  CONTROLLER_remapInput(slot_);
  EXPECT_EQ(slot_->currentMap, 0);
  EXPECT_EQ(PAD_getButtonValue(slot_, 8), 1);

  g_ballSim.lastToucher = &opponent;
  Feed({{8, 1}});
  CONTROLLER_remapInput(slot_);
  EXPECT_EQ(slot_->currentMap, 1);
  EXPECT_EQ(PAD_getButtonValue(slot_, 7), 1);
  EXPECT_FALSE(PAD_wasButtonPressed(slot_, 7));
  EXPECT_EQ(PAD_getPreviousButtons(slot_)[7 - 6], 1);
  // A dribbling player keeps the attacking map.
  player_.actionState.state = 28;
  Feed({{8, 1}});
  CONTROLLER_remapInput(slot_);
  EXPECT_EQ(slot_->currentMap, 0);
  EXPECT_FALSE(PAD_wasButtonPressed(slot_, 8));

  // A throw-in uses map 2 whoever touched the ball last.
  g_aiEngine.gameState = AI_GS_THROWIN;
  Feed({});
  CONTROLLER_remapInput(slot_);
  EXPECT_EQ(slot_->currentMap, 2);
}

TEST_F(Controllers, PresetOptionsOutsideTheFiveLoadTheDefault) {
  Mirelin& t = matchtest::Tunables();
  const int presets[][2] = {{7, 0}, {-3, 0}, {5, 0}, {2, 2}, {4, 4}};
  for (const auto& p : presets) {
    t.SetInt("OPTIONS/BUTTON_CONFIG2", p[0]);
    CONTROLLER_loadPreset(slot_);
    EXPECT_EQ(slot_->preset, p[1]) << p[0];
  }
  t.Remove("OPTIONS/BUTTON_CONFIG2");
  // Preset 4 swaps 7 and 13 when defending only; preset 2 swaps the first stick and the further axes.
  EXPECT_EQ(slot_->buttonMaps[1][7], 13);
  EXPECT_EQ(slot_->buttonMaps[0][7], 7);
  t.SetInt("OPTIONS/BUTTON_CONFIG2", 2);
  CONTROLLER_loadPreset(slot_);
  t.Remove("OPTIONS/BUTTON_CONFIG2");
  EXPECT_TRUE(CONTROLLER_isSwappedPreset(slot_));
  EXPECT_EQ(slot_->buttonMaps[2][1], 5);
  EXPECT_EQ(slot_->buttonMaps[2][5], 1);
}

TEST_F(Controllers, SmoothedHeadingFollowsAtFourDegreesUnlessItSnaps) {
  struct Case {
    int snap;
    float expected;
  } cases[] = {{45, 4.0f / 360.0f}, {30, 30.0f / 360.0f}};
  for (const Case& c : cases) {
    matchtest::Tunables().SetInt("DIGITAL_SNAPTOANGLE", c.snap);
    CONTROL_initAll();
    HumanController* s = CONTROLLER_get(2);
    s->smoothedHeading = s->headingTarget = s->previousHeadingTarget = 0.0f;
    s->headingReset = 0;
    CONTROLLER_forceDirection(s, 30.0f / 360.0f, 5);
    CONTROLLER_updateSmoothedHeading(s);
    EXPECT_NEAR(s->smoothedHeading, c.expected, 1e-5f) << c.snap;
  }
  matchtest::Tunables().Remove("DIGITAL_SNAPTOANGLE");
  // An exact reversal snaps at once.
  HumanController* s = CONTROLLER_get(2);
  s->smoothedHeading = s->headingTarget = s->previousHeadingTarget = 0.25f;
  CONTROLLER_forceDirection(s, -0.25f, 5);
  CONTROLLER_updateSmoothedHeading(s);
  EXPECT_FLOAT_EQ(s->smoothedHeading, -0.25f);
}

TEST_F(Controllers, ForcedDirectionExpires) {
  float dir = 0.0f;
  CONTROLLER_forceDirection(slot_, 0.1f, 2);
  EXPECT_TRUE(CONTROLLER_getMoveDirection(slot_, &dir));
  EXPECT_FLOAT_EQ(dir, 0.1f);
  g_aiEngine.matchTick += 2;
  EXPECT_FALSE(CONTROLLER_getMoveDirection(slot_, &dir));
  EXPECT_EQ(slot_->forcedDirTick, 0);
}

TEST_F(Controllers, CommandsCarryBothFramesAndReplayThem) {
  AICMD_allocBuffer();
  AICMD_close();
  AICMD_open();
  // The input system builds the command in its own buffer; the slot changes only when it executes.
  ControllerInput input{};
  input.buttons[9 - PAD_VALUE_BUTTONS] = 1;
  input.cameraYaw = -200;
  input.deviceKind = 4;
  uint8_t before[AICMD_INPUTSIZE];
  std::memcpy(before, slot_->frames, sizeof before);
  ControllerCommand command;
  CONTROLLER_buildCommand(2, input, &command);
  EXPECT_EQ(std::memcmp(slot_->frames, before, sizeof before), 0);
  uint8_t sent[AICMD_INPUTSIZE];
  std::memcpy(sent, &command, sizeof sent);
  AICMD_add(2, sent, AICMD_INPUTSIZE);
  AICMD_add(CMD_END_FRAME, nullptr, 0);
  EXPECT_EQ(slot_->currentFrame, 1);
  EXPECT_EQ(std::memcmp(slot_->frames, sent, sizeof sent), 0);
  // The named fields land on the values the match reads by position.
  EXPECT_EQ(slot_->frames[1][9], 1);
  EXPECT_EQ(slot_->frames[1][PAD_VALUE_CAMERA_YAW], -200);
  EXPECT_EQ(std::memcmp(slot_->frames[0], before, 48), 0);  // the former current frame is the previous one
  EXPECT_TRUE(PAD_wasButtonPressed(slot_, 9));
  // Replaying the same command into a cleared slot gives the same frames.
  CONTROLLER_clearFrames(2);
  AICMD_add(2, sent, AICMD_INPUTSIZE);
  AICMD_add(CMD_END_FRAME, nullptr, 0);
  EXPECT_EQ(std::memcmp(slot_->frames, sent, sizeof sent), 0);
  EXPECT_TRUE(PAD_wasButtonPressed(slot_, 9));
  AICMD_close();
}

}  // namespace
