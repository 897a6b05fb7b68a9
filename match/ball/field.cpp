/*
 * Derives all pitch measures from a width and a length, then loads the stadium's collision objects
 * and sorts them into nine cells cut by the pitch borders. Everything lives in g_fieldGeometry,
 * which the zone tests, clamps and restart spots below read directly, so FIELD_init has to run
 * before them. Cell membership depends on the half sizes, so the measures are set before an image
 * is parsed. The image arrives either through the loader's callback or by a direct read, and both
 * end in FIELD_loadCollisionImage, which copies what it needs. FIELD_freeCollision drops the block
 * and the pointers into it together.
 */
#include "match/ball/field.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/system/allocator.h"
#include "foundation/system/asynchloader.h"
#include "foundation/system/fileio.h"
#include "ai/defence/environment.h"
#include "match/ball/ball.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "platform/core/sys.h"
#include "platform/file/filesys.h"

FieldGeometry g_fieldGeometry;

namespace {

constexpr float kFar = 1e10f;
constexpr const char* kObjectTag = "AI::FIELD_initCollisionGeometry:COLLISION_OBJECT_DEF";

// The whole collision set is one block: objects, their arrays and the cell lists.
void* g_collisionBlock = nullptr;
// Records which allocator supplied the block, so that freeBlock returns it to the same one even if
// the global allocator has come or gone since.
bool g_collisionFromHeap = false;

void freeBlock() {
  if (!g_collisionBlock) return;
  if (g_collisionFromHeap) {
    if (System::ZevoAllocator* a = System::GlobalAllocator()) a->Free(g_collisionBlock);
  } else {
    std::free(g_collisionBlock);
  }
  g_collisionBlock = nullptr;
}

void* allocBlock(size_t size) {
  if (System::GlobalAllocator()) {
    g_collisionFromHeap = true;
    return System::AllocTagged("", kObjectTag, size, 0, 16, 0);
  }
  g_collisionFromHeap = false;
  return std::calloc(1, size);
}

// Assembles the value byte by byte, low byte first, so neither the host's byte order nor the
// alignment of p matters: bytes 34 12 (hex) give 0x1234.
uint16_t readU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t readU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
float readF32(const uint8_t* p) {
  const uint32_t bits = readU32(p);
  float f;
  // Copying the bits reinterprets them as a float without breaking the aliasing rules.
  std::memcpy(&f, &bits, 4);
  return f;
}
Vec3 readVec3(const uint8_t* p) { return {readF32(p), readF32(p + 4), readF32(p + 8)}; }

void cellBounds(int32_t cell, float* minX, float* maxX, float* minZ, float* maxZ) {
  const FieldGeometry& f = g_fieldGeometry;
  // Cell 5, for example, gives row 1 and column 2: z between the goal lines and x beyond the
  // -halfWidth touch line.
  const int row = cell / 3, col = cell % 3;
  switch (row) {
    case 0: *minZ = f.halfLength; *maxZ = kFar; break;
    case 1: *minZ = -f.halfLength; *maxZ = f.halfLength; break;
    default: *minZ = -kFar; *maxZ = -f.halfLength; break;
  }
  switch (col) {
    case 0: *minX = f.halfWidth; *maxX = kFar; break;
    case 1: *minX = -f.halfWidth; *maxX = f.halfWidth; break;
    default: *minX = -kFar; *maxX = -f.halfWidth; break;
  }
}

// Rounds up to a multiple of 16: three points take 36 bytes and occupy 48. The sizing pass and the
// filling pass must both use it, or the cursor would leave the space counted for it.
size_t align16(size_t v) { return (v + 15) & ~static_cast<size_t>(15); }

void onCollisionLoaded(void* buffer, int32_t size, int32_t, void*) {
  if (!buffer || size <= 0) {
    PRINT_printf(PRINT_CH_ALERT, "FIELD_init: no collision geometry loaded\n");
    return;
  }
  // The parser copies all it keeps into its own block, so the loader's buffer can be released
  // straight after, whether the image was accepted or refused.
  FIELD_loadCollisionImage(buffer, static_cast<size_t>(size));
  if (System::AsynchLoader* loader = System::AsynchLoader::Instance()) loader->Release(buffer);
}

// Headings are measured from +z towards +x, hence x as the first argument.
// FIELD_distanceToBoundary uses the same convention, with the sine along x and the cosine along z.
float headingTo(const Vec3* from, float x, float z) { return MATH_atan2(x - from->x, z - from->z); }

}  // namespace

