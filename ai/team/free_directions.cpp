#include "ai/team/free_directions.h"

#include <algorithm>
#include <cmath>

#include "ai/team/interface.h"
#include "ai/team/team_sort.h"
#include "match/ball/field.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/players/players.h"

namespace {

constexpr float kSixth = 1.0f / 6.0f;
// An opponent casts a shadow only while he faces the centre within this much.
constexpr float kFacingShadow = 0.3888889f;
// The goal mouth's half width; a blocker covers 32 units either side of himself.
constexpr float kGoalHalfWidth = 201.408f;
constexpr float kBlockerHalfWidth = 32.0f;
constexpr float kDepthRange = 4000.0f;

int32_t spanOf(const PosAnaGrid& grid, int32_t oppView, int32_t start, float range, int32_t* first, int32_t* last) {
  // The team's free cells are those whose nearest opponent of the team is at least range away.
  return oppView == 1 ? grid.OpenSpanOther(start, range, first, last) : grid.OpenSpanOwn(start, range, first, last);
}

float headingFrom(const Vec3& from, const Vec3& to) {
  float d = 0.0f, h = 0.0f;
  MATH_distAndHeadingXZ(&from, &to, &d, &h);
  return h;
}

int32_t nearestIdxOfView(const AI::POSANA::DirInfo& b, int32_t view) {
  return view == 0 ? b.nearestOwnIdx : b.nearestOtherIdx;
}

const PosAnaPlayerInfo* recordOf(const PosAnaGrid& grid, int32_t view, int32_t idx) {
  if (view < 0 || view > 1 || idx < 0 || idx >= 11) return nullptr;
  const PosAnaPlayerInfo* r = &grid.players[view][idx];
  return r->player ? r : nullptr;
}

struct Shadow {
  int32_t own;    // the opponent's own cell
  int32_t right;  // the arm reaching to higher cells
  int32_t left;
  int32_t move;
};

bool inInterval(int32_t d, const FreeDirInterval& iv) {
  if (iv.first <= iv.last) return iv.first <= d && d <= iv.last;
  return d >= iv.first || d <= iv.last;
}

void sortList(PlayerListEntry* list, int32_t n) {
  TEAMAI_sort(list, n, [](const PlayerListEntry& a, const PlayerListEntry& b) {
    return TEAMAI_comparePlayerKeys(a.key, b.key);
  });
}

}  // namespace

int32_t FREEDIR_opponentView(const PosAnaGrid& grid, int32_t team) { return grid.team == team ? 1 : 0; }

int32_t FREEDIR_fold(int32_t i, int32_t n) {
  if (n <= 0) return 0;
  i %= n;
  return i < 0 ? i + n : i;
}

int32_t FREEDIR_circularDiff(int32_t a, int32_t b, int32_t n) {
  if (n <= 0) return 0;
  int32_t d = FREEDIR_fold(b - a, n);
  if (d > n / 2) d -= n;
  return d;
}

int32_t FREEDIR_rawRuns(FreeDirInterval* out, int32_t max, int32_t team, float range, const PosAnaGrid& grid) {
  const int32_t n = grid.dirCount;
  if (!out || max <= 0 || n <= 0 || !grid.bins) return 0;
  const int32_t view = FREEDIR_opponentView(grid, team);
  int32_t count = 0, covered = 0, i = 0;
  // Every cell is counted once: a blocked cell as itself, a run as its length (the blocked cell after
  // it is counted when the walk reaches it), so that no run near the end of the ring is missed.
  do {
    int32_t first = i, last = i;
    const int32_t length = spanOf(grid, view, i, range, &first, &last);
    if (length > 0) {
      if (count < max) out[count++] = FreeDirInterval{length, first, last};
      covered += length;
      i = last + 1;
    } else {
      covered += 1;
      i += 1;
    }
  } while (covered < n && i < n);
  return count;
}

