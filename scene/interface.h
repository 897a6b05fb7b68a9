// What the rest of the game calls in the scene renderer, the render manager, the match assets, the
// in-game fonts and the loading screen.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------------------------------
// Start-up and shutdown

// The renderer's own memory budget, given before the main heap exists.
void SGR_setMemoryBudget(int32_t bytes);
// The tunable "WINDOWED", handed to the display before it starts.
void SGR_setWindowed(int flag);
void SGR_init();
void SGR_shutdown();
// The scene-graph system's small-block pools.
void SGSM_createSystemPools();
void SGSM_freeSystemPools();
// The match presentation settings (reads "PRODUCT_ID").
void PRESSETTINGS_init();
void RM_init();
void RM_shutdown();
// The in-game font table and its nine slots.
void FONTS_init();
void FONTS_reset();
void FONTS_setSlot(const char* file, int slot);
void FONTS_commit();
void FONTS_releaseAll();

// ---------------------------------------------------------------------------------------------------
// Window and display

typedef void (*SGR_RESIZEFN)(int width, int height, int windowed);
void SGR_setMainWindow(void* window);
void SGR_setResizeCallback(SGR_RESIZEFN callback);
// Sets the video mode when it changed.
void SGR_setVideoMode(int width, int height, int depth, int depth2, int zDepth, int windowed);
void SGR_refreshViewport();
// The main window's title (UTF-16) when the window exists.
void SGR_setWindowTitle(const uint16_t* title);
void SGR_setVSync(int on);
void SGR_setStyle(int mode);
int SGR_setBakedLighting(int on);
void SGR_setHalfSizeTextures(int on);
void SGR_setDirectionalLighting(int force);
// The routine that runs due periodic tasks while the renderer waits.
typedef int (*SGR_TASKPUMP)(int argument);
void SGR_setTaskPump(SGR_TASKPUMP pump);
bool SGR_hasHardwareShadows();
void SGR_startStep();
// Render configuration levels (4, 5 and 6 for quality 0, 1 and 2).
void RMCONFIG_setMode(int level);
int RMCONFIG_getMode();
void RM_refresh();
// The next frame runs the full asset pass (the camera, transitions, match assets, net, cut-scenes).
void RM_requestAssetRefresh();

// ---------------------------------------------------------------------------------------------------
// Frames and the loading screen

void RM_renderFrame(int full);
void RM_clearFrameFlag(int flag);
namespace LoadingScreen {
void Start();
void Update();
void Stop();
}  // namespace LoadingScreen
// Whether the loading screen is up.
bool FE_isLoadingScreenUp();

// ---------------------------------------------------------------------------------------------------
// Match cycle

void RM_prepareMatch();
void MATCHASSETS_setUpKits();
void MATCHASSETS_setUpWorld();
void KITCOLOURS_load();
void RMOD_setUpMatch();
void RM_enterMatch();
void RM_resumeSceneRender();
void RM_loadScene();
void RM_leaveMatch();
void MATCHASSETS_preRender();
// The lighting set for "LIGHTING" 0, 1, 2, 3: 1, 0, 3, 4.
int MATCHASSETS_getLightingSet();
// The match's stadium (the tunable "STADIUM") has a roof that closes ("hasretractableroof" is 1).
bool MATCHASSETS_hasRetractableRoof();
// Rain falls on the pitch: the weather ("WV_WEATHER", else "OPTIONS/WEATHER") is 1 and the stadium has no
// roof that closes.
bool MATCHASSETS_isRaining();
void SCENE_resetForMatch();
void SCENE_startMatch();
void SCENE_matchStarts();
// In match state 9 with the state flag 0x10 clear, whether the scene holds back the replay viewer's
// frame and the user-interface update.
bool SCENE_testMatchOverlay();

// ---------------------------------------------------------------------------------------------------
// What the match flow drives between the phases of play

// A screen transition of a type (0 to 19) over duration frames; hold keeps a fade to black showing.
void TRANSITION_start(int32_t type, int32_t duration, bool hold);
// Ends the running transition, if any.
void TRANSITION_end();
// The stadium's texture variant: back to the first, or the next (at most two advances a match).
void STADIUM_resetTextureVariant();
void STADIUM_advanceTextureVariant();
// An asset pass outside the frame: begun, then ended once the loader has delivered.
void RM_beginAssetLoad();
void RM_endAssetLoad();
// Texture pages free of the table's 350.
int32_t SGSM_getFreePageCount();
// The match render data's pitch-wear level (0 to 2) and stadium model index.
int32_t MATCHASSETS_getPitchWear();
void MATCHASSETS_setPitchWear(int32_t level);
int32_t MATCHASSETS_getStadiumModel();
