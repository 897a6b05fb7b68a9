// The ball still reaches the players, the statistics and the match facts through its own hooks
// (BallHooks): the ball's tests drive it with player records of their own through them. The game
// installs the match's answers once at start-up.
#pragma once

// Fills the ball's player, statistics and match-facts hooks with the match's own routines.
void MATCH_installHooks();