int32_t FREEDIR_rawRunsSplit(FreeDirInterval* out, int32_t max, int32_t team, int32_t maxLength, float range,
                             const PosAnaGrid& grid) {
  const int32_t n = grid.dirCount;
  if (!out || max <= 0 || n <= 0) return 0;
  FreeDirInterval runs[FREEDIR_MAX];
  const int32_t nr = FREEDIR_rawRuns(runs, FREEDIR_MAX, team, range, grid);
  const int32_t k = std::max(maxLength, 1);
  int32_t count = 0;
  for (int32_t r = 0; r < nr; ++r) {
    int32_t g = runs[r].count - 1;
    int32_t h = g / (g / k + 1);
    int32_t start = runs[r].first;
    do {
      if (count < max) out[count++] = FreeDirInterval{h + 1, start, FREEDIR_fold(start + h, n)};
      start = FREEDIR_fold(start + h + 1, n);
      g -= h + 1;
      h = std::min(h, g);
    } while (g > 0);
  }
  return count;
}

int32_t FREEDIR_scan(FreeDirInterval* out, int32_t team, float range, float radius, const PosAnaGrid& grid) {
  const int32_t n = grid.dirCount;
  if (!out || n <= 0 || !grid.bins) return 0;
  FreeDirInterval list[FREEDIR_MAX];
  int32_t count = FREEDIR_rawRuns(list, FREEDIR_MAX, team, range + 0.1666667f, grid);

  // Shadows of the opponents within range who face the centre.
  const int32_t view = FREEDIR_opponentView(grid, team);
  int32_t idx[11];
  const int32_t near = std::min(grid.PlayersWithin(idx, view, range), 11);
  Shadow shadows[11];
  int32_t ns = 0;
  for (int32_t k = 0; k < near; ++k) {
    const PosAnaPlayerInfo& rec = grid.players[view][idx[k]];
    const AiPlayer* p = rec.player;
    if (!p || !p->actor) continue;
    const float h = p->actor->heading;
    const Vec3& vel = p->actor->velocity;
    const float v = MATH_sqrt(vel.x * vel.x + vel.z * vel.z);
    const Vec3 zero{0.0f, 0.0f, 0.0f};
    const float m = v > 0.0f ? headingFrom(zero, vel) : h;
    const float d = headingFrom(rec.position, grid.centre);
    if (!(ANGLE_absWrap(d - h) < kFacingShadow)) continue;
    const float reach = (0.8f * std::clamp((rec.distance - 96.0f) * 0.002083333f, 0.0f, 1.0f) + 0.2f) * radius;
    Vec3 armA{}, armB{}, mv{};
    MATH_pointAtHeading(&rec.position, reach, h + kSixth, &armA);
    MATH_pointAtHeading(&rec.position, reach, h - kSixth, &armB);
    MATH_pointAtHeading(&rec.position, v * 16.0f + reach, m + 0.5f * ANGLE_wrap(h - m), &mv);
    Shadow s{};
    s.own = grid.GetBinOfHeading(headingFrom(grid.centre, rec.position));
    const int32_t a = grid.GetBinOfHeading(headingFrom(grid.centre, armA));
    const int32_t b = grid.GetBinOfHeading(headingFrom(grid.centre, armB));
    const bool aRight = FREEDIR_circularDiff(s.own, a, n) >= FREEDIR_circularDiff(s.own, b, n);
    s.right = aRight ? a : b;
    s.left = aRight ? b : a;
    s.move = grid.GetBinOfHeading(headingFrom(grid.centre, mv));
    shadows[ns++] = s;
  }

  // An interval is cut at an opponent's own cell when that cell lies strictly inside it.
  for (int32_t k = 0; k < ns; ++k) {
    const int32_t c = shadows[k].own;
    for (int32_t i = 0; i < count; ++i) {
      FreeDirInterval& iv = list[i];
      if (!inInterval(c, iv)) continue;
      if (iv.count > 1 && c != iv.first && c != iv.last && count < FREEDIR_MAX) {
        const int32_t kept = FREEDIR_fold(c - iv.first, n) + 1;
        list[count++] = FreeDirInterval{iv.count - kept, FREEDIR_fold(c + 1, n), iv.last};
        iv.count = kept;
        iv.last = c;
      }
      break;
    }
  }

  // Trimming: the edge of an interval beside a shadow moves past the shadow's points that lie on that
  // side of it (at or after the first edge, at or before the last), and an interval the shadow reaches
  // past altogether is dropped: a point beyond the far edge covers every cell of it. An edge is beside
  // the opponent when he stands on it, or outside the interval within half the ring before it (the
  // first edge) or after it (the last edge); an interval longer than half the ring is never trimmed
  // from the far side of an opponent inside it.
  int32_t kept = 0;
  for (int32_t i = 0; i < count; ++i) {
    FreeDirInterval iv = list[i];
    bool alive = true;
    for (int32_t k = 0; k < ns && alive; ++k) {
      const Shadow& s = shadows[k];
      const bool inside = inInterval(s.own, iv);
      if (s.own == iv.first || (!inside && FREEDIR_circularDiff(s.own, iv.first, n) >= 0)) {
        int32_t cut = 0;
        for (int32_t pt : {s.right, s.move}) {
          const int32_t e = FREEDIR_circularDiff(iv.first, pt, n);
          if (e >= 0) cut = std::max(cut, e + 1);
        }
        iv.first = FREEDIR_fold(iv.first + cut, n);
        iv.count -= cut;
      }
      if (iv.count > 0 && (s.own == iv.last || (!inside && FREEDIR_circularDiff(FREEDIR_fold(s.own + 1, n), iv.last, n) < 0))) {
        int32_t cut = 0;
        for (int32_t pt : {s.left, s.move}) {
          const int32_t e = FREEDIR_circularDiff(pt, iv.last, n);
          if (e >= 0) cut = std::max(cut, e + 1);
        }
        iv.last = FREEDIR_fold(iv.last - cut, n);
        iv.count -= cut;
      }
      alive = iv.count > 0;
    }
    if (alive) out[kept++] = iv;
  }
  return kept;
}

