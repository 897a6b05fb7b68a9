/*
 * Cuts the full turn around a point into equal direction bins and keeps who is nearest in each, so
 * that open directions and nearby players can be read off. Init allocates the bins and their fixed
 * weights. Update then rebuilds the rest: it stores the point, turns both teams' players into
 * records, spreads the records over the bins and gives empty bins the distance to the pitch edge.
 * The queries describe the latest Update. Angles are in turns, and the base heading lies half-way
 * round the ring. The engine's shared grid is fed from the last player to touch the ball.
 */
#include "match/analysis/posana.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <new>

#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/ball/field.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/players/players.h"

namespace {

// Its bins pointer doubles as the "created" flag: POSANA_getEngineGrid and POSANA_feedEngineGrid
// both test it.
PosAnaGrid g_engineGrid;

float absf(float v) { return v < 0.0f ? -v : v; }

// Bin dirCount / 2 is the one for relative heading 0, straight along the base heading. Weight 0 is
// what makes PlayersWithin and PlayersInSector pass over the record.
void setCentreRecord(PosAnaPlayerInfo* r, AiPlayer* p, const PosAnaGrid& g) {
  r->player = p;
  r->position = g.centre;
  r->heading = g.baseHeading;
  r->relativeHeading = 0.0f;
  r->distance = 0.0f;
  r->bin = g.dirCount / 2;
  r->weight = 0.0f;
}

}  // namespace

// Straight-line projection with velocity taken per tick, height included and with no slowing down.
// Zero or negative ticks give the present position, and a player without an actor gives the
// origin.
void POSANA_getPlayerPos(Vec3* out, AiPlayer* p, int32_t ticks) {
  if (!out) return;
  if (!p || !p->actor) {
    *out = Vec3{0.0f, 0.0f, 0.0f};
    return;
  }
  *out = p->actor->position;
  if (ticks > 0) {
    const float t = static_cast<float>(ticks);
    out->x += p->actor->velocity.x * t;
    out->y += p->actor->velocity.y * t;
    out->z += p->actor->velocity.z * t;
  }
}

namespace {

// The grid's projection of p, with the usual projection done here rather than through the pointer.
void projectPlayer(POSANA_POSITIONFN fn, Vec3* out, AiPlayer* p, int32_t ticks) {
  // A null function also ends up at the usual projection, so a grid may be set up without one.
  if (fn != nullptr && fn != POSANA_getPlayerPos)
    fn(out, p, ticks);
  else
    POSANA_getPlayerPos(out, p, ticks);
}

}  // namespace

// May be called again on a grid in use, because the old arrays are released first. On failure
// dirCount is 0, so loops over the bins do nothing and Update returns at once.
bool PosAnaGrid::Init(POSANA_POSITIONFN fn, int32_t count, float binWidth, float falloff, const char* gridName,
                      float edgeMargin) {
  Free();
  getPosition = fn;
  owner = nullptr;
  centre = Vec3{0.0f, 0.0f, 0.0f};
  margin = edgeMargin;
  baseHeading = 0.0f;
  nearestOpponent = nearestMate = -1;
  nearestOpponentDist = nearestMateDist = FLT_MAX;
  ticks = 0;
  team = -1;
  name = gridName;
  dirCount = 0;
  binScale = binWidth != 0.0f ? 1.0f / binWidth : 0.0f;
  // With the engine grid's 0.005 this is 0.0003125 per unit of distance, so the cover computed in
  // Update falls to nothing at 3200.
  distFalloff = falloff * 0.0625f;
  binStep = 0.0f;
  for (auto& side : players)
    for (PosAnaPlayerInfo& r : side) r = PosAnaPlayerInfo{nullptr, {}, 0.0f, 0.0f, 0.0f, -1, 0.0f};
  if (count <= 0) return false;
  bins = new (std::nothrow) AI::POSANA::DirInfo[count];
  edges = new (std::nothrow) float[count];
  if (!bins || !edges) {
    Free();
    return false;
  }
  // The new array must be marked unknown here: edgeKey survives a second Init, and with an
  // unchanged key KeepEdgesFromHere would leave uninitialised values standing.
  for (int32_t i = 0; i < count; ++i) edges[i] = NAN;
  dirCount = count;
  binStep = 1.0f / static_cast<float>(count);
  for (int32_t i = 0; i < dirCount; ++i) {
    // Bin 0 points directly away from the base heading. With 32 bins, bin 16 has a = 0 and
    // frontWeight 1, bin 0 has a half turn and frontWeight 0, and bins 8 and 24 at the sides have
    // 0.5.
    const float a = ANGLE_wrap(static_cast<float>(i) / static_cast<float>(dirCount) - 0.5f);
    AI::POSANA::DirInfo& b = bins[i];
    b.frontWeight = (MATH_cos(a) + 1.0f) * 0.5f;
    b.quadWeight = (MATH_cos(4.0f * a + 0.125f) + 1.0f) * 0.5f;
    b.cosA = MATH_cos(a);
    b.sinA = MATH_sin(a);
  }
  ResetBins();
  return true;
}

