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
// Replays, highlights and the choreography of a replay (built: presentation/replay)

#include "presentation/replay/replay.h"

// The choreography player that runs a replay's program over the replay manager, and the crowd
// intensity table with the goal excitement (built: presentation/replay).
#include "presentation/replay/choreo_player.h"
#include "presentation/replay/crowd_intensity.h"

// ---------------------------------------------------------------------------------------------------
// Statistic pop-ups

// Asks for a pop-up of a type for a duration (60ths of a second); 0 when nothing was opened.
int POPUP_show(int32_t type, int32_t duration);
// Interrupts the pop-up on screen (its close hook) and marks the pop-up state stopped.
void POPUP_stop();
void POPUP_resetTexts();
// The per-match thresholds and history, at each match start.
void POPUP_resetCounters();
