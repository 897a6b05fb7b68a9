/*
 * Gathers the ball hooks of several match parts into one table, then installs it.
 */
#include "match/engine_links.h"

#include "match/ball.h"
#include "match/match_facts.h"
#include "match/players.h"
#include "match/stats.h"

void MATCH_installHooks() {
  BallHooks ball = BALL_getHooks();
  PLAYERS_fillBallHooks(&ball);
  STATS_fillBallHooks(&ball);
  MATCHFACTS_fillBallHooks(&ball);
  // The fills above changed only a local copy, so they need this call.
  BALL_setHooks(&ball);
}
