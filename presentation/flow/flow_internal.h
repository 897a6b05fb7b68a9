// The match flow's shared state and small helpers, for its own source files only.
#pragma once

#include <cstdint>

#include "foundation/system/tunable.h"
#include "foundation/tunables/game_keys.h"
#include "foundation/tunables/mirelin.h"
#include "match/core/match_events.h"
#include "presentation/flow/flow_host.h"
#include "presentation/flow/match_flow.h"

extern MatchFlowState g_flow;
extern FlowQueue g_flowQueues[MATCHFLOW_QUEUES];
extern MatchFlowOnline g_flowOnline;

inline FlowHost& flowHost() { return MATCHFLOW_host(); }
// Set while an online match is being left on purpose: the quit needs no menu of its own.
inline Tunable<int32_t> kJustQuitOnline{"JUST_QUIT_ONLINE"};

// A networked match: connected, or forced into the online mode for testing.
bool FLOW_isOnline();
// Fires an event without payload.
void FLOW_fire(MatchEventId id);
// Fires an event with a 32-bit payload.
void FLOW_fireInt(MatchEventId id, int32_t value);
// Fires the back-end menu event 177 with its five words.
void FLOW_openMenu(int32_t kind, int32_t a, int32_t b, int32_t c, int32_t d);
// The pause request rules of event 15.
void FLOW_onPauseRequest();
// Raises the skip request of queue 0, and of queue 1 when it runs.
void FLOW_raiseSkip();
// Whether the sequence holds a step that resumes play.
bool FLOW_sequenceResumesPlay(int32_t index);
