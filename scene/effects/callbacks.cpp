// The effects' scene callbacks by their names in the scene binding table, for the render manager's
// resolver: each adapts the scene's (instance, argument) to the module's own call.
#include <cstring>

#include "scene/effects/beach_balls.h"
#include "scene/effects/effects.h"
#include "scene/effects/giant_flag.h"
#include "scene/effects/small_flags.h"
#include "scene/graph/models.h"
#include "scene/graph/texture_pool.h"

namespace {

using SGSM::ModelInstance;

ModelInstance* instanceOf(void* instance) { return static_cast<ModelInstance*>(instance); }

// The effects object's texture pages are its atlases, each serving the atlas groups the effects look its
// key up in: one sheet per key, found by the page's code whatever order the pages arrived in. The confetti
// and streamer sheets serve the stands of both teams (groups 2 and 3), tinted by the team as they draw.
struct AtlasPlace {
  uint32_t key;
  int32_t group;
};
constexpr AtlasPlace kAtlasPlaces[] = {
    {EFFECTS_code("blns"), 0}, {EFFECTS_code("lbcf"), 1}, {EFFECTS_code("conf"), 2}, {EFFECTS_code("strm"), 2},
    {EFFECTS_code("conf"), 3}, {EFFECTS_code("strm"), 3}, {EFFECTS_code("fwks"), 4}, {EFFECTS_code("lght"), 5},
};

void sceneLoad(void* instance, void*) {
  EffectsSceneObject objects[EFFECTS_ATLAS_GROUPS][EFFECTS_ATLASES_PER_GROUP];
  EffectsSceneContext context;
  context.groupCount = EFFECTS_ATLAS_GROUPS;
  for (int32_t g = 0; g < EFFECTS_ATLAS_GROUPS; ++g) context.groups[g] = objects[g];
  for (const AtlasPlace& place : kAtlasPlaces) {
    const SGSM::TexturePage* page = SGSM_findPageWithTexture(instanceOf(instance), place.key);
    int32_t& count = context.objectCounts[place.group];
    if (page != nullptr && page->image != nullptr && count < EFFECTS_ATLASES_PER_GROUP)
      objects[place.group][count++] = {place.key, page->image};
  }
  EFFECTS_sceneLoad(context);
}

void beachBallLoad(void* instance, void*) {
  SGSM::TexturePage* page = SGSM_getInstancePage(instanceOf(instance), 0);
  BEACHBALL_sceneLoad(page ? page->image : nullptr, page ? page->texture : nullptr);
}

struct NamedCallback {
  const char* name;
  EffectsSceneCallback callback;
};

const NamedCallback kCallbacks[] = {
    {"EFFECTS_sceneLoad", sceneLoad},
    {"EFFECTS_sceneUnload", [](void*, void*) { EFFECTS_sceneUnload(); }},
    {"EFFECTS_updateAndDrawFirst", [](void*, void*) { EFFECTS_updateAndDrawFirst(); }},
    {"EFFECTS_drawSecond", [](void*, void*) { EFFECTS_drawSecond(); }},
    {"GiantFlag_init", [](void* instance, void*) { GiantFlag_init(instanceOf(instance)); }},
    {"GiantFlag_release", [](void*, void*) { GiantFlag_release(); }},
    {"GiantFlag_update", [](void*, void*) { GiantFlag_update(); }},
    {"BEACHBALL_sceneLoad", beachBallLoad},
    {"BEACHBALL_sceneUnload", [](void*, void*) { BEACHBALL_sceneUnload(); }},
    {"BEACHBALL_update", [](void* instance, void*) { BEACHBALL_update(instanceOf(instance)); }},
    {"SmallFlags_initInstance",
     [](void* instance, void* record) {
       SmallFlags_initInstance(instanceOf(instance), static_cast<SmallFlagRecord*>(record));
     }},
    {"SmallFlags_drawInstance",
     [](void* instance, void* record) {
       SmallFlags_drawInstance(instanceOf(instance), static_cast<SmallFlagRecord*>(record));
     }},
};

}  // namespace

EffectsSceneCallback EFFECTS_findSceneCallback(const char* name) {
  if (name == nullptr) return nullptr;
  for (const NamedCallback& c : kCallbacks)
    if (std::strcmp(c.name, name) == 0) return c.callback;
  return nullptr;
}
