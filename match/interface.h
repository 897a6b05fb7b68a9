// What the rest of the game calls in the match engine. The engine core is built: its own headers,
// included here, declare the per-tick update and its set-up, the event bus, the command stream, the
// simulation's random generator and the match state the shell reads. Below them, what is still stood
// in (match/standin): the match set-up of the two teams and its restart, the team sheets and the
// human controllers' records.
#pragma once

#include <cstdint>

#include "match/command_stream.h"
#include "match/engine.h"
#include "match/event_bus.h"
#include "match/match_state.h"
#include "match/random.h"

// ---------------------------------------------------------------------------------------------------
// The two teams of a match

// Starts a match set-up for two teams (called by the front end's match set-up).
struct MatchTeamIds {
  int32_t homeTeamId;
  int32_t awayTeamId;
  int32_t matchValue;
};
void MATCH_loadTeams(const MatchTeamIds& ids);
// A match restarted from the beginning: the sheets go back to their state at match start (in place of
// the fresh team-sheet reset).
void MATCH_restartTeams();

struct TeamSheet;
TeamSheet* TEAMSHEET_get(int side);
void TEAMSHEET_reset(TeamSheet* sheet);

// ---------------------------------------------------------------------------------------------------
// Human controllers

// A controller's record (AICMD_CONTROLLERS of them) and the input block inside it; null outside
// 0..AICMD_CONTROLLERS-1. The command a controller sends each tick is the AICMD_INPUTSIZE bytes from
// the record's eighth byte on.
constexpr int CONTROLLER_RECORD_BYTES = 480;
constexpr int CONTROLLER_INPUT_BYTES = 48;
static_assert(8 + AICMD_INPUTSIZE <= CONTROLLER_RECORD_BYTES);
uint8_t* CONTROLLER_get(int number);
uint8_t* CONTROLLER_getInputBlock(int number);
