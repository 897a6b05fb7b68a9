// Bodies against the ball and against each other. Every player's body is 15 capsules (a segment between
// two joints of his world pose, with a radius); capsules 7 to 14 are the legs and feet. Two bodies meet
// when capsules of theirs overlap (a tackle reaching the legs, two players' legs meeting). Every tick
// while the ball is in play the ball's sphere is swept against the capsules of the players near it: a
// ball that meets a body is deflected by the bounce factor of that body part, becomes that player's
// touch, may knock a standing player down or bring a receiver to the ground, is a hand ball when it
// meets a forearm in a move that allows it, and is reported (deflections, goalkeeper saves).
//
// A world pose is the 26 body joints' matrices, 16 floats each with the translation in row 3
// (Animation::ActorAnim::GetWorldPose). Units: pitch units, ticks, turns. Game thread only.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

class AiPlayer;
class StateHasher;

constexpr int32_t CONTACT_CAPSULES = 15;
constexpr int32_t CONTACT_POSE_FLOATS = 26 * 16;

// One capsule of the body: the bounce factors at its ends and in its middle, its two joints and radius.
struct BodyCapsule {
  float endFactor;
  float middleFactor;
  int32_t jointA;
  int32_t jointB;
  float radius;
};
extern const BodyCapsule kBodyCapsuleTable[CONTACT_CAPSULES];

// What the body contact keeps for each player between ticks.
struct BodyContactRecord {
  int32_t stepTick;           // the tick of the last contact step evaluated (-1 none)
  int32_t contactTick;        // the tick of his last ball contact (-1 none)
  Vec3 normal;                // its contact normal
  int32_t lastCapsule;        // the capsule hit last, -1 none (every player's is reset after a contact)
  uint32_t capsuleMask;       // the capsules the ball is tried against (all 15 by default)
  int32_t touchLockoutTick;   // no ball contact until after this tick (the tackle state writes it)
  int32_t touchSerial;        // the flight of his last touch by a tackle (-1 none)
  int32_t handBallLockoutTick;
};

// The match-wide part: no ball contacts before the suspension tick; the hand balls called so far.
struct BodyContactState {
  int32_t suspendUntil;
  int32_t handBalls;
  // Tallies for whoever measures the match, by side: body deflections of its players, its balls bound
  // over a goal line that an opponent's body stopped, and the balls its players' bodies stopped so.
  int32_t deflections[2];
  int32_t blockedShots[2];
  int32_t blocks[2];
};
extern BodyContactState g_bodyContact;

// All records and the match-wide state to their start (match start).
void CONTACT_matchStart();
// The player's record (null for a player outside the two teams' lists).
BodyContactRecord* CONTACT_record(const AiPlayer* p);
// The tackle state's lockout: no ball contact for the player until after the tick; serial the flight
// his tackle touched.
void CONTACT_setTouchLockout(AiPlayer* p, int32_t tick, int32_t serial);
void CONTACT_hashRecords(StateHasher& h);

// ---------------------------------------------------------------------------------------------------
// Capsules

// The capsules' squared distance at most (f x (radius i + radius j))², f 0.66 when either is a foot (13,
// 14), else 1.
bool CONTACT_capsulesTouch(const float* poseP, const float* poseQ, int32_t i, int32_t j);
// Any of the tackler's capsules 1, 2, 7 to 14 touches any of the victim's 12, 9, 13, 14.
bool CONTACT_bodiesTouch(AiPlayer* tackler, AiPlayer* victim);
// Any of the player's capsules 8, 9, 11, 12, 13, 14 touches any of the other's 11, 8, 12, 9, 13, 14; the
// first touch gives out the other's capsule (may be null).
bool CONTACT_legsTouch(AiPlayer* p, AiPlayer* other, int32_t* outCapsule);
// False while the player's current clip is of type 15 with flag 0x1000 or a move group with flag 0x200.
bool CONTACT_isTackleable(AiPlayer* p);
// The player's world pose of this tick and of the last one (the last is this one's when the body asked
// for none then). A body without animation stands in the skeleton's bind pose at his place and facing.
void CONTACT_playerPoses(AiPlayer* p, const float** outCurrent, const float** outPrevious);
// The current pose as CONTACT_playerPoses gives it, of which only joints 0..lastJoint are sure to be this
// tick's (the rest is not computed for a reader of a few joints).
const float* CONTACT_playerJoints(AiPlayer* p, int32_t lastJoint);
// The body's pose of this tick taken where he stands now, as the first request of either above would
// take it, without computing it: the next tick then has it as last tick's. Nothing for a body without
// animation.
void CONTACT_samplePose(AiPlayer* p);

// ---------------------------------------------------------------------------------------------------
// The ball against the bodies

// What a sweep found: when on the way (0..1), where the ball then is (its resting point, not its
// centre), the normal from the capsule to the ball, the place along the capsule (0 joint A, 1 joint B).
struct CapsuleHit {
  float t;
  Vec3 position;
  Vec3 normal;
  float along;
};
// The ball (resting points from and to, radius) swept against a capsule between joints a and b of this
// tick, which stood at prevA, prevB last tick. A ball already touching counts only while it closes in.
bool CONTACT_sweepCapsule(const Vec3* from, const Vec3* to, float ballRadius, const Vec3* a, const Vec3* b,
                          const Vec3* prevA, const Vec3* prevB, float radius, CapsuleHit* out);
// The bounce factor of a capsule hit at along by a ball of that speed, flightAge ticks into its flight;
// ownKick: the flight began with a pass of the player's own team (no speed rise).
float CONTACT_bounceFactor(int32_t capsule, float along, float speed, int32_t flightAge, bool ownKick);
// The radius within which the player can meet the ball with joint 3 at that height: 144 for a
// goalkeeper (at any height) or no player, 48 standing upright (72), else 144 x sqrt(1 - (h/72)²) but at
// least 48.
float CONTACT_reachRadius(const AiPlayer* p, float joint3Height);
// No ball contacts for the next ticks (keeps the later of the two ends).
void CONTACT_suspendBallContacts(int32_t ticks);
// The engine's body-ball pass of the tick; true when a player touched the ball.
bool CONTACT_updateBallContacts();
// One player's contact with the ball this tick (evaluated once a tick); react lets the touch act on the
// ball and the player.
bool CONTACT_ballContactStep(AiPlayer* p, bool react);

// "MAX_HAND_BALLS" (1 when absent): the most hand balls called in a match.
int32_t HANDBALL_limit();
// A hand ball by the player is reported to the referee (event 57) unless something rules it out.
void HANDBALL_check(AiPlayer* p);
// His current clip is a canned move that may handle the ball (kind 1, type 18 with 0x10 or 34 with 0x1).
bool HANDBALL_isHandBallMove(AiPlayer* p);
// FALLEN and WINDED.
bool ACTIONSTATE_isDown(int32_t state);