const FreeDirInterval* FREEDIR_intervalContaining(int32_t d, const FreeDirInterval* list, int32_t count, int32_t) {
  if (!list) return nullptr;
  for (int32_t i = 0; i < count; ++i)
    if (inInterval(d, list[i])) return &list[i];
  return nullptr;
}

const FreeDirInterval* FREEDIR_nearestEdge(int32_t d, int32_t n, const FreeDirInterval* list, int32_t count,
                                           int32_t* outEdge) {
  if (!list) return nullptr;
  const FreeDirInterval* best = nullptr;
  int32_t bestDist = 0, bestEdge = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t df = std::abs(FREEDIR_circularDiff(d, list[i].first, n));
    const int32_t dl = std::abs(FREEDIR_circularDiff(d, list[i].last, n));
    const int32_t edge = dl <= df ? list[i].last : list[i].first;
    const int32_t dist = std::min(df, dl);
    if (!best || dist < bestDist) {
      best = &list[i];
      bestDist = dist;
      bestEdge = edge;
    }
  }
  if (best && outEdge) *outEdge = bestEdge;
  return best;
}

const FreeDirInterval* FREEDIR_directionOrNearestEdge(int32_t d, int32_t n, const FreeDirInterval* list,
                                                      int32_t count, int32_t* outDirection) {
  if (const FreeDirInterval* iv = FREEDIR_intervalContaining(d, list, count, n)) {
    if (outDirection) *outDirection = d;
    return iv;
  }
  return FREEDIR_nearestEdge(d, n, list, count, outDirection);
}

int32_t FREEDIR_pickInside(int32_t wanted, int32_t first, int32_t last, int32_t n, int32_t margin) {
  if (n <= 0) return 0;
  int32_t a = FREEDIR_fold(wanted, n);
  int32_t e = std::abs(FREEDIR_circularDiff(a, first, n));
  int32_t f = std::abs(FREEDIR_circularDiff(a, last, n));
  if (!inInterval(a, FreeDirInterval{0, first, last})) {
    a = e <= f ? first : last;
    e = std::abs(FREEDIR_circularDiff(a, first, n));
    f = std::abs(FREEDIR_circularDiff(a, last, n));
  }
  if (e >= margin && f >= margin) return a;
  const int32_t candidate = FREEDIR_fold(e < f ? first + margin : last - margin, n);
  // The middle of an interval that wraps through cell 0 is taken along the interval, so that it lies
  // inside it.
  const int32_t middle = FREEDIR_fold(first + FREEDIR_fold(last - first, n) / 2, n);
  const int32_t dc = std::abs(FREEDIR_circularDiff(a, candidate, n));
  const int32_t dm = std::abs(FREEDIR_circularDiff(a, middle, n));
  return dm < dc ? middle : candidate;
}

