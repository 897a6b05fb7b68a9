// The cache of the people's light blocks.
#include <cstring>

#include "scene/graph/lighting.h"
#include "scene/graph/models.h"
#include "scene/players/player_state.h"

namespace {

// Fills the block with ten four-float vectors, or with zeros when the lighting gives none, so the
// block is never left unset.
void compute(const float position[3], float block[40]) {
  const Vec3 at = {position[0], position[1], position[2]};
  const float(*vectors)[4] = LIGHTING_computeAt(at, true);
  if (vectors) std::memcpy(block, vectors, 40 * sizeof(float));
  else std::memset(block, 0, 40 * sizeof(float));
  ++g_rmPlayer.lightCache.computed;
}

}  // namespace

// A computed block serves two calls for an instance: the first computes and marks it, the second
// reuses it and clears the mark, the third computes again.
void RMPlayer_setCachedLight(SGSM::ModelInstance* instance, const float position[3], float intensity) {
  if (!instance || !position) return;
  RMPlayerLightCache& c = g_rmPlayer.lightCache;
  const int32_t scheme = RMPlayer_cameraScheme(), situation = RMPlayer_cameraSituation();
  // A block from another camera scheme or situation must not be reused, so the marks are dropped
  // but the instances keep their entries.
  if (scheme != c.scheme || situation != c.situation) {
    for (RMPlayerLightCache::Entry& e : c.entries) e.valid = false;
    c.scheme = scheme;
    c.situation = situation;
  }
  RMPlayerLightCache::Entry* entry = nullptr;
  for (int32_t i = 0; i < c.count; ++i)
    if (c.entries[i].instance == instance) entry = &c.entries[i];
  if (!entry && c.count < RMPLAYER_PEOPLE) {
    entry = &c.entries[c.count++];
    entry->instance = instance;
    entry->valid = false;
  }
  // With the table full, the light is computed on every call.
  if (!entry) {
    float block[40];
    compute(position, block);
    SGR_setInstanceIrradiance(instance, block, intensity, 0);
    return;
  }
  if (entry->valid) {
    entry->valid = false;
  } else {
    compute(position, entry->block);
    entry->valid = true;
  }
  SGR_setInstanceIrradiance(instance, entry->block, intensity, 0);
}
