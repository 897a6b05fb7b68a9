// What the rest of the game calls in the match engine: the per-tick update and its set-up, the event
// bus, the command stream, the simulation's random generator, the match state the shell reads, the
// match set-up of the two teams with their sheets, the human controllers that take the input, the
// referee's rules with the shoot-out, the match statistics and results, the periods and the shown clock,
// and the installer that puts the built match parts behind the engine's hooks.
#pragma once

#include <cstdint>

#include "match/clock.h"
#include "match/command_stream.h"
#include "match/controllers.h"
#include "match/engine.h"
#include "match/engine_links.h"
#include "match/event_bus.h"
#include "match/match_state.h"
#include "match/random.h"
#include "match/rules.h"
#include "match/stats.h"
#include "match/team_sheet.h"
#include "match/setplay.h"