bool FIELD_init(float width, float length, int32_t fileNum, int32_t lightingSet) {
  // The comparisons are negated so that NaN, which fails every ordering test, is refused as well.
  if (!(width > 0.0f) || !(length > 0.0f) || !std::isfinite(width) || !std::isfinite(length)) {
    PRINT_printf(PRINT_CH_ALERT, "FIELD_init: refused a pitch of %g by %g (FIELD_WIDTH and FIELD_LENGTH must be positive)\n",
                 static_cast<double>(width), static_cast<double>(length));
    return false;
  }
  FieldGeometry& f = g_fieldGeometry;
  // These two values are inputs set outside this function, so they are carried across the reset of
  // the struct.
  const float benchFlag = f.benchFlag;
  const float scale = f.scale;
  // The old cells were cut at the old borders and cannot serve a pitch of another size.
  FIELD_freeCollision();
  f = FieldGeometry{};
  f.benchFlag = benchFlag;
  f.scale = scale;
  f.width = width;
  f.length = length;
  // At 48 units per yard the areas are fixed whatever the pitch size: 2112 is 44 yards, 864 is 18,
  // 576 is 12, 960 is 20 and 288 is 6.
  f.penaltyAreaWidth = 2112.0f;
  f.penaltyAreaDepth = 864.0f;
  f.penaltySpotDistance = 576.0f;
  f.goalAreaWidth = 960.0f;
  f.goalAreaDepth = 288.0f;
  f.goalHeight = 136.96f;
  const float goalConstants[7] = {402.816f, 120.0f, 120.0f, 9.6f, 9.6f, 480.0f, 64.0f};
  std::memcpy(f.goalConstants, goalConstants, sizeof(goalConstants));
  // Adds 1296 units behind each goal line and 1056 beside each touch line. A length of 5600 gives
  // 8192, so outerHalfLength is 4096.
  f.outerLength = length + 2592.0f;
  f.outerWidth = width + 2112.0f;
  f.halfWidth = width / 2.0f;
  f.halfLength = length / 2.0f;
  f.penaltyAreaHalfWidth = 1056.0f;
  // With a length of 5600 the penalty area starts at |z| = 2800 - 864 = 1936 and the goal area at
  // 2512.
  f.penaltyLine = f.halfLength - 864.0f;
  f.goalAreaHalfWidth = 480.0f;
  f.goalHalfWidth = 201.408f;
  f.outerHalfWidth = f.outerWidth / 2.0f;
  f.outerHalfLength = f.outerLength / 2.0f;
  f.goalAreaLine = f.halfLength - 288.0f;
  f.centreSpot = {0.0f, 0.0f, 0.0f};
  f.penaltySpot[0] = {0.0f, 0.0f, -(f.halfLength - 576.0f)};
  f.penaltySpot[1] = {0.0f, 0.0f, f.halfLength - 576.0f};
  // With the flag at zero the bench points stay at the origin, as the reset left them.
  if (f.benchFlag != 0.0f) {
    f.benchPoints[0] = {f.halfWidth + 720.0f, 0.0f, -80.0f};
    f.benchPoints[1] = {f.halfWidth + 720.0f, 0.0f, 80.0f};
    f.benchPoints[2] = {f.halfWidth - 480.0f, 0.0f, -112.0f};
    f.benchPoints[3] = {f.halfWidth - 480.0f, 0.0f, 112.0f};
  }
  f.goalLineZ[0] = -f.halfLength;
  f.goalLineZ[1] = f.halfLength;
  // Lines at a sixth of the length either side of the centre make three equal thirds: for 5600
  // they lie at about -933 and 933.
  f.thirdLineZ[0] = -length / 6.0f;
  f.thirdLineZ[1] = length / 6.0f;
  f.invLength = 1.0f / length;
  f.invWidth = 1.0f / width;
  f.invHalfLength = 1.0f / f.halfLength;
  f.invHalfWidth = 1.0f / f.halfWidth;
  f.widthFifth = width * 0.2f;
  f.lengthFifth = length * 0.2f;
  f.fixed432 = 432.0f;
  f.widthQuarter = width / 4.0f;
  f.lengthQuarter = length / 4.0f;
  f.widthThird = width / 3.0f;
  f.lengthThird = length / 3.0f;
  f.goalCentre[0] = {0.0f, 0.0f, -f.halfLength};
  f.goalCentre[1] = {0.0f, 0.0f, f.halfLength};

  // A tool that needs the pitch alone asks for no stadium.
  if (fileNum < 0) return true;
  char name[64];
  std::snprintf(name, sizeof(name), "coll-%d-%d.bin", fileNum, lightingSet);
  System::AsynchLoader* loader = System::AsynchLoader::Instance();
  // A non-zero answer counts as accepted: the callback fills the grid later, so a true result from
  // FIELD_init does not mean that collision geometry is present yet. Zero falls through to the
  // direct read.
  if (loader && loader->Load("AI", name, 10, 0, onCollisionLoaded, nullptr, 0) != 0) return true;
  // No loader running (tools, tests): read the file now when it exists.
  if (!FILESYS_isrunning()) {
    PRINT_printf(PRINT_CH_ALERT, "FIELD_init: no file system; %s not read\n", name);
  } else if (FILEIO_exists(name)) {
    uint32_t size = 0;
    if (void* image = FILEIO_loadEx("AI::FIELD_init", name, 0, &size, false, 16, 0)) {
      FIELD_loadCollisionImage(image, size);
      FILEIO_free(image);
    } else {
      PRINT_printf(PRINT_CH_ALERT, "FIELD_init: %s could not be read; no collision geometry\n", name);
    }
  } else {
    PRINT_printf(PRINT_CH_ALERT, "FIELD_init: %s not found; no collision geometry\n", name);
  }
  // Missing collision geometry is reported but does not fail the call, because the pitch measures
  // are complete without it.
  return true;
}

