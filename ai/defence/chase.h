// How long a player needs to get somewhere and who gets to the ball first. The estimates (time to cover
// a distance while changing speed, to reach a point in a direction with the cost of turning, the
// earliest meeting with the predicted ball or a straight-running target) are pure: they read the
// player's movement and the ball's prediction and change nothing but how far the prediction is
// extended. On them stand each team's first-to-ball search with its per-team record, the contests over
// who touches the ball next, the reaction delay of a player who must turn to the ball, the team-mate
// nearest a keeper's distribution point and the switching of a human's player to the best interceptor.
// Game thread only.
//
// Units: pitch units, units per tick, ticks, turns (0 along +z).
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

class AiPlayer;
struct AiTeam;
class StateHasher;

// ---------------------------------------------------------------------------------------------------
// Estimates

// Ticks to run distance d from speed u while the speed changes by 0.4 a tick towards w; infinite when
// w is 0 and d lies beyond the stopping distance.
float CHASE_timeToCover(float u, float d, float w);
// How close a run of distance d started at speed s must get to a point to play it: 40 to 90.
float CHASE_reachDistance(float s, float d);
// Ticks for the player to reach the point distance d away along heading at target speed w: turning
// first (1 turn a tick below speed 1.6, else 0.015), then covering the rest, plus 8.
float CHASE_timeToReach(const AiPlayer* p, float d, float heading, float w);
// The same with fixed penalties for turning away from the movement (2.5 a unit of speed) and for a
// long run begun facing away (15 beyond 96), in place of a turn time.
float CHASE_timeToReachFacing(const AiPlayer* p, float d, float heading, float w);
// As the facing variant, with the long-run penalty for a facing more than 1/3 turn away at any speed.
float CHASE_timeToReachTurnAround(const AiPlayer* p, float d, float heading, float w);
// The ball tick ticks ahead (truncated) with its XZ distance and heading from the point.
void CHASE_ballOffsetAtTick(const Vec3* from, float tick, float* outDistance, float* outHeading, Vec3* outBall);
// origin + velocity x min(tick, 45) in x and z with its distance and heading from the point.
void CHASE_runnerOffsetAtTick(const Vec3* origin, const Vec3* velocity, const Vec3* from, float tick,
                              float* outDistance, float* outHeading, Vec3* outPoint);
// The earliest tick (from now) at which the player can meet the ball running at speed w, a ball before
// its first bounce only up to heightLimit: its point, the tick, the time he needs and the tick on which
// the height search settled. Every output may be null. useFacing takes CHASE_timeToReachFacing for the
// main search. True when the search settled on a meeting (false: he never catches it in 24 steps).
bool CHASE_interceptBall(const AiPlayer* p, float w, float heightLimit, Vec3* outPoint, float* outTick,
                         float* outTime, bool useFacing, float* outHeightTick);
// The last step of CHASE_interceptBall: a lofted ball is met only where it can be played, and never
// after it comes to rest.
void CHASE_refineForBallHeight(const AiPlayer* p, float w, float heightLimit, float* ioTime, float* outTick,
                               Vec3* ioPoint, float* outHeightTick);
// The earliest meeting with a target moving from origin by velocity a tick (for at most 45 ticks).
void CHASE_interceptRunner(const AiPlayer* p, const Vec3* origin, const Vec3* velocity, float w, Vec3* outPoint,
                           float* outTick);

// ---------------------------------------------------------------------------------------------------
// The first-to-ball search and its record

// A team's last first-to-ball search. The limit word is compared on entry (a call whose limit does not
// exceed it, in the record's own tick, answers from the record); nothing writes it, so only searches
// with a limit of 0 or less are answered from the record.
struct ChaseRecord {
  int32_t tick;               // -1 after the match start
  float limit;
  int32_t interceptionTick;   // the winner's interception tick less his adjustment
  int32_t interceptionTime;   // his time less his adjustment
  Vec3 point;
  AiPlayer* winner;
  uint8_t flag;
};
extern ChaseRecord g_chaseRecords[2];

