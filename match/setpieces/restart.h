// Restarts: the restart zones of the pitch, the set play chosen for a corner or free kick, the pairing
// of every outfield player of both teams with a step of its roles, the set-play actions they start, the
// free-kick wall, and each team's action states for a new game state (TEAM_setupRestart). The player
// actions read a player's step back through RESTART_getPlayerSlot. Game thread only.
#pragma once

#include <cstdint>

#include "match/setpieces/setplay.h"
#include "platform/math/vmath.h"

class AiPlayer;

constexpr int32_t RESTART_ZONES = 13;
constexpr int32_t RESTART_MAX_STEPS = 10;
constexpr int32_t RESTART_ASSIGN_LIMIT = 100000;

// Role kinds (a role's id).
enum : int32_t {
  ROLEKIND_WALL = 1,
  ROLEKIND_TAKER = 2,
  ROLEKIND_FLAGGED = 7,
};

struct RestartZone {
  float xEdge, zEdge, width, depth;
  int32_t id, kind;
  float factor;
};

struct RestartStep {
  Vec3 position;
  SetPlayStep* step;
  SetPlayRole* role;
};

struct RestartAssignment {
  AiPlayer* player;
  RestartStep* entry;  // null: the player has no step (default roles)
};

struct SetPieceRestart {
  SetPlay* setPlay;
  uint8_t mirrorX, mirrorZ, reuse;
  int32_t stepCount[2];  // attacking, defending
  RestartStep steps[2][RESTART_MAX_STEPS];
  RestartAssignment assignments[2][RESTART_MAX_STEPS];  // by team; player index i holds i - 1
  int32_t setupTick, restartTeam, setPlayId, zoneId;
  int32_t variantA, variantB;
  AiPlayer* kickTaker;  // the set play's kick taker
  AiPlayer* runner;
  Vec3 wall[4];         // larger-x end, middle (y 0), larger-x end, smaller-x end
  uint8_t restartReady; // set again by the takers' actions when they are ready
  int32_t zoneKey;      // the restart zone's key the set play was chosen by
  Vec3 ballSpot;        // where the restart is taken (the roles' positions are relative to it)
};
extern SetPieceRestart g_setPieceRestart;

void RESTART_reset();
const RestartZone* RESTART_getZone(int32_t i);
const RestartZone* RESTART_findZone(const Vec3* point);
bool RESTART_isInZone(const Vec3* point);
int32_t RESTART_getZoneKind(const Vec3* point);
bool RESTART_getZoneCentre(const Vec3* point, Vec3* out);
int32_t RESTART_getFreeKickZoneClass(int32_t team, const Vec3* point);
void RESTART_getZoneBounds(int32_t kind, float* xMax, float* xMin, float* zMax, float* zMin);

// The id (kind << 16 | number) the variant table gives a game state's restart at spot (no lookup).
int32_t RESTART_chooseSetPlayId(int32_t gameState, const Vec3* spot, int32_t* zoneKey);
SetPlay* RESTART_chooseSetPlay(int32_t gameState);
void RESTART_buildRoles(SetPlay* setPlay, const Vec3* ballSpot);
void RESTART_rebuildRoles(const Vec3* ballSpot);
void RESTART_assignRoles(int32_t restartTeam);
void RESTART_startRoles();
void RESTART_clearRoles();

// Orderings for sorting the set-up's records ascending, -1, 0 or 1: pairings by their player's index
// (the player record's first field), set-play slots by their step's ordering number. A record without
// its player or step compares equal to every other.
int32_t RESTART_comparePairings(const RestartAssignment* a, const RestartAssignment* b);
int32_t RESTART_compareSetPlaySlots(const RestartStep* a, const RestartStep* b);

RestartStep* RESTART_getPlayerSlot(const AiPlayer* p);
AiPlayer* RESTART_getMarkedOpponent(const AiPlayer* p);
int32_t RESTART_getSetPlayNameCount();
int32_t RESTART_getSetPlayNameId(int32_t i);

// The restarts call the goalkeepers (GK_*), a restart with the ball (KEEPER_startSetPieceKick), the end of
// a dribble (ACTION_releaseBallState) and the set pieces' kick serial (SETPIECE_resetKickSerial) by name.

void RESTART_clearKickCountdowns();
void TEAM_setupRestart(int32_t team);
void TEAM_setStateAll(int32_t team, int32_t state, int32_t skipState, int32_t skipRole);
void TEAM_sendToIdle(int32_t team, int32_t keepRole, int32_t keepBallRole);
void TEAM_placeAtFormation(int32_t team, int32_t formationState, bool keepDistance);

// Match start: the formation objects and the restart records start afresh.
void RESTART_matchStart();
// A team's places and roles for the game state just set (both teams' places are laid out once per
// change of state, before the first team's roles).
void RESTART_setupTeam(int32_t team);
// The set-play library and the formation objects are released (leaving the match side).
void RESTART_release();