void PosAnaGrid::Free() {
  delete[] bins;
  bins = nullptr;
  delete[] edges;
  edges = nullptr;
  dirCount = 0;
}

// Call it after centre and baseHeading are set and before any EdgeDistance, or distances measured
// from the previous point would be returned.
void PosAnaGrid::KeepEdgesFromHere() {
  const FieldGeometry& f = g_fieldGeometry;
  const EdgeKey key{std::bit_cast<uint32_t>(centre.x), std::bit_cast<uint32_t>(centre.z),
                    std::bit_cast<uint32_t>(baseHeading), std::bit_cast<uint32_t>(margin),
                    std::bit_cast<uint32_t>(f.halfWidth), std::bit_cast<uint32_t>(f.halfLength)};
  if (key == edgeKey) return;
  edgeKey = key;
  for (int32_t k = 0; k < dirCount; ++k) edges[k] = NAN;
}

// Works out a bin's distance on first demand, along the same direction that GetDirectionAngle
// gives. The index must already be on the ring.
float PosAnaGrid::EdgeDistance(int32_t i) {
  if (std::isnan(edges[i]))
    edges[i] = FIELD_distanceToBoundary(&centre, baseHeading - 0.5f + static_cast<float>(i) * binStep, margin, margin);
  return edges[i];
}

// Clears what one Update gathers and leaves the fixed weights alone. FLT_MAX lets the first player
// entered win every comparison; 2 stands for no side and no team.
void PosAnaGrid::ResetBins() {
  for (int32_t i = 0; i < dirCount; ++i) {
    AI::POSANA::DirInfo& b = bins[i];
    b.state = 0;
    b.nearestSide = 2;
    b.nearestDist = b.nearestOtherDist = b.nearestOwnDist = FLT_MAX;
    b.count = 0;
    b.nearestOtherIdx = b.nearestOwnIdx = b.nearestIdx = -1;
    b.nearestTeam = 2;
  }
}

// With 32 bins, 33 gives 1, -1 gives 31 and -40 goes through the division to -8 and then 24. An
// empty grid gives 0, which is no usable index there, so callers check dirCount themselves.
int32_t PosAnaGrid::WrapBin(int32_t i) const {
  if (dirCount <= 0) return 0;
  // Nearly every bin asked lies on the ring or just one turn off it; the division is kept for the rest.
  if (i >= 0) {
    if (i < dirCount) return i;
    if (i - dirCount < dirCount) return i - dirCount;
  } else if (i >= -dirCount) {
    return i + dirCount;
  }
  i %= dirCount;
  return i < 0 ? i + dirCount : i;
}

