// The predicted flight meeting the world: after every integration step the collision step finds what
// the step met (the ground, the reception height, the goal frame, the nets, the corner flags, the
// boards behind the goals, the optional pitch walls, the stadium's collision mesh), answers it, and
// records the flight's events: bounces, lines, areas, out of play, the goal. While a net holds the ball
// the net step pulls it back toward where it struck. Every test is on the segment from the previous to
// the new position, so a fast ball cannot pass through a post between two ticks.
#include <algorithm>
#include <cmath>

#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/players/players.h"

namespace {

// Where between apex and landing the best contact of a lofted ball falls.
Tunable<float> kBestContactRangeRate{"SHOT_BEST_CONTACT_RANGE_RATE"};

int16_t tick16(int32_t t) { return static_cast<int16_t>(std::min(t, 32767)); }

void setEvent(BallPredictRing* r, int32_t slot, int32_t tick) {
  if (r->eventTick[slot] < 0) r->eventTick[slot] = tick16(tick);
}

void appendTick(int16_t* list, int16_t* count, int32_t tick) {
  if (*count < 20) list[(*count)++] = tick16(tick);
}

// The goal frame and its nets for the ball's centre, in one end's own frame: x as it stands, z as its
// distance along the end's axis (the goal line at lineZ), y up.
struct FrameGeometry {
  bool built = false;
  float lineZ = 0.0f, radius = 0.0f;
  float mouthHalfWidth = 0.0f, mouthHeight = 0.0f;
  float postX = 0.0f, frameZ = 0.0f, postReach = 0.0f;  // post axes at +-postX, both posts and bar at frameZ
  float postOuterX = 0.0f;
  float barY = 0.0f, barReach = 0.0f;
  float sideIn = 0.0f, sideOut = 0.0f;  // the side nets: |x| of the ball's centre touching them
  float roofIn = 0.0f, roofOut = 0.0f;
  float backIn[2] = {}, backOut[2] = {};  // the back net at the ground [0] and at the roof [1]
  float nearMouth = 0.0f;
  float wallOffset = 0.0f;
  bool walls = false;
};
FrameGeometry g_frame;
bool g_specialKick = false;

constexpr float kFlagRadius = 2.0f;       // the corner flag's pole
constexpr float kFlagHeight = 80.0f;
constexpr float kBoardBeyondLine = 234.4f;
constexpr float kBoardX = 284.0f;
// The boards behind each goal curve round two points; a ball's centre meets them this far from either.
constexpr float kBoardReach = 320.0f;
constexpr float kBoardHeight = 168.0f;
constexpr float kBoardHalfSpan = 800.0f;
constexpr float kMeshRestitution = 0.4f;
constexpr int32_t kNetHoldTicks = 50;

// The kinds of what a step meets, in the order of their responses.
enum HitKind : int32_t {
  HIT_NONE,
  HIT_POST,
  HIT_BAR,
  HIT_SIDE_WALL,
  HIT_END_WALL,
  HIT_ROOF_INSIDE,
  HIT_SIDE_NET_INSIDE,
  HIT_BACK_NET_INSIDE,
  HIT_ROOF_ABOVE,
  HIT_SIDE_NET_OUTSIDE,
  HIT_BACK_NET_OUTSIDE,
  HIT_CORNER_FLAG,
  HIT_BOARD,
};

// The earliest hit of a step: its fraction of the step and what it met (the centre of a post, flag or
// board circle in x and z, of the bar in y and z).
struct Hit {
  float t = 1.0f;
  int32_t kind = HIT_NONE;
  float c0 = 0.0f, c1 = 0.0f;
};

struct Segment {
  Vec3 a, b;  // previous and new position
  Vec3 at(float t) const { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t}; }
};

void keep(Hit* h, const Segment& s, float t, int32_t kind, float c0 = 0.0f, float c1 = 0.0f) {
  if (!(t >= 0.0f && t < 1.0f)) return;
  // In the goal state the ball lies still in the net: a contact at its feet is taken a little along.
  if (g_aiEngine.gameState == AI_GS_SETPIECE_C && t < 0.1f) {
    const Vec3 p = s.at(t);
    if (std::fabs(p.x - s.a.x) < 0.01f && std::fabs(p.z - s.a.z) < 0.01f) t = 0.1f;
  }
  if (t < h->t) *h = Hit{t, kind, c0, c1};
}

