// The player AI behind the match's hooks: the game fills the match's hook tables from the AI
// subsystems' interfaces, adding to what MATCH_installHooks installed.
#pragma once

// Installs the player actions, kicks and set pieces, goalkeeping and defending, and the team AI behind
// the engine's steps and queries and behind the players', restarts', ball's and formations' hooks.
// Called after MATCH_installHooks.
void GAME_installAiLinks();
