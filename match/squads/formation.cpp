/*
 * Works out where the players of both teams should stand, from a formations table read from the
 * database and from a shared restart layout. For a restart, SetupForRestart fills the layout with
 * each player's strategy place and then bends those places to the rules of a kick-off, penalty,
 * throw-in or shoot-out. GetPlayerPlace reads them back, but asks the strategies directly in open
 * play or when the layout is stale. The table is a single instance that FORMATION_lineupSlots
 * loads on demand; teams keep pointers into its rows. Side 0 attacks towards +z and side 1 towards
 * -z throughout.
 */
#include "match/squads/formation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ai/team/interface.h"
#include "database/holders.h"
#include "database/query.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/ball/field.h"
#include "match/core/geometry.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"
#include "match/squads/team_sheet.h"

namespace {

// Both teams' places for a restart with its receivers and markers, made afresh by Clear.
struct RestartLayout {
  // Indexed by team and by the player's position in the team's list; x runs across the pitch and z
  // along it.
  Vec3 places[2][TEAM_PLAYERS];
  // Index 0 is rank 1. An entry is null when no player fills that rank, and the layout does not
  // own the players.
  AiPlayer* receivers[2][3];
  AiPlayer* markers[2][3];
  bool made;  // the places exist
  // Set once a restart layout has filled the places; until then a place is the strategies' one.
  bool valid;
  // Each team's direction of attack when the layout was made: a change of ends makes it stale.
  int32_t side[2];
};
RestartLayout g_layout{};

// Radius kept clear at the kick-off, in pitch units.
constexpr float kCentreCircle = 480.0f;
// Larger than any distance on the pitch, so the goalkeeper sorts last. He is still picked when a
// team has too few others.
constexpr float kKeeperFar = 9e8f;

// A missing team counts as empty, so loops bounded by this skip it without a null check of their
// own.
int32_t activeCount(const AiTeam* t) { return t ? std::clamp(t->playerCount, 0, TEAM_PLAYERS) : 0; }
float halfWidth() { return g_fieldGeometry.halfWidth; }
float halfLength() { return g_fieldGeometry.halfLength; }

// A place by role when no strategy answers: lines from deep to high in the half the team defends,
// lanes across the pitch; an attacking team stands further up.
void placeByRole(const AiPlayer* p, bool attack, Vec3* out) {
  static const float kDepth[4] = {0.95f, 0.6f, 0.3f, 0.08f};
  const int32_t line = POSITION_line(p->role);
  const int32_t lane = POSITION_lane(p->role);
  const float own = p->team && p->team->side == 1 ? 1.0f : -1.0f;
  float depth = kDepth[line < 0 || line > 3 ? 2 : line];
  if (attack) depth -= 0.3f;
  out->x = (static_cast<float>(lane < 0 || lane > 4 ? 2 : lane) - 2.0f) * halfWidth() * 0.3f;
  out->y = 0.0f;
  out->z = own * depth * halfLength();
}

// In open play the team in possession attacks; in other states it is the team taking the restart.
bool attackingTeam(const AiTeam* t) {
  const AiEngineState& e = g_aiEngine;
  const bool inPlay = e.gameState == AI_GS_IN_PLAY || e.gameState == AI_GS_LATE_PLAY;
  return (inPlay ? e.possessionTeam : e.restartTeam) == t->index;
}

// The goalkeeper stands in the middle of his own goal line without asking a strategy. For the
// others the role-based place is the fallback. The player must have a team.
void strategyPlace(AiPlayer* p, Vec3* out) {
  const AiTeam* t = p->team;
  if (p == t->goalkeeper) {
    *out = {0.0f, 0.0f, t->side == 1 ? halfLength() : -halfLength()};
    return;
  }
  const bool attack = attackingTeam(t);
  if (!TEAMAI_strategyTarget(p, attack, out)) placeByRole(p, attack, out);
  out->y = 0.0f;
}

float distXZ(const Vec3& a, const Vec3& b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z)); }