bool FIELD_loadCollisionImage(const void* image, size_t size) {
  // The old set goes before the new image is checked, so a refused image leaves the grid empty
  // rather than keeping the previous one.
  FIELD_freeCollision();
  const uint8_t* bytes = static_cast<const uint8_t*>(image);
  if (!bytes || size < 12) {
    PRINT_printf(PRINT_CH_ALERT, "FIELD: collision image of %zu bytes is too short\n", size);
    return false;
  }
  // The count sits at offset 8 of a 12-byte header. One above the int32_t range turns negative
  // here and is refused below.
  const int32_t n = static_cast<int32_t>(readU32(bytes + 8));
  // Every record takes at least 32 bytes, so the count is bounded by the image before anything is sized.
  if (n < 0 || static_cast<size_t>(n) > (size - 12) / 32) {
    PRINT_printf(PRINT_CH_ALERT, "FIELD: collision image claims %d objects in %zu bytes\n", n, size);
    return false;
  }
  // First pass: check every record and its indices against the image, and size the block.
  size_t arrays = 0;
  size_t at = 12;
  for (int32_t i = 0; i < n; ++i) {
    // The subtraction cannot wrap: at starts at 12, within the image, and advances only over a
    // record already shown to fit.
    if (size - at < 32) return PRINT_printf(PRINT_CH_ALERT, "FIELD: collision object %d is cut off\n", i), false;
    const uint8_t* r = bytes + at;
    const size_t pc = readU16(r + 24), nc = readU16(r + 26), fc = readU16(r + 28), ec = readU16(r + 30);
    const size_t body = 12 * pc + 12 * nc + 8 * fc + 4 * ec;
    if (size - at - 32 < body) return PRINT_printf(PRINT_CH_ALERT, "FIELD: collision object %d runs past the file\n", i), false;
    const uint8_t* faces = r + 32 + 12 * pc + 12 * nc;
    for (size_t k = 0; k < fc; ++k) {
      const uint8_t* face = faces + 8 * k;
      if (readU16(face) >= nc || readU16(face + 2) >= pc || readU16(face + 4) >= pc || readU16(face + 6) >= pc)
        return PRINT_printf(PRINT_CH_ALERT, "FIELD: collision object %d face %zu names a missing point or normal\n", i, k),
               false;
    }
    const uint8_t* edges = faces + 8 * fc;
    for (size_t k = 0; k < ec; ++k) {
      if (readU16(edges + 4 * k) >= pc || readU16(edges + 4 * k + 2) >= pc)
        return PRINT_printf(PRINT_CH_ALERT, "FIELD: collision object %d edge %zu names a missing point\n", i, k), false;
    }
    // Each array is padded on its own, exactly as the cursor advances in the filling pass.
    arrays += align16(12 * pc) + align16(12 * nc) + align16(8 * fc) + align16(4 * ec);
    at += 32 + body;
  }
  // Cell membership, counted before anything is allocated.
  int32_t cellCounts[FIELD_COLLISION_CELLS] = {};
  at = 12;
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t* r = bytes + at;
    const Vec3 lo = readVec3(r), hi = readVec3(r + 12);
    // An object is counted once for each cell its box touches, so a box reaching across a border
    // takes several list entries, though the object itself is stored once.
    for (int c = 0; c < FIELD_COLLISION_CELLS; ++c)
      if (FIELD_regionContains(c, &lo, &hi)) ++cellCounts[c];
    at += 32 + 12 * readU16(r + 24) + 12 * readU16(r + 26) + 8 * readU16(r + 28) + 4 * readU16(r + 30);
  }
  size_t listEntries = 0;
  for (int32_t c : cellCounts) listEntries += static_cast<size_t>(c);
  const size_t objectsBytes = align16(sizeof(COLLISION_OBJECT_DEF) * static_cast<size_t>(n));
  // The block holds the objects, then their arrays, then the cell lists. The extra 16 bytes keep
  // the size above zero for an image with no objects, which loads as an empty grid.
  const size_t total = objectsBytes + arrays + sizeof(COLLISION_OBJECT_DEF*) * listEntries + 16;
  uint8_t* block = static_cast<uint8_t*>(allocBlock(total));
  if (!block) {
    PRINT_printf(PRINT_CH_ALERT, "FIELD: no memory for %d collision objects\n", n);
    return false;
  }
  std::memset(block, 0, total);
  g_collisionBlock = block;
  FieldGeometry& f = g_fieldGeometry;
  COLLISION_OBJECT_DEF* objects = reinterpret_cast<COLLISION_OBJECT_DEF*>(block);
  uint8_t* cursor = block + objectsBytes;
  at = 12;
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t* r = bytes + at;
    COLLISION_OBJECT_DEF& o = objects[i];
    o.boxMin = readVec3(r);
    o.boxMax = readVec3(r + 12);
    o.visited = 0;
    o.pointCount = readU16(r + 24);
    o.normalCount = readU16(r + 26);
    o.faceCount = readU16(r + 28);
    o.edgeCount = readU16(r + 30);
    const uint8_t* src = r + 32;
    o.points = reinterpret_cast<Vec3*>(cursor);
    for (int k = 0; k < o.pointCount; ++k) o.points[k] = readVec3(src + 12 * k);
    src += 12 * o.pointCount;
    cursor += align16(12 * o.pointCount);
    o.normals = reinterpret_cast<Vec3*>(cursor);
    for (int k = 0; k < o.normalCount; ++k) o.normals[k] = readVec3(src + 12 * k);
    src += 12 * o.normalCount;
    cursor += align16(12 * o.normalCount);
    o.faces = reinterpret_cast<CollisionFace*>(cursor);
    for (int k = 0; k < o.faceCount; ++k) {
      o.faces[k].normal = readU16(src + 8 * k);
      for (int j = 0; j < 3; ++j) o.faces[k].points[j] = readU16(src + 8 * k + 2 + 2 * j);
    }
    src += 8 * o.faceCount;
    cursor += align16(8 * o.faceCount);
    o.edges = reinterpret_cast<CollisionEdge*>(cursor);
    for (int k = 0; k < o.edgeCount; ++k) {
      o.edges[k].points[0] = readU16(src + 4 * k);
      o.edges[k].points[1] = readU16(src + 4 * k + 2);
    }
    src += 4 * o.edgeCount;
    cursor += align16(4 * o.edgeCount);
    at = static_cast<size_t>(src - bytes);
  }
  // The cursor has moved only in multiples of 16, so the pointer lists start suitably aligned.
  COLLISION_OBJECT_DEF** lists = reinterpret_cast<COLLISION_OBJECT_DEF**>(cursor);
  for (int c = 0; c < FIELD_COLLISION_CELLS; ++c) {
    // The cells take consecutive slices of one list. Counts of 2, 0 and 3 put cell 0 at entry 0,
    // leave cell 1 null and put cell 2 at entry 2.
    f.cells[c].objects = cellCounts[c] ? lists : nullptr;
    f.cells[c].capacity = cellCounts[c];
    f.cells[c].count = 0;
    lists += cellCounts[c];
  }
  // The same test on the same boxes and borders gives the same answers as the counting pass, so
  // each count ends at its capacity and no slice overflows.
  for (int32_t i = 0; i < n; ++i)
    for (int c = 0; c < FIELD_COLLISION_CELLS; ++c)
      if (FIELD_regionContains(c, &objects[i].boxMin, &objects[i].boxMax))
        f.cells[c].objects[f.cells[c].count++] = &objects[i];
  f.objects = objects;
  f.objectCount = n;
  f.collisionActive = 0;
  // The players' obstacle pass keeps its own flat list of the mesh's low edges.
  ENV_buildMeshEdges();
  return true;
}

