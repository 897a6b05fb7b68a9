// What the rest of the game calls in the match presentation: the match camera, the match flow, the
// cut-scene player and the replay manager.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------------------------------
// Match camera

// The match camera, created on first use (the start-up calls it once); null without one.
class MatchCamera;
MatchCamera* CAMERA_get();
// Frees the camera's data at shutdown.
void CAMERA_freeData();
void CAMERA_update(float seconds);
void CAMERA_setScheme(int scheme);
// Selects a camera set-up (the replay viewer uses situation 32).
void CAMERA_setSituation(int index, int blend);
// The camera's output view block (its heading, in radians, is its eleventh float), or null when no
// match camera exists.
const float* CAMERA_getView();

// ---------------------------------------------------------------------------------------------------
// Match flow, cut-scenes and the presentation

void MATCHFLOW_update();
void MATCHFLOW_reset();
bool NIS_isActive();
bool NIS_isPlaying();
// False while a cut-scene holds the match state.
bool NIS_isMatchRestored();
void NIS_update();
float NIS_getSpeedFactor();
// The presentation's speed (16.16) while the match is suspended.
int32_t PRES_getSuspendedSpeed();
void PRES_resetForMatch();

// ---------------------------------------------------------------------------------------------------
// Replays

void REPLAY_create(int32_t bufferSize, int32_t zero);
void REPLAY_destroy();
void REPLAY_reset();
void REPLAY_tick();
void REPLAY_clearHighlights();
// The highlights kept for the end-of-period replay (the commentary's replay line).
int32_t REPLAY_getNumHighlights();
// Starts playback of the current clip; answers its length in ticks.
int REPLAY_play(int clip);
void REPLAY_stop(int clip);
bool REPLAY_isPlaying();
// Moves the playback position by a number of ticks; true when the clip's end or start was reached.
bool REPLAY_seek(int32_t ticks);