// The fraction at which the 2-D segment (a0, a1) -> (b0, b1) enters the circle of the given radius about
// (c0, c1); false when it does not. A segment that starts inside (or moves away) meets nothing, so a ball
// can never be caught inside an obstacle.
bool circleEntry(float a0, float a1, float b0, float b1, float c0, float c1, float radius, float* t) {
  const float d0 = b0 - a0, d1 = b1 - a1;
  const float f0 = a0 - c0, f1 = a1 - c1;
  const float dd = d0 * d0 + d1 * d1;
  const float fd = f0 * d0 + f1 * d1;
  const float ff = f0 * f0 + f1 * f1 - radius * radius;
  if (dd <= 0.0f || fd >= 0.0f || ff <= 0.0f) return false;
  const float disc = fd * fd - dd * ff;
  if (disc < 0.0f) return false;
  const float s = (-fd - MATH_sqrt(disc)) / dd;
  if (s < 0.0f || s >= 1.0f) return false;
  *t = s;
  return true;
}

// The fraction at which g, linear along the segment, passes from below zero to zero or above.
bool rises(float g0, float g1, float* t) {
  if (!(g0 < 0.0f && g1 >= 0.0f)) return false;
  *t = g0 / (g0 - g1);
  return true;
}

// The back net's distance along the end's axis at height y, for the inner or outer side.
float backNetAt(const float plane[2], float y) {
  const FrameGeometry& g = g_frame;
  const float k = g.roofIn > 0.0f ? std::clamp(y / g.roofIn, 0.0f, 1.0f) : 0.0f;
  return plane[0] + (plane[1] - plane[0]) * k;
}

void ensureGeometry(const BallSim* b) {
  if (!g_frame.built || g_frame.lineZ != g_fieldGeometry.halfLength || g_frame.radius != b->radius)
    BALL_initNetGeometry();
}

// ---------------------------------------------------------------------------------------------------
// The tests of one step. s is in the end's frame (z along its axis); zs is the end's sign.

void frameTests(const Segment& s, Hit* h) {
  const FrameGeometry& g = g_frame;
  float t;
  for (float xs : {-1.0f, 1.0f}) {
    if (circleEntry(s.a.x, s.a.z, s.b.x, s.b.z, xs * g.postX, g.frameZ, g.postReach, &t) && s.at(t).y <= g.barY)
      keep(h, s, t, HIT_POST, xs * g.postX, g.frameZ);
  }
  if (circleEntry(s.a.y, s.a.z, s.b.y, s.b.z, g.barY, g.frameZ, g.barReach, &t) && std::fabs(s.at(t).x) <= g.postX)
    keep(h, s, t, HIT_BAR, g.barY, g.frameZ);
}

// The inside of the goal: the three nets and the goal line between the posts under the bar. Answers the
// fraction at which the ball is wholly over the line, 1 when it is not this step.
float insideTests(const Segment& s, Hit* h) {
  const FrameGeometry& g = g_frame;
  float t;
  const float back0 = s.a.z - backNetAt(g.backIn, s.a.y), back1 = s.b.z - backNetAt(g.backIn, s.b.y);
  if (rises(back0, back1, &t)) {
    const Vec3 p = s.at(t);
    if (std::fabs(p.x) <= g.sideIn && p.y <= g.roofIn) keep(h, s, t, HIT_BACK_NET_INSIDE);
  }
  const float xs = s.b.x >= 0.0f ? 1.0f : -1.0f;
  if (rises(xs * s.a.x - g.sideIn, xs * s.b.x - g.sideIn, &t)) {
    const Vec3 p = s.at(t);
    if (p.z >= g.lineZ && p.z <= backNetAt(g.backIn, p.y) && p.y <= g.roofIn) keep(h, s, t, HIT_SIDE_NET_INSIDE, xs);
  }
  if (rises(s.a.y - g.roofIn, s.b.y - g.roofIn, &t)) {
    const Vec3 p = s.at(t);
    if (std::fabs(p.x) <= g.sideIn && p.z >= g.lineZ && p.z <= backNetAt(g.backIn, p.y)) keep(h, s, t, HIT_ROOF_INSIDE);
  }
  const float mouth = g.lineZ + g.radius;
  if (rises(s.a.z - mouth, s.b.z - mouth, &t)) {
    const Vec3 p = s.at(t);
    if (std::fabs(p.x) < g.mouthHalfWidth && p.y < g.mouthHeight) return t;
  }
  return 1.0f;
}

