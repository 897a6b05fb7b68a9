// The render manager: the match side's renderer top. At boot it sets up the modules that live for the
// whole run; at match entry it registers for the pause events, chooses the scene file, binds the render
// switches and requests the scene; once the file has arrived it loads it as the current scene; every
// rendered match frame it sets the clip distances, view and projection from the camera block of the match
// render data, runs the asset pass, presents the frame the previous call opened, opens the next and draws
// the scene, the transitions and the user-interface overlay into it, and leaves it open; at match leave
// it takes everything down again.
//
// A scene file that does not arrive or is refused is reported once, and the match runs on without a
// picture (the top-down view of the match is drawn in its place). "USER_DEFINED_SCENE" replaces the match
// scene only with a relative name inside "data/".
//
// What the frame needs of the layers above the scene (the match flow, the user interface, the shell's
// statistics and pause) comes through RenderManagerLinks, which the boot installs; until then every answer
// is neutral (the flow never idle, no overlay, no statistics).
//
// Game thread only.
#pragma once

#include <cstdint>

#include "scene/graph/scene_loader.h"

struct RenderManagerLinks {
  // The match flow is idle: the frame is skipped and the previous one stays open.
  bool (*flowIdle)() = nullptr;
  // The user-interface overlay of the front end, drawn into the open frame.
  void (*drawUserInterface)() = nullptr;
  // Pauses the match for a user-defined scene; timer < 0 keeps it paused.
  void (*pauseMatch)(int32_t timer) = nullptr;
  // The shell's game counter, shown with the performance statistics.
  int32_t (*gameCounter)() = nullptr;
  // The shell's frame statistics (set up on first use, then updated) and its on-screen statistics.
  void (*frameStatistics)() = nullptr;
  void (*showStatistics)() = nullptr;
  // The processor counts as slow (the pause menu then hides the scene).
  bool (*slowMachine)() = nullptr;
  // The scene callback of a name in the binding table that a render module above the render manager
  // owns (the HUD's); null when none does.
  SGSM::SceneCallback (*sceneCallback)(const char* name) = nullptr;
};
// Copies the links; null returns to the neutral answers.
void RM_setLinks(const RenderManagerLinks* links);

// --- The binding table's resolver -------------------------------------------------------------------

// Entry `index` of the scene binding table: the address of a game variable, a render callback, or no
// entry (outside 0..1942, an open or empty index).
SGSM::SceneBindingTarget RM_getSceneBinding(int32_t index);

// --- Boot, match entry and leave ---------------------------------------------------------------------

void RM_init();
// Re-applies what follows the screen's size (the safe frame) after a display change.
void RM_refresh();
// The render step of the match entry while the game database is still open (before it enters match
// mode): the effects' stand owners and team choices, which the match assets' set-up pass reads.
void RM_prepareMatch();
void RM_enterMatch();
// The render modules' match set-up after the match entry (all of it is done by the entry: nothing).
void RMOD_setUpMatch();
// Loads the arrived scene as the current scene (nothing but the rest of the set-up when none arrived).
void RM_loadScene();
void RM_leaveMatch();
// The completion of the scene file's request.
void RM_onSceneFileLoaded(void* data, int32_t size, int32_t handle, void* user);
// The scene name RM_enterMatch chose: "data/BEscene.cs" or an acceptable "USER_DEFINED_SCENE".
const char* RM_getSceneName();
// Whether a user-defined scene name is acceptable: relative, inside "data/", no "..", no '\\'.
bool RM_isAcceptableSceneName(const char* name);
SGSM::Scene* RM_getCurrentScene();

// --- Frames ------------------------------------------------------------------------------------------

void RM_renderFrame(int forceTextureRefresh);
// Clip distances from the camera's field of view (radians), near and far, for a depth buffer of that
// many bits.
void RM_clipDistances(float fieldOfView, float cameraNear, float cameraFar, int32_t depthBits, float* nearOut,
                      float* farOut);
// The view matrix of a camera at `position` with pitch, heading and roll in radians.
void RM_viewMatrix(const float position[3], float pitch, float heading, float roll, float out[16]);
// Render frames drawn since the scene was loaded (the frame the call draws into counts).
int32_t RM_getFrameNumber();
// The per-frame byte flag the match task sets before each render (0 or 1; any non-zero value is 1).
void RM_clearFrameFlag(int flag);
int32_t RM_getFrameFlag();
// Raised by the match assets when the players' kit textures must be built again.
bool RM_playerTexturesChanged();

void RM_suspendSceneRender();
void RM_resumeSceneRender();
bool RM_isSceneSuspended();
int32_t RM_onPauseEvent(int32_t event);
void RM_requestAssetRefresh();
// The effects' switch "RMPARTICLES_DISABLED" as bound at match entry (non-zero: no effect runs).
int32_t RM_getParticlesDisabled();
bool RM_isRefreshRequested();
void RM_beginAssetLoad();
void RM_waitAssetLoad();
void RM_endAssetLoad();
void RM_bindConfig();
// 1 unless the text language is "jpn" or "kor" (the HUD reads it).
int32_t RM_isWesternText();

// The scene's steps of the match cycle: the reset of a fresh match set-up and the match task's start (the
// match scene is chosen and reset by the render manager's entry and load: nothing is left to do), and
// whether, in play with the pause flag clear, the scene holds back the replay viewer's frame and the
// user interface's update (it never does).
void SCENE_resetForMatch();
void SCENE_matchStarts();
bool SCENE_testMatchOverlay();

// Scene callbacks (binding indices 258 and 259): the perspective from the camera block, with near 20.0
// or with the camera's own near distance.
void RM_setCameraPerspective(void* instance, void* argument);
void RM_setCameraPerspectiveFull(void* instance, void* argument);
