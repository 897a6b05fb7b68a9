// The SDL backend driven by SDL's virtual joysticks, so no pad is needed.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstring>
#include <vector>

#include "host/input/devices.h"

namespace {

struct RumbleLog {
  std::vector<std::pair<uint16_t, uint16_t>> calls;
};

int on_rumble(void* userdata, Uint16 low, Uint16 high) {
  static_cast<RumbleLog*>(userdata)->calls.push_back({low, high});
  return 0;
}

bool collect(const host::InputDeviceInstance& instance, void* context) {
  static_cast<std::vector<host::InputDeviceInstance>*>(context)->push_back(instance);
  return true;
}

class SdlJoystick : public ::testing::Test {
 protected:
  void SetUp() override {
    backend = host::input_backend();
    ASSERT_EQ(backend->Open(), host::IN_OK);
  }
  void TearDown() override {
    delete device;
    if (handle) SDL_JoystickClose(handle);
    if (index >= 0) SDL_JoystickDetachVirtual(index);
    backend->Close();
  }
  // Attaches a virtual pad and opens it through the backend.
  void Attach(bool rumble, SDL_JoystickType type = SDL_JOYSTICK_TYPE_GAMECONTROLLER) {
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = static_cast<Uint16>(type);
    desc.naxes = 3;
    desc.nbuttons = 6;
    desc.nhats = 1;
    desc.name = "Virtual pad";
    desc.userdata = &log;
    if (rumble) desc.Rumble = on_rumble;
    index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index, 0) << SDL_GetError();
    handle = SDL_JoystickOpen(index);  // the same joystick the device opens; used to move it
    ASSERT_NE(handle, nullptr);
    std::vector<host::InputDeviceInstance> all;
    ASSERT_EQ(backend->EnumDevices(collect, &all), host::IN_OK);
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all[0].id, host::INSTANCE_SYSMOUSE);
    EXPECT_EQ(all[1].id, host::INSTANCE_SYSKEYBOARD);
    instance = all.back();
    ASSERT_EQ(backend->CreateDevice(instance.id, &device), host::IN_OK);
    ASSERT_EQ(device->SetDataFormat(host::FORMAT_JOYSTICK), host::IN_OK);
    ASSERT_EQ(device->Acquire(), host::IN_OK);
  }
  host::JoystickState Read() {
    host::JoystickState s;
    std::memset(&s, 0x55, sizeof(s));
    EXPECT_GE(device->Poll(), 0);
    EXPECT_EQ(device->GetDeviceState(sizeof(s), &s), host::IN_OK);
    return s;
  }
  host::InputBackend* backend = nullptr;
  host::InputDevice* device = nullptr;
  host::InputDeviceInstance instance{};
  SDL_Joystick* handle = nullptr;
  int index = -1;
  RumbleLog log;
};

TEST_F(SdlJoystick, StateUsesTheGameRanges) {
  Attach(false);
  EXPECT_EQ(instance.type, host::DEVTYPE_JOYSTICK | host::DEVSUBTYPE_JOYSTICK_GAMEPAD << 8);
  host::InputDeviceCaps caps;
  ASSERT_EQ(device->GetCaps(&caps), host::IN_OK);
  EXPECT_EQ(caps.flags, host::CAPS_ATTACHED);
  EXPECT_EQ(caps.axes, 3u);
  EXPECT_EQ(caps.buttons, 6u);
  EXPECT_EQ(caps.povs, 1u);
  EXPECT_EQ(device->GetObjectInfo(8), host::IN_OK);    // Z axis
  EXPECT_NE(device->GetObjectInfo(12), host::IN_OK);   // no X rotation
  EXPECT_EQ(device->GetObjectInfo(host::JOFS_BUTTON0 + 5), host::IN_OK);
  EXPECT_NE(device->GetObjectInfo(host::JOFS_BUTTON0 + 6), host::IN_OK);
  SDL_JoystickSetVirtualAxis(handle, 0, 32767);
  SDL_JoystickSetVirtualAxis(handle, 1, -32768);
  SDL_JoystickSetVirtualButton(handle, 2, 1);
  SDL_JoystickSetVirtualHat(handle, 0, SDL_HAT_RIGHTDOWN);
  host::JoystickState s = Read();
  EXPECT_EQ(s.x, 65535);
  EXPECT_EQ(s.y, 0);
  EXPECT_EQ(s.z, 32768);
  EXPECT_EQ(s.rx, 32768);  // absent axes rest at the centre
  EXPECT_EQ(s.pov[0], 13500u);
  EXPECT_EQ(s.pov[1], 0xFFFFFFFFu);
  EXPECT_EQ(s.buttons[2], 0x80);
  EXPECT_EQ(s.buttons[0], 0);
  EXPECT_EQ(s.buttons[31], 0);
  SDL_JoystickSetVirtualHat(handle, 0, SDL_HAT_CENTERED);
  EXPECT_EQ(Read().pov[0], 0xFFFFFFFFu);
  uint8_t small[10];
  EXPECT_EQ(device->GetDeviceState(sizeof(small), small), host::IN_ERR_INVALIDPARAM);
}

