// What the player render set-up asks of the layers above the scene (the front end, the network session,
// the camera's scheme, the replay manager), installed by the boot. Until something is installed every
// answer is neutral: no front end, no online game, camera scheme 3, no highlight, and the replay's pose
// blend value goes nowhere. The camera's situation, a playing replay and a playing cut-scene come from
// the match assets' links (scene/match/assets_links.h).
#pragma once

#include <cstdint>

struct RMPlayerLinks {
  bool (*frontEndRunning)() = nullptr;
  bool (*onlineConnected)() = nullptr;
  int32_t (*cameraScheme)() = nullptr;
  bool (*highlightPlaying)() = nullptr;
  // The replay manager's per-frame pose blend value (0.02 while play is live, else 0).
  void (*setPoseBlendValue)(float value) = nullptr;
};

// Copies the links; null returns to the neutral answers.
void RMPlayer_setLinks(const RMPlayerLinks* links);
