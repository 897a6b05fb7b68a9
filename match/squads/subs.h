// Substitutions and removals from play: position swaps, substitutions queued while the ball is in play
// and carried out at the next stoppage, each team's allowance, and sent-off or injured players taken
// out of play. After every change the sheet's special players (kick takers, captain) are checked again
// and the line-up is rebuilt. Game thread only.
#pragma once

#include <cstdint>

constexpr int32_t SUBS_QUEUE_SLOTS = 20;
constexpr int32_t SUBS_DEFAULT_ALLOWANCE = 3;
// The fewest players a team keeps on the pitch; one removal more forfeits the match.
constexpr int32_t TEAM_MIN_ACTIVE = 7;

struct SubsQueueSlot {
  uint8_t active;
  int32_t team;
  int32_t out;  // the player on the pitch
  int32_t in;   // the player coming on
};

// A substitution is logged in the match statistics, whose log also sets each team's allowance at a reset
// (a match played again keeps its log); a situation being played sets the allowance itself. Every
// change of players starts the team's strategies again (TeamStrategy::Init).

void SUBS_reset();
bool SUBS_isPending();
int32_t SUBS_getRemaining(int32_t team);
// A swap of two players on the pitch is made at once and costs nothing; a substitution is queued for
// the next stoppage. Refused (false) when it would need an allowance the team no longer has, when a
// player is already queued to go off, or when the queue is full.
bool SUBS_make(int32_t team, int32_t playerA, int32_t playerB);
// Before kick-off: carried out at once and silently.
void SUBS_makePreMatch(int32_t team, int32_t playerA, int32_t playerB);
void SUBS_cancel(int32_t team, int32_t outPlayerId);
// The active queue slot of the team with that out player; null when none.
const SubsQueueSlot* SUBS_findQueued(int32_t team, int32_t outPlayerId);
// The team of the first queued substitution of a team without human players; 2 when none.
int32_t SUBS_getQueuedCpuTeam();
// At a stoppage: carries out every queued substitution whose out player is still in the team.
bool SUBS_applyPending();
bool SUBS_execute(int32_t team, int32_t outId, int32_t inId, bool silent);

bool TEAM_hasLeftPitch(int32_t team, int32_t playerId);
bool TEAM_removePlayer(int32_t team, int32_t playerId);
void TEAM_removeSentOffPlayers();
void TEAMSHEET_clearMarkingOf(int32_t team, int32_t playerId);
// The bench variant of TEAMSHEET_pickPlayer.
int32_t TEAMSHEET_pickBenchPlayer(int32_t team, int32_t positionCode);

