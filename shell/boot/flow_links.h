// The match flow's host: the game installs the flow's view of the match engine and of its neighbours.
#pragma once

// Installs the game's match flow host (MATCHFLOW_setHost). Called once at start-up.
void GAME_installFlowLinks();

// Installs the game's cut-scene and pop-up hosts and the pop-up movie hooks (in every mode, headless too).
// Called by GAME_installFlowLinks.
void GAME_installCutsceneLinks();
