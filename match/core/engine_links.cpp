/*
 * Overlays the players' routines on a copy of the ball's current hooks, so entries left unfilled
 * survive reinstalling.
 */
#include "match/core/engine_links.h"

#include "match/ball/ball.h"
#include "match/analysis/match_facts.h"
#include "match/players/players.h"
#include "match/analysis/stats.h"

void MATCH_installHooks() {
  BallHooks ball = BALL_getHooks();
  PLAYERS_fillBallHooks(&ball);
  BALL_setHooks(&ball);
}
