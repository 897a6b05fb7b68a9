// The crowd's and celebrations' effects around the match: what every effect shares. The effect base
// class with its ten virtual operations, the registry of the effects in two draw lists, the texture
// atlases the stadium scene hands over at its load, which stands each team's supporters fill and how
// much of each effect they get, the team colours, the per-frame camera snapshot with the projection
// helpers, the shared vertex batch, the four scene callbacks and the cut-scene commands that switch the
// effects, the giant and small crowd flags and the beach balls.
//
// Cosmetic: every random draw here comes from the platform generator MATH_rand, never from the
// simulation's, so the effects never change a match.
//
// Game thread only.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"
#include "scene/match/frame_calls.h"

struct SHAPE;
namespace RM2D {
struct Sheet;
}
namespace SGSM {
class DrawArray;
}

// A four-character code, the first character in the high byte ("blns").
constexpr uint32_t EFFECTS_code(const char* name) {
  return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 | uint32_t(uint8_t(name[2])) << 8 |
         uint32_t(uint8_t(name[3]));
}

namespace Effects::RM {

// The base of every effect: one object per effect class for the whole run, registered in one of the two
// draw lists in the order its set-up runs.
class Effect {
 public:
  Effect() = default;
  virtual ~Effect() = default;
  Effect(const Effect&) = delete;
  Effect& operator=(const Effect&) = delete;

  virtual uint32_t GetType() const = 0;
  virtual void SetTeamEnabled(uint32_t kind, int32_t team, bool on);
  virtual void SetKindEnabled(uint32_t kind, bool on);
  virtual void SetEnabled(bool on);
  virtual bool IsTeamEnabled(int32_t team);
  // Kind 0 means any kind everywhere.
  virtual bool IsKindEnabled(uint32_t kind);
  virtual void Init() {}
  virtual void Reset() {}
  virtual bool Update(float dt);
  virtual void Render() {}

  bool enabled = false;
  bool alwaysOn = false;
};

constexpr int32_t kListCapacity = 16;

struct EffectRegistry {
  Effect* lists[2][kListCapacity] = {};
  int32_t counts[2] = {};
  float lastClock = -1.0f;
};
EffectRegistry& Registry();
// Appends the effect to draw list `list` (0 or 1); false when the list is full or the index is outside.
bool Register(Effect* effect, int32_t list);
// Empties both lists (tests, which register their own effects).
void ClearRegistry();
// Appends the program's own effects in their draw order (effect_list.cpp); the registry does it when it
// is made, RegisterBuiltIns empties it and does it again.
void AddBuiltInEffects(EffectRegistry& registry);
void RegisterBuiltIns();
// The first effect of list 0, then of list 1, whose type is `code`; null when none.
Effect* Find(uint32_t code);
void SetEnabledAll(bool on);

// The shared vertex batch of the effects: 1500 vertices, i.e. 500 triangles, flushed by itself when full.
class DrawArray {
 public:
  static constexpr int32_t kVertices = 1500;
  static constexpr int32_t kTriangles = 500;
  enum Mode : int32_t { kStrip = 0, kQuadPairs = 1 };

  // Allocates the three arrays and the scene draw array over them unless any of the arrays exists.
  void Init();
  // Frees the arrays (only when all three exist) and clears the batch's state.
  void Release();
  // Saves and switches off the fog, flushes and binds the texture when given.
  void Begin(SHAPE* texture);
  void Emit(float x, float y, float z);
  void Flush();
  void End();

  float* coords = nullptr;     // x, y, z, w per vertex
  float* texCoords = nullptr;  // u, v and two spare floats per vertex
  uint32_t* colours = nullptr;
  SGSM::DrawArray* drawArray = nullptr;
  bool locked = false;
  int32_t triangleCount = 0;
  int32_t writeVertex = 0;  // the write position, in vertices, of all three arrays
  bool savedFog = false;
  uint32_t colour = 0xFFFFFFFFu;
  float u = 0.0f, v = 0.0f;
  int32_t mode = kStrip;
  int32_t vertexCount = 0;
  // Batches drawn and triangles sent since Init (for tests and the log).
  int32_t flushes = 0;
  int32_t trianglesDrawn = 0;
};
DrawArray& SharedDrawArray();

}  // namespace Effects::RM

// --- The atlases of the scene load --------------------------------------------------------------------

constexpr int32_t EFFECTS_ATLAS_GROUPS = 6;
constexpr int32_t EFFECTS_ATLASES_PER_GROUP = 16;

