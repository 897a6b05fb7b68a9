// Stand-in of the competitions and the user progress until they exist: no tournament and no profile.
#include "competition/interface.h"

void TOURNAMENT_beforeMatch() {}
void TOURNAMENT_afterPass() {}

bool ProfileManager::IsUnlocked(int32_t, int32_t) { return false; }

void RESULTS_announceDue() {}
int32_t COMPETITION_getMode() { return 0; }
int32_t TOURNAMENT_getStage() { return 0; }
