// What the rest of the game calls in the scene renderer, the render manager, the match assets, the
// in-game fonts, the screen transitions and the loading screen.
#pragma once

#include <cstdint>

// The renderer core (display, frames, projection, drawing, constants, the small-object pool, the safe
// frame) and the render configuration are built: their own headers.
#include "scene/core/constants.h"
#include "scene/core/immediate.h"
#include "scene/core/pool.h"
#include "scene/core/safe_frame.h"
#include "scene/core/sgr.h"
#include "scene/graph/lighting.h"
#include "scene/graph/models.h"
#include "scene/graph/render_config.h"
#include "scene/graph/texture_pool.h"
// The match assets (the match render data, kits, colours, lighting and weather, the appearance records)
// are built; the scene routines they call are declared with them.
#include "scene/match/match_assets.h"
#include "scene/match/scene_calls.h"
// The scene files and the render manager (with its screenshots) are built; the render modules' and the
// overlay's routines the frame calls are declared beside it.
#include "scene/graph/scene_loader.h"
#include "scene/match/frame_calls.h"
#include "scene/match/overlay_calls.h"
#include "scene/match/render_manager.h"
#include "scene/match/screenshot.h"
// The screen transitions with the ball highlight, and the loading box, are built.
#include "scene/match/ball_highlight.h"
#include "scene/match/loading_screen.h"
#include "scene/match/transitions.h"
// The 2-D overlay, the in-game fonts and the score and clock texts are built.
#include "scene/core/overlay.h"
#include "scene/match/fonts.h"
#include "scene/match/score_text.h"

// ---------------------------------------------------------------------------------------------------
// Match cycle

// The scene step of the match start (scene/players: the kit dirt's registration).
void SCENE_startMatch();

// ---------------------------------------------------------------------------------------------------
// What the match flow drives between the phases of play

// The stadium's texture variant: back to the first, or the next (at most two advances a match).
void STADIUM_resetTextureVariant();
void STADIUM_advanceTextureVariant();

// ---------------------------------------------------------------------------------------------------
// The front end's 3-D player view (scene/frontend/player_view.h, where PlayerViewInput is)

struct PlayerViewInput;
// Whether the player view exists (the front end's step turns it only then).
bool FESCENE_playerViewExists();
// Turns the player view by the pads and the mouse of one front-end frame; the screen's size is the
// renderer's. Nothing without a player view.
void FESCENE_turnPlayerView(const PlayerViewInput& input);
