// The player render set-up: the 23 people of a match (22 players and the referee) drawn through the
// scene model instance the match scene makes for each PlayerLook record of the match render data.
//
// It owns the players' levels of detail (18 LOD floats in the render data, bound to their tunables at
// match entry, and the close-up override of camera situation 23, which restores exactly the values
// loaded at match entry), the skeleton sizes of the player models, the body types' bone scales from
// "bodytype.txt", the frame's projection of the people and the ball to the screen, the budget that lets
// distant players out of focus skip posing on every other frame, the rim-light scale by distance and
// the cache of the people's light blocks.
//
// Posing: a person is posed from the replay pair (MATCHASSETS_poseLook) into the animation system's
// pose buffer, and the pose driver turns the pose into the 51 skinning matrices of the record's bone
// block (the 51 matrices from record offset 80), which the person's instance hands to its skinned parts.
//
// Game thread only. The scene reaches the callbacks through the binding table (init 207, draw 208,
// visibility 202); the render manager reaches the rest through scene/match/frame_calls.h.
#pragma once

#include <cstddef>
#include <cstdint>

struct PlayerLook;
struct SHAPE;

namespace SGSM {
class Scene;
struct ModelInstance;
}  // namespace SGSM

constexpr int32_t RMPLAYER_PEOPLE = 23;
constexpr int32_t RMPLAYER_BONES = 51;
constexpr int32_t RMPLAYER_BODY_BONES = 26;
constexpr int32_t RMPLAYER_BODY_TYPES = 5;
constexpr int32_t RMPLAYER_NEUTRAL_BODY = 4;
// The camera situation of the close-ups.
constexpr int32_t RMPLAYER_CLOSE_UP_SITUATION = 23;
// The camera situation whose people always take the neutral body.
constexpr int32_t RMPLAYER_NEUTRAL_SITUATION = 29;

// Body LOD levels (group 0) and head LOD levels (group 1).
enum RMPlayerLod : int32_t { RMPLAYER_LOD_HIGH = 0, RMPLAYER_LOD_MED, RMPLAYER_LOD_LOW, RMPLAYER_LOD_SLOW };

// --- Match entry and the scene's callbacks ------------------------------------------------------------

// Binds the 18 LOD tunables (a key that exists loads its value), keeps the eight player values, reads the
// screen's focus radius and margins, clears the counters and loads the body types. Registers the
// render-quality callback, which reads the shadow settings again.
void RMPlayer_enterMatch();
// The 18 LOD floats from their tunables (each key's default where it is not set): the front end's player
// view, which no match entry binds.
void RMPlayer_loadLodValues();
void RMPlayer_onQualityChanged();
// Scene callbacks: (instance, PlayerLook record).
void RMPlayer_initInstance(void* instance, void* look);
void RMPlayer_setInstance(void* instance, void* look);
void RMPlayer_markVisible(void* instance, void* argument);
void RMPlayer_draw(void* instance, void* look);

// --- Per frame ----------------------------------------------------------------------------------------

// Hands the person's scene instance to the created-face textures: in the front end a created face is
// composed by the face editor's store (when it holds its archive), otherwise the person's composed match
// face is installed.
void RMPlayer_attachFaceTextures(int32_t index, PlayerLook* look);
// Seven fallback head words replace the requested ones of every record (but a created face's) whose
// head or hair the scene has no file for, or that forces the fallback.
void RMPlayer_checkAssetFallbacks(SGSM::Scene* scene);
// The frame's projection, the ball's screen position and the animation counters' roll-over.
void RMPlayer_beginFrame();

// --- Queries and settings -----------------------------------------------------------------------------

// The record's bone block: the 51 skinning matrices from record offset 80 (the second matrix and the
// render area after it).
float* RMPlayer_boneBlock(PlayerLook* look);
// The record index of a look inside the match render data (0..22), or -1.
int32_t RMPlayer_lookIndex(const PlayerLook* look);
SGSM::ModelInstance* RMPlayer_getInstance(int32_t index);
SGSM::ModelInstance* const* RMPlayer_getInstances();
// False: every player is posed every frame.
void RMPlayer_setAnimationLimit(bool on);
// Render mode 0 lights the people from the stadium, 1 draws them unlit (out of sight unless irradiance
// lighting without baked lighting is in use); other modes do neither.
void RMPlayer_setRenderMode(int32_t mode);
// x = (x/w + 1) x half width, y = (-y/w + 1) x half height with the frame's view-projection; w = 1.
void RMPlayer_projectToScreen(const float point[3], float out[4]);
const float* RMPlayer_screenPosition(int32_t index);
// The close-up levels on or off; only a change rewrites the instances' LOD entries.
void RMPlayer_setCloseUpLods(bool on);
bool RMPlayer_isInFocus(int32_t index);
bool RMPlayer_shouldAnimate(const PlayerLook* look, int32_t index, int32_t bodyLod);
// The rim scale by the camera's distance: d when the camera stands at the person, else d + (q - a)(c - d) b
// with q = 13.5 / (distance x tan(half the field of view)), never below c and d when q <= a.
float RMPlayer_rimScaleForDistance(const PlayerLook* look, float a, float b, float c, float d);
// Gives the instance its light block for the position through the cache, with the intensity.
void RMPlayer_setCachedLight(SGSM::ModelInstance* instance, const float position[3], float intensity);
// The two ankles of a person as last posed (the foot shadows stand on them); false before a pose.
bool RMPlayer_footPoints(int32_t index, float left[3], float right[3]);
// Whether the record is active (visible and present) this frame.
bool RMPlayer_isActive(int32_t index);
// Whether the render refresh byte of the record's scene instance is set (RMPlayer_requestRefresh; cleared
// with the second byte by RMPlayer_clearRefresh).
bool RMPlayer_refreshRequested(int32_t record);
// The plain undyed cloth a kit texture that no kit file gave shows (RMPlayer_applyAssets).
SHAPE* RMPlayer_plainCloth();

// The frame's counters: people drawn, fully animated, skipped, slow candidates this frame and last.
struct RMPlayerCounters {
  int32_t drawn, animated, skipped, slowCandidates, lastSlowCandidates;
};
RMPlayerCounters RMPlayer_getCounters();

// --- Body types ---------------------------------------------------------------------------------------

// Resets every body type to the pose driver's 51 inverse bind matrices and queues "bodytype.txt".
void RMPlayer_loadBodyTypes();
// Applies a body-type text: each line "%d %d %f %f %f" (body type 0-4, bone 0-50, x, y and z scales)
// post-multiplies the bone's matrix by diag(x, y, z, 1); any other line is ignored.
void RMPlayer_applyBodyTypes(const char* text, size_t size);
// Resets every body type to the default bones (identity where the pose driver has none).
void RMPlayer_resetBodyTypes();
// The 51 matrices of a body type (0-4), or null.
const float* RMPlayer_bodyType(int32_t type);