// The n active players of a team nearest to b by their places, nearest first (ties in team order); the
// goalkeeper counts as very far away.
int32_t nearestByPlace(int32_t team, const Vec3& b, int32_t n, int32_t* out) {
  const AiTeam* t = TEAM_get(team);
  struct Item {
    int32_t index;
    float d;
  } items[TEAM_PLAYERS];
  const int32_t count = activeCount(t);
  for (int32_t i = 0; i < count; ++i)
    items[i] = {i, t->players[i] == t->goalkeeper ? kKeeperFar : distXZ(g_layout.places[team][i], b)};
  std::stable_sort(items, items + count, [](const Item& a, const Item& c) { return a.d < c.d; });
  const int32_t k = std::min(n, count);
  for (int32_t i = 0; i < k; ++i) out[i] = items[i].index;
  return k;
}

void sortByZ(int32_t team, int32_t* idx, int32_t n) {
  std::stable_sort(idx, idx + n, [team](int32_t a, int32_t b) { return g_layout.places[team][a].z < g_layout.places[team][b].z; });
}

// Pulls both teams towards the throw, gives the throw to the nearest player and the receiving
// spots to the next three, then sets markers on them. The order matters: the nearest are chosen
// from the places already pulled in, and the markers need the receivers' final places.
void throwInLayout() {
  const AiEngineState& e = g_aiEngine;
  const Vec3 b = e.restartSpot;
  for (int32_t team = 0; team < 2; ++team)
    for (int32_t i = 0; i < activeCount(TEAM_get(team)); ++i) FormationBE::ScaleAround(&b, &g_layout.places[team][i], 1.0f, 0.95f);
  const int32_t tt = e.restartTeam == 1 ? 1 : 0;
  AiTeam* thrower = TEAM_get(tt);
  AiTeam* other = TEAM_get(tt ^ 1);
  const float L = halfLength();
  int32_t near[4];
  const int32_t n = nearestByPlace(tt, b, 4, near);
  // A missing throwing team also ends here, before the pointer is used, since it has no active
  // players.
  if (n == 0) return;
  thrower->throwInTaker = thrower->players[near[0]];
  g_layout.places[tt][near[0]] = {b.x, 0.0f, b.z};
  int32_t rest[3];
  const int32_t m = n - 1;
  std::copy(near + 1, near + n, rest);
  sortByZ(tt, rest, m);  // low, middle, high
  // f is the sign of the touchline, so subtracting a multiple of it moves infield; s is the
  // throwing team's direction of attack.
  const float f = b.x >= 0.0f ? 1.0f : -1.0f;
  const float s = thrower->side == 0 ? 1.0f : -1.0f;
  // Receivers 1..3 by rank: the high one first for the side attacking +z.
  int32_t byRank[3] = {-1, -1, -1};
  // Rank 1 is the player furthest upfield. For the side attacking -z that is the lowest z, so the
  // order is reversed. With fewer than three, the last ranks stay at -1 and are skipped.
  if (m == 3) {
    byRank[0] = s > 0 ? rest[2] : rest[0];
    byRank[1] = rest[1];
    byRank[2] = s > 0 ? rest[0] : rest[2];
  } else {
    for (int32_t i = 0; i < m; ++i) byRank[i] = rest[s > 0 ? m - 1 - i : i];
  }
  // One up the line, one infield and one behind. For a throw at (2000, 0) by side 0 the spots are
  // (1712, 624), (1040, 48) and (1664, -528).
  const Vec3 spots[3] = {{b.x - 288.0f * f, 0.0f, b.z + 624.0f * s},
                         {b.x - 960.0f * f, 0.0f, b.z + 48.0f * s},
                         {b.x - 336.0f * f, 0.0f, b.z - 528.0f * s}};
  for (int32_t k = 0; k < 3; ++k) {
    g_layout.receivers[tt][k] = nullptr;
    if (byRank[k] < 0) continue;
    Vec3 r = spots[k];
    // A spot beyond the goal line comes back to 48 inside it and moves infield by half the excess:
    // 200 too far shifts x by 100. The x shift must come first, as it uses the unclamped z.
    if (std::fabs(r.z) > L) {
      r.x -= (std::fabs(r.z) - L) * 0.5f * f;
      r.z = std::clamp(r.z, -(L - 48.0f), L - 48.0f);
    }
    g_layout.places[tt][byRank[k]] = r;
    g_layout.receivers[tt][k] = thrower->players[byRank[k]];
  }
  // The other team marks them, each marker a little goal-side of his receiver.
  other->throwInTaker = nullptr;
  int32_t mark[3];
  const int32_t mk = nearestByPlace(tt ^ 1, b, 3, mark);
  sortByZ(tt ^ 1, mark, mk);  // low .. high
  int32_t rank[3] = {-1, -1, -1};
  for (int32_t i = 0; i < mk; ++i) rank[i] = mark[mk - 1 - i];  // rank 1 the high one
  // Matches the order of the receivers: when the marking team is side 0 the throwers attack -z, so
  // their rank 1 has the lowest z and so must his marker.
  if (other->side == 0) std::swap(rank[0], rank[2]);
  // A point 144 in front of the goal the marking team defends; markers stand on the line from
  // their receiver to it.
  const Vec3 towards{0.0f, 0.0f, (L - 144.0f) * s};
  for (int32_t k = 0; k < 3; ++k) {
    g_layout.markers[tt ^ 1][k] = nullptr;
    if (rank[k] < 0 || !g_layout.receivers[tt][k]) continue;
    const Vec3 r = g_layout.places[tt][byRank[k]];
    const float d = distXZ(r, towards);
    Vec3 at = r;
    // Guards the division when the receiver stands exactly on that point; the marker then shares
    // his place.
    if (d > 0.0f) {
      at.x += (towards.x - r.x) / d * 144.0f;
      at.z += (towards.z - r.z) / d * 144.0f;
    }
    g_layout.places[tt ^ 1][rank[k]] = at;
    g_layout.markers[tt ^ 1][k] = other->players[rank[k]];
  }
}

