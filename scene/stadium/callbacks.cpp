// The stadium's render callbacks by their names in the scene binding table, for the render manager's
// resolver.
#include <cstring>

#include "scene/match/frame_calls.h"
#include "scene/stadium/grass.h"
#include "scene/stadium/net.h"
#include "scene/stadium/rain.h"
#include "scene/stadium/scene_fx.h"
#include "scene/stadium/stadium.h"

namespace {

// One row of the lookup table: the exact text a callback is asked for by, and the function handed
// back for it.
struct NamedCallback {
  const char* name;
  StadiumSceneCallback callback;
};

// Names are unique, so row order does not affect a lookup; a new callback can be found only once
// it has a row here.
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
    {"STADIUM_initHook", STADIUM_initHook},
    {"STADIUM_update", STADIUM_update},
    {"STADIUM_initPitchDetail", STADIUM_initPitchDetail},
    {"STADIUM_hideInstance", STADIUM_hideInstance},
    {"CORNERFLAGS_init", CORNERFLAGS_init},
    {"CORNERFLAGS_update", CORNERFLAGS_update},
    {"SceneFx_applyShading", SceneFx_applyShading},
    {"SceneFx_drawPasses", SceneFx_drawPasses},
    {"SceneFx_drawGradient", SceneFx_drawGradient},
    {"SceneFx_applyFog", SceneFx_applyFog},
    {"SceneFx_reapplyFog", SceneFx_reapplyFog},
    {"RMGrass_init", RMGrass_init},
    {"RMGrass_update", RMGrass_update},
    {"RMGrass_release", RMGrass_release},
    {nullptr, nullptr},
};

}  // namespace

// Gives the address of the handle slot, not the handle in it: "board_variable_2" yields
// &BOARDS_handles()[2]. A null or unknown name yields null.
void* STADIUM_findSceneVariable(const char* name) {
  // A name's position is its handle index, so reordering these would bind boards to the wrong
  // slots.
  static const char* const kBoards[4] = {"board_variable_0", "board_variable_1", "board_variable_2", "board_variable_3"};
  if (!name) return nullptr;
  for (int i = 0; i < 4; ++i)
    if (std::strcmp(kBoards[i], name) == 0) return &BOARDS_handles()[i];
  return nullptr;
}

// Matching is exact and case-sensitive; null means no such callback, so test the result before
// calling it.
StadiumSceneCallback STADIUM_findSceneCallback(const char* name) {
  if (!name) return nullptr;
  // The loop also visits the closing null row, and the c.name test keeps strcmp off its null
  // pointer.
  for (const NamedCallback& c : kCallbacks)
    if (c.name && std::strcmp(c.name, name) == 0) return c.callback;
  return nullptr;
}
