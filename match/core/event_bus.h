// The match event bus: numbered match events with up to seven handlers per id, called at once, in
// registration order, on the game thread. Firing copies the payload (up to 100 bytes, the id's
// registered size) into one shared buffer; handlers may fire further events, which nest as plain calls.
// No queue and no allocation. Game thread only.
#pragma once

#include <cstdint>

#include "match/core/match_events.h"

class AiPlayer;

typedef void (*MATCHEVENT_HANDLER)(int32_t id, void* payload);

constexpr int MATCHEVENT_HANDLERS = 7;

struct MatchEventSlot {
  int16_t id;           // -1 until something registers for it
  int16_t payloadSize;  // largest size asked for, at most 100
  MATCHEVENT_HANDLER handlers[MATCHEVENT_HANDLERS];
};

struct MatchEventBus {
  MatchEventSlot slots[MATCHEVENT_IDS];
  uint8_t payload[MATCHEVENT_MAXPAYLOAD];
};
extern MatchEventBus g_matchEventBus;

// 1 when the handler is (now or already) registered; 0 when seven other handlers hold the id, the id
// is outside 0..193 or the handler is null (then nothing changes and the refusal is counted and
// printed). On success the id's size rises to payloadSize (at most 100).
int32_t MATCHEVENT_register(MatchEventId id, int32_t payloadSize, MATCHEVENT_HANDLER handler);
// Copies the id's size from payload (when given) into the buffer and calls the handlers with the
// caller's payload, or with the buffer when the caller gave none and the id has a size. An id outside
// 0..193 is counted and ignored.
void MATCHEVENT_fire(MatchEventId id, void* payload);
// The same for an event from outside the simulation whose timing is no part of the match (the
// commentary becoming audible or falling silent follows the sound's playback): its handlers run, but it
// is left out of the fire count, so the match's state hash does not depend on it.
void MATCHEVENT_fireOutside(MatchEventId id, void* payload);

// A presentation or commentary cue (MEV_CUE with a MatchCuePayload).
void MATCHEVENT_fireCue(MatchCue cue, AiPlayer* player, AiPlayer* other);

// Every id to nobody, every size 0.
void MATCHEVENT_clearAll();

// What the bus refused since the last clear.
struct MatchEventDrops {
  int32_t refusedRegistrations;  // full id, bad id or null handler
  int32_t ignoredFires;          // id outside the table
};
MatchEventDrops MATCHEVENT_getDrops();
// Events fired to a valid id since the last clear (wrapping round).
uint32_t MATCHEVENT_getFireCount();

// The engine's own handlers, registered on entering the match side before every other subsystem's: the
// ball's play phase, the linesmen, the period clock and the referee's rules, in that order.
void MATCHEVENT_registerEngineHandlers();
