/*
 * Builds one cloth mesh, simulates it after a ball hit and draws it at both goals. RMNet_init
 * builds the mesh, lays the cloth over the mesh's own arrays, makes the draw array and settles the
 * cloth, in that order, because later stages read what earlier ones made. A hit event or a
 * recorded hit fills a store of simulation time in g_net, and RMNet_update spends it by pushing,
 * stepping and copying positions into the draw array. The staticNet flags of both goal ends, set
 * together here, decide whether the cloth or the scene's static nets show.
 */
#include "scene/stadium/net.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "foundation/system/allocator.h"
#include "foundation/system/tunable.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/core/match_events.h"
#include "platform/memory/mem.h"
#include "qvgl/render/display.h"
#include "scene/core/immediate.h"
#include "scene/core/sgr.h"
#include "scene/graph/models.h"
#include "scene/graph/scene_loader.h"
#include "scene/graph/texture_pool.h"
#include "scene/match/assets_links.h"
#include "scene/match/render_data.h"
#include "scene/match/render_manager.h"
#include "scene/stadium/links.h"

namespace {

constexpr const char* kTag = "SGSM::env::RM_NET";
constexpr uint32_t kNetTexture = ('n' << 24) | ('e' << 16) | ('t' << 8) | 't';
// A hit runs the cloth for this much simulation (seconds of 60 ticks): 300 match ticks.
constexpr float kHitEnergy = 5.0f;
constexpr float kTicksPerSecond = 60.0f;
// Equals kHitEnergy times kTicksPerSecond (5 x 60), so change them together; otherwise a replay
// would count a hit as over at another moment than the cloth does.
constexpr float kHitTicks = 300.0f;
// A frame never steps the cloth by more than this (a long pause gives one such step).
constexpr float kMaxStep = 0.5f;
constexpr float kGravity = 9.8f;
constexpr float kLodBias = -0.1f;
// The sphere the view must meet for a goal's net to be drawn, around its goal-line centre.
constexpr float kGoalSphere = 240.0f;

Tunable<int32_t> kDisableNetPhysics{"RMCONFIG_DATA/DISABLE_NET_PHYSICS", 0};

NetModuleState g_net;

// The size is worked out in 32-bit arithmetic, so the count must already be bounded, as
// NetMesh::Build does. Callers test for null and release through freeArray.
template <typename T>
T* heapArray(int32_t count) {
  return static_cast<T*>(MEM_alloc(kTag, static_cast<int32_t>(sizeof(T)) * count, 0));
}
template <typename T>
void freeArray(T*& array) {
  if (array) MEM_free(array);
  array = nullptr;
}

Vec3 sub(const Vec3& a, const Vec3& b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }
float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// --- The mesh's layout ---------------------------------------------------------------------------------

struct Layout {
  // W, L and R are the segments across, in depth and up. The standard net has 18, 6 and 6: 31
  // columns of 7 rows give 217 wall vertices, and 6 roof rows of 17 inner vertices bring the total
  // to 319.
  int32_t W, L, R, columns, rows;
  // A column's vertices are consecutive from the ground up, so index + 1 is the particle above;
  // NetCloth::Push relies on this.
  int32_t Wall(int32_t column, int32_t row) const { return rows * column + row; }
  int32_t Roof(int32_t row, int32_t j) const { return columns * rows + row * (W - 1) + (j - 1); }
  // The vertex at position p (0 at x = +width/2 .. W at -width/2) of roof row v (0 at the goal mouth .. L
  // the back wall's top row).
  int32_t RoofRow(int32_t v, int32_t p) const {
    // Border positions reuse the walls' top vertices, so roof and walls move as one sheet. In the
    // standard net p = 0 gives column 18 + 12 - 2 = 28 on row 2, and column 24, the right back
    // corner, on row 6.
    if (v == L) return Wall(L + W - p, R);
    if (p == 0) return Wall(W + 2 * L - v, R);
    if (p == W) return Wall(v, R);
    return Roof(v, p);
  }
};

enum class Face { kRoof, kSide, kBack };

// firstEdge stands for b0-b1 and secondEdge for a1-b1; the other two sides belong to a
// neighbouring quad or lie between pinned vertices.
struct Quad {
  int32_t a0, b0, b1, a1;
  Face face;
  bool firstEdge, secondEdge;
};

// Every quad in index-list order: the roof row by row from the goal mouth, each row from +x to -x; then
// the right wall, the left wall and the back wall, each column pair from the ground up.
template <typename Fn>
void forEachQuad(const Layout& l, Fn&& fn) {
  for (int32_t v = 0; v < l.L; ++v)
    for (int32_t p = 0; p < l.W; ++p) {
      Quad q{l.RoofRow(v, p), l.RoofRow(v + 1, p), l.RoofRow(v + 1, p + 1), l.RoofRow(v, p + 1), Face::kRoof, true, true};
      // The roof's last quad of a row shares its second edge with the left wall; the back row's quads
      // share their first edge with the back wall, all but the last.
      if (v < l.L - 1 && p == l.W - 1) q.secondEdge = false;
      if (v == l.L - 1 && p < l.W - 1) q.firstEdge = false;
      fn(q);
    }
  auto wallQuads = [&](int32_t from, int32_t to, Face face) {
    for (int32_t k = from; k < to; ++k)
      for (int32_t j = 0; j < l.R; ++j)
        fn(Quad{l.Wall(k, j), l.Wall(k + 1, j), l.Wall(k + 1, j + 1), l.Wall(k, j + 1), face, true, true});
  };
  // This order fixes the draw corners and also the order in which the constraints are relaxed, so
  // changing it changes how the cloth moves.
  wallQuads(l.L + l.W, l.W + 2 * l.L, Face::kSide);
  wallQuads(0, l.L, Face::kSide);
  wallQuads(l.L, l.L + l.W, Face::kBack);
}

}  // namespace

