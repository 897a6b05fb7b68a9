// Pads as a player meets them: SDL's virtual joysticks stand for two makes of pad whose drivers order
// their controls differently, and for a stick SDL does not know, read through the SDL input layer, the
// platform device table and the pad readers with the game's own controller data.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/input/devices.h"
#include "host/input/tests/virtual_pads.h"
#include "platform/input/input.h"
#include "platform/window/window.h"
#include "shell/input/controller_config.h"
#include "shell/input/input_system.h"
#include "shell/input/poller.h"
#include "shell/input/readers.h"

namespace {

using testpads::VirtualPad;

class StandardPads : public ::testing::Test {
 protected:
  void SetUp() override {
    host::input_set_backend(nullptr);  // the SDL layer
    // The test window never has the focus, without which SDL holds back pad input.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_TRUE(host::video_init());
    w = host::window_create("pads", 0, 0, 640, 480, host::WINDOW_BORDER, winproc, nullptr);
    ASSERT_NE(w, nullptr);
    setmainwindow(w, nullptr, 0);
    WINMOUSE_reset();
    std::ifstream in(ZEVO_SAMPLE_DIR "/input/devdata.dat", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty());
    config = ControllerConfigFile::Parse(text.data(), text.size(), "devdata.dat");
    ASSERT_NE(config, nullptr);
  }
  void TearDown() override {
    delete system;
    delete consumer;
    delete poller;
    KEYBOARD_shutdown();
    MOUSE_shutdown();
    INPUT_shutdown();
    alpha.Detach();
    beta.Detach();
    stick.Detach();
    delete config;
    setmainwindow(nullptr, nullptr, 0);
    host::window_destroy(w);
    host::video_quit();
  }
  void Start() {
    KEYBOARD_init();
    MOUSE_init();
    ASSERT_TRUE(INPUT_init());
    poller = new DevicePoller(config);
  }
  PadRecord Read(int slot) {
    DeviceRecord r;
    poller->ReadDevice(slot, &r);
    EXPECT_EQ(r.kind, RECORD_PAD);
    return r.r.pad;
  }
  // The one control that is on, or -1 when none or several are.
  static int OnlyControl(const PadRecord& p) {
    int found = -1;
    for (int c = 0; c < INPUT_CONTROLS; ++c) {
      if (!p.values[c]) continue;
      if (found >= 0 || p.values[c] != 255) return -1;
      found = c;
    }
    return found;
  }

