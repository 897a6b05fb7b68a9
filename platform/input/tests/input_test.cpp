/*
 * Runs the device table, the system mouse, the system keyboard and force feedback against a
 * scripted host backend, and checks both what the calls answer and what reached the fake devices.
 * A test first describes devices on the backend, then opens them with the init call under test.
 * What the input code opens is a separate instance, so tests look it up with Live before changing
 * its state, scripting failures or reading counters. Key and mouse input comes in through window
 * messages, the key ring or the fakes. Fatal errors are checked in child processes, which leave
 * the parent's state untouched.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/input/fake_input.h"
#include "host/input/keys.h"
#include "platform/core/sys.h"
#include "platform/core/timer.h"
#include "platform/input/input.h"
#include "platform/window/window.h"

namespace {

using host::FakeInputBackend;
using host::FakeInputDevice;

// The type word holds the device class in the low byte and the subtype in the next one; the shift
// binds tighter than the or, so only the subtype moves. The table keeps the whole word, and the
// tests compare all of it.
constexpr uint32_t kJoystick = host::DEVTYPE_JOYSTICK | host::DEVSUBTYPE_JOYSTICK_GAMEPAD << 8;
constexpr uint32_t kMouse = host::DEVTYPE_MOUSE | host::DEVSUBTYPE_MOUSE_TRADITIONAL << 8;
constexpr uint32_t kKeyboard = host::DEVTYPE_KEYBOARD | host::DEVSUBTYPE_KEYBOARD_PCENH << 8;

// Each test gets a fresh scripted backend and a main window for the mouse and key ring.
class Input : public ::testing::Test {
 protected:
  void SetUp() override {
    // The backend is installed before anything opens a device, and it starts with no devices, so
    // what a test adds is exactly what the table can find.
    backend = new FakeInputBackend;
    host::input_set_backend(backend);
    ASSERT_TRUE(host::video_init());
    w = host::window_create("input test", 0, 0, 640, 480, host::WINDOW_BORDER, winproc, nullptr);
    ASSERT_NE(w, nullptr);
    setmainwindow(w, nullptr, 0);
    WINKEY_init(32);
    WINMOUSE_reset();
  }
  void TearDown() override {
    // All three families are shut down while the backend still exists, because they hold devices
    // made by it. Many tests never open the mouse or keyboard and some have already closed them,
    // so each shutdown must also work without a matching init.
    KEYBOARD_shutdown();
    MOUSE_shutdown();
    INPUT_shutdown();
    setmainwindow(nullptr, nullptr, 0);
    host::window_destroy(w);
    host::video_quit();
    host::input_set_backend(nullptr);
    delete backend;
  }
  // Adds a gamepad with X and Y axes, buttons 0 to 11 and one point-of-view hat. The pointer
  // returned is the description to adjust before INPUT_init; afterwards the opened device is
  // reached through Live.
  FakeInputDevice* joystick(const char* name = "Pad") {
    FakeInputDevice* d = backend->AddDevice(kJoystick, name);
    d->axisBits = 0x3;
    d->buttonBits = 0xFFF;
    d->povBits = 0x1;
    return d;
  }
  FakeInputDevice* ffJoystick() {
    FakeInputDevice* d = joystick("Rumble pad");
    d->capsFlags |= host::CAPS_FORCEFEEDBACK;
    return d;
  }
  FakeInputBackend* backend = nullptr;
  WINHANDLE w = nullptr;
};

// Fatal errors print on the alert channel (standard output); death tests read standard error.
void fatal_to_stderr(const char* message) {
  // The message must be on standard error because EXPECT_EXIT matches its pattern there. _Exit
  // then ends the child at once with the expected code, running no destructors or exit handlers.
  std::fputs(message, stderr);
  std::_Exit(SYS_ERROR_EXITCODE);
}

// ---------------------------------------------------------------------------------------------------
// Device table

TEST_F(Input, TableHoldsOpenDevicesInEnumerationOrder) {
  FakeInputDevice* pad = joystick();
  backend->AddDevice(kMouse, "Mouse");
  backend->AddDevice(0x0005, "Other");  // neither mouse, keyboard nor joystick: skipped
  FakeInputDevice* broken = backend->AddDevice(kKeyboard, "Broken keyboard");
  // The keyboard can be made but refuses its cooperative level, so it is dropped again and the
  // next keyboard moves up to index 2.
  broken->failCooperative = true;
  backend->AddDevice(kKeyboard, "Keyboard");
  ASSERT_TRUE(INPUT_init());
  EXPECT_TRUE(INPUT_init());  // already open
  EXPECT_EQ(INPUT_getstate(0, INPUT_STATE_COUNT), 3);
  EXPECT_EQ(INPUT_device(0)->type, kJoystick);
  EXPECT_EQ(INPUT_device(1)->type, kMouse);
  EXPECT_EQ(INPUT_device(2)->type, kKeyboard);
  EXPECT_FALSE(INPUT_isdevice(3));
  // The count is answered only through an index that holds a device: three devices are in the
  // table, yet index 3 and index -1 both answer 0.
  EXPECT_EQ(INPUT_getstate(3, INPUT_STATE_COUNT), 0);
  EXPECT_EQ(INPUT_getstate(-1, INPUT_STATE_COUNT), 0);
  // Joysticks are exclusive, the others shared; all foreground.
  EXPECT_EQ(backend->Live(pad)->cooperativeFlags, host::COOP_EXCLUSIVE | host::COOP_FOREGROUND);
  // The skipped device and the failed keyboard were released.
  int released = 0;
  // Sums over every instance the backend made, so a leaked device would lower the total and a
  // table device released too early would raise it.
  for (auto* m : backend->made) released += m->released;
  EXPECT_EQ(released, 2);
}

TEST_F(Input, NoDevicesAnswerNullAndEnumerationStopsAt32) {
  ASSERT_TRUE(INPUT_init());
  EXPECT_EQ(INPUT_getstate(0, INPUT_STATE_COUNT), 0);
  EXPECT_EQ(INPUT_getstate(0, 77), 0);  // no device: not even an unknown code is looked at
  // The table was open although empty, so it has to be closed before a second init will look at
  // the devices again.
  INPUT_shutdown();
  for (int i = 0; i < 40; ++i) joystick();
  ASSERT_TRUE(INPUT_init());
  EXPECT_EQ(INPUT_getstate(0, INPUT_STATE_COUNT), 32);
  // The counter runs over both inits; the first had nothing to offer and added nothing, so all 32
  // belong to the second.
  EXPECT_EQ(backend->enumerationCalls, 32);  // the 33rd device is never asked for
}

TEST_F(Input, ReadingAJoystickReturnsTheTypeWordAndKeepsTheLastStateWhenUnplugged) {
  FakeInputDevice* pad = joystick();
  ASSERT_TRUE(INPUT_init());
  FakeInputDevice* live = backend->Live(pad);
  host::JoystickState js{};
  js.x = 65535;
  js.y = 0;
  js.pov[0] = 9000;
  js.buttons[3] = 0x80;
  // The state goes into the opened instance, since that is the one the table reads.
  std::memcpy(live->state, &js, sizeof(js));
  // The answer points into the table entry at the type word, not at the state. The device state
  // begins four bytes further on, which is why it is copied from p + 4.
  const uint8_t* p = reinterpret_cast<const uint8_t*>(INPUT_getstate(0, INPUT_STATE_READ));
  ASSERT_NE(p, nullptr);
  uint32_t type;
  std::memcpy(&type, p, 4);
  EXPECT_EQ(type, kJoystick);
  host::JoystickState got;
  std::memcpy(&got, p + 4, sizeof(got));
  EXPECT_EQ(got.x, 65535);
  EXPECT_EQ(got.pov[0], 9000u);
  EXPECT_EQ(got.buttons[3], 0x80);
  EXPECT_GE(live->acquires, 1);  // the first read acquires the device
  // From here the device read fails, but the entry's buffer is left as it was: the old x and
  // button 3 are still there, and the caller gets no sign of the failure from the pointer.
  live->unplugged = true;
  p = reinterpret_cast<const uint8_t*>(INPUT_getstate(0, INPUT_STATE_READ));
  std::memcpy(&got, p + 4, sizeof(got));
  EXPECT_EQ(got.x, 65535);
  EXPECT_EQ(got.buttons[3], 0x80);
  // A null buffer and a size of 300 are both refused with the parameter error, even though the
  // device is still unplugged at this point.
  EXPECT_EQ(INPUT_readdevice(live, nullptr, 80), host::IN_ERR_INVALIDPARAM);
  uint8_t big[300];
  EXPECT_EQ(INPUT_readdevice(live, big, sizeof(big)), host::IN_ERR_INVALIDPARAM);
}

TEST_F(Input, PadsPluggedInLaterAreAddedAndPadsPluggedBackKeepTheirEntry) {
  backend->AddDevice(kMouse, "Mouse");
  FakeInputDevice* first = joystick("First pad");
  ASSERT_TRUE(INPUT_init());
  ASSERT_EQ(INPUT_getstate(0, INPUT_STATE_COUNT), 2);
  // Without a change of the backend's devices nothing is looked at.
  joystick("Second pad");
  // Remembers how many devices were offered so far. The second pad exists already, but the
  // generation has not moved, so a refresh must leave this number alone.
  const int offered = backend->enumerationCalls;
  EXPECT_EQ(INPUT_refresh(), 0);
  EXPECT_EQ(backend->enumerationCalls, offered);
  EXPECT_FALSE(INPUT_isdevice(2));
  // Told of a change, the table takes the new pad after the others, once.
  ++backend->generation;
  EXPECT_EQ(INPUT_refresh(), 1);
  ASSERT_TRUE(INPUT_isdevice(2));
  EXPECT_EQ(INPUT_getstate(0, INPUT_STATE_COUNT), 3);
  EXPECT_STREQ(reinterpret_cast<const INPUT_ABOUT*>(INPUT_getstate(2, INPUT_STATE_ABOUT))->instanceName, "Second pad");
  // The generation moves with no new device behind it. The refresh has to match the devices
  // offered against the entries it holds, or the second pad would be added twice.
  ++backend->generation;
  EXPECT_EQ(INPUT_refresh(), 0);
  EXPECT_EQ(INPUT_getstate(0, INPUT_STATE_COUNT), 3);
  // A pad pulled out keeps its entry, read as detached; it is not added again when it comes back.
  FakeInputDevice* live = backend->Live(first);
  live->unplugged = true;
  // Being unplugged makes reads fail; the cleared capability flag is what the description reports
  // as detached. The pad sits at index 1 because the mouse was added first.
  live->capsFlags &= ~host::CAPS_ATTACHED;
  ++backend->generation;
  EXPECT_EQ(INPUT_refresh(), 0);
  EXPECT_FALSE(reinterpret_cast<const INPUT_ABOUT*>(INPUT_getstate(1, INPUT_STATE_ABOUT))->flags & INPUT_ABOUT_ATTACHED);
  live->unplugged = false;
  live->capsFlags |= host::CAPS_ATTACHED;
  ++backend->generation;
  EXPECT_EQ(INPUT_refresh(), 0);
  EXPECT_TRUE(reinterpret_cast<const INPUT_ABOUT*>(INPUT_getstate(1, INPUT_STATE_ABOUT))->flags & INPUT_ABOUT_ATTACHED);
  // A device that cannot describe itself is still known by the instance it was made from.
  live->failInfo = true;
  ++backend->generation;
  EXPECT_EQ(INPUT_refresh(), 0);
  live->failInfo = false;
  // A full table takes no more.
  for (int i = 0; i < 40; ++i) joystick("More");
  ++backend->generation;
  // Three entries are taken, so 29 of the 40 new pads fit. They all share one name, so a name
  // alone must not be used to recognise a known device.
  EXPECT_EQ(INPUT_refresh(), INPUT_MAX_DEVICES - 3);
  EXPECT_EQ(INPUT_getstate(0, INPUT_STATE_COUNT), INPUT_MAX_DEVICES);
  INPUT_shutdown();
  EXPECT_EQ(INPUT_refresh(), 0);  // a closed table
}

TEST_F(Input, AboutDescribesObjectsAndCutsLongNames) {
  char longName[300];
  std::memset(longName, 'n', sizeof(longName));
  longName[299] = 0;
  FakeInputDevice* pad = joystick("x");
  std::snprintf(pad->name, sizeof(pad->name), "%s", longName);
  pad->axisBits = 0x43;       // X, Y and slider 0
  // Buttons 0, 2 and 31. The gap and the top bit show that the mask goes by button number and
  // covers all 32 bits.
  pad->buttonBits = 0x80000005;
  // Only hat 1 exists, without hat 0, so a count of hats turned into a mask would fail here.
  pad->povBits = 0x2;
  pad->capsFlags |= host::CAPS_FORCEFEEDBACK;
  ASSERT_TRUE(INPUT_init());
  auto* about = reinterpret_cast<const INPUT_ABOUT*>(INPUT_getstate(0, INPUT_STATE_ABOUT));
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->type, kJoystick);
  EXPECT_EQ(about->flags, INPUT_ABOUT_ATTACHED | INPUT_ABOUT_FORCEFEEDBACK);
  EXPECT_EQ(about->axes, 0x43u);
  EXPECT_EQ(about->buttons, 0x80000005u);
  EXPECT_EQ(about->povs, 0x2u);
  // A length below 260 means the terminator lies inside the field, so the cut name can still be
  // used as a string.
  EXPECT_LT(std::strlen(about->productName), 260u);
  backend->Live(pad)->failInfo = true;
  // A device that cannot be described answers null, not the description left from the earlier
  // call.
  EXPECT_EQ(INPUT_getstate(0, INPUT_STATE_ABOUT), 0);
}

TEST_F(Input, AxisModeIsSetWhileUnacquired) {
  FakeInputDevice* pad = joystick();
  ASSERT_TRUE(INPUT_init());
  INPUT_getstate(0, INPUT_STATE_READ);  // acquires
  EXPECT_EQ(INPUT_getstate(0, INPUT_STATE_AXISMODE), INPUT_AXIS_ABSOLUTE);
  // The axis mode can only be changed on a device that is not acquired, so the setter unacquires
  // it first. It does not acquire it again, as the check below shows.
  EXPECT_TRUE(INPUT_setstate(0, INPUT_STATE_AXISMODE, INPUT_AXIS_RELATIVE));
  EXPECT_EQ(INPUT_getstate(0, INPUT_STATE_AXISMODE), INPUT_AXIS_RELATIVE);
  EXPECT_FALSE(backend->Live(pad)->acquired);
  // Scripts the next unacquire to fail. The setter then reports false, since the mode cannot be
  // changed while the device may still be acquired.
  backend->Live(pad)->unacquireResults.push_back(host::IN_ERR_GENERIC);
  EXPECT_FALSE(INPUT_setstate(0, INPUT_STATE_AXISMODE, INPUT_AXIS_ABSOLUTE));
  // An index without a device is an ordinary failure; only an unknown code is fatal.
  EXPECT_FALSE(INPUT_setstate(5, INPUT_STATE_AXISMODE, INPUT_AXIS_ABSOLUTE));
}

TEST_F(Input, FailedBackendIsFatal) {
  SYS_setfatalhook(fatal_to_stderr);
  backend->failEnum = true;
  EXPECT_EXIT(INPUT_init(), ::testing::ExitedWithCode(SYS_ERROR_EXITCODE), "INPUT_init - Error initializing");
  // The hook is global and would outlive this test, so it is taken out again.
  SYS_setfatalhook(nullptr);
}

TEST_F(Input, UnknownStateCodesAreFatal) {
  SYS_setfatalhook(fatal_to_stderr);
  joystick();
  ASSERT_TRUE(INPUT_init());
  // X is a code of the mouse, not of the device table. Each EXPECT_EXIT runs its call in a child
  // process, so the table stays open here for the next check.
  EXPECT_EXIT(INPUT_getstate(0, INPUT_STATE_X), ::testing::ExitedWithCode(SYS_ERROR_EXITCODE),
              "Invalid getstate \\(3\\)");
  EXPECT_EXIT(INPUT_setstate(0, INPUT_STATE_CLIP, 1), ::testing::ExitedWithCode(SYS_ERROR_EXITCODE),
              "Invalid setstate \\(9\\)");
  // The mouse accepts X only as a setting; its position is read through INPUT_STATE_READ.
  EXPECT_EXIT(MOUSE_getstate(INPUT_STATE_X), ::testing::ExitedWithCode(SYS_ERROR_EXITCODE), "\\[MOUSE\\] - Invalid getstate");
  EXPECT_EXIT(MOUSE_setstate(INPUT_STATE_COUNT, 0), ::testing::ExitedWithCode(SYS_ERROR_EXITCODE),
              "\\[MOUSE\\] - Invalid setstate");
  // Without a device-input mouse the access mode cannot change and the mouse cannot be described.
  backend->failSysMouse = true;
  // Init carries on when the device cannot be opened, because cursor mode works from window
  // messages alone. Only the calls that need the device are fatal.
  MOUSE_init();
  EXPECT_EXIT(MOUSE_setstate(INPUT_STATE_ACCESSMODE, INPUT_ACCESS_SHARED),
              ::testing::ExitedWithCode(SYS_ERROR_EXITCODE), "Cannot change the access mode");
  EXPECT_EXIT(MOUSE_getstate(INPUT_STATE_ABOUT), ::testing::ExitedWithCode(SYS_ERROR_EXITCODE),
              "Error initializing Direct Input");
  EXPECT_TRUE(MOUSE_setstate(INPUT_STATE_ACCESSMODE, INPUT_ACCESS_CURSOR));  // the same mode is fine
  SYS_setfatalhook(nullptr);
}

// ---------------------------------------------------------------------------------------------------
// System mouse

TEST_F(Input, CursorModeMouseClipsTheWheelAndReportsButtons) {
  MOUSE_init();
  // The wheel maximum is far above the 1200 reached below, so this test exercises only the lower
  // wheel limit.
  MOUSE_setlimits(0, 0, 0, 640, 480, 245760);
  EXPECT_EQ(MOUSE_getstate(INPUT_STATE_ACCESSMODE), INPUT_ACCESS_CURSOR);
  // Builds a wheel message with the signed movement, 120 per notch, in the high word. The cast to
  // 16 bits keeps a negative value to that word: one notch down is -120, or 0xFF88, giving
  // 0xFF880000.
  auto wheel = [&](int notches) {
    windispatchmessage(w, host::WM_MOUSEWHEEL, static_cast<uintptr_t>(static_cast<uint16_t>(notches * 120)) << 16, 0,
                       nullptr);
  };
  // One notch down from 0 is held at 0 and not remembered, so the ten notches up that follow reach
  // 1200 and not 1080.
  wheel(-1);
  auto* s = reinterpret_cast<const MOUSE_STATE*>(MOUSE_getstate(INPUT_STATE_READ));
  EXPECT_EQ(s->wheel, 0);
  for (int i = 0; i < 10; ++i) wheel(1);
  windispatchmessage(w, host::WM_LBUTTONDOWN, host::MK_LBUTTON, host::make_lparam(700, 20), nullptr);
  s = reinterpret_cast<const MOUSE_STATE*>(MOUSE_getstate(INPUT_STATE_READ));
  EXPECT_EQ(s->wheel, 1200);
  // A pressed button reads as 0x70 in cursor mode, while device mode passes on the 0x80 of the
  // device. Code that must work in both modes has to test for nonzero.
  EXPECT_EQ(s->buttons[0], 0x70);
  EXPECT_EQ(s->buttons[1], 0);
  EXPECT_EQ(s->x, 640);  // held inside the limits by the window's clip
  EXPECT_EQ(s->y, 20);
  // Without the clip flag the wheel runs free.
  MOUSE_setstate(INPUT_STATE_CLIP, 0);
  // Twenty notches down take 2400 from 1200. The result, -1200, is below the minimum of 0 and is
  // kept because clipping is off.
  for (int i = 0; i < 20; ++i) wheel(-1);
  s = reinterpret_cast<const MOUSE_STATE*>(MOUSE_getstate(INPUT_STATE_READ));
  EXPECT_EQ(s->wheel, 1200 - 2400);
  int limits[6];
  // A caller may pass null for a limit it does not want.
  MOUSE_getlimits(&limits[0], &limits[1], &limits[2], &limits[3], &limits[4], nullptr);
  EXPECT_EQ(limits[3], 640);
  // Another window's wheel is not ours.
  windispatchmessage(nullptr, host::WM_MOUSEWHEEL, 120u << 16, 0, nullptr);
  s = reinterpret_cast<const MOUSE_STATE*>(MOUSE_getstate(INPUT_STATE_READ));
  EXPECT_EQ(s->wheel, -1200);
}

TEST_F(Input, DeviceMouseAxisModesAndAccessModeChanges) {
  MOUSE_init();
  MOUSE_setlimits(0, 0, 0, 640, 480, 245760);
  FakeInputDevice* live = backend->Live(&backend->mouseTemplate);
  ASSERT_NE(live, nullptr);
  EXPECT_TRUE(MOUSE_setstate(INPUT_STATE_ACCESSMODE, INPUT_ACCESS_SHARED));
  EXPECT_EQ(live->cooperativeFlags, host::COOP_NONEXCLUSIVE | host::COOP_FOREGROUND);
  // Wiping the recorded flags shows whether the next call touches the device: setting the level
  // again would fill them in.
  live->cooperativeFlags = 0;
  EXPECT_TRUE(MOUSE_setstate(INPUT_STATE_ACCESSMODE, INPUT_ACCESS_SHARED));  // no change the second time
  EXPECT_EQ(live->cooperativeFlags, 0u);
  host::MouseState ms{5, 7, 120, {0x80, 0, 0, 0}};
  std::memcpy(live->state, &ms, sizeof(ms));
  // Sets the position that device movement is added to. With a movement of 5 and 7, the next
  // absolute read gives 105 and 107.
  MOUSE_setstate(INPUT_STATE_X, 100);
  MOUSE_setstate(INPUT_STATE_Y, 100);
  auto* s = reinterpret_cast<const MOUSE_STATE*>(MOUSE_getstate(INPUT_STATE_READ));
  EXPECT_EQ(s->x, 105);
  EXPECT_EQ(s->y, 107);
  EXPECT_EQ(s->wheel, 120);
  EXPECT_EQ(s->buttons[0], 0x80);
  // Absolute mode without movement stays put; relative mode reports the (zero) movement itself.
  ms = {0, 0, 0, {0, 0, 0, 0}};
  std::memcpy(live->state, &ms, sizeof(ms));
  s = reinterpret_cast<const MOUSE_STATE*>(MOUSE_getstate(INPUT_STATE_READ));
  EXPECT_EQ(s->x, 105);
  MOUSE_setstate(INPUT_STATE_AXISMODE, INPUT_AXIS_RELATIVE);
  // Reads twice so that a position left over from absolute mode, or added up between reads, would
  // show.
  for (int i = 0; i < 2; ++i) {
    s = reinterpret_cast<const MOUSE_STATE*>(MOUSE_getstate(INPUT_STATE_READ));
    EXPECT_EQ(s->x, 0);
    EXPECT_EQ(s->y, 0);
    EXPECT_EQ(s->wheel, 0);
  }
  // A refused exclusive level is retried once after unacquiring; the mode is stored either way.
  live->setCooperativeResults = {host::IN_ERR_GENERIC, host::IN_ERR_GENERIC};
  EXPECT_FALSE(MOUSE_setstate(INPUT_STATE_ACCESSMODE, INPUT_ACCESS_EXCLUSIVE));
  EXPECT_EQ(MOUSE_getstate(INPUT_STATE_ACCESSMODE), INPUT_ACCESS_EXCLUSIVE);
  // A mouse shut down while in a device mode reads as a failed read, not a crash.
  MOUSE_shutdown();
  // The mode is still a device mode but there is no device behind it. The reader has to cope with
  // that and still answer a valid pointer.
  s = reinterpret_cast<const MOUSE_STATE*>(MOUSE_getstate(INPUT_STATE_READ));
  EXPECT_NE(s, nullptr);
  MOUSE_init();
  // Goes back to cursor mode, which the other mouse tests expect to find after MOUSE_init.
  EXPECT_TRUE(MOUSE_setstate(INPUT_STATE_ACCESSMODE, INPUT_ACCESS_CURSOR));
}

// ---------------------------------------------------------------------------------------------------
// System keyboard

TEST_F(Input, KeyToCharacterFollowsTheSnapshot) {
  EXPECT_EQ(KEYBOARD_keytochar(0x3F), 0);  // F5
  EXPECT_EQ(KEYBOARD_keytochar(0x2A), 0);
  EXPECT_EQ(KEYBOARD_keytochar(0x1E), 'a');
  // Codes below and above the key range give no character instead of reaching outside a table.
  EXPECT_EQ(KEYBOARD_keytochar(-1), 0);
  EXPECT_EQ(KEYBOARD_keytochar(0x1234), 0);
  // The high bit marks a key as held down, the low bit marks a lock key as switched on.
  backend->vkState[host::VK_SHIFT] = 0x80;
  backend->vkState[host::VK_CAPITAL] = 1;
  EXPECT_EQ(KEYBOARD_keytochar(0x1E), 'a');  // the snapshot is only taken on request
  KEYBOARD_readkeystate();
  EXPECT_EQ(KEYBOARD_keytochar(0x1E), 'a');  // shift and caps lock cancel out
  // Caps lock changes letters only, so shift still turns the 2 key into its upper character.
  EXPECT_EQ(KEYBOARD_keytochar(0x03), '@');
  EXPECT_TRUE(KEYBOARD_readcapslock());
  EXPECT_TRUE(KEYBOARD_capslock());
  // The snapshot and the caps lock mark are kept by the keyboard code, not by the backend, so a
  // fresh backend would not clear them. Both are taken again from the cleared keys to keep later
  // tests unaffected.
  std::memset(backend->vkState, 0, sizeof(backend->vkState));
  KEYBOARD_readkeystate();
  KEYBOARD_readcapslock();
}

TEST_F(Input, KeyReadersMoveFromTheConsoleToTheKeyRing) {
  KEYBOARD_shutdown();
  backend->consoleKeys = {'c'};
  // A key already waits in the ring while the keyboard is closed. The readers must ignore it and
  // use the console until KEYBOARD_init, and init must not throw it away.
  WINKEY_push('w', 0x11);
  EXPECT_EQ(KEYBOARD_getkey(), 'c');
  EXPECT_EQ(KEYBOARD_getkey(), 0);
  KEYBOARD_init();
  // Peeking leaves the key in the ring, so the getkey that follows still finds it.
  EXPECT_EQ(KEYBOARD_peekkey(), 'w');
  EXPECT_EQ(KEYBOARD_getkey(), 'w');
  EXPECT_EQ(KEYBOARD_getkey(), 0);
  WINKEY_push('1', 0);
  WINKEY_push('2', 0);
  KEYBOARD_flushkeys();
  EXPECT_EQ(KEYBOARD_getkey(), 0);
  // The keyboard's key state and description.
  FakeInputDevice* live = backend->Live(&backend->keyboardTemplate);
  ASSERT_NE(live, nullptr);
  // The state table is indexed by scan code, with 0x80 for a key held down.
  live->state[0x1E] = 0x80;
  const uint8_t* keys = KEYBOARD_getstate(0);
  ASSERT_NE(keys, nullptr);
  EXPECT_EQ(keys[0x1E], 0x80);
  auto* about = reinterpret_cast<const INPUT_ABOUT*>(KEYBOARD_getstate(INPUT_STATE_ABOUT));
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->type, kKeyboard);
  KEYBOARD_shutdown();
  EXPECT_EQ(KEYBOARD_getstate(0), nullptr);
  // A keyboard that cannot be opened still reads keys from the ring.
  backend->failSysKeyboard = true;
  // Init still moves the readers to the ring when the device fails to open; only the key state
  // table is then null.
  KEYBOARD_init();
  EXPECT_EQ(KEYBOARD_getstate(0), nullptr);
  WINKEY_push('k', 0);
  EXPECT_EQ(KEYBOARD_getkey(), 'k');
}

// A task is a plain function with no context of its own, so it counts its runs in a global, which
// the test resets before waiting.
int g_taskRuns = 0;
int count_task(int, int) {
  ++g_taskRuns;
  return 0;
}

TEST_F(Input, WaitKeyTimesOutAfterTheTicksRunningThePeriodicTasks) {
  KEYBOARD_init();
  WINKEY_push('q', 0);
  // A waiting key is returned even with a timeout of 0, and before the timer has been started.
  EXPECT_EQ(KEYBOARD_waitkey(0), 'q');
  // The timeout is counted in timer ticks, so the timer must run before the wait or it could not
  // end without a key.
  TIMER_init(100);
  SYNCTASK_init();
  SYNCTASK_add(count_task, 1, 0);
  g_taskRuns = 0;
  const int32_t start = TIMER_get();
  EXPECT_EQ(KEYBOARD_waitkey(5), 0);
  EXPECT_GE(TIMER_get() - start, 5);
  // The wait itself runs the periodic tasks, so they do not stall while the program waits for a
  // key.
  EXPECT_GT(g_taskRuns, 0);
  // Removes the task before the timer stops, so it is not left registered for later tests.
  SYNCTASK_remove(count_task);
  TIMER_stop();
}

// ---------------------------------------------------------------------------------------------------
// Force feedback

INPUT_EFFECT constant_effect(int32_t duration = 1000000) {
  // The fields not set below stay zero, including the rest of the parameters and the trigger
  // repeat.
  INPUT_EFFECT e{};
  e.kind = 0;
  // Kind 0 takes a single 32-bit magnitude, which is why the creation test expects a parameter
  // size of 4.
  int32_t magnitude = 10000;
  std::memcpy(e.params, &magnitude, 4);
  e.duration = duration;
  e.gain = 100;
  e.axes = 0;
  e.triggerButton = -1;
  e.direction = 90;
  return e;
}

TEST_F(Input, ForceFeedbackIsSwitchedOnOnceAndOnlyWhereSupported) {
  ffJoystick();
  joystick("Plain pad");
  ASSERT_TRUE(INPUT_init());
  EXPECT_TRUE(INPUT_ffenable(0));
  // False here means that it was already on. An unsupported device and a bad index give the same
  // answer, so false alone does not say that force feedback is off.
  EXPECT_FALSE(INPUT_ffenable(0));
  EXPECT_FALSE(INPUT_ffenable(1));  // no force feedback: "not supported"
  EXPECT_FALSE(INPUT_ffenable(7));
  INPUT_EFFECT e = constant_effect();
  // Effects can only be created on a device whose force feedback is switched on.
  EXPECT_EQ(INPUT_effectcreate(1, &e), -1);
  EXPECT_FALSE(INPUT_ffpause(1));
  EXPECT_TRUE(INPUT_ffpause(0));
  INPUT_ffdisable(0);
  EXPECT_FALSE(INPUT_ffpause(0));
  EXPECT_TRUE(INPUT_ffenable(0));
}

TEST_F(Input, EffectsAreCreatedIntoFreeSlotsWithTheirParameters) {
  FakeInputDevice* pad = ffJoystick();
  ASSERT_TRUE(INPUT_init());
  ASSERT_TRUE(INPUT_ffenable(0));
  FakeInputDevice* live = backend->Live(pad);
  INPUT_EFFECT e = constant_effect();
  // One past the last kind. It is refused before a slot is taken or the device is asked for an
  // effect.
  e.kind = 13;
  EXPECT_EQ(INPUT_effectcreate(0, &e), -1);
  EXPECT_EQ(INPUT_effectslot(0)->device, -1);
  EXPECT_TRUE(live->effects.empty());
  EXPECT_EQ(INPUT_effectcreate(0, nullptr), -1);
  e = constant_effect();
  e.gain = 250;          // more than 100 percent is full gain
  e.triggerButton = 40;  // no such button: no trigger
  e.direction = -90;
  int slot = INPUT_effectcreate(0, &e);
  ASSERT_EQ(slot, 0);
  ASSERT_EQ(live->effects.size(), 1u);
  const host::InputEffectParams& p = live->effects[0]->params;
  EXPECT_EQ(p.gain, 10000);
  EXPECT_EQ(p.triggerButton, -1);
  // The direction is brought into a full circle and then scaled to hundredths of a degree: -90
  // becomes 270, stored as 27000.
  EXPECT_EQ(p.direction[0], 27000);
  EXPECT_EQ(p.axisCount, 2u);
  EXPECT_EQ(p.typeParamsSize, 4u);
  EXPECT_EQ(p.samplePeriod, 2000u);
  EXPECT_EQ(live->effects[0]->unloads, 1);  // downloaded on demand
  e.kind = 9;
  e.axes = 2;
  e.triggerButton = 3;
  slot = INPUT_effectcreate(0, &e);
  ASSERT_EQ(slot, 1);
  // The effect still asks for -90, but one that acts on Y only gets the fixed direction 9000: the
  // axis choice overrides the requested direction.
  EXPECT_EQ(live->effects[1]->params.direction[0], 9000);
  // This kind is given the whole 48-byte parameter block, unlike the 4 bytes of kind 0.
  EXPECT_EQ(live->effects[1]->params.typeParamsSize, 48u);
  // Axes and buttons are named by their byte offset in the joystick state. Y is at 4, and the
  // buttons start at 48, so button 3 becomes 51.
  EXPECT_EQ(live->effects[1]->params.axes[0], 4u);
  EXPECT_EQ(live->effects[1]->params.triggerButton, 51);
  // A failed creation leaves the slot free.
  live->createEffectResults.push_back(host::IN_ERR_GENERIC);
  EXPECT_EQ(INPUT_effectcreate(0, &e), -1);
  EXPECT_EQ(INPUT_effectslot(2)->device, -1);
  // The first pass must get slot 2, the one the failed creation gave back; slots are handed out
  // lowest first.
  for (int i = 2; i < INPUT_MAX_EFFECTS; ++i) ASSERT_EQ(INPUT_effectcreate(0, &e), i);
  EXPECT_EQ(INPUT_effectcreate(0, &e), -1);  // the 33rd
  // Resetting the device frees every slot and releases the effects.
  EXPECT_TRUE(INPUT_ffreset(0));
  EXPECT_TRUE(live->effects.empty());
  // Slot 0 is free again, and force feedback is still switched on after the reset, since no new
  // enable is needed.
  EXPECT_EQ(INPUT_effectcreate(0, &e), 0);
}

TEST_F(Input, EffectUpdatesClampAndWriteBackAndStartWhenAsked) {
  FakeInputDevice* pad = ffJoystick();
  ASSERT_TRUE(INPUT_init());
  ASSERT_TRUE(INPUT_ffenable(0));
  INPUT_EFFECT e = constant_effect();
  const int slot = INPUT_effectcreate(0, &e);
  ASSERT_GE(slot, 0);
  host::FakeInputEffect* fx = backend->Live(pad)->effects[0];
  // Above the limit of 1500000. The value is cut and written back through the pointer, so the
  // caller sees what was really set.
  int32_t duration = 2000000;
  EXPECT_TRUE(INPUT_effectupdate(slot, 0, nullptr, &duration, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(duration, 1500000);
  EXPECT_EQ(fx->params.duration, 1500000);
  EXPECT_EQ(fx->lastMask, host::EP_DURATION);
  // Mode 0 only changes the parameters and does not start the effect.
  EXPECT_EQ(fx->starts, 0);
  duration = -7;  // negative but not infinite: too long
  int32_t gain = 60, direction = 90;
  // Twelve values fill the 48 bytes of the largest parameter block, although this kind uses only
  // the first.
  int32_t params[12] = {5000};
  EXPECT_TRUE(INPUT_effectupdate(slot, 2, params, &duration, &gain, nullptr, &direction, nullptr));
  EXPECT_EQ(duration, 1500000);
  // The duration is compared after it has been cut. -7 becomes 1500000, which the effect already
  // has, so it is not in the mask either.
  EXPECT_EQ(fx->lastMask, host::EP_GAIN | host::EP_TYPESPECIFICPARAMS);  // the direction was already 90
  EXPECT_EQ(fx->params.gain, 6000);
  EXPECT_EQ(fx->starts, 1);
  EXPECT_EQ(INPUT_effectslot(slot)->playing, 1);
  // Nothing changed: mode 1 starts a finite effect again, mode 3 downloads; the result is false.
  EXPECT_FALSE(INPUT_effectupdate(slot, 1, params, &duration, &gain, nullptr, &direction, nullptr));
  EXPECT_EQ(fx->starts, 2);
  EXPECT_FALSE(INPUT_effectupdate(slot, 3, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(fx->downloads, 1);
  // An infinite effect that plays is not started again, changed or not.
  duration = -1;
  // -1 is the one negative duration that is not cut. The effect is marked as playing from the
  // earlier starts, so making it infinite does not start it again.
  EXPECT_TRUE(INPUT_effectupdate(slot, 1, nullptr, &duration, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(duration, -1);
  EXPECT_TRUE(INPUT_effectrunning(slot));
  EXPECT_EQ(fx->starts, 2);
  EXPECT_FALSE(INPUT_effectupdate(slot, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(fx->starts, 2);
  // The trigger always counts as a change; the envelope only when it differs.
  int32_t trigger = 2;
  INPUT_ENVELOPE env{1, 2, 3, 4};
  EXPECT_TRUE(INPUT_effectupdate(slot, 0, nullptr, nullptr, nullptr, &trigger, nullptr, &env));
  EXPECT_EQ(fx->lastMask, host::EP_TRIGGERBUTTON | host::EP_ENVELOPE);
  EXPECT_EQ(fx->params.triggerButton, 50);
  EXPECT_EQ(fx->params.envelope.fadeTime, 4);
  EXPECT_TRUE(INPUT_effectupdate(slot, 0, nullptr, nullptr, nullptr, &trigger, nullptr, &env));
  EXPECT_EQ(fx->lastMask, host::EP_TRIGGERBUTTON);
  // A slot out of range and a free slot are both answered with false.
  EXPECT_FALSE(INPUT_effectupdate(-1, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_FALSE(INPUT_effectupdate(5, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  // Stop all clears every playing mark.
  EXPECT_TRUE(INPUT_ffstopall(0));
  EXPECT_FALSE(INPUT_effectrunning(slot));
}

TEST_F(Input, StartRetriesOnceAfterReacquiringAndGainIsClamped) {
  FakeInputDevice* pad = ffJoystick();
  ASSERT_TRUE(INPUT_init());
  ASSERT_TRUE(INPUT_ffenable(0));
  INPUT_EFFECT e = constant_effect();
  const int slot = INPUT_effectcreate(0, &e);
  FakeInputDevice* live = backend->Live(pad);
  host::FakeInputEffect* fx = live->effects[0];
  // Scripts one refusal; the start after it succeeds. Both attempts are counted, so one call gives
  // two starts.
  fx->startResults = {host::IN_ERR_NOTACQUIRED};
  // Enabling and creating may have acquired the device already, so only the difference counts.
  const int acquires = live->acquires;
  INPUT_effectstart(slot);
  EXPECT_EQ(fx->starts, 2);
  EXPECT_EQ(live->acquires, acquires + 1);
  EXPECT_EQ(INPUT_effectslot(slot)->playing, 1);
  fx->startResults = {host::IN_ERR_GENERIC};
  INPUT_effectstart(slot);
  // A start that fails for another reason also clears the playing mark left by the successful
  // start before it.
  EXPECT_EQ(INPUT_effectslot(slot)->playing, 0);
  // The gain is held to 0 to 100 percent and then scaled by 100: 150 gives 10000, -5 gives 0 and
  // 42 gives 4200.
  INPUT_ffsetgain(0, 150);
  EXPECT_EQ(live->ffgain, 10000);
  INPUT_ffsetgain(0, -5);
  EXPECT_EQ(live->ffgain, 0);
  INPUT_ffsetgain(0, 42);
  EXPECT_EQ(live->ffgain, 4200);
  // Each of the three gain changes takes the effect off the device and downloads it again.
  EXPECT_GE(fx->unloads, 3);
  EXPECT_GE(fx->downloads, 3);
  // Autocentre is retried after unacquiring a device that refuses while acquired.
  live->acquired = true;
  INPUT_ffautocenter(0, 1);
  EXPECT_EQ(live->autocenter, 1);
  EXPECT_FALSE(live->acquired);
  // A command refused for lack of exclusive access is sent again after acquiring.
  live->acquired = false;
  live->ffCommandResults = {host::IN_ERR_NOTEXCLUSIVEACQUIRED};
  EXPECT_TRUE(INPUT_ffactuatorsoff(0));
  EXPECT_EQ(live->ffCommands.back(), host::FFCMD_ACTUATORSOFF);
  // Shutting the table down releases every effect and device.
  INPUT_shutdown();
  EXPECT_EQ(backend->Live(pad), nullptr);
  // The slot records can still be read after shutdown, and each released one is marked free.
  EXPECT_EQ(INPUT_effectslot(slot)->device, -1);
}

}  // namespace