void PosAnaGrid::Update(const Vec3* at, float heading, int32_t forTeam, int32_t lookAhead, AiPlayer* gridOwner) {
  if (!at || !bins || dirCount <= 0) return;
  owner = gridOwner;
  // Height is dropped, so the distances and headings are measured on the ground plane.
  centre = Vec3{at->x, 0.0f, at->z};
  baseHeading = heading;
  team = forTeam;
  ticks = lookAhead;
  nearestOpponent = nearestMate = -1;
  nearestOpponentDist = nearestMateDist = FLT_MAX;

  const AiTeam* own = TEAM_get(forTeam);
  const AiTeam* sides[2] = {own, own ? own->opponent : nullptr};
  for (int32_t s = 0; s < 2; ++s) {
    for (int32_t i = 0; i < 11; ++i) {
      PosAnaPlayerInfo& r = players[s][i];
      AiPlayer* p = sides[s] && i < sides[s]->playerCount ? sides[s]->players[i] : nullptr;
      if (!p) {
        // Blanking the slot also removes a player left from an earlier Update when a team now has
        // fewer men.
        r = PosAnaPlayerInfo{nullptr, {}, 0.0f, 0.0f, 0.0f, -1, 0.0f};
        continue;
      }
      // Without an owner nothing is projected from the point's own position outwards: every record
      // sits at the centre.
      if (!owner || p == owner) {
        setCentreRecord(&r, p, *this);
        continue;
      }
      r.player = p;
      projectPlayer(getPosition, &r.position, p, lookAhead);
      float dist = 0.0f, h = 0.0f;
      MATH_distAndHeadingXZ(&centre, &r.position, &dist, &h);
      r.distance = dist;
      r.heading = h;
      r.relativeHeading = ANGLE_wrap(h - baseHeading);
      // The added 0.5 rounds to the nearest bin. With 32 bins a relative heading of 0.25 gives
      // 24.5, so bin 24; a heading of 0.5 gives 32, which wraps to bin 0.
      r.bin = WrapBin(static_cast<int32_t>((r.relativeHeading + 0.5f) * static_cast<float>(dirCount) + 0.5f));
      r.weight = 1.0f;
      // The strict comparison keeps the lower index on a tie. The owner never gets here, so he is
      // not his own nearest mate.
      if (s == 0 && dist < nearestMateDist) {
        nearestMateDist = dist;
        nearestMate = i;
      } else if (s == 1 && dist < nearestOpponentDist) {
        nearestOpponentDist = dist;
        nearestOpponent = i;
      }
    }
  }

  ResetBins();
  for (int32_t s = 0; s < 2; ++s) {
    if (s == 0 && !owner) continue;
    for (int32_t i = 0; i < 11; ++i) {
      const PosAnaPlayerInfo& r = players[s][i];
      if (!r.player || r.player == owner || r.distance > 8000.0f) continue;
      // A near player covers more bins. With the engine grid's values a player at distance 0
      // covers 5, one at 1600 covers 2 (0.5 * 5 = 2.5, cut), and beyond 3200 the result is
      // negative and is raised to 1.
      int32_t n = static_cast<int32_t>((1.0f - distFalloff * r.distance) * binScale * r.weight);
      if (n < 1) n = 1;
      const int32_t teamIndex = r.player->team ? r.player->team->index : 2;
      // The n bins from r.bin - n / 2 on, round the ring.
      int32_t ring = WrapBin(r.bin - n / 2);
      for (int32_t k = 0; k < n; ++k, ring = ring + 1 == dirCount ? 0 : ring + 1) {
        AI::POSANA::DirInfo& b = bins[ring];
        const float d = r.distance;
        ++b.count;
        if (s == 0 && d < b.nearestOwnDist) {
          b.nearestOwnDist = d;
          b.nearestOwnIdx = i;
        } else if (s == 1 && d < b.nearestOtherDist) {
          b.nearestOtherDist = d;
          b.nearestOtherIdx = i;
        }
        if (d < b.nearestDist) {
          b.state = s == 0 ? 2 : 1;
          b.nearestSide = s;
          b.nearestDist = d;
          b.nearestIdx = i;
          b.nearestTeam = teamIndex;
        }
        // The grid's own side is entered first, so this needs an opponent arriving behind or level
        // with a nearest own player. Own at 500 and opponent at 600 gives 3; an opponent at 450
        // becomes the nearest himself and gives 1.
        if (absf(b.nearestDist - d) < 144.0f && b.nearestSide != 2 && b.nearestSide != s) b.state = 3;
      }
    }
  }
  KeepEdgesFromHere();
  for (int32_t i = 0; i < dirCount; ++i) {
    AI::POSANA::DirInfo& b = bins[i];
    if (b.state != 0) continue;
    const float edge = EdgeDistance(i);
    // An empty bin is as open as the pitch allows. In a bin held by one side only, the other
    // side's distance stays FLT_MAX, so OpenSpan counts it as open for any minDist.
    b.nearestDist = b.nearestOtherDist = b.nearestOwnDist = edge;
  }
}