// Moves players inside the centre circle out along their own line from the spot, to 48 beyond its
// edge. A place at (120, 160) is 200 away and goes to (316.8, 422.4), so it stays in the same
// half.
void kickOffLayout() {
  for (int32_t team = 0; team < 2; ++team) {
    const AiTeam* t = TEAM_get(team);
    for (int32_t i = 0; i < activeCount(t); ++i) {
      Vec3& p = g_layout.places[team][i];
      const float d = std::sqrt(p.x * p.x + p.z * p.z);
      if (d >= kCentreCircle) continue;
      const float r = kCentreCircle + 48.0f;
      if (d > 0.0f) {
        p.x = p.x / d * r;
        p.z = p.z / d * r;
      } else {
        p.z = t->side == 1 ? r : -r;  // on the spot: straight back into the own half
      }
    }
  }
}

// Gathers both teams around the centre by scaling their places to three tenths: (1000, 2000)
// becomes (300, 600). Players with role 0 go to the centre itself.
void shootOutLayout() {
  const Vec3 centre{0.0f, 0.0f, 0.0f};
  for (int32_t team = 0; team < 2; ++team) {
    const AiTeam* t = TEAM_get(team);
    for (int32_t i = 0; i < activeCount(t); ++i) {
      FormationBE::ScaleAround(&centre, &g_layout.places[team][i], 0.3f, 0.3f);
      if (t->players[i]->role == 0) g_layout.places[team][i].x = g_layout.places[team][i].z = 0.0f;
    }
  }
}