  WINHANDLE w = nullptr;
  ControllerConfigFile* config = nullptr;
  DevicePoller* poller = nullptr;
  NetInputConsumer* consumer = nullptr;
  InputSystem* system = nullptr;
  VirtualPad alpha, beta, stick;
};

// A player's action on a pad, in the pad's own terms.
struct Action {
  const char* what;
  enum { BUTTON, DPAD, AXIS } how;
  int which;  // standard button, hat bits, or standard axis
  int value;  // for an axis
  int control;
};

void apply(VirtualPad& pad, const Action& a, bool on) {
  switch (a.how) {
    case Action::BUTTON: pad.Press(a.which, on); break;
    case Action::DPAD: pad.Dpad(on ? static_cast<uint8_t>(a.which) : SDL_HAT_CENTERED); break;
    case Action::AXIS: pad.Move(a.which, on ? a.value : 0); break;
  }
}

TEST_F(StandardPads, TwoMakesOfPadGiveTheSameControlsThroughTheStandardPreset) {
  ASSERT_TRUE(alpha.Attach(testpads::kAlpha));
  ASSERT_TRUE(beta.Attach(testpads::kBeta));
  ASSERT_TRUE(stick.Attach(testpads::kUnknown));
  Start();
  // Platform devices 0 and 1 are the mouse and keyboard; the pads follow in the order they came.
  EXPECT_STREQ(poller->GetReader(3)->info.name, host::STANDARD_PAD_NAME);
  EXPECT_STREQ(poller->GetReader(4)->info.name, host::STANDARD_PAD_NAME);
  EXPECT_STREQ(poller->GetReader(5)->info.name, "Test Stick Gamma");
  EXPECT_FLOAT_EQ(poller->GetReader(3)->info.deadZone, 0.2f);

  const Action actions[] = {
      {"south button", Action::BUTTON, host::PADBUTTON_SOUTH, 0, 0},
      {"west button", Action::BUTTON, host::PADBUTTON_WEST, 0, 1},
      {"north button", Action::BUTTON, host::PADBUTTON_NORTH, 0, 2},
      {"east button", Action::BUTTON, host::PADBUTTON_EAST, 0, 3},
      {"start", Action::BUTTON, host::PADBUTTON_START, 0, 8},
      {"back", Action::BUTTON, host::PADBUTTON_BACK, 0, 9},
      {"left shoulder", Action::BUTTON, host::PADBUTTON_LEFTSHOULDER, 0, 10},
      {"right shoulder", Action::BUTTON, host::PADBUTTON_RIGHTSHOULDER, 0, 11},
      {"left stick click", Action::BUTTON, host::PADBUTTON_LEFTSTICK, 0, 12},
      {"right stick click", Action::BUTTON, host::PADBUTTON_RIGHTSTICK, 0, 15},
      {"left trigger", Action::AXIS, host::PADAXIS_LEFTTRIGGER, 32767, 14},
      {"right trigger", Action::AXIS, host::PADAXIS_RIGHTTRIGGER, 32767, 13},
      {"d-pad left", Action::DPAD, SDL_HAT_LEFT, 0, 16},
      {"d-pad right", Action::DPAD, SDL_HAT_RIGHT, 0, 17},
      {"d-pad up", Action::DPAD, SDL_HAT_UP, 0, 18},
      {"d-pad down", Action::DPAD, SDL_HAT_DOWN, 0, 19},
      {"stick left", Action::AXIS, host::PADAXIS_LEFTX, -32768, 20},
      {"stick right", Action::AXIS, host::PADAXIS_LEFTX, 32767, 21},
      {"stick up", Action::AXIS, host::PADAXIS_LEFTY, -32768, 22},
      {"stick down", Action::AXIS, host::PADAXIS_LEFTY, 32767, 23},
      {"right stick left", Action::AXIS, host::PADAXIS_RIGHTX, -32768, 24},
      {"right stick right", Action::AXIS, host::PADAXIS_RIGHTX, 32767, 25},
      {"right stick up", Action::AXIS, host::PADAXIS_RIGHTY, -32768, 26},
      {"right stick down", Action::AXIS, host::PADAXIS_RIGHTY, 32767, 27},
  };
  PadRecord a = Read(3), b = Read(4);
  EXPECT_EQ(a.connected, 1);
  EXPECT_EQ(b.connected, 1);
  EXPECT_EQ(OnlyControl(a), -1);  // nothing on at rest, triggers included
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
  for (const Action& act : actions) {
    SCOPED_TRACE(act.what);
    apply(alpha, act, true);
    apply(beta, act, true);
    a = Read(3);
    b = Read(4);
    EXPECT_EQ(OnlyControl(a), act.control) << ::testing::PrintToString(std::vector<int>(a.values, a.values + INPUT_CONTROLS));
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    apply(alpha, act, false);
    apply(beta, act, false);
  }
  // A stick barely off centre stays inside the preset's dead zone.
  alpha.Move(host::PADAXIS_LEFTX, 4000);
  EXPECT_EQ(Read(3).values[21], 0);

  // The stick SDL does not know reads its driver's order through the default preset.
  stick.RawButton(0, true);
  EXPECT_EQ(OnlyControl(Read(5)), 0);
  stick.RawButton(0, false);
  stick.RawAxis(0, -32768);
  EXPECT_EQ(OnlyControl(Read(5)), 20);
}

TEST_F(StandardPads, PadsPluggedInOrOutWhileRunningComeAndGoInTheirSlots) {
  Start();
  consumer = new NetInputConsumer;
  system = new InputSystem;
  system->Init(poller, consumer);
  EXPECT_STREQ(poller->GetReader(3)->info.name, "No Pad connected");
  // One poll and one game step; the connection state of pad slot 3 after it.
  auto step = [&](int slot) {
    system->Poll();
    EXPECT_GE(system->GetBufferedFrames(), 1);
    system->Update();
    const int state = system->GetLocalPadConnection(slot);
    system->EndFrame();
    return state;
  };
  EXPECT_EQ(step(3), 0);

  ASSERT_TRUE(alpha.Attach(testpads::kAlpha));
  EXPECT_EQ(step(3), 2);  // just connected
  EXPECT_EQ(step(3), 1);
  EXPECT_STREQ(poller->GetReader(3)->info.name, host::STANDARD_PAD_NAME);
  alpha.Press(host::PADBUTTON_SOUTH, true);
  EXPECT_EQ(OnlyControl(Read(3)), 0);

  alpha.Detach();
  EXPECT_EQ(step(3), 3);  // just disconnected
  EXPECT_EQ(step(3), 0);
  EXPECT_EQ(Read(3).connected, 0);

  // Another pad while the first is away takes the next slot.
  ASSERT_TRUE(beta.Attach(testpads::kBeta));
  EXPECT_EQ(step(4), 2);
  EXPECT_EQ(step(3), 0);

  // The first pad plugged back comes back in its own slot, with its controls.
  ASSERT_TRUE(alpha.Attach(testpads::kAlpha));
  EXPECT_EQ(step(3), 2);
  EXPECT_EQ(step(3), 1);
  alpha.Dpad(SDL_HAT_UP);
  EXPECT_EQ(OnlyControl(Read(3)), 18);
  EXPECT_EQ(Read(5).connected, 0);  // and no third slot
}

}  // namespace
