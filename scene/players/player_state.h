// The player render set-up's own state, shared by its files (and read by its tests and benchmark).
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"
#include "scene/players/player_render.h"

namespace SGSM {
struct PartModel;
}

// A part of a person's instance and the LOD entry it draws at.
struct RMPlayerPart {
  SGSM::PartModel* part;
  int32_t group;
  int32_t entry;
};

struct RMPlayerPerson {
  SGSM::ModelInstance* instance = nullptr;
  int32_t bodyLod[4] = {-1, -1, -1, -1};
  int32_t headLod[3] = {-1, -1, -1};
  float screen[4] = {};
  bool active = false;
  bool animated = false;
  bool posed = false;  // the bone block holds a pose of this person
  bool feetValid = false;
  float feet[2][3] = {};
  RMPlayerPart parts[47] = {};
  int32_t partCount = 0;
};

// The cache of the people's light blocks: a valid entry is given once and then computed again, so a
// person's block is recomputed on every second draw.
struct RMPlayerLightCache {
  struct Entry {
    SGSM::ModelInstance* instance;
    float block[40];
    bool valid;
  };
  Entry entries[RMPLAYER_PEOPLE] = {};
  int32_t count = 0;
  int32_t scheme = -1, situation = -1;
  // Blocks computed since the last Clear (for tests and the benchmark).
  int32_t computed = 0;
  void Clear() {
    for (Entry& e : entries) e = Entry{};
    count = 0;
    scheme = situation = -1;
  }
};

struct RMPlayerState {
  RMPlayerPerson people[RMPLAYER_PEOPLE];
  float savedPlayer[8] = {};
  float savedPairs[5][2] = {};
  uint32_t savedMask = 0;
  bool closeUp = false;
  float halfWidth = 320.0f, halfHeight = 240.0f;
  Mat44 viewProjection = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  float ballScreen[4] = {};
  float focusRadius = 200.0f, marginX = 64.0f, marginY = 48.0f;
  float slowThreshold = 3.0f;
  RMPlayerCounters counters = {};
  bool online = false;
  bool animationLimit = true;
  int32_t renderMode = 0;
  RMPlayerLightCache lightCache;
};

extern RMPlayerState g_rmPlayer;

// The 18 LOD floats of the render data.
float* RMPlayer_lodValues();
bool RMPlayer_frontEnd();
int32_t RMPlayer_cameraScheme();
int32_t RMPlayer_cameraSituation();
