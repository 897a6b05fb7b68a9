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
// The class flags the searches start from: 2 a pass, 8 a shot, 4 a point kick (260 when it is aimed
// within 1024, or the ball is within 800 of the goal he attacks with no pressure on him outside his own
// penalty area).
int32_t FIRSTTIME_classFlags(AiPlayer* player);
// The foot a search asks the kick move table for (0 left, 1 right): side 1 the left, side 2 the right,
// side 0 by the sector of the relative direction, his preferred foot straight on or straight back.
int32_t FIRSTTIME_searchFoot(const AiPlayer* player, int32_t side, float relativeDirection);
// The foot of the shot search: the left when the shot's flag word strikes with the left (0x10), else
// either (-1).
int32_t FIRSTTIME_shotFoot(int32_t shotFlags);
// The side the searches take the ball on before his first touch: 1 the left (or a ball along his run
// from the left), 2 the right, 0 none; after a touch always 0.
int32_t FIRSTTIME_incomingSide(AiPlayer* player);
// A search of the kick move table for the class flags (side 1 left foot, 2 right, 0 by the direction),
// then the reach test.
bool FIRSTTIME_searchMove(AiPlayer* player, int32_t classFlags, StrikeChoice* choice, int32_t side);
// The shot's search by its shot-flag class; a row's flags in order, how many, whether the fall-backs
// follow (false for a key without a row).
bool FIRSTTIME_searchShotMove(AiPlayer* player, StrikeChoice* choice);
bool FIRSTTIME_shotSearchRow(int32_t key, int32_t outFlags[4], int32_t* outCount, bool* outFallbacks);
// The stretch slide shot towards the goal (or wide of his own).
bool FIRSTTIME_chooseSlideShot(AiPlayer* player, StrikeChoice* choice);
// The jump header of a ball above head height within maxDistance (the choice skips the height window).
bool FIRSTTIME_chooseJumpHeader(AiPlayer* player, StrikeChoice* choice, float maxDistance);