// The total height is 136.96: two lower rows of 17.12 and four upper rows of 25.68, so the mesh is
// finer near the ground.
NetShape NetShape::Standard() {
  NetShape s;
  s.width = 384.0f * 1.0763178f;
  s.lowerHeight = 32.0f * 1.07f;
  s.upperHeight = 128.0f * 1.07f - s.lowerHeight;
  s.depth = 128.0f * 1.0f;
  s.widthSegments = 18;
  s.lowerRows = 2;
  s.upperRows = 4;
  s.depthSegments = 6;
  s.mass = 3.0f;
  s.shortening = 0.91f;
  s.repeatsAround = 63.0f;
  s.repeatsUp = 12.0f;
  return s;
}

// --- NetMesh -------------------------------------------------------------------------------------------

bool NetMesh::Build(const NetShape& s) {
  Free();
  // Counts beyond these give more particles than a signed 16-bit constraint index names.
  constexpr int32_t kMaxSegments = 1000;
  auto inRange = [](int32_t n, int32_t lo) { return n >= lo && n <= kMaxSegments; };
  if (!inRange(s.widthSegments, 2) || !inRange(s.depthSegments, 1) || !inRange(s.lowerRows, 1) ||
      !inRange(s.upperRows, 1))
    return false;
  // Written as !(x > 0) so that a value that is not a number is refused too; the sum lets one test
  // catch an infinite or invalid member.
  if (!(s.width > 0.0f) || !(s.depth > 0.0f) || !(s.lowerHeight > 0.0f) || !(s.upperHeight > 0.0f) ||
      !std::isfinite(s.width + s.depth + s.lowerHeight + s.upperHeight + s.originX + s.baseY))
    return false;
  Layout l{s.widthSegments, s.depthSegments, s.lowerRows + s.upperRows, 0, 0};
  l.columns = l.W + 2 * l.L + 1;
  l.rows = l.R + 1;
  const int64_t vertices = int64_t{l.columns} * l.rows + int64_t{l.L} * (l.W - 1);
  if (vertices > 32767) return false;
  vertexCount = static_cast<int32_t>(vertices);
  triangleCount = 2 * (l.L * l.W + (l.W + 2 * l.L) * l.R);
  indexCount = 3 * triangleCount;
  // Matches what edge writes for the standard net: 102 roof links in depth, 138 in the side walls,
  // 90 across the roof, 216 in the back wall and 2 that the roof's last quad repeats from the
  // walls, 548 in all. Keep it in step with forEachQuad and the pins, because edge drops links
  // beyond it.
  const int32_t capacity = l.L * (l.W - 1) + l.R * (4 * l.L - 1) + l.W * (l.L - 1) + 2 * l.R * l.W + 2;

  positions = heapArray<float>(3 * vertexCount);
  uvs = heapArray<float>(2 * indexCount);
  movable = heapArray<uint8_t>(vertexCount + 1);
  indices = heapArray<uint16_t>(indexCount);
  constraints = heapArray<NetConstraint>(capacity);
  if (!positions || !uvs || !movable || !indices || !constraints) {
    Free();
    return false;
  }

  // Vertices: the 31 wall columns from the left post along the back to the right post, each from the
  // ground up, then the roof's inner rows.
  const float c = s.width / static_cast<float>(l.W), d = s.depth / static_cast<float>(l.L);
  const float e = s.lowerHeight / static_cast<float>(s.lowerRows), f = s.upperHeight / static_cast<float>(s.upperRows);
  const float h = s.originX - static_cast<float>(l.W) * c / 2.0f, U = h + static_cast<float>(l.W) * c;
  const float top = s.baseY + s.lowerHeight + s.upperHeight;
  auto put = [&](int32_t v, float x, float y, float z) {
    positions[3 * v] = x, positions[3 * v + 1] = y, positions[3 * v + 2] = z;
  };
  for (int32_t k = 0; k < l.columns; ++k) {
    float x, z;
    if (k < l.L) {
      x = h, z = d * static_cast<float>(k);
    } else if (k <= l.L + l.W) {
      x = h + c * static_cast<float>(k - l.L), z = static_cast<float>(l.L) * d;
    } else {
      // The right wall runs back towards the mouth: column 25 lies at 128 - 21.33 = 106.67 and
      // column 30 at 0.
      x = U, z = s.depth - d * static_cast<float>(k - (l.L + l.W + 1) + 1);
    }
    for (int32_t j = 0; j < l.rows; ++j) {
      const float y = j < s.lowerRows ? s.baseY + e * static_cast<float>(j)
                                      : s.baseY + s.lowerHeight + f * static_cast<float>(j - s.lowerRows);
      put(l.Wall(k, j), x, y, z);
    }
  }
  for (int32_t i = 0; i < l.L; ++i)
    for (int32_t j = 1; j < l.W; ++j) put(l.Roof(i, j), U - c * static_cast<float>(j), top, d * static_cast<float>(i));

  // Indices and texture coordinates, three corners a triangle.
  const float o = s.repeatsAround / (2.0f * s.depth + s.width);
  const float m = s.repeatsUp / (s.lowerHeight + s.upperHeight);
  int32_t corner = 0;
  // Texture coordinates belong to corners, not vertices, because a vertex shared by two faces is
  // projected along a different plane for each.
  forEachQuad(l, [&](const Quad& q) {
    const int32_t six[6] = {q.a0, q.b0, q.b1, q.a0, q.a1, q.b1};
    for (int32_t v : six) {
      const float* p = &positions[3 * v];
      float u, w;
      switch (q.face) {
        case Face::kRoof: u = o * p[0], w = m * p[2]; break;
        case Face::kSide: u = o * p[2], w = m * p[1]; break;
        default: u = o * p[0], w = m * p[1]; break;
      }
      indices[corner] = static_cast<uint16_t>(v);
      uvs[2 * corner] = u, uvs[2 * corner + 1] = w;
      ++corner;
    }
  });

  // Pinned: both posts, the crossbar's roof row, the two top back corners and the ground.
  const uint8_t moves = 1.0f / s.mass != 0.0f ? 1 : 0;
  // The fill has to come before the pins, which clear single flags. An infinite mass has an
  // inverse of 0 and pins the whole net.
  std::memset(movable, moves, static_cast<size_t>(vertexCount));
  movable[vertexCount] = 0;
  for (int32_t j = 0; j < l.rows; ++j) movable[l.Wall(0, j)] = movable[l.Wall(l.W + 2 * l.L, j)] = 0;
  for (int32_t j = 1; j < l.W; ++j) movable[l.Roof(0, j)] = 0;
  movable[l.Wall(l.L, l.R)] = movable[l.Wall(l.L + l.W, l.R)] = 0;
  for (int32_t k = 0; k < l.W + 2 * l.L; ++k) movable[l.Wall(k, 0)] = 0;

  // Constraints: each quad's right-hand edge (b0-b1) and top edge (a1-b1) where an end moves.
  constraintCount = 0;
  // Needs the final pins, since a link between two pinned ends could move nothing and is left out.
  // With a shortening of 0.91 a 22.96 link wants about 20.9, so the links pull inwards from the
  // start.
  auto edge = [&](int32_t a, int32_t b) {
    if (!movable[a] && !movable[b]) return;
    if (constraintCount >= capacity) return;
    const Vec3 pa{positions[3 * a], positions[3 * a + 1], positions[3 * a + 2]};
    const Vec3 pb{positions[3 * b], positions[3 * b + 1], positions[3 * b + 2]};
    const Vec3 delta = sub(pb, pa);
    constraints[constraintCount++] = {static_cast<int16_t>(a), static_cast<int16_t>(b), s.shortening * std::sqrt(dot(delta, delta))};
  };
  forEachQuad(l, [&](const Quad& q) {
    if (q.firstEdge) edge(q.b0, q.b1);
    if (q.secondEdge) edge(q.a1, q.b1);
  });
  return true;
}

