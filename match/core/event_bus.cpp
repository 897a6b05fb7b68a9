/*
 * Registration fills the slot table and firing walks it: dispatch copies a payload into the shared
 * buffer, then runs the id's handlers before control returns to the firing code. Both firing entry
 * points go through dispatch and differ in what they count. MATCHEVENT_clearAll empties the table
 * and zeroes the counters, so registrations have to come after it.
 */
#include "match/core/event_bus.h"

#include <cstring>

#include "match/ball/ball.h"
#include "match/rules/clock.h"
#include "match/rules/officials.h"
#include "match/rules/rules.h"
#include "platform/core/sys.h"

MatchEventBus g_matchEventBus = [] {
  MatchEventBus bus{};
  for (MatchEventSlot& s : bus.slots) s.id = -1;
  return bus;
}();

namespace {

MatchEventDrops g_drops;
uint32_t g_fired = 0;

}  // namespace

int32_t MATCHEVENT_register(MatchEventId id, int32_t payloadSize, MATCHEVENT_HANDLER handler) {
  if (id < 0 || id >= MATCHEVENT_IDS || !handler) {
    ++g_drops.refusedRegistrations;
    PRINT_printf(PRINT_CH_ALERT, "MATCHEVENT_register: refused id %d (%s)\n", id, handler ? "no such id" : "no handler");
    return 0;
  }
  MatchEventSlot& slot = g_matchEventBus.slots[id];
  for (MATCHEVENT_HANDLER& h : slot.handlers) {
    // Handlers fill a slot from the front without gaps, so the first null proves this one is not
    // registered yet. Registering again keeps its place in the order but can still raise the size.
    if (h == handler || !h) {
      h = handler;
      if (payloadSize > slot.payloadSize)
        slot.payloadSize = static_cast<int16_t>(payloadSize >= MATCHEVENT_MAXPAYLOAD ? MATCHEVENT_MAXPAYLOAD : payloadSize);
      slot.id = static_cast<int16_t>(id);
      return 1;
    }
  }
  ++g_drops.refusedRegistrations;
  PRINT_printf(PRINT_CH_ALERT, "MATCHEVENT_register: event %d already has %d handlers\n", id, MATCHEVENT_HANDLERS);
  return 0;
}

namespace {

void dispatch(MatchEventId id, void* payload) {
  // Copy what the handlers need now: a handler may fire another event, which overwrites the buffer.
  MatchEventSlot& slot = g_matchEventBus.slots[id];
  const int size = slot.payloadSize;
  // The slot's size decides how much is read: with handlers registered for 16 and 76 bytes, 76
  // bytes must be readable at payload.
  if (payload && size > 0) std::memcpy(g_matchEventBus.payload, payload, static_cast<size_t>(size));
  void* p = payload || size == 0 ? payload : g_matchEventBus.payload;
  for (int i = 0; i < MATCHEVENT_HANDLERS; ++i) {
    MATCHEVENT_HANDLER h = slot.handlers[i];
    if (!h) break;
    h(id, p);
  }
}

}  // namespace

void MATCHEVENT_fire(MatchEventId id, void* payload) {
  if (id < 0 || id >= MATCHEVENT_IDS) {
    ++g_drops.ignoredFires;
    return;
  }
  ++g_fired;
  dispatch(id, payload);
}

void MATCHEVENT_fireOutside(MatchEventId id, void* payload) {
  if (id < 0 || id >= MATCHEVENT_IDS) return;
  dispatch(id, payload);
}

void MATCHEVENT_fireCue(MatchCue cue, AiPlayer* player, AiPlayer* other) {
  // The record lives on this stack frame, so a handler that needs it later must copy it.
  MatchCuePayload cuePayload = {cue, player, other};
  MATCHEVENT_fire(MEV_CUE, &cuePayload);
}

void MATCHEVENT_clearAll() {
  for (MatchEventSlot& s : g_matchEventBus.slots) {
    s.id = -1;
    s.payloadSize = 0;
    for (MATCHEVENT_HANDLER& h : s.handlers) h = nullptr;
  }
  g_drops = MatchEventDrops{};
  g_fired = 0;
}

MatchEventDrops MATCHEVENT_getDrops() { return g_drops; }
uint32_t MATCHEVENT_getFireCount() { return g_fired; }

void MATCHEVENT_registerEngineHandlers() {
  PLAYPHASE_register();
  LINESMEN_registerHandlers();
  RULES_registerClockHandlers();
  RULES_registerHandlers();
}