void outsideTests(const Segment& s, Hit* h) {
  const FrameGeometry& g = g_frame;
  float t;
  const float xs = s.a.x >= 0.0f ? 1.0f : -1.0f;
  if (rises(g.sideOut - xs * s.a.x, g.sideOut - xs * s.b.x, &t)) {
    const Vec3 p = s.at(t);
    if (p.z >= g.lineZ && p.z <= backNetAt(g.backOut, p.y) && p.y <= g.roofOut) keep(h, s, t, HIT_SIDE_NET_OUTSIDE, xs);
  }
  if (rises(g.roofOut - s.a.y, g.roofOut - s.b.y, &t)) {
    const Vec3 p = s.at(t);
    if (std::fabs(p.x) <= g.sideOut && p.z >= g.lineZ && p.z <= backNetAt(g.backOut, p.y)) keep(h, s, t, HIT_ROOF_ABOVE);
  }
  const float back0 = backNetAt(g.backOut, s.a.y) - s.a.z, back1 = backNetAt(g.backOut, s.b.y) - s.b.z;
  if (rises(back0, back1, &t)) {
    const Vec3 p = s.at(t);
    if (std::fabs(p.x) <= g.sideOut && p.y <= g.roofOut) keep(h, s, t, HIT_BACK_NET_OUTSIDE);
  }
}

// A segment's range on one axis overlaps [lo, hi].
bool spans(float a, float b, float lo, float hi) { return std::max(a, b) >= lo && std::min(a, b) <= hi; }

// ---------------------------------------------------------------------------------------------------
// Responses

// Reflects the horizontal velocity off the circle about (cx, cz) at the ball and halves it; the vertical
// speed halves too.
void reflectOffPoint(Vec3* v, const Vec3& p, float cx, float cz) {
  float nx = p.x - cx, nz = p.z - cz;
  const float len = MATH_sqrt(nx * nx + nz * nz);
  if (len > 0.0f) {
    nx /= len;
    nz /= len;
    const float vn = v->x * nx + v->z * nz;
    v->x -= 2.0f * vn * nx;
    v->z -= 2.0f * vn * nz;
  }
  v->x *= 0.5f;
  v->z *= 0.5f;
  v->y *= 0.5f;
}

// The net takes the ball: its contact point, the panel and the hold.
void netContact(BallPredictRing* r, BallRingEntry* e, const Vec3& contact, int32_t panel, uint32_t flags) {
  r->netContact = contact;
  r->netEntrySpeed = MATH_sqrt(r->vel.x * r->vel.x + r->vel.z * r->vel.z);
  r->collisionMode = 2;
  r->collisionData = panel;
  r->collisionCountdown = kNetHoldTicks;
  e->flags |= flags | BALL_EF_NET_MODE | BALL_EF_NET;
}

// The side-net contact point slides along the net with the ball and stays 2 inside the goal line and
// the back net.
Vec3 sideNetContact(const Vec3& at, float vz, float zs) {
  const FrameGeometry& g = g_frame;
  Vec3 c = at;
  const float local = std::clamp(zs * at.z + 7.5f * zs * vz, g.lineZ + 2.0f, backNetAt(g.backIn, at.y) - 2.0f);
  c.z = zs * local;
  return c;
}

