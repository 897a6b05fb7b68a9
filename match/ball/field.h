// Pitch geometry and the collision geometry of the stadium surroundings. FieldGeometry holds every
// pitch measure in pitch units (48 per yard), centred on the centre spot: goal lines at z = +-halfLength
// (end 0 is the -z end), touch lines at x = +-halfWidth. The zone tests tell the whole match engine in
// which area a point lies. Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/math/vmath.h"

// A collision object: a bounding box and the four arrays the ball's collision step walks.
struct CollisionFace {
  uint16_t normal;
  uint16_t points[3];
};
struct CollisionEdge {
  uint16_t points[2];
};
struct COLLISION_OBJECT_DEF {
  Vec3 boxMin;
  Vec3 boxMax;
  int32_t visited;
  uint16_t pointCount, normalCount, faceCount, edgeCount;
  Vec3* points;
  Vec3* normals;
  CollisionFace* faces;
  CollisionEdge* edges;
};

// The plane cut at x = +-halfWidth and z = +-halfLength into 9 cells numbered 3 x row + column: row 0
// z > halfLength, 1 |z| <= halfLength, 2 z < -halfLength; column 0 x > halfWidth, 1 inside, 2 x <
// -halfWidth. Outer cells reach +-1e10; the borders belong to both sides.
constexpr int FIELD_COLLISION_CELLS = 9;
struct CollisionCell {
  int32_t count;
  int32_t capacity;
  COLLISION_OBJECT_DEF** objects;
};

struct FieldGeometry {
  float width, length;
  float penaltyAreaWidth, penaltyAreaDepth, penaltySpotDistance, goalAreaWidth, goalAreaDepth;
  float goalHeight;         // 136.96, the top of the goal mouth
  float goalConstants[7];   // 402.816, 120, 120, 9.6, 9.6, 480, 64
  float outerLength, outerWidth;
  float halfWidth, halfLength;
  float penaltyAreaHalfWidth;
  float penaltyLine;        // halfLength - 864
  float goalAreaHalfWidth;
  float goalHalfWidth;
  float outerHalfWidth, outerHalfLength;
  float goalAreaLine;       // halfLength - 288
  Vec3 centreSpot;
  Vec3 penaltySpot[2];
  Vec3 benchPoints[4];
  float benchFlag;
  float goalLineZ[2];
  float thirdLineZ[2];
  float invLength, invWidth, invHalfLength, invHalfWidth;
  float widthFifth, lengthFifth, fixed432, widthQuarter, lengthQuarter, widthThird, lengthThird;
  Vec3 goalCentre[2];
  float scale;              // 1.0 from AI_init
  // Collision grid.
  int32_t objectCount;
  CollisionCell cells[FIELD_COLLISION_CELLS];
  COLLISION_OBJECT_DEF* objects;
  int32_t collisionActive;
};
extern FieldGeometry g_fieldGeometry;

// Fills the geometry and asks for "coll-<fileNum>-<lightingSet>.bin" (a negative fileNum: the pitch alone,
// no stadium's geometry). A width or length that is not a positive finite number is refused (nothing is
// changed, false): the reciprocals would divide by zero.
bool FIELD_init(float width, float length, int32_t fileNum, int32_t lightingSet);

// Reads a collision file image of size bytes into the grid, replacing what was loaded. Every count and
// array is checked against the image: a bad image loads nothing and answers false.
bool FIELD_loadCollisionImage(const void* image, size_t size);
bool FIELD_regionContains(int32_t cell, const Vec3* boxMin, const Vec3* boxMax);
void FIELD_freeCollision();

// Zone tests.
bool FIELD_inPenaltyArea(const Vec3* p);
bool FIELD_inGoalArea(const Vec3* p);
bool FIELD_inTeamPenaltyArea(int32_t end, const Vec3* p, float margin);
bool FIELD_inTeamGoalArea(int32_t end, const Vec3* p);
bool FIELD_isOnPitch(const Vec3* p, float margin);
void FIELD_clampToPitch(Vec3* p);
void FIELD_clampXZ(float* x, float* z, float margin);
void FIELD_goalPointFor(const Vec3* p, int32_t end, Vec3* out);
float FIELD_distanceToGoal(const Vec3* p);
bool FIELD_isHeadingTowardGoalArea(int32_t end, const Vec3* p, float heading);
float FIELD_distanceToBoundary(const Vec3* p, float heading, float marginX, float marginZ);
void FIELD_goalKickSpot(const Vec3* p, Vec3* out);
void FIELD_cornerSpot(const Vec3* p, Vec3* out);
void FIELD_keepOutOfPenaltyArea(bool plusEnd, const Vec3* from, Vec3* target);
