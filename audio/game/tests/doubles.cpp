// Doubles of what the game audio asks of the presentation and the scene: a camera view the tests can
// set (none by default) and the weather and lighting of the match.
#include "audio/game/tests/audio_fixture.h"
#include "presentation/interface.h"
#include "scene/interface.h"

namespace audiotest {
Scene& scene() {
  static Scene s;
  return s;
}
}  // namespace audiotest

const float* CAMERA_getView() { return audiotest::scene().hasCamera ? audiotest::scene().view : nullptr; }
int MATCHASSETS_getLightingSet() { return audiotest::scene().lightingSet; }
bool MATCHASSETS_hasRetractableRoof() { return audiotest::scene().roof; }
bool MATCHASSETS_isRainVisible() { return audiotest::scene().raining; }
int32_t REPLAY_getNumHighlights() { return 0; }
float PRES_getCrowdMood() { return audiotest::scene().crowdMood; }