// A valid slot without a player still returns a record, with a null player and bin -1.
PosAnaPlayerInfo* PosAnaGrid::GetPlayerInfo(int32_t side, int32_t index) {
  if (side < 0 || side > 1 || index < 0 || index >= 11) return nullptr;
  return &players[side][index];
}

// The side comes from the owner's team, or from the team index when there is no owner. The pointer
// leads into the grid, and the next Update overwrites what it shows.
PosAnaPlayerInfo* PosAnaGrid::GetOwnPlayerInfo(const AiPlayer* p) {
  if (!p || !p->team) return nullptr;
  const AiTeam* gridTeam = owner ? owner->team : TEAM_get(team);
  const int32_t side = p->team == gridTeam ? 0 : 1;
  for (PosAnaPlayerInfo& r : players[side])
    if (r.player == p) return &r;
  return nullptr;
}

float PosAnaGrid::GetBinAngle(int32_t i) const { return ANGLE_wrap(static_cast<float>(i) * binStep - 0.5f); }

float PosAnaGrid::GetDirectionAngle(int32_t i) const {
  return ANGLE_wrap(static_cast<float>(i) * binStep + baseHeading - 0.5f);
}

int32_t PosAnaGrid::GetBinOfAngle(float a) const {
  return WrapBin(static_cast<int32_t>((a + 0.5f) * static_cast<float>(dirCount) + 0.5f));
}

int32_t PosAnaGrid::GetBinOfHeading(float h) const { return GetBinOfAngle(ANGLE_wrap(h - baseHeading)); }

// The out array needs room for 11 indices; null just counts. A player exactly at maxDist is left
// out, whereas BinsWithState keeps a bin at exactly maxDist.
int32_t PosAnaGrid::PlayersWithin(int32_t* out, int32_t side, float maxDist) const {
  if (side < 0 || side > 1) return 0;
  int32_t n = 0;
  for (int32_t i = 0; i < 11; ++i) {
    const PosAnaPlayerInfo& r = players[side][i];
    if (!r.player || r.weight == 0.0f || !(r.distance < maxDist)) continue;
    if (out) out[n] = i;
    ++n;
  }
  return n;
}

int32_t PosAnaGrid::BinsWithState(int32_t* out, int32_t state, float maxDist) const {
  int32_t n = 0;
  for (int32_t i = 0; i < dirCount; ++i) {
    if (bins[i].state != state || bins[i].nearestDist > maxDist) continue;
    if (out) out[n] = i;
    ++n;
  }
  return n;
}

// Widens from the bin to the left and then to the right while the chosen side's distance is at
// least minDist, and returns the number of bins. A closed starting bin returns 0 with both ends
// set to it.
int32_t PosAnaGrid::OpenSpan(int32_t bin, float minDist, int32_t* left, int32_t* right, bool own) const {
  auto dist = [&](int32_t i) { return own ? bins[i].nearestOwnDist : bins[i].nearestOtherDist; };
  bin = WrapBin(bin);
  int32_t l = bin, r = bin;
  // dirCount is tested first because dist would read through a null bins pointer on an empty grid.
  if (dirCount <= 0 || dist(bin) < minDist) {
    if (left) *left = bin;
    if (right) *right = bin;
    return 0;
  }
  int32_t steps = 0;
  // Both walks share one step limit, so no bin is counted twice. On a fully open ring of 32 the
  // left walk takes all 31 steps, the right one none, and the result is 32.
  while (steps < dirCount - 1 && dist(WrapBin(l - 1)) >= minDist) {
    l = WrapBin(l - 1);
    ++steps;
  }
  while (steps < dirCount - 1 && dist(WrapBin(r + 1)) >= minDist) {
    r = WrapBin(r + 1);
    ++steps;
  }
  if (left) *left = l;
  if (right) *right = r;
  return steps + 1;
}

