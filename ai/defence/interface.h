// What the rest of the game calls in goalkeeping and defending: the goalkeepers' brain and restarts, a
// player starting a restart with the ball, the ball chase, the free ball, and challenges on the ball
// carrier.
#pragma once

#include <cstdint>

class AiPlayer;

// Loads the goalkeepers' save table once; a second call does nothing.
void GK_loadSaveTable();
// Forgets both goalkeepers' holds and saves (match and period start).
void GK_reset();
// The goalkeeper's brain for this tick: his place between ball and goal, saves, and the ball in his hands.
void GK_think(AiPlayer* keeper);
bool GK_hasBall(const AiPlayer* keeper);
// He takes a goal kick with the ball; he stands on his goal line at a stoppage; he plays on.
void GK_takeGoalKick(AiPlayer* keeper);
void GK_takeStoppagePosition(AiPlayer* keeper);
void GK_resumePlay(AiPlayer* keeper);

// The player starts a restart holding the ball (action state 42).
void RESTART_startWithBall(AiPlayer* p);

// The ball chase of the tick, in play.
void CHASE_update();
// The team's player who reaches the ball first within limit ticks (null: nobody); outTime, when given,
// receives the ticks he needs.
AiPlayer* CHASE_findFirstToBall(int32_t limit, int32_t* outTime, int32_t team);
// Where and when the player can meet the ball within limit ticks; false when he cannot.
bool CHASE_getInterceptPoint(AiPlayer* p, int32_t limit, float* outX, float* outZ, int32_t* outTicks);

// The ball when no animation carries it: at the holder's feet, or taken by a player who reaches it.
void BALL_handleFreeBall();

// A defender's contact with the ball carrier: 0 clean (ball won), 1 foul-type contact, 3 no contact.
int32_t TACKLE_judgeContact(AiPlayer* defender, AiPlayer* carrier);
// The defender challenges the ball carrier when he is close enough: the ball is won, a foul is given
// to the rules (event 57) or he misses and waits before the next try.
void TACKLE_attempt(AiPlayer* defender);