void respond(BallSim* b, BallPredictRing* r, BallRingEntry* e, const Hit& h, float zs) {
  const FrameGeometry& g = g_frame;
  const int32_t tick = r->predictedTicks;
  Vec3& p = r->pos;
  Vec3& v = r->vel;
  switch (h.kind) {
    case HIT_POST:
      e->flags |= BALL_EF_POST;
      reflectOffPoint(&v, p, h.c0, zs * h.c1);
      break;
    case HIT_BAR: {
      e->flags |= BALL_EF_BAR;
      v.x *= 0.75f;
      float ny = p.y - h.c0, nz = zs * p.z - h.c1;
      const float len = MATH_sqrt(ny * ny + nz * nz);
      float vz = zs * v.z;
      if (len > 0.0f) {
        ny /= len;
        nz /= len;
        const float vn = v.y * ny + vz * nz;
        v.y -= 2.0f * vn * ny;
        vz -= 2.0f * vn * nz;
      }
      v.y *= 0.5f;
      v.z = zs * vz * 0.5f;
      break;
    }
    case HIT_SIDE_WALL:
    case HIT_END_WALL: {
      e->flags |= BALL_EF_WALL;
      float& c = h.kind == HIT_SIDE_WALL ? v.x : v.z;
      c *= -0.75f;
      if (b->ballFlags & BALL_BF_ANIM_HELD) c = std::clamp(c, -5.0f, 5.0f);
      break;
    }
    case HIT_ROOF_INSIDE:
      v.y = 0.0f;
      BALL_recordGoal(b, e);
      netContact(r, e, p, 1, BALL_EF_NET_ROOF_INSIDE);
      v.x *= 0.5f;
      v.z *= 0.5f;
      p.y -= 1.0f;
      break;
    case HIT_SIDE_NET_INSIDE: {
      if (zs * p.z <= backNetAt(g.backIn, p.y)) BALL_recordGoal(b, e);
      const bool plusX = h.c0 > 0.0f;
      netContact(r, e, sideNetContact(p, v.z, zs), plusX ? 2 : 3,
                 plusX ? BALL_EF_NET_SIDE_INSIDE_PLUS : BALL_EF_NET_SIDE_INSIDE_MINUS);
      p.x -= h.c0;
      break;
    }
    case HIT_BACK_NET_INSIDE: {
      BALL_recordGoal(b, e);
      Vec3 c = p;
      const float limit = g.mouthHalfWidth - g.radius - 16.0f;
      c.x = std::clamp(c.x + 5.0f * v.x, -limit, limit);
      netContact(r, e, c, 4, BALL_EF_NET_BACK_INSIDE);
      p.z -= zs;
      break;
    }
    case HIT_ROOF_ABOVE: {
      Vec3 c = p;
      c.y -= 6.0f;
      netContact(r, e, c, 5, BALL_EF_NET_ROOF_ABOVE);
      break;
    }
    case HIT_SIDE_NET_OUTSIDE: {
      const bool plusX = h.c0 > 0.0f;
      netContact(r, e, sideNetContact(p, v.z, zs), plusX ? 6 : 7,
                 plusX ? BALL_EF_NET_SIDE_OUTSIDE_PLUS : BALL_EF_NET_SIDE_OUTSIDE_MINUS);
      p.x += h.c0;
      break;
    }
    case HIT_BACK_NET_OUTSIDE: {
      Vec3 c = p;
      c.z = zs * backNetAt(g.backOut, p.y);
      netContact(r, e, c, 8, BALL_EF_NET_BACK_OUTSIDE);
      p.z += zs;
      break;
    }
    case HIT_CORNER_FLAG:
    case HIT_BOARD:
      e->flags |= BALL_EF_STADIUM;
      reflectOffPoint(&v, p, h.c0, h.c1);
      break;
    default: return;
  }
  if (h.kind <= HIT_END_WALL || h.kind >= HIT_CORNER_FLAG) setEvent(r, BALL_EV_FRAME, tick);
}

// ---------------------------------------------------------------------------------------------------
// The stadium's collision mesh

// The segment against one triangle's plane pushed radius along the normal n: the fraction at which the
// ball's centre reaches it going against n, when the point it touches lies inside the triangle.
bool faceHit(const Vec3& a, const Vec3& b, const Vec3& q0, const Vec3& q1, const Vec3& q2, const Vec3& n,
             float radius, float* t) {
  const float d0 = n.x * (a.x - q0.x) + n.y * (a.y - q0.y) + n.z * (a.z - q0.z) - radius;
  const float d1 = n.x * (b.x - q0.x) + n.y * (b.y - q0.y) + n.z * (b.z - q0.z) - radius;
  if (!(d0 >= 0.0f && d1 < 0.0f)) return false;
  const float s = d0 / (d0 - d1);
  const Vec3 c = {a.x + (b.x - a.x) * s - n.x * radius, a.y + (b.y - a.y) * s - n.y * radius,
                  a.z + (b.z - a.z) * s - n.z * radius};
  // Inside when c lies on the same side of all three edges (either winding).
  const Vec3* q[3] = {&q0, &q1, &q2};
  int positive = 0, negative = 0;
  for (int i = 0; i < 3; ++i) {
    const Vec3& u = *q[i];
    const Vec3& w = *q[(i + 1) % 3];
    const Vec3 edge = {w.x - u.x, w.y - u.y, w.z - u.z}, to = {c.x - u.x, c.y - u.y, c.z - u.z};
    const Vec3 x = {edge.y * to.z - edge.z * to.y, edge.z * to.x - edge.x * to.z, edge.x * to.y - edge.y * to.x};
    const float side = x.x * n.x + x.y * n.y + x.z * n.z;
    positive += side > 0.0f;
    negative += side < 0.0f;
  }
  if (positive > 0 && negative > 0) return false;
  *t = s;
  return true;
}