void NetMesh::Free() {
  freeArray(constraints);
  freeArray(movable);
  freeArray(indices);
  freeArray(uvs);
  freeArray(positions);
  vertexCount = triangleCount = indexCount = constraintCount = 0;
}

// --- NetCloth ------------------------------------------------------------------------------------------

bool NetCloth::Init(int32_t particles, float* restPositions, int32_t constraintCount, NetConstraint* constraints,
                    const uint8_t* movable, float gravity) {
  Free();
  if (particles <= 0 || !restPositions || constraintCount < 0 || (constraintCount > 0 && !constraints) || !movable)
    return false;
  for (int32_t i = 0; i < constraintCount; ++i)
    if (constraints[i].first < 0 || constraints[i].first >= particles || constraints[i].second < 0 ||
        constraints[i].second >= particles)
      return false;
  const size_t bytes = sizeof(Vec3) * static_cast<size_t>(particles);
  mCurrent = static_cast<Vec3*>(System::AllocTagged(kTag, "NetCloth::Current", bytes, 0, 16, 0));
  mPrevious = static_cast<Vec3*>(System::AllocTagged(kTag, "NetCloth::Previous", bytes, 0, 16, 0));
  if (!mCurrent || !mPrevious) {
    Free();
    return false;
  }
  mCount = particles;
  // These three arrays remain the mesh's memory: it must not be freed while the cloth is in use,
  // and AdoptCurrentAsRest writes back into it.
  mRest = restPositions;
  mConstraintCount = constraintCount;
  mConstraints = constraints;
  mMovable = movable;
  mAcceleration = Vec3{0.0f, -gravity, 0.0f};
  mHeld = -1;
  Reset();
  // Relax needs squared lengths. They are squared in place in the mesh's records, so another Init
  // needs a fresh Build first; coming last, this leaves the lengths alone when Init fails.
  for (int32_t i = 0; i < constraintCount; ++i) constraints[i].rest *= constraints[i].rest;
  return true;
}

