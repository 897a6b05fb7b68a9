// Doubles of the game audio's video calls and of the scene's 2-D fills, which the players' tests read.
#include "video/players/tests/doubles.h"

#include "audio/game/interface.h"
#include "scene/interface.h"

PlayerCalls& playerCalls() {
  static PlayerCalls calls;
  return calls;
}

namespace {
uint32_t recordingClock() { return uint32_t(playerCalls().audioServices * 1000 / 60); }
}  // namespace

namespace Audio {
Clock RecordingClock() { return playerCalls().recording ? recordingClock : nullptr; }
void PauseForVideo() { ++playerCalls().audioPauses; }
void ResumeAfterVideo() { ++playerCalls().audioResumes; }
void ResetState() { ++playerCalls().audioResets; }
bool Service(int frontEnd) {
  if (frontEnd == 0) ++playerCalls().audioServices;
  return false;
}
}  // namespace Audio

void SGR_begin2D() { ++playerCalls().begin2D; }
void SGR_end2D() { ++playerCalls().end2D; }
void SGR_fillRect(float x, float y, float width, float height, uint32_t colour) {
  playerCalls().fills.push_back({x, y, width, height, colour});
}