struct EffectAtlas {
  uint32_t key;
  SHAPE* texture;
  RM2D::Sheet* sheet;  // the named regions of the texture
};
// One scene object of the scene-load context: its key and its texture.
struct EffectsSceneObject {
  uint32_t key;
  SHAPE* texture;
};
// The scene-load context: groups of scene objects, group i giving atlas group i.
struct EffectsSceneContext {
  int32_t groupCount = 0;
  const EffectsSceneObject* groups[8] = {};
  int32_t objectCounts[8] = {};
};

// False for a group of 6 or more, a full group or an object without a texture sheet.
bool EFFECTS_addAtlas(int32_t group, const EffectsSceneObject& object);
// Null for a group outside 0..5 or a key the group does not hold.
EffectAtlas* EFFECTS_findAtlas(int32_t group, uint32_t key);
int32_t EFFECTS_atlasCount(int32_t group);

// --- Stands, team choices and colours -----------------------------------------------------------------

struct EffectStands {
  int32_t standOwner[4] = {};  // 0 home, 1 away
  int32_t teamStands[2][4] = {};
  int32_t teamStandCount[2] = {};
};
const EffectStands& EFFECTS_stands();
// Gives the stands to their owners (tests; the match enter decides them itself).
void EFFECTS_setStandOwners(const int32_t owners[4]);

// 0 when the region is not the finals; else 2 both crowd tiers alike, 1 only the away team's is 1, 0 only
// the home team's.
int32_t EFFECTS_compareCrowdTiers();
void EFFECTS_assignStands();
// The table the team choices come from ("effects0".."effects3"), or null for none.
const char* EFFECTS_choiceTable();
void EFFECTS_loadTeamChoices();
int32_t EFFECTS_decodeChoice(int32_t value);
int32_t EFFECTS_getChoice(const char* name, int32_t team);
int32_t EFFECTS_randomStand(int32_t team);
// The team's primary or secondary colour as R, G, B, A bytes; team 0 home, any other value away.
void EFFECTS_teamColour(uint8_t out[4], int32_t team, bool secondary);
// The colour pair of a team-effect asset index as ARGB; an index outside 0..21 gives pair 0.
uint32_t EFFECTS_colourOfAsset(int32_t index, bool secondary);

// --- The camera and the projections -------------------------------------------------------------------

struct EffectCamera {
  float width = 0.0f, height = 0.0f;
  Mat44 view{}, projection{};
  float fieldOfView = 0.0f, nearZ = 0.0f, farZ = 0.0f;
  float eye[3] = {};
  bool cameraSuppressed = false;
};
EffectCamera& EFFECTS_camera();
void EFFECTS_snapshotCamera();

// A random value made non-negative.
uint32_t EFFECTS_random();
void EFFECTS_randomPointInQuad(float out[3], const float a[3], const float b[3], const float c[3], const float d[3]);
bool EFFECTS_toView(float q[4], const float p[3]);
void EFFECTS_project(float n[4], const float q[4]);
bool EFFECTS_rectOnScreen(const float a[4], const float b[4]);
void EFFECTS_toScreen(float n[4]);
float EFFECTS_distanceToCamera(const float p[3]);
void EFFECTS_directionToCamera(float out[3], const float p[3]);
void EFFECTS_cameraAxis(float out[3]);

// --- Match enter, the scene callbacks, the clock ------------------------------------------------------

// EFFECTS_matchEnter (frame_calls.h): the batch made, the atlas groups cleared, stands and choices decided.
void EFFECTS_sceneLoad(const EffectsSceneContext& context);
void EFFECTS_sceneUnload();
void EFFECTS_updateAndDrawFirst();
void EFFECTS_drawSecond();
// The effects' clock: the replay's playback time while a replay plays, else the match tick.
float EFFECTS_clock();
// The dt the last update handed the effects.
float EFFECTS_lastDt();

// --- Cut-scene commands -------------------------------------------------------------------------------

// What a command needs of the running cut-scene: its script's situation and variant, the leading team
// (0, 1, or 2 when level), the team of the engine's state-13 incident player (-1 none) and, for commands 8
// and 9, the team index the script gives.
struct EffectsCutsceneContext {
  int32_t situation = 0;
  int32_t variant = 0;
  int32_t leadingTeam = 2;
  int32_t incidentTeam = -1;
  int32_t index = 0;
};
void EFFECTS_runCutsceneCommand(int32_t command, const EffectsCutsceneContext& context);
// A cut-scene ended: giant flags hidden, both small-flag groups off, beach balls off, every effect off.
void EFFECTS_endCutscene();

// EFFECTS_findSceneCallback (frame_calls.h) names the scene callbacks of the effects, the flags and the
// beach balls.