// Tests for overlap, not containment, and includes the borders: a box that only touches x =
// halfWidth belongs to both the inner and the outer column.
bool FIELD_regionContains(int32_t cell, const Vec3* boxMin, const Vec3* boxMax) {
  if (cell < 0 || cell >= FIELD_COLLISION_CELLS || !boxMin || !boxMax) return false;
  float minX, maxX, minZ, maxZ;
  cellBounds(cell, &minX, &maxX, &minZ, &maxZ);
  return boxMin->x <= maxX && boxMin->z <= maxZ && boxMax->x >= minX && boxMax->z >= minZ;
}

void FIELD_freeCollision() {
  FieldGeometry& f = g_fieldGeometry;
  ENV_freeMeshEdges();
  freeBlock();
  // The cells and the object pointer lead into the block just freed, so they are cleared with it.
  // Calling this with nothing loaded is harmless to the grid, which stays empty.
  for (CollisionCell& c : f.cells) c = CollisionCell{};
  f.objects = nullptr;
  f.objectCount = 0;
  f.collisionActive = 0;
}

// The edges are excluded and there is no limit at the goal line, so a point behind the goal with
// |x| below 1056 also counts.
bool FIELD_inPenaltyArea(const Vec3* p) {
  return std::fabs(p->z) > g_fieldGeometry.penaltyLine && std::fabs(p->x) < 1056.0f;
}

