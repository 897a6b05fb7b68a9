// The director's own reactions: the per-tick evaluation of the ball carrier's run and of a lull in play,
// the play events (touches, keeper actions, presses, repeated dribbles), the presentation's commentary
// cues, the naming of players, star-skill remarks and the delayed remarks on timers. Game thread only.
#pragma once

#include <cstdint>

class AiPlayer;

void AiAUDIO_evaluateplay();
void AiAUDIO_onplayevent(int32_t id, void* payload);
void AiAUDIO_oncue(int32_t id, void* payload);
void AiAUDIO_nameplayer(AiPlayer* p, bool forced);
// The name that was sent becomes the last named.
void AiAUDIO_notenamed();
bool AiAUDIO_starskill(AiPlayer* p, int32_t kind);
bool AiAUDIO_checkcross(AiPlayer* holder, AiPlayer* previous);
void AiAUDIO_pickcrowdtimes(int32_t periodSeconds);
void AiAUDIO_initcrowdtimes();
void AiAUDIO_markreplayline();
// Clears the run evaluation's per-period flags and readies the attitude check.
void AiAUDIO_resetplayflags();

// Timers (each runs once).
bool AiAUDIO_longballtimer();
bool AiAUDIO_repeattimer();
bool AiAUDIO_kickresulttimer();
bool AiAUDIO_kickfollowuptimer();
bool AiAUDIO_presstimer();
bool AiAUDIO_attitudetimer();
bool AiAUDIO_sanctiontimer();
// The goal-side search: the team's player nearest to the ball within radius x 16, or goal-side of it
// within angle degrees; null when none.
AiPlayer* AiAUDIO_findgoalside(int32_t team, const AiPlayer* exceptA, const AiPlayer* exceptB, int32_t radius,
                               int32_t angle);
// How the holder beat the defence: 0 nothing, 4, 5, 6 past a defender, 9 and 10 past the keeper.
int32_t AiAUDIO_classifyrun(AiPlayer* holder);
