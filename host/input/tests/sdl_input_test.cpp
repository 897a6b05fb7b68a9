// The SDL backend driven by SDL's virtual joysticks, so no pad is needed.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host/input/devices.h"
#include "host/input/tests/virtual_pads.h"

namespace {

// Rumble requests in the order SDL delivers them, as pairs of low and high motor levels. The pad
// keeps a raw pointer to this log as its userdata, so the log has to outlive the pad.
struct RumbleLog {
  std::vector<std::pair<uint16_t, uint16_t>> calls;
};

// SDL calls this for a pad that was attached with rumble; returning 0 reports success to SDL.
int on_rumble(void* userdata, Uint16 low, Uint16 high) {
  static_cast<RumbleLog*>(userdata)->calls.push_back({low, high});
  return 0;
}

// Returns true for every instance so that the whole list is gathered: the tests look at its first
// two entries and at its last.
bool collect(const host::InputDeviceInstance& instance, void* context) {
  static_cast<std::vector<host::InputDeviceInstance>*>(context)->push_back(instance);
  return true;
}

// Fixture for one virtual joystick seen from two sides: handle moves the controls through SDL,
// device reads them through the backend. A test calls Attach first, then sets raw values, then
// calls Read.
class SdlJoystick : public ::testing::Test {
 protected:
  void SetUp() override {
    backend = host::input_backend();
    ASSERT_EQ(backend->Open(), host::IN_OK);
  }
  // Also runs when Attach stopped halfway, which is why the members start as null or -1 and are
  // tested here. The device goes before the joystick it reads, and the backend is closed last.
  void TearDown() override {
    delete device;
    if (handle) SDL_JoystickClose(handle);
    if (index >= 0) SDL_JoystickDetachVirtual(index);
    backend->Close();
  }
  // Attaches a virtual pad and opens it through the backend.
  // A joystick of unknown type: SDL has no mapping for it, so it reads in its own order.
  void Attach(bool rumble, SDL_JoystickType type = SDL_JOYSTICK_TYPE_UNKNOWN) {
    SDL_VirtualJoystickDesc desc;
    // Clears the callbacks too, so one that isn't set below is null and SDL treats it as not
    // offered.
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = static_cast<Uint16>(type);
    desc.naxes = 3;
    desc.nbuttons = 6;
    desc.nhats = 1;
    desc.name = "Virtual pad";
    desc.userdata = &log;
    // Without this callback SDL reports a joystick that can't rumble, which is how the tests get a
    // pad without force feedback.
    if (rumble) desc.Rumble = on_rumble;
    // Returns a device index, or a negative number on failure. It isn't the instance ID that SDL
    // gives the joystick once it is attached.
    index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index, 0) << SDL_GetError();
    handle = SDL_JoystickOpen(index);  // the same joystick the device opens; used to move it
    ASSERT_NE(handle, nullptr);
    std::vector<host::InputDeviceInstance> all;
    ASSERT_EQ(backend->EnumDevices(collect, &all), host::IN_OK);
    // The system mouse and keyboard come first, so a list with the new pad has at least three
    // entries. The pad just attached is taken to be the last one.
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
    // A nonzero fill exposes any field the device fails to write: it would read 0x55 bytes instead
    // of a believable 0.
    std::memset(&s, 0x55, sizeof(s));
    // SDL passes on values set on a virtual joystick at its next update, so the poll has to come
    // before the state is read. Any result that isn't negative counts as success.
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
  // The device type sits in the low byte and the subtype in the byte above it; the shift binds
  // tighter than the OR.
  EXPECT_EQ(instance.type, host::DEVTYPE_JOYSTICK | host::DEVSUBTYPE_JOYSTICK_TRADITIONAL << 8);
  host::InputDeviceInfo info;
  ASSERT_EQ(device->GetInfo(&info), host::IN_OK);
  EXPECT_STREQ(info.instanceName, "Virtual pad");  // an unknown pad keeps its own name
  EXPECT_EQ(info.instanceId, instance.id);
  host::InputDeviceCaps caps;
  ASSERT_EQ(device->GetCaps(&caps), host::IN_OK);
  EXPECT_EQ(caps.flags, host::CAPS_ATTACHED);
  EXPECT_EQ(caps.axes, 3u);
  EXPECT_EQ(caps.buttons, 6u);
  EXPECT_EQ(caps.povs, 1u);
  // Objects are named by their byte offset in JoystickState. The axes are four bytes wide, so x is
  // 0, y 4, z 8 and rx 12.
  EXPECT_EQ(device->GetObjectInfo(8), host::IN_OK);    // Z axis
  EXPECT_NE(device->GetObjectInfo(12), host::IN_OK);   // no X rotation
  // With six buttons the offsets 0 to 5 past JOFS_BUTTON0 exist, and 6 is the first that doesn't.
  EXPECT_EQ(device->GetObjectInfo(host::JOFS_BUTTON0 + 5), host::IN_OK);
  EXPECT_NE(device->GetObjectInfo(host::JOFS_BUTTON0 + 6), host::IN_OK);
  // SDL's signed range is shifted up by 32768: 32767 reads as 65535, -32768 as 0, and the
  // untouched third axis as 32768.
  SDL_JoystickSetVirtualAxis(handle, 0, 32767);
  SDL_JoystickSetVirtualAxis(handle, 1, -32768);
  SDL_JoystickSetVirtualButton(handle, 2, 1);
  SDL_JoystickSetVirtualHat(handle, 0, SDL_HAT_RIGHTDOWN);
  host::JoystickState s = Read();
  EXPECT_EQ(s.x, 65535);
  EXPECT_EQ(s.y, 0);
  EXPECT_EQ(s.z, 32768);
  EXPECT_EQ(s.rx, 32768);  // absent axes rest at the centre
  // Hats read in hundredths of a degree clockwise from up, so right and down together are 135
  // degrees, or 13500. A centred or absent hat reads as all bits set, because 0 already means up.
  EXPECT_EQ(s.pov[0], 13500u);
  EXPECT_EQ(s.pov[1], 0xFFFFFFFFu);
  EXPECT_EQ(s.buttons[2], 0x80);
  EXPECT_EQ(s.buttons[0], 0);
  EXPECT_EQ(s.buttons[31], 0);
  SDL_JoystickSetVirtualHat(handle, 0, SDL_HAT_CENTERED);
  EXPECT_EQ(Read().pov[0], 0xFFFFFFFFu);
  uint8_t small[10];
  // Ten bytes can't hold the joystick format chosen in Attach, so the call has to be refused.
  EXPECT_EQ(device->GetDeviceState(sizeof(small), small), host::IN_ERR_INVALIDPARAM);
}

TEST_F(SdlJoystick, DeadZoneAndRelativeAxes) {
  Attach(false);
  // The dead zone is counted in ten-thousandths of the range, so 20000 would be 200 percent.
  EXPECT_EQ(device->SetProperty(host::PROP_DEADZONE, 20000), host::IN_ERR_INVALIDPARAM);
  ASSERT_EQ(device->SetProperty(host::PROP_DEADZONE, 1000), host::IN_OK);  // 10 percent
  // Ten percent of 32768 is about 3277: 3000 falls inside and reads as the centre, while -4000
  // lies outside and is passed on unscaled, as 28768.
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
  // The axis was last read at -4000, so moving it to -6000 gives -2000, with no centre offset
  // added. Nothing moves before the second read, which therefore gives 0.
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
  // The magnitude is the first four bytes of the type parameters. At 10000 it is full strength,
  // and the gain of 5000 halves it.
  const int32_t magnitude = 10000;
  std::memcpy(p.typeParams, &magnitude, 4);
  host::InputEffect* effect = nullptr;
  ASSERT_EQ(device->CreateEffect(host::EFFECT_CONSTANT, p, &effect), host::IN_OK);
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(effect->Start(1, 0), host::IN_OK);
  // Stops the test here if nothing was logged, since back() on an empty vector is undefined.
  ASSERT_FALSE(log.calls.empty());
  // Half of 65535 is 32767.5, cut to 32767.
  EXPECT_EQ(log.calls.back().first, 32767);  // half strength
  EXPECT_EQ(effect->Stop(), host::IN_OK);
  // Stopping is itself a rumble request, with level 0, so it adds an entry to the log.
  EXPECT_EQ(log.calls.back().first, 0);
  EXPECT_EQ(device->SendForceFeedbackCommand(host::FFCMD_STOPALL), host::IN_OK);
  delete effect;
  SDL_JoystickDetachVirtual(index);
  // Tells TearDown that the joystick is already detached. The handle is still open and is closed
  // there.
  index = -1;
  host::JoystickState s;
  // Losing the pad shows up on the read itself, without a poll before it, and acquiring again
  // can't succeed while no pad is there.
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
  // Starts as null so that the check below can tell that a refused call left no effect behind.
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
  // The device exists but isn't acquired yet, so the read must fail with its own error; the same
  // call passes after Acquire.
  EXPECT_EQ(keyboard->GetDeviceState(256, keys), host::IN_ERR_NOTACQUIRED);
  keyboard->Acquire();
  EXPECT_EQ(keyboard->GetDeviceState(256, keys), host::IN_OK);
  host::InputDevice* mouse = nullptr;
  ASSERT_EQ(backend->CreateDevice(host::INSTANCE_SYSMOUSE, &mouse), host::IN_OK);
  mouse->Acquire();
  // The events are handed straight to the observer, so the test needs neither a window nor SDL's
  // event queue.
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_MOUSEWHEEL;
  e.wheel.y = 2;
  host::input_observe_event(&e);
  // The event is a union, so it is cleared before being reused; otherwise the wheel's values could
  // show through in the motion fields.
  SDL_zero(e);
  e.type = SDL_MOUSEMOTION;
  e.motion.xrel = 5;
  e.motion.yrel = -3;
  host::input_observe_event(&e);
  host::MouseState m;
  // One read returns what both events brought. A wheel step counts as 120, so two steps make 240.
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

// ---------------------------------------------------------------------------------------------------
// Pads SDL recognises

class StandardPads : public ::testing::Test {
 protected:
  void SetUp() override {
    backend = host::input_backend();
    ASSERT_EQ(backend->Open(), host::IN_OK);
  }
  // Deletes the devices while the backend is still open, then unplugs the pads before closing it.
  // The pads' destructors call Detach again later, which does nothing once a pad is detached.
  void TearDown() override {
    for (host::InputDevice* d : devices) delete d;
    alpha.Detach();
    beta.Detach();
    backend->Close();
  }
  // The backend's device for a pad, acquired; its enumerated type in *type.
  host::InputDevice* OpenPad(const testpads::VirtualPad& pad, uint32_t* type = nullptr) {
    // The pad is looked up by SDL's instance ID, which the backend uses as its device ID, so this
    // works with several pads attached and in any order of the list.
    std::vector<host::InputDeviceInstance> all;
    EXPECT_EQ(backend->EnumDevices(collect, &all), host::IN_OK);
    for (const host::InputDeviceInstance& i : all) {
      if (i.id != static_cast<uint32_t>(pad.Instance())) continue;
      if (type) *type = i.type;
      host::InputDevice* d = nullptr;
      // This path returns null without recording a failure, so callers have to check the pointer.
      if (backend->CreateDevice(i.id, &d) != host::IN_OK) return nullptr;
      // The fixture owns the device from here on, so tests must not delete it, and it is freed
      // even if acquiring it fails.
      devices.push_back(d);
      d->SetDataFormat(host::FORMAT_JOYSTICK);
      EXPECT_EQ(d->Acquire(), host::IN_OK);
      return d;
    }
    ADD_FAILURE() << "pad not enumerated";
    return nullptr;
  }
  static host::JoystickState Read(host::InputDevice* d) {
    host::JoystickState s;
    // Using the same fill for each read lets two states be compared with memcmp: bytes that
    // neither device writes stay equal.
    std::memset(&s, 0x55, sizeof(s));
    EXPECT_GE(d->Poll(), 0);
    EXPECT_EQ(d->GetDeviceState(sizeof(s), &s), host::IN_OK);
    return s;
  }
  host::InputBackend* backend = nullptr;
  testpads::VirtualPad alpha, beta;
  std::vector<host::InputDevice*> devices;
};

TEST_F(StandardPads, TwoMakesReadInOneLayoutUnderOneName) {
  ASSERT_TRUE(alpha.Attach(testpads::kAlpha));
  ASSERT_TRUE(beta.Attach(testpads::kBeta));
  uint32_t typeA = 0, typeB = 0;
  host::InputDevice* a = OpenPad(alpha, &typeA);
  host::InputDevice* b = OpenPad(beta, &typeB);
  ASSERT_TRUE(a && b);
  const uint32_t gamepad = host::DEVTYPE_JOYSTICK | host::DEVSUBTYPE_JOYSTICK_GAMEPAD << 8;
  EXPECT_EQ(typeA, gamepad);
  EXPECT_EQ(typeB, gamepad);
  const char* products[2] = {"Test Pad Alpha", "Test Pad Beta"};
  host::InputDevice* both[2] = {a, b};
  for (int p = 0; p < 2; ++p) {
    host::InputDeviceInfo info;
    ASSERT_EQ(both[p]->GetInfo(&info), host::IN_OK);
    EXPECT_EQ(info.type, gamepad);
    EXPECT_STREQ(info.instanceName, host::STANDARD_PAD_NAME);
    EXPECT_STREQ(info.productName, products[p]);
    host::InputDeviceCaps caps;
    ASSERT_EQ(both[p]->GetCaps(&caps), host::IN_OK);
    // The counts describe the standard layout, not the hardware: Beta has four raw axes, no hat
    // and 19 raw buttons, yet reports the same as Alpha.
    EXPECT_EQ(caps.axes, 6u);
    EXPECT_EQ(caps.povs, 1u);
    EXPECT_EQ(caps.buttons, 13u);  // the core buttons; neither pad has paddles
    EXPECT_EQ(both[p]->GetObjectInfo(20), host::IN_OK);  // right trigger axis
    EXPECT_NE(both[p]->GetObjectInfo(24), host::IN_OK);  // no slider
    EXPECT_NE(both[p]->GetObjectInfo(host::JOFS_POV0 + 4), host::IN_OK);
    EXPECT_NE(both[p]->GetObjectInfo(host::JOFS_BUTTON0 + host::PADBUTTON_PADDLE1), host::IN_OK);
  }

  // At rest both read the same centred state.
  host::JoystickState ra = Read(a), rb = Read(b);
  EXPECT_EQ(std::memcmp(&ra, &rb, sizeof(ra)), 0);
  // A trigger uses only the upper half of the axis range. Alpha's raw trigger axis rests at -32768
  // and Beta's trigger is a released button, and both come out as 32768.
  EXPECT_EQ(ra.z, 32768);  // a trigger at rest is centred
  EXPECT_EQ(ra.pov[0], 0xFFFFFFFFu);

  // The loop includes the two triggers, which Press turns into axis moves, so their buttons must
  // follow from the trigger's position.
  for (int button = 0; button < static_cast<int>(host::PADBUTTON_CORE); ++button) {
    SCOPED_TRACE(button);
    alpha.Press(button, true);
    beta.Press(button, true);
    ra = Read(a);
    rb = Read(b);
    EXPECT_EQ(ra.buttons[button], 0x80);
    int down = 0;
    // Counting the pressed buttons catches a press that also shows up under a second number.
    for (uint8_t v : ra.buttons) down += v ? 1 : 0;
    EXPECT_EQ(down, 1);
    EXPECT_EQ(std::memcmp(&ra, &rb, sizeof(ra)), 0);
    // Released before the next round, or the count above would find two buttons down.
    alpha.Press(button, false);
    beta.Press(button, false);
  }

  // Alpha sets its hat while Beta presses up to two buttons: left and up become 315 degrees, or
  // 31500, on both. The centred entry comes last so that the d-pad is at rest for the moves below.
  const struct {
    uint8_t hat;
    uint32_t pov;
  } dpad[] = {{SDL_HAT_UP, 0}, {SDL_HAT_RIGHT, 9000}, {SDL_HAT_DOWN, 18000}, {SDL_HAT_LEFT, 27000},
              {SDL_HAT_LEFTUP, 31500}, {SDL_HAT_CENTERED, 0xFFFFFFFFu}};
  for (const auto& d : dpad) {
    SCOPED_TRACE(d.pov);
    alpha.Dpad(d.hat);
    beta.Dpad(d.hat);
    ra = Read(a);
    rb = Read(b);
    EXPECT_EQ(ra.pov[0], d.pov);
    EXPECT_EQ(std::memcmp(&ra, &rb, sizeof(ra)), 0);
  }

  // A pointer to member names the state field that an axis should land in. The triggers are tested
  // only at full travel, because Beta's are buttons and have no position in between.
  const struct {
    int axis;
    int value;
    int32_t host::JoystickState::*field;
    int32_t expected;
    int button;  // a trigger's button, -1 none
  } moves[] = {
      {host::PADAXIS_LEFTX, -32768, &host::JoystickState::x, 0, -1},
      {host::PADAXIS_LEFTY, -32768, &host::JoystickState::y, 0, -1},  // up reads low
      {host::PADAXIS_LEFTY, 32767, &host::JoystickState::y, 65535, -1},
      {host::PADAXIS_RIGHTX, 32767, &host::JoystickState::rx, 65535, -1},
      {host::PADAXIS_RIGHTY, -32768, &host::JoystickState::ry, 0, -1},
      {host::PADAXIS_LEFTTRIGGER, 32767, &host::JoystickState::z, 65535, host::PADBUTTON_LEFTTRIGGER},
      {host::PADAXIS_RIGHTTRIGGER, 32767, &host::JoystickState::rz, 65535, host::PADBUTTON_RIGHTTRIGGER},
  };
  for (const auto& m : moves) {
    SCOPED_TRACE(m.axis);
    alpha.Move(m.axis, m.value);
    beta.Move(m.axis, m.value);
    ra = Read(a);
    rb = Read(b);
    EXPECT_EQ(ra.*m.field, m.expected);
    if (m.button >= 0) {
      EXPECT_EQ(ra.buttons[m.button], 0x80);
    }
    EXPECT_EQ(std::memcmp(&ra, &rb, sizeof(ra)), 0);
    // Zero is the standard resting value, which Move translates for each pad: Alpha's trigger goes
    // back to raw -32768 and Beta's upside-down stick to -1.
    alpha.Move(m.axis, 0);
    beta.Move(m.axis, 0);
  }
}

TEST_F(StandardPads, APadPluggedBackIsTakenUpByItsOwnDevice) {
  // Only a change in the generation matters here, not its size: it must differ after a pad comes
  // or goes and hold still otherwise.
  const uint32_t before = backend->DeviceGeneration();
  ASSERT_TRUE(alpha.Attach(testpads::kAlpha));
  const uint32_t attached = backend->DeviceGeneration();
  EXPECT_NE(attached, before);
  EXPECT_EQ(backend->DeviceGeneration(), attached);  // nothing changed since
  host::InputDevice* a = OpenPad(alpha);
  ASSERT_NE(a, nullptr);

  alpha.Detach();
  EXPECT_NE(backend->DeviceGeneration(), attached);
  host::InputDeviceCaps caps;
  // The device object outlives its pad. It isn't reopened, so its caps have to follow the
  // unplugging by themselves.
  a->GetCaps(&caps);
  EXPECT_FALSE(caps.flags & host::CAPS_ATTACHED);
  host::JoystickState s;
  EXPECT_EQ(a->GetDeviceState(sizeof(s), &s), host::IN_ERR_INPUTLOST);

  // Another make is not this device's pad.
  ASSERT_TRUE(beta.Attach(testpads::kBeta));
  a->GetCaps(&caps);
  EXPECT_FALSE(caps.flags & host::CAPS_ATTACHED);
  EXPECT_NE(a->Acquire(), host::IN_OK);

  // The same make plugged back in is: the device reads it under its new instance.
  ASSERT_TRUE(alpha.Attach(testpads::kAlpha));
  a->GetCaps(&caps);
  EXPECT_TRUE(caps.flags & host::CAPS_ATTACHED);
  host::InputDeviceInfo info;
  a->GetInfo(&info);
  // SDL gives a joystick a new instance ID when it is plugged in again, so the device must report
  // the new one, not the one it was created with.
  EXPECT_EQ(info.instanceId, static_cast<uint32_t>(alpha.Instance()));
  EXPECT_STREQ(info.instanceName, host::STANDARD_PAD_NAME);
  ASSERT_EQ(a->Acquire(), host::IN_OK);
  alpha.Press(host::PADBUTTON_EAST, true);
  EXPECT_EQ(Read(a).buttons[host::PADBUTTON_EAST], 0x80);

  // Two devices of one make wait for a pad plugged back: the first to ask takes it, the other stays
  // detached rather than reading the same pad twice.
  host::InputDevice* again = OpenPad(alpha);
  ASSERT_NE(again, nullptr);
  alpha.Detach();
  ASSERT_TRUE(alpha.Attach(testpads::kAlpha));
  // The order of these two calls decides the outcome: asking for the caps is enough to claim the
  // pad, so a gets it because it asks first.
  a->GetCaps(&caps);
  EXPECT_TRUE(caps.flags & host::CAPS_ATTACHED);
  again->GetCaps(&caps);
  EXPECT_FALSE(caps.flags & host::CAPS_ATTACHED);
  a->GetInfo(&info);
  EXPECT_EQ(info.instanceId, static_cast<uint32_t>(alpha.Instance()));
}

TEST_F(StandardPads, RecognisedPadsRumbleThroughTheController) {
  // Starts at -1, which no rumble request can produce, so a level of 0 really means a stop was
  // sent.
  int level = -1;
  ASSERT_TRUE(alpha.Attach(testpads::kAlpha, &level));
  host::InputDevice* a = OpenPad(alpha);
  ASSERT_NE(a, nullptr);
  host::InputDeviceCaps caps;
  a->GetCaps(&caps);
  EXPECT_TRUE(caps.flags & host::CAPS_FORCEFEEDBACK);
  host::InputEffectParams p{};
  p.duration = 200000;
  p.gain = 10000;
  // A periodic effect has a longer parameter block, but the magnitude still comes first. The
  // remaining bytes stay zero from the initialiser.
  p.typeParamsSize = 16;
  const int32_t magnitude = 5000;
  std::memcpy(p.typeParams, &magnitude, 4);
  host::InputEffect* effect = nullptr;
  ASSERT_EQ(a->CreateEffect(host::EFFECT_SINE, p, &effect), host::IN_OK);
  EXPECT_EQ(effect->Start(1, 0), host::IN_OK);
  // A magnitude of 5000 in 10000 at full gain gives 32767 of 65535. The pad's callback stores the
  // stronger of the two motors.
  EXPECT_EQ(level, 32767);  // half strength
  EXPECT_EQ(effect->Stop(), host::IN_OK);
  EXPECT_EQ(level, 0);
  // Unplugged, the effect fails as lost; plugged back, it plays again.
  alpha.Detach();
  EXPECT_EQ(effect->Start(1, 0), host::IN_ERR_INPUTLOST);
  ASSERT_TRUE(alpha.Attach(testpads::kAlpha, &level));
  // Nothing acquires the device or asks for its caps in between, so starting the effect must find
  // the returned pad by itself.
  EXPECT_EQ(effect->Start(1, 0), host::IN_OK);
  EXPECT_EQ(level, 32767);
  delete effect;
  EXPECT_EQ(level, 0);  // releasing an effect stops it
}

// Restores an environment variable at the end of a test.
class EnvGuard {
 public:
  // The value is copied because a later setenv may invalidate the pointer getenv returned. The
  // name is kept only as a pointer, so it has to outlive the guard, as a string literal does.
  explicit EnvGuard(const char* name) : name_(name) {
    const char* v = std::getenv(name);
    had_ = v != nullptr;
    if (had_) value_ = v;
  }
  // A variable that was unset is removed again instead of being set to an empty string. As a
  // destructor, this also runs when a failed ASSERT leaves the test early.
  ~EnvGuard() {
    if (had_) setenv(name_, value_.c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string value_;
};

TEST(SdlMappings, UsersMappingsSitBesideTheRegistryFile) {
  EnvGuard registry("ZEVO_REGISTRY"), config("XDG_CONFIG_HOME"), home("HOME");
  // The rows run in order of precedence: the registry file's folder, then XDG_CONFIG_HOME, then
  // .config under HOME. A relative XDG_CONFIG_HOME is passed over, and with nothing set there is
  // no path.
  const struct {
    const char* registry;
    const char* config;
    const char* home;
    const char* expected;  // null: no path
  } cases[] = {
      {"/a/b/registry.ini", "/cfg", "/home/u", "/a/b/gamecontrollerdb.txt"},
      {"registry.ini", nullptr, nullptr, "gamecontrollerdb.txt"},
      {nullptr, "/cfg", "/home/u", "/cfg/Zevo Football/gamecontrollerdb.txt"},
      {nullptr, "relative", "/home/u", "/home/u/.config/Zevo Football/gamecontrollerdb.txt"},
      {nullptr, nullptr, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected ? c.expected : "none");
    // A null entry unsets the variable, so a value from the previous row can't leak into this one.
    c.registry ? setenv("ZEVO_REGISTRY", c.registry, 1) : unsetenv("ZEVO_REGISTRY");
    c.config ? setenv("XDG_CONFIG_HOME", c.config, 1) : unsetenv("XDG_CONFIG_HOME");
    c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
    char path[256];
    EXPECT_EQ(host::input_mapping_file_path(path, sizeof path), c.expected != nullptr);
    if (c.expected) {
      EXPECT_STREQ(path, c.expected);
    }
  }
  char small[8];
  setenv("ZEVO_REGISTRY", "/a/b/registry.ini", 1);
  // The path needs 26 bytes with its terminator. A buffer that is too small must give false, not a
  // shortened path.
  EXPECT_FALSE(host::input_mapping_file_path(small, sizeof small));

  // A stick SDL does not know becomes a standard pad through a line in the user's file.
  const char* tmp = std::getenv("ZEVO_TEST_TMP");
  std::string folder = std::string(tmp ? tmp : "/tmp") + "/pad_mappings";
  ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
  setenv("ZEVO_REGISTRY", (folder + "/registry.ini").c_str(), 1);
  // Removes a mapping file left by an earlier run, which would make the stick a known pad too
  // soon. It may well not exist, so the result is ignored.
  std::remove((folder + "/gamecontrollerdb.txt").c_str());
  host::InputBackend* backend = host::input_backend();
  ASSERT_EQ(backend->Open(), host::IN_OK);
  testpads::VirtualPad stick;
  ASSERT_TRUE(stick.Attach(testpads::kUnknown));
  std::vector<host::InputDeviceInstance> all;
  backend->EnumDevices(collect, &all);
  EXPECT_EQ(all.back().type & 0xFF00, host::DEVSUBTYPE_JOYSTICK_TRADITIONAL << 8);
  char guid[64];
  // Mapping lines are keyed by GUID, so it is read from SDL while the stick is attached. Attaching
  // the same model again gives the same GUID.
  SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(SDL_JoystickFromInstanceID(stick.Instance())), guid, sizeof guid);
  stick.Detach();
  backend->Close();
  {
    // The inner block closes the stream, and so flushes the file, before the backend is opened
    // again and reads it.
    std::ofstream out(folder + "/gamecontrollerdb.txt");
    out << "# pads of my own\n" << guid << ",Test Stick Gamma,a:b2,b:b0,leftx:a1,lefty:a0,dpup:h0.1,platform:Linux,\n";
  }
  ASSERT_EQ(backend->Open(), host::IN_OK);
  ASSERT_TRUE(stick.Attach(testpads::kUnknown));
  all.clear();
  backend->EnumDevices(collect, &all);
  EXPECT_EQ(all.back().type, host::DEVTYPE_JOYSTICK | host::DEVSUBTYPE_JOYSTICK_GAMEPAD << 8);
  host::InputDevice* d = nullptr;
  ASSERT_EQ(backend->CreateDevice(all.back().id, &d), host::IN_OK);
  host::InputDeviceInfo info;
  d->GetInfo(&info);
  EXPECT_STREQ(info.instanceName, host::STANDARD_PAD_NAME);
  ASSERT_EQ(d->Acquire(), host::IN_OK);
  // The mapping says a:b2 and leftx:a1, so raw button 2 becomes the south button and raw axis 1
  // drives x, not y; its lowest value reads as 0.
  stick.RawButton(2, true);
  stick.RawAxis(1, -32768);
  host::JoystickState s;
  d->Poll();
  ASSERT_EQ(d->GetDeviceState(sizeof(s), &s), host::IN_OK);
  EXPECT_EQ(s.buttons[host::PADBUTTON_SOUTH], 0x80);
  EXPECT_EQ(s.x, 0);
  delete d;
  stick.Detach();
  backend->Close();

  // A pipe or a folder in the file's place is passed over with a message, never waited on.
  const std::string file = folder + "/gamecontrollerdb.txt";
  // Opening a pipe for reading blocks until someone writes to it, so a backend that simply opened
  // the path would hang here.
  for (const char* make : {"mkfifo", "mkdir"}) {
    // Clears what the last step left: first the mapping file, then the pipe. On POSIX, remove also
    // deletes an empty folder, which the final call relies on.
    std::remove(file.c_str());
    ASSERT_EQ(std::system((std::string(make) + " '" + file + "'").c_str()), 0) << make;
    // Capturing has to start before Open, which prints the message but still succeeds; fetching
    // the text below ends the capture.
    testing::internal::CaptureStderr();
    EXPECT_EQ(backend->Open(), host::IN_OK) << make;
    EXPECT_NE(testing::internal::GetCapturedStderr().find("gamecontrollerdb.txt: not a plain file"), std::string::npos)
        << make;
    backend->Close();
  }
  std::remove(file.c_str());
}

}  // namespace
