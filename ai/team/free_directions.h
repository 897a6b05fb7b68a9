// The geometry the computer's ball carrier and the tactics reason in, built on a positional grid
// (PosAnaGrid): a ring of n direction cells around the grid's centre, cell i at heading base - 0.5 +
// i / n. Free-direction intervals (runs of cells with no opponent within a range, trimmed by the
// shadows of opponents who face the centre), the queries on them, sorted lists of nearby players, the
// nearest player in a sector, the description of a target point and the open windows of the goal
// mouth. Nothing here keeps state between calls; callers store the results. Game thread only.
#pragma once

#include <cstdint>

#include "match/analysis/posana.h"
#include "platform/math/vmath.h"

// A run of direction cells from first to last, increasing, wrapping past n - 1 to 0 when last < first.
struct FreeDirInterval {
  int32_t count;
  int32_t first;
  int32_t last;
};
// Room of every interval list: a ring of up to 32 cells gives at most 16 runs, and each opponent near
// the centre can split one more.
constexpr int32_t FREEDIR_MAX = 64;

// A target point as the carrier sees it from the grid's centre.
struct TargetDescriptor {
  float distance;         // XZ, centre to target
  float heading;          // centre to target
  float refHeading;       // reference point (the carrier's touch point) to target
  int32_t cell;           // direction cell of heading
  FreeDirInterval interval;  // the free interval holding cell; count 0, first = last = n / 2 when none
  float facingDiff;       // |wrap(heading - facing)|
  float edgeDistance;     // centre to the pitch's edge along heading
  float sectorEdgeDistance;  // the same along heading rounded down to an eighth of a turn
  const AI::POSANA::DirInfo* cellInfo;
  const PosAnaPlayerInfo* cellOpponent;  // the opponent nearest in cell; null when none
  const PosAnaPlayerInfo* nearOpponent5;  // nearest opponent within 5 cells either side
  const PosAnaPlayerInfo* nearOpponent3;  // within 3 cells
};

// A window of the goal mouth seen from the grid's centre: open, or covered by one opponent.
struct ShotWindow {
  float centre;
  float from;
  float to;
  float width;
  const PosAnaPlayerInfo* blocker;  // null for an open window
  float blockerDistance;            // the blocker's distance from the strike point (0 when open)
};
// Every opponent can block one window and leave one open window beside him, plus the last open one.
constexpr int32_t SHOTWINDOW_MAX = 2 * 11 + 1;

// A player record of a sorted list with its key.
struct PlayerListEntry {
  float key;
  const PosAnaPlayerInfo* record;
};
constexpr int32_t PLAYERLIST_MAX = 22;
typedef bool (*PLAYERLIST_FILTER)(const PosAnaPlayerInfo* record, void* data);

// The grid's view (0 its own side, 1 the other) in which the team's opponents are recorded.
int32_t FREEDIR_opponentView(const PosAnaGrid& grid, int32_t team);
// Circular difference b - a of two cells, folded into [-n/2, n/2]; the circular distance is its size.
int32_t FREEDIR_circularDiff(int32_t a, int32_t b, int32_t n);
int32_t FREEDIR_fold(int32_t i, int32_t n);

// The maximal runs of cells around the ring whose nearest opponent of the team lies at least range
// away, in scan order, each cell counted once (a run through cell 0 is found first); at most max.
int32_t FREEDIR_rawRuns(FreeDirInterval* out, int32_t max, int32_t team, float range, const PosAnaGrid& grid);
// As FREEDIR_rawRuns, every run longer than maxLength cut into pieces of near-equal length.
int32_t FREEDIR_rawRunsSplit(FreeDirInterval* out, int32_t max, int32_t team, int32_t maxLength, float range,
                             const PosAnaGrid& grid);
// The free-direction intervals of the team (FREEDIR_MAX room in out): raw runs of the range, split at
// and trimmed by the shadows of the opponents within range who face the centre; a shadow reaches
// farther (up to radius) the farther the opponent stands.
int32_t FREEDIR_scan(FreeDirInterval* out, int32_t team, float range, float radius, const PosAnaGrid& grid);

