// Stand-in of the game audio, until it exists.
#include "shell/tasks/standins.h"

// Audio requests are tallied in the shared TASKS_standIns record without playing any sound, while
// the output device count is read back from it, so a caller can set it beforehand.
#define STANDIN __attribute__((weak))

namespace Audio {
STANDIN void Service(int flag) {
  ++TASKS_standIns().audioServices;
  TASKS_standIns().lastAudioFlag = flag;
}
STANDIN void PauseAll() { ++TASKS_standIns().audioPauses; }
STANDIN void ResumeAll() { ++TASKS_standIns().audioResumes; }
STANDIN void ResetState() { ++TASKS_standIns().audioResets; }
}  // namespace Audio

STANDIN int AUDIO_outputDeviceCount() { return TASKS_standIns().outputDevices; }
STANDIN void AiAUDIO_init() { ++TASKS_standIns().matchAudioInits; }
