// The small numeric routines and receive tests the action states share. Headings are turns (0 along +z,
// 0.25 along +x), distances pitch units, times ticks. Game thread only; nothing here keeps state.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

class AiPlayer;
namespace Animation {
class SequenceInstance;
}

// (x - a) / (b - a) clamped to [0, 1]; callers never pass a == b.
float AIMATH_inverseLerpClamped(float a, float b, float x);
// a + (b - a) x clamp(t, 0, 1).
float AIMATH_lerpClamped(float a, float b, float t);

// v x s in place.
void VEC3_scale(Vec3* v, float s);

// The motion of one body relative to another in the x-z plane: the squared distance after t ticks is
// vv t^2 + lin t + pp. A value built on the stack by its user.
struct RelativeMotion {
  float dx, dvx, dz, dvz;
  float vv, lin, pp, negDot;

  void Init(const Vec3* posA, const Vec3* velA, const Vec3* posB, const Vec3* velB);
  // The squared distance at the closest approach; its time (negative: in the past) into outT.
  float ClosestApproach(float* outT) const;
  // The first time at which the bodies are within r (0 when they already are and will part), -1 never.
  float TimeToDistance(float r) const;
};

// A computer-run player heads into the ball holder: near, closing, and soon within 160.
bool RUN_isOnCollisionCourse(AiPlayer* p);

// The ray P0 + t D against the infinite cylinder of radius r along the unit axis U through A; tIn,
// tOut, tMid and the normals N1, N2 at the entry and exit. Along the axis inside the radius: tIn is the
// smallest normal float, tOut the largest, both normals -D and tMid untouched.
bool GEOM_rayCylinder(const Vec3* p0, const Vec3* d, const Vec3* a, const Vec3* u, float r, float* outTIn,
                      float* outTOut, float* outTMid, Vec3* outN1, Vec3* outN2);
void GEOM_cylinderNormal(const Vec3* a, const Vec3* u, float r, const Vec3* h, Vec3* outN);

// Where the other player stands against the player's facing: 0 ahead (within 1/8 turn), 1 behind, 2
// to the left of ahead (negative), 3 to the right.
int32_t STRIKE_contestSide(const AiPlayer* p, const AiPlayer* other);
// The side of the reference heading the nearest opponent within 320 stands: -1, 0 or +1.
int32_t TRAP_nearestOpponentSide(AiPlayer* p, float reference);
// The wanted heading laid along a touch or goal line it would run into by less than 5/72 turn.
float TRAP_limitHeadingAtEdges(float wanted, const AiPlayer* p);

// The receive button's bookkeeping, kept in the player's receive work area (cleared with his state):
// a press records its tick and the ball's height class and holds; a release within 12 ticks is a tap.
void TRAP_notePress(AiPlayer* p);
void TRAP_noteRelease(AiPlayer* p);

// Receive tests of the player about to take the ball (false for no player or nothing to test).
// Another player strictly within +-64 of him in x and z stands on the line to the ball within 24.
bool TRAP_isBallLineBlocked(AiPlayer* p);
// In TRAP with his trap move started.
bool TRAP_hasStartedMove(AiPlayer* p);
// A slow ball (at most 14 across the ground, 22 when it falls faster than 8) at least 5/12 turn off
// his facing, and not about to go out of play.
bool TRAP_ballBehindAndSlow(AiPlayer* p);
// A player of the side strictly within half of the point in x and z.
bool TEAM_anyPlayerInBox(int32_t side, const Vec3* point, float half);
// His scheduled touch lies near a line and the ball would run on over it (720 beyond a first-time touch,
// 216 otherwise).
bool TRAP_touchRunsOut(AiPlayer* p, bool firstTime);
// His reach angle in turns from his attribute 19: 60 to 135 degrees.
float TRAP_reachAngle(AiPlayer* p);
// The ball, his body or the point within 80 of (or beyond) the offside line his side faces.
bool TRAP_nearOffsideLine(AiPlayer* p, Vec3 point);
// A low ball he is at least 96 from, with the nearest opponent within 192 and nearer the ball (or
// closing from his side within 3/8 turn and 64 more).
bool TRAP_opponentClosingIn(AiPlayer* p);
float TRAP_getFirstTimeHeading(AiPlayer* p);

// The octant 0..7 of an angle: octant k covers [k/8 - 1/16, k/8 + 1/16) turn.
int32_t ANGLE_toOctant(float angle);
// The heading a contact move starts from: to the ball from a standing start, else his movement.
float CONTACTMOVE_getBaseHeading(const AiPlayer* p, bool standingStart);
// Before a trap move or strike that meets the ball at contactTick: true when another player's strike
// or trap meets it first (from now to contactTick); every other player on the ball whose touch falls
// outside that, and every dribbler more than 120 from it, gives the ball up.
bool CARRIER_claimBall(AiPlayer* p, int32_t contactTick);
// A low ball at 6.5 to 9 a tick running the wanted way, across his facing and towards the goal he
// attacks, outside both penalty areas, with no opponent within 312 of where it is 40 ticks ahead.
bool TRAP_canTakeInStride(AiPlayer* p, float wanted);
// He played the ball last and it is not flying up or down fast; or a goalkeeper's distribution is
// loose.
bool TRAP_mayRegainBall(AiPlayer* p);
// Within 160 of the ball he steers (stick or move target) within 25 degrees of it.
bool TRAP_isSteeringAtBall(AiPlayer* p);
// The first ticks of a human's trap move group: a stick pointing more than 11/36 turn off the ball stops
// the body where its move target is; otherwise the pressing move's stick read sends it 160 along its
// heading, facing that way, at its speed (at most the body's top speed).
void TRAP_faceStep(AiPlayer* p);
// The tackle by input of the contested reception: a side with a human player tackles only by its human's
// tackle press (pad input 9 recently) or held input 7; a side without human players always may.
bool TRAP_mayTackleByInput(AiPlayer* p);
// The touch callback of a receive animation: he has the ball (DRIBBLE or TRAP only).
void TRAP_onReceiveTouch(Animation::SequenceInstance* instance, AiPlayer* p);
// A first-time kick with a contest partner not straight ahead commits and ends the pair's animation.
void TRAP_commitAgainstContest(AiPlayer* p);