// The swept box test: the segment against the box grown by radius (slabs).
bool segmentMeetsBox(const Vec3& a, const Vec3& b, const Vec3& lo, const Vec3& hi, float radius) {
  const float from[3] = {a.x, a.y, a.z}, to[3] = {b.x, b.y, b.z};
  const float mins[3] = {lo.x - radius, lo.y - radius, lo.z - radius};
  const float maxs[3] = {hi.x + radius, hi.y + radius, hi.z + radius};
  float t0 = 0.0f, t1 = 1.0f;
  for (int i = 0; i < 3; ++i) {
    const float d = to[i] - from[i];
    if (d == 0.0f) {
      if (from[i] < mins[i] || from[i] > maxs[i]) return false;
      continue;
    }
    float u0 = (mins[i] - from[i]) / d, u1 = (maxs[i] - from[i]) / d;
    if (u0 > u1) std::swap(u0, u1);
    t0 = std::max(t0, u0);
    t1 = std::min(t1, u1);
    if (t0 > t1) return false;
  }
  return true;
}

int32_t cellOf(const Vec3& p) {
  const FieldGeometry& f = g_fieldGeometry;
  const int32_t row = p.z > f.halfLength ? 0 : p.z < -f.halfLength ? 2 : 1;
  const int32_t col = p.x > f.halfWidth ? 0 : p.x < -f.halfWidth ? 2 : 1;
  return 3 * row + col;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------

void BALL_initNetGeometry() {
  const FieldGeometry& f = g_fieldGeometry;
  const float r = g_ballSim.radius;
  const float postRadius = f.goalConstants[3] * 0.5f, barHalf = f.goalConstants[4] * 0.5f;
  const float depthTop = f.goalConstants[1], depthBottom = f.goalConstants[2];
  FrameGeometry& g = g_frame;
  g = FrameGeometry{};
  g.lineZ = f.halfLength;
  g.radius = r;
  g.mouthHalfWidth = f.goalHalfWidth;
  g.mouthHeight = f.goalHeight;
  // The frame stands on the goal line: the posts' and the bar's outer faces are flush with its far edge.
  g.postX = f.goalHalfWidth + postRadius;
  g.postOuterX = f.goalHalfWidth + 2.0f * postRadius;
  g.frameZ = f.halfLength - postRadius;
  g.postReach = r + postRadius;
  g.barY = f.goalHeight + barHalf;
  g.barReach = r + barHalf;
  // The nets hang from the posts' and the bar's axes.
  g.sideIn = g.postX - r;
  g.sideOut = g.postX + r;
  g.roofIn = g.barY - r;
  g.roofOut = g.barY + r;
  // A sloping back net moves the ball's centre further along the axis than its radius.
  const float slope = g.barY > 0.0f ? (depthTop - depthBottom) / g.barY : 0.0f;
  const float along = r * MATH_sqrt(1.0f + slope * slope);
  const float bottom = f.halfLength + depthBottom, top = f.halfLength + depthBottom + slope * g.roofIn;
  g.backIn[0] = bottom - along;
  g.backIn[1] = top - along;
  g.backOut[0] = bottom + along;
  g.backOut[1] = top + along;
  g.nearMouth = 10.0f + f.goalConstants[3] + r;
  g.walls = kInvisibleWalls.Get() != 0;
  g.wallOffset = r;
  g.built = true;
}

void BALL_setSpecialKickFlag() { g_specialKick = true; }
void BALL_clearSpecialKickFlag() { g_specialKick = false; }

void BALL_recordGoal(BallSim* ball, BallRingEntry*) {
  BallPredictRing& r = ball->ring;
  if (r.eventTick[BALL_EV_GOAL] >= 0) return;
  // A ball that has already left the pitch (over the bar onto the net's roof, then dropping off its
  // back edge into the net's shape) scores nothing: the crossing itself ended play.
  if (r.eventTick[BALL_EV_OUT] >= 0) return;
  r.eventTick[BALL_EV_GOAL] = tick16(r.predictedTicks);
  // An own goal: the last kicker's side defends this end.
  const AiPlayer* k = ball->kicker;
  if (k && k->team && (k->team->side == 1) == (r.pos.z > 0.0f)) ball->ballFlags |= BALL_BF_OWN_GOAL;
}

bool BALL_meshHit(const Vec3* from, const Vec3* to, float radius, float* fraction, Vec3* normal) {
  const FieldGeometry& f = g_fieldGeometry;
  if (!f.objects || f.objectCount <= 0) return false;
  const int32_t cells[2] = {cellOf(*to), cellOf(*from)};
  const int32_t cellCount = cells[0] == cells[1] ? 1 : 2;
  float best = 1.0f;
  Vec3 bestNormal{};
  // Front faces first; the back of a face counts only when no front was met.
  for (int pass = 0; pass < 2 && best >= 1.0f; ++pass) {
    const float sign = pass == 0 ? 1.0f : -1.0f;
    for (int32_t c = 0; c < cellCount; ++c) {
      const CollisionCell& cell = f.cells[cells[c]];
      for (int32_t i = 0; i < cell.count; ++i) {
        const COLLISION_OBJECT_DEF& o = *cell.objects[i];
        if (!segmentMeetsBox(*from, *to, o.boxMin, o.boxMax, radius)) continue;
        for (int32_t k = 0; k < o.faceCount; ++k) {
          const CollisionFace& face = o.faces[k];
          Vec3 n = o.normals[face.normal];
          const float len = MATH_sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
          if (!(len > 0.0f) || !std::isfinite(len)) continue;  // a face without a usable normal
          n = {sign * n.x / len, sign * n.y / len, sign * n.z / len};
          float t;
          if (faceHit(*from, *to, o.points[face.points[0]], o.points[face.points[1]], o.points[face.points[2]], n,
                      radius, &t) &&
              t < best) {
            best = t;
            bestNormal = n;
          }
        }
      }
    }
  }
  if (best >= 1.0f) return false;
  if (fraction) *fraction = best;
  if (normal) *normal = bestNormal;
  return true;
}

void BALL_checkStep(BallSim* b, BallPredictRing* r, BallRingEntry* e) {
  ensureGeometry(b);
  const FieldGeometry& f = g_fieldGeometry;
  const FrameGeometry& g = g_frame;
  const int32_t tick = r->predictedTicks;
  Vec3& p = r->pos;

  // 1. Reception height.
  const float h = BALL_RECEPTION_HEIGHT;
  if ((r->prevPos.y < h) != (p.y < h)) {
    e->flags |= BALL_EF_RECEPTION;
    appendTick(r->crossingTicks, &r->crossingCount, tick);
    if (r->crossingCount <= 2 && p.y < r->prevPos.y && !(b->ballFlags & BALL_BF_KICK_FROZEN)) {
      b->landingPos0 = p;
      b->landingTick0 = tick;
      if (b->apexTick >= 0) {
        const int32_t d = b->landingTick0 - b->apexTick;
        const int32_t lead = b->apexHeight > 384.0f ? d / 6 : d / 8;
        const float rate = kBestContactRangeRate.Get();
        b->bestContactTick = b->apexTick + lead + static_cast<int32_t>(2.0f * static_cast<float>(d) * rate);
      }
    }
  }

  // 2. Ground.
  if (p.y < 0.0f) {
    BALL_reflectBounce(&p.y, &r->vel.y);
    const float energy = r->vel.y * r->vel.y;
    const bool soft = r->spinBack > 0.0f && b->holder == nullptr;
    const float t1 = soft ? 0.125f : 0.5f, t2 = soft ? 0.72f : 2.88f;
    const bool first = r->bounces == 0 && r->vel.y != 0.0f;
    if (energy > t1 || first) {
      if (energy > t1) {
        const float k = energy >= t2 ? 1.0f : (energy - t1) / (t2 - t1);
        BALL_applyBounceFriction(&r->vel.x, &r->vel.z, &r->spinBack, k);
      }
      e->flags |= BALL_EF_BOUNCE;
      r->bounces += 1;
      appendTick(r->bounceTicks, &r->bounceListCount, tick);
      if (r->bounces == 1) {
        setEvent(r, BALL_EV_FIRST_BOUNCE, tick);
        if (!(b->ballFlags & BALL_BF_KICK_FROZEN)) {
          b->landingPos1 = {p.x, 0.0f, p.z};
          b->landingTick1 = tick;
          MATH_deltaAndApproxDistXZ(&b->livePos, &b->landingPos1, b->bounceOffset);
        }
      }
    }
  }

  const Segment world{r->prevPos, p};
  const float zs = p.z >= 0.0f ? 1.0f : -1.0f;
  const Segment local{{world.a.x, world.a.y, zs * world.a.z}, {world.b.x, world.b.y, zs * world.b.z}};
  const bool goalBefore = r->eventTick[BALL_EV_GOAL] >= 0;
  Hit hit;

  // 3. Pitch walls.
  if (g.walls) {
    const float side = f.halfWidth - g.wallOffset - 1.0f;
    const float xs = p.x >= 0.0f ? 1.0f : -1.0f;
    float t;
    if (rises(xs * world.a.x - side, xs * world.b.x - side, &t)) keep(&hit, world, t, HIT_SIDE_WALL);
    const float end = g.lineZ - g.wallOffset - 1.0f;
    if (!goalBefore && rises(local.a.z - end, local.b.z - end, &t)) {
      const Vec3 q = world.at(t);
      if (q.y > g.mouthHeight || std::fabs(q.x) > g.mouthHalfWidth) keep(&hit, world, t, HIT_END_WALL);
    }
  }

  // 4. Flags, boards, the frame and the nets, unless the keeper's steered re-launch is being predicted.
  float goalAt = 1.0f;
  if (!g_specialKick) {
    float t;
    const float xs = p.x >= 0.0f ? 1.0f : -1.0f;
    const bool nearFlag = std::fabs(std::fabs(world.a.z) - g.lineZ) < 32.0f &&
                          std::fabs(std::fabs(world.b.z) - g.lineZ) < 32.0f &&
                          std::fabs(std::fabs(world.a.x) - f.halfWidth) < 32.0f &&
                          std::fabs(std::fabs(world.b.x) - f.halfWidth) < 32.0f && world.a.y < kFlagHeight &&
                          world.b.y < kFlagHeight;
    if (nearFlag && circleEntry(local.a.x, local.a.z, local.b.x, local.b.z, xs * f.halfWidth, g.lineZ,
                                kFlagRadius + g.radius, &t))
      keep(&hit, world, t, HIT_CORNER_FLAG, xs * f.halfWidth, zs * g.lineZ);
    const bool behindGoal = local.a.z > g.lineZ + 128.0f && local.b.z > g.lineZ + 128.0f &&
                            std::fabs(world.a.x) < kBoardHalfSpan && std::fabs(world.b.x) < kBoardHalfSpan &&
                            world.a.y < kBoardHeight && world.b.y < kBoardHeight;
    if (behindGoal) {
      for (float bx : {-kBoardX, kBoardX})
        if (circleEntry(local.a.x, local.a.z, local.b.x, local.b.z, bx, g.lineZ + kBoardBeyondLine, kBoardReach, &t))
          keep(&hit, world, t, HIT_BOARD, bx, zs * (g.lineZ + kBoardBeyondLine));
    }
    if (r->collisionMode != 2) {
      const float w = g.nearMouth;
      if (spans(local.a.z, local.b.z, g.lineZ - w, g.lineZ + w) && spans(world.a.x, world.b.x, -g.postX - w, g.postX + w) &&
          std::min(world.a.y, world.b.y) <= g.barY + w)
        frameTests(local, &hit);
      const bool inside = std::max(local.a.z, local.b.z) >= g.lineZ &&
                          std::min(std::fabs(world.a.x), std::fabs(world.b.x)) < g.postOuterX + 32.0f &&
                          std::min(local.a.z, local.b.z) < backNetAt(g.backIn, std::min(world.a.y, world.b.y)) + 16.0f &&
                          std::min(world.a.y, world.b.y) < g.mouthHeight;
      if (inside) goalAt = insideTests(local, &hit);
      const bool outside = std::max(local.a.z, local.b.z) > g.lineZ &&
                           std::min(local.a.z, local.b.z) < backNetAt(g.backOut, std::min(world.a.y, world.b.y)) &&
                           std::min(std::fabs(world.a.x), std::fabs(world.b.x)) < g.postOuterX + g.radius &&
                           std::min(world.a.y, world.b.y) < g.roofOut + g.radius + 1.0f && !goalBefore &&
                           g_aiEngine.gameState != AI_GS_SETPIECE_C;
      if (outside) outsideTests(local, &hit);
    }
  }

  // 5. The earliest hit wins; a goal-line crossing before it (or without one) is the goal.
  if (goalAt < 1.0f && goalAt <= hit.t) BALL_recordGoal(b, e);
  if (hit.kind != HIT_NONE) {
    p = world.at(hit.t);
    respond(b, r, e, hit, zs);
    r->absX = std::fabs(p.x);
    r->absZ = std::fabs(p.z);
  }

  // 6. On the line.
  // Each line on its own: a ball on the goal line stays on it though it is out over the touch line.
  const float beyondX = std::fabs(p.x) - f.halfWidth, beyondZ = std::fabs(p.z) - f.halfLength;
  const float beyond = std::max(beyondX, beyondZ);
  const auto onLine = [&](float d) { return d > 0.0f && d <= b->radius; };
  if (g_aiEngine.gameState == AI_GS_IN_PLAY && (onLine(beyondX) || onLine(beyondZ))) e->flags |= BALL_EF_ON_LINE;

  // 7. Out of play.
  if (beyond > b->radius) {
    e->flags |= BALL_EF_OUT;
    setEvent(r, BALL_EV_OUT, tick);
    if (r->eventTick[BALL_EV_GOAL] >= 0) e->flags |= BALL_EF_GOAL | BALL_EF_OUT_AFTER_GOAL;
  }

  // 8. The stadium round the pitch, for a ball beyond the lines.
  if ((e->flags & BALL_EF_OUT) && !g_specialKick) {
    float t;
    Vec3 n;
    if (BALL_meshHit(&r->prevPos, &p, b->radius, &t, &n)) {
      Vec3& v = r->vel;
      const float vn = v.x * n.x + v.y * n.y + v.z * n.z;
      if (vn < 0.0f) {
        const float k = (1.0f + kMeshRestitution) * vn;
        v.x -= k * n.x;
        v.y -= k * n.y;
        v.z -= k * n.z;
      }
      p = Segment{r->prevPos, p}.at(t);
      r->absX = std::fabs(p.x);
      r->absZ = std::fabs(p.z);
      e->flags |= BALL_EF_STADIUM;
      setEvent(r, BALL_EV_STADIUM, tick);
    }
  }

  // 9. Areas.
  if (std::fabs(p.z) > f.penaltyLine && std::fabs(p.x) < f.penaltyAreaHalfWidth) {
    e->flags |= BALL_EF_PENALTY_AREA;
    setEvent(r, BALL_EV_PENALTY_AREA, tick);
  }
  if (std::fabs(p.z) > f.goalAreaLine && std::fabs(p.x) < f.goalAreaHalfWidth) {
    e->flags |= BALL_EF_GOAL_AREA;
    setEvent(r, BALL_EV_GOAL_AREA, tick);
  }

  // 10. While a net has the ball its contact stays on every entry.
  if (r->collisionMode != 0) {
    if (e->flags & BALL_EF_CONTACT_MASK) {
      r->netLastFlags = e->flags & BALL_EF_CONTACT_MASK;
    } else {
      e->flags |= r->netLastFlags;
      if (r->collisionMode == 2) e->flags |= BALL_EF_NET_MODE;
    }
  }
}

void BALL_netStep(BallSim* ball) {
  BallPredictRing& r = ball->ring;
  Vec3& v = r.vel;
  const Vec3& p = r.pos;
  if (r.collisionData == 5) {
    // On the roof from above a fast falling ball bounces up off the slack net.
    const float h = MATH_sqrt(v.x * v.x + v.z * v.z);
    if (h > 8.0f && v.y < 0.0f) {
      v.y = std::clamp(v.y * -0.3f, 3.0f, 5.0f);
      v.x *= 0.2f;
      v.z *= 0.2f;
    }
  } else {
    v.x *= 0.75f;
    v.y *= 0.75f;
    v.z *= 0.75f;
  }
  const Vec3 d = {r.netContact.x - p.x, r.netContact.y - p.y, r.netContact.z - p.z};
  const float dist = MATH_sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  const float k = 0.8f / std::max(dist, 5.0f);
  v.x += k * d.x;
  v.y += k * d.y;
  v.z += k * d.z;
  // The pull never throws the ball faster across the ground than the net caught it, nor above 16.
  const float limit = std::min(r.netEntrySpeed, 16.0f);
  const float h = MATH_sqrt(v.x * v.x + v.z * v.z);
  if (h > limit) {
    const float s = h > 0.0f ? limit / h : 0.0f;
    v.x *= s;
    v.z *= s;
  }
  // The net lets go after a while; a new contact takes it again.
  if (--r.collisionCountdown <= 0) {
    r.collisionMode = 1;
    r.collisionCountdown = kNetHoldTicks;
  }
}
