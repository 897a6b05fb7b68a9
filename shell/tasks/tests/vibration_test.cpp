/*
 * Checks pad vibration end to end, from the devices a fake input backend lists to the effects
 * started on them. The fixture puts the backend in place, opens a window and registers it as the
 * main one, then lists a keyboard and a mouse. The test adds its pads and sets the options before
 * INPUT_init and PAD_setupVibration run, and then reads start counts and effect parameters back
 * from the backend's live devices. Devices count from 0 and pads from 1, so PAD_effectSlot(2) and
 * PAD_vibrate(3, ...) concern the same pad.
 */
#include "fixture.h"
#include "host/input/fake_input.h"
#include "host/window/window.h"
#include "platform/input/input.h"
#include "platform/window/window.h"
#include "shell/tasks/matchsetup.h"

namespace taskstest {
namespace {

// The shift binds tighter than the or: the subtype lands above the low byte, which holds the type.
constexpr uint32_t kJoystick = host::DEVTYPE_JOYSTICK | host::DEVSUBTYPE_JOYSTICK_GAMEPAD << 8;
constexpr uint32_t kWheel = host::DEVTYPE_JOYSTICK | host::DEVSUBTYPE_JOYSTICK_WHEEL << 8;
constexpr uint32_t kMouse = host::DEVTYPE_MOUSE | host::DEVSUBTYPE_MOUSE_TRADITIONAL << 8;
constexpr uint32_t kKeyboard = host::DEVTYPE_KEYBOARD | host::DEVSUBTYPE_KEYBOARD_PCENH << 8;

// Keyboard and mouse first, then the pads, as the platform lists a machine's devices.
class VibrationTest : public TasksTest {
 protected:
  void SetUp() override {
    TasksTest::SetUp();
    backend = new host::FakeInputBackend;
    host::input_set_backend(backend);
    ASSERT_TRUE(host::video_init());
    w = host::window_create("vibration test", 0, 0, 640, 480, host::WINDOW_BORDER, winproc, nullptr);
    ASSERT_NE(nullptr, w);
    setmainwindow(w, nullptr, 0);
    backend->AddDevice(kKeyboard, "Keyboard");
    backend->AddDevice(kMouse, "Mouse");
  }
  // Effects go before the input system that played them, and the backend is unhooked before it is
  // deleted so that no dangling pointer stays registered.
  void TearDown() override {
    INPUT_ffreleaseall();
    INPUT_shutdown();
    setmainwindow(nullptr, nullptr, 0);
    host::window_destroy(w);
    host::video_quit();
    host::input_set_backend(nullptr);
    delete backend;
    Mirelin::Instance().Remove("OPTIONS/VIBRATION3");
    Mirelin::Instance().Remove("OPTIONS/VIBRATION4");
    TasksTest::TearDown();
  }
  host::FakeInputDevice* pad(uint32_t type, bool forceFeedback) {
    host::FakeInputDevice* d = backend->AddDevice(type, forceFeedback ? "Rumble pad" : "Plain pad");
    d->axisBits = 0x3;
    d->buttonBits = 0xFFF;
    if (forceFeedback) d->capsFlags |= host::CAPS_FORCEFEEDBACK;
    return d;
  }
  host::FakeInputBackend* backend = nullptr;
  WINHANDLE w = nullptr;
};

TEST_F(VibrationTest, ForceFeedbackPadsGetAnEffectThatStartsWithTheirOption) {
  host::FakeInputDevice* rumble = pad(kJoystick, true);  // device 2: pad 3
  pad(kJoystick, false);                                 // device 3: pad 4, no force feedback
  host::FakeInputDevice* wheel = pad(kWheel, true);      // device 4: pad 5
  Mirelin::Instance().SetInt("OPTIONS/VIBRATION3", 1);
  ASSERT_TRUE(INPUT_init());
  PAD_setupVibration();

  ASSERT_GE(PAD_effectSlot(2), 0);
  EXPECT_EQ(-1, PAD_effectSlot(3));
  ASSERT_GE(PAD_effectSlot(4), 0);
  EXPECT_EQ(-1, PAD_effectSlot(0));
  host::FakeInputDevice* live = backend->Live(rumble);
  ASSERT_NE(nullptr, live);
  ASSERT_EQ(1u, live->effects.size());
  // This one start comes from the set-up itself, as nothing has called PAD_vibrate yet.
  EXPECT_EQ(1, live->effects[0]->starts);  // the option is on
  host::FakeInputDevice* liveWheel = backend->Live(wheel);
  ASSERT_EQ(1u, liveWheel->effects.size());
  EXPECT_EQ(0, liveWheel->effects[0]->starts);  // pad 5's option is off
  // Directions are in hundredths of a degree.
  EXPECT_EQ(9000, INPUT_effectslot(PAD_effectSlot(4))->direction[0]);  // a wheel pulls at 90 degrees

  EXPECT_TRUE(PAD_vibrate(3, 5, 0, 10));
  EXPECT_GE(live->effects[0]->starts, 2);
  // Microseconds, rounded down: 10 * 1,000,000 / 15 = 666,666.
  EXPECT_EQ(666666, live->effects[0]->params.duration);  // 10 / 15 seconds
  EXPECT_FALSE(PAD_vibrate(4, 5, 0, 30));  // option off
  // Pad 5 does have an effect slot, so the unset option alone refuses it.
  EXPECT_FALSE(PAD_vibrate(5, 5, 0, 30));
  EXPECT_EQ(0, liveWheel->effects[0]->starts);
}

}  // namespace
}  // namespace taskstest
