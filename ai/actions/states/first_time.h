// First-time strikes: the contact move with which a player receiving or carrying the ball meets it
// directly for his queued kick, chosen from a fixed order of candidates by the kick's aim, his speed and
// way of moving, the ball's height and a few draws, and the searches of the kick move table. Game
// thread only.
#pragma once

#include <cstdint>

#include "ai/actions/moves/contact_moves.h"

struct StrikeChoice;

// Fills the choice with a move that meets the predicted ball for the live command; false when none.
bool FIRSTTIME_chooseStrike(AiPlayer* player, StrikeChoice* choice);
// The jump header of a ball above head height within maxDistance (the choice skips the height window).
bool FIRSTTIME_chooseJumpHeader(AiPlayer* player, StrikeChoice* choice, float maxDistance);
