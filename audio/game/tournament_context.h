// The audio's view of the coming match: competition, stage and leg, the teams' zones, crowd banks and
// tiers from the database ("teamglobes"), earlier results of the tie, and how the crowd is split between
// the two sides. Filled once per match between the front end and the match; the commentary, chants,
// crowd excitement and the crowd manager read it.
#pragma once

#include <cstdint>

#include "foundation/system/tunable.h"

struct AiAudioTournamentContext {
  int32_t gameMode;        // 0 no tournament; 1..8 a qualifying zone (region + 1); 9 the finals
  int32_t matchType;       // 0 friendly, 1 tournament match
  int32_t cupType;         // 0 none, 1 two-legged tie, 2 group, 3 last 16, 4 quarter, 5 semi, 6 final, 7 third place
  int32_t groupRoundKind;
  int32_t leg;             // 0 single match, 1 first leg, 2 second leg
  int32_t zone[2];         // "zorvantazoneid", home first
  int32_t stadium;
  uint8_t challenge;
  int32_t challengeValues[2];
  int32_t crowdBank[2];    // "crowd_bankid"
  int32_t crowdTier[2];    // "crowd_tierrating"
  int32_t leagueTeams;
  int32_t leagueGames;
  int32_t gamesPerTeam;
  int32_t currentGame[2];
  int32_t previousScores[2];
  int32_t aggregateScores[2];
  int32_t firstStageStatus[2];
  int32_t thirdStageStatus[2];
  int32_t secondStageStatus[2];
  int32_t teamIds[2];
  int32_t teamRatings[2];
  int32_t firstLegOutcome[2];
  int32_t injuredPlayers[2];
  int32_t suspendedPlayers[2];
  uint8_t finalGame;
  uint8_t rivals;
  uint8_t decider;
  uint8_t decisive;
  uint8_t important;
  uint8_t homeFirstStageStatus6;
  uint8_t specialOccasion;
  uint8_t homeSupportLarger;
  uint8_t awaySupportNotSmaller;
  uint8_t supportBalanced;
  int32_t homeCrowdShare;  // percent of the crowd behind the home side
};

extern AiAudioTournamentContext g_aiAudioContext;

// Debug: the tournament context forced from tunables (read by the context and the director's period start).
inline Tunable<int32_t> kTournamentDebug{"AUDIO_TOURNAMENT_DEBUG"};

// The rivalry value of two team ids in either order (one bit per rivalry pair), 0 when they are none.
int32_t AiAUDIO_rivalry(int32_t teamA, int32_t teamB);
void AiAUDIO_setupteams();
void AiAUDIO_leagueteams();
void AiAUDIO_readtournamentdebug();
