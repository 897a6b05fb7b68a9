// The match events the game audio listens to, by id, in one place; and the audio's own dispatcher. The
// match event bus holds seven handlers per id, and the audio alone puts several on one id (the goal),
// so the audio registers one dispatcher per id on the bus and keeps its handlers in a list of its own,
// called in the order they were registered.
//
// The dispatcher goes on the bus with payload size 0: the audio never widens what the bus copies for the
// engine's own handlers. Its handlers get the firer's payload, and read it through the match's typed
// records; the sizes below are what each handler may read and are kept with its registration.
#pragma once

#include <cstdint>

namespace Audio {

// Ids of the match events used by the audio.
enum AudioMatchEvent : int32_t {
  AEV_COMMENTARY_AUDIBLE = 183,
  AEV_COMMENTARY_FINISHED = 184,
  AEV_PAUSE_MENU_OPENS = 177,
  AEV_PAUSE_MENU_CLOSES = 178,
  AEV_MUSIC_CUE = 175,
};

struct AudioEventUse {
  int32_t id;
  int32_t payloadSize;
};

typedef void (*AudioEventHandler)(int32_t id, void* payload);

// Adds the handler to the id's list (each handler once per id); false when the id is outside the bus or
// the list is full (the refusal is printed).
bool RegisterMatchEvent(int32_t id, int32_t payloadSize, AudioEventHandler handler);
// Forgets every handler (the bus itself is cleared by the match when it is left).
void ClearMatchEvents();
// Handlers on an id, and the largest payload size one of them asked for.
int MatchEventHandlerCount(int32_t id);
int32_t MatchEventPayloadSize(int32_t id);

constexpr int kAudioHandlersPerEvent = 12;

}  // namespace Audio

namespace Aems {
// The events of the crowd's reactions (registered at the match set-up, in this order).
inline constexpr Audio::AudioEventUse kCrowdEvents[] = {
    {25, 8},   {85, 76},  {66, 76},  {81, 76},  {82, 76},  {77, 76},  {78, 76},  {79, 76},  {86, 76},  {68, 24},
    {63, 24},  {64, 24},  {103, 76}, {109, 76}, {23, 76},  {59, 76},  {60, 76},  {61, 76},  {62, 76},  {127, 64},
    {128, 24}, {20, 12},  {134, 76}, {135, 76}, {76, 76},  {92, 76},  {118, 76}, {115, 64}, {2, 76},   {90, 76},
    {121, 64}, {6, 16},   {179, 4},  {175, 4},  {3, 16},   {183, 0},  {184, 0},  {152, 0},  {57, 64},  {185, 4},
    {80, 8},   {28, 0},   {186, 0},  {187, 0},  {140, 8},  {100, 76}, {89, 4},   {141, 8},
};
}  // namespace Aems