float FREEDIR_intervalCentre(int32_t first, int32_t last, const PosAnaGrid& grid, float* outLeft, float* outRight) {
  const float step = grid.dirCount > 0 ? 1.0f / static_cast<float>(grid.dirCount) : 0.0f;
  auto headingOf = [&](float cell) {
    float h = grid.baseHeading - 0.5f + cell * step;
    h -= std::floor(h);
    return h >= 1.0f ? 0.0f : h;
  };
  const float left = headingOf(static_cast<float>(first) - 0.5f);
  const float right = headingOf(static_cast<float>(last) + 0.5f);
  if (outLeft) *outLeft = left;
  if (outRight) *outRight = right;
  float centre = (left + right) * 0.5f;
  if (right < left) centre += 0.5f;
  return ANGLE_wrap(centre);
}

int32_t FREEDIR_playersWithin(PlayerListEntry* out, const PosAnaGrid& grid, int32_t view, float radius,
                              PLAYERLIST_FILTER filter, void* data) {
  if (!out) return 0;
  int32_t idx[11];
  const int32_t found = std::min(grid.PlayersWithin(idx, view, radius), 11);
  int32_t n = 0;
  for (int32_t k = 0; k < found && n < PLAYERLIST_MAX; ++k) {
    const PosAnaPlayerInfo* r = &grid.players[view][idx[k]];
    if (filter && !filter(r, data)) continue;
    out[n++] = PlayerListEntry{r->distance, r};
  }
  sortList(out, n);
  return n;
}

int32_t FREEDIR_playersByDepth(PlayerListEntry* out, int32_t team, const PosAnaGrid& grid, int32_t views,
                               PLAYERLIST_FILTER filter, void* data) {
  if (!out) return 0;
  const AiTeam* t = TEAM_get(team);
  // The goal line the team attacks is its opponents' own.
  const int32_t attackedEnd = t && t->side == 1 ? 0 : 1;
  const float goalZ = g_fieldGeometry.goalLineZ[attackedEnd];
  int32_t n = 0;
  for (int32_t v = 0; v < 2; ++v) {
    if ((views == 0 || views == 1) && v != views) continue;
    int32_t idx[11];
    const int32_t found = std::min(grid.PlayersWithin(idx, v, kDepthRange), 11);
    for (int32_t k = 0; k < found && n < PLAYERLIST_MAX; ++k) {
      const PosAnaPlayerInfo* r = &grid.players[v][idx[k]];
      if (filter && !filter(r, data)) continue;
      out[n++] = PlayerListEntry{std::fabs(r->position.z - goalZ), r};
    }
  }
  sortList(out, n);
  return n;
}

const PosAnaPlayerInfo* FREEDIR_nearestInSector(float heading, int32_t view, const PosAnaGrid& grid, int32_t halfWidth) {
  const int32_t n = grid.dirCount;
  if (n <= 0 || !grid.bins || view < 0 || view > 1) return nullptr;
  const int32_t c = grid.GetBinOfHeading(heading);
  const PosAnaPlayerInfo* best = recordOf(grid, view, nearestIdxOfView(grid.bins[c], view));
  for (int32_t j = 0; j < halfWidth; ++j)
    for (int32_t cell : {FREEDIR_fold(c - j, n), FREEDIR_fold(c + j, n)}) {
      const PosAnaPlayerInfo* r = recordOf(grid, view, nearestIdxOfView(grid.bins[cell], view));
      if (r && (!best || r->distance < best->distance)) best = r;
    }
  return best;
}

