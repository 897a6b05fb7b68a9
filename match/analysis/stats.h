// Match statistics: the team counters and player counters of the two team sheets, and the per-match
// lists of goals, shots, tackles and fouls, bookings, injuries, recent touches and substitutions that
// the match facts, commentary, HUD and momentum read; the results written back at the end and the
// forfeit. Positions in the lists are normalised so that every period plays in the same direction.
// Nothing is allocated: full lists drop their oldest entry. Game thread only.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

class AiPlayer;
struct CurrentFoul;

// Team counters (TeamSheet::stats).
enum : int32_t {
  STAT_CORNERS = 0,
  STAT_OFFSIDES = 1,
  STAT_SHOTS = 2,
  STAT_SHOTS_ON_TARGET = 3,
  STAT_GOALS = 4,
  STAT_PASSES = 5,
  STAT_PASSES_COMPLETED = 6,
  STAT_FOULS = 7,
  STAT_YELLOW_CARDS = 8,
  STAT_RED_CARDS = 9,
  STAT_TACKLES = 10,
  STAT_TACKLES_WON = 11,
  STAT_SHOOTOUT_GOALS = 12,
  STAT_SAVES = 13,  // saves by the side's goalkeeper (event 86)
  STAT_FORFEIT = 14,
  STAT_GOAL_KICKS = 15,
  STAT_SHOOTOUT_GOALS_B = 16,
  STAT_CLEARANCES = 17,  // clearance requests (command kind 12)
  STAT_OWN_THIRD_TICKS = 18,
  STAT_ATTACK_THIRD_TICKS = 19,
  STAT_MIDDLE_THIRD_TICKS = 20,
  STAT_WING_A_TICKS = 21,
  STAT_WING_B_TICKS = 22,
  STAT_CENTRE_LANE_TICKS = 23,
};

enum : uint8_t {
  GOAL_SIDE1 = 0x1,  // the scoring player's side: for an own goal the defender's, not the side it counts for
  GOAL_OWN = 0x2,
  GOAL_PENALTY = 0x4,
  GOAL_SHOOTOUT = 0x8,
};

struct GoalEntry {
  uint8_t flags;
  uint8_t period;
  int32_t scorerId;
  int16_t clock;
  uint8_t homeGoals, awayGoals;
  Vec3 position;
  int32_t kind;
};
// The side the goal counts for: the scorer's side, or the other one for an own goal.
inline int32_t GOAL_creditedSide(const GoalEntry* g) {
  return ((g->flags & GOAL_SIDE1) ? 1 : 0) ^ ((g->flags & GOAL_OWN) ? 1 : 0);
}
struct ShotEntry {
  uint8_t bits;  // bit 7 side, low bits 0 on target, 1 off target, 2 offside
  int32_t playerId;
  int16_t clock;
  Vec3 position;
};
struct TackleEntry {
  uint8_t bits;  // bit 7 side, low bits 0 foul, 1 tackle won cleanly, 2 won otherwise
  int16_t clock;
  Vec3 position;
};
struct BookingEntry {
  uint8_t bits;  // bit 0 side, bit 1 red, bit 2 caller flag
  int32_t playerId;
  int16_t minute;
};
struct InjuryEntry {
  uint8_t side, severity;
  int16_t value;
  int32_t playerId;
};
struct TouchEntry {
  AiPlayer* player;
  int32_t kind;  // bit 2 a shot, bits 0-1 other kicks
  Vec3 position;
};
struct SubstitutionEntry {
  uint32_t sideAndClock;  // bit 31 side, bits 0-30 the shown clock second
  int32_t playerOn;
  int32_t playerOff;
};

constexpr int32_t STATS_GOALS_MAX = 40;
constexpr int32_t STATS_SHOTS_MAX = 120;
constexpr int32_t STATS_TACKLES_MAX = 200;
constexpr int32_t STATS_BOOKINGS_MAX = 20;
constexpr int32_t STATS_INJURIES_MAX = 32;
constexpr int32_t STATS_TOUCHES_MAX = 5;
constexpr int32_t STATS_SUBS_MAX = 100;