// Includes the front and side edges but excludes the goal line itself; FIELD_inTeamGoalArea
// accepts a point on that line.
bool FIELD_inGoalArea(const Vec3* p) {
  if (!p) return false;
  const float z = std::fabs(p->z);
  return std::fabs(p->x) <= 480.0f && z >= g_fieldGeometry.goalAreaLine && z < g_fieldGeometry.halfLength;
}

// A positive margin shrinks the area at its sides and front, but not at the goal line. With
// halfLength 2800 and margin 48, end 1 covers |x| up to 1008 and z from 1984 to 2800. Any end
// other than 1 means the -z end.
bool FIELD_inTeamPenaltyArea(int32_t end, const Vec3* p, float margin) {
  const FieldGeometry& f = g_fieldGeometry;
  if (!(std::fabs(p->x) <= 1056.0f - margin) || !(std::fabs(p->z) <= f.halfLength)) return false;
  const float line = f.halfLength - 864.0f + margin;
  return end == 1 ? p->z >= line : p->z <= -line;
}

bool FIELD_inTeamGoalArea(int32_t end, const Vec3* p) {
  const FieldGeometry& f = g_fieldGeometry;
  if (!(std::fabs(p->x) <= 480.0f) || !(std::fabs(p->z) <= f.halfLength)) return false;
  return end == 1 ? p->z >= f.goalAreaLine : p->z <= -f.goalAreaLine;
}

