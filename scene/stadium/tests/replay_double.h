// A replay as the stadium's modules see it through the match assets' and the stadium's links: whether it
// plays, its position and the net state of its sample, set by a test.
#pragma once

#include <cstdint>
#include <cstring>

#include "scene/match/assets_links.h"
#include "scene/stadium/links.h"

struct ReplayDouble {
  static inline bool playing = false;
  static inline float position = 0.0f;
  static inline uint8_t netState[32] = {};

  static void Install() {
    playing = false;
    position = 0.0f;
    std::memset(netState, 0, sizeof netState);
    MatchAssetsLinks assets;
    assets.replayPlaying = [] { return playing; };
    MATCHASSETS_setLinks(&assets);
    StadiumLinks links;
    links.replayPosition = [] { return position; };
    links.replayNetState = [](uint8_t out[32]) {
      std::memcpy(out, netState, 32);
      return true;
    };
    STADIUM_setLinks(&links);
  }
  static void Remove() {
    MATCHASSETS_setLinks(nullptr);
    STADIUM_setLinks(nullptr);
  }
};