struct MatchStats {
  GoalEntry goals[STATS_GOALS_MAX];
  int32_t goalCount;
  ShotEntry shots[STATS_SHOTS_MAX];
  int32_t shotCount;
  TackleEntry tackles[STATS_TACKLES_MAX];
  int32_t tackleCount;
  BookingEntry bookings[STATS_BOOKINGS_MAX];
  int32_t bookingCount;
  InjuryEntry injuries[STATS_INJURIES_MAX];
  int32_t injuryCount;
  TouchEntry touches[STATS_TOUCHES_MAX];  // newest first
  int32_t touchCount;
  SubstitutionEntry subs[STATS_SUBS_MAX];
  int32_t subCount;
  int32_t resultsStored;
  int32_t storedClock;
  uint8_t undecided, shootoutDecided, forfeited;
  int32_t awayGoalsRule;
  int32_t zoneTotals[2];
  int32_t sentOffPending;
  int32_t firstGoalIndex;  // the momentum's first goal of interest, moved down with the list
  // The newest shot while it is still on its way to goal: it counts as on target from the kick (its
  // predicted flight reaches the goal), and a defender who blocks it before the keeper or the goal
  // turns it into a shot off target. Null once the keeper, a goal, another touch or shot ends it.
  AiPlayer* shotInFlight;
  // The shooter of the newest struck shot (on target or not) while the ball may still be on its way from
  // it: none of his team-mates has touched it since and play has not restarted. A goal credited to him
  // after another player's touch came from that shot, which is already counted.
  AiPlayer* goalShot;
};
extern MatchStats g_matchStats;

// (The momentum hears its cues, 0 goal, 1 injury, 2 red card, 3 shot, through Momentum::OnCue.)

// Clears the per-match record (a new match or a restarted one).
void STATS_clearMatch();

void STATS_recordGoal(int32_t side, int32_t playerId, bool ownGoal, bool penalty, int32_t shownClock, bool countOnly);
void STATS_recordShot(int32_t side, int32_t playerIndex, bool onTarget, bool noDedupe);
void STATS_recordShotAt(int32_t side, int32_t playerIndex, const Vec3* position, bool onTarget);
// A shot struck in open play or from a restart, on target when its predicted flight reaches the goal: it
// is recorded as STATS_recordShotAt does, gives momentum its shot cue as STATS_recordShot does, and stays
// in flight until someone else touches the ball; an outfield player of the defending side who touches
// it first has blocked it, and it is then off target.
void STATS_recordStruckShot(int32_t side, int32_t playerIndex, const Vec3* position, bool onTarget);
void STATS_recordPassAttempt(int32_t side, int32_t playerIndex);
void STATS_recordPassComplete(int32_t side, int32_t playerIndex);
void STATS_recordReception(int32_t side, int32_t playerIndex);
void STATS_recordTackleAttempt(int32_t side, int32_t playerIndex);
void STATS_recordClearance(int32_t side);
void STATS_recordTackleWon(int32_t side, int32_t playerIndex, bool clean);
void STATS_recordFoulCommitted(const CurrentFoul* f);
void STATS_recordOffside(int32_t side);
// One more save for the side's goalkeeper.
void STATS_recordSave(int32_t side);
void STATS_recordPlayerOffside(int32_t side, int32_t playerId);
void STATS_recordBooking(int32_t side, int32_t playerId, bool red, int32_t minute, bool callerFlag);
void STATS_bookPlayer(int32_t side, int32_t playerIndex, int32_t kind);
void STATS_recordInjury(AiPlayer* p, int32_t severity, int32_t value);
void STATS_recordSubstitution(int32_t side, int32_t playerIn, int32_t playerOut, int32_t shownClock);
// The rows of the substitution log that belong to the side.
int32_t STATS_countSubstitutions(int32_t side);
void STATS_recordTouch(AiPlayer* p, int32_t kind);
void STATS_addTerritoryTicks(int32_t ticks, int32_t side, int32_t playerId, const Vec3* ball);
void STATS_sendOffLastBooked();
void STATS_clearSentOffPending();
void STATS_storeZoneTotals(int32_t a, int32_t b);

int32_t STATS_getPassAccuracy(int32_t side);
int32_t STATS_getPossessionPercent(int32_t side);
// Null when the list is empty.
const GoalEntry* STATS_getLastGoal();
const GoalEntry* STATS_findGoal(int32_t n, int32_t side, int32_t firstIndex);
int32_t STATS_getMinutesPlayed(int32_t side, int32_t playerId);
bool STATS_hasYellowCard(const AiPlayer* p);
bool RULES_hasTeamForfeited(int32_t side);
void MATCH_forfeit(int32_t side);
void MATCH_storeResults();

// The statistics' share of the ball's hooks (receptions and passes).
