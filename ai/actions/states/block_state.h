// The block state (action state 33): a defender closing down the opposing ball carrier. His body plays a
// marking instance (ai/defence/marking_instance.h) that shadows the carrier; every tick the state
// decides whether to keep shadowing, block a struck ball with a block clip, tackle, jostle, take a loose
// ball or (a human) carry out a committed charge. Entered from PLAY, from JOSTLE and from the contact
// states. Game thread only.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

class AiPlayer;

// Entries. BLOCK_enter: nothing when he is already in 33; with the carrier notice's move tick now,
// BLOCK_enterOnMove; otherwise state 33 and one update at once. The other two enter, refresh and
// restart the marking instance's approach along the notice's move heading (the first also with its
// touch tick and point; the second marks the reaction hold 26 when the restart takes).
void BLOCK_enter(AiPlayer* p);
void BLOCK_enterOnMove(AiPlayer* p);
void BLOCK_enterWithTurn(AiPlayer* p, int32_t value);
// Enters 33 with the marking instance current, its pace applied and one dt-0 step taken, then schedules
// a manual reaction of base ticks; a scheduled reaction holds 26.
void BLOCK_startMarking(AiPlayer* p, int32_t baseReactionTicks);

// A human's committed charge in state 33 (kind 1 or 2: the charge clip family of bank column 26, 3: a
// jostle instead); played out by the state's update. Nothing in another state or for another kind.
void BLOCK_startCharge(AiPlayer* p, int32_t kind);

// State-33-only accessors (0 in any other state): the flag other code keeps here and its count of
// successive sets, the press-hard byte, the contain mark the marking instance sets (and its count), the
// automatic-control byte (press hard: the defender is kept under automatic control).
void BLOCK_setFlag(AiPlayer* p, uint8_t value);
uint8_t BLOCK_getFlag(const AiPlayer* p);
uint8_t BLOCK_getPressHard(const AiPlayer* p);
void BLOCK_setContainMark(AiPlayer* p, uint8_t flag);
uint8_t BLOCK_getContainMark(const AiPlayer* p);
uint8_t BLOCK_isAutoControlForced(const AiPlayer* p);

// Writes the state's pace into the body's marking instance (nothing when it plays another).
void BLOCK_setMarkingPace(AiPlayer* p);
// The longest marking reaction hold in ticks: 2 for a side without humans at difficulty 0, or soon
// after a kick-off while the last toucher is missing or in the half he attacks; else 10 or 25 by the
// team sheet's flag 0x20.
int32_t BLOCK_getReactionLimit(const AiPlayer* p);
// The line a computer defender runs on the last toucher (the ball without one): the stand-off approach's
// point, speed and look heading (PRESS_updateApproach); false when it closes in.
bool BLOCK_getTackleLine(AiPlayer* p, Vec3* outPoint, float* outSpeed, float* outLookHeading);
// The avoidance delay the block state stamps when a defender enters it (tick + delay); over when the
// stamp lies before now.
void BLOCK_stampAvoidanceDelay(int32_t ticks);

// The state's tests, also asked by PLAY and JOSTLE.
bool BLOCK_canReachTackle(AiPlayer* p);
bool BLOCK_canTackleFrom(AiPlayer* p, AiPlayer* holder);
// A tackle the angle to the holder's line does not allow is still tried against a holder slower than
// 3.0 whom the marking met less than 59 ticks ago (its last contact tick), unless he plays a planned
// shield whose moment (its type-8 event's tick) is still ahead.
bool BLOCK_mayTackleOffLine(AiPlayer* holder, int32_t lastContactTick);
// The defender can step into the target's path. Closing down (widen off): seen from the target, the
// defender lies within angle turn of the target's heading to the ball, within 80 of him and not much
// farther from the ball. Holding a jostle (widen on): angle is how far the defender has worked round
// since the jostle began; he may lie anywhere from the ball side round to the target's back less that
// much, within 112 of him.
bool BLOCK_canStepInFront(AiPlayer* p, AiPlayer* target, float angle, bool widen);
// A standing tackle on the carrier: a planned ball-contact move (state 35); the forced flag the callers
// pass changes nothing in it. False when none can be planned. PLAY, the block state and the jostle all
// tackle this way on their feet; the slide is the tackle state's.
bool TACKLE_startStandingTackle(AiPlayer* p, bool forced);
bool BLOCK_isAheadOfCarrier(AiPlayer* p, AiPlayer* holder);
bool BLOCK_canBlockStep(AiPlayer* p, AiPlayer* holder);
bool BLOCK_seesFakeShot(AiPlayer* toucher, AiPlayer* defender);
// The tick's decision (target: the holder at the last refresh, or null): 0 keep marking and block a
// struck ball, 1 tackle, 2 forced tackle, 3 jostle, 4 take the ball from the holder, 5 take a loose ball,
// 6 carry on with the charge.
int32_t BLOCK_decide(AiPlayer* p, AiPlayer* target);
// The block clip for a struck ball, or null (also PLAY's lunge block).
const char* BLOCK_chooseBlockClip(AiPlayer* p);
const char* BLOCK_chooseStretchBlock(AiPlayer* p);
// Plays the block clip the struck ball calls for, found in the global bank, and locks the player in
// FALLEN for its length (the block state's outcome 0 and PLAY's lunge block); false when there is none.
bool BLOCK_playBlockClip(AiPlayer* p);

// What the play log counts: blocks entered, block clips played, tackles started from the state (slides
// and standing), jostles, balls taken, charges.
struct BlockCounts {
  int32_t entered, clips, slides, standing, jostles, taken, charges;
};
const BlockCounts& BLOCK_counts();
void BLOCK_matchStart();
