// The flat replay calls over the one replay manager. The replay system has one on-flag: while it is
// off every call answers 0, false or nothing.
#pragma once

#include <cstdint>

#include "presentation/replay/replay_frame.h"

struct ReplaySample;
struct HighlightRecord;
class ReplayManager;

// Makes the manager over a buffer of bufferSize bytes and turns replays on (off when it cannot be made).
void REPLAY_create(int32_t bufferSize, int32_t flags);
void REPLAY_destroy();
bool REPLAY_isOn();
ReplayManager* REPLAY_manager();

void REPLAY_reset();
// Once per simulation tick: records the visible state, or keeps a playback at its position.
void REPLAY_tick();
// With "DEBUG_REPLAY_SEEK_CHECK=<ticks>": keeps the live positions of each recorded tick and, once that
// many are kept, checks seeking through them and ends the run (replay_seek_check.cpp).
void REPLAY_seekCheckAfterTick();
void REPLAY_setHold(bool on);
void REPLAY_markDiscontinuity();
void REPLAY_markCut();
bool REPLAY_isRecording();
int32_t REPLAY_getLastRecordedTick();
int32_t REPLAY_getFrameCount();

// Starts playback at the newest state; answers the number of recorded states.
int32_t REPLAY_play(int32_t id);
// Stops the playback unless both ids are set and differ; answers the id that keeps playing, else -1.
int32_t REPLAY_stop(int32_t id);
bool REPLAY_isPlaying();
float REPLAY_getStartTime();
// Moves to a tick; true when it lay outside the recording and the position was clamped to its end.
bool REPLAY_seek(float time);
bool REPLAY_seekRelative(float delta);
bool REPLAY_stepBy(float frames);
// The interpolated state at the replay position (null while replays are off).
const ReplaySample* REPLAY_sample();

// The saved replay block (REPLAY_getSavedSize bytes).
int32_t REPLAY_getSavedSize();
void REPLAY_saveState(uint8_t* destination);
// Refuses a bad block whole (error says why) and changes nothing.
bool REPLAY_loadState(const uint8_t* source, int32_t size, const char** error);

// ---- Highlights
bool REPLAY_storeHighlight(int32_t frames, int32_t importance, int32_t filter);
void REPLAY_clearHighlights();
int32_t REPLAY_getNumHighlights();
// Clip index, or -1 for the current clip; null when there is none.
const HighlightRecord* REPLAY_getHighlight(int32_t index);
void REPLAY_nextHighlight();
void REPLAY_rewindHighlights();
// Plays the current clip; answers its frame count (0 without one).
int32_t REPLAY_playHighlight(int32_t id);
bool REPLAY_isHighlightPlaying();
// The match's substitution (both players) and removal events: drops the clips that show the player.
void REPLAY_removePlayerFromHighlights(int32_t side, int32_t player);
