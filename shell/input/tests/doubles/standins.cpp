#include "shell/input/tests/doubles/standins.h"

#include <cstring>

namespace {
TASKS_StandIns g_state;
}

void TASKS_installMainLoopDouble();

TASKS_StandIns& TASKS_standIns() { return g_state; }

void TASKS_resetStandIns() {
  std::memset(static_cast<void*>(&g_state), 0, sizeof(g_state));
  g_state.nisMatchRestored = true;
  g_state.nisSpeed = 1.0f;
  g_state.flowTimeScale = 0x10000;
  g_state.outputDevices = 1;
  g_state.tacticsEnabled = -1;
  g_state.cameraScheme = -1;
  g_state.cameraSituation = -1;
  g_state.lastAudioFlag = -1;
  // The match event bus in use (the double's or the engine's) starts empty; that clear is not counted.
  MATCHEVENT_clearAll();
  g_state.eventBusClears = 0;
  TASKS_installMainLoopDouble();
}

namespace {
struct Init {
  Init() { TASKS_resetStandIns(); }
} g_init;
}  // namespace
