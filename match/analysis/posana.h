// The positional analysis grid: the space around one point (the ball's next playing point, or a
// player) as seen by one side. The full turn around the point is cut into direction bins; every player
// of both sides is projected into the bins he covers (more of them when he is near), and each bin
// remembers who is nearest in it and how far away, or how far the pitch edge is when nobody is there.
// The team AI and the pass and shot choices ask it for open corridors, nearby players and two summary
// scores. The engine keeps one, refreshed every tick; the team AI keeps its own. Game thread only.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

class AiPlayer;

namespace AI {
namespace POSANA {
struct DirInfo {
  int32_t state;        // 0 empty, 1 nearest of the other side, 2 nearest of the grid's side, 3 contested
  int32_t nearestSide;  // 0 the grid's side, 1 the other side, 2 none
  float nearestDist;    // of the nearest player in the bin, or of the pitch edge
  int32_t count;
  int32_t nearestOtherIdx;
  float nearestOtherDist;
  int32_t nearestOwnIdx;
  float nearestOwnDist;
  int32_t nearestIdx;
  int32_t nearestTeam;
  float frontWeight;  // fixed: (cos(a) + 1) / 2 with a the bin's angle from the base heading
  float quadWeight;   // fixed: (cos(4a + 0.125) + 1) / 2
  float cosA, sinA;
};
}  // namespace POSANA
}  // namespace AI

struct PosAnaPlayerInfo {
  AiPlayer* player;
  Vec3 position;
  float heading;          // from the centre, turns
  float relativeHeading;  // heading - baseHeading, wrapped
  float distance;         // XZ, from the centre
  int32_t bin;
  float weight;           // 1 for projected players, 0 for the owner
};

typedef void (*POSANA_POSITIONFN)(Vec3* out, AiPlayer* p, int32_t ticks);

class PosAnaGrid {
 public:
  POSANA_POSITIONFN getPosition;
  AiPlayer* owner;
  Vec3 centre;
  float margin;
  float baseHeading;
  int32_t nearestOpponent;
  float nearestOpponentDist;
  int32_t nearestMate;
  float nearestMateDist;
  int32_t ticks;
  int32_t team;
  const char* name;
  int32_t dirCount = 0;
  float binScale;
  float distFalloff;
  float binStep;
  AI::POSANA::DirInfo* bins = nullptr;
  PosAnaPlayerInfo players[2][11];

  // false when dirCount is not positive or the bins cannot be allocated (the grid then stays empty).
  bool Init(POSANA_POSITIONFN getPosition, int32_t dirCount, float binWidth, float falloff, const char* name,
            float margin);
  void Update(const Vec3* centre, float baseHeading, int32_t team, int32_t ticks, AiPlayer* owner);
  void Free();

  PosAnaPlayerInfo* GetPlayerInfo(int32_t side, int32_t index);
  PosAnaPlayerInfo* GetOwnPlayerInfo(const AiPlayer* p);
  float GetBinAngle(int32_t i) const;
  float GetDirectionAngle(int32_t i) const;
  int32_t GetBinOfAngle(float a) const;
  int32_t GetBinOfHeading(float h) const;
  int32_t PlayersWithin(int32_t* out, int32_t side, float maxDist) const;
  int32_t BinsWithState(int32_t* out, int32_t state, float maxDist) const;
  int32_t OpenSpanOther(int32_t bin, float minDist, int32_t* left, int32_t* right) const;
  int32_t OpenSpanOwn(int32_t bin, float minDist, int32_t* left, int32_t* right) const;
  int32_t PlayersInSector(int32_t* out, int32_t side, int32_t firstBin, int32_t lastBin, float maxDist) const;
  void Evaluate(float* otherScore, float* ownScore) const;

 private:
  // The pitch-edge distance of each bin, kept while the centre, base heading, margin and pitch size stay
  // the same bits: the engine's grid is fed the same point tick after tick while the ball flies to its
  // next touch, and the distance is a function of those alone. NaN marks a bin not yet worked out.
  struct EdgeKey {
    uint32_t x, z, heading, margin, halfWidth, halfLength;
    bool operator==(const EdgeKey&) const = default;
  };
  float* edges = nullptr;
  EdgeKey edgeKey{};
  void KeepEdgesFromHere();  // forgets the kept distances when the key has changed
  float EdgeDistance(int32_t bin);

  int32_t WrapBin(int32_t i) const;
  void ResetBins();
  int32_t OpenSpan(int32_t bin, float minDist, int32_t* left, int32_t* right, bool own) const;
};

// p's position, moved on by its velocity for ticks > 0.
void POSANA_getPlayerPos(Vec3* out, AiPlayer* p, int32_t ticks);
// The engine's grid: made at engine initialisation, fed every tick with the point where the ball next
// becomes playable, freed at engine reset.
PosAnaGrid* POSANA_getEngineGrid();
void POSANA_createEngineGrid();
void POSANA_freeEngineGrid();
void POSANA_feedEngineGrid();
