#include "audio/game/match_events.h"

#include "match/core/event_bus.h"
#include "platform/core/sys.h"

namespace Audio {

namespace {

struct EventList {
  int count;
  int32_t payloadSize;
  AudioEventHandler handlers[kAudioHandlersPerEvent];
};
EventList g_lists[MATCHEVENT_IDS];

void dispatch(int32_t id, void* payload) {
  if (id < 0 || id >= MATCHEVENT_IDS) return;
  // A handler may register or clear while the list runs: walk a copy.
  const EventList list = g_lists[id];
  for (int i = 0; i < list.count; ++i) list.handlers[i](id, payload);
}

}  // namespace

bool RegisterMatchEvent(MatchEventId id, int32_t payloadSize, AudioEventHandler handler) {
  if (id < 0 || id >= MATCHEVENT_IDS || !handler) return false;
  EventList& list = g_lists[id];
  // The bus ignores a repeated registration, and the match may have cleared it since the last one.
  if (MATCHEVENT_register(id, 0, dispatch) == 0) return false;
  for (int i = 0; i < list.count; ++i)
    if (list.handlers[i] == handler) return true;
  if (list.count >= kAudioHandlersPerEvent) {
    PRINT_alert("Audio: match event %d has no room for another handler\n", int(id));
    return false;
  }
  list.handlers[list.count++] = handler;
  if (payloadSize > list.payloadSize) list.payloadSize = payloadSize;
  return true;
}

void ClearMatchEvents() {
  for (EventList& list : g_lists) list = EventList{};
}

int MatchEventHandlerCount(MatchEventId id) { return id >= 0 && id < MATCHEVENT_IDS ? g_lists[id].count : 0; }

int32_t MatchEventPayloadSize(MatchEventId id) { return id >= 0 && id < MATCHEVENT_IDS ? g_lists[id].payloadSize : 0; }

}  // namespace Audio
