// Doubles of the match controllers and the match camera that the input system calls.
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

const float* CAMERA_getView() { return g_cameraView; }

void StandInSetCameraView(const float* view) { g_cameraView = view; }
