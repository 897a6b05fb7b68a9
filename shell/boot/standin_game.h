// STAND-INS for the front end, the match and the database holders the main loop drives, until those
// subsystems exist. The stand-in front end runs "STANDIN_FE_FRAMES" logic steps (default 50) and then
// starts the match as the start-game script call would; the stand-in match engine runs
// "STANDIN_MATCH_TICKS" match ticks (default 150) and then leaves the back end with exit code 2, as the
// post-match "continue" would.
#pragma once

#include <cstdint>

#include "database/query.h"

void STANDIN_frontEndEnter();
void STANDIN_matchEnter();
int32_t STANDIN_frontEndSteps();
int32_t STANDIN_matchTicks();
void STANDIN_setPadSide(int pad, int side);
int STANDIN_padSide(int pad);  // 0 home, 1 away, 2 none
bool STANDIN_stadiumAllowsDusk(int32_t stadium);

// The game database "data/cmn/zevo.db" while the stand-in holder has it open (null otherwise).
DB::Interface* STANDIN_gameDb();