// The first interval holding direction d; null when none does.
const FreeDirInterval* FREEDIR_intervalContaining(int32_t d, const FreeDirInterval* list, int32_t count, int32_t n);
// The interval with the edge circularly nearest d (the first interval on ties, its last edge when both
// are equally near), the edge into outEdge; null for an empty list.
const FreeDirInterval* FREEDIR_nearestEdge(int32_t d, int32_t n, const FreeDirInterval* list, int32_t count,
                                           int32_t* outEdge);
// The interval holding d (outDirection = d), else the nearest edge's.
const FreeDirInterval* FREEDIR_directionOrNearestEdge(int32_t d, int32_t n, const FreeDirInterval* list,
                                                      int32_t count, int32_t* outDirection);
// A direction inside first..last as near the wanted one as possible, kept margin cells off the edges
// when it would come nearer, else the middle of the interval when that is nearer still.
int32_t FREEDIR_pickInside(int32_t wanted, int32_t first, int32_t last, int32_t n, int32_t margin);
// The heading of the middle of cells first..last: left and right are the headings of the outer borders
// of the end cells, in [0, 1); the result is in [-0.5, 0.5).
float FREEDIR_intervalCentre(int32_t first, int32_t last, const PosAnaGrid& grid, float* outLeft, float* outRight);

// The records of a view closer than radius that pass the filter, nearest first (key = grid distance);
// at most PLAYERLIST_MAX.
int32_t FREEDIR_playersWithin(PlayerListEntry* out, const PosAnaGrid& grid, int32_t view, float radius,
                              PLAYERLIST_FILTER filter, void* data);
// The records within 4000 of the centre of view 0, 1, or both (any other selector), ordered by their Z
// distance to the goal line the team attacks.
int32_t FREEDIR_playersByDepth(PlayerListEntry* out, int32_t team, const PosAnaGrid& grid, int32_t views,
                               PLAYERLIST_FILTER filter, void* data);
// The record of the view nearest the centre among the cells within halfWidth - 1 of the heading's cell.
const PosAnaPlayerInfo* FREEDIR_nearestInSector(float heading, int32_t view, const PosAnaGrid& grid, int32_t halfWidth);

// Describes target as seen from origin (the grid's centre) and from reference, against the team's free
// intervals (opponents in view opponentView).
void FREEDIR_describeTarget(TargetDescriptor* out, const Vec3& target, const Vec3& origin, const Vec3& reference,
                            float facing, const PosAnaGrid& grid, int32_t opponentView,
                            const FreeDirInterval* intervals, int32_t count);
// Turns target (and its description) toward free space: into its interval, or the nearest one, at
// most an eighth of a turn off its heading, at the same distance.
void FREEDIR_moveIntoFreeSpace(Vec3* target, TargetDescriptor* desc, const Vec3& origin, const Vec3& reference,
                               float facing, const PosAnaGrid& grid, int32_t opponentView,
                               const FreeDirInterval* intervals, int32_t count);

// The goal-mouth part of the carrier's analysis: what the shot windows read, and the windows.
struct ShotWindowAnalysis {
  const PosAnaGrid* grid;
  // Where the carrier strikes from: the grid's centre while the grid is his (his touch or his feet);
  // his own touch point while it is centred on whoever touched the ball last before him.
  Vec3 origin;
  int32_t opponentView;
  float targetGoalLineZ;  // the goal line attacked
  float ownGoalLineZ;
  // Results.
  uint8_t valid;
  float goalDistance;
  float goalHeading;
  float postHeading[2];  // the post of the lower heading first
  int32_t count;
  ShotWindow windows[SHOTWINDOW_MAX];
};
// From the strike point: nothing changes but valid (false) in the carrier's own half; else the
// blocked windows (one per opponent between the posts and in front of the goal line, 32 units either
// side of him) and the open windows between them, all as absolute headings.
void FREEDIR_shotWindows(ShotWindowAnalysis* a);