void NetCloth::Free() {
  if (System::ZevoAllocator* a = System::GlobalAllocator()) {
    if (mCurrent) a->Free(mCurrent);
    if (mPrevious) a->Free(mPrevious);
  }
  mCurrent = mPrevious = nullptr;
  mCount = 0;
  mConstraintCount = 0;
  mHeld = -1;
}

// Equal current and previous positions mean no speed in the next Integrate. The copy also needs
// Vec3 to be three packed floats, as mRest is laid out.
void NetCloth::Reset() {
  if (!mCurrent) return;
  const size_t bytes = sizeof(Vec3) * static_cast<size_t>(mCount);
  std::memcpy(mCurrent, mRest, bytes);
  std::memcpy(mPrevious, mRest, bytes);
}

void NetCloth::AdoptCurrentAsRest() {
  if (mCurrent) std::memcpy(mRest, mCurrent, sizeof(Vec3) * static_cast<size_t>(mCount));
}

// A hold lasts for one step, so a particle that must stay pushed needs a new Push and Hold before
// each Step.
void NetCloth::Step(float dt, int32_t iterations, float damping) {
  if (!mCurrent) return;
  if (mHeld >= 0) mCurrent[mHeld] = mHeldPosition;
  Integrate(dt, damping);
  Relax(iterations);
  mHeld = -1;
}

// A particle's speed is the difference between its two stored positions, and k is the share of it
// kept. With k = 0.86, current 10 and previous 9, the new value is 1.86 x 10 - 0.86 x 9 = 10.86.
// Only gravity is scaled by dt, not the carried move.
void NetCloth::Integrate(float dt, float k) {
  const float dt2 = dt * dt;
  for (int32_t i = 0; i < mCount; ++i) {
    const Vec3& c = mCurrent[i];
    Vec3& p = mPrevious[i];  // becomes the new position
    Vec3 n{(1.0f + k) * c.x - k * p.x, (1.0f + k) * c.y - k * p.y, (1.0f + k) * c.z - k * p.z};
    if (mMovable[i]) {
      n.x += mAcceleration.x * dt2;
      n.y += mAcceleration.y * dt2;
      n.z += mAcceleration.z * dt2;
    }
    p = n;
  }
  // The old positions stay readable through Previous(), which RMNet_update draws. A pointer taken
  // from Current() before a step no longer points at the current positions after it.
  std::swap(mCurrent, mPrevious);
}

