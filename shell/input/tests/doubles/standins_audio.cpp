// Double of the game audio.
#include "shell/input/tests/doubles/standins.h"

#include <cstdint>

#include "audio/game/links.h"


namespace Audio {
bool Service(int flag) {
  ++TASKS_standIns().audioServices;
  TASKS_standIns().lastAudioFlag = flag;
  return false;
}
void ServiceLoading() {}
void OnFocusLost() { ++TASKS_standIns().audioPauses; }
void OnFocusGained() { ++TASKS_standIns().audioResumes; }
void ResetState() { ++TASKS_standIns().audioResets; }
}  // namespace Audio

int AUDIO_outputDeviceCount() { return TASKS_standIns().outputDevices; }
void AiAUDIO_init() { ++TASKS_standIns().matchAudioInits; }
void AiAUDIO_setseed(int32_t seed) { TASKS_standIns().commentarySeed = seed; }
// The boot's answers for the commentary are not asked for here.
void AUDIO_setLinks(const AudioLinks*) {}