void FREEDIR_describeTarget(TargetDescriptor* out, const Vec3& target, const Vec3& origin, const Vec3& reference,
                            float facing, const PosAnaGrid& grid, int32_t opponentView,
                            const FreeDirInterval* intervals, int32_t count) {
  if (!out) return;
  const int32_t n = grid.dirCount;
  TargetDescriptor& d = *out;
  MATH_distAndHeadingXZ(&origin, &target, &d.distance, &d.heading);
  d.refHeading = headingFrom(reference, target);
  d.cell = n > 0 ? grid.GetBinOfHeading(d.heading) : 0;
  const FreeDirInterval* iv = FREEDIR_intervalContaining(d.cell, intervals, count, n);
  d.interval = iv ? *iv : FreeDirInterval{0, n / 2, n / 2};
  d.facingDiff = ANGLE_absWrap(d.heading - facing);
  d.edgeDistance = FIELD_distanceToBoundary(&origin, d.heading, 0.0f, 0.0f);
  float h01 = d.heading - std::floor(d.heading);
  if (h01 >= 1.0f) h01 = 0.0f;
  d.sectorEdgeDistance = FIELD_distanceToBoundary(&origin, std::floor(h01 * 8.0f) * 0.125f, 0.0f, 0.0f);
  d.cellInfo = n > 0 && grid.bins ? &grid.bins[d.cell] : nullptr;
  d.cellOpponent = d.cellInfo ? recordOf(grid, opponentView, nearestIdxOfView(*d.cellInfo, opponentView)) : nullptr;
  d.nearOpponent5 = FREEDIR_nearestInSector(d.heading, opponentView, grid, 5);
  d.nearOpponent3 = FREEDIR_nearestInSector(d.heading, opponentView, grid, 3);
}

void FREEDIR_moveIntoFreeSpace(Vec3* target, TargetDescriptor* desc, const Vec3& origin, const Vec3& reference,
                               float facing, const PosAnaGrid& grid, int32_t opponentView,
                               const FreeDirInterval* intervals, int32_t count) {
  const int32_t n = grid.dirCount;
  if (!target || !desc || n <= 0) return;
  FreeDirInterval iv = desc->interval;
  if (iv.count == 0) {
    int32_t edge = 0;
    const FreeDirInterval* near = FREEDIR_nearestEdge(desc->cell, n, intervals, count, &edge);
    if (!near) return;
    iv = *near;
  }
  const int32_t dir = FREEDIR_pickInside(desc->cell, iv.first, iv.last, n, n / 8);
  const float turn = std::clamp(ANGLE_wrap(grid.GetDirectionAngle(dir) - desc->heading), -0.125f, 0.125f);
  const float y = target->y;
  MATH_pointAtHeading(&origin, desc->distance, ANGLE_wrap(desc->heading + turn), target);
  target->y = y;
  FREEDIR_describeTarget(desc, *target, origin, reference, facing, grid, opponentView, intervals, count);
}

