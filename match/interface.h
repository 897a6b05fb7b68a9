// What the rest of the game calls in the match engine: the per-tick update and its set-up, the event
// bus, the command stream, the simulation's random generator, the match state the shell reads, the
// match set-up of the two teams with their sheets, the human controllers that take the input, the
// referee's rules with the shoot-out, the match statistics and results, the periods and the shown clock,
// the set-play library, and the determinism checks (recording and playback of the command stream, the
// run's trace).
#pragma once

#include <cstdint>

#include "match/rules/clock.h"
#include "match/determinism/command_stream.h"
#include "match/players/controllers.h"
#include "match/core/engine.h"
#include "match/core/event_bus.h"
#include "match/core/match_state.h"
#include "match/determinism/match_trace.h"
#include "match/determinism/random.h"
#include "match/rules/rules.h"
#include "match/analysis/stats.h"
#include "match/squads/team_sheet.h"
#include "match/setpieces/setplay.h"

