// The managers the audio life cycle already calls but that are not built yet: the speech manager, the
// crowd's chants and excitement, and the commentary director. They answer as a silent commentator and a
// calm crowd would: nothing spoken, nothing sung, a middling excitement that keeps the crowd beds at a
// steady murmur.
#include "audio/game/audio_system.h"
#include "audio/game/interface.h"

namespace Audio {

void SpeechStart() {}
void SpeechLoadMatch() {}
void SpeechReset() {}
void SpeechEndMatch() {}
void SpeechUpdate() {}
void SpeechPause() {}
void SpeechStopAndFlush() {}
void SpeechShutdown() {}
void SetSpeechVolume(int32_t) {}
void SetSpeechBaseVolume(int32_t) {}
void ExcitementStart() {}
void ExcitementReset() {}
void ExcitementUpdate() {}
float GetExcitementLevel() { return 0.5f; }
int32_t ScaleExcitement(int32_t low, int32_t high) {
  return low + int32_t(float(high - low) * GetExcitementLevel() + 0.5f);
}
bool FinalWhistleSaid() { return false; }
int32_t ShootoutEndState() { return 0; }

}  // namespace Audio

namespace Chants {
void Start() {}
void SetUpMatch(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}
void Reset() {}
void Update(int) {}
void Pause() {}
void Resume() {}
void PauseStreams() {}
void EndMatch() {}
void Shutdown() {}
void SetVolume(int32_t, int32_t) {}
void CrowdReaction() {}
}  // namespace Chants

void AiAUDIO_createpools() {}
void AiAUDIO_freepools() {}
void AiAUDIO_registerevents() {}
void AiAUDIO_registerplayevents() {}
void AiAUDIO_init() {}
