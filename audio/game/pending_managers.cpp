// The managers the audio life cycle already calls but that are not built yet: the crowd's chants and
// excitement. They answer as a calm crowd would: nothing
// sung, a middling excitement that keeps the crowd beds at a steady murmur.
#include "audio/game/audio_system.h"
#include "audio/game/interface.h"

namespace Audio {

void ExcitementStart() {}
void ExcitementReset() {}
void ExcitementUpdate() {}
float GetExcitementLevel() { return 0.5f; }
int32_t ScaleExcitement(int32_t low, int32_t high) {
  return low + int32_t(float(high - low) * GetExcitementLevel() + 0.5f);
}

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
void FadeForAction(int) {}
}  // namespace Chants

