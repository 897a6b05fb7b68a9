// Restart zones, the choice of a set play, its steps turned into pitch positions, the pairing of players
// with steps and the set-play actions they start.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ai/actions/interface.h"
#include "ai/kicks/interface.h"
#include "match/setpieces/assign.h"
#include "match/core/engine_state.h"
#include "match/ball/field.h"
#include "match/squads/formation.h"
#include "match/core/maths.h"
#include "match/players/players.h"
#include "match/determinism/random.h"
#include "match/setpieces/restart.h"
#include "match/squads/team_sheet.h"

// The steps of this record are filled by RESTART_buildRoles, and the assignments point straight
// into them, so RESTART_assignRoles has to run after a build and RESTART_startRoles after both.
SetPieceRestart g_setPieceRestart;

namespace {

// All zero until RESTART_reset fills it. The zones describe one quarter of the pitch, and lookups
// fold a point into it by absolute value.
RestartZone g_zones[RESTART_ZONES];

constexpr int32_t kPace = 11;
constexpr int32_t kStrength = 18;

// Eight ids per row: variant B group 0, then group 1, each by variant A. Rows 0 and 7 are corners; a
// free kick takes the row of its zone kind.
const int32_t kVariantTable[8][8] = {
    {0, 1, 2, 3, 0x20, 0x21, 0x22, 0x23},
    {0x10000, 0x20000, 0x20001, 0x20003, 0x10000, 0x20020, 0x20021, 0x20023},
    {0x10000, 0x20004, 0x20005, 0x20006, 0x10000, 0x20024, 0x20025, 0x20026},
    {0x10000, 0x20008, 0x20009, 0x2000A, 0x10000, 0x20028, 0x20029, 0x2002A},
    {0x10000, 0x20008, 0x20009, 0x2000A, 0x10000, 0x20028, 0x20029, 0x2002A},
    {0x10000, 0x20004, 0x20005, 0x20006, 0x10000, 0x20024, 0x20025, 0x20026},
    {0x10000, 0x20000, 0x20001, 0x20003, 0x10000, 0x20020, 0x20021, 0x20023},
    {0, 1, 2, 3, 0x20, 0x21, 0x22, 0x23},
};

// The clamp keeps loops over players inside the array whatever playerCount says; a null team
// counts as empty.
int32_t activeCount(const AiTeam* t) { return t ? std::clamp(t->playerCount, 0, TEAM_PLAYERS) : 0; }

// Compares the step pointer with the role's first step, so the one step of a single-step role is a
// lead step too.
bool isLeadStep(const RestartStep* s) { return s->role && s->role->stepCount > 0 && s->role->steps[0] == s->step; }
bool isTakerRole(const RestartStep* s) { return s->role && s->role->id == ROLEKIND_TAKER; }
int32_t setPlayKind() { return g_setPieceRestart.setPlay ? g_setPieceRestart.setPlay->header[0] : -1; }

int32_t takerId(int32_t team, int32_t slot) {
  const TeamSheet* s = TEAMSHEET_get(team);
  return s && slot >= 0 && slot < 5 ? s->kickTakers[slot] : -1;
}

float dist3(const Vec3& a, const Vec3& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Turns a key in place from the role's own frame to the pitch: flip x if flagged, turn by value
// (in full turns), add the start, then mirror for the ball's quarter. An unflagged key (1,0,0)
// with value 0.25 becomes (0,0,1); a start of (10,0,20) makes it (10,0,21), and mirrorX gives
// (-10,0,21). The mirrors come last so that the start is mirrored as well.
void transformKey(const SetPlayRole* role, Vec3* k, bool mirrorX, bool mirrorZ) {
  if (role->flag) k->x = -k->x;
  float s, c;
  // The angle changes sign with the flag, so a flagged role is the exact x mirror image of the
  // unflagged one, turn included.
  MATH_sinCos(role->value * 6.28318530718f * (role->flag ? 1.0f : -1.0f), &s, &c);
  const float x = k->x * c + k->z * s;
  const float z = -k->x * s + k->z * c;
  k->x = x + role->start.x;
  k->y += role->start.y;
  k->z = z + role->start.z;
  if (mirrorX) k->x = -k->x;
  if (mirrorZ) k->z = -k->z;
}

// Pairs one team's outfield players with its side's steps.
void assignTeam(int32_t team, int32_t side) {
  SetPieceRestart& r = g_setPieceRestart;
  const AiTeam* t = TEAM_get(team);
  for (RestartAssignment& a : r.assignments[team]) a = {nullptr, nullptr};
  const int32_t count = activeCount(t);
  // With no outfield player the cleared pairings stand, and RESTART_getPlayerSlot then finds no
  // step for this team.
  if (count < 2) return;
  const int32_t outfield = count - 1;
  // The step list is sorted by ordering number, so a short team loses the steps at its end: 8
  // outfield players and 10 steps leave the last two unfilled.
  const int32_t steps = std::min(std::min(outfield, r.stepCount[side]), RESTART_MAX_STEPS);
  RestartStep* list = r.steps[side];
  bool playerTaken[TEAM_PLAYERS] = {};
  bool stepTaken[RESTART_MAX_STEPS] = {};
  for (int32_t i = 1; i < count; ++i) r.assignments[team][i - 1].player = t->players[i];

  // The kick takers stand where the routine wants its taker.
  const int32_t kind = setPlayKind();
  const Vec3& ball = g_setPieceRestart.ballSpot;
  // The slot is 1 when the ball's x and z differ in sign and 0 otherwise, so a ball at (-2000,
  // 3000) asks for slot 1.
  AiPlayer* cornerTaker = kind == SETPLAY_CORNER ? TEAM_getKickTaker(team, (ball.x < 0.0f) != (ball.z < 0.0f) ? 1 : 0)
                                                 : nullptr;
  for (int32_t i = 1; i < count; ++i) {
    AiPlayer* p = t->players[i];
    for (int32_t s = 0; s < steps; ++s) {
      // A corner taker may get any step of a taker role, while a free kick fixes only the lead
      // step, for the player in kickTakers[2]. The break below keeps a player to one step.
      if (stepTaken[s] || !isTakerRole(&list[s])) continue;
      bool fixed = false;
      if (kind == SETPLAY_CORNER)
        fixed = p == cornerTaker;
      else if (kind == SETPLAY_DIRECT_FREE_KICK || kind == SETPLAY_INDIRECT_FREE_KICK)
        fixed = isLeadStep(&list[s]) && p->playerId == takerId(team, 2);
      if (!fixed) continue;
      r.assignments[team][i - 1].entry = &list[s];
      playerTaken[i] = stepTaken[s] = true;
      break;
    }
  }

  // The rest by the least total distance from their formation places.
  int32_t rows[TEAM_PLAYERS], cols[RESTART_MAX_STEPS];
  int32_t nr = 0, nc = 0;
  for (int32_t i = 1; i < count; ++i)
    if (!playerTaken[i]) rows[nr++] = i;
  for (int32_t s = 0; s < steps; ++s)
    if (!stepTaken[s]) cols[nc++] = s;
  // There are never more steps than outfield players, and a fixed pair takes one from each, so n
  // equals nr. With 10 players, 8 steps and one fixed pair, nr is 9, nc is 7 and two columns are
  // padding; all seven steps get a player.
  const int32_t n = std::max(nr, nc);
  if (nr == 0 || nc == 0) return;
  // Padding rows or columns cost nothing: a player paired with one has no step.
  int32_t costs[ASSIGN_MAX * ASSIGN_MAX] = {};
  for (int32_t a = 0; a < nr; ++a) {
    AiPlayer* p = t->players[rows[a]];
    // Distance is measured from the formation place, so where a player happens to be standing does
    // not affect the pairing.
    const Vec3* place = FormationBE::GetSlot(team, rows[a]);
    const bool designated = p->playerId == takerId(team, 2) || p->playerId == takerId(team, 4);
    for (int32_t b = 0; b < nc; ++b) {
      const RestartStep& s = list[cols[b]];
      float cost = dist3(*place, s.position);
      const int32_t stepKind = s.step ? s.step->words[1] : 0;
      // Each attribute point is worth 5 units of distance: a player 900 away with a value of 80
      // costs 500, the same as one 700 away with a value of 40.
      if (stepKind == 2) cost -= 5.0f * static_cast<float>(AiPlayer::GetAttribute(p, kPace, false));
      if (stepKind == 3) cost -= 5.0f * static_cast<float>(AiPlayer::GetAttribute(p, kStrength, false));
      // fmin turns a NaN into the cap, and the cap keeps the cast and the 2000 added below within
      // 32 bits. Costs under zero become 0, so a distance of 300 less a bonus of 400 ties with
      // other zero costs.
      int32_t c = std::max(static_cast<int32_t>(std::fmin(cost, 1e8f)), 0);
      // Keep the designated taker off the lay-off steps of a taker role.
      if (designated && isTakerRole(&s) && s.role->stepCount >= 2 && !isLeadStep(&s)) c += 2000;
      // The stride is n, not nc, because the solver reads the matrix as n by n.
      costs[a * n + b] = c;
    }
  }
  int32_t solution[ASSIGN_MAX];
  if (ASSIGN_solveMatrix(costs, n, solution, RESTART_ASSIGN_LIMIT) < 0) return;
  for (int32_t a = 0; a < nr; ++a)
    if (solution[a] >= 0 && solution[a] < nc) r.assignments[team][rows[a] - 1].entry = &list[cols[solution[a]]];
}

}  // namespace

// The zones are worked out here from g_fieldGeometry, so the field sizes must be set first. Each
// zone is stored by its outer edges and reaches inwards by width and depth.
void RESTART_reset() {
  std::memset(&g_setPieceRestart, 0, sizeof g_setPieceRestart);
  g_setPieceRestart.setupTick = -1;
  const float W = g_fieldGeometry.halfWidth, L = g_fieldGeometry.halfLength;
  const RestartZone zones[RESTART_ZONES] = {
      {W, L, 1095.84f, 432.0f, 0, 1, 1.0f},
      {W, L - 432.0f, 576.0f, 432.0f, 1, 1, 0.8f},
      {W, L - 864.0f, 576.0f, 768.0f, 2, 2, 0.8f},
      {W, L - 1632.0f, 1092.0f, 480.0f, 3, 2, 0.8f},
      {W - 576.0f, L - 432.0f, 519.84f, 432.0f, 4, 1, 0.8f},
      {W - 576.0f, L - 864.0f, 516.0f, 384.0f, 5, 2, 0.7f},
      {W - 576.0f, L - 1248.0f, 516.0f, 384.0f, 6, 2, 0.8f},
      {W - 1092.0f, L - 864.0f, 528.0f, 384.0f, 7, 8, 0.0f},
      {W - 1620.0f, L - 864.0f, 537.6f, 384.0f, 8, 8, 0.0f},
      {W - 1092.0f, L - 1248.0f, 528.0f, 384.0f, 9, 3, 0.5f},
      {W - 1620.0f, L - 1248.0f, 537.6f, 384.0f, 10, 3, 0.5f},
      {W - 1092.0f, L - 1632.0f, 528.0f, 480.0f, 11, 3, 0.5f},
      {W - 1620.0f, L - 1632.0f, 537.6f, 480.0f, 12, 3, 0.5f},
  };
  std::copy(zones, zones + RESTART_ZONES, g_zones);
  SETPIECE_resetKickSerial();
}

const RestartZone* RESTART_getZone(int32_t i) { return i >= 0 && i < RESTART_ZONES ? &g_zones[i] : nullptr; }

const RestartZone* RESTART_findZone(const Vec3* point) {
  if (!point) return nullptr;
  const float x = std::fabs(point->x), z = std::fabs(point->z);
  // Edges belong to both neighbours and the first zone in the table wins: a point 100 inside the
  // touchline at z = halfLength - 432 is in zone 0, not zone 1.
  for (const RestartZone& zone : g_zones)
    if (x >= zone.xEdge - zone.width && x <= zone.xEdge && z >= zone.zEdge - zone.depth && z <= zone.zEdge)
      return &zone;
  return nullptr;
}

bool RESTART_isInZone(const Vec3* point) { return RESTART_findZone(point) != nullptr; }

int32_t RESTART_getZoneKind(const Vec3* point) {
  const RestartZone* zone = RESTART_findZone(point);
  if (!zone) return 0;
  // Where x and z differ in sign, kinds 1, 2 and 3 become 6, 5 and 4, matching the rows of
  // kVariantTable. Kind 8 is the same on both sides.
  if (point->x * point->z < 0.0f && zone->kind >= 1 && zone->kind <= 3) return 7 - zone->kind;
  return zone->kind;
}

bool RESTART_getZoneCentre(const Vec3* point, Vec3* out) {
  const RestartZone* zone = RESTART_findZone(point);
  if (!zone || !out) return false;
  *out = {std::fabs(zone->xEdge) - zone->width * 0.5f, 0.0f, std::fabs(zone->zEdge) - zone->depth * 0.5f};
  if (point->x < 0.0f) out->x = -out->x;
  if (point->z < 0.0f) out->z = -out->z;
  return true;
}

// Gives 1 for a zone of kind below 8 in the half the team attacks, 0 for kind 8 there, and 2 for
// anything else, including null input and z exactly 0.
int32_t RESTART_getFreeKickZoneClass(int32_t team, const Vec3* point) {
  const AiTeam* t = TEAM_get(team);
  if (!t || !point) return 2;
  const bool attackedHalf = t->side == 0 ? point->z > 0.0f : point->z < 0.0f;
  const RestartZone* zone = RESTART_findZone(point);
  if (!attackedHalf || !zone) return 2;
  return zone->kind < 8 ? 1 : 0;
}

void RESTART_getZoneBounds(int32_t kind, float* xMax, float* xMin, float* zMax, float* zMin) {
  const bool mirrored = kind >= 4 && kind <= 6;
  const int32_t base = mirrored ? 7 - kind : kind;
  // The start values are reversed limits for the search; a kind that no zone has returns them
  // unchanged.
  float a = 0.0f, b = g_fieldGeometry.halfWidth, c = 0.0f, d = g_fieldGeometry.length;
  for (const RestartZone& zone : g_zones) {
    if (zone.kind != base) continue;
    a = std::max(a, zone.xEdge);
    b = std::min(b, zone.xEdge - zone.width);
    c = std::max(c, zone.zEdge);
    d = std::min(d, zone.zEdge - zone.depth);
  }
  if (mirrored) {
    // The edges are negated but not swapped, so for kinds 4 to 6 xMax is still the outer edge and
    // the lower number, such as -2000 against an xMin of -900.
    a = -a;
    b = -b;
  }
  if (xMax) *xMax = a;
  if (xMin) *xMin = b;
  if (zMax) *zMax = c;
  if (zMin) *zMin = d;
}

// Not a pure query: for kinds 1 and 6 with variantA below 1 it draws a random variant and stores
// it, which also advances the random sequence. In game state 2 spot must not be null.
int32_t RESTART_chooseSetPlayId(int32_t gameState, const Vec3* spot, int32_t* zoneKey) {
  SetPieceRestart& r = g_setPieceRestart;
  const RestartZone* zone = RESTART_findZone(spot);
  int32_t row = 0;
  int32_t key = 0;
  if (gameState == 2) {
    row = spot->x * spot->z < 0.0f ? 7 : 0;
  } else {
    const int32_t c = RESTART_getZoneKind(spot);
    if ((c == 1 || c == 6) && r.variantA < 1) r.variantA = SIMRAND_range(1, 3);
    key = zone ? zone->id : 0;
    // Kind 8 has no row in the table, so it returns before the lookup.
    if (c > 7) {
      if (zoneKey) *zoneKey = key;
      return 0x10000;
    }
    row = c;
  }
  if (zoneKey) *zoneKey = key;
  const int32_t mode = g_aiEngine.practiceMode;
  const int32_t b = std::clamp(r.variantB, 0, 1);
  // A negative variantA leaves the choice to the practice mode. For zone kind 2, variantB 1 and
  // variantA 2 the index is 1 * 4 + 2 = 6 in row 2, which gives 0x20025.
  const int32_t a = r.variantA < 0 ? (mode >= 13 && mode <= 18 ? 1 : 0) : std::min(r.variantA, 3);
  return kVariantTable[row][b * 4 + a];
}

SetPlay* RESTART_chooseSetPlay(int32_t gameState) {
  SetPieceRestart& r = g_setPieceRestart;
  const Vec3 spot = g_aiEngine.restartSpot;
  const RestartZone* zone = RESTART_findZone(&spot);
  r.setupTick = g_aiEngine.matchTick;
  r.zoneId = zone ? zone->id : -1;
  r.restartTeam = g_aiEngine.restartTeam;
  // The id and zone key are kept because RESTART_rebuildRoles looks the same routine up again from
  // them, without a new draw.
  r.setPlayId = RESTART_chooseSetPlayId(gameState, &spot, &r.zoneKey);
  return SETPLAY_find(static_cast<uint32_t>(r.setPlayId), r.zoneKey);
}

// Needs a freshly parsed set play, since the keys are transformed in place and a second pass would
// turn and shift them twice. A null set play leaves no steps, and no player is then paired with
// one.
void RESTART_buildRoles(SetPlay* setPlay, const Vec3* ballSpot) {
  SetPieceRestart& r = g_setPieceRestart;
  r.setPlay = setPlay;
  r.reuse = 0;
  r.ballSpot = ballSpot ? *ballSpot : Vec3{};
  r.mirrorX = r.ballSpot.x < 0.0f ? 1 : 0;
  r.mirrorZ = r.ballSpot.z < 0.0f ? 1 : 0;
  r.stepCount[0] = r.stepCount[1] = 0;
  if (!setPlay) return;
  for (int32_t i = 0; i < setPlay->roleCount; ++i) {
    SetPlayRole* role = setPlay->roles[i];
    for (int32_t s = 0; s < role->stepCount; ++s) {
      SetPlayStep* step = role->steps[s];
      for (int32_t k = 0; k < step->keyCount; ++k) transformKey(role, &step->keys[k].position, r.mirrorX, r.mirrorZ);
      Vec3 at = role->start;
      if (step->keyCount > 0) {
        at = step->keys[0].position;
      } else {
        // transformKey has not run for a step without keys, so the mirroring is done here, on a
        // copy: the role's start must stay unmirrored for the keys of its later steps.
        if (r.mirrorX) at.x = -at.x;
        if (r.mirrorZ) at.z = -at.z;
      }
      const int32_t side = step->words[0];
      // The limit applies in the routine's own order, before the sort, so an eleventh step of a
      // side is dropped whatever its ordering number.
      if ((side != 0 && side != 1) || r.stepCount[side] >= RESTART_MAX_STEPS) continue;
      r.steps[side][r.stepCount[side]++] = {at, step, role};
    }
  }
  // A stable sort keeps steps with equal ordering numbers in the routine's order, so the same set
  // play gives the same list each time.
  for (int32_t side = 0; side < 2; ++side)
    std::stable_sort(r.steps[side], r.steps[side] + r.stepCount[side],
                     [](const RestartStep& a, const RestartStep& b) { return RESTART_compareSetPlaySlots(&a, &b) < 0; });
}

namespace {
// Compares instead of subtracting, which could overflow for keys far apart.
int32_t compareKeys(int32_t a, int32_t b) { return a > b ? 1 : a < b ? -1 : 0; }
}  // namespace

// Sort only records that have players: with keys 5, none and 3, the middle one equals both
// although 5 and 3 differ, which is no valid order for a sort.
int32_t RESTART_comparePairings(const RestartAssignment* a, const RestartAssignment* b) {
  if (!a->player || !b->player) return 0;
  return compareKeys(a->player->index, b->player->index);
}

int32_t RESTART_compareSetPlaySlots(const RestartStep* a, const RestartStep* b) {
  if (!a->step || !b->step) return 0;
  return compareKeys(a->step->words[2], b->step->words[2]);
}

void RESTART_rebuildRoles(const Vec3* ballSpot) {
  // The keys were turned in place by the last build: the routine is parsed afresh first.
  SetPlay* sp = SETPLAY_find(static_cast<uint32_t>(g_setPieceRestart.setPlayId), g_setPieceRestart.zoneKey);
  // Pairings are left alone and point at the same places in the step lists, so if the routine
  // parses alike, each player keeps his step with its new position.
  RESTART_buildRoles(sp, ballSpot);
}

void RESTART_assignRoles(int32_t restartTeam) {
  for (int32_t team = 0; team < 2; ++team) assignTeam(team, team == restartTeam ? 0 : 1);
}

void RESTART_startRoles() {
  SetPieceRestart& r = g_setPieceRestart;
  const int32_t rt = g_aiEngine.restartTeam == 1 ? 1 : 0;
  const int32_t kind = setPlayKind();
  r.kickTaker = nullptr;
  r.runner = nullptr;
  // The kick taker is found before any action starts because FOOTONBALL_enter is given him. If
  // several pairings qualify, the last one stays.
  for (const RestartAssignment& a : r.assignments[rt]) {
    if (!a.player || !a.entry || !isTakerRole(a.entry)) continue;
    if (isLeadStep(a.entry) || a.entry->role->stepCount == 1) r.kickTaker = a.player;
  }
  if (kind == SETPLAY_INDIRECT_FREE_KICK && r.variantA == 0) {
    // The runner: of the other roles' steps between the ball and halfway, the one farthest from the ball.
    float best = -1.0f;
    for (const RestartAssignment& a : r.assignments[rt]) {
      if (!a.player || !a.entry || isTakerRole(a.entry)) continue;
      const float z = a.entry->position.z;
      // Only z on the ball's side towards halfway is tested, with no lower bound: for a ball at z
      // 1000, steps at 400 and at -200 both pass.
      const bool between = r.ballSpot.z > 0.0f ? z < r.ballSpot.z : z > r.ballSpot.z;
      if (!between) continue;
      const float dx = a.entry->position.x - r.ballSpot.x, dz = z - r.ballSpot.z;
      // Squared distance ranks the same as distance, and on a tie the first pairing stays the
      // runner.
      const float d = dx * dx + dz * dz;
      if (d > best) {
        best = d;
        r.runner = a.player;
      }
    }
  }
  AiPlayer* wallMin = nullptr;
  AiPlayer* wallMax = nullptr;
  for (int32_t team = 0; team < 2; ++team) {
    for (const RestartAssignment& a : r.assignments[team]) {
      if (!a.player || !a.entry || !a.entry->role) continue;
      const SetPlayRole* role = a.entry->role;
      int32_t state = ACTIONSTATE_SETPIECE_POSITION;
      int32_t flag = 0;
      if (role->id == ROLEKIND_WALL) {
        // The wall stands on its spots at once: its line is measured where its players stand.
        WALL_enter(a.player);
        const float x = a.player->Position()->x;
        if (!wallMin || x < wallMin->Position()->x) wallMin = a.player;
        if (!wallMax || x > wallMax->Position()->x) wallMax = a.player;
        continue;
      } else if (role->id == ROLEKIND_TAKER) {
        if (role->stepCount >= 2 && !isLeadStep(a.entry))
          state = ACTIONSTATE_FREEKICK_FOOT_ON_BALL;
        else
          state = kind == SETPLAY_DIRECT_FREE_KICK ? ACTIONSTATE_FREEKICK_TAKER : ACTIONSTATE_FREEKICK_WAIT;
      } else if (role->id == ROLEKIND_FLAGGED) {
        flag = 1;
      } else if (a.player == r.runner) {
        // Reached only for roles that are not wall, taker or flagged, so a runner with a wall or
        // flagged role keeps that role's action.
        state = ACTIONSTATE_FREEKICK_FOOT_ON_BALL;
      }
      if (state == ACTIONSTATE_SETPIECE_POSITION)
        SETPIECE_POSITION_enter(a.player, flag);
      else if (state == ACTIONSTATE_FREEKICK_WAIT)
        FREEKICK_WAIT_enter(a.player);
      else if (state == ACTIONSTATE_FREEKICK_TAKER)
        FREEKICK_TAKER_enter(a.player);
      else if (state == ACTIONSTATE_FREEKICK_FOOT_ON_BALL)
        FOOTONBALL_enter(a.player, r.kickTaker);
      else
        AiPlayer::SetActionState(a.player, state, false, flag, 0);
    }
  }
  // A wall of one player is both ends, so all four points share his x and z. Without a wall the
  // old points stay and the flag is not set.
  if (wallMin && wallMax) {
    const Vec3 hi = *wallMax->Position(), lo = *wallMin->Position();
    r.wall[0] = hi;
    r.wall[1] = {(hi.x + lo.x) * 0.5f, 0.0f, (hi.z + lo.z) * 0.5f};
    r.wall[2] = hi;
    r.wall[3] = lo;
    g_aiEngine.engineFlags |= AI_EF_RESTART_PAIRED;
  }
}

// Only the pairings and the two chosen players go; the set play and its steps stay, so
// RESTART_assignRoles can pair again without a build.
void RESTART_clearRoles() {
  SetPieceRestart& r = g_setPieceRestart;
  std::memset(r.assignments, 0, sizeof r.assignments);
  r.kickTaker = r.runner = nullptr;
}

RestartStep* RESTART_getPlayerSlot(const AiPlayer* p) {
  if (!p || !p->team || p->index < 1 || p->index > RESTART_MAX_STEPS) return nullptr;
  const int32_t team = p->team->index;
  if (team != 0 && team != 1) return nullptr;
  const RestartAssignment& a = g_setPieceRestart.assignments[team][p->index - 1];
  // The player is checked as well as the index, so another record with the same team and index
  // does not get this step.
  return a.player == p ? a.entry : nullptr;
}

AiPlayer* RESTART_getMarkedOpponent(const AiPlayer* p) {
  const RestartStep* mine = RESTART_getPlayerSlot(p);
  if (!mine || !mine->role) return nullptr;
  // RESTART_getPlayerSlot has already limited the team index to 0 or 1, so the flip stays in
  // range. The opponent is the first one, by player index, whose step belongs to the very same
  // role record.
  const int32_t other = p->team->index ^ 1;
  for (const RestartAssignment& a : g_setPieceRestart.assignments[other])
    if (a.player && a.entry && a.entry->role == mine->role) return a.player;
  return nullptr;
}
