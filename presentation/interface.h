// What the rest of the game calls in the match presentation: the match camera, the match flow, the
// cut-scene player, the replays and their choreography, and the statistic pop-ups.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------------------------------
// Match flow (built: presentation/flow)

#include "presentation/flow/match_flow.h"

class AiPlayer;
struct ScriptEntry;

// ---------------------------------------------------------------------------------------------------
// Match camera

// The match camera, created on first use (the start-up calls it once); null without one.
class MatchCamera;
MatchCamera* CAMERA_get();
// Frees the camera's data at shutdown.
void CAMERA_freeData();
void CAMERA_update(float seconds);
void CAMERA_setScheme(int scheme);
// The current scheme; 3 without a camera.
int CAMERA_getScheme();
// Selects a camera set-up (the replay viewer uses situation 32).
void CAMERA_setSituation(int index, int blend);
// The current situation; 0 without a camera.
int CAMERA_getSituation();
// Camera parameter index (0..26) := value; false for another index or without a camera.
bool CAMERA_setParam(int index, int value);
// The one-deep settings stack a replay works on; false when refused.
bool CAMERA_pushSettings();
bool CAMERA_popSettings();
// Height and zoom levels 0..10; -1 without a camera.
void CAMERA_setHeight(int level);
void CAMERA_setZoom(int level);
int CAMERA_getHeight();
int CAMERA_getZoom();
// The camera's output view block (its heading, in radians, is its eleventh float), or null when no
// match camera exists.
const float* CAMERA_getView();

// ---------------------------------------------------------------------------------------------------
// Cut-scenes

// Player states: 0 idle, 1 requested, 3 ready, 4 playing, 5 stopping.
bool NIS_isActive();
bool NIS_isPlaying();
// False while a cut-scene holds the match state.
bool NIS_isMatchRestored();
void NIS_update();
float NIS_getSpeedFactor();
int32_t NIS_getState();
// The playing script's situation, else 0.
int32_t NIS_getSituation();
// The script for a presentation moment (a cut-scene kind): false when there is none to play.
bool NIS_chooseScript(int32_t moment, ScriptEntry** script);
// Requests the script (only from the idle state); false when refused.
bool NIS_start(ScriptEntry* script);
// Moves a ready scene into play; false when none is ready.
bool NIS_advance(bool keep);
void NIS_stop();
void NIS_reset();
// The two players a substitution scene shows (null for a side without one).
void NIS_setSubstitutes(AiPlayer* home, AiPlayer* away);
void NIS_skipToLastShot();

// ---------------------------------------------------------------------------------------------------
// Replays, highlights and the choreography of a replay

void REPLAY_create(int32_t bufferSize, int32_t zero);
void REPLAY_destroy();
void REPLAY_reset();
void REPLAY_tick();
void REPLAY_clearHighlights();
// Starts playback of the current clip; answers its length in ticks.
int REPLAY_play(int clip);
void REPLAY_stop(int clip);
bool REPLAY_isPlaying();
// Moves the playback position by a number of ticks; true when the clip's end or start was reached.
bool REPLAY_seek(int32_t ticks);
// Freezes the recording's live pair (on) or lets it follow the match again.
void REPLAY_setHold(bool on);
// Recorded frames (0 while the replay system is off).
int32_t REPLAY_getFrameCount();
bool REPLAY_storeHighlight(int32_t frames, int32_t importance, int32_t filter);
int32_t REPLAY_getNumHighlights();
void REPLAY_rewindHighlights();
void REPLAY_nextHighlight();
bool REPLAY_isHighlightPlaying();

// The choreography player that runs a replay's program over the replay manager.
class ChoreoPlayer {
 public:
  bool Load(const char* path);
  // Chooses the next sequence for the live incident or the current highlight; false when none is left.
  bool Prepare(bool fromHighlight);
  void Start(bool highlight);
  void Stop();
  // One frame of the running sequence: 1 when it is over.
  int32_t Run(int32_t frame);
  // Forgets where the last search in the incident's log ended.
  void ResetCursor();
  // The kind (first word) of the running sequence block, -1 without one.
  int32_t RunningKind() const;
};
extern ChoreoPlayer g_choreoPlayer;

// The crowd intensity table and the goal excitement.
void CROWD_loadIntensity();
float CROWD_getOverallIntensity();
int32_t CROWD_getExcitement(int32_t side, int32_t extraGoals);

// ---------------------------------------------------------------------------------------------------
// Statistic pop-ups

// Asks for a pop-up of a type for a duration (60ths of a second); 0 when nothing was opened.
int POPUP_show(int32_t type, int32_t duration);
// Interrupts the pop-up on screen (its close hook) and marks the pop-up state stopped.
void POPUP_stop();
void POPUP_resetTexts();
// The per-match thresholds and history, at each match start.
void POPUP_resetCounters();
