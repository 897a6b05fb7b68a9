// Bodies against nets, boards and the penalty-area lines: the static segments, the mesh's low edges, the
// per-tick pass with its push, reactions and net reports, and the goalkeeper's ball kept in his area.
#include "ai/defence/environment.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ai/actions/interface.h"
#include "ai/actions/states/open_play.h"
#include "ai/defence/interface.h"
#include "ai/defence/separation.h"
#include "ai/defence/tackle_internal.h"
#include "animation/canned_instance.h"
#include "animation/match_actor.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "foundation/system/allocator.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/core/event_bus.h"
#include "match/core/match_events.h"
#include "match/core/maths.h"
#include "match/determinism/random.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"
#include "platform/core/sys.h"

namespace {

constexpr float kNetDepth = 120.0f;
constexpr float kReach = 112.0f;         // segments further than this are not looked at
constexpr float kLowEdge = 32.0f;        // mesh edges below this height are obstacles
constexpr float kParked = 13000.0f;      // players parked beyond this test nothing
constexpr float kBallInside = 8.0f;      // the held ball keeps this far inside the area's lines
constexpr int32_t kNetReportLead = 19;   // the net is told this many ticks before a stop's lockout ends
const char* const kMeshTag = "AI::EnvironmentCollision";

EnvStaticSegments g_static;
EnvSegment* g_edges = nullptr;
// Each edge's ground box grown by the reach (and one unit spare for rounding), in the edges' block after
// them: a player outside it is out of the edge's reach whatever its height.
struct EdgeReach {
  float minX, maxX, minZ, maxZ;
};
EdgeReach* g_edgeReach = nullptr;
int32_t g_edgeCount = 0;
bool g_edgesFromHeap = false;

// The edges by ground cell: a grid over the reach boxes, each cell listing (in index order) the edges
// whose reach box overlaps it. A point's cell and a box's cells come from the same monotonic mapping, so
// a point inside a box lies in a cell the box covers: an edge missing from the point's cell list has its
// box clear of the point, and the box test would have skipped it. A point whose coordinates are not
// numbers has no cell (the box tests then answer as before, edge by edge).
constexpr int32_t kCells = 32;  // a side
struct EdgeCells {
  float minX, minZ, scaleX, scaleZ;
  int32_t first[kCells * kCells + 1];  // cell c's edges are index[first[c]] .. index[first[c + 1] - 1]
  int32_t* index;
};
EdgeCells g_edgeCells;
// The ground box of each end's three nets (their end points' extent).
EdgeReach g_netBoxes[2];
// Kinds whose clip was missing from the bank and already reported.
uint32_t g_missingReported = 0;

int32_t now() { return g_aiEngine.matchTick; }

float sq(float v) { return v * v; }

Vec3 sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float len3(const Vec3& v) { return MATH_sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

void freeBlock(void* block) {
  if (block == nullptr) return;
  if (g_edgesFromHeap) {
    if (System::ZevoAllocator* a = System::GlobalAllocator()) a->Free(block);
  } else {
    std::free(block);
  }
}

void freeEdges() {
  freeBlock(g_edgeCells.index);
  g_edgeCells.index = nullptr;
  if (g_edges == nullptr) return;
  freeBlock(g_edges);
  g_edges = nullptr;
  g_edgeReach = nullptr;
  g_edgeCount = 0;
}

static_assert(sizeof(EnvSegment) % alignof(EdgeReach) == 0);

EnvSegment* allocEdges(int32_t count) {
  const size_t bytes = (sizeof(EnvSegment) + sizeof(EdgeReach)) * static_cast<size_t>(count);
  if (System::GlobalAllocator()) {
    g_edgesFromHeap = true;
    return static_cast<EnvSegment*>(System::AllocTagged("", kMeshTag, bytes, 0, 16, 0));
  }
  g_edgesFromHeap = false;
  return static_cast<EnvSegment*>(std::calloc(1, bytes));
}

// The block for the cell lists, from the allocator the edges came from.
int32_t* allocCellIndex(int32_t count) {
  const size_t bytes = sizeof(int32_t) * static_cast<size_t>(count);
  if (g_edgesFromHeap) return static_cast<int32_t*>(System::AllocTagged("", kMeshTag, bytes, 0, 16, 0));
  return static_cast<int32_t*>(std::calloc(1, bytes));
}

// The cell of a coordinate along one axis, clamped to the grid; -1 for a coordinate that is not a number.
int32_t cellAlong(float v, float min, float scale) {
  const float t = (v - min) * scale;
  if (std::isnan(t)) return -1;
  if (!(t >= 1.0f)) return 0;
  if (t >= static_cast<float>(kCells - 1)) return kCells - 1;
  return static_cast<int32_t>(t);
}

// The cell of a ground point, -1 when it has none (no cell lists, or a coordinate not a number).
int32_t cellOf(float x, float z) {
  if (g_edgeCells.index == nullptr) return -1;
  const int32_t cx = cellAlong(x, g_edgeCells.minX, g_edgeCells.scaleX);
  const int32_t cz = cellAlong(z, g_edgeCells.minZ, g_edgeCells.scaleZ);
  return cx < 0 || cz < 0 ? -1 : cz * kCells + cx;
}

// Lists each edge under every cell its reach box overlaps. Without the lists (no memory for them, or an
// edge whose box is not made of numbers and so is never skipped by the box test) every point has no cell,
// and the edges are all tested as before.
void buildEdgeCells() {
  EdgeCells& g = g_edgeCells;
  g.index = nullptr;
  if (g_edgeCount <= 0) return;
  for (int32_t i = 0; i < g_edgeCount; ++i) {
    const EdgeReach& r = g_edgeReach[i];
    if (std::isnan(r.minX) || std::isnan(r.maxX) || std::isnan(r.minZ) || std::isnan(r.maxZ)) return;
  }
  float minX = g_edgeReach[0].minX, maxX = g_edgeReach[0].maxX, minZ = g_edgeReach[0].minZ, maxZ = g_edgeReach[0].maxZ;
  for (int32_t i = 1; i < g_edgeCount; ++i) {
    const EdgeReach& r = g_edgeReach[i];
    minX = std::fmin(minX, r.minX);
    maxX = std::fmax(maxX, r.maxX);
    minZ = std::fmin(minZ, r.minZ);
    maxZ = std::fmax(maxZ, r.maxZ);
  }
  g.minX = minX;
  g.minZ = minZ;
  g.scaleX = maxX > minX ? static_cast<float>(kCells) / (maxX - minX) : 0.0f;
  g.scaleZ = maxZ > minZ ? static_cast<float>(kCells) / (maxZ - minZ) : 0.0f;
  // Counted first, then placed: first[c + 1] counts cell c's edges, summed into starts.
  for (int32_t& f : g.first) f = 0;
  const auto eachCell = [&](const EdgeReach& r, auto&& f) {
    const int32_t x0 = cellAlong(r.minX, g.minX, g.scaleX), x1 = cellAlong(r.maxX, g.minX, g.scaleX);
    const int32_t z0 = cellAlong(r.minZ, g.minZ, g.scaleZ), z1 = cellAlong(r.maxZ, g.minZ, g.scaleZ);
    for (int32_t cz = z0; cz >= 0 && cz <= z1; ++cz)
      for (int32_t cx = x0; cx >= 0 && cx <= x1; ++cx) f(cz * kCells + cx);
  };
  int64_t total = 0;
  for (int32_t i = 0; i < g_edgeCount; ++i) eachCell(g_edgeReach[i], [&](int32_t c) { ++g.first[c + 1], ++total; });
  if (total > INT32_MAX) return;
  for (int32_t c = 0; c < kCells * kCells; ++c) g.first[c + 1] += g.first[c];
  int32_t* index = allocCellIndex(total > 0 ? static_cast<int32_t>(total) : 1);
  if (index == nullptr) return;
  int32_t placed[kCells * kCells];
  for (int32_t c = 0; c < kCells * kCells; ++c) placed[c] = g.first[c];
  for (int32_t i = 0; i < g_edgeCount; ++i) eachCell(g_edgeReach[i], [&](int32_t c) { index[placed[c]++] = i; });
  g.index = index;
}

bool lowObject(const COLLISION_OBJECT_DEF& o) { return o.boxMin.y < kLowEdge || o.boxMax.y < kLowEdge; }

// Walks the low edges of the mesh; fill null counts them. Returns the count; badFaces counts the
// triangles naming a point the object lacks.
int32_t walkEdges(EnvSegment* fill, int32_t* badFaces) {
  const FieldGeometry& f = g_fieldGeometry;
  int32_t n = 0;
  *badFaces = 0;
  for (int32_t i = 0; f.objects != nullptr && i < f.objectCount; ++i) {
    const COLLISION_OBJECT_DEF& o = f.objects[i];
    if (!lowObject(o) || o.points == nullptr || o.faces == nullptr) continue;
    for (int32_t k = 0; k < o.faceCount; ++k) {
      const uint16_t* t = o.faces[k].points;
      if (t[0] >= o.pointCount || t[1] >= o.pointCount || t[2] >= o.pointCount) {
        ++*badFaces;
        continue;
      }
      const Vec3& p0 = o.points[t[0]];
      const Vec3& p1 = o.points[t[1]];
      const Vec3& p2 = o.points[t[2]];
      if (p0.y < kLowEdge && p1.y < kLowEdge) {
        if (fill) fill[n] = {p0, p1};
        ++n;
      }
      if (p1.y < kLowEdge && p2.y < kLowEdge) {
        if (fill) fill[n] = {p1, p2};
        ++n;
      }
    }
  }
  return n;
}

int32_t sideOf(const AiPlayer* p) { return p->team != nullptr ? (p->team->side & 1) : 0; }

bool usable(const AiPlayer* p) { return p != nullptr && p->actor != nullptr && p->team != nullptr; }




void setWantedFacing(AiPlayer* p, float heading) {
  if (Animation::MatchActor* a = ACTION_actor(p)) a->wantedFacing = heading;
}

// A held body (its locomotion switched off by a restart's set-up) does not react.
bool bodyHeld(const AiPlayer* p) { return p->actor->locomotionOn == 0; }

const char* reactionClip(int32_t kind, float speed) {
  switch (kind) {
    case ENV_REACT_STOP: return speed > 5.0f ? "7SP_0SP_TRANSITION" : "3SP_0SP_TRANSITION";
    case ENV_REACT_SIDESTEP_POS: return "AVOID_TACKLE_45C";
    case ENV_REACT_SIDESTEP_NEG: return "AVOID_TACKLE_45C_2";
    case ENV_REACT_HEAD_ON: return "7SP_AVOID2_PLAYER_0";
    case ENV_REACT_TURN_LEFT: return "0SP_STAND_90L";
    case ENV_REACT_TURN_BACK: return "0SP_STAND_180";
    case ENV_REACT_TURN_RIGHT: return "0SP_STAND_90R";
    default: return nullptr;
  }
}

// The point of segment a-b nearest p in the ground plane.
Vec3 nearestOnSegmentXZ(const Vec3& a, const Vec3& b, const Vec3& p) {
  const float dx = b.x - a.x, dz = b.z - a.z;
  const float len2 = dx * dx + dz * dz;
  float t = len2 > 0.0f ? ((p.x - a.x) * dx + (p.z - a.z) * dz) / len2 : 0.0f;
  t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
  return {a.x + t * dx, 0.0f, a.z + t * dz};
}

// The uniform draw the obstacle choice makes: the low 16 bits of the match's generator over 65535.
float uniformDraw() { return static_cast<float>(SIMRAND_get() & 0xFFFF) / 65535.0f; }

void fireNetImpact(AiPlayer* p, int32_t panelId) {
  NetImpactPayload hit{};
  hit.velocity = p->actor->velocity;
  hit.position = {p->actor->position.x, 48.0f, p->actor->position.z};
  hit.zone = panelId;
  MATCHEVENT_fire(MEV_NET_IMPACT, &hit);
}

// The three panels of a goal zone; the pass ends there.
void collideNets(AiPlayer* p, int32_t end) {
  const EnvEnd& e = g_static.ends[end];
  for (int32_t i = 0; i < 3; ++i) {
    int32_t kind = 0;
    if (!ENV_collideSegment(p, &e.nets[i], &kind)) continue;
    if (kind >= ENV_REACT_TURN_LEFT && kind <= ENV_REACT_TURN_RIGHT) continue;
    if (now() == ENV_getLockoutTick(p) - kNetReportLead) fireNetImpact(p, e.netPanelIds[i]);
  }
}

}  // namespace

const EnvStaticSegments& ENV_staticSegments() { return g_static; }

void ENV_buildStaticSegments() {
  const FieldGeometry& f = g_fieldGeometry;
  const float L = f.halfLength, G = f.goalHalfWidth, D = kNetDepth;
  const float PW = f.penaltyAreaHalfWidth, PD = f.penaltyAreaDepth;
  EnvEnd& e0 = g_static.ends[0];
  e0.nets[0] = {{G, 0.0f, -L}, {G, 0.0f, -L - D}};
  e0.nets[1] = {{-G, 0.0f, -L}, {-G, 0.0f, -L - D}};
  e0.nets[2] = {{G, 0.0f, -L - D}, {-G, 0.0f, -L - D}};
  e0.netPanelIds[0] = 4;
  e0.netPanelIds[1] = 2;
  e0.netPanelIds[2] = 3;
  EnvEnd& e1 = g_static.ends[1];
  e1.nets[0] = {{G, 0.0f, L}, {G, 0.0f, L + D}};
  e1.nets[1] = {{-G, 0.0f, L}, {-G, 0.0f, L + D}};
  e1.nets[2] = {{G, 0.0f, L + D}, {-G, 0.0f, L + D}};
  e1.netPanelIds[0] = 4;
  e1.netPanelIds[1] = 3;
  e1.netPanelIds[2] = 2;
  for (int32_t end = 0; end < 2; ++end) {
    const EnvSegment* n = g_static.ends[end].nets;
    EdgeReach& b = g_netBoxes[end];
    b = {n[0].a.x, n[0].a.x, n[0].a.z, n[0].a.z};
    for (int32_t i = 0; i < 3; ++i)
      for (const Vec3& v : {n[i].a, n[i].b}) {
        b.minX = std::fmin(b.minX, v.x);
        b.maxX = std::fmax(b.maxX, v.x);
        b.minZ = std::fmin(b.minZ, v.z);
        b.maxZ = std::fmax(b.maxZ, v.z);
      }
  }
  for (int32_t end = 0; end < 2; ++end) {
    // z of the goal line and of the area's front line at this end.
    const float goal = end == 1 ? L : -L;
    const float front = end == 1 ? L - PD : PD - L;
    EnvSegment* a = g_static.ends[end].areaLines;
    a[0] = {{PW, 0.0f, goal}, {-PW, 0.0f, goal}};
    a[1] = {{PW, 0.0f, goal}, {PW, 0.0f, front}};
    a[2] = {{PW, 0.0f, front}, {-PW, 0.0f, front}};
    a[3] = {{-PW, 0.0f, front}, {-PW, 0.0f, goal}};
  }
  // A lockout of an earlier match would hold a player back at this one's start.
  for (int32_t team = 0; team < 2; ++team)
    for (int32_t i = 0; i < TEAM_PLAYERS; ++i)
      if (BodySpacingRecord* r = SPACING_record(TEAM_getPlayer(team, i))) r->envLockoutTick = 0;
  g_missingReported = 0;
}

void ENV_buildMeshEdges() {
  freeEdges();
  int32_t bad = 0;
  const int32_t n = walkEdges(nullptr, &bad);
  if (bad > 0)
    PRINT_printf(PRINT_CH_ALERT, "ENV: %d collision triangles name a point their object lacks; skipped\n", bad);
  if (n <= 0) return;
  EnvSegment* list = allocEdges(n);
  if (list == nullptr) {
    PRINT_printf(PRINT_CH_ALERT, "ENV: no memory for %d obstacle edges; players are not kept off the boards\n", n);
    return;
  }
  g_edges = list;
  g_edgeCount = walkEdges(g_edges, &bad);
  g_edgeReach = reinterpret_cast<EdgeReach*>(list + n);
  for (int32_t i = 0; i < g_edgeCount; ++i) {
    const EnvSegment& e = g_edges[i];
    constexpr float kBox = kReach + 1.0f;
    g_edgeReach[i] = {(e.a.x < e.b.x ? e.a.x : e.b.x) - kBox, (e.a.x > e.b.x ? e.a.x : e.b.x) + kBox,
                      (e.a.z < e.b.z ? e.a.z : e.b.z) - kBox, (e.a.z > e.b.z ? e.a.z : e.b.z) + kBox};
  }
  buildEdgeCells();
}

void ENV_freeMeshEdges() { freeEdges(); }
int32_t ENV_meshEdgeCount() { return g_edgeCount; }
const EnvSegment* ENV_meshEdges() { return g_edges; }

float ENV_margin(const AiPlayer* p) { return p != nullptr && p->role == 0 ? 24.0f : 48.0f; }

bool ENV_isInsidePitch(const Vec3* q, const AiPlayer* p) {
  const FieldGeometry& f = g_fieldGeometry;
  const float m = ENV_margin(p);
  return std::fabs(q->x) <= f.halfWidth - m && std::fabs(q->z) <= f.halfLength - m;
}

bool ENV_isInGoalZone0(const Vec3* q, const AiPlayer* p) {
  const FieldGeometry& f = g_fieldGeometry;
  const float m = ENV_margin(p), L = f.halfLength;
  return std::fabs(q->x) <= f.goalHalfWidth + m && q->z >= -L - kNetDepth - m && q->z <= -L + m;
}

bool ENV_isInGoalZone1(const Vec3* q, const AiPlayer* p) {
  const FieldGeometry& f = g_fieldGeometry;
  const float m = ENV_margin(p), L = f.halfLength;
  return std::fabs(q->x) <= f.goalHalfWidth + m && q->z >= L - m && q->z <= L + kNetDepth + m;
}

int32_t ENV_getLockoutTick(const AiPlayer* p) {
  const BodySpacingRecord* r = SPACING_record(p);
  return r != nullptr ? r->envLockoutTick : 0;
}

void ENV_setLockoutTick(AiPlayer* p, int32_t tick) {
  if (BodySpacingRecord* r = SPACING_record(p)) r->envLockoutTick = tick;
}

void ENV_collidePlayer(AiPlayer* p) {
  if (!usable(p)) return;
  const Vec3 at = p->actor->position;
  if (p->role == 0 && GK_isHoldingBall(p) && FIELD_inTeamPenaltyArea(sideOf(p), &g_ballSim.livePos, 0.0f)) {
    const EnvEnd& e = g_static.ends[sideOf(p)];
    for (const EnvSegment& line : e.areaLines) ENV_keepBallInArea(p, &line);
  }
  if (ENV_isInsidePitch(&at, p)) return;
  if (std::fabs(at.x) > kParked || std::fabs(at.z) > kParked || AI_isCutscenePlaying()) return;
  // Beside or behind a net the nets come first; the stadium's low obstacles are still walls there (a
  // frame or board just behind a net lies inside the goal zone, and a player along the side net would
  // otherwise walk through it).
  if (ENV_isInGoalZone0(&at, p)) collideNets(p, 0);
  else if (ENV_isInGoalZone1(&at, p)) collideNets(p, 1);
  // Outside an edge's reach box he is out of its reach: skipped before the segment test, which would
  // answer the same.
  const auto collideFrom = [p](int32_t first) {
    for (int32_t i = first; i < g_edgeCount; ++i) {
      const EdgeReach& r = g_edgeReach[i];
      const Vec3& here = p->actor->position;  // where earlier edges pushed him
      if (here.x < r.minX || here.x > r.maxX || here.z < r.minZ || here.z > r.maxZ) continue;
      int32_t kind = 0;
      ENV_collideSegment(p, &g_edges[i], &kind);
    }
  };
  const float x = p->actor->position.x, z = p->actor->position.z;
  const int32_t cell = cellOf(x, z);
  if (cell < 0) {
    collideFrom(0);
    return;
  }
  // Only his cell's edges while he stands where he started; once an edge has pushed him, the edges after
  // it are each tested again from where he now is.
  for (int32_t k = g_edgeCells.first[cell]; k < g_edgeCells.first[cell + 1]; ++k) {
    const int32_t i = g_edgeCells.index[k];
    const EdgeReach& r = g_edgeReach[i];
    if (x < r.minX || x > r.maxX || z < r.minZ || z > r.maxZ) continue;
    int32_t kind = 0;
    ENV_collideSegment(p, &g_edges[i], &kind);
    if (p->actor->position.x != x || p->actor->position.z != z) {
      collideFrom(i + 1);
      return;
    }
  }
}

bool ENV_isInObstacle(const AiPlayer* p) {
  if (!usable(p)) return false;
  const Vec3 at = p->actor->position;
  if (ENV_isInsidePitch(&at, p)) return false;
  const float near = ENV_margin(p) * 0.5f;
  const auto within = [&](const EnvSegment& s) {
    Vec3 k;
    AIMATH_closestPointOnSegment(&k, &s.a, &s.b, &at);
    return len3(sub(at, k)) < near;
  };
  // Beyond the ground box of an end's three nets grown by near (and one unit spare for rounding) he is
  // further than near from each of them: their segment tests would answer no.
  const float reach = near + 1.0f;
  for (int32_t end = 0; end < 2; ++end) {
    const EdgeReach& b = g_netBoxes[end];
    if (at.x < b.minX - reach || at.x > b.maxX + reach || at.z < b.minZ - reach || at.z > b.maxZ + reach) continue;
    for (const EnvSegment& s : g_static.ends[end].nets)
      if (within(s)) return true;
  }
  // Outside an edge's reach box he lies further than the reach, and so further than near, from it: the
  // segment test would answer no. Only his cell's edges can hold him.
  const auto reached = [&](int32_t i) {
    const EdgeReach& r = g_edgeReach[i];
    return !(at.x < r.minX || at.x > r.maxX || at.z < r.minZ || at.z > r.maxZ) && within(g_edges[i]);
  };
  const int32_t cell = cellOf(at.x, at.z);
  if (cell < 0) {
    for (int32_t i = 0; i < g_edgeCount; ++i)
      if (reached(i)) return true;
    return false;
  }
  for (int32_t k = g_edgeCells.first[cell]; k < g_edgeCells.first[cell + 1]; ++k)
    if (reached(g_edgeCells.index[k])) return true;
  return false;
}

void ENV_keepBallInArea(AiPlayer* keeper, const EnvSegment* line) {
  if (!usable(keeper) || line == nullptr) return;
  const Vec3 ball = g_ballSim.livePos;
  Vec3 k;
  AIMATH_closestPointOnSegment(&k, &line->a, &line->b, &ball);
  const Vec3 away = sub(ball, k);
  const float d = len3(away);
  if (d > kBallInside || d == 0.0f) return;
  const float push = (kBallInside - d) / d;
  const Vec3 to = {keeper->actor->position.x + away.x * push, 0.0f, keeper->actor->position.z + away.z * push};
  AiPlayer::PlaceAt(keeper, &to);
}

bool ENV_collideSegment(AiPlayer* p, const EnvSegment* segment, int32_t* outKind) {
  if (!usable(p) || segment == nullptr) return false;
  const Vec3 at = p->actor->position;
  Vec3 k;
  AIMATH_closestPointOnSegment(&k, &segment->a, &segment->b, &at);
  const Vec3 off = sub(at, k);
  const float d = len3(off);
  if (d > kReach || d == 0.0f) return false;
  const float m = ENV_margin(p);
  const bool pushed = d < m;
  const float push = pushed ? (m - d) / d : 0.0f;
  const Vec3 to = {at.x + off.x * push, 0.0f, at.z + off.z * push};
  int32_t kind = 0;
  if (ENV_chooseReaction(p, segment, &k, pushed, &to, &kind)) ENV_playReaction(p, kind);
  if (outKind != nullptr) *outKind = kind;
  if (pushed) {
    AiPlayer::PlaceAt(p, &to);
    if (p->actionState.state == ACTIONSTATE_DRIBBLE && AiPlayer::IsKickQueued(p)) AiPlayer::GiveUpBall(p, 0);
  }
  return true;
}

bool ENV_chooseReaction(AiPlayer* p, const EnvSegment*, const Vec3* contact, bool pushed, const Vec3* pushedPosition,
                        int32_t* outKind) {
  int32_t dummy = 0;
  int32_t& kind = outKind != nullptr ? *outKind : dummy;
  kind = ENV_REACT_STOP;
  if (!usable(p) || contact == nullptr) return false;
  const PlayerActionState& st = p->actionState;
  if (bodyHeld(p) || p->role == 0 || st.state == ACTIONSTATE_IDLE_WALK || now() < ENV_getLockoutTick(p)) return false;
  switch (st.state) {
    case ACTIONSTATE_FALLEN:
    case ACTIONSTATE_SETPIECE_POSITION:
    case ACTIONSTATE_WINDED:
    case ACTIONSTATE_TACKLE: return false;
    default: break;
  }
  // Just placed for a set piece: he stands where the restart put him.
  if (now() - st.startTick < 20 && st.previousState == ACTIONSTATE_SETPIECE_POSITION) return false;
  const FieldGeometry& f = g_fieldGeometry;
  const Vec3 at = p->actor->position;
  const float s = PLAYER_bodySpeed(p);
  const float facing = p->actor->heading;
  const float h = ANGLE_headingXZ(&at, contact);
  const float off = std::fabs(ANGLE_wrap(h - facing));
  if (s < 2.0f) {
    if (g_aiEngine.gameState == AI_GS_SETPIECE_C || FIELD_isOnPitch(&at, 0.0f) || off >= 0.125f) return false;
    if (MATH_sqrt(sq(at.x - contact->x) + sq(at.z - contact->z)) >= 48.0f) return false;
    kind = ENV_chooseTurn(p);
    return true;
  }
  if (off > 13.0f / 72.0f) return false;
  const float L = f.halfLength, G = f.goalHalfWidth;
  const float kx = std::fabs(contact->x), kz = std::fabs(contact->z);
  if (kz < L - 16.0f) return true;                     // not at the goal-line end
  if (kx > G + 16.0f || kx < G - 16.0f) return true;   // not at a post's line
  // Where his run takes him in 30 ticks, needed only by a post.
  const float run = PLAYER_bodyMoveHeading(p);
  Vec3 q30;
  MATH_pointAtHeading(&at, 30.0f * s, run, &q30);
  if (uniformDraw() < 0.1f && std::fabs(q30.z) > L) return true;
  if (!FIELD_isOnPitch(&q30, 0.0f) && kz >= L + 16.0f) return true;
  if (!pushed || pushedPosition == nullptr) return false;
  const float h2 = ANGLE_headingXZ(&at, pushedPosition);
  const Vec3 q = nearestOnSegmentXZ(at, q30, *contact);
  const float e = MATH_sqrt(sq(q.x - contact->x) + sq(q.z - contact->z));
  if (s < 4.0f) {
    kind = ENV_chooseTurn(p);
    return true;
  }
  const float along = std::fabs(ANGLE_wrap(h2));
  if (e < 10.0f && (along < 0.125f || along > 0.375f)) {
    kind = ENV_REACT_HEAD_ON;
    return true;
  }
  kind = ANGLE_wrap(h2 - run) >= 0.0f ? ENV_REACT_SIDESTEP_POS : ENV_REACT_SIDESTEP_NEG;
  return true;
}

int32_t ENV_chooseTurn(const AiPlayer* p) {
  const Vec3& at = p->actor->position;
  const float c = MATH_atan2(-at.x, -at.z);
  const float b = ANGLE_wrap(p->actor->heading - c);
  if (b > -1.0f / 3.0f && b < 0.0f) return ENV_REACT_TURN_LEFT;
  if (b > 0.0f && b < 1.0f / 3.0f) return ENV_REACT_TURN_RIGHT;
  return ENV_REACT_TURN_BACK;
}

void ENV_playReaction(AiPlayer* p, int32_t kind) {
  if (!usable(p)) return;
  const char* name = reactionClip(kind, PLAYER_bodySpeed(p));
  if (name == nullptr) return;
  Animation::SequenceBank* bank = Animation::g_globalSequenceBank;
  Animation::Sequence* clip = bank != nullptr ? bank->FindByName(name) : nullptr;
  const Animation::CannedSequence* canned = clip != nullptr ? Animation::SEQ_asCanned(clip) : nullptr;
  if (canned == nullptr) {
    // The bank lacks the clip: the player runs on; said once a match for each kind.
    const uint32_t bit = 1u << (kind == ENV_REACT_STOP && name[0] == '7' ? 7 : kind);
    if ((g_missingReported & bit) == 0) {
      g_missingReported |= bit;
      PRINT_printf(PRINT_CH_ALERT, "ENV: the bank has no clip \"%s\"; the obstacle reaction is not played\n", name);
    }
    return;
  }
  const int32_t end = static_cast<int32_t>(canned->GetEndTime());
  bool mirror = false;
  switch (kind) {
    case ENV_REACT_STOP: ENV_setLockoutTick(p, now() + end); break;
    case ENV_REACT_TURN_LEFT: setWantedFacing(p, ANGLE_wrap(p->actor->heading + 0.25f)); break;
    case ENV_REACT_TURN_BACK:
      setWantedFacing(p, ANGLE_wrap(p->actor->heading + 0.5f));
      mirror = (SIMRAND_get() & 1) != 0;
      break;
    case ENV_REACT_TURN_RIGHT: setWantedFacing(p, ANGLE_wrap(p->actor->heading - 0.25f)); break;
    default: break;
  }
  const float run = PLAYER_bodyMoveHeading(p);
  AiPlayer::SetActionState(p, ACTIONSTATE_FALLEN, true, end, 0);
  TACKLE_playClip(p, clip, run, 8.0f, mirror);
  SPACING_noteEnvReaction();
}
