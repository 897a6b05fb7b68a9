/*
 * Follows input from raw device state to a queued frame. The first cases call the control lookup
 * and the dead-key composition directly with tables of values. The others run over a fake platform
 * backend: the fixture adds a keyboard, a mouse and two joysticks and parses a small
 * configuration, each test builds a DevicePoller from it, writes state into the opened devices and
 * reads records back through the slots. The last case puts an InputSystem on top. The poller comes
 * before any state is written, because the state belongs to the opened device.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "host/input/devices.h"
#include "host/input/fake_input.h"
#include "host/input/keys.h"
#include "platform/input/input.h"
#include "platform/window/window.h"
#include "shell/input/controller_config.h"
#include "shell/input/input_system.h"
#include "shell/input/poller.h"
#include "shell/input/readers.h"

namespace {

// One lookup of control 5. A mapping is written as source, control, kind, where the source is the
// index of the button, axis or hat and the kind says how to read it.
struct ControlCase {
  const char* what;
  DeviceMapping mappings[3];
  int count;
  // A fraction of half the axis range: 0.2 ignores about 6553 units on either side of the centre.
  float deadZone;
  int32_t axis0;      // x
  uint32_t pov0;
  uint8_t button0;
  int expected;
  int expectedKind;   // kind of the last examined mapping
};

// Only the first axis, hat and button vary. The other hats must be set to centred, because a
// zeroed hat would read as pointing up.
host::JoystickState stateOf(const ControlCase& c) {
  host::JoystickState s{};
  s.x = c.axis0;
  s.pov[0] = c.pov0;
  s.pov[1] = s.pov[2] = s.pov[3] = 0xFFFFFFFFu;
  s.buttons[0] = c.button0;
  return s;
}

// Hats report hundredths of a degree clockwise from up, so 9000 is right. Zero is a real
// direction, and centred therefore needs a value of its own.
constexpr uint32_t kCentred = 0xFFFFFFFFu;

// Mappings of the control are tried in order. A centred hat or an axis inside its dead zone ends
// the scan with 0, while a released button, a hat in another quarter or an axis on its other half
// lets the next mapping try. The dead zone only gates the value and does not rescale it: 40000 is
// 7232 from the centre, inside 0.25 (8191) but outside 0.2 (6553), and then gives 7232 * 255 /
// 32767 = 56.
TEST(ReadControl, HatsAxesDeadZonesAndButtons) {
  const ControlCase cases[] = {
      // Points of view: each kind covers a quarter; centred or past 31500 ends the scan with 0.
      {"pov 9000 kind 20", {{0, 5, 20}}, 1, 0.0f, 32767, 9000, 0, 255, 20},
      {"pov 0 kind 21", {{0, 5, 21}}, 1, 0.0f, 32767, 0, 0, 255, 21},
      {"pov 18000 kind 22", {{0, 5, 22}}, 1, 0.0f, 32767, 18000, 0, 255, 22},
      {"pov 27000 kind 19", {{0, 5, 19}}, 1, 0.0f, 32767, 27000, 0, 255, 19},
      {"pov 33750 ends the scan", {{0, 5, 19}, {0, 5, 23}}, 2, 0.0f, 32767, 33750, 0, 0, 19},
      {"pov centred ends the scan", {{0, 5, 20}, {0, 5, 23}}, 2, 0.0f, 32767, kCentred, 0, 0, 20},
      {"pov in another quarter goes on", {{0, 5, 20}, {0, 5, 2}}, 2, 0.0f, 32767, 0, 0x80, 255, 2},
      {"pov 4500 is the right quarter, not the up one", {{0, 5, 21}, {0, 5, 20}}, 2, 0.0f, 32767, 4500, 0, 255, 20},
      // Axes in the 0..65535 layout.
      {"kind 8 full right", {{0, 5, 8}}, 1, 0.2f, 65535, kCentred, 0, 255, 8},
      {"kind 8 inside a 0.25 dead zone", {{0, 5, 8}}, 1, 0.25f, 40000, kCentred, 0, 0, 8},
      {"kind 8 just outside the dead zone", {{0, 5, 8}}, 1, 0.2f, 40000, kCentred, 0, 7232 * 255 / 32767, 8},
      {"kind 8 on the other half goes on", {{0, 5, 8}, {0, 5, 2}}, 2, 0.0f, 1000, kCentred, 0x80, 255, 2},
      {"kind 7 full left", {{0, 5, 7}}, 1, 0.0f, 0, kCentred, 0, 255, 7},
      {"kind 7 half left", {{0, 5, 7}}, 1, 0.0f, 16384, kCentred, 0, 16384 * 255 / 32768, 7},
      {"kind 7 dead zone ends the scan", {{0, 5, 7}, {0, 5, 2}}, 2, 0.5f, 30000, kCentred, 0x80, 0, 7},
      {"kind 3 left of centre", {{0, 5, 3}}, 1, 0.0f, 0, kCentred, 0, 255, 3},
      {"kind 4 right of centre", {{0, 5, 4}}, 1, 0.1f, 65534, kCentred, 0, 255, 4},
      {"kind 4 left of centre reads 0", {{0, 5, 4}}, 1, 0.0f, 100, kCentred, 0, 0, 4},
      {"kind 3 past the range is held at 255", {{0, 5, 3}}, 1, 0.0f, -40000, kCentred, 0, 255, 3},
      // Buttons.
      {"kind 2 any press is full", {{0, 5, 2}}, 1, 0.0f, 32767, kCentred, 1, 255, 2},
      {"kind 1 pressure 127 is full", {{0, 5, 1}}, 1, 0.0f, 32767, kCentred, 127, 255, 1},
      {"kind 1 pressure 64", {{0, 5, 1}}, 1, 0.0f, 32767, kCentred, 64, 128, 1},
      {"kind 1 plain button 0x80 is held at 255", {{0, 5, 1}}, 1, 0.0f, 32767, kCentred, 0x80, 255, 1},
      {"kind 1 released goes on", {{0, 5, 1}, {0, 5, 20}}, 2, 0.0f, 32767, 9000, 0, 255, 20},
      // Constant and unknown kinds.
      {"kind 23 is on", {{0, 5, 23}}, 1, 0.5f, 32767, kCentred, 0, 255, 23},
      {"kind 23 with a full dead zone", {{0, 5, 23}}, 1, 1.0f, 32767, kCentred, 0, 0, 23},
      {"kinds 0, 24 and 99 give nothing", {{0, 5, 0}, {0, 5, 24}, {0, 5, 99}}, 3, 0.0f, 0, 0, 0x80, 0, 99},
      {"another control's mapping is not read", {{0, 6, 2}}, 1, 0.0f, 32767, kCentred, 0x80, 0, 0},
      {"sources out of range give nothing", {{40, 5, 2}, {9, 5, 8}, {7, 5, 21}}, 3, 0.0f, 65535, 0, 0x80, 0, 21},
  };
  for (const ControlCase& c : cases) {
    SCOPED_TRACE(c.what);
    const host::JoystickState s = stateOf(c);
    // Starting at -1 tells a kind that was written as 0, the result when no mapping belongs to the
    // control, from one that was not written.
    int kind = -1;
    // The lookup takes the joystick state as raw bytes, so sources are offsets into the layout of
    // JoystickState.
    EXPECT_EQ(ReadControl(reinterpret_cast<const uint8_t*>(&s), c.mappings, c.count, c.deadZone, 5, &kind),
              c.expected);
    EXPECT_EQ(kind, c.expectedKind);
  }
}

// A pair without a composed form returns the character unchanged, and so does an accent that is
// not in the table. Callers need no separate failure value. The Greek rows show that this depends
// on the pair: 0x0385 composes with upsilon (0x03C5) but leaves alpha (0x03B1) alone.
TEST(DeadKeys, ComposeTable) {
  struct {
    uint32_t c, accent, expected;
  } cases[] = {
      {'a', 0x00A8, 0x00E4},   // diaeresis: ä
      {'Y', 0x00B4, 'Y'},      // acute has no composed Y
      {'y', 0x00B4, 0x00FD},   // ý
      {'e', 0x0060, 0x00E8},   // è
      {'Z', 0x02C7, 0x017D},   // Ž
      {'n', 0x007E, 0x00F1},   // ñ
      {'c', 0x00B8, 'c'},      // the cedilla row leaves c (as written in the table)
      {'G', 0x00B8, 0x0122},   // Ģ
      {'u', 0x00B0, 0x016F},   // ů
      {'q', 0x00A8, 'q'},
      {'a', 0x0041, 'a'},      // not an accent
      {0x00C6, 0x00B4, 0x01FC},
      {0x00F8, 0x00B4, 0x01FF},
      {0x00E6, 0x0060, 0x00E6},
      {0x03B1, 0x0384, 0x03AC},
      {0x03C9, 0x0384, 0x03CE},
      {0x03C5, 0x0385, 0x03B0},
      {0x03B1, 0x0385, 0x03B1},
      {'1', 0x00A8, '1'},
  };
  for (const auto& c : cases) EXPECT_EQ(ComposeDeadKey(c.c, c.accent), c.expected) << std::hex << c.c << " " << c.accent;
}

// A layout with one dead key: the key with scan code 26 types a pending diaeresis.
int deadKeyLayout(uint8_t, uint8_t scan, const uint8_t*, uint32_t out[8]) {
  // A result of 2 with the accent in both places marks a dead key. The reader must hold the accent
  // back and report no character yet.
  if (scan == 26) {
    out[0] = 0x00A8;
    out[1] = 0x00A8;
    return 2;
  }
  if (scan == 30) {
    out[0] = 'a';
    return 1;
  }
  if (scan == 21) {
    out[0] = 'Y';
    return 1;
  }
  // No character at all, which is what shift (42) and F1 (59) get from this layout.
  return 0;
}

// Follows one accent through the reader: key 26 stores it and gives 0, shift leaves it waiting,
// the first press of key 30 turns 'a' into 0x00E4 and uses it up, and the second press gives a
// plain 'a'.
TEST(DeadKeys, KeyToCharComposesWithThePendingAccent) {
  KeyboardTextReader reader;
  reader.SetTranslator(deadKeyLayout);
  uint8_t state[256] = {};
  EXPECT_EQ(reader.KeyToChar(26, 0, state), 0);
  EXPECT_EQ(reader.PendingAccent(), 0x00A8u);
  EXPECT_EQ(reader.KeyToChar(42, 0, state), 0);  // shift does not use up the accent
  EXPECT_EQ(reader.KeyToChar(30, 0, state), 0x00E4);
  EXPECT_EQ(reader.KeyToChar(30, 0, state), 'a');
  EXPECT_EQ(reader.KeyToChar(59, 0, state), 0);   // F1
  EXPECT_EQ(reader.KeyToChar(100, 0, state), 0);  // 87..102
}

// ---------------------------------------------------------------------------------------------------
// Readers over scripted platform devices

constexpr uint32_t kJoystick = host::DEVTYPE_JOYSTICK | host::DEVSUBTYPE_JOYSTICK_GAMEPAD << 8;
// The device type sits in the low byte and the subtype in the next one. The shift binds tighter
// than the |, so no brackets are needed.
constexpr uint32_t kMouse = host::DEVTYPE_MOUSE | host::DEVSUBTYPE_MOUSE_TRADITIONAL << 8;
constexpr uint32_t kKeyboard = host::DEVTYPE_KEYBOARD | host::DEVSUBTYPE_KEYBOARD_PCENH << 8;

// Gives each test a full set of fake devices, a window and a configuration. Pollers are locals of
// the test bodies, so they are gone before TearDown deletes the configuration and shuts the input
// services down.
class Readers : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fake backend is installed before any other setup call, so the services started below
    // work with it and not with real devices.
    backend = new host::FakeInputBackend;
    host::input_set_backend(backend);
    ASSERT_TRUE(host::video_init());
    w = host::window_create("readers", 0, 0, 640, 480, host::WINDOW_BORDER, winproc, nullptr);
    ASSERT_NE(w, nullptr);
    setmainwindow(w, nullptr, 0);
    WINMOUSE_reset();
    backend->AddDevice(kKeyboard, "Keyboard");
    backend->AddDevice(kMouse, "Mouse");
    // The order of adding matters: slots 0 to 2 are the text keyboard, the mouse and the keyboard
    // used as a pad, so the first joystick lands in slot 3 and the second in slot 4.
    pad = backend->AddDevice(kJoystick, "Blue Pad");
    pad->axisBits = 0x3;
    pad->buttonBits = 0xFFF;
    pad->povBits = 0x1;
    other = backend->AddDevice(kJoystick, "Strange Stick");
    other->axisBits = 0x3;
    other->buttonBits = 0xF;
    // A section names a device, with alternatives after a bar. Its mappings are
    // source|control|kind, separated by commas: 57|0|2 makes scan code 57 control 0, read as a
    // button. "Strange Stick" has no section on purpose and must fall back to Default.
    const char* text =
        "PLATFORM=PC\r\n"
        "[Keyboard]\r\nDEADZONES=0.0\r\n57|0|2,30|20|2,32|21|2\r\n"
        "[Blue Pad|Azure]\r\nDEADZONES=0.2\r\n0|0|2,0|21|8,0|20|7,0|18|20\r\n"
        "[Generic|Default]\r\nDEADZONES=0.5\r\n1|1|2\r\n"
        "ENDOFFILE\r\n";
    config = ControllerConfigFile::Parse(text, std::strlen(text), "unused");
    ASSERT_NE(config, nullptr);
    KEYBOARD_init();
    MOUSE_init();
    ASSERT_TRUE(INPUT_init());
  }
  // Undoes SetUp, with the backend taken out of use before it is deleted so that no pointer to it
  // is left behind. This also runs when an assertion in SetUp fails, and config may then still be
  // null, which delete accepts.
  void TearDown() override {
    delete config;
    KEYBOARD_shutdown();
    MOUSE_shutdown();
    INPUT_shutdown();
    setmainwindow(nullptr, nullptr, 0);
    host::window_destroy(w);
    host::video_quit();
    host::input_set_backend(nullptr);
    delete backend;
  }
  // AddDevice returns a template; the instance that readers see is a separate object. The tests
  // call this after building a poller, and check the result for null before writing state.
  host::FakeInputDevice* live(host::FakeInputDevice* templ) { return backend->Live(templ); }

  host::FakeInputBackend* backend = nullptr;
  host::FakeInputDevice* pad = nullptr;
  host::FakeInputDevice* other = nullptr;
  ControllerConfigFile* config = nullptr;
  WINHANDLE w = nullptr;
};

// The text keyboard's 66 mappings do not come from the file, which lists three for the keyboard;
// those three go to slot 2, where it acts as a pad.
TEST_F(Readers, SlotsAreNamedAndMappedFromTheConfiguration) {
  DevicePoller poller(config);
  EXPECT_STREQ(poller.GetReader(0)->info.name, "Keyboard");
  EXPECT_EQ(poller.GetReader(0)->info.type, DEVICE_KEYBOARDTEXT);
  EXPECT_EQ(poller.GetReader(0)->info.mappingCount, 66);
  EXPECT_EQ(poller.GetReader(1)->info.type, DEVICE_MOUSE);
  EXPECT_EQ(poller.GetReader(2)->info.mappingCount, 3);
  EXPECT_STREQ(poller.GetReader(3)->info.name, "Blue Pad");
  EXPECT_EQ(poller.GetReader(3)->info.mappingCount, 4);
  EXPECT_FLOAT_EQ(poller.GetReader(3)->info.deadZone, 0.2f);
  // Not in the file: the default configuration.
  EXPECT_STREQ(poller.GetReader(4)->info.name, "Strange Stick");
  EXPECT_EQ(poller.GetReader(4)->info.mappingCount, 1);
  EXPECT_FLOAT_EQ(poller.GetReader(4)->info.deadZone, 0.5f);
  EXPECT_STREQ(poller.GetReader(5)->info.name, "No Pad connected");
  EXPECT_EQ(poller.GetReader(5)->info.mappingCount, 0);
  EXPECT_FALSE(poller.GetReader(5)->info.present);
  // Eight is the number of slots from 2 to 9, so units are counted whether or not a device is
  // present. An unknown type has none.
  EXPECT_EQ(poller.UnitsForType(2), 8);
  EXPECT_EQ(poller.UnitsForType(1), 1);
  EXPECT_EQ(poller.UnitsForType(7), 0);
}

TEST_F(Readers, PadReaderReadsTheMappedControls) {
  DevicePoller poller(config);
  host::FakeInputDevice* dev = live(pad);
  ASSERT_NE(dev, nullptr);
  // Zero is the far end of an axis, not its centre, so a resting axis has to be written as 32767.
  host::JoystickState s{};
  s.x = 65535;
  s.y = 32767;
  s.pov[0] = 0;
  s.pov[1] = s.pov[2] = s.pov[3] = kCentred;
  s.buttons[0] = 0x80;
  std::memcpy(dev->state, &s, sizeof s);
  DeviceRecord r;
  poller.GetReader(3)->Read(&r);
  EXPECT_EQ(r.kind, RECORD_PAD);
  EXPECT_EQ(r.r.pad.connected, 1);
  // With x at 65535, control 21 reads (65535 - 32768) * 255 / 32767 = 255, while control 20 is
  // mapped to the other half of the same axis and stays 0. Kinds are reported for mapped controls
  // even when their value is 0.
  EXPECT_EQ(r.r.pad.values[0], 255);
  EXPECT_EQ(r.r.pad.values[21], 255);
  EXPECT_EQ(r.r.pad.values[20], 0);   // kind 7 on the other half: nothing
  EXPECT_EQ(r.r.pad.values[18], 0);   // kind 20 at 0 goes on, and nothing follows
  EXPECT_EQ(r.r.pad.kinds[21], 8);
  EXPECT_EQ(r.r.pad.kinds[20], 7);
  EXPECT_EQ(r.r.pad.kinds[1], 0);

  // An unplugged pad reads as disconnected with nothing pressed.
  dev->capsFlags &= ~host::CAPS_ATTACHED;
  // The state bytes still hold button 0 down, so the 0 below shows that a detached device's old
  // state is not used.
  poller.GetReader(3)->Read(&r);
  EXPECT_EQ(r.r.pad.connected, 0);
  EXPECT_EQ(r.r.pad.values[0], 0);
  // An empty slot likewise.
  poller.GetReader(6)->Read(&r);
  EXPECT_EQ(r.kind, RECORD_PAD);
  EXPECT_EQ(r.r.pad.connected, 0);
}

// The fake keeps two separate key states. Slot 2 reads the device's own, indexed by scan code,
// through the configured mappings; slot 0 reads the one indexed by virtual key. A key set in one
// is not down in the other.
TEST_F(Readers, KeyboardAsPadAndAsText) {
  DevicePoller poller(config);
  host::FakeInputDevice* kb = backend->Live(&backend->keyboardTemplate);
  ASSERT_NE(kb, nullptr);
  kb->state[57] = 0x80;  // space
  kb->state[32] = 0x80;  // D
  DeviceRecord r;
  poller.GetReader(2)->Read(&r);
  EXPECT_EQ(r.kind, RECORD_PAD);
  EXPECT_EQ(r.r.pad.connected, 1);
  EXPECT_EQ(r.r.pad.values[0], 255);
  EXPECT_EQ(r.r.pad.values[21], 255);
  EXPECT_EQ(r.r.pad.values[20], 0);
  EXPECT_EQ(r.r.pad.kinds[0], 2);

  backend->vkState[static_cast<unsigned char>('A')] = 0x80;
  // With shift down, the A key yields 'A' and not 'a'. Shift itself counts as pressed but has no
  // character.
  backend->vkState[host::VK_SHIFT] = 0x80;
  backend->vkState[host::VK_SPACE] = 0x80;
  poller.GetReader(0)->Read(&r);
  EXPECT_EQ(r.kind, RECORD_KEYBOARD);
  EXPECT_EQ(r.r.keyboard.connected, 1);
  EXPECT_EQ(r.r.keyboard.pressed[0], 1);      // A
  EXPECT_EQ(r.r.keyboard.chars[0], 'A');
  EXPECT_EQ(r.r.keyboard.pressed[49], 1);     // space
  EXPECT_EQ(r.r.keyboard.chars[49], ' ');
  EXPECT_EQ(r.r.keyboard.pressed[54], 1);     // shift, without a character
  EXPECT_EQ(r.r.keyboard.chars[54], 0);
  EXPECT_EQ(r.r.keyboard.pressed[1], 0);
}

// Each dead zone in the list pairs with the mapping line of the same index. Preset 1 of "Blue Pad"
// is therefore 0.3 with two mappings, and it replaces what the open reader used before.
TEST_F(Readers, ButtonPresetsAreApplied) {
  const char* text =
      "PLATFORM=PC\r\n[Blue Pad]\r\nDEADZONES=0.1,0.3\r\n0|0|2\r\n1|0|2,2|3|2\r\n"
      "[Default]\r\nDEADZONES=0.0\r\n5|5|2\r\n6|6|2\r\nENDOFFILE\r\n";
  ControllerConfigFile* two = ControllerConfigFile::Parse(text, std::strlen(text), "unused");
  ASSERT_NE(two, nullptr);
  DevicePoller poller(two);
  InputDeviceList list{2, 2, &poller, 0};
  ASSERT_TRUE(ApplyButtonPreset(&list, two, 1));
  EXPECT_EQ(poller.GetReader(3)->info.mappingCount, 2);
  EXPECT_FLOAT_EQ(poller.GetReader(3)->info.deadZone, 0.3f);
  EXPECT_EQ(poller.GetReader(2)->info.mappings[0].source, 6);  // the keyboard falls back to the default
  EXPECT_EQ(poller.GetReader(0)->info.mappingCount, 66);       // text and mouse slots are left alone
  // Two presets exist, 0 and 1. An index outside them is refused.
  EXPECT_FALSE(ApplyButtonPreset(&list, two, 2));
  EXPECT_FALSE(ApplyButtonPreset(&list, two, -1));
  delete two;
}

TEST_F(Readers, PollingQueuesEverySlotsRecord) {
  DevicePoller poller(config);
  // The consumer is declared before the system and the poller before both. Locals are destroyed in
  // reverse, so the system goes first and its pointers stay valid for as long as it lives.
  auto consumer = std::make_unique<NetInputConsumer>();
  auto system = std::make_unique<InputSystem>();
  system->Init(&poller, consumer.get());
  host::FakeInputDevice* dev = live(pad);
  host::JoystickState s{};
  // A centred axis and centred hats leave button 0 as the only thing pressed; an x of 0 would also
  // drive control 20 to full.
  s.x = 32767;
  s.pov[0] = s.pov[1] = s.pov[2] = s.pov[3] = kCentred;
  s.buttons[0] = 0x80;
  std::memcpy(dev->state, &s, sizeof s);
  ASSERT_TRUE(system->Poll());
  ASSERT_EQ(system->GetBufferedFrames(), 1);
  system->Update();
  EXPECT_EQ(system->GetLogicalInput(0, 0)->kind, RECORD_KEYBOARD);
  EXPECT_EQ(system->GetLogicalInput(1, 0)->kind, RECORD_MOUSE);
  const LogicalInput* f = system->GetPadFrame(3, 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->r.pad.values[0], 255);
  // A first poll with the pad attached reports 2, newly connected, whereas the empty slot reports
  // 0 although a record was queued for it too.
  EXPECT_EQ(system->GetPadConnection(3, 0), 2);
  EXPECT_EQ(system->GetPadConnection(6, 0), 0);  // an empty slot
  EXPECT_EQ(system->ReadPadPresses(3, 0).values[0], 255);
  system->EndFrame();
}

}  // namespace
