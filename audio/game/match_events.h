// The match events the game audio listens to, in one place; and the audio's own dispatcher. The
// match event bus holds seven handlers per id, and the audio alone puts several on one id (the goal),
// so the audio registers one dispatcher per id on the bus and keeps its handlers in a list of its own,
// called in the order they were registered.
//
// The dispatcher goes on the bus with payload size 0: the audio never widens what the bus copies for the
// engine's own handlers. Its handlers get the firer's payload, and read it through the match's typed
// records; the sizes below are what each handler may read and are kept with its registration.
#pragma once

#include <cstdint>

#include "match/core/match_events.h"

namespace Audio {

struct AudioEventUse {
  MatchEventId id;
  int32_t payloadSize;
};

typedef void (*AudioEventHandler)(int32_t id, void* payload);

// Adds the handler to the id's list (each handler once per id); false when the id is outside the bus or
// the list is full (the refusal is printed).
bool RegisterMatchEvent(MatchEventId id, int32_t payloadSize, AudioEventHandler handler);
// Forgets every handler (the bus itself is cleared by the match when it is left).
void ClearMatchEvents();
// Handlers on an id, and the largest payload size one of them asked for.
int MatchEventHandlerCount(MatchEventId id);
int32_t MatchEventPayloadSize(MatchEventId id);

constexpr int kAudioHandlersPerEvent = 12;

}  // namespace Audio

namespace Aems {
// The events of the crowd's reactions (registered at the match set-up, in this order).
inline constexpr Audio::AudioEventUse kCrowdEvents[] = {
    {MEV_PERIOD_START, 8},          {MEV_BALL_STRUCK, 76},           {MEV_BALL_BOUNCE_SOUND, 76},
    {MEV_HIGH_BALL_TOUCH, 76},      {MEV_LOW_BALL_TOUCH, 76},        {MEV_HEADER, 76},
    {MEV_HEADER_2, 76},             {MEV_HEADER_3, 76},              {MEV_KEEPER_SAVE, 76},
    {MEV_BALL_HIT_NET, 24},         {MEV_BALL_HIT_POST, 24},         {MEV_BALL_HIT_BAR, 24},
    {MEV_CORNER_READY, 76},         {MEV_RESTART_WHISTLE, 76},       {MEV_CONTACT_FALL, 76},
    {MEV_BALL_OUT_OF_PLAY, 76},     {MEV_THROW_IN_SIGNALLED, 76},    {MEV_CORNER_SIGNALLED, 76},
    {MEV_GOAL_KICK_SIGNALLED, 76},  {MEV_ORDINARY_TACKLE, 64},       {MEV_GOAL, 24},
    {MEV_NEAR_MISS, 12},            {MEV_KEEPER_DIVING_SAVE, 76},    {MEV_KEEPER_DIVE_OFF_TARGET, 76},
    {MEV_KEEPER_TOUCH, 76},         {MEV_POSSESSION_CHANGED, 76},    {MEV_FOUL_PLAYED_ON, 76},
    {MEV_FOUL_DECISION, 64},        {MEV_OFFSIDE_WHISTLE, 76},       {MEV_PENALTY_RUN_UP, 76},
    {MEV_CONTACT_RESULT, 64},       {MEV_SUBSTITUTION_MADE, 16},     {MEV_PRESENTATION_STEP, 4},
    {MEV_HIGHLIGHT_REEL, 4},        {MEV_PERIOD_ENDING, 16},         {MEV_COMMENTARY_AUDIBLE, 0},
    {MEV_COMMENTARY_FINISHED, 0},   {MEV_CUTSCENE_SKIPPED, 0},       {MEV_POSSIBLE_FOUL, 64},
    {MEV_FRONT_END_SOUND, 4},       {MEV_CONTEST, 8},                {MEV_GOAL_KICK_NEAR_MISS, 0},
    {MEV_MATCH_WON_BY_SIDE0, 0},    {MEV_MATCH_NOT_WON_BY_SIDE0, 0}, {MEV_ATTACKING_TOUCH, 8},
    {MEV_FREE_KICK_READY, 76},      {MEV_KICKOFF_TAKEN, 4},          {MEV_SKILL_MOVE_ENDED, 8},
};
}  // namespace Aems
