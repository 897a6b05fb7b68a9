// Ball-contact moves, contact reactions and the release of the ball.
//
// A ball-contact move (action state 35) is a move whose ball-contact event was planned to meet the ball:
// the player steps into the ball's path or pokes it away from its holder. It starts from the player's
// contact plan (PlayerContactRecord, match/players/players.h), written by one of two planners, or with a
// clip that the caller chose. State 37 waits for a stored tick and then plans and starts such a move.
//
// A player who is run into, whose ball is poked away or who loses a bump reacts in action state 36: a
// hit clip, a back-off clip, a clear avoiding clip or a deceleration, then a turn toward the ball, and
// then play or the block state.
//
// Action state 30 is where an outfield player goes when he leaves the dribble or trap state in play: the
// ball is let go if he still has it, his move is played out, an opponent in reach may be challenged, and
// he returns to play or to the one-two run. Beside it stand the free-direction and offside-line searches
// of a run.
//
// Headings are in turns (0 along +z); wrap brings an angle into [-0.5, 0.5). Game thread only.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

class AiPlayer;
struct ContactOutcome;
namespace Animation {
class Sequence;
}

// ---------------------------------------------------------------------------------------------------
// Ball-contact moves (states 35 and 37)

// The flight serial of the ball that a ball-contact move last poked away (-1 after a ball reset). The
// body-ball contact lets a reacting player ignore the ball while it is in that flight.
int32_t CONTACT_getContactKickSerial();
void CONTACT_resetContactKickSerial();

// The second ball-contact planner, from the direction table of blended-contact moves: writes the plan
// and returns the plan-valid byte (unchanged when it refuses).
bool CONTACTPLAN_buildFromTable(AiPlayer* p);
// Plans (the table planner with tableFlag, else the intercept planner TRANSITION_findInterceptMove) and starts state 35; false when no
// plan holds or the player may start no contact (the contact-miss byte is cleared all the same).
bool CONTACT_startContactMove(AiPlayer* p, int32_t ignored, bool tableFlag);
// Starts state 35 with a clip the caller chose, started at the position and heading, meeting the ball
// ticks from now; true.
bool CONTACT_startGivenContactMove(AiPlayer* p, Animation::Sequence* clip, const Vec3* start, float headingTerm,
                                   int32_t ticks);
// Puts the player into state 37, which plans a ball-contact move from the tick on.
void CONTACT_startWaiting(AiPlayer* p, int32_t tick);
// The move takes the ball: a holder lets go, the ball is poked away and the holder reacts.
void CONTACT35_takeBall(AiPlayer* p);
// The poke's speed: the body's animation speed (the length of this tick's body-ball contact normal
// when there is one) held to 3.0..7.0, times the poke curve over the player's attribute 19.
float CONTACT_pokeSpeed(AiPlayer* p);
// The poke of a taken ball; true when the kick was made.
bool CONTACT_kickTakenBall(AiPlayer* p);
// The leg contacts with the holder at the move's start; false when a contact decided the states.
bool CONTACT35_checkOpponent(AiPlayer* p);
// The player is nearer the ball than the holder, faces it within 0.208333 turn, and the holder stands
// more than 0.208333 turn off his line to the ball.
bool CONTACT_isAheadOfHolder(const AiPlayer* p, const AiPlayer* holder);
// State 35 has taken the ball (false in any other state).
bool CONTACT35_hasTakenBall(const AiPlayer* p);

// ---------------------------------------------------------------------------------------------------
// Contact reactions (state 36)

// Kinds of reaction.
enum : int32_t { CONTACT_REACT_AVOID = 0, CONTACT_REACT_HIT = 1, CONTACT_REACT_BACK_OFF = 2 };

// Puts the player into state 36 against the other (may be null) with the outcome (may be null); nothing
// when he cannot be tackled or reacts already.
void CONTACT_enterReaction(AiPlayer* p, AiPlayer* other, int32_t kind, const ContactOutcome* outcome);
void CONTACT36_playReaction(AiPlayer* p, const ContactOutcome* outcome);
// The hit clip for the reacting player against his other, or null.
Animation::Sequence* CONTACT_chooseReaction(AiPlayer* p);
// The best reaction clip of cell (1, column) with the mask for the player against the other, or null.
Animation::Sequence* CONTACT_findReactionSequence(int32_t column, uint32_t mask, AiPlayer* p, AiPlayer* other);
// The standing hit clip by where the other comes from (heading from the other to the player).
Animation::Sequence* CONTACT_hitSequenceByFacing(AiPlayer* p, float headingFromOther);
// The clip avoids a meeting with the other that would otherwise happen within 9 ticks.
bool CONTACT_isReactionClear(AiPlayer* p, Animation::Sequence* clip, AiPlayer* other);
// A leg contact with the other during an avoid reaction turns it into a hit reaction.
void CONTACT36_checkSecondContact(AiPlayer* p);
// The player becomes the ball's hands holder when he holds it.
void BALL_setHandsHolder(AiPlayer* p);

// ---------------------------------------------------------------------------------------------------
// The release of the ball (state 30) and the run searches

// The angle (in [0, 1) turns) lies strictly inside the arc from `from` to `to`, which may wrap through 0.
bool ANGLE_inArc(float from, float to, float angle);
// The heading from the point points between the corners of the box of that side's goal line (x ±1056).
bool FIELD_isHeadingTowardsBox(const Vec3* point, float heading, int32_t side);
// -1 no player, 0 nobody in the way (out untouched), 1 the freest heading within the arc around the
// heading is written.
int32_t RUN_findFreeDirection(AiPlayer* p, const Vec3* point, float heading, float* outHeading);
// The best spot on the offside line of the defending side for a through ball to the runner.
void RUN_chooseOffsideLineSpot(AiPlayer* runner, Vec3* out);
float RUN_scoreOffsideGap(AiPlayer* runner, const Vec3* runnerPosition, const Vec3* candidate, float halfGap,
                          float inversePitchWidth, float ticks, float inverseTicks, const Vec3* touchPoint);
