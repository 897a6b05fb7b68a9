/*
 * Checks the frame queues and what the input system derives from them, with scripted devices in
 * place of real ones. A poll appends one frame to the queue of each position, an update makes the
 * oldest frames current, and the accessors then report presses, releases, connection states and
 * controller commands until EndFrame lets those frames go. Reads therefore belong between a step
 * and its EndFrame. The cases run offline except the check-word one, which installs a session of
 * its own and has to remove it again.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/core/sys.h"
#include "shell/input/poller.h"
#include "shell/input/tests/doubles/standins.h"
#include "shell/input/tests/scripted.h"

namespace {

// Each case gets a fresh system, so press filters and connection states start without history and
// the first step counts as frame 1.
std::unique_ptr<ScriptedInput> make() { return std::make_unique<ScriptedInput>(); }

// A position is machine * 10 + pad, so the 40 queues cover four machines even without a session.
// The poll has to fill the absent machines' queues as well: the buffered depth is that of the
// shortest queue, and one empty queue would hold it at 0.
TEST(InputSystem, OfflineEveryQueueAdvancesTogether) {
  auto in = make();
  EXPECT_TRUE(in->system.Poll());
  for (int position = 0; position < INPUT_POSITIONS; ++position) EXPECT_EQ(in->system.GetQueueCount(position), 1);
  EXPECT_EQ(in->system.GetBufferedFrames(), 1);
  ASSERT_TRUE(in->system.IsInputAvailable());
  in->system.Update();
  const LogicalInput* pad = in->system.GetPadFrame(3, 0);
  ASSERT_NE(pad, nullptr);
  EXPECT_EQ(pad->pad, 3);
  EXPECT_EQ(pad->machine, 0);
  EXPECT_EQ(in->system.GetPadFrame(0, 0), nullptr);  // a keyboard
  // Pad 4 of machine 2 has no device behind it, yet its frame is an ordinary pad record. Absence
  // shows in the connected field, not as a null pointer or another kind.
  const LogicalInput* remote = in->system.GetLogicalInput(4, 2);
  ASSERT_NE(remote, nullptr);
  EXPECT_EQ(remote->kind, RECORD_PAD);
  EXPECT_EQ(remote->machine, 2);
  EXPECT_EQ(remote->r.pad.connected, 0);
  // The keyboard and mouse heads are kept beside the pads.
  EXPECT_EQ(in->system.GetLogicalInputs()[40].kind, RECORD_KEYBOARD);
  // The first 40 entries follow the queue positions, so 40 and 44 lie past them and are no valid
  // positions for the queue calls.
  EXPECT_EQ(in->system.GetLogicalInputs()[44].kind, RECORD_MOUSE);
  in->system.EndFrame();
  EXPECT_FALSE(in->system.IsInputAvailable());
  EXPECT_EQ(in->system.GetQueueCount(0), 0);
}

// A queue holds INPUT_QUEUE_FRAMES frames. The next poll reports failure and the count stays at
// that limit.
TEST(InputSystem, FullQueuesRefuseFramesAndBadPositionsAreRefused) {
  auto in = make();
  for (int i = 0; i < INPUT_QUEUE_FRAMES; ++i) EXPECT_TRUE(in->system.Poll());
  EXPECT_FALSE(in->system.Poll());
  EXPECT_EQ(in->system.GetQueueCount(7), INPUT_QUEUE_FRAMES);
  LogicalInput f;
  f.Clear();
  // Pads run from 0 to 9 and machines from 0 to 3, and each index has its own range. Pad 10 of
  // machine 0 would otherwise work out as position 10, which is pad 0 of machine 1.
  for (auto [pad, machine] : {std::pair{-1, 0}, {10, 0}, {0, 4}, {0, -1}, {INT32_MIN, 0}}) {
    f.pad = pad;
    f.machine = machine;
    EXPECT_FALSE(in->system.Enqueue(f)) << pad << " " << machine;
  }
}

// A held control passes the filter in the frame it goes down. An analogue one passes again 15
// frames later, here in frames 1, 16 and 31; the next would be 46, beyond the 40 frames run.
TEST(InputSystem, PressFilterRepeatsOnlyTheAnalogueControls) {
  auto in = make();
  in->poller.Pad(4).values[20] = 200;  // an axis half: repeats while held
  in->poller.Pad(4).values[3] = 255;   // a button: first frame only
  std::vector<int> axis, button;
  for (int frame = 1; frame <= 40; ++frame) {
    ASSERT_TRUE(in->Step());
    const PadRecord r = in->system.ReadPadPresses(4, 0);
    if (r.values[20]) axis.push_back(frame);
    if (r.values[3]) button.push_back(frame);
    // The filter passes a value whole or reads 0, so a repeat still carries the 200 of the held
    // axis.
    EXPECT_EQ(r.values[20] == 0 || r.values[20] == 200, true);
    in->system.EndFrame();
  }
  EXPECT_EQ(axis, (std::vector<int>{1, 16, 31}));
  EXPECT_EQ(button, (std::vector<int>{1}));
  EXPECT_EQ(in->system.GetLastActivePad(0), 4);
  // The device record's filter never repeats.
  EXPECT_EQ(in->system.GetDeviceRecord(4, 0).r.pad.values[20], 0);
}

// The control is held in frames 1 to 4 and reads 0 from frame 5. A release compares a frame with
// the one before it and reports 255 although the control itself is already 0. By frame 6 both
// sides of the comparison are 0, so nothing more is reported.
TEST(InputSystem, ReleasesReportInTheReleaseFrameOnly) {
  auto in = make();
  std::vector<int> released;
  for (int frame = 1; frame <= 10; ++frame) {
    in->poller.Pad(2).values[1] = frame <= 4 ? 255 : 0;
    ASSERT_TRUE(in->Step());
    if (in->system.ReadPadReleases(2, 0).values[1] == 255) released.push_back(frame);
    in->system.EndFrame();
  }
  EXPECT_EQ(released, (std::vector<int>{5}));
}

// The state combines this frame with the last: 2 is newly connected, 1 still connected, 3 newly
// gone, 0 still absent. The first frame gives 2 because a slot starts out absent.
TEST(InputSystem, ConnectionStatesFollowAPadThatComesAndGoes) {
  auto in = make();
  const bool plugged[] = {true, true, false, false, true, true};
  std::vector<int> states;
  for (bool p : plugged) {
    in->poller.Pad(5).connected = p ? 1 : 0;
    ASSERT_TRUE(in->Step());
    states.push_back(in->system.GetPadConnection(5, 0));
    in->system.EndFrame();
  }
  EXPECT_EQ(states, (std::vector<int>{2, 1, 3, 0, 2, 1}));
  EXPECT_EQ(in->system.GetLocalPadConnection(5), 1);
  // All ten slots are counted, the keyboard and mouse slots included, not just the eight pads.
  EXPECT_EQ(in->system.GetConnectedPadCount(0), 10);
  EXPECT_EQ(in->system.GetConnectedPadCount(1), 0);  // remote states change only through the receiver
}

TEST(InputSystem, KeysAndMouseButtonsReportWhenTheyGoDown) {
  auto in = make();
  in->poller.Keyboard().pressed[4] = 1;
  in->poller.Keyboard().chars[4] = 'e';
  in->poller.Mouse().left = 0x70;
  in->poller.Mouse().x = 123;
  ASSERT_TRUE(in->Step());
  int32_t character = 0;
  EXPECT_EQ(in->system.GetPressedControl(0, &character), 4);
  EXPECT_EQ(character, 'e');
  EXPECT_EQ(in->system.GetDeviceRecord(0, 0).kind, RECORD_KEYBOARD);
  EXPECT_EQ(in->system.GetDeviceRecord(0, 0).r.keyboard.pressed[4], 1);
  EXPECT_EQ(in->system.GetDeviceRecord(1, 0).r.mouse.left, 0x70);
  EXPECT_TRUE(in->system.IsAnyButtonDown());
  EXPECT_EQ(in->system.GetPressedControl(3), INPUT_KEYS);  // a pad
  in->system.EndFrame();
  // The script still holds the key and the button, so this frame has no new press. INPUT_KEYS, one
  // past the last key index, means that none was found. The pointer position is not filtered this
  // way and stays at 123.
  ASSERT_TRUE(in->Step());
  EXPECT_EQ(in->system.GetPressedControl(0), INPUT_KEYS);
  EXPECT_EQ(in->system.GetDeviceRecord(0, 0).r.keyboard.pressed[4], 0);
  EXPECT_EQ(in->system.GetDeviceRecord(1, 0).r.mouse.left, 0);
  EXPECT_EQ(in->system.GetDeviceRecord(1, 0).r.mouse.x, 123);
  in->system.EndFrame();
}

// Directions are excluded from the any-button test but still found by the search for a pressed
// control. INPUT_CONTROLS is that search's answer for no control, and also for a slot that is no
// pad.
TEST(InputSystem, AnyButtonAndFirstPressedControl) {
  auto in = make();
  in->poller.Pad(6).values[17] = 255;  // a direction: not a button
  ASSERT_TRUE(in->Step());
  EXPECT_FALSE(in->system.IsAnyButtonDown());
  EXPECT_EQ(in->system.FirstPressedControl(0, 6), 17);
  EXPECT_EQ(in->system.FirstPressedControl(0, 7), INPUT_CONTROLS);
  EXPECT_EQ(in->system.FirstPressedControl(0, 0), INPUT_CONTROLS);  // a keyboard
  in->system.EndFrame();
  in->poller.Pad(6).values[17] = 0;
  in->poller.Pad(9).values[12] = 255;
  ASSERT_TRUE(in->Step());
  EXPECT_TRUE(in->system.IsAnyButtonDown());
  in->system.EndFrame();
}

// A controller number is machine * 8 + (slot - 2), since slots 0 and 1 are the keyboard and mouse.
// Slot 3 becomes controller 1 and slot 5 controller 3.
TEST(InputSystem, ControllersAreNumberedOverThePadSlots) {
  auto in = make();
  StandInClearCommands();
  in->system.SetPadSide(3, 0, 0);
  in->system.SetPadSide(5, 0, 1);
  in->system.AssignControllers();
  ASSERT_EQ(StandInCommandCount(), 12);
  // Ten commands with the value 2, which is neither side, come before the assignments, so the two
  // sided pads appear at indices 10 and 11.
  for (int i = 0; i < 10; ++i) {
    const StandInCommand* c = StandInCommandAt(i);
    EXPECT_EQ(c->id, CMD_CONTROLLER_SELECT);
    int32_t payload[4];
    std::memcpy(payload, c->payload, sizeof payload);
    EXPECT_EQ(payload[0], i);
    EXPECT_EQ(payload[1], 2);
  }
  int32_t a[4], b[4];
  std::memcpy(a, StandInCommandAt(10)->payload, sizeof a);
  std::memcpy(b, StandInCommandAt(11)->payload, sizeof b);
  EXPECT_EQ(a[0], 1);
  EXPECT_EQ(a[1], 0);
  EXPECT_EQ(b[0], 3);
  EXPECT_EQ(b[1], 1);
  EXPECT_EQ(in->system.ControllerOf(3, 0), 1);
  EXPECT_EQ(in->system.FindPadOfController(3).pad, 5);
  EXPECT_EQ(in->system.GetMachineSide(0), 2);  // mixed
  EXPECT_TRUE(in->system.IsSideInUse(1));

  // Each tick the sided pads' frames become their controllers' commands.
  StandInClearCommands();
  in->poller.Pad(3).values[21] = 255;
  in->poller.Pad(3).values[0] = 255;
  ASSERT_TRUE(in->Step());
  in->system.SendControllerInputs();
  ASSERT_EQ(StandInCommandCount(), 2);
  const StandInCommand* c = StandInCommandAt(0);
  EXPECT_EQ(c->id, 1);
  EXPECT_EQ(c->size, AICMD_INPUTSIZE);
  // The new input is the controller's next frame, the second half of the command here.
  const int next = 48 * (1 - CONTROLLER_get(1)->currentFrame);
  // A command holds two 48-byte frames: currentFrame 0 puts the new one at byte 48, currentFrame 1
  // at byte 0. Within it the stick is at byte 0, the first button flag at 12 and the last value at
  // 46.
  int16_t axis = 0, fire = 0, constant = 0;
  std::memcpy(&axis, c->payload + next, 2);
  std::memcpy(&fire, c->payload + next + 12, 2);
  std::memcpy(&constant, c->payload + next + 46, 2);
  EXPECT_EQ(axis, 127);
  EXPECT_EQ(fire, 1);
  EXPECT_EQ(constant, 4);
  EXPECT_EQ(StandInCommandAt(1)->id, 3);
  // The command is built in the input system's own buffer: the match's controller record is only read.
  for (const auto& frame : CONTROLLER_get(1)->frames)
    for (int16_t value : frame) EXPECT_EQ(value, 0);
  in->system.EndFrame();
}

// Four machines with eight pads each ask for 32 numbers, but only 25 exist. Slot 2 of machine 3
// gets 3 * 8 + 0 = 24, the last one; slot 3 would be 25 and gets -1, so it must send no command.
TEST(InputSystem, ControllerNumbersPastTheLastControllerAreNotAssigned) {
  auto in = make();
  StandInClearCommands();
  for (int machine = 0; machine < INPUT_MACHINES; ++machine)
    for (int pad = 2; pad < INPUT_SLOTS; ++pad) in->system.SetPadSide(pad, machine, machine & 1);
  in->system.AssignControllers();
  EXPECT_EQ(StandInCommandCount(), 10 + AICMD_CONTROLLERS);
  EXPECT_EQ(in->system.ControllerOf(2, 3), 24);
  EXPECT_EQ(in->system.ControllerOf(3, 3), -1);
  ASSERT_TRUE(in->Step());
  StandInClearCommands();
  in->system.SendControllerInputs();
  for (int i = 0; i < StandInCommandCount(); ++i) EXPECT_LT(StandInCommandAt(i)->id, AICMD_CONTROLLERS);
  in->system.EndFrame();
}

TEST(InputSystem, ConvertPadToController) {
  PadRecord pad = {};
  pad.values[21] = 255;
  pad.values[22] = 128;
  pad.values[16] = 1;
  pad.values[19] = 9;
  pad.values[15] = 1;
  ControllerInput in;
  ConvertPadToController(pad, 600, &in);
  EXPECT_EQ(in.stick[0], 127);
  EXPECT_EQ(in.stick[1], -63);  // 128 * 127 / 255
  EXPECT_EQ(in.buttons[9], 1);  // control 15 is the tenth flag
  // The bytes that travel: the match reads them as 24 values by position.
  uint8_t block[48];
  std::memcpy(block, &in, sizeof block);
  int16_t v[24];
  std::memcpy(v, block, sizeof v);
  EXPECT_EQ(block[8], 255);
  EXPECT_EQ(block[9], 0);
  EXPECT_EQ(v[5], -1);                 // direction value at byte 10
  EXPECT_EQ(v[6 + 9], 1);
  EXPECT_EQ(v[22], 600 - 1024);        // ten bits, sign-extended above 512
  EXPECT_EQ(v[23], 4);
  // Only the low ten bits count: 1536 leaves 512. That is not above 512, so it stays positive,
  // while 600 wrapped to -424.
  ConvertPadToController(pad, 512 + 1024, &in);
  EXPECT_EQ(in.cameraYaw, 512);
}

// Thirty positions disagree with machine 0 in the first frame, yet the frame counts as one report.
TEST(InputSystem, DisagreeingCheckWordsAreReportedOnce) {
  auto in = make();
  StandInNetSession session(1);
  session.Join(0, true);
  session.Join(1, false);
  StandInNetSession_SetActive(&session);
  session.MakeCurrent(0);
  LogicalInput f;
  for (int position = 0; position < INPUT_POSITIONS; ++position) {
    f.Clear();
    f.kind = RECORD_PAD;
    f.pad = position % 10;
    f.machine = position / 10;
    f.frameNumber = 7;
    f.checkWord = position < 10 ? 100 : 200;  // machine 0 against the rest
    ASSERT_TRUE(in->system.Enqueue(f));
  }
  // A second frame that agrees, and whose frame number is far in the past.
  for (int position = 0; position < INPUT_POSITIONS; ++position) {
    f.Clear();
    f.kind = RECORD_PAD;
    f.pad = position % 10;
    f.machine = position / 10;
    // Position 39 lags by 101 frames, 8 against -93. The check words agree, so this must not add a
    // report.
    f.frameNumber = position == 39 ? -93 : 8;
    f.checkWord = 5;
    ASSERT_TRUE(in->system.Enqueue(f));
  }
  ASSERT_EQ(in->system.GetBufferedFrames(), 2);
  in->system.Update();
  EXPECT_EQ(in->system.DesyncChecks(), 1);
  EXPECT_EQ(session.Get(0)->desyncs, 1);
  in->system.EndFrame();
  in->system.Update();
  EXPECT_EQ(in->system.DesyncChecks(), 1);
  in->system.EndFrame();
  // The session is a local object, so the active pointer is cleared before it goes out of scope.
  StandInNetSession_SetActive(nullptr);
}

// The death test matches both the text on stderr and the exit code, so the hook prints, flushes
// and exits itself.
[[noreturn]] void fatalToStderr(const char* message) {
  std::fputs(message, stderr);
  std::fflush(stderr);
  std::exit(SYS_ERROR_EXITCODE);
}

TEST(InputSystemDeathTest, BeginFrameWithoutInputIsAProgrammingError) {
  // The threadsafe style runs the statement in a re-executed child process. The hook is set inside
  // that statement, which keeps it out of the parent and the other cases.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        SYS_setfatalhook(fatalToStderr);
        auto in = make();
        in->system.BeginFrame();
      },
      ::testing::ExitedWithCode(SYS_ERROR_EXITCODE), "No input available at BeginFrame");
}

TEST(InputSystem, ResetEmptiesEverything) {
  auto in = make();
  in->system.Poll();
  in->system.Poll();
  EXPECT_EQ(in->system.GetBufferedFrames(), 2);
  in->system.Reset();
  EXPECT_FALSE(in->system.IsInputAvailable());
  EXPECT_EQ(in->system.GetBufferedFrames(), 0);
  EXPECT_EQ(in->system.GetDeviceRecord(3, 0).kind, RECORD_NONE);
  in->system.Poll();
  // Position 13 is pad 3 of machine 1. Emptying this one queue brings the buffered depth to 0
  // although its neighbour still holds a frame.
  in->system.DropQueue(13);
  EXPECT_EQ(in->system.GetQueueCount(13), 0);
  EXPECT_EQ(in->system.GetQueueCount(12), 1);
  EXPECT_EQ(in->system.GetBufferedFrames(), 0);
}

}  // namespace