void penaltyLayout() {
  // Spots for the +z end, listed by falling x. Row 0 is for the team defending that end and row 1
  // for the one attacking it; for the other end only z is mirrored.
  static const Vec3 kSets[2][6] = {
      {{1107, 0, 2425}, {952, 0, 2324}, {430, 0, 2314}, {-245, 0, 2209}, {-750, 0, 2324}, {-1107, 0, 2480}},
      {{1107, 0, 2325}, {1107, 0, 2050}, {530, 0, 2324}, {-346, 0, 2227}, {-677, 0, 2324}, {-1089, 0, 2389}}};
  const float ballZ = g_ballSim.livePos.z;
  const bool mirror = ballZ < 0.0f;
  const float sign = mirror ? -1.0f : 1.0f;
  const float L = halfLength();
  int32_t n = 0;
  for (int32_t team = 0; team < 2; ++team) {
    const AiTeam* t = TEAM_get(team);
    const int32_t count = activeCount(t);
    // Four players are held back from the spots: eleven give six, nine give five, and four or
    // fewer give none. The second team never sends more than the first.
    const int32_t mine = std::min(6, count - 4);
    n = team == 0 ? mine : std::min(n, mine);
    int32_t outfield[TEAM_PLAYERS];
    int32_t m = 0;
    for (int32_t i = 0; i < count; ++i)
      if (t->players[i] != t->goalkeeper) outfield[m++] = i;
    if (n > 0) {
      int32_t order[TEAM_PLAYERS];
      std::copy(outfield, outfield + m, order);
      // Two sorts: the first finds the players furthest towards the penalty end, the second puts
      // just those in order of falling x to match the spots, so that they do not cross over.
      std::stable_sort(order, order + m, [&](int32_t a, int32_t b) {
        return g_layout.places[team][a].z * sign > g_layout.places[team][b].z * sign;
      });
      const int32_t k = std::min(n, m);
      std::stable_sort(order, order + k, [&](int32_t a, int32_t b) { return g_layout.places[team][a].x > g_layout.places[team][b].x; });
      const int32_t set = (t->side != 0) != (ballZ >= 0.0f) ? 1 : 0;
      for (int32_t i = 0; i < k; ++i) {
        Vec3 spot = kSets[set][i];
        spot.z *= sign;
        g_layout.places[team][order[i]] = spot;
      }
    }
    // Nobody in the arc, the area or straight in front of the kicker.
    const Vec3 penaltySpot{0.0f, 0.0f, (L - 576.0f) * sign};
    // Runs over all outfield players, including those just given a spot. The goalkeepers are left
    // out and keep their goal lines.
    for (int32_t j = 0; j < m; ++j) {
      Vec3& p = g_layout.places[team][outfield[j]];
      // Moves a player near the middle line outwards by 192 on his own side: x = 50 becomes 242,
      // and 0 becomes 192.
      if (std::fabs(p.x) < 96.0f) p.x = (p.x < 0.0f ? -1.0f : 1.0f) * (std::fabs(p.x) + 192.0f);
      const float d = distXZ(p, penaltySpot);
      // Players still close to the middle go back to the circle of radius 960 around the penalty
      // spot, on the halfway side. At x = 200 that is about 939 in front of the spot, already
      // clear of the area test below.
      if (std::fabs(p.x) < 240.0f && d < 960.0f && d > std::fabs(p.x))
        p.z = ((L - 576.0f) - std::sqrt(960.0f * 960.0f - p.x * p.x)) * sign;
      const bool penaltyEnd = p.z * sign > 0.0f;
      if (penaltyEnd && std::fabs(p.x) < 1056.0f + 16.0f && std::fabs(p.z) > (L - 864.0f) - 32.0f)
        p.z = ((L - 864.0f) - 32.0f) * sign;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// The formations table

FormationCommon* FormationCommon::Get() {
  static FormationCommon instance;
  return &instance;
}

// A closed database or a failed query returns false without marking the table loaded, so a later
// call tries again. Success is recorded in SetRows.
bool FormationCommon::Load() {
  if (loaded_) return true;
  DB::Interface* db = DB::GetGameDb();
  if (!db || !db->IsOpen()) return false;
  DB::ResultSetHandle rs = db->Query("formations").Execute();
  if (!rs) return false;
  // Sorting fixes which row comes first, and that row is what Find falls back to.
  const DB::ResultSet::SortKey key{"formationid", 1};
  rs->Sort(&key, 1);
  FormationRow rows[FORMATION_MAX_ROWS] = {};
  const int32_t n = std::min(rs.GetNumRows(), FORMATION_MAX_ROWS);
  for (int32_t i = 0; i < n; ++i) {
    DB::Row row = rs->GetRow(i);
    FormationRow& r = rows[i];
    const DB::Text name = row.GetString("formationname");
    // The rows start zeroed and one byte is held back, so the name stays terminated even when it
    // is cut.
    std::strncpy(r.name, name.c_str() ? name.c_str() : "", sizeof r.name - 1);
    r.id = row.GetInt("formationid");
    r.slotCount = FORMATION_SLOTS;
    for (int32_t k = 0; k < FORMATION_SLOTS; ++k) {
      char column[24];
      std::snprintf(column, sizeof column, "position%d", k + 1);
      r.positions[k] = row.GetInt(column);
    }
  }
  SetRows(rows, n);
  return true;
}

// Replaces the whole table. The teams' pointers are cleared because they may point at rows that
// have just been overwritten, so formations must be set again afterwards.
void FormationCommon::SetRows(const FormationRow* rows, int32_t count) {
  count_ = std::clamp(count, 0, FORMATION_MAX_ROWS);
  for (int32_t i = 0; i < count_; ++i) {
    rows_[i] = rows[i];
    rows_[i].name[sizeof rows_[i].name - 1] = '\0';
    rows_[i].slotCount = FORMATION_SLOTS;
  }
  team_[0] = team_[1] = nullptr;
  loaded_ = 1;
}

void FormationCommon::Unload() { *this = FormationCommon{}; }

const FormationRow* FormationCommon::GetRow(int32_t i) const { return i >= 0 && i < count_ ? &rows_[i] : nullptr; }
int32_t FormationCommon::GetIdAt(int32_t i) const { return i >= 0 && i < count_ ? rows_[i].id : -1; }

// An unknown id gives the first row, and null comes back just for an empty table. A caller that
// needs an exact match must compare the id itself.
const FormationRow* FormationCommon::Find(int32_t id) const {
  for (int32_t i = 0; i < count_; ++i)
    if (rows_[i].id == id) return &rows_[i];
  return count_ > 0 ? &rows_[0] : nullptr;
}

// Returns 0 for an unknown id too, so 0 alone does not prove a match.
int32_t FormationCommon::IndexOf(int32_t id) const {
  for (int32_t i = 0; i < count_; ++i)
    if (rows_[i].id == id) return i;
  return 0;
}

void FormationCommon::SetTeamFormation(int32_t team, const FormationRow* row) {
  if (team == 0 || team == 1) team_[team] = row;
}
const FormationRow* FormationCommon::GetTeamFormation(int32_t team) const {
  return team == 0 || team == 1 ? team_[team] : nullptr;
}

// Sorts the formation's position codes into seven lines from back to front, orders each by lane
// and spreads it evenly across. Output slot 0 stays at (0, 0) and the players follow from slot 1,
// so the results are not in the order of the row's positions. Without any row, out is left
// untouched.
bool FormationCommon::ComputePositions(int32_t id, int32_t out[FORMATION_SLOTS][2]) const {
  const FormationRow* row = Find(id);
  if (!row) return false;
  struct Entry {
    int32_t code, lane;
  };
  Entry buckets[7][FORMATION_SLOTS];
  int32_t sizes[7] = {};
  // In this one formation code 5 stands in the rearmost line with code 1, instead of among the
  // defenders.
  const bool sweeperLine = std::strcmp(row->name, "1_4_3_2") == 0;
  for (int32_t k = 0; k < FORMATION_SLOTS; ++k) {
    const int32_t code = row->positions[k];
    int32_t b = -1;
    if (code == 1) b = 0;
    else if (code == 5) b = sweeperLine ? 0 : 1;
    else if (code >= 2 && code <= 8) b = 1;
    else if (code >= 9 && code <= 13) b = 2;
    else if (code >= 14 && code <= 20) b = 3;
    else if (code >= 21 && code <= 25) b = 4;
    else if (code >= 26 && code <= 28) b = 5;
    else if (code >= 29 && code <= 31) b = 6;
    if (b < 0) continue;
    buckets[b][sizes[b]++] = {code, POSITION_lane(code)};
  }
  int32_t filled = 0;
  for (int32_t b = 0; b < 7; ++b) {
    std::stable_sort(buckets[b], buckets[b] + sizes[b], [](const Entry& a, const Entry& c) { return a.lane < c.lane; });
    if (sizes[b] > 0) ++filled;
  }
  // At least two lines, so the division below cannot be by zero. Four filled lines are 4200 / 3 =
  // 1400 apart.
  const int32_t lines = std::max(filled, 2);
  const int32_t spacing = 4200 / (lines - 1);
  for (int32_t i = 0; i < FORMATION_SLOTS; ++i) out[i][0] = out[i][1] = 0;
  int32_t point = 1;
  int32_t y = 0;
  for (int32_t b = 0; b < 7; ++b) {
    const int32_t e = sizes[b];
    if (e == 0) continue;
    // Centres the line with 775 between players: three start at -775, four at 388 - 1550 = -1162.
    int32_t x = (e % 2 ? 0 : 388) - (e / 2) * 775;
    // With the rearmost line in use, it drops back 200 and the others by 0.4 of the spacing. At a
    // spacing of 1400 the second filled line lies at 1400 - 560 - 1700 = -860.
    const int32_t o = sizes[0] == 0 ? 0 : b == 0 ? 200 : static_cast<int32_t>(static_cast<float>(spacing) * 0.4f);
    for (int32_t k = 0; k < e && point < FORMATION_SLOTS; ++k, x += 775) {
      const int32_t lane = buckets[b][k].lane;
      float f = 1.0f;
      if (lane == 0 || lane == 4) {
        if (b >= 2 && b <= 5) f = e == 2 ? 3.0f : e == 3 ? 1.5f : 1.0f;
      } else if ((b == 4 || b == 5) && (e == 2 || e == 3)) {
        f = 2.0f;
      }
      out[point][0] = static_cast<int32_t>(static_cast<float>(x) * f);
      out[point][1] = y - o - 1700;
      ++point;
    }
    // Advances for filled lines alone, so an empty one leaves no gap.
    y += spacing;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------------
// Formation places


Vec3* FormationBE::GetPair() {
  if (!g_layout.made) Clear();
  return &g_layout.places[0][0];
}

void FormationBE::Clear() {
  g_layout = RestartLayout{};
  g_layout.made = true;
}

// Dropping the flag makes the next GetPair start from a cleared layout again.
void FormationBE::Release() {
  Clear();
  g_layout.made = false;
}

Vec3* FormationBE::GetSlot(int32_t team, int32_t index) {
  if ((team != 0 && team != 1) || index < 0 || index >= TEAM_PLAYERS) return nullptr;
  GetPair();
  return &g_layout.places[team][index];
}

AiPlayer* FormationBE::GetRestartReceiver(int32_t team, int32_t rank) {
  return (team == 0 || team == 1) && rank >= 1 && rank <= 3 ? g_layout.receivers[team][rank - 1] : nullptr;
}
AiPlayer* FormationBE::GetRestartMarker(int32_t team, int32_t rank) {
  return (team == 0 || team == 1) && rank >= 1 && rank <= 3 ? g_layout.markers[team][rank - 1] : nullptr;
}

void FormationBE::PlacesFromStrategies() {
  GetPair();
  for (int32_t team = 0; team < 2; ++team) {
    const AiTeam* t = TEAM_get(team);
    for (int32_t i = 0; i < activeCount(t); ++i)
      if (t->players[i]) strategyPlace(t->players[i], &g_layout.places[team][i]);
  }
}

// Scales the distance from the centre on each axis and keeps x at least 96 inside the touchlines.
// That limit applies even at a factor of 1; z is not limited.
void FormationBE::ScaleAround(const Vec3* centre, Vec3* place, float sx, float sz) {
  place->x = centre->x + (place->x - centre->x) * sx;
  place->z = centre->z + (place->z - centre->z) * sz;
  const float w = halfWidth() - 96.0f;
  place->x = std::clamp(place->x, -w, w);
}

// Both teams must exist. The strategy places come first, since the layouts adjust them, and valid
// is set after that call because it may clear the layout.
void FormationBE::SetupForRestart(int32_t gameState) {
  PlacesFromStrategies();
  g_layout.valid = true;
  for (int32_t team = 0; team < 2; ++team) g_layout.side[team] = TEAM_get(team)->side;
  switch (gameState) {
    case AI_GS_KICKOFF: kickOffLayout(); return;
    case AI_GS_CORNER:
    case AI_GS_GOALKICK:
    case AI_GS_FREEKICK: return;
    case AI_GS_PENALTY: penaltyLayout(); return;
    default: break;
  }
  // During a shoot-out period this also catches states the switch did not settle, a throw-in among
  // them.
  if (gameState == AI_GS_SHOOTOUT_KICK || g_aiEngine.clock.shootoutPeriod) {
    shootOutLayout();
  } else if (gameState == AI_GS_THROWIN) {
    throwInLayout();
  }
}

// Stored places hold just while the team still attacks the way it did when they were made.
// Everything except a shoot-out kick then passes through the onside adjustment.
bool FormationBE::GetPlayerPlace(int32_t gameState, AiPlayer* p, Vec3* out) {
  if (!p || !p->team || !out || p->index < 0 || p->index >= TEAM_PLAYERS) return false;
  Vec3 place;
  const bool stale = !g_layout.valid || g_layout.side[p->team->index & 1] != p->team->side;
  if (gameState == AI_GS_IN_PLAY || gameState == AI_GS_LATE_PLAY || stale)
    strategyPlace(p, &place);
  else
    place = *GetSlot(p->team->index, p->index);
  place.y = 0.0f;
  if (gameState == AI_GS_SHOOTOUT_KICK)
    *out = place;
  else
    PLAYER_adjustPlaceOnside(p, &place, out);
  return true;
}

void FormationBE::FindKickOffPair(int32_t team, AiPlayer** taker, AiPlayer** partner) {
  const AiTeam* t = TEAM_get(team);
  AiPlayer* chosen[2] = {nullptr, nullptr};
  for (int32_t pick = 0; pick < 2 && t; ++pick) {
    AiPlayer* bestForward = nullptr;
    AiPlayer* bestOther = nullptr;
    float dForward = 0.0f, dOther = 0.0f;
    for (int32_t i = 0; i < activeCount(t); ++i) {
      AiPlayer* p = t->players[i];
      if (!p || p == chosen[0]) continue;
      const Vec3& at = g_layout.places[team][i];
      const float d = at.x * at.x + at.z * at.z;
      if (POSITION_line(p->role) == 3) {
        if (!bestForward || d < dForward) bestForward = p, dForward = d;
      } else if (!bestOther || d < dOther) {
        bestOther = p, dOther = d;
      }
    }
    chosen[pick] = bestForward ? bestForward : bestOther;
  }
  if (taker) *taker = chosen[0];
  if (partner) *partner = chosen[1];
}

// ---------------------------------------------------------------------------------------------------
// Position tests

int32_t PLAYER_isClearThrough(AiPlayer* p) {
  if (!p || !p->team) return 0;
  if (g_ballSim.holder && g_ballSim.holder != p) return 0;
  const Vec3* at = p->Position();
  if ((at->z >= 0.0f ? 1 : 0) == p->team->side) return 0;
  const Vec3 goal{0.0f, 0.0f, p->team->side == 0 ? halfLength() : -halfLength()};
  const float mine = MATH_approxDist2D(goal.x - at->x, goal.z - at->z);
  float theirs = 0.0f;
  if (!p->team->opponent || !TEAM_findNearestPlayer(&goal, p->team->opponent->index, SKIP_NOBODY, &theirs)) return 1;
  return mine <= theirs ? 1 : 0;
}

bool PLAYER_isRunCrossing(AiPlayer* p, AiPlayer* other, float distance, float heading) {
  if (!p || !other || !p->actor || !other->actor) return false;
  if (other->actionState.state != 38 || other->actionState.phase > 8) return false;
  if (PLAYER_bodySpeed(p) < 3.0f) return false;
  if (distance < 48.0f || distance > 240.0f) return false;
  if (std::fabs(ANGLE_wrap(heading - p->actor->heading)) > 1.0f / 9.0f) return false;
  if (std::fabs(ANGLE_wrap(p->actor->heading - other->actor->heading)) < 0.25f) return false;
  const float turns = other->actor->heading;
  const Vec3* o = other->Position();
  // Projects the other player along his heading by the given distance. The run counts as crossing
  // when that point is at least as near the ball as p is now.
  const Vec3 ahead{o->x + distance * MATH_sin(turns), 0.0f, o->z + distance * MATH_cos(turns)};
  const Vec3& ball = g_ballSim.livePos;
  return distXZ(ahead, ball) <= distXZ(*p->Position(), ball);
}

// ---------------------------------------------------------------------------------------------------
// Hooks for the line-ups and the players

bool FORMATION_lineupSlots(int32_t formationId, int32_t slots[FORMATION_SLOTS], int32_t* count) {
  FormationCommon* fc = FormationCommon::Get();
  if (!fc->IsLoaded()) fc->Load();
  // Only a formation the table has: for any other the line-up keeps the slots its starters hold.
  const FormationRow* row = fc->Find(formationId);
  if (!row || row->id != formationId) return false;
  std::memcpy(slots, row->positions, sizeof row->positions);
  *count = FORMATION_SLOTS;
  return true;
}

// Does not load the table: while it is empty the team's row is null. The team keeps the requested
// id even when Find fell back to the first row.
void FORMATION_setTeamFormation(int32_t side, int32_t formationId) {
  FormationCommon* fc = FormationCommon::Get();
  fc->SetTeamFormation(side, fc->Count() > 0 ? fc->Find(formationId) : nullptr);
  if (AiTeam* t = TEAM_get(side)) t->formationId = formationId;
}

// The state comes from the engine; the second argument has no effect.
bool FORMATION_playerPlace(AiPlayer* p, int32_t, Vec3* out) {
  return FormationBE::GetPlayerPlace(g_aiEngine.gameState, p, out);
}
