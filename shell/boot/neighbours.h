// What the boot and the main loop call in subsystems that are not built yet: the scene renderer and
// render manager, match presentation, the match engine's command stream and random generator, the game
// audio, the front-end framework, the competitions, the online session, the database holders and the text
// language.
//
// STAND-INS: every routine declared here is defined in standins_*.cpp as the least the boot and the
// main loop rely on (most do nothing). Delete a subsystem's stand-ins as soon as the subsystem exists:
// the linker takes an object of a static library only for a symbol still missing, so a stand-in can
// hide the real routine without any duplicate-symbol error.
#pragma once

#include "shell/language/modes.h"

#include <cstdint>

// ---------------------------------------------------------------------------------------------------
// Scene renderer, render manager, scene-graph system, fonts
void SGR_setMemoryBudget(int32_t bytes);
void SGR_setWindowed(int flag);
void SGR_init();
void SGR_shutdown();
void SGSM_createSystemPools();
void SGSM_freeSystemPools();
void PRESSETTINGS_init();
void RM_init();
void RM_shutdown();
void FONTS_init();
void FONTS_reset();
void FONTS_setSlot(const char* file, int slot);
void FONTS_commit();
void FONTS_releaseAll();
void KITCOLOURS_load();
void RM_prepareMatch();
void RM_enterMatch();
void RM_resumeSceneRender();
void RM_loadScene();
void RM_leaveMatch();
void RMOD_setUpMatch();
void MATCHASSETS_setUpKits();
void MATCHASSETS_setUpWorld();
namespace LoadingScreen {
void Start();
void Update();
void Stop();
}  // namespace LoadingScreen

// ---------------------------------------------------------------------------------------------------
// Match engine: command stream, random generator, match events, team set-up
void SIMRAND_seed(uint32_t seed);
uint32_t SIMRAND_get();
void AICMD_allocBuffer();
void AICMD_open();
void AICMD_freeBuffer();
void MATCHEVENT_prepareMatch();
void GK_loadSaveTable();

// ---------------------------------------------------------------------------------------------------
// Match presentation
void CAMERA_init();
void CAMERA_shutdown();
void REPLAY_reset();

// ---------------------------------------------------------------------------------------------------
// Game audio
namespace Audio {
void Init();
void InitDeferred();
void Shutdown();
void PrepareCrowd();
void EnterMatch();
void LeaveMatch();
void StopMusic();
}  // namespace Audio

// ---------------------------------------------------------------------------------------------------
// Front-end framework, screens and competitions
void GUI_Startup(int mode);
void GUI_Shutdown();
void GUI_InitializeQuedra(int mode);  // the script call "GuiInitializeQuedra"
void TOURNAMENT_beforeMatch();
void TOURNAMENT_afterPass();

// ---------------------------------------------------------------------------------------------------
// Online session
void NetGame_Init();
void NetGame_Term();
void NetGame_Checkpoint();

// Database holders: shell/language/modes.h
