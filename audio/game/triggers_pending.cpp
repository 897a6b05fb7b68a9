// The commentary triggers that are not built yet: the match intro and goal block. Until they are, the
// director's handlers reach a silent commentator here: nothing is said and nothing is written.
#include "audio/game/triggers.h"

void AiAUDIO_sendintro() {}
void AiAUDIO_sendgoalsummary() {}
void AiAUDIO_ongoalevent(int32_t, void*) {}
void AiAUDIO_onpresentation(int32_t, void*) {}
void AiAUDIO_onresults(int32_t, void*) {}