TEST_F(SdlJoystick, DeadZoneAndRelativeAxes) {
  Attach(false);
  EXPECT_EQ(device->SetProperty(host::PROP_DEADZONE, 20000), host::IN_ERR_INVALIDPARAM);
  ASSERT_EQ(device->SetProperty(host::PROP_DEADZONE, 1000), host::IN_OK);  // 10 percent
  SDL_JoystickSetVirtualAxis(handle, 0, 3000);
  SDL_JoystickSetVirtualAxis(handle, 1, -4000);
  host::JoystickState s = Read();
  EXPECT_EQ(s.x, 32768);
  EXPECT_EQ(s.y, 32768 - 4000);
  // Relative mode reports the change since the last read; the property is refused while acquired.
  EXPECT_EQ(device->SetProperty(host::PROP_AXISMODE, host::AXISMODE_RELATIVE), host::IN_ERR_ACQUIRED);
  device->Unacquire();
  ASSERT_EQ(device->SetProperty(host::PROP_AXISMODE, host::AXISMODE_RELATIVE), host::IN_OK);
  device->Acquire();
  SDL_JoystickSetVirtualAxis(handle, 1, -6000);
  s = Read();
  EXPECT_EQ(s.y, -2000);
  s = Read();
  EXPECT_EQ(s.y, 0);
}

TEST_F(SdlJoystick, RumbleStandsInForEffectsAndUnpluggedPadsFail) {
  Attach(true);
  host::InputDeviceCaps caps;
  device->GetCaps(&caps);
  EXPECT_TRUE(caps.flags & host::CAPS_FORCEFEEDBACK);
  host::InputEffectParams p{};
  p.duration = 500000;
  p.gain = 5000;
  p.typeParamsSize = 4;
  const int32_t magnitude = 10000;
  std::memcpy(p.typeParams, &magnitude, 4);
  host::InputEffect* effect = nullptr;
  ASSERT_EQ(device->CreateEffect(host::EFFECT_CONSTANT, p, &effect), host::IN_OK);
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(effect->Start(1, 0), host::IN_OK);
  ASSERT_FALSE(log.calls.empty());
  EXPECT_EQ(log.calls.back().first, 32767);  // half strength
  EXPECT_EQ(effect->Stop(), host::IN_OK);
  EXPECT_EQ(log.calls.back().first, 0);
  EXPECT_EQ(device->SendForceFeedbackCommand(host::FFCMD_STOPALL), host::IN_OK);
  delete effect;
  SDL_JoystickDetachVirtual(index);
  index = -1;
  host::JoystickState s;
  EXPECT_EQ(device->GetDeviceState(sizeof(s), &s), host::IN_ERR_INPUTLOST);
  EXPECT_NE(device->Acquire(), host::IN_OK);
}

TEST_F(SdlJoystick, PadsWithoutForceFeedbackSayNotSupported) {
  Attach(false, SDL_JOYSTICK_TYPE_WHEEL);
  EXPECT_EQ(instance.type, host::DEVTYPE_JOYSTICK | host::DEVSUBTYPE_JOYSTICK_WHEEL << 8);
  host::InputDeviceCaps caps;
  device->GetCaps(&caps);
  EXPECT_FALSE(caps.flags & host::CAPS_FORCEFEEDBACK);
  host::InputEffectParams p{};
  host::InputEffect* effect = nullptr;
  EXPECT_EQ(device->CreateEffect(host::EFFECT_SINE, p, &effect), host::IN_ERR_UNSUPPORTED);
  EXPECT_EQ(effect, nullptr);
  EXPECT_EQ(device->SendForceFeedbackCommand(host::FFCMD_RESET), host::IN_ERR_UNSUPPORTED);
}

TEST(SdlKeyboard, KeyboardAndMouseDevicesReadTheirLayouts) {
  host::InputBackend* backend = host::input_backend();
  ASSERT_EQ(backend->Open(), host::IN_OK);
  host::InputDevice* keyboard = nullptr;
  ASSERT_EQ(backend->CreateDevice(host::INSTANCE_SYSKEYBOARD, &keyboard), host::IN_OK);
  uint8_t keys[256];
  EXPECT_EQ(keyboard->GetDeviceState(256, keys), host::IN_ERR_NOTACQUIRED);
  keyboard->Acquire();
  EXPECT_EQ(keyboard->GetDeviceState(256, keys), host::IN_OK);
  host::InputDevice* mouse = nullptr;
  ASSERT_EQ(backend->CreateDevice(host::INSTANCE_SYSMOUSE, &mouse), host::IN_OK);
  mouse->Acquire();
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_MOUSEWHEEL;
  e.wheel.y = 2;
  host::input_observe_event(&e);
  SDL_zero(e);
  e.type = SDL_MOUSEMOTION;
  e.motion.xrel = 5;
  e.motion.yrel = -3;
  host::input_observe_event(&e);
  host::MouseState m;
  ASSERT_EQ(mouse->GetDeviceState(sizeof(m), &m), host::IN_OK);
  EXPECT_EQ(m.dx, 5);
  EXPECT_EQ(m.dy, -3);
  EXPECT_EQ(m.dz, 240);
  ASSERT_EQ(mouse->GetDeviceState(sizeof(m), &m), host::IN_OK);  // relative: movement is used up
  EXPECT_EQ(m.dx, 0);
  EXPECT_EQ(m.dz, 0);
  delete mouse;
  delete keyboard;
  backend->Close();
}

}  // namespace
