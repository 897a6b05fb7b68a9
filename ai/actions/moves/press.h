// Pressing: the time a player needs to cover a distance when he speeds up by 0.2 and brakes by 0.4 a
// tick, the stand-off approach of a computer defender who marks the ball carrier, the classification
// of a collision between two players with the record that describes it, the pass-through avoidance
// delay, and the small tests that the block state, the marking instance and the contact states share.
// Distances in 1/48 yard, speeds in units a tick, angles and headings in turns. Game thread only.
#pragma once

#include <cstdint>

#include "animation/actor_anim.h"
#include "platform/math/vmath.h"

class AiPlayer;
struct AiTeam;

// ---------------------------------------------------------------------------------------------------
// Kinematics

constexpr float MOTION_SPEED_UP = 0.2f;   // a tick
constexpr float MOTION_SLOW_DOWN = 0.4f;  // a tick

// The ticks and the distance of changing speed from u to w, at up a tick when speeding up, else down.
struct MotionChange {
  float ticks;
  float distance;
};
MotionChange MOTION_speedChange(float u, float w, float up, float down);
// Ticks to cover x from speed v while speeding up (accel) or braking (decel) at rate. Braking further
// than the speed allows answers the time to stand still (the root's argument is held at 0).
float MOTION_accelTime(float x, float v, float rate);
float MOTION_decelTime(float x, float v, float rate);
// Ticks to cover distance from vStart, ending at vEnd and never above vMax; cruise keeps the top speed
// between speeding up and braking. *outNextSpeed receives the speed of the next tick.
float MOTION_timeToCover(float vStart, float vEnd, float vMax, float distance, bool cruise, float* outNextSpeed);

// Whole ticks 0 or 5 to 20 for turning from the player's movement heading to heading.
int32_t PRESS_turnPenalty(const AiPlayer* p, float heading);
// Ticks for the player to reach a point distance away along heading (the marking instance's estimate).
float PRESS_approachTime(const AiPlayer* p, float distance, float heading, float topSpeed, bool arriveSlowly,
                         bool cruise, float* outNextSpeed);

// ---------------------------------------------------------------------------------------------------
// Stand-off approach of a computer defender marking the carrier

enum : int32_t { PRESS_STATE_START = 0, PRESS_STATE_APPROACH = 1, PRESS_STATE_HOLD = 2, PRESS_STATE_CLOSE_IN = 3 };
constexpr float PRESS_CLOSE_IN_DISTANCE = 160.0f;
constexpr float PRESS_SHORTEST_LIMIT = 192.0f;
constexpr float PRESS_LONGEST_LIMIT = 480.0f;

// The approach's fields in the defender's action-state work area, behind the block state's own view of
// it: the block state's view must end before PRESS_APPROACH_OFFSET bytes. The area is zeroed at every
// change of action state, so the approach starts in state 0.
struct PressApproach {
  float approachDistance;  // smoothed stand-off distance from the carrier
  float approachLimit;     // largest stand-off allowed this tick
  int32_t approachState;   // PRESS_STATE_*
};
constexpr int32_t PRESS_APPROACH_OFFSET = 96;
PressApproach* PRESS_approachOf(AiPlayer* p);

// One tick of the approach: true, the defender moves to *outPoint at *outSpeed facing *outHeading;
// false, he closes in by the marking instance's own tracking. Only in the block state, whose work area
// holds the approach; in any other state false, with nothing written.
bool PRESS_updateApproach(AiPlayer* p, Vec3* outPoint, float* outSpeed, float* outHeading);
// The largest stand-off for a carrier a away standing at carrierZ, the defender's goal line at goalZ.
float PRESS_maxApproach(float a, float goalZ, float carrierZ);
// Whether the defender stops standing off: a the distance to the carrier, angle as PRESS_updateApproach.
bool PRESS_shouldCloseIn(AiPlayer* p, float a, float angle);
// The four steps of the approach: each gives the wanted stand-off and stores the next state.
float PRESS_stateStart(AiPlayer* p, float a, float angle);
float PRESS_stateApproach(AiPlayer* p, float a, float angle);
float PRESS_stateHold(AiPlayer* p, float a, float angle);
float PRESS_stateCloseIn(AiPlayer* p, float a, float angle);
// The stand-off point distance from q along heading, led by the carrier's run (defender: who stands off).
Vec3 PRESS_targetPoint(const AiPlayer* defender, const Vec3& q, float distance, float heading);
// The approach speed for a stand-off point d away, angle as PRESS_updateApproach.
float PRESS_approachSpeed(float d, float angle);
// The team's first player in DRIBBLE; when none, its last player, whose ticks in control count as 0.
AiPlayer* TEAM_findDribbler(AiTeam* team, int32_t* outTicksInControl);

// ---------------------------------------------------------------------------------------------------
// Contacts between two players

struct ContactOutcome {
  int32_t kind;         // the contact kind the caller gave
  uint8_t decided;      // the contact decision
  uint8_t turnedAway;   // the first lies more than a quarter turn off the second's facing
  uint8_t secondHard;   // secondClass is 2 or 3
  uint8_t kindCounts;   // kind 7, 8, 10 or 11
  AiPlayer* first;
  AiPlayer* second;
  int32_t firstClass;   // CONTACT_classify(first, second)
  int32_t secondClass;  // CONTACT_classify(second, first)
};

// The class 0..3 of a collision of a with b (draws one number from the match generator).
int32_t CONTACT_classify(AiPlayer* a, AiPlayer* b);
// Fills *out and answers its decision.
bool CONTACT_describe(int32_t kind, ContactOutcome* out, AiPlayer* second, AiPlayer* first, bool noDecision);
bool CONTACT_rollDecision(AiPlayer* p, bool turnedAway);
// The pass-through avoidance delay in whole ticks, from the player's rating.
int32_t PTAVOID_getDelay(const AiPlayer* p);
// The successor of the clips of contact state 35: a steered turn or the locomotion after it.
Animation::InstanceRef* CONTACT_onMoveEnd(Animation::InstanceRef* result, Animation::ActorAnim* actor,
                                          Animation::InstanceRef* pending, float* heading, float* blendTime,
                                          int32_t* curve, Animation::NextHandler* next, void* player);
// Turns the intercept move stored with the player 1/12 turn aside when a standing tackle starts just
// after his team lost the ball: the turned contact point and its flags go to his contact record
// (interceptAsidePoint, interceptAside).
void INTERCEPT_turnAside(AiPlayer* p);

// ---------------------------------------------------------------------------------------------------
// Small tests

bool BLOCK_isInLineToBall(AiPlayer* p, AiPlayer* other);
bool BLOCK_isHolderInReach(AiPlayer* p, AiPlayer* holder);
// 4, 3, 2, 1 for rating bands 0..3 of attribute 10.
int32_t CONTACT_reactionRating(const AiPlayer* p);
// In action state 6 playing a clip of bank column 18.
bool CONTACT_isPlayingReaction(const AiPlayer* p);
// No player of his team from the second on plays a contact reaction.
bool TEAM_noneInReaction(const AiPlayer* p);
bool CONTACT_isRunIntoFromBehind(const AiPlayer* p, const AiPlayer* other);
bool CONTACT_isAwayFromBall(const AiPlayer* p);
