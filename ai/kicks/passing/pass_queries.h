// Small queries that the player actions, the set plays, the tackles and the team AI share with the
// passing code, the free-direction search, the first touch's push target, and the candidate evaluation
// that the push target and the throw-in's target search both score their points with. All are pure
// functions of their arguments and of the match's globals (pitch, ball, players), except the kick log.
// Game thread only.
//
// Units: pitch units (48 to the yard), headings in turns (0 along +z), times in ticks.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

class AiPlayer;

// ---------------------------------------------------------------------------------------------------
// Free directions and the first touch's push

// The direction around base + [sweepStart, sweepEnd] (1-degree steps) that keeps clearest of the
// player's opponents within 384 of the point, nearest the reference heading on a tie of clearance. An
// opponent counts within 1/8 turn of a direction and covers asin(64 / distance) either side of his
// heading (an opponent nearer than 64 counts as at 64: half a turn's width). The clearance, 1 with no
// opponent near, goes out (may be null).
float FREEDIR_Find(const AiPlayer* player, const Vec3* point, float baseHeading, float sweepStart, float sweepEnd,
                   float referenceHeading, float* outClearance);
// The speed class of a push turned by turn from the facing over the distance: 0 beyond 0.4444 turn or
// below 192; otherwise 1.5, 3 or 4 (below 384, 768, beyond), x 1.5 for a turn under 1/24 turn.
float FIRSTTOUCH_PushSpeed(float turn, float distance);

// ---------------------------------------------------------------------------------------------------
// Candidate points of a ball played to a team-mate running onto it (the throw-in's target search and
// the first touch's push)

// One candidate: the point, its throw kind (4 for every searched point), whether it is valid and its
// four factors in 0..1 (lane, arrival margin, interception and the point's worth), and the time the
// receiver needs to get there.
struct ThrowCandidate {
  Vec3 target;
  int32_t kind;
  uint8_t valid;
  float line;
  float margin;
  float interception;
  float value;
  float arrival;
};

// How the opponents of one search are weighed: the kick point, the receiver (whose side attacks), the
// opponents to weigh (each seen from his position aheadTicks ahead along his movement), the lower end
// of the interception ramp (-10 for a throw, -30 for the push; the upper end is 10), and whether only
// the depth term makes the point's worth (a wide receiver on the thrower's side in the attacking half).
struct CandidateSearch {
  Vec3 kickPoint;
  const AiPlayer* receiver;
  AiPlayer* const* opponents;
  int32_t opponentCount;
  int32_t aheadTicks;
  // The opponents' points aheadTicks ahead, one per opponent, when the search predicted them once for
  // all its candidates (TEAM_predictPositions); null: each evaluation predicts them itself.
  const Vec3* opponentsAhead;
  float interceptionLow;
  bool depthOnly;
  // The throw-in's search: an opponent farther than 12 units a tick of the ball's ticks from a point
  // gets the plain estimate d / 8.5 for it (the limit is the ball's whole ticks; else 1000).
  bool limitByBallTicks;
};

// An opponent's ticks from start to target at the speed: d / 8.5 when d / 12 exceeds the limit;
// otherwise 0 within 64, 6 within 96, else the chase time over d - 64 (facing-aware for mode 1, and
// for mode 0 when he runs faster than 1.6 more than 75 degrees off the way).
float THROWIN_OpponentTime(const AiPlayer* opponent, const Vec3* target, float speed, int32_t mode, const Vec3* start,
                           float limit);
// The same from his position n ticks ahead along his movement.
float THROWIN_OpponentTimeAhead(const AiPlayer* opponent, int32_t n, const Vec3* target, float speed, int32_t mode,
                                float limit);
// The candidate's factors for a ball that reaches it in ballTicks: the arrival margin (the nearest
// opponent's lead, 0 at -30 ticks to 1 at +20), the lane (an opponent just beyond the point in the
// attack direction costs 0.5, or 0.1 a little further), the interception (the opponents' times to the
// ball's line against the ball's) and the point's worth (the angle of the run to the goal and the
// depth from the penalty-spot line). Each opponent's interception share (1 - his factor) is added to
// shares[i] when shares is given.
void THROWIN_EvaluateCandidate(const CandidateSearch* search, float ballTicks, ThrowCandidate* c, float* shares);

// The first touch's candidate: the search of every opponent 8 ticks ahead with the push's ramps.
void FIRSTTOUCH_EvaluateCandidate(AiPlayer* player, ThrowCandidate* c, float ballTicks);

// ---------------------------------------------------------------------------------------------------
// Shared queries

// -(half-width - margin) < x < half-width - margin and the same for z with the half-length.
bool FIELD_isInsideMargin(const Vec3* point, float margin);
// The other player's ball-relative place (octagonal distance) lies in the window: an outfield player no
// more than 0.7 x far ahead or behind in z; near <= distance <= far and within halfAngle of heading.
bool SETPLAY_inWindow(const AiPlayer* player, const AiPlayer* other, float far, float near, float heading,
                      float halfAngle);
// The worth of a pass lane from -> to for the passing side of player: the nearest opponent's time to
// `to` less the margin (at most 30; 0 when negative unless negatives are allowed) against the smallest
// angle between the pass and an opponent nearer than the pass + 160 (from limit), 0.7 (0.9 with
// negatives) on the angle.
float PASS_laneSpaceValue(const Vec3* from, const Vec3* to, float margin, const AiPlayer* player, float limit,
                          bool allowNegative);
// The lofted-target cap of a strike by kind: 1 brings a target beyond 720 from the ball to 720 with an
// apex 48 above the ball, 2 beyond 480 to 480 (16 above), 3 beyond 1200 to 1200 (apex 480); the ticks
// become the lofted flight time. A target within its limit, and any other kind, is left alone.
void KICK_capLoftedTarget(int32_t kind, Vec3* target, int32_t* ticks);
// "AGGR_TACKLE_MAX_DIST" yards beyond the player's distance to the ball plus
// "AGGR_TACKLE_ANGLE_FACTOR" x the turn between the two as seen from the ball.
bool TACKLE_inAggressiveRange(const AiPlayer* player, const AiPlayer* other);
// The tackle's heading: to the ball, or a human's stick (his facing with a neutral stick) when it
// differs from that by 5 to 90 degrees; otherwise the heading to the ball with the flag set.
void TACKLE_pickDirection(AiPlayer* player, float* outHeading, bool* outFlag);
// The point's x and z lie between the corners' (inclusive).
bool POINT_inBoxXZ(const Vec3* a, const Vec3* b, const Vec3* point);
// How safe a ball travelling from one point to a team-mate's position in that many ticks is from the
// side's opponents, 0 (an opponent gets to its line first) .. 1: every opponent within the angular
// tolerance of its direction and not beyond the target needs at least 15 ticks more at top speed to
// reach its line than the ball does.
float PASS_rateSafety(const Vec3* from, const Vec3* to, int32_t ticks, float tolerance, int32_t side);
// The side's player nearest the point (none without one); the distance goes out (may be null).
AiPlayer* TEAM_nearestPlayerTo(int32_t side, const Vec3* point, float* outDistance);
// Where each of the side's counted players will be: out[i] is player i's position moved along his
// movement heading by ticks x his speed v, or, with stretch, by (1.25 v + ticks) x v (the way a runner
// needs to turn or stop as well); a distance of 0 leaves the position as it is. out holds TEAM_PLAYERS
// points; the count written is returned (0 for a side outside 0..1).
int32_t TEAM_predictPositions(int32_t side, int32_t ticks, bool stretch, Vec3* out);