void NetCloth::Relax(int32_t iterations) {
  for (int32_t n = 0; n < iterations; ++n) {
    for (int32_t i = 0; i < mConstraintCount; ++i) {
      const NetConstraint& c = mConstraints[i];
      Vec3& a = mCurrent[c.first];
      Vec3& b = mCurrent[c.second];
      const Vec3 delta = sub(b, a);
      const float sum = dot(delta, delta) + c.rest;
      if (!(sum > 0.0f)) continue;  // two particles on one point with no length to keep
      // Approximates the correction without a square root. For a rest length of 10 and a distance
      // of 11, s = 100 / 221 - 0.5 = -0.0475, so each end moves about 0.52 towards the other and
      // the distance becomes about 9.95. A pinned end leaves its half undone, which later passes
      // reduce.
      const float s = c.rest / sum - 0.5f;
      if (mMovable[c.first]) a = Vec3{a.x - s * delta.x, a.y - s * delta.y, a.z - s * delta.z};
      if (mMovable[c.second]) b = Vec3{b.x + s * delta.x, b.y + s * delta.y, b.z + s * delta.z};
    }
    // Links may have dragged the held particle, so each pass puts it back; writing the previous
    // position too leaves it without speed for the next step.
    if (mHeld >= 0) mCurrent[mHeld] = mPrevious[mHeld] = mHeldPosition;
  }
}

// Measures against the shape at rest, not the moving cloth, so a swinging net does not change
// which particle the ball picks.
int32_t NetCloth::FindNearest(const Vec3& point, float radius) {
  const Vec3* rest = Rest();
  float best = radius * radius;
  int32_t found = -1;
  for (int32_t i = 0; i < mCount; ++i) {
    const Vec3 d = sub(point, rest[i]);
    const float d2 = dot(d, d);
    if (d2 <= best) found = i, best = d2;
  }
  mNearest = found;
  mNearestDistance2 = best;
  return found;
}

int32_t NetCloth::Push(const Vec3& p, float ballRadius, float searchRadius) {
  int32_t i = FindNearest(p, searchRadius);
  if (i < 0) return -1;
  // The test for exactly 0 works because the standard net's base is at 0 and pinned particles take
  // no gravity, so settling leaves their height unchanged.
  if (!mMovable[i]) {
    // A pinned particle on the ground passes the push to the one above it.
    if (Rest()[i].y != 0.0f || i + 1 >= mCount) return i;
    ++i;
    if (!mMovable[i]) return i;
  }
  // With the rest position at z 128, the ball's centre straight behind it at 130 and a radius of
  // 4, the scale is 4 / 2 = 2 and the particle goes to 130 + 2 x 2 = 134. At distance 0 there is
  // no direction, so the particle keeps its place.
  if (mNearestDistance2 > 0.0f) {
    const float scale = ballRadius / std::sqrt(mNearestDistance2);
    const Vec3 away = sub(p, Rest()[i]);
    mCurrent[i] = Vec3{p.x + away.x * scale, p.y + away.y * scale, p.z + away.z * scale};
  }
  return i;
}

// Takes the position at the time of the call, so it has to follow Push.
void NetCloth::Hold(int32_t index) {
  if (index < 0 || index >= mCount) return;
  mHeld = index;
  mHeldPosition = mCurrent[index];
}

// --- Contact -------------------------------------------------------------------------------------------

bool NET_touches(const NetContactBox& box, int32_t zone, const Vec3& b, float r) {
  // From inside, contact means that the ball reaches past the roof, a side or the back; from
  // outside, below, it means that the ball overlaps the box. With the back at 128, a ball of
  // radius 4 centred at z 125 touches from inside, since 129 > 128.
  if (zone >= 1 && zone <= 4) return b.y + r > box.top || b.x - r < box.left || b.x + r > box.right || b.z + r > box.back;
  if (zone >= 5 && zone <= 8) return b.y - r < box.top && b.x + r > box.left && b.x - r < box.right && b.z - r < box.back;
  return false;
}

// --- The module ----------------------------------------------------------------------------------------

