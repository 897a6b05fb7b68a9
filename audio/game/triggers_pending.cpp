// The per-situation commentary triggers that are not built yet: the kick, pass and run remarks, fouls and
// cards, goals, saves, misses and woodwork, restarts and substitutions, the clock and score lines, the
// summaries, and the match intro and goal block. Until they are, the director's handlers reach a silent
// commentator here: nothing is said and nothing is written.
#include "audio/game/triggers.h"

bool AiAUDIO_onholderchange(AiPlayer*) { return false; }
void AiAUDIO_onholderrun(AiPlayer*) {}
void AiAUDIO_onframe63(int32_t) {}
void AiAUDIO_onframe64(int32_t) {}
void AiAUDIO_ongoal(AiPlayer*, AiPlayer*) {}
void AiAUDIO_onthrowin() {}
void AiAUDIO_onballoverline() {}
void AiAUDIO_onkeeperevent(AiPlayer*, int32_t) {}
void AiAUDIO_onsave(AiPlayer*, int32_t, int32_t, int32_t) {}
void AiAUDIO_onkickoff() {}
void AiAUDIO_onpenaltytaken(AiPlayer*) {}
void AiAUDIO_onaddedtime() {}
void AiAUDIO_onsubstitution(AiPlayer*) {}
bool AiAUDIO_substitutionline() { return true; }
bool AiAUDIO_periodreminder() { return true; }
void AiAUDIO_onperiodend() {}
void AiAUDIO_ongoalcelebrationend() {}
bool AiAUDIO_foulfollowup() { return true; }
void AiAUDIO_foulaward() {}
void AiAUDIO_onsanctionstep() {}
void AiAUDIO_cornerline() {}
void AiAUDIO_goalfollowup() {}
void AiAUDIO_latescore() {}
void AiAUDIO_clockline() {}
void AiAUDIO_sendintro() {}
void AiAUDIO_sendgoalsummary() {}
void AiAUDIO_ongoalevent(int32_t, void*) {}
void AiAUDIO_onpresentation(int32_t, void*) {}
void AiAUDIO_onresults(int32_t, void*) {}
