/*
 * Loads tunables from configuration files, records which configuration is active and runs the
 * registered callbacks when one is selected. The base file is read first and the chosen file over
 * it. RMCONFIG_init zeroes the shared block, callbacks included, so it has to run before anything
 * registers one. The hook table and the shutdown entry stand apart from that state: the first maps
 * an object's initialisation routine to hooks, the second tears the scene's graphics down in a
 * fixed order.
 */
#include "scene/graph/render_config.h"

#include <cstring>

#include "foundation/tunables/mirelin.h"
#include "scene/core/sgr.h"
#include "scene/graph/models.h"
#include "scene/graph/texture_pool.h"

const RM_ConfigEntry kRmConfigs[RMCONFIG_COUNT] = {
    {"DEF", "data\\cmn\\cfg_def.ini"},   {"PS2", "data\\cmn\\cfg_ps2.ini"},   {"XBOX", "data\\cmn\\cfg_xbox.ini"},
    {"NGC", "data\\cmn\\cfg_ngc.ini"},   {"PC_L", "data\\cmn\\cfg_pc_l.ini"}, {"PC_M", "data\\cmn\\cfg_pc_m.ini"},
    {"PC_H", "data\\cmn\\cfg_pc_h.ini"},
};

namespace {

RM_ConfigBlock g_block = {};

// The player render set-up's instances are handed over as the scene loader makes them.
const RM_ObjectHookRow kObjectHooks[] = {
    {RMPlayer_initInstance, {RMPlayer_setInstance, nullptr}},
};

}  // namespace

RM_ConfigBlock& RMCONFIG_block() { return g_block; }

void RMCONFIG_initInto(Mirelin& db) {
  std::memset(&g_block, 0, sizeof g_block);
  db.LoadFile(kRmConfigs[0].file, nullptr);
  db.LoadFile(kRmConfigs[6].file, nullptr);
  // This index has to name the row loaded just above, since RM_getQualityLevel reports it.
  g_block.activeConfig = 6;
}

void RMCONFIG_init() { RMCONFIG_initInto(Mirelin::Instance()); }

void RM_setQualityLevel(int32_t index) {
  if (index < 0 || index >= RMCONFIG_COUNT) return;
  Mirelin& db = Mirelin::Instance();
  db.LoadFile(kRmConfigs[0].file, nullptr);
  db.LoadFile(kRmConfigs[index].file, nullptr);
  g_block.activeConfig = index;
  // The new index is stored first, so a callback that asks for the quality level gets the new one.
  for (int32_t i = 0; i < g_block.configCallbackCount; ++i)
    if (g_block.configCallbacks[i]) g_block.configCallbacks[i]();
}

int32_t RM_getQualityLevel() { return g_block.activeConfig; }

void RM_addQualityCallback(RM_CONFIGFN callback) {
  if (!callback || g_block.configCallbackCount >= RMCONFIG_CALLBACKS) return;
  for (int32_t i = 0; i < g_block.configCallbackCount; ++i)
    if (g_block.configCallbacks[i] == callback) return;
  g_block.configCallbacks[g_block.configCallbackCount++] = callback;
}

void RM_clearQualityCallbacks() {
  std::memset(g_block.configCallbacks, 0, sizeof g_block.configCallbacks);
  g_block.configCallbackCount = 0;
}

void RM_callObjectHook(void* instance, int32_t hook, RM_OBJECTFN key, void* argument) {
  if (hook < 0 || hook > 1 || !key) return;
  for (const RM_ObjectHookRow& row : kObjectHooks) {
    if (row.key != key) continue;
    // Hook 1 is null in the one row, so calling it does nothing.
    if (row.hooks[hook]) row.hooks[hook](instance, argument);
    return;
  }
}

void RM_shutdown() {
  // The scene's objects, the package and the pool go before the graphics system that made them.
  SGR_deleteAllObjects();
  SGR_freeRenderMethodPackage();
  SGSM_destroyTexturePool();
  SGR_shutdown();
}
