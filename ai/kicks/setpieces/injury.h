// Falls, holds and injuries. Four small action states take a player out of play for a while and hand
// him back: FALLEN (6) and WINDED (7) let him finish the move he is locked into, DOWN_HOLD (4) keeps him
// down for 200 ticks without a human, SCRIPTED_ANIM (5) plays one clip so that he ends facing a given
// heading. Beside them the injury model: the roll a tackle or charge makes when it hits a player, and
// the application of its result (winded: stamina; injured: for the rest of the match, counted per side,
// on the team sheet, in the statistics). Game thread only.
#pragma once

#include <cstdint>

#include "foundation/system/tunable.h"

class AiPlayer;

// The game's option: 0 switches injuries off (the commentary reads it too).
inline Tunable<int32_t> kInjuriesOption{"OPTIONS/INJURIES", 1, TunableFlags::kCreatedAtLoad};

// Contact results.
inline constexpr int32_t INJURY_NONE = 0;
inline constexpr int32_t INJURY_WINDED = 1;
inline constexpr int32_t INJURY_INJURED = 2;
// A side has at most this many injured players unless an injury is forced (a scenario's).
inline constexpr int32_t INJURY_MAX_PER_SIDE = 3;

// The update functions of rows 4 (DOWN_HOLD), 5 (SCRIPTED_ANIM), 6 and 7 (FALLEN and WINDED share one).
// FALLEN/WINDED: argA the lock in ticks, argB (WINDED) ticks before player collision comes back.
// SCRIPTED_ANIM: argA the global bank's index of a canned clip (low 16 bits), argB the final heading in
// 1/1024 turn. DOWN_HOLD's phase 5, set from outside, ends the hold and the injury.
void DOWNHOLD_update(AiPlayer* p);
void SCRIPTEDANIM_update(AiPlayer* p);
void FALLEN_update(AiPlayer* p);

// The roll when the challenger's contact hits the victim: INJURY_NONE (a goalkeeper on either side, a
// victim in his own defensive third or already injured, or the "INJURY_PERCENTAGE" draw fails), else
// INJURY_WINDED or INJURY_INJURED, with the flag (18 in 100) and the severity (3, 2 or 1 with 5, 20 and 75
// in 100) written where the pointers are not null.
int32_t INJURY_rollOnContact(AiPlayer* challenger, AiPlayer* victim, int32_t* outFlag, int32_t* outSeverity);
// Applies a contact result to the player: winded costs stamina; injured marks him for the match, counts
// for his side, fills his sheet entry (severity, value), fires event 14 and logs the incident with
// timeOrValue. Nothing without a player, with the option off, outside an ordinary match (match mode 0),
// for an injured player, or for a side with 3 injuries unless forced.
void INJURY_apply(int32_t type, AiPlayer* p, int32_t value, int32_t severity, int32_t timeOrValue, int32_t force);
// The same, not forced, logged at the shown match second.
void INJURY_applyAtClock(int32_t type, AiPlayer* p, int32_t value, int32_t severity);
// A foul's contact result applied to its victim with the roll's severity and flag (the flag is the sheet's
// injury value), at the shown match second; nothing while a restart is being set up. A winded victim is
// put into WINDED (the fouling challenge then gives him his fall).
void INJURY_applyFoulResult(int32_t result, AiPlayer* victim, int32_t severity, int32_t flag);
