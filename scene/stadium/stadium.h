// The stadium module: the stadium instance of the match scene and what hangs off it. It publishes the
// stadium variables the render methods read ("RMStadium::CameraPos", "RMStadium::PitchTransform",
// "RMStadium::PitchParams"), sets the clear colour of the lighting set, the stadium's transparency states
// and its two light multipliers, scrolls the advertising boards, switches groups of stadium geometry off
// when they lie outside the camera's view ("STDCULL" culling), places and waves the four corner flags,
// and writes the view value and the pitch matrix that the scene reads (bindings 62 and 63).
//
// The boards run on the match tick while play is live and on the replay position while a replay plays;
// the corner flags' frames follow the platform tick counter.
//
// A cull group keeps at most 19 geometry parts: a further part named for a full group is not added (it
// is never culled, so it stays visible) and the group is named once in the renderer's log.
//
// Game thread only.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

class Model;
namespace SGSM {
struct ModelInstance;
struct PartModel;
}  // namespace SGSM

// --- Published variables, scene hooks and the frame ----------------------------------------------------

void STADIUM_publishVariables();
// Scene callbacks (binding indices 228, 229, 231, 234 and 235), with the instance and its argument.
void STADIUM_initHook(void* instance, void* argument);
void STADIUM_update(void* instance, void* argument);
void STADIUM_initPitchDetail(void* instance, void* argument);
void STADIUM_hideInstance(void* instance, void* argument);
// Every rendered frame (the render manager): the pitch matrix and the view value.
void STADIUM_updateCamera();
// Lights the stadium by x (clamped to 0..1): LightMul0 = (x, x, x, 1), LightMul1 = (1-x, 1-x, 1-x, 0).
void STADIUM_setLightMix(float x);
// The clear colour of a lighting set (red, green, blue).
void STADIUM_clearColour(int32_t lightingSet, float out[3]);
// Half the pitch's width and length, from the match render data's pitch geometry.
void STADIUM_pitchHalfSize(float* halfWidth, float* halfLength);
// The view value of a camera block (eye x, y, z, target x, y, z, heading, pitch, roll, field of view in
// radians, near, far): -160..-70.
int32_t STADIUM_viewValue(const float cameraBlock[12]);

// The published words, for tests and the render methods' readers.
struct StadiumPublished {
  float cameraPos[4];
  Mat44 pitchTransform;
  uint32_t pitchParams[5];  // 0.09, 45.0, 0.0, 0.0 (float bits), then an integer
};
const StadiumPublished& STADIUM_published();
// The pitch-detail hook's record: the first part model, its 'detl' and 'dtl2' texture entries, state.
struct StadiumPitchDetail {
  SGSM::PartModel* part;
  const void* detail;
  const void* detail2;
  int32_t state[4];
};
const StadiumPitchDetail& STADIUM_pitchDetail();

// --- Culling -------------------------------------------------------------------------------------------

constexpr int STADIUM_CULL_GROUPS = 10;
constexpr int STADIUM_CULL_PARTS = 19;
// The group names in group order: NE, NW, SE, SW, N, S, E, W, L, X.
extern const char* const kStadiumCullGroupNames[STADIUM_CULL_GROUPS];

struct StadiumCullGroup {
  int32_t count;
  uint8_t* parts[STADIUM_CULL_PARTS];  // the geometry parts' four-byte records (visible flag in word 1)
  float minimum[3], maximum[3];
  bool overflowReported;
};

// What the camera box compares each frame.
struct StadiumView {
  float displayWidth, displayHeight;
  float windowX, windowY, windowWidth, windowHeight;
  float aspect;
  float fieldOfView, farDistance, nearDistance;  // degrees, then match units
};

// Groups a geometry part of that name joins, as a bit per group (bit g for group g): at each of the first
// ten occurrences of "STDCULL", every group whose name begins the text right after it.
uint32_t STADIUM_cullGroupsOfName(const char* name);
// Resets the ten groups and fills them from every part model of the instance.
void STADIUM_buildCullGroups(SGSM::ModelInstance* instance);
// Adds one geometry part with its box to the groups of its name (what the build does per part).
void STADIUM_addCullPart(const char* name, uint8_t* record, const float minimum[3], const float maximum[3]);
void STADIUM_resetCullGroups();
const StadiumCullGroup& STADIUM_cullGroup(int32_t group);

// The camera box's step with a view: true when the frustum was rebuilt. The first step after a reset
// always rebuilds.
bool STADIUM_updateCameraBox(const StadiumView& view);
void STADIUM_resetCameraBox();
// The stored hysteresis values: field of view, far, near.
void STADIUM_getCameraBox(float* fieldOfView, float* farDistance, float* nearDistance);
// The per-frame culling: the camera box from the current viewport, then every group's visibility.
void STADIUM_updateCulling();
// Group visibility against the stored frustum; `situation` is the camera's situation (group "L" is
// tested only when it is not 0). A test double may stand in for the frustum's box test.
typedef bool (*StadiumBoxTest)(const float minimum[3], const float maximum[3]);
void STADIUM_updateGroupVisibility(int32_t situation, StadiumBoxTest test);

// --- Advertising boards ---------------------------------------------------------------------------------

struct StadiumBoards {
  int32_t state;  // 0 start, 1 scrolling, 2 holding
  int32_t panels, scrollTime, cycleTime;
  int32_t start, panel;
  float* values[4];  // the first value of each board variable (four floats), null when absent
};
void BOARDS_init();
// The boards' step at time t (match ticks, or the replay position).
void BOARDS_step(int32_t t);
void BOARDS_update();
// The boards' state (tests set the board values through it).
StadiumBoards& BOARDS_state();
// The scene's four board-variable handles (bindings 1903-1906).
void** BOARDS_handles();

// --- Corner flags ---------------------------------------------------------------------------------------

void CORNERFLAGS_init(void* instance, void* argument);
void CORNERFLAGS_update(void* instance, void* argument);
// The update at a given platform tick (what CORNERFLAGS_update does with TIMER_get()).
void CORNERFLAGS_step(int32_t now);
