// Double of the match camera, which the input system and the task loop call. The tests that run the
// real match engine link it too.
#include "shell/input/tests/doubles/standins.h"


namespace {

const float* g_cameraView = nullptr;

}  // namespace

const float* CAMERA_getView() { return g_cameraView; }

void StandInSetCameraView(const float* view) { g_cameraView = view; }
