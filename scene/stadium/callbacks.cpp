// The stadium's render callbacks by their names in the scene binding table, for the render manager's
// resolver.
#include <cstring>

#include "scene/match/frame_calls.h"
#include "scene/stadium/net.h"
#include "scene/stadium/rain.h"

namespace {

struct NamedCallback {
  const char* name;
  StadiumSceneCallback callback;
};

const NamedCallback kCallbacks[] = {
    // The goal net and the rain.
    {"RMNet_init", RMNet_init},
    {"RMNet_update", RMNet_update},
    {"RMNet_release", RMNet_release},
    {"RMNet_applyAlphaTest", RMNet_applyAlphaTest},
    {"RMRain_bind", RMRain_bind},
    {"RMRain_update", RMRain_update},
    {"RMRain_release", RMRain_release},
    // The stadium, its effects and the grass.
    {nullptr, nullptr},
};

}  // namespace

StadiumSceneCallback STADIUM_findSceneCallback(const char* name) {
  if (!name) return nullptr;
  for (const NamedCallback& c : kCallbacks)
    if (c.name && std::strcmp(c.name, name) == 0) return c.callback;
  return nullptr;
}
