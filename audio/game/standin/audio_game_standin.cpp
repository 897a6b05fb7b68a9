// Stand-in of the game audio until it exists: silence.
#include "audio/game/interface.h"

namespace Audio {
void Init() {}
void InitDeferred() {}
void Shutdown() {}
void PrepareCrowd() {}
void EnterMatch() {}
void LeaveMatch() {}
void ResetState() {}
void StopMusic() {}
void Service(int) {}
void PauseAll() {}
void ResumeAll() {}
}  // namespace Audio

void AiAUDIO_init() {}
