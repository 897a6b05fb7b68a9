// The goal nets: one box-shaped cloth (two side walls, a back wall and a roof, open at the goal mouth)
// simulated with Verlet steps and distance constraints relaxed without square roots, pushed out of the
// ball's way while the ball touches it, and drawn at both ends of the pitch (the second copy turned half a
// turn about the vertical axis). At rest the module draws nothing and the scene's static nets show; a hit
// of the ball (match event 67) hides them and runs the cloth for 300 match ticks. While a replay plays the
// cloth is driven from the hit tick and zone recorded in each replay frame (RMNet_writeReplayState).
//
// The net's local frame: origin on the goal line at the centre of the goal mouth, x across the goal, y up,
// z increasing behind the goal line; lengths in pitch units.
//
// Game thread only.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

namespace SGSM {
class DrawArray;
}

// The build parameters of the one net mesh.
struct NetShape {
  float originX = 0.0f;
  float baseY = 0.0f;
  float width = 0.0f;
  float lowerHeight = 0.0f;  // the lower band of rows
  float upperHeight = 0.0f;  // the upper band, up to the crossbar
  float depth = 0.0f;
  int32_t widthSegments = 0;
  int32_t lowerRows = 0;
  int32_t upperRows = 0;
  int32_t depthSegments = 0;
  float mass = 0.0f;
  float shortening = 0.0f;  // a constraint's rest length is this share of its built length
  float repeatsAround = 0.0f;
  float repeatsUp = 0.0f;

  // The game's net: 413.306 wide, 136.96 high, 128 deep, 18 x 6 segments with 2 + 4 rows.
  static NetShape Standard();
};

struct NetConstraint {
  int16_t first;
  int16_t second;
  float rest;  // the rest length, or its square once a cloth is made over the mesh
};

// The mesh built from a shape. Every array comes from the platform heaps under "SGSM::env::RM_NET".
struct NetMesh {
  int32_t vertexCount = 0;
  float* positions = nullptr;  // x, y, z per vertex
  float* uvs = nullptr;        // u, v per triangle corner
  uint8_t* movable = nullptr;  // vertexCount + 1 bytes: 1 moves, 0 pinned
  int32_t triangleCount = 0;
  int32_t indexCount = 0;
  uint16_t* indices = nullptr;
  int32_t constraintCount = 0;  // the records written
  NetConstraint* constraints = nullptr;

  // Builds the vertices with their texture coordinates and indices, the movable flags and the
  // constraints, in that order. False (nothing kept) for a shape whose counts are not positive or give
  // more particles than a 16-bit constraint can name, or when the heaps are out of room.
  bool Build(const NetShape& shape);
  void Free();
};

// The particle cloth over a mesh's arrays (its rest positions, constraints and flags are the mesh's own).
class NetCloth {
 public:
  // Keeps the arrays, makes the two position buffers, acceleration (0, -gravity, 0), puts every particle
  // at rest and squares every constraint's rest length. False when the buffers cannot be made.
  bool Init(int32_t particles, float* restPositions, int32_t constraintCount, NetConstraint* constraints,
            const uint8_t* movable, float gravity);
  void Free();
  void Reset();
  void AdoptCurrentAsRest();
  // Holds the particle (if any) where Hold left it, integrates, relaxes, and lets the particle go.
  void Step(float dt, int32_t iterations, float damping);
  void Integrate(float dt, float damping);
  void Relax(int32_t iterations);
  // The nearest rest position within radius (the later index on a tie), or -1; kept with its squared
  // distance.
  int32_t FindNearest(const Vec3& point, float radius);
  // Moves the particle nearest to the ball's centre p (within the search radius) to one ball radius
  // beyond p, on the line from its rest position through p. A pinned particle on the ground hands the
  // push to the next index; a pinned one is returned unmoved. -1 when none is near.
  int32_t Push(const Vec3& p, float ballRadius, float searchRadius);
  // Fixes the particle at its current position during the next step.
  void Hold(int32_t index);

  int32_t Count() const { return mCount; }
  const Vec3* Current() const { return mCurrent; }
  const Vec3* Previous() const { return mPrevious; }
  const Vec3* Rest() const { return reinterpret_cast<const Vec3*>(mRest); }
  bool IsMovable(int32_t i) const { return i >= 0 && i < mCount && mMovable[i] != 0; }
  int32_t Held() const { return mHeld; }

 private:
  Vec3* mCurrent = nullptr;
  Vec3* mPrevious = nullptr;
  Vec3 mAcceleration = {};
  int32_t mHeld = -1;
  Vec3 mHeldPosition = {};
  int32_t mCount = 0;
  float* mRest = nullptr;
  int32_t mConstraintCount = 0;
  NetConstraint* mConstraints = nullptr;
  const uint8_t* mMovable = nullptr;
  int32_t mNearest = -1;
  float mNearestDistance2 = 0.0f;
};

// The box the ball is tested against, in the net's frame.
struct NetContactBox {
  float left, right, bottom, top, front, back;
};
// Whether the ball (centre in the net's frame, radius) touches the net for a zone: 1-4 from inside the
// goal, 5-8 from outside; any other zone never touches.
bool NET_touches(const NetContactBox& box, int32_t zone, const Vec3& ball, float radius);

// The module's one instance.
struct NetModuleState {
  bool built = false;
  int32_t physicsDisabled = 0;
  NetShape shape;
  NetMesh mesh;
  NetCloth cloth;
  SGSM::DrawArray* drawArray = nullptr;
  float* drawPositions = nullptr;  // x, y, z, 1 per triangle corner
  float* drawUVs = nullptr;        // u, v, 1, 1 per corner
  uint32_t* drawColours = nullptr;
  NetContactBox box = {};
  int32_t iterations = 6;
  float damping = 0.86f;
  float energy = 0.0f;       // seconds of simulation left
  float lastUpdate = 0.0f;   // match ticks
  int32_t lastReplayedHit = 0;
  int32_t zone = 0;
  int32_t hitTick = 0;
  bool contact = false;
  bool positionsDirty = false;
};
const NetModuleState& RMNet_state();

// Scene callbacks (binding indices 216, 217, 218): build everything, the per-frame simulation and
// drawing, free everything. Each does nothing while "RMCONFIG_DATA/DISABLE_NET_PHYSICS" is set (the update
// then shows the static nets).
void RMNet_init(void* instance, void* argument);
void RMNet_update(void* instance, void* argument);
void RMNet_release(void* instance, void* argument);
// Scene set-up of a goal object (binding indices 1941, 1942): its nets' primitive states alpha-tested.
void RMNet_applyAlphaTest(void* instance, void* argument);
// Match event 67: the ball hit a net zone (payload bytes 24-27).
void RMNet_onNetHit(int32_t id, void* payload);
// The net's state in a replay frame's 32-byte block: the hit tick at offset 24, the zone at 28.
void RMNet_writeReplayState(uint8_t block[32]);