void FREEDIR_shotWindows(ShotWindowAnalysis* a) {
  if (!a || !a->grid) return;
  const PosAnaGrid& grid = *a->grid;
  const Vec3 g = a->origin;
  if (g.z * a->ownGoalLineZ > 0.0f) {
    a->valid = 0;
    return;
  }
  const float z0 = a->targetGoalLineZ;
  const Vec3 centre{0.0f, 0.0f, z0};
  MATH_distAndHeadingXZ(&g, &centre, &a->goalDistance, &a->goalHeading);
  // The posts in the order of their headings, so that the mouth runs from the first to the second.
  const Vec3 postA{-kGoalHalfWidth, 0.0f, z0}, postB{kGoalHalfWidth, 0.0f, z0};
  float a1 = headingFrom(g, postA), a2 = headingFrom(g, postB);
  if (ANGLE_wrap(a2 - a1) < 0.0f) std::swap(a1, a2);
  a->postHeading[0] = a1;
  a->postHeading[1] = a2;
  const float span = ANGLE_wrap(a2 - a1);

  // The opponents nearer than the goal in the cells from the first post's to the second's, the cells
  // laid round the strike point as the grid lays them round its centre. The grid follows the ball's
  // last toucher: for a carrier still to reach a ball an opponent or a team-mate touched, its own
  // distances and cells are those of that player, not his.
  // Nearer than the goal is nearer than the goal line along the player's own direction: between the
  // strike point and the line. Measured against the goal's centre instead, a shot from an angle found
  // the mouth open past a keeper standing on his line toward the far post (the far half of the mouth
  // lies farther away than its centre), and found a player in the net, behind the line, in the way.
  ShotWindow blockers[11];
  int32_t nb = 0;
  const int32_t n = grid.dirCount;
  if (n > 0 && grid.bins && a->opponentView >= 0 && a->opponentView <= 1) {
    const int32_t first = grid.GetBinOfHeading(a1);
    const int32_t cells = ((grid.GetBinOfHeading(a2) - first) % n + n) % n;
    for (const PosAnaPlayerInfo& r : grid.players[a->opponentView]) {
      if (nb == 11) break;
      if (!r.player || r.weight == 0.0f) continue;
      float dist = 0.0f, h = 0.0f;
      MATH_distAndHeadingXZ(&g, &r.position, &dist, &h);
      const bool beforeLine =
          (r.position.z - z0) * (g.z - z0) > 0.0f && std::fabs(r.position.z - z0) < std::fabs(g.z - z0);
      if (!beforeLine || ((grid.GetBinOfHeading(h) - first) % n + n) % n > cells) continue;
      if (dist == 0.0f) dist = 0.1f;
      const float half = MATH_atan2(kBlockerHalfWidth, dist);
      const float angle = headingFrom(g, r.position);
      blockers[nb++] = ShotWindow{ANGLE_wrap(angle - a1), ANGLE_wrap(angle - half - a1), ANGLE_wrap(angle + half - a1),
                                  0.0f, &r, dist};
    }
  }
  TEAMAI_sort(blockers, nb, [](const ShotWindow& x, const ShotWindow& y) {
    const float d = (x.from - y.from) * 100000.0f;
    return d != d ? 0 : static_cast<int32_t>(std::clamp(d, -2.0e9f, 2.0e9f));
  });

  int32_t count = 0;
  for (int32_t k = 0; k < nb; ++k) a->windows[count++] = blockers[k];
  auto addOpen = [&](float from, float to) {
    if (from < to && count < SHOTWINDOW_MAX)
      a->windows[count++] = ShotWindow{from + ANGLE_wrap(to - from) * 0.5f, from, to, 0.0f, nullptr, 0.0f};
  };
  // Blockers that cover the first post, with every one that overlaps them.
  float covered = 0.0f;
  int32_t k = 0;
  auto extend = [&]() {
    covered = std::max(covered, blockers[k].to);
    ++k;
    while (k < nb && blockers[k].from < covered) {
      covered = std::max(covered, blockers[k].to);
      ++k;
    }
  };
  while (k < nb && blockers[k].from <= 0.0f) extend();
  while (k < nb && covered < span) {
    // The open part up to the next blocker (never beyond the second post), then that blocker's chain.
    addOpen(covered, std::min(blockers[k].from, span));
    extend();
  }
  if (covered < span) addOpen(covered, span);

  for (int32_t i = 0; i < count; ++i) {
    ShotWindow& w = a->windows[i];
    w.width = std::fabs(ANGLE_wrap(w.to - w.from));
    w.centre = ANGLE_wrap(w.centre + a1);
    w.from = ANGLE_wrap(w.from + a1);
    w.to = ANGLE_wrap(w.to + a1);
  }
  a->count = count;
  a->valid = 1;
}

// The pass evaluator's free directions of the ball carrier: the centres of his team's free intervals on
// the engine's grid while it is centred on him (range 640; the shadows reach farther the farther he is
// from the goal he attacks), in the scan's order.
int32_t TEAMAI_freeDirections(const AiPlayer* carrier, float* out, int32_t max) {
  const PosAnaGrid* grid = POSANA_getEngineGrid();
  if (!carrier || !carrier->team || !out || max <= 0 || !grid || grid->owner != carrier) return 0;
  const FieldGeometry& f = g_fieldGeometry;
  const int32_t attackedEnd = carrier->team->side == 1 ? 0 : 1;
  const float length = 2.0f * f.halfLength;
  const float progress =
      length > 0.0f ? 1.0f - std::clamp(std::fabs(f.goalLineZ[attackedEnd] - grid->centre.z) / length, 0.0f, 1.0f) : 0.0f;
  static constexpr float kRadiusCurve[11] = {1.0f, 1.0f, 0.98f, 0.95f, 0.9f, 0.83f, 0.74f, 0.62f, 0.45f, 0.25f, 0.0f};
  const float radius = (AIMATH_sampleCurve(progress, kRadiusCurve, 11) + 1.0f) * 96.0f;
  FreeDirInterval list[FREEDIR_MAX];
  const int32_t n = FREEDIR_scan(list, carrier->team->index, 640.0f, radius, *grid);
  int32_t count = 0;
  for (int32_t i = 0; i < n && count < max; ++i)
    out[count++] = FREEDIR_intervalCentre(list[i].first, list[i].last, *grid, nullptr, nullptr);
  return count;
}
