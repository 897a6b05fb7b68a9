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

// The carrier-settling flag the camera reads and the trap state sets (g_carrierSettling), kept beside
// the presentation's small operations so that the simulation below can write it.
#include "presentation/ops/presentation_ops.h"

#include "presentation/camera/camera_data.h"
#include "presentation/camera/camera_debug.h"
#include "presentation/camera/match_camera.h"

// ---------------------------------------------------------------------------------------------------
// Cut-scenes: the script library, the decision trees, the choice per moment and the player (built:
// presentation/cutscene)

#include "presentation/cutscene/nis.h"

// ---------------------------------------------------------------------------------------------------
// Replays, highlights and the choreography of a replay (built: presentation/replay)

#include "presentation/replay/replay.h"

// The choreography player that runs a replay's program over the replay manager, and the crowd
// intensity table with the goal excitement (built: presentation/replay).
#include "presentation/replay/choreo_player.h"
#include "presentation/replay/crowd_intensity.h"

// ---------------------------------------------------------------------------------------------------
// Statistic pop-ups and their movies (built: presentation/popups)

#include "presentation/popups/popups.h"