namespace {

// The scene's net texture: the page holding the shape `nett` on any object of the current scene.
SHAPE** netTextureHandle() {
  SGSM::Scene* scene = RM_getCurrentScene();
  if (!scene) return nullptr;
  const int32_t objects = SGSM_getSceneStats(scene).objects;
  // Gives the address of the page's image pointer, not the image itself; the first object that has
  // the texture wins.
  for (int32_t o = 0; o < objects; ++o)
    if (SGSM::TexturePage* page = SGSM_findPageWithTexture(SGSM_getSceneObjectInstance(scene, o), kNetTexture))
      return &page->image;
  return nullptr;
}

// Darkens the net near the ground and near the mouth. At y = 17.12, away from the mouth, the shade
// is 150 + 105 x 17.12 / 41.09, cut to 193. In the front quarter of the depth the z ramp replaces
// the height ramp, except on the top row.
uint8_t grey(const float* p, const NetShape& s) {
  const float height = s.lowerHeight + s.upperHeight;
  float g = p[1] < 0.3f * height ? 150.0f + 105.0f * p[1] / (0.3f * height) : 255.0f;
  if (p[2] < s.depth / 4.0f && p[1] < height) g = 150.0f + 105.0f * p[2] / (s.depth / 4.0f);
  return static_cast<uint8_t>(static_cast<int32_t>(g));
}

// The cloth's positions of every triangle corner into the draw array.
void copyPositions(const Vec3* from) {
  NetModuleState& n = g_net;
  SGRDA_lock(n.drawArray);
  // Spreads the shared vertices out to one per triangle corner, 1728 for the standard net's 576
  // triangles. The fourth component keeps the 1 that makeDrawArray wrote.
  for (int32_t c = 0; c < n.mesh.indexCount; ++c) {
    const Vec3& p = from[n.mesh.indices[c]];
    n.drawPositions[4 * c] = p.x, n.drawPositions[4 * c + 1] = p.y, n.drawPositions[4 * c + 2] = p.z;
  }
  SGRDA_unlock(n.drawArray);
}

bool makeDrawArray() {
  NetModuleState& n = g_net;
  const int32_t corners = n.mesh.indexCount;
  n.drawPositions = heapArray<float>(4 * corners);
  n.drawUVs = heapArray<float>(4 * corners);
  n.drawColours = heapArray<uint32_t>(corners);
  // Whatever was allocated stays in g_net; RMNet_init answers a failure with freeModule.
  if (!n.drawPositions || !n.drawUVs || !n.drawColours) return false;
  for (int32_t c = 0; c < corners; ++c) {
    // The shade is taken from the built shape, so this has to run before AdoptCurrentAsRest
    // overwrites the mesh's positions.
    const float* p = &n.mesh.positions[3 * n.mesh.indices[c]];
    n.drawPositions[4 * c + 3] = 1.0f;
    n.drawUVs[4 * c] = n.mesh.uvs[2 * c], n.drawUVs[4 * c + 1] = n.mesh.uvs[2 * c + 1];
    n.drawUVs[4 * c + 2] = n.drawUVs[4 * c + 3] = 1.0f;
    const uint32_t g = grey(p, n.shape);
    n.drawColours[c] = 0xFF000000u | g << 16 | g << 8 | g;
  }
  n.drawArray = SGRDA_createTexturedByHandle(netTextureHandle(), n.drawUVs, n.drawPositions, n.drawColours);
  if (!n.drawArray) return false;
  SGRDA_setPrimType(n.drawArray, 2);
  SGRDA_setBlendMode(n.drawArray, 0);
  SGRDA_setAlphaTestMethod(n.drawArray, 6);
  SGRDA_setAlphaRef(n.drawArray, 22);
  SGRDA_lock(n.drawArray);
  SGRDA_unlock(n.drawArray);
  return true;
}

void freeModule() {
  NetModuleState& n = g_net;
  // The draw array goes with its arrays: left in the scene's list it would point at freed memory.
  SGRDA_destroy(n.drawArray);
  n.drawArray = nullptr;
  freeArray(n.drawColours);
  freeArray(n.drawUVs);
  freeArray(n.drawPositions);
  n.cloth.Free();
  n.mesh.Free();
  n.built = false;
}

void setStaticNets(int32_t value) {
  g_matchRenderData.goalEnds[0].staticNet = value;
  g_matchRenderData.goalEnds[1].staticNet = value;
}

int32_t readLe32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
}
void writeLe32(uint8_t* p, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  p[0] = static_cast<uint8_t>(v), p[1] = static_cast<uint8_t>(v >> 8), p[2] = static_cast<uint8_t>(v >> 16),
  p[3] = static_cast<uint8_t>(v >> 24);
}

// The graphics library's mip-map bias for the net's fine texture while the module runs, 0 again on
// every way out.
struct LodBiasScope {
  LodBiasScope() { QVGL::SetLodBiasOverride(kLodBias); }
  ~LodBiasScope() { QVGL::SetLodBiasOverride(0.0f); }
  LodBiasScope(const LodBiasScope&) = delete;
  LodBiasScope& operator=(const LodBiasScope&) = delete;
};

