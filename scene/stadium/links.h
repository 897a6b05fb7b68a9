// What the stadium's render modules ask of the presentation above the scene (the replay manager),
// installed by the boot. Until something is installed every answer is neutral: the replay position 0
// and no recorded net state. Whether a replay or a cut-scene plays and the camera's situation come from
// the match assets' links (scene/match/assets_links.h).
#pragma once

#include <cstdint>

struct StadiumLinks {
  // The replay's playback position in match ticks (read while a replay plays).
  float (*replayPosition)() = nullptr;
  // The goal net's 32-byte state of the replay sample at the playback position; false when there is none.
  bool (*replayNetState)(uint8_t out[32]) = nullptr;
  // The camera's scheme (9 the debug free camera), the camera value the match flow stored last (0 none),
  // a controller slot's pad side (0 none, 1 or 3 side 0, 2 side 1) and the free-kick code's phase word
  // (non-zero while a free-kick phase runs).
  int32_t (*cameraScheme)() = nullptr;
  int32_t (*lastCameraMode)() = nullptr;
  int32_t (*padSide)(int32_t slot) = nullptr;
  int32_t (*freeKickPhase)() = nullptr;
  // The user-interface runtime's generator, which the grass blades draw from (the platform generator
  // MATH_rand until it is installed).
  uint32_t (*uiRandom)() = nullptr;
};

// Copies the links; null returns to the neutral answers.
void STADIUM_setLinks(const StadiumLinks* links);
const StadiumLinks& STADIUM_links();