// A positive margin widens the accepted area beyond the lines; a negative one narrows it.
bool FIELD_isOnPitch(const Vec3* p, float margin) {
  return std::fabs(p->x) <= g_fieldGeometry.halfWidth + margin && std::fabs(p->z) <= g_fieldGeometry.halfLength + margin;
}

void FIELD_clampToPitch(Vec3* p) {
  const float hx = g_fieldGeometry.halfWidth - 16.0f, hz = g_fieldGeometry.halfLength - 16.0f;
  p->x = std::clamp(p->x, -hx, hx);
  p->z = std::clamp(p->z, -hz, hz);
}

void FIELD_clampXZ(float* x, float* z, float margin) {
  // The floor of zero keeps the bounds in order, as std::clamp requires. A margin larger than the
  // half size pins the coordinate to 0.
  const float hx = std::max(g_fieldGeometry.halfWidth - margin, 0.0f);
  const float hz = std::max(g_fieldGeometry.halfLength - margin, 0.0f);
  *x = std::clamp(*x, -hx, hx);
  *z = std::clamp(*z, -hz, hz);
}

// Gives the point of the goal mouth nearest to p, by clamping x between the posts and y between
// the ground and goalHeight on the chosen goal line.
void FIELD_goalPointFor(const Vec3* p, int32_t end, Vec3* out) {
  const FieldGeometry& f = g_fieldGeometry;
  *out = {std::clamp(p->x, -201.408f, 201.408f), std::clamp(p->y, 0.0f, f.goalHeight), f.goalLineZ[end == 1 ? 1 : 0]};
}

// Measures to the goal in p's own half, with z = 0 going to end 0, and ignores height. With
// halfLength 2800, a ball at x 501.408, z 2400 is 300 across and 400 short, so the answer is 500.
float FIELD_distanceToGoal(const Vec3* p) {
  Vec3 g;
  FIELD_goalPointFor(p, p->z > 0.0f ? 1 : 0, &g);
  const float dx = g.x - p->x, dz = g.z - p->z;
  return MATH_sqrt(dx * dx + dz * dz);
}

// The target is the stretch of goal line between the goal area's corners at x = 480 and x = -480,
// wider than the goal mouth itself.
bool FIELD_isHeadingTowardGoalArea(int32_t end, const Vec3* p, float heading) {
  const float z = g_fieldGeometry.goalLineZ[end == 1 ? 1 : 0];
  return AIMATH_isAngleBetween(ANGLE_wrap(heading), headingTo(p, 480.0f, z), headingTo(p, -480.0f, z));
}

