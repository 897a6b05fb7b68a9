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
// Match camera (built: presentation/camera)

#include "presentation/camera/camera_data.h"
#include "presentation/camera/camera_debug.h"
#include "presentation/camera/match_camera.h"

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

#include "presentation/replay/replay.h"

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