// While a replay plays: the time is the replay position, and the recorded hit is replayed once, from a
// rest cloth whenever playback jumped backwards or further than a hit lasts.
float replayTime() {
  NetModuleState& n = g_net;
  if (g_matchRenderData.goalEnds[0].staticNet || g_matchRenderData.goalEnds[1].staticNet) {
    RM_requestAssetRefresh();
    setStaticNets(0);
  }
  const StadiumLinks& links = STADIUM_links();
  const float now = links.replayPosition ? links.replayPosition() : 0.0f;
  uint8_t block[32] = {};
  if (!links.replayNetState || !links.replayNetState(block)) std::memset(block, 0, sizeof block);
  const int32_t hit = readLe32(block + 24), zone = readLe32(block + 28);
  const float t = static_cast<float>(hit);
  // Once a hit is over, clearing lastUpdate forces the reset below: for hit 1000 at position 1400,
  // 1400 - 0 > 300. The reset also clears lastReplayedHit, so jumping back can replay the same
  // hit.
  if (hit > 0 && now - t > kHitTicks) n.lastUpdate = 0.0f;
  if (n.lastUpdate > now || now - n.lastUpdate > kHitTicks) {
    n.cloth.Reset();
    n.positionsDirty = true;
    n.lastReplayedHit = 0;
    n.energy = 0.0f;
    n.lastUpdate = now;
  }
  // Time restarts at the hit's own tick, so the caller steps from there: a hit at 1000 first seen
  // at 1012 gives 12 / 60 = 0.2 seconds.
  if (now >= t && now - t < kHitTicks && hit != n.lastReplayedHit) {
    n.energy = kHitEnergy;
    n.lastReplayedHit = hit;
    n.zone = zone;  // a zone outside 1-8 never touches (NET_touches)
    n.lastUpdate = t;
    n.contact = true;
  }
  return now;
}

void drawGoals() {
  NetModuleState& n = g_net;
  const float g = g_fieldGeometry.halfLength - 0.5f * g_fieldGeometry.goalConstants[3];
  for (int32_t end = 0; end < 2; ++end) {
    const float sign = end == 0 ? 1.0f : -1.0f;
    Mat44 m{};
    // Negating both x and z is a half turn, not a mirror image. RMNet_update brings the ball into
    // the net's frame by the inverse of this matrix, so the two must change together.
    m.m[0] = sign, m.m[5] = 1.0f, m.m[10] = sign, m.m[15] = 1.0f;
    m.m[14] = sign * g;
    if (!SGR_isSphereVisible(host::gfx::Vector3{0.0f, 0.0f, sign * g}, kGoalSphere)) continue;
    SGRDA_setMatrix(n.drawArray, m);
    SGRDA_draw(n.drawArray, n.mesh.triangleCount);
  }
}

}  // namespace

const NetModuleState& RMNet_state() { return g_net; }

void RMNet_init(void*, void*) {
  NetModuleState& n = g_net;
  if (n.built) freeModule();
  n.physicsDisabled = kDisableNetPhysics.Get();
  if (n.physicsDisabled != 0) return;
  n.shape = NetShape::Standard();
  if (!n.mesh.Build(n.shape) ||
      !n.cloth.Init(n.mesh.vertexCount, n.mesh.positions, n.mesh.constraintCount, n.mesh.constraints, n.mesh.movable,
                    kGravity)) {
    SGR_printf("RMNet: the goal net cannot be built; the static nets stay\n");
    freeModule();
    return;
  }
  n.box = NetContactBox{-n.shape.width / 2.0f, n.shape.width / 2.0f, 0.0f, n.shape.lowerHeight + n.shape.upperHeight,
                        0.0f, n.shape.depth};
  n.iterations = 6;
  n.damping = 0.86f;
  if (!makeDrawArray()) {
    SGR_printf("RMNet: the goal net's draw array cannot be made; the static nets stay\n");
    freeModule();
    return;
  }
  // Settle the built shape under gravity and keep that as the shape at rest.
  for (int32_t i = 0; i < 3; ++i) n.cloth.Step(0.1f, 3, 0.86f);
  // From here Reset and FindNearest use the settled shape, which replaces the built one in the
  // mesh's positions.
  n.cloth.AdoptCurrentAsRest();
  copyPositions(n.cloth.Current());
  // Registered only once everything is built, so a failed init leaves the static nets without a
  // hit handler from this call.
  MATCHEVENT_register(MEV_NET_IMPACT, static_cast<int32_t>(sizeof(NetImpactPayload)), RMNet_onNetHit);
  n.energy = 0.0f;
  n.lastUpdate = 0.0f;
  n.hitTick = 0;
  n.lastReplayedHit = 0;
  n.zone = 0;
  n.positionsDirty = true;
  n.contact = false;
  n.built = true;
}

