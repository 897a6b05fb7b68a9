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
};

// Copies the links; null returns to the neutral answers.
void STADIUM_setLinks(const StadiumLinks* links);
const StadiumLinks& STADIUM_links();
