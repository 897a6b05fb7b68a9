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

// The effects object's texture pages are the atlas groups, in page order: page i is group i, holding one
// atlas under the page's code.
void sceneLoad(void* instance, void*) {
  EffectsSceneContext context;
  EffectsSceneObject objects[EFFECTS_ATLAS_GROUPS];
  for (int32_t g = 0; g < EFFECTS_ATLAS_GROUPS; ++g) {
    SGSM::TexturePage* page = SGSM_getInstancePage(instanceOf(instance), g);
    if (page == nullptr) break;
    objects[g] = {page->code, page->image};
    context.groups[g] = &objects[g];
    context.objectCounts[g] = page->image != nullptr ? 1 : 0;
    context.groupCount = g + 1;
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