void RMNet_release(void*, void*) {
  if (g_net.physicsDisabled != 0) return;
  freeModule();
}

void RMNet_update(void*, void*) {
  NetModuleState& n = g_net;
  LodBiasScope bias;
  if (n.physicsDisabled != 0 || !n.built) {
    setStaticNets(1);
    return;
  }
  const MatchAssetsLinks& assets = MATCHASSETS_links();
  const bool replaying = assets.replayPlaying && assets.replayPlaying();
  // replayTime may move lastUpdate, so it has to run before the step is worked out.
  const float now = replaying ? replayTime() : static_cast<float>(g_aiEngine.matchTick);
  const float step = (now - n.lastUpdate) / kTicksPerSecond;
  // Also a time that is not a number steps nothing.
  const float dt = step > kMaxStep ? kMaxStep : (step >= 0.0f ? step : 0.0f);
  // Set ahead of the early return, so that time keeps pace while the static nets show and the
  // first step after a hit does not cover the idle time before it.
  n.lastUpdate = now;
  SGR_setDepthTest(1);
  const GoalEnd* ends = g_matchRenderData.goalEnds;
  if (ends[0].staticNet == 1 && ends[1].staticNet == 1) return;

  if (n.energy > 0.0f) {
    const float* b = g_matchRenderData.ballPosition;
    const float g = g_fieldGeometry.halfLength - 0.5f * g_fieldGeometry.goalConstants[3];
    // For example, with g = 1000 a ball at x 20, z -1050 becomes x -20, z 50: 50 units behind the
    // goal line in the one frame that both goals share.
    const Vec3 local = b[2] < 0.0f ? Vec3{-b[0], b[1], -(b[2] + g)} : Vec3{b[0], b[1], b[2] - g};
    const float radius = g_ballSim.radius;
    if (NET_touches(n.box, n.zone, local, radius)) {
      const int32_t i = n.cloth.Push(local, radius, 10.0f * radius);
      if (i != -1) n.cloth.Hold(i);
    }
    n.cloth.Step(dt, n.iterations, n.damping);
    n.energy -= dt;
    n.positionsDirty = true;
  }
  if (n.drawArray && n.positionsDirty) {
    // The state before this frame's step, so the picture trails the simulation by one step.
    copyPositions(n.cloth.Previous());
    n.positionsDirty = false;
  }
  const bool cutScene = assets.cutScenePlaying && assets.cutScenePlaying();
  if (!replaying && !cutScene && n.energy <= 0.0f) {
    // Looks at the flags before they are set, so the refresh is requested only on the change. The
    // cloth is still drawn below in this frame; an update that finds both flags at 1 returns
    // before drawing.
    if (ends[0].staticNet == 0 || ends[1].staticNet == 0) RM_requestAssetRefresh();
    setStaticNets(1);
  }
  if (n.drawArray) drawGoals();
}

void RMNet_applyAlphaTest(void* instance, void*) {
  ModelInstance* model = static_cast<ModelInstance*>(instance);
  if (!model) return;
  for (int32_t p = 0; p < model->partCount; ++p)
    SGR_forEachGeoPrimState(
        model->parts[p],
        [](GeoPrimState* s, void*) {
          s->SetTransparencyMethod(1);
          s->SetAlphaBlendMode(1);
          s->SetAlphaTestEnable(1);
          s->SetAlphaTestMethod(7);
          s->SetAlphaCompareValue(22);
        },
        nullptr);
}

void RMNet_onNetHit(int32_t, void* payload) {
  NetModuleState& n = g_net;
  // After a release built is false, so a hit that still arrives touches none of the freed arrays.
  if (!n.built) return;
  // Without a payload the zone is 0, which never touches: the cloth still runs, but the ball does
  // not push it.
  n.zone = payload ? static_cast<const NetImpactPayload*>(payload)->zone : 0;
  n.hitTick = g_aiEngine.matchTick;
  setStaticNets(0);
  RM_requestAssetRefresh();
  // A hit during a run starts the full time again instead of adding to what is left.
  n.energy = kHitEnergy;
  n.contact = false;
}

void RMNet_writeReplayState(uint8_t block[32]) {
  // Writes only bytes 24 to 31 of the block, at the offsets replayTime reads. The tick stays after
  // the cloth has calmed, so replayTime has to judge a hit's age itself.
  writeLe32(block + 24, g_net.hitTick);
  writeLe32(block + 28, g_net.zone);
}