// Finds how far a ray from p runs to the touch line and to the goal line it faces, and returns the
// shorter. With sine 0.6, cosine 0.8 and gaps of 300 in x and 1000 in z, the runs are 500 and
// 1250, so the result is 500. The point should lie inside the widened borders, since squaring
// loses the sign of a gap.
float FIELD_distanceToBoundary(const Vec3* p, float heading, float marginX, float marginZ) {
  const FieldGeometry& f = g_fieldGeometry;
  float s, c;
  MATH_sincos(&heading, &s, &c);
  const float dx = s >= 0.0f ? f.halfWidth + marginX - p->x : f.halfWidth + marginX + p->x;
  const float dz = c >= 0.0f ? f.halfLength + marginZ - p->z : f.halfLength + marginZ + p->z;
  // Along an axis the other boundary is never reached (and 0 x inf would be NaN).
  const float alongX = s == 0.0f ? INFINITY : MATH_sqrt((dx * c / s) * (dx * c / s) + dx * dx);
  const float alongZ = c == 0.0f ? INFINITY : MATH_sqrt((dz * s / c) * (dz * s / c) + dz * dz);
  return std::min(alongX, alongZ);
}

// The spot is 16 units inside the goal area's side and 32 behind its front line, in the quarter
// where p lies: with halfLength 2800, x is 464 and z is 2544 in size. copysign also picks a side
// when a coordinate is zero, by its sign bit.
void FIELD_goalKickSpot(const Vec3* p, Vec3* out) {
  const float x = 480.0f - 16.0f, z = g_fieldGeometry.halfLength - 288.0f + 32.0f;
  *out = {std::copysign(x, p->x), 0.0f, std::copysign(z, p->z)};
}

void FIELD_cornerSpot(const Vec3* p, Vec3* out) {
  const float x = g_fieldGeometry.halfWidth - 38.0f, z = g_fieldGeometry.halfLength - 16.0f;
  *out = {std::copysign(x, p->x), 0.0f, std::copysign(z, p->z)};
}

// Changes target only when the next short step towards it would enter the area widened by 32
// units. With penaltyLine 1936, plusEnd set, the ball in the same half and a straight run from z
// 1890 to 2100 at x 0, the probe reaches 1922, past 1904, so target z becomes 1904.
void FIELD_keepOutOfPenaltyArea(bool plusEnd, const Vec3* from, Vec3* target) {
  const FieldGeometry& f = g_fieldGeometry;
  // Further than 144 units short of the area no correction is needed yet.
  if (std::fabs(from->z) < f.penaltyLine - 144.0f) return;
  if (const Vec3* ball = &g_ballSim.livePos) {
    if ((from->z > 0.0f && ball->z < 0.0f) || (from->z < 0.0f && ball->z > 0.0f)) return;
  }
  const float dx = target->x - from->x, dz = target->z - from->z;
  const float d = MATH_sqrt(dx * dx + dz * dz);
  Vec3 p = *from;
  // Already standing on the target, there is no direction to divide out, so the probe stays at
  // from.
  if (d > 0.0f) {
    p.x += dx / d * 32.0f;
    p.z += dz / d * 32.0f;
  }
  if (!(std::fabs(p.z) > f.penaltyLine - 32.0f && std::fabs(p.x) < 1056.0f + 32.0f)) return;
  // From beside the area the target is moved out sideways and keeps its z, so movement along the
  // side can go on; from in front it is held back in z and keeps its x.
  if (std::fabs(from->x) >= 1056.0f) {
    target->x = std::copysign(1088.0f, p.x);
  } else if (plusEnd && p.z > 0.0f) {
    target->z = f.penaltyLine - 32.0f;
  } else if (!plusEnd && p.z < 0.0f) {
    target->z = -(f.penaltyLine - 32.0f);
  }
}
