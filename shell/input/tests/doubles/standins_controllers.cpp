// Doubles of what is still stood in of the match engine (the controllers' records, the restart and
// the team sheets) and of the match camera, which the input system and the task loop call. The
// tests that run the real match engine link these too.
#include "shell/input/tests/doubles/standins.h"


namespace {

uint8_t g_controllers[AICMD_CONTROLLERS][CONTROLLER_RECORD_BYTES];
const float* g_cameraView = nullptr;

}  // namespace

// The stand-in controller keeps its input block at the start of its command block, so the command a
// tick sends carries the converted input.
uint8_t* CONTROLLER_get(int number) {
  return number >= 0 && number < AICMD_CONTROLLERS ? g_controllers[number] : nullptr;
}
uint8_t* CONTROLLER_getInputBlock(int number) {
  return number >= 0 && number < AICMD_CONTROLLERS ? g_controllers[number] + 8 : nullptr;
}

void MATCH_restartTeams() { ++TASKS_standIns().restarts; }
TeamSheet* TEAMSHEET_get(int) { return nullptr; }
void TEAMSHEET_reset(TeamSheet*) { ++TASKS_standIns().teamSheetResets; }

const float* CAMERA_getView() { return g_cameraView; }

void StandInSetCameraView(const float* view) { g_cameraView = view; }
