// Formations and formation places. A formation is a named set of eleven position codes from the game
// database's "formations" table, loaded once for the program (FormationCommon): the front end's lists
// and diagram and the line-up pass read it. During a match every player also has a formation place per
// player index (FormationBE): the team strategies' targets in open play, rearranged by the restart
// layouts for kick-offs, throw-ins, penalty kicks and shoot-outs. Game thread only.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

class AiPlayer;
struct AiTeam;

constexpr int32_t FORMATION_MAX_ROWS = 20;
constexpr int32_t FORMATION_SLOTS = 11;

struct FormationRow {
  char name[12];  // at most 11 characters
  int32_t id;
  int32_t slotCount;  // always 11
  int32_t positions[FORMATION_SLOTS];
};
static_assert(sizeof(FormationRow) == 64, "a formation row is 64 bytes");

class FormationCommon {
 public:
  static FormationCommon* Get();
  // Reads "formations" from the open game database once (at most 20 rows, by id); a second call after a
  // successful load does nothing. False when there is no open database or no such table.
  bool Load();
  // Replaces the table (tests, and data that does not come from the database); at most 20 rows kept.
  void SetRows(const FormationRow* rows, int32_t count);
  void Unload();

  int32_t Count() const { return count_; }
  bool IsLoaded() const { return loaded_ != 0; }
  const FormationRow* GetRow(int32_t i) const;
  int32_t GetIdAt(int32_t i) const;
  // The row with that id; the first row when none matches (null only for an empty table).
  const FormationRow* Find(int32_t id) const;
  // Its index; 0 when none matches.
  int32_t IndexOf(int32_t id) const;
  void SetTeamFormation(int32_t team, const FormationRow* row);
  const FormationRow* GetTeamFormation(int32_t team) const;
  // The formation diagram: 11 points (x, y), goalkeeper first. False for an empty table.
  bool ComputePositions(int32_t id, int32_t out[FORMATION_SLOTS][2]) const;

 private:
  int32_t count_ = 0;
  FormationRow rows_[FORMATION_MAX_ROWS] = {};
  uint8_t loaded_ = 0;
  const FormationRow* team_[2] = {nullptr, nullptr};
};

// A player's place is the team strategy's target (TeamStrategy::GetPlayerTarget); when the strategy
// gives none, his role's line and lane in the half his team defends (further up when it attacks).

class FormationBE {
 public:
  // Both blocks (made on first use).
  static Vec3* GetPair();
  static void Clear();
  static void Release();
  // The place of a player index of a team (null outside 0..1 and 0..10).
  static Vec3* GetSlot(int32_t team, int32_t index);
  // The player's place, y 0; moved onside for every state but the shoot-out kick. In play (states 7
  // and 9) the place is the strategies' current one, otherwise the restart layout's.
  static bool GetPlayerPlace(int32_t gameState, AiPlayer* p, Vec3* out);
  // Taker and partner of a kick-off (null when the team has too few players).
  static void FindKickOffPair(int32_t team, AiPlayer** taker, AiPlayer** partner);
  // Fills both teams' places for a game state.
  static void SetupForRestart(int32_t gameState);
  static void ScaleAround(const Vec3* centre, Vec3* place, float sx, float sz);
  // The throw-in layout's three receivers of the throwing team and three markers of the other (by rank
  // 1..3 at index 0..2); null when none.
  static AiPlayer* GetRestartReceiver(int32_t team, int32_t rank);
  static AiPlayer* GetRestartMarker(int32_t team, int32_t rank);
  // Places from the strategies for every active player of both teams.
  static void PlacesFromStrategies();
};

// 0 or 1: the player is through on goal with no opponent nearer to it than he is.
int32_t PLAYER_isClearThrough(AiPlayer* p);
// The other player's tackle would cross this player's run.
bool PLAYER_isRunCrossing(AiPlayer* p, AiPlayer* other, float distance, float heading);

// The line-up pass's formation slots and team formation, for the installer.
bool FORMATION_lineupSlots(int32_t formationId, int32_t slots[FORMATION_SLOTS], int32_t* count);
void FORMATION_setTeamFormation(int32_t side, int32_t formationId);
// The player hook's formation place (the engine's current game state).
bool FORMATION_playerPlace(AiPlayer* p, int32_t formationState, Vec3* out);