// The match-wide chase levels the difficulty sets after every kick: the flight age before anyone may
// contest a ball (4, 7, 12, 15 for levels 0..3; 7 by default) and the interceptor's margin (0, 5, 10,
// 15; 5 by default).
struct ChaseLevels {
  int32_t flightAge;
  float margin;
};
extern ChaseLevels g_chaseLevels;
void CHASE_setAgeLevel(int32_t level);
void CHASE_resetAgeLevel();
void CHASE_setMarginLevel(int32_t level);
void CHASE_resetMarginLevel();

// The records, the levels and the call memory, field by field, into the per-tick state hash.
void CHASE_hashRecords(StateHasher& h);
// Both records to tick -1 and the levels to their defaults (match start); the interception call memory
// cleared.
void CHASE_matchStart();
void CHASE_init();

// Who of the team reaches the ball first within limit ticks (above 200 searched as 200), every
// candidate's interception adjusted by his state (extra: the bonus of a player in TRAP). Outputs may be
// null. With the fallback, when nobody reaches it, the nearest to where it lands (nothing recorded).
AiPlayer* CHASE_firstToBallSearch(int32_t team, float limit, float extra, float* outTick, float* outTime,
                                  Vec3* outPoint, bool fallback);
// The search with extra 5 and the fallback; outTick receives the interception tick (the largest float
// when nobody was found).
AiPlayer* CHASE_findFirstToBall(float limit, float* outTick, int32_t team);
// side 0 or 1 searches that team, -1 both (the smaller interception tick wins, team 1 on a tie);
// without the fallback.
AiPlayer* CHASE_firstToLooseBall(float limit, float* outTick, int32_t side);
// The player who touches the ball next: the scheduled touch's, else the quicker of the two teams'
// players with the ball at their feet. Outputs may be null.
AiPlayer* CHASE_nextToucher(bool* outScheduled, float* outTime, float* outTick, Vec3* outPoint);
// The team's player who takes the ball from the next toucher, or none.
AiPlayer* CHASE_findInterceptor(int32_t team);
bool CHASE_mateTakesOver(AiPlayer* toucher, float toucherTime, float interceptorTick);
bool CHASE_interceptorBeatsToucher(AiPlayer* interceptor, float tick, float time, AiPlayer* toucher,
                                   float toucherTime, const Vec3* point);
// The player's opponents take a ball he has let run too far (their searcher gains control).
void CHASE_opponentTakesLooseBall(AiPlayer* p);
// After a contact move: whether the player keeps the ball (late: 25 ticks more are allowed); when
// somebody else is clearly first, that player takes control.
bool CHASE_contactPlayerKeepsBall(AiPlayer* p, bool late);
// The team's carrier has a touch scheduled: its ticks from now.
bool CHASE_carrierTouchTime(int32_t team, float* outTime);
// The player's interception time at his speed factor with reach 80.
float CHASE_timeToBall(const AiPlayer* p);
// Ticks before a player turns to the ball: 5..20, by how far he must turn, how far it is and his
// attribute 35.
int32_t CHASE_reactionDelay(const AiPlayer* p);
// The keeper's team-mate nearest the point (clamped into the pitch by 96), unless an opponent is nearer
// (advantage: the team-mates' head start of "FORCE_TEAMMATE_ADVANTAGE" x 48); none for a point more
// than 160 outside the pitch.
AiPlayer* CHASE_nearestToPoint(const AiPlayer* keeper, const Vec3* point, int32_t unused, bool advantage);

// ---------------------------------------------------------------------------------------------------
// The human's player switch

// Moves the human's controller from the controlled player to the team-mate best placed to intercept;
// automatic while defending (level: the controller's auto-switch level), or manual on the switch
// button with level 1, where presses in quick succession cycle through the best three.
bool CHASE_switchHumanPlayer(AiPlayer* controlled, bool automatic, float level);
// The automatic switch of the defending side's human, every tick in play.
void CHASE_autoSwitchUpdate();
// The chase called the player to an interception a moment ago (0 to 25 ticks, while his stick still
// points the way it did).
bool CHASE_isRecentInterceptCall(AiPlayer* p);
