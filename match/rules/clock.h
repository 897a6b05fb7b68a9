// Periods and the match clock. A match is up to seven periods described by g_matchPeriods (halves,
// extra-time halves, golden-goal periods, a penalty shoot-out), filled at match start from the rule
// options. The period clock counts real simulated seconds; the shown clock scales them to football
// minutes, so a half of any real length shows 45 minutes. When a period's time has run out, the referee
// lets an attack or a set piece finish before ending it; the period's result then decides whether the
// match goes on. Game thread only.
#pragma once

#include <cstdint>

#include "foundation/system/tunable.h"

// The length of a half in minutes of the options (the periods, the ratings, the bench's recovery): at
// most a real half. The command line refuses a length outside the range; the match reads a settings
// file's through MATCH_halfLengthMinutes, which keeps it inside.
inline Tunable<int32_t> kHalfLength{"OPTIONS/HALF_LENGTH", 0, TunableFlags::kCreatedAtLoad,
                                    TunableRange<int32_t>{0, 45}, "the real minutes a half lasts"};
int32_t MATCH_halfLengthMinutes();

// Fills the period table: 0 an ordinary match from "TIEMODE", "OPTIONS/HALF_LENGTH" and the league
// keys; 2 a shoot-out now (row = next period); 6 a situation (filled by the situation mode).
void MATCH_setupPeriods(int32_t type);
// Sets the next period (0..6; any other index is refused). Choosing 4 from 0 or 1 first sets the minutes
// of rows 2 and 3 to 0, so the shown clock skips extra time.
void MATCH_setPeriod(int32_t index);
// The shown clock in seconds; the part beyond the period's end goes to added (stoppage time). The
// return value means nothing.
int32_t MATCH_getClock(int32_t* shown, int32_t* added);
int32_t MATCH_getClockMinutes();

struct PeriodResult {
  int32_t kind;    // 1 continue, 2 end of match
  int32_t state;   // 14..18
  int32_t winner;  // 0, 1; 2 none
};

// The rules step of every update: clock, referee timer, active stoppage handler, referee.
void RULES_update();
void RULES_advanceClock(int32_t ticks);
// True while the referee must let play go on past the period's time.
bool RULES_mustPlayOn();
void RULES_periodResult(PeriodResult* result);
void RULES_endPeriod();
void RULES_setStateFromPeriodEnd();
void RULES_getScores(int32_t* home, int32_t* away);
// 2 level, 1 away ahead, 0 home ahead.
int32_t RULES_compareScores(int32_t home, int32_t away);
// A golden goal or a decided shoot-out: w wins when the scores are level.
void RULES_endMatchByScore(int32_t w);
// Match start: the idle end-of-match state (15) until the first period starts.
void RULES_initMatch();

// Event 47 (the period's time has run out): decides when the referee ends the period.
void RULES_onPeriodTimeUp(int32_t id, void* payload);
// Registers the clock's event handlers (part of the engine's handlers).
void RULES_registerClockHandlers();
