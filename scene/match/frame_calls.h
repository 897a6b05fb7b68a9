// The render modules' routines that the render manager calls at its fixed points (boot, match entry,
// the frame, match leave), declared here below the scene's interface and defined by each module (the
// stadium, the players, the shadows) above it.
#pragma once

#include <cstdint>

namespace SGSM {
class Scene;
}

// The stadium module's per-frame camera update.
void STADIUM_updateCamera();
// The stadium's render callbacks (goal net, rain, stadium, scene effects, grass) by their names in the
// binding table; null for a name that is not theirs.
typedef void (*StadiumSceneCallback)(void* instance, void* argument);
StadiumSceneCallback STADIUM_findSceneCallback(const char* name);
// The stadium's variables that the scene binds by name (the advertising boards' handles); null for a
// name that is not theirs.
void* STADIUM_findSceneVariable(const char* name);
// The stadium's published variables (at boot).
void STADIUM_publishVariables();
// The player render set-up: match entry, the players' level of detail for the scene, a person record's
// loaded assets applied, the per-frame state and the late effects, the kit-number and face textures of
// the 23 person records started and stopped.
void RMPlayer_enterMatch();
void RMPlayer_updateSceneLod(SGSM::Scene* scene);
void RMPlayer_applyAssets(int32_t record);
void RMPlayer_frameState();
void RMPlayer_lateEffects();
void RMPlayer_startLookTextures();
void RMPlayer_stopLookTextures();
// The render modules' scene callbacks (instance, argument) that the binding table names: the players'
// visibility pass and draw, the shadows' batch set-up, draw and release.
void RMPlayer_markVisible(void* instance, void* argument);
void RMPlayer_draw(void* instance, void* argument);
void Shadows_initBatch(void* instance, void* argument);
void Shadows_draw(void* instance, void* argument);
void Shadows_releaseBatch(void* instance, void* argument);
// The created-face texture pass of a person record (loads synchronously).
void FACETEX_pass(int32_t record);
// The crowd's effects (scene/effects): the location tags of the stadium (loaded unless skip is set, all
// released at leave), the effects' match entry (stand owners, team choices, the shared vertex batch),
// the small crowd flags' placement and set-up, the beach balls' states in the render data (each state's
// word after its matrix becomes its index modulo 2), and the effects' scene callbacks by their names in
// the binding table (null for a name that is not theirs).
void TAG_load(bool skip);
void TAG_releaseAll();
void EFFECTS_matchEnter();
void SmallFlags_place();
void SmallFlags_enterMatch();
void BEACHBALL_setStates(int32_t (*states)[20], int32_t count);
typedef void (*EffectsSceneCallback)(void* instance, void* argument);
EffectsSceneCallback EFFECTS_findSceneCallback(const char* name);
// The front end's scenes (scene/frontend): the globe's published variables (at boot) and its scene
// callbacks by their names in the binding table (null for a name that is not theirs).
void GLOBE_registerVariables();
typedef void (*FrontEndSceneCallback)(void* instance, void* argument);
FrontEndSceneCallback FRONTEND_findSceneCallback(const char* name);
// The scene effects, the shadows and the grass (the pop-up movies' hooks are installed by the
// boot with the cut-scene links).
void SceneFx_loadForMatch();
void Shadows_loadForMatch();
void RMGrass_publishSymbols();
// Drawn in place of the scene when no scene could be loaded: the top-down view of the running match.
void RM_drawFallbackView();
