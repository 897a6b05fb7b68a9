// The render configuration block with its configuration table and start-up, the table of object hooks
// through which the scene loader hands scene model instances to other modules, and the renderer's
// shutdown entry. Selecting another configuration at run time belongs to the render manager.
#pragma once

#include <cstdint>

class Mirelin;

struct RM_ConfigEntry {
  const char* name;
  const char* file;
};
constexpr int RMCONFIG_COUNT = 7;
extern const RM_ConfigEntry kRmConfigs[RMCONFIG_COUNT];
constexpr int RMCONFIG_CALLBACKS = 32;

typedef void (*RM_CONFIGFN)();
struct RM_ConfigBlock {
  int32_t activeConfig;
  RM_CONFIGFN configCallbacks[RMCONFIG_CALLBACKS];
  int32_t configCallbackCount;
};
RM_ConfigBlock& RMCONFIG_block();

// Clears the block, loads "data\cmn\cfg_def.ini" and then "data\cmn\cfg_pc_h.ini" (whose values win)
// into the game's tunables and makes configuration 6 active.
void RMCONFIG_init();
// The same into a given database.
void RMCONFIG_initInto(Mirelin& db);

// Loads "data\cmn\cfg_def.ini" and then the configuration's file, makes it active and calls every
// configuration callback in registration order; an index outside the table changes nothing.
void RM_setQualityLevel(int32_t index);
int32_t RM_getQualityLevel();
// Appends a callback unless it is registered already or 32 are.
void RM_addQualityCallback(RM_CONFIGFN callback);
void RM_clearQualityCallbacks();

// A scene object's initialisation routine (the key of the hook table) and its hooks.
typedef void (*RM_OBJECTFN)(void* instance, void* argument);
struct RM_ObjectHookRow {
  RM_OBJECTFN key;
  RM_OBJECTFN hooks[2];
};
// The player render set-up's scene-object routines, the one row of the hook table (the player render
// set-up defines them).
void RMPlayer_initInstance(void* instance, void* argument);
void RMPlayer_setInstance(void* instance, void* argument);
// Calls the hook (0 or 1) of the row whose key is the routine; nothing when there is none.
void RM_callObjectHook(void* instance, int32_t hook, RM_OBJECTFN key, void* argument);

void RM_shutdown();
