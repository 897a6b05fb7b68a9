// The commentary's flag words: 32-bit words in which each bit names one property of the moment (score,
// time, stage, a player's form, where the ball is). The spoken banks choose their lines by these bits, so
// every builder gives exactly the bits the banks were written for. Each is a function of the match state,
// the director's record and the tournament context; the few that draw use the commentary generator.
// Team 0 is home, 1 away. Game thread only.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

class AiPlayer;

// Small helpers.
bool AiAUDIO_intournament();
void AiAUDIO_scorepair(int32_t* high, int32_t* low);
bool AiAUDIO_ingoalarea(const Vec3* p);
// Counts 3..12, 15, 20, 25, 30, 40, 50 give their phrase id, code 13 and flag; others phrase -1.
void AiAUDIO_countphrase(int32_t n, int32_t* phrase, int32_t* code, int32_t* flag);
int32_t AiAUDIO_attitude(int32_t mentality);

// Team and control.
int32_t AiAUDIO_teambit(int32_t team);
int32_t AiAUDIO_momentumflags(int32_t team);
int32_t AiAUDIO_leadflags(int32_t team);
int32_t AiAUDIO_restartposition(const AiPlayer* p);
int32_t AiAUDIO_speechname(const AiPlayer* p);
int32_t AiAUDIO_unmarked(const AiPlayer* p, int32_t team);
bool AiAUDIO_recentlongball(const AiPlayer* p);
bool AiAUDIO_recentrepeat(const AiPlayer* p);
bool AiAUDIO_recentoneonone(const AiPlayer* p);
bool AiAUDIO_recentthroughball();
bool AiAUDIO_isremarkedrunner(const AiPlayer* p);
int32_t AiAUDIO_substitutionflags();
int32_t AiAUDIO_substitutionkind();

// Score and result.
int32_t AiAUDIO_scoreflags(int32_t team);
int32_t AiAUDIO_goalcountflags(int32_t team);
int32_t AiAUDIO_scorelineflags();
int32_t AiAUDIO_aggregateflags();
int32_t AiAUDIO_firstlegflags();

// Competition.
int32_t AiAUDIO_roundflags();
int32_t AiAUDIO_competitionflags();
int32_t AiAUDIO_groupflags(int32_t team);
int32_t AiAUDIO_qualificationflags(int32_t team);
int32_t AiAUDIO_injuryflags();
int32_t AiAUDIO_teamsonpitchflags(int32_t team);

// Formation.
int32_t AiAUDIO_formationflags(int32_t team);
int32_t AiAUDIO_formationclass(int32_t formationFlag);
int32_t AiAUDIO_formationmatchup();

// Time.
int32_t AiAUDIO_timeflags();

// Players.
int32_t AiAUDIO_playerformflags(int32_t team, const AiPlayer* p);
int32_t AiAUDIO_playergoalsflags(const AiPlayer* p);
int32_t AiAUDIO_playermatchgoalsflags(const AiPlayer* p);
int32_t AiAUDIO_teamgoalsflags(int32_t team);

// Ball and position.
int32_t AiAUDIO_goalmouthflags();
int32_t AiAUDIO_shotflags(int32_t team, const AiPlayer* p);
int32_t AiAUDIO_flightflags();
int32_t AiAUDIO_distanceflags(const AiPlayer* p);

// Tables by database team id.
int32_t AiAUDIO_rivalryflags();
int32_t AiAUDIO_teamflagsA(int32_t team);
int32_t AiAUDIO_teamflagsB(int32_t team);
int32_t AiAUDIO_teamflagsC(int32_t team);
int32_t AiAUDIO_teamflagsD(int32_t team);

// Goals a team needs to go through (-1 when nothing is needed or known).
int32_t AiAUDIO_goalsneeded(int32_t team);