int32_t PosAnaGrid::OpenSpanOther(int32_t bin, float minDist, int32_t* left, int32_t* right) const {
  return OpenSpan(bin, minDist, left, right, false);
}

int32_t PosAnaGrid::OpenSpanOwn(int32_t bin, float minDist, int32_t* left, int32_t* right) const {
  return OpenSpan(bin, minDist, left, right, true);
}

int32_t PosAnaGrid::PlayersInSector(int32_t* out, int32_t side, int32_t firstBin, int32_t lastBin, float maxDist) const {
  if (side < 0 || side > 1 || dirCount <= 0) return 0;
  const int32_t first = WrapBin(firstBin);
  // The sector runs upwards from first and may cross bin 0. With 32 bins, 30 to 2 has a span of 4:
  // bin 31 lies 1 from the start and is inside, bin 5 lies 7 away and is outside.
  const int32_t span = WrapBin(lastBin - first);
  int32_t n = 0;
  for (int32_t i = 0; i < 11; ++i) {
    const PosAnaPlayerInfo& r = players[side][i];
    if (!r.player || r.weight == 0.0f || !(r.distance < maxDist)) continue;
    if (WrapBin(r.bin - first) > span) continue;
    if (out) out[n] = i;
    ++n;
  }
  return n;
}

// Averages over all bins, so empty and contested ones pull both scores down. An own bin peaks at
// distance 960 and fades to 0 at 1920 (720 gives 0.75); an opposing one peaks at 240, fades to 0
// at 1680 and counts more towards the front.
void PosAnaGrid::Evaluate(float* otherScore, float* ownScore) const {
  float other = 0.0f, mine = 0.0f;
  for (int32_t i = 0; i < dirCount; ++i) {
    const AI::POSANA::DirInfo& b = bins[i];
    const float d = b.nearestDist;
    if (b.state == 2 && d > 320.0f) {
      const float v = 1.0f - absf(d - 960.0f) / 960.0f;
      if (v > 0.0f) mine += v;
    } else if (b.state == 1) {
      const float v = 1.0f - absf(d - 240.0f) / 1440.0f;
      if (v > 0.0f) other += v * b.frontWeight;
    }
  }
  const float n = dirCount > 0 ? static_cast<float>(dirCount) : 1.0f;
  if (otherScore) *otherScore = other / n;
  if (ownScore) *ownScore = mine / n;
}


PosAnaGrid* POSANA_getEngineGrid() { return g_engineGrid.bins ? &g_engineGrid : nullptr; }

void POSANA_createEngineGrid() { g_engineGrid.Init(POSANA_getPlayerPos, 32, 0.2f, 0.005f, "PA", 144.0f); }

void POSANA_freeEngineGrid() { g_engineGrid.Free(); }

// With no last toucher, or one without a team, the grid keeps its previous contents.
void POSANA_feedEngineGrid() {
  AiPlayer* last = g_ballSim.lastToucher;
  if (!last || !last->team || !g_engineGrid.bins) return;
  Vec3 p = last->actor ? last->actor->position : Vec3{0.0f, 0.0f, 0.0f};
  // Look-ahead for the other players: 0 while the toucher holds the ball, the ticks left until his
  // scheduled touch if he has one, and otherwise 1 from where he stands.
  int32_t t = 1;
  Vec3 touch{};
  int32_t tick = 0;
  if (g_ballSim.holder == last) {
    t = 0;
  } else if (AiPlayer::GetScheduledTouch(last, &tick, &touch)) {
    p = touch;
    t = tick - g_aiEngine.matchTick;
  }
  p.y = 0.0f;
  const int32_t end = last->team->side == 1 ? 1 : 0;
  const float heading = ANGLE_headingXZ(&g_fieldGeometry.goalCentre[end], &p);
  g_engineGrid.Update(&p, heading, last->team->index, t, last);
}
