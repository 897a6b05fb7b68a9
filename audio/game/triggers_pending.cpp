// The commentary triggers that are not built yet: the clock and score lines, the half-time and full-time
// summaries, and the match intro and goal block. Until they are, the director's handlers reach a silent
// commentator here: nothing is said and nothing is written.
#include "audio/game/triggers.h"

void AiAUDIO_onaddedtime() {}
bool AiAUDIO_periodreminder() { return true; }
void AiAUDIO_onperiodend() {}
void AiAUDIO_latescore() {}
void AiAUDIO_clockline() {}
void AiAUDIO_sendintro() {}
void AiAUDIO_sendgoalsummary() {}
void AiAUDIO_ongoalevent(int32_t, void*) {}
void AiAUDIO_onpresentation(int32_t, void*) {}
void AiAUDIO_onresults(int32_t, void*) {}
