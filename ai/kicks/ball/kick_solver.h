// The kick solver: closed-form launch speeds of the ball's drag model, the two Lambert-W branches that
// invert its height curve, the deflection off a surface and the launch velocities read from the flight
// tables. Per tick the vertical velocity of a ball in the air is multiplied by (1 - kY) and gravity g
// (negative) added; the horizontal velocity of a ball on the ground is multiplied by (1 - kXZ), which
// the closed-form ground kicks and roll times rest on (the air's horizontal drag is the flight tables');
// the position moves by the velocity before the step. Every
// exponential and logarithm is the game's own, never the C library's, so two machines agree bit for bit.
// Game thread only.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

// The constants derived from the ball's coefficients (BALL_setFlightConstants). L = ln(1 - kY),
// M = ln(1 - kXZ), Q = (1 - kY)^(1 / kY).
struct BallFlightConstants {
  float L, invL, gOverKY, kYOverG, invKY, gOverKY2, invG, kY, g, Q, qLOverKY, negQLOverG, negKYLOverG;
  float M, invM, kXZ, invKXZ;
  bool valid;  // false until set from usable coefficients: every solution then answers its fallback
};
extern BallFlightConstants g_ballFlightConstants;

// e^x and ln(x) (x > 0) of the game's own.
double KICK_exp(double x);
double KICK_log(double x);

// The two real branches of the Lambert W function over [-1/e, -1/(2e)]: W0 (>= -1) and W-1 (<= -1).
// False outside that range, where the tables hold nothing.
bool KICK_lambertW0(float x, float* out);
bool KICK_lambertWm1(float x, float* out);

float BALL_speedForDistanceInTime(float d, float t);
float BALL_vyForHeightChange(float h0, float h1, float t);
float BALL_vyForApexTime(float t);
// -1 when the table lookup fails.
float BALL_timeToApexHeight(float h0, float apex);
// The descending and ascending times at which a ball launched from h0 with vy passes h1; false
// outside the tables.
bool BALL_timesToHeight(float h0, float h1, float vy, float* descending, float* ascending);
float BALL_apexHeightFor(float h0, float h1, float t);
float BALL_rollTimeForDistance(const Vec3* from, const Vec3* to, float speed);
// -1 when a lookup fails.
float BALL_flightTimeOverApex(float h0, float apex, float h1);
// The flight ticks of a kick from one point to another over an apex that high (at least 1; 60 when the
// tables cannot solve it): what a lofted set-piece kick is launched with.
int32_t BALL_solveKick(const Vec3* from, const Vec3* to, float height);
// True when the speed had to be replaced (the limit was exceeded).
bool BALL_groundLaunchVelocity(const Vec3* from, const Vec3* to, float time, float limit, Vec3* out);
// True when anything was capped or the flight could not be solved (then the velocity is zero).
bool BALL_apexLaunchVelocity(const Vec3* from, const Vec3* to, float curl, float apex, bool descending,
                             float maxXZ, float maxY, Vec3* out);

// The exact launch: a vertical speed whose flight (rise, fall, one bounce by the ball's own bounce rule
// and the rest down to the target's height) lasts exactly time ticks, counted through the ball's own
// vertical step; the horizontal speed covers the distance in that time. False when no search brackets
// a speed. A solution is remembered with the serial of the flight it will start.
bool BALL_solveExactLaunch(const Vec3* from, const Vec3* target, int32_t time, Vec3* outVelocity);
struct SolvedLaunch {
  Vec3 from, target;
  int32_t time;
  int32_t serial;  // the flight serial the launch will have (the current one + 1)
  bool valid;
};
extern SolvedLaunch g_solvedLaunch;
// The ticks a vertical launch vy from h0 flies until it first comes down to h1 after one bounce; more
// than limit ticks (or a ball that never bounces) answers limit + 1.
int32_t BALL_exactFlightTicks(float h0, float h1, float vy, int32_t limit);

// A ball striking a surface: the contact normal, the surface's direction and speed, restitution and
// retention (the share of the tangential speed kept), and an optional forced heading.
struct BallDeflectRequest {
  uint8_t forceHeading;
  float heading;
  Vec3 normal;
  Vec3 surfaceDir;
  float surfaceSpeed;
  float restitution;
  float retention;
};
// False when the ball already leaves the surface (nothing written).
bool BALL_solveDeflection(const Vec3* position, const Vec3* velocity, float spin, const BallDeflectRequest* request,
                          Vec3* outVelocity, float* outSpin, float rotation, float speedFactor, bool mirror,
                          bool headingMode, float heading, float extraRotation);
