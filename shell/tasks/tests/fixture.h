// Shared set-up of the task tests: the global tunables over a static block, an injected clock that
// moves only when a test moves it, and every stand-in and global back to its start state.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "host/os/clock.h"
#include "platform/file/filesys.h"
#include "shell/tasks/display.h"
#include "shell/tasks/gametask.h"
#include "shell/tasks/matchframe.h"
#include "shell/input/tests/doubles/standins.h"
#include "foundation/system/debugstats.h"
#include "shell/tasks/task_input.h"
#include "foundation/tunables/mirelin.h"
#include "testkit/temp_folder.h"

namespace taskstest {

// Starts at one second and is not put back between tests, so tests should rely on time elapsed,
// not on absolute values.
inline uint64_t& clockNs() {
  static uint64_t ns = 1000000000ull;
  return ns;
}
inline uint64_t fakeClock() { return clockNs(); }
// Widened before multiplying, as a 32-bit product would overflow from 4295 ms on.
inline void advanceMs(uint32_t ms) { clockNs() += static_cast<uint64_t>(ms) * 1000000ull; }

// One instance serves the whole program; SetUp clears its counters, so counts such as polls start
// afresh in each test.
inline StandInTaskInput& standInInput() {
  static StandInTaskInput input;
  return input;
}

// Derived fixtures call this SetUp before their own and this TearDown after it.
class TasksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Static because the tunables are initialised once, by the first test to run, and go on living
    // in this memory for later ones.
    alignas(16) static unsigned char block[256 * 1024];
    Mirelin& m = Mirelin::Instance();
    if (!m.IsInitialised()) {
      ASSERT_TRUE(m.InitInPlace(512, block, sizeof(block), nullptr, 0, nullptr));
    }
    for (const char* key : kKeys) m.Remove(key);
    host::set_clock_source(fakeClock);
    TASKS_resetStandIns();
    AUTOEXIT_init(false, 0, 0, 0);
    standInInput().Reset();
    TASKS_setInput(&standInInput());
    SHELL_setFocusLost(false);
    SHELL_setFocusHooks(nullptr, nullptr);
    SHELL_setMachine(0, 0);
    GAME_resetEventCounters();
    BE_resetMatchFrame();
    BE_setTickListener(nullptr);
  }
  // Detaches the injected input, hooks and clock, so none of them stays installed after the test.
  void TearDown() override {
    TASKS_setInput(nullptr);
    SHELL_setFocusHooks(nullptr, nullptr);
    host::set_clock_source(nullptr);
  }

  // Only these tunables are cleared before a test. One that sets any other key has to remove it
  // itself, or later tests will see it.
  static constexpr const char* kKeys[] = {
      "DISABLE_FE_UPDATE_AT_50", "VIDEO_MODE", "ONLINE/RUN_60_FPS_FE", "RENDER_RATE_MODE", "IS_MODEM_GAME",
      "RENDER_QUALITY", "RESOLUTION", "OPTIONS/RESOLUTION", "OPTIONS/DEFAULTRESOLUTION", "OPTIONS/QUALITY",
      "VSYNC_MODE", "NOLOSSFOCUS", "OPTIONS/CAMERA", "OPTIONS/RADAR", "PLAYING_SAVED_HIGHLIGHTS", "GAME_SPEED",
      "OPTIONS/GAME_SPEED", "IS_DISCONNECTED", "SPECIAL_BELGIUM_KITS", "SUPER_SOAK", "SUPER_SOAK_NIL_NIL",
      "SUPER_SOAK_USER", "RANDOM_INGAME_INPUT", "WINDOWED", "AUDIO", "RMCONFIG_DATA/PLAYERSHADOW_ENABLED"};
};

}  // namespace taskstest
