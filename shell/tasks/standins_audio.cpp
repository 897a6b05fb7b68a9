// Stand-in of the game audio, until it exists.
#include "shell/tasks/standins.h"

#define STANDIN __attribute__((weak))

namespace Audio {
STANDIN void Service(int flag) {
  ++TASKS_standIns().audioServices;
  TASKS_standIns().lastAudioFlag = flag;
}
STANDIN void PauseAll() { ++TASKS_standIns().audioPauses; }
STANDIN void ResumeAll() { ++TASKS_standIns().audioResumes; }
}  // namespace Audio

STANDIN int AUDIO_outputDeviceCount() { return TASKS_standIns().outputDevices; }
