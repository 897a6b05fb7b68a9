// The stand-in's one routine for a player in any action state, which the stand-in rows of the player
// actions, the goalkeeping and the team AI all run until their states are built.
#pragma once

class AiPlayer;

void ACTIONSTANDIN_update(AiPlayer* p);
